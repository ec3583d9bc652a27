// The producer and consumer of one data object and the object's transaction frame.
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "api/zorapi.h"
#include "common/ut/base/rc.h"
#include "plugin/image/common/imgqueue.h"
#include "plugin/image/common/imgrc.h"
#include "plugin/image/common/imgsend.h"
#include "plugin/image/common/imgtrace.h"
#include "plugin/image/common/imgutil.h"
#include "plugin/image/common/num64.h"

namespace {

// Both threads of one attempt read the same block and neither frees it: LbSendDataObj owns it and
// deletes it only once threadsLive is 0.
struct ThreadArgs {
  imgSendCtx* ctx;
  uint8_t objType;
};

void yieldBriefly() { sched_yield(); }

void* ProduceDataFromDev(void* arg);
void* ProduceDataFromOBD(void* arg);
void* ConsumeDataToVorn(void* arg);

// The end of an image thread: its code and done flag, the other side woken, and last the
// live count, after which the thread touches nothing of the control object.
void producerLeaves(CtrlObject* c, int16_t rc) {
  // The code is stored before the done flag, so a consumer that sees prodDone set reads the final
  // prodRc.
  c->prodRc.store(rc);
  c->prodDone.store(1);
  imgPostToConThread(c);
  imgPostToWaitThread(c);
  c->threadsLive.fetch_sub(1);
}

// A snapshot status thread's report: true when it stops the thread, with the code in rc.
// A stop without a code still leaves the image short: never a success.
bool snapshotStops(CtrlObject* c, int16_t* rc) {
  if (c->snapStatus == nullptr || __atomic_load_n(&c->snapStatus->status, __ATOMIC_ACQUIRE) == 0) return false;
  bool keepGoing = true;
  int16_t code = 0;
  // A nonzero h stops the thread with h even if keepGoing is still true; otherwise a cleared
  // keepGoing stops it with code, or with IMG_RC_SNAP_OTHER when code is 0.
  int16_t h = imgHandleSnapshotStatus(c, &keepGoing, &code);
  if (h == 0 && keepGoing) return false;
  *rc = h != 0 ? h : (code != 0 ? code : int16_t{IMG_RC_SNAP_OTHER});
  return true;
}

}  // namespace

// Works in place on ASCII a to z only; a null or empty text is left alone.
void imgToUpper(char* text) {
  for (; text != nullptr && *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

// Turns a colon-separated list into four switches, ignoring case and unknown words. Null gives
// 1,1,1,0, while an empty string gives all zeros; "progress1:last" gives 0,1,0,1. NONE at any
// position clears what came before and ends the parse, so "PROGRESS1:NONE:LAST" gives all zeros.
void imgParseProgMatrix(const char* value, int32_t m[4]) {
  m[0] = m[1] = m[2] = m[3] = 0;
  if (value == nullptr) {
    m[0] = m[1] = m[2] = 1;
    return;
  }
  // strtok_r writes into the text it splits, and value may be the environment's own string, so the
  // split runs on a copy.
  char work[100];
  imgStrCopy(work, sizeof work, value);
  char* save = nullptr;
  for (char* tok = strtok_r(work, ":", &save); tok != nullptr; tok = strtok_r(nullptr, ":", &save)) {
    char t[56];
    imgStrCopy(t, sizeof t, tok);
    imgToUpper(t);
    if (std::strcmp(t, "NONE") == 0) {
      m[0] = m[1] = m[2] = m[3] = 0;
      return;
    }
    if (std::strcmp(t, "PROGRESS1") == 0) m[1] = 1;
    else if (std::strcmp(t, "PROGRESS2") == 0) m[2] = 1;
    else if (std::strcmp(t, "LAST") == 0) m[3] = 1;
  }
}

int16_t imgFillProgMatrix(int32_t matrix[4]) {
  imgParseProgMatrix(std::getenv("ZOR_IMAGE_STATUS"), matrix);
  return 0;
}

namespace {

// A producer waits while the consumer runs and every slot is full: true when it is to
// stop (a termination, -1, or a failed wait, its code in rc).
bool producerWaitStops(CtrlObject* c, DFcgQueue* q, int16_t* rc) {
  // A false result does not mean a free slot: it also comes when the consumer is done, and
  // terminating is looked at only while the queue is full. The callers therefore test both again.
  while (c->conDone.load() == 0 && q->GetNumAvailable() >= IMG_QUEUE_SLOTS) {
    if (terminating.load()) {
      *rc = -1;
      return true;
    }
    if (c->useConditions) {
      if (int w = imgProdThreadWait(c); w != 0) {
        *rc = static_cast<int16_t>(w);
        return true;
      }
    } else {
      yieldBriefly();
    }
  }
  return false;
}


// Copies the volume, or just its listed extents, into the queue slots. volBudget is what may still
// be read in total and extBudget what is left of the current extent; without a list the whole
// volume counts as one extent. Each way out passes through producerLeaves, because LbSendDataObj
// waits until threadsLive reaches 0.
void* ProduceDataFromDev(void* arg) {
  auto* a = static_cast<ThreadArgs*>(arg);
  imgSendCtx* ctx = a->ctx;
  CtrlObject* c = ctx->ctrl;
  DFcgQueue* q = c->queue;
  lvAttrib* attr = &c->volAttr;
  ImgFileHandle* fh = &c->volHandle;
  uint64_t volBudget = d64Value(attr->size);
  const DmUsedBlkList* ext = attr->usedBlocks;
  uint64_t extBudget;
  if (ext != nullptr) {
    // Extent start and length are counted in blocks; the file position and the budgets are in
    // bytes.
    psSetFilePtr(fh, static_cast<int64_t>(ext->start * IMG_BLOCK), 0);
    extBudget = ext->length * IMG_BLOCK;
  } else {
    psSetFilePtr(fh, 0, 0);
    extBudget = volBudget;
  }
  if (q == nullptr || q->GetBufSize() == 0) {
    producerLeaves(c, IMG_RC_BAD_HANDLE);
    return nullptr;
  }
  int slot = 0, failures = 0;
  int16_t rc = 0;
  bool first = true;
  for (;;) {
    // A waiting consumer is woken before this thread may go to sleep itself, so that the two do
    // not wait for each other. On the first pass nothing has been filled yet.
    if (!first && c->conWaiting.load()) imgPostToConThread(c);
    first = false;
    if (producerWaitStops(c, q, &rc)) break;
    if (terminating.load()) {
      rc = -1;
      break;
    }
    if (snapshotStops(c, &rc)) break;
    // The code stays 0 because LbSendDataObj looks at prodRc first; a code here would hide the
    // consumer's own reason for stopping.
    if (c->conDone.load() != 0) {
      imgTracef(c->apiHandle, IMG_TR_IMAGE_THREAD, "Producer stopped since consumer was done.");
      rc = 0;
      break;
    }
    if (volBudget == 0 || (extBudget == 0 && (ext == nullptr || ext->next == nullptr))) {
      rc = 0;
      break;
    }
    // Producer and consumer both start at 0 and step with imgNextSlot before each use, so slots
    // are sent in the order they were filled.
    slot = imgNextSlot(slot);
    if (q->AcquireBufMutex(slot) != 0) {
      rc = IMG_RC_SYSCALL;
      break;
    }
    for (;;) {
      // A read never crosses the end of an extent or of the volume: with a 256000-byte buffer,
      // 1000000 bytes of volume left and 100000 of the extent, want is 100000.
      uint64_t want = q->GetBufSize();
      if (want > volBudget) want = volBudget;
      if (want > extBudget) want = extBudget;
      uint32_t size = static_cast<uint32_t>(want);
      int16_t r = psGetBuffer(attr->snapshot, attr->fsName, fh, q->GetBufPtr(slot), &size);
      if (r == IMG_RC_READ_AGAIN) {
        // Asked to read again: once at once, then counted as a failed read.
        size = static_cast<uint32_t>(want);
        r = psGetBuffer(attr->snapshot, attr->fsName, fh, q->GetBufPtr(slot), &size);
      }
      if (r == IMG_RC_MORE) {
        // IMG_RC_MORE is the good case, and size now holds the bytes really read. The budgets drop
        // by that amount, so after a short read the next slot goes on with the rest.
        q->UpdBufLen(size, slot);
        volBudget -= size;
        extBudget -= size;
        // The next extent is entered as soon as this one is used up. Extents need not adjoin,
        // hence the new file position, and the end test at the top of the loop then sees the fresh
        // budget.
        if (extBudget == 0 && ext != nullptr && ext->next != nullptr) {
          ext = ext->next;
          psSetFilePtr(fh, static_cast<int64_t>(ext->start * IMG_BLOCK), 0);
          extBudget = ext->length * IMG_BLOCK;
        }
        rc = 0;
        break;
      }
      if (r == IMG_RC_END_OF_DATA) {
        q->UpdBufLen(0, slot);
        rc = IMG_RC_END_OF_DATA;
        break;
      }
      // failures runs over the whole volume, not one buffer: the first four failed reads are tried
      // again into the same slot, and the fifth ends the thread with its code. Other codes end it
      // at once.
      if ((r == IMG_RC_READ || r == IMG_RC_READ_AGAIN) && ++failures < 5) continue;
      rc = r;
      break;
    }
    if (rc == IMG_RC_END_OF_DATA) {
      q->ReleaseBufMutex(slot);
      // A volume shorter than its extents: the stream is not what the extent list says.
      rc = volBudget == 0 ? 0 : IMG_RC_READ;
      break;
    }
    if (rc != 0) {
      q->ReleaseBufMutex(slot);
      break;
    }
    // The slot is released before the count is raised, since the consumer goes by the count and
    // would otherwise find the slot still locked.
    if (q->ReleaseBufMutex(slot) != 0 || q->AcquireNumMutex() != 0) {
      rc = IMG_RC_SYSCALL;
      break;
    }
    q->UpdNumAvailable(0);
    q->ReleaseNumMutex();
    if (c->conWaiting.load()) imgPostToConThread(c);
  }
  producerLeaves(c, rc);
  return nullptr;
}

// Fills the queue from the file named in obdName instead of the volume. There are no budgets and
// no repeated reads: the file's end is the normal finish, and any other code but IMG_RC_MORE stops
// the thread.
void* ProduceDataFromOBD(void* arg) {
  auto* a = static_cast<ThreadArgs*>(arg);
  CtrlObject* c = a->ctx->ctrl;
  DFcgQueue* q = c->queue;
  if (c->obdName[0] == '\0' || c->obdSize == 0) {
    producerLeaves(c, 4170);
    return nullptr;
  }
  ImgFileHandle fh;
  psInitFileHandle(&fh);
  int16_t rc = psOpen(c->obdName, &fh, 1, 0);
  if (rc != 0 || q == nullptr || q->GetBufSize() == 0) {
    producerLeaves(c, rc != 0 ? rc : int16_t{IMG_RC_BAD_HANDLE});
    return nullptr;
  }
  int slot = 0;
  for (;;) {
    if (c->conWaiting.load()) imgPostToConThread(c);
    if (producerWaitStops(c, q, &rc)) break;
    if (terminating.load()) {
      rc = -1;
      break;
    }
    if (snapshotStops(c, &rc)) break;
    if (c->conDone.load() != 0) {
      rc = 0;
      break;
    }
    slot = imgNextSlot(slot);
    if (q->AcquireBufMutex(slot) != 0) {
      rc = IMG_RC_SYSCALL;
      break;
    }
    uint32_t size = q->GetBufSize();
    int16_t r = psGetBuffer(0, c->obdName, &fh, q->GetBufPtr(slot), &size);
    if (r != IMG_RC_MORE) {
      q->UpdBufLen(0, slot);
      // This slot was never counted as available, so the consumer does not send it.
      q->ReleaseBufMutex(slot);
      rc = r == IMG_RC_END_OF_DATA ? 0 : r;
      break;
    }
    q->UpdBufLen(size, slot);
    q->ReleaseBufMutex(slot);
    if (q->AcquireNumMutex() != 0) {
      rc = IMG_RC_SYSCALL;
      break;
    }
    q->UpdNumAvailable(0);
    q->ReleaseNumMutex();
  }
  psClose(&fh);
  producerLeaves(c, rc);
  return nullptr;
}

// Reports to the host, and does nothing without a callback. The host stops the send only by
// answering abort with exactly 1, and only where the caller passed a stop pointer. An answer with
// a structure version above 1 is ignored whole, its abort included.
void progressCallback(imgSendCtx* ctx, uint32_t kind, uint64_t bytes, uint64_t before, uint64_t after,
                      bool* stop) {
  if (ctx->cb == nullptr) return;
  piImgCallBackIn in{};
  piImgCallBackOut out{};
  in.structVersion = 1;
  in.imgHandle = ctx->ctrl->handle;
  in.cbStyle = ctx->in->cbStyle;
  in.kind = kind;
  in.byteCount = bytes;
  in.processedInc = before;
  in.sentInc = after;
  in.data = ctx->in->piImgCallBackDataP;
  in.imgP = ctx->in->imgP;
  in.msgNum = PI_IMG_NO_MSG;
  out.structVersion = 1;
  ctx->cb(&in, &out);
  if (out.structVersion > 1) {
    imgTracef(ctx->ctrl->apiHandle, IMG_TR_IMAGE, "progress reply version %u ignored (%d)", out.structVersion,
              IMG_RC_STRUCT_VERSION);
    return;
  }
  if (out.abort == 1 && stop) *stop = true;
}

// The consumer waits while the producer runs and the queue is empty: true when it is to
// stop (a termination, -1, or a failed wait, its code in rc).
bool consumerWaitStops(CtrlObject* c, DFcgQueue* q, int16_t* rc) {
  // False means data is queued or the producer is done. In the second case the queue may still be
  // empty, which the caller checks.
  while (c->prodDone.load() == 0) {
    if (terminating.load()) {
      *rc = -1;
      return true;
    }
    if (!q->isQueueEmpty()) return false;
    if (c->useConditions) {
      if (int w = imgConThreadWait(c); w != 0) {
        *rc = static_cast<int16_t>(w);
        return true;
      }
    } else {
      yieldBriefly();
    }
  }
  return false;
}

// Sends the filled slots to the API in order and keeps three byte counts: before as read, after as
// sent, and sinceReport as sent since the last progress call. All paths meet at the end, where the
// final report, the code and the live count are handled.
void* ConsumeDataToVorn(void* arg) {
  auto* a = static_cast<ThreadArgs*>(arg);
  imgSendCtx* ctx = a->ctx;
  CtrlObject* c = ctx->ctrl;
  DFcgQueue* q = c->queue;
  int32_t matrix[4];
  int16_t rc = 0;
  uint64_t sinceReport = 0, before = 0, after = 0;
  DFcgTimer timer;
  if (imgFillProgMatrix(matrix) != 0) {
    rc = IMG_RC_NO_MEMORY;
  } else if (ctx->in->readSize == 0 || q == nullptr) {
    rc = IMG_RC_BAD_HANDLE;
  } else {
    // With an interval of 0 or less the timer never pops, so no cbMsg_Progress calls are made.
    timer.dsStartTimer(ctx->in->progressInterval);
    int slot = 0;
    for (;;) {
      if (c->prodWaiting.load()) imgPostToProdThread(c);
      if (consumerWaitStops(c, q, &rc)) break;
      if (terminating.load()) {
        rc = -1;
        break;
      }
      if (c->prodDone.load() != 0) {
        // After a producer error the filled slots are dropped, because LbSendDataObj will end the
        // transaction with vote 2. The code stays 0 here, as prodRc already carries the reason.
        if (c->prodRc.load() != 0) {
          imgTracef(c->apiHandle, IMG_TR_IMAGE_THREAD, "Consumer stopped due to prod error");
          rc = 0;
          break;
        }
        // A producer that ended well may leave filled slots behind, so the loop runs on until the
        // queue is empty.
        if (q->isQueueEmpty()) {
          rc = 0;
          break;
        }
      }
      if (snapshotStops(c, &rc)) break;
      slot = imgNextSlot(slot);
      if (q->AcquireBufMutex(slot) != 0) {
        rc = IMG_RC_SYSCALL;
        break;
      }
      DataBlk blk{};
      blk.stVersion = 3;
      blk.bufferLen = q->GetBufLen(slot);
      blk.bufferPtr = reinterpret_cast<char*>(q->GetBufPtr(slot));
      int16_t s = kvtSendData(c->apiHandle, &blk);
      if (s != 0) {
        q->ReleaseBufMutex(slot);
        rc = s;
        break;
      }
      before += blk.numBytes;
      // A compressed count of 0 means the block went out as it was. For 1000 bytes sent as 400,
      // before grows by 1000 and after by 400; with no compressed count both grow by 1000.
      uint64_t sent = blk.numBytesCompressed != 0 ? blk.numBytesCompressed : blk.numBytes;
      after += sent;
      sinceReport += sent;
      // The switch is tested first because a popped timer restarts itself.
      if (matrix[1] && timer.dsHasTimerPopped()) {
        bool abort = false;
        progressCallback(ctx, cbMsg_Progress, sinceReport, 0, 0, &abort);
        sinceReport = 0;
        if (abort) {
          q->ReleaseBufMutex(slot);
          rc = IMG_RC_USER_ABORT;
          break;
        }
      }
      q->UpdBufLen(0, slot);
      // The count's mutex is taken inside the slot's mutex here. The producer gives up its slot
      // before it asks for the count, so the two cannot block each other in a circle.
      if (q->AcquireNumMutex() != 0) {
        q->ReleaseBufMutex(slot);
        rc = IMG_RC_SYSCALL;
        break;
      }
      q->UpdNumAvailable(1);
      q->ReleaseNumMutex();
      if (q->ReleaseBufMutex(slot) != 0) {
        rc = IMG_RC_SYSCALL;
        break;
      }
    }
  }
  // This runs after failures too and brings the bytes not yet reported together with both totals.
  // The null stop pointer means an abort answered here has no effect.
  if (matrix[2]) progressCallback(ctx, cbMsg_ProgressBytes, sinceReport, before, after, nullptr);
  timer.dsStopTimer();
  c->conRc.store(rc);
  c->conDone.store(1);
  imgPostToProdThread(c);
  imgPostToWaitThread(c);
  c->threadsLive.fetch_sub(1);
  return nullptr;
}

// The host's answer to the statistics is not read, so it cannot stop anything at this point.
void sendStats(imgSendCtx* ctx, const kvtEndSendObjExOut_t& end) {
  if (ctx->cb == nullptr) return;
  piImgCallBackIn in{};
  piImgCallBackOut out{};
  in.structVersion = 1;
  in.imgHandle = ctx->ctrl->handle;
  in.cbStyle = ctx->in->cbStyle;
  in.kind = cbMsg_Statistics;
  // The data object's bytes were counted as they went (the progress totals): the end
  // statistics carry them only in the sent total, never again as an increment.
  in.sentInc = 0;
  in.lanFreeInc = d64Value(end.totalLFBytesSent);
  in.statsFlag = end.objDeduplicated ? 1 : 0;
  in.dedup[0] = d64Value(end.totalDedupSize);
  in.dedup[1] = d64Value(end.totalDedupSize);
  in.dedup[2] = d64Value(end.totalCompressSize);
  in.dedup[3] = d64Value(end.totalCompressSize);
  in.sentTotal = d64Value(end.totalBytesSent);
  in.imgP = ctx->in->imgP;
  in.msgNum = PI_IMG_NO_MSG;
  out.structVersion = 1;
  ctx->cb(&in, &out);
}

}  // namespace

// Sends one object in a transaction of its own: begin, join the group if there is a leader, bind,
// start the send, run the two threads, then end with vote 1 or 2. A failed step mostly goes on to
// the second attempt, which is made only with deduplication disabled and if imgRetryStep agrees.
// Failures to set up the queue or threads return at once.
int16_t LbSendDataObj(imgSendCtx* ctx, uint8_t objType) {
  CtrlObject* c = ctx->ctrl;
  uint32_t h = c->apiHandle;
  int16_t rc = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) {
      checkTerminate(c);
      // The setting stays in ctx, so the second attempt's kvtSendObj gets it, and nothing here
      // puts the old value back.
      if (rc == RC_DATA_GREW) ctx->objAttr.compressOw = 2;
      if (!ctx->in->bDisableDeduplication) {
        // With deduplication no second attempt is made; the real code stays in the trace.
        int16_t shown = (rc == 255 || rc == 257) ? RC_DEDUP_RETRY2 : RC_DEDUP_RETRY;
        char msg[ZOR_MAX_RC_MSG_LENGTH + 1] = "";
        kvtRCMsg(h, rc, msg);
        char line[1200];
        std::snprintf(line, sizeof line, "LbSendDataObj(): rc %d (%s) reported as %d", rc, msg, shown);
        imgPlainTrace("%s", line);
        imgLogText(line, h);
        return shown;
      }
      if (!imgRetryStep(ctx, "LbSendDataObj", rc, true)) return rc;
    }
    rc = kvtBeginTxn(h);
    if (rc != 0) {
      char text[IMG_MSG_LEN];
      imgRCMsg(IMG_RC_BEGINTXN, text);
      imgTracef(h, IMG_TR_APPL, "LbSendDataObj(): %s rc %d", text, rc);
      continue;
    }
    kvtObjName name{};
    imgFillObjName(ctx->group, ctx->second, ctx->volume, objType, &name);
    if (c->groupLeader && objType != IMG_OBJ_FULL) {
      kvtGroupHandlerIn_t g{};
      kvtGroupHandlerOut_t go{};
      g.stVersion = 1;
      g.kvtHandle = h;
      g.groupType = ZOR_GROUPTYPE_PEER;
      g.actionType = ZOR_GROUP_ADD;
      g.memberType = 2;
      g.leaderObjId = c->leaderId;
      g.objNameP = &name;
      go.stVersion = 1;
      rc = kvtGroupHandler(&g, &go);
      if (rc != 0) {
        uint16_t reason;
        // Ends the transaction but keeps the group call's code in rc, which the next attempt or
        // the caller needs.
        kvtEndTxn(h, 2, &reason);
        continue;
      }
    }
    kvtBindMCResult bind{};
    bind.stVersion = 1;
    rc = kvtBindMC(h, &name, stBackup, &bind);
    // rc is shared by both calls, so this records which of them failed and thus which message is
    // traced.
    const bool bound = rc == 0;
    if (rc == 0) rc = kvtSendObj(h, static_cast<kvtSendType>(ctx->in->sendType), nullptr, &name, &ctx->objAttr,
                                 nullptr);
    if (rc != 0) {
      uint8_t vote = rc == RC_CONFIRM_NO ? 1 : 2;
      kvtEndTxnExIn_t ei{};
      kvtEndTxnExOut_t eo{};
      ei.stVersion = 1;
      ei.kvtHandle = h;
      ei.vote = vote;
      eo.stVersion = 3;
      int16_t e = kvtEndTxnEx(&ei, &eo);
      // RC_CONFIRM_NO is ended with vote 1, and if the transaction was then aborted, the reason
      // given replaces the general code.
      if (rc == RC_CONFIRM_NO && e == ZOR_RC_TXN_ABORTED) rc = static_cast<int16_t>(eo.reason);
      char text[IMG_MSG_LEN];
      imgRCMsg(bound ? IMG_RC_SENDOBJ : IMG_RC_BINDMC, text);
      imgTracef(h, IMG_TR_APPL, "LbSendDataObj(): %s rc %d", text, rc);
      continue;
    }
    DFcgQueue* queue = new (std::nothrow) DFcgQueue;
    ThreadArgs* args = new (std::nothrow) ThreadArgs{ctx, objType};
    int q = queue ? queue->InitializeQueue(ctx->in->readSize) : -1;
    if (queue == nullptr || args == nullptr || q != 0) {
      delete queue;
      delete args;
      // The send is already open, so it has to be closed with vote 2 before leaving.
      closeSend(h, 2, "LbSendDataObj", nullptr);
      return q == -1 || queue == nullptr || args == nullptr ? IMG_RC_NO_MEMORY : IMG_RC_SYSCALL;
    }
    c->queue = queue;
    // Everything is reset before the first thread starts: a conDone left at 1 by an earlier
    // attempt would stop the new producer at once. threadsLive starts at 2, so a producer that
    // ends early cannot bring it to 0 before the consumer exists.
    c->prodDone.store(0);
    c->conDone.store(0);
    c->prodRc.store(0);
    c->conRc.store(0);
    c->fillBadSectors = ctx->in->fillBadSectors;
    if (c->waitCond) c->waitCond->posted = 0;
    c->threadsLive.store(2);
    pthread_t tid;
    // The threads are detached and cannot be joined; threadsLive is the only sign that they have
    // ended.
    if (psImgThreadCreate(&tid, 1, objType == IMG_OBJ_OBF_DATA ? ProduceDataFromOBD : ProduceDataFromDev,
                          args) != 0) {
      c->threadsLive.store(0);
      c->prodDone.store(1);
      c->conDone.store(1);
      c->queue = nullptr;
      delete queue;
      delete args;
      closeSend(h, 2, "LbSendDataObj", nullptr);
      return IMG_RC_SYSCALL;
    }
    if (psImgThreadCreate(&tid, 1, ConsumeDataToVorn, args) != 0) {
      c->conDone.store(1);
      // Counts off the consumer that never started: 2 becomes 1, and the running producer, which
      // still uses queue and args, brings it to 0.
      c->threadsLive.fetch_sub(1);
      while (c->threadsLive.load() != 0) yieldBriefly();
      c->queue = nullptr;
      delete queue;
      delete args;
      closeSend(h, 2, "LbSendDataObj", nullptr);
      return IMG_RC_SYSCALL;
    }
    // Wait for both threads to be entirely gone before their queue and arguments go.
    if (c->useConditions && c->waitCond != nullptr && imgAcquireMutex(c->waitCond->mutex) == 0) {
      while (c->threadsLive.load() != 0) {
        // Each thread posts first and lowers threadsLive afterwards, so a wake-up can find the
        // count still above 0 with no further post to come. The 500 ms limit makes the loop look
        // again, and clearing posted lets the next wait really wait.
        int w = imgTimedWaitCb(c->waitCond, 500);
        c->waitCond->posted = 0;
        if (w != 0 && w != IMG_RC_WAIT_TIMEOUT) break;
      }
      imgReleaseMutex(c->waitCond->mutex);
    } else {
      c->useConditions = 0;
    }
    while (c->threadsLive.load() != 0) yieldBriefly();
    checkTerminate(c);
    if (c->blockListChanged.load()) imgShowMessage(ctx->cb, c->handle, ctx->in->cbStyle, ctx->in->imgP, 2026,
                                                   ctx->volume);
    c->queue = nullptr;
    delete queue;
    delete args;

    kvtEndSendObjExOut_t end{};
    int16_t prod = c->prodRc.load(), con = c->conRc.load();
    bool stats = true;
    // The producer's code comes first: with an incomplete image the consumer's result does not
    // matter.
    if (prod != 0) {
      closeSend(h, 2, "LbSendDataObj", &end);
      rc = prod;
      stats = false;
    } else if (con == 0 || con == RC_CONFIRM_NO) {
      int16_t cl = closeSend(h, 1, "LbSendDataObj", &end);
      rc = cl;
      stats = cl == 0;
    } else if (con == IMG_RC_USER_ABORT || con == RC_DATA_GREW) {
      // The result of the close is dropped, because con steers what follows: a user abort returns
      // at once, and RC_DATA_GREW changes the setting for a second attempt.
      closeSend(h, 2, "LbSendDataObj", &end);
      rc = con;
    } else {
      int16_t cl = closeSend(h, 2, "LbSendDataObj", &end);
      // A failed close outranks the consumer's code; otherwise con is kept, so an aborted send is
      // not reported as 0.
      rc = cl != 0 ? cl : con;
      stats = cl == 0;
    }
    if (stats) sendStats(ctx, end);
    if (rc == 0) return 0;
    if (rc == IMG_RC_USER_ABORT) return RC_USER_ABORT;
  }
  return rc;
}
