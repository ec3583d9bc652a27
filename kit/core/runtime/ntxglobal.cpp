// The core library's global state and its static initialisation.  This file is the
// last of the library's sources, so that its cleanup object is constructed after
// every other static object of the library.
#include "kit/core/runtime/ntxglobal.h"

#include <stdlib.h>
#include <string.h>

#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxmutex.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtrace.h"

long NTXCMSGlobal::instanceCount = 0;
NTXMutex* NTXCMSGlobal::t61Mutex = nullptr;
std::atomic<bool> NTXCMSGlobal::t61AsLatin1{false};

namespace {

const unsigned kCommon = NTXTRACE_COMP_COMMON;

void message(const char* text) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(kCommon, NTXTRACE_TYPE_MESSAGE))
    t->write(kCommon, NTX_SRC, __LINE__, NTXTRACE_TYPE_MESSAGE, text, strlen(text));
}

void exceptionText(const char* text) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(kCommon, NTXTRACE_TYPE_EXCEPTION))
    t->write(kCommon, NTX_SRC, __LINE__, NTXTRACE_TYPE_EXCEPTION, text, strlen(text));
}

void traceException(const NTXException& e) {
  if (NTXTrace* t = NTXTrace::s_defaultTracePtr) e.trace(kCommon, *t);
}

}  // namespace

NTXCMSGlobal::NTXCMSGlobal() {
  if (++instanceCount == 1) init();
}

NTXCMSGlobal::~NTXCMSGlobal() {
  if (--instanceCount == 0) fini();
}

void NTXCMSGlobal::init() {
  ntxsys_map_function_pointers();
  NTXTrace::s_defaultTracePtr = new NTXTrace();
  ntxdiag_install(NTXTrace::defaultSink());
  NTXLibraryManager::libraryMutex = new NTXMutex();
  NTXLibraryManager::libraryTable = new std::vector<NTXLibraryManager::LibraryInfo>();
  t61Mutex = new NTXMutex();
  setT61asLatin1(false);
  if (char* path = ntxcms_loaded_from()) {
    message(path);
    free(path);
  } else {
    message("Could not determine where CMS was loaded from");
  }
}

void NTXCMSGlobal::fini() {
  using LM = NTXLibraryManager;
  if (LM::libraryMutex && LM::libraryTable) {
    for (;;) {
      void* handle = nullptr;
      try {
        LM::libraryMutex->lock();
      } catch (...) {
        break;
      }
      for (auto it = LM::libraryTable->rbegin(); it != LM::libraryTable->rend(); ++it) {
        if (it->state == LM::LOADING) {
          NTXException e(NTX_SRC, __LINE__, NTX_ERR_BASE,
                         "Attempting to load " + it->name + " during static destruction!");
          traceException(e);
        } else if (it->state == LM::LOADED) {
          it->state = LM::UNLOADED;
          if (it->handle) {
            handle = it->handle;
            break;
          }
        }
      }
      LM::libraryMutex->unlock_nothrow();
      if (!handle) break;
      // The plug-in's finalisation runs in here and removes its own records.
      try {
        int rc = ntx_free_library(handle);
        if (rc != 0) {
          NTXException e(NTX_SRC, __LINE__, NTX_ERR_FREE_LIBRARY_FAILED, "ntx_free_library", rc);
          traceException(e);
        }
      } catch (const NTXException& e) {
        exceptionText("ntx_free_library() threw NTXException below:");
        traceException(e);
      } catch (...) {
        exceptionText("ntx_free_library() threw unknown exception.");
      }
    }
  }
  delete LM::libraryTable;
  LM::libraryTable = nullptr;
  delete LM::libraryMutex;
  LM::libraryMutex = nullptr;
  ntxdiag_install(nullptr);
  delete NTXTrace::s_defaultTracePtr;
  NTXTrace::s_defaultTracePtr = nullptr;
  delete t61Mutex;
  t61Mutex = nullptr;
}

void NTXCMSGlobal::setT61asLatin1(bool on) {
  if (!t61Mutex) {
    t61AsLatin1 = on;
    return;
  }
  t61Mutex->lock();
  t61AsLatin1 = on;
  t61Mutex->unlock_nothrow();
}

bool NTXCMSGlobal::treatT61asLatin1() { return t61AsLatin1; }

NTXStaticInitCleanup::NTXStaticInitCleanup() {
  message("NTX static initialization has completed.");
  if (NTXTrace* t = NTXTrace::s_defaultTracePtr) t->turnOff();
}

// The core library's own objects: the global state first, the cleanup last.
static NTXCMSGlobal s_coreGlobal __attribute__((init_priority(101)));
static NTXStaticInitCleanup s_coreCleanup;
