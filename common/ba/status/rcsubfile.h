// Restore-engine services of the sub-file restore list: the private directory's name
// and the status callback through which unfinished files are reported.
#pragma once

#include <cstddef>

// Writes "/~kvttemp/" followed by eight hexadecimal digits of a hash of source
// ("SUBFILE" when it is missing or empty), eight of the current time in seconds and
// suffix into out (at least 11 + 16 + strlen(suffix) bytes).  0, or 102 for no out.
int rcBuildDcSubPath(char* out, const char* source, const char* suffix);

// The restore context's status callback: one failed file with its final path and code.
struct rcDcStatusContext {
  void (*statusCallback)(void* arg, const char* finalPath, int code);
  void* arg;
};
