// DEFLATE record compression between two handles of the library: negotiated only when
// both sides allow it, then every record after ChangeCipherSpec goes compressed, the
// stream running across records; the data arrives whole in both directions.
#include <gtest/gtest.h>

#include <thread>

#include "sslengine_fixture.h"

namespace {

struct DeflateRow {
  const char* name;
  bool client, server;
  // Also the index into the cipher attribute list in deflateSetUp, so a new value needs an entry
  // there.
  int version;  // 0 SSLv3, 1 TLS 1.0, 3 TLS 1.2
  const char* expected;  // NTX_CONNECT_COMPRESSION on both sides
};

const DeflateRow kDeflateRows[] = {
  {"BothAllowTls12", true, true, 3, "DEFLATE"},
  {"BothAllowTls10", true, true, 1, "DEFLATE"},
  {"BothAllowSsl3", true, true, 0, "DEFLATE"},
  {"ServerRefuses", true, false, 3, "NONE"},
  {"ClientDoesNotAsk", false, true, 3, "NONE"},
};

// Must run before the environment is initialised. It switches on exactly one protocol version,
// replacing the TLS 1.2 default of EngineEnv, so the row decides what is negotiated.
void deflateSetUp(EngineEnv& e, const DeflateRow& r, bool deflate) {
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_TLSV12, r.version == 3), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_TLSV10, r.version == 1), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_PROTOCOL_SSLV3, r.version == 0 ? NTX_PROTOCOL_SSLV3_ON : NTX_PROTOCOL_SSLV3_OFF),
            0);
  // The slot for version 2 is a placeholder that no row uses. GCM suites exist only from TLS 1.2
  // on, hence the CBC suite for the older versions.
  const int lists[] = {NTX_V3_CIPHER_SPECS_EX, NTX_TLSV10_CIPHER_SPECS_EX, 0, NTX_TLSV12_CIPHER_SPECS_EX};
  EXPECT_EQ(ntx_attribute_set_buffer(e.env, lists[r.version], r.version == 3 ? "TLS_RSA_WITH_AES_128_GCM_SHA256"
                                                                             : "TLS_RSA_WITH_AES_128_CBC_SHA", 0), 0);
  if (r.version == 3) {
    EXPECT_EQ(ntx_attribute_set_buffer(e.env, NTX_SSL_EXTN_SIGALG, "NTX_TLS_SIGALG_RSA_WITH_SHA256", 0), 0);
  }
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_CLIENT_DEFLATE_ENABLE, deflate ? NTX_TRUE : NTX_FALSE), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_SERVER_DEFLATE_ENABLE, deflate ? NTX_TRUE : NTX_FALSE), 0);
}

class Deflate : public ::testing::TestWithParam<DeflateRow> {};

TEST_P(Deflate, NegotiatedAndDataPassesWhole) {
  const DeflateRow& r = GetParam();
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EngineEnv senv(NTX_SERVER_SESSION, "rsasrv");
  deflateSetUp(senv, r, r.server);
  ASSERT_EQ(senv.init(), 0);
  EngineEnv cenv(NTX_CLIENT_SESSION, "rsasrv");
  deflateSetUp(cenv, r, r.client);
  ASSERT_EQ(cenv.init(), 0);
  // Declared after the environments, so both connections are closed before the environments they
  // belong to. Each one also closes its end of the socket pair.
  EngineConn s(senv.env, sv[0]);
  EngineConn c(cenv.env, sv[1]);
  int serverRc = 0;
  KitTraceCapture trace;
  // Each side of the handshake waits for the other, so one has to run in a thread. The assertions
  // come after the join, since leaving the test with a joinable thread would terminate the
  // process.
  std::thread t([&] { serverRc = s.init(); });
  const int rc = c.init();
  t.join();
  const std::string messages = sslMessages(trace);
  ASSERT_EQ(rc, 0) << messages;
  ASSERT_EQ(serverRc, 0) << messages;
  EXPECT_EQ(c.text(NTX_CONNECT_COMPRESSION), r.expected);
  EXPECT_EQ(s.text(NTX_CONNECT_COMPRESSION), r.expected);
  // More than a record of compressible text, then text that does not compress.
  std::string big;
  for (int i = 0; big.size() < 40000; ++i) big += "line " + std::to_string(i % 97) + " of the compressed stream\n";
  std::string noise(20000, '\0');
  // Fixed arithmetic instead of a random source, so each run sends the same bytes.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  for (const std::string* block : {&big, &noise}) {
    // The write runs beside the read because a block may exceed what the socket buffers hold, and
    // the writer would then wait for a reader that never starts.
    std::thread w([&] { EXPECT_EQ(c.write(*block), 0); });
    std::string got;
    EXPECT_EQ(s.read(got, block->size()), 0);
    w.join();
    EXPECT_TRUE(got == *block);
    std::thread w2([&] { EXPECT_EQ(s.write(*block), 0); });
    // Needed because read() appends until the wanted size is reached: with the old bytes left in,
    // it would return at once and the comparison would pass without any data read.
    got.clear();
    EXPECT_EQ(c.read(got, block->size()), 0);
    w2.join();
    EXPECT_TRUE(got == *block);
  }
}

// The row name becomes part of the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Rows, Deflate, ::testing::ValuesIn(kDeflateRows),
                         [](const ::testing::TestParamInfo<DeflateRow>& i) { return std::string(i.param.name); });

}  // namespace
