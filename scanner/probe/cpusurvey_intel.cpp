// Intel identification: catalogues, brand index and brand-string rules.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scanner/probe/cpusurvey_brand.h"
#include "scanner/probe/cpusurvey_ident.h"
#include "scanner/probe/cpusurvey_util.h"

namespace {

const char* orNull(const char* s) { return s ? s : "-null-"; }

bool containsCI(const char* text, const char* word) { return Toolbox::strcasestr(text, word) != nullptr; }

int clampInt(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

}  // namespace

int IntelGetMHzFromBrandstring(const char* brand) {
  if (!brand) return -1;
  const char* unit = strstr(brand, "MHz");
  long long mult = 1;
  if (!unit) {
    unit = strstr(brand, "GHz");
    mult = 1000;
  }
  if (!unit) return -1;
  const char* p = unit;
  while (p > brand && isspace(static_cast<unsigned char>(p[-1]))) --p;
  while (p > brand && (isdigit(static_cast<unsigned char>(p[-1])) || p[-1] == '.')) --p;
  long long value = 0;
  const char* q = p;
  while (isdigit(static_cast<unsigned char>(*q))) {
    value = value * 10 + (*q - '0');
    if (value > INT_MAX) value = INT_MAX;
    ++q;
  }
  if (value <= 0) return -1;
  if (mult == 1) return static_cast<int>(value);
  long long result = value * 1000;
  if (*q == '.') {
    const char* f = q + 1;
    int digits = 0;
    while (isdigit(static_cast<unsigned char>(f[digits]))) ++digits;
    int scale = 1000;
    for (int i = 0; i < digits && scale > 0; ++i) scale /= 10;
    if (scale >= 1) {
      long long frac = 0;
      for (int i = 0; i < digits; ++i) frac = frac * 10 + (f[i] - '0');
      result = value * 1000 + frac * scale;
    } else {
      float whole = strtof(p, nullptr) * 1000.0f;
      result = whole >= static_cast<float>(INT_MAX) ? INT_MAX : static_cast<long long>(whole);
    }
  }
  return clampInt(result);
}

bool IntelFreqFromBrandString(const char* brand, char* out, int len) {
  CPUSURVEY_DEBUG("IntelFreqFromBrandString() STARTED\n");
  if (!brand || strlen(brand) <= 2 || !out || len <= 0) return false;
  size_t n = strlen(brand);
  const char* unit = brand + n - 3;
  if (strcmp(unit, "MHz") != 0 && strcmp(unit, "GHz") != 0) {
    CPUSURVEY_DEBUG("IntelFreqFromBrandString() ENDED with wrong result\n");
    return false;
  }
  CPUSURVEY_DEBUG("IntelFreqFromBrandString() STARTED2\n");
  const char* blank = nullptr;
  for (const char* p = unit - 1; p >= brand; --p) {
    if (*p == ' ') {
      blank = p;
      break;
    }
  }
  if (!blank || blank == brand) {
    CPUSURVEY_DEBUG("IntelFreqFromBrandString() NO SPACE\n");
    return false;
  }
  memset(out, 0, static_cast<size_t>(len));
  strncpy(out, blank + 1, static_cast<size_t>(len - 1));
  return true;
}

unsigned IntelGetFlags(const PhysicalProcessor& package) {
  const CpuSurveyInfo& c = package.cpuInfo;
  unsigned flags = 0;
  CPUSURVEY_DEBUG("IntelgetFlags() STARTED\n");
  if (c.numCoresPerChip == 2) {
    flags |= INTEL_DUAL;
    CPUSURVEY_DEBUG("IntelGetFlags() found DUAL flag\n");
  }
  if (c.extFeatureEdx & (1u << 20)) {
    flags |= INTEL_DISABLE;
    CPUSURVEY_DEBUG("IntelGetFlags() found DISABLE flag\n");
  }
  if (c.extFeatureEdx & (1u << 29)) {
    flags |= INTEL_EM64T;
    CPUSURVEY_DEBUG("IntelGetFlags() found EM64T flag\n");
  }
  if (c.featureEcx & (1u << 7)) {
    flags |= INTEL_ESS;
    CPUSURVEY_DEBUG("IntelGetFlags() found ESS flag\n");
  }
  if (c.featureEdx & (1u << 28)) {
    flags |= INTEL_HTT;
    CPUSURVEY_DEBUG("IntelGetFlags() found HTT flag\n");
  }
  CPUSURVEY_DEBUG("IntelGetFlags() FINISHED\n");
  return flags;
}

bool IntelCheckString(const char* tableName, const char* brand) {
  CPUSURVEY_DEBUG("IntelCheckString(tablestr='%s', brandstr='%s')\n", orNull(tableName), orNull(brand));
  static const char* const kWords[] = {"dual", "xeon", "celeron", "pentium", "solo", "duo", "itanium", "itanium2"};
  bool result = true;
  for (const char* w : kWords)
    if (containsCI(brand, w) && !containsCI(tableName, w)) result = false;
  return result;
}

bool IntelCheckModelNumber(const char* brand, const char* model) {
  if (!brand || !model) return false;
  char pattern[100];
  snprintf(pattern, sizeof pattern, " %s ", model);
  if (strstr(brand, pattern)) return true;
  snprintf(pattern, sizeof pattern, " %s", model);
  const char* p = strstr(brand, pattern);
  return p && strlen(p) == strlen(pattern);
}

bool IntelCheckBrand(const char* brand, int brandType) {
  if (!brand) return false;
  switch (brandType) {
    case 0:
      return strstr(brand, "Pentium") != nullptr;
    case 1:
      return strstr(brand, "Celeron") != nullptr;
    case 2:
      return strstr(brand, "Xeon") != nullptr;
    case 4:
      return strstr(brand, "Core") != nullptr;
    case 5:
      return strstr(brand, "Core") && containsCI(brand, "i3");
    case 6:
      return strstr(brand, "Core") && containsCI(brand, "i5");
    case 7:
      return strstr(brand, "Core") && containsCI(brand, "i7");
    case 8:
      return strstr(brand, "Atom") != nullptr;
    case 9:
      return strstr(brand, "Core") && containsCI(brand, "i9");
    default:
      return false;
  }
}

const char* IntelGetFamilyFromBrandId(int brandId) {
  CPUSURVEY_DEBUG("Detecting using BrandID: %d\n", brandId);
  const char* family;
  switch (brandId) {
    case 0:
      CPUSURVEY_DEBUG("No BrandID\n");
      family = "Unknown";
      break;
    case 1: case 7: case 10: case 15: case 19: case 20: case 23:
      family = "Celeron";
      break;
    case 2: case 4:
      family = "Pentium III";
      break;
    case 3:
      family = "Pentium III Xeon";
      break;
    case 6:
      family = "Pentium III M";
      break;
    case 8: case 9:
      family = "Pentium 4";
      break;
    case 11: case 12:
      family = "Xeon";
      break;
    case 13:
      family = "Xeon MP";
      break;
    case 14:
      family = "Pentium 4 M";
      break;
    case 17: case 21:
      family = "Genuine Processor";
      break;
    case 18:
      family = "Celeron M";
      break;
    case 22:
      family = "Pentium M";
      break;
    default:
      family = "Unknown";
      break;
  }
  CPUSURVEY_DEBUG("Detected as %s\n", family);
  return family;
}

std::string IntelFixFamilyStr(const char* text, const char* family) {
  CPUSURVEY_DEBUG("Checking if we need fix family (BrandStr: [%s] cpuFamily: [%s]\n", orNull(text), orNull(family));
  struct Rule {
    const char* textHas;
    const char* familyLacks;
    const char* result;
  };
  static const Rule kRules[] = {
      {"dual", "dual", "Dual-Core Xeon"},   {"xeon", "xeon", "Xeon"},
      {"celeron", "celeron", "Celeron"},    {"solo", "solo", "Core Solo"},
      {"duo", "duo", "Core Duo"},           {"itanium2", "itanium2", "Itanium 2"},
      {"itanium", "itanium", "Itanium"},    {"Pentium(R) 4", "4", "Pentium 4"},
      {"Pentium(R) D", "D", "Pentium D"},   {"Pentium III", "III", "Pentium III"},
      {"Pentium II", "II", "Pentium II"},   {"Core(TM)2", "Core2", "Core2 Duo"},
  };
  std::string result = family ? family : "";
  for (const Rule& r : kRules) {
    if (containsCI(text, r.textHas) && !containsCI(family, r.familyLacks)) {
      result = r.result;
      CPUSURVEY_DEBUG("Changing value to: %s\n", result.c_str());
    }
  }
  CPUSURVEY_DEBUG("Result of modification: [%s]\n", result.c_str());
  return result;
}

void IntelFixFamily(const PlatformInfo& platform, PhysicalProcessor& package) {
  int code = getCpuExtBrand(&package.cpuInfo, platform.numActivePackages);
  const char* codeText = getCpuExtBrandString(code);
  const char* brand = package.cpuInfo.cpuBrandString;
  CPUSURVEY_DEBUG("IntelFixFamily: BrandStr [%s] Ext Brand Str [%d %s]\n", brand, code, codeText ? codeText : "(null)");
  if (*brand) {
    CPUSURVEY_DEBUG("Checking fix for BrandString\n");
    package.family = IntelFixFamilyStr(brand, package.family.c_str());
  }
  if (codeText && *codeText) {
    CPUSURVEY_DEBUG("Checking fix for ExtBrandString\n");
    package.family = IntelFixFamilyStr(codeText, package.family.c_str());
  }
  CPUSURVEY_DEBUG("IntelFixFamily: preliminary family 1 = '%s'\n", package.family.c_str());
  if (package.family == "Xeon MP") package.family = "Xeon";
  if (package.family == "Dual-Core Xeon DP" || package.family == "Dual-Core Xeon MP") package.family = "Dual-Core Xeon";
  CPUSURVEY_DEBUG("IntelFixFamily: preliminary family 2 = '%s'\n", package.family.c_str());
  if (package.family == "Xeon") {
    if (package.totalCores == 2) package.family = "Dual-Core Xeon";
    if (package.totalCores == 4) package.family = "Quad-Core Xeon";
  }
  CPUSURVEY_DEBUG("IntelFixFamily: result [%s]\n", package.family.c_str());
}

namespace {

// A word of 4 to 6 characters that, without one leading capital letter when it is
// longer than 4, starts with four digits followed by its end or a capital letter.
bool looksLikeModel(const std::string& w) {
  if (w.size() < 4 || w.size() > 6) return false;
  size_t i = 0;
  if (w.size() > 4 && isupper(static_cast<unsigned char>(w[0]))) i = 1;
  for (size_t k = 0; k < 4; ++k)
    if (i + k >= w.size() || !isdigit(static_cast<unsigned char>(w[i + k]))) return false;
  size_t after = i + 4;
  return after == w.size() || isupper(static_cast<unsigned char>(w[after]));
}

}  // namespace

void IntelFixType(const PlatformInfo&, PhysicalProcessor& package) {
  CPUSURVEY_DEBUG("IntelFixType(): current cpuType = '%s'\n", package.type.c_str());
  const std::string& f = package.family;
  if (f == "Core Solo" || f == "Core Duo" || f == "Xeon" || f == "Dual-Core Xeon" || f == "Quad-Core Xeon") {
    std::string brand = package.cpuInfo.cpuBrandString;
    size_t pos = 0;
    while (pos < brand.size()) {
      size_t end = brand.find(' ', pos);
      if (end == std::string::npos) end = brand.size();
      std::string word = brand.substr(pos, end - pos);
      if (looksLikeModel(word)) {
        package.type = word;
        CPUSURVEY_DEBUG("IntelFixType(): new cpuType = '%s'\n", package.type.c_str());
        break;
      }
      pos = end + 1;
    }
  } else if (f == "Unknown") {
    package.type = "Unknown";
  }
  CPUSURVEY_DEBUG("IntelFixType(): finished.\n");
}

bool IntelRecognizeByBrandstring(PhysicalProcessor& package) {
  const char* b = package.brandName.c_str();
  CPUSURVEY_DEBUG("IntelRecognizeByBrandstring() STARTED, brandName='%s'\n", b);
  if (containsCI(b, "Itanium 2") || containsCI(b, "Itanium(R) 2")) {
    package.family = "Itanium 2";
    package.type = "";
  } else if (containsCI(b, "Itanium")) {
    package.family = "Itanium";
    package.type = "";
  }
  CPUSURVEY_DEBUG("IntelRecognizeByBrandstring() FINISHED family='%s' type='%s'\n", package.family.c_str(),
                  package.type.c_str());
  return false;
}

bool IntelLookupTable(const PlatformInfo& platform, PhysicalProcessor& package, unsigned signature, char* freq,
                      unsigned cache, unsigned bus, unsigned flags) {
  CPUSURVEY_DEBUG("IntelLookupTable() STARTED, Freq: %s, Cache: %d, Bus: %d Flags: %d\n", freq, cache, bus, flags);
  if (IntelLookupNewTable(package)) return true;
  const char* brand = package.cpuInfo.cpuBrandString;
  const IntelTableRow* found = nullptr;
  int foundAt = -1, stage = -1;
  for (int s = 0; s <= 5 && !found; ++s) {
    for (int i = 0; intelTable[i].fullName; ++i) {
      const IntelTableRow& r = intelTable[i];
      if (static_cast<unsigned>(r.signature) != signature) continue;
      bool freqEqual = strcmp(r.frequency, freq) == 0;
      bool cacheEqual = static_cast<unsigned>(r.cache) == cache;
      bool ok = false;
      switch (s) {
        case 0:
          ok = r.cores != -1 && r.threads != -1 && IntelCheckModelNumber(brand, r.type);
          break;
        case 1:
          ok = freqEqual && static_cast<unsigned>(r.bus) == bus * 4 && cacheEqual &&
               static_cast<unsigned>(r.flags) == flags && IntelCheckString(r.fullName, brand);
          break;
        case 2:
          ok = freqEqual && (static_cast<unsigned>(r.bus) == bus * 4 || static_cast<unsigned>(r.bus) == bus) &&
               cacheEqual && (r.flags == 0 || static_cast<unsigned>(r.flags) == flags) &&
               IntelCheckString(r.fullName, brand);
          break;
        case 3:
          ok = freqEqual && cacheEqual && (r.flags == 0 || static_cast<unsigned>(r.flags) == flags);
          if (ok) {
            CPUSURVEY_DEBUG("FULL NAME: %s, BrandStr:%s\n", r.fullName, brand);
            ok = IntelCheckString(r.fullName, brand);
          }
          break;
        case 4:
          ok = freqEqual && cacheEqual && IntelCheckString(r.fullName, brand);
          break;
        case 5:
          ok = freqEqual && cacheEqual;
          break;
      }
      if (ok) {
        found = &r;
        foundAt = i;
        stage = s;
        break;
      }
    }
    if (s == 0)
      CPUSURVEY_DEBUG("IntelLookupTable() STAGE 0 with result %d\n", found ? 1 : 0);
    else
      CPUSURVEY_DEBUG("IntelLookupTable() STAGE%d with result %d\n", s, found ? 1 : 0);
  }
  if (found) {
    package.family = found->family;
    package.type = found->type;
    if (stage == 0) {
      CPUSURVEY_DEBUG("IntelLookupTable() FOUND0 ID: %d, %s, %s, %s\n", foundAt, found->family, found->type,
                      found->fullName);
      package.coresPerPackage = package.totalCores = found->cores;
      package.totalProcs = found->threads;
      if (found->cores > 0 && found->threads > 0) package.procsPerCore = found->threads / found->cores;
      if (package.totalProcs <= package.totalCores && package.totalCores > 0 && package.procsPerCore > 0)
        package.totalProcs = package.totalCores * package.procsPerCore;
    } else {
      CPUSURVEY_DEBUG("IntelLookupTable() FOUND%d ID: %d, %s, %s, %d, %d\n", stage, foundAt, found->family, found->type,
                      found->flags, flags);
    }
    if (stage == 5) {
      IntelFixFamily(platform, package);
      IntelFixType(platform, package);
    }
  }
  CPUSURVEY_DEBUG("IntelLookupTable() FINISHED with result %d\n", found ? 1 : 0);
  return found != nullptr;
}

bool identifyIntelProcessor(const PlatformInfo& platform, PhysicalProcessor& package) {
  const CpuSurveyInfo& c = package.cpuInfo;
  unsigned signature = c.cpuSignature & 0xfff;
  unsigned cache = static_cast<unsigned>(c.L2CacheSize);
  CPUSURVEY_DEBUG("identify_Intel() STARTED, signature=%08X\n", signature);
  int mhz = IntelGetMHzFromBrandstring(c.cpuBrandString);
  if (mhz >= 1) {
    CPUSURVEY_DEBUG("Updated nominal speed from %d to %d MHz\n", package.cpuClockMHz, mhz);
    package.cpuClockMHz = mhz;
  }
  if (strcmp(c.vendor, "GenuineIntel") != 0) return false;
  package.manufacturer = "Intel";
  char freq[10] = "";
  if (!IntelFreqFromBrandString(c.cpuBrandString, freq, sizeof freq)) {
    CPUSURVEY_DEBUG("identify_intel() IntelFreqFromBrandStrin FAILED, trying from cpuClockMHz = %d\n",
                    package.cpuClockMHz);
    snprintf(freq, sizeof freq, "%dMHz", package.cpuClockMHz);
  }
  unsigned flags = IntelGetFlags(package);
  CPUSURVEY_DEBUG("identify_intel() IntelGetFlags() retured %d\n", flags);
  bool found = IntelLookupTable(platform, package, signature, freq, cache, static_cast<unsigned>(platform.busClockMHz),
                                flags);
  if (!found) {
    CPUSURVEY_DEBUG("identify_intel() IntelLookupTable FAILED, using default values\n");
    package.family = IntelGetFamilyFromBrandId(c.brandId);
    package.type = freq;
    IntelFixFamily(platform, package);
    IntelFixType(platform, package);
    IntelRecognizeByBrandstring(package);
  }
  CPUSURVEY_DEBUG("identify_Intel() FINISHED, result=%d\n", found ? 1 : 0);
  return found;
}
