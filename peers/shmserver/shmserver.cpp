// The storage server's end of the shared-memory transport, for the client's tests:
// listens on 127.0.0.1, runs the handshake byte for byte, makes the segment and the
// four message queues, echoes every buffer the client posts and answers the close
// handshake.  Switches choose the variants it offers and the faults it shows.
//
//   shmserver --port P [--offer BITS] [--close-on-probe] [--bad-greetings N]
//             [--status S] [--uid U] [--no-close-word] [--world] [--bad-desc]
//             [--log FILE] [--sessions N]
//
// The log gets one line per event: "listening", "variant V", "recv LENGTH",
// "segment ID", "queue ID KEY" (as each is made), "queues ID ID ID ID", "closed",
// "cleaned".  A test that kills the helper removes what these lines name.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "peers/shmlink/shmlink.h"

namespace {

struct Options {
  int port = 0;
  shml::Offer offer;
  int badGreetings = 0;
  bool badDesc = false;
  int sessions = 1000000;
  std::string log;
};

Options opt;
FILE* logFile = nullptr;

void note(const std::string& line) {
  if (!logFile) return;
  fprintf(logFile, "%s\n", line.c_str());
  fflush(logFile);
}

// Echoes each buffer the client fills into one of the server's, until the client closes.
void serve(shml::Link& s) {
  for (;;) {
    shml::Desc in, out;
    int r = s.Take(shml::kClientFull, &in);
    if (r <= 0) break;
    note("recv " + std::to_string(in.length));
    r = s.Take(shml::kServerEmpty, &out);
    if (r <= 0) break;
    if (in.length > out.capacity) return;
    memcpy(s.base() + out.offset, s.base() + in.offset, in.length);
    out.length = in.length;
    if (opt.badDesc) out.offset = static_cast<uint32_t>(s.size());  // outside the segment
    if (!s.Post(shml::kServerFull, out)) return;
    in.length = 0;
    if (!s.Post(shml::kClientEmpty, in)) return;
  }
  note(s.echoed() ? "closed" : "gone");
}

// One connection; the probe comes on the first connection of a client's open.
void session(int fd, bool* probed) {
  if (opt.badGreetings > 0) {
    --opt.badGreetings;
    shml::SendWord(fd, 1);
    return;
  }
  shml::Link s(fd, note);
  const bool probe = !*probed;
  *probed = true;
  if (!s.Accept(opt.offer, probe)) return;
  serve(s);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--port") opt.port = atoi(next());
    else if (a == "--offer") opt.offer.offer = static_cast<uint32_t>(strtoul(next(), nullptr, 0));
    else if (a == "--close-on-probe") opt.offer.closeOnProbe = true;
    else if (a == "--bad-greetings") opt.badGreetings = atoi(next());
    else if (a == "--status") opt.offer.status = static_cast<uint32_t>(atoi(next()));
    else if (a == "--uid") opt.offer.uid = static_cast<uint32_t>(atoi(next()));
    else if (a == "--no-close-word") opt.offer.closeWord = false;
    else if (a == "--world") opt.offer.world = true;
    else if (a == "--bad-desc") opt.badDesc = true;
    else if (a == "--log") opt.log = next();
    else if (a == "--sessions") opt.sessions = atoi(next());
    else {
      fprintf(stderr, "shmserver: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (!opt.log.empty()) logFile = fopen(opt.log.c_str(), "w");
  int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(opt.port));
  if (bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 4) != 0) {
    perror("shmserver: listen");
    return 1;
  }
  note("listening");
  // The probe comes once per client open: the first connection that was greeted
  // with 0 after the previous session ended.
  int done = 0;
  bool probed = false;
  while (done < opt.sessions) {
    int fd = accept(l, nullptr, nullptr);
    if (fd < 0) continue;
    bool wasProbed = probed;
    session(fd, &probed);
    close(fd);
    // A completed session (or a refused probe's successor) ends one client open.
    if (wasProbed || !opt.offer.closeOnProbe) {
      ++done;
      probed = false;
    }
  }
  return 0;
}
