// The server's inventory of a file space in the directory tree, and the expiration of
// the versions of objects that are gone locally.
#include <cstring>
#include <strings.h>
#include <new>
#include <string>

#include "common/ba/cache/bacache.h"
#include "common/ba/group/bagroup.h"
#include "common/ba/scan/bascan.h"
#include "common/ba/status/ZccStatusLine.h"
#include "common/ba/status/txnblock.h"
#include "common/ba/tree/dirtree.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsstats.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/pol/polset.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

enum : uint8_t { QRY_FILES = 1, QRY_DIRS = 2 };

struct FillCtx {
  backupPrivObject_t* obj;
  uint8_t objType;
  backupSpec* req;
  bool activeForm;             // replies of the active-versions query: the date is the attributes'
  const std::string* onlyPath; // files: only the replies of this path are taken
  bool caseSensitive;
};

// One reply of a fill into the disk cache (keyed by path and name) or into the tree.
int fillTake(void* ctx, const char* replyHl, const char* ll, Attrib* a, ServerAttrib* sa) {
  auto* c = static_cast<FillCtx*>(ctx);
  std::string groupHl;
  const char* hl = replyHl;
  if (c->req->backType == backType_GroupIncremental) {
    groupHl = replyHl;
    if (!baGroupReplyKept(c->req, &groupHl, sa)) return 0;
    hl = groupHl.c_str();
  }
  if (c->onlyPath && (c->caseSensitive ? strcmp(hl, c->onlyPath->c_str()) : strcasecmp(hl, c->onlyPath->c_str())) != 0)
    return 0;
  if (c->activeForm)
    sa->insDate = a->insDate;
  else
    a->insDate = sa->insDate;
  if (c->req->diskCacheInUse) {
    auto* cache = static_cast<baCache*>(c->req->diskCache);
    const std::string key = std::string(hl) + ll;
    const int rc = cache->baCacheAddEntry(key.c_str(), a, sa->objId, 0);
    if (rc != 0) return rc == RC_CACHE_KEY_TOO_LONG ? RC_CACHE_KEY_TOO_LONG : RC_NO_MEMORY;
    if (c->obj->statusCallback) {
      TxnBlock b{};
      b.type = TXN_ITEM_FILE;
      b.objName = c->req->fileSpec;
      b.objAttrib = *a;
      const int answer = c->obj->statusCallback(BA_CB_CACHE_ADDED, &b, c->obj->callbackData);
      if (answer != RC_CONTINUE) return answer;
    }
    return 0;
  }
  // The reply's group list is the reader's, freed after this reply: the tree keeps none.
  ServerAttrib kept = *sa;
  kept.groupList = nullptr;
  kept.groupCount = 0;
  if (c->objType == QRY_DIRS)
    return dtInsDir(c->obj->dirTree, (std::string(hl) + ll).c_str(), a, &kept, kept.objId) < 0 ? RC_NO_MEMORY : 0;
  return dtInsFile(c->obj->dirTree, hl, ll, a, sa->objId) != 0 ? RC_NO_MEMORY : 0;
}

// One query of the fill: every reply kept goes into the tree.  onlyPath (files) keeps
// the replies of that path alone.
int fillOne(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* q, uint8_t objType, char* owner,
            unsigned* count, const std::string* onlyPath) {
  Sess_o* s = obj->sess;
  const uint8_t state = req->backType == 32 ? 255 : 1;
  // Each query is a server transaction of its own: the server ends the transaction with
  // a query's last reply and closes the session on a second query sent without a begin.
  int rc = cuBeginTxn(s);
  if (rc == 0) rc = cuBackQryEnh(s, nullptr, q, objType, 0, 0, owner, state, 0, nullptr, 0, 0, 0);
  if (rc == 0) rc = s->sessFlushVerb();
  if (rc != 0) return rc;
  FillCtx c{obj, objType, req, false, onlyPath, fmIsCaseSensitive(q) != 0};
  return baReadBackQryReplies(obj, count, 99, fillTake, &c);
}

// Every active version of the list type in the file space, in one query.
int fillActive(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* q, uint8_t objType, unsigned* count) {
  Sess_o* s = obj->sess;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "FillDirTree: every active %s of the file space at once (fsID %u).\n",
           objType == QRY_DIRS ? "directories" : "files", static_cast<unsigned>(q->fsID));
  int rc = cuBeginTxn(s);
  if (rc == 0) rc = cuBackActiveQry(s, q->fsID, objType);
  if (rc == 0) rc = s->sessFlushVerb();
  if (rc != 0) return rc;
  FillCtx c{obj, objType, req, true, nullptr, fmIsCaseSensitive(q) != 0};
  return baReadBackQryReplies(obj, count, 99, fillTake, &c);
}

}  // namespace

int baReadBackQryReplies(backupPrivObject_t* obj, unsigned* count, unsigned at, baQryTake_t take, void* ctx) {
  Sess_o* s = obj->sess;
  std::string hl(6144, '\0'), ll(1280, '\0');
  int rc = 0;
  for (;;) {
    if ((*count)++ % 100 == at && obj->statusCallback) {
      TxnBlock b{};
      b.type = 18;
      int answer = obj->statusCallback(BA_CB_TIMER, &b, obj->callbackData);
      if (answer != RC_CONTINUE) {
        cuFlushServerStream(s);
        return answer;
      }
    }
    Attrib a{}, base{};
    ServerAttrib sa{};
    uint32_t fsId = 0;
    int cs = 0;
    rc = cuGetBackQryResp(s, &fsId, hl.data(), static_cast<unsigned>(hl.size()), ll.data(),
                          static_cast<unsigned>(ll.size()), &a, &base, &sa, 0, &cs, nullptr, 0, 0, nullptr, nullptr,
                          nullptr);
    if (rc != 0) break;
    groupEntry_t* groups = sa.groupList;
    const int trc = take(ctx, hl.c_str(), ll.c_str(), &a, &sa);
    if (groups) ZORFREE(groups);
    if (trc != 0) {
      cuFlushServerStream(s);
      return trc;
    }
  }
  return rc == RC_NO_MORE || rc == RC_NOTHING_MATCHED ? 0 : rc;
}

bool baGroupReplyKept(const backupSpec* req, std::string* hl, const ServerAttrib* sa) {
  const fileSpec_t* f = req ? req->fileSpec : nullptr;
  auto* table = req ? static_cast<groupTable_t*>(req->groupTables[0]) : nullptr;
  if (!f || !table || !sa || !hl) return false;
  const std::string fs = f->fs ? f->fs : "";
  const char* names[] = {f->fs, req->virtualFsName};
  for (const char* name : names) {
    const size_t n = name ? strlen(name) : 0;
    if (n > 0 && hl->compare(0, n, name) == 0) {
      hl->erase(0, n);
      break;
    }
  }
  groupTableEntry_t* g = table->gtFindItem(0, fs.c_str());
  if (!g && !fs.empty() && fs[0] == '/') g = table->gtFindItem(0, fs.c_str() + 1);
  if (!g) return false;
  for (uint16_t i = 0; i < sa->groupCount && sa->groupList; ++i)
    if (sa->groupList[i].objId == g->groupId) return true;
  return false;
}

int FillDirTree2(backupPrivObject_t* obj, int listType, backupSpec* req) {
  Sess_o* s = obj->sess;
  if (!s || !obj->dirTree) return RC_INVALID_PARM;
  const char* ownerName = s->sessGetString(SESS_ATTR_OWNER);
  char owner[66];
  const bool anyOwner = !ownerName || !*ownerName || (listType == 2 && s->sessTestFuncMap(SESS_FUNC_ENHANCED));
  snprintf(owner, sizeof owner, "%s", anyOwner ? gStrOSAnyMatch : ownerName);
  int rc = 0;
  fileSpec_t* q = fmCopyFileSpec(req->fileSpec);
  if (!q) return RC_NO_MEMORY;
  struct Del {
    fileSpec_t* f;
    ~Del() { fmDeleteFileSpec(f); }
  } del{q};
  const char d = q->dirDelimiter ? q->dirDelimiter : '/';
  std::string path = q->hl ? q->hl : "";
  if (path.size() == 1 && path[0] == d) path.clear();
  const std::string anyName = std::string(1, d) + gStrOSAnyMatch;
  const uint8_t type = listType == 2 ? QRY_DIRS : QRY_FILES;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "FillDirTree: Building list with known %s...\n",
           listType == 2 ? "directories" : "files");
  unsigned count = 0;
  const bool cache = req->diskCacheInUse != 0;
  // The superuser's incremental of a whole file space asks for every active version at
  // once where the whole list is wanted.
  const bool superuser = !ownerName || !*ownerName;
  const bool whole = req->isEntireFilespace && path.empty() && q->fsID != 0 && req->backType != 32;
  if (superuser && whole &&
      (req->memEfficient == 1 || req->diskCacheMethod != 0 || cache || (req->memEfficient == 2 && listType == 2)))
    return fillActive(obj, req, q, type, &count);
  // Queried by path, the files are read one folder at a time from here on.
  req->memEfficient = 2;
  // The disk cache is filled once for the whole walk: its files come from every folder
  // below, or the versions of objects deleted deeper down would never be expired.
  const bool tree = req->isSubdirsIncluded && (listType == 2 || cache);
  // Files of one folder whose path holds wildcards: the query matches other folders'
  // paths too, and only this folder's files are taken (the others' would land in lists
  // of a pool that goes with this folder's step).
  const bool onePath = listType == 1 && !tree && strpbrk(path.c_str(), "*?") != nullptr;
  // A request that names one object (files, no wildcard, no tree) asks for that name;
  // every other asks for the whole folder.
  const std::string own = q->ll ? q->ll : "";
  const bool wholeDir = listType == 2 || tree || own.empty() || (own.size() == 1 && own[0] == d) ||
                        strpbrk(own.c_str(), "*?") != nullptr || req->isWildcarded || req->isFullyWildcarded;
  // The request's own level, then (for a tree) every level below it.
  fmSetPathName(q, path.c_str());
  fmSetFileName(q, wholeDir ? anyName.c_str() : own.c_str());
  rc = fillOne(obj, req, q, type, owner, &count, onePath ? &path : nullptr);
  if (rc == 0 && tree) {
    fmSetPathName(q, (path + anyName).c_str());
    rc = fillOne(obj, req, q, type, owner, &count, nullptr);
  }
  return rc;
}

namespace {

// A new disk cache with keys of keyLen bytes, opened for the request's file space: 0, or
// the cache's code (102 when it cannot be made).
int openDiskCache(backupSpec* req, uint16_t keyLen) {
  auto* cache = new (std::nothrow) baCache(keyLen);
  if (!cache) return RC_NO_MEMORY;
  int rc = cache->baCacheGetLastError();
  if (rc == 0) {
    // A location that only repeats the file space's name means none was given.
    const char* loc = req->diskCacheLocation;
    const bool given = loc[0] && !(req->fileSpec->fs && strcmp(loc, req->fileSpec->fs) == 0);
    rc = cache->baCacheInit(req->fileSpec->fs, given ? loc : nullptr);
  }
  if (rc != 0) {
    delete cache;
    return rc;
  }
  req->diskCache = cache;
  req->diskCacheInUse = 1;
  return 0;
}

}  // namespace

uint16_t baDiskCacheKeyLength(bool testSet, int testValue, int longestPath) {
  int n = testSet ? testValue : longestPath;
  if (n <= 0) return 1280;
  if (n < 128) return 128;
  return n >= 0xFFFF ? 0xFFFF : static_cast<uint16_t>(n + 1);
}

int baDiskCacheLongestPath(Sess_o* sess, const backupSpec* req) {
  int longest = 0;
  corrSTable_t* t = req ? req->serverFsTable : nullptr;
  const fileSpec_t* f = req ? req->fileSpec : nullptr;
  if (sess && t && f && sess->sessTestFuncMap(SESS_FUNC_FS_UPDATE_EX))
    if (_CorrSInfo* e = t->ctFindItem(f->fsID, f->fs)) {
      const uint32_t server = t->ctGetMaxPathLength(e);
      longest = server > 0xFFFF ? 0xFFFF : static_cast<int>(server);
    }
  if (const auto* st = req ? static_cast<const fsStatsObject*>(req->fsStats) : nullptr) {
    // Only 32 bits of it are kept in the statistics file.
    const uint64_t earlier = st->maxPath & 0xFFFFFFFFu;
    if (earlier > static_cast<uint64_t>(longest)) longest = earlier > 0xFFFF ? 0xFFFF : static_cast<int>(earlier);
  }
  return longest;
}

void baCloseDiskCache(backupSpec* req) {
  auto* cache = static_cast<baCache*>(req->diskCache);
  req->diskCache = nullptr;
  req->diskCacheInUse = 0;
  if (!cache) return;
  if (auto* st = static_cast<fsStatsObject*>(req->fsStats)) {
    const int64_t size = cache->GetDbSize();
    st->cacheDBSize = size > 0 ? static_cast<uint64_t>(size) : 0;
  }
  // A test may keep the database for inspection: then it is only closed.
  cache->baCacheClose(TEST_PRESERVE_CACHEDB.on ? 0 : 1);
  delete cache;
}

int BaRetryFillDirTree(backupPrivObject_t* obj, backupSpec* req, int listType) {
  baReportFailed(obj, req->fileSpec, nullptr, RC_CACHE_KEY_TOO_LONG);
  baCloseDiskCache(req);
  int rc = openDiskCache(req, 1280);
  if (rc != 0) return rc;
  if (obj->sess && (rc = CheckSession(obj->sess, static_cast<sessLoadPolicy_t>(0))) != 0) return rc;
  rc = FillDirTree2(obj, 2, req);
  if (rc == 0 && listType == 1) rc = FillDirTree2(obj, 1, req);
  return rc;
}

int BaInitDiskCache(backupPrivObject_t* obj, backupSpec* req) {
  const char* why = nullptr;
  if (!req->isEntireFilespace) why = "not Entire filespace";
  else if (req->backType != backType_Incremental) why = "not incremental backup";
  if (why) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "BaInitDiskCache(): turning diskcache off: %s.\n", why);
    req->diskCacheMethod = 0;
    return 0;
  }
  const char* owner = obj->sess ? obj->sess->sessGetString(SESS_ATTR_OWNER) : nullptr;
  if (owner && *owner) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "BaInitDiskCache(): turning diskcache off: not the root user.\n");
    req->diskCacheMethod = 0;
    baReportFailed(obj, req->fileSpec, nullptr, 703, false);
    return 0;
  }
  if (obj->statusCallback) {
    // Code 83 carries a status record, not an object's record.
    StatusCallbackInfo s;
    memset(&s, 0, sizeof s);
    s.subCode = STSUB_SNAPSHOT_COMPARING;
    s.fileSpec = req->fileSpec;
    (void)obj->statusCallback(BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&s), obj->callbackData);
  }
  const int rc = openDiskCache(req, baDiskCacheKeyLength(TEST_DBKEYSIZE.on != 0, TEST_DBKEYSIZE.value,
                                                         baDiskCacheLongestPath(obj->sess, req)));
  if (rc == 0) return 0;
  req->diskCacheMethod = 0;
  baReportFailed(obj, req->fileSpec, nullptr, rc);
  tlSetFuncSpecRC(obj->producerTxn, rc);
  return RC_BA_REPORTED;
}

int baExpireCallBack(char* fullName, baCacheRecord* rec, void* context) {
  auto* c = static_cast<baExpireCtx*>(context);
  backupSpec* req = c->req;
  const bool dir = (rec->attrib.type & ATTR_KIND_MASK) == ATTR_KIND_DIR;
  if ((req->filesOnly && dir) || (req->dirsOnly && !dir)) return 0;
  // A copy with a pool of its own, so that each record's copy goes when it is done
  // with, not with the request.
  fileSpec_t* f = fmFileSpecDup(req->fileSpec, nullptr);
  if (!f) return RC_NO_MEMORY;
  const char d = f->dirDelimiter ? f->dirDelimiter : '/';
  const std::string full = fullName;
  const size_t at = full.rfind(d);
  const std::string hl = at == std::string::npos ? "" : full.substr(0, at);
  const std::string ll = at == std::string::npos ? full : full.substr(at);
  if (fmSetPathName(f, hl.c_str()) != 0 || fmSetFileName(f, ll.c_str()) != 0) {
    fmDeleteFileSpec(f);
    return RC_NO_MEMORY;
  }
  const int rc = baDeleteObjOnServer(c->obj, req, &rec->attrib, f);
  (void)baReportProcessed(c->obj, f, &rec->attrib);
  fmDeleteFileSpec(f);
  return rc;
}

int baDeleteObjOnServer(backupPrivObject_t* obj, backupSpec* req, Attrib* serverVersion, fileSpec_t* object) {
  if (!object) object = req->fileSpec;
  if (serverVersion->mcNum == 0) return 0;
  S_bcg* cg = serverVersion->mgmtClass ? serverVersion->mgmtClass->backupCG : nullptr;
  if (!cg) {
    // Bound again first: to the directory class or the default class, else the grace period's.
    policyObject_t* p = obj->sess ? obj->sess->sessGetPolicyObject() : nullptr;
    pmPolicyHdr* h = p && p->psqGetPolHdr ? p->psqGetPolHdr(p, 1) : nullptr;
    uint32_t mc = h ? h->gpMCNum : 0;
    S_mclass* to = nullptr;
    if (p && (serverVersion->type & 2) && p->psqGetOverRideMC)
      if (overRideMC* o = p->psqGetOverRideMC(p, PS_OVR_DIRMC)) to = o->mcP;
    if (!to && h) to = h->defaultMC;
    if (to && to->backupCG) mc = to->number;
    if (int rc = tlBackRebind(obj->producerTxn, object, serverVersion, mc)) return rc;
  }
  return tlBackObj(obj->producerTxn, TXN_ITEM_EXPIRE, req, serverVersion, object);
}

int DeleteDirOnServer(backupPrivObject_t* obj, backupSpec* req, Attrib* serverVersion, fileSpec_t* dir) {
  const int pool = ZORPCREATE(4);
  if (pool < 0) return RC_NO_MEMORY;
  fileSpec_t* q = fmMPCopyFileSpec(pool, dir);
  if (!q) {
    ZORPDESTROY(pool);
    return RC_NO_MEMORY;
  }
  const std::string full = std::string(dir->hl ? dir->hl : "") + (dir->ll ? dir->ll : "");
  fmMPSetPathName(pool, q, full.c_str());
  SessLockGuard hold(obj->sess, tlProducerSessLock(tlGetTxnQ(obj->producerTxn), obj->sess), SessLockGuard::Adopt{});
  S_DirEntNode* list = nullptr;
  int rc = baRunReopening(obj, [&] { return GetServerDirList(obj, pool, q, &list); });
  hold.unlock();
  for (S_DirEntNode* n = list; n && rc == 0; n = n->next) {
    // A subdirectory the directory tree holds is the walk's: it is expired after its own
    // entries, by the walk's call for it, and would otherwise go twice.
    if ((n->attr.type & ATTR_KIND_MASK) == ATTR_KIND_DIR && dtHoldsDir(obj->dirTree, (full + n->name).c_str())) continue;
    fmMPSetFileName(pool, q, n->name);
    rc = baDeleteObjOnServer(obj, req, &n->attr, q);
  }
  if (rc == 0) rc = baDeleteObjOnServer(obj, req, serverVersion, dir);
  ZORPDESTROY(pool);
  return rc;
}
