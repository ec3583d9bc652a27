// The server file-space table filled from the server's file-space query.
#include <cstring>

#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/cu/cufs.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/fs/psoper.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Fills the server file-space table by sending one query and turning each response record into a
// pool entry. The session lock is taken first, then the table's, and both are held for the whole
// exchange. If no table-of-contents token is set, LoadToc runs first, and the token decides which
// form of query is sent. Records of unsupported file-system types are passed over. A failure while
// reading or adding empties the table, so callers do not work with a partial list.
enum : unsigned { FS_INFO_BUF = 513 };

}  // namespace

int corrSTable_t::AddCorrItem(const fileSpaceInfo_t* r, const char* homeServer, const char* server,
                              const char* node) {
  if (!r || pool < 0) return RC_NO_MEMORY;
  _CorrSInfo* e = static_cast<_CorrSInfo*>(mpAlloc(pool, sizeof(_CorrSInfo)));
  if (!e) return RC_NO_MEMORY;
  memset(e, 0, sizeof *e);
  e->fsName = mpStrDup(pool, r->fsName);
  // Both fields point to the same pool text, so a change made in place through one shows in the
  // other.
  e->fsAccess = e->fsName;
  e->fsID = r->fsID;
  e->fsType = mpStrDup(pool, r->fsType);
  e->dirDelimiter = r->dirDelimiter;
  e->codeSetType = r->codePage;
  e->backStartDate = r->backStartDate;
  e->backCompleteDate = r->backCompleteDate;
  e->incrImageDate = r->incrImageDate;
  e->deleteDate = r->deletionDate;
  e->fsRenameState = r->fsRenameState;
  e->maxPathLength = r->maxPathLength;
  e->objectCount = r->objectCount;
  e->capacity = r->capacity;
  e->occupancy = r->occupancy;
  e->lastReplStartDate = r->lastReplStartDate;
  e->lastReplCmpltDate = r->lastReplCmpltDate;
  e->lastBackOpDate = r->lastBackOpDate;
  e->lastArchOpDate = r->lastArchOpDate;
  e->lastSpMgOpDate = r->lastSpMgOpDate;
  // The entry keeps at most 8 bytes: of 20 received, 8 are copied; of 3, the remaining 5 stay zero
  // from the memset.
  if (r->fsInfo) memcpy(e->fsInfo, r->fsInfo, r->fsInfoLen < 8 ? r->fsInfoLen : 8);
  // The flag is 0 just when the platform calls the file system case-insensitive and the table's
  // own caseSensitivity setting is 0.
  e->caseSensitive = (!psIsFSCaseInsensitive(r->fsName) || caseSensitivity != 0) ? 1 : 0;

  // The replication state is checked only while a replication server may take over
  // (the options name one); otherwise every data type counts as not stored locally.
  const clientOptions* o = optGetThreadOptionP();
  if (o && o->replFailover) {
    fsCompareFSQryRespTimes(e->fsName, homeServer, node, &e->lastBackOpDate, CT_DATA_BACKUP, &e->replStatus[0],
                            server);
    fsCompareFSQryRespTimes(e->fsName, homeServer, node, &e->lastArchOpDate, CT_DATA_ARCHIVE, &e->replStatus[1],
                            server);
    fsCompareFSQryRespTimes(e->fsName, homeServer, node, &e->lastSpMgOpDate, CT_DATA_SPACEMGMT, &e->replStatus[2],
                            server);
  } else {
    e->replStatus[0] = e->replStatus[1] = e->replStatus[2] = CT_REPL_NOT_STORED;
  }
  e->failOverWriteDelay = static_cast<int32_t>(r->failOverWriteDelay);

  if (TR_FS) {
    char d[DATE_TEXT_SIZE], t[DATE_TEXT_SIZE];
    dateFmt(&e->backStartDate, d, t);
    // Byte 7 holds a letter's number: 3 + 0x40 is 0x43, 'C'. Zero is traced as '-'.
    char letter = e->fsInfo[7] ? static_cast<char>(e->fsInfo[7] + 0x40) : '-';
    trNlsPrintf(trSrcFile, __LINE__, 20622, e->fsName ? e->fsName : "", e->fsID, d, t, letter);
  }
  e->node = list->llInsertAtBottom(list, e);
  // The entry is already in the list when a missing copy is noticed; the callers then empty the
  // table.
  if (!e->fsName || !e->fsType || !e->node) return RC_NO_MEMORY;
  return 0;
}

int corrSTable_t::CtGetTableNormal(Sess_o* sess, int enhanced) {
  if (!sess) return RC_INVALID_PARM;
  cliType_t clientType = ctCLBackup;
  optGetClientType(&clientType);
  // The session lock before the table's (corrstable.h).
  SessLockGuard session(sess);
  // The guards release in reverse order on every return: the table's lock first, then the
  // session's.
  if (!session.held()) return session.result();
  MutexDescGuard table(lock, MutexDescGuard::Kind::nested);
  int rc = table.result();
  if (rc != 0) return rc;
  // One info buffer serves all records, because AddCorrItem copies what it needs before the next
  // response arrives.
  uint8_t* infoBuf = static_cast<uint8_t*>(ZORCALLOC(1, FS_INFO_BUF));
  fileSpaceInfo_t* rec = static_cast<fileSpaceInfo_t*>(ZORCALLOC(1, sizeof(fileSpaceInfo_t)));
  if (!infoBuf || !rec) {
    ZORFREE(infoBuf);
    ZORFREE(rec);
    return RC_NO_MEMORY;
  }
  if (ctGetNumEntries() != 0) ctRemTable();

  if (tocToken == 0) {
    rc = LoadToc(sess);
    // From the query below, RC_FS_NOT_ON_SERVER means an empty table and success. From the load it
    // becomes 42 and ends the call.
    if (rc == RC_FS_NOT_ON_SERVER && backupSetNames && *backupSetNames) rc = 42;
    if (rc != 0) {
      ZORFREE(infoBuf);
      ZORFREE(rec);
      return rc;
    }
  }
  char pattern[] = "*";
  const uint8_t unicode = sess->sessIsUnicodeEnabled() ? 1 : 0;
  // LoadToc may have set the token just above, so it is tested again. A token of 7 leads to the
  // enhanced query even when enhanced is 0.
  if (tocToken == 0 && !enhanced)
    rc = cuFSQry(sess, nodeName, pattern, unicode);
  else
    rc = cuFSQryEnhanced(sess, nodeName, pattern, unicode, tocToken);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 20617, nodeName ? nodeName : "", rc);
  } else {
    if (TR_FS) trNlsPrintf(trSrcFile, __LINE__, 20619);
    const char* platform = sess->sessGetString(SESS_ATTR_PLATFORM);
    const bool nas = (platform && strcmp(platform, "KVTNAS") == 0) || clientType == 4;
    for (;;) {
      memset(rec, 0, sizeof *rec);
      // The memset clears this pointer too, so it has to be set again for each record.
      rec->fsInfo = infoBuf;
      rc = cuGetFSQryResp(sess, rec, sizeof rec->fsName, sizeof rec->fsType);
      if (rc != 0) break;
      // The delimiter is cleared before the type check, so both that check and the stored entry
      // see 0.
      if (nas) rec->dirDelimiter = 0;
      if (fsIsFSTypeSupported(rec->dirDelimiter, rec->fsType) != 1) continue;
      int arc = AddCorrItem(rec, sess->sessGetString(SESS_ATTR_HOME_SERVER), sess->sessGetString(SESS_ATTR_SERVER_NAME),
                            sess->sessGetString(SESS_ATTR_NODENAME));
      if (arc != 0) {
        trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 20618, static_cast<int>(sizeof(_CorrSInfo)));
        ctRemTable();
        rc = RC_NO_MEMORY;
        break;
      }
    }
    // Running out of records and having no file spaces both count as success. After a failed add
    // the table has already been emptied and the failure logged.
    if (rc == RC_NO_MORE || rc == RC_FS_NOT_ON_SERVER) {
      rc = 0;
    } else if (rc != RC_NO_MEMORY) {
      ctRemTable();
      trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 20623, rc);
    }
  }
  ZORFREE(infoBuf);
  ZORFREE(rec);
  return rc;
}
