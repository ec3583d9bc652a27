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

MutexDesc* pswdFMutex = nullptr;
keyRing_t* gKeyRing = nullptr;
PasswordFile* pwFile = nullptr;

int pswdFMutexInit() {
  if (pswdFMutex) return 0;
  pswdFMutex = pkCreateMutex();
  return pswdFMutex ? 0 : RC_NO_MEMORY;
}

void pswdFMutexDestroy() {
  if (pswdFMutex) pkDestroyMutex(pswdFMutex);
  pswdFMutex = nullptr;
}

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

PasswordFile* new_PasswordFile(const clientOptions* options) {
  if (!options) return nullptr;
  auto* f = static_cast<PasswordFile*>(zorCalloc(1, sizeof(PasswordFile), trSrcFile, __LINE__));
  if (!f) return nullptr;
  const char* dir = options->passwordDir[0] ? options->passwordDir : "/etc/vorn/";
  size_t n = strlen(dir);
  snprintf(f->directory, sizeof f->directory, "%s%s", dir, n && dir[n - 1] == '/' ? "" : "/");
  return f;
}

void delete_PasswordFile(PasswordFile*& file) {
  if (file) zorFree(file, trSrcFile, __LINE__);
  file = nullptr;
}

// The crypto binding is loaded by the security kit, which owns and releases its own
// state; nothing of it is held here.
void crxGlobalCleanUp() {}

void psCleanUpatExit() {
  virtStatCleanUp();
  psUnInitialization();
}
