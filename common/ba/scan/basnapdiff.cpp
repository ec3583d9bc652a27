// The snapshot-difference incremental: the request's change log lists every object
// created, modified or deleted between two snapshots of a volume, and each record
// becomes the backup of one object or tree, or the expiration of a deleted one, without
// walking the file system.  Records inside a tree that an earlier record already
// handled are skipped.
#include <strings.h>

#include <cstring>
#include <string>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/engine/bacontrl.h"
#include "common/ba/scan/basnapdiff.h"
#include "common/ba/scan/bascan.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/db/snapdiffdb.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cumisc.h"
#include "common/cu/cutxn.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/mem/zormem.h"
#include "common/pol/polbind.h"
#include "common/pol/polset.h"
#include "common/string/DStringUtils.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

constexpr char kDelim = '/';  // the change log's keys always use it

// What every record of one run is handed.
struct SnapRun {
  backupPrivObject_t* obj;
  backupSpec* req;
  baStatusCallback_t callback;
  void* callbackData;
  snapDiffTrees trees;  // the tree handled whole last
};

const char* actionText(uint32_t a) {
  switch (a) {
    case SNAPDIFF_CREATE: return "create";
    case SNAPDIFF_MODIFY: return "modify";
    case SNAPDIFF_DELETE: return "delete";
    case SNAPDIFF_OTHER: return "other";
    default: return "***unknown***";
  }
}

const char* typeText(uint8_t t) {
  switch (t) {
    case SNAPDIFF_FILE: return "file";
    case SNAPDIFF_DIR: return "directory";
    case 5: return "sym link";
    default: return "***unknown***";
  }
}

void lockProducer(backupPrivObject_t* obj) {
  if (obj->sess) tlProducerSessLock(tlGetTxnQ(obj->producerTxn), obj->sess);
}
void unlockProducer(backupPrivObject_t* obj) {
  if (obj->sess) obj->sess->sessLock(FREELOCK);
}

void reportEntryDone(backupPrivObject_t* obj, fileSpec_t* f, const Attrib* a) {
  if (!obj->statusCallback) return;
  TxnBlock b{};
  b.type = 1;
  b.objName = f;
  if (a) b.objAttrib = *a;
  (void)obj->statusCallback(BA_CB_PROCESSED_SNAPDIFF, &b, obj->callbackData);
}

// The reply of a one-object query that names exactly that object.
struct OneVersion {
  std::string hl, ll;
  bool found = false;
  Attrib attrib{};
};
int takeOne(void* ctx, const char* hl, const char* ll, Attrib* a, ServerAttrib* sa) {
  auto* v = static_cast<OneVersion*>(ctx);
  if (v->found || v->hl != hl || v->ll != ll) return 0;
  v->found = true;
  v->attrib = *a;
  v->attrib.insDate = sa->insDate;
  return 0;
}

// The server's active version of f (any owner), under the producer's session lock:
// 0 found, 2 none, else the query's code.
int queryActiveVersion(backupPrivObject_t* obj, fileSpec_t* f, Attrib* out) {
  Sess_o* s = obj->sess;
  if (!s) return RC_NOTHING_MATCHED;
  OneVersion v;
  v.hl = f->hl ? f->hl : "";
  v.ll = f->ll ? f->ll : "";
  char owner[4] = {gStrOSAnyMatch[0], 0};
  lockProducer(obj);
  int rc = cuBeginTxn(s);
  if (rc == 0) rc = cuBackQryEnh(s, nullptr, f, 255, 0, 0, owner, 1, 0, nullptr, 0, 0, 0);
  if (rc == 0) rc = s->sessFlushVerb();
  unsigned count = 1;  // no progress report for one object
  if (rc == 0) rc = baReadBackQryReplies(obj, &count, 0, takeOne, &v);
  unlockProducer(obj);
  if (rc != 0) return rc;
  if (!v.found) return RC_NOTHING_MATCHED;
  *out = v.attrib;
  return 0;
}

// The request's name turned into "every object below the record's directory" while
// the tree is handled by the driver.
int runOverTree(backupPrivObject_t* obj, backupSpec* req, bool selective) {
  fileSpec_t* f = req->fileSpec;
  const std::string hl = f->hl ? f->hl : "", ll = f->ll ? f->ll : "";
  const char all[3] = {kDelim, gStrOSAnyMatch[0], 0};
  if (fmSetPathName(f, (hl + ll).c_str()) != 0 || fmSetFileName(f, all) != 0) return RC_NO_MEMORY;
  req->isSubdirsIncluded = 1;
  int rc;
  if (selective) {
    rc = baSelective(obj, req);
    tlSetTxnType(obj->producerTxn, TXN_TYPE_INCR);
  } else {
    rc = baIncremental(obj, req);
  }
  req->isSubdirsIncluded = 0;
  if (fmSetPathName(f, hl.c_str()) != 0 || fmSetFileName(f, ll.c_str()) != 0) return RC_NO_MEMORY;
  return rc;
}

// The object of the request's current name alone (a file, a link, a modified directory).
int runOneObject(backupPrivObject_t* obj, backupSpec* req, bool isDir, bool selective, int caseSensitive,
                 bool modified) {
  fileSpec_t* f = req->fileSpec;
  Attrib a{};
  int rc = fioGetAttrib(f, &a, 0);
  if (rc != 0 && rc != RC_NOT_FOUND && rc != RC_ACCESS_DENIED) {
    req->processed = 1;
    baReportFailed(obj, f, nullptr, rc);
    return 0;
  }
  reportEntryDone(obj, f, rc == 0 ? &a : nullptr);
  // A vanished or unreadable object: its own delete record (if any) expires it.
  if (rc != 0) return 0;
  policyObject_t* p = obj->sess ? obj->sess->sessGetPolicyObject() : nullptr;
  const std::string full = std::string(f->hl ? f->hl : "") + (f->ll ? f->ll : "");
  if (p) {
    if (isDir) pbDirBindWithName(p, full.c_str(), &a, 0, 0);
    else pbFileBind(p, full.c_str(), &a, 0, 0, 0);
    const uint32_t verdict = (a.status & ATTR_STATUS_BIND_MASK) >> ATTR_STATUS_BIND_SHIFT;
    if (verdict == 0 || verdict == 4) return 0;
  }
  char* name = f->ll;
  const int entryType = isDir ? BA_ENTRY_DIR : BA_ENTRY_FILE;
  dsTriState_t tri = DS_TRI_LOCAL;
  const bool hardLinkModified = modified && !isDir && (a.type & ATTR_TYPE_HARDLINK) != 0;
  if (selective && !hardLinkModified)
    return CompareSel(obj, req, name, &a, nullptr, nullptr, caseSensitive, entryType, nullptr, &tri);
  Attrib srv{};
  rc = queryActiveVersion(obj, f, &srv);
  if (rc != 0 && rc != RC_NOTHING_MATCHED) return rc;
  const bool found = rc == 0;
  return CompareIncr(obj, req, name, &a, found ? name : nullptr, found ? &srv : nullptr, caseSensitive, entryType,
                     &tri, 0);
}

// Whether the directory dir or one of its ancestors is excluded from backup.
bool dirExcluded(backupPrivObject_t* obj, std::string dir) {
  policyObject_t* p = obj->sess ? obj->sess->sessGetPolicyObject() : nullptr;
  if (!p) return false;
  while (dir.size() > 1 && dir.back() == kDelim) dir.pop_back();
  while (!dir.empty()) {
    uint32_t source = 0;
    if (fioCheckDirExclude(p, dir.c_str(), 0, 0, &source) == 0) return true;
    const size_t at = dir.rfind(kDelim);
    if (at == std::string::npos || at == 0) break;
    dir.resize(at);
  }
  return false;
}

}  // namespace

bool snapDiffTrees::covers(const std::string& name) const {
  const std::string& t = prefix_;
  return !t.empty() && name.size() > t.size() && strncasecmp(name.c_str(), t.c_str(), t.size()) == 0 &&
         name[t.size()] == kDelim;
}

void snapDiffTrees::note(const std::string& name, bool tree) {
  if (tree)
    prefix_ = name;
  else
    prefix_.clear();
}

int baSetErrMsgId(backupSpec* req, const char* id) {
  if (!req || !id || req->errorMsgId) return 0;
  req->errorMsgId = StrDup(id);
  return req->errorMsgId ? 0 : RC_NO_MEMORY;
}

unsigned baSnapDiffErrorMsg(int rc) {
  switch (rc) {
    case RC_SNAPDIFF_FILER_ERROR: return 2860;
    case 698: return 2325;
    case 6129: return 1790;
    default: return 2832;
  }
}

int baSnapDiffStartMsgs(const backupSpec* req, baSnapDiffMsg* out, baSnapDiffTimes* times) {
  const fileSpec_t* f = req->fileSpec;
  const char* fsName = f && f->fs ? f->fs : "";
  const snapDiffFiler_t* nas = req->snapDiffFiler;
  auto text = [](const char* s) { return s ? s : ""; };
  int n = 0;
  auto add = [&](unsigned msg, std::initializer_list<const char*> args) {
    baSnapDiffMsg& m = out[n++];
    m.msg = msg;
    m.nargs = 0;
    for (const char* a : args) m.args[m.nargs++] = a;
  };
  auto addFiler = [&] {
    add(2848, {nas->isVFiler ? "vFiler" : "Filer", text(nas->serverName), text(nas->volumeName),
               nas->useHttps ? "HTTPS" : "HTTP", text(nas->userName)});
  };
  if (nas) {
    dateNfDateToString(&nas->baseTime, times->base);
    dateNfDateToString(&nas->diffTime, times->diff);
  }
  if (!req->changeLogDb) {
    if (req->snapDiffReason == RC_SNAPDIFF_RESET) add(2326, {fsName});
    else if (req->snapDiffReason == RC_SNAPDIFF_DOWNLEVEL) add(2329, {fsName});
    if (nas) addFiler();
    add(18986, {fsName});
    if (!nas) return n;
    if (nas->baseSnapshotGiven) add(2844, {nas->baseSnapshotGiven});
    add(2846, {times->base});
    return n;
  }
  add(2328, {fsName});
  if (!nas) return n;
  addFiler();
  add(2843, {text(nas->volumeName)});
  if (nas->diffSnapshotGiven) add(2845, {nas->diffSnapshotGiven});
  add(2846, {times->base});
  add(2847, {times->diff});
  return n;
}

void baShowSnapDiffStart(const backupSpec* req) {
  baSnapDiffMsg msgs[BA_SNAPDIFF_START_MSGS];
  baSnapDiffTimes times;
  const int n = baSnapDiffStartMsgs(req, msgs, &times);
  for (int i = 0; i < n; ++i) {
    const baSnapDiffMsg& m = msgs[i];
    const char* const* a = m.args;
    if (m.nargs == 5) trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, m.msg, a[0], a[1], a[2], a[3], a[4]);
    else trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, m.msg, a[0]);
  }
}

void BaHandleSnapDiffError(backupPrivObject_t* obj, backupSpec* req, int rc) {
  if (rc == 0 || !req) return;
  fileSpec_t* f = req->fileSpec;
  const char* fsName = f && f->volNameAlias && *f->volNameAlias ? f->volNameAlias : f && f->fs ? f->fs : "";
  const unsigned msg = baSnapDiffErrorMsg(rc);
  const char* serverName = req->snapDiffFiler && req->snapDiffFiler->serverName ? req->snapDiffFiler->serverName
                           : f && f->serverName                                   ? f->serverName
                                                                                  : "";
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "BaHandleSnapDiffError(): rc %d, message %u\n", rc, msg);
  if (msg == 2860)
    trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, msg);
  else if (msg == 2325)
    trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, msg, serverName, fsName);
  else
    trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, msg, fsName);
  (void)baSetErrMsgId(req, "SnapDiff_Operation_Failed");
  if (req->controller && req->errorMsgId) {
    ZccTaskStatus* t = req->controller->bacGetTaskObject();
    if (t && t->statusBlock) t->statusBlock->ccSetErrMsgId(req->errorMsgId);
    ZORFREE(req->errorMsgId);
    req->errorMsgId = nullptr;
  }
  if (obj) baReportFailed(obj, f, nullptr, -1);
}

int ProcessSnapEntry(backupPrivObject_t* obj, backupSpec* req, SnapdiffDBRecord* r) {
  fileSpec_t* f = req->fileSpec;
  const int caseSensitive = f->bIsFSCaseSensitive == 0 ? 0 : 1;
  obj->caseSensitive = caseSensitive;
  const bool selective = TEST_SNAPDIFF_NOINCR.on && !req->snapDiffForceIncr;
  const bool isDir = r->objectKind == SNAPDIFF_DIR;
  const std::string hl = f->hl ? f->hl : "", full = hl + (f->ll ? f->ll : "");
  // 1. Under an excluded directory (the rules name whole paths, file space included).
  const std::string fsName = f->fs && strcmp(f->fs, "/") != 0 ? f->fs : "";
  if (dirExcluded(obj, fsName + (isDir ? full : hl))) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ProcessSnapEntry(): object '%s' is excluded and will not be processed.\n",
             full.c_str());
    return 0;
  }
  int rc = 0;
  if (r->changeType == SNAPDIFF_DELETE) {
    // 2. Gone: a directory's tree first (nothing of it remains locally), then the object.
    if (isDir && (rc = runOverTree(obj, req, false)) != 0 && rc != RC_BA_REPORTED) return rc;
    Attrib srv{};
    rc = queryActiveVersion(obj, f, &srv);
    if (rc == 0) rc = baDeleteObjOnServer(obj, req, &srv, f);
    else if (rc == RC_NOTHING_MATCHED) rc = 0;
    reportEntryDone(obj, f, nullptr);
  } else if (req->dirsOnly && !isDir) {
    // 3.
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ProcessSnapEntry(): dirsonly opt set. Skipping: <%s>\n", full.c_str());
    return 0;
  } else if ((isDir && r->changeType != SNAPDIFF_MODIFY) ||
             (r->objectKind != SNAPDIFF_FILE && r->objectKind != SNAPDIFF_DIR && r->objectKind != 5)) {
    // 4. A whole tree.  A created directory is also sent itself: the tree's run sends
    // only what lies below it (its start directory is not processed for a snapshot
    // difference), so without this the new directory would never reach the server.
    if (isDir && r->changeType == SNAPDIFF_CREATE)
      rc = runOneObject(obj, req, true, selective, caseSensitive, false);
    if (rc == 0) rc = runOverTree(obj, req, selective);
  } else {
    // 5. The object alone.
    rc = runOneObject(obj, req, isDir, selective, caseSensitive, r->changeType == SNAPDIFF_MODIFY);
  }
  // 6.
  return rc == RC_BA_REPORTED ? 0 : rc;
}

int baSnapDiffCallBack(void* fullName, void* record, void* context) {
  const char* full = static_cast<const char*>(fullName);
  if (!full || !*full || !record || !context) return 0;
  auto* run = static_cast<SnapRun*>(context);
  backupPrivObject_t* obj = run->obj;
  backupSpec* req = run->req;
  SnapdiffDBRecord r;
  memcpy(&r, record, sizeof r);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "baSnapDiffCallBack: %s %s %s flags 0x%x\n", actionText(r.changeType),
           typeText(r.objectKind), full, r.flags);
  // 2. The record's own copy of the request's name.
  fileSpec_t* own = req->fileSpec;
  fileSpec_t* f = fmCopyFileSpec(own);
  if (!f) return RC_NO_MEMORY;
  const std::string name = full;
  const size_t at = name.rfind(kDelim);
  const std::string hl = at == std::string::npos ? "" : name.substr(0, at);
  const std::string ll = at == std::string::npos ? name : name.substr(at);
  if (fmSetPathName(f, hl.c_str()) != 0 || fmSetFileName(f, ll.c_str()) != 0) {
    fmDeleteFileSpec(f);
    return RC_NO_MEMORY;
  }
  req->fileSpec = f;
  int rc = 0;
  const bool covered = run->trees.covers(name);
  if ((r.flags & SNAPDIFF_FLAG_EXTENDED) && !TEST_SNAPDIFF_NAMEFILTEROFF.on) {
    // 3. A name the file server filtered cannot be trusted.
    req->processed = 1;
    baReportFailed(obj, f, nullptr, RC_NOT_FOUND);
  } else if (covered) {
    // 4. Inside a tree that was handled whole.
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "baSnapDiffCallBack: skipping redundant entry %s\n", full);
  } else {
    run->trees.note(name, r.objectKind == SNAPDIFF_DIR &&
                              (r.changeType == SNAPDIFF_CREATE || r.changeType == SNAPDIFF_DELETE));
    // 5.
    rc = ProcessSnapEntry(obj, req, &r);
  }
  // 6.
  req->fileSpec = own;
  own->snapDiffIncrFlag = f->snapDiffIncrFlag;
  fmDeleteFileSpec(f);
  return rc;
}

int ProcessSnapDiffDB(backupPrivObject_t* obj, backupSpec* req) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Enter: ProcessSnapDiffDB\n");
  auto* db = static_cast<SnapdiffDB*>(req->changeLogDb);
  if (!db) return 0;
  int rc = 0;
  if (!db->isLogOpen() || db->recordSize() < sizeof(SnapdiffDBRecord)) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ProcessSnapDiffDB(): the change log is not open or not a change log\n");
    rc = RC_INVALID_PARM;
  }
  // 1.
  if (rc == 0 && obj->statusCallback) {
    StatusCallbackInfo s;
    memset(&s, 0, sizeof s);
    s.subCode = 48;
    s.fileSpec = req->fileSpec;
    (void)obj->statusCallback(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&s), obj->callbackData);
  }
  // 2. The request as a snapshot-difference incremental.
  if (rc == 0) {
    req->backType = backType_SnapDiff;
    req->memEfficient = 2;
    req->isEntireFilespace = 0;
    req->isSubdirsIncluded = 0;
    if (obj->namePattern) ZORFREE(obj->namePattern);
    obj->namePattern = StrDup(gStrOSAnyMatch);
    if (!obj->namePattern) rc = RC_NO_MEMORY;
    else cuEncodePattern(obj->namePattern);
  }
  // 3. One run of the transaction logic for the whole log.
  if (rc == 0) {
    tlSetSparseTree(obj->producerTxn, 0);
    tlSetTxnType(obj->producerTxn, TXN_TYPE_INCR);
    tlSetFuncSpecSnapdiffChangeLog(obj->producerTxn, db);
    rc = tlInit(obj->producerTxn, req->firstTxnValue, req->secondTxnValue);
  }
  bool started = rc == 0;
  // 4.
  if (rc == 0 && obj->sess) {
    SessLockGuard hold(obj->sess);
    rc = CheckSession(obj->sess, static_cast<sessLoadPolicy_t>(0));
  }
  // 5.
  if (rc == 0) {
    req->processed = 1;
    SnapRun run{obj, req, obj->statusCallback, obj->callbackData, {}};
    rc = db->SnapdiffDBQuery(baSnapDiffCallBack, &run, nullptr);
  }
  if (rc == 0) rc = tlEnd(obj->producerTxn, 0);
  else if (started) tlAbort(obj->producerTxn);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Leave: ProcessSnapDiffDB rc %d\n", rc);
  return rc;
}
