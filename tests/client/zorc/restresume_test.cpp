// A no-query restore of many small files interrupted at chosen points (zorc ended by
// SIGINT or SIGKILL once k files stand in the destination), then RESTART RESTORE: the
// tree comes back whole, no file missing, however far ahead of the writing the server's
// sending was.  A stand-in killed during the restart leaves the restore restartable, and
// a second restart finishes it.  Under load, with REPLACE PROMPT, a restore stopped by
// SIGINT resumes exactly after the last file it has on disk: the restart asks about none
// and brings back every one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "roundtree.h"
#include "tests/common/standin_node.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

constexpr int kSmallFiles = 300;

class RestResume : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    src_ = tmp_.file("small");
    std::filesystem::create_directories(src_ + "/d");
    for (int i = 0; i < files_; ++i)
      ASSERT_TRUE(testWriteFile(src_ + "/d/f" + std::to_string(i), testRandomBytes(size_(i), i + 1)));
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    StartServer();
    if (HasFatalFailure()) return;
    Result r = Zorc({"incremental", src_ + "/", "-subdir=yes"});
    ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  }
  // Batches of 16 objects, so a restore ends several of them before it is stopped.
  void StartServer() {
    srv_.reset();
    srv_ = std::make_unique<Server>(tmp_.file("srv"), "txn_group_limit = 16\nadd_funcbits 16 21 33 34 40 46 49\n");
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_->Options(srv_->port(), "   COMMRESTARTDURATION 0\n");
  }
  std::vector<std::string> Env() const { return inst_->Environment({"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"}); }
  Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    return inst_->Run(args, input, {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"});
  }
  // zorc with args in the background, its input from the text input, its output dropped.
  pid_t Start(std::vector<std::string> args, const std::string& input) {
    args.push_back("-password=secret1");
    const std::string in = tmp_.file("bg-input");
    testWriteFile(in, input);
    Install::Launch launch = inst_->Prepare(args, Env());
    pid_t pid = fork();
    if (pid == 0) {
      const int fi = open(in.c_str(), O_RDONLY), null = open("/dev/null", O_RDWR);
      dup2(fi, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(inst_->dir().c_str()) != 0) _exit(126);
      launch.Exec();
    }
    return pid;
  }
  // Waits (generously) until pid has k files below dir or has ended; false when it ended first.
  static bool WaitForFiles(pid_t pid, const std::string& dir, int k) {
    for (int i = 0; i < 12000; ++i) {
      if (FilesBelow(dir) >= k) return true;
      if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
      usleep(5000);
    }
    return false;
  }
  // Sends sig and waits for the end; a run still there after 20 seconds is killed (what
  // is tested here is the restart, not how the interrupt ends the run).
  static int Stop(pid_t pid, int sig) {
    kill(pid, sig);
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) return status;
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return status;
  }
  std::vector<std::string> RestoreArgs(const std::string& dst) {
    // REPLACE ALL: the objects written after the client's last answer come again and
    // are written again without a question.
    return {"restore", src_ + "/*", dst + "/", "-subdir=yes", "-replace=all"};
  }
  int files_ = kSmallFiles;
  size_t (*size_)(int) = [](int i) -> size_t { return 200 + 7 * i; };
  TestTempDir tmp_{"zorcresume"};
  std::string src_;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

TEST_F(RestResume, AnInterruptedRestoreOfSmallFilesComesBackWholeAfterARestart) {
  const struct {
    int sig;
    int at;  // files in the destination when zorc is stopped
  } rows[] = {{SIGKILL, 1}, {SIGKILL, 17}, {SIGKILL, 60}, {SIGKILL, 150}, {SIGKILL, 200},
              {SIGINT, 5},  {SIGINT, 120}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.sig == SIGKILL ? "SIGKILL" : "SIGINT") + " at " + std::to_string(row.at));
    const std::string dst = tmp_.file("out" + std::to_string(++n));
    std::filesystem::create_directories(dst);
    const pid_t pid = Start(RestoreArgs(dst), "");
    ASSERT_GT(pid, 0);
    if (!WaitForFiles(pid, dst, row.at)) {
      ADD_FAILURE() << "the restore ended before it wrote " << row.at << " files";
      continue;
    }
    const int status = Stop(pid, row.sig);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a stopped restore ended 0";
    Result again = Zorc({"restart", "restore"}, "1\n");
    EXPECT_EQ(again.code, 0) << again.out << again.err << srv_->log();
    EXPECT_EQ(FilesBelow(dst), kSmallFiles) << again.out;
    EXPECT_EQ(RoundtreeCompare(src_, dst + "/small"), "") << again.out;
    // Nothing is left to restart.
    Result none = Zorc({"restart", "restore"}, "1\n");
    EXPECT_NE(none.out.find("QJS1046I"), std::string::npos) << none.out << none.err;
  }
}

TEST_F(RestResume, AStandinKilledDuringTheRestartLeavesItRestartable) {
  // Files the restart writes before the stand-in is killed.
  int n = 0;
  for (int during : {1, 30, 150}) {
    SCOPED_TRACE("killed after " + std::to_string(during) + " files of the restart");
    const std::string dst = tmp_.file("killed" + std::to_string(++n));
    std::filesystem::create_directories(dst);
    pid_t pid = Start(RestoreArgs(dst), "");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForFiles(pid, dst, 40));
    (void)Stop(pid, SIGKILL);
    // The restart, and the stand-in killed while it writes.
    pid = Start({"restart", "restore"}, "1\n");
    ASSERT_GT(pid, 0);
    // The first run may have written most files before its kill: then the restart is
    // waited for until its last one.
    const int before = FilesBelow(dst);
    ASSERT_TRUE(WaitForFiles(pid, dst, std::min(before + during, kSmallFiles)))
        << "the restart ended before it wrote " << during << " files after " << before;
    srv_->Kill();
    int status = 0;
    for (int i = 0; i < 12000 && waitpid(pid, &status, WNOHANG) != pid; ++i) usleep(10000);
    ASSERT_TRUE(WIFEXITED(status)) << "zorc did not end by its own exit";
    EXPECT_NE(WEXITSTATUS(status), kSanitizerExit);
    // The stand-in may be some batches ahead of the files on disk: killed late, it may
    // already have sent the whole rest of the stream, and then the restart may end 0, but
    // only with every file written whole.
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ(FilesBelow(dst), kSmallFiles) << "a restart without its server ended 0";
      EXPECT_EQ(RoundtreeCompare(src_, dst + "/small"), "") << "a restart without its server ended 0";
    }
    ASSERT_TRUE(srv_->StartAgain("txn_group_limit = 16\nadd_funcbits 16 21 33 34 40 46 49\n")) << srv_->log();
    Result again = Zorc({"restart", "restore"}, "1\n");
    EXPECT_EQ(again.code, 0) << again.out << again.err << srv_->log();
    EXPECT_EQ(FilesBelow(dst), kSmallFiles) << again.out;
    EXPECT_EQ(RoundtreeCompare(src_, dst + "/small"), "") << again.out;
    Result none = Zorc({"restart", "restore"}, "1\n");
    EXPECT_NE(none.out.find("QJS1046I"), std::string::npos) << none.out << none.err;
  }
}

// Busy processes beside the test, so that the restore's writing lags behind its reading
// and the signal meets it anywhere; ended with the fixture (or with the test process).
class Load {
 public:
  explicit Load(int n) {
    for (int i = 0; i < n; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        volatile unsigned long x = 0;
        for (;;) x = x + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Load() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// 20 kB files, as many as a restore writes over a few seconds.
class RestResumeLoaded : public RestResume {
 protected:
  static constexpr int kFiles = 700;
  void SetUp() override {
    files_ = kFiles;
    size_ = [](int i) -> size_t { return 20000 + (i % 13) * 97; };
    RestResume::SetUp();
  }
  // Rounds: the points of the stop, a fixed few, or ZOR_RESUME_ROUNDS points drawn
  // across the small-file phase (scripts/resume-loop).
  static std::vector<int> Points() {
    const char* rounds = getenv("ZOR_RESUME_ROUNDS");
    if (!rounds || atoi(rounds) <= 0) return {3, 90, 260, 455, 640};
    std::mt19937 gen(static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> at(1, kFiles - 40);
    std::vector<int> p;
    for (int i = 0; i < atoi(rounds); ++i) p.push_back(at(gen));
    return p;
  }
};

TEST_F(RestResumeLoaded, ARestartAfterSigintUnderLoadAsksAboutNoFileAndBringsBackEveryOne) {
  Load load(6);
  int n = 0, equal = 0;
  const std::vector<int> points = Points();
  for (int at : points) {
    SCOPED_TRACE("SIGINT at " + std::to_string(at) + " files");
    const std::string dst = tmp_.file("loaded" + std::to_string(++n));
    std::filesystem::create_directories(dst);
    const pid_t pid = Start({"restore", src_ + "/*", dst + "/", "-subdir=yes", "-replace=prompt"}, "");
    ASSERT_GT(pid, 0);
    if (!WaitForFiles(pid, dst, at)) {
      ADD_FAILURE() << "the restore ended before it wrote " << at << " files";
      continue;
    }
    const int status = Stop(pid, SIGINT);
    EXPECT_TRUE(WIFEXITED(status)) << "the stopped restore did not end by its own exit";
    EXPECT_NE(WEXITSTATUS(status), 0) << "a stopped restore ended 0";
    EXPECT_NE(WEXITSTATUS(status), kSanitizerExit);
    const int written = FilesBelow(dst);
    // Only the answer to the restart question: a question about a file would meet the
    // end of the input and stop the restart.
    Result again = Zorc({"restart", "restore"}, "1\n");
    EXPECT_EQ(again.code, 0) << again.out << again.err << srv_->log();
    EXPECT_EQ(again.out.find("exists already"), std::string::npos)
        << "the restart asked about a file the stopped run wrote (" << written << " on disk)\n"
        << again.out;
    EXPECT_EQ(FilesBelow(dst), kFiles) << again.out;
    const std::string diff = RoundtreeCompare(src_, dst + "/small");
    EXPECT_EQ(diff, "") << again.out;
    if (again.code == 0 && diff.empty() && FilesBelow(dst) == kFiles) ++equal;
    std::filesystem::remove_all(dst);
  }
  // The loop script reads this line.
  printf("resume rounds: %d, equal after the restart: %d\n", static_cast<int>(points.size()), equal);
}

}  // namespace
}  // namespace zorctest
