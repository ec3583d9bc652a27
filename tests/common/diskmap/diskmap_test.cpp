#include "common/diskmap/diskmap.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/diskmap/unx/psdiskmap.h"
#include "common/ut/svc/clientutil.h"
#include "common/ut/trace.h"

namespace {

TEST(DiskMapper, WithoutAServiceEveryOperationIs6209) {
  PsDiskMapper m;
  DmUsedBlkList* list = nullptr;
  EXPECT_EQ(m.dmSetEntityName("/dev/loop0", 32), 6209);
  EXPECT_EQ(m.dmGetUsedBlkList(&list, 32), 6209);
  EXPECT_EQ(m.dmGetLastErrorInfo()->rc, 6209);
}

TEST(DiskMapper, ThisPlatformTellsNoUsedBlocks) {
  ClientUtil util;
  PsDiskMapper m(&util);
  DmUsedBlkList* list = nullptr;
  ASSERT_EQ(m.dmSetEntityName("/dev/loop0", 32), 0);
  EXPECT_EQ(m.dmGetVolConfig(nullptr, 1), 6210);
  EXPECT_EQ(m.dmGetUsedBlkList(&list, 32), 6210);
  EXPECT_EQ(m.dmGetDefaultUsedBlkList(&list, 131072), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->start, 0u);
  EXPECT_EQ(list->length, 131072u);
  EXPECT_EQ(list->next, nullptr);
  EXPECT_EQ(m.dmGetUsedBlkList(&list, 32), 0);  // the list made stays the entity's
  ASSERT_EQ(m.dmSetEntityName("/dev/loop1", 32), 0);
  EXPECT_EQ(m.dmGetUsedBlkList(&list, 32), 6210);  // a new entity forgets it
  EXPECT_EQ(m.dmMapLogicalExt(1, 0, 8, nullptr), 6210);
  EXPECT_EQ(DiskMapper::dmMapSysErrorToRC(0), 0);
  EXPECT_EQ(DiskMapper::dmMapSysErrorToRC(5), 6201);
}

TEST(DiskMapper, ARawVolumeGets6210WithMessage13412) {
  ClientUtil util;
  PsDiskMapper m(&util);
  ASSERT_EQ(m.dmSetEntityName("/dev/loop0", 0), 0);
  ASSERT_EQ(m.dmSetEntityType(dmEntityRawVolume), 0);
  DmUsedBlkList* list = nullptr;
  EXPECT_EQ(m.dmGetUsedBlkList(&list, 32), 6210);
  EXPECT_NE(std::string(m.dmGetLastErrorInfo()->text).find("13412"), std::string::npos);
}

// A platform whose volume configuration cannot be read.
class BrokenVolumeMapper : public PsDiskMapper {
 public:
  using PsDiskMapper::PsDiskMapper;
  int dmCollectVolumeInfo(int) override { return 6201; }
};

TEST(DiskMapper, AFailedVolumeConfigurationEndsTheUsedBlocksWithItsCodeAndATrace) {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/diskmap_test.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string path = tmpl + "/trace.out";
  delete_TraceObject();
  ASSERT_EQ(0, new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc));
  ASSERT_EQ(0, trBegin(path.c_str(), 0));
  ASSERT_EQ(0, trEnable("IMAGE", 0));
  TR_TIMESTAMP = TR_PREFIX = 0;

  ClientUtil util;
  BrokenVolumeMapper m(&util);
  ASSERT_EQ(m.dmSetEntityName("/dev/loop0", 32), 0);
  DmUsedBlkList* list = nullptr;
  EXPECT_EQ(m.dmGetUsedBlkList(&list, 32), 6201);
  EXPECT_EQ(m.dmGetLastErrorInfo()->rc, 6201);
  trClose(0);
  delete_TraceObject();
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_NE(text.str().find("dmCollectUsedBlkInfo: dmCollectVolumeInfo() failed for </dev/loop0>, retcode = <6201>.\n"),
            std::string::npos)
      << text.str();
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
}

}  // namespace
