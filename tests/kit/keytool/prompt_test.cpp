// Passwords asked on a pseudo-terminal: none for a new database, "-pw -" read from the
// terminal without echo, and the confirmation of a changed password.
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

// A new database is not asked for: without "-pw" a key database file is made under the
// empty password, and a PKCS#12 file, which needs one, is refused.
TEST(Prompt, NewDatabaseIsNotAskedFor) {
  KitTempDir d;
  KtResult r = onTerminal(d, {}, {"-keydb", "-create", "-db", "k.kdb"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(ktContains(r.out, "password : ")) << r.out;
  EXPECT_NE(ktSh(d, "ls"), "");
  KtResult p12 = onTerminal(d, {}, {"-keydb", "-create", "-db", "k.p12"});
  EXPECT_EQ(p12.status, 206) << p12.out;
  EXPECT_TRUE(ktContains(p12.out, "QVNTX3040W A required value for the command was not specified: -pw")) << p12.out;
  EXPECT_FALSE(ktContains(p12.out, "password : ")) << p12.out;
  EXPECT_EQ(ktSh(d, "ls k.p12 2>/dev/null"), "");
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
