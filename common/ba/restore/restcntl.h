// The restore controller: a front end queues its requests here; consumer threads take
// them, each on a session of its own, watched by one monitor thread that starts
// further consumers when the server offers more data paths and ends them when all work
// is done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/ba/restore/reqlist.h"
#include "common/ba/restore/restobj.h"
#include "common/ut/base/funcstate.h"

class DFcgLinkedList;
class Sess_o;
class ZccStatusOutput;
class ZccSystemObjectList;
class ZccTaskStatus;
class ZccTaskletStatus;
struct Comm_p;
struct MutexDesc;
struct RestoreSpec_t;
struct Thread_o;
struct corrCTable_t;
struct corrSTable_t;
struct dcListObj_t;
struct fifoObject;
struct fileSpec_t;
struct idObject_t;
struct keyRingObject;
struct kvtSnapVolumeList_t;
struct LinkedList_t;
struct sessCloneData;

// Request kinds of boolRequest, changeReturnNum and newCPRequest.
typedef int32_t rCtype_t;
enum : rCtype_t {
  rC_NumConsumers = 0,
  rC_NumWaiting = 1,
  rC_NewConsumer = 2,
  rC_SetConsumerStarted = 3,
  rC_ConsumerStarted = 4,
  rC_SetMonitorStarted = 5,
  rC_MonitorStarted = 6,
  rC_SetFinished = 7,
  rC_Finished = 8,
  rC_SetAbort = 9,
  rC_Abort = 10,
  rC_SetAllQueued = 11,
  rC_AllQueued = 12,
};

// The consumer queue's end token: the pointer value itself.
#define REST_DEATH_TOKEN (reinterpret_cast<void*>(0xDEADBEEF))
// addRequest waits while the consumer queue holds this many entries.
enum : int { REST_CONQ_LIMIT = 50 };

// The record handed to a new thread (freed by the thread).
struct restThreadArgs_t {
  class ZccRestoreController* controller;
  Thread_o* threads;
  Sess_o* mainSess;
  Sess_o* shareSess;        // none for consumers started later
  sessCloneData* cloneData;
  fifoObject* conQueue;
  fifoObject* monQueue;
  int32_t* finishedP;
  idObject_t* idObj;
  Comm_p* journal;
  int32_t maxSessions;
};

// An entry of the consumer queue (freed by the consumer that takes it).
struct restConQData_t {
  REQUEST_LIST_TYPE listType;
  rpType_t rpType;
  RestoreSpec_t* req;      // null for a done token
  int32_t bDone;
  int32_t bCopySpec;
  int32_t bEndRequest;
  int32_t finishRc;
};

// An entry of the monitor queue (made by newMonEntry, freed by the monitor).
struct restMonQData_t {
  RestoreSpec_t* req;             // the entry's own copy of the sender's request
  RestorePrivObject_t* restObj;   // not read by the monitor: its consumer may have ended
  rpType_t rpType;                 // the restore object's kind, copied when queued
  uint16_t lanFreePaths;
  uint16_t lanPaths;
  int32_t rc;
  int32_t bEndRequest;
  int32_t bLanFree;
};

// A monitor-queue entry of the consumer restoring req with obj, holding a copy of req
// made on the sender's thread: the sender goes on with its request, or lets go of it,
// while the monitor and the further consumers started from the entry read the copy,
// which the monitor keeps until its end.  Null when out of memory.
restMonQData_t* newMonEntry(RestorePrivObject_t* obj, RestoreSpec_t* req);
// Frees an entry the monitor never took, with its copy.
void deleteMonEntry(restMonQData_t* m);

// A snapshot volume the restore takes part in, named by its volume.
struct snapVolEntry_t {
  char volumeName[1025];
};

class ZccRestoreController {
 public:
  ZccRestoreController();
  // Ends the consumers when the run did not finish and waits for the monitor's end.
  virtual ~ZccRestoreController();
  ZccRestoreController(const ZccRestoreController&) = delete;
  ZccRestoreController& operator=(const ZccRestoreController&) = delete;

  virtual void setOutputObject(ZccStatusOutput* out, int toConsole, int quiet, int schedHeader);
  virtual void setQuietMode(int on);
  virtual int getQuietMode();

  // Sets the controller up and, with bStartThreads, starts the monitor and the first
  // consumer: 0, 102, or the task status's or thread start's code.
  int init(Sess_o* mainSess, Sess_o* sharedSess, Thread_o* threads, int bStartThreads, int* finishedP,
           cliFuncState_t func, rpType_t rpType, corrSTable_t* fsTable);
  // Releases everything and runs init again, keeping the finished flag of the first
  // init.  While the monitor runs nothing is released: 109.
  int reInit(Sess_o* mainSess, Sess_o* sharedSess, Thread_o* threads, int bStartThreads, int* finishedP,
             cliFuncState_t func, rpType_t rpType, corrSTable_t* fsTable);
  // Queues a request; bDone marks the last of its kind.  A null request with bDone 1
  // queues a done token; with another bDone: 102.
  int addRequest(RestoreSpec_t* req, int bDone);
  int queueSpec(RestoreSpec_t* req, int bDone);
  int queueDoneToken();
  int queueDeathToken(void* token);
  // Runs the message loop until the run finishes: the overall return code.
  int waitTillComplete();

  int boolRequest(rCtype_t kind);
  // Between getNumLock and freeNumLock: the new count, or -1 for another kind.
  int changeReturnNum(rCtype_t kind, int delta);
  // Starts one more consumer: 1, or 0 for another kind or a failed start.
  int newCPRequest(rCtype_t kind);

  int getRetCode();
  void setRetCode(int rc);
  void setRetCode(int rc, fileSpec_t* fspec);
  void forceRetCode(int rc);
  // 0 when the file system of dest is mounted and readable (the local file-system
  // table), else its code after its message.
  int checkDestinationFS(fileSpec_t* dest, int followSymbolic);
  // The restart text (1,025 bytes) a resumed restore fills.
  char* getRestartText() { return dcSubPath_; }
  int getRebootMsg() { return rebootMsg_.load(); }
  void setRebootMsg(int msg) { rebootMsg_.store(msg); }
  unsigned getRestartMsg() { return restartMsg_.load(); }
  void setRestartMsg(unsigned msg) { restartMsg_.store(msg); }
  void getNumLock();
  void freeNumLock();
  fileSpec_t* getErrorFileSpec();
  fifoObject* getMonQueue() { return monQueue_; }
  Comm_p* getJournalP() { return journal_; }
  ZccTaskStatus* getTaskObject() { return taskStatus_; }
  ZccRestoreGlobalData* getRestGlobalDataObject() { return globalData_; }
  Sess_o* getVSSessP() { return vsSess_; }
  void setVSSessP(Sess_o* s) { vsSess_ = s; }
  int getMaxSessions() const { return maxSessions_; }
  RestorePrivObject_t* getRestoreObj() { return restObj_; }
  // The client file-system table init filled from the mount table; null before init.
  corrCTable_t* getLocalFsTable() { return localFsTable_; }
  // The snapshot provider of the restore's snapshot volumes (piGetSnapProviderStr's
  // numbers): 0, none, on this platform.
  uint32_t getSnapProvider() const { return 0; }
  void abortProcessing();
  void resetAbortProcessing();
  void updateType(unsigned char objType);
  // Adds the volume unless one of the same name (case ignored) is listed: 0, or 109 for
  // a null entry.  The entries stay the caller's.
  int addVolumeListEntry(snapVolEntry_t* entry);
  size_t volumeCount();
  // Starts a named thread with a fresh thread record: the thread manager's code.
  int startThread(int (*entry)(void*), const char* name, Sess_o* shareSess, unsigned long stackSize);
  static void Cleanup(void* controller);
  // Hands the shared objects to a restore object.
  void equipRestoreObj(RestorePrivObject_t* obj);
  std::atomic<uint8_t> sysStatePhase{0};  // 1 set by a front end; 2 once a consumer processes

  // The monitor's end (its destructor): sets the caller's finished flag and wakes the
  // destructor and the caller's message loop.
  void monitorEnded();

  // Events of the run: a state change (a count, a flag, an abort) or an entry put on the
  // monitor queue.  A waiter reads the event count first and then waits until it moves,
  // so that no event is missed.
  void postEvent();
  uint64_t eventCount();
  // Returns once the event count differs from seen (true), or after ms milliseconds
  // (false).
  bool waitEvent(uint64_t seen, unsigned ms);
  // Consumer threads started and not yet returned (counted before the thread runs, so
  // that the monitor never ends while one is starting); the thread's last act is
  // consumerThreadEnded.
  int startConsumer(const char* name, Sess_o* shareSess, unsigned long stackSize);
  int consumerThreads();
  // ownThread: called on the ending consumer's own thread, whose end waitConsumersGone
  // then waits for.
  void consumerThreadEnded(bool ownThread = false);
  // Waits until every consumer thread that ended on its own thread is gone from the
  // process (its exit clean-up done), at most ms milliseconds.
  void waitConsumersGone(unsigned ms);
  // Waits until the consumer count and the consumer threads have both fallen to at most
  // left, at most ms milliseconds; true when they have.
  bool waitConsumersLeft(int left, unsigned ms);

 private:
  void releaseResources();

  Thread_o* threads_ = nullptr;
  Sess_o* mainSess_ = nullptr;
  Sess_o* sharedSess_ = nullptr;
  Sess_o* vsSess_ = nullptr;
  sessCloneData* cloneData_ = nullptr;
  rpType_t rpType_ = 0;
  fifoObject* conQueue_ = nullptr;
  fifoObject* monQueue_ = nullptr;
  std::atomic<int> retCode_{0};
  std::atomic<int> rebootMsg_{0};
  std::atomic<unsigned> restartMsg_{0};
  fileSpec_t* errorSpec_ = nullptr;
  std::atomic<int> abort_{0};
  std::atomic<int> allQueued_{0};
  std::atomic<int> monitorStarted_{0};
  std::atomic<int> consumerStarted_{0};
  int32_t* finishedP_ = nullptr;
  int32_t ownFinished_ = 0;        // when the caller gave none
  MutexDesc* numLock_ = nullptr;
  int numConsumers_ = 0;
  int numWaiting_ = 0;
  Comm_p* journal_ = nullptr;
  ZccRestoreGlobalData* globalData_ = nullptr;
  int maxSessions_ = 1;
  MutexDesc* volumeMutex_ = nullptr;   // made by the constructor, as endLock_ and eventLock_
  LinkedList_t* volumes_ = nullptr;    // of snapVolEntry_t* (the callers'), made on first use
  uint8_t ownsSnapList_ = 0;           // 1 when snapList_ is the controller's to free
  kvtSnapVolumeList_t* snapList_ = nullptr;
  corrCTable_t* localFsTable_ = nullptr;
  RequestListObj_t* reqList_ = nullptr;
  keyRingObject* keyRing_ = nullptr;
  idObject_t* idObj_ = nullptr;
  ZccSystemObjectList* sysObjList_ = nullptr;
  dcListObj_t* dcList_ = nullptr;
  char dcSubPath_[1025] = {};
  DFcgLinkedList* parentAttrList_ = nullptr;
  MutexDesc* parentAttrMutex_ = nullptr;
  RestorePrivObject_t* restObj_ = nullptr;   // without threads
  ZccTaskletStatus* tasklet_ = nullptr;      // without threads
  ZccTaskStatus* taskStatus_ = nullptr;
  bool initDone_ = false;
  bool threadsStarted_ = false;    // the monitor runs
  // The monitor's end, checked for by the destructor.
  MutexDesc* endLock_ = nullptr;
  bool monitorGone_ = false;       // under endLock_
  MutexDesc* eventLock_ = nullptr;
  std::condition_variable_any eventCond_;
  uint64_t events_ = 0;            // under eventLock_
  int consumerThreads_ = 0;        // under eventLock_
  std::vector<long> endedThreads_;  // kernel ids of the ended consumers, under eventLock_
};

// The death tokens of one monitor round that queued nothing: one per waiting consumer
// once every request is queued and the monitor queue (monitorEntries) is empty.
int restDeathTokensDue(bool allQueued, int waiting, int monitorEntries);

// Holds the controller's number lock (getNumLock) for one scope; the lock nests, so a
// guard may sit inside another on the same thread.
class NumLockGuard {
 public:
  explicit NumLockGuard(ZccRestoreController* c) : c_(c) { c_->getNumLock(); }
  ~NumLockGuard() { c_->freeNumLock(); }
  NumLockGuard(const NumLockGuard&) = delete;
  NumLockGuard& operator=(const NumLockGuard&) = delete;

 private:
  ZccRestoreController* c_;
};

// Thread entries of the monitor and the consumers.
int callStartRestoreMonitor(void* args);
// The monitor thread's clean-up: deletes the monitor (its destructor sets the finished flag).
void callRestoreMonitorCleanup(void* monitor);
int callStartRestoreConsumer(void* args);
// A consumer thread's clean-up: deletes the consumer and counts its thread as ended.
void callRestoreConsumerCleanup(void* consumer);
