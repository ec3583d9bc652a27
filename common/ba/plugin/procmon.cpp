// Process list and process monitor.
#include "common/ba/plugin/procmon.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "common/ba/status/restcbkind.h"
#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/cu/curemote.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr unsigned kPollMs = 3000;

// The wait between reports when the caller names none: 3 seconds, or a shorter one from
// the environment (ZOR_PROCMON_POLL_MS, 1 to 3,000; tests use it to follow processes
// quickly).  Set-uid programs take the default.
unsigned defaultPollMs() {
  const char* v = secure_getenv("ZOR_PROCMON_POLL_MS");
  if (v == nullptr || *v == '\0') return kPollMs;
  char* end = nullptr;
  const unsigned long ms = std::strtoul(v, &end, 10);
  if (*end != '\0' || ms == 0 || ms > kPollMs) return kPollMs;
  return static_cast<unsigned>(ms);
}

// Status sub-codes of the backup style.
enum : int32_t { ST_STARTED = 10, ST_ENDING = 12, ST_ENDED = 13 };

// One progress report of the server.
struct Progress {
  uint32_t processNum = 0;
  nfDate date = {};
  uint32_t elapsed = 0;
  uint64_t bytes = 0;
  uint8_t state = 0;
  uint8_t result = 0;
  uint8_t percent = 0;
  uint16_t delay = 0;
};

class Monitor {
 public:
  explicit Monitor(monProcSpec_t* s) : s_(s) {}

  int run() {
    const unsigned poll = s_->pollMs ? s_->pollMs : defaultPollMs();
    for (;;) {
      psThreadDelay(poll);
      SessLockGuard hold(s_->sess);
      Progress p;
      int rc = cuSendRemoteOpProgress(s_->sess, s_->token);
      if (rc == 0)
        rc = cuGetRemoteOpProgressResp(s_->sess, &p.processNum, &p.date, &p.elapsed, &p.bytes, &p.state, &p.result,
                                       &p.percent, &p.delay);
      if (rc != 0) {
        hold.unlock();
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "monitorProcess(): progress verb failed, rc %d\n", rc);
        return rc;
      }
      // The growth since the last report (all of it the first time).
      growth_ = first_ || p.bytes < lastBytes_ ? p.bytes : p.bytes - lastBytes_;
      first_ = false;
      lastBytes_ = p.bytes;
      rc = s_->rsCallback ? restoreStyle(p) : backupStyle(p);
      hold.unlock();
      if (rc >= 0) return rc;
    }
  }

 private:
  // -1 goes on; anything else ends the monitor with it.
  int backupStyle(const Progress& p) {
    TxnBlock* b = s_->txnBlock;
    auto cb = [&](int code, void* rec) { return s_->baCallback(code, static_cast<TxnBlock*>(rec), s_->userData); };
    auto timer = [&]() {
      _TimerMsg t = {};
      t.subType = TIMER_PERCENT;
      t.bytes = growth_;
      t.bytes2 = p.bytes;
      t.percent = p.percent;
      t.elapsedUs = static_cast<double>(p.elapsed) * 1e6;
      return cb(BA_CB_TIMER, &t);
    };
    auto status = [&](int32_t sub) {
      status_.subCode = sub;
      status_.fileSpec = s_->objName;
      status_.number = static_cast<int32_t>(p.processNum);
      status_.resultCode = p.result;
      return cb(BA_CB_STATUS, &status_);
    };
    auto ending = [&](int32_t objRc) {
      if (b) {
        b->objName = s_->objName;
        b->objRc = objRc;
        b->bytesSent = p.bytes;
      }
    };
    switch (p.state) {
      case 1:
        if (status(status_.subCode) == RC_USER_ABORT) return RC_USER_ABORT;
        return timer() == RC_USER_ABORT ? RC_USER_ABORT : -1;
      case 4:
        return status(ST_STARTED) == RC_USER_ABORT ? RC_USER_ABORT : -1;
      case 9:
        if (status_.subCode != ST_ENDING && status(ST_ENDING) == RC_USER_ABORT) return RC_USER_ABORT;
        return timer() == RC_USER_ABORT ? RC_USER_ABORT : -1;
      case 10:
        if (status_.subCode != ST_ENDED && status(ST_ENDED) == RC_USER_ABORT) return RC_USER_ABORT;
        return -1;
      case 5:
        if (b && b->objRc == 1) return -1;  // told once per wait
        if (b) b->objRc = 1;
        return cb(BA_CB_WAIT, b) == RC_USER_ABORT ? RC_USER_ABORT : -1;
      case 2:
        timer();
        ending(0);
        cb(BA_CB_PROCESSED, b);
        cb(BA_CB_SENT, b);
        cb(BA_CB_COMMITTED, b);
        return 0;
      case 3:
        timer();
        ending(RC_USER_ABORT);
        cb(BA_CB_PROCESSED, b);
        cb(BA_CB_FAILED, b);
        return RC_USER_ABORT;
      case 6: case 7: case 8:
        timer();
        ending(p.result);
        cb(BA_CB_PROCESSED, b);
        cb(BA_CB_FAILED, b);
        return 0;
      default:
        if (b && b->objRc == 1) b->objRc = 0;  // a later wait is told again
        return -1;
    }
  }

  int restoreStyle(const Progress& p) {
    rCallBackData* r = s_->rcbData;
    auto call = [&](int kind, int code, uint64_t amount, int flag) {
      return s_->rsCallback(kind, r, s_->userData, code, amount, 0.0, flag);
    };
    auto update = [&]() {
      if (r && r->remoteOp) {
        RemoteOpRecord* o = r->remoteOp;
        o->kind = static_cast<int32_t>(p.processNum);
        std::memcpy(o->date, &p.date, sizeof o->date);
        o->elapsed = p.elapsed;
        o->value = growth_;
        o->flag1 = p.percent;
        o->flag2 = p.state;
        o->flag3 = p.result;
      }
      return call(RESTCB_MONITOR_PROGRESS, 0, growth_, 0);
    };
    // The ending notices name the operation's object (the record holds the names for
    // the notice only: the caller's name object may go before the record does).
    auto namedCall = [&](int kind, int code, uint64_t amount, int flag) {
      const fileSpec_t* f = s_->objName;
      if (!r || !f) return call(kind, code, amount, flag);
      char *fs = r->srcFs, *hl = r->srcHl, *ll = r->srcLl;
      r->srcFs = f->fs;
      r->srcHl = f->hl;
      r->srcLl = f->ll;
      const int a = call(kind, code, amount, flag);
      r->srcFs = fs;
      r->srcHl = hl;
      r->srcLl = ll;
      return a;
    };
    if (p.state != 5) waiting_ = false;
    switch (p.state) {
      case 1: case 4:
        return update() == RC_USER_ABORT ? RC_USER_ABORT : -1;
      case 2:
        update();
        call(RESTCB_RESTORED, RC_NO_MORE, p.bytes, 1);
        namedCall(RESTCB_FINISHED, 0, 0, 0);
        return 0;
      case 3:
        update();
        namedCall(RESTCB_FAILED, RC_USER_ABORT, 0, 0);
        return RC_USER_ABORT;
      case 5:
        if (waiting_) return -1;
        waiting_ = true;
        return call(RESTCB_WAITING, 0, 0, 0) == RC_USER_ABORT ? RC_USER_ABORT : -1;
      case 6: case 7: case 8:
        update();
        namedCall(RESTCB_FAILED, p.result, 0, 0);
        // Ended: with its result code, or with 0 when it carries none (as the backup
        // style ends).
        return p.result;
      default:
        return -1;
    }
  }

  monProcSpec_t* s_;
  StatusCallbackInfo status_ = {};
  uint64_t lastBytes_ = 0;
  uint64_t growth_ = 0;
  bool first_ = true;
  bool waiting_ = false;
};

}  // namespace

ProcessList_t* new_ProcessList() {
  auto* list = static_cast<ProcessList_t*>(ZORCALLOC(1, sizeof(ProcessList_t)));
  if (list == nullptr) return nullptr;
  auto* priv = static_cast<ProcessListPriv_t*>(ZORCALLOC(1, sizeof(ProcessListPriv_t)));
  if (priv == nullptr) {
    ZORFREE(list);
    return nullptr;
  }
  priv->pool = ZORPCREATE(8);
  priv->table = priv->pool >= 0 ? new_LinkedList(nullptr, 0) : nullptr;
  if (priv->table == nullptr) {
    if (priv->pool >= 0) ZORPDESTROY(priv->pool);
    ZORFREE(priv);
    ZORFREE(list);
    return nullptr;
  }
  list->pmAddProcessItem = pmAddProcessItem;
  list->pmGetNumEntries = pmGetNumEntries;
  list->pmGetItemAt = pmGetItemAt;
  list->priv = priv;
  return list;
}

void delete_ProcessList(ProcessList_t* list) {
  assert(list != nullptr && list->priv != nullptr);
  if (list == nullptr || list->priv == nullptr) return;
  pmRemTable(list);
  delete_LinkedList(list->priv->table);
  ZORFREE(list->priv);
  ZORFREE(list);
}

void pmRemTable(ProcessList_t* list) {
  if (list == nullptr || list->priv == nullptr) return;
  ProcessListPriv_t* p = list->priv;
  if (p->pool >= 0) ZORPDESTROY(p->pool);
  p->pool = -1;
  if (p->table && !p->table->llIsEmpty(p->table)) p->table->llDeleteAllItems(p->table);
}

ProcessEntry_t* pmCreateProcessEntry(ProcessList_t* list, ProcessInfo_t* info) {
  if (list == nullptr || list->priv == nullptr || info == nullptr || list->priv->pool < 0) return nullptr;
  auto* e = static_cast<ProcessEntry_t*>(mpAlloc(list->priv->pool, sizeof(ProcessEntry_t)));
  if (e == nullptr) return nullptr;
  std::memset(e, 0, sizeof *e);
  e->processNum = info->processNum;
  std::memcpy(e->token, info->token, sizeof e->token);
  e->startDate = info->startDate;
  e->moverType = info->moverType;
  e->opType = info->opType;
  StrCopyTrunc(e->srcFs, sizeof e->srcFs, info->srcFs);
  StrCopyTrunc(e->srcHl, sizeof e->srcHl, info->srcHl);
  StrCopyTrunc(e->srcLl, sizeof e->srcLl, info->srcLl);
  StrCopyTrunc(e->destFs, sizeof e->destFs, info->destFs);
  StrCopyTrunc(e->destHl, sizeof e->destHl, info->destHl);
  StrCopyTrunc(e->destLl, sizeof e->destLl, info->destLl);
  e->elapsed = info->elapsed;
  e->bytes = info->bytes;
  e->totalBytes = info->totalBytes;
  e->percent = info->percent;
  StrCopyTrunc(e->nodeName, sizeof e->nodeName, info->node);
  e->state = info->state;
  StrCopyTrunc(e->admin, sizeof e->admin, info->admin);
  e->displayFlags = info->displayFlags;
  return e;
}

ProcessEntry_t* pmAddProcessItem(ProcessList_t* list, ProcessInfo_t* info) {
  ProcessEntry_t* e = pmCreateProcessEntry(list, info);
  if (e == nullptr) return nullptr;
  e->node = list->priv->table->llInsertAtBottom(list->priv->table, e);
  return e->node ? e : nullptr;
}

uint16_t pmGetNumEntries(ProcessList_t* list) {
  if (list == nullptr || list->priv == nullptr || list->priv->table == nullptr) return 0;
  return static_cast<uint16_t>(list->priv->table->llGetNumItems(list->priv->table));
}

ProcessEntry_t* pmGetItemAt(ProcessList_t* list, uint16_t index) {
  if (index >= pmGetNumEntries(list)) return nullptr;
  LinkedList_t* t = list->priv->table;
  llNode_t* n = t->llGetItemAt(t, index);
  return n ? static_cast<ProcessEntry_t*>(t->llGetData(t, n)) : nullptr;
}

int pmGetProcessList(Sess_o* sess, ProcessList_t* list) {
  if (sess == nullptr || list == nullptr) return RC_INVALID_PARM;  // else dereferenced null
  auto* info = static_cast<ProcessInfo_t*>(ZORCALLOC(1, sizeof(ProcessInfo_t)));
  if (info == nullptr) return RC_NO_MEMORY;
  // All remote operations of the signed-on node.
  (void)cuBeginTxn(sess);
  int rc = cuSendRemoteOpQry(sess, info->node, 0);
  if (rc != 0) {
    ZORFREE(info);
    return rc;
  }
  bool added = false;
  for (;;) {
    std::memset(info, 0, sizeof *info);
    rc = cuGetRemoteOpQryResp(sess, &info->processNum, &info->startDate, info->token, sizeof info->token,
                              &info->moverType, &info->opType, info->srcFs, sizeof info->srcFs, info->srcHl,
                              sizeof info->srcHl, info->srcLl, sizeof info->srcLl, info->destFs, sizeof info->destFs,
                              info->destHl, sizeof info->destHl, info->destLl, sizeof info->destLl, &info->elapsed,
                              &info->bytes, &info->totalBytes, info->node, sizeof info->node, &info->state,
                              &info->percent, info->admin, sizeof info->admin, &info->displayFlags);
    if (rc != 0) break;  // the end of the answers, or a failure
    if (list->pmAddProcessItem(list, info) == nullptr) {
      delete_ProcessList(list);
      ZORFREE(info);
      return -1;
    }
    added = true;
  }
  ZORFREE(info);
  // The answers end with 121 (2 when there were none); anything else is a failure, not
  // an end of the list.
  if (rc != RC_NO_MORE && rc != RC_NOTHING_MATCHED) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "pmGetProcessList(): the answers ended with rc %d\n", rc);
    return rc;
  }
  return added ? 0 : 2;
}

int monitorProcess(monProcSpec_t* req) {
  // Without a session or a callback there is nothing to ask or to tell (else null would
  // be dereferenced).
  if (req == nullptr || req->sess == nullptr || (req->rsCallback == nullptr && req->baCallback == nullptr))
    return RC_INVALID_PARM;
  Monitor m(req);
  return m.run();
}
