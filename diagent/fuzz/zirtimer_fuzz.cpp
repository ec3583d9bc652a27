// Feeds arbitrary timer files, as the scheduler leaves them, to the acceptor daemon's
// reader.
//
// Properties: the reader answers 0 or -1; the sleep is never 0 minutes; every field
// stays terminated within its size.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagent/zir/zirtimer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  static std::string file = [] {
    char t[] = "/tmp/zirtimer_fuzzXXXXXX";
    int fd = mkstemp(t);
    if (fd >= 0) close(fd);
    return std::string(t);
  }();
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string name = file;
  std::string keep = name + ".keep";
  ZccSchedulerTimer t(keep.data(), nullptr, nullptr);
  const int rc = t.ccReadScheduleDetails(name.data());
  if (rc != 0 && rc != -1) std::abort();
  ZccSchedulerInformation* i = t.ccGetCurrentScheduleInfo();
  if (i->sleepMinutes == 0) std::abort();
  if (!std::memchr(i->scheduleName, 0, sizeof i->scheduleName) || !std::memchr(i->objects, 0, sizeof i->objects) ||
      !std::memchr(i->startDateTime, 0, sizeof i->startDateTime))
    std::abort();
  return 0;
}
