// DBFileGlobal: the plug-in's registration, its entry and ntxdbfl_loaded_from.
#include "kit/dbfile/src/dbfileglobal.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "kit/core/keystore/ntxdbconnectinfo.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/dbfile/src/dbfiletrace.h"
#include "kit/dbfile/src/filedbmanager.h"
#include "kit/dbfile/src/filedbstorage.h"

namespace {
// Ties the plug-in to the core library for as long as it is loaded. Constructing the static
// DBFileGlobal runs init, which registers libraryFunction; a call through that entry checks the
// connection descriptor and answers with a new FileDBManager. Destroying the last instance runs
// fini, which withdraws the entry before the file map is released, so no new lookup finds it
// during the release.
const char kSource[] = "dbfile/src/dbfileglobal";
}

unsigned long DBFileGlobal::instanceCount = 0;

// Static initialisation, in this order.
static NTXCMSGlobal s_cmsGlobal;
// Its constructor runs init before the two mutexes below are constructed, so nothing init calls
// may lock them.
static DBFileGlobal s_dbfileGlobal;
static NTXMutex s_connectionMutex;
static NTXMutex s_fileMapMutex;

NTXMutex& dbfileConnectionMutex() { return s_connectionMutex; }
NTXMutex& dbfileFileMapMutex() { return s_fileMapMutex; }

DBFileGlobal::DBFileGlobal() {
  // The counter has a constant initialiser, so it is already zero when the static object is
  // constructed.
  if (++instanceCount == 1) init();
}

DBFileGlobal::~DBFileGlobal() {
  if (--instanceCount == 0) fini();
}

void DBFileGlobal::init() {
  DBFILE_TRACE(kSource, "init");
  NTXLibraryManager::addLibEntry("ntx8dbfl", &DBFileGlobal::libraryFunction);
  if (char* path = ntxdbfl_loaded_from()) {
    dbfileTraceText(NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_MESSAGE, kSource, __LINE__, path);
    free(path);
  } else {
    dbfileTraceText(NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_MESSAGE, kSource, __LINE__,
                    "Could not determine where DBFile loaded from");
  }
}

void DBFileGlobal::fini() {
  DBFILE_TRACE(kSource, "fini");
  NTXLibraryManager::removeLibEntries(&DBFileGlobal::libraryFunction);
  FileDBStorage::releaseFileMap();
}

void* DBFileGlobal::libraryFunction(void* args) {
  DBFILE_TRACE(kSource, "libraryFunction");
  if (!args) throw NTXDBException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "args cannot be NULL");
  const NTXDBConnectInfo::OBJECT* d = static_cast<const NTXDBConnectInfo::OBJECT*>(args);
  // The kind is checked before the downcast below, because a static_cast from the base verifies
  // nothing itself.
  if (!d->isKindOf(NTXDBConnectInfo::FILE::getClassName()))
    throw NTXDBException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "args is invalid");
  return new FileDBManager(*static_cast<const NTXDBConnectInfo::FILE*>(d));
}

extern "C" __attribute__((visibility("default"))) char* ntxdbfl_loaded_from() {
  Dl_info info;
  // dladdr, given the address of this very function, reports the shared object that contains it,
  // whatever path it was loaded by.
  if (dladdr(reinterpret_cast<void*>(&ntxdbfl_loaded_from), &info) == 0 || !info.dli_fname) return nullptr;
  char name[1024];
  // The terminator must fit too: a name of 1023 characters passes, one of 1024 gives null.
  if (strlen(info.dli_fname) >= sizeof name) return nullptr;
  strcpy(name, info.dli_fname);
  // realpath writes up to PATH_MAX bytes: a smaller buffer would be overrun by a long path.
  char resolved[PATH_MAX];
  if (!realpath(name, resolved)) return nullptr;
  const size_t n = strlen(resolved);
  char* out = static_cast<char*>(malloc(n + 1));
  if (!out) return nullptr;
  memcpy(out, resolved, n + 1);
  return out;
}
