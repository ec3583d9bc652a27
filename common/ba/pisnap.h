// The snapshot object of a backup.  Snapshots are not supported on this platform, so
// the object stays idle: it keeps what the controller hands it, runs no call-back
// threads and has nothing to shut down.
#pragma once

#include "common/ba/txnblock.h"

class ZccTaskStatus;

class ZccPISnapshot {
 public:
  void setCallBackTaskStatus(ZccTaskStatus* status) { taskStatus_ = status; }
  void setCallBackRoutine(baStatusCallback_t cb) { callback_ = cb; }
  // Call-back threads still alive after adding delta: none here.
  int cbThreadChangeNumReturn(int) { return 0; }
  // Ends the snapshot work of a backup: 0.
  int shutdownSnapshot(int, int, int) { return 0; }

 private:
  ZccTaskStatus* taskStatus_ = nullptr;
  baStatusCallback_t callback_ = nullptr;
};
