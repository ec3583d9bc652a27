// The chunk table of a transaction once the server has voted: what reaches the
// process's deduplication cache, and what an abort for a doubtful chunk or a refused
// deduplication does to the cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ba/txn/txncons.h"
#include "common/dedup/dedup.h"
#include "common/dedup/dedupdb.h"
#include "common/ut/base/byteorder.h"
#include "tests/common/standin_signon.h"
#include "tests/common/test_files.h"

namespace {

const char* const kPool = "BACKUPPOOL";

void digestOf(unsigned i, unsigned char* d) {
  for (unsigned k = 0; k < DEDUPDB_SHA_LEN; k++) d[k] = static_cast<unsigned char>(i * 13 + k);
  SetFour(d, i);
}

// A cache of its own as the process's DedupDBP, and a transaction table of `count`
// chunks.
class TxnChunks : public ::testing::Test {
 protected:
  void SetUp() override {
    standintest::LoadCatalogueOnce();
    ASSERT_EQ(DedupDBP, nullptr);
    Open(100);
  }
  void TearDown() override { Drop(); }
  void Open(uint64_t maxMB) {
    Drop();
    DedupDBP = new DedupDB();
    ASSERT_EQ(DedupDBP->Initialize(dir_.path().c_str(), "STANDIN", "NODE1", maxMB), 0);
  }
  void Drop() {
    if (!DedupDBP) return;
    if (DedupDBP->GetLock()) DedupDBP->Close();
    delete DedupDBP;
    DedupDBP = nullptr;
  }
  void Fill(unsigned first, unsigned count) {
    for (unsigned i = first; i < first + count; i++) {
      unsigned char d[DEDUPDB_SHA_LEN];
      digestOf(i, d);
      DedupDBEntryRecord_s e;
      DedupDB::InitEntry(kPool, d, 4000 + i, &e);
      ASSERT_EQ(dedup_.InsertEntryIntoTxnChunkTable(&e), 0);
    }
  }
  // The chunks first .. first+count-1 that the cache knows.
  int Known(unsigned first, unsigned count) {
    int n = 0;
    for (unsigned i = first; i < first + count; i++) {
      unsigned char d[DEDUPDB_SHA_LEN];
      digestOf(i, d);
      n += DedupDBP->QueryEntry(kPool, d, 4000 + i) != 0;
    }
    return n;
  }

  TestTempDir dir_{"txnchunks"};
  Dedup dedup_;
};

TEST_F(TxnChunks, ACommittedTransactionsChunksAreKnownAfterReopening) {
  Fill(0, 5);
  tlEndTxnChunks(&dedup_, true);
  EXPECT_TRUE(dedup_.txnChunkTable().empty());
  Open(100);
  EXPECT_EQ(Known(0, 5), 5);
}

TEST_F(TxnChunks, AnAbortedTransactionsChunksAreDropped) {
  Fill(0, 2);
  tlEndTxnChunks(&dedup_, true);
  Fill(2, 5);
  tlEndTxnChunks(&dedup_, false);
  EXPECT_TRUE(dedup_.txnChunkTable().empty());
  EXPECT_EQ(Known(0, 2), 2);
  EXPECT_EQ(Known(2, 5), 0);
  // The next transaction starts with an empty table: nothing of the aborted one is found.
  unsigned char d[DEDUPDB_SHA_LEN];
  digestOf(3, d);
  DedupDBEntryRecord_s e;
  DedupDB::InitEntry(kPool, d, 4003, &e);
  EXPECT_EQ(dedup_.FindEntry(&e), 2);
}

TEST_F(TxnChunks, WithoutAnOpenCacheTheTableIsOnlyEmptied) {
  Fill(0, 3);
  DedupDBP->Close();
  tlEndTxnChunks(&dedup_, true);
  EXPECT_TRUE(dedup_.txnChunkTable().empty());
  Open(100);
  EXPECT_EQ(Known(0, 3), 0);
  Drop();
  Fill(0, 3);
  tlEndTxnChunks(&dedup_, true);
  EXPECT_TRUE(dedup_.txnChunkTable().empty());
  tlEndTxnChunks(nullptr, true);
}

TEST_F(TxnChunks, ACommitThatFillsTheCacheEmptiesIt) {
  Open(1);
  // Entries of other chunks bring the file to its 1 MB limit.
  unsigned char d[DEDUPDB_SHA_LEN] = {};
  for (uint32_t i = 100000; DedupDBP->dbGetDBSize() < (1u << 20); i++) {
    digestOf(i, d);
    ASSERT_EQ(DedupDBP->SetEntry(kPool, d, 4096), 0);
  }
  Fill(0, 3);
  tlEndTxnChunks(&dedup_, true);
  EXPECT_EQ(Known(0, 3), 0);
  EXPECT_EQ(DedupDBP->controlRecord().ulNextItem, 0u);
  EXPECT_EQ(DedupDBP->GetLock(), 1);
}

struct AbortRow {
  const char* name;
  uint16_t reason;
  int known;  // of the 4 cached chunks afterwards
  int lock;   // the cache is still open
};

const AbortRow kAbortRows[] = {
    {"BadChunkEmptiesTheCache", 254, 0, 1},
    {"RefusedForTheTransactionClosesIt", 255, 0, 0},
    {"RefusedForTheNodeClosesIt", 257, 0, 0},
    {"OtherReasonsLeaveItAlone", 4, 4, 1},
    {"ClientAbortLeavesItAlone", 3, 4, 1},
};

class AfterAbort : public TxnChunks, public ::testing::WithParamInterface<AbortRow> {};

TEST_P(AfterAbort, TheCacheIsAsTheReasonSays) {
  const AbortRow& r = GetParam();
  Fill(0, 4);
  tlEndTxnChunks(&dedup_, true);
  ASSERT_EQ(Known(0, 4), 4);
  EXPECT_EQ(tlDedupCacheAfterAbort(r.reason), 0);
  EXPECT_EQ(DedupDBP->GetLock(), r.lock);
  if (r.lock) {
    EXPECT_EQ(Known(0, 4), r.known);
    // Still usable: the next commit is stored.
    Fill(10, 1);
    tlEndTxnChunks(&dedup_, true);
    EXPECT_EQ(Known(10, 1), 1);
  } else {
    EXPECT_EQ(Known(0, 4), 0) << "a closed cache knows nothing";
    Open(100);
    EXPECT_EQ(Known(0, 4), r.known) << "emptied before it was closed";
  }
}

INSTANTIATE_TEST_SUITE_P(Reasons, AfterAbort, ::testing::ValuesIn(kAbortRows),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(AfterAbortWithoutACache, NothingToDo) {
  ASSERT_EQ(DedupDBP, nullptr);
  EXPECT_EQ(tlDedupCacheAfterAbort(254), 0);
  EXPECT_EQ(tlDedupCacheAfterAbort(257), 0);
}

}  // namespace
