// Automatic renaming of non-unicode file spaces.
#include "common/fs/fsrename.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/cu/cufs.h"
#include "common/filem/fmname.h"
#include "common/fio/fiorec.h"
#include "common/fs/corrstable.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr uint8_t kNonInteractive = 5;

// The name of fspec's file space on the server.
std::string serverFsName(fileSpec_t* fspec) {
  const char* fs = fspec->fs ? fspec->fs : "";
  if (fspec->tsaType != 0) return fs;
  const char* machine = IsClusterNode() ? fsubGetClusterName() : fspec->serverName;
  return std::string(machine ? machine : "") + fspec->srvDelimiterStr + fs;
}

bool taken(corrSTable_t* t, const std::string& name) { return t && t->ctFindItem(0, name.c_str()) != nullptr; }

// old with suffix inserted before a final '/', the old part cut so the whole stays
// within the limit.
std::string withSuffix(const std::string& old, const std::string& suffix) {
  std::string base = old;
  bool slash = !base.empty() && base.back() == '/';
  if (slash) base.pop_back();
  size_t room = FSRS_NAME_MAX - suffix.size() - (slash ? 1 : 0);
  if (base.size() > room) base.resize(room);
  return base + suffix + (slash ? "/" : "");
}

}  // namespace

int fsGetFsRenameState(Sess_o* sess, fsRenameState_t* state) {
  if (!sess || !state) return RC_NO_MEMORY;
  const clientOptions* o = sess->sessGetOptions();
  if (!o) return RC_NO_MEMORY;
  *state = FSRS_NOT_APPLICABLE;
  if (!sess->sessIsUnicodeEnabled()) {
    TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "fsGetRenameState: Session is not unicode enabled.\n");
    return 0;
  }
  if (cuGetClientType(sess) == ctCLAPI) {
    TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "fsGetRenameState:  Api session does not support AUTOFSRENAME.\n");
    return 0;
  }
  const uint8_t server = sess->sessGetUint8(SESS_ATTR_AUTOFS_RENAME);
  if (server == 1) {
    *state = FSRS_SERVER_FORCE;
    TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "fsGetFsRenameState: Server forced %s\n", "RENAME ALL");
    return 0;
  }
  if (server != 3) {
    if (server == 2) *state = FSRS_SERVER_NO;
    TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "fsGetFsRenameState: Server forced %s\n", "NO RENAMING AT THIS POINT");
    return 0;
  }
  const char* how;
  switch (o->autoFsRename) {
    case 1:
      *state = FSRS_YES_ALL;
      how = "RENAME ALL";
      break;
    case 2:
      if (sess->sessGetUint8(SESS_ATTR_SESS_TYPE) == kNonInteractive) {
        TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "fsGetFsRenameState: Non-interactive - ignoring autofsrename option.\n");
        TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "fsGetFsRenameState: Non-unicode filespaces will not generate a prompt\n");
        *state = FSRS_NOT_APPLICABLE;
        how = "NON-INTERACTIVE SKIP PROMPT";
      } else {
        *state = FSRS_PROMPT;
        how = "PROMPT";
      }
      break;
    default:
      *state = FSRS_NO;
      how = "NO RENAMING";
      break;
  }
  TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "fsGetFsRenameState: Client decide %s\n", how);
  return 0;
}

int fsGetFsRenameId(Sess_o* sess, fileSpec_t* fspec, uint32_t* fsIDOut, corrSTable_t* sTable, int* foundOut,
                    fsRenameState_t* state) {
  if (!sess || !fspec || !fsIDOut || !sTable || !foundOut || !state) return RC_NO_MEMORY;
  *foundOut = 0;
  *state = FSRS_NOT_SET;
  *fsIDOut = 0;
  if (!sess->sessIsUnicodeEnabled()) {
    TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "fsGetFsRenameId: Session is not unicode enabled.\n");
    return 0;
  }
  int rc = sTable->ctGetTable(sess);
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_UNICODE, "fsGetFsRenameId: ctGetTable failed: rc = %d\n", rc);
  std::string name = serverFsName(fspec);
  _CorrSInfo* e = sTable->ctFindItem(0, name.c_str());
  if (!e) {
    TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "fsGetFsRenameId: Filespace not found, rename not needed: fs = %s\n",
             name.c_str());
    return 0;
  }
  *foundOut = 1;
  *fsIDOut = sTable->ctGetfsID(e);
  const bool unicode = sTable->ctGetFsCsType(e) == 1;
  *state = unicode ? FSRS_UNICODE : sTable->ctGetFsRenameState(e) == 1 ? FSRS_MB_NEVER : FSRS_MB_CHECK;
  TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "fsGetFsRenameId: fs = %s, fsID = %lu, csType = %s, state = %d\n",
           name.c_str(), static_cast<unsigned long>(*fsIDOut), unicode ? "DS_FS_CS_UCS2" : "DS_FS_CS_MB",
           static_cast<int>(*state));
  return 0;
}

fsRenameState_t fsSwitchRcToFsrs(int rc) {
  switch (rc) {
    case RC_ANS_RENAME_YES: return FSRS_YES_THIS;
    case RC_ANS_RENAME_YES_ALL: return FSRS_YES_ALL;
    case RC_ANS_RENAME_NO: return FSRS_NO_THIS;
    case RC_ANS_RENAME_NO_ALL: return FSRS_NO;
    default: return FSRS_NO_ACTION;  // 101 (cancelled) and any other answer
  }
}

int fsUpdFsRenameState(Sess_o* sess, uint64_t action, uint32_t fsID, const char* name) {
  if (!sess) return RC_NO_MEMORY;
  if (fsID == 0 || !sess->sessIsUnicodeEnabled()) return 0;
  char buf[FSRS_NAME_MAX + 1];
  snprintf(buf, sizeof buf, "%s", name ? name : "");
  int rc = cuFSUpdEnhanced(sess, fsID, action, buf, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
  if (rc == 0)
    trLogDiagMsg(trSrcFile, __LINE__, TR_UNICODE, "fsUpdFsRenameState:  Filespace updated successfully: fsID = %lu\n",
                 static_cast<unsigned long>(fsID));
  else
    trLogDiagMsg(trSrcFile, __LINE__, TR_UNICODE,
                 "fsUpdFsRenameState:  Unable to update filespace: fsID = %lu, rc = %d\n",
                 static_cast<unsigned long>(fsID), rc);
  return rc;
}

int fsUpdFilespace(Sess_o* sess, fileSpec_t* fspec, uint32_t fsID, corrSTable_t* sTable, fsRenameState_t state) {
  if (!sess || !fspec || !sTable) return RC_NO_MEMORY;
  std::string name = serverFsName(fspec);
  switch (state) {
    case FSRS_NO_THIS:
    case FSRS_NO:
      trLogDiagMsg(trSrcFile, __LINE__, TR_UNICODE, "fsUpdFilespace: Updating filespace '%s', fsID = %lu\n",
                   name.c_str(), static_cast<unsigned long>(fsID));
      trLogDiagMsg(trSrcFile, __LINE__, TR_UNICODE, "fsUpdFilespace: Updating fsRenameState to never prompt.\n");
      trLogDiagMsg(trSrcFile, __LINE__, TR_UNICODE, "fsUpdFilespace: To convert this filespace to unicode: rename on server - or -\n");
      trLogDiagMsg(trSrcFile, __LINE__, TR_UNICODE, "fsUpdFilespace:  force a server rename on client.\n");
      return fsUpdFsRenameState(sess, FSRS_ACTION_NEVER_PROMPT, fsID, name.c_str());
    case FSRS_YES_THIS:
    case FSRS_YES_ALL:
    case FSRS_SERVER_FORCE: {
      char newName[FSRS_NAME_MAX + 1];
      int rc = fsPrepareNewFsName(newName, name.c_str(), sTable);
      if (rc != 0) return rc;
      trLogDiagMsg(trSrcFile, __LINE__, TR_UNICODE, "fsUpdFilespace: Updating filespace %lu\n",
                   static_cast<unsigned long>(fsID));
      trLogDiagMsg(trSrcFile, __LINE__, TR_UNICODE, "fsUpdFilespace: Rename From '%s'.\n", name.c_str());
      trLogDiagMsg(trSrcFile, __LINE__, TR_UNICODE, "fsUpdFilespace: Rename To   '%s'.\n", newName);
      trLogDiagMsg(trSrcFile, __LINE__, TR_UNICODE, "fsUpdFilespace: '%s' will be added as a unicode enabled fs.\n",
                   name.c_str());
      return fsUpdFsRenameState(sess, FSRS_ACTION_RENAME, fsID, newName);
    }
    default:
      return 0;
  }
}

int fsPrepareNewFsName(char* newName, const char* oldName, corrSTable_t* sTable) {
  if (!newName || !oldName || !sTable) return RC_NO_MEMORY;
  std::string old = oldName;
  if (old.size() > FSRS_NAME_MAX) old.resize(FSRS_NAME_MAX);
  // The first choice: a name longer than 1020 characters loses its last four.
  std::string first = old.size() > FSRS_NAME_MAX - 4 ? old.substr(0, old.size() - 4) : old;
  std::string candidate = withSuffix(first, "_OLD");
  for (unsigned n = 0; taken(sTable, candidate); n++) candidate = withSuffix(old, "_OLD" + std::to_string(n));
  snprintf(newName, FSRS_NAME_MAX + 1, "%s", candidate.c_str());
  TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "fsPrepareNewFsName: new fs name = %s\n", newName);
  return 0;
}
