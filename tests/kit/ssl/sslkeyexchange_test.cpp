// The server's reading of an RSA ClientKeyExchange from a scripted client: a body
// whose length fields do not agree is refused with its own trace line, and a
// premaster that does not decrypt is traced and replaced, not answered by an alert.
#include <gtest/gtest.h>

#include <thread>

#include "kit/ssl/sslreader.h"
#include "sslengine_fixture.h"

namespace {
namespace kx {

typedef std::vector<unsigned char> Bytes;

Bytes record(int type, const Bytes& body) {
  Bytes r = {static_cast<unsigned char>(type), 3, 3, static_cast<unsigned char>(body.size() >> 8),
             static_cast<unsigned char>(body.size())};
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

Bytes clientHello() {
  Bytes b = {3, 3};
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<unsigned char>(i));
  b.push_back(0);
  ssl_putVec(b, 2, Bytes{0x00, 0x2F});
  b.push_back(1);
  b.push_back(0);
  return ssl_message(1, b);
}

bool sendAll(int fd, const Bytes& b) { return ::write(fd, b.data(), b.size()) == static_cast<ssize_t>(b.size()); }

// Reads records until a handshake record holding a message of the type.
bool readUntilMessage(int fd, int type) {
  Bytes in;
  for (;;) {
    while (in.size() >= 5) {
      const std::size_t n = 5 + (std::size_t(in[3]) << 8 | in[4]);
      if (in.size() < n) break;
      if (in[0] == 22) {
        for (std::size_t at = 5; at + 4 <= n; at += 4 + (std::size_t(in[at + 1]) << 16 | std::size_t(in[at + 2]) << 8 | in[at + 3]))
          if (in[at] == type) return true;
      }
      in.erase(in.begin(), in.begin() + static_cast<long>(n));
    }
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) return false;
    unsigned char buf[4096];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) return false;
    in.insert(in.end(), buf, buf + got);
  }
}

struct KxRow {
  const char* name;
  Bytes body;           // the ClientKeyExchange body
  const char* trace;    // the SSL trace line it must give
  const char* absent;   // a line it must not give (nullptr none)
  bool stepFails;       // the message's step fails, traced as a bad return
};

void PrintTo(const KxRow& r, std::ostream* os) { *os << r.name; }

Bytes junkPremaster() {
  Bytes b = {1, 0};
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<unsigned char>(i * 7 + 1));
  return b;
}

std::vector<KxRow> rows() {
  return {
    {"LengthFieldDisagrees", Bytes{0, 20, 1, 2, 3, 4, 5, 6, 7, 8}, "ClientKeyExchange message size mismatch",
     "preMasterSecretFail", true},
    {"NoRoomForTheLength", Bytes{0}, "RcvClientKeyExchange msg too short", "preMasterSecretFail", true},
    {"PremasterDoesNotDecrypt", junkPremaster(), "preMasterSecretFail = 1", "Sending alert: level 2", false},
  };
}

class RsaClientKeyExchange : public ::testing::TestWithParam<KxRow> {};

TEST_P(RsaClientKeyExchange, IsRefusedOrReplacedWithItsTrace) {
  const KxRow& r = GetParam();
  EngineEnv env(NTX_SERVER_SESSION, "rsasrv");
  EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
  ASSERT_EQ(env.init(), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  KitTraceCapture trace;
  EngineConn conn(env.env, fds[0]);
  bool sawDone = false;
  std::thread peer([&] {
    if (!sendAll(fds[1], record(22, clientHello()))) return;
    sawDone = readUntilMessage(fds[1], 14);
    if (sawDone) sendAll(fds[1], record(22, ssl_message(16, r.body)));
    ::shutdown(fds[1], SHUT_WR);
  });
  const int rc = conn.init();
  peer.join();
  ::close(fds[1]);
  EXPECT_TRUE(sawDone);
  EXPECT_NE(rc, 0);
  const std::vector<TraceRecord> records = trace.stop();
  int found = 0, unwanted = 0, badReturn = 0;
  for (const TraceRecord& t : records) {
    if (t.component != NTXTRACE_COMP_SSL) continue;
    if (t.text == r.trace) ++found;
    if (r.absent && t.text.find(r.absent) != std::string::npos) ++unwanted;
    if (t.text == "RcvClientKeyExchange bad return.") ++badReturn;
  }
  EXPECT_EQ(found, 1) << r.trace;
  EXPECT_EQ(badReturn, r.stepFails ? 1 : 0);
  EXPECT_EQ(unwanted, 0) << r.absent;
}

INSTANTIATE_TEST_SUITE_P(Rows, RsaClientKeyExchange, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<KxRow>& i) { return std::string(i.param.name); });

}  // namespace kx
}  // namespace
