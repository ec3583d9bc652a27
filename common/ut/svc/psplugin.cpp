// Platform side of the plug-in loader: the plug-in directory, the candidate files
// and the dynamic loader.
#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/filem/fmname.h"
#include "common/filem/fmsplit.h"
#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/unx/pssmall.h"
#include "common/ut/svc/oper.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/trace.h"

namespace {

// Finds the plug-in directory, lists the files in it that match "libPi*" and opens them with the
// dynamic loader. The loader calls the steps in order: psPluginMakeDirList,
// psPluginMakeCandidateList, then psPluginIsValid for each file, which hands over an open library
// to be closed with psPluginUnload. Directory and files pass the same ownership and mode check
// before they are opened. The functions at the end build file specifications for image volumes and
// do not depend on the plug-ins.
const char kDefaultDir[] = "/opt/vantor/kvt/client/ba/bin/";
std::string gPluginDirOverride;

// Gives a node with its own copy of the text and a null link, or null with nothing left allocated;
// piFreeNameList releases both parts.
piNameList* newNode(const char* text) {
  auto* n = static_cast<piNameList*>(zorCalloc(1, sizeof(piNameList), trSrcFile, __LINE__));
  if (!n) return nullptr;
  n->text = StrDup(text);
  if (!n->text) {
    zorFree(n, trSrcFile, __LINE__);
    return nullptr;
  }
  return n;
}

bool isDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void psSetPluginDir(const char* dir) { gPluginDirOverride = dir ? dir : ""; }

int psPluginSupported() { return 1; }
int psRawImgSupported() { return 1; }
int psDRCDImgSupported() { return 0; }

// Takes the override, else "plugins" next to the client's binaries, else the default directory,
// which is returned even if it does not exist. A long path is cut to fit; size must be at least 1,
// because size - 1 would wrap at 0.
int psGetPluginInstallDir(char* out, size_t size) {
  std::string dir;
  if (!gPluginDirOverride.empty()) {
    dir = gPluginDirOverride;
  } else {
    char ba[1024] = {};
    psGetBADir(ba, sizeof ba);
    // Adds no slash, so the directory from psGetBADir has to end in one.
    dir = std::string(ba) + "plugins";
    if (!isDir(dir)) {
      std::string def = kDefaultDir;
      if (def.back() != '/') def += '/';
      dir = def + "plugins";
    }
  }
  size_t n = std::min(dir.size(), size - 1);
  std::memcpy(out, dir.data(), n);
  out[n] = '\0';
  return 0;
}

// Judges the target of a symbolic link, since stat follows links. Mode 0775 owned by root passes
// with group 0 but fails with group 100; a path that cannot be examined fails too.
bool psPluginSafePath(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  uid_t me = geteuid();
  if (st.st_uid != 0 && st.st_uid != me) return false;
  if (st.st_mode & S_IWOTH) return false;
  if ((st.st_mode & S_IWGRP) && st.st_gid != 0) return false;
  return true;
}

// The list must be null on entry, so that an earlier one is not lost. The status is set even on
// success and means something only when 0 is returned.
int psPluginMakeDirList(piNameList** list, uint32_t* status) {
  if (*list) {
    *status = PI_ST_DIRLIST_AGAIN;
    return 0;
  }
  *status = PI_ST_DIRLIST;
  char dir[1024];
  psGetPluginInstallDir(dir, sizeof dir);
  *list = newNode(dir);
  return *list ? 1 : 0;
}

// Returns the number of matching files. One directory that cannot be opened ends the whole search
// with 0, even if earlier ones had matches.
int psPluginMakeCandidateList(piNameList* dirs, piNameList** list, uint32_t* status) {
  if (*list || !dirs) {
    *status = PI_ST_CANDLIST_AGAIN;
    return 0;
  }
  *status = PI_ST_CANDLIST;
  std::vector<std::string> found;
  for (piNameList* d = dirs; d; d = d->next) {
    DIR* dp = psPluginSafePath(d->text) ? opendir(d->text) : nullptr;
    if (!dp) {
      TRACE_VA(TR_FS, trSrcFile, __LINE__, "Cannot open plug-in directory %s.\n", d->text);
      *status |= PI_ST_DIR_UNREADABLE;
      return 0;
    }
    // The match is case-sensitive and looks at the name only: "libPiX.so" fits, "libpiX.so" does
    // not. The name is copied because the directory entry does not outlive closedir.
    while (dirent* e = readdir(dp))
      if (fnmatch("libPi*", e->d_name, 0) == 0) found.push_back(std::string(d->text) + "/" + e->d_name);
    closedir(dp);
  }
  // Load order follows the names, so handles do not depend on the directory's order.
  std::sort(found.begin(), found.end());
  piNameList** tail = list;
  for (const auto& f : found) {
    piNameList* n = newNode(f.c_str());
    if (!n) break;
    *tail = n;
    tail = &n->next;
  }
  if (found.empty()) *status |= PI_ST_NO_CANDIDATE;
  return static_cast<int>(found.size());
}

int psPluginIsValid(const char* path, void** library, void*) {
  *library = nullptr;
  // Has to precede dlopen, which already runs the library's initialisers.
  if (!psPluginSafePath(path)) {
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "Plug-in %s refused: it may be changed by other users.\n", path);
    return 0;
  }
  // RTLD_NOW makes an unresolved function fail here instead of at its first call. RTLD_LOCAL keeps
  // the plug-ins' symbols apart, as several of them export the same name, piTerminate.
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "dlopen() of %s failed.", path);
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "%s.", dlerror());
    return 0;
  }
  if (!dlsym(lib, "piQueryApp")) {
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "dlsym() of %s failed.", "piQueryApp");
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "%s.", dlerror());
    dlclose(lib);
    return 0;
  }
  *library = lib;
  return 1;
}

void* psGetProcAddress(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

// Returns 0 when closed, -1 for a null library or when dlclose fails.
int psPluginUnload(void* library) { return library && dlclose(library) == 0 ? 0 : -1; }

namespace {

// A volume's file name object: file space the name, empty path and file name.
fileSpec_t* volumeSpec(const std::string& fs) {
  if (fs.empty()) return nullptr;
  return fmNewFileSpec(fs.c_str(), "", "");
}

}  // namespace

fileSpec_t* psCreateImgFileSpec(const char* volume) {
  if (volume == nullptr) return nullptr;
  std::string fs(volume);
  // "/dev/sda1/" becomes "/dev/sda1", while "/dev/" itself and paths elsewhere keep their slash.
  // Only one slash is removed.
  if (fs.size() > 5 && fs.compare(0, 5, "/dev/") == 0 && fs.back() == '/') fs.pop_back();
  return volumeSpec(fs);
}

fileSpec_t* psCreateImgRestSrcFileSpec(const char* volume, char* fileSpaceBuffer) {
  if (volume == nullptr) return nullptr;
  fileSpec_t* fileSpec = volumeSpec(volume);
  if (fileSpec != nullptr && fileSpaceBuffer != nullptr)
    snprintf(fileSpaceBuffer, PSOPER_BUF, "%s", fileSpec->fs ? fileSpec->fs : "");
  return fileSpec;
}

fileSpec_t* psCreateImgRestDestFileSpec(const char* name, fileSpec_t* source, int imageToFile) {
  if (name == nullptr || *name == '\0') return nullptr;
  // Parsing needs the source, so without one the result is null; a volume destination ignores it.
  if (imageToFile) return source != nullptr ? parseDestOperand(source, name) : nullptr;
  return volumeSpec(name);
}
