// DedupMT: the deduplication object with its chunking on a thread of its own, fed
// and drained through two queues.
#include "common/dedup/dedup.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/dedup/dedupint.h"
#include "common/mem/zormem.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/fifo.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"


// ---- DedupMT --------------------------------------------------------------------

void* callDedupThread(void* arg) {
  // The code dedupThread returns is dropped here. A failure reaches the other threads through m_rc
  // and through the shutdown marker on the output queue.
  static_cast<DedupMT*>(arg)->dedupThread();
  return nullptr;
}

// Keeps the first failure: the exchange succeeds only while m_rc is 0. After setRc(5), a later
// setRc(7) finds 5 and changes nothing, so the code that stopped the work is not hidden by the
// ones that follow from it.
void DedupMT::setRc(int rc) {
  int32_t zero = 0;
  __atomic_compare_exchange_n(&m_rc, &zero, rc, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

int DedupMT::init(Sess_o* session) {
  static const char* const fn = "DedupMT::init";
  traceEnter(fn);
  int rc = Dedup::init(session, nullptr);
  if (rc != 0) {
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: Dedup::Init failed, rc = %d\n", fn, rc);
    return traceExit(fn, rc);
  }
  // The wait bundles are made once and reused if init runs again. m_haveBundles is set only when
  // both exist, and a failure of the second deletes the first, so the destructor has either both
  // to delete or neither.
  if (!m_haveBundles) {
    if ((rc = pkInitCb(&m_threadStartupWaitCb)) != 0) {
      TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: pkInitCb() for wait cb failed, rc = %d.\n", fn, rc);
      return traceExit(fn, rc);
    }
    if ((rc = pkInitCb(&m_threadShutdownWaitCb)) != 0) {
      TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: pkInitCb() for wait cb failed, rc = %d.\n", fn, rc);
      pkDeleteCb(&m_threadStartupWaitCb);
      return traceExit(fn, rc);
    }
    m_haveBundles = true;
  }
  TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: Starting deduplication thread...\n", fn);
  m_inQueueP = newfifoObject();
  if (m_inQueueP == nullptr) return traceExit(fn, RC_NO_MEMORY);
  m_outQueueP = newfifoObject();
  if (m_outQueueP == nullptr) {
    deletefifoObject(m_inQueueP);
    m_inQueueP = nullptr;
    return traceExit(fn, RC_NO_MEMORY);
  }
  // The mutex is taken before the thread exists and held up to the wait below, since the thread's
  // first act is to post this bundle.
  MutexDescGuard hold(m_threadStartupWaitCb.mutex);
  if ((rc = hold.result()) != 0) return traceExit(fn, rc);
  ThreadCreate req;
  uint32_t tid = 0;
  req.threadId = &tid;
  req.start = callDedupThread;
  req.argument = this;
  rc = psThreadCreate(&req);
  if (rc != 0) {
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: Data deduplication thread did not start rc = %d.\n", fn, rc);
    hold.unlock();
    return traceExit(fn, rc);
  }
  psThreadDelay(50);
  rc = pkWaitCb(&m_threadStartupWaitCb);
  if (rc != 0) TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: pkWaitCb failed, rc = %d.\n", fn, rc);
  // Stored whatever the wait returned, because the thread has been created by now.
  // shutdownDedupThread reads this flag to decide whether there is a thread to send a marker to
  // and wait for.
  __atomic_store_n(&m_bDedupStarted, 1, __ATOMIC_RELEASE);
  hold.unlock();
  return traceExit(fn, rc);
}

// A get can return 0 without an object, so the loop asks again until there is an object, a queue
// error or a failure recorded in m_rc. The queue's own code is returned first, then m_rc if no
// object came; with 0, *out is set.
int DedupMT::GetNextInQueueObj(QueueObj** out) {
  void* e = nullptr;
  int rc;
  do {
    rc = m_inQueueP->fifoQget(&e);
  } while (rc == 0 && e == nullptr && this->rc() == 0);
  *out = static_cast<QueueObj*>(e);
  return rc != 0 ? rc : (e == nullptr ? this->rc() : 0);
}

// The consumer's counterpart of GetNextInQueueObj. An object that was taken is returned with 0
// even if m_rc is already set, so output queued before a failure is still delivered. The failure
// is returned only by a get that brings nothing, so a consumer that receives the shutdown marker
// must look at rc() to tell a normal end from a failed one.
int DedupMT::getNextOutQueueObj(QueueObj** out) {
  if (out == nullptr) return RC_INVALID_PARM;
  *out = nullptr;
  if (m_outQueueP == nullptr) return DEDUP_RC_INTERNAL;
  void* e = nullptr;
  int rc;
  do {
    rc = m_outQueueP->fifoQget(&e);
  } while (rc == 0 && e == nullptr && this->rc() == 0);
  *out = static_cast<QueueObj*>(e);
  return rc != 0 ? rc : (e == nullptr ? this->rc() : 0);
}

// The thread's whole life: it announces itself, feeds each input object to createChunks, and
// leaves the loop on a shutdown marker or on the first error. Either way it then tries to put a
// shutdown marker on the output queue, so that a consumer waiting there learns that nothing more
// will come.
int DedupMT::dedupThread() {
  static const char* const fn = "DedupMT::dedupThread";
  pkPostCb(&m_threadStartupWaitCb);
  int rc = 0;
  QueueObj* shutdown = nullptr;
  for (;;) {
    QueueObj* obj = nullptr;
    rc = GetNextInQueueObj(&obj);
    if (rc != 0 || obj == nullptr) {
      TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: GetNextInQueueObj failed, rc = %d\n", fn, rc);
      if (rc == 0) rc = DEDUP_RC_INTERNAL;
      break;
    }
    TRACE_VA(TR_DEDUPDETAIL, trSrcFile, __LINE__, "%s: woke up with %s\n", fn, QueueObjTypeName(obj->type));
    if (obj->type == QOBJ_SHUTDOWN) {
      shutdown = obj;
      break;
    }
    rc = createChunks(obj, nullptr);
    if (rc != 0) {
      TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: createChunks failed, rc = %d\n", fn, rc);
      // A failed flush object never reached the output: it is the thread's to delete.
      if (obj->type == QOBJ_FLUSH) delete obj;
      break;
    }
  }
  // The failure is recorded before the marker is queued, so a consumer that takes the marker
  // already finds the code in rc().
  if (rc != 0) setRc(rc);
  // After an orderly shutdown the received marker itself is passed on. Only when the loop ended on
  // an error is a new one made.
  if (shutdown == nullptr) {
    shutdown = new (std::nothrow) QueueObj(QOBJ_SHUTDOWN);
    if (shutdown == nullptr) setRc(RC_NO_MEMORY);
  }
  if (shutdown) {
    // A successful insert hands the marker to the output queue. If it fails, the marker still
    // belongs to this thread and is deleted here.
    int prc = m_outQueueP->fifoQinsert(shutdown);
    if (prc != 0) {
      setRc(prc);
      delete shutdown;
    }
  }
  // Copied to a local, and the started flag cleared, while the object is sure to exist: no member
  // may be touched after the post below.
  const int result = this->rc();
  __atomic_store_n(&m_bDedupStarted, 0, __ATOMIC_RELEASE);
  // The object may be gone as soon as the bundle is posted.
  pkPostCb(&m_threadShutdownWaitCb);
  return result;
}

// The list parameter is not used in this variant, as objects go to the output queue instead. When
// the insert fails, obj is not deleted and remains the caller's.
int DedupMT::PostObj(QueueObj* obj, LinkedList_t*) {
  if (obj == nullptr) {
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: queueObjP cannot be NULL !!!\n", "DedupMT::PostObj");
    return RC_INVALID_PARM;
  }
  traceQueueObj(obj);
  return m_outQueueP->fifoQinsert(obj);
}

// Once the thread has failed, nothing more is accepted and the recorded code is returned at once.
// Any non-zero result means that obj was not queued and still belongs to the caller, which is why
// flush deletes its marker then.
int DedupMT::postInQueueObj(QueueObj* obj) {
  const int failed = rc();
  if (failed != 0) return failed;
  if (obj == nullptr) return RC_INVALID_PARM;
  if (m_inQueueP == nullptr) return DEDUP_RC_INTERNAL;
  return m_inQueueP->fifoQinsert(obj);
}

// The flush request goes through the input queue like data, so the chunking thread handles it in
// its turn. FlushObj copies the pool name, so the caller's string need not outlive the call.
int DedupMT::flush(char* stgPoolName) {
  auto* fl = new (std::nothrow) FlushObj(stgPoolName);
  if (fl == nullptr) return RC_NO_MEMORY;
  const int rc = postInQueueObj(fl);
  if (rc != 0) delete fl;
  return rc;
}

int DedupMT::getOutQueueNumObj() { return m_outQueueP ? m_outQueueP->fifoQreturnNumEntries() : 0; }
int DedupMT::getInQueueNumObj() { return m_inQueueP ? m_inQueueP->fifoQreturnNumEntries() : 0; }

QueueObj* DedupMT::getFirstOutQueueObj() {
  return m_outQueueP ? static_cast<QueueObj*>(m_outQueueP->fifoQreturnIndex0()) : nullptr;
}

// Stops the thread, waits for its end and then empties the output queue. The thread clears
// m_bDedupStarted when it ends, so a second call, such as the destructor's after an explicit one,
// sends no marker and only drains what is left.
void DedupMT::shutdownDedupThread() {
  static const char* const fn = "DedupMT::shutdownDedupThread";
  if (m_inQueueP == nullptr || m_outQueueP == nullptr) {
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: m_inQueueP (%x) and m_outQueueP (%x) were not created, nothing to do\n",
             fn, static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_inQueueP)),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_outQueueP)));
    return;
  }
  if (__atomic_load_n(&m_bDedupStarted, __ATOMIC_ACQUIRE)) {
    auto* sd = new (std::nothrow) QueueObj(QOBJ_SHUTDOWN);
    if (sd == nullptr) {
      TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: dsCreate failed\n", fn);
      return;
    }
    // Taken before the marker is queued, because the thread answers the marker by posting this
    // bundle.
    MutexDescGuard hold(m_threadShutdownWaitCb.mutex);
    if (int rc = hold.result(); rc != 0) {
      TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: Unable to acquire m_threadShutdownWaitCb mutex, rc = %d\n", fn, rc);
      delete sd;
      return;
    }
    // Straight to the thread, past the failure check of postInQueueObj.
    if (m_inQueueP->fifoQinsert(sd) != 0) {
      delete sd;
    } else {
      pkWaitCb(&m_threadShutdownWaitCb);
    }
  } else {
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: dedup thread is not running, m_rc = %d\n", fn, rc());
  }
  void* e = nullptr;
  // Leftovers are released by kind: data buffers go back through returnDataBuffer, while chunks
  // and markers are deleted. The thread's own shutdown marker is found here too if no consumer
  // took it.
  while (m_outQueueP->fifoQFlushing(&e) == 0 && e != nullptr) {
    auto* obj = static_cast<QueueObj*>(e);
    switch (obj->type) {
      case QOBJ_DATA_BUFFER:
        returnDataBuffer(static_cast<DataBuffer*>(obj));
        break;
      case QOBJ_DATA_CHUNK:
      case QOBJ_FLUSH:
      case QOBJ_SHUTDOWN:
        delete obj;
        break;
      default:
        TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "%s: Unknown type = %u\n", fn, static_cast<unsigned>(obj->type));
    }
    // Cleared before the next call, so that one which delivers nothing ends the loop instead of
    // releasing the same object twice.
    e = nullptr;
  }
}

// The order matters: the thread is stopped first, since it uses both queues and both bundles. Only
// then are the input queue emptied, the bundles deleted and the queues themselves freed.
DedupMT::~DedupMT() {
  shutdownDedupThread();
  // Objects nobody took from the input queue.
  if (m_inQueueP) {
    void* e = nullptr;
    while (m_inQueueP->fifoQFlushing(&e) == 0 && e != nullptr) {
      auto* obj = static_cast<QueueObj*>(e);
      if (obj->type == QOBJ_DATA_BUFFER) returnDataBuffer(static_cast<DataBuffer*>(obj));
      else delete obj;
      e = nullptr;
    }
  }
  if (m_haveBundles) {
    pkDeleteCb(&m_threadStartupWaitCb);
    pkDeleteCb(&m_threadShutdownWaitCb);
  }
  deletefifoObject(m_inQueueP);
  deletefifoObject(m_outQueueP);
  m_inQueueP = m_outQueueP = nullptr;
}
