// The staging directories under a STAGINGDIRECTORY of the test's own: their names and
// modes, the limits, and the start-up removal of ended processes' directories.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/rs/rsstaging.h"
#include "common/ut/rc.h"
#include "tests/common/test_files.h"

namespace {

namespace fs = std::filesystem;

class Staging : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = optionsP;
    opts_ = new clientOptions(ctCLBackup);
    optionsP = opts_;
    snprintf(opts_->stagingDirectory, sizeof opts_->stagingDirectory, "%s", tmp_.file("stage").c_str());
    root_ = tmp_.file("stage") + "/KVT";
  }
  void TearDown() override {
    optionsP = saved_;
    delete opts_;
  }
  // The id of a process that has ended.
  static pid_t stagingEndedPid() {
    pid_t p = fork();
    if (p == 0) _exit(0);
    waitpid(p, nullptr, 0);
    return p;
  }
  static std::string stagingProcDir(pid_t pid) {
    char name[32];
    snprintf(name, sizeof name, "psID_%04d", static_cast<int>(pid));
    return name;
  }
  TestTempDir tmp_{"zorstage"};
  clientOptions* opts_ = nullptr;
  clientOptions* saved_ = nullptr;
  std::string root_;
};

TEST_F(Staging, PerProcessAndSharedDirectories) {
  char* p = nullptr;
  ASSERT_EQ(baGetStagingDirectory("vm/", 0, &p, 0), 0);
  EXPECT_EQ(std::string(p), root_ + "/" + stagingProcDir(getpid()) + "/vm");
  for (const std::string& d : {root_, root_ + "/" + stagingProcDir(getpid()), std::string(p)}) {
    struct stat st;
    ASSERT_EQ(lstat(d.c_str(), &st), 0) << d;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << d;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
  }
  zorFree(p, __FILE__, __LINE__);
  p = nullptr;
  ASSERT_EQ(baGetStagingDirectory("snap", 0, &p, 1), 0);
  EXPECT_EQ(std::string(p), root_ + "/snap");
  zorFree(p, __FILE__, __LINE__);
}

TEST_F(Staging, RefusedRequests) {
  char* p = nullptr;
  EXPECT_EQ(baGetStagingDirectory(nullptr, 0, &p, 0), RC_INVALID_PARM);
  EXPECT_EQ(baGetStagingDirectory("x", 0, nullptr, 0), RC_INVALID_PARM);
  char* set = reinterpret_cast<char*>(&p);
  EXPECT_EQ(baGetStagingDirectory("x", 0, &set, 0), RC_INVALID_PARM);
  EXPECT_EQ(baGetStagingDirectory(std::string(1025, 'a').c_str(), 0, &p, 0), 128);
  EXPECT_EQ(p, nullptr);
  // A root others may write to is not used.
  fs::create_directories(root_);
  chmod(root_.c_str(), 0777);
  EXPECT_NE(baGetStagingDirectory("x", 0, &p, 0), 0);
  EXPECT_EQ(p, nullptr);
  // Nor one that is a link.
  fs::remove(root_);
  fs::create_directories(tmp_.file("elsewhere"));
  fs::create_directory_symlink(tmp_.file("elsewhere"), root_);
  EXPECT_NE(baGetStagingDirectory("x", 0, &p, 0), 0);
  EXPECT_FALSE(fs::exists(tmp_.file("elsewhere") + "/" + stagingProcDir(getpid())));
}

TEST_F(Staging, CleanupRemovesOnlyEndedProcessesDirectories) {
  fs::create_directories(root_);
  chmod(root_.c_str(), 0700);
  const std::string running = root_ + "/" + stagingProcDir(getpid());
  const std::string ended = root_ + "/" + stagingProcDir(stagingEndedPid());
  const std::string linked = root_ + "/" + stagingProcDir(stagingEndedPid() + 100000);
  const std::string outside = tmp_.file("outside");
  fs::create_directories(running + "/keep");
  fs::create_directories(ended + "/a/b");
  testWriteFile(ended + "/a/b/file", "x");
  fs::create_directories(outside);
  testWriteFile(outside + "/precious", "y");
  // A link inside the ended directory and an entry that is itself a link.
  fs::create_directory_symlink(outside, ended + "/a/link");
  fs::create_directory_symlink(outside, linked);
  fs::create_directories(root_ + "/other");
  EXPECT_EQ(baCleanupStagingDirectory(), 0);
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(running + "/keep"));
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_TRUE(fs::exists(root_ + "/other"));
  EXPECT_EQ(testReadFile(outside + "/precious"), "y");
}

TEST_F(Staging, CleanupLeavesARootOthersMayWrite) {
  const std::string ended = root_ + "/" + stagingProcDir(stagingEndedPid());
  fs::create_directories(ended);
  chmod(root_.c_str(), 0777);
  EXPECT_EQ(baCleanupStagingDirectory(), 115);
  EXPECT_TRUE(fs::exists(ended));
  chmod(root_.c_str(), 0700);
}

TEST_F(Staging, CleanupWithoutARootDoesNothing) { EXPECT_EQ(baCleanupStagingDirectory(), 0); }

}  // namespace

namespace {

// A snapshot-backup mount left below an ended process's staging directory is found
// through its policy, volume, letters and time-stamp folders and dismounted (which this
// platform answers with -1, having no such product); a folder without the marks, or
// one reached only through a link, holds none.
TEST_F(Staging, LingeringMountsAreFoundBelowTheirMarkedFolders) {
  const std::string proc = root_ + "/" + stagingProcDir(stagingEndedPid()) + "/kvtKestraneDir";
  const std::string chain = proc + "/KRNPol_p/KRNVol_v/letters/KRNTS_1";
  fs::create_directories(chain + "/C");
  EXPECT_EQ(krnCleanupLingeringMounts((proc + "/").c_str()), -1) << "the drive letter was dismounted";
  // Elsewhere, or without the marks: nothing to dismount.
  fs::remove_all(proc + "/KRNPol_p");
  fs::create_directories(proc + "/plain/letters/C");
  EXPECT_EQ(krnCleanupLingeringMounts((proc + "/").c_str()), 0);
  EXPECT_EQ(krnCleanupLingeringMounts((tmp_.file("other") + "/kvtKestraneDir/").c_str()), 0);
  // A marked name that is a link is not followed.
  const std::string outside = tmp_.file("outside/KRNVol_v/letters/KRNTS_1");
  fs::create_directories(outside + "/D");
  fs::create_symlink(tmp_.file("outside"), proc + "/KRNPol_l");
  EXPECT_EQ(krnCleanupLingeringMounts((proc + "/").c_str()), 0);
  EXPECT_EQ(krnCleanupLingeringMounts(""), 115);
}

}  // namespace
