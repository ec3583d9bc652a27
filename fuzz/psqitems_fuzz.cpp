// Feeds arbitrary policy-set item buffers (the data of a PSQryResp) to the item
// reader, then checks what it built: the class count matches the list, every class
// has a name, the default class copies a listed one.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/pol/polset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  std::vector<unsigned char> items(data, data + size);
  pmPolicyHdr* h = psqNewPolicyHdr();
  if (!h) return 0;
  int rc = psqApplyItems(h, items.empty() ? nullptr : items.data(), items.size());
  if (rc == 0) rc = psqFinishPolicyHdr(h);
  if (rc == 0) {
    unsigned n = 0;
    for (const S_mclass* mc = h->classes; mc; mc = mc->next) {
      if (!mc->name) __builtin_trap();
      ++n;
    }
    if (n != h->numMCs) __builtin_trap();
    if (h->defaultMC && (!h->defMCName || strcmp(h->defaultMC->name, "DEFAULT") != 0)) __builtin_trap();
    if (!h->unknownMC || !h->gracePeriodMC) __builtin_trap();
    DumpPS(h);
  } else if (rc != 102 && rc != 136 && rc != 181 && rc != 182) {
    __builtin_trap();
  }
  psqFreePolicyHdr(h);
  return 0;
}
