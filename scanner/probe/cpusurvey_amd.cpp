// AMD identification: signature and brand-string rules for the older families, the
// brand id schemes of family 15 and later, ratings, and the Opteron 6100 core counts.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "scanner/probe/cpusurvey_amd_tables.h"
#include "scanner/probe/cpusurvey_ident.h"
#include "scanner/probe/cpusurvey_util.h"

namespace {

// The key is a signature with its low four bits cleared, the form identifyBySignature computes, so
// one row covers sixteen raw values: 0x640 stands for 0x640 to 0x64f. A zero key ends the table.
struct SignatureRow {
  unsigned key;
  int familyId;
};

const SignatureRow amdFamilyBySignature[] = {
    {0x430, 1}, {0x470, 1}, {0x480, 2}, {0x490, 2}, {0x4a0, 3}, {0x4e0, 4}, {0x4f0, 4}, {0x500, 5},
    {0x510, 5}, {0x520, 5}, {0x530, 5}, {0x560, 6}, {0x570, 6}, {0x580, 7}, {0x590, 8}, {0x600, 9},
    {0x610, 9}, {0x620, 9}, {0x640, 9}, {0, 0},
};

// Turns the ids picked by the identification functions into the text stored as the package's
// family. Id 0 ends the table and also means "no family" to the callers.
struct FamilyName {
  int id;
  const char* name;
};

const FamilyName amdFamilyNames[] = {
    {1, "Am486DX2"},      {2, "Am486DX4"},         {3, "SC400"},          {4, "Am5x86"},
    {5, "K5"},            {6, "K6"},               {7, "K6-2"},           {8, "K6-III"},
    {9, "Athlon"},        {10, "Duron"},           {11, "Duron Mobile"},  {13, "Athlon MP"},
    {14, "Athlon XP"},    {15, "Athlon Mobile"},   {16, "Sempron"},       {17, "Athlon XP-M"},
    {18, "Opteron"},      {19, "Opteron DualCore"}, {22, "Sempron 64"},   {23, "Sempron Mobile"},
    {24, "Athlon 64"},    {25, "Athlon 64 X2"},    {26, "Athlon 64 FX"},  {27, "Athlon 64 Mobile"},
    {28, "Turion"},       {29, "Turion Mobile"},   {30, "Turion X2"},     {0, nullptr},
};

// Must stay ascending and end with 0, because findNearest stops at the first entry that is not
// below the value. The leading 480 catches slow clocks: 489 comes back as 480, which
// getNominalSpeed turns into 0, while 490 ties and goes up to 500.
const int amdSpeedList[] = {480,  500,  550,  600,  650,  700,  750,  800,  850,  900,  950,  1000, 1100,
                            1200, 1300, 1333, 1400, 1467, 1500, 1533, 1583, 1600, 1667, 1733, 1750, 1800,
                            1833, 1867, 1917, 2000, 2083, 2100, 2133, 2167, 2200, 2333, 0};
const int amdBusList[] = {90, 100, 133, 166, 200, 0};

struct MagnyCoursRow {
  const char* model;
  int cores;
};

// Models are searched as substrings in table order, so a longer name has to come before a shorter
// one it contains: "6128 HE" stands ahead of "6128". A null model ends the table.
const MagnyCoursRow amdmagn[] = {
    {"6176 SE", 12}, {"6164 HE", 12}, {"6128 HE", 8}, {"6124 HE", 8}, {"6174", 12},
    {"6172", 12},    {"6168", 12},    {"6136", 8},    {"6134", 8},    {"6128", 8},   {nullptr, 0},
};

// Patterns are tried from the top until one matches, and the null pointer ends the list. The
// caller reads the capture named "type", so a pattern without a %type field would leave the type
// at its default.
const char* const opteron_brandstrings[] = {
    "AMD Opteron(tm) Processor %type",
    "AMD Opteron(tm) Processor %type %type",
    "Dual Core AMD Opteron(tm) Processor %type",
    "Dual Core AMD Opteron(tm) Processor %type %type",
    "Dual-Core AMD Opteron(tm) Processor %type",
    "Dual-Core AMD Opteron(tm) Processor %type %type",
    "Quad-Core AMD Opteron(tm) Processor %type",
    "Quad-Core AMD Opteron(tm) Processor %type %type",
    "Quad Core AMD Opteron(tm) Processor %type",
    "Quad Core AMD Opteron(tm) Processor %type %type",
    "Embedded AMD Opteron(tm) Processor %type",
    "Embedded AMD Opteron(tm) Processor %type %type",
    nullptr,
};
const char* const sempron_brandstrings[] = {
    "AMD Sempron(tm) Processor %type",
    "Mobile AMD Sempron(tm) Processor %type",
    nullptr,
};
const char* const athlon64_brandstrings[] = {
    "AMD Athlon(tm) 64 Processor %type",
    "AMD Athlon(tm) 64 X2 Processor %type",
    "AMD Athlon(tm) X2 Dual Core Processor %type",
    "AMD Athlon(tm) 64 X2 Dual Core Processor %type",
    "AMD Athlon(tm) 64 %type Processor",
    "AMD Athlon(tm) 64 %type Dual Core Processor",
    "Mobile AMD Athlon(tm) 64 Processor %type",
    nullptr,
};
const char* const athlonxp_brandstrings[] = {
    "AMD Athlon(tm) XP Processor %type",
    "Mobile AMD Athlon(tm) XP-M Processor %type",
    nullptr,
};
const char* const turion_brandstrings[] = {
    "AMD Turion(tm) 64 Mobile Technology %type",
    "AMD Turion(tm) 64 X2 Mobile Technology %type",
    nullptr,
};

// Ignores case, unlike the strstr tests in identifyByBrandStringNew, so "mobile" and "Mobile"
// count alike here.
bool hasCI(const char* text, const char* word) { return Toolbox::strcasestr(text, word) != nullptr; }

void traceResult(const char* what, bool result, const PhysicalProcessor& p) {
  CPUSURVEY_DEBUG("%s FINISHED, result=%d\n", what, result ? 1 : 0);
  CPUSURVEY_DEBUG("\t Manufacturer='%s'\n", p.manufacturer.c_str());
  CPUSURVEY_DEBUG("\t Family      ='%s'\n", p.family.c_str());
  CPUSURVEY_DEBUG("\t Type        ='%s'\n\n", p.type.c_str());
}

// The core counts of one record set to an Opteron 6100 model's, when its brand names one.
bool fixMagnyCours(CpuSurveyInfo& c, int proc) {
  if (!strstr(c.cpuBrandString, "Opteron")) return false;
  for (const MagnyCoursRow* r = amdmagn; r->model; ++r) {
    if (!strstr(c.cpuBrandString, r->model)) continue;
    if (proc < 0)
      CPUSURVEY_DEBUG("AMD Magny-Cours detected cpusurvey fixed %d cores to %d cores\n", c.numCoresPerChip, r->cores);
    else
      CPUSURVEY_DEBUG("AMD Magny-Cours detected proc#%d fixed %d cores to %d cores\n", proc, c.numCoresPerChip,
                      r->cores);
    // The four totals get the same number and both per-core counts become 1, so the record
    // describes one logical processor per core. A brand holding "Opteron" and "6172" gives 12
    // whatever was there before. The trace above prints the old count and so has to run first.
    c.numCoresPerChip = c.numLogicalPerChip = c.htLogicalProcessors = c.numOfCores = r->cores;
    c.numLogicalPerCore = c.htLogicalPerCore = 1;
    return true;
  }
  return false;
}

}  // namespace

// getRating compares rounded clocks for equality, so a row can match only if its clock is in
// amdSpeedList and its bus in amdBusList. A zero l2 ends the table.
const AmdRatingRow athlonRatingTable[] = {
    {256, 100, 1000, 1200}, {256, 100, 1100, 1300}, {256, 100, 1200, 1400}, {256, 100, 1300, 1500},
    {256, 100, 1400, 1600}, {256, 100, 1500, 1800}, {256, 100, 1600, 1900},
    {256, 133, 1200, 1400}, {256, 133, 1333, 1500}, {256, 133, 1400, 1600}, {256, 133, 1467, 1700},
    {256, 133, 1533, 1800}, {256, 133, 1600, 1900}, {256, 133, 1667, 2000}, {256, 133, 1733, 2100},
    {256, 133, 1800, 2200}, {256, 133, 2000, 2400}, {256, 133, 2133, 2600},
    {256, 166, 2083, 2600}, {256, 166, 2167, 2700}, {256, 166, 2083, 2800}, {256, 200, 2200, 3100},
    {512, 100, 1300, 1700}, {512, 100, 1400, 1800}, {512, 133, 1400, 1800}, {512, 133, 1467, 1900},
    {512, 133, 1533, 2000}, {512, 133, 1600, 2100}, {512, 133, 1667, 2200}, {512, 133, 1800, 2400},
    {512, 133, 1867, 2500}, {512, 133, 2000, 2600}, {512, 133, 2133, 2800},
    {512, 166, 1833, 2500}, {512, 166, 1917, 2600}, {512, 166, 2083, 2800}, {512, 166, 2167, 3000},
    {512, 166, 2333, 3200}, {512, 200, 2000, 2900}, {512, 200, 2100, 3000}, {512, 200, 2200, 3200},
    {0, 0, 0, 0},
};

// Used for family id 16, under the same rounding rule as the Athlon table: cache 256, bus 166 and
// clock 1583 give 2300.
const AmdRatingRow sempronRatingTable[] = {
    {256, 166, 1500, 2200}, {256, 166, 1583, 2300}, {256, 166, 1667, 2400}, {256, 166, 1750, 2500},
    {256, 166, 1833, 2600}, {256, 166, 2000, 2800}, {512, 166, 2000, 3000}, {512, 200, 2200, 3300},
    {0, 0, 0, 0},
};

// Returns the closest entry of an ascending list ended by 0; a tie goes to the larger one. A value
// below the first entry gives that entry, and one above the last gives 0. For 1340 in amdSpeedList
// the scan stops at 1400, and since 1340 is 7 from 1333 but 60 from 1400, the result is 1333.
int findNearest(int value, const int* list) {
  for (int i = 0; list[i] != 0; ++i) {
    if (list[i] < value) continue;
    // The i > 0 test keeps the look back inside the list, and the differences are taken in long
    // long so that an extreme value cannot overflow int.
    if (i > 0 && static_cast<long long>(value) - list[i - 1] < static_cast<long long>(list[i]) - value)
      return list[i - 1];
    return list[i];
  }
  return 0;
}

// Null means that the id is 0 or has no row. The callers test for it before they write the family,
// so an id without a name identifies nothing.
const char* getFamilyName(int familyId) {
  if (familyId == 0) return nullptr;
  for (const FamilyName* f = amdFamilyNames; f->id != 0; ++f)
    if (f->id == familyId) return f->name;
  return nullptr;
}

// 0 stands for a clock that cannot be rated: below 490, or above 2333, the last entry of the list.
// printRating gives up on it.
int getNominalSpeed(const PhysicalProcessor& package) {
  int speed = findNearest(package.cpuClockMHz, amdSpeedList);
  if (speed < 500) speed = 0;
  CPUSURVEY_DEBUG("getNominalSpeed() in clock=%d out speed=%d\n", package.cpuClockMHz, speed);
  return speed;
}

// Gives 100, 133, 166 or 200, or 0 when the clock is under 95 or above 200. No rating row has bus
// 0, so getRating then finds nothing.
int getNominalBus(const PhysicalProcessor& package) {
  int bus = findNearest(package.busClockMHz, amdBusList);
  if (bus < 100) bus = 0;
  CPUSURVEY_DEBUG("getNominalBus() in clock=%d out speed=%d\n", package.busClockMHz, bus);
  return bus;
}

// Clock and bus are rounded before the search, but the cache size must match exactly. With the
// Athlon table, cache 256, bus 133 and clock 1530 round to the 1533 row and give 1800. 0 means no
// row.
int getRating(const AmdRatingRow* table, const PhysicalProcessor& package) {
  int cache = package.cpuInfo.L2CacheSize;
  int bus = getNominalBus(package);
  int speed = getNominalSpeed(package);
  int rating = 0;
  for (const AmdRatingRow* r = table; r->l2 != 0; ++r) {
    if (r->l2 == cache && r->bus == bus && r->clock == speed) {
      rating = r->rating;
      break;
    }
  }
  CPUSURVEY_DEBUG("getRating() cache=%d bus_clock=%d cpu_clock=%d rating = %d\n", cache, package.busClockMHz,
                  package.cpuClockMHz, rating);
  return rating;
}

// Derives a type from the clocks when the brand string holds no usable number. out is written only
// when the result is true; the longest text is a rating such as "3300+", so it needs room for six
// bytes.
bool printRating(char* out, const PhysicalProcessor& package, int familyId) {
  int speed = getNominalSpeed(package);
  int bus = getNominalBus(package);
  CPUSURVEY_DEBUG("printRating() STARTED, cache=%d bus=%d speed=%d\n", package.cpuInfo.L2CacheSize, bus, speed);
  bool result = false;
  const AmdRatingRow* table = nullptr;
  if (speed != 0) {
    switch (familyId) {
      // These ids are typed by the rounded clock alone, without a plus sign: a clock of 905 gives
      // "900".
      case 9:
      case 10:
      case 11:
        sprintf(out, "%d", speed);
        result = true;
        break;
      case 13:
      case 15:
        // Below 1300 the clock itself is the type. From 1300 up the rating table decides, and a
        // combination it lacks makes the result false instead of falling back to the clock.
        if (speed < 1300) {
          sprintf(out, "%d", speed);
          result = true;
          break;
        }
        table = athlonRatingTable;
        break;
      case 14:
      case 17:
        table = athlonRatingTable;
        break;
      case 16:
        table = sempronRatingTable;
        break;
      default:
        break;
    }
    if (table) {
      int rating = getRating(table, package);
      if (rating > 0) {
        sprintf(out, "%d+", rating);
        result = true;
      }
    }
  }
  CPUSURVEY_DEBUG("printRating() FINISHED, result=%d\n", result ? 1 : 0);
  return result;
}

// The first number above 100 in the brand string becomes the type, with a plus sign if one follows
// it directly; otherwise printRating is tried. When both fail, package.type keeps its former
// value.
bool fillType(const PlatformInfo&, int familyId, PhysicalProcessor& package) {
  CPUSURVEY_DEBUG("fillType() STARTED\n");
  bool result = false;
  if (familyId <= 8) {
    CPUSURVEY_DEBUG("fillType() type is empty for the family %d < %d\n", familyId, 9);
    package.type = "";
    result = true;
  } else {
    const char* brand = package.cpuInfo.cpuBrandString;
    CPUSURVEY_DEBUG("fillType() looking for rating in the brand string '%s'...\n", brand);
    const char* p = brand;
    bool found = false;
    // A number of 100 or less is skipped and the scan goes on behind its digits, so "Athlon 64
    // 3200+" drops 64 and yields "3200+".
    while (*p && !found) {
      while (*p && (*p < '0' || *p > '9')) ++p;
      if (!*p) break;
      CPUSURVEY_DEBUG("fillType() found possible rating at '%s'\n", p);
      long long value = 0;
      while (*p >= '0' && *p <= '9') {
        // Growth stops once the value reaches INT_MAX, so the product stays far inside long long,
        // and the line after the loop clamps it. The remaining digits are still consumed;
        // otherwise the tail of a long digit run would be read as a second number.
        if (value < INT_MAX) value = value * 10 + (*p - '0');
        ++p;
      }
      if (value > INT_MAX) value = INT_MAX;
      if (value > 100) {
        char text[24];
        snprintf(text, sizeof text, "%lld%s", value, *p == '+' ? "+" : "");
        package.type = text;
        CPUSURVEY_DEBUG("fillType() rating found: '%s'\n", text);
        found = true;
      } else {
        CPUSURVEY_DEBUG("fillType() discarded rating %d\n", static_cast<int>(value));
      }
    }
    if (found) {
      result = true;
    } else {
      // The buffer is not initialised, so it may be read only after printRating has returned true.
      char text[24];
      result = printRating(text, package, familyId);
      if (result) package.type = text;
    }
  }
  CPUSURVEY_DEBUG("fillType() FINISHED, result=%d\n", result ? 1 : 0);
  return result;
}

bool identifyBySignature(const PlatformInfo& platform, PhysicalProcessor& package) {
  // Clearing the low four bits lets 0x642 find the 0x640 row, which gives id 9, "Athlon".
  unsigned key = package.cpuInfo.cpuSignature & ~0xfu;
  CPUSURVEY_DEBUG("identifyBySignature() STARTED, signature=%08X\n", key);
  bool result = false;
  int id = 0;
  for (const SignatureRow* r = amdFamilyBySignature; r->key != 0; ++r) {
    if (r->key == key) {
      id = r->familyId;
      break;
    }
  }
  if (id != 0) {
    CPUSURVEY_DEBUG("identifyBySignature() familyId=%d\n", id);
    if (const char* name = getFamilyName(id)) {
      package.family = name;
      CPUSURVEY_DEBUG("identifyBySignature() familyName='%s'\n", name);
      // The family is already stored at this point, so a false result from fillType leaves it set
      // while the whole identification reports failure.
      result = fillType(platform, id, package);
    } else {
      CPUSURVEY_DEBUG("identifyBySignature() family name not found for family=%d\n", id);
    }
  }
  CPUSURVEY_DEBUG("identifyBySignature() FINISHED, result=%d\n", result ? 1 : 0);
  return result;
}

// Handles signatures whose family depends on words in the brand string. None of its keys occurs in
// amdFamilyBySignature, so for one package at most one of the two functions finds an id.
bool identifyByBrandString(const PlatformInfo& platform, PhysicalProcessor& package) {
  const char* b = package.cpuInfo.cpuBrandString;
  unsigned key = package.cpuInfo.cpuSignature & ~0xfu;
  CPUSURVEY_DEBUG("identifyByBrandString() STARTED, signature=%08X brandstring='%s'\n", package.cpuInfo.cpuSignature, b);
  int id = 0;
  // The word "Sempron" itself contains "mp" and sets the mp flag. The Sempron branches below do
  // not consult it.
  bool mobile = hasCI(b, "mobile"), mp = hasCI(b, "MP");
  switch (key) {
    case 0x630:
      id = mobile ? 11 : 10;
      break;
    // The order of tests differs between keys. For an Athlon, "MP" wins over "mobile" here and a
    // mobile part gets 15; under 0x680 and 0x6a0 "mobile" is tested first and gives 17.
    case 0x660:
      if (hasCI(b, "athlon"))
        id = mp ? 13 : mobile ? 15 : 14;
      else if (hasCI(b, "duron"))
        id = mobile ? 11 : mp ? 12 : 10;
      break;
    case 0x670:
      id = mobile ? 11 : mp ? 12 : 10;
      break;
    case 0x680:
      if (hasCI(b, "athlon"))
        id = mobile ? 17 : mp ? 13 : 14;
      else if (hasCI(b, "duron"))
        id = mobile ? 11 : mp ? 12 : 10;
      else if (hasCI(b, "sempron"))
        id = 16;
      break;
    case 0x6a0:
      if (hasCI(b, "athlon"))
        id = mobile ? 17 : mp ? 13 : 14;
      else if (hasCI(b, "sempron"))
        id = 16;
      break;
    default:
      break;
  }
  CPUSURVEY_DEBUG("identifyByBrandString() familyId=%d\n", id);
  bool result = false;
  if (id != 0) {
    const char* name = getFamilyName(id);
    CPUSURVEY_DEBUG("identifyByBrandString() fam_name='%s'\n", name ? name : "(NULL)");
    if (name) {
      package.family = name;
      result = fillType(platform, id, package);
    }
  }
  CPUSURVEY_DEBUG("identifyByBrandString() FINISHED, result=%d\n", result ? 1 : 0);
  return result;
}

// The first matching pattern wins, so the order of the list matters. captures is replaced only on
// success and is left alone when nothing matches.
bool matchBrandPatterns(const char* brand, const char* const* patterns, std::map<std::string, std::string>& captures) {
  for (const char* const* p = patterns; *p; ++p) {
    // A new map for each pattern keeps fields captured by a failed attempt out of the result.
    std::map<std::string, std::string> fresh;
    if (Toolbox::match(brand, *p, fresh)) {
      captures = fresh;
      return true;
    }
  }
  return false;
}

// Works from package.brandName alone, without signature or brand id. Id and type are collected in
// locals, and the package is written only once the id has a name, so a failure leaves it
// unchanged.
bool identifyByBrandStringNew(PhysicalProcessor& package) {
  const char* b = package.brandName.c_str();
  CPUSURVEY_DEBUG("identifyByBrandStringNew() STARTED, brandstring='%s'\n", b);
  std::string type = "Unknown";
  int id = 0;
  std::map<std::string, std::string> caps;
  // Replaces the type only if a pattern matched and captured one; otherwise the earlier value, at
  // first "Unknown", stays.
  auto take = [&](const char* const* patterns) {
    caps.clear();
    if (matchBrandPatterns(b, patterns, caps) && caps.count("type")) type = caps["type"];
  };
  if (strstr(b, "Opteron")) {
    id = 18;
    if (strstr(b, "Dual"))
      id = 19;
    else if (strstr(b, "Quad"))
      id = 20;
    else if (strstr(b, "Embedded"))
      id = 21;
    take(opteron_brandstrings);
  } else if (strstr(b, "Sempron")) {
    id = 16;
    if (strstr(b, "Mobile")) id = 23;
    take(sempron_brandstrings);
    // Tested last, so "LE-" gives 22 even when "Mobile" has already chosen 23.
    if (strstr(b, "LE-")) id = 22;
  }
  if (strstr(b, "Athlon")) {
    // The blanks are part of the test: "Athlon(tm) 64 X2 Dual" contains both words and ends as id
    // 25, because the X2 test below refines the 24 set first.
    if (strstr(b, " 64 ") || strstr(b, " X2 ")) {
      id = 24;
      take(athlon64_brandstrings);
      if (strstr(b, " X2 "))
        id = 25;
      else if (strstr(b, " FX-"))
        id = 26;
      else if (strstr(b, "Mobile"))
        id = 27;
    } else {
      id = 9;
      if (strstr(b, " XP")) {
        id = 14;
        if (strstr(b, " XP-M ")) id = 17;
        take(athlonxp_brandstrings);
      }
    }
  } else if (strstr(b, "Turion")) {
    id = 28;
    take(turion_brandstrings);
    if (strstr(b, " X2 "))
      id = 30;
    else if (strstr(b, " MK-"))
      id = 29;
  } else if (strstr(b, "Duron")) {
    // No pattern list is consulted here, nor for an Athlon that is neither 64, X2 nor XP, so the
    // type remains "Unknown".
    id = 10;
  }
  bool result = false;
  if (const char* name = getFamilyName(id)) {
    package.manufacturer = "AMD";
    package.family = name;
    package.type = type;
    result = true;
  }
  CPUSURVEY_DEBUG("identifyByBrandStringNew() SUMMARY:\n\t manufacturer='%s'\n\t family='%s'\n\t type='%s'\n",
                  package.manufacturer.c_str(), package.family.c_str(), package.type.c_str());
  CPUSURVEY_DEBUG("identifyByBrandStringNew() FINISHED, result=%d\n", result ? 1 : 0);
  return result;
}

// Chooses the route: the brand name when the survey does not report an AMD part, signature and
// then brand string for signatures below 0xf00, and the brand id schemes from there up. index is
// the package's position in the SMBIOS chip list.
bool identifyAmdProcessor(const PlatformInfo& platform, PhysicalProcessor& package, int index) {
  CPUSURVEY_DEBUG("identifyAmdProcessor() STARTED.\n");
  bool result;
  CpuSurveyInfo& c = package.cpuInfo;
  if (!c.AMD.isAmd) {
    CPUSURVEY_DEBUG("Error! CPU is not AMD per cpusurvey\n");
    result = identifyByBrandStringNew(package);
  } else {
    package.manufacturer = "AMD";
    const auto& chips = platform.smbios.chips;
    // An index outside the list, or a chip without active cores, leaves the count alone. The
    // correction has to come before identifyByBrandId, whose tables are keyed by cores minus one:
    // with 6 of 8 cores active, the key must be 7 and not 5.
    if (index >= 0 && static_cast<size_t>(index) < chips.size() && chips[index].activeCores > 0 &&
        chips[index].activeCores < chips[index].totalCores) {
      CPUSURVEY_DEBUG("\t fixing total cores from %d to %d per SMBIOS\n", c.AMD.numOfCores, chips[index].totalCores);
      c.AMD.numOfCores = chips[index].totalCores;
    }
    if (c.cpuSignature < 0xf00)
      result = identifyBySignature(platform, package) || identifyByBrandString(platform, package);
    else
      result = identifyByBrandId(platform, package);
  }
  traceResult("identifyAmdProcessor()", result, package);
  return result;
}

// Corrects the platform's own record and that of each processor; the result tells whether at least
// one brand named a listed model, even if its counts were already right.
bool handleOpteronMagnyCours(PlatformInfo& platform) {
  bool changed = fixMagnyCours(platform.cpuInfo, -1);
  for (size_t j = 0; j < platform.processors.size(); ++j)
    changed = fixMagnyCours(platform.processors[j].cpuInfo, static_cast<int>(j)) || changed;
  return changed;
}

// The brand id schemes.

namespace {

// Replaces the first four-character field of the pattern by its number and copies the rest as it
// stands. A pattern without "%" is copied whole. An unknown field returns false and leaves out
// unchanged.
bool expand(std::string& out, const char* pattern, const char* const names[], const int values[], int n) {
  const char* pct = strchr(pattern, '%');
  if (!pct) {
    out = pattern;
    return true;
  }
  int value = 0;
  bool known = false;
  // At least four characters must remain from the "%", which also keeps pct + 4 below within the
  // string.
  if (strlen(pct) >= 4) {
    for (int i = 0; i < n; ++i) {
      if (strncmp(pct, names[i], 4) == 0) {
        value = values[i];
        known = true;
        break;
      }
    }
  }
  if (!known) {
    CPUSURVEY_DEBUG("fillType() Invalid field specifier in type template '%s' at position %d\n", pattern,
                    static_cast<int>(pct - pattern));
    return false;
  }
  char number[16];
  snprintf(number, sizeof number, "%d", value);
  out = std::string(pattern, static_cast<size_t>(pct - pattern)) + number + (pct + 4);
  return true;
}

}  // namespace

// The values stand in the same order as the names and must be extended together. For nn = 5 they
// are 27, 48, 29, 29, 14 and 70, so a template "1%YY%" would become "148".
bool fillTypeFromTemplate(std::string& out, const char* pattern, int nn) {
  static const char* const kNames[] = {"%XX%", "%YY%", "%ZZ%", "%TT%", "%EE%", "%RR%"};
  const int values[] = {nn + 22, 2 * nn + 38, nn + 24, nn + 24, nn + 9, 5 * nn + 45};
  return expand(out, pattern, kNames, values, 6);
}

// Only %TT% depends on the core count: nn = 10 with cmpCap = 1 gives 10 + 10 + 15 = 35. The same
// field names stand for other formulas than in fillTypeFromTemplate, so the templates of the two
// schemes cannot be exchanged.
bool fillTypeFromTemplate_NPT(std::string& out, const char* pattern, int nn, int cmpCap) {
  CPUSURVEY_DEBUG("fillTypeFromTemplate_NPT() format='%s' nn=%d cmpcap=%d\n", pattern, nn, cmpCap);
  static const char* const kNames[] = {"%RR%", "%PP%", "%TT%", "%ZZ%", "%YY%"};
  const int values[] = {nn - 1, nn + 26, nn + 10 * cmpCap + 15, nn + 57, nn + 29};
  return expand(out, pattern, kNames, values, 5);
}

bool identifyByBrandId_OPT(const PlatformInfo&, PhysicalProcessor& package) {
  CPUSURVEY_DEBUG("identifyByBrandId_OPT() STARTED\n");
  const CpuSurveyInfo& c = package.cpuInfo;
  int index = 0, nn = 0;
  // The short brand id wins if it is not zero: 0x2c gives index 4 and nn 12. Otherwise the
  // extended id is split at bit 6: 0x14a gives index 5 and nn 10. The factor 4 brings both forms
  // to the same table index.
  if (c.brandId != 0) {
    index = ((c.brandId >> 5) & 7) * 4;
    nn = c.brandId & 0x1f;
  } else if (c.AMD.extBrandId != 0) {
    index = (c.AMD.extBrandId >> 6) & 0x3f;
    nn = c.AMD.extBrandId & 0x3f;
  }
  CPUSURVEY_DEBUG("identifyByBrandId_OPT() brandid=%d nn=%d\n", index, nn);
  bool result = false;
  // Index 0 is also the end mark of the table, so it can select no row.
  if (index != 0) {
    for (const OptRow* r = amdBrandTableOPT; r->index != 0; ++r) {
      if (r->index != index) continue;
      package.family = r->family;
      if (nn == 0) {
        package.type = "Engineering sample";
        result = true;
      } else {
        result = fillTypeFromTemplate(package.type, r->pattern, nn);
      }
      break;
    }
  }
  CPUSURVEY_DEBUG("identifyByBrandId_OPT() FINISHED, result=%d, family='%s', type='%s'\n", result ? 1 : 0,
                  package.family.c_str(), package.type.c_str());
  return result;
}

bool identifyByBrandId_NPT(const PlatformInfo&, PhysicalProcessor& package) {
  CPUSURVEY_DEBUG("identifyByBrandId_NPT() STARTED\n");
  const CpuSurveyInfo& c = package.cpuInfo;
  // The fields are scattered over the low 16 bits: 0x4885 gives pwrLmt 2 * 2 + 1 = 5, index 4 and
  // nn 5. Bit 15 adds 64 to nn, so 0xc885 gives nn 69 with the other fields unchanged.
  unsigned b = c.extFeatureEbx & 0xffff;
  int pwrLmt = static_cast<int>(((b >> 6) & 7) * 2 + ((b >> 14) & 1));
  int index = static_cast<int>((b >> 9) & 0x1f);
  int nn = static_cast<int>(((b >> 15) & 1) * 64 + (b & 0x3f));
  int socket = static_cast<int>((c.extFeatureEax >> 4) & 3);
  int cmpCap = c.AMD.numOfCores - 1;
  CPUSURVEY_DEBUG("baseModel=%d\n", static_cast<int>((c.extFeatureEax >> 4) & 0xf));
  CPUSURVEY_DEBUG("brandId=%d\n", static_cast<int>(b));
  CPUSURVEY_DEBUG("pwrLmt=%d\n", pwrLmt);
  CPUSURVEY_DEBUG("brandTableIndex=%d\n", index);
  CPUSURVEY_DEBUG("nn=%d\n", nn);
  CPUSURVEY_DEBUG("socket=%d\n", socket);
  CPUSURVEY_DEBUG("cmpCap=%d\n", cmpCap);
  CPUSURVEY_DEBUG("limit=%d\n", amdBrandTableNPTRows);
  bool result = false;
  // Counts as identified although family and type are not written; the caller has set only the
  // manufacturer.
  if (index == 0 && cmpCap == 0) {
    CPUSURVEY_DEBUG("WARNING! Processor is engineering sample");
    result = true;
  } else {
    for (int i = 0; i < amdBrandTableNPTRows; ++i) {
      const NptRow& r = amdBrandTableNPT[i];
      if (r.socket != socket || r.cmpCap != cmpCap || r.index != index || r.pwrLmt != pwrLmt) continue;
      package.family = r.family;
      if (nn == 0) {
        CPUSURVEY_DEBUG("WARNING! Processor is engineering sample");
        result = true;
      } else {
        result = fillTypeFromTemplate_NPT(package.type, r.pattern, nn, cmpCap);
      }
      break;
    }
  }
  CPUSURVEY_DEBUG("identifyByBrandId_NPT() FINISHED, result=%d, family='%s', type='%s'\n", result ? 1 : 0,
                  package.family.c_str(), package.type.c_str());
  return result;
}

// Joins the suffixes of the matching rows in table order. An nc of -1 accepts rows of every core
// count; with a definite nc at most one row fits, since the keys are unique. No match gives an
// empty string, which the caller simply appends.
std::string modelSuffix10h(int pkg, int page, int nc, int string2) {
  std::string suffix;
  for (int i = 0; i < amdModelSuffix10hRows; ++i) {
    const SuffixRow10h& r = amdModelSuffix10h[i];
    if (r.pkg == pkg && r.page == page && (nc == -1 || r.nc == nc) && r.string2 == string2) suffix += r.suffix;
  }
  return suffix;
}

bool identifyByBrandId_Family_10h(const PlatformInfo&, PhysicalProcessor& package) {
  CPUSURVEY_DEBUG("identifyByBrandId_Family_10h() STARTED\n");
  const CpuSurveyInfo& c = package.cpuInfo;
  unsigned b = c.extFeatureEbx & 0xffff;
  // For a low half of 0x3455 the fields are string1 6, string2 5, model 69 and page 0; pkg comes
  // from the top four bits of the full register.
  int string1 = static_cast<int>((b >> 11) & 0xf);
  int string2 = static_cast<int>(b & 0xf);
  int model = static_cast<int>((b >> 4) & 0x7f);
  int page = static_cast<int>((b >> 15) & 1);
  int pkg = static_cast<int>(c.extFeatureEbx >> 28);
  int nc = c.AMD.numOfCores - 1;
  CPUSURVEY_DEBUG("brandId=%04X\n", b);
  CPUSURVEY_DEBUG("string1=%d\n", string1);
  CPUSURVEY_DEBUG("string2=%d\n", string2);
  CPUSURVEY_DEBUG("model=%d\n", model);
  CPUSURVEY_DEBUG("page=%d\n", page);
  CPUSURVEY_DEBUG("pkg=%d\n", pkg);
  CPUSURVEY_DEBUG("nc=%d\n", nc);
  CPUSURVEY_DEBUG("limit1=%d\n", amdBrandTable10hRows);
  CPUSURVEY_DEBUG("limit2=%d\n", amdModelSuffix10hRows);
  bool result = false;
  if (model == 0) {
    CPUSURVEY_DEBUG("WARNING! Processor is engineering sample");
    result = true;
  } else {
    // Runs after the test for 0, so the model cannot become negative. With pkg 2 a field of 69
    // becomes 68, and a field of 1 is printed as "00".
    if (pkg > 1) --model;
    for (int i = 0; i < amdBrandTable10hRows; ++i) {
      const BrandRow10h& r = amdBrandTable10h[i];
      if (r.pkg != pkg || r.page != page || r.nc != nc || r.string1 != string1) continue;
      package.family = r.family;
      char number[16];
      snprintf(number, sizeof number, "%02d", model);
      package.type = std::string(r.prefix) + number + modelSuffix10h(pkg, page, nc, string2);
      result = true;
      break;
    }
  }
  CPUSURVEY_DEBUG("identifyByBrandId_Family_10h() FINISHED, result=%d, family='%s', type='%s'\n", result ? 1 : 0,
                  package.family.c_str(), package.type.c_str());
  return result;
}

// Signature 0x20f12 has extid 2 and takes the OPT scheme; 0x40f12 has extid 4 and takes the NPT
// one.
bool identifyByBrandId(const PlatformInfo& platform, PhysicalProcessor& package) {
  const CpuSurveyInfo& c = package.cpuInfo;
  unsigned extid = (c.cpuSignature >> 16) & 0xfff;
  CPUSURVEY_DEBUG("identifyByBrandId() family=%02X extid=%03X\n", c.cpuFamily, extid);
  // Must come first: a family 16 signature such as 0x100f42 has extid 0x10 and would otherwise
  // fall through to the NPT scheme.
  if (c.cpuFamily == 16) return identifyByBrandId_Family_10h(platform, package);
  if (extid < 4) return identifyByBrandId_OPT(platform, package);
  return identifyByBrandId_NPT(platform, package);
}
