// Feeds outside bytes to the query-answer readers.  The first byte chooses the reader:
// 0 the attribute-block decoders (the rest is one objInfo block), 1 the backup
// receiver, 2 the archive receiver, 3 the reconciliation receiver, 4 the dedup chunk
// answer, 5 and 6 the API library's backup and archive receivers, 7 the archive-description
// receiver (confirms answered).  For 1 to 7 the rest is a list of verbs, each a 2-byte big-endian length
// and that many bytes; the harness writes the length into the verb's header, as the
// session's receive guarantees.  A decoded entry's names must end inside their
// buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "common/com/byteorder.h"
#include "common/com/sess.h"
#include "common/cu/curesp.h"
#include "common/cu/cuverb.h"
#include "common/mem/zormem.h"

namespace {

class StreamSess : public Sess_o {
 public:
  std::deque<std::vector<unsigned char>> in;
  std::vector<unsigned char> cur;
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  uint8_t sessGetUint8(int) override { return 0; }
  bool sessGetBool(int) override { return false; }
  bool sessTestFuncMap(int) override { return true; }
  cliType_t sessGetClientType() override { return ctCLBackup; }
  unsigned char sendBuf[64];
  unsigned char* sessGetBufferP() override { return sendBuf; }
  int sessSendVerb(unsigned char*) override { return 0; }
  int sessRecvVerb(unsigned char** verb) override {
    if (in.empty()) return 999;
    cur = in.front();
    in.pop_front();
    *verb = cur.data();
    return 0;
  }
};

void split(StreamSess& s, const uint8_t* p, size_t n) {
  while (n >= 2) {
    size_t len = GetTwo(p);
    p += 2;
    n -= 2;
    if (len > n) len = n;
    std::vector<unsigned char> v(p, p + len);
    p += len;
    n -= len;
    if (v.size() < 4) v.resize(4, 0);
    if (v[2] == VB_EXT_MARK) {
      if (v.size() < 12) v.resize(12, 0);
      SetFour(v.data() + 8, static_cast<unsigned>(v.size()));
      SetTwo(v.data(), 0);
    } else {
      SetTwo(v.data(), static_cast<unsigned short>(v.size()));
    }
    s.in.push_back(std::move(v));
  }
}

void checkName(const char* s, size_t size) {
  if (memchr(s, 0, size) == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 8;
  data++;
  size--;
  if (mode == 0) {
    std::vector<unsigned char> block(data, data + size);  // sized to the input
    Attrib a;
    memset(&a, 0, sizeof a);
    NetToAttrib(&a, block.data(), static_cast<unsigned>(block.size()));
    unsigned char out[64];
    ApiReturnAttrib r{};
    r.objInfo = out;
    r.objInfoSize = sizeof out;
    if (ApiNetToAttrib(&r, block.data(), static_cast<unsigned>(block.size())) == 0 && r.objInfoLength > sizeof out)
      __builtin_trap();
    char hl[32] = "/Some/Dir", ll[32] = "/File.Name";
    CnvtName(block.data(), static_cast<unsigned>(block.size()), hl, ll, 12, 1);
    checkName(hl, sizeof hl);
    checkName(ll, sizeof ll);
    return 0;
  }
  StreamSess s;
  split(s, data, size);
  uint32_t fsId = 0;
  char hl[256], ll[128], descr[64];
  Attrib a, base;
  ServerAttrib sa;
  memset(&sa, 0, sizeof sa);
  for (int i = 0; i < 64; i++) {
    int rc;
    if (mode == 1) {
      unsigned char payload[64];
      int16_t plen = sizeof payload;
      int cs = 0, leader = 0;
      unsigned char media = 0;
      rc = cuGetBackQryResp(&s, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &base, &sa, 0, &cs, &leader, 1, 0, payload,
                            &plen, &media);
      if (rc == 0 && (plen < 0 || plen > static_cast<int16_t>(sizeof payload))) __builtin_trap();
      if (sa.groupList) ZORFREE(sa.groupList);
      sa.groupList = nullptr;
    } else if (mode == 2) {
      rc = cuGetArchQryResp(&s, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &sa, descr, sizeof descr, 0, 0, nullptr);
    } else if (mode == 3) {
      uint8_t action = 0;
      rc = cuGetPitReconQryResp(&s, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &base, &sa, &action, 0, nullptr, 0);
    } else if (mode == 7) {
      char owner[65];
      nfDate ins;
      uint8_t ver = 0, cs = 0;
      rc = cuGetArchDescQryResp(&s, descr, sizeof descr, hl, sizeof hl, &fsId, owner, sizeof owner, &ins, &ver, 1, &cs);
      if (rc == 0) checkName(owner, sizeof owner);
    } else if (mode == 5 || mode == 6) {
      unsigned char info[64];
      ApiReturnAttrib ar{}, abase{};
      ar.objInfo = info;
      ar.objInfoSize = sizeof info;
      abase.objInfo = info;
      abase.objInfoSize = sizeof info;
      ApiQueryResp q{};
      int leader = 0;
      uint8_t toc = 0;
      rc = mode == 5 ? apicuGetBackQryResp(&s, &fsId, hl, sizeof hl, ll, sizeof ll, &ar, &sa, &q, 0, &abase, &leader,
                                           &toc, 1)
                     : apicuGetArchQryResp(&s, &fsId, hl, sizeof hl, ll, sizeof ll, &ar, &sa, descr, sizeof descr, &q, 0);
      if (rc == 0 && (ar.objInfoLength > sizeof info || abase.objInfoLength > sizeof info)) __builtin_trap();
      if (sa.groupList) ZORFREE(sa.groupList);
      sa.groupList = nullptr;
    } else {
      unsigned char sha[20];
      uint32_t len = 0;
      int found = 0;
      rc = cuGetDedupChunkQryResp(&s, sha, sizeof sha, &len, &found);
      if (rc == 0 && !found && s.in.empty()) break;
      continue;
    }
    if (rc != 0) break;
    checkName(hl, sizeof hl);
    checkName(ll, sizeof ll);
  }
  return 0;
}
