// Logging front end: entries for the error log.  Declarations the trace facility
// relies on.
#pragma once

#include <cstdarg>

// Appends an entry to the error log: the count written, 0 when logging is off or the
// log is not open, 109 without message system or text, 621 when the write fails.
int LogMsg(const char* text);
// Formats message msgNum (*out, freed with zorFree), records it with the process
// return code, and logs it when its severity code is 5 or more; returns the length.
int nlLogsprintf(char** out, unsigned msgNum, ...);
int nlLogvsprintf(char** out, unsigned msgNum, va_list ap);
// Appends text to the schedule log; 0.
int LogSchedMsg(const char* text);
