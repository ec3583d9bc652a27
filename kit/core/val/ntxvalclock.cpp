/*
 * Reads the time through one process-wide atomic function pointer, or the system's clock while
 * that is null, and turns seconds into UTC time values.
 */
#include "kit/core/val/ntxvalclock.h"

#include <atomic>
#include <ctime>

#include "kit/core/asn1/x509/ntxasnmoraytime.h"

namespace {
std::atomic<long (*)()> g_source{nullptr};
}

long ntxval_now() {
  // Loaded once, so a concurrent reset to null cannot fall between test and call.
  long (*source)() = g_source.load();
  return source ? source() : static_cast<long>(std::time(nullptr));
}

void ntxval_setTimeSource(long (*now)()) { g_source.store(now); }

int ntxval_setTime(NTXASNMorayTime& time, long seconds) {
  const std::time_t s = static_cast<std::time_t>(seconds);
  std::tm parts;
  if (!gmtime_r(&s, &parts)) return 1;
  return time.set_value(&parts);
}

int ntxval_setNow(NTXASNMorayTime& time) {
  if (!g_source.load()) return time.set_now();
  return ntxval_setTime(time, ntxval_now());
}
