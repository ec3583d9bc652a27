// The include-exclude list.
#include "common/opt/ie/inclexcl.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

#include "common/opt/ie/ieoptval.h"
#include "common/opt/ie/ieunicode.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/opt/base/optutil.h"
#include "common/string/tokutil.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/psfile.h"
#include "common/unx/pssmall.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/tokfile.h"
#include "common/ut/trace.h"

namespace {

constexpr size_t kStatement = 1280;
constexpr size_t kLine = OPT_LINE_MAX + 1;

// One row of a system name table. Name and mode must both fit, so ALL is accepted only for an
// include and the other names only for an exclude; EXCLUDE of the system object ALL finds no row
// and is refused.
struct NameRow {
  const char* name;
  uint32_t value;
  uint16_t mode;
};
const NameRow sysObjTable[] = {
    {"ALL", 0x80000000u, IE_MODE_INCLUDE},      {"ACTIVEDIRECTORY", 0x200, IE_MODE_EXCLUDE},
    {"CERTSERVERDB", 0x10000, IE_MODE_EXCLUDE}, {"CLUSTERDB", 0x100, IE_MODE_EXCLUDE},
    {"COMPLUSDB", 0x8000, IE_MODE_EXCLUDE},     {"EVENTLOG", 0x40000, IE_MODE_EXCLUDE},
    {"FRS", 0x1000, IE_MODE_EXCLUDE},           {"REGISTRY", 0x20000, IE_MODE_EXCLUDE},
    {"RSM", 0x80, IE_MODE_EXCLUDE},             {"SYSFILES", 0x4000, IE_MODE_EXCLUDE},
    {"SYSVOL", 0x2000, IE_MODE_EXCLUDE},        {"WMI", 0x200000, IE_MODE_EXCLUDE},
};
const NameRow sysStateTable[] = {{"ALL", 0x4000000u, IE_MODE_INCLUDE}};
const NameRow sysServiceTable[] = {{"ALL", 0x4000000u, IE_MODE_INCLUDE}};

// Indexed directly by the function code, so the order of the texts must follow the IE_FN_
// numbering. A new function needs its text here and a new upper bound in mxGetDisplayFunction.
const char* const kFunctionText[] = {
    "unknown", "All",      "Archive", "Backup",       "HSM",          "HSM Impl",      "Dir",
    "File",    "File.Backup", "File.Spacemgmt", "FS", "Image",       "Encrypt",       "Compress",
    "Subfile", "SystemObject", "NAS",  "Restore",      "SystemState",  "SystemService", "Symlink",
    "Size",    "Dedup",    "KVT VSS", "VmDisk",       "VM",           "VAPP",
};

specialchars setOf(int code) {
  specialchars s{};
  mxSetSpecialChars(code, &s);
  return s;
}

// An unchecked downcast: the option callbacks work only when the object passed to them really is a
// clientOptions.
clientOptions* storeOf(optionObject* o) { return static_cast<clientOptions*>(o); }

// The mode ProcIEFile sets while it reads a DFS file is what steers the add functions to the DFS
// lists; a null store counts as not DFS.
bool dfsMode(const clientOptions* o) { return o && o->validMode == VM_DFSIEFILE; }

// Turns the pattern compiler's codes into those of this module. The two delimiter codes pass
// through unchanged, and a code not known here is traced and reported as too big, so a failure
// never turns into 0.
int mapCompileRc(int rc) {
  switch (rc) {
    case 0: return 0;
    case MX_RC_TOO_BIG: return IE_RC_TOO_BIG;
    case MX_RC_NOT_CLOSED: return IE_RC_NOT_CLOSED;
    case MX_RC_NO_DELIM_AFTER:
    case MX_RC_NO_DELIM_BEFORE: return rc;
    default:
      TRACE_VA(TR_INCLEXCL, trSrcFile, __LINE__, "Include-exclude pattern compile failed with %d.\n", rc);
      return IE_RC_TOO_BIG;
  }
}

std::string narrowOf(const wchar_t* w) {
  std::string out;
  mbstate_t st{};
  char buf[MB_LEN_MAX];
  for (const wchar_t* p = w; p && *p; ++p) {
    // Values 0xDC80 to 0xDCFF stand for single raw bytes and are put back as such: 0xDCE9 becomes
    // the byte 0xE9. They have to be caught before wcrtomb, which handles real characters.
    if (*p >= 0xDC80 && *p <= 0xDCFF) {
      out += static_cast<char>(*p - 0xDC00);
      continue;
    }
    size_t n = wcrtomb(buf, *p, &st);
    if (n == static_cast<size_t>(-1)) {
      out += '?';
      // After a failed conversion the shift state is unspecified, so it starts afresh before the
      // next character.
      st = mbstate_t{};
    } else {
      out.append(buf, n);
    }
  }
  return out;
}

std::wstring wideOf(const char* s) {
  // One wide character for each byte plus the terminator is enough, since no character takes less
  // than one byte. The string is then cut to the count mxWiden returns.
  std::wstring w(strlen(s ? s : "") + 1, L'\0');
  size_t n = mxWiden(s, w.data(), w.size());
  w.resize(n);
  return w;
}

// Frees a statement that is no longer linked, or was never linked. The compiled pattern lies in
// the same block as the record and goes with it, while the class and the text are blocks of their
// own.
void freeStatement(mxInclExcl* e) {
  if (!e) return;
  CleanUpOptValues(e);
  if (e->mgmtClass) zorFree(e->mgmtClass, trSrcFile, __LINE__);
  if (e->text) zorFree(e->text, trSrcFile, __LINE__);
  zorFree(e, trSrcFile, __LINE__);
}

void freeStatements(mxInclExcl** list) {
  mxInclExcl* e = *list;
  while (e) {
    // The link is read before the record is freed, as it lives inside that record.
    mxInclExcl* n = e->next;
    freeStatement(e);
    e = n;
  }
  *list = nullptr;
}

void freeDirExcl(mxDirExcl* d) {
  if (!d) return;
  if (d->text) zorFree(d->text, trSrcFile, __LINE__);
  zorFree(d, trSrcFile, __LINE__);
}

void freeDirExcls(mxDirExcl** list) {
  mxDirExcl* d = *list;
  while (d) {
    mxDirExcl* n = d->next;
    freeDirExcl(d);
    d = n;
  }
  *list = nullptr;
}

// Puts a copy of the text at the head of the raw list, so that list runs from the newest statement
// to the oldest. When memory runs out, nothing is linked and nothing is kept.
bool prependRaw(inclExclObj* obj, const std::string& text) {
  auto* r = static_cast<ieRawStmt*>(zorMalloc(sizeof(ieRawStmt), trSrcFile, __LINE__));
  if (!r) return false;
  r->text = optStrDup(text.c_str());
  if (!r->text) {
    zorFree(r, trSrcFile, __LINE__);
    return false;
  }
  r->next = obj->rawList;
  obj->rawList = r;
  return true;
}

// Gives the readable form of a compiled pattern, or an empty string when it cannot be displayed.
std::string displayOf(const int32_t* compiled) {
  char buf[kStatement];
  return mxDisplayPattern(compiled, buf, sizeof buf) == 0 ? buf : "";
}

// A compiled pattern copied into a block of its own: the record of size base with
// room for the words; null when memory runs out.
template <typename T>
T* allocWithPattern(const std::vector<int32_t>& words, int used) {
  // The used value is a count of bytes, not of words, so it is added to the record size as it is.
  size_t bytes = sizeof(T) + static_cast<size_t>(used);
  // Zeroed memory matters here: the fields a caller does not set, such as hasText, value,
  // sourceNumber and next, must start as 0.
  auto* r = static_cast<T*>(zorCalloc(1, bytes, trSrcFile, __LINE__));
  if (!r) return nullptr;
  memcpy(r->compiled, words.data(), static_cast<size_t>(used));
  r->compiledBytes = used;
  return r;
}

// The file layer's object and its lock.
std::mutex gFsMutex;
// Holds a reference of its own and is read or replaced only with gFsMutex held.
inclExclObj* gFsObject = nullptr;

}  // namespace

// ---- Creation and clean-up ------------------------------------------------------------------

inclExclObj* new_InclExclObject() {
  // The zeroed block gives empty lists, so only the parts that must not be zero are set below.
  auto* obj = static_cast<inclExclObj*>(zorCalloc(1, sizeof(inclExclObj), trSrcFile, __LINE__));
  if (!obj) return nullptr;
  // The list frees its names through this destructor, so a name put into it has to be a heap block
  // of its own.
  obj->fileNames = new_LinkedList(StandardFreeDestructor, 0);
  if (!obj->fileNames) {
    zorFree(obj, trSrcFile, __LINE__);
    return nullptr;
  }
  mxSetSpecialChars(MX_SET_STANDARD, &obj->specialChars);
  // The anchor points at a list head inside this same object, so the object must not be copied
  // byte by byte.
  obj->anchor = &obj->fileInExList;
  obj->refs = 1;
  return obj;
}

// Empties the object but leaves it usable: the reference count, the special characters and the
// file name list itself stay, so statements can be added again afterwards. The release of the last
// reference also goes through here.
void cleanUp_InclExclObject(inclExclObj* obj) {
  if (!obj) return;
  freeStatements(&obj->fileInExList);
  freeStatements(&obj->dfsFileInExList);
  freeStatements(&obj->sizeList);
  while (obj->rawList) {
    ieRawStmt* n = obj->rawList->next;
    zorFree(obj->rawList->text, trSrcFile, __LINE__);
    zorFree(obj->rawList, trSrcFile, __LINE__);
    obj->rawList = n;
  }
  freeDirExcls(&obj->dirExList);
  freeDirExcls(&obj->fsExList);
  freeDirExcls(&obj->dfsDirExList);
  if (obj->fileNames) obj->fileNames->llDeleteAllItems(obj->fileNames);
  obj->anchor = &obj->fileInExList;
}

int ResetIncludeExcludeList(inclExclObj* obj) {
  cleanUp_InclExclObject(obj);
  return 0;
}

// Takes one more reference and hands the same pointer back, so the call can stand inside an
// assignment. Null passes through. Each reference taken is given up with delete_InclExclObject.
inclExclObj* inclExclRetain(inclExclObj* obj) {
  if (obj) __atomic_add_fetch(&obj->refs, 1, __ATOMIC_ACQ_REL);
  return obj;
}

void delete_InclExclObject(inclExclObj* obj) {
  // Only the caller that brings the count to 0 goes on to free: with two holders the first call
  // leaves 1 and returns. The acquire-release order makes the other holders' earlier writes
  // visible to the thread that frees.
  if (!obj || __atomic_sub_fetch(&obj->refs, 1, __ATOMIC_ACQ_REL) > 0) return;
  cleanUp_InclExclObject(obj);
  delete_LinkedList(obj->fileNames);
  zorFree(obj, trSrcFile, __LINE__);
}

// ---- Adding -----------------------------------------------------------------------------------

void SetFileAnchorList(inclExclObj* obj, int function, uint32_t, uint32_t context) {
  // Chooses the list the next statement goes to. The size function is tested first, so a size
  // statement goes to its own list even while a DFS file is read. The choice stays in obj->anchor,
  // where mxIECallBack later finds the new statement.
  if (!obj) return;
  if (function == IE_FN_SIZE) obj->anchor = &obj->sizeList;
  else if (context == VM_DFSIEFILE) obj->anchor = &obj->dfsFileInExList;
  else obj->anchor = &obj->fileInExList;
}

// Compiles the pattern and links a new statement. With placement 0 it goes to the head of its
// list, and since the checks take the first match, the statement added last wins. With add 0 only
// the compile is tried and nothing is stored. The source fields are left for the caller, except
// that a nonzero placement sets sourceNumber.
int AddIncludeExcludeEntry(clientOptions* o, int add, const wchar_t* pattern, int mode, int function,
                           uint16_t source, int placement, unsigned sourceNumber, int caseRule) {
  if (!o || !o->includeExclude || !pattern) return RC_INVALID_PARM;
  inclExclObj* obj = o->includeExclude;
  const bool dfs = dfsMode(o);
  SetFileAnchorList(obj, function, o->featureMask, o->validMode);
  // The capacity is counted in bytes and the words have four each, hence the division; mxCompile
  // is given the byte count.
  std::vector<int32_t> words(MX_PATTERN_CAPACITY / 4);
  int used = 0;
  // DFS goes before NAS, so a NAS statement met while a DFS file is read is compiled in DFS mode.
  unsigned char cmode = dfs ? MX_MODE_DFS : function == IE_FN_NAS ? MX_MODE_NAS : MX_MODE_STANDARD;
  int rc = mapCompileRc(mxCompile(pattern, words.data(), MX_PATTERN_CAPACITY, &used, obj->specialChars, cmode));
  if (rc != 0 || add == 0) return rc;

  auto* e = allocWithPattern<mxInclExcl>(words, used);
  if (!e) return RC_NO_MEMORY;
  e->mode = static_cast<uint16_t>(mode);
  e->function = static_cast<uint8_t>(function);

  auto pushFront = [](mxInclExcl** list, mxInclExcl* n) {
    n->next = *list;
    *list = n;
  };

  // System statements name a fixed object instead of a path. They are looked up in the tables,
  // stored by value, and linked into fileInExList whatever the anchor says.
  if (function == IE_FN_SYSOBJECT || function == IE_FN_SYSSTATE || function == IE_FN_SYSSERVICE) {
    const NameRow* rows = function == IE_FN_SYSOBJECT ? sysObjTable
                          : function == IE_FN_SYSSTATE ? sysStateTable : sysServiceTable;
    size_t count = function == IE_FN_SYSOBJECT ? sizeof sysObjTable / sizeof *sysObjTable : 1;
    std::string name = narrowOf(pattern);
    for (size_t i = 0; i < count; ++i) {
      if (rows[i].mode == mode && strcasecmp(rows[i].name, name.c_str()) == 0) {
        e->value = rows[i].value;
        pushFront(&obj->fileInExList, e);
        return 0;
      }
    }
    // A service to exclude that is not in the table is kept by its name. Its hasText flag
    // separates the two kinds later: CheckSysWriterExclude compares the names, and
    // CheckSysObjExclude passes over such entries.
    if (function == IE_FN_SYSSERVICE && mode == IE_MODE_EXCLUDE && !name.empty() && strcasecmp(name.c_str(), "ALL") != 0) {
      e->text = optStrDup(name.c_str());
      if (!e->text) {
        freeStatement(e);
        return RC_NO_MEMORY;
      }
      e->hasText = 1;
      pushFront(&obj->fileInExList, e);
      return 0;
    }
    freeStatement(e);
    return RC_INVALID_PARM;
  }

  // A disk statement is linked without text and without a search for duplicates, because the
  // pattern does not yet tell which disk is meant. The callback reads the disk name from the next
  // token and stores it as the text.
  if (function == IE_FN_VMDISK) {
    if (!*pattern) {
      freeStatement(e);
      return RC_INVALID_PARM;
    }
    pushFront(obj->anchor, e);
    return 0;
  }

  e->text = optStrDup(narrowOf(pattern).c_str());
  if (!e->text) {
    freeStatement(e);
    return RC_NO_MEMORY;
  }
  e->hasText = 1;
  if (dfs) {
    // In DFS mode an equal statement is dropped with return code 0 and the older one stays. The
    // caller can tell only from the unchanged list head, which mxIECallBack compares. Case counts
    // here whatever caseRule says.
    for (mxInclExcl* d = obj->dfsFileInExList; d; d = d->next) {
      if (d->hasText && d->mode == e->mode && d->function == e->function && strcmp(d->text, e->text) == 0 &&
          placement == 0) {
        freeStatement(e);
        return 0;
      }
    }
  } else {
    for (mxInclExcl* d = *obj->anchor; d; d = d->next) {
      if (!d->hasText || d->mode != e->mode || d->function != e->function) continue;
      // A caseRule of 1 compares exactly; other values ignore case, so /Home and /home then count
      // as the same pattern.
      bool same = caseRule == 1 ? strcmp(d->text, e->text) == 0 : strcasecmp(d->text, e->text) == 0;
      if (!same || d->size != e->size || (function == IE_FN_DEDUP && d->dedupKind != e->dedupKind)) continue;
      // Bit 0x40 of clientBit silences the notice about the duplicate; the statement is added
      // either way.
      if (!(o->clientBit & 0x40)) {
        // The statement stays: the second copy is only reported.
        unsigned msg = (source & (SRC_SERVER | SRC_SERVER_FORCED)) ? 1497 : 1496;
        // The message function allocates the text it hands back, so it is freed here even though
        // it is not used further.
        char* text = nullptr;
        nlLogMessage(&text, msg, mode == IE_MODE_INCLUDE ? "INCLUDE " : "EXCLUDE ", e->text);
        if (text) zorFree(text, trSrcFile, __LINE__);
      }
      break;
    }
  }
  if (placement == 0) {
    pushFront(obj->anchor, e);
    return 0;
  }
  // A nonzero placement puts the statement behind the leading ones whose source number lies
  // between 1 and IE_SRC_FIRST_FILE - 1, and before the first with number 0 or from a file. With
  // the numbers 2, 3, 0 in the list, the new one lands between 3 and 0.
  e->sourceNumber = sourceNumber;
  mxInclExcl** link = dfs ? &obj->dfsFileInExList : &obj->fileInExList;
  while (*link && !((*link)->sourceNumber == 0 || (*link)->sourceNumber >= IE_SRC_FIRST_FILE)) link = &(*link)->next;
  e->next = *link;
  *link = e;
  return 0;
}

int AddIncludeExcludeEntry(clientOptions* o, int add, const char* pattern, int mode, int function, uint16_t source,
                           int placement, unsigned sourceNumber, int caseRule) {
  if (!pattern) return RC_INVALID_PARM;
  std::wstring w = wideOf(pattern);
  return AddIncludeExcludeEntry(o, add, w.c_str(), mode, function, source, placement, sourceNumber, caseRule);
}

// Adds a directory or file-space exclude at the head of its list. A file space has one list for
// both modes, while directories have a separate DFS list. Source number and option source stay 0
// until the caller fills them in through the list head.
int mxAddExcludeEntry(clientOptions* o, const wchar_t* pattern, int isDir) {
  if (!o || !o->includeExclude || !pattern) return RC_INVALID_PARM;
  inclExclObj* obj = o->includeExclude;
  const bool dfs = dfsMode(o);
  std::vector<int32_t> words(MX_PATTERN_CAPACITY / 4);
  int used = 0;
  int rc = mapCompileRc(mxCompile(pattern, words.data(), MX_PATTERN_CAPACITY, &used, obj->specialChars,
                                  dfs ? MX_MODE_DFS : MX_MODE_STANDARD));
  if (rc != 0) return rc;
  auto* d = allocWithPattern<mxDirExcl>(words, used);
  if (!d) return RC_NO_MEMORY;
  // The text is an empty string, not the pattern; whoever needs the pattern back gets it from the
  // compiled form with displayOf.
  d->text = optStrDup("");
  if (!d->text) {
    freeDirExcl(d);
    return RC_NO_MEMORY;
  }
  mxDirExcl** list = isDir ? (dfs ? &obj->dfsDirExList : &obj->dirExList) : &obj->fsExList;
  d->next = *list;
  *list = d;
  return 0;
}

int mxAddExcludeEntry(clientOptions* o, const char* pattern, int isDir) {
  if (!pattern) return RC_INVALID_PARM;
  std::wstring w = wideOf(pattern);
  return mxAddExcludeEntry(o, w.c_str(), isDir);
}

int AddExcludeDir(clientOptions* o, const wchar_t* pattern, unsigned sourceNumber) {
  int rc = mxAddExcludeEntry(o, pattern, 1);
  if (rc != 0) return rc;
  // The entry just added is the head of the list, and this choice must match the one in
  // mxAddExcludeEntry. The null checks were already made by that call, which would have returned
  // an error.
  mxDirExcl* d = dfsMode(o) ? o->includeExclude->dfsDirExList : o->includeExclude->dirExList;
  d->sourceNumber = sourceNumber;
  d->optSource = SRC_APPL;
  return 0;
}

int AddExcludeDir(clientOptions* o, const char* pattern, unsigned sourceNumber) {
  if (!pattern) return RC_INVALID_PARM;
  std::wstring w = wideOf(pattern);
  return AddExcludeDir(o, w.c_str(), sourceNumber);
}

// Removes each directory exclude whose displayed pattern equals the given one, ignoring case. The
// source number is that of the last entry removed and stays untouched when none matches.
// File-space excludes are not handled: with isDir 0 nothing happens.
int mxRemoveExcludeEntry(clientOptions* o, const char* pattern, int isDir, unsigned& sourceNumber) {
  if (!isDir || !o || !o->includeExclude || !pattern) return 0;
  inclExclObj* obj = o->includeExclude;
  mxDirExcl** link = dfsMode(o) ? &obj->dfsDirExList : &obj->dirExList;
  while (*link) {
    mxDirExcl* d = *link;
    if (strcasecmp(displayOf(d->compiled).c_str(), pattern) == 0) {
      sourceNumber = d->sourceNumber;
      *link = d->next;
      freeDirExcl(d);
      // The link already points at the following entry after the unlinking, so it must not
      // advance, or that entry would be skipped.
      continue;
    }
    link = &d->next;
  }
  return 0;
}

int RemoveExcludeDir(clientOptions* o, const char* pattern, unsigned& sourceNumber) {
  int rc = mxRemoveExcludeEntry(o, pattern, 1, sourceNumber);
  if (o && o->includeExclude && o->includeExclude->dirExList) o->includeExclude->dirExList->optSource = SRC_APPL;
  return rc;
}

int RemoveExcludeDir(clientOptions* o, const wchar_t* pattern, unsigned& sourceNumber) {
  if (!pattern) return 0;
  return RemoveExcludeDir(o, narrowOf(pattern).c_str(), sourceNumber);
}

// Has two ways to choose. A sourceNumber of -1 drops entries whose option source shares a bit with
// the mask, from the file, directory and file-space lists, DFS included. Otherwise a mask of
// SRC_ANY drops by source number, from the non-DFS file and directory lists only. Other
// combinations remove nothing.
void TypeFreeInExList(inclExclObj* obj, uint16_t sourceMask, int sourceNumber) {
  if (!obj) return;
  auto dropStatements = [&](mxInclExcl** list, bool byMask) {
    while (*list) {
      mxInclExcl* e = *list;
      bool drop = byMask ? (e->optSource & sourceMask) != 0 : e->sourceNumber == static_cast<uint32_t>(sourceNumber);
      if (drop) {
        *list = e->next;
        freeStatement(e);
      } else {
        // The link moves on only past an entry that stays; after a drop it already holds the
        // successor.
        list = &e->next;
      }
    }
  };
  auto dropDirs = [&](mxDirExcl** list, bool byMask) {
    while (*list) {
      mxDirExcl* d = *list;
      bool drop = byMask ? (d->optSource & sourceMask) != 0 : d->sourceNumber == static_cast<uint32_t>(sourceNumber);
      if (drop) {
        *list = d->next;
        freeDirExcl(d);
      } else {
        list = &d->next;
      }
    }
  };
  if (sourceNumber == -1) {
    dropStatements(&obj->fileInExList, true);
    dropStatements(&obj->dfsFileInExList, true);
    dropDirs(&obj->dirExList, true);
    dropDirs(&obj->dfsDirExList, true);
    dropDirs(&obj->fsExList, true);
  } else if (sourceMask == SRC_ANY) {
    dropStatements(&obj->fileInExList, false);
    dropDirs(&obj->dirExList, false);
  }
}

// Only an include for the size function is tested: it needs a management class that is not empty
// and a size other than 0. Other statements pass with 0. The test makes sense only after the
// option values have been parsed into the entry.
int mxVerifyFileInclExclEntry(long mode, long function, const mxInclExcl* e) {
  if (mode != IE_MODE_INCLUDE || function != IE_FN_SIZE || !e) return 0;
  if (!e->mgmtClass || !e->mgmtClass[0] || e->size == 0) return OPT_RC_INVALID;
  return 0;
}

// ---- The statement callback ----------------------------------------------------------------------

namespace {
// The pattern as it is stored: a virtual application's "::" separators become "&&", an
// image or file-space include matches below the space.  False when a separator is missing.
bool storedPattern(std::string& pat, int mode, int function) {
  // Both separators must be there with something after the second: a::b::c becomes a&&b&&c, while
  // a::b and a::b:: are refused. The replacement has the same length, so position b stays right
  // after the first one. The display turns them back.
  if (function == IE_FN_VAPP) {
    size_t a = pat.find("::");
    size_t b = a == std::string::npos ? a : pat.find("::", a + 2);
    if (b == std::string::npos || b + 2 >= pat.size()) return false;
    pat.replace(a, 2, "&&");
    pat.replace(b, 2, "&&");
  }
  if (function == IE_FN_IMAGE || (function == IE_FN_FS && mode == IE_MODE_INCLUDE)) {
    // The length is tested first because size() - 4 would wrap around for a shorter pattern and
    // compare would throw. A pattern that already ends in the suffix is left alone, so it is never
    // added twice.
    if (pat.size() < 4 || pat.compare(pat.size() - 4, 4, "/*/*") != 0) pat += "/*/*";
  }
  return true;
}
}  // namespace

// Handles one include or exclude statement: it takes the pattern token, adds the entry, then reads
// the class or option values from what is left of the value. Alongside, it builds a normalised
// statement text for the raw list. The entry has to be added first, since the later tokens are
// stored into it.
int mxIECallBack(optionObject* options, char* value, char* keyword, int line, const optionEntry* entry, int add,
                 uint16_t source) {
  clientOptions* o = storeOf(options);
  if (!o || !entry) return OPT_RC_INVALID;
  inclExclObj* obj = o->includeExclude;
  if (!obj) return RC_NO_MEMORY;
  // The option table row carries the mode and the function, so one callback serves the whole
  // family of statements.
  const int mode = static_cast<int>(entry->param1), function = static_cast<int>(entry->param2);
  if (mode != IE_MODE_INCLUDE && mode != IE_MODE_EXCLUDE) return OPT_RC_INVALID;
  std::string v = value ? value : "";
  // 1. A value wholly quoted by the program loses its quotes.
  if (obj->currentSourceNumber != IE_SRC_OTHER && obj->currentSourceNumber != IE_SRC_POSTPROC && source == SRC_APPL &&
      v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
    v = v.substr(1, v.size() - 2);
  // 2.
  SetFileAnchorList(obj, function, o->featureMask, o->validMode);
  std::string statement = keyword ? keyword : "";
  optUpper7(statement.data());
  // 3. The pattern.
  std::vector<char> work(v.begin(), v.end());
  // The tokenizer works on a writable, terminated copy and moves cur forward; the later tokens are
  // read on from where cur stands.
  work.push_back('\0');
  char* cur = work.data();
  char pattern[kStatement + 4];
  int q = GetQuotedToken(&cur, pattern);
  if (q == RC_TOKEN_TOO_LONG) return OPT_RC_INVALID;
  if (q != 0) return OPT_RC_BAD_QUOTE;
  // 4.
  if ((function == IE_FN_FS || function == IE_FN_IMAGE) && strchr(pattern, '=')) return OPT_RC_INVALID;
  // 5. The statement's normalised text.
  const bool named = function == IE_FN_SYSOBJECT || function == IE_FN_SYSSTATE || function == IE_FN_SYSSERVICE;
  // The quote is chosen so that it does not clash with the pattern: one containing a double quote
  // is wrapped in single quotes, others in double quotes.
  const char quote = strchr(pattern, '"') ? '\'' : '"';
  if (strlen(pattern) > 1024) return OPT_RC_INVALID;
  // A check-only run ends here. It has tested the quoting and the length, but the pattern is not
  // compiled and no list is touched.
  if (add == 0) return 0;
  statement += named ? std::string(" ") + pattern + " " : std::string(" ") + quote + pattern + quote + " ";
  std::string pat = pattern;

  bool isDirExclude = mode == IE_MODE_EXCLUDE && function == IE_FN_DIR;
  bool isFsExclude = mode == IE_MODE_EXCLUDE && function == IE_FN_FS;
  int rc = 0;
  if (isDirExclude || isFsExclude) {
    // 6.
    rc = mxAddExcludeEntry(o, pat.c_str(), isDirExclude ? 1 : 0);
    if (rc != 0) return rc;
    // The new entry is the head of its list, picked by the same rule as in mxAddExcludeEntry: file
    // space first, then DFS or ordinary directory. Another choice would stamp the source on an
    // older entry.
    mxDirExcl* d = isFsExclude ? obj->fsExList : dfsMode(o) ? obj->dfsDirExList : obj->dirExList;
    d->sourceNumber = obj->currentSourceNumber;
    d->optSource = source;
  } else {
    // 7. and 8.
    if (!storedPattern(pat, mode, function)) return OPT_RC_INVALID;
    // 9.
    const mxInclExcl* before = *obj->anchor;
    // The placement of 0 is essential: it puts the new statement at the head of the anchor list,
    // where it is fetched again below.
    rc = AddIncludeExcludeEntry(o, add, pat.c_str(), mode, function, source, 0, 0, 1);
    if (rc != 0) return rc;
    // A DFS duplicate is dropped: the first statement is another's, left as it is (its
    // source, line and class would be overwritten otherwise).
    if (dfsMode(o) && !named && *obj->anchor == before) return 0;
    if (function == IE_FN_RESTORE) obj->restoreStatements = 1;
    mxInclExcl* e = *obj->anchor;
    // System statements go to fileInExList even in DFS mode, when the anchor is another list, so
    // the head is taken from there.
    if (function == IE_FN_SYSOBJECT || function == IE_FN_SYSSTATE || function == IE_FN_SYSSERVICE) e = obj->fileInExList;
    e->sourceNumber = obj->currentSourceNumber;
    e->optSource = source;
    // The line number is held in 16 bits and is clamped instead of wrapping: 70000 is stored as
    // 65535 and a negative number as 0.
    e->line = static_cast<uint16_t>(line < 0 ? 0 : line > 0xFFFF ? 0xFFFF : line);
    o->inclExclGiven = 1;
    // 10. A management class, a disk name or option values.
    char tok[kStatement + 4];
    // An empty token means nothing follows the pattern. The branches below tell apart a token with
    // an equals sign, which begins option values, and a bare word, which is a class or a disk
    // name.
    if (GetQuotedToken(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
    const bool values = mxSupportsOptionValues(mode, function) != 0;
    char stmt[kStatement + 4];
    optCopyText(stmt, kStatement, statement.c_str());
    if (tok[0] && strchr(tok, '=')) {
      if (values) {
        // The first option value was already taken off as a token, so it is joined again with the
        // rest to let the parser see the values from the start.
        std::string rest = std::string(tok) + " " + cur;
        std::vector<char> rb(rest.begin(), rest.end());
        rb.push_back('\0');
        char* rc2 = rb.data();
        rc = mxParseOptionValues(&rc2, e, stmt);
        if (rc != 0) return rc;
      }
    } else if (tok[0]) {
      // A file-space statement takes only option values, so a bare word after its pattern is
      // refused.
      if (function == IE_FN_FS) return OPT_RC_INVALID;
      if (function == IE_FN_VMDISK) {
        char* copy = optStrDup(tok);
        if (!copy) return RC_NO_MEMORY;
        // The disk name becomes the text of the entry, replacing what was there. The token after
        // it, if there is one, is then treated as the management class.
        if (e->text) zorFree(e->text, trSrcFile, __LINE__);
        e->text = copy;
        e->hasText = 1;
        std::string s = std::string(stmt) + "\"" + tok + "\" ";
        optCopyText(stmt, kStatement, s.c_str());
        if (GetQuotedToken(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
      }
      if (tok[0]) {
        std::string cls = tok;
        // The stored class name is in upper case, while the statement text for the raw list keeps
        // the spelling that was given.
        optUpper7(cls.data());
        e->mgmtClass = optStrDup(cls.c_str());
        if (!e->mgmtClass) return RC_NO_MEMORY;
        std::string s = std::string(stmt) + tok;
        optCopyText(stmt, kStatement, s.c_str());
        if (values) {
          rc = mxParseOptionValues(&cur, e, stmt);
          if (rc != 0) return rc;
        }
      }
    } else if ((values && function == IE_FN_FS) || function == IE_FN_VMDISK) {
      // These statements mean nothing with a pattern alone: a disk statement must name its disk,
      // and a file-space include must bring option values.
      return OPT_RC_INVALID;
    }
    // Without class and option values the class is set to an empty string, so a plain statement
    // can be told from one whose class pointer was never filled.
    if (!e->mgmtClass && !e->optValues) {
      e->mgmtClass = optStrDup("");
      if (!e->mgmtClass) return RC_NO_MEMORY;
    }
    statement = stmt;
  }
  // 11.
  rc = mxVerifyFileInclExclEntry(mode, function, *obj->anchor);
  if (rc != 0) return rc;
  // 12.
  if (obj->currentSourceNumber == IE_SRC_SYSFILE && function != IE_FN_VMDISK) {
    // Statements of the system options file are recorded word for word. For an include-exclude
    // file only one INCLEXCL line with its name is recorded.
    if (!prependRaw(obj, statement)) return RC_NO_MEMORY;
  } else if (obj->currentSourceNumber >= IE_SRC_FIRST_FILE && !obj->fileRecorded) {
    // The flag is cleared by mxInclExclCallBack when a new file starts, so the first statement
    // accepted from a file records it and later ones do not repeat it.
    obj->fileRecorded = 1;
    // The name points into a buffer of the object, but prependRaw gets a fresh string and copies
    // it. Names in the file list are stored with their quotes, so the line comes out quoted.
    const char* name = GetIEFileName(obj, obj->currentSourceNumber, o);
    if (!prependRaw(obj, std::string("INCLEXCL ") + (name ? name : ""))) return RC_NO_MEMORY;
  }
  return 0;
}

// ---- Include-exclude files ----------------------------------------------------------------------------

int mxInclExclCallBack(optionObject* options, char* value, char*, int, const optionEntry* entry, int add,
                       uint16_t) {
  // Takes the file name from the option, records it in the list of files and reads the file at
  // once. The source number is switched before reading, so that the statements in the file are
  // marked as coming from it.
  clientOptions* o = storeOf(options);
  if (!value || !*value) return RC_INVALID_PARM;
  if (!o || !o->includeExclude || !entry) return RC_NO_MEMORY;
  inclExclObj* obj = o->includeExclude;
  const bool dfs = entry->id == OPTID_DFSINCLEXCL;
  std::string v = value;
  // Quotes are added so that a name with blanks, such as my list.txt, stays one token. A DFS name
  // gets no such help and has to be quoted by the user if it has blanks.
  if (!dfs && v[0] != '"' && v[0] != '\'') v = "\"" + v + "\"";
  std::vector<char> work(v.begin(), v.end());
  work.push_back('\0');
  char* cur = work.data();
  char name[kStatement + 4];
  if (GetQuotedToken(&cur, name) != 0) return OPT_RC_BAD_QUOTE;
  if (add != 1) return 0;
  std::string quotedName = std::string("\"") + name + "\"";
  LinkedList_t* files = obj->fileNames;
  // A file already in the list is not read again. Because the name is entered before reading
  // starts, this also holds for a file named again while it is still being read.
  for (llNode_t* n = files->llGetNextItem(files, nullptr); n; n = files->llGetNextItem(files, n))
    if (static_cast<int>(sourceCmp(files->llGetData(files, n), quotedName.data())) == 0) return 0;
  char* copy = optStrDup(quotedName.c_str());
  if (!copy) return RC_NO_MEMORY;
  // Once inserted, the copy belongs to the list, which frees it; only when the insert fails does
  // it have to be freed here.
  if (!files->llInsertAtBottom(files, copy)) {
    zorFree(copy, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  uint32_t savedNumber = obj->currentSourceNumber;
  // The number follows from the position in the list, counted after the insert: the first file
  // gets 1 + 3 = 4, the second 5. GetIEFileName turns it back into a position, so the list must
  // keep its order.
  obj->currentSourceNumber = files->llGetNumItems(files) + 3;
  if (!dfs) obj->fileRecorded = 0;
  int rc = ProcIEFile(o, dfs ? 1 : 0, name);
  if (rc == 0) obj->currentSourceNumber = savedNumber;
  return rc;
}

int ProcIEFile(clientOptions* o, int dfs, const char* fileName) {
  if (!o || !fileName) return RC_INVALID_PARM;
  // The mode decides which options are valid and which lists get the statements, so the old one is
  // put back on every way out after this point.
  uint32_t savedMode = o->validMode;
  o->validMode = dfs ? VM_DFSIEFILE : VM_IEFILE;
  int openRc = 0;
  FILE* f = utFileOpen(fileName, "r", &openRc, nullptr);
  if (!f) {
    TRACE_VA(TR_INCLEXCL, trSrcFile, __LINE__, "ProcIEFile: the include-exclude file '%s' could not be opened.\n",
             fileName);
    if (o->currentError) {
      o->currentError->rc = OPT_RC_IE_FILE;
      optCopyText(o->currentError->fileName, sizeof o->currentError->fileName, fileName);
    }
    o->validMode = savedMode;
    return OPT_RC_INVALID;
  }
  // A UTF-16 file is read as its text in the local code set.
  std::string text;
  // The detection opens the file by its name a second time, so the read position of f stays at the
  // start.
  const int encoding = ieFileEncoding(fileName);
  if (encoding != IE_ENC_LOCAL) {
    std::string bytes;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    const bool read = !ferror(f);
    fclose(f);
    f = nullptr;
    if (read && ieDecodeUnicode(bytes, encoding, &text)) {
      // A file holding only the mark is a valid empty file. It is handled here because fmemopen
      // may refuse a size of 0, which would be reported as an error.
      if (text.empty()) {
        o->validMode = savedMode;
        return 0;
      }
      // The stream reads straight from the string, so text is declared outside this block and must
      // not change or go away before fclose.
      f = fmemopen(text.data(), text.size(), "r");
    }
    if (!f) {
      TRACE_VA(TR_INCLEXCL, trSrcFile, __LINE__,
               "ProcIEFile: the Unicode include-exclude file '%s' has no text of the local code set.\n", fileName);
      if (o->currentError) {
        o->currentError->rc = OPT_RC_IE_FILE;
        optCopyText(o->currentError->fileName, sizeof o->currentError->fileName, fileName);
      }
      o->validMode = savedMode;
      return OPT_RC_INVALID;
    }
  }
  // When no source is in force the statements count as coming from a file.
  const uint16_t source = o->currentSource == SRC_NONE_GIVEN ? static_cast<uint16_t>(SRC_FILE) : o->currentSource;
  std::vector<char> buf(kLine);
  int counter = 0, rc = 0, tooLong = 0;
  while (utGetNextLine(buf.data(), kLine, f, &counter, 0, 0, &tooLong)) {
    char* cur = buf.data();
    char kw[kStatement + 4];
    GetToken(&cur, kw, kStatement);
    optUpper7(kw);
    while (optIsBlank(*cur)) ++cur;
    std::string rest = cur;
    while (!rest.empty() && optIsBlank(rest.back())) rest.pop_back();
    // The qualified name calls the version of optionObject directly, even if clientOptions has an
    // override.
    int id = o->optionObject::optGetOptionId(kw);
    const optionEntry* row = id > 0 && id < OPT_LAST_ID ? o->optGetOptEntry(id) : nullptr;
    uint32_t need = dfs ? VM_DFSIEFILE : VM_IEFILE;
    // The keyword must be known and also allowed in this kind of file; anything else is refused
    // before its value is looked at. Valid lines go through the normal option handling, which is
    // how the statement callback comes to run.
    if (!row || !(row->whereValid() & need)) rc = OPT_RC_INVALID;
    else rc = o->optValidateOption(rest.c_str(), kw, counter, 1, source);
    // The first bad line ends the reading. Its keyword, value, file name and line are left in
    // currentError for the message, when there is one.
    if (rc != 0) {
      if (o->currentError) {
        optErrorFill(o->currentError, kw, rest.c_str(), fileName, counter);
        o->currentError->rc = rc;
      }
      break;
    }
  }
  if (rc == 0 && tooLong) {
    // A line longer than the buffer is refused whole, never cut.
    if (o->currentError) {
      optErrorFill(o->currentError, "", "", fileName, counter);
      o->currentError->rc = OPT_RC_LINE_TOO_LONG;
    }
    rc = OPT_RC_LINE_TOO_LONG;
  }
  fclose(f);
  o->validMode = savedMode;
  o->fileEncoding = 0;
  return rc;
}

// ---- Questions ----------------------------------------------------------------------------------------

uint16_t checkIncludeExclude(const mxInclExcl* list, const char* name, unsigned char function, int caseSensitive,
                             unsigned char kind) {
  // Goes through the list in order and returns the mode of the first statement that fits, or 0
  // when none does. The order of the list is therefore the order of precedence.
  if (!name) return 0;
  // The special characters belong to this call, so threads asking about NAS and
  // other statements at once never disturb each other.
  const specialchars standard = setOf(MX_SET_STANDARD), nas = setOf(MX_SET_NAS);
  // The name is widened once for the whole list. Up to 1279 bytes fit here with the terminator; a
  // longer name goes to the heap string, which must live as long as wide points into it.
  wchar_t fixed[1280];
  std::wstring heap;
  const wchar_t* wide = fixed;
  size_t len = strlen(name), n;
  if (len < 1280) {
    n = mxWiden(name, fixed, 1280);
  } else {
    heap.resize(len + 1);
    n = mxWiden(name, heap.data(), len + 1);
    wide = heap.data();
  }
  for (const mxInclExcl* e = list; e; e = e->next) {
    if (e->function != function) continue;
    // For these dedup kinds the kind alone decides, and neither the name nor the pattern is looked
    // at.
    if (function == IE_FN_DEDUP && kind >= 2 && kind <= 4) {
      if (e->dedupKind == kind) return e->mode;
      continue;
    }
    const specialchars& set = function == IE_FN_NAS ? nas : standard;
    if (!mxMatchN(e->compiled, wide, n, set, caseSensitive)) continue;
    // Other dedup kinds need both the pattern and the kind to fit. For VSS a kind of 0 asks about
    // the name only and accepts an entry of whatever kind.
    if (function == IE_FN_DEDUP && e->dedupKind != kind) continue;
    if (function == IE_FN_VSS && kind != 0 && e->vssKind != kind) continue;
    return e->mode;
  }
  return 0;
}

// Finds the first statement that fits and returns its text, which still belongs to the list. As
// that text may be null, found tells a match from no match. A mode of 0 accepts both includes and
// excludes.
const char* checkIncludeExcludeForVM(const mxInclExcl* list, const char* name, const mxInclExcl** resume,
                                     uint16_t mode, unsigned char function, int caseSensitive, int* found) {
  if (found) *found = 0;
  if (resume) *resume = nullptr;
  const specialchars set = setOf(MX_SET_STANDARD);
  for (const mxInclExcl* e = list; e; e = e->next) {
    if (e->function != function || (mode != 0 && e->mode != mode)) continue;
    if (!mxMatch(e->compiled, name, set, caseSensitive)) continue;
    if (found) *found = 1;
    // For disks the search can be resumed behind the match, so a caller passing this back as the
    // list gets the next disk of the same machine. Otherwise the matching statement itself is
    // handed out.
    if (resume) *resume = function == IE_FN_VMDISK ? e->next : e;
    return e->text;
  }
  return nullptr;
}

// A single matching pattern is enough to exclude, since this list holds only excludes and order
// plays no part. A missing object or name counts as not excluded.
int CheckFsExclude(const inclExclObj* obj, const char* fsName, int caseSensitive) {
  if (!obj || !fsName) return IE_NOT_EXCLUDED;
  const specialchars set = setOf(MX_SET_STANDARD);
  for (const mxDirExcl* d = obj->fsExList; d; d = d->next)
    if (mxMatch(d->compiled, fsName, set, caseSensitive)) return IE_EXCLUDED;
  return IE_NOT_EXCLUDED;
}

int CheckDirExclude(const inclExclObj* obj, const char* dirName, int caseSensitive, uint32_t* sourceNumber) {
  if (!obj || !dirName) return IE_NOT_EXCLUDED;
  const specialchars set = setOf(MX_SET_STANDARD);
  for (const mxDirExcl* d = obj->dirExList; d; d = d->next) {
    if (mxMatch(d->compiled, dirName, set, caseSensitive)) {
      // The source number is written only on a match, so the caller's variable keeps its value
      // when the directory is not excluded.
      if (sourceNumber) *sourceNumber = d->sourceNumber;
      return IE_EXCLUDED;
    }
  }
  return IE_NOT_EXCLUDED;
}

// The first entry with exactly this value decides. ALL has a value of its own and is not taken as
// a wildcard: asking for 0x200 finds only an ACTIVEDIRECTORY statement.
int CheckSysObjExclude(const mxInclExcl* list, unsigned value) {
  for (const mxInclExcl* e = list; e; e = e->next) {
    // Entries stored by name have no table value, so they are left to CheckSysWriterExclude.
    if (e->hasText) continue;
    if (e->function != IE_FN_SYSOBJECT && e->function != IE_FN_SYSSTATE && e->function != IE_FN_SYSSERVICE) continue;
    if (e->value == value) return e->mode == IE_MODE_EXCLUDE ? IE_EXCLUDED : IE_NOT_EXCLUDED;
  }
  return IE_NOT_EXCLUDED;
}

int CheckSysWriterExclude(const mxInclExcl* list, const char* name) {
  for (const mxInclExcl* e = list; e; e = e->next)
    if (e->hasText && e->function == IE_FN_SYSSERVICE && name && strcasecmp(e->text, name) == 0)
      return e->mode == IE_MODE_EXCLUDE ? IE_EXCLUDED : IE_NOT_EXCLUDED;
  return IE_NOT_EXCLUDED;
}

// The first system state statement settles the answer, even if it has no class; out is then left
// empty and later statements are not looked at.
void GetSystemStateMC(const mxInclExcl* list, char* out) {
  if (!out) return;
  out[0] = '\0';
  for (const mxInclExcl* e = list; e; e = e->next)
    if (e->function == IE_FN_SYSSTATE) {
      if (e->mgmtClass) strcpy(out, e->mgmtClass);
      return;
    }
}

// Tells where a statement came from. The result lies in a buffer of the object that the next call
// overwrites, so it must be used or copied before that. An unknown file number gives null, which
// the display code prints as an empty column.
const char* GetIEFileName(inclExclObj* obj, unsigned sourceNumber, const clientOptions* options) {
  if (!obj) return nullptr;
  const clientOptions* o = options ? options : optionsP;
  obj->nameBuffer[0] = '\0';
  if (sourceNumber == IE_SRC_SYSFILE) {
    if (o && o->clientDir[0]) optBuildFullName(o->clientDir, "zor.sys", "/", obj->nameBuffer, sizeof obj->nameBuffer);
    else optCopyText(obj->nameBuffer, sizeof obj->nameBuffer, "/opt/vantor/kvt/client/ba/bin/zor.sys");
    return obj->nameBuffer;
  }
  if (sourceNumber < IE_SRC_FIRST_FILE) {
    // Sources below the first file number have no path and are described by a message text; the
    // source number is the index into this array.
    static const unsigned texts[] = {0, 15082, 11567, 15640};
    char* text = nullptr;
    nlsprintf(&text, texts[sourceNumber]);
    optCopyText(obj->nameBuffer, sizeof obj->nameBuffer, text ? text : "");
    if (text) zorFree(text, trSrcFile, __LINE__);
    // Trailing newlines of the message are cut, however many there are, so the text fits into a
    // column.
    while (size_t n = strlen(obj->nameBuffer)) {
      if (obj->nameBuffer[n - 1] != '\n') break;
      obj->nameBuffer[n - 1] = '\0';
    }
    return obj->nameBuffer;
  }
  LinkedList_t* files = obj->fileNames;
  // Undoes the numbering made in mxInclExclCallBack to find the position in the list of names.
  llNode_t* n = files ? files->llGetItemAt(files, sourceNumber - IE_SRC_FIRST_FILE) : nullptr;
  if (!n) return nullptr;
  optCopyText(obj->nameBuffer, sizeof obj->nameBuffer, static_cast<const char*>(files->llGetData(files, n)));
  return obj->nameBuffer;
}

// Operation 3 looks at archive statements and 5 at restore statements. Other numbers are treated
// as a backup, for which the general, directory and file functions count as well.
int mxIEFuncMatches(unsigned char operation, unsigned char function) {
  if (operation == 3) return function == IE_FN_ARCHIVE;
  if (operation == 5) return function == IE_FN_RESTORE;
  return function == IE_FN_ALL || function == IE_FN_BACKUP || function == IE_FN_DIR || function == IE_FN_FILE ||
         function == IE_FN_FILE_BACKUP;
}

void mxGetDisplayMode(uint16_t mode, char* out) {
  if (!out) return;
  strcpy(out, mode == IE_MODE_INCLUDE ? "Include" : mode == IE_MODE_EXCLUDE ? "Exclude" : "????");
}

void mxGetDisplayFunction(unsigned char function, char* out) {
  if (!out) return;
  // The bound keeps a code beyond the table from reading past its end.
  strcpy(out, function <= IE_FN_VAPP ? kFunctionText[function] : "unknown");
}

// Leaves out unchanged when no row has the value, yet still returns 0, so a caller has to clear
// the buffer beforehand, as patternText does.
int sysObjDisplayPattern(unsigned value, char* out, int capacity) {
  for (const NameRow& r : sysObjTable)
    if (r.value == value && out && capacity > 0) {
      optCopyText(out, static_cast<size_t>(capacity), r.name);
      break;
    }
  return 0;
}

// ---- Display ------------------------------------------------------------------------------------------

namespace {

// The pattern column of one statement; false when the display needs memory it
// cannot have (*noMemory set) or fails otherwise.
bool patternText(const mxInclExcl* e, std::string* out, bool* noMemory) {
  char buf[kStatement];
  switch (e->function) {
    case IE_FN_SYSOBJECT:
      buf[0] = '\0';
      sysObjDisplayPattern(e->value, buf, sizeof buf);
      *out = buf;
      return true;
    case IE_FN_SYSSTATE: *out = "ALL"; return true;
    case IE_FN_SYSSERVICE: *out = e->hasText ? e->text : "ALL"; return true;
    case IE_FN_VSS:
    case IE_FN_VM: *out = e->text ? e->text : ""; return true;
    case IE_FN_VAPP: {
      std::string t = e->text ? e->text : "";
      // Undoes the change made by storedPattern for the two separators, first one first: a&&b&&c
      // is shown as a::b::c.
      for (int i = 0; i < 2; ++i) {
        size_t p = t.find("&&");
        if (p != std::string::npos) t.replace(p, 2, "::");
      }
      *out = t;
      return true;
    }
    default: {
      // Here the pattern is rebuilt from its compiled form. Only a lack of memory is flagged, so
      // the caller can skip a single bad entry but stop when memory is gone.
      int rc = mxDisplayPattern(e->compiled, buf, sizeof buf);
      if (rc == RC_NO_MEMORY) *noMemory = true;
      if (rc != 0) return false;
      *out = buf;
      return true;
    }
  }
}

// The widths are minimums: a longer pattern is not cut but pushes the source column to the right.
// ieListStatements uses the same format.
void printLine(FILE* out, const char* mode, const char* function, const char* pattern, const char* source) {
  fprintf(out, "%s %-9s %-30s %s\n", mode, function, pattern, source ? source : "");
}

// Every statement line of the list as QUERY INCLEXCL shows it; false when memory ran out.
bool eachLine(inclExclObj* obj, const clientOptions* o, bool statements,
              void (*emit)(void*, const char*, const char*, const char*, const char*), void* ctx) {
  // The strings passed to emit last only for that call, and the source name is overwritten by the
  // next one, so emit has to copy what it wants to keep.
  for (const mxDirExcl* d = obj->fsExList; d; d = d->next)
    emit(ctx, "Excl", "Filespace", displayOf(d->compiled).c_str(), GetIEFileName(obj, d->sourceNumber, o));
  for (const mxDirExcl* d = obj->dirExList; d; d = d->next)
    emit(ctx, "Excl", "Directory", displayOf(d->compiled).c_str(), GetIEFileName(obj, d->sourceNumber, o));
  if (!statements) return true;
  for (mxInclExcl* list : {obj->fileInExList, obj->dfsFileInExList, obj->sizeList}) {
    for (const mxInclExcl* e = list; e; e = e->next) {
      char mode[16], fn[32];
      mxGetDisplayMode(e->mode, mode);
      mxGetDisplayFunction(e->function, fn);
      std::string pat;
      bool noMemory = false;
      if (!patternText(e, &pat, &noMemory)) {
        if (noMemory) return false;
        continue;
      }
      emit(ctx, mode, fn, pat.c_str(), GetIEFileName(obj, e->sourceNumber, o));
    }
  }
  return true;
}

}  // namespace

// Given a pattern, this only tries to compile it and prints the result or the error, without
// listing anything. Otherwise it prints the parts chosen by what; the file-space excludes appear
// for each choice.
void DispInclExclList(clientOptions* o, const char* pattern, int detail, DisplInclExclOptions_t what, FILE* out,
                      uint16_t (*mapRc)(int)) {
  if (!o || !o->includeExclude || !out) return;
  inclExclObj* obj = o->includeExclude;
  if (pattern && *pattern) {
    // The limit of 1024 is in bytes, which makes 256 words.
    std::vector<int32_t> words(1024 / 4);
    int used = 0;
    int rc = mxCompile(reinterpret_cast<const unsigned char*>(pattern), words.data(), 1024, &used, obj->specialChars,
                       MX_MODE_STANDARD);
    if (rc == 0) {
      nlfprintf(out, 11438, displayOf(words.data()).c_str());
    } else {
      // Two steps lead to the message: the compiler's code becomes one of this module, and the
      // caller's mapRc, if given, turns that into a message number. The number is also kept in
      // gRC.
      const int code = mapCompileRc(rc);
      char low[4];  // the code's low 8 bits, the insert some mapped texts end with
      // The largest value is 255, so three digits and the terminator fill the array exactly. A
      // code of 300 would show as 44.
      snprintf(low, sizeof low, "%d", code & 0xFF);
      const unsigned msg = mapRc ? mapRc(code) : static_cast<unsigned>(code);
      nlfprintf(out, msg, pattern, "", "", low);
      if (gRC) gRC->set(static_cast<int>(msg));
    }
    return;
  }
  const bool list = what == DISPL_IE_LIST || what == DISPL_IE_BOTH;
  if (list) {
    nlfprintf(out, 11424);
    nlfprintf(out, 11425);
    nlfprintf(out, 11426);
  }
  if (!obj->fsExList) nlfprintf(out, 11436);
  for (const mxDirExcl* d = obj->fsExList; d; d = d->next)
    printLine(out, "Excl", "Filespace", displayOf(d->compiled).c_str(), GetIEFileName(obj, d->sourceNumber, o));
  if (list) {
    if (!obj->dirExList) nlfprintf(out, 11437);
    for (const mxDirExcl* d = obj->dirExList; d; d = d->next)
      printLine(out, "Excl", "Directory", displayOf(d->compiled).c_str(), GetIEFileName(obj, d->sourceNumber, o));
    // Runs in step with the lists in the loop below, so both must keep the same order. A 0 means
    // that an empty list, here the size list, is passed over without a message.
    const unsigned emptyText[] = {11428, 11427, 0};
    int k = 0;
    for (mxInclExcl* head : {obj->fileInExList, obj->dfsFileInExList, obj->sizeList}) {
      if (!head && emptyText[k]) nlfprintf(out, emptyText[k]);
      ++k;
      for (const mxInclExcl* e = head; e; e = e->next) {
        char mode[16], fn[32];
        mxGetDisplayMode(e->mode, mode);
        mxGetDisplayFunction(e->function, fn);
        std::string pat;
        bool noMemory = false;
        if (!patternText(e, &pat, &noMemory)) {
          if (noMemory) {
            nlfprintf(out, 1075, trSrcFile, static_cast<unsigned>(__LINE__));
            if (gRC) gRC->set(1075);
            // Running out of memory ends the whole display, including the cache part; other
            // failures skip just the one statement.
            return;
          }
          continue;
        }
        printLine(out, mode, fn, pat.c_str(), GetIEFileName(obj, e->sourceNumber, o));
        if (detail) PrintIEDetails(e, out);
      }
    }
  }
  if ((what == DISPL_IE_CACHE || what == DISPL_IE_BOTH) && o->exclusionCache) {
    nlfprintf(out, 12205);
    // Passed through the walk as the untyped sink: it carries the output file in and the count of
    // printed names out, which the closing message then uses.
    ieCacheDump d{out, 0};
    o->exclusionCache->forEach(DumpExcludeCacheToScreen, &d);
    nlfprintf(out, 12206, static_cast<int>(d.count));
  }
}

int DumpExcludeCacheToScreen(const char* name, void* sink) {
  // The sink must point to an ieCacheDump, as nothing here can check the type. The name is counted
  // only after it has been printed.
  auto* d = static_cast<ieCacheDump*>(sink);
  if (!name || !d || !d->out) return RC_INVALID_PARM;
  fprintf(d->out, "%s\n", name);
  ++d->count;
  return 0;
}

int DumpSFPToScreen(const char* name, void* sink) {
  auto* d = static_cast<ieCacheDump*>(sink);
  if (!name || !d || !d->out) return RC_INVALID_PARM;
  // Names outside the protected set return 0 without being printed or counted, so the total in
  // DispSFPList covers protected files alone.
  if (!psIsSfpFile(name)) return 0;
  return DumpExcludeCacheToScreen(name, sink);
}

void DispSFPList(clientOptions* o, FILE* out) {
  if (!out) return;
  ieCacheDump d{out, 0};
  // Without an exclusion cache there is nothing to walk, and the line below still appears with a
  // count of 0.
  if (o && o->exclusionCache) o->exclusionCache->forEach(DumpSFPToScreen, &d);
  fprintf(out, "   Protected files found on this machine:     %6lu\n", d.count);
}

int ieListStatements(const inclExclObj* cobj, std::vector<std::string>* out) {
  if (!cobj || !out) return 0;
  // The object is taken as const, but finding the source name writes to its name buffer. Two
  // threads must therefore not list the same object at once.
  auto* obj = const_cast<inclExclObj*>(cobj);
  struct Ctx {
    std::vector<std::string>* out;
  } ctx{out};
  bool ok = eachLine(obj, optionsP, true,
                     [](void* c, const char* mode, const char* fn, const char* pat, const char* src) {
                       char line[4096];
                       // The line is cut at 4095 characters if it is longer, and emplace_back
                       // copies it before the buffer goes away.
                       snprintf(line, sizeof line, "%s %-9s %-30s %s", mode, fn, pat, src ? src : "");
                       static_cast<Ctx*>(c)->out->emplace_back(line);
                     },
                     &ctx);
  return ok ? 0 : RC_NO_MEMORY;
}

// ---- The file layer's object ---------------------------------------------------------------------------

void baSetInclExclObj(inclExclObj* object) {
  std::lock_guard<std::mutex> g(gFsMutex);
  inclExclObj* old = gFsObject;
  // The new object is retained before the old one is released. If the same object is set again
  // with a count of 1, the count goes to 2 and back to 1; the other order would free it.
  gFsObject = inclExclRetain(object);
  delete_InclExclObject(old);
  // The mount table leaves out what the EXCLUDE.FS statements of the set list name.
  psMntSetFsExcludeCheck([](const char* fsName, int caseSensitive) {
    // This check locks gFsMutex itself, and a std::mutex must not be locked twice by one thread,
    // so it may run only after the function registering it has returned.
    return baCheckFsExclude(fsName, caseSensitive) != IE_NOT_EXCLUDED ? 1 : 0;
  });
}

int baCheckFsExclude(const char* fsName, int caseSensitive) {
  // The lock is held through the whole match, so baSetInclExclObj cannot release the object while
  // its list is being read. With no object set, the answer is not excluded.
  std::lock_guard<std::mutex> g(gFsMutex);
  return CheckFsExclude(gFsObject, fsName, caseSensitive);
}
