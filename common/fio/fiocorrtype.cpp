// The reader of the file-system type of a file-name object's table entry, kept apart
// from the attribute code: the table installs it in every program that links the table,
// and a program that links no file layer (the set-uid agent) takes in nothing more.
#include <atomic>

#include "common/fio/attrib.h"
#include "common/unx/fsrec.h"
#include "common/filem/fmname.h"
#include "common/ut/trace.h"

namespace {
std::atomic<fioCorrTypeFn_t> gCorrType{nullptr};
}

fioCorrTypeFn_t fioInstallCorrType(fioCorrTypeFn_t fn) { return gCorrType.exchange(fn); }

uint32_t fioCorrEntryType(const fileSpec_t* fspec) {
  if (!fspec || !fspec->corrEntry) return FS_BASIC_UNKNOWN;
  fioCorrTypeFn_t fn = gCorrType.load();
  if (fn == nullptr) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioCorrEntryType: no reader of table entries is installed.\n");
    return FS_BASIC_UNKNOWN;
  }
  return fn(fspec->corrEntry);
}
