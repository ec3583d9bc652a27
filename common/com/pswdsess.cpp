// The node-password routines around sign-on and the other credentials of a session, over
// the process's password-file object.  Apart from the password front end so that a
// program that only reads the file (the trusted agent) links no session code.
#include "common/com/pswd/pswdf.h"

#include <cstring>

#include "common/com/pswdsess.h"
#include "common/com/sess.h"
#include "common/enc/crypto.h"
#include "common/opt/cllogin.h"
#include "common/opt/optstore.h"
#include "common/com/pswd/pspswd.h"
#include "common/com/pswd/psident.h"
#include "common/com/sessfeat.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {
// Finds the password a sign-on needs and brings the password file up to date afterwards.
// pswdFGetPassword puts a password into the session, from the file or from the prompt hook, and
// leaves marks that tell which; pswdFCleanUp later acts on these marks, saving a prompted password
// or clearing one read from the file. The two routines for other credentials open the file on
// demand and derive a key from the entity for the length of one call. They share pwFile, which
// stays in place for later calls.
enum : int { PW_GENERATE = 1 };
}  // namespace

int pswdFGetPassword(Sess_o* sess) {
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "Entering pswdFGetPassword()\n");
  if (!sess) return RC_INVALID_PARM;
  const char* held = sess->sessGetPassword();
  // A password already held wins: neither the file nor the prompt is asked, and the marks stay as
  // they are.
  if (held && *held) return 0;
  clientOptions* o = sess->sessGetOptions();
  if (!o) o = optGetThreadOptionP();
  const bool authorized = psGetpswdA() == 1;
  const bool promptStore = sess->sessGetBool(SESS_ATTR_USERID_AUTH_REQ) && sess->sessTestFuncMap(SESS_FUNC_USERID_AUTH) && authorized;
  const uint8_t kind = sess->sessGetUint8(SESS_ATTR_USERID_STATE), mark = sess->sessGetUint8(SESS_ATTR_AUTH_WHO);
  // With user id authentication in force the prompt is asked without a look at the file, except
  // for kind 1 whose mark is neither 2 nor 3.
  if ((kind != 1 || mark == 2 || mark == 3) && !sess->sessGetBool(SESS_ATTR_NO_AUTH) && promptStore) {
    int rc = sess->promptPassword ? sess->promptPassword(sess) : RC_UNEXPECTED;
    if (rc != 0) return rc;
    // In this branch a prompted password is kept for the file for kind 3 alone; the prompt further
    // down keeps it whatever the kind.
    if (kind == 3) sess->pswdSave = 1;
    return 0;
  }
  char node[PSWD_BUF] = {};
  // At most 64 of the 65 zeroed bytes are written, so the name stays terminated.
  if (const char* n = sess->sessGetString(SESS_ATTR_AUTH_NODE)) strncpy(node, n, PSWD_SLOT);
  char* pw = nullptr;
  int rc = pwFile ? pwFile->getPassword(PSWD_NODE, pw, nullptr, node, o ? o->serverName : "", nullptr, false)
                  : PSWD_RC_NONE;
  if (rc == 0 && pw) {
    sess->sessSetPassword(pw);
    PasswordFile::secureFree(pw, PSWD_BUF);
    // This mark makes pswdFCleanUp drop the password again, so the next sign-on reads the file
    // anew.
    sess->sessSetBool(SESS_ATTR_PSWD_FROM_FILE, true);
    return 0;
  }
  // Without authorization there is no prompt to fall back on, and the caller gets the file's own
  // code.
  if (!authorized) return rc;
  const uint8_t expire = sess->sessGetUint8(SESS_ATTR_SESS_TYPE);
  if (expire != SESS_TYPE_NODE_UPDATE && expire != SESS_TYPE_ADMIN_UPDATE && sess->sessGetBool(SESS_ATTR_USERID_AUTH_REQ) && sess->sessTestFuncMap(SESS_FUNC_USERID_AUTH) &&
      sess->sessGetUint8(SESS_ATTR_PSWD_STATE) != PSWD_STATE_ACCEPTED) {
    if (sess->sessGetBool(SESS_ATTR_CLOSE_ON_NO_PSWD)) {
      sess->sessClose();
      // Set after the close, so a later call gets past the test above and reaches the prompt.
      sess->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_ACCEPTED);
    }
    // A missing password keeps its own code; other file errors are reported as failed
    // authentication.
    return rc == PSWD_RC_NONE ? PSWD_RC_NONE : RC_AUTH_FAILED;
  }
  int prc = sess->promptPassword ? sess->promptPassword(sess) : RC_UNEXPECTED;
  if (prc == 0) {
    sess->pswdSave = 1;
    return 0;
  }
  // An API client whose prompt fails is told that no password is stored, if that was the file's
  // answer.
  if (prc == RC_AUTH_FAILED && sess->sessGetClientType() == ctCLAPI && rc == PSWD_RC_NONE) return PSWD_RC_NONE;
  return prc;
}

int pswdFCleanUp(Sess_o* sess) {
  if (!sess) return RC_INVALID_PARM;
  int rc = 0;
  clientOptions* o = sess->sessGetOptions();
  if (!o) o = optGetThreadOptionP();
  if (sess->pswdSave) {
    if (o && o->passwordAccess == PW_GENERATE && pwFile) {
      char node[PSWD_BUF] = {};
      if (const char* n = sess->sessGetString(SESS_ATTR_AUTH_NODE)) strncpy(node, n, PSWD_SLOT);
      // The old record goes before the new one is written. Its result is not looked at, since
      // there may be no record yet.
      pwFile->deletePassword(PSWD_NODE, node, o->serverName);
      rc = pwFile->setPassword(PSWD_NODE, sess->sessGetPassword(), node, o->serverName, nullptr);
      if (rc == -1) {
        const char* name = pwFile->getFileName() ? pwFile->getFileName() : "";
        TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "pswdFCleanUp: the password file %s cannot be written\n", name);
        loginStruct_t notice;
        notice.notice.code = LOGIN_NOTE_PSWD_NOT_SAVED;
        notice.notice.text = name;
        notice.context = sess->loginContext;
        gsLoginCallback(LOGIN_NOTICE, &notice);
      }
    }
    // Cleared after a failed write too, so a later call does not try the save again.
    sess->pswdSave = 0;
  }
  // Has to follow the save, which reads the password out of the session.
  if (sess->sessGetBool(SESS_ATTR_PSWD_FROM_FILE)) sess->sessClearPassword();
  return rc;
}

// Opens the process's password file from the session's options when it is not open yet.
static int openPwFile(Sess_o* sess, const char* fn) {
  // The first session to get here decides the file; the options of later sessions are not
  // consulted.
  if (pwFile) return 0;
  if (!sess) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: sessP cannot be NULL.\n", fn);
    return RC_INVALID_PARM;
  }
  clientOptions* o = sess->sessGetOptions();
  if (!o) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: optP cannot be NULL.\n", fn);
    return RC_INVALID_PARM;
  }
  pwFile = new_PasswordFile(o);
  return pwFile ? 0 : RC_NO_MEMORY;
}

int pswdFSetOtherPswd(Sess_o* sess, char* entity, char* user, char* password, char type) {
  const char* fn = "pswdFSetOtherPswd";
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: ENTER\n", fn);
  if (int orc = openPwFile(sess, fn)) return orc;
  unsigned char key[16];
  // The key depends on the entity, so pswdFGetOtherPswd must be given the same entity to read the
  // password back.
  if (psSetUpCryptoKey(key, entity) != 1) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: failed to generate encryption key.\n", fn);
    encWipe(key, sizeof key);
    return -1;
  }
  // The entity stands in the server's place and the user in the node's.
  int rc = pwFile->setPassword(type, password, user, entity, key);
  encWipe(key, sizeof key);
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: EXIT, rc = %d.\n", fn, rc);
  return rc;
}

int pswdFGetOtherPswd(Sess_o* sess, char* entity, char* user, char* password, char type) {
  const char* fn = "pswdFGetOtherPswd";
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: ENTER. Getting password for server <%s>.\n", fn,
           entity ? entity : "");
  if (int orc = openPwFile(sess, fn)) return orc;
  unsigned char key[16];
  if (psSetUpCryptoKey(key, entity) != 1) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: failed to generate encryption key.\n", fn);
    encWipe(key, sizeof key);
    return -1;
  }
  char* pw = nullptr;
  int rc = pwFile->getPassword(type, pw, nullptr, user, entity, key, false);
  if (rc == 0 && pw) {
    // password needs room for PSWD_BUF bytes; it keeps its old content when the read fails.
    strcpy(password, pw);
    PasswordFile::secureFree(pw, PSWD_BUF);
  }
  encWipe(key, sizeof key);
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: EXIT, rc=%d.\n", fn, rc);
  return rc;
}
