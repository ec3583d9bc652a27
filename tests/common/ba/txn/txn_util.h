// A producer and a consumer transaction object on one session signed on to the stand-in:
// files made in a tree of the test's own, bound to the server's policy, handed to the
// producer, every queued transaction sent by the consumer on the test's thread and
// post-processed; the status callbacks recorded; the stored objects read back.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ba/txn/txncons.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/sessattr.h"
#include "common/ut/fifo.h"
#include "common/ut/base/funcstate.h"
#include "tests/common/standin_node.h"
#include "tests/common/test_files.h"

class DedupMT;
class dcObject;

namespace txntest {

// One callback the transaction logic made.
struct Seen {
  int code;
  int type;
  int objRc;
  std::string name;
  int subfileDelta = 0;    // the item's marks as the callback saw them
  int deduplicated = 0;
};

class TxnStandin : public ::testing::Test {
 protected:
  TxnStandin() : tree_("txntree") {}
  void TearDown() override;

  // Starts the server with extra configuration (options changed by tune first), signs
  // on and registers the tree's file space; false on failure.
  bool Start(const std::string& extra, const std::function<void(clientOptions&)>& tune = {});
  // A file of the tree with these bytes; its full name.
  std::string File(const std::string& name, const std::string& bytes);
  // Hands the file to the producer as kind (1 file, 4 link ...): tlBackObj's result.
  int Back(const std::string& name, int kind = 1);
  // The object hl+ll of the tree with its attributes bound for fn (null when it cannot
  // be read); the caller deletes it.
  fileSpec_t* Bound(const std::string& hl, const std::string& ll, cliFuncState_t fn, Attrib* a);
  // Starts the producer's next request (its information and an empty transaction).
  bool NextRequest(dsBackType_t kind = backType_Incremental);
  // tlEnd, then every queued transaction sent and post-processed: the sends' results.
  std::vector<int> SendAll();
  // Queued transactions taken from the queue (not sent).
  std::vector<txnSpec_t*> Take();
  // Stops the server; the stored active objects as "ll|size_est|content_len".
  std::vector<std::string> Stored();
  // The stored bytes of the active object ll (stops the server).
  std::string Content(const std::string& ll);
  int Count(int code) const;
  // Ends the request and deletes the producer and the consumer (before the session goes).
  void Finish();
  // The consumer made again with this deduplication object and sub-file cache (the caller's).
  bool NewConsumer(DedupMT* dedup, dcObject* dc = nullptr);

 public:
  int OnCallback(int code, TxnBlock* b);

 protected:

  standintest::StandinNode node_;
  TestTempDir tree_;
  std::string root_;
  std::unique_ptr<SessionObject> sess_;
  fileSpec_t* fsSpec_ = nullptr;
  uint32_t fsID_ = 0;
  fifoObject queue_;
  txnProducerObject_t* prod_ = nullptr;
  txnConsumerObject_t* cons_ = nullptr;
  funcSpecInfo_t* info_ = nullptr;
  std::vector<Seen> seen_;
  // Answers of the callback by code (140 when not given).
  std::function<int(int code, TxnBlock*)> answer_;
  std::vector<txnSpec_t*> lastSent_;
};

// The backup stream of fs/ll as the file layer reads it (what the read gave before a
// failure); ok, when given, says whether its attributes were read and it was opened.
std::string FileStream(const std::string& fs, const std::string& ll, bool* ok = nullptr);

// n bytes of a fixed pseudo-random sequence (the same for the same seed).
std::string RandomBytes(size_t n, unsigned seed);

}  // namespace txntest
