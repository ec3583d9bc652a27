// File-system information of a file-name object.
#include "common/fio/fsinfo.h"

#include <cstdio>

#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/unx/fs/psfsinfo.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/oper.h"
#include "common/ut/trace.h"

namespace {

// Finds out what file system a file space lies on and stores its case sensitivity in the file-name
// object. fioStatFS chooses the path to examine (the file space's name, its actual volume name, or
// the file space behind a snapshot root) and passes it to GetFSInfo. statForFileSpec narrows the
// result to two values, and a static object installs it with the file-name layer at load time, so
// that layer can ask without calling this one directly.
constexpr unsigned MSG_UNEXPECTED_ERROR = 5250;

// Logs a snapshot root that the operand parser refused.
void logBadSnapRoot(const char* fs, int rc, int line) {
  // A longer path is cut by snprintf; the message stays terminated.
  char why[1200];
  snprintf(why, sizeof(why), "Invalid Snapshotroot value, failed to parse '%s'\n", fs);
  char* text = nullptr;
  nlsprintf(&text, MSG_UNEXPECTED_ERROR, "fioStatFs", why, rc, trSrcFile, line);
  if (text != nullptr) {
    LogMsg(text);
    ZORFREE(text);
  }
}

}  // namespace

int fioStatFS(fileSpec_t* fspec, fioStatFSInfo* info) {
  if (fspec == nullptr || info == nullptr) return RC_INVALID_PARM;
  const char* fs = fspec->fs ? fspec->fs : "";
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "fioStatFS for path %s.\n", fs);
  const char* path = fs;
  fileSpec_t* snap = nullptr;
  if (fspec->useVolAlias) {
    if (fspec->snapRootInUse) {
      // The file space is a snapshot-root operand; stat the file space it lies in.
      TRACE_VA(TR_FS, trSrcFile, __LINE__, "fioStatFS(): Parsing snapshotroot for FS '%s'.\n", fs);
      int parseRc = 0;
      snap = parseBackOperand(fs, &parseRc, 0);
      if (snap == nullptr || snap->fs == nullptr) {
        // A parser that gave no operand but also no code must not look like success to the caller.
        if (parseRc == 0) parseRc = 109;
        logBadSnapRoot(fs, parseRc, __LINE__);
        if (snap != nullptr) fmDeleteFileSpec(snap);
        return parseRc;
      }
      // Points into snap, which therefore may be deleted only after GetFSInfo has used the path.
      path = snap->fs;
    } else if (!fspec->fsIsVMP && fspec->actualVolName != nullptr && fspec->actualVolName[0] != '\0') {
      path = fspec->actualVolName;
    }
  }
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "fioStatFS(): Doing stat on '%s'.\n", path);
  int rc = GetFSInfo(path, info);
  if (snap != nullptr) fmDeleteFileSpec(snap);
  // Reports the file space's own name, even where another path was examined.
  snprintf(info->fsName, sizeof(info->fsName), "%s", fs);
  int32_t sensitive = fioFsIsCaseSensitive(info->basicType);
  info->bIsFSCaseSensitive = static_cast<uint32_t>(sensitive);
  fmSetFSCaseSensitivity(fspec, sensitive);
  return rc;
}

namespace {

// The file-name object's examination of its file system.
int statForFileSpec(fileSpec_t* fspec, uint32_t* basicType, int32_t* caseSensitive) {
  // Zeroed first; on failure the caller's two values stay untouched.
  fioStatFSInfo info{};
  const int rc = fioStatFS(fspec, &info);
  if (rc == 0) {
    *basicType = info.basicType;
    *caseSensitive = static_cast<int32_t>(info.bIsFSCaseSensitive);
  }
  return rc;
}

// The constructor runs during static initialization, so no explicit set-up call is needed.
struct StatFSInstall {
  StatFSInstall() { fmInstallStatFS(statForFileSpec); }
} gStatFSInstall;

}  // namespace

// Empty on purpose: a reference to it makes the linker take this object out of a static library,
// and with it the installer above.
extern "C" void zorLinkFileSystemExamination() {}
