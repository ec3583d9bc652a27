// The reader of a backup request's VM fields over arbitrary bytes: the input is the
// verb as the session's receive hands it over (an extended header whose length is the
// input's).  Properties: the reader answers 0, 136 or 102, and every text it accepted
// is at most 1,024 characters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/com/sess.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "diagent/agent/divm.h"

namespace {

class VerbSession : public Sess_o {
 public:
  explicit VerbSession(const std::vector<unsigned char>& v) : buf_(v) {}
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  unsigned char* sessGetBufferP() override { return buf_.data(); }
  int sessSendVerb(unsigned char*) override { return 0; }
  int sessFlushVerb() override { return 0; }
  int sessRecvVerb(unsigned char**) override { return COMM_RC_CONN_FAILED; }

 private:
  std::vector<unsigned char> buf_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16 || size > 40000) return 0;
  std::vector<unsigned char> v(data, data + size);
  v[2] = 8;
  SetFour(v.data() + 8, static_cast<uint32_t>(v.size()));
  VerbSession s(v);
  diVmRequestFields f;
  const int rc = diVmGetRequestFields(&s, &f);
  if (rc != 0 && rc != RC_PROTOCOL && rc != RC_NO_MEMORY) __builtin_trap();
  if (rc == 0) {
    for (const std::string* t : {&f.dataCenter, &f.esxHost, &f.instanceUuid, &f.snapshotName, &f.snapshotId,
                                 &f.optionStr, &f.resourcePool, &f.vappPath, &f.folder})
      if (t->size() > 1024) __builtin_trap();
  }
  return 0;
}
