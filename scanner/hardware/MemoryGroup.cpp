// The Memory table: physical memory and pages from sysconf, swap from the swap table.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/swapctl/swapctl.h"
#include "scanner/hardware/Collectors.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

const char kUnit[] = "hardware/MemoryGroup";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

// Kilobytes of a * b bytes as the 32-bit figure the table holds; 0 unless both are positive.
uint32_t Kib(long long a, long long b) { return a > 0 && b > 0 ? static_cast<uint32_t>(a * b / 1024) : 0; }

}  // namespace

KelTable* MemoryGroup::getTable() {
  const char* m = "getTable()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "MemoryGroup");
  long pageSize = sysconf(_SC_PAGESIZE);
  long pages = sysconf(_SC_PHYS_PAGES);
  long freePages = sysconf(_SC_AVPHYS_PAGES);
  Hw()->traceMID(__LINE__, kUnit, m, "hardware %s %ld", "PageSize :", pageSize);
  Hw()->traceMID(__LINE__, kUnit, m, "hardware %s %ld", "NumPages :", pages);
  Hw()->traceMID(__LINE__, kUnit, m, "hardware %s %ld", "FreePages :", freePages);
  uint32_t total = Kib(pageSize, pages);
  uint32_t freeKib = Kib(pageSize, freePages);
  Hw()->traceMID(__LINE__, kUnit, m, "hardware %s %ld", "TotalSize :", static_cast<long>(total));
  Hw()->traceMID(__LINE__, kUnit, m, "hardware %s %ld", "FreeSize :", static_cast<long>(freeKib));

  uint32_t swapTotal = 0, swapFree = 0;  // 32-bit sums: they wrap as the table's figures do
  int n = swapctl(SC_GETNSWP, nullptr);
  if (n > 0) {
    Hw()->traceMID(__LINE__, kUnit, m, "hardware %s %d", "swapctl(SC_GETNSWP) returns ", n + 1);
    size_t bytes = sizeof(swaptable) + static_cast<size_t>(n) * sizeof(swapent);
    swaptable* table = static_cast<swaptable*>(calloc(1, bytes));
    char* paths = static_cast<char*>(calloc(static_cast<size_t>(n) + 1, 1024));
    Hw()->traceMID(__LINE__, kUnit, m, "hardware %s", "memory allocated");
    if (table && paths) {
      table->swt_n = n + 1;
      Hw()->traceMID(__LINE__, kUnit, m, "hardware %s", "Filling a memory");
      for (int i = 0; i <= n; ++i) table->swt_ent[i].ste_path = paths + 1024 * i;
      int r = swapctl(SC_LIST, table);
      if (r > 0) {
        Hw()->traceMID(__LINE__, kUnit, m, "hardware %s %d", "swapctl(SC_LIST) returns ", table->swt_n);
        // Never past the n + 1 entries made: a count above them would read beyond the table.
        for (int i = 0; i < r && i <= n; ++i) {
          const swapent& e = table->swt_ent[i];
          long long size = static_cast<long long>(e.ste_pages) * pageSize;
          long long avail = static_cast<long long>(e.ste_free) * pageSize;
          Hw()->traceMID(__LINE__, kUnit, m, "hardware %s %s", "Swap device:", e.ste_path);
          Hw()->traceMID(__LINE__, kUnit, m, "hardware %s %lld", ":", size);
          Hw()->traceMID(__LINE__, kUnit, m, "hardware %s %lld", ":", avail);
          if (size > 0) swapTotal += static_cast<uint32_t>(size / 1024);
          if (avail > 0) swapFree += static_cast<uint32_t>(avail / 1024);
        }
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %ld", "Total Swap Space", static_cast<long>(swapTotal));
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %ld", "Free Swap Space", static_cast<long>(swapFree));
      } else if (r == 0) {
        Hw()->traceMIN(__LINE__, kUnit, m, "hardware %s %s", "swapctl failed :", "No swap configured");
      } else {
        Hw()->traceMID(__LINE__, kUnit, m, "hardware %s %s", "swapctl failed :", strerror(errno));
      }
    }
    free(paths);
    free(table);
  } else {
    Hw()->traceMID(__LINE__, kUnit, m, "hardware swapctl(SC_LIST) failed(%s), trying swapctl(SC_AINFO)",
                   strerror(errno));
    anoninfo info;
    if (swapctl(SC_AINFO, &info) == 0) {
      swapTotal = static_cast<uint32_t>(static_cast<unsigned long long>(static_cast<double>(info.ani_max) * pageSize / 1024.0));
      swapFree = static_cast<uint32_t>(static_cast<unsigned long long>(static_cast<double>(info.ani_free) * pageSize / 1024.0));
      Hw()->traceMID(__LINE__, kUnit, m, "hardware %s %ld", "totalSwapspace :", static_cast<long>(swapTotal));
      Hw()->traceMID(__LINE__, kUnit, m, "hardware %s %ld", "freeSwapspace :", static_cast<long>(swapFree));
    } else {
      Hw()->traceMID(__LINE__, kUnit, m, "hardware %s %s", "swapctl(SC_AINFO) failed :", strerror(errno));
    }
  }
  uint32_t totalVirtual = swapTotal + total;
  uint32_t freeVirtual = swapFree + freeKib;

  KelTable* t = new KelTable(getGroupId(), getGroupVersion());
  KelTableRow* row = new KelTableRow();
  row->addAttrib(new KelTableAttrib(1, static_cast<unsigned long>(total)));
  row->addAttrib(new KelTableAttrib(2, static_cast<unsigned long>(freeKib)));
  row->addAttrib(new KelTableAttrib(3, static_cast<unsigned long>(totalVirtual)));
  row->addAttrib(new KelTableAttrib(4, static_cast<unsigned long>(freeVirtual)));
  row->addAttrib(new KelTableAttrib(5, static_cast<unsigned long>(pages)));
  row->addAttrib(new KelTableAttrib(6, static_cast<unsigned long>(freePages)));
  row->addAttrib(new KelTableAttrib(7, static_cast<unsigned long>(pageSize)));
  t->addRow(row);
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %p", "table :", static_cast<void*>(t));
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "MemoryGroup");
  return t;
}
