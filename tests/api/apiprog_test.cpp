// The C test program in single-thread mode: one handle at a time, a second one refused.
#include "tests/api/apiprog_driver.h"

namespace {

TEST(ApiProgram, SingleThreadModeRunsEveryCallAndRefusesASecondHandle) {
  apitest::ApiStandin server("apiprog1");
  ASSERT_TRUE(server.Start());
  const apitest::RunResult r = server.Run("single");
  ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
  EXPECT_NE(r.out.find("OK kvtInitEx second handle thread=0 rc=2041"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("domain=STANDARD set=STANDARD class=EVENTARCH node=NODE1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PASSED"), std::string::npos) << r.out;
}

}  // namespace
