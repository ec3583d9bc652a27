// The restore engine's staging directory.
#include "common/rs/rsstaging.h"

#include "common/ut/rc.h"
#include "common/ut/trace.h"

int baCleanupStagingDirectory() {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
           "baCleanupStagingDirectory: the staging directories are not part of this program yet\n");
  return RC_UNEXPECTED;
}
