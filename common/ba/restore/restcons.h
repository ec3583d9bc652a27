// The restore consumer: one thread of the controller that takes requests from the
// consumer queue, collects those of one kind and runs them on its session.
#pragma once

#include "common/ba/restore/reqlist.h"
#include "common/ba/restore/restcntl.h"

struct LinkedList_t;

// The consumer's requests, one list per request-list kind.
class ZccRestoreReqList {
 public:
  ZccRestoreReqList() = default;
  ~ZccRestoreReqList() { ReleaseResources(); }
  ZccRestoreReqList(const ZccRestoreReqList&) = delete;
  ZccRestoreReqList& operator=(const ZccRestoreReqList&) = delete;
  // 0, or 102 when a list cannot be made (the others released).
  int init();
  static REQUEST_LIST_TYPE GetRequestListType(int32_t func) { return ::GetRequestListType(func); }
  // The list of a kind: 0, or 131 and null for another value.
  int GetRequestList(REQUEST_LIST_TYPE kind, LinkedList_t** list);
  // 0, 131 for an unknown kind, 102 when the list refuses.
  int addRequestItem(RestoreSpec_t* req, REQUEST_LIST_TYPE kind);
  RestoreSpec_t* getRequestItem(unsigned index, REQUEST_LIST_TYPE kind);
  unsigned getNumRequestItems(REQUEST_LIST_TYPE kind);
  // Takes req off the list of its kind (the request itself is not touched).
  void removeRequestItem(RestoreSpec_t* req, REQUEST_LIST_TYPE kind);
  void ReleaseResources();

 private:
  LinkedList_t* lists_[REQLIST_KINDS] = {};
  int flag_ = 1;
};

class ZccRestoreController;

// A request's failure: message msgNum naming the request (name), logged and sent as a
// status message, then the failure of the request's source with rc.
void rpReportRequestFailure(RestorePrivObject_t* obj, RestoreSpec_t* req, unsigned msgNum, const char* name, int rc);

// Builds the restore list of every request of kind in list, each with its alternate
// source (when it has one) as its source for the build; the first failure is set as
// ctl's code, logged with the object's name and returned; else the restore loop runs
// on the last request and its code is returned (0 when nothing was collected).  req
// is the request that asked for it.
int ProcessSysObjRequest(ZccRestoreController* ctl, ZccRestoreReqList* list, REQUEST_LIST_TYPE kind,
                         RestorePrivObject_t* obj, RestoreSpec_t* req);

// Writes the request's name limits from the server's capabilities: 0.
int SetNameLimits(Sess_o* sess, RestoreSpec_t* req);
