// The end of a request: a group request whose run shows failed objects, flagged ones
// among them, is marked complete without its leader being re-driven; a request holding
// a snapshot gives it up after a failure and completes it otherwise.
#include <gtest/gtest.h>

#include <string>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/engine/bacontrl.h"
#include "common/ba/txn/funcspec.h"
#include "common/filem/fmname.h"
#include "tests/common/test_trace_file.h"
#include "txn_util.h"

namespace txntest {
namespace {

struct RequestEndCase {
  const char* name;
  int32_t failed;
  int32_t failedFlagged;
  bool leaderOffered;  // GroupPostProcess is reached
};

const RequestEndCase kRequestEnds[] = {
    {"NoFailures", 0, 0, true},
    {"FailuresNoneFlagged", 2, 0, true},
    {"FlaggedFailures", 2, 1, false},
};

class OneObjectRequest : public TxnStandin {
 protected:
  // One object sent and committed; every transaction of the request ended.
  void runRequest(ZccBackupController* ctl) {
    File("a", "data of a");
    ASSERT_EQ(Back("a"), 0);
    ASSERT_EQ(tlEnd(prod_, 0), 0);
    ASSERT_EQ(tlSetProdFinished(prod_, 1), 0);
    for (txnSpec_t* t : Take()) {
      tlSendImpl(cons_, t, nullptr);
      tlPostProcessTxnSpecImpl(cons_, t, t->result, ctl);
    }
  }
};

class RequestEnd : public OneObjectRequest, public ::testing::WithParamInterface<RequestEndCase> {};

TEST_P(RequestEnd, TheLeaderIsOfferedOnlyWithoutFlaggedFailures) {
  const RequestEndCase& c = GetParam();
  ASSERT_TRUE(Start(""));
  TestTraceFile trace("TXN");
  ASSERT_TRUE(trace.ok());
  ZccTaskStatus ts(nullptr, 0);
  ts.statusBlock = new ZccStatusBlock(static_cast<cliFuncState_t>(0), "backup");
  ts.statusBlock->failedCount = c.failed;
  ts.statusBlock->failedFlaggedCount = c.failedFlagged;
  ZccBackupController ctl;  // not started: it counts no requests
  ctl.taskStatus = &ts;
  fileSpec_t* leader = fmNewFileSpec("/grpvfs", "", "/g1");
  info_->groupLeaderSpec = leader;
  tlSetGroupOpened(prod_, 7);
  info_->groupMode = 1;
  runRequest(&ctl);
  ctl.taskStatus = nullptr;
  const std::string t = trace.text();
  EXPECT_EQ(t.find("GroupPostProcess") != std::string::npos, c.leaderOffered) << t;
  EXPECT_NE(t.find("Setting PostProcessingComplete"), std::string::npos) << t;
  EXPECT_EQ(t.find("redriving"), std::string::npos) << t;
  fmDeleteFileSpec(leader);
}

INSTANTIATE_TEST_SUITE_P(Rows, RequestEnd, ::testing::ValuesIn(kRequestEnds),
                         [](const auto& i) { return std::string(i.param.name); });

struct SnapshotEndCase {
  const char* name;
  const char* fault;
  bool abandoned;
};

const SnapshotEndCase kSnapshotEnds[] = {
    {"CleanRequestCompletesIt", "", false},
    {"RefusedRequestGivesItUp", "fault server_full 1\n", true},
};

class SnapshotEnd : public OneObjectRequest, public ::testing::WithParamInterface<SnapshotEndCase> {};

TEST_P(SnapshotEnd, TheSnapshotFollowsTheRequestsResult) {
  const SnapshotEndCase& c = GetParam();
  ASSERT_TRUE(Start(c.fault));
  TestTraceFile trace("TXN");
  ASSERT_TRUE(trace.ok());
  int snapshot = 0;
  info_->vssObj = &snapshot;
  runRequest(nullptr);
  EXPECT_EQ(trace.text().find("the snapshot of the request is abandoned") != std::string::npos, c.abandoned)
      << trace.text();
}

INSTANTIATE_TEST_SUITE_P(Rows, SnapshotEnd, ::testing::ValuesIn(kSnapshotEnds),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace txntest
