// The producer's transaction object: the scanning drivers hand it one object at a time;
// it gathers them into transactions, closes a transaction at the server's byte and
// object limits or where objects may not share one, and queues each closed transaction
// (a txnSpec_t with its own memory pool) on the controller's transaction queue.
//
// Every entry point takes the handle first and returns 0 or a code; 102 always means
// memory (a pool, a block, a list or a copy) could not be had.  Status reports go
// through the backup callback (codes of txnblock.h): 66 object failed, 68 processed,
// 71 producer failed, 72/73/80-82 session reopen, 84 key needed, 96 assign, 101 removed.
#pragma once

#include <cstdint>

#include "common/ba/rec/baspec.h"
#include "common/ba/status/txnblock.h"

class Sess_o;
class ZccPISnapshot;
struct dsTimer;
struct fifoObject;
struct idObject_t;
struct ServerAttrib;
struct BackMigrLinkedList;
struct BackMigrIndexList;
struct BackRetrIndexList;
struct dsVmEntry_t;
struct PrivDirTree;

// Transaction types (txnType).
enum : uint16_t {
  TXN_TYPE_INCR = 1,
  TXN_TYPE_SELECTIVE = 2,
  TXN_TYPE_ARCHIVE = 3,
  TXN_TYPE_MIGRATE = 6,
  TXN_TYPE_IMAGE = 8,
  TXN_TYPE_NAS = 11,
};

// Estimated size of a request item: one more than the compression threshold.
enum : uint64_t { TXN_REQUEST_ESTIMATE = 1025, TXN_COMPRESS_THRESHOLD = 1024, TXN_DEDUP_MIN = 2048 };

// The run's sent parent directories (common/ba/engine/bacsentdirs.h).
struct tlSentDirs_t;

// One directory tree of the sparse-tree solving, per file space.
struct txnSparseNode_t {
  txnSparseNode_t* next;
  uint32_t fsID;
  PrivDirTree* tree;
};

struct txnPrivProducer_t {
  Sess_o* sess;
  baStatusCallback_t statusCallback;
  void* callbackData;
  baStatusCallback_t migrCallback;
  uint16_t txnType;
  LinkedList_t* itemList;
  uint16_t txnListCount;
  LinkedList_t* objIdList;
  uint64_t objIdGroupId;
  uint64_t lastGroupId;
  uint16_t renameCount;
  uint64_t txnByteSize;
  int32_t memPool;               // -1 none
  char* lastDest;
  char* firstFsName;
  int32_t groupListMode;
  uint8_t groupBytes[4];
  int32_t txnValue1, stopOnFailure;
  int32_t isGroup;
  int32_t dedupState, dedupStateSet;
  fileSpec_t* groupLeaderSpec;
  Attrib* groupLeaderAttrib;
  dsTimer* keepAliveTimer;
  idObject_t* idObject;
  fifoObject* txnQ;
  TxnBlock statusBlock;
  BackMigrLinkedList* bmLinkedList;
  BackMigrIndexList* bmIndexList;
  BackRetrIndexList* brIndexList;
  uint64_t txnByteLimit;
  uint16_t txnGroupLimit;
  uint8_t compressState;         // 2 compress, else 0
  int32_t compressAlways;
  txnSpec_t* txnSpecP;
  funcSpecInfo_t* funcSpecInfo;
  uint8_t filesOnly;
  int32_t sparseTree;
  txnSparseNode_t* sparseNodes;
  int32_t sparsePool;            // -1 none
  char sparsePath[4096];
  int32_t firstArchDir;
  void* pluginObj;
  ZccPISnapshot* snapObj;
  uint32_t destMcNumbers[2];
  int32_t destKind;
  int32_t destSet;
  dsVmEntry_t* vmEntry;
  char toCommitName[1280];
  int32_t toCommitValue;
  tlSentDirs_t* sentDirs;        // the run's record the open transaction's parents are claimed in
};

// The handle the callers hold; valid for the producer thread's life.
struct txnProducerObject_t {
  txnPrivProducer_t* priv;
};

// Life cycle.
// A new handle (null when out of memory): txnType 1, no pool, compressState from the
// server's compression setting and the COMPRESSION option, COMPRESSALWAYS.
txnProducerObject_t* tlNewProducerTxn(Sess_o* sess, baStatusCallback_t callback, int sparseTree, void* data);
// Stores the server's limits; value is unused.
int tlInitialzeEx(txnProducerObject_t* obj, uint64_t byteLimit, uint16_t groupLimit, int value);
// Starts an empty transaction (makes the pool and item list when missing): 0 or 102.
int tlInit(txnProducerObject_t* obj, int value1, int stopOnFailure);
int tlInitGroup(txnProducerObject_t* obj, int isGroup, fileSpec_t* leader, Attrib* leaderAttrib, int groupListMode,
                char* groupBytes, int value1, int stopOnFailure);
// Drops the open transaction; nothing is queued.
int tlAbort(txnProducerObject_t* obj);
// Queues the open transaction.
int tlFlush(txnProducerObject_t* obj);
// Queues the last transaction of a request step (made unique unless split).
int tlEnd(txnProducerObject_t* obj, int split);
// Queues the empty end-of-request record with the producer-done flag.
int tlSetProdFinished(txnProducerObject_t* obj, int processed);
int tlDestroyMP(txnProducerObject_t* obj);
// Frees the object (a record still held after a failed insert is post-processed with 125).
void tlDeleteProducerTxn(txnProducerObject_t* obj);

// Items.
int tlBackObj(txnProducerObject_t* obj, int kind, backupSpec* request, Attrib* attrib, fileSpec_t* object);
int tlBackUpdAttr(txnProducerObject_t* obj, int kind, backupSpec* request, Attrib* attrib, int updateValue,
                  fileSpec_t* object);
int tlArchFile(txnProducerObject_t* obj, int kind, backupSpec* request, Attrib* attrib, ServerAttrib* serverAttrib,
               char* description, fileSpec_t* object);
int tlArchDel(txnProducerObject_t* obj, fileSpec_t* object, Attrib* attrib, uint64_t objectId);
int tlBackRebind(txnProducerObject_t* obj, fileSpec_t* object, Attrib* attrib, uint32_t newMcId);
int tlMigrObj(txnProducerObject_t* obj, int kind, fileSpec_t* object, Attrib* attrib, int updateValue, int* rcOut);
int tlMigrDel(txnProducerObject_t* obj, fileSpec_t* object, Attrib* attrib);
int tlRegMigrCB(txnProducerObject_t* obj, baStatusCallback_t cb);
int tlBackImage(txnProducerObject_t* obj, int kind);
int tlBackVSSImage(txnProducerObject_t* obj, backupSpec* request);
int tlMonitorProcess(txnProducerObject_t* obj);
int tlBackVrn(txnProducerObject_t* obj, int kind);
int tlBackOrx(txnProducerObject_t* obj, int kind);
int tlInsertObjId(txnProducerObject_t* obj, uint64_t objectId, uint64_t groupId);
// Makes the object's parent directories exist on the server (function 10 archive, 11
// backup); 0 at once outside sparse-tree mode.  A backup parent that another request of
// the run (request->sentDirs) has claimed already is neither asked for nor sent.
int tlSolveSparseTree(txnProducerObject_t* obj, Sess_o* sess, backupSpec* request, uint8_t function,
                      char* description, fileSpec_t* object);
int tlAddToSparseTree(txnProducerObject_t* obj, fileSpec_t* directory, Attrib* attrib);
int tlMakeListUnique(txnProducerObject_t* obj);
int tlRemoveDirEntries(txnProducerObject_t* obj);

// Accessors.
void tlSetTxnType(txnProducerObject_t* obj, uint8_t type);
void tlSetTxnVMEntry(txnProducerObject_t* obj, dsVmEntry_t* vm);
void tlSetTxnFilesOnly(txnProducerObject_t* obj, uint8_t filesOnly);
void tlSetSparseTree(txnProducerObject_t* obj, int sparseTree);
idObject_t* tlGetIdObject(txnProducerObject_t* obj);
int tlSetIdObject(txnProducerObject_t* obj, idObject_t* id);
Sess_o* tlGetSessP(txnProducerObject_t* obj);
BackMigrLinkedList** tlGetbmLL(txnProducerObject_t* obj);
BackMigrIndexList** tlGetbmIL(txnProducerObject_t* obj);
BackRetrIndexList** tlGetbrIL(txnProducerObject_t* obj);
funcSpecInfo_t* tlGetInfoP(txnProducerObject_t* obj);
int tlSetTxnQ(txnProducerObject_t* obj, fifoObject* txnQ);
fifoObject* tlGetTxnQ(txnProducerObject_t* obj);
void tlSetCallback(txnProducerObject_t* obj, baStatusCallback_t cb, void* data);
int tlSetSnapObjP(txnProducerObject_t* obj, ZccPISnapshot* snap);
ZccPISnapshot* tlGetSnapObjP(txnProducerObject_t* obj);
void tlSetPluginObjP(txnProducerObject_t* obj, void* plugin);
void* tlGetPluginObjP(txnProducerObject_t* obj);
uint16_t getTxnGroupLimit(txnProducerObject_t* obj);
void tlSetToCommitFields(txnProducerObject_t* obj, char* name, uint32_t fsId);
void tlSetCompressStates(txnProducerObject_t* obj, uint8_t compression, int compressAlways);

// The item's encryption byte (base 0x80, or 0xC0 for a generated key) for the
// ENCRYPTIONTYPE value (0 DES-56, 1 AES-128, 2 AES-256) and the support map's bits; an
// AES type the map lacks gives DES-56 (base | 1).
uint8_t tlEncryptionTypeFor(uint8_t base, int encryptionType, uint8_t map);

// The size an object must exceed to be deduplicated.
uint64_t tlDedupMinimum();

// Session operations.
// Takes the session lock and subtracts the time waited from the queue's wait time.
int tlProducerSessLock(fifoObject* txnQ, Sess_o* sess);
// A session reopen event through cb: events 1-5 become codes 72, 73, 80, 81, 82 (other
// events 0); 140 without a callback.
int tlReportReopenEvent(baStatusCallback_t cb, void* data, uint8_t event, const char* text);
// ReopenSess callback of the producer (tlReportReopenEvent with its callback).
int tlHandleReopenCallBackProd(Sess_o* sess, uint8_t event, void* obj, const char* text);
