// Mutex descriptors that know their owner and count nested acquisitions, and
// condition bundles: a one-shot "posted" event guarded by a descriptor.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/unx/sys/psthreadsync.h"

struct MutexDesc {
  zorMutex_t mutex;             // recursive platform mutex
  std::atomic<uint32_t> owner;  // kernel thread id of the holder, 0 when none
  int32_t nesting;              // nested acquisitions (pkAcquireMutexNested)
};

struct conditionBundle {
  uint32_t posted;   // 1 once posted; cleared only by the owner under the mutex
  MutexDesc* mutex;  // guards posted
  zorCond_t cond;
};

// A new descriptor (owner 0, nesting 0) or null.
MutexDesc* pkCreateMutex();
// Locks and records the caller as owner; -1 for null, else 0 or the platform code.
int pkAcquireMutex(MutexDesc* m);
// As pkAcquireMutex, counting nested acquisitions by the owner.
int pkAcquireMutexNested(MutexDesc* m);
// As pkAcquireMutex without waiting; 932 when busy.
int pkTryMutex(MutexDesc* m);
// As pkAcquireMutexNested without waiting; 932 when busy.
int pkTryMutexNested(MutexDesc* m);
// Unlocks when the caller owns m; 0 and nothing done otherwise.
int pkReleaseMutex(MutexDesc* m);
// Ends one nested acquisition by the owner; unlocks at the last one.
int pkReleaseMutexNested(MutexDesc* m);
// 1 when the caller owns m, else 0.
int pkDoIhaveMutex(MutexDesc* m);
// Destroys and frees m (0 for null); the first destroy result.
int pkDestroyMutex(MutexDesc* m);
// Does nothing on this platform.
void pkDestroyAllMutex();

// posted := 0, condition (1 on failure) and descriptor (-1 on failure); 0.
int pkInitCb(conditionBundle* cb);
// Destroys descriptor and condition; the two results or'ed (0 for null).
int pkDeleteCb(conditionBundle* cb);
// Sets posted and wakes one waiter; the signal's result.
int pkPostCb(conditionBundle* cb);
// Caller holds cb->mutex (pkAcquireMutex); waits until posted.  -1 when not held.
int pkWaitCb(conditionBundle* cb);
// As pkWaitCb with a limit; 964 on time-out.
int pkTimedWaitCb(conditionBundle* cb, unsigned milliseconds);
