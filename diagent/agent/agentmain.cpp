// The remote agent's start-up: the minimal-configuration scan, the common
// initialisation, the token, the listeners, the start report, the idle monitor and
// the wait for the shutdown.
#include "diagent/agent/agentmain.h"
#include "diagent/common/options/optminimal.h"
#include "diagent/agent/dilisten.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/com/comm.h"
#include "common/enc/crypto.h"
#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/unx/sys/psthread.h"
#include "common/unx/sys/pssignal.h"
#include "common/ut/buildstamp.h"
#include "common/ut/start/startup.h"
#include "common/ut/svc/instr.h"
#include "common/ut/trace.h"
#include "common/vs/server/vsserver.h"
#include "diagent/agent/diinit.h"
#include "diagent/agent/dilisten.h"
#include "diagent/agent/dismon.h"
#include "diagent/common/diglobal.h"
#include "diagent/dicu/diverbcodes.h"
#include "diagent/unx/psdistart.h"

namespace {

// The process return code when a listener cannot be started.
enum : int { DI_RC_LISTENER = COMM_RC_CONN_FAILED, MSG_BANNER = 13000, MSG_TITLE = 13002 };
// How long the agent's threads get to end at shutdown.
constexpr unsigned DI_STOP_THREADS_MS = 20000;
// How long the exit waits for the in-process server's session threads.
constexpr unsigned DI_STOP_VSSESSIONS_MS = 5000;

void exitLine(int rc) {
  printf("%s%d\n", DI_EXITCODE_PREFIX, rc);
  fflush(stdout);
}

std::string catalogueText(unsigned msg) {
  char* t = nullptr;
  nlsprintf(&t, msg);
  std::string s = t ? t : "";
  if (t) zorFree(t, trSrcFile, __LINE__);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// 32 upper-case hexadecimal digits from 16 random bytes of a crypto object (the
// strongest); false when no crypto object can be made.
bool makeToken() {
  int rc = 0;
  Crypto* c = new_Crypto(CRYPTO_STRONGEST, &rc);
  if (!c) return false;
  unsigned char raw[16];
  c->utRand(raw, sizeof raw);
  delete_Crypto(c);
  for (size_t i = 0; i < sizeof raw; ++i) snprintf(gAgentToken + 2 * i, 3, "%02X", raw[i]);
  encWipe(raw, sizeof raw);
  return true;
}

// A listener and its accept thread: 0, or the start-up failure (already reported).
int startListener(Thread_o* mgr, int method, int* port, cliType_t type, const char* threadName) {
  Accept_o* a = tcpAcceptorInit(mgr, *port, method);
  if (!a) {
    psdiNotLoadedMessage(type, 4);
    dsCommonExit();
    exitLine(DI_RC_LISTENER);
    return DI_RC_LISTENER;
  }
  *port = a->port;
  if (const int rc = mgr->thrd_BeginNamedThread(mgr, acceptThread, a, nullptr, threadName, 0); rc != 0) {
    if (method == COMM_V6TCPIP) TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "(zoragent) TCP/IP V6 thread failed to start.\n");
    acceptThreadCleanup(a);
    psdiNotLoadedMessage(type, 5);
    dsCommonExit();
    exitLine(rc);
    return rc;
  }
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
           method == COMM_V6TCPIP ? "(zoragent) TCP/IP v6 ready on port %d.\n" : "(zoragent) TCP/IP ready on port %d.\n",
           *port);
  return 0;
}

}  // namespace

const char* diMinimalConfigArgument(int argc, char** argv) {
  for (int i = 5; i < argc; ++i)
    if (argv[i] && strstr(argv[i], ".tmp")) return argv[i];
  return nullptr;
}

bool diReadMinimalConfig(const char* path, char** text) {
  FILE* f = fopen(path, "re");
  if (!f) return false;
  std::string all;
  char line[4096];
  while (fgets(line, sizeof line, f)) {
    size_t n = strcspn(line, "\r\n");
    line[n] = '\0';
    all += line;
  }
  fclose(f);
  *text = StrDup(all.c_str());
  return *text != nullptr;
}

int agentMain(int argc, char** argv) {
  cliTypeGlobal = ctDIWebClien;
  psdiRecordParent();
  if (getenv("DEBUG_ZORAGENT")) {
    fprintf(stderr, "+++ Debug: zoragent execution stopped.\n");
    fprintf(stderr, "+++ Debug: Set goDebug to 0 to continue ...\n");
    while (goDebug) pause();
  }
  cliType_t type = ctDIWebClien;
  if (argc > 5) {
    if (const char* tmp = diMinimalConfigArgument(argc, argv)) {
      isLibrary = 1;
      char* text = nullptr;
      if (!diReadMinimalConfig(tmp, &text)) return -1;
      if (strlen(text) > 10) {
        TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "agentMain: calling CreateMinmalConfig...\n");
        const int rc = CreateMinmalConfig(text);
        if (rc != 0) {
          zorFree(text, trSrcFile, __LINE__);
          exitLine(rc);
          return rc;
        }
      }
      zorFree(text, trSrcFile, __LINE__);
      type = ctDIJavaGUI;
    }
  }
  int rc = psdiAgentInit(argc, argv);
  if (rc != 0) {
    psdiNotLoadedMessage(type, 2);
    exitLine(rc);
    return rc;
  }
  ZccAnchor* anchor = nullptr;
  rc = diInit(&anchor, argc, argv, type);
  if (rc != 0) {
    psdiNotLoadedMessage(type, 2);
    dsCommonExit();
    exitLine(rc);
    return rc;
  }
  psdiStoreZirPid(argv);
  psSetrlimit();
  auto* om = static_cast<Optmgr_t*>(anchor->get(ANCHOR_OPTION_MGR));
  clientOptions* o = om ? om->optmgrReturnOptBlock() : nullptr;
  if (!o) {
    psdiNotLoadedMessage(type, 3);
    dsCommonExit();
    exitLine(-1);
    return -1;
  }
  rc = o->optCheckUser();
  if (rc != 403) {
    dsCommonExit();
    exitLine(rc);
    return rc;
  }
  if (isLibrary) {
    // Without a token nobody could prove to be the launcher: the start fails.
    if (!makeToken()) {
      dsCommonExit();
      exitLine(-1);
      return -1;
    }
    printf("%s%s\n", DI_TOKEN_PREFIX, gAgentToken);
    fflush(stdout);
  }
  nlprintf(MSG_BANNER, catalogueText(MSG_TITLE).c_str(), zorBuildDate, zorBuildTime, DI_AGENT_VERSION,
           DI_AGENT_RELEASE, DI_AGENT_LEVEL, DI_AGENT_SUBLEVEL, "");
  if (TR_GENERAL) {
    char cwd[4096] = "";
    if (getcwd(cwd, sizeof cwd)) trPrintf(trSrcFile, __LINE__, "(zoragent) working directory %s\n", cwd);
  }
  auto* mgr = static_cast<Thread_o*>(anchor->get(ANCHOR_THREAD_MGR));
  int port = o->webPorts[1];
  if (o->commMethod == COMM_V6TCPIP) {
    rc = startListener(mgr, COMM_V6TCPIP, &port, type, "Agent TCP V6 Acceptor");
    if (rc != 0) return rc;
  }
  rc = startListener(mgr, COMM_TCPIP, &port, type, "Agent TCP V4 Acceptor");
  if (rc != 0) return rc;
  // The start report goes to the descriptor argument 1 names (0 without one); a report
  // that cannot be written ends the start.
  if (!isLibrary && (rc = psdiSignalDaemon(argc > 1 && argv[1] ? atoi(argv[1]) : 0, port)) != 0) {
    dsCommonExit();
    exitLine(rc);
    return rc;
  }
  if (rc = dismInit(mgr); rc != 0) {
    psdiNotLoadedMessage(type, 6);
    dsCommonExit();
    exitLine(rc);
    return rc;
  }
  if (isLibrary) {
    printf("%s%d\n", DI_PORT_PREFIX, port);
    fflush(stdout);
  }
  // The agent's own threads are stopped and waited for after the shutdown signal, so
  // the locks they take keep working until then.
  psDeferSignalExit();
  mgr->thrd_WaitforShutdown(mgr);
  // The listeners, the connections and the idle monitor end before the common exit
  // takes down what they use.  A thread that does not end in time is ended by that exit
  // as before, with the locks set aside (a thread it ends may hold one).
  if (!diStopAgentThreads(DI_STOP_THREADS_MS)) {
    TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "agentMain: a thread of the agent is still running at exit\n");
    psEnterSignalExit();
  }
  // The in-process server's session threads end once the connections' sessions closed;
  // the common exit takes down the server they run in only after them (bounded).
  if (!vsWaitSessionThreads(DI_STOP_VSSESSIONS_MS))
    TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "agentMain: an in-process server session is still running at exit\n");
  rc = GAnchorP ? GAnchorP->getInt(DI_ANCHOR_EXIT_CODE) : 0;
  dsCommonExit();
  instrObj.instrStop(instrDETAIL);
  instrObj.instrStop(instrAPI);
  return rc;
}

int appMain(int argc, char** argv) { return agentMain(argc, argv); }
