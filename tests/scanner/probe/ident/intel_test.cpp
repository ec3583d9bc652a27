// Intel identification.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "scanner/probe/cpusurvey_ident.h"
#include "scanner/probe/cpusurvey_util.h"
#include "scanner/probe/support/leaves.h"
#include "scanner/probe/support/fixture.h"

namespace {

PhysicalProcessor packageWithCoresOf(const probetest::LeafTable& t) {
  PhysicalProcessor p;
  p.cpuInfo = probetest::decode(t);
  p.brandName = p.cpuInfo.cpuBrandString;
  p.totalCores = p.coresPerPackage = p.cpuInfo.numCoresPerChip;
  p.procsPerCore = p.cpuInfo.numLogicalPerCore;
  p.totalProcs = p.totalCores * p.procsPerCore;
  return p;
}

PhysicalProcessor branded(const char* vendor, const char* brand, unsigned signature = 0) {
  PhysicalProcessor p;
  strcpy(p.cpuInfo.vendor, vendor);
  strcpy(p.cpuInfo.cpuBrandString, brand);
  p.cpuInfo.cpuSignature = signature;
  p.cpuInfo.Intel.isIntel = strcmp(vendor, "GenuineIntel") == 0;
  p.brandName = brand;
  return p;
}

TEST(IntelBrandString, Megahertz) {
  struct Case {
    const char* brand;
    int mhz;
  };
  const Case cases[] = {
      {"Intel(R) Core(TM)2 Quad CPU    Q6600  @ 2.40GHz", 2400},
      {"Intel(R) Pentium(R) 4 CPU 3.066 GHz", 3066},
      {"Mobile Intel Pentium III 866MHz", 866},
      {"Intel(R) Celeron(R) CPU 1.5GHz", 1500},
      {"Intel(R) Xeon(R) CPU 2.3456GHz", 2345},
      {"Intel(R) Xeon(R) CPU E5-2670", -1},
      {"Intel .5GHz", -1},
      {"3GHz", 3000},
      {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(IntelGetMHzFromBrandstring(c.brand), c.mhz) << c.brand;
  EXPECT_EQ(IntelGetMHzFromBrandstring(nullptr), -1);
}

TEST(IntelBrandString, FrequencyText) {
  char out[10];
  EXPECT_TRUE(IntelFreqFromBrandString("Intel(R) Core(TM)2 CPU @ 2.40GHz", out, sizeof out));
  EXPECT_STREQ(out, "2.40GHz");
  EXPECT_TRUE(IntelFreqFromBrandString("Intel Pentium III 866MHz", out, sizeof out));
  EXPECT_STREQ(out, "866MHz");
  EXPECT_FALSE(IntelFreqFromBrandString("Intel(R) Xeon(R) CPU E5-2670", out, sizeof out));
  EXPECT_FALSE(IntelFreqFromBrandString("2.40GHz", out, sizeof out));
  EXPECT_FALSE(IntelFreqFromBrandString(" 2.40GHz", out, sizeof out));
  EXPECT_FALSE(IntelFreqFromBrandString("Hz", out, sizeof out));
  // At most len - 1 characters.
  char small[4];
  EXPECT_TRUE(IntelFreqFromBrandString("x 2.40GHz", small, sizeof small));
  EXPECT_STREQ(small, "2.4");
}

TEST(IntelChecks, ModelNumberBrandAndWords) {
  EXPECT_TRUE(IntelCheckModelNumber("Intel(R) Xeon(R) CPU X5472  @ 3.00GHz", "X5472"));
  EXPECT_TRUE(IntelCheckModelNumber("Intel(R) Atom(TM) CPU N270", "N270"));
  EXPECT_FALSE(IntelCheckModelNumber("Intel(R) Xeon(R) CPU X54721 @ 3.00GHz", "X5472"));
  EXPECT_FALSE(IntelCheckModelNumber("Intel(R) Xeon(R) CPU X5472@3.00GHz", "X5472"));
  EXPECT_FALSE(IntelCheckModelNumber(nullptr, "X"));
  EXPECT_TRUE(IntelCheckBrand("Intel(R) Core(TM) I5 CPU", 6));
  EXPECT_FALSE(IntelCheckBrand("Intel(R) Core(TM) i5 CPU", 7));
  EXPECT_FALSE(IntelCheckBrand("Intel(R) Itanium 2", 3));
  EXPECT_FALSE(IntelCheckBrand("Intel(R) Core(TM) i9", 10));
  EXPECT_TRUE(IntelCheckBrand("Intel(R) Core(TM) i9-9900K", 9));
  EXPECT_TRUE(IntelCheckString("Dual-Core Intel Xeon Processor 5050", "Intel(R) Xeon(TM) Dual CPU"));
  EXPECT_FALSE(IntelCheckString("Intel Xeon Processor 3.06 GHz", "Intel(R) Xeon(TM) Dual CPU"));
  EXPECT_TRUE(IntelCheckString("Intel Pentium 4", "Intel(R) Core(TM) CPU"));
  EXPECT_FALSE(IntelCheckString(nullptr, "Intel(R) Pentium(R)"));
}

TEST(IntelChecks, ModelSuffixes) {
  EXPECT_EQ(stripModelSuffix("470UM"), "470");
  EXPECT_EQ(modelSuffix("470UM"), "UM");
  EXPECT_EQ(stripModelSuffix("P4600"), "");
  EXPECT_EQ(modelSuffix("P4600"), "");
  EXPECT_EQ(stripModelSuffix("2M"), "");
  EXPECT_EQ(stripModelSuffix("UM"), "");
}

TEST(IntelChecks, FamiliesGuessedFromTheBrand) {
  EXPECT_STREQ(IntelGuessFamily("Intel(R) Pentium(R) 4 CPU 3.00GHz"), "Pentium 4");
  EXPECT_STREQ(IntelGuessFamily("Intel(R) Pentium(R) 4 Mobile CPU"), "Pentium 4 M");
  EXPECT_STREQ(IntelGuessFamily("Intel Pentium 4 M CPU"), "Pentium 4 M");
  EXPECT_STREQ(IntelGuessFamily("Intel Pentium 4 Extreme Edition"), "Pentium 4 EE");
  EXPECT_STREQ(IntelGuessFamily("Intel Pentium M processor"), "Pentium M");
  EXPECT_STREQ(IntelGuessFamily("Intel(R) Celeron(R) D CPU"), "Celeron D");
  EXPECT_STREQ(IntelGuessFamily("Intel(R) Celeron(R) CPU"), "Celeron");
  EXPECT_EQ(IntelGuessFamily("Intel(R) Xeon(R)"), nullptr);
  EXPECT_STREQ(IntelGetFamilyFromBrandId(3), "Pentium III Xeon");
  EXPECT_STREQ(IntelGetFamilyFromBrandId(22), "Pentium M");
  EXPECT_STREQ(IntelGetFamilyFromBrandId(16), "Unknown");
  EXPECT_STREQ(IntelGetFamilyFromBrandId(0), "Unknown");
}

TEST(IntelChecks, FamilyCorrections) {
  EXPECT_EQ(IntelFixFamilyStr("Intel(R) Pentium(R) Dual-Core CPU", "Pentium"), "Pentium D");
  EXPECT_EQ(IntelFixFamilyStr("Intel(R) Core(TM)2 CPU 6600", "Pentium"), "Core2 Duo");
  EXPECT_EQ(IntelFixFamilyStr("Intel(R) Xeon(R) CPU", "Xeon"), "Xeon");
  EXPECT_EQ(IntelFixFamilyStr("Intel(R) Xeon(R) CPU", "Unknown"), "Xeon");
  EXPECT_EQ(IntelFixFamilyStr("Genuine Intel(R) CPU", "Unknown"), "Unknown");

  PlatformInfo platform;
  PhysicalProcessor p = branded("GenuineIntel", "Intel(R) Xeon(R) CPU           E5430  @ 2.66GHz");
  p.family = "Xeon MP";
  p.totalCores = 4;
  IntelFixFamily(platform, p);
  EXPECT_EQ(p.family, "Quad-Core Xeon");
  IntelFixType(platform, p);
  EXPECT_EQ(p.type, "E5430");
  p = branded("GenuineIntel", "Intel(R) Xeon(R) CPU QX9650 X5 @ 3.00GHz");
  p.family = "Xeon";
  p.type = "3.00GHz";
  IntelFixType(platform, p);
  EXPECT_EQ(p.type, "3.00GHz");  // QX9650 without Q starts with a letter
  p.family = "Unknown";
  IntelFixType(platform, p);
  EXPECT_EQ(p.type, "Unknown");
}

TEST(IntelIdentify, CatalogueByModelNumber) {
  PlatformInfo platform;
  PhysicalProcessor p = packageWithCoresOf(probetest::x5472());
  EXPECT_TRUE(identifyIntelProcessor(platform, p));
  EXPECT_EQ(p.manufacturer, "Intel");
  EXPECT_EQ(p.family, "Quad-Core Xeon");
  EXPECT_EQ(p.type, "X5472");
  EXPECT_EQ(p.cpuClockMHz, 3000);
  EXPECT_EQ(p.totalCores, 4);
  EXPECT_EQ(p.totalProcs, 4);
}

TEST(IntelIdentify, SuffixWrittenApart) {
  PlatformInfo platform;
  PhysicalProcessor p = packageWithCoresOf(probetest::i5_470um());
  EXPECT_TRUE(identifyIntelProcessor(platform, p));
  EXPECT_EQ(p.family, "Core i5");
  EXPECT_EQ(p.type, "470UM");
  EXPECT_EQ(p.coresPerPackage, 2);
  EXPECT_EQ(p.procsPerCore, 2);  // x2APIC: threads from leaf 0Bh
  EXPECT_EQ(p.totalProcs, 4);
  EXPECT_EQ(p.cpuClockMHz, 1330);
}

TEST(IntelIdentify, OlderCatalogueStageZero) {
  PlatformInfo platform;
  PhysicalProcessor p = packageWithCoresOf(probetest::q6600());
  EXPECT_TRUE(identifyIntelProcessor(platform, p));
  EXPECT_EQ(p.family, "Core2 QUAD");
  EXPECT_EQ(p.type, "Q6600");
  EXPECT_EQ(p.totalCores, 4);
  EXPECT_EQ(p.totalProcs, 4);
  EXPECT_EQ(p.procsPerCore, 1);
}

TEST(IntelIdentify, OlderCatalogueByFrequencyBusCacheAndFlags) {
  PlatformInfo platform;
  PhysicalProcessor p = packageWithCoresOf(probetest::pentium4ht());
  platform.busClockMHz = 200;
  EXPECT_TRUE(identifyIntelProcessor(platform, p));
  EXPECT_EQ(p.family, "Pentium 4");
  EXPECT_EQ(p.type, "3.00GHZ");
  // Without the bus clock a looser stage finds the same row.
  platform.busClockMHz = -1;
  PhysicalProcessor q = packageWithCoresOf(probetest::pentium4ht());
  EXPECT_TRUE(identifyIntelProcessor(platform, q));
  EXPECT_EQ(q.type, "3.00GHZ");
}

TEST(IntelIdentify, StageThreeKeepsTheRowsFamily) {
  PlatformInfo platform;
  PhysicalProcessor p = branded("GenuineIntel", "Intel(R) Xeon(TM) Dual Core CPU 3GHz", 0xf64);
  p.cpuInfo.L2CacheSize = 4096;
  EXPECT_TRUE(identifyIntelProcessor(platform, p));
  EXPECT_EQ(p.family, "Dual-Core Xeon DP");
  EXPECT_EQ(p.type, "5050");
}

TEST(IntelIdentify, FallbackToTheBrandIndex) {
  PlatformInfo platform;
  PhysicalProcessor p = branded("GenuineIntel", "Genuine Intel(R) CPU 1.66GHz", 0x6e1);
  p.cpuInfo.brandId = 0;
  EXPECT_FALSE(identifyIntelProcessor(platform, p));
  EXPECT_EQ(p.manufacturer, "Intel");
  EXPECT_EQ(p.family, "Unknown");
  EXPECT_EQ(p.type, "Unknown");

  // No brand string: the frequency text comes from the clock.
  PhysicalProcessor q = branded("GenuineIntel", "", 0x686);
  q.cpuInfo.brandId = 2;
  q.cpuClockMHz = 999;
  EXPECT_FALSE(identifyIntelProcessor(platform, q));
  EXPECT_EQ(q.family, "Pentium III");
  EXPECT_EQ(q.type, "999MHz");

  PhysicalProcessor itanium = branded("GenuineIntel", "Intel(R) Itanium(R) 2 Processor 1.6GHz", 0x1f00);
  EXPECT_FALSE(identifyIntelProcessor(platform, itanium));
  EXPECT_EQ(itanium.family, "Itanium 2");
  EXPECT_EQ(itanium.type, "");
}

TEST(IntelIdentify, OtherVendorsOnlyGetTheClock) {
  PlatformInfo platform;
  PhysicalProcessor p = branded("AuthenticAMD", "AMD Athlon(tm) 64 Processor 1.8GHz");
  EXPECT_FALSE(identifyIntelProcessor(platform, p));
  EXPECT_EQ(p.cpuClockMHz, 1800);
  EXPECT_EQ(p.manufacturer, "Unknown");
}

TEST(IntelIdentify, ItaniumRowsAreFoundOnlyBySignatureAndSpeed) {
  PhysicalProcessor p = branded("GenuineIntel", "Intel(R) Itanium(R) Processor 9050 @ 1.60GHz", 0x1f000);
  EXPECT_TRUE(IntelLookupNewTable(p));
  EXPECT_EQ(p.family, "Itanium 2");
  EXPECT_EQ(p.type, "9050");
}

TEST(IntelIdentify, OneRowBySignatureAndSpeedAlsoWalksTheStrippedModels) {
  probetest::TempDir dir;
  probetest::ChildResult r = probetest::runInChild(dir.path(), [] {
    debug_on = 1;
    PhysicalProcessor p = branded("GenuineIntel", "Intel(R) Core(TM) i7 CPU @ 3.33GHz", 0x206c2);
    if (!IntelLookupNewTable(p)) return 2;
    return p.type == "980X" && p.family == "Core i7" ? 0 : 3;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* line : {"IntelLookupNewTable() ITERATION 2 hits=1\n",
                           "IntelLookupNewTable() ITERATION 2A trying stripped model='980'\n",
                           "IntelLookupNewTable() ITERATION 2A hits=1\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
}

TEST(IntelIdentify, OlderCatalogueRowsAndRanges) {
  const std::map<std::string, int> families = {
      {"Pentium 4", 262},     {"Xeon", 259},          {"Core2 Duo", 97},        {"Pentium III", 96},
      {"Celeron M", 96},      {"Celeron", 87},        {"Celeron D", 80},        {"Pentium D", 56},
      {"Pentium 4 M", 54},    {"Pentium III M", 53},  {"Pentium", 46},          {"Pentium M", 43},
      {"Core Duo", 32},       {"Pentium III Xeon", 30}, {"Pentium II", 29},     {"Itanium", 17},
      {"Core2 Extreme", 14},  {"Pentium Pro", 13},    {"Xeon MP", 12},          {"Itanium 2", 12},
      {"Pentium EE", 11},     {"Core Solo", 10},      {"Pentium II M", 9},      {"Pentium II Xeon", 7},
      {"Pentium 4 EE", 7},    {"Dual-Core Xeon DP", 6}, {"Core2 QUAD", 4}};
  const std::set<int> quadPumped = {0, 400, 533, 664, 667, 800, 1066, 1333, 1600};
  std::map<std::string, int> counted;
  int rows = 0, noSignature = 0, withCounts = 0;
  for (const IntelTableRow* r = intelTable; r->fullName; ++r, ++rows) {
    ++counted[r->family];
    if (r->signature == 0) ++noSignature;
    EXPECT_EQ(r->cores == -1, r->threads == -1) << r->fullName;
    if (r->cores != -1) ++withCounts;
    EXPECT_TRUE(quadPumped.count(r->bus) || (r->bus >= 50 && r->bus <= 266)) << r->fullName << " " << r->bus;
    EXPECT_GE(r->cache, 0);
    EXPECT_LE(r->cache, 24576);
    EXPECT_EQ(r->signature & ~0xfff, 0) << r->fullName;
    std::string f = r->frequency;
    EXPECT_TRUE(f.size() > 3 && (f.ends_with("MHz") || f.ends_with("GHz"))) << r->fullName;
  }
  EXPECT_EQ(rows, 1442);
  EXPECT_EQ(noSignature, 17);
  EXPECT_EQ(withCounts, 4);
  EXPECT_EQ(counted, families);
}

TEST(IntelIdentify, NewerCatalogueRowsAndRanges) {
  struct Family { int brandType; int rows; };
  const std::map<std::string, Family> families = {
      {"Pentium", {0, 47}},       {"Pentium M", {0, 51}},      {"Pentium 4", {0, 94}},
      {"Celeron", {1, 14}},       {"Celeron M", {1, 56}},      {"Celeron D", {1, 69}},
      {"Xeon", {2, 23}},          {"Dual-Core Xeon", {2, 73}}, {"Quad-Core Xeon", {2, 119}},
      {"Itanium 2", {3, 26}},     {"Core2 Extreme", {4, 9}},   {"Core Solo", {4, 12}},
      {"Core2 QUAD", {4, 23}},    {"Core Duo", {4, 26}},       {"Core2 Duo", {4, 38}},
      {"Core2 Duo Mobile", {4, 81}}, {"Core i3", {5, 16}},     {"Core i5", {6, 28}},
      {"Core i7", {7, 39}},       {"Atom", {8, 24}}};
  std::map<std::string, int> counted;
  int rows = 0, noSignature = 0;
  for (const NewIntelTableRow* r = newIntelTable; r->brandType != -1; ++r, ++rows) {
    ++counted[r->family];
    auto f = families.find(r->family);
    ASSERT_NE(f, families.end()) << r->model;
    EXPECT_EQ(r->brandType, f->second.brandType) << r->model;
    if (r->signature == 0) ++noSignature;
    EXPECT_EQ(r->signature & ~0xfffff, 0) << r->model;
    const bool manyCores = !strcmp(r->model, "8280") && r->cores == 28;  // the one later part
    EXPECT_TRUE(r->cores == 1 || r->cores == 2 || r->cores == 4 || r->cores == 6 || r->cores == 8 || manyCores)
        << r->model;
    EXPECT_EQ(r->threads, -1) << r->model;
    EXPECT_GT(r->speed, 0.0f) << r->model;
  }
  EXPECT_EQ(rows, 868);
  EXPECT_EQ(noSignature, 45);
  for (const auto& [name, f] : families) EXPECT_EQ(counted[name], f.rows) << name;
}

// The rows the catalogues are described by stand in them as given.
TEST(IntelIdentify, CataloguesHoldTheirTellingRows) {
  struct Old { const char* fullName; const char* frequency; int flags, bus, cache, signature; const char* family;
               const char* type; int cores, threads; };
  const Old old[] = {
      {"Dual-Core Intel Xeon Processor 5000 Sequence 5050", "3GHz", 0, 667, 4096, 0xf64, "Dual-Core Xeon DP", "5050", -1, -1},
      {"Intel Celeron D Processor 310", "2.13GHz", 0, 533, 256, 0xf41, "Celeron D", "310", -1, -1},
      {"Intel Core2 Quad Processor Q6600", "2.40GHz", 14, 1066, 8192, 0x6f7, "Core2 QUAD", "Q6600", 4, 4},
      {"Mobile Intel Pentium III Processors 866 MHz", "866MHz", 8, 133, 512, 0x6b1, "Pentium III M", "866MHZ", -1, -1}};
  for (const Old& o : old) {
    bool found = false;
    for (const IntelTableRow* r = intelTable; r->fullName && !found; ++r)
      found = !strcmp(r->fullName, o.fullName) && !strcmp(r->frequency, o.frequency) && r->flags == o.flags &&
              r->bus == o.bus && r->cache == o.cache && r->signature == o.signature && !strcmp(r->family, o.family) &&
              !strcmp(r->type, o.type) && r->cores == o.cores && r->threads == o.threads;
    EXPECT_TRUE(found) << o.fullName;
  }
  struct New { int brandType; const char* model; int signature; float speed; int cache; const char* family; int cores; };
  const New rows[] = {{6, "470UM", 0x20655, 1330.0f, 3072, "Core i5", 2},
                      {1, "P4600", 0x20655, 2000.0f, 2048, "Celeron M", 2},
                      {2, "X5472", 0x1067a, 3000.0f, 12288, "Quad-Core Xeon", 4},
                      {2, "W3670", 0, 3200.0f, 12288, "Xeon", 6},
                      {1, "347", 0xf64, 3060.0f, 512, "Celeron D", 1},
                      {0, "713", 0x695, 1100.0f, 1024, "Pentium M", 1}};
  for (const New& n : rows) {
    bool found = false;
    for (const NewIntelTableRow* r = newIntelTable; r->brandType != -1 && !found; ++r)
      found = r->brandType == n.brandType && !strcmp(r->model, n.model) && r->signature == n.signature &&
              r->speed == n.speed && r->cache == n.cache && !strcmp(r->family, n.family) && r->cores == n.cores;
    EXPECT_TRUE(found) << n.model;
  }
}

}  // namespace
