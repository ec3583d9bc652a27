#include "common/ba/restore/restsetup.h"

#include <atomic>
#include <cstdio>

#include "common/ba/restore/restbuild.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restcons.h"
#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restcopy.h"
#include "common/ba/restore/restdel.h"
#include "common/ba/restore/restimage.h"
#include "common/ba/restore/restloop.h"
#include "common/ba/restore/restnqr.h"
#include "common/ba/restore/restvss.h"
#include "common/ba/restore/reqlist.h"
#include "common/ba/restore/restgroup.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restroad.h"
#include "common/com/sess.h"
#include "common/com/ctl/sesscntl.h"
#include "common/filem/fmname.h"
#include "common/fio/fiorec.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsprep.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/rs/rsrequest.h"
#include "common/unx/psproc.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

constexpr uint8_t kRestorePathBackupSet = 7;
constexpr uint32_t kVssXmlGroup = 0x8000000;
constexpr uint32_t kVssComponentGroup = 0x400000;
constexpr uint8_t kDestServer = 2;
constexpr unsigned kMsgFromServer = 13057;

// Catalogue message msg with the request's name, sent as a status message.
void reportStatus(RestorePrivObject_t* o, unsigned msg, const char* arg) {
  char* text = nullptr;
  nlMessage(&text, msg, arg ? arg : "");
  if (!text) return;
  if (o->cbData) o->cbData->statusText = text;
  (void)rpCallBack(o, RESTCB_STATUS_MESSAGE, 0);
  if (o->cbData) o->cbData->statusText = nullptr;
  ZORFREE(text);
}

// The set-up routine of a function on both paths (the single-threaded path sets the
// switches by object type before the default one).
enum class Setup : uint8_t { None, Default, Image, BackupSet, SystemObjects, Vrn };
// What DefaultRequestHandler runs for the last collected request of a function.
enum class Run : uint8_t { None, Restore, ArchiveDelete, Expire, GroupDelete, RetentionEvent, BackupDelete };

// One row per function: what each path does with a request of it.
struct FuncRow {
  func_t func;
  Setup setup;
  bool consumerSetup;       // rpSetupRestSpec sets it up; without, it passes with 0
  bool consumerFs;          // rpSetupRestSpec prepares its file space
  bool classicList;         // rpPreRestoreProcessing and DefaultRequestHandler build its list
  REQUEST_LIST_TYPE kind;   // the single-threaded path collects it there; -1: no handler
  bool pathFs;              // AddRequestToList prepares its file space
  Run run;
};

constexpr FuncRow kFuncRows[] = {
    // function, set-up; the consumer: set up, file space, list; the single-threaded path: kind, file space; run
    {func_Restore,                  Setup::Default,       true,  true,  true,  REQLIST_FILES,      true,  Run::Restore},
    {func_Retrieve,                 Setup::Default,       true,  true,  true,  REQLIST_FILES,      true,  Run::Restore},
    {func_ArchiveDelete,            Setup::Default,       true,  true,  true,  REQLIST_FILES,      true,  Run::ArchiveDelete},
    {func_ImageRestore,             Setup::Image,         true,  false, false, REQLIST_IMAGES,     false, Run::None},
    {func_BackupSetRestore,         Setup::BackupSet,     true,  false, false, REQLIST_BACKUPSETS, false, Run::None},
    {func_SystemObjectRestore,      Setup::SystemObjects, true,  true,  true,  REQLIST_SYSOBJECTS, true,  Run::Restore},
    {func_Kind6,                    Setup::Image,         true,  false, false, REQLIST_IMAGES,     false, Run::None},
    {func_Kind7,                    Setup::Default,       true,  false, true,  REQLIST_FUNC7,      false, Run::Restore},
    {func_Backup_Expire,            Setup::Default,       true,  false, true,  REQLIST_FILES,      true,  Run::Expire},
    {func_NasRestore,               Setup::None,          true,  false, false, -1,                 false, Run::None},
    {func_NasRestore2,              Setup::None,          true,  false, false, -1,                 false, Run::None},
    {func_GroupDelete,              Setup::Default,       true,  false, true,  REQLIST_FILES,      true,  Run::GroupDelete},
    {func_RetentionEvent,           Setup::Default,       true,  true,  true,  REQLIST_FILES,      true,  Run::RetentionEvent},
    {func_BackupDelete,             Setup::Default,       true,  true,  true,  REQLIST_FILES,      true,  Run::BackupDelete},
    {func_MailDbRestore,            Setup::Vrn,           false, false, false, REQLIST_MAILDB,     false, Run::None},
    {func_ImageDelete,              Setup::Image,         true,  false, false, REQLIST_IMAGES,     false, Run::None},
    {func_Kind16,                   Setup::None,          false, false, false, -1,                 false, Run::None},
    {func_DirServiceRestore,        Setup::Default,       true,  true,  true,  REQLIST_FILES,      true,  Run::Restore},
    {func_DirServiceDeletedRestore, Setup::None,          true,  false, false, REQLIST_DIRSERVICE, false, Run::None},
    {func_DirServiceRestore2,       Setup::None,          true,  false, false, REQLIST_DIRSERVICE, false, Run::None},
    {func_VMRestore,                Setup::None,          true,  false, false, -1,                 false, Run::None},
    {func_VAppRestore,              Setup::None,          true,  false, false, -1,                 false, Run::None},
    {func_VMRestore2,               Setup::None,          true,  false, false, -1,                 false, Run::None},
};

// The row of a function; null for a function no path knows.
const FuncRow* funcRow(func_t func) {
  for (const FuncRow& r : kFuncRows)
    if (r.func == func) return &r;
  return nullptr;
}

int runSetup(Setup setup, RestorePrivObject_t* o, RestoreSpec_t* s) {
  switch (setup) {
    case Setup::None: return 0;
    case Setup::Default: return DefaultSetupRestSpec(o, s);
    case Setup::Image: return ImageSetupRestSpec(o, s);
    case Setup::BackupSet: return BackupSetSetupRestSpec(o, s);
    case Setup::SystemObjects: return SystemObjectsSetupRestSpec(o, s);
    case Setup::Vrn: return VrnSetupRestSpec(o, s);
  }
  return 0;
}

bool buildsClassicList(func_t func) {
  const FuncRow* r = funcRow(func);
  return r && r->classicList;
}

// A file-list source that matched nothing: its object is reported failed with 2.
void reportNothingMatched(RestorePrivObject_t* o, const fileSpec_t* src) {
  rCallBackData* d = o->cbData;
  if (d) {
    d->srcFs = d->destFs = src->fs;
    d->srcHl = d->destHl = src->hl;
    d->srcLl = d->destLl = src->ll;
  }
  (void)rpCallBack(o, RESTCB_FAILED, RC_NOTHING_MATCHED);
  if (d) d->srcFs = d->destFs = d->srcHl = d->destHl = d->srcLl = d->destLl = nullptr;
}

// Runs build over the request with an upper-cased copy of a source whose file system
// is not case-sensitive; the request keeps its own names.
template <class Build>
int withCasedSource(RestoreSpec_t* s, Build build) {
  fileSpec_t* src = s->srcFileSpec;
  if (!src || !src->fs || src->bIsFSCaseSensitive) return build();
  fileSpec_t* upper = fmCopyFileSpec(src);
  if (!upper) return RC_NO_MEMORY;
  fmUpperCaseFullName(upper);
  s->srcFileSpec = upper;
  const int rc = build();
  s->srcFileSpec = src;
  fmDeleteFileSpec(upper);
  return rc;
}

// The list of a group restore: a snapshot-writer restore (function 17) by its object type.
int buildGroupList(RestorePrivObject_t* o, RestoreSpec_t* s) {
  if (s->func != func_DirServiceRestore) return rpBuildGroupList(o, s);
  if (s->objType == kVssXmlGroup) return rpBuildVssXmlFileList(o, s);
  if (s->objType == kVssComponentGroup) return rpBuildVssComponentFileList(o, s, s->componentList);
  if (s->backupDest == kDestServer) reportStatus(o, kMsgFromServer, s->name);
  return rpBuildVssFileList(o, s, s->componentList);
}

std::atomic<rpPickHandler_t> gPickHandler{nullptr};

// The pick window over the list just built: the controller's output is quiet while it
// is shown, and the session is checked again afterwards (the user may have taken long).
int pickFromList(RestorePrivObject_t* o, RestoreSpec_t* s) {
  ZccRestoreController* c = o->controller;
  const int quiet = c ? c->getQuietMode() : 0;
  if (c) c->setQuietMode(1);
  int rc = 0;
  if (!s->groupRestore || s->groupPick) {
    const rpPickHandler_t pick = gPickHandler.load();
    rc = pick ? pick(o, s->srcFileSpec ? s->srcFileSpec->fs : nullptr, rpPickKind(s)) : rpNotBuilt("pkPickHandler");
  }
  if (c) c->setQuietMode(quiet);
  if ((rc == 0 || s->groupRestore) && o->sess) rc = CheckSession(o->sess, SESS_LOAD_SESSION);
  return rc;
}

// The request's file space on the server; a name found replaces the request's.
int prepareFs(RestorePrivObject_t* o, RestoreSpec_t* s) {
  const char* name = nullptr;
  int rc = fsPrepareFilespaceForRestore(o->sess, s->serverFsTable, static_cast<_CorrSInfo*>(s->fsEntry),
                                        s->srcFileSpec, &name);
  if (rc != 0) return rc;
  if (name) {
    s->fsName = mpStrDup(s->poolHandle, name);
    if (!s->fsName) return RC_NO_MEMORY;
  }
  return 0;
}

}  // namespace

int DefaultSetupRestSpec(RestorePrivObject_t*, RestoreSpec_t*) { return 0; }
int ImageSetupRestSpec(RestorePrivObject_t*, RestoreSpec_t*) { return 0; }
int VrnSetupRestSpec(RestorePrivObject_t*, RestoreSpec_t*) { return 0; }

int BackupSetSetupRestSpec(RestorePrivObject_t*, RestoreSpec_t* s) {
  s->restorePath = kRestorePathBackupSet;
  return 0;
}

int SystemObjectsSetupRestSpec(RestorePrivObject_t*, RestoreSpec_t* s) {
  fsubSetCaseSensitiveAware(0);
  rmSetSysObjSwitches(s, s->objType, 1);
  return 0;
}

int rpSetupRestSpec(RestorePrivObject_t* o, RestoreSpec_t* s) {
  if (s->restart == 1) {
    o->objectType = s->dirsOnly ? 2 : s->filesOnly ? 1 : 255;
    const bool prompt = o->globalData && o->globalData->tapePrompt == 1;
    if (o->sess) o->sess->sessSetBool(SESS_ATTR_MOUNT_WAIT, prompt);
    o->mediaWait = prompt ? RP_MEDIA_WAIT_PROMPT : RP_MEDIA_WAIT_NO_PROMPT;
    return 0;
  }
  if (s->pitPresent) o->activeState = 255;
  const FuncRow* row = funcRow(s->func);
  if (!row) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
             "%s(): restoreSpecP->func set to invalid value %d.  Aborting with rc=RC_SYSTEM_ERROR (131)\n",
             "rpSetupRestSpec", s->func);
    return RC_UNEXPECTED;
  }
  if (!row->consumerSetup) return 0;
  int rc = runSetup(row->setup, o, s);
  if (rc == 0 && row->consumerFs) rc = prepareFs(o, s);
  if (rc != 0) return rc;
  return rmInitFinalSpec(o, s);
}

int rpPreRestoreProcessing(RestorePrivObject_t* o, RestoreSpec_t* s) {
  if (!buildsClassicList(s->func)) return RC_UNEXPECTED;
  if (s->func == func_SystemObjectRestore) s->func = func_Restore;
  if (s->func == func_Retrieve || s->func == func_ArchiveDelete || s->func == func_RetentionEvent) o->rpType = 1;
  if (s->selection) o->objectType = 12;
  if (s->noQuery) return 0;
  int rc;
  fileSpec_t* src = s->srcFileSpec;
  const bool fromList = src && src->literalNames;
  if (s->knownObject) {
    // A known object has no list to find or pick from.
    rc = rpBuildOneFile(o, s, s->attrib, s->attrib2, s->serverAttrib, 0);
  } else {
    if (s->func == func_Backup_Expire && fromList) {
      if (s->groupRestore) rc = rpBuildGroupList(o, s);
      else rc = TEST_EXPIREFILELISTDOQUERY.on ? rpBuildRestList(o, s) : rpBuildExpireFileList(o, s);
    } else {
      rc = withCasedSource(s, [&] { return s->groupRestore ? buildGroupList(o, s) : rpBuildRestList(o, s); });
    }
    // A failed build stays a failure; only a build that found nothing is "nothing".
    if (rc == 0 && !s->objectsFound) rc = RC_NOTHING_MATCHED;
    if (rc == 0 && s->pick) rc = pickFromList(o, s);
  }
  if (rc != RC_NOTHING_MATCHED) return rc;
  // Nothing to restore is no failure; a name from a file list is reported as not found.
  if (fromList) reportNothingMatched(o, src);
  return 0;
}

void rpSetPickHandler(rpPickHandler_t handler) { gPickHandler.store(handler); }

rpPickHandler_t rpGetPickHandler() { return gPickHandler.load(); }

int rpPickKind(const RestoreSpec_t* s) {
  switch (s ? s->func : func_Restore) {
    case func_Retrieve: return PICK_KIND_RETRIEVE;
    case func_ArchiveDelete: return PICK_KIND_ARCHIVE_DELETE;
    case func_Backup_Expire: return PICK_KIND_EXPIRE;
    case func_GroupDelete: return PICK_KIND_GROUP_DELETE;
    case func_RetentionEvent:
      // Retention events 1 to 3: activate, hold, release.
      return s->retentionKind >= 1 && s->retentionKind <= 3 ? PICK_KIND_EVENT_ACTIVATE + s->retentionKind - 1
                                                            : PICK_KIND_RESTORE;
    case func_BackupDelete: return PICK_KIND_BACKUP_DELETE;
    default: return PICK_KIND_RESTORE;
  }
}

// ---- The single-threaded request path ----

namespace {

constexpr uint32_t kVssXmlObjects = 0x8000000;
constexpr uint8_t kCopyLocal = 1, kCopyBoth = 4;
constexpr int kRebootNotice = 956;
constexpr unsigned kCopyFailedMsg = 5266;
constexpr unsigned kMsgStateCopy = 13058;
constexpr unsigned kMsgStatePrepare = 13060;
constexpr unsigned kMsgCopyStart = 13061;
constexpr unsigned kMsgCountFirst = 13062;
constexpr unsigned kMsgCountSecond = 13063;
constexpr uint32_t kSysObjNeedsNotice = 32;
constexpr int32_t kNoNoticeFlags = RS_FLAG_NO_REBOOT_A | RS_FLAG_NO_REBOOT_B | RS_FLAG_NO_REBOOT_C;

RequestListObj_t* listOf(RestorePrivObject_t* o) { return o ? o->reqList : nullptr; }

// Sends text through the restore callback as a status message.
void sendText(RestorePrivObject_t* o, char* text) {
  if (!text) return;
  if (o->cbData) o->cbData->statusText = text;
  (void)rpCallBack(o, RESTCB_STATUS_MESSAGE, 0);
  if (o->cbData) o->cbData->statusText = nullptr;
}

// Catalogue message msg as a label with a count, "label \t\t count", sent as a status message.
void reportCount(RestorePrivObject_t* o, unsigned msg, int count) {
  char* label = nullptr;
  nlMessage(&label, msg);
  char line[512];
  snprintf(line, sizeof line, "%s \t\t%5d\n", label ? label : "", count);
  if (label) ZORFREE(label);
  sendText(o, line);
}

// The requests of kind marked for a copy back from the snapshot volumes, copied one by
// one: 0, or the last failure (each reported).
int copyBackCollected(RestorePrivObject_t* o, RequestListObj_t* list, int kind, unsigned n) {
  const uint8_t phase = o->controller ? o->controller->sysStatePhase.load() : 0;
  if (phase == 2) {
    reportStatus(o, kMsgStateCopy, nullptr);
    reportStatus(o, kMsgStatePrepare, nullptr);
    reportCount(o, kMsgCountFirst, 10);
    reportCount(o, kMsgCountSecond, 0);
  }
  int rc = 0;
  bool first = true;
  for (unsigned i = 0; i < n; ++i) {
    RestoreSpec_t* s = list->getRequestItem(list, i, kind);
    if (!s || !s->copyFromSnapshot) continue;
    if (first && phase != 0) reportStatus(o, kMsgCopyStart, nullptr);
    first = false;
    const int c = rpDoFileCopy(o, s);
    if (c == 0) continue;
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "DefaultRequestHandler(): copy of '%s' failed with %d\n",
             s->name ? s->name : "", c);
    rpReportRequestFailure(o, s, kCopyFailedMsg, s->name ? s->name : "", c);
    rc = c;
  }
  return rc;
}

// The restore list of one collected classic request; nothing found counts as 0.
int buildList(RestorePrivObject_t* o, RestoreSpec_t* s) {
  int rc;
  if (s->knownObject) {
    rc = rpBuildOneFile(o, s, s->attrib, s->attrib2, s->serverAttrib, 0);
  } else {
    rc = withCasedSource(s, [&] {
      if (s->groupRestore && s->objType == kVssXmlObjects) return rpBuildVssXmlFileList(o, s);
      return s->groupRestore ? rpBuildGroupList(o, s) : rpBuildRestList(o, s);
    });
  }
  return rc == RC_NOTHING_MATCHED ? 0 : rc;
}

// The restore of the n requests collected under kind, the last one deciding the way:
// copied back from snapshot volumes, or restored from the server; then the notices of
// objects that need a reboot.
int restoreCollected(RestorePrivObject_t* o, RequestListObj_t* list, int kind, unsigned n, RestoreSpec_t* last) {
  int rc;
  if (last->backupDest == kCopyLocal || last->backupDest == kCopyBoth) {
    rc = copyBackCollected(o, list, kind, n);
  } else {
    rc = last->noQuery ? nqrNoQryRestore(o, last) : rpDoIt(o, last);
  }
  if (rc != 0) return rc;
  // The notices of system objects that need a reboot.
  for (unsigned i = 0; i < n; ++i) {
    RestoreSpec_t* s = list->getRequestItem(list, i, kind);
    if (!s) continue;
    const bool systemOperand = s->srcFileSpec && s->srcFileSpec->isSystemObject;
    if ((s->restFlags & kNoNoticeFlags) || !(systemOperand || s->objType == kSysObjNeedsNotice)) continue;
    if (s->objType == kSysObjNeedsNotice && s->srcFileSpec) s->srcFileSpec->systemObjectType = kSysObjNeedsNotice;
    SetRebootMsg(o, s, kRebootNotice);
    SetRestartMsg(o, s);
  }
  return 0;
}

}  // namespace

int rpRequestHandler(void* restoreObj, RestoreSpec_t* req, int done) {
  return done ? ProcessRequests(restoreObj) : AddRequestToList(restoreObj, req);
}

int AddRequestToList(void* restoreObj, RestoreSpec_t* s) {
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  RequestListObj_t* list = listOf(o);
  if (!o || !s || !list) return RC_INVALID_PARM;
  s->knownObject = 0;
  const FuncRow* row = funcRow(s->func);
  if (!row || row->kind < 0) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): function %d has no handler here\n", "AddRequestToList", s->func);
    return RC_UNEXPECTED;
  }
  int rc = row->setup == Setup::Default ? rmSetSpecByObjType(s, s->objType) : 0;
  if (rc == 0) rc = runSetup(row->setup, o, s);
  if (rc == 0 && row->pathFs) rc = prepareFs(o, s);
  if (rc == 0) rc = rmInitFinalSpec(o, s);
  if (rc != 0) return rc;
  // The mail-database kind has no list on this path.
  if (row->kind == REQLIST_MAILDB) return RC_UNEXPECTED;
  return list->addRequestItem(list, s, row->kind);
}

int ImageRequestHandler(void* restoreObj) {
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  RequestListObj_t* list = listOf(o);
  if (!list) return RC_INVALID_PARM;
  const unsigned n = list->getNumRequestItems(list, REQLIST_IMAGES);
  if (n == 0) return 0;
  int rc = 0;
  for (unsigned i = 0; i < n; ++i)
    if (RestoreSpec_t* s = list->getRequestItem(list, i, REQLIST_IMAGES)) rc = DoImageRestore(o, s);
  const int f = FinishImageRestore(o);
  return rc != 0 ? rc : f;
}

int BackupSetRequestHandler(void* restoreObj) {
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  RequestListObj_t* list = listOf(o);
  if (!list) return RC_INVALID_PARM;
  const unsigned n = list->getNumRequestItems(list, REQLIST_BACKUPSETS);
  if (n == 0) return 0;
  int rc = 0;
  RestoreSpec_t* last = nullptr;
  for (unsigned i = 0; i < n; ++i) {
    RestoreSpec_t* s = list->getRequestItem(list, i, REQLIST_BACKUPSETS);
    if (!s) continue;
    rc = nqrSendObjectNQRRequest(o, s, i + 1 == n ? 1 : 0, 0);
    last = s;
  }
  if (rc != 0 || !last) return rc;
  return nqrPerformObjectNQR(o, last);
}

int SystemObjectsRequestHandler(void* restoreObj) { return DefaultRequestHandler(restoreObj, REQLIST_SYSOBJECTS); }

int DefaultRequestHandler(void* restoreObj, int kind) {
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  RequestListObj_t* list = listOf(o);
  if (!list) return RC_INVALID_PARM;
  const unsigned n = list->getNumRequestItems(list, kind);
  if (n == 0) return 0;
  RestoreSpec_t* last = nullptr;
  for (unsigned i = 0; i < n; ++i) {
    RestoreSpec_t* s = list->getRequestItem(list, i, kind);
    if (!s) continue;
    last = s;
    if (s->func == func_Retrieve || s->func == func_ArchiveDelete || s->func == func_RetentionEvent) o->rpType = 1;
    if (s->func == func_SystemObjectRestore) s->func = func_Restore;
    if (!buildsClassicList(s->func)) return RC_UNEXPECTED;
    if (!s->noQuery) {
      const int rc = buildList(o, s);
      if (rc != 0) return rc;
    }
  }
  if (!last) return 0;
  const FuncRow* row = funcRow(last->func);
  switch (row ? row->run : Run::None) {
    case Run::Restore: return restoreCollected(o, list, kind, n, last);
    case Run::ArchiveDelete: return rpDoArDel(o, last);
    case Run::Expire: return rpDoBackExpire(o, last);
    case Run::GroupDelete: return rpDoDeleteGroup(o, last);
    case Run::RetentionEvent: return rpDoRetentionEvent(o, last);
    case Run::BackupDelete: return rpDoBackDel(o, last);
    case Run::None: break;
  }
  return RC_UNEXPECTED;
}

int ProcessRequests(void* restoreObj) {
  auto* o = static_cast<RestorePrivObject_t*>(restoreObj);
  if (!listOf(o)) return RC_INVALID_PARM;
  (void)dsGetSystemInfo();
  int results[5] = {ImageRequestHandler(o), BackupSetRequestHandler(o), SystemObjectsRequestHandler(o),
                    DefaultRequestHandler(o, REQLIST_FILES), DefaultRequestHandler(o, REQLIST_FUNC7)};
  if (results[0] < 0) results[0] = 0;
  int rc = results[0];
  for (int r : results)
    if (r > rc) rc = r;
  return rc;
}
