// The staging directories under a STAGINGDIRECTORY of the test's own: their names and
// modes, the limits, and the start-up removal of ended processes' directories.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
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

// A user the password file need not know: links and folders of another owner.
constexpr uid_t kOtherUser = 54329;

// A staging root that is a link (of this user or of another), or a folder that is not
// this user's, is refused whole: nothing below it or below the link's target goes.
TEST_F(Staging, CleanupRefusesARootThatIsALinkOrNotTheCallers) {
  const bool root = geteuid() == 0;
  struct Row {
    const char* name;
    bool link;
    bool foreign;  // owned by another user (needs root to set up)
  } rows[] = {
      {"a link of this user to a private folder", true, false},
      {"a link of another user to a private folder", true, true},
      {"a private folder of another user", false, true},
  };
  for (const Row& r : rows) {
    if (r.foreign && !root) continue;
    fs::remove_all(tmp_.file("stage"));
    const std::string target = tmp_.file("target");
    fs::remove_all(target);
    fs::create_directories(tmp_.file("stage"));
    const std::string area = r.link ? target : root_;
    const std::string ended = area + "/" + stagingProcDir(stagingEndedPid());
    fs::create_directories(ended + "/sub");
    testWriteFile(ended + "/sub/file", "kept");
    ASSERT_EQ(chmod(area.c_str(), 0700), 0) << r.name;
    if (r.link) {
      ASSERT_EQ(symlink(target.c_str(), root_.c_str()), 0) << r.name;
    }
    if (r.foreign) {
      ASSERT_EQ(lchown(root_.c_str(), kOtherUser, kOtherUser), 0) << r.name;
    }
    EXPECT_EQ(baCleanupStagingDirectory(), 115) << r.name;
    EXPECT_EQ(testReadFile(ended + "/sub/file"), "kept") << r.name;
    if (r.link) {
      EXPECT_TRUE(fs::is_symlink(root_)) << r.name;
    }
  }
}

// An entry below the root that is another user's link to a folder is not followed:
// the link stays and so does what it points at, while a dead process's folder goes.
TEST_F(Staging, CleanupNeverFollowsAForeignLinkBelowTheRoot) {
  fs::create_directories(root_);
  ASSERT_EQ(chmod(root_.c_str(), 0700), 0);
  const std::string outside = tmp_.file("outside");
  const std::string ended = root_ + "/" + stagingProcDir(stagingEndedPid());
  const std::string linked = root_ + "/" + stagingProcDir(stagingEndedPid());
  fs::create_directories(outside + "/" + stagingProcDir(stagingEndedPid()));
  testWriteFile(outside + "/precious", "y");
  fs::create_directories(ended);
  ASSERT_EQ(symlink(outside.c_str(), linked.c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (ended + "/inner").c_str()), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(lchown(linked.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(lchown((ended + "/inner").c_str(), kOtherUser, kOtherUser), 0);
  }
  EXPECT_EQ(baCleanupStagingDirectory(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(ended)));
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_EQ(testReadFile(outside + "/precious"), "y");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
}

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
