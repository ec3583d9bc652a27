// The C test program in multithread mode: 8 threads with a handle each sign on, ask
// their session information and options and end, at the same time.
#include "tests/api/apiprog_driver.h"

namespace {

TEST(ApiProgram, EightThreadsWithAHandleEachRunTogether) {
  apitest::ApiStandin server("apiprog8");
  ASSERT_TRUE(server.Start());
  const apitest::RunResult r = server.Run("multi");
  ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
  EXPECT_EQ(apitest::CountLines(r.out, "OK kvtTerminate thread="), 8) << r.out;
  EXPECT_EQ(apitest::CountLines(r.out, "INFO "), 8) << r.out;
  EXPECT_NE(r.out.find("PASSED"), std::string::npos) << r.out;
}

}  // namespace
