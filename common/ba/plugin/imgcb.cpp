// The image plug-in's progress callback: each event becomes a backup status callback
// (with the object's TxnBlock) or a restore status callback (with its rCallBackData),
// and the answer tells the plug-in whether to stop.
#include <cstring>
#include <ctime>

#include "common/ba/status/ZccRCMap.h"
#include "common/ba/plugin/image.h"
#include "common/com/ctl/sesscntl.h"
#include "common/filem/fmname.h"
#include "common/fs/fsreg.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Callback answers 0 and 140 go on; anything else stops the plug-in.
uint32_t abortFor(int result) {
  if (result == 0 || result == RC_CONTINUE) return 0;
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "Action Aborted because or rc = %d from user\n", result);
  return 1;
}

// Without a callback the answer is 0, so the plug-in carries on. The file-space and message
// details travel in rcbData, so a case that has some must fill it before calling.
int rcall(imageObject_t* obj, int code, uint64_t bytes, double seconds, int rc = 0, int flag = 1) {
  if (!obj->restoreCallback) return 0;
  return obj->restoreCallback(code, obj->rcbData, obj->cbData, rc, bytes, seconds, flag);
}

double timeOfDay() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Several record types go through the one TxnBlock pointer of the callback type: the timer, status
// and remote-operation records as well as the real block. The receiver must choose the type by the
// code.
int bcall(imageObject_t* obj, int code, void* record) {
  if (!obj->backupCallback) return 0;
  return obj->backupCallback(code, static_cast<TxnBlock*>(record), obj->cbData);
}

void fillRemoteOp(imageObject_t* obj, const piImgCallBackIn* in) {
  RemoteOpRecord& r = obj->remoteOp;
  // Cleared first because the one record in the object is reused; an event without data then
  // leaves an empty record and not the previous operation's values.
  r = RemoteOpRecord{};
  const auto* p = static_cast<const piImgRemoteOp_t*>(in->data);
  if (!p) return;
  r.kind = static_cast<int32_t>(p->processId);
  nfDate start{};
  dateDsdateToNfdate(&p->startTime, &start);
  std::memcpy(r.date, &start, sizeof r.date);
  r.id = p->id;
  r.flag1 = p->moverType;
  r.flag2 = p->opType;
  // As the status output shows them: name the administrator, text the node.
  r.name = p->adminName;
  r.text = p->nodeName;
  r.value = p->totalBytes;
  r.flag3 = p->status1;
  r.flag4 = p->status2;
  // The source is the image's file space, without path or name.
  static char none[] = "";
  r.srcFs = obj->srcSpec ? obj->srcSpec->fs : nullptr;
  // Both point at a static empty text, which is still there after this function has returned.
  r.srcHl = none;
  r.srcLl = none;
}

// Turns one plug-in event into a restore callback and returns 1 to stop or 0 to go on. Where the
// callback's answer goes through abortFor the user can stop the restore; the start,
// remote-operation and statistics events ignore the answer.
uint32_t restoreEvent(imageObject_t* obj, piImgCallBackIn* in, double elapsed) {
  rCallBackData* d = obj->rcbData;
  switch (in->kind) {
    case cbMsg_Progress: case cbMsg_Status:
      return abortFor(rcall(obj, 10, in->byteCount, elapsed));
    case cbMsg_DestLarger:
      // When prompting is switched off, a larger destination is accepted without asking.
      if (TEST_IMAGENOPROMPT.on || obj->noPrompt == 1) return 0;
      return abortFor(rcall(obj, 37, in->byteCount, 0.0));
    case cbMsg_ObjectStart:
      obj->restByteTotal = in->objSize;
      rcall(obj, 2, obj->restByteTotal, 0.0);
      return 0;
    case cbMsg_MediaWait:
      // Only the first media wait is reported; the value 5 suppresses later ones until
      // imgRestorePick resets the state.
      if (obj->restWaitState == 5) return 0;
      obj->restWaitState = 5;
      return abortFor(rcall(obj, 15, in->byteCount, 0.0, 0, 0));
    case cbMsg_Abort:
      rcall(obj, 4, obj->restByteTotal, 0.0, -1);
      // The plug-in has already given up, so the answer is to stop whatever the callback returned.
      return 1;
    case cbMsg_RemoteOp:
      fillRemoteOp(obj, in);
      // The callback data points to the object's own record, which the next remote operation
      // overwrites, so a receiver that needs the values later has to copy them.
      if (d) d->remoteOp = &obj->remoteOp;
      rcall(obj, 47, obj->restByteTotal, 0.0);
      return 0;
    case cbMsg_StatusText:
      if (d) d->statusText = static_cast<char*>(in->data);
      return abortFor(rcall(obj, 88, in->byteCount, 0.0));
    case cbMsg_Statistics:
      if (in->lanFreeInc != 0) {
        // Assigned, not added: the callback gets the increment of this event, whereas the backup
        // side sums it up in its counters.
        if (d) d->lanFree[0] = in->lanFreeInc;
        rcall(obj, 87, obj->restByteTotal, 0.0);
      }
      return 0;
    default:
      return 0;
  }
}

// The backup counterpart of restoreEvent. The transaction block may be null, so each case that
// updates it tests for that first; the callback still runs for most events and then receives a
// null record.
uint32_t backupEvent(imageObject_t* obj, piImgCallBackIn* in, double elapsed) {
  TxnBlock* t = obj->txnBlock;
  switch (in->kind) {
    case cbMsg_Progress: case cbMsg_ProgressBytes: {
      _TimerMsg timer{};
      timer.subType = TIMER_SENT;
      timer.bytes = in->byteCount;
      // Seconds become microseconds: 1.0 is passed as 1000000. The timer record is on the stack
      // and ends with this event.
      timer.elapsedUs = elapsed * 1e6;
      timer.progressFlag = 1;
      uint32_t a = abortFor(bcall(obj, BA_CB_TIMER, &timer));
      // The counts are added after the callback, so the callback sees the totals before this
      // event. A plain progress event reports only and changes no count.
      if (in->kind == cbMsg_ProgressBytes && t) {
        t->bytesBefore += in->processedInc;
        t->bytesSent += in->sentInc;
      }
      return a;
    }
    case cbMsg_ObjectStart:
      if (t) {
        // The attributes are cleared before the size is set, so nothing from an earlier object
        // remains.
        t->objAttrib = Attrib{};
        t->objAttrib.size = in->objSize;
      }
      bcall(obj, BA_CB_START, t);
      return 0;
    case cbMsg_MediaWait:
      // Here objRc marks that the wait was already reported. Without a block there is nowhere to
      // note it, so each wait is reported.
      if (t && t->objRc == 1) return 0;
      if (t) t->objRc = 1;
      return abortFor(bcall(obj, BA_CB_WAIT, t));
    case cbMsg_Status: {
      StatusCallbackInfo s{};
      s.subCode = 10;
      s.fileSpec = obj->txnFileSpec;
      return abortFor(bcall(obj, BA_CB_STATUS, &s));
    }
    case cbMsg_Abort:
      if (t) {
        // The failure code, object record and name are set before the callback, which reads them
        // from the block. Unlike a restore, the answer depends on the callback: 0 or 140 lets the
        // plug-in go on.
        t->objRc = -1;
        txnSetObjectRecord(t, obj->txnObject);
        t->objName = obj->txnFileSpec;
      }
      return abortFor(bcall(obj, BA_CB_FAILED, t));
    case cbMsg_RemoteOp:
      fillRemoteOp(obj, in);
      return abortFor(bcall(obj, BA_CB_REMOTE_OPERATION, &obj->remoteOp));
    case cbMsg_StatusText: {
      StatusCallbackInfo s{};
      s.subCode = 11;
      s.text3 = static_cast<char*>(in->data);
      return abortFor(bcall(obj, BA_CB_STATUS, &s));
    }
    case cbMsg_Statistics:
      if (!t) return 0;
      t->bytesBefore += in->processedInc;
      // With statsFlag set the sent bytes are a total that replaces the earlier sum, taken from
      // dedup[1] when sentTotal is 0. Without it they are an increment: 100 already sent and
      // sentInc 50 give 150.
      if (in->statsFlag) {
        t->counter += 1;
        for (int i = 0; i < 4; ++i) t->dedupCounters[i] += in->dedup[i];
        t->bytesSent = in->sentTotal != 0 ? in->sentTotal : in->dedup[1];
      } else {
        t->bytesSent += in->sentInc;
      }
      t->counters[0] += in->lanFreeInc;
      return 0;
    case cbMsg_FSUpdSaveTimeStamp: {
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "tlPostProcessTxnSpec(): Sending FSUPD_SAVETIMESTAMP\n");
      // The update talks to the server, so the session is checked first and the time stamp is not
      // sent when that fails.
      int rc = CheckSession(obj->sess, SESS_LOAD_SESSION);
      TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "ImageCallback(): cbMsg_FSUpdSaveTimeStamp: check session rc = %d.\n",
               rc);
      if (rc == 0) {
        fileSpec_t* fs = obj->txnFileSpec;
        // Without a file specification the update is called with id 0 and an empty name, which
        // avoids reading through a null pointer.
        rc = fsIncrDateUpdate(obj->sess, fs ? fs->fsID : 0, fs ? fs->fs : "", 1024, nullptr);
        if (rc == 0)
          TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "ImageCallback(): cbMsg_FSUpdSaveTimeStamp: succeeded.\n");
        else
          TRACE_VA(TR_IMAGE, trSrcFile, __LINE__,
                   "ImageCallback(): cbMsg_FSUpdSaveTimeStamp: failed to save time stamp, rc = %d.\n", rc);
      }
      // A failed session check or update stops the plug-in, just as a refusing callback would.
      return abortFor(rc);
    }
    default:
      // Event kinds not handled above are ignored and the backup goes on.
      return 0;
  }
}

}  // namespace

void ImageCallback(piImgCallBackIn* in, piImgCallBackOut* out) {
  if (!in || !out) return;
  auto* obj = static_cast<imageObject_t*>(in->imgP);
  // Tested ahead of all other work: the refusal goes back in the rc of the incoming record, and no
  // callback is made.
  if (obj && in->kind == cbMsg_DestLarger && obj->refusePrompt) {
    // Refused for the user: the answer record is left as it is.
    in->rc = PI_IMG_RC_REFUSED;
    return;
  }
  out->structVersion = 1;
  out->abort = 0;
  // Without the object there is no callback to ask, so the plug-in is told to stop.
  if (!obj) {
    TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "ImageCallback(): a record without its object (kind %u)\n", in->kind);
    out->abort = 1;
    return;
  }
  // A message number from the plug-in takes precedence; only without one is its return code mapped
  // to a message. When both are absent the global code keeps its value.
  if (in->msgNum != PI_IMG_NO_MSG) {
    // A message of the plug-in's own (listed for the catalogue check with the numbers
    // the plug-in sends).
    GlobalRC::Instance()->set(in->msgNum);
  } else if (in->rc != 0) {
    uint16_t m = ZccRCMap::ccMap(in->rc);
    // Compared in 16 bits, the width of the mapped number, so that "no message" is recognised and
    // does not overwrite the global code.
    if (m != static_cast<uint16_t>(PI_IMG_NO_MSG)) GlobalRC::Instance()->set(m);
  }
  // Two readings of the clock, the second moved one second ahead: every event hands on
  // one second.
  const double first = timeOfDay();
  const double second = timeOfDay() + 1.0;
  const double elapsed = second - first;
  // restoreFlag in the record picks the direction, so one entry point serves both piImgSend and
  // piImgGet.
  out->abort = in->restoreFlag ? restoreEvent(obj, in, elapsed) : backupEvent(obj, in, elapsed);
}
