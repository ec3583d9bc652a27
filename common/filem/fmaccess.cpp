// Setters and getters of fileSpec_t.
#include <atomic>
#include <cctype>
#include <cstring>
#include <ctime>

#include "common/filem/fmname.h"
#include "common/filem/fmpriv.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/ut/trace.h"

using namespace fmpriv;

namespace {

// Replaces a text field with a pool copy; the old text stays in the pool.
int setText(int pool, fileSpec_t* s, char** field, const char* text, size_t len, unsigned caches) {
  // The pool copy is made before the field is touched, so when the pool has no room the object
  // keeps its old text and its caches. A null text is stored as an empty one, which is why the
  // composing functions can take the length of hl and ll without a null test.
  if (s == nullptr) return RC_INVALID_PARM;
  char* p = poolText(pool, text, text ? len : 0);
  if (p == nullptr) return RC_NO_MEMORY;
  *field = p;
  // The caches bits name the composed texts that read the field. While a valid flag stays set,
  // fmGetFullName, fmGetFullPath and fmGetNTWFullName answer with the stored text and do not look
  // at the fields again.
  invalidate(s, caches);
  return 0;
}
int setText(fileSpec_t* s, char** field, const char* text, unsigned caches) {
  // The object is tested here although the other overload tests it too, because its poolHandle is
  // read to make that call. Callers pass a null field together with a null object, and this return
  // comes before the field is used.
  if (s == nullptr) return RC_INVALID_PARM;
  return setText(s->poolHandle, s, field, text, text ? std::strlen(text) : 0, caches);
}
// The wide text is first narrowed into the pool and then copied by setText, so one call takes two
// pieces of the pool. A text that cannot be converted is reported as RC_NO_MEMORY, just like a
// full pool; a null text ends up as an empty one.
int setWide(fileSpec_t* s, char** field, const wchar_t* text, unsigned caches) {
  if (s == nullptr) return RC_INVALID_PARM;
  bool failed = false;
  char* p = poolNarrow(s->poolHandle, text, &failed);
  if (failed) return RC_NO_MEMORY;
  return setText(s, field, p, caches);
}
// Drops one trailing '/'.
size_t lenNoTrailingSlash(const char* t) {
  // Works on the length so that the caller's text stays unchanged: "/vol1/" gives 5, "/" gives 0,
  // and "a//" gives 2 because a single slash is dropped. A null text gives 0.
  size_t n = t ? std::strlen(t) : 0;
  if (n > 0 && t[n - 1] == '/') --n;
  return n;
}
// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 can have.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

// No cache is dropped because no composed name reads the aggregate name. The object test inside
// the argument avoids forming a field address from a null object; setText then returns the error.
int fmSetAggrName(fileSpec_t* s, const char* t) { return setText(s, s ? &s->aggrName : nullptr, t, 0); }
// The file space can be part of the full name, the full path and the server form, so all three
// have to be composed again.
int fmSetFileSpace(fileSpec_t* s, const char* t) { return setText(s, s ? &s->fs : nullptr, t, C_ALL); }
int fmSetFileSpace(fileSpec_t* s, const wchar_t* t) { return setWide(s, s ? &s->fs : nullptr, t, C_ALL); }
int fmSetPathName(fileSpec_t* s, const char* t) {
  // folderSeen marks the stored folderDev and folderIno as known. They describe the old path, so
  // the mark is cleared before the new path is set.
  if (s) s->folderSeen = 0;
  return setText(s, s ? &s->hl : nullptr, t, C_ALL);
}
int fmSetPathName(fileSpec_t* s, const wchar_t* t) {
  if (s) s->folderSeen = 0;
  return setWide(s, s ? &s->hl : nullptr, t, C_ALL);
}
int fmSetFileName(fileSpec_t* s, const char* t) {
  // The full path is composed without ll, so its cached text stays right when the file name
  // changes and is kept.
  return setText(s, s ? &s->ll : nullptr, t, C_FULLNAME | C_NTW);
}
int fmSetFileName(fileSpec_t* s, const wchar_t* t) {
  return setWide(s, s ? &s->ll : nullptr, t, C_FULLNAME | C_NTW);
}
int fmzSetPathName(fileSpec_t* s, const char* t, size_t count) {
  if (s == nullptr) return RC_INVALID_PARM;
  s->folderSeen = 0;
  // The text need not end in a null byte within count: "abcdef" with count 3 stores "abc". A null
  // byte that comes earlier ends the text there.
  return setText(s->poolHandle, s, &s->hl, t, t ? strnlen(t, count) : 0, C_ALL);
}
int fmzSetFileName(fileSpec_t* s, const char* t, size_t count) {
  if (s == nullptr) return RC_INVALID_PARM;
  return setText(s->poolHandle, s, &s->ll, t, t ? strnlen(t, count) : 0, C_ALL);
}
int fmSetVolume(fileSpec_t* s, const char* t) {
  if (s == nullptr) return RC_INVALID_PARM;
  return setText(s->poolHandle, s, &s->volume, t, lenNoTrailingSlash(t), C_NTW);
}
int fmSetNTWServer(fileSpec_t* s, const char* t) {
  if (s == nullptr) return RC_INVALID_PARM;
  // One leading '/' is skipped by moving the local pointer, so "/SRV" is stored as "SRV" and the
  // caller's text is not altered.
  if (t != nullptr && t[0] == '/') ++t;
  return setText(s, &s->serverName, t, C_NTW);
}
int fmSetNTWAgent(fileSpec_t* s, const char* t) {
  return setText(s, s ? &s->targetService : nullptr, t, C_NTW);
}

// These setters take the pool from the caller instead of from the object. The stored text lives as
// long as that pool, so the pool must not be destroyed while the object is still in use.
#define FM_MP_SETTER(fn, field, caches)                                    \
  int fn(int pool, fileSpec_t* s, const char* t) {                         \
    if (s == nullptr) return RC_INVALID_PARM;                                          \
    return setText(pool, s, &s->field, t, t ? std::strlen(t) : 0, caches); \
  }
FM_MP_SETTER(fmMPSetAggrName, aggrName, 0)
FM_MP_SETTER(fmMPSetFileSpace, fs, C_ALL)
FM_MP_SETTER(fmMPSetPathName, hl, C_ALL)
FM_MP_SETTER(fmMPSetFileName, ll, C_FULLNAME | C_NTW)
FM_MP_SETTER(fmMPSetVolume, volume, C_NTW)
FM_MP_SETTER(fmMPSetNTWServer, serverName, C_NTW)
FM_MP_SETTER(fmMPSetNTWAgent, targetService, C_NTW)
#undef FM_MP_SETTER

int fmSetFsServerCorr(fileSpec_t* s, const char* t) { return setText(s, s ? &s->fsServerCorr : nullptr, t, 0); }
// The virtual names, like the other texts set with a cache mask of 0, are not read by the
// composing functions, so cached names stay valid.
int fmSetVirtualFSName(fileSpec_t* s, const char* t) { return setText(s, s ? &s->virtualFSName : nullptr, t, 0); }
int fmSetVirtualFSName(fileSpec_t* s, const wchar_t* t) { return setWide(s, s ? &s->virtualFSName : nullptr, t, 0); }
int fmSetVirtualHLName(fileSpec_t* s, const char* t) { return setText(s, s ? &s->virtualHLName : nullptr, t, 0); }
int fmSetVirtualHLName(fileSpec_t* s, const wchar_t* t) { return setWide(s, s ? &s->virtualHLName : nullptr, t, 0); }
int fmSetNTDSPath(fileSpec_t* s, const char* t) { return setText(s, s ? &s->ntdsPath : nullptr, t, 0); }
int fmSetNTDSPath(fileSpec_t* s, const wchar_t* t) { return setWide(s, s ? &s->ntdsPath : nullptr, t, 0); }
// The alternative names take no part in a composition until fmSwapAltName exchanges them with hl
// and ll, and that function drops the caches itself.
int fmSetAltPathName(fileSpec_t* s, const char* t) { return setText(s, s ? &s->altPathName : nullptr, t, 0); }
int fmSetAltFileName(fileSpec_t* s, const char* t) { return setText(s, s ? &s->altFileName : nullptr, t, 0); }
int fmSetNewPathName(fileSpec_t* s, const char* t) { return setText(s, s ? &s->newPathName : nullptr, t, 0); }
int fmSetNewFileName(fileSpec_t* s, const char* t) { return setText(s, s ? &s->newFileName : nullptr, t, 0); }
int fmSetClientEncrKey(fileSpec_t* s, const char* t) { return setText(s, s ? &s->clientEncrKey : nullptr, t, 0); }

int fmSetMacHfsFsName(fileSpec_t* s, const char* t) {
  if (s == nullptr) return RC_INVALID_PARM;
  // Here an empty text is stored as a null pointer, unlike in the other text fields. Readers must
  // therefore test macHfsFsName for null, as fmPrintFileSpec does.
  if (t == nullptr || t[0] == '\0') {
    s->macHfsFsName = nullptr;
    return 0;
  }
  return setText(s, &s->macHfsFsName, t, 0);
}

// Snapshot and filer texts: a missing object is no error.
#define FM_SOFT_SETTER(fn, field)                           \
  int fn(fileSpec_t* s, const char* t) {                    \
    if (s == nullptr) return 0;                             \
    return setText(s, &s->field, t, 0);                     \
  }
FM_SOFT_SETTER(fmSetBaseSnapshot, baseSnapshot)
FM_SOFT_SETTER(fmSetDiffSnapshot, diffSnapshot)
FM_SOFT_SETTER(fmSetOntapVerString, ontapVerString)
FM_SOFT_SETTER(fmSetFilerUser, filerUser)
FM_SOFT_SETTER(fmSetFilerHost, filerHost)
#undef FM_SOFT_SETTER

int fmSetVolNameAlias(fileSpec_t* s, const char* t) { return setText(s, s ? &s->volNameAlias : nullptr, t, 0); }
int fmSetActualVolName(fileSpec_t* s, const char* t) { return setText(s, s ? &s->actualVolName : nullptr, t, 0); }
int fmSetActualVolume(fileSpec_t* s, const char* t) {
  if (s == nullptr) return RC_INVALID_PARM;
  // No cache bit is needed: while an alias is in use, the actual full name and path that read this
  // volume are composed anew on each call.
  return setText(s->poolHandle, s, &s->actualVolume, t, lenNoTrailingSlash(t), 0);
}

// A null text is refused here instead of being stored as an empty one, so these fields keep their
// former value when the caller has nothing to set.
#define FM_STRICT_SETTER(fn, field)                         \
  int fn(fileSpec_t* s, const char* t) {                    \
    if (s == nullptr || t == nullptr) return RC_INVALID_PARM;           \
    return setText(s, &s->field, t, 0);                     \
  }
FM_STRICT_SETTER(fmSetDeltaFileName, deltaFileName)
FM_STRICT_SETTER(fmSetTempRawEfsFileName, tempRawFileName)
FM_STRICT_SETTER(fmSetSystemObjectName, systemObjectName)
#undef FM_STRICT_SETTER

// ---- Values -------------------------------------------------------------------

#define FM_VALUE(fn, type, field)   \
  int fn(fileSpec_t* s, type v) {   \
    if (s == nullptr) return RC_INVALID_PARM;   \
    s->field = v;                   \
    return 0;                       \
  }
FM_VALUE(fmSetfsID, uint32_t, fsID)
FM_VALUE(fmSetTsaType, uint16_t, tsaType)
FM_VALUE(fmSetnwremoteSrv, int32_t, nwRemoteSrv)
FM_VALUE(fmSetNameSpace, uint32_t, nameSpace)
FM_VALUE(fmSetLocalNameSpace, uint32_t, nameSpace)
FM_VALUE(fmSetConnection, void*, connection)
FM_VALUE(fmSetCorrEntry, void*, corrEntry)
FM_VALUE(fmSetMountEntry, void*, mountEntry)
FM_VALUE(fmSetBIsMacHfsFS, int32_t, bIsMacHfsFS)
FM_VALUE(fmSetFsIsUncName, int32_t, fsIsUncName)
FM_VALUE(fmSetFsIsLocal, int32_t, fsIsLocal)
FM_VALUE(fmSetFnIsRoot, int32_t, fnIsRoot)
FM_VALUE(fmSetLongNameInfo, int32_t, longNameInfo)
FM_VALUE(fmSetServerNameSpace, uint32_t, serverNameSpace)
FM_VALUE(fmSetUseAltName, int32_t, useAltName)
FM_VALUE(fmSetDoRename, int32_t, doRename)
FM_VALUE(fmSetDoRenameAlways, int32_t, doRenameAlways)
FM_VALUE(fmSetRenameToNameSpace, uint32_t, renameToNameSpace)
FM_VALUE(fmSetFsIsVMP, int32_t, fsIsVMP)
FM_VALUE(fmSetMntPntFlag, int32_t, mntPntFlag)
FM_VALUE(fmSetNetAppNfsFlag, int32_t, netAppNfsFlag)
FM_VALUE(fmSetSnapDiffIncrFlag, int32_t, snapDiffIncrFlag)
FM_VALUE(fmSetAfsDfsFS, uint32_t, afsDfsFS)
FM_VALUE(fmSetReadStartsRecall, uint32_t, readStartsRecall)
FM_VALUE(fmSetPreviewSize, uint64_t, previewSize)
FM_VALUE(fmSetMigrStubSize, uint64_t, migrStubSize)
#undef FM_VALUE

#define FM_SOFT_VALUE(fn, type, field) \
  void fn(fileSpec_t* s, type v) {     \
    if (s != nullptr) s->field = v;    \
  }
FM_SOFT_VALUE(fmSetFsCsType, uint8_t, fsCsType)
FM_SOFT_VALUE(fmSetSystemObjectType, uint32_t, systemObjectType)
FM_SOFT_VALUE(fmSetBaseSnapshotTime, int64_t, baseSnapshotTime)
FM_SOFT_VALUE(fmSetDiffSnapshotTime, int64_t, diffSnapshotTime)
FM_SOFT_VALUE(fmSetBaseSnapshotCreatedFlag, int32_t, baseSnapshotCreated)
FM_SOFT_VALUE(fmSetDiffSnapshotCreatedFlag, int32_t, diffSnapshotCreated)
#undef FM_SOFT_VALUE

void fmSetFsBasicType(fileSpec_t* s, uint32_t type) {
  if (s == nullptr) {
    // The function returns nothing, so the trace is the one sign that a null object was passed.
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "fmSetFsBasicType: fileSpec is NULL!\n");
    return;
  }
  s->fsBasicType = type;
}

int fmSetDriveLetter(fileSpec_t* s, char c) {
  if (s == nullptr) return RC_INVALID_PARM;
  // Stored in upper case, so 'c' gives the prefix "C:" in composed names. A value of 0 stays 0,
  // which prefixOf reads as no drive.
  s->driveLetter = upper(c);
  return 0;
}

int fmSetActualDriveLetter(fileSpec_t* s, char c) {
  if (s == nullptr) return RC_INVALID_PARM;
  s->actualDriveLetter = upper(c);
  return 0;
}

int fmSetSnapHandle(fileSpec_t* s, uint32_t handle) {
  if (s == nullptr) return RC_NO_MEMORY;
  s->snapHandle = handle;
  return 0;
}

int fmSetDirDelimiter(fileSpec_t* s, char c) {
  if (s == nullptr) return RC_INVALID_PARM;
  s->dirDelimiter = c;
  // The character and its text form have to change together: fmMoveHLtoLL searches for the
  // character, while the compositions compare the prefix with the text.
  s->dirDelimiterStr[0] = c;
  s->dirDelimiterStr[1] = '\0';
  invalidate(s, C_ALL);
  return 0;
}

int fmSetSrvDelimiter(fileSpec_t* s, char c) {
  if (s == nullptr) return RC_INVALID_PARM;
  s->srvDelimiter = c;
  s->srvDelimiterStr[0] = c;
  s->srvDelimiterStr[1] = '\0';
  invalidate(s, C_ALL);
  return 0;
}

int fmSetVolDelimiter(fileSpec_t* s, const char* text) {
  if (s == nullptr) return RC_INVALID_PARM;
  // strncpy writes no end mark when the text has two or more characters, so the field is cleared
  // first. InitFileSpec fills three bytes of it, which leaves the third as the terminator: ":/x"
  // is kept as ":/".
  std::memset(s->volDelimiter, 0, sizeof s->volDelimiter);
  if (text != nullptr) std::strncpy(s->volDelimiter, text, 2);
  invalidate(s, C_ALL);
  return 0;
}

int fmSetDelimiters(fileSpec_t*, int) { return 0; }

// ---- Getters ---------------------------------------------------------------------

uint32_t fmGetSnapHandle(fileSpec_t* s) { return s ? s->snapHandle : 0; }
const char* fmGetVolNameAlias(fileSpec_t* s) { return s ? s->volNameAlias : nullptr; }
const char* fmGetBaseSnapshot(fileSpec_t* s) { return s ? s->baseSnapshot : nullptr; }
const char* fmGetDiffSnapshot(fileSpec_t* s) { return s ? s->diffSnapshot : nullptr; }
const char* fmGetOntapVerString(fileSpec_t* s) { return s ? s->ontapVerString : nullptr; }
const char* fmGetFilerUser(fileSpec_t* s) { return s ? s->filerUser : nullptr; }
const char* fmGetFilerHost(fileSpec_t* s) { return s ? s->filerHost : nullptr; }
int64_t fmGetBaseSnapshotTime(fileSpec_t* s) { return s ? s->baseSnapshotTime : 0; }
int64_t fmGetDiffSnapshotTime(fileSpec_t* s) { return s ? s->diffSnapshotTime : 0; }
int32_t fmGetBaseSnapshotCreatedFlag(fileSpec_t* s) { return s ? s->baseSnapshotCreated : 0; }
int32_t fmGetDiffSnapshotCreatedFlag(fileSpec_t* s) { return s ? s->diffSnapshotCreated : 0; }
// A null object gives the same all-ones value that InitFileSpec stores, so it looks like an object
// on which nothing was set. fmGetPreviewSize follows the same rule.
uint32_t fmGetReadStartsRecall(fileSpec_t* s) { return s ? s->readStartsRecall : 0xFFFFFFFFu; }
uint64_t fmGetPreviewSize(fileSpec_t* s) { return s ? s->previewSize : ~uint64_t{0}; }
int32_t fmIsCaseSensitive(fileSpec_t* s) { return s ? s->bIsFSCaseSensitive : 1; }

const char* fmGetActualFileSpace(fileSpec_t* s) {
  if (s == nullptr) return nullptr;
  // While the alias is in use, fs holds the alias and actualVolName the real file space; otherwise
  // fs is the real one.
  return s->useVolAlias ? s->actualVolName : s->fs;
}

char* fmGetRealVolume(fileSpec_t* s) {
  if (s == nullptr) return nullptr;
  // Returns a fresh copy, so the caller may change it without touching the object. Each call takes
  // more of the object's pool, and the copy ends with that pool.
  return poolText(s->poolHandle, s->volume);
}

static void timeStampStr(int64_t t, char* out) {
  const time_t secs = static_cast<time_t>(t);
  struct tm tm {};
  // The time is broken down as UTC. A value whose year does not fit struct tm makes gmtime_r fail,
  // and the caller then gets an empty string. The size of out is not checked, so it must hold the
  // whole formatted date.
  if (gmtime_r(&secs, &tm) == nullptr) {
    out[0] = '\0';
    return;
  }
  nfDate d{};
  dateConvert(&tm, &d);
  dateNfDateToString(&d, out);
}

void fmGetBaseTimeStampStr(fileSpec_t* s, char* out) {
  if (s != nullptr && out != nullptr) timeStampStr(s->baseSnapshotTime, out);
}
void fmGetDiffTimeStampStr(fileSpec_t* s, char* out) {
  if (s != nullptr && out != nullptr) timeStampStr(s->diffSnapshotTime, out);
}

int fmSetSystemObjectSpec(fileSpec_t*, void*) { return 0; }
// No file system of this platform asks for a status bit or a per-object size check.
int fmSetFSStatusFlagBits(fileSpec_t* s) { return s == nullptr ? -1 : 0; }
int fmIsFileSizeChecked(fileSpec_t* s) { return s == nullptr ? 1 : 0; }

// ---- File-system examination ------------------------------------------------------

namespace {
// Two independent slots for the examination function. They are atomic, so one thread may set a
// function while another runs fmStatFS.
std::atomic<fmStatFSFn_t> statFSFn{nullptr};
std::atomic<fmStatFSFn_t> installedStatFSFn{nullptr};
}

void fmSetStatFSFn(fmStatFSFn_t fn) { statFSFn.store(fn); }

// Hands back the function that was installed before, so that a caller can put it back later.
fmStatFSFn_t fmInstallStatFS(fmStatFSFn_t fn) { return installedStatFSFn.exchange(fn); }

int fmStatFS(fileSpec_t* fspec, uint32_t* basicType, int32_t* caseSensitive) {
  if (fspec == nullptr) return RC_INVALID_PARM;
  fmStatFSFn_t fn = statFSFn.load();
  // The function from fmSetStatFSFn goes first and the installed one is the fallback; setting the
  // first to null brings the installed one back into use. Each slot is loaded once, so the pointer
  // tested is the pointer called.
  if (fn == nullptr) fn = installedStatFSFn.load();
  if (fn != nullptr) return fn(fspec, basicType, caseSensitive);
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "fmStatFS: no file-system examination is installed.\n");
  return RC_UNEXPECTED;
}
