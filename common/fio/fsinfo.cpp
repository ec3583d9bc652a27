// File-system information of a file-name object.
#include "common/fio/fsinfo.h"

#include <cstdio>

#include "common/filem/fmname.h"
#include "common/unx/psfsinfo.h"
#include "common/ut/trace.h"

int fioStatFS(fileSpec_t* spec, fioStatFSInfo* info) {
  if (spec == nullptr || info == nullptr) return 109;
  const char* fs = spec->fs ? spec->fs : "";
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "fioStatFS for path %s.\n", fs);
  const char* path = fs;
  if (spec->useVolAlias) {
    if (spec->snapRootInUse) {
      // A snapshot-root operand must be split by the operand parser first.
      TRACE_VA(TR_FS, trSrcFile, __LINE__, "fioStatFS(): Parsing snapshotroot for FS '%s'.\n", fs);
      TRACE_VA(TR_FS, trSrcFile, __LINE__, "fioStatFS(): snapshot roots are not supported here.\n");
      return 906;
    }
    if (!spec->fsIsVMP && spec->actualVolName != nullptr && spec->actualVolName[0] != '\0')
      path = spec->actualVolName;
  }
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "fioStatFS(): Doing stat on '%s'.\n", path);
  int rc = GetFSInfo(path, info);
  snprintf(info->fsName, sizeof(info->fsName), "%s", fs);
  int32_t sensitive = fioFsIsCaseSensitive(info->basicType);
  info->bIsFSCaseSensitive = static_cast<uint32_t>(sensitive);
  fmSetFSCaseSensitivity(spec, sensitive);
  return rc;
}
