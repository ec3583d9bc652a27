// A controller without threads, for the rules of the controller, its queue table and
// the monitor: a thread manager that records each start (and may refuse it) without
// running anything, and a main session that answers the feature map as told.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/ba/engine/bacontrl.h"
#include "common/ba/engine/bacpfm.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/mem/zormem.h"
#include "common/ut/fifo.h"

namespace enginetest {

struct FakeManager {
  Thread_o mgr{};
  struct Start {
    std::string name;
    thrdStart_t entry;
    Sess_o* session;
    fifoObject* queue;
  };
  std::vector<Start> starts;
  int refuseFrom = 0;  // starts from this number on (1 the first) are refused; 0 none

  FakeManager() {
    mgr.thrd_BeginNamedThread = &FakeManager::begin;
    mgr.thrd_AnyChildren = [](Thread_o*) { return 0; };
    mgr.priv = reinterpret_cast<ThrdmgrPriv*>(this);
  }
  static int begin(Thread_o* m, thrdStart_t entry, void* arg, pthread_attr_t*, const char* name, size_t) {
    auto* self = reinterpret_cast<FakeManager*>(m->priv);
    auto* r = static_cast<threadLaunchRecord*>(arg);
    self->starts.push_back({name ? name : "", entry, r->session, r->txnQ});
    if (self->refuseFrom && static_cast<int>(self->starts.size()) >= self->refuseFrom) return -1;
    // The thread ended at once.
    if (entry == callDoMThread2) r->controller->monitorDone = 1;
    --r->controller->liveThreads;
    ZORFREE(r);
    return 0;
  }
};

class FakeSession : public Sess_o {
 public:
  std::set<int> features = {6, 10};
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  bool sessTestFuncMap(int f) override { return features.count(f) != 0; }
  uint8_t sessGetUint8(int) override { return 0; }
  clientOptions* sessGetOptions() override { return nullptr; }
};

// A counter of the transaction-queue table, by its request code.
struct QCounter {
  const char* name;
  baCtype_t code;
};
inline std::ostream& operator<<(std::ostream& o, const QCounter& c) { return o << c.name; }
inline const QCounter kQConsumers{"Consumers", baC_QConsumers};
inline const QCounter kQConsumersCreated{"ConsumersCreated", baC_QConsumersCreated};
inline const QCounter kQDeathTokens{"DeathTokens", baC_QDeathTokens};
inline const QCounter kQConsumerInTransit{"ConsumerInTransit", baC_QConsumerInTransit};
inline const QCounter kQQuiesced{"Quiesced", baC_QQuiesced};
inline const QCounter kQRedirected{"Redirected", baC_QRedirected};
inline const QCounter kQDeferredTxns{"DeferredTxns", baC_QDeferredTxns};
inline const QCounter kQRetireTokens{"RetireTokens", baC_QRetireTokens};
inline const QCounter kQProducers{"Producers", baC_QProducers};
inline const QCounter kQSharing{"Sharing", baC_QSharing};
inline const QCounter kQIgnoreTokens{"IgnoreTokens", baC_QIgnoreTokens};

// A controller initialised over the fakes.
struct UnitController {
  FakeManager tm;
  FakeSession sess;
  int32_t finished = 0;
  ZccBackupController ctl;
  int init(int ru = 2, uint32_t flags = BAC_OWN_CONSUMER_SESSIONS, cliFuncState_t f = 0) {
    return ctl.bacInit(&tm.mgr, &finished, &sess, nullptr, flags, ru, f, 0);
  }
  // A registered queue with its bound of one entry.
  fifoObject* addQueue() {
    fifoObject* q = newfifoObject();
    q->fifoQchangeMaxQSize(-kFifoDefaultMaxQSize);
    EXPECT_EQ(ctl.bacTxnQRequest(&q, baC_QRegister, 0), 1);
    return q;
  }
  int get(fifoObject* q, const QCounter& c) { return ctl.bacTxnQRequest(&q, c.code, 0); }
  int add(fifoObject* q, const QCounter& c, int delta) { return ctl.bacTxnQRequest(&q, c.code, delta); }
  // The queue's entries from the head, tokens as "T", transactions as "x".
  static std::string entries(fifoObject* q) {
    std::string out;
    std::vector<void*> taken;
    void* e = nullptr;
    while (q->fifoQreturnNumEntries() > 0 && q->fifoQFlushing(&e) == 0) {
      taken.push_back(e);
      out += e == FIFO_DEATH_TOKEN ? "T" : "x";
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) q->fifoQpush(*it, 1);
    return out;
  }
};

}  // namespace enginetest
