// fioStatFS: file-system information of a file-name object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "common/fio/fsinfo.h"
#include "common/filem/fmname.h"
#include "common/mem/mempool.h"
#include "common/unx/psfsinfo.h"

namespace {

class FioStatFSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fiostatfsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { rmdir(dir.c_str()); }
  std::string dir;
};

TEST_F(FioStatFSTest, FillsTheRecordAndTheCaseSensitivity) {
  fileSpec_t* spec = fmNewFileSpec(dir.c_str(), "/a", "/b");
  ASSERT_NE(spec, nullptr);
  spec->bIsFSCaseSensitive = -1;
  fioStatFSInfo info;
  memset(&info, 0, sizeof(info));
  ASSERT_EQ(fioStatFS(spec, &info), 0);
  EXPECT_STREQ(info.fsName, dir.c_str());
  EXPECT_GT(info.fsCapacity, 0u);
  EXPECT_EQ(info.bIsFSCaseSensitive, 1u);
  EXPECT_EQ(spec->bIsFSCaseSensitive, 1);
  fmDeleteFileSpec(spec);
}

TEST_F(FioStatFSTest, ActualVolumeOfAnAlias) {
  fileSpec_t* spec = fmNewFileSpec("/alias-that-does-not-exist", nullptr, nullptr);
  ASSERT_NE(spec, nullptr);
  fioStatFSInfo info;
  memset(&info, 0, sizeof(info));
  EXPECT_NE(fioStatFS(spec, &info), 0);

  spec->useVolAlias = 1;
  spec->actualVolName = mpStrDup(spec->poolHandle, dir.c_str());
  memset(&info, 0, sizeof(info));
  ASSERT_EQ(fioStatFS(spec, &info), 0);
  EXPECT_STREQ(info.fsName, "/alias-that-does-not-exist");
  EXPECT_GT(info.fsCapacity, 0u);

  spec->useVolAlias = 0;
  fmDeleteFileSpec(spec);
}

TEST_F(FioStatFSTest, SnapshotRootStatsTheFileSpaceItLiesIn) {
  // The snapshot root is the temporary folder; the record describes the file
  // system that holds it and keeps the object's own file-space name.
  fileSpec_t* spec = fmNewFileSpec(dir.c_str(), nullptr, nullptr);
  ASSERT_NE(spec, nullptr);
  spec->useVolAlias = 1;
  spec->snapRootInUse = 1;
  spec->actualVolName = mpStrDup(spec->poolHandle, "/alias-that-does-not-exist");
  fioStatFSInfo info;
  memset(&info, 0, sizeof(info));
  ASSERT_EQ(fioStatFS(spec, &info), 0);
  EXPECT_STREQ(info.fsName, dir.c_str());
  EXPECT_GT(info.fsCapacity, 0u);
  EXPECT_EQ(spec->bIsFSCaseSensitive, 1);

  fioStatFSInfo direct;
  memset(&direct, 0, sizeof(direct));
  ASSERT_EQ(GetFSInfo(dir.c_str(), &direct), 0);
  EXPECT_EQ(info.devId, direct.devId);
  EXPECT_STREQ(info.fsTypeName, direct.fsTypeName);
  spec->useVolAlias = 0;
  spec->snapRootInUse = 0;
  fmDeleteFileSpec(spec);
}

TEST(FioStatFS, SnapshotRootThatCannotBeParsedGivesTheParseCode) {
  // An operand longer than the parser takes is refused with 128.
  std::string tooLong = "/" + std::string(5000, 'a');
  fileSpec_t* spec = fmNewFileSpec(tooLong.c_str(), nullptr, nullptr);
  ASSERT_NE(spec, nullptr);
  spec->useVolAlias = 1;
  spec->snapRootInUse = 1;
  fioStatFSInfo info;
  memset(&info, 0, sizeof(info));
  EXPECT_EQ(fioStatFS(spec, &info), 128);
  EXPECT_EQ(info.fsCapacity, 0u);
  spec->useVolAlias = 0;
  spec->snapRootInUse = 0;
  fmDeleteFileSpec(spec);
}

TEST(FioStatFS, BadArguments) {
  fioStatFSInfo info;
  EXPECT_EQ(fioStatFS(nullptr, &info), 109);
}

}  // namespace
