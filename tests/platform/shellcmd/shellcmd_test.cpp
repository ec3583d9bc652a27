// The table of the host's shell commands.
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/shellcmd/shellcmd.h"
#include "scanner/probe/support/fixture.h"

namespace {

std::string outputOf(const std::string& command, int* status = nullptr) {
  FILE* f = shellOpen(command.c_str());
  if (!f) return "<null>";
  std::string out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int st = shellClose(f);
  if (status) *status = st;
  return out;
}

TEST(ShellCommands, TableAnswers) {
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  std::string m = u.machine;
  std::string isa = m == "x86_64" ? "amd64" : (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86") ? "i386" : m;
  std::string bits = m == "x86_64" || m == "aarch64" ? "64" : "32";
  struct Case {
    const char* command;
    std::string output;
  };
  const Case cases[] = {
      {"isainfo -k 2>/dev/null", isa + "\n"},
      {"isainfo -b 2>/dev/null", bits + "\n"},
      {"isainfo -x", ""},
      {"zonename 2>/dev/null", "global\n"},
      {"zonename", "global\n"},
      {"LANG=C; poolbind -q 1234 2>/dev/null", ""},
      {"LANG=C; pooladm 2>/dev/null", ""},
      {"pbind -u 77 2>/dev/null", ""},
  };
  for (const Case& c : cases) {
    int st = -5;
    EXPECT_EQ(outputOf(c.command, &st), c.output) << c.command;
    EXPECT_EQ(st, 0) << c.command;
  }
}

TEST(ShellCommands, TableCommandsStartNoShell) {
  probetest::TempDir dir;
  for (const std::string& cmd : {"pbind -u 1; touch " + dir / "a", "LANG=C; poolbind -q 1; touch " + dir / "b",
                                 "zonename -v; touch " + dir / "c"})
    outputOf(cmd);
  for (const char* f : {"a", "b", "c"}) EXPECT_EQ(access((dir / f).c_str(), F_OK), -1) << f;
}

TEST(ShellCommands, OtherCommandsRunThroughTheShell) {
  int st = 0;
  EXPECT_EQ(outputOf("echo hi; exit 3", &st), "hi\n");
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 3);
  EXPECT_EQ(shellOpen(nullptr), nullptr);
  EXPECT_EQ(shellClose(nullptr), -1);
}

TEST(ShellCommands, TestAnswers) {
  shellSetAnswer("poolbind", "4242\tpool_batch\n");
  EXPECT_EQ(outputOf("LANG=C; poolbind -q 4242 2>/dev/null"), "4242\tpool_batch\n");
  std::string big(200000, 'p');
  shellSetAnswer("pooladm", big.c_str());
  EXPECT_EQ(outputOf("LANG=C; pooladm 2>/dev/null").size(), big.size());
  shellSetAnswer("poolbind", nullptr);
  shellSetAnswer("pooladm", nullptr);
  EXPECT_EQ(outputOf("LANG=C; poolbind -q 4242 2>/dev/null"), "");
}

}  // namespace
