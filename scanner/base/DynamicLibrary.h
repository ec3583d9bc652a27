// A shared library loaded by path, with its symbols; unloaded with the object.
#pragma once

#include "scanner/base/String.h"

#define NULL_LIBRARY_HANDLE nullptr

class DynamicLibrary {
 public:
  // library becomes a new object (owned by the caller), or null with -270.
  static long load(String path, DynamicLibrary*& library);
  // Requires a handle ("library != NULL_LIBRARY_HANDLE").
  DynamicLibrary(String path, void* handle);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // -272 (address null) when the library does not define the name.
  long resolveSymbol(String name, void*& address);
  static long unload(void* handle);
  const String& getPath() const { return path; }

 private:
  String path;
  void* _library;
};
