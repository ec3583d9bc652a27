// Server-driven backup and restore, the file-space delete and the table-of-contents load:
// short, ordered sequences of API calls on the session of a NAS handle.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>

#include "common/ut/base/rc.h"
#include "plugin/nas/nasglobal.h"
#include "plugin/nas/nasremote.h"

namespace {

constexpr const char* kSendFile = "nassend";
constexpr int kAbortedTxn = 2302;  // the API's answer to a transaction ended by the abort vote

// The slot of a handle for piNasSend and piNasGet: handle 0 names slot 0 like any other.
int slotOf(uint32_t handle, CtrlObject* out) {
  // Without the global object there is no table to look in, so the handle counts as not in use. Of
  // the lookup's failures only 4156 is told apart, and becomes 4103; the others become 4137.
  if (!piNasglobalObjP) return PINAS_RC_SLOT_UNUSED;
  const int rc = nasLookupSlot(handle, out);
  if (rc == PINAS_RC_DEADLOCK) return PINAS_RC_INTERNAL;
  return rc == 0 ? 0 : PINAS_RC_SLOT_UNUSED;
}

// The texts of the send record, bounded.
struct SendTexts {
  kvtObjName name;
  char fsType[ZOR_MAX_FSTYPE_LENGTH + 1];
  char owner[PI_NAS_NAME];
  char node[PI_NAS_NAME];
};

}  // namespace

// The file-space attributes of a registration: no information.
static void psSetFsInfo(kvtFSAttr* attr) {
  attr->fsInfoLength = 0;
  attr->fsInfo[0] = '\0';
}

// The order of the calls matters: the bind yields the management class and destination that later
// calls use, the file space is registered before an object is sent into it, the operation is
// defined before the transaction that refers to it, and the process starts only after the commit.
// Each step returns at its first failure.
extern "C" uint16_t piNasSend(piNasSendIn_t* in, piNasSendOut_t* out) {
  char api[ZOR_MAX_RC_MSG_LENGTH + 1];
  nasTraceOnly("piNasSend() Entry.");
  // Clearing comes before the checks, so a caller that gets an early error finds a version 1
  // record of zeros and not old contents.
  std::memset(out, 0, sizeof *out);
  out->head.structVersion = 1;
  // Versions 0 and 1 are accepted; 2 gives 4105 before another input field is read.
  if (in->structVersion > 1) {
    nasFail("piNasSend() %s(%d): %s", kSendFile, 233, nasRCText(PINAS_RC_STRUCT_VERSION));
    return PINAS_RC_STRUCT_VERSION;
  }
  CtrlObject slot;
  int rc = slotOf(in->handle, &slot);
  if (rc != 0) {
    nasFail("piNasSend() %s(%d): GetItem() failed.  %s rc = %d", kSendFile, 247, nasRCText(PINAS_RC_SLOT_UNUSED),
            PINAS_RC_SLOT_UNUSED);
    return static_cast<uint16_t>(rc);
  }
  const uint32_t h = slot.apiHandle;
  // Holds terminated copies of the client's fields. The records below keep pointers into t, so it
  // must live until the last call that uses them.
  SendTexts t;
  std::memset(&t, 0, sizeof t);
  // nasTextOf() fails for a field without a terminator. All six names are tested before the first
  // API call, so a bad one leaves nothing to undo on the server.
  if (!nasTextOf(in->fsName, sizeof in->fsName, t.name.fs, sizeof t.name.fs) ||
      !nasTextOf(in->hlName, sizeof in->hlName, t.name.hl, sizeof t.name.hl) ||
      !nasTextOf(in->llName, sizeof in->llName, t.name.ll, sizeof t.name.ll) ||
      !nasTextOf(in->fsType, sizeof in->fsType, t.fsType, sizeof t.fsType) ||
      !nasTextOf(in->owner, sizeof in->owner, t.owner, sizeof t.owner) ||
      !nasTextOf(in->nodeName, sizeof in->nodeName, t.node, sizeof t.node)) {
    nasFail("piNasSend() %s(%d): a name is not terminated in its field.  rc = %d", kSendFile, 260, ZOR_RC_NULL_PARM);
    return ZOR_RC_NULL_PARM;
  }
  t.name.objType = in->opType;
  // The client's own value stays in objType, while the remote calls need the plug-in's kind:
  // PI_NAS_OP_FULL gives 1, and every other value gives 2, a differential backup.
  const uint8_t kind = in->opType == PI_NAS_OP_FULL ? 1 : 2;

  kvtBindMCResult bind;
  std::memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  rc = kvtBindMC(h, &t.name, static_cast<kvtSendType>(in->sendType), &bind);
  // An exclusion is an expected answer, so it is returned without a trace line, and before the
  // file space is registered.
  if (rc == RC_EXCLUDED) return RC_EXCLUDED;
  if (rc != 0) {
    nasFail("piNasSend() %s(%d). kvtBindMC() failed: %s", kSendFile, 273, nasApiText(rc, api));
    // The codes are narrowed to 16 bits for the client; an rc of -1, for example, would arrive as
    // 65535, the value of PINAS_RC_FAILED.
    return static_cast<uint16_t>(rc);
  }

  kvtRegFSData reg;
  std::memset(&reg, 0, sizeof reg);
  reg.stVersion = kvtRegFSDataVersion;
  reg.fsName = t.name.fs;
  reg.fsType = t.fsType;
  reg.occupancy = {in->fsOccupancy.hi, in->fsOccupancy.lo};
  reg.capacity = {in->fsCapacity.hi, in->fsCapacity.lo};
  psSetFsInfo(&reg.fsAttr);
  rc = kvtRegisterFS(h, &reg);
  // From the second backup of a file space on, this is the normal answer. Only occupancy and
  // capacity are then refreshed, as the two flags say. rc is overwritten with the update's result,
  // so the check below serves both calls.
  if (rc == ZOR_RC_FS_ALREADY_REGED) {
    kvtFSUpd upd;
    std::memset(&upd, 0, sizeof upd);
    upd.stVersion = kvtFSUpdVersion;
    upd.occupancy = reg.occupancy;
    upd.capacity = reg.capacity;
    rc = kvtUpdateFS(h, t.name.fs, &upd, ZOR_FSUPD_OCCUPANCY | ZOR_FSUPD_CAPACITY);
  }
  if (rc != 0) {
    nasFail("piNasSend(): %s(%d): kvtRegisterFS()failed. %s", kSendFile, 315, nasApiText(rc, api));
    return static_cast<uint16_t>(rc);
  }

  uint16_t reason = 0;
  rc = nasRemoteInit(h, kind, bind.backupDestination, t.node, t.name.fs, in->tocMode, in->tocGiven, &reason);
  if (rc != 0) {
    nasFail("piNasSend() %s(%d): kvtRemoteInit() failed. %s", kSendFile, 344, nasApiText(rc, api));
    return static_cast<uint16_t>(rc);
  }
  // The call itself worked but the operation was turned down. The reason is returned as the
  // result, and no transaction has been opened yet.
  if (reason != 0) {
    nasFail("piNasSend() %s(%d) %s", kSendFile, 354, nasApiText(reason, api));
    return reason;
  }

  rc = kvtBeginTxn(h);
  if (rc != 0) {
    nasFail("piNasSend() %s(%d): kvtBeginTxn() failed. %s", kSendFile, 378, nasApiText(rc, api));
    return static_cast<uint16_t>(rc);
  }
  kvtObjAttr attr;
  std::memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  std::memcpy(attr.owner, t.owner, sizeof attr.owner);
  // The occupancy the client reported serves as the estimate of the object's size.
  attr.sizeEst = reg.occupancy;
  attr.objCompressed = bFalse;
  char noInfo[1] = "";
  attr.objInfoLen = 0;
  attr.objInfo = noInfo;
  // The class name is borrowed from the bind result, so bind must outlive the send.
  attr.mcnameP = bind.mcName;
  // No data block is passed and no data call follows: between here and kvtEndSendObj() the remote
  // reference takes the place of the data, which the remote mover handles.
  rc = kvtSendObj(h, stBackup, nullptr, &t.name, &attr, nullptr);
  if (rc != 0) {
    nasFail("piNasSend() %s(%d)  kvtSendObj() failed. %s", kSendFile, 389, nasApiText(rc, api));
    return static_cast<uint16_t>(rc);
  }
  rc = nasRemoteRef(h, kind, nullptr);
  if (rc != 0) {
    nasFail("piNasSend %s(%d): kvtRemoteRef() failed. %s", kSendFile, 410, nasApiText(rc, api));
    return static_cast<uint16_t>(rc);
  }
  rc = kvtEndSendObj(h);
  if (rc != 0) {
    nasFail("piNasSend() %s(%d):  kvtEndSendObj() faile.  %s", kSendFile, 420, nasApiText(rc, api));
    return static_cast<uint16_t>(rc);
  }
  // When the commit fails, the transaction's reason says more than the general code and wins: rc
  // 2302 with reason 11 returns 11, and with reason 0 it returns 2302.
  uint16_t txnReason = 0;
  rc = kvtEndTxn(h, ZOR_VOTE_COMMIT, &txnReason);
  if (rc != 0) {
    nasFail("piNasSend() %s(%d): kvtEndTxn() failed.  %s", kSendFile, 430,
            nasApiText(txnReason != 0 ? txnReason : rc, api));
    return txnReason != 0 ? txnReason : static_cast<uint16_t>(rc);
  }
  // The object is already committed here, so a failure from now on no longer takes the transaction
  // back.
  rc = nasRemoteBeginSend(h, t.node, out);
  if (rc != 0) {
    nasFail("piNasSend() %s(%d): kvtRemoteBegin() failed. %s", kSendFile, 448, nasApiText(rc, api));
    return static_cast<uint16_t>(rc);
  }
  return 0;
}

// The restore of the one object (hi, lo) into dst, by its object id: 0, or the failing
// call's code (told by its own line).
static int nasGetByObjectId(uint32_t h, uint32_t hi, uint32_t lo, const char* dst) {
  char api[ZOR_MAX_RC_MSG_LENGTH + 1];
  int rc = 0;
  // The nothrow form turns exhausted memory into a null pointer and so into a return code; an
  // exception would otherwise travel out through the extern "C" entry point. The unique_ptr frees
  // the id on every return.
  std::unique_ptr<dsStruct64_t> id(new (std::nothrow) dsStruct64_t{hi, lo});
  if (!id) {
    nasFail("nasget: new(dsStruct64_t) failed: %s", nasApiText(RC_NO_MEMORY, api));
    return RC_NO_MEMORY;
  }
  zorGetList list = {};
  list.stVersion = 2;
  list.numObjId = 1;
  // The list only borrows the id, which must stay alive until kvtEndGetData().
  list.objId = id.get();
  rc = kvtBeginGetData(h, bTrue, gtBackup, &list);
  if (rc != 0) {
    nasFail("nasget: kvtBeginGetData() failed: %s", nasApiText(rc, api));
    return rc;
  }
  // Kind 3 is the restore. The reference belongs between the begin and the end of the get, as it
  // does between those of the send in piNasSend().
  rc = nasRemoteRef(h, 3, dst);
  if (rc != 0) {
    nasFail("nasget: kvtRemoteRef() failed: %s", nasApiText(rc, api));
    return rc;
  }
  rc = kvtEndGetData(h);
  if (rc != 0) {
    nasFail("nasget: kvtEndGetData() failed: %s", nasApiText(rc, api));
    return rc;
  }
  return 0;
}

// A restore is defined first, then its objects are named in one of two ways, and then the process
// starts. Both ways meet at the same nasRemoteBeginGet(), which fills out.
extern "C" uint16_t piNasGet(piNasGetIn_t* in, piNasGetOut_t* out, piNasCallbackFn) {
  char api[ZOR_MAX_RC_MSG_LENGTH + 1];
  std::memset(out, 0, sizeof *out);
  out->head.structVersion = 1;
  if (in->structVersion > 1) {
    nasFail("nasget: piNasGet(): %s", nasRCText(PINAS_RC_STRUCT_VERSION));
    return PINAS_RC_STRUCT_VERSION;
  }
  CtrlObject slot;
  int rc = slotOf(in->handle, &slot);
  if (rc != 0) {
    nasFail("nasget: GetItem() failed.  %s rc = %d", nasRCText(PINAS_RC_SLOT_UNUSED), PINAS_RC_SLOT_UNUSED);
    return static_cast<uint16_t>(rc);
  }
  const uint32_t h = slot.apiHandle;
  char dst[PI_NAS_FS], node[PI_NAS_NAME];
  if (!nasTextOf(in->dstFsName, sizeof in->dstFsName, dst, sizeof dst) ||
      !nasTextOf(in->nodeName, sizeof in->nodeName, node, sizeof node)) {
    nasFail("nasget: a name is not terminated in its field.  rc = %d", ZOR_RC_NULL_PARM);
    return ZOR_RC_NULL_PARM;
  }
  // The image-object list is the caller's: a list that comes back on itself would never end.
  const auto* first = static_cast<const piNasImageObj_t*>(in->fileList);
  {
    // The set holds the addresses of the elements, so a list A, B and back to A stops at the third
    // insert, before the first API call. Two separate elements that describe the same object are
    // not a loop and pass.
    std::unordered_set<const piNasImageObj_t*> seen;
    for (const piNasImageObj_t* e = first; e; e = e->next)
      if (!seen.insert(e).second) {
        nasFail("nasget: the image-object list loops.  rc = %d", ZOR_RC_NULL_PARM);
        return ZOR_RC_NULL_PARM;
      }
  }

  uint16_t reason = 0;
  // The destination file system is not part of the definition of a restore; it goes along later
  // with nasRemoteRef().
  rc = nasRemoteInit(h, 3, "", node, "", 0, 0, &reason);
  if (rc != 0) {
    nasFail("nasget: kvtRemoteInit() failed: %s", nasApiText(rc, api));
    return static_cast<uint16_t>(rc);
  }
  if (reason != 0) {
    // The buffer is above the 100 bytes that nasRCMsg() asks for. A reason without a row is traced
    // as "Invalid return code.", but the reason itself is still returned.
    char text[200];
    nasRCMsg(reason, text);
    nasFail("nasget: piNasGet(): %s", text);
    return reason;
  }
  // With a list, in->objId is not looked at; without one, it names the single object to restore.
  if (!first) {
    rc = nasGetByObjectId(h, in->objId.hi, in->objId.lo, dst);
    if (rc != 0) return static_cast<uint16_t>(rc);
  } else {
    rc = kvtBeginTxn(h);
    if (rc != 0) {
      nasFail("nasget: kvtBeginTxn() failed: %s", nasApiText(rc, api));
      return static_cast<uint16_t>(rc);
    }
    // Keeps the first failure, which stops the steps after it. If the second of three objects
    // fails, the third is not sent, the remote reference is skipped, and the transaction ends with
    // the abort vote.
    int failed = 0;
    for (const piNasImageObj_t* e = first; e && failed == 0; e = e->next) {
      failed = nasSendImageObj(h, *e);
      if (failed != 0) nasFail("nasget: kvtSendImageObjRtrv() failed: %s", nasApiText(failed, api));
    }
    if (failed == 0) {
      failed = nasRemoteRef(h, 3, dst);
      if (failed != 0) nasFail("nasget: kvtRemoteRef() failed: %s", nasApiText(failed, api));
    }
    if (failed == 0) {
      uint16_t txnReason = 0;
      rc = kvtEndTxn(h, ZOR_VOTE_COMMIT, &txnReason);
      if (rc != 0) {
        nasFail("nasget: kvtEndTxn() failed: %s", nasApiText(rc, api));
        return static_cast<uint16_t>(rc);
      }
    } else {
      // The API answers an abort vote that ended the transaction with 2302: the abort
      // worked, and the failure that asked for it is the result.
      uint16_t abortReason = 3;
      rc = kvtEndTxn(h, ZOR_VOTE_ABORT, &abortReason);
      // If the abort itself fails in some other way, its code is returned instead, and the first
      // failure is found only in the trace.
      if (rc != 0 && rc != kAbortedTxn) {
        nasFail("nasget: kvtEndTxn() failed: %s", nasApiText(rc, api));
        return static_cast<uint16_t>(rc);
      }
      return static_cast<uint16_t>(failed);
    }
  }
  rc = nasRemoteBeginGet(h, node, out);
  if (rc != 0) {
    nasFail("nasget: kvtRemoteBegin() failed: %s", nasApiText(rc, api));
    return static_cast<uint16_t>(rc);
  }
  return 0;
}

// Unlike piNasSend(), this sets only the version in out. A result of 0 means that no call failed,
// not that something was deleted, because that depends on deleteType.
extern "C" uint16_t piNasDelete(piNasDeleteIn_t* in, piNasVersionOut_t* out) {
  nasTraceOnly("piNasDelete() Entry:");
  out->structVersion = 1;
  if (in->structVersion > 1) {
    nasFail("piNasDelete(%d): %s", 108, nasRCText(PINAS_RC_STRUCT_VERSION));
    return PINAS_RC_STRUCT_VERSION;
  }
  CtrlObject slot;
  // The three formats give the shared session check this function's own wording for its trace
  // lines; their placeholders must match what the check passes.
  int rc = nasCheckSession({"piNasDelete(): %s", "piNasDelete(): %s  nasHandle = %d.", "piNasDelete(): %s  index = %d."},
                           in->structVersion, in->handle, &slot);
  if (rc != 0) return static_cast<uint16_t>(rc);
  char fs[PI_NAS_FS];
  if (!nasTextOf(in->fsName, sizeof in->fsName, fs, sizeof fs)) {
    nasFail("piNasDelete(): the file-space name is not terminated in its field.  rc = %d", ZOR_RC_NULL_PARM);
    return ZOR_RC_NULL_PARM;
  }
  rc = 0;
  // Only type 0 reaches the API; with another type rc stays 0 and the file space is left alone.
  if (in->deleteType == 0) rc = kvtDeleteFS(slot.apiHandle, fs, in->repository);
  nasTraceOnly("piNasDelete():  Exit.  rc = %d", rc);
  return static_cast<uint16_t>(rc);
}

extern "C" uint16_t piNasLoadToc(piNasLoadTocIn_t* in, piNasLoadTocOut_t* out) {
  nasTraceOnly("piNasLoadToc() Entry:");
  out->structVersion = 1;
  if (in->structVersion > 1) {
    nasFail("piNasLoadToc(%d): %s", 109, nasRCText(PINAS_RC_STRUCT_VERSION));
    return PINAS_RC_STRUCT_VERSION;
  }
  CtrlObject slot;
  int rc = nasCheckSession({"piNasLoadToc(): %s", "piNasLoadToc(): %s  nasHandle = %d.",
                            "piNasLoadToc(): %s  index = %d."},
                           in->structVersion, in->handle, &slot);
  if (rc != 0) return static_cast<uint16_t>(rc);
  // The answer is collected in a local record, so after a failed call the caller's out has changed
  // in nothing but its version.
  piNasLoadTocOut_t got = {};
  rc = nasLoadTocCall(slot.apiHandle, in->action, in->list, in->tocSetToken, &got);
  if (rc != 0) {
    char api[ZOR_MAX_RC_MSG_LENGTH + 1];
    nasFail("piNasLoadToc(): kvtLoadToc()failed. %s", nasApiText(rc, api));
    return static_cast<uint16_t>(rc);
  }
  // The fields are copied one by one on purpose: structVersion in got is still 0, and assigning
  // the whole record would overwrite the 1 set above.
  out->tocSetToken = got.tocSetToken;
  out->status = got.status;
  out->abortReasonCode = got.abortReasonCode;
  out->percentComplete = got.percentComplete;
  out->statusQryDelay = got.statusQryDelay;
  nasTraceOnly("piNasLoadToc():  Exit.  rc = %d", rc);
  return 0;
}
