// The backup benchmark's rows, each run once on tiny trees: every tool runs and every
// restore compares equal with its source.  No timing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/backup_run.h"

namespace {

using backuprun::Program;

TEST(BackupBenchQuick, EveryRowRunsAndEveryRestoreComparesEqual) {
  backuprun::Work w;
  ASSERT_EQ(w.Make(backuprun::kQuickSizes), "");
  ASSERT_GT(w.mixed().stats.files, 10u);
  ASSERT_EQ(w.many().stats.files, backuprun::kQuickSizes.manyFiles);
  struct stat st{};
  ASSERT_EQ(stat(w.root().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((w.install() + "/zor.opt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  backuprun::Runner runner(&w, 120);
  for (const backuprun::Row& row : backuprun::kRows) {
    if (row.tool == Program::restic && !backuprun::MissingTools({backuprun::kRestic}).empty()) {
      printf("skipped %s: %s", row.name, backuprun::MissingTools({backuprun::kRestic}).c_str());
      continue;
    }
    if (row.tool == Program::borg && !backuprun::MissingTools({backuprun::kBorg}).empty()) {
      printf("skipped %s: %s", row.name, backuprun::MissingTools({backuprun::kBorg}).c_str());
      continue;
    }
    const backuprun::Sample s = runner.Run(row);
    EXPECT_TRUE(s.ok) << row.name << ": " << s.why;
    EXPECT_GT(s.seconds, 0) << row.name;
    EXPECT_GT(s.peakRssKiB, 0) << row.name;
    EXPECT_EQ(s.hasServer, row.tool == Program::zorc) << row.name;
    if (s.hasServer) {
      EXPECT_GT(s.serverPeakRssKiB, 0) << row.name;
      EXPECT_GT(s.switches, 0) << row.name;
      EXPECT_GT(s.SwitchesPerGiB(), 0) << row.name;
      // How many further sessions a restore takes on a tree this small depends on the
      // timing of the stand-in's path offers; the benchmark's sessions line shows it.
      EXPECT_GE(s.sessions, 1) << row.name;
    }
  }
  // The stand-ins were stopped and their folders removed with the runs.
  EXPECT_EQ(backuprun::gServerPid, -1);
  const std::string root = w.root();
  w.Remove();
  EXPECT_NE(access(root.c_str(), F_OK), 0);
}

// ZOR_BENCH_BASE_ZORC puts a second zorc into the install folder, and the zorc rows run
// the one chosen: with the built one made unusable, only the second one's run succeeds.
TEST(BackupBenchQuick, ASecondZorcRunsWhenChosen) {
  ASSERT_EQ(setenv("ZOR_BENCH_BASE_ZORC", ZORC_BIN, 1), 0);
  backuprun::Work w;
  const std::string why = w.Make({64u << 10, 20});
  unsetenv("ZOR_BENCH_BASE_ZORC");
  ASSERT_EQ(why, "");
  struct stat st{};
  ASSERT_EQ(stat((w.install() + "/zorc-base").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(chmod((w.install() + "/zorc").c_str(), 0), 0);
  backuprun::Runner runner(&w, 120);
  const backuprun::Row* row = nullptr;
  for (const backuprun::Row& r : backuprun::kRows)
    if (std::string(r.name) == "zorc_incr_mixed") row = &r;
  ASSERT_NE(row, nullptr);
  w.UseZorc("zorc-base");
  const backuprun::Sample base = runner.Run(*row);
  EXPECT_TRUE(base.ok) << base.why;
  w.UseZorc("zorc");
  const backuprun::Sample built = runner.Run(*row);
  EXPECT_FALSE(built.ok);
  w.Remove();
}

// A restore that lost a byte, a mode or a file is not equal.
TEST(BackupBenchQuick, ChangedRestoreDoesNotCompareEqual) {
  backuprun::Work w;
  ASSERT_EQ(w.Make({64u << 10, 20}), "");
  const std::string copy = w.Fresh("copy");
  ASSERT_EQ(system(("cp -a '" + w.many().path + "/.' '" + copy + "'").c_str()), 0);
  ASSERT_EQ(backuprun::CompareTrees(w.many().path, copy), "");
  const std::string one = "/d00/e00/n000000";
  struct Change {
    const char* what;
    std::string command;
  } changes[] = {
      {"contents", "printf x | dd of='" + copy + one + "' bs=1 seek=3 conv=notrunc status=none && touch -r '" +
                       w.many().path + one + "' '" + copy + one + "'"},
      {"mode", "chmod 0600 '" + copy + one + "'"},
      {"missing file", "rm '" + copy + one + "'"},
  };
  for (const Change& c : changes) {
    const std::string again = w.Fresh("again");
    // Each change on a fresh copy of the equal copy.
    ASSERT_EQ(system(("cp -a '" + copy + "/.' '" + again + "'").c_str()), 0);
    std::string cmd = c.command;
    for (size_t at; (at = cmd.find(copy)) != std::string::npos;) cmd.replace(at, copy.size(), again);
    ASSERT_EQ(system(cmd.c_str()), 0) << c.what;
    EXPECT_NE(backuprun::CompareTrees(w.many().path, again), "") << c.what;
  }
}

// A backup's sessions are the node's highest session peak in the stand-in's log; a
// restore's the sessions that ran a no-query restore after the given offset.
TEST(BackupBenchQuick, SessionsAreReadFromTheStandinLog) {
  const std::string backup =
      "storage-standin: STANDIN listening on 127.0.0.1:2000\n"
      "storage-standin: node BENCH: session peak 1\n"
      "storage-standin: session 2 node BENCH: signed off\n"
      "storage-standin: node BENCH: session peak 3\n";
  EXPECT_EQ(backuprun::SessionPeak(backup), 3);
  EXPECT_EQ(backuprun::SessionPeak("storage-standin: STANDIN listening on 127.0.0.1:2000\n"), 0);
  const std::string nqr = "storage-standin: session 3 node BENCH: no-query restore of file space 1, \"/t/*\" \"*\", restart 0\n";
  const std::string restore = backup + nqr +
                              "storage-standin: session 12 node BENCH: no-query restore of file space 1, \"/t/*\" "
                              "\"*\", restart 0\n"
                              "storage-standin: session 12 node BENCH: no-query restore of file space 1, \"/t/*\" "
                              "\"*\", restart 0\n"
                              "storage-standin: session 3 node BENCH: no-query restore of file space 1, \"/t/*\" "
                              "\"*\", restart 2\n"
                              "storage-standin: session 4 node BENCH: signed off\n";
  struct Case {
    std::string log;
    size_t from;
    int sessions;
  } cases[] = {
      {restore, backup.size(), 2},
      {restore, backup.size() + nqr.size(), 2},  // session 3 comes again later
      {restore, restore.size(), 0},
      {backup, 0, 0},
      {nqr, 0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(backuprun::RestoreSessions(c.log, c.from), c.sessions) << c.from;
}

TEST(BackupBenchQuick, MissingToolNamesItsDebianPackage) {
  const char* old = getenv("PATH");
  const std::string saved = old ? old : "";
  setenv("PATH", "/nonexistent", 1);
  const std::string why = backuprun::MissingTools({backuprun::kTar, backuprun::kRestic, backuprun::kBorg});
  setenv("PATH", saved.c_str(), 1);
  EXPECT_NE(why.find("restic not found: install the Debian package restic"), std::string::npos) << why;
  EXPECT_NE(why.find("borg not found: install the Debian package borgbackup"), std::string::npos) << why;
  EXPECT_NE(why.find("tar not found: install the Debian package tar"), std::string::npos) << why;
  EXPECT_EQ(backuprun::MissingTools({backuprun::kTar}), "");
}

}  // namespace
