// Services the parts of the probe share: the debug log, the Toolbox of string and
// command functions, updateIntAttr, execForked and dump_smbios.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <map>
#include <string>

// Set by the command line: debug lines on standard error, SMBIOS dump files.
extern int debug_on;
extern int debug_dump_smbios;

// The debug log, execForked and dump_smbios are exported under their plain names.
extern "C" {
// "FILE(LINE) - " on standard error.
void logprefix(const char* file, int line);
// The formatted message on standard error.
void logprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
}

// One debug line: the prefix and the message, only with debugging on.
#define CPUSURVEY_DEBUG(...)         \
  do {                               \
    if (debug_on) {                  \
      logprefix(__FILE__, __LINE__); \
      logprintf(__VA_ARGS__);        \
    }                                \
  } while (0)

namespace Toolbox {

// The first place in text where pattern matches, both folded to lower case; null when
// either is null, the pattern is empty or it does not occur.
const char* strcasestr(const char* text, const char* pattern);
// strtoul / strtol; true (and value set) when at least one character was converted.
bool str2ulong(const char* text, unsigned long& value, int base);
bool str2long(const char* text, long& value, int base);
// Versions of up to three dotted numbers: 1 when a is later, -1 when earlier (also for a
// null or empty text or a version number of 0), 0 when equal.
int compareVersions(const char* a, const char* b);
// The text without white space at both ends.
std::string trim(const char* text);
// The white-space-delimited token at or after pos; pos ends just after it.
std::string get_token(const char* text, int& pos);
// The next token of 1 to 99 characters from stream, in a buffer reused by the next call;
// null at the end or for a token of 100 characters or more.
const char* get_token(FILE* stream);
// Token-wise match of subject against pattern, "%name" tokens capturing subject tokens
// (a repeated name joins them with blanks); captures also gets "matched" and "rest".
bool match(const char* subject, const char* pattern, std::map<std::string, std::string>& captures);
// The first line (at most 253 characters with its line end) that command writes; false
// when it cannot be started or writes nothing (out unchanged).
bool getCmdValue(const char* command, std::string& out);

}  // namespace Toolbox

// attribute = value when attribute is negative (unknown) or force is set.
void updateIntAttr(int& attribute, int value, bool force);

// Runs function in a child process for at most seconds seconds (at least one): the
// child's exit status, or -1 when the fork fails, the child dies of a signal or is still
// running at the limit (it is then killed).  The child's id goes to *childPid.
extern "C" int execForked(void (*function)(), int seconds, pid_t* childPid = nullptr);

// Writes length bytes of data to "smbios_INDEX.txt" (hex and characters, offsets plus
// base) and "smbios_INDEX.raw" (the bytes) in the working directory.  Only regular files
// are written, never through a link; a file that cannot be written is skipped.
extern "C" void dump_smbios(int index, const unsigned char* data, unsigned long base, unsigned length);
