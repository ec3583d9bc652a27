/*
 * Keeps file-system names as owned copies, compares them, and answers whether a distributed file
 * set is local. The hooks answer null or zero on this platform, so isLocalFileSet loads an empty
 * list on its first call, finds no name in it and answers false for a non-null file set.
 */
#include "scanner/fsscan/fscommon/FileSystemInfo.h"

#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/WideText.h"

FileSystemInfo::FileSystemInfo(const wchar_t* name) : name_(fscan::wcsdup(name)) {}

FileSystemInfo::FileSystemInfo(const FileSystemInfo& other) : name_(fscan::wcsdup(other.name_)) {}

FileSystemInfo& FileSystemInfo::operator=(const FileSystemInfo& other) {
  // Assigning an object to itself would otherwise free the very name that is copied next.
  if (this != &other) {
    free(name_);
    name_ = fscan::wcsdup(other.name_);
  }
  return *this;
}

FileSystemInfo::~FileSystemInfo() { free(name_); }

bool FileSystemInfo::operator==(const FileSystemInfo& other) const {
  // wcscmp needs two real strings, so two null names are equal and a null one differs from a text.
  if (!name_ || !other.name_) return name_ == other.name_;
  return wcscmp(name_, other.name_) == 0;
}

bool checkFileSystems(const wchar_t* name, const std::vector<FileSystemInfo>& list, bool caseSensitive) {
  if (!name) return false;
  for (const FileSystemInfo& e : list)
    if (e.getFileSystemName() && wcsvccmp(e.getFileSystemName(), name, caseSensitive) == 0) return true;
  return false;
}

char* FileSystemHelper::dfs_mount(const char*) { return nullptr; }
char* FileSystemHelper::dfs_hname() { return nullptr; }
int FileSystemHelper::load_dfs_local(const char*, StringListA&) { return 0; }
int FileSystemHelper::dfs_local(const char*, const char*) { return 0; }

namespace {

// The host's local dfs file sets, and whether they were asked for and loaded.
bool g_dfsListPending = true;
bool g_dfsListLoaded = false;
StringListA& dfsLocalList() {
  static StringListA list;
  return list;
}

}  // namespace

bool FileSystemHelper::isLocalFileSet(const char* fileSet, const char* scope) {
  if (!fileSet) return true;
  char* host = dfs_hname();
  if (g_dfsListPending) {
    // Cleared before the load, so a failed load is not tried again: later calls then go straight
    // to dfs_local.
    g_dfsListPending = false;
    g_dfsListLoaded = load_dfs_local(host, dfsLocalList()) == 0;
    FS_TRACE_MAX(scope, g_dfsListLoaded
                            ? "FS_Cache::scan - load_dfs_local_retValue value is true: dfs local list loaded!\n"
                            : "FS_Cache::scan - load_dfs_local_retValue value is false: dfs local list not loaded!\n");
  }
  bool local;
  if (!g_dfsListLoaded) {
    local = dfs_local(fileSet, host) != 0;
  } else if (dfsLocalList().find(fileSet) < 0) {
    FS_TRACE_MAX(scope, "%s - '%s' not found in dfs local list\n", scope, fileSet);
    local = false;
  } else {
    local = dfs_local(fileSet, host) != 0;
    FS_TRACE_MAX(scope, "%s - '%s' found in dfs local list\n", scope, fileSet);
  }
  // The host name is a new[] array owned here; deleting null does nothing.
  delete[] host;
  return local;
}
