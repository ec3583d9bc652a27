// The key-management library's utility module: the debug log "qemcdbg.log" and its
// call scopes, the terminal password prompt, wiping frees, whole-file reads, time
// fields and texts, and file names with a new extension.
#pragma once

#include <cstdio>

// The process-wide debug log (zeroed at load; closed at process exit).
struct KMDebugLogState {
  int depth;   // nesting depth: blanks in front of the mark
  int on;      // non-zero while the log is open
  FILE* file;  // the open log file, or null
  char* line;  // the last line built
};
extern KMDebugLogState KMDebugLog;

// The debug log's fixed file, in the working directory.
constexpr const char* KM_DEBUG_LOG_FILE = "qemcdbg.log";

// Opens "qemcdbg.log" afresh (created owner-only, never through a symbolic link;
// whatever the request names); false and nothing for a null request.  A file that
// cannot be made leaves the log off.
bool KMDebugLog_Open(const char* request);
void KMDebugLog_Close();
// Builds "m%d|%H:%M:%S | " + depth blanks + mark + text + "\n" (kind 1 entry ">",
// -1 exit "<", 0 other " "); an exit lowers depth first, an entry raises it after.
const char* KMDebugLog_FormatLine(const char* text, int kind);
FILE* KMDebugLog_File();
// Writes one line of the kind when the log is on; the text is written as it is.
void KMDebugLog_Write(const char* text, int kind);
// A mark line: the library's own format with its values (never outside text as format).
void KMDebugLog_Mark(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Entry and exit lines of one call, by its trace text.
class KMDebugScope {
 public:
  explicit KMDebugScope(const char* name);
  ~KMDebugScope();
  KMDebugScope(const KMDebugScope&) = delete;
  KMDebugScope& operator=(const KMDebugScope&) = delete;

 private:
  char* d_name;  // copy of the name, null when none could be made
};

// The line typed on the controlling terminal after the prompt, without echo, as a new
// text of NTXKM_Strdup (at most 128 characters; the rest of the line is dropped), or
// null when there is no terminal or the line is empty.
char* KMUtil_ReadPassword(const char* prompt);
// Zeroes length bytes of block and frees it with NTXKM_Free; nothing for null or 0.
void KMUtil_FreeWiped(void* block, unsigned long length);
// The whole file into a new block of NTXKM_Malloc: 66 null outs, 87 cannot be read,
// 79 no memory; an empty file gives 0 and no block.
int KMUtil_ReadFile(const char* fileName, unsigned char** buffer, unsigned long* length);
// Fields of the current time plus offset (local, or UTC); the year as years since 1900,
// the month 1 to 12.  Each out is optional; 0.
int KMUtil_GetTimeFields(int* year, int* month, int* day, int* hour, int* minute, int* second, long offset,
                         bool utc);
// The time's fields as texts ("%Y", "%B", "%d", "%A", "%M", "%S"; each out optional, at
// most 200 bytes) and the date in the locale's form ("%x") as a new text, or null.
char* KMUtil_FormatTime(char* year, char* monthName, char* day, char* weekdayName, char* minute, char* second,
                        long time, bool utc);
// The working directory into buffer (size bytes), or null.
char* KMUtil_GetCwd(char* buffer, unsigned long size);
// out = name with its last extension replaced by ext (or ext appended; "x.rdb" with
// ".rdb" gives "x.rdb.rdb").  66 null arguments; 114 an empty name, a result that does
// not fit outSize, or a name whose only dot is its first character.
int KMUtil_ReplaceExtension(char* out, unsigned long outSize, const char* name, const char* ext);
