// Feeds arbitrary existing logs to the log opener: the header record of a wrapping log,
// dated lines of a pruned one, and the conversions between the two forms.  The first
// byte chooses the settings (wrapping size or pruning, retention days, saving pruned
// entries, the Unicode form), the second how many entries are written after the open;
// the rest is the log as it was on disk.  Once an entry is written to a wrapping log,
// its header must name the offset of the end-of-data marker.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/nls/nlcat.h"
#include "common/nls/logfile.h"
#include "fuzz/fuzz_util.h"

namespace {

const unsigned kSizes[] = {0, 300, 1000, 4096};
const unsigned kDays[] = {LOG_NEVER_PRUNE, 0, 1, 30};

// The bytes of path at off (fewer at the end of the file).
std::string readAt(const std::string& path, unsigned long off, size_t n) {
  std::string s(n, '\0');
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  ssize_t r = pread(fd, s.data(), n, static_cast<off_t>(off));
  close(fd);
  s.resize(r > 0 ? static_cast<size_t>(r) : 0);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 262144) return 0;
  static nlsObject_t* nls = newDefaultNlsGlobalObject();
  if (!nls) return 0;
  const std::string& dir = zorfuzz::TempDir("logfile");
  zorfuzz::EmptyDir(dir);
  std::string path = dir + "/zorerror.log";
  if (!zorfuzz::WriteFile(path, data + 2, size - 2)) return 0;

  const unsigned max = kSizes[data[0] & 3];
  const unsigned days = kDays[(data[0] >> 2) & 3];
  const char mode = (data[0] & 0x10) ? 'S' : 'D';
  const int unicode = (data[0] & 0x20) ? 1 : 0;
  const int entries = data[1] & 3;
  const size_t entryLen = 8 + (data[1] >> 2) * 4;

  DLogFile log;
  log.InitializeLogFile(max, "zorerlog.pru", days, mode, 0, unicode);
  FILE* f = log.utOpenOutputFile(path.c_str());
  if (f) {
    std::string entry = "01/02/2024 10:00:00 " + std::string(entryLen, 'e') + "\n";
    for (int i = 0; i < entries; ++i) {
      log.utCheckWrap(static_cast<unsigned>(entry.size()));
      std::fputs(entry.c_str(), log.stream);
      std::fflush(log.stream);
      log.utSetNextWrite();
    }
    if (log.wrapping && entries > 0) {
      std::string head = readAt(path, 0, 64);
      unsigned long off = 0;
      const char* h = head.c_str();
      if (unicode && head.size() >= 2 && static_cast<unsigned char>(h[0]) == 0xFF) h += 2;
      if (std::sscanf(h, "LOGHEADERREC %lu", &off) != 1) __builtin_trap();
      const std::string end = std::string(utEndMarker()) + "\n";
      if (readAt(path, off, end.size()) != end) __builtin_trap();
    }
  }
  if (log.stream) std::fclose(log.stream);
  log.stream = nullptr;
  return 0;
}
