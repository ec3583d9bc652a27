// Opening a session: the connection, then the sign-on sequence installed in the session.
#include "common/com/sess.h"

#include "common/com/ctl/keyring.h"
#include "common/com/ctl/sesscntl.h"
#include "common/opt/optstore.h"
#include "common/com/pswd/psident.h"
#include "common/com/ctl/sesspswd.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

int OpenSess(Sess_o* sess) {
  if (sess == nullptr) return RC_INVALID_PARM;
  int rc = sess->sessOpen();
  if (rc != 0) return rc;
  if (sess->negotiate == nullptr) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "OpenSess: no sign-on sequence is installed in the session\n");
    return RC_UNEXPECTED;
  }
  rc = sess->negotiate(sess);
  if (rc == 0 || rc == PSWD_RC_EXPIRING) {
    const char* objOwner = sess->sessGetString(SESS_ATTR_FROM_OWNER);
    if (objOwner == nullptr || objOwner[0] == '\0') {
      const char* owner = sess->sessGetString(SESS_ATTR_OWNER);
      sess->sessSetString(SESS_ATTR_FROM_OWNER, owner ? owner : "");
    }
    clientOptions* o = sess->sessGetOptions();
    if (o && o->migrateEncryptKey && psGetpswdA()) migrateEncryptKey(sess);
  }
  return rc;
}
