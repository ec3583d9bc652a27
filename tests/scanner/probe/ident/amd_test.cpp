// AMD, the older vendors, and the order of the identifications.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scanner/probe/cpusurvey_amd_tables.h"
#include "scanner/probe/cpusurvey_ident.h"
#include "scanner/probe/support/leaves.h"

namespace {

// brandName is filled by hand because the identification reads it as well as the string inside
// cpuInfo.
PhysicalProcessor packageOf(const probetest::LeafTable& t) {
  PhysicalProcessor p;
  p.cpuInfo = probetest::decode(t);
  p.brandName = p.cpuInfo.cpuBrandString;
  return p;
}

// Makes an AMD package without CPUID tables. A clock or bus of -1 means unknown.
PhysicalProcessor amd(unsigned signature, const char* brand = "", int l2 = 256, int clock = -1, int bus = -1) {
  PhysicalProcessor p;
  strcpy(p.cpuInfo.vendor, "AuthenticAMD");
  p.cpuInfo.AMD.isAmd = 1;
  p.cpuInfo.cpuSignature = signature;
  // Adds the extended family to the base one: 100f42h gives 15 + 1 = 16, 200f31h gives 15 + 2 =
  // 17, and 681h simply 6.
  p.cpuInfo.cpuFamily = static_cast<int>(((signature >> 8) & 0xf) + ((signature >> 20) & 0xff));
  strcpy(p.cpuInfo.cpuBrandString, brand);
  p.brandName = brand;
  p.cpuInfo.L2CacheSize = l2;
  p.cpuClockMHz = clock;
  p.busClockMHz = bus;
  return p;
}

TEST(AmdIdentify, FixtureProcessorsAreNamed) {
  struct Case {
    const char* name;
    probetest::LeafTable table;
    const char* family;
    const char* type;
  };
  // One processor for each of the three brand id schemes, all entered through identifyProcessor,
  // so the choice of scheme is tested along with the lookup.
  const Case cases[] = {
      {"OPT brand id", probetest::opteron275(), "Opteron DualCore", "275"},
      {"NPT brand id", probetest::athlon64x2(), "Athlon 64 X2", "4800+"},
      {"family 10h brand id", probetest::phenom940(), "Phenom II X4", "940"},
  };
  for (const Case& c : cases) {
    PlatformInfo platform;
    PhysicalProcessor p = packageOf(c.table);
    EXPECT_TRUE(identifyProcessor(platform, p, 0)) << c.name;
    EXPECT_EQ(p.manufacturer, "AMD") << c.name;
    EXPECT_EQ(p.family, c.family) << c.name;
    EXPECT_EQ(p.type, c.type) << c.name;
  }
}

TEST(AmdIdentify, OlderFamiliesBySignatureAndBrandString) {
  PlatformInfo platform;
  PhysicalProcessor k62 = amd(0x58c);
  EXPECT_TRUE(identifyAmdProcessor(platform, k62, 0));
  EXPECT_EQ(k62.family, "K6-2");
  // The signature alone names this family and yields no model number, so the type becomes empty
  // and does not stay "Unknown".
  EXPECT_EQ(k62.type, "");

  PhysicalProcessor xp = amd(0x681, "AMD Athlon(tm) XP 2400+");
  EXPECT_TRUE(identifyAmdProcessor(platform, xp, 0));
  EXPECT_EQ(xp.family, "Athlon XP");
  EXPECT_EQ(xp.type, "2400+");

  // No number in the brand: the clock gives the type, or the rating table does.
  PhysicalProcessor a9 = amd(0x642, "AMD Athlon(tm) Processor", 256, 1667, 133);
  EXPECT_TRUE(identifyAmdProcessor(platform, a9, 0));
  EXPECT_EQ(a9.family, "Athlon");
  EXPECT_EQ(a9.type, "1667");
  // Same brand, clock, bus and cache as before, but model 8 makes it an Athlon XP, whose type is
  // the rating 2000+ and not the clock.
  PhysicalProcessor a14 = amd(0x681, "AMD Athlon(tm) Processor", 256, 1667, 133);
  EXPECT_TRUE(identifyAmdProcessor(platform, a14, 0));
  EXPECT_EQ(a14.family, "Athlon XP");
  EXPECT_EQ(a14.type, "2000+");

  PhysicalProcessor fast = amd(0x681, "AMD Athlon(tm) Processor", 256, 2400, 133);
  EXPECT_FALSE(identifyAmdProcessor(platform, fast, 0));  // above the speed list: no rating

  // The manufacturer is set before the name lookup fails, so a false result can still leave a
  // package marked as AMD.
  PhysicalProcessor duronMp = amd(0x670, "AMD Duron(tm) MP");
  EXPECT_FALSE(identifyAmdProcessor(platform, duronMp, 0));  // id 12 has no name
  EXPECT_EQ(duronMp.manufacturer, "AMD");
  EXPECT_EQ(duronMp.family, "Unknown");
}

TEST(AmdIdentify, RatingsAndNearestValues) {
  // Lists are ascending and end with 0, which doubles as the "no match" result.
  const int list[] = {1000, 1100, 1300, 1333, 0};
  // 1050 lies midway between 1000 and 1100, and a tie goes to the higher value. 1316 is 16 above
  // 1300 and 17 below 1333, so it goes down.
  EXPECT_EQ(findNearest(1050, list), 1100);
  EXPECT_EQ(findNearest(1316, list), 1300);
  // The ends differ: a value below the list takes its first entry, while one above the last entry
  // gives 0.
  EXPECT_EQ(findNearest(900, list), 1000);
  EXPECT_EQ(findNearest(1400, list), 0);
  EXPECT_EQ(findNearest(1333, list), 1333);
  PhysicalProcessor p = amd(0x680, "", 256, 479, 92);
  EXPECT_EQ(getNominalSpeed(p), 0);  // 480 is below 500
  EXPECT_EQ(getNominalBus(p), 0);    // 90 is below 100
  // Measured clocks are a little off, so they are rounded before the lookup: 2095 to 2100 and 197
  // to 200. Together with the 512 KB cache they select rating 3000.
  p = amd(0x680, "", 512, 2095, 197);
  EXPECT_EQ(getNominalSpeed(p), 2100);
  EXPECT_EQ(getNominalBus(p), 200);
  EXPECT_EQ(getRating(athlonRatingTable, p), 3000);
  p = amd(0x680, "", 256, 2083, 166);
  // The order of the rows in athlonRatingTable therefore carries meaning, unlike in the brand
  // tables, where TablesByName demands unique keys.
  EXPECT_EQ(getRating(athlonRatingTable, p), 2600);  // the first of two rows wins
  p = amd(0x6a0, "", 512, 2200, 200);
  EXPECT_EQ(getRating(sempronRatingTable, p), 3300);
  char out[16];
  // For id 13 the text is the clock itself, without a plus sign. Id 20 finds no rating for the
  // same processor, and the buffer is not looked at after that failure.
  EXPECT_TRUE(printRating(out, amd(0x6a0, "", 256, 1200, 133), 13));
  EXPECT_STREQ(out, "1200");
  EXPECT_FALSE(printRating(out, amd(0x6a0, "", 256, 1200, 133), 20));
  EXPECT_STREQ(getFamilyName(30), "Turion X2");
  // The id behind the Duron MP case above; callers must expect null for a number without a name.
  EXPECT_EQ(getFamilyName(12), nullptr);
  EXPECT_EQ(getFamilyName(0), nullptr);
}

TEST(AmdIdentify, SmbiosCorrectsTheCoreCount) {
  PlatformInfo platform;
  SmbiosInfo::Chip chip;
  // Four cores in the socket with two active: the two that CPUID shows are then corrected to the
  // total of 4.
  chip.totalCores = 4;
  chip.activeCores = 2;
  platform.smbios.chips = {chip};
  PhysicalProcessor p = packageOf(probetest::athlon64x2());
  identifyAmdProcessor(platform, p, 0);
  EXPECT_EQ(p.cpuInfo.AMD.numOfCores, 4);
  // With all four active the record gives no reason to change the count, so the decoded 2 stays.
  platform.smbios.chips[0].activeCores = 4;
  // A fresh package is needed, since the first call has already overwritten the core count in p.
  PhysicalProcessor q = packageOf(probetest::athlon64x2());
  identifyAmdProcessor(platform, q, 0);
  EXPECT_EQ(q.cpuInfo.AMD.numOfCores, 2);
  PhysicalProcessor r = packageOf(probetest::athlon64x2());
  identifyAmdProcessor(platform, r, 1);  // no socket record for the second package
  EXPECT_EQ(r.cpuInfo.AMD.numOfCores, 2);
}

TEST(AmdIdentify, BrandStringsOfOtherVendors) {
  struct Case {
    const char* brand;
    bool result;
    const char* family;
    const char* type;
  };
  // The word "Processor" matters: "XP 2400+" without it still names the family but leaves the type
  // Unknown, while "XP Processor 2400+" gives both. Quad-Core and Embedded Opterons are refused
  // outright.
  const Case cases[] = {
      {"AMD Opteron(tm) Processor 8218 HE", true, "Opteron", "8218 HE"},
      {"Dual-Core AMD Opteron(tm) Processor 2218", true, "Opteron DualCore", "2218"},
      {"Quad-Core AMD Opteron(tm) Processor 2350", false, "Unknown", "Unknown"},
      {"Embedded AMD Opteron(tm) Processor 1212", false, "Unknown", "Unknown"},
      {"AMD Sempron(tm) Processor 3000+", true, "Sempron", "3000+"},
      {"Mobile AMD Sempron(tm) Processor 3400+", true, "Sempron Mobile", "3400+"},
      {"AMD Sempron(tm) Processor LE-1250", true, "Sempron 64", "LE-1250"},
      {"AMD Athlon(tm) 64 X2 Dual Core Processor 4800+", true, "Athlon 64 X2", "4800+"},
      {"AMD Athlon(tm) 64 FX-60 Dual Core Processor", true, "Athlon 64 FX", "FX-60"},
      {"AMD Athlon(tm) XP 2400+", true, "Athlon XP", "Unknown"},
      {"AMD Athlon(tm) XP Processor 2400+", true, "Athlon XP", "2400+"},
      {"AMD Turion(tm) 64 X2 Mobile Technology TL-56", true, "Turion X2", "TL-56"},
      {"AMD Turion(tm) 64 Mobile Technology MK-36", true, "Turion Mobile", "MK-36"},
      {"AMD Duron(tm) processor", true, "Duron", "Unknown"},
      {"Intel(R) Core(TM) i7 CPU 920 @ 2.67GHz", false, "Unknown", "Unknown"},
  };
  for (const Case& c : cases) {
    PhysicalProcessor p;
    // The vendor is not AMD, so brandName alone has to decide.
    strcpy(p.cpuInfo.vendor, "GenuineIntel");
    p.brandName = c.brand;
    PlatformInfo platform;
    EXPECT_EQ(identifyAmdProcessor(platform, p, 0), c.result) << c.brand;
    EXPECT_EQ(p.family, c.family) << c.brand;
    EXPECT_EQ(p.type, c.type) << c.brand;
    // On this path a failure leaves all three texts at Unknown. That differs from a real AMD
    // vendor, where the manufacturer stays set after a failed lookup.
    EXPECT_EQ(p.manufacturer, c.result ? "AMD" : "Unknown") << c.brand;
  }
}

TEST(AmdBrandId, OptScheme) {
  PlatformInfo platform;
  PhysicalProcessor p = amd(0xf51);
  // The low five bits of 6bh are 11, and a %YY% field turns 11 into 60, which gives 160. The upper
  // three bits choose the row.
  p.cpuInfo.brandId = 0x6b;
  EXPECT_TRUE(identifyByBrandId_OPT(platform, p));
  EXPECT_EQ(p.family, "Opteron");
  EXPECT_EQ(p.type, "160");
  p = amd(0xf4a);
  // The wider id keeps its number in six bits: 113h is index 4 with number 19. Row 4 has the
  // pattern %XX%00+, and 19 fills in as 41.
  p.cpuInfo.AMD.extBrandId = 0x113;
  EXPECT_TRUE(identifyByBrandId_OPT(platform, p));
  EXPECT_EQ(p.family, "Athlon 64");
  EXPECT_EQ(p.type, "4100+");
  p = amd(0xf4a);
  // Index 4 exists but the number is 0, which marks an engineering sample and still counts as
  // identified.
  p.cpuInfo.AMD.extBrandId = 4 << 6;
  EXPECT_TRUE(identifyByBrandId_OPT(platform, p));
  EXPECT_EQ(p.type, "Engineering sample");
  p = amd(0xf4a);
  // Index 7 has no row, so the call fails and must leave family and type as they were.
  p.cpuInfo.AMD.extBrandId = (7 << 6) | 3;
  EXPECT_FALSE(identifyByBrandId_OPT(platform, p));
  EXPECT_EQ(p.family, "Unknown");
  EXPECT_EQ(p.type, "Unknown");
}

TEST(AmdBrandId, NptScheme) {
  PlatformInfo platform;
  // Socket 3, one core, index 4, pwrLmt 2, NN 9.
  PhysicalProcessor p = amd(0x40fb2);
  // The socket is read from bits 4 and 5, so 30h means socket 3.
  p.cpuInfo.extFeatureEax = 0x30;
  // The index starts at bit 9 and NN fills the low bits. The 1 placed at bit 6 comes out as pwrLmt
  // 2, so that field is not taken over as it stands.
  p.cpuInfo.extFeatureEbx = (4u << 9) | (1u << 6) | 9;
  p.cpuInfo.AMD.numOfCores = 1;
  EXPECT_TRUE(identifyByBrandId_NPT(platform, p));
  EXPECT_EQ(p.family, "Athlon 64");
  EXPECT_EQ(p.type, "2400+");
  PhysicalProcessor es = amd(0x40fb2);
  // Only the core count is set and no brand fields. The call still returns true, but names no
  // family.
  es.cpuInfo.AMD.numOfCores = 1;
  EXPECT_TRUE(identifyByBrandId_NPT(platform, es));
  EXPECT_EQ(es.family, "Unknown");
  // A family-17 processor (extended family 2) goes the NPT way.
  PhysicalProcessor f17 = amd(0x200f31);
  EXPECT_EQ(f17.cpuInfo.cpuFamily, 17);
  f17.cpuInfo.AMD.numOfCores = 1;
  EXPECT_TRUE(identifyByBrandId(platform, f17));
  EXPECT_EQ(f17.family, "Unknown");
}

TEST(AmdBrandId, Family10hScheme) {
  PlatformInfo platform;
  // Packs the brand fields into one register: string2 in bits 0 to 3, model from bit 4, string1
  // from bit 11 and pkg from bit 28. Nothing is masked, so a model above 127 or a string2 above 15
  // would spill into its neighbour. The page bit stays 0 for these small values.
  auto make = [](unsigned pkg, unsigned string1, unsigned model, unsigned string2, int cores) {
    PhysicalProcessor p = amd(0x100f42);
    p.cpuInfo.extFeatureEbx = (pkg << 28) | (string1 << 11) | (model << 4) | string2;
    p.cpuInfo.AMD.numOfCores = cores;
    return p;
  };
  // Model 56 goes into the middle of the type, and string2 11 adds the suffix, with its leading
  // space coming from the suffix text.
  PhysicalProcessor p = make(0, 1, 56, 11, 4);
  EXPECT_TRUE(identifyByBrandId(platform, p));
  EXPECT_EQ(p.family, "Opteron QuadCore");
  EXPECT_EQ(p.type, "2356 HE");
  p = make(1, 3, 40, 0, 4);
  EXPECT_TRUE(identifyByBrandId(platform, p));
  EXPECT_EQ(p.type, "94000");
  p = make(2, 1, 5, 0, 2);
  EXPECT_TRUE(identifyByBrandId(platform, p));
  EXPECT_EQ(p.family, "Turion II");
  EXPECT_EQ(p.type, "M504");
  // A model of 0 is accepted without a name, whereas the core count of 0 in the next case makes
  // the whole lookup fail.
  p = make(1, 3, 0, 0, 4);
  EXPECT_TRUE(identifyByBrandId(platform, p));
  EXPECT_EQ(p.family, "Unknown");
  p = make(1, 3, 40, 0, 0);
  EXPECT_FALSE(identifyByBrandId(platform, p));
  // Without a core count (nc -1) every suffix of the pkg, page and string2 is collected.
  EXPECT_EQ(modelSuffix10h(1, 0, -1, 1), "1000e00e00e0T");
  // The third argument is the core count less one, so 3 asks for a quad core and finds a single
  // suffix.
  EXPECT_EQ(modelSuffix10h(1, 0, 3, 10), " SE");
}

// The four tables by their names: their sizes, their first rows and keys that no two rows share.
TEST(AmdBrandId, TablesByName) {
  // This table has no row count of its own: a row with index 0 ends it, so no real row may use
  // that index. The other three carry their sizes.
  int opt = 0;
  while (amdBrandTableOPT[opt].index != 0) ++opt;
  EXPECT_EQ(opt, 49);
  EXPECT_EQ(amdBrandTableOPT[0].index, 4);
  EXPECT_STREQ(amdBrandTableOPT[0].pattern, "%XX%00+");
  EXPECT_STREQ(amdBrandTableOPT[opt - 1].family, "Opteron DualCore");
  EXPECT_EQ(amdBrandTableNPTRows, 79);
  EXPECT_STREQ(amdBrandTableNPT[amdBrandTableNPTRows - 1].family, "Athlon 64 X2");
  EXPECT_EQ(amdBrandTable10hRows, 96);
  EXPECT_EQ(amdModelSuffix10hRows, 115);
  // Compares each row with all later ones through a key function, which may return an int or a
  // vector. Unique keys mean that a lookup cannot depend on the order of the rows.
  auto unique = [](auto rows, int n, auto key) {
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j)
        if (key(rows[i]) == key(rows[j])) return false;
    return true;
  };
  // Passing opt keeps the closing row out of the comparison.
  EXPECT_TRUE(unique(amdBrandTableOPT, opt, [](const OptRow& r) { return r.index; }));
  EXPECT_TRUE(unique(amdBrandTableNPT, amdBrandTableNPTRows,
                     [](const NptRow& r) { return std::vector<int>{r.socket, r.cmpCap, r.index, r.pwrLmt}; }));
  EXPECT_TRUE(unique(amdBrandTable10h, amdBrandTable10hRows,
                     [](const BrandRow10h& r) { return std::vector<int>{r.pkg, r.page, r.nc, r.string1}; }));
  EXPECT_TRUE(unique(amdModelSuffix10h, amdModelSuffix10hRows,
                     [](const SuffixRow10h& r) { return std::vector<int>{r.pkg, r.page, r.nc, r.string2}; }));
}

TEST(AmdBrandId, Templates) {
  // A marker value, used to show that a failed call leaves the output alone.
  std::string out = "kept";
  // The number is converted before it goes in: 11 in %YY% becomes 60, and 36 in %ZZ% below also
  // becomes 60.
  EXPECT_TRUE(fillTypeFromTemplate(out, "1%YY% HE", 11));
  EXPECT_EQ(out, "160 HE");
  EXPECT_TRUE(fillTypeFromTemplate(out, "FX-%ZZ%", 36));
  EXPECT_EQ(out, "FX-60");
  // A pattern without a field is copied as it stands and the number is ignored.
  EXPECT_TRUE(fillTypeFromTemplate(out, "plain", 1));
  EXPECT_EQ(out, "plain");
  out = "kept";
  EXPECT_FALSE(fillTypeFromTemplate(out, "1%PP%", 3));  // a field of the other scheme
  // The field has no closing percent sign, so the pattern is refused instead of being copied in
  // part.
  EXPECT_FALSE(fillTypeFromTemplate(out, "x%Y", 3));
  EXPECT_EQ(out, "kept");
  // The last argument matters for %TT%: 5 together with 1 becomes 30. In the %RR% case below, 26
  // becomes 25.
  EXPECT_TRUE(fillTypeFromTemplate_NPT(out, "BE-2%TT%0", 5, 1));
  EXPECT_EQ(out, "BE-2300");
  EXPECT_TRUE(fillTypeFromTemplate_NPT(out, "LE-1%RR%0", 26, 0));
  EXPECT_EQ(out, "LE-1250");
}

TEST(AmdMagnyCours, CoreCountsBeforeGrouping) {
  PlatformInfo platform;
  strcpy(platform.cpuInfo.cpuBrandString, "AMD Opteron(tm) Processor 6174");
  // Starts at twice the real count, to be halved to the 12 cores of this model.
  platform.cpuInfo.numCoresPerChip = 24;
  ProcessorInfo a, b;
  strcpy(a.cpuInfo.cpuBrandString, "AMD Opteron(tm) Processor 6128 HE");
  // Not one of the 61xx models, so its 6 cores must come through unchanged, although its neighbour
  // in the same list is corrected.
  strcpy(b.cpuInfo.cpuBrandString, "AMD Opteron(tm) Processor 2435");
  b.cpuInfo.numCoresPerChip = 6;
  platform.processors = {a, b};
  EXPECT_TRUE(handleOpteronMagnyCours(platform));
  EXPECT_EQ(platform.cpuInfo.numCoresPerChip, 12);
  // The logical count is rewritten together with the cores; with one thread per core the two must
  // be equal for the grouping that follows.
  EXPECT_EQ(platform.cpuInfo.numLogicalPerChip, 12);
  EXPECT_EQ(platform.cpuInfo.numLogicalPerCore, 1);
  EXPECT_EQ(platform.processors[0].cpuInfo.numCoresPerChip, 8);
  EXPECT_EQ(platform.processors[1].cpuInfo.numCoresPerChip, 6);
  // An empty platform has no matching brand string, and false reports that nothing was handled.
  PlatformInfo none;
  EXPECT_FALSE(handleOpteronMagnyCours(none));
}

TEST(Legacy, VendorsByTheirText) {
  PlatformInfo platform;
  struct Case {
    const char* vendor;
    unsigned signature;
    const char* manufacturer;
    const char* family;
  };
  // A known vendor is enough for a true result, even when the family stays Unknown. The UMC text
  // ends in a space because vendor strings are 12 characters long.
  const Case cases[] = {
      {"CentaurHauls", 0x6a9, "VIA", "Unknown"},    {"CyrixInstead", 0x524, "Cyrix", "6x86"},
      {"CyrixInstead", 0x540, "Cyrix", "Unknown"},  {"UMC UMC UMC ", 0x410, "UMC", "Unknown"},
      {"Geode by NSC", 0x540, "National Semiconductors", "Unknown"},
  };
  for (const Case& c : cases) {
    PhysicalProcessor p;
    strcpy(p.cpuInfo.vendor, c.vendor);
    p.cpuInfo.cpuSignature = c.signature;
    // A lure for the check at the end of the loop: any step that parsed this text would set the
    // clock to 1800.
    strcpy(p.cpuInfo.cpuBrandString, "Processor 1.8GHz");
    EXPECT_TRUE(identifyProcessor(platform, p, 0)) << c.vendor;
    EXPECT_EQ(p.manufacturer, c.manufacturer) << c.vendor;
    EXPECT_EQ(p.family, c.family) << c.vendor;
    EXPECT_EQ(p.type, "Unknown") << c.vendor;
    // The Intel step never ran: it would have taken the clock from the brand string.
    EXPECT_EQ(p.cpuClockMHz, -1) << c.vendor;
  }
  PhysicalProcessor gxm;
  strcpy(gxm.cpuInfo.vendor, "CyrixInstead");
  // The same signature gave Unknown in the table above. What changes here is the extended level
  // together with the 500h in extFeatureEax, which name the GXm.
  gxm.cpuInfo.cpuSignature = 0x540;
  gxm.cpuInfo.maxCpusurveyExtLevel = 0x80000001;
  gxm.cpuInfo.extFeatureEax = 0x500;
  EXPECT_TRUE(identifyLegacyProcessor(platform, gxm));
  EXPECT_EQ(gxm.family, "6x86/GXm");
}

TEST(Identify, AnIntelPackageTheTablesMissReachesTheAmdStepUnchanged) {
  PlatformInfo platform;
  PhysicalProcessor p;
  strcpy(p.cpuInfo.vendor, "GenuineIntel");
  // The clock can be read from this text although the model is not in the tables, which is how a
  // failed Intel step leaves traces.
  strcpy(p.cpuInfo.cpuBrandString, "Genuine Intel(R) CPU 0000 @ 2.00GHz");
  p.brandName = p.cpuInfo.cpuBrandString;
  p.cpuInfo.cpuSignature = 0x906ea;
  EXPECT_FALSE(identifyProcessor(platform, p, 0));
  // Both values come from the Intel step and must survive the AMD step, which runs next, finds
  // nothing and returns false.
  EXPECT_EQ(p.manufacturer, "Intel");
  EXPECT_EQ(p.cpuClockMHz, 2000);
}

}  // namespace
