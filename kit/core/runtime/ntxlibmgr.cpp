// NTXLibraryManager.
#include "kit/core/runtime/ntxlibmgr.h"

#include <stdlib.h>
#include <string.h>

#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxmutex.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"

NTXMutex* NTXLibraryManager::libraryMutex = nullptr;
std::vector<NTXLibraryManager::LibraryInfo>* NTXLibraryManager::libraryTable = nullptr;

namespace {

const unsigned kCommon = NTXTRACE_COMP_COMMON;

// An exception-type record with a fixed text.
void traceText(const char* text) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(kCommon, NTXTRACE_TYPE_EXCEPTION))
    t->write(kCommon, NTX_SRC, __LINE__, NTXTRACE_TYPE_EXCEPTION, text, strlen(text));
}

void traceException(const NTXException& e) {
  if (NTXTrace* t = NTXTrace::s_defaultTracePtr) e.trace(kCommon, *t);
}

}  // namespace

NTXString NTXLibraryManager::buildLibFileName(const NTXString& name) { return "lib" + name + "_64.so"; }

NTXLibraryManager::LibraryInfo* NTXLibraryManager::findLibraryInfo(const NTXString& name) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "findLibraryInfo");
  for (LibraryInfo& r : *libraryTable)
    if (r.name.compare(name) == 0) return &r;
  return nullptr;
}

void NTXLibraryManager::removeLibraryInfo(libraryFunction entry) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "removeLibraryInfo");
  for (;;) {
    auto it = libraryTable->begin();
    while (it != libraryTable->end() && it->entry != entry) ++it;
    if (it == libraryTable->end()) return;
    libraryTable->erase(it);
  }
}

libraryFunction NTXLibraryManager::loadLibrary(const NTXString& name, const NTXString& path) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "loadLibrary");
  // Before the global state is made or after it is gone there is no mutex to lock: a
  // call then would crash on it (a plug-in's finaliser may run after the core's).
  if (!libraryMutex) return nullptr;
  for (;;) {
    libraryMutex->lock();
    LibraryInfo* r = findLibraryInfo(name);
    if (!r) {
      libraryTable->push_back(LibraryInfo{name, nullptr, nullptr, LOADING});
      libraryMutex->unlock_nothrow();
      break;
    }
    if (r->state != LOADING) {
      libraryFunction entry = r->entry;
      libraryMutex->unlock_nothrow();
      return entry;
    }
    // Another thread is loading this name: look again when it is done.
    libraryMutex->unlock_nothrow();
    ntx_sleep(1);
  }
  void* handle = nullptr;
  int rc = 0;
  try {
    handle = loadLibraryReally(name, path);
  } catch (const NTXException& e) {
    traceText("loadLibraryReally() threw NTXException below, setting rc = 2.");
    traceException(e);
    rc = 2;
  } catch (...) {
    traceText("loadLibraryReally() threw unknown exception, setting rc = 2.");
    rc = 2;
  }
  libraryMutex->lock();
  LibraryInfo* r = findLibraryInfo(name);
  libraryFunction entry = nullptr;
  if (r) {
    if (rc == 0) {
      r->handle = handle;
      r->state = LOADED;
      entry = r->entry;
    } else {
      // A library refused after its static initialisation registered must not hand
      // out that entry.
      r->state = UNLOADED;
      r->entry = nullptr;
    }
  } else if (rc != 0) {
    // A library refused after it was opened removed its record as it was closed: the
    // refusal is kept all the same.
    libraryTable->push_back(LibraryInfo{name, nullptr, nullptr, UNLOADED});
  }
  libraryMutex->unlock_nothrow();
  if (rc == 0) return entry;
  NTXException e(NTX_SRC, __LINE__, NTX_ERR_LOAD_LIBRARY_FAILED, "loadLibraryReally(" + name + ", " + path + ")",
                 rc);
  traceException(e);
  throw e;
}

void* NTXLibraryManager::loadLibraryReally(const NTXString& name, const NTXString& path) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "loadLibraryReally");
  if (!path.empty()) {
    void* handle = nullptr;
    int rc;
    try {
      rc = ntx_load_library(path.c_str(), &handle);
    } catch (const NTXException& e) {
      traceText("ntx_load_library() threw NTXException below, setting rc = 2.");
      traceException(e);
      rc = 2;
    } catch (...) {
      traceText("ntx_load_library() threw unknown exception, setting rc = 2.");
      rc = 2;
    }
    if (rc != 0) {
      NTXException e(NTX_SRC, __LINE__, NTX_ERR_LOAD_LIBRARY_FAILED,
                     "ntx_load_library(" + name + ", " + path + ")", rc);
      traceException(e);
      throw e;
    }
    return handle;
  }
  const NTXString file = buildLibFileName(name);
  char* core = ntxcms_loaded_from();
  if (!core) {
    traceText("ntxcms_loaded_from() could not resolve cms path - trying global path");
    return loadLibraryReally(name, file);
  }
  NTXString dir(core);
  free(core);
  const unsigned long slash = dir.rfind('/');
  dir = dir.substr(0, slash == NTXString::npos ? 0 : slash);
  try {
    return loadLibraryReally(name, dir + "/" + file);
  } catch (const NTXException& e) {
    traceText("loadLibraryReally() threw NTXException below, setting rc = 2.");
    traceException(e);
  } catch (...) {
    traceText("loadLibraryReally() threw unknown exception, setting rc = 2.");
  }
  return loadLibraryReally(name, file);
}

void NTXLibraryManager::addLibEntry(const NTXString& name, libraryFunction entry) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "addLibEntry");
  if (!libraryMutex) return;
  libraryMutex->lock();
  LibraryInfo* r = findLibraryInfo(name);
  if (!r) {
    // A plug-in loaded by other means than loadLibrary (linked in, or loaded by a tool).
    NTXException e(NTX_SRC, __LINE__, NTX_ERR_LOAD_LIBRARY_FAILED,
                   name + " entry not found, hope you're running ntxver, otherwise this is an error!");
    traceException(e);
    libraryTable->push_back(LibraryInfo{name, nullptr, nullptr, LOADED});
    r = &libraryTable->back();
  }
  r->entry = entry;
  libraryMutex->unlock_nothrow();
}

void NTXLibraryManager::removeLibEntries(libraryFunction entry) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "removeLibEntries");
  if (!libraryMutex) return;
  libraryMutex->lock();
  removeLibraryInfo(entry);
  libraryMutex->unlock_nothrow();
}
