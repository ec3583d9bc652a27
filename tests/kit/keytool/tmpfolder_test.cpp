// The tool's private temporary folder goes when the tool is ended by SIGINT or SIGTERM,
// as it does at a normal exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keytool/ntxcapicmd.h"
#include "kit_test_util.h"

namespace {

TEST(TmpFolder, GoesWhenTheToolIsEndedBySignal) {
  for (int sig : {SIGINT, SIGTERM}) {
    KitTempDir base;
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(pipefd[0]);
      setenv("TMPDIR", base.path().c_str(), 1);
      const char* dir = NTXCmd::tmpFolder();
      if (!dir) _exit(90);
      const std::string kdb = std::string(dir) + "/k1.tmp";
      FILE* f = std::fopen(kdb.c_str(), "w");
      if (!f) _exit(91);
      std::fputs("protected database", f);
      std::fclose(f);
      const std::string path = std::string(dir) + "\n";
      if (write(pipefd[1], path.data(), path.size()) != static_cast<ssize_t>(path.size())) _exit(92);
      close(pipefd[1]);
      raise(sig);
      _exit(93);
    }
    close(pipefd[1]);
    std::string dir;
    char c;
    while (read(pipefd[0], &c, 1) == 1 && c != '\n') dir += c;
    close(pipefd[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "ended by the signal, status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    ASSERT_FALSE(dir.empty());
    struct stat st;
    EXPECT_NE(lstat(dir.c_str(), &st), 0) << dir << " was left for signal " << sig;
  }
}

}  // namespace

namespace {

// A temporary database whose file is gone by the time it is released says that it could
// not be removed; nothing is thrown.
TEST(TmpKdb, AFileGoneBeforeItsEndIsTold) {
  ASSERT_EQ(NTXKM_Init(), 0);
  NTXCapiCmdUtilities::loadmsg(nullptr);
  KitTempDir base;
  // The tool's folder for temporary databases is made once, in TMPDIR: both go back to
  // what they were, since base is gone after this test.
  const char* was = std::getenv("TMPDIR");
  const std::string before = was ? was : "";
  struct Restore {
    const char* was;
    const std::string& before;
    ~Restore() {
      NTXCmd::removeTmpFolder();
      if (was)
        setenv("TMPDIR", before.c_str(), 1);
      else
        unsetenv("TMPDIR");
    }
  } restore{was, before};
  ASSERT_EQ(setenv("TMPDIR", base.path().c_str(), 1), 0);
  const std::string pw = "Tmp.Passw0rd.1";
  auto* tmp = new NTXCmd::TmpKdb((base.path() + "/absent.p7").c_str(), NTXBuffer(pw.c_str(), pw.size()), true, false);
  ASSERT_NE(tmp->handle, 0u);
  const std::string name = tmp->name;
  ASSERT_EQ(unlink(name.c_str()), 0);
  testing::internal::CaptureStdout();
  delete tmp;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("QVNTX3049W"), std::string::npos) << out;
  EXPECT_NE(out.find("NTXKM_RemoveKeyDb"), std::string::npos) << out;
  EXPECT_NE(out.find(name + " : "), std::string::npos) << out;
}

}  // namespace
