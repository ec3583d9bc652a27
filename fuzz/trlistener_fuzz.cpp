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

#include "common/com/byteorder.h"
#include "common/ut/trace.h"
#include "common/ut/trlisten.h"
#include "fuzz/fuzz_util.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOR_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZOR_FUZZ_ASAN 1
#endif
#ifdef ZOR_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// The bytes getVerb takes for the verb at the front of what is left (a header of another
// magic: its 12 bytes).
size_t verbBytes(const uint8_t* p, size_t left) {
  if (left < 12) return left;
  if (p[2] != 8 || p[3] != 0xA5) return 12;
  uint32_t total = GetFour(p + 8);
  if (GetTwo(p) != 12 || total < 12 || total > TL_RECV_BUF) return 12;
  return total <= left ? total : left;
}

}  // namespace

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
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) abort();
  std::thread writer([&] {
    size_t done = 0;
    while (done < size) {
      ssize_t w = write(in[1], data + done, size - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    close(in[1]);
  });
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
  ic->np.fd = in[0];
  ic->np.closed = 0;
  ic->np.hadWriter = 0;
  const size_t first = verbBytes(data, size);
  const size_t second = verbBytes(data + first, size - first);
  const size_t fence = std::max(first, second);
  UNPOISON(buf, TL_RECV_BUF);
  POISON(buf + fence, TL_RECV_BUF - fence);
  bool outOpen = false, shutdown = false;
  unsigned waitAfter = 0;
  trListenServe(ic, oc, buf, NpOpen, &outOpen, &waitAfter, &shutdown);
  UNPOISON(buf, TL_RECV_BUF);
  if (outOpen) NpClose(oc);
  done = true;
  reader.join();
  close(rd);
  close(in[0]);
  ic->np.fd = -1;
  writer.join();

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
