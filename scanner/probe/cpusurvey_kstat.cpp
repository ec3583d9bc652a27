#include "scanner/probe/cpusurvey_kstat.h"

#include <cstring>

#include "scanner/probe/cpusurvey_util.h"

int getKDataInt(const kstat_named_t* n) {
  switch (n->data_type) {
    case KSTAT_DATA_INT32:
      return n->value.i32;
    case KSTAT_DATA_UINT32:
      return static_cast<int>(n->value.ui32);
    case KSTAT_DATA_INT64:
      return static_cast<int>(static_cast<uint32_t>(n->value.i64));
    case KSTAT_DATA_UINT64:
      return static_cast<int>(static_cast<uint32_t>(n->value.ui64));
    default:
      CPUSURVEY_DEBUG("getKDataInt: unsupported data type (%d)\n", n->data_type);
      return 0;
  }
}

int getKDataStr(char* dest, const kstat_named_t* n, int max) {
  dest[0] = '\0';
  if (max < 0) max = 0;
  if (n->data_type == KSTAT_DATA_CHAR) {
    int len = 0;
    int limit = max < 16 ? max : 16;
    while (len < limit && n->value.c[len]) ++len;
    memcpy(dest, n->value.c, static_cast<size_t>(len));
    dest[len] = '\0';
    return len;
  }
  if (n->data_type == KSTAT_DATA_STRING) {
    const char* s = n->value.str.addr.ptr;
    if (!s || n->value.str.len == 0) return -2;
    int stored = static_cast<int>(n->value.str.len - 1);
    int limit = max < stored ? max : stored;
    int len = 0;
    while (len < limit && s[len]) ++len;
    memcpy(dest, s, static_cast<size_t>(len));
    dest[len] = '\0';
    return len;
  }
  return -1;
}

void dumpKDataAttr(const kstat_named_t* n) {
  if (!debug_on) return;
  char text[101];
  int r;
  switch (n->data_type) {
    case KSTAT_DATA_CHAR:
      r = getKDataStr(text, n, 100);
      if (r < 0) snprintf(text, sizeof text, "-error=%d-", r);
      CPUSURVEY_DEBUG("\tattr name='%s' type=KSTAT_DATA_CHAR value='%s'\n", n->name, text);
      break;
    case KSTAT_DATA_INT32:
      CPUSURVEY_DEBUG("\tattr name='%s' type=KSTAT_DATA_INT32 value=%d\n", n->name, getKDataInt(n));
      break;
    case KSTAT_DATA_UINT32:
      CPUSURVEY_DEBUG("\tattr name='%s' type=KSTAT_DATA_UINT32 value=%d\n", n->name, getKDataInt(n));
      break;
    case KSTAT_DATA_INT64:
      CPUSURVEY_DEBUG("\tattr name='%s' type=KSTAT_DATA_INT64 value=%d\n", n->name, getKDataInt(n));
      break;
    case KSTAT_DATA_UINT64:
      CPUSURVEY_DEBUG("\tattr name='%s' type=KSTAT_DATA_UINT64 value=%d\n", n->name, getKDataInt(n));
      break;
    case KSTAT_DATA_STRING:
      r = getKDataStr(text, n, 100);
      if (r < 0) snprintf(text, sizeof text, "-error=%d-", r);
      CPUSURVEY_DEBUG("\tattr name='%s' type=KSTAT_DATA_STRING value='%s'\n", n->name, text);
      break;
    default:
      CPUSURVEY_DEBUG("\tattr name='%s' type=unknown(%d) value=???\n", n->name, n->data_type);
      break;
  }
}

namespace {

const kstat_named_t* named(const kstat_t* k, unsigned i) {
  return static_cast<const kstat_named_t*>(k->ks_data) + i;
}

void readChip(kstat_ctl_t* kc, kstat_t* k, KstatInfo& info) {
  CPUSURVEY_DEBUG("Found chip entry, name='%s'\n", k->ks_name);
  if (kstat_read(kc, k, nullptr) < 0 || !k->ks_data) return;
  KstatInfo::Chip chip;
  for (unsigned i = 0; i < k->ks_ndata; ++i) {
    const kstat_named_t* n = named(k, i);
    dumpKDataAttr(n);
    if (strcmp(n->name, "chip_id") == 0)
      chip.chip_id = static_cast<uint32_t>(getKDataInt(n));
    else if (strcmp(n->name, "logical_cpus") == 0)
      chip.logical_cpus = static_cast<uint32_t>(getKDataInt(n));
    else if (strcmp(n->name, "chip_nrunning") == 0)
      chip.running_cpus = static_cast<uint32_t>(getKDataInt(n));
  }
  auto at = info.chipList.begin();
  while (at != info.chipList.end() && at->chip_id <= chip.chip_id) ++at;
  info.chipList.insert(at, chip);
  CPUSURVEY_DEBUG("KSTAT found chip #%d:\n", static_cast<int>(info.chipList.size()));
  CPUSURVEY_DEBUG("\t chip_id      = %d\n", static_cast<int>(chip.chip_id));
  CPUSURVEY_DEBUG("\t logical_cpus = %d\n", static_cast<int>(chip.logical_cpus));
  CPUSURVEY_DEBUG("\t running_cpus = %d\n", static_cast<int>(chip.running_cpus));
}

void readProc(kstat_ctl_t* kc, kstat_t* k, KstatInfo& info) {
  CPUSURVEY_DEBUG("Found cpu_info entry, name='%s' instance=%d\n", k->ks_name, k->ks_instance);
  if (kstat_read(kc, k, nullptr) < 0 || !k->ks_data) return;
  ProcData p;
  p.logical_id = k->ks_instance;
  char text[101];
  for (unsigned i = 0; i < k->ks_ndata; ++i) {
    const kstat_named_t* n = named(k, i);
    dumpKDataAttr(n);
    if (strcmp(n->name, "clock_MHz") == 0) {
      p.clock_MHz = getKDataInt(n);
    } else if (strcmp(n->name, "chip_id") == 0) {
      p.chip_id = getKDataInt(n);
    } else if (strcmp(n->name, "core_id") == 0) {
      p.core_id = getKDataInt(n);
    } else if (strcmp(n->name, "implementation") == 0) {
      getKDataStr(text, n, 100);
      p.implementation = text;
    } else if (strcmp(n->name, "brand") == 0) {
      getKDataStr(text, n, 100);
      p.brand = text;
    } else if (strcmp(n->name, "vendor_id") == 0) {
      getKDataStr(text, n, 100);
      p.vendor = text;
    } else if (strcmp(n->name, "state") == 0) {
      getKDataStr(text, n, 20);
      p.state = text;
    }
  }
  auto at = info.procList.begin();
  while (at != info.procList.end() &&
         (at->chip_id < p.chip_id || (at->chip_id == p.chip_id && at->core_id <= p.core_id)))
    ++at;
  at = info.procList.insert(at, p);
  CPUSURVEY_DEBUG("KSTAT found proc #%d:\n", static_cast<int>(info.procList.size()) - 1);
  CPUSURVEY_DEBUG("\t logical_id     = %d\n", p.logical_id);
  CPUSURVEY_DEBUG("\t cpu_id         = %d\n", p.cpu_id);
  CPUSURVEY_DEBUG("\t chip_id        = %d\n", p.chip_id);
  CPUSURVEY_DEBUG("\t core_id        = %d\n", p.core_id);
  CPUSURVEY_DEBUG("\t smt_id         = %d\n", p.smt_id);
  CPUSURVEY_DEBUG("\t brand          = %s\n", p.brand.c_str());
  CPUSURVEY_DEBUG("\t vendor         = %s\n", p.vendor.c_str());
  CPUSURVEY_DEBUG("\t implementation = %s\n", p.implementation.c_str());
  CPUSURVEY_DEBUG("\t clock_MHz      = %d\n", p.clock_MHz);
  CPUSURVEY_DEBUG("\t state          = %s\n", p.state.c_str());
}

}  // namespace

bool parseKstat(KstatInfo& info) {
  kstat_ctl_t* kc = kstat_open();
  if (!kc) {
    CPUSURVEY_DEBUG("ERROR! Failed to open kstat\n");
    return false;
  }
  if (kstat_t* k = kstat_lookup(kc, "unix", -1, "system_misc")) {
    if (kstat_read(kc, k, nullptr) >= 0 && k->ks_data) {
      for (unsigned i = 0; i < k->ks_ndata; ++i) {
        if (strcmp(named(k, i)->name, "ncpus") == 0) {
          info.ncpus = getKDataInt(named(k, i));
          CPUSURVEY_DEBUG("KSTAT ncpus = %d\n", info.ncpus);
          break;
        }
      }
    }
  }
  for (kstat_t* k = kstat_lookup(kc, "chip", -1, nullptr); k; k = k->ks_next)
    if (strcmp(k->ks_module, "chip") == 0 && strstr(k->ks_name, "chip")) readChip(kc, k, info);
  for (kstat_t* k = kstat_lookup(kc, "cpu_info", -1, nullptr); k; k = k->ks_next)
    if (strcmp(k->ks_module, "cpu_info") == 0 && strstr(k->ks_name, "cpu_info")) readProc(kc, k, info);
  kstat_close(kc);
  return true;
}

bool getKstatInfo(KstatInfo& info) {
  CPUSURVEY_DEBUG("getKstatInfo() STARTED.\n");
  bool result = parseKstat(info);
  for (KstatInfo::Chip& chip : info.chipList) {
    uint32_t count = 0;
    for (const ProcData& p : info.procList)
      if (static_cast<uint32_t>(p.chip_id) == chip.chip_id) ++count;
    if (count > chip.logical_cpus) {
      CPUSURVEY_DEBUG("Updated CHIP#%d logical_cpus old value=%d new value=%d\n", static_cast<int>(chip.chip_id),
                      static_cast<int>(chip.logical_cpus), static_cast<int>(count));
      chip.logical_cpus = count;
    }
  }
  CPUSURVEY_DEBUG("getKstatInfo() FINISHED, result=%d\n", result ? 1 : 0);
  return result;
}
