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

// sysinfo commands.  SI_HW_SERIAL is the host id in decimal (gethostid; under a fixture
// root the four bytes of its /etc/hostid), SI_PLATFORM the machine name of uname (under
// a fixture root its /proc/sys/kernel/arch).
#define SI_SYSNAME 1
#define SI_RELEASE 3
#define SI_VERSION 4
#define SI_HW_SERIAL 7
#define SI_PLATFORM 513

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

// The run-level record of the host's utmp: its line as "who -r" shows it ("run-level N"
// with N the low byte of the record's process id) and its time.  The file is
// /var/run/utmp below the host root unless setUtmpPath named another (null: that again).
void setUtmpPath(const char* path);
bool runLevelFromUtmp(const std::string& bytes, std::string& line, long& seconds);
bool hostRunLevel(std::string& line, long& seconds);

// The utmp record as the C library writes it on x86 (32- and 64-bit alike): 384 bytes,
// the type a 16-bit value at 0, the time's seconds a 32-bit value at 340.
enum {
  kUtmpRecordSize = 384,
  kUtmpTypeOffset = 0,
  kUtmpPidOffset = 4,
  kUtmpSecondsOffset = 340,
  kUtmpBootTime = 2,
  kUtmpRunLevel = 1
};
