// The file layer reads the file-system type of a file-name object's table entry
// through this reader, which the client file-system table installs when it is loaded.
#include "common/fio/attrib.h"
#include "common/fs/corrctable.h"

namespace {

uint32_t entryType(const void* entry) { return static_cast<const _CorrCInfo*>(entry)->basicType; }

struct CorrTypeInstall {
  CorrTypeInstall() { fioInstallCorrType(entryType); }
} gCorrTypeInstall;

}  // namespace

extern "C" void zorLinkCorrEntryType() {}
