// The scanning side and the transaction logic as the backup engine calls them: the
// producer's backup object, the consumer's transaction object and its sends, and the
// end-of-transaction processing.  Every call goes through this table; the built-in one
// holds the real functions, a test may install its doubles.  An empty entry writes a
// trace line naming what is missing and answers 131 (a null object for the
// constructors).
#pragma once

#include <cstdint>

#include "common/ba/rec/baspec.h"
#include "common/ba/status/txnblock.h"

class DedupMT;
class Sess_o;
class ZccBackupController;
class ZccPISnapshot;
class dcObject;
struct Comm_p;
struct fifoObject;
struct idObject_t;

struct baScanFuncs_t {
  // The producer's backup object.
  backupPrivObject_t* (*newBackupObj)(Sess_o* sess, baStatusCallback_t cb, void* cbData, Comm_p* jnl,
                                      Comm_p* jnlInbound);
  int (*requestHandler)(backupPrivObject_t* obj, backupSpec* req);
  void (*deleteBackupObj)(backupPrivObject_t* obj);
  void (*setTxnQ)(backupPrivObject_t* obj, fifoObject* txnQ);
  void (*setIdObject)(backupPrivObject_t* obj, idObject_t* id);
  void (*setSnapObjP)(backupPrivObject_t* obj, ZccPISnapshot* snap);
  // Frees what a finished request owns besides its file name.
  void (*freeSpecBuffers)(backupSpec* req);
  // The consumer's transaction object and its sends.
  txnConsumerObject_t* (*newConsumerTxn)(Sess_o* sess, baStatusCallback_t cb, void* cbData, idObject_t* id,
                                         Comm_p* jnl, dcObject* dc, DedupMT* dedup);
  void (*deleteConsumerTxn)(txnConsumerObject_t* obj);
  int (*send)(txnConsumerObject_t* obj, txnSpec_t* txn, txnSpec_t* deferred);
  int (*imageSend)(txnConsumerObject_t* obj, txnSpec_t* txn, ZccBackupController* ctl);
  int (*nasSend)(txnConsumerObject_t* obj, txnSpec_t* txn);
  int (*vrnSend)(txnConsumerObject_t* obj, txnSpec_t* txn);
  int (*vmSend)(txnConsumerObject_t* obj, txnSpec_t* txn, ZccBackupController* ctl);
  int (*vmScan)(txnConsumerObject_t* obj, txnSpec_t* txn, ZccBackupController* ctl);
  int (*monProcSend)(txnConsumerObject_t* obj, txnSpec_t* txn);
  // Cutting a transaction queued with its split flag into pieces.
  int (*specInit)(txnSpec_t* big, txnSpec_t** piece);
  int (*getNextPieceOfTxn)(txnSpec_t* big, txnSpec_t* piece);
  // Reports every object of the transaction failed through the status callback.
  int (*reportFailedObjects)(txnConsumerObject_t* obj, txnSpec_t* txn);
  // 1 when the consumer's last failure was the server's lack of space.
  int (*isErrorNoSpace)(txnConsumerObject_t* obj);
  int (*jnlShortPing)(txnConsumerObject_t* obj);
  // The consumer's session reopen callback (CheckSession2).
  int (*handleReopenCallBackCon)(Sess_o* sess, uint8_t event, void* arg, const char* text);
  // Called once for every transaction when it is finished (also with a null consumer
  // object and 125); 0, or -1 for a null record.
  int (*postProcessTxnSpec)(txnConsumerObject_t* obj, txnSpec_t* txn, int rc, ZccBackupController* ctl);
  // Closes and deletes the disk cache a request holds (the test flag that preserves the
  // database only closes it).
  void (*closeDiskCache)(backupSpec* req);
};

// Installs the table (null: the empty one).  The table must outlive every backup.
void baInstallScanFuncs(const baScanFuncs_t* funcs);
// The table in force at start is the built-in one of the scanning side
// (common/ba/scan/baentrytab.h).

backupPrivObject_t* baNewBackupObj(Sess_o* sess, baStatusCallback_t cb, void* cbData, Comm_p* jnl,
                                   Comm_p* jnlInbound);
int baRequestHandler(backupPrivObject_t* obj, backupSpec* req);
void baDeleteBackupObj(backupPrivObject_t* obj);
void baSetTxnQ(backupPrivObject_t* obj, fifoObject* txnQ);
void baSetIdObject(backupPrivObject_t* obj, idObject_t* id);
void baSetSnapObjP(backupPrivObject_t* obj, ZccPISnapshot* snap);
void baFreeSpecBuffers(backupSpec* req);
void baCloseSpecDiskCache(backupSpec* req);
txnConsumerObject_t* tlNewConsumerTxn(Sess_o* sess, baStatusCallback_t cb, void* cbData, idObject_t* id,
                                      Comm_p* jnl, dcObject* dc, DedupMT* dedup);
void tlDeleteConsumerTxn(txnConsumerObject_t* obj);
int tlSend(txnConsumerObject_t* obj, txnSpec_t* txn, txnSpec_t* deferred);
int tlImageSend(txnConsumerObject_t* obj, txnSpec_t* txn, ZccBackupController* ctl);
int tlNasSend(txnConsumerObject_t* obj, txnSpec_t* txn);
int tlVrnSend(txnConsumerObject_t* obj, txnSpec_t* txn);
int tlVMSend(txnConsumerObject_t* obj, txnSpec_t* txn, ZccBackupController* ctl);
int tlVMScan(txnConsumerObject_t* obj, txnSpec_t* txn, ZccBackupController* ctl);
int tlMonProcSend(txnConsumerObject_t* obj, txnSpec_t* txn);
int tlSpecInit(txnSpec_t* big, txnSpec_t** piece);
int tlGetNextPieceOfTxn(txnSpec_t* big, txnSpec_t* piece);
int tlReportFailedObjects(txnConsumerObject_t* obj, txnSpec_t* txn);
int tlIsErrorNoSpace(txnConsumerObject_t* obj);
int tlJnlShortPing(txnConsumerObject_t* obj);
int tlHandleReopenCallBackCon(Sess_o* sess, uint8_t event, void* arg, const char* text);
int tlPostProcessTxnSpec(txnConsumerObject_t* obj, txnSpec_t* txn, int rc, ZccBackupController* ctl);
