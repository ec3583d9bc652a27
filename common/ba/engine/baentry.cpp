/*
 * Routes the engine's calls on backup objects, requests and consumer transactions through one
 * process-wide table of function pointers, so the thread code needs no direct call into the
 * scanning or sending code. Each forwarder reads the table pointer, checks both the table and the
 * entry it needs, and passes its arguments on unchanged. Where an entry is absent, the forwarder
 * falls back to a null, an error code, a neutral answer or a plain return, and most of them trace
 * the gap. The table has to be in place before the producer and consumer threads start making
 * objects through it.
 */
#include "common/ba/engine/baentry.h"

#include <atomic>

#include "common/ba/scan/baentrytab.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Starts at the built-in table, so the forwarders work without an install call. It is atomic
// because producer and consumer threads read it without a lock; each call loads it once, so the
// null test and the call use the same table even if another is stored in between.
std::atomic<const baScanFuncs_t*> gFuncs{&baBuiltinScanFuncs};

// The traced line number is the one in this helper, so fn is what tells the callers apart.
void missing(const char* fn, const char* what) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): %s is not available.\n", fn, what);
}

}  // namespace

// Only the pointer is stored, so the table must outlive every call made through it. Null is
// accepted and sends all forwarders to their fallbacks. Objects already made are not tied to their
// table: after a swap, the new table's functions receive them, deletion included.
void baInstallScanFuncs(const baScanFuncs_t* funcs) { gFuncs.store(funcs); }

backupPrivObject_t* baNewBackupObj(Sess_o* sess, baStatusCallback_t cb, void* cbData, Comm_p* jnl,
                                   Comm_p* jnlInbound) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->newBackupObj) return f->newBackupObj(sess, cb, cbData, jnl, jnlInbound);
  missing("baNewBackupObj", "the backup object of the scanning side");
  return nullptr;
}

// The producer loop records any code other than 0 with the controller, aborts the run and ends, so
// a missing handler stops the backup instead of skipping requests.
int baRequestHandler(backupPrivObject_t* obj, backupSpec* req) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->requestHandler) return f->requestHandler(obj, req);
  missing("baRequestHandler", "the request handler of the scanning side");
  return RC_UNEXPECTED;
}

void baDeleteBackupObj(backupPrivObject_t* obj) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->deleteBackupObj)
    f->deleteBackupObj(obj);
  else
    missing("baDeleteBackupObj", "the backup object of the scanning side");
}

// Called when a producer starts and again from switchTxnQ, so an implementation must accept a
// second queue for the same object.
void baSetTxnQ(backupPrivObject_t* obj, fifoObject* txnQ) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->setTxnQ)
    f->setTxnQ(obj, txnQ);
  else
    missing("baSetTxnQ", "the backup object of the scanning side");
}

void baSetIdObject(backupPrivObject_t* obj, idObject_t* id) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->setIdObject)
    f->setIdObject(obj, id);
  else
    missing("baSetIdObject", "the backup object of the scanning side");
}

void baSetSnapObjP(backupPrivObject_t* obj, ZccPISnapshot* snap) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->setSnapObjP)
    f->setSnapObjP(obj, snap);
  else
    missing("baSetSnapObjP", "the backup object of the scanning side");
}

// The request itself stays allocated: the producer loop clears its fileSpec before this call and
// frees the request after it.
void baFreeSpecBuffers(backupSpec* req) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->freeSpecBuffers)
    f->freeSpecBuffers(req);
  else
    missing("baFreeSpecBuffers", "the request buffers of the scanning side");
}

void baCloseSpecDiskCache(backupSpec* req) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->closeDiskCache)
    f->closeDiskCache(req);
  else
    missing("baCloseSpecDiskCache", "the disk cache of the scanning side");
}

// Once an object is returned it owns dc, and the consumer's destructor no longer destroys it. On
// null, dc stays with the consumer. The consumer deletes dedup itself, after the transaction
// object.
txnConsumerObject_t* tlNewConsumerTxn(Sess_o* sess, baStatusCallback_t cb, void* cbData, idObject_t* id,
                                      Comm_p* jnl, dcObject* dc, DedupMT* dedup) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->newConsumerTxn) return f->newConsumerTxn(sess, cb, cbData, id, jnl, dc, dedup);
  missing("tlNewConsumerTxn", "the consumer transaction logic");
  return nullptr;
}

void tlDeleteConsumerTxn(txnConsumerObject_t* obj) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->deleteConsumerTxn)
    f->deleteConsumerTxn(obj);
  else
    missing("tlDeleteConsumerTxn", "the consumer transaction logic");
}

int tlSend(txnConsumerObject_t* obj, txnSpec_t* txn, txnSpec_t* deferred) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->send) return f->send(obj, txn, deferred);
  missing("tlSend", "the object send of the consumer transaction logic");
  return RC_UNEXPECTED;
}

int tlImageSend(txnConsumerObject_t* obj, txnSpec_t* txn, ZccBackupController* ctl) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->imageSend) return f->imageSend(obj, txn, ctl);
  missing("tlImageSend", "the image send");
  return RC_UNEXPECTED;
}

int tlNasSend(txnConsumerObject_t* obj, txnSpec_t* txn) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->nasSend) return f->nasSend(obj, txn);
  missing("tlNasSend", "the NAS send");
  return RC_UNEXPECTED;
}

int tlVrnSend(txnConsumerObject_t* obj, txnSpec_t* txn) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->vrnSend) return f->vrnSend(obj, txn);
  missing("tlVrnSend", "the mail-database send");
  return RC_UNEXPECTED;
}

int tlVMSend(txnConsumerObject_t* obj, txnSpec_t* txn, ZccBackupController* ctl) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->vmSend) return f->vmSend(obj, txn, ctl);
  missing("tlVMSend", "the virtual-machine send");
  return RC_UNEXPECTED;
}

int tlVMScan(txnConsumerObject_t* obj, txnSpec_t* txn, ZccBackupController* ctl) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->vmScan) return f->vmScan(obj, txn, ctl);
  missing("tlVMScan", "the virtual-machine scan");
  return RC_UNEXPECTED;
}

int tlMonProcSend(txnConsumerObject_t* obj, txnSpec_t* txn) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->monProcSend) return f->monProcSend(obj, txn);
  missing("tlMonProcSend", "the monitored-process send");
  return RC_UNEXPECTED;
}

// Without an entry *piece is left unwritten, so check the code before using it.
int tlSpecInit(txnSpec_t* big, txnSpec_t** piece) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->specInit) return f->specInit(big, piece);
  missing("tlSpecInit", "the transaction split");
  return RC_UNEXPECTED;
}

int tlGetNextPieceOfTxn(txnSpec_t* big, txnSpec_t* piece) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->getNextPieceOfTxn) return f->getNextPieceOfTxn(big, piece);
  missing("tlGetNextPieceOfTxn", "the transaction split");
  return RC_UNEXPECTED;
}

int tlReportFailedObjects(txnConsumerObject_t* obj, txnSpec_t* txn) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->reportFailedObjects) return f->reportFailedObjects(obj, txn);
  missing("tlReportFailedObjects", "the failure report of the consumer transaction logic");
  return RC_UNEXPECTED;
}

// Without an entry the answer is a plain 0, with no trace.
int tlIsErrorNoSpace(txnConsumerObject_t* obj) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->isErrorNoSpace) return f->isErrorNoSpace(obj);
  return 0;
}

int tlJnlShortPing(txnConsumerObject_t* obj) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->jnlShortPing) return f->jnlShortPing(obj);
  return 0;
}

// The fallback is RC_CONTINUE, not an error, so a missing handler does not itself report a failure
// to the session code.
int tlHandleReopenCallBackCon(Sess_o* sess, uint8_t event, void* arg, const char* text) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->handleReopenCallBackCon) return f->handleReopenCallBackCon(sess, event, arg, text);
  return RC_CONTINUE;
}

// The fallback replaces the incoming rc: a transaction that arrives with rc 0 still returns
// RC_UNEXPECTED when the entry is absent.
int tlPostProcessTxnSpec(txnConsumerObject_t* obj, txnSpec_t* txn, int rc, ZccBackupController* ctl) {
  const baScanFuncs_t* f = gFuncs.load();
  if (f && f->postProcessTxnSpec) return f->postProcessTxnSpec(obj, txn, rc, ctl);
  missing("tlPostProcessTxnSpec", "the end-of-transaction processing");
  return RC_UNEXPECTED;
}
