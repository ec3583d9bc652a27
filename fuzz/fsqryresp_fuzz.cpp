// Feeds arbitrary answers of a file-space query to both readers.  The first input byte
// chooses the setting: bit 0 the server's rename-state bit, bit 1 the API library's
// reader, bits 2-3 a smaller name buffer; the rest is one verb, whose length field is set
// to the bytes that arrived (as the session's receive guarantees).  A refused answer
// leaves the caller's record untouched; an accepted one fits its buffers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/cu/cufs.h"
#include "common/ut/base/byteorder.h"

namespace {

class OneVerbSess : public Sess_o {
 public:
  OneVerbSess(std::vector<unsigned char>* v, bool renameBit) : verb_(v), renameBit_(renameBit) {}
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  uint8_t sessGetUint8(int a) override { return a == 10 ? 21 : 0; }
  bool sessTestFuncMap(int f) override { return f == SESS_FUNC_FS_RENAME_STATE && renameBit_; }
  int sessRecvVerb(unsigned char** v) override {
    if (given_) return -50;
    given_ = true;
    *v = verb_->data();
    return 0;
  }

 private:
  std::vector<unsigned char>* verb_;
  bool renameBit_;
  bool given_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > 32769) return 0;
  const uint8_t mode = data[0];
  std::vector<unsigned char> verb(data + 1, data + size);
  if (verb[2] == 8) return 0;  // no extended answers in this query
  SetTwo(verb.data(), static_cast<unsigned short>(verb.size()));
  verb[3] = 0xA5;
  OneVerbSess s(&verb, mode & 1);
  static const uint32_t nameSizes[4] = {1025, 64, 2, 0};
  const uint32_t nameSize = nameSizes[(mode >> 2) & 3];
  if (mode & 2) {
    char name[1025], type[33];
    uint8_t info[512];
    uint16_t infoLen = 0xFFFF;
    memset(name, 0x5A, sizeof name);
    memset(type, 0x5A, sizeof type);
    int rc = apicuGetFSQryResp(&s, name, nameSize, nullptr, type, sizeof type, info, &infoLen, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc != 0) {
      if (infoLen != 0xFFFF || name[0] != 0x5A || type[0] != 0x5A) __builtin_trap();
      return 0;
    }
    if (infoLen > 512 || memchr(type, 0, sizeof type) == nullptr) __builtin_trap();
    if (nameSize && memchr(name, 0, nameSize) == nullptr) __builtin_trap();
    return 0;
  }
  uint8_t info[512];
  fileSpaceInfo_t rec, before;
  memset(&rec, 0x5A, sizeof rec);
  rec.fsInfo = info;
  before = rec;
  int rc = cuGetFSQryResp(&s, &rec, nameSize, 33);
  if (rc != 0) {
    if (memcmp(&rec, &before, sizeof rec) != 0) __builtin_trap();
    return 0;
  }
  if (rec.fsInfo != info || rec.fsInfoLen > 512) __builtin_trap();
  if (memchr(rec.fsType, 0, sizeof rec.fsType) == nullptr) __builtin_trap();
  if (nameSize && memchr(rec.fsName, 0, nameSize) == nullptr) __builtin_trap();
  return 0;
}
