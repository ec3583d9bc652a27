#include "common/enc/encglobal.h"

#include <cstdio>
#include <cstring>

#include "common/mem/zormem.h"
#include "common/opt/optmgr.h"
#include "common/thrd/mutex.h"
#include "common/unx/psproc.h"
#include "common/unx/statguard.h"
#include "common/ut/rc.h"
#include "common/ut/trace.h"

keyRing_t* gKeyRing = nullptr;

int keyInitGlobalKeyRing() {
  if (gKeyRing) return 0;
  auto* r = static_cast<keyRing_t*>(zorCalloc(1, sizeof(keyRing_t), trSrcFile, __LINE__));
  if (!r) return RC_NO_MEMORY;
  r->mutex = pkCreateMutex();
  if (!r->mutex) {
    zorFree(r, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  gKeyRing = r;
  return 0;
}

int keyRingAdd(const void* bytes, size_t length) {
  if (!gKeyRing || !bytes || length == 0) return RC_INVALID_PARM;
  auto* e = static_cast<keyRingEntry*>(zorCalloc(1, sizeof(keyRingEntry), trSrcFile, __LINE__));
  if (!e) return RC_NO_MEMORY;
  e->bytes = static_cast<unsigned char*>(zorMalloc(length, trSrcFile, __LINE__));
  if (!e->bytes) {
    zorFree(e, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  memcpy(e->bytes, bytes, length);
  e->length = length;
  pkAcquireMutex(gKeyRing->mutex);
  e->next = gKeyRing->first;
  gKeyRing->first = e;
  pkReleaseMutex(gKeyRing->mutex);
  return 0;
}

void keyDestroyGlobalKeyRing() {
  if (!gKeyRing) return;
  for (keyRingEntry* e = gKeyRing->first; e;) {
    keyRingEntry* n = e->next;
    explicit_bzero(e->bytes, e->length);
    zorFree(e->bytes, trSrcFile, __LINE__);
    zorFree(e, trSrcFile, __LINE__);
    e = n;
  }
  pkDestroyMutex(gKeyRing->mutex);
  zorFree(gKeyRing, trSrcFile, __LINE__);
  gKeyRing = nullptr;
}

void psCleanUpatExit() {
  virtStatCleanUp();
  psUnInitialization();
}
