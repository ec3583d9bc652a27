/*
 * Keeps restore requests in one linked list per collecting kind and maps a request's function to
 * its kind. new_RequestListObj makes the lists and wires the add, get and count calls as function
 * pointers; each of these goes through getRequestList, which refuses a kind that is out of range
 * or has no list. The object owns the lists but not the requests in them.
 */
#include "common/ba/restore/reqlist.h"

#include <cstdlib>

#include "common/ut/llist.h"
#include "common/ut/base/rc.h"

namespace {
bool collects(REQUEST_LIST_TYPE kind) {
  return kind == REQLIST_FILES || kind == REQLIST_IMAGES || kind == REQLIST_BACKUPSETS ||
         kind == REQLIST_SYSOBJECTS || kind == REQLIST_FUNC7 || kind == REQLIST_DIRSERVICE;
}
}  // namespace

RequestListObj_t* new_RequestListObj() {
  RequestListObj_t* obj = static_cast<RequestListObj_t*>(calloc(1, sizeof(RequestListObj_t)));
  if (!obj) return nullptr;
  obj->addRequestItem = addRequestItem;
  obj->getRequestItem = getRequestItem;
  obj->getNumRequestItems = getNumRequestItems;
  for (REQUEST_LIST_TYPE k = 0; k < REQLIST_KINDS; ++k) {
    if (!collects(k)) continue;
    // The requests stay their creators': the lists free nothing.
    obj->lists[k] = new_LinkedList(nullptr, 0);
    // calloc left the slots not yet filled null, so the half-built object can go through the
    // normal delete.
    if (!obj->lists[k]) {
      delete_RequestListObj(obj);
      return nullptr;
    }
  }
  return obj;
}

void delete_RequestListObj(RequestListObj_t* obj) {
  if (!obj) return;
  for (LinkedList_t* l : obj->lists) delete_LinkedList(l);
  free(obj);
}

int getRequestList(RequestListObj_t* obj, REQUEST_LIST_TYPE kind, LinkedList_t** list) {
  if (!obj || kind < 0 || kind >= REQLIST_KINDS || !obj->lists[kind]) return RC_UNEXPECTED;
  *list = obj->lists[kind];
  return 0;
}

int addRequestItem(RequestListObj_t* obj, RestoreSpec_t* req, REQUEST_LIST_TYPE kind) {
  LinkedList_t* l = nullptr;
  int rc = getRequestList(obj, kind, &l);
  if (rc != 0) return rc;
  return l->llInsertAtBottom(l, req) ? 0 : RC_NO_MEMORY;
}

RestoreSpec_t* getRequestItem(RequestListObj_t* obj, unsigned index, REQUEST_LIST_TYPE kind) {
  LinkedList_t* l = nullptr;
  if (getRequestList(obj, kind, &l) != 0) return nullptr;
  llNode_t* n = l->llGetItemAt(l, index);
  return n ? static_cast<RestoreSpec_t*>(l->llGetData(l, n)) : nullptr;
}

unsigned getNumRequestItems(RequestListObj_t* obj, REQUEST_LIST_TYPE kind) {
  LinkedList_t* l = nullptr;
  return getRequestList(obj, kind, &l) == 0 ? l->llGetNumItems(l) : 0;
}

// Functions not named here, 0 and negative ones included, fall to the files list. Some kinds
// returned have no list: function 21 gives REQLIST_VM, whose slot is null, so addRequestItem
// returns RC_UNEXPECTED for it.
REQUEST_LIST_TYPE GetRequestListType(int32_t func) {
  switch (func) {
    case 3: case 6: case 15: return REQLIST_IMAGES;
    case 4: return REQLIST_BACKUPSETS;
    case 5: return REQLIST_SYSOBJECTS;
    case 7: return REQLIST_FUNC7;
    case 9: case 10: return REQLIST_NAS;
    case 14: return REQLIST_MAILDB;
    case 16: return REQLIST_FUNC16;
    case 19: case 20: return REQLIST_DIRSERVICE;
    case 21: case 22: case 23: return REQLIST_VM;
    default: return REQLIST_FILES;
  }
}
