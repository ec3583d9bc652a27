// The SSL library as a client program uses it, in the installed layout: a program
// linked with the library alone opens, configures and initialises an environment
// over a key database made here, opens a connection and reaches the protocol engine.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "ssl_api_fixture.h"

namespace {

struct ClientRun {
  int exitCode = -1;
  std::string out;
};

// Runs the client with env (assignments) in front; the exit must be its own (0, 3, 4).
ClientRun runClient(const std::string& env, const std::string& args) {
  ClientRun r;
  int status = 0;
  r.out = kitRun("env -u NTX_KEYRING_FILE -u NTX_KEYRING_STASH " + env + " '" SSL_CLIENT "' " + args + " 2>&1", &status);
  // kitRun gives the exit code, -1 for a signal; a sanitizer report exits 1.
  EXPECT_NE(status, -1) << r.out;
  r.exitCode = status;
  return r;
}

TEST(SslClient, LinksTheSslLibraryAlone) {
  const std::string dyn = kitRun("readelf -dW '" SSL_CLIENT "'");
  EXPECT_NE(dyn.find("[libntx8ssl_64.so]"), std::string::npos) << dyn;
  EXPECT_EQ(dyn.find("libntx8cms_64"), std::string::npos) << dyn;
  EXPECT_EQ(dyn.find("libssl"), std::string::npos) << dyn;
  EXPECT_NE(dyn.find("$ORIGIN/../lib64"), std::string::npos) << dyn;
}

TEST(SslClient, KeyDatabaseAndStashFileByAttributeAndByVariable) {
  SslKdbFixture f;
  const ClientRun byAttribute = runClient("", "'" + f.kdb + "' '" + f.sth + "'");
  EXPECT_EQ(byAttribute.exitCode, 0) << byAttribute.out;
  for (const char* line : {"version: 8.0.0.0\n", "V3: TLS_RSA_WITH_AES_256_CBC_SHA\n",
                           "TLSV10: TLS_RSA_WITH_AES_256_CBC_SHA\n", "TLSV11: TLS_RSA_WITH_AES_256_CBC_SHA\n",
                           "TLSV12: TLS_RSA_WITH_AES_256_CBC_SHA\n", "own key: RSA Leaf\n",
                           "ntx_secure_soc_init: 412 NTX_ERROR_UNSUPPORTED\n", "ntx_secure_soc_peek: 0 ",
                           "ntx_environment_close: 0 ", "ntx_secure_soc_close: 0 "})
    EXPECT_NE(byAttribute.out.find(line), std::string::npos) << line << "\n" << byAttribute.out;
  const ClientRun byVariable =
      runClient("NTX_KEYRING_FILE='" + f.kdb + "' NTX_KEYRING_STASH='" + f.sth + "'", "");
  EXPECT_EQ(byVariable.exitCode, 0) << byVariable.out;
  EXPECT_NE(byVariable.out.find("own key: RSA Leaf\n"), std::string::npos) << byVariable.out;
  // Without either there is no key database.
  const ClientRun none = runClient("", "");
  EXPECT_EQ(none.exitCode, 3) << none.out;
  EXPECT_NE(none.out.find("ntx_environment_init: 202 "), std::string::npos) << none.out;
}

TEST(SslClient, AStashFileOfAnotherMaskGivesBadPassword) {
  SslKdbFixture f;
  f.writeStash(sslStashBytes(f.password, 0x3C));
  const ClientRun r = runClient("", "'" + f.kdb + "' '" + f.sth + "'");
  EXPECT_EQ(r.exitCode, 3) << r.out;
  EXPECT_NE(r.out.find("ntx_environment_init: 408 NTX_ERROR_BAD_KEYFILE_PASSWORD"), std::string::npos) << r.out;
}

}  // namespace
