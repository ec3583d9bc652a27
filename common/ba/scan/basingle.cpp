// The drivers of requests that back up one object whole (an image, a NAS volume, a
// virtual machine, a snapshot image, a mail-server or other database) or run the
// monitored-process request: each starts the producer's transaction and queues one
// request item, which the consumer's senders carry out.  The incremental by image date
// picks between a full image backup and an incremental by date of the file space.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/ba/scan/bascan.h"
#include "common/ba/snap/objenum.h"
#include "common/ba/status/txnblock.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/com/sessattrids.h"
#include "common/cu/cucommon.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fs/corrstable.h"
#include "common/pol/polbind.h"
#include "common/ut/date.h"
#include "common/ut/llist.h"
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
  const SessLockGuard hold(obj->sess, locked ? tlProducerSessLock(tlGetTxnQ(obj->producerTxn), obj->sess) : -1,
                           SessLockGuard::Adopt{});
  int rc = tlInit(obj->producerTxn, req->firstTxnValue, req->secondTxnValue);
  // The settings follow the start, which clears the VM entry and the files-only flag.
  if (rc == 0) {
    if (how.txnType) tlSetTxnType(obj->producerTxn, static_cast<uint8_t>(how.txnType));
    if (how.vm) tlSetTxnVMEntry(obj->producerTxn, static_cast<dsVmEntry_t*>(req->vmEntry));
    if (how.plugin) tlSetPluginObjP(obj->producerTxn, req->pluginObject);
    if (how.filesOnly) tlSetTxnFilesOnly(obj->producerTxn, req->txnFilesOnly);
    rc = queue();
  }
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

namespace {

enum : uint8_t { kFuncEnumBind = 25 };

// The code a folder that cannot be opened is reported with.
int folderRc(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return RC_NOT_FOUND;
    case EACCES:
    case EPERM:
      return RC_ACCESS_DENIED;
    default:
      return RC_UNEXPECTED;
  }
}

// The files of folder matching the entry's pattern, each sent as a member of leader;
// the entry's subfolders too when it is recursive.
int sendFolder(backupPrivObject_t* obj, backupSpec* req, const objEnumFile_t* e, const std::string& folder,
               uint64_t leader) {
  DIR* d = opendir(folder.c_str());
  if (!d) {
    // A folder that cannot be listed is reported by name and counted failed: the
    // request must not look whole.
    const int err = errno;
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "baObjEnumSend(): folder %s cannot be read: errno %d\n", folder.c_str(),
             err);
    const size_t cut = folder.find_last_of('/');
    const std::string parent = cut == std::string::npos ? std::string() : folder.substr(0, cut);
    const std::string base = cut == std::string::npos ? "/" + folder : folder.substr(cut);
    fileSpec_t* f = fmNewFileSpec("", parent.c_str(), base.c_str());
    if (!f) return RC_NO_MEMORY;
    fmSetfsID(f, req->fileSpec->fsID);
    baReportFailed(obj, f, nullptr, folderRc(err));
    fmDeleteFileSpec(f);
    return 0;
  }
  int rc = 0;
  for (dirent* de = readdir(d); de && rc == 0; de = readdir(d)) {
    const std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    bool folderEntry = de->d_type == DT_DIR;
    if (de->d_type == DT_UNKNOWN) {
      struct stat st{};
      folderEntry = lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (e->recursive && folderEntry) {
      rc = sendFolder(obj, req, e, folder + "/" + name, leader);
      continue;
    }
    if (fnmatch(e->fileSpec, name.c_str(), FNM_PERIOD) != 0) continue;
    fileSpec_t* f = fmNewFileSpec("", folder.c_str(), ("/" + name).c_str());
    if (!f) {
      rc = RC_NO_MEMORY;
      break;
    }
    fmSetfsID(f, req->fileSpec->fsID);
    f->groupId[0] = leader;
    Attrib a{};
    const int arc = fioGetAttrib(f, &a, 1);
    if (arc != 0) {
      baReportFailed(obj, f, nullptr, arc);
    } else if ((a.type & ATTR_KIND_MASK) == ATTR_KIND_FILE) {
      // The include-exclude rules and class of the name, then the group's class.
      if (policyObject_t* p = obj->sess ? obj->sess->sessGetPolicyObject() : nullptr)
        if (const char* name = fmGetFullName(f)) pbFileBind(p, name, &a, kFuncEnumBind, 0, 0);
      if (req->groupMcNum != 0) {
        a.mcNum = req->groupMcNum;
        a.cgNum = req->groupCgNum;
      }
      rc = tlBackObj(obj->producerTxn, TXN_ITEM_FILE, req, &a, f);
    }
    fmDeleteFileSpec(f);
  }
  closedir(d);
  return rc;
}

}  // namespace

int baObjEnumSend(backupPrivObject_t* obj, backupSpec* req) {
  if (!obj || !req || !req->fileSpec || !req->enumList) return RC_INVALID_PARM;
  req->processed = 1;
  int rc = tlInit(obj->producerTxn, req->firstTxnValue, req->secondTxnValue);
  if (rc != 0) return rc;
  tlSetTxnType(obj->producerTxn, TXN_TYPE_SELECTIVE);
  LinkedList_t* records = req->enumList;
  for (llNode_t* n = records->llGetNextItem(records, nullptr); n && rc == 0; n = records->llGetNextItem(records, n)) {
    const auto* g = static_cast<const baEnumGroupRecord*>(records->llGetData(records, n));
    if (!g || !g->entries) continue;
    for (llNode_t* m = g->entries->llGetNextItem(g->entries, nullptr); m && rc == 0;
         m = g->entries->llGetNextItem(g->entries, m))
      if (const auto* e = static_cast<const objEnumFile_t*>(g->entries->llGetData(g->entries, m)))
        if (e->path && e->fileSpec) rc = sendFolder(obj, req, e, e->path, g->childLeaderId);
  }
  const int end = tlEnd(obj->producerTxn, 0);
  return rc != 0 ? rc : end;
}
