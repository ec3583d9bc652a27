// Feeds arbitrary statistics files ("kvtstats.ini") to the loading of one file system's
// statistics: the stanza lookup and the conversion of each value to its number or text.
// What was loaded is written back and loaded again: the second load must give the same
// values as the first.
#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/fs/fsstats.h"
#include "fuzz/fuzz_util.h"

namespace {

uid_t superuser() { return 0; }

bool same(const fsStatsObject& a, const fsStatsObject& b) {
  return static_cast<uint32_t>(a.maxPath) == static_cast<uint32_t>(b.maxPath) && a.backedUpObjs == b.backedUpObjs &&
         a.expiredObjs == b.expiredObjs && a.updatedObjs == b.updatedObjs && a.totalLocalFiles == b.totalLocalFiles &&
         a.totalServerFiles == b.totalServerFiles && a.totalLocalDirs == b.totalLocalDirs &&
         a.totalServerDirs == b.totalServerDirs && a.maxDirDepth == b.maxDirDepth && a.maxDirCount == b.maxDirCount &&
         a.totalBackupData == b.totalBackupData && a.largestFileSize == b.largestFileSize &&
         a.cacheDBSize == b.cacheDBSize && std::strcmp(a.maxDirName, b.maxDirName) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  static const bool ready = [] {
    setenv("ZOR_DIR", zorfuzz::TempDir("statsfile").c_str(), 1);
    fsStatsSetRealUidFn(superuser);
    fsStatsSetLockRetryDelay(1);
    return statsGlobalInit() == 0;
  }();
  if (!ready) return 0;
  const std::string& dir = zorfuzz::TempDir("statsfile");
  std::string ini = dir + "/" FS_STATS_INI_NAME;
  if (!zorfuzz::WriteFile(ini, data, size)) return 0;

  fsStatsObject first("/home", 0);
  if (first.LoadStatsFromIniFile() != 0) return 0;
  // The same values, through a file that holds only what the client writes.
  if (!zorfuzz::WriteFile(ini, "", 0)) return 0;
  if (first.DumpStatsToIniFile() != 0) __builtin_trap();
  fsStatsObject second("/home", 0);
  if (second.LoadStatsFromIniFile() != 0 || !same(first, second)) __builtin_trap();
  return 0;
}
