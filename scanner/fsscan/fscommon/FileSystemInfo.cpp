#include "scanner/fsscan/fscommon/FileSystemInfo.h"

#include "scanner/fsscan/fscommon/WideText.h"

FileSystemInfo::FileSystemInfo(const wchar_t* name) : name_(fscan::wcsdup(name)) {}

FileSystemInfo::FileSystemInfo(const FileSystemInfo& other) : name_(fscan::wcsdup(other.name_)) {}

FileSystemInfo& FileSystemInfo::operator=(const FileSystemInfo& other) {
  if (this != &other) {
    free(name_);
    name_ = fscan::wcsdup(other.name_);
  }
  return *this;
}

FileSystemInfo::~FileSystemInfo() { free(name_); }

bool FileSystemInfo::operator==(const FileSystemInfo& other) const {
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
