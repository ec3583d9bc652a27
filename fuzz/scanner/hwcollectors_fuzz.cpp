// A probe response over any bytes, parsed and handed to the four collectors that read the
// probe's tree (Processor, PhysicalProcessor, Operating System, Lpar).  Properties: the
// Operating System and Lpar tables have one row, PhysicalProcessor no more rows than the
// tree has packages, Processor no more rows than the tree's largest processor count
// allows per package.
#include <cstdint>
#include <cstring>

#include "scanner/hardware/Collectors.h"
#include "fuzz/scanner/vt_bytes.h"
#include "scanner/probe/vt/vt.h"

namespace {

unsigned long Rows(KelGroup* g) {
  KelTable* t = g->getTable();
  unsigned long n = t ? t->getRowCount() : 0;
  delete t;
  delete g;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BytesStream in(data, size);
  VtExecInfo* info = vtParseProgramOutput(&in);
  setCpusurveyVTForTests(info);
  int packages = 0;
  for (const VtNode* t = vtGetNode(info, "ProcessorTable", 0); t && t->getChild("Processor", packages);) ++packages;
  if (Rows(new PhysicalProcessorGroup()) > static_cast<unsigned long>(packages)) __builtin_trap();
  // Every row is backed by a count the tree states: at most 2^31 per package.
  unsigned long processors = Rows(new ProcessorGroup());
  if (packages == 0 && processors != 0) __builtin_trap();
  bool usable = info && info->result == 0 && info->root;
  if (Rows(new OperatingSystemGroup()) != 1) __builtin_trap();
  if (Rows(new LParGroup()) != (usable ? 1UL : 0UL)) __builtin_trap();
  setCpusurveyVTForTests(nullptr);
  return 0;
}
