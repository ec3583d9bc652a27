// The drivers of requests that back up one object whole (an image, a NAS volume, a
// virtual machine, a snapshot image, a mail-server or other database) or run the
// monitored-process request: each starts the producer's transaction and queues one
// request item, which the consumer's senders carry out.  The incremental by image date
// picks between a full image backup and an incremental by date of the file space.
#include <cstring>

#include "common/ba/scan/bascan.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/cu/cucommon.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/ut/date.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// How one driver sets the transaction up.
struct SingleItem {
  const char* name;
  bool setsProcessed;
  bool sessionLock;     // the producer's session lock, held until the item is queued
  int txnType;          // 0: left as it is
  bool filesOnly;       // txnFilesOnly of the request
  bool plugin;          // the request's plug-in object
  bool vm;              // the request's VM entry
};

// Runs the shared steps, then queue() for the item.  With the session lock, the lock is
// released on every path.
template <typename Queue>
int runSingle(backupPrivObject_t* obj, backupSpec* req, const SingleItem& how, Queue queue) {
  if (!obj || !req) return RC_INVALID_PARM;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): backType %d.\n", how.name, static_cast<int>(req->backType));
  if (how.setsProcessed) req->processed = 1;
  const bool locked = how.sessionLock && obj->sess;
  if (locked) tlProducerSessLock(tlGetTxnQ(obj->producerTxn), obj->sess);
  int rc = tlInit(obj->producerTxn, req->firstTxnValue, req->secondTxnValue);
  // The settings follow the start, which clears the VM entry and the files-only flag.
  if (rc == 0) {
    if (how.txnType) tlSetTxnType(obj->producerTxn, static_cast<uint8_t>(how.txnType));
    if (how.vm) tlSetTxnVMEntry(obj->producerTxn, static_cast<dsVmEntry_t*>(req->vmEntry));
    if (how.plugin) tlSetPluginObjP(obj->producerTxn, req->pluginObject);
    if (how.filesOnly) tlSetTxnFilesOnly(obj->producerTxn, req->txnFilesOnly);
    rc = queue();
  }
  if (locked) obj->sess->sessLock(FREELOCK);
  return rc;
}

}  // namespace

int baImgSelective(backupPrivObject_t* obj, backupSpec* req) {
  static const SingleItem how{"baImgSelective", true, false, TXN_TYPE_IMAGE, true, false, false};
  return runSingle(obj, req, how, [&] { return tlBackImage(obj->producerTxn, TXN_ITEM_SNAPIMAGE); });
}

int baNasSelective(backupPrivObject_t* obj, backupSpec* req) {
  static const SingleItem how{"baNasSelective", true, false, TXN_TYPE_NAS, false, true, false};
  return runSingle(obj, req, how, [&] { return tlBackImage(obj->producerTxn, TXN_ITEM_NAS); });
}

int BaVMBackFull(backupPrivObject_t* obj, backupSpec* req) {
  static const SingleItem how{"BaVMBackFull", true, false, TXN_TYPE_SELECTIVE, true, false, true};
  return runSingle(obj, req, how, [&] { return tlBackImage(obj->producerTxn, TXN_ITEM_VM); });
}

int BaVMScan(backupPrivObject_t* obj, backupSpec* req) {
  static const SingleItem how{"BaVMScan", true, false, TXN_TYPE_SELECTIVE, true, false, true};
  return runSingle(obj, req, how, [&] { return tlBackImage(obj->producerTxn, TXN_ITEM_VM); });
}

int BaVSSImage(backupPrivObject_t* obj, backupSpec* req) {
  static const SingleItem how{"BaVSSImage", true, false, TXN_TYPE_SELECTIVE, true, false, false};
  return runSingle(obj, req, how, [&] { return tlBackVSSImage(obj->producerTxn, req); });
}

int baVrnSend(backupPrivObject_t* obj, backupSpec* req) {
  // Only the mail-server database request itself makes the transaction selective.
  const int type = req && req->backType == backType_MailDatabase ? TXN_TYPE_SELECTIVE : 0;
  const SingleItem how{"baVrnSend", true, true, type, true, true, false};
  return runSingle(obj, req, how, [&] { return tlBackVrn(obj->producerTxn, TXN_ITEM_VRN); });
}

int baOrxSend(backupPrivObject_t* obj, backupSpec* req) {
  static const SingleItem how{"baOrxSend", false, true, 0, false, false, false};
  return runSingle(obj, req, how, [&] { return tlBackOrx(obj->producerTxn, TXN_ITEM_ORX); });
}

int baProcMonitor(backupPrivObject_t* obj, backupSpec* req) {
  static const SingleItem how{"baProcMonitor", false, true, TXN_TYPE_MONPROC, false, false, false};
  return runSingle(obj, req, how, [&] { return tlMonitorProcess(obj->producerTxn); });
}

int baIncrByImageDate(backupPrivObject_t* obj, backupSpec* req) {
  if (!obj || !req || !req->fileSpec) return RC_INVALID_PARM;
  req->diskCacheMethod = 0;
  // 1. A fresh copy of the node's file-space table.
  const char* node = obj->sess ? obj->sess->sessGetString(SESS_ATTR_NODENAME) : nullptr;
  corrSTable_t* table = new_CorrSTable(node ? node : "", nullptr, 0, 0, nullptr, 0);
  if (!table) return RC_NO_MEMORY;
  int rc = table->ctGetTable(obj->sess);
  if (rc != 0) {
    delete_CorrSTable(table);
    return rc;
  }
  // 2. The file space's dates; minus infinity when it is not in the table.
  fileSpec_t* f = req->fileSpec;
  nfDate imageDate, completeDate;
  dateSetMinusInfinite(&imageDate);
  dateSetMinusInfinite(&completeDate);
  if (_CorrSInfo* e = table->ctFindItem(f->fsID, f->fs)) {
    imageDate = table->ctGetIncrImageDate(e);
    completeDate = table->ctGetBackCompleteDate(e);
  }
  delete_CorrSTable(table);
  nfDate never;
  dateSetMinusInfinite(&never);
  // 3. Progressive incrementals of the file space exclude it.
  if (memcmp(&completeDate, &never, sizeof never) != 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
             "baIncrByImageDate(): '%s' has progressive incremental backups.\n", f->fs ? f->fs : "");
    return RC_IMAGE_HAS_PROGRESSIVE_INCR;
  }
  // 4. Never backed up by image: a full image backup of the whole volume.
  if (memcmp(&imageDate, &never, sizeof never) == 0) {
    if (f->useVolAlias) {
      fmSetSpecUseVolAlias(f, 0);
      if (funcSpecInfo_t* info = tlGetInfoP(obj->producerTxn))
        if (info->fileSpec) fmSetSpecUseVolAlias(info->fileSpec, 0);
    }
    if ((rc = fmSetFileName(f, "")) != 0) return rc;
    return baImgSelective(obj, req);
  }
  // 5. An incremental by date since the last image.
  nfDate serverNow, gmtNow;
  if ((rc = cuGetServerTime(obj->sess, &serverNow, &gmtNow)) != 0) return rc;
  req->backType = backType_IncrByDate;
  rc = tlResetFuncSpecInfo(obj->producerTxn, f, static_cast<uint32_t>(req->objectType), 1, 1, 1, 0, 0,
                           req->isEntireFilespace, req->imageOptions, tlGetSnapObjP(obj->producerTxn), nullptr);
  if (rc != 0) return rc;
  return baPartIncremental(obj, req, &imageDate);
}
