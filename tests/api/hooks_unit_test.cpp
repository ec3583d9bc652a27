// The hooks the library supplies to the common client code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "api/common/apianchor.h"
#include "common/opt/clhooks.h"
#include "common/opt/cllogin.h"
#include "common/opt/clreport.h"
#include "common/opt/opterr.h"

namespace {

// Both streams are captured around the hook, so text sent to either stdout or stderr fails the
// test. The error is filled with a code, line, keyword and value first, so the silence is not due
// to an empty report.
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

// The login hook answers from the password the request's handle was started with.
TEST(ApiHooksTest, TheLoginHookAnswersWithTheSessionStartPassword) {
  // The request data keeps a pointer to this array, so clearing its first byte further down
  // empties the password for the same anchor.
  char stored[65] = "start-pw";
  DSDATA ds;
  memset(static_cast<void*>(&ds), 0, sizeof ds);
  ds.clientPassword = stored;
  S_DSANCHOR a;
  memset(static_cast<void*>(&a), 0, sizeof a);
  a.dsData = &ds;

  // The fill shows that the hook writes its own terminator: without one, the comparison would run
  // on into the x characters.
  char field[LOGIN_BUF];
  memset(field, 'x', sizeof field);
  loginStruct_t logIn;
  logIn.names.password = field;
  logIn.names.passwordMax = LOGIN_NAME_MAX;
  logIn.context = &a;
  EXPECT_EQ(gsLoginCallback(LOGIN_DIALOG, &logIn), 0);
  EXPECT_STREQ(field, "start-pw");

  char buf[LOGIN_BUF] = {};
  loginStruct_t ask;
  ask.pswd.password = buf;
  ask.pswd.passwordMax = LOGIN_NAME_MAX;
  ask.context = &a;
  EXPECT_EQ(gsLoginCallback(LOGIN_PASSWORD, &ask), 0);
  EXPECT_STREQ(buf, "start-pw");

  // None given: kind 3 is refused with 137, kind 1 leaves the field alone.
  stored[0] = '\0';
  // The previous call left start-pw here. Clearing it first lets the empty result show that the
  // refused call wrote no password.
  buf[0] = '\0';
  EXPECT_EQ(gsLoginCallback(LOGIN_PASSWORD, &ask), 137);
  EXPECT_STREQ(buf, "");
  memset(field, 0, sizeof field);
  EXPECT_EQ(gsLoginCallback(LOGIN_DIALOG, &logIn), 0);
  EXPECT_STREQ(field, "");
  loginStruct_t other;
  EXPECT_EQ(gsLoginCallback(LOGIN_PASSWORD, &other), 137) << "no anchor";
  EXPECT_EQ(gsLoginCallback(LOGIN_PSWD_EXPIRED, &other), 52);
  EXPECT_EQ(gsLoginCallback(LOGIN_OPEN_REG, &other), 53);
}

TEST(ApiHooksDeathTest, OutOfMemoryEndsTheProcessWithMinusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An exit status keeps only its low eight bits, so -1 is seen as 255.
  EXPECT_EXIT(clOutOfMemory(7), testing::ExitedWithCode(255), "");
}

}  // namespace
