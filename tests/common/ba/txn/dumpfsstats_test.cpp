// Writing a request's file-system statistics: nothing without a statistics object, and
// the statistics file's refusal for a user who is not the superuser.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/cu/cufs.h"
#include "common/filem/fmname.h"
#include "tests/common/test_files.h"
#include "tests/common/trace_capture.h"
#include "txn_util.h"

#include "common/ba/rec/baspec.h"
#include "common/ba/txn/baobj.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessattrids.h"
#include "common/fs/corrstable.h"
#include "common/fio/scan/fiodir.h"
#include "common/fs/fsstats.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/ut/base/clitype.h"
#include "common/ut/base/rc.h"

namespace {

uid_t notRoot() { return 1000; }

TEST(DumpFSStats, WritesOnlyWhatTheRequestCarries) {
  backupSpec req{};
  EXPECT_EQ(DumpFSStats(nullptr, &req), 0);
  EXPECT_EQ(DumpFSStats(nullptr, nullptr), 0);
  fsStatsObject st("/data", 0);
  st.maxPath = 12;
  req.fsStats = &st;
  fsStatsSetRealUidFn(notRoot);
  EXPECT_EQ(DumpFSStats(nullptr, &req), FS_STATS_NOT_ROOT);
  fsStatsSetRealUidFn(nullptr);
}

uid_t root() { return 0; }

// Without a session nothing goes to the server; the last directory's count is compared
// only after a whole file space's incremental.
TEST(DumpFSStats, AWholeIncrementalKeepsTheLastDirectoryAsTheLargest) {
  struct Row {
    const char* name;
    uint32_t flag;
    bool lastIsLargest;
  } rows[] = {
      {"a whole incremental", BA_FS_STATS_FULL_INCR, true},
      {"a partial run", 0, false},
  };
  for (const Row& r : rows) {
    TestTempDir dir{"fsstats"};
    setenv("ZOR_DIR", dir.path().c_str(), 1);
    ASSERT_EQ(statsGlobalInit(), 0);
    fsStatsSetRealUidFn(root);
    {
      fsStatsObject st("/data", r.flag);
      st.maxPath = 40;
      st.maxDirCount = 3;
      snprintf(st.maxDirName, sizeof st.maxDirName, "/data/small");
      st.workWord3 = 9;
      snprintf(st.workName, sizeof st.workName, "/data/big");
      backupSpec req{};
      req.fsStats = &st;
      EXPECT_EQ(DumpFSStats(nullptr, &req), 0) << r.name;
      EXPECT_EQ(st.maxDirCount, r.lastIsLargest ? 9u : 3u) << r.name;
    }
    fsStatsObject back("/data", 0);
    EXPECT_EQ(back.LoadStatsFromIniFile(), 0) << r.name;
    EXPECT_EQ(back.maxPath, 40u) << r.name;
    EXPECT_EQ(back.maxDirCount, r.lastIsLargest ? 9u : 3u) << r.name;
    EXPECT_STREQ(back.maxDirName, r.lastIsLargest ? "/data/big" : "/data/small") << r.name;
    fsStatsSetRealUidFn(nullptr);
    statsGlobalDestroy();
    unsetenv("ZOR_DIR");
  }
}

// The figures the server keeps of the file space (function 38): the longest path after
// any run that saw a longer one, the object count only after a clean whole incremental.
class FsStatsOnServer : public txntest::TxnStandin {
 protected:
  fileSpaceInfo_t Record() {
    fileSpaceInfo_t rec{};
    fileSpaceInfo_t last{};
    EXPECT_EQ(cuFSQry(sess_.get(), nullptr, fsSpec_->fs, 0), 0);
    while (cuGetFSQryResp(sess_.get(), &rec, sizeof rec.fsName, sizeof rec.fsType) == 0)
      if (rec.fsID == fsID_) last = rec;
    return last;
  }
  int Dump(uint32_t flag, uint64_t maxPath) {
    TestTempDir dir{"fsstatsrv"};
    setenv("ZOR_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(statsGlobalInit(), 0);
    fsStatsSetRealUidFn(root);
    fsStatsObject st(fsSpec_->fs, flag);
    st.maxPath = maxPath;
    st.totalLocalFiles = 5;
    st.totalLocalDirs = 2;
    backupPrivObject_t obj{};
    obj.sess = sess_.get();
    obj.producerTxn = prod_;
    backupSpec req{};
    req.fileSpec = fsSpec_;
    req.fsStats = &st;
    const int rc = DumpFSStats(&obj, &req);
    fsStatsSetRealUidFn(nullptr);
    statsGlobalDestroy();
    unsetenv("ZOR_DIR");
    return rc;
  }
};

TEST_F(FsStatsOnServer, ALongerPathAlwaysAndTheCountAfterAWholeIncremental) {
  ASSERT_TRUE(Start("add_funcbits = 38\n"));
  ASSERT_EQ(Dump(0, 40), 0);
  fileSpaceInfo_t rec = Record();
  EXPECT_EQ(rec.maxPathLength, 40u);
  EXPECT_EQ(rec.objectCount, 0u) << "a partial run sends no count";
  ASSERT_EQ(Dump(BA_FS_STATS_FULL_INCR, 41), 0);
  rec = Record();
  EXPECT_EQ(rec.maxPathLength, 41u);
  EXPECT_EQ(rec.objectCount, 7u);
}

// The local catalogue server ends a session that sends it a file-space update, whatever
// its function map says: it is not asked, and the dump succeeds.
TEST_F(FsStatsOnServer, TheLocalCatalogueServerIsNotAsked) {
  ASSERT_TRUE(Start("add_funcbits = 38\n"));
  clientOptions* o = sess_->sessGetOptions();
  ASSERT_NE(o, nullptr);
  const std::string address = o->tcpServerAddress;
  const auto type = o->clientType;
  snprintf(o->tcpServerAddress, sizeof o->tcpServerAddress, "SNAPRIFTMANAGER");
  o->clientType = ctCLAPI;
  ASSERT_TRUE(o->optIsSnapriftManager());
  EXPECT_EQ(Dump(BA_FS_STATS_FULL_INCR, 40), 0);
  snprintf(o->tcpServerAddress, sizeof o->tcpServerAddress, "%s", address.c_str());
  o->clientType = type;
  const fileSpaceInfo_t rec = Record();
  EXPECT_EQ(rec.maxPathLength, 0u);
  EXPECT_EQ(rec.objectCount, 0u);
}

TEST_F(FsStatsOnServer, AServerWithoutTheFunctionIsNotAsked) {
  ASSERT_TRUE(Start(""));
  ASSERT_EQ(Dump(BA_FS_STATS_FULL_INCR, 40), 0);
  const fileSpaceInfo_t rec = Record();
  EXPECT_EQ(rec.maxPathLength, 0u);
  EXPECT_EQ(rec.objectCount, 0u);
}

}  // namespace

namespace {

// The preparation of a request makes its statistics object, loaded with the figures the
// file system's stanza holds; a file-list entry, a group's member and a request that
// already carries an object get none of their own.
TEST_F(FsStatsOnServer, ThePreparedRequestCarriesTheFileSystemsStatistics) {
  ASSERT_TRUE(Start(""));
  TestTempDir dir{"fsstatprep"};
  setenv("ZOR_DIR", dir.path().c_str(), 1);
  ASSERT_EQ(statsGlobalInit(), 0);
  fsStatsSetRealUidFn(root);
  {
    fsStatsObject last(fsSpec_->fs, 0);
    last.maxPath = 33;
    last.totalLocalFiles = 4;
    ASSERT_EQ(last.DumpStatsToIniFile(), 0);
  }
  fsStatsObject callers(fsSpec_->fs, 0);
  struct Row {
    const char* name;
    bool listEntry;
    uint32_t groupFsId;
    fsStatsObject* given;
    bool made;
  } rows[] = {{"a request of its own", false, 0, nullptr, true},
              {"a file-list entry", true, 0, nullptr, false},
              {"a group's member", false, 7, nullptr, false},
              {"a caller's object", false, 0, &callers, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    backupPrivObject_t obj{};
    obj.sess = sess_.get();
    obj.producerTxn = prod_;
    backupSpec req{};
    req.fileSpec = fmCopyFileSpec(fsSpec_);
    ASSERT_NE(req.fileSpec, nullptr);
    req.fileSpec->frontEndWord[BA_FRONTEND_FILELIST] = r.listEntry ? 1 : 0;
    req.backType = backType_NasFull;  // no file-space registration or server state
    req.objectType = 0;
    req.groupFsId = r.groupFsId;
    req.fsStats = r.given;
    EXPECT_EQ(baPrepareRequest(&obj, &req), 0);
    auto* st = static_cast<fsStatsObject*>(req.fsStats);
    if (r.made) {
      ASSERT_NE(st, nullptr);
      EXPECT_EQ(st->maxPath, 33u);
      EXPECT_EQ(st->totalLocalFiles, 4u);
      delete st;
    } else {
      EXPECT_EQ(st, r.given);
    }
    if (req.nameLimits) zorFree(req.nameLimits, __FILE_NAME__, __LINE__);
    fmDeleteFileSpec(req.fileSpec);
  }
  fsStatsSetRealUidFn(nullptr);
  statsGlobalDestroy();
  unsetenv("ZOR_DIR");
}

// A request whose name limits cannot be had fails with 102 as it is, unreported.
bool failNameLimits(size_t size, const char* file, int) {
  return size == sizeof(fileNameLimits) && std::string(file) == "baobj.cpp";
}

TEST_F(FsStatsOnServer, ANameLimitFailureIsReturnedAsItIs) {
  ASSERT_TRUE(Start(""));
  backupPrivObject_t obj{};
  obj.sess = sess_.get();
  obj.producerTxn = prod_;
  backupSpec req{};
  req.fileSpec = fmCopyFileSpec(fsSpec_);
  ASSERT_NE(req.fileSpec, nullptr);
  req.backType = backType_NasFull;
  zorSetAllocFailHook(failNameLimits);
  const int rc = baPrepareRequest(&obj, &req);
  zorSetAllocFailHook(nullptr);
  EXPECT_EQ(rc, RC_NO_MEMORY);
  EXPECT_EQ(req.nameLimits, nullptr);
  fmDeleteFileSpec(req.fileSpec);
}

}  // namespace

namespace {

// The producer holds the session before it checks it, so that no consumer uses the
// session while it is checked or reopened.
TEST_F(FsStatsOnServer, TheSessionIsHeldBeforeItIsChecked) {
  ASSERT_TRUE(Start(""));
  TestTempDir dir{"prepholds"};
  backupPrivObject_t obj{};
  obj.sess = sess_.get();
  obj.producerTxn = prod_;
  backupSpec req{};
  req.fileSpec = fmCopyFileSpec(fsSpec_);
  ASSERT_NE(req.fileSpec, nullptr);
  req.backType = backType_NasFull;
  std::string trace;
  {
    TraceCapture capture(dir.path() + "/trace", "SESSION");
    (void)baPrepareRequest(&obj, &req);
    trace = capture.stop();
  }
  delete static_cast<fsStatsObject*>(req.fsStats);
  baFreeSpecBuffersImpl(&req);
  fmDeleteFileSpec(req.fileSpec);
  std::vector<std::string> actions;
  for (size_t at = 0; (at = trace.find(" lock action", at)) != std::string::npos; ++at) {
    const size_t begin = trace.rfind(' ', at - 1);
    actions.push_back(trace.substr(begin + 1, at - begin - 1));
  }
  ASSERT_GE(actions.size(), 4u) << trace;
  EXPECT_EQ(actions[0], "GETLOCK") << trace;
  EXPECT_EQ(actions[1], "TRYLOCK") << trace;
  EXPECT_EQ(actions.back(), "FREELOCK") << trace;
  int depth = 0;
  for (const std::string& a : actions) {
    if (a == "GETLOCK" || a == "TRYLOCK") ++depth;
    if (a == "FREELOCK") --depth;
    EXPECT_GE(depth, 0) << trace;
  }
  EXPECT_EQ(depth, 0) << "every hold is given back";
}

}  // namespace

namespace {

// A session check that fails otherwise than by a lost session does not end the
// preparation: the name limits and the later steps still run.
TEST_F(FsStatsOnServer, AFailedSessionCheckGoesOnToTheNameLimits) {
  ASSERT_TRUE(Start(""));
  sess_->sessSetBool(SESS_ATTR_ASNODE_WANTED, true);  // the stand-in has no proxy function
  const int checkRc = CheckSession(sess_.get(), static_cast<sessLoadPolicy_t>(0));
  ASSERT_NE(checkRc, 0);
  ASSERT_NE(checkRc, RC_NO_MEMORY);
  ASSERT_GE(checkRc, -49) << "not a lost session";
  backupPrivObject_t obj{};
  obj.sess = sess_.get();
  obj.producerTxn = prod_;
  backupSpec req{};
  req.fileSpec = fmCopyFileSpec(fsSpec_);
  ASSERT_NE(req.fileSpec, nullptr);
  req.backType = backType_NasFull;  // no file-space registration or server state
  EXPECT_EQ(baPrepareRequest(&obj, &req), 0);
  EXPECT_NE(req.nameLimits, nullptr);
  sess_->sessSetBool(SESS_ATTR_ASNODE_WANTED, false);
  delete static_cast<fsStatsObject*>(req.fsStats);
  baFreeSpecBuffersImpl(&req);
  fmDeleteFileSpec(req.fileSpec);
}

struct Reported {
  int code = 0, rc = 0;
  std::string text;
};

int keepReport(int code, TxnBlock* b, void* data) {
  auto* r = static_cast<Reported*>(data);
  r->code = code;
  r->rc = b->objRc;
  r->text = b->description ? b->description : "";
  return 0;
}

// A file space a fail-over server writes ends the request with 6702, reported once with
// the write delay shown as a time; no 140 conversion.
TEST_F(FsStatsOnServer, AFailOverWriteDelayIsReportedWithTheDelay) {
  ASSERT_TRUE(Start(""));
  corrSTable_t* table = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->ctGetTable(sess_.get()), 0);
  _CorrSInfo* e = table->ctFindItem(fsID_, fsSpec_->fs);
  ASSERT_NE(e, nullptr);
  e->failOverWriteDelay = 90;
  Reported got;
  backupPrivObject_t obj{};
  obj.sess = sess_.get();
  obj.producerTxn = prod_;
  obj.statusCallback = keepReport;
  obj.callbackData = &got;
  backupSpec req{};
  req.fileSpec = fmCopyFileSpec(fsSpec_);
  ASSERT_NE(req.fileSpec, nullptr);
  req.backType = backType_NasFull;  // no file-space registration of its own
  req.serverFsTable = table;
  EXPECT_EQ(baPrepareRequest(&obj, &req), RC_FS_READ_ONLY_ADD);
  EXPECT_EQ(got.code, BA_CB_FAILED);
  EXPECT_EQ(got.rc, RC_FS_READ_ONLY_ADD);
  EXPECT_EQ(got.text, "01:30:00");
  baFreeSpecBuffersImpl(&req);
  fmDeleteFileSpec(req.fileSpec);
  delete_CorrSTable(table);
}

}  // namespace
