// fioStatFS: file-system information of a file-name object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "common/fio/fsinfo.h"
#include "common/filem/fmname.h"
#include "common/mem/mempool.h"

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

  spec->snapRootInUse = 1;
  EXPECT_EQ(fioStatFS(spec, &info), 906);
  spec->snapRootInUse = 0;
  spec->useVolAlias = 0;
  fmDeleteFileSpec(spec);
}

TEST(FioStatFS, BadArguments) {
  fioStatFSInfo info;
  EXPECT_EQ(fioStatFS(nullptr, &info), 109);
}

}  // namespace
