// Passwords asked on a pseudo-terminal: no echo, the confirmation of a new password,
// an empty answer, and "-pw -" read from the terminal without echo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_util.h"

namespace {

KtResult onTerminal(const KitTempDir& d, const std::vector<std::string>& answers, const std::vector<std::string>& args) {
  std::string joined = std::to_string(answers.size());
  for (const auto& a : answers) joined += " " + ktQuote(a);
  std::string cmd = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86 " + std::string(ZOR_PYTHON3_BIN) + " " +
                    ZOR_KT_TEST_DIR "/pty_run.py " + ktQuote(d.path()) + " " + joined + " " + ZOR_KEYTOOL_BIN;
  for (const auto& a : args) cmd += " " + ktQuote(a);
  KtResult r;
  r.out = kitRun(cmd + " 2>&1", &r.status);
  return r;
}

TEST(Prompt, NewDatabaseAskedTwiceWithoutEcho) {
  KitTempDir d;
  KtResult r = onTerminal(d, {"Typed.Passw0rd.9", "Typed.Passw0rd.9"}, {"-keydb", "-create", "-db", "k.kdb", "-stash"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(ktContains(r.out, "New database password : ")) << r.out;
  EXPECT_TRUE(ktContains(r.out, "Confirm the new password : ")) << r.out;
  EXPECT_FALSE(ktContains(r.out, "Typed.Passw0rd.9")) << r.out;
  // The typed password opens it, asked once.
  KtResult list = onTerminal(d, {"Typed.Passw0rd.9"}, {"-cert", "-list", "-db", "k.kdb"});
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_TRUE(ktContains(list.out, "Source database password : ")) << list.out;
  EXPECT_TRUE(ktContains(list.out, "No certificates were found.")) << list.out;
  EXPECT_FALSE(ktContains(list.out, "Typed.Passw0rd.9"));
  // A wrong password is refused.
  KtResult wrong = onTerminal(d, {"Wrong.Passw0rd.9"}, {"-cert", "-list", "-db", "k.kdb"});
  EXPECT_EQ(wrong.status, 16) << wrong.out;
}

TEST(Prompt, MismatchAndEmptyAnswersAreRefused) {
  KitTempDir d;
  KtResult mismatch = onTerminal(d, {"First.Passw0rd.1", "Second.Passw0rd.2"}, {"-keydb", "-create", "-db", "k.kdb"});
  EXPECT_EQ(mismatch.status, 1) << mismatch.out;
  EXPECT_TRUE(ktContains(mismatch.out, "QVNTX3058W The two passwords entered do not match.")) << mismatch.out;
  KtResult empty = onTerminal(d, {""}, {"-keydb", "-create", "-db", "k.kdb"});
  EXPECT_EQ(empty.status, 206) << empty.out;
  EXPECT_TRUE(ktContains(empty.out, "QVNTX3040W A required value for the command was not specified: -pw")) << empty.out;
  EXPECT_EQ(ktSh(d, "ls"), "");
}

TEST(Prompt, DashReadsTheTerminalWithoutEcho) {
  KitTempDir d;
  ktMakeDb(d);
  KtResult r = onTerminal(d, {KT_PW}, {"-cert", "-list", "-db", "keys.kdb", "-pw", "-"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(ktContains(r.out, KT_PW)) << r.out;
  // From a pipe the line is read as it comes.
  KtResult piped = ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", "-"}, "", std::string(KT_PW) + "\n");
  EXPECT_EQ(piped.status, 0) << piped.out;
}

TEST(Prompt, NewPasswordOfAChangeIsConfirmed) {
  KitTempDir d;
  ktMakeDb(d);
  KtResult r = onTerminal(d, {KT_PW, "Changed.Passw0rd.3", "Changed.Passw0rd.3"},
                          {"-keydb", "-changepw", "-db", "keys.kdb"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ktRun(d, {"-cert", "-list", "-db", "keys.kdb", "-pw", "Changed.Passw0rd.3"}).status, 0);
}

}  // namespace
