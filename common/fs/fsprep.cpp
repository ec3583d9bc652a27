// Preparing a file space for an operation: the file-name object tied to the client
// and server file-space tables.
#include "common/fs/fsprep.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/filem/fmname.h"
#include "common/fio/fiorec.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// The long-name information of a file space the server holds no long names for.
constexpr int32_t kLongNameInfo = 5;

// Returns 0 or the reason the file space is refused. With clustering off, only cluster disks are
// refused. With it on, a witness disk goes first, then the mode decides: remote volumes are
// refused in normal mode, non-cluster disks in cluster-only mode. A drive letter in fspec merely
// selects the code variant.
int clusterRules(const _CorrCInfo* e, const fileSpec_t* fspec) {
  const bool letter = fspec->driveLetter != 0;
  if (!fsubIsClusterEnabled()) {
    if (e->clusterDisk) return letter ? RC_FSP_CLUSTER_OFF_LETTER : RC_FSP_CLUSTER_OFF;
    return 0;
  }
  if (psIsWitnessDisk(e->fsName) && !TEST_DISABLEQUORUMFILTER.on) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "volume is witness disk. skip.\n");
    return RC_FSP_WITNESS;
  }
  if (!fsubClusterDisksOnly() && e->remote) return RC_FSP_CLUSTER_REMOTE;
  if (fsubClusterDisksOnly() && !e->clusterDisk) return letter ? RC_FSP_NOT_CLUSTER_LETTER : RC_FSP_NOT_CLUSTER;
  return 0;
}

// The name of the file space on the server: into *name (a text of fspec or of the
// entry, or of keep); 0 or -1 for a refused share.
int serverName(fileSpec_t* fspec, _CorrCInfo* e, std::string* keep, const char** name) {
  // A virtual name wins over everything else, then a snapshot root's volume, and the entry's own
  // name is the fallback.
  if (fspec->virtualFSName && fspec->virtualFSName[0]) {
    *name = fspec->virtualFSName;
    return 0;
  }
  if (fspec->snapRootInUse) {
    const char* vol = fspec->actualVolName ? fspec->actualVolName : "";
    if (fspec->targetService && fspec->targetService[0]) {
      if (fspec->tsaType == 8 || fspec->tsaType == 6) {
        char* text = nullptr;
        nlsprintf(&text, 7531, vol);
        if (text) {
          fputs(text, stderr);
          zorFree(text, __FILE_NAME__, __LINE__);
        }
        return RC_FSP_SHARE_REFUSED;
      }
      // A share's name is machine, delimiter and volume joined: "alpha", ":" and "vol1" would give
      // "alpha:vol1". The text lives in keep, so *name is good only while keep exists and stays
      // unchanged.
      const char* machine = IsClusterNode() ? fsubGetClusterName() : fspec->serverName;
      *keep = std::string(machine ? machine : "") + fspec->srvDelimiterStr + vol;
      *name = keep->c_str();
      return 0;
    }
    *name = vol;
    return 0;
  }
  *name = e->fsName;
  return 0;
}

}  // namespace

// The client table comes first, then the refusals and the server name, then the server table, and
// only then is fspec tied to both. Some steps read what an earlier one stored in fspec, so the
// order matters.
int fsPrepareFilespace(Sess_o* sess, corrCTable_t* cTable, corrSTable_t* sTable, fileSpec_t* fspec,
                       const char** fsNameOut, const char* label) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering fsPrepareFilespace()\n");
  if (!sess || !cTable || !sTable || !fspec) return RC_INVALID_PARM;  // a missing object would be dereferenced
  if (!sess->sessTestFuncMap(SESS_FUNC_LONG_FS_NAMES)) fmSetLongNameInfo(fspec, kLongNameInfo);

  _CorrCInfo* corrId = nullptr;
  int rc = cTable->ctCheckAddFileSpace(fspec, &corrId);
  if (rc == RC_CT_FS_NOT_FOUND) return RC_FSP_NOT_FOUND;
  if (rc != 0) return rc;
  _CorrCInfo* e = cTable->ctFindItem(corrId, nullptr, nullptr);
  if (!e) return RC_FSP_NOT_FOUND;

  // All refusals come before the server table is touched, so a refused file space is not
  // registered there by this call, though the client table may already hold it.
  if ((rc = clusterRules(e, fspec)) != 0) return rc;
  if (e->driveLetterKnown && !e->remote) return RC_FSP_DRIVE_NOT_REMOTE;
  if (e->removable && !e->hasOwnName) return RC_FSP_NO_LABEL;
  if (e->dupName) return RC_FSP_DUP_NAME;

  std::string keep;
  const char* name = nullptr;
  if ((rc = serverName(fspec, e, &keep, &name)) != 0) return rc;
  if (TR_GENERAL)
    trNlsPrintf(trSrcFile, __LINE__, 21953, label ? label : "", fspec->fs ? fspec->fs : "", fspec->hl ? fspec->hl : "",
                fspec->ll ? fspec->ll : "");

  uint32_t id = ctGetAssociatedFsID(e);
  uint8_t cs = ctGetAssociatedFsCsType(e);
  // An id of 0 means the entry has no server file space yet. Once the id is stored in the entry,
  // later calls skip the registration.
  if (id == 0) {
    // Turns a letter into its number: 'A' (0x41) gives 1 and 'C' gives 3; 0 stands for no letter.
    uint8_t drive = e->driveLetter ? static_cast<uint8_t>(e->driveLetter - 0x40) : 0;
    rc = sTable->ctCheckAddFileSpace(sess, name, drive, &id, fspec);
    if (rc != 0) return rc;
    cs = fspec->fsCsType;
    ctSetAssociatedFsID(e, id);
    ctSetAssociatedFsCsType(e, cs);
  }
  fmSetfsID(fspec, id);
  fmSetCorrEntry(fspec, e);
  fmSetFsCsType(fspec, cs);
  // The lookup uses the id just stored in fspec, so fmSetfsID has to run before it.
  _CorrSInfo* se = sTable->ctFindItem(fspec->fsID, nullptr);
  if (!se) return RC_FSP_NO_SERVER_ENTRY;
  fmSetFsServerCorr(fspec, sTable->ctGetFilespaceName(se));
  fmSetBIsMacHfsFS(fspec, sTable->ctGetBIsMacHfsFS(se));
  fmSetMacHfsFsName(fspec, sTable->ctGetMacHfsFsName(se));
  // The client entry gets its Mac values from fspec, which must therefore have been filled from
  // the server entry first.
  cTable->ctSetMacHfsFsName(e, fspec->macHfsFsName);
  ctSetBIsMacHfsFS(e, fspec->bIsMacHfsFS);

  // A file name with more than one real delimiter moves its directories into the path.
  if (fspec->tsaType == 0 && fspec->ll && fmCountDelimiters(fspec->ll, fspec->dirDelimiter, fspec->escapeChar) > 1) {
    fmConCat(fspec, fspec->ll, FM_CAT_HL);
    // Both setters read from this copy, so changing fspec cannot disturb the text still being
    // split.
    std::string hl = fspec->hl ? fspec->hl : "";
    const char* last = fmLastDelimiter(hl.c_str(), fspec->dirDelimiter, fspec->escapeChar);
    if (last) {
      size_t at = static_cast<size_t>(last - hl.c_str());
      fmSetFileName(fspec, hl.c_str() + at);
      fmzSetPathName(fspec, hl.c_str(), at);
    }
  }
  // A joined share name lives in keep, which ends with this call, so the server entry's name held
  // by fspec is handed out instead.
  if (fsNameOut) *fsNameOut = (name == keep.c_str()) ? fspec->fsServerCorr : name;
  return 0;
}

int fsPrepareFilespaceForRestore(Sess_o*, corrSTable_t* sTable, _CorrSInfo* entry, fileSpec_t* fspec,
                                 const char** fsNameOut) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering fsPrepareFilespaceForRestore()\n");
  if (fsNameOut) *fsNameOut = nullptr;
  // With neither an entry nor a table there is nothing to tie, which counts as success; fspec is
  // not looked at and the name stays null.
  if (!entry && !sTable) return 0;
  if (!fspec) return RC_INVALID_PARM;  // a missing object would be dereferenced
  // The table cannot be null here, since the first check has ruled out both being missing. A known
  // id takes precedence over the name.
  if (!entry) entry = fspec->fsID != 0 ? sTable->ctFindItem(fspec->fsID, nullptr) : sTable->ctFindItem(0, fspec->fs);
  if (!entry || entry->fsID == 0) return RC_FS_NOT_ON_SERVER;
  // Without a table the type comes from the entry itself: 1 for UCS-2, otherwise 0.
  fmSetFsCsType(fspec, static_cast<uint8_t>(sTable ? sTable->ctGetFsCsType(entry) : entry->codeSetType == CT_CS_UCS2));
  fmSetfsID(fspec, entry->fsID);
  if (fsNameOut) *fsNameOut = entry->fsName;
  return 0;
}
