// The system's name, release, version and boot time.
#include "platform/sysinfo/sysinfo.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <utmp.h>

#include <cstddef>

#include "platform/hostroot/hostroot.h"

// Answers questions about the host's identity, boot time and run level from system calls or from
// files below the host root. The parsers ending in FromUtmp and FromProcStat work on bytes already
// read, and the host functions choose the file and pass its content to them. Records are decoded
// by fixed offsets instead of through struct utmp, so these assertions stop the build where the C
// library's layout differs. The one piece of shared state is the path set by setUtmpPath, which
// hostRunLevel consults on each call.
static_assert(sizeof(struct utmp) == kUtmpRecordSize, "utmp record size");
static_assert(offsetof(struct utmp, ut_type) == kUtmpTypeOffset, "utmp type offset");
static_assert(offsetof(struct utmp, ut_tv) == kUtmpSecondsOffset, "utmp time offset");
static_assert(BOOT_TIME == kUtmpBootTime, "boot record type");
static_assert(RUN_LVL == kUtmpRunLevel, "run-level record type");
static_assert(offsetof(struct utmp, ut_pid) == kUtmpPidOffset, "utmp process id offset");

namespace {

// The first line of a small file below the host root.
bool FirstLine(const char* path, std::string& out) {
  std::string text;
  if (!hostroot::readFile(path, text, 4096)) return false;
  size_t nl = text.find('\n');
  // Without a newline nl is npos, and substr then takes the whole text.
  out = text.substr(0, nl);
  return true;
}

std::string g_utmpPath;

int32_t Le32(const unsigned char* s) {
  // Bytes 01 02 00 00 give 513. The top byte is widened to unsigned first, because shifting a
  // value of 0x80 or more into the sign bit of an int would overflow.
  return static_cast<int32_t>(s[0] | (s[1] << 8) | (s[2] << 16) | (static_cast<uint32_t>(s[3]) << 24));
}

// The host id: gethostid on the real host, the fixture's /etc/hostid (native order).
bool HostId(std::string& answer) {
  uint32_t id = 0;
  if (hostroot::root().empty()) {
    // gethostid returns a long; keeping its low 32 bits as unsigned means the decimal text never
    // has a minus sign.
    id = static_cast<uint32_t>(gethostid());
  } else {
    std::string bytes;
    if (!hostroot::readFile("/etc/hostid", bytes, 16) || bytes.size() < 4) return false;
    memcpy(&id, bytes.data(), 4);
  }
  answer = std::to_string(id);
  return true;
}

}  // namespace

long sysinfo(int command, char* buf, long count) {
  std::string answer;
  // A null file marks an unknown command. For SI_HW_SERIAL the name only has to be non-null, since
  // HostId finds its own source.
  const char* file = command == SI_SYSNAME    ? "/proc/sys/kernel/ostype"
                     : command == SI_RELEASE  ? "/proc/sys/kernel/osrelease"
                     : command == SI_VERSION  ? "/proc/sys/kernel/version"
                     : command == SI_PLATFORM ? "/proc/sys/kernel/arch"
                     : command == SI_HW_SERIAL ? "/etc/hostid"
                                              : nullptr;
  if (!file) {
    errno = EINVAL;
    return -1;
  }
  if (command == SI_HW_SERIAL) {
    if (!HostId(answer)) {
      errno = EINVAL;
      return -1;
    }
  } else if (hostroot::root().empty()) {
    struct utsname u;
    if (uname(&u) != 0) return -1;
    answer = command == SI_SYSNAME   ? u.sysname
             : command == SI_RELEASE ? u.release
             : command == SI_VERSION ? u.version
                                     : u.machine;
  } else if (!FirstLine(file, answer)) {
    errno = EINVAL;
    return -1;
  }
  // A null buf or a count of 0 copies nothing, yet the needed size is still returned, so a caller
  // can ask for the size first.
  if (buf && count > 0) {
    // "Linux" with a count of 4 stores "Lin" and its terminator, and the call returns 6. A result
    // above count therefore tells the caller that the text was cut.
    size_t n = answer.size() < static_cast<size_t>(count - 1) ? answer.size() : static_cast<size_t>(count - 1);
    memcpy(buf, answer.data(), n);
    buf[n] = 0;
  }
  return static_cast<long>(answer.size()) + 1;
}

bool bootTimeFromUtmp(const std::string& bytes, long& seconds) {
  // The bound leaves out an incomplete record at the end, so no offset below reads past the bytes.
  for (size_t at = 0; at + kUtmpRecordSize <= bytes.size(); at += kUtmpRecordSize) {
    const unsigned char* r = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    int16_t type = static_cast<int16_t>(r[kUtmpTypeOffset] | (r[kUtmpTypeOffset + 1] << 8));
    if (type != kUtmpBootTime) continue;
    const unsigned char* s = r + kUtmpSecondsOffset;
    seconds = Le32(s);
    return true;
  }
  return false;
}

bool bootTimeFromProcStat(const std::string& text, long& seconds) {
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (line.compare(0, 6, "btime ") != 0) continue;
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(line.c_str() + 6, &end, 10);
    // The range matches what the 32-bit seconds of a utmp record can hold; a btime line without
    // digits ends the search as a failure.
    if (errno || end == line.c_str() + 6 || v < 0 || v > 0x7fffffffLL) return false;
    seconds = static_cast<long>(v);
    return true;
  }
  return false;
}

bool hostBootTime(long& seconds) {
  std::string bytes;
  // A utmp file that can be read but holds no boot record also falls through to /proc/stat.
  if (hostroot::readFile("/var/run/utmp", bytes, 16u << 20) && bootTimeFromUtmp(bytes, seconds)) return true;
  std::string stat;
  return hostroot::readFile("/proc/stat", stat, 1u << 20) && bootTimeFromProcStat(stat, seconds);
}

// The path is opened as given, not below the host root, and hostBootTime does not use it.
void setUtmpPath(const char* path) { g_utmpPath = path ? path : ""; }

bool runLevelFromUtmp(const std::string& bytes, std::string& line, long& seconds) {
  for (size_t at = 0; at + kUtmpRecordSize <= bytes.size(); at += kUtmpRecordSize) {
    const unsigned char* r = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    int16_t type = static_cast<int16_t>(r[kUtmpTypeOffset] | (r[kUtmpTypeOffset + 1] << 8));
    if (type != kUtmpRunLevel) continue;
    // The low byte is the level as a character: a process id of 0x4E35 has 0x35 here, which gives
    // "run-level 5".
    unsigned char level = r[kUtmpPidOffset];
    line = "run-level ";
    // A byte that is not a visible ASCII character is left out, and the line ends after the blank.
    if (level >= 0x21 && level < 0x7f) line += static_cast<char>(level);
    seconds = Le32(r + kUtmpSecondsOffset);
    return true;
  }
  return false;
}

bool hostRunLevel(std::string& line, long& seconds) {
  std::string bytes;
  bool read = g_utmpPath.empty() ? hostroot::readFile("/var/run/utmp", bytes, 16u << 20) : false;
  if (!g_utmpPath.empty()) {
    FILE* f = fopen(g_utmpPath.c_str(), "rb");
    if (f) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < (16u << 20)) bytes.append(buf, n);
      // A read error discards what was read so far, so a partial file is not searched.
      read = !ferror(f);
      fclose(f);
    }
  }
  return read && runLevelFromUtmp(bytes, line, seconds);
}
