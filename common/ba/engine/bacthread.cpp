// Producer and consumer threads: their sessions, their registration with the
// controller, the producer's loop over the request queue, and their ends.  A
// thread counts itself out of the controller's liveThreads as the last thing it does
// with the controller.
#include <pthread.h>

#include <cstring>
#include <new>

#include "common/ba/status/ZccRCMap.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/ba/engine/bacontrl.h"
#include "common/ba/engine/baentry.h"
#include "common/ba/journal/jnlclient.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfuncs.h"
#include "common/dc/dcobject.h"
#include "common/dedup/dedup.h"
#include "common/dedup/dedupdb.h"
#include "common/filem/fmname.h"
#include "common/fio/fiohandle.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/fifo.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

enum : int {
  ATTR_WORKER = 0x3a,           // boolean: a worker session of a backup
  ATTR_DEDUP_SESSION = 0x5e,    // boolean: a consumer session that deduplicates
  ATTR_SUBFILE_STATE = 0x3c,    // 8-bit: 2 when sub-file backup is usable
  ATTR_NODE_DEDUP = 0x60,       // 8-bit: the node may deduplicate
  ATTR_DEDUP_KEY = 0x7c,        // string: the deduplication database key
  ATTR_NODE_NAME = 0x4b,
  ATTR_APP_NAME = 7,
};
constexpr int kFuncDedupVerbs = 46;

// The process-wide deduplication database is made once, also by consumers that start
// together.
pthread_mutex_t gDedupDbLock = PTHREAD_MUTEX_INITIALIZER;

clientOptions* optionsOf(Sess_o* s) {
  clientOptions* o = s ? s->sessGetOptions() : nullptr;
  return o ? o : optGetThreadOptionP();
}

// One more user of an existing session: 0, or -1 when it cannot be shared.
int share(Sess_o* s) {
  auto* so = dynamic_cast<SessionObject*>(s);
  return so && so->sessRequestToShare() == 0 ? 0 : -1;
}

// A new signed-on worker session from the clone data: 0 and *out, or the failure;
// *noObject when not even the session object could be made.
int openWorkerSession(clientOptions* opts, sessCloneData* clone, bool dedup, Sess_o** out, bool* noObject) {
  *out = nullptr;
  *noObject = false;
  Sess_o* s = new_SessionObject(opts, 1);
  if (!s) {
    *noObject = true;
    return -1;
  }
  if (auto* so = dynamic_cast<SessionObject*>(s); so && clone) so->sessCopyCloneData(clone);
  s->sessSetBool(ATTR_WORKER, true);
  if (dedup) s->sessSetBool(ATTR_DEDUP_SESSION, true);
  int rc = CheckSession(s, SESS_LOAD_SESSION);
  if (rc != 0) {
    delete_SessionObject(s);
    return rc;
  }
  *out = s;
  return 0;
}


// The producer's own channel for the journal daemon's answers; without it the producer
// does without the daemon (*jnl is forgotten).
Comm_p* openJournalInbound(Comm_p** jnl) {
  if (!*jnl) return nullptr;
  Comm_p* inbound = jnlInitInbound(nullptr);
  if (!inbound) *jnl = nullptr;
  return inbound;
}

}  // namespace

int consumerThreadOptions(clientOptions* base, bool largeBuffers, bool noDedup, clientOptions** out) {
  *out = nullptr;
  clientOptions* c = nullptr;
  int rc = ouCloneOptions(base, &c);
  if (rc != 0) {
    if (c) ouDeleteShadowOpts(&c);
    return rc;
  }
  if (largeBuffers) c->largeCommBuffers = 1;
  if (noDedup) c->deduplication = 0;
  // The client's state stays in the block the sessions of the run share.
  ouShareClientState(c, base);
  *out = c;
  return 0;
}

namespace {

bool dedupFunction(cliFuncState_t f) { return f != 14 && f != 17 && f != 18 && f != 19; }

}  // namespace

int callDoPThread2(void* r) { return ZccTxnProducer::DoThread(static_cast<threadLaunchRecord*>(r)); }

int callDoCThread2(void* r) { return ZccTxnConsumer::DoThread(static_cast<threadLaunchRecord*>(r)); }

void callPCleanup2(void* p) { ZccTxnProducer::Cleanup(p); }

void callCCleanup2(void* c) { ZccTxnConsumer::Cleanup(c); }

// ---- Producer ---------------------------------------------------------------------

ZccTxnProducer::ZccTxnProducer(threadLaunchRecord* r) : controller(r->controller) {}

int ZccTxnProducer::DoThread(threadLaunchRecord* r) {
  auto* p = new (std::nothrow) ZccTxnProducer(r);
  if (p) return p->Run(r);
  ZccBackupController* ctl = r->controller;
  ctl->bacAbortProcessing();
  ctl->bacBoolRequest(baC_ClearProducerInTransit);
  ZORFREE(r);
  --ctl->liveThreads;
  return RC_NO_MEMORY;
}

void ZccTxnProducer::Cleanup(void* producer) {
  auto* p = static_cast<ZccTxnProducer*>(producer);
  ZccBackupController* ctl = p->controller;
  delete p;
  --ctl->liveThreads;
}

int ZccTxnProducer::IsDisplayable(cliFuncState_t f) {
  if (TR_THREAD) return 1;
  return f == CLI_FUNC_DB_BACKUP || f == CLI_FUNC_DB_RESTORE || f == CLI_FUNC_VSS_BACKUP ? 1 : 0;
}

int ZccTxnProducer::Run(threadLaunchRecord* r) {
  ZccBackupController* ctl = controller;
  session = r->session;
  baSpecQ = r->baSpecQ;
  idObject = r->idObject;
  journalComm = r->journalComm;
  snapObjP = r->snapObjP;
  if (r->threadManager && r->threadManager->thrdRegisterCleanUp)
    r->threadManager->thrdRegisterCleanUp(r->threadManager, callPCleanup2, this);
  const int n = ctl->bacChangeReturnNum(baC_NumProducers, 1, nullptr);
  registered_ = true;
  ctl->bacBoolRequest(baC_SetProducerStarted);
  auto fail = [&](int code, bool abort) {
    if (abort) ctl->bacAbortProcessing();
    if (r) ZORFREE(r);
    r = nullptr;
    ctl->bacBoolRequest(baC_ClearProducerInTransit);
    return code;
  };

  clientOptions* opts = optionsOf(r->mainSession);
  if (!session) {
    Sess_o* own = nullptr;
    bool noObject = false;
    int crc = openWorkerSession(opts, r->cloneData, false, &own, &noObject);
    if (noObject) return fail(-1, true);
    if (crc == 0) {
      session = own;
      ctl->bacChangeReturnNum(baC_NumProducerSessions, 1, nullptr);
    } else {
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Producer: its own session could not be opened, rc %d\n", crc);
      if (n > 1) return fail(crc, false);
      // The only producer goes on with the main session, and every later one shares.
      if (share(r->mainSession) != 0) return fail(-1, true);
      session = r->mainSession;
      const int limit = ctl->bacChangeReturnNum(baC_ProducerSessionLimit, 0, nullptr);
      ctl->bacChangeReturnNum(baC_ProducerSessionLimit, -limit, nullptr);
    }
  } else if (share(session) != 0) {
    session = nullptr;
    return fail(-1, true);
  }

  journalInbound = openJournalInbound(&journalComm);
  int displayable = IsDisplayable(ctl->funcState);
  if (session->sessGetClientType() == 7) {
    const char* app = session->sessGetString(ATTR_APP_NAME);
    if (app && (strcmp(app, "XOQ VMware") == 0 || strcmp(app, "XOQ HyperV") == 0)) displayable = 1;
  }
  tasklet = ctl->taskStatus->ccAddTasklet(session, displayable);
  if (!tasklet) return fail(RC_NO_MEMORY, true);
  backupObject = baNewBackupObj(session, ZccTaskletStatus::ccBackStatusCallbackInterface, tasklet, journalComm,
                                journalInbound);

  bool created = false;
  fifoObject* q = nullptr;
  if (ctl->txnQueuesInUse < ctl->maxTxnQueues) {
    q = newfifoObject();
    if (!q) return fail(-1, false);
    // A new queue holds a single transaction; each consumer added widens it by three.
    q->fifoQchangeMaxQSize(-kFifoDefaultMaxQSize);
    if (ctl->bacQRegister(q) == 1) {
      created = true;
    } else {
      deletefifoObject(q);
      q = nullptr;
    }
  }
  if (!created) {
    if (ctl->bacQFindOther(&q) < 1 || !q) return fail(-1, false);
  }
  txnQ = q;
  ctl->bacQProducers(txnQ, 1);
  ctl->bacQAddProducer(txnQ, this);
  hasQueue_ = true;
  baSetTxnQ(backupObject, txnQ);
  baSetIdObject(backupObject, idObject);
  baSetSnapObjP(backupObject, snapObjP);

  if (created) {
    ctl->bacQConsumerInTransit(txnQ, 1);
    const bool shareSession = !(static_cast<uint32_t>(r->bacInitFlag) & BAC_OWN_CONSUMER_SESSIONS) ||
                              getsessionThreshold() < 2;
    int trc = ctl->bacStartThread(callDoCThread2, "B/A Txn Consumer", shareSession ? session : nullptr, session,
                                  txnQ, 0);
    if (trc != 0) {
      // No first consumer: the monitor finds producers without consumers and ends the run.
      ctl->bacQConsumerInTransit(txnQ, -1);
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Producer: the first consumer could not be started, rc %d\n", trc);
    }
  }
  ZORFREE(r);
  r = nullptr;
  ctl->bacBoolRequest(baC_ClearProducerInTransit);
  const int rc = HandleQueue();
  ctl->taskStatus->ccDeleteTasklet(tasklet);
  return rc;
}

int ZccTxnProducer::HandleQueue() {
  ZccBackupController* ctl = controller;
  bool sawVm = false;
  int putBacks = 0;
  // Who asks the journal daemon: the primary server's name and the node.
  const clientOptions* opts = session ? session->sessGetOptions() : nullptr;
  const char* serverName = opts ? opts->myPrimaryServerName : "";
  const char* nodeName = session ? session->sessGetString(SESS_ATTR_NODENAME) : nullptr;
  if (!nodeName) nodeName = "";
  // Counts the request taken as in hand until it is run or back in the queue.
  struct InHand {
    ZccBackupController* ctl;
    bool held = true;
    explicit InHand(ZccBackupController* c) : ctl(c) { ctl->bacSpecTaking(); }
    void done() {
      if (held) ctl->bacSpecDone();
      held = false;
    }
    ~InHand() { done(); }
  };
  for (;;) {
    int rc = baSpecQ->fifoQgetNextWait(0);
    if (rc != 0) return rc;
    InHand inHand(ctl);
    void* e = nullptr;
    rc = baSpecQ->fifoQgetNext(&e);
    if (rc != 0) return rc;
    if (!e) continue;
    if (e == FIFO_DEATH_TOKEN) return 0;
    currentSpec = static_cast<backupSpec*>(e);
    // Requests are held back until the front end has queued all of them.  One put back
    // goes behind the other requests but ahead of any death token, which would otherwise
    // leave it queued when the last producer ends.
    if (ctl->bacBoolRequest(baC_QueryPreProcess) && !ctl->bacBoolRequest(baC_QueryAllQueued)) {
      rc = baSpecQ->fifoQinsertB4DT(currentSpec);
      inHand.done();
      // Not queued again, the request stays in hand for the producer's end.
      if (rc != 0) return rc;
      currentSpec = nullptr;
      psThreadDelay(1000);
      continue;
    }
    // Queued VM requests go first (put back ahead of any death token, as above).
    if (currentSpec->vmFlag == 0 && !sawVm && putBacks < baSpecQ->fifoQreturnNumEntries() &&
        baSpecQ->fifoQreturnIndex0() != FIFO_DEATH_TOKEN) {
      rc = baSpecQ->fifoQinsertB4DT(currentSpec);
      if (rc != 0) return rc;
      currentSpec = nullptr;
      ++putBacks;
      continue;
    }
    inHand.done();
    if (currentSpec->vmFlag) sawVm = true;
    journalState(currentSpec, serverName, nodeName);
    rc = baRequestHandler(backupObject, currentSpec);
    bool kept = false;
    if (rc != 0) {
      kept = ctl->bacSetRc(rc, currentSpec->fileSpec) == 1;
      ctl->bacAbortProcessing();
    }
    if (!ctl->bacBoolRequest(baC_QueryVmDispatch)) {
      if (!kept && currentSpec->fileSpec) fmDeleteFileSpec(currentSpec->fileSpec);
      currentSpec->fileSpec = nullptr;
      baFreeSpecBuffers(currentSpec);
      ZORFREE(currentSpec);
    }
    // Forgotten once done: freed here or by the dispatcher, it is no longer the
    // producer's, and its end would read a freed request.
    currentSpec = nullptr;
    if (rc != 0) return rc;
  }
}

void ZccTxnProducer::journalState(backupSpec* req, const char* serverName, const char* nodeName) {
  if (journalComm) {
    int state = JNL_INACTIVE;
    const int whole =
        req->backType == backType_Incremental || req->backType == backType_IncrByDate ? req->isEntireFilespace : 0;
    const int jrc = jnlContact(journalComm, serverName, nodeName, req->fileSpec, whole, &state);
    if (jrc == 0 && state == JNL_VALID) return;
    req->journaled = 0;
    // Journal-invalid but active: the daemon still hears about the objects.
    if (jrc == 0 && state == JNL_INVALID_ACTIVE) return;
  }
  req->journaled = 0;
  req->journalNotify = 0;
}

void ZccTxnProducer::switchTxnQ(fifoObject* queue) {
  baSetTxnQ(backupObject, queue);
  txnQ = queue;
}

ZccTxnProducer::~ZccTxnProducer() {
  ZccBackupController* ctl = controller;
  // Out of the queue's producer slots first: a consumer that moves the queue's
  // producers to another queue would else write into the backup object freed below.
  if (registered_ && hasQueue_) ctl->bacQRemoveProducer(txnQ, this);
  if (backupObject) baDeleteBackupObj(backupObject);
  if (session) delete_SessionObject(session);
  if (journalInbound) jnlClose(journalComm, journalInbound);
  // Only a request still in hand is the producer's (one that could not be put back).
  if (currentSpec && static_cast<void*>(currentSpec) != FIFO_DEATH_TOKEN && currentSpec->diskCache)
    baCloseSpecDiskCache(currentSpec);
  if (!registered_) return;
  ctl->bacChangeReturnNum(baC_NumProducersEnding, 1, nullptr);
  ctl->bacChangeReturnNum(baC_NumProducers, -1, nullptr);
  if (hasQueue_) ctl->bacQProducers(txnQ, -1);
  pkPostCb(&ctl->threadEndedCond);
  ctl->bacChangeReturnNum(baC_NumProducersEnding, -1, nullptr);
}

// ---- Consumer ---------------------------------------------------------------------

ZccTxnConsumer::ZccTxnConsumer(threadLaunchRecord* r) : controller(r->controller) {}

int ZccTxnConsumer::DoThread(threadLaunchRecord* r) {
  auto* c = new (std::nothrow) ZccTxnConsumer(r);
  if (c) return c->Run(r);
  ZccBackupController* ctl = r->controller;
  fifoObject* q = r->txnQ;
  ctl->bacAbortProcessing();
  ctl->bacQConsumerInTransit(q, -1);
  ZORFREE(r);
  --ctl->liveThreads;
  return RC_NO_MEMORY;
}

void ZccTxnConsumer::Cleanup(void* consumer) {
  auto* c = static_cast<ZccTxnConsumer*>(consumer);
  ZccBackupController* ctl = c->controller;
  delete c;
  --ctl->liveThreads;
}

// The consumer's session: its own (with the thread's own options when it needs them),
// else the one it was handed; a code other than 0 ends the consumer with that code.
int ZccTxnConsumer::openSession(threadLaunchRecord* r, int consumers, clientOptions*& opts, int& pending) {
  ZccBackupController* ctl = controller;
  // The option decides the session; deduplication switched off for the process only
  // keeps the consumer from deduplicating on it (below).
  const bool dedupOption = opts && opts->deduplication;
  if (!r->session || dedupOption) {
    // The thread's own options: large buffers for a disk buffer of 32 KB or more.
    if (opts && opts->diskBuffSize >= 32 && !opts->largeCommBuffers) {
      if (int orc = consumerThreadOptions(opts, true, false, &ownOptions_)) return orc;
      opts = ownOptions_;
    }
    Sess_o* own = nullptr;
    bool noObject = false;
    int crc = openWorkerSession(opts, r->cloneData, dedupOption && dedupFunction(ctl->funcState), &own, &noObject);
    if (noObject) return -1;
    if (crc == 0) {
      session = own;
    } else {
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Consumer: its own session could not be opened, rc %d\n", crc);
      if (consumers > 1) return crc;
      if (!r->fallbackSession || share(r->fallbackSession) != 0) return -1;
      session = r->fallbackSession;
      pending = crc;
    }
  } else {
    if (share(r->session) != 0) return -1;
    session = r->session;
  }
  return 0;
}

int ZccTxnConsumer::Run(threadLaunchRecord* r) {
  // The folder its reads kept open is let go when the consumer ends.
  struct FolderRelease {
    ~FolderRelease() { fioReleaseFolderCache(); }
  } folderRelease;
  ZccBackupController* ctl = controller;
  txnQ = r->txnQ;
  idObject = r->idObject;
  journalComm = r->journalComm;
  snapObjP = r->snapObjP;
  if (r->threadManager && r->threadManager->thrdRegisterCleanUp)
    r->threadManager->thrdRegisterCleanUp(r->threadManager, callCCleanup2, this);
  ctl->bacChangeReturnNum(baC_NumConsumers, 1, nullptr);
  registered_ = true;
  const int n = ctl->bacQConsumers(txnQ, 1);
  hasQueue_ = n >= 0;
  ctl->bacQConsumerInTransit(txnQ, -1);
  ctl->bacBoolRequest(baC_SetConsumerStarted);
  auto end = [&](int code) {
    if (r) ZORFREE(r);
    r = nullptr;
    if (tasklet && !taskletDeleted_) {
      ctl->taskStatus->ccDeleteTasklet(tasklet);
      taskletDeleted_ = true;
    }
    return code;
  };

  // No session is opened before there is work.
  int rc = txnQ->fifoQgetNextWaitNoTS(0);
  if (rc != 0) return end(rc);
  if (txnQ->fifoQreturnIndex0() == FIFO_DEATH_TOKEN) {
    void* token = nullptr;
    txnQ->fifoQgetNext(&token);
    return end(0);
  }
  txnQ->fifoQgetNextUnlock();

  clientOptions* opts = optionsOf(r->mainSession);
  // A code left by the session or sub-file set-up: a deduplicating consumer ends with it.
  int pending = 0;
  if (int orc = openSession(r, n, opts, pending)) return end(orc);
  ZORFREE(r);
  r = nullptr;
  tasklet = ctl->taskStatus->ccAddTasklet(session, 1);
  if (!tasklet) return end(RC_NO_MEMORY);

  if (opts && opts->subfileBackup) {
    if (session->sessGetUint8(ATTR_SUBFILE_STATE) != 2) {
      nlprintf(1272);
    } else {
      int drc = 0;
      dcObj = new_dcObject(session, 2, &drc);
      if (drc == RC_NO_MEMORY) return end(RC_NO_MEMORY);
      if (drc != 0 && drc != 4503 && drc != 922) {
        pending = drc;
        trLogDiagMsg(trSrcFile, __LINE__, TR_TXN, "Unable to use adaptive subfile backup: \n");
        if (drc == 4500 || drc == 4551) {
          trNlsLogPrintf(trSrcFile, __LINE__, TR_TXN, 13024);
        } else if (drc == 4509) {
          trNlsLogPrintf(trSrcFile, __LINE__, TR_TXN, 13025);
        } else if (drc == 4535) {
          trNlsLogPrintf(trSrcFile, __LINE__, TR_TXN, 13027);
        } else {
          trLogDiagMsg(trSrcFile, __LINE__, TR_TXN, "Error accessing subfile cache db (rc = %d).\n", drc);
          nlprintf(9167);
        }
        if (dcObj) destroy_dcObject(dcObj);
        dcObj = nullptr;
      }
    }
  }

  // Deduplication switched off for the process is switched off in this thread's options.
  if (bGDisableDeduplication && opts && opts->deduplication) {
    if (opts == ownOptions_) {
      opts->deduplication = 0;
    } else {
      if (int orc = consumerThreadOptions(opts, false, true, &ownOptions_)) return end(orc);
      opts = ownOptions_;
    }
  }
  const bool dedupWanted = opts && opts->deduplication;
  const cliFuncState_t f = ctl->funcState;
  if (dedupWanted && session->sessGetUint8(ATTR_NODE_DEDUP) != 0 && session->sessTestFuncMap(kFuncDedupVerbs) &&
      dedupFunction(f) && f != 43) {
    auto endWith = [&](int code) {
      nlprintf(ZccRCMap::ccMap(code), "", "", "", ZccRCMap::CodeInsert(code).text);
      return end(code);
    };
    pthread_mutex_lock(&gDedupDbLock);
    int dbrc = 0;
    if (!DedupDBP && opts->enableDedupCache) {
      DedupDBP = new (std::nothrow) DedupDB();
      if (!DedupDBP) {
        dbrc = RC_NO_MEMORY;
      } else {
        const char* dir = opts->dedupCachePath[0] ? opts->dedupCachePath : opts->clientDir;
        const char* key = session->sessGetString(ATTR_DEDUP_KEY);
        const char* node = session->sessGetString(ATTR_NODE_NAME);
        if (!node || !*node) node = session->sessGetString(SESS_ATTR_NODENAME);
        if (DedupDBP->Initialize(dir, key ? key : "", node ? node : "", opts->dedupCacheSize) != 0) {
          delete DedupDBP;
          DedupDBP = nullptr;
        }
      }
    } else if (pending != 0) {
      dbrc = pending;
    }
    pthread_mutex_unlock(&gDedupDbLock);
    if (dbrc != 0) return endWith(dbrc);
    dedupMT = new (std::nothrow) DedupMT();
    if (!dedupMT) return endWith(RC_NO_MEMORY);
    int irc = dedupMT->init(session);
    if (irc != 0) {
      delete dedupMT;
      dedupMT = nullptr;
      return endWith(irc);
    }
  }

  txnConsumerObj = tlNewConsumerTxn(session, ZccTaskletStatus::ccBackStatusCallbackInterface, tasklet, idObject,
                                    journalComm, dcObj, dedupMT);
  ctl->bacQConsumersCreated(txnQ, 1);
  return HandleQueueEnd(HandleQueue());
}

void ZccTxnConsumer::dropSession() {
  if (dedupMT) {
    dedupMT->shutdownDedupThread();
    delete dedupMT;
    dedupMT = nullptr;
  }
  if (session) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Deleting session %p\n", static_cast<void*>(session));
    if (sessionLocked_) session->sessLock(FREELOCK);
    sessionLocked_ = false;
    delete_SessionObject(session);
    session = nullptr;
  }
}

void ZccTxnConsumer::freeLock() {
  if (session && sessionLocked_) session->sessLock(FREELOCK);
  sessionLocked_ = false;
}

ZccTxnConsumer::~ZccTxnConsumer() {
  ZccBackupController* ctl = controller;
  // The consumer's transaction object owns the delta cache handed to it.
  if (txnConsumerObj) {
    tlDeleteConsumerTxn(txnConsumerObj);
    dcObj = nullptr;
  }
  if (dedupMT) {
    dedupMT->shutdownDedupThread();
    delete dedupMT;
  }
  if (dcObj) destroy_dcObject(dcObj);
  if (session) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Deleting session %p\n", static_cast<void*>(session));
    if (sessionLocked_) session->sessLock(FREELOCK);
    delete_SessionObject(session);
  }
  if (ownOptions_) ouDeleteShadowOpts(&ownOptions_);
  if (!registered_) return;
  if (hasQueue_) ctl->bacQConsumers(txnQ, -1);
  // The controller stays until the clean-up counts the thread out of liveThreads, after
  // this, so the count may follow the signal.
  pkPostCb(&ctl->threadEndedCond);
  ctl->bacChangeReturnNum(baC_NumConsumers, -1, nullptr);
}
