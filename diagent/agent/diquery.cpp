// The GUI's file-space table, directory and backup queries.  Every handler runs the
// same frame: check the server session, read the request, start the confirm timer,
// send one answer per entry (asking the GUI to go on when the timer pops), close the
// GUI's transaction with diEndTxn and return to the state machine.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/ba/plugin/image.h"
#include "common/ba/plugin/vmback.h"
#include "common/ba/db/nrtable.h"
#include "common/ba/group/bagroup.h"
#include "common/ba/rec/attrnet.h"
#include "common/ba/restore/restcb.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cufs.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/opt/ie/inclexcl.h"
#include "common/fio/attrcmp.h"
#include "common/fs/corrstable.h"
#include "common/fio/scan/fiodir.h"
#include "common/fio/fiorec.h"
#include "common/nls/rcglobal.h"
#include "common/string/DStringUtils.h"
#include "common/fio/fsinfo.h"
#include "common/mem/mempool.h"
#include "common/opt/optstore.h"
#include "common/pol/polbind.h"
#include "common/pol/polset.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/fs/psoper.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/funcstate.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/mem/zormem.h"
#include "common/ut/llist.h"
#include "common/ut/svc/oper.h"
#include "common/ut/svc/timer.h"
#include "common/ut/sess/evcol.h"
#include "common/ut/sess/sysobj.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/common/dimap.h"
#include "diagent/agent/diqueryopen.h"
#include "diagent/dicu/dicu.h"

namespace {

// The trace message of a directory that cannot be scanned.
constexpr unsigned kMsgScanFailed = 20521;

// The server's function-map bit of replication data.
constexpr int kFuncReplicationData = 53;

// The local file systems of the kinds in the request's mask.
uint32_t mountMask(unsigned fsQueryType) {
  uint32_t m = 0;
  if (fsQueryType & 1) m |= ZMNT_LOCAL | ZMNT_LOFS | ZMNT_AUTO_LOCAL;
  if (fsQueryType & 2) m |= ZMNT_NFS | ZMNT_AUTO_NFS;
  if (fsQueryType & 4) m |= ZMNT_CDROM;
  return m ? m : ZMNT_ALL;
}

}  // namespace

int DoRawLogical(Sess_o* server, Sess_o* gui, dsTimer* timer, const char* node) {
  int rc = 0;
  imageObject_t* img = new_ImageObject(server, &rc, 0, nullptr, 0);
  if (!img) return rc ? rc : RC_NO_MEMORY;
  fileSpec_t* fileSpec = fmNewFileSpec("", "", "");
  if (!fileSpec) {
    delete_ImageObject(img);
    return RC_NO_MEMORY;
  }
  img->srcSpec = fileSpec;
  img->queryType = 4;  // the host's raw logical volumes
  if ((rc = imgOpen(img)) != 0) {
    img->srcSpec = nullptr;
    fmDeleteFileSpec(fileSpec);
    delete_ImageObject(img);
    return rc;
  }
  rc = imgBeginQuery(img);
  if (rc != 0) TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "rc from imgBeginQuery() is %d\n", rc);
  piImgGetQueryRespOut resp{};
  while (rc == 0 && (rc = imgGetNextResp(img, &resp)) == PI_IMG_RC_MORE) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "This raw is %s", resp.fsName);
    if ((rc = dicuDoConfirm(gui, timer)) != 0) break;
    if ((rc = fmSetFileSpace(fileSpec, resp.fsName)) != 0) break;
    fioStatFSInfo info{};
    if ((rc = fioStatFS(fileSpec, &info)) != 0) break;
    rc = dicuSendCorrCTabResp(gui, node, fileSpec, &info, 0);
  }
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "rc at loop exit is %d\n", rc);
  imgEndQuery(img);
  const int closeRc = imgClose(img);
  img->srcSpec = nullptr;
  fmDeleteFileSpec(fileSpec);
  delete_ImageObject(img);
  return rc == 0 || rc == PI_IMG_RC_NO_MORE ? closeRc : rc;
}

int setFileSpace(Sess_o* server, fileSpec_t* fileSpec, uint32_t fsID, const char* node, uint32_t tocSetToken) {
  clientOptions* o = server->sessGetOptions();
  if (!o || !o->includeExclude || !o->includeExclude->restoreStatements) return 0;
  corrSTable_t* t = new_CorrSTable(node, nullptr, tocSetToken, 0, nullptr, 0);
  if (!t) return RC_NO_MEMORY;
  int rc = tocSetToken ? t->ctGetTableForToken(server, tocSetToken) : t->ctGetTable(server);
  if (rc == 0) {
    _CorrSInfo* e = t->ctFindItem(fsID, nullptr);
    if (!e) rc = RC_FSP_NO_SERVER_ENTRY;
    else fmSetFileSpace(fileSpec, t->ctGetFilespaceName(e));
  }
  delete_CorrSTable(t);
  return rc;
}

int DoClientCorrTab(Sess_o*, Sess_o* gui, unsigned fsQueryType, dsTimer* timer, const char* node,
                    const char* fsName) {
  fileSpec_t* fileSpec = fmNewFileSpec("", "", "");
  FileSystemQuery_t* list = new_FileSpaceList(mountMask(fsQueryType));
  if (!fileSpec || !list) {
    if (fileSpec) fmDeleteFileSpec(fileSpec);
    if (list) delete_FileSpaceList(list);
    return RC_NO_MEMORY;
  }
  int rc = 0;
  for (;;) {
    if ((rc = dicuDoConfirm(gui, timer)) != 0) break;
    fioStatFSInfo info{};
    if ((rc = fsGetNextFileSpace(list, &info, fileSpec)) != 0) break;
    const char* name = fileSpec->fs ? fileSpec->fs : "";
    if (strcmp(fsName, gStrOSAnyMatch) != 0 && strcmp(fsName, name) != 0) continue;
    if (strcmp(name, "SYSTEM OBJECT") == 0 || strcmp(info.fsTypeName, "RAW") == 0) continue;
    if ((rc = dicuSendCorrCTabResp(gui, node, fileSpec, &info, 0)) != 0) break;
  }
  delete_FileSpaceList(list);
  fmDeleteFileSpec(fileSpec);
  return rc;
}

int diGetCorrTable(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diGetCorrTable()\n");
  DiQuery<diGetCorrTableReq> q(server, gui, SESS_LOAD_SESSION, dicuGetCorrTableRequest);
  if (q.refused()) return q.answer();
  int rc = 0;
  if (q->tableType != 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "fsQueryType = %d\n", q->fsQueryType);
    // Raw volumes through the image plug-in, NAS volumes through the NAS object.
    if (q->fsQueryType == 8) rc = DoRawLogical(server, gui, q.timer(), q->node);
    else if (q->fsQueryType == 32) rc = DoNasVolume(server, gui, q.timer(), q->node, q->tableType);
    else rc = DoClientCorrTab(server, gui, q->fsQueryType, q.timer(), q->node, q->fsName);
  } else if (q->fsQueryType == 32) {
    rc = DoNasVolume(server, gui, q.timer(), q->node, 0);
  } else {
    const uint8_t unicode = server->sessIsUnicodeEnabled() ? 1 : 0;
    // With replication data on the server and a client that may fail over, each entry
    // carries the local last-store dates and the replication state of each data type.
    const clientOptions* o = server->sessGetOptions();
    const bool replCheck = server->sessTestFuncMap(kFuncReplicationData) && o && o->failOverMode;
    const char* primary = server->sessGetString(SESS_ATTR_HOME_SERVER);
    const char* nodeName = server->sessGetString(SESS_ATTR_NODENAME);
    const char* connected = server->sessGetString(SESS_ATTR_SERVER_NAME);
    nfDate localDates[3] = {};
    uint32_t states[3] = {CT_REPL_NOT_STORED, CT_REPL_NOT_STORED, CT_REPL_NOT_STORED};
    rc = q->tocSetToken ? cuFSQryEnhanced(server, q->node, q->fsName, unicode, q->tocSetToken)
                        : cuFSQry(server, q->node, q->fsName, unicode);
    while (rc == 0) {
      auto info = std::make_unique<fileSpaceInfo_t>();
      unsigned char fsInfo[513] = {};
      info->fsInfo = fsInfo;
      if ((rc = cuGetFSQryResp(server, info.get(), 1025, 33)) != 0) break;
      if (fsIsFSTypeSupported(info->dirDelimiter, info->fsType) != 1) continue;
      diCorrTableResp e{};
      e.node = q->node;
      e.fsName = info->fsName;
      e.label = info->fsName;
      e.fsID = info->fsID;
      e.fsType = info->fsType;
      e.fsInfo = info->fsInfo;
      e.fsInfoLen = info->fsInfoLen;
      e.dirDelimiter = info->dirDelimiter;
      e.codePage = info->codePage;
      e.backStartDate = info->backStartDate;
      e.backCompleteDate = info->backCompleteDate;
      e.occupancy = info->occupancy;
      e.capacity = info->capacity;
      e.isCaseSensitive = psIsFSCaseInsensitive(info->fsType) ? 0 : 1;
      e.macHfsFsName = info->hfsName;
      TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> diGetCorrTable(): !PS_SUPPORTS_PSFSINFO\n");
      e.lastReplStartDate = info->lastReplStartDate;
      e.lastReplCmpltDate = info->lastReplCmpltDate;
      e.lastBackOpDateFromServer = info->lastBackOpDate;
      e.lastArchOpDateFromServer = info->lastArchOpDate;
      e.lastSpMgOpDateFromServer = info->lastSpMgOpDate;
      e.failOverWriteDelay = info->failOverWriteDelay;
      if (replCheck) {
        static const uint32_t kKinds[3] = {CT_DATA_BACKUP, CT_DATA_ARCHIVE, CT_DATA_SPACEMGMT};
        const nfDate* serverDates[3] = {&info->lastBackOpDate, &info->lastArchOpDate, &info->lastSpMgOpDate};
        for (int k = 0; k < 3; ++k)
          NodeReplicationTable::getLastStoreDate(kKinds[k], primary, nodeName, info->fsName, &localDates[k]);
        for (int k = 0; k < 3; ++k)
          fsCompareFSQryRespTimes(info->fsName, primary, nodeName, serverDates[k], kKinds[k], &states[k], connected);
      }
      e.lastBackOpDateFromLocal = localDates[0];
      e.lastArchOpDateFromLocal = localDates[1];
      e.lastSpMgOpDateFromLocal = localDates[2];
      e.replStatusBackOp = static_cast<uint8_t>(states[0]);
      e.replStatusArchOp = static_cast<uint8_t>(states[1]);
      e.replStatusSpMgOp = static_cast<uint8_t>(states[2]);
      if ((rc = dicuSendCorrTableResp(gui, e)) != 0) break;
      rc = dicuDoConfirm(gui, q.timer());
    }
  }
  if (rc == RC_NO_MORE || rc == 0) return diQueryEnd(gui, DI_VOTE_COMMIT, 0);
  return diQueryEnd(gui, DI_VOTE_ABORT, rc);
}

// ---- Date, time and number formats ---------------------------------------------------

// Answered before and after sign-on, outside any transaction.
int diQueryDTNFormat(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diQueryDTNFormat()\n");
  const unsigned char* v = gui->sessGetBufferP();
  if (!v) return RC_NO_MEMORY;
  if (diVerbCode(v) != diverb::QueryDTNFormat) return RC_PROTOCOL;
  diTraceVerb(v);
  const clientOptions* o = server ? server->sessGetOptions() : nullptr;
  if (!o) o = optionsP;
  if (!o) return RC_NO_MEMORY;
  int rc = dicuSendQueryDTNFormatResp(gui, o->langAbbrev, static_cast<unsigned>(o->dateFormat),
                                      static_cast<unsigned>(o->timeFormat), static_cast<unsigned>(o->numberFormat));
  if (rc == 0) rc = diFlush(gui);
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting diQueryDTNFormat(): %d\n", rc);
  return diLost(rc);
}

// ---- Directory entries ----------------------------------------------------------------

namespace {

// An event for the server's activity log, or only a trace without a collector.
void entryEvent(DEventCollector* events, int msgNum, const fileSpec_t* spec, const char* name) {
  if (gRC) gRC->set(msgNum);
  if (!events) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
             "Unable to log this event to the server. No message collector is available.\n");
    return;
  }
  events->AddEvent(msgNum, spec->fs ? spec->fs : "", spec->hl ? spec->hl : "", name);
}

// A user other than root sees directories, and of the other objects in a backup tree
// only their own, in an archive tree also those of their group or readable ones.
bool hiddenFromUser(const Attrib& a, uint8_t funcType) {
  const uid_t me = geteuid();
  const uint32_t mode = a.dep.mode;
  if (me == 0 || S_ISDIR(mode)) return false;
  if (funcType == CLI_FUNC_BACKUP_INCR) return a.dep.uid != me;
  if (funcType == CLI_FUNC_ARCHIVE)
    return a.dep.gid != getegid() && a.dep.uid != me && (mode & (S_IRUSR | S_IRGRP | S_IROTH)) == 0;
  return false;
}

constexpr uint32_t kTypeKind = 0x07, kTypeEntry = 0x38;
constexpr uint32_t kTypeDir = 2, kTypeDirEntry = 0x08, kTypeLoop = 0x30;
constexpr uint32_t kTypeAclFailed = 0x4000, kTypeAclFailedTelvar = 0x8000;

bool goesOn(int rc) {
  return rc == 0 || rc == RC_ANS_SKIP || rc == RC_ACCESS_DENIED || rc == RC_NOT_FOUND || rc == RC_FIO_LOOP ||
         rc == RC_ACL_READ_FAILED || rc == RC_ACL_READ_FAILED_TELVAR || rc == RC_FIO_BAD_LOCALE;
}

// The names the server takes: 256 and 1024 bytes without its long-name support, else
// 512 and 6000 (1024 unless both ends take longer paths, outside archive trees).
fileNameLimits nameLimits(Sess_o* server, uint8_t funcType) {
  fileNameLimits limits{};
  limits.maxName = 256;
  limits.maxPath = 1024;
  if (server->sessTestFuncMap(SESS_FUNC_LONG_NAMES)) {
    limits.maxName = 512;
    auto* so = dynamic_cast<SessionObject*>(server);
    const bool clientLonger = so && so->sessTestClientFuncMap(SESS_CLIENT_FUNC_LONG_NAMES);
    if (server->sessTestFuncMap(SESS_FUNC_LONGER_PATHS) && clientLonger && funcType != CLI_FUNC_ARCHIVE &&
        !TEST_DISABLE_LONG_NAME.on)
      limits.maxPath = 6000;
  }
  return limits;
}

// Whether a readable entry goes to the GUI, bound to its class first; a directory's
// dirEmpty says whether it has subdirectories.
bool bindEntry(policyObject_t* policy, S_DirEntNode* node, const fileSpec_t* dir, const std::string& name,
               uint8_t funcType, int dirsOnly, int filesOnly, uint8_t subdirObjs, const fileNameLimits* limits,
               int* dirEmpty) {
  Attrib& a = node->attr;
  node->flags &= static_cast<uint8_t>(~FIO_DE_UNREADABLE);
  const uint32_t entry = a.type & kTypeEntry;
  if (entry == 0x18 || entry == 0x20) return false;
  if ((a.type & kTypeKind) == kTypeDir && entry == kTypeDirEntry) {
    if (filesOnly) return false;
    // The binding's last argument is the directory flags of the exclusion check.
    pbDirBindWithName(policy, name.c_str(), &a, funcType, 0);
    if (subdirObjs != 0) {
      const std::string below = std::string(dir->hl ? dir->hl : "") + node->name;
      if (fileSpec_t* sub = fmNewFileSpec(dir->fs ? dir->fs : "", below.c_str(), "")) {
        *dirEmpty = fioDoSubdirsExist(sub, subdirObjs == 1 ? 1 : 0, funcType, limits, 0) ? 0 : 1;
        fmDeleteFileSpec(sub);
      }
    }
    return true;
  }
  if (dirsOnly) return false;
  // The binding's fifth argument is the system-object type: an ordinary object.
  if (funcType != CLI_FUNC_REMOTE_OTHER) pbFileBind(policy, name.c_str(), &a, funcType, 0, 0);
  return true;
}

// The code of the next entry: an object the scan skips goes to the collector and ends
// the listing (or, for a second directory differing only in case, is left out).
int nextEntryCode(int rc, const S_DirEntNode* node, const fileSpec_t* dir, const std::string& prevName,
                  DEventCollector* events) {
  const char* hl = dir->hl ? dir->hl : "";
  const char* fs = dir->fs ? dir->fs : "";
  if (rc == 205) {
    TRACE_VA(TR_DIROPS, trSrcFile, __LINE__,
             "GetEntryList(): fioScanDirEntry returned  RC_FINISHED_OBJ_EXCLUDED for the directory '%s%s'.\n", fs,
             hl);
    rc = RC_NO_MORE;
  } else if (rc == RC_NAME_TOO_LONG) {
    TRACE_VA(TR_DIROPS, trSrcFile, __LINE__,
             "GetEntryList(): The object '%s%s%s' is too long. Skipping the rest of the directory '%s%s'.\n", fs,
             hl, node->name, fs, hl);
    entryEvent(events, 14018, dir, node->name);
    rc = RC_NO_MORE;
  } else if (rc == RC_BA_UNREADABLE_DIR) {
    TRACE_VA(TR_DIROPS, trSrcFile, __LINE__,
             "GetEntryList(): The object '%s%s%s' is corrupted. Skipping the rest of the directory '%s%s'.\n", fs,
             hl, node->name, fs, hl);
    entryEvent(events, 14046, dir, node->name);
    rc = RC_NO_MORE;
  } else if (fsubIsCaseSensitiveAware() && !prevName.empty() && node->name[0] &&
             StriCmp(prevName.c_str(), node->name) == 0 && (node->attr.type & kTypeKind) == kTypeDir) {
    TRACE_VA(TR_DIROPS, trSrcFile, __LINE__,
             "GetEntryList(): Found case sensitive match in '%s' and '%s' in directory '%s'\n", prevName.c_str(),
             node->name, hl);
    entryEvent(events, 14045, dir, node->name);
    rc = RC_FIO_BAD_LOCALE;
  }
  return rc;
}

}  // namespace

// The entries of one directory (or the one object named) sent to the GUI, each bound to
// its class and confirmed on the timer.  Objects the scan skips (a name too long, a
// corrupted object, two directories that differ only in case) go to the collector as
// events; they end or shorten the listing without failing it.  0 after a complete
// listing, else the code that ended it.
int GetEntryList(Sess_o* server, Sess_o* gui, policyObject_t* policy, dsTimer* confirms, fileSpec_t* wanted, uint8_t funcType,
                 int isFullyWildcarded, int dirsOnly, int filesOnly, uint8_t subdirObjs, int scanFlag,
                 DEventCollector* events) {
  // The copy names the subdirectories checked for what is below them.
  fileSpec_t* dir = fmFileSpecDup(wanted, nullptr);
  char* path = static_cast<char*>(ZORMALLOC(FIO_PATH_BUF));
  const char* full = isFullyWildcarded ? fmGetFullPath(wanted) : fmGetFullName(wanted);
  if (!dir || !path || !full) {
    if (dir) fmDeleteFileSpec(dir);
    ZORFREE(path);
    return RC_NO_MEMORY;
  }
  snprintf(path, FIO_PATH_BUF, "%s", full[0] ? full : "/");
  // The folder the entries' names are appended to ("" for the root).
  const std::string folder = isFullyWildcarded && strcmp(path, "/") == 0 ? "" : isFullyWildcarded ? path : "";
  const clientOptions* o = server->sessGetOptions();
  const uint8_t scanKind = o && o->archSymlinkAsFile == 1 && funcType == CLI_FUNC_ARCHIVE ? 7 : 3;
  fileNameLimits limits = nameLimits(server, funcType);
  fioScanHandle_t* scan = nullptr;
  int rc = fioScanBegin(wanted, isFullyWildcarded ? 1 : 0, path, static_cast<uint16_t>(strlen(path)), scanKind,
                        static_cast<uint32_t>(scanFlag), &scan);
  auto* node = rc == 0 ? static_cast<S_DirEntNode*>(ZORMALLOC(sizeof(S_DirEntNode))) : nullptr;
  if (rc == 0 && !node) rc = RC_NO_MEMORY;
  if (rc != 0) {
    fioScanEnd(scan);
    ZORFREE(path);
    fmDeleteFileSpec(dir);
    return rc;
  }
  memset(node, 0, sizeof *node);
  rc = fioScanDirEntry(wanted, node, nullptr, scan, &limits, 0);
  std::string prevName = node->name;
  // The scan's code for a directory that is not there is its not-found.
  if (rc == RC_FIO_DIR_MISSING) rc = RC_NOT_FOUND;
  if (rc == RC_NOT_FOUND || rc == RC_BA_UNREADABLE_DIR) {
    if (TR_FILEOPS) trNlsPrintf(trSrcFile, __LINE__, kMsgScanFailed, isFullyWildcarded ? path : fmGetFullName(dir), rc);
    if (rc == RC_BA_UNREADABLE_DIR) {
      entryEvent(events, 14046, dir, node->name);
      rc = RC_ACCESS_DENIED;
    }
    fioScanEnd(scan);
    ZORFREE(node);
    ZORFREE(path);
    fmDeleteFileSpec(dir);
    return rc;
  }
  // A first code other than these ends the listing with it.
  const bool listing = rc == 0 || (rc != RC_FIO_BAD_LOCALE && goesOn(rc));
  if (rc == 0 && hiddenFromUser(node->attr, funcType)) rc = RC_FIO_BAD_LOCALE;
  if (listing) {
    TRACE_VA(TR_DIROPS, trSrcFile, __LINE__, "fioScanDirEntry() returned %d\n", rc);
    do {
      Attrib& a = node->attr;
      bool send = rc != RC_FIO_BAD_LOCALE;
      int dirEmpty = 1;
      if (rc == RC_ACL_READ_FAILED) a.type |= kTypeAclFailed;
      if (rc == RC_ACL_READ_FAILED_TELVAR) a.type |= kTypeAclFailedTelvar;
      if (rc == RC_FIO_LOOP) a.type |= kTypeLoop;
      const std::string name = isFullyWildcarded ? folder + node->name : std::string(fmGetFullName(dir));
      if (rc == RC_NOT_FOUND || rc == RC_ACCESS_DENIED) {
        // Shown as a leaf that cannot be entered; an archive tree leaves it out.
        node->flags |= FIO_DE_UNREADABLE;
        if (funcType == CLI_FUNC_ARCHIVE) send = false;
      } else if (send) {
        send = bindEntry(policy, node, dir, name, funcType, dirsOnly, filesOnly, subdirObjs, &limits, &dirEmpty);
      }
      if (send) {
        rc = dicuSendDirEntryResp(gui, node, dir, dirEmpty);
        if (rc == 0) rc = dicuDoConfirm(gui, confirms);
        if (rc != 0) break;
      }
      memset(node, 0, sizeof *node);
      rc = fioScanDirEntry(wanted, node, nullptr, scan, &limits, 0);
      rc = nextEntryCode(rc, node, dir, prevName, events);
      if (rc == 0 && hiddenFromUser(node->attr, funcType)) rc = RC_FIO_BAD_LOCALE;
      if (rc != RC_FIO_BAD_LOCALE) prevName = node->name;
    } while (goesOn(rc));
  }
  fioScanEnd(scan);
  ZORFREE(node);
  ZORFREE(path);
  fmDeleteFileSpec(dir);
  return rc == RC_NO_MORE ? 0 : rc;
}

int diGetDirEntries(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diGetDirEntries()\n");
  // The server session binds the entries to their classes and takes the events.
  DiQuery<diGetDirEntriesReq> q(server, gui, SESS_LOAD_POLICY, dicuGetDirEntriesRequest);
  if (q.refused()) return q.answer();
  // The directory is hl (below the file space); ll names the entries, all of them when
  // it is empty: the directory's delimiter and the any-match pattern.
  std::string ll = q->ll;
  if (ll.empty()) ll = std::string(1, q->hl[0] ? q->hl[0] : '/') + "*";
  fileSpec_t* named = fmNewFileSpec(q->fs, q->hl, ll.c_str());
  if (!named) return diQueryEnd(gui, DI_VOTE_ABORT, RC_NO_MEMORY);
  // The whole name parsed as a backup operand: the client's own file space for it.
  std::string full = fmGetFullName(named);
  fmDeleteFileSpec(named);
  for (size_t i; (i = full.find("//")) != std::string::npos;) full.erase(i, 1);
  int prc = 0;
  fileSpec_t* wanted = parseBackOperand(full.c_str(), &prc, 0);
  if (!wanted || prc != 0) {
    if (wanted) fmDeleteFileSpec(wanted);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diGetDirEntries(): '%s' is not a name to list: %d\n", full.c_str(), prc);
    return diQueryEnd(gui, DI_VOTE_ABORT, prc != 0 ? prc : RC_NO_MEMORY);
  }
  // A wildcarded request lists the whole directory.
  if (q->isWildcarded) fmSetFileName(wanted, "");
  // The mount table of the scan, in a pool of the listing's own.
  const int pool = zorpCreate(5, trSrcFile, __LINE__);
  if (pool == -1) {
    fmDeleteFileSpec(wanted);
    return diQueryEnd(gui, DI_VOTE_ABORT, RC_NO_MEMORY);
  }
  fsMountRec_t* mounts = nullptr;
  fsGetMountEntries(&mounts, pool);
  fmSetMountEntry(wanted, mounts);
  auto events = std::make_unique<DEventCollector>(server);
  int rc = GetEntryList(server, gui, server->sessGetPolicyObject(), q.timer(), wanted, q->funcType,
                        q->isFullyWildcarded, q->dirsOnly, q->filesOnly, q->subdirObjs, 1, events.get());
  events->HandleEvents(12);
  events.reset();
  // The events were kept with the session: they go to the server now.
  if (auto* so = dynamic_cast<SessionObject*>(server)) {
    if (so->sessFlushEvent() == 0) server->sessFlushVerb();
  }
  fmDeleteFileSpec(wanted);
  zorpDestroy(pool, trSrcFile, __LINE__);
  // A complete listing ends with vote 2 and code 0: the GUI reads it as the end.
  return diQueryEnd(gui, DI_VOTE_ABORT, rc);
}

// ---- Backup versions ------------------------------------------------------------------

namespace {
// The node a query names, or the session's own.
const char* diQueryNode(Sess_o* server, const char* node) {
  if (node && node[0]) return node;
  const char* own = server->sessGetString(SESS_ATTR_NODENAME);
  return own ? own : "";
}

// The request's system-state kinds (vssType).
enum : uint32_t {
  kVssServices = 1,      // system services, shown by their catalogue names
  kVssStateGroup = 2,    // a system-state group; its members follow its own versions
  kVssState = 3,         // system-state components, shown by their catalogue names
  kVssDone = 14,         // nothing to list
  kVssRefused = 15,      // not on this platform
  kVssVmFullOther = 98,  // full-VM backups of another node
  kVssVmFull = 99,       // full-VM backups of the query node
};

// The request's object kinds (objType) with routes of their own.
enum : unsigned {
  kObjDirectory = 2,
  kObjNewestKind = 251,  // the kind of the newest version
};

// The kinds of image backups (through the image object) and of NAS backups.
bool imageKindOf(unsigned t) { return t == 6 || (t >= 15 && t <= 18) || t == 252; }
bool nasKindOf(unsigned t) { return t == 13 || t == 14 || t == 253; }

// The GUI's point in time: none when it left the date zero.
nfDate* pointInTime(nfDate* d) {
  static const nfDate kNone{};
  return memcmp(d, &kNone, sizeof kNone) == 0 ? nullptr : d;
}

// A listing's end: commit with RC_NO_MORE after the last entry, else abort with the code.
int endListing(Sess_o* gui, int rc) {
  return rc == RC_NO_MORE ? diQueryEnd(gui, DI_VOTE_COMMIT, RC_NO_MORE) : diQueryEnd(gui, DI_VOTE_ABORT, rc);
}
}  // namespace

namespace {

// One type-23 object of a detailed full-VM listing: its path is the detail text.
struct VmDetail {
  std::string text;
  uint64_t groupObjId;
};

// The fields of a backup answer that every listing takes from the stored object: its
// names, policy, version, dates, include-exclude state (of the stored name) and group.
void fillStoredFields(diBackQryResp& r, Sess_o* server, fileSpec_t* wanted, const char* hl, const char* ll, Attrib& a,
                      const ServerAttrib& sa, int leader) {
  r.type = sa.objType;
  r.hl = hl;
  r.ll = ll;
  r.copyGroup = a.cgNum;
  r.mgmtClass = a.mcNum;
  r.versId = sa.objId;
  for (int i = 0; i < 5; ++i) r.restoreOrder[i] = sa.restoreOrder.part[i];
  r.objState = sa.objState;
  r.insDate = sa.insDate;
  r.expDate = sa.expDate;
  r.backupDate = sa.insDate;
  r.fileSize = a.size;
  SetRestInclExclStat(server, wanted, hl, ll, &a);
  r.inexstat = a.insDateBits;
  fioAttrToNfdate(&a, &r.createDate, 2, 0);
  fioAttrToNfdate(&a, &r.lastAccessDate, 3, 0);
  fioAttrToNfdate(&a, &r.lastModifiedDate, 1, 0);
  r.groupType = sa.groupType;
  r.groupObjId = sa.groupObjId;
  for (int i = 0; i < 5; ++i) r.baseRestoreOrder[i] = sa.baseRestoreOrder.part[i];
  r.isGroupLeader = leader ? 1 : 0;
}

void traceVmDetail(const char* format, const char* name, const ServerAttrib& sa, const char* text) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, format, name, sa.objState == 1 ? 'A' : 'I',
           static_cast<unsigned long>(sa.objId >> 32), static_cast<unsigned long>(sa.objId & 0xFFFFFFFFu),
           static_cast<unsigned long>(sa.groupObjId >> 32), static_cast<unsigned long>(sa.groupObjId & 0xFFFFFFFFu),
           text);
}

// The versions of the virtual machines' full backups on file space fsId, each with the
// path it lies under (or, detailed, the text of its machine's detail object).
int vmFullList(Sess_o* server, Sess_o* gui, const diBackQryReq& q, dsTimer* timer, uint32_t fsId, uint16_t codeSet,
               int caseSensitive) {
  const char* path = q.hl[0] == '*' ? "\\KVT\\VMFULL\\" : q.hl;
  fileSpec_t* wanted = fmNewFileSpec(q.fs, path, q.ll);
  if (!wanted) return RC_NO_MEMORY;
  wanted->fsID = fsId;
  wanted->fsCsType = static_cast<uint8_t>(codeSet == 0x7000 ? 1 : 0);
  fmSetFSCaseSensitivity(wanted, caseSensitive);
  char* node = q.node[0] ? const_cast<char*>(q.node) : nullptr;
  char owner[65];
  snprintf(owner, sizeof owner, "%s", strcmp(q.owner, "root") == 0 ? gStrOSAnyMatch : q.owner);
  nfDate pitDate = q.pitRestDate;
  nfDate* pit = pointInTime(&pitDate);
  const uint32_t mc = q.tocSetToken ? 0 : q.mgmtClass, cg = q.tocSetToken ? 0 : q.copyGroup;
  auto query = [&](fileSpec_t* f, uint8_t type) {
    return q.tocSetToken ? cuBackQryEnh(server, node, f, type, mc, cg, owner, q.objState, q.ordering, pit, 0,
                                        q.tocSetToken, 0)
                         : cuBackQry(server, node, f, type, mc, cg, owner, q.objState, q.ordering, pit, 0);
  };
  const bool detailed = strcasecmp(q.requestToken, "DETAIL") == 0;
  std::vector<VmDetail> details;
  int rc = 0;
  if (detailed) {
    fileSpec_t* all = fmNewFileSpec(q.fs, "*", q.ll);
    if (!all) {
      fmDeleteFileSpec(wanted);
      return RC_NO_MEMORY;
    }
    all->fsID = fsId;
    all->fsCsType = wanted->fsCsType;
    fmSetFSCaseSensitivity(all, caseSensitive);
    rc = cuBeginTxn(server);
    if (rc == 0) rc = query(all, 23);
    while (rc == 0) {
      uint32_t id = 0;
      std::string hl(1025, '\0'), ll(256, '\0');
      Attrib a{}, base{};
      ServerAttrib sa{};
      int cs = 0;
      rc = cuGetBackQryResp(server, &id, hl.data(), 1025, ll.data(), 256, &a, &base, &sa, wanted->fsCsType, &cs,
                            nullptr, 0, 0, nullptr, nullptr, nullptr);
      if (rc != 0) break;
      if (ll.c_str()[0] == '\0') continue;
      details.push_back(VmDetail{hl.c_str(), sa.objId});
      traceVmDetail("VM Backup:detail string for '%s' %c VersId:%lu-%lu groupObjId:%lu-%lu is\n'%s'\n", ll.c_str(),
                    sa, hl.c_str());
      rc = dicuDoConfirm(gui, timer);
    }
    fmDeleteFileSpec(all);
    if (rc == RC_NO_MORE) rc = 0;
  }
  if (rc == 0) rc = cuBeginTxn(server);
  if (rc == 0) rc = query(wanted, q.objType);
  while (rc == 0) {
    uint32_t id = 0;
    std::string hl(1025, '\0'), ll(256, '\0');
    Attrib a{}, base{};
    ServerAttrib sa{};
    int cs = 0, leader = 0;
    rc = cuGetBackQryResp(server, &id, hl.data(), 1025, ll.data(), 256, &a, &base, &sa, wanted->fsCsType, &cs, &leader,
                          0, 0, nullptr, nullptr, nullptr);
    if (rc != 0) break;
    std::string display = hl.c_str();
    if (detailed) {
      for (const VmDetail& d : details)
        if (d.groupObjId == sa.objId) {
          display = d.text;
          traceVmDetail("VM Backup:found detail string for '%s' %c VersId:%lu-%lu groupObjId:%lu-%lu is\n'%s'\n",
                        ll.c_str(), sa, display.c_str());
          break;
        }
    }
    diBackQryResp r{};
    r.node = q.node;
    r.fsName = q.fs;
    r.fsID = id;
    fillStoredFields(r, server, wanted, hl.c_str(), ll.c_str(), a, sa, leader);
    r.ll = ll.c_str();
    r.mcName = "";
    r.requestToken = q.requestToken;
    r.displayStr = display.c_str();
    if ((rc = dicuSendBackQryResp(gui, r)) != 0) {
      fmDeleteFileSpec(wanted);
      return diQueryEnd(gui, DI_VOTE_ABORT, rc);
    }
    rc = dicuDoConfirm(gui, timer);
  }
  fmDeleteFileSpec(wanted);
  return diQueryEnd(gui, DI_VOTE_ABORT, rc);
}

}  // namespace

namespace {

// The query node and owner set in the session for one query, whatever its kind; the
// session's own are put back when it ends: left in the session, a later backup on the
// same connection would take the browsed node's owner for its group leaders and mount
// points.
class QueryAs {
 public:
  QueryAs(Sess_o* s, const char* node, const char* owner)
      : s_(s), node_(current(s, SESS_ATTR_FROM_NODE)), owner_(current(s, SESS_ATTR_FROM_OWNER)) {
    s_->sessSetString(SESS_ATTR_FROM_NODE, node);
    s_->sessSetString(SESS_ATTR_FROM_OWNER, owner);
  }
  ~QueryAs() {
    if (kept_) return;
    s_->sessSetString(SESS_ATTR_FROM_NODE, node_.c_str());
    s_->sessSetString(SESS_ATTR_FROM_OWNER, owner_.c_str());
  }
  // Leaves the session as it is when the query ends (a path that ends the connection).
  void keep() { kept_ = true; }
  QueryAs(const QueryAs&) = delete;
  QueryAs& operator=(const QueryAs&) = delete;

 private:
  static std::string current(Sess_o* s, int id) {
    const char* v = s->sessGetString(id);
    return v ? v : "";
  }
  Sess_o* s_;
  const std::string node_, owner_;
  bool kept_ = false;
};

struct FileSpecFree {
  void operator()(fileSpec_t* f) const { fmDeleteFileSpec(f); }
};
using FileSpecPtr = std::unique_ptr<fileSpec_t, FileSpecFree>;

// The text of catalogue message msg without its trailing line ends and blanks; false
// when there is none.
bool catalogueText(int msg, std::string* out) {
  char* t = nullptr;
  diMsgText(&t, static_cast<unsigned>(msg));
  if (!t) return false;
  *out = t;
  zorFree(t, trSrcFile, __LINE__);
  while (!out->empty() && (out->back() == '\n' || out->back() == ' ')) out->pop_back();
  return true;
}

// The attributes in the network form into block: the length of their dependent part.
int netAttributes(unsigned char* block, Attrib* a) {
  AttribToNet(reinterpret_cast<NetAttribHdr*>(block), a);
  const int dep = AttribDepToNetDep(block + sizeof(NetAttribHdr), &a->dep);
  AttribSetDepAttribSize(reinterpret_cast<NetAttribHdr*>(block), dep);
  return dep;
}

// NAS backups: through the NAS object of the sign-on through the API.
int nasVersions(Sess_o* server, Sess_o* gui, diBackQryReq& q, dsTimer* timer) {
  const int rc = GetNasList(server, gui, q.node, q.fs, q.hl, q.ll, timer, q.objState, pointInTime(&q.pitRestDate),
                            q.objType, q.tocSetToken);
  return endListing(gui, rc);
}

// Volume images: through the image object and its plug-in.
int imageVersions(Sess_o* server, Sess_o* gui, diBackQryReq& q, dsTimer* timer) {
  const int rc = GetImageList(server, gui, q.node, timer, q.objState, pointInTime(&q.pitRestDate), q.objType, q.fsID,
                              q.tocSetToken, &q.fromDate, &q.toDate, q.isFromToSet);
  return endListing(gui, rc);
}

// Full-VM backups: the storage-API kind reads the node's table and is refused; the
// others are listed from file space VMFULL (found by name when the GUI gave no id).
int vmFullVersions(Sess_o* server, Sess_o* gui, diBackQryReq& q, dsTimer* timer, QueryAs* as) {
  clientOptions* o = server->sessGetOptions();
  int rc = 0;
  if (o && o->vmFullType == VM_FULLTYPE_VSTOR) {
    if (q.vssType == kVssVmFullOther) {
      // Neither the as-node name nor the query node is put back: the non-zero return
      // ends the connection.
      as->keep();
      server->sessSetString(SESS_ATTR_ASNODE, "");
      if ((rc = CheckSession(server, SESS_LOAD_POLICY)) != 0) return rc;
      server->sessSetString(SESS_ATTR_FROM_NODE, q.veBackupNode);
    }
    corrSTable_t* st = new_CorrSTable(q.vssType == kVssVmFullOther ? q.veBackupNode : diQueryNode(server, q.node),
                                      nullptr, 0, 0, nullptr, 0);
    if (!st) return RC_NO_MEMORY;
    rc = st->ctGetTable(server);
    delete_CorrSTable(st);
    if (rc != 0) return rc;
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "%s(): Error %d initializing query VM\n", "diBackQuery", RC_NOT_SUPPORTED);
    return RC_NOT_SUPPORTED;
  }
  uint32_t fsId = q.fsID;
  uint16_t codeSet = 0;
  int caseSensitive = q.bIsFSCaseSensitive;
  if (fsId == 0) {
    corrSTable_t* st = new_CorrSTable(diQueryNode(server, q.node), nullptr, q.tocSetToken, 0, nullptr, 0);
    if (!st) return RC_NO_MEMORY;
    rc = q.tocSetToken ? st->ctGetTableForToken(server, q.tocSetToken) : st->ctGetTable(server);
    const _CorrSInfo* e = rc == 0 ? st->ctFindItem(0, "VMFULL") : nullptr;
    if (e) {
      fsId = e->fsID;
      codeSet = e->codeSetType;
      caseSensitive = e->caseSensitive;
    }
    delete_CorrSTable(st);
    if (rc != 0) return rc;
    if (!e) return diQueryEnd(gui, DI_VOTE_ABORT, RC_NO_MORE);
  }
  return vmFullList(server, gui, q, timer, fsId, codeSet, caseSensitive);
}

// The stored-version query's common arguments.
struct VersionQuery {
  Sess_o* server;
  diBackQryReq& q;
  fileSpec_t* fileSpec;
  char* node;
  char* owner;
  nfDate* pit;
};

// The kind of the newest version of the object (the answers read to their end), into
// *objType; 0 with a new transaction begun, else the code.
int newestKind(const VersionQuery& v, uint8_t* objType) {
  diBackQryReq& q = v.q;
  int rc = q.tocSetToken ? cuBackQryEnh(v.server, v.node, v.fileSpec, kObjNewestKind, q.mgmtClass, q.copyGroup,
                                        v.owner, 1, q.ordering, v.pit, 0, q.tocSetToken, 0)
                         : cuBackQry(v.server, v.node, v.fileSpec, kObjNewestKind, q.mgmtClass, q.copyGroup, v.owner,
                                     1, q.ordering, v.pit, 0);
  nfDate newest;
  dateSetMinusInfinite(&newest);
  while (rc == 0) {
    uint32_t fsId = 0;
    char hl[1025], ll[256];
    Attrib a{}, base{};
    ServerAttrib sa{};
    int cs = 0;
    rc = cuGetBackQryResp(v.server, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &base, &sa, 0, &cs, nullptr, 0, 0,
                          nullptr, nullptr, nullptr);
    if (rc == 0 && dateCmp(&sa.insDate, &newest) > 0) {
      newest = sa.insDate;
      *objType = sa.objType;
    }
  }
  return rc == RC_NO_MORE ? cuBeginTxn(v.server) : rc;
}

// The query of the stored versions sent to the server: a group's members, or the
// versions of the object (of the newest version's kind when the GUI asks so).
int askVersions(const VersionQuery& v, bool groupQuery) {
  diBackQryReq& q = v.q;
  int rc = cuBeginTxn(v.server);
  if (rc != 0) return rc;
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "=========> diBackQuery() filespec built.  About to start backup Query\n");
  TRACE_VA(TR_FS, trSrcFile, __LINE__, "%s\n", fmGetFullName(v.fileSpec) ? fmGetFullName(v.fileSpec) : "");
  clientOptions* o = v.server->sessGetOptions();
  if (groupQuery) {
    const char* nodeName = v.server->sessGetString(SESS_ATTR_NODENAME);
    std::string nn = nodeName ? nodeName : "";
    const uint64_t id = (static_cast<uint64_t>(q.groupObjIdHi) << 32) | q.groupObjIdLo;
    return cuBackQryGroups(v.server, nn.data(), v.owner, q.fsID, 2, id, q.objType, v.fileSpec, 255, q.tocSetToken, 1,
                           0);
  }
  uint8_t objType = q.objType;
  if (q.objState == 1 && q.objType == kObjNewestKind) rc = newestKind(v, &objType);
  if (rc != 0) return rc;
  return q.tocSetToken ? cuBackQryEnh(v.server, v.node, v.fileSpec, objType, q.mgmtClass, q.copyGroup, v.owner,
                                      q.objState, q.ordering, v.pit, 0, q.tocSetToken, 0)
                       : cuBackQry(v.server, v.node, v.fileSpec, objType, q.mgmtClass, q.copyGroup, v.owner,
                                   q.objState, q.ordering, v.pit, o && o->wildcardsAreLiteral == 1 ? 1 : 0);
}

// True for a version a group query of directories for the group leaders reads over.
bool notALeaderAsked(const diBackQryReq& q, bool groupQuery, int leader) {
  return groupQuery && q.objType == kObjDirectory && q.isZYLGroupLeader && !leader;
}

// True for a version the listing leaves out: a date window; a directory a user other
// than root may not enter (unless a test turns the check off).
bool versionLeftOut(const diBackQryReq& q, const Attrib& a, const ServerAttrib& sa, uid_t me) {
  const bool isDir = sa.objType == kObjDirectory;
  if (q.isFromToSet && !isDir && (dateCmp(&sa.insDate, &q.fromDate) < 0 || dateCmp(&sa.insDate, &q.toDate) > 0))
    return true;
  return !TEST_GUISKIPDIRACCESSCHECK.on && me != 0 && isDir && a.dep.uid != me && !IsDirAvailableForUser(&a);
}

// The name a system service or system-state component is shown by (its catalogue name,
// with its message number into *nlsMsgId), else ll as it is.
std::string shownName(uint32_t vssType, const std::string& ll, int* nlsMsgId) {
  if (vssType != kVssServices && vssType != kVssState) return ll;
  const std::string name = ll[0] == '\\' ? ll.substr(1) : ll;
  std::string shown = vssType == kVssServices ? name : ll;
  int msg = 0;
  if ((vssType == kVssServices ? clmGetSystemServiceNlsId(&msg, name.c_str())
                               : clmGetSystemStateNlsId(&msg, name.c_str())) &&
      msg != 0) {
    *nlsMsgId = msg;
    if (vssType == kVssServices) catalogueText(msg, &shown);
  }
  return shown;
}

// The members of the system-state group stateGroup, after its own versions, up to the
// first outside the date window: 0 or the code that ended the list.
int sendGroupMembers(Sess_o* server, Sess_o* gui, const diBackQryReq& q, const fileSpec_t* fileSpec,
                     const ServerAttrib& stateGroup, LinkedList_t* members, dsTimer* timer) {
  const char* qNode = server->sessGetString(SESS_ATTR_FROM_NODE);
  const char* qOwner = server->sessGetString(SESS_ATTR_FROM_OWNER);
  int lrc = baQueryGroupLeaders(server, qNode ? qNode : "", qOwner ? qOwner : "", fileSpec->fsID, stateGroup.objId,
                                fileSpec->fsCsType, fileSpec->fsBasicType, 255, members, 1, q.tocSetToken);
  for (llNode_t* n = lrc == 0 ? members->llGetNextItem(members, nullptr) : nullptr; n;
       n = members->llGetNextItem(members, n)) {
    auto* m = static_cast<groupMember_t*>(members->llGetData(members, n));
    if (!m) continue;
    const ServerAttrib* msa = m->srvAttrib;
    if (q.isFromToSet && msa && (dateCmp(&msa->insDate, &q.fromDate) < 0 || dateCmp(&msa->insDate, &q.toDate) > 0))
      break;
    std::string shown = m->ll ? m->ll : "";
    int msg = 0;
    if (!shown.empty() && clmGetSystemStateNlsId(&msg, shown.c_str() + 1) && msg != 0) catalogueText(msg, &shown);
    diBackQryResp r{};
    r.node = q.node;
    r.fsName = q.fs;
    r.fsID = fileSpec->fsID;
    r.type = stateGroup.objType;
    r.hl = q.hl;
    r.ll = shown.c_str();
    r.copyGroup = m->attrib ? m->attrib->cgNum : 0;
    r.mgmtClass = m->attrib ? m->attrib->mcNum : 0;
    r.versId = stateGroup.objId;
    for (int i = 0; i < 5; ++i) r.restoreOrder[i] = stateGroup.restoreOrder.part[i];
    r.objState = stateGroup.objState;
    r.insDate = stateGroup.insDate;
    r.expDate = stateGroup.expDate;
    r.backupDate = stateGroup.insDate;
    r.groupType = stateGroup.groupType;
    r.groupObjId = stateGroup.groupObjId;
    r.mcName = "";
    if ((lrc = dicuSendBackQryResp(gui, r)) != 0) break;
    if ((lrc = dicuDoConfirm(gui, timer)) != 0) break;
  }
  return lrc;
}

// One stored version's answer to the GUI: 0 or the code.
int sendVersion(Sess_o* server, Sess_o* gui, const diBackQryReq& q, fileSpec_t* fileSpec, policyObject_t* policy,
                uint32_t fsId, const char* hl, const char* ll, Attrib& a, Attrib& base, const ServerAttrib& sa,
                int leader) {
  unsigned char info[sizeof(NetAttribHdr) + NA_DEP_LEN_THIS + 16] = {};
  const int dep = netAttributes(info, &a);
  // A sub-file delta carries its base version's attributes too.
  unsigned char baseInfo[sizeof(NetAttribHdr) + NA_DEP_LEN_THIS + 16] = {};
  uint16_t baseInfoLen = 0;
  if (sa.groupType == 1 && sa.objType == 9)
    baseInfoLen = static_cast<uint16_t>(sizeof(NetAttribHdr) + netAttributes(baseInfo, &base));
  int nlsMsgId = 0;
  const std::string shownLl = shownName(q.vssType, ll, &nlsMsgId);
  diBackQryResp r{};
  r.node = q.node;
  r.fsName = q.fs;
  r.fsID = fsId;
  fillStoredFields(r, server, fileSpec, hl, ll, a, sa, leader);
  r.ll = shownLl.c_str();
  r.nlsMsgId = static_cast<uint32_t>(nlsMsgId);
  r.baseObjInfo = baseInfoLen ? baseInfo : nullptr;
  r.baseObjInfoLen = baseInfoLen;
  r.objInfo = info;
  r.objInfoLen = static_cast<uint16_t>(sizeof(NetAttribHdr) + dep);
  S_mclass* mc = policy && policy->psqGetMC_N ? policy->psqGetMC_N(policy, a.mcNum, 0) : nullptr;
  r.mcName = mc && mc->name ? mc->name : "";
  return dicuSendBackQryResp(gui, r);
}

// The stored versions of the request's object, each sent to the GUI and confirmed on the
// timer; a system-state group's members after them.
int storedVersions(Sess_o* server, Sess_o* gui, diBackQryReq& q, dsTimer* timer) {
  FileSpecPtr fileSpec(fmNewFileSpec(strcmp(q.fs, "ASR") == 0 ? q.fs : "", q.hl, q.ll));
  if (!fileSpec) return RC_NO_MEMORY;
  fileSpec->fsID = q.fsID;
  fileSpec->dirDelimiter = q.ll[0] ? q.ll[0] : '/';
  fmSetBIsMacHfsFS(fileSpec.get(), q.bIsMacHfsFS);
  fmSetFSCaseSensitivity(fileSpec.get(), q.bIsFSCaseSensitive);
  if (q.codePage == 0x7000) fileSpec->fsCsType = 1;
  int rc = setFileSpace(server, fileSpec.get(), q.fsID, q.node, q.tocSetToken);
  if (rc != 0) return diQueryEnd(gui, DI_VOTE_ABORT, rc);
  char owner[65];
  if (q.objType == kObjDirectory || strcmp(q.owner, "root") == 0) snprintf(owner, sizeof owner, "%s", gStrOSAnyMatch);
  else snprintf(owner, sizeof owner, "%s", q.owner);
  const VersionQuery v{server, q, fileSpec.get(), q.node[0] ? q.node : nullptr, owner, pointInTime(&q.pitRestDate)};
  const bool groupQuery = q.groupObjIdHi != 0 || q.groupObjIdLo != 0;
  rc = askVersions(v, groupQuery);
  policyObject_t* policy = server->sessGetPolicyObject();
  const uid_t me = getuid();
  bool membersAfter = false;
  ServerAttrib stateGroup{};
  const bool allMembers = strcmp(q.ll, "\\*") == 0;
  while (rc == 0) {
    uint32_t fsId = 0;
    std::string hl(1025, '\0'), ll(256, '\0');
    Attrib a{}, base{};
    ServerAttrib sa{};
    int cs = 0, leader = 0;
    rc = cuGetBackQryResp(server, &fsId, hl.data(), 1025, ll.data(), 256, &a, &base, &sa, 0, &cs, &leader, 0, 0,
                          nullptr, nullptr, nullptr);
    if (rc != 0) break;
    if (notALeaderAsked(q, groupQuery, leader)) continue;
    // The group is kept before the window and the access check read the version over.
    if (q.vssType == kVssStateGroup) {
      stateGroup = sa;
      stateGroup.groupList = nullptr;
      membersAfter = true;
    }
    if (versionLeftOut(q, a, sa, me)) continue;
    // A group whose members are all listed is shown by them alone.
    if (membersAfter && allMembers) continue;
    if ((rc = sendVersion(server, gui, q, fileSpec.get(), policy, fsId, hl.c_str(), ll.c_str(), a, base, sa,
                          leader)) != 0)
      break;
    rc = dicuDoConfirm(gui, timer);
  }
  // Only after a whole listing: after a failed one the server's answers to the query were
  // not all read, and a query of the members would start over an unread stream.
  if (rc == RC_NO_MORE && membersAfter && allMembers) {
    LinkedList_t* members = new_LinkedList(gtDeleteGroupItem, 0);
    if (!members) return RC_NO_MEMORY;
    const int lrc = sendGroupMembers(server, gui, q, fileSpec.get(), stateGroup, members, timer);
    delete_LinkedList(members);
    if (lrc != 0) rc = lrc;
  }
  return endListing(gui, rc);
}

}  // namespace

int diBackQuery(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diBackQuery()\n");
  DiQuery<diBackQryReq> q(server, gui, SESS_LOAD_POLICY, dicuGetBackQryRequest);
  if (q.refused()) return q.answer();
  QueryAs as(server, q->node, q->owner);
  if ((q->tocSetToken != 0 && q->bIsNAS) || nasKindOf(q->objType)) return nasVersions(server, gui, *q.get(), q.timer());
  if (imageKindOf(q->objType)) return imageVersions(server, gui, *q.get(), q.timer());
  if (q->vssType == kVssDone) return diQueryEnd(gui, DI_VOTE_ABORT, 0);
  if (q->vssType == kVssRefused) return diQueryEnd(gui, DI_VOTE_ABORT, RC_NOT_SUPPORTED);
  if (q->vssType == kVssVmFullOther || q->vssType == kVssVmFull)
    return vmFullVersions(server, gui, *q.get(), q.timer(), &as);
  return storedVersions(server, gui, *q.get(), q.timer());
}

bool IsDirAvailableForUser(const Attrib* a) {
  const uint32_t mode = a->dep.mode;
  bool ok;
  if ((mode & 4) && (mode & 1)) {
    ok = true;
  } else if (!((mode & 0x20) && (mode & 8))) {
    ok = false;
  } else {
    static const std::vector<gid_t> groups = [] {
      std::vector<gid_t> g;
      const int n = getgroups(0, nullptr);
      if (n <= 0) {
        TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "error: failed to call getgroups()\n");
        return g;
      }
      std::unique_ptr<gid_t[]> list(new (std::nothrow) gid_t[static_cast<size_t>(n)]);
      if (!list) {
        TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "error: failed to allocate memory for %d group(s)\n", n);
        return g;
      }
      const int got = getgroups(n, list.get());
      if (got != n) {
        TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "error: failed to call getgroups()\n");
        return g;
      }
      g.assign(list.get(), list.get() + n);
      return g;
    }();
    ok = false;
    for (gid_t g : groups)
      if (g == a->dep.gid) ok = true;
  }
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "=========> Exiting IsDirAvailableForUser() with %d\n", ok ? 1 : 0);
  return ok;
}

// ---- Image backups through the image object ----------------------------------------------

int GetImageList(Sess_o* server, Sess_o* gui, const char* node, dsTimer* timer, uint8_t objState,
                 const nfDate* pitRestDate, uint8_t, uint32_t fsID, uint32_t tocSetToken, const nfDate* fromDate,
                 const nfDate* toDate, int isFromToSet) {
  int rc = 0;
  imageObject_t* img = new_ImageObject(server, &rc, 0, nullptr, tocSetToken);
  if (!img) return rc ? rc : RC_NO_MEMORY;
  fileSpec_t* objName = fmNewFileSpec("", "", "");
  if (!objName) {
    delete_ImageObject(img);
    return RC_NO_MEMORY;
  }
  img->srcSpec = objName;
  img->queryType = 1;
  if (pitRestDate) img->pitDate = *pitRestDate;
  img->objState = objState;
  img->tocSetToken = tocSetToken;
  (void)fsID;  // every file space of the node is listed
  corrSTable_t* table = img->serverTable;
  _CorrSInfo** index = nullptr;
  LinkedList_t* list = nullptr;
  const uint32_t n = table ? table->ctGetNumEntries() : 0;
  if (n == 0) rc = RC_NOTHING_MATCHED;
  else if (!(index = table->ctMakeIndexArray())) rc = RC_NO_MEMORY;
  else rc = imgOpen(img);
  for (uint32_t i = 0; rc == 0 && i < n; ++i) {
    img->tocFsId = table->ctGetfsID(index[i]);
    fmSetFileSpace(objName, table->ctGetFilespaceName(index[i]));
    const int r = imgMakeImageList(img, &list);
    if (r != 0 && r != RC_NOTHING_MATCHED) rc = r;
  }
  if (rc == 0 && (!list || list->llIsEmpty(list))) rc = RC_NOTHING_MATCHED;
  policyObject_t* policy = server->sessGetPolicyObject();
  for (llNode_t* e = rc == 0 ? list->llGetNextItem(list, nullptr) : nullptr; e && rc == 0;
       e = list->llGetNextItem(list, e)) {
    const piImgGetQueryRespOut& im = static_cast<const imgListData*>(e->data)->resp;
    const S_mclass* mc = policy && policy->psqGetMC ? policy->psqGetMC(policy, im.mgmtClass, 0) : nullptr;
    if ((rc = dicuDoConfirm(gui, timer)) != 0) break;
    diBackQryResp r{};
    dateDsdateToNfdate(&im.backupDate, &r.insDate);
    dateDsdateToNfdate(&im.expireDate, &r.expDate);
    if (isFromToSet && im.objType != 2 && fromDate && toDate &&
        (dateCmp(&r.insDate, fromDate) < 0 || dateCmp(&r.insDate, toDate) > 0))
      continue;
    _CorrSInfo* fe = table->ctFindItem(0, im.fsName);
    r.node = node;
    r.fsName = im.fsName;
    r.fsID = fe ? table->ctGetfsID(fe) : 0;
    r.type = im.objType;
    r.hl = im.hlName;
    r.ll = im.fsName;
    r.copyGroup = im.copyGroup;
    r.mgmtClass = mc ? mc->number : 0;
    r.versId = (static_cast<uint64_t>(im.objIdHi) << 32) | im.objIdLo;
    r.objState = im.state == 1 ? 1 : 0;
    r.backupDate = r.insDate;
    r.objInfo = im.objInfo;
    r.objInfoLen = im.objInfoLen;
    r.fileSize = (static_cast<uint64_t>(im.volumeSizeHi) << 32) | im.volumeSizeLo;
    r.inexstat = 3;
    r.baseRestoreOrder[3] = im.imageSizeHi;
    r.baseRestoreOrder[4] = im.imageSizeLo;
    r.mcName = im.mgmtClass;
    r.isGroupLeader = static_cast<uint8_t>(im.respValue & 0xFF);
    r.fsType = im.fsType;
    rc = dicuSendBackQryResp(gui, r);
  }
  if (list) delete_LinkedList(list);
  if (index) zorFree(index, trSrcFile, __LINE__);
  imgClose(img);
  img->srcSpec = nullptr;
  fmDeleteFileSpec(objName);
  delete_ImageObject(img);
  return rc;
}
