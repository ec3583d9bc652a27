// The acceptor daemon's start-up, main loop, registration with the server and schedule
// thread.
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ba/status/ZccRCMap.h"
#include "common/com/acceptor.h"
#include "common/com/comm.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cuauth.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/unx/psfile.h"
#include "common/unx/sys/psthread.h"
#include "common/unx/sys/pssignal.h"
#include "common/ut/base/rc.h"
#include "common/ut/buildstamp.h"
#include "common/nls/rcglobal.h"
#include "common/nls/textargs.h"
#include "common/ut/start/startup.h"
#include "common/ut/start/trlisten.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "diagent/agent/diinit.h"
#include "diagent/agent/dilisten.h"
#include "diagent/common/diglobal.h"
#include "diagent/unx/psdistart.h"
#include "diagent/zir/zir.h"
#include "diagent/zir/zirhttp.h"
#include "diagent/zir/zirtimer.h"

namespace {

enum : int {
  MSG_BANNER = 13000,
  MSG_TITLE = 13001,
  MSG_LISTENING = 3000,
  MSG_SERVICES = 13378,
  MSG_REG_REFUSED_500 = 1568,
  MSG_REG_REFUSED_501 = 1569,
  MSG_REG_FAILED = 1570,
  SERVICE_SCHEDULE = 1,
  SERVICE_WEBCLIENT = 2,
};

std::atomic<int> isZirWaitingforServerTap{0};
// How long the daemon's threads get to end at shutdown: the schedule thread ends within
// one of its polls.
constexpr unsigned kStopThreadsMs = 20000;

std::string catalogueText(unsigned msg) {
  char* t = nullptr;
  nlsprintf(&t, msg);
  std::string s = t ? t : "";
  if (t) zorFree(t, trSrcFile, __LINE__);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::string folderOf(const char* path) {
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  return slash ? std::string(path, static_cast<size_t>(slash - path)) : std::string();
}

int fail(int reason, int rc) {
  psdiNotLoadedMessage(ctDICAD, reason);
  dsCommonExit();
  return rc;
}

// A listener and its accept thread: 0, or the failure (reported).
int startListener(Thread_o* mgr, int method, int* port, const char* threadName, const char* kind,
                  Accept_o** made) {
  Accept_o* a = zir::tcpAcceptorInit(mgr, *port, static_cast<unsigned short>(method));
  if (!a) return fail(4, -1);
  *port = a->port;
  if (int rc = mgr->thrd_BeginNamedThread(mgr, acceptThread, a, nullptr, threadName, 0)) {
    acceptThreadCleanup(a);
    return fail(5, rc);
  }
  zirPrintf(MSG_LISTENING, kind, *port);
  if (made) *made = a;
  return 0;
}

// An HTTP listener told its TCP twin's port, and its accept thread: 0, or the failure.
int startHttpListener(Thread_o* mgr, int method, int* port, Accept_o* twin, const char* threadName,
                      const char* kind, Accept_o** made) {
  Accept_o* a = httpAcceptorInit(mgr, *port, static_cast<unsigned short>(method));
  if (!a) return fail(4, -1);
  *static_cast<int*>(a->reserved) = twin ? twin->port : 0;
  *port = a->port;
  if (int rc = mgr->thrd_BeginNamedThread(mgr, acceptThread, a, nullptr, threadName, 0)) {
    acceptThreadCleanup(a);
    return fail(5, rc);
  }
  zirPrintf(MSG_LISTENING, kind, *port);
  *made = a;
  return 0;
}

}  // namespace

void zirPrintf(unsigned msg, ...) {
  char* text = nullptr;
  int sev = 0;
  va_list ap;
  va_start(ap, msg);
  nlVmessage(&text, msg, &sev, ap);
  va_end(ap);
  if (gRC) gRC->set(static_cast<int>(msg));
  if (text) {
    // Through the console as every other text of the daemon: standard error until the
    // options are in, then the web-client console log with the daemon's prefix.
    diConsoleMsgHandler(text);
    zorFree(text, trSrcFile, __LINE__);
  }
}

namespace {

// The message of a return code through the console: its first insert names what failed
// (here the node), the rest are empty texts and 0.
void zirPrintCode(int rc, const char* named) {
  const unsigned msg = ZccRCMap::ccMap(rc);
  const char* const none[] = {named, "", ""};
  int done = 0;
  auto print = [msg](auto... a) {
    zirPrintf(msg, a...);
    return 1;
  };
  if (!nltext::callWithTexts(msg, none, 3, print, &done))
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "zirPrintCode(): message %u reads arguments no text gives\n", msg);
}

}  // namespace

unsigned zirSecondsPerMinute() {
  static const unsigned seconds = [] {
    const char* v = secure_getenv("ZOR_ZIR_MINUTE_SECONDS");
    if (!v || !*v) return 60u;
    char* end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    return *end == '\0' && n >= 1 && n <= 60 ? static_cast<unsigned>(n) : 60u;
  }();
  return seconds;
}

// Every wait polls six times a minute: 10 seconds.
unsigned zirPollMs() { return zirSecondsPerMinute() * 1000 / 6; }

void setZirWaitingStatus(int waiting) {
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "setZirWaitingStatus to %s\n", waiting ? "yes" : "no");
  isZirWaitingforServerTap.store(waiting);
}

int getZirWaitingStatus() { return isZirWaitingforServerTap.load(); }

int executeSchedulerImmediately() {
  setZirWaitingStatus(0);
  psThreadDelay(zirPollMs());
  return 0;
}

std::string zirTimerFileName(const char* errorLogName) {
  const std::string dir = folderOf(errorLogName);
  char name[4096] = "";
  if (psFileTempNameEx(name, dir.c_str()) == 0 && name[0]) {
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "schedDaemonInit: Timerfile name is %s\n", name);
    return name;
  }
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "schedDaemonInit: cannot create tmp timer file name!\n");
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "schedDaemonInit: Timerfile name is KvtTimer.txt\n");
  return "KvtTimer.txt";
}

bool zirSetLogEnvironment(const char* errorLogName) {
  if (std::getenv("ZOR_LOG")) return false;
  // The folder is the text before the last "/" of ERRORLOGNAME, whole: a fixed buffer
  // would cut a longer folder and the programs started would log into a wrong one.
  return setenv("ZOR_LOG", folderOf(errorLogName).c_str(), 0) == 0;
}

int schedDaemonInit(Accept_o* listener, zirSchedStartArgs* args, char* clientAddress, char* errorLogName) {
  std::string name = zirTimerFileName(errorLogName);
  args->timer = new (std::nothrow) ZccSchedulerTimer(name.data(), listener, clientAddress);
  if (!args->timer) return RC_NO_MEMORY;
  args->ready = 1;
  return 0;
}

void zirScheduleCleanUp(void* arg) {
  auto* a = static_cast<zirSchedStartArgs*>(arg);
  if (!a) return;
  delete a->timer;
  zorFree(a, trSrcFile, __LINE__);
}

int schedulerDaemon(void* arg) {
  auto* a = static_cast<zirSchedStartArgs*>(arg);
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "Scheduler Daemon started\n");
  if (a->threads) a->threads->thrdRegisterCleanUp(a->threads, zirScheduleCleanUp, a);
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "Scheduler Daemon after CleanUpRegister\n");
  int rc = 0;
  if (a->ready == 1 && a->timer) rc = a->timer->ccDoState();
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "Scheduler Daemon ended\n");
  return rc;
}

int RegisterZir(clientOptions* daemonOptions, int tcpPort, Thread_o* threads) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter RegisterZir\n");
  // The sign-on works on a copy: it writes into the block while the connection threads
  // copy the daemon's one, which would hand them a torn copy.
  clientOptions* options = nullptr;
  if (ouCloneOptions(daemonOptions, &options) != 0) {
    ouDeleteShadowOpts(&options);
    return 0;
  }
  Sess_o* sess = new_SessionObject(options, 1);
  if (!sess) {
    ouDeleteShadowOpts(&options);
    return 0;
  }
  // The daemon has nobody to ask: the node signs on with its stored password.
  sess->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
  if (threads) threads->thrd_setTSD(threads, sess, DI_SLOT_SERVER);
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Starting session for RegisterZir\n");
  int rc = CheckSession(sess, SESS_LOAD_SESSION);
  // The return-code texts name what failed in their three inserts: here the node.
  const char* named = sess->sessGetString(SESS_ATTR_NODENAME);
  const std::string node = named && *named ? named : options->nodeName;
  if (rc != 0) {
    zirPrintCode(rc, node.c_str());
    zirPrintf(MSG_REG_FAILED);
  } else {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Checking for Proxy support on server\n");
    if (sess->sessTestFuncMap(SESS_FUNC_PROXY)) {
      char port[33];
      std::snprintf(port, sizeof port, "%d", tcpPort);
      char address[65] = "";
      std::snprintf(address, sizeof address, "%s", options->tcpCadAddress);
      unsigned answer = 0;
      rc = cuRegisterZir(sess, address, port, &answer);
      if (rc != 0) {
        zirPrintCode(rc, node.c_str());
        zirPrintf(MSG_REG_FAILED);
      } else if (answer != 0) {
        if (answer == 500) zirPrintf(MSG_REG_REFUSED_500);
        if (answer == 501) zirPrintf(MSG_REG_REFUSED_501);
        zirPrintf(MSG_REG_FAILED);
      }
    }
  }
  if (threads) threads->thrd_setTSD(threads, nullptr, DI_SLOT_SERVER);
  delete_SessionObject(sess);
  ouDeleteShadowOpts(&options);
  return rc;
}

int zir::appMain(int argc, char** argv) {
  cliTypeGlobal = ctDICAD;
  ZccAnchor* anchor = nullptr;
  int rc = diInit(&anchor, argc, argv, ctDICAD);
  if (rc != 0) return fail(2, rc);
  if (geteuid() != 0) return fail(1, -1);
  auto* om = static_cast<Optmgr_t*>(anchor->get(ANCHOR_OPTION_MGR));
  auto* mgr = static_cast<Thread_o*>(anchor->get(ANCHOR_THREAD_MGR));
  clientOptions* o = om ? om->optmgrReturnOptBlock() : nullptr;
  if (!o || !mgr) return fail(3, -1);
  zirPrintf(MSG_BANNER, catalogueText(MSG_TITLE).c_str(), zorBuildDate, zorBuildTime, 7, 1, 1, 0, "");

  void* mainTsd = mgr->thrd_returnTSD(mgr, 0);
  if (!TEST_NO_DETACH.on) {
    rc = psdiDaemonInit(o, argc, argv);
    if (rc != 0) return fail(2, rc);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "(zorcad) Setting deamonized thread specific data\n");
    mgr->thrd_setTSD(mgr, mainTsd, 0);
  }
  anchor->storePid(DI_PID_DAEMON, getpid());
  if (o->zorTraceListen) {
    startTraceListenThread(mgr);
  } else {
    TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "(zorcad) The trace listener thread will not be started.\n");
  }
  zirSetLogEnvironment(o->errorLogName);

  // The TCP listeners.
  int tcpPort = o->webPorts[0];
  Accept_o *v6 = nullptr, *v4 = nullptr;
  const bool ipv6 = o->commMethod == COMM_V6TCPIP;
  if (ipv6 && (rc = startListener(mgr, COMM_V6TCPIP, &tcpPort, "ZIR TCP v6 Acceptor", "TCP/IP v6", &v6)) != 0)
    return rc;
  if (!TEST_DISABLE_TCPIPV4.on) {
    if ((rc = startListener(mgr, COMM_TCPIP, &tcpPort, "ZIR TCP v4 Acceptor", "TCP/IP", &v4)) != 0) return rc;
  } else {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
             "(zorcad) TEST_DISABLE_TCPIPV4 enabled.  Not starting IPv4 listen thread.\n");
  }
  std::string services;
  if (o->managedServices & SERVICE_WEBCLIENT) services += "  Webclient";
  if (o->managedServices & SERVICE_SCHEDULE) services += "   Schedule  ";
  zirPrintf(MSG_SERVICES, services.c_str());
  Accept_o *h6 = nullptr, *h4 = nullptr;
  if (o->managedServices & SERVICE_WEBCLIENT) {
    int httpPort = o->httpPort;
    if (ipv6 && (rc = startHttpListener(mgr, COMM_V6TCPIP, &httpPort, v6, "HTTP v6 Acceptor", "HTTP v6", &h6)) != 0)
      return rc;
    if (!TEST_DISABLE_TCPIPV4.on) {
      if ((rc = startHttpListener(mgr, COMM_TCPIP, &httpPort, v4, "HTTP Acceptor", "HTTP", &h4)) != 0) return rc;
    } else {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
               "(zorcad) TEST_DISABLE_TCPIPV4 enabled.  Not starting HTTP IPv4 listen thread.\n");
    }
  }
  if (TR_GENERAL || TR_COMM) {
    if (v4) trPrintf(trSrcFile, __LINE__, "(zorcad) TCP/IP ready on port %d.\n", v4->port);
    if (v6) trPrintf(trSrcFile, __LINE__, "(zorcad) TCP/IP V6 ready on port %d.\n", v6->port);
    if (h4) trPrintf(trSrcFile, __LINE__, "(zorcad) HTTP ready on port %d.\n", h4->port);
    if (h6) trPrintf(trSrcFile, __LINE__, "(zorcad) HTTP V6 ready on port %d.\n", h6->port);
  }

  // The schedule thread.
  Accept_o* schedListener = v4 ? v4 : v6;
  if ((o->managedServices & SERVICE_SCHEDULE) && !schedListener) {
    // Without a listener the timer file could name no address to prompt.
    LogMsg("The schedule service needs a TCP listener; it is not started.\n");
  } else if (o->managedServices & SERVICE_SCHEDULE) {
    auto* args = static_cast<zirSchedStartArgs*>(zorCalloc(1, sizeof(zirSchedStartArgs), trSrcFile, __LINE__));
    if (!args) return fail(4, -1);
    rc = schedDaemonInit(schedListener, args, o->tcpClientAddress, o->errorLogName);
    if (rc != 0) {
      zirScheduleCleanUp(args);
      return fail(5, rc);
    }
    args->threads = mgr;
    if ((rc = mgr->thrd_BeginNamedThread(mgr, schedulerDaemon, args, nullptr, "KVT Schedule Daemon", 0)) != 0) {
      zirScheduleCleanUp(args);
      return fail(5, rc);
    }
  }
  if (!TEST_DISABLE_CADREGISTRATION.on) RegisterZir(o, tcpPort, mgr);

  // The daemon's threads are stopped and waited for after the shutdown signal, so the
  // locks they take keep working until then.
  psDeferSignalExit();
  mgr->thrd_WaitforShutdown(mgr);
  zirStopTimers();
  // A thread that does not end in time is ended by the common exit, with the locks set
  // aside (a thread it ends may hold one).
  if (!diStopAgentThreads(kStopThreadsMs)) {
    TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "(zorcad) a thread of the daemon is still running at exit\n");
    psEnterSignalExit();
  }
  rc = GAnchorP ? GAnchorP->getInt(DI_ANCHOR_EXIT_CODE) : 0;
  dsCommonExit();
  return rc;
}
