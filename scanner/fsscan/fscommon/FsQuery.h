// A file-system query: the paths and file-system types to include and exclude, and the
// criteria the files must meet.
#pragma once

#include <vector>

#include "scanner/fsscan/fscommon/Drives.h"
#include "scanner/fsscan/fscommon/FileSystemInfo.h"
#include "scanner/fsscan/fscommon/PathInfo.h"

class FsQuery {
 public:
  FsQuery();
  FsQuery(const FsQuery&) = delete;
  FsQuery& operator=(const FsQuery&) = delete;
  virtual bool addIncludePath(const wchar_t* path, bool recursive);
  virtual bool addExcludePath(const wchar_t* path, bool recursive);
  virtual bool addIncludeFileSystem(const wchar_t* type);
  virtual bool addExcludeFileSystem(const wchar_t* type);
  // Process-wide: every later drive classification counts the type as remote.
  virtual bool addRemoteFileSystem(const char* type);
  // Not offered: false.
  virtual bool setSimpleQuery(const wchar_t* text, unsigned kind);
  virtual bool setQuery(const wchar_t* text);
  // 0, 1 (case-insensitive) or 2; other values are ignored.
  virtual void setCaseSensitive(unsigned mode);
  virtual const std::vector<PathInfo>& getIncludedPaths() const;
  virtual const std::vector<PathInfo>& getExcludedPaths() const;
  virtual const std::vector<FileSystemInfo>& getIncludedFileSystems() const;
  virtual const std::vector<FileSystemInfo>& getExcludedFileSystems() const;
  virtual const wchar_t* getQuery() const;
  virtual bool getCaseSensitive() const;
  virtual bool clearIncludePaths();
  virtual bool clearExcludePaths();
  virtual bool clearIncludeFileSystems();
  virtual bool clearExcludeFileSystems();
  virtual bool clearRemoteFileSystems();
  virtual void setAssumeAutoFSDriveType(DriveType type);
  virtual DriveType getAssumeAutoFSDriveType() const;
  virtual ~FsQuery();

 private:
  struct Data;
  Data* d_;
};
