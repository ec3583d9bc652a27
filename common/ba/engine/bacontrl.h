// The backup controller and its worker threads.  A front end hands the controller its
// backup requests; producer threads take them from the request queue and build
// transactions through the scanning side, consumer threads send the transactions from
// the transaction queues, and the performance monitor adds and retires threads.  The
// controller alone keeps the shared bookkeeping (counters, flags, the queue table);
// threads reach it through its request operations.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "common/ba/rec/baspec.h"
#include "common/thrd/mutex.h"
#include "common/thrd/thrmgr.h"
#include "common/ut/base/funcstate.h"

class DedupMT;
struct clientOptions;
class Sess_o;
class ZccPISnapshot;
class ZccStatusOutput;
class ZccTaskStatus;
class ZccTaskletStatus;
class ZccTxnProducer;
class dcObject;
struct Comm_p;
struct LinkedList_t;
struct fifoObject;
struct idObject_t;
struct sessCloneData;
struct tlSentDirs_t;

// Request codes of the controller's request operations, each with the operation that
// takes it and what that answers.
enum baCtype_t : int {
  // bacChangeReturnNum: adds delta to the counter and answers its new value (-1 when the
  // mutex cannot be taken).
  baC_NumProducers = 2,
  baC_NumProducerSessions = 3,
  baC_ProducerSessionLimit = 4,
  baC_NumConsumers = 5,
  baC_NumBaSpecs = 6,               // the last request's end wakes the monitor
  // bacBoolRequest: the flag (0 or 1).
  baC_QueryAllQueued = 7,
  // bacBoolRequest: sets the flag (and wakes its waiters) and answers 1.
  baC_SetAllQueued = 8,
  // bacChangeReturnNum: the count of the file space fsName's journal directory requests
  // (-1 without fsName or memory).
  baC_NumJbbSpecs = 9,
  // bacNewCPRequest: starts a producer, a consumer when allowed, or a consumer anyway:
  // 1 when it started, else 0.
  baC_NewProducer = 10,
  baC_NewConsumer = 11,
  baC_ForceConsumer = 12,
  // bacBoolRequest: Query reads a flag (0 or 1), Set sets it and answers 1.
  baC_QueryConsumerStarted = 13,
  baC_SetConsumerStarted = 14,
  baC_QuerySnapMask = 15,
  baC_SetSnapMask = 16,
  baC_QuerySnapImport = 17,
  baC_SetSnapImport = 18,
  baC_QueryProducerStarted = 19,
  baC_SetProducerStarted = 20,
  baC_QueryMonitorRunning = 21,
  baC_SetMonitorRunning = 22,
  baC_ClearProducerInTransit = 23,  // clears the flag and answers 0
  baC_SetConsumerInError = 24,
  baC_SetAbort = 25,
  baC_QueryAbort = 26,
  baC_QueryFinished = 27,           // the caller's completion word
  baC_QueryCollocate = 28,          // the bacInitFlag bits
  baC_QueryPreProcess = 29,
  // bacTxnQRequest: one operation on the transaction-queue table, each also callable by
  // its name (bacQConsumers ... bacQIgnoreTokens).
  baC_QConsumers = 30,              // bacQConsumers
  baC_QProducers = 31,              // bacQProducers
  baC_QConsumersCreated = 32,       // bacQConsumersCreated
  baC_QDeathTokens = 33,            // bacQDeathTokens
  baC_QConsumerInTransit = 34,      // bacQConsumerInTransit
  baC_QFindOther = 35,              // delta 0: bacQFindOther, else bacQShareOther
  baC_QNext = 36,                   // bacQNext from row delta
  baC_QRegister = 37,               // bacQRegister
  baC_QDeferred = 38,               // delta 0: bacQTakeParked, else bacQPark
  baC_QQuiesced = 39,               // bacQQuiesced
  baC_QRedirected = 40,             // bacQRedirected
  baC_QDeferredTxns = 41,           // bacQDeferredTxns
  baC_QSharing = 42,                // bacQSharing
  baC_QProducerSwitch = 43,         // with a producer: delta 0 bacQRemoveProducer, else bacQAddProducer;
                                    // without one: bacQSwitchProducers to newQueue
  baC_QRetireTokens = 44,           // bacQRetireTokens
  baC_QIgnoreTokens = 45,           // bacQIgnoreTokens
  // bacChangeReturnNum: as 2 to 6.
  baC_NumProducersEnding = 46,
  baC_NextBaSpecID = 47,
  // bacDispatcher's codes.
  baC_DispComplete = 48,
  baC_DispDispatch = 49,
  baC_DispIsComplete = 50,
  baC_DispStats = 51,
  baC_DispRequeue = 52,
  baC_DispSort = 53,
  // bacBoolRequest: the bacInitFlag bits of VM runs (0 or 1).
  baC_QueryVmDispatch = 54,
  baC_QueryVmBackup = 55,
  baC_QueryVmScan = 56,
  baC_QueryHyperV = 57,
};

// bacInitFlag bits.
enum : uint32_t {
  BAC_OWN_CONSUMER_SESSIONS = 0x01,
  BAC_NO_MORE_PRODUCERS = 0x02,
  BAC_COLLOCATE = 0x04,
  BAC_PREPROCESS = 0x08,
  BAC_VM_BACKUP = 0x10,
  BAC_VM_SCAN = 0x20,
  BAC_HYPERV = 0x40,
};

enum : int {
  BAC_MAX_TXN_QUEUES = 50,
  BAC_DEFERRED_QUEUES = 7,
  BAC_PRODUCER_SLOTS = 7,
  BAC_DEFAULT_THRESHOLD = 5,
};

// One transaction queue of the table.
struct txnQueueEntry {
  fifoObject* txnQ;  // null: a free entry
  ZccTxnProducer* producerSlots[BAC_PRODUCER_SLOTS];
  conditionBundle sharingCond;
  int32_t sharingCondOk;  // the condition is initialised
  int32_t numConsumersCreated;
  int32_t numConsumersDeathtoken;
  int32_t consumerInTransit;
  int32_t numQueueConsumers;
  int32_t numProducers;
  int32_t quiesced;
  int32_t redirected;
  int32_t queueSharing;
  int32_t deferredTxns;
  int32_t retireTokens;
  int32_t ignoreTokens;
};

// Journal-based requests of one file space.
struct jbbSpec {
  char* fsName;
  int32_t count;
};

class ZccBackupController;

// What a started thread is given; it frees the record.
struct threadLaunchRecord {
  ZccBackupController* controller;
  Thread_o* threadManager;
  Sess_o* session;
  Sess_o* mainSession;
  Sess_o* fallbackSession;
  sessCloneData* cloneData;
  fifoObject* txnQ;
  fifoObject* baSpecQ;
  int32_t* isBaCFinished;
  int32_t monitorInterval;
  int32_t bacInitFlag;
  idObject_t* idObject;
  Comm_p* journalComm;
  ZccPISnapshot* snapObjP;
};

// One row of the session threshold table.
struct resourceUtilRow {
  int32_t threshold;
  int32_t producerSessions;
  int32_t monitorInterval;
};
extern const resourceUtilRow resourceUtilTable[11];

class ZccBackupController {
 public:
  ZccBackupController();
  // Tells threads that still run to end, waits until every thread it started has
  // ended, and releases everything it owns.
  virtual ~ZccBackupController();
  ZccBackupController(const ZccBackupController&) = delete;
  ZccBackupController& operator=(const ZccBackupController&) = delete;

  // Records the first non-zero code and its file name (taken over): 1, else 0.
  virtual int bacSetRc(int rc, fileSpec_t* fname);
  virtual int bacGetRc() { return rc; }
  // The recorded file name, or one with three empty parts made once.
  virtual fileSpec_t* bacGetErrorFileSpec();
  // Adds delta to the counter of code (2 to 6, 9, 46, 47; each code's comment says)
  // under the controller mutex: its new value, or -1.
  virtual int bacChangeReturnNum(baCtype_t code, int delta, const char* fsName);
  // One operation on the transaction-queue table (codes 30 to 45, bacqueue.cpp) under
  // the controller mutex. *queue names the row; it is in-out for baC_QFindOther,
  // baC_QNext and baC_QDeferred. The result is the counter's new value, a row index or
  // 1 as the code says, or -1 when no row matches or the mutex cannot be taken.
  virtual int bacTxnQRequest(fifoObject** queue, baCtype_t code, int delta, ZccTxnProducer* producer = nullptr,
                             fifoObject* newQueue = nullptr);
  // The operations behind bacTxnQRequest, which the engine's own threads call by name:
  // each is one critical section under the controller mutex and answers -1 when the
  // mutex cannot be taken or the queue has no row.
  // Enters queue in the first free row: 1, or -1 when the table is full or queue is null.
  int bacQRegister(fifoObject* queue);
  // The first queue in a row from row from on, into *queue: its row, or -1 past the last.
  int bacQNext(fifoObject** queue, int from);
  // The first other queue that is not redirected, into *queue (null without one): its
  // producer count, or -1.
  int bacQFindOther(fifoObject** queue);
  // The first other queue that is neither redirected nor shared, into *queue (null
  // without one), now shared once more: 1, or -1.
  int bacQShareOther(fifoObject** queue);
  // Parks queue (not null) for a later consumer, only while more than one consumer runs:
  // 1, or -1.
  int bacQPark(fifoObject* queue);
  // Takes a parked queue other than *queue into *queue (the slot is emptied): 1, or -1.
  int bacQTakeParked(fifoObject** queue);
  // The counters of the queue's row: each adds delta (0 reads) and answers the new value.
  int bacQConsumers(fifoObject* queue, int delta);
  int bacQConsumersCreated(fifoObject* queue, int delta);
  int bacQDeathTokens(fifoObject* queue, int delta);
  int bacQConsumerInTransit(fifoObject* queue, int delta);
  int bacQQuiesced(fifoObject* queue, int delta);
  int bacQRedirected(fifoObject* queue, int delta);
  int bacQDeferredTxns(fifoObject* queue, int delta);
  int bacQRetireTokens(fifoObject* queue, int delta);
  // The producer count; the last producer leaving quiesces the queue (outside the mutex,
  // once the consumers proxying into it have let go).
  int bacQProducers(fifoObject* queue, int delta);
  // The count of consumers passing transactions into the queue; a release wakes the
  // quiesce and, on a quiesced queue, gives each of its consumers a death token.
  int bacQSharing(fifoObject* queue, int delta);
  // The tokens to be ignored, kept between 0 and the retire tokens.
  int bacQIgnoreTokens(fifoObject* queue, int delta);
  // The producers of the first queue (-1 always, and nothing done for another queue):
  // producer takes the first slot when it is free, leaves it, or every producer in a
  // slot switches to newQueue.
  int bacQAddProducer(fifoObject* queue, ZccTxnProducer* producer);
  int bacQRemoveProducer(fifoObject* queue, ZccTxnProducer* producer);
  int bacQSwitchProducers(fifoObject* queue, fifoObject* newQueue);

  // The flags (codes 7, 8, 13 to 29, 54 to 57; each code's comment says); an unknown
  // code answers allQueued.
  virtual int bacBoolRequest(baCtype_t code);
  // Records a snapshot volume by name, once: true when it was not recorded yet (false
  // for a null name or without memory).
  bool bacRecordSnapVolume(const char* name);
  // Forgets every recorded snapshot volume.
  void bacClearSnapVolumes();
  // Starts a producer or a consumer when allowed: 1 when it started, else 0.
  virtual int bacNewCPRequest(baCtype_t code, fifoObject* queue);
  // The thread manager's result for a thread on entry with a launch record.
  virtual int bacStartThread(thrdStart_t entry, const char* name, Sess_o* sess, Sess_o* fallback,
                             fifoObject* queue, size_t stackSize);
  // Hands the output to the task status.
  virtual void bacSetOutputObject(ZccStatusOutput* output, int statsToConsole, int quiet, int schedLogHeader);

  // Chooses the limits, makes the task status, starts the first producer and the
  // monitor (with a VM flag, the VM dispatcher too): 0, 102, the task status's code, 131
  // when a thread cannot be started.
  int bacInit(Thread_o* threadManager, int32_t* finished, Sess_o* mainSess, Sess_o* sharedSess,
              uint32_t initFlags, int resourceUtil, cliFuncState_t funcState, int countSpecs);
  // Queues a copy of req (the controller takes over req->fileSpec): 0, 102, or the
  // pre-processing result.
  int bacRequestHandler(Sess_o* sess, backupSpec* req);
  // Runs the message loop until the threads have finished: the run's code.
  int bacWaitTillComplete(int finalStats);
  // A request to the VM dispatcher (codes 48 to 53); 0 at once without one.  49 queues
  // what the callback chose, 50 answers 0 when all is done (140 while not), 48 frees a
  // completed request, 52 puts a running one back on the pending list; 131 when the
  // lists disagree.
  int bacDispatcher(baCtype_t code, unsigned baSpecID);
  void bacAbortProcessing();
  // Stops the run at the user's request (an interrupt of the program): as
  // bacAbortProcessing, and the requests it cuts short end as stopped ones (101), not
  // as failed ones.
  void bacStopByUser();
  bool bacStoppedByUser() const { return userStop.load() != 0; }
  // Waits at most ms for the front end to declare every request queued.
  void waitAllQueued(unsigned ms);
  // A producer takes a request off the request queue to look at it (taking) and is done
  // with it (done): run, or put back.  The queue counts as empty only without requests
  // and without one taken and not yet done, so the monitor never ends the producers
  // while a request is on its way back into the queue.
  void bacSpecTaking();
  void bacSpecDone();
  bool bacSpecQEmpty();
  ZccTaskStatus* bacGetTaskObject() { return taskStatus; }
  ZccPISnapshot* bacGetSnapObject() { return snapObjP; }
  Comm_p* getJournalP() { return journalComm; }
  void bacSetMaxBaSpecs(int n) { maxBaSpecs = n; }
  void setVssAuditDirectory(const char* dir);
  void setScheduleName(const char* name);
  const char* getScheduleName() const { return scheduleName; }
  void bacAbortVssProcessing();
  int BacHandleSnapshotPreProcess(backupSpec* req);
  int lockSnapMutex();
  int unlockSnapMutex();
  int bacAcquireBackupSpecWithVSSMutex();
  int bacReleaseBackupSpecWithVSSMutex();
  int bacWaitBackupSpecWithVSSCondition();
  int bacPostBackupSpecWithVSSCondition();
  void bacSetBackupSpecWithVSSCondition(int value);
  // Deletes an untyped controller.
  static void Cleanup(void* controller);

  // The stack size of workers: TEST_THREADSTACKSIZE KB when set, else the default.
  static size_t workerStackSize();

  // ---- Fields ----
  int32_t maxTxnQueues;
  int32_t txnQueuesInUse = 0;
  conditionBundle threadEndedCond = {};
  conditionBundle allQueuedCond = {};  // posted once allQueued is set
  Comm_p* journalComm = nullptr;
  ZccTaskStatus* taskStatus = nullptr;
  LinkedList_t* snapVolumeList = nullptr;
  void* dispatcherInfo = nullptr;
  int32_t rc = 0;
  fileSpec_t* errorFileSpec = nullptr;
  Sess_o* sharedSessP = nullptr;
  Sess_o* mainSession = nullptr;
  // The counters and the queue table.  Lock order of the engine, outermost first: a
  // session's lock (the producer's session lock of a queue too), a server file-space
  // table's lock, this mutex, a queue's own lock.  Nothing under this mutex takes a
  // session or a table; the consumers' counts are read under it, never bare.
  MutexDesc* mutex = nullptr;
  int32_t numProducers = 0;
  int32_t maxProducerThreads = 0;
  int32_t numProducerSessions = 0;
  int32_t producerSessionLimit = 0;
  int32_t numConsumers = 0;
  int32_t monitorInterval = 0;
  int32_t maxBaSpecs = -1;
  int32_t numBaSpecs = 0;
  int32_t numProducersEnding = 0;
  LinkedList_t* jbbSpecList = nullptr;
  uint32_t bacInitFlag = 0;
  int32_t* isBaCFinished;
  Thread_o* threadManager = nullptr;
  txnQueueEntry txnQueueTable[BAC_MAX_TXN_QUEUES] = {};
  fifoObject* deferredQueues[BAC_DEFERRED_QUEUES] = {};
  fifoObject* baSpecQ = nullptr;
  std::mutex specsInHandLock;  // held for nothing but the count below
  int32_t specsInHand = 0;
  sessCloneData* cloneData = nullptr;
  // Flags: words read and written atomically.
  std::atomic<int32_t> allQueued{0};
  std::atomic<int32_t> consumerStarted{0};
  std::atomic<int32_t> producerStarted{0};
  std::atomic<int32_t> monitorRunning{0};
  std::atomic<int32_t> consumerInError{0};
  std::atomic<int32_t> producerInTransit{0};
  std::atomic<int32_t> abortRequested{0};
  std::atomic<int32_t> userStop{0};  // set before the abort by bacStopByUser
  int32_t countSpecsFlag = 0;
  idObject_t* idObject = nullptr;
  ZccPISnapshot* snapObjP = nullptr;
  MutexDesc* snapMutex = nullptr;
  void* vssSnapshotHandle = nullptr;
  cliFuncState_t funcState = 0;
  std::atomic<int32_t> snapMaskFlag{0};
  std::atomic<int32_t> snapImportFlag{0};
  char* vssAuditDirectory = nullptr;
  char* scheduleName = nullptr;
  conditionBundle* vssSpecCond = nullptr;
  int32_t lastBaSpecID = 0;
  // The parent directories the run's requests sent, handed to each request (null when
  // it could not be made: each request then solves its parents alone).
  tlSentDirs_t* sentDirs = nullptr;

  // Threads this controller started that have not ended yet (the last thing each does
  // is to count itself out), and whether the monitor is past its clean-up.
  std::atomic<int32_t> liveThreads{0};
  std::atomic<int32_t> monitorStarted{0};
  std::atomic<int32_t> monitorDone{0};

 private:
  int32_t consumerInErrorWord_ = 0;  // the completion flag until bacInit gives the caller's
  bool threadEndedOk_ = false;
  bool allQueuedOk_ = false;
  txnQueueEntry* entryOf(fifoObject* q);
  // Under the controller mutex: op on the row of q, or -1 without one.
  template <class Op>
  int withEntry(fifoObject* q, Op op);
  // The first other queue not redirected (and, with share, not shared, then shared).
  int findOther(fifoObject** queue, bool share);
  // Adds delta to one counter of the row of q: its new value, or -1.
  int addToRow(fifoObject* q, int32_t txnQueueEntry::*counter, int delta);
  // Past the controller mutex: quiesces a queue whose last producer left.
  void quiesce(txnQueueEntry* e);
};

// ---- Worker threads -------------------------------------------------------------------

// Entries of the threads and their clean-ups (the thread manager calls the clean-up when
// the thread ends).
int callDoPThread2(void* launchRecord);
int callDoCThread2(void* launchRecord);
void callPCleanup2(void* producer);
void callCCleanup2(void* consumer);

class ZccTxnProducer {
 public:
  explicit ZccTxnProducer(threadLaunchRecord* r);
  virtual ~ZccTxnProducer();
  ZccTxnProducer(const ZccTxnProducer&) = delete;
  ZccTxnProducer& operator=(const ZccTxnProducer&) = delete;

  static int DoThread(threadLaunchRecord* r);
  int Run(threadLaunchRecord* r);
  int HandleQueue();
  // Moves the producer and its backup object to another queue.
  void switchTxnQ(fifoObject* queue);
  // The journal marks of a request taken: without a journal connection, or when the
  // daemon does not answer, neither journal-based nor journal-notified; else as the
  // daemon's state of its file space says.
  void journalState(backupSpec* req, const char* serverName, const char* nodeName);
  static int IsDisplayable(cliFuncState_t f);
  static void Cleanup(void* producer);

  ZccBackupController* controller;
  Sess_o* session = nullptr;
  fifoObject* baSpecQ = nullptr;
  ZccTaskletStatus* tasklet = nullptr;
  idObject_t* idObject = nullptr;
  fifoObject* txnQ = nullptr;
  backupPrivObject_t* backupObject = nullptr;
  Comm_p* journalComm = nullptr;
  Comm_p* journalInbound = nullptr;
  ZccPISnapshot* snapObjP = nullptr;
  backupSpec* currentSpec = nullptr;

 private:
  bool registered_ = false;  // counted in numProducers
  bool hasQueue_ = false;    // counted in its queue's producers
};

// A copy of base for a consumer thread, with large communication buffers and/or
// without deduplication: 0 and *out, or the failure.
int consumerThreadOptions(clientOptions* base, bool largeBuffers, bool noDedup, clientOptions** out);

class ZccTxnConsumer {
 public:
  explicit ZccTxnConsumer(threadLaunchRecord* r);
  virtual ~ZccTxnConsumer();
  ZccTxnConsumer(const ZccTxnConsumer&) = delete;
  ZccTxnConsumer& operator=(const ZccTxnConsumer&) = delete;

  static int DoThread(threadLaunchRecord* r);
  int Run(threadLaunchRecord* r);
  // The queue loop: the reason it ended (0 after a death token, or a return code).
  int HandleQueue();
  // What happens to a transaction after its send.
  int HandleRcPrivFlush(txnSpec_t* txn);
  // The end of a queue: clean-up, maybe a parked queue taken over.
  int HandleQueueEnd(int rc);
  void dumpCurrentTltoAuditErrorLog(txnSpec_t* txn);
  static void Cleanup(void* consumer);

  ZccBackupController* controller;
  Sess_o* session = nullptr;
  fifoObject* txnQ = nullptr;
  fifoObject* proxyQueue = nullptr;
  ZccTaskletStatus* tasklet = nullptr;
  txnConsumerObject_t* txnConsumerObj = nullptr;
  txnSpec_t* currentTxn = nullptr;
  txnSpec_t* heldTxn = nullptr;
  idObject_t* idObject = nullptr;
  Comm_p* journalComm = nullptr;
  dcObject* dcObj = nullptr;
  ZccPISnapshot* snapObjP = nullptr;
  DedupMT* dedupMT = nullptr;

 private:
  bool registered_ = false;  // counted in numConsumers
  bool hasQueue_ = false;    // counted in its queue's consumers
  bool sessionLocked_ = false;
  bool taskletDeleted_ = false;
  clientOptions* ownOptions_ = nullptr;  // the thread's copy, when it needed one
  // Gives the session and the deduplication object up (972, 973 and hand-overs).
  void dropSession();
  // Opens or takes the session Run works with (its codes end the consumer).
  int openSession(threadLaunchRecord* r, int consumers, clientOptions*& opts, int& pending);
  // The ways HandleRcPrivFlush finishes a transaction (bacconsumer.cpp's table).
  int flushFinish(txnSpec_t* txn);
  int flushElsewhere(txnSpec_t* txn);
  int flushRetryOnce(txnSpec_t* txn);
  int flushNewConsumer(txnSpec_t* txn);
  int flushFail(txnSpec_t* txn);
  // The objects of txn reported failed; an image request also records code.
  void reportFailed(txnSpec_t* txn, int code);
  // Ends a pass: the session lock given back.
  void freeLock();
};

// Whether a queue entry is a transaction (not null, not a death token).
bool bacIsTxn(const void* entry);
