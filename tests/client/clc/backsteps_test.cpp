// The small steps every backup command shares, in this process: the domain walk, the
// operand check, the request-error report, the tear-down without objects and the
// entry/exit trace scope.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "clc_fixture.h"
#include "client/clc/zrcback.h"
#include "client/clc/zrcprev.h"
#include "client/clc/zrcrest.h"
#include "common/filem/fmname.h"
#include "common/unx/fs/psoper.h"
#include "common/opt/optstore.h"
#include "common/ut/trace.h"
#include "tests/common/test_files.h"

namespace clctest {
namespace {

// Calls the helper steps behind the backup commands directly and compares their return codes and
// captured output with catalogue text. Much of their input is global: the domain walk takes its
// operand names from zorcCB and the cleanup clears slots there, so tests fill the control block by
// hand before the call. The fixture builds the domain lists and keeps their heads until TearDown
// frees them, so a test can pass a list on without owning it. TearDown also detaches the operands
// before the shell's own reset runs.
class BackSteps : public Shell {
 protected:
  // A DOMAIN-style list of names (freed by the fixture).
  DomainEntryList* backList(const std::vector<std::string>& names) {
    DomainEntryList* head = nullptr;
    // Entries are pushed at the head, so the names are taken from the back: for /x, /y, /z the
    // entry for /z is made first and /x ends up as the head.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      // The name is stored inside the entry, so the block grows by the name's length. It comes
      // from calloc because TearDown releases it with free.
      auto* n = static_cast<DomainEntryList*>(calloc(1, sizeof(DomainEntryList) + it->size()));
      memcpy(n->name, it->c_str(), it->size() + 1);
      n->next = head;
      head = n;
    }
    lists_.push_back(head);
    return head;
  }
  void TearDown() override {
    for (DomainEntryList* l : lists_)
      while (l) {
        // The link is read before its entry is freed. An empty list was stored as a null head and
        // skips the loop.
        DomainEntryList* next = l->next;
        free(l);
        l = next;
      }
    // Must come before Shell::TearDown, which hands the control block to clcFreeOperands: the
    // operands a test sets are an array on its own stack, gone by now.
    zorcCB.operands = nullptr;
    zorcCB.opCount = 0;
    zorcCB.fileListGiven = 0;
    Shell::TearDown();
  }
  // Every domain the walk yields, the first included.
  std::vector<std::string> backWalk(unsigned count, DomainEntryList* list) {
    std::vector<std::string> out;
    domainIterator_t it{};
    if (StartDomainIterator(&it, count, list) != 0) return {"<start failed>"};
    // A successful start has already yielded the first domain, so it is recorded before the next
    // one is asked for. The size limit stops a walk that never reports its end after ten names.
    do out.push_back(it.domainName ? it.domainName : "<null>");
    while (GetNextDomain(&it) == 0 && out.size() < 10);
    return out;
  }
  std::vector<DomainEntryList*> lists_;
};

// The signal's stop of a backup command that showed its banner but has no controller yet
// shows the statistics of a run that did nothing; once its controller runs (the command
// shows them) or once the command has ended, it shows none.
TEST_F(BackSteps, AStopBeforeTheControllerShowsTheStatisticsOfNothingDone) {
  constexpr cliFuncState_t kSelective = 0;
  const struct {
    const char* name;
    bool published;
    bool ended;
    bool stats;
  } cases[] = {{"after the banner", false, false, true},
               {"after the controller was made", true, false, false},
               {"after the command ended", false, true, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    backBannerShown(kSelective, true);
    // A null controller is enough: the case expects the call itself, not the pointer, to end the
    // state in which a stop shows statistics.
    if (k.published) backPublish(nullptr);
    if (k.ended) backBannerShown(kSelective, false);
    std::string out;
    // The stop runs on a second thread, and the join comes before out is read, so the two threads
    // never touch the string at once.
    std::thread signal([&] { out = captured([] { backStopOrShowStopped(); }); });
    signal.join();
    EXPECT_EQ(out.find(Msg(14952, "0")) != std::string::npos, k.stats) << out;
    EXPECT_EQ(out.find(Msg(14964, "00:00:00")) != std::string::npos, k.stats) << out;
    // Shown once: a second stop shows nothing.
    std::string again;
    std::thread second([&] { again = captured([] { backStopOrShowStopped(); }); });
    second.join();
    EXPECT_EQ(again.find(Msg(14952, "0")), std::string::npos) << again;
    // Takes the banner state back so that the next case starts without one; in the case that
    // already ended the command this is a repeat.
    backBannerShown(kSelective, false);
  }
}

TEST_F(BackSteps, TheWalkYieldsOperandsOrTheListInOrder) {
  char a[] = "/a", b[] = "/b";
  // The count passed to the walk decides how much of this array is used: with 1 the walk ends
  // after /a although /b follows, and with 0 the array is ignored in favour of the list.
  char* ops[] = {a, b, nullptr};
  zorcCB.operands = ops;
  DomainEntryList* three = backList({"/x", "/y", "/z"});
  struct Row {
    const char* name;
    unsigned count;
    DomainEntryList* list;
    std::vector<std::string> want;
  } rows[] = {
      {"two operands, the list ignored", 2, three, {"/a", "/b"}},
      {"no operands: the list", 0, three, {"/x", "/y", "/z"}},
      {"one operand", 1, nullptr, {"/a"}},
  };
  for (const Row& r : rows) EXPECT_EQ(backWalk(r.count, r.list), r.want) << r.name;
}

TEST_F(BackSteps, TheWalkRefusesNothingToWalkAndEndsAtOnceWithAFileList) {
  domainIterator_t it{};
  // A leftover name is planted to show that a refused start clears it, so a caller cannot mistake
  // it for a domain.
  it.domainName = const_cast<char*>("stale");
  EXPECT_EQ(StartDomainIterator(&it, 0, nullptr), -1);
  EXPECT_EQ(it.domainName, nullptr);
  EXPECT_EQ(StartDomainIterator(nullptr, 1, nullptr), -1);
  EXPECT_EQ(GetNextDomain(nullptr), 121);
  DomainEntryList* two = backList({"/x", "/y"});
  ASSERT_EQ(StartDomainIterator(&it, 0, two), 0);
  // The flag is set after the start, with /y still waiting in the list. The next step reports the
  // end code 121 all the same and leaves the current name at /x.
  zorcCB.fileListGiven = 1;
  EXPECT_EQ(GetNextDomain(&it), 121);
  EXPECT_STREQ(it.domainName, "/x");
}

TEST_F(BackSteps, TheOperandCheckLooksAtTheDirectoryOfAPatternAndAcceptsADanglingLink) {
  TestTempDir dir("zorbacksteps");
  const std::string d = dir.path();
  mkdir((d + "/sub").c_str(), 0755);
  testWriteFile(d + "/file", "x");
  // The link's target is never created, so following the link fails while the link itself exists.
  ASSERT_EQ(symlink((d + "/gone").c_str(), (d + "/dangling").c_str()), 0);
  struct Row {
    const char* name;
    std::string hl, ll;
    int pattern;
    int want;
    std::string err;
  } rows[] = {
      {"a wildcard name: only the directory", d + "/sub", "/*.c", 0, 0, ""},
      {"a pattern: only the directory", d + "/sub", "/notes", 1, 0, ""},
      {"an existing file", d, "/file", 0, 0, ""},
      {"a dangling link is valid", d, "/dangling", 0, 0, ""},
      {"a missing file", d, "/missing", 0, -1, Msg(1076, (d + "/missing").c_str())},
      {"a file where a directory is needed", d + "/file", "/*", 0, -1, Msg(1076, (d + "/file/*").c_str())},
      {"a missing directory", d + "/nodir", "/*", 0, -1, Msg(1076, (d + "/nodir/*").c_str())},
  };
  for (const Row& r : rows) {
    fileSpec_t* fs = fmNewFileSpec("/", r.hl.c_str(), r.ll.c_str());
    ASSERT_NE(fs, nullptr);
    int rc = 0;
    const std::string out = captured([&] { rc = IsPathValid(fs, r.pattern, 0, 0); });
    EXPECT_EQ(rc, r.want) << r.name;
    EXPECT_EQ(out, r.err) << r.name;
    EXPECT_STREQ(fs->ll, r.ll.c_str()) << r.name << ": the caller's object is not changed";
    fmDeleteFileSpec(fs);
  }
}

// The raw check asks the platform whether the operand names a volume it can read raw.
TEST_F(BackSteps, ThePreviewRawCheckAsksThePlatform) {
  TestTempDir dir("zorprevraw");
  // The platform answers for the volume, not for a file missing on it.
  fileSpec_t* fs = fmNewFileSpec("/", dir.path().c_str(), "/missing");
  ASSERT_NE(fs, nullptr);
  // The platform is asked with a copy, so whatever it does to its object cannot influence the
  // check of fs below.
  fileSpec_t* copy = fmCopyFileSpec(fs);
  const int platform = psIsPathValid(copy);
  // Fixes the platform's answer at 0, so the raw check has to accept a name that does not exist in
  // the directory.
  ASSERT_EQ(platform, 0);
  fmDeleteFileSpec(copy);
  int rc = 0;
  captured([&] { rc = IsPathValid(fs, 0, 1); });
  EXPECT_EQ(rc, platform == 0 ? 0 : -1) << "platform " << platform;
  fmDeleteFileSpec(fs);
}

// A missing operand is reported the same when the audit log refuses its line.
TEST_F(BackSteps, AMissingOperandIsReportedWhenTheAuditLogRefusesItsLine) {
  TestTempDir dir("zorbackaudit");
  const std::string d = dir.path();
  ASSERT_TRUE(OpenRefusingAuditLog(d + "/zoraudit.log"));
  fileSpec_t* fs = fmNewFileSpec("/", d.c_str(), "/missing");
  ASSERT_NE(fs, nullptr);
  int rc = 0;
  std::string out;
  // The output string is declared outside because EXPECT_NO_THROW runs its statement in an inner
  // block. An exception from the refused log line would fail here, before the return code is
  // compared.
  EXPECT_NO_THROW(out = captured([&] { rc = IsPathValid(fs, 0, 0, 1); }));
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out, Msg(1076, (d + "/missing").c_str()));
  fmDeleteFileSpec(fs);
  // The audit log is a global object, so it is closed here rather than left open for the next
  // test.
  CloseAuditLog();
}

TEST_F(BackSteps, RequestErrorsPrintTheirMessageOrNothing) {
  fileSpec_t* fs = fmNewFileSpec("/home", "/d", "/f");
  ASSERT_NE(fs, nullptr);
  // An empty text means the code is handled silently; the return code is 0 in both kinds of row.
  // Code 3008 is the one whose message takes the file space twice.
  struct Row {
    int rc;
    std::string want;
  } rows[] = {
      {124, Msg(1134, "/home")},       {196, ""},  {601, Msg(1072, "/home")}, {3008, Msg(1135, "/home", "/home")},
      {3019, Msg(1151, "/home")},      {3021, Msg(1153, "/home")},  {3025, Msg(2344, "/home")},
      {6510, ""}, {6517, ""}, {6700, ""}, {6701, ""}, {6702, ""},
  };
  for (const Row& r : rows) {
    int rc = -5;
    const std::string out = captured([&] { rc = HandleRequestErrors(r.rc, fs); });
    EXPECT_EQ(rc, 0) << r.rc;
    EXPECT_EQ(out, r.want) << r.rc;
  }
  // Any other code is reported as a failure with the file space.
  const std::string other = captured([&] { HandleRequestErrors(131, fs); });
  // Looks for the message number alone, which leaves the rest of the failure text open.
  EXPECT_NE(other.find("1028"), std::string::npos) << other;
  fmDeleteFileSpec(fs);
}

// A group is bound by its leader's full name; a UNC-form leader by the drive form of
// its virtual file space and group name.
TEST_F(BackSteps, AGroupIsBoundByItsLeadersNameOrTheDriveFormOfAUncLeader) {
  fileSpec_t* fs = fmNewFileSpec("/virt", "/", "/grp");
  ASSERT_NE(fs, nullptr);
  const std::string full = fmGetFullName(fs);
  EXPECT_EQ(zrcGroupBindName(fs, "/virt", "grp"), full);
  ASSERT_EQ(fmSetFsIsUncName(fs, 1), 0);
  EXPECT_EQ(zrcGroupBindName(fs, "/virt", "grp"), "C:\\/virt/grp");
  EXPECT_EQ(zrcGroupBindName(fs, nullptr, nullptr), "C:\\/");
  fmDeleteFileSpec(fs);
}

TEST_F(BackSteps, ARestoreRunsOtherCodesNameTheFileSpaceAlone) {
  fileSpec_t* fs = fmNewFileSpec("/home", "/d", "/f");
  ASSERT_NE(fs, nullptr);
  int rc = -5;
  const std::string out = captured([&] { rc = HandleRequestErrors(124, fs, nullptr); });
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("/home"), std::string::npos) << out;
  // The high-level part /d must stay out of the text; code 124 is also the first row of the table
  // for the two-argument form.
  EXPECT_EQ(out.find("/d"), std::string::npos) << out;
  fmDeleteFileSpec(fs);
}

// Only the check of an operand's own name (mode 0) takes a dangling link as valid.
TEST_F(BackSteps, ADanglingLinkIsValidOnlyForTheNameCheck) {
  TestTempDir dir("zorbackdangle");
  const std::string d = dir.path();
  ASSERT_EQ(symlink((d + "/gone").c_str(), (d + "/dangling").c_str()), 0);
  const struct {
    int mode;
    int want;
  } rows[] = {{0, 0}, {2, -1}};
  for (const auto& r : rows) {
    fileSpec_t* fs = fmNewFileSpec("/", d.c_str(), "/dangling");
    ASSERT_NE(fs, nullptr);
    // Starts at a value that is neither 0 nor -1, so a call that set nothing would fail both rows.
    int rc = 5;
    captured([&] { rc = IsPathValid(fs, 0, r.mode, 0); });
    EXPECT_EQ(rc, r.want) << "mode " << r.mode;
    fmDeleteFileSpec(fs);
  }
}

TEST_F(BackSteps, TheTearDownWithoutObjectsClearsTheControlBlock) {
  clientOptions* o = optionsP;
  ASSERT_NE(o, nullptr);
  o->dirsOnly = 1;
  int a = 0, b = 0;
  // Addresses of plain locals fill the slots: the cleanup has to clear the pointers without
  // releasing what they point to.
  zorcCB.backupObj[0] = &a;
  zorcCB.backupObj[1] = &b;
  zrcBackCleanup(nullptr, nullptr, -1, nullptr, nullptr);
  EXPECT_EQ(o->dirsOnly, 0) << "the engine's DIRSONLY copy is reset";
  EXPECT_EQ(zorcCB.backupObj[0], nullptr);
  EXPECT_EQ(zorcCB.backupObj[1], nullptr);
}

TEST_F(BackSteps, QuietFollowsTheOptionStore) {
  clientOptions* o = optGetThreadOptionP();
  ASSERT_NE(o, nullptr);
  // The level is kept and put back so that the change does not outlast the test. Level 0 counts as
  // quiet and level 1 does not.
  const int kept = o->verbosity;
  o->verbosity = 0;
  EXPECT_EQ(IsQuietModeSet(), 1);
  o->verbosity = 1;
  EXPECT_EQ(IsQuietModeSet(), 0);
  o->verbosity = kept;
}

// The scope object holds the address of the return code and reads it when it is destroyed, after
// the assignment, so the exit line shows the new value. Setting errno inside the scope lets the
// caller see whether writing the exit line disturbs it.
int backTraced(int* rcP, int value) {
  TREnterExit scope("zrcback.cpp", 7, "backTraced", rcP);
  errno = 0;
  if (rcP) *rcP = value;
  return value;
}

TEST_F(BackSteps, TheTraceScopeWritesEntryAndExitAndKeepsErrno) {
  TestTempDir dir("zorbacktrace");
  const std::string path = dir.path() + "/trace.out";
  delete_TraceObject();
  ASSERT_EQ(new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc), 0);
  ASSERT_EQ(trBegin(path.c_str(), 0), 0);
  ASSERT_EQ(trEnable("ENTER EXIT", 0), 0);
  TR_TIMESTAMP = TR_PREFIX = 0;
  // Whatever trBegin wrote to the file is read first, and its length is cut off later, so the
  // comparison covers the traced calls alone.
  const std::string header = testReadFile(path);
  int rc = 0;
  errno = EINTR;
  backTraced(&rc, 12);
  EXPECT_EQ(errno, 0);
  backTraced(nullptr, 3);
  // The trace is closed before the file is read again, so that no line is still held in a buffer.
  trClose(0);
  const std::string body = testReadFile(path).substr(header.size());
  delete_TraceObject();
  TR_ENTER = TR_EXIT = 0;
  // The call without a return code pointer ends with an exit line that has no rc part.
  EXPECT_EQ(body, "ENTER =====> backTraced\nEXIT  <===== backTraced, rc = 12\nENTER =====> backTraced\n"
                  "EXIT  <===== backTraced\n");
}

}  // namespace
}  // namespace clctest
