// Elements read from a non-blocking socket as they arrive, in pieces, with the BER trace
// on (to /dev/null), so that every complete element is also dumped with its passwords
// masked.  A read either asks to be repeated, fails, or yields an element that holds
// exactly its content with one zero byte behind it; the end of the input ends the reads.
//
// First input byte: the low four bits plus one are the size of every piece the peer
// sends.  The rest is what the peer sends; it is cut before the first element whose
// length is above 1 MiB (the reader allocates what a length says).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "kit/ldap/libraries/libldap/ldap-int.h"

namespace {

constexpr uint64_t kMostContent = 1u << 20;

// The bytes before the first element whose length is above kMostContent (or that a
// reader refuses anyway); elements cut short by the end of the input stay.
size_t fedPart(const uint8_t* p, size_t n) {
  size_t at = 0;
  while (at + 2 <= n) {
    uint8_t first = p[at + 1];
    uint64_t len = first;
    size_t head = 2;
    if (first & 0x80) {
      size_t k = first & 0x7F;
      if (k == 0 || k > 8) return n;
      if (at + 2 + k > n) return n;
      len = 0;
      for (size_t i = 0; i < k; ++i) len = (len << 8) | p[at + 2 + i];
      head += k;
    }
    if (len > kMostContent) return at;
    if (len > n - at - head) return n;
    at += head + len;
  }
  return n;
}

bool traceOn() {
  setenv("LDAP_DEBUG_FILE", "/dev/null", 1);
  setenv("LDAP_DEBUG", "16", 1);
  ldap_debug_init();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool traced = traceOn();
  (void)traced;
  if (size < 1 || size > (1u << 16)) return 0;
  const size_t piece = (data[0] & 0x0F) + 1u;
  const uint8_t* in = data + 1;
  const size_t n = fedPart(in, size - 1);

  int fd[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) != 0) return 0;
  int big = 1 << 20;
  setsockopt(fd[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  fcntl(fd[0], F_SETFL, fcntl(fd[0], F_GETFL) | O_NONBLOCK);
  Sockbuf sb;
  sb.sb_sd = fd[0];
  sb.sb_tls = nullptr;

  BerElement* ber = fber_alloc_size(0);
  long state = 0;
  size_t sent = 0;
  bool ended = false;
  bool done = ber == nullptr;
  // Each round the peer sends one piece (or, once all is sent, shuts its side); the
  // reader reads until it must wait.  Every round moves the input on.
  while (!done) {
    if (sent < n) {
      size_t k = n - sent < piece ? n - sent : piece;
      ssize_t w = write(fd[1], in + sent, k);
      if (w <= 0) break;
      sent += static_cast<size_t>(w);
    } else if (!ended) {
      shutdown(fd[1], SHUT_WR);
      ended = true;
    } else {
      __builtin_trap();  // the end of the input did not end the reads
    }
    for (;;) {
      long rc = fber_get_next_nb(&sb, ber, &state);
      if (rc == 11) break;
      if (rc < 0) {
        done = true;
        break;
      }
      const long len = static_cast<long>(ber->ber_end - ber->ber_buf);
      if (state != 0 || ber->ber_ptr != ber->ber_buf || len != static_cast<long>(ber->ber_len) || len <= 0 ||
          *ber->ber_end != 0 || static_cast<long>(ber->ber_tag) != rc)
        __builtin_trap();
      fber_dump(ber, 1);
      fber_dump_with_fd(ber, 0, fd[0]);
      fber_free(ber);
      ber = fber_alloc_size(0);
      if (!ber) {
        done = true;
        break;
      }
    }
  }
  fber_free(ber);
  close(fd[0]);
  close(fd[1]);
  return 0;
}
