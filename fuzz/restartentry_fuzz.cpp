// Decodes arbitrary option data of a restartable restore into an entry; a decoded
// entry's texts must be terminated within their fields.
#include <cstdint>
#include <cstring>

#include "common/ba/restore/restartlist.h"
#include "common/mem/mempool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  mpPoolInit();
  const int pool = ZORPCREATE(16);
  if (pool == -1) return 0;
  RestartOpts_t o{};
  int why = 0;
  RestartEntry_t* e = createRestartEntry(pool, &o, data, static_cast<unsigned>(size), "N", "O", &why);
  if (e) {
    if (!memchr(e->source, 0, sizeof e->source) || !memchr(e->destination, 0, sizeof e->destination) ||
        !memchr(e->subPath, 0, sizeof e->subPath))
      __builtin_trap();
  } else if (why == RESTART_ENTRY_OK) {
    __builtin_trap();
  }
  ZORPDESTROY(pool);
  return 0;
}
