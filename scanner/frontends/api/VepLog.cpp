#include "scanner/frontends/api/VepLog.h"

#include <stdio.h>
#include <stdlib.h>

#include "scanner/base/Mutex.h"

namespace {

// Made at the first message, gone when the process ends.
Mutex& LogLock() {
  static Mutex lock;
  return lock;
}

}  // namespace

void VEPlog::mutex(int lock) {
  if (lock == 1)
    LogLock().lock();
  else
    LogLock().unlock();
}

void VEPlog::vsprintf(int messageLevel, const char* function, const char* format, va_list ap) {
  if (!format || !callback) return;
  // The length is measured by formatting into the null device.
  FILE* null = fopen("/dev/null", "w");
  if (!null) return;
  va_list measure;
  va_copy(measure, ap);
  int length = vfprintf(null, format, measure);
  va_end(measure);
  fclose(null);
  if (length <= 0) return;
  char* text = static_cast<char*>(malloc(static_cast<size_t>(length) + 5));
  if (!text) return;
  if (vsnprintf(text, static_cast<size_t>(length) + 5, format, ap) == length)
    callback(messageLevel, level, userData, function ? function : "", text);
  free(text);
}

#define VEPLOG_DELIVER(messageLevel)     \
  do {                                   \
    va_list ap;                          \
    va_start(ap, format);                \
    mutex(1);                            \
    vsprintf(messageLevel, function, format, ap); \
    mutex(0);                            \
    va_end(ap);                          \
  } while (0)

void VEPlog::trace(int messageLevel, const char* function, const char* format, ...) { VEPLOG_DELIVER(messageLevel); }
void VEPlog::traceMIN(const char* function, const char* format, ...) { VEPLOG_DELIVER(0); }
void VEPlog::traceMID(const char* function, const char* format, ...) { VEPLOG_DELIVER(1); }
void VEPlog::traceMAX(const char* function, const char* format, ...) { VEPLOG_DELIVER(2); }
