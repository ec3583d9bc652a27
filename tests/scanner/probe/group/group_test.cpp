// Grouping logical processors into packages by their APIC ids.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scanner/probe/cpusurvey_x86.h"
#include "scanner/probe/support/leaves.h"

namespace {

// Sets by hand the fields that the grouping tests vary; everything else keeps the defaults of
// ProcessorInfo. The arguments are plain ints in a fixed order, so logical(4, 1, 4, 4, 4, 1) is
// APIC id 4 with HTT set, an id count of 4, four logical processors and four cores per chip, and
// one thread per core.
ProcessorInfo logical(int apic, int htt, int apicCount, int perChip, int cores, int perCore) {
  ProcessorInfo p;
  strcpy(p.cpuInfo.vendor, "GenuineIntel");
  p.cpuInfo.Intel.isIntel = 1;
  p.cpuInfo.apicId = apic;
  p.cpuInfo.HTTisSet = htt;
  p.cpuInfo.apicIdCount = apicCount;
  p.cpuInfo.numLogicalPerChip = perChip;
  p.cpuInfo.numCoresPerChip = cores;
  p.cpuInfo.numLogicalPerCore = perCore;
  return p;
}

// Runs each table through the real decoder, so the grouping sees what CPUID leaves would give it.
// Results keep the order of the tables, which callers rely on when they index the list next to
// their ids.
std::vector<ProcessorInfo> fromTables(const probetest::LeafTable& base, const std::vector<uint32_t>& ids) {
  std::vector<ProcessorInfo> out;
  for (const probetest::LeafTable& t : probetest::withApics(base, ids)) {
    ProcessorInfo p;
    p.cpuInfo = probetest::decode(t);
    out.push_back(p);
  }
  return out;
}

// The first argument gives the width and the second the low bits to clear, both rounded up to a
// power of two. 255 needs eight bits and 2 takes one away, which leaves feh; 129 still needs all
// eight.
TEST(Masks, Legacy) {
  EXPECT_EQ(legacyMask(255, 2), 0xfeu);
  EXPECT_EQ(legacyMask(255, 4), 0xfcu);
  EXPECT_EQ(legacyMask(255, 1), 0xffu);
  EXPECT_EQ(legacyMask(1, 2), 0u);
  EXPECT_EQ(legacyMask(2, 0), 1u);
  EXPECT_EQ(legacyMask(4, 1), 3u);
  EXPECT_EQ(legacyMask(3, 0), 3u);
  EXPECT_EQ(legacyMask(129, 0), 0xffu);
  // 15 rounds up to 16, so four low bits go: ffh becomes f0h.
  EXPECT_EQ(legacyMask(255, 15), 0xf0u);
  // A huge shift count ends with n at 0 instead of looping.
  EXPECT_EQ(legacyMask(255, 0xffffffffu), 0u);
}

TEST(Masks, BitRangesAndFields) {
  EXPECT_EQ(bitRangeMask(1, 0), 1u);
  // The upper bound is exclusive: bits 1 to 3 make eh. Equal bounds therefore give an empty mask.
  EXPECT_EQ(bitRangeMask(4, 1), 0xeu);
  EXPECT_EQ(bitRangeMask(32, 4), 0xfffffff0u);
  EXPECT_EQ(bitRangeMask(32, 0), 0xffffffffu);  // no shift of a 32-bit value by 32
  EXPECT_EQ(bitRangeMask(0, 0), 0u);
  EXPECT_EQ(bitRangeMask(4, 4), 0u);
  // An upper bound past 32 is cut off at the top bit, so only bit 31 remains.
  EXPECT_EQ(bitRangeMask(40, 31), 0x80000000u);
  // The masked value is shifted down to the lowest set bit of the mask: 13h keeps 10h, and four
  // places down that is 1. A zero mask has no such bit and must give 0.
  EXPECT_EQ(extractField(0x13, 0xfffffff0u), 1u);
  EXPECT_EQ(extractField(0xab, 0), 0u);
  EXPECT_EQ(extractField(0xff, 0x30), 3u);
}

TEST(Grouping, TwoThreadsOfOneCore) {
  std::vector<ProcessorInfo> procs = {logical(0, 1, 2, 2, 1, 2), logical(1, 1, 2, 2, 1, 2)};
  std::vector<PhysicalProcessor> table;
  ASSERT_TRUE(chewProcessorsTable(procs, table));
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].chipId, 0);
  EXPECT_EQ(table[0].totalCores, 1);
  EXPECT_EQ(table[0].totalProcs, 2);
  EXPECT_EQ(table[0].activeCores, 1);
  EXPECT_EQ(table[0].activeProcs, 2);
  EXPECT_EQ(table[0].procsPerCore, 2);
}

TEST(Grouping, QuadCoresIntoPackages) {
  std::vector<ProcessorInfo> procs;
  // With four single-threaded cores per chip the low two id bits pick the core, so ids 0 to 3 fall
  // in chip 0 and 4 to 7 in chip 1.
  for (int id = 0; id < 8; ++id) procs.push_back(logical(id, 1, 4, 4, 4, 1));
  std::vector<PhysicalProcessor> table;
  ASSERT_TRUE(chewProcessorsTable(procs, table));
  ASSERT_EQ(table.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(table[i].chipId, i);
    EXPECT_EQ(table[i].activeCores, 4);
    EXPECT_EQ(table[i].activeProcs, 4);
    EXPECT_EQ(table[i].totalCores, 4);
  }
}

TEST(Grouping, X2ApicMasks) {
  // With an smt shift of 1 the ids 0, 1, 4 and 5 give core numbers 0, 0, 2 and 2: two cores with
  // two threads each. Core numbers may have gaps, so cores must be counted as distinct values, not
  // taken from the highest one.
  std::vector<ProcessorInfo> procs = fromTables(probetest::i5_470um(), {0, 1, 4, 5});
  std::vector<PhysicalProcessor> table;
  ASSERT_TRUE(chewProcessorsTable(procs, table));
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].activeCores, 2);
  EXPECT_EQ(table[0].activeProcs, 4);
  EXPECT_EQ(table[0].totalCores, 2);
  EXPECT_EQ(table[0].totalProcs, 4);
  EXPECT_EQ(table[0].signature, "0x00020655");
  EXPECT_TRUE(table[0].is64bit);
  EXPECT_EQ(table[0].l3CacheSizeKB, 3072);

  // smt shift 1, core shift 4: APIC id 13h lies in the package with chipId 1.
  procs = fromTables(probetest::i5_470um(), {0x01, 0x13});
  // The table still holds the package of the first call; a size of 2 shows that old entries are
  // replaced, not added to.
  ASSERT_TRUE(chewProcessorsTable(procs, table));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1].chipId, 1);
}

TEST(Grouping, X2ApicIdsAbove255KeepTheirPackages) {
  // The 8-bit initial ids of 100h and 101h are 0 and 1 again.
  std::vector<ProcessorInfo> procs = fromTables(probetest::xeon8280(), {0x000, 0x001, 0x100, 0x101});
  // Confirms the premise of the test: the short id of the third processor really collides with
  // that of the first, so only the wide id can separate them.
  EXPECT_EQ(procs[2].cpuInfo.apicId, 0);
  std::vector<PhysicalProcessor> table;
  ASSERT_TRUE(chewProcessorsTable(procs, table));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].chipId, 0);
  EXPECT_EQ(table[1].chipId, 1);
  EXPECT_EQ(table[0].activeProcs, 2);
  EXPECT_EQ(table[1].activeProcs, 2);
  EXPECT_EQ(table[1].activeCores, 1);
  // Totals describe what the package can hold, 28 cores and 56 threads, while the active counts
  // cover just the processors in the list.
  EXPECT_EQ(table[0].totalCores, 28);
  EXPECT_EQ(table[0].totalProcs, 56);
}

TEST(Grouping, OwnPackagesWithoutHyperThreading) {
  // The first two have HTT clear and the third has it set but an id count of 0. Either condition
  // is enough to give a processor its own package, even when two of them share id 3.
  std::vector<ProcessorInfo> procs = {logical(3, 0, 2, 2, 1, 2), logical(3, 0, 2, 2, 1, 2), logical(9, 1, 0, 2, 1, 2)};
  std::vector<PhysicalProcessor> table;
  ASSERT_TRUE(chewProcessorsTable(procs, table));
  ASSERT_EQ(table.size(), 3u);
  for (const PhysicalProcessor& p : table) {
    EXPECT_EQ(p.totalCores, 1);
    // The 2 logical processors per chip passed in are ignored on this path; the totals are forced
    // to 1.
    EXPECT_EQ(p.totalProcs, 1);
    EXPECT_EQ(p.activeProcs, 1);
  }
  EXPECT_EQ(table[0].chipId, 3);
  EXPECT_EQ(table[1].chipId, 3);
  EXPECT_EQ(table[2].chipId, 9);
}

TEST(Grouping, DuplicateApicIdOpensAnotherPackage) {
  // Id 1 occurs twice. One package cannot hold the same id two times, so the third processor
  // starts a second package rather than raising the first to three.
  std::vector<ProcessorInfo> procs = {logical(0, 1, 2, 2, 1, 2), logical(1, 1, 2, 2, 1, 2), logical(1, 1, 2, 2, 1, 2)};
  std::vector<PhysicalProcessor> table;
  ASSERT_TRUE(chewProcessorsTable(procs, table));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].activeProcs, 2);
  EXPECT_EQ(table[1].activeProcs, 1);
}

TEST(Grouping, EmptyListAndPackageFields) {
  // Starts with three stale entries, so the call must clear the table even when it returns false
  // for an empty list.
  std::vector<PhysicalProcessor> table(3);
  EXPECT_FALSE(chewProcessorsTable({}, table));
  EXPECT_TRUE(table.empty());

  ProcessorInfo p = logical(0, 0, 1, 1, 1, 1);
  p.cpuInfo.L2CacheSize = 0;
  // Bit 29 is the 64-bit flag. It is set here on purpose, so that the false is64bit below can come
  // only from the vendor check.
  p.cpuInfo.extFeatureEdx = 1u << 29;
  strcpy(p.cpuInfo.vendor, "CentaurHauls");
  p.cpuInfo.Intel.isIntel = 0;
  p.clockMHz = 1600;
  ASSERT_TRUE(chewProcessorsTable({p}, table));
  // A cache size of 0 means nothing was found and is reported as -1, the value for unknown.
  EXPECT_EQ(table[0].l2CacheSizeKB, -1);
  EXPECT_FALSE(table[0].is64bit);  // neither Intel nor AMD
  EXPECT_EQ(table[0].cpuClockMHz, 1600);
  EXPECT_EQ(table[0].currentCpuClockMHz, 1600);
  EXPECT_EQ(table[0].busClockMHz, -1);

  // Both sources now hold a size, and the one decoded from CPUID, 1024, must win over the 512 of
  // the processor record.
  p.l2CacheSizeKB = 512;
  p.cpuInfo.L2CacheSize = 1024;
  ASSERT_TRUE(chewProcessorsTable({p}, table));
  EXPECT_EQ(table[0].l2CacheSizeKB, 1024);
}

}  // namespace
