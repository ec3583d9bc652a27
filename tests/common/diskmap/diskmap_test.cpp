#include "common/diskmap/diskmap.h"

#include <gtest/gtest.h>

#include "common/diskmap/unx/psdiskmap.h"
#include "common/ut/svc/clientutil.h"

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

}  // namespace
