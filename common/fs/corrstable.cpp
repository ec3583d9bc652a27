// The server file-space table: construction, look-ups, getters and the integrity
// and replication checks.  The fill from the server's query is in corrsfill.cpp.
#include "common/fs/corrstable.h"

#include <cstring>
#include <string>

#include "common/ba/db/nrtable.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/com/sess.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/string/DStringUtils.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/fs/psoper.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Keeps a table of server file spaces as a lock, a linked list and a memory pool, made together by
// new_CorrSTable and torn down by delete_CorrSTable. ctGetTable chooses a fill by tableType;
// ctFindItem, the ctGetNextItem walk and the getters then work on pointers to the entries
// themselves. ctRemTable drops list and pool together, so no entry pointer may be kept across it.
// The integrity check weighs an entry's dates against the policy, while the replication check
// needs no table and compares a server date with the locally stored one.
dsCompare_t mapCmp(int c) { return c == 0 ? DS_CMP_EQUAL : c > 0 ? DS_CMP_GREATER : DS_CMP_LESS; }

// The date getters share this reader and name their field by member pointer; a null entry yields
// an all-zero date.
nfDate dateOf(const _CorrSInfo* e, nfDate _CorrSInfo::*field) {
  nfDate d;
  if (e)
    d = e->*field;
  else
    memset(&d, 0, sizeof d);
  return d;
}

// The session mode of a fail-over session.
constexpr uint8_t kFailOverSession = 4;

// The year is held high byte first: 0x07 and 0xE8 give 7 * 256 + 232 = 2024. ctCheckFSIntegrity
// takes year 0 for a missing date.
unsigned yearOf(const nfDate& d) { return (static_cast<unsigned>(d.year[0]) << 8) | d.year[1]; }

}  // namespace

namespace {

// The status messages' look-up of a file space's server name.
bool serverFsName(corrSTable_t* table, uint32_t fsID, std::string* name) {
  _CorrSInfo* e = table->ctFindItem(fsID, nullptr);
  const char* n = e ? table->ctGetFilespaceName(e) : nullptr;
  // An empty name counts as not found, and *name then keeps its old value.
  if (!n || !*n) return false;
  *name = n;
  return true;
}

}  // namespace

corrSTable_t* new_CorrSTable(const char* nodeName, const char* backupSetNames, uint32_t tocToken,
                             uint8_t backupSetDataType, const char* backupSetName, uint8_t dataType) {
  // The resolver gets its table as an argument and keeps no state, so setting it again for each
  // new table changes nothing.
  ccSetFsNameResolver(serverFsName);
  corrSTable_t* t = static_cast<corrSTable_t*>(ZORCALLOC(1, sizeof(corrSTable_t)));
  if (!t) return nullptr;
  t->pool = ZORPCREATE(1);
  t->nodeName = StrDup(nodeName);
  t->backupSetNames = StrDup(backupSetNames);
  t->backupSetName = StrDup(backupSetName);
  t->tocToken = tocToken;
  t->backupSetDataType = backupSetDataType;
  t->dataType = dataType;
  t->list = new_LinkedList(ctDeletePrivData, 0);
  t->lock = pkCreateMutex();
  const clientOptions* o = optGetThreadOptionP();
  // Type 1 is not chosen here. Type 0 leads ctGetTable to the normal query, any other type to the
  // object-set fill.
  t->tableType = (o && o->localBackupSet) ? 2 : 0;
  // List, lock and pool must all exist; otherwise valid stays 0, the partly built table is torn
  // down and the caller gets null.
  if (t->list && t->lock && t->pool >= 0) t->valid = 1;
  if (!t->valid) {
    delete_CorrSTable(t);
    return nullptr;
  }
  return t;
}

void delete_CorrSTable(corrSTable_t* t) {
  if (!t) return;
  // Emptying needs the lock, so it is skipped when the lock was never made. It leaves a fresh pool
  // behind, which is why the pool is still destroyed below.
  if (t->lock) t->ctRemTable();
  if (t->list) delete_LinkedList(t->list);
  if (t->pool != -1) zorpDestroy(t->pool, __FILE_NAME__, __LINE__);
  if (t->nodeName) ZORFREE(t->nodeName);
  if (t->backupSetNames) ZORFREE(t->backupSetNames);
  if (t->backupSetName) ZORFREE(t->backupSetName);
  if (t->lock) pkDestroyMutex(t->lock);
  ZORFREE(t);
}

// The entry itself belongs to the pool and is not freed here. Private data lies outside the pool
// and would leak if only the pool were destroyed. Clearing the pointer makes a second call on the
// same entry do nothing.
void ctDeletePrivData(void* entry) {
  _CorrSInfo* e = static_cast<_CorrSInfo*>(entry);
  if (e && e->privData) {
    ZORFREE(e->privData);
    e->privData = nullptr;
  }
}

int corrSTable_t::ctGetTable(Sess_o* sess) {
  if (tableType == 0) return CtGetTableNormal(sess, 0);
  return CtGetTableObjSet(sess);
}

int corrSTable_t::ctGetTableForToken(Sess_o* sess, uint32_t token) {
  // The token stays in the table after this call instead of applying to this one fill.
  tocToken = token;
  return ctGetTable(sess);
}

int corrSTable_t::ctGetTableEnhanced(Sess_o* sess) {
  // Only the normal query has an enhanced form; for backup sets this equals ctGetTable.
  if (tableType == 0) return CtGetTableNormal(sess, 1);
  return ctGetTable(sess);
}

int corrSTable_t::ctRemTable() {
  MutexDescGuard hold(lock, MutexDescGuard::Kind::nested);
  if (int rc = hold.result(); rc != 0) return rc;
  // The list is emptied before the pool goes, because the element destructor reads privData from
  // entries that live in the pool.
  if (list && !list->llIsEmpty(list)) list->llDeleteAllItems(list);
  if (pool != -1) zorpDestroy(pool, __FILE_NAME__, __LINE__);
  pool = ZORPCREATE(1);
  backupSetDataType = 0;
  return 0;
}

uint32_t corrSTable_t::ctGetNumEntries() { return list ? list->llGetNumItems(list) : 0; }

_CorrSInfo* corrSTable_t::ctGetNextItem(_CorrSInfo* prev) {
  if (!list) return nullptr;
  // The node kept in the entry is the cursor, so separate walks do not disturb each other, but
  // prev must still be in the list.
  llNode_t* n = list->llGetNextItem(list, prev ? prev->node : nullptr);
  return n ? static_cast<_CorrSInfo*>(n->data) : nullptr;
}

dsCompare_t SearchOnfsID(void* entry, void* key) {
  const _CorrSInfo* e = static_cast<const _CorrSInfo*>(entry);
  // Every mismatch answers greater, whichever id is larger, so this fits an equality search and
  // not a sort.
  return e->fsID == *static_cast<const uint32_t*>(key) ? DS_CMP_EQUAL : DS_CMP_GREATER;
}

dsCompare_t SearchOnFilespace(void* entry, void* key) {
  const _CorrSInfo* e = static_cast<const _CorrSInfo*>(entry);
  const char* k = static_cast<const char*>(key);
  const char* s = e->fsName ? e->fsName : "";
  // The entry's own flag selects the compare: the key "/DATA" finds "/data" only if that entry is
  // not case-sensitive.
  return mapCmp(e->caseSensitive ? StrCmp(s, k) : StriCmp(s, k));
}

_CorrSInfo* corrSTable_t::ctFindItem(uint32_t fsID, const char* fsName) {
  if (!list || list->llIsEmpty(list)) return nullptr;
  llNode_t* n;
  // The id wins over the name: with fsID 7 and a name, the name is ignored even if no entry has id
  // 7. An entry with id 0 can be found only by name.
  if (fsID != 0) {
    n = list->llFindItem(list, &fsID, SearchOnfsID);
  } else if (fsName) {
    n = list->llFindItem(list, const_cast<char*>(fsName), SearchOnFilespace);
  } else {
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "fsFindDrive: No valid search criteria given.\n");
    return nullptr;
  }
  return n ? static_cast<_CorrSInfo*>(n->data) : nullptr;
}

namespace {
int SortOnFilespace(const void* a, const void* b) {
  // qsort passes the addresses of array slots, and each slot holds an entry pointer, hence the
  // extra dereference.
  const _CorrSInfo* x = *static_cast<_CorrSInfo* const*>(a);
  const _CorrSInfo* y = *static_cast<_CorrSInfo* const*>(b);
  return StrCmp(x->fsName ? x->fsName : "", y->fsName ? y->fsName : "");
}
}  // namespace

_CorrSInfo** corrSTable_t::ctMakeIndexArray() {
  uint32_t n = ctGetNumEntries();
  // At least one slot is requested, so an empty table still gives a non-null array. No null
  // terminator is added; the caller needs the entry count to know where the array ends.
  _CorrSInfo** a = static_cast<_CorrSInfo**>(ZORCALLOC(n ? n : 1, sizeof(_CorrSInfo*)));
  if (!a) return nullptr;
  uint32_t i = 0;
  for (_CorrSInfo* e = ctGetNextItem(nullptr); e && i < n; e = ctGetNextItem(e)) a[i++] = e;
  qsort(a, i, sizeof *a, SortOnFilespace);
  return a;
}

void corrSTable_t::ctSetCaseSensitivity(int flag) { caseSensitivity = flag; }
// Because the lock nests, a thread holding it through this call can still use ctRemTable; each
// acquire needs its own ctUnlockTable.
int corrSTable_t::ctLockTable() { return pkAcquireMutexNested(lock); }
int corrSTable_t::ctUnlockTable() { return pkReleaseMutexNested(lock); }

int corrSTable_t::ctSetTableType(uint8_t) {
  int rc = pkAcquireMutexNested(lock);
  if (rc != 0) return rc;
  return pkReleaseMutexNested(lock);
}

int corrSTable_t::ctTempSetFromNode(const char* name) {
  MutexDescGuard hold(lock, MutexDescGuard::Kind::nested);
  int rc = hold.result();
  if (rc != 0) return rc;
  char* copy = StrDup(name);
  // The copy is made before the old name is freed, so running out of memory leaves the old name in
  // place.
  if (name && !copy) rc = RC_NO_MEMORY;
  else {
    ZORFREE(nodeName);
    nodeName = copy;
  }
  return rc;
}

int ctTempSetFromNode(corrSTable_t* table, const char* name) {
  return table ? table->ctTempSetFromNode(name) : RC_INVALID_PARM;
}

int corrSTable_t::ctCheckFSIntegrity(Sess_o* sess, const char* fsName) {
  static const char* const kNames[] = {"is_integral", "no_fs", "incr_date", "del_date", "pol_date"};
  nfDate polDate;
  // Without a session, policy object or header the activation date stays zero, so the policy test
  // does not reject a real start date.
  memset(&polDate, 0, sizeof polDate);
  policyObject_t* pol = sess ? sess->sessGetPolicyObject() : nullptr;
  if (pol && pol->psqGetPolHdr) {
    const pmPolicyHdr* h = pol->psqGetPolHdr(pol, 0);
    if (h) polDate = h->actDate;
  }
  int result;
  _CorrSInfo* e = ctFindItem(0, fsName);
  // The first failing test decides the answer. A backup started exactly at policy activation gets
  // CT_POL_DATE, since that test includes equality; one started exactly at the deletion date
  // passes, since that test is strict.
  if (!e) {
    result = CT_NO_FS;
  } else if (yearOf(e->backStartDate) == 0 || yearOf(e->backCompleteDate) == 0) {
    result = CT_INCR_DATE;
  } else if (dateCmp(&e->backStartDate, &polDate) <= 0) {
    result = CT_POL_DATE;
  } else if (dateCmp(&e->backStartDate, &e->deleteDate) < 0) {
    result = CT_DEL_DATE;
  } else {
    result = CT_IS_INTEGRAL;
  }
  // The override replaces every earlier answer, even CT_NO_FS, so an integral result in this mode
  // does not prove that the entry exists.
  if (sess && sess->sessGetUint8(SESS_ATTR_SESS_MODE) == kFailOverSession) {
    TRACE_VA(TR_FS, trSrcFile, __LINE__,
             "ctCheckFSIntegrity(): fail over session.  Forcing the check to be is_integral\n");
    result = CT_IS_INTEGRAL;
  }
  // The result indexes kNames directly, so the names must stay in the order of the codes: 3 prints
  // del_date.
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "ctCheckFSIntegrity(): returning %d (%s) .\n", result, kNames[result]);
  return result;
}

int fsCompareFSQryRespTimes(const char* fsName, const char* homeServer, const char* node, const nfDate* serverDate,
                            uint32_t dataType, uint32_t* status, const char* server) {
  nfDate local;
  memset(&local, 0, sizeof local);
  if (!NodeReplicationTable::getLastStoreDate(dataType, homeServer, node, fsName, &local)) {
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "cuCompareFSQryRespTimes file space >%s< not backed up\n",
             fsName ? fsName : "");
    *status = CT_REPL_NOT_STORED;
    // Returning here skips the test flag below, which therefore cannot turn a not-stored status
    // into a current one.
    return 0;
  }
  // Only exact equality is current; a server date that is older, newer or null gives not current.
  if (serverDate && dateCmp(&local, serverDate) == 0) {
    *status = CT_REPL_CURRENT;
  } else {
    *status = CT_REPL_NOT_CURRENT;
    const clientOptions* o = optGetThreadOptionP();
    if (o && o->replLogMismatch) {
      char serverText[40] = "", localText[40] = "";
      if (serverDate) dateNfDateToString(serverDate, serverText);
      dateNfDateToString(&local, localText);
      char* text = nullptr;
      nlMessage(&text, 2120, server ? server : "", serverText, localText);
      if (text) {
        LogMsg(text);
        zorFree(text, trSrcFile, __LINE__);
      }
    }
  }
  // The flag acts after the mismatch message, so a mismatch may be logged although the status ends
  // as current.
  if (TEST_REPLINCOMPLETEMSGS.on) *status = CT_REPL_CURRENT;
  return 0;
}

// ---- Getters ------------------------------------------------------------------

uint32_t corrSTable_t::ctGetfsID(_CorrSInfo* e) { return e ? e->fsID : 0; }
const char* corrSTable_t::ctGetFilespaceName(_CorrSInfo* e) { return e ? e->fsName : nullptr; }
const char* corrSTable_t::ctGetMacHfsFsName(_CorrSInfo* e) { return e ? e->macHfsFsName : nullptr; }
const char* corrSTable_t::ctGetFsAccess(_CorrSInfo* e) { return e ? e->fsAccess : nullptr; }
const char* corrSTable_t::ctGetFilespaceType(_CorrSInfo* e) { return e ? e->fsType : nullptr; }
int corrSTable_t::ctGetBIsMacHfsFS(_CorrSInfo*) { return 0; }
int corrSTable_t::ctGetBIsFSCaseSensitive(_CorrSInfo* e) { return e ? e->caseSensitive : 1; }
nfDate corrSTable_t::ctGetBackStartDate(_CorrSInfo* e) { return dateOf(e, &_CorrSInfo::backStartDate); }
nfDate corrSTable_t::ctGetBackCompleteDate(_CorrSInfo* e) { return dateOf(e, &_CorrSInfo::backCompleteDate); }
nfDate corrSTable_t::ctGetDeleteDate(_CorrSInfo* e) { return dateOf(e, &_CorrSInfo::deleteDate); }
nfDate corrSTable_t::ctGetIncrImageDate(_CorrSInfo* e) { return dateOf(e, &_CorrSInfo::incrImageDate); }
nfDate corrSTable_t::ctGetLastReplStartDate(_CorrSInfo* e) { return dateOf(e, &_CorrSInfo::lastReplStartDate); }
nfDate corrSTable_t::ctGetLastReplCmpltDate(_CorrSInfo* e) { return dateOf(e, &_CorrSInfo::lastReplCmpltDate); }
nfDate corrSTable_t::ctGetlastBackOpDateDate(_CorrSInfo* e) { return dateOf(e, &_CorrSInfo::lastBackOpDate); }
nfDate corrSTable_t::ctGetlastArchOpDateDate(_CorrSInfo* e) { return dateOf(e, &_CorrSInfo::lastArchOpDate); }
nfDate corrSTable_t::ctGetlastSpMgOpDateDate(_CorrSInfo* e) { return dateOf(e, &_CorrSInfo::lastSpMgOpDate); }
uint32_t corrSTable_t::ctGetMaxPathLength(_CorrSInfo* e) { return e ? e->maxPathLength : 0; }
uint32_t corrSTable_t::ctGetObjectCount(_CorrSInfo* e) { return e ? e->objectCount : 0; }
uint64_t corrSTable_t::ctGetCapacity(_CorrSInfo* e) { return e ? e->capacity : 0; }
uint64_t corrSTable_t::ctGetOccupancy(_CorrSInfo* e) { return e ? e->occupancy : 0; }
int32_t corrSTable_t::ctGetFailOverWriteDelay(_CorrSInfo* e) { return e ? e->failOverWriteDelay : 0; }
uint8_t corrSTable_t::ctGetFsRenameState(_CorrSInfo* e) { return e ? e->fsRenameState : 0; }
const uint8_t* corrSTable_t::ctGetFsInfo(_CorrSInfo* e) { return e ? e->fsInfo : nullptr; }

void corrSTable_t::ctGetDriveLetter(_CorrSInfo* e, char* out) {
  // Drive number 3 gives 0x43, so out receives "C:" and needs room for three bytes.
  out[0] = static_cast<char>(e->fsInfo[7] + 0x40);
  out[1] = ':';
  out[2] = '\0';
}
int corrSTable_t::ctGetFsCsType(_CorrSInfo* e) { return e->codeSetType == CT_CS_UCS2 ? 1 : 0; }
int corrSTable_t::ctIsFSReadOnly(_CorrSInfo* e) { return e->failOverWriteDelay == -1 || e->failOverWriteDelay == -2; }
int corrSTable_t::ctIsReplComplete(_CorrSInfo* e, uint32_t dataType) {
  switch (dataType) {
    // Anything but not current passes, so a data type that was never stored counts as complete.
    case CT_DATA_BACKUP: return e->replStatus[0] != CT_REPL_NOT_CURRENT;
    case CT_DATA_ARCHIVE: return e->replStatus[1] != CT_REPL_NOT_CURRENT;
    case CT_DATA_SPACEMGMT: return e->replStatus[2] != CT_REPL_NOT_CURRENT;
    default:
      // Other values ask for all three types together: statuses 2, 1, 3 fail because of the last
      // one.
      return e->replStatus[0] != CT_REPL_NOT_CURRENT && e->replStatus[1] != CT_REPL_NOT_CURRENT &&
             e->replStatus[2] != CT_REPL_NOT_CURRENT;
  }
}
