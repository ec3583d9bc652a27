// One step of a GUI connection's state machine over an arbitrary (state, verb) pair:
// the first byte picks the state, the rest is the verb.  A pair the table does not
// list is refused with 113 and leaves the state alone; a listed pair moves to one of
// its entry's two states.  Handlers that talk to the server or start operations are
// not run here (their verbs are read by diverb_fuzz); the table's own verbs, ping and
// the format query are.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/com/sess.h"
#include "common/opt/optstore.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/distate.h"
#include "diagent/dicu/dicu.h"

namespace {

class StepSession : public Sess_o {
 public:
  explicit StepSession(const std::vector<unsigned char>& v) : buf_(40000, 0) {
    std::memcpy(buf_.data(), v.data(), v.size());
  }
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  unsigned char* sessGetBufferP() override { return buf_.data(); }
  clientOptions* sessGetOptions() override { return &options_; }
  int sessSendVerb(unsigned char* v) override {
    if (diVerbLength(v) > DI_VERB_MAX) __builtin_trap();
    ++sent;
    return 0;
  }
  int sessFlushVerb() override { return 0; }
  int sessRecvVerb(unsigned char**) override { return COMM_RC_CONN_FAILED; }
  int sent = 0;

 private:
  std::vector<unsigned char> buf_;
  clientOptions options_;
};

bool runnable(diHandler_t h) {
  return h == nullptr || h == dicuSendPingResp || h == diQueryDTNFormat || h == diBeginTxn || h == diEndTxn ||
         h == diDisconnect || h == diEndProc || h == diIcNotAvailable;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13 || size > 32769) return 0;
  std::vector<unsigned char> v(data + 1, data + size);
  v[2] = 8;
  SetFour(v.data() + 8, static_cast<uint32_t>(v.size()));
  const int from = data[0] % (DI_STATE_ROWS + 1);  // smEND too, which lists nothing
  const stateEntry_t* e = diFindEntry(from, diVerbCode(v.data()));
  if (e && !runnable(e->handler)) return 0;
  StepSession server(std::vector<unsigned char>(16, 0)), gui(v);
  int state = from;
  void* slot = nullptr;
  const int rc = diStateStep(&server, &gui, &state, &slot);
  if (!e) {
    if (rc != RC_BAD_VERB || state != from || gui.sent != 0) __builtin_trap();
    return 0;
  }
  if (state != e->next && state != e->alternate) __builtin_trap();
  if (state < 0 || state > smEND) __builtin_trap();
  if (slot != nullptr) __builtin_trap();  // none of these leaves an operation behind
  return 0;
}
