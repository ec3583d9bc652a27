// Ctrl-C typed on the terminal of a running restore or backup, at many moments of it:
// the program ends by its own exit, soon, with the code of a stopped run and the
// statistics of what it did; a no-query restore it stopped says that the server keeps
// it for a restart.  The stand-in paces its answers so that each moment is met.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/ut/start/trlisten.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

constexpr int kDirs = 4, kFiles = 30;
constexpr size_t kBigBytes = 6u << 20;
// From the key to the program's end: 5 s on a quiet machine; a loaded one with the
// sanitizers gets more.
constexpr double kEndSeconds = 20;

// What Ctrl-C is typed after: count objects seen (restored files on disk, or lines the
// backup showed), or every small one (the large file then is under way).
struct Moment {
  const char* name;
  int count;  // -1: every small file
};
const Moment kMoments[] = {{"at the start", 0},           {"after the first object", 1},
                           {"among the small files", 12}, {"late among the small files", 70},
                           {"inside the large file", -1}};

class CtrlC : public ::testing::Test {
 protected:
  void SetUp() override { LoadCatalogue(); }
  // The stand-in with config, the install folder naming it, and the tree.
  void Start(const std::string& config) {
    inst_.reset();
    srv_.reset();
    srv_ = std::make_unique<Server>(tmp_.file("srv"), config);
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    inst_->Options(srv_->port(), "");
    if (std::filesystem::exists(tree_)) return;
    for (int d = 0; d < kDirs; ++d) {
      const std::string dir = tree_ + "/d" + std::to_string(d);
      std::filesystem::create_directories(dir);
      for (int f = 0; f < kFiles; ++f)
        ASSERT_TRUE(testWriteFile(dir + "/f" + std::to_string(f), std::string(2000, static_cast<char>('a' + f % 26))));
    }
    // Last in the server's order.
    std::filesystem::create_directories(tree_ + "/zz");
    ASSERT_TRUE(testWriteFile(tree_ + "/zz/big", testRandomBytes(kBigBytes, 3)));
  }
  // Runs args on a terminal, types Ctrl-C once ready() holds and checks the end: by
  // its own exit, code 8, within the bound, the stop's message and then the statistics
  // (line stats; a run stopped before it counted anything may have none).  The output.
  std::string Interrupt(const std::vector<std::string>& args, const std::string& banner,
                        const std::function<bool(const Terminal&)>& ready, const std::string& stats,
                        bool statsRequired = true) {
    std::vector<std::string> a = args;
    a.push_back("-password=secret1");
    Terminal t(*inst_, a, 24, 200);
    EXPECT_TRUE(t.Expect(banner)) << t.output();
    EXPECT_TRUE(t.WaitUntil([&] { return ready(t); })) << "the moment never came\n" << t.output();
    const auto typed = std::chrono::steady_clock::now();
    t.Type("\x03");
    const int code = t.Finish();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count();
    EXPECT_EQ(code, 8) << t.output();
    EXPECT_LT(took, kEndSeconds) << t.output();
    const std::string& out = t.output();
    const size_t stopped = out.find(Head(2820));
    EXPECT_NE(stopped, std::string::npos) << out;
    if (stopped != std::string::npos && statsRequired) {
      EXPECT_NE(out.find(stats, stopped), std::string::npos) << out;
    }
    std::printf("[ moment   ] ended %.2f s after the key\n", took);
    return out;
  }
  TestTempDir tmp_{"zorcctrlc"};
  const std::string tree_ = tmp_.file("tree");
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

// On both roads of a restore (the no-query one, and -latest, which lists the objects
// first).  A no-query restore that was stopped says the server keeps it, and CANCEL
// RESTORE finds it there.
TEST_F(CtrlC, ARestoreEndsAtEveryMomentWithItsStatistics) {
  Start("");
  if (HasFatalFailure()) return;
  {
    std::vector<std::string> a = {"incremental", tree_ + "/", "-subdir=yes", "-password=secret1"};
    Result r = inst_->Run(a);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }
  // Paced: each answer waits, and the data comes at 2 MB/s.
  Start("fault latency_ms 15\nfault throughput_cap 2000000\n");
  if (HasFatalFailure()) return;
  int n = 0;
  for (const bool latest : {false, true}) {
    for (const Moment& m : kMoments) {
      SCOPED_TRACE(std::string(latest ? "-latest: " : "no query: ") + m.name);
      const std::string dst = tmp_.file("out" + std::to_string(++n));
      std::filesystem::create_directories(dst);
      std::vector<std::string> args = {"restore", tree_ + "/*", dst + "/", "-subdir=yes"};
      if (latest) args.push_back("-latest");
      const int want = m.count < 0 ? kDirs * kFiles : m.count;
      // Stopped before it counted anything, it still shows its statistics, as a backup does.
      const std::string out = Interrupt(args, Head(11151), [&](const Terminal&) { return FilesBelow(dst) >= want; },
                                        Head(14955));
      EXPECT_LT(FilesBelow(dst), kDirs * kFiles + 1) << "the restore was not stopped";
      if (latest) {
        EXPECT_EQ(Count(out, Head(1340)), 0u) << out;
        continue;
      }
      // The notice is shown exactly when the server keeps a restore, which it does once
      // an object came; CANCEL RESTORE finds it and ends it.
      Result cancel = inst_->Run({"cancel", "restore", "-password=secret1"}, "1\n");
      const bool kept = cancel.out.find(Msg(11046)) == std::string::npos &&
                        cancel.out.find(tree_ + "/*") != std::string::npos;
      EXPECT_EQ(Count(out, Head(1340)), kept ? 1u : 0u) << out << cancel.out;
      if (m.count != 0) {
        EXPECT_TRUE(kept) << cancel.out;
        EXPECT_EQ(cancel.code, 0) << cancel.out << cancel.err;
      }
    }
  }
}

// A selective backup, its answers paced (two objects a transaction).
TEST_F(CtrlC, ABackupEndsAtEveryMomentWithItsStatistics) {
  for (const Moment& m : kMoments) {
    SCOPED_TRACE(m.name);
    Start("txn_group_limit = 2\nfault latency_ms 15\nfault throughput_cap 2000000\n");
    if (HasFatalFailure()) return;
    const int want = m.count < 0 ? kDirs * kFiles : m.count;
    Interrupt({"selective", tree_ + "/*", "-subdir=yes"}, Head(11149),
              [&](const Terminal& t) { return static_cast<int>(Count(t.output(), "Normal File-->")) >= want; },
              Head(14954));
    srv_->stop();
  }
}

// A signal while the program waits for an answer at a prompt: the reader holds standard
// input, and the exit must not wait for it.  The program ends by its own exit with the
// code of a stopped run, a restore it stopped says that the server keeps it, the
// terminal is left as it was found and the trace listener's pipe is gone.
TEST_F(CtrlC, APromptEndsAtItsSignal) {
  Start("");
  if (HasFatalFailure()) return;
  inst_->Options(srv_->port(), "   ZORTRACELISTEN YES\n");
  {
    Result r = inst_->Run({"incremental", tree_ + "/", "-subdir=yes", "-password=secret1"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }
  const std::string kept = tmp_.file("kept");
  std::filesystem::create_directories(kept);
  {
    Result r = inst_->Run({"restore", tree_ + "/d0/*", kept + "/", "-password=secret1"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }
  auto Line = [](unsigned n, auto... a) {
    const std::string m = Msg(n, a...);
    return m.substr(0, m.find('\n'));
  };
  const std::string pw = "-password=secret1";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> steps;  // text awaited, then keys typed
    int signal;                                              // 0: Ctrl-C typed
    bool notice;                                             // a stopped restore the server keeps
  } cases[] = {
      {"the user id of the sign-on", {"incremental", tree_ + "/", "-subdir=yes"}, {{Line(11221, "NODE1"), ""}}, 0, false},
      {"the user id, SIGTERM", {"incremental", tree_ + "/", "-subdir=yes"}, {{Line(11221, "NODE1"), ""}}, SIGTERM, false},
      {"the user id, SIGHUP", {"incremental", tree_ + "/", "-subdir=yes"}, {{Line(11221, "NODE1"), ""}}, SIGHUP, false},
      {"the password of the sign-on",
       {"incremental", tree_ + "/", "-subdir=yes"},
       {{Line(11221, "NODE1"), "NODE1\r"}, {Head(11085), ""}},
       0, false},
      {"the pick window of a restore", {"restore", tree_ + "/*", tmp_.file("p1") + "/", "-subdir=yes", "-pick", pw},
       {{"O confirms the marks", ""}}, 0, false},
      {"the pick window of DELETE FILESPACE", {"delete", "filespace", pw}, {{Msg(11392), ""}}, 0, false},
      {"the question of DELETE BACKUP", {"delete", "backup", tree_ + "/d1/f1", pw}, {{Head(11166), ""}}, 0, false},
      {"the question of EXPIRE", {"expire", tree_ + "/d1/f2", pw}, {{Head(11166), ""}}, 0, false},
      {"the question about an object that exists already",
       {"restore", tree_ + "/d0/*", kept + "/", "-replace=prompt", pw},
       {{"Your choice", ""}},
       0,
       true},
      {"the prompt of the command loop, SIGTERM", {pw}, {{Msg(11001), ""}}, SIGTERM, false},
      {"the prompt of the command loop, SIGHUP", {pw}, {{Msg(11001), ""}}, SIGHUP, false},
      {"the prompt of the command loop after a command", {pw}, {{Msg(11001), "query session\r"}, {Msg(11001), ""}},
       SIGTERM, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t(*inst_, c.args, 24, 200, {"TERM=dumb"});
    bool asked = true;
    for (const auto& [text, keys] : c.steps) {
      asked = t.Expect(text);
      if (!asked) break;
      if (!keys.empty()) t.Type(keys);
    }
    // A password is read with echo off: the signal comes once it is.
    if (asked && c.steps.back().first == Head(11085)) asked = t.EchoOff();
    EXPECT_TRUE(asked) << t.output();
    if (!asked) continue;
    const std::string listenPipe = trListenPipeDir(geteuid()) + "In_" + std::to_string(t.pid());
    EXPECT_TRUE(t.WaitUntil([&] { return std::filesystem::exists(listenPipe); })) << "no listener\n" << t.output();
    const auto sent = std::chrono::steady_clock::now();
    if (c.signal) {
      kill(t.pid(), c.signal);
    } else {
      t.Type("\x03");
    }
    const int code = t.Finish();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_EQ(code, 8) << t.output();
    EXPECT_LT(took, kEndSeconds) << t.output();
    EXPECT_NE(t.output().find(Head(2820)), std::string::npos) << t.output();
    EXPECT_EQ(Count(t.output(), Head(1340)), c.notice ? 1u : 0u) << t.output();
    EXPECT_TRUE(t.SettingsAsFound()) << t.output();
    EXPECT_FALSE(std::filesystem::exists(listenPipe)) << "the trace listener's pipe is left behind";
    if (c.notice) {
      Result cancel = inst_->Run({"cancel", "restore", pw}, "1\n");
      EXPECT_EQ(cancel.code, 0) << cancel.out << cancel.err;
    }
  }
}

}  // namespace
}  // namespace zorctest
