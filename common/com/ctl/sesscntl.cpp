// The session check, logging on with its dialogs, reconnection and fail-over.
#include "common/com/ctl/sesscntl.h"

#include "common/opt/cllogin.h"  // first: <limits.h> has a macro of one of its names

#include <unistd.h>

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "common/com/comm.h"
#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/com/sessattr.h"
#include "common/com/sessfeat.h"
#include "common/com/sessfuncs.h"
#include "common/com/ctl/sessauth.h"
#include "common/com/ctl/sesspswd.h"
#include "common/opt/ie/inclexcl.h"
#include "common/cu/cuauth.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/cucommon.h"
#include "common/cu/cuevent.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optmgr.h"
#include "common/opt/srv/optsrvopt.h"
#include "common/opt/optstore.h"
#include "common/mem/zormem.h"
#include "common/pol/polset.h"
#include "common/string/DStringUtils.h"
#include "common/com/pswd/psident.h"
#include "common/unx/pstimer.h"
#include "common/com/pswd/pswdf.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/nls/rcglobal.h"
#include "common/ut/trace.h"

namespace {

enum : int { DURATION_FOREVER = 9999 };

// Communication failures are the codes below -49.
bool commFailure(int rc) { return rc < -49; }

// A persistent session requestor keeps its own connection: no reconnection here.
bool persistentRequestor() { return sessPersistentRequestor(); }

void notice(Sess_o* s, uint16_t code) {
  loginStruct_t r{};
  r.notice.code = code;
  r.context = s->loginContext;
  gsLoginCallback(LOGIN_NOTICE, &r);
}

void setU16(Sess_o* s, int a, uint16_t v) {
  if (auto* so = dynamic_cast<SessionObject*>(s)) so->sessSetUint16(a, v);
}

void deleteStoredPassword(Sess_o* s) {
  if (!pwFile) return;
  clientOptions* o = sessOptions(s);
  char node[SESS_PSWD_LEN] = {};
  if (const char* n = s->sessGetString(SESS_ATTR_AUTH_NODE)) strncpy(node, n, sizeof node - 1);
  pwFile->deletePassword(PSWD_NODE, node, o ? o->serverName : "");
}

// Method of the options: TCP unless another is configured.
int commMethodOf(clientOptions* o) { return o && o->commMethod ? o->commMethod : 1; }

int eventSet(Sess_o* s) { return cuGetClientType(s) == ctCLAPI ? 13 : 15; }

// A timer in whole seconds; DURATION_FOREVER never runs out.
struct Timer {
  time_t end = 0;
  bool forever = false;
  void start(long seconds, bool never) {
    forever = never;
    end = psTimerSeconds() + seconds;
  }
  long left() const {
    long l = static_cast<long>(end - psTimerSeconds());
    return l > 0 ? l : 0;
  }
  bool runOut() const { return !forever && left() == 0; }
};

// Waits out one interval a second at a time with event 2; 140 to go on, else the
// callback's answer.
int waitInterval(Sess_o* s, sessReopenCallback cb, void* arg, long seconds) {
  Timer t;
  t.start(seconds, false);
  while (t.left() > 0) {
    long l = t.left();
    char text[32] = {};
    snprintf(text, sizeof text, "%02ld:%02ld:%02ld", l / 3600, (l / 60) % 60, l % 60);
    int r = cb ? cb(s, REOPEN_WAITING, arg, text) : RC_CONTINUE;
    if (r != RC_CONTINUE) return r;
    psTimerSleep(1);
  }
  return RC_CONTINUE;
}

// The first server entry whose name stands in the name list (without regard to case),
// the list walked from its cursor (from its head when there is none).  With advance set
// the cursor is left at the name that matched, so a later fail-over goes on from there.
replSvrConnData_t* failOverEntry(clientOptions* o, bool advance = false) {
  if (o == nullptr) return nullptr;
  for (DomainEntryList* n = o->myReplCursor ? o->myReplCursor : o->myReplServers; n; n = n->next)
    for (replSvrConnData_t* e = o->replServerList; e; e = e->next)
      if (strcasecmp(e->serverName, n->name) == 0) {
        if (advance) o->myReplCursor = n;
        return e;
      }
  return nullptr;
}

// Marks entry as the server in use.  A thread's own copy of the options has its own
// list: the block the run's other sessions share gets its entry of the same name marked
// too, so those sessions follow the fail-over.
void markInUse(clientOptions* o, replSvrConnData_t* entry) {
  o->replCurrent = entry;
  for (replSvrConnData_t* e = o->replServerList; e; e = e->next) e->used = e == entry;
  clientOptions* shared = ouClientStateOf(o);
  if (shared == o) return;
  replSvrConnData_t* found = shared->replServerList;
  while (found && strcasecmp(found->serverName, entry->serverName) != 0) found = found->next;
  if (!found) return;  // the shared block does not know the server: left as it is
  for (replSvrConnData_t* e = shared->replServerList; e; e = e->next)
    __atomic_store_n(&e->used, e == found ? 1 : 0, __ATOMIC_RELEASE);
  __atomic_store_n(&shared->replCurrent, found, __ATOMIC_RELEASE);
}

// The fail-over entry the options name as current becomes the session's replication
// server in use.
void nameCurrentEntry(Sess_o* s, clientOptions* o) {
  if (o && o->replFailover && o->replCurrent) s->sessSetString(SESS_ATTR_REPL_SERVER, o->replCurrent->serverName);
}

// The fail-over part of CheckSession; the logon's result when it cannot fail over, and
// then *done is set: CheckSession returns that result at once, whatever it is.
int failOver(Sess_o* s, int logonRc, bool proxy, bool* done) {
  clientOptions* o = sessOptions(s);
  *done = true;
  if (!s->sessGetBool(SESS_ATTR_MAY_FAIL_OVER)) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "checkSession(): session not allowed to failover\n");
    return logonRc;
  }
  if (!o || !o->useReplicationFailover) {
    cuLogEvent(static_cast<unsigned char>(eventSet(s)), s, 14059);
    if (proxy) s->sessSetBool(SESS_ATTR_ASNODE_WANTED, true);
    return logonRc;
  }
  cuLogEvent(static_cast<unsigned char>(eventSet(s)), s, 2106, o->tcpServerAddress);
  replSvrConnData_t* entry = failOverEntry(o, true);
  if (entry == nullptr) {
    nlprintf(FAILOVER_MSG_NO_ENTRY);
    if (proxy) s->sessSetBool(SESS_ATTR_ASNODE_WANTED, true);
    return logonRc;
  }
  *done = false;
  const bool ssl = o->ssl && (commMethodOf(o) == 1 || commMethodOf(o) == 6);
  char port[16];
  snprintf(port, sizeof port, "%d", ssl ? entry->sslPort : entry->tcpPort);
  cuLogEvent(static_cast<unsigned char>(eventSet(s)), s, 2107, entry->serverName, entry->address, port);
  s->sessClose();
  s->sessTerminate();
  s->sessSetUint8(SESS_ATTR_SESS_MODE, SESS_MODE_FAIL_OVER);
  setU16(s, SESS_ATTR_COMM_METHOD, static_cast<uint16_t>(commMethodOf(o)));
  s->sessSetBool(SESS_ATTR_FAILOVER, true);
  // In mode 4 the session's initialisation connects to the entry marked in use.
  markInUse(o, entry);
  int rc = sessCntlLogon(s);
  if (rc == 0 && s->sessGetState() == sSignedOn && cuGetClientType(s) != ctCLAdmin) {
    cuLogEvent(static_cast<unsigned char>(eventSet(s)), s, 2108, entry->serverName);
    const char* configured = s->sessGetString(SESS_ATTR_HOME_SERVER);
    cuLogEvent(8, s, 14061, entry->serverName, configured ? configured : "");
    s->sessSetString(SESS_ATTR_REPL_SERVER, entry->serverName);
    if (gRC && gRC->clearAllRC() == 0) nlprintf(9999, "CheckSession", __LINE__, "clearAll() failed.");
  } else if (rc != 0) {
    cuLogEvent(static_cast<unsigned char>(eventSet(s)), s, 2110, entry->serverName);
  }
  nameCurrentEntry(s, o);
  return rc;
}

// The options as they were before a proxy began, per session, until the proxy ends.
std::mutex gShadowMu;
std::map<Sess_o*, clientOptions*> gShadows;

void keepShadow(Sess_o* s, clientOptions* shadow) {
  std::lock_guard<std::mutex> g(gShadowMu);
  clientOptions*& slot = gShadows[s];
  if (slot) ouDeleteShadowOpts(&slot);
  slot = shadow;
}

clientOptions* takeShadow(Sess_o* s) {
  std::lock_guard<std::mutex> g(gShadowMu);
  auto it = gShadows.find(s);
  if (it == gShadows.end()) return nullptr;
  clientOptions* shadow = it->second;
  gShadows.erase(it);
  return shadow;
}

// A session destroyed while it acts for another node takes its copy with it: a later
// session at the same address must not find it.
void dropShadow(Sess_o* s) {
  clientOptions* shadow = takeShadow(s);
  if (shadow) ouDeleteShadowOpts(&shadow);
}
[[maybe_unused]] const bool kDropShadowInstalled = (gSessDestroyHook = dropShadow, true);

}  // namespace

void sessInstallSessionControl() {
  sessLayerFuncs_t f = sessGetLayerFuncs();
  f.logon = sessCntlLogon;
  sessInstallLayerFuncs(&f);
  sessHookTable_t h = sessGetDefaultHooks();
  if (h.getPassword == nullptr) h.getPassword = GetPassword;
  if (h.defaultGetPassword == nullptr) h.defaultGetPassword = GetPassword;
  if (h.pswdExpired == nullptr) h.pswdExpired = PasswordExpiredGenerate;
  sessSetDefaultHooks(&h);
}

int sessFillAndInit(Sess_o* s) {
  clientOptions* o = sessOptions(s);
  if (o) {
    int rc = s->sessFillSCBstartUp(o->tcpServerAddress, o->tcpPort, o->nodeName, commMethodOf(o),
                                   o->largeCommBuffers, o->language, o->namedPipeName);
    if (rc != 0) return rc;
  }
  return s->sessInit();
}

int Logoff(Sess_o* s) {
  assert(s != nullptr && "sessP != NULL");
  return s ? s->sessClose() : RC_INVALID_PARM;
}

int Disconnect(Sess_o* s) {
  assert(s != nullptr && "sessP != NULL");
  return s ? s->sessTerminate() : RC_INVALID_PARM;
}

int IsConnected(Sess_o* s) {
  assert(s != nullptr && "sessP != NULL");
  if (s == nullptr || s->sessGetState() != sSignedOn) return 0;
  const SessLockGuard hold(s, TRYLOCK);
  if (!hold.held()) return 0;
  return cuPing(s) == 0 ? 1 : 0;
}

namespace {

// How many failed tries each way of asking again allows.  The tries of one logon are
// counted together, whichever way asked.
enum : int {
  LOGON_TRIES_GENERATED = 10,  // a generated password the expiry change could not authenticate
  LOGON_TRIES_PROMPTED = 3,    // a password asked of the user: after its expiry, wrong, or none stored
  LOGON_TRIES_OPEN_REG = 3,    // open-registration prompts
  LOGON_TRIES_EXPIRING = 10,   // changes of an expiring password that did not authenticate
};

// The logon's copies of secrets: the password offered to the sign-on dialog and the one
// the open-registration prompt answers.  Wiped here, once, on every way out.
struct LogonSecrets {
  char candidate[SESS_PSWD_LEN] = {};
  char openReg[LOGIN_BUF] = {};
  LogonSecrets() = default;
  LogonSecrets(const LogonSecrets&) = delete;
  LogonSecrets& operator=(const LogonSecrets&) = delete;
  ~LogonSecrets() {
    encWipe(candidate, sizeof candidate);
    encWipe(openReg, sizeof openReg);
  }
};

// The sign-on summary for the login callback, for a session that shows one.
void logonSummary(Sess_o* s, cliType_t ct) {
  const bool mainSess = !s->sessGetBool(SESS_ATTR_CLONED) && s->sessGetUint8(SESS_ATTR_SESS_MODE) != SESS_MODE_VIRTUAL_SERVER;
  const bool summary = mainSess ? (ct != ctODBCDriver && !s->sessGetBool(SESS_ATTR_HAVE_SCHEDPING))
                                : (ct == ctCLSpaceMGT && !s->sessGetBool(SESS_ATTR_HAVE_SCHEDPING));
  if (!summary) return;
  loginStruct_t r{};
  char name[SESS_TEXT_MAX] = {}, type[SESS_TEXT_MAX] = {};
  if (const char* t = s->sessGetString(SESS_ATTR_SERVER_NAME)) snprintf(name, sizeof name, "%s", t);
  if (const char* t = s->sessGetString(SESS_ATTR_SERVER_TYPE)) snprintf(type, sizeof type, "%s", t);
  r.success.display = 1;
  r.success.serverName = name;
  r.success.serverType = type;
  if (auto* so = dynamic_cast<SessionObject*>(s)) {
    so->sessGetServerLevel(&r.success.version, &r.success.release, &r.success.level, &r.success.subLevel);
    r.success.serverDate = so->sessGetDate(SESS_ATTR_SERVER_DATE);
    r.success.lastAccess = so->sessGetDate(SESS_ATTR_LAST_ACCESS);
  }
  r.success.compression = s->sessGetUint8(SESS_ATTR_COMPRESSION);
  r.success.sessionMode = s->sessGetUint8(SESS_ATTR_SESS_MODE);
  r.context = s->loginContext;
  gsLoginCallback(LOGIN_SUCCESSFUL, &r);
}

}  // namespace

namespace {

// One logon's run of sign-on attempts: the tries are counted together, whichever way
// asked again.
struct LogonRun {
  Sess_o* s;
  cliType_t ct;
  clientOptions* o;
  LogonSecrets& secrets;
  int tries = 0;
};

// What one sign-on result leaves: another attempt, or the logon's result.
struct SignOnStep {
  bool retry;
  int rc;
};
constexpr SignOnStep kRetry{true, 0};
constexpr SignOnStep finish(int rc) { return SignOnStep{false, rc}; }

// A session still uninitialised: the sign-on dialog, the session password, the start-up block.
int prepareUninitialised(LogonRun& run) {
  Sess_o* s = run.s;
  clientOptions* o = run.o;
  LogonSecrets& secrets = run.secrets;
  if (o && !(s->sessGetUint8(SESS_ATTR_SESS_TYPE) == SESS_TYPE_ADMIN && run.ct == ctODBCDriver))
    snprintf(secrets.candidate, sizeof secrets.candidate, "%s", o->password);
  const bool uidReq = s->sessGetBool(SESS_ATTR_USERID_AUTH_REQ);
  const bool offer =
      !uidReq || (run.ct == ctCLBackup && !s->sessGetBool(SESS_ATTR_CLONED) && o && o->nodeName[0] != '\0');
  int rc = 0;
  if (offer) {
    char node[LOGIN_BUF] = {}, uid[LOGIN_BUF] = {};
    const char* alt = s->sessGetString(SESS_ATTR_LOGIN_NODE);
    snprintf(node, sizeof node, "%s", uidReq && alt && *alt ? alt : (o ? o->nodeName : ""));
    loginStruct_t r{};
    r.names.nodeName = node;
    r.names.nodeNameMax = LOGIN_NAME_MAX;
    r.names.userId = uid;
    r.names.userIdMax = LOGIN_NAME_MAX;
    r.names.password = secrets.candidate;
    r.names.passwordMax = LOGIN_NAME_MAX;
    r.names.enablePassword = sessPasswordGenerated(s) ? 0 : 1;
    r.names.askUserId = uidReq ? 1 : 0;
    r.context = s->loginContext;
    rc = gsLoginCallback(LOGIN_DIALOG, &r);
  }
  if (rc == 0) {
    if (!sessPasswordGenerated(s) && s->sessGetPassword()[0] == '\0' && secrets.candidate[0])
      s->sessSetPassword(secrets.candidate);
    rc = sessFillAndInit(s);
  }
  return rc;
}

// Sessions of a local backup set and stand-alone sessions sign on to no server.
bool signsOnToNoServer(Sess_o* s, clientOptions* o) {
  const bool localSet = o && o->localBackupSet &&
                        !(s->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_VIRTUAL_SERVER && o->localBackupSet == 1);
  return localSet || s->sessGetBool(SESS_ATTR_STANDALONE);
}

// A program of the interface forgets the stored password, and the parent's affinity with it.
void dropStoredPassword(LogonRun& run) {
  if (run.ct != ctCLAPI) return;
  deleteStoredPassword(run.s);
  run.s->sessSetUint8(SESS_ATTR_PARENT_AFFINITY, 0);
}

// A user id the server does not know, on a session that asked for user-id authentication, is cleared.
void clearUnknownUserId(Sess_o* s) {
  if (s->sessGetBool(SESS_ATTR_USERID_AUTH_REQ) && s->sessGetUint8(SESS_ATTR_USERID_STATE) == USERID_STATE_OTHER)
    s->sessSetString(SESS_ATTR_USERID, "");
}

SignOnStep onPasswordExpired(LogonRun& run) {
  if (run.ct == ctODBCDriver) return finish(RC_PSWD_EXPIRED);
  const int changed = PasswordExpired(run.s);
  if (changed != RC_AUTH_FAILED) return finish(changed);
  run.tries++;
  const bool generated = sessPasswordGenerated(run.s);
  if (generated && run.tries >= LOGON_TRIES_GENERATED) {
    notice(run.s, LOGIN_NOTE_GENERATE_GAVE_UP);
    return finish(RC_AUTH_FAILED);
  }
  if (!generated && run.tries >= LOGON_TRIES_PROMPTED) return finish(RC_AUTH_FAILED);
  return kRetry;
}

SignOnStep onNodeUnknown(LogonRun& run) {
  Sess_o* s = run.s;
  clientOptions* o = run.o;
  if (s->sessGetUint8(SESS_ATTR_SESS_TYPE) >= SESS_TYPE_ADMIN_FIRST) {
    loginStruct_t r{};
    encWipe(run.secrets.openReg, sizeof run.secrets.openReg);
    r.openReg.nodeName = o ? o->nodeName : const_cast<char*>("");
    r.openReg.password = run.secrets.openReg;
    r.openReg.passwordMax = LOGIN_NAME_MAX;
    run.tries++;
    r.context = run.s->loginContext;
    if (gsLoginCallback(LOGIN_OPEN_REG, &r) == 0 || run.tries >= LOGON_TRIES_OPEN_REG)
      return finish(PSWD_RC_NODE_UNKNOWN);
    // The password typed in the dialog is the one the retry signs on with.
    s->sessSetPassword(run.secrets.openReg);
    encWipe(run.secrets.openReg, sizeof run.secrets.openReg);
    s->sessSetString(SESS_ATTR_NODENAME, o ? o->nodeName : "");
    return kRetry;
  }
  clearUnknownUserId(s);
  int rc = PSWD_RC_NODE_UNKNOWN;
  if (s->sessGetUint8(SESS_ATTR_PSWD_STATE) == PSWD_STATE_NODE_UNKNOWN) {
    rc = RC_USERID_UNKNOWN;
  } else if (s->sessGetUint8(SESS_ATTR_REG_METHOD) == REG_METHOD_OPEN) {
    const cliType_t ct = run.ct;
    const bool quiet = ct == ctCLAPI || ct == ctDICAD || ct == ctDIWebClien || ct == ctDIJavaGUI;
    if (!quiet || s->sessGetBool(SESS_ATTR_PROMPT_NO_TTY)) rc = OpenRegistration(s);
  }
  return finish(rc);
}

SignOnStep onNodeLocked(const LogonRun& run) {
  Sess_o* s = run.s;
  const bool userLocked = s->sessGetBool(SESS_ATTR_USERID_AUTH_REQ) && s->sessTestFuncMap(SESS_FUNC_USERID_AUTH) &&
                          s->sessGetUint8(SESS_ATTR_PSWD_STATE) == PSWD_STATE_LOCKED;
  return finish(userLocked ? RC_USERID_LOCKED : RC_NODE_LOCKED);
}

SignOnStep onRefused21(const LogonRun& run) {
  if (run.s->sessGetBool(SESS_ATTR_USERID_AUTH_REQ)) run.s->sessSetString(SESS_ATTR_USERID, "");
  return finish(PSWD_RC_SIGNON_REFUSED_21);
}

SignOnStep onAuthFailed(LogonRun& run) {
  Sess_o* s = run.s;
  s->sessClearPassword();
  notice(s, LOGIN_NOTE_BAD_PSWD_PROMPT);
  if (!sessPasswordGenerated(s)) {
    if (s->sessGetBool(SESS_ATTR_NO_PSWD_RETRY) || ++run.tries >= LOGON_TRIES_PROMPTED) return finish(RC_AUTH_FAILED);
    return kRetry;
  }
  dropStoredPassword(run);
  int rc = RC_AUTH_FAILED;
  // One more attempt with the password the user may have given, unless the server started the session.
  if (psGetpswdA() && s->sessGetPointer(SESS_ATTR_SCHEDPING) == nullptr) {
    rc = OpenSess(s);
    if (rc == PSWD_RC_NODE_UNKNOWN) clearUnknownUserId(s);
    if (rc == PSWD_RC_EXPIRING) rc = 0;
  }
  return finish(rc);
}

SignOnStep onNoPassword(LogonRun& run) {
  run.s->sessClearPassword();
  dropStoredPassword(run);
  if (!psGetpswdA()) {
    notice(run.s, PSWD_RC_NONE);
    return finish(PSWD_RC_NONE);
  }
  return ++run.tries >= LOGON_TRIES_PROMPTED ? finish(PSWD_RC_NONE) : kRetry;
}

SignOnStep onPasswordExpiring(LogonRun& run) {
  const int changed = PasswordExpiring(run.s);
  if (changed == RC_AUTH_FAILED && ++run.tries < LOGON_TRIES_EXPIRING) return kRetry;
  return finish(changed);
}

// What one result of the sign-on leads to.
SignOnStep afterSignOn(LogonRun& run, int rc) {
  switch (rc) {
    case RC_PSWD_EXPIRED: return onPasswordExpired(run);
    case PSWD_RC_NODE_UNKNOWN: return onNodeUnknown(run);
    case RC_NODE_LOCKED: return onNodeLocked(run);
    case PSWD_RC_SIGNON_REFUSED_21: return onRefused21(run);
    case RC_AUTH_FAILED: return onAuthFailed(run);
    case PSWD_RC_NONE: return onNoPassword(run);
    case PSWD_RC_EXPIRING: return onPasswordExpiring(run);
    // No password could be asked for: after a refusal of the server's it is that refusal
    // (passed on as the dialog's code, the run would name a cause that did not happen).
    case RC_BA_REPORTED: return finish(run.tries > 0 ? RC_AUTH_FAILED : rc);
    default: return finish(rc);
  }
}

// Signs on until a result is final.
int signOnLoop(LogonRun& run) {
  SignOnStep step = kRetry;
  while (step.retry) step = afterSignOn(run, OpenSess(run.s));
  return step.rc;
}

}  // namespace

int sessCntlLogon(Sess_o* s) {
  LogonSecrets secrets;
  LogonRun run{s, cuGetClientType(s), sessOptions(s), secrets};
  int rc = 0;
  if (s->sessGetState() == sUninit) rc = prepareUninitialised(run);
  if (rc != 0 || signsOnToNoServer(s, run.o)) return rc;
  notice(s, LOGIN_NOTE_CONNECTING);
  rc = signOnLoop(run);
  if (rc != 0) {
    if (commFailure(rc) && s->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_STORAGE_AGENT) notice(s, LOGIN_NOTE_AGENT_COMM);
    Logoff(s);
  } else {
    logonSummary(s, run.ct);
  }
  return rc;
}

int AsNodeCheck(Sess_o* s) {
  if (!s->sessGetBool(SESS_ATTR_ASNODE_WANTED) || s->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_VIRTUAL_SERVER) return 0;
  auto* so = dynamic_cast<SessionObject*>(s);
  clientOptions* o = sessOptions(s);
  char own[SESS_PSWD_LEN] = {}, as[SESS_PSWD_LEN] = {};
  // The own node: while a proxy is active attribute 5 reads as the target.
  const char* self = s->sessGetString(SESS_ATTR_AUTH_NODE);
  if (self == nullptr || self[0] == '\0') self = s->sessGetString(SESS_ATTR_NODENAME);
  if (self) snprintf(own, sizeof own, "%s", self);
  if (const char* n = s->sessGetString(SESS_ATTR_ASNODE)) snprintf(as, sizeof as, "%s", n);
  const bool noTarget = as[0] == '\0' || strcmp(as, " ") == 0;
  // Kind 13: the node the session now acts as (code 0), or the node and the code that refused it.
  auto nodeNotice = [s](char* name, int code) {
    loginStruct_t r{};
    r.nodeNotice.name = name;
    r.nodeNotice.code = code;
    r.context = s->loginContext;
    gsLoginCallback(LOGIN_NODE_NOTICE, &r);
  };
  int rc = 0;
  if (!s->sessTestFuncMap(SESS_FUNC_PROXY)) {
    rc = so ? so->sessFuncMapReasonRCToRC(s->sessGetUint8(SESS_ATTR_FUNCMAP_REASON), SESS_FUNC_PROXY) : RC_NO_CAPABILITY;
    if (rc == 0) rc = RC_NO_CAPABILITY;
    nodeNotice(own, rc);
  } else if (o && o->clusterNode == 1) {
    rc = ASNODE_RC_CLUSTER;
  }
  if (rc == 0 && s->sessGetBool(SESS_ATTR_PROXY)) {
    rc = cuProxyNodeEnd(s);
    if (rc != 0) {
      TRACE_VA(TR_PROXY, trSrcFile, __LINE__, "ProxyNodeEnd returned %d.\n", rc);
    } else {
      TRACE_VA(TR_PROXY, trSrcFile, __LINE__, "AsNodeCheck(): Ended proxy session as: %s. returning to node %s\n",
               as, own);
      if (noTarget && !s->sessGetBool(SESS_ATTR_CLONED)) nodeNotice(own, 0);
      clientOptions* shadow = takeShadow(s);
      if (shadow && o) ouResetOptions(o, shadow);
      if (shadow) ouDeleteShadowOpts(&shadow);
      s->sessSetBool(SESS_ATTR_PROXY, false);
      s->sessSetString(SESS_ATTR_FROM_NODE, own);
      rc = cuGetProxyNodeOpResp(s);
    }
  }
  if (rc == 0 && !noTarget) {
    rc = cuProxyNodeBegin(s, as);
    if (rc != 0) TRACE_VA(TR_PROXY, trSrcFile, __LINE__, "ProxyBegin failed.  Returned %d.\n", rc);
    if (rc == 0) {
      rc = cuGetProxyNodeOpResp(s);
      if (rc != 0) TRACE_VA(TR_PROXY, trSrcFile, __LINE__, "ProxyResponse failed.  Returned %d.\n", rc);
    }
    if (rc == 0) {
      s->sessSetBool(SESS_ATTR_PROXY, true);
      TRACE_VA(TR_PROXY, trSrcFile, __LINE__, "Proxy success\n");
      if (!s->sessGetBool(SESS_ATTR_CLONED)) nodeNotice(as, 0);
      if (o) {
        clientOptions* shadow = nullptr;
        rc = ouCloneOptions(o, &shadow);
        if (rc == 0) keepShadow(s, shadow);
      }
    }
  }
  s->sessSetBool(SESS_ATTR_ASNODE_WANTED, false);
  if (rc != 0) {
    s->sessClose();
    s->sessTerminate();
    trNlsLogPrintf(trSrcFile, __LINE__, TR_PROXY, 1662, own, as);
    TRACE_VA(TR_PROXY, trSrcFile, __LINE__, "asnode check failure, returning %d.\n", rc);
  }
  return rc;
}

namespace {

// The LAN-free path's state lives in the options block the main session and its worker
// sessions share (the session's own mark when it has none; a thread's own copy of the
// options keeps it there too): a worker that falls back and the next session that gets
// through the agent again may be different sessions.
bool exchangeLanFreeDown(Sess_o* s, bool down) {
  clientOptions* o = sessOptions(s);
  if (o) o = ouClientStateOf(o);
  const bool was = o ? __atomic_exchange_n(&o->lanFreePathDown, down ? 1 : 0, __ATOMIC_ACQ_REL) != 0
                     : s->sessGetBool(SESS_ATTR_LANFREE_FAILED);
  s->sessSetBool(SESS_ATTR_LANFREE_FAILED, down);
  return was;
}

// The session went on the direct path: true when the path was not yet known to be down
// (the caller reports it).
bool lanFreeWentDown(Sess_o* s) { return !exchangeLanFreeDown(s, true); }

// The session got through the agent: the server hears of it once after a failure.
void lanFreeCameBack(Sess_o* s) {
  if (!exchangeLanFreeDown(s, false)) return;
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "CheckAndSwitchSession(): Re-established LAN-Free connection\n");
  cuLogEvent(8, s, 14049);
}

}  // namespace

int CheckSession(Sess_o* s, sessLoadPolicy_t level) {
  clientOptions* o = sessOptions(s);
  if (!IsConnected(s)) {
    const bool proxy = s->sessGetBool(SESS_ATTR_PROXY);
    s->sessSetBool(SESS_ATTR_PROXY, false);
    const bool known = o && o->replFailover;
    int rc = 0;
    bool tryFailover = false;
    if (o && o->forceFailover && known) {
      rc = COMM_RC_CONN_FAILED;
      tryFailover = true;
    } else {
      rc = sessCntlLogon(s);
      if (rc == 0) {
        s->sessSetBool(SESS_ATTR_MAY_FAIL_OVER, false);
        TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "checkSession(): sessions no longer allowed to failover\n");
      } else if (commFailure(rc) && s->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_STORAGE_AGENT) {
        // The direct path is tried next: the agent's loss counts in the run's code only
        // when that path fails too.
        trNlsLogOnlyPrintf(trSrcFile, __LINE__, TR_SESSION, 9201);
        s->sessClose();
        s->sessTerminate();
        s->sessSetUint8(SESS_ATTR_SESS_MODE, SESS_MODE_DIRECT);
        setU16(s, SESS_ATTR_COMM_METHOD, static_cast<uint16_t>(commMethodOf(o)));
        rc = sessCntlLogon(s);
        if (rc == 0 && lanFreeWentDown(s)) cuLogEvent(8, s, 14048);
        if (rc != 0 && gRC) gRC->set(9201);
      }
      if (known) tryFailover = commFailure(rc) || (o && o->forceFailover);
      if (known && !tryFailover) nameCurrentEntry(s, o);
    }
    bool done = false;
    if (tryFailover) rc = failOver(s, rc, proxy, &done);
    if (proxy) s->sessSetBool(SESS_ATTR_ASNODE_WANTED, true);
    if (rc != 0 || done) return rc;
  }
  int rc = AsNodeCheck(s);
  if (rc != 0) return rc;
  if (o && o->clientView == 1 && !s->sessTestFuncMap(SESS_FUNC_CLIENT_VIEW) && !s->sessTestFuncMap(SESS_FUNC_CLIENT_VIEW_ALT))
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 1930);
  if ((o && o->localBackupSet) || s->sessGetBool(SESS_ATTR_STANDALONE)) return 0;
  if (s->sessTestFuncMap(SESS_FUNC_ENHANCED) && s->sessGetUint8(SESS_ATTR_SESS_TYPE) <= SESS_TYPE_SCHEDULED && level == SESS_LOAD_POLICY) {
    // The rules the server pushed last time go before the server's options are read again.
    if (o) TypeFreeInExList(o->includeExclude, SRC_SERVER | SRC_SERVER_FORCED, -1);
    rc = optSendQuery(s);
    if (rc != 0 && rc != RC_NOTHING_MATCHED) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "checkSession(): optSendQuery(): reasoncode = %d\n", rc);
      Logoff(s);
      return rc;
    }
  }
  if (TR_CONFIG) {
    if (auto* so = dynamic_cast<SessionObject*>(s)) so->sessDisplayOpt(o);
  }
  if (level == SESS_LOAD_POLICY && s->sessGetUint8(SESS_ATTR_SESS_MODE) != SESS_MODE_VIRTUAL_SERVER) {
    policyObject_t* p = s->sessGetPolicyObject();
    const char* node = s->sessGetString(SESS_ATTR_FROM_NODE);
    rc = p && p->psqSendQuery ? p->psqSendQuery(p, s, node ? node : "") : RC_UNEXPECTED;
    if (rc != 0) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "checkSession(): the policy query failed, rc = %d\n", rc);
      Logoff(s);
      return rc;
    }
  }
  const cliType_t ct = cuGetClientType(s);
  auto* so = dynamic_cast<SessionObject*>(s);
  if (o && o->deduplication && s->sessTestFuncMap(SESS_FUNC_DEDUP) && so && so->sessGetUint64(SESS_ATTR_RABIN_MASK) == 0 && ct != ctCLAdmin &&
      ct != ctODBCDriver) {
    rc = cuSendDedupParmsQry(s);
    if (rc == 0) rc = cuGetDedupParmsQryResp(s);
    return rc;
  }
  return 0;
}

int ReopenSess(Sess_o* s, sessReopenCallback cb, void* arg) {
  clientOptions* o = sessOptions(s);
  if (!o || o->commRestartDuration == 0 || persistentRequestor()) return RC_NO_REOPEN;
  int rc = cb ? cb(s, REOPEN_BEGIN, arg, "") : RC_CONTINUE;
  if (rc != RC_CONTINUE) return rc;
  trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 1809);
  Timer overall;
  overall.start(static_cast<long>(o->commRestartDuration) * 60, o->commRestartDuration == DURATION_FOREVER);
  const bool proxy = s->sessGetBool(SESS_ATTR_PROXY);
  s->sessSetBool(SESS_ATTR_PROXY, false);
  policyObject_t* policy = s->sessGetPolicyObject();
  if (policy && policy->psqDisableQuery) policy->psqDisableQuery(policy);
  bool direct = false;  // the storage agent was given up for the server's own address
  for (;;) {
    rc = waitInterval(s, cb, arg, o->commRestartInterval);
    if (rc != RC_CONTINUE) break;
    rc = OpenSess(s);
    if (rc == 0) {
      if (s->sessGetBool(SESS_ATTR_RC19_ACCEPTED)) {
        s->sessSetBool(SESS_ATTR_RC19_ACCEPTED, false);
        if (cb) cb(s, REOPEN_SIGNON19, arg, "");
        s->sessClose();
        rc = REOPEN_RC_SIGNON19;
        break;
      }
      if (proxy) {
        char as[SESS_PSWD_LEN] = {};
        if (const char* a = s->sessGetString(SESS_ATTR_ASNODE)) strncpy(as, a, sizeof as - 1);
        rc = cuProxyNodeBegin(s, as);
        if (rc != 0) {
          TRACE_VA(TR_PROXY, trSrcFile, __LINE__, "Reopen failed, ProxyNodeBegin returned %d.\n", rc);
          break;
        }
        rc = cuGetProxyNodeOpResp(s);
        if (rc != 0) {
          TRACE_VA(TR_PROXY, trSrcFile, __LINE__, "Reopen failed, ProxyNodeResponse returned %d.\n", rc);
          break;
        }
        s->sessSetBool(SESS_ATTR_PROXY, true);
        TRACE_VA(TR_PROXY, trSrcFile, __LINE__, "Proxy success\n");
      }
      if (s->sessGetUint8(SESS_ATTR_SESS_TYPE) == SESS_TYPE_SCHEDULED && s->reopenHandler) rc = s->reopenHandler(s);
      if (rc == 0) {
        if (auto* so = dynamic_cast<SessionObject*>(s)) so->sessSetUint32(SESS_ATTR_RECONNECTS, so->sessGetUint32(SESS_ATTR_RECONNECTS) + 1);
        break;
      }
    }
    if (!commFailure(rc)) break;
    if (overall.runOut()) {
      if (s->sessGetUint8(SESS_ATTR_SESS_MODE) != SESS_MODE_STORAGE_AGENT) break;
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error connecting through VS; Trying direct connection.\n");
      trNlsLogOnlyPrintf(trSrcFile, __LINE__, TR_SESSION, 9201);
      direct = true;
      s->sessClose();
      s->sessTerminate();
      s->sessSetUint8(SESS_ATTR_SESS_MODE, SESS_MODE_DIRECT);
      setU16(s, SESS_ATTR_COMM_METHOD, static_cast<uint16_t>(commMethodOf(o)));
      if (sessFillAndInit(s) != 0) break;
    }
  }
  if (policy && policy->psqEnableQuery) policy->psqEnableQuery(policy);
  if (rc == 0) {
    if (cb) cb(s, REOPEN_DONE, arg, "");
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 1810);
  } else {
    if (direct && gRC) gRC->set(9201);
    if (cb) cb(s, REOPEN_GAVE_UP, arg, "");
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 1811);
  }
  return rc < 0 ? RC_NO_REOPEN : rc;
}

int CheckSession2(Sess_o* s, sessLoadPolicy_t, sessReopenCallback cb, void* arg) {
  if (s == nullptr) return 0;
  int rc = CheckSession(s, SESS_LOAD_SESSION);
  if (rc >= 0) return rc;
  clientOptions* o = sessOptions(s);
  const bool persistent = persistentRequestor();
  if (!o || o->commRestartDuration == 0 || persistent) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "CheckSession2(): COMMRESTART: <%d> IsPersistent: <%d>\n",
             o ? o->commRestartDuration : 0, persistent ? 1 : 0);
    return RC_NO_REOPEN;
  }
  int r = cb ? cb(s, REOPEN_BEGIN, arg, "") : RC_CONTINUE;
  if (r != RC_CONTINUE) return r;
  trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 1809);
  Timer overall;
  overall.start(static_cast<long>(o->commRestartDuration) * 60, o->commRestartDuration == DURATION_FOREVER);
  for (;;) {
    r = waitInterval(s, cb, arg, o->commRestartInterval);
    if (r != RC_CONTINUE) return r;
    rc = CheckSession(s, SESS_LOAD_SESSION);
    if (rc == 0) {
      if (s->sessGetBool(SESS_ATTR_RC19_ACCEPTED)) {
        s->sessSetBool(SESS_ATTR_RC19_ACCEPTED, false);
        if (cb) cb(s, REOPEN_SIGNON19, arg, "");
        s->sessClose();
        return REOPEN_RC_SIGNON19;
      }
      if (auto* so = dynamic_cast<SessionObject*>(s)) so->sessSetUint32(SESS_ATTR_RECONNECTS, so->sessGetUint32(SESS_ATTR_RECONNECTS) + 1);
      if (cb) cb(s, REOPEN_DONE, arg, "");
      trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 1810);
      return 0;
    }
    if (!commFailure(rc) || overall.runOut()) {
      if (cb) cb(s, REOPEN_GAVE_UP, arg, "");
      trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 1811);
      return commFailure(rc) || rc == RC_NO_REOPEN ? RC_NO_REOPEN : rc;
    }
  }
}

namespace {

// Saves what LogonNewSession changes, to put back when the logon fails.
struct KeptLogon {
  char node[sizeof(clientOptions::nodeName)] = {};
  char userId[LOGIN_BUF] = {};
  char password[SESS_PSWD_LEN] = {};
  char attr5[LOGIN_BUF] = {};
  int32_t passwordAccess = 0;
  int32_t virtualNode = 0;
  ~KeptLogon() { encWipe(password, sizeof password); }
};

}  // namespace

int LogonNewSession(Sess_o* s) {
  clientOptions* o = sessOptions(s);
  if (o == nullptr) return RC_INVALID_PARM;
  if (sessPasswordGenerated(s) && !psGetpswdA()) {
    notice(s, LOGIN_NOTE_NOT_AUTH);
    return 0;
  }
  if (!s->sessTestFuncMap(SESS_FUNC_USERID_AUTH)) return RC_NO_CAPABILITY;
  const cliType_t ct = cuGetClientType(s);
  KeptLogon kept;
  StrCopyTrunc(kept.node, sizeof kept.node, o->nodeName);
  StrCopyTrunc(kept.userId, sizeof kept.userId, s->sessGetString(SESS_ATTR_USERID));
  StrCopyTrunc(kept.password, sizeof kept.password, s->sessGetPassword());
  StrCopyTrunc(kept.attr5, sizeof kept.attr5, s->sessGetString(SESS_ATTR_NODENAME));
  kept.passwordAccess = o->passwordAccess;
  kept.virtualNode = o->virtualNodeInUse;

  char node[LOGIN_BUF] = {}, uid[LOGIN_BUF] = {}, pw[LOGIN_BUF] = {};
  WipeOnExit wipePw(pw);
  if (ct == ctGUIBackup || s->sessGetBool(SESS_ATTR_PROMPT_NO_TTY)) {
    StrCopyTrunc(node, sizeof node, o->nodeName);
    StrCopyTrunc(uid, sizeof uid, kept.userId[0] ? kept.userId : o->nodeName);
  }
  loginStruct_t r;
  r.names.nodeName = node;
  r.names.nodeNameMax = LOGIN_TEXT_MAX;
  r.names.userId = uid;
  r.names.userIdMax = LOGIN_TEXT_MAX;
  r.names.password = pw;
  r.names.passwordMax = LOGIN_TEXT_MAX;
  r.names.enablePassword = sessPasswordGenerated(s) ? 0 : 1;
  r.names.connInfo = s->sessGetConnInfo();
  r.names.askUserId = 1;
  r.context = s->loginContext;
  int rc = gsLoginCallback(LOGIN_DIALOG_ALL, &r);
  if (rc == 0 && node[0] == '\0') rc = LOGON_RC_NO_NODENAME;
  if (rc != 0) return rc;

  Logoff(s);
  if (uid[0] == '\0') StrCopyTrunc(uid, sizeof uid, node);
  StrUpper7Bit(node);
  StrUpper7Bit(uid);
  s->sessSetPassword(pw);
  s->sessSetString(SESS_ATTR_USERID, uid);
  StrCopyTrunc(o->nodeName, sizeof o->nodeName, node);
  // The closed session keeps its start-up block: the node it signs on as goes there too.
  s->sessSetString(SESS_ATTR_NODENAME, node);
  auto* so = dynamic_cast<SessionObject*>(s);
  if (sessPasswordGenerated(s) && so) so->sessSetPswdFuncs();
  if (strcmp(node, kept.node) != 0) o->virtualNodeInUse = 1;

  rc = sessCntlLogon(s);
  if (rc != 0) {
    StrCopyTrunc(o->nodeName, sizeof o->nodeName, kept.node);
    s->sessSetString(SESS_ATTR_USERID, kept.userId);
    s->sessSetString(SESS_ATTR_NODENAME, kept.attr5);
    s->sessSetPassword(kept.password);
    o->passwordAccess = kept.passwordAccess;
    o->virtualNodeInUse = kept.virtualNode;
    if (sessPasswordGenerated(s) && so) so->sessSetPswdFuncs();
  }
  return rc;
}

namespace {

// CheckSession on a main session that tries the LAN-free path, and the events of the
// path it ended on.
int checkLanFree(Sess_o* s, sessLoadPolicy_t level) {
  int rc = CheckSession(s, level);
  if (rc != 0) return rc;
  if (s->sessGetUint8(SESS_ATTR_SESS_MODE) != SESS_MODE_DIRECT) {
    lanFreeCameBack(s);
  } else {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "CheckAndSwitchSession: LAN-Free path failed.\n");
    if (lanFreeWentDown(s)) cuLogEvent(8, s, 14048);
  }
  return 0;
}

}  // namespace

int CheckAndSwitchSession(Sess_o* s, sessLoadPolicy_t level, int force) {
  clientOptions* o = sessOptions(s);
  const bool lanFree = o && o->enableLanFree;
  const bool child = s->sessGetBool(SESS_ATTR_CLONED);
  const int mode = s->sessGetUint8(SESS_ATTR_SESS_MODE);
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__,
           "Entering CheckAndSwitchSession() for session %p: enableLANFree is %s, session mode is %d, "
           "forceCheckSession is %s, session is %s.\n",
           static_cast<void*>(s), lanFree ? "TRUE" : "FALSE", mode, force ? "TRUE" : "FALSE",
           child ? "child" : "parent");
  if (child) return force ? CheckSession(s, level) : 0;
  if (lanFree && mode == SESS_MODE_DIRECT) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "CheckAndSwitchSession(): Re-trying LAN-Free path\n");
    if (s->sessGetState() == sSignedOn) s->sessClose();
    setU16(s, SESS_ATTR_SERVER_AFFINITY, 0);
    s->sessTerminate();
    s->sessSetUint8(SESS_ATTR_SESS_MODE, SESS_MODE_STORAGE_AGENT);
    setU16(s, SESS_ATTR_COMM_METHOD, COMM_KVTMEM);
    return checkLanFree(s, level);
  }
  if (!force) return 0;
  return mode == 1 ? checkLanFree(s, level) : CheckSession(s, level);
}

Sess_o* CreateVSSession(Sess_o* s) {
  clientOptions* o = sessOptions(s);
  // The new session must not take the password file's operations.
  const int32_t access = o ? o->passwordAccess : 0;
  if (o && o->encryptKey != 1) o->passwordAccess = 0;
  Sess_o* vs = new_SessionObject(o, 1);
  if (o) o->passwordAccess = access;
  if (vs == nullptr) return nullptr;
  vs->sessSetUint8(SESS_ATTR_PSWD_STATE, s->sessGetUint8(SESS_ATTR_PSWD_STATE));
  vs->sessSetUint8(SESS_ATTR_USERID_STATE, s->sessGetUint8(SESS_ATTR_USERID_STATE));
  vs->sessSetUint8(SESS_ATTR_AUTH_WHO, s->sessGetUint8(SESS_ATTR_AUTH_WHO));
  vs->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, s->sessGetBool(SESS_ATTR_USERID_AUTH_REQ));
  const char* uid = s->sessGetString(SESS_ATTR_USERID);
  vs->sessSetString(SESS_ATTR_USERID, uid && *uid ? uid : (o ? o->nodeName : ""));
  vs->sessSetPassword(s->sessGetPassword());
  setU16(vs, 26, 5);
  vs->sessSetUint8(SESS_ATTR_SESS_MODE, SESS_MODE_VIRTUAL_SERVER);
  return vs;
}

Sess_o* getVSSession(Sess_o* s) {
  Sess_o* vs = CreateVSSession(s);
  if (vs == nullptr) return nullptr;
  int rc = CheckSession(vs, SESS_LOAD_SESSION);
  if (rc != 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "getVSSession(): CheckSession returned %d\n", rc);
    delete_SessionObject(vs);
    return nullptr;
  }
  return vs;
}

namespace {

const char kNotConnected[] = "NOT CONNECTED";

// A catalogue text, without its line end ("" when there is none).
std::string catText(unsigned msg, ...) {
  char* out = nullptr;
  va_list ap;
  va_start(ap, msg);
  nlvsprintf(&out, msg, ap);
  va_end(ap);
  std::string t = out ? out : "";
  if (out) zorFree(out, trSrcFile, __LINE__);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

std::string yesNo(bool v) { return catText(v ? 11373 : 11374); }

std::string levelText(unsigned short v, unsigned short r, unsigned short l, unsigned short sl) {
  return catText(11371, static_cast<int>(v), static_cast<int>(r), static_cast<int>(l), static_cast<int>(sl));
}

std::string textOf(Sess_o* s, int a) {
  const char* t = s->sessGetString(a);
  return t ? t : "";
}

}  // namespace

void ConnectionInfo(Sess_o* s) {
  clientOptions* o = sessOptions(s);
  auto* so = dynamic_cast<SessionObject*>(s);
  std::string t[22];  // T1 .. T21
  const bool on = s->sessGetState() == sSignedOn;
  const bool agent = s->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_STORAGE_AGENT;
  if (on) {
    unsigned short v = 0, r = 0, l = 0, sl = 0;
    t[1] = textOf(s, 124);
    t[2] = textOf(s, 33);
    t[14] = yesNo(s->sessTestFuncMap(SESS_FUNC_RETENTION_PROT));
    if (so) so->sessGetServerLevel(&v, &r, &l, &sl);
    t[3] = levelText(v, r, l, sl);
    if (agent) {
      t[15] = textOf(s, 84);
      t[16] = textOf(s, 85);
      v = r = l = sl = 0;
      if (so) so->sessGetSALevel(&v, &r, &l, &sl);
      t[17] = levelText(v, r, l, sl);
      t[18] = textOf(s, 121);
    }
    replSvrConnData_t* known = o && o->replFailover ? failOverEntry(o) : nullptr;
    if (s->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_FAIL_OVER)
      t[20] = catText(10898, textOf(s, 125).c_str());
    else if (known)
      t[20] = catText(10897, known->serverName);
    else
      t[20] = catText(10899);
    if (so) {
      nfDate last = so->sessGetDate(SESS_ATTR_LAST_ACCESS);
      char d[DATE_TEXT_SIZE] = {}, tm[DATE_TEXT_SIZE] = {};
      dateFmtShown(&last, d, tm);
      t[4] = catText(11372, d, tm);
    }
    const unsigned authority = so ? so->sessGetUint16(SESS_ATTR_USERID_AUTHS) : 0;
    t[11] = catText(authority > 7    ? 1171
                    : authority >= 4 ? 1172
                    : authority >= 2 ? 1173
                    : authority == 1 ? 1174
                                     : 1175);
    // The server announces 1 for a deletion it allows and 2 for one it refuses.
    t[5] = yesNo(s->sessGetUint8(SESS_ATTR_BACK_DEL) == 1);
    t[6] = yesNo(s->sessGetUint8(SESS_ATTR_ARCH_DEL) == 1);
    t[12] = textOf(s, 120);
    if (!s->sessTestFuncMap(SESS_FUNC_DEDUP_SHOWN))
      t[21] = catText(12768);
    else
      t[21] = catText(s->sessTestFuncMap(SESS_FUNC_DEDUP) && s->sessGetUint8(SESS_ATTR_DIST_DEDUP) ? 10894 : 10893);
  } else {
    for (int i : {1, 2, 3, 4, 5, 6, 11, 12, 14, 20, 21}) t[i] = kNotConnected;
    if (agent)
      for (int i : {15, 16, 17, 18}) t[i] = kNotConnected;
  }
  t[7] = textOf(s, 76);
  t[8] = textOf(s, 8);
  t[9] = textOf(s, 38);
  t[10] = textOf(s, 39);
  loginStruct_t req;
  for (int i = 1; i <= 14; i++) req.connInfo.text[i - 1] = t[i].c_str();
  for (int i = 15; i <= 21; i++) req.connInfo.text2[i - 15] = t[i].c_str();
  req.connInfo.agentInUse = agent ? 1 : 0;
  req.context = s->loginContext;
  gsLoginCallback(LOGIN_CONN_INFO, &req);
}

clientOptions* sessTakeProxyShadow(Sess_o* sess) { return takeShadow(sess); }
clientOptions* sessProxyShadow(Sess_o* sess) {
  std::lock_guard<std::mutex> g(gShadowMu);
  auto it = gShadows.find(sess);
  return it == gShadows.end() ? nullptr : it->second;
}

size_t sessProxyShadowCount() {
  std::lock_guard<std::mutex> g(gShadowMu);
  return gShadows.size();
}
