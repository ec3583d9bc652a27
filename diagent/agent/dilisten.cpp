// The TCP listeners and the connection threads: every accepted connection gets a
// thread of its own with a GUI session over it, a server session and an in-process
// server session, and runs the verb state machine until the GUI leaves.
#include "diagent/agent/dilisten.h"

#include <cstdlib>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/com/acceptor.h"
#include "common/com/comm.h"
#include "common/com/commfunc.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/com/sessfuncs.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/opt/optmgr.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/thrd/tsd.h"
#include "common/unx/net/pssocket.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/vs/vserver.h"
#include "diagent/agent/dismon.h"
#include "diagent/agent/diauth.h"
#include "diagent/agent/distate.h"
#include "diagent/dicu/diconn.h"
#include "diagent/dicu/dicuframe.h"

namespace {

Thread_o* threadManager() {
  return GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
}

void dropConnection(acceptorSessionRecord* rec) {
  if (!rec) return;
  if (rec->connection) commClose(rec->connection);
  if (rec->pool >= 0) ZORPDESTROY(rec->pool);
  zorFree(rec, trSrcFile, __LINE__);
}

void deleteSession(Sess_o* s) {
  TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "Cleaning up session object %x, system thread %d\n",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(s)), static_cast<int>(psThreadSelf()));
  delete_SessionObject(s);
}

void shutSocket(Comm_p* c) {
  if (!c) return;
  // The connection's own thread may be closing it right now (it clears the
  // descriptors atomically).
  const int s4 = __atomic_load_n(&c->tcp.sock4, __ATOMIC_SEQ_CST);
  const int s6 = __atomic_load_n(&c->tcp.sock6, __ATOMIC_SEQ_CST);
  if (s4 >= 0) shutdown(s4, SHUT_RDWR);
  if (s6 >= 0) shutdown(s6, SHUT_RDWR);
}

// One admitted connection that has not identified itself.  Its thread removes it before
// it closes the connection, so that a shut never meets a descriptor reused since.
struct WaitingEntry {
  long id;
  Comm_p* accepted;  // the accept loop's object, until the thread reads from its own
  Comm_p* reading;   // the thread's object, once known
  bool taken;        // its thread holds it
  bool shut;         // shut for a newer connection
  bool introduced;   // it has sent a well-formed first verb: never shut for a newer one
  std::string peer;
};
std::mutex gWaitLock;
std::deque<WaitingEntry> gWaiting;  // oldest first
long gWaitSerial = 0;
thread_local diWaiting* tWaiting = nullptr;
thread_local Comm_p* tReading = nullptr;

std::string peerOf(Comm_p* c) {
  char peer[96] = "";
  if (c) commGetValue(c, COMM_ADDR_STRING, peer);
  return peer[0] ? peer : "an unknown address";
}

// The log lines about connections come in floods when connections do: of each kind the
// first kBurstLines of a minute are written, the others counted into one line written
// when the minute is over (with the next line of the kind, or when the agent stops).
enum LineKind : int { kLineShut, kLineRefused, kLineLate, kLineKinds };
constexpr unsigned kBurstLines = 10;
constexpr int64_t kBurstMs = 60000;
const char* const kLeftOutLine[kLineKinds] = {
    "%u more connections were closed for newer ones in %d seconds.\n",
    "%u more connections were refused in %d seconds: too many had not identified themselves.\n",
    "%u more connections were closed in %d seconds: they did not identify themselves in time.\n",
};
struct LineBurst {
  int64_t start = 0;      // the first line of this minute
  int64_t lastLeft = 0;   // the last line counted and not written
  unsigned written = 0;
  unsigned left = 0;
};
std::mutex gBurstLock;
LineBurst gBursts[kLineKinds];

void writeLeftOut(LineKind kind, const LineBurst& b) {
  if (b.left == 0) return;
  trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, kLeftOutLine[kind], b.left,
               static_cast<int>((b.lastLeft - b.start) / 1000 + 1));
}

// True when a line of the kind is to be written now; else it is counted.
bool takeLine(LineKind kind) {
  LineBurst ended;
  bool write = false;
  {
    std::lock_guard<std::mutex> g(gBurstLock);
    LineBurst& b = gBursts[kind];
    const int64_t now = psSteadyMs();
    if (b.written == 0 || now - b.start >= kBurstMs) {
      ended = b;
      b = LineBurst{};
      b.start = now;
    }
    write = b.written < kBurstLines;
    if (write) {
      ++b.written;
    } else {
      ++b.left;
      b.lastLeft = now;
    }
  }
  writeLeftOut(kind, ended);
  return write;
}

// The counts not written yet, at the end.
void writeAllLeftOut() {
  for (int k = 0; k < kLineKinds; ++k) {
    LineBurst ended;
    {
      std::lock_guard<std::mutex> g(gBurstLock);
      ended = gBursts[k];
      gBursts[k] = LineBurst{};
    }
    writeLeftOut(static_cast<LineKind>(k), ended);
  }
}

// Every connection still waiting to identify itself, at the end.
void shutWaiting() {
  std::lock_guard<std::mutex> g(gWaitLock);
  for (WaitingEntry& e : gWaiting) {
    shutSocket(e.reading ? e.reading : e.accepted);
    e.shut = true;
  }
}

}  // namespace

int diAdmitConnection(void*, Comm_p* accepted) {
  if (!accepted) return -1;
  const std::string peer = peerOf(accepted);
  std::string shutPeer;
  bool refused = false;
  int waitingAtRefusal = DI_MAX_WAITING_CLOSING;
  {
    std::lock_guard<std::mutex> g(gWaitLock);
    if (gWaiting.size() >= size_t{DI_MAX_WAITING_CLOSING}) {
      refused = true;
    } else {
      size_t open = 0;
      for (const WaitingEntry& e : gWaiting) open += e.shut ? 0 : 1;
      if (open >= size_t{DI_MAX_WAITING}) {
        // The oldest silent one has had the longest time; the newcomer gets its place.  One
        // that has begun its sign-on keeps its place: without a silent one the newcomer is
        // refused.
        refused = true;
        waitingAtRefusal = DI_MAX_WAITING;
        for (WaitingEntry& e : gWaiting) {
          if (e.shut || e.introduced) continue;
          shutSocket(e.reading ? e.reading : e.accepted);
          e.shut = true;
          shutPeer = e.peer;
          refused = false;
          break;
        }
      }
      if (!refused) {
        accepted->tcp.recvDeadlineMs = psSteadyMs() + int64_t{DI_IDENTIFY_SECONDS} * 1000;
        gWaiting.push_back(WaitingEntry{++gWaitSerial, accepted, nullptr, false, false, false, peer});
      }
    }
  }
  if (!shutPeer.empty() && takeLine(kLineShut))
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMM,
                 "The connection from %s was closed for a newer one: %d connections had not identified themselves.\n",
                 shutPeer.c_str(), static_cast<int>(DI_MAX_WAITING));
  if (refused) {
    if (takeLine(kLineRefused))
      trLogDiagMsg(trSrcFile, __LINE__, TR_COMM,
                   "The connection from %s was refused: %d connections have not identified themselves yet.\n",
                   peer.c_str(), waitingAtRefusal);
    return -1;
  }
  return 0;
}

void diUnadmitConnection(void*, Comm_p* accepted) {
  std::lock_guard<std::mutex> g(gWaitLock);
  for (auto it = gWaiting.begin(); it != gWaiting.end(); ++it)
    if (!it->taken && it->accepted == accepted) {
      gWaiting.erase(it);
      return;
    }
}

int diWaitingConnections() {
  std::lock_guard<std::mutex> g(gWaitLock);
  return static_cast<int>(gWaiting.size());
}

diWaiting::diWaiting(Comm_p* accepted) {
  std::lock_guard<std::mutex> g(gWaitLock);
  for (WaitingEntry& e : gWaiting)
    if (!e.taken && e.accepted == accepted) {
      e.taken = true;
      id_ = e.id;
      tWaiting = this;
      tReading = accepted;
      return;
    }
}

diWaiting::~diWaiting() { release(); }

void diWaiting::reading(Comm_p* connection) {
  if (id_ == 0) return;
  std::lock_guard<std::mutex> g(gWaitLock);
  for (WaitingEntry& e : gWaiting)
    if (e.id == id_) {
      e.reading = connection;
      e.accepted = nullptr;
    }
  tReading = connection;
}

void diWaiting::release() {
  if (id_ == 0) return;
  // A connection whose deadline passed before it made itself known.
  const int64_t deadline = tReading ? tReading->tcp.recvDeadlineMs : 0;
  const bool late = deadline != 0 && psSteadyMs() >= deadline;
  std::string peer;
  bool shut = false;
  {
    std::lock_guard<std::mutex> g(gWaitLock);
    for (auto it = gWaiting.begin(); it != gWaiting.end(); ++it)
      if (it->id == id_) {
        peer = it->peer;
        shut = it->shut;
        gWaiting.erase(it);
        break;
      }
  }
  if (late && !shut && takeLine(kLineLate))
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMM,
                 "The connection from %s was closed: it did not identify itself within %d seconds.\n", peer.c_str(),
                 static_cast<int>(DI_IDENTIFY_SECONDS));
  id_ = 0;
  if (tWaiting == this) {
    tWaiting = nullptr;
    tReading = nullptr;
  }
}

void diWaiting::introduced() {
  if (id_ == 0) return;
  std::lock_guard<std::mutex> g(gWaitLock);
  for (WaitingEntry& e : gWaiting)
    if (e.id == id_) e.introduced = true;
}

void diConnectionIntroduced() {
  if (!tWaiting) return;
  if (tReading) tReading->tcp.recvDeadlineMs = 0;
  tWaiting->introduced();
}

void diConnectionIdentified() {
  if (!tWaiting) return;
  diConnectionIntroduced();
  tWaiting->release();
}

void setTcpCommOpts(tcpCommInfo_t* info, int port) {
  memset(info, 0, sizeof *info);
  info->port = 1500;
  info->clientPort = port;
  info->windowSize = 64512;
  info->sendBuffSize = 64512;
  info->buffSize = 32768;
  info->debug = 0;
  info->noDelay = 1;
}

Accept_o* diListenerInit(Thread_o* threadManager, int port, unsigned short commMethod,
                         void (*fill)(tcpCommInfo_t* info, int port), acceptorSessionFn session,
                         void* sessionArgument) {
  auto* a = static_cast<Accept_o*>(zorCalloc(1, sizeof(Accept_o), trSrcFile, __LINE__));
  auto* info = static_cast<tcpCommInfo_t*>(zorCalloc(1, sizeof(tcpCommInfo_t), trSrcFile, __LINE__));
  auto fail = [&] {
    if (a && a->acceptor) delete_AcceptorObj(a->acceptor);
    if (a) zorFree(a, trSrcFile, __LINE__);
    if (info) zorFree(info, trSrcFile, __LINE__);
    if (sessionArgument) zorFree(sessionArgument, trSrcFile, __LINE__);
    return nullptr;
  };
  if (!a || !info) return fail();
  a->threadManager = threadManager;
  a->reserved = sessionArgument;
  fill(info, port);
  a->commInfo = info;
  a->acceptor = new_AcceptorObj(session, sessionArgument, commMethod, 0, 1, 1, nullptr);
  if (!a->acceptor || a->acceptor->acceptorInit(a->acceptor, info) != 0) return fail();
  acceptorSetAdmission(a->acceptor, diAdmitConnection, diUnadmitConnection, nullptr);
  char text[32] = "";
  a->acceptor->acceptorGetValue(a->acceptor, TCP_PORT_STRING, text);
  a->port = atoi(text);
  return a;
}

Accept_o* tcpAcceptorInit(Thread_o* threadManager, int port, int commMethod) {
  if (TEST_DIAGENTTCPPORT.on) port = TEST_DIAGENTTCPPORT.value;
  return diListenerInit(threadManager, port, static_cast<unsigned short>(commMethod), setTcpCommOpts, sessionThread,
                        nullptr);
}

void acceptThreadCleanup(void* arg) {
  auto* a = static_cast<Accept_o*>(arg);
  if (!a) return;
  TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "Cleaning up accept thread args.\n");
  if (a->acceptor) {
    a->acceptor->acceptorTerm(a->acceptor);
    delete_AcceptorObj(a->acceptor);
  }
  if (a->commInfo) zorFree(a->commInfo, trSrcFile, __LINE__);
  if (a->reserved) zorFree(a->reserved, trSrcFile, __LINE__);
  zorFree(a, trSrcFile, __LINE__);
}

namespace {
std::mutex gAcceptLock;
std::condition_variable gAcceptEnded;
std::vector<Accept_o*> gAccepting;  // the accept threads running, by their argument
std::vector<Sess_o*> gServing;      // the GUI sessions of the connection threads
bool gStopping = false;             // the agent is ending: no connection is served

}  // namespace

int acceptThread(void* arg) {
  auto* a = static_cast<Accept_o*>(arg);
  {
    std::lock_guard<std::mutex> g(gAcceptLock);
    gAccepting.push_back(a);
  }
  if (a->threadManager) a->threadManager->thrdRegisterCleanUp(a->threadManager, acceptThreadCleanup, a);
  a->acceptor->acceptor(a->acceptor, a->threadManager, a->commInfo);
  {
    std::lock_guard<std::mutex> g(gAcceptLock);
    gAccepting.erase(std::remove(gAccepting.begin(), gAccepting.end(), a), gAccepting.end());
  }
  gAcceptEnded.notify_all();
  return 0;
}

bool diStopAgentThreads(unsigned ms) {
  // The lines counted and not written yet are written however the stop ends.
  struct LeftOutLines {
    ~LeftOutLines() { writeAllLeftOut(); }
  } leftOutLines;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  dismStop();
  {
    std::unique_lock<std::mutex> g(gAcceptLock);
    // No connection starts serving from here on; one accepted just before finds this
    // and ends at once.
    gStopping = true;
    // A blocked accept or receive returns at once on a socket shut down.  The loop goes
    // on until every listener and connection has ended: a connection accepted while the
    // listeners stopped is shut too.
    while (!gAccepting.empty() || !gServing.empty()) {
      for (Accept_o* a : gAccepting) shutSocket(a->acceptor && a->acceptor->priv ? a->acceptor->priv->listener : nullptr);
      for (Sess_o* gui : gServing) shutSocket(gui->sessGetCommObj());
      shutWaiting();
      if (std::chrono::steady_clock::now() >= deadline) return false;
      gAcceptEnded.wait_for(g, std::chrono::milliseconds(200));
    }
  }
  // The in-process server's threads end with it (the common exit would stop it only
  // after this wait).
  if (ZccVirtualServer::ccCheckUsedVirtualServer()) ZccVirtualServer::ccCheckStopVirtualServer();
  // Each thread gives up its thread-specific data as the last of its clean-ups: once
  // no other thread holds any, the listeners, the connections (and their workers) and
  // the idle monitor have ended, and the teardown cannot meet one of them.
  while (pkTSD_otherThreads() > 0) {
    shutWaiting();
    if (std::chrono::steady_clock::now() >= deadline) return false;
    psThreadDelay(10);
  }
  return true;
}

int sessionThread(void* arg) {
  auto* rec = static_cast<acceptorSessionRecord*>(arg);
  diWaiting waiting(rec ? rec->connection : nullptr);
  Thread_o* mgr = threadManager();
  auto* om = GAnchorP ? static_cast<Optmgr_t*>(GAnchorP->get(ANCHOR_OPTION_MGR)) : nullptr;
  clientOptions* processOptions = om ? om->optmgrReturnOptBlock() : nullptr;
  if (!mgr || !processOptions) {
    LogMsg("Options object loading failed\n");
    waiting.release();
    dropConnection(rec);
    return -1;
  }
  // The connection works on its own copy: its changes (buffer sizes for the GUI
  // session, the options a sign-on or a request sets) stay its own.  On the shared
  // store two connections starting together would race on USELARGEBUFFERS, and the
  // later one would keep the earlier's 0 and restore it, losing the setting for good.
  clientOptions* o = nullptr;
  if (ouCloneOptions(processOptions, &o) != 0) {
    ouDeleteShadowOpts(&o);
    LogMsg("Options object loading failed\n");
    waiting.release();
    dropConnection(rec);
    return RC_NO_MEMORY;
  }
  mgr->thrd_setTSD(mgr, o, DI_SLOT_OPTIONS);
  const int32_t largeBuffers = o->largeCommBuffers;
  o->largeCommBuffers = 0;
  if (o->clientView == 1) o->localBackupSet = 0;
  Sess_o* gui = new_SessionObject(o, 0);
  if (!gui) {
    LogMsg("New DI session allocate failed\n");
    waiting.release();
    dropConnection(rec);
    return RC_NO_MEMORY;
  }
  gui->sessSetUint8(SESS_ATTR_GUI_DETAIL, 2);
  gui->sessSetUint8(SESS_ATTR_SESS_MODE, SESS_MODE_DIRECT);
  o->largeCommBuffers = largeBuffers;
  mgr->thrd_setTSD(mgr, gui, DI_SLOT_GUI);
  diConnReset();
  diActivityRegister(gui);
  if (auto* g = dynamic_cast<SessionObject*>(gui)) g->sessSetUint16(SESS_ATTR_COMM_METHOD, 1);
  if (gui->sessInit() != 0) {
    LogMsg("sessInit failed\n");
    waiting.release();
    dropConnection(rec);
    return -1;
  }
  gui->sessSetState(sOpened);
  commCopyComm(rec->connection, gui->sessGetCommObj());
  waiting.reading(gui->sessGetCommObj());
  if (rec->pool >= 0) ZORPDESTROY(rec->pool);
  zorFree(rec, trSrcFile, __LINE__);

  Sess_o* server = new_SessionObject(o, 1);
  if (server) server->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
  else mgr->thrd_setResult(mgr, DI_RC_NO_SESSION);
  mgr->thrd_setTSD(mgr, server, DI_SLOT_SERVER);
  Sess_o* vs = server ? CreateVSSession(server) : nullptr;
  if (vs) vs->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
  else mgr->thrd_setResult(mgr, DI_RC_NO_SESSION);
  mgr->thrd_setTSD(mgr, vs, DI_SLOT_VSSESS);
  if (!server) return 0;

  {
    std::lock_guard<std::mutex> g(gAcceptLock);
    if (gStopping) return 0;
    gServing.push_back(gui);
  }
  const int rc = diSessionManager(server, gui);
  // The NAS object of a sign-on through the API ends with its connection.
  diDropApiSignOn(server, gui);
  const char* user = gui->sessGetString(SESS_ATTR_USERID);
  if (rc == 0 && user && *user) TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Session ended for user %s", user);
  return 0;
}

void diCleanUpSess(void* session) { deleteSession(static_cast<Sess_o*>(session)); }

void diCleanUpDiSess(void* session) {
  auto* gui = static_cast<Sess_o*>(session);
  diSessLock hold;
  gui->sessSetUint8(SESS_ATTR_BROKEN, DI_RC_LOST);
  diActivityReleaseLocked(gui);
  {
    std::lock_guard<std::mutex> g(gAcceptLock);
    gServing.erase(std::remove(gServing.begin(), gServing.end(), gui), gServing.end());
  }
  gAcceptEnded.notify_all();
  deleteSession(gui);
  if (Thread_o* mgr = threadManager())
    if (mgr->thrd_returnTSD(mgr, DI_SLOT_GUI) == session) mgr->thrd_setTSD(mgr, nullptr, DI_SLOT_GUI);
}

void diCleanUpVSSess(void* session) {
  TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "Cleaning up virtual session object, system thread %x\n",
           static_cast<unsigned>(psThreadSelf()));
  Sess_o* s = static_cast<Sess_o*>(session);
  delete_SessionObject(s);
}

Sess_o* diGetVSSession(Sess_o* server) {
  Thread_o* mgr = threadManager();
  if (!mgr) return nullptr;
  if (auto* vs = static_cast<Sess_o*>(mgr->thrd_returnTSD(mgr, DI_SLOT_VSSESS))) return vs;
  if (!server) return nullptr;
  // Made on demand and kept in the connection's slot, whose clean-up ends it with the
  // thread (a session handed out unkept would never be freed).
  Sess_o* vs = CreateVSSession(server);
  if (vs) {
    vs->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
    mgr->thrd_setTSD(mgr, vs, DI_SLOT_VSSESS);
  }
  return vs;
}
