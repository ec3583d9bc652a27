// A transaction producer with a queue of its own, for tests of what the backup decisions
// hand to it: the items of the transactions it queued, in order.
#pragma once

#include <string>
#include <vector>

#include "common/ba/status/txnblock.h"
#include "common/ba/txn/txncons.h"
#include "common/ba/txn/txnprod.h"
#include "common/filem/fmname.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"

namespace batest {

class Producer {
 public:
  Producer() {
    prod = tlNewProducerTxn(nullptr, nullptr, 0, nullptr);
    if (!prod) return;
    tlSetTxnQ(prod, &q);
    tlInitialzeEx(prod, 1ull << 40, 100, 0);
    ok = tlInit(prod, 0, 0) == 0;
  }
  ~Producer() {
    for (txnSpec_t* t : take()) tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
    tlDeleteProducerTxn(prod);
  }
  Producer(const Producer&) = delete;
  Producer& operator=(const Producer&) = delete;

  // One queued item: its kind and its object's file name.
  struct Item {
    int kind;
    std::string ll;
    bool operator==(const Item&) const = default;
  };
  // The items queued since the last call (the open transaction flushed first).
  std::vector<Item> items() {
    std::vector<Item> out;
    if (tlFlush(prod) != 0) return out;
    for (txnSpec_t* t : take()) {
      for (llNode_t* n = t->itemList ? t->itemList->head : nullptr; n; n = n->next) {
        const auto* b = static_cast<TxnBlock*>(n->data);
        out.push_back({b->type, b->objName && b->objName->ll ? b->objName->ll : ""});
      }
      tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
    }
    return out;
  }
  // The kinds of items().
  std::vector<int> kinds() {
    std::vector<int> out;
    for (const Item& i : items()) out.push_back(i.kind);
    return out;
  }
  txnProducerObject_t* prod = nullptr;
  bool ok = false;

 private:
  std::vector<txnSpec_t*> take() {
    std::vector<txnSpec_t*> out;
    void* e = nullptr;
    while (q.fifoQreturnNumEntries() > 0 && q.fifoQget(&e) == 0 && e) out.push_back(static_cast<txnSpec_t*>(e));
    return out;
  }
  fifoObject q;
};

}  // namespace batest
