// Collection, grouping and identification over a leaf table made from the bytes: what a
// hypervisor may answer to the identification instruction (any vendor text, brand bytes,
// zero and absurd counts).  The first byte gives the number of logical processors (1 to
// 8); every (processor, leaf, sub-leaf) read takes 16 bytes of the rest at a place of its
// own, leaf 0 of processor 0 first.  Properties: every processor lands in exactly one
// package, texts stay terminated, and the tree can be built.
#include <cstdint>
#include <cstring>
#include <vector>

#include "scanner/probe/cpusurvey_brand.h"
#include "scanner/probe/cpusurvey_ident.h"
#include "scanner/probe/cpusurvey_output.h"
#include "scanner/probe/cpusurvey_raw.h"
#include "scanner/probe/cpusurvey_x86.h"

namespace {

const uint8_t* bytes;
size_t length;
int current;

uint32_t word(size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[(at + i) % length]) << (8 * i);
  return v;
}

// The leaves the probe reads, in a fixed order, so that small inputs reach them all.
int slot(unsigned leaf) {
  static const unsigned kLeaves[] = {0,          1,          2,          4,          11,         0x80000000,
                                     0x80000001, 0x80000002, 0x80000003, 0x80000004, 0x80000006, 0x80000007,
                                     0x80000008, 0x8000001e, 0x40000000, 0x40000001, 0x40000002};
  for (int i = 0; i < static_cast<int>(sizeof kLeaves / sizeof kLeaves[0]); ++i)
    if (kLeaves[i] == leaf) return i;
  return -1;
}

bool reader(int, unsigned leaf, cpusurvey_regs& r) {
  int s = slot(leaf);
  if (s < 0) return false;
  size_t at = 1 + (static_cast<size_t>(current) * 17 * 10 + static_cast<size_t>(s) * 10 + (r.ecx % 10)) * 16;
  // One byte of the place decides whether the read fails.
  if (bytes[at % length] == 0xff && leaf != 0) return false;
  r = {word(at), word(at + 4), word(at + 8), word(at + 12)};
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  bytes = data;
  length = size;
  int n = 1 + data[0] % 8;
  PlatformInfo platform;
  std::vector<ProcessorInfo> procs;
  for (current = 0; current < n; ++current) {
    ProcessorInfo p;
    if (!getCpuSurveyInfo(p.cpuInfo, p.hypervisor, 0, reader)) break;
    if (strlen(p.cpuInfo.vendor) > 12 || strlen(p.cpuInfo.cpuBrandString) > 48) __builtin_trap();
    if (current == 0) {
      platform.cpuInfo = p.cpuInfo;
      platform.hypervisor = p.hypervisor;
    }
    procs.push_back(p);
  }
  platform.processors = procs;
  handleOpteronMagnyCours(platform);
  std::vector<PhysicalProcessor> table;
  chewProcessorsTable(platform.processors, table);
  int active = 0;
  for (const PhysicalProcessor& p : table) active += p.activeProcs;
  if (table.size() > procs.size() || active != static_cast<int>(procs.size())) __builtin_trap();
  platform.physicalTable = table;
  platform.numActivePackages = static_cast<int>(table.size());
  for (size_t i = 0; i < platform.physicalTable.size(); ++i) {
    PhysicalProcessor& p = platform.physicalTable[i];
    identifyProcessor(platform, p, static_cast<int>(i));
    getCpuExtBrandString(getCpuExtBrand(&p.cpuInfo, platform.numActivePackages));
  }
  delete buildProcessorTableNode(platform, MachineTotals());
  if (platform.hypervisor.present) delete buildHypervisorNode(platform);
  return 0;
}
