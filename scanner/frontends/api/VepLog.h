// The inventory API's logger: every message goes, with its level and the label of the
// sending operation, to the application's callback, which decides what to keep.  All
// loggers of the process deliver through one lock, held while a message is formatted
// and while the callback runs.  In the formats "%S" takes a wide text.
#pragma once

#include <stdarg.h>

#include "scanner/frontends/api/vepapi.h"

#define VEPLOG_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Logger levels of the three kinds of context.
enum { VEPLOG_API = 1, VEPLOG_HARDWARE = 3, VEPLOG_SOFTWARE = 4 };

class VEPlog {
 public:
  // Without a callback nothing is ever delivered.
  VEPlog() : VEPlog(0) {}
  explicit VEPlog(int level) : VEPlog(level, nullptr, nullptr) {}
  VEPlog(int level, VEPlogCallback callback, void* userData)
      : callback(callback), userData(userData), level(level) {}
  virtual ~VEPlog() {}
  VEPlog(const VEPlog&) = delete;
  VEPlog& operator=(const VEPlog&) = delete;

  // Formats and delivers one message at message level level (0, 1 or 2), under the lock.
  void trace(int level, const char* function, const char* format, ...) VEPLOG_PRINTF(4, 5);
  void traceMIN(const char* function, const char* format, ...) VEPLOG_PRINTF(3, 4);
  void traceMID(const char* function, const char* format, ...) VEPLOG_PRINTF(3, 4);
  void traceMAX(const char* function, const char* format, ...) VEPLOG_PRINTF(3, 4);
  // The formatting and delivery without the lock: nothing for a null format or callback,
  // an empty text or one that cannot be formatted.
  void vsprintf(int level, const char* function, const char* format, va_list ap) VEPLOG_PRINTF(4, 0);
  // 1 takes the process-wide lock, anything else gives it back.
  static void mutex(int lock);

  VEPlogCallback callback;
  void* userData;
  int level;
};
