/*
 * Runs the in-process server from start to stop. vsStart registers three listen points, starts the
 * server thread and returns once that thread has posted startedCb; the thread then sleeps until
 * shutdown, takes the acceptors down and reports that it has finished. Each acceptor has its own
 * thread, held at a gate until all three have started, so a partial start is undone before a loop
 * has run. Accepted connections arrive in runSessionThread, which builds a session and picks the
 * dispatcher by mode. gRunning lets those threads find the server, and gSessionThreads counts
 * them.
 */
#include "common/vs/server/vsserver.h"

#include <cstring>
#include <new>

#include "common/com/acceptor.h"
#include "common/com/comm.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/pol/polset.h"
#include "common/thrd/anchor.h"
#include "common/thrd/mutexguard.h"
#include "common/thrd/thrmgr.h"
#include "common/thrd/tsd.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/vs/server/vsbsmgr.h"
#include "common/vs/server/vsfm.h"
#include "common/vs/server/vsfmmgr.h"
#include "common/vs/server/vslanfree.h"
#include "common/vs/server/vssess.h"

int ZccVsServer::startupRC = 0;
const char* vsFailAcceptorForTest = nullptr;

namespace {

// Raised once runSessionThread has a record and lowered after that record is freed, so 0 means no
// session thread still holds a session or record.
std::atomic<int> gSessionThreads{0};
// Cleared by Run before the acceptors are taken down, so an object-set session that starts during
// the stop finds no dispatcher and just closes its connection.
std::atomic<ZccVsServer*> gRunning{nullptr};

}  // namespace

int vsRunningSessionThreads() { return gSessionThreads.load(); }

// Polls in steps of 10 and reads the count once more at the end. With ms = 25 it delays at waited
// = 0, 10 and 20, so it can take about 30; with ms = 0 it only reports the present state.
bool vsWaitSessionThreads(unsigned ms) {
  for (unsigned waited = 0; gSessionThreads.load() > 0 && waited < ms; waited += 10) psThreadDelay(10);
  return gSessionThreads.load() == 0;
}

ZccVsServer::ZccVsServer() {
  // A failed allocation leaves this null instead of throwing; vsStart checks for it and gives up
  // the start.
  sessionManager = new (std::nothrow) ZccVirtualServerSessionManager;
  // The anchor lives until the end of the process: a later server takes it over with its
  // policy slot cleared, since a new one would leave the earlier anchor and the catalog
  // databases' owner it holds never deleted, their databases never closed.
  if (!GvsAnchorP) GvsAnchorP = new (std::nothrow) ZccAnchorVS;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ZccVirtualServer::ZccVirtualServer(): GvsAnchorP = %p.\n",
           static_cast<void*>(GvsAnchorP));
  cachePolicy = nullptr;
  if (GvsAnchorP) GvsAnchorP->store(VS_ANCHOR_POLICY, nullptr);
  vsfm = nullptr;
}

ZccVsServer::~ZccVsServer() {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "~ZccVirtualServer(): Enter.\n");
  // Must come first, since the thread's body uses the members deleted below. A thread begun by the
  // manager leaves thread_ empty, and there is nothing to join.
  if (thread_.joinable()) thread_.join();
  delete sessionManager;
  if (GvsAnchorP) {
    TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "~ZccVirtualServer(): GvsAnchorP = %p.\n", static_cast<void*>(GvsAnchorP));
    // The constructor leaves the member null, so the policy to delete is fetched from the anchor
    // slot here.
    cachePolicy = static_cast<policyObject_t*>(GvsAnchorP->get(VS_ANCHOR_POLICY));
    if (cachePolicy) {
      TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "~ZccVirtualServer(): deleting cachePolicy = %p.\n",
               static_cast<void*>(cachePolicy));
      delete_PolicyObject(cachePolicy);
      // A session still running (a LAN-free relay) would read the freed policy through
      // the slot.
      GvsAnchorP->store(VS_ANCHOR_POLICY, nullptr);
    }
  }
  if (vsfm) {
    delete vsfm;
    vsfm = nullptr;
  }
}

ZccVsServer* ZccVsServer::vsRunning() { return gRunning.load(); }

ZccVirtualServer* ZccVsServer::vsStart() {
  ZccVsServer* vs = new (std::nothrow) ZccVsServer;
  if (!vs || !vs->sessionManager) {
    delete vs;
    return nullptr;
  }
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__,
           "ZccVirtualServer::ccCheckStartVirtualServer(): Created an instance of ZccVirtualServer=%p.\n",
           static_cast<void*>(vs));
  // The transport's initialisation runs under the communication lock, which loading the
  // listeners takes as well: the listen points are registered on this thread, before the
  // server's own thread starts.  Registered by the server thread while this one waits for
  // startedCb holding the lock, the first in-process connection would hang.
  gRunning = vs;
  Thread_o* mgr = vsThreadManager();
  // On failure the acceptors already started have been cleaned up by the call itself, so only
  // gRunning and the server are left to undo.
  startupRC = kvtStartAcceptorThreads(mgr, &vs->accepts_[0], &vs->accepts_[1], &vs->accepts_[2]);
  if (startupRC != 0) {
    gRunning = nullptr;
    delete vs;
    return nullptr;
  }
  // Taken before the thread exists and still held on entering pkWaitCb. The mutex lies inside the
  // server, so the failure path unlocks it by hand: the guard would otherwise unlock freed memory
  // on return.
  MutexDescGuard hold(vs->startedCb.mutex);
  int trc = 0;
  if (mgr) {
    // A thread of the manager is not joined: the stop waits for the finished condition,
    // which Run posts as its last touch of the server.
    trc = mgr->thrd_BeginNamedThread(mgr, virtualServerThread, vs, nullptr, "Virtual Server", 0);
  } else {
    // std::thread reports a failed start by throwing; turning that into -1 lets both ways of
    // starting share one failure path.
    try {
      vs->thread_ = std::thread([vs] { virtualServerThread(vs); });
    } catch (...) {
      trc = -1;
    }
  }
  if (trc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_THREAD, "Error %d starting VirtualServer thread.\n", trc);
    hold.unlock();  // before vs goes
    kvtTerminateAcceptorThreads(vs->accepts_[0], vs->accepts_[1], vs->accepts_[2]);
    gRunning = nullptr;
    delete vs;
    return nullptr;
  }
  pkWaitCb(&vs->startedCb);
  vs->startedCb.posted = 0;
  return vs;
}

int ZccVsServer::virtualServerThread(void* arg) {
  if (ZccVsServer* vs = static_cast<ZccVsServer*>(arg)) vs->Run();
  return 0;
}

// Posts startedCb first, which releases vsStart, then blocks until shutdown. ccServerFinished
// comes last because the stop may delete the server once it is posted, so no member may be used
// after it.
int ZccVsServer::Run() {
  pkPostCb(&startedCb);
  if (startupRC != 0) return RC_SESSION_GONE;
  ccWaitForShutdown();
  gRunning = nullptr;
  // The ids are read out of the accept records, so this has to precede the clean-up that frees
  // them.
  for (KvtAccept_t* a : accepts_)
    if (a) pkTSD_setDonotSignalID(a->threadId.load());
  kvtTerminateAcceptorThreads(accepts_[0], accepts_[1], accepts_[2]);
  for (KvtAccept_t*& a : accepts_) a = nullptr;
  pkTSD_setDonotSignal();
  ccServerFinished();
  return 0;
}

void vsInstallVirtualServer() { ZccVirtualServer::ccSetServerStarter(ZccVsServer::vsStart); }

// A manager without a thrd_BeginNamedThread entry counts as none, so callers may call through a
// non-null result without testing the entry.
Thread_o* vsThreadManager() {
  auto* mgr = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
  return mgr && mgr->thrd_BeginNamedThread ? mgr : nullptr;
}

// ---- Acceptors ---------------------------------------------------------------

void setKvtCommOpts(kvtCommInfo_t* info, const char* modeName) {
  // Zeroes the whole record first; a mode name too long for listenerName is cut to fit and still
  // terminated.
  memset(info, 0, sizeof *info);
  snprintf(info->listenerName, sizeof info->listenerName, "%s", modeName);
}

// Only the first value sticks. After open 1, the clean-up's open 2 changes nothing and the loop
// has to be ended through acceptorTerm; if 2 comes first, the thread leaves without running the
// loop.
void kvtOpenAcceptGate(KvtAccept_t* info, int open) {
  std::lock_guard<std::mutex> g(info->gateLock);
  if (info->gate == 0) info->gate = open;
  info->gateCv.notify_all();
}

namespace {

// The accept thread's entry: the loop, then the mark the clean-up waits for (the last
// touch of the record).
// The record is made with the checked allocator; its locks are constructed in place.
void freeAcceptRecord(KvtAccept_t* info) {
  // Null is accepted because kvtStartAcceptor also comes here when the record itself could not be
  // allocated.
  if (!info) return;
  info->~KvtAccept_t();
  zorFree(info, trSrcFile, __LINE__);
}

int acceptThreadEntry(void* arg) {
  auto* info = static_cast<KvtAccept_t*>(arg);
  kvtAcceptThread(info);
  // The lock is held across the notify, so a clean-up waiting for ended cannot go on to free the
  // record before this guard lets go.
  std::lock_guard<std::mutex> g(info->gateLock);
  info->ended = 1;
  info->gateCv.notify_all();
  return 0;
}

}  // namespace

int kvtAcceptThread(KvtAccept_t* info) {
  info->threadId = psThreadSelf();
  {
    std::unique_lock<std::mutex> g(info->gateLock);
    // The predicate is tested before sleeping, so a gate opened before this thread got here is not
    // missed.
    info->gateCv.wait(g, [info] { return info->gate != 0; });
    if (info->gate != 1) return 0;
  }
  info->acceptor->acceptor(info->acceptor, info->threadMgr, info->commInfo);
  return 0;
}

// On success the caller owns the record and gives it back through kvtAcceptThreadCleanup. The new
// thread is still waiting at the gate when this returns.
int kvtStartAcceptor(Thread_o* threadMgr, const char* modeName, int (*sessionFn)(void*), KvtAccept_t** out) {
  *out = nullptr;
  void* mem = zorCalloc(1, sizeof(KvtAccept_t), trSrcFile, __LINE__);
  KvtAccept_t* info = mem ? new (mem) KvtAccept_t{} : nullptr;
  kvtCommInfo_t* ci = static_cast<kvtCommInfo_t*>(zorCalloc(1, sizeof(kvtCommInfo_t), trSrcFile, __LINE__));
  if (!info || !ci) {
    freeAcceptRecord(info);
    if (ci) zorFree(ci, trSrcFile, __LINE__);
    return -1;
  }
  info->threadMgr = threadMgr;
  info->commInfo = ci;
  setKvtCommOpts(ci, modeName);
  // The test hook leaves the acceptor null, which gives rc = -1 and runs the ordinary failure path
  // below.
  bool failForTest = vsFailAcceptorForTest && strcmp(vsFailAcceptorForTest, modeName) == 0;
  info->acceptor = failForTest ? nullptr : new_AcceptorObj(sessionFn, nullptr, COMM_KVTMEM, 0, 1, 0, nullptr);
  int rc = info->acceptor ? info->acceptor->acceptorInit(info->acceptor, ci) : -1;
  if (rc == 0 && threadMgr) {
    info->managed = 1;
    rc = threadMgr->thrd_BeginNamedThread(threadMgr, acceptThreadEntry, info, nullptr, "Virtual Server KVT Acceptor",
                                          0);
    if (rc != 0) {
      info->managed = 0;
      // acceptorInit has succeeded by now, so it is undone before the acceptor is deleted; when
      // acceptorInit itself fails, acceptorTerm is not called.
      info->acceptor->acceptorTerm(info->acceptor);
      rc = -1;
    }
  } else if (rc == 0) {
    try {
      info->thread = new std::thread([info] { acceptThreadEntry(info); });
    } catch (...) {
      info->thread = nullptr;
      info->acceptor->acceptorTerm(info->acceptor);
      rc = -1;
    }
  }
  // No thread is running on this path, so the record can be freed directly, without the gate or
  // the wait for ended.
  if (rc != 0) {
    if (info->acceptor) delete_AcceptorObj(info->acceptor);
    zorFree(ci, trSrcFile, __LINE__);
    freeAcceptRecord(info);
    return -1;
  }
  *out = info;
  return 0;
}

// The order matters: open the gate, end the acceptor, wait for the thread, then free. Waiting
// before the first two steps would block on a thread still at the gate or in its loop.
void kvtAcceptThreadCleanup(KvtAccept_t* info) {
  if (!info) return;
  TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "Cleaning up accept thread args.\n");
  kvtOpenAcceptGate(info, 2);  // a thread that never ran its loop ends unstarted
  info->acceptor->acceptorTerm(info->acceptor);
  // The loop has read its end marker (or reads it now): nothing of the acceptor is
  // freed while the thread still runs it.
  if (info->thread) {
    info->thread->join();
    delete info->thread;
  } else if (info->managed) {
    std::unique_lock<std::mutex> g(info->gateLock);
    info->gateCv.wait(g, [info] { return info->ended != 0; });
  }
  // The acceptor was given commInfo at its initialisation, so it is deleted before commInfo is
  // freed.
  delete_AcceptorObj(info->acceptor);
  zorFree(info->commInfo, trSrcFile, __LINE__);
  freeAcceptRecord(info);
}

void callKvtAcceptThreadCleanup(KvtAccept_t* info) { kvtAcceptThreadCleanup(info); }

// All gates stay closed until the third start has succeeded. If the catalog acceptor fails, the
// other two threads are released with 2 and end without having accepted anything.
int kvtStartAcceptorThreads(Thread_o* mgr, KvtAccept_t** objectSet, KvtAccept_t** lanFree, KvtAccept_t** catalog) {
  *objectSet = *lanFree = *catalog = nullptr;
  int rc = kvtStartAcceptor(mgr, VS_OBJECTSET_MODE, vsObjectSetSessionThread, objectSet);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_THREAD, "Error %d starting object set accept thread.\n", rc);
    return rc;
  }
  rc = kvtStartAcceptor(mgr, VS_LANFREE_MODE, vsLanFreeSessionThread, lanFree);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_THREAD, "Error %d starting lanfree accept thread.\n", rc);
    kvtAcceptThreadCleanup(*objectSet);
    *objectSet = nullptr;
    return rc;
  }
  rc = kvtStartAcceptor(mgr, VS_CATALOG_MODE, vsFMSessionThread, catalog);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_THREAD,
                 "Error %d starting snaprift manager virtual server accept thread.\n", rc);
    kvtAcceptThreadCleanup(*objectSet);
    kvtAcceptThreadCleanup(*lanFree);
    *objectSet = *lanFree = nullptr;
    return rc;
  }
  for (KvtAccept_t* a : {*objectSet, *lanFree, *catalog}) kvtOpenAcceptGate(a, 1);
  return 0;
}

// Takes null for an acceptor that is not there. It waits for the accept threads only; session
// threads may still run, and vsWaitSessionThreads covers those.
int kvtTerminateAcceptorThreads(KvtAccept_t* objectSet, KvtAccept_t* lanFree, KvtAccept_t* catalog) {
  kvtAcceptThreadCleanup(objectSet);
  kvtAcceptThreadCleanup(lanFree);
  kvtAcceptThreadCleanup(catalog);
  return 0;
}

// ---- Session threads -----------------------------------------------------------

namespace {

enum class Mode { objectSet, lanFree, catalog };

// Owns arg: the record, and its pool if it has one, are released on every path after the null
// check, even when the record carries no connection.
int runSessionThread(void* arg, Mode mode) {
  if (!arg) return RC_NO_MEMORY;
  ++gSessionThreads;
  auto* rec = static_cast<acceptorSessionRecord*>(arg);
  int rc = RC_NO_MEMORY;
  if (Comm_p* conn = rec->connection) {
    ZccVirtualServerSession* sess = new (std::nothrow) ZccVirtualServerSession(conn, 0);
    // The tests run left to right, so sessInit is reached only on an unbroken session and
    // sessSetOpenState only after sessInit returned 0.
    if (!sess || sess->sessIsBroken() || sess->sessInit() != 0 || sess->sessSetOpenState() != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_THREAD, "Error: Insufficient memory\n");
      rc = commClose(conn);
      if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_THREAD, "Error %d closing session\n", rc);
      delete sess;
    } else {
      switch (mode) {
        case Mode::objectSet: {
          ZccVsServer* vs = ZccVsServer::vsRunning();
          ZccVirtualServerSessionManager* sm = vs ? vs->vsGetSessionManager() : nullptr;
          if (!sm) {
            rc = RC_NO_MEMORY;
            // Without a dispatcher the connection still ends, so the client's wait does too.
            commClose(conn);
          } else {
            // Object-set sessions share the server's one dispatcher, so this call can run on
            // several threads at once.
            rc = sm->smExecuteSession(sess);
            sess->sessClose();
          }
          break;
        }
        case Mode::lanFree:
          rc = vsRunLanFreeRelay(sess);
          break;
        case Mode::catalog: {
          // Each catalog connection gets a manager of its own, deleted with it. If it cannot be
          // allocated, the session is still closed so that the client is not left waiting.
          ZccFMVirtualServerSessionManager* fm = new (std::nothrow) ZccFMVirtualServerSessionManager;
          rc = fm ? fm->smExecuteSession(sess) : RC_NO_MEMORY;
          sess->sessClose();
          delete fm;
          break;
        }
      }
      delete sess;
    }
  }
  // A pool of -1 means the record has none to destroy.
  if (rec->pool != -1) ZORPDESTROY(rec->pool);
  zorFree(rec, trSrcFile, __LINE__);
  --gSessionThreads;
  // A LAN-free thread reports 0 whatever the relay returned.
  return mode == Mode::lanFree ? 0 : rc;
}

}  // namespace

// An acceptor's session function receives nothing but the record, so each mode needs its own entry
// to say which dispatcher applies.
int vsObjectSetSessionThread(void* arg) { return runSessionThread(arg, Mode::objectSet); }
int vsLanFreeSessionThread(void* arg) { return runSessionThread(arg, Mode::lanFree); }
int vsFMSessionThread(void* arg) { return runSessionThread(arg, Mode::catalog); }
