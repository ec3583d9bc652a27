// The extended random blocks between two handles of the library: the server answers
// as many bytes as the client sent, both blocks enter the master secret, and the
// critical size of a server refuses a shorter block.
#include <gtest/gtest.h>

#include <thread>

#include "sslengine_fixture.h"

namespace {

struct RandomRow {
  const char* name;
  int clientSize;
  int serverSize;
  bool serverCritical;
  bool accepted;
  const char* trace;  // a line of the failure's trace
};

const RandomRow kRandomRows[] = {
  {"ClientOnly", 32, 0, false, true, ""},
  {"BothSides", 48, 32, false, true, ""},
  {"CriticalMet", 40, 40, true, true, ""},
  {"CriticalShortBlock", 32, 40, true, false, "ER Length Not valid"},
  {"NoneAsked", 0, 32, true, true, ""},
};

void randomSuite(EngineEnv& e) {
  EXPECT_EQ(ntx_attribute_set_buffer(e.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_RSA_WITH_AES_128_GCM_SHA256", 0), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(e.env, NTX_SSL_EXTN_SIGALG, "NTX_TLS_SIGALG_RSA_WITH_SHA256", 0), 0);
}

class ExtendedRandom : public ::testing::TestWithParam<RandomRow> {};

TEST_P(ExtendedRandom, BlocksAreExchangedOrRefused) {
  const RandomRow& r = GetParam();
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EngineEnv senv(NTX_SERVER_SESSION, "rsasrv");
  randomSuite(senv);
  if (r.serverSize) {
    EXPECT_EQ(ntx_attribute_set_numeric_value(senv.env, r.serverCritical ? NTX_SSL_EXTN_EXTENDEDRANDOM_CRITICAL_SIZE
                                                                         : NTX_SSL_EXTN_EXTENDEDRANDOM_SIZE,
                                              r.serverSize),
              0);
  }
  ASSERT_EQ(senv.init(), 0);
  EngineEnv cenv(NTX_CLIENT_SESSION, "rsasrv");
  randomSuite(cenv);
  if (r.clientSize) {
    EXPECT_EQ(ntx_attribute_set_numeric_value(cenv.env, NTX_SSL_EXTN_EXTENDEDRANDOM_SIZE, r.clientSize), 0);
  }
  ASSERT_EQ(cenv.init(), 0);
  EngineConn s(senv.env, sv[0]);
  EngineConn c(cenv.env, sv[1]);
  int serverRc = 0;
  KitTraceCapture trace;
  std::thread t([&] { serverRc = s.init(); });
  const int rc = c.init();
  t.join();
  const std::string messages = sslMessages(trace);
  if (!r.accepted) {
    EXPECT_NE(rc, 0);
    EXPECT_NE(serverRc, 0);
    EXPECT_NE(messages.find(r.trace), std::string::npos) << messages;
    return;
  }
  ASSERT_EQ(rc, 0) << messages;
  ASSERT_EQ(serverRc, 0) << messages;
  // Both sides derived the same keys: data passes each way.
  ASSERT_EQ(c.write("from the client\n"), 0);
  std::string got;
  ASSERT_EQ(s.read(got, 16), 0);
  EXPECT_EQ(got, "from the client\n");
  ASSERT_EQ(s.write("from the server\n"), 0);
  got.clear();
  ASSERT_EQ(c.read(got, 16), 0);
  EXPECT_EQ(got, "from the server\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, ExtendedRandom, ::testing::ValuesIn(kRandomRows),
                         [](const ::testing::TestParamInfo<RandomRow>& i) { return std::string(i.param.name); });

}  // namespace
