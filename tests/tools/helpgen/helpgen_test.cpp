// zorhelpgen over the client's own purposes file and over copies of it with a line it
// cannot take: the file as it is makes the help without a word; a line for something
// this platform does not offer, or a line of another form, fails the run and names it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct GenRun {
  int code = -1;  // exit code, or -1 when the program did not end by its own exit
  std::string err;
};

class HelpGen : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/helpgenXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // Runs the generator over purposes text into dir_/out.hlp.
  GenRun Generate(const std::string& purposes) {
    const std::string in = dir_ + "/purposes.txt", out = dir_ + "/out.hlp", err = dir_ + "/err.txt";
    std::ofstream(in) << purposes;
    pid_t pid = fork();
    if (pid == 0) {
      if (!freopen(err.c_str(), "w", stderr)) _exit(127);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      execl(ZOR_HELPGEN, "zorhelpgen", out.c_str(), in.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    GenRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = readAll(err);
    return r;
  }
  std::string dir_;
};

TEST_F(HelpGen, TheClientsPurposesMakeTheHelpWithoutAWord) {
  const GenRun r = Generate(readAll(ZOR_HELP_PURPOSES));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(readAll(dir_ + "/out.hlp").find("    -PRESERvepath"), std::string::npos);
}

TEST_F(HelpGen, ALineItCannotTakeFailsTheRunAndIsNamed) {
  const std::string base = readAll(ZOR_HELP_PURPOSES);
  const int lines = static_cast<int>(std::count(base.begin(), base.end(), '\n'));
  const struct {
    const char* name;
    const char* line;
    int code;
    const char* named;  // what the error names
  } rows[] = {
      {"an option this platform does not offer", "-NOSUCHOPTION | Does nothing.", 1, "-NOSUCHOPTION"},
      {"a sub-command this platform does not offer", "QUERY NOSUCHTHING | | Lists nothing.", 1,
       "QUERY NOSUCHTHING"},
      {"a line without its purpose", "-SUBDIR |", 2, ":" },
      {"a line given twice", "-SUBDIR | Again.", 2, "given twice"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const GenRun r = Generate(base + row.line + "\n");
    EXPECT_EQ(r.code, row.code) << r.err;
    EXPECT_NE(r.err.find(row.named), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(":" + std::to_string(lines + 1) + ":"), std::string::npos) << r.err;
  }
}

}  // namespace
