// What a long zorc backup shows: the per-object lines, message 1898 at every 500 objects
// exactly once, the spinner only after 3 seconds without a message, and final statistics
// that count the tree; with standard output in a file no spinner bytes at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/backup_run.h"
#include "tests/common/catalogue_text.h"
#include "tests/common/opt/console_pty.h"

namespace {

using testcat::Msg;

// Every message 1898 in the output, in order, by its number text.
std::vector<std::string> progressCounts(const std::string& out) {
  const std::string text = Msg(1898, "@");
  const std::string head = text.substr(0, text.find('@'));
  const std::string tail = text.substr(text.find('@') + 1, text.find('\n') - text.find('@') - 1);
  std::vector<std::string> v;
  for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
    const size_t end = out.find(tail, at + head.size());
    v.push_back(end == std::string::npos ? "?" : out.substr(at + head.size(), end - at - head.size()));
  }
  return v;
}

// The final statistics count every entry of the tree, its root and parents; nothing failed.
void expectTreeCounted(const std::string& out, const backuprun::Tree& tree) {
  const long long objects = static_cast<long long>(tree.Entries() + tree.Parents());
  EXPECT_EQ(backuprun::Statistic(out, "Total number of objects inspected:"), objects) << out;
  EXPECT_EQ(backuprun::Statistic(out, "Total number of objects backed up:"), objects) << out;
  EXPECT_EQ(backuprun::Statistic(out, "Total number of objects failed:"), 0) << out;
}

class LongBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    initNls();
    ASSERT_EQ(w_.Make({64u << 10, 1500}), "");
  }
  // A new stand-in for each run: every backup sends the whole tree.
  void newServer() {
    server_ = std::make_unique<backuprun::Server>();
    ASSERT_TRUE(server_->Start(w_.Fresh("srv") + "/s", w_.password())) << server_->log();
    ASSERT_TRUE(w_.Options(server_->port(), ""));
  }
  std::vector<std::string> args() const { return {"incremental", w_.many().path + "/", "-subdir=yes"}; }
  backuprun::Work w_;
  std::unique_ptr<backuprun::Server> server_;
};

const std::vector<std::string> kExpectedCounts = {"500", "1,000", "1,500"};

TEST_F(LongBackup, OnATerminalShowsEveryObjectAndEachProgressCountOnce) {
  newServer();
  const std::vector<std::string> env = w_.ZorcEnvironment();
  std::vector<std::string> argv = {w_.install() + "/zorc"};
  for (const std::string& a : args()) argv.push_back(a);
  const std::string inst = w_.install();
  const auto t0 = std::chrono::steady_clock::now();
  PtyRun t = converse(
      [&] {
        std::vector<char*> a, e;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(const_cast<char*>("TERM=xterm"));
        e.push_back(nullptr);
        if (chdir(inst.c_str()) == 0) execve(a[0], a.data(), e.data());
        _exit(127);
      },
      {{"Elapsed processing time", false, ""}});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_FALSE(t.stalled) << t.output;
  ASSERT_TRUE(WIFEXITED(t.status)) << t.output;
  EXPECT_EQ(WEXITSTATUS(t.status), 0) << t.output;
  EXPECT_EQ(progressCounts(t.output), kExpectedCounts) << t.output;
  // One line per file sent.
  EXPECT_EQ(count(t.output, "Normal File-->"), w_.many().stats.files);
  expectTreeCounted(t.output, w_.many());
  // A spinner frame needs 3 seconds without a message first.
  if (seconds < 3) {
    EXPECT_EQ(t.output.find('\b'), std::string::npos) << t.output;
  }
}

TEST_F(LongBackup, RedirectedOutputHasTheSameCountsAndNoSpinner) {
  newServer();
  const std::string out = w_.root() + "/redirected.out";
  const benchtree::ChildRun r = w_.Zorc(args(), out, 120);
  const std::string text = backuprun::ReadFile(out);
  ASSERT_EQ(r.exitCode, 0) << text;
  EXPECT_EQ(progressCounts(text), kExpectedCounts) << text;
  EXPECT_EQ(text.find('\b'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(count(text, "Normal File-->"), w_.many().stats.files);
  expectTreeCounted(text, w_.many());
}

}  // namespace
