// The exported calls: handle checks, the environment's life, init over a real key
// database (password, stash file, wrong password, missing file), connections up to
// the protocol engine, callbacks, certificate information and trace control.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "kit/core/runtime/ntxtrace.h"
#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslkey.h"
#include "kit/ssl/sslsession.h"
#include "kit_trace.h"
#include "ssl_api_fixture.h"

namespace {

struct Env {
  ntx_handle h = nullptr;
  Env() { EXPECT_EQ(ntx_environment_open(&h), 0); }
  ~Env() {
    if (h) ntx_environment_close(&h);
  }
};

// Names the key database and one source for its password, then returns the result of the init for
// the caller to judge. Length 0 makes the setter measure the text itself: the path reads back
// later with its full length.
int initWith(ntx_handle env, const SslKdbFixture& f, bool password) {
  EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_FILE, f.kdb.c_str(), 0), 0);
  if (password) {
    EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_PW, f.password.c_str(), 0), 0);
  } else {
    EXPECT_EQ(ntx_attribute_set_buffer(env, NTX_KEYRING_STASH_FILE, f.sth.c_str(), 0), 0);
  }
  return ntx_environment_init(env);
}

TEST(SslApi, NullAndForeignHandlesAreRefused) {
  Env e;
  // As large as a real environment block, so a check that looks for the marker at its start reads
  // valid memory and finds zeros there.
  char zeroed[sizeof(SSLEnvironmentHandle)] = {};
  int v = 0;
  const char* text = nullptr;
  CertDataElement* cert = nullptr;
  void* data = nullptr;
  for (void* bad : {static_cast<void*>(nullptr), static_cast<void*>(zeroed)}) {
    EXPECT_EQ(ntx_environment_init(bad), 1);
    EXPECT_EQ(ntx_secure_soc_init(bad), 1);
    EXPECT_EQ(ntx_secure_soc_read(bad, zeroed, 1, &v), 1);
    EXPECT_EQ(ntx_secure_soc_peek(bad, zeroed, 1, &v), 1);
    EXPECT_EQ(ntx_secure_soc_write(bad, "x", 1, &v), 1);
    EXPECT_EQ(ntx_secure_soc_misc(bad, 100), 1);
    EXPECT_EQ(ntx_attribute_set_buffer(bad, 201, "x", 1), 1);
    EXPECT_EQ(ntx_attribute_get_buffer(bad, 201, &text, &v), 1);
    EXPECT_EQ(ntx_attribute_set_numeric_value(bad, 301, 1), 1);
    EXPECT_EQ(ntx_attribute_get_numeric_value(bad, 301, &v), 1);
    EXPECT_EQ(ntx_attribute_set_enum(bad, 402, 507), 1);
    EXPECT_EQ(ntx_attribute_get_enum(bad, 402, &v), 1);
    EXPECT_EQ(ntx_attribute_set_callback(bad, 800, nullptr), 1);
    EXPECT_EQ(ntx_attribute_get_cert_info(bad, 701, &cert, &v), 1);
    EXPECT_EQ(ntx_get_cert_by_label(bad, "x", &cert, &v), 1);
    EXPECT_EQ(ntx_attribute_get_data(bad, 720, &data), 1);
    EXPECT_EQ(ntx_validate_password(bad, "x", "y"), 1);
    EXPECT_EQ(ntx_validate_password(bad, nullptr, "y"), 13);  // the arguments before the handle
    EXPECT_EQ(ntx_validate_password(bad, "x", nullptr), 13);
    EXPECT_EQ(ntx_validate_certificate_chain(bad, reinterpret_cast<const unsigned char*>("abc"), 3), 1);
    EXPECT_EQ(ntx_get_last_validation_error(bad), 1);
  }
  // An environment where a connection is wanted.
  EXPECT_EQ(ntx_secure_soc_init(e.h), 1);
  EXPECT_EQ(ntx_secure_soc_misc(e.h, 100), 1);
  EXPECT_EQ(ntx_get_last_validation_error(e.h), 1);
  EXPECT_EQ(ntx_attribute_get_data(e.h, 720, &data), 1);
  // A copy of the handle, so that the refused close can be seen to leave the variable as it was,
  // without putting e.h at risk.
  ntx_handle var = e.h;
  EXPECT_EQ(ntx_secure_soc_close(&var), 1);
  EXPECT_EQ(var, e.h);
  // Null outputs.
  EXPECT_EQ(ntx_environment_open(nullptr), 1);
  // With a valid handle the missing output is what gets reported, as 13. The open and close calls
  // answer 1 for a null variable instead.
  EXPECT_EQ(ntx_attribute_get_buffer(e.h, 201, nullptr, &v), 13);
  EXPECT_EQ(ntx_attribute_get_buffer(e.h, 201, &text, nullptr), 13);
  EXPECT_EQ(ntx_attribute_get_numeric_value(e.h, 301, nullptr), 13);
  EXPECT_EQ(ntx_attribute_get_enum(e.h, 402, nullptr), 13);
  EXPECT_EQ(ntx_attribute_get_cert_info(e.h, 701, nullptr, &v), 13);
  EXPECT_EQ(ntx_secure_soc_open(e.h, nullptr), 1);
  EXPECT_EQ(ntx_environment_close(nullptr), 1);
}

TEST(SslApi, CloseZeroesTheBlockAndNullsTheVariable) {
  ntx_handle env = nullptr;
  ASSERT_EQ(ntx_environment_open(&env), 0);
  EXPECT_TRUE(isEnvironmentHandle(env));
  EXPECT_FALSE(isConnectionHandle(env));
  // The marker that identifies an environment block: six letters and two zero bytes, eight bytes
  // in all. The zeroed block in the test above lacks it and is refused.
  EXPECT_EQ(std::memcmp(env, "NTXENV\0\0", 8), 0);
  EXPECT_EQ(ntx_environment_close(&env), 0);
  EXPECT_EQ(env, nullptr);
  // The first close nulled the variable, so a second one finds no handle and returns 1 instead of
  // touching the old block again.
  EXPECT_EQ(ntx_environment_close(&env), 1);
}

// Pins the values a fresh environment reports. Later tests lean on them: TLS 1.2 is the one
// version switched on, and LDAP is not required at init.
TEST(SslApi, DefaultsAreTls12AloneWithoutTheOldHello) {
  Env e;
  int v = -1;
  struct Row {
    int id;
    int value;
  } enums[] = {{403, 511}, {404, 513}, {407, 519}, {436, 0}, {437, 0}, {438, 1}, {439, 0},
               {401, 503}, {402, 507}, {410, 534}, {411, 537}, {412, 539}, {413, 540}, {415, 545},
               {416, 548}, {420, 574}, {421, 0}, {424, 590}, {425, 592}, {434, 1}, {435, 0},
               {442, 1},   {447, 1},   {448, 1},   {457, 1},   {458, 0}};
  for (const Row& r : enums) {
    EXPECT_EQ(ntx_attribute_get_enum(e.h, r.id, &v), 0) << r.id;
    EXPECT_EQ(v, r.value) << r.id;
  }
  const Row numbers[] = {{301, 100}, {302, 86400}, {303, 389}, {304, 256}, {305, 512}, {307, -1},
                         {314, 2},   {315, 20480}, {316, 204800}, {318, 30}, {319, 30}, {320, 131072},
                         {321, 0},   {331, 0}};
  for (const Row& r : numbers) {
    EXPECT_EQ(ntx_attribute_get_numeric_value(e.h, r.id, &v), 0) << r.id;
    EXPECT_EQ(v, r.value) << r.id;
  }
  const char* text = nullptr;
  int n = 0;
  EXPECT_EQ(ntx_attribute_get_buffer(e.h, NTX_VERSION_NUMBER, &text, &n), 0);
  EXPECT_STREQ(text, "8.0.0.0");
  EXPECT_EQ(n, 7);
  EXPECT_EQ(ntx_attribute_get_buffer(e.h, NTX_TLSV12_CIPHER_SPECS_EX, &text, &n), 0);
  EXPECT_NE(std::string(text).find("TLS_RSA_WITH_AES_256_CBC_SHA"), std::string::npos);
  // An empty list is still a successful read, with length 0 and not an error code.
  EXPECT_EQ(ntx_attribute_get_buffer(e.h, NTX_V3_CIPHER_SPECS_EX, &text, &n), 0);
  EXPECT_EQ(n, 0);
}

TEST(SslApi, VersionTextFromTheBuildInformation) {
  // The result is cut to fit this size. The last case supplies 40 digits and gets 31 back, which
  // leaves one byte for the terminating zero.
  char out[32];
  const struct {
    const char* info;
    const char* version;
  } cases[] = {
      {"FileVersion: 8.1.2.3\n", "8.1.2.3"},
      {"A: b\nFileVersion:    9.0 rest\n", "9.0"},
      {"FileVersion: x9\n", "0.0.0.0"},
      {"Other: 1\n", "0.0.0.0"},
      {"FileVersion: 1234567890123456789012345678901234567890\n", "1234567890123456789012345678901"},
  };
  for (const auto& c : cases) {
    ssl_versionFromBuildInfo(c.info, out);
    EXPECT_STREQ(out, c.version) << c.info;
  }
}

TEST(SslApi, InitNeedsAKeyDatabase) {
  Env e;
  // With no key database named the init returns 202, the same code as for a named file that does
  // not exist.
  EXPECT_EQ(ntx_environment_init(e.h), 202);
  int state = -1;
  EXPECT_EQ(ntx_attribute_set_enum(e.h, 402, 508), 0);  // still open for setting
  (void)state;
}

TEST(SslApi, InitWithPasswordStashWrongPasswordAndMissingFile) {
  SslKdbFixture f;
  {
    Env e;
    EXPECT_EQ(initWith(e.h, f, true), 0);
    // An environment is initialised once. A second init, a setter and the reset by misc are all
    // answered with 5 from here on.
    EXPECT_EQ(ntx_environment_init(e.h), 5);
    // Setters are frozen, getters work.
    EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, 301, 10), 5);
    int v = 0;
    EXPECT_EQ(ntx_attribute_get_numeric_value(e.h, 301, &v), 0);
    const char* text = nullptr;
    int n = 0;
    EXPECT_EQ(ntx_attribute_get_buffer(e.h, NTX_KEYRING_FILE, &text, &n), 0);
    EXPECT_EQ(std::string(text, n), f.kdb);
    EXPECT_EQ(ntx_environment_misc(&e.h, 100), 5);
  }
  {
    Env e;
    EXPECT_EQ(initWith(e.h, f, false), 0);
  }
  {
    Env e;
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_FILE, f.kdb.c_str(), 0), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_PW, "wrong", 0), 0);
    EXPECT_EQ(ntx_environment_init(e.h), 408);
    // The failed init leaves the environment open; the password was wiped.
    EXPECT_EQ(ntx_environment_init(e.h), 408);
    // The password has to be given again before the retry, since the failed attempt did not keep
    // it. The file name was kept.
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_PW, f.password.c_str(), 0), 0);
    EXPECT_EQ(ntx_environment_init(e.h), 0);
  }
  {
    Env e;
    const std::string missing = f.dir.file("none.kdb");
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_FILE, missing.c_str(), 0), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_PW, "x", 0), 0);
    EXPECT_EQ(ntx_environment_init(e.h), 202);
  }
  {
    // A stash file that is not there, or masked with another value.
    Env e;
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_FILE, f.kdb.c_str(), 0), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_STASH_FILE, f.dir.file("none.sth").c_str(), 0), 0);
    // A missing stash file counts as a password failure, 408, unlike a missing key database, which
    // gives 202.
    EXPECT_EQ(ntx_environment_init(e.h), 408);
  }
  {
    // This overwrites the fixture's good stash file, so the block has to stay last in the test: an
    // init from the stash after it would fail.
    f.writeStash(sslStashBytes(f.password, 0x5A));
    Env e;
    EXPECT_EQ(initWith(e.h, f, false), 408);
  }
}

TEST(SslApi, InitStepsStrongPasswordSelfTestFipsAndSignatureAlgorithms) {
  SslKdbFixture f;
  {
    // The key database's password is too weak for the strong-password rule.
    Env e;
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_CC_MODE_CONTROL, NTX_CC_MODE_ENFORCE_STRONG_PWD_ON), 0);
    // The password is the correct one. The rule alone turns the init into 408, the same code as
    // for a wrong password.
    EXPECT_EQ(initWith(e.h, f, true), 408);
  }
  {
    Env e;
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_CRYPTOTEST_ENABLE, 1), 0);
    EXPECT_EQ(initWith(e.h, f, true), 0);
  }
  {
    // FIPS: lists without any FIPS suite leave no TLS version.
    Env e;
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_FIPS_MODE_PROCESSING, NTX_FIPS_MODE_PROCESSING_ON), 0);
    // RC4 is not a FIPS cipher, so each of the three lists ends up empty. SSLv3 is off by default
    // and cannot stand in, so the init gives 710.
    for (int id : {NTX_TLSV10_CIPHER_SPECS_EX, NTX_TLSV11_CIPHER_SPECS_EX, NTX_TLSV12_CIPHER_SPECS_EX})
      EXPECT_EQ(ntx_attribute_set_buffer(e.h, id, "TLS_RSA_WITH_RC4_128_SHA", 0), 0);
    EXPECT_EQ(initWith(e.h, f, true), 710);
  }
  {
    // FIPS with one FIPS list: the others' versions go, the init succeeds.
    Env e;
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_FIPS_MODE_PROCESSING, NTX_FIPS_MODE_PROCESSING_ON), 0);
    // TLS 1.1 is off by default. It is switched on first so that the 0 read after the init shows
    // that the init itself removed it.
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_PROTOCOL_TLSV11, 1), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_TLSV11_CIPHER_SPECS_EX, "TLS_RSA_WITH_RC4_128_SHA", 0), 0);
    EXPECT_EQ(initWith(e.h, f, true), 0);
    int v = 0;
    EXPECT_EQ(ntx_attribute_get_enum(e.h, NTX_PROTOCOL_TLSV11, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(ntx_attribute_get_enum(e.h, NTX_PROTOCOL_TLSV12, &v), 0);
    EXPECT_EQ(v, 1);
  }
  {
    // A signature-algorithm list asks for TLS 1.2 and drops SSLv3 and the old hello.
    Env e;
    // All three switches are set opposite to the result expected, so each value read after the
    // init must have been changed by it.
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_PROTOCOL_SSLV3, NTX_PROTOCOL_SSLV3_ON), 0);
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_PROTOCOL_TLSV12, 0), 0);
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_SSLV2HELLO_ENABLE, 1), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_SSL_EXTN_SIGALG, "NTX_TLS_SIGALG_RSA_WITH_SHA256", 0), 0);
    EXPECT_EQ(initWith(e.h, f, true), 0);
    int v = 0;
    EXPECT_EQ(ntx_attribute_get_enum(e.h, NTX_PROTOCOL_SSLV3, &v), 0);
    EXPECT_EQ(v, NTX_PROTOCOL_SSLV3_OFF);
    EXPECT_EQ(ntx_attribute_get_enum(e.h, NTX_PROTOCOL_TLSV12, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(ntx_attribute_get_enum(e.h, NTX_SSLV2HELLO_ENABLE, &v), 0);
    EXPECT_EQ(v, 0);
  }
}

TEST(SslApi, PeerCertificateInformationIsKeptWithTheConnection) {
  SslKdbFixture f;
  Env e;
  ASSERT_EQ(initWith(e.h, f, true), 0);
  ntx_handle conn = nullptr;
  ASSERT_EQ(ntx_secure_soc_open(e.h, &conn), 0);
  CertDataElement* cert = nullptr;
  int count = 0;
  EXPECT_EQ(ntx_attribute_get_cert_info(conn, 700, &cert, &count), 5);  // before init
  // The init fails, but it has already created the protocol handle, which the test needs further
  // down to plant a certificate.
  EXPECT_EQ(ntx_secure_soc_init(conn), NTX_ERROR_IO);  // no descriptor to send the hello on
  // Having no peer certificate is not an error once the init has run: the call returns 0 with a
  // count of 0.
  EXPECT_EQ(ntx_attribute_get_cert_info(conn, 700, &cert, &count), 0);  // no peer certificate yet
  EXPECT_EQ(count, 0);
  // As the handshake would leave it.
  SSLHandle* ph = static_cast<SSLConnectionHandle*>(conn)->protocolHandle;
  // No handshake completes in this test, so the leaf certificate is written straight into the
  // session data, where the information call looks for it.
  ph->session->data()->peerCertificate = kdbBuf(kdbMaterial().rsaDer);
  ASSERT_EQ(ntx_attribute_get_cert_info(conn, 700, &cert, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cert[0].cert_data), cert[0].cert_data_l), "RSA Leaf");
  CertDataElement* again = nullptr;
  EXPECT_EQ(ntx_attribute_get_cert_info(conn, 700, &again, &count), 0);
  // The same pointer comes back, so the elements are built once and kept, and the caller is not
  // handed a new array to release.
  EXPECT_EQ(again, cert);
  EXPECT_EQ(ntx_attribute_get_cert_info(conn, 702, &again, &count), 701);
  EXPECT_EQ(ntx_secure_soc_close(&conn), 0);
}

// A port on this host that nothing listens on.
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The bind asked for port 0, so the port the system picked is known only after this call. Since
  // listen is never called and the socket is closed, a connect to the port is refused.
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n), 0);
  ::close(fd);
  // Converted to host order, because the port attribute takes a plain number.
  return ntohs(a.sin_port);
}

// The application's LDAP initialisation function (808), called with the environment.
std::atomic<int> g_ldapInitRuns{0};
void* g_ldapInitArg = nullptr;
// Refuses every session: it leaves the session null, gives 77 as the reason and returns 5. It also
// notes its argument, so the test can check that the application's function receives the
// environment handle.
int refusingLdapInit(void* environment, LDAP** session, int* reason) {
  ++g_ldapInitRuns;
  g_ldapInitArg = environment;
  *session = nullptr;
  *reason = 77;
  return 5;
}

// With a client library named, the directories of the list open their sessions through
// the application's function: the set-up's connection check runs it, and its refusal
// is the connection's failure.
TEST(SslApi, TheLdapInitialisationFunctionOpensTheDirectorySessions) {
  const char lib[] = "/usr/lib/x86_64-linux-gnu/libldap-2.5.so.0";
  // A missing client library fails the test and does not skip it, so a machine without the package
  // cannot pass unnoticed.
  if (access(lib, R_OK) != 0) GTEST_FAIL() << lib << " is missing (libldap-dev)";
  SslKdbFixture f;
  Env e;
  const int port = closedPort();
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_LDAP_SERVER, "127.0.0.1", 0), 0);
  EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, NTX_LDAP_SERVER_PORT, port), 0);
  EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, NTX_LDAP_SERVER_VERSION, 3), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_LDAP_DRIVER_PATH, lib, 0), 0);
  EXPECT_EQ(ntx_attribute_set_callback(e.h, NTX_CALLBACK_808, reinterpret_cast<void*>(&refusingLdapInit)), 0);
  // The counter is global and would otherwise carry over when the test is repeated in one process.
  g_ldapInitRuns = 0;
  KitTraceCapture trace;
  // The init succeeds although the only directory refused its session, because LDAP is not
  // required at init by default. The failure shows up in the trace alone.
  EXPECT_EQ(initWith(e.h, f, true), 0);
  const std::vector<TraceRecord> r = trace.stop();
  EXPECT_GE(g_ldapInitRuns.load(), 1);
  EXPECT_EQ(g_ldapInitArg, static_cast<void*>(e.h));
  EXPECT_GE(KitTraceCapture::count(r, NTXTRACE_COMP_DIR, NTXTRACE_TYPE_MESSAGE, "InitAgent beig used"), 1);
  const std::string where = "LDAP server 127.0.0.1:" + std::to_string(port);
  // The port is part of the text searched for, so only the message about this server counts. It
  // must appear exactly once.
  EXPECT_EQ(KitTraceCapture::count(r, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, where + " connection failed: 576002"),
            1);
}

TEST(SslApi, LdapSetUpAtInit) {
  SslKdbFixture f;
  {
    Env e;
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_LDAP_SERVER, "127.0.0.1", 0), 0);
    // The setter accepts version 4. The value is judged only when the init sets up LDAP, which
    // then returns 3.
    EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, NTX_LDAP_SERVER_VERSION, 4), 0);
    EXPECT_EQ(initWith(e.h, f, true), 3);  // 571002 "ldapInfoPtr->version"
  }
  {
    Env e;
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_LDAP_SERVER, "127.0.0.1", 0), 0);
    const int port = closedPort();
    EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, NTX_LDAP_SERVER_PORT, port), 0);
    EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, NTX_LDAP_SERVER_VERSION, 3), 0);
    // The set-up asks the server once and traces that it did not answer; the fail-over
    // source still holds it and reconnects on a later search.
    KitTraceCapture trace;
    EXPECT_EQ(initWith(e.h, f, true), 0);
    const std::string where = "LDAP server 127.0.0.1:" + std::to_string(port);
    const std::vector<TraceRecord> r = trace.stop();
    EXPECT_EQ(KitTraceCapture::count(r, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, where + " connection failed: "), 1);
    EXPECT_EQ(KitTraceCapture::count(r, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, " connection succeeded"), 0);
    // The source is counted although its server did not answer. An unreachable server and a client
    // library that does not load are different cases: the latter leaves no source at all.
    EXPECT_EQ(static_cast<SSLEnvironmentHandle*>(e.h)->context->ldapSourceCount(), 1u);
  }
  {
    // A client library that does not load: no source; required, the init fails.
    Env e;
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_LDAP_SERVER, "127.0.0.1", 0), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_LDAP_DRIVER_PATH, f.dir.file("no-such-client.so").c_str(), 0), 0);
    // This switch alone decides the outcome. The last block of the test uses the same unusable
    // library without it, and the init returns 0.
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_LDAP_REQUIRED_AT_INIT, NTX_INIT_CRL_LDAP_REQUIRED_ON), 0);
    EXPECT_EQ(initWith(e.h, f, true), 11);  // 576002 "No LDAP server available"
  }
  {
    // Required with no server listed at all: nothing connected, the init fails too.
    Env e;
    EXPECT_EQ(ntx_attribute_set_enum(e.h, NTX_LDAP_REQUIRED_AT_INIT, NTX_INIT_CRL_LDAP_REQUIRED_ON), 0);
    EXPECT_EQ(initWith(e.h, f, true), 11);
  }
  {
    // Not required, nothing listed: no source and no failure.
    Env e;
    EXPECT_EQ(initWith(e.h, f, true), 0);
    EXPECT_EQ(static_cast<SSLEnvironmentHandle*>(e.h)->context->ldapSourceCount(), 0u);
  }
  {
    // The client library cannot be loaded here either, but LDAP is not required, so the init goes
    // on with no source.
    Env e;
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_LDAP_SERVER, "127.0.0.1", 0), 0);
    EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_LDAP_DRIVER_PATH, f.dir.file("no-such-client.so").c_str(), 0), 0);
    EXPECT_EQ(initWith(e.h, f, true), 0);
    EXPECT_EQ(static_cast<SSLEnvironmentHandle*>(e.h)->context->ldapSourceCount(), 0u);
  }
}

TEST(SslApi, MiscResetsAnOpenEnvironment) {
  Env e;
  EXPECT_EQ(ntx_attribute_set_numeric_value(e.h, 301, 7), 0);
  EXPECT_EQ(ntx_environment_misc(static_cast<ntx_handle*>(e.h), 100), 1);  // the handle, not its variable
  // Only the reset code 100 is accepted here; 99 gives 602 and changes nothing. The reset then
  // takes attribute 301 from 7 back to its default of 100.
  EXPECT_EQ(ntx_environment_misc(&e.h, 99), 602);
  EXPECT_EQ(ntx_environment_misc(&e.h, 100), 0);
  int v = 0;
  EXPECT_EQ(ntx_attribute_get_numeric_value(e.h, 301, &v), 0);
  EXPECT_EQ(v, 100);
}

// The reset opens as an open does: where the library was loaded from is traced again.
TEST(SslApi, MiscResetTracesTheLibraryPathAsAnOpenDoes) {
  Env e;
  KitTraceCapture trace;
  EXPECT_EQ(ntx_environment_misc(&e.h, 100), 0);
  const std::vector<TraceRecord> r = trace.stop();
  // Which message appears depends on whether the path could be found. The sum of both counts must
  // be 1, so the test holds in either case and still catches a missing or doubled trace.
  EXPECT_EQ(KitTraceCapture::count(r, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, "SSL library loaded from") +
                KitTraceCapture::count(r, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, "Could not determine where"),
            1);
}

TEST(SslApi, ConnectionRunsTheHandshakeAndDelayedCloseWaits) {
  SslKdbFixture f;
  ntx_handle env = nullptr;
  ASSERT_EQ(ntx_environment_open(&env), 0);
  ntx_handle conn = nullptr;
  EXPECT_EQ(ntx_secure_soc_open(env, &conn), 5);  // not initialised
  EXPECT_EQ(conn, nullptr);
  // The close option has to be set before the init, which freezes the setters. Without it the
  // close near the end would not wait for the connection.
  EXPECT_EQ(ntx_attribute_set_enum(env, NTX_ENVIRONMENT_CLOSE_OPTIONS, NTX_DELAYED_ENVIRONMENT_CLOSE), 0);
  ASSERT_EQ(initWith(env, f, false), 0);
  ASSERT_EQ(ntx_secure_soc_open(env, &conn), 0);
  EXPECT_TRUE(isConnectionHandle(conn));
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_EQ(ntx_attribute_set_numeric_value(conn, NTX_FD, fds[0]), 0);
  int v = 0;
  EXPECT_EQ(ntx_attribute_get_numeric_value(conn, NTX_FD, &v), 0);
  EXPECT_EQ(v, fds[0]);
  EXPECT_EQ(ntx_secure_soc_misc(conn, 100), 5);  // not initialised
  const char* text = nullptr;
  int n = 0;
  EXPECT_EQ(ntx_attribute_get_buffer(conn, NTX_CONNECT_CIPHER_SPEC, &text, &n), 5);
  // The length is checked by the setter itself: 17 bytes are refused with 708, while the four
  // bytes of "peer" are accepted.
  EXPECT_EQ(ntx_attribute_set_buffer(conn, NTX_PEER_ID, "12345678901234567", 17), 708);
  EXPECT_EQ(ntx_attribute_set_buffer(conn, NTX_PEER_ID, "peer", 4), 0);
  // The peer takes the hello and ends its side: the handshake meets the end of the stream.
  ::shutdown(fds[1], SHUT_WR);
  // One thread can run this because the peer's writing side is already shut: the hello fits in the
  // socket buffer and the read that follows gets the end of the stream at once, so nothing blocks.
  EXPECT_EQ(ntx_secure_soc_init(conn), NTX_ERROR_SOCKET_CLOSED);
  EXPECT_EQ(ntx_attribute_set_numeric_value(conn, NTX_FD, 3), 5);  // frozen
  // The query of buffered data touches nothing.
  char buf[16];
  // A peek of length 0 asks only how much is buffered, so a null buffer is allowed. A read or
  // write of length 0 is refused with 501 instead.
  EXPECT_EQ(ntx_secure_soc_peek(conn, nullptr, 0, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(ntx_secure_soc_read(conn, buf, 0, &v), 501);
  EXPECT_EQ(ntx_secure_soc_read(conn, buf, -1, &v), 501);
  EXPECT_EQ(ntx_secure_soc_read(conn, buf, 1, nullptr), 13);
  EXPECT_EQ(ntx_secure_soc_write(conn, "x", 0, &v), 501);
  EXPECT_EQ(ntx_secure_soc_misc(conn, 104), 602);
  EXPECT_EQ(ntx_attribute_get_enum(conn, 406, &v), 0);
  EXPECT_EQ(v, 516);
  // The environment waits for its last connection.
  ntx_handle envVar = env;
  // The close is accepted but only pending, so the variable is not nulled as it would be by a
  // completed close. New connections are turned away with 109 from now on.
  EXPECT_EQ(ntx_environment_close(&envVar), 0);
  EXPECT_EQ(envVar, env);
  ntx_handle other = nullptr;
  EXPECT_EQ(ntx_secure_soc_open(env, &other), 109);
  // This is the last connection, so the pending close of the environment can complete here. The
  // test does not use env or envVar after this line.
  EXPECT_EQ(ntx_secure_soc_close(&conn), 0);
  EXPECT_EQ(conn, nullptr);
  EXPECT_FALSE(isEnvironmentHandle(nullptr));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(SslApi, AFailedReadDropsTheProtocolHandle) {
  SslKdbFixture f;
  Env e;
  ASSERT_EQ(initWith(e.h, f, true), 0);
  ntx_handle conn = nullptr;
  ASSERT_EQ(ntx_secure_soc_open(e.h, &conn), 0);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::shutdown(fds[1], SHUT_WR);
  EXPECT_EQ(ntx_attribute_set_numeric_value(conn, NTX_FD, fds[0]), 0);
  EXPECT_EQ(ntx_secure_soc_init(conn), NTX_ERROR_SOCKET_CLOSED);
  char buf[8];
  // Starts at 5 so that the 0 found after the failed read is known to be written by the call and
  // not left over.
  int n = 5;
  // The first read still reaches the stream and reports that it is closed. It drops the protocol
  // handle, so the next read and the write are answered with 4 without trying the socket. Closing
  // still works.
  EXPECT_EQ(ntx_secure_soc_read(conn, buf, sizeof buf, &n), NTX_ERROR_SOCKET_CLOSED);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ntx_secure_soc_read(conn, buf, sizeof buf, &n), 4);
  EXPECT_EQ(ntx_secure_soc_write(conn, "x", 1, &n), 4);
  EXPECT_EQ(ntx_secure_soc_close(&conn), 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A session type of neither side makes the first hello's handshake (type 0), which
// meets the closed peer; it is not refused before the handshake.
TEST(SslApi, AnUnknownSessionTypeRunsTheFirstHelloHandshake) {
  SslKdbFixture f;
  Env e;
  ASSERT_EQ(initWith(e.h, f, true), 0);
  ntx_handle conn = nullptr;
  ASSERT_EQ(ntx_secure_soc_open(e.h, &conn), 0);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::shutdown(fds[1], SHUT_WR);
  EXPECT_EQ(ntx_attribute_set_numeric_value(conn, NTX_FD, fds[0]), 0);
  // Written straight into the block, past the attribute setter, to get a value that is neither the
  // client nor the server type.
  static_cast<SSLConnectionHandle*>(conn)->block.sessionType = 0;
  EXPECT_EQ(ntx_secure_soc_init(conn), NTX_ERROR_SOCKET_CLOSED);
  EXPECT_EQ(static_cast<SSLConnectionHandle*>(conn)->protocolHandle->handshakeType, 0);
  unsigned char hello[8] = {};
  // MSG_DONTWAIT makes the check fail if no hello was sent, where a blocking receive would hang
  // the test.
  EXPECT_GT(::recv(fds[1], hello, sizeof hello, MSG_DONTWAIT), 0) << "type 0 sends the first hello";
  EXPECT_EQ(ntx_secure_soc_close(&conn), 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(SslApi, AllCiphersOffGivesNoCiphers) {
  SslKdbFixture f;
  Env e;
  ASSERT_EQ(initWith(e.h, f, true), 0);
  ntx_handle conn = nullptr;
  ASSERT_EQ(ntx_secure_soc_open(e.h, &conn), 0);
  // TLS 1.2 is the only version switched on, so emptying its list leaves the connection with no
  // cipher to offer. The init stops with 402 before it has a protocol handle, which is why the
  // enum below gives 5.
  EXPECT_EQ(ntx_attribute_set_buffer(conn, NTX_TLSV12_CIPHER_SPECS, "", 0), 0);
  EXPECT_EQ(ntx_secure_soc_init(conn), 402);
  int v = 0;
  EXPECT_EQ(ntx_attribute_get_enum(conn, 405, &v), 5);  // no protocol handle
  EXPECT_EQ(ntx_secure_soc_close(&conn), 0);
}

TEST(SslApi, CallbacksTheirHandlesAndChecks) {
  Env e;
  ntx_sid_cache_callbacks cache = {};
  // The session cache needs its functions, so a structure of null entries is refused with 704. The
  // I/O structure further down may have null entries.
  EXPECT_EQ(ntx_attribute_set_callback(e.h, 801, &cache), 704);
  EXPECT_EQ(ntx_attribute_set_callback(e.h, 810, nullptr), 701);
  EXPECT_EQ(ntx_attribute_set_callback(e.h, 799, nullptr), 701);
  // 805 conflicts with pass-through server authentication on a client.
  EXPECT_EQ(ntx_attribute_set_enum(e.h, 410, 535), 0);
  ntx_validation_callback vc = {nullptr, 950};
  EXPECT_EQ(ntx_attribute_set_callback(e.h, 805, &vc), 706);
  EXPECT_EQ(ntx_attribute_set_enum(e.h, 410, 534), 0);
  EXPECT_EQ(ntx_attribute_set_callback(e.h, 805, &vc), 0);
  // Static, so that the lambda can count without a capture; only a lambda without captures
  // converts to a plain function pointer. It is reset on its own line because a static is
  // initialised just once.
  static int closes = 0;
  closes = 0;
  EXPECT_EQ(ntx_attribute_set_callback(e.h, 804, reinterpret_cast<void*>(+[](ntx_handle) { ++closes; })), 0);
  ntx_io_callbacks io = {};
  EXPECT_EQ(ntx_attribute_set_callback(e.h, 800, &io), 0);  // null entries keep the defaults
  // Closed here and not by the destructor, so that the callback's count can be checked. The close
  // nulls e.h, which keeps the destructor from closing it a second time.
  ntx_environment_close(&e.h);
  EXPECT_EQ(closes, 1);
}

TEST(SslApi, CertificateInformationOfTheOwnKey) {
  SslKdbFixture f;
  Env e;
  CertDataElement* cert = nullptr;
  int count = 0;
  EXPECT_EQ(ntx_attribute_get_cert_info(e.h, 701, &cert, &count), 5);  // before init
  // Chooses the key that request 701 reports on. It has to come before the init, since the setters
  // are frozen afterwards.
  EXPECT_EQ(ntx_attribute_set_buffer(e.h, NTX_KEYRING_LABEL, "rsa key", 0), 0);
  ASSERT_EQ(initWith(e.h, f, true), 0);
  // Request 700 is for the peer's certificate, which belongs to a connection, so an environment
  // handle is refused with 1.
  EXPECT_EQ(ntx_attribute_get_cert_info(e.h, 700, &cert, &count), 1);
  ASSERT_EQ(ntx_attribute_get_cert_info(e.h, 701, &cert, &count), 0);
  std::string cn, dn, issuer;
  // The elements are looked up by id and not by position, so the test does not depend on their
  // order or on how many there are.
  for (int i = 0; i < count; ++i) {
    const std::string t(reinterpret_cast<const char*>(cert[i].cert_data), cert[i].cert_data_l);
    if (cert[i].cert_data_id == 610) cn = t;
    if (cert[i].cert_data_id == 616) dn = t;
    if (cert[i].cert_data_id == 656) issuer = t;
  }
  EXPECT_EQ(cn, "RSA Leaf");
  EXPECT_EQ(dn, "CN=RSA Leaf");
  EXPECT_EQ(issuer, "CN=Test CA,O=Kit Tests,C=US");
  CertDataElement* again = nullptr;
  EXPECT_EQ(ntx_get_cert_by_label(e.h, "rsa key", &again, &count), 0);
  EXPECT_EQ(again, cert);  // kept with the key
  EXPECT_EQ(ntx_get_cert_by_label(e.h, "nobody", &again, &count), 407);
  EXPECT_EQ(ntx_validate_password(e.h, "rsa key", f.password.c_str()), 0);
  EXPECT_EQ(ntx_validate_password(e.h, "rsa key", "nope"), 408);
  // The label is looked up before the password is compared: an unknown label gives 407 even with
  // the right password, and 408 means that the key was found.
  EXPECT_EQ(ntx_validate_password(e.h, "nobody", f.password.c_str()), 407);
  EXPECT_EQ(ntx_validate_password(e.h, nullptr, "x"), 13);
}

// A connection's own key vector is searched before the environment's keys.
TEST(SslApi, CertificateByLabelOnAConnectionSearchesItsOwnKeysFirst) {
  SslKdbFixture f;
  Env e;
  ASSERT_EQ(initWith(e.h, f, true), 0);
  ntx_handle conn = nullptr;
  ASSERT_EQ(ntx_secure_soc_open(e.h, &conn), 0);
  SSLConnectionHandle* c = static_cast<SSLConnectionHandle*>(conn);
  NTXContext* context = static_cast<SSLEnvironmentHandle*>(e.h)->context;
  const NTXOwnKeyEntry* key = context->findOwnKey("rsa key");
  ASSERT_NE(key, nullptr);
  c->ownKeys = new NTXKeyVector(5, 5);
  // The record wraps the environment's own key item under a label that exists nowhere else, so
  // finding "chosen key" can only mean that the connection's vector was searched.
  NTXKeyRecord* record = new NTXKeyRecord(key->item, "chosen key");
  (*c->ownKeys)[0] = record;
  // This fills in the certificate data that the lookup returns. The record needs it before use,
  // and initStatus tells whether it worked.
  record->init_dataStore(&context->validationManager(), context->provider());
  ASSERT_EQ(record->initStatus, 0);
  // Set by hand because this test never runs ntx_secure_soc_init on the connection.
  c->state = 2;
  CertDataElement* cert = nullptr;
  int count = 0;
  EXPECT_EQ(ntx_get_cert_by_label(conn, "chosen key", &cert, &count), 0);
  // The pointers are compared, not the contents: the lookup hands out the record's own array and
  // not a copy.
  EXPECT_EQ(cert, record->certData);
  EXPECT_EQ(count, record->certDataCount);
  EXPECT_EQ(ntx_get_cert_by_label(e.h, "chosen key", &cert, &count), 407) << "the environment has no such key";
  EXPECT_EQ(ntx_secure_soc_close(&conn), 0);
}

// A first entry longer than the list goes to the validation, whose refusal comes back
// translated; a chain too short for the first length is refused before.
TEST(SslApi, ValidateChainWithAnOverlongFirstEntryIsRefusedByTheValidation) {
  SslKdbFixture f;
  Env e;
  ASSERT_EQ(initWith(e.h, f, true), 0);
  ntx_handle conn = nullptr;
  ASSERT_EQ(ntx_secure_soc_open(e.h, &conn), 0);
  // Each entry starts with a length in three bytes. Here it says nine, but only two bytes follow.
  // Passing a size of 2 cuts into the length itself, which gives 13.
  const unsigned char chain[] = {0, 0, 9, 0x30, 0x03};
  EXPECT_EQ(ntx_validate_certificate_chain(conn, chain, 2), 13);
  EXPECT_EQ(ntx_validate_certificate_chain(conn, chain, sizeof chain), NTX_ERROR_CERT_VALIDATION);
  EXPECT_EQ(ntx_secure_soc_close(&conn), 0);
}

TEST(SslApi, ValidatePasswordReportsAKeyWhoseChainWasNotBuilt) {
  // With false the fixture leads to a key whose chain cannot be built. The init still succeeds,
  // and the error stays with the key until it is asked for.
  SslKdbFixture f(false);
  Env e;
  ASSERT_EQ(initWith(e.h, f, true), 0);
  // The key record's load error: a chain the validation could not build.
  EXPECT_EQ(ntx_validate_password(e.h, "rsa key", f.password.c_str()), NTX_ERROR_CERT_VALIDATION);
  EXPECT_EQ(ntx_validate_password(e.h, "nobody", f.password.c_str()), 407);
}

std::atomic<unsigned long> g_traced{0};
// Adds up the bytes received and not the number of records, so the test can tell only whether
// anything arrived.
int countTrace(ntx_handle, const unsigned char*, unsigned long n) {
  g_traced += n;
  return 0;
}

TEST(SslApi, TraceCallbackReceivesTheRecords) {
  Env e;
  g_traced = 0;
  ASSERT_EQ(ntx_attribute_set_callback(e.h, NTX_TRACE_CALLBACK, reinterpret_cast<void*>(&countTrace)), 0);
  for (int i = 0; i < 200; ++i) ntx_attribute_set_numeric_value(e.h, 301, 10);
  EXPECT_GT(g_traced.load(), 0u);
  EXPECT_EQ(ntx_attribute_set_callback(e.h, NTX_TRACE_CALLBACK, nullptr), 0);
  // The callback is already gone; the trace is switched off as well before the total is taken. The
  // traced call that follows must then leave the total unchanged.
  NTXTrace::s_defaultTracePtr->turnOff();
  const unsigned long before = g_traced.load();
  ntx_attribute_set_numeric_value(e.h, 301, 11);
  EXPECT_EQ(g_traced.load(), before);
}

TEST(SslApi, TraceControlCodes) {
  KitTempDir d;
  const std::string file = d.file("trace.bin");
  // The order of the calls is the test: each result depends on whether a trace is running, and
  // 1603 says that none is.
  EXPECT_EQ(ntx_stop_trace(), 1603);
  // A null file name is answered with 0 but starts no trace. The next start shows it by giving
  // 1601, where a running trace would give 1604.
  EXPECT_EQ(ntx_start_trace(nullptr, 0x40, 1), 0);
  EXPECT_EQ(ntx_start_trace(file.c_str(), 0x40, 0xFFFFFFFF), 1601);
  EXPECT_EQ(ntx_start_trace(file.c_str(), 0x40, 0xFFFFFFFF), 1604);
  // Opened while the trace runs, so that its call is recorded. The file is searched for that name
  // below.
  Env e;  // traced calls
  EXPECT_EQ(ntx_stop_trace(), 1602);
  EXPECT_EQ(ntx_stop_trace(), 1603);
  // Read only after the stop, when the trace is no longer writing to the file.
  const std::string bytes = kitReadFile(file);
  EXPECT_NE(bytes.find("ntx_environment_open"), std::string::npos);
}

}  // namespace
