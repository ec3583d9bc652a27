// The per-volume counts of a query listing.
#include <gtest/gtest.h>

#include <vector>

#include "common/rs/rsqstats.h"

namespace {

// Checks how a listing's objects are tallied by volume, and the helpers that map a media byte to a
// class and compare volume ids. Entries with the same volume id are merged into one record. The
// records are walked by passing the previous one, with null to start, and the totals run across
// them.
TEST(QueryStats, VolumesInTheOrderFirstMet) {
  queryBaStatisticsObject s(0);
  ASSERT_TRUE(s.hasList());
  char hl[] = "/d", ll[] = "/f", none[] = "";
  ASSERT_EQ(s.addObjectVolumeEntry(7, 0x10, nullptr, hl, ll, 1, 100), 0);
  ASSERT_EQ(s.addObjectVolumeEntry(3, 0x20, nullptr, hl, ll, 1, 50), 0);
  ASSERT_EQ(s.addObjectVolumeEntry(7, 0x10, nullptr, hl, none, 2, 0), 0);
  EXPECT_EQ(s.numVolumes, 2u);
  objectVolumeInfo* a = s.getNextObjectVolumeEntry(nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->volumeId, 7u);
  EXPECT_EQ(a->files, 1u);
  EXPECT_EQ(a->directories, 1u) << "a directory counts as one";
  EXPECT_EQ(a->bytes, 100u) << "and adds no bytes";
  // The file adds /d and /f, 4 bytes, and the directory /d alone, 2 bytes. Volume 3 adds another
  // 4, which makes the total of 10 below.
  EXPECT_EQ(a->nameBytes, 6u) << "only non-empty names count";
  EXPECT_EQ(a->mediaClass, VOL_MEDIA_FIXED);
  objectVolumeInfo* b = s.getNextObjectVolumeEntry(a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->volumeId, 3u);
  EXPECT_EQ(b->files, 1u);
  EXPECT_EQ(b->mediaClass, VOL_MEDIA_LIBRARY);
  EXPECT_EQ(s.getNextObjectVolumeEntry(b), nullptr);
  EXPECT_EQ(s.totalFiles, 2u);
  EXPECT_EQ(s.totalDirectories, 1u);
  EXPECT_EQ(s.totalBytes, 150u);
  EXPECT_EQ(s.totalNameBytes, 10u);
  // 6 name bytes plus 208 for each of the 2 objects gives 422.
  EXPECT_EQ(estimateMemoryUtilization(a), 6u + 2 * 208u);
  EXPECT_EQ(estimateMemoryUtilization(0, 5), 0u);
}

TEST(QueryStats, MediaClassBytes) {
  const std::vector<std::pair<unsigned char, volumeMediaClass_t>> rows = {
      {0x10, VOL_MEDIA_FIXED},   {0x20, VOL_MEDIA_LIBRARY}, {0x30, VOL_MEDIA_NETWORK},
      {0x40, VOL_MEDIA_SHELF},   {0x50, VOL_MEDIA_OFFSITE}, {0xF0, VOL_MEDIA_UNAVAILABLE},
      {0x35, VOL_MEDIA_UNKNOWN}, {0x00, VOL_MEDIA_UNKNOWN},
  };
  for (const auto& [byte, cls] : rows) EXPECT_EQ(mapMediaClassByte(byte, nullptr), cls) << int{byte};
  char name[64];
  EXPECT_EQ(mapMediaClassByte(0x35, name), VOL_MEDIA_UNKNOWN);
  EXPECT_STREQ(name, "Unknown");
}

TEST(QueryStats, SearchOnVolumeID) {
  objectVolumeInfo a{}, b{};
  a.volumeId = 5;
  b.volumeId = 5;
  EXPECT_EQ(SearchOnVolumeID(&a, &b), 0);
  b.volumeId = 4;
  // 1 means that the first id is the greater, 2 that it is the smaller.
  EXPECT_EQ(SearchOnVolumeID(&a, &b), 1);
  b.volumeId = 6;
  EXPECT_EQ(SearchOnVolumeID(&a, &b), 2);
}

}  // namespace
