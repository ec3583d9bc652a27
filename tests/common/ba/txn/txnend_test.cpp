// Item states after a failed send and after the server's abort reasons, the lack-of-
// space rules and the media-wait answers, one row each.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ba/txn/txnend.h"
#include "common/filem/fmname.h"
#include "tests/common/test_trace_file.h"

namespace {

// One call of findNextState: dedup decides whether the consumer has a non-null dedup pointer,
// state is the value returned, and result is what the call writes through its rc argument.
struct EndCase {
  const char* name;
  int objRc;
  bool dedup;
  uint32_t state;
  int result;
};

// The rows that stop the consumer hand back the item's own code as result; every other row expects
// 0. Code -50 appears twice because a dedup pointer turns the same failure from a stop with -50
// into a deferred resend with 0.
const EndCase kNextCases[] = {
    {"CommErrorStops", -50, false, TXN_NEXT_FATAL, -50},
    {"CommErrorWithDedupResends", -50, true, TXN_NEXT_RESEND_DEFERRED, 0},
    {"UserAbort", 101, false, TXN_NEXT_FATAL, 101},
    {"NoMemory", 102, false, TXN_NEXT_FATAL, 102},
    {"Unexpected", 131, false, TXN_NEXT_FATAL, 131},
    {"NotFoundFails", 104, false, TXN_NEXT_FAILED, 0},
    {"OpenFailedFails", 106, false, TXN_NEXT_FAILED, 0},
    {"SkippedFails", 159, false, TXN_NEXT_FAILED, 0},
    {"GrewResendsDeferred", 155, false, TXN_NEXT_RESEND_DEFERRED, 0},
    {"ConfirmNoResends", 157, false, TXN_NEXT_RESEND, 0},
    {"ChangedResendsDeferred", 153, false, TXN_NEXT_RESEND_DEFERRED, 0},
};

class NextState : public ::testing::TestWithParam<EndCase> {};

TEST_P(NextState, ByReturnCode) {
  const EndCase& c = GetParam();
  txnPrivConsumer_t con;
  memset(&con, 0, sizeof con);
  // This is the address of con itself, not of a DedupMT. It serves as a non-null value, so a
  // findNextState that read through it would see the consumer's bytes.
  con.dedup = c.dedup ? reinterpret_cast<DedupMT*>(&con) : nullptr;
  TxnBlock b;
  memset(&b, 0, sizeof b);
  b.objRc = c.objRc;
  // Starts at a non-zero value so that the check for code 155 can see it being reset to 0.
  b.compression = 2;
  // No row expects -1, so a row with result 0 also proves that the call wrote rc.
  int rc = -1;
  EXPECT_EQ(findNextState(&con, &b, &rc), c.state);
  EXPECT_EQ(rc, c.result);
  if (c.objRc == 155) {
    EXPECT_EQ(b.compression, 0) << "resent uncompressed";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, NextState, ::testing::ValuesIn(kNextCases),
                         [](const auto& i) { return std::string(i.param.name); });

// One call of findAbortState: kind becomes the item's type, and sent is the number of objects that
// went in the aborted attempt.
struct AbortCase {
  const char* name;
  uint16_t reason;
  int sent;
  int kind;
  uint32_t state;
  int result;
  int objRc;  // the item's return code afterwards (-1: left as it was, 0)
};

// Many reasons depend on sent. Reason 4 with one object, or none, retires the item with objRc 4,
// while with two it asks for a resend alone and leaves objRc 0. A non-zero result does not imply a
// stop: 41, 254, 255 and 257 resend and still return their reason.
const AbortCase kAbortCases[] = {
    {"Reason0Resends", 0, 1, 1, TXN_NEXT_RESEND, 0, 0},
    {"NotFoundAloneFails", 2, 1, 1, TXN_NEXT_FAILED, 0, 2},
    {"NotFoundSeveralAlone", 2, 3, 1, TXN_NEXT_RESEND_ALONE, 0, 0},
    {"Reason4OneFails", 4, 1, 1, TXN_NEXT_FAILED, 0, 4},
    {"Reason4SeveralAlone", 4, 2, 1, TXN_NEXT_RESEND_ALONE, 0, 0},
    {"Reason4NoneFails", 4, 0, 1, TXN_NEXT_FAILED, 0, 4},
    {"NoSpaceSeveralAlone", 11, 5, 1, TXN_NEXT_RESEND_ALONE, 0, 0},
    {"NoSpace12OneFails", 12, 1, 1, TXN_NEXT_FAILED, 0, 12},
    {"EstimateOneResends", 13, 1, 1, TXN_NEXT_RESEND, 0, 13},
    {"EstimateSeveralAlone", 13, 3, 1, TXN_NEXT_RESEND_ALONE, 0, 13},
    {"FsLockedStops", 24, 1, 1, TXN_NEXT_FATAL, 24, 0},
    {"NodeLimitStops", 25, 1, 1, TXN_NEXT_FATAL, 25, 0},
    {"Reason1Stops", 1, 1, 1, TXN_NEXT_FATAL, 1, 0},
    {"RestorePendingStops", 38, 1, 1, TXN_NEXT_FATAL, 38, 0},
    {"DuplicateSeveralAlone", 32, 2, 1, TXN_NEXT_RESEND_ALONE, 0, 0},
    {"DuplicateFileResends", 32, 1, 1, TXN_NEXT_RESEND, 0, 0},
    {"DuplicateArchiveStops", 32, 1, 6, TXN_NEXT_FATAL, 32, 0},
    {"Reason41ResendsAndReturns", 41, 1, 1, TXN_NEXT_RESEND, 41, 0},
    {"BadChunkResendsAndReturns", 254, 1, 1, TXN_NEXT_RESEND, 254, 0},
    {"DedupRefused255", 255, 1, 1, TXN_NEXT_RESEND, 255, 0},
    {"DedupRefused257", 257, 1, 1, TXN_NEXT_RESEND, 257, 0},
    {"SubfileTokenAlone", 44, 1, 1, TXN_NEXT_RESEND_ALONE, 0, 44},
    {"HeldFails", 45, 1, 1, TXN_NEXT_FAILED, 0, 45},
    {"Reason236Alone", 236, 1, 1, TXN_NEXT_RESEND_ALONE, 0, 236},
    {"UnlistedStops", 200, 1, 1, TXN_NEXT_FATAL, 200, 0},
};

class AbortState : public ::testing::TestWithParam<AbortCase> {};

TEST_P(AbortState, ByReason) {
  const AbortCase& c = GetParam();
  txnPrivConsumer_t con;
  memset(&con, 0, sizeof con);
  // With verbosity 0 the lack-of-space rules behave differently, as NoSpace.VerbosityZeroOnlyFails
  // shows, so these rows run with 1.
  con.verbosity = 1;
  TxnBlock b;
  memset(&b, 0, sizeof b);
  b.type = c.kind;
  // Non-zero so that the reset expected for reasons 41, 254, 255 and 257 is visible.
  b.retries = 3;
  b.objAttrib.size = 1000;
  int rc = -1;
  EXPECT_EQ(findAbortState(&con, &b, c.reason, c.sent, &rc), c.state);
  EXPECT_EQ(rc, c.result);
  EXPECT_EQ(b.objRc, c.objRc);
  if (c.reason == 41 || c.reason >= 254) {
    EXPECT_EQ(b.retries, 0);
  }
  // Both rows for reason 13 must set the mark, whether the item is resent with others or alone.
  if (c.reason == 13) {
    EXPECT_EQ(b.abortMark, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, AbortState, ::testing::ValuesIn(kAbortCases),
                         [](const auto& i) { return std::string(i.param.name); });

// With isGroup set, five objects sent do not count as several. Without it, the row
// NoSpaceSeveralAlone, also with five sent, expects a resend alone.
TEST(AbortState, GroupTransactionIsNeverSeveral) {
  txnPrivConsumer_t con;
  memset(&con, 0, sizeof con);
  con.verbosity = 1;
  con.isGroup = 1;
  TxnBlock b;
  memset(&b, 0, sizeof b);
  b.type = 1;
  b.objAttrib.size = 10;
  int rc = 0;
  // Reason 12 of a group goes to the space rules even with many objects sent.
  EXPECT_EQ(findAbortState(&con, &b, 12, 5, &rc), TXN_NEXT_FAILED);
  EXPECT_EQ(b.objRc, 12);
}

// A duplicate of an object being renamed: the object, named as the rename makes it, goes
// again renamed always.
TEST(AbortState, ADuplicateRenamedObjectIsNamedByItsTarget) {
  // Opened before the call so that the message written by the handler lands in the file read back
  // below.
  TestTraceFile trace("TXN");
  ASSERT_TRUE(trace.ok());
  fileSpec_t* f = fmNewFileSpec("/fs", "/old", "/name");
  ASSERT_NE(f, nullptr);
  // The spec now carries two names: /fs/old/name as its own and /fs/new/name2 as the target. The
  // message must use the second, while fmGetFullName must still give the first afterwards.
  fmSetDoRename(f, 1);
  fmSetNewPathName(f, "/new");
  fmSetNewFileName(f, "/name2");
  TxnBlock b;
  memset(&b, 0, sizeof b);
  b.type = 1;
  // The block borrows f; the test deletes it at the end, after the last check that reads it.
  b.objName = f;
  int rc = -1;
  EXPECT_EQ(HandleAbortDuplicateObject(&b, nullptr, &rc), TXN_NEXT_RESEND);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(f->doRenameAlways, 1);
  EXPECT_STREQ(fmGetFullName(f), "/fs/old/name");
  const std::string t = trace.text();
  EXPECT_NE(t.find("Duplicate object '/fs/new/name2' was found on the server. Trying to force rename."),
            std::string::npos)
      << t;
  fmDeleteFileSpec(f);
}

// Lack of space: a sequence of aborts on single objects with the consumer's counters.
TEST(NoSpace, VerbosityZeroOnlyFails) {
  // A 10-byte object with nothing committed would stop a consumer of verbosity 1. Here all six
  // aborts fail just the item, and the skip counter stays at 0, so no limit is ever reached.
  txnPrivConsumer_t con;
  memset(&con, 0, sizeof con);
  for (int i = 0; i < 6; i++) {
    TxnBlock b;
    memset(&b, 0, sizeof b);
    b.objAttrib.size = 10;
    int rc = -1;
    EXPECT_EQ(findAbortState(&con, &b, 11, 1, &rc), TXN_NEXT_FAILED);
    EXPECT_EQ(rc, 0);
  }
  EXPECT_EQ(con.noSpaceSkips, 0);
}

TEST(NoSpace, SizeRulesAndTheFourthAbortStops) {
  struct Row {
    uint32_t committed;
    uint64_t committedBytes;
    uint64_t size;
    uint32_t state;
    int result;
  };
  // 300 KiB is 307200 bytes, so 400000 is skipped and 1000 is not. In the last two rows the
  // average is 4000 / 4 = 1000 bytes: size 1000 reaches it and is skipped, 999 does not and stops
  // the consumer.
  const Row rows[] = {
      {0, 0, 400000, TXN_NEXT_FAILED, 0},        // few commits: above 300 KiB is skipped
      {0, 0, 1000, TXN_NEXT_FATAL, 11},          // ... else the consumer stops
      {4, 4000, 1000, TXN_NEXT_FAILED, 0},       // at least the average: skipped
      {4, 4000, 999, TXN_NEXT_FATAL, 11},        // below the average
  };
  for (const Row& r : rows) {
    // A fresh consumer for each row keeps the skips of one row from counting towards the limit in
    // the next.
    txnPrivConsumer_t con;
    memset(&con, 0, sizeof con);
    con.verbosity = 1;
    con.committedCount = r.committed;
    con.committedBytes = r.committedBytes;
    TxnBlock b;
    memset(&b, 0, sizeof b);
    b.objAttrib.size = r.size;
    int rc = -1;
    EXPECT_EQ(findAbortState(&con, &b, 11, 1, &rc), r.state) << r.size;
    EXPECT_EQ(rc, r.result) << r.size;
    if (r.state == TXN_NEXT_FAILED) {
      EXPECT_EQ(b.objRc, 11);
      EXPECT_EQ(con.lastNoSpaceReason, 11);
    }
  }
  // One consumer now lives through all four aborts. 500000 bytes is above 300 KiB, so the size
  // rule alone would skip each object and just the count of earlier skips can stop the fourth.
  txnPrivConsumer_t con;
  memset(&con, 0, sizeof con);
  con.verbosity = 1;
  int rc = 0;
  for (int i = 0; i < 3; i++) {
    TxnBlock b;
    memset(&b, 0, sizeof b);
    b.objAttrib.size = 500000;
    EXPECT_EQ(findAbortState(&con, &b, 11, 1, &rc), TXN_NEXT_FAILED);
  }
  TxnBlock b;
  memset(&b, 0, sizeof b);
  b.objAttrib.size = 500000;
  EXPECT_EQ(findAbortState(&con, &b, 11, 1, &rc), TXN_NEXT_FATAL);
  EXPECT_EQ(rc, 11);
}

// Media waits: the user's answers to code 70, in order.
struct WaitCase {
  // The answers are used front to back, and an empty list means that the callback must not be
  // called at all. objRc is the code left in the item, which can be non-zero even when the item is
  // resent.
  const char* name;
  int mode;
  std::vector<int> answers;
  int retryAlone;
  uint32_t state;
  int result;
  int objRc;
  int sent = 1;    // objects sent in the attempt
  int asked = 0;   // the user was asked already in this transaction
};

// Points at a vector local to the running test. It is set before findAbortState and cleared right
// after, so it does not dangle once the test returns.
std::vector<int>* gAnswers = nullptr;
std::vector<int> gCodes;
// Records the code before answering, so that calls beyond the scripted answers are seen too. When
// the list is used up it answers 140, which the rows treat as continue.
int waitCb(int code, TxnBlock*, void*) {
  gCodes.push_back(code);
  if (!gAnswers || gAnswers->empty()) return 140;
  int a = gAnswers->front();
  gAnswers->erase(gAnswers->begin());
  return a;
}

// The MW_WAIT rows that ask the user expect objRc 1 afterwards, unless the answer itself retires
// the item, as 4711 does. Answer 909 in prompt mode leads to the same 1. The last two rows also
// give sent and asked, which are otherwise 1 and 0.
const WaitCase kWaitCases[] = {
    {"PromptContinueResends", MW_PROMPT, {140}, 0, TXN_NEXT_RESEND, 0, 0},
    {"PromptAnswerWaitAlone", MW_PROMPT, {909, 140}, 1, TXN_NEXT_RESEND_ALONE, 0, 1},
    {"PromptUserAborts", MW_PROMPT, {101}, 0, TXN_NEXT_FATAL, 101, 0},
    {"PromptSkip", MW_PROMPT, {912}, 0, TXN_NEXT_FAILED, 0, 159},
    {"WaitThenUserAborts", MW_WAIT, {101}, 0, TXN_NEXT_FATAL, 101, 1},
    // 910 and 911 are no answers to a media wait: taken as continue.
    {"Answer910TakenAsContinue", MW_PROMPT, {910}, 0, TXN_NEXT_RESEND, 0, 0},
    {"Answer911TakenAsContinueAlone", MW_PROMPT, {911}, 1, TXN_NEXT_RESEND_ALONE, 0, 0},
    {"SecondAnswer910TakenAsContinue", MW_WAIT, {910}, 0, TXN_NEXT_RESEND, 0, 1},
    {"SecondAnswer911TakenAsContinue", MW_WAIT, {911}, 0, TXN_NEXT_RESEND, 0, 1},
    {"OtherSecondAnswerRetired", MW_WAIT, {4711}, 0, TXN_NEXT_FAILED, 0, 4711},
    {"SeveralWithRetryAloneNotAsked", MW_PROMPT, {}, 1, TXN_NEXT_RESEND_ALONE, 0, 0, 3, 0},
    {"AskedBeforeResendsUnasked", MW_WAIT, {}, 0, TXN_NEXT_RESEND, 0, 0, 1, 1},
};

class MediaWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(MediaWait, Answers) {
  const WaitCase& c = GetParam();
  // A copy, because waitCb erases the answers it gives while c.answers is still needed below to
  // tell whether anybody should have been asked.
  std::vector<int> answers = c.answers;
  gAnswers = &answers;
  gCodes.clear();
  txnPrivConsumer_t con;
  memset(&con, 0, sizeof con);
  con.statusCallback = waitCb;
  con.mediaWaitMode = c.mode;
  con.retryAlone = c.retryAlone;
  con.mediaWaitAsked = c.asked;
  TxnBlock b;
  memset(&b, 0, sizeof b);
  b.type = 1;
  // Starts at 1, so the value 2 checked below must come from the call.
  b.mediaWaitMode = 1;
  int rc = -1;
  const uint32_t st = findAbortState(&con, &b, 9, c.sent, &rc);
  gAnswers = nullptr;
  EXPECT_EQ(st, c.state);
  EXPECT_EQ(rc, c.result);
  EXPECT_EQ(b.objRc, c.objRc);
  EXPECT_NE(st, TXN_NEXT_NONE) << "every item is resent or retired";
  for (int code : gCodes) EXPECT_EQ(code, 70);
  if (c.answers.empty()) {
    EXPECT_TRUE(gCodes.empty()) << "nobody is asked";
  }
  // The row with three objects sent is left out: it is resent without a question, and its mode is
  // not checked.
  if (c.sent == 1 && (c.state == TXN_NEXT_RESEND || c.state == TXN_NEXT_RESEND_ALONE)) {
    EXPECT_EQ(b.mediaWaitMode, 2) << "not asked again";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, MediaWait, ::testing::ValuesIn(kWaitCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
