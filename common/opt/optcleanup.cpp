/*
 * Holds the process-wide option pointer and frees an option store, dropping its pending errors
 * before the object itself.
 */
#include "common/opt/optcleanup.h"

#include "common/opt/optmgr.h"
#include "common/ut/trace.h"

clientOptions* optionsP = nullptr;

void optmgrCleanUpOpt(clientOptions* options) {
  if (options == nullptr) return;
  TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "Freeing client options at %p.\n",
           static_cast<void*>(options));
  options->optFreePendingErrors();
  delete options;
}
