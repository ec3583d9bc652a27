// The system's name, release and version and its boot time, as the inventory library
// asks its host for them:
//
// - sysinfo(SI_SYSNAME / SI_RELEASE / SI_VERSION) answers from uname(2) on the real host
//   and, under a fixture root (platform/hostroot), from the fixture's
//   /proc/sys/kernel/ostype, osrelease and version (the files uname's fields come from).
// - The boot time is the boot record (type BOOT_TIME) of the host's utmp file
//   /var/run/utmp in the C library's record layout, else the "btime" line of /proc/stat
//   (a container keeps no utmp).
#pragma once

#include <string>

// sysinfo commands.
#define SI_SYSNAME 1
#define SI_RELEASE 3
#define SI_VERSION 4

// Copies the answer (cut to count - 1 bytes, terminated) into buf and returns the size
// the whole answer needs with its terminator; -1 with errno EINVAL for another command
// or when the answer cannot be had.
long sysinfo(int command, char* buf, long count);

// The boot time found in the bytes of a utmp file: its first complete boot record.
bool bootTimeFromUtmp(const std::string& bytes, long& seconds);
// The "btime" of /proc/stat's text.
bool bootTimeFromProcStat(const std::string& text, long& seconds);
// The host's boot time, from utmp or /proc/stat below the host root.
bool hostBootTime(long& seconds);

// The utmp record as the C library writes it on x86 (32- and 64-bit alike): 384 bytes,
// the type a 16-bit value at 0, the time's seconds a 32-bit value at 340.
enum { kUtmpRecordSize = 384, kUtmpTypeOffset = 0, kUtmpSecondsOffset = 340, kUtmpBootTime = 2 };
