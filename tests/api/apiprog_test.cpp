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

  // Every call traced its entry and its exit; the application's lines are there too.
  for (const char* line : {"zorInitEx EXIT: rc = >0<.", "zorInitEx EXIT: rc = >2041<.", "zorRegisterFS ENTRY",
                           "zorRegisterFS EXIT: rc = >2062<.", "zorBeginQuery EXIT: rc = >131<.",
                           "zorGetNextQObj EXIT: rc = >2210<.", "zorGetNextQObj EXIT: rc = >121<.",
                           "zorQuerySessInfo ENTRY", "zorTerminate EXIT: rc = >0<.", "zorSetUp EXIT: rc = >2041<.",
                           "application line of thread 1", "application line without a handle"})
    EXPECT_NE(r.trace.find(line), std::string::npos) << line;

  // The command-line client sees the filespace with its stored type.
  zorctest::Install inst(server.path() + "/zorc");
  inst.Options(server.port(), "");
  const zorctest::Result q = inst.Run({"query", "filespace", "-password=secret1"});
  EXPECT_EQ(q.code, 0) << q.out << q.err;
  EXPECT_NE(q.out.find("/apitest"), std::string::npos) << q.out;
  EXPECT_NE(q.out.find("API:APITYPE"), std::string::npos) << q.out;
}

}  // namespace
