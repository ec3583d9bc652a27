// Password dialogs and maintenance around the sign-on.
#include "common/com/ctl/sesspswd.h"

#include "common/opt/cllogin.h"  // first: <limits.h> has a macro of one of its names

#include <unistd.h>

#include <cstring>

#include "common/com/pswdsess.h"
#include "common/com/sess.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/cuauth.h"
#include "common/com/sessattr.h"
#include "common/cu/cuevent.h"
#include "common/cu/cuoptqry.h"
#include "common/ut/base/wipe.h"
#include "common/vs/fmdb/fmdbsetting.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/unx/lockfile.h"
#include "common/unx/psprompt.h"
#include "common/com/pswd/psident.h"
#include "common/com/pswd/pswdf.h"
#include "common/com/sessfeat.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

// The password-update verbs of the sign-on layer.
int cuUpdVerifier(Sess_o* sess, char* newPassword);
int cuUpdatePassword(Sess_o* sess, char* newPassword, int withOld);
// The authentication exchange of the sign-on.
int scAuthenticateTheSession(Sess_o* sess);

namespace {
sessPswdVerbs_t gVerbs = {cuUpdVerifier, cuUpdatePassword, cuOpenReg, scAuthenticateTheSession};
}  // namespace

void sessSetPswdVerbs(const sessPswdVerbs_t* verbs) {
  gVerbs = {cuUpdVerifier, cuUpdatePassword, cuOpenReg, scAuthenticateTheSession};
  if (verbs == nullptr) return;
  if (verbs->updVerifier) gVerbs.updVerifier = verbs->updVerifier;
  if (verbs->updatePassword) gVerbs.updatePassword = verbs->updatePassword;
  if (verbs->openReg) gVerbs.openReg = verbs->openReg;
  if (verbs->authenticate) gVerbs.authenticate = verbs->authenticate;
}

namespace {

enum : int { PA_PROMPT = 0, PA_GENERATE = 1 };

const char* nodeName(Sess_o* s) {
  clientOptions* o = sessOptions(s);
  return o ? o->nodeName : "";
}

bool userIdMode(Sess_o* s) { return s->sessGetBool(SESS_ATTR_USERID_AUTH_REQ) && s->sessTestFuncMap(SESS_FUNC_USERID_AUTH); }

// A zeroing copy of a password.
struct Secret {
  char pswd[SESS_PSWD_LEN] = {};
  ~Secret() { wipe(); }
  void wipe() { encWipe(pswd, sizeof pswd); }
  void set(const char* t) {
    wipe();
    if (t) strncpy(pswd, t, SESS_PSWD_LEN - 1);
  }
};

void notice(Sess_o* sess, uint16_t code) {
  loginStruct_t r{};
  r.notice.code = code;
  r.context = sess->loginContext;
  gsLoginCallback(LOGIN_NOTICE, &r);
}

// The notice for a failed change: 15 for 6 and 137, the rule violations by their own code,
// else 4.
void failNotice(Sess_o* sess, int rc) {
  if (rc == 6 || rc == RC_AUTH_FAILED) notice(sess, LOGIN_NOTE_INVALID_PSWD);
  else if (rc >= LOGIN_NOTE_PSWD_RULE_FIRST && rc <= LOGIN_NOTE_PSWD_RULE_LAST) notice(sess, static_cast<uint16_t>(rc));
  else notice(sess, LOGIN_NOTE_PSWD_CHG_FAILED);
}

int genPassword(Sess_o* s, char* out) {
  return s->sessTestFuncMap(SESS_FUNC_COMPLEX_PSWD) ? pswdFGenerateComplexPswd(out) : pswdFGeneratePswd(out);
}

// Session type, id type and name of a session, put back when the update is over.
struct KeptIdentity {
  Sess_o* s;
  uint8_t type, idType;
  char name[SESS_PSWD_LEN] = {};
  explicit KeptIdentity(Sess_o* sess) : s(sess), type(sess->sessGetUint8(SESS_ATTR_SESS_TYPE)), idType(sess->sessGetUint8(SESS_ATTR_ID_TYPE)) {
    if (const char* n = sess->sessGetString(SESS_ATTR_NODENAME)) strncpy(name, n, sizeof name - 1);
  }
  void restore() {
    s->sessSetUint8(SESS_ATTR_SESS_TYPE, type);
    s->sessSetUint8(SESS_ATTR_ID_TYPE, idType);
    if (name[0] != '\0') s->sessSetString(SESS_ATTR_NODENAME, name);  // a session not yet set up had none
  }
  void asAdmin() {
    s->sessSetUint8(SESS_ATTR_SESS_TYPE, SESS_TYPE_ADMIN_UPDATE);
    s->sessSetUint8(SESS_ATTR_ID_TYPE, ID_TYPE_ADMIN);
    const char* uid = s->sessGetString(SESS_ATTR_USERID);
    s->sessSetString(SESS_ATTR_NODENAME, uid && *uid ? uid : nodeName(s));
  }
};

// Opens the session of the current type and sends the new password with the current one
// as the old verifier; a failure closes the session.
int updateOnNewSession(Sess_o* s, char* newPswd) {
  int rc = OpenSess(s);
  if (rc == 0 || rc == PSWD_RC_EXPIRING) rc = gVerbs.updVerifier(s, newPswd);
  if (rc != 0) s->sessClose();
  return rc;
}

}  // namespace

clientOptions* sessOptions(Sess_o* s) {
  clientOptions* o = s ? s->sessGetOptions() : nullptr;
  return o ? o : optGetThreadOptionP();
}

bool sessPasswordGenerated(Sess_o* s) {
  clientOptions* o = sessOptions(s);
  return o && o->passwordAccess == PA_GENERATE;
}

int GetPassword(Sess_o* sess) {
  // The local catalog's sign-on takes its own password first.
  clientOptions* opts = sessOptions(sess);
  if (opts && opts->optIsSnapriftManager()) {
    char staging[1024], pw[FMDB_PASSWORD_MAX + 1];
    if (fmDbStagingDir(opts->vssAltStagingDir, opts->clientDir, staging, sizeof staging) == 0 &&
        fmDbCatalogPassword(staging, pw, sizeof pw) == 0)
      sess->sessSetPassword(pw);
    encWipe(pw, sizeof pw);
  }
  if (sess->sessGetPassword()[0] != '\0') return 0;
  const char* name = nodeName(sess);
  if (sess->sessGetBool(SESS_ATTR_USERID_AUTH_REQ) && sess->sessTestFuncMap(SESS_FUNC_USERID_AUTH)) {
    const char* uid = sess->sessGetString(SESS_ATTR_USERID);
    if (uid && *uid) name = uid;
  }
  char pswd[LOGIN_BUF] = {};
  WipeOnExit wipe(pswd);
  loginStruct_t r{};
  r.pswd.nodeName = const_cast<char*>(name);
  r.pswd.password = pswd;
  r.pswd.passwordMax = LOGIN_NAME_MAX;
  r.context = sess->loginContext;
  int rc = gsLoginCallback(LOGIN_PASSWORD, &r);
  if (rc == 0) sess->sessSetPassword(pswd);
  // No terminal to ask on: the dialog has said so. Passed on as 137, the run would report
  // a refusal by the server that never happened (no password was sent): a wrong report.
  else if (rc == RC_AUTH_FAILED && cuGetClientType(sess) == ctCLBackup && !psCanPrompt() &&
           !sess->sessGetBool(SESS_ATTR_PROMPT_NO_TTY))
    rc = RC_BA_REPORTED;
  return rc;
}

int NewPassword(Sess_o* sess, const char* current, const char* newPswd) {
  const cliType_t ct = cuGetClientType(sess);
  const bool uidMode = userIdMode(sess);
  bool adminOnly = false;
  clientOptions* o = sessOptions(sess);
  const bool virtualNode = o && o->virtualNodeInUse;
  if (!psGetpswdA() && !virtualNode) {
    const uint8_t who = sess->sessGetUint8(SESS_ATTR_AUTH_WHO);
    if (!uidMode || (who != 2 && who != 3)) {
      notice(sess, LOGIN_NOTE_NOT_AUTH);
      return RC_AUTH_FAILED;
    }
    adminOnly = true;
  }
  if ((current && strlen(current) > PSWD_MAX) || (newPswd && strlen(newPswd) > PSWD_MAX)) {
    notice(sess, LOGIN_NOTE_INVALID_PSWD);
    return PSWD_RC_TOO_LONG;
  }
  if (current && *current) sess->sessSetPassword(current);
  else sess->sessClearPassword();

  Secret cur, next;
  cur.set(current);
  next.set(newPswd);
  char name[SESS_PSWD_LEN] = {};
  const char* uid = sess->sessGetString(SESS_ATTR_USERID);
  snprintf(name, sizeof name, "%s", uidMode && uid && *uid ? uid : nodeName(sess));
  loginStruct_t r{};
  r.newPswd.nodeName = name;
  r.newPswd.password = cur.pswd;
  r.newPswd.newPassword = next.pswd;
  r.newPswd.passwordMax = LOGIN_NAME_MAX;
  r.context = sess->loginContext;
  int rc = gsLoginCallback(LOGIN_NEW_PASSWORD, &r);
  if (rc != 0) {
    notice(sess, LOGIN_NOTE_PSWD_CHG_FAILED);  // unsaid, an unanswered change ends 0: failure as success
    return rc;
  }
  if (cur.pswd[0] && sess->sessGetPassword()[0] == '\0') sess->sessSetPassword(cur.pswd);

  const bool proxy = sess->sessGetBool(SESS_ATTR_PROXY);
  sess->sessSetBool(SESS_ATTR_PROXY, false);
  KeptIdentity kept(sess);
  const uint8_t oldType = kept.type;
  sess->sessClose();

  bool nodeFollows = false;
  bool adminUpdate = false;
  if (uidMode) {
    const uint8_t who = sess->sessGetUint8(SESS_ATTR_AUTH_WHO);
    if (who == 2 || who == 3) {
      adminUpdate = true;
      nodeFollows = who == 3 && !adminOnly;
    }
  } else {
    adminUpdate = oldType > 5;
  }
  if (sess->sessGetState() == sUninit) {
    sess->getPassword = GetPassword;
    rc = sessFillAndInit(sess);
    if (rc != 0) return rc;
  }
  int storeRc = 0;
  if (adminUpdate) {
    kept.asAdmin();
    rc = updateOnNewSession(sess, next.pswd);
    kept.restore();
    if (rc == 0 && nodeFollows) sess->sessClose();
    if (rc == 0 && !nodeFollows) {
      sess->sessSetPassword(next.pswd);
      notice(sess, LOGIN_NOTE_PSWD_CHANGED);
      if (sess->sessGetUint8(SESS_ATTR_AUTHENTICATION) == 0) notice(sess, LOGIN_NOTE_NO_PSWD_NEEDED);
    }
  }
  if (rc == 0 && (!adminUpdate || nodeFollows)) {
    sess->sessSetUint8(SESS_ATTR_SESS_TYPE, SESS_TYPE_NODE_UPDATE);
    rc = updateOnNewSession(sess, next.pswd);
    if (rc == 0) {
      sess->sessSetPassword(next.pswd);
      sess->pswdSave = 1;
      int src = pswdFCleanUp(sess);
      if (src != 0 && ct == ctCLAPI) storeRc = PSWD_RC_NONE;
      notice(sess, LOGIN_NOTE_PSWD_CHANGED);
      if (sess->sessGetUint8(SESS_ATTR_AUTHENTICATION) == 0) notice(sess, LOGIN_NOTE_NO_PSWD_NEEDED);
    }
  }
  if (rc != 0) {
    sess->sessClearPassword();
    failNotice(sess, rc);
    sess->sessClose();
    if (oldType != 0) kept.restore();
    else sess->sessTerminate();
    return ct == ctCLAPI ? RC_AUTH_FAILED : rc;
  }
  sess->sessClose();
  if (oldType == 0) {
    sess->sessTerminate();
    return storeRc;
  }
  kept.restore();
  rc = sessCntlLogon(sess);
  if (rc == 0 && proxy) {
    char as[SESS_PSWD_LEN] = {};
    if (const char* a = sess->sessGetString(SESS_ATTR_ASNODE)) strncpy(as, a, sizeof as - 1);
    int prc = cuProxyNodeBegin(sess, as);
    if (prc == 0) prc = cuGetProxyNodeOpResp(sess);
    if (prc == 0) {
      sess->sessSetBool(SESS_ATTR_PROXY, true);
      TRACE_VA(TR_PROXY, trSrcFile, __LINE__, "Proxy success\n");
    }
  }
  return storeRc != 0 ? storeRc : rc;
}

int scSetPassword(Sess_o* sess) {
  static const char notAuth[] = "scSetPassword: Not password authorized; unable to update the passsword.\n";
  clientOptions* o = sessOptions(sess);
  if (!psGetpswdA() || (o && o->virtualNodeInUse)) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s", notAuth);
    return 0;
  }
  const uint8_t who = sess->sessGetUint8(SESS_ATTR_AUTH_WHO), state = sess->sessGetUint8(SESS_ATTR_USERID_STATE);
  if (!(who == 2 && (sessPasswordGenerated(sess) || state == 3))) {
    if (state != 1) TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s", notAuth);
    return 0;
  }
  const char* uid = sess->sessGetString(SESS_ATTR_USERID);
  const bool same = uid && strcmp(uid, nodeName(sess)) == 0;
  Secret next;
  int rc = 0;
  for (int attempt = 0; attempt < 3; attempt++) {
    if (!same) {
      TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__,
               "scSetPassword: Admin name does not match nodename.  generating new password.\n");
      rc = genPassword(sess, next.pswd);
      if (rc != 0) {
        TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "scSetPassword: generating a password failed, rc = %d\n", rc);
        return rc;
      }
    } else {
      TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__,
               "scSetPassword: Admin name matches nodename. reset node password with admin password.\n");
      next.set(sess->sessGetPassword());
    }
    rc = gVerbs.updatePassword(sess, next.pswd, 0);
    if (rc == 0) break;
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "scSetPassword: Unable to set the node password. rc = %d\n", rc);
    if (!sessPasswordGenerated(sess)) {
      // The sign-on goes on, but nothing is reported or kept for a password the server
      // did not take.
      TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "scSetPassword: passwordaccess==prompt, resetting rc\n");
      return 0;
    }
    if (rc != PSWD_RC_TOO_LONG) return rc;
  }
  if (rc != 0) return rc;
  cuLogEvent(8, sess, 14083);
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "scSetPassword: password on server updated\n");
  Secret kept;
  kept.set(sess->sessGetPassword());
  sess->sessSetPassword(next.pswd);
  sess->pswdSave = 1;
  rc = pswdFCleanUp(sess);
  if (rc == 0) TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "scSetPassword: password saved.\n");
  sess->sessSetPassword(kept.pswd);
  return rc;
}

int PasswordExpired(Sess_o* sess) {
  static const char fn[] = "PasswordExpired";
  int rc;
  const bool gen = sessPasswordGenerated(sess) && sess->sessGetUint8(SESS_ATTR_PSWD_STATE) != PSWD_STATE_USERID_EXPIRED;
  if (gen) rc = sess->pswdExpired ? sess->pswdExpired(sess) : PasswordExpiredGenerate(sess);
  else rc = PasswordExpiredPrompt(sess);
  if (rc == 0) {
    notice(sess, LOGIN_NOTE_PSWD_CHANGED);
    if (sess->sessGetUint8(SESS_ATTR_PROMPTED) == 1 && sess->sessTestFuncMap(SESS_FUNC_AUTH_VERB)) {
      TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__,
               "%s: it is a server-initiated session and the main one! Let's return rc(%d)\n", fn, RC_PSWD_EXPIRED);
      return RC_PSWD_EXPIRED;
    }
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: sessInitType(%d), let's re-open the session...\n", fn,
             sess->sessGetUint8(SESS_ATTR_PROMPTED));
    sess->sessClose();
    rc = OpenSess(sess);
    if (rc == PSWD_RC_EXPIRING) {
      if (!sessPasswordGenerated(sess)) PasswordExpiring(sess);
      return 0;
    }
    if (rc != 0) TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: OpenSess() failed, rc(%d)\n", fn, rc);
    return rc;
  }
  if (gen) return rc;
  if (rc == 6 || rc == RC_AUTH_FAILED) {
    notice(sess, LOGIN_NOTE_INVALID_PSWD);
    return RC_AUTH_FAILED;
  }
  if (rc >= LOGIN_NOTE_PSWD_RULE_FIRST && rc <= LOGIN_NOTE_PSWD_RULE_LAST) {
    notice(sess, static_cast<uint16_t>(rc));
    return RC_AUTH_FAILED;
  }
  notice(sess, LOGIN_NOTE_PSWD_CHG_FAILED);
  return rc;
}

int PasswordExpiredGenerate(Sess_o* sess) {
  static const char fn[] = "PasswordExpiredGenerate";
  const uint8_t keptType = sess->sessGetUint8(SESS_ATTR_SESS_TYPE);
  sess->sessSetUint8(SESS_ATTR_SESS_TYPE, SESS_TYPE_NODE_UPDATE);
  const bool signedOn = sess->sessGetState() == sSignedOn;
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: sessInitType(%d)\n", fn, sess->sessGetUint8(SESS_ATTR_PROMPTED));

  // Other processes of this client update the same password file: the update waits a
  // while for its lock, then goes on without it.
  psFileLock* lock = new (std::nothrow) psFileLock();
  if (lock == nullptr) {
    sess->sessSetUint8(SESS_ATTR_SESS_TYPE, keptType);
    return RC_NO_MEMORY;
  }
  char lockName[1280] = {};
  if (pwFile) pwFile->getLockFileName(lockName);
  bool locked = false;
  if (lockName[0] == '\0' || !lock->createLockFile(lockName)) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__,
             "%s(): Can't create lock file '%s', try to proceed without locking mechanism.\n", fn, lockName);
  } else if (!(locked = lock->lockExclusive(0))) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: Trying to lock the file, 200ms between attempts...\n", fn);
    for (int i = 0; i < PSWD_LOCK_RETRIES && !locked; i++) {
      usleep(PSWD_LOCK_WAIT_MS * 1000);
      locked = lock->lockExclusive(0);
    }
  }
  if (locked) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s(): Lock file '%s' was created\n", fn, lockName);
    if (sess->sessGetBool(SESS_ATTR_PSWD_FROM_FILE)) sess->sessClearPassword();
  }
  int rc = 0;
  {
    const uint8_t init = sess->sessGetUint8(SESS_ATTR_PROMPTED);
    if (sess->sessTestFuncMap(SESS_FUNC_AUTH_VERB) && signedOn && (init == 1 || init == 2)) rc = gVerbs.authenticate(sess);
    else rc = OpenSess(sess);
    if (rc == 0 || rc == PSWD_RC_EXPIRING) {
      Secret next;
      rc = genPassword(sess, next.pswd);
      if (rc != 0) TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: generating a password failed, rc = %d\n", fn, rc);
      if (rc == 0) rc = pswdFGetPassword(sess);
      if (rc == 0) rc = gVerbs.updVerifier(sess, next.pswd);
      if (rc != 0) {
        TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: the password update failed, rc = %d\n", fn, rc);
        sess->sessClose();
      } else {
        sess->sessSetPassword(next.pswd);
        sess->pswdSave = 1;
        rc = pswdFCleanUp(sess);
      }
    }
  }
  if (locked) {
    lock->unlock();
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s(): Lock file '%s' was unlocked\n", fn, lockName);
  }
  lock->closeLockFile();
  delete lock;
  if (rc != 0) {
    sess->sessClearPassword();
    if (rc == PSWD_RC_TOO_LONG && pwFile) {
      clientOptions* o = sessOptions(sess);
      const char* n = sess->sessGetString(SESS_ATTR_AUTH_NODE);
      char node[SESS_PSWD_LEN] = {};
      if (n) strncpy(node, n, sizeof node - 1);
      pwFile->deletePassword(0, node, o ? o->serverName : "");
    }
  }
  sess->sessSetUint8(SESS_ATTR_SESS_TYPE, keptType);
  return rc;
}

int PasswordExpiredPrompt(Sess_o* sess) {
  const cliType_t ct = cuGetClientType(sess);
  const bool uidMode = userIdMode(sess);
  bool adminOnly = false;
  if (ct != ctCLAPI && !psGetpswdA()) {
    const uint8_t who = sess->sessGetUint8(SESS_ATTR_AUTH_WHO), state = sess->sessGetUint8(SESS_ATTR_USERID_STATE);
    const bool idAuth = who == 2 || who == 3 || state == 2 || state == 3;
    if (!uidMode || !idAuth) {
      nlprintf(1831);
      return RC_AUTH_FAILED;
    }
    adminOnly = true;
  }
  char name[SESS_PSWD_LEN] = {};
  const char* uid = sess->sessGetString(SESS_ATTR_USERID);
  snprintf(name, sizeof name, "%s", uidMode && uid && *uid ? uid : nodeName(sess));
  Secret cur, next;
  cur.set(sess->sessGetPassword());
  loginStruct_t r{};
  r.pswdExp.nodeName = name;
  r.pswdExp.password = cur.pswd;
  r.pswdExp.newPassword = next.pswd;
  r.pswdExp.passwordMax = LOGIN_NAME_MAX;
  r.pswdExp.promptStyle = uidMode ? 1 : 0;
  r.pswdExp.showForced = sess->sessGetBool(SESS_ATTR_FORCED_PSWD_CHANGE) ? 1 : 0;
  r.context = sess->loginContext;
  int rc = gsLoginCallback(LOGIN_PSWD_EXPIRED, &r);
  if (rc != 0) return rc;
  if (cur.pswd[0]) sess->sessSetPassword(cur.pswd);

  KeptIdentity kept(sess);
  bool nodeFollows = false;
  if (uidMode) {
    switch (sess->sessGetUint8(SESS_ATTR_PSWD_STATE)) {
      case PSWD_STATE_NODE_EXPIRED: sess->sessSetUint8(SESS_ATTR_SESS_TYPE, SESS_TYPE_NODE_UPDATE); break;
      case PSWD_STATE_USERID_EXPIRED:
      case PSWD_STATE_BOTH_EXPIRED:
        kept.asAdmin();
        nodeFollows = sess->sessGetUint8(SESS_ATTR_PSWD_STATE) == PSWD_STATE_BOTH_EXPIRED && !adminOnly;
        break;
      default: return RC_UNEXPECTED;
    }
  } else {
    sess->sessSetUint8(SESS_ATTR_SESS_TYPE, kept.type >= SESS_TYPE_ADMIN_FIRST ? SESS_TYPE_ADMIN_UPDATE : SESS_TYPE_NODE_UPDATE);
  }
  rc = updateOnNewSession(sess, next.pswd);
  if (rc == 0 && nodeFollows) {
    sess->sessClose();
    sess->sessSetUint8(SESS_ATTR_SESS_TYPE, SESS_TYPE_NODE_UPDATE);
    sess->sessSetUint8(SESS_ATTR_ID_TYPE, kept.idType);
    sess->sessSetString(SESS_ATTR_NODENAME, kept.name);
    sess->sessSetPassword(next.pswd);
    int nrc = updateOnNewSession(sess, next.pswd);
    if (nrc != 0 && sess->sessTestFuncMap(SESS_FUNC_COMPLEX_PSWD))
      TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__,
               "PasswordExpiredPrompt: Unable to set the node's password to match admin's.\n");
    else rc = nrc;
  }
  if (rc == 0) sess->sessSetPassword(next.pswd);
  next.wipe();
  kept.restore();
  return rc;
}

int PasswordExpiring(Sess_o* sess) {
  if (sessPasswordGenerated(sess)) {
    Secret next;
    int rc = genPassword(sess, next.pswd);
    if (rc != 0) {
      // Without a new password the current one stays: it is still valid for some days.
      TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "PasswordExpiring: generating a password failed, rc = %d\n", rc);
      return rc;
    }
    rc = gVerbs.updatePassword(sess, next.pswd, 0);
    if (rc != 0) {
      TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "PasswordExpiring: Unable to set the node password. rc = %d\n", rc);
      return rc;
    }
    sess->sessSetPassword(next.pswd);
    sess->pswdSave = 1;
    return pswdFCleanUp(sess);
  }
  const uint16_t userDays = sess->sessGetUint16(SESS_ATTR_DAYS_TIL_EXP_USERID), nodeDays = sess->sessGetUint16(SESS_ATTR_DAYS_TIL_EXP_NODE);
  uint16_t days = 0;
  switch (sess->sessGetUint8(SESS_ATTR_AUTH_WHO)) {
    case AUTH_WHO_NODE: days = nodeDays; break;
    case AUTH_WHO_USERID: days = userDays; break;
    case AUTH_WHO_BOTH:
      if (userDays == 0) days = nodeDays;
      else if (nodeDays == 0) days = userDays;
      else days = userDays < nodeDays ? userDays : nodeDays;
      break;
    default: break;
  }
  loginStruct_t r{};
  r.daysNotice.number = days;
  r.context = sess->loginContext;
  gsLoginCallback(LOGIN_DAYS_NOTICE, &r);
  return 0;
}

int OpenRegistration(Sess_o* sess) {
  if (!psGetpswdA()) {
    notice(sess, LOGIN_NOTE_REG_NOT_AUTH);
    return PSWD_RC_NODE_UNKNOWN;
  }
  Secret pw;
  char contact[LOGIN_CONTACT_BUF] = {};
  char name[SESS_PSWD_LEN] = {};
  snprintf(name, sizeof name, "%s", nodeName(sess));
  loginStruct_t r{};
  r.openReg.nodeName = name;
  r.openReg.password = pw.pswd;
  r.openReg.passwordMax = LOGIN_NAME_MAX;
  r.openReg.contact = contact;
  r.openReg.contactMax = LOGIN_CONTACT_MAX;
  r.context = sess->loginContext;
  int rc = gsLoginCallback(LOGIN_OPEN_REG, &r);
  if (rc != 0) {
    sess->sessClose();
    sess->sessTerminate();
    return rc;
  }
  sess->sessSetPassword(pw.pswd);
  const uint8_t keptType = sess->sessGetUint8(SESS_ATTR_SESS_TYPE);
  sess->sessClose();
  sess->sessSetUint8(SESS_ATTR_SESS_TYPE, SESS_TYPE_OPEN_REG);
  rc = OpenSess(sess);
  if (rc == 0) rc = gVerbs.openReg(sess, pw.pswd, contact);
  if (rc == 0) {
    sess->sessSetUint8(SESS_ATTR_SESS_TYPE, keptType);
    if (auto* so = dynamic_cast<SessionObject*>(sess)) so->sessSetUint16(SESS_ATTR_SERVER_AFFINITY, 0);
    sess->sessClose();
    sess->pswdSave = 1;
    pswdFCleanUp(sess);
    if (sess->sessGetPassword()[0] == '\0') sess->sessSetPassword(pw.pswd);
    rc = OpenSess(sess);
    return rc == PSWD_RC_EXPIRING ? 0 : rc;
  }
  if (rc == PSWD_RC_EXPIRING) return 0;
  if (rc != RC_SSL_REQUIRED && rc != 81) notice(sess, LOGIN_NOTE_REG_FAILED);
  sess->sessSetUint8(SESS_ATTR_SESS_TYPE, keptType);
  sess->sessClose();
  return rc;
}
