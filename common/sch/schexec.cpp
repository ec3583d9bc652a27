// Running a scheduled action: the command line built from the schedule, the pre- and
// post-schedule commands, the start and result reports to the server, the retries
// and the reopen callback of the scheduler's session.
#include "common/sch/schpriv.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ba/listen/sessreq.h"
#include "common/com/sess.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/cuauth.h"
#include "common/cu/cuevent.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/string/tokutil.h"
#include "common/unx/fs/psoper.h"
#include "common/unx/psproc.h"
#include "common/ut/base/rc.h"
#include "common/nls/logfile.h"
#include "common/nls/rcglobal.h"
#include "common/ut/envvars.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/instr.h"
#include "common/ut/trace.h"

namespace {

enum : int { kEventRefused = 14050, kEventReopened = 14900, kOsCmdNotStarted = 901 };
constexpr unsigned kMsgServerNotAuthenticated = 1840;

int highestRC() { return gRC ? gRC->getMax() : 0; }

void clearRCs() {
  if (gRC && gRC->clearAllRC() != 0) return;
  nlprintf(9999, "schedobj", __LINE__, "clearAll() failed.");
}

void setRcBeforeCmd() {
  char num[16];
  snprintf(num, sizeof num, "%d", gRC ? gRC->get() : 0);
  psPutEnvVariable("KVT_RC_BEFORE_CMD", num);
}

// Commands of the server run as this process's user: only on a session whose sign-on
// authenticated the server, as a server that never proved itself could otherwise make
// this client run any operating-system command as its user.
bool serverAuthenticated(privSched_tag* priv) {
  if (priv->sess && !priv->sess->sessGetBool(SESS_ATTR_NO_AUTH)) return true;
  nlprintf(kMsgServerNotAuthenticated);
  return false;
}

bool sameNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void refuse(privSched_tag* priv, const char* what) {
  CheckSessLogEvent(8, priv->sess, kEventRefused, what, priv->pending.scheduleName);
}

// The schedule's own pre- or post-schedule command (entries waitIdx / noWaitIdx).
void takeScheduleCommand(privSched_tag* priv, clientOptions* o, preScan_t* table, int waitIdx, int noWaitIdx,
                         bool pre, int* given, int* schedWait, char* buffer, const char* eventForm) {
  preScan_t& w = table[waitIdx];
  preScan_t& n = table[noWaitIdx];
  if (!w.found && !n.found) return;
  *given = 1;
  *schedWait = w.found ? 1 : 0;
  const char* value = w.found ? w.value : n.value;
  if (!value) value = "";
  if (!value[0] || value[0] == ' ') (pre ? o->preCmdCleared : o->postCmdCleared) = 1;
  else snprintf(buffer, SCH_CMD_BUF, "%s", value);
  if (o->srvPrePostSchedDisabled) {
    char text[SCH_CMD_BUF + 32];
    snprintf(text, sizeof text, eventForm, value);
    refuse(priv, text);
  }
}

// The schedule's snapshot commands while the server disables them: blocked, and the
// server told.
void blockSnapshotCommands(privSched_tag* priv, clientOptions* o, preScan_t* table) {
  for (int idx : {PRESCAN_PRESNAP, PRESCAN_POSTSNAP}) {
    preScan_t& e = table[idx];
    // A snapshot command found while they are allowed ends this step.
    if (e.found && !o->srvPrePostSnapDisabled && idx == PRESCAN_PRESNAP) return;
    if (!e.found || !o->srvPrePostSnapDisabled) continue;
    (idx == PRESCAN_PRESNAP ? o->preCmdCleared : o->postCmdCleared) = 1;
    char text[SCH_CMD_BUF + 32];
    snprintf(text, sizeof text, "%s '%s'", e.keyword, e.value ? e.value : "");
    refuse(priv, text);
  }
}

// The command to run before or after the action and whether to wait for it; empty
// when there is none.
std::string chooseCommand(clientOptions* o, bool block, bool schedGiven, const char* schedCmd, int schedWait,
                          const char* waitingOpt, const char* noWaitOpt, int* wait) {
  if (block) return "";
  std::string cmd;
  if (schedGiven && !o->srvPrePostSchedDisabled) {
    cmd = schedCmd;
    *wait = schedWait;
  } else {
    cmd = waitingOpt;
    *wait = 1;
  }
  if (cmd.empty()) {
    cmd = noWaitOpt;
    *wait = 0;
  }
  return cmd;
}

// Runs the post-schedule command; the code changes nothing else.
void runPost(privSched_tag* priv, std::string post, int wait) {
  if (post.empty()) return;
  FixPseudo(post.data());
  nlprintf(11282, post.c_str());
  int rc = osCmdExecute(priv, post.c_str(), wait);
  if (!wait) return;
  nlprintf(11283, rc);
  if (rc != 0 && !TEST_IGNOREPOSTSCHEDULECMD.on) nlprintf(1903);
}

// Makes sure the server can be reached: 0, or the last failure when the retries are
// used up (stopped is set when a sleep was ended by the console).
int reachServer(privSched_tag* priv, int* counter, bool* stopped) {
  for (;;) {
    clearRCs();
    int rc = CheckAndSwitchSession(priv->sess, SESS_LOAD_SESSION, 1);
    if (rc == 0) return 0;
    if (*counter < 1) return rc;
    CloseSchedSession(priv, priv->sess);
    nlprintf(11240);
    int goOn = NightyNight(priv, static_cast<uint32_t>(priv->retryPeriod));
    nlprintf(11241, priv->pending.scheduleName);
    --*counter;
    if (!goOn) {
      *stopped = true;
      return rc;
    }
  }
}

// Tells the server the operation starts; a refusal skips the action and the report (the
// post-schedule command still runs when the pre-schedule command ran well).
bool startAccepted(privSched_tag* priv, const std::string& post, int postWait, bool preRanOk) {
  if (cuSendStartOp(priv->sess, &priv->pending) == 0) return true;
  CloseSchedSession(priv, priv->sess);
  nlprintf(1814, priv->pending.scheduleName);
  nlprintf(1815);
  if (!post.empty() && preRanOk) runPost(priv, post, postWait);
  return false;
}

}  // namespace

preScan_t::~preScan_t() { free(value); }

void FixPseudo(char* text) {
  if (!text) return;
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p)
    if (*p == SCH_PLACEHOLDER) *p = ' ';
}

int schPreScan(preScan_t* table, char* line) {
  for (preScan_t* e = table; e->keyword; ++e) {
    free(e->value);
    e->value = nullptr;
    e->found = 0;
  }
  if (!line) return 0;
  char* cur = line;
  char token[kQuotedTokenMax + 1];
  for (;;) {
    while (*cur && isspace(static_cast<unsigned char>(*cur))) ++cur;
    if (!*cur) return 0;
    if (*cur != '-') {
      if (GetQuotedToken(&cur, token) != 0) {
        nlfprintf(stderr, 1125, cur);
        return RC_QUOTE_ERROR;
      }
      continue;
    }
    char* nameStart = cur + 1;
    char* p = nameStart;
    while (*p && *p != '=' && !isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p != '=') {
      cur = p;
      continue;
    }
    std::string name(nameStart, static_cast<size_t>(p - nameStart));
    for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    cur = p + 1;
    preScan_t* match = table;
    while (match->keyword && !Abbrev(name.c_str(), match->keyword, match->minAbbrev)) ++match;
    // The blanks of a quoted value become placeholders in the line itself, so that the
    // value stays one token for every later parser of the line.
    char* close = match->keyword && (*cur == '"' || *cur == '\'') ? strchr(cur + 1, *cur) : nullptr;
    for (char* b = cur + 1; close && b < close; ++b)
      if (*b == ' ') *b = static_cast<char>(SCH_PLACEHOLDER);
    char* valueStart = cur;
    if (!*cur || isspace(static_cast<unsigned char>(*cur))) {
      token[0] = '\0';  // "-keyword=" with nothing behind it
    } else if (GetQuotedToken(&cur, token) != 0) {
      nlfprintf(stderr, 1125, valueStart);
      return RC_QUOTE_ERROR;
    }
    if (!match->keyword) continue;
    match->found = 1;
    free(match->value);
    match->value = strdup(token);
    if (!match->value) return RC_NO_MEMORY;
  }
}

int osCmdExecute(privSched_tag*, const char* command, int wait) {
  setRcBeforeCmd();
  int rc = psCmdExecute(command, wait, nullptr, 0);
  // A command that could not be started is a failure, not a success: a command that
  // never ran would otherwise be reported to the server as a successful schedule.
  if (rc == kOsCmdNotStarted) nlprintf(1821, command);
  return rc;
}

void CheckSessLogEvent(uint8_t kind, Sess_o* sess, int messageNumber, const char* text1, const char* text2) {
  if (!sess || CheckSession(sess, SESS_LOAD_SESSION) != 0) return;
  cuLogEvent(kind, sess, messageNumber, text1, text2);
  sess->sessFlushVerb();
}

int ReportResults(privSched_tag* priv, Sess_o* sess, int result, int actionIsCmd, int retryPeriod) {
  const char* name = priv->pending.scheduleName;
  const bool failed = (actionIsCmd || TEST_DISABLECONSISTENTRC.on) ? result != 0 : result > 11;
  if (failed) nlprintf(1512, name, result);
  else nlprintf(11266, name);
  sess->sessSetBool(SESS_ATTR_RECONCILING, false);
  nlprintf(11267, name);
  const int attempts = priv->maxCmdRetries + 1;
  for (int i = 0; i < attempts; ++i) {
    if (CheckSession(sess, SESS_LOAD_SESSION) == 0 && cuSendSchedResult(sess, &priv->pending, result) == 0) {
      CloseSchedSession(priv, sess);
      nlprintf(11333, name);
      return 1;
    }
    if (srP && srP->isPersistent()) continue;
    CloseSchedSession(priv, sess);
    nlprintf(11242, name);
    if (!NightyNight(priv, static_cast<uint32_t>(retryPeriod))) {
      CloseSchedSession(priv, sess);
      return 0;
    }
    nlprintf(11243, name);
  }
  CloseSchedSession(priv, sess);
  return 1;
}

int DoCommand(privSched_tag* priv) {
  clientOptions* o = optGetThreadOptionP();
  ScheduledCmd& cmd = priv->pending;
  int continueFlag = 1;
  int result = 1;
  clearRCs();
  const bool isCommand = sameNoCase(cmd.actionName, "Command");
  const auto failReport = [&]() {
    int r = TEST_DISABLECONSISTENTRC.on ? 4 : highestRC();
    return ReportResults(priv, priv->sess, r, 0, priv->retryPeriod);
  };
  std::string line = sameNoCase(cmd.actionName, "Deploy") ? "Retrieve" : cmd.actionName;
  line += ' ';
  const char* opts = cmd.options;
  while (*opts == ' ') ++opts;
  if (*opts && *opts != '\n' && *opts != '-') {
    nlprintf(1038, cmd.options);
    nlprintf(1820);
    return failReport();
  }
  line += opts;
  line += ' ';
  if (!isCommand) line += cmd.objects;
  if (line.size() >= SCH_LINE_BUF) line.resize(SCH_LINE_BUF - 1);

  preScan_t table[PRESCAN_ENTRIES + 1] = {
      {"PRENSCHEDULECMD", nullptr, 6, 0},  {"PRESCHEDULECMD", nullptr, 5, 0}, {"POSTNSCHEDULECMD", nullptr, 7, 0},
      {"POSTSCHEDULECMD", nullptr, 6, 0},  {"PRESNAPSHOTCMD", nullptr, 7, 0}, {"POSTSNAPSHOTCMD", nullptr, 8, 0},
      {"SCHEDCMDUSER", nullptr, 9, 0},     {nullptr, nullptr, 0, 0}};
  if (!o) return 0;
  o->schedOverridePre = o->schedOverridePost = 0;
  if (schPreScan(table, line.data()) != 0) return failReport();

  int schedPreWait = o->preCmdWaits, schedPostWait = o->postCmdWaits;
  priv->preCmd[0] = priv->postCmd[0] = '\0';
  takeScheduleCommand(priv, o, table, PRESCAN_PRESCHED, PRESCAN_PRENSCHED, true, &o->schedOverridePre, &schedPreWait,
                      priv->preCmd, "PRESCHEDULECMD '%s'");
  takeScheduleCommand(priv, o, table, PRESCAN_POSTSCHED, PRESCAN_POSTNSCHED, false, &o->schedOverridePost,
                      &schedPostWait, priv->postCmd, "POSTSCHEDULECMD '%s'");
  blockSnapshotCommands(priv, o, table);

  if ((isCommand || table[PRESCAN_PRESCHED].found || table[PRESCAN_PRENSCHED].found ||
       table[PRESCAN_POSTSCHED].found || table[PRESCAN_POSTNSCHED].found) &&
      !serverAuthenticated(priv))
    return failReport();
  int preWait = 1, postWait = 1;
  std::string pre = chooseCommand(o, o->preCmdCleared, o->schedOverridePre, priv->preCmd, schedPreWait,
                                  o->preScheduleCmd, o->preNScheduleCmd, &preWait);
  bool preRanOk = false;
  if (!pre.empty()) {
    FixPseudo(pre.data());
    nlprintf(11282, pre.c_str());
    int rc = osCmdExecute(priv, pre.c_str(), preWait);
    preRanOk = rc == 0;
    if (preWait) {
      nlprintf(11283, rc);
      if (rc != 0 && !TEST_IGNOREPRESCHEDULECMD.on) {
        nlprintf(1902);
        return failReport();
      }
    }
  }
  std::string post = chooseCommand(o, o->postCmdCleared, o->schedOverridePost, priv->postCmd, schedPostWait,
                                   o->postScheduleCmd, o->postNScheduleCmd, &postWait);
  // Events may be days apart: the action reads the mounted file systems afresh.
  psOperDropThreadFSList();

  bool blocked = false;
  if ((sameNoCase(cmd.actionName, "Restore") || sameNoCase(cmd.actionName, "Retrieve") ||
       sameNoCase(cmd.actionName, "Imagerestore")) &&
      o->schedRestRetrDisabled)
    blocked = true;
  if (sameNoCase(cmd.actionName, "Deploy") && o->autoDeploy == 2) blocked = true;
  if (isCommand && o->schedCmdDisabled) {
    blocked = true;
    for (DomainEntryList* e = o->schedCmdException; e; e = e->next)
      if (strcmp(e->name, cmd.objects) == 0) blocked = false;
  }
  int actionIsCmd = isCommand ? 1 : 0;
  bool stopped = false;
  if (blocked) {
    refuse(priv, cmd.actionName);
    result = 0;
  } else if (!isCommand) {
    int counter = priv->maxCmdRetries;
    for (;;) {
      int rc = reachServer(priv, &counter, &stopped);
      if (rc != 0) {
        if (stopped) break;
        ProcessGetSchedErr(priv, rc);
        return failReport();
      }
      if (!startAccepted(priv, post, postWait, preRanOk)) return continueFlag;
      std::string run = line;
      result = priv->commandCallback ? priv->commandCallback(run.data(), priv->commandDatum) : 0;
      if (priv->sess && priv->sess->sessGetUint8(SESS_ATTR_SESS_TYPE) == SCH_SESS_GENERAL) {
        CloseSchedSession(priv, priv->sess);
        priv->sess->sessSetUint8(SESS_ATTR_SESS_TYPE, SCH_SESS_SCHEDULED);
      }
      if (result == 0 || result == 4) break;
      if (counter < 1) break;  // no retries left
      CloseSchedSession(priv, priv->sess);
      nlprintf(11240);
      if (!NightyNight(priv, static_cast<uint32_t>(priv->retryPeriod))) {
        stopped = true;
        break;
      }
      nlprintf(11241, cmd.scheduleName);
      if (--counter < 0) break;
    }
  } else if (cmd.objects[0]) {
    int counter = priv->maxCmdRetries;
    int rc = reachServer(priv, &counter, &stopped);
    if (rc != 0) {
      if (!stopped) ProcessGetSchedErr(priv, rc);
      return stopped ? 0 : continueFlag;
    }
    if (!startAccepted(priv, post, postWait, preRanOk)) return continueFlag;
    const preScan_t& user = table[PRESCAN_SCHEDCMDUSER];
    if (!user.found) {
      nlprintf(11282, cmd.objects);
      result = osCmdExecute(priv, cmd.objects, 1);
    } else {
      osUserInfo_t* info = psGetUserInfo(user.value ? user.value : "");
      if (!info) {
        nlprintf(1107, cmd.options);
        return ReportResults(priv, priv->sess, highestRC(), 1, priv->retryPeriod);
      }
      setRcBeforeCmd();
      nlprintf(11282, cmd.objects);
      result = psSwitchUserCmdExecute(o->schedLogName, cmd.objects, static_cast<int>(info->uid), 1);
      psFreeUserInfo(info);
    }
    nlprintf(11283, result);
    nlprintf(result != 0 ? 1909 : 1908);
  } else {
    result = 0;
  }
  runPost(priv, post, postWait);
  if (stopped) continueFlag = 0;
  if (continueFlag == 1) {
    int sent = (!actionIsCmd && !TEST_DISABLECONSISTENTRC.on) ? highestRC() : result;
    continueFlag = ReportResults(priv, priv->sess, sent, actionIsCmd, priv->retryPeriod);
  }
  return continueFlag;
}

int ExecuteSchedule(SchedObj_t* obj) {
  privSched_tag* priv = static_cast<privSched_tag*>(obj->priv);
  clientOptions* o = optGetThreadOptionP();
  nlprintf(11238);
  int rc = o ? ouCloneOptions(o, &priv->shadowOpts) : 102;
  if (rc != 0) {
    TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "Memory allocation failed for shadow options block.\n");
    char* text = nullptr;
    nlLogsprintf(&text, 1030);
    free(text);
    if (priv->shadowOpts) ouDeleteShadowOpts(&priv->shadowOpts);
    priv->continueFlag = 0;
    return rc;
  }
  instrObj.instrStart(instrDETAIL);
  priv->continueFlag = DoCommand(priv);
  instrObj.instrStop(instrDETAIL);
  ouResetOptions(o, priv->shadowOpts);
  ouDeleteShadowOpts(&priv->shadowOpts);
  psChildCleanup();
  if (schedLogFile.maxSize == 0 && o->schedLogRetention != LOG_NEVER_PRUNE && o->schedLogName[0]) {
    nlprintf(1483);
    if (schedLogFile.stream) {
      fflush(schedLogFile.stream);
      fclose(schedLogFile.stream);
      schedLogFile.stream = nullptr;
    }
    if (!schedLogFile.utOpenOutputFile(o->schedLogName)) {
      TRACE_VA(TR_SCHED, trSrcFile, __LINE__, "ExecuteSchedule(): Couldn't open the schedule log file <%s> \n",
               o->schedLogName);
      return -1;
    }
    nlprintf(schedLogFile.lastPruned > 0 ? 2037 : 1484);
  }
  return 0;
}

int ReopenSchedSessionHandler(Sess_o* sess) {
  SchedObj_t* obj = static_cast<SchedObj_t*>(sess->sessGetPointer(SESS_ATTR_SCHEDULER));
  if (!obj) return RC_UNEXPECTED;
  privSched_tag* priv = static_cast<privSched_tag*>(obj->priv);
  int rc = CheckSession(sess, SESS_LOAD_SESSION);
  if (rc != 0) return rc;
  if (cuSendStartOp(sess, &priv->pending) == 0) return 0;
  const bool proxy = sess->sessGetBool(SESS_ATTR_PROXY);
  sess->sessSetBool(SESS_ATTR_PROXY, false);
  sess->sessClose();
  sess->sessSetUint8(SESS_ATTR_SESS_TYPE, SCH_SESS_GENERAL);
  rc = sess->sessOpen();
  if (rc == 0 && sess->negotiate) rc = sess->negotiate(sess);
  if (rc != 0) {
    sess->sessSetUint8(SESS_ATTR_SESS_TYPE, SCH_SESS_SCHEDULED);
    return rc;
  }
  cuLogEvent(8, sess, kEventReopened, priv->pending.scheduleName);
  sess->sessFlushVerb();
  if (proxy) {
    const char* asNode = sess->sessGetString(SESS_ATTR_ASNODE);
    std::string target = asNode ? asNode : "";
    rc = cuProxyNodeBegin(sess, target.data());
    if (rc == 0) rc = cuGetProxyNodeOpResp(sess);
    if (rc != 0) return rc;
    sess->sessSetBool(SESS_ATTR_PROXY, true);
  }
  return 0;
}
