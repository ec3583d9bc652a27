// Feeds an outside byte stream to the target stand-in's request reader: the bytes go
// to a session over a socket pair, as a client would send them, and its answers are
// drained; the session must end when the stream does.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "peers/target/tserve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  static tgt::Answers answers = [] {
    tgt::Answers a;
    a.vms = {"VM1"};
    a.guests = {"G1"};
    a.backups = {{"/fs", "/h", "/l", "43"}};
    a.stats = 2;
    a.confirm = true;
    a.actions = {"resp", "vm", "lun"};
    return a;
  }();
  FILE* sink = fopen("/dev/null", "w");
  tgt::Log log(sink);
  tgt::Seen seen;
  seen.sessionKey.assign(16, 1);
  std::thread drain([fd = sv[0]] {
    char buf[65536];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  });
  std::thread serve([&] { tgt::serveSession(sv[1], seen, answers, &log); });
  size_t done = 0;
  while (done < size) {
    ssize_t w = send(sv[0], data + done, size - done, MSG_NOSIGNAL);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  shutdown(sv[0], SHUT_WR);
  serve.join();
  shutdown(sv[0], SHUT_RD);
  drain.join();
  close(sv[0]);
  fclose(sink);
  return 0;
}
