// The process anchor: a small registry through which code reaches the process's main
// objects (slot 0 the thread manager, slot 1 the option manager).
#pragma once

#include <cstdint>
#include <sys/types.h>

enum : int {
  ANCHOR_PTR_SLOTS = 64,
  ANCHOR_PID_SLOTS = 10,
  ANCHOR_INT_SLOTS = 10,
  ANCHOR_THREAD_MGR = 0,  // Thread_o, stored without ownership
  ANCHOR_OPTION_MGR = 1,  // option manager, stored without ownership
};

typedef void (*anchorCleanUp_t)(void*);

struct ZccAnchorSlot {
  void* value;
  int32_t owned;            // 1: the anchor's destructor releases value
  anchorCleanUp_t cleanUp;
};

class ZccAnchor {
 public:
  ZccAnchor();
  // Calls the clean-up of every owned, non-null slot that has one.
  virtual ~ZccAnchor();
  ZccAnchor(const ZccAnchor&) = delete;
  ZccAnchor& operator=(const ZccAnchor&) = delete;

  // The pointer of a slot; null above 63.
  virtual void* get(int index);
  // -1 above 9.
  virtual int getInt(int index);
  virtual pid_t getPid(int index);
  // Without ownership; -1 above 63, else 0.
  virtual int store(int index, void* value);
  virtual int store(int index, void* value, int owned, anchorCleanUp_t cleanUp);
  // -1 above 9, else 0.
  virtual int storeInt(int index, int value);
  virtual int storePid(int index, pid_t pid);

 private:
  ZccAnchorSlot slots[ANCHOR_PTR_SLOTS];
  int32_t pids[ANCHOR_PID_SLOTS];  // -1 when unset
  int32_t ints[ANCHOR_INT_SLOTS];  // -1 when unset
  int32_t reserved;                // 0
};

// The process's anchor; null before the start-up made it and after the shutdown.
extern ZccAnchor* GAnchorP;
