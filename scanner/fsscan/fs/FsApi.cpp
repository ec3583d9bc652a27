#include "scanner/fsscan/fs/FsApi.h"

#include <dlfcn.h>
#include <string.h>

#include <cwchar>
#include <memory>
#include <vector>

#include "scanner/frontends/config/VepCfg.h"
#include "scanner/fsscan/fscommon/FsCache.h"
#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/WideText.h"

const char* createProviderSymbol = "createProvider";
const char* createMonitorSymbol = "createMonitor";

int FsConfig_VEP::getError() const { return VepCfg::getError(); }

std::string FsConfig_VEP::getString(const char* section, const char* key, const char* defaultValue) const {
  std::string full = std::string(section ? section : "") + "." + (key ? key : "");
  String value = VepCfg::getKey(String(full.c_str()));
  if (value.length() > 0) return std::string(static_cast<const char*>(value));
  return defaultValue ? defaultValue : "";
}

int FsConfig_VEP::getInteger(const char* section, const char* key, int defaultValue) const {
  std::string text = getString(section, key, nullptr);
  if (text.empty()) return defaultValue;
  size_t i = 0;
  bool negative = false;
  for (; i < text.size() && (text[i] == '+' || text[i] == '-'); ++i)
    if (text[i] == '-') negative = !negative;
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return defaultValue;
  uint32_t v = 0;  // wraps as a 32-bit int would, without undefined overflow
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10u + static_cast<uint32_t>(text[i] - '0');
  if (i < text.size() && (text[i] == 'K' || text[i] == 'k')) v *= 1024u, ++i;
  else if (i < text.size() && (text[i] == 'M' || text[i] == 'm')) v *= 1048576u, ++i;
  if (i != text.size()) return defaultValue;
  return static_cast<int>(negative ? 0u - v : v);
}

namespace {

const size_t kPathBuffer = 2000;

// The folder this library was loaded from, with a trailing '/'.
std::string ownFolder() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&ownFolder), &info) || !info.dli_fname) return std::string();
  std::string path = info.dli_fname;
  size_t cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

std::string adjustDynamicLibraryName(const char* name, FsConfig* config) {
  std::string home = config ? config->getString("fscanner", "home", "") : std::string();
  // Never the working folder: a missing or relative home is this library's own folder.
  std::string prefix = !home.empty() && home[0] == '/' ? home + "/" : ownFolder();
  FS_TRACE_MAX("::adjustDynamicLibraryName", "DLL prefix = %s\n", prefix.c_str());
  if (!name || !*name || prefix.empty()) return std::string();
  if (strlen(name) + prefix.size() + 3 >= kPathBuffer) return std::string();
  return prefix + name + ".so";
}

void* loadLibraryAndFactory(const char* name, FsConfig* config, const char* symbol, void** handle) {
  if (handle) *handle = nullptr;
  std::string path = adjustDynamicLibraryName(name, config);
  if (path.empty()) return nullptr;
  void* lib = dlopen(path.c_str(), RTLD_NOW);
  if (!lib) {
    const char* err = dlerror();
    FS_TRACE_MIN("::loadLibraryAndFactory", "*** Error: cannot load DLL '%s' (%s)\n", path.c_str(), err ? err : "");
    return nullptr;
  }
  void* factory = symbol ? dlsym(lib, symbol) : nullptr;
  if (!factory) {
    dlclose(lib);
    return nullptr;
  }
  if (handle) *handle = lib;
  return factory;
}

namespace {

template <class T>
T* loadObject(const char* name, FsConfig* config, const char* symbol, const char* method, const char* entry,
              const char* exit) {
  FS_TRACE_MID(method, "%s", entry);
  void* lib = nullptr;
  void* factory = loadLibraryAndFactory(name, config, symbol, &lib);
  T* object = factory ? reinterpret_cast<T* (*)(FsConfig*)>(factory)(config) : nullptr;
  if (lib && !object) dlclose(lib);
  FS_TRACE_MID(method, "%s", exit);
  return object;
}

}  // namespace

FsProvider* FsLoader::loadFsProvider(const char* name, FsConfig* config) {
  return loadObject<FsProvider>(name, config, createProviderSymbol, "FsLoader::loadFsProvider",
                                "FsLoader::loadFsProvider - entering...\n", "FsLoader::loadFsProvider - exit\n");
}

FsMonitor* FsLoader::loadFsMonitor(const char* name, FsConfig* config) {
  return loadObject<FsMonitor>(name, config, createMonitorSymbol, "FsLoader::loadFsMonitor",
                               "FsLoader::loadFsMonitor - entering...\n", "FsLoader::loadFsMonitor - exit\n");
}

FsProvider* fsLoadProvider(const char* name) {
  // The glue outlives the call: providers keep a pointer to it.  The library keeps every
  // glue a provider took until the process ends.
  static std::vector<std::unique_ptr<FsGlue>> kept;
  auto glue = std::make_unique<FsGlue>();
  FsConfig_VEP config(glue.get());
  std::string chosen = name ? name : config.getString("fscanner", "provider", "PRVCACHE");
  FsProvider* provider = FsLoader::loadFsProvider(chosen.c_str(), &config);
  if (provider) kept.push_back(std::move(glue));
  return provider;
}

FsResultSetReader* fsExecuteQueryEx(FsProvider* provider, FsQuery& query, int firstLimit, int secondLimit, int* code) {
  if (code) *code = QUERY_CACHE_INVALID;
  if (!provider) return nullptr;
  FsResultSet_OnVector* rs = new FsResultSet_OnVector();
  const int rc = provider->query(rs->getWriter(), query, firstLimit * 60, secondLimit * 1000);
  if (code) *code = rc;
  // A query that failed (a cache given up on a full disk, a time-out) has no answer: the
  // records it wrote are only a part of one.
  FsResultSetReader* reader = rc == 0 ? rs->getReader() : nullptr;
  delete rs;
  return reader;
}

FsResultSetReader* fsExecuteQueryEx(FsProvider* provider, FsQuery& query, int firstLimit, int secondLimit) {
  return fsExecuteQueryEx(provider, query, firstLimit, secondLimit, nullptr);
}
