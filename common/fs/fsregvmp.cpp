// Bringing together the file spaces of one lower-case name after the server's name
// comparison became case sensitive: the most recently backed-up (or the exact-case)
// file space keeps the name, every other one is renamed aside as NAME_save_NN.
#include <cstdio>
#include <cstring>

#include "common/com/sess.h"
#include "common/cu/cuevent.h"
#include "common/cu/cufs.h"
#include "common/fio/fsinfo.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsreg.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

enum : uint32_t { FS_BASIC_KEEP_RECENT = 56 };  // the most recent keeps the name even beside an exact-case one

const nfDate& latestOf(const _CorrSInfo* e) {
  const nfDate* d = &e->backStartDate;
  if (dateCmp(&e->backCompleteDate, d) > 0) d = &e->backCompleteDate;
  if (dateCmp(&e->incrImageDate, d) > 0) d = &e->incrImageDate;
  return *d;
}

void logText(unsigned msg, bool errorLog, const char* a, const char* b, int rc) {
  char* text = nullptr;
  if (errorLog)
    nlLogMessage(&text, msg, a, b, rc);
  else
    nlMessage(&text, msg, a, b, rc);
  if (text) {
    if (!errorLog) LogMsg(text);
    zorFree(text, trSrcFile, __LINE__);
  }
}

// Renames one entry to target unless a file space of that name exists: 0 or a code.
int renameTo(Sess_o* s, const _CorrSInfo* e, const char* target) {
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "fsNameMigrateVMP(): trying to rename fs '%s' (FSID=%d) to '%s'.\n", e->fsName,
           static_cast<int>(e->fsID), target);
  char node[CU_FS_NAME_SIZE], name[CU_FS_NAME_SIZE + 16];
  snprintf(node, sizeof node, "%s", s->sessGetString(SESS_ATTR_NODENAME) ? s->sessGetString(SESS_ATTR_NODENAME) : "");
  snprintf(name, sizeof name, "%s", target);
  int rc = cuFSQry(s, node, name, 1);
  fileSpaceInfo_t rec;
  memset(&rec, 0, sizeof rec);
  if (rc == 0) rc = cuGetFSQryResp(s, &rec, CU_FS_NAME_SIZE, CU_FS_TYPE_SIZE);
  if (rc == 0) {
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "fsNameMigrateVMP(): filespace '%s' exists on the server.\n", target);
    return cuGetFSQryResp(s, nullptr, CU_FS_NAME_SIZE, CU_FS_TYPE_SIZE) == RC_NO_MORE ? 0 : 136;
  }
  if (rc != RC_FS_NOT_ON_SERVER) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_FS, 1572, rc);
    return rc;
  }
  rc = cuFSUpdEnhanced(s, e->fsID, FS_UPD_NAME, name, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 1, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
  if (rc == 0) {
    logText(1053, false, e->fsName, target, 0);
    cuLogEvent(CU_EVT_SERVER, s, 14943, e->fsName, target);
  } else {
    logText(1054, true, e->fsName, target, rc);
  }
  return rc;
}

}  // namespace

int fsNameMigrateVMP(Sess_o* s, fileSpec_t*, fioStatFSInfo* info) {
  if (s == nullptr || info == nullptr) return RC_INVALID_PARM;
  const char* name = info->fsName;
  if (!IsStrLower(name)) {
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "Exiting fsNameMigrateVMP(): filespace name '%s' is not lower case.\n", name);
    return 0;
  }
  corrSTable_t* table = new_CorrSTable(s->sessGetString(SESS_ATTR_FROM_NODE), nullptr, 0, 0, nullptr, 0);
  if (table == nullptr) {
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "Exiting fsNameMigrateVMP(): No memory, rc=%d.\n", 102);
    return RC_NO_MEMORY;
  }
  int rc = table->ctGetTable(s);
  if (rc != 0) {
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "Exiting fsNameMigrateVMP(): can not obtain server filespaces, rc=%d.\n", rc);
    delete_CorrSTable(table);
    return rc;
  }
  int matches = 0;
  _CorrSInfo *exact = nullptr, *recent = nullptr;
  for (_CorrSInfo* e = table->ctGetNextItem(nullptr); e; e = table->ctGetNextItem(e)) {
    if (!e->fsName || StriCmp(e->fsName, name) != 0) continue;
    matches++;
    if (StrCmp(e->fsName, name) == 0) exact = e;
    if (recent == nullptr || dateCmp(&latestOf(e), &latestOf(recent)) > 0) recent = e;
  }
  TRACE_VA(TR_FS, trSrcFile, __LINE__,
           "fsNameMigrateVMP(): found %d matched filespaces, lower cased filespace is '%s' (FSID=%d), the most "
           "recently backed up filespace is '%s' (FSID=%d).\n",
           matches, exact ? exact->fsName : "NULL", exact ? static_cast<int>(exact->fsID) : 0,
           recent ? recent->fsName : "NULL", recent ? static_cast<int>(recent->fsID) : 0);
  // Who keeps the name: the exact-case entry, unless the type asks for the most recent.
  const _CorrSInfo* keeper = matches == 1 ? nullptr
                             : (exact && info->basicType != FS_BASIC_KEEP_RECENT) ? exact
                                                                                 : recent;
  int i = 1;
  for (_CorrSInfo* e = table->ctGetNextItem(nullptr); e && rc == 0; e = table->ctGetNextItem(e)) {
    if (!e->fsName || StriCmp(e->fsName, name) != 0) continue;
    char target[CU_FS_NAME_SIZE + 16];  // a name too long for a verb is refused there (119)
    if (matches == 1 || e == keeper) {
      if ((matches == 1 || (exact && info->basicType != FS_BASIC_KEEP_RECENT)) && StrCmp(e->fsName, name) == 0) {
        TRACE_VA(TR_FS, trSrcFile, __LINE__,
                 "fsNameMigrateVMP(): no update is needed, the filespace '%s' (FSID=%d) is already in lower case.\n",
                 e->fsName, static_cast<int>(e->fsID));
        continue;
      }
      snprintf(target, sizeof target, "%s", name);
    } else {
      snprintf(target, sizeof target, "%s_save_%02d", name, i);
    }
    rc = renameTo(s, e, target);
    i++;
  }
  delete_CorrSTable(table);
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "Exiting fsNameMigrateVMP(), rc = %d.\n", rc);
  return rc;
}
