// Platform part of sub-file backup: whether it is available, where its cache lives,
// and the mapping, seeking, renaming and file-time services it needs.  The host this
// client was designed for answers "not supported" (the default); a switch of this
// layer makes it answer with the real services of this system.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

// Real answers (on) or the designed host's (off, the default).
void psSetDeltaPlatform(int on);
int psDeltaPlatformOn();

// 1 when sub-file backup is available.
int psDeltaCompressSupported();
// Makes sure the cache directory exists (created 0700; it must be a directory of
// the calling user, not a link): 0 or a code.
int psDcMakeCachePath(const char* path);
// The default cache directory in at most size bytes: 0, or 4500 when there is none.
int psDcGetDefaultCachePath(char* buffer, size_t size);
// Path of the verification file: 4500 (none on either answer set).
int psDcGetVerificationPath(char* buffer, size_t size);
int psDcMakeDirList();

// Access and modification times of an open file (psFileGetTime / psFileSetTime).
struct psFileTimes_t {
  struct timespec atime;
  struct timespec mtime;
};
