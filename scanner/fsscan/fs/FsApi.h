// The file-system scanner's entry points: loading a provider library and running a query
// through it into an in-memory result set.
#pragma once

#include <string>
#include <vector>

#include "scanner/fsscan/fs/FsResultSet.h"
#include "scanner/fsscan/fscommon/Drives.h"
#include "scanner/fsscan/fscommon/FileSystemInfo.h"
#include "scanner/fsscan/fscommon/PathInfo.h"

// Words the loader attaches to the configuration for the provider and the scan cache.
struct FsGlue {
  void* hashFilter = nullptr;  // a FileHashBlackBox, or null
  unsigned valueMask = 31;
  unsigned reserved1 = 0;
  unsigned reserved2 = 0;  // the cache reads its first byte as a flag
  unsigned reserved3 = 0;
};
static_assert(sizeof(FsGlue) == sizeof(void*) + 4 * sizeof(unsigned), "FsGlue layout");

class FsConfig {
 public:
  virtual ~FsConfig() = default;
  virtual int getError() const = 0;
  virtual int getInteger(const char* section, const char* key, int defaultValue) const = 0;
  virtual std::string getString(const char* section, const char* key, const char* defaultValue) const = 0;
};

// Settings of the installation configuration: "section.key" of VepCfg.
class FsConfig_VEP : public FsConfig {
 public:
  explicit FsConfig_VEP(FsGlue* glue = nullptr) : glue_(glue) {}
  int getError() const override;
  // Signs ('-' inverts), digits, then an optional K or M; anything else gives defaultValue.
  int getInteger(const char* section, const char* key, int defaultValue) const override;
  std::string getString(const char* section, const char* key, const char* defaultValue) const override;
  FsGlue* getGlue() const { return glue_; }
  void setGlue(FsGlue* glue) { glue_ = glue; }

 private:
  FsGlue* glue_;  // not owned
};

class FsQuery;

// The provider libraries' objects; the library calls only the query operation.
class FsProvider {
 public:
  virtual ~FsProvider() = default;
  // firstLimit in seconds, secondLimit in milliseconds.
  virtual int query(FsResultSetWriter* writer, FsQuery& query, int firstLimit, int secondLimit) = 0;
};

class FsMonitor {
 public:
  virtual ~FsMonitor() = default;
};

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

using FsProviderFactory = FsProvider* (*)(FsConfig* config);
using FsMonitorFactory = FsMonitor* (*)(FsConfig* config);

extern const char* createProviderSymbol;
extern const char* createMonitorSymbol;

class FsLoader {
 public:
  static FsProvider* loadFsProvider(const char* name, FsConfig* config);
  static FsMonitor* loadFsMonitor(const char* name, FsConfig* config);
};

// The library home + "/" + name + ".so" opened with immediate binding and symbol resolved
// in it; null (and *handle null) on failure.  A name holding '/' is refused; a missing or
// relative home means the folder this library was loaded from, never the working folder.
void* loadLibraryAndFactory(const char* name, FsConfig* config, const char* symbol, void** handle);
// The path loadLibraryAndFactory opens, or empty when the name is refused.
std::string adjustDynamicLibraryName(const char* name, FsConfig* config);

// Loads the provider named name (null: fscanner.provider, default "PRVCACHE").
FsProvider* fsLoadProvider(const char* name);
// The records of query, owned by the returned reader; firstLimit in minutes, secondLimit
// in seconds.
FsResultSetReader* fsExecuteQueryEx(FsProvider* provider, FsQuery& query, int firstLimit, int secondLimit);
