// The engine against openssl: our client to s_server and s_client to our server,
// both directions of data, the version and suite each side reports.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "sslengine_fixture.h"

namespace {

// Runs a table of suite and version rows through real handshakes, with the engine as client and
// then as server, and takes the CBC rows through a further test of record padding. A row feeds
// both sides: configure() puts its suite on our environment, which has to happen before init(),
// and split() turns its extra openssl options into arguments. Each test finishes the handshake,
// compares what is reported with the row, passes data and ends with an orderly close.
struct Row {
  const char* name;
  const char* ourSuite;      // standard name set on our side
  const char* opensslSuite;  // the name openssl reports
  // With .pem and .key added it names the s_server files; our own environment is built with the
  // same label in either role.
  const char* serverLabel;   // our server's key, or the s_server certificate
  // One flag is set per row. They go to the environment and also choose which suite attribute
  // configure() fills.
  int tls12, tls11, tls10;
  const char* opensslArgs;   // extra arguments for openssl
  const char* version;       // what openssl reports
  const char* ourVersion;    // attribute 208
};

// The name becomes part of the gtest name, so it must be unique and hold only letters, digits or
// underscores. The two curve rows repeat the suite of EcdheRsaAes128Gcm and differ in openssl's
// curve. The null-cipher rows need @SECLEVEL=0, since openssl's higher levels refuse suites
// without encryption.
const Row kRows[] = {
  {"RsaAes128CbcSha", "TLS_RSA_WITH_AES_128_CBC_SHA", "AES128-SHA", "rsasrv", 1, 0, 0, "", "TLSv1.2", "TLSV12"},
  {"RsaAes256CbcSha", "TLS_RSA_WITH_AES_256_CBC_SHA", "AES256-SHA", "rsasrv", 1, 0, 0, "", "TLSv1.2", "TLSV12"},
  {"RsaAes128CbcSha256", "TLS_RSA_WITH_AES_128_CBC_SHA256", "AES128-SHA256", "rsasrv", 1, 0, 0, "", "TLSv1.2", "TLSV12"},
  {"RsaAes256CbcSha256", "TLS_RSA_WITH_AES_256_CBC_SHA256", "AES256-SHA256", "rsasrv", 1, 0, 0, "", "TLSv1.2", "TLSV12"},
  {"RsaAes128Gcm", "TLS_RSA_WITH_AES_128_GCM_SHA256", "AES128-GCM-SHA256", "rsasrv", 1, 0, 0, "", "TLSv1.2", "TLSV12"},
  {"RsaAes256Gcm", "TLS_RSA_WITH_AES_256_GCM_SHA384", "AES256-GCM-SHA384", "rsasrv", 1, 0, 0, "", "TLSv1.2", "TLSV12"},
  {"EcdheRsaAes128Gcm", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "ECDHE-RSA-AES128-GCM-SHA256", "rsasrv", 1, 0, 0, "", "TLSv1.2", "TLSV12"},
  {"EcdheRsaAes256Gcm", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "ECDHE-RSA-AES256-GCM-SHA384", "rsasrv", 1, 0, 0, "", "TLSv1.2", "TLSV12"},
  {"EcdheRsaAes256CbcSha384", "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384", "ECDHE-RSA-AES256-SHA384", "rsasrv", 1, 0, 0, "", "TLSv1.2", "TLSV12"},
  {"EcdheRsaAes128CbcSha", "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "ECDHE-RSA-AES128-SHA", "rsasrv", 1, 0, 0, "", "TLSv1.2", "TLSV12"},
  {"EcdheEcdsaAes128Gcm", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256", "ecsrv", 1, 0, 0, "", "TLSv1.2", "TLSV12"},
  {"EcdheEcdsaAes256GcmP384", "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "ECDHE-ECDSA-AES256-GCM-SHA384", "ec384", 1, 0, 0, "", "TLSv1.2", "TLSV12"},
  {"EcdheEcdsaAes256CbcSha", "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", "ECDHE-ECDSA-AES256-SHA", "ecsrv", 1, 0, 0, "", "TLSv1.2", "TLSV12"},
  {"EcdheP384Curve", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "ECDHE-RSA-AES128-GCM-SHA256", "rsasrv", 1, 0, 0, "-curves P-384", "TLSv1.2", "TLSV12"},
  {"EcdheP521Curve", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "ECDHE-RSA-AES128-GCM-SHA256", "rsasrv", 1, 0, 0, "-curves P-521", "TLSv1.2", "TLSV12"},
  {"NullSha", "TLS_RSA_WITH_NULL_SHA", "NULL-SHA", "rsasrv", 1, 0, 0, "-cipher NULL:@SECLEVEL=0", "TLSv1.2", "TLSV12"},
  {"NullSha256", "TLS_RSA_WITH_NULL_SHA256", "NULL-SHA256", "rsasrv", 1, 0, 0, "-cipher NULL:@SECLEVEL=0", "TLSv1.2", "TLSV12"},
  {"Tls11Aes128", "TLS_RSA_WITH_AES_128_CBC_SHA", "AES128-SHA", "rsasrv", 0, 1, 0, "-tls1_1 -cipher DEFAULT:@SECLEVEL=0", "TLSv1.1", "TLSV11"},
  {"Tls10Aes256", "TLS_RSA_WITH_AES_256_CBC_SHA", "AES256-SHA", "rsasrv", 0, 0, 1, "-tls1 -cipher DEFAULT:@SECLEVEL=0", "TLSv1", "TLSV0"},
};

// Cuts at spaces only, with no quoting, so a value can't contain a space. "-curves P-384" gives
// two arguments, "-curves" and "P-384".
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ' ') {
      // Leading or repeated spaces leave cur empty here, and no empty argument is passed on.
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  // The last word has no space after it, so the loop has not stored it yet.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Our suites and signature algorithms for a row.
void configure(EngineEnv& e, const Row& r) {
  // The first flag set wins, and TLS 1.0 is what remains: Tls11Aes128 with 0, 1, 0 gets the TLS
  // 1.1 attribute.
  const int id = r.tls12 ? NTX_TLSV12_CIPHER_SPECS_EX : r.tls11 ? NTX_TLSV11_CIPHER_SPECS_EX : NTX_TLSV10_CIPHER_SPECS_EX;
  EXPECT_EQ(ntx_attribute_set_buffer(e.env, id, r.ourSuite, 0), 0) << r.name;
  // A signature-algorithm list turns TLS 1.2 on: the older rows leave it empty.
  if (r.tls12) {
    // One list holds both RSA and ECDSA pairs, so it serves every key label in the table.
    EXPECT_EQ(ntx_attribute_set_buffer(e.env, NTX_SSL_EXTN_SIGALG, "NTX_TLS_SIGALG_RSA_WITH_SHA256,NTX_TLS_SIGALG_ECDSA_WITH_SHA256,NTX_TLS_SIGALG_ECDSA_WITH_SHA384,NTX_TLS_SIGALG_RSA_WITH_SHA384,NTX_TLS_SIGALG_RSA_WITH_SHA1", 0), 0);
  }
}

// Adds nothing to the gtest base; it ties both tests below to the full table, so each row runs in
// both roles.
class InteropTest : public ::testing::TestWithParam<Row> {};

TEST_P(InteropTest, OurClientToOpensslServer) {
  const Row& r = GetParam();
  const EngineMaterial& m = engineMaterial();
  // -naccept 1 makes s_server exit after one connection, which lets finish() collect its exit
  // status. -brief prints the summary lines searched for below.
  std::vector<std::string> argv = {"-naccept", "1", "-brief", "-cert", std::string(r.serverLabel) + ".pem", "-key",
                                   std::string(r.serverLabel) + ".key"};
  for (const std::string& a : split(r.opensslArgs)) argv.push_back(a);
  OpensslServer peer(argv, m.dir.path());
  ASSERT_GT(peer.port, 0);
  PeerProcess& server = *peer;
  const int port = peer.port;
  // The client's own key decides which signature kinds it offers: one like the server's.
  EngineEnv env(NTX_CLIENT_SESSION, r.serverLabel, r.tls12, r.tls11, r.tls10);
  configure(env, r);
  ASSERT_EQ(env.init(), 0);
  EngineConn c(env.env, connectLoopback(port));
  {
    // The capture ends with this block, so it covers the handshake but not the data that follows.
    KitTraceCapture trace;
    const int rc = c.init();
    if (rc != 0) {
      ADD_FAILURE() << rc << "\n" << server.seen << "\n" << sslMessages(trace);
      // ADD_FAILURE does not end the test, and the checks below need a finished handshake.
      return;
    }
  }
  EXPECT_EQ(c.text(NTX_CONNECT_SEC_TYPE), r.ourVersion);
  EXPECT_EQ(c.text(NTX_CONNECT_CIPHER_SPEC_EX), r.ourSuite);
  // The summary prints the version before the suite, so once this text is seen the version line is
  // there too.
  ASSERT_TRUE(server.waitFor("Ciphersuite: ")) << server.seen;
  // The newline matters: without it "TLSv1" would also match "TLSv1.1" and "TLSv1.2".
  EXPECT_NE(server.seen.find(std::string("Protocol version: ") + r.version + "\n"), std::string::npos) << server.seen;
  // The label and the newline pin both ends of the name; a bare "AES128-SHA" would also be found
  // in "ECDHE-RSA-AES128-SHA" and "AES128-SHA256".
  EXPECT_NE(server.seen.find(std::string("Ciphersuite: ") + r.opensslSuite + "\n"), std::string::npos) << server.seen;
  ASSERT_EQ(c.write("ping from our client\n"), 0);
  EXPECT_TRUE(server.waitFor("ping from our client\n")) << server.seen;
  server.send("pong from s_server\n");
  std::string got;
  // 19 is the length of the line with its newline.
  EXPECT_EQ(c.read(got, 19), 0);
  EXPECT_EQ(got, "pong from s_server\n");
  EXPECT_EQ(ntx_secure_soc_misc(c.conn, NTX_SEND_CLOSE_NOTIFY), 0);
  EXPECT_EQ(server.finish(), 0) << server.seen;
}

TEST_P(InteropTest, OpensslClientToOurServer) {
  const Row& r = GetParam();
  const EngineMaterial& m = engineMaterial();
  int port = 0;
  // Listening comes before s_client is started: its command line needs the port, and its connect
  // needs a listener.
  const int listener = listenLoopback(&port);
  EngineEnv env(NTX_SERVER_SESSION, r.serverLabel, r.tls12, r.tls11, r.tls10);
  configure(env, r);
  ASSERT_EQ(env.init(), 0);
  // With these options s_client ends the handshake unless our certificate chains to ca.pem and
  // names localhost.
  std::vector<std::string> argv = {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-brief",
                                   "-CAfile", "ca.pem", "-verify_return_error", "-verify_hostname", "localhost"};
  for (const std::string& a : split(r.opensslArgs)) argv.push_back(a);
  PeerProcess client(argv, m.dir.path());
  const int fd = acceptOne(listener);
  ::close(listener);
  ASSERT_GE(fd, 0);
  EngineConn s(env.env, fd);
  {
    KitTraceCapture trace;
    const int rc = s.init();
    if (rc != 0) {
      ADD_FAILURE() << rc << "\n" << client.seen << "\n" << sslMessages(trace);
      return;
    }
  }
  EXPECT_EQ(s.text(NTX_CONNECT_SEC_TYPE), r.ourVersion);
  EXPECT_EQ(s.text(NTX_CONNECT_CIPHER_SPEC_EX), r.ourSuite);
  ASSERT_TRUE(client.waitFor("Ciphersuite: ")) << client.seen;
  EXPECT_NE(client.seen.find(std::string("Protocol version: ") + r.version + "\n"), std::string::npos) << client.seen;
  EXPECT_NE(client.seen.find(std::string("Ciphersuite: ") + r.opensslSuite + "\n"), std::string::npos) << client.seen;
  client.send("ping from s_client\n");
  std::string got;
  EXPECT_EQ(s.read(got, 19), 0);
  EXPECT_EQ(got, "ping from s_client\n");
  ASSERT_EQ(s.write("pong from our server\n"), 0);
  EXPECT_TRUE(client.waitFor("pong from our server\n")) << client.seen;
  client.closeInput();
  // s_client ends on its input's end with close_notify; we see the close.
  std::string more;
  // All 19 bytes were read above, so this read has only the close to find.
  EXPECT_EQ(s.read(more, 1), NTX_ERROR_SOCKET_CLOSED);
  EXPECT_EQ(client.finish(), 0) << client.seen;
}

// Names each case after its row instead of its index.
INSTANTIATE_TEST_SUITE_P(Suites, InteropTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

// The rows of block cipher suites.
std::vector<Row> cbcRows() {
  std::vector<Row> out;
  // The filter looks at our standard name because openssl's leaves the mode out: "AES128-SHA" is a
  // CBC suite. GCM and null rows drop out, while the TLS 1.1 and 1.0 rows stay.
  for (const Row& r : kRows)
    if (std::string(r.ourSuite).find("_CBC_") != std::string::npos) out.push_back(r);
  return out;
}

// A fixture of its own, since gtest runs every test of a fixture over all its rows, and GCM has no
// padding to vary.
class InteropCbcTest : public ::testing::TestWithParam<Row> {};

// Records of s_client with every amount of padding (openssl pads to the next block, so
// three blocks of consecutive lengths give each padding length more than once) read
// back whole by our server.
TEST_P(InteropCbcTest, OpensslClientRecordsOfEveryPaddingLengthAreRead) {
  const Row& r = GetParam();
  const EngineMaterial& m = engineMaterial();
  int port = 0;
  const int listener = listenLoopback(&port);
  EngineEnv env(NTX_SERVER_SESSION, r.serverLabel, r.tls12, r.tls11, r.tls10);
  configure(env, r);
  ASSERT_EQ(env.init(), 0);
  std::vector<std::string> argv = {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-brief",
                                   "-CAfile", "ca.pem", "-verify_return_error", "-verify_hostname", "localhost"};
  for (const std::string& a : split(r.opensslArgs)) argv.push_back(a);
  PeerProcess client(argv, m.dir.path());
  const int fd = acceptOne(listener);
  ::close(listener);
  ASSERT_GE(fd, 0);
  EngineConn s(env.env, fd);
  ASSERT_EQ(s.init(), 0) << client.seen;
  ASSERT_TRUE(client.waitFor("Ciphersuite: ")) << client.seen;
  EXPECT_NE(client.seen.find(std::string("Ciphersuite: ") + r.opensslSuite + "\n"), std::string::npos) << client.seen;
  // n counts the newline. AES blocks have 16 bytes, so 48 lengths meet each padding length three
  // times. With a 20-byte MAC inside the encryption, n = 11 makes 31 bytes and takes 1 byte of
  // padding, while n = 12 makes 32 and takes a whole block of 16.
  for (std::size_t n = 1; n <= 48; ++n) {
    // Gives n - 1 digits that start at n % 10: n = 3 yields "34" and n = 1 just the newline. The
    // shift makes neighbouring lines differ in content as well as length.
    std::string line;
    // Digits only: s_client takes a line that starts with some letters as a command.
    for (std::size_t i = 0; i + 1 < n; ++i) line += static_cast<char>('0' + (i + n) % 10);
    line += '\n';
    client.send(line);
    std::string got;
    // Reading each line before the next is sent keeps s_client from gathering several lines into
    // one record, which would change the padding under test. A failure stops the test, as later
    // reads would be out of step.
    ASSERT_EQ(s.read(got, n), 0) << r.name << ", " << n << " bytes";
    EXPECT_EQ(got, line) << r.name << ", " << n << " bytes";
  }
  client.closeInput();
  std::string more;
  EXPECT_EQ(s.read(more, 1), NTX_ERROR_SOCKET_CLOSED);
  EXPECT_EQ(client.finish(), 0) << client.seen;
}

// ValuesIn copies the rows, so the vector cbcRows() returns may be a temporary.
INSTANTIATE_TEST_SUITE_P(Suites, InteropCbcTest, ::testing::ValuesIn(cbcRows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

}  // namespace
