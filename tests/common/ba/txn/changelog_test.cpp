// A snapshot-difference request's change log when the server runs out of space: the
// transaction refused with 11 stops the listing of committed objects, the objects
// committed before it leave the log, one committed after it stays, and the log is
// closed once, at once when the producer is done and else at the request's end.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/ba/txn/funcspec.h"
#include "common/ba/db/snapdiffdb.h"
#include "tests/common/test_trace_file.h"
#include "txn_util.h"

namespace txntest {
namespace {

struct NoSpaceCase {
  const char* name;
  bool doneBeforeRefusal;  // the producer finished before the refused transaction ends
};

const NoSpaceCase kNoSpace[] = {
    {"ProducerDoneClosesAtOnce", true},
    {"ProducerRunningClosesAtTheEnd", false},
};

class NoSpaceLog : public TxnStandin, public ::testing::WithParamInterface<NoSpaceCase> {};

// Every name the log still holds.
std::set<std::string> namesIn(SnapdiffDB& db) {
  std::set<std::string> out;
  EXPECT_EQ(db.SnapdiffDBQuery(
                [](void* key, void*, void* data) {
                  static_cast<std::set<std::string>*>(data)->insert(static_cast<const char*>(key));
                  return 0;
                },
                &out, nullptr),
            0);
  return out;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_P(NoSpaceLog, LaterCommitsAreNotListed) {
  const NoSpaceCase& c = GetParam();
  TestTempDir logs("snaplogs");
  SnapdiffDB db(1100, SNAPDIFF_RECORD_SIZE);
  ASSERT_EQ(db.SnapdiffDBInit("vol1", "snapA", "snapB", "/mnt/vol1", 0, logs.path().c_str(), 1), 0);
  for (const char* n : {"/a", "/b", "/c"})
    ASSERT_EQ(db.SnapdiffDBAddEntry(n, SNAPDIFF_MODIFY, SNAPDIFF_FILE, 1, '/', 0, 2, 0), 0) << n;

  // The second insert of the session is refused for want of space.
  ASSERT_TRUE(Start("fault server_full 1 nth=2\n"));
  TestTraceFile trace("TXN");
  ASSERT_TRUE(trace.ok());
  info_->reqKind = backType_SnapDiff;
  tlSetFuncSpecSnapdiffChangeLog(prod_, &db);
  tlInitialzeEx(prod_, 1ull << 40, 1, 0);  // one object a transaction
  for (const char* n : {"a", "b", "c"}) {
    File(n, std::string("data of ") + n);
    ASSERT_EQ(Back(n), 0) << n;
  }
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  if (c.doneBeforeRefusal) {
    ASSERT_EQ(tlSetProdFinished(prod_, 1), 0);
  }
  std::vector<txnSpec_t*> txns = Take();
  ASSERT_EQ(txns.size(), c.doneBeforeRefusal ? 4u : 3u);
  const int want[] = {0, 11, 0};
  for (int i = 0; i < 3; i++) {
    tlSendImpl(cons_, txns[i], nullptr);
    EXPECT_EQ(txns[i]->result, want[i]) << i;
    tlPostProcessTxnSpecImpl(cons_, txns[i], txns[i]->result, nullptr);
    if (i == 1) {
      EXPECT_EQ(count(trace.text(), "tlPostProcessTxnSpec(): RC_ABORT_NO_STORAGE_SPACE_SKIP processing ."), 1u);
      // A walk of the producer may still hold the log: then it stays open until the end.
      EXPECT_EQ(db.isLogOpen(), !c.doneBeforeRefusal);
    }
  }
  EXPECT_EQ(Count(BA_CB_COMMITTED), 2) << "a and c committed";
  if (!c.doneBeforeRefusal) {
    ASSERT_EQ(tlSetProdFinished(prod_, 1), 0);
    txns = Take();
    ASSERT_EQ(txns.size(), 1u);
  } else {
    txns.erase(txns.begin(), txns.begin() + 3);
  }
  tlPostProcessTxnSpecImpl(cons_, txns[0], 0, nullptr);
  EXPECT_FALSE(db.isLogOpen());
  EXPECT_EQ(count(trace.text(), "RC_ABORT_NO_STORAGE_SPACE_SKIP"), 1u);

  // a left the log; b never committed, c committed after the refusal: both stay.
  ASSERT_EQ(db.SnapdiffDBInit("vol1", "snapB", "snapC", "/mnt/vol1", 0, logs.path().c_str(), 0), 0);
  EXPECT_EQ(namesIn(db), (std::set<std::string>{"/b", "/c"}));
  ASSERT_EQ(db.SnapdiffDBClose(0), 0);
  EXPECT_EQ(Stored().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Rows, NoSpaceLog, ::testing::ValuesIn(kNoSpace),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace txntest
