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
#include <vector>

#include "common/cu/curesp.h"
#include "common/mem/zormem.h"
#include "fuzz/verb_stream.h"

using zorfuzz::StreamSess;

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
    zorfuzz::CheckName(hl, sizeof hl);
    zorfuzz::CheckName(ll, sizeof ll);
    return 0;
  }
  StreamSess s;
  zorfuzz::SplitVerbs(s, data, size);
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
      if (rc == 0) zorfuzz::CheckName(owner, sizeof owner);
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
    zorfuzz::CheckName(hl, sizeof hl);
    zorfuzz::CheckName(ll, sizeof ll);
  }
  return 0;
}
