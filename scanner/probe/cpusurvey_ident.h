// Naming a processor package: manufacturer, family and type texts from the vendors'
// rules and catalogues.  Each function returns whether it recognised the package;
// false never stops the probe.
#pragma once

#include <map>
#include <string>

#include "scanner/probe/cpusurvey_platform.h"

// The legacy vendors, then Intel, then AMD; index is the package's table position.
bool identifyProcessor(const PlatformInfo& platform, PhysicalProcessor& package, int index);

// Intel.
bool identifyIntelProcessor(const PlatformInfo& platform, PhysicalProcessor& package);
int IntelGetMHzFromBrandstring(const char* brand);
bool IntelFreqFromBrandString(const char* brand, char* out, int len);
unsigned IntelGetFlags(const PhysicalProcessor& package);
bool IntelLookupTable(const PlatformInfo& platform, PhysicalProcessor& package, unsigned signature, char* freq,
                      unsigned cache, unsigned bus, unsigned flags);
bool IntelLookupNewTable(PhysicalProcessor& package);
bool IntelCheckBrand(const char* brand, int brandType);
bool IntelCheckModelNumber(const char* brand, const char* model);
bool IntelCheckString(const char* tableName, const char* brand);
const char* IntelGuessFamily(const char* brand);
const char* IntelGetFamilyFromBrandId(int brandId);
std::string IntelFixFamilyStr(const char* text, const char* family);
void IntelFixFamily(const PlatformInfo& platform, PhysicalProcessor& package);
void IntelFixType(const PlatformInfo& platform, PhysicalProcessor& package);
bool IntelRecognizeByBrandstring(PhysicalProcessor& package);
std::string stripModelSuffix(const char* model);
std::string modelSuffix(const char* model);

// Intel feature flags of the older catalogue.
enum : unsigned {
  INTEL_DUAL = 1,
  INTEL_DISABLE = 2,
  INTEL_EM64T = 4,
  INTEL_ESS = 8,
  INTEL_HTT = 16,
};

// The catalogues: the older one keyed by signature, frequency, bus, cache and flags
// (ended by a row without a full name), the newer one by model number and signature
// (ended by brand type -1).
struct IntelTableRow {
  const char* fullName;
  const char* frequency;
  int flags;
  int bus;
  int cache;
  int signature;
  const char* family;
  const char* type;
  int cores;
  int threads;
};
struct NewIntelTableRow {
  int brandType;
  const char* model;
  int signature;
  float speed;
  int cache;
  const char* family;
  int cores;
  int threads;
};
extern const IntelTableRow intelTable[];
extern const NewIntelTableRow newIntelTable[];

// AMD and the older vendors.
bool identifyLegacyProcessor(const PlatformInfo& platform, PhysicalProcessor& package);
bool identify_Cyrix(const PlatformInfo& platform, PhysicalProcessor& package);
bool identify_UMC(const PlatformInfo& platform, PhysicalProcessor& package);
bool identify_Centaur(const PlatformInfo& platform, PhysicalProcessor& package);
bool identify_Geode(const PlatformInfo& platform, PhysicalProcessor& package);
bool identifyAmdProcessor(const PlatformInfo& platform, PhysicalProcessor& package, int index);
bool identifyBySignature(const PlatformInfo& platform, PhysicalProcessor& package);
bool identifyByBrandString(const PlatformInfo& platform, PhysicalProcessor& package);
bool fillType(const PlatformInfo& platform, int familyId, PhysicalProcessor& package);
bool printRating(char* out, const PhysicalProcessor& package, int familyId);
struct AmdRatingRow {
  int l2, bus, clock, rating;
};
extern const AmdRatingRow athlonRatingTable[];
extern const AmdRatingRow sempronRatingTable[];
int getRating(const AmdRatingRow* table, const PhysicalProcessor& package);
int getNominalSpeed(const PhysicalProcessor& package);
int getNominalBus(const PhysicalProcessor& package);
int findNearest(int value, const int* list);
const char* getFamilyName(int familyId);
bool identifyByBrandStringNew(PhysicalProcessor& package);
bool matchBrandPatterns(const char* brand, const char* const* patterns, std::map<std::string, std::string>& captures);
bool handleOpteronMagnyCours(PlatformInfo& platform);

// AMD brand id schemes (family 15 and later).
bool identifyByBrandId(const PlatformInfo& platform, PhysicalProcessor& package);
bool identifyByBrandId_OPT(const PlatformInfo& platform, PhysicalProcessor& package);
bool identifyByBrandId_NPT(const PlatformInfo& platform, PhysicalProcessor& package);
bool identifyByBrandId_Family_10h(const PlatformInfo& platform, PhysicalProcessor& package);
bool fillTypeFromTemplate(std::string& out, const char* pattern, int nn);
bool fillTypeFromTemplate_NPT(std::string& out, const char* pattern, int nn, int cmpCap);
// The suffixes of the family-16 scheme for pkg, page, nc (-1: any) and string2, in
// table order.
std::string modelSuffix10h(int pkg, int page, int nc, int string2);
