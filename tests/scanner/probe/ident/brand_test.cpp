// The extended brand code.
#include <gtest/gtest.h>

#include <cstring>

#include "scanner/probe/cpusurvey_brand.h"

// As a reader of the exports declares them: plain names, without type decoration.
extern "C" int getCpuExtBrand(const CpuSurveyInfo* info, int packageCount);
// The header is included as well, so these repeated declarations must agree with it in types and
// linkage or the file will not compile.
extern "C" const char* getCpuExtBrandString(int code);

namespace {

TEST(ExtBrand, PlainNames) {
  CpuSurveyInfo none;
  // Function pointers allow no conversion of arguments or results, so these two lines also pin the
  // exact signatures.
  int (*code)(const CpuSurveyInfo*, int) = getCpuExtBrand;
  const char* (*text)(int) = getCpuExtBrandString;
  EXPECT_EQ(code(&none, 1), 0);
  EXPECT_EQ(text(0), nullptr);
}

// Family and model take just the base digits of the signature: f51h gives family 15 and model 5,
// and extended fields are not added.
CpuSurveyInfo cpu(const char* vendor, unsigned signature, int brandId = 0, const char* brand = "") {
  CpuSurveyInfo c;
  strcpy(c.vendor, vendor);
  c.cpuSignature = signature;
  c.cpuFamily = (signature >> 8) & 0xf;
  c.cpuModel = (signature >> 4) & 0xf;
  c.brandId = brandId;
  strcpy(c.cpuBrandString, brand);
  return c;
}

TEST(ExtBrand, Codes) {
  struct Case {
    const char* name;
    CpuSurveyInfo info;
    int packages;
    int code;
  };
  CpuSurveyInfo p3mobile = cpu("GenuineIntel", 0x650);
  // The array is indexed by the CPUID cache descriptor byte itself, so this marks descriptor 44h
  // as present.
  p3mobile.descriptorSeen[0x44] = 1;
  CpuSurveyInfo celeron66 = cpu("GenuineIntel", 0x660);
  celeron66.descriptorSeen[0x41] = 1;
  // This processor and the next share signature and brand text; only the L2 size differs. 64 KB
  // gives code 37 and 256 KB gives 40.
  CpuSurveyInfo duron = cpu("AuthenticAMD", 0x660, 0, "AMD Duron(tm)");
  duron.L2CacheSize = 64;
  CpuSurveyInfo athlon66 = cpu("AuthenticAMD", 0x660, 0, "AMD Duron(tm)");
  athlon66.L2CacheSize = 256;
  CpuSurveyInfo opteronExt = cpu("AuthenticAMD", 0xf51);
  // The index sits above the six number bits, which stay 0 here because the code depends on the
  // index alone.
  opteronExt.AMD.extBrandId = 0x30 << 6;
  // Several rows fix the order of the tests. Brand id 1 gives 7 even for another vendor, brand id
  // 11 turns the Xeon MP from 14 into 13, and signature f29h moves from 12 to 13 once there are
  // two packages.
  const Case cases[] = {
      {"brand id 1 before any vendor test", cpu("CentaurHauls", 0x6a0, 1), 1, 7},
      {"Intel 65h with descriptor 44h", p3mobile, 1, 6},
      {"Intel 66h with descriptor 41h", celeron66, 1, 7},
      {"Intel 66h without", cpu("GenuineIntel", 0x660), 1, 5},
      {"Xeon MP by the brand string", cpu("GenuineIntel", 0xf26, 0, "Intel(R) Xeon(TM) MP CPU 3.00GHz"), 1, 14},
      {"Xeon MP with brand id 11", cpu("GenuineIntel", 0xf26, 11, "Intel(R) Xeon(TM) MP CPU 3.00GHz"), 1, 13},
      {"Xeon by the brand string", cpu("GenuineIntel", 0xf29, 0, "Intel(R) Xeon(TM) CPU 3.06GHz"), 1, 13},
      {"family 15 on two packages", cpu("GenuineIntel", 0xf29), 2, 13},
      {"family 15 models 0 to 4", cpu("GenuineIntel", 0xf29), 1, 12},
      {"Intel by signature 69h", cpu("GenuineIntel", 0x695), 1, 17},
      {"Intel Pentium Pro", cpu("GenuineIntel", 0x617), 1, 4},
      {"Intel without a code", cpu("GenuineIntel", 0x6f6), 1, 0},
      {"AMD mobile Duron 63h", cpu("AuthenticAMD", 0x630, 0, "Mobile AMD Duron(tm)"), 1, 37},
      {"AMD 66h small L2 without Athlon", duron, 1, 37},
      {"AMD 66h large L2", athlon66, 1, 40},
      {"AMD Athlon by name", cpu("AuthenticAMD", 0x6a0, 0, "AMD Athlon(tm) XP 2400+"), 1, 35},
      {"AMD Sempron by name", cpu("AuthenticAMD", 0xfc0, 0, "AMD Sempron(tm) Processor 3000+"), 1, 41},
      {"AMD extended brand index of an Opteron", opteronExt, 1, 46},
      {"AMD by signature K6-2", cpu("AuthenticAMD", 0x58c), 1, 33},
      {"another vendor", cpu("CentaurHauls", 0x6a0), 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(getCpuExtBrand(&c.info, c.packages), c.code) << c.name;
  // Brand index 21h and 23h give code 42, which has no text.
  CpuSurveyInfo k21 = cpu("AuthenticAMD", 0xf40);
  k21.AMD.extBrandId = 0x21 << 6;
  EXPECT_EQ(getCpuExtBrand(&k21, 1), 42);
  // A valid code does not promise a text, so callers must handle null even for a code that
  // getCpuExtBrand returned.
  EXPECT_EQ(getCpuExtBrandString(42), nullptr);
}

TEST(ExtBrand, Texts) {
  EXPECT_STREQ(getCpuExtBrandString(7), "Intel Celeron");
  EXPECT_STREQ(getCpuExtBrandString(48), "AMD Mobile Athlon 64");
  EXPECT_STREQ(getCpuExtBrandString(17), "Intel Pentium - M");
  // Covers gaps inside the range, such as 6, 18 and 30, as well as values outside it. Code 6 is
  // one that the Codes test does receive, and 49 lies just past the last text at 48.
  for (int none : {0, 6, 42, -1, 18, 30, 49, 1000}) EXPECT_EQ(getCpuExtBrandString(none), nullptr) << none;
}

}  // namespace
