// Result codes of the backup's local caches.
#include "common/ba/db/cachedbrc.h"

#include <cstring>

#include "common/db/cacheobj.h"
#include "common/ut/base/rc.h"

// Translates cache-object database results into the caches' own codes and copies a found record
// into the caller's buffer.
int mapDBResult(int result) {
  switch (result) {
    case 0: return 0;
    case 28: return RC_CACHE_DB_FULL;
    case 12: return RC_NO_MEMORY;
    case RC_NAME_TOO_LONG: return RC_CACHE_KEY_TOO_LONG;
    default: return RC_CACHE_DB_ERROR;
  }
}

int cacheQueryRecord(cacheObject& db, const char* key, void* out, size_t size, int* lastError) {
  void* p = db.dbQueryEntry(key);
  if (p == nullptr) return RC_NOT_FOUND;
  if (p == reinterpret_cast<void*>(-1)) {
    if (lastError) *lastError = db.resultCode;
    // A failed look-up with a zero result code passes -1, so it comes back as 701 and not as
    // success.
    return mapDBResult(db.resultCode ? db.resultCode : -1);
  }
  std::memcpy(out, p, size);
  return 0;
}
