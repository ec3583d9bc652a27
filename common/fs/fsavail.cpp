// Whether the file system of a name is mounted and readable.
#include <cstdio>
#include <cstring>

#include "common/filem/fmname.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fsinfo.h"
#include "common/fs/corrctable.h"
#include "common/fs/fsprep.h"
#include "common/mem/zormem.h"
#include "common/unx/fs/psmnt.h"
#include "common/ut/svc/oper.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Decides whether the file system of a file specification is listed in the client's table and
// answers a file-system query. fsCheckAvailability takes the caller's table or loads its own,
// duplicates the specification, settles which name to search for, looks it up and then runs
// fioStatFS on the duplicate. Once the table is ready, rc carries a failure past the remaining
// steps to one shared clean-up. Failed look-ups and queries are logged through logNls, which
// replaces null texts by empty ones.
void logNls(unsigned num, const char* a, const char* b = nullptr, const char* c = nullptr) {
  trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, num, a ? a : "", b ? b : "", c ? c : "");
}

}  // namespace

int fsCheckAvailability(fileSpec_t* fspec, corrCTable_t* cTable, uint32_t listKind, int followLinks) {
  if (!fspec) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "fsCheckAvailability: NULL-argument\n");
    return RC_INVALID_PARM;
  }
  // Stays null when the caller supplied a table, so the clean-up deletes only a table made here.
  corrCTable_t* made = nullptr;
  if (!cTable) {
    made = new_CorrCTable();
    if (!made) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "fsCheckAvailability: new_CorrCTable() failed.\n");
      return RC_NO_MEMORY;
    }
    int rc = made->ctGetTable(listKind);
    if (rc != 0) {
      delete_CorrCTable(made);
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "fsCheckAvailability: ctGetTable() failed.\n");
      return rc;
    }
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "fsCheckAvailability: new_CorrCTable() created.\n");
    cTable = made;
  }
  int rc = 0;
  fileSpec_t* copy = fmFileSpecDup(fspec, nullptr);
  fileSpec_t* parsed = nullptr;
  if (!copy) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "fsCheckAvailability: fmFileSpecDup failed\n");
    rc = RC_NO_MEMORY;
  }
  if (rc == 0 && followLinks) {
    char target[ZMNT_TEXT + 1] = "";
    if (psIsFSSymLink(copy->fs, target)) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "fsCheckAvailability: symLink was found, fs = %s to fs %s \n",
               copy->fs, target);
      // Only the duplicate is redirected to the link's target; the caller's fspec keeps its own
      // file space.
      if (fmSetFileSpace(copy, target) != 0) rc = RC_NO_MEMORY;
    }
  }
  // This pointer borrows its text from copy or parsed, so both must live until the last message is
  // logged. It steers the look-up only; fioStatFS gets copy.
  const char* search = copy ? copy->fs : nullptr;
  if (rc == 0 && copy->useVolAlias) {
    if (copy->snapRootInUse) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "fioStatFS(): Parsing snapshotroot for FS '%s'.\n", copy->fs);
      int prc = 0;
      parsed = parseBackOperand(copy->fs, &prc, 0);
      // RC_FIO_NO_PATH is accepted because only the file-space part of the result is used. A null
      // result with code 0 is reported as RC_NO_MEMORY.
      if (!parsed || (prc != 0 && prc != RC_FIO_NO_PATH)) {
        char text[1400];
        snprintf(text, sizeof text, "Invalid Snapshotroot value, failed to parse '%s'\n", copy->fs);
        rc = prc ? prc : RC_NO_MEMORY;
        trNlsLogPrintf(trSrcFile, __LINE__, TR_GENERAL, 5250, "fsCheckAvailability", text, rc, __FILE_NAME__,
                       __LINE__);
      } else {
        search = parsed->fs;
      }
    } else if (copy->actualVolName && !fioCheckIfVmp(copy->actualVolName)) {
      search = copy->actualVolName;
    }
  }
  if (rc == 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s(): Searching for file system '%s'.\n", "fsCheckAvailability",
             search);
    _CorrCInfo* e = cTable->ctFindItem(nullptr, search, nullptr);
    if (!e) {
      logNls(1088, search);
      rc = RC_CT_FS_NOT_FOUND;
    } else {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "fsCheckAvailability: found '%s'\n", search);
      // The flag goes on the caller's fspec, so it outlives the duplicate and remains set even if
      // the query below fails.
      if (ctGetRemoteServer(e) && ctGetRemoteVolume(e)) fmSetNetAppNfsFlag(fspec, 1);
      fioStatFSInfo info;
      memset(&info, 0, sizeof info);
      rc = fioStatFS(copy, &info);
      if (rc != 0) {
        // The switch picks only the message; rc goes back to the caller unchanged.
        switch (rc) {
          case 120: logNls(1244, search); break;
          case RC_FIO_READONLY_FS: logNls(1226, search); break;
          case RC_FIO_FS_GONE: logNls(1251, search); break;
          case RC_NO_FS_NAME: logNls(14022, fspec->fs, fspec->hl, fspec->ll); break;
          default: logNls(1088, search); break;
        }
      }
    }
  }
  if (parsed) fmDeleteFileSpec(parsed);
  if (copy) fmDeleteFileSpec(copy);
  if (made) delete_CorrCTable(made);
  return rc;
}
