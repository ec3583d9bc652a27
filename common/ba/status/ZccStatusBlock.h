// The statistics of one function: the totals of the workers' counters, elapsed and
// transfer times with their derived percentages and rates, the failed objects, and one
// progress record per worker.  The block has no lock: the task status changes and
// reads it under its own lock.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/ut/base/funcstate.h"

class DFcgLinkedList;
class ZccTaskletStatus;

// One failed object.
class ZccFailedObj {
 public:
  // Copies both texts; ok() is false when a copy failed.
  ZccFailedObj(uint32_t rc, uint32_t msgNum, const char* text, const char* name);
  ~ZccFailedObj();
  ZccFailedObj(const ZccFailedObj&) = delete;
  ZccFailedObj& operator=(const ZccFailedObj&) = delete;
  bool ok() const { return name && text; }

  uint32_t rc;
  uint32_t msgNum;
  char* name;  // display name (checked allocator)
  char* text;  // the formatted failure message
};

// What one worker does now.
class ZccMiniStat {
 public:
  virtual ~ZccMiniStat();

  int32_t taskletId = 0;
  uint64_t size = 0;
  char fsName[1025] = {};
  char hlName[1025] = {};
  char llName[256] = {};
  char statusText[2626] = {};
  int32_t percentage = 0;
  int32_t createFlag = 0;
  int32_t largeObject = 0;
  int32_t busy = 0;
  int32_t restoreKind = 0;
  uint8_t lastEvent = 0;
};

// The statistics copied out of a block and into another.
struct StatusBlock {
  int32_t assigned;
  int32_t inspected;
  int32_t done;
  int32_t failed;
  int32_t deleted;
  uint8_t elapsedHours, elapsedMinutes, elapsedSeconds;
  double elapsed;
  double transferTime;
  uint64_t transferBytes;
  uint64_t processedBytes;
  uint64_t lanFree[4];
  uint64_t assignedBytes;
  int32_t expired;
  int32_t rebind;
  int32_t attribUpdate;
  int32_t journal;
  int32_t highBit;
  int32_t highBitMode;
  uint64_t compressedBytes;
  uint64_t uncompressedBytes;
  uint64_t flaggedBytes;
  int32_t flaggedCount;
  int32_t cacheAdded, cacheExamined;
  int32_t cacheAddState, cacheExamineState;
  uint64_t dedup1, dedup2;
  int32_t snapDiffCount;
  int32_t subfileCount;
  uint64_t subfileBytes[2];
  uint64_t dedupFileCount;
  double waitTime;
  DFcgLinkedList* failures;  // ZccFailedObj copies; made by ccGetStat, taken by ccSetStat
};

class ZccStatusBlock {
 public:
  // All counters 0, start time now.  name is copied (null for null or "").
  ZccStatusBlock(cliFuncState_t funcState, const char* name);
  virtual ~ZccStatusBlock();
  ZccStatusBlock(const ZccStatusBlock&) = delete;
  ZccStatusBlock& operator=(const ZccStatusBlock&) = delete;

  // Adds the tasklet's deltas under its lock and clears them.  The caller holds the
  // task status lock.
  virtual void ccAddDeltaStats(ZccTaskletStatus* tasklet);
  // Recomputes the elapsed time, the percentages and the gauges.
  virtual void ccCalcGeneralStats();

  // A new cleared record in the list, or null.
  ZccMiniStat* ccAddMiniStat();
  // Removes (and deletes) the record; one that is not in the list is ignored.
  void ccDeleteMiniStat(ZccMiniStat* record);
  // Records a failure (codes 185, 159 and 153 are not recorded; nothing when the name
  // or the text cannot be made).
  void ccAddFailure(cliFuncState_t funcState, uint32_t rc, uint32_t msgNum, const char* fs, const char* hl,
                    const char* ll);
  void ccGetStat(StatusBlock* out);
  void ccSetStat(StatusBlock* in);
  const char* ccGetErrMsgId() const { return errMsgId; }
  void ccSetErrMsgId(const char* id);
  bool constructed() const { return miniStats && failures; }

  cliFuncState_t funcState;
  char* name;
  int32_t assignedCount = 0;
  int32_t inspectedCount = 0;
  int32_t doneCount = 0;
  int32_t failedCount = 0;
  int32_t failedFlaggedCount = 0;
  int32_t deletedCount = 0;
  uint8_t elapsedHours = 0, elapsedMinutes = 0, elapsedSeconds = 0;
  double elapsed = 0;        // microseconds: end - start - wait time
  double transferTime = 0;   // microseconds
  int32_t aggregateGauge = 0;
  int32_t networkGauge = 0;
  uint64_t transferBytes = 0;
  int32_t lanFreeFlag = 0;
  uint64_t lanFree[4] = {};
  uint64_t assignedBytes = 0;
  int32_t expiredCount = 0;
  int32_t rebindCount = 0;
  int32_t attribUpdateCount = 0;
  int32_t journalCount = 0;
  int32_t highBitCount = 0;
  int32_t highBitMode = 0;
  uint64_t compressedBytes = 0;
  uint64_t uncompressedBytes = 0;
  int32_t compressionPct = 0;
  int32_t flaggedPath = 0;
  uint64_t flaggedBytes = 0;
  int32_t flaggedCount = 0;
  int32_t flaggedReduction = 0;
  int32_t snapDiffFlag = 0;
  int32_t cacheAdded = 0, cacheExamined = 0;
  int32_t cacheAddState = 0, cacheExamineState = 0;
  double waitTime = 0;       // microseconds
  uint8_t lastMsgId = 0;
  DFcgLinkedList* miniStats;  // ZccMiniStat
  DFcgLinkedList* failures;   // ZccFailedObj, in the order reported
  uint64_t processedBytes = 0;
  uint64_t dedupCounters[4] = {};
  int32_t dedupReduction = 0;  // hundredths of a percent
  int32_t dataReduction = 0;   // hundredths of a percent
  uint64_t timeCounter = 0;
  int32_t dedupMode = 0;
  int32_t snapDiffCount = 0;
  // Files sent as subfile deltas, their sizes and their deltas' (the ratio: percent of
  // the files' bytes the deltas saved), and files sent deduplicated.
  int32_t subfileCount = 0;
  uint64_t subfileBytes[2] = {};
  int32_t subfileRatio = 0;
  uint64_t dedupFileCount = 0;
  int32_t rc155Value = 0;
  int32_t totalRetries = 0;
  struct timeval startTime = {};
  struct timeval endTime = {};
  char* errMsgId = nullptr;
  // What a program's status output shows beside the counters: the rates it last
  // computed (kilobytes a second), the last failure's text, a status line, and the
  // journaled file systems in use (blank-separated names).  The type byte of the
  // statistics is lastMsgId.
  // The date part of the elapsed-time date the statistics carry (0 while unset).
  uint16_t elapsedYear = 0;
  uint8_t elapsedMonth = 0, elapsedDay = 0;
  double networkRate = 0;
  double aggregateRate = 0;
  std::string lastErrMsg;
  std::string statusMsg;
  int32_t validFlags = 0;
  int32_t usingJournal = 0;
  std::string journaledFs;
  // Copies of the workers' progress records, taken by ccAddDeltaStats under each
  // worker's lock: what the message loop shows while the workers write their own.
  // Only the loop's thread touches them; miniCopiesTaken is set by the first pass.
  std::vector<ZccMiniStat> miniCopies;
  bool miniCopiesTaken = false;
};

// Element destructors of the two lists.
void MiniStatDestructor(void* record);
void FailedObjDestructor(void* record);

// The file-space text shown before a path: the file space, except none for the file
// space "/" when the path is null, empty or begins with "/" (the root is not shown
// twice), and none for a null file space.
const char* baFsPrefix(const char* fs, const char* hl);
