// Operand parsers: backup, restore, destination and complete local names.
#include "common/ut/svc/oper.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "common/filem/fmname.h"
#include "common/nls/nlmsg.h"
#include "common/string/DStringUtils.h"
#include "common/string/strConv.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/clitype.h"
#include "common/unx/errnotrans.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/misc.h"
#include "common/ut/trace.h"

namespace {

std::atomic<operServerFSSplitFn_t> serverFSSplit{nullptr};

int splitServerFS(volSpec_t* vol, void* session, operSrvTable_t* table, const char* fromNode,
                  const char* name, char* fsNameOut, char* fsOut, char* pathOut, int refresh) {
  operServerFSSplitFn_t fn = serverFSSplit.load();
  if (fn != nullptr) return fn(vol, session, table, fromNode, name, fsNameOut, fsOut, pathOut, refresh);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "parseRestOperand: no split of stored names is installed.\n");
  return RC_UNEXPECTED;
}

constexpr unsigned MSG_CROSSES_FS = 2042;
constexpr unsigned MSG_DEST_TOO_LONG = 14031;
const char kLongPath[] = "\\\\?\\";
const char kLongPathVolume[] = "\\\\?\\Volume";
const char kSystemStateNull[] = "\\SystemState\\NULL\\";

int destInternalOnly = 0;

// An object with its own pool (pool -1) or in the caller's pool.
fileSpec_t* newSpec(int pool) {
  if (pool == -1) return fmNewFileSpec("", static_cast<const char*>(nullptr), nullptr);
  return fmMPNewFileSpec(pool, nullptr, "", nullptr, nullptr);
}

// Releases what a failed parse made: an own-pool object is deleted, an object in
// the caller's pool is left to that pool.
std::nullptr_t fail(fileSpec_t* fspec, volSpec_t* vol) {
  if (fspec != nullptr && fspec->ownsPool) fmDeleteFileSpec(fspec);
  fmDeleteVolSpec(vol);
  return nullptr;
}

// The working directory, or a code (102, 106, 109, 114, 128).
int readCwd(std::string* out) {
  char buf[OPER_CWD_MAX];
  if (getcwd(buf, sizeof buf) != nullptr) {
    *out = buf;
    return 0;
  }
  switch (errno) {
    case ENOMEM: return RC_NO_MEMORY;
    case EACCES: return RC_ACCESS_DENIED;
    case EINVAL: return RC_INVALID_PARM;
    case ERANGE: return RC_PATH_TOO_LONG;
    default: return ERRNO_RC_SYSTEM;
  }
}

std::string joinCwd(const std::string& cwd, const char* operand) {
  std::string s = cwd;
  if (s.empty() || s.back() != '/') s += '/';
  return s + operand;
}

bool isAbsoluteOrBraced(const char* t) { return t[0] == '/' || t[0] == '{'; }

// Splits path into hl and ll at its last real delimiter; false when ll would exceed
// limit bytes (with its delimiter).
bool splitPath(const std::string& path, char delim, char escape, size_t limit, std::string* hl,
               std::string* ll) {
  const char* d = fmLastDelimiter(path.c_str(), delim, escape);
  if (d == nullptr) {
    *ll = std::string(1, delim) + path;
    hl->clear();
  } else {
    const size_t at = static_cast<size_t>(d - path.c_str());
    *ll = path.substr(at);
    *hl = path.substr(0, at);
  }
  return ll->size() <= limit;
}

void normalisePath(std::string* path, char delim) {
  if (path->empty()) return;
  if ((*path)[0] != delim) path->insert(path->begin(), delim);
  if (path->size() > 1 && path->back() == delim) path->pop_back();
}

bool fsHasWildcard(const std::string& fs) {
  const char* f = fs.c_str();
  if (std::strncmp(f, kLongPath, sizeof kLongPath - 1) == 0) f += sizeof kLongPath - 1;
  return clmAnyWildCards(f) != 0;
}

// Volume data, HFS name and flags of vol into fspec; false when out of memory.
bool takeVolume(fileSpec_t* fspec, const volSpec_t* vol, bool withConnection) {
  if (fmSetNTWServer(fspec, vol->serverName) || fmSetNTWAgent(fspec, vol->agentName) ||
      fmSetVolume(fspec, vol->volumeName) || fmSetMacHfsFsName(fspec, vol->macHfsFsName))
    return false;
  fspec->tsaType = vol->tsaType;
  fspec->nameSpace = vol->nameSpace;
  fspec->bIsFSCaseSensitive = vol->bIsFSCaseSensitive;
  if (withConnection) fspec->connection = vol->connection;
  fspec->bIsMacHfsFS = vol->bIsMacHfsFS;
  fmSetDriveLetter(fspec, vol->driveLetter);
  fspec->fsIsUncName = vol->fsIsUncName;
  fspec->fsIsLocal = vol->fsIsLocal;
  fspec->fsIsVMP = vol->fsIsVMP;
  return true;
}

bool setNames(fileSpec_t* fspec, const std::string& fs, const std::string& hl, const std::string& ll) {
  return fmSetFileSpace(fspec, fs.c_str()) == 0 && fmSetPathName(fspec, hl.c_str()) == 0 &&
         fmSetFileName(fspec, ll.c_str()) == 0;
}

void starForDirectory(std::string* ll, char delim) {
  if (ll->size() == 1 && (*ll)[0] == delim) ll->push_back('*');
}

}  // namespace

operServerFSSplitFn_t operInstallServerFSSplit(operServerFSSplitFn_t fn) { return serverFSSplit.exchange(fn); }

void DoCanon(char* name, char delim) {
  if (name == nullptr || name[0] == '\0') return;
  // Runs of the delimiter become one.
  char* w = name;
  for (const char* r = name; *r != '\0'; ++r)
    if (!(*r == delim && w > name && w[-1] == delim)) *w++ = *r;
  *w = '\0';
  const size_t n = static_cast<size_t>(w - name);
  const bool trailing = n > 0 && name[n - 1] == delim;

  // The prefix that is kept as it is: brace forms and the leading delimiters.
  size_t start = 0;
  if (name[0] == '{' && name[1] == delim && name[2] == delim) {
    start = 3;
    if (name[start] == '{' && name[start + 1] == '"' && name[start + 2] == delim &&
        name[start + 3] == delim)
      start += 4;
  }
  for (int i = 0; i < 3 && name[start] == delim; ++i) ++start;
  if (name[start] == '\0') return;

  // Components, cut at single-byte delimiters only.
  std::vector<std::string> kept;
  std::string comp;
  mbstate_t st{};
  auto flush = [&]() {
    if (comp.empty() || comp == ".") {
    } else if (comp == "..") {
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(comp);
    }
    comp.clear();
  };
  for (size_t i = start; i < n;) {
    size_t len = std::mbrlen(name + i, n - i, &st);
    if (len == 0 || len == static_cast<size_t>(-1) || len == static_cast<size_t>(-2)) {
      st = mbstate_t{};
      len = 1;
    }
    if (len == 1 && name[i] == delim) {
      flush();
    } else {
      comp.append(name + i, len);
    }
    i += len;
  }
  flush();

  std::string out(name, start);
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out += delim;
    out += kept[i];
  }
  if (trailing && !kept.empty()) out += delim;
  std::memcpy(name, out.c_str(), out.size() + 1);  // never longer than the input
}

fileSpec_t* parseBackOperand(const char* operand, int* rc, int bParseLite) {
  int ignored = 0;
  if (rc == nullptr) rc = &ignored;
  *rc = 0;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "%s(): enter with operand '%s'; bParseLite = '%s'\n",
           "parseBackOperand", operand ? operand : "", bParseLite ? "YES" : "NO");
  if (operand == nullptr) {
    *rc = RC_INVALID_PARM;
    return nullptr;
  }
  fileSpec_t* fspec = newSpec(-1);
  volSpec_t* vol = fmNewVolSpec(nullptr);
  if (fspec == nullptr || vol == nullptr) {
    *rc = RC_NO_MEMORY;
    return fail(fspec, vol);
  }
  const char delim = fspec->dirDelimiter;

  std::string name(operand);
  // The working directory is read only for a relative operand: an absolute one never uses
  // it, and failing it because that directory cannot be read would be a wrong result.
  if (!isAbsoluteOrBraced(operand)) {
    std::string cwd;
    if ((*rc = readCwd(&cwd)) != 0) return fail(fspec, vol);
    name = joinCwd(cwd, operand);
    if (name.size() > OPER_BACK_MAX) {
      *rc = RC_PATH_TOO_LONG;
      return fail(fspec, vol);
    }
  }
  // The limit holds for the canonical form: "." and repeated delimiters do not count.
  DoCanon(name.data(), delim);
  name.resize(std::strlen(name.c_str()));
  if (name.size() > OPER_BACK_MAX) {
    *rc = RC_PATH_TOO_LONG;
    return fail(fspec, vol);
  }

  std::vector<char> fsBuf(PSOPER_BUF), pathBuf(PSOPER_BUF);
  const int split = fmSplitLocalFS(name.c_str(), fsBuf.data(), pathBuf.data(), vol, 0, nullptr, 1);
  if (split != 0) {
    *rc = split == RC_PATH_TOO_LONG || split == RC_UNEXPECTED ? split : RC_NO_MEMORY;
    return fail(fspec, vol);
  }
  std::string fs(fsBuf.data());
  std::string path(pathBuf.data());
  if (path.size() > OPER_BACK_MAX) {
    *rc = RC_PATH_TOO_LONG;
    return fail(fspec, vol);
  }
  if (psDoesPathCrossFSBorder(name.c_str())) nlfprintf(stderr, MSG_CROSSES_FS, operand);

  if (!takeVolume(fspec, vol, true)) {
    *rc = RC_NO_MEMORY;
    return fail(fspec, vol);
  }
  std::string hl, ll;
  if (!splitPath(path, delim, fspec->escapeChar, OPER_BACK_FILE_MAX, &hl, &ll)) {
    *rc = RC_NAME_TOO_LONG;
    return fail(fspec, vol);
  }
  if (fsHasWildcard(fs)) {
    *rc = 135;
    return fail(fspec, vol);
  }
  normalisePath(&hl, delim);
  starForDirectory(&ll, delim);
  // An operand that is the file system itself (no trailing delimiter but the root's)
  // names the whole file system: no path and no file name.  The backup, preview and
  // backup-set callers tell a whole file system by that empty path and name; given "/*"
  // here, an incremental of a file system would back up only its top folder's files.
  if (name == fs) hl.clear(), ll.clear();
  if (!setNames(fspec, fs, hl, ll)) {
    *rc = RC_NO_MEMORY;
    return fail(fspec, vol);
  }
  fmDeleteVolSpec(vol);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ParseBackOperand fileSpec:\n");
  if (TR_GENERAL) fmPrintFileSpec(fspec);

  if (!bParseLite) {
    uint32_t type = FM_FSTYPE_UNKNOWN;
    int32_t cs = fspec->bIsFSCaseSensitive;
    const int statRc = fmStatFS(fspec, &type, &cs);
    if (statRc == 0) {
      fspec->fsBasicType = type;
    } else {
      fspec->fsBasicType = FM_FSTYPE_UNKNOWN;
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
               "parseBackOperand(): type of the file system(%s) is unknown!\n", fspec->fs);
      if (statRc == RC_FIO_NO_PATH) *rc = RC_FIO_NO_PATH;
    }
  }
  return fspec;
}

fileSpec_t* parseRestOperand(const char* operand, const char* fromNode, char* fsNameOut,
                             operSrvTable_t* table, void* session) {
  return parseRestOperand(operand, fromNode, fsNameOut, table, session, -1, 1, nullptr);
}

fileSpec_t* parseRestOperand(const char* operand, const char* fromNode, char* fsNameOut,
                             operSrvTable_t* table, void* session, int pool, int refresh, int* rc) {
  if (TR_ENTER && TR_DEBUG)
    trPrintf(trSrcFile, __LINE__, "parseRestOperand: enter with '%s'\n", operand ? operand : "");
  if (fsNameOut != nullptr) fsNameOut[0] = '\0';
  if (operand == nullptr) return nullptr;
  fileSpec_t* fspec = newSpec(pool);
  volSpec_t* vol = fmNewVolSpec(nullptr);
  if (fspec == nullptr || vol == nullptr) return fail(fspec, vol);
  const char delim = fspec->dirDelimiter;

  std::string name;
  if (StrniCmp(operand, "SYSTEMOBJECT", 7) == 0) {
    name = "SYSTEM OBJECT";
    fspec->isSystemObject = 1;
  } else if (StrniCmp(operand, "SYSTEMSTATE", 8) == 0) {
    fspec->isSystemObject = 1;
  } else if (!isAbsoluteOrBraced(operand)) {
    std::string cwd;
    if (readCwd(&cwd) != 0) return fail(fspec, vol);
    name = joinCwd(cwd, operand);
  } else {
    name = operand;
  }
  const bool systemStateNull = name.find(kSystemStateNull) != std::string::npos;
  if (!systemStateNull) {
    DoCanon(name.data(), delim);
    name.resize(std::strlen(name.c_str()));
  }

  auto tableEmpty = [&]() { return table == nullptr || table->count == nullptr || table->count(table->ctx) == 0; };
  std::vector<char> fsName(PSOPER_BUF), fsBuf(PSOPER_BUF), pathBuf(PSOPER_BUF);
  const int split = splitServerFS(vol, session, table, fromNode, name.c_str(), fsName.data(),
                                  fsBuf.data(), pathBuf.data(),
                                  refresh == 1 && table != nullptr && tableEmpty() ? 1 : 0);
  if (split != 0) return fail(fspec, vol);
  std::string fs(fsBuf.data());
  std::string path(pathBuf.data());

  if (!takeVolume(fspec, vol, false)) return fail(fspec, vol);

  std::string hl, ll;
  operSrvFsInfo_t info{};
  if (!path.empty()) {
    if (refresh == 1 && table != nullptr && table->load != nullptr && tableEmpty()) {
      const int loadRc = table->load(table->ctx, session, fromNode);
      if (loadRc != 0) {
        if (rc != nullptr) *rc = loadRc;
        return fail(fspec, vol);
      }
    }
    if (table != nullptr && table->find != nullptr && table->find(table->ctx, fs.c_str(), fs.size(), &info)) {
      fspec->fsID = info.fsID;
      fspec->fsCsType = info.csType;
      fspec->bIsFSCaseSensitive = info.caseSensitive;
    } else {
      fspec->fsID = NULL_FSID;
      fspec->fsCsType = 0;
    }
    if (clmAnyWildCards(fs.c_str())) return fail(fspec, vol);
    if (path[0] != delim) path.insert(path.begin(), delim);
    if (path.size() > OPER_REST_PATH_MAX) return fail(fspec, vol);
    if (path.size() > 1 && path.back() == delim) path.pop_back();
    if (path.size() == 1 && path[0] == delim) path.clear();
    if (!splitPath(path, delim, fspec->escapeChar, OPER_REST_FILE_MAX, &hl, &ll)) return fail(fspec, vol);
  }
  starForDirectory(&ll, delim);

  if (systemStateNull && hl.compare(0, 2, "\\\\") == 0 && hl.find('|') == std::string::npos) {
    const std::string all = std::string(1, delim) + "*";
    if (ll != all) {
      hl += ll;
      ll = all;
    }
    hl += '|';
  }

  if (!setNames(fspec, fs, hl, ll)) return fail(fspec, vol);
  if (fsNameOut != nullptr) std::memcpy(fsNameOut, fsName.data(), std::strlen(fsName.data()) + 1);
  fmDeleteVolSpec(vol);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "parseRestOperand fileSpec:\n");
  if (TR_GENERAL) fmPrintFileSpec(fspec);
  return fspec;
}

void operSetDestInternalWildcardsOnly(int on) { destInternalOnly = on; }

fileSpec_t* parseDestOperand(fileSpec_t* source, const char* operand) {
  return parseDestOperand(source, operand, -1);
}

fileSpec_t* parseDestOperand(fileSpec_t* source, const char* operand, int pool) {
  if (operand == nullptr || operand[0] == '\0') return nullptr;
  std::vector<wchar_t> wide(OPER_DEST_WIDE_MAX + 2);
  if (zorstr::toWide(wide.data(), wide.size(), operand) < 0) return nullptr;
  return parseDestOperand(source, wide.data(), pool);
}

fileSpec_t* parseDestOperand(fileSpec_t* source, const wchar_t* operand) {
  return parseDestOperand(source, operand, -1);
}

fileSpec_t* parseDestOperand(fileSpec_t* source, const wchar_t* operand, int pool) {
  if (operand == nullptr) return nullptr;
  const long narrowSize = zorstr::narrowLen(operand);
  std::string name;
  if (narrowSize >= 0) {
    name.resize(static_cast<size_t>(narrowSize) + 1);
    zorstr::toNarrow(name.data(), name.size(), operand);
    name.resize(static_cast<size_t>(narrowSize));
  }
  if (TR_ENTER && TR_DEBUG) trPrintf(trSrcFile, __LINE__, "parseDestOperand: enter with '%s'\n", name.c_str());
  fileSpec_t* fspec = newSpec(pool);
  if (fspec == nullptr) return nullptr;
  if (std::wcslen(operand) >= OPER_DEST_WIDE_MAX) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_DIROPS, MSG_DEST_TOO_LONG, name.c_str());
    return fail(fspec, nullptr);
  }
  if (narrowSize < 0 || name.empty()) return fail(fspec, nullptr);
  volSpec_t* vol = fmNewVolSpec(nullptr);
  if (vol == nullptr) return fail(fspec, nullptr);
  const char delim = fspec->dirDelimiter;

  if (name.compare(0, sizeof kLongPathVolume - 1, kLongPathVolume) != 0) {
    const int wild = destInternalOnly ? clmAnyInternalWildCards(name.c_str()) : clmAnyWildCards(name.c_str());
    if (wild) return fail(fspec, vol);
  }
  const uint32_t nameSpace = source ? source->nameSpace : 0;
  const uint32_t serverNameSpace = source ? source->serverNameSpace : 0;
  std::string cwd;
  const bool webClient = cliTypeGlobal == ctDIWebClien || cliTypeGlobal == ctDIJavaGUI;
  if (!webClient && name[0] != delim) {
    if (readCwd(&cwd) != 0) return fail(fspec, vol);
    name = joinCwd(cwd, name.c_str());
  }
  DoCanon(name.data(), delim);
  name.resize(std::strlen(name.c_str()));

  std::vector<char> fsBuf(PSOPER_BUF), pathBuf(PSOPER_BUF);
  if (fmSplitLocalFS(name.c_str(), fsBuf.data(), pathBuf.data(), vol, 0, nullptr, 1) != 0)
    return fail(fspec, vol);
  std::string fs(fsBuf.data());
  std::string path(pathBuf.data());
  if (!takeVolume(fspec, vol, true)) return fail(fspec, vol);
  fspec->nameSpace = nameSpace;
  fspec->serverNameSpace = serverNameSpace;

  std::string hl, ll;
  if (!splitPath(path, delim, fspec->escapeChar, OPER_REST_FILE_MAX, &hl, &ll)) return fail(fspec, vol);
  if (fs.empty()) {
    if (cwd.empty() && readCwd(&cwd) != 0) return fail(fspec, vol);
    if (fmSplitLocalFS(cwd.c_str(), fsBuf.data(), pathBuf.data(), vol, 0, nullptr, 1) != 0)
      return fail(fspec, vol);
    fs = fsBuf.data();
  }
  normalisePath(&hl, delim);

  // The path and each of its components must fit the destination's limits.
  bool tooLong = hl.size() > OPER_DEST_PATH_MAX;
  for (size_t i = 0; !tooLong && i < hl.size();) {
    size_t next = hl.find(delim, i + 1);
    if (next == std::string::npos) next = hl.size();
    tooLong = next - i > OPER_DEST_COMPONENT_MAX;
    i = next;
  }
  if (tooLong) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_DIROPS, MSG_DEST_TOO_LONG, name.c_str());
    return fail(fspec, vol);
  }
  if (!setNames(fspec, fs, hl, ll)) return fail(fspec, vol);
  fspec->isDestination = 1;
  fmDeleteVolSpec(vol);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ParseDestOperand fileSpec:\n");
  if (TR_GENERAL) fmPrintFileSpec(fspec);
  return fspec;
}

fileSpec_t* parseVarnelOperand(const char* operand) {
  if (operand == nullptr || *operand == '\0') return nullptr;
  fileSpec_t* fspec = newSpec(-1);
  if (fspec == nullptr) return nullptr;
  std::string name = operand;
  if (name[0] != fspec->dirDelimiter) name.insert(name.begin(), fspec->dirDelimiter);
  DoCanon(name.data(), fspec->dirDelimiter);
  name.resize(std::strlen(name.c_str()));
  if (name.size() > 1 && name.back() == fspec->dirDelimiter) name.pop_back();
  std::string hl, ll;
  splitPath(name, fspec->dirDelimiter, fspec->escapeChar, std::string::npos, &hl, &ll);
  if (!setNames(fspec, "", hl, ll)) {
    fmDeleteFileSpec(fspec);
    return nullptr;
  }
  return fspec;
}

fileSpec_t* parseFullQName(const char* name, char** fsList) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter parseFullQName with %s\n", name ? name : "");
  if (name == nullptr) return nullptr;
  fileSpec_t* fspec = newSpec(-1);
  volSpec_t* vol = fmNewVolSpec(nullptr);
  if (fspec == nullptr || vol == nullptr) return fail(fspec, vol);
  std::vector<char> fsBuf(PSOPER_BUF), pathBuf(PSOPER_BUF);
  if (fmSplitLocalFS(name, fsBuf.data(), pathBuf.data(), vol, 0, fsList, 1) != 0) return fail(fspec, vol);
  std::string hl, ll;
  if (!splitPath(pathBuf.data(), fspec->dirDelimiter, fspec->escapeChar, OPER_REST_FILE_MAX, &hl, &ll))
    return fail(fspec, vol);
  if (!takeVolume(fspec, vol, true) || !setNames(fspec, fsBuf.data(), hl, ll)) return fail(fspec, vol);
  fmDeleteVolSpec(vol);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ParseBackOperand fileSpec:\n");
  if (TR_GENERAL) fmPrintFileSpec(fspec);
  return fspec;
}

char* parsePath(pathParse_t* pp, const char* path) {
  if (pp == nullptr) return nullptr;
  TRACE_VA(TR_DIRDETAIL, trSrcFile, __LINE__, "parsePath: path: '%s'\n", path ? path : "Null");
  if (path != nullptr) {
    pp->next = nullptr;
    pp->escape = 0;
    pp->component[0] = '\0';
    const size_t n = std::strlen(path);
    if (n == 0 || n > OPER_PARSE_PATH_MAX) return nullptr;  // nothing to walk
    std::memcpy(pp->path, path, n + 1);
    pp->delim = pp->path[0];
    pp->next = pp->path + 1;
    return nullptr;
  }
  if (pp->next == nullptr || *pp->next == '\0') {
    pp->next = nullptr;
    return nullptr;
  }
  char* out = pp->component;
  *out++ = pp->delim;
  char* p = pp->next;
  while (*p != '\0' && !fmIsDelimiterCheck(pp->path, p, pp->delim, pp->escape)) *out++ = *p++;
  *out = '\0';
  pp->next = *p != '\0' ? p + 1 : p;
  TRACE_VA(TR_DIRDETAIL, trSrcFile, __LINE__, "parsePath: Returning '%s'\n", pp->component);
  return pp->component;
}
