// Result codes of the backup's local caches.
#include "common/ba/cachedbrc.h"

#include "common/ut/rc.h"

int mapDBResult(int result) {
  switch (result) {
    case 0: return 0;
    case 28: return RC_CACHE_DB_FULL;
    case 12: return RC_NO_MEMORY;
    case RC_NAME_TOO_LONG: return RC_CACHE_KEY_TOO_LONG;
    default: return RC_CACHE_DB_ERROR;
  }
}
