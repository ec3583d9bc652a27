// The restore list: entries from one pool, names stored once through the name table,
// the orderings and duplicates, and destination names.
#include "common/ba/restore/restlist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ba/restore/restlink.h"
#include "common/ba/restore/restobj.h"
#include "common/dc/dcreslst.h"
#include "common/ut/llist.h"
#include "common/com/sess.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/fio/fsinfo.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/mem/strhash.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/string/DStringUtils.h"
#include "common/unx/psproc.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// The server's group type of a group of backup objects (type 1 ties a delta to its base).
constexpr uint8_t kGroupOfObjects = 2;

const char* orEmpty(const char* s) { return s ? s : ""; }

bool isDir(const RestEntry_t* e) { return (e->attrib.type & ATTR_KIND_MASK) == ATTR_KIND_DIR; }

// Decides whether the directories-first rule applies: SortCmp and DirSortRestList fall back to
// their own ordering only for entries whose order is zero in every word.
bool zeroOrder(const dsUint160_t& o) {
  for (uint32_t w : o.part)
    if (w) return false;
  return true;
}

// Gives up the whole list. The entries and their names live in the pool, so a RestEntry_t pointer
// taken from the list must not be used after this. It also serves a half-opened list, because the
// array is tested for null before it is freed.
void releaseList(RestorePrivObject_t* o) {
  if (o->restList) ZORFREE(o->restList);
  o->restList = nullptr;
  o->restListCount = o->restListLinks = o->restListCap = 0;
  rmDestroyMemPool(o);
}

// A null text becomes a pooled empty string, which lets callers take a null result to mean that
// memory ran out.
char* poolText(int pool, const char* s) { return mpStrDup(pool, orEmpty(s)); }

}  // namespace

// Builds one entry in the pool, in one of three shapes: directory-service object, file-list
// expiration, or full entry. *slot is written only on success. A failure leaves the pieces already
// allocated in the pool, so the caller has to release the list, as rpAdd does.
int MakeRestList(RestorePrivObject_t* o, RestoreSpec_t* req, RestEntry_t** slot, uint32_t fsId, const char* fs,
                 const char* hl, const char* ll, void* connection, uint8_t tsaType, uint32_t nameSpace,
                 const char* destFs, const char* destHl, const char* destLl, const Attrib* attrib,
                 const ServerAttrib* sa, int isBase) {
  auto* e = static_cast<RestEntry_t*>(mpAlloc(o->poolHandle, sizeof(RestEntry_t)));
  if (!e) return RC_NO_MEMORY;
  // The shapes below fill different fields. The rest, such as nextLink, done and synched, must
  // start at zero because the chaining and duplicate code reads them.
  memset(e, 0, sizeof *e);
  // Without a request the entry counts as a restore. That is also why the expiration branch may
  // use req without a null test: its function code can only have come from a request.
  const func_t func = req ? req->func : func_Restore;
  if (func == func_DirServiceDeletedRestore || func == func_DirServiceRestore2) {
    // A directory-service object is named by its low-level name alone.
    e->srcLl = poolText(o->poolHandle, ll);
    // The other name pointers stay null in this shape, which is one reason the comparisons in this
    // file read names through orEmpty.
    if (!e->srcLl) return RC_NO_MEMORY;
    *slot = e;
    return 0;
  }
  if (func == func_Backup_Expire && req->srcFileSpec && req->srcFileSpec->literalNames &&
      !TEST_EXPIREFILELISTDOQUERY.on) {
    // A name of a file list is expired by its name: nothing of the server's is known.
    int ins = 0;
    e->fsID = fsId;
    // Source and destination share one string here, so neither may be edited in place.
    e->srcFs = e->destFs = hsHashName(o->nameHash, o->poolHandle, orEmpty(fs), &ins);
    e->srcHl = e->destHl = hsHashName(o->nameHash, o->poolHandle, orEmpty(hl), &ins);
    e->srcLl = e->destLl = poolText(o->poolHandle, ll);
    if (!e->srcFs || !e->srcHl || !e->srcLl) return RC_NO_MEMORY;
    // The attributes are otherwise all zero; the largest 64-bit value keeps the unknown size from
    // reading as that of an empty object.
    e->attrib.size = ~uint64_t{0};
    e->req = req;
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "MakeRestList: added entry '%s%s%s' for FILELIST EXPIRE\n", e->srcFs,
             e->srcHl, e->srcLl);
    *slot = e;
    return 0;
  }
  if (sa) {
    // A delta and its base are separate entries made by separate calls. With objId 50 and
    // groupObjId 40, the delta call stores objId 50 and the base call stores objId 40, each with
    // its own restore order.
    if (isBase) {
      e->objId = sa->groupObjId;
      e->restoreOrder = sa->baseRestoreOrder;
      e->isBase = 1;
    } else {
      e->objId = sa->objId;
      e->restoreOrder = sa->restoreOrder;
      e->active = sa->objState == 1 ? 1 : 0;
    }
    e->srvObjType = sa->objType;
    // A group's version: a member until the answer says it leads the group.
    if (!isBase && sa->groupType == kGroupOfObjects && sa->groupObjId != 0) {
      e->groupId = sa->groupObjId;
      e->groupMember = 1;
    }
    // Stores the id by which SynchSubFileEntries finds the base: in the example above the delta
    // gets baseObjId 40. A base entry made from the same attributes gets subFile too, so isBase
    // has to be tested to tell the two apart.
    if (sa->objType == 9 || sa->objType == 10) {
      e->subFile = 1;
      e->baseObjId = sa->groupObjId;
    }
  }
  if (attrib) e->attrib = *attrib;
  e->fsID = fsId;
  int ins = 0;
  // File-space names and the source path go through the name table, since many entries repeat
  // them. A missing destination part falls back to the source: destHl and destLl then point at the
  // very same string, so these texts must be treated as read-only.
  e->srcFs = hsHashName(o->nameHash, o->poolHandle, orEmpty(fs), &ins);
  e->srcHl = hsHashName(o->nameHash, o->poolHandle, orEmpty(hl), &ins);
  e->destFs = hsHashName(o->nameHash, o->poolHandle, destFs ? destFs : orEmpty(fs), &ins);
  e->srcLl = poolText(o->poolHandle, ll);
  e->destHl = destHl ? poolText(o->poolHandle, destHl) : e->srcHl;
  e->destLl = destLl ? poolText(o->poolHandle, destLl) : e->srcLl;
  // One test after all the allocations is enough, because nothing above reads the strings and the
  // pool owns whatever was obtained.
  if (!e->srcFs || !e->srcHl || !e->destFs || !e->srcLl || !e->destHl || !e->destLl) return RC_NO_MEMORY;
  e->connection = connection;
  e->tsaType = tsaType;
  e->nameSpace = nameSpace;
  clientOptions* opts = o->sess ? o->sess->sessGetOptions() : nullptr;
  // Waiting for a mount is the default: it is switched off only when a session has options with
  // tapePrompt set.
  e->mountWait = opts && opts->tapePrompt ? 0 : 1;
  e->hasDest = req && req->destFileSpec ? 1 : 0;
  e->req = req;
  if (TR_DEBUG) DebugRestEntry(e);
  *slot = e;
  return 0;
}

// The pool handle doubles as the open flag, with -1 meaning closed, so calling this on an open
// list changes nothing. Opening needs the pool, the array and the name table, and the return value
// tells which of them failed.
int rpOpenRestList(RestorePrivObject_t* o) {
  if (o->poolHandle != -1) return RP_LIST_OPEN;
  int failed = RP_LIST_OPEN;
  if ((o->poolHandle = ZORPCREATE(64)) == -1) {
    failed = RP_LIST_NO_POOL;
  } else if (!(o->restList = static_cast<RestEntry_t**>(ZORCALLOC(RP_LIST_GROWTH, sizeof(RestEntry_t*))))) {
    failed = RP_LIST_NO_ARRAY;
  } else if (!(o->nameHash = hsCreateHashTable(0))) {
    failed = RP_LIST_NO_NAMES;
  }
  // A list is either opened completely or torn down again, so a later call does not find a pool
  // without its array or name table.
  if (failed != RP_LIST_OPEN) {
    releaseList(o);
    return failed;
  }
  o->restListCap = RP_LIST_GROWTH;
  return RP_LIST_OPEN;
}

// Adds one object, either in the next array slot or in the chain of its hard-link group. Except
// when the list is busy, a failure discards every entry added so far and not just the new one, so
// the caller must not go on with a partial list.
int rpAdd(RestorePrivObject_t* o, RestoreSpec_t* req, uint32_t fsId, const char* fs, const char* hl, const char* ll,
          void* connection, uint8_t tsaType, uint32_t nameSpace, const char* destFs, const char* destHl,
          const char* destLl, const Attrib* attrib, const ServerAttrib* sa, int isBase) {
  if (o->busy) return RC_UNEXPECTED;
  if (rpOpenRestList(o) != RP_LIST_OPEN) return RC_NO_MEMORY;
  // Chained members count against the capacity although they take no slot, so the array may be
  // larger than needed but not too small. The equality test works because each successful add
  // raises the sum by exactly one.
  if (o->restListCap == o->restListCount + o->restListLinks) {
    auto* grown = static_cast<RestEntry_t**>(
        ZORREALLOC(o->restList, (static_cast<size_t>(o->restListCap) + RP_LIST_GROWTH) * sizeof(RestEntry_t*)));
    // The result is held apart from restList so that the old array can still be freed when growing
    // fails.
    if (!grown) {
      releaseList(o);
      return RC_NO_MEMORY;
    }
    o->restList = grown;
    o->restListCap += RP_LIST_GROWTH;
  }
  if (attrib && (attrib->type & ATTR_TYPE_HARDLINK)) {
    // A later member of a known group goes into the chain right behind its first
    // entry and takes no array slot.
    uint32_t leader = 0;
    int found = 0;
    // Must run before the entry is stored: a new group is recorded at the current entry count,
    // which is the slot the code further down fills for this object.
    int rc = createHL(o, req, fsId, attrib, &leader, &found);
    if (rc != 0) {
      releaseList(o);
      return rc;
    }
    if (found) {
      RestEntry_t* member = nullptr;
      rc = MakeRestList(o, req, &member, fsId, fs, hl, ll, connection, tsaType, nameSpace, destFs, destHl, destLl,
                        attrib, sa, isBase);
      if (rc != 0) {
        releaseList(o);
        return rc;
      }
      // The group is known by array index, so sorting the list between adds would make leader name
      // a different entry. Each member is inserted directly behind the first: after A, B and C
      // arrive, the chain reads A, C, B.
      RestEntry_t* first = o->restList[leader];
      member->nextLink = first->nextLink;
      first->nextLink = member;
      ++o->restListLinks;
      return 0;
    }
  }
  int rc = MakeRestList(o, req, &o->restList[o->restListCount], fsId, fs, hl, ll, connection, tsaType, nameSpace,
                        destFs, destHl, destLl, attrib, sa, isBase);
  if (rc != 0) {
    releaseList(o);
    return rc;
  }
  // Raised only once the slot holds a finished entry, so code walking the list up to the count
  // does not meet an unset pointer.
  ++o->restListCount;
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "rpAdd(): restore list size: %lu\n",
           static_cast<unsigned long>(o->restListCount));
  return 0;
}

// Frees the array of pointers only. The entries and names stay in the pool until rmDestroyMemPool
// is called, as rpAbort does next.
void rpDestroyRestList(RestorePrivObject_t* o) {
  if (o->restList) ZORFREE(o->restList);
  o->restList = nullptr;
  o->restListCount = o->restListLinks = o->restListCap = 0;
}

int rpAbort(RestorePrivObject_t* o, RestoreSpec_t*) {
  if (o->busy) return RC_OBJECT_BUSY;
  rpDestroyRestList(o);
  rmDestroyMemPool(o);
  return 0;
}

// Restore order is compared word by word with part[0] the most significant, so 0.0.0.1.9 comes
// before 0.0.0.2.0. Past the loop both orders are equal, so testing a alone for zero covers b as
// well.
int SortCmp(const RestEntry_t* a, const RestEntry_t* b) {
  for (int i = 0; i < 5; ++i) {
    if (a->restoreOrder.part[i] != b->restoreOrder.part[i]) return a->restoreOrder.part[i] < b->restoreOrder.part[i] ? -1 : 1;
  }
  if (zeroOrder(a->restoreOrder)) {
    if (isDir(a) != isDir(b)) return isDir(a) ? -1 : 1;
  }
  return 0;
}

// Brings entries of one name together with the newest in front, which is what lets MakeUnique keep
// the newest. The date test compares raw bytes and so relies on nfDate being laid out from its
// most significant part down.
int SortCmpUnique(const RestEntry_t* a, const RestEntry_t* b) {
  if (a->fsID != b->fsID) return a->fsID < b->fsID ? -1 : 1;
  int c = StrColl(orEmpty(a->srcHl), orEmpty(b->srcHl));
  if (c != 0) return c;
  c = StrColl(orEmpty(a->srcLl), orEmpty(b->srcLl));
  if (c != 0) return c;
  // Newest first.
  return -memcmp(&a->attrib.insDate, &b->attrib.insDate, sizeof(nfDate));
}

// std::sort is not stable, so entries that SortCmp calls equal may change places.
void SortRestList(RestEntry_t** list, uint32_t count) {
  std::sort(list, list + count, [](const RestEntry_t* a, const RestEntry_t* b) { return SortCmp(a, b) < 0; });
}

// Only the array is reordered; chained hard-link members travel with their first entry and are not
// compared.
void rpSortUnique(RestorePrivObject_t* o) {
  std::sort(o->restList, o->restList + o->restListCount,
            [](const RestEntry_t* a, const RestEntry_t* b) { return SortCmpUnique(a, b) < 0; });
}

// Works on the run of directories at the front of the list, so it expects SortRestList to have run
// first. Directories standing after the first other object are left alone.
void DirSortRestList(RestorePrivObject_t* o) {
  uint32_t n = 0;
  while (n < o->restListCount && isDir(o->restList[n])) ++n;
  if (n < 2) return;
  // In ascending order a zero at the end of the run means that all before it are zero too, so
  // sorting by name loses no server order. With a nonzero order the sequence is kept, and only
  // duplicates that already stand side by side are found below.
  if (zeroOrder(o->restList[n - 1]->restoreOrder))
    std::sort(o->restList, o->restList + n,
              [](const RestEntry_t* a, const RestEntry_t* b) { return SortCmpUnique(a, b) < 0; });
  MakeUnique(o->restList, n, 1);
}

// Marks duplicates as done instead of removing them, so positions and counts stay valid. In the
// array it compares neighbours only, so equal names must already be adjacent.
void MakeUnique(RestEntry_t** list, uint32_t count, int dirsOnly) {
  auto sameName = [](const RestEntry_t* a, const RestEntry_t* b, bool cs) {
    if (a->fsID != b->fsID) return false;
    if (cs) return strcmp(orEmpty(a->srcHl), orEmpty(b->srcHl)) == 0 && strcmp(orEmpty(a->srcLl), orEmpty(b->srcLl)) == 0;
    return strcasecmp(orEmpty(a->srcHl), orEmpty(b->srcHl)) == 0 && strcasecmp(orEmpty(a->srcLl), orEmpty(b->srcLl)) == 0;
  };
  // Duplicates inside a hard-link chain are matched with exact case whatever the file system. This
  // comes before the count test because a single array entry can still carry a chain.
  for (uint32_t i = 0; i < count; ++i)
    for (RestEntry_t* m = list[i]; m; m = m->nextLink)
      for (RestEntry_t* later = m->nextLink; later; later = later->nextLink)
        if (!later->done && sameName(m, later, true)) later->done = 1;
  if (count < 2) return;
  uint32_t start = 0;
  while (start < count) {
    // The first entry of a run decides for the whole run: where case does not matter, neighbours
    // Docs and docs are one name.
    const bool cs = fioFsIsCaseSensitive(list[start]->attrib.fsType) != 0;
    uint32_t end = start + 1;
    while (end < count && sameName(list[start], list[end], cs)) ++end;
    bool kept = false;
    // The first entry not yet done survives: flags 1, 0, 0 become 1, 0, 1. With dirsOnly, a
    // non-directory in the run keeps its flag.
    for (uint32_t k = start; k < end; ++k) {
      RestEntry_t* e = list[k];
      if (!kept && !e->done) {
        kept = true;
        continue;
      }
      if (!dirsOnly || isDir(e)) e->done = 1;
    }
    start = end;
  }
}

// Splits entries into two classes only. The match is case-sensitive and needs both backslashes, so
// a path that ends in \CatRoot without a trailing one does not count.
int CatCmp(const RestEntry_t* a, const RestEntry_t* b) {
  const bool ca = strstr(orEmpty(a->srcHl), "\\CatRoot\\") != nullptr;
  const bool cb = strstr(orEmpty(b->srcHl), "\\CatRoot\\") != nullptr;
  if (ca == cb) return 0;
  return ca ? -1 : 1;
}

void SysObjSortRestList(RestEntry_t** list, uint32_t count) {
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "=========> Entering SysObjSortRestList\n");
  std::sort(list, list + count, [](const RestEntry_t* a, const RestEntry_t* b) { return CatCmp(a, b) < 0; });
  // Counts the front class by comparing with the last entry: two catalog paths among five entries
  // give 2, and slots 0-1 and 2-4 are then sorted separately. If all entries are of one class the
  // count stays 0 and the final sort takes the whole list. An empty list ends the loop before
  // list[count - 1] is read.
  uint32_t cat = 0;
  while (cat < count && CatCmp(list[cat], list[count - 1]) < 0) ++cat;
  std::sort(list, list + cat, [](const RestEntry_t* a, const RestEntry_t* b) { return SortCmp(a, b) < 0; });
  SortRestList(list + cat, count - cat);
}

// Carries each delta's done flag to the sub-file list and to the delta's base, so that the pair is
// restored or skipped together. The scan ends once as many deltas were seen as the sub-file list
// has items.
void SynchSubFileEntries(RestEntry_t** list, uint32_t count, dcListObj_t* sub) {
  if (!sub || !sub->items || sub->items->llIsEmpty(sub->items)) return;
  uint32_t left = sub->items->llGetNumItems(sub->items);
  for (uint32_t i = 0; i < count && left > 0; ++i) {
    RestEntry_t* d = list[i];
    if (!d->subFile || d->isBase) continue;
    --left;
    sub->synchEntry(sub, d->objId, d->done);
    // The base is looked for only behind its delta, so the list order matters. Setting synched
    // reserves a base entry for one delta; a second delta on the same base object takes the next
    // matching entry.
    for (uint32_t k = i + 1; k < count; ++k) {
      RestEntry_t* b = list[k];
      if (b->isBase && !b->synched && b->objId == d->baseObjId) {
        b->done = d->done;
        b->synched = 1;
        break;
      }
    }
  }
}

void DebugRestEntry(const RestEntry_t* e) {
  const uint32_t* r = e->restoreOrder.part;
  TRACE_VA(TR_MEMORY || TR_DEBUG, trSrcFile, __LINE__, "entry '%s' restoreOrder %u.%u.%u.%u.%u done %d\n",
           orEmpty(e->srcLl), r[0], r[1], r[2], r[3], r[4], e->done);
}

// Only traces; the list is not changed. Neighbours that compare equal are in order.
void TestRestList(RestEntry_t** list, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    DebugRestEntry(list[i]);
    if (i > 0 && SortCmp(list[i - 1], list[i]) > 0)
      TRACE_VA(TR_MEMORY || TR_DEBUG, trSrcFile, __LINE__, "TestRestList(): entries %u and %u out of restore order\n",
               i - 1, i);
  }
  if (count >= 16384 && SortCmp(list[0], list[16384 - 1]) > 0)
    TRACE_VA(TR_MEMORY || TR_DEBUG, trSrcFile, __LINE__, "TestRestList(): entry 0 sorts after entry 16384\n");
}

// Returns the offset of the last delimiter, not of the character after it, so the kept part begins
// with a delimiter: /home/app/docs gives 9, which keeps /docs. Without a path or delimiter the
// result is 0 and the whole path is kept.
size_t rpKeptPosition(const fileSpec_t* source) {
  if (!source || !source->hl) return 0;
  const char delim = source->dirDelimiter ? source->dirDelimiter : '/';
  const char* last = strrchr(source->hl, delim);
  return last ? static_cast<size_t>(last - source->hl) : 0;
}

namespace {

// Machine-recovery mode keeps the names of the files a writer restores by folder, where
// the host allows it.
bool recoveryKeepsName() {
  // Missing options or system information count as no, in which case MakePreservePath may drop the
  // file name.
  const clientOptions* opts = optGetThreadOptionP();
  if (!opts || !opts->asrMode) return false;
  const osSystemInfo_t* info = dsGetSystemInfo();
  return info && info->vssAsrSupport;
}

}  // namespace

// Works out where one object goes and fills out, from dest when there is one and otherwise from
// the object's stored names. It may also set req->knownObject, which outlasts the call.
// RC_PATH_TOO_LONG leaves out untouched, while RC_NO_MEMORY can leave it partly filled.
int MakePreservePath(RestoreSpec_t* req, const char* hl, const char* ll, const fileSpec_t* querySpec,
                     const fileSpec_t* dest, fileSpec_t* out, size_t keptPos, const Attrib* attrib,
                     const char* caller) {
  hl = orEmpty(hl);
  ll = orEmpty(ll);
  const size_t hlLen = strlen(hl);
  const char delim = dest && dest->dirDelimiter ? dest->dirDelimiter : '/';
  if (dest) {
    std::string path = orEmpty(dest->hl);
    const char* outLl = ll;
    if (dest->ll && *dest->ll) {
      // A destination with a file name: a rename.
      outLl = dest->ll;
      if (dest->nameSpace != 7) req->knownObject = 1;
    } else if (req->wildcard || req->subdir) {
      // keptPos is not tied to this object's path, which may be shorter; without the clamp hl +
      // kept could point past the end of the string.
      const size_t kept = std::min(keptPos, hlLen);
      // With destination /out, kept 9 and hl /home/app/docs/img, the results are /out/docs/img for
      // 1, /out/home/app/docs/img for 2, /out/img for 3 and /out for other values.
      switch (req->preservePath) {
        case 1:
          path += hl + kept;
          break;
        case 2:
          path += hl;
          break;
        case 3: {
          const char* q = querySpec ? querySpec->hl : nullptr;
          if (!q || !*q) {
            path += hl;
          } else if (!req->srcFileSpec || !req->srcFileSpec->hl || !*req->srcFileSpec->hl) {
            path += q;
          } else {
            // Steps over the delimiter at kept so that the search finds the one after the first
            // kept directory; at the end of the string there is nothing to step over. An object
            // directly in that directory has no further delimiter and lands in the destination
            // path itself.
            const char* next = strchr(hl + kept + (kept < hlLen ? 1 : 0), delim);
            if (next) path += next;
          }
          break;
        }
        default:
          break;
      }
    } else if (req->preservePath == 2) {
      path += hl;
    } else {
      // A single object without path preservation goes straight into the destination directory,
      // whose path is used unchanged.
      req->knownObject = 1;
    }
    // Measures the path alone, without file space or file name; the longest accepted path is one
    // byte under the limit.
    if (path.size() >= RP_MAX_DEST_PATH) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
               "%s(): If restored to the designated destination, the object '%s%s%s' would exceed a "
               "maximum allowed length. Skipping object ...\n",
               caller, orEmpty(dest->fs), hl, ll);
      return RC_PATH_TOO_LONG;
    }
    out->fsID = dest->fsID;
    out->connection = dest->connection;
    out->tsaType = dest->tsaType;
    out->nameSpace = dest->nameSpace;
    out->serverNameSpace = dest->serverNameSpace;
    out->nwRemoteSrv = dest->nwRemoteSrv;
    out->dirDelimiter = dest->dirDelimiter;
    out->fsIsLocal = dest->fsIsLocal;
    out->driveLetter = dest->driveLetter;
    out->fsIsUncName = dest->fsIsUncName;
    out->fsIsVMP = dest->fsIsVMP;
    // The setters run in order and stop at the first failure. Server name and volume are set only
    // when the destination has them.
    if (fmSetFileSpace(out, orEmpty(dest->fs)) != 0 || fmSetPathName(out, path.c_str()) != 0 ||
        fmSetFileName(out, outLl) != 0 || (dest->serverName && fmSetNTWServer(out, dest->serverName) != 0) ||
        (dest->volume && fmSetVolume(out, dest->volume) != 0))
      return RC_NO_MEMORY;
    return 0;
  }
  if (!req->wildcard && !req->subdir) req->knownObject = 1;
  const fileSpec_t* src = req->srcFileSpec;
  const char* outLl = ll;
  const bool plainFile = attrib && (attrib->type & ATTR_KIND_MASK) == ATTR_KIND_FILE;
  // The name is dropped only for a plain file with at least one bit of 0x1C set and 0x20 clear:
  // flags 0x04 drop it, 0x24 keep it. Without attributes the kind is unknown and the name stays.
  if (plainFile && (req->restFlags & 0x1C) && !(req->restFlags & 0x20) && !recoveryKeepsName()) outLl = "";
  if (src) {
    out->fsID = src->fsID;
    out->connection = src->connection;
    out->dirDelimiter = src->dirDelimiter;
    out->fsIsLocal = src->fsIsLocal;
  }
  // The file space the answer was read under: a group member's real one may differ from
  // the request's.
  const char* storedFs = querySpec && querySpec->fs ? querySpec->fs : src ? orEmpty(src->fs) : "";
  if (fmSetFileSpace(out, storedFs) != 0 || fmSetPathName(out, hl) != 0 ||
      fmSetFileName(out, outLl) != 0)
    return RC_NO_MEMORY;
  return 0;
}

// Turns a list entry back into a file name: the names come from the entry, the naming settings
// from the request. The caller owns the result; null means that memory ran out, and nothing is
// left allocated.
fileSpec_t* getDestFileSpec(RestoreSpec_t* req, RestEntry_t* e) {
  TRACE_VA(TR_FILELINK || TR_ENTER, trSrcFile, __LINE__, "=========> Entering getDestFileSpec()\n");
  fileSpec_t* f = fmNewFileSpec(orEmpty(e->destFs), orEmpty(e->destHl), orEmpty(e->destLl));
  if (!f) return nullptr;
  f->fsID = e->fsID;
  f->tsaType = e->tsaType;
  f->nameSpace = e->nameSpace;
  f->connection = e->connection;
  f->renameToNameSpace = static_cast<uint32_t>(fioGetNameSpace(&e->attrib));
  const fileSpec_t* src = req ? req->srcFileSpec : nullptr;
  // Without a destination the object returns to its source, so the source's settings apply.
  // Without a request both are null and only the entry's own values are used.
  const fileSpec_t* from = req && req->destFileSpec ? req->destFileSpec : src;
  bool ok = true;
  if (from) {
    // The delimiter is held both as a character and as a string, and the two must agree.
    f->dirDelimiter = from->dirDelimiter;
    f->dirDelimiterStr[0] = from->dirDelimiter;
    f->dirDelimiterStr[1] = '\0';
    f->fsIsLocal = from->fsIsLocal;
    // The attribute records of this host carry no drive letter, so the destination's is
    // the one there is.
    f->driveLetter = from->driveLetter;
    f->bIsFSCaseSensitive = from->bIsFSCaseSensitive;
    f->fsIsUncName = from->fsIsUncName;
    f->fnIsRoot = from->fnIsRoot;
    f->fsIsVMP = from->fsIsVMP;
    f->longNameInfo = from->longNameInfo;
    f->nwRemoteSrv = from->nwRemoteSrv;
    // Optional strings are set only when present; the first failure skips the rest and leads to
    // the cleanup below.
    ok = (!from->serverName || fmSetNTWServer(f, from->serverName) == 0) &&
         (!from->targetService || fmSetNTWAgent(f, from->targetService) == 0) &&
         (!from->volume || fmSetVolume(f, from->volume) == 0);
  }
  // The file-space naming settings are the source's whatever the destination.
  if (ok && src)
    ok = fmSetBIsMacHfsFS(f, src->bIsMacHfsFS) == 0 &&
         (!src->macHfsFsName || fmSetMacHfsFsName(f, src->macHfsFsName) == 0);
  if (!ok) {
    fmDeleteFileSpec(f);
    return nullptr;
  }
  f->isDestination = e->hasDest;
  return f;
}
