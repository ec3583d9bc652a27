// Process set-up and clean-up.  The common runtime is started in its API personality
// (client type API) through the common start-up, with the folders of the set-up record
// winning over the environment, and every console message routed to the error log.
#include "api/common/apisetup.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/common/apianchor.h"
#include "api/common/apidedup.h"
#include "api/common/apioptions.h"
#include "api/common/apircmsg.h"
#include "api/zorapi.h"
#include "common/com/sess.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/string/DStringUtils.h"
#include "common/opt/ie/matchx.h"
#include "common/opt/optstore.h"
#include "common/ut/envvars.h"
#include "common/ut/start/startup.h"
#include "common/ut/svc/instr.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

int32_t globalSetup = 0;

namespace {
pthread_mutex_t zorInit_mutex = PTHREAD_MUTEX_INITIALIZER;

// Every output routine of the message object writes into the error log.
void apiOut(char* text) { ApiLogMsg(text); }
const dsOutputFn apiOutputFns[9] = {apiOut, apiOut, apiOut, apiOut, apiOut, apiOut, apiOut, apiOut, apiOut};

void replaceEnv(char** slot, const char* value) {
  if (!value || !value[0]) return;
  if (*slot) zorFree(*slot, trSrcFile, __LINE__);
  *slot = StrDup(value);
}

void destroyLocks() {
  anMutexDestroy();
  zorInitMutexDestroy();
  msgMutexDestroy();
}

// The final clean-up of the process set-up.
void finalCleanUp() {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "ApiCleanUp : Final exit \n");
  apiDedupReleaseCache();
  OxuResetSigs();
  instrObj.instrStop(instrAPI);
  dsLibraryExit(destroyLocks);
}
}  // namespace

bool apiProcessSetUp() { return optionsP != nullptr; }

void ApiLogMsg(char* text) {
  if (text) LogMsg(text);
}

// The init lock is static, as the anchor lock is: nothing to create or destroy.
void zorInitMutexInit() {}
void zorInitMutexDestroy() {}
void zorInitMutexLock() {
  if (TEST_APIINITMUTEX.on) pthread_mutex_lock(&zorInit_mutex);
}
void zorInitMutexUnLock() {
  if (TEST_APIINITMUTEX.on) pthread_mutex_unlock(&zorInit_mutex);
}

namespace {
int16_t ApiSetUpCore(const kvtEnvSetUp* rec, const char* configFile, const char* optString,
                     const char* callerName);
}  // namespace

int16_t ApiSetUp(int mtFlag, const kvtEnvSetUp* rec, const char* configFile, const char* optString,
                 const char* callerName) {
  if (optionsP && mtFlag == 1) return 0;
  // The common start-up blocks the termination signals in the calling thread, as a
  // program of ours wants; the application's thread keeps its own mask.
  sigset_t callerMask;
  pthread_sigmask(SIG_SETMASK, nullptr, &callerMask);
  const int16_t rc = ApiSetUpCore(rec, configFile, optString, callerName);
  pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
  return rc;
}

namespace {
int16_t ApiSetUpCore(const kvtEnvSetUp* rec, const char* configFile, const char* optString,
                     const char* callerName) {
  // ZORI_LOCALE_OVERRIDE keeps the application's own locale: the library only asks it.
  const int localeChoice = secure_getenv("ZORI_LOCALE_OVERRIDE") ? 0 : 1;
  const int coreRc = dsCommonInitCore(ctCLAPI, apiOutputFns, localeChoice);
  if (coreRc != 0) return static_cast<int16_t>(coreRc);
  anMutexInit();
  zorInitMutexInit();
  msgMutexInit();
  if (rec && rec->caseSensitive) APIcaseInSensitive = 0;
  // The record's folders win over the environment (read with secure_getenv).
  std::string logName;
  if (rec) {
    char text[ZOR_PATH_MAX + 1];
    snprintf(text, sizeof text, "%.*s", ZOR_PATH_MAX, rec->zoriDir);
    replaceEnv(&envZORI_DIR, text);
    snprintf(text, sizeof text, "%.*s", ZOR_PATH_MAX, rec->zoriConfig);
    replaceEnv(&envZORI_CONFIG, text);
    snprintf(text, sizeof text, "%.*s", ZOR_PATH_MAX, rec->zoriLog);
    replaceEnv(&envZORI_LOG, text);
    if (rec->stVersion >= 2 && rec->logName[0]) logName.assign(rec->logName, strnlen(rec->logName, ZOR_NAME_MAX));
  }
  // The catalogue and the client folder are the library's installation folder.
  if (envZORI_DIR && envZORI_DIR[0]) replaceEnv(&envZOR_DIR, envZORI_DIR);
  if (envZORI_LOG && envZORI_LOG[0]) replaceEnv(&envZOR_LOG, envZORI_LOG);
  // The program's own name is the application's first argument, else the installation
  // folder; the application's further arguments are its own, never options of ours.
  std::string prog = rec && rec->argv && rec->argv[0] ? rec->argv[0]
                                                      : std::string(envZORI_DIR ? envZORI_DIR : ".") + "/";
  std::string logArg = "-ERRORLOGNAME=" + logName;
  char* argv[3] = {prog.data(), logName.empty() ? nullptr : logArg.data(), nullptr};
  dsInitInfo info{};
  info.clientType = ctCLAPI;
  info.argc = logName.empty() ? 1 : 2;
  info.argv = argv;
  info.outputFuncs = apiOutputFns;
  // Only a library in multithread mode runs a thread of its own.
  info.noTraceListener = APISingleThread ? 1 : 0;
  int rc = dsLibraryInitRemaining(&info);
  if (rc != 0) {
    rc = info.rc != 0 ? info.rc : (rc == -1 ? ZOR_RC_UNEXPECTED : rc);
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: the common start-up failed, rc = %d\n", callerName, rc);
    return static_cast<int16_t>(rc);
  }
  rc = SetAPIConfigOptions(optionsP, configFile, optString);
  if (rc != 0) {
    APISingleThread = 1;
    return static_cast<int16_t>(rc);
  }
  // The library's own instrumentation class (measured only when the test flag asked for it).
  instrObj.instrStart(instrAPI);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s ENTRY: mtFlag is %d \n", callerName, APISingleThread ? 0 : 1);
  const int pathMax = rec ? ZOR_PATH_MAX : 0;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zoriDir is    >%.*s< \n", pathMax, rec ? rec->zoriDir : "");
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zoriConfig is >%.*s< \n", pathMax, rec ? rec->zoriConfig : "");
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zoriLog is    >%.*s< \n", pathMax, rec ? rec->zoriLog : "");
  TRACE_VA(TR_API, trSrcFile, __LINE__, "logName is    >%s< \n", logName.c_str());
  if (rec && rec->argv && rec->argv[0]) TRACE_VA(TR_API, trSrcFile, __LINE__, "argv[0] is >%s< \n", rec->argv[0]);
  if (dsLibraryInitFinish(&info) != 0) return static_cast<int16_t>(info.rc != 0 ? info.rc : ZOR_RC_UNEXPECTED);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "ApiSetUp : completed successfully\n");
  return 0;
}
}  // namespace

int16_t ApiCleanUp(uint32_t* handle, int rc) {
  if (!optionsP) {
    if (handle) *handle = 0;
    return 0;
  }
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "ApiCleanUp was called because of rc = %d \n", rc);
    const char* why = nullptr;
    switch (rc) {
      case ZOR_RC_PWD_EXPIRED: why = "Passwood expired issue changepassword command.\n"; break;
      case ZOR_RC_NO_MEMORY: why = "Not enough memory on system\n"; break;
      case ZOR_RC_AUTH_FAILED: why = "Authentication failure - you have entered an incorrect password\n"; break;
      case ZOR_RC_NO_OWNER_REQD:
      case ZOR_RC_NO_NODE_REQD: why = "User has Passwordaccess=generate, but appl supplied node or owner.\n"; break;
      case ZOR_RC_PASSWD_TOOLONG: why = "Password length is too long.\n"; break;
      default: break;
    }
    if (why) TRACE_VA(TR_API, trSrcFile, __LINE__, "%s", why);
  }
  if (handle && *handle != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "ApiCleanUp : handle is = %d \n", static_cast<int>(*handle));
    S_DSANCHOR* a = nullptr;
    int16_t frc = anFindAnchor(*handle, &a);
    if (frc != 0) return frc;
    if (a->dsData->txnInfo) apiEndOpenTxn(a->dsData);
    // The deduplication session goes before the session it was cloned from.
    apiReleaseDedup(a->dsData);
    Sess_o* s = a->dsData->sessP;
    if (s) {
      // A connection still open (also one of a stepwise sign-on not finished) is closed.
      const int st = s->sessGetState();
      if (a->dsData->signedOn || st == sOpened || st == sSignedOn) s->sessClose();
      s->sessTerminate();
    }
    anSetSessionFacts(a, 0, 0);
    frc = anDeleteAnchor(*handle);
    *handle = 0;
    if (frc != 0) return frc;
  }
  if (globalSetup) return 0;
  // In multithread mode without a process set-up, the store, logs and locks stay while
  // other handles still use them.
  if (anCount() > 0) return 0;
  finalCleanUp();
  return 0;
}

extern "C" {

int16_t kvtSetUp(zorBool_t mtFlag, kvtEnvSetUp* rec) {
  int16_t rc = static_cast<int16_t>(psIsEntryAllowed(1));
  if (rc != 0) return rc;
  if (mtFlag == 1) APISingleThread = 0;
  if (globalSetup || optionsP) {
    rc = rec && rec->stVersion >= 4 && rec->setUpAgain ? 0 : ZOR_RC_BAD_CALL_SEQUENCE;
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorSetUp", rc);
    return rc;
  }
  rc = ApiSetUp(mtFlag, rec, nullptr, nullptr, "zorSetUp");
  if (rc != 0) {
    ApiCleanUp(nullptr, rc);
    return rc;
  }
  globalSetup = 1;
  instrObj.chgCategory(instrWaitingOnApp);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorSetUp", 0);
  return 0;
}

int16_t zorSetUp(zorBool_t mtFlag, zorEnvSetUp* old) {
  kvtEnvSetUp rec;
  memset(&rec, 0, sizeof rec);
  rec.stVersion = kvtEnvSetUpVersion;
  if (old) {
    memcpy(rec.zoriDir, old->zoriDir, sizeof rec.zoriDir - 1);
    memcpy(rec.zoriConfig, old->zoriConfig, sizeof rec.zoriConfig - 1);
    memcpy(rec.zoriLog, old->zoriLog, sizeof rec.zoriLog - 1);
    rec.argv = old->argv;
    if (old->stVersion > 1) memcpy(rec.logName, old->logName, sizeof rec.logName - 1);
    if (old->stVersion > 2) rec.caseSensitive = old->caseSensitive;
    if (old->stVersion > 3) rec.setUpAgain = old->setUpAgain;
  }
  return kvtSetUp(mtFlag, &rec);
}

int16_t kvtCleanUp(zorBool_t mtFlag) {
  int16_t rc = static_cast<int16_t>(psIsEntryAllowed(0));
  if (rc != 0) return rc;
  if (!globalSetup) return 0;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorCleanUp ENTRY: mtFlag = %d. \n", mtFlag);
  if (anCount() > 0) return ZOR_RC_BAD_CALL_SEQUENCE;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorCleanUp entered. \n");
  globalSetup = 0;
  ApiCleanUp(nullptr, 0);
  return 0;
}

int16_t zorCleanUp(zorBool_t mtFlag) { return kvtCleanUp(mtFlag); }

}  // extern "C"
