// The newer Intel catalogue, keyed by model number and signature, and its lookup.
//
// Rows: brand type (0 Pentium, 1 Celeron, 2 Xeon, 3 Itanium 2, 4 Core, 5 Core i3, 6 Core
// i5, 7 Core i7, 8 Atom), the model number as the brand string writes it, the signature
// (extended model, family, model, stepping; 0 when not listed), the nominal clock in MHz,
// the cache in KB, the family text, cores per package and threads (-1).  Typed from the
// vendor's published processor data.
#include <cctype>
#include <cstring>
#include <string>

#include "scanner/probe/cpusurvey_ident.h"
#include "scanner/probe/cpusurvey_util.h"

const NewIntelTableRow newIntelTable[] = {
    {6, "470UM", 0x20655, 1330.0f, 3072, "Core i5", 2, -1},
    {1, "P4600", 0x20655, 2000.0f, 2048, "Celeron M", 2, -1},
    {2, "X5472", 0x1067a, 3000.0f, 12288, "Quad-Core Xeon", 4, -1},
    {2, "W3670", 0, 3200.0f, 12288, "Xeon", 6, -1},
    {1, "347", 0xf64, 3060.0f, 512, "Celeron D", 1, -1},
    {0, "713", 0x695, 1100.0f, 1024, "Pentium M", 1, -1},
    {0, "730", 0x6d8, 1600.0f, 2048, "Pentium M", 1, -1},
    {0, "740", 0x6d8, 1730.0f, 2048, "Pentium M", 1, -1},
    {0, "760", 0x6d8, 2000.0f, 2048, "Pentium M", 1, -1},
    {0, "630", 0xf43, 3000.0f, 2048, "Pentium 4", 1, -1},
    {0, "640", 0xf43, 3200.0f, 2048, "Pentium 4", 1, -1},
    {0, "650", 0xf43, 3400.0f, 2048, "Pentium 4", 1, -1},
    {0, "540", 0xf33, 3200.0f, 1024, "Pentium 4", 1, -1},
    {0, "E2180", 0x6fd, 2000.0f, 1024, "Pentium", 2, -1},
    {0, "E5200", 0x1067a, 2500.0f, 2048, "Pentium", 2, -1},
    {0, "G6950", 0x20652, 2800.0f, 3072, "Pentium", 2, -1},
    {0, "G630", 0x206a7, 2700.0f, 3072, "Pentium", 2, -1},
    {1, "330", 0xf33, 2660.0f, 256, "Celeron D", 1, -1},
    {1, "346", 0xf34, 3060.0f, 256, "Celeron D", 1, -1},
    {1, "420", 0x6ec, 1600.0f, 1024, "Celeron M", 1, -1},
    {1, "540", 0x6fd, 1860.0f, 1024, "Celeron M", 1, -1},
    {1, "E1200", 0x6fd, 1600.0f, 512, "Celeron", 2, -1},
    {1, "E3300", 0x1067a, 2500.0f, 1024, "Celeron", 2, -1},
    {1, "G530", 0x206a7, 2400.0f, 2048, "Celeron", 2, -1},
    {2, "5130", 0x6f6, 2000.0f, 4096, "Dual-Core Xeon", 2, -1},
    {2, "5148", 0x6f6, 2330.0f, 4096, "Dual-Core Xeon", 2, -1},
    {2, "5160", 0x6f6, 3000.0f, 4096, "Dual-Core Xeon", 2, -1},
    {2, "E5205", 0x10676, 1860.0f, 6144, "Dual-Core Xeon", 2, -1},
    {2, "X5260", 0x10676, 3330.0f, 6144, "Dual-Core Xeon", 2, -1},
    {2, "E5345", 0x6f7, 2330.0f, 8192, "Quad-Core Xeon", 4, -1},
    {2, "X5355", 0x6f7, 2660.0f, 8192, "Quad-Core Xeon", 4, -1},
    {2, "E5410", 0x1067a, 2330.0f, 12288, "Quad-Core Xeon", 4, -1},
    {2, "E5430", 0x1067a, 2660.0f, 12288, "Quad-Core Xeon", 4, -1},
    {2, "E5450", 0x1067a, 3000.0f, 12288, "Quad-Core Xeon", 4, -1},
    {2, "L5420", 0x1067a, 2500.0f, 12288, "Quad-Core Xeon", 4, -1},
    {2, "X5460", 0x10676, 3160.0f, 12288, "Quad-Core Xeon", 4, -1},
    {2, "E5520", 0x106a5, 2260.0f, 8192, "Quad-Core Xeon", 4, -1},
    {2, "E5540", 0x106a5, 2530.0f, 8192, "Quad-Core Xeon", 4, -1},
    {2, "X5570", 0x106a5, 2930.0f, 8192, "Quad-Core Xeon", 4, -1},
    {2, "E5620", 0x206c2, 2400.0f, 12288, "Quad-Core Xeon", 4, -1},
    {2, "X5650", 0x206c2, 2660.0f, 12288, "Xeon", 6, -1},
    {2, "X5670", 0x206c2, 2930.0f, 12288, "Xeon", 6, -1},
    {2, "E5-2670", 0x206d7, 2600.0f, 20480, "Xeon", 8, -1},
    {2, "E5-2690", 0x206d7, 2900.0f, 20480, "Xeon", 8, -1},
    {2, "8280", 0x50657, 2700.0f, 39424, "Xeon", 28, -1},
    {3, "9050", 0x1f000, 1600.0f, 24576, "Itanium 2", 2, -1},
    {3, "9150M", 0x1f001, 1660.0f, 24576, "Itanium 2", 2, -1},
    {4, "T2400", 0x6e8, 1830.0f, 2048, "Core Duo", 2, -1},
    {4, "T2500", 0x6e8, 2000.0f, 2048, "Core Duo", 2, -1},
    {4, "T1300", 0x6e8, 1660.0f, 2048, "Core Solo", 1, -1},
    {4, "U1400", 0x6e8, 1200.0f, 2048, "Core Solo", 1, -1},
    {4, "E6300", 0x6f2, 1860.0f, 2048, "Core2 Duo", 2, -1},
    {4, "E6600", 0x6f6, 2400.0f, 4096, "Core2 Duo", 2, -1},
    {4, "E6750", 0x6fb, 2660.0f, 4096, "Core2 Duo", 2, -1},
    {4, "E7500", 0x1067a, 2930.0f, 3072, "Core2 Duo", 2, -1},
    {4, "E8400", 0x1067a, 3000.0f, 6144, "Core2 Duo", 2, -1},
    {4, "T7200", 0x6f6, 2000.0f, 4096, "Core2 Duo Mobile", 2, -1},
    {4, "T7500", 0x6fa, 2200.0f, 4096, "Core2 Duo Mobile", 2, -1},
    {4, "P8600", 0x10676, 2400.0f, 3072, "Core2 Duo Mobile", 2, -1},
    {4, "T9600", 0x10676, 2800.0f, 6144, "Core2 Duo Mobile", 2, -1},
    {4, "Q9550", 0x1067a, 2830.0f, 12288, "Core2 QUAD", 4, -1},
    {4, "Q9650", 0x1067a, 3000.0f, 12288, "Core2 QUAD", 4, -1},
    {4, "Q8200", 0x1067a, 2330.0f, 4096, "Core2 QUAD", 4, -1},
    {4, "X6800", 0x6f6, 2930.0f, 4096, "Core2 Extreme", 2, -1},
    {4, "QX9650", 0x10676, 3000.0f, 12288, "Core2 Extreme", 4, -1},
    {5, "530", 0x20652, 2930.0f, 4096, "Core i3", 2, -1},
    {5, "350M", 0x20655, 2260.0f, 3072, "Core i3", 2, -1},
    {5, "2100", 0x206a7, 3100.0f, 3072, "Core i3", 2, -1},
    {6, "430UM", 0x20655, 1200.0f, 3072, "Core i5", 2, -1},
    {6, "520M", 0x20655, 2400.0f, 3072, "Core i5", 2, -1},
    {6, "750", 0x106e5, 2660.0f, 8192, "Core i5", 4, -1},
    {6, "2500K", 0x206a7, 3300.0f, 6144, "Core i5", 4, -1},
    {7, "620M", 0x20655, 2660.0f, 4096, "Core i7", 2, -1},
    {7, "860", 0x106e5, 2800.0f, 8192, "Core i7", 4, -1},
    {7, "920", 0x106a4, 2660.0f, 8192, "Core i7", 4, -1},
    {7, "980X", 0x206c2, 3330.0f, 12288, "Core i7", 6, -1},
    {7, "2600K", 0x206a7, 3400.0f, 8192, "Core i7", 4, -1},
    {8, "N270", 0x106c2, 1600.0f, 512, "Atom", 1, -1},
    {8, "330", 0x106c2, 1600.0f, 1024, "Atom", 2, -1},
    {8, "D525", 0x106ca, 1800.0f, 1024, "Atom", 2, -1},
    {-1, nullptr, 0, 0.0f, 0, nullptr, 0, 0},
};

std::string stripModelSuffix(const char* model) {
  if (!model) return "";
  size_t n = strlen(model);
  size_t end = n;
  while (end > 0 && isalpha(static_cast<unsigned char>(model[end - 1]))) --end;
  if (end == n || end <= 1) return "";
  return std::string(model, end);
}

std::string modelSuffix(const char* model) {
  if (!model || !*model) return "";
  const char* p = model + 1;
  while (isdigit(static_cast<unsigned char>(*p))) ++p;
  return p;
}

const char* IntelGuessFamily(const char* brand) {
  const char* family = nullptr;
  if (brand && strstr(brand, "Pentium")) {
    bool mobile = strstr(brand, " M ") || strstr(brand, " Mobile ");
    bool extreme = strstr(brand, " Extreme Edition") != nullptr;
    if (strstr(brand, " 4 "))
      family = mobile ? "Pentium 4 M" : extreme ? "Pentium 4 EE" : "Pentium 4";
    else
      family = mobile ? "Pentium M" : extreme ? "Pentium EE" : "Pentium";
  } else if (brand && strstr(brand, "Celeron")) {
    family = strstr(brand, " M ") ? "Celeron M" : strstr(brand, " D ") ? "Celeron D" : "Celeron";
  }
  CPUSURVEY_DEBUG("IntelGuessFamily() FINISHED family = %d\n", family ? 1 : 0);
  return family;
}

bool IntelLookupNewTable(PhysicalProcessor& package) {
  const char* brand = package.cpuInfo.cpuBrandString;
  int sig = static_cast<int>(package.cpuInfo.cpuSignature & 0xfffff);
  int speed = IntelGetMHzFromBrandstring(brand);
  CPUSURVEY_DEBUG("IntelLookupNewTable() STARTING brandstring='%s' signature=0x%X speed=%d\n", brand, sig, speed);
  auto brandAndModel = [&](const NewIntelTableRow& r) {
    return IntelCheckBrand(brand, r.brandType) && IntelCheckModelNumber(brand, r.model);
  };
  auto nearSpeed = [&](const NewIntelTableRow& r) {
    float s = static_cast<float>(speed);
    return r.speed - 10.0f < s && s < r.speed + 10.0f;
  };
  auto sigEqual = [&](const NewIntelTableRow& r) { return r.signature != 0 && r.signature == sig; };

  const NewIntelTableRow* match = nullptr;
  const NewIntelTableRow* last = nullptr;
  int hits1 = 0;
  for (const NewIntelTableRow* r = newIntelTable; r->brandType != -1; ++r)
    if (brandAndModel(*r)) {
      ++hits1;
      last = r;
    }
  CPUSURVEY_DEBUG("IntelLookupNewTable() ITERATION 1 hits=%d\n", hits1);
  if (hits1 == 1) match = last;

  // Counts the rows that pass test; exactly one decides.
  auto decide = [&](const char* name, auto test) {
    int hits = 0;
    const NewIntelTableRow* remembered = nullptr;
    for (const NewIntelTableRow* r = newIntelTable; r->brandType != -1; ++r)
      if (test(*r)) {
        ++hits;
        remembered = r;
      }
    CPUSURVEY_DEBUG("IntelLookupNewTable() ITERATION %s hits=%d\n", name, hits);
    if (hits == 1) match = remembered;
    return hits;
  };

  if (!match && hits1 > 1) {
    if (const char* guess = IntelGuessFamily(brand))
      decide("1A", [&](const NewIntelTableRow& r) { return brandAndModel(r) && strcmp(r.family, guess) == 0; });
  }
  if (!match && hits1 > 1 && speed > 0)
    decide("1B", [&](const NewIntelTableRow& r) { return brandAndModel(r) && nearSpeed(r); });
  if (!match && hits1 > 1) decide("1C", [&](const NewIntelTableRow& r) { return brandAndModel(r) && sigEqual(r); });
  if (!match) {
    decide("1D", [&](const NewIntelTableRow& r) {
      std::string stripped = stripModelSuffix(r.model);
      return !stripped.empty() && IntelCheckBrand(brand, r.brandType) &&
             IntelCheckModelNumber(brand, stripped.c_str()) && IntelCheckModelNumber(brand, modelSuffix(r.model).c_str()) &&
             nearSpeed(r);
    });
  }
  if (!match && strstr(brand, " Core(")) {
    CPUSURVEY_DEBUG("IntelLookupNewTable() check for incorrectly branded Core iX...\n");
    for (const NewIntelTableRow* r = newIntelTable; r->brandType != -1; ++r) {
      bool coreI = r->brandType == 5 || r->brandType == 6 || r->brandType == 7 || r->brandType == 9;
      if (coreI && IntelCheckModelNumber(brand, r->model) && (sigEqual(*r) || (r->signature == 0 && nearSpeed(*r))))
        match = r;
    }
    CPUSURVEY_DEBUG("IntelLookupNewTable() check for incorrectly branded Core iX result = %d\n", match ? 1 : 0);
  }
  if (!match && speed > 0) {
    auto test2 = [&](const NewIntelTableRow& r) { return IntelCheckBrand(brand, r.brandType) && sigEqual(r) && nearSpeed(r); };
    int hits2 = decide("2", test2);
    if (hits2 >= 1) {
      // The rows agree when they share the model number without its suffix.
      const NewIntelTableRow* first = nullptr;
      std::string reference;
      bool agree = true;
      int hits = 0;
      for (const NewIntelTableRow* r = newIntelTable; r->brandType != -1 && agree; ++r) {
        if (!test2(*r)) continue;
        std::string stripped = stripModelSuffix(r->model);
        if (!first) {
          first = r;
          reference = stripped;
          CPUSURVEY_DEBUG("IntelLookupNewTable() ITERATION 2A trying stripped model='%s'\n", reference.c_str());
          if (reference.empty()) agree = false;
        } else if (stripped != reference) {
          agree = false;
        }
        ++hits;
      }
      if (agree && first) {
        CPUSURVEY_DEBUG("IntelLookupNewTable() ITERATION 2A hits=%d\n", hits);
        if (!match) match = first;
      }
    }
  }
  if (!match && speed > 0)
    decide("3", [&](const NewIntelTableRow& r) { return IntelCheckModelNumber(brand, r.model) && sigEqual(r) && nearSpeed(r); });

  if (match) {
    package.family = match->family;
    package.type = match->model;
    if (match->cores != -1) package.coresPerPackage = package.totalCores = match->cores;
    if (package.cpuInfo.x2ApicPresent == 0) {
      if (match->threads > 0 && match->cores > 0) package.procsPerCore = match->threads / match->cores;
      if (package.totalProcs <= package.totalCores && package.totalCores > 0 && package.procsPerCore > 0)
        package.totalProcs = package.totalCores * package.procsPerCore;
    } else {
      package.procsPerCore = static_cast<int>(package.cpuInfo.smtLevelCount);
      package.totalProcs = package.coresPerPackage * package.procsPerCore;
    }
    CPUSURVEY_DEBUG("IntelLookupNewTable() FOUND PROC at %d, %s, %s\n", static_cast<int>(match - newIntelTable),
                    match->family, match->model);
  }
  CPUSURVEY_DEBUG("IntelLookupNewTable() FINISHED with result %d\n", match ? 1 : 0);
  return match != nullptr;
}
