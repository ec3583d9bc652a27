// The kernel's processor statistics: the processor count, one record per logical
// processor (sorted by chip, then core) and one per chip (sorted by chip).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kstat/kstat.h"

struct ProcData {
  int logical_id = -1;  // the processor id for binding and p_online
  int cpu_id = -1;
  int chip_id = -1;
  int core_id = -1;
  int smt_id = -1;
  int clock_MHz = -1;
  std::string vendor;
  std::string brand;
  std::string implementation;
  std::string state;
};

struct KstatInfo {
  struct Chip {
    uint32_t chip_id = 0;
    uint32_t logical_cpus = 0;
    uint32_t running_cpus = 0;
  };
  int ncpus = -1;
  std::vector<ProcData> procList;
  std::vector<Chip> chipList;
};

// parseKstat, then every chip's logical_cpus raised to the records that carry its id.
bool getKstatInfo(KstatInfo& info);
// Adds the kernel's records to info; false only when the interface cannot be opened.
bool parseKstat(KstatInfo& info);
// An integer value's low 32 bits; 0 for other types.
int getKDataInt(const kstat_named_t* named);
// A text value into dest (max + 1 characters): the count copied, -2 for a string without
// data, -1 for another type.
int getKDataStr(char* dest, const kstat_named_t* named, int max);
void dumpKDataAttr(const kstat_named_t* named);
