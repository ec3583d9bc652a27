// Feeds arbitrary agent answers to the client's readers of the trusted agent's reply
// pipe.  Byte 0 chooses the reader: 0 a buffer answer (requests A, B, E, F) into a buffer
// of byte 1 + 1 bytes, 1 the key list (request D), 2 the two passwords (request C).  The
// rest arrives on the pipe, then its end.
//
// Properties: what is handed back is exactly what came, never more than the room; an
// answer too long for the buffer is refused; keys are whole 64-byte entries, at most as
// many as announced.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/com/ctl/tacli.h"
#include "common/mem/zormem.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 17)) return 0;
  static const bool quiet = signal(SIGPIPE, SIG_IGN) != SIG_ERR;  // the reader may stop early
  (void)quiet;
  const int mode = data[0] % 3;
  const uint8_t* p = data + 2;
  const size_t n = size - 2;
  zorfuzz::FeedPipe pipe(p, n);
  const int fd = pipe.read();
  if (mode == 0) {
    const unsigned cap = data[1] + 1u;
    std::vector<unsigned char> out(cap);
    long got = taReadAnswer(fd, out.data(), cap);
    if (n > cap ? got != -1 : (got != static_cast<long>(n) || memcmp(out.data(), p, n) != 0)) __builtin_trap();
  } else if (mode == 1) {
    unsigned char* keys = nullptr;
    unsigned len = 0;
    if (taReadKeys(fd, &keys, &len) == 0) {
      uint32_t count = 0;
      memcpy(&count, p, 4);
      const size_t whole = (n - 4) / 64;
      if (len % 64 != 0 || len / 64 != (whole < count ? whole : count) || memcmp(keys, p + 4, len) != 0)
        __builtin_trap();
      zorFree(keys, __FILE__, __LINE__);
    }
  } else {
    unsigned char oldPw[TA_PW_MAX], newPw[TA_PW_MAX];
    unsigned l1 = 0, l2 = 0;
    if (taReadPasswords(fd, oldPw, &l1, newPw, &l2) == 0) {
      uint64_t a = 0, b = 0;
      memcpy(&a, p, 8);
      if (a != l1 || l1 > TA_PW_MAX || l2 > TA_PW_MAX || memcmp(oldPw, p + 8, l1) != 0) __builtin_trap();
      memcpy(&b, p + 8 + l1, 8);
      if (b != l2 || memcmp(newPw, p + 16 + l1, l2) != 0) __builtin_trap();
    }
  }
  return 0;
}
