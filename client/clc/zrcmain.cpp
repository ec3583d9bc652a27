// The program spine of zorc: the password hand-over between two images of the
// program, the start-up, the command loop with its return-code rule, the signal thread,
// and the clean-up between commands and at exit.
#include "client/clc/zrcmain.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/clc/clcglob.h"
#include "client/clc/clcparse.h"
#include "client/clc/clctab.h"
#include "client/clc/zrcback.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/zrcfunc.h"
#include "client/clc/zrcnas.h"
#include "client/clc/zrcpick.h"
#include "client/clc/zrcqfs.h"
#include "client/clc/zrcrest.h"
#include "client/clc/zrcsched.h"
#include "common/ba/status/ZccRCMap.h"
#include "common/ba/restore/restnqr.h"
#include "common/ba/restore/restsetup.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfuncs.h"
#include "common/fio/fiorec.h"
#include "common/fs/corrstable.h"
#include "common/hlp/help.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/cledit.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/sch/clbetween.h"
#include "common/string/DStringUtils.h"
#include "common/string/tokutil.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/com/pswd/psident.h"
#include "common/com/sessfeat.h"
#include "common/unx/psproc.h"
#include "common/unx/pspwhand.h"
#include "common/unx/sys/pssignal.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/build.h"
#include "common/ut/date.h"
#include "common/ut/start/startup.h"
#include "common/ut/svc/instr.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// The program was ended by a signal; an operation was stopped at the user's request (a
// warning: a stopped run never ends with 0).
constexpr unsigned kMsgSignalled = 2820;
constexpr unsigned kMsgStoppedByUser = 1074;

// Thread-manager clean-ups of the fourteen keys, filled by the common start-up.
thrdCleanUp_t gTsdCleanUps[THRD_NUM_KEYS];

ZorcGlobalCB_t& cb() { return zorcCB; }

// The keyword of an option argument ("-KEYWORD=value"), upper-cased; false for anything else.
bool passwordArgument(const char* arg, size_t* valueAt) {
  if (!arg || arg[0] != '-') return false;
  const char* eq = strchr(arg, '=');
  if (!eq) return false;
  std::string kw(arg + 1, static_cast<size_t>(eq - arg - 1));
  StrUpper7Bit(kw.data());
  if (!Abbrev(kw.c_str(), "PASSWORD", 3)) return false;
  *valueAt = static_cast<size_t>(eq - arg + 1);
  return true;
}


// Ends the process after a start-up step the program cannot go on without.
[[noreturn]] void fatalExit() {
  int code = gRC ? gRC->get() : 12;
  // The exit ends every thread at once: a backup still running is stopped first.
  backStopRunning();
  dsCommonExit();
  clUtExit(code);
  _exit(code);
}

}  // namespace

// ---- Password hand-over ----

int KeepPwdWithinEnv(int argc, char*** argv, char** saved) {
  if (!argv || !*argv) return 0;
  return psKeepPwdArg(argc, *argv, passwordArgument, saved);
}

int RestorePwd(int argc, char*** argv, const char* handover) {
  if (!argv || !*argv) return 0;
  return psRestorePwdArg(argc, *argv, handover, passwordArgument);
}

int clBetweenFiles(int, char**) { return 0; }

int clNoMemAlertHandler() { return 1; }
int clNoMemAbortHandler() { return RC_NO_MEMORY; }

namespace {
void noMemAbort() { clNoMemAbortHandler(); }
}  // namespace

int zrcmain(int argc, char** argv) {
  // An interrupt and the loss of the terminal end the program through the signal
  // thread too.
  dsBlockInterrupts();
  psPwdHandOver(argc, &argv, kPwdHandOverPrefix, passwordArgument);
  int rc = zrcInit(argc, argv, ctCLBackup);
  if (rc == 0) rc = zrcLoop(argc, argv);
  else if (!TEST_DISABLECONSISTENTRC.on) rc = 12;
  dsCommonExit();
  psSignalUnload(rc);
  return rc;
}

// ---- Start-up ----

namespace {

// A failed common start-up not yet reported: through the messages once they are loaded.
void reportInitFailure(const dsInitInfo& info, int code) {
  if (info.msgSysReady) {
    ProcessError2(code, nullptr, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
  } else if (code == OPT_RC_FILE_NOT_FOUND) {
    fprintf(stderr, "Option file \"%s\" not found (RC = %d)\n", info.optFileName ? info.optFileName : "",
            OPT_RC_FILE_NOT_FOUND);
  } else {
    fprintf(stderr, "\nInitialization error, RC = %d\n", code);
  }
}

}  // namespace

int zrcInit(int argc, char** argv, cliType_t type) {
  ZorcGlobalCB_t& c = cb();
  InitZorcCB(&c, 0);
  static dsInitInfo info;
  dsCommandLineInfo(&info, type, argc, argv, gTsdCleanUps);
  int rc = dsCommonInit(&info);
  if (rc != 0) {
    const int code = info.rc ? info.rc : rc;
    if (!info.errorShown) reportInitFailure(info, code);
    return code;
  }
  ZccAnchor* anchor = nullptr;
  Thread_o* mgr = dsInterruptsEnd(info, &anchor);
  if (mgr) mgr->thrdRegisterCleanUp(mgr, ZrcNormalCleanUp, &c);

  rc = clcParseCmdLine(argc, argv, 1);
  if (rc != 0) return rc;
  c.startupDone = 1;
  // The restore engine's pick lists are this program's pick window.
  rpSetPickHandler(pkPickHandler);

  if (!mgr || mgr->thrd_BeginNamedThread(mgr, zrcSignalThread, anchor, nullptr, "Signal waiting thread", 0) != 0)
    fatalExit();

  clientOptions* o = dsOptionBlock(anchor);
  mgr->thrd_setTSD(mgr, o, 1);
  c.sess = new_SessionObject(o, 1);
  if (!c.sess) {
    nlfprintf(stderr, 1030);
    fatalExit();
  }
  auto* so = dynamic_cast<SessionObject*>(c.sess);
  if (c.location != LOC_SERVER && so) {
    so->sessSetUint16(SESS_ATTR_COMM_METHOD, 5);
    so->sessSetUint8(SESS_ATTR_SESS_MODE, SESS_MODE_VIRTUAL_SERVER);
  }

  // The banner.
  {
    nfDate now{};
    dateLocal(&now);
    char date[DATE_TEXT_SIZE] = "", time[DATE_TEXT_SIZE] = "";
    dateFmt(&now, date, time);
    std::string when = std::string(date) + " " + time;
    char* banner = nullptr;
    nlMessage(&banner, 11000, VRLM_CURRENT_VERSION, VRLM_CURRENT_RELEASE, VRLM_CURRENT_LEVEL, 0, "", when.c_str());
    if (banner) {
      fputs(banner, stdout);
      std::string report = std::string("\n") + banner;
      instrObj.writeToReport(report.c_str());
      zorFree(banner, trSrcFile, __LINE__);
    }
    char *a = nullptr, *b = nullptr;
    nlMessage(&a, 15755, "2014");
    nlMessage(&b, 15756);
    if (a && b) printf("%s %s\n\n", a, b);
    if (a) zorFree(a, trSrcFile, __LINE__);
    if (b) zorFree(b, trSrcFile, __LINE__);
    fflush(stdout);
  }
  c.sess->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);

  if (c.cmd == CMD_LOOP || c.cmd == CMD_MACRO) {
    rc = CheckSession(c.sess, SESS_LOAD_POLICY);
    if (rc >= 259 && rc <= 262) {
      nlfprintf(stderr, static_cast<unsigned>(ZccRCMap::ccMap(rc)), "", "", "", ZccRCMap::CodeInsert(rc).text);
      nlfprintf(stderr, 421);
    } else if (rc != 0) {
      ProcessError2(rc, c.sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      fatalExit();
    }
    if (ouCloneOptions(o, &c.shadowOpts) != 0) {
      nlfprintf(stderr, 1075, trSrcFile, __LINE__);
      fatalExit();
    }
  } else {
    char owner[256] = "";
    psGetOwner(owner);
    if (strcmp(owner, "root") == 0) owner[0] = '\0';
    c.sess->sessSetString(SESS_ATTR_OWNER, owner);
  }
  if (c.cmd == CMD_LOOP && StartEditor(&c.editor, clUtUseFget()) != 0) {
    ProcessError2(RC_NO_MEMORY, c.sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    fatalExit();
  }
  if (o) {
    fsubSetClusterNodeFlag(o->clusterNode);
    fsubSetClusterDisksOnlyFlag(o->clusterDisksOnly);
  }
  if (!o || o->optCheckUser() != OPT_RC_USER_ALLOWED) {
    nlfprintf(stderr, 1216);
    fatalExit();
  }
  const char* node = c.sess->sessGetString(SESS_ATTR_NODENAME);
  if (c.location == LOC_SERVER) c.stable = new_CorrSTable(node ? node : "", nullptr, 0, 0, nullptr, 0);
  else c.stable = new_CorrSTable(node ? node : "", "*", 0, 0, c.backupSetName, c.location == LOC_TAPE ? 2 : 1);
  osSystemInfo_t* si = dsGetSystemInfo();
  c.sess->sessSetBool(SESS_ATTR_WANT_LARGE_BUFFERS, si && (si->flag1 == 1 || si->flag2 == 1));
  if (c.cmd != CMD_LOOP) c.sess->sessSetBool(SESS_ATTR_NO_PSWD_RETRY, true);
  zorSetNoMemHandler(clNoMemAlertHandler);
  zorSetAbortHandler(noMemAbort);
  if (!c.infoFile[0] && o) {
    clcDirFile(c.infoFile, sizeof c.infoFile, o->clientDir, kInfoFileName);
  }
  if (o && o->asrMode == 1) {
    const char* root = getenv("SystemRoot");
    static const char* const names[] = {"~kvtasr\\...\\*", "kvtasr.opt", "kvtasr.cmd"};
    for (const char* n : names) {
      std::string ie = std::string("EXCLUDE.RESTORE ") + (root ? root : "") + "\\temp\\" + n;
      o->optValidateAnyOptionStr(ie.c_str(), 1, 8);
    }
  }
  return 0;
}

// ---- The command loop ----

namespace {

void clearCurrentRC() {
  if (gRC && gRC->clearRC() != 0) return;
  TRACE_VA(TR_EXTRC, trSrcFile, __LINE__, "Global RC clear() method failed\n");
  nlprintf(9999, trSrcFile, __LINE__, "External RC clear() method failed\n");
}

bool showsExternalRC(int cmd) {
  return cmd != CMD_HELP && cmd != CMD_LOOP && cmd != CMD_MACRO && cmd != CMD_QUIT && cmd != CMD_ESCAPE &&
         cmd != CMD_NONE;
}

int runSchedule() {
  ZorcGlobalCB_t& c = cb();
  if (!psGetpswdA()) {
    nlprintf(1817);
    return 0;
  }
  if (c.loopFlag) {
    nlprintf(1818);
    return 0;
  }
  return clcRunScheduler(&c);
}

}  // namespace

int zrcLoop(int argc, char** argv) {
  ZorcGlobalCB_t& c = cb();
  clientOptions* o = optGetThreadOptionP();
  int result = 0;
  for (;;) {
    if (!c.fromNode[0] && o)
      snprintf(c.fromNode, sizeof c.fromNode, "%s", o->asNodeName[0] ? o->asNodeName : o->nodeName);
    if (TR_GENERAL) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "\nCommand line operands are:\n");
      // SET PASSWORD's operands are passwords: traced as they are, they would stand in
      // clear in the trace file.
      bool secret = c.cmd == CMD_SET && c.subCmd == SUB_PASSWORD;
      for (int i = 0; i < c.opCount; ++i)
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "\toperand[%d] is '%s'\n", i, secret ? "********" : c.operands[i]);
    }
    if (o && o->tcpDebug) nlprintf(11290);
    const int cmd = c.cmd;
    if (cmd == CMD_SCHEDULE) {
      // The scheduler is a command too: a signal that meets it, even between queries,
      // stops a run that must not end with 0.
      __atomic_store_n(&c.cmdRunning, 1, __ATOMIC_RELEASE);
      result = runSchedule();
      __atomic_store_n(&c.cmdRunning, 0, __ATOMIC_RELEASE);
    } else if ((c.loopFlag || c.macroDepth) && commandNeedsServerSession()) {
      int rc = CheckAndSwitchSession(c.sess, SESS_LOAD_POLICY, 0);
      if (rc != 0) {
        ProcessError2(rc, c.sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
        result = rc;
      } else {
        result = DoFunc(&c);
      }
    } else {
      result = DoFunc(&c);
    }
    if (cmd != CMD_SCHEDULE && (TEST_SHOWALLCONSISTENTRC.on || c.macroRan) && showsExternalRC(cmd) &&
        !TEST_DISABLECONSISTENTRC.on) {
      result = gRC ? gRC->get() : result;
      nlprintf(1900, result);
      TRACE_VA(TR_EXTRC, trSrcFile, __LINE__, "External RC is %ld\n", static_cast<long>(result));
    }
    clearCurrentRC();
    instrObj.instrStop(instrDETAIL);
    bool skipEnd = false;
    if (TEST_VERIFYVMB.on) {
      if (c.vmVerifyPass) {
        // The pass of an injected restore has run.
        c.vmVerifyPass = 0;
        c.loopFlag = c.vmVerifySavedLoop;
      } else if (cmd == CMD_BACKUP && c.subCmd == SUB_VM) {
        if (c.opCount == 0) {
          TRACE_VA(TR_VMREST, trSrcFile, __LINE__, "VERIFYVMIFSNAP option does not work with DOMAIN.VMFULL\n");
          TEST_VERIFYVMB.on = 0;
        } else if (c.mode == MODE_IFFULL || c.mode == MODE_IFINCREMENTAL) {
          std::string line = std::string("restore VERIFYVMIFSNAP \"") + c.operandsTyped[0] + "\"";
          c.vmVerifySavedLoop = c.loopFlag;
          c.loopFlag = 1;
          LoopCleanup();
          c.cmdLine = StrDup(line.c_str());
          c.vmVerifyPass = 1;
          skipEnd = true;
        } else {
          TEST_VERIFYVMB.on = 0;
        }
      }
    }
    if (!skipEnd) {
      if (!c.loopFlag && !c.macroDepth) break;
      LoopCleanup();
    }
    if (c.macroDepth) c.macroRan = 1;
    while (clcParseCmdLine(argc, argv, 1) != 0) {
      clearCurrentRC();
      LoopCleanup();
    }
    if (c.macroDepth == 0 && c.macroRan) {
      nlprintf(1895, gRC ? gRC->getMacroMax() : 0);
      if (gRC) gRC->clearMacroRC();
      c.macroRan = 0;
    }
  }
  if (TEST_SHOWALLCONSISTENTRC.on) nlprintf(1901, gRC ? gRC->getMax() : 0);
  if (c.sess) c.sess->sessClose();
  int exitCode = TEST_DISABLECONSISTENTRC.on ? result : (gRC ? gRC->getMax() : result);
  clUtExitingNotification(exitCode);
  return exitCode;
}

// ---- Signal thread ----

namespace {
constexpr int kStreamRestMs = 2000;
}  // namespace

int zrcSignalThread(void* anchor) {
  auto* a = static_cast<ZccAnchor*>(anchor);
  auto* mgr = static_cast<Thread_o*>(a ? a->get(ANCHOR_THREAD_MGR) : nullptr);
  if (!mgr) return -1;
  // Locks keep working until the running backup has stopped: its threads still use them.
  psDeferSignalExit();
  // 1: the program ends on its own, and this thread with it.
  if (mgr->thrd_WaitforShutdown(mgr) == 1) return 0;
  signal(SIGINT, SIG_IGN);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  // A running backup stops sending from here on; the message says so once it does.
  backAbortRunning();
  if (zorcCB.startupDone && zorcCB.canPrintCleanup) {
    nlfprintf(stdout, kMsgSignalled);
    fflush(stdout);
  }
  // The workers of the backup end first, and the command shows what was committed.
  backStopOrShowStopped();
  // A restore's streams stop where what they wrote and the server's restart record agree
  // (a stream waiting at a prompt does not, hence the bound).
  nqrStopStreams();
  if (!nqrWaitStreamsAtRest(kStreamRestMs))
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "zrcSignalThread: a restore stream did not come to rest\n");
  // Every other thread stops at its next message from here on, where it holds no lock
  // the exit needs; a thread elsewhere (a prompt, the restore's writers) goes on.
  nlHoldForExit();
  // A restore still runs: what it did, and the restore the server keeps for a restart.
  restShowStopped();
  // A run the signal stopped never ends 0: whatever it met (a command in any phase, a
  // prompt, the loop's prompt between commands), its code is at least a stopped run's.
  if (gRC) gRC->set(kMsgStoppedByUser);
  // The run's code: the main thread clears the current one once its command has ended.
  int code = gRC ? gRC->getMax() : 12;
  // No thread is ended and nothing is freed: the exit never waits on a lock a thread
  // ended inside it would hold for ever, and the process ends without the destructors
  // of the objects the other threads use.
  dsSignalExit();
  _exit(code);
}

// ---- Clean-ups ----

void clcFreeOperands(ZorcGlobalCB_t* c) {
  if (c->opsToFree && c->opsToFree != c->operands) {
    for (int i = c->opsToFreeCount - 1; i >= 0; --i)
      if (c->opsToFree[i]) zorFree(c->opsToFree[i], trSrcFile, __LINE__);
    zorFree(c->opsToFree, trSrcFile, __LINE__);
  }
  c->opsToFree = nullptr;
  c->opsToFreeCount = 0;
  for (char*** v : {&c->operands, &c->operandsTyped}) {
    if (!*v) continue;
    for (int i = 0; (*v)[i]; ++i) zorFree((*v)[i], trSrcFile, __LINE__);
    zorFree(*v, trSrcFile, __LINE__);
    *v = nullptr;
  }
  c->opCount = c->opAlloc = c->opAllocTyped = 0;
  if (c->cmdLine) zorFree(c->cmdLine, trSrcFile, __LINE__);
  c->cmdLine = nullptr;
}

void LoopCleanup() {
  ZorcGlobalCB_t& c = cb();
  if (c.sess) {
    const char* node = c.sess->sessGetString(SESS_ATTR_NODENAME);
    const char* owner = c.sess->sessGetString(SESS_ATTR_OWNER);
    std::string n = node ? node : "", w = owner ? owner : "";
    c.sess->sessSetString(SESS_ATTR_FROM_NODE, n.c_str());
    c.sess->sessSetString(SESS_ATTR_FROM_OWNER, w.c_str());
  }
  if (c.stable) {
    c.stable->ctRemTable();
    c.stable->ctSetTocSetToken(0);
    c.stable->ctSetBackupSetNames("");
    c.stable->ctSetObjSetInfo(c.stable->tableType, c.stable->dataType, nullptr);
  }
  clcFreeOperands(&c);
  InitZorcCB(&c, 1);
  clientOptions* o = optGetThreadOptionP();
  if (o && c.shadowOpts) ouResetOptions(o, c.shadowOpts);
}

void ZrcNormalCleanUp(void* arg) {
  auto* c = static_cast<ZorcGlobalCB_t*>(arg);
  if (!c) return;
  if (c->editor) EndEditor(c->editor);
  c->editor = nullptr;
  HelpCleanup();
  if (c->backupObj[0] || c->backupObj[1])
    zrcBackCleanup(static_cast<ZccBackupController*>(c->backupObj[0]), static_cast<ZclBStatusOutput*>(c->backupObj[1]),
                   -1, nullptr, nullptr);
  c->backupObj[0] = c->backupObj[1] = nullptr;
  if (c->sess2) delete_SessionObject(c->sess2);
  c->sess2 = nullptr;
  if (c->sess) delete_SessionObject(c->sess);
  c->sess = nullptr;
  if (c->stable) delete_CorrSTable(c->stable);
  c->stable = nullptr;
  // The schedule object is SCHEDULE's own, deleted where it ends: an exit taken while it
  // runs (a signal, a fatal error) would free it under the scheduler still using it.
  c->sched = nullptr;
  clcFreeOperands(c);
  if (c->shadowOpts) ouDeleteShadowOpts(&c->shadowOpts);
  for (int i = c->macroDepth - 1; i >= 0; --i)
    if (c->macroStack[i]) fclose(c->macroStack[i]);
  c->macroDepth = 0;
  c->input = stdin;
  TRACE_VA(TR_MEMORY, trSrcFile, __LINE__, "Peak mempool allocation: %d\n", mpGetPeakMP());
}
