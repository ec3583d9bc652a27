// The walk of a file space: one directory at a time is read, filtered and merged in
// name order with the server's entries of that directory, then its subdirectories are
// walked, depth first.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "common/ba/journal/jnlclient.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/ba/scan/bascan.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/ba/tree/dirtree.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cucommon.h"
#include "common/unx/attr/psnetattr.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/attrcmp.h"
#include "common/fio/fsinfo.h"
#include "common/fs/fsstats.h"
#include "common/fio/fiorest.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/pol/polbind.h"
#include "common/rs/rscallback.h"
#include "common/rs/rsquery.h"
#include "common/pol/polset.h"
#include "common/com/psdenied.h"
#include "common/com/pswd/psident.h"
#include "common/com/sessfeat.h"
#include "common/unx/pssmall.h"
#include "common/ut/sess/evcol.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/unx/fs/psrest.h"

namespace {

// The entry time that matches any entry of the journal.
constexpr int64_t kBaAnyEntryTime = 2147483647;
// The audit lines of an object that cannot be backed up and of a root left unchanged.
constexpr unsigned kMsgAuditSkipped = 1659;
constexpr unsigned kMsgAuditUnchanged = 1661;

uint16_t kindOf(const Attrib* a) { return a->type & ATTR_KIND_MASK; }
uint16_t placeOf(const Attrib* a) { return a->type & ATTR_PLACE_MASK; }
bool isSymlink(const Attrib* a) { return placeOf(a) == ATTR_PLACE_SYMLINK; }
bool superUser(Sess_o* s) {
  const char* o = s ? s->sessGetString(SESS_ATTR_OWNER) : nullptr;
  return !o || !*o;
}

// The request's file name object replaced for the time of a call, and put back on
// every path.
struct CurrentSpec {
  backupSpec* req;
  fileSpec_t* saved;
  CurrentSpec(backupSpec* r, fileSpec_t* f) : req(r), saved(r->fileSpec) { r->fileSpec = f; }
  ~CurrentSpec() { req->fileSpec = saved; }
};

uint8_t incrFuncState(const backupSpec* req) { return req->backType == backType_GroupIncremental ? 26 : 1; }
uint8_t selFuncState(const backupSpec* req) {
  switch (req->backType) {
    case backType_Archive: return 3;
    case backType_GroupFull: return 25;
    case backType_GroupIncremental: return 26;
    case backType_GroupLeader: return 27;
    default: return 0;
  }
}

// Whether a request of kind pairs every object with the server's active version (the
// incremental and the group's incremental).
bool pairsWithServer(dsBackType_t kind) { return kind == backType_Incremental || kind == backType_GroupIncremental; }

// Whether the comparison of kind looks only at the names the operand matches (the
// selective and archive family, and an incremental by date of less than the whole file
// space).
bool namesMatched(const backupSpec* req, dsBackType_t kind) {
  if (pairsWithServer(kind)) return false;
  if (kind == backType_IncrByDate) return !req->isEntireFilespace;
  return true;
}

}  // namespace


int baReportProcessed(backupPrivObject_t* obj, fileSpec_t* object, const Attrib* a) {
  if (!obj->statusCallback) return RC_CONTINUE;
  TxnBlock b{};
  b.type = 1;
  b.objName = object;
  if (a) b.objAttrib = *a;
  return obj->statusCallback(BA_CB_PROCESSED, &b, obj->callbackData);
}

int baReopenProducerSession(backupPrivObject_t* obj) {
  return ReopenSess(obj->sess, tlHandleReopenCallBackProd, obj->producerTxn ? obj->producerTxn->priv : nullptr);
}

int FilesProcessedCheck(backupPrivObject_t* obj) {
  if (++obj->filesProcessed <= BA_KEEPALIVE_EVERY) return 0;
  obj->filesProcessed = 0;
  Sess_o* s = obj->sess;
  const SessLockGuard hold(s, TRYLOCK);
  if (!hold.held()) return 0;
  int rc = cuPing(s);
  while (rc < -49) {
    rc = baReopenProducerSession(obj);
    if (rc != 0) break;
    rc = cuPing(s);
  }
  return rc;
}


int fioCheckFileAccessExt(fileSpec_t* fspec) {
  int rc = fioCheckFileAccess(fspec, 0);
  if (rc == RC_NOT_FOUND || rc == RC_ACCESS_DENIED) {
    Attrib a{};
    // A link that points nowhere is backed up as the link.
    if (fioGetAttrib(fspec, &a, 0) == 0 && isSymlink(&a)) return 0;
  }
  return rc;
}

int DirFilter(backupPrivObject_t*, Attrib* a) {
  return placeOf(a) == ATTR_PLACE_ORDINARY && (a->type & 0x40) ? 0 : RC_BA_NOT_SENT;
}

int FileFilter(backupPrivObject_t* obj, Attrib* a) {
  if (a->type & 0xF000) return 0;  // a problem code: the comparison reports it
  const bool own = placeOf(a) == BA_PLACE_OWN_KIND;
  if (!own && !superUser(obj->sess)) {
    const char* owner = obj->sess->sessGetString(SESS_ATTR_OWNER);
    char name[PS_OBJ_NAME_MAX + 1] = "";
    UidToName(a->dep.uid, name);
    if (strcmp(name, owner) != 0) return RC_BA_NOT_SENT;
  }
  if (((a->status & ATTR_STATUS_BIND_MASK) >> ATTR_STATUS_BIND_SHIFT) == 0) return RC_BA_NOT_SENT;
  const uint16_t k = kindOf(a), p = placeOf(a);
  if ((k == ATTR_KIND_FILE && (p == ATTR_PLACE_ORDINARY || p == ATTR_PLACE_SYMLINK)) || k == ATTR_KIND_SPECIAL || own)
    return 0;
  return RC_BA_NOT_SENT;
}

int FilterObjList(backupPrivObject_t* obj, S_DirEntNode** list, char* fileSpace, char* path,
                  int (*filter)(backupPrivObject_t*, Attrib*)) {
  S_DirEntNode** link = list;
  while (*link) {
    S_DirEntNode* n = *link;
    if ((n->flags & FIO_DE_UNREADABLE) == 0 && filter(obj, &n->attr) == RC_BA_NOT_SENT) {
      fileSpec_t* f = fmNewFileSpec(fileSpace, path, n->name);
      int answer = f ? baReportProcessed(obj, f, &n->attr) : RC_CONTINUE;
      fmDeleteFileSpec(f);
      if (answer != RC_CONTINUE) return answer;
      if (int rc = FilesProcessedCheck(obj)) return rc;
      *link = n->next;
      continue;
    }
    link = &n->next;
  }
  return 0;
}

int BackupObjToServer(backupPrivObject_t* obj, backupSpec* req, Attrib* a, fileSpec_t* object) {
  if (!object) object = req->fileSpec;
  const uint16_t k = kindOf(a), p = placeOf(a);
  if (!superUser(obj->sess) && !obj->sess->sessTestFuncMap(SESS_FUNC_ENHANCED) && k == ATTR_KIND_DIR &&
      p != ATTR_PLACE_SYMLINK && p != BA_PLACE_OWN_KIND) {
    char name[PS_OBJ_NAME_MAX + 1] = "";
    UidToName(a->dep.uid, name);
    if (strcmp(name, obj->sess->sessGetString(SESS_ATTR_OWNER)) != 0) return 0;
  }
  int kind = 0;
  if (p == BA_PLACE_OWN_KIND) kind = TXN_ITEM_MOUNTPOINT;
  else if (p == ATTR_PLACE_SYMLINK) kind = TXN_ITEM_SYMLINK;
  else if ((k == ATTR_KIND_FILE || k == ATTR_KIND_SPECIAL) && p == ATTR_PLACE_ORDINARY) kind = TXN_ITEM_FILE;
  else if (k == ATTR_KIND_DIR && (p == ATTR_PLACE_ORDINARY || p == ATTR_PLACE_MOUNTPT || p == ATTR_PLACE_REMOTE))
    kind = TXN_ITEM_DIR;
  if (kind == 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "BackupObjToServer(): %s%s%s of type 0x%x is not sent\n",
             object->fs ? object->fs : "", object->hl ? object->hl : "", object->ll ? object->ll : "", a->type);
    // A journal-based file space forgets the object for good.
    if (obj->journalComm && (req->journaled || req->journalNotify)) {
      const std::string fs = object->fs && strcmp(object->fs, "/") != 0 ? object->fs : "";
      const std::string full = fs + (object->hl ? object->hl : "") + (object->ll ? object->ll : "");
      const clientOptions* o = baOptions(obj->sess);
      const char* node = obj->sess ? obj->sess->sessGetString(SESS_ATTR_NODENAME) : "";
      const int rc = jnlNotify(obj->journalComm, o ? o->myPrimaryServerName : "", node ? node : "", full.c_str(),
                               kBaAnyEntryTime, k == ATTR_KIND_DIR ? 2 : 1, JF_DELETE_JOURNAL_ENTRY, 0, 0);
      if (rc != 0)
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "BackupObjToServer(): journal entry of %s not dropped, rc=%d\n",
                 full.c_str(), rc);
    }
    return RC_BA_NOT_SENT;
  }
  return tlBackObj(obj->producerTxn, kind, req, a, object);
}

namespace {

struct DirListCtx {
  std::string path;
  int pool;
  S_DirEntNode** out;
};

// A reply of the directory's own path becomes a node at the front of the list.
int dirListTake(void* ctx, const char* hl, const char* ll, Attrib* a, ServerAttrib*) {
  auto* c = static_cast<DirListCtx*>(ctx);
  if (c->path != hl) return 0;
  const size_t len = strlen(ll);
  auto* n = static_cast<S_DirEntNode*>(mpAlloc(c->pool, static_cast<long>(offsetof(S_DirEntNode, name) + len + 1)));
  if (!n) return RC_NO_MEMORY;
  memset(n, 0, offsetof(S_DirEntNode, name));
  memcpy(n->name, ll, len + 1);
  n->attr = *a;
  n->next = *c->out;
  *c->out = n;
  return 0;
}

}  // namespace

int GetServerDirList(backupPrivObject_t* obj, int memPool, fileSpec_t* dir, S_DirEntNode** out) {
  *out = nullptr;
  Sess_o* s = obj->sess;
  const char* owner = s->sessGetString(SESS_ATTR_OWNER);
  char ownerBuf[66];
  snprintf(ownerBuf, sizeof ownerBuf, "%s", owner && *owner ? owner : "*");
  int rc = cuBeginTxn(s);
  if (rc != 0) return rc;
  fileSpec_t* q = fmCopyFileSpec(dir);
  if (!q) return RC_NO_MEMORY;
  char any[4] = {q->dirDelimiter ? q->dirDelimiter : '/', gStrOSAnyMatch[0], 0};
  fmSetFileName(q, any);
  rc = cuBackQryEnh(s, nullptr, q, 255, 0, 0, ownerBuf, 1, 0, nullptr, 0, 0, 0);
  if (rc == 0) rc = s->sessFlushVerb();
  DirListCtx c{dir->hl ? dir->hl : "", memPool, out};
  unsigned count = 0;
  if (rc == 0) rc = baReadBackQryReplies(obj, &count, 0, dirListTake, &c);
  fmDeleteFileSpec(q);
  return rc;
}

// ---- One directory of an incremental -------------------------------------------

namespace {

// Scans the directory of fname into the two lists (either may be null).
int scanDir(backupPrivObject_t* obj, backupSpec* req, int dirPool, fileSpec_t* fname, S_DirEntNode** dirs,
            S_DirEntNode** files, uint8_t funcState, DEventCollector* ev) {
  return fioGetDirEntries2(obj->sess ? obj->sess->sessGetPolicyObject() : nullptr, dirPool, dirPool, fname, dirs, files,
                           funcState, 1, static_cast<const fileNameLimits*>(req->nameLimits), 1, 1, 0, 0, ev,
                           obj->sess ? obj->sess->sessGetClientType() : cliType_t{},
                           static_cast<fsStatsObject*>(req->fsStats));
}

struct Pools {
  int a = -1, b = -1;
  ~Pools() {
    if (a >= 0) ZORPDESTROY(a);
    if (b >= 0) ZORPDESTROY(b);
  }
};

// What a failed scan of one directory becomes: 106 (reported) and 104 end the step, a
// code of go is reported and the walk goes on, a code of stop is reported and returned,
// any other code is returned.
int scanFailure(backupPrivObject_t* obj, fileSpec_t* dir, int rc, std::initializer_list<int> go,
                std::initializer_list<int> stop) {
  auto in = [rc](std::initializer_list<int> set) { return std::find(set.begin(), set.end(), rc) != set.end(); };
  if (rc == RC_NOT_FOUND) return 0;
  if (rc == RC_ACCESS_DENIED) psHandlePermissionDenied(obj->sess, dir);
  if (rc == RC_ACCESS_DENIED || in(go) || in(stop)) baReportFailed(obj, dir, nullptr, rc);
  return rc == RC_ACCESS_DENIED || in(go) ? 0 : rc;
}

// What one walk step of a directory holds: two pools, the scanned and the listing copy
// of the request's name, the two lists and the event collector.
struct Step {
  Pools pools;
  fileSpec_t* dirCopy = nullptr;
  fileSpec_t* listCopy = nullptr;
  S_DirEntNode* dirs = nullptr;
  S_DirEntNode* files = nullptr;
  DEventCollector ev;
  bool ok = false;
  Step(backupPrivObject_t* obj, fileSpec_t* fname) : ev(obj->sess) {
    pools.a = ZORPCREATE(8);
    pools.b = ZORPCREATE(8);
    if (pools.a < 0 || pools.b < 0) return;
    dirCopy = fmMPCopyFileSpec(pools.a, fname);
    listCopy = fmMPCopyFileSpec(pools.b, fname);
    ok = dirCopy && listCopy;
  }
};

// Walks each subdirectory of dirs with walk; paths beyond limit are reported (119).
template <typename Walk>
int walkSubdirs(backupPrivObject_t* obj, backupSpec* req, S_DirEntNode* dirs, size_t limit, Walk walk) {
  fileSpec_t* f = req->fileSpec;
  const std::string path = f->hl ? f->hl : "", name = f->ll ? f->ll : "";
  const int32_t seen = f->folderSeen;
  const uint64_t seenDev = f->folderDev, seenIno = f->folderIno;
  int rc = 0;
  for (S_DirEntNode* n = dirs; n && rc == 0; n = n->next) {
    if (n->flags & FIO_DE_UNREADABLE) continue;
    if (placeOf(&n->attr) != ATTR_PLACE_ORDINARY) continue;
    const size_t len = path.size() + strlen(n->name);
    if (len > limit) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s%s%s: the path is longer than %zu bytes\n", f->fs, path.c_str(),
               n->name, limit);
      fileSpec_t* o = fmNewFileSpec(f->fs, path.c_str(), n->name);
      baReportFailed(obj, o ? o : f, &n->attr, RC_NAME_TOO_LONG);
      fmDeleteFileSpec(o);
      continue;
    }
    if (fmSetPathName(f, (path + n->name).c_str()) != 0 || fmSetFileName(f, name.c_str()) != 0) {
      rc = RC_NO_MEMORY;
      break;
    }
    // The folder is walked, and its files read, only while it is the one listed.
    f->folderSeen = n->seen;
    f->folderDev = n->dev;
    f->folderIno = n->ino;
    rc = walk();
  }
  fmSetPathName(f, path.c_str());
  fmSetFileName(f, name.c_str());
  f->folderSeen = seen;
  f->folderDev = seenDev;
  f->folderIno = seenIno;
  return rc;
}

// The walk stays on one file system (mount points are not entered): its type is found
// once, and every copy of the request's name carries it, so neither the directory scans
// nor the reads of each object's ACL before and after sending ask the file system again.
void knowFsType(fileSpec_t* f) {
  if (f->fsBasicType != FM_FSTYPE_UNKNOWN) return;
  fioStatFSInfo info;
  memset(&info, 0, sizeof info);
  if (fioStatFS(f, &info) == 0 && info.basicType != FS_BASIC_UNKNOWN) fmSetFsBasicType(f, info.basicType);
}

// A folder whose path is longer than the directory scan takes (FIO_DIR_PATH_MAX) would
// give no entry, each dropped: the request's objects in it are reported by the
// request's name as too long (119) instead, and it is not scanned.
bool folderTooLong(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* fname) {
  const char* full = fmGetFullPath(fname);
  if (!req->nameLimits || !full || strlen(full) <= FIO_DIR_PATH_MAX) return false;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: the folder's path is longer than %zu bytes\n", full,
           FIO_DIR_PATH_MAX);
  baReportFailed(obj, fname, nullptr, RC_NAME_TOO_LONG);
  return true;
}

}  // namespace

namespace {

// Ends a streaming scan that stops before the directory's end.
void endScanEarly(GetDirEntryData* st) {
  ZORFREE(st->node);
  if (st->scan) ZORFREE(st->scan->pathBuf);
  fioScanEnd(st->scan);
  ZORFREE(st->path);
  ZORFREE(st->actualPath);
  st->node = nullptr;
  st->scan = nullptr;
  st->path = st->actualPath = nullptr;
  st->done = 1;
}

}  // namespace

int IncrProcDirectory(backupPrivObject_t* obj, backupSpec* req, policyObject_t* policy, int dirPool, int objPool,
                      fileSpec_t* dir, S_DirEntNode** dirsOut, DEventCollector* ev, cliType_t clientType) {
  fileSpec_t* fname = req->fileSpec;
  S_DirEntNode* one = nullptr;
  GetDirEntryData st{};
  st.policy = policy;
  st.dirPool = dirPool;
  st.objPool = objPool;
  st.fspec = dir;
  st.dirList = st.objList = &one;  // each entry alone, in scan order
  st.funcState = incrFuncState(req);
  st.dirMode = 1;
  st.limits = static_cast<const fileNameLimits*>(req->nameLimits);
  st.events = ev;
  st.clientType = clientType;
  st.stats = static_cast<fsStatsObject*>(req->fsStats);
  S_DirEntNode** tail = dirsOut;
  if (dirsOut) *dirsOut = nullptr;
  int code = 0;
  int rc = fioGetFirstDirEntry(&st, &code);
  while (rc == 0 && code != RC_NO_MORE) {
    S_DirEntNode* n = one;
    one = nullptr;
    st.objTail = st.dirTail = nullptr;
    if (n) {
      const bool isDir = (n->attr.type & ATTR_KIND_MASK) == ATTR_KIND_DIR;
      if (isDir || !req->dirsOnly) {
        S_DirEntNode* kept = n;
        rc = FilterObjList(obj, &kept, fname->fs, fname->hl, isDir ? DirFilter : FileFilter);
        // A files-only request compares no directory but still descends into it.
        if (rc == 0 && kept && !(isDir && req->filesOnly))
          rc = ProcList(obj, req, isDir ? BA_ENTRY_DIR : BA_ENTRY_FILE, kept, nullptr, backType_Incremental);
        if (rc == 0 && kept && isDir && tail) {
          kept->next = nullptr;
          *tail = kept;
          tail = &kept->next;
        }
      }
    }
    if (rc != 0) {
      endScanEarly(&st);
      return rc;
    }
    rc = fioGetNextDirEntry(&st, &code);
  }
  if (!st.done) endScanEarly(&st);
  return rc;
}

int PrivIncrFileSpace(backupPrivObject_t* obj, backupSpec* req, nfDate* since) {
  fileSpec_t* fname = req->fileSpec;
  if (folderTooLong(obj, req, fname)) return 0;
  knowFsType(fname);
  Step step(obj, fname);
  if (!step.ok) return RC_NO_MEMORY;
  Pools& pools = step.pools;
  fileSpec_t* dirCopy = step.dirCopy;
  fileSpec_t* listCopy = step.listCopy;
  S_DirEntNode*& dirs = step.dirs;
  S_DirEntNode*& files = step.files;
  DEventCollector& ev = step.ev;
  const bool cache = req->diskCacheMethod && req->diskCacheInUse;
  int rc = 0;
  if (cache && !since) {
    // The disk cache compares each entry as the scan delivers it.
    CurrentSpec cur(req, listCopy);
    rc = IncrProcDirectory(obj, req, obj->sess ? obj->sess->sessGetPolicyObject() : nullptr, pools.a, pools.a,
                           dirCopy, &dirs, &ev, obj->sess ? obj->sess->sessGetClientType() : cliType_t{});
  } else {
    rc = scanDir(obj, req, pools.a, dirCopy, &dirs, &files, incrFuncState(req), &ev);
  }
  ev.HandleEvents(0);
  // 4. Scan failures.
  if (rc != 0 && rc != RC_FIO_DIR_MISSING)
    return scanFailure(obj, listCopy, rc,
                       {RC_READ_FAILED, RC_BA_UNREADABLE_DIR, RC_ACL_READ_FAILED, RC_ACL_READ_FAILED_TELVAR,
                        RC_FIO_FILE_BUSY, RC_FIO_LOCALE_ENTRY, RC_OBJ_CHANGED},
                       {RC_NAME_TOO_LONG, RC_FIO_FS_GONE, 210, 281, 447});
  // 5. Filters (disk-cache mode filtered each entry).
  if (!(cache && !since)) {
    if ((rc = FilterObjList(obj, &dirs, fname->fs, fname->hl, DirFilter)) != 0) return rc;
    if ((rc = FilterObjList(obj, &files, fname->fs, fname->hl, FileFilter)) != 0) return rc;
  }
  // 6. The merge.
  {
    CurrentSpec cur(req, listCopy);
    const char* hl = fname->hl ? fname->hl : "";
    if (cache && !since) {
      // Done while scanning.
    } else if (!since) {
      if (!req->filesOnly) {
        dtStrtExam(obj->dirTree, hl, obj->caseSensitive);
        rc = ProcList(obj, req, BA_ENTRY_DIR, dirs, nullptr, backType_Incremental);
      }
      if (rc == 0 && req->memEfficient == 2) {
        fifoObject* q = tlGetTxnQ(obj->producerTxn);
        SessLockGuard hold(obj->sess, tlProducerSessLock(q, obj->sess), SessLockGuard::Adopt{});
        const int old = dtChgMemPool(obj->dirTree, pools.a);
        // The folder's files are asked for by the request's own name, which the
        // directories' pass above left on the listing copy as the last entry's.
        if (fmSetFileName(listCopy, fname->ll) != 0) rc = RC_NO_MEMORY;
        if (rc == 0) rc = baRunReopening(obj, [&] { return FillDirTree2(obj, 1, req); });
        hold.unlock();
        if (rc == 0 && !req->dirsOnly) {
          dtStrtExam(obj->dirTree, hl, obj->caseSensitive);
          rc = ProcList(obj, req, BA_ENTRY_FILE, files, nullptr, backType_Incremental);
        }
        dtChgMemPool(obj->dirTree, old);
      } else if (rc == 0 && !req->dirsOnly) {
        dtStrtExam(obj->dirTree, hl, obj->caseSensitive);
        rc = ProcList(obj, req, BA_ENTRY_FILE, files, nullptr, backType_Incremental);
      }
    } else {
      if (!req->filesOnly) rc = ProcList(obj, req, BA_ENTRY_DIR, dirs, since, backType_IncrByDate);
      if (rc == 0 && !req->dirsOnly) rc = ProcList(obj, req, BA_ENTRY_FILE, files, since, backType_IncrByDate);
    }
  }
  if (rc != 0) return rc;
  // 8. Subdirectories (the directory list lives in pool a until the walk is done).
  if (req->isSubdirsIncluded)
    rc = walkSubdirs(obj, req, dirs, BA_WALK_PATH_MAX, [&] { return PrivIncrFileSpace(obj, req, since); });
  return rc;
}

int PrivSelBack(backupPrivObject_t* obj, backupSpec* req) {
  fileSpec_t* fname = req->fileSpec;
  if (folderTooLong(obj, req, fname)) return 0;
  // The path as the file system spells it.
  if (const int rc = fioPathCase(fname); rc == RC_FIO_DIR_MISSING) {
    baReportFailed(obj, fname, nullptr, rc);
    return 0;
  } else if (rc != 0) {
    return rc;
  }
  knowFsType(fname);
  Step step(obj, fname);
  if (!step.ok) return RC_NO_MEMORY;
  fileSpec_t* listCopy = step.listCopy;
  S_DirEntNode*& dirs = step.dirs;
  S_DirEntNode*& files = step.files;
  DEventCollector& ev = step.ev;
  int rc = scanDir(obj, req, step.pools.a, step.dirCopy, &dirs, &files, selFuncState(req), &ev);
  ev.HandleEvents(0);
  if (rc == RC_FIO_FILE_BUSY) rc = 981;
  if (rc != 0 && rc != RC_FIO_DIR_MISSING)
    return scanFailure(obj, listCopy, rc,
                       {RC_BA_UNREADABLE_DIR, RC_ACL_READ_FAILED, RC_ACL_READ_FAILED_TELVAR, 981, RC_OBJ_CHANGED},
                       {RC_NAME_TOO_LONG, 281});
  if ((rc = FilterObjList(obj, &dirs, fname->fs, fname->hl, DirFilter)) != 0) return rc;
  if ((rc = FilterObjList(obj, &files, fname->fs, fname->hl, FileFilter)) != 0) return rc;
  {
    CurrentSpec cur(req, listCopy);
    const bool dirsSent = !req->filesOnly && !(req->txnFilesOnly && obj->sess->sessTestFuncMap(SESS_FUNC_FILES_ONLY));
    if (dirsSent) rc = ProcList(obj, req, BA_ENTRY_DIR, dirs, nullptr, req->backType);
    if (rc == 0 && !req->dirsOnly) rc = ProcList(obj, req, BA_ENTRY_FILE, files, nullptr, req->backType);
  }
  if (rc != 0) return rc;
  if (req->isSubdirsIncluded) {
    const auto* lim = static_cast<const fileNameLimits*>(req->nameLimits);
    rc = walkSubdirs(obj, req, dirs, lim ? lim->maxPath : BA_WALK_PATH_MAX, [&] { return PrivSelBack(obj, req); });
  }
  return rc;
}

int ProcList(backupPrivObject_t* obj, backupSpec* req, int entryType, S_DirEntNode* list, nfDate* since,
             dsBackType_t kind) {
  const int treeType = entryType == BA_ENTRY_DIR ? DT_SUBDIRS : DT_FILES;
  const bool incr = pairsWithServer(kind) && !req->journaled;
  auto* cache = incr && req->diskCacheInUse ? static_cast<baCache*>(req->diskCache) : nullptr;
  const bool withServer = incr && !cache && obj->dirTree;
  Attrib srv{};
  uint64_t srvId = 0;
  const char* srvName = withServer ? dtGetNext(obj->dirTree, treeType, &srv, &srvId) : nullptr;
  std::string srvNameCopy = srvName ? srvName : "";
  S_DirEntNode* local = list;
  fileSpec_t* f = req->fileSpec;
  if (cache && local) {
    // The server's version of the one local entry is the cache record under its full name;
    // finding it marks it met, so the walk of the cache at the end leaves it alone.
    const std::string key = std::string(f->hl ? f->hl : "") + local->name;
    baCacheRecord rec{};
    const int qrc = cache->baCacheInspectEntry(key.c_str(), &rec, static_cast<uint8_t>(local->attr.type & ATTR_KIND_MASK));
    if (qrc == 0 && (rec.attrib.type & ATTR_KIND_MASK) == (local->attr.type & ATTR_KIND_MASK)) {
      srv = rec.attrib;
      srvId = rec.value;
      srvNameCopy = local->name;
      srvName = srvNameCopy.c_str();
    } else if (qrc != 0 && qrc != RC_NOT_FOUND) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ProcList(): disk cache look-up of %s failed: %d\n", key.c_str(), qrc);
      return RC_CACHE_DB_ERROR;
    }
  }
  while (local || srvName) {
    // 1. Processed.
    // The entry the comparison takes first is the one examined: a server entry alone (it
    // is expired), else the local object with its own attributes, so a changed file
    // counts what it holds now and a new file before a server entry is counted itself.
    bool serverOnly = srvName && !local;
    if (srvName && local) {
      const int order = obj->caseSensitive ? strcmp(srvNameCopy.c_str(), local->name)
                                           : strcasecmp(srvNameCopy.c_str(), local->name);
      serverOnly = order < 0 || (order == 0 && (local->flags & FIO_DE_UNREADABLE) != 0);
    }
    if (fmSetFileName(f, serverOnly ? srvNameCopy.c_str() : local->name) != 0) return RC_NO_MEMORY;
    // Where the comparison takes only the names the operand matches, an entry it passes
    // over was not inspected.
    const bool passedOver = !serverOnly && local && namesMatched(req, kind) &&
                            !IsMatch(obj, local->name, obj->caseSensitive);
    if (!passedOver) {
      int answer = baReportProcessed(obj, f, serverOnly ? &srv : &local->attr);
      if (answer != RC_CONTINUE) return answer;
    }
    if (int rc = FilesProcessedCheck(obj)) return rc;
    // 3. The local entry.
    char* lname = local ? local->name : nullptr;
    Attrib* lattr = local && (local->flags & FIO_DE_UNREADABLE) == 0 ? &local->attr : nullptr;
    if (local && entryType == BA_ENTRY_DIR && (local->flags & FIO_DE_STOPPED)) {
      fmSetFileName(f, local->name);
      baReportFailed(obj, f, &local->attr, RC_BA_UNREADABLE_DIR);
    }
    // 4. Objects that cannot be backed up.
    if (local && lattr && kindOf(lattr) == ATTR_KIND_OTHER) {
      const clientOptions* o = baOptions(obj->sess);
      if (o && o->auditLogging >= 1)
        LogMessageToAuditLog(o->auditLogging, 1, kMsgAuditSkipped, baFsPrefix(f->fs, f->hl), f->hl, local->name);
      local = local->next;
      continue;
    }
    // 5.
    dsTriState_t tri = DS_TRI_BOTH;
    int rc;
    if (pairsWithServer(kind))
      rc = CompareIncr(obj, req, lname, lattr, srvName ? srvNameCopy.data() : nullptr, srvName ? &srv : nullptr,
                       obj->caseSensitive, entryType, &tri, static_cast<unsigned long>(srvId));
    else if (kind == backType_IncrByDate)
      rc = ComparePartIncr(obj, req, lname, lattr, nullptr, nullptr, obj->caseSensitive, entryType, since, &tri);
    else
      rc = CompareSel(obj, req, lname, lattr, nullptr, nullptr, obj->caseSensitive, entryType, nullptr, &tri);
    // 6. Advance; in disk-cache mode the one entry was compared.
    if (cache) return rc;
    if (!local) tri = DS_TRI_SERVER;
    if (!srvName && tri != DS_TRI_LOCAL) tri = DS_TRI_LOCAL;
    if (tri == DS_TRI_SERVER || tri == DS_TRI_BOTH) {
      srvName = dtGetNext(obj->dirTree, treeType, &srv, &srvId);
      srvNameCopy = srvName ? srvName : "";
    }
    if ((tri == DS_TRI_LOCAL || tri == DS_TRI_BOTH) && local) local = local->next;
    if (rc != 0) return rc;
  }
  return 0;
}

int ProcRoot(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* fs, nfDate* since, dsBackType_t kind, char*) {
  fileSpec_t* root = fmCopyFileSpec(fs);
  if (!root) return RC_NO_MEMORY;
  struct Del {
    fileSpec_t* f;
    ~Del() { fmDeleteFileSpec(f); }
  } del{root};
  root->mntPntFlag = 0;
  fmSetNameSpace(root, 7);
  fmSetPathName(root, "");
  char delim[2] = {root->dirDelimiter ? root->dirDelimiter : '/', 0};
  fmSetFileName(root, delim);
  fmSetFnIsRoot(root, 1);
  Attrib a{};
  int rc = fioGetAttrib(root, &a, 0);
  if (rc == RC_NOT_FOUND || rc == RC_ACCESS_DENIED) return 0;
  if (rc != 0) return rc;
  if ((rc = psCheckRootAutomounter(root, &a)) != RC_CONTINUE) return rc;
  if (policyObject_t* p = obj->sess ? obj->sess->sessGetPolicyObject() : nullptr)
    pbDirBind(p, &a, kind == backType_Archive ? 3 : 0);
  if ((rc = baReportProcessed(obj, root, &a)) != RC_CONTINUE) return rc;
  if ((rc = FilesProcessedCheck(obj)) != 0) return rc;
  auto auditUnchanged = [&] {
    const clientOptions* o = baOptions(obj->sess);
    if (o && o->auditLogging >= 4)
      LogMessageToAuditLog(o->auditLogging, 4, kMsgAuditUnchanged, baFsPrefix(root->fs, root->hl), root->hl,
                           root->ll);
  };
  switch (kind) {
    case backType_Incremental:
    case backType_GroupIncremental: {
      Attrib srv{};
      bool found = false;
      if (req->diskCacheInUse) {
        baCacheRecord rec{};
        found = static_cast<baCache*>(req->diskCache)->baCacheInspectEntry(delim, &rec, ATTR_KIND_DIR) == 0 &&
                rec.attrib.type != 0;
        if (found) srv = rec.attrib;
      } else if (obj->dirTree && dtStrtExam(obj->dirTree, nullptr, obj->caseSensitive)) {
        found = dtGetNext(obj->dirTree, DT_SUBDIRS, &srv, nullptr) != nullptr && srv.type != 0;
      }
      S_bcg* cg = a.mgmtClass ? a.mgmtClass->backupCG : nullptr;
      if (found && cg) {
        // The stored form of the attributes (32-bit times), and the class bound.
        Attrib cmp = a;
        const bool changed = baCmpStoredAttribs(&srv, &cmp) != ATTRIBS_EQUAL || srv.mcNum != a.mcNum;
        const bool absolute = cg->copyMode == 2 || req->forceAbsolute;
        nfDate now = baSessionDate(obj->sess);
        const int days = dateSub(&now, &srv.insDate);
        if ((!changed && !absolute) || days < cg->frequency) {
          if (changed || absolute)
            TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
                     "ProcRoot(): skip %s%s due to frequency %d > days since last incremental %d\n", root->fs,
                     root->ll, cg->frequency, days);
          auditUnchanged();
          return 0;
        }
        // The stored root keeps the file space's only name form here: nothing is under
        // another root name to expire first.
      }
      rc = BackupObjToServer(obj, req, &a, root);
      return rc == RC_BA_NOT_SENT ? 0 : rc;
    }
    case backType_IncrByDate:
      if (since && fioCmpRoot(&a, &a, since)) {
        rc = BackupObjToServer(obj, req, &a, root);
        return rc == RC_BA_NOT_SENT ? 0 : rc;
      }
      auditUnchanged();
      return 0;
    case backType_Selective:
    case backType_GroupFull:
    case backType_GroupLeader:
      rc = BackupObjToServer(obj, req, &a, root);
      return rc == RC_BA_NOT_SENT ? 0 : rc;
    case backType_Archive: {
      // The root is archived once per description: only when the server holds no
      // archive of it under the request's description (and its archive owner).
      if (obj->sess) {
        char owner[BA_OWNER_SIZE] = "";
        baDetermineArchiveOwner(obj->sess, owner);
        fileSpec_t* q = fmCopyFileSpec(root);
        if (!q) return RC_NO_MEMORY;
        Attrib srvA{};
        ServerAttrib srvSA{};
        SessLockGuard hold(obj->sess, tlProducerSessLock(tlGetTxnQ(obj->producerTxn), obj->sess), SessLockGuard::Adopt{});
        const int qrc = baRunReopening(obj, [&] {
          return hlQryOneObj(obj->sess, HL_QRY_ARCHIVE, q, 1, nullptr, owner, 0, &srvA, &srvSA,
                             req->archiveDescription, nullptr, 0);
        });
        hold.unlock();
        fmDeleteFileSpec(q);
        const bool undated = srvA.insDate.year[0] == 0 && srvA.insDate.year[1] == 0;
        const bool none = qrc == HL_RC_NOT_FOUND || (qrc == 0 && undated);
        if (!none) {
          TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ProcRoot(): %s%s is archived under this description (rc %d)\n",
                   root->fs, root->ll, qrc);
          return qrc == 0 ? 0 : qrc;
        }
      }
      rc = tlArchFile(obj->producerTxn, TXN_ITEM_ARCH_DIR, req, &a, nullptr, req->archiveDescription, root);
      return rc == RC_BA_NOT_SENT ? 0 : rc;
    }
    default:
      return 0;
  }
}

int ProcBase(backupPrivObject_t* obj, backupSpec* req, nfDate* since, dsTriState_t* tri, bool* nothing) {
  if (nothing) *nothing = false;
  fileSpec_t* base = fmCopyFileSpec(req->fileSpec);
  if (!base) return RC_NO_MEMORY;
  struct Del {
    fileSpec_t* f;
    ~Del() { fmDeleteFileSpec(f); }
  } del{base};
  base->mntPntFlag = 0;
  fmMoveHLtoLL(base);
  CurrentSpec cur(req, base);
  Attrib a{};
  const int arc = fioGetAttrib(base, &a, 0);
  const dsBackType_t k = req->backType;
  const bool incr = pairsWithServer(k);
  // The old name of a directory the journal saw renamed: only the server's version is left.
  const bool gone = arc == RC_NOT_FOUND && incr && req->objectType == 1048576;
  if (arc == 0 && kindOf(&a) != ATTR_KIND_DIR) return RC_FIO_DIR_MISSING;
  if (arc != 0 && !gone) {
    if (k == backType_Selective || k == backType_Archive || k == backType_GroupFull || k == backType_GroupLeader) {
      if (tri) *tri = DS_TRI_BOTH;
      if (nothing) *nothing = true;
      return 0;
    }
    return arc;
  }
  if (!gone && k != backType_Archive) {
    if (const int answer = baReportProcessed(obj, base, &a); answer != RC_CONTINUE) return answer;
  }
  if (int rc = FilesProcessedCheck(obj)) return rc;
  policyObject_t* p = obj->sess ? obj->sess->sessGetPolicyObject() : nullptr;
  dsTriState_t t = DS_TRI_BOTH;
  int rc = 0;
  if (incr) {
    if (p && !gone) pbDirBind(p, &a, k == backType_GroupIncremental ? 26 : 1);
    // The server's version of the base itself goes into the tree first.
    Attrib srv{};
    ServerAttrib sa{};
    uint64_t id = 0;
    char* sname = nullptr;
    std::string parent = base->hl ? base->hl : "";
    if (obj->dirTree) {
      fileSpec_t* q = fmCopyFileSpec(base);
      char owner[2] = "*";
      int qrc = RC_NO_MEMORY;
      if (q) {
        const SessLockGuard hold(obj->sess, tlProducerSessLock(tlGetTxnQ(obj->producerTxn), obj->sess),
                                 SessLockGuard::Adopt{});
        qrc = baRunReopening(obj, [&] {
          return hlQryOneObj(obj->sess, HL_QRY_BACKUP, q, 1, nullptr, owner, 0, &srv, &sa, nullptr, nullptr, 0);
        });
      }
      fmDeleteFileSpec(q);
      if (qrc == HL_RC_GROUP_MEMBER_FOUND) {
        tlInsertObjId(obj->producerTxn, sa.objId, 0);
        if (tri) *tri = DS_TRI_BOTH;
        return 0;
      }
      if (qrc == 0 && sa.objId != 0) {
        srv.insDate = sa.insDate;
        if (dtInsDir(obj->dirTree, (parent + base->ll).c_str(), &srv, &sa, sa.objId) < 0) return RC_NO_MEMORY;
      }
      if (dtStrtExam(obj->dirTree, parent.c_str(), obj->caseSensitive)) {
        while (const char* n = dtGetNext(obj->dirTree, DT_SUBDIRS, &srv, &id)) {
          if (strcmp(n, base->ll) == 0) {
            sname = base->ll;
            break;
          }
        }
      }
    }
    rc = CompareIncr(obj, req, gone ? nullptr : base->ll, gone ? nullptr : &a, sname, sname ? &srv : nullptr,
                     obj->caseSensitive, BA_ENTRY_DIR, &t, static_cast<unsigned long>(id));
    if (gone) {
      if (tri) *tri = t;
      return rc;
    }
  } else if (k == backType_IncrByDate) {
    if (p) pbDirBind(p, &a, 1);
    rc = ComparePartIncr(obj, req, base->ll, &a, nullptr, nullptr, obj->caseSensitive, BA_ENTRY_DIR, since, &t);
  } else {
    if (p) pbDirBind(p, &a, selFuncState(req));
    rc = CompareSel(obj, req, base->ll, &a, nullptr, nullptr, obj->caseSensitive, BA_ENTRY_DIR, nullptr, &t);
  }
  if (rc == 0) tlAddToSparseTree(obj->producerTxn, base, &a);
  if (tri) *tri = t;
  return rc;
}
