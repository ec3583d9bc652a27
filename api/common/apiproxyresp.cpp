// The next response of a proxy query, filled into the caller's record of the kind, and
// its conversion for the older family.
#include <cstdlib>
#include <cstring>

#include "api/common/apianchor.h"
#include "api/common/apiproxy.h"
#include "api/common/apirecords.h"
#include "api/zorapirc.h"
#include "common/com/ctl/icquery.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/ut/trace.h"

namespace {

// Copies at most N - 1 bytes and always ends the result with a zero, so a longer text is cut: with
// N = 4, "abcdef" becomes "abc". The bounded strnlen also keeps the read within N - 1 bytes of the
// source. N is taken from the destination array, so only real arrays work here, not pointers. The
// source must not be null; a caller with an optional text passes "" instead.
template <size_t N>
void text(char (&out)[N], const char* in) {
  size_t n = strnlen(in, N - 1);
  memcpy(out, in, n);
  out[n] = '\0';
}

// These kinds share one record, so this list, the backup cases of recordSize and those of
// nextAnswer must stay the same. A kind added to only one of them would be given a record of the
// wrong size or none.
bool backupKind(int32_t k) { return k == 1 || k == 4 || k == 7 || k == 11; }
// The kinds whose response function also fills a reason and an error text. zorProxyGetQueryResp
// uses the list to decide whether to pass those two on, and kvtProxyGetQueryResp uses it to end
// the query on any failure.
bool infoKind(int32_t k) { return k == 6 || k == 8 || k == 9 || k == 10 || k == 12 || k == 13; }

// Fills the caller's record as far as the version the caller put into stVersion. The fields up to
// displayStr and requestToken belong to every version; the later ones are written only behind a
// version test, because a record of an older layout ends before them.
void fillBackup(kvtProxyBackupResp* o, const backQryResp_t& r) {
  // Read from the output record, not from the answer: the caller must have set it before the call.
  const uint16_t ver = o->stVersion;
  text(o->node, r.node);
  text(o->fsName, r.fsName);
  o->fsID = r.fsID;
  o->type = r.objType;
  text(o->hl, r.hl);
  text(o->ll, r.ll);
  o->copyGroup = r.copyGroup;
  o->mgmtClass = r.mgmtClass;
  text(o->owner, r.owner);
  o->versIdHi = r.versIdHi;
  o->versIdLo = r.versIdLo;
  o->restoreOrder1 = r.restoreOrder1;
  o->restoreOrder2 = r.restoreOrder2;
  o->restoreOrder3 = r.restoreOrder3;
  o->restoreOrder4 = r.restoreOrder4;
  o->restoreOrder5 = r.restoreOrder5;
  o->mediaClass = r.mediaClass;
  o->objState = r.objState;
  Date2ZorDate(&o->insDate, &r.insDate);
  Date2ZorDate(&o->expDate, &r.expDate);
  // The caller's record holds 256 bytes of object information: no more is copied.
  o->objInfoLength = r.objInfoLength < sizeof o->objInfo ? r.objInfoLength : sizeof o->objInfo;
  // Uses the length already cut to the buffer, so the caller sees the number of bytes really
  // present: an answer of 300 bytes gives 256 copied and a length of 256, with no sign of the cut.
  memcpy(o->objInfo, r.objInfo, o->objInfoLength);
  o->fileSizeHi = r.fileSizeHi;
  o->fileSizeLo = r.fileSizeLo;
  o->inexstat = r.inexstat;
  Date2ZorDate(&o->createDate, &r.createDate);
  Date2ZorDate(&o->lastAccessDate, &r.lastAccessDate);
  Date2ZorDate(&o->lastModifiedDate, &r.lastModifiedDate);
  o->groupType = r.groupType;
  o->groupObjIdHi = r.groupObjIdHi;
  o->groupObjIdLo = r.groupObjIdLo;
  // Same limit as for objInfo, applied to the base object's information and its own buffer.
  o->baseObjInfoLength = r.baseObjInfoLength < sizeof o->baseObjInfo ? r.baseObjInfoLength : sizeof o->baseObjInfo;
  memcpy(o->baseObjInfo, r.baseObjInfo, o->baseObjInfoLength);
  o->baseRestoreOrder1 = r.baseRestoreOrder1;
  o->baseRestoreOrder2 = r.baseRestoreOrder2;
  o->baseRestoreOrder3 = r.baseRestoreOrder3;
  o->baseRestoreOrder4 = r.baseRestoreOrder4;
  o->baseRestoreOrder5 = r.baseRestoreOrder5;
  o->isGroupLeader = r.isGroupLeader;
  o->fsType = r.fsType;
  text(o->mcName, r.mcName);
  o->tocStatus = r.tocStatus;
  o->nlsMsgId = r.nlsMsgId;
  o->bVolMountPoint = r.bVolMountPoint;
  o->backupType = r.backupType;
  o->backupDest = r.backupDest;
  o->bSelected = r.bSelected;
  text(o->displayStr, r.displayStr);
  text(o->requestToken, r.requestToken);
  // A version 1 record stops in front of backupInfo; writing here without the test would run past
  // its end.
  if (ver >= 2) {
    o->backupInfo = r.backupInfo;
    text(o->exposedName, r.exposedName);
  }
  // The tests add up: a version 4 record gets the fields of versions 2, 3 and 4, a version 3
  // record all but vmAppProtectType.
  if (ver >= 3) text(o->realFsName, r.realFsName);
  if (ver >= 4) o->vmAppProtectType = r.vmAppProtectType;
}

// Fills the record on success only. There is no version test here, so the destination has to be a
// full kvtProxyVmInfoResp whatever its stVersion says.
void fillVm(kvtProxyVmInfoResp* o, const vmInfoQryResp_t& r) {
  text(o->vmName, r.vmName);
  text(o->vmDisplayName, r.vmDisplayName);
  text(o->vmHostName, r.vmHostName);
  text(o->vmHostServer, r.vmHostServer);
  text(o->vmID, r.vmID);
  text(o->status, r.status);
  // Clears a reason that a failed earlier call may have left in a record the caller uses again;
  // nextAnswer sets this word only on failure.
  o->statusWord = 0;
  text(o->vmToolState, r.vmToolState);
  o->connectionHostVersion = r.connectionHostVersion;
  o->actualHostVersion = r.actualHostVersion;
  o->toolsVersion = r.toolsVersion;
  text(o->errorLogLocationWin, r.errorLogLocationWin);
  text(o->errorLogLocationLnx, r.errorLogLocationLnx);
  text(o->dmComputerNameWin, r.dmComputerNameWin);
  text(o->dmComputerNameLnx, r.dmComputerNameLnx);
  text(o->dmPlatformWin, r.dmPlatformWin);
  text(o->dmPlatformLnx, r.dmPlatformLnx);
  text(o->dmverifyStatusLnx, r.dmverifyStatusLnx);
  text(o->dmverifyMessageLnx, r.dmverifyMessageLnx);
  o->dmverifyRClnx = r.dmverifyRClnx;
  text(o->iscsiInitiatorNameWin, r.iscsiInitiatorNameWin);
  text(o->iscsiStatusWin, r.iscsiStatusWin);
  o->iscsiRCWin = r.iscsiRCWin;
  text(o->iscsiInitiatorNameLnx, r.iscsiInitiatorNameLnx);
  text(o->iscsiStatusLnx, r.iscsiStatusLnx);
  o->iscsiRCLnx = r.iscsiRCLnx;
  text(o->errorMessage, r.errorMessage);
}

// The size of the caller's record of a kind; 0 for a kind without one.
size_t recordSize(int32_t k) {
  // Serves two purposes: a result of 0 is how both entry points turn away an unsupported kind, and
  // the size is what zorProxyGetQueryResp allocates and copies. A kind added here needs a case in
  // nextAnswer too.
  switch (k) {
    case 0: return sizeof(kvtProxyFSResp);
    case 1: case 4: case 7: case 11: return sizeof(kvtProxyBackupResp);
    case 2: return sizeof(kvtProxyVssComponentResp);
    case 5: return sizeof(kvtProxyVssCapacityResp);
    case 6: case 10: return sizeof(kvtProxyVmInfoResp);
    case 8: return sizeof(kvtProxyGuestInfoResp);
    case 9: return sizeof(kvtProxyVmInstantInfoResp);
    case 12: return sizeof(kvtProxyVappInfoResp);
    case 13: return sizeof(kvtProxyFileLevelRestoreResp);
    default: return 0;
  }
}

// Runs the kind's response function into a record of its own and fills the caller's.
int nextAnswer(C2C* c, uint16_t h, int32_t k, void* dest, kvtProxyQueryRespOut* out) {
  // Only the information kinds hand this to their response function. The backup kinds and kinds 2
  // and 5 have no such text, so after their failures the caller's reason and errorMsg stay as they
  // were.
  proxyGetQueryRespOut err;
  memset(&err, 0, sizeof err);
  int rc = 0;
  // Called on the failure paths alone; a successful answer leaves the caller's reason and errorMsg
  // untouched.
  auto copyErr = [&] {
    out->reason = err.reason;
    text(out->errorMsg, err.errorMsg);
  };
  switch (k) {
    case 1: case 4: case 7: case 11: {
      // The answer is unpacked into a temporary record and moved to the caller's only when rc is
      // 0, so a failed backup answer leaves the caller's record unchanged. The other cases follow
      // the same pattern.
      auto* r = static_cast<backQryResp_t*>(ZORCALLOC(1, sizeof(backQryResp_t)));
      if (r == nullptr) return ZOR_RC_NO_MEMORY;
      rc = icBackQryResp(c, h, r);
      if (rc == 0) fillBackup(static_cast<kvtProxyBackupResp*>(dest), *r);
      ZORFREE(r);
      return rc;
    }
    case 2: {
      auto* r = static_cast<vssQryComponentsResp_t*>(ZORCALLOC(1, sizeof(vssQryComponentsResp_t)));
      if (r == nullptr) return ZOR_RC_NO_MEMORY;
      rc = icVssQryComponentsResp(c, h, r);
      if (rc == 0) {
        auto* o = static_cast<kvtProxyVssComponentResp*>(dest);
        o->usage = r->usage;
        text(o->writerName, r->writerName);
        text(o->componentName, r->componentName);
        text(o->componentCaption, r->componentCaption);
        text(o->componentLogicalPath, r->componentLogicalPath);
        text(o->componentFullPath, r->componentFullPath);
        o->isWriter = r->isWriter;
        o->isSelectable = r->isSelectable;
        text(o->request, r->request);
        o->level = r->level;
      }
      ZORFREE(r);
      return rc;
    }
    case 5: {
      // This answer is held on the stack, so the case has no memory failure and nothing to free.
      vssQryManagedCapacityResp_t r;
      memset(&r, 0, sizeof r);
      rc = icVssQryManagedCapacityResp(c, h, &r);
      if (rc == 0) {
        auto* o = static_cast<kvtProxyVssCapacityResp*>(dest);
        text(o->volumeName, r.volumeName);
        o->volCapacityHi = r.volCapacityHi;
        o->volCapacityLo = r.volCapacityLo;
      }
      return rc;
    }
    case 6: case 10: {
      auto* r = static_cast<vmInfoQryResp_t*>(ZORCALLOC(1, sizeof(vmInfoQryResp_t)));
      if (r == nullptr) return ZOR_RC_NO_MEMORY;
      rc = icVmInfoQryResp(c, h, r, &err);
      // Set before the test because both outcomes write to the caller's record: the fields on
      // success, the status word alone on failure.
      auto* o = static_cast<kvtProxyVmInfoResp*>(dest);
      if (rc == 0) {
        fillVm(o, *r);
      } else {
        // The one field delivered with a failure. zorProxyGetQueryResp reads it back and may turn
        // it into the return code.
        o->statusWord = r->statusWord;
        copyErr();
      }
      ZORFREE(r);
      return rc;
    }
    case 8: {
      auto* r = static_cast<guestInfoQryResp_t*>(ZORCALLOC(1, sizeof(guestInfoQryResp_t)));
      if (r == nullptr) return ZOR_RC_NO_MEMORY;
      rc = icGuestInfoQryResp(c, h, r, &err);
      if (rc == 0) {
        auto* o = static_cast<kvtProxyGuestInfoResp*>(dest);
        text(o->vmName, r->vmName);
        text(o->vmDisplayName, r->vmDisplayName);
        text(o->vmHostName, r->vmHostName);
        text(o->vmHostServer, r->vmHostServer);
        text(o->vmID, r->vmID);
        text(o->status, r->status);
        text(o->vmToolState, r->vmToolState);
        text(o->SQLversion, r->SQLversion);
        text(o->ExchangeVersion, r->ExchangeVersion);
        text(o->errorMessage, r->errorMessage);
        o->connectionHostVersion = r->connectionHostVersion;
        o->actualHostVersion = r->actualHostVersion;
        o->toolsVersion = r->toolsVersion;
      } else {
        copyErr();
      }
      ZORFREE(r);
      return rc;
    }
    case 9: {
      auto* r = static_cast<vmInstantInfoQryResp_t*>(ZORCALLOC(1, sizeof(vmInstantInfoQryResp_t)));
      if (r == nullptr) return ZOR_RC_NO_MEMORY;
      rc = icVmInstantInfoQryResp(c, h, r, &err);
      if (rc == 0) {
        auto* o = static_cast<kvtProxyVmInstantInfoResp*>(dest);
        text(o->vmName, r->vmName);
        text(o->vmDisplayName, r->vmDisplayName);
        text(o->vmHostName, r->vmHostName);
        text(o->restoreType, r->restoreType);
        text(o->restStartDate, r->restStartDate);
        text(o->vMotionTaskStatus, r->vMotionTaskStatus);
        o->powerstatus = r->powerstatus;
        o->numberOfDisks = r->numberOfDisks;
        text(o->diskInfo, r->diskInfo);
      } else {
        copyErr();
      }
      ZORFREE(r);
      return rc;
    }
    case 12: {
      vappInfoQryResp_t r;
      memset(&r, 0, sizeof r);
      rc = icVappInfoQryResp(c, h, &r, &err);
      if (rc == 0)
        text(static_cast<kvtProxyVappInfoResp*>(dest)->vappName, r.vappName);
      else
        copyErr();
      return rc;
    }
    case 13: {
      auto* r = static_cast<fileLevelRestoreQryResp_t*>(ZORCALLOC(1, sizeof(fileLevelRestoreQryResp_t)));
      if (r == nullptr) return ZOR_RC_NO_MEMORY;
      rc = icFileLevelRestoreQryResp(c, h, r, &err);
      if (rc == 0) {
        auto* o = static_cast<kvtProxyFileLevelRestoreResp*>(dest);
        o->uiMountID = r->uiMountID;
        text(o->dateStart, r->dateStart);
        text(o->dateSnapShot, r->dateSnapShot);
        text(o->vmName, r->vmName);
        text(o->hostName, r->hostName);
        text(o->hostIP, r->hostIP);
        text(o->exportParameter, r->exportParameter);
        text(o->mountTag, r->mountTag);
        text(o->vmOsType, r->vmOsType);
        o->numberOfMountPoints = r->numberOfMountPoints;
        text(o->mountPointInfo, r->mountPointInfo);
      } else {
        copyErr();
      }
      ZORFREE(r);
      return rc;
    }
    // Not reached from kvtProxyGetQueryResp: recordSize turns away the unknown kinds first, and
    // kind 0 is answered from the file-space table without using the link.
    default: return ZOR_RC_NULL_PARM;
  }
}

}  // namespace

// Returns one answer per call. The kind comes from the proxy entry, not from the caller, so
// respData must point to the record that belongs to the query that was started. Each answer is
// reported with ZOR_RC_MORE_DATA, the last one included; the end shows only on the following call,
// as ZOR_RC_FINISHED. The caller therefore loops until the code changes.
extern "C" int16_t kvtProxyGetQueryResp(kvtProxyQueryRespIn* in, kvtProxyQueryRespOut* out) {
  const char* call = "kvtProxyGetQueryResp";
  if (!in || !out || !out->respData) return proxyExit(call, ZOR_RC_NULL_PARM);
  S_DSANCHOR* a = nullptr;
  proxyEntry_t* e = nullptr;
  if (proxyFind(in->kvtHandle, in->proxyHandle, &a, &e) != 0) return proxyExit(call, ZOR_RC_INVALID_HANDLE);
  DSDATA* ds = a->dsData;
  const int32_t k = e->queryType;
  if (recordSize(k) == 0) return proxyExit(call, ZOR_RC_NULL_PARM);
  // File spaces come from the handle's own table, so this branch never touches the link.
  if (k == 0) {
    // A missing table counts as an empty one. Setting queryDone makes the end final: a table
    // loaded later does not restart the list.
    if (e->queryDone || ds->fsTable == nullptr) {
      e->queryDone = 1;
      return proxyExit(call, ZOR_RC_FINISHED);
    }
    // The entry after the ones returned so far, counted from the table's start: the table
    // may have been reloaded since the last answer.
    _CorrSInfo* next = ds->fsTable->ctGetNextItem(nullptr);
    // With fsReturned = 2 the walk starts at the first entry, takes two steps and stops at the
    // third. If a reloaded table has fewer entries than were already returned, next becomes null
    // and the query ends.
    for (uint32_t i = 0; next != nullptr && i < e->fsReturned; ++i) next = ds->fsTable->ctGetNextItem(next);
    if (next == nullptr) {
      e->queryDone = 1;
      return proxyExit(call, ZOR_RC_FINISHED);
    }
    auto* o = static_cast<kvtProxyFSResp*>(out->respData);
    // The names in the table may be null, which text does not accept, so an empty string stands in
    // for them.
    text(o->fsName, next->fsName ? next->fsName : "");
    text(o->fsType, next->fsType ? next->fsType : "");
    // The 64-bit sizes are split into two 32-bit words: 5 GiB, 5368709120 bytes, gives a high word
    // of 1 and a low word of 1073741824.
    o->occupancyHi = static_cast<uint32_t>(next->occupancy >> 32);
    o->occupancyLo = static_cast<uint32_t>(next->occupancy);
    o->capacityHi = static_cast<uint32_t>(next->capacity >> 32);
    o->capacityLo = static_cast<uint32_t>(next->capacity);
    // Counted only after the record is filled, so the next call moves on by exactly one entry.
    ++e->fsReturned;
    return proxyExit(call, ZOR_RC_MORE_DATA);
  }
  // After the end or a failure the exchange is over: nothing more is read from the link.
  if (e->queryDone) return proxyExit(call, ZOR_RC_FINISHED);
  const int rc = nextAnswer(ds->proxyLink, static_cast<uint16_t>(e->linkHandle), k, out->respData, out);
  if (rc == 0) return proxyExit(call, ZOR_RC_MORE_DATA);
  // For the backup and information kinds any failure ends the query. Kinds 2 and 5 end only on the
  // finished or the abort code; after another failure the next call reads from the link again.
  if (rc == ZOR_RC_FINISHED || rc == ZOR_RC_ABORT_NO_MATCH || backupKind(k) || infoKind(k)) e->queryDone = 1;
  return proxyExit(call, proxyCode(rc));
}

// The older family's entry point. It runs the newer call on a record of its own and then copies
// over only what the caller's version of the record can hold, so the caller's own version number
// never reaches fillBackup.
extern "C" int16_t zorProxyGetQueryResp(zorProxyQueryRespIn_t* in, zorProxyQueryRespOut_t* out) {
  const char* call = "zorProxyGetQueryResp";
  if (!in || !out || !out->respData) return proxyExit(call, ZOR_RC_NULL_PARM);
  const int32_t k = in->queryType;
  const size_t size = recordSize(k);
  if (size == 0) return proxyExit(call, ZOR_RC_NULL_PARM);
  void* rec = ZORCALLOC(1, size);
  if (rec == nullptr) return proxyExit(call, ZOR_RC_NO_MEMORY);
  *static_cast<uint16_t*>(rec) = backupKind(k) ? 4 : (k == 6 || k == 10 || k == 9 || k == 13) ? 2 : 1;
  // The caller's input is copied so that the inner call gets its own; the output is rebuilt field
  // by field below because respData must point to rec, not to the caller's record.
  kvtProxyQueryRespIn i = *in;
  kvtProxyQueryRespOut o;
  memset(&o, 0, sizeof o);
  o.stVersion = out->stVersion;
  o.respData = rec;
  // The length field has 16 bits, so a larger record is reported as 65535 instead of wrapping
  // round to a small number.
  o.respDataLen = static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size);
  int16_t rc = kvtProxyGetQueryResp(&i, &o);
  if (rc == ZOR_RC_MORE_DATA) {
    // Each record starts with its 16-bit version, so it can be read here before the kind is looked
    // at.
    const uint16_t callerVersion = *static_cast<uint16_t*>(out->respData);
    if (backupKind(k)) {
      auto* r = static_cast<kvtProxyBackupResp*>(rec);
      // Turns the agent's backup types back into the numbers this family uses, the reverse of kVss
      // in kvtProxySend. The last two cross over: 42 becomes 6 and 43 becomes 5. Any other value
      // becomes 0.
      switch (r->backupType) {
        case 38: r->backupType = 1; break;
        case 39: r->backupType = 2; break;
        case 40: r->backupType = 3; break;
        case 41: r->backupType = 4; break;
        case 42: r->backupType = 6; break;
        case 43: r->backupType = 5; break;
        default: r->backupType = 0; break;
      }
      // As far as the caller's version reaches.
      kvtProxyBackupResp* d = static_cast<kvtProxyBackupResp*>(out->respData);
      // Each limit is the offset of the first field the caller's version does not have. A version
      // 2 caller gets everything before realFsName, and a version 4 or later caller the whole
      // record.
      const size_t upTo = callerVersion >= 4   ? sizeof *d
                          : callerVersion >= 3 ? offsetof(kvtProxyBackupResp, vmAppProtectType)
                          : callerVersion >= 2 ? offsetof(kvtProxyBackupResp, realFsName)
                                               : offsetof(kvtProxyBackupResp, backupInfo);
      // Starts after the two version bytes, so the caller's own stVersion is kept and not replaced
      // by the 4 set in rec.
      memcpy(reinterpret_cast<char*>(d) + 2, reinterpret_cast<char*>(r) + 2, upTo - 2);
    } else if (k == qtProxyVmInfoAll) {
      // For this kind only the front part is delivered; the caller's fields from
      // errorLogLocationWin on are not written.
      memcpy(static_cast<char*>(out->respData) + 2, static_cast<char*>(rec) + 2,
             offsetof(kvtProxyVmInfoResp, errorLogLocationWin) - 2);
    } else {
      memcpy(static_cast<char*>(out->respData) + 2, static_cast<char*>(rec) + 2, size - 2);
    }
  } else {
    if (infoKind(k)) {
      // The inner call wrote these into the local o, so they have to be carried to the caller's
      // structure by hand.
      out->reason = o.reason;
      memcpy(out->errorMsg, o.errorMsg, sizeof out->errorMsg);
    }
    if (k == qtProxyVmInfo || k == qtProxyVmInfoAll) {
      // Nonzero only when this call's answer failed with a reason. It is stored in the caller's
      // record in every case, so an old value does not stay there.
      const int16_t word = static_cast<kvtProxyVmInfoResp*>(rec)->statusWord;
      static_cast<kvtProxyVmInfoResp*>(out->respData)->statusWord = word;
      // The end of the list gives the agent's reason (0 without one); an abort keeps 2
      // unless a reason came with it, so that a failure never reads as success.
      if (rc == ZOR_RC_FINISHED) rc = word;
      else if (rc == ZOR_RC_ABORT_NO_MATCH && word != 0) rc = word;
    }
  }
  ZORFREE(rec);
  return rc;
}
