/*
 * Holds the current table of restore routines behind one atomic pointer, which callers read afresh
 * through rpRoads.
 */
#include "common/ba/restore/restroad.h"

#include <atomic>

#include "common/ba/restore/restloop.h"
#include "common/ba/restore/restnqr.h"
#include "common/ba/restore/restsetup.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

int rpNotBuilt(const char* what) {
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s: not available in this build, rc=%d\n", what, RC_UNEXPECTED);
  return RC_UNEXPECTED;
}

namespace {

// Filled by position: the first four members share one signature, so a swapped pair would still
// compile.
const rpRoadFuncs_t kBuiltIn = {rpSetupRestSpec, rpPreRestoreProcessing, rpDoIt, nqrNoQryRestore,
                                  nqrNotifyEndOfNoQryRestore, ProcessFile};
// Never null, since installing null stores kBuiltIn instead.
std::atomic<const rpRoadFuncs_t*> gRoads{&kBuiltIn};

}  // namespace

void rpInstallRoadFuncs(const rpRoadFuncs_t* funcs) { gRoads.store(funcs ? funcs : &kBuiltIn); }
const rpRoadFuncs_t* rpRoads() { return gRoads.load(); }
