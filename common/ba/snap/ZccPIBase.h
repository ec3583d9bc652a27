// Base of the plug-in interface objects a backup holds: a nestable mutex that
// serialises the object's operations and the call-back record of the engine.
#pragma once

#include "common/ba/status/txnblock.h"

struct MutexDesc;
class ZccTaskStatus;

// The engine's status call-back and task status; owns neither.
class ZccPICallBack {
 public:
  ZccPICallBack() = default;
  ~ZccPICallBack() { ReleaseResources(); }
  ZccPICallBack(const ZccPICallBack&) = delete;
  ZccPICallBack& operator=(const ZccPICallBack&) = delete;
  // Nothing to free: both members belong to the engine.
  void ReleaseResources() {}

  baStatusCallback_t callBackRoutine = nullptr;  // null until set
  ZccTaskStatus* taskStatus = nullptr;           // null until set
};

class ZccPIBase {
 public:
  // Creates the mutex (the object runs unlocked when that fails) and an empty call-back record.
  ZccPIBase();
  virtual ~ZccPIBase();
  ZccPIBase(const ZccPIBase&) = delete;
  ZccPIBase& operator=(const ZccPIBase&) = delete;

  // One nested acquisition of piMutex; -1 without locking when there is no mutex.
  int lock();
  // Ends one nested acquisition; -1 when there is no mutex.
  int unlock();
  // 0 when stored, 109 for a null routine, 102 without a call-back record.
  int setCallBackRoutine(baStatusCallback_t routine);
  // 0 when stored, 109 for a null task status, 102 without a call-back record.
  int setCallBackTaskStatus(ZccTaskStatus* status);
  // Destroys the mutex and frees the call-back record; run by the destructor.
  void ReleaseResources();

 protected:
  MutexDesc* piMutex = nullptr;       // nestable; null when it could not be created
  ZccPICallBack* callBack = nullptr;  // owned
};
