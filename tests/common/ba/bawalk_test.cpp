// The walk's own steps: objects that cannot be backed up in a merged list, the root
// directory of an incremental by date, the filters, and the hand-over for sending by
// object type (the object kind of its own, an object nothing takes).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fstream>
#include <unistd.h>

#include "common/ba/db/snapdiffdb.h"
#include "common/ba/journal/jnlclient.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/ba/scan/bascan.h"
#include "common/ba/txn/baobj.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txncons.h"
#include "common/ba/txn/txnprod.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/nls/logfile.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/ut/testflag.h"
#include "tests/common/standin_signon.h"
#include "tests/common/test_files.h"
#include "queued_items.h"

namespace {

// A session of a user other than the superuser, without the enhanced function.
class UserSess : public Sess_o {
 public:
  std::string owner = "nobody-of-this-test";
  int sessLock(int) override { return 0; }
  const char* sessGetString(int a) override { return a == SESS_ATTR_OWNER ? owner.c_str() : ""; }
  clientOptions* sessGetOptions() override { return nullptr; }
  bool sessTestFuncMap(int) override { return false; }
};

// The options (audit level) and audit log of one test.
class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
    saved_ = optionsP;
    opts_ = new clientOptions(ctCLBackup);
    optionsP = opts_;
    audit_ = dir.path() + "/audit.log";
    auditLogFile.InitializeLogFile(0, "zoraudit.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
    ASSERT_NE(auditLogFile.utOpenOutputFile(audit_.c_str()), nullptr);
    auditLogFile.loggingOn = 1;
  }
  void TearDown() override {
    if (auditLogFile.stream) fclose(auditLogFile.stream);
    auditLogFile.stream = nullptr;
    auditLogFile.loggingOn = 0;
    optionsP = saved_;
    delete opts_;
  }
  std::string auditText() {
    if (auditLogFile.stream) fflush(auditLogFile.stream);
    return testReadFile(audit_);
  }
  TestTempDir dir{"bawalk"};
  clientOptions* opts_ = nullptr;
  clientOptions* saved_ = nullptr;
  std::string audit_;
};

struct SkipRow {
  const char* name;
  int auditLevel;
  bool audited;
};
class SkippedObject : public WalkTest, public ::testing::WithParamInterface<SkipRow> {};

// An object of a type that cannot be backed up is not compared; the audit log names it
// when auditing is on.
TEST_P(SkippedObject, NotComparedAndAuditedWhenAuditingIsOn) {
  const SkipRow& r = GetParam();
  opts_->auditLogging = r.auditLevel;
  backupPrivObject_t obj{};
  backupSpec req{};
  req.fileSpec = fmNewFileSpec("/fs", "/d", "/x");
  ASSERT_NE(req.fileSpec, nullptr);
  req.backType = backType_Selective;
  S_DirEntNode sock{};
  sock.attr.type = static_cast<uint16_t>(ATTR_KIND_OTHER | ATTR_PLACE_ORDINARY);
  strcpy(sock.name, "/sock");
  EXPECT_EQ(ProcList(&obj, &req, BA_ENTRY_FILE, &sock, nullptr, backType_Selective), 0);
  EXPECT_EQ(req.processed, 0) << "nothing was compared";
  EXPECT_EQ(auditText().find("Skipped: /fs/d/sock") != std::string::npos, r.audited) << auditText();
  fmDeleteFileSpec(req.fileSpec);
}

const SkipRow kSkipRows[] = {{"AuditOff", 0, false}, {"AuditOn", 1, true}, {"FullAudit", 4, true}};
INSTANTIATE_TEST_SUITE_P(Rows, SkippedObject, ::testing::ValuesIn(kSkipRows),
                         [](const auto& i) { return std::string(i.param.name); });

struct RootRow {
  const char* name;
  int auditLevel;
  bool audited;
};
class RootByDate : public WalkTest, public ::testing::WithParamInterface<RootRow> {};

// The root of an incremental by date that has not changed since the bound is left and
// written to the audit log as unchanged at full audit.
TEST_P(RootByDate, UnchangedRootIsAuditedAtFullAudit) {
  const RootRow& r = GetParam();
  opts_->auditLogging = r.auditLevel;
  backupPrivObject_t obj{};
  backupSpec req{};
  fileSpec_t* fs = fmNewFileSpec(dir.path().c_str(), "", "");
  ASSERT_NE(fs, nullptr);
  req.fileSpec = fs;
  req.backType = backType_IncrByDate;
  nfDate later{};
  dateLocal(&later);
  later.year[0] = 0x0B;  // years ahead
  EXPECT_EQ(ProcRoot(&obj, &req, fs, &later, backType_IncrByDate, nullptr), 0);
  EXPECT_EQ(auditText().find("Unchanged: " + dir.path() + "/") != std::string::npos, r.audited) << auditText();
  fmDeleteFileSpec(fs);
}

const RootRow kRootRows[] = {{"AuditOn", 1, false}, {"FullAudit", 4, true}};
INSTANTIATE_TEST_SUITE_P(Rows, RootByDate, ::testing::ValuesIn(kRootRows),
                         [](const auto& i) { return std::string(i.param.name); });

int answerSeven(int code, TxnBlock*, void*) { return code == BA_CB_PROCESSED ? 7 : RC_CONTINUE; }

// A processed report that is not answered with 140 ends the root and the base with that
// answer.
TEST_F(WalkTest, RootAndBaseReturnTheCallbacksAnswer) {
  backupPrivObject_t obj{};
  obj.statusCallback = answerSeven;
  backupSpec req{};
  fileSpec_t* fs = fmNewFileSpec(dir.path().c_str(), "", "");
  ASSERT_NE(fs, nullptr);
  req.fileSpec = fs;
  req.backType = backType_Selective;
  EXPECT_EQ(ProcRoot(&obj, &req, fs, nullptr, backType_Selective, nullptr), 7);
  ASSERT_EQ(mkdir((dir.path() + "/base").c_str(), 0755), 0);
  fileSpec_t* base = fmNewFileSpec(dir.path().c_str(), "/base", "");
  ASSERT_NE(base, nullptr);
  req.fileSpec = base;
  dsTriState_t tri{};
  EXPECT_EQ(ProcBase(&obj, &req, nullptr, &tri), 7);
  EXPECT_EQ(req.fileSpec, base);
  fmDeleteFileSpec(base);
  fmDeleteFileSpec(fs);
}

using batest::Producer;

Attrib ownKind() {
  Attrib a{};
  a.type = static_cast<uint16_t>(ATTR_KIND_FILE | BA_PLACE_OWN_KIND | ATTR_TYPE_NORMAL);
  a.size = 10;
  a.dep.uid = 0;
  return a;
}

// The object kind of its own goes as object kind 30, for a selective backup and by the
// hand-over itself.
TEST(OwnKind, SentAsObjectKind30) {
  Producer p;
  ASSERT_TRUE(p.ok);
  backupPrivObject_t obj{};
  obj.producerTxn = p.prod;
  backupSpec req{};
  req.fileSpec = fmNewFileSpec("/fs", "/d", "/own");
  ASSERT_NE(req.fileSpec, nullptr);
  req.backType = backType_Selective;
  Attrib a = ownKind();
  char name[] = "/own";
  dsTriState_t tri{};
  EXPECT_EQ(CompareSel(&obj, &req, name, &a, nullptr, nullptr, 1, BA_ENTRY_FILE, nullptr, &tri), 0);
  EXPECT_EQ(req.processed, 1);
  EXPECT_EQ(p.kinds(), (std::vector<int>{TXN_ITEM_MOUNTPOINT}));
  Attrib b = ownKind();
  fileSpec_t* other = fmNewFileSpec("/fs", "/d", "/own2");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(BackupObjToServer(&obj, &req, &b, other), 0);
  EXPECT_EQ(p.kinds(), (std::vector<int>{TXN_ITEM_MOUNTPOINT}));
  fmDeleteFileSpec(other);
  fmDeleteFileSpec(req.fileSpec);
}

// The file filter keeps the object kind of its own whoever owns it, unless it is
// excluded; another user's file is dropped.
TEST(OwnKind, FileFilterKeepsItForAnyOwner) {
  UserSess s;
  backupPrivObject_t obj{};
  obj.sess = &s;
  Attrib own = ownKind();
  own.dep.uid = 0;  // the superuser's, not the session's owner
  own.status = 1u << ATTR_STATUS_BIND_SHIFT;
  EXPECT_EQ(FileFilter(&obj, &own), 0);
  Attrib file = own;
  file.type = static_cast<uint16_t>(ATTR_KIND_FILE | ATTR_PLACE_ORDINARY | ATTR_TYPE_NORMAL);
  EXPECT_EQ(FileFilter(&obj, &file), RC_BA_NOT_SENT);
  Attrib excluded = own;
  excluded.status = 0;
  EXPECT_EQ(FileFilter(&obj, &excluded), RC_BA_NOT_SENT);
}

// The object kind of its own is reported unchanged with the line of an image.
TEST(OwnKind, ReportedUnchangedAsAnImage) {
  ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
  Attrib a = ownKind();
  fileSpec_t* f = fmNewFileSpec("/fs", "/d", "/own");
  ASSERT_NE(f, nullptr);
  testing::internal::CaptureStdout();
  ReportUnchangedIncrFile(&a, f);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Image-->"), std::string::npos) << out;
  EXPECT_NE(out.find("/fs/d/own"), std::string::npos) << out;
  fmDeleteFileSpec(f);
}

// What the journal daemon was told.
struct Notice {
  std::string name;
  int64_t objTime;
  int objType, notice;
};
std::vector<Notice>& Notices() {
  static std::vector<Notice> n;
  return n;
}
int recordNotice(Comm_p*, const char*, const char*, const char* name, int64_t objTime, int objType, int notice,
                 int64_t, int) {
  Notices().push_back({name, objTime, objType, notice});
  return 0;
}

// An object that nothing takes is not sent, and a journal-based file space drops its
// journal entry for good.
TEST(NotSent, JournalEntryIsDropped) {
  static const jnlClientFuncs_t funcs{nullptr, nullptr, nullptr, nullptr, recordNotice};
  jnlInstallClient(&funcs);
  Notices().clear();
  Producer p;
  ASSERT_TRUE(p.ok);
  backupPrivObject_t obj{};
  obj.producerTxn = p.prod;
  int marker = 0;
  obj.journalComm = reinterpret_cast<Comm_p*>(&marker);
  backupSpec req{};
  req.fileSpec = fmNewFileSpec("/fs", "/d", "/odd");
  ASSERT_NE(req.fileSpec, nullptr);
  req.journaled = 1;
  Attrib a{};
  a.type = static_cast<uint16_t>(ATTR_KIND_OTHER | ATTR_PLACE_ORDINARY);
  EXPECT_EQ(BackupObjToServer(&obj, &req, &a, nullptr), RC_BA_NOT_SENT);
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(Notices()[0].name, "/fs/d/odd");
  EXPECT_EQ(Notices()[0].notice, JF_DELETE_JOURNAL_ENTRY);
  EXPECT_EQ(Notices()[0].objTime, 2147483647);
  // Without the journal nothing is told.
  req.journaled = 0;
  EXPECT_EQ(BackupObjToServer(&obj, &req, &a, nullptr), RC_BA_NOT_SENT);
  EXPECT_EQ(Notices().size(), 1u);
  EXPECT_TRUE(p.kinds().empty());
  jnlInstallClient(nullptr);
  fmDeleteFileSpec(req.fileSpec);
}

// A change-log run handled selectively still takes a modified hard-linked file
// incrementally; a created one goes selectively like any other.
TEST(SnapDiffEntry, OnlyAModifiedHardLinkIsHandledIncrementally) {
  TestTempDir dir("basnapentry");
  const std::string file = dir.path() + "/f";
  std::ofstream(file) << "data\n";
  ASSERT_EQ(link(file.c_str(), (dir.path() + "/f2").c_str()), 0);
  TEST_SNAPDIFF_NOINCR.on = 1;
  for (uint32_t change : {SNAPDIFF_CREATE, SNAPDIFF_MODIFY}) {
    SCOPED_TRACE(change);
    Producer p;
    ASSERT_TRUE(p.ok);
    backupPrivObject_t obj{};
    obj.producerTxn = p.prod;
    backupSpec req{};
    req.fileSpec = fmNewFileSpec(dir.path().c_str(), "", "/f");
    ASSERT_NE(req.fileSpec, nullptr);
    req.backType = backType_SnapDiff;
    SnapdiffDBRecord r{};
    r.changeType = change;
    r.objectKind = SNAPDIFF_FILE;
    EXPECT_EQ(ProcessSnapEntry(&obj, &req, &r), 0);
    // Only the selective comparison marks the request processed.
    EXPECT_EQ(req.processed, change == SNAPDIFF_CREATE ? 1 : 0);
    EXPECT_EQ(p.kinds(), std::vector<int>{TXN_ITEM_FILE});
    fmDeleteFileSpec(req.fileSpec);
  }
  TEST_SNAPDIFF_NOINCR.on = 0;
}

}  // namespace
