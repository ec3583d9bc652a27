// The kernel's processor statistics as the probe reads and sorts them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/hostroot/hostroot.h"
#include "scanner/probe/cpusurvey_kstat.h"
#include "scanner/probe/support/fixture.h"

namespace {

using probetest::FixtureCpu;

class KstatInfoTest : public ::testing::Test {
 protected:
  void TearDown() override { hostroot::setRoot(nullptr); }
  probetest::TempDir dir;
};

TEST_F(KstatInfoTest, ProcessorsSortByChipThenCoreKeepingReadingOrder) {
  // Reading order (chip, core): (1,0), (0,1), (0,0), (1,0), and one without topology.
  std::vector<FixtureCpu> cpus = {{0, -1, 1, 0}, {1, 1, 0, 1}, {2, 1, 0, 0}, {3, 1, 1, 0}, {4, 1}};
  probetest::writeMachine(dir.path(), cpus);
  hostroot::setRoot(dir.path().c_str());
  KstatInfo info;
  ASSERT_TRUE(getKstatInfo(info));
  EXPECT_EQ(info.ncpus, 5);
  std::vector<int> order;
  for (const ProcData& p : info.procList) order.push_back(p.logical_id);
  EXPECT_EQ(order, (std::vector<int>{4, 2, 1, 0, 3}));
  EXPECT_EQ(info.procList[0].chip_id, -1);
  EXPECT_EQ(info.procList[0].core_id, -1);
  EXPECT_EQ(info.procList[3].chip_id, 1);
  EXPECT_EQ(info.procList[3].core_id, info.procList[4].core_id);
  EXPECT_EQ(info.procList[1].state, "on-line");
  EXPECT_EQ(info.procList[1].vendor, "GenuineIntel");
  EXPECT_EQ(info.procList[1].brand, "Fixture CPU");
  EXPECT_EQ(info.procList[1].clock_MHz, 2000);
  EXPECT_EQ(info.procList[1].cpu_id, -1);
  ASSERT_EQ(info.chipList.size(), 2u);
  EXPECT_EQ(info.chipList[0].chip_id, 0u);
  EXPECT_EQ(info.chipList[0].logical_cpus, 2u);
  EXPECT_EQ(info.chipList[1].running_cpus, 2u);
}

TEST_F(KstatInfoTest, NoChipsAndNoKernelStatistics) {
  probetest::writeMachine(dir.path(), {{0, -1}, {1, 0}});
  hostroot::setRoot(dir.path().c_str());
  KstatInfo info;
  EXPECT_TRUE(getKstatInfo(info));
  EXPECT_TRUE(info.chipList.empty());
  ASSERT_EQ(info.procList.size(), 2u);
  EXPECT_EQ(info.procList[1].state, "off-line");
  EXPECT_EQ(info.procList[1].clock_MHz, -1);

  probetest::TempDir empty;
  hostroot::setRoot(empty.path().c_str());
  KstatInfo none;
  EXPECT_FALSE(getKstatInfo(none));
  EXPECT_EQ(none.ncpus, -1);
}

TEST_F(KstatInfoTest, ChipCountsAreRaisedToTheProcessorRecords) {
  probetest::TempDir empty;
  hostroot::setRoot(empty.path().c_str());
  KstatInfo info;
  info.chipList = {{7, 2, 2}, {8, 8, 4}};
  for (int i = 0; i < 4; ++i) {
    ProcData p;
    p.chip_id = 7;
    info.procList.push_back(p);
  }
  ProcData other;
  other.chip_id = 8;
  info.procList.push_back(other);
  getKstatInfo(info);
  EXPECT_EQ(info.chipList[0].logical_cpus, 4u);
  EXPECT_EQ(info.chipList[1].logical_cpus, 8u);
}

kstat_named_t named(unsigned char type) {
  kstat_named_t n{};
  strcpy(n.name, "x");
  n.data_type = type;
  return n;
}

TEST(KstatValues, Integers) {
  kstat_named_t n = named(KSTAT_DATA_INT32);
  n.value.i32 = -3;
  EXPECT_EQ(getKDataInt(&n), -3);
  n = named(KSTAT_DATA_UINT32);
  n.value.ui32 = 4000000000u;
  EXPECT_EQ(getKDataInt(&n), static_cast<int>(4000000000u));
  n = named(KSTAT_DATA_INT64);
  n.value.i64 = 0x100000005LL;
  EXPECT_EQ(getKDataInt(&n), 5);
  n = named(KSTAT_DATA_UINT64);
  n.value.ui64 = 0xffffffff00000002ULL;
  EXPECT_EQ(getKDataInt(&n), 2);
  n = named(KSTAT_DATA_STRING);
  EXPECT_EQ(getKDataInt(&n), 0);
}

TEST(KstatValues, Texts) {
  char dest[101];
  kstat_named_t c = named(KSTAT_DATA_CHAR);
  memcpy(c.value.c, "0123456789abcdef", 16);
  EXPECT_EQ(getKDataStr(dest, &c, 100), 16);
  EXPECT_STREQ(dest, "0123456789abcdef");
  EXPECT_EQ(getKDataStr(dest, &c, 4), 4);
  EXPECT_STREQ(dest, "0123");

  kstat_named_t s = named(KSTAT_DATA_STRING);
  char state[] = "on-line";
  s.value.str.addr.ptr = state;
  s.value.str.len = sizeof state;
  EXPECT_EQ(getKDataStr(dest, &s, 20), 7);
  EXPECT_STREQ(dest, "on-line");
  char longText[] = "a state text of more than twenty characters";
  s.value.str.addr.ptr = longText;
  s.value.str.len = sizeof longText;
  EXPECT_EQ(getKDataStr(dest, &s, 20), 20);
  EXPECT_STREQ(dest, "a state text of more");
  s.value.str.addr.ptr = nullptr;
  s.value.str.len = 0;
  EXPECT_EQ(getKDataStr(dest, &s, 20), -2);
  EXPECT_STREQ(dest, "");
  kstat_named_t i = named(KSTAT_DATA_INT32);
  EXPECT_EQ(getKDataStr(dest, &i, 20), -1);
  EXPECT_STREQ(dest, "");
}

}  // namespace
