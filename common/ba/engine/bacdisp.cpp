/*
 * Builds and frees the record that holds VM requests on their lists, and picks which of the
 * waiting ones may run. The controller sets the request code and calls the callback under the
 * record's mutex; on a dispatch code the callback puts pointers on the dispatch list until running
 * plus chosen requests reach the smallest limit. It takes nothing off the pending list: the caller
 * does that once it has handed a request on. The two VM operations only trace and refuse.
 */
#include "common/ba/engine/bacdisp.h"

#include <new>

#include "common/ba/engine/bacontrl.h"
#include "common/ba/rec/baspec.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/thrd/mutex.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// How many requests may run at once: the smallest limit that is set.
int32_t runLimit(const baDispatcherInfo* d) {
  // An unset total counts as 1, and a limit of zero or less is ignored. With parallel 4, per host
  // 0, per data store 3 and 2 mount points the result goes 4, 4, 3, 2.
  int32_t limit = d->vmMaxParallel > 0 ? d->vmMaxParallel : 1;
  for (int32_t l : {d->vmLimitPerHost, d->vmLimitPerDataStore, d->maxMountPoints})
    if (l > 0 && l < limit) limit = l;
  return limit;
}

bool onList(LinkedList_t* list, void* item) { return list->llFindItem(list, item, ListSearchForPointer) != nullptr; }

// Moves the requests that may run now, oldest first, into the dispatch list.
int dispatchWithinLimits(baDispatcherInfo* d, const char* who) {
  switch (d->request) {
    case baC_DispDispatch: {
      // Requests chosen but not yet handed on take up room too: with a limit of 3, one running and
      // one chosen, a single further request fits.
      int32_t busy = static_cast<int32_t>(d->runningList->llGetNumItems(d->runningList) +
                                          d->dispatchList->llGetNumItems(d->dispatchList));
      const int32_t limit = runLimit(d);
      for (llNode_t* n = d->baSpecList->llGetNextItem(d->baSpecList, nullptr); n && busy < limit;
           n = d->baSpecList->llGetNextItem(d->baSpecList, n)) {
        void* pending = d->baSpecList->llGetData(d->baSpecList, n);
        // A chosen request stays on the pending list until the caller removes it, so it can turn
        // up here again; it is already counted in busy.
        if (onList(d->dispatchList, pending)) continue;
        if (!d->dispatchList->llInsertAtBottom(d->dispatchList, pending)) return RC_NO_MEMORY;
        ++busy;
      }
      return 0;
    }
    case baC_DispStats:
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "%s: limit %d (parallel %d, per host %d, per data store %d, mount points %d)\n",
               who, runLimit(d), d->vmMaxParallel, d->vmLimitPerHost, d->vmLimitPerDataStore, d->maxMountPoints);
      return 0;
    default:  // a requeue is allowed; the arrival order stays
      return 0;
  }
}

}  // namespace

// Returning 0 without choosing anything leaves the requests pending.
int noDispatchCallback(baDispatcherInfo*) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "noDispatchCallback: coding error, no dispatch callback for this backup\n");
  return 0;
}

int vmDispatchCallback(baDispatcherInfo* d) { return dispatchWithinLimits(d, "vmDispatchCallback"); }
int vmScanDispatchCallback(baDispatcherInfo* d) { return dispatchWithinLimits(d, "vmScanDispatchCallback"); }
int vmHypervDispatchCallback(baDispatcherInfo* d) { return dispatchWithinLimits(d, "vmHypervDispatchCallback"); }

baDispatcherInfo* baNewDispatcherInfo(uint32_t flags, const clientOptions* o, Sess_o* sess) {
  // The zeroed record lets the failure path below tell which lists and mutex were made.
  auto* d = static_cast<baDispatcherInfo*>(ZORCALLOC(1, sizeof(baDispatcherInfo)));
  if (!d) return nullptr;
  d->baSpecList = new_LinkedList(nullptr, 0);
  d->runningList = new_LinkedList(nullptr, 0);
  d->dispatchList = new_LinkedList(nullptr, 0);
  d->doneList = new_LinkedList(nullptr, 0);
  d->mutex = pkCreateMutex();
  if (!d->baSpecList || !d->runningList || !d->dispatchList || !d->doneList || !d->mutex) {
    baDeleteDispatcherInfo(d, nullptr);
    return nullptr;
  }
  // Without options these limits stay 0, which runLimit turns into one request at a time.
  if (o) {
    d->vmMaxParallel = o->vmMaxParallel;
    d->vmLimitPerDataStore = o->vmLimitPerDataStore;
    d->vmLimitPerHost = o->vmLimitPerHost;
  }
  d->maxMountPoints = sess ? sess->sessGetUint16(SESS_ATTR_MAX_NUM_MP) : 0;
  if (flags & BAC_VM_BACKUP) {
    d->callback = vmDispatchCallback;
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "VM dispatcher: VMMAXPARALLEL %d, VMLIMITPERHOST %d, VMLIMITPERDATASTORE %d\n",
             d->vmMaxParallel, d->vmLimitPerHost, d->vmLimitPerDataStore);
  } else if (flags & BAC_VM_SCAN) {
    d->callback = vmScanDispatchCallback;
  } else if (flags & BAC_HYPERV) {
    d->callback = vmHypervDispatchCallback;
  } else {
    d->callback = noDispatchCallback;
  }
  return d;
}

void baDeleteDispatcherInfo(baDispatcherInfo* d, void (*freeSpec)(backupSpec*)) {
  if (!d) return;
  // A request is on the pending, the running or the done list (the dispatch list only
  // borrows).
  for (LinkedList_t* l : {d->baSpecList, d->runningList, d->doneList}) {
    if (!l) continue;
    // A request must be on just one of these three lists, or it would be freed twice. With a null
    // freeSpec only the lists go.
    if (freeSpec)
      for (llNode_t* n = l->llGetNextItem(l, nullptr); n; n = l->llGetNextItem(l, n))
        freeSpec(static_cast<backupSpec*>(l->llGetData(l, n)));
    delete_LinkedList(l);
  }
  delete_LinkedList(d->dispatchList);
  if (d->mutex) pkDestroyMutex(d->mutex);
  ZORFREE(d);
}

int vmBackupVM(vmData*) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "vmBackupVM: no virtual-machine transport on this platform\n");
  return RC_NOT_SUPPORTED;
}

int vmScanVM(vmData*) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "vmScanVM: no virtual-machine transport on this platform\n");
  return RC_NOT_SUPPORTED;
}
