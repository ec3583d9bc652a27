// fioStatFS: file-system information of a file-name object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fio/fsinfo.h"
#include "common/filem/fmname.h"
#include "common/mem/mempool.h"
#include "common/unx/fs/psfsinfo.h"

namespace {

// Gives each test a new empty directory and asks fioStatFS about it through a file-name object,
// checking both the record that comes back and what the call notes in the object. The flags
// useVolAlias and snapRootInUse decide which path is really examined, while the record keeps the
// object's own name. TearDown uses rmdir, which removes only an empty directory, so a test must
// leave nothing inside.
class FioStatFSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/fiostatfsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { rmdir(dir.c_str()); }
  std::string dir;
};

TEST_F(FioStatFSTest, FillsTheRecordAndTheCaseSensitivity) {
  fileSpec_t* fspec = fmNewFileSpec(dir.c_str(), "/a", "/b");
  ASSERT_NE(fspec, nullptr);
  // Neither 0 nor 1, so the 1 found afterwards must have been written by the call.
  fspec->bIsFSCaseSensitive = -1;
  fioStatFSInfo info;
  memset(&info, 0, sizeof(info));
  ASSERT_EQ(fioStatFS(fspec, &info), 0);
  // The name is the directory as given, not the mount point that holds it.
  EXPECT_STREQ(info.fsName, dir.c_str());
  EXPECT_GT(info.fsCapacity, 0u);
  EXPECT_EQ(info.bIsFSCaseSensitive, 1u);
  EXPECT_EQ(fspec->bIsFSCaseSensitive, 1);
  fmDeleteFileSpec(fspec);
}

TEST_F(FioStatFSTest, ActualVolumeOfAnAlias) {
  fileSpec_t* fspec = fmNewFileSpec("/alias-that-does-not-exist", nullptr, nullptr);
  ASSERT_NE(fspec, nullptr);
  fioStatFSInfo info;
  memset(&info, 0, sizeof(info));
  EXPECT_NE(fioStatFS(fspec, &info), 0);

  // With the alias flag set, the path in actualVolName is examined, yet the record still carries
  // the alias as its name. The same object failed just before without the flag.
  fspec->useVolAlias = 1;
  // The copy comes from the object's own pool, so the test does not release it separately.
  fspec->actualVolName = mpStrDup(fspec->poolHandle, dir.c_str());
  memset(&info, 0, sizeof(info));
  ASSERT_EQ(fioStatFS(fspec, &info), 0);
  EXPECT_STREQ(info.fsName, "/alias-that-does-not-exist");
  EXPECT_GT(info.fsCapacity, 0u);

  fspec->useVolAlias = 0;
  fmDeleteFileSpec(fspec);
}

TEST_F(FioStatFSTest, SnapshotRootStatsTheFileSpaceItLiesIn) {
  // The snapshot root is the temporary folder; the record describes the file
  // system that holds it and keeps the object's own file-space name.
  fileSpec_t* fspec = fmNewFileSpec(dir.c_str(), nullptr, nullptr);
  ASSERT_NE(fspec, nullptr);
  fspec->useVolAlias = 1;
  fspec->snapRootInUse = 1;
  // This path does not exist, so the success below shows that it is not the one examined while a
  // snapshot root is in use.
  fspec->actualVolName = mpStrDup(fspec->poolHandle, "/alias-that-does-not-exist");
  fioStatFSInfo info;
  memset(&info, 0, sizeof(info));
  ASSERT_EQ(fioStatFS(fspec, &info), 0);
  EXPECT_STREQ(info.fsName, dir.c_str());
  EXPECT_GT(info.fsCapacity, 0u);
  EXPECT_EQ(fspec->bIsFSCaseSensitive, 1);

  // A direct query of the directory gives the device and type that the answer through the snapshot
  // root has to match.
  fioStatFSInfo direct;
  memset(&direct, 0, sizeof(direct));
  ASSERT_EQ(GetFSInfo(dir.c_str(), &direct), 0);
  EXPECT_EQ(info.devId, direct.devId);
  EXPECT_STREQ(info.fsTypeName, direct.fsTypeName);
  fspec->useVolAlias = 0;
  fspec->snapRootInUse = 0;
  fmDeleteFileSpec(fspec);
}

// Every call asks the system: a folder removed after the first answer fails the next
// call, and one made again answers at once.
TEST_F(FioStatFSTest, EveryCallAsksTheSystem) {
  fileSpec_t* fspec = fmNewFileSpec(dir.c_str(), "/a", "/b");
  ASSERT_NE(fspec, nullptr);
  fioStatFSInfo first, again;
  memset(&first, 0, sizeof first);
  memset(&again, 0, sizeof again);
  ASSERT_EQ(fioStatFS(fspec, &first), 0);
  ASSERT_EQ(rmdir(dir.c_str()), 0);
  EXPECT_NE(fioStatFS(fspec, &again), 0);
  // Made again for the third call, and also so that TearDown finds a directory to remove.
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  EXPECT_EQ(fioStatFS(fspec, &again), 0);
  EXPECT_EQ(again.basicType, first.basicType);
  EXPECT_STREQ(again.fsName, dir.c_str());
  fmDeleteFileSpec(fspec);
}

TEST(FioStatFS, SnapshotRootThatCannotBeParsedGivesTheParseCode) {
  // An operand longer than the parser takes is refused with 128.
  std::string tooLong = "/" + std::string(5000, 'a');
  // The operand is 5001 characters long, the slash included.
  fileSpec_t* fspec = fmNewFileSpec(tooLong.c_str(), nullptr, nullptr);
  ASSERT_NE(fspec, nullptr);
  fspec->useVolAlias = 1;
  fspec->snapRootInUse = 1;
  fioStatFSInfo info;
  memset(&info, 0, sizeof(info));
  EXPECT_EQ(fioStatFS(fspec, &info), 128);
  // Still the 0 from the memset: a refused operand leaves the capacity unfilled.
  EXPECT_EQ(info.fsCapacity, 0u);
  fspec->useVolAlias = 0;
  fspec->snapRootInUse = 0;
  fmDeleteFileSpec(fspec);
}

TEST(FioStatFS, BadArguments) {
  fioStatFSInfo info;
  EXPECT_EQ(fioStatFS(nullptr, &info), 109);
}

}  // namespace
