// Longest-mount-point and server file-space splits of names, and the thread's
// mount-point list.
#include "common/unx/fs/psoper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/thrd/tsd.h"
#include "common/unx/fs/psfsinfo.h"
#include "common/unx/fs/psmnt.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

// Splits a name into file space and path: local names at the longest mount point of a list, stored
// names at a brace pair or at the longest prefix the server table finds. psParseLocalFS takes its
// list from the thread's slot or, when that is empty, from the current source, and either leaves
// it in the slot or frees it before returning. psOperCreateFSListKey has to run before a list can
// be kept; until then each parse reads its own. A static object at the end registers both splits
// during program start-up.
int resFSListKey = -1;

namespace {

std::atomic<psFSListFn_t> fsListSource{nullptr};

char** hostFSList(uint32_t mask) { return GetFSList(mask); }

// PSOPER_NAME_MAX excludes the terminator, so out needs one byte more. Nothing is written when the
// text is too long.
bool copyOut(char* out, std::string_view text) {
  if (text.size() > PSOPER_NAME_MAX) return false;
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

// The thread's kept list, or null.
char** keptList() {
  if (resFSListKey < 0) return nullptr;
  return static_cast<char**>(pkTSD_getspecific(resFSListKey));
}

// Keeps list for the thread; true when it is kept (the thread then owns it).
bool keepList(char** list) {
  // On false the caller still owns the list and has to free it.
  if (resFSListKey < 0 || list == nullptr) return false;
  return pkTSD_setspecific(resFSListKey, list) == 0;
}

// The longest mount point of list that name begins with, ending at the end of name
// or before delim ("/"-like single-character points match every name that starts
// with them); its length, or 0.
size_t longestMountPoint(char** list, const char* name, char delim) {
  const size_t n = std::strlen(name);
  size_t best = 0;
  for (char** p = list; *p != nullptr; ++p) {
    const size_t len = std::strlen(*p);
    // Only a strictly longer candidate replaces best, so list order and duplicates do not matter.
    // With "/", "/data" and "/data/a", the name "/data/abc" gives 5: "/data/a" matches as text but
    // is followed by 'b'.
    if (len == 0 || len > n || len <= best) continue;
    if (std::strncmp(*p, name, len) != 0) continue;
    if (len == 1 || name[len] == '\0' || name[len] == delim) best = len;
  }
  return best;
}

// The target of a symbolic link as an absolute, lexically clean name.
std::string absoluteTarget(const char* link, const char* target) {
  std::string t(target);
  // A relative target is taken from the directory holding the link: "/a/link" with target "data"
  // becomes "/a/data", and "/link" becomes "/data" without a doubled slash.
  if (!t.empty() && t[0] != '/') {
    std::string dir(link);
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash == 0 ? 1 : slash);
    t = dir + (dir.back() == '/' ? "" : "/") + t;
  }
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return t;
}

}  // namespace

void psOperSetFSListSource(psFSListFn_t fn) { fsListSource.store(fn); }

char** psOperGetFSList(uint32_t mask) {
  // Loaded once, so the test and the call use the same pointer.
  psFSListFn_t fn = fsListSource.load();
  return fn != nullptr ? fn(mask) : hostFSList(mask);
}

char** psOperMakeFSList(const char* const* points) {
  if (points == nullptr || points[0] == nullptr) return nullptr;
  size_t n = 0;
  while (points[n] != nullptr) ++n;
  // The extra zeroed slot terminates the list, and the zeroed rest lets fsListCleanup free a
  // partly filled list when a copy fails below.
  auto** list = static_cast<char**>(zorCalloc(n + 1, sizeof(char*), trSrcFile, __LINE__));
  if (list == nullptr) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    const size_t len = std::strlen(points[i]);
    list[i] = static_cast<char*>(zorMalloc(len + 1, trSrcFile, __LINE__));
    if (list[i] == nullptr) {
      fsListCleanup(list);
      return nullptr;
    }
    std::memcpy(list[i], points[i], len + 1);
  }
  return list;
}

void fsListCleanup(void* data) {
  TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "entering fsListCleanup() data: %p\n", data);
  if (data == nullptr) return;
  auto** list = static_cast<char**>(data);
  for (char** p = list; *p != nullptr; ++p) zorFree(*p, trSrcFile, __LINE__);
  zorFree(list, trSrcFile, __LINE__);
}

int psOperCreateFSListKey() {
  if (resFSListKey >= 0) return 0;
  return pkTSD_key_create(&resFSListKey, fsListCleanup);
}

void psOperDropThreadFSList() {
  char** list = keptList();
  if (list == nullptr) return;
  // The slot is emptied before the list is freed, so it never refers to released memory.
  pkTSD_setspecific(resFSListKey, nullptr);
  fsListCleanup(list);
}

int psParseLocalFS(const char* name, char* fsOut, char* pathOut, volSpec_t* vol, int followLinks,
                   char** fsList, int useThreadList) {
  TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "psParseLocalFS(): fsListPP = %p\n",
           static_cast<void*>(fsList));
  if (name == nullptr || fsOut == nullptr || pathOut == nullptr) return RC_INVALID_PARM;
  fsOut[0] = pathOut[0] = '\0';

  std::string work(name);
  std::string linkName;
  char target[1025];
  target[0] = '\0';
  // From here on a non-empty linkName means that a link was followed and that work holds its
  // target.
  if (followLinks && psIsFSSymLink(name, target) && target[0] != '\0') {
    linkName = work;
    while (linkName.size() > 1 && linkName.back() == '/') linkName.pop_back();
    work = absoluteTarget(linkName.c_str(), target);
  }

  const unsigned tid = static_cast<unsigned>(gettid());
  char** list = useThreadList ? keptList() : nullptr;
  bool kept = list != nullptr;
  if (kept) {
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "Current thread ID = %d, fileSysListP = %p\n", tid,
             static_cast<void*>(list));
  } else {
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__,
             "Current thread ID = %d, no cached fileSysListP value extracted\n", tid);
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "psParseLocalFS() calling getFSList\n");
    list = psOperGetFSList(0xFFFF);
    // kept decides who frees the list: when true the thread's slot owns it, when false this call
    // must release it before returning.
    kept = useThreadList && keepList(list);
  }

  std::string fs;
  std::string path;
  if (list == nullptr) {
    TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "File System list is NULL: Using %s\n", work.c_str());
    // Without a list the whole name becomes the file space, the path stays empty and the parse
    // still succeeds.
    fs = work;
  } else {
    const char delim = vol != nullptr ? vol->dirDelimiter : '/';
    size_t len = longestMountPoint(list, work.c_str(), delim);
    if (len == 0) {
      // A file system mounted since the list was read: one fresh list, one more try.
      if (kept) pkTSD_setspecific(resFSListKey, nullptr);
      fsListCleanup(list);
      list = psOperGetFSList(0xFFFF);
      kept = useThreadList && keepList(list);
      if (list != nullptr) len = longestMountPoint(list, work.c_str(), delim);
    }
    if (len > 0) {
      fs = work.substr(0, len);
      // With "/" and "/home" mounted, "/home/x" splits into "/home" and "/x", while "/etc/x" gives
      // "/" and the whole "/etc/x", so the path keeps its leading delimiter.
      path = (len == 1 && fs[0] == delim) ? work : work.substr(len);
    } else {
      path = work;
    }
    if (!kept) fsListCleanup(list);
  }

  // When the target is itself a mount point, the link's own name is reported: "/vmp" pointing to
  // the mount point "/data" gives "/vmp". A target below a mount point keeps its resolved names.
  if (!linkName.empty() && fs == work) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psParseLocalFS: SymLink was found, fs = %s to fs %s \n",
             linkName.c_str(), fs.c_str());
    fs = linkName;
  }
  if (!copyOut(fsOut, fs) || !copyOut(pathOut, path)) {
    // Both parts are cleared together, so a failure never leaves half a split.
    fsOut[0] = pathOut[0] = '\0';
    return RC_PATH_TOO_LONG;
  }
  if (vol != nullptr && fmSetVolFileSpace(vol, fsOut) != 0) return RC_NO_MEMORY;
  return 0;
}

int psParseServerFS(volSpec_t* vol, void* session, operSrvTable_t* table, const char* fromNode,
                    const char* name, char* fsNameOut, char* fsOut, char* pathOut, int refresh) {
  if (fsNameOut) fsNameOut[0] = '\0';
  if (fsOut) fsOut[0] = '\0';
  if (pathOut) pathOut[0] = '\0';
  if (name == nullptr || fsOut == nullptr || pathOut == nullptr) return RC_INVALID_PARM;
  const char delim = vol != nullptr ? vol->dirDelimiter : '/';
  std::string_view n(name);
  std::string_view fs;
  std::string_view path;
  if (!n.empty() && n[0] == '{') {
    const size_t close = n.find('}');
    if (close == std::string_view::npos) return -1;
    // "{/home}:/x" and "{/home}/x" both give "/home" and "/x"; the table is not asked.
    fs = n.substr(1, close - 1);
    path = n.substr(close + 1);
    if (!path.empty() && path[0] == ':') path.remove_prefix(1);
  } else {
    if (table != nullptr && refresh == 1 && table->load != nullptr)
      (void)table->load(table->ctx, session, fromNode);  // a failed load leaves the table as it is
    if (table != nullptr && table->find != nullptr) {
      // Prefixes are tried longest first, so the first hit is the longest. For "/home/a*" the
      // lookups are "/home/a*", "/home/a", "/home" and "/"; other lengths would cut a name
      // component. An empty name skips the loop.
      for (size_t len = n.size(); len >= 1; --len) {
        const char next = len < n.size() ? n[len] : '\0';
        if (len != 1 && next != '\0' && next != delim && next != '*') continue;
        if (table->find(table->ctx, name, len, nullptr)) {
          fs = n.substr(0, len);
          break;
        }
      }
    }
    // As in the local split, a root file space or no match leaves the whole name as the path.
    path = (fs.size() == 1 && fs[0] == delim) || fs.empty() ? n : n.substr(fs.size());
  }
  if (!copyOut(fsOut, fs) || !copyOut(pathOut, path) || (fsNameOut && !copyOut(fsNameOut, fs))) {
    fsOut[0] = pathOut[0] = '\0';
    if (fsNameOut) fsNameOut[0] = '\0';
    return RC_PATH_TOO_LONG;
  }
  if (vol != nullptr && fmSetVolFileSpace(vol, fsOut) != 0) return RC_NO_MEMORY;
  return 0;
}

int psIsFSCaseInsensitive(const char* fsName) {
  // The test flag turns the exception off for every name.
  if (fsName == nullptr || TEST_CASE_SENSITIVE.on) return 0;
  return std::strcmp(fsName, "API:VCDVAPP") == 0 || std::strcmp(fsName, "API:VCDVM") == 0 ||
                 std::strcmp(fsName, "API:VCDMAP") == 0
             ? 1
             : 0;
}

int psIsPathValid(fileSpec_t* fspec) {
  if (fspec == nullptr) return RC_NO_MEMORY;
  return psIsValidLVPath(fspec->fs, fspec);
}

namespace {

struct SplitsInstall {
  SplitsInstall() {
    fmInstallLocalFSSplit(psParseLocalFS);
    operInstallServerFSSplit(psParseServerFS);
  }
} gSplitsInstall;

}  // namespace

// Empty on purpose: a reference to this symbol makes the linker take this object file out of a
// static library, without which the constructor of gSplitsInstall would not run.
extern "C" void zorLinkOperandSplits() {}
