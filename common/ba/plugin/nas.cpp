// The NAS operation object: creation, the plug-in session, backups, restores and the
// progress callback.
#include "common/ba/plugin/nas.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>


#include "common/ba/plugin/nasimpl.h"
#include "common/ba/plugin/procmon.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/unx/psproc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr const char* kAppType = "KVTNAS";

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const char* fsOf(fileSpec_t* f) { return f && f->fs ? f->fs : ""; }

void failBackup(nasObject_t* obj, int rc) {
  if (obj->txnBlock) {
    obj->txnBlock->objRc = rc;
    txnSetObjectRecord(obj->txnBlock, obj->txnObject);
    obj->txnBlock->objName = obj->srcSpec;
  }
  if (obj->backupCallback) obj->backupCallback(BA_CB_FAILED, obj->txnBlock, obj->cbData);
}

int failRestore(nasObject_t* obj, int rc, uint64_t size) {
  if (obj->restoreCallback) obj->restoreCallback(4, obj->rcbData, obj->cbData, rc, size, 0.0, 1);
  return rc;
}

int follow(nasObject_t* obj, rCallBackData* rcb, rsStatusCallback_t rs, fileSpec_t* name) {
  monProcSpec_t m = {};
  m.sess = obj->sess;
  m.userData = obj->cbData;
  m.rcbData = rcb;
  m.rsCallback = rs;
  m.baCallback = rs ? nullptr : reinterpret_cast<baStatusCallback_t>(obj->backupCallback);
  m.txnBlock = obj->txnBlock;
  m.objName = name;
  std::memcpy(m.token, obj->remoteProcessId, PI_NAS_TOKEN);
  m.pollMs = obj->monitorPollMs;
  return monitorProcess(&m);
}

// The started process as the status output hears of it.
// The status output shows name as the administrator who started the process and text
// as the node it runs for.
void fillRemoteOp(nasObject_t* obj, const piNasRemoteHead_t& h, uint64_t total, const uint8_t* status,
                  const char* node, const char* admin) {
  RemoteOpRecord& r = obj->remoteOp;
  r = RemoteOpRecord{};
  r.kind = static_cast<int32_t>(h.processId);
  nfDate start;
  dateDsdateToNfdate(&h.startTime, &start);
  std::memcpy(r.date, &start, sizeof r.date);
  std::memcpy(obj->remoteProcessId, h.remoteProcessId, PI_NAS_TOKEN);
  r.id = obj->remoteProcessId;
  r.flag1 = h.moverType;
  r.flag2 = h.opType;
  std::snprintf(obj->remoteNames[0], PI_NAS_FS, "%.*s", PI_NAS_NAME - 1, admin);
  std::snprintf(obj->remoteNames[1], PI_NAS_FS, "%.*s", PI_NAS_NAME - 1, node);
  r.name = obj->remoteNames[0];
  r.text = obj->remoteNames[1];
  std::snprintf(obj->remoteObject[0], PI_NAS_FS, "%.*s", PI_NAS_FS - 1, h.fsName);
  std::snprintf(obj->remoteObject[1], PI_NAS_FS, "%.*s", PI_NAS_FS - 1, h.hlName);
  std::snprintf(obj->remoteObject[2], PI_NAS_FS, "%.*s", PI_NAS_LL - 1, h.llName);
  r.srcFs = obj->remoteObject[0];
  r.srcHl = obj->remoteObject[1];
  r.srcLl = obj->remoteObject[2];
  r.value = total;
  r.flag3 = status[0];
  r.flag4 = status[1];
  r.flag5 = status[2];
}

}  // namespace

nasObject_t* new_NasObject(Sess_o* sess, int* rc) {
  TRACE_VA(TR_NAS, trSrcFile, __LINE__, "new_NasObject() Entry.\n");
  int dummy = 0;
  if (!rc) rc = &dummy;
  osSystemInfo_t* sys = dsGetSystemInfo();
  piTable* table = getPiGlobalTableHandle();
  if (!sess || !sess->sessTestFuncMap(SESS_FUNC_NAS)) {
    *rc = RC_NO_CAPABILITY;
    return nullptr;
  }
  auto* obj = static_cast<nasObject_t*>(ZORCALLOC(1, sizeof(nasObject_t)));
  if (!obj) {
    *rc = RC_NO_MEMORY;
    return nullptr;
  }
  obj->sess = sess;
  nasCopyText(obj->nodeName, sess->sessGetString(SESS_ATTR_LOGIN_NODE));
  if (clientOptions* o = sess->sessGetOptions()) {
    nasCopyText(obj->zorDir, o->clientDir);
    nasCopyText(obj->zorConfig, o->optFileInUse);
    nasCopyText(obj->zorLog, o->logDir);
    nasCopyText(obj->errorLogName, o->errorLogName);
  }
  obj->tocMode = 2;
  dateSetPlusInfinite(&obj->pitDate);

  piNasInitIn_t in = {};
  piNasInitOut_t out = {};
  in.structVersion = 1;
  in.piVersion = 7;
  in.piRelease = 1;
  in.piLevel = 1;
  nasCopyText(in.zorDir, obj->zorDir);
  nasCopyText(in.zorConfig, obj->zorConfig);
  nasCopyText(in.zorLog, obj->zorLog);
  std::snprintf(in.errorLogName, sizeof in.errorLogName, "%.*s", PI_NAS_INIT_ERRLOG - 1, obj->errorLogName);
  in.argv = sys ? sys->argv : nullptr;
  TRACE_VA(TR_NAS_DETAIL, trSrcFile, __LINE__, "new_NasObject(): dir %s, options %s, log %s, version %u.%u.%u\n",
           in.zorDir, in.zorConfig, in.zorLog, in.piVersion, in.piRelease, in.piLevel);

  uint16_t handle = 0;
  if (piGetPluginEntries(table, 0, PI_TYPE_NAS, &handle) == 0) {
    *rc = PI_RC_NO_HANDLE;
    trLogDiagMsg(trSrcFile, __LINE__, TR_NAS, "new_NasObject: plugin could not be loaded. Plugin Library not found.\n");
    ZORFREE(obj);
    return nullptr;
  }
  obj->piObj = new_PiObj(table, handle, reinterpret_cast<piInitIn_t*>(&in), reinterpret_cast<piInitOut_t*>(&out), rc);
  if (!obj->piObj) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_NAS, "new_NasObject: plugin could not be initialized rc %d\n", *rc);
    ZORFREE(obj);
    return nullptr;
  }
  obj->srcSpec = fmNewFileSpec("", "", "");
  obj->dstSpec = fmNewFileSpec("", "", "");
  if (!obj->srcSpec || !obj->dstSpec) {
    *rc = RC_NO_MEMORY;
    trLogDiagMsg(trSrcFile, __LINE__, TR_NAS, "new_NasObject: plugin could not be initialized rc %d\n", *rc);
    delete_NasObject(obj);
    return nullptr;
  }
  *rc = 0;
  return obj;
}

void delete_NasObject(nasObject_t* obj) {
  if (!obj) return;
  if (obj->signOnData) {
    encWipe(obj->signOnData, sizeof *obj->signOnData);
    ZORFREE(obj->signOnData);
  }
  encWipe(obj->adminPassword, sizeof obj->adminPassword);
  destroy_PiObj(obj->piObj);
  fmDeleteFileSpec(obj->srcSpec);
  fmDeleteFileSpec(obj->dstSpec);
  ZORFREE(obj);
}

int nasBuildOptions(int argc, char** argv, char* out) {
  std::string text = "-IGNOREFAIL=YES ";
  for (int i = 1; argv && i < argc; ++i) {
    const char* a = argv[i];
    if (!a || a[0] != '-') continue;
    const char* eq = std::strchr(a, '=');
    if (!eq) continue;
    text += ' ';
    text += a;
  }
  text += " -TAPEPROMPT=NO";
  if (text.size() > NAS_OPTIONS_MAX) {
    TRACE_VA(TR_NAS, trSrcFile, __LINE__, "nasBuildOptions(): options text of %zu characters refused\n",
             text.size());
    out[0] = '\0';
    return NAS_RC_OPTIONS_TOO_LONG;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

void nasTakeSessionAdmin(nasObject_t* obj, Sess_o* sess) {
  if (!obj || !sess) return;
  const char* admin = sess->sessGetString(SESS_ATTR_USERID);
  if (!admin || !*admin) return;
  nasCopyText(obj->adminName, admin);
  nasCopyText(obj->adminPassword, sess->sessGetPassword());
}

int nasOpen(nasObject_t* obj) {
  if (!obj || !obj->piObj) return RC_INVALID_PARM;
  piNasOpenIn_t in = {};
  piNasOpenOut_t out = {};
  osSystemInfo_t* sys = dsGetSystemInfo();
  int rc = nasBuildOptions(sys ? sys->argc : 0, sys ? sys->argv : nullptr, in.options);
  if (rc != 0) return rc;
  in.structVersion = 1;
  nasCopyText(in.clientNodeName, obj->nodeName);
  if (obj->adminName[0]) {
    nasCopyText(in.userName, obj->adminName);
    nasCopyText(in.userPassword, obj->adminPassword);
  }
  nasCopyText(in.applicationType, kAppType);
  TRACE_VA(TR_NAS_DETAIL, trSrcFile, __LINE__, "nasOpen(): node %s, user %s\n", in.clientNodeName, in.userName);
  rc = nasSlot<piNasOpenFn>(obj, PI_NAS_SLOT_OPEN)(&in, &out);
  if (rc == 0) obj->piHandle = out.handle;
  encWipe(in.userPassword, sizeof in.userPassword);
  return rc;
}

int nasClose(nasObject_t* obj) {
  if (!obj || !obj->piObj) return RC_INVALID_PARM;
  piNasHandleIn_t in = {1, obj->piHandle};
  piNasStatusOut_t out = {};
  return nasSlot<piNasCloseFn>(obj, PI_NAS_SLOT_CLOSE)(&in, &out);
}

void nasSetCallback(nasObject_t* obj, nasBackupCallback_t callback) {
  if (obj) obj->backupCallback = callback;
}
void nasSetCBData(nasObject_t* obj, void* cbData) {
  if (obj) obj->cbData = cbData;
}
void nasSetRCallback(nasObject_t* obj, rsStatusCallback_t callback, void* cbData, rCallBackData* rcbData) {
  if (!obj) return;
  obj->restoreCallback = callback;
  obj->cbData = cbData;
  obj->rcbData = rcbData;
}

int nasSelective(nasObject_t* obj) {
  if (!obj || !obj->piObj) return RC_INVALID_PARM;
  const char* fs = fsOf(obj->srcSpec);
  obj->queryType = PI_NAS_QRY_FILER_FS;
  piNasGetQueryRespOut fsResp = {};
  int rc = nasIsFileSystemValid(obj, fs, &fsResp);
  if (rc != 0) {
    failBackup(obj, NAS_RC_FS_NOT_FOUND);
    return NAS_RC_FS_NOT_FOUND;
  }
  piNasSendIn_t in = {};
  piNasSendOut_t out = {};
  in.structVersion = 1;
  in.handle = obj->piHandle;
  nasCopyText(in.fsName, fs);
  nasCopyText(in.hlName, "/NAS");
  nasCopyText(in.llName, "/IMAGE");
  std::snprintf(in.fsType, sizeof in.fsType, "%.*s", PI_NAS_FSTYPE - 1, fsResp.fsType);
  in.fsOccupancy = fsResp.fsOccupancy;
  in.fsCapacity = fsResp.fsCapacity;
  const bool full = !obj->txnObject || obj->txnObject->imageType != 2;
  in.opType = full ? PI_NAS_OP_FULL : PI_NAS_OP_DIFF;
  nasCopyText(in.nodeName, obj->nodeName);
  in.tocMode = obj->tocMode;
  in.tocGiven = obj->tocGiven;
  TRACE_VA(TR_NAS_DETAIL, trSrcFile, __LINE__, "nasSelective(): handle %u, fs %s, node %s, %s, occupancy %llu, capacity %llu\n",
           in.handle, in.fsName, in.nodeName, full ? "Full Image Backup" : "Differential Image Backup",
           static_cast<unsigned long long>(piNasGet64(in.fsOccupancy)),
           static_cast<unsigned long long>(piNasGet64(in.fsCapacity)));
  rc = nasSlot<piNasSendFn>(obj, PI_NAS_SLOT_SEND)(&in, &out);
  if (rc != 0) {
    failBackup(obj, rc);
    return rc;
  }
  fillRemoteOp(obj, out.head, piNasGet64(out.totalBytes), out.status, out.nodeName, out.adminName);
  if (obj->backupCallback)
    obj->backupCallback(BA_CB_REMOTE_OPERATION, reinterpret_cast<TxnBlock*>(&obj->remoteOp), obj->cbData);
  if (cuGetClientType(obj->sess) == ctCLBackup && obj->monitor) {
    if (obj->backupCallback) obj->backupCallback(BA_CB_START, obj->txnBlock, obj->cbData);
    if (obj->txnObject) {
      std::memcpy(obj->txnObject->remoteProcessId, out.head.remoteProcessId, PI_NAS_TOKEN);
      obj->txnObject->moverType = out.head.moverType;
    }
    return follow(obj, nullptr, nullptr, obj->srcSpec);
  }
  return 0;
}

int nasRestorePick(nasObject_t* obj) {
  if (!obj || !obj->piObj) return RC_INVALID_PARM;
  const piNasGetQueryRespOut& img = obj->selectedImage;
  piNasGetIn_t in = {};
  piNasGetOut_t out = {};
  in.structVersion = 1;
  in.handle = obj->piHandle;
  std::snprintf(in.srcFsName, sizeof in.srcFsName, "%.*s", PI_NAS_FS - 1, img.fsName);
  const char* dst = fsOf(obj->dstSpec);
  nasCopyText(in.dstFsName, *dst ? dst : in.srcFsName);
  in.flag1 = 'X';
  in.flag2 = 'X';
  in.objId = img.objId;
  size_t infoLen = img.objInfoLen < size_t{PI_NAS_OBJINFO} ? img.objInfoLen : size_t{PI_NAS_OBJINFO};
  std::memcpy(in.objInfo, img.objInfo, infoLen);
  in.cbData = obj->cbData;
  in.reserved2 = 1;
  in.reserved3 = 1;
  in.userData = obj;
  in.progressInterval = 0x40000;
  in.sizeEstimate = img.sizeEstimate;
  nasCopyText(in.nodeName, obj->nodeName);
  in.fileList = obj->fileList;
  const uint64_t size = piNasGet64(img.sizeEstimate);
  rCallBackData* r = obj->rcbData;
  nasCopyText(obj->restoreNames[0], in.srcFsName);
  nasCopyText(obj->restoreNames[1], in.dstFsName);
  if (r) {
    r->srcFs = obj->restoreNames[0];
    if (r->objAttrib) r->objAttrib->size = size;
  }
  TRACE_VA(TR_NAS_DETAIL, trSrcFile, __LINE__, "nasRestorePick(): handle %u, object %u-%u, %s -> %s, node %s\n",
           in.handle, in.objId.hi, in.objId.lo, in.srcFsName, in.dstFsName, in.nodeName);

  obj->queryType = PI_NAS_QRY_FILER_FS;
  piNasGetQueryRespOut dstResp = {};
  int rc = nasIsFileSystemValid(obj, in.dstFsName, &dstResp);
  if (rc != 0) {
    // The callback hears the check's own code; the pick gives 124 whatever it was.
    if (r) r->srcFs = obj->restoreNames[1];
    failRestore(obj, rc, size);
    return NAS_RC_FS_NOT_FOUND;
  }
  if (piNasGet64(dstResp.fsCapacity) < size) {
    if (r) r->srcFs = obj->restoreNames[1];
    return failRestore(obj, NAS_RC_DEST_TOO_SMALL, size);
  }
  rc = nasSlot<piNasGetFn>(obj, PI_NAS_SLOT_GET)(&in, &out, NasCallback);
  if (rc != 0) return failRestore(obj, rc, size);
  fillRemoteOp(obj, out.head, piNasGet64(out.totalBytes), out.status, out.nodeName, out.adminName);
  // The file system restored into is the operation's destination.
  obj->remoteOp.destFs = obj->restoreNames[1];
  if (r) {
    r->remoteOp = &obj->remoteOp;
    r->srcFs = obj->restoreNames[0];
    r->destFs = obj->restoreNames[1];
  }
  // The record's byte count: the size estimate put there before the call.
  const uint64_t bytes = r && r->objAttrib ? r->objAttrib->size : size;
  if (obj->restoreCallback) obj->restoreCallback(47, r, obj->cbData, 0, bytes, 0.0, 1);
  if (cuGetClientType(obj->sess) == ctCLBackup && obj->monitor) {
    if (obj->restoreCallback) {
      obj->restoreCallback(1, r, obj->cbData, 0, bytes, 0.0, 1);
      obj->restoreCallback(2, r, obj->cbData, 0, bytes, 0.0, 1);
    }
    return follow(obj, r, obj->restoreCallback, obj->dstSpec);
  }
  return 0;
}

uint16_t NasCallback(piNasCallBackIn* in, piNasCallBackOut* out) {
  if (!out) return 0;
  out->structVersion = 1;
  out->abortFlag = 0;
  if (!in || !in->userData) return 0;
  auto* obj = static_cast<nasObject_t*>(in->userData);
  // Two readings of the clock, the second moved 3 seconds ahead: progress always hands
  // on about 3 seconds.
  const int64_t firstMs = nowMs();
  const int64_t secondMs = nowMs() + 3000;
  const double elapsedMs = static_cast<double>(secondMs - firstMs);
  bool taken = false;
  int result = 0;
  if (in->restoreFlag) {
    if (in->msgType == PI_NAS_CB_PROGRESS && obj->restoreCallback) {
      result = obj->restoreCallback(10, obj->rcbData, obj->cbData, 0, piNasGet64(in->bytes), 0.0, 1);
      taken = true;
    } else if (in->msgType == PI_NAS_CB_RESTORED && obj->restoreCallback) {
      if (obj->rcbData) {
        obj->rcbData->srcFs = in->objName;
        if (obj->rcbData->objAttrib) obj->rcbData->objAttrib->size = piNasGet64(in->objSize);
      }
      obj->restoreCallback(3, obj->rcbData, obj->cbData, 0, piNasGet64(in->objSize), 0.0, 1);
    }
  } else if (in->msgType == PI_NAS_CB_BEGIN) {
    if (obj->txnBlock) obj->txnBlock->objAttrib.size = piNasGet64(in->objSize);
    if (obj->backupCallback) obj->backupCallback(BA_CB_START, obj->txnBlock, obj->cbData);
  } else if (obj->backupCallback) {
    _TimerMsg t = {};
    t.subType = TIMER_SENT;
    t.bytes = piNasGet64(in->bytes);
    t.elapsedUs = elapsedMs * 1000.0;
    t.progressFlag = 1;
    result = obj->backupCallback(BA_CB_TIMER, reinterpret_cast<TxnBlock*>(&t), obj->cbData);
    taken = true;
  }
  if (taken && result != 0 && result != RC_CONTINUE) {
    TRACE_VA(TR_NAS, trSrcFile, __LINE__, "Action Aborted because or rc = %d from user\n", result);
    out->abortFlag = 1;
  }
  return 0;
}
