// Changing the node's password on the server over a handle's session, and the node's
// password in the local password file.
#include <cstring>

#include "api/common/apianchor.h"
#include "api/common/apibind.h"
#include "api/common/apiquery.h"
#include "api/zorapi.h"
#include "common/com/ctl/sesspswd.h"
#include "common/com/pswd/pswdf.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/nls/nlmsg.h"
#include "common/ut/base/wipe.h"
#include "common/ut/trace.h"

namespace {

constexpr size_t kPswdMax = 64;

int16_t leave(int16_t rc) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorChangePW", rc);
  return rc;
}

// 0, or the code for a missing or too long password.
int16_t checkTexts(const char* oldPw, const char* newPw) {
  if (!oldPw || !oldPw[0]) return ZOR_RC_NULL_OLDPW;
  if (!newPw || !newPw[0]) return ZOR_RC_NULL_NEWPW;
  if (strnlen(oldPw, kPswdMax + 1) > kPswdMax || strnlen(newPw, kPswdMax + 1) > kPswdMax) return ZOR_RC_PASSWD_TOOLONG;
  return 0;
}

}  // namespace

extern "C" {

int16_t kvtChangePW(kvtUint32_t handle, char* oldPw, char* newPw) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorChangePW ENTRY: zorHandle=%d\n", static_cast<int>(handle));
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return leave(rc);
  if ((rc = anRunStateMachine(a, EV_CHANGE_PW)) != 0) return leave(rc);
  DSDATA* ds = a->dsData;
  if (ds->useKvtBuffers && ds->optP && ds->optP->deduplication) {
    ds->optP->deduplication = 0;
    TRACE_VA(TR_API, trSrcFile, __LINE__, "useKvtBuffers is true and deduplication is set to true, set dedup off.\n");
    nlprintf(7901, "<zorChangePassword>");
  }
  if ((rc = checkTexts(oldPw, newPw)) != 0) return leave(rc);
  auto* s = static_cast<SessionObject*>(ds->sessP);
  // A handle without a session object (its sign-on failed): using it would crash.
  if (!s) return leave(ZOR_RC_NO_SESS_BLK);
  // A user without authority over the password file changes the password only as a
  // virtual node the options named.
  if (!apiPswdAuthorized(ds) && !(ds->optP && ds->optP->virtualNodeInUse == 1)) return leave(ZOR_RC_NOT_ALLOWED);
  char oldPswd[kPswdMax + 1] = {}, newPswd[kPswdMax + 1] = {};
  memcpy(oldPswd, oldPw, strnlen(oldPw, kPswdMax));
  memcpy(newPswd, newPw, strnlen(newPw, kPswdMax));
  s->sessSetUint32(SESS_ATTR_PARENT_AFFINITY, 0);
  rc = static_cast<int16_t>(NewPassword(s, oldPswd, newPswd));
  encWipe(oldPswd, sizeof oldPswd);
  encWipe(newPswd, sizeof newPswd);
  if (rc != 0) return leave(rc);
  // The session's own copy of the password follows the change, for a later re-sign-on.
  if (ds->clientPassword) {
    encWipe(ds->clientPassword, 65);
    memcpy(ds->clientPassword, newPw, strnlen(newPw, kPswdMax));
  }
  if (!ds->fsTable && (rc = GetMyFSTable(ds)) != 0) return leave(rc);
  policyObject_t* p = s->sessGetPolicyObject();
  const char* node = s->sessGetString(SESS_ATTR_FROM_NODE);
  apiPolicyLock();
  rc = p && p->psqSendQuery ? static_cast<int16_t>(p->psqSendQuery(p, s, node ? node : "")) : ZOR_RC_UNEXPECTED;
  apiPolicyUnlock();
  if (rc != 0) return leave(rc);
  return leave(anFinishStateMachine(a));
}

int16_t zorChangePW(zorUint32_t handle, char* oldPw, char* newPw) {
  int16_t rc = checkTexts(oldPw, newPw);
  if (rc != 0) return rc;
  char oldPswd[kPswdMax + 1] = {}, newPswd[kPswdMax + 1] = {};
  memcpy(oldPswd, oldPw, strnlen(oldPw, kPswdMax));
  memcpy(newPswd, newPw, strnlen(newPw, kPswdMax));
  rc = kvtChangePW(handle, oldPswd, newPswd);
  encWipe(oldPswd, sizeof oldPswd);
  encWipe(newPswd, sizeof newPswd);
  return rc;
}

int zorGetPassword(char* nodeName, char* serverName, unsigned char* key, char* password) {
  if (!password) return 0;
  encWipe(password, kPswdMax + 1);
  if (!pwFile || !nodeName || !serverName) return 0;
  char* got = nullptr;
  const int rc = pwFile->getPassword(PSWD_NODE, got, nullptr, nodeName, serverName, key, false);
  if (rc != 0 || !got) {
    PasswordFile::secureFree(got, PSWD_BUF);
    return 0;
  }
  memcpy(password, got, strnlen(got, kPswdMax));
  PasswordFile::secureFree(got, PSWD_BUF);
  return 1;
}

int zorSetPassword(char* nodeName, char* serverName, unsigned char* key, char* password) {
  // A password longer than 64 characters would overrun the password file's record.
  if (!pwFile || !nodeName || !serverName || !password || strnlen(password, kPswdMax + 1) > kPswdMax) return 0;
  return pwFile->setPassword(PSWD_NODE, password, nodeName, serverName, key) == 0 ? 1 : 0;
}

}  // extern "C"
