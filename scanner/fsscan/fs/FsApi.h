// The file-system scanner's entry points: loading a provider library and running a query
// through it into an in-memory result set.
#pragma once

#include <string>

#include "scanner/fsscan/fscommon/FsGlue.h"
#include "scanner/fsscan/fscommon/FsQuery.h"
#include "scanner/fsscan/fscommon/FsResultSet.h"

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
// in seconds.  Null when the provider's query failed (or there is no provider): code, when
// given, gets the provider's answer (0, or its negative query code).
FsResultSetReader* fsExecuteQueryEx(FsProvider* provider, FsQuery& query, int firstLimit, int secondLimit, int* code);
// The same without the code: the entry the programs that load the library call.
FsResultSetReader* fsExecuteQueryEx(FsProvider* provider, FsQuery& query, int firstLimit, int secondLimit);
