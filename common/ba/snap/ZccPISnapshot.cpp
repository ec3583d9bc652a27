#include "common/ba/snap/ZccPISnapshot.h"

#include "common/thrd/mutexguard.h"
#include "common/ut/trace.h"

ZccPISnapshot::~ZccPISnapshot() { ReleaseResources(); }

int ZccPISnapshot::cbThreadChangeNumReturn(int delta) {
  MutexDescGuard hold(piMutex, MutexDescGuard::Kind::nested);
  cbThreadCount += delta;
  return cbThreadCount;
}

int ZccPISnapshot::shutdownSnapshot(uint32_t handle, int, int) {
  const unsigned long h = handle;
  TRACE_VA(TR_SNAPSHOT, trSrcFile, __LINE__, "shutdownSnapshot(%lu): Entered...\n", h);
  TRACE_VA(TR_SNAPSHOT, trSrcFile, __LINE__, "shutdownSnapshot(%lu): piListP == NULL; No Snapshots found\n", h);
  return 0;
}

void ZccPISnapshot::ReleaseResources() { shutdownSnapshot(0, 1, 0); }
