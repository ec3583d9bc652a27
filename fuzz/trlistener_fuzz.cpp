// Plays arbitrary requesters against the trace listener's handling of one request: the
// input is what a requester writes on the listener's inbound pipe (its sign-on, then a
// command), and the harness reads every answer from the listener's outbound pipe.  The
// UTIL class is on, so the sign-on's fields are traced (no trace object exists: nothing
// is written).  The receive buffer is poisoned beyond the bytes the verbs bring, so a
// field read outside the verbs received is caught.
//
// Properties: the first answer is a sign-on response; a requester whose first verb is
// not a whole sign-on (its fixed part included) gets response 12 and nothing else; a
// command response follows only a sign-on answered with 0.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/ut/base/byteorder.h"
#include "common/ut/trace.h"
#include "common/ut/start/trlisten.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/trlisten_util.h"

using zorfuzz::TraceVerbBytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static unsigned char* buf = [] {
    signal(SIGPIPE, SIG_IGN);
    TR_UTIL = 1;
    return static_cast<unsigned char*>(std::malloc(TL_RECV_BUF));
  }();
  static const std::string outPath = zorfuzz::TempDir("trlistener") + "/out";
  if (!buf) return 0;
  // The inbound pipe: the requester's bytes, then its end.
  zorfuzz::FeedPipe in(data, size);
  // The outbound pipe the listener opens by name; everything written there is kept.
  unlink(outPath.c_str());
  if (mkfifo(outPath.c_str(), 0600) != 0) abort();
  int rd = open(outPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (rd < 0) abort();
  std::atomic<bool> done{false};
  std::vector<unsigned char> answers;
  std::thread reader([&] {
    unsigned char b[65536];
    for (;;) {
      ssize_t r = read(rd, b, sizeof b);
      if (r > 0) {
        answers.insert(answers.end(), b, b + r);
        continue;
      }
      if (done.load()) break;
      pollfd p{rd, POLLIN, 0};
      poll(&p, 1, 10);
    }
  });
  NpPipeObject inObj, outObj;
  Comm_p* ic = inObj.get();
  Comm_p* oc = outObj.get();
  if (!ic || !oc || !outObj.setName(outPath.c_str())) abort();
  ic->np.fd = in.read();
  ic->np.closed = 0;
  ic->np.hadWriter = 0;
  const size_t first = TraceVerbBytes(data, size);
  const size_t second = TraceVerbBytes(data + first, size - first);
  zorfuzz::Fence(buf, std::max(first, second));
  bool outOpen = false, shutdown = false;
  unsigned waitAfter = 0;
  trListenServe(ic, oc, buf, NpOpen, &outOpen, &waitAfter, &shutdown);
  zorfuzz::Unpoison(buf, TL_RECV_BUF);
  if (outOpen) NpClose(oc);
  done = true;
  reader.join();
  close(rd);
  in.closeRead();
  ic->np.fd = -1;

  // The answers: verbs with the extended header, one after another.
  const bool whole = size >= 12 && data[2] == 8 && data[3] == 0xA5 && first == GetFour(data + 8);
  const bool signOn = whole && GetFour(data + 4) == VB_ClientTraceSignOn && first >= TL_SIGNON_FIXED;
  size_t at = 0;
  int count = 0, signOnResp = -1;
  while (at + 12 <= answers.size()) {
    const uint32_t code = GetFour(&answers[at + 4]), len = GetFour(&answers[at + 8]);
    if (len < 15 || at + len > answers.size()) __builtin_trap();
    if (count == 0) {
      if (code != VB_ClientTraceSignOnResp) __builtin_trap();
      signOnResp = answers[at + 14];
      if (!signOn && signOnResp != 12) __builtin_trap();
    } else if (code != VB_ClientTraceCmdResp || count > 1 || signOnResp != 0) {
      __builtin_trap();
    }
    count++;
    at += len;
  }
  if (at != answers.size()) __builtin_trap();
  if (shutdown && count != 0) __builtin_trap();
  return 0;
}
