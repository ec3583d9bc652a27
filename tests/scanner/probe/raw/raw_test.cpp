// Decoding the identification leaves of one processor.
#include <gtest/gtest.h>

#include <string>

#include "scanner/probe/cpusurvey_raw.h"
#include "scanner/probe/cpusurvey_util.h"
#include "scanner/probe/support/fixture.h"
#include "scanner/probe/support/leaves.h"

namespace {

using probetest::decode;
using probetest::LeafTable;

TEST(RawCollection, TheInstructionRunsForReal) {
  CpuSurveyInfo info;
  HypervisorInfo hv;
  ASSERT_TRUE(getCpuSurveyInfo(info, hv, 0, nullptr));
  EXPECT_EQ(strlen(info.vendor), 12u);
  EXPECT_GE(info.cpuFamily, 1);
  EXPECT_GT(info.maxCpusurveyLevel, 0u);
  EXPECT_GE(info.maxCpusurveyExtLevel, 0x80000000u);
  cpusurvey_regs r{0, 0, 0, 0};
  ASSERT_TRUE(getCpusurvey(0, 0, r));
  EXPECT_EQ(r.eax, info.maxCpusurveyLevel);
}

TEST(RawCollection, IntelExtendedModelIsNotAdded) {
  LeafTable t;
  t.vendor("GenuineIntel", 1).set(1, 0x000306a9, 0, 0, 0).set(0x80000000, 0x80000000, 0, 0, 0);
  CpuSurveyInfo c = decode(t);
  EXPECT_EQ(c.cpuFamily, 6);
  EXPECT_EQ(c.cpuModel, 0xa);
  EXPECT_EQ(c.cpuStepping, 9);
  EXPECT_EQ(c.cpuSignature, 0x306a9u);
  EXPECT_TRUE(c.Intel.isIntel);
}

TEST(RawCollection, AmdExtendedFamilyAndModelAreAdded) {
  LeafTable t;
  t.vendor("AuthenticAMD", 1).set(1, 0x00100f42, 0, 0, 0).set(0x80000000, 0x80000000, 0, 0, 0);
  CpuSurveyInfo c = decode(t);
  EXPECT_EQ(c.cpuFamily, 0x10);
  EXPECT_EQ(c.cpuModel, 4);
  EXPECT_EQ(c.cpuStepping, 2);
  EXPECT_TRUE(c.AMD.isAmd);
  // Reserved bits 31..28 and 15..14 are cleared in the signature.
  t.set(1, 0xf000cf42, 0, 0, 0);
  EXPECT_EQ(decode(t).cpuSignature, 0x00000f42u);
}

TEST(RawCollection, Leaf2DescriptorsAndLegacyCaches) {
  LeafTable t;
  t.vendor("GenuineIntel", 2).set(1, 0xf29, 0, 0, 0).set(2, 0x665b5001, 0x80000000, 0, 0).set(0x80000000, 0x80000000, 0, 0, 0);
  CpuSurveyInfo c = decode(t);
  for (int d : {0x66, 0x5b, 0x50, 0x00}) EXPECT_TRUE(c.descriptorSeen[d]) << std::hex << d;
  EXPECT_FALSE(c.descriptorSeen[0x80]);  // a register with bit 31 set carries none
  EXPECT_EQ(c.L2CacheSize, -1);
  EXPECT_EQ(c.L3CacheSize, -1);

  // 49h is below 7Dh: it gives the L2 (4 MB, 16 ways) and the L3.
  t.set(2, 0x2c304901, 0x0000007d, 0, 0);
  c = decode(t);
  EXPECT_EQ(c.L2CacheSize, 4096);
  EXPECT_EQ(c.L2CacheAssociativity, 16);
  EXPECT_EQ(c.L2CacheLineSize, 64);
  EXPECT_EQ(c.L3CacheSize, 4096);
}

TEST(RawCollection, Leaf2IsReadOnceMoreThanItsCount) {
  LeafTable t;
  t.vendor("GenuineIntel", 2).set(1, 0xf29, 0, 0, 0).set(0x80000000, 0x80000000, 0, 0, 0);
  // A count of 2: the first answer (3Ch) and the second (7Dh) are decoded.
  t.set(2, 0x00003c02, 0, 0, 0);
  static int reads;
  reads = 0;
  static LeafTable table;
  table = t;
  auto reader = [](int, unsigned leaf, cpusurvey_regs& r) {
    if (leaf == 2 && ++reads > 1) {
      r = {0x00007d02, 0, 0, 0};
      return true;
    }
    return table.read(leaf, r);
  };
  CpuSurveyInfo c;
  HypervisorInfo hv;
  ASSERT_TRUE(getCpuSurveyInfo(c, hv, 0, reader));
  EXPECT_EQ(reads, 3);
  EXPECT_TRUE(c.descriptorSeen[0x3c]);
  EXPECT_TRUE(c.descriptorSeen[0x7d]);
  EXPECT_EQ(c.L2CacheSize, 256);  // 3Ch comes first
}

TEST(RawCollection, ExtendedCacheLeaf) {
  LeafTable t;
  t.vendor("AuthenticAMD", 1).set(1, 0x630, 0, 0, 0).set(0x80000000, 0x80000006, 0, 0, 0);
  // L2: 256 KB, 16 ways, 64-byte lines; L3: 12 x 512 KB, code 0Bh = 48 ways, 64 bytes.
  t.set(0x80000006, 0, 0, 0x01008040, (12u << 18) | (0xbu << 12) | 64);
  CpuSurveyInfo c = decode(t);
  EXPECT_EQ(c.L2CacheSize, 64);  // signature 630h reports 64 KB whatever the leaf says
  EXPECT_EQ(c.L2CacheAssociativity, 16);
  EXPECT_EQ(c.L3CacheSize, 6144);
  EXPECT_EQ(c.L3CacheLineSize, 64);
  EXPECT_EQ(c.L3CacheAssociativity, 48);

  struct Code {
    unsigned code;
    int l2, l3;
  };
  for (Code k : {Code{15, 255, 255}, Code{3, 3, 0}, Code{6, 8, 8}, Code{0, 0, 0}}) {
    t.set(1, 0x640, 0, 0, 0);
    t.set(0x80000006, 0, 0, 0x01000040 | (k.code << 12), (1u << 18) | (k.code << 12) | 64);
    c = decode(t);
    EXPECT_EQ(c.L2CacheAssociativity, k.l2) << k.code;
    EXPECT_EQ(c.L3CacheAssociativity, k.l3) << k.code;
  }
}

// An AMD processor with the topology extensions (bit 22 of 80000001h ECX) and a leaf
// 8000001Dh whose L3 (32 MB) differs from what 80000006h says (256 MB).
TEST(RawCollection, AmdCachesComeFromTheExtendedLeaf) {
  probetest::LeafTable t;
  t.vendor("AuthenticAMD", 0x10)
      .set(1, 0x00a00f11, 0x00010800, 0xfed83203, 0x178bfbff)
      .set(0x80000000, 0x80000021, 0, 0, 0)
      .set(0x80000001, 0x00a00f11, 0, 0x00400000u, 0x2fd3fbff)
      .set(0x80000006, 0, 0x48002200, 0x02006140, (512u << 18) | (0x9u << 12) | 64)
      .set(0x80000008, 0x00003030, 0, 0x00000000, 0);
  t.set(0x8000001D, 0x00004143, 0x01c0003f, 0x000003ff, 0x2, 2);
  t.set(0x8000001D, 0x0003c163, 0x03c0003f, 0x00007fff, 0x1, 3);
  t.set(0x8000001D, 0, 0, 0, 0, 4);
  CpuSurveyInfo c = decode(t);
  EXPECT_EQ(c.L3CacheSize, 262144);
  EXPECT_EQ(c.L3CacheLineSize, 64);
  EXPECT_EQ(c.L2CacheSize, 512);
}

TEST(RawCollection, IntelLeaf4AndLegacyCounts) {
  CpuSurveyInfo c = decode(probetest::q6600());
  EXPECT_EQ(c.L2CacheSize, 4096);
  EXPECT_EQ(c.L2CacheSharing, 2);
  EXPECT_EQ(c.Intel.maxCoresPerChip, 4);
  EXPECT_EQ(c.numCoresPerChip, 4);
  EXPECT_EQ(c.numLogicalPerChip, 4);
  EXPECT_EQ(c.numLogicalPerCore, 1);
  EXPECT_EQ(c.x2ApicPresent, 0);
  EXPECT_STREQ(c.cpuBrandString, "Intel(R) Core(TM)2 Quad CPU    Q6600  @ 2.40GHz");
  // Descriptor 49h also left a 4 MB L3 that no leaf 4 level replaced.
  EXPECT_EQ(c.L3CacheSize, 4096);
}

TEST(RawCollection, X2ApicTopologyFromLeaf11) {
  CpuSurveyInfo c = decode(probetest::i5_470um().apic(5));
  EXPECT_EQ(c.x2ApicPresent, 1);
  EXPECT_EQ(c.x2ApicId, 5u);
  EXPECT_EQ(c.apicId, 5);
  EXPECT_EQ(c.smtLevelCount, 2u);
  EXPECT_EQ(c.smtLevelShift, 1u);
  EXPECT_EQ(c.coreLevelCount, 4u);
  EXPECT_EQ(c.coreLevelShift, 4u);
  EXPECT_EQ(c.numLogicalPerCore, 2);
  EXPECT_EQ(c.numLogicalPerChip, 4);
  EXPECT_EQ(c.numCoresPerChip, 2);
  EXPECT_EQ(c.htLogicalProcessors, 4);
  EXPECT_EQ(c.L3CacheSize, 3072);
  EXPECT_EQ(c.L3CacheSharing, 16);

  // A type-1 level alone leaves the leaf-4 reckoning.
  LeafTable t = probetest::i5_470um();
  t.set(0xb, 0, 0, 0, 0, 1);
  c = decode(t);
  EXPECT_EQ(c.coreLevelCount, 0u);
  EXPECT_EQ(c.numCoresPerChip, 8);
  EXPECT_EQ(c.numLogicalPerChip, 16);
  EXPECT_EQ(c.numLogicalPerCore, 2);
}

TEST(RawCollection, AmdCounts) {
  CpuSurveyInfo c = decode(probetest::opteron275());
  EXPECT_EQ(c.AMD.numOfCores, 2);
  EXPECT_EQ(c.AMD.maxCoresPerChip, 2);
  EXPECT_EQ(c.AMD.extBrandId, 0xc06);
  EXPECT_EQ(c.AMD.cmpLegacyIsSet, 1);
  EXPECT_EQ(c.AMD.apmFlags, 0xfu);
  EXPECT_EQ(c.numCoresPerChip, 2);
  EXPECT_EQ(c.numLogicalPerCore, 1);
  EXPECT_EQ(c.HTTisSet, 1);

  // An APIC-id count that is a whole multiple of the cores: threads per core.
  LeafTable t = probetest::phenom940();
  t.at(1).ebx = 0x00080800;
  c = decode(t);
  EXPECT_EQ(c.AMD.maxCoresPerChip, 4);
  EXPECT_EQ(c.numCoresPerChip, 4);
  EXPECT_EQ(c.numLogicalPerChip, 8);
  EXPECT_EQ(c.numLogicalPerCore, 2);
}

TEST(RawCollection, ZeroDivisorsNeverDivide) {
  // HTT with an APIC-id count of 0 on a family-16 processor without leaf 80000008h: no
  // cores per package to divide by; one logical processor per core is taken.
  LeafTable t;
  t.vendor("AuthenticAMD", 1).set(1, 0x00100f42, 0x00000800, 0, 1u << 28).set(0x80000000, 0x80000001, 0, 0, 0);
  CpuSurveyInfo c = decode(t);
  EXPECT_EQ(c.numCoresPerChip, 0);
  EXPECT_EQ(c.numLogicalPerChip, 0);
  EXPECT_EQ(c.numLogicalPerCore, 1);
  // Intel leaf 4 says 1 core, HTT with count 0: 0 / 1.
  LeafTable i;
  i.vendor("GenuineIntel", 4).set(1, 0x6f6, 0, 0, 1u << 28).set(4, 0x00000121, 0, 0, 0, 0).set(0x80000000, 0x80000000, 0, 0, 0);
  c = decode(i);
  EXPECT_EQ(c.numLogicalPerCore, 0);
  EXPECT_EQ(c.htLogicalPerCore, 0);
}

TEST(RawCollection, Hypervisor) {
  LeafTable t = probetest::q6600();
  HypervisorInfo hv;
  decode(t, &hv);
  EXPECT_FALSE(hv.present);
  EXPECT_STREQ(hv.vendor, "");
  EXPECT_EQ(hv.versionMajor, -1);

  t.at(1).ecx |= 0x80000000u;
  uint32_t v[3];
  memcpy(v, "Microsoft Hv", 12);
  t.set(0x40000000, 0x40000005, v[0], v[1], v[2]);
  memcpy(v, "Hv#1", 4);
  t.set(0x40000001, v[0], 0, 0, 0);
  t.set(0x40000002, 17763, 0x000a0002, 3, 0x05123456);
  hv = HypervisorInfo();
  decode(t, &hv);
  EXPECT_TRUE(hv.present);
  EXPECT_STREQ(hv.vendor, "Microsoft Hv");
  EXPECT_STREQ(hv.interfaceSignature, "Hv#1");
  EXPECT_EQ(hv.versionMajor, 10);
  EXPECT_EQ(hv.versionMinor, 2);
  EXPECT_EQ(hv.build, 17763);
  EXPECT_EQ(hv.servicePack, 3);
  EXPECT_EQ(hv.serviceBranch, 5);
  EXPECT_EQ(hv.serviceNumber, 0x123456);

  // 40000001h unreadable: present and vendor set, versions unknown.
  t.failing.insert(0x40000001);
  hv = HypervisorInfo();
  CpuSurveyInfo c = decode(t, &hv);
  EXPECT_TRUE(hv.present);
  EXPECT_STREQ(hv.vendor, "Microsoft Hv");
  EXPECT_EQ(hv.versionMajor, -1);
  EXPECT_EQ(c.numCoresPerChip, 4);
}

// The hypervisor's texts hold printable characters only, up to the first NUL: under
// some hypervisors leaf 40000001h holds feature bits, not a signature.
TEST(RawCollection, HypervisorTextsAreCopiedAsRead) {
  const struct {
    const char* what;
    uint32_t vendor[3];
    uint32_t eax1;
    const char* vendorText;
    const char* interfaceText;
  } cases[] = {
      {"signature", {0x7263694d, 0x666f736f, 0x76482074}, 0x31237648, "Microsoft Hv", "Hv#1"},
      {"feature bits", {0x4b4d564b, 0x564b4d56, 0x0000004d}, 0x01007afb, "KVMKVMKVM", "\xfbz"},
      {"high and control bytes", {0x80414243, 0x7f202020, 0x0a0d0909}, 0x7f41e280, "CBA\x80   \x7f\t\t\r\n",
       "\x80\xe2" "A\x7f"},
      {"no signature", {0, 0, 0}, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LeafTable t = probetest::q6600();
    t.at(1).ecx |= 0x80000000u;
    t.set(0x40000000, 0x40000001, c.vendor[0], c.vendor[1], c.vendor[2]);
    t.set(0x40000001, c.eax1, 0, 0, 0);
    t.failing.insert(0x40000002);
    HypervisorInfo hv;
    decode(t, &hv);
    EXPECT_TRUE(hv.present);
    EXPECT_STREQ(hv.vendor, c.vendorText);
    EXPECT_STREQ(hv.interfaceSignature, c.interfaceText);
  }
}

TEST(RawCollection, UnreadableLeavesFailTheCall) {
  struct Case {
    uint32_t leaf;
    bool result;
  };
  for (Case k : {Case{0, false}, Case{1, false}, Case{0x80000000, false}, Case{4, true}, Case{0x80000002, true}}) {
    LeafTable t = probetest::q6600();
    t.failing.insert(k.leaf);
    probetest::tables()[-5] = t;
    probetest::currentCpu() = -5;
    CpuSurveyInfo c;
    HypervisorInfo hv;
    EXPECT_EQ(getCpuSurveyInfo(c, hv, 0, probetest::tableReader), k.result) << std::hex << k.leaf;
    probetest::currentCpu() = -1;
  }
  // Only the brand leaf 80000003h fails: its 16 bytes stay zero and end the text.
  LeafTable t = probetest::q6600();
  t.failing.insert(0x80000003);
  CpuSurveyInfo c = decode(t);
  EXPECT_EQ(std::string(c.cpuBrandString), "Intel(R) Core(TM");
}

TEST(RawCollection, OverrideReaderIsRemovedOnEveryWayOut) {
  LeafTable t = probetest::q6600();
  t.failing.insert(1);
  probetest::tables()[-6] = t;
  probetest::currentCpu() = -6;
  CpuSurveyInfo c;
  HypervisorInfo hv;
  EXPECT_FALSE(getCpuSurveyInfo(c, hv, 0, probetest::tableReader));
  probetest::currentCpu() = -1;
  // The next read is the instruction's again.
  cpusurvey_regs r{0, 0, 0, 0};
  ASSERT_TRUE(getCpusurvey(0, 0, r));
  CpuSurveyInfo real;
  ASSERT_TRUE(getCpuSurveyInfo(real, hv, 0, nullptr));
  EXPECT_EQ(r.eax, real.maxCpusurveyLevel);
}

TEST(RawCollection, DescriptorTraceTexts) {
  probetest::TempDir dir;
  probetest::ChildResult r = probetest::runInChild(dir.path(), [] {
    debug_on = 1;
    traceDescriptor(0x49);
    traceDescriptor(0x00);
    traceDescriptor(0xee);
    return 0;
  });
  EXPECT_NE(r.err.find("[49] = 2nd level cache: 4-MB, 16-way set associative, 64-byte line size\n"
                       "         or 3rd level cache: 4-MB, 16-way set associative, 64-byte line size (Xeon MP F6x)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[00] = Null descriptor\n"), std::string::npos);
  EXPECT_NE(r.err.find("[EE] = Unknown cache/TLB descriptor : 0xEE\n"), std::string::npos);
}

}  // namespace
