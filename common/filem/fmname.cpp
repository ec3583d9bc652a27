// Creation, initialisation, copying and deletion of fileSpec_t and volSpec_t.
#include "common/filem/fmname.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/filem/fmpriv.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/string/strConv.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"

namespace fmpriv {

char* poolText(int pool, const char* text, size_t len) {
  // Turning a null text into an empty one means that a null result has one meaning for the
  // callers: the pool has no room. Otherwise len bytes are copied without looking for an end mark.
  if (text == nullptr) len = 0;
  char* p = static_cast<char*>(mpAlloc(pool, static_cast<long>(len) + 1));
  if (p == nullptr) return nullptr;
  if (len) std::memcpy(p, text, len);
  p[len] = '\0';
  return p;
}

char* poolText(int pool, const char* text) {
  return poolText(pool, text, text ? std::strlen(text) : 0);
}

char* poolDupOrNull(int pool, const char* text, bool* failed) {
  // A null source is a valid value and stays null; the flag tells it from a failed copy. The flag
  // is set but not cleared here, so one flag can collect the outcome of many copies.
  if (text == nullptr) return nullptr;
  char* p = poolText(pool, text);
  if (p == nullptr) *failed = true;
  return p;
}

char* poolJoin(int pool, std::initializer_list<std::string_view> parts) {
  size_t total = 0;
  // The first pass adds up the lengths so that one allocation is enough: "{", "/home", "}", "/a"
  // and "/b" need 11 bytes and one for the end mark.
  for (auto part : parts) total += part.size();
  char* p = static_cast<char*>(mpAlloc(pool, static_cast<long>(total) + 1));
  if (p == nullptr) return nullptr;
  size_t at = 0;
  for (auto part : parts) {
    // An empty view may hold a null pointer, which memcpy must not be given even for a length of
    // 0.
    if (!part.empty()) std::memcpy(p + at, part.data(), part.size());
    at += part.size();
  }
  p[at] = '\0';
  return p;
}

char* poolNarrow(int pool, const wchar_t* text, bool* failed) {
  *failed = false;
  if (text == nullptr) return nullptr;
  // The length is measured first, and a negative one means that the text cannot be converted. If
  // the conversion itself fails, the piece already allocated stays in the pool until the pool is
  // destroyed.
  const long n = zorstr::narrowLen(text);
  if (n < 0) {
    *failed = true;
    return nullptr;
  }
  char* p = static_cast<char*>(mpAlloc(pool, n + 1));
  if (p == nullptr || zorstr::toNarrow(p, static_cast<size_t>(n) + 1, text) < 0) {
    *failed = true;
    return nullptr;
  }
  return p;
}

}  // namespace fmpriv

using namespace fmpriv;

namespace {

// Pool of a new object: message 1075 and exit 12 when none can be had.
int newOwnPool(int incrementKB, int line) {
  // Callers can use the result without a test, because the process ends here when no pool can be
  // created. They pass their own line number so that the message points to them.
  const int pool = zorpCreate(incrementKB, trSrcFile, line);
  if (pool == -1) {
    nlfprintf(stderr, 1075, "fmname", line);
    std::exit(12);
  }
  return pool;
}

// Copies the list of names into a new list in pool; true on success.
bool copyNameList(int pool, LinkedList_t* src, LinkedList_t** out) {
  *out = nullptr;
  // A missing or empty list counts as copied and gives null, so the target holds no empty list
  // object.
  if (src == nullptr || src->llIsEmpty(src)) return true;
  LinkedList_t* list = new_LinkedList(nullptr, pool);
  if (list == nullptr) return false;
  // Walking from the top and inserting at the bottom keeps the order. List and texts both go into
  // the given pool, so the copy does not depend on the source's memory.
  for (llNode_t* n = src->llGetNextItem(src, nullptr); n != nullptr; n = src->llGetNextItem(src, n)) {
    char* text = poolText(pool, static_cast<const char*>(src->llGetData(src, n)));
    if (text == nullptr || list->llInsertAtBottom(list, text) == nullptr) return false;
  }
  *out = list;
  return true;
}

}  // namespace

void InitFileSpec(fileSpec_t* s) {
  // Does not touch fs, hl, ll, poolHandle, ownsPool, the folder marks or the real file-space name.
  // The creators rely on this: they zero the object, set its names and then call this function,
  // which needs a valid poolHandle.
  if (s == nullptr) return;
  // Every empty default text is a byte of its own in one block of the pool.
  constexpr int kEmptyTexts = 18;
  char* empty = static_cast<char*>(mpAlloc(s->poolHandle, kEmptyTexts));
  if (empty != nullptr) std::memset(empty, 0, kEmptyTexts);
  int next = 0;
  // Hands out the next byte of the block, and null if the block is missing or used up. A further
  // default text needs a larger kEmptyTexts and an entry in initComplete, or its null would go
  // unnoticed.
  auto emptyText = [&]() { return empty != nullptr && next < kEmptyTexts ? empty + next++ : nullptr; };
  s->fsID = NULL_FSID;
  s->aggrName = emptyText();
  s->dirDelimiter = '/';
  // Three bytes are copied, '/' and two null bytes, because fmSetVolDelimiter allows up to two
  // characters and an end mark.
  std::memcpy(s->volDelimiter, "/\0", 3);
  std::memcpy(s->dirDelimiterStr, "/", 2);
  s->srvDelimiter = '\\';
  std::memcpy(s->srvDelimiterStr, "\\", 2);
  s->volume = emptyText();
  s->serverName = emptyText();
  s->targetService = emptyText();
  s->connection = nullptr;
  s->tsaType = 9;
  s->nameSpace = 0;
  s->fullName = s->ntwFullName = s->fullPath = nullptr;
  // The names were set before this call, so nothing composed earlier may count as valid.
  s->fullNameValid = s->fullPathValid = s->ntwFullNameValid = 0;
  s->isDestination = 0;
  std::memset(s->sendWord, 0, sizeof s->sendWord);
  s->sendByte = 0;
  s->deltaFileName = nullptr;
  s->deltaValue = 0;
  s->deltaWord = 0;
  s->tempRawFileName = nullptr;
  s->sendValue = 0;
  s->nwRemoteSrv = 0;
  s->corrEntry = nullptr;
  s->mountEntry = nullptr;
  s->driveLetter = 0;
  s->fsIsUncName = s->fsIsLocal = s->fnIsRoot = 0;
  s->overwriteInPlace = 0;
  s->existingSize = 0;
  s->longNameInfo = 0;
  s->serverNameSpace = 0;
  s->altPathName = emptyText();
  s->altFileName = emptyText();
  s->useAltName = s->doRename = s->doRenameAlways = 0;
  s->newPathName = emptyText();
  s->newFileName = emptyText();
  s->renameToNameSpace = 0;
  s->isSystemObject = 0;
  s->systemObjectDesc = nullptr;
  s->fsIsVMP = 0;
  s->afsDfsFS = 0;
  s->mntPntFlag = 1;
  s->netAppNfsFlag = 0;
  s->snapDiffIncrFlag = 0;
  s->fsBasicType = FM_FSTYPE_UNKNOWN;
  s->systemObjectType = 0;
  s->systemObjectName = nullptr;
  s->fsCsType = 0;
  // 0 means that there is no escape character; fmIsDelimiterCheck then accepts each matching
  // delimiter.
  s->escapeChar = 0;
  static const uint32_t kFrontEnd[7] = {0, 0, 0, 0, 1, 0, 0};
  std::memcpy(s->frontEndWord, kFrontEnd, sizeof kFrontEnd);
  s->macHfsFsName = nullptr;
  s->bIsMacHfsFS = 0;
  // Taken as case-sensitive until fmSetFSCaseSensitivity finds or sets another value.
  s->bIsFSCaseSensitive = 1;
  s->sendWord2 = 0;
  s->snapRootInUse = 0;
  s->nqrWord = 0;
  s->snapHandle = 0;
  // With the alias off, the actual fields below are null. fmUseVolNameAlias fills them when it
  // switches the alias on.
  s->useVolAlias = 0;
  s->volNameAlias = nullptr;
  s->actualVolName = nullptr;
  s->actualDriveLetter = 0;
  s->actualVolume = nullptr;
  s->actualFullPath = s->actualFullName = nullptr;
  s->scanWord = 2;
  s->scanByte = 1;
  s->attribChangeOnly = s->scanWord2 = 0;
  s->virtualFSName = emptyText();
  s->sendWord3 = 0;
  s->groupId[0] = s->groupId[1] = 0;
  s->byte95 = 2;
  s->fsServerCorr = emptyText();
  s->clientEncrKey = emptyText();
  s->virtualHLName = emptyText();
  s->nameList = nullptr;
  s->value100 = 0;
  s->eaWord[0] = s->eaWord[1] = 0;
  s->ntdsPath = emptyText();
  s->baseSnapshot = emptyText();
  s->diffSnapshot = emptyText();
  s->baseSnapshotTime = s->diffSnapshotTime = 0;
  s->diffSnapshotCreated = s->baseSnapshotCreated = 0;
  s->word110 = 0;
  s->ontapVerString = emptyText();
  s->filerHost = emptyText();
  s->filerUser = emptyText();
  s->words114[0] = s->words114[1] = s->words114[2] = 0;
  s->value117 = 0;
  // All ones stands for a value that was not set, here and in the two sizes below, since 0 could
  // be a real setting.
  s->readStartsRecall = 0xFFFFFFFFu;
  s->previewSize = ~uint64_t{0};
  s->migrStubSize = ~uint64_t{0};
  s->noVirtualPrefix = 0;
  s->operation = 0;
  s->volAliasInPath = 0;
  s->volSeparator = 0;
  s->literalNames = 0;
  s->specialHandling = 0;
  s->specialBytes = 0;
  s->failProcessed = s->failFlagged = 0;
  s->groupFlag = s->fromJournal = 0;
  s->groupLeaderId = 0;
  s->journalInsertTime = 0;
  s->postProcessing = 0;
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "InitFileSpec(): data initialized to defaults.\n");
  fmPrintFileSpec(s);
}

void fmInitFileSpec(fileSpec_t* fspec) { InitFileSpec(fspec); }

// Every text default of InitFileSpec must have come out of the pool.
static bool initComplete(const fileSpec_t* s) {
  // InitFileSpec returns no code, so a failed allocation shows only as null texts. The creators
  // call this check before they hand out the object.
  const char* const texts[] = {s->aggrName,      s->volume,       s->serverName,   s->targetService,
                               s->altPathName,   s->altFileName,  s->newPathName,  s->newFileName,
                               s->virtualFSName, s->fsServerCorr, s->clientEncrKey, s->virtualHLName,
                               s->ntdsPath,      s->baseSnapshot, s->diffSnapshot, s->ontapVerString,
                               s->filerHost,     s->filerUser};
  for (const char* t : texts)
    if (t == nullptr) return false;
  return true;
}

static fileSpec_t* allocSpec(int pool) {
  auto* s = static_cast<fileSpec_t*>(mpAlloc(pool, sizeof(fileSpec_t)));
  if (s == nullptr) return nullptr;
  // The zero fill gives the fields that InitFileSpec leaves alone a defined start, among them
  // ownsPool, folderSeen and realFsName. The object lies in the pool itself, so it ends when the
  // pool is destroyed.
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->poolHandle = pool;
  return s;
}

// A file-name object in a pool of its own, names set and defaults filled; the pool goes on any failure.
template <typename C>
static fileSpec_t* newOwnName(const C* fs, const C* hl, const C* ll) {
  const int pool = newOwnPool(4, __LINE__);
  fileSpec_t* s = allocSpec(pool);
  if (s != nullptr) {
    // Marks the pool as made for this object alone, which lets fmDeleteFileSpec destroy it.
    // Objects made in a caller's pool keep 0 here.
    s->ownsPool = 1;
    // The setters allocate from s->poolHandle, which allocSpec has already filled. The names come
    // before InitFileSpec because it clears the valid flags but keeps the names.
    if (fmSetFileSpace(s, fs) != 0 || fmSetPathName(s, hl) != 0 || fmSetFileName(s, ll) != 0) {
      s = nullptr;
    } else {
      InitFileSpec(s);
      if (!initComplete(s)) s = nullptr;
    }
  }
  // The failing paths set s to null and meet here. The object needs no release of its own, because
  // it is part of the pool.
  if (s == nullptr) ZORPDESTROY(pool);
  return s;
}

fileSpec_t* fmNewFileSpec(const osChar_t* fs, const osChar_t* hl, const osChar_t* ll) {
  return newOwnName(fs, hl, ll);
}

fileSpec_t* fmNewFileSpec(const wchar_t* fs, const wchar_t* hl, const wchar_t* ll) {
  return newOwnName(fs, hl, ll);
}

fileSpec_t* fmMPNewFileSpec(int pool, const char* aggregate, const char* fs, const char* hl,
                            const char* ll) {
  if (pool < 1) return nullptr;
  fileSpec_t* s = allocSpec(pool);
  if (s == nullptr) return nullptr;
  // If a setter fails, what was allocated so far stays in the caller's pool until the caller
  // destroys it; the pool is not this function's to release.
  if (fmMPSetAggrName(pool, s, aggregate) != 0 || fmMPSetFileSpace(pool, s, fs) != 0 ||
      fmMPSetPathName(pool, s, hl) != 0 || fmMPSetFileName(pool, s, ll) != 0)
    return nullptr;
  // Kept aside because InitFileSpec puts an empty text into aggrName. fs, hl and ll need no such
  // care, as it does not write them.
  char* const aggr = s->aggrName;
  InitFileSpec(s);
  s->aggrName = aggr;  // the initialisation does not own the given aggregate name
  return initComplete(s) ? s : nullptr;
}

void fmDeleteFileSpec(fileSpec_t* fspec) {
  if (fspec == nullptr) return;
  // The key text lies in the pool, so it has to be overwritten before the pool is given back.
  if (fspec->clientEncrKey != nullptr && fspec->clientEncrKey[0] != '\0')
    encWipe(fspec->clientEncrKey, std::strlen(fspec->clientEncrKey));
  // A copy living in another object's pool (or the caller's) only has its key wiped:
  // destroying that pool would free the object it was copied from.
  if (fspec->ownsPool) ZORPDESTROY(fspec->poolHandle);
}

fileSpec_t* fmCopyFileSpec(fileSpec_t* fspec) {
  if (fspec == nullptr) return nullptr;
  // The copy shares the source's pool and does not own it. Deleting an owning source therefore
  // ends the copy as well, while deleting the copy leaves the source usable.
  return fmMPCopyFileSpec(fspec->poolHandle, fspec);
}

// The walk's record of the folder an object lies in, and the journal's mark and insert
// time, go with its copies.
static void copyScanMarks(fileSpec_t* d, const fileSpec_t* src) {
  d->folderSeen = src->folderSeen;
  d->folderDev = src->folderDev;
  d->folderIno = src->folderIno;
  d->fromJournal = src->fromJournal;
  d->journalInsertTime = src->journalInsertTime;
}

// With them, the real file-space name (a text of pool) and its flag.
static void copyScanMarksAndRealFs(int pool, fileSpec_t* d, const fileSpec_t* src, bool* failed) {
  copyScanMarks(d, src);
  d->realFsName = poolDupOrNull(pool, src->realFsName, failed);
  d->realFsInHL = src->realFsInHL;
}

fileSpec_t* fmMPCopyFileSpec(int pool, fileSpec_t* src) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering fmMPCopyFileSpec()\n");
  if (src == nullptr || pool == -1 || pool < 1) return nullptr;
  // Creates the target with names and defaults in place, so the steps below replace only what
  // differs. The target does not own its pool, and a null return leaves the partial copy there.
  fileSpec_t* d = fmMPNewFileSpec(pool, src->aggrName, src->fs, src->hl, src->ll);
  if (d == nullptr) return nullptr;
  d->poolHandle = pool;
  bool failed = false;
  auto dup = [&](const char* t) { return poolDupOrNull(pool, t, &failed); };
  // A text whose default is a fresh empty text of the target: an empty source text
  // leaves that default, anything else is copied (or set through its setter).
  auto empty = [](const char* t) { return t != nullptr && t[0] == '\0'; };
  // Three cases: an empty source text keeps the target's own empty default and saves an
  // allocation, a null one is passed on as null, and other texts are copied into the pool.
  auto dupText = [&](char* current, const char* t) { return empty(t) && current != nullptr ? current : dup(t); };

  d->fsID = src->fsID;
  std::memcpy(d->volDelimiter, src->volDelimiter, sizeof d->volDelimiter);
  d->dirDelimiter = src->dirDelimiter;
  std::memcpy(d->dirDelimiterStr, src->dirDelimiterStr, sizeof d->dirDelimiterStr);
  d->srvDelimiter = src->srvDelimiter;
  std::memcpy(d->srvDelimiterStr, src->srvDelimiterStr, sizeof d->srvDelimiterStr);
  // The setters apply their rules again: the volume loses a trailing '/', the file
  // server a leading '/', the drive letter is upper-cased.
  if ((!empty(src->volume) && fmSetVolume(d, src->volume)) ||
      (!empty(src->serverName) && fmSetNTWServer(d, src->serverName)) ||
      (!empty(src->targetService) && fmSetNTWAgent(d, src->targetService)))
    return nullptr;
  // The pointer itself is copied, so source and copy refer to the same connection. The same holds
  // for corrEntry, mountEntry and systemObjectDesc.
  d->connection = src->connection;
  d->tsaType = src->tsaType;
  d->nameSpace = src->nameSpace;
  // Composed names are copied after the volume and server setters, because those drop the server
  // form's valid flag. A text not marked valid is not copied and is composed again when it is
  // needed.
  if (src->fullNameValid == 1) {
    d->fullName = dup(src->fullName);
    d->fullNameValid = d->fullName != nullptr;
  }
  if (src->ntwFullNameValid == 1) {
    d->ntwFullName = dup(src->ntwFullName);
    d->ntwFullNameValid = d->ntwFullName != nullptr;
  }
  if (src->fullPathValid == 1) {
    d->fullPath = dup(src->fullPath);
    d->fullPathValid = d->fullPath != nullptr;
  }
  d->isDestination = src->isDestination;
  std::memcpy(d->sendWord, src->sendWord, sizeof d->sendWord);
  d->sendByte = src->sendByte;
  d->deltaFileName = dup(src->deltaFileName);
  d->deltaValue = src->deltaValue;
  d->deltaWord = src->deltaWord;
  d->tempRawFileName = dup(src->tempRawFileName);
  d->nwRemoteSrv = src->nwRemoteSrv;
  d->corrEntry = src->corrEntry;
  d->mountEntry = src->mountEntry;
  fmSetDriveLetter(d, src->driveLetter);
  d->fsIsUncName = src->fsIsUncName;
  d->fsIsLocal = src->fsIsLocal;
  d->fnIsRoot = src->fnIsRoot;
  d->longNameInfo = src->longNameInfo;
  d->serverNameSpace = src->serverNameSpace;
  if ((!empty(src->altPathName) && fmSetAltPathName(d, src->altPathName)) ||
      (!empty(src->altFileName) && fmSetAltFileName(d, src->altFileName)))
    return nullptr;
  d->useAltName = src->useAltName;
  d->doRename = src->doRename;
  d->doRenameAlways = src->doRenameAlways;
  if ((!empty(src->newPathName) && fmSetNewPathName(d, src->newPathName)) ||
      (!empty(src->newFileName) && fmSetNewFileName(d, src->newFileName)))
    return nullptr;
  d->renameToNameSpace = src->renameToNameSpace;
  d->isSystemObject = src->isSystemObject;
  d->systemObjectDesc = src->systemObjectDesc;
  d->fsIsVMP = src->fsIsVMP;
  d->afsDfsFS = src->afsDfsFS;
  d->mntPntFlag = src->mntPntFlag;
  d->netAppNfsFlag = src->netAppNfsFlag;
  d->snapDiffIncrFlag = src->snapDiffIncrFlag;
  d->fsBasicType = src->fsBasicType;
  copyScanMarksAndRealFs(pool, d, src, &failed);
  d->systemObjectType = src->systemObjectType;
  d->fsCsType = src->fsCsType;
  d->escapeChar = src->escapeChar;
  std::memcpy(d->frontEndWord, src->frontEndWord, sizeof d->frontEndWord);
  d->macHfsFsName = dup(src->macHfsFsName);
  d->bIsMacHfsFS = src->bIsMacHfsFS;
  d->bIsFSCaseSensitive = src->bIsFSCaseSensitive;
  d->snapRootInUse = src->snapRootInUse;
  d->nqrWord = src->nqrWord;
  d->snapHandle = src->snapHandle;
  // The flag is copied directly and not switched through fmUseVolNameAlias: the source's fs
  // already holds the alias, and a switch would exchange the names once more.
  d->useVolAlias = src->useVolAlias;
  d->noVirtualPrefix = src->noVirtualPrefix;
  d->operation = src->operation;
  d->volAliasInPath = src->volAliasInPath;
  d->volSeparator = src->volSeparator;
  d->literalNames = src->literalNames;
  d->specialHandling = src->specialHandling;
  d->specialBytes = src->specialBytes;
  d->failProcessed = src->failProcessed;
  d->failFlagged = src->failFlagged;
  d->groupFlag = src->groupFlag;
  d->groupLeaderId = src->groupLeaderId;
  d->postProcessing = src->postProcessing;
  d->volNameAlias = dup(src->volNameAlias);
  // The real names have a meaning only while the alias is in use. Without it the target keeps the
  // null defaults of InitFileSpec.
  if (src->useVolAlias) {
    d->actualVolName = dup(src->actualVolName);
    d->actualDriveLetter = src->actualDriveLetter;
    d->actualVolume = dup(src->actualVolume);
  }
  d->scanWord = src->scanWord;
  d->scanByte = src->scanByte;
  d->attribChangeOnly = src->attribChangeOnly;
  d->scanWord2 = src->scanWord2;
  d->virtualFSName = dupText(d->virtualFSName, src->virtualFSName);
  d->sendWord3 = src->sendWord3;
  std::memcpy(d->groupId, src->groupId, sizeof d->groupId);
  d->byte95 = src->byte95;
  d->fsServerCorr = dupText(d->fsServerCorr, src->fsServerCorr);
  d->clientEncrKey = dupText(d->clientEncrKey, src->clientEncrKey);
  d->virtualHLName = dupText(d->virtualHLName, src->virtualHLName);
  d->value100 = src->value100;
  std::memcpy(d->eaWord, src->eaWord, sizeof d->eaWord);
  d->ntdsPath = dupText(d->ntdsPath, src->ntdsPath);
  d->baseSnapshot = dupText(d->baseSnapshot, src->baseSnapshot);
  d->diffSnapshot = dupText(d->diffSnapshot, src->diffSnapshot);
  d->baseSnapshotTime = src->baseSnapshotTime;
  d->diffSnapshotTime = src->diffSnapshotTime;
  d->diffSnapshotCreated = src->diffSnapshotCreated;
  d->baseSnapshotCreated = src->baseSnapshotCreated;
  d->word110 = src->word110;
  d->ontapVerString = dupText(d->ontapVerString, src->ontapVerString);
  d->filerHost = dupText(d->filerHost, src->filerHost);
  d->filerUser = dupText(d->filerUser, src->filerUser);
  std::memcpy(d->words114, src->words114, sizeof d->words114);
  d->value117 = src->value117;
  d->readStartsRecall = src->readStartsRecall;
  d->previewSize = src->previewSize;
  d->migrStubSize = src->migrStubSize;
  // The copies above do not stop at the first failure; they collect it in failed, which is tested
  // here once before the object is handed out.
  if (failed || !copyNameList(pool, src->nameList, &d->nameList)) return nullptr;
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "fmMPCopyFileSpec(): data copied.\n");
  fmPrintFileSpec(d);
  return d;
}

// Makes a copy in a pool of its own, so it outlives the source and must be deleted by itself. If
// names is given, that object supplies fs, hl, ll, the folder marks and the composed names, and
// fspec supplies the rest.
fileSpec_t* fmFileSpecDup(fileSpec_t* fspec, fileSpec_t* names) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering fmFileSpecDup()\n");
  if (fspec == nullptr) return nullptr;
  const int pool = newOwnPool(4, __LINE__);
  fileSpec_t* d = allocSpec(pool);
  if (d == nullptr) {
    ZORPDESTROY(pool);
    return nullptr;
  }
  // Every plain value first, then each text and each field this copy does not carry.
  std::memcpy(static_cast<void*>(d), fspec, sizeof *d);
  // The block copy brought over the source's pool handle and ownership mark, so both are set
  // again. Otherwise deleting the copy could destroy the source's pool.
  d->poolHandle = pool;
  d->ownsPool = 1;
  bool failed = false;
  auto dup = [&](const char* t) { return poolDupOrNull(pool, t, &failed); };
  const fileSpec_t* n = names ? names : fspec;
  d->aggrName = dup(fspec->aggrName);
  d->fs = dup(n->fs);
  d->hl = dup(n->hl);
  d->ll = dup(n->ll);
  d->folderSeen = n->folderSeen;
  d->folderDev = n->folderDev;
  d->folderIno = n->folderIno;
  // The cached compositions travel with their valid flags from the object that
  // supplies the names, so a valid flag never stands beside another object's text.
  d->fullName = dup(n->fullName);
  d->ntwFullName = dup(n->ntwFullName);
  d->fullPath = dup(n->fullPath);
  // The flag also needs a text: a source without one, or a failed copy, leaves the name to be
  // composed on the next request.
  d->fullNameValid = n->fullNameValid && d->fullName != nullptr;
  d->ntwFullNameValid = n->ntwFullNameValid && d->ntwFullName != nullptr;
  d->fullPathValid = n->fullPathValid && d->fullPath != nullptr;
  d->fnIsRoot = n->fnIsRoot;
  d->volume = dup(fspec->volume);
  d->serverName = dup(fspec->serverName);
  d->targetService = dup(fspec->targetService);
  d->deltaFileName = dup(fspec->deltaFileName);
  d->tempRawFileName = dup(fspec->tempRawFileName);
  d->sendValue = 0;
  d->altPathName = dup(fspec->altPathName);
  d->altFileName = dup(fspec->altFileName);
  d->newPathName = dup(fspec->newPathName);
  d->newFileName = dup(fspec->newFileName);
  d->systemObjectName = nullptr;
  d->macHfsFsName = dup(fspec->macHfsFsName);
  d->sendWord2 = 0;
  d->volNameAlias = dup(fspec->volNameAlias);
  d->actualVolName = dup(fspec->actualVolName);
  d->actualVolume = dup(fspec->actualVolume);
  // The actual forms are not carried over; the getters compose them anew while an alias is in use.
  d->actualFullPath = d->actualFullName = nullptr;
  d->virtualFSName = dup(fspec->virtualFSName);
  d->fsServerCorr = dup(fspec->fsServerCorr);
  d->clientEncrKey = dup(fspec->clientEncrKey);
  d->virtualHLName = dup(fspec->virtualHLName);
  d->realFsName = dup(fspec->realFsName);
  // Cleared so that the source's list does not remain in the copy. copyNameList fills it below,
  // after the texts have been copied.
  d->nameList = nullptr;
  d->ntdsPath = dup(fspec->ntdsPath);
  d->baseSnapshot = dup(fspec->baseSnapshot);
  d->diffSnapshot = dup(fspec->diffSnapshot);
  d->ontapVerString = dup(fspec->ontapVerString);
  d->filerHost = dup(fspec->filerHost);
  d->filerUser = dup(fspec->filerUser);
  // dup reports no failure for a null source, so the three names are tested separately: the
  // composing functions take the length of hl and ll and would fail on null.
  if (failed || d->fs == nullptr || d->hl == nullptr || d->ll == nullptr ||
      !copyNameList(pool, fspec->nameList, &d->nameList)) {
    // ownsPool is already set, so this destroys the new pool. By now clientEncrKey is the copy's
    // own text or null, so the wipe cannot reach the source's key.
    fmDeleteFileSpec(d);
    return nullptr;
  }
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "fmFileSpecDup(): data copied.\n");
  fmPrintFileSpec(d);
  return d;
}

void fmPrintFileSpec(fileSpec_t* s) {
  // Returns before anything is formatted when the trace class is off, so the creators and copy
  // functions can call it each time.
  if (!TR_FS || s == nullptr) return;
  // Stands in for null texts, since passing null to %s is undefined.
  auto t = [](const char* p) { return p ? p : "(null)"; };
  trPrintf(trSrcFile, __LINE__, "FileSpec\n\n");
  trPrintf(trSrcFile, __LINE__,
           "fsID          : %d\nfs            : %s\nhl            : %s\nll            : %s\n"
           "volume        : %s\nserverName    : %s\ntargetService : %s\nconnection    : %d\n"
           "tsaType       : %d\nfsBasicType   : %d\nbIsMacHfsFS   : %s\n",
           static_cast<int>(s->fsID), t(s->fs), t(s->hl), t(s->ll), t(s->volume), t(s->serverName),
           t(s->targetService), static_cast<int>(reinterpret_cast<intptr_t>(s->connection)),
           static_cast<int>(s->tsaType), static_cast<int>(s->fsBasicType),
           s->bIsMacHfsFS ? "True" : "False");
  if (s->macHfsFsName != nullptr && s->macHfsFsName[0] != '\0')
    trPrintf(trSrcFile, __LINE__, "macHfsFsName  : %s\n", s->macHfsFsName);
  trPrintf(trSrcFile, __LINE__, "bIsFSCaseSensitive : %s\n",
           s->bIsFSCaseSensitive == 1 ? "True" : "False");
}

// ---- volSpec_t ------------------------------------------------------------------

volSpec_t* fmNewVolSpec(const char* fs) {
  // A volume object is always made in its own pool, so it needs no ownership mark and
  // fmDeleteVolSpec can destroy the pool directly.
  const int pool = newOwnPool(1, __LINE__);
  auto* v = static_cast<volSpec_t*>(mpAlloc(pool, sizeof(volSpec_t)));
  if (v == nullptr) {
    ZORPDESTROY(pool);
    return nullptr;
  }
  std::memset(static_cast<void*>(v), 0, sizeof *v);
  v->poolHandle = pool;
  v->fs = poolText(pool, fs);
  v->dirDelimiter = '/';
  std::memcpy(v->volDelimiter, "/\0", 3);
  std::memcpy(v->dirDelimiterStr, "/", 2);
  // A null text makes poolText store an empty one, so readers such as fmParseUncName can look at
  // the first character without a null test.
  v->volumeName = poolText(pool, nullptr);
  v->serverName = poolText(pool, nullptr);
  v->agentName = poolText(pool, nullptr);
  v->tsaType = 9;
  v->mntPntFlag = 1;
  v->bIsFSCaseSensitive = 1;
  // The four copies are tested together; if one is missing, destroying the pool releases the
  // others and the object.
  if (!v->fs || !v->volumeName || !v->serverName || !v->agentName) {
    ZORPDESTROY(pool);
    return nullptr;
  }
  return v;
}

void fmDeleteVolSpec(volSpec_t* vol) {
  if (vol != nullptr) ZORPDESTROY(vol->poolHandle);
}

static int volText(volSpec_t* v, char** field, const char* text) {
  if (v == nullptr) return RC_INVALID_PARM;
  // The copy comes first, so a full pool leaves the old text in the field. The old text is not
  // freed and stays in the pool until the object is deleted.
  char* p = poolText(v->poolHandle, text);
  if (p == nullptr) return RC_NO_MEMORY;
  *field = p;
  return 0;
}

int fmSetVolFileSpace(volSpec_t* v, const char* t) { return volText(v, v ? &v->fs : nullptr, t); }
int fmSetVolumeName(volSpec_t* v, const char* t) { return volText(v, v ? &v->volumeName : nullptr, t); }
int fmSetVolNTWServer(volSpec_t* v, const char* t) { return volText(v, v ? &v->serverName : nullptr, t); }
int fmSetVolNTWAgent(volSpec_t* v, const char* t) { return volText(v, v ? &v->agentName : nullptr, t); }
int fmSetVolMacHfsFsName(volSpec_t* v, const char* t) {
  if (v == nullptr) return RC_INVALID_PARM;
  if (t == nullptr || t[0] == '\0') {
    // An empty name is kept as null, the same rule that fmSetMacHfsFsName follows for file-name
    // objects.
    v->macHfsFsName = nullptr;
    return 0;
  }
  return volText(v, &v->macHfsFsName, t);
}

#define FM_VOL_VALUE(fn, type, field)        \
  int fn(volSpec_t* v, type value) {         \
    if (v == nullptr) return RC_INVALID_PARM;            \
    v->field = value;                        \
    return 0;                                \
  }
FM_VOL_VALUE(fmSetVolConnection, void*, connection)
FM_VOL_VALUE(fmSetVolTsaType, uint16_t, tsaType)
FM_VOL_VALUE(fmSetVolNameSpace, uint32_t, nameSpace)
FM_VOL_VALUE(fmSetVolFsIsUncName, int32_t, fsIsUncName)
FM_VOL_VALUE(fmSetVolFsIsLocal, int32_t, fsIsLocal)
FM_VOL_VALUE(fmSetVolFsIsVMP, int32_t, fsIsVMP)
FM_VOL_VALUE(fmSetVolMntPntFlag, int32_t, mntPntFlag)
FM_VOL_VALUE(fmSetVolAfsDfsFS, uint32_t, afsDfsFS)
FM_VOL_VALUE(fmSetVolBIsMacHfsFS, int32_t, bIsMacHfsFS)
FM_VOL_VALUE(fmSetVolBIsFSCaseSensitive, int32_t, bIsFSCaseSensitive)
#undef FM_VOL_VALUE

int fmSetVolDirDelimiter(volSpec_t* v, char c) {
  if (v == nullptr) return RC_INVALID_PARM;
  v->dirDelimiter = c;
  // Character and text form are changed together so that they stay in step. No cache has to be
  // dropped, because these setters keep no composed names.
  v->dirDelimiterStr[0] = c;
  v->dirDelimiterStr[1] = '\0';
  return 0;
}

int fmSetVolVolDelimiter(volSpec_t* v, const char* text) {
  if (v == nullptr) return RC_INVALID_PARM;
  // Cleared first because strncpy adds no end mark to a text of two or more characters; the bytes
  // behind the two copied ones stay 0.
  std::memset(v->volDelimiter, 0, sizeof v->volDelimiter);
  if (text != nullptr) std::strncpy(v->volDelimiter, text, 2);
  return 0;
}

int fmSetVolDriveLetter(volSpec_t* v, char c) {
  if (v == nullptr) return RC_INVALID_PARM;
  // The cast keeps toupper defined for characters above 127. A value of 0 stays 0, so an unset
  // drive remains unset.
  v->driveLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return 0;
}
