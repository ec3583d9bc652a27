// The end of a request: a group request whose run shows failed objects, flagged ones
// among them, is marked complete without its leader being re-driven; a request holding
// a snapshot gives it up after a failure and completes it otherwise.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/engine/bacontrl.h"
#include "common/ba/journal/jnlclient.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/ba/status/txnblock.h"
#include "common/ba/txn/funcspec.h"
#include "common/opt/optstore.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "tests/common/test_files.h"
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
  ZccBackupController ctl;  // not started: a request queue, no requests counted
  ctl.taskStatus = &ts;
  ctl.baSpecQ = newfifoObject();
  fileSpec_t* leader = fmNewFileSpec("/grpvfs", "", "/g1");
  info_->groupLeaderSpec = leader;
  tlSetGroupOpened(prod_, 7);
  info_->groupMode = 1;
  runRequest(&ctl);
  ctl.taskStatus = nullptr;
  const std::string t = trace.text();
  EXPECT_EQ(t.find("GroupPostProcess redriving") != std::string::npos, c.leaderOffered) << t;
  EXPECT_EQ(t.find("Setting PostProcessingComplete") != std::string::npos, !c.leaderOffered) << t;
  EXPECT_EQ(ctl.baSpecQ->fifoQreturnNumEntries(), c.leaderOffered ? 1 : 0);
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

// The end report of a request's file space (code 83, kind 8): not made for virtual
// machines whose backup form reports its own end.
struct EndReportCase {
  const char* name;
  dsBackType_t kind;
  int vmBackupType, vmFullType;
  bool reported;
};

const EndReportCase kEndReports[] = {
    {"FileSpaceRequest", backType_Incremental, 0, 0, true},
    {"VmFullOfTheFirstFormAndTypeTwo", 45, 1, 2, false},
    {"VmFullOfTheFirstFormAndTypeOne", 45, 1, 1, true},
    {"VmKind50OfTheFirstFormAndTypeTwo", 50, 1, 2, false},
    {"VmKind53OfTheThirdForm", 53, 3, 0, false},
    {"VmKind53OfTheFirstForm", 53, 1, 2, true},
};

class EndReport : public OneObjectRequest, public ::testing::WithParamInterface<EndReportCase> {};

int EndReports(const std::vector<int>& subCodes) {
  int n = 0;
  for (int k : subCodes) n += k == 8;
  return n;
}

TEST_P(EndReport, SkippedOnlyForVmFormsThatReportTheirOwn) {
  const EndReportCase& c = GetParam();
  ASSERT_TRUE(Start("", [&](clientOptions& o) {
    o.vmBackupType = c.vmBackupType;
    o.vmFullType = c.vmFullType;
  }));
  std::vector<int> subCodes;
  answer_ = [&](int code, TxnBlock* b) {
    if (code == BA_CB_STATUS && b) subCodes.push_back(reinterpret_cast<StatusCallbackInfo*>(b)->subCode);
    return RC_CONTINUE;
  };
  info_->reqKind = c.kind;
  runRequest(nullptr);
  EXPECT_EQ(EndReports(subCodes), c.reported ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, EndReport, ::testing::ValuesIn(kEndReports),
                         [](const auto& i) { return std::string(i.param.name); });

// A request the journal daemon follows: at its end the daemon hears the file space was
// backed up and that the request's path is done, and the end report names the node and
// the server the journal is kept for.
struct JnlNote {
  int kind;
  std::string name;
};
std::vector<JnlNote> gNotes;
int gConn = 0;

TEST_F(OneObjectRequest, AJournalledRequestEndsWithTheDaemonTold) {
  static const jnlClientFuncs_t kClient = {
      [](Comm_p*) { return reinterpret_cast<Comm_p*>(&gConn); },
      nullptr,
      [](Comm_p*) { return 0; },
      nullptr,
      [](Comm_p*, const char*, const char*, const char* name, int64_t, int, int notice, int64_t, int) {
        gNotes.push_back({notice, name ? name : ""});
        return 0;
      }};
  gNotes.clear();
  jnlInstallClient(&kClient);
  ASSERT_TRUE(
      Start("", [](clientOptions& o) { snprintf(o.myPrimaryServerName, sizeof o.myPrimaryServerName, "HOME1"); }));
  ASSERT_TRUE(NewConsumer(nullptr));
  std::string node, server;
  answer_ = [&](int code, TxnBlock* b) {
    auto* r = reinterpret_cast<StatusCallbackInfo*>(b);
    if (code == BA_CB_STATUS && r && r->subCode == 8) {
      node = r->text1 ? r->text1 : "";
      server = r->text2 ? r->text2 : "";
    }
    return RC_CONTINUE;
  };
  info_->jnlMode = 1;
  info_->fsUpdateTimes = 1;
  runRequest(nullptr);
  Finish();
  jnlInstallClient(nullptr);
  std::vector<int> kinds;
  for (const JnlNote& n : gNotes) kinds.push_back(n.kind);
  // The committed object, the file space backed up, the request's path done.
  EXPECT_EQ(kinds, (std::vector<int>{JF_DELETE_JOURNAL_ENTRY, JF_SUCCESSFUL_FS_INCR, JF_DELETE_EXPIRE_DIR}));
  ASSERT_EQ(gNotes.size(), 3u);
  EXPECT_EQ(gNotes[2].name.rfind(root_, 0), 0u) << gNotes[2].name;
  EXPECT_EQ(node, "NODE1");
  EXPECT_EQ(server, "HOME1");
}

// The record's traces: a counted transaction, and a record that is no longer valid.
TEST_F(OneObjectRequest, TheRecordsTracesNameItsCounterAndABadRecord) {
  ASSERT_TRUE(Start(""));
  TestTraceFile trace("TXN");
  ASSERT_TRUE(trace.ok());
  runRequest(nullptr);
  funcSpecInfo_t gone{};
  txnSpec_t stale{};
  stale.funcSpecInfo = &gone;
  EXPECT_EQ(tlPostProcessTxnSpecImpl(nullptr, &stale, 0, nullptr), 0);
  const std::string t = trace.text();
  EXPECT_NE(t.find("tlPostProcessTxnSpec(): decremented spec counter from "), std::string::npos) << t;
  EXPECT_NE(t.find("Invalid func spec structure "), std::string::npos) << t;
}

// A request that updates its file space's dates also brings the file-system type the
// server keeps to the local one, unless its name carries long-name information 2 or 4.
struct FsTypeCase {
  const char* name;
  int32_t longNameInfo;
  bool updated;
};

const FsTypeCase kFsTypes[] = {
    {"PlainName", 0, true},
    {"LongNameInformation2", 2, false},
    {"LongNameInformation4", 4, false},
};

class FsTypeEnd : public OneObjectRequest, public ::testing::WithParamInterface<FsTypeCase> {};

TEST_P(FsTypeEnd, TheServersTypeFollowsTheLocalOne) {
  const FsTypeCase& c = GetParam();
  ASSERT_TRUE(Start(""));
  corrSTable_t* table = new_CorrSTable(sess_->sessGetString(SESS_ATTR_NODENAME), nullptr, 0, 0, nullptr, 0);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->ctGetTable(sess_.get()), 0);
  ASSERT_NE(table->ctFindItem(fsID_, root_.c_str()), nullptr);
  char type[] = "LOCALFS";
  _CorrCInfo local{};
  local.fsType = type;
  info_->serverFsTable = table;
  info_->fsUpdateTimes = 1;
  info_->fileSpec->corrEntry = &local;
  info_->fileSpec->longNameInfo = c.longNameInfo;
  runRequest(nullptr);
  Stored();
  delete_CorrSTable(table);
  const auto rows = node_.Rows("SELECT type FROM filespaces");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0] == "LOCALFS", c.updated) << rows[0];
}

INSTANTIATE_TEST_SUITE_P(Rows, FsTypeEnd, ::testing::ValuesIn(kFsTypes),
                         [](const auto& i) { return std::string(i.param.name); });

// A re-driven group leader's request (its name marked in progress) skips the session
// check and the snapshot, not its dates: both updates go to the server.
TEST_F(OneObjectRequest, ARedrivenLeaderStillUpdatesTheDates) {
  TestTempDir logDir("reqendlead");
  const std::string log = logDir.path() + "/verbs";
  ASSERT_TRUE(Start("verb_log " + log + "\n"));
  info_->fsUpdateTimes = 1;
  info_->fileSpec->postProcessing = FM_POSTPROC_IN_PROGRESS;
  runRequest(nullptr);
  Stored();
  const std::string verbs = testReadFile(log);
  size_t updates = 0;
  for (size_t at = 0; (at = verbs.find(" in 0xB1 ", at)) != std::string::npos; ++at) ++updates;
  EXPECT_EQ(updates, 2u) << verbs;
}

// A transaction flushed unsent (125) in an aborted run gives its request that code;
// when the user stopped the run it ends as stopped (101).  The end report of the
// stopped run (kind 32) carries the code.
struct FlushedEndCase {
  const char* name;
  bool byUser;
  int result;
};

const FlushedEndCase kFlushedEnds[] = {
    {"AbortedRunKeepsTheFlushCode", false, 125},
    {"UsersStopEndsAsStopped", true, RC_USER_ABORT},
};

class FlushedEnd : public OneObjectRequest, public ::testing::WithParamInterface<FlushedEndCase> {};

TEST_P(FlushedEnd, TheEndReportCarriesTheRequestsCode) {
  const FlushedEndCase& c = GetParam();
  ASSERT_TRUE(Start(""));
  int subCode = -1, result = -1;
  answer_ = [&](int code, TxnBlock* b) {
    auto* r = reinterpret_cast<StatusCallbackInfo*>(b);
    if (code == BA_CB_STATUS && r && (r->subCode == 8 || r->subCode == 32)) {
      subCode = r->subCode;
      result = r->resultCode;
    }
    return RC_CONTINUE;
  };
  File("a", "data of a");
  ASSERT_EQ(Back("a"), 0);
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  ASSERT_EQ(tlSetProdFinished(prod_, 1), 0);
  ZccBackupController ctl;  // not started
  if (c.byUser)
    ctl.bacStopByUser();
  else
    ctl.bacAbortProcessing();
  for (txnSpec_t* t : Take()) tlPostProcessTxnSpecImpl(cons_, t, 125, &ctl);
  EXPECT_EQ(subCode, 32);
  EXPECT_EQ(result, c.result);
}

INSTANTIATE_TEST_SUITE_P(Rows, FlushedEnd, ::testing::ValuesIn(kFlushedEnds),
                         [](const auto& i) { return std::string(i.param.name); });

// The completion update follows the date update also on a server without the enhanced
// update verb (it then goes as the plain update).
TEST_F(OneObjectRequest, TheCompletionUpdateFollowsTheDateUpdate) {
  TestTempDir logDir("reqendlog");
  const std::string log = logDir.path() + "/verbs";
  ASSERT_TRUE(Start("verb_log " + log + "\n"));
  info_->fsUpdateTimes = 1;
  runRequest(nullptr);
  Stored();
  const std::string verbs = testReadFile(log);
  size_t updates = 0;
  for (size_t at = 0; (at = verbs.find(" in 0xB1 ", at)) != std::string::npos; ++at) ++updates;
  EXPECT_EQ(updates, 2u) << verbs;
}

}  // namespace
}  // namespace txntest
