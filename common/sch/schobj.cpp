// The scheduler object: the states it runs through between the server's schedule
// queries, its sleeps, the polling and prompted modes and the timer file it shares
// with the acceptor daemon.
#include "common/sch/schpriv.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ba/listen/sessreq.h"
#include "common/com/comm.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/com/ctl/sesscntl.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optfilesint.h"
#include "common/opt/optstore.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/srv/optsrvopt.h"
#include "common/nls/logfile.h"
#include "common/nls/logfront.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"
#include "common/com/pswd/psident.h"
#include "common/unx/psproc.h"
#include "common/unx/sys/psthread.h"
#include "common/unx/net/pssocket.h"
#include "common/ut/base/rc.h"

namespace {

constexpr const char* kTimerHeader = "This is a temporary KVT file used by the Zir managed scheduler.";
constexpr uint16_t kServerRuleSources = SRC_SERVER | SRC_SERVER_FORCED;
// A query period of 0 from the server: one query again at once, then this wait.  Asking
// again whenever the period is 0 would query the server without pause for as long as it
// answers so, and under the daemon's timer the process would never end (a hang).
constexpr uint32_t kRequeryFloorMinutes = 1;

// The wait before a failed query is retried (0 minutes: the sleep ends at once).
uint32_t retryWait(const privSched_tag* priv) {
  return static_cast<uint32_t>(priv->retryPeriod);
}

privSched_tag* privOf(SchedObj_t* obj) { return static_cast<privSched_tag*>(obj->priv); }

ScheduledCmd* getCurrentSchedule(SchedObj_t* obj) { return &privOf(obj)->pending; }
int getScheduleState(SchedObj_t* obj) { return privOf(obj)->state; }
void useImmediateSleeps(SchedObj_t* obj, int flag) { privOf(obj)->immediateSleep = flag; }

void deleteRequestor() {
  delete srP;
  srP = nullptr;
}

// Copies at most size - 1 bytes; false when the text does not fit.
bool copyBounded(char* out, size_t size, const std::string& text) {
  if (text.size() >= size) return false;
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// The white-space separated tokens of a line, at most 1,279 characters each.
std::string nextToken(const char*& p) {
  while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
  const char* start = p;
  while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
  std::string t(start, static_cast<size_t>(p - start));
  if (t.size() > 1279) t.resize(1279);
  return t;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reads one line of at most max - 1 bytes; false at the end of the file or on an error.
bool readLine(FILE* f, char* buf, int max) { return fgets(buf, max, f) != nullptr; }

// A catalogue message without inserts into the schedule log.
void schedLog(unsigned msg) {
  char* text = nullptr;
  nlsprintf(&text, msg);
  if (!text) return;
  LogSchedMsg(text);
  zorFree(text, trSrcFile, __LINE__);
}

int initSchedulerMode(privSched_tag* priv, clientOptions* o) {
  if (o->schedMode == SCH_MODE_POLLING) {
    deleteRequestor();
    priv->mode = SCH_MODE_POLLING;
    return 0;
  }
  if (o->schedMode != SCH_MODE_PROMPTED) {
    deleteRequestor();
    nlprintf(1816);
    nlprintf(11335);
    priv->mode = SCH_MODE_POLLING;
    return 0;
  }
  if (o->commMethod != COMM_TCPIP && o->commMethod != COMM_V6TCPIP) {
    nlprintf(11334);
    nlprintf(11335);
    priv->mode = SCH_MODE_POLLING;
    return 0;
  }
  if (priv->externalTimer) {
    deleteRequestor();
    priv->mode = SCH_MODE_PROMPTED;
    if (ReadSocketDetails(priv->timerFile, priv->hlAddress, priv->llAddress) != 0) {
      priv->hlAddress[0] = priv->llAddress[0] = '\0';
      TRACE_VA(TR_SCHED, trSrcFile, __LINE__,
               "InitSchedulerMode: failed to get hlAddress and llAddress from timer file, will use POLLING\n");
      nlprintf(11335);
      priv->mode = SCH_MODE_POLLING;
    }
    return 0;
  }
  const int nonBlocking = psUseNonBlockingSockets(1) == 1 && !TEST_DISABLE_NONBLOCKING.on;
  uint16_t source = 0;
  const bool portGiven = o->optGetSourceEntry(OPTID_TCPCLIENTPORT, &source) && source != 0;
  const int serverOnly = o->sessionInitiation == 2;
  deleteRequestor();
  srP = new ZccSessionRequestor(o, serverOnly, nonBlocking);
  int rc = srP->srInit();
  if (rc != 0) {
    deleteRequestor();
    if (serverOnly) {
      nlprintf(1017);
      return COMM_RC_CONN_FAILED;
    }
    nlprintf(11335);
    priv->mode = SCH_MODE_POLLING;
    return rc;
  }
  priv->mode = SCH_MODE_PROMPTED;
  char addr[1280] = "", port[1280] = "";
  if (!srP->acceptorGetValue(TCP_CLIENT_IPADDRESS_STRING, addr) || !srP->acceptorGetValue(TCP_PORT_STRING, port) ||
      !copyBounded(priv->hlAddress, sizeof priv->hlAddress, addr) ||
      !copyBounded(priv->llAddress, sizeof priv->llAddress, port)) {
    deleteRequestor();
    nlprintf(11276);
    return COMM_RC_CONN_FAILED;
  }
  if (portGiven && atoi(priv->llAddress) != o->tcpClientPort) {
    deleteRequestor();
    nlprintf(1018, o->tcpClientPort);
    return COMM_RC_CONN_FAILED;
  }
  nlprintf(991, priv->llAddress);
  return 0;
}

int initScheduler(SchedObj_t* obj) {
  privSched_tag* priv = privOf(obj);
  clientOptions* o = optGetThreadOptionP();
  if (!o) return -1;
  if (o->schedLogName[0] && !schedLogFile.stream && !schedLogFile.utOpenOutputFile(o->schedLogName)) return -1;
  o->tapePrompt = 0;
  if (o->replace == 1) o->replace = 3;
  priv->querySchedPeriod = static_cast<int16_t>(o->querySchedPeriod);
  priv->maxCmdRetries = o->maxCmdRetries;
  priv->retryPeriod = static_cast<int16_t>(o->retryPeriod);
  if (priv->sess) {
    priv->sess->sessSetUint8(SESS_ATTR_SESS_TYPE, SCH_SESS_SCHEDULED);
    priv->sess->sessSetPointer(SESS_ATTR_SCHEDULER, obj);
    priv->sess->reopenHandler = ReopenSchedSessionHandler;
  }
  int rc = initSchedulerMode(priv, o);
  if (rc != 0) return rc;
  if (o->sessionInitiation == 2 && priv->mode == SCH_MODE_PROMPTED) {
    if (o->enableLanFree) {
      nlprintf(1928);
      return RC_PROMPTED_LANFREE;
    }
    if (o->deduplication) {
      nlprintf(5177);
      return RC_PROMPTED_DEDUP;
    }
  }
  priv->canPrompt = psCanPrompt();
  priv->state = priv->mode == SCH_MODE_PROMPTED && o->sessionInitiation == 2 && !priv->externalTimer
                    ? SCH_WAIT_FOR_SERVER
                    : SCH_QUERY;
  return 0;
}

int queryPendingSchedule(SchedObj_t* obj) {
  privSched_tag* priv = privOf(obj);
  clientOptions* o = optGetThreadOptionP();
  Sess_o* sess = priv->sess;
  int rc = CheckSession(sess, SESS_LOAD_SESSION);
  if (rc != 0) {
    if (TR_SCHED) trNlsPrintf(trSrcFile, __LINE__, 20391, rc);
    return rc;
  }
  if (sess->sessGetBool(SESS_ATTR_FAILOVER)) return SCH_RC_FAILED_OVER;
  // The rules the server pushed last time go before its option sets are read again, so
  // a changed SCHEDMODE is seen below.
  if (o) TypeFreeInExList(o->includeExclude, kServerRuleSources, -1);
  if (sess->sessTestFuncMap(SESS_FUNC_ENHANCED)) {
    rc = optSendQuery(sess);
    if (rc == RC_NOTHING_MATCHED) rc = 0;
    if (rc != 0) return rc;
  }
  // A mode the server's option set changed takes effect now.
  if (o && o->schedMode != priv->mode && o->schedMode != priv->lastSchedMode) {
    rc = initSchedulerMode(priv, o);
    if (rc != 0) return rc;
  }
  priv->lastSchedMode = o ? o->schedMode : 0;
  if (priv->externalTimer && priv->timerFile && remove(priv->timerFile) != 0)
    TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "QueryPendingSchedule: cannot remove timer file '%s', errno=%d, error:%s\n",
             priv->timerFile, errno, strerror(errno));
  schedLog(11430);
  // Under the daemon the address the server calls back is the numeric one.
  char hl[SCH_ADDR_HL];
  snprintf(hl, sizeof hl, "%s", priv->hlAddress);
  if (priv->externalTimer && hl[0]) {
    const uint16_t method = sess->sessGetUint16(SESS_ATTR_COMM_METHOD);
    char ip[1280];
    snprintf(ip, sizeof ip, "%s", hl);
    if ((method == COMM_TCPIP || method == COMM_V6TCPIP) && psTcpGetIpString(sess->sessGetCommObj(), ip) == 0 && ip[0])
      copyBounded(hl, sizeof hl, ip);
  }
  memset(&priv->pending, 0, sizeof priv->pending);
  rc = cuGetSchedCmd(sess, &priv->pending, priv->mode, priv->llAddress, hl);
  if (rc == 0) {
    // The server's retry values; negative ones leave the client's as they are.
    const ScheduledCmd& c = priv->pending;
    if (c.maxRetries >= 0) priv->maxCmdRetries = static_cast<int16_t>(c.maxRetries);
    if (c.retryWait >= 0) priv->retryPeriod = static_cast<int16_t>(c.retryWait);
    if (c.schRefresh >= 0) priv->querySchedPeriod = static_cast<int16_t>(c.schRefresh);
    if (o) {
      if (c.maxRetries >= 0) o->maxCmdRetries = c.maxRetries;
      if (c.retryWait >= 0) o->retryPeriod = c.retryWait;
      if (c.schRefresh >= 0) o->querySchedPeriod = c.schRefresh;
    }
    const uint32_t granted = c.serverSchMode;
    if (priv->mode == SCH_MODE_POLLING) {
      if (granted == 3) rc = SCH_RC_POLL_REFUSED;
      else if (granted != 0 && granted != 1) rc = SCH_RC_POLL_PROMPTED;
    } else if (granted != 0 && granted != 2) {
      rc = SCH_RC_PROMPT_REFUSED;
    }
    if (rc == 0)
      priv->grantedMode = static_cast<int16_t>(priv->mode == SCH_MODE_PROMPTED ? SCH_MODE_PROMPTED : SCH_MODE_POLLING);
    sess->sessSetString(SESS_ATTR_SCHEDULE_NAME, c.scheduleName);
  }
  schedLog(11431);
  return rc;
}

void persistentOr(privSched_tag* priv, schedState_t* next, schedState_t persistentNext, schedState_t otherNext) {
  if (srP && srP->isPersistent()) {
    srP->closeMainSession();
    *next = persistentNext;
  } else {
    priv->sleepTime = retryWait(priv);
    *next = otherNext;
  }
}

int handleQueryState(privSched_tag* priv, schedState_t* next) {
  SchedObj_t* obj = priv->self;
  nlprintf(13381, 7, 1, 1, 0, "");
  nlprintf(11235);
  int rc = obj->QueryPendingSchedule(obj);
  ScheduledCmd& cmd = priv->pending;
  switch (rc) {
    case 0:
      if (cmd.scheduleNameLen) DisplayCmd(priv, &cmd);
      else nlprintf(11246);
      break;
    case RC_PSWD_EXPIRED: nlprintf(11344); break;
    case SCH_RC_BAD_ACTION: nlprintf(7422, cmd.action, cmd.scheduleName); break;
    case SCH_RC_POLL_REFUSED: nlprintf(1819); break;
    case SCH_RC_POLL_PROMPTED: nlprintf(11336); break;
    case SCH_RC_PROMPT_REFUSED: nlprintf(11337); break;
    case SCH_RC_FAILED_OVER: nlfprintf(stderr, 2113, "schedule"); break;
    default: break;
  }
  if (rc == 0) {
    clientOptions* o = optGetThreadOptionP();
    if (priv->mode == SCH_MODE_PROMPTED) priv->canPrompt = 1;
    if (o) {
      priv->querySchedPeriod = static_cast<int16_t>(o->querySchedPeriod);
      priv->maxCmdRetries = o->maxCmdRetries;
      priv->retryPeriod = static_cast<int16_t>(o->retryPeriod);
    }
    const uint32_t refresh = static_cast<uint32_t>(priv->querySchedPeriod) * 60u;
    const bool pendingNow = cmd.scheduleNameLen != 0;
    if (pendingNow && (cmd.startAttempt == 0 || priv->executeFlag == 1)) {
      priv->executeFlag = 0;
      priv->requeriedAtOnce = 0;
      *next = SCH_EXECUTE;
    } else if (priv->grantedMode == SCH_MODE_PROMPTED) {
      if (priv->externalTimer) {
        CloseSchedSession(priv, priv->sess);
        priv->executeFlag = 1;
        *next = SCH_WRITE_SLEEP;
      } else {
        *next = SCH_WAIT_FOR_SERVER;
      }
    } else {
      CloseSchedSession(priv, priv->sess);
      if (pendingNow && cmd.startAttempt <= refresh) {
        priv->sleepTime = cmd.startAttempt;
        priv->windowTime = cmd.stopAttempt;
        priv->requeriedAtOnce = 0;
        if (priv->externalTimer) {
          priv->executeFlag = 1;
          *next = SCH_WRITE_SLEEP;
        } else {
          *next = SCH_SLEEP_EXECUTE;
        }
      } else if (refresh == 0 && !priv->requeriedAtOnce) {
        priv->requeriedAtOnce = 1;  // next stays Query
      } else {
        priv->sleepTime = refresh ? refresh : kRequeryFloorMinutes;
        priv->requeriedAtOnce = 0;
        if (priv->externalTimer) {
          priv->executeFlag = 0;
          *next = SCH_WRITE_SLEEP;
        } else {
          *next = SCH_SLEEP_REFRESH;
        }
      }
    }
    return 0;
  }
  if (rc == RC_PSWD_EXPIRED || rc == RC_OPEN_REG_NO_PROMPT || rc == RC_AUTH_FAILED) {
    ProcessGetSchedErr(priv, rc);
    priv->continueFlag = 0;
    *next = SCH_STOP;
    return rc;
  }
  if (rc == SCH_RC_FAILED_OVER) {
    CloseSchedSession(priv, priv->sess);
    if (srP && srP->isPersistent()) srP->closeMainSession();
    else priv->sleepTime = retryWait(priv);
    *next = SCH_STOP;
    return 0;
  }
  if (rc != SCH_RC_BAD_ACTION) ProcessGetSchedErr(priv, rc);
  CloseSchedSession(priv, priv->sess);
  persistentOr(priv, next, SCH_WAIT_FOR_SERVER, SCH_SLEEP_RETRY);
  return 0;
}

// The refresh and retry sleeps: announce, start the timer, sleep through it.
void sleepState(privSched_tag* priv, schedState_t* next, schedState_t self, int message) {
  if (!priv->sleepTimer) {
    nlprintf(message);
    priv->sleepTimer = dsCreateTimer();
    dsStartTimer(priv->sleepTimer, priv->sleepTime * 60u);
    if (priv->immediateSleep == 1) priv->continueFlag = NightyNight(priv, priv->sleepTime);
  }
  if (priv->sleepTime == 0 || dsHasTimerPopped(priv->sleepTimer)) {
    dsDestroyTimer(priv->sleepTimer);
    priv->sleepTimer = nullptr;
    *next = SCH_QUERY;
  } else {
    *next = self;
  }
}

void handleSleepExecuteState(privSched_tag* priv, schedState_t* next) {
  if (!priv->sleepTimer) {
    nlprintf(11237);
    priv->sleepTimer = dsCreateTimer();
    priv->windowTimer = dsCreateTimer();
    dsStartTimer(priv->sleepTimer, priv->sleepTime * 60u);
    dsStartTimer(priv->windowTimer, priv->windowTime * 60u);
    if (priv->immediateSleep == 1) priv->continueFlag = NightyNight(priv, priv->sleepTime);
  }
  if (priv->sleepTime == 0 || dsHasTimerPopped(priv->sleepTimer)) {
    const bool missed = priv->windowTime == 0 || dsHasTimerPopped(priv->windowTimer);
    *next = missed ? SCH_QUERY : SCH_EXECUTE;
    dsDestroyTimer(priv->sleepTimer);
    dsDestroyTimer(priv->windowTimer);
    priv->sleepTimer = priv->windowTimer = nullptr;
  } else {
    *next = SCH_SLEEP_EXECUTE;
  }
}

void handleWaitForServerState(privSched_tag* priv, schedState_t* next) {
  if (!srP) {
    // No listener (the prompted set-up fell back): ask the server again.
    *next = SCH_QUERY;
    return;
  }
  if (priv->sess) srP->setServCharSet(priv->sess->sessGetUint8(SESS_ATTR_SERVER_CODESET));
  nlprintf(11338);
  CloseSchedSession(priv, priv->sess);
  srP->closeMainSession();
  int rc = srP->waitForServerTap();
  if (rc == 0) {
    *next = SCH_QUERY;
    return;
  }
  *next = SCH_WAIT_FOR_SERVER;
  if (rc == RC_USER_QUIT) priv->continueFlag = 0;
}

void handleWriteSleep(privSched_tag* priv, schedState_t* next) {
  *next = SCH_STOP;
  FILE* f = priv->timerFile ? fopen(priv->timerFile, "w") : nullptr;
  if (!f) {
    TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "HandleWriteSleep:  Unable to create timer file '%s', errno=%d, error:%s\n",
             priv->timerFile ? priv->timerFile : "", errno, strerror(errno));
    return;
  }
  if (schWriteTimerFile(priv, f) != 0)
    TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "HandleWriteSleep: Error writing timer file '%s', errno=%d, error:%s\n",
             priv->timerFile, errno, strerror(errno));
  if (fclose(f) != 0)
    TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "HandleWriteSleep: Error writing timer file '%s', errno=%d, error:%s\n",
             priv->timerFile, errno, strerror(errno));
}

int doState(SchedObj_t* obj) {
  privSched_tag* priv = privOf(obj);
  schedState_t next = SCH_QUERY;
  int rc = 0;
  switch (priv->state) {
    case SCH_IDLE: break;
    case SCH_SLEEP_REFRESH: sleepState(priv, &next, SCH_SLEEP_REFRESH, 11239); break;
    case SCH_SLEEP_EXECUTE: handleSleepExecuteState(priv, &next); break;
    case SCH_SLEEP_RETRY: sleepState(priv, &next, SCH_SLEEP_RETRY, 11236); break;
    case SCH_QUERY: rc = handleQueryState(priv, &next); break;
    case SCH_EXECUTE:
      if (priv->continueFlag == 1) obj->ExecuteSchedule(obj);
      next = SCH_QUERY;
      destroyNlsGlobalCache();
      break;
    case SCH_WAIT_FOR_SERVER: handleWaitForServerState(priv, &next); break;
    case SCH_WRITE_SLEEP: handleWriteSleep(priv, &next); break;
    case SCH_STOP:
      priv->continueFlag = 0;
      next = SCH_STOP;
      break;
    default: TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "schedState = %d (unknown)\n", priv->state); break;
  }
  priv->state = next;
  return rc;
}

int scheduler(SchedObj_t* obj) {
  privSched_tag* priv = privOf(obj);
  clientOptions* o = optGetThreadOptionP();
  if (o && (o->managedServices & 1)) {
    if (priv->externalTimer) {
      nlprintf(13377);
    } else {
      psThreadDelay(5000);
      priv->continueFlag = 0;
      nlprintf(299);
    }
  }
  int rc = 0;
  while (priv->continueFlag == 1) rc = obj->DoState(obj);
  nlprintf(11276);
  return rc;
}

int useExternalTimer(SchedObj_t* obj, const char* timerFile) {
  privSched_tag* priv = privOf(obj);
  if (psStoreSchedIDforZir(nullptr) != 0) return -1;
  priv->externalTimer = 1;
  free(priv->timerFile);
  priv->timerFile = strdup(timerFile ? timerFile : "");
  priv->executeFlag = 0;
  FILE* f = fopen(priv->timerFile, "r");
  if (!f) {
    TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "UseExternalTimer:  Unable to open timer file '%s', errno=%d, error:%s\n",
             priv->timerFile, errno, strerror(errno));
    return -1;
  }
  // The schedule log is opened here already, so that the line reaches it.
  clientOptions* o = optGetThreadOptionP();
  if (o && o->schedLogName[0] && !schedLogFile.stream) schedLogFile.utOpenOutputFile(o->schedLogName);
  LogSchedMsg("The Scheduler is under the control of the KVT Scheduler Daemon\n");
  char line1[256], line2[256];
  if (!readLine(f, line1, sizeof line1) || !readLine(f, line2, sizeof line2)) {
    TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "UseExternalTimer:  Unable to read timer file '%s',errno=%d, error:%s\n",
             priv->timerFile, errno, strerror(errno));
    fclose(f);
    return -1;
  }
  const char* p = line2;
  if (upper(nextToken(p)) == "EXECUTE") priv->executeFlag = 1;
  fclose(f);
  return 0;
}

// Hands each phase of a sleep to the scheduler's wait callback.
int sleepPhase(unsigned char phase, dsTimer* timer, void* data) {
  privSched_tag* priv = static_cast<privSched_tag*>(data);
  return priv->waitCallback(phase, timer, priv->waitDatum);
}

}  // namespace

int schWriteTimerFile(privSched_tag* priv, FILE* out) {
  const ScheduledCmd& cmd = priv->pending;
  std::string mode = priv->grantedMode == SCH_MODE_PROMPTED ? std::string("PROMPTED ") : std::to_string(priv->sleepTime);
  if (priv->executeFlag == 1) mode += " EXECUTE";
  char date[64] = "", time[64] = "";
  nfDate when = cmd.startDateToken;
  dateFmt(&when, date, time);
  char hms[16];
  snprintf(hms, sizeof hms, "%02u:%02u:%02u", when.hour, when.min, when.sec);
  int n = fprintf(out, "%s\nVALID\n%s\n%s\n%s\n%s\n%s\n%s %s\n", kTimerHeader, mode.c_str(), cmd.scheduleName,
                  cmd.actionName, cmd.objects, cmd.options, hms, date);
  return n < 0 ? -1 : 0;
}

int ReadSocketDetails(const char* timerFile, char* hlAddressOut, char* llAddressOut) {
  FILE* f = timerFile ? fopen(timerFile, "r") : nullptr;
  if (!f) {
    TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "ReadSocketDetails:  Unable to open timer file '%s', errno=%d, error:%s\n",
             timerFile ? timerFile : "", errno, strerror(errno));
    return -1;
  }
  static char line1[3585], line2[3585];
  const bool ok = readLine(f, line1, sizeof line1) && readLine(f, line2, sizeof line2);
  fclose(f);
  if (!ok) {
    TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "ReadSocketDetails:  Unable to read timer file '%s', errno=%d, error:%s\n",
             timerFile, errno, strerror(errno));
    return -1;
  }
  const char* p = line2;
  std::string t = nextToken(p);
  if (upper(t) == "EXECUTE") t = nextToken(p);
  if (t != "PROMPTED") return -1;
  std::string ll = nextToken(p), hl = nextToken(p);
  // Addresses that do not fit their fields are refused; the caller falls back to polling.
  if (ll.empty() || hl.empty() || ll.size() >= SCH_ADDR_LL || hl.size() >= SCH_ADDR_HL) return -1;
  memcpy(llAddressOut, ll.c_str(), ll.size() + 1);
  memcpy(hlAddressOut, hl.c_str(), hl.size() + 1);
  return 0;
}

void CloseSchedSession(privSched_tag*, Sess_o* sess) {
  if (!sess) return;
  const char* asNode = sess->sessGetString(SESS_ATTR_ASNODE);
  if (asNode && asNode[0]) sess->sessSetBool(SESS_ATTR_ASNODE_WANTED, true);
  if (sess->sessGetState() == sSignedOn) sess->sessClose();
  if (auto* so = dynamic_cast<SessionObject*>(sess)) so->sessSetUint16(SESS_ATTR_SERVER_AFFINITY, 0);
  sess->sessTerminate();
}

void ProcessGetSchedErr(privSched_tag*, int code) {
  static const struct {
    int code, msg;
  } kMap[] = {{51, 1351}, {52, 1352}, {53, 1353}, {54, 1354}, {55, 1355}, {56, 1356}, {57, 1357}, {58, 1358},
              {59, 1359}, {61, 1361}, {62, 1362}, {63, 1363}, {64, 1365}, {65, 1364}, {66, 1366}, {67, 1368},
              {69, 1369}, {70, 1367}, {74, 1382}, {75, 1383}, {-50, 1017}, {174, 1023}};
  int msg = 1029;
  for (const auto& m : kMap)
    if (m.code == code) msg = m.msg;
  nlfprintf(stderr, static_cast<unsigned>(msg));
  if (gRC) gRC->set(msg);
}

int NightyNight(privSched_tag* priv, uint32_t minutes) {
  if (minutes < 60) {
    if (minutes == 1) nlprintf(11244);
    else nlprintf(11245, minutes);
  } else {
    const uint32_t hours = minutes / 60, rest = minutes % 60;
    if (hours == 1) nlprintf(11268);
    else nlprintf(11269, hours);
    if (rest == 0) nlprintf(11272);
    else if (rest == 1) nlprintf(11270);
    else nlprintf(11271, rest);
  }
  // A sleep of no time ends at once (zorSleep would never end it).
  if (minutes == 0) return 1;
  return zorSleep(minutes * 60u, priv->waitCallback ? sleepPhase : nullptr, priv);
}

SchedObj_t* new_SchedObj(Sess_o* sess, schCommandFn commandCallback, void* commandDatum, schWaitFn waitCallback,
                         void* waitDatum) {
  SchedObj_t* obj = static_cast<SchedObj_t*>(calloc(1, sizeof(SchedObj_t)));
  privSched_tag* priv = static_cast<privSched_tag*>(calloc(1, sizeof(privSched_tag)));
  if (!obj || !priv) {
    free(obj);
    free(priv);
    return nullptr;
  }
  obj->InitScheduler = initScheduler;
  obj->Scheduler = scheduler;
  obj->DoState = doState;
  obj->ExecuteSchedule = ExecuteSchedule;
  obj->QueryPendingSchedule = queryPendingSchedule;
  obj->GetCurrentSchedule = getCurrentSchedule;
  obj->GetScheduleState = getScheduleState;
  obj->UseImmediateSleeps = useImmediateSleeps;
  obj->UseExternalTimer = useExternalTimer;
  obj->QuerySchedules = QuerySchedules;
  obj->priv = priv;
  priv->state = SCH_IDLE;
  priv->continueFlag = 1;
  priv->immediateSleep = 1;
  priv->sess = sess;
  priv->commandCallback = commandCallback;
  priv->commandDatum = commandDatum;
  priv->waitCallback = waitCallback;
  priv->waitDatum = waitDatum;
  priv->self = obj;
  return obj;
}

void delete_SchedObj(SchedObj_t* obj) {
  if (!obj) return;
  privSched_tag* priv = privOf(obj);
  if (priv) {
    free(priv->timerFile);
    dsDestroyTimer(priv->sleepTimer);
    dsDestroyTimer(priv->windowTimer);
    if (priv->sess && priv->sess->reopenHandler == ReopenSchedSessionHandler) {
      priv->sess->reopenHandler = nullptr;
      priv->sess->sessSetPointer(SESS_ATTR_SCHEDULER, nullptr);
    }
  }
  deleteRequestor();
  free(priv);
  free(obj);
}
