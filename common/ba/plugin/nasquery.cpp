// NAS queries, the lists built from their answers, and the NAS domain iterator.
#include <cstdio>
#include <cstring>

#include <strings.h>

#include "common/ba/plugin/nas.h"
#include "common/ba/plugin/nasimpl.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/unx/pssmall.h"
#include "common/ut/llist.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// True for a date that sets no limit in time: all bytes zero, or the value dateSetPlusInfinite
// gives. nasBeginQuery and nasGetNasInfo use it to decide whether pitDate changes the object state
// they ask for.
bool isInfinite(const nfDate& d) {
  static const nfDate minus = {};
  // memcmp compares every byte of the structure, so plus is zeroed first to give a known value to
  // bytes dateSetPlusInfinite may not set.
  nfDate plus = {};
  dateSetPlusInfinite(&plus);
  return std::memcmp(&d, &minus, sizeof d) == 0 || std::memcmp(&d, &plus, sizeof d) == 0;
}

// The answer's texts end inside their fields, whatever the plug-in wrote.
void terminate(piNasGetQueryRespOut* r) {
  // nasGetNextResp calls this after every read, before the texts are traced with %s or copied into
  // a list.
  r->fsName[PI_NAS_FS - 1] = '\0';
  r->hlName[PI_NAS_FS - 1] = '\0';
  r->llName[PI_NAS_LL - 1] = '\0';
  r->fsType[PI_NAS_FSTYPE - 1] = '\0';
  r->optionValue[PI_NAS_FS - 1] = '\0';
  r->mgmtClass[sizeof r->mgmtClass - 1] = '\0';
  // The length is cut to the array size, so code that later uses it to read objInfo stays inside
  // the field.
  if (r->objInfoLen > PI_NAS_OBJINFO) r->objInfoLen = PI_NAS_OBJINFO;
}

// Gives nasDeleteListItem the void signature used for new_LinkedList, dropping its return code.
void listDestructor(void* item) { nasDeleteListItem(item); }

// Any kind other than NAS_SEARCH_OPTION selects the file-space name. The pointer leads into the
// list item and lasts only as long as that item.
const char* textOf(nasListData* d, nasListSearchEnum_t kind) {
  return kind == NAS_SEARCH_OPTION ? d->resp.optionValue : d->resp.fsName;
}

// Sets only what both kinds of query share. The caller must pass a zeroed record and then add
// names, object type and state itself.
void fillQuery(nasObject_t* obj, piNasBeginQueryIn_t* in) {
  in->structVersion = 1;
  in->handle = obj->piHandle;
  in->queryType = obj->queryType;
  dateNfdateToDsdate(&obj->pitDate, &in->pitDate);
}

// The answers of one query into *list (made when null); *lastRead, when given, gets the
// code of the last answer read (4122 when the list was read to its end).
int makeList(nasObject_t* obj, LinkedList_t** list, int* lastRead) {
  if (!obj || !list) return RC_INVALID_PARM;
  // A list handed in is extended, not replaced. One made here stays in *list even when the query
  // fails later, so the caller has to delete it in either case.
  if (!*list) {
    *list = new_LinkedList(listDestructor, 0);
    if (!*list) return RC_NO_MEMORY;
  }
  int rc = nasBeginQuery(obj);
  // A query that did not begin is not ended, and lastRead keeps the value the caller gave it.
  if (rc != 0) return rc;
  piNasGetQueryRespOut resp;
  while ((rc = nasGetNextResp(obj, &resp)) == PI_NAS_RC_MORE) {
    // An answer left out would make the list pass for the whole answer: the read stops with 102.
    auto* d = static_cast<nasListData*>(ZORMALLOC(sizeof(nasListData)));
    if (!d) {
      TRACE_VA(TR_NAS, trSrcFile, __LINE__, "%s: no memory for the answer of %s\n", "nasMakeNasList", resp.fsName);
      rc = RC_NO_MEMORY;
      break;
    }
    d->selected = 0;
    // The answer is copied by value because resp is overwritten by the next read.
    d->resp = resp;
    if (!(*list)->llInsertAtBottom(*list, d)) {
      TRACE_VA(TR_NAS, trSrcFile, __LINE__, "%s: InsertAtBottom failed.  No memory left\n", "nasMakeNasList");
      // The list did not take the item, so its destructor will not free it; it is freed here.
      ZORFREE(d);
      rc = RC_NO_MEMORY;
      break;
    }
  }
  if (lastRead) *lastRead = rc;
  // The query is ended after a read error too.
  int end = nasEndQuery(obj);
  // Ending the query matters only after a full read: 4122 followed by an end code of 0 gives 0,
  // while a read stopped with 102 returns 102 even if the end succeeds.
  return rc == PI_NAS_RC_DONE ? end : rc;
}

// The query answer of a private object for sess: the option's values, or every file
// system of the filer.
int privateList(Sess_o* sess, LinkedList_t** list, piNasQueryType_t type, const char* optionName) {
  int rc = 0;
  nasObject_t* obj = new_NasObject(sess, &rc);
  if (!obj) return rc;
  // The user and password are put into the object before nasOpen, which opens the plug-in session
  // they are meant for.
  nasTakeSessionAdmin(obj, sess);
  rc = nasOpen(obj);
  if (rc != 0) {
    // An object that failed to open is deleted without nasClose.
    delete_NasObject(obj);
    return rc;
  }
  obj->queryType = type;
  nasCopyText(obj->queryName, optionName);
  // Starts as 0, which is not the end code, so a failure before the first read falls through to rc
  // in the final return.
  int lastRead = 0;
  rc = makeList(obj, list, &lastRead);
  // The list items are copies of the answers, so they outlive the object closed and deleted here.
  nasClose(obj);
  delete_NasObject(obj);
  // A list read to its end is a success, whatever ending the query gave.
  return lastRead == PI_NAS_RC_DONE ? 0 : rc;
}

}  // namespace

// Builds the request from the object's current fields, so queryType, queryName, srcSpec, pitDate
// and the type filter must be set beforehand. Answers are then read with nasGetNextResp and the
// query is closed with nasEndQuery.
int nasBeginQuery(nasObject_t* obj) {
  if (!obj || !obj->piObj) return RC_INVALID_PARM;
  piNasBeginQueryIn_t in = {};
  piNasStatusOut_t out = {};
  fillQuery(obj, &in);
  nasCopyText(in.optionName, obj->queryName);
  nasCopyText(in.nodeName, obj->nodeName);
  if (fileSpec_t* s = obj->srcSpec) {
    nasCopyText(in.fsName, s->fs);
    // The path and name narrow the query only when they have text; otherwise the zeroed fields
    // stay empty.
    if (s->hl && *s->hl) nasCopyText(in.hlName, s->hl);
    if (s->ll && *s->ll) nasCopyText(in.llName, s->ll);
  }
  std::memcpy(in.objInfo, obj->selectedImage.objInfo, PI_NAS_OBJINFO);
  // The count switches the filter on: with objTypeCount 0, objTypeFilter is ignored and every
  // object type is asked for.
  if (obj->objTypeCount) {
    in.objType = obj->objTypeFilter;
    in.objTypeCount = obj->objTypeCount;
  } else {
    in.objType = PI_NAS_OBJ_ANY;
  }
  in.objState = obj->inactive ? PI_NAS_STATE_ANY : PI_NAS_STATE_ACTIVE;
  // A real date overrides the inactive flag: with inactive 0 and a pitDate set, any state is asked
  // for, since the version current on that date may be inactive now.
  if (!isInfinite(obj->pitDate)) in.objState = PI_NAS_STATE_ANY;
  TRACE_VA(TR_NAS_DETAIL, trSrcFile, __LINE__, "nasBeginQuery(): type %u, fs %s, node %s, object type %u, state %u, date %u/%u/%u\n",
           in.queryType, in.fsName, in.nodeName, in.objType, in.objState, in.pitDate.year, in.pitDate.mon, in.pitDate.day);
  return nasSlot<piNasBeginQueryFn>(obj, PI_NAS_SLOT_BEGIN_QUERY)(&in, &out);
}

int nasEndQuery(nasObject_t* obj) {
  if (!obj || !obj->piObj) return RC_INVALID_PARM;
  piNasHandleIn_t in = {1, obj->piHandle};
  piNasStatusOut_t out = {};
  return nasSlot<piNasEndQueryFn>(obj, PI_NAS_SLOT_END_QUERY)(&in, &out);
}

int nasGetNextResp(nasObject_t* obj, piNasGetQueryRespOut* resp) {
  if (!obj || !obj->piObj || !resp) return RC_INVALID_PARM;
  std::memset(resp, 0, sizeof *resp);
  // Set after the memset, which would otherwise clear it, and before the call, so the plug-in sees
  // which answer layout is expected.
  resp->structVersion = 2;
  piNasHandleIn_t in = {1, obj->piHandle};
  int rc = nasSlot<piNasGetQueryRespFn>(obj, PI_NAS_SLOT_GET_QUERY_RESP)(&in, resp);
  terminate(resp);
  if (rc != PI_NAS_RC_DONE)
    TRACE_VA(TR_NAS_DETAIL, trSrcFile, __LINE__,
             "nasGetNextResp(): FS Name >%s< HL Name >%s< LL Name >%s< Object State %u Obj ID %u-%u "
             "Size Estimate %llu FS Type >%s< FS Occupancy %llu FS Capacity %llu Full Backup Complete Date %u/%u/%u "
             "option >%s<\n",
             resp->fsName, resp->hlName, resp->llName, resp->objState, resp->objId.hi, resp->objId.lo,
             static_cast<unsigned long long>(piNasGet64(resp->sizeEstimate)), resp->fsType,
             static_cast<unsigned long long>(piNasGet64(resp->fsOccupancy)),
             static_cast<unsigned long long>(piNasGet64(resp->fsCapacity)), resp->fullBackupDate.year,
             resp->fullBackupDate.mon, resp->fullBackupDate.day, resp->optionValue);
  return rc;
}

// With no lastRead, an error from ending the query is returned even though the list was read
// completely; privateList treats that case as success.
int nasMakeNasList(nasObject_t* obj, LinkedList_t** list) { return makeList(obj, list, nullptr); }

int nasDeleteListItem(void* item) {
  if (item) ZORFREE(item);
  return 0;
}

// Unlike nasBeginQuery it sends no option name, node name, type filter or objInfo. Each answer
// overwrites selectedImage, so the last one stays; with no answer the earlier content remains.
int nasGetNasInfo(nasObject_t* obj) {
  if (!obj || !obj->piObj) return RC_INVALID_PARM;
  piNasBeginQueryIn_t in = {};
  piNasStatusOut_t out = {};
  fillQuery(obj, &in);
  if (fileSpec_t* s = obj->srcSpec) {
    nasCopyText(in.fsName, s->fs);
    nasCopyText(in.hlName, s->hl);
    nasCopyText(in.llName, s->ll);
  }
  in.objType = PI_NAS_OBJ_ANY;
  // Here inactive 1 asks for inactive objects alone, where nasBeginQuery would ask for both
  // states.
  in.objState = obj->inactive == 1 ? PI_NAS_STATE_INACTIVE : PI_NAS_STATE_ACTIVE;
  if (!isInfinite(obj->pitDate)) in.objState = PI_NAS_STATE_ANY;
  int rc = nasSlot<piNasBeginQueryFn>(obj, PI_NAS_SLOT_BEGIN_QUERY)(&in, &out);
  if (rc != 0) return rc;
  piNasGetQueryRespOut resp;
  while ((rc = nasGetNextResp(obj, &resp)) == PI_NAS_RC_MORE) obj->selectedImage = resp;
  // Only a query answered to its end is ended here.
  return rc == PI_NAS_RC_DONE ? nasEndQuery(obj) : rc;
}

// Runs the query the object is set up for, so queryType must already be the one that lists file
// systems. The name is compared with case, and resp is meaningful only when 0 is returned.
int nasIsFileSystemValid(nasObject_t* obj, const char* name, piNasGetQueryRespOut* resp) {
  LinkedList_t* list = nullptr;
  int rc = nasMakeNasList(obj, &list);
  if (rc != 0) {
    // A failed read can leave a partly filled list, which belongs to this function and is released
    // here.
    delete_LinkedList(list);
    return rc;
  }
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n)) {
    auto* d = static_cast<nasListData*>(n->data);
    *resp = d->resp;
    if (name && std::strcmp(d->resp.fsName, name) == 0) {
      delete_LinkedList(list);
      return 0;
    }
  }
  delete_LinkedList(list);
  TRACE_VA(TR_NAS, trSrcFile, __LINE__, "%s  Exit.  File system %s\n", "nasIsFileSystemValid", "not found.");
  return NAS_RC_FS_NOT_FOUND;
}

// Answers are appended to *list, which the caller owns and deletes, also after an error.
int nasGetOptionValue(Sess_o* sess, LinkedList_t** list, const char* optionName) {
  return privateList(sess, list, PI_NAS_QRY_OPTION, optionName);
}

int nasGetAllLocal(Sess_o* sess, LinkedList_t** list) { return privateList(sess, list, PI_NAS_QRY_FILER_FS, ""); }

// Returns 1 for a match and 0 otherwise. A nonzero caseFlag ignores case: "/VOL/A" then matches
// "/vol/a", which it does not with 0.
int SearchFSInList(LinkedList_t* list, const char* name, int caseFlag, nasListSearchEnum_t searchKind) {
  if (!name || !*name || !list) return 0;
  const uint32_t n = list->llGetNumItems(list);
  for (uint32_t i = 0; i < n; ++i) {
    llNode_t* node = list->llGetItemAt(list, i);
    // An empty node ends the search as not found; items after it are not looked at.
    if (!node || !node->data) {
      TRACE_VA(TR_NAS, trSrcFile, __LINE__, "%s  Exit.  FS Not Found.\n", "SearchFSInList");
      return 0;
    }
    const char* t = textOf(static_cast<nasListData*>(node->data), searchKind);
    if ((caseFlag ? strcasecmp(t, name) : std::strcmp(t, name)) == 0) return 1;
  }
  return 0;
}

const char* getNasFSName(const char* optionValue, const char* nodeName) {
  if (!optionValue || !nodeName) return nullptr;
  // A value that starts with a slash carries no node name and is accepted for whatever node is
  // asked about.
  if (optionValue[0] == '/') return optionValue;
  const size_t n = std::strlen(nodeName);
  if (strncasecmp(optionValue, nodeName, n) != 0) {
    TRACE_VA(TR_NAS, trSrcFile, __LINE__, "%s  Exit.  Cannot get filespace name.\n", "getNasFSName");
    return nullptr;
  }
  // For node FILER1, "filer1/vol/a" gives "/vol/a". A value without a slash gives null.
  return std::strchr(optionValue, '/');
}

namespace {

// The next name from the list, walking from its end: 0, 121 at the end, -1 for a
// broken list.
int nextFromList(nasDomainIterator_t* it) {
  while (it->list && it->listCounter > 0) {
    // listCounter is one more than the next index, so it is lowered before use: three items are
    // visited as 2, 1, 0. It is lowered for skipped entries too, which keeps the loop finite.
    --it->listCounter;
    llNode_t* node = it->list->llGetItemAt(it->list, it->listCounter);
    if (!node || !node->data) return -1;
    const char* name = getNasFSName(textOf(static_cast<nasListData*>(node->data), it->searchKind), it->nodeName);
    if (name) {
      nasCopyText(it->currentName, name);
      return 0;
    }
  }
  return RC_NO_MORE;
}

bool remoteAgentClient(cliType_t t) { return t == ctDIWebClien || t == ctDIJavaGUI; }

// An operand through the bracket parser into currentName: 0, or 935 (the operand kept
// as given) when nothing usable is left.
int takeOperand(nasDomainIterator_t* it, const char* operand) {
  // Zeroed so that a parser that writes nothing leaves an empty string, which is the test for an
  // unusable operand below.
  char parsed[PI_NAS_FS * 2] = {};
  char in[PI_NAS_FS];
  nasCopyText(in, operand);
  psParseBrackets(in, parsed);
  if (!parsed[0]) {
    nasCopyText(it->currentName, operand);
    return NAS_RC_INVALID_SPEC;
  }
  nasCopyText(it->currentName, parsed);
  return 0;
}

}  // namespace

int StartNasDomainIterator(nasDomainIterator_t* it, uint32_t operandCount, cliType_t clientType, char** operands,
                           const char* nodeName, const char* fileSpace, LinkedList_t* list,
                           nasListSearchEnum_t searchKind) {
  if (!it) return -1;
  const bool named = fileSpace && *fileSpace;
  if (!named && !operands && !list) return -1;
  std::memset(it, 0, sizeof *it);
  it->operandCount = operandCount;
  it->operands = operands;
  it->clientType = clientType;
  it->list = list;
  it->searchKind = searchKind;
  nasCopyText(it->nodeName, nodeName);
  if (named) {
    nasCopyText(it->fileSpace, fileSpace);
    // For these clients the file space is taken literally, without bracket parsing.
    if (remoteAgentClient(clientType)) {
      nasCopyText(it->currentName, fileSpace);
      return 0;
    }
    // The first operand wins over fileSpace. operandIndex stays 0, so GetNextNasDomain goes on
    // with operand 1.
    const char* op = operands && operandCount > 0 ? operands[0] : fileSpace;
    return takeOperand(it, op);
  }
  // Only this branch sets listCounter. After a start with a file space it stays 0, and a later
  // walk of the list ends at once with 121.
  it->listCounter = list ? list->llGetNumItems(list) : 0;
  if (it->listCounter == 0) {
    TRACE_VA(TR_NAS, trSrcFile, __LINE__, "%s  Exit.  listCounter is 0.\n", "StartNasDomainIterator");
    return -1;
  }
  int rc = nextFromList(it);
  // A list without a single name for this node fails the start with -1 instead of reporting 121.
  return rc == 0 ? 0 : -1;
}

int GetNextNasDomain(nasDomainIterator_t* it) {
  if (!it) return -1;
  // With two operands, the start serves index 0, the first call here index 1, and the second call
  // finds 2 >= 2 and returns 121. The index moves before parsing, so after a 935 the caller can go
  // on to the next operand.
  if (it->operandCount != 0 && it->clientType == ctCLBackup) {
    ++it->operandIndex;
    if (it->operandIndex >= it->operandCount) return RC_NO_MORE;
    const char* op = it->operands ? it->operands[it->operandIndex] : nullptr;
    return takeOperand(it, op ? op : "");
  }
  if (!it->list && remoteAgentClient(it->clientType)) return RC_NO_MORE;
  return nextFromList(it);
}
