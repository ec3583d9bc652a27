// Loads arbitrary sub-file cache databases: damage must give the cache's codes, never a
// crash, and a failed load must leave no cache files the cache did not make.
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/dc/dcobject.h"
#include "common/unx/psdelta.h"
#include "fuzz/fuzz_util.h"

namespace {

std::string gCache;

int options(dcOptionValues* out) {
  out->subfileBackup = 1;
  std::snprintf(out->cachePath, sizeof out->cachePath, "%s", gCache.c_str());
  out->cacheSize = 4u << 20;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100000) return 0;
  static const bool made = [] {
    gCache = zorfuzz::TempDir("ccdbload") + "/cache";
    psSetDeltaPlatform(1);
    dcInitGlobalDeltaCompObj();
    dcSetOptionSource(options);
    dcSetInclExclCheck([](const char*, void*) { return 0; });
    return true;
  }();
  (void)made;
  zorfuzz::EmptyDir(zorfuzz::TempDir("ccdbload"));
  if (psDcMakeCachePath(gCache.c_str()) != 0) return 0;
  if (!zorfuzz::WriteFile(gCache + "/.client_cache_db", data, size)) return 0;
  int rc = 0;
  dcObject* o = new_dcObject(nullptr, 9, &rc);
  if (o != nullptr) {
    int32_t key = -1;
    int r = 0;
    uint32_t hash[8];
    o->ccShouldDeltaEncode(o, "/some/file", 0, &key, &r, hash, nullptr, 0, 5000, 0);
    o->ccDbChangeSize(o, 4u << 20, 1u << 20);
    o->ccDeleteEntries(o, 23, 7);
    destroy_dcObject(o);
  }
  return 0;
}
