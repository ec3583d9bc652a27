// The client file-system table, filled from the mount table.
#include "common/fs/corrctable.h"

#include <cstdio>
#include <cstring>

#include "common/ba/journal/jnlclient.h"
#include "common/filem/fmname.h"
#include "common/fio/fiorec.h"
#include "common/fio/fsinfo.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/string/DStringUtils.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/pssmall.h"
#include "common/ut/llist.h"
#include "common/ut/pathstr.h"
#include "common/ut/base/rc.h"
#include "common/unx/psproc.h"
#include "common/ut/trace.h"

namespace {


// Builds and searches a list of file-system entries whose structures and texts come from one
// memory pool. A full fill walks the mounts, optionally asks the journal daemon about each, and
// passes the figures to AddCorrItem, which names the entry, marks duplicates and appends it. A
// single file system can be added on demand through the same method, with virtual file spaces
// getting made-up figures instead of a stat. Lookups and iteration run over the list, and
// iteration filters by kind and cluster settings. Filling, adding on demand and emptying take the
// table's lock; iteration, lookups, setters and getters do not. Once the pool is destroyed, no
// entry can be added.
char* poolCopy(int pool, const char* text) { return mpStrDup(pool, text ? text : ""); }

// The text of a catalogue message (no inserts, or one character insert) in the pool.
char* poolMessage(int pool, unsigned num, char letter) {
  // nlsprintf allocates the text and it is released with zorFree below, so the caller gets just
  // the pool copy. A null result makes AddCorrItem report RC_NO_MEMORY.
  char* text = nullptr;
  if (letter)
    nlsprintf(&text, num, letter);
  else
    nlsprintf(&text, num);
  if (!text) return nullptr;
  // Trailing line ends are cut so that the message can serve as a name: "abc\r\n" becomes "abc".
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
  char* copy = mpStrDup(pool, text);
  zorFree(text, __FILE_NAME__, __LINE__);
  return copy;
}

// Reduces a signed comparison result to the three values the list search expects: 5 gives
// DS_CMP_GREATER, -3 gives DS_CMP_LESS.
dsCompare_t mapCmp(int c) { return c == 0 ? DS_CMP_EQUAL : c > 0 ? DS_CMP_GREATER : DS_CMP_LESS; }

// Decides whether an entry is visible for a kind mask. The cluster settings are read on every
// call, so the same entry and mask can give another answer once those settings change.
bool passes(const _CorrCInfo* e, uint32_t kinds) {
  const int cluster = fsubIsClusterEnabled();
  const int disksOnly = fsubClusterDisksOnly();
  // In this mode the other kind bits have no effect: an entry needs the local bit and must be a
  // cluster disk that is neither remote, removable nor DFS.
  if (cluster && disksOnly)
    return (kinds & CT_KIND_LOCAL) && !e->remote && !e->removable && e->clusterDisk && !e->isDfs;
  if (kinds & CT_KIND_LOCAL) {
    // When this line is reached with disksOnly set, clustering is off, and cluster disks are then
    // left out of the local kind.
    if (!e->remote && !e->removable && (!e->clusterDisk || !disksOnly)) return true;
    // A removable file system with a mount path counts as local too, so a mask of CT_KIND_LOCAL
    // alone finds it.
    if (e->removable && e->mountPathPresent) return true;
  }
  // With clustering on, the remote and removable bits select nothing. A remote entry can then pass
  // just through the DFS test below, even with CT_KIND_ALL.
  if (!cluster) {
    if ((kinds & CT_KIND_REMOTE) && e->remote) return true;
    if ((kinds & CT_KIND_REMOVABLE) && e->removable) return true;
  }
  const osSystemInfo_t* si = dsGetSystemInfo();
  if (si && si->flag1 == 1 && (kinds & CT_KIND_DFS) && e->isDfs) return true;
  return false;
}

}  // namespace

corrCTable_t* new_CorrCTable() {
  corrCTable_t* t = static_cast<corrCTable_t*>(ZORCALLOC(1, sizeof(corrCTable_t)));
  if (!t) return nullptr;
  // The pool is made straight after the zeroed allocation because 0 is a valid pool number; a
  // negative one means there is none.
  t->pool = ZORPCREATE(1);
  t->list = new_LinkedList(nullptr, 0);
  t->lock = pkCreateMutex();
  if (t->pool >= 0 && t->list) t->valid = 1;
  // delete_CorrCTable copes with a half-built table, so every failure after the allocation leaves
  // through it.
  if (!t->valid || !t->lock) {
    delete_CorrCTable(t);
    return nullptr;
  }
  return t;
}

void delete_CorrCTable(corrCTable_t* t) {
  if (!t) return;
  // ctRemTable needs the lock, so it runs while the mutex still exists, and its guard is released
  // on return, before the mutex is destroyed. A table whose mutex could not be made has its pool
  // destroyed directly on the next line.
  if (t->lock) t->ctRemTable();
  if (t->pool >= 0 && !t->lock) zorpDestroy(t->pool, __FILE_NAME__, __LINE__);
  delete_LinkedList(t->list);
  if (t->lock) pkDestroyMutex(t->lock);
  ZORFREE(t);
}

int corrCTable_t::ctRemTable() {
  MutexDescGuard hold(lock, MutexDescGuard::Kind::nested);
  if (int rc = hold.result(); rc != 0) return rc;
  // The entries vanish with the pool while the list still points to them. That works because the
  // list was made without a destructor, so deleting its items does not touch the entries.
  if (pool >= 0) zorpDestroy(pool, __FILE_NAME__, __LINE__);
  // The -1 makes AddCorrItem and setText refuse further work and keeps a second call from
  // destroying the pool twice.
  pool = -1;
  if (list && !list->llIsEmpty(list)) list->llDeleteAllItems(list);
  return 0;
}

int corrCTable_t::ctGetTable(uint32_t listKind, const char* serverName, const char* nodeName, void* journalComm) {
  // With both names the journal daemon says which file systems it journals: through
  // the caller's connection, else one made here; without one the step is left out.
  Comm_p* jnl = nullptr;
  // Remembers whether the connection was made here, as the caller's own must stay open. If sign-on
  // yields none, the fill goes on and marks the entries as not journaled.
  bool ownJnl = false;
  if (serverName && nodeName) {
    jnl = static_cast<Comm_p*>(journalComm);
    if (!jnl) {
      jnl = jnlSignon();
      ownJnl = jnl != nullptr;
    }
  }
  MutexDescGuard hold(lock, MutexDescGuard::Kind::nested);
  int rc = hold.result();
  if (rc != 0) {
    // Sign-on comes before the lock, so a failed lock has to close the connection again.
    if (ownJnl) jnlClose(jnl);
    return rc;
  }
  // A refill empties the list but keeps the pool, since AddCorrItem cannot work without one. The
  // memory of the earlier entries is therefore held until the pool is destroyed.
  if (!list->llIsEmpty(list)) list->llDeleteAllItems(list);
  // One file-spec object is reused for all mounts. AddCorrItem copies its texts into the pool, so
  // the entries do not depend on it after it is deleted.
  fileSpec_t* scratch = fmNewFileSpec("", "", "");
  FileSystemQuery_t* mounts = scratch ? new_FileSpaceList(listKind) : nullptr;
  if (!scratch || !mounts) {
    rc = RC_NO_MEMORY;
  } else {
    do {
      fioStatFSInfo info;
      memset(&info, 0, sizeof info);
      // The return code steers the loop: 0 adds an entry, RC_CT_FS_NOT_FOUND skips this mount and
      // goes on, and another code ends the walk. RC_NO_MORE is the normal end and is turned into 0
      // below.
      rc = mounts->fsGetNextFileSpace(mounts, &info, scratch);
      if (rc == 0) {
        int journaled = 0;
        if (jnl) {
          int state = JNL_INACTIVE;
          // The daemon must answer with 0, and then every state except JNL_NOT_JOURNALED counts as
          // journaled.
          journaled = jnlContact(jnl, serverName, nodeName, scratch, 0, &state) == 0 && state != JNL_NOT_JOURNALED;
        }
        _CorrCInfo* id = nullptr;
        rc = AddCorrItem(scratch, info, &id, journaled);
      }
    } while (rc == 0 || rc == RC_CT_FS_NOT_FOUND);
  }
  if (mounts) delete_FileSpaceList(mounts);
  if (scratch) fmDeleteFileSpec(scratch);
  if (ownJnl) jnlClose(jnl);
  if (rc == RC_NO_MORE) rc = 0;
  return rc;
}

// Copies the figures, settles the name, looks for duplicates, and then appends. On success the
// file spec is tied to the new entry as well.
int corrCTable_t::AddCorrItem(fileSpec_t* fspec, fioStatFSInfo info, _CorrCInfo** corrIdOut, int journaled) {
  if (pool < 0 || !fspec) return RC_NO_MEMORY;
  _CorrCInfo* e = static_cast<_CorrCInfo*>(mpAlloc(pool, sizeof(_CorrCInfo)));
  if (!e) return RC_NO_MEMORY;
  // Zeroing leaves the texts that have their own setters, such as altName and remoteServer, null
  // until they are set.
  memset(e, 0, sizeof *e);
  e->dirDelimiter = info.dirDelimiter;
  e->codeSetType = info.codeSetType;
  e->driveLetter = info.driveLetter;
  e->capacity = info.fsCapacity;
  e->occupancy = info.fsOccupancy;
  e->capacityKB = info.capacityKB;
  e->blockSize = info.blockSize;
  e->percentUsed = info.fsPercntUsed;
  e->remote = info.Remote ? 1 : 0;
  e->removable = info.Removable ? 1 : 0;
  e->volumeKnown = info.volumeKnown ? 1 : 0;
  e->hasOwnName = info.hasOwnName ? 1 : 0;
  e->driveLetterKnown = info.driveLetterKnown ? 1 : 0;
  e->mountPathPresent = info.isVmp ? 1 : 0;
  e->mountInode = info.inode;
  e->basicType = info.basicType;
  e->isDfs = info.fsIsMSDfs ? 1 : 0;
  e->platformWord = info.platformWord1;
  e->clusterDisk = info.clusterVolume ? 1 : 0;
  e->caseSensitive = info.bIsFSCaseSensitive ? 1 : 0;
  e->journaled = journaled ? 1 : 0;
  if (e->mountPathPresent) e->mountPath = poolCopy(pool, info.mountPath);

  // The name depends on what is known. An unknown volume gets message 11310 with its drive letter,
  // or 11309 without one; a known volume uses its own name if it has one, else message 11308.
  if (!e->volumeKnown)
    e->fsName = e->driveLetterKnown ? poolMessage(pool, 11310, info.driveLetter) : poolMessage(pool, 11309, 0);
  else if (e->hasOwnName)
    e->fsName = poolCopy(pool, info.fsName);
  else
    e->fsName = poolMessage(pool, 11308, 0);
  // Replaces the name chosen above. virtualStatFS sets volumeKnown but not hasOwnName, so a KVTVFS
  // space first receives message 11308 and then its fs text here.
  if (strcmp(info.fsTypeName, "KVTVFS") == 0) e->fsName = poolCopy(pool, fspec->fs);

  e->fsAccess = poolCopy(pool, fspec->fs);
  e->fileServer = poolCopy(pool, fspec->serverName);
  e->targetService = poolCopy(pool, fspec->targetService);
  e->fsType = poolCopy(pool, info.fsTypeName);
  // A null label is normal for a volume without its own name, which is why the label is missing
  // from the null checks at the end.
  e->volumeLabel = e->hasOwnName ? poolCopy(pool, info.volumeLabel) : nullptr;
  e->corrCId = e;

  // This must run before the entry is appended, as it compares the new one with those already
  // listed. If two listed removable volumes share its name under other access names, the loop runs
  // twice and all three end with dupName set.
  if (e->hasOwnName && e->removable && e->fsName) {
    _CorrCInfo* match = nullptr;
    while ((match = CheckDupFSNameEntryInCorrT(e, match, CT_KIND_ALL)) != nullptr) {
      match->dupName = 1;
      e->dupName = 1;
    }
  }
  e->node = list->llInsertAtBottom(list, e);
  // The copies are checked together here, so one test covers all the required texts and the list
  // node.
  if (!e->fsName || !e->fsType || !e->fsAccess || !e->fileServer || !e->targetService || !e->node)
    return RC_NO_MEMORY;
  if (corrIdOut) *corrIdOut = e->corrCId;
  fmSetCorrEntry(fspec, e);
  fspec->bIsFSCaseSensitive = e->caseSensitive;
  return 0;
}

// Continues after the given entry, so passing back the last match walks through all of them. The
// entry itself is skipped, which lets the search be used for one already in the list. Equal access
// names mean the same file system and are not reported.
_CorrCInfo* corrCTable_t::CheckDupFSNameEntryInCorrT(_CorrCInfo* entry, _CorrCInfo* after, uint32_t kinds) {
  if (!entry || !entry->fsName) return nullptr;
  for (_CorrCInfo* e = ctGetNextItem(after, kinds); e; e = ctGetNextItem(e, kinds)) {
    if (e == entry || !e->fsName) continue;
    if (strStrCmpFS(e->fsName, entry->fsName) == 0 &&
        strStrCmpFS(e->fsAccess ? e->fsAccess : "", entry->fsAccess ? entry->fsAccess : "") != 0)
      return e;
  }
  return nullptr;
}

int corrCTable_t::ctCheckAddFileSpace(fileSpec_t* fspec, _CorrCInfo** corrIdOut) {
  if (!fspec) return RC_INVALID_PARM;
  MutexDescGuard hold(lock, MutexDescGuard::Kind::nested);
  int rc = hold.result();
  if (rc != 0) return rc;
  // AddCorrItem stores fspec->fs as the access name, so a second call for the same file system
  // finds the entry and adds nothing.
  _CorrCInfo* e = ctFindItem(nullptr, nullptr, fspec->fs);
  if (e) {
    if (corrIdOut) *corrIdOut = e->corrCId;
    return 0;
  }
  fioStatFSInfo info;
  memset(&info, 0, sizeof info);
  // A virtual file space is not passed to fioStatFS; its figures are made up, and that path cannot
  // fail before AddCorrItem.
  if (fspec->virtualFSName && fspec->virtualFSName[0]) {
    virtualStatFS(fspec, &info);
    rc = 0;
  } else if (fioStatFS(fspec, &info) != 0) {
    rc = RC_CT_FS_NOT_FOUND;
  }
  // The journal daemon is not asked here, so an entry added this way is marked as not journaled.
  if (rc == 0) rc = AddCorrItem(fspec, info, corrIdOut, 0);
  return rc;
}

uint32_t corrCTable_t::ctGetNumEntries() { return list ? list->llGetNumItems(list) : 0; }

// Steps on from the list node stored in prev, so prev must still be in the list. Entries that do
// not pass the mask are skipped, so null means no further match, not necessarily an empty list.
_CorrCInfo* corrCTable_t::ctGetNextItem(_CorrCInfo* prev, uint32_t kinds) {
  if (!list) return nullptr;
  llNode_t* n = prev ? prev->node : nullptr;
  for (n = list->llGetNextItem(list, n); n; n = list->llGetNextItem(list, n)) {
    _CorrCInfo* e = static_cast<_CorrCInfo*>(n->data);
    if (passes(e, kinds)) return e;
  }
  return nullptr;
}

// The entry decides how letters are compared, not the key. With caseSensitive 0, an entry "/Home"
// is found by the key "/home"; with 1 it is not.
dsCompare_t SearchOnFsName(void* entry, void* key) {
  const _CorrCInfo* e = static_cast<const _CorrCInfo*>(entry);
  const char* k = static_cast<const char*>(key);
  const char* s = e->fsName ? e->fsName : "";
  return mapCmp(e->caseSensitive ? StrCmp(s, k) : StriCmp(s, k));
}

// Compares by the access name, under the same case rule as SearchOnFsName; a missing text counts
// as empty.
dsCompare_t SearchOnfsAccess(void* entry, void* key) {
  const _CorrCInfo* e = static_cast<const _CorrCInfo*>(entry);
  const char* k = static_cast<const char*>(key);
  const char* s = e->fsAccess ? e->fsAccess : "";
  return mapCmp(e->caseSensitive ? StrCmp(s, k) : StriCmp(s, k));
}

// The criteria are ranked, not combined: when a file-space name is given, the access name is
// ignored even if the name is not found.
_CorrCInfo* corrCTable_t::ctFindItem(_CorrCInfo* corrId, const char* fsName, const char* fsAccess) {
  if (!list) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FS, "Corr Table Handle is NULL\n");
    return nullptr;
  }
  if (list->llIsEmpty(list)) return nullptr;
  // An id is the entry pointer itself, so it is returned without a search. The caller must not
  // keep ids beyond the life of the pool.
  if (corrId) return corrId;
  llNode_t* n;
  if (fsName)
    n = list->llFindItem(list, const_cast<char*>(fsName), SearchOnFsName);
  else if (fsAccess)
    n = list->llFindItem(list, const_cast<char*>(fsAccess), SearchOnfsAccess);
  else {
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "fsFindDrive: No valid search criteria given.\n");
    return nullptr;
  }
  return n ? static_cast<_CorrCInfo*>(n->data) : nullptr;
}

// Gives a virtual file space the figures a stat would give a real one. Fields not set here stay
// zero, among them the sizes, driveLetterKnown and hasOwnName.
void virtualStatFS(fileSpec_t* fspec, fioStatFSInfo* info) {
  memset(info, 0, sizeof *info);
  info->dirDelimiter = '/';
  info->blockSize = 1024;
  snprintf(info->fsName, sizeof info->fsName, "%s", fspec->virtualFSName ? fspec->virtualFSName : "");
  info->basicType = 0x30;
  info->volumeKnown = 1;
  if (fspec->driveLetter && fsubIsClusterAvailable()) {
    info->driveLetter = fspec->driveLetter;
    info->clusterVolume = psIsClusterVolume(fspec->fs) ? 1 : 0;
  } else {
    // Without a drive letter or an available cluster, the letter is 'z' and the space is not a
    // cluster volume.
    info->driveLetter = 'z';
    info->clusterVolume = 0;
  }
  // The server name space is tested first, so it wins over a system object type, and it also
  // clears the letter set above.
  if (fspec->serverNameSpace) {
    info->driveLetter = 0;
    snprintf(info->fsTypeName, sizeof info->fsTypeName, "SYSTEM");
  } else if (fspec->systemObjectType == 0x4000000) {
    snprintf(info->fsTypeName, sizeof info->fsTypeName, "VSS");
    info->basicType = 0x38;
  } else {
    snprintf(info->fsTypeName, sizeof info->fsTypeName, "KVTVFS");
  }
  // This comes last because the VSS branch changes basicType, from which the case rule is derived.
  info->bIsFSCaseSensitive = fioFsIsCaseSensitive(info->basicType) ? 1 : 0;
}

// ---- Text setters -------------------------------------------------------------

int corrCTable_t::setText(char** field, const char* text, bool emptyIsNull) {
  // With emptyIsNull an empty text clears the field; without it, as for altName, an empty string
  // is stored. Clearing needs no pool.
  if (!text || (emptyIsNull && !*text)) {
    *field = nullptr;
    return 0;
  }
  // On failure the field keeps its earlier text. On success the replaced text stays in the pool
  // until the pool goes, so pointers handed out before remain readable until then.
  if (pool < 0) return RC_NO_MEMORY;
  char* c = mpStrDup(pool, text);
  if (!c) return RC_NO_MEMORY;
  *field = c;
  return 0;
}

int corrCTable_t::ctSetMacHfsFsName(_CorrCInfo* e, const char* text) {
  if (!e) return RC_NO_MEMORY;
  // Removing the name also drops the HFS flag. Setting a name does not raise it; that takes
  // ctSetBIsMacHfsFS.
  if (!text || !*text) e->isMacHfs = 0;
  return setText(&e->macHfsFsName, text, true);
}
int corrCTable_t::ctSetAltName(_CorrCInfo* e, const char* text) {
  if (!e) return RC_NO_MEMORY;
  return setText(&e->altName, text, false);
}
int corrCTable_t::ctSetRemoteServer(_CorrCInfo* e, const char* text) {
  return e ? setText(&e->remoteServer, text, true) : RC_NO_MEMORY;
}
int corrCTable_t::ctSetRemoteVolume(_CorrCInfo* e, const char* text) {
  return e ? setText(&e->remoteVolume, text, true) : RC_NO_MEMORY;
}
int corrCTable_t::ctSetRemoteExportPath(_CorrCInfo* e, const char* text) {
  return e ? setText(&e->remoteExportPath, text, true) : RC_NO_MEMORY;
}
int corrCTable_t::ctSetRemoteMntOptions(_CorrCInfo* e, const char* text) {
  return e ? setText(&e->remoteMntOptions, text, true) : RC_NO_MEMORY;
}

// ---- Getters and value setters ---------------------------------------------------

_CorrCInfo* ctGetcorrCID(_CorrCInfo* e) { return e ? e->corrCId : nullptr; }
// A null entry or a letter of 0 puts the zero byte first, so the result reads as an empty string;
// the letter 'C' gives "C:".
void ctGetDriveLetter(_CorrCInfo* e, char* out) {
  out[0] = e ? e->driveLetter : '\0';
  out[1] = ':';
  out[2] = '\0';
}
// This text and those of the other text getters belong to the pool, so callers must neither free
// them nor use them after ctRemTable.
const char* ctGetFilespaceName(_CorrCInfo* e) { return e ? e->fsName : nullptr; }
const char* ctGetFilespaceType(_CorrCInfo* e) { return e ? e->fsType : nullptr; }
const char* ctGetFilespaceAccess(_CorrCInfo* e) { return e ? e->fsAccess : nullptr; }
int ctIsJournaled(_CorrCInfo* e) { return e ? e->journaled : 0; }
int ctIsClusterDisk(_CorrCInfo* e) { return e ? e->clusterDisk : 0; }
// A null entry counts as case-sensitive, unlike the other flag getters, which give 0.
int ctGetBIsFSCaseSensitive(_CorrCInfo* e) { return e ? e->caseSensitive : 1; }
uint32_t ctGetAssociatedFsID(_CorrCInfo* e) { return e ? e->assocFsID : 0; }
void ctSetAssociatedFsID(_CorrCInfo* e, uint32_t id) {
  if (e) e->assocFsID = id;
}
uint8_t ctGetAssociatedFsCsType(_CorrCInfo* e) { return e ? e->assocFsCsType : 0; }
void ctSetAssociatedFsCsType(_CorrCInfo* e, uint8_t type) {
  if (e) e->assocFsCsType = type;
}
int ctGetIsSnapActive(_CorrCInfo* e) { return e ? e->snapActive : 0; }
// A null entry is reported as RC_NO_MEMORY, whereas ctSetBIsMacHfsFS and ctSetPsDiskMapRC ignore
// it and return 0.
int ctSetIsSnapActive(_CorrCInfo* e, int active) {
  if (!e) return RC_NO_MEMORY;
  e->snapActive = active;
  return 0;
}
uint32_t ctGetSnapHandle(_CorrCInfo* e) { return e ? e->snapHandle : 0; }
int ctSetSnapHandle(_CorrCInfo* e, uint32_t handle) {
  if (!e) return RC_NO_MEMORY;
  e->snapHandle = handle;
  return 0;
}
const char* ctGetAltName(_CorrCInfo* e) { return e ? e->altName : nullptr; }
const char* ctGetMountPath(_CorrCInfo* e) { return e ? e->mountPath : nullptr; }
const char* ctGetMacHfsFsName(_CorrCInfo* e) { return e ? e->macHfsFsName : nullptr; }
int ctGetBIsMacHfsFS(_CorrCInfo* e) { return e ? e->isMacHfs : 0; }
int ctSetBIsMacHfsFS(_CorrCInfo* e, int flag) {
  if (e) e->isMacHfs = flag;
  return 0;
}
const char* ctGetRemoteServer(_CorrCInfo* e) { return e ? e->remoteServer : nullptr; }
const char* ctGetRemoteVolume(_CorrCInfo* e) { return e ? e->remoteVolume : nullptr; }
const char* ctGetRemoteExportPath(_CorrCInfo* e) { return e ? e->remoteExportPath : nullptr; }
const char* ctGetRemoteMntOptions(_CorrCInfo* e) { return e ? e->remoteMntOptions : nullptr; }
int ctGetPsDiskMapRC(_CorrCInfo* e) { return e ? e->psDiskMapRC : 0; }
int ctSetPsDiskMapRC(_CorrCInfo* e, int rc) {
  if (e) e->psDiskMapRC = rc;
  return 0;
}

// Without an entry the one-argument overload settles the case rule; with one, the entry's stored
// flag is used.
void fmSetFSCaseSensitivity(fileSpec_t* fspec, const _CorrCInfo* entry) {
  if (entry == nullptr) {
    fmSetFSCaseSensitivity(fspec);
    return;
  }
  fmSetFSCaseSensitivity(fspec, entry->caseSensitive);
}
