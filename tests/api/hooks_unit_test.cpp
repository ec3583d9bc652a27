// The hooks the library supplies to the common client code.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/opt/clhooks.h"
#include "common/opt/clreport.h"
#include "common/opt/opterr.h"

namespace {

TEST(ApiHooksTest, AnOptionErrorPrintsNothing) {
  optError* e = new_optError();
  ASSERT_NE(e, nullptr);
  e->rc = 400;
  e->line = 3;
  snprintf(e->keyword, sizeof e->keyword, "%s", "NODENAME");
  snprintf(e->value, sizeof e->value, "%s", "x");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  clReportOptionError(e);
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  delete_optError(e);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

TEST(ApiHooksDeathTest, OutOfMemoryEndsTheProcessWithMinusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(clOutOfMemory(7), testing::ExitedWithCode(255), "");
}

}  // namespace
