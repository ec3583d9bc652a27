// The CpuMeter table (ticks per processor state from the kernel statistics) and the
// UnixCpuMeter table (load averages).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/kstat/kstat.h"
#include "scanner/hardware/Collectors.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

const char kUnit[] = "hardware/CpuMeterGroups";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

}  // namespace

KelTable* CpuMeterGroup::getTable() {
  const char* m = "getTable()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "%s", traceName);
  KelTable* table = nullptr;
  kstat_ctl_t* kc = kstat_open();
  if (!kc) {
    Hw()->traceMAX(__LINE__, kUnit, m, "Failed to open kstat interface");
    Hw()->traceMidExit(__LINE__, kUnit, m, "%s", traceName);
    return nullptr;
  }
  Hw()->traceMAX(__LINE__, kUnit, m, "Kstat interface opened succesfully");
  int count = 0;
  for (kstat_t* k = kc->kc_chain; k; k = k->ks_next)
    if (strcmp(k->ks_module, "cpu_stat") == 0 && kstat_read(kc, k, nullptr) != -1) ++count;
  Hw()->traceMAX(__LINE__, kUnit, m, "Kstat returned %d processors", count);
  uint64_t sums[4] = {0, 0, 0, 0};  // idle, user, kernel, wait
  uint64_t all = 0;
  for (int i = 0; i < count; ++i) {
    char name[KSTAT_STRLEN + 16];
    snprintf(name, sizeof name, "cpu_stat%d", i);
    kstat_t* k = kstat_lookup(kc, "cpu_stat", i, name);
    if (!k || k->ks_type != KSTAT_TYPE_RAW || kstat_read(kc, k, nullptr) == -1 || !k->ks_data ||
        k->ks_data_size != KSTAT_CPU_STAT_SIZE)
      continue;
    Hw()->traceMAX(__LINE__, kUnit, m, "succesfully opened statistics for %d processor", i);
    const unsigned char* ticks = static_cast<const unsigned char*>(k->ks_data) + KSTAT_CPU_STAT_TICKS;
    uint32_t v[4];
    memcpy(v, ticks, sizeof v);
    // The kernel's order of states is idle, user, kernel, wait.
    for (int s = 0; s < 4; ++s) {
      sums[s] += v[s];
      all += v[s];
    }
  }
  kstat_close(kc);
  if (count == 0) {
    // Nothing to average over: no table rather than a division by zero.
    Hw()->traceMAX(__LINE__, kUnit, m, "No processor statistics to average: no table");
  } else {
    uint64_t n = static_cast<uint64_t>(count);
    table = new KelTable(getGroupId(), getGroupVersion());
    KelTableRow* row = new KelTableRow();
    row->addAttrib(new KelTableAttrib(1, static_cast<long long>(sums[0] / n)));
    row->addAttrib(new KelTableAttrib(2, static_cast<long long>(sums[1] / n)));
    row->addAttrib(new KelTableAttrib(3, static_cast<long long>(sums[3] / n)));
    row->addAttrib(new KelTableAttrib(4, static_cast<long long>(sums[2] / n)));
    row->addAttrib(new KelTableAttrib(5, static_cast<long long>(all / n)));
    table->addRow(row);
  }
  Hw()->traceMidExit(__LINE__, kUnit, m, "%s", traceName);
  return table;
}

KelTable* UnixCpuMeterGroup::getTable() {
  const char* m = "getTable()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "%s", traceName);
  double loads[3] = {0.0, 0.0, 0.0};
  KelTable* table = nullptr;
  if (getloadavg(loads, 3) == -1) {
    Hw()->traceMAX(__LINE__, kUnit, m, "Failed to obtain load averages");
  } else {
    Hw()->traceMAX(__LINE__, kUnit, m, "loadAvg1=%.6f, loadAvg5=%.6f, loadAvg15=%.6f", loads[0], loads[1], loads[2]);
    table = new KelTable(getGroupId(), getGroupVersion());
    KelTableRow* row = new KelTableRow();
    for (int i = 0; i < 3; ++i) row->addAttrib(new KelTableAttrib(static_cast<unsigned long>(i + 1), static_cast<float>(loads[i])));
    table->addRow(row);
  }
  Hw()->traceMidExit(__LINE__, kUnit, m, "%s", traceName);
  return table;
}
