// The scan-cache provider: every query runs one scan cache in the folder of the setting
// fscanner.provider_cache.home, under the cache's lock: open it (or create it anew), answer
// from it with the query's second limit as time budget and its first as cache age, close it.
#include <string>

#include "platform/prvcache/prvcache.h"
#include "scanner/fsscan/fs/FsApi.h"
#include "scanner/fsscan/fscommon/FsCache.h"
#include "scanner/fsscan/fscommon/WideText.h"

namespace {

class CacheProvider : public FsProvider {
 public:
  explicit CacheProvider(FsConfig* config) {
    // The configuration lives only during the factory call: keep copies.
    home_ = toWide(config->getString("fscanner", "provider_cache.home", "").c_str());
    if (FsGlue* glue = static_cast<FsConfig_VEP*>(config)->getGlue()) glue_ = *glue;
  }

  // firstLimit: cache age in seconds; secondLimit: time budget in milliseconds.  The
  // cache's result (0 or a negative query code), or its lock's or creation's failure.
  int query(FsResultSetWriter* writer, FsQuery& query, int firstLimit, int secondLimit) override {
    if (!writer || home_.empty()) return QUERY_CACHE_INVALID;
    FS_Cache cache(PRVCACHE_DIRECTORIES_TABLE, PRVCACHE_FILES_TABLE, home_.c_str(), false, true, true, &glue_);
    int rc = cache.lock();
    if (rc != CACHE_LOCK_SUCCESS) return rc;
    rc = cache.create(static_cast<unsigned>(secondLimit), FS_CACHE_OPEN_ALWAYS);
    if (rc == 0)
      rc = cache.executeQueryEx(*writer, query, static_cast<unsigned>(secondLimit < 0 ? 0 : secondLimit),
                                static_cast<unsigned>(firstLimit < 0 ? 0 : firstLimit));
    else
      rc = QUERY_CACHE_INVALID;
    cache.close();
    cache.unlock();
    return rc;
  }

 private:
  std::wstring home_;
  FsGlue glue_;
};

}  // namespace

extern "C" FsProvider* createProvider(FsConfig* config) { return config ? new CacheProvider(config) : nullptr; }
