// The server's ServerHello extensions against a scripted client: an answer only to an
// extension the client sent, in the order it sent them, renegotiation info last; and
// the client's point-format list, which can turn ECC off or be refused.
#include <gtest/gtest.h>

#include <thread>

#include "kit/ssl/sslreader.h"
#include "sslengine_fixture.h"

namespace {
namespace hello {

typedef std::vector<unsigned char> Bytes;

Bytes record(const Bytes& body) {
  Bytes r = {22, 3, 3, static_cast<unsigned char>(body.size() >> 8), static_cast<unsigned char>(body.size())};
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

Bytes ext(uint32_t type, const Bytes& body) {
  Bytes e;
  ssl_put16(e, type);
  ssl_putVec(e, 2, body);
  return e;
}

Bytes join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes hello(const std::vector<uint32_t>& suites, const Bytes& extensions) {
  Bytes b = {3, 3};
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<unsigned char>(i));
  b.push_back(0);
  Bytes list;
  for (uint32_t s : suites) ssl_put16(list, s);
  ssl_putVec(b, 2, list);
  b.push_back(1);
  b.push_back(0);
  if (!extensions.empty()) ssl_putVec(b, 2, extensions);
  return ssl_message(1, b);
}

// What the server sent first: the ServerHello message, or the alert description as
// {21, description}; empty at the end.
Bytes firstAnswer(int fd) {
  Bytes in;
  for (;;) {
    if (in.size() >= 5) {
      const std::size_t n = 5 + (std::size_t(in[3]) << 8 | in[4]);
      if (in.size() >= n) {
        if (in[0] == 21) return n >= 7 ? Bytes{21, in[6]} : Bytes();
        if (in[0] == 22 && n >= 9) {
          const std::size_t m = 4 + (std::size_t(in[6]) << 16 | std::size_t(in[7]) << 8 | in[8]);
          if (in[5] == 2 && 5 + m <= n) return Bytes(in.begin() + 5, in.begin() + static_cast<long>(5 + m));
        }
        return Bytes();
      }
    }
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) return Bytes();
    unsigned char buf[4096];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) return Bytes();
    in.insert(in.end(), buf, buf + got);
  }
}

// The extension block of a ServerHello (without its length), and its suite.
bool replyOf(const Bytes& m, Bytes& block, uint32_t& suite) {
  try {
    SSLReader r(m.data(), m.size());
    r.take(4 + 2 + 32);
    r.vec(1);
    suite = r.u16();
    r.u8();
    block.clear();
    if (!r.empty()) {
      SSLReader e = r.vec(2);
      block = e.bytes(e.left());
    }
    r.end();
    return true;
  } catch (...) {
    return false;
  }
}

const uint32_t kEcdhe = 0xC02F;  // TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256
const uint32_t kRsa = 0x002F;    // TLS_RSA_WITH_AES_128_CBC_SHA
const uint32_t kScsv = 0x00FF;

struct ReplyRow {
  const char* name;
  std::vector<uint32_t> suites;
  Bytes extensions;  // the client's block
  uint32_t suite;    // the suite the server chooses
  Bytes reply;       // the block it answers with (empty: none)
};

void PrintTo(const ReplyRow& r, std::ostream* os) { *os << r.name; }

std::vector<ReplyRow> replyRows() {
  const Bytes curves = ext(10, {0, 2, 0, 23});
  const Bytes uncompressed = ext(11, {1, 0});
  const Bytes ri = ext(0xFF01, {0});
  return {
    {"EcdheWithoutExtensions", {kEcdhe}, {}, kEcdhe, {}},
    {"EcdheWithCurvesOnly", {kEcdhe}, curves, kEcdhe, {}},
    {"EcdheWithPointFormats", {kEcdhe}, join({curves, uncompressed}), kEcdhe, {0, 11, 0, 2, 1, 0}},
    {"UncompressedAmongOthers", {kEcdhe}, join({curves, ext(11, {3, 1, 2, 0})}), kEcdhe, {0, 11, 0, 2, 1, 0}},
    // Point formats are answered while the elliptic suites are on, whichever suite is chosen.
    {"RsaSuiteWithPointFormats", {kRsa}, join({curves, uncompressed}), kRsa, {0, 11, 0, 2, 1, 0}},
    {"NoUncompressedTurnsEccOff", {kEcdhe, kRsa}, join({curves, ext(11, {1, 1})}), kRsa, {}},
    {"SignallingSuiteAloneGetsRenegotiationInfo", {kEcdhe, kScsv}, {}, kEcdhe, {0xFF, 0x01, 0, 1, 0}},
    // The client's order, renegotiation info last.
    {"AnsweredInTheClientsOrder", {kEcdhe},
     join({ri, uncompressed, ext(1, {2}), curves}), kEcdhe,
     {0, 11, 0, 2, 1, 0, 0, 1, 0, 1, 2, 0xFF, 0x01, 0, 1, 0}},
    {"MaxFragmentBeforePointFormats", {kEcdhe}, join({ext(1, {1}), curves, uncompressed}), kEcdhe,
     {0, 1, 0, 1, 1, 0, 11, 0, 2, 1, 0}},
  };
}

struct Server {
  EngineEnv env{NTX_SERVER_SESSION, "rsasrv"};
  int fds[2] = {-1, -1};
  std::unique_ptr<EngineConn> conn;
  std::thread thread;
  int rc = 0;  // the handshake's result, once the thread has ended
  explicit Server(bool criticalRi = false) {
    EXPECT_EQ(ntx_attribute_set_buffer(env.env, NTX_TLSV12_CIPHER_SPECS_EX,
                                       "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,TLS_RSA_WITH_AES_128_CBC_SHA", 0),
              0);
    if (criticalRi) {
      EXPECT_EQ(ntx_attribute_set_enum(env.env, NTX_EXTENDED_RENEGOTIATION_CRITICAL_SERVER, NTX_TRUE), 0);
    }
    EXPECT_EQ(env.init(), 0);
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    conn.reset(new EngineConn(env.env, fds[0]));
    thread = std::thread([this] { rc = conn->init(); });
  }
  int finish() {
    ::shutdown(fds[1], SHUT_RDWR);
    if (thread.joinable()) thread.join();
    return rc;
  }
  Bytes answer(const Bytes& clientHello) {
    const Bytes r = record(clientHello);
    EXPECT_EQ(::write(fds[1], r.data(), r.size()), static_cast<ssize_t>(r.size()));
    return firstAnswer(fds[1]);
  }
  ~Server() {
    finish();
    conn.reset();
    ::close(fds[1]);
  }
};

class ServerHelloReply : public ::testing::TestWithParam<ReplyRow> {};

TEST_P(ServerHelloReply, AnswersOnlyWhatWasAsked) {
  const ReplyRow& row = GetParam();
  Server s;
  const Bytes m = s.answer(hello(row.suites, row.extensions));
  Bytes block;
  uint32_t suite = 0;
  ASSERT_TRUE(replyOf(m, block, suite)) << "no ServerHello, answer of " << m.size() << " bytes";
  EXPECT_EQ(suite, row.suite);
  EXPECT_EQ(block, row.reply);
}

INSTANTIATE_TEST_SUITE_P(Rows, ServerHelloReply, ::testing::ValuesIn(replyRows()),
                         [](const ::testing::TestParamInfo<ReplyRow>& i) { return std::string(i.param.name); });

struct PointFormatFault {
  const char* name;
  Bytes body;  // of the ec_point_formats extension
  int alert;
};

void PrintTo(const PointFormatFault& f, std::ostream* os) { *os << f.name; }

const PointFormatFault kPointFormatFaults[] = {
  {"EmptyBody", {}, 50},
  {"EmptyList", {0}, 40},
  {"ListLongerThanTheBody", {2, 0}, 50},
  {"ListShorterThanTheBody", {1, 0, 0}, 50},
};

class PointFormatFaults : public ::testing::TestWithParam<PointFormatFault> {};

TEST_P(PointFormatFaults, AreRefusedWithTheirAlert) {
  Server s;
  const Bytes m = s.answer(hello({kEcdhe, kRsa}, ext(11, GetParam().body)));
  EXPECT_EQ(m, (Bytes{21, static_cast<unsigned char>(GetParam().alert)}));
}

INSTANTIATE_TEST_SUITE_P(Rows, PointFormatFaults, ::testing::ValuesIn(kPointFormatFaults),
                         [](const ::testing::TestParamInfo<PointFormatFault>& i) { return std::string(i.param.name); });

// A server that insists on renegotiation info refuses a hello with neither the extension
// nor the signalling suite, with the code that says so; either one is enough.
TEST(ServerHelloCriticalRi, AHelloWithoutRenegotiationInfoIsRefused) {
  Server bare(true);
  EXPECT_EQ(bare.answer(hello({kRsa}, {})), (Bytes{21, 40}));
  EXPECT_EQ(bare.finish(), 443);
  Server scsv(true);
  const Bytes a = scsv.answer(hello({kRsa, kScsv}, {}));
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a[0], 2) << "a ServerHello";
  Server ri(true);
  const Bytes b = ri.answer(hello({kRsa}, ext(0xFF01, {0})));
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b[0], 2) << "a ServerHello";
}

TEST(ServerHelloPointFormats, NoUncompressedAndOnlyEcdheOfferedHasNoCommonSuite) {
  Server s;
  const Bytes m = s.answer(hello({kEcdhe}, ext(11, {1, 1})));
  EXPECT_EQ(m, (Bytes{21, 40}));
}

}  // namespace hello
}  // namespace

