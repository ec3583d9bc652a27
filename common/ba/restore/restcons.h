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
  void ReleaseResources();

 private:
  LinkedList_t* lists_[REQLIST_KINDS] = {};
  int flag_ = 1;
};

// Writes the request's name limits from the server's capabilities: 0.
int SetNameLimits(Sess_o* sess, RestoreSpec_t* req);
