#include "common/ba/listen/sessreq.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <strings.h>

#include <cstring>

#include "common/com/acceptor.h"
#include "common/com/comm.h"
#include "common/com/sesslock.h"
#include "common/com/sessfeat.h"
#include "common/com/wire/sharedvals.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/cucommon.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/thrd/anchor.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/thrd/thrmgr.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Drops an IPv4-mapped prefix so both spellings of an IPv4 peer compare equal.
const char* plainAddress(const char* text) {
  return strncasecmp(text, "::ffff:", 7) == 0 && strchr(text + 7, '.') ? text + 7 : text;
}

bool sameNumeric(const char* a, const char* b) {
  unsigned char x[16], y[16];
  if (inet_pton(AF_INET, a, x) == 1 && inet_pton(AF_INET, b, y) == 1) return memcmp(x, y, 4) == 0;
  if (inet_pton(AF_INET6, a, x) == 1 && inet_pton(AF_INET6, b, y) == 1) return memcmp(x, y, 16) == 0;
  return false;
}

void* startMonitor(void* arg) {
  callSRMonitor(arg);
  return nullptr;
}

}  // namespace

int srTakeSchedPing(const unsigned char* verb, size_t available, unsigned char copy[SR_SAVED_VERB_MAX],
                    size_t* copied) {
  if (copied) *copied = 0;
  if (!verb || available < VB_SHORT_HDR_LEN || verb[3] != VB_MAGIC) return RC_PROTOCOL;
  size_t length = GetTwo(verb);
  unsigned code = verb[2];
  if (length == 0 && code == VB_EXT_MARK) {
    if (available < VB_EXT_HDR_LEN) return RC_PROTOCOL;
    code = GetFour(verb + 4);
    length = GetFour(verb + 8);
  }
  if (code != VB_CSSchedPing || length < VB_SHORT_HDR_LEN) return RC_PROTOCOL;
  // The verb's own length, bounded by what is there and by the saved block.
  size_t n = length < available ? length : available;
  if (n > SR_SAVED_VERB_MAX) n = SR_SAVED_VERB_MAX;
  if (copy) {
    memset(copy, 0, SR_SAVED_VERB_MAX);
    memcpy(copy, verb, n);
  }
  if (copied) *copied = n;
  return 0;
}

ZccSessionRequestor* srP = nullptr;

bool srPeerIsServer(const char* peerAddress, const char* serverAddress) {
  if (!peerAddress || !*peerAddress || !serverAddress || !*serverAddress) return false;
  const char* peer = plainAddress(peerAddress);
  if (sameNumeric(peer, plainAddress(serverAddress))) return true;
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(serverAddress, nullptr, &hints, &list) != 0) return false;
  bool found = false;
  for (addrinfo* a = list; a && !found; a = a->ai_next) {
    char host[NI_MAXHOST];
    if (getnameinfo(a->ai_addr, a->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
      found = sameNumeric(peer, plainAddress(host));
  }
  freeaddrinfo(list);
  return found;
}

int callSRMonitor(void* requestor) {
  static_cast<ZccSessionRequestor*>(requestor)->Monitor();
  return 0;
}

ZccSessionRequestor::ZccSessionRequestor(clientOptions* o, int persist, int nb)
    : method(o ? o->commMethod : COMM_TCPIP), options(o), persistent(persist), nonBlocking(nb) {
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "ZccSessionRequestor(): Entering with persistence == %s\n",
           persist ? "TRUE" : "FALSE");
  priv = new ZccSessionRequestorPriv;
  priv->acceptor = new_AcceptorObj(nullptr, nullptr, static_cast<unsigned short>(method), nb, 1, 1, o);
  priv->lock = pkCreateMutex();
}

ZccSessionRequestor::~ZccSessionRequestor() {
  // The monitor thread uses this object: it is told to stop and waited for.
  priv->stopMonitor = 1;
  while (priv->monitorRunning.load()) psThreadDelay(10);
  if (mainSession) delete_SessionObject(mainSession);
  mainSession = nullptr;
  if (priv->lock) pkDestroyMutex(priv->lock);
  delete_AcceptorObj(priv->acceptor);
  delete priv;
}

int ZccSessionRequestor::srInit() {
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "srInit(): Entering\n");
  int rc = priv->acceptor ? priv->acceptor->acceptorInit(priv->acceptor, nullptr) : RC_NO_MEMORY;
  if (rc == 0) {
    mainSession = new_SessionObject(options, 1);
    if (!mainSession) rc = RC_NO_MEMORY;
    else mainSession->sessSetUint8(SESS_ATTR_SESS_MODE, SESS_MODE_DIRECT);
  }
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "srInit(): Exiting with rc = %d\n", rc);
  return rc;
}

bool ZccSessionRequestor::acceptorGetValue(unsigned char identifier, void* out) {
  return priv->acceptor ? priv->acceptor->acceptorGetValue(priv->acceptor, identifier, out) : false;
}

int ZccSessionRequestor::sendBareVerb(unsigned char code) {
  unsigned char* b = mainSession ? mainSession->sessGetBufferP() : nullptr;
  if (!b) return RC_PROTOCOL;
  SetTwo(b, VB_SHORT_HDR_LEN);
  b[2] = code;
  b[3] = VB_MAGIC;
  return mainSession->sessSendVerb(b);
}

int ZccSessionRequestor::getConnection(Comm_p* connection, int requestFromServer) {
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "getConnection(): Entering\n");
  MutexDescGuard hold(priv->lock, MutexDescGuard::Kind::nested);
  unsigned wait = 0;
  if (requestFromServer == 1) {
    if (!mainSession || !mainSession->sessGetBufferP()) return RC_PROTOCOL;
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "getConnection(): Sending the OpenClientSession verb\n");
    int rc = sendBareVerb(VB_OpenClientSession);
    if (rc != 0) {
      hold.unlock();
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "getConnection(): Exiting rc = %d\n", rc);
      return rc;
    }
    mainSession->sessFlushVerb();
    wait = SR_CALLBACK_WAIT_SECONDS;
  }
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "getConnection(): calling acceptOne() with waitTime = %d\n", wait);
  int rc = priv->acceptor->acceptOne(priv->acceptor, connection, wait, 1);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "getConnection(): acceptOne() returned %d\n", rc);
  return rc;
}

void ZccSessionRequestor::dropMainSession() {
  int state = mainSession->sessGetState();
  if (state == sOpened || state == sSignedOn) {
    mainSession->sessSetUint8(SESS_ATTR_BROKEN, 1);
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "waitForServerTap(): closing the session\n");
    mainSession->sessClose();
    mainSession->sessTerminate();
  }
}

int ZccSessionRequestor::waitForServerTap() {
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "waitForServerTap(): Entering\n");
  if (!mainSession) return RC_NO_MEMORY;
  MutexDescGuard hold(priv->lock, MutexDescGuard::Kind::nested);
  if (mainSession->sessGetState() == sSignedOn) mainSession->sessClose();
  mainSession->sessTerminate();
  int rc = 0;
  bool retry = true;
  for (;;) {
    rc = mainSession->sessFillSCBstartUp(options->tcpServerAddress, 0, options->nodeName, options->commMethod,
                                         options->largeCommBuffers, options->language, options->namedPipeName);
    if (rc == 0) rc = mainSession->sessInit();
    if (rc != 0) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "waitForServerTap(): sessInit() failed, rc(%d)\n", rc);
      if (rc == RC_USER_QUIT) break;
    } else {
      hold.unlock();
      rc = getConnection(mainSession->sessGetCommObj(), 0);
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "waitForServerTap(): getConnection() returned %d\n", rc);
      hold.lock();
      if (rc == RC_USER_QUIT) break;
      if (rc == 0) {
        mainSession->sessSetState(sOpened);
        // A prompted contact counts only from the server's own address: any host could
        // otherwise play the server and have this client sign on and run its schedule
        // over the connection it opened.
        char peer[80] = {};
        mainSession->sessGetCommAddrString(peer);
        if (!srPeerIsServer(peer, options->tcpServerAddress)) {
          TRACE_VA(TR_COMM, trSrcFile, __LINE__,
                   "waitForServerTap(): contact from '%s' is not from the server '%s'; refused\n", peer,
                   options->tcpServerAddress);
          rc = RC_PROTOCOL;
        }
      }
      if (rc == 0) {
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "waitForServerTap(): Trying to get a CSSchedPingVerb\n");
        unsigned char* verb = nullptr;
        rc = mainSession->sessRecvVerb(&verb);
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "waitForServerTap(): sessRecvVerb() returned %d\n", rc);
        unsigned char saved[SR_SAVED_VERB_MAX];
        size_t savedLength = 0;
        if (rc != 0) {
          mainSession->sessSetState(sOpened);
          mainSession->sessSetUint8(SESS_ATTR_BROKEN, 1);
        } else {
          size_t length = verb ? (verb[2] == VB_EXT_MARK && GetTwo(verb) == 0 ? GetFour(verb + 8) : GetTwo(verb)) : 0;
          rc = srTakeSchedPing(verb, length, saved, &savedLength);
          if (rc != 0) {
            TRACE_VA(TR_COMM, trSrcFile, __LINE__, "waitForServerTap(): protocol error\n");
          } else {
            TRACE_VA(TR_COMM, trSrcFile, __LINE__, "waitForServerTap(): Successfully received CSSchedPingVerb\n");
          }
        }
        if (rc == 0 && persistent) {
          unsigned char* copy =
              static_cast<unsigned char*>(zorCalloc(1, SR_SAVED_VERB_MAX, trSrcFile, __LINE__));
          if (!copy) {
            rc = RC_NO_MEMORY;
          } else {
            memcpy(copy, saved, SR_SAVED_VERB_MAX);
            TRACE_VA(TR_COMM, trSrcFile, __LINE__, "waitForServerTap(): Saving the verb before calling Logon()\n");
            mainSession->sessSetPointer(SESS_ATTR_SCHEDPING, copy);
            mainSession->sessSetBool(SESS_ATTR_HAVE_SCHEDPING, true);
            mainSession->sessSetUint8(SESS_ATTR_PROMPTED, 1);
            char peerText[80] = {};
            mainSession->sessGetCommAddrString(peerText);
            mainSession->sessSetString(SESS_ATTR_PEER_ADDRESS, peerText);
            rc = Logon(mainSession);
            TRACE_VA(TR_COMM, trSrcFile, __LINE__, "waitForServerTap(): Logon() returned %d\n", rc);
            if (rc == 0) {
              signedOn = 1;
              if (!monitorStarted.load()) startMonitorThread();
            } else if (rc == RC_PSWD_EXPIRED) {
              int s = mainSession->sessGetState();
              if (s == sOpened || s == sSignedOn) mainSession->sessClose();
              mainSession->sessTerminate();
            } else if (rc == RC_SCHED_PROMPT_UNANSWERED) {
            } else if (rc == RC_PROMPTED_AUTH_OFF || rc == RC_PROMPTED_AUTH_SIMPLE) {
              mainSession->sessTerminate();
            } else {
              retry = false;
            }
            mainSession->sessSetPointer(SESS_ATTR_SCHEDPING, nullptr);
            zorFree(copy, trSrcFile, __LINE__);
          }
        } else if (rc == 0) {
          mainSession->sessSetState(sOpened);
          rc = cuProcessSchedPing(mainSession, reinterpret_cast<CSSchedPingVerb*>(saved));
        }
      }
    }
    if (!(rc == 0 && persistent)) dropMainSession();
    if (rc == 0 || !retry) break;
  }
  hold.unlock();
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "waitForServerTap(): Exiting rc = %d\n", rc);
  return rc;
}

int ZccSessionRequestor::startMonitorThread() {
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "startMonitorThread(): Entering\n");
  priv->monitorRunning = 1;
  int rc;
  Thread_o* mgr = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
  if (mgr) {
    rc = mgr->thrd_BeginNamedThread(mgr, callSRMonitor, this, nullptr, "Session Requestor Monitor", 0);
  } else {
    ThreadCreate req;
    uint32_t tid = 0;
    req.threadId = &tid;
    req.start = startMonitor;
    req.argument = this;
    rc = psThreadCreate(&req);
  }
  if (rc != 0) priv->monitorRunning = 0;
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "startMonitorThread(): Exiting rc = %d\n", rc);
  return rc;
}

void ZccSessionRequestor::Monitor() {
  monitorStarted = 1;
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Monitor(%p):Starting new Monitor thread.\n", static_cast<void*>(this));
  while (!priv->stopMonitor.load()) {
    psThreadDelay(SR_PING_MS);
    if (priv->stopMonitor.load()) break;
    if (!signedOn.load()) continue;
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Monitor(%p): pinging the main session.\n", static_cast<void*>(this));
    pingMainSession();
  }
  priv->monitorRunning = 0;
}

int ZccSessionRequestor::pingMainSession() {
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "pingMainSession(): Entering\n");
  if (!signedOn.load() || !mainSession) return 0;
  MutexDescGuard hold(priv->lock, MutexDescGuard::Kind::nested);
  int rc = 0;
  {
    SessLockGuard session(mainSession);
    rc = session.held() ? cuPing(mainSession) : session.result();
  }
  if (rc != 0) signedOn = 0;
  hold.unlock();
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "pingMainSession(): Exiting rc = %d\n", rc);
  return rc;
}

int ZccSessionRequestor::closeMainSession() {
  if (!mainSession || !mainSession->sessGetBufferP()) return RC_PROTOCOL;
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "closeMainSession(): Entering\n");
  if (!signedOn.load()) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "closeMainSession(): Exiting rc = %d\n", 0);
    return 0;
  }
  MutexDescGuard hold(priv->lock, MutexDescGuard::Kind::nested);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "closeMainSession(): Sending the CSEndSchedPing\n");
  sendBareVerb(VB_CSEndSchedPing);
  mainSession->sessFlushVerb();
  if (mainSession->sessGetState() == sSignedOn) mainSession->sessClose();
  mainSession->sessTerminate();
  signedOn = 0;
  return 0;
}

void ZccSessionRequestor::setServCharSet(unsigned char codeSet) {
  if (mainSession) mainSession->sessSetUint8(SESS_ATTR_SERVER_CODESET, codeSet);
}
