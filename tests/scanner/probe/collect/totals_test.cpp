// The kernel-statistics way of the table, the driver's totals and the tree's values.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hostroot/hostroot.h"
#include "scanner/probe/cpusurvey_driver.h"
#include "scanner/probe/cpusurvey_physical.h"
#include "scanner/probe/support/probe_run.h"

namespace {

using namespace probetest;

class KstatWay : public ::testing::Test {
 protected:
  void TearDown() override { hostroot::setRoot(nullptr); }
  ProcData proc(int id, int chip, int core, const char* brand = "Same CPU", const char* vendor = "GenuineIntel") {
    ProcData p;
    p.logical_id = id;
    p.chip_id = chip;
    p.core_id = core;
    p.brand = brand;
    p.vendor = vendor;
    p.clock_MHz = 1800;
    return p;
  }
  TempDir dir;
};

TEST_F(KstatWay, MissingChipAndCoreIdsAreMadeUp) {
  writeMachine(dir.path(), {{0, -1}, {1}, {2}, {3}});
  hostroot::setRoot(dir.path().c_str());
  PlatformInfo info;
  info.cpuInfo.numLogicalPerChip = 2;
  info.cpuInfo.L2CacheSize = 512;
  for (int i = 0; i < 4; ++i) info.kstat.procList.push_back(proc(i, -1, -1));
  ASSERT_TRUE(useKstatInfo(info));
  std::vector<int> chips;
  for (const ProcData& p : info.kstat.procList) {
    chips.push_back(p.chip_id);
    EXPECT_EQ(p.core_id, 0);
  }
  EXPECT_EQ(chips, (std::vector<int>{0, 0, 1, 1}));
  ASSERT_EQ(info.physicalTable.size(), 2u);
  const PhysicalProcessor& p = info.physicalTable[1];
  EXPECT_EQ(p.chipId, 1);
  EXPECT_EQ(p.totalCores, 1);
  EXPECT_EQ(p.totalProcs, 2);
  EXPECT_EQ(p.manufacturer, "Intel");
  EXPECT_EQ(p.cpuClockMHz, 1800);
  // One brand for all: every package takes the platform's own leaves.
  EXPECT_EQ(p.cpuInfo.numLogicalPerChip, 2);
  EXPECT_EQ(p.l2CacheSizeKB, 512);
}

TEST_F(KstatWay, OnlineAndOfflineProcessorsOfOneCore) {
  writeMachine(dir.path(), {{0, -1}, {1, 1}, {2, 0}, {3, 0}});
  hostroot::setRoot(dir.path().c_str());
  PlatformInfo info;
  for (int i = 0; i < 4; ++i) info.kstat.procList.push_back(proc(i, 5, 3, i == 3 ? "Other CPU" : "Same CPU", "Cyrix"));
  info.kstat.chipList = {{5, 2, 2}};
  ASSERT_TRUE(useKstatInfo(info));
  ASSERT_EQ(info.physicalTable.size(), 1u);
  const PhysicalProcessor& p = info.physicalTable[0];
  EXPECT_EQ(p.totalProcs, 4);
  EXPECT_EQ(p.activeProcs, 2);
  EXPECT_EQ(p.totalCores, 1);
  EXPECT_EQ(p.activeCores, 1);
  EXPECT_EQ(p.manufacturer, "Unknown");
  EXPECT_EQ(p.brandName, "Same CPU");

  // The kernel's chip record raises the count; without processors there is no table.
  info.kstat.chipList = {{5, 6, 2}};
  ASSERT_TRUE(useKstatInfo(info));
  EXPECT_EQ(info.physicalTable[0].totalProcs, 6);
  PlatformInfo empty;
  EXPECT_FALSE(useKstatInfo(empty));
}

TEST_F(KstatWay, KernelChipRecordsLowerTheLogicalProcessorTotal) {
  PlatformInfo info;
  info.cpuInfo.numCoresPerChip = 4;
  PhysicalProcessor a, b, c;
  a.chipId = 0;
  a.totalProcs = 16;
  b.chipId = 1;
  b.totalProcs = 4;
  c.chipId = 2;
  c.totalProcs = -1;
  info.physicalTable = {a, b, c};
  info.kstat.chipList = {{0, 8, 8}, {1, 8, 8}, {2, 2, 2}};
  fix_HT(info);
  EXPECT_EQ(info.physicalTable[0].totalProcs, 8);
  EXPECT_EQ(info.physicalTable[0].cpuInfo.numLogicalPerChip, 8);
  EXPECT_EQ(info.physicalTable[0].cpuInfo.numLogicalPerCore, 2);
  EXPECT_EQ(info.physicalTable[1].totalProcs, 4);
  EXPECT_EQ(info.physicalTable[2].totalProcs, 2);  // an unknown total is always replaced
}

TEST(Pools, ProcessorSetOfThePool) {
  std::string listing =
      "system default\n"
      "\tpool pool_default\n\t\tint pool.importance 1\n\t\tpset pset_default\n\n"
      "\tpool pool_batch\n\t\tpset pset_first\n\t\tpset pset_batch\n\n"
      "\tpset pset_default\n\t\tuint pset.min 1\n\n\tpset pset_batch\n\t\tuint pset.min 2\n";
  FILE* f = fmemopen(listing.data(), listing.size(), "r");
  EXPECT_EQ(psetOfPool(f, "pool_batch"), "pset_batch");
  fclose(f);
  f = fmemopen(listing.data(), listing.size(), "r");
  EXPECT_EQ(psetOfPool(f, "pool_default"), "pset_default");
  fclose(f);
  f = fmemopen(listing.data(), listing.size(), "r");
  EXPECT_EQ(psetOfPool(f, "pool_none"), "");
  fclose(f);
  EXPECT_EQ(psetOfPool(nullptr, "pool_batch"), "");
}

TEST(Machines2, ANarrowSetWithTheKernelWaySetsTheAffinityMismatch) {
  TempDir dir;
  Machine m = machineOf(opteron275(), {{0, -1, 0, 0}, {1, 1, 0, 1}, {2, 1, 1, 0}, {3, 1, 1, 1}}, {0, 0, 0, 0});
  m.pset = {0, 1};
  ChildResult r = runProbe(dir / "root", m);
  VtExecInfo* info = parseResponse(r.out);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(vtGetValue(info, "ProcessorTable", "ActiveProcessorCount", -9), 4);
  EXPECT_EQ(vtGetValue(info, "ProcessorTable", "OnlineProcessorCount", -9), 2);
  EXPECT_EQ(vtGetValue(info, "ProcessorTable", "AffinityMismatch", -9), 1);
  delete info;
}

PhysicalProcessor package(int totalCores, int activeCores, int totalProcs, int activeProcs, int perCore = -1) {
  PhysicalProcessor p;
  p.totalCores = totalCores;
  p.activeCores = activeCores;
  p.totalProcs = totalProcs;
  p.activeProcs = activeProcs;
  p.procsPerCore = perCore;
  return p;
}

TEST(Driver, PlatformTotalsFromTheTable) {
  PlatformInfo info;
  EXPECT_TRUE(fixPlatformTotals(info));
  EXPECT_EQ(info.numTotalCores, 0);
  EXPECT_EQ(info.numActiveProcessors, 0);
  info.physicalTable = {package(4, 4, 8, 8), package(4, 2, 8, 0)};
  info.numTotalCores = 77;
  EXPECT_FALSE(fixPlatformTotals(info));
  EXPECT_EQ(info.numTotalCores, 77);
  info.physicalTable = {package(4, 4, 8, 8), package(4, 2, 8, 3)};
  EXPECT_TRUE(fixPlatformTotals(info));
  EXPECT_EQ(info.numTotalCores, 8);
  EXPECT_EQ(info.numActiveCores, 6);
  EXPECT_EQ(info.numTotalProcessors, 16);
  EXPECT_EQ(info.numActiveProcessors, 11);
}

TEST(Driver, MachineTotals) {
  auto smbios = [](int packages, int active, int cores, int procs, uint8_t minor, int sockets, int socketCores) {
    PlatformInfo info;
    info.smbios.numTotalPackages = packages;
    info.smbios.numActivePackages = active;
    info.smbios.numTotalCores = cores;
    info.smbios.numActiveCores = cores;
    info.smbios.numTotalProcessors = procs;
    info.smbios.numActiveProcessors = procs;
    info.smbios.smbiosMajor = 2;
    info.smbios.smbiosMinor = minor;
    for (int i = 0; i < sockets; ++i) {
      SmbiosInfo::Chip c;
      c.name = "Same";
      c.totalCores = socketCores;
      info.smbios.chips.push_back(c);
    }
    return info;
  };
  // 8 cores per SMBIOS, one package of 4 cores with 2 threads each.
  PlatformInfo a = smbios(1, 1, 8, -1, 6, 1, 8);
  a.physicalTable = {package(4, 4, 8, 8, 2)};
  MachineTotals t = machineTotals(a);
  EXPECT_EQ(t.biosTotalCores, 8);
  EXPECT_EQ(t.biosTotalProcs, 8);
  EXPECT_EQ(t.biosTotalPackages, 1);

  // The sockets report fewer cores than a package has: packages from the core sum.
  PlatformInfo b = smbios(4, 1, 8, 8, 6, 1, 2);
  b.physicalTable = {package(4, 4, 4, 4, 1)};
  t = machineTotals(b);
  EXPECT_EQ(t.biosTotalPackages, 2);
  EXPECT_EQ(t.biosActivePackages, 1);

  // SMBIOS 2.5 or later without core counts: identical sockets times the first package.
  PlatformInfo c = smbios(2, 2, -1, -1, 5, 2, 0);
  c.physicalTable = {package(4, 4, 8, 8)};
  t = machineTotals(c);
  EXPECT_EQ(t.biosTotalCores, 8);
  EXPECT_EQ(t.biosTotalProcs, 16);
  c.smbios.chips[1].name = "Other";
  t = machineTotals(c);
  EXPECT_EQ(t.biosTotalCores, -1);

  // SMBIOS 2.4 without cores: the SMBIOS values as they are.
  PlatformInfo d = smbios(2, 2, -1, -1, 4, 2, 0);
  d.physicalTable = {package(4, 4, 8, 8), package(4, 4, 8, 8)};
  t = machineTotals(d);
  EXPECT_EQ(t.biosTotalCores, -1);
  EXPECT_EQ(t.biosTotalPackages, 2);
  EXPECT_EQ(t.biosActivePackages, 2);

  // Sanity check.
  PlatformInfo e = smbios(1, 2, -1, -1, 4, 0, 0);
  t = machineTotals(e);
  EXPECT_EQ(t.biosTotalPackages, -1);
  EXPECT_EQ(t.biosActivePackages, -1);
  PlatformInfo f = smbios(2, 1, -1, -1, 4, 0, 0);
  f.physicalTable = {package(1, 1, 1, 1), package(1, 1, 1, 1)};
  t = machineTotals(f);
  EXPECT_EQ(t.biosTotalPackages, -1);
  PlatformInfo g = smbios(-1, -1, -1, -1, 0, 0, 0);
  g.physicalTable = {package(1, 1, 1, 1)};
  t = machineTotals(g);
  EXPECT_EQ(t.biosActivePackages, -1);  // -1 passes as a large unsigned number
  EXPECT_EQ(t.biosTotalPackages, -1);
}

TEST(Driver, CacheSizesFromTheLeaves) {
  PlatformInfo info;
  PhysicalProcessor p;
  p.cpuInfo.L2CacheSize = 2048;
  p.cpuInfo.L3CacheSize = 0;
  info.physicalTable = {p};
  fillCacheSizes(info);
  EXPECT_EQ(info.physicalTable[0].l2CacheSizeKB, 2048);
  EXPECT_EQ(info.physicalTable[0].l3CacheSizeKB, -1);
}

const VtNode* child(const VtNode* n, const char* name) { return n->getChild(name, 0); }

TEST(Tree, ProcsPerCoreFromTheCounts) {
  struct Case {
    int perCore, cores, procs, shown;
  };
  for (Case c : {Case{-1, 4, 8, 2}, Case{-1, 4, 6, 1}, Case{-1, 0, 8, -1}, Case{3, 4, 8, 3}}) {
    PlatformInfo info;
    info.physicalTable = {package(c.cores, c.cores, c.procs, c.procs, c.perCore)};
    VtNode* table = buildProcessorTableNode(info, MachineTotals());
    EXPECT_EQ(table->getValue("Processor", "ProcsPerCore", -99), c.shown) << c.cores << "/" << c.procs;
    delete table;
  }
}

TEST(Tree, FeaturesByVendor) {
  CpuSurveyInfo c;
  c.featureEdx = 0xffffffffu;
  c.featureEcx = 0xffffffffu;
  c.extFeatureEdx = 0xffffffffu;
  c.extFeatureEcx = 0xffffffffu;
  c.AMD.apmFlags = 0x3f;
  auto has = [](const VtNode* n, const char* name) { return n->getValue(name) != nullptr; };
  strcpy(c.vendor, "AuthenticAMD");
  VtNode* amd = buildFeaturesNode(c);
  for (const char* n : {"TM", "PBE", "MONITOR", "DS-CPL", "EST", "TM2", "CID", "xTPR", "IEM64T"})
    EXPECT_FALSE(has(amd, n)) << n;
  for (const char* n : {"LM", "AMD-3DNow", "AMD-APM-STC", "LAHF", "FPU", "HTT", "SSE3", "CX16", "XD", "SYSCALL"})
    EXPECT_TRUE(has(amd, n)) << n;
  int count = 0;
  for (const VtVariant* v = amd->values; v; v = v->next) ++count;
  EXPECT_EQ(count, 27 + 2 + 2 + 4 + 6 + 1);
  delete amd;
  strcpy(c.vendor, "GenuineIntel");
  VtNode* intel = buildFeaturesNode(c);
  for (const char* n : {"AMD-ExtMMX", "AMD-3DNow", "AMD-APM-TS", "LM"}) EXPECT_FALSE(has(intel, n)) << n;
  for (const char* n : {"TM", "PBE", "xTPR", "IEM64T", "LAHF"}) EXPECT_TRUE(has(intel, n)) << n;
  delete intel;
  strcpy(c.vendor, "CentaurHauls");
  VtNode* other = buildFeaturesNode(c);
  EXPECT_FALSE(has(other, "LAHF"));
  EXPECT_FALSE(has(other, "TM"));
  EXPECT_TRUE(has(other, "SSE2"));
  delete other;
  // LAHF is bit 0 of the extended ECX word, also on Intel processors.
  strcpy(c.vendor, "GenuineIntel");
  c.extFeatureEcx = 1u << 20;
  VtNode* bit20 = buildFeaturesNode(c);
  EXPECT_FALSE(has(bit20, "LAHF"));
  delete bit20;
  CpuSurveyInfo none;
  VtNode* empty = buildFeaturesNode(none);
  EXPECT_EQ(empty->values, nullptr);
  delete empty;
}

// addFeatureFlags appends the flags to a node that holds values already.
TEST(Tree, FeatureFlagsAddedToAGivenNode) {
  CpuSurveyInfo c;
  strcpy(c.vendor, "AuthenticAMD");
  c.featureEdx = 1u << 0;
  c.extFeatureEdx = 1u << 29;
  c.extFeatureEcx = 1u << 0;
  VtNode node("Features");
  node.addValue(VtVariant::makeInt("First", 7));
  addFeatureFlags(&node, c);
  std::vector<std::string> names;
  for (const VtVariant* v = node.values; v; v = v->next) names.push_back(v->name);
  EXPECT_EQ(names, (std::vector<std::string>{"First", "FPU", "LM", "LAHF"}));
}

TEST(Tree, SignatureAndExtendedBrand) {
  PlatformInfo info;
  PhysicalProcessor p;
  p.cpuInfo.cpuSignature = 0x6f6;
  strcpy(p.cpuInfo.vendor, "GenuineIntel");
  p.cpuInfo.brandId = 1;
  info.physicalTable = {p};
  VtNode* table = buildProcessorTableNode(info, MachineTotals());
  const VtNode* cs = child(child(table, "Processor"), "CPUSURVEY");
  EXPECT_STREQ(cs->getValue(nullptr, "Signature", ""), "0x000006F6");
  EXPECT_EQ(cs->getValue(nullptr, "ExtBrand", 0), 7);
  EXPECT_STREQ(cs->getValue(nullptr, "ExtBrandString", ""), "Intel Celeron");
  delete table;
}

}  // namespace
