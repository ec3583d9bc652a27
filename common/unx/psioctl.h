// Tape control requests of the volume reader on this host's tape interface (mtio.h),
// through a table of the calls a tape device takes, so that tests can point the device
// at an emulated drive.
#pragma once

#include <sys/types.h>

#include <cstdint>

// The tape operations the volume reader asks for.
enum tapeCmd : int { tapeSetMode = 0, tapeRewind = 1, tapeFwdSpaceRecord = 2, tapeFwdSpaceFile = 3, tapeSetRecSize = 4 };

// The calls a tape device takes: the system's by default.
struct psTapeCalls_t {
  int (*open)(const char* path, int flags, ...);
  ssize_t (*read)(int fd, void* buffer, size_t length);
  ssize_t (*write)(int fd, const void* buffer, size_t length);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  int (*close)(int fd);
};
// The calls in use (never null members).
extern psTapeCalls_t psTapeCalls;
// Back to the system's calls.
void psTapeUseSystemCalls();

// The operation code and count a tape operation becomes (false: no request is made):
// rewind MTREW, forward space record MTFSR, forward space file MTFSF with the count, set
// record size MTSETBLK with 0 (variable-length records whatever size was asked).
bool psTapeRequestFor(tapeCmd cmd, int count, short* op, int* opCount);
// Issues the operation on the descriptor: 0, or -1 when the request failed.
int ps_ioctl(uint16_t fd, tapeCmd cmd, int count);
