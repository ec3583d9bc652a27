// The statistics block: derived percentages and rates, the elapsed clock, failures and
// their display names, copying statistics out and back in, the tasklets' deltas.
#include "common/ba/status/ZccStatusBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ba/status/ZccTaskletStatus.h"
#include "common/ut/listclass.h"
#include "common/ut/svc/timer.h"
#include "tests/common/standin_signon.h"

namespace {

// Drives a ZccStatusBlock directly, with no running task: a test builds a block for a function
// number, fills its public fields, makes a call and reads the results back from fields of the same
// block. Counters arrive in three ways: set by hand, copied from a StatusBlock record with
// ccSetStat, or summed from a ZccTaskletStatus with ccAddDeltaStats. Derived figures are read
// after ccCalcGeneralStats, so the counters have to be in place before that call. Arithmetic and
// name building are checked from tables of rows, while copying and list handling have tests of
// their own.
class StatusBlockTest : public ::testing::Test {
 protected:
  // A fatal assertion inside a helper only leaves the helper. The wrapper makes it end SetUp as
  // well, and the test body is then not run without a catalogue.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce()); }
};

// One row of counters with its expected results. d1 to d4 go into dedupCounters[0] to [3]; pct is
// in whole percent, while dedupReduction is in hundredths of a percent.
struct CompressionRow {
  const char* name;
  uint64_t compressed, uncompressed, d1, d2, d3, d4;
  int32_t pct, dedupReduction;
};
// With the dedup counters at zero the byte counts decide: 50 of 100 gives 50. Once they are set
// they win: in DedupCountersDecide 100 of 400 leaves a saving of 75, not 50, and 250 of 1000 gives
// 7500. The last row has no base in d3, so the percentage is 0 even though the byte counts alone
// would give 50.
const CompressionRow kCompression[] = {
    {"NothingCompressed", 0, 0, 0, 0, 0, 0, 0, 0},
    {"CompressedEqualsUncompressed", 100, 100, 0, 0, 0, 0, 0, 0},
    {"Half", 50, 100, 0, 0, 0, 0, 50, 0},
    {"NoBaseGivesZero", 50, 0, 0, 0, 0, 0, 0, 0},
    {"DedupCountersDecide", 50, 100, 1000, 250, 400, 100, 75, 7500},
    {"DedupWithoutCompressionCounters", 50, 100, 1000, 1000, 0, 100, 0, 0},
};

class StatusBlockCompression : public StatusBlockTest, public ::testing::WithParamInterface<CompressionRow> {};

TEST_P(StatusBlockCompression, PercentagesFromTheCounters) {
  const CompressionRow& r = GetParam();
  ZccStatusBlock b(0, nullptr);
  b.compressedBytes = r.compressed;
  b.uncompressedBytes = r.uncompressed;
  b.dedupCounters[0] = r.d1;
  b.dedupCounters[1] = r.d2;
  b.dedupCounters[2] = r.d3;
  b.dedupCounters[3] = r.d4;
  b.ccCalcGeneralStats();
  EXPECT_EQ(b.compressionPct, r.pct);
  EXPECT_EQ(b.dedupReduction, r.dedupReduction);
}

// The generator turns the row's name into the test's name, so names must be unique within a table
// and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Rows, StatusBlockCompression, ::testing::ValuesIn(kCompression),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReductionRow {
  const char* name;
  cliFuncState_t f;
  uint64_t transfer, processed, compressed, uncompressed;
  int32_t data;
};
// The result is the share not sent, in hundredths of a percent: 250 of 1000 gives 7500. Sending
// 2000 for 1000 would be negative and is held at 0. With nothing sent but uncompressed bytes
// counted the result is 0, not 10000. For function 14 the 100 compressed bytes replace the 300
// transferred: 300 of 400 saved is 7500, where the transfer count would give 2500.
const ReductionRow kReduction[] = {
    {"QuarterSent", 0, 250, 1000, 0, 0, 7500},
    {"MoreSentThanProcessedIsZero", 0, 2000, 1000, 0, 0, 0},
    {"NothingSentButUncompressedIsZero", 0, 0, 1000, 0, 5, 0},
    {"ImageUsesTheCompressedBytes", 14, 300, 400, 100, 0, 7500},
    {"ImageCompressedNotBelowTransfer", 14, 100, 400, 100, 0, 7500},
};

class StatusBlockReduction : public StatusBlockTest, public ::testing::WithParamInterface<ReductionRow> {};

TEST_P(StatusBlockReduction, DataReductionNeverBelowZero) {
  const ReductionRow& r = GetParam();
  ZccStatusBlock b(r.f, nullptr);
  b.transferBytes = r.transfer;
  b.processedBytes = r.processed;
  b.compressedBytes = r.compressed;
  b.uncompressedBytes = r.uncompressed;
  b.ccCalcGeneralStats();
  EXPECT_EQ(b.dataReduction, r.data);
  EXPECT_GE(b.dataReduction, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, StatusBlockReduction, ::testing::ValuesIn(kReduction),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusBlockTest, FlaggedReductionAndConstructionDefaults) {
  ZccStatusBlock b(0, "");
  EXPECT_EQ(b.name, nullptr);  // an empty name is none
  b.ccCalcGeneralStats();
  EXPECT_EQ(b.flaggedReduction, 0);  // no flagged bytes: Percent64 gives 100
  b.uncompressedBytes = 50;
  b.flaggedBytes = 100;
  b.ccCalcGeneralStats();
  EXPECT_EQ(b.flaggedReduction, 50);
  // The starting percentage depends on the function number and is set by the constructor; no
  // calculation has run here.
  for (cliFuncState_t f : {4, 5, 6, 8, 22, 36, 41}) EXPECT_EQ(ZccStatusBlock(f, nullptr).compressionPct, -999) << f;
  for (cliFuncState_t f : {0, 1, 3, 14}) EXPECT_EQ(ZccStatusBlock(f, nullptr).compressionPct, 0) << f;
}

TEST_F(StatusBlockTest, ThreeHundredHoursWrapTheHourByte) {
  ZccStatusBlock b(0, nullptr);
  // Moving the start back stands in for a long run. The hour field keeps the count modulo 256, so
  // 300 hours read as 44, while elapsed holds the full time in microseconds. The wait of 1e6 is
  // one second and is taken off: 61 extra seconds become 60. The tolerance of 2e6 leaves two
  // seconds for the test's own running time.
  b.startTime.tv_sec -= 300 * 3600 + 61;
  b.waitTime = 1e6;
  b.ccCalcGeneralStats();
  EXPECT_EQ(b.elapsedHours, 44);
  EXPECT_EQ(b.elapsedMinutes, 1);
  EXPECT_NEAR(b.elapsed, (300.0 * 3600 + 60) * 1e6, 2e6);
}

struct FailureRow {
  const char* name;
  cliFuncState_t f;
  uint32_t rc;
  std::string fs, hl, ll;
  bool recorded;
  std::string display;
};

std::vector<FailureRow> failureRows() {
  // The first three codes add no entry at all. A file space of "/" is dropped before a directory
  // that already begins with a slash. Length limit: "/" plus 2301 letters plus "/" is 2303
  // characters and stays whole; one letter more makes 2304, which is cut to 2300 characters and
  // three dots, 2303 again.
  return {
      {"Excluded", 0, 185, "/fs", "/d", "/f", false, ""},
      {"Skipped", 0, 159, "/fs", "/d", "/f", false, ""},
      {"Changed", 0, 153, "/fs", "/d", "/f", false, ""},
      {"Joined", 0, 106, "/fs", "/d", "/f", true, "/fs/d/f"},
      {"RootFileSpaceNotTwice", 0, 106, "/", "/d", "/f", true, "/d/f"},
      {"ImageShowsTheFileSpace", 14, 106, "/fs", "/d", "/f", true, "/fs"},
      {"Exactly2303Kept", 0, 106, "/", "/" + std::string(2301, 'h'), "/", true, "/" + std::string(2301, 'h') + "/"},
      {"2304CutTo2300AndDots", 0, 106, "/", "/" + std::string(2302, 'h'), "/", true,
       "/" + std::string(2299, 'h') + "..."},
  };
}

class StatusBlockFailures : public StatusBlockTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(StatusBlockFailures, RecordedWithItsDisplayName) {
  const FailureRow& r = GetParam();
  ZccStatusBlock b(r.f, nullptr);
  b.ccAddFailure(r.f, r.rc, 14005, r.fs.c_str(), r.hl.c_str(), r.ll.c_str());
  ASSERT_EQ(b.failures->GetNumItems(), r.recorded ? 1u : 0u);
  // An empty list has no head entry to read, so rows that record nothing stop here.
  if (!r.recorded) return;
  auto* e = static_cast<ZccFailedObj*>(b.failures->GetHead()->data);
  EXPECT_EQ(e->rc, r.rc);
  EXPECT_EQ(e->msgNum, 14005u);
  EXPECT_EQ(std::string(e->name), r.display);
  EXPECT_EQ(std::string(e->name).size(), r.display.size());
  EXPECT_NE(std::string(e->text).find(r.ll), std::string::npos) << e->text;
}

INSTANTIATE_TEST_SUITE_P(Rows, StatusBlockFailures, ::testing::ValuesIn(failureRows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusBlockTest, StatisticsCopiedOutAndBackIn) {
  ZccStatusBlock a(0, nullptr);
  a.doneCount = 7;
  a.transferBytes = 12345;
  a.highBitMode = 2;
  a.dedupCounters[0] = 11;
  a.dedupCounters[1] = 5;
  a.subfileCount = 3;
  a.subfileBytes[0] = 400;
  a.subfileBytes[1] = 100;
  a.dedupFileCount = 9;
  a.ccAddFailure(0, 106, 14005, "/fs", "/d", "/one");
  a.ccAddFailure(0, 106, 14005, "/fs", "/d", "/two");
  StatusBlock rec{};
  // The record starts without a list, and this call gives it one. The block keeps its own entries,
  // which is why the second call can add the same two again.
  a.ccGetStat(&rec);
  ASSERT_NE(rec.failures, nullptr);
  EXPECT_EQ(rec.failures->GetNumItems(), 2u);
  EXPECT_EQ(rec.done, 7);
  EXPECT_EQ(rec.highBitMode, 2);
  // A record that has a list is appended to.
  a.ccGetStat(&rec);
  EXPECT_EQ(rec.failures->GetNumItems(), 4u);

  ZccStatusBlock b(0, nullptr);
  b.highBitMode = 1;
  b.ccAddFailure(0, 106, 14005, "/fs", "/d", "/own");
  // The record's four entries go behind the block's own one, making five with "/own" still at the
  // head, and the record is left without a list. The count of 7 after two copies out shows that
  // counters are overwritten there, not added up.
  b.ccSetStat(&rec);
  EXPECT_EQ(rec.failures, nullptr);
  EXPECT_EQ(b.doneCount, 7);
  EXPECT_EQ(b.transferBytes, 12345u);
  EXPECT_EQ(b.highBitMode, 1);  // not copied back in
  EXPECT_EQ(b.dedupCounters[0], 11u);
  EXPECT_EQ(b.subfileCount, 3);
  EXPECT_EQ(b.subfileBytes[0], 400u);
  EXPECT_EQ(b.subfileBytes[1], 100u);
  EXPECT_EQ(b.dedupFileCount, 9u);
  EXPECT_EQ(b.failures->GetNumItems(), 5u);
  EXPECT_STREQ(static_cast<ZccFailedObj*>(b.failures->GetHead()->data)->name, "/fs/d/own");
  // A record without a list leaves the block's list alone.
  StatusBlock empty{};
  b.ccSetStat(&empty);
  EXPECT_EQ(b.failures->GetNumItems(), 5u);
}

TEST_F(StatusBlockTest, FunctionFortyThreeMovesItsStartBackByTheCopiedTime) {
  ZccStatusBlock b(43, nullptr);
  const struct timeval before = b.startTime;
  StatusBlock rec{};
  rec.elapsed = 5.25e6;
  b.ccSetStat(&rec);
  // Seconds and microseconds must be combined, since the subtraction can borrow. From 100.1 s,
  // going back 5.25 s gives 94.85 s: 6 whole seconds less 750000 microseconds is 5250000.
  double moved = (before.tv_sec - b.startTime.tv_sec) * 1e6 + (before.tv_usec - b.startTime.tv_usec);
  EXPECT_NEAR(moved, 5.25e6, 1);
  ZccStatusBlock other(0, nullptr);
  const struct timeval start0 = other.startTime;
  // Function 0 takes the same record, but its start stays where it was.
  other.ccSetStat(&rec);
  EXPECT_EQ(other.startTime.tv_sec, start0.tv_sec);
}

TEST_F(StatusBlockTest, TaskletDeltasAreSummedAndCleared) {
  ZccStatusBlock b(0, nullptr);
  ZccTaskletStatus t(nullptr, nullptr);
  ASSERT_TRUE(t.constructed());
  // The second round shows that totals accumulate. The fields are assigned afresh in each round,
  // so the totals alone would not reveal deltas left behind; the checks on the tasklet at the end
  // do that.
  for (int round = 1; round <= 2; ++round) {
    t.processedCount = 3;
    t.backedUpCount = 2;
    t.failedCount = 1;
    t.transferBytes = 100;
    t.transferTime = 2.5;
    t.compressedBytes = 40;
    t.uncompressedBytes = 80;
    t.lanFree[2] = 9;
    t.counters[0] = 4;
    t.cacheAddState = 2;
    t.snapDiffCount = 6;
    b.ccAddDeltaStats(&t);
    EXPECT_EQ(b.inspectedCount, 3 * round);
    EXPECT_EQ(b.doneCount, 2 * round);
    EXPECT_EQ(b.failedCount, round);
    EXPECT_EQ(b.transferBytes, 100u * round);
    EXPECT_DOUBLE_EQ(b.transferTime, 2.5 * round);
    EXPECT_EQ(b.compressedBytes, 40u * round);
    EXPECT_EQ(b.lanFree[2], 9u * round);
    EXPECT_EQ(b.dedupCounters[0], 4u * round);
    EXPECT_EQ(b.snapDiffCount, 6 * round);
    EXPECT_EQ(b.cacheAddState, 2);  // copied, not summed
    EXPECT_EQ(t.processedCount, 0);
    EXPECT_EQ(t.transferBytes, 0u);
    // Clearing puts this state back to 1, not to zero like the counts.
    EXPECT_EQ(t.cacheAddState, 1);
  }
}

// Each pass copies the worker's progress record under the worker's lock, so that the
// message loop shows the copy while the worker goes on writing its own.
TEST_F(StatusBlockTest, TaskletProgressIsCopiedWithItsDeltas) {
  ZccStatusBlock b(0, nullptr);
  ZccTaskletStatus t(nullptr, nullptr), without(nullptr, nullptr);
  ASSERT_TRUE(t.constructed() && without.constructed());
  t.miniStat = b.ccAddMiniStat();
  ASSERT_NE(t.miniStat, nullptr);
  t.miniStat->taskletId = 7;
  t.miniStat->percentage = 40;
  std::strcpy(t.miniStat->llName, "/f");
  b.ccAddDeltaStats(&t);
  // A tasklet without a progress record is accepted and adds no copy, so one copy is expected from
  // two calls.
  b.ccAddDeltaStats(&without);
  ASSERT_EQ(b.miniCopies.size(), 1u);
  t.miniStat->percentage = 90;
  EXPECT_EQ(b.miniCopies[0].taskletId, 7);
  EXPECT_EQ(b.miniCopies[0].percentage, 40) << "a copy, not the worker's record";
  EXPECT_STREQ(b.miniCopies[0].llName, "/f");
  // The record came from the block's list, so the tasklet lets go of it before the destructors
  // run; the tasklet, declared later, is destroyed before the block.
  t.miniStat = nullptr;
}

TEST_F(StatusBlockTest, ProgressRecordsAndTheErrorId) {
  ZccStatusBlock b(0, nullptr);
  ZccMiniStat* m1 = b.ccAddMiniStat();
  ZccMiniStat* m2 = b.ccAddMiniStat();
  ASSERT_TRUE(m1 && m2);
  EXPECT_EQ(m1->statusText[0], '\0');
  EXPECT_EQ(m1->percentage, 0);
  EXPECT_EQ(b.miniStats->GetNumItems(), 2u);
  // This record lives on the stack and was never in the list. Deletion must leave both it and the
  // list alone.
  ZccMiniStat stranger;
  b.ccDeleteMiniStat(&stranger);
  EXPECT_EQ(b.miniStats->GetNumItems(), 2u);
  b.ccDeleteMiniStat(m1);
  EXPECT_EQ(b.miniStats->GetNumItems(), 1u);
  EXPECT_EQ(b.ccGetErrMsgId(), nullptr);
  b.ccSetErrMsgId("SnapDiff_Operation_Failed");
  EXPECT_STREQ(b.ccGetErrMsgId(), "SnapDiff_Operation_Failed");
  // A null identifier clears the stored one.
  b.ccSetErrMsgId(nullptr);
  EXPECT_EQ(b.ccGetErrMsgId(), nullptr);
}

}  // namespace
