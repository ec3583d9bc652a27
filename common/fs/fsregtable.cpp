// The server file-space table's registration: fsCheckAdd under the table's lock, and the
// table kept in step with what the server answered.
#include <cstdio>

#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/cu/cufs.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsreg.h"
#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"

namespace {
enum : unsigned { FS_INFO_BUF = 513 };
}  // namespace

int corrSTable_t::ctCheckAddFileSpace(Sess_o* sess, const char* fsName, uint8_t driveNumber, uint32_t* fsIDOut,
                                      fileSpec_t* fspec) {
  if (sess == nullptr || fsName == nullptr || fspec == nullptr) return RC_INVALID_PARM;
  // The registration talks to the server: the session lock before the table's
  // (corrstable.h).
  SessLockGuard session(sess);
  if (!session.held()) return session.result();
  int rc = ctLockTable();
  if (rc != 0) return rc;
  fileSpaceInfo_t* rec = static_cast<fileSpaceInfo_t*>(zorCalloc(1, sizeof(fileSpaceInfo_t), trSrcFile, __LINE__));
  uint8_t* infoBuf = static_cast<uint8_t*>(zorCalloc(1, FS_INFO_BUF, trSrcFile, __LINE__));
  if (rec == nullptr || infoBuf == nullptr) {
    if (rec) zorFree(rec, trSrcFile, __LINE__);
    if (infoBuf) zorFree(infoBuf, trSrcFile, __LINE__);
    ctUnlockTable();
    return RC_NO_MEMORY;
  }
  snprintf(rec->fsName, sizeof rec->fsName, "%s", fsName);
  rec->driveNumber = driveNumber;
  rec->dirDelimiter = fspec->dirDelimiter;
  rec->fsInfo = infoBuf;
  rc = fsCheckAdd(sess, rec, fspec);
  if (rc == 0 || rc == RC_FS_READ_ONLY_ADD) {
    uint32_t id = rec->fsID;
    // The entry's add is not checked: the file space is on the server and its id goes
    // back either way.
    if (rec->added == 1) {
      // A file space registered just now replaces any stale entry of its id.
      if (_CorrSInfo* old = ctFindItem(id, nullptr)) list->llDeleteItem(list, old->node);
      AddCorrItem(rec, sess->sessGetString(SESS_ATTR_HOME_SERVER), sess->sessGetString(SESS_ATTR_SERVER_NAME),
                  sess->sessGetString(SESS_ATTR_NODENAME));
    } else if (ctFindItem(id, nullptr) == nullptr) {
      AddCorrItem(rec, sess->sessGetString(SESS_ATTR_HOME_SERVER), sess->sessGetString(SESS_ATTR_SERVER_NAME),
                  sess->sessGetString(SESS_ATTR_NODENAME));
    }
  } else if (rc == RC_FS_NOT_ON_SERVER) {
    rc = RC_FS_REG_NOT_FOUND;
  }
  if (fsIDOut) *fsIDOut = rec->fsID;
  zorFree(infoBuf, trSrcFile, __LINE__);
  zorFree(rec, trSrcFile, __LINE__);
  ctUnlockTable();
  return rc;
}
