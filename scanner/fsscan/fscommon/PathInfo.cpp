#include "scanner/fsscan/fscommon/PathInfo.h"

#include <cstdlib>
#include <cwchar>

#include "scanner/fsscan/fscommon/WideText.h"

PathInfo::PathInfo(const wchar_t* name, bool recursive) : name_(fscan::wcsdup(name)), recursive_(recursive) {}

PathInfo::PathInfo(const PathInfo& other) : name_(fscan::wcsdup(other.name_)), recursive_(other.recursive_) {}

PathInfo& PathInfo::operator=(const PathInfo& other) {
  setPathInfo(other);
  return *this;
}

PathInfo::~PathInfo() { free(name_); }

void PathInfo::setPathInfo(const PathInfo& other) {
  if (this == &other) return;
  free(name_);
  name_ = fscan::wcsdup(other.name_);
  recursive_ = other.recursive_;
}

bool PathInfo::operator==(const PathInfo& other) const {
  if (recursive_ != other.recursive_) return false;
  if (!name_ || !other.name_) return !name_ && !other.name_;
  return wcscmp(name_, other.name_) == 0;
}

FileInfo::FileInfo(const wchar_t* entry, unsigned type) : entry_(fscan::wcsdup(entry)), type_(type) {}

FileInfo::~FileInfo() { free(entry_); }
