// The server file-space table for backup sets: the object-set query with its volume
// dialogue, the table-of-contents load before a normal query, and their setters.
#include <cstdio>
#include <cstring>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccStatusOutput.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/com/sessattr.h"
#include "common/com/sessfeat.h"
#include "common/cu/cufs.h"
#include "common/cu/cuobjset.h"
#include "common/cu/curemote.h"
#include "common/cu/cutxn.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/fs/fsbackupset.h"
#include "common/string/DStringUtils.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Fills the server file-space table from a backup set and loads a set's table of contents on the
// server. The setters store the set name, name pattern, data types, token and status output that
// the later calls read, so they must run first. The object-set query is a dialogue: a response can
// be a record, a request to confirm, or a volume request that must be answered before reading goes
// on. LoadToc finds the named set, starts the load and polls until it ends; the token it stores
// steers the normal query.
enum : int { kVolumeFirst = OS_RC_VOLUME_FIRST, kVolumeMount = OS_RC_VOLUME_LAST, kVolumeNext = OS_RC_VOLUME_OTHER,
             kConfirm = OS_RC_CONFIRM };
// The name and type sizes are passed to the response call as capacities; a static_assert checks
// that the record's arrays are at least that large.
enum : unsigned { FS_NAME_BUF = 1025, FS_TYPE_BUF = 33, FS_INFO_BUF = 513 };
constexpr uint8_t kTocLoaded = 2;
// The first request starts the load and carries the object ids; later ones ask for progress and
// carry the token instead.
constexpr uint8_t kLoadTocStart = 5, kLoadTocPoll = 2;
constexpr int kLoadTocAborted = RC_OPERAND_AMBIGUOUS;  // the server aborted loading the TOC

}  // namespace

// Stores what CtGetTableObjSet needs under the table's lock. If the copy fails, the old name is
// still dropped, the types are still set, and RC_NO_MEMORY is returned.
int corrSTable_t::ctSetObjSetInfo(uint8_t type, uint8_t objSetDataType, const char* name) {
  MutexDescGuard hold(lock, MutexDescGuard::Kind::nested);
  int rc = hold.result();
  if (rc != 0) return rc;
  // The copy is made before the old name is freed, so the caller may pass the table's current
  // name.
  char* copy = StrDup(name);
  if (name && !copy) rc = RC_NO_MEMORY;
  if (backupSetName) ZORFREE(backupSetName);
  backupSetName = copy;
  tableType = type;
  dataType = objSetDataType;
  return rc;
}

// Sets the text that makes LoadToc do its work. Unlike ctSetObjSetInfo, a failed copy leaves the
// previous value in place.
int corrSTable_t::ctSetBackupSetNames(const char* pattern) {
  char* copy = StrDup(pattern);
  if (pattern && !copy) return RC_NO_MEMORY;
  if (backupSetNames) ZORFREE(backupSetNames);
  backupSetNames = copy;
  return 0;
}

void corrSTable_t::ctSetBackupSetDataType(uint8_t type) { backupSetDataType = type; }

// Just the pointer is stored, so the object must live as long as queries on this table may use it.
void corrSTable_t::ctSetBackupSetStatusOutput(ZccStatusOutput* output) { statusOutput = output; }

uint32_t corrSTable_t::ctGetTocSetToken() { return tocToken; }

// A token other than 0 makes CtGetTableNormal skip LoadToc and send the enhanced query with it; 0
// lets the load run again.
int corrSTable_t::ctSetTocSetToken(uint32_t token) {
  tocToken = token;
  return 0;
}

// Passes a volume request on with the table's set name and data type. failedQuery is set for
// RC_NO_MEMORY alone; with other codes the query ends but the entries read so far are kept.
int corrSTable_t::ctAnswerVolumeRequest(Sess_o* sess, int request, bool* failedQuery) {
  const int rc = hlAnswerVolumeRequest(sess, request, backupSetName, dataType, statusOutput);
  *failedQuery = rc == RC_NO_MEMORY;
  return rc;
}

int corrSTable_t::CtGetTableObjSet(Sess_o* sess) {
  // Without a set name there is nothing to query: the result is 0 and existing entries stay.
  if (!backupSetName) return 0;
  if (!sess) return RC_INVALID_PARM;
  // The session lock before the table's (corrstable.h).
  SessLockGuard session(sess);
  if (!session.held()) return session.result();
  MutexDescGuard hold(lock, MutexDescGuard::Kind::nested);
  int rc = hold.result();
  if (rc != 0) return rc;
  if (ctGetNumEntries() != 0) ctRemTable();
  uint8_t* infoBuf = static_cast<uint8_t*>(ZORCALLOC(1, FS_INFO_BUF));
  fileSpaceInfo_t* rec = static_cast<fileSpaceInfo_t*>(ZORCALLOC(1, sizeof(fileSpaceInfo_t)));
  static_assert(sizeof rec->fsName >= FS_NAME_BUF && sizeof rec->fsType >= FS_TYPE_BUF, "record buffers");
  if (!infoBuf || !rec) {
    rc = RC_NO_MEMORY;
  } else {
    char pattern[] = "*";
    // The query takes the address of the type, so it gets a local copy and the table's dataType
    // stays as it was set.
    uint8_t setType = dataType;
    // Table type 1 gives the flag 0, and every other type gives 1.
    const int serverFlag = tableType != 1 ? 1 : 0;
    const unsigned char unicode = sess->sessIsUnicodeEnabled() ? 1 : 0;
    rc = cuFSObjSetQry(sess, nodeName, pattern, backupSetName, &setType, serverFlag, unicode);
    if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FS, "CtGetTableObjSetLocal: cuFSQry failed rc = %d\n", rc);
  }
  bool failed = false;
  while (rc == 0) {
    memset(rec, 0, sizeof *rec);
    memset(infoBuf, 0, FS_INFO_BUF);
    rec->fsInfo = infoBuf;
    // The length is passed by address, so it is set back to the full buffer size before each
    // response.
    rec->fsInfoLen = FS_INFO_BUF;
    int code = cuGetFSObjSetQryResp(sess, rec->fsName, FS_NAME_BUF, &rec->fsID, rec->fsType, FS_TYPE_BUF, infoBuf,
                                    &rec->fsInfoLen, &rec->dirDelimiter, &rec->codePage, &rec->backStartDate,
                                    &rec->backCompleteDate, &rec->incrImageDate, &rec->fsRenameState);
    // A confirmation request carries no record. After a successful reply the loop reads on; a
    // failed reply's code goes through the tests below like a response code.
    if (code == kConfirm) {
      code = cuConfirmRespNum(sess, 1, 1);
      if (code == 0) continue;
    }
    if (code == 0) {
      if (fsIsFSTypeSupported(rec->dirDelimiter, rec->fsType) != 1) continue;
      int arc = AddCorrItem(rec, sess->sessGetString(SESS_ATTR_HOME_SERVER), sess->sessGetString(SESS_ATTR_SERVER_NAME),
                            sess->sessGetString(SESS_ATTR_NODENAME));
      if (arc != 0) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_FS, "CtGetTableObjSetLocal: AddCorrItem failed rc = %d\n", arc);
        ctRemTable();
        // Setting rc ends the loop. The table is already empty, so failed can stay false.
        rc = RC_NO_MEMORY;
      }
    } else if (code == kVolumeFirst || code == kVolumeMount || code == kVolumeNext) {
      // An answer of 0 keeps rc at 0, and the loop goes on to the next response.
      rc = ctAnswerVolumeRequest(sess, code, &failed);
    } else if (code == ABORT_NO_MATCH || code == ABORT_NO_BACKUP_SET || code == RC_NO_MORE) {
      // These codes end the data, not the call: rc is still 0 here, so a query without a match
      // gives an empty table and success.
      break;
    } else {
      rc = code;
      failed = true;
    }
  }
  if (failed) {
    ctRemTable();
    trLogDiagMsg(trSrcFile, __LINE__, TR_FS, "CtGetTableObjSetLocal: cuGetFSQryResp failed rc = %d\n", rc);
  }
  if (infoBuf) ZORFREE(infoBuf);
  if (rec) ZORFREE(rec);
  hold.unlock();  // the table's lock before the session's
  return rc;
}

// Returns 0 without touching the token when no set names are stored, so CtGetTableNormal can call
// it without checking for that case.
int corrSTable_t::LoadToc(Sess_o* sess) {
  if (!backupSetNames || !*backupSetNames) return 0;
  if (!sess) return RC_INVALID_PARM;
  // If the server lacks the function, the reason it gave is turned into a return code. That
  // conversion is a SessionObject method, hence the cast, and another kind of session gives
  // RC_UNEXPECTED.
  if (!sess->sessTestFuncMap(SESS_FUNC_LOAD_TOC)) {
    auto* so = dynamic_cast<SessionObject*>(sess);
    if (!so) {
      TRACE_VA(TR_FS, trSrcFile, __LINE__, "LoadToc: the server cannot load a table of contents.\n");
      return RC_UNEXPECTED;
    }
    return so->sessFuncMapReasonRCToRC(sess->sessGetUint8(SESS_ATTR_FUNCMAP_REASON), SESS_FUNC_LOAD_TOC);
  }

  int pool = ZORPCREATE(4);
  LinkedList_t* sets = new_LinkedList(nullptr, 0);
  // The id list frees its items itself, while the list of sets has no destructor and its query is
  // given the pool as well.
  LinkedList_t* ids = new_LinkedList(StandardFreeDestructor, 0);
  int rc = 0;
  int sent = 0;
  if (pool < 0 || !sets || !ids) {
    rc = RC_NO_MEMORY;
  } else {
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "LoadToc: Querying backupsets to match %s\n", backupSetNames);
    rc = hlQryBackupSet(sess, sets, pool, sess->sessGetString(SESS_ATTR_FROM_NODE),
                        sess->sessGetString(SESS_ATTR_FROM_OWNER), backupSetNames, HL_OBJSET_BACKUPSET, "*", nullptr,
                        nullptr, nullptr, nullptr, backupSetName, dataType, backupSetDataType, 0, statusOutput);
    if (rc == ABORT_NO_BACKUP_SET) rc = RC_NOTHING_MATCHED;
    uint16_t abortReason = 0;
    if (rc != 0) {
      TRACE_VA(TR_FS, trSrcFile, __LINE__, "LoadToc: Load TOC failed rc %dabortReasonCode %d\n", rc, abortReason);
    } else {
      const backupSetDesc_t* match = nullptr;
      for (llNode_t* n = sets->llGetNextItem(sets, nullptr); n; n = sets->llGetNextItem(sets, n)) {
        const backupSetDesc_t* d = static_cast<const backupSetDesc_t*>(n->data);
        // The whole text must be equal apart from case, and the first such set is taken, even if
        // the query returned more.
        if (d && StriCmp(d->name, backupSetNames) == 0) {
          match = d;
          break;
        }
      }
      // With no matching set, or one without a table of contents, rc and the token stay as they
      // are, and the caller goes on with a query that does not need one.
      if (match && match->tocExists == 1) {
        uint64_t* id = static_cast<uint64_t*>(ZORMALLOC(sizeof(uint64_t)));
        if (!id || !ids->llInsertAtBottom(ids, id)) {
          // The list owns the id once it is inserted, so it is freed by hand just when the
          // insertion failed.
          if (id) ZORFREE(id);
          rc = RC_NO_MEMORY;
        } else {
          *id = match->tocObjId;
          // The 64-bit id is traced as two halves: 0x100000002 appears as 00000001 00000002.
          TRACE_VA(TR_FS, trSrcFile, __LINE__, "LoadToc: attempting load toc for: %s id: %08lu %08lu\n", match->name,
                   static_cast<unsigned long>(*id >> 32), static_cast<unsigned long>(*id & 0xFFFFFFFFu));
          uint32_t token = 0;
          uint8_t status = 0, percent = 0;
          // The delay is used if a response leaves it unchanged; 3 gives a wait argument of 3000.
          uint16_t delay = 3;
          while (abortReason == 0 && status != kTocLoaded) {
            sent++;
            // The first pass sends the ids with token 0. Later passes send no ids and rely on the
            // token filled in by the previous response.
            rc = sent == 1 ? cuSendLoadToc(sess, kLoadTocStart, ids, token, 0)
                           : cuSendLoadToc(sess, kLoadTocPoll, nullptr, token, 0);
            if (rc != 0) break;
            rc = cuGetLoadTocResp(sess, &token, &status, &abortReason, &percent, &delay);
            if (rc != 0) break;
            // The wait is skipped once the load has finished or been aborted, as no further poll
            // follows.
            if (abortReason == 0 && status != kTocLoaded) psThreadDelay(static_cast<unsigned>(delay) * 1000u);
          }
          if (rc == 0 && status == kTocLoaded) {
            TRACE_VA(TR_FS, trSrcFile, __LINE__, "LoadToc: Load TOC went very well. Kudos\n");
            // The token is stored after a complete load and not before, so a failed one leaves the
            // table's token unchanged.
            tocToken = token;
          } else {
            TRACE_VA(TR_FS, trSrcFile, __LINE__, "LoadToc: Load TOC failed rc %dabortReasonCode %d\n", rc,
                     abortReason);
            // An abort arrives inside a response that itself succeeded, with rc 0, so it has to be
            // turned into an error here.
            if (abortReason != 0) rc = kLoadTocAborted;
          }
        }
      }
    }
  }
  // The clean-up also serves a partly failed setup, so each item is tested. The lists go before
  // the pool, and the matched set is no longer used by then.
  if (ids) delete_LinkedList(ids);
  if (sets) delete_LinkedList(sets);
  if (pool >= 0) ZORPDESTROY(pool);
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "LoadToc: Exit LoadToc with rc %d. Sent %d loadToc verbs to server\n", rc,
           sent);
  return rc;
}
