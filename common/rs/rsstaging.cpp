#include "common/rs/rsstaging.h"

#include "common/ut/rc.h"
#include "common/ut/trace.h"

int baCleanupStagingDirectory() {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
           "baCleanupStagingDirectory(): the restore engine is not available.\n");
  return RC_NOT_AVAILABLE;
}
