// The per-connection state, one per connection thread, and the activity records the
// idle monitor reads.
#include "diagent/dicu/diconn.h"

#include <cstdio>
#include <ctime>

#include "common/com/commglobal.h"
#include "common/thrd/mutexguard.h"

namespace {

// diSessGlobalMutex, made on first use.
MutexDesc* madeSessGlobalMutex() {
  if (!diSessGlobalMutex) diSessGlobalInit();
  return diSessGlobalMutex;
}

thread_local diConnState tConn;
thread_local int tIoDepth = 0;
// A record is free while its gui is null; release makes the slot reusable.
diActivity gRecords[DI_MAX_CONNECTIONS];
}  // namespace

diSessLock::diSessLock() : hold_(madeSessGlobalMutex()) {}

diConnState& diConn() { return tConn; }

void diConnReset() {
  // The record stays claimed in gRecords across a reset; losing the pointer would stop this
  // thread's busy marks and user id from reaching it.
  diActivity* keep = tConn.activity;
  tConn = diConnState{};
  tConn.activity = keep;
}

diActivity* diActivityRegister(Sess_o* gui) {
  diSessLock hold;
  for (diActivity& r : gRecords)
    if (r.gui == nullptr) {
      r.gui = gui;
      r.busySince.store(0);
      r.userId[0] = '\0';
      tConn.activity = &r;
      return &r;
    }
  return nullptr;
}

diActivity* diActivityOfLocked(Sess_o* gui) {
  // Free records hold a null gui, so without the null test a null argument would match the first
  // free one.
  for (diActivity& r : gRecords)
    if (gui != nullptr && r.gui == gui) return &r;
  return nullptr;
}

void diActivityReleaseLocked(Sess_o* gui) {
  if (diActivity* r = diActivityOfLocked(gui)) {
    r->gui = nullptr;
    r->busySince.store(0);
    r->userId[0] = '\0';
    if (tConn.activity == r) tConn.activity = nullptr;
  }
}

void diActivitySetUser(const char* userId) {
  diSessLock hold;
  if (tConn.activity) snprintf(tConn.activity->userId, sizeof tConn.activity->userId, "%s", userId ? userId : "");
}

// Guards nest: the outermost takes the depth from 0 to 1 and stamps the time; one inside it sees
// 1, so it neither restarts nor clears the clock.
diGuiIo::diGuiIo() : outer_(tIoDepth++ == 0) {
  if (outer_ && tConn.activity) tConn.activity->busySince.store(static_cast<int64_t>(time(nullptr)));
}

diGuiIo::~diGuiIo() {
  --tIoDepth;
  if (outer_ && tConn.activity) tConn.activity->busySince.store(0);
}
