#include "scanner/fsscan/fscommon/FsQuery.h"

#include <string>
#include <vector>

struct FsQuery::Data {
  std::wstring query;
  bool hasQuery = false;
  unsigned caseMode = 2;
  std::vector<PathInfo> includes, excludes;
  std::vector<FileSystemInfo> excludeFs, includeFs;
  DriveType assumed = mdUnassignedDrive;
};

FsQuery::FsQuery() : d_(new Data()) {}
FsQuery::~FsQuery() { delete d_; }

bool FsQuery::addIncludePath(const wchar_t* path, bool recursive) {
  if (!path) return false;
  d_->includes.emplace_back(path, recursive);
  return true;
}

bool FsQuery::addExcludePath(const wchar_t* path, bool recursive) {
  if (!path) return false;
  d_->excludes.emplace_back(path, recursive);
  return true;
}

bool FsQuery::addIncludeFileSystem(const wchar_t* type) {
  if (!type) return false;
  d_->includeFs.emplace_back(type);
  return true;
}

bool FsQuery::addExcludeFileSystem(const wchar_t* type) {
  if (!type) return false;
  d_->excludeFs.emplace_back(type);
  return true;
}

bool FsQuery::addRemoteFileSystem(const char* type) {
  if (type) MountTableManager::remoteFileSystems.emplace_back(type);
  return true;
}

bool FsQuery::clearRemoteFileSystems() {
  MountTableManager::remoteFileSystems.clear();
  return true;
}

bool FsQuery::setSimpleQuery(const wchar_t*, unsigned) { return false; }

bool FsQuery::setQuery(const wchar_t* text) {
  if (!text) return false;
  d_->query = text;
  d_->hasQuery = true;
  return true;
}

void FsQuery::setCaseSensitive(unsigned mode) {
  if (mode <= 2) d_->caseMode = mode;
}

const std::vector<PathInfo>& FsQuery::getIncludedPaths() const { return d_->includes; }
const std::vector<PathInfo>& FsQuery::getExcludedPaths() const { return d_->excludes; }
const std::vector<FileSystemInfo>& FsQuery::getIncludedFileSystems() const { return d_->includeFs; }
const std::vector<FileSystemInfo>& FsQuery::getExcludedFileSystems() const { return d_->excludeFs; }
const wchar_t* FsQuery::getQuery() const { return d_->hasQuery ? d_->query.c_str() : nullptr; }
bool FsQuery::getCaseSensitive() const { return d_->caseMode != 1; }
bool FsQuery::clearIncludePaths() { return d_->includes.clear(), true; }
bool FsQuery::clearExcludePaths() { return d_->excludes.clear(), true; }
bool FsQuery::clearIncludeFileSystems() { return d_->includeFs.clear(), true; }
bool FsQuery::clearExcludeFileSystems() { return d_->excludeFs.clear(), true; }
void FsQuery::setAssumeAutoFSDriveType(DriveType type) { d_->assumed = type; }
DriveType FsQuery::getAssumeAutoFSDriveType() const { return d_->assumed; }
