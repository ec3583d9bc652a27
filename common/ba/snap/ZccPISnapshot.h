// The snapshot interface object of a backup.  Snapshots are not taken on this
// platform: the object keeps no snapshot list and its shutdown finds none to stop.
// The controller's performance monitor reads the call-back thread count.
#pragma once

#include <cstdint>

#include "common/ba/snap/ZccPIBase.h"

class ZccPISnapshot : public ZccPIBase {
 public:
  ZccPISnapshot() = default;
  ~ZccPISnapshot() override;

  // Adds delta to the running call-back thread count under the object's mutex and
  // returns the new count; a delta of 0 reads it.
  int cbThreadChangeNumReturn(int delta);
  // Traces the shutdown of the snapshot with this handle; 0.  The two flags are not read.
  int shutdownSnapshot(uint32_t handle, int forceStop, int operationFailed);
  // Shuts every snapshot down (handle 0, forced).
  void ReleaseResources();

 private:
  int32_t cbThreadCount = 0;  // running snapshot call-back threads
};
