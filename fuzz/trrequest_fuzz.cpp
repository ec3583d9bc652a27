// Feeds arbitrary listener answers to the requester side of the trace-listener pipe: the
// sign-on response, then the command response, read from a pipe as the trace utility
// reads them, and the shutdown answer.  The receive buffer is poisoned beyond the bytes
// each verb brings, so that a field read outside the verb received is caught.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "common/mem/zormem.h"
#include "common/ut/byteorder.h"
#include "common/ut/trlisten.h"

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

// The bytes getVerb takes for the verb at the front of what is left.
size_t verbBytes(const uint8_t* p, size_t left) {
  if (left < 12) return left;
  if (p[2] != 8 || p[3] != 0xA5) return 12;
  uint32_t total = GetFour(p + 8);
  if (GetTwo(p) != 12 || total < 12 || total > TL_RECV_BUF) return 12;
  return total <= left ? total : left;
}

// Poisons the buffer beyond the next verb's bytes.
void fence(unsigned char* buf, const uint8_t* p, size_t left) {
  UNPOISON(buf, TL_RECV_BUF);
  size_t n = verbBytes(p, left);
  POISON(buf + n, TL_RECV_BUF - n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (2u << 20)) return 0;
  static unsigned char* buf = [] {
    signal(SIGPIPE, SIG_IGN);  // the writer may outlive the reader
    return static_cast<unsigned char*>(std::malloc(TL_RECV_BUF));
  }();
  if (!buf) return 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) abort();
  std::thread writer([&] {
    size_t done = 0;
    while (done < size) {
      ssize_t w = write(fds[1], data + done, size - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    close(fds[1]);
  });
  static NpPipeObject fromObj;
  Comm_p* from = fromObj.get();
  if (!from) abort();
  from->np.fd = fds[0];
  from->np.closed = 0;
  from->np.hadWriter = 0;
  int signOnResp = -1;
  fence(buf, data, size);
  int rc = trListenReadSignOnResp(from, buf, &signOnResp);
  size_t used = verbBytes(data, size);
  if (rc == 0 && signOnResp == 0) {
    fence(buf, data + used, size - used);
    trListenReply reply;
    if (trListenReadCmdResp(from, buf, &reply) == 0) processShutdownResp(buf, 1);
  }
  UNPOISON(buf, TL_RECV_BUF);
  close(fds[0]);
  from->np.fd = -1;
  writer.join();
  return 0;
}
