#include "common/db/dcglobal.h"

#include "common/mem/zormem.h"
#include "common/thrd/mutex.h"
#include "common/ut/rc.h"
#include "common/ut/trace.h"

deltaCompObj_t* gDeltaCompObj = nullptr;
DedupDB* DedupDBP = nullptr;

int dcInitGlobalDeltaCompObj() {
  if (gDeltaCompObj) return 0;
  auto* o = static_cast<deltaCompObj_t*>(zorCalloc(1, sizeof(deltaCompObj_t), trSrcFile, __LINE__));
  if (!o) return RC_NO_MEMORY;
  o->mutex = pkCreateMutex();
  if (!o->mutex) {
    zorFree(o, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  gDeltaCompObj = o;
  return 0;
}

void dcDestroyGlobalDeltaCompObj() {
  if (!gDeltaCompObj) return;
  pkDestroyMutex(gDeltaCompObj->mutex);
  zorFree(gDeltaCompObj, trSrcFile, __LINE__);
  gDeltaCompObj = nullptr;
}

int DedupDB::Close() {
  open_ = false;
  return 0;
}
