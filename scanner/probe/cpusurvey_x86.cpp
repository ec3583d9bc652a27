/*
 * Splits each logical processor's APIC id into package, core and thread bits and collects
 * processors with equal package bits into one record. A first pass over the input builds the
 * working records in order of appearance, counting active cores and threads as it goes; a second
 * pass turns each record into a result entry. Totals come from what the first processor of a
 * package reports, while active counts come from the processors actually visited.
 */
#include "scanner/probe/cpusurvey_x86.h"

#include <cstdio>

#include "scanner/probe/cpusurvey_util.h"

namespace {

// The three ids are the APIC id's bits left in place under their masks, not shifted down, so they
// compare correctly only between entries with equal masks.
struct ProcId {
  unsigned apicId, chip_mask, core_mask, smt_mask, chip_id, core_id, smt_id;
};

// Working record of one package. procIds holds at least one entry before the record is stored,
// which the search by front() relies on. firstProcessor points into the caller's vector, which
// must stay unchanged meanwhile.
struct Chip {
  int chipId = 0;
  int totalProcs = 0, totalCores = 0, activeProcs = 0, activeCores = 0;
  int procsPerCore = 0, coresPerPackage = 0;
  int cpuClockMHz = -1, busClockMHz = -1, l2CacheSizeKB = -1, l3CacheSizeKB = -1;
  const ProcessorInfo* firstProcessor = nullptr;
  std::vector<ProcId> procIds;
};

bool sameMasks(const ProcId& a, const ProcId& b) {
  return a.chip_mask == b.chip_mask && a.core_mask == b.core_mask && a.smt_mask == b.smt_mask;
}

void takeClocks(Chip& c, const ProcessorInfo& r) {
  c.firstProcessor = &r;
  c.cpuClockMHz = r.clockMHz;
  c.busClockMHz = r.busClockMHz;
  c.l2CacheSizeKB = r.l2CacheSizeKB;
  c.l3CacheSizeKB = r.l3CacheSizeKB;
}

}  // namespace

// Rounds count up to a power of two and subtracts 1, then moves the mask up by the bits shiftCount
// needs. Count 4 with shiftCount 2 gives 3, shifted once to 6; count 255 with shiftCount 8 gives
// 0xf8 after the cut to 8 bits.
unsigned legacyMask(unsigned count, unsigned shiftCount) {
  if (count < 2) return 0;
  unsigned n;
  if (count > 128) {
    n = 255;
  } else {
    n = 1;
    while (n < count) n <<= 1;
    n -= 1;
  }
  if (shiftCount >= 2) {
    // 64-bit c: it passes every 32-bit shiftCount; n is 0 after 32 doublings at most.
    for (unsigned long long c = 1; c < shiftCount && n != 0; c <<= 1) n <<= 1;
  }
  return n & 0xff;
}

unsigned bitRangeMask(unsigned width, unsigned low) {
  if (width == 0 || low >= width) return 0;
  if (width > 32) width = 32;
  // Shifting a 32-bit value by 32 is undefined, so the full width has its own case. Width 4 with
  // low 1 gives 0xf without bit 0, that is 0xe.
  unsigned high = width == 32 ? 0xffffffffu : (1u << width) - 1;
  unsigned below = (1u << low) - 1;  // low < width <= 32
  return high & ~below;
}

unsigned extractField(unsigned value, unsigned mask) {
  // __builtin_ctz is undefined for 0, so an empty mask must return here.
  if (mask == 0) return 0;
  return (value & mask) >> __builtin_ctz(mask);
}

bool chewProcessorsTable(const std::vector<ProcessorInfo>& processors, std::vector<PhysicalProcessor>& physicalTable) {
  physicalTable.clear();
  CPUSURVEY_DEBUG("chewProcessorsTable() STARTED.\n");
  std::vector<Chip> chips;
  for (size_t i = 0; i < processors.size(); ++i) {
    const ProcessorInfo& r = processors[i];
    const CpuSurveyInfo& c = r.cpuInfo;
    CPUSURVEY_DEBUG("\t analyzing logical processor #%d:\n", static_cast<int>(i));
    // Without usable sharing data the processor becomes a package of its own, with no search for
    // an existing one.
    if (c.apicIdCount < 1 || c.HTTisSet == 0) {
      unsigned id = c.topologyId();
      CPUSURVEY_DEBUG("Processor seems single core single thread apicId=%d\n", static_cast<int>(id));
      CPUSURVEY_DEBUG("Added active chip #%d\n", static_cast<int>(i));
      Chip chip;
      chip.chipId = static_cast<int>(id);
      chip.procIds.push_back({id, 0xff, 0, 0, id, 0, 0});
      chip.totalCores = chip.totalProcs = chip.activeCores = chip.activeProcs = 1;
      chip.coresPerPackage = c.numCoresPerChip;
      chip.procsPerCore = c.numLogicalPerCore;
      takeClocks(chip, r);
      chips.push_back(chip);
      CPUSURVEY_DEBUG("Added active core #%d to chip #%d\n", 1, static_cast<int>(i));
      CPUSURVEY_DEBUG("Added active proc #%d to chip #%d\n", 1, static_cast<int>(i));
      continue;
    }
    // The x2APIC id where leaf 0Bh gave one: the 8-bit initial id wraps above 255.
    ProcId id{};
    id.apicId = c.topologyId();
    CPUSURVEY_DEBUG("\t apic id = %08X\n", id.apicId);
    if (!c.x2ApicPresent) {
      id.chip_mask = legacyMask(255, static_cast<unsigned>(c.numLogicalPerChip));
      id.core_mask = legacyMask(static_cast<unsigned>(c.numCoresPerChip), static_cast<unsigned>(c.numLogicalPerCore));
      id.smt_mask = legacyMask(static_cast<unsigned>(c.numLogicalPerCore), 0);
      CPUSURVEY_DEBUG("\t chip_mask = %02X\n", id.chip_mask);
      CPUSURVEY_DEBUG("\t core_mask = %02X\n", id.core_mask);
      CPUSURVEY_DEBUG("\t smt_mask  = %02X\n", id.smt_mask);
    } else {
      // With shifts 1 and 4 the masks are 0x1, 0xe and 0xfffffff0, so id 0x15 splits into thread
      // 1, core bits 4 and chip bits 0x10, from which chipId becomes 1.
      id.smt_mask = bitRangeMask(c.smtLevelShift, 0);
      id.core_mask = bitRangeMask(c.coreLevelShift, c.smtLevelShift);
      id.chip_mask = bitRangeMask(32, c.coreLevelShift);
      CPUSURVEY_DEBUG("\t smt_mask 32 = %08X\n", id.smt_mask);
      CPUSURVEY_DEBUG("\t core_mask 32 = %08X\n", id.core_mask);
      CPUSURVEY_DEBUG("\t chip_mask 32 = %08X\n", id.chip_mask);
    }
    id.chip_id = id.apicId & id.chip_mask;
    id.core_id = id.apicId & id.core_mask;
    id.smt_id = id.apicId & id.smt_mask;
    CPUSURVEY_DEBUG("\t chip_id = %02X\n", id.chip_id);
    CPUSURVEY_DEBUG("\t core_id = %02X\n", id.core_id);
    CPUSURVEY_DEBUG("\t smt_id  = %02X\n", id.smt_id);

    Chip* found = nullptr;
    int foundAt = -1;
    // The search runs from the newest package back because a repeated id opens another package
    // with the same chip bits. For ids 0, 1, 0, 1 the second 0 starts a new package and the last 1
    // joins that one.
    for (int k = static_cast<int>(chips.size()) - 1; k >= 0; --k) {
      const ProcId& first = chips[k].procIds.front();
      if (sameMasks(first, id) && first.chip_id == id.chip_id) {
        found = &chips[k];
        foundAt = k;
        break;
      }
    }
    if (found) {
      for (const ProcId& p : found->procIds) {
        if (sameMasks(p, id) && p.chip_id == id.chip_id && p.core_id == id.core_id && p.smt_id == id.smt_id) {
          CPUSURVEY_DEBUG("Warning! Found duplicate apic id\n");
          found = nullptr;
          break;
        }
      }
    }
    if (!found) {
      CPUSURVEY_DEBUG("Adding active chip #%d...\n", static_cast<int>(chips.size()));
      Chip chip;
      chip.chipId = static_cast<int>(extractField(id.apicId, id.chip_mask));
      chip.procIds.push_back(id);
      chip.coresPerPackage = chip.totalCores = c.numCoresPerChip;
      chip.procsPerCore = c.numLogicalPerCore;
      // The product is formed in 64 bits and clamped, since overflow of an int would be undefined.
      long long procs = static_cast<long long>(c.numCoresPerChip) * c.numLogicalPerCore;
      chip.totalProcs = procs > 0x7fffffff ? 0x7fffffff : procs < -0x7fffffff ? -0x7fffffff : static_cast<int>(procs);
      chip.activeCores = chip.activeProcs = 1;
      takeClocks(chip, r);
      chips.push_back(chip);
      int at = static_cast<int>(chips.size()) - 1;
      CPUSURVEY_DEBUG("Added chip #%d chip_id=%d\n", at, chip.chipId);
      CPUSURVEY_DEBUG("Added active core #%d to chip #%d\n", 1, at);
      CPUSURVEY_DEBUG("Added active proc #%d to chip #%d\n", 1, at);
      continue;
    }
    // A core counts once however many of its threads appear: two threads of one core raise
    // activeProcs to 2 but leave activeCores at 1.
    bool newCore = true;
    for (const ProcId& p : found->procIds)
      if (sameMasks(p, id) && p.chip_id == id.chip_id && p.core_id == id.core_id) newCore = false;
    if (newCore) {
      ++found->activeCores;
      CPUSURVEY_DEBUG("Added active core #%d to chip #%d\n", found->activeCores, foundAt);
    }
    ++found->activeProcs;
    found->procIds.push_back(id);
    CPUSURVEY_DEBUG("Added active proc #%d to chip #%d\n", found->activeProcs, foundAt);
  }

  for (const Chip& chip : chips) {
    PhysicalProcessor p;
    const CpuSurveyInfo& c = chip.firstProcessor->cpuInfo;
    p.cpuInfo = c;
    p.chipId = chip.chipId;
    p.totalCores = chip.totalCores;
    p.totalProcs = chip.totalProcs;
    p.activeCores = chip.activeCores;
    p.activeProcs = chip.activeProcs;
    p.coresPerPackage = chip.coresPerPackage;
    p.procsPerCore = chip.procsPerCore;
    p.brandName = c.cpuBrandString;
    // A negative value means unknown and leaves the entry's default in place.
    if (chip.cpuClockMHz >= 0) p.cpuClockMHz = chip.cpuClockMHz;
    updateIntAttr(p.currentCpuClockMHz, p.cpuClockMHz, false);
    if (chip.busClockMHz >= 0) p.busClockMHz = chip.busClockMHz;
    if (chip.l2CacheSizeKB >= 0) p.l2CacheSizeKB = chip.l2CacheSizeKB;
    // A positive size in the CPU information overrides the one from the processor record; the same
    // holds for L3.
    if (c.L2CacheSize > 0) p.l2CacheSizeKB = c.L2CacheSize;
    if (chip.l3CacheSizeKB >= 0) p.l3CacheSizeKB = chip.l3CacheSizeKB;
    if (c.L3CacheSize > 0) p.l3CacheSizeKB = c.L3CacheSize;
    char sig[16];
    snprintf(sig, sizeof sig, "0x%08X", c.cpuSignature);
    p.signature = sig;
    // Bit 29 of the extended feature EDX is the long mode flag.
    if (c.Intel.isIntel || c.AMD.isAmd) p.is64bit = (c.extFeatureEdx >> 29) & 1;
    physicalTable.push_back(p);
  }
  CPUSURVEY_DEBUG("chewProcessorsTable() FINISHED ok=%d, physicalTable size=%d\n", physicalTable.empty() ? 0 : 1,
                  static_cast<int>(physicalTable.size()));
  return !physicalTable.empty();
}
