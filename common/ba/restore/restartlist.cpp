// The restartable-restore list and the decoding of one server record into an entry.
#include "common/ba/restore/restartlist.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "common/cu/cutxn.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Entries live in the pool and the list holds pointers to them, so the pool is released as a whole
// and no entry is freed alone.
struct RestartPriv_t {
  LinkedList_t* entries;
  int tableHandle;  // the pool of the entries; -1 when removed
};

RestartPriv_t* priv(RestartList_t* list) {
  assert(list != nullptr && "rListP != NULL");
  RestartPriv_t* p = static_cast<RestartPriv_t*>(list->privData);
  assert(p != nullptr && "privData != NULL");
  return p;
}

unsigned short getNumEntries(RestartList_t* list) {
  RestartPriv_t* p = priv(list);
  assert(p->tableHandle != -1 && "privData->tableHandle != NULL");
  return static_cast<unsigned short>(p->entries->llGetNumItems(p->entries));
}

RestartEntry_t* getItemAt(RestartList_t* list, unsigned index) {
  RestartPriv_t* p = priv(list);
  llNode_t* n = p->entries->llGetItemAt(p->entries, index);
  return n ? static_cast<RestartEntry_t*>(p->entries->llGetData(p->entries, n)) : nullptr;
}

// Failure gives null without the reason that createRestartEntry reports. The names and operands
// are copied into the entry, so data, node and owner need not outlive the call.
RestartEntry_t* addRestartItem(RestartList_t* list, RestartOpts_t* opts, const unsigned char* data,
                               unsigned short len, const char* node, const char* owner) {
  RestartPriv_t* p = priv(list);
  int why = 0;
  RestartEntry_t* e = createRestartEntry(p->tableHandle, opts, data, len, node, owner, &why);
  if (!e) return nullptr;
  e->listHandle = list;
  if (!p->entries->llInsertAtBottom(p->entries, e)) return nullptr;
  return e;
}

void RemTable(RestartPriv_t* p) {
  // The list's nodes come from the checked allocator and free no data: emptied after
  // the pool that held the entries.
  if (p->tableHandle != -1) ZORPDESTROY(p->tableHandle);
  p->tableHandle = -1;
  p->entries->llDeleteAllItems(p->entries);
}

// One length-prefixed operand of at most size - 1 bytes into out.
bool takeOperand(const unsigned char*& at, const unsigned char* end, char* out, unsigned size) {
  if (end - at < 2) return false;
  const unsigned n = GetTwo(at);
  at += 2;
  // The field must also hold the closing NUL, so a length equal to size is refused. The bytes 00
  // 03 61 62 63 give n = 3 and the text abc, and at moves on by 5. On a refusal at may already
  // stand past the length, so the caller has to stop.
  if (n >= size || static_cast<unsigned>(end - at) < n) return false;
  memcpy(out, at, n);
  out[n] = '\0';
  at += n;
  return true;
}

// A null name leaves out as it was, which is why the entry is zeroed beforehand. A name that does
// not fit is cut to RESTART_NAME_SIZE - 1 bytes, and the NUL is set by hand since strncpy adds
// none then.
void copyName(char* out, const char* in) {
  if (!in) return;
  strncpy(out, in, RESTART_NAME_SIZE - 1);
  out[RESTART_NAME_SIZE - 1] = '\0';
}

}  // namespace

RestartList_t* new_RestartList() {
  RestartList_t* list = static_cast<RestartList_t*>(calloc(1, sizeof(RestartList_t)));
  RestartPriv_t* p = static_cast<RestartPriv_t*>(calloc(1, sizeof(RestartPriv_t)));
  if (!list || !p) {
    free(list);
    free(p);
    return nullptr;
  }
  p->tableHandle = ZORPCREATE(16);
  p->entries = p->tableHandle == -1 ? nullptr : new_LinkedList(nullptr, 0);
  if (!p->entries) {
    if (p->tableHandle != -1) ZORPDESTROY(p->tableHandle);
    free(list);
    free(p);
    return nullptr;
  }
  list->GetNumEntries = getNumEntries;
  list->GetItemAt = getItemAt;
  list->AddRestartItem = addRestartItem;
  list->privData = p;
  return list;
}

// Takes a list from new_RestartList, not null. Entries handed out by GetItemAt or AddRestartItem
// die with the pool, and RemTable runs before the linked list is deleted because it still empties
// that list.
void delete_RestartList(RestartList_t* list) {
  RestartPriv_t* p = priv(list);
  RemTable(p);
  delete_LinkedList(p->entries);
  free(p);
  free(list);
}

// Reads the data front to back, checking at each step what is left. The shortest data accepted are
// 8 bytes: 3 option bytes, two empty operands of 2 bytes each and the if-newer byte; the sub-path
// then stays empty. With 7 bytes the if-newer byte is missing, and with 9 the sub-path's length is
// cut short, so both are refused. A refused entry may be partly filled.
int fillRestartEntry(RestartEntry_t* e, const RestartOpts_t* opts, const unsigned char* data, unsigned len,
                     const char* node, const char* owner) {
  memset(e, 0, sizeof *e);
  copyName(e->nodeName, node);
  copyName(e->ownerName, owner);
  if (opts) {
    e->pitDate = opts->pitRestDate;
    e->restStartTime = opts->restStartTime;
    e->optBytes[0] = opts->objType;
    e->optBytes[1] = opts->mountWait;
    e->optBytes[2] = opts->includeTopDir;
    e->optBytes[3] = opts->confirmsRequested;
    e->optBytes[4] = opts->requestMigrInfo;
    e->optBytes[5] = opts->aclInfoRequested;
    e->sessionNum = opts->sessionNum;
    e->maxTxnByteLimit = opts->maxTxnByteLimit;
    e->minFileSize = opts->minFileSize;
  } else {
    dateSetMinusInfinite(&e->pitDate);
  }
  if (!data && len) return RESTART_ENTRY_BAD_DATA;
  const unsigned char* at = data;
  const unsigned char* end = data + len;
  if (len < 3) return RESTART_ENTRY_BAD_DATA;
  e->preservePath = at[0];
  e->replace = at[1];
  e->subdir = at[2];
  at += 3;
  if (!takeOperand(at, end, e->source, sizeof e->source)) return RESTART_ENTRY_BAD_DATA;
  if (!takeOperand(at, end, e->destination, sizeof e->destination)) return RESTART_ENTRY_BAD_DATA;
  if (at == end) return RESTART_ENTRY_BAD_DATA;
  e->ifNewer = *at++;
  if (at != end && !takeOperand(at, end, e->subPath, sizeof e->subPath)) return RESTART_ENTRY_BAD_DATA;
  return RESTART_ENTRY_OK;
}

RestartEntry_t* createRestartEntry(int pool, const RestartOpts_t* opts, const unsigned char* data, unsigned len,
                                   const char* node, const char* owner, int* why) {
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "=========> Entering createRestartEntry()\n");
  RestartEntry_t* e = static_cast<RestartEntry_t*>(mpAlloc(pool, sizeof(RestartEntry_t)));
  if (!e) {
    if (why) *why = RESTART_ENTRY_NO_MEMORY;
    return nullptr;
  }
  const int rc = fillRestartEntry(e, opts, data, len, node, owner);
  if (why) *why = rc;
  if (rc != RESTART_ENTRY_OK) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "createRestartEntry: option data of %u bytes do not fit the entry\n",
             len);
    // The refused entry's memory is not given back singly; it stays in the pool until the pool is
    // destroyed.
    return nullptr;
  }
  return e;
}

// Appends to what the list already holds, and sends the query only once a transaction has begun.
// The first answer is read apart from the loop: an end there gives RC_NOTHING_MATCHED, while an
// end after at least one entry gives 0.
int rmGetRestartList(Sess_o* sess, const char* node, const char* owner, RestartList_t* list) {
  RestartPriv_t* p = priv(list);
  int rc = cuBeginTxn(sess);
  if (rc == 0) rc = cuRestQry(sess, const_cast<char*>(node), const_cast<char*>(owner));
  if (rc != 0) return rc;
  char rNode[RESTART_NAME_SIZE], rOwner[RESTART_NAME_SIZE];
  RestartOpts_t opts;
  unsigned char* data = nullptr;
  uint16_t len = 0;
  rc = cuGetRestQryResp(sess, rNode, sizeof rNode, rOwner, sizeof rOwner, &opts, &data, &len);
  // Only the end of the answers means "nothing to restart"; a lost session is no empty list.
  if (rc == RC_NO_MORE) return RC_NOTHING_MATCHED;
  if (rc != 0) return rc;
  do {
    int why = 0;
    // The names stored are those of the answer, not the node and owner asked for.
    RestartEntry_t* e = createRestartEntry(p->tableHandle, &opts, data, len, rNode, rOwner, &why);
    if (!e) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rmGetRestartList: session %u cannot be added (%d)\n",
               opts.sessionNum, why);
      return -1;
    }
    e->listHandle = list;
    if (!p->entries->llInsertAtBottom(p->entries, e)) return -1;
    rc = cuGetRestQryResp(sess, rNode, sizeof rNode, rOwner, sizeof rOwner, &opts, &data, &len);
  } while (rc == 0);
  // A session lost in the middle of the list is no complete list.
  return rc == RC_NO_MORE ? 0 : rc;
}
