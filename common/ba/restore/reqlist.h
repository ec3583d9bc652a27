// The controller's request-list object: one list of requests for each request-list
// kind that collects requests (0 to 4 and 8).
#pragma once

#include <cstdint>

struct LinkedList_t;
struct RestoreSpec_t;

// Request-list kinds; ZccRestoreReqList maps a request's function to one.
typedef int32_t REQUEST_LIST_TYPE;
enum : REQUEST_LIST_TYPE {
  REQLIST_FILES = 0,
  REQLIST_IMAGES = 1,
  REQLIST_BACKUPSETS = 2,
  REQLIST_SYSOBJECTS = 3,
  REQLIST_FUNC7 = 4,
  REQLIST_NAS = 5,
  REQLIST_MAILDB = 6,
  REQLIST_FUNC16 = 7,
  REQLIST_DIRSERVICE = 8,
  REQLIST_VM = 9,
  REQLIST_KINDS = 10,
};

struct RequestListObj_t {
  // 0, the list's code, or 131 for a kind without a list.
  int (*addRequestItem)(RequestListObj_t* obj, RestoreSpec_t* req, REQUEST_LIST_TYPE kind);
  // The request at a 0-based index; null when absent.
  RestoreSpec_t* (*getRequestItem)(RequestListObj_t* obj, unsigned index, REQUEST_LIST_TYPE kind);
  // 0 for a kind without a list.
  unsigned (*getNumRequestItems)(RequestListObj_t* obj, REQUEST_LIST_TYPE kind);
  LinkedList_t* lists[REQLIST_KINDS];  // null for the kinds that collect nothing
};

// The object with its lists; null when a list cannot be made.
RequestListObj_t* new_RequestListObj();
void delete_RequestListObj(RequestListObj_t* obj);
int addRequestItem(RequestListObj_t* obj, RestoreSpec_t* req, REQUEST_LIST_TYPE kind);
RestoreSpec_t* getRequestItem(RequestListObj_t* obj, unsigned index, REQUEST_LIST_TYPE kind);
unsigned getNumRequestItems(RequestListObj_t* obj, REQUEST_LIST_TYPE kind);
// The list of a kind in *list: 0, or 131 for a kind without a list.
int getRequestList(RequestListObj_t* obj, REQUEST_LIST_TYPE kind, LinkedList_t** list);
// The kind that collects requests of a function.
REQUEST_LIST_TYPE GetRequestListType(int32_t func);
