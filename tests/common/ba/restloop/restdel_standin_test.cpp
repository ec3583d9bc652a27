// Archive and backup deletes, expiry, retention events and group deletes run over
// restore lists built against the stand-in: transactions as the group limit says, a
// refused grouped commit re-sent one object per transaction, held objects refused, the
// journal notice of deleted active backups, and the inventory afterwards.
#include <algorithm>
#include <fstream>
#include <set>

#include "common/ba/journal/jnlclient.h"
#include "common/ba/restore/restdel.h"
#include "common/ba/restore/restloop.h"
#include "common/filem/fmname.h"
#include "restloop_util.h"
#include "tests/common/test_trace_file.h"
#include "tests/common/test_files.h"
#include "common/ut/svc/instr.h"

namespace {

using restlooptest::Notices;

class DelRuns : public restlooptest::StandinTree {
 protected:
  // Attributes of one empty source file, for every stored object.
  Attrib rdFileAttrib() {
    file("/empty", "");
    Attrib a;
    memset(&a, 0, sizeof a);
    fileSpec_t* f = fmNewFileSpec(src_.path().c_str(), "", "/empty");
    EXPECT_EQ(fioGetAttrib(f, &a, 0), 0);
    fmDeleteFileSpec(f);
    return a;
  }
  // n objects hl/f0 ..., each in a transaction of its own: archive copies with a
  // description, else backup versions.
  void rdStore(const std::string& hl, int n, bool archive) {
    const Attrib a = rdFileAttrib();
    for (int i = 0; i < n; ++i) storeObject(hl, "/f" + std::to_string(i), a, "", 1, true, archive ? "d" : nullptr);
  }
  // A request of func for hl ll, after tweak.
  RestoreSpec_t* rdSpec(int func, const std::string& hl, const std::string& ll,
                        const std::function<void(RestoreSpec_t*)>& tweak = {}) {
    RestoreSpec_t* s = new_RestoreSpec(-1);
    fileSpec_t* source = fmNewFileSpec("/fs", hl.c_str(), ll.c_str());
    fmSetfsID(source, fsId_);
    source->dirDelimiter = '/';
    source->bIsFSCaseSensitive = 1;
    EXPECT_EQ(initDefaultSpec(s, main_.get(), source, nullptr, func, 1), 0);
    fmDeleteFileSpec(source);
    s->wildcard = ll.find('*') != std::string::npos ? 1 : 0;
    s->allFiles = ll == "/*" ? 1 : 0;
    if (tweak) tweak(s);
    specs_.emplace_back(s);
    return s;
  }
  // Builds the list of the requests into a new restore object.
  RestorePrivObject_t* rdBuild(const std::vector<RestoreSpec_t*>& reqs, Notices* n) {
    obj_.reset(new_RestoreObj(main_.get(), 0, restlooptest::recordNotice, n));
    rmSetRestGlobalData(obj_.get(), &global_);
    for (RestoreSpec_t* s : reqs) {
      EXPECT_EQ(rpSetupRestSpec(obj_.get(), s), 0);
      EXPECT_EQ(rpPreRestoreProcessing(obj_.get(), s), 0);
    }
    return obj_.get();
  }
  // Verbs of code the server received so far.
  int rdVerbs(unsigned code) const {
    std::ifstream in(node_.path() + "/verbs");
    char want[24];
    snprintf(want, sizeof want, " in 0x%X ", code);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.find(want) != std::string::npos;
    return n;
  }
  int rdEndTxns() const { return rdVerbs(0x13); }
  // Stops the server and gives the inventory's rows of sql.
  std::vector<std::string> rdRows(const std::string& sql) {
    if (main_) main_->sessClose();
    main_.reset();
    node_.stop();
    return node_.Rows(sql);
  }
  // Runs the retention event kind over hl ll.
  int rdEvent(uint8_t kind, const std::string& hl, const std::string& ll, Notices* n) {
    RestoreSpec_t* s = rdSpec(func_RetentionEvent, hl, ll, [&](RestoreSpec_t* r) { r->retentionKind = kind; });
    return rpDoRetentionEvent(rdBuild({s}, n), s);
  }

  ZccRestoreGlobalData global_;
  std::vector<std::unique_ptr<RestoreSpec_t, restlooptest::ReqFree>> specs_;
  std::unique_ptr<RestorePrivObject_t, restlooptest::ObjFree> obj_;
};

// Names reported with kind, each expected once.
void rdExpectOnce(const Notices& n, int kind, size_t count) {
  const std::vector<std::string> names = n.names(kind);
  std::string all;
  for (const auto& s : n.seen) all += " " + std::to_string(s.kind) + "/" + std::to_string(s.code) + ":" + s.name;
  EXPECT_EQ(names.size(), count) << "kind " << kind << "; notices:" << all;
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "kind " << kind
                                                                                     << ": a name twice";
}

struct RdLimitRow {
  const char* name;
  int limit;
  int txns;  // transactions six deletes take (a full last batch leaves an empty one to close)
};

class DelLimits : public DelRuns, public ::testing::WithParamInterface<RdLimitRow> {};

TEST_P(DelLimits, ArchiveDeleteBatches) {
  // Stored under the default limit (a limit of 0 admits no insert); the run under the row's.
  start();
  rdStore("/a", 6, true);
  restartWith("txn_group_limit " + std::to_string(GetParam().limit));
  Notices n;
  RestoreSpec_t* s = rdSpec(func_ArchiveDelete, "/a", "/*");
  RestorePrivObject_t* o = rdBuild({s}, &n);
  ASSERT_EQ(o->restListCount, 6u);
  const int before = rdEndTxns();
  EXPECT_EQ(rpDoArDel(o, s), 0);
  EXPECT_EQ(rdEndTxns() - before, GetParam().txns);
  rdExpectOnce(n, RESTCB_ARCHIVE_DELETED, 6);
  EXPECT_EQ(o->restListCount, 0u) << "the list is released";
  EXPECT_EQ(rdRows("SELECT count(*) FROM objects WHERE repo=10"), std::vector<std::string>{"0"});
}

TEST_P(DelLimits, ExpireFromAFileListBatches) {
  // Stored under the default limit (a limit of 0 admits no insert); the run under the row's.
  start();
  rdStore("/e", 6, false);
  restartWith("txn_group_limit " + std::to_string(GetParam().limit));
  Notices n;
  std::vector<RestoreSpec_t*> reqs;
  for (int i = 0; i < 6; ++i)
    reqs.push_back(rdSpec(func_Backup_Expire, "/e", "/f" + std::to_string(i),
                          [](RestoreSpec_t* r) { r->srcFileSpec->literalNames = 1; }));
  RestorePrivObject_t* o = rdBuild(reqs, &n);
  ASSERT_EQ(o->restListCount, 6u);
  const int before = rdEndTxns();
  EXPECT_EQ(rpDoBackExpireFileList(o, reqs.back()), 0);
  EXPECT_EQ(rdEndTxns() - before, GetParam().txns);
  rdExpectOnce(n, RESTCB_EXPIRED, 6);
  EXPECT_EQ(rdRows("SELECT state, count(*) FROM objects WHERE repo=11 GROUP BY state"),
            std::vector<std::string>{"2|6"})
      << "every version inactive";
}

INSTANTIATE_TEST_SUITE_P(Rows, DelLimits,
                         ::testing::Values(RdLimitRow{"LimitZeroIsOne", 0, 7}, RdLimitRow{"LimitOne", 1, 7},
                                           RdLimitRow{"LimitFour", 4, 2}),
                         [](const ::testing::TestParamInfo<RdLimitRow>& i) { return std::string(i.param.name); });

TEST_F(DelRuns, ARefusedGroupedCommitIsResentOneByOne) {
  start("txn_group_limit 4");
  rdStore("/a", 6, true);
  // The next session's first commit is refused.
  restartWith("txn_group_limit 4\nfault txn_abort 9 verb=0x13 nth=1\n");
  Notices n;
  RestoreSpec_t* s = rdSpec(func_ArchiveDelete, "/a", "/*");
  RestorePrivObject_t* o = rdBuild({s}, &n);
  ASSERT_EQ(o->restListCount, 6u);
  const int before = rdEndTxns();
  EXPECT_EQ(rpDoArDel(o, s), 0);
  EXPECT_EQ(rdEndTxns() - before, 1 + 4 + 1) << "the refused batch, its four objects alone, the last batch";
  rdExpectOnce(n, RESTCB_ARCHIVE_DELETED, 6);
  EXPECT_EQ(n.count(RESTCB_FAILED), 0);
  EXPECT_EQ(rdRows("SELECT count(*) FROM objects WHERE repo=10"), std::vector<std::string>{"0"});
}

TEST_F(DelRuns, HeldObjectsAreRefusedEachAlone) {
  start("txn_group_limit 4\nadd_funcbits 30\n");
  rdStore("/a", 6, true);
  Notices held;
  for (const char* f : {"/f1", "/f4"}) ASSERT_EQ(rdEvent(2, "/a", f, &held), 0) << f;
  EXPECT_EQ(held.count(RESTCB_RETENTION_EVENT), 2);
  Notices n;
  RestoreSpec_t* s = rdSpec(func_ArchiveDelete, "/a", "/*");
  EXPECT_EQ(rpDoArDel(rdBuild({s}, &n), s), 0);
  EXPECT_EQ(n.count(RESTCB_FAILED, 45), 2) << "each held object refused with 45";
  rdExpectOnce(n, RESTCB_ARCHIVE_DELETED, 4);
  const std::vector<std::string> failed = n.names(RESTCB_FAILED);
  EXPECT_EQ(std::set<std::string>(failed.begin(), failed.end()), (std::set<std::string>{"/a/f1", "/a/f4"}));
  EXPECT_EQ(rdRows("SELECT ll, held FROM objects WHERE repo=10 ORDER BY ll"),
            (std::vector<std::string>{"f1|1", "f4|1"}));
}

TEST_F(DelRuns, ReleaseAndActivateChangeTheInventory) {
  // Archive retention that starts at its event.
  start("add_funcbits 30\nclass STANDARD 1 retinit=event\n");
  rdStore("/a", 2, true);
  Notices n;
  ASSERT_EQ(rdEvent(2, "/a", "/*", &n), 0);
  ASSERT_EQ(rdEvent(3, "/a", "/f0", &n), 0);
  ASSERT_EQ(rdEvent(1, "/a", "/f1", &n), 0);
  EXPECT_EQ(n.count(RESTCB_RETENTION_EVENT), 4);
  EXPECT_EQ(rdRows("SELECT ll, held, ret_init FROM objects WHERE repo=10 ORDER BY ll"),
            (std::vector<std::string>{"f0|0|0", "f1|1|1"}));
}

TEST_F(DelRuns, RetentionEventsAreSplitAtTheirOwnLimit) {
  start("txn_group_limit 65535\nadd_funcbits 30\n");
  const Attrib a = rdFileAttrib();
  const int total = static_cast<int>(RP_MAX_EVENT_BATCH) + 3;
  beginTxn();
  for (int i = 0; i < total; ++i) {
    storeObject("/many", "/f" + std::to_string(i), a, "", 1, false, "d");
    if (i % 2000 == 1999) {
      endTxn();
      beginTxn();
    }
  }
  endTxn();
  Notices n;
  const int endsBefore = rdEndTxns();
  ASSERT_EQ(rdEvent(2, "/many", "/*", &n), 0);
  // Without large buffers (this session's) one verb carries 4,091 ids: below the
  // 8,187 of a transaction.
  EXPECT_EQ(rdEndTxns() - endsBefore, 3) << "4,091, 4,091 and 8 objects";
  EXPECT_EQ(n.count(RESTCB_RETENTION_EVENT), total);
  EXPECT_EQ(rdRows("SELECT count(*) FROM objects WHERE repo=10 AND held=1"),
            std::vector<std::string>{std::to_string(total)});
}

// A journal client that records the notices it is given.
struct RdJournal {
  static std::vector<std::string>& seen() {
    static std::vector<std::string> s;
    return s;
  }
  static int notify(Comm_p*, const char*, const char*, const char* name, int64_t, int, int notice, int64_t, int) {
    seen().push_back(std::string(name) + " " + std::to_string(notice));
    return 0;
  }
};

TEST_F(DelRuns, BackupDeleteTellsTheJournalAboutActiveFilesOnly) {
  start("txn_group_limit 4\n");
  rdStore("/b", 3, false);
  rdStore("/b", 1, false);  // /b/f0 again: its first version is inactive now
  static const jnlClientFuncs_t kJnl = {nullptr, nullptr, nullptr, nullptr, RdJournal::notify};
  jnlInstallClient(&kJnl);
  RdJournal::seen().clear();
  alignas(8) static char connection[8];  // a connection the client above stands for
  const struct {
    const char* name;
    int delType;
    std::vector<std::string> notices;
    std::vector<std::string> left;  // ll|state of the backup versions afterwards
  } rows[] = {
      {"inactive", 1, {}, {"f0|1", "f1|1", "f2|1"}},
      {"active", 0, {"/fs/b/f0 7", "/fs/b/f1 7", "/fs/b/f2 7"}, {}},
  };
  for (const auto& r : rows) {
    RdJournal::seen().clear();
    Notices n;
    RestoreSpec_t* s = rdSpec(func_BackupDelete, "/b", "/*", [&](RestoreSpec_t* q) { q->delType = r.delType; });
    RestorePrivObject_t* o = rdBuild({s}, &n);
    s->journal = reinterpret_cast<Comm_p*>(connection);
    EXPECT_EQ(rpDoBackDel(o, s), 0) << r.name;
    std::vector<std::string> seen = RdJournal::seen();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, r.notices) << r.name;
    EXPECT_EQ(n.count(RESTCB_BACKUP_DELETED), static_cast<int>(r.delType == 1 ? 1 : 3)) << r.name;
    if (&r == &rows[0]) continue;
    EXPECT_EQ(rdRows("SELECT ll || '|' || state FROM objects WHERE repo=11 ORDER BY ll"), r.left) << r.name;
  }
  jnlInstallClient(nullptr);
}

TEST_F(DelRuns, ExpireByNameAsksBeforeEachObject) {
  start();
  rdStore("/e", 3, false);
  Notices n;
  n.answerKind = RESTCB_EXPIRED;
  n.answers = {RC_CONTINUE, 0, RC_CONTINUE};
  RestoreSpec_t* s = rdSpec(func_Backup_Expire, "/e", "/*");
  RestorePrivObject_t* o = rdBuild({s}, &n);
  ASSERT_EQ(o->restListCount, 3u);
  const int before = rdEndTxns();
  EXPECT_EQ(rpDoBackExpire(o, s), 0);
  EXPECT_EQ(rdEndTxns() - before, 2) << "the skipped object sends nothing";
  EXPECT_EQ(rdRows("SELECT ll || '|' || state FROM objects WHERE repo=11 ORDER BY ll"),
            (std::vector<std::string>{"f0|2", "f1|1", "f2|2"}));
}

// A backup delete's transactions are measured under the begin, transaction and end
// categories of the instrumentation.
TEST_F(DelRuns, BackupDeleteTransactionsAreMeasured) {
  start("txn_group_limit 2\n");
  rdStore("/m", 3, false);
  Notices n;
  RestoreSpec_t* s = rdSpec(func_BackupDelete, "/m", "/*", [&](RestoreSpec_t* q) { q->delType = 0; });
  RestorePrivObject_t* o = rdBuild({s}, &n);
  TestTempDir dir("delinstr");
  instrObj.instrInit(dir.file("any").c_str(), instrDETAIL, 0);
  ASSERT_TRUE(instrObj.isOn());
  instrObj.instrStart(instrDETAIL);
  EXPECT_EQ(rpDoBackDel(o, s), 0);
  instrObj.instrStop(instrDETAIL);
  const std::string report = testReadFile(dir.file("zorinstr.report.p" + std::to_string(getpid())));
  for (const char* c : {"\nBeginTxn Verb ", "\nTransaction ", "\nEndTxn Verb "})
    EXPECT_NE(report.find(c), std::string::npos) << c << report;
}

TEST_F(DelRuns, ARunTracesTheListSizeAndAFailedEnd) {
  start();
  rdStore("/t", 2, false);
  TestTraceFile trace("RESTORE");
  ASSERT_TRUE(trace.ok());
  Notices n;
  n.answerKind = RESTCB_EXPIRED;
  n.answers = {101};  // the user stops at the first object
  RestoreSpec_t* s = rdSpec(func_Backup_Expire, "/t", "/*");
  RestorePrivObject_t* o = rdBuild({s}, &n);
  ASSERT_EQ(o->restListCount, 2u);
  EXPECT_EQ(rpDoBackExpire(o, s), 101);
  const std::string text = trace.text();
  EXPECT_NE(text.find("The restore list holds 2 objects for this run."), std::string::npos) << text;
  EXPECT_NE(text.find("The run over the restore list ended with rc 101."), std::string::npos) << text;
}

TEST_F(DelRuns, GroupDeleteShowsTheGroupNumber) {
  start();
  rdStore("/g", 2, false);
  Notices n;
  // The walk over a list of two members (built as a restore's list).
  RestoreSpec_t* s = rdSpec(func_Restore, "/g", "/*");
  RestorePrivObject_t* o = rdBuild({s}, &n);
  s->func = func_GroupDelete;
  s->groupLeaderId = 77;
  ASSERT_EQ(o->restListCount, 2u);
  std::vector<std::string> dests;
  n.onNotice = [&](int kind) {
    if (kind == RESTCB_GROUP_DELETED) dests.push_back(o->cbData->destFs ? o->cbData->destFs : "");
  };
  EXPECT_EQ(rpDoDeleteGroup(o, s), 0);
  EXPECT_EQ(dests, (std::vector<std::string>{"77", "77"}));
  EXPECT_EQ(rdRows("SELECT count(*) FROM objects WHERE repo=11"), std::vector<std::string>{"0"});
}

TEST_F(DelRuns, BusyAndEmptyLists) {
  start();
  Notices n;
  RestoreSpec_t* s = rdSpec(func_ArchiveDelete, "/none", "/*");
  RestorePrivObject_t* o = rdBuild({s}, &n);
  ASSERT_EQ(o->restListCount, 0u);
  const struct {
    const char* name;
    int (*run)(RestorePrivObject_t*, RestoreSpec_t*);
    int empty;
  } rows[] = {
      {"rpDoArDel", rpDoArDel, 0},
      {"rpDoBackDel", rpDoBackDel, 0},
      {"rpDoBackExpire", rpDoBackExpire, RP_NOTHING_LISTED},
      {"rpDoBackExpireFileList", rpDoBackExpireFileList, RP_NOTHING_LISTED},
      {"rpDoRetentionEvent", rpDoRetentionEvent, 0},
      {"rpDoDeleteGroup", rpDoDeleteGroup, RP_NOTHING_LISTED},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.run(o, s), r.empty) << r.name;
    // The source specification says an empty list is acceptable: 0 from every one.
    s->srcFileSpec->frontEndWord[RP_FRONTEND_EMPTY_LIST_OK] = 1;
    EXPECT_EQ(r.run(o, s), 0) << r.name << ", an empty list acceptable";
    s->srcFileSpec->frontEndWord[RP_FRONTEND_EMPTY_LIST_OK] = 0;
    o->busy = 1;
    EXPECT_EQ(r.run(o, s), 113) << r.name;
    o->busy = 0;
  }
  EXPECT_EQ(n.seen.size(), 0u);
}

}  // namespace
