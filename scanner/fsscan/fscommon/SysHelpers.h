// Times, file names, temporary files, the per-user cache folder and the debug file switch.
#pragma once

#include <sys/time.h>

#include <cstdint>

// Wall-clock milliseconds, wrapping at 32 bits.
uint32_t getTickCount();
// Seconds since the epoch.
uint32_t getCurrentTime();
// Milliseconds from start to end.
long elapsedTime(const struct timeval& start, const struct timeval& end);

// remove / rename of wide names; their result.
int removeFile(const wchar_t* path);
int renameFile(const wchar_t* from, const wchar_t* to);

// A new empty file named stem followed by the first number from 0 below count that names no
// file yet; its name (array), or null when none could be made.
char* createNumberedFile(const char* stem, int count);
// A new empty file in the working folder, "./" + prefix (or "vep_") + the first free number;
// its name (array), or null.
char* getTempFile_Default(const char* prefix);

// The effective user's login name (a static buffer), or an empty text.
const char* fsCurrentUserName();

// base + "/" + "__" + user (block), or null.  With create, base and the result are made with
// mode 0700; an existing result is taken only when it is a folder of the user's own, not a
// link and not writable by others.  A null user means the effective user.
wchar_t* getUserCacheDir(const wchar_t* base, const wchar_t* user, bool create);
wchar_t* getUserCacheDir(const wchar_t* base, bool create);

// The debug file switch.
extern char debugFile[1024];
extern bool debugInfo;
// Creates name empty and switches on; false (and off) when it is too long or cannot be made.
bool startDebug(const char* name);
// Switches on again when a file was named.
bool startDebug();
void stopDebug();
// Appends the formatted text to the debug file while on.
void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
