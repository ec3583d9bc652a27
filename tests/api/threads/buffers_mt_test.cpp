// Library-owned buffers from two threads of one handle (a thread-test folder: the thread
// checker runs it too).
#include "tests/api/apiprog_driver.h"

namespace {

// Library-owned buffers from two threads of one handle.
TEST(ApiBuffers, TwoThreadsSendAnObjectThroughTwoBuffers) {
  apitest::ApiStandin server("apibuffers");
  // Deduplication cannot go with library-owned buffers: switched off, with message 7901.
  ASSERT_TRUE(server.Start("   DEDUPLICATION YES\n"));
  const apitest::RunResult r = server.Run("buffers");
  ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
  EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
  EXPECT_NE(r.out.find("PASSED"), std::string::npos) << r.out;
  EXPECT_EQ(apitest::CountLines(r.out, "RESTORED 1200000 bytes rc=121"), 2) << r.out;
  EXPECT_NE(r.out.find("BUFFERS 2"), std::string::npos) << r.out;
  EXPECT_NE(r.trace.find("sbCreateBlock in cond wait"), std::string::npos);
  EXPECT_NE(r.log.find("7901"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("<useKvtBuffers>"), std::string::npos) << r.log;
}

}  // namespace
