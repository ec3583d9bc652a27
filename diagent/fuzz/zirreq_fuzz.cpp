// Feeds arbitrary request verbs to the acceptor daemon's reader of the one request a
// TCP connection carries.  First byte: whether the schedule timer waits for the server.
//
// Properties: the reader answers 0, 136 or 307; a ping is read only while the timer
// waits; the waiting status is cleared only by an accepted ping of this node.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/ut/base/rc.h"
#include "diagent/zir/zir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const int waiting = data[0] & 1;
  setZirWaitingStatus(waiting);
  std::vector<unsigned char> verb(data + 1, data + size);
  zirVerbType_t type = zirNothing;
  const int rc = zirCheckRequest(verb.data(), static_cast<unsigned>(verb.size()), "NODE1", &type);
  if (rc != 0 && rc != RC_PROTOCOL && rc != ZIR_RC_BAD_PING) std::abort();
  if (!waiting && type == zirSchedule) std::abort();
  if (getZirWaitingStatus() == 0 && waiting && !(rc == 0 && type == zirSchedule)) std::abort();
  return 0;
}
