// zoradmc's start-up: the password hand-over, the common start-up with the program's
// argument scan, the signal thread, the session, the banner and the mode that runs.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/adm/admglob.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfuncs.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/unx/pspwhand.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/build.h"
#include "common/ut/base/rc.h"
#include "common/ut/start/startup.h"
#include "common/ut/trace.h"

namespace {

// Takes the process from entry to one of three processing loops. The common start-up runs the
// argument scan, so mode, output file and identity are known once it returns; the signal thread,
// the session and the banner follow in that order. Failures before a session object exists leave
// through ExitProgram, later ones through ExitClient, which also closes the session. Neither
// returns, so the steps below an exit call rely on everything above having worked.
thrdCleanUp_t gTsdCleanUps[THRD_NUM_KEYS];

bool matchPassword(const char* arg, size_t* valueAt) { return adm::PasswordArgument(arg, valueAt); }

// SIGPIPE is ignored: a closed connection shows as a failed send.
int InitializeEnvironment() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  // The errno value is returned because admMain uses it as the exit code.
  return sigaction(SIGPIPE, &sa, nullptr) == 0 ? 0 : errno;
}

void banner() {
  using namespace adm;
  OutMsg(18000, 0, VRLM_CURRENT_VERSION, VRLM_CURRENT_RELEASE, VRLM_CURRENT_LEVEL, 0);
  char *a = nullptr, *b = nullptr;
  nlsprintf(&a, 15755, "2014");
  nlsprintf(&b, 15756);
  // Both texts are needed for the line; if one is missing the line is dropped, and the other is
  // still freed below.
  if (a && b) {
    std::string t = std::string(a) + " " + b + "\n\n";
    OutText(t.c_str(), 0, 0);
  }
  if (a) zorFree(a, trSrcFile, __LINE__);
  if (b) zorFree(b, trSrcFile, __LINE__);
}

}  // namespace

int admMain(int argc, char** argv) {
  using namespace adm;
  // An interrupt ends the program through the signal thread.
  dsBlockInterrupts();
  // The vector is passed by address, so the start-up must get argv as it stands after this call.
  psPwdHandOver(argc, &argv, kPwdHandOverPrefix, matchPassword);
  admLoginInit();
  InstallHooks();

  static dsInitInfo info;
  dsCommandLineInfo(&info, ctCLAdmin, argc, argv, gTsdCleanUps);
  int rc = dsCommonInit(&info);
  maxrc = rc;
  if (rc != 0) {
    // The detailed code wins; when it is 0, the start-up's own result is used, so the exit code is
    // not 0.
    const int code = info.rc ? info.rc : rc;
    if (info.errorShown) ExitProgram(code);
    if (info.msgSysReady) {
      DisplayErrorMessage(code);
    } else if (code == OPT_RC_FILE_NOT_FOUND) {
      fprintf(stderr, "Option file \"%s\" not found (RC = %d)\n", info.optFileName ? info.optFileName : "", code);
    } else {
      fprintf(stderr, "\nInitialization error, RC = %d\n", code);
    }
    ExitProgram(code);
  }
  ZccAnchor* anchor = nullptr;
  Thread_o* mgr = dsInterruptsEnd(info, &anchor);
  rc = mgr ? mgr->thrd_BeginNamedThread(mgr, zrcAdmSignalThread, anchor, nullptr, "Signal waiting thread", 0)
           : RC_UNEXPECTED;
  if (rc != 0) {
    // Saved first, since the message output below can change errno.
    const int err = errno;
    nlfprintf(stderr, 1078, rc);
    TRACE_VA(TR_GENERAL || TR_SMSIGNALHANDLER, trSrcFile, __LINE__,
             "Failed to start a signal waiting thread: rc(%d), errno(%d), reason(%s)\n", rc, err, strerror(err));
    ExitProgram(rc);
  }
  clientOptions* o = dsOptionBlock(anchor);
  if (o) o->retryPeriod = 0;
  // Must come after the option files are read and before the session object is created from this
  // option block.
  KeepCommandLineIdentity();
  rc = InitializeEnvironment();
  if (rc != 0) ExitProgram(rc);
  Sess_o* session = new_SessionObject(o, 1);
  if (!session) {
    nlfprintf(stderr, 1030);
    ExitProgram(102);
  }
  if (mode == MODE_SINGLE) session->sessSetBool(SESS_ATTR_NO_PSWD_RETRY, true);
  gSession = session;
  if (!dataOnly) banner();
  if (fileopenrc != 0) {
    if (mode == MODE_SINGLE) {
      OutMsg(8021, 0);
      ExitClient(session, 8);
    }
    // Without an output file, command redirection works again in OutText.
    batchRedirectOutput = 0;
    OutMsg(8022, 0);
  }
  if (TR_GENERAL) trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, 18030);
  if (echoall) DisplayProcessingOptions();
  rc = EstablishServerSession(session);
  if (rc != 0) {
    OutMsg(8023, 0);
    maxrc = rc;
    ExitClient(session, rc);
  }
  // A run that goes on after a failed output file starts at 8 here, not at 0.
  maxrc = fileopenrc;
  snprintf(CommitCmd, sizeof CommitCmd, "COMMIT");
  snprintf(RollbackCmd, sizeof RollbackCmd, "ROLLBACK");
  if (mode == MODE_CONSOLE) ConsoleModeProcessing(session);
  else if (mode == MODE_MOUNT) MountModeProcessing(session);
  else CommandModeProcessing(session);
  psEndCliCrashHandler();
  ExitClient(session, maxrc);
}
