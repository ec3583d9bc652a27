// The core runtime's set-up and its last clean-up, apart from the rest of the start-up so
// that a program needing no more (the trusted agent) links no more.

#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/thrd/mutex.h"
#include "common/unx/sys/psthreadsync.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/start/startup.h"
#include "common/vs/vserver.h"

int dsCoreInitLocale(const dsOutputFn* outputFuncs, int localeChoice) {
  mpPoolInit();
  gRC = GlobalRC::Instance();
  if (!newNlsGlobalObject(reinterpret_cast<const nlsOutFn*>(outputFuncs), localeChoice)) return RC_NO_MEMORY;
  return 0;
}

int dsCoreInit(const dsOutputFn* outputFuncs, int) { return dsCoreInitLocale(outputFuncs, 1); }

void dsCoreRuntimeCleanUp() {
  deleteGvsAnchor();
  mpDestroyAll();
  zorFreeMemoryList();
  pkDestroyAllMutex();
  psDestroyAllMutex();
}
