/*
 * Looks after the control object behind each image handle: its creation, its updates, the waking
 * and waiting of its threads, its messages and its end. The objects live in the global object's
 * table, which calls AddCtrlObj and UpdCtrlObj to fill a block, and imgFindCtrl turns a handle
 * into that block. Producer and consumer each wait on a condition bundle of their own and are
 * woken through the post functions. At the end cleanUp wakes the threads, during termination waits
 * until they are out of the way, ends the API session and has imgReleaseCtrl free what the object
 * owns before its slot is given back.
 */
#include "plugin/image/common/imgctrl.h"

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "api/zorapi.h"
#include "common/ut/base/abortrsn.h"
#include "common/ut/svc/clientutil.h"
#include "plugin/image/unx/psdevtab.h"
#include "plugin/image/common/imgrc.h"
#include "plugin/image/common/imgsnap.h"
#include "plugin/image/common/imgtrace.h"
#include "plugin/image/common/imgutil.h"

piImgGlobalObj* piImgglobalObjP = nullptr;
// Once nonzero, checkTerminate holds every thread that calls it, and cleanUp waits for the threads
// instead of deleting an open group.
std::atomic<int32_t> terminating{0};

piImgGlobalObj::piImgGlobalObj() {
  apiVer_.stVersion = kvtApiVersionExVersion;
  kvtQueryApiVersionEx(&apiVer_);
  // A constructor cannot return a code, so lockOk_ records the result. The second mutex is
  // initialised only if the first succeeded.
  lockOk_ = tableLock_.psMutexInit() == 0 && secondLock_.psMutexInit() == 0;
  table_ = new (std::nothrow) DFcgArray;
}

piImgGlobalObj::~piImgGlobalObj() {
  imgSetTraceFlags(nullptr);
  delete table_;
}

// Copies the whole array and not just the name, so out must have room for sizeof msgFile_ bytes.
void piImgGlobalObj::GetpiImgMsgFile(char* out) const {
  if (out) std::memcpy(out, msgFile_, sizeof msgFile_);
}

void piImgGlobalObj::UpdpiImgMsgFile(const char* name) { imgStrCopy(msgFile_, sizeof msgFile_, name); }

void piImgGlobalObj::GetapiLibVer(kvtApiVersionEx* out) const {
  if (out == nullptr) return;
  out->version = apiVer_.version;
  out->release = apiVer_.release;
  out->level = apiVer_.level;
  out->subLevel = apiVer_.subLevel;
}

// A null argument leaves the present flags in force.
void piImgGlobalObj::SetImgTrace(const uint8_t* flags) {
  if (flags == nullptr) return;
  std::memcpy(trace_, flags, sizeof trace_);
  imgSetTraceFlags(trace_);
}

// The parts are weighted into one number, which ranks correctly while release and level stay below
// 10. Own version 2.3.4 gives 234: asking for 2.3.5 (235) returns IMG_RC_LIB_VERSION, asking for
// 2.3.4 or less returns 0.
int16_t piImgGlobalObj::CmppiImgLibVer(piVersion_t wanted) const {
  int own = libVer_.version * 100 + libVer_.release * 10 + libVer_.level;
  int asked = wanted.version * 100 + wanted.release * 10 + wanted.level;
  return own < asked ? IMG_RC_LIB_VERSION : 0;
}

namespace {

imgConditionBundle* newBundle() {
  auto* b = new (std::nothrow) imgConditionBundle;
  if (b == nullptr) return nullptr;
  // A bundle that could not be initialised is not handed out, so users need only test for null.
  if (imgInitCb(b) != 0) {
    imgDeleteCb(b);
    delete b;
    return nullptr;
  }
  return b;
}

// The pointer is taken by reference and cleared, so a second call on the same field does nothing.
void deleteBundle(imgConditionBundle*& b) {
  if (b == nullptr) return;
  imgDeleteCb(b);
  delete b;
  b = nullptr;
}

}  // namespace

// Runs inside InsertItem, which marks the slot in use only afterwards, so no lookup sees a
// half-filled object. The clearing also wipes pointers left by an earlier handle; imgReleaseCtrl
// must have freed what they pointed to. A failed allocation is not reported from here but leaves
// its field null.
void AddCtrlObj(void* stored, const void* source, int index) {
  auto* c = static_cast<CtrlObject*>(stored);
  auto* s = static_cast<const CtrlSource*>(source);
  // The block may hold an earlier handle's object: start from nothing.
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->handle = index;
  c->apiHandle = s->apiHandle;
  c->state = s->state;
  c->volHandle = s->volHandle;
  c->volAttr = s->volAttr;
  c->queryType = s->queryType;
  c->groupLeader = s->groupLeader;
  c->timer = new (std::nothrow) DFcgTimer;
  c->localCursor = -1;
  // Both done marks start at 1, as no data thread is running yet; psPrepTerminateForSend would
  // otherwise wait its full time for a handle that never started one.
  c->prodDone = 1;
  c->conDone = 1;
  c->useConditions = 1;
  c->snapStatus = new (std::nothrow) imgSnapStatus{1, 0, 0, {}};
  c->block30 = new (std::nothrow) uint8_t[30]();
  c->waitCond = newBundle();
  c->conCond = newBundle();
  c->prodCond = newBundle();
  c->leaderId = dsStruct64_t{0, 0};
  // Zero as every other field: a backup sets the provider it uses, and a handle that never
  // made a snapshot object has none to end.
  c->snapProvider = 0;
}

// In queryType and localCursor, -1 means keep the present value. The other fields are overwritten
// without a test, so the caller must fill them even where nothing changes.
void UpdCtrlObj(void* stored, const void* source, int) {
  auto* c = static_cast<CtrlObject*>(stored);
  auto* s = static_cast<const CtrlSource*>(source);
  c->apiHandle = s->apiHandle;
  c->state = s->state;
  c->volHandle = s->volHandle;
  c->volAttr = s->volAttr;
  if (s->queryType != -1) c->queryType = s->queryType;
  if (s->localCursor != -1) c->localCursor = s->localCursor;
  c->workCopied = s->workCopied;
  std::memcpy(c->backupOptions, s->backupOptions, sizeof c->backupOptions);
}

// Compares API session handles and not table indexes, so FindItem can get from a session to its
// object. The operands are unsigned and are compared, not subtracted, as a difference could wrap.
int SearchOnHandle(const void* item, const void* handle) {
  uint32_t a = static_cast<const CtrlObject*>(item)->apiHandle, b = *static_cast<const uint32_t*>(handle);
  return a == b ? dsEqual : (a > b ? dsGreater : dsLess);
}

// A missing global object takes the same path as a failed lock. After a 0, callers may therefore
// use piImgglobalObjP without testing it.
int16_t piImgLockMutex() {
  if (piImgglobalObjP == nullptr || piImgglobalObjP->LockMutex() != 0) {
    imgPlainTrace("piImgLockMutex(): %d A deadlock was detected", IMG_RC_DEADLOCK);
    return IMG_RC_INTERNAL;
  }
  return 0;
}

int16_t piImgUnlockMutex() {
  if (piImgglobalObjP == nullptr || piImgglobalObjP->UnLockMutex() != 0) {
    imgPlainTrace("piImgUnlockMutex(): %d A deadlock was detected", IMG_RC_DEADLOCK);
    return IMG_RC_INTERNAL;
  }
  return 0;
}

// Only the handle is read from copy; the changes go into the table's own object, and copy itself
// is left as it is. An index without an item is traced and does not alter the result.
int16_t piUpdateImgCtrlObj(const CtrlObject* copy, const CtrlSource* changes) {
  if (piImgLockMutex() != 0) return IMG_RC_INTERNAL;
  int rc = piImgglobalObjP->AccessctrlObj()->UpdateItem(changes, copy->handle, UpdCtrlObj);
  piImgUnlockMutex();
  if (rc != 0) imgPlainTrace("piUpdateImgCtrlObj(): no control object for handle %d", copy->handle);
  return 0;
}

CtrlObject* imgFindCtrl(uint32_t imgHandle) {
  // Table indexes fit a signed 16-bit number, so larger handles are turned away before the
  // conversion to int.
  if (piImgglobalObjP == nullptr || imgHandle > 0x7FFF) return nullptr;
  return static_cast<CtrlObject*>(piImgglobalObjP->AccessctrlObj()->GetItem(static_cast<int>(imgHandle)));
}

// Returns only while no termination is under way; otherwise the thread stays here for good. The
// order matters: parked is set before the endless sleep because cleanUp waits for it before
// freeing the object. Without an object the thread parks unannounced.
void checkTerminate(CtrlObject* ctrl) {
  if (terminating.load() == 0) return;
  imgPlainTrace("checkTerminate: Waiting to be killed...");
  if (ctrl != nullptr) ctrl->parked.store(1);
  for (;;) sleep(2);
}

int imgPostToWaitThread(CtrlObject* ctrl) {
  if (ctrl == nullptr) return IMG_RC_NO_MEMORY;
  // Only this post depends on useConditions. With no bundle to post there is nobody to wake, which
  // counts as success.
  if (ctrl->useConditions != 1 || ctrl->waitCond == nullptr) return 0;
  return imgPostCb(ctrl->waitCond);
}

int imgPostToConThread(CtrlObject* ctrl) {
  if (ctrl == nullptr) return IMG_RC_NO_MEMORY;
  return ctrl->conCond != nullptr ? imgPostCb(ctrl->conCond) : 0;
}

int imgPostToProdThread(CtrlObject* ctrl) {
  if (ctrl == nullptr) return IMG_RC_NO_MEMORY;
  return ctrl->prodCond != nullptr ? imgPostCb(ctrl->prodCond) : 0;
}

namespace {

// One bounded wait on a bundle. mark is 1 from just before the wait until just after it, so others
// can see that the thread is waiting. A null bundle returns 0 at once, without any delay.
int waitOn(imgConditionBundle* b, std::atomic<int32_t>& mark, const char* who) {
  if (b == nullptr) return 0;
  int rc = imgAcquireMutex(b->mutex);
  if (rc != 0) {
    imgTracef(0, IMG_TR_IMAGE_THREAD, "%s: cannot take the condition lock, rc %d", who, rc);
    return rc;
  }
  imgTracef(0, IMG_TR_IMAGE_THREAD, "%s: condition lock taken", who);
  mark.store(1);
  imgTracef(0, IMG_TR_IMAGE_THREAD, "%s: waiting up to 7777 ms", who);
  // The limit turns a missed post into a delay of under eight seconds instead of a hang.
  int wrc = imgTimedWaitCb(b, 7777);
  // A bundle serves one event: once posted it would never block again, and the
  // producer and consumer would spin instead of waiting, so it is cleared here.
  b->posted = 0;
  mark.store(0);
  imgTracef(0, IMG_TR_IMAGE_THREAD, "%s: wait ended, rc %d", who, wrc);
  int rrc = imgReleaseMutex(b->mutex);
  imgTracef(0, IMG_TR_IMAGE_THREAD, "%s: condition lock released, rc %d", who, rrc);
  // A timeout is reported like a wake-up, so a 0 does not prove that anything was posted: the
  // caller has to check its own state again. Another wait error takes precedence over the result
  // of the release.
  if (wrc == IMG_RC_WAIT_TIMEOUT || wrc == 0) return rrc;
  return wrc;
}

}  // namespace

int imgProdThreadWait(CtrlObject* ctrl) {
  if (ctrl == nullptr) return IMG_RC_NO_MEMORY;
  return waitOn(ctrl->prodCond, ctrl->prodWaiting, "imgProdThreadWait");
}

int imgConThreadWait(CtrlObject* ctrl) {
  if (ctrl == nullptr) return IMG_RC_NO_MEMORY;
  return waitOn(ctrl->conCond, ctrl->conWaiting, "imgConThreadWait");
}

// The function and line are passed in by the caller, so the trace names the place of the check and
// not this helper.
int imgCheckNullPter(const char* function, int line, const void* pointer, const char* name) {
  if (pointer != nullptr) return 0;
  imgPlainTrace("%s(%d): %s is NULL", function, line, name);
  return -1;
}

// Turns the snapshot status into a decision for the caller: 0 and 2 let the work go on with code
// 0, any other value stops it with the mapped snapshot result. The return value tells only whether
// the arguments could be used.
int16_t imgHandleSnapshotStatus(CtrlObject* ctrl, bool* keepGoing, int16_t* code) {
  if (ctrl == nullptr || keepGoing == nullptr || code == nullptr || ctrl->snapStatus == nullptr) {
    // Whichever outputs exist are still set to stop, so a caller that looks only at keepGoing does
    // not carry on.
    if (keepGoing) *keepGoing = false;
    if (code) *code = IMG_RC_INTERNAL;
    return IMG_RC_INTERNAL;
  }
  // The status thread writes the status last: read it first.
  int status = __atomic_load_n(&ctrl->snapStatus->status, __ATOMIC_ACQUIRE);
  if (status == 0 || status == 2) {
    *keepGoing = true;
    *code = 0;
    imgTracef(ctrl->apiHandle, IMG_TR_IMAGE_THREAD, "imgHandleSnapshotStatus(): status %d ignored", status);
  } else {
    *keepGoing = false;
    *code = imgMapSnapshotRc(__atomic_load_n(&ctrl->snapStatus->snapRc, __ATOMIC_RELAXED),
                             piImgglobalObjP ? piImgglobalObjP->GetClientUtilP() : nullptr);
    imgTracef(ctrl->apiHandle, IMG_TR_IMAGE_THREAD, "imgHandleSnapshotStatus(): status %d, stopping", status);
  }
  return 0;
}

// No thread may be waiting on the old bundles, as they are destroyed first. If only one new bundle
// can be made it stays in the object, and imgReleaseCtrl frees it later.
int16_t imgRenewConditions(CtrlObject* ctrl) {
  deleteBundle(ctrl->conCond);
  deleteBundle(ctrl->prodCond);
  ctrl->conCond = newBundle();
  ctrl->prodCond = newBundle();
  return ctrl->conCond && ctrl->prodCond ? 0 : IMG_RC_NO_MEMORY;
}

// Deletes the backup object leaderId names in a transaction of its own. The steps depend on each
// other: begin, delete, then commit with vote 1, or abort with vote 2 when the delete was refused.
int16_t deleteOpenGroup(CtrlObject* ctrl, dsStruct64_t leaderId) {
  char msg[ZOR_MAX_RC_MSG_LENGTH + 1];
  int16_t rc = kvtBeginTxn(ctrl->apiHandle);
  if (rc != 0) {
    kvtRCMsg(ctrl->apiHandle, rc, msg);
    imgTracef(ctrl->apiHandle, IMG_TR_APPL, "deleteOpenGroup(): kvtBeginTxn rc %d %s", rc, msg);
    return rc;
  }
  kvtDelInfo info{};
  info.backIDInfo.stVersion = 1;
  info.backIDInfo.objId = leaderId;
  rc = kvtDeleteObj(ctrl->apiHandle, dtBackupID, info);
  if (rc != 0) {
    kvtRCMsg(ctrl->apiHandle, rc, msg);
    imgTracef(ctrl->apiHandle, IMG_TR_APPL, "deleteOpenGroup(): kvtDeleteObj rc %d %s", rc, msg);
    // Aborted all the same: a transaction left open makes the session refuse its next call.
    uint16_t reason = 0;
    kvtEndTxn(ctrl->apiHandle, 2, &reason);
    return rc;
  }
  uint16_t reason = 0;
  rc = kvtEndTxn(ctrl->apiHandle, 1, &reason);
  // The aborted code says only that the transaction failed. Its reason replaces it, so that the
  // message, the authorization test below and the caller all work with the actual cause.
  if (rc == ZOR_RC_TXN_ABORTED) rc = static_cast<int16_t>(reason);
  if (rc != 0) {
    kvtRCMsg(ctrl->apiHandle, rc, msg);
    imgTracef(ctrl->apiHandle, IMG_TR_APPL, "deleteOpenGroup(): kvtEndTxn rc %d %s", rc, msg);
    if (rc == ABORT_NOT_AUTHORIZED && piImgglobalObjP != nullptr) {
      // Through the host's interface the text is only formatted: it goes to the error log
      // here (without one, the API's message call has logged it already).
      SharedUtil* util = piImgglobalObjP->GetClientUtilP();
      char text[8192];
      imgNlsMessage(util, 1414, "", text, sizeof text, ctrl->apiHandle);
      if (util != nullptr && text[0] != '\0') util->suLogMsg(text);
    }
  }
  // Reached after a failed commit as well, so the group is not tried again; the returns further up
  // leave the mark set.
  ctrl->openGroupMark[0] = '\0';
  return rc;
}

// Ends a session and its control object. A zero session or an unknown handle means there is
// nothing to end and gives 0. On IMG_RC_INTERNAL from the waits below, both the session and the
// object are left in place for the threads still using them.
int16_t cleanUp(uint32_t sessionHandle, uint32_t imgHandle) {
  imgPlainTrace("cleanUp(): entry, session %u handle %u", sessionHandle, imgHandle);
  CtrlObject* ctrl = imgFindCtrl(imgHandle);
  if (sessionHandle == 0 || ctrl == nullptr) return 0;
  // A producer or consumer asleep in its timed wait is woken now, so that it notices the end
  // without sitting out the 7777 ms.
  imgPostToConThread(ctrl);
  imgPostToProdThread(ctrl);
  sched_yield();
  if (terminating.load() != 0) {
    // The image threads park themselves at their next step; give them time to get there
    // (a bare yield gives a busy thread no time at all).  A handle that never ran a
    // backup or restore has no thread to park.  The object is freed only once its
    // producer and consumer are gone: freeing it under them would crash them.
    bool parked = ctrl->parked.load() != 0 || ctrl->state < IMG_ST_BACKUP;
    // Five passes of 200 steps of 10 ms make about ten seconds at most. The wait thread is posted
    // once, in the first pass.
    for (int pass = 0; pass < 5 && !parked; ++pass) {
      if (pass == 0) imgPostToWaitThread(ctrl);
      for (int step = 0; step < 200 && !parked; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        parked = ctrl->parked.load() != 0;
      }
    }
    if (!parked) {
      imgPlainTrace("cleanUp: Can't bring image thread piImgHandle = %u to idle. Leave it  running", imgHandle);
      return IMG_RC_INTERNAL;
    }
    // Parked, but its producer and consumer may still be on their way out.
    for (int step = 0; step < 3000 && ctrl->threadsLive.load() != 0; ++step)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above gives the data threads about 30 seconds; if one is still alive after that,
    // the object must not be freed.
    if (ctrl->threadsLive.load() != 0) return IMG_RC_INTERNAL;
  } else if (ctrl->openGroupMark[0] != '\0') {
    // This needs the API session, so it comes before kvtTerminate. A failure is traced and the
    // teardown goes on.
    int16_t rc = deleteOpenGroup(ctrl, ctrl->leaderId);
    if (rc != 0) imgPlainTrace("cleanUp(): deleting the open group failed, rc %d", rc);
  }
  // The session handle is stored in the object, so the session is ended before the object is
  // released.
  kvtTerminate(ctrl->apiHandle);
  int16_t rc = imgReleaseCtrl(ctrl, imgHandle);
  imgPlainTrace("cleanUp(): exit, rc %d", rc);
  return rc;
}

int16_t imgReleaseCtrl(CtrlObject* ctrl, uint32_t imgHandle) {
  // The snapshot status thread writes into the object: it goes first.
  ctrl->snapThreadStop.store(1);
  for (int step = 0; step < 3000 && ctrl->snapThreadLive.load() != 0; ++step)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Nothing has been freed up to here, so a thread that outlasts the 30 seconds still finds the
  // object whole.
  if (ctrl->snapThreadLive.load() != 0) {
    imgPlainTrace("imgReleaseCtrl(): the snapshot status thread of handle %u does not end", imgHandle);
    return IMG_RC_INTERNAL;
  }
  CleanSnapVolList(ctrl);
  // From here on freed pointers are set to null, because the block itself survives in its slot and
  // could otherwise be left with stale addresses.
  delete ctrl->snapThreadData;
  ctrl->snapThreadData = nullptr;
  delete ctrl->devTables;
  ctrl->devTables = nullptr;
  delete[] ctrl->workBuffer;
  ctrl->workBuffer = nullptr;
  delete[] ctrl->block30;
  ctrl->block30 = nullptr;
  deleteBundle(ctrl->waitCond);
  deleteBundle(ctrl->conCond);
  deleteBundle(ctrl->prodCond);
  delete ctrl->snapStatus;
  ctrl->snapStatus = nullptr;
  delete ctrl->timer;
  ctrl->timer = nullptr;
  DiskMapper::freeUsedBlockList(nullptr, ctrl->volAttr.usedBlocks);
  // The slot is given back last: once it is free, an insertion may take the same block and
  // AddCtrlObj clears it. Callers must not use ctrl after this.
  return piImgglobalObjP->AccessctrlObj()->DeleteItem(static_cast<int>(imgHandle)) == 0 ? 0 : IMG_RC_BAD_HANDLE;
}

void psPrepTerminateForSend(CtrlObject* ctrl) {
  if (ctrl == nullptr) return;
  // Bounded: a data thread that never ends (parked, or stuck in a read of the volume)
  // would keep the termination waiting for ever.
  for (int step = 0; step < 3000 && (ctrl->prodDone.load() != 1 || ctrl->conDone.load() != 1); ++step)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Runs after about 30 seconds even if a done mark is still missing.
  psTerminateSend(&ctrl->volHandle, &ctrl->volAttr, ctrl->isStatic);
}

// Unlike the sending side, this does not wait for the done marks; a caller that needs the data
// threads finished has to see to it first.
void psPrepTerminateForRecv(CtrlObject* ctrl) {
  if (ctrl == nullptr) return;
  psTerminateRcv(&ctrl->volHandle, &ctrl->volAttr);
}

// Fetches a message text by one of two routes: the host's SharedUtil when there is one, else the
// API's message call, which needs a session. An empty text is the only sign of failure.
void imgNlsMessage(SharedUtil* util, int msgNum, const char* insert, char* text, size_t size,
                   uint32_t sessionHandle) {
  if (text == nullptr || size == 0) return;
  text[0] = '\0';
  if (util == nullptr) {
    if (sessionHandle == 0) return;
    // Notices of the backup's kind and its retries are shown, not logged.
    const bool notice = msgNum == 1011 || msgNum == 1012 || msgNum == 1013 || msgNum == 1424;
    kvtLogMessageIn_t in{};
    kvtLogMessageOut_t out{};
    in.stVersion = kvtLogMessageInVersion;
    in.kvtHandle = sessionHandle;
    // The same API call both formats and logs, so the log type decides whether the message also
    // reaches the log: number 1011 is only shown, 1414 is logged as well.
    in.logType = notice ? logNone : logLocal;
    in.msgNum = static_cast<uint32_t>(msgNum);
    in.numInserts = 1;
    in.inserts[0] = const_cast<char*>(insert ? insert : "");
    out.stVersion = kvtLogMessageOutVersion;
    if (kvtLogMessage(&in, &out) == 0) {
      imgStrCopy(text, size, out.message);
      // The catalogue's texts end their line; a shown text carries none.
      size_t n = std::strlen(text);
      while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = '\0';
    }
    return;
  }
  // The host copies the whole message into the buffer; it is sized for any message.
  char* out = text;
  util->suNlsprintf(&out, static_cast<unsigned>(msgNum), insert ? insert : "");
  text[size - 1] = '\0';
}

void imgShowMessage(piImgCallBackFn cb, uint32_t handle, uint32_t style, void* imgP, int msgNum,
                    const char* insert) {
  char text[8192];
  CtrlObject* ctrl = imgFindCtrl(handle);
  // A handle without an object passes session 0; without a host utility the text then stays empty.
  imgNlsMessage(piImgglobalObjP ? piImgglobalObjP->GetClientUtilP() : nullptr, msgNum, insert, text,
                sizeof text, ctrl ? ctrl->apiHandle : 0);
  // With no catalogue text the user at least sees the bare insert. The "%s" keeps percent signs in
  // it from being read as formats.
  if (text[0] == '\0') std::snprintf(text, sizeof text, "%s", insert ? insert : "");
  piImgUIMessage(cb, handle, style, imgP, text, 0, static_cast<int16_t>(msgNum));
}

// Tries three places in turn: the host's log, the trace when there is no session either, and
// otherwise the API's event log, as an error.
void imgLogText(const char* text, uint32_t sessionHandle) {
  if (text == nullptr) return;
  SharedUtil* util = piImgglobalObjP ? piImgglobalObjP->GetClientUtilP() : nullptr;
  if (util != nullptr) {
    util->suLogMsg(text);
    return;
  }
  if (sessionHandle == 0) {
    imgPlainTrace("%s", text);
    return;
  }
  kvtLogExIn_t in{};
  kvtLogExOut_t out{};
  in.stVersion = kvtLogExInVersion;
  in.severity = logSevError;
  // Eight bytes are the seven characters of the ID and its terminating null.
  std::memcpy(in.appMsgID, "IMG0001", 8);
  in.logType = logLocal;
  in.message = const_cast<char*>(text);
  out.stVersion = 1;
  kvtLogEventEx(sessionHandle, &in, &out);
}
