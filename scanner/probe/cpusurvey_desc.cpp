// The leaf-2 cache and TLB descriptors: sizes of the second- and third-level caches for
// the legacy lookup, and the meaning of each descriptor for the debug trace.
#include <cstring>

#include "scanner/probe/cpusurvey_raw.h"
#include "scanner/probe/cpusurvey_util.h"

namespace {

struct CacheRow {
  unsigned char descriptor;
  int sizeKB, ways, line;
};

// Second-level caches (27 descriptors).
const CacheRow kL2Table[] = {
    {0x39, 128, 4, 64},   {0x3A, 192, 6, 64},   {0x3B, 128, 2, 64},   {0x3C, 256, 4, 64},
    {0x3D, 384, 6, 64},   {0x3E, 512, 4, 64},   {0x41, 128, 4, 32},   {0x42, 256, 4, 32},
    {0x43, 512, 4, 32},   {0x44, 1024, 4, 32},  {0x45, 2048, 4, 32},  {0x48, 3072, 12, 64},
    {0x49, 4096, 16, 64}, {0x4E, 6144, 24, 64}, {0x78, 1024, 4, 64},  {0x79, 128, 8, 64},
    {0x7A, 256, 8, 64},   {0x7B, 512, 8, 64},   {0x7C, 1024, 8, 64},  {0x7D, 2048, 8, 64},
    {0x7F, 512, 2, 64},   {0x82, 256, 8, 32},   {0x83, 512, 8, 32},   {0x84, 1024, 8, 32},
    {0x85, 2048, 8, 32},  {0x86, 512, 4, 64},   {0x87, 1024, 8, 64},
};

// Third-level caches (23 descriptors).
const CacheRow kL3Table[] = {
    {0x22, 512, 4, 64},    {0x23, 1024, 8, 64},   {0x25, 2048, 8, 64},   {0x29, 4096, 8, 64},
    {0x46, 4096, 4, 64},   {0x47, 8192, 8, 64},   {0x49, 4096, 16, 64},  {0x4A, 6144, 12, 64},
    {0x4B, 8192, 16, 64},  {0x4C, 12288, 12, 64}, {0x4D, 16384, 16, 64}, {0xD0, 512, 4, 64},
    {0xD1, 1024, 4, 64},   {0xD2, 2048, 4, 64},   {0xD6, 1024, 8, 64},   {0xD7, 2048, 8, 64},
    {0xD8, 4096, 8, 64},   {0xDC, 1536, 12, 64},  {0xDD, 3072, 12, 64},  {0xDE, 6144, 12, 64},
    {0xE2, 2048, 16, 64},  {0xE3, 4096, 16, 64},  {0xE4, 8192, 16, 64},
};

struct TextRow {
  unsigned char descriptor;
  const char* text;
};

const TextRow kTexts[] = {
    {0x00, "Null descriptor\n"},
    {0x01, "Instruction TLB: 4-KB pages, 4-way set associative, 32 entries\n"},
    {0x02, "Instruction TLB: 4-MB pages, fully associative, 2 entries\n"},
    {0x03, "Data TLB: 4-KB pages, 4-way set associative, 64 entries\n"},
    {0x04, "Data TLB: 4-MB pages, 4-way set associative, 8 entries\n"},
    {0x05, "Data TLB: 4-MB pages, 4-way set associative, 32 entries\n"},
    {0x06, "1st level instruction cache: 8-KB, 4-way set associative, 32-byte line size\n"},
    {0x08, "1st level instruction cache: 16-KB, 4-way set associative, 32-byte line size\n"},
    {0x0A, "1st level data cache: 8-KB, 2-way set associative, 32-byte line size\n"},
    {0x0C, "1st level data cache: 16-KB, 4-way set associative, 32-byte line size\n"},
    {0x22, "3rd level cache: 512-KB, 4-way set associative, 64-byte line size, sectored\n"},
    {0x23, "3rd level cache: 1-MB, 8-way set associative, 64-byte line size, sectored\n"},
    {0x25, "3rd level cache: 2-MB, 8-way set associative, 64-byte line size, sectored\n"},
    {0x29, "3rd level cache: 4-MB, 8-way set associative, 64-byte line size, sectored\n"},
    {0x2C, "1st level data cache: 32-KB, 8-way set associative, 64-byte line size\n"},
    {0x30, "1st level instruction cache: 32-KB, 8-way set associative, 64-byte line size\n"},
    {0x39, "2nd level cache: 128-KB, 4-way set associative, 64-byte line size, sectored\n"},
    {0x3A, "2nd level cache: 192-KB, 6-way set associative, 64-byte line size, sectored\n"},
    {0x3B, "2nd level cache: 128-KB, 2-way set associative, 64-byte line size, sectored\n"},
    {0x3C, "2nd level cache: 256-KB, 4-way set associative, 64-byte line size, sectored\n"},
    {0x3D, "2nd level cache: 384-KB, 6-way set associative, 64-byte line size, sectored\n"},
    {0x3E, "2nd level cache: 512-KB, 4-way set associative, 64-byte line size, sectored\n"},
    {0x40, "No 2nd or 3rd level cache\n"},
    {0x41, "2nd level cache: 128-KB, 4-way set associative, 32-byte line size\n"},
    {0x42, "2nd level cache: 256-KB, 4-way set associative, 32-byte line size\n"},
    {0x43, "2nd level cache: 512-KB, 4-way set associative, 32-byte line size\n"},
    {0x44, "2nd level cache: 1-MB, 4-way set associative, 32-byte line size\n"},
    {0x45, "2nd level cache: 2-MB, 4-way set associative, 32-byte line size\n"},
    {0x46, "3rd level cache: 4-MB, 4-way set associative, 64-byte line size\n"},
    {0x47, "3rd level cache: 8-MB, 8-way set associative, 64-byte line size\n"},
    {0x49, "2nd level cache: 4-MB, 16-way set associative, 64-byte line size\n"
           "         or 3rd level cache: 4-MB, 16-way set associative, 64-byte line size (Xeon MP F6x)\n"},
    {0x4A, "3rd level cache: 6-MB, 12-way set associative, 64-byte line size\n"},
    {0x4B, "3rd level cache: 8-MB, 16-way set associative, 64-byte line size\n"},
    {0x4C, "3rd level cache: 12-MB, 12-way set associative, 64-byte line size\n"},
    {0x4D, "3rd level cache: 16-MB, 16-way set associative, 64-byte line size\n"},
    {0x50, "Instruction TLB: 4-KB and 2-MB or 4-MB pages, 64 entries\n"},
    {0x51, "Instruction TLB: 4-KB and 2-MB or 4-MB pages, 128 entries\n"},
    {0x52, "Instruction TLB: 4-KB and 2-MB or 4-MB pages, 256 entries\n"},
    {0x56, "Data TLB: 4-MB pages, 4-way set associative, 16 entries\n"},
    {0x57, "Data TLB: 4-KB pages, 4-way set associative, 16 entries\n"},
    {0x5B, "Data TLB: 4-KB and 4-MB pages, 64 entries\n"},
    {0x5C, "Data TLB: 4-KB and 4-MB pages, 128 entries\n"},
    {0x5D, "Data TLB: 4-KB and 4-MB pages, 256 entries\n"},
    {0x60, "1st level data cache: 16-KB, 8-way set associative, 64-byte line size\n"},
    {0x66, "1st level data cache: 8-KB, 4-way set associative, 64-byte line size\n"},
    {0x67, "1st level data cache: 16-KB, 4-way set associative, 64-byte line size\n"},
    {0x68, "1st level data cache: 32-KB, 4-way set associative, 64-byte line size\n"},
    {0x70, "Trace cache: 12K-uops, 8-way set associative\n"},
    {0x71, "Trace cache: 16K-uops, 8-way set associative\n"},
    {0x72, "Trace cache: 32K-uops, 8-way set associative\n"},
    {0x73, "Trace cache: 64K-uops, 8-way set associative\n"},
    {0x78, "2nd level cache: 1-MB, 4-way set associative, 64-byte line size\n"},
    {0x79, "2nd level cache: 128-KB, 8-way set associative, 64-byte line size, sectored\n"},
    {0x7A, "2nd level cache: 256-KB, 8-way set associative, 64-byte line size, sectored\n"},
    {0x7B, "2nd level cache: 512-KB, 8-way set associative, 64-byte line size, sectored\n"},
    {0x7C, "2nd level cache: 1-MB, 8-way set associative, 64-byte line size, sectored\n"},
    {0x7D, "2nd level cache: 2-MB, 8-way set associative, 64-byte line size\n"},
    {0x7F, "2nd level cache: 512-KB, 2-way set associative, 64-byte line size\n"},
    {0x82, "2nd level cache: 256-KB, 8-way set associative, 32-byte line size\n"},
    {0x83, "2nd level cache: 512-KB, 8-way set associative, 32-byte line size\n"},
    {0x84, "2nd level cache: 1-MB, 8-way set associative, 32-byte line size\n"},
    {0x85, "2nd level cache: 2-MB, 8-way set associative, 32-byte line size\n"},
    {0x86, "2nd level cache: 512-KB, 4-way set associative, 64-byte line size\n"},
    {0x87, "2nd level cache: 1-MB, 8-way set associative, 64-byte line size\n"},
    {0xB0, "Instruction TLB: 4-KB pages, 4-way set associative, 128 entries\n"},
    {0xB1, "Instruction TLB: 2-MB pages, 4-way, 8 entries or 4-MB pages, 4-way, 4 entries\n"},
    {0xB3, "Data TLB: 4-KB pages, 4-way set associative, 128 entries\n"},
    {0xB4, "Data TLB: 4-KB pages, 4-way set associative, 256 entries\n"},
    {0xF0, "64-byte prefetching\n"},
    {0xF1, "128-byte prefetching\n"},
};

const CacheRow* findRow(const CacheRow* rows, size_t n, unsigned d) {
  for (size_t i = 0; i < n; ++i)
    if (rows[i].descriptor == d) return &rows[i];
  return nullptr;
}

}  // namespace

void legacyCacheLookup(CpuSurveyInfo& info) {
  const CacheRow* l2 = nullptr;
  const CacheRow* l3 = nullptr;
  for (unsigned d = 0; d < 256; ++d) {
    if (!info.descriptorSeen[d]) continue;
    if (!l2) l2 = findRow(kL2Table, sizeof kL2Table / sizeof kL2Table[0], d);
    if (!l3) l3 = findRow(kL3Table, sizeof kL3Table / sizeof kL3Table[0], d);
  }
  if (l2 && l2->sizeKB > 0) {
    info.L2CacheSize = l2->sizeKB;
    info.L2CacheLineSize = l2->line;
    info.L2CacheAssociativity = l2->ways;
  }
  if (l3 && l3->sizeKB > 0) {
    info.L3CacheSize = l3->sizeKB;
    info.L3CacheLineSize = l3->line;
    info.L3CacheAssociativity = l3->ways;
  }
}

void traceDescriptor(unsigned char d) {
  if (!debug_on) return;
  for (const TextRow& r : kTexts) {
    if (r.descriptor == d) {
      CPUSURVEY_DEBUG("[%02X] = %s", d, r.text);
      return;
    }
  }
  CPUSURVEY_DEBUG("[%02X] = Unknown cache/TLB descriptor : 0x%02X\n", d, d);
}
