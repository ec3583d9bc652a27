// Directory-database restores: no directory service exists on this platform.
#include "client/clc/zrcrefuse.h"

#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Every restore entry point here refuses at once, passing its own name to one shared helper that
// traces it and returns the code.
int noDirectoryService(const char* fn) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s: the directory service is not available on this platform\n", fn);
  return RC_NOT_SUPPORTED;
}

}  // namespace

// The arguments are unnamed and never read, so a null session gets the same RC_NOT_SUPPORTED.
int ZrcRestoreADDatabase(Sess_o*, char*) { return noDirectoryService("ZrcRestoreADDatabase"); }
int ZrcRestoreADObjects(Sess_o*) { return noDirectoryService("ZrcRestoreADObjects"); }
int ZrcRestoreTombstoneObjects(Sess_o*) { return noDirectoryService("ZrcRestoreTombstoneObjects"); }
