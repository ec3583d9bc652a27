// Owner, mode and times of an object's attributes put on the restored object: one
// routine for the file handle's close, the ACL writers and the attribute changes.
#pragma once

#include <ctime>

struct Attrib;

// The access and modification times of a as a utimensat pair; a record of the old
// format keeps no access time, which becomes "now".
void fioAttribTimes(const Attrib* a, struct timespec ts[2]);

// What fioApplyOwnerModeTimes changes.
constexpr unsigned FIO_APPLY_OWNER = 1, FIO_APPLY_MODE = 2, FIO_APPLY_TIMES = 4;

// How it went: the errno of each step that failed (0 when it did not, or was not
// asked), and the first failure's call ("open", "lstat", "chown", "chmod", "utime").
struct fioApplyResult {
  int chownErr = 0;
  int chmodErr = 0;
  int utimeErr = 0;
  const char* failedCall = nullptr;
  int err = 0;
};

// Puts a's owner, mode and times (the steps asked) on one object: over fd when fd >= 0,
// else on the name base in the folder dirFd (AT_FDCWD for a path), never following a
// link at base: a link there gets owner and times as itself, and no mode.  An object
// that cannot be reached fails every step asked.  stopAtFirst: the first failure ends
// it; else every step is tried.  0, or -1 with errno of the first failure; out may be
// null.
int fioApplyOwnerModeTimes(int fd, int dirFd, const char* base, const Attrib* a, unsigned steps, bool stopAtFirst,
                           fioApplyResult* out);
