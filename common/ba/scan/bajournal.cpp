// The journal-based incremental: the journal daemon names the objects that changed
// since the last backup, and only those are compared and backed up, expired, or (for a
// renamed directory) queued again as requests of their own.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ba/engine/bacontrl.h"
#include "common/ba/scan/bascan.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/journal/jnlclient.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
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
#include "common/unx/errnotrans.h"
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

namespace {

// What the set-up, the response loop and the clean-up of one journal pass share.
struct JournalPass {
  backupPrivObject_t* obj = nullptr;
  backupSpec* req = nullptr;
  fileSpec_t* own = nullptr;  // the request's own file specification
  Driver* drv = nullptr;
  int poolA = -1, poolB = -1;
  DEventCollector* ev = nullptr;
  policyObject_t* policy = nullptr;
  S_mclass* defaultMC = nullptr;  // the binding of expiration items
  fifoObject* queue = nullptr;
  jnlQueryRespThreadArgs args{};
  bool threadStarted = false;
  bool started = false;  // the transaction logic was started
  Comm_p* link = nullptr;
  int passRc = 0;
  bool ended = false, resultsSeen = false;
  int endRc = 0;  // the final tlEnd's result
};

// Status, the expiration binding, the match-all pattern and the response queue.
void journalSetUp(JournalPass& p) {
  backupPrivObject_t* obj = p.obj;
  jStatus(obj, 14, 0, p.own);
  p.policy = obj->sess ? obj->sess->sessGetPolicyObject() : nullptr;
  pmPolicyHdr* hdr = p.policy && p.policy->psqGetPolHdr ? p.policy->psqGetPolHdr(p.policy, 1) : nullptr;
  p.defaultMC = hdr ? hdr->defaultMC : nullptr;
  if (obj->namePattern) ZORFREE(obj->namePattern);
  obj->namePattern = StrDup(gStrOSAnyMatch);
  if (obj->namePattern) cuEncodePattern(obj->namePattern);
  obj->caseSensitive = p.own->bIsFSCaseSensitive == 0 ? 0 : 1;
  p.queue = TEST_JNLDISABLEQUERYTHREAD.on ? nullptr : new fifoObject;
}

// Starts the transaction logic and asks the daemon for the file space's changes.
void journalStartQuery(JournalPass& p) {
  backupPrivObject_t* obj = p.obj;
  backupSpec* req = p.req;
  req->processed = 1;
  tlSetTxnType(obj->producerTxn, TXN_TYPE_INCR);
  p.passRc = BaCheckExcludedDirs(obj, req);
  if (p.passRc == 0) {
    p.passRc = tlInit(obj->producerTxn, req->firstTxnValue, req->secondTxnValue);
    p.started = p.passRc == 0;
  }
  if (p.passRc != 0) return;
  p.passRc = jnlQuery(obj->journalComm, &p.link, p.drv->server.c_str(), p.drv->node.c_str(), p.own,
                      req->isSubdirsIncluded);
  if (p.passRc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_JOURNAL, "BaJournaled(): the journal query of %s failed: %d\n",
                 fullName(p.own).c_str(), p.passRc);
  } else if (p.queue) {
    p.passRc = JnlStartQueryResponseThread(obj->journalComm, p.link, p.queue, &p.args);
    p.threadStarted = p.passRc == 0;
  }
}

// A control response (no file specification), by its kind.
void journalControl(JournalPass& p, int kind, uint32_t count) {
  backupPrivObject_t* obj = p.obj;
  switch (kind) {
    case JF_NO_MORE_ENTRIES:
      if (!p.resultsSeen) jStatus(obj, 16, count, p.own);
      p.endRc = tlEnd(obj->producerTxn, 0);
      p.ended = true;
      break;
    case JF_QUERY_RESULTS:
      jStatus(obj, 16, count, p.own);
      p.resultsSeen = true;
      break;
    case JF_QUERY_IN_PROGRESS:
    case JF_QUERY_HEARTBEAT:
      jStatus(obj, 15, 0, p.own);
      break;
    case JF_READ_ERROR:
      trLogDiagMsg(trSrcFile, __LINE__, TR_JOURNAL, "BaJournaled(): the journal could not be read.\n");
      jStatus(obj, 17, 0, p.own);
      tlAbort(obj->producerTxn);
      p.passRc = JNL_RC_WRITE;
      break;
    case JF_QUERY_FAILURE:
      trLogDiagMsg(trSrcFile, __LINE__, TR_JOURNAL, "BaJournaled(): the journal query failed.\n");
      jStatus(obj, 18, 0, p.own);
      p.passRc = 223;
      break;
    default:
      trLogDiagMsg(trSrcFile, __LINE__, TR_JOURNAL, "BaJournaled(): unexpected journal response %d.\n", kind);
      p.passRc = ERRNO_RC_SYSTEM;
      break;
  }
}

// Takes the entry into the request's file space: false when it belongs to a virtual
// one and was dropped; *mountPoint for a virtual mount point taken over.
bool journalAdopt(JournalPass& p, fileSpec_t* entry, int flags, int kind, bool* mountPoint) {
  fileSpec_t* own = p.own;
  if (!entry->fs || !own->fs || strcmp(entry->fs, own->fs) != 0) {
    if (own->snapHandle == 0 && !entry->fsIsVMP) {
      p.drv->dropEntry(entry, kAnyEntryTime, flags, 0);
      return false;
    }
    if (entry->fsIsVMP) {
      fmSetFileSpace(entry, own->fs);
      fmSetVolume(entry, own->volume);
      entry->fsIsVMP = 0;
      entry->mntPntFlag = 0;
      *mountPoint = true;
    }
  }
  fmSetfsID(entry, own->fsID);
  entry->bIsFSCaseSensitive = own->bIsFSCaseSensitive;
  if (own->snapHandle != 0 && kind != JF_RENAME_DIR_OLD && kind != JF_RENAME_DIR_NEW) {
    fmSetSnapHandle(entry, own->snapHandle);
    fmSetVolNameAlias(entry, own->fs);
  }
  if (own->fsServerCorr) fmSetFsServerCorr(entry, own->fsServerCorr);
  p.req->fileSpec = entry;
  if (p.obj->statusCallback) {
    TxnBlock b{};
    b.type = 1;
    b.objName = entry;
    (void)p.obj->statusCallback(BA_CB_JOURNAL, &b, p.obj->callbackData);
  }
  return true;
}

// A deletion: an expiration item for an object with a path, dated by its journal entry.
void journalExpire(JournalPass& p, fileSpec_t* entry, int64_t stamp) {
  const std::string name = fullName(entry);
  const char d = entry->dirDelimiter ? entry->dirDelimiter : '/';
  if (name.find(d) == std::string::npos) return;
  Attrib a{};
  a.type = 255;
  a.mgmtClass = p.defaultMC;
  a.mcNum = p.defaultMC ? p.defaultMC->number : 0;
  a.dep.mtime = stamp;
  p.passRc = tlBackObj(p.obj->producerTxn, TXN_ITEM_EXPIRE, p.req, &a, entry);
  if (p.passRc == RC_BA_NOT_SENT) p.passRc = 0;
}

// Lists, filters, compares and backs up the one object; false when the entry ends
// here (a failure, or an object outside the backup domain, which was dropped).
bool journalBackUp(JournalPass& p, fileSpec_t* entry, int flags) {
  backupPrivObject_t* obj = p.obj;
  backupSpec* req = p.req;
  S_DirEntNode* dirs = nullptr;
  S_DirEntNode* files = nullptr;
  fileSpec_t* listed = fmMPCopyFileSpec(p.poolA, entry);
  if (!listed) {
    p.passRc = RC_NO_MEMORY;
    return false;
  }
  p.passRc = fioGetDirEntries2(p.policy, p.poolA, p.poolB, listed, &dirs, &files, req->backType == 32 ? 26 : 1, 0,
                               static_cast<const fileNameLimits*>(req->nameLimits), 1, 1, 0, 0, p.ev,
                               obj->sess ? obj->sess->sessGetClientType() : cliType_t{},
                               static_cast<fsStatsObject*>(req->fsStats));
  p.ev->HandleEvents(0);
  // An object deleted after its change was journaled is gone, not a failure: ending the
  // pass at it would leave every later change of the journal unsaved.
  if (p.passRc == RC_NOT_FOUND || p.passRc == RC_FIO_DIR_MISSING) p.passRc = 0;
  if (p.passRc != 0) return false;
  bool outside = false;
  for (S_DirEntNode* n = dirs; n; n = n->next) outside = outside || n->attr.type == 0;
  for (S_DirEntNode* n = files; n; n = n->next) outside = outside || n->attr.type == 0;
  if ((p.passRc = FilterObjList(obj, &dirs, entry->fs, entry->hl, DirFilter)) != 0) return false;
  if ((p.passRc = FilterObjList(obj, &files, entry->fs, entry->hl, FileFilter)) != 0) return false;
  if (outside) {
    reportExcluded(obj, entry);
    p.drv->dropEntry(entry, kAnyEntryTime, flags, 0);
    return false;
  }
  if (!req->filesOnly) p.passRc = ProcList(obj, req, BA_ENTRY_DIR, dirs, nullptr, backType_Incremental);
  if (p.passRc == 0 && !req->dirsOnly)
    p.passRc = ProcList(obj, req, BA_ENTRY_FILE, files, nullptr, backType_Incremental);
  return p.passRc == 0;
}

// The object checked again after its backup.
void journalCheckAgain(JournalPass& p, fileSpec_t* entry, int flags, int64_t stamp) {
  const int check = fioCheckFileAccess(entry, 0);
  if (check == RC_NOT_FOUND) p.drv->dropEntry(entry, 0, (flags & 7) == 2 ? 2 : 1, stamp);
  switch (check) {
    case 0:
      break;
    case RC_ACCESS_DENIED:
    case RC_NOT_FOUND:
    case RC_NAME_TOO_LONG:
      TRACE_VA(TR_JOURNAL, trSrcFile, __LINE__, "BaJournaled(): %s: access error %d (%s), skipped\n",
               fullName(entry).c_str(), check,
               check == RC_ACCESS_DENIED ? "Access Denied" : check == RC_NOT_FOUND ? "File Not Found" : "Name Length");
      break;
    case RC_BA_UNREADABLE_DIR:
      baReportFailed(p.obj, entry, nullptr, check);
      break;
    case 281:
    case RC_BAD_HANDLE:
      baReportFailed(p.obj, entry, nullptr, check);
      tlAbort(p.obj->producerTxn);
      p.passRc = check;
      break;
    default:
      // Excluded (196) or anything else: the object is skipped and the pass goes on.
      TRACE_VA(TR_JOURNAL, trSrcFile, __LINE__, "BaJournaled(): %s: check result %d, skipped\n",
               fullName(entry).c_str(), check);
      break;
  }
}

// One entry of the journal.  *entry becomes null when it was handed over to a request.
void journalEntry(JournalPass& p, const backupSpec& tmpl, fileSpec_t** entryP, int flags, int kind,
                  int64_t stamp) {
  fileSpec_t* entry = *entryP;
  bool mountPoint = false;
  if (!journalAdopt(p, entry, flags, kind, &mountPoint)) return;
  // Below an excluded directory.
  if (p.drv->underExcludedDir(entry, flags)) {
    reportExcluded(p.obj, entry);
    p.drv->dropEntry(entry, kAnyEntryTime, flags, 0);
    return;
  }
  // A changed object that is gone by now is a deletion.
  if (kind == JF_BACKUP_OBJECT || kind == JF_ATTRIB_CHANGE) {
    Attrib probe{};
    if (fioCheckFileAccess(entry, 0) == RC_NOT_FOUND && fioGetAttrib(entry, &probe, 0) != 0) {
      kind = JF_EXPIRE_OBJECT;
      p.drv->dropEntry(entry, 0, (flags & 7) == 2 ? 2 : 1, stamp);
    }
  }
  // The mark rides on the names of the objects the entry's listing hands over.
  entry->attribChangeOnly = kind == JF_ATTRIB_CHANGE ? 1 : 0;
  if (kind == JF_EXPIRE_OBJECT) {
    journalExpire(p, entry, stamp);
    return;
  }
  if (kind == JF_RENAME_DIR_OLD || kind == JF_RENAME_DIR_NEW) {
    p.req->fileSpec = p.own;
    p.drv->queueRenamed(tmpl, entry, kind, mountPoint);
    *entryP = nullptr;
    return;
  }
  // An object in a folder longer than the directory scan takes is reported by its name
  // as too long, as the walk reports it, instead of being dropped by the scan.
  if (p.req->nameLimits) {
    const char* folder = fmGetFullPath(entry);
    if (folder && strlen(folder) > FIO_DIR_PATH_MAX) {
      baReportFailed(p.obj, entry, nullptr, RC_NAME_TOO_LONG);
      return;
    }
  }
  if (journalBackUp(p, entry, flags)) journalCheckAgain(p, entry, flags, stamp);
}

// The responses, until the end of the journal or a failure.
void journalResponses(JournalPass& p, const backupSpec& tmpl) {
  fileSpec_t* entry = nullptr;
  while (p.passRc == 0 && !p.ended) {
    if (entry) {
      p.req->fileSpec = p.own;
      fmDeleteFileSpec(entry);
      entry = nullptr;
    }
    int64_t stamp = 0;
    int flags = 0, kind = 0;
    uint32_t count = 0;
    entry = jnlNextQueryResp(p.obj->journalComm, p.link, &stamp, &flags, &count, &kind, nullptr, p.queue);
    if (!entry) {
      journalControl(p, kind, count);
      continue;
    }
    journalEntry(p, tmpl, &entry, flags, kind, stamp);
  }
  p.req->fileSpec = p.own;
  if (entry) fmDeleteFileSpec(entry);
}

// Every exit: the pass's result stored, the pools, the response thread and the link gone.
void journalCleanUp(JournalPass& p) {
  backupPrivObject_t* obj = p.obj;
  if (!p.ended) {
    if (p.started && p.passRc != 0 && p.passRc != JNL_RC_WRITE) tlAbort(obj->producerTxn);
    tlSetFuncSpecRC(obj->producerTxn, p.passRc);
  }
  ZORPDESTROY(p.poolA);
  ZORPDESTROY(p.poolB);
  if (p.threadStarted) {
    // The thread reads the stream to its end (or to a read failure): what it still
    // queues is dropped.
    void* item = nullptr;
    while (p.args.running || p.queue->fifoQreturnNumEntries() > 0) {
      if (p.queue->fifoQreturnNumEntries() > 0 && p.queue->fifoQget(&item) == 0) {
        if (item) ZORFREE(item);
      } else {
        psThreadDelay(5);
      }
    }
  }
  delete p.queue;
  p.queue = nullptr;
  if (p.link) jnlClose(obj->journalComm, p.link);
  const int left =
      p.req->controller ? p.req->controller->bacChangeReturnNum(baC_NumJbbSpecs, 0, p.own->fs) : 0;
  TRACE_VA(TR_JOURNAL, trSrcFile, __LINE__, "BaJournaled(): pass rc %d, %d directory requests queued\n", p.passRc,
           left);
}

}  // namespace

int BaJournaled(backupPrivObject_t* obj, backupSpec* req) {
  const backupSpec tmpl = *req;
  fileSpec_t* own = req->fileSpec;
  const clientOptions* o = baOptions(obj->sess);
  const char* node = obj->sess ? obj->sess->sessGetString(SESS_ATTR_NODENAME) : nullptr;
  Driver drv{obj, req, o ? o->myPrimaryServerName : "", node ? node : ""};
  const int poolA = ZORPCREATE(31), poolB = ZORPCREATE(31);
  if (poolA < 0 || poolB < 0) {
    if (poolA >= 0) ZORPDESTROY(poolA);
    if (poolB >= 0) ZORPDESTROY(poolB);
    return RC_NO_MEMORY;
  }
  DEventCollector ev(obj->sess);
  JournalPass p;
  p.obj = obj;
  p.req = req;
  p.own = own;
  p.drv = &drv;
  p.poolA = poolA;
  p.poolB = poolB;
  p.ev = &ev;
  journalSetUp(p);
  journalStartQuery(p);
  journalResponses(p, tmpl);
  journalCleanUp(p);
  return p.ended ? p.endRc : 0;
}
