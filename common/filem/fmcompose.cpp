// Composition of full names, the editing operations, the delimiter functions, the
// volume-alias switch and the case-sensitivity flag of fileSpec_t.
#include <atomic>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/filem/fmname.h"
#include "common/filem/fmpriv.h"
#include "common/filem/fmsplit.h"
#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

using namespace fmpriv;

namespace {

const char kLongPathPrefix[] = "\\\\?\\";

// The prefix is looked for anywhere in the text, not just at its start.
bool hasLongPathPrefix(const char* t) { return t != nullptr && std::strstr(t, kLongPathPrefix) != nullptr; }

// The values the compositions read; the actual forms substitute some of them.
struct Parts {
  std::string_view f, h, l, volume;
  char drive;
};

Parts plainParts(const fileSpec_t* s) {
  // The views point into the object's pool texts and copy nothing, so a Parts value is good only
  // while those texts live.
  return Parts{sv(s->fs), sv(s->hl), sv(s->ll), sv(s->volume), s->driveLetter};
}

Parts actualParts(const fileSpec_t* s) {
  // Takes the file space, volume and drive that fmUseVolNameAlias put aside; path and file name
  // are the same in both forms.
  return Parts{sv(s->actualVolName), sv(s->hl), sv(s->ll), sv(s->actualVolume), s->actualDriveLetter};
}

// The file space is left out of the full name and path when it is the delimiter and
// the path already begins with it.
bool omitFs(const fileSpec_t* s, const Parts& p) {
  const std::string_view d(s->dirDelimiterStr);
  // With file space "/" and path "/etc" the answer is true, so the result is "/etc" and not
  // "//etc". An empty path keeps the file space, since otherwise nothing would stand for the root.
  return p.f == d && !p.h.empty() && p.h.substr(0, d.size()) == d;
}

// The prefix written before the path: the alias file space, nothing, the virtual
// mount point's volume, the drive letter or the file space.
std::string prefixOf(const fileSpec_t* s, const Parts& p, bool withAlias, bool withOmit) {
  // The order of the tests decides. An alias wins over the rest, because volume and drive belong
  // to the real file space and must not appear in an alias name.
  if (withAlias && s->useVolAlias) return std::string(p.f);
  if (withOmit && omitFs(s, p)) return std::string();
  if (s->fsIsVMP) {
    std::string v(p.volume);
    // The second character of the volume is overwritten with '/', so "X:data" becomes "X/data". A
    // shorter volume is used as it is.
    if (v.size() >= 2) v[1] = '/';
    return v;
  }
  if (s->fsIsLocal && p.drive != 0) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%c:", p.drive);
    return buf;
  }
  return std::string(p.f);
}

std::string composeName(const fileSpec_t* s, const Parts& p) {
  const std::string prefix = prefixOf(s, p, true, true);
  std::string out;
  // When the prefix is just the delimiter, path or file name bring their own: "/" with an empty
  // path and "/a" gives "/a", not "//a". With both empty the delimiter itself is the name.
  if (prefix == s->dirDelimiterStr) {
    if (!p.h.empty())
      out.append(p.h).append(p.l);
    else if (!p.l.empty())
      out.append(p.l);
    else
      out = s->dirDelimiterStr;
  } else {
    out = prefix;
    // A path of "*" is left out when a file name follows: file space "/home", path "*" and file
    // name "/a" give "/home/a". With no file name the "*" stays.
    if (!(p.h == "*" && !p.l.empty())) out.append(p.h);
    out.append(p.l);
  }
  // The bare root of a long-path file space is closed with a backslash. Once a path or file name
  // follows, nothing is added.
  if (hasLongPathPrefix(s->fs) && p.h.empty() && p.l.empty()) out.append("\\");
  return out;
}

std::string composePath(const fileSpec_t* s, const Parts& p) {
  const std::string prefix = prefixOf(s, p, true, true);
  if (prefix == s->dirDelimiterStr) return p.h.empty() ? std::string(s->dirDelimiterStr) : std::string(p.h);
  return prefix + std::string(p.h);
}

// Stores a composition in the pool; null when the pool has no room (nothing changes).
char* keep(fileSpec_t* s, const std::string& text, char** field) {
  // The valid flag is left to the caller, which sets it after a copy was stored. The text replaced
  // stays in the pool, so pointers returned earlier can still be read.
  char* p = poolText(s->poolHandle, text.data(), text.size());
  if (p != nullptr) *field = p;
  return p;
}

// A real delimiter at p (see fmIsDelimiterCheck), scanning backwards from the end.
const char* lastRealDelimiter(const char* text, char delim, char escape) {
  if (text == nullptr) return nullptr;
  // Starts at the end mark and steps back before each test, so the last character is tested first
  // and an empty text gives null.
  for (const char* p = text + std::strlen(text); p-- != text;)
    if (fmIsDelimiterCheck(text, p, delim, escape)) return p;
  return nullptr;
}

}  // namespace

// ---- Compositions ----------------------------------------------------------------

char* fmGetFullName(fileSpec_t* s) {
  if (s == nullptr) return nullptr;
  // The result belongs to the object's pool and must not be freed. It is reused until a setter
  // clears the flag; a later composition allocates a new text.
  if (s->fullNameValid && s->fullName != nullptr) return s->fullName;
  std::string name = composeName(s, plainParts(s));
  if (s->nameSpace == FM_NAMESPACE_NDS && fmNDSReverse(name.data()) != 0) return nullptr;
  name.resize(std::strlen(name.c_str()));
  char* p = keep(s, name, &s->fullName);
  if (p == nullptr) return nullptr;
  s->fullNameValid = 1;
  // A path or name of at most one character, such as "" or "/", counts as root. The flag is worked
  // out when a name is composed, not when the cached text is returned.
  s->fnIsRoot = std::strlen(s->hl) <= 1 && std::strlen(s->ll) <= 1;
  return p;
}

char* fmGetFullPath(fileSpec_t* s) {
  if (s == nullptr) return nullptr;
  if (s->fullPathValid && s->fullPath != nullptr) return s->fullPath;
  char* p = keep(s, composePath(s, plainParts(s)), &s->fullPath);
  if (p == nullptr) return nullptr;
  s->fullPathValid = 1;
  // The file name is not looked at here, so an object with path "/" and file name "/a" is marked
  // as root by this function and as not root by fmGetFullName.
  s->fnIsRoot = std::strlen(s->hl) <= 1;
  return p;
}

char* fmGetFullBracedName(fileSpec_t* s) {
  if (s == nullptr) return nullptr;
  // Neither the alias rule nor the omission applies, so the file space stays visible between the
  // braces: "/", "/etc" and "/hosts" give "{/}/etc/hosts". The result is not cached, and each call
  // takes new pool memory.
  const std::string prefix = prefixOf(s, plainParts(s), false, false);
  return poolJoin(s->poolHandle, {"{", prefix, "}", sv(s->hl), sv(s->ll)});
}

char* fmGetNTWFullName(fileSpec_t* s) {
  if (s == nullptr) return nullptr;
  if (s->ntwFullNameValid && s->ntwFullName != nullptr) return s->ntwFullName;
  const std::string_view f = sv(s->fs);
  // A file space that is just the delimiter is dropped as soon as a path or file name follows,
  // since these carry their own delimiter.
  const bool fsCounts = !(f == s->dirDelimiterStr && (s->hl[0] != '\0' || s->ll[0] != '\0'));
  std::string out;
  // The server goes in front when the file space does not begin with '/': server "SRV", "vol",
  // "/a" and "/b" give "SRV\vol/a/b".
  if (f.empty() || f[0] != '/') out.append(sv(s->serverName)).append("\\");
  if (fsCounts) {
    if (s->useVolAlias)
      out.append(sv(s->actualVolName));
    else
      out.append(!f.empty() && f[0] == '/' ? f.substr(1) : f);
  }
  out.append(sv(s->hl)).append(sv(s->ll));
  if (s->nameSpace == FM_NAMESPACE_NDS) {
    // Skips the server name and its backslash, 4 characters for "SRV", so that the server stays in
    // front and the components behind it are reversed.
    const size_t skip = std::strlen(s->serverName) + 1;
    if (out.size() > skip && fmNDSReverse(out.data() + skip) != 0) return nullptr;
    out.resize(std::strlen(out.c_str()));
  }
  char* p = keep(s, out, &s->ntwFullName);
  if (p == nullptr) return nullptr;
  s->ntwFullNameValid = 1;
  return p;
}

char* fmGetActualFullName(fileSpec_t* s) {
  if (s == nullptr) return nullptr;
  if (!s->useVolAlias) return fmGetFullName(s);
  // The actual form is composed as if no alias were in use.
  s->useVolAlias = 0;
  std::string name = composeName(s, actualParts(s));
  // The flag is put back before any return below can be taken. Between the two assignments the
  // object is in a false state, so no other thread may use it during the call.
  s->useVolAlias = 1;
  if (s->nameSpace == FM_NAMESPACE_NDS && fmNDSReverse(name.data()) != 0) return nullptr;
  name.resize(std::strlen(name.c_str()));
  char* p = keep(s, name, &s->actualFullName);
  if (p != nullptr) s->fnIsRoot = std::strlen(s->hl) <= 1 && std::strlen(s->ll) <= 1;
  return p;
}

char* fmGetActualFullPath(fileSpec_t* s) {
  if (s == nullptr) return nullptr;
  if (!s->useVolAlias) return fmGetFullPath(s);
  s->useVolAlias = 0;
  const std::string path = composePath(s, actualParts(s));
  s->useVolAlias = 1;
  char* p = keep(s, path, &s->actualFullPath);
  if (p != nullptr) s->fnIsRoot = std::strlen(s->hl) <= 1;
  return p;
}

// ---- Appending and editing ----------------------------------------------------------

static int concatInto(int pool, char** field, const char* text) {
  // The joined text is new memory, so text may point into the old field value. On failure the
  // field is unchanged.
  char* p = poolJoin(pool, {sv(*field), sv(text)});
  if (p == nullptr) return RC_NO_MEMORY;
  *field = p;
  return 0;
}

int fmConCat(fileSpec_t* s, const char* text, int part) {
  if (s == nullptr) return RC_INVALID_PARM;
  const int pool = s->poolHandle;
  invalidate(s, C_FULLNAME | C_NTW);
  switch (part) {
    case FM_CAT_FS:
      invalidate(s, C_FULLPATH);
      return concatInto(pool, &s->fs, text);
    case FM_CAT_HL:
      invalidate(s, C_FULLPATH);
      return concatInto(pool, &s->hl, text);
    case FM_CAT_LL:
      return concatInto(pool, &s->ll, text);
    case FM_CAT_ALT_HL:
      invalidate(s, C_FULLPATH);
      return concatInto(pool, &s->altPathName, text);
    case FM_CAT_ALT_LL:
      return concatInto(pool, &s->altFileName, text);
    case FM_CAT_SERVER_FS: {
      invalidate(s, C_FULLPATH);
      // The text argument is not used here. With "/" and "\" as delimiters, server "SRV" and file
      // space "vol" give "/SRV\vol".
      char* p = poolJoin(pool, {s->dirDelimiterStr, sv(s->serverName), s->srvDelimiterStr, sv(s->fs)});
      if (p == nullptr) return RC_NO_MEMORY;
      s->fs = p;
      return 0;
    }
    default:
      return 0;
  }
}

int fmMPConCat(int pool, fileSpec_t* s, const char* text, int part) {
  if (s == nullptr) return RC_INVALID_PARM;
  // The caches go before the join is tried. If the join then fails, the next getter just composes
  // the same name again.
  invalidate(s, C_FULLNAME | C_NTW);
  switch (part) {
    case FM_CAT_FS:
      invalidate(s, C_FULLPATH);
      return concatInto(pool, &s->fs, text);
    case FM_CAT_HL:
      invalidate(s, C_FULLPATH);
      return concatInto(pool, &s->hl, text);
    case FM_CAT_LL:
      return concatInto(pool, &s->ll, text);
    default:
      return 0;
  }
}

int fmNDSReverse(char* text) {
  if (text == nullptr) return 0;
  const size_t n = std::strlen(text);
  if (n == 0) return 0;
  char* work = static_cast<char*>(zorMalloc(n + 1, trSrcFile, __LINE__));
  if (work == nullptr) return RC_NO_MEMORY;
  // Component starts: every '.' not escaped by a single backslash.
  auto isSeparator = [&](size_t i) {
    if (text[i] != '.') return false;
    if (i == 0 || text[i - 1] != '\\') return true;
    // A dot after one backslash belongs to the component, while a dot after two is a separator,
    // because the first backslash escapes the second.
    return i >= 2 && text[i - 2] == '\\';
  };
  size_t out = 0;
  size_t end = n;
  for (size_t i = n; i-- > 0;) {
    // Copies the components from last to first, each with its leading dot: ".a.b.c" becomes
    // ".c.b.a". The length does not change, so the result fits the caller's buffer.
    if (isSeparator(i) || i == 0) {
      std::memcpy(work + out, text + i, end - i);
      out += end - i;
      end = i;
    }
  }
  work[out] = '\0';
  std::memcpy(text, work, n + 1);
  zorFree(work, trSrcFile, __LINE__);
  return 0;
}

int fmMoveHLtoLL(fileSpec_t* s) {
  if (s == nullptr) return RC_INVALID_PARM;
  s->folderSeen = 0;
  const int pool = s->poolHandle;
  if (s->nameSpace == FM_NAMESPACE_NDS) {
    std::string h(sv(s->hl));
    if (fmNDSReverse(h.data()) != 0) return RC_NO_MEMORY;
    const char* d = lastRealDelimiter(h.c_str(), s->dirDelimiter, s->escapeChar);
    // Nothing to split leaves hl and ll as they are, so the caches stay valid and the call still
    // succeeds.
    if (d == nullptr) return 0;
    const size_t at = static_cast<size_t>(d - h.c_str());
    std::string rest = h.substr(0, at);
    if (fmNDSReverse(rest.data()) != 0) return RC_NO_MEMORY;
    char* ll = poolText(pool, h.c_str() + at, h.size() - at);
    char* hl = poolText(pool, rest.c_str(), std::strlen(rest.c_str()));
    // Both copies must exist before either field changes, or a full pool would leave the path cut
    // and its last part lost. With '.' as delimiter, ".a.b.c" is split into file name ".a" and
    // path ".b.c".
    if (ll == nullptr || hl == nullptr) return RC_NO_MEMORY;
    s->ll = ll;
    s->hl = hl;
  } else {
    const char* d = lastRealDelimiter(s->hl, s->dirDelimiter, s->escapeChar);
    if (d == nullptr) return 0;
    char* ll = poolText(pool, d);
    // d still points into the old hl, so that text is replaced last. Path "/home/user/docs"
    // becomes path "/home/user" and file name "/docs"; the former file name is replaced.
    char* hl = poolText(pool, s->hl, static_cast<size_t>(d - s->hl));
    if (ll == nullptr || hl == nullptr) return RC_NO_MEMORY;
    s->ll = ll;
    s->hl = hl;
  }
  invalidate(s, C_ALL);
  return 0;
}

int fmSwapAltName(fileSpec_t* s) {
  if (s == nullptr) return RC_INVALID_PARM;
  std::swap(s->hl, s->altPathName);
  std::swap(s->ll, s->altFileName);
  invalidate(s, C_ALL);
  return 0;
}

static void upperInPlace(char* t) {
  if (t == nullptr) return;
  mbstate_t st{};
  for (char* p = t; *p != '\0';) {
    const size_t left = std::strlen(p);
    const size_t n = std::mbrlen(p, left, &st);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      // After an invalid sequence the conversion state is unspecified, so it is reset before the
      // scan goes on with the next byte.
      st = mbstate_t{};
      ++p;  // a byte that starts no character is left as it is
      continue;
    }
    if (n > 1) {
      p += n;  // a multi-byte character is skipped whole
      continue;
    }
    const int c = static_cast<unsigned char>(*p);
    const int u = std::toupper(c);
    // A letter is changed only if lower-casing the result gives it back, so the change can be
    // undone. The length of the text stays the same.
    if (u != c && std::tolower(u) == c) *p = static_cast<char>(u);
    ++p;
  }
}

int fmUpperCaseFullName(fileSpec_t* s) {
  if (s == nullptr) return RC_INVALID_PARM;
  // The texts may be shared empties; only non-empty ones are written.
  if (s->hl[0] != '\0') upperInPlace(s->hl);
  if (s->ll[0] != '\0') upperInPlace(s->ll);
  invalidate(s, C_ALL);
  return 0;
}

// ---- Delimiters ----------------------------------------------------------------------

int fmIsDelimiterCheck(const char* start, const char* p, char delim, char escape) {
  if (start == nullptr || p == nullptr || *p != delim) return 0;
  if (p == start) return 1;
  if (escape == 0 || p[-1] != escape) return 1;
  // The character before is the escape: it counts only when it is escaped itself.
  const char* e = p - 1;
  if (e == start) return 1;
  return e[-1] == escape ? 1 : 0;
}

int fmCountDelimiters(const char* text, char delim, char escape) {
  if (text == nullptr) return 0;
  int n = 0;
  for (const char* p = text; *p != '\0'; ++p) n += fmIsDelimiterCheck(text, p, delim, escape);
  return n;
}

const char* fmDirectoryAtCount(const char* text, int n, char delim, char escape) {
  if (text == nullptr) return nullptr;
  // A count of 0 asks for the first delimiter and ignores escapes. Other counts start at 1: count
  // 2 in "/a/b/c" gives "/b/c", and too few delimiters give null.
  if (n == 0) return std::strchr(text, delim);
  int seen = 0;
  for (const char* p = text; *p != '\0'; ++p)
    if (fmIsDelimiterCheck(text, p, delim, escape) && ++seen == n) return p;
  return nullptr;
}

int fmConvertCharacter(char* buf, size_t length, char from, char to) {
  if (buf == nullptr) return 0;
  // Runs over the full length and does not stop at a null byte, so length must not exceed the
  // buffer.
  for (size_t i = 0; i < length; ++i)
    if (buf[i] == from) buf[i] = to;
  return 0;
}

const char* fmLastDelimiter(const char* text, char delim, char escape) {
  return lastRealDelimiter(text, delim, escape);
}

// ---- Volume alias ----------------------------------------------------------------------

int fmUseVolNameAlias(fileSpec_t* s) {
  if (s == nullptr) return RC_INVALID_PARM;
  const int pool = s->poolHandle;
  if (!s->useVolAlias) {
    // The real names have to be parsed before the switch, because fmParseUncName does nothing once
    // the alias flag is set. Each call turns the alias on or off: with "/home" and alias "/data",
    // the first call puts "/data" in fs and the second restores "/home".
    fmParseUncName(s, 0);
    char* actualName = poolText(pool, s->fs);
    char* alias = poolText(pool, s->volNameAlias);
    if (actualName == nullptr || alias == nullptr || fmSetActualVolume(s, s->volume) != 0) return RC_NO_MEMORY;
    s->actualVolName = actualName;
    s->actualDriveLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(s->driveLetter)));
    s->fs = alias;
    if (fmSetVolume(s, "") != 0) return RC_NO_MEMORY;
    s->driveLetter = 0;
    s->useVolAlias = 1;
  } else {
    char* fs = poolText(pool, s->actualVolName);
    if (fs == nullptr || fmSetVolume(s, "") != 0) return RC_NO_MEMORY;
    s->fs = fs;
    s->driveLetter = s->actualDriveLetter;
    s->actualVolName = nullptr;
    s->actualVolume = nullptr;
    s->actualDriveLetter = 0;
    // The flag is cleared and the volume emptied before the parse, since either would make
    // fmParseUncName return at once and leave the volume fields unfilled.
    s->useVolAlias = 0;
    fmParseUncName(s, 0);
  }
  invalidate(s, C_ALL);
  return 0;
}

int fmSetSpecUseVolAlias(fileSpec_t* s, int32_t on) {
  if (s == nullptr) return RC_INVALID_PARM;
  const int rc = fmUseVolNameAlias(s);
  s->useVolAlias = on;
  return rc;
}

namespace {
std::atomic<fmLocalFSSplitFn_t> localFSSplit{nullptr};
}

fmLocalFSSplitFn_t fmInstallLocalFSSplit(fmLocalFSSplitFn_t fn) { return localFSSplit.exchange(fn); }

int fmSplitLocalFS(const char* name, char* fsOut, char* pathOut, volSpec_t* vol, int followLinks,
                   char** fsList, int useThreadList) {
  fmLocalFSSplitFn_t fn = localFSSplit.load();
  // The installed function gets the arguments unchanged and its return code is passed on. With
  // none installed the output buffers are not written, so callers must test the code first.
  if (fn != nullptr) return fn(name, fsOut, pathOut, vol, followLinks, fsList, useThreadList);
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "fmSplitLocalFS: no split of local names is installed.\n");
  return RC_UNEXPECTED;
}

void fmParseUncName(fileSpec_t* s, int followLinks) {
  // A volume that is already set is taken as the result of an earlier parse and is kept. An alias
  // is skipped because it names no real file system.
  if (s == nullptr || s->isSystemObject == 1 || s->useVolAlias || s->volume[0] != '\0' ||
      s->fs[0] == '\0')
    return;
  volSpec_t* vol = fmNewVolSpec(nullptr);
  if (vol == nullptr) return;
  // Both buffers hold PSOPER_NAME_MAX characters and an end mark. Their size is not passed on, so
  // the installed split function has to keep to that limit.
  char fsOut[PSOPER_NAME_MAX + 1];
  char pathOut[PSOPER_NAME_MAX + 1];
  if (fmSplitLocalFS(s->fs, fsOut, pathOut, vol, followLinks, nullptr, 1) == 0 &&
      vol->volumeName[0] != '\0') {
    // Only a platform that reports volumes takes them over; this one never does.
    fmSetNTWServer(s, vol->serverName);
    fmSetVolume(s, vol->volumeName);
    fmSetDriveLetter(s, vol->driveLetter);
    s->fsIsUncName = vol->fsIsUncName;
    s->fsIsLocal = vol->fsIsLocal;
    s->fsIsVMP = vol->fsIsVMP;
    s->mntPntFlag = vol->mntPntFlag;
    s->afsDfsFS = vol->afsDfsFS;
    invalidate(s, C_ALL);
  }
  // The texts were copied into the pool of s by the setters, so the volume object can go with its
  // own pool.
  fmDeleteVolSpec(vol);
}

// ---- Case sensitivity -------------------------------------------------------------------

void fmSetFSCaseSensitivity(fileSpec_t* s) {
  if (s == nullptr) return;
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "fmSetFSCaseSensitivity is calling fioStatFS\n");
  uint32_t type = FM_FSTYPE_UNKNOWN;
  // Starts with the current value, so an examination that succeeds without writing the flag leaves
  // it as it was.
  int32_t cs = s->bIsFSCaseSensitive;
  if (fmStatFS(s, &type, &cs) != 0) {
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "fmSetFSCaseSensitivity failed!\n");
    return;
  }
  s->bIsFSCaseSensitive = cs;
}

void fmSetFSCaseSensitivity(fileSpec_t* s, int32_t value) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__,
           "=========> Entering fmSetFSCaseSensitivity(fileSpec , bIsFSCaseSensitive = %d)\n", value);
  if (s != nullptr) s->bIsFSCaseSensitive = value;
}

int32_t fmGetbIsCaseSensitive(fileSpec_t* s) {
  if (s == nullptr) {
    std::fprintf(stderr, "Assertion failed: fileSpec != NULL\n");
    std::abort();
  }
  // A value other than 0 or 1 is reported when tracing is on and is still returned unchanged.
  if (TR_FS && (s->bIsFSCaseSensitive > 1 || s->bIsFSCaseSensitive < 0))
    trPrintf(trSrcFile, __LINE__, "fmIsCaseInSensitive given an Un-initialized fileSpec!\n");
  return s->bIsFSCaseSensitive;
}
