/*
 * Hands a backup request to another client over a client-to-client session and replays its
 * progress here as status callbacks. baHandleRemote opens the session on first use and keeps link,
 * handle and open flag in the backupPrivObject_t, so later requests on that object reuse them. It
 * sends the request or a cancel, then loops over incoming verbs until the transaction end arrives;
 * the callbacks' answers steer the response to the next Confirm. Failures met on the way are
 * remembered and decide the return code after the loop.
 */
#include "common/ba/txn/baremote.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/ba/status/ZccRCMap.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/engine/bacontrl.h"
#include "common/ba/txn/baobj.h"
#include "common/ba/rec/baspec.h"
#include "common/com/ctl/client2client.h"
#include "common/com/sess.h"
#include "common/cu/frame/cuverb.h"
#include "common/cu/iccu.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

constexpr unsigned kVerbEndTxn = 0x10C00;
constexpr unsigned kVerbConfirm = 0x10D00;
constexpr unsigned kVerbBackupResp = 0x12600;
constexpr unsigned kVerbStatsNew = 0x13A00;
constexpr unsigned kMsgRemoteFailed = 5281;
constexpr int kMsgKindMessage = 11;
constexpr int kMsgKindSummary = 37;

int callback(backupPrivObject_t* obj, int code, TxnBlock* record) {
  if (!obj->statusCallback) return RC_CONTINUE;
  return obj->statusCallback(code, record, obj->callbackData);
}

// Code 83 with a text of the given kind.
int statusText(backupPrivObject_t* obj, int kind, const char* text, fileSpec_t* fspec, int rc) {
  // The record sits on the stack and is passed through the TxnBlock pointer by a cast, so a
  // receiver must pick the type by the code BA_CB_STATUS and must not keep the pointer after it
  // returns.
  StatusCallbackInfo r;
  memset(&r, 0, sizeof r);
  r.spare1 = 1;
  r.subCode = kind;
  r.text1 = const_cast<char*>(text ? text : "");
  r.fileSpec = fspec;
  r.resultCode = rc;
  return callback(obj, BA_CB_STATUS, reinterpret_cast<TxnBlock*>(&r));
}

void logRemoteFailure(const backupSpec* req, const char* multi, unsigned reason) {
  char* text = nullptr;
  nlLogMessage(&text, kMsgRemoteFailed, req->destNodeName, req->destIpAddress, multi, "---", reason);
  if (text) zorFree(text, __FILE_NAME__, __LINE__);
}

// The verb's code: the byte at 2, or with 8 there the four bytes at 4.
unsigned verbCode(const unsigned char* v) { return GetVerbCode(v); }

// The request the remote client runs, filled from req.
diBackupReq_t remoteRequest(const backupSpec* req) {
  const fileSpec_t* f = req->fileSpec;
  diBackupReq_t r{};
  r.node = req->destNodeName;
  r.fs = f && f->fs ? f->fs : "";
  r.hl = f && f->hl ? f->hl : "";
  r.ll = f && f->ll ? f->ll : "";
  r.backupType = req->backType;
  r.fullyWildcarded = req->isFullyWildcarded;
  r.wildcarded = req->isWildcarded;
  r.isSubdirsIncluded = req->isSubdirsIncluded;
  r.backupVolInfo = req->processStartDir;
  r.dirsOnly = req->dirsOnly;
  r.filesOnly = req->filesOnly;
  r.journaled = req->journaled;
  r.isEntireFilespace = req->isEntireFilespace;
  r.isRootDir = req->startsAtFsRoot;
  r.compression = req->compression;
  r.compressAlways = req->compressAlways;
  r.incrSpeed = req->memEfficient;
  r.objectType = static_cast<uint32_t>(req->objectType);
  r.finished = req->endRemoteSession;
  r.remoteNodeHlAddress = req->remoteHlAddress;
  r.remoteNodeLlAddress = req->remoteLlAddress;
  return r;
}

}  // namespace

int baHandleRemote(backupPrivObject_t* obj, backupSpec* req) {
  if (!obj || !req) return RC_INVALID_PARM;
  if (TEST_VSS_EXPIMP.on) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "baHandleRemote(): VSSEXPIMP TESTFLAG - bypassing offload.\n");
    return 0;
  }
  clientOptions* opts = obj->sess ? obj->sess->sessGetOptions() : nullptr;
  const char* localNode = opts ? opts->nodeName : "";
  const char* multiNode = opts ? opts->asNodeName : "";
  auto* link = static_cast<C2C*>(obj->remoteLink);
  // The destination picks the connection only while no session is open; afterwards requests go out
  // on the stored handle.
  if (!obj->remoteSessionOpen) {
    if (!link) {
      link = new (std::nothrow) C2C(1);
      if (!link) return RC_NO_MEMORY;
      // Stored before the session is tried, so after a failed C2CInitSession the next call finds
      // this link and reuses it instead of allocating another.
      obj->remoteLink = link;
    }
    uint16_t handle = 0;
    const int rc = link->C2CInitSession(&handle, localNode, multiNode, req->destNodeName, req->destIpAddress,
                                        req->destCADportNum, opts, obj->sess, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    if (rc != 0) {
      TxnBlock b{};
      b.objName = req->fileSpec;
      b.objRc = rc;
      (void)callback(obj, BA_CB_FAILED, &b);
      return rc;
    }
    obj->remoteHandle = static_cast<uint8_t>(handle);
    obj->remoteSessionOpen = 1;
  }
  const uint16_t h = obj->remoteHandle;
  fileSpec_t* f = req->fileSpec;
  int rc;
  // A callback that answered 101 during the run makes the next response request a cancel.
  bool cancelled = false;
  // Sticky: once set, later answers do not clear it. Nothing is sent at this point; the cancel
  // travels with the response to the next Confirm verb.
  auto note = [&cancelled](int answer) {
    if (answer == RC_ANS_ABORT) cancelled = true;
  };
  if (!req->cancelRemote) {
    const diBackupReq_t r = remoteRequest(req);
    rc = icBackupSend(link, h, &r);
    if (rc != 0) return rc;
    TxnBlock b{};
    b.objName = f;
    note(callback(obj, BA_CB_PROCESSED, &b));
  } else {
    rc = icKillProcessSend(link, h, static_cast<uint16_t>(req->cancelRemote));
    if (rc != 0) return rc;
  }

  // Holds the latest failure while the loop goes on, so one failed object does not stop the
  // remaining verbs from being handled.
  int failure = 0;
  uint64_t lastBytes = 0;
  auto lastReport = std::chrono::steady_clock::now();
  for (;;) {
    rc = link->C2CPutSessInRecvState(h);
    if (rc == 0) rc = link->C2CRecvVerbBuffer(h);
    if (rc != 0) break;
    unsigned char* v = link->C2CGetVerbBuffer(h);
    if (!v) return -1;
    const unsigned code = verbCode(v);
    if (code == kVerbEndTxn) {
      uint8_t vote = 0;
      uint32_t reason = 0;
      rc = iccuUnpackEndTxn(v, &vote, &reason);
      if (rc != 0) break;
      // Either sign marks a failed run: vote 1 with reason 0 passes, vote 2 or a nonzero reason
      // does not. A cancelled run gets no callback or log entry here, but still sets failure and
      // so ends in RC_REMOTE_FAILED.
      if (vote == 2 || reason != 0) {
        if (req->cancelRemote) {
          failure = req->cancelRemote;
        } else {
          TxnBlock b{};
          b.objName = f;
          b.objRc = static_cast<int32_t>(reason);
          note(callback(obj, BA_CB_FAILED, &b));
          logRemoteFailure(req, multiNode, reason);
          // A vote of 2 can come with reason 0; without the substitute, failure could stay 0 and
          // the refused run would return success.
          failure = reason ? static_cast<int>(reason) : static_cast<int>(RC_REMOTE_FAILED);
        }
      }
      if (req->endRemoteSession || req->cancelRemote) {
        link->C2CEndSession(h);
        obj->remoteSessionOpen = 0;
      }
      break;
    }
    if (code == kVerbConfirm) {
      // The response is packed into the buffer the Confirm arrived in. Answering 2 does not leave
      // the loop: the other client's EndTxn is still awaited.
      rc = iccuPackResponse(v, cancelled ? 2 : 1);
      if (rc == 0) rc = link->C2CSendVerbBuffer(h);
      if (rc != 0) break;
      continue;
    }
    if (code == kVerbBackupResp) {
      auto resp = std::make_unique<diBackupResp_t>();
      rc = iccuUnpackDiBackupResp(v, resp.get());
      if (rc != 0) break;
      // Lives only until the delete at the end of this branch; both callbacks receive it, so they
      // must copy whatever they want to keep.
      fileSpec_t* obf = fmNewFileSpec(resp->fs, resp->hl, resp->ll);
      if (!obf) return RC_NO_MEMORY;
      TxnBlock b{};
      b.objName = obf;
      b.objRc = resp->resultCode;
      note(callback(obj, BA_CB_FAILED, &b));
      // The text of the result's message, with the object's names.
      // A number without a catalogue text goes out as the number.
      const uint16_t msgNum = ZccRCMap::ccMap(resp->resultCode);
      char* msg = nullptr;
      nlMessage(&msg, msgNum, resp->fs, resp->hl, resp->ll, ZccRCMap::CodeInsert(resp->resultCode).text);
      char number[16];
      snprintf(number, sizeof number, "%u", static_cast<unsigned>(msgNum));
      note(statusText(obj, kMsgKindSummary, msg ? msg : number, obf, resp->resultCode));
      if (msg) zorFree(msg, __FILE_NAME__, __LINE__);
      if (resp->resultCode != 0) {
        logRemoteFailure(req, multiNode, resp->resultCode);
        failure = resp->resultCode;
      }
      fmDeleteFileSpec(obf);
      continue;
    }
    if (code == kVerbStatsNew) {
      auto st = std::make_unique<diStatsNew_t>();
      rc = iccuUnpackDiStatsNew(v, st.get());
      if (rc != 0) break;
      ZccTaskStatus* task = req->controller ? req->controller->bacGetTaskObject() : nullptr;
      ZccStatusBlock* block = task ? task->statusBlock : nullptr;
      if (st->funcType == 1) {
        _TimerMsg t{};
        t.subType = TIMER_SENT;
        // totalBytes is a running total and the timer callback gets the increase: totals of 1000,
        // 1500 and 400 report 1000, 500 and 0, and 400 becomes the new base. The comparison keeps
        // the unsigned subtraction from wrapping.
        t.bytes = st->totalBytes > lastBytes ? st->totalBytes - lastBytes : 0;
        lastBytes = st->totalBytes;
        // The time since the last report (since the request went out for the first).
        const auto now = std::chrono::steady_clock::now();
        t.elapsedUs = std::chrono::duration<double, std::micro>(now - lastReport).count();
        lastReport = now;
        note(callback(obj, BA_CB_TIMER, reinterpret_cast<TxnBlock*>(&t)));
      } else if (st->funcType == 2) {
        // The verb's totals overwrite the local counters; adding them would count earlier reports
        // twice. Without a controller, task or status block they are dropped.
        if (block) {
          block->inspectedCount = static_cast<int32_t>(st->objectsExamined);
          block->doneCount = static_cast<int32_t>(st->objectsCompleted);
          block->failedCount = static_cast<int32_t>(st->objectsFailed);
          block->deletedCount = static_cast<int32_t>(st->objectsDeleted);
          block->transferBytes = st->totalBytes;
          block->compressedBytes = st->postCompressBytes;
          block->uncompressedBytes = st->preCompressBytes;
        }
      } else if (st->funcType == 3) {
        // The error text goes out first and only when there is one; the status line follows in
        // either case, even if empty.
        if (st->lastErrMsg[0]) note(statusText(obj, kMsgKindMessage, st->lastErrMsg, f, 0));
        note(statusText(obj, kMsgKindSummary, st->statusMsg, f, 0));
      }
      continue;
    }
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "baHandleRemote(): unexpected verb 0x%x\n", code);
    return RC_BAD_VERB;
  }
  // A remembered failure wins over rc, even over a transport error that ended the loop later. The
  // caller gets the general code, not the specific one.
  if (failure != 0) return RC_REMOTE_FAILED;
  return rc;
}
