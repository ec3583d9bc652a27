/*
 * Reduces a processor record to one small brand code and turns such a code into text. The brand id
 * is looked up first, then the vendor string selects the Intel or the AMD rules, which try brand
 * words, signature and cache data before falling back to tables. Throughout, 0 means "not decided
 * yet", and each later step runs only while the code is still 0. The functions keep no state
 * between calls.
 */
#include "scanner/probe/cpusurvey_brand.h"

#include <cstring>

#include "scanner/probe/cpusurvey_util.h"

namespace {

struct Pair {
  int key, code;
};

const Pair cpuToVirtualBrand[] = {
    {1, 7},   {10, 7}, {20, 7}, {2, 8},   {4, 8},   {3, 9},  {6, 10}, {7, 11}, {15, 11},
    {19, 11}, {23, 11}, {8, 12}, {9, 12}, {11, 13}, {12, 14}, {14, 15}, {18, 16}, {22, 17}, {0, 0},
};

// Keys are signatures shifted right by four, so the bits above the family count too: 0x1632 gives
// 0x163, a row separate from 0x63.
const Pair intelBrandBySignature[] = {
    {0x51, 3}, {0x52, 3}, {0x54, 3}, {0x151, 3}, {0x152, 3}, {0x153, 3}, {0x154, 3}, {0x61, 4},
    {0x63, 5}, {0x66, 5}, {0x163, 5}, {0x69, 17}, {0x6d, 17}, {0x6a, 9}, {0x6b, 9}, {0, 0},
};

#define AMD_BY_SIGNATURE                                                                                     \
  {0x50, 31}, {0x51, 31}, {0x52, 31}, {0x53, 31}, {0x56, 32}, {0x57, 32}, {0x58, 33}, {0x59, 34}, {0x61, 35}, \
      {0x62, 35}, {0x68, 39}, {0x6a, 39}, {0xf4, 47}, {0xf5, 46}, {0xf7, 47}, {0xfb, 47}, {0xfc, 47}, {0xff, 47}

const Pair amdBrandBySignature[] = {AMD_BY_SIGNATURE, {0, 0}};

const Pair amdBrandByBrandKey[] = {
    {4, 47},    {5, 47},    {0x18, 47}, {8, 48},    {9, 48},    {0x24, 48}, {0x0a, 45}, {0x0b, 45}, {0x0c, 46},
    {0x0d, 46}, {0x0e, 46}, {0x0f, 46}, {0x10, 46}, {0x11, 46}, {0x12, 46}, {0x13, 46}, {0x14, 46}, {0x15, 46},
    {0x16, 46}, {0x17, 46}, {0x29, 46}, {0x2a, 46}, {0x2b, 46}, {0x2c, 46}, {0x2d, 46}, {0x2e, 46}, {0x2f, 46},
    {0x30, 46}, {0x31, 46}, {0x32, 46}, {0x33, 46}, {0x34, 46}, {0x35, 46}, {0x36, 46}, {0x37, 46}, {0x38, 46},
    {0x39, 46}, {0x3a, 46}, {0x1d, 44}, {0x1e, 44}, {0x20, 39}, {0x21, 42}, {0x23, 42}, {0x22, 41}, {0x26, 41},
    AMD_BY_SIGNATURE,       {0, 0},
};

struct Text {
  int code;
  const char* text;
};

const Text extBrandStrings[] = {
    {1, "Intel 386"},
    {2, "Intel 486"},
    {3, "Intel Pentium"},
    {4, "Intel Pentium Pro"},
    {5, "Intel Pentium II"},
    {7, "Intel Celeron"},
    {8, "Intel Pentium III"},
    {9, "Intel Pentium III Xeon"},
    {10, "Intel Mobile Pentium III"},
    {11, "Intel Mobile Celeron"},
    {12, "Intel Pentium 4"},
    {13, "Intel Xeon"},
    {14, "Intel Xeon MP"},
    {15, "Intel Pentium 4 - M"},
    {16, "Intel Celeron - M"},
    {17, "Intel Pentium - M"},
    {31, "AMD K5"},
    {32, "AMD K6"},
    {33, "AMD K6-2"},
    {34, "AMD K6-3"},
    {35, "AMD Athlon"},
    {36, "AMD Duron"},
    {37, "AMD Mobile Duron"},
    {38, "AMD Athlon MP"},
    {39, "AMD Athlon XP"},
    {40, "AMD Mobile Athlon"},
    {41, "AMD Sempron"},
    {43, "AMD Athlon XP M"},
    {44, "AMD Mobile Athlon XP M"},
    {45, "AMD Turion"},
    {46, "AMD Opteron"},
    {47, "AMD Athlon 64"},
    {48, "AMD Mobile Athlon 64"},
    {0, nullptr},
};

// The first row with the key wins. 0 means no match, and key 0 cannot match because it ends the
// table.
int getBrandBySignature(const Pair* table, int key) {
  int result = 0;
  for (const Pair* p = table; p->key != 0; ++p) {
    if (p->key == key) {
      result = p->code;
      break;
    }
  }
  CPUSURVEY_DEBUG("getBrandBySignature() result = %d\n", result);
  return result;
}

bool seen(const CpuSurveyInfo* info, unsigned d) { return info->descriptorSeen[d] != 0; }

// The tests run from strongest to weakest: the word "Xeon" beats everything, and for family 15
// more than one package gives 13 before the model is looked at. The signature table answers only
// if no rule applied.
int detectBrandIntel(const CpuSurveyInfo* info, int packageCount) {
  int key = static_cast<int>(info->cpuSignature >> 4);
  const char* brand = info->cpuBrandString;
  int code = 0;
  if (strstr(brand, "Xeon")) {
    code = strstr(brand, " MP") ? 14 : 13;
  } else if (info->cpuFamily == 15 && packageCount > 1) {
    code = 13;
  } else if (info->cpuFamily == 15 && info->cpuModel >= 0 && info->cpuModel <= 4) {
    code = 12;
  } else if (key == 0x67) {
    // Signature 0x673 gives key 0x67; then descriptor 0x40 decides for 7 before 0x44 or 0x45 can
    // give 9, and without any of them the code is 8.
    code = seen(info, 0x40) ? 7 : (seen(info, 0x44) || seen(info, 0x45)) ? 9 : 8;
  } else if (key == 0x66) {
    code = (seen(info, 0x39) || seen(info, 0x3b) || seen(info, 0x41)) ? 7 : 5;
  } else if (key == 0x65) {
    code = seen(info, 0x40) ? 7 : (seen(info, 0x44) || seen(info, 0x45)) ? 6 : 5;
  }
  if (code == 0) code = getBrandBySignature(intelBrandBySignature, key);
  CPUSURVEY_DEBUG("detectBrandIntel() result = %d\n", code);
  return code;
}

int detectBrandAMD(const CpuSurveyInfo* info) {
  int key = static_cast<int>(info->cpuSignature >> 4);
  const char* brand = info->cpuBrandString;
  // Leaving out the first letter accepts both "Mobile " and "mobile ".
  bool mobile = strstr(brand, "obile ") != nullptr;
  int code = 0;
  if (key == 0x63 || key == 0x67) {
    code = mobile ? 37 : 36;
  } else if (key == 0x66) {
    code = (!strstr(brand, "Athlon") && info->L2CacheSize < 256) ? 37 : 40;
  }
  if (code == 0) {
    if (strstr(brand, "Athlon"))
      code = mobile ? 40 : 35;
    else if (strstr(brand, "Duron"))
      code = mobile ? 37 : 36;
    else if (strstr(brand, "Sempron"))
      code = 41;
    else if (strstr(brand, "Turion"))
      code = 45;
  }
  if (code == 0) {
    // Builds the index the way identifyByBrandId_OPT does: brand id 0x2c gives 4, which the table
    // maps to 47. Index 0 finds nothing, and the signature is tried next.
    int index = info->brandId != 0 ? ((info->brandId >> 5) & 7) * 4 : (info->AMD.extBrandId >> 6) & 0x3f;
    code = getBrandBySignature(amdBrandByBrandKey, index);
  }
  if (code == 0) code = getBrandBySignature(amdBrandBySignature, key);
  CPUSURVEY_DEBUG("detectBrandAMD() result = %d\n", code);
  return code;
}

}  // namespace

// The vendor is looked at only when the brand id has no row. Brand id 8 gives 12 at once; brand id
// 0 meets the end mark and leaves the choice to the vendor rules. Any other vendor then gives 0.
int getCpuExtBrand(const CpuSurveyInfo* info, int packageCount) {
  int code = 0;
  for (const Pair* p = cpuToVirtualBrand; p->key != 0 || p->code != 0; ++p) {
    if (p->key == info->brandId) {
      code = p->code;
      break;
    }
  }
  CPUSURVEY_DEBUG("cpuToVirtualBrand(%d) result = %d\n", info->brandId, code);
  if (code == 0) {
    if (strcmp(info->vendor, "GenuineIntel") == 0)
      code = detectBrandIntel(info, packageCount);
    else if (strcmp(info->vendor, "AuthenticAMD") == 0)
      code = detectBrandAMD(info);
  }
  CPUSURVEY_DEBUG("getCpuExtBrand(%d) result = %d\n", packageCount, code);
  return code;
}

// Null for 0 and for a code without a row, so the result needs a test before use. The text is a
// constant and must not be freed.
const char* getCpuExtBrandString(int code) {
  for (const Text* t = extBrandStrings; t->code != 0; ++t)
    if (t->code == code) return t->text;
  return nullptr;
}
