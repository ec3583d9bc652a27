// Feeds outside bytes to the object-set readers.  The first byte chooses the reader
// (modulo 5): 0 the description answers, 1 the object-set entries with their file-space
// lists, 2 the contents entries (ObjectSetTOC and ObjectInsNorm with their attribute
// blocks), 3 the file-space entries, 4 the volume request.  The rest is a list of verbs,
// each a 2-byte big-endian length and that many bytes; the harness writes the length
// into the verb's header, as the session's receive guarantees.  Every text a reader
// delivers ends inside its buffer, every list it allocates is the caller's to free, and
// fsInfo never exceeds the capacity given.
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "common/com/byteorder.h"
#include "common/com/sess.h"
#include "common/cu/cuobjset.h"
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
  const uint8_t mode = data[0] % 5;
  StreamSess s;
  split(s, data + 1, size - 1);
  for (int i = 0; i < 64 && !s.in.empty(); i++) {
    int rc = 0;
    if (mode == 0) {
      char descr[32], owner[16];
      nfDate ins;
      uint8_t ver = 0, type = 0;
      rc = cuGetObjectDescQryResp(&s, descr, sizeof descr, owner, sizeof owner, &ins, &ver, &type);
      if (rc == 0) {
        checkName(descr, sizeof descr);
        checkName(owner, sizeof owner);
      }
    } else if (mode == 1) {
      char node[16], name[16], descr[32], server[16];
      char* list = nullptr;
      uint32_t ret = 0;
      uint64_t id = 0;
      rc = cuGetObjectSetQryResp(&s, node, sizeof node, nullptr, 0, nullptr, 0, name, sizeof name, nullptr, nullptr,
                                 &list, descr, sizeof descr, nullptr, 0, nullptr, 0, &ret, nullptr, &id, server,
                                 sizeof server, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
      if (rc != 0 && list != nullptr) __builtin_trap();  // a failure leaves no list
      if (rc == 0) {
        if (list == nullptr) __builtin_trap();
        checkName(node, sizeof node);
        checkName(name, sizeof name);
        ZORFREE(list);
      }
    } else if (mode == 2) {
      char fs[32], hl[64], ll[32];
      Attrib a;
      ServerAttrib sa;
      rc = cuGetObjectSetTOCResp(&s, fs, sizeof fs, hl, sizeof hl, ll, sizeof ll, &a, &sa, 0);
      if (rc == 0 || rc == 122) {
        checkName(fs, sizeof fs);
        checkName(hl, sizeof hl);
        checkName(ll, sizeof ll);
        rc = 0;
      }
    } else if (mode == 3) {
      char fs[32], type[16], delim = 0;
      uint8_t info[20];
      uint16_t infoLen = sizeof info, cp = 0;
      uint32_t id = 0;
      uint8_t rename = 0;
      nfDate a, b, c;
      rc = cuGetFSObjSetQryResp(&s, fs, sizeof fs, &id, type, sizeof type, info, &infoLen, &delim, &cp, &a, &b, &c,
                                &rename);
      if (rc == 0) {
        checkName(fs, sizeof fs);
        checkName(type, sizeof type);
        if (infoLen > sizeof info) __builtin_trap();
      }
    } else {
      uint8_t order = 0, number = 0;
      rc = cuGetVolumeInfoRequest(&s, &order, &number);
    }
    // The volume and confirm codes ask the caller to answer and read on.
    if (rc != 0 && rc != 4200 && rc != 4201 && rc != 4202 && rc != 4219) break;
  }
  return 0;
}
