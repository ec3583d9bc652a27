// The journal-based incremental: the journal daemon names the objects that changed
// since the last backup, and only those are compared and backed up, expired, or (for a
// renamed directory) queued again as requests of their own.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ba/engine/bacontrl.h"
#include "common/ba/txn/baobj.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/journal/jnlclient.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/sess.h"
#include "common/com/sessattrs.h"
#include "common/cu/cumisc.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/scan/fiodir.h"
#include "common/fio/fiorest.h"
#include "common/ut/sess/evcol.h"
#include "common/unx/sys/psthread.h"
#include "common/string/DStringUtils.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/unx/pssmall.h"
#include "common/opt/optstore.h"
#include "common/pol/polbind.h"
#include "common/pol/polset.h"
#include "common/ut/fifo.h"
#include "common/ut/svc/misc.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// The value the daemon takes for "drop the entry whatever its time".
constexpr int64_t kAnyEntryTime = 2147483647;
constexpr int kJournalDirRequest = 1048576;

// Code 83 of the given kind, with a count, for the request's name.
void jStatus(backupPrivObject_t* obj, int kind, uint32_t count, fileSpec_t* f) {
  if (!obj->statusCallback) return;
  StatusCallbackInfo s;
  memset(&s, 0, sizeof s);
  s.subCode = kind;
  s.value = static_cast<int32_t>(count);
  s.number = static_cast<int32_t>(count);
  s.fileSpec = f;
  (void)obj->statusCallback(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&s), obj->callbackData);
}

// Code 66 with 185 for an object the journal named but the backup leaves out.
void reportExcluded(backupPrivObject_t* obj, fileSpec_t* f) {
  if (TEST_JNLREPORTEXCLUDEDOBJS.on) baReportFailed(obj, f, nullptr, RC_EXCLUDED, false);
}

std::string fullName(const fileSpec_t* f) {
  const std::string fs = f->fs && strcmp(f->fs, "/") != 0 ? f->fs : "";
  return fs + (f->hl ? f->hl : "") + (f->ll ? f->ll : "");
}

struct Driver {
  backupPrivObject_t* obj;
  backupSpec* req;
  std::string server, node;

  // Tells the daemon to drop the entry of f; a failure is a diagnostic only.
  void dropEntry(fileSpec_t* f, int64_t value, int objType, int64_t stamp) {
    const std::string name = fullName(f);
    const int rc = jnlNotify(obj->journalComm, server.c_str(), node.c_str(), name.c_str(), value, objType,
                             JF_DELETE_JOURNAL_ENTRY, stamp, 0);
    if (rc != 0)
      trLogDiagMsg(trSrcFile, __LINE__, TR_JOURNAL, "BaJournaled(): the journal entry of %s was not deleted: %d\n",
                   name.c_str(), rc);
  }

  // The entry's directory (its whole name for a directory) or any parent is excluded.
  bool underExcludedDir(fileSpec_t* f, int flags) {
    policyObject_t* p = obj->sess ? obj->sess->sessGetPolicyObject() : nullptr;
    if (!p) return false;
    const char d = f->dirDelimiter ? f->dirDelimiter : '/';
    std::string path = (flags & 7) == 2 ? fullName(f) : fullName(f).substr(0, fullName(f).rfind(d));
    while (path.size() > 1 && path.back() == d) path.pop_back();
    while (!path.empty()) {
      uint32_t source = 0;
      if (fioCheckDirExclude(p, path.c_str(), 0, 0, &source) == 0) return true;
      const size_t at = path.rfind(d);
      if (at == std::string::npos || at == 0) break;
      path.resize(at);
    }
    return false;
  }

  // A request of its own for a renamed directory: the old name's subtree expires, the
  // new name's is backed up.  Hands f over to the request.
  void queueRenamed(const backupSpec& tmpl, fileSpec_t* f, int kind, bool mountPoint) {
    backupSpec r = tmpl;
    r.fileSpec = f;
    r.objectType = kind == JF_RENAME_DIR_OLD ? kJournalDirRequest : 2;
    r.isJournalDirSpec = 1;
    r.clusterVolumes = nullptr;
    r.nameLimits = nullptr;
    r.errorMsgId = nullptr;
    r.diskCache = nullptr;
    r.diskCacheInUse = 0;
    r.fsStats = nullptr;
    r.isEntireFilespace = 0;
    r.updateIncrDate = 0;
    if (!mountPoint) {
      r.isFullyWildcarded = 1;
      r.isWildcarded = 1;
      r.isSubdirsIncluded = 1;
      // The directory's name moves into the path; the name part covers the subtree.
      const std::string dir = std::string(f->hl ? f->hl : "") + (f->ll ? f->ll : "");
      std::string path = dir;
      const char d = f->dirDelimiter ? f->dirDelimiter : '/';
      while (path.size() > 1 && path.back() == d) path.pop_back();
      char any[3] = {d, gStrOSAnyMatch[0], 0};
      fmSetPathName(f, path.c_str());
      fmSetFileName(f, any);
    }
    ZccBackupController* ctl = req->controller;
    int rc = ctl ? ctl->bacRequestHandler(obj->sess, &r) : RC_UNEXPECTED;
    if (rc == 0) {
      ctl->bacChangeReturnNum(baC_NumJbbSpecs, 1, req->fileSpec->fs);
    } else {
      trLogDiagMsg(trSrcFile, __LINE__, TR_JOURNAL, "BaJournaled(): the request for %s was not queued: %d\n",
                   fullName(f).c_str(), rc);
      fmDeleteFileSpec(f);
    }
  }
};

}  // namespace

int BaJournaled(backupPrivObject_t* obj, backupSpec* req) {
  // Set-up.
  const backupSpec tmpl = *req;
  fileSpec_t* own = req->fileSpec;
  const clientOptions* o = baOptions(obj->sess);
  Driver drv{obj, req, o ? o->myPrimaryServerName : "",
             obj->sess ? obj->sess->sessGetString(SESS_ATTR_NODENAME) : ""};
  const int poolA = ZORPCREATE(31), poolB = ZORPCREATE(31);
  if (poolA < 0 || poolB < 0) {
    if (poolA >= 0) ZORPDESTROY(poolA);
    if (poolB >= 0) ZORPDESTROY(poolB);
    return RC_NO_MEMORY;
  }
  DEventCollector ev(obj->sess);
  jStatus(obj, 14, 0, own);
  policyObject_t* policy = obj->sess ? obj->sess->sessGetPolicyObject() : nullptr;
  pmPolicyHdr* hdr = policy && policy->psqGetPolHdr ? policy->psqGetPolHdr(policy, 1) : nullptr;
  S_mclass* defaultMC = hdr ? hdr->defaultMC : nullptr;
  if (obj->namePattern) ZORFREE(obj->namePattern);
  obj->namePattern = StrDup(gStrOSAnyMatch);
  if (obj->namePattern) cuEncodePattern(obj->namePattern);
  obj->caseSensitive = own->bIsFSCaseSensitive == 0 ? 0 : 1;
  fifoObject* queue = TEST_JNLDISABLEQUERYTHREAD.on ? nullptr : new fifoObject;
  jnlQueryRespThreadArgs args{};
  bool threadStarted = false;

  req->processed = 1;
  tlSetTxnType(obj->producerTxn, TXN_TYPE_INCR);
  int passRc = BaCheckExcludedDirs(obj, req);
  bool started = false;
  if (passRc == 0) {
    passRc = tlInit(obj->producerTxn, req->firstTxnValue, req->secondTxnValue);
    started = passRc == 0;
  }
  Comm_p* link = nullptr;
  if (passRc == 0) {
    passRc = jnlQuery(obj->journalComm, &link, drv.server.c_str(), drv.node.c_str(), own, req->isSubdirsIncluded);
    if (passRc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_JOURNAL, "BaJournaled(): the journal query of %s failed: %d\n",
                   fullName(own).c_str(), passRc);
    } else if (queue) {
      passRc = JnlStartQueryResponseThread(obj->journalComm, link, queue, &args);
      threadStarted = passRc == 0;
    }
  }

  // The responses.
  bool ended = false, resultsSeen = false;
  int endRc = 0;
  fileSpec_t* entry = nullptr;
  while (passRc == 0 && !ended) {
    if (entry) {
      req->fileSpec = own;
      fmDeleteFileSpec(entry);
      entry = nullptr;
    }
    int64_t stamp = 0;
    int flags = 0, kind = 0;
    uint32_t count = 0;
    entry = jnlNextQueryResp(obj->journalComm, link, &stamp, &flags, &count, &kind, nullptr, queue);
    if (!entry) {
      switch (kind) {
        case JF_NO_MORE_ENTRIES:
          if (!resultsSeen) jStatus(obj, 16, count, own);
          endRc = tlEnd(obj->producerTxn, 0);
          ended = true;
          break;
        case JF_QUERY_RESULTS:
          jStatus(obj, 16, count, own);
          resultsSeen = true;
          break;
        case JF_QUERY_IN_PROGRESS:
        case JF_QUERY_HEARTBEAT:
          jStatus(obj, 15, 0, own);
          break;
        case JF_READ_ERROR:
          trLogDiagMsg(trSrcFile, __LINE__, TR_JOURNAL, "BaJournaled(): the journal could not be read.\n");
          jStatus(obj, 17, 0, own);
          tlAbort(obj->producerTxn);
          passRc = JNL_RC_WRITE;
          break;
        case JF_QUERY_FAILURE:
          trLogDiagMsg(trSrcFile, __LINE__, TR_JOURNAL, "BaJournaled(): the journal query failed.\n");
          jStatus(obj, 18, 0, own);
          passRc = 223;
          break;
        default:
          trLogDiagMsg(trSrcFile, __LINE__, TR_JOURNAL, "BaJournaled(): unexpected journal response %d.\n", kind);
          passRc = 114;
          break;
      }
      continue;
    }
    // An entry of another file space belongs to a virtual one: it is dropped.
    bool mountPoint = false;
    if (!entry->fs || !own->fs || strcmp(entry->fs, own->fs) != 0) {
      if (own->snapHandle == 0 && !entry->fsIsVMP) {
        drv.dropEntry(entry, kAnyEntryTime, flags, 0);
        continue;
      }
      if (entry->fsIsVMP) {
        fmSetFileSpace(entry, own->fs);
        fmSetVolume(entry, own->volume);
        entry->fsIsVMP = 0;
        entry->mntPntFlag = 0;
        mountPoint = true;
      }
    }
    fmSetfsID(entry, own->fsID);
    entry->bIsFSCaseSensitive = own->bIsFSCaseSensitive;
    if (own->snapHandle != 0 && kind != JF_RENAME_DIR_OLD && kind != JF_RENAME_DIR_NEW) {
      fmSetSnapHandle(entry, own->snapHandle);
      fmSetVolNameAlias(entry, own->fs);
    }
    if (own->fsServerCorr) fmSetFsServerCorr(entry, own->fsServerCorr);
    req->fileSpec = entry;
    if (obj->statusCallback) {
      TxnBlock b{};
      b.type = 1;
      b.objName = entry;
      (void)obj->statusCallback(BA_CB_JOURNAL, &b, obj->callbackData);
    }
    // Below an excluded directory.
    if (drv.underExcludedDir(entry, flags)) {
      reportExcluded(obj, entry);
      drv.dropEntry(entry, kAnyEntryTime, flags, 0);
      continue;
    }
    // A changed object that is gone by now is a deletion.
    if (kind == JF_BACKUP_OBJECT || kind == JF_ATTRIB_CHANGE) {
      Attrib probe{};
      if (fioCheckFileAccess(entry, 0) == RC_NOT_FOUND && fioGetAttrib(entry, &probe, 0) != 0) {
        kind = JF_EXPIRE_OBJECT;
        drv.dropEntry(entry, 0, (flags & 7) == 2 ? 2 : 1, stamp);
      }
    }
    if (kind == JF_EXPIRE_OBJECT) {
      const std::string name = fullName(entry);
      const char d = entry->dirDelimiter ? entry->dirDelimiter : '/';
      if (name.find(d) != std::string::npos) {
        Attrib a{};
        a.type = 255;
        a.mgmtClass = defaultMC;
        a.mcNum = defaultMC ? defaultMC->number : 0;
        passRc = tlBackObj(obj->producerTxn, TXN_ITEM_EXPIRE, req, &a, entry);
        if (passRc == RC_BA_NOT_SENT) passRc = 0;
      }
      continue;
    }
    if (kind == JF_RENAME_DIR_OLD || kind == JF_RENAME_DIR_NEW) {
      req->fileSpec = own;
      drv.queueRenamed(tmpl, entry, kind, mountPoint);
      entry = nullptr;
      continue;
    }
    // An object in a folder longer than the directory scan takes is reported by its name
    // as too long, as the walk reports it, instead of being dropped by the scan.
    if (req->nameLimits) {
      const char* folder = fmGetFullPath(entry);
      if (folder && strlen(folder) > FIO_DIR_PATH_MAX) {
        baReportFailed(obj, entry, nullptr, RC_NAME_TOO_LONG);
        continue;
      }
    }
    // Compare and back up the one object.
    S_DirEntNode* dirs = nullptr;
    S_DirEntNode* files = nullptr;
    fileSpec_t* listed = fmMPCopyFileSpec(poolA, entry);
    if (!listed) {
      passRc = RC_NO_MEMORY;
      continue;
    }
    passRc = fioGetDirEntries2(policy, poolA, poolB, listed, &dirs, &files, req->backType == 32 ? 26 : 1, 0,
                               static_cast<const fileNameLimits*>(req->nameLimits), 1, 1, 0, 0, &ev,
                               obj->sess ? obj->sess->sessGetClientType() : cliType_t{},
                               static_cast<fsStatsObject*>(req->fsStats));
    ev.HandleEvents(0);
    if (passRc == RC_NOT_FOUND || passRc == RC_FIO_DIR_MISSING) passRc = 0;
    if (passRc != 0) continue;
    bool outside = false;
    for (S_DirEntNode* n = dirs; n; n = n->next) outside = outside || n->attr.type == 0;
    for (S_DirEntNode* n = files; n; n = n->next) outside = outside || n->attr.type == 0;
    if ((passRc = FilterObjList(obj, &dirs, entry->fs, entry->hl, DirFilter)) != 0) continue;
    if ((passRc = FilterObjList(obj, &files, entry->fs, entry->hl, FileFilter)) != 0) continue;
    if (outside) {
      reportExcluded(obj, entry);
      drv.dropEntry(entry, kAnyEntryTime, flags, 0);
      continue;
    }
    if (!req->filesOnly) passRc = ProcList(obj, req, BA_ENTRY_DIR, dirs, nullptr, backType_Incremental);
    if (passRc == 0 && !req->dirsOnly) passRc = ProcList(obj, req, BA_ENTRY_FILE, files, nullptr, backType_Incremental);
    if (passRc != 0) continue;
    const int check = fioCheckFileAccess(entry, 0);
    if (check == RC_NOT_FOUND) drv.dropEntry(entry, 0, (flags & 7) == 2 ? 2 : 1, stamp);
    switch (check) {
      case 0:
        break;
      case RC_ACCESS_DENIED:
      case RC_NOT_FOUND:
      case 119:
        TRACE_VA(TR_JOURNAL, trSrcFile, __LINE__, "BaJournaled(): %s: access error %d, skipped\n",
                 fullName(entry).c_str(), check);
        break;
      case 199:
        baReportFailed(obj, entry, nullptr, check);
        break;
      case 281:
      case 110:
        baReportFailed(obj, entry, nullptr, check);
        tlAbort(obj->producerTxn);
        passRc = check;
        break;
      default:
        // Excluded (196) or anything else: the object is skipped and the pass goes on.
        TRACE_VA(TR_JOURNAL, trSrcFile, __LINE__, "BaJournaled(): %s: check result %d, skipped\n",
                 fullName(entry).c_str(), check);
        break;
    }
  }

  // Clean-up.
  req->fileSpec = own;
  if (entry) fmDeleteFileSpec(entry);
  if (!ended) {
    if (started && passRc != 0 && passRc != JNL_RC_WRITE) tlAbort(obj->producerTxn);
    tlSetFuncSpecRC(obj->producerTxn, passRc);
  }
  ZORPDESTROY(poolA);
  ZORPDESTROY(poolB);
  if (threadStarted) {
    // The thread reads the stream to its end (or to a read failure): what it still
    // queues is dropped.
    void* item = nullptr;
    while (args.running || queue->fifoQreturnNumEntries() > 0) {
      if (queue->fifoQreturnNumEntries() > 0 && queue->fifoQget(&item) == 0) {
        if (item) ZORFREE(item);
      } else {
        psThreadDelay(5);
      }
    }
  }
  delete queue;
  if (link) jnlClose(obj->journalComm, link);
  const int left = req->controller ? req->controller->bacChangeReturnNum(baC_NumJbbSpecs, 0, own->fs) : 0;
  TRACE_VA(TR_JOURNAL, trSrcFile, __LINE__, "BaJournaled(): pass rc %d, %d directory requests queued\n", passRc, left);
  return ended ? endRc : 0;
}
