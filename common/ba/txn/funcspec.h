// The information one backup request shares among its transactions (funcSpecInfo_t of
// baspec.h), and the processing that runs when a transaction is finished: counting the
// request's outstanding transactions, keeping its first failure, and once the producer
// is done and the last one finished, the file space's dates, the group re-drive, the end
// report and the release of the record.
#pragma once

#include <cstdint>

#include "common/ba/rec/baspec.h"

class Sess_o;
class ZccBackupController;
class ZccPISnapshot;
struct txnProducerObject_t;
struct txnConsumerObject_t;

enum : uint32_t { FUNCSPEC_MAGIC = 0x43068E0F };

// What tlCreateFuncSpecInfo is made from.  Values no part of the engine reads are
// carried through unchanged.
struct txnFuncSpec_t {
  txnProducerObject_t* producer;
  fileSpec_t* fileSpec;
  int32_t objectType;             // the request's objectType (the record's value1)
  int32_t incremental;            // an incremental (by date or not)
  int32_t byDate;                 // an incremental by date
  int32_t imageDateFlag;          // an image request: its date is updated at the end
  int32_t pluginValue;            // the request's plug-in value (the record's value5)
  int32_t recoverType;
  int32_t nasOpType;
  int32_t entireFilespace;        // the request covers its whole file space
  const uint8_t* imageOptions;    // 1,040 bytes, or null for the defaults
  ZccPISnapshot* snapObj;
  void* vssObj;
  void* pointerBlock;
  fileSpec_t* sysObjSpec;
  corrCTable_t* clientFsTable;
  corrSTable_t* serverFsTable;
  void* groupTable;
  baSnapGroupValues snapGroup;    // the request's snapshot and group values
  int32_t snapValue;              // the request's snapshot value
  uint8_t processToken[33];       // a monitored process: its token
  uint8_t flagByte;
  uint32_t mcNumbers[2];
  uint32_t altMcNumbers[2];
  uint32_t fsIdOverride;
  char* fsNameOverride;
  uint64_t masterGroupId;
  fileSpec_t* groupLeaderSpec;
  int32_t vrnValue1, vrnValue2;
  char carriedName[32];           // carried unread
  int32_t fsUpdateTimes;
  int32_t secondFlag;
  int32_t dispatchValue;
  void* changeLog;
  int32_t snapdiffFullIncr;
  dsBackType_t reqKind;
  int32_t journalNotify;          // the journal daemon hears of committed objects
  int32_t failCount;              // failures already counted for the request
};

// Clears a creation record and sets the request kind to 2.
void tlInitFuncSpecInfo(txnFuncSpec_t* rec);
// Makes the record from rec and installs it in the producer: 0 or 102.
int tlCreateFuncSpecInfo(txnFuncSpec_t* rec);
// Releases the producer's record and makes a new one from the values.
int tlResetFuncSpecInfo(txnProducerObject_t* obj, fileSpec_t* fileSpec, uint32_t value1, int32_t v2, int32_t v3,
                        int32_t v4, int32_t recoverType, int32_t nasOpType, int32_t v5, const uint8_t* imageOptions,
                        ZccPISnapshot* snap, void* vss);
// Copies the file space, its file-system entry and id into the record's fileSpec_t.
int tlResetFuncSpecFilespec(txnProducerObject_t* obj, fileSpec_t* fileSpec);
void tlSetTxnFuncSpec(txnProducerObject_t* obj, funcSpecInfo_t* info);
void tlResetFuncSpecVssObj(txnProducerObject_t* obj, void* vss);
void tlSetFuncSpecfsUpdateTimes(txnProducerObject_t* obj, int32_t update, int32_t skipOnFailure);
// Stores rc; failCount becomes 1 when it was 0.
void tlSetFuncSpecRC(txnProducerObject_t* obj, int rc);
int tlGetFuncSpecRC(txnProducerObject_t* obj);
// The snapshot handle and the volume-name alias of the record's fileSpec_t: the reads
// answer 0 or null without a record, the others 109.
uint32_t tlGetFuncSpecFileSpecSnapHandle(txnProducerObject_t* obj);
int tlSetFuncSpecFileSpecSnapHandle(txnProducerObject_t* obj, uint32_t handle);
const char* tlGetFuncSpecFileSpecVolNameAlias(txnProducerObject_t* obj);
int tlSetFuncSpecFileSpecVolNameAlias(txnProducerObject_t* obj, const char* alias);
// The record's fileSpec_t names its volume by the alias from now on.
int tlFuncSpecFileSpecUseVolAlias(txnProducerObject_t* obj);
void tlSetFuncSpecSnapdiffChangeLog(txnProducerObject_t* obj, void* changeLog);
void tlSetFuncSpecSnapdiffFullIncrFlag(txnProducerObject_t* obj, int32_t flag);
void tlSetGroupOpened(txnProducerObject_t* obj, uint64_t masterGroupId);
void tlSetGroupFSID(txnProducerObject_t* obj, uint32_t fsId);
// failCount + 1 under the mutex (nothing without a record).
void AddFailCount(txnProducerObject_t* obj);
void AddFailCountInfo(funcSpecInfo_t* info);
// A copy with its own mutex and fileSpec_t: 0 or 102.
int tlFuncSpecInfoInit(funcSpecInfo_t* from, funcSpecInfo_t** to);
// Releases a record (its fileSpec_t, mutex and block); null is ignored.
void tlFreeFuncSpecInfo(funcSpecInfo_t* info);
// 1 when info is a live record.
int tlFuncSpecValid(const funcSpecInfo_t* info);

// Counts one more outstanding transaction and stores the producer-done flag.
void tlFuncSpecCountTxn(funcSpecInfo_t* info, int producerDone);
// Lists a committed object for the request's change log (nothing without one, or once
// a full server stopped the listing): 0, or the change log's code.
int tlFuncSpecNoteCommitted(funcSpecInfo_t* info, const fileSpec_t* object);

// Called once for every finished transaction record (also with a null consumer and
// 125): releases the record's pool and list; the last one of a finished request runs
// the end processing and releases the request's record.  0, or -1 for a null record.
int tlPostProcessTxnSpecImpl(txnConsumerObject_t* obj, txnSpec_t* rec, int currentObjRc, ZccBackupController* ctl);
int CompleteVssSnapshot(txnSpec_t* rec, Sess_o* sess, ZccBackupController* ctl);
// The end of a group request: its leader re-driven as a request of kind 33 (0, or the
// controller's code), or its post-processing marked complete.
int GroupPostProcess(txnConsumerObject_t* obj, txnSpec_t* rec, ZccBackupController* ctl, int value);
int TLexpireActiveDirs(txnConsumerObject_t* obj, txnSpec_t* rec, char* fsName, ZccBackupController* ctl);
