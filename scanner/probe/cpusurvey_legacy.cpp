// The older x86 vendors, recognised by their vendor text.
#include <cstring>

#include "scanner/probe/cpusurvey_ident.h"
#include "scanner/probe/cpusurvey_util.h"

// The family comes from bits 4 to 11 of the signature, with the low four bits masked off:
// 0x00000524 becomes 0x520 and selects "6x86". The manufacturer is set even when no family
// matches, and the result is true either way.
bool identify_Cyrix(const PlatformInfo&, PhysicalProcessor& package) {
  const CpuSurveyInfo& c = package.cpuInfo;
  unsigned s = c.cpuSignature & 0xff0;
  CPUSURVEY_DEBUG("identify_Cyrix() STARTED, signature=%08X\n", s);
  switch (s) {
    case 0x450:
      package.family = "MediaGX";
      break;
    case 0x520:
      package.family = "6x86";
      break;
    case 0x600:
      package.family = "6x86/MX";
      break;
    case 0x620:
      package.family = "MII";
      break;
    default:
      // The extended word is consulted only when the processor reports extended leaves beyond
      // 0x80000000 itself. Its bits 8 to 11 select the family: 0x0540 >> 8 gives 5, hence
      // "6x86/GXm". Other values leave package.family as it was.
      if (c.maxCpusurveyExtLevel > 0x80000000) {
        switch ((c.extFeatureEax >> 8) & 0xf) {
          case 4:
            package.family = "MediaGX";
            break;
          case 5:
            package.family = "6x86/GXm";
            break;
          case 6:
            package.family = "6x86/MX";
            break;
          default:
            break;
        }
      }
      break;
  }
  package.manufacturer = "Cyrix";
  CPUSURVEY_DEBUG("identify_Cyrix() FINISHED, result=%d\n", 1);
  return true;
}

bool identify_UMC(const PlatformInfo&, PhysicalProcessor& package) {
  package.manufacturer = "UMC";
  return true;
}

bool identify_Centaur(const PlatformInfo&, PhysicalProcessor& package) {
  package.manufacturer = "VIA";
  return true;
}

bool identify_Geode(const PlatformInfo&, PhysicalProcessor& package) {
  package.manufacturer = "National Semiconductors";
  return true;
}

bool identifyLegacyProcessor(const PlatformInfo& platform, PhysicalProcessor& package) {
  struct Vendor {
    const char* prefix;
    bool (*handler)(const PlatformInfo&, PhysicalProcessor&);
  };
  static const Vendor legacyVendors[] = {
      {"Cyrix", identify_Cyrix},
      {"UMC", identify_UMC},
      {"Centaur", identify_Centaur},
      {"Geode", identify_Geode},
  };
  CPUSURVEY_DEBUG("identifyLegacyProcessor() STARTED.\n");
  bool result = false;
  for (const Vendor& v : legacyVendors) {
    // Only the prefix's length is compared, so the vendor text "CyrixInstead" matches "Cyrix".
    // When no prefix matches, the package stays untouched and the result is false.
    if (strncmp(package.cpuInfo.vendor, v.prefix, strlen(v.prefix)) != 0) continue;
    result = v.handler(platform, package);
    // A handler that returned false would let the search go on with the next prefix.
    if (result) break;
  }
  CPUSURVEY_DEBUG("identifyLegacyProcessor() FINISHED, result=%d\n", result ? 1 : 0);
  CPUSURVEY_DEBUG("\t Manufacturer='%s'\n", package.manufacturer.c_str());
  CPUSURVEY_DEBUG("\t Family      ='%s'\n", package.family.c_str());
  CPUSURVEY_DEBUG("\t Type        ='%s'\n\n", package.type.c_str());
  return result;
}
