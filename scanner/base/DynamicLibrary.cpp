#include "scanner/base/DynamicLibrary.h"

#include <dlfcn.h>

#include "scanner/base/Assert.h"
#include "scanner/base/ErrorManager.h"

long DynamicLibrary::load(String path, DynamicLibrary*& library) {
  library = nullptr;
  void* handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (!handle) {
    ErrorManager::setError(BASE_ERR_LIB_LOAD, "DynamicLibrary::load()", __FILE__, __LINE__);
    return BASE_ERR_LIB_LOAD;
  }
  library = new DynamicLibrary(path, handle);
  return BASE_OK;
}

DynamicLibrary::DynamicLibrary(String p, void* handle) : path(p), _library(handle) {
  CK_ASSERT(handle != NULL_LIBRARY_HANDLE, "library != NULL_LIBRARY_HANDLE");
}

DynamicLibrary::~DynamicLibrary() { unload(_library); }

long DynamicLibrary::resolveSymbol(String name, void*& address) {
  CK_ASSERT(_library != NULL_LIBRARY_HANDLE, "_library != NULL_LIBRARY_HANDLE");
  dlerror();
  address = dlsym(_library, name);
  if (!address) {
    ErrorManager::setError(BASE_ERR_LIB_SYMBOL, "DynamicLibrary::resolveSymbol()", __FILE__, __LINE__);
    return BASE_ERR_LIB_SYMBOL;
  }
  return BASE_OK;
}

long DynamicLibrary::unload(void* handle) {
  CK_ASSERT(handle != NULL_LIBRARY_HANDLE, "i_LibraryHandle != NULL_LIBRARY_HANDLE");
  if (dlclose(handle) != 0) {
    ErrorManager::setError(BASE_ERR_LIB_UNLOAD, "DynamicLibrary::unload()", __FILE__, __LINE__);
    return BASE_ERR_LIB_UNLOAD;
  }
  return BASE_OK;
}
