// NTXLibraryManager: the process-wide registry of the kit's plug-in libraries.  A
// short name such as "ntx8dbfl" turns into the plug-in's one entry function; the
// library ("lib" + name + "_64.so", from the core library's own directory, else the
// system's search path) is loaded on first use and the outcome remembered.  A
// plug-in registers its entry from its static initialisation (addLibEntry) and
// removes it from its finalisation (removeLibEntries).  The table is guarded by one
// mutex; libraries are loaded outside it.
#pragma once

#include <vector>

#include "kit/core/runtime/ntxstring.h"

class NTXMutex;

// A plug-in's entry: the descriptor of what is wanted in, a new object out (owned by
// the caller).
typedef void* (*libraryFunction)(void*);

class NTXLibraryManager {
 public:
  enum State { UNLOADED = 0, LOADED = 1, LOADING = 2 };

  struct LibraryInfo {
    NTXString name;         // exact short name
    libraryFunction entry;  // null until the plug-in registers
    void* handle;           // null when recorded by registration alone
    int state;
  };

  // The registered entry, loading the library on first use; null when it loaded but
  // never registered or an earlier load failed.  Throws NTXException 571011 when this
  // call's load fails.
  static libraryFunction loadLibrary(const NTXString& name, const NTXString& path);
  // Loads from path exactly, or (empty path) from the core library's directory and
  // then by bare file name; throws NTXException 571011.
  static void* loadLibraryReally(const NTXString& name, const NTXString& path);
  static void addLibEntry(const NTXString& name, libraryFunction entry);
  // Removes every record with this entry (handles are forgotten, not released).
  static void removeLibEntries(libraryFunction entry);
  // "lib" + name + "_64.so".
  static NTXString buildLibFileName(const NTXString& name);

  // Made by NTXCMSGlobal::init, destroyed by NTXCMSGlobal::fini.
  static NTXMutex* libraryMutex;
  static std::vector<LibraryInfo>* libraryTable;  // in order of addition

 private:
  // Under the mutex: the first record of this name, or null.
  static LibraryInfo* findLibraryInfo(const NTXString& name);
  static void removeLibraryInfo(libraryFunction entry);
};
