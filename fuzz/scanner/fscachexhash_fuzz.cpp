// The scan cache's exclusion-digest file made of the input, loaded by a cache over a folder
// of its own; the records kept are written again and read back to the same map.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_util.h"
#include "scanner/fsscan/fscommon/FsCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = zorfuzz::TempDir("fscachexhash");
  static bool once = LinuxSharedMutex::setStorePath(dir.c_str());
  (void)once;
  if (!zorfuzz::WriteFile(dir + "/ex_hash", data, size)) return 0;
  std::wstring wdir(dir.begin(), dir.end());
  FsGlue glue;
  FS_Cache cache(L"dirs", L"files", wdir.c_str(), false, true, false, &glue);
  if (!cache.initialized()) return 0;
  cache.readMd5OfExclude();
  for (const auto& e : cache.excludeDigests())
    if (e.first.size() > 1023 || !e.second.set) __builtin_trap();
  cache.writeMd5File();
  FS_Cache again(L"dirs", L"files", wdir.c_str(), false, true, false, &glue);
  again.readMd5OfExclude();
  const auto& a = cache.excludeDigests();
  const auto& b = again.excludeDigests();
  if (a.size() != b.size()) __builtin_trap();
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || memcmp(i->second.digest, j->second.digest, 16) != 0) __builtin_trap();
  return 0;
}
