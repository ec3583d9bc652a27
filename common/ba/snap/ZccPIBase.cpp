#include "common/ba/snap/ZccPIBase.h"

#include <new>

#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/ut/base/rc.h"

ZccPIBase::ZccPIBase() {
  piMutex = pkCreateMutex();
  callBack = new (std::nothrow) ZccPICallBack;
}

ZccPIBase::~ZccPIBase() { ReleaseResources(); }

int ZccPIBase::lock() { return piMutex ? pkAcquireMutexNested(piMutex) : -1; }

int ZccPIBase::unlock() { return piMutex ? pkReleaseMutexNested(piMutex) : -1; }

int ZccPIBase::setCallBackRoutine(baStatusCallback_t routine) {
  if (!routine) return RC_INVALID_PARM;
  if (!callBack) return RC_NO_MEMORY;
  MutexDescGuard hold(piMutex, MutexDescGuard::Kind::nested);
  callBack->callBackRoutine = routine;
  return RC_OK;
}

int ZccPIBase::setCallBackTaskStatus(ZccTaskStatus* status) {
  if (!status) return RC_INVALID_PARM;
  if (!callBack) return RC_NO_MEMORY;
  MutexDescGuard hold(piMutex, MutexDescGuard::Kind::nested);
  callBack->taskStatus = status;
  return RC_OK;
}

void ZccPIBase::ReleaseResources() {
  if (piMutex) {
    pkDestroyMutex(piMutex);
    piMutex = nullptr;
  }
  if (callBack) {
    delete callBack;
    callBack = nullptr;
  }
}
