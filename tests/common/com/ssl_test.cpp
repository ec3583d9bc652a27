// The SSL channel against openssl s_server on loopback, with certificates made by
// openssl req and x509 for each case: names in the common name or the alternative
// names, wildcards, IPv4 and IPv6 addresses, an expired certificate and an unknown
// authority.  Data passes both ways through s_server's standard input and output.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "comtest_util.h"
#include "common/com/commglobal.h"
#include "common/com/sessattr.h"
#include "common/com/wire/sharedvals.h"
#include "common/com/sslsock.h"
#include "common/com/tcpcomm.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/unx/sys/psthread.h"
#include "tests/common/test_files.h"

namespace {

using comtest::CommObj;

// Runs a command through the shell of the host; true when it exits with 0.
bool run(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()) == 0; }

// One row per server certificate. SetUpTestSuite turns each row into name.key and name.pem in the
// suite's directory, and the tests hand the same name to startServer, so a name must be unique and
// usable as a file stem.
struct CertSpec {
  const char* name;
  const char* subject;
  const char* altNames;  // subjectAltName value, or "" for none
  // "ca" and "other" are also file stems: the value is pasted into the -CA and -CAkey paths.
  // "self" takes a branch of its own and has no authority.
  const char* issuer;    // "ca", "other" or "self"
  // Passed to openssl for signed certificates, where -1 gives one that has already ended. The
  // "self" branch uses a fixed 2 days instead.
  int days;
  // Text in the names whose last character becomes a NUL byte in the signed certificate.
  const char* nulMark = nullptr;
};

// Several rows set a common name that would fit against alternative names that do not: "cnv6" and
// "cnbaddns" both carry CN=localhost, yet the tests expect "localhost" to be refused for them. The
// rows with a nulMark hold it exactly once among their names, as putNul demands.
const CertSpec kCerts[] = {
    {"cnonly", "/CN=localhost", "", "ca", 2},
    {"dns", "/CN=other.name", "DNS:localhost", "ca", 2},
    {"wild", "/CN=wildcard", "DNS:*.b.c", "ca", 2},
    {"ipv4", "/CN=address", "IP:127.0.0.1", "ca", 2},
    {"ipv6", "/CN=address6", "IP:::1", "ca", 2},
    {"cnv6", "/CN=localhost", "IP:::1", "ca", 2},
    {"cnonlyv6", "/CN=::1", "", "ca", 2},
    {"cnbaddns", "/CN=localhost", "DNS:elsewhere.example", "ca", 2},
    {"expired", "/CN=localhost", "", "ca", -1},
    {"unknownca", "/CN=localhost", "", "other", 2},
    {"fixed", "/C=US/O=Zor/OU=Self-Signed Certificate/CN=Zor Storage Server", "", "self", 2},
    {"cnnul", "/CN=localhost~.evil.example", "", "ca", 2, "localhost~"},
    {"dnsnul", "/CN=other.name", "DNS:localhost~.evil.example", "ca", 2, "localhost~"},
};

// Turns the last character of the one place that holds the mark in a DER file into
// a NUL byte; false when the file does not hold the mark exactly once.
bool putNul(const std::string& path, const std::string& mark) {
  std::string der = testReadFile(path);
  const size_t at = der.find(mark);
  // The second search starts one byte after the first hit, so a mark that occurs twice is refused
  // rather than patched in a place that may be the wrong one.
  if (at == std::string::npos || der.find(mark, at + 1) != std::string::npos) return false;
  // Overwriting one byte keeps every DER length field right, which inserting or removing one would
  // not. For "localhost~", ten characters long, the byte at + 9 is the tilde.
  der[at + mark.size() - 1] = '\0';
  return testWriteFile(path, der);
}

// Holds what the SSL tests share. Certificates and the key database are made once per suite and
// kept in the static members; the server process, its pipes and its port belong to a single test.
// The classes derived from this one are suites of their own, so each of them runs SetUpTestSuite
// again and gets a fresh directory. A test calls startServer first, since connectRaw, serverLine
// and serverSays all work on the members it fills.
class SslChannel : public ::testing::Test {
 protected:
  // Makes the authorities, then the certificates, then the key database. A step that fails leaves
  // ok_ false, the later openssl steps are skipped, and SetUp reports it in each test.
  static void SetUpTestSuite() {
    dir_ = new comtest::TempDir;
    const std::string d = dir_->path();
    const std::string ossl = OPENSSL_BIN;
    ok_ = run(ossl + " req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/ca.key -out " + d +
              "/ca.pem -subj /CN=Test-Authority -days 2") &&
          run(ossl + " req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/other.key -out " + d +
              "/other.pem -subj /CN=Other-Authority -days 2");
    // Only the first authority is trusted here. The other one is left out on purpose, so that the
    // certificate it signs ends in SSL_RC_UNTRUSTED.
    std::vector<std::string> trust = {d + "/ca.pem"};
    for (const CertSpec& c : kCerts) {
      if (!ok_) break;
      const std::string base = d + "/" + c.name;
      std::string ext = base + ".ext";
      testWriteFile(ext, std::string(*c.altNames ? "subjectAltName=" : "") + c.altNames + "\n");
      if (std::string(c.issuer) == "self") {
        // The single quotes keep the shell from splitting a subject at its spaces, as in
        // "/O=Zor/OU=Self-Signed Certificate".
        ok_ = run(ossl + " req -x509 -newkey rsa:2048 -nodes -keyout " + base + ".key -out " + base + ".pem -subj '" +
                  c.subject + "' -days 2");
        // A self-signed certificate has no issuer to lead to a trusted one, so it becomes a trust
        // anchor itself.
        trust.push_back(base + ".pem");
        continue;
      }
      if (c.nulMark) {
        // A request cannot carry a NUL in a name, so the placeholder is patched into
        // the request's bytes; req -x509 signs it with the authority without checking
        // the request's own (now broken) signature.
        const std::string san = *c.altNames ? std::string(" -addext subjectAltName=") + c.altNames : "";
        // The order matters: the request is written as DER because the patch needs the raw bytes
        // rather than base64 text, it is patched before signing so that the authority's signature
        // covers the NUL, and the result is converted to DER for the search below. The alternative
        // names travel inside the request here, hence -copy_extensions.
        ok_ = run(ossl + " req -new -newkey rsa:2048 -nodes -keyout " + base + ".key -out " + base +
                  ".csr -outform DER -subj '" + c.subject + "'" + san) &&
              putNul(base + ".csr", c.nulMark) &&
              run(ossl + " req -x509 -in " + base + ".csr -inform DER -CA " + d + "/" + c.issuer + ".pem -CAkey " +
                  d + "/" + c.issuer + ".key -out " + base + ".pem -days " + std::to_string(c.days) +
                  (*c.altNames ? " -copy_extensions copy" : "")) &&
              run(ossl + " x509 -in " + base + ".pem -outform DER -out " + base + ".der");
        // The signed certificate must carry the name with its NUL.
        std::string patched = c.nulMark;
        // The string keeps its length of ten with the NUL as its last character, and find compares
        // by length, so the search does not stop at the NUL.
        patched.back() = '\0';
        // Without this check the tests could pass for the wrong reason: a certificate that still
        // said "localhost~.evil.example" would not match "localhost" either.
        if (ok_) ok_ = testReadFile(base + ".der").find(patched + ".evil.example") != std::string::npos;
        continue;
      }
      // The usual path: a request, then a signature by the row's authority. The alternative names
      // come from the extension file at signing, because x509 -req does not take them from the
      // request by default.
      ok_ = run(ossl + " req -new -newkey rsa:2048 -nodes -keyout " + base + ".key -out " + base + ".csr -subj '" +
                c.subject + "'") &&
            run(ossl + " x509 -req -in " + base + ".csr -CA " + d + "/" + c.issuer + ".pem -CAkey " + d + "/" +
                c.issuer + ".key -CAcreateserial -out " + base + ".pem -days " + std::to_string(c.days) +
                (*c.altNames ? " -extfile " + ext : std::string()));
    }
    // The client's key database with the trust anchors, and its stash file.
    std::string make = std::string(SSL_KEYDB_BIN) + " " + d + "/" +
                       std::string(SSL_KEYDB_NAME).substr(0, std::strlen(SSL_KEYDB_NAME) - 4) + " keydb-pw";
    // Each anchor is converted to DER beside its PEM file, giving names such as ca.pem.der, and
    // added to the command line. The command runs after the loop, when all of its input files
    // exist.
    for (const std::string& pem : trust) {
      if (ok_) ok_ = run(ossl + " x509 -in " + pem + " -outform DER -out " + pem + ".der");
      make += " " + pem + ".der";
    }
    // The tool is given the database name without its last four characters, then one more
    // argument, then the anchors.
    if (ok_) ok_ = run(make);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // ZOR_DIR leads the client to this suite's key database. The cleanup drops an SSL environment
  // that an earlier test loaded, which could otherwise still hold another directory's anchors.
  void SetUp() override {
    ASSERT_TRUE(ok_) << "the certificates could not be made";
    setenv("ZOR_DIR", dir_->path().c_str(), 1);
    SSLsock::globalCleanup();
  }
  // Also runs when a test has returned early from a failed assertion, so the server process does
  // not outlive its test.
  void TearDown() override {
    stopServer();
    SSLsock::globalCleanup();
    unsetenv("ZOR_DIR");
  }

  // openssl s_server for the certificate on the family's loopback address; false
  // when it does not come up.
  bool startServer(const char* cert, int family = AF_INET) {
    port_ = comtest::freePort(family);
    const std::string d = dir_->path();
    // An IPv6 address needs the brackets to set its own colons apart from the one before the port,
    // as in "[::1]:5000".
    const std::string accept = family == AF_INET6 ? "[::1]:" + std::to_string(port_) : "127.0.0.1:" + std::to_string(port_);
    // Protocol and cipher are pinned, which is why the tests can compare the channel's description
    // with the fixed text "TLSv1.2 AES-256". With -quiet the server prints no session details, so
    // its standard output holds just what the client sent.
    pid_ = comtest::spawnPiped({OPENSSL_BIN, "s_server", "-accept", accept, "-tls1_2", "-cipher", "AES256-SHA",
                                "-cert", d + "/" + cert + ".pem", "-key", d + "/" + cert + ".key", "-quiet"},
                               &toServer_, &fromServer_, d + "/server.err");
    if (pid_ < 0) return false;
    // Must be set before the loop below, because connectRaw chooses the address family from it.
    family_ = family;
    // Up when it accepts a plain connection (which it drops and goes on).
    for (int i = 0; i < 400; ++i) {
      int fd = connectRaw();
      if (fd >= 0) {
        close(fd);
        return true;
      }
      psThreadDelay(25);
    }
    return false;
  }
  // May be called more than once: a test can stop the server itself and TearDown calls this again.
  // Resetting the descriptors to -1 keeps the second call from closing a number that has since
  // been given to something else.
  void stopServer() {
    comtest::killChild(pid_);
    pid_ = -1;
    if (toServer_ >= 0) close(toServer_);
    if (fromServer_ >= 0) close(fromServer_);
    toServer_ = fromServer_ = -1;
  }
  // Opens a plain TCP connection to the server's loopback address, or returns -1. It serves both
  // as the probe in startServer and as the socket under an SSLsock; the caller closes the
  // descriptor.
  int connectRaw() {
    int fd = socket(family_, SOCK_STREAM, 0);
    int rc;
    if (family_ == AF_INET6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      a.sin6_port = htons(static_cast<uint16_t>(port_));
      rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      // INADDR_LOOPBACK is in host byte order and must be converted, whereas in6addr_loopback
      // above is already in network order.
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port_));
      rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  // A line from s_server's standard output (what the client sent it).
  std::string serverLine() {
    std::string line;
    char ch;
    while (line.size() < 4096) {
      pollfd p{fromServer_, POLLIN, 0};
      // Reading single bytes leaves whatever follows the newline in the pipe for the next call.
      // The ten seconds apply to each byte; on a timeout or the end of the stream, the part read
      // so far is returned, so a comparison fails instead of the test hanging.
      if (poll(&p, 1, 10000) != 1 || read(fromServer_, &ch, 1) != 1) break;
      if (ch == '\n') break;
      line += ch;
    }
    return line;
  }
  // Returns void because ASSERT_EQ leaves the function without a value. A failure therefore ends
  // this helper and is recorded, but the calling test goes on; the same holds for exchange.
  void serverSays(const std::string& text) {
    ASSERT_EQ(write(toServer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Both directions over a channel: s_server's input reaches the client, the client's
  // bytes reach s_server's output.
  void exchange(SSLsock* s) {
    serverSays("data-from-server\n");
    std::string got;
    // One recv may deliver only part of the line, so the pieces are gathered until the newline.
    // The limit of 100 stops the loop if the newline never comes.
    while (got.find('\n') == std::string::npos && got.size() < 100) {
      unsigned char buf[64];
      unsigned n = 0;
      ASSERT_EQ(s->recv(buf, sizeof buf, &n), 0);
      got.append(reinterpret_cast<char*>(buf), n);
    }
    EXPECT_EQ(got, "data-from-server\n");
    const char line[] = "data-from-client\n";
    unsigned sent = 0;
    // sizeof line counts the terminating NUL, which must not go over the wire; the - 1 leaves it
    // out.
    ASSERT_EQ(s->send(reinterpret_cast<const unsigned char*>(line), sizeof line - 1, &sent), 0);
    EXPECT_EQ(sent, sizeof line - 1);
    EXPECT_EQ(serverLine(), "data-from-client");
  }

  static comtest::TempDir* dir_;
  static bool ok_;
  int pid_ = -1, port_ = 0, family_ = AF_INET;
  int toServer_ = -1, fromServer_ = -1;
};

comtest::TempDir* SslChannel::dir_ = nullptr;
bool SslChannel::ok_ = false;

// One connection attempt and its expected result. The family alone decides where the test
// connects; serverAddress is only compared with the certificate, so "anything.example" needs no
// name look-up.
struct IdentityRow {
  const char* name;
  const char* cert;
  int family;
  const char* serverAddress;  // the name the identity is checked against
  int rc;
};

class SslIdentity : public SslChannel, public ::testing::WithParamInterface<IdentityRow> {};

TEST_P(SslIdentity, TheServerMustBeWhoItIsAskedToBe) {
  const IdentityRow& r = GetParam();
  ASSERT_TRUE(startServer(r.cert, r.family));
  int fd = connectRaw();
  ASSERT_GE(fd, 0);
  // The handshake and the identity check are over when newSock returns. A failure still yields an
  // object: its code is in getRC, and it has to be deleted like any other.
  SSLsock* s = SSLsock::newSock(fd, r.serverAddress);
  ASSERT_NE(s, nullptr);
  // The error text can be null, and streaming a null char pointer is undefined, hence the empty
  // string in its place.
  EXPECT_EQ(s->getRC(), r.rc) << (s->getErrorStr() ? s->getErrorStr() : "") << "\n"
                              << testReadFile(dir_->path() + "/server.err");
  char info[80] = {};
  if (r.rc == 0) {
    exchange(s);
    EXPECT_EQ(s->getConnInfo(info), 1);
    EXPECT_STREQ(info, "TLSv1.2 AES-256");
  } else {
    EXPECT_EQ(s->getConnInfo(info), 0) << "no description without a completed channel";
    EXPECT_STREQ(info, "");
  }
  SSLsock::delSock(s);
  close(fd);
}

// Two rows show the rules best. "wild" carries *.b.c, so a.b.c passes while d.a.b.c fails, because
// the star would have to cover "d.a". "fixed" passes for a host it does not name at all: its
// expected result is 0 although neither its common name nor an alternative name is
// anything.example.
INSTANTIATE_TEST_SUITE_P(
    Certificates, SslIdentity,
    ::testing::Values(IdentityRow{"CommonNameOnly", "cnonly", AF_INET, "localhost", 0},
                      IdentityRow{"CommonNameIgnoresCase", "cnonly", AF_INET, "LocalHost", 0},
                      IdentityRow{"DnsAlternativeName", "dns", AF_INET, "localhost", 0},
                      IdentityRow{"StarCoversOneLabel", "wild", AF_INET, "a.b.c", 0},
                      IdentityRow{"StarDoesNotCrossADot", "wild", AF_INET, "d.a.b.c", SSL_RC_IDENTITY},
                      IdentityRow{"IPv4AlternativeName", "ipv4", AF_INET, "127.0.0.1", 0},
                      IdentityRow{"IPv6AlternativeNameNeverMatches", "ipv6", AF_INET6, "::1", SSL_RC_IDENTITY},
                      IdentityRow{"IPv6ServerByItsCommonName", "cnonlyv6", AF_INET6, "::1", 0},
                      IdentityRow{"IPv6AlternativeNameOtherSpellingNeverMatches", "ipv6", AF_INET6, "0:0:0:0:0:0:0:1",
                                  SSL_RC_IDENTITY},
                      IdentityRow{"IPv6AlternativeNameDoesNotNameAHost", "cnv6", AF_INET, "localhost", SSL_RC_IDENTITY},
                      IdentityRow{"AlternativeNamesOverruleTheCommonName", "cnbaddns", AF_INET, "localhost",
                                  SSL_RC_IDENTITY},
                      IdentityRow{"ExpiredCertificate", "expired", AF_INET, "localhost", SSL_RC_VALIDITY},
                      IdentityRow{"UnknownAuthority", "unknownca", AF_INET, "localhost", SSL_RC_UNTRUSTED},
                      IdentityRow{"ServersOwnSelfSignedCertificate", "fixed", AF_INET, "anything.example", 0},
                      IdentityRow{"CommonNameWithANulByte", "cnnul", AF_INET, "localhost", SSL_RC_IDENTITY},
                      IdentityRow{"DnsAlternativeNameWithANulByte", "dnsnul", AF_INET, "localhost", SSL_RC_IDENTITY}),
    [](const auto& info) { return std::string(info.param.name); });

// The address is both what the method connects to and what the certificate must name. IPv4 can
// therefore use the certificate with an IP alternative name, while IPv6 needs the one with "::1"
// as its common name, since an IPv6 alternative name never matches.
struct OpenRow {
  const char* name;
  unsigned short method;
  const char* cert;
  int family;
  const char* address;
};

class SslOverTcp : public SslChannel, public ::testing::WithParamInterface<OpenRow> {};

// Goes through the method's own function pointers instead of SSLsock: open, write and flush, read,
// read with read-ahead, close. It shows that callers use the same calls with a channel in place as
// without one.
TEST_P(SslOverTcp, TheMethodOpensTheChannelAndCarriesVerbsThroughIt) {
  const OpenRow& r = GetParam();
  ASSERT_TRUE(startServer(r.cert, r.family));
  CommObj c;
  ASSERT_EQ(c->commLoad(c.get(), r.method), 0);
  tcpCommInfo_t t;
  TcpLoadOptions(&t, nullptr, r.address, port_);
  t.buffSize = 32768;
  t.windowSize = t.sendBuffSize = 0;
  TcpLoadCommObjOptions(c.get(), &t);
  // Has to be set before commOpen, which makes the channel as part of opening.
  c->sslFlag = 1;
  ASSERT_EQ(c->commOpen(c.get()), 0);
  ASSERT_NE(c->sslSock, nullptr);
  char info[80] = {};
  EXPECT_EQ(c->commGetValue(c.get(), COMM_SSL_INFO_STRING, info), 1);
  EXPECT_STREQ(info, "TLSv1.2 AES-256");
  const char line[] = "verb-through-the-channel\n";
  ASSERT_EQ(c->commWrite(c.get(), reinterpret_cast<unsigned char*>(const_cast<char*>(line)), sizeof line - 1), 0);
  // The flush must come before serverLine, which would otherwise wait for bytes that may still be
  // in the output buffer.
  ASSERT_EQ(c->commFlush(c.get(), nullptr, 0), 0);
  EXPECT_EQ(serverLine(), "verb-through-the-channel");
  serverSays("answer\n");
  unsigned char got[7] = {};
  ASSERT_EQ(c->commRead(c.get(), got, 7), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 7), "answer\n");
  // With read-ahead what the channel gives beyond a read waits for the next ones.
  c->readAhead = 1;
  // Thirteen bytes are sent in one write. The first read takes the 6 of "first\n"; if the channel
  // delivered them all together, the 7 of "second\n" have to come from what was kept.
  serverSays("first\nsecond\n");
  unsigned char first[6] = {}, second[7] = {};
  ASSERT_EQ(c->commRead(c.get(), first, sizeof first), 0);
  ASSERT_EQ(c->commRead(c.get(), second, sizeof second), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(first), 6), "first\n");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(second), 7), "second\n");
  EXPECT_EQ(c->commClose(c.get()), 0);
  EXPECT_EQ(c->sslSock, nullptr) << "the close deletes the channel";
  EXPECT_EQ(c->tcp.inBuf, nullptr) << "the close drops the read-ahead";
}

INSTANTIATE_TEST_SUITE_P(Methods, SslOverTcp,
                         ::testing::Values(OpenRow{"IPv4", COMM_TCPIP, "ipv4", AF_INET, "127.0.0.1"},
                                           OpenRow{"IPv6", COMM_V6TCPIP, "cnonlyv6", AF_INET6, "::1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SslChannel, ASessionOpenedUnderSslKeepsTheChannelsDescription) {
  ASSERT_TRUE(startServer("ipv4"));
  ASSERT_EQ(sessGlobalInit(), 0);
  clientOptions opts;
  {
    SessionObject s(&opts, 1);
    ASSERT_TRUE(s.constructed());
    s.sessFillSCBstartUp("127.0.0.1", port_, "NODE", COMM_TCPIP, 0, "EN_US", "");
    s.sessSetBool(SESS_ATTR_USE_SSL, true);
    ASSERT_EQ(s.sessInit(), 0);
    ASSERT_EQ(s.sessOpen(), 0);
    EXPECT_STREQ(s.sessGetString(SESS_ATTR_SECURE_DESC), "TLSv1.2 AES-256");
    s.sessSetUint8(SESS_ATTR_BROKEN, 1);  // the peer speaks no verbs: no sign-off
    EXPECT_EQ(s.sessClose(), 0);
  }
  // Comes after the inner block, so the session object is destroyed before the global state it was
  // made under.
  sessGlobalDestroy();
}

TEST_F(SslChannel, AnIdentityFailureFailsTheOpenAndLeavesTheObjectClosed) {
  ASSERT_TRUE(startServer("wild"));
  CommObj c;
  ASSERT_EQ(c->commLoad(c.get(), COMM_TCPIP), 0);
  tcpCommInfo_t t;
  TcpLoadOptions(&t, nullptr, "127.0.0.1", port_);
  t.buffSize = 32768;
  TcpLoadCommObjOptions(c.get(), &t);
  c->sslFlag = 1;
  EXPECT_EQ(c->commOpen(c.get()), SSL_RC_IDENTITY);
  EXPECT_EQ(c->sslSock, nullptr);
  EXPECT_EQ(c->tcp.sock4, -1);
}

TEST_F(SslChannel, TheReaderSeesThePeerCloseAsAConnectionFailure) {
  ASSERT_TRUE(startServer("cnonly"));
  int fd = connectRaw();
  SSLsock* s = SSLsock::newSock(fd, "localhost");
  ASSERT_EQ(s->getRC(), 0);
  stopServer();
  unsigned char buf[16];
  // Starts at a value recv would not leave by chance, so the zero expected below proves that recv
  // stored a count on failure too.
  unsigned n = 99;
  EXPECT_EQ(s->recv(buf, sizeof buf, &n), COMM_RC_CONN_FAILED) << "not logged: -50";
  EXPECT_EQ(n, 0u);
  EXPECT_NE(s->getErrorStr(), nullptr);
  SSLsock::delSock(s);
  close(fd);
}

TEST_F(SslChannel, AMissingKeyDatabaseFailsBeforeAnyHandshake) {
  comtest::TempDir empty;
  setenv("ZOR_DIR", empty.path().c_str(), 1);
  // The server's certificate paths come from dir_ and not from the environment, so the empty
  // directory affects the client alone.
  ASSERT_TRUE(startServer("cnonly"));
  int fd = connectRaw();
  SSLsock* s = SSLsock::newSock(fd, "localhost");
  EXPECT_EQ(s->getRC(), SSL_RC_KEYDB);
  EXPECT_EQ(s->getErrorStr(), nullptr) << "the look-up records no text";
  SSLsock::delSock(s);
  close(fd);
  // The environment stays unloaded: the next connection starts over.
  setenv("ZOR_DIR", dir_->path().c_str(), 1);
  fd = connectRaw();
  s = SSLsock::newSock(fd, "localhost");
  EXPECT_EQ(s->getRC(), 0);
  SSLsock::delSock(s);
  close(fd);
}

// With ZOR_DIR unset, the path has to come from clientDir in the options that optionsP points to.
// The directory is tried first with a trailing slash and then without, and both must give the same
// path.
TEST_F(SslChannel, TheKeyDatabaseOfTheApiLibraryComesFromItsDirectory) {
  clientOptions api(ctCLAPI);
  snprintf(api.clientDir, sizeof api.clientDir, "%s/", dir_->path().c_str());
  clientOptions* saved = optionsP;
  optionsP = &api;
  unsetenv("ZOR_DIR");
  char* path = nullptr;
  EXPECT_EQ(Nutex::getKeyDbName(&path), 0);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), dir_->path() + "/" + SSL_KEYDB_NAME) << "one slash whether or not the setting ends in one";
  // getKeyDbName hands over an allocated string that the caller releases with zorFree.
  zorFree(path, "ssl_test", __LINE__);
  snprintf(api.clientDir, sizeof api.clientDir, "%s", dir_->path().c_str());
  // Cleared so that the check after the second call cannot be satisfied by the pointer already
  // freed.
  path = nullptr;
  EXPECT_EQ(Nutex::getKeyDbName(&path), 0);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), dir_->path() + "/" + SSL_KEYDB_NAME);
  zorFree(path, "ssl_test", __LINE__);
  // Left as it was, optionsP would point at api, which ends with this function.
  optionsP = saved;
}

struct MatchRow {
  const char* name;
  const char* pattern;
  const char* host;
  bool match;
};

// Tests the matching function by itself, so it needs neither the certificates nor a server and
// does not derive from SslChannel.
class SslMatchDns : public ::testing::TestWithParam<MatchRow> {};

TEST_P(SslMatchDns, Pattern) {
  EXPECT_EQ(Nutex::matchDNS(GetParam().pattern, GetParam().host), GetParam().match);
}

// The less obvious rows concern the star. In "web*.b.c" it stands for "01" or for nothing. For
// "abc*xyz" the fixed parts need six characters and "abxyz" has five, so the match must fail
// instead of letting prefix and suffix overlap. A null pattern counts as no match and must not be
// dereferenced.
INSTANTIATE_TEST_SUITE_P(
    Patterns, SslMatchDns,
    ::testing::Values(MatchRow{"Equal", "host.example", "host.example", true},
                      MatchRow{"EqualIgnoringCase", "Host.Example", "hOST.eXAMPLE", true},
                      MatchRow{"StarForOneLabel", "*.b.c", "a.b.c", true},
                      MatchRow{"StarDoesNotCrossADot", "*.b.c", "d.a.b.c", false},
                      MatchRow{"StarInsideALabel", "web*.b.c", "web01.b.c", true},
                      MatchRow{"StarMayMatchNothing", "web*.b.c", "web.b.c", true},
                      MatchRow{"TwoStarsNeverMatch", "*.*.c", "a.b.c", false},
                      MatchRow{"StarAloneMatchesANameWithoutDots", "*", "localhost", true},
                      MatchRow{"StarAloneDoesNotMatchADottedName", "*", "a.b", false},
                      MatchRow{"PrefixAndSuffixLongerThanTheHost", "abc*xyz", "abxyz", false},
                      MatchRow{"EmptyPattern", "", "a", false}, MatchRow{"EmptyHost", "a", "", false},
                      MatchRow{"NullPattern", nullptr, "a", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
