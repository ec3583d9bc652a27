// The status object of one worker thread (a tasklet).  The worker's status callbacks
// land here: they update the worker's delta counters (summed into the statistics
// block by the main thread), its progress record, write audit lines and queue tasklet
// messages for the output.  A prompt queues its message and waits, with the tasklet
// mutex released, until the main thread has filled in the reply.
#pragma once

#include <cstdint>
#include <string>

#include "common/ba/status/ZccStatusLine.h"
#include "common/ba/status/txnblock.h"
#include "common/thrd/mutex.h"
#include "common/ut/listclass.h"
#include "common/unx/sys/psthreadsync.h"

class Sess_o;
class ZccMiniStat;
class ZccTaskStatus;
class ZccTaskletMsg;
struct Comm_p;
struct corrSTable_t;
struct rCallBackData;

// Tells the journal daemon on jnl that the object named name (its kind in objType's low
// three bits) was restored; its answer.  The journal client installs it when it signs
// on; without one nothing is told.
using ccRestoreJournalNotice_t = int (*)(Comm_p* jnl, Sess_o* sess, const char* name, int objType);
void ccSetRestoreJournalNotice(ccRestoreJournalNotice_t notice);

// The server's name of the file space fsID in table, into *name; false when the table
// holds none.  The file-space tables install it when one is made; without one the
// restore messages keep the names the restore engine gave.
using ccFsNameResolver_t = bool (*)(corrSTable_t* table, uint32_t fsID, std::string* name);
void ccSetFsNameResolver(ccFsNameResolver_t resolver);

class ZccTaskletStatus {
 public:
  ZccTaskletStatus(ZccTaskStatus* taskStatus, Sess_o* sess);
  virtual ~ZccTaskletStatus();
  ZccTaskletStatus(const ZccTaskletStatus&) = delete;
  ZccTaskletStatus& operator=(const ZccTaskletStatus&) = delete;

  // The backup callback of every worker: data is the worker's tasklet.
  static int ccBackStatusCallbackInterface(int code, TxnBlock* record, void* data);
  // The restore callback: data is the tasklet; the scalars as the restore engine passes them.
  static int ccRestStatusCallbackInterface(int code, rCallBackData* record, void* data, int value, uint64_t count,
                                           double amount, int flags);
  int ccBackStatusCallbackRoutine(uint16_t code, TxnBlock* record);
  int ccRestStatusCallbackRoutine(uint16_t code, rCallBackData* record, int value, uint64_t count, double amount,
                                  int flags);

  int ccLock() { return pkAcquireMutexNested(mutex); }
  int ccUnlock() { return pkReleaseMutexNested(mutex); }
  uint16_t ccGetID() const { return taskletId; }
  void ccSetID(uint16_t id) { taskletId = id; }
  // Zeroes every delta and sets the cache states to 1.
  void ccClearDeltas();
  // Sets the status line (and, with a progress record, its text).
  void SetStatusMsg(uint16_t number, int32_t parameter, uint16_t subCode);
  // Waits until the main thread has answered msg (or answers it on this thread when
  // the task status runs no loop); adds the prompt time to the wait time.
  void ccProcessTaskletMsgNow(ZccTaskletMsg* msg);
  // Lets the task status handle its queue on this thread (the tasklet unlocked meanwhile).
  void ccHandleMessages();
  bool constructed() const { return mutex != nullptr && replyOk; }

  // ---- Deltas and state (under the tasklet mutex) ----
  int32_t processedCount = 0;
  int32_t backedUpCount = 0;
  int32_t flaggedCount = 0;
  int32_t failedCount = 0;
  int32_t failedFlaggedCount = 0;
  int32_t deletedCount = 0;
  int32_t journalCount = 0;
  double transferTime = 0;
  uint64_t transferBytes = 0;
  uint16_t statusNumber = 0;
  int32_t statusParameter = 0;
  ZccMiniStat* miniStat = nullptr;
  double waitTime = 0;
  uint64_t lanFree[4] = {};
  uint64_t assignedBytes = 0;
  MutexDesc* mutex = nullptr;
  conditionBundle replySignal = {};
  int32_t deleted = 0;
  int32_t assignedCount = 0;
  int32_t expiredCount = 0;
  int32_t rebindCount = 0;
  int32_t attribUpdateCount = 0;
  int32_t highBitCount = 0;
  uint64_t compressedBytes = 0;
  uint64_t uncompressedBytes = 0;
  uint64_t flaggedBytes = 0;
  uint16_t retryCount = 0;
  int32_t cacheAdded = 0, cacheExamined = 0;
  int32_t cacheAddState = 1, cacheExamineState = 1;
  uint64_t processedBytes = 0;
  uint64_t counters[4] = {};
  uint64_t timeCounter = 0;
  int32_t snapDiffCount = 0;
  int32_t subfileCount = 0;
  uint64_t subfileBytes[2] = {};  // the files' sizes and their deltas'
  uint64_t dedupFileCount = 0;
  int32_t rc155Value = 0;
  int32_t totalRetries = 0;
  int32_t resetStatus = 0;
  int32_t skipRequest = 0;
  uint64_t currentBytes = 0;
  uint64_t largeThreshold = 32767;
  // The question of the next yes/no prompt, shown before it as it stands (empty: none).
  std::string questionText;
  uint16_t taskletId = 0;
  Sess_o* sess;
  ZccTaskStatus* taskStatus;

 private:
  bool replyOk = false;

  // Backup handlers.
  int ccMsgStart(TxnBlock* b);
  int ccMsgCommitted(TxnBlock* b);
  int ccMsgFailed(TxnBlock* b);
  int ccMsgTimer(_TimerMsg* t);
  int ccMsgProcessed(TxnBlock* b);
  int ccMsgSent(TxnBlock* b);
  int ccMsgAssign(TxnBlock* b);
  // Queues the Sent message of a sent or assigned object.
  int queueSent(TxnBlock* b, uint16_t code);
  int ccMsgWait(TxnBlock* b);
  int ccMsgReopen(uint16_t code, ReopenRecord* r);
  int ccMsgStatus(StatusCallbackInfo* s);
  int ccMsgKey(TxnBlock* b);
  int ccMsgCreateDRCD(TxnBlock* b);
  int ccMsgFsRenamePrompt(TxnBlock* b);
  int ccMsgRemoteOperation(RemoteOpRecord* r);
  int ccMsgJournal(TxnBlock* b);
  int ccMsgCache(uint16_t code);
  int ccMsgRemoved(TxnBlock* b);
  int ccMsgProcessedGroup(TxnBlock* b);
  int ccMsgProcessedSnapdiff();

  // Restore handlers.
  int restoreNames(int id, rCallBackData* r, int value);
  int restorePrompt(int id, rCallBackData* r, int value, bool withNames);
  int restoreFailed(int id, rCallBackData* r, int value, bool countProcessed);
  int ccMsgStartRs(rCallBackData* r);
  int ccMsgRestoring(uint16_t code, rCallBackData* r);
  int ccMsgRestored(uint16_t code, rCallBackData* r, int value, uint64_t bytes);
  int ccMsgFailedRs(rCallBackData* r, int value);
  int ccMsgObjFailed(rCallBackData* r, int value);
  int ccMsgFileExists(rCallBackData* r, int value);
  int ccMsgAccessDenied(rCallBackData* r, int value);
  int ccMsgDiskFull(int id, rCallBackData* r, int value);
  int ccMsgWaitRs(rCallBackData* r, int value);
  int ccMsgWakeup(uint16_t code, rCallBackData* r, uint64_t count, double amount, int flags);
  int ccMsgDelete(int id, rCallBackData* r, int value, unsigned audit);
  int ccMsgBackupSetGetVolume(rCallBackData* r);
  int ccMsgKeyRs(rCallBackData* r);
  int ccMsgStatusMessage(rCallBackData* r);
  int ccMsgLanFreeStats(rCallBackData* r);
  int ccMsgFilesProcessed(uint64_t count);
  int ccMsgReopenRs(uint16_t code, rCallBackData* r);
  int ccMsgRestartRsm(uint16_t code, rCallBackData* r, int value);
  int ccMsgYesNoResponse(rCallBackData* r, int value);

  // Queues msg (deleted and 102 when it is null).
  int queue(ZccTaskletMsg* msg);
  // Queues a message that waits for its reply and has it processed: 0, or the queue's
  // failure (the message is then deleted).
  int askAndWait(ZccTaskletMsg* msg);
  // The worker's progress record filled with the object's names.
  void setMiniNames(const char* fs, const char* hl, const char* ll);
  // The audit line of msgNum for an object when level is above 0.
  void audit(int32_t level, unsigned msgNum, fileSpec_t* name);
  void auditNames(int32_t level, unsigned msgNum, const char* fs, const char* hl, const char* ll);
};

// The audit line of catalogue message msgNum with the three names, when level is at
// least minimum.
void LogMessageToAuditLog(int32_t level, int32_t minimum, unsigned msgNum, const char* fs, const char* hl,
                          const char* ll);

// Comparator that finds a tasklet marked deleted.
class ZccTaskletStatusDeletedCompare : public DFccAbstractCompare {
 public:
  dsCompare_t ccCompare(void* a, void* b) override;
};
