// File-space registration (fsCheckAdd and the server table's ctCheckAddFileSpace), the
// single-attribute updates and the volume rename.
#include "common/fs/fsreg.h"

#include <atomic>
#include <cstring>

#include "common/com/sess.h"
#include "common/cu/cufs.h"
#include "common/filem/fmname.h"
#include "common/fio/fsinfo.h"
#include "common/fs/corrctable.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

enum : unsigned { FS_INFO_LEN = 8 };

// A replacement for the file-system query, shared by the whole process; null means the built-in
// choice in statOf. It is atomic, so it can be set while other threads read it.
std::atomic<fsStatFn_t> gStatFn{nullptr};

// An installed function takes precedence even over a virtual name. A virtual file space has no
// file system to ask, so its figures come from virtualStatFS and its branch reports success.
int statOf(fileSpec_t* fspec, fioStatFSInfo* info) {
  if (fsStatFn_t fn = gStatFn.load()) return fn(fspec, info);
  if (fspec->virtualFSName && fspec->virtualFSName[0]) {
    virtualStatFS(fspec, info);
    return 0;
  }
  return fioStatFS(fspec, info);
}

const char* tf(uint32_t v) { return v ? "true" : "false"; }

// The session's node name.
const char* nodeOf(Sess_o* s) {
  const char* n = s->sessGetString(SESS_ATTR_NODENAME);
  return n ? n : "";
}

// One query and its first answer into rec: 0, 2 (not found) or a code.  which: 0 the
// query failed, 1 the answer failed (for the caller's messages).
int queryOne(Sess_o* s, const char* name, uint8_t unicode, fileSpaceInfo_t* rec, int* which) {
  // The name may be rec->fsName itself, which the answer can overwrite, so the query works on
  // copies. snprintf cuts a longer text to CU_FS_NAME_SIZE - 1 characters. After a 0 the end of
  // the stream is still unread, and the caller has to fetch it with expectEnd.
  char node[CU_FS_NAME_SIZE], fs[CU_FS_NAME_SIZE];
  snprintf(node, sizeof node, "%s", nodeOf(s));
  snprintf(fs, sizeof fs, "%s", name);
  int rc = cuFSQry(s, node, fs, unicode);
  if (rc != 0) {
    *which = 0;
    return rc;
  }
  *which = 1;
  return cuGetFSQryResp(s, rec, CU_FS_NAME_SIZE, CU_FS_TYPE_SIZE);
}

// The end of a query that answered once: 121 expected.
int expectEnd(Sess_o* s) {
  // Whatever is not the end of the stream, a failed read included, is reported as more than one
  // answer.
  int rc = cuGetFSQryResp(s, nullptr, CU_FS_NAME_SIZE, CU_FS_TYPE_SIZE);
  return rc == RC_NO_MORE ? 0 : RC_FS_MORE_THAN_ONE;
}

// Looks a name up without and (for a unicode session) with unicode; *csFlag 1 when the
// unicode query found it.  The messages are the caller's: queryMsg, respMsg.
int lookUp(Sess_o* s, const char* name, fileSpaceInfo_t* rec, uint8_t* csFlag, unsigned queryMsg, unsigned respMsg) {
  // Not found comes back without a message, because the callers treat it in different ways. Zeros
  // for both message numbers silence the general failure message, but a unicode query that cannot
  // be sent is still logged with 21612.
  int which = 0;
  *csFlag = 0;
  int rc = queryOne(s, name, 0, rec, &which);
  if (rc == RC_FS_NOT_ON_SERVER && s->sessIsUnicodeEnabled()) {
    rc = queryOne(s, name, 1, rec, &which);
    if (rc != 0 && rc != RC_FS_NOT_ON_SERVER && which == 0) {
      trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 21612, name, rc);
      return rc;
    }
    if (rc == 0) *csFlag = 1;
  }
  if (rc != 0 && rc != RC_FS_NOT_ON_SERVER) {
    if (queryMsg || respMsg) trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, which == 0 ? queryMsg : respMsg, name, rc);
    return rc;
  }
  return rc;
}

// The 8-byte information block: byte 7 the drive number.
void infoBlock(uint8_t* block, uint8_t drive) {
  memset(block, 0, FS_INFO_LEN);
  // Drive 3 is stored as 3; fsNameMigrate adds 0x40 to the same byte to get the letter 'C' back.
  block[7] = drive;
}

// A null name or type goes on as null, while "" goes on as an empty buffer. Names too long for the
// buffers are cut. action tells the server call which attribute is meant.
int updateOne(Sess_o* s, uint32_t fsID, uint64_t action, const char* name, const char* type, char* delim,
              uint8_t csFlag) {
  char n[CU_FS_NAME_SIZE] = {}, t[CU_FS_TYPE_SIZE] = {};
  if (name) snprintf(n, sizeof n, "%s", name);
  if (type) snprintf(t, sizeof t, "%s", type);
  return cuFSUpdEnhanced(s, fsID, action, name ? n : nullptr, type ? t : nullptr, nullptr, 0, nullptr, nullptr, delim,
                         csFlag, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
}

}  // namespace

void fsSetStatFn(fsStatFn_t fn) { gStatFn.store(fn); }

// Takes the local figures, looks the name up, then either adds the file space or refreshes the
// existing one, and finally ties fspec to the result. rec->fsName is the input name and rec
// receives the server's record.
int fsCheckAdd(Sess_o* s, fileSpaceInfo_t* rec, fileSpec_t* fspec) {
  if (s == nullptr || rec == nullptr || fspec == nullptr) return RC_INVALID_PARM;
  if (s->sessGetOptions() == nullptr) return RC_FS_NO_OPTIONS;
  if (TEST_DISABLEUNICODEFLAG.on) return RC_FS_REG_REFUSED;
  fioStatFSInfo info;
  memset(&info, 0, sizeof info);
  int rc = statOf(fspec, &info);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 21600, rec->fsName);
    return rc;
  }
  if (TR_FILEOPS) {
    trNlsPrintf(trSrcFile, __LINE__, 21601, rec->fsName, info.dirDelimiter ? info.dirDelimiter : ' ',
                static_cast<int>(info.codeSetType));
    trNlsPrintf(trSrcFile, __LINE__, 21602, static_cast<unsigned long long>(info.fsCapacity),
                static_cast<unsigned long long>(info.fsOccupancy));
    trPrintf(trSrcFile, __LINE__,
             "fsType = %s, fsRemovable = %s, fsIsMSDfs = %s, fsRemote = %s, bIsFSCaseSensitive = %s\n",
             info.fsTypeName, tf(info.Removable), tf(0), tf(info.Remote), tf(info.bIsFSCaseSensitive));
  }
  // The rename must come before the lookup: a file space still registered under its old label is
  // then found by its new name instead of being added a second time.
  if (fspec->fsIsUncName && (rc = fsNameMigrate(s, fspec, &info)) != 0) return rc;

  // Look the name up: without unicode, then (unicode session) with it.
  const bool uniSess = s->sessIsUnicodeEnabled() != 0;
  int which = 0;
  rc = queryOne(s, rec->fsName, 0, rec, &which);
  uint8_t csType = 0;
  if (rc == RC_FS_NOT_ON_SERVER && uniSess) rc = queryOne(s, rec->fsName, 1, rec, &which);
  // Only a query that could not be sent is handled here. A failed answer skips the add branch and
  // is reported by the common check after it.
  if (rc != 0 && rc != RC_FS_NOT_ON_SERVER && which == 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 21605, rec->fsName, rc);
    return rc;
  }
  const int hfs = 0;  // no HFS names on this platform
  bool added = false;
  uint8_t block[FS_INFO_LEN];
  infoBlock(block, rec->driveNumber);
  if (rc == RC_FS_NOT_ON_SERVER) {
    csType = 0;
    uint16_t codeSet = info.codeSetType;
    // A unicode session registers the name as UTF-8 whatever the file system reports; other
    // sessions keep the file system's own code set.
    if (uniSess) {
      codeSet = CU_CODEPAGE_UTF8;
      TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "fsCheckAdd: Adding new unicode enabled fs name = %s\n", rec->fsName);
    }
    // The name is copied because the query after the add writes into rec.
    char name[CU_FS_NAME_SIZE], type[CU_FS_TYPE_SIZE];
    snprintf(name, sizeof name, "%s", rec->fsName);
    snprintf(type, sizeof type, "%s", info.fsTypeName);
    rc = cuFSAdd(s, name, type, block, FS_INFO_LEN, info.dirDelimiter, codeSet, info.fsCapacity, info.fsOccupancy);
    // 19: another client registered it meanwhile, which is as good.
    if (rc != 0 && rc != 19) {
      trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 21606, rec->fsName, rc);
      return rc;
    }
    // The add returns no id, so the new file space is queried to get it. The unicode flag follows
    // the code set just registered, or the name would be sought in the wrong form.
    rc = queryOne(s, name, codeSet == CU_CODEPAGE_UTF8 ? 1 : 0, rec, &which);
    if (rc != 0 && which == 0) {
      trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 21607, name, rc);
      return rc;
    }
    if (rc == 0) {
      rec->dirDelimiter = info.dirDelimiter;
      rec->codePage = codeSet;
      snprintf(rec->fsType, sizeof rec->fsType, "%s", info.fsTypeName);
      // The block is copied only when the caller supplied a buffer, but its length is set either
      // way.
      if (rec->fsInfo) memcpy(rec->fsInfo, block, FS_INFO_LEN);
      rec->fsInfoLen = FS_INFO_LEN;
      rec->added = 1;
      // A file space just added has no backup, archive or replication behind it, so its dates are
      // set to the lowest value.
      dateSetMinusInfinite(&rec->backStartDate);
      dateSetMinusInfinite(&rec->backCompleteDate);
      dateSetMinusInfinite(&rec->incrImageDate);
      dateSetMinusInfinite(&rec->lastReplStartDate);
      dateSetMinusInfinite(&rec->lastReplCmpltDate);
      dateSetMinusInfinite(&rec->lastBackOpDate);
      dateSetMinusInfinite(&rec->lastArchOpDate);
      dateSetMinusInfinite(&rec->lastSpMgOpDate);
      added = true;
    }
  }
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 21608, rec->fsName, rc);
    return rc;
  }
  // Taken from the record's code page, not from which of the two queries found the name.
  csType = rec->codePage == CU_CODEPAGE_UTF8 ? 1 : 0;
  // Every successful path has read exactly one answer by now. The end must be read before the
  // update uses the session again.
  if (expectEnd(s) != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 21609, rec->fsName);
    return RC_FS_MORE_THAN_ONE;
  }

  // An existing, writable file space gets its figures refreshed.
  if (!added && rec->failOverWriteDelay == 0) {
    // The refresh would write an 8-byte block, so a record whose block has another length is
    // refused. A type starting with "API:" gets its own code.
    if (rec->fsInfoLen != FS_INFO_LEN) {
      TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__,
               "fsCheckAdd() tried to update an existing filespace, but the size of fsInfo is unsupported by this "
               "platform!\n");
      return strncmp(rec->fsType, "API:", 4) == 0 ? RC_FS_INFO_LEN_API : RC_FS_INFO_LEN;
    }
    uint64_t actions = FS_ACTIONS_REFRESH;
    // The type is marked for correction in one case only, when the server has "UNKNOWN" and the
    // local file system reports "NSS".
    if (strcmp(rec->fsType, "UNKNOWN") == 0 && strcmp(info.fsTypeName, "NSS") == 0) {
      actions |= FS_UPD_TYPE;
      TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fsCheckAdd: Update %s with type %s from %s\n", rec->fsName,
               info.fsTypeName, rec->fsType);
    }
    char type[CU_FS_TYPE_SIZE];
    snprintf(type, sizeof type, "%s", info.fsTypeName);
    uint64_t cap = info.fsCapacity, occ = info.fsOccupancy;
    char delim = info.dirDelimiter;
    rc = cuFSUpdEnhanced(s, rec->fsID, actions, nullptr, type, block, FS_INFO_LEN, &cap, &occ, &delim, csType,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
    if (rc != 0) {
      trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 21610, rec->fsName, rc);
      return rc;
    }
    rec->added = 0;
  }
  // fspec is filled before the read-only check, so a caller that gets RC_FS_READ_ONLY still has
  // the id, name and code-set type.
  fmSetfsID(fspec, rec->fsID);
  fmSetFsServerCorr(fspec, rec->fsName);
  fmSetFsCsType(fspec, csType);
  fmSetBIsMacHfsFS(fspec, hfs);
  if (rec->failOverWriteDelay != 0) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fsCheckAdd() fail over write delay is %d.  Returning readonly.\n",
             static_cast<int>(rec->failOverWriteDelay));
    return RC_FS_READ_ONLY;
  }
  return 0;
}

// Makes the update by id, then, if dateOut is given, reads the record back by name so that the
// caller gets the date the server holds.
int fsIncrDateUpdate(Sess_o* s, uint32_t fsID, const char* fsName, uint32_t action, nfDate* dateOut) {
  if (s == nullptr) return RC_INVALID_PARM;
  // Only these four actions have a date to return. The check precedes the update, so a refused
  // action changes nothing on the server; without dateOut, action is passed on unchecked.
  if (dateOut && action != 0x08 && action != 0x10 && action != 0x100 && action != 0x400) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 21615, action, fsName ? fsName : "");
    return RC_FS_BAD_DATE_ACTION;
  }
  int rc = updateOne(s, fsID, action, nullptr, nullptr, nullptr, 0);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 21611, fsName ? fsName : "", rc);
    return rc;
  }
  if (dateOut == nullptr) return 0;
  // This action needs no second query, as its result is the lowest date.
  if (action == 0x400) {
    dateSetMinusInfinite(dateOut);
    return 0;
  }
  fileSpaceInfo_t rec;
  memset(&rec, 0, sizeof rec);
  uint8_t cs = 0;
  rc = lookUp(s, fsName ? fsName : "", &rec, &cs, 21612, 21613);
  if (rc != 0) return rc;
  // The date is then picked by action: 0x08 gives the backup start, 0x10 the completion, and the
  // remaining 0x100 the incremental image date.
  if (expectEnd(s) != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 21614, fsName ? fsName : "");
    return RC_FS_MORE_THAN_ONE;
  }
  *dateOut = action == 0x08 ? rec.backStartDate : action == 0x10 ? rec.backCompleteDate : rec.incrImageDate;
  return 0;
}

// Renames only if the old name still leads to the id the caller holds, which guards against
// renaming another file space.
int fsNameUpdate(Sess_o* s, uint32_t fsID, const char* name, const char* newName) {
  if (s == nullptr || name == nullptr || newName == nullptr) return RC_INVALID_PARM;
  fileSpaceInfo_t rec;
  memset(&rec, 0, sizeof rec);
  uint8_t cs = 0;
  int rc = lookUp(s, name, &rec, &cs, 21616, 21617);
  if (rc != 0 && rc != RC_FS_NOT_ON_SERVER) return rc;
  // There is an end to read only if a record was found; not found goes straight to the mismatch
  // below.
  if (rc == 0 && expectEnd(s) != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 21618, name);
    return RC_FS_MORE_THAN_ONE;
  }
  // If the name leads to id 12 and the caller passed 9, nothing is renamed. A name that is not
  // found gets the same code.
  if (rc != 0 || rec.fsID != fsID) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 21619, name, fsID);
    return RC_FS_ID_MISMATCH;
  }
  // The new name goes out (the name looked up would rename it to itself).
  return updateOne(s, fsID, FS_UPD_NAME, newName, "", nullptr, cs);
}

int fsTypeUpdate(Sess_o* s, const char* fsName, const char* newType, const char* hfsName) {
  if (s == nullptr || fsName == nullptr) return RC_INVALID_PARM;
  fileSpaceInfo_t rec;
  memset(&rec, 0, sizeof rec);
  uint8_t cs = 0;
  int rc = lookUp(s, fsName, &rec, &cs, 21620, 21621);
  // The second name is tried only when the first is not on the server; any other failure is
  // returned at once.
  if (rc == RC_FS_NOT_ON_SERVER && hfsName && hfsName[0]) {
    TRACE_VA(TR_FS, trSrcFile, __LINE__,
             "fsTypeUpdate(): Making queries with macHfsFsName (%s) but this is not a Mac system!\n", hfsName);
    rc = lookUp(s, hfsName, &rec, &cs, 21620, 21621);
  }
  if (rc == RC_FS_NOT_ON_SERVER) return RC_FS_NO_DELIM_TARGET;
  if (rc != 0) return rc;
  if (expectEnd(s) != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 21622, fsName);
    return RC_FS_MORE_THAN_ONE;
  }
  // The update goes to the id found, under whichever name that was. A null newType is sent as an
  // empty type.
  return updateOne(s, rec.fsID, FS_UPD_TYPE, "", newType ? newType : "", nullptr, cs);
}

int fsDirDelimiterUpdate(Sess_o* s, const char* fsName, char delimiter) {
  if (s == nullptr || fsName == nullptr) return RC_INVALID_PARM;
  fileSpaceInfo_t rec;
  memset(&rec, 0, sizeof rec);
  uint8_t cs = 0;
  // The zeros keep lookUp's general message quiet, so most failures here reach the caller as a
  // code alone.
  int rc = lookUp(s, fsName, &rec, &cs, 0, 0);
  if (rc == RC_FS_NOT_ON_SERVER) return RC_FS_NO_DELIM_TARGET;
  if (rc != 0) return rc;
  if (expectEnd(s) != 0) return RC_FS_MORE_THAN_ONE;
  char d = delimiter;
  return updateOne(s, rec.fsID, FS_UPD_DELIMITER, nullptr, nullptr, &d, cs);
}

// Changes nothing on any input: it logs the refusal and fails.
int fsDriveUpdate(Sess_o*, const char* fsName, char) {
  trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 21626, fsName ? fsName : "");
  return RC_UNEXPECTED;
}

// Reports success without writing to the buffer, so 0 does not mean that a label was delivered.
int fsGetLabel(const char*, char*) { return 0; }

// Moves a file space registered under the volume label to the name now in info. Nothing to rename
// and a new name already taken both return 0, so fsCheckAdd carries on; an error stops it.
int fsNameMigrate(Sess_o* s, fileSpec_t* fspec, fioStatFSInfo* info) {
  if (s == nullptr || fspec == nullptr || info == nullptr) return RC_INVALID_PARM;
  // Only a local volume with a name of its own can have been registered under its label.
  if (!info->hasOwnName || info->Remote) return 0;
  const char* oldName = info->volumeLabel;
  const char* newName = info->fsName;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "fsNameMigrate(%s): Entry.\n", oldName);
  fileSpaceInfo_t old;
  memset(&old, 0, sizeof old);
  uint8_t oldInfo[CU_FS_INFO_MAX] = {};
  // The answer needs a buffer for the information block, from which the old drive letter is read
  // below.
  old.fsInfo = oldInfo;
  uint8_t cs = 0;
  int which = 0;
  int rc = queryOne(s, oldName, 0, &old, &which);
  if (rc == RC_FS_NOT_ON_SERVER && s->sessIsUnicodeEnabled()) {
    rc = queryOne(s, oldName, 1, &old, &which);
    if (rc == 0) cs = 1;
  }
  if (rc == RC_FS_NOT_ON_SERVER) return 0;  // nothing to rename
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FS,
                 which == 0 ? "fsMigrateName(): received error from cuFSQry() RC=%d .\n"
                            : "fsMigrateName(): received error from cuFSQryResp() RC=%d .\n",
                 rc);
    return rc;
  }
  if (expectEnd(s) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FS, "fsMigrateName(): received more than one response\n");
    return RC_FS_MORE_THAN_ONE;
  }
  char* text = nullptr;
  const char oldLetter = static_cast<char>(oldInfo[7] + 0x40);
  // A differing letter is only reported, and the rename still goes ahead. The length check makes
  // sure that byte 7 was really delivered.
  if (old.fsInfoLen >= FS_INFO_LEN && oldLetter != info->driveLetter) {
    nlMessage(&text, 1055, oldName, oldLetter, newName, info->driveLetter ? info->driveLetter : ' ');
    if (text) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FS, "%s", text);
      zorFree(text, trSrcFile, __LINE__);
      // Cleared after the free, so that a later message call that produces no text cannot lead to
      // a second free.
      text = nullptr;
    }
  }
  fileSpaceInfo_t now;
  memset(&now, 0, sizeof now);
  rc = queryOne(s, newName, 0, &now, &which);
  // cs stays as it is, because it describes how the old name was found and the rename below needs
  // exactly that.
  if (rc == RC_FS_NOT_ON_SERVER && s->sessIsUnicodeEnabled()) rc = queryOne(s, newName, 1, &now, &which);
  if (rc == 0) {
    // The new name is taken, so there is no rename. The end is read only to empty the stream, and
    // its result does not matter.
    expectEnd(s);
    nlMessage(&text, 1057, oldName, newName);
    if (text) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FS, "%s", text);
      zorFree(text, trSrcFile, __LINE__);
    }
    return 0;
  }
  if (rc != RC_FS_NOT_ON_SERVER) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FS,
                 which == 0 ? "fsMigrateName(): received error from cuFSQry() RC=%d .\n"
                            : "fsMigrateName(): received error from cuFSQryResp() RC=%d .\n",
                 rc);
    return rc;
  }
  // Reached only when the old name exists and the new one does not.
  rc = updateOne(s, old.fsID, FS_UPD_NAME, newName, nullptr, nullptr, cs);
  if (rc == 0) {
    nlMessage(&text, 1053, oldName, newName);
  } else {
    nlLogMessage(&text, 1054, oldName, newName, rc);
  }
  if (text) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FS, "%s", text);
    zorFree(text, trSrcFile, __LINE__);
  }
  return rc;
}
