// Sub-file restore list.
#include "common/dc/dcreslst.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "common/ba/status/rcsubfile.h"
#include "common/cu/servattr.h"
#include "common/dc/dcobject.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiorest.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/errnotrans.h"
#include "common/unx/psfile.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Pairs the base and delta components of files restored from sub-file backup and turns each pair
// into the finished file. An entry is added by addListItem or addListItemNqr, calculatePath gives
// its components names in a private work directory, updListItemStatus records what has arrived, a
// reconstruct call builds the result in the delta file, and renameToFinalLocation moves it to the
// user's path. Entries and their path strings live in the list's memory pool, and a nested mutex
// guards changes to the list. cleanUp has to run before destroyMemPool, which forgets the entries
// and directories that cleanUp needs to find leftover files.
bool gSwapRoles = false;

// Holds the list's nested mutex for a scope, tracing its state as each caller does.
class ListLock : public MutexDescGuard {
 public:
  // text: the caller's trace line, taking the mutex id, holder and lock count.
  ListLock(dcListObj_t* l, const char* text) : MutexDescGuard(l->mutex, Kind::nested) {
    // The base class has taken the mutex by now, so the owner and nesting count traced below
    // already include this acquisition.
    const MutexDesc* m = l->mutex;
    // The descriptor has no number of its own: its address names it.
    const int id = static_cast<int>(reinterpret_cast<uintptr_t>(m) & 0x7fffffffu);
    // Masking the address to 31 bits keeps the id non-negative for %d; it is a label for reading
    // traces, not a unique key.
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, text, id, static_cast<int>(m->owner.load()), static_cast<int>(m->nesting));
  }
};

// Gives null for null text as well as for a missing pool, so callers can pass a file name result
// straight in and test once. The copy is not freed singly; it goes with the pool.
char* poolCopy(dcListObj_t* l, const char* text) { return l->poolId != -1 && text ? mpStrDup(l->poolId, text) : nullptr; }

// lstat does not follow links, so a dangling symbolic link at the path still counts as existing.
bool exists(const char* path) {
  struct stat st;
  return path != nullptr && lstat(path, &st) == 0;
}

// A directory of the calling user's own, not a link: made 0700 when missing.
int makePrivateDir(const char* path, bool exclusive) {
  // With exclusive set, an existing directory is an error, which proves to the caller that this
  // call created it. Otherwise EEXIST goes on to the ownership checks below.
  if (mkdir(path, 0700) != 0) {
    if (errno != EEXIST || exclusive) return TransErrno(errno, "mkdir");
  }
  struct stat st;
  if (lstat(path, &st) != 0) return TransErrno(errno, "lstat");
  // Since lstat describes a link itself, a symbolic link fails S_ISDIR even when it points to a
  // directory the user owns.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "CreateReconDirPath: '%s' is no private directory.\n", path);
    return RC_ACCESS_DENIED;
  }
  return 0;
}

// Name of a component file (D, B, R) of the entry: "/hi.lo" and the letter.
void componentName(const dcListItem_t* e, char letter, char* out, size_t size) {
  // The two halves of baseId are printed as signed decimals: baseId 0x0000000100000005 with letter
  // D gives "/1.5D". A low half of 0x80000000 or more prints as a negative number. D, B and R
  // files of an entry all use baseId, so they share a stem and a restarted restore can find them
  // again.
  std::snprintf(out, size, "%c%d.%d%c", '/', static_cast<int32_t>(e->baseId >> 32),
                static_cast<int32_t>(e->baseId & 0xFFFFFFFFu), letter);
}

// Full name of a component in the file name object (which then names it).
char* nameComponent(fileSpec_t* fileSpec, const dcListItem_t* e, char letter) {
  // The buffer has ample room: a slash, two signed 32-bit numbers of at most 11 characters, a dot
  // and the letter.
  char name[64];
  componentName(e, letter, name, sizeof name);
  if (fmSetFileName(fileSpec, name) != 0) return nullptr;
  return fmGetFullName(fileSpec);
}

// Removes a component file and forgets it; a failure is traced with text (taking the path).
void removeComponent(char*& path, const char* text) {
  if (path == nullptr) return;
  // A file that is already gone counts as removed. Clearing the caller's pointer makes a second
  // call do nothing, while a failed removal keeps the path so that a later call can try again.
  if (std::remove(path) == 0 || errno == ENOENT) path = nullptr;
  else TRACE_VA(TR_DELTA, trSrcFile, __LINE__, text, path);
}

const char* suffixFor(int kind) { return kind == 1 ? "C" : kind == 2 ? "N" : kind == 3 ? "B" : "U"; }

// Tests for a match and gives no ordering: a differing id yields DS_CMP_LESS whether it is larger
// or smaller. Finished entries are passed over, so an id restored again finds its newer,
// unfinished entry.
dsCompare_t compareDeltaId(void* entry, void* id) {
  const auto* e = static_cast<const dcListItem_t*>(entry);
  return !e->finished && e->deltaId == *static_cast<const uint64_t*>(id) ? DS_CMP_EQUAL : DS_CMP_LESS;
}

// Skips synched entries but, unlike compareDeltaId, still matches finished ones.
dsCompare_t compareBaseId(void* entry, void* id) {
  const auto* e = static_cast<const dcListItem_t*>(entry);
  return !e->synched && e->baseId == *static_cast<const uint64_t*>(id) ? DS_CMP_EQUAL : DS_CMP_LESS;
}

dsCompare_t compareBothIds(void* entry, void* id) {
  const auto* e = static_cast<const dcListItem_t*>(entry);
  const uint64_t v = *static_cast<const uint64_t*>(id);
  if (e->synched || e->finished) return DS_CMP_LESS;
  // An id matches only in a role that is still outstanding. With base 7 and delta 9, id 7 finds
  // the entry until the base is marked received; after that only 9 does, until the delta has
  // arrived too.
  if ((v == e->baseId && !e->baseReceived) || (v == e->deltaId && !e->deltaReceived)) return DS_CMP_EQUAL;
  return DS_CMP_LESS;
}

// This one is a true three-way comparison of path strings, unlike the id comparisons above.
dsCompare_t compareFsListItem(void* entry, void* path) {
  const int c = std::strcmp(static_cast<const reconDirEntry*>(entry)->path, static_cast<const char*>(path));
  return c == 0 ? DS_CMP_EQUAL : c > 0 ? DS_CMP_GREATER : DS_CMP_LESS;
}

int sortCompare(void* a, void* b, void*) {
  const auto* x = static_cast<const dcListItem_t*>(a);
  const auto* y = static_cast<const dcListItem_t*>(b);
  const uint32_t* wx = x->baseRestoreOrder.part;
  const uint32_t* wy = y->baseRestoreOrder.part;
  // The five words are compared as unsigned numbers, the first being the most significant:
  // {1,9,0,0,0} sorts before {2,0,0,0,0}. Equal orders give 0.
  for (int i = 0; i < 5; ++i) {
    if (wx[i] != wy[i]) return wx[i] < wy[i] ? -1 : 1;
  }
  return 0;
}

void sortList(dcListObj_t* l) {
  if (l == nullptr || l->items == nullptr) return;
  ListLock g(l, "sortList: mutexId[%d] holder[%d] locks[%d]\n");
  // The flag is set even when there are too few entries to need sorting, since such a list is in
  // order anyway.
  l->sorted = 1;
  if (l->items->llGetNumItems(l->items) > 1) l->items->llSortList(l->items, sortCompare, nullptr);
}

// destroyMemPool leaves poolId at -1, so the next entry added gets a fresh pool here and the list
// object can be used again.
bool ensurePool(dcListObj_t* l) {
  if (l->poolId != -1) return true;
  const int p = zorpCreate(4, trSrcFile, __LINE__);
  if (p == -1) return false;
  l->poolId = p;
  return true;
}

dcListItem_t* newItem(dcListObj_t* l) {
  if (!ensurePool(l)) return nullptr;
  auto* e = static_cast<dcListItem_t*>(mpAlloc(l->poolId, sizeof(dcListItem_t)));
  // The zeroes are the starting state the rest relies on: nothing received, not finished, no paths
  // set.
  if (e) std::memset(e, 0, sizeof *e);
  return e;
}

int addListItem(dcListObj_t* l, const ServerAttrib* sa, const Attrib*, int arg1, int arg2) {
  if (l == nullptr || sa == nullptr) return RC_NO_MEMORY;
  dcListItem_t* e = newItem(l);
  if (e == nullptr) return RC_NO_MEMORY;
  // The object's own id identifies the delta and its group id the base; the component file names
  // are later built from the base id.
  e->deltaId = sa->objId;
  e->baseId = sa->groupObjId;
  e->baseRestoreOrder = sa->baseRestoreOrder;
  e->callerArg1 = arg1;
  e->callerArg2 = arg2;
  ListLock g(l, "addListItem: mutexId[%d] holder[%d] locks[%d]\n");
  return l->items->llInsertAtBottom(l->items, e) ? 0 : RC_NO_MEMORY;
}

// Makes an entry for which only the base id is known; its delta id and restore order stay 0. It
// goes to the top of the list, ahead of entries added by addListItem.
dcListItem_t* addListItemNqr(dcListObj_t* l, uint64_t baseId) {
  if (l == nullptr) return nullptr;
  dcListItem_t* e = newItem(l);
  if (e == nullptr) return nullptr;
  e->baseId = baseId;
  ListLock g(l, "addListItemNQR: mutexId[%d] holder[%d] locks[%d]\n");
  if (!l->items->llInsertAtTop(l->items, e)) return nullptr;
  // The new entry is read back from the head while the mutex is still held, so no other insertion
  // that takes the mutex can have replaced it. The entry belongs to the pool and must not be freed
  // by the caller.
  return static_cast<dcListItem_t*>(l->items->llGetData(l->items, l->items->head));
}

dcListItem_t* findListItem(dcListObj_t* l, uint64_t id, pairType_t* pairType) {
  if (pairType) *pairType = pairNone;
  if (l == nullptr || l->items == nullptr) return nullptr;
  llNode_t* n = l->items->llFindItem(l->items, &id, compareBothIds);
  if (n == nullptr) return nullptr;
  auto* e = static_cast<dcListItem_t*>(l->items->llGetData(l->items, n));
  // Tells the caller which component the id stands for, so that it can pass the right kind on to
  // calculatePath and updListItemStatus.
  if (pairType) *pairType = id == e->deltaId ? pairDelta : pairBase;
  return e;
}

dcListItem_t* findListItemByBase(dcListObj_t* l, const dcListSearch_t* s) {
  if (l == nullptr || s == nullptr || l->items == nullptr) return nullptr;
  uint64_t id = s->baseId;
  llNode_t* n = l->items->llFindItem(l->items, &id, compareBaseId);
  return n ? static_cast<dcListItem_t*>(l->items->llGetData(l->items, n)) : nullptr;
}

// Returns 1 when an unfinished entry with this delta id was found and 0 otherwise; it is not a
// result code. A non-zero value hides the entry from the base and both-id searches and makes
// cleanUp leave its files alone.
int synchEntry(dcListObj_t* l, uint64_t deltaId, int value) {
  if (l == nullptr || l->items == nullptr) return 0;
  ListLock g(l, "addListItem: mutexId[%d] holder[%d] locks[%d]\n");
  llNode_t* n = l->items->llFindItem(l->items, &deltaId, compareDeltaId);
  if (n == nullptr) return 0;
  static_cast<dcListItem_t*>(l->items->llGetData(l->items, n))->synched = value;
  return 1;
}

int setListObjReconDir(dcListObj_t* l, const char* dir) {
  // The pool must exist already; calculatePath sees to that before it gets here through
  // CreateReconDirPath.
  if (l == nullptr || dir == nullptr || l->poolId == -1) return RC_NO_MEMORY;
  ListLock g(l, "setListObjReconDir: mutexId[%d] holder[%d] locks[%d]\n");
  char* copy = poolCopy(l, dir);
  if (copy == nullptr) return RC_NO_MEMORY;
  // An earlier directory string is merely dropped and stays in the pool until that is destroyed.
  l->reconDir = copy;
  l->reconDirSet = 1;
  return 0;
}

int SetFinalPath(dcListObj_t* l, dcListItem_t* e, fileSpec_t* fileSpec, pairType_t pairType) {
  int dirRc = 0;
  // Only the delta prepares the target directories; for a base just the final name is recorded.
  if (pairType == pairDelta) {
    char* dir = fmGetFullPath(fileSpec);
    if (dir != nullptr && !exists(dir)) {
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "SetDeltaPath: Creating Path '%s'\n", dir);
      char fail[PS_LONG_PATH_BUF] = "";
      // The directories of the path (not the file's own name); never the file space.
      const size_t fsLen = fileSpec->fs && std::strcmp(fileSpec->fs, "/") != 0 ? std::strlen(fileSpec->fs) : 0;
      dirRc = fioMkDirPathStr(dir, fsLen, fail);
      if (dirRc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA, "SetFinalPath: rc = %d\n", dirRc);
    }
  }
  // The first component to arrive fixes the final name. The other one then keeps it unchanged.
  if (e->finalPathSet) return dirRc;
  ListLock g(l, "setFinalPath: mutexId[%d] holder[%d] locks[%d]\n");
  char* full = fmGetFullName(fileSpec);
  e->finalPath = poolCopy(l, full);
  if (e->finalPath == nullptr) return RC_NO_MEMORY;
  e->finalPathSet = 1;
  return 0;
}

int CreateReconDirPath(dcListObj_t* l, fileSpec_t* fileSpec) {
  // The mutex has to be nested, because setListObjReconDir below takes it again on the same
  // thread.
  ListLock g(l, "CreateReconDirPath: mutexId[%d] holder[%d] locks[%d]\n");
  if (!l->reconDirSet) {
    // Candidates are named by time: a taken name is waited out, never reused.
    char cand[256];
    // Starting from an error makes the loop run at least once, and the same variable ends it on
    // success.
    int rc = RC_ACCESS_DENIED;
    for (int attempt = 0; attempt < 30 && rc != 0; ++attempt) {
      if (rcBuildDcSubPath(cand, nullptr, suffixFor(l->reconDirKind)) != 0) return RC_NO_MEMORY;
      if (fmSetPathName(fileSpec, cand) != 0) return RC_NO_MEMORY;
      char* full = fmGetFullPath(fileSpec);
      if (full == nullptr) return RC_NO_MEMORY;
      // The parent of the candidate, then the candidate itself, created here.
      char parent[PS_LONG_PATH_BUF];
      std::snprintf(parent, sizeof parent, "%s", full);
      char* slash = std::strrchr(parent, '/');
      if (slash) *slash = '\0';
      // A candidate directly under the root leaves an empty parent, which needs no creating.
      rc = parent[0] ? makePrivateDir(parent, false) : 0;
      // Trouble with the parent ends the search at once, as another candidate name would not cure
      // it.
      if (rc != 0) break;
      rc = makePrivateDir(full, true);
      // The pause lets the time-based name change before the next of at most 30 attempts.
      if (rc != 0) psThreadDelay(100);
    }
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA, "CreateReconDirPath: rc = %d\n", rc);
      return rc;
    }
    if (setListObjReconDir(l, cand) != 0) return RC_NO_MEMORY;
  }
  // The chosen directory is relative to the file space in fileSpec. Once set it is reused for
  // later entries, but an entry from another file space leads to a different full path, which may
  // still have to be created here.
  if (fmSetPathName(fileSpec, l->reconDir) != 0) return RC_NO_MEMORY;
  char* full = fmGetFullPath(fileSpec);
  if (full == nullptr) return RC_NO_MEMORY;
  if (!exists(full)) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "CreateReconDirPath: Creating Path '%s'\n", full);
    char parent[PS_LONG_PATH_BUF];
    std::snprintf(parent, sizeof parent, "%s", full);
    char* slash = std::strrchr(parent, '/');
    if (slash) *slash = '\0';
    int rc = parent[0] ? makePrivateDir(parent, false) : 0;
    // Not exclusive: the name was settled earlier, so a directory that appears in the meantime is
    // accepted if it passes the ownership checks.
    if (rc == 0) rc = makePrivateDir(full, false);
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA, "CreateReconDirPath: rc = %d\n", rc);
      return rc;
    }
  } else {
    const int rc = makePrivateDir(full, false);  // an existing one must be the user's own
    if (rc != 0) return rc;
  }
  return 0;
}

// Remembers each distinct work directory once, so that cleanUp can remove it. It reads the path
// that CreateReconDirPath has just put into fileSpec and therefore must run after it.
int CheckFsList(dcListObj_t* l, fileSpec_t* fileSpec) {
  ListLock g(l, "CheckFsList: mutexId[%d] holder[%d] locks[%d]\n");
  char* full = fmGetFullPath(fileSpec);
  if (full == nullptr) return RC_NO_MEMORY;
  if (l->dirList->llFindItem(l->dirList, full, compareFsListItem) != nullptr) return 0;
  auto* d = static_cast<reconDirEntry*>(mpAlloc(l->poolId, sizeof(reconDirEntry)));
  if (d == nullptr) return RC_NO_MEMORY;
  d->path = poolCopy(l, full);
  d->removed = 0;
  if (d->path == nullptr || !l->dirList->llInsertAtBottom(l->dirList, d)) return RC_NO_MEMORY;
  return 0;
}

int SetBasePath(dcListObj_t* l, dcListItem_t* e, fileSpec_t* fileSpec) {
  char* rebuild = nameComponent(fileSpec, e, 'R');
  if (rebuild == nullptr) return RC_NO_MEMORY;
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "setBasePath: Rebuild file '%s'.\n", rebuild);
  // The copy is taken before the D and B names are set, since those calls rename the same
  // fileSpec.
  char* rebuildCopy = poolCopy(l, rebuild);
  ListLock g(l, "SetBasePath: mutexId[%d] holder[%d] locks[%d]\n");
  // After a restart, a delta file left on disk by the earlier run is adopted as received, so the
  // pair can be completed by the base alone. bothReceived is left for updListItemStatus to work
  // out.
  if (l->restart == 1 && !e->deltaReceived) {
    char* delta = nameComponent(fileSpec, e, 'D');
    if (delta && exists(delta)) {
      e->deltaPath = poolCopy(l, delta);
      e->deltaReceived = 1;
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "setBasePath (Restart): Delta file '%s'.\n", delta);
    }
  }
  // The base is named last so that fileSpec is left naming the file about to be received.
  char* base = nameComponent(fileSpec, e, 'B');
  if (base == nullptr) return RC_NO_MEMORY;
  if (e->encrypted == 1) fmSetTempRawEfsFileName(fileSpec, base);
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "setBasePath: Base    file '%s'.\n", base);
  e->basePath = poolCopy(l, base);
  e->rebuildPath = rebuildCopy;
  return e->basePath && e->rebuildPath ? 0 : RC_NO_MEMORY;
}

int SetDeltaPath(dcListObj_t* l, dcListItem_t* e, fileSpec_t* fileSpec) {
  ListLock g(l, "SetDeltaPath: mutexId[%d] holder[%d] locks[%d]\n");
  // The mirror of SetBasePath: a base file left by the earlier run is adopted, together with the
  // rebuild name that reconstruction will need.
  if (l->restart == 1 && !e->baseReceived) {
    char* rebuild = nameComponent(fileSpec, e, 'R');
    char* rebuildCopy = poolCopy(l, rebuild);
    char* base = nameComponent(fileSpec, e, 'B');
    if (base && exists(base)) {
      e->basePath = poolCopy(l, base);
      e->rebuildPath = rebuildCopy;
      e->baseReceived = 1;
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "setDeltaPath (Restart): Base    file '%s'.\n", base);
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "setDeltaPath (Restart): Rebuild file '%s'.\n", rebuildCopy ? rebuildCopy : "");
    }
  }
  // Setting the D name comes after the restart probes, which leave fileSpec naming the base.
  char* delta = nameComponent(fileSpec, e, 'D');
  if (delta == nullptr) return RC_NO_MEMORY;
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "setDeltaPath: file '%s'.\n", delta);
  e->deltaPath = poolCopy(l, delta);
  return e->deltaPath ? 0 : RC_NO_MEMORY;
}

int calculatePath(dcListObj_t* l, dcListItem_t* e, fileSpec_t* fileSpec, pairType_t pairType) {
  if (l == nullptr || e == nullptr || fileSpec == nullptr || !ensurePool(l)) return RC_NO_MEMORY;
  // The final name must be taken first, because CreateReconDirPath replaces the path in fileSpec
  // with the work directory.
  int rc = SetFinalPath(l, e, fileSpec, pairType);
  if (rc != 0) return rc;
  // The file name the engine gave, for the test hook below.
  char given[PS_LONG_PATH_BUF];
  const char* full = fmGetFullName(fileSpec);
  const char* path = fmGetFullPath(fileSpec);
  // The name is what follows the path: full name "/home/u/a.txt" with path "/home/u" leaves
  // "/a.txt", and the slash is dropped below. It has to be saved before fileSpec is changed.
  const char* tail = full && path && std::strlen(full) >= std::strlen(path) ? full + std::strlen(path) : "";
  std::snprintf(given, sizeof given, "%s", tail[0] == '/' ? tail + 1 : tail);
  rc = CreateReconDirPath(l, fileSpec);
  if (rc != 0) return rc;
  rc = CheckFsList(l, fileSpec);
  if (rc != 0) return rc;
  // Fires only when both test flags are on, the injected code is 646 and the name matches without
  // regard to case.
  if (TEST_FAILEDFILE.on && TEST_FAILEDRC.on && TEST_FAILEDRC.value == 646 && TEST_FAILEDFILE.text &&
      strcasecmp(given, TEST_FAILEDFILE.text) == 0) {
    if (pairType == pairDelta) {
      wchar_t msg[PS_LONG_PATH_BUF];
      std::swprintf(msg, PS_LONG_PATH_BUF, L"calculatePath(%s): Inject error <%d>\n", given, 646);
      std::fputws(msg, stdout);
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "calculatePath(%s): TESTFLAG FAILEDFILE return error <%d> for pattern <%s>\n",
               given, 646, TEST_FAILEDFILE.text);
      // Success is returned without giving the entry a delta path from SetDeltaPath. The injected
      // error shows up later, when reconstructDeltaBase finds the path missing and reports an
      // incomplete restore.
      return 0;
    }
  }
  if (pairType == pairBase) return SetBasePath(l, e, fileSpec);
  if (pairType == pairDelta) return SetDeltaPath(l, e, fileSpec);
  // Reached for pairNone: the final path and work directory are set up, but no component is named.
  return rc;
}

int updListItemStatus(dcListObj_t* l, dcListItem_t* e, pairType_t pairType, int status, int flag) {
  if (l == nullptr || e == nullptr) return RC_NO_MEMORY;
  ListLock g(l, "addListItem: mutexId[%d] holder[%d] locks[%d]\n");
  if (pairType == pairDelta) {
    e->deltaReceived = status;
  } else if (pairType == pairBase) {
    e->baseReceived = status;
    e->baseFlag = flag != 0;
  }
  // Recomputed on each call from both flags, and a status other than 1 does not count as received.
  // This also takes in a component that a restart adopted without coming through here.
  e->bothReceived = e->deltaReceived == 1 && e->baseReceived == 1;
  return 0;
}

int reconstructDeltaBase(dcListObj_t* l, dcListItem_t* e) {
  if (l == nullptr || e == nullptr) return RC_NO_MEMORY;
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "reconstructDeltaBase: Reconstructing DELTA/BASE pair\n");
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "reconstructDeltaBase: Delta   Path: '%s'\n", e->deltaPath ? e->deltaPath : "");
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "reconstructDeltaBase: Base    Path: '%s'\n", e->basePath ? e->basePath : "");
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "reconstructDeltaBase: Rebuild Path: '%s'\n", e->rebuildPath ? e->rebuildPath : "");
  // Logs the code together with the delta path, so it must be called before removeComponent clears
  // that path.
  auto failed = [e](const char* text, int code) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA, text, code);
    trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA, "reconstructDeltaBase: Failed Delta Path: '%s'\n",
                 e->deltaPath ? e->deltaPath : "");
  };
  int rc = 0;
  if (e->deltaPath == nullptr || e->rebuildPath == nullptr || e->basePath == nullptr) {
    failed("reconstructDeltaBase: Failed to restore reconstructed delta encoded file: rc = %d\n", 646);
    rc = DC_RC_RESTORE_INCOMPLETE;
  } else {
    // The delta is first copied to the rebuild file, because the output is written under the
    // delta's own name. The copy then serves as the delta input, and the result sits at deltaPath,
    // where renameToFinalLocation expects it.
    int r = dcReconCopyToTemplate(e->deltaPath, e->rebuildPath);
    if (r != 0) {
      failed("reconstructDeltaBase: Failed to restore reconstructed delta encoded file: rc = %d\n", r);
      rc = r == DC_RC_RESTORE_INCOMPLETE ? DC_RC_RESTORE_INCOMPLETE : DC_RC_RESTORE_FAILED;
    } else {
      uint64_t size = 0;
      r = dcReconstruct(e->basePath, e->rebuildPath, e->deltaPath, &size);
      if (r != 0) {
        failed("reconstructDeltaBase: Failed to reconstruct delta encoded file: rc = %d\n", r);
        // A full disk keeps its own code so the caller can tell it from other failures, which are
        // merged into one.
        rc = r == RC_DISK_FULL ? RC_DISK_FULL : DC_RC_RESTORE_FAILED;
      }
    }
  }
  // On success deltaPath holds the rebuilt file and must stay. The base and the rebuild copy are
  // spent either way.
  if (rc != 0) removeComponent(e->deltaPath, "reconstructDeltaBase: Couldn't remove delta file: %s\n");
  removeComponent(e->basePath, "reconstructDeltaBase: Couldn't remove base file: %s\n");
  removeComponent(e->rebuildPath, "reconstructDeltaBase: Couldn't remove rebuild file: %s\n");
  return rc;
}

int reconstructStubDeltaBase(dcListObj_t* l, dcListItem_t* e) {
  if (l == nullptr || l->items == nullptr || e == nullptr) return RC_NO_MEMORY;
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "reconstructStubDeltaBase: Reconstructing DELTA/BASE pair\n");
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "reconstructStubDeltaBase: Delta   Path: '%s'\n", e->deltaPath ? e->deltaPath : "");
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "reconstructStubDeltaBase: Base    Path: '%s'\n", e->basePath ? e->basePath : "");
  int rc = 0;
  // With the roles swapped nothing is rebuilt: the received base becomes the file to be renamed,
  // and the former delta, now under basePath, is removed at the end.
  if (gSwapRoles) {
    char* t = e->deltaPath;
    e->deltaPath = e->basePath;
    e->basePath = t;
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "reconstructStubDeltaBase: base and delta exchanged\n");
  } else if (e->deltaPath == nullptr) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA, "reconstructStubDeltaBase: Failed to restore stub file: rc = %d\n", 646);
    rc = DC_RC_RESTORE_INCOMPLETE;
  } else {
    uint64_t size = 0;
    // The stub is written to deltaPath, so the rename step works the same as after an ordinary
    // reconstruction.
    const int r = dcReconstructStub(e->basePath, e->deltaPath, &size);
    if (r != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA, "reconstructStubDeltaBase: Failed to reconstruct stub file: rc = %d\n", r);
      rc = r == RC_DISK_FULL ? RC_DISK_FULL : DC_RC_RESTORE_FAILED;
      removeComponent(e->deltaPath, "reconstructStubDeltaBase: Couldn't remove delta file: %s\n");
    }
  }
  removeComponent(e->basePath, "reconstructStubDeltaBase: Couldn't remove base file: %s\n");
  return rc;
}

int renameToFinalLocation(dcListObj_t* l, dcListItem_t* e) {
  if (l == nullptr || l->items == nullptr || e == nullptr) return RC_NO_MEMORY;
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "renameToFinalLocation: Renaming to final location\n");
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "renameToFinalLocation: From Path: '%s'\n", e->deltaPath ? e->deltaPath : "");
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "renameToFinalLocation: To   Path: '%s'\n", e->finalPath ? e->finalPath : "");
  // A failure leaves whatever is at the final path alone: it is the user's file.
  if (e->encrypted == 1) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA,
                 "renameToFinalLocation: Failed to reconstruct EFS file from delta encoded file: rc == %d.\n", 645);
    trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA, "renameToFinalLocation: Failed Final Path: '%s'\n",
                 e->finalPath ? e->finalPath : "");
    removeComponent(e->deltaPath, "renameToFinalLocation: Couldn't remove delta file: %s\n");
    // Clearing the flag keeps the entry within reach of cleanUp, which ignores finished ones.
    e->finished = 0;
    return DC_RC_RESTORE_FAILED;
  }
  // A missing path is treated like a failed rename and ends in the same cleaning up below.
  const int rc = e->deltaPath && e->finalPath ? psFileRenameEx(e->deltaPath, e->finalPath, 1) : DC_RC_RESTORE_INCOMPLETE;
  if (rc == 0) {
    e->finished = 1;
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "renameToFinalLocation: Restored reconstructed DELTA/BASE pair\n");
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "renameToFinalLocation: Path: '%s'\n", e->finalPath);
    // The file now belongs to the user under its final name; forgetting the old path keeps later
    // removals away from it.
    e->deltaPath = nullptr;
    return 0;
  }
  trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA,
               "renameToFinalLocation: Failed to rename reconstructed delta encoded file: rc == %d.\n", rc);
  trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA, "renameToFinalLocation: Failed Final Path: '%s'\n",
               e->finalPath ? e->finalPath : "");
  removeComponent(e->deltaPath, "renameToFinalLocation: Couldn't remove delta file: %s\n");
  e->finished = 0;
  return DC_RC_RESTORE_FAILED;
}

int DoNotify(const dcListItem_t* e) {
  if (e->synched || e->finished || e->skipped || e->notReplaced || e->finalPathFailed) return 0;
  // True when exactly one of the two components arrived. With both or neither there is no notice
  // from here.
  return (e->deltaReceived == 1) != (e->baseReceived == 1) ? 1 : 0;
}

// Removes the entry's leftover files and logs why it was not restored. The entry itself stays in
// the list, so cleanUp can go on walking from it.
void deleteListItem(dcListItem_t* e) {
  if (e->finished || e->synched) return;
  if (e->baseReceived == 1) {
    removeComponent(e->rebuildPath, "deleteListItem: Couldn't remove rebuild file: %s\n");
    removeComponent(e->basePath, "deleteListItem: Couldn't remove base file: %s\n");
  }
  if (e->deltaReceived == 1) removeComponent(e->deltaPath, "deleteListItem: Couldn't remove delta file: %s\n");
  // Entries that were deliberately passed over, failed on their final path or received nothing get
  // no "not restored" message.
  if (e->skipped || e->notReplaced || e->finalPathFailed || (!e->baseReceived && !e->deltaReceived)) return;
  trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA, "deleteListItem: File '%s' was not restored\n",
               e->finalPath ? e->finalPath : "");
  if (e->baseReceived && e->deltaReceived)
    trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA,
                 "deleteListItem: Both base and delta components were received, but were not reconstructed properly.\n");
  else if (e->deltaReceived)
    trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA, "deleteListItem: Delta component was received, but not base file.\n");
  else
    trLogDiagMsg(trSrcFile, __LINE__, TR_DELTA, "deleteListItem: Base component was received, but not delta file.\n");
}

int cleanUp(rcDcStatusContext* ctx, dcListObj_t* l) {
  if (ctx == nullptr || l == nullptr || l->items == nullptr || l->dirList == nullptr || l->poolId == -1)
    return RC_NO_MEMORY;
  if (l->items->llIsEmpty(l->items)) return 0;
  ListLock g(l, "cleanUp: mutexId[%d] holder[%d] locks[%d]\n");
  for (llNode_t* n = l->items->llGetNextItem(l->items, nullptr); n; n = l->items->llGetNextItem(l->items, n)) {
    auto* e = static_cast<dcListItem_t*>(l->items->llGetData(l->items, n));
    // The callback runs with the list's mutex held, so it should be brief and must not wait for
    // another thread that needs this list.
    if (DoNotify(e) && ctx->statusCallback) ctx->statusCallback(ctx->arg, e->finalPath ? e->finalPath : "", 646);
    deleteListItem(e);
  }
  // The directories come after the files, because rmdir removes only empty ones.
  for (llNode_t* n = l->dirList->llGetNextItem(l->dirList, nullptr); n; n = l->dirList->llGetNextItem(l->dirList, n)) {
    auto* d = static_cast<reconDirEntry*>(l->dirList->llGetData(l->dirList, n));
    if (d->removed) continue;
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "cleanUp: Removing subfile restore directory: %s\n", d->path);
    if (rmdir(d->path) == 0) {
      char parent[PS_LONG_PATH_BUF];
      std::snprintf(parent, sizeof parent, "%s", d->path);
      char* slash = std::strrchr(parent, '/');
      // For a path such as "/x" the parent would be an empty string, so it is skipped.
      if (slash && slash != parent) {
        *slash = '\0';
        // The parent may still hold other work directories; failure is only traced and does not
        // change the result.
        if (rmdir(parent) != 0)
          TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "cleanUp: Couldn't remove subfile restore directory '%s': rc = %d\n",
                   parent, errno);
      }
    } else {
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "cleanUp: Couldn't remove subfile restore directory '%s': rc = %d\n", d->path,
               errno);
    }
    // Set even when rmdir failed, so each recorded directory is tried once.
    d->removed = 1;
  }
  return 0;
}

int destroyMemPool(dcListObj_t* l) {
  if (l == nullptr) return 0;
  ListLock g(l, "destroyMemPool: mutexId[%d] holder[%d] locks[%d]\n");
  // The nodes go before the pool, so that neither list is left pointing at freed entries. The
  // lists and the mutex survive for further use.
  if (l->items) l->items->llDeleteAllItems(l->items);
  if (l->dirList) l->dirList->llDeleteAllItems(l->dirList);
  if (l->poolId != -1) zorpDestroy(l->poolId, trSrcFile, __LINE__);
  l->poolId = -1;
  l->reconDir = nullptr;  // it lived in the pool
  // Without this, CreateReconDirPath would go on using a directory name that has gone with the
  // pool; now it picks a new one.
  l->reconDirSet = 0;
  l->sorted = 0;
  return 0;
}

}  // namespace

// One setting for the whole process, read by reconstructStubDeltaBase whichever list it is called
// on.
void dcSetStubSwapRoles(int on) { gSwapRoles = on != 0; }

dcListObj_t* new_dcListObj() {
  auto* l = static_cast<dcListObj_t*>(zorCalloc(1, sizeof(dcListObj_t), trSrcFile, __LINE__));
  if (l == nullptr) return nullptr;
  l->poolId = -1;
  l->poolId = zorpCreate(4, trSrcFile, __LINE__);
  l->items = new_LinkedList(nullptr, 0);
  l->dirList = new_LinkedList(nullptr, 0);
  l->mutex = pkCreateMutex();
  // All four parts are tried before the check, since delete_dcListObj copes with those that are
  // missing.
  if (l->poolId == -1 || l->items == nullptr || l->dirList == nullptr || l->mutex == nullptr) {
    delete_dcListObj(l);
    return nullptr;
  }
  l->addListItem = addListItem;
  l->addListItemNqr = addListItemNqr;
  l->findListItem = findListItem;
  l->findListItemByBase = findListItemByBase;
  l->synchEntry = synchEntry;
  l->calculatePath = calculatePath;
  l->updListItemStatus = updListItemStatus;
  l->cleanUp = cleanUp;
  l->destroyMemPool = destroyMemPool;
  l->reconstructDeltaBase = reconstructDeltaBase;
  l->reconstructStubDeltaBase = reconstructStubDeltaBase;
  l->renameToFinalLocation = renameToFinalLocation;
  l->setListObjReconDir = setListObjReconDir;
  l->compareDeltaId = compareDeltaId;
  l->compareBaseId = compareBaseId;
  l->compareBothIds = compareBothIds;
  l->compareFsListItem = compareFsListItem;
  l->sortCompare = sortCompare;
  l->sortList = sortList;
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "new_dcListObj: New dcListObj_t created\n");
  return l;
}

// Frees memory only: component files and work directories on disk are the business of cleanUp. The
// mutex is destroyed without being taken, so no other thread may still be using the list.
void delete_dcListObj(dcListObj_t* l) {
  if (l == nullptr) return;
  if (l->items) delete_LinkedList(l->items);
  if (l->dirList) delete_LinkedList(l->dirList);
  if (l->mutex) pkDestroyMutex(l->mutex);
  // The pool is released after the lists whose nodes point into it; it may already be gone if
  // destroyMemPool ran.
  if (l->poolId != -1) zorpDestroy(l->poolId, trSrcFile, __LINE__);
  zorFree(l, trSrcFile, __LINE__);
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "delete_dcListObj: dcListObj_t deleted\n");
}
