// The other process of the communication tests.
//   commpeer tcp-open DIR METHOD   opens with the settings of DIR's options files, sends one
//                                  1 MiB verb, reads one back and compares it.
//   commpeer np-write PATH MODE    writes to a named pipe (MODE: whole, half, wait).
//   commpeer np-read PATH COUNT    makes the pipe, reads COUNT bytes and goes away.
// Exit code 0 on success; the failing step's number otherwise.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comtest_util.h"
#include "common/ut/base/byteorder.h"
#include "common/com/comm.h"
#include "common/com/npcomm.h"
#include "common/com/wire/sharedvals.h"

namespace {

// One extended verb of total bytes: header, then the pattern of seed.
std::vector<unsigned char> bigVerb(unsigned total, unsigned seed) {
  std::vector<unsigned char> v = comtest::pattern(total, seed);
  v[0] = v[1] = 0;
  v[2] = VB_EXT_MARK;
  v[3] = VB_MAGIC;
  SetFour(&v[4], 0x1B00 + seed);
  SetFour(&v[8], total);
  return v;
}

int tcpOpen(const char* dir, int method) {
  int rc = 0;
  std::unique_ptr<clientOptions> store(comtest::storeFromOptFile(dir, &rc));
  clientOptions* o = store.get();
  if (rc != 0) {
    fprintf(stderr, "options: %d\n", rc);
    return 2;
  }
  comtest::CommObj c;
  if (!c.get()) return 3;
  struct Closer {
    Comm_p* c;
    ~Closer() {
      if (c->loaded) c->commClose(c);
    }
  } closer{c.get()};
  if (setCommInfo(c.get(), o, static_cast<unsigned short>(method), 0, nullptr, 0, 0) != 0) return 4;
  if ((rc = c->commLoad(c.get(), static_cast<unsigned short>(method))) != 0) return 5;
  if ((rc = c->commOpen(c.get())) != 0) {
    fprintf(stderr, "open: %d\n", rc);
    return 6;
  }
  int fd = c->tcp.v6InUse ? c->tcp.sock6 : c->tcp.sock4;
  int nodelay = 0;
  socklen_t len = sizeof nodelay;
  getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
  int rcv = 0;
  len = sizeof rcv;
  getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, &len);
  printf("port=%d buffsize=%d nodelay=%d window=%d socknodelay=%d rcvbuf=%d outbuf=%u\n", c->info.tcp.port,
         c->info.tcp.buffSize, c->info.tcp.noDelay, c->info.tcp.windowSize, nodelay, rcv, c->tcp.outBufSize);
  fflush(stdout);
  std::vector<unsigned char> out = bigVerb(VB_MAX_LEN_LARGE, 1);
  if ((rc = c->commWrite(c.get(), out.data(), static_cast<unsigned>(out.size()))) != 0) return 7;
  if ((rc = c->commFlush(c.get(), nullptr, 0)) != 0) return 8;
  std::vector<unsigned char> in(VB_MAX_LEN_LARGE);
  if ((rc = c->commRead(c.get(), in.data(), static_cast<unsigned>(in.size()))) != 0) {
    fprintf(stderr, "read: %d\n", rc);
    return 9;
  }
  if (in != bigVerb(VB_MAX_LEN_LARGE, 2)) return 10;
  return 0;
}

int npWrite(const char* path, const char* mode) {
  comtest::CommObj c;
  if (!c.get()) return 3;
  npCommInfo_t info{};
  snprintf(info.pipeName, sizeof info.pipeName, "%s", path);
  NpLoadCommObjOptions(c.get(), &info);
  int rc = NpOpenWait(c.get(), 20000);  // the test may not have opened its end yet
  if (rc != 0) return 4;
  std::vector<unsigned char> data = comtest::pattern(100000, 7);
  if (strcmp(mode, "half") == 0) {
    NpWrite(c.get(), data.data(), 50000);
    _exit(0);  // the writer goes away in the middle of the message
  }
  if (strcmp(mode, "wait") == 0) sleep(2);
  rc = NpWrite(c.get(), data.data(), static_cast<unsigned>(data.size()));
  NpClose(c.get());
  return rc == 0 ? 0 : 5;
}

// Creates the FIFO, reads count bytes from its first writer and goes away.
int npRead(const char* path, int count) {
  comtest::CommObj c;
  if (!c.get()) return 3;
  npCommInfo_t info{};
  snprintf(info.pipeName, sizeof info.pipeName, "%s", path);
  NpLoadCommObjOptions(c.get(), &info);
  if (NpInitInbound(c.get(), 0) != 0) return 4;
  if (NpAcceptInbound(c.get()) != 0) return 5;
  std::vector<unsigned char> b(static_cast<size_t>(count));
  int rc = NpRead(c.get(), b.data(), static_cast<unsigned>(count));
  NpClose(c.get());
  return rc == 0 ? 0 : 6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "tcp-open") == 0) return tcpOpen(argv[2], atoi(argv[3]));
  if (argc >= 4 && strcmp(argv[1], "np-write") == 0) return npWrite(argv[2], argv[3]);
  if (argc >= 4 && strcmp(argv[1], "np-read") == 0) return npRead(argv[2], atoi(argv[3]));
  fprintf(stderr, "usage: commpeer tcp-open DIR METHOD | np-write PATH MODE\n");
  return 1;
}
