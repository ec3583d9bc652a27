// The consumer's transaction object: it sends one queued transaction at a time on the
// consumer's session (begin, every pending object, end, the server's vote) and repeats
// until every object is committed or has failed for good; the decisions after a failed
// send or an aborted transaction are in txnend.h, the object sender in txnsend.h.
#pragma once

#include <cstdint>

#include "common/ba/rec/baspec.h"
#include "common/ba/status/txnblock.h"

class Dedup;
class DedupMT;
class Sess_o;
class ZccBackupController;
class dcObject;
struct Comm_p;
struct dsConfirmSet;
struct idObject_t;

// Item state bits.
enum : int32_t {
  TXN_ST_PENDING = 0x01,
  TXN_ST_DONE = 0x02,
  TXN_ST_DEFERRED = 0x04,
  TXN_ST_ALONE = 0x08,
  TXN_ST_FAILED = 0x10,
  TXN_ST_FATAL = 0x40,
  TXN_ST_SENT = 0x80,
};

// Status record of code 67 for the end of a transaction (kind 17).
struct txnTimerStatus_t {
  int32_t kind;
  int32_t zero;
  uint64_t bytes;
  double elapsedUs;
};

struct txnPrivConsumer_t {
  Sess_o* sess;
  baStatusCallback_t statusCallback;
  void* callbackData;
  baStatusCallback_t migrCallback;
  txnSpec_t* curSpec;
  txnTimerStatus_t timerStatus;
  TxnBlock failStatus;
  int32_t txnOpen;
  dcObject* dcObj;
  fileSpec_t* groupLeaderSpec;
  int32_t isGroup;
  int32_t txnValue1;
  int32_t resetArchiveAttr;
  int32_t verbosity;
  int32_t changingRetries;
  uint8_t spare[5];
  idObject_t* idObject;
  Comm_p* jnlComm;
  Comm_p* jnlInbound;
  int32_t incrThreshold;
  dsConfirmSet* confirmSet;
  int32_t noSpaceSkips;
  uint64_t committedBytes;
  uint32_t committedCount;
  int32_t lastNoSpaceReason;
  uint32_t commTimeout;
  int32_t canRetryGrouped;
  int32_t retryAlone;
  int32_t enhancedBegin;
  int32_t deferredMode;
  int32_t mediaWaitMode;        // MW_PROMPT, else MW_WAIT (txnend.h)
  int32_t mediaWaitAsked;
  DedupMT* dedup;
};

struct txnConsumerObject_t {
  txnPrivConsumer_t* priv;
};

// The chunks a transaction sent, once the server has voted: committed, they go into the
// process's deduplication cache (DedupDBP, when it is open), whose size is then checked;
// the transaction's table is emptied either way, so that an aborted transaction leaves
// none of its chunks known.
void tlEndTxnChunks(Dedup* dedup, bool committed);
// An abort that makes the deduplication cache doubtful: reason 254 (a chunk the server
// does not hold, or whose bytes do not match) empties it; 255 and 257 (the server refuses
// deduplication) also close it for the rest of the process.  0, or -1 when the cache
// cannot be emptied.
int tlDedupCacheAfterAbort(uint16_t reason);

// The real functions of the engine's consumer entries (baentry.h); tlInstallTxnFuncs
// puts them into the engine's table together with whatever producer entries are given.
txnConsumerObject_t* tlNewConsumerTxnImpl(Sess_o* sess, baStatusCallback_t cb, void* data, idObject_t* id,
                                          Comm_p* comm, dcObject* dc, DedupMT* dedup);
void tlDeleteConsumerTxnImpl(txnConsumerObject_t* obj);
// Sends one transaction (or, with txnRec null, finishes the deferred one); the result is
// also stored in the record's result: 0, 140, or a code the consumer thread acts on.
int tlSendImpl(txnConsumerObject_t* obj, txnSpec_t* txnRec, txnSpec_t* deferred);
int tlSpecInitImpl(txnSpec_t* big, txnSpec_t** piece);
int tlGetNextPieceOfTxnImpl(txnSpec_t* big, txnSpec_t* piece);
int tlReportFailedObjectsImpl(txnConsumerObject_t* obj, txnSpec_t* txnRec);
int tlIsErrorNoSpaceImpl(txnConsumerObject_t* obj);
int tlJnlShortPingImpl(txnConsumerObject_t* obj);
// The reconnection callback of a session check: obj is the consumer's object.
int tlHandleReopenCallBackConImpl(Sess_o* sess, uint8_t event, void* obj, const char* text);
int tlRestartSessionForFSImageBackup(txnConsumerObject_t* obj, txnSpec_t* txnRec);
// The NAS request: its NAS object (pluginObj) asks for the image backup of the item's
// file space, then is closed and deleted; the transaction is post-processed with the
// result.  140 without an item; 131 (reported with 71) without a NAS object.
int tlNasSendImpl(txnConsumerObject_t* obj, txnSpec_t* txnRec);
// The mail-database request through its object (pluginObj).
int tlVrnSendImpl(txnConsumerObject_t* obj, txnSpec_t* txnRec);
// Request sends that are not part of this build: a trace naming what is missing, 131.
int tlImageSendImpl(txnConsumerObject_t* obj, txnSpec_t* txnRec, ZccBackupController* ctl);
int tlVMSendImpl(txnConsumerObject_t* obj, txnSpec_t* txnRec, ZccBackupController* ctl);
int tlVMScanImpl(txnConsumerObject_t* obj, txnSpec_t* txnRec, ZccBackupController* ctl);
int tlMonProcSendImpl(txnConsumerObject_t* obj, txnSpec_t* txnRec);

// The attempt loop of one transaction (exposed for the tests of its rules).
int PrivFlush(txnPrivConsumer_t* c, txnSpec_t* txnRec);
int PrivFlush2(txnPrivConsumer_t* c, txnSpec_t* txnRec);
int PFtxnListLoop(txnPrivConsumer_t* c, txnSpec_t* txnRec, uint32_t start);
// A group list: item 0 is the leader, the members are made by the object scans of the
// types in groupBytes and sent after it; the count and the items to complete are those
// made.
int PFtxnGroupLoop(txnPrivConsumer_t* c, txnSpec_t* txnRec);
// Appends one item per object of the scan type, a copy of the leader with the object's
// own name and attributes and the leader's class; 104 when the scan cannot start.
int PFtxnGroupCreate(txnSpec_t* txnRec, uint8_t scanType, uint32_t* made);
// Cancels the node's restartable restores over the request's path: the last cancel's
// result, -1 when nothing matched, 102 without memory.
int CancelPendingRestart(txnPrivConsumer_t* c, txnSpec_t* txnRec);
// Sends the transaction's destination when one was recorded and the server asks for it.
int SetTxnDestination(Sess_o* sess, const txnDestInfo_t* dest);
