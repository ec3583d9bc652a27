// Feeds arbitrary listener answers to the requester side of the trace-listener pipe: the
// sign-on response, then the command response, read from a pipe as the trace utility
// reads them, and the shutdown answer.  The receive buffer is poisoned beyond the bytes
// each verb brings, so that a field read outside the verb received is caught.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/mem/zormem.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/start/trlisten.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/trlisten_util.h"

using zorfuzz::Fence;
using zorfuzz::TraceVerbBytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (2u << 20)) return 0;
  static unsigned char* buf = [] {
    signal(SIGPIPE, SIG_IGN);  // the writer may outlive the reader
    return static_cast<unsigned char*>(std::malloc(TL_RECV_BUF));
  }();
  if (!buf) return 0;
  zorfuzz::FeedPipe in(data, size);
  static NpPipeObject fromObj;
  Comm_p* from = fromObj.get();
  if (!from) abort();
  from->np.fd = in.read();
  from->np.closed = 0;
  from->np.hadWriter = 0;
  int signOnResp = -1;
  Fence(buf, TraceVerbBytes(data, size));
  int rc = trListenReadSignOnResp(from, buf, &signOnResp);
  size_t used = TraceVerbBytes(data, size);
  if (rc == 0 && signOnResp == 0) {
    Fence(buf, TraceVerbBytes(data + used, size - used));
    trListenReply reply;
    if (trListenReadCmdResp(from, buf, &reply) == 0) processShutdownResp(buf, 1);
  }
  zorfuzz::Unpoison(buf, TL_RECV_BUF);
  in.closeRead();
  from->np.fd = -1;
  return 0;
}
