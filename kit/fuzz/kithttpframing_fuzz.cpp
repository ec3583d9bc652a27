// The HTTP client's framing against a loopback server thread that writes the input.
// Byte 0: bits 0-2 choose maxPayload (32 << n bytes), bit 3 includeHeaders.  Then
// pieces: a length byte and that many bytes, each sent by one send call; the server
// closes after the last piece, so no wait runs past the input's end.  The result is
// 0, 573506 or 573508; a failure leaves the response empty, and a success never more
// than maxPayload bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/http/http_server_util.h"

namespace {
int listener(int* port) {
  static int fd = -1, p = 0;
  if (fd == -1) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) __builtin_trap();
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    p = ntohs(a.sin_port);
  }
  *port = p;
  return fd;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 70000) return 0;
  const int maxPayload = 32 << (data[0] & 7);
  const bool includeHeaders = (data[0] & 8) != 0;
  std::vector<std::string> pieces;
  for (size_t i = 1; i < size;) {
    const size_t n = data[i++];
    const size_t take = n < size - i ? n : size - i;
    pieces.emplace_back(reinterpret_cast<const char*>(data + i), take);
    i += take;
  }
  int port = 0;
  const int fd = listener(&port);
  std::thread server([fd, &pieces] {
    const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    char head[256];
    if (::recv(c, head, sizeof head, 0) < 0) {
    }
    for (const std::string& p : pieces)
      if (!p.empty() && ::send(c, p.data(), p.size(), MSG_NOSIGNAL) < 0) break;
    ::close(c);
  });
  PlainClient client(maxPayload, 10);
  NTXBuffer response;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  const int rc = client.getHttpResponse(NTXBuffer(url.data(), url.size()), NTXBuffer("GET / HTTP/1.1\r\n\r\n", 18),
                                        response, includeHeaders);
  server.join();
  if (rc != 0 && rc != NTX_HTTPCLN_ERR_IO_ERROR && rc != NTX_HTTPCLN_ERR_CONTENT_TOO_BIG_ERROR &&
      rc != NTX_HTTPCLN_ERR_SOCKET_CLOSED)
    __builtin_trap();
  if (rc != 0 && response.getLength() != 0) __builtin_trap();
  if (response.getLength() > static_cast<unsigned>(maxPayload)) __builtin_trap();
  if (client.getSocketChannel().isChannelOpen()) __builtin_trap();
  return 0;
}
