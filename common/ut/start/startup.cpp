// Common start-up and shutdown: the fixed order in which the process-wide objects
// of the client are made, and the reverse order in which they go.
#include "common/ut/start/startup.h"

// Before psfile.h, whose psFileLock function would hide the lock type logfile.h uses.
#include "common/nls/logfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/ba/plugin/image.h"
#include "common/com/commglobal.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sessauth.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/ctl/keyring.h"
#include "common/com/pswd/pswdf.h"
#include "common/dedup/dcglobal.h"
#include "common/enc/encglobal.h"
#include "common/fio/fiomutex.h"
#include "common/fio/fiorec.h"
#include "common/fs/fsstats.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clhooks.h"
#include "common/opt/clreport.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/optearly.h"
#include "common/opt/optmgr.h"
#include "common/rs/rsstaging.h"
#include "common/sch/clbetween.h"
#include "common/string/DStringUtils.h"
#include "common/thrd/mutex.h"
#include "common/thrd/tsd.h"
#include "common/unx/psfile.h"
#include "common/unx/fs/psoper.h"
#include "common/unx/psproc.h"
#include "common/unx/sys/pssignal.h"
#include "common/vs/server/vsserver.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/build.h"
#include "common/ut/svc/clientutil.h"
#include "common/ut/svc/console.h"
#include "common/ut/svc/instr.h"
#include "common/nls/logfile.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/envvars.h"
#include "common/ut/start/sysinfo.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/start/trlisten.h"
#include "common/vm/vmglobal.h"
#include "common/vs/vserver.h"

LinkedList_t* KvtTempFileOrDirList = nullptr;
int isCoreInitialized = 0;
int visdkSharedDataTSDKey = -1;

namespace {

const char kInstallDir[] = "/opt/vantor/kvt/client/ba/bin";
const char kErrPruneFile[] = "zorerlog.pru";
const char kSchedPruneFile[] = "zorsched.pru";
constexpr int kClientVersion = 7, kClientRelease = 1, kClientLevel = 1, kClientSubLevel = 0;
constexpr int kMaxPath = 1024;
constexpr unsigned kNeverPrune = 10000;  // log retention that prunes nothing

Optmgr_t* gOptMgr = nullptr;
Thread_o* gThreadMgr = nullptr;
int gIsGuiClient = 0;
thrdCleanUp_t gDefaultCleanUps[THRD_NUM_KEYS];
char* gRecordOptFile = nullptr;  // the copy handed out through dsInitInfo::optFileName
int gMissingOptFileShown = 0;    // the prescan already reported the missing options file

// Points the record's options-file name at a start-up-owned copy of name; the
// caller's own pointer is never freed here.
void setRecordOptFile(dsInitInfo* info, const char* name) {
  char* copy = StrDup(name ? name : "");
  if (!copy) return;
  if (gRecordOptFile) zorFree(gRecordOptFile, trSrcFile, __LINE__);
  gRecordOptFile = copy;
  info->optFileName = copy;
}

// Catalogue message formatted and written to the error log whatever its severity.
void logCatMsg(unsigned msgNum, ...) {
  char* text = nullptr;
  va_list ap;
  va_start(ap, msgNum);
  nlvsprintf(&text, msgNum, ap);
  va_end(ap);
  if (text) {
    LogMsg(text);
    zorFree(text, trSrcFile, __LINE__);
  }
}

// Catalogue message into the record's message buffer and to the error-message output.
void showEarlyError(dsInitInfo* info, unsigned msgNum, const char* argument) {
  char* text = nullptr;
  nlsprintf(&text, msgNum, argument);
  if (!text) return;
  StrCopyTrunc(info->message, sizeof info->message, text);
  nlsObject_t* nls = getNlsGlobalObjectHandle();
  if (nls && nls->out[6]) nls->out[6](text);
  zorFree(text, trSrcFile, __LINE__);
}

void reportPendingErrors(clientOptions* o) {
  for (optSavedError* e = o->savedErrors; e; e = e->next)
    if (gOptMgr && gOptMgr->errorHook) gOptMgr->errorHook(&e->error);
  o->optFreeSavedErrors();
}

// Set while the API library runs the start-up for itself (dsLibraryInitRemaining).
bool gLibraryStart = false;

// Error-log open failure: 959 for EBADF, else 427 (106 for the API library, whose
// callers know that code for a log that cannot be opened).
int openErrorLog(clientOptions* o) {
  errno = 0;
  FILE* f = errorLogFile.utOpenOutputFile(o->errorLogName);
  if (f) return 0;
  if (errno == EBADF) return 959;
  return gLibraryStart ? 106 : 427;
}

void freeRawGlobals() {
  for (rawPrescan* r = rawList; r->optId != OPT_LAST_ID; ++r) {
    if (*r->global) zorFree(*r->global, trSrcFile, __LINE__);
    *r->global = nullptr;
  }
}

int fail(dsInitInfo* info, int code) {
  info->rc = code;
  return -1;
}

void closeLog(DLogFile& log) {
  if (log.stream) fclose(log.stream);
  log.stream = nullptr;
  log.loggingOn = 0;
}

bool isRefusedType(int type) {
  if (type == ctCLAPI && gLibraryStart) return false;
  switch (type) {
    case ctCLBackup: case ctCLAdmin: case ctGUIBackup: case ctODBCDriver: case ctCLSpaceMGT:
    case ctDICAD: case ctDIWebClien: case ctDIJavaGUI:
      return false;
    default:
      return true;
  }
}

}  // namespace

// ---- Temporary files ------------------------------------------------------

int dsSaveKvtTempFileOrDir(const char* name) {
  // No name to copy: copying a null name would crash.
  if (!name) return RC_INVALID_PARM;
  if (!KvtTempFileOrDirList) {
    KvtTempFileOrDirList = new_LinkedList(StandardFreeDestructor, 0);
    if (!KvtTempFileOrDirList) return RC_NO_MEMORY;
  }
  char* copy = StrDup(name);
  if (!copy) return RC_NO_MEMORY;
  if (!KvtTempFileOrDirList->llInsertAtBottom(KvtTempFileOrDirList, copy)) {
    zorFree(copy, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  return 0;
}

void dsRemoveKvtTempFilesOrDirs() {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "dsRemoveKvtTempFilesOrDirs(): enter.\n");
  LinkedList_t* list = KvtTempFileOrDirList;
  if (!list) return;
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n)) {
    const char* name = static_cast<const char*>(list->llGetData(list, n));
    if (!name) continue;
    struct stat st;
    // A directory is removed as a tree (links are not followed); anything else is unlinked:
    // an unlink alone would leave every listed directory behind.
    if (lstat(name, &st) == 0 && S_ISDIR(st.st_mode)) psFileRemoveDirEx(name);
    else psFileRemove(name, 0);
  }
  delete_LinkedList(list);
  KvtTempFileOrDirList = nullptr;
}

int dsPreProcessCommandLineOpts(int, char**, ...) { return 1; }

// ---- Early command-line options ---------------------------------------------

int ProcEarlyOpts(dsInitInfo* info, rawPrescan* table, int stopAtUnknown) {
  clientOptions* o = optionsP;
  for (int i = 1; i < info->argc; ++i) {
    const char* arg = info->argv[i];
    if (!arg || arg[0] != '-') continue;
    // Arguments longer than the working buffers are refused, not cut.
    if (strlen(arg) >= DS_EARLY_ARG_SIZE) {
      info->rc = OPT_RC_INVALID;
      info->errorShown = 1;
      showEarlyError(info, 1107, arg);
      return OPT_RC_INVALID;
    }
    char work[DS_EARLY_ARG_SIZE], whole[DS_EARLY_ARG_SIZE];
    StrCopyTrunc(work, sizeof work, arg);
    StrCopyTrunc(whole, sizeof whole, arg);
    char* value = strchr(work, '=');
    if (value) *value++ = '\0';
    else value = work + strlen(work);
    for (char* p = work; *p; ++p)
      if (static_cast<unsigned char>(*p) < 0x80) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    const char* name = work + 1;
    uint16_t id = optGetOptionId(name);
    if (id == OPT_LAST_ID) {
      if (stopAtUnknown) {
        info->rc = -1;
        info->errorShown = 1;
        showEarlyError(info, 1107, whole);
        return -1;
      }
      continue;
    }
    rawPrescan* row = table;
    while (row->optId != OPT_LAST_ID && row->optId != id) ++row;
    if (row->optId == OPT_LAST_ID) continue;
    if (*row->global) zorFree(*row->global, trSrcFile, __LINE__);
    *row->global = StrDup(value);
    if (!*row->global) {
      info->rc = RC_NO_MEMORY;
      return RC_NO_MEMORY;
    }
    char checked[DS_EARLY_ARG_SIZE + 2];
    if (strchr(value, ' ')) snprintf(checked, sizeof checked, "\"%s\"", value);
    else StrCopyTrunc(checked, sizeof checked, value);
    int r = o ? o->optValidateOptionCL(checked, name, 0, 1, 8) : RC_INVALID_PARM;
    if (r != 0) {
      info->rc = r;
      info->errorShown = 1;
      showEarlyError(info, 1107, whole);
    }
    // The value is marked pre-parsed whether or not it was valid.
    if (o) {
      if (id == OPTID_ERRORLOGNAME) o->optSetPreparsedErrLogName();
      else if (id == OPTID_AUDITLOGNAME) o->optSetPreparsedAudLogName();
      else if (id == OPTID_SCHEDLOGNAME) o->optSetPreparsedSchLogName();
      else if (id == OPTID_SERVERNAME) o->optSetPreparsedServerName();
    }
    if (r != 0) return r;
  }
  return 0;
}

// ---- Core and miscellaneous objects --------------------------------------------

int dsCommonInitCore(cliType_t, const dsOutputFn* outputFuncs, int localeChoice) {
  int rc = dsCoreInitLocale(outputFuncs, localeChoice);
  if (rc != 0) return rc;
  euGetEnvironment(nullptr);
  return 0;
}

int dsMiscInit() {
  if (isCoreInitialized) return 0;
  commInitGlobalFuncTable();
  commMutexInit();
  fioMutexInit();
  pswdFMutexInit();
  remoteFilesMutexInit();
  dcInitGlobalDeltaCompObj();
  keyInitGlobalKeyRing();
  vrlmVerify();
  sessGlobalInit();
  sessInstallSessionObject();
  scInstallSignOnHooks();
  sessInstallSessionControl();
  // The in-process server (local backup sets) starts with the first in-process connection.
  vsInstallVirtualServer();
  // The access check asks the image plug-in for the images of a file space.
  imgInstallAccessQuery();
  diSessGlobalInit();
  statsGlobalInit();
  vmOperationGlobalInit();
  isCoreInitialized = 1;
  return 0;
}

void dsCoreCleanUp() {
  commGlobalTerminate();
  if (isCoreInitialized) {
    commMutexDestroy();
    fioMutexDestroy();
    pswdFMutexDestroy();
    remoteFilesMutexDestroy();
    dcDestroyGlobalDeltaCompObj();
    keyDestroyGlobalKeyRing();
    delete_PasswordFile(pwFile);
    crxGlobalCleanUp();
    sessGlobalDestroy();
    diSessGlobalDestroy();
    statsGlobalDestroy();
    vmOperationGlobalDestroy();
    destroyNlsGlobalObject();
    delete gRC;
    gRC = nullptr;
  }
  dsCoreRuntimeCleanUp();
  isCoreInitialized = 0;
}

// ---- Start-up ---------------------------------------------------------------

// Each start-up step below answers 0 to go on; anything else is what
// dsCommonInitRemaining returns, with info->rc and info->errorShown set as the step
// left them.
namespace {

// The program's arguments and the client directory.
int initArgsAndClientDir(dsInitInfo* info) {
  psSetArgcArgv(info->argc, info->argv);
  if (!envZOR_DIR || !*envZOR_DIR) {
    if (envZOR_DIR) zorFree(envZOR_DIR, trSrcFile, __LINE__);
    envZOR_DIR = StrDup(kInstallDir);
    if (!envZOR_DIR) return fail(info, RC_NO_MEMORY);
  }
  return 0;
}

// An out-of-memory report for a step that failed before the catalogue is up.
int outOfMemory(dsInitInfo* info, int where) {
  clOutOfMemory(where);
  info->errorShown = 1;
  return fail(info, RC_NO_MEMORY);
}

// The trace object, then the client type (refused types end here).
int initTraceAndClientType(dsInitInfo* info) {
  if (new_TraceObject(info->clientType, static_cast<unsigned>(gettid()), trTIDProc) != 0)
    return outOfMemory(info, 564);
  if (isRefusedType(info->clientType)) return -1;
  cliTypeGlobal = info->clientType;
  if (info->clientType == ctDICAD || info->clientType == ctDIWebClien || info->clientType == ctDIJavaGUI)
    trSetNoStdout();
  gIsGuiClient = info->clientType == ctGUIBackup;
  return 0;
}

// Platform start-up and the program's own path.
int initPlatformAndExecPath(dsInitInfo* info) {
  int rc = psCommonInit(info);
  if (rc != 0) return fail(info, rc);
  if (execPath) zorFree(execPath, trSrcFile, __LINE__);
  execPath = nullptr;
  if (info->argc > 0 && info->argv && info->argv[0]) psGetExecPath(info->argv[0], &execPath);
  return 0;
}

// The English catalogue, which serves until the store's language is set.
int loadEnglishCatalogue(dsInitInfo* info) {
  // No language and no file: the catalogue stays uninitialised, so that the store's
  // language opens its own catalogue.
  int rc = initMsgSys("", "", info->clientType, 10, envZOR_DIR ? envZOR_DIR : "", nullptr);
  if (rc != 0) {
    info->errorShown = 1;
    return fail(info, rc);
  }
  info->msgSysReady = 1;
  return 0;
}

// The options-file name: the command line's, else the caller's.
int setOptionsFileName(dsInitInfo* info, std::string* optFile) {
  int rc = 0;
  if (gOptFile) rc = gOptMgr->optmgrSetOptFileName(gOptFile);
  else if (info->optFileName) rc = gOptMgr->optmgrSetOptFileName(info->optFileName);
  if (rc != 0) return fail(info, rc);
  *optFile = gOptMgr->optmgrGetOptFileName() ? gOptMgr->optmgrGetOptFileName() : "";
  return 0;
}

// The process's option block, which the shutdown frees itself: no thread-specific
// clean-up gets it.
void* processOptionBlock() { return optionsP; }

// Thread-specific data, the thread manager (signal handling) and the anchor that
// holds both managers.
int initThreadsAndAnchor(dsInitInfo* info) {
  int rc = pkTSDinit();
  if (rc != 0) return fail(info, rc);
  optmgrInstallThreadCleanUp();
  pkTSD_setKeptValueSource(processOptionBlock);
  gThreadMgr = new_ThreadMgrObject(info->tsdCleanUps ? info->tsdCleanUps : gDefaultCleanUps);
  if (!gThreadMgr) return fail(info, RC_NO_MEMORY);
  ZccAnchor* anchor = new (std::nothrow) ZccAnchor();
  if (!anchor) return fail(info, RC_NO_MEMORY);
  info->anchor = anchor;
  GAnchorP = anchor;
  anchor->store(ANCHOR_THREAD_MGR, gThreadMgr);
  anchor->store(ANCHOR_OPTION_MGR, gOptMgr);
  return 0;
}

// The trace and log options read ahead from the options file.  A missing file is
// reported here (or, for the GUI, the defaults are post-processed at once).
int prescanTraceOptions(dsInitInfo* info, clientOptions* o, const std::string& optFile) {
  optError* err = new_optError();
  if (!err) return fail(info, RC_NO_MEMORY);
  int rc = o->optPrescanTrOpt(optFile.c_str(), err);
  if (rc != 0) {
    if (o->savedErrors) {
      err->rc = rc;
      o->savedErrors->error.rc = rc;
      info->rc = rc;
    }
    if (rc == OPT_RC_FILE_NOT_FOUND) {
      if (gIsGuiClient) {
        setRecordOptFile(info, o->optFileInUse);
        optErrorReset(err);
        // The 406 is no error for this client: left pending, it would fail the start-up
        // when the error log opens.
        o->optFreeSavedErrors();
        int pr = o->optPostProcessOptions(err);
        if (pr != 0) {
          int code = err->rc ? err->rc : pr;
          delete_optError(err);
          return fail(info, code);
        }
      } else {
        setRecordOptFile(info, err->fileName);
        if ((!envZOR_CONFIG || !*envZOR_CONFIG) && !gOptFile) {
          err->rc = OPT_RC_NO_DEFAULT_FILE;
          if (gOptMgr->errorHook) gOptMgr->errorHook(err);
          info->errorShown = 1;
          gMissingOptFileShown = 1;
          o->optFreeSavedErrors();
        }
      }
    }
  }
  delete_optError(err);
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Just did prescan for trace and log info.\n");
  return 0;
}

// The store's language and formats.
int setStoreLanguage(dsInitInfo* info) {
  int rc = gOptMgr->optmgrNlinit(info->message);
  if (rc != 0) {
    info->errorShown = 1;
    return fail(info, rc);
  }
  info->msgSysReady = 1;
  return 0;
}

// The system-options prescan, then the rule that a log with a size limit keeps
// every entry's age.
int prescanSystemOptions(dsInitInfo* info, clientOptions* o) {
  optError* err = new_optError();
  if (!err) return fail(info, RC_NO_MEMORY);
  int rc = o->optPrescanSysOptFile(err);
  info->rc = rc;
  if (rc != 0) {
    if (!gIsGuiClient) {
      errorLogFile.InitializeLogFile(o->errorLogMax, kErrPruneFile, o->errorLogRetention, o->errorLogMode, 0, 0);
      int open = openErrorLog(o);
      if (open != 0) {
        info->rc = open;
        info->errorShown = 1;
        reportPendingErrors(o);
        delete_optError(err);
        return -1;
      }
      if (o->savedErrors && !err->rc) *err = o->savedErrors->error;
      err->rc = rc;
      if (gOptMgr->errorHook) gOptMgr->errorHook(err);
      info->errorShown = 1;
    }
    delete_optError(err);
    return -1;
  }
  delete_optError(err);
  if (o->errorLogMax != 0 && o->errorLogRetention != kNeverPrune) {
    info->errorShown = 0;
    return fail(info, OPT_RC_ERRLOG_MAX_RET);
  }
  if (o->schedLogMax != 0 && o->schedLogRetention != kNeverPrune) {
    info->errorShown = 0;
    return fail(info, OPT_RC_SCHLOG_MAX_RET);
  }
  if (o->hsmLogMax != 0 && o->hsmLogRetention != kNeverPrune) {
    info->errorShown = 0;
    return fail(info, OPT_RC_HSMLOG_MAX_RET);
  }
  return 0;
}

// The error, schedule and audit logs; errors saved so far end the start-up here.
int openLogs(dsInitInfo* info, clientOptions* o) {
  errorLogFile.InitializeLogFile(o->errorLogMax, kErrPruneFile, o->errorLogRetention, o->errorLogMode, 0, 0);
  schedLogFile.InitializeLogFile(o->schedLogMax, kSchedPruneFile, o->schedLogRetention, o->schedLogMode, 0, 0);
  auditLogFile.InitializeLogFile(0, kErrPruneFile, kNeverPrune, 'D',
                                 static_cast<unsigned>(o->auditLogging), 0);
  int rc = openErrorLog(o);
  if (rc != 0) {
    info->rc = rc;
    info->errorShown = 1;
    reportPendingErrors(o);
    return -1;
  }
  if (o->savedErrors) {
    info->rc = o->savedErrors->error.rc;
    info->errorShown = 1;
    reportPendingErrors(o);
    return -1;
  }
  if (o->optIsAuditLoggingEnabled()) {
    if (!auditLogFile.utOpenOutputFile(o->auditLogName)) return -1;
    char* text = nullptr;
    nlsprintf(&text, 13381, kClientVersion, kClientRelease, kClientLevel, kClientSubLevel, "");
    if (text) {
      try {
        LogAuditMsg(text);
      } catch (int) {
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "The audit log entry could not be written.\n");
      }
      zorFree(text, trSrcFile, __LINE__);
    }
  }
  return 0;
}

// Dump files that earlier runs left behind go to the error log.
void reportEarlierDumps() {
  LinkedList_t* dumps = nullptr;
  if (psFindDump(&dumps) == 0 && dumps) {
    for (llNode_t* n = dumps->llGetNextItem(dumps, nullptr); n; n = dumps->llGetNextItem(dumps, n)) {
      const char* name = static_cast<const char*>(dumps->llGetData(dumps, n));
      logCatMsg(2250, name);
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Dump file found: %s\n", name);
    }
  }
  delete_LinkedList(dumps);
}

// A catalogue of another client level is logged, never refused.
void checkCatalogueVersion() {
  if (TEST_DISABLECATALOGCHECK.on) return;
  char client[32];
  snprintf(client, sizeof client, "%d.%d.%d.%d", kClientVersion, kClientRelease, kClientLevel, kClientSubLevel);
  char* cat = nullptr;
  nlsprintf(&cat, 2252);
  std::string catVersion = cat ? cat : "";
  if (cat) zorFree(cat, trSrcFile, __LINE__);
  while (!catVersion.empty() && isspace(static_cast<unsigned char>(catVersion.back()))) catVersion.pop_back();
  if (catVersion != client) {
    logCatMsg(2253, catVersion.c_str(), client);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "The message catalog version '%s' does not match the client '%s'\n",
             catVersion.c_str(), client);
  }
}

// The options file, the program's hook between the two files, the system options file.
int readOptionFiles(dsInitInfo* info, clientOptions* o) {
  int rc = gOptMgr->optmgrRead_opt(o, 1);
  if (rc != 0 && !(gIsGuiClient && rc == OPT_RC_FILE_NOT_FOUND)) {
    // The read does not report a missing file; say it here unless the prescan did: a
    // file named by ZOR_CONFIG or OPTFILE that is missing would else fail the start-up
    // with nothing shown while errorShown tells the program it was.
    if (rc == OPT_RC_FILE_NOT_FOUND && !gMissingOptFileShown && gOptMgr->errorHook) {
      optError* missing = new_optError();
      if (missing) {
        missing->rc = rc;
        StrCopyTrunc(missing->fileName, sizeof missing->fileName,
                     gOptMgr->optmgrGetOptFileName() ? gOptMgr->optmgrGetOptFileName() : o->optFileInUse);
        gOptMgr->errorHook(missing);
        delete_optError(missing);
      }
    }
    info->errorShown = 1;
    return fail(info, rc);
  }
  rc = clBetweenFiles(info->argc, info->argv);
  if (rc != 0) {
    info->errorShown = 1;
    return fail(info, rc);
  }
  rc = gOptMgr->optmgrRead_sys(o, 1);
  if (rc != 0) {
    info->errorShown = 1;
    return fail(info, rc);
  }
  return 0;
}

// Option post-processing; a failure other than the few kept codes becomes 400.
int postProcessOptions(dsInitInfo* info, clientOptions* o) {
  optError* err = new_optError();
  if (!err) return fail(info, RC_NO_MEMORY);
  int rc = info->clientType == ctCLAdmin ? o->optPostProcessAdminOptions() : o->optPostProcessOptions(err);
  if (rc != 0) {
    bool keep = rc == 424 || rc == 425 || rc == 441 || rc == 448 || rc == 4322 || (rc >= 4600 && rc <= 4606);
    info->rc = keep ? rc : 400;
    info->errorShown = 1;
    err->rc = info->rc;
    if (gOptMgr->errorHook) gOptMgr->errorHook(err);
    delete_optError(err);
    return -1;
  }
  delete_optError(err);
  // The file layer and the system report take their option values from the store.
  o->optFeedFileLayer();
  return 0;
}

// The platform once more, now with the options, and the file layer's second stage.
int initPlatformWithOptions(dsInitInfo* info) {
  int rc = psCommonInit(info);
  if (rc != 0) return fail(info, rc);
  dsGetSystemInfo();
  // The library finishes the file layer after its own options (dsLibraryInitFinish).
  if (gLibraryStart) return 0;
  rc = FileSubsystemPostInit();
  if (rc != 0) return fail(info, rc);
  return 0;
}

void createPasswordFile(clientOptions* o) {
  delete_PasswordFile(pwFile);
  pwFile = new_PasswordFile(o);
}

// The hardware-inventory prescan; its result is not used.
void runInventoryPrescan() {
  if (!TEST_DISABLE_VEP_PRESCAN.on)
    executeAndParseVEP(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 115, 0, 1, nullptr, nullptr);
}

void createThreadKeys() {
  if (psOperCreateFSListKey() != 0)
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "dsCommonInit: the file-system list key could not be created.\n");
  if (visdkSharedDataTSDKey < 0) pkTSD_key_create(&visdkSharedDataTSDKey, nullptr);
}

// Set once the listener runs: only then does the exit shut it down.
std::atomic<bool> gTraceListenerStarted{false};

void startTraceListener(dsInitInfo* info, clientOptions* o) {
  if (info->clientType == ctDICAD || info->clientType == ctCLAdmin) return;
  if (o->zorTraceListen && !info->noTraceListener) {
    TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "Starting listenForTraceNotification thread.\n");
    int whyNot = 0;
    if (startTraceListenThread(gThreadMgr, &whyNot) != 1 && info->clientType == ctCLAPI)
      TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "listenForTraceNotification thread not started, rc = %d.\n", whyNot);
    gTraceListenerStarted = true;
  } else {
    TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "listenForTraceNotification thread will not be started.\n");
  }
}

// The plug-ins' view of the client's folders, logs and trace settings.
void fillPluginEnvironment(clientOptions* o) {
  if (!ClientUtilP || !ClientUtilP->env) return;
  suEnvironment* env = ClientUtilP->env;
  StrCopyTrunc(env->langAbbrev, sizeof env->langAbbrev, o->langAbbrev);
  char repos[NLS_PATH_MAX + 128];
  getDefaultLangRepos(repos);
  StrCopyTrunc(env->defaultRepos, sizeof env->defaultRepos, repos);
  StrCopyTrunc(env->errorLogName, sizeof env->errorLogName, o->errorLogName);
  StrCopyTrunc(env->clientDir, sizeof env->clientDir, envZOR_DIR);
  StrCopyTrunc(env->schedLogName, sizeof env->schedLogName, o->schedLogName);
  StrCopyTrunc(env->installDir, sizeof env->installDir, kInstallDir);
  StrCopyTrunc(env->logDir, sizeof env->logDir, envZOR_LOG);
  StrCopyTrunc(env->traceFile, sizeof env->traceFile, o->traceFile);
  StrCopyTrunc(env->traceFlags, sizeof env->traceFlags, o->traceFlags);
}

}  // namespace

int dsCommonInitRemaining(dsInitInfo* info) {
  int rc = initArgsAndClientDir(info);
  if (rc != 0) return rc;
  if (clConsoleInit(info) != 0) return outOfMemory(info, 554);
  if ((rc = initTraceAndClientType(info)) != 0) return rc;
  if ((rc = FileSubsystemInit()) != 0) return fail(info, rc);

  gOptMgr = new_OptionMgrObject(info->clientType, clOverrideOptions, clReportOptionError);
  if (!gOptMgr) return outOfMemory(info, 614);
  clientOptions* o = gOptMgr->optmgrReturnOptBlock();

  if ((rc = initPlatformAndExecPath(info)) != 0) return rc;
  if ((rc = loadEnglishCatalogue(info)) != 0) return rc;
  if (ProcEarlyOpts(info, rawList, info->clientType == ctDICAD) != 0) return -1;
  std::string optFile;
  if ((rc = setOptionsFileName(info, &optFile)) != 0) return rc;
  if ((rc = initThreadsAndAnchor(info)) != 0) return rc;
  if ((rc = prescanTraceOptions(info, o, optFile)) != 0) return rc;
  if ((rc = setStoreLanguage(info)) != 0) return rc;
  if (!ClientUtilP) ClientUtilP = new (std::nothrow) ClientUtil();
  if ((rc = prescanSystemOptions(info, o)) != 0) return rc;
  if ((rc = openLogs(info, o)) != 0) return rc;
  reportEarlierDumps();
  checkCatalogueVersion();
  const char* problemText = nullptr;
  if (const int problem = fsubGetStartUpProblem(&problemText)) {
    logCatMsg(problem == -303 ? 1403 : 1404, problemText);
    info->errorShown = 1;
    return fail(info, problem);
  }

  // A text left for the error log.
  if (info->message[0]) {
    LogMsg(info->message);
    info->message[0] = '\0';
  }
  // The store is the main thread's value of key 1.
  gThreadMgr->thrd_setTSD(gThreadMgr, o, 1);
  dsMiscInit();

  if ((rc = readOptionFiles(info, o)) != 0) return rc;
  if (info->clientType != ctCLAdmin) piInitGlobalPluginTable(o);
  if ((rc = postProcessOptions(info, o)) != 0) return rc;
  if ((rc = clConsoleReset(info)) != 0) return rc;
  if (TEST_INSTRUMENT.on && TEST_INSTRUMENT.value != 0)
    instrObj.instrInit(o->errorLogName, TEST_INSTRUMENT.value, TEST_INSTRLOG.on);
  if ((rc = initPlatformWithOptions(info)) != 0) return rc;
  freeRawGlobals();
  createThreadKeys();
  // The library starts the listener, the password file and the prescan after it has
  // applied its own options (dsLibraryInitFinish).
  if (!gLibraryStart) startTraceListener(info, o);
  fillPluginEnvironment(o);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Max Path: %d\n", kMaxPath);
  if (gLibraryStart) return 0;
  createPasswordFile(o);
  runInventoryPrescan();
  return 0;
}

int dsLibraryInitRemaining(dsInitInfo* info) {
  if (!info || info->clientType != ctCLAPI) return -1;
  gLibraryStart = true;
  const int rc = dsCommonInitRemaining(info);
  gLibraryStart = false;
  return rc;
}

int dsLibraryInitFinish(dsInitInfo* info) {
  if (!info || info->clientType != ctCLAPI || !optionsP) return -1;
  const int rc = FileSubsystemPostInit();
  if (rc != 0) return fail(info, rc);
  runInventoryPrescan();
  createPasswordFile(optionsP);
  startTraceListener(info, optionsP);
  return 0;
}

int dsCommonInit(dsInitInfo* info) {
  if (!info) return -1;
  if (!KvtTempFileOrDirList) {
    KvtTempFileOrDirList = new_LinkedList(StandardFreeDestructor, 0);
    if (!KvtTempFileOrDirList) return fail(info, RC_NO_MEMORY);
  }
  if (dsCommonInitCore(info->clientType, info->outputFuncs) != 0) return fail(info, RC_NO_MEMORY);
  int rc = dsCommonInitRemaining(info);
  if (rc != 0) return rc;
  baCleanupStagingDirectory();
  return 0;
}

// ---- Shutdown ---------------------------------------------------------------

int dsCommonExit() { return dsCommonExitEx(1, 1); }

namespace {
// A termination signal went to the signal thread, which ends the process with the run's
// code.  A second exit beside it would end that thread, and this one, each as a thread
// ends (the process then leaves with 0) or wait on what the other frees: this thread
// waits instead, until the signal thread's exit ends it.
void leaveExitToSignalThread() {
  if (!psExitOwnedBySignalThread()) return;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Set while the library's final clean-up runs (dsLibraryExit): its own order of the steps.
bool gLibraryExit = false;
void (*gLibraryExitLocks)() = nullptr;

// A program that runs no listener (the administrative client, the acceptor daemon) has
// none to reach.
void stopTraceListener(clientOptions* o) {
  if (o && o->zorTraceListen && gTraceListenerStarted.exchange(false) &&
      shutdownTraceListenThread(trListenPipeDir(getuid()).c_str(), 0) != 0)
    trListenRemovePipeAtExit();
}
}  // namespace

int dsLibraryExit(void (*destroyLocks)()) {
  gLibraryExit = true;
  gLibraryExitLocks = destroyLocks;
  const int rc = dsCommonExitEx(1, 1);
  gLibraryExit = false;
  gLibraryExitLocks = nullptr;
  return rc;
}

int dsCommonExitEx(int coreCleanUp, int pluginsFirst) {
  leaveExitToSignalThread();
  dsRemoveKvtTempFilesOrDirs();
  clientOptions* o = optionsP;
  if (o && o->deduplication && DedupDBP && DedupDBP->IsOpen()) DedupDBP->Close();

  Thread_o* mgr = nullptr;
  if (GAnchorP) {
    if (!gLibraryExit) stopTraceListener(o);
    if (pluginsFirst == 1) piGlobalTerminate();
    auto* optMgr = static_cast<Optmgr_t*>(GAnchorP->get(ANCHOR_OPTION_MGR));
    mgr = static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR));
    DLogFile* logs[] = {&errorLogFile, &schedLogFile, &webLogFile};
    for (DLogFile* log : logs) {
      if (log->lastError != 0) psLogNlsMsg(1520, 7, 1, log->lastError, strerror(log->lastError));
    }
    if (optMgr && mgr) {
      if (ZccVirtualServer::ccCheckUsedVirtualServer()) {
        ZccVirtualServer::ccCheckStopVirtualServer();
        // Its session threads end once their connections closed; what they use is taken
        // down below only after them (bounded).
        if (!vsWaitSessionThreads(5000))
          TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "dsCommonExitEx: an in-process server session is still running\n");
      }
      // The library ends the listener after the in-process server.
      if (gLibraryExit) stopTraceListener(o);
      // The signal thread, when it still waits, ends as a thread ends; the others that
      // are left are ended by the thread-exit request.
      psEndShutdownWait();
      // The signal may have come after all, before the wait could be ended.
      leaveExitToSignalThread();
      if (gLibraryExit) thrdSpareOwnerThread(mgr);
      mgr->thrdExitAllThreads(mgr);
      pkTSD_callCleanUps();
      if (pkTSDscanTSD()) usleep(1000 * 1000);
      else TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "TSD clean, i is %d\n", 0);
    }
    pkTSDfinalCleanUps();
  }
  if (pluginsFirst == 0) piGlobalTerminate();

  if (mgr) delete_ThreadMgrObject(mgr);
  gThreadMgr = nullptr;
  delete GAnchorP;
  GAnchorP = nullptr;

  // The library ends the file layer after the option store and the environment list.
  if (!gLibraryExit) FileSubsystemTerm();
  psCleanUpatExit();
  if (execPath) zorFree(execPath, trSrcFile, __LINE__);
  execPath = nullptr;

  baSetInclExclObj(nullptr);
  siSetSources(siSources{});
  if (optionsP) {
    optmgrCleanUpOpt(optionsP);
    optionsP = nullptr;
  }
  delete_OptionMgrObject(gOptMgr);
  gOptMgr = nullptr;
  freeRawGlobals();
  euFreeEnvironment(nullptr);
  if (gRecordOptFile) zorFree(gRecordOptFile, trSrcFile, __LINE__);
  gRecordOptFile = nullptr;

  if (gLibraryExit) FileSubsystemTerm();

  if (TR_MEMLEAK) ZorPoolCheck();
  trClose(1);
  // The library deletes the trace object after the catalogue and the logs, then its locks.
  if (!gLibraryExit) delete_TraceObject();
  nlterm();
  clConsoleTerm();

  closeLog(errorLogFile);
  closeLog(schedLogFile);
  closeLog(webLogFile);
  closeLog(auditLogFile);
  if (gLibraryExit) {
    delete_TraceObject();
    if (gLibraryExitLocks) gLibraryExitLocks();
  }

  delete ClientUtilP;
  ClientUtilP = nullptr;

  if (coreCleanUp == 1) dsCoreCleanUp();
  return 0;
}

// ---- The exit of a termination signal ------------------------------------------

void dsSignalExit() {
  // Another thread may be anywhere (inside a print, the allocator, the trace): it is
  // not ended, so every lock it holds is let go, and nothing it uses is freed.  What
  // is left to do reaches outside the process; _exit does the rest.
  dsRemoveKvtTempFilesOrDirs();
  if (gTraceListenerStarted.load()) trListenRemovePipeAtExit();
  DLogFile* logs[] = {&errorLogFile, &schedLogFile, &webLogFile};
  for (DLogFile* log : logs) {
    if (log->lastError != 0) psLogNlsMsg(1520, 7, 1, log->lastError, strerror(log->lastError));
  }
  clConsoleTerm();
  // Only the output streams: flushing every stream would take standard input's lock,
  // which a thread still reading an answer at a prompt holds until a line comes.
  fflush(stdout);
  fflush(stderr);
}

// ---- Signal thread ------------------------------------------------------------

int dsSignalThread(void* manager) {
  auto* mgr = static_cast<Thread_o*>(manager);
  if (!mgr || mgr->thrd_WaitforShutdown(mgr) != 0) return -1;
  int rc = gRC ? gRC->get() : 12;
  dsSignalExit();
  _exit(rc);
}

int dsStartSignalThread(Thread_o* manager) {
  if (!manager) return RC_INVALID_PARM;
  return manager->thrd_BeginNamedThread(manager, dsSignalThread, manager, nullptr, "Signal Waiter", 0);
}
