// The idle monitor.  It looks at each connection's activity record (never at a
// session another thread works on) under diSessGlobalMutex, the mutex under which
// the GUI sessions are deleted, and shuts a connection down only while holding it.
#include "diagent/agent/dismon.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>

#include "common/com/sessattr.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/unx/sys/pssignal.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/vs/vserver.h"
#include "diagent/agent/dilisten.h"
#include "diagent/common/diglobal.h"
#include "diagent/dicu/diconn.h"
#include "diagent/unx/psdistart.h"

namespace {

enum : unsigned { MSG_TITLE = 13002, MSG_SESSION_TIMED_OUT = 3005, MSG_AGENT_ENDS = 3007 };

Thread_o* manager(void* arg) { return static_cast<Thread_o*>(arg); }

// Guards gStop and gRunning. The one condition variable serves both directions: dismStop wakes the
// monitor, and the monitor tells dismStop that it has left its loop.
std::mutex gStopLock;
std::condition_variable gStopWake;
bool gStop = false;
bool gRunning = false;  // the monitor is inside its loop

// Waits the interval between two checks: false when the monitor was told to end.
bool waitBetweenChecks(int seconds) {
  std::unique_lock<std::mutex> g(gStopLock);
  // The predicate is tested before sleeping, so a stop set earlier ends the wait at once, and a
  // spurious wake-up does not.
  return !gStopWake.wait_for(g, std::chrono::seconds(seconds), [] { return gStop; });
}

Sess_o* slotSession(Thread_o* mgr, unsigned index) {
  return static_cast<Sess_o*>(mgr->thrd_TSDgivenIndex(mgr, DI_SLOT_GUI, index));
}

}  // namespace

void dismTimes(int* timeout, int* interval) {
  *timeout = DI_IDLE_TIMEOUT;
  *interval = DI_IDLE_INTERVAL;
  if (!TEST_AGENTTIMEOUT.on) return;
  *timeout = TEST_AGENTTIMEOUT.value * 60;
  // A test value of 3 gives a timeout of 180 and an interval of 36 seconds; 0 or less gives a
  // timeout of 0 and the minimum interval of 1.
  if (*timeout < 0) *timeout = 0;
  *interval = *timeout / 5 > 0 ? *timeout / 5 : 1;
}

int dismAnyBrowserSession() {
  Thread_o* mgr = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
  if (!mgr) return 0;
  for (unsigned i = 0; i < DI_MAX_CONNECTIONS; ++i)
    if (slotSession(mgr, i)) return 1;
  return 0;
}

int dismMonitor(void* arg) {
  Thread_o* mgr = manager(arg);
  time_t lastActive = time(nullptr);
  std::string title;
  {
    char* t = nullptr;
    nlsprintf(&t, MSG_TITLE);
    if (t) {
      // The text is copied so that the allocated buffer can be freed; trailing newlines go because
      // the title is inserted into another message.
      title = t;
      zorFree(t, trSrcFile, __LINE__);
    }
    while (!title.empty() && title.back() == '\n') title.pop_back();
  }
  int timeout = 0, interval = 0;
  dismTimes(&timeout, &interval);
  {
    std::lock_guard<std::mutex> g(gStopLock);
    // A stop that came before the loop ends the thread with gRunning still false, so dismStop has
    // nothing to wait for.
    if (gStop) return 0;
    gRunning = true;
  }
  for (;;) {
    // The shorter interval stays for the rest of the loop, as it is never set back.
    if (GAnchorP && GAnchorP->getInt(1) == 1) interval = DI_SHUTDOWN_INTERVAL;
    if (!waitBetweenChecks(interval)) break;
    const time_t now = time(nullptr);
    // In library mode nothing is timed out, and the inactivity clock keeps restarting.
    if (isLibrary) {
      lastActive = now;
      continue;
    }
    for (unsigned i = 0; i < DI_MAX_CONNECTIONS; ++i) {
      if (!slotSession(mgr, i)) continue;
      diSessLock hold;
      // Read again under the lock, because the session seen by the first, unlocked look may have
      // been deleted meanwhile.
      Sess_o* gui = slotSession(mgr, i);
      diActivity* act = gui ? diActivityOfLocked(gui) : nullptr;
      if (!act) continue;
      const int64_t busy = act->busySince.load();
      const long idle = busy ? static_cast<long>(now - busy) : 0;
      // A busySince of 0 counts as not idle. With a timeout of 180, 181 idle seconds give 180 and
      // stay; 182 give 181 and time out. psKillAgent ends the connection regardless.
      if ((busy && idle - 1 > timeout) || psKillAgent() == 1) {
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Timing out di session %x, idle %d seconds.\n",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(gui)), static_cast<int>(idle));
        if (act->userId[0]) nlprintf(MSG_SESSION_TIMED_OUT, act->userId, static_cast<int>(idle / 60));
        // Only the TCP connection is shut down; the slot is not cleared here, so it can still
        // count as a session below.
        if (auto* g = dynamic_cast<SessionObject*>(gui)) g->sessTcpShutDown();
      }
    }
    if (!dismAnyBrowserSession()) {
      const long inactive = static_cast<long>(now - lastActive);
      if (inactive - 1 > timeout || psKillAgent() == 1) {
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Agent is going to exit, inactive for %d seconds.\n",
                 static_cast<int>(inactive));
        // A virtual server in use is stopped before the process is signalled.
        if (ZccVirtualServer::ccCheckUsedVirtualServer()) ZccVirtualServer::ccCheckStopVirtualServer();
        nlprintf(MSG_AGENT_ENDS, title.c_str(), static_cast<int>(inactive / 60));
        psSignalProcess(1);
      }
    } else {
      lastActive = now;
    }
  }
  {
    std::lock_guard<std::mutex> g(gStopLock);
    gRunning = false;
  }
  gStopWake.notify_all();
  return 0;
}

// Sets the flag, then blocks until the monitor has left its loop, for 30 seconds at most.
void dismStop() {
  std::unique_lock<std::mutex> g(gStopLock);
  gStop = true;
  gStopWake.notify_all();
  // A check under way (it may stop the in-process server or signal the process) ends
  // before the caller goes on.
  gStopWake.wait_for(g, std::chrono::seconds(30), [] { return !gRunning; });
}

int dismInit(Thread_o* mgr) {
  // A null manager is handled like a thread that could not be started.
  if (!mgr || mgr->thrd_BeginNamedThread(mgr, dismMonitor, mgr, nullptr, "Session Monitor", 0) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_THREAD, "Session Monitor thread initialization failed\n");
    return -1;
  }
  return 0;
}
