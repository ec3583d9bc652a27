// The mail-server database object against a scripted type-11 plug-in found through the
// plug-in folder: the answer without a plug-in, the init record, the order of the status
// callbacks the plug-in's events turn into, the abort rule, the restore callbacks of a
// receive, the elapsed time of progress, the password wiped before the plug-in ends; and
// the records' layouts byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/ba/txn/funcspec.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restvrn.h"
#include "common/rs/rsrequest.h"
#include "common/ba/txn/txncons.h"
#include "common/ba/txn/txnprod.h"
#include "common/mem/mempool.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/ba/plugin/vrnobj.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/nls/nlcat.h"
#include "common/nls/logfile.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/pivrn.h"
#include "common/ut/base/rc.h"
#include "tests/common/standin_signon.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

// One status callback the object made.
struct Call {
  int code;
  int kind;         // TxnBlock kind, timer sub-type or status sub-code
  uint64_t bytes;   // increment, size or byte count
  // For a TXN_ITEM_MANY block this holds the block's retries field, which carries a count of
  // databases there; for other blocks it is the object's result code.
  int rc;
  // The last name part of a backup block, the first text of a status, or, for a restore callback,
  // the status text or source name. It is a copy, so it stays readable after the call has cleared
  // its record.
  std::string name;
  double seconds;
};

// Gives the callback codes in order with one blank between them, such as "68 69 65". No callbacks
// give an empty string, so a row that expects silence compares with "".
std::string joined(const std::vector<Call>& v) {
  std::string s;
  for (const Call& c : v) s += (s.empty() ? "" : " ") + std::to_string(c.code);
  return s;
}

// Fixture around one object and one scripted plug-in. A test calls Make() first, since it creates
// obj_, then ForBackup() or vrnSetRCallback(), and then the send or receive. The results come back
// two ways: calls_ holds what the client's callback was given, and the script's log file holds
// what the plug-in saw.
class Vrn : public ::testing::Test {
 protected:
  void SetUp() override {
    standintest::LoadCatalogueOnce();
    chmod(plugins_.path().c_str(), 0755);
    // The folder is set before any test builds the plug-in table. It stays empty until Install()
    // copies the library in, which is how a test gets the case of no plug-in.
    psSetPluginDir(plugins_.path().c_str());
    script_ = work_.path() + "/script";
    log_ = work_.path() + "/calls";
    errlog_ = work_.path() + "/errors.log";
    errorLogFile.InitializeLogFile(0, "errors.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
    ASSERT_NE(errorLogFile.utOpenOutputFile(errlog_.c_str()), nullptr);
  }
  void TearDown() override {
    // The object goes before the plug-in table, because deleting it still calls the plug-in's term
    // entry. obj_ is null here when init failed or when the test has already deleted the object.
    delete_VrnObject(obj_);
    piGlobalTerminate();
    psSetPluginDir(nullptr);
    // errorLogFile is shared by the whole test program, so the stream is closed and cleared.
    // Otherwise a later test could write to a closed stream or to this test's folder.
    if (errorLogFile.stream) std::fclose(errorLogFile.stream);
    errorLogFile.stream = nullptr;
    errorLogFile.loggingOn = 0;
    if (item_.objName) fmDeleteFileSpec(item_.objName);
  }
  void Install() {
    const std::string to = plugins_.path() + "/libPiVrnScript";
    // copy_file without an overwrite option throws when the target exists, so a test that calls
    // Make() a second time has to remove the library first.
    fs::copy_file(std::string(ZOR_VRN_PLUGIN), to);
    chmod(to.c_str(), 0755);
  }
  // Writes the script (after its log line), installs the plug-in, makes the object.
  int Make(const std::string& lines) {
    // The stream is a temporary, closed at the end of this statement, so the whole script is on
    // disk before the plug-in reads it during init. The log line comes first so that even the init
    // call has a file to be recorded in.
    std::ofstream(script_) << "log " << log_ << "\n" << lines;
    Install();
    piInitGlobalPluginTable(nullptr);
    // Starts at -1, so a constructor that left the code unset would not pass for a success.
    int rc = -1;
    obj_ = new_VrnObject(nullptr, script_.c_str(), &rc);
    return rc;
  }
  // The object set up for a backup of the transaction item db.
  void ForBackup() {
    // The name is only a starting value. A database event puts the database's own last part in its
    // place, so "placeholder" becomes "db1" after a start event for /srv/mail/db1.
    item_.objName = fmNewFileSpec("/mail", "/", "placeholder");
    obj_->txnObject = &item_;
    vrnSetCallback(obj_, &Vrn::onBackup);
    vrnSetCBData(obj_, this);
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> out;
    // The plug-in opens and closes the log for each line it adds, so it can be read in the middle
    // of a test. A log that does not exist gives an empty list.
    std::ifstream f(log_);
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
  }
  std::string ErrorLog() const {
    std::ifstream f(errlog_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The abort flags the plug-in saw, in order.
  std::string Aborts() const {
    // Builds one digit per event played. From "ev 0 abort=1 version=1" it takes the character six
    // places after the start of "abort=", here "1". The plug-in presets the flag to 7, so a 7 in
    // the result means the client never set it.
    std::string s;
    for (const std::string& l : Log())
      if (l.rfind("ev ", 0) == 0) s += l.substr(l.find("abort=") + 6, 1);
    return s;
  }

  static int onBackup(int code, TxnBlock* b, void* data) {
    // The block pointer is a TxnBlock only for some codes. A timer or status callback passes
    // another record through the same parameter, so the code has to be checked before any field is
    // read.
    auto* self = static_cast<Vrn*>(data);
    Call c{code, 0, 0, 0, "", 0.0};
    if (code == BA_CB_TIMER) {
      auto* t = reinterpret_cast<_TimerMsg*>(b);
      c.kind = t->subType;
      c.bytes = t->bytes;
      // Microseconds to seconds: 3000000 becomes 3.0.
      c.seconds = t->elapsedUs / 1e6;
    } else if (code == BA_CB_STATUS) {
      auto* s = reinterpret_cast<StatusCallbackInfo*>(b);
      c.kind = s->subCode;
      c.name = s->text1 ? s->text1 : "";
    } else {
      c.kind = b->type;
      c.bytes = b->objAttrib.size;
      c.rc = b->type == TXN_ITEM_MANY ? b->retries : b->objRc;
      c.name = b->objName && b->objName->ll ? b->objName->ll : "";
    }
    self->calls_.push_back(c);
    // A test sets answers by callback code, for example 101 for BA_CB_TIMER. A code without an
    // entry is answered with RC_CONTINUE, so an empty map lets the whole run go through.
    auto it = self->answers_.find(code);
    return it == self->answers_.end() ? RC_CONTINUE : it->second;
  }
  static int onRestore(int code, rCallBackData* r, void* data, int rc, uint64_t bytes, double secs, int) {
    auto* self = static_cast<Vrn*>(data);
    // For code 88 the status text is preferred. With another code, or without a text, the source
    // name is used, and an empty string if there is none. Both fields are reset by the time the
    // receive returns, so the text is copied here.
    std::string text = code == 88 && r && r->statusText ? r->statusText : r && r->srcLl ? r->srcLl : "";
    self->calls_.push_back({code, 0, bytes, rc, text, secs});
    auto it = self->answers_.find(code);
    return it == self->answers_.end() ? RC_CONTINUE : it->second;
  }

  TestTempDir plugins_{"vrnpi"};
  TestTempDir work_{"vrnwork"};
  std::string script_, log_, errlog_;
  // Owned by the fixture and deleted in TearDown(). A test that deletes it earlier must set it to
  // null, or it would be deleted twice.
  vrnObject_t* obj_ = nullptr;
  TxnBlock item_{};
  std::vector<Call> calls_;
  std::map<int, int> answers_;
};

TEST_F(Vrn, WithoutAPluginTheAnswerIs4004AndTheDiagnosticLine) {
  piInitGlobalPluginTable(nullptr);
  // Starts at 0, so the 4004 checked below must have been written by the call.
  int rc = 0;
  EXPECT_EQ(new_VrnObject(nullptr, nullptr, &rc), nullptr);
  EXPECT_EQ(rc, 4004);
  EXPECT_NE(ErrorLog().find("new_VrnObject: plugin could not be loaded. Plugin Library not found.\n"),
            std::string::npos)
      << ErrorLog();
  // The calls on no object answer the same.
  EXPECT_EQ(vrnOpen(nullptr, 0, nullptr), 4004);
  EXPECT_EQ(vrnSend(nullptr, 1, "db", nullptr, 0, nullptr, 1), 4004);
}

TEST_F(Vrn, TheInitRecordCarriesTheLevelAndTheHandleIsUsedAfterwards) {
  ASSERT_EQ(Make("init 0 4242\nclose 0 17\n"), 0);
  ASSERT_NE(obj_, nullptr);
  EXPECT_EQ(obj_->piHandle, 4242u);
  // Filled beforehand so that the check after a successful open proves that the buffer was
  // cleared, not merely left alone.
  char msg[64] = "stale";
  EXPECT_EQ(vrnOpen(obj_, sizeof msg, msg), 0);
  EXPECT_STREQ(msg, "") << "the caller's buffer starts empty";
  EXPECT_EQ(obj_->isOpen, 1);
  EXPECT_EQ(vrnClose(obj_), 17) << "a successful close answers the plug-in's close code";
  EXPECT_EQ(obj_->isOpen, 0);
  // The plug-in kept the object's address from init and looks at this field in its term call. It
  // logs "password=wiped" only if each byte is zero, so the last expected log line proves that the
  // wipe comes before the term call.
  std::snprintf(obj_->password, sizeof obj_->password, "topsecret");
  delete_VrnObject(obj_);
  obj_ = nullptr;
  const std::vector<std::string> want = {"init v=1 level=7.1.1 obj=1 flags= msgbuf=1", "open h=4242", "close h=4242",
                                         "term h=4242 password=wiped"};
  EXPECT_EQ(Log(), want);
}

TEST_F(Vrn, AFailedInitLogsItsMessageAndItsMessageFile) {
  const std::string msgFile = work_.path() + "/pimsgs.txt";
  std::ofstream(msgFile) << "line one of the plug-in\n";
  testing::internal::CaptureStdout();
  // The third word of the init line is the path that the plug-in hands back in its answer record.
  // The file's content must then turn up in the error log after the refusal message.
  EXPECT_EQ(Make("init 7 1 " + msgFile + "\n"), 7);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(obj_, nullptr);
  // The code's message with its inserts: no object is named.
  EXPECT_NE(out.find("The server refused the operation on  (reason 7)."), std::string::npos) << out;
  const std::string e = ErrorLog();
  EXPECT_NE(e.find("new_VrnObject: plugin could not be initialized rc 7\n message 'init refused by script'"),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("line one of the plug-in"), std::string::npos) << e;
}

TEST_F(Vrn, AMessageFileNamedThroughALinkIsCopied) {
  // Its size is the link's (the name is not followed for it): the first bytes of the
  // file it names.
  std::ofstream(work_.path() + "/msg.txt") << "12345678 and the rest\n";
  const std::string link = work_.path() + "/pimsgs.lnk";
  // The relative target "msg.txt" is 7 characters long, and that is the size of the link itself.
  // The check therefore looks for the first 7 bytes of the text, "1234567". The target's length
  // sets how much is expected, so changing the name changes the number.
  std::filesystem::create_symlink("msg.txt", link);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Make("init 7 1 " + link + "\n"), 7);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(ErrorLog().find("1234567"), std::string::npos) << ErrorLog();
}

TEST_F(Vrn, AFailingCallCopiesThePluginsMessageAndPrints1608) {
  ASSERT_EQ(Make("init 0 1\nopen 12\n"), 0);
  // Eight bytes hold 7 characters and the terminator, so "scripted failure" arrives as "scripte".
  // The printed line shows the same shortened text.
  char msg[8];
  testing::internal::CaptureStdout();
  EXPECT_EQ(vrnOpen(obj_, sizeof msg, msg), 12);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_STREQ(msg, "scripte") << "cut to the caller's length";
  EXPECT_NE(out.find("The mail-server plug-in reported: scripte"), std::string::npos) << out;
  EXPECT_EQ(obj_->isOpen, 0);
}

TEST(VrnTraceFlags, FromTheOptionAndTheTraceClasses) {
  struct Row {
    const char* value;
    bool object, detail, api;
    const char* want;
  } rows[] = {
      {"all", false, false, false, "SERVICE"},       {"xyzAlL", false, false, false, "SERVICE"},
      {"service", false, false, false, "SERVICE"},   {"", false, true, false, "SERVICE"},
      {"", true, false, false, "XOQAPI,CMD"},        {"", true, false, true, "XOQAPI,CMD,API,ERI,PCM"},
      {"", false, false, true, "API,ERI,PCM"},       {"", false, false, false, ""},
      {"general", false, false, false, ""},
  };
  // "xyzAlL" counts as "all" despite its prefix and mixed case, while "general" selects nothing.
  // With no option text, detail alone gives SERVICE, and the object and api classes join their
  // lists: object with api gives XOQAPI,CMD,API,ERI,PCM.
  for (const Row& r : rows) {
    char out[256];
    vrnPluginTraceFlags(r.value, r.object, r.detail, r.api, out, sizeof out);
    EXPECT_STREQ(out, r.want) << r.value << " " << r.object << r.detail << r.api;
  }
}

// ---- Backup events ----

struct BackupCase {
  const char* name;
  const char* events;
  // There may be more codes than events: one successful end of a database makes three, "68 69 65".
  // There may also be fewer, as with a failed database that has no message.
  const char* codes;     // the callbacks, in order
  // One digit for each event played, including events that lead to no callback, so three ignored
  // events still give "000".
  const char* aborts;    // the plug-in's abort flags per event
};

const BackupCase kBackup[] = {
    {"AVersion1ProgressOfZeroCountsNothing", "ev 1 0 1 - 0 0 0 0 0 0 0 -\n", "67", "0"},
    {"ADatabaseThenTwoProgressesThenItsEnd",
     "ev 1 3 1 /srv/mail/db1 1 0 0 0 999 0 0 -\n"
     "ev 1 0 1 - 0 100 0 0 0 0 0 -\nev 1 0 1 - 0 250 0 0 0 0 0 -\n"
     "ev 1 6 1 /srv/mail/db1 0 0 0 250 0 0 0 -\nev 1 1 1 - 3 0 0 0 0 0 0 -\n",
     "64 67 67 68 69 65 65", "00000"},
    {"A1319EndIsOneCommitOfKind5", "ev 1 6 1 db2 0 0 0 10 0 1319 0 -\n", "65", "0"},
    {"AFailedDatabaseWithAMessage", "ev 1 6 1 db3 0 0 0 10 0 5 0 disk_full\n", "66 83", "0"},
    {"AFailedDatabaseWithoutAMessageIsSilent", "ev 1 6 1 db3 0 0 0 10 0 5 0 -\n", "", "0"},
    {"AMessageIsAStatusOfKind11", "ev 1 2 1 - 0 0 0 0 0 0 0 hello_there\n", "83", "0"},
    {"StartingAndUnknownTypesMakeNoCallback", "ev 1 4 1 - 0 0 0 0 0 0 0 -\nev 1 5 1 - 0 0 0 0 0 0 0 -\n"
                                              "ev 1 9 1 - 0 0 0 0 0 0 0 -\n",
     "", "000"},
};

class VrnBackup : public Vrn, public ::testing::WithParamInterface<BackupCase> {};

// Plays a row's events through one send and compares both sides. In the longest row five events
// become seven callbacks: start 64, two progresses 67 67, end 68 69 65, and the closing summary
// 65.
TEST_P(VrnBackup, EventsBecomeTheirCallbacks) {
  ASSERT_EQ(Make(std::string("init 0 1\n") + GetParam().events), 0);
  ForBackup();
  EXPECT_EQ(vrnSend(obj_, 3, "/srv/mail/db1", nullptr, 0, nullptr, 1), 0);
  EXPECT_EQ(joined(calls_), GetParam().codes);
  EXPECT_EQ(Aborts(), GetParam().aborts);
}

// The row's name becomes part of the test's name, so it must be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, VrnBackup, ::testing::ValuesIn(kBackup),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vrn, ProgressIsCountedFromTheLastTotalAndTheDatabaseIsNamed) {
  ASSERT_EQ(Make("init 0 1\n"
                 "ev 1 3 1 /srv/mail/db1 1 0 0 0 999 0 0 -\n"
                 "ev 1 0 1 - 0 100 0 0 0 0 0 -\nev 1 0 1 - 0 250 0 0 0 0 0 -\n"
                 "ev 1 6 1 /srv/mail/db1 0 0 0 250 0 0 0 -\nev 1 1 1 - 3 0 0 0 0 0 0 -\n"),
            0);
  ForBackup();
  ASSERT_EQ(vrnSend(obj_, 3, "/srv/mail/db1", nullptr, 0, nullptr, 1), 0);
  ASSERT_EQ(calls_.size(), 7u);
  EXPECT_EQ(calls_[0].name, "db1") << "the part after the last /";
  EXPECT_EQ(calls_[0].bytes, 999u);
  EXPECT_EQ(calls_[0].kind, TXN_ITEM_VRN);
  EXPECT_EQ(calls_[1].kind, TIMER_ELAPSED);
  EXPECT_EQ(calls_[1].bytes, 100u);
  // The plug-in reports running totals and the callback gets the difference: 100 first, then 250 -
  // 100 = 150.
  EXPECT_EQ(calls_[2].bytes, 150u);
  EXPECT_EQ(calls_[3].bytes, 250u);
  EXPECT_EQ(calls_[6].kind, TXN_ITEM_MANY);
  EXPECT_EQ(calls_[6].rc, 3) << "the databases inspected";
  EXPECT_STREQ(item_.objName->ll, "db1");
}

TEST_F(Vrn, ATotalGoingBackwardsCountsNothing) {
  ASSERT_EQ(Make("init 0 1\nev 1 0 1 - 0 250 0 0 0 0 0 -\nev 1 0 1 - 0 100 0 0 0 0 0 -\n"
                 "ev 1 0 1 - 0 180 0 0 0 0 0 -\n"),
            0);
  ForBackup();
  ASSERT_EQ(vrnSend(obj_, 3, "db", nullptr, 0, nullptr, 1), 0);
  ASSERT_EQ(calls_.size(), 3u);
  // The totals are 250, 100 and 180. The drop to 100 gives 0, not a wrapped unsigned number, but
  // 100 still becomes the new base, so the third event gives 180 - 100 = 80.
  EXPECT_EQ(calls_[0].bytes, 250u);
  EXPECT_EQ(calls_[1].bytes, 0u);
  EXPECT_EQ(calls_[2].bytes, 80u) << "counted from the last total";
}

TEST_F(Vrn, AVersion2ProgressCountsTheBytesSent) {
  ASSERT_EQ(Make("init 0 1\nev 1 0 2 - 0 5000 40 0 0 0 0 -\nev 1 0 2 - 0 9000 100 0 0 0 0 -\n"), 0);
  ForBackup();
  ASSERT_EQ(vrnSend(obj_, 3, "db", nullptr, 0, nullptr, 1), 0);
  ASSERT_EQ(calls_.size(), 2u);
  // In a version 2 event the sent column is used and the running total is ignored: 40 first, then
  // 100 - 40 = 60, although the totals read 5000 and 9000.
  EXPECT_EQ(calls_[0].bytes, 40u);
  EXPECT_EQ(calls_[1].bytes, 60u);
}

TEST_F(Vrn, ProgressAlwaysCarriesAbout3Seconds) {
  ASSERT_EQ(Make("init 0 1\nev 1 0 1 - 0 10 0 0 0 0 0 -\nev 1 0 1 - 0 20 0 0 0 0 0 -\n"), 0);
  ForBackup();
  ASSERT_EQ(vrnSend(obj_, 3, "db", nullptr, 0, nullptr, 1), 0);
  ASSERT_EQ(calls_.size(), 2u);
  // The two events are played back to back with no sleep line, so a measured time would be close
  // to 0. The check expects about 3 seconds on both.
  for (const auto& c : calls_) EXPECT_NEAR(c.seconds, 3.0, 0.5);
}

TEST_F(Vrn, OnlyAnAnswerOf0Or140GoesOn) {
  const int answers[] = {0, 140, 101, 4, -1};
  for (int answer : answers) {
    // Each round needs a fresh plug-in. The object goes first because its deletion calls into the
    // plug-in, and then the table. The library file is removed so that it can be copied again, and
    // the log so that Aborts() counts this round only.
    delete_VrnObject(obj_);
    obj_ = nullptr;
    piGlobalTerminate();
    fs::remove(plugins_.path() + "/libPiVrnScript");
    fs::remove(log_);
    calls_.clear();
    ASSERT_EQ(Make("init 0 1\nev 1 0 1 - 0 10 0 0 0 0 0 -\nev 1 0 1 - 0 20 0 0 0 0 0 -\n"), 0);
    ForBackup();
    answers_ = {{BA_CB_TIMER, answer}};
    const bool goesOn = answer == 0 || answer == 140;
    testing::internal::CaptureStdout();
    EXPECT_EQ(vrnSend(obj_, 3, "db", nullptr, 0, nullptr, 1), goesOn ? 0 : 101) << answer;
    testing::internal::GetCapturedStdout();
    // An abort stops the plug-in at the first of the two events, so the flags are "1" and not
    // "11". The send then returns the plug-in's own 101, whatever the answer was, even 4 or -1.
    EXPECT_EQ(Aborts(), goesOn ? "00" : "1") << answer;
  }
}

TEST_F(Vrn, TheAnswerToTheStartOfADatabaseNeverAborts) {
  // The end event carries 1319, which makes the commit callback alone, without 68 and 69. Both
  // callbacks are answered with 101 and neither answer reaches the abort flag.
  ASSERT_EQ(Make("init 0 1\nev 1 3 1 db 1 0 0 0 9 0 0 -\nev 1 6 1 db 0 0 0 9 0 1319 0 -\n"), 0);
  ForBackup();
  answers_ = {{BA_CB_START, 101}, {BA_CB_COMMITTED, 101}};
  EXPECT_EQ(vrnSend(obj_, 3, "db", nullptr, 0, nullptr, 1), 0);
  EXPECT_EQ(Aborts(), "00");
}

TEST_F(Vrn, TheAnswerToProcessedDecidesADatabaseEnd) {
  ASSERT_EQ(Make("init 0 1\nev 1 6 1 db 0 0 0 9 0 0 0 -\n"), 0);
  ForBackup();
  answers_ = {{BA_CB_PROCESSED, 101}};
  EXPECT_EQ(vrnSend(obj_, 3, "db", nullptr, 0, nullptr, 1), 101);
  // The stop does not cut the group short: all three callbacks of the end are made, and only then
  // is the abort flag handed back.
  EXPECT_EQ(joined(calls_), "68 69 65");
  EXPECT_EQ(Aborts(), "1");
}

// ---- Restore ----

TEST_F(Vrn, AReceiveThatRestoresThreeDatabases) {
  ASSERT_EQ(Make("init 0 1\nrecv 0 3\n"), 0);
  rCallBackData r{};
  vrnSetRCallback(obj_, &Vrn::onRestore, this, &r);
  nfDate d{};
  dateConvert("20250102030405", &d);
  EXPECT_EQ(vrnRecv(obj_, VRN_ACTION_RESTORE, "db", "", nullptr, 0, nullptr, 1, 2, 3, 4, d, 5, "t1", nullptr, "", "t4",
                    6, 7, 8),
            0);
  // The script plays no events, so the three "2 3" pairs come from the restored count of 3 that
  // the plug-in returns. Codes 1 and 9 frame them.
  EXPECT_EQ(joined(calls_), "1 2 3 2 3 2 3 9");
  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 2u);
  // The eight numeric arguments differ from each other, so a swapped pair would show in the four
  // that are logged. The empty second name reaches the plug-in as null, and the year comes from
  // the converted date.
  EXPECT_EQ(log[1], "recv v=3 action=4 name=db second=(null) t1=t1 t4=t4 year=2025 values=1,4,5,8");
}

TEST_F(Vrn, AFailedReceiveReportsTheMessageAndAnswersWhat88Answered) {
  ASSERT_EQ(Make("init 0 1\nrecv 9 0\n"), 0);
  rCallBackData r{};
  vrnSetRCallback(obj_, &Vrn::onRestore, this, &r);
  // The plug-in fails with 9, but the answer 4 given to the 88 callback becomes the result of the
  // receive. Code 9, the closing callback, is not made after a failure.
  answers_ = {{88, 4}};
  char msg[128];
  testing::internal::CaptureStdout();
  EXPECT_EQ(vrnRecv(obj_, VRN_ACTION_RESTORE, "db", nullptr, nullptr, sizeof msg, msg, 0, 0, 0, 0, nfDate{}, 0,
                    nullptr, nullptr, nullptr, nullptr, 0, 0, 0),
            4);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(joined(calls_), "1 88");
  EXPECT_EQ(calls_[1].name, "scripted failure");
  EXPECT_EQ(r.statusText, nullptr) << "the message field does not outlive the call";
}

// A failed receive whose status message is simply shown (answer 0) stays failed: the
// restore step must not take it for a restored database.
TEST_F(Vrn, AFailedReceiveShownWithoutAStopKeepsThePluginsCode) {
  ASSERT_EQ(Make("init 0 1\nrecv 9 0\n"), 0);
  rCallBackData r{};
  vrnSetRCallback(obj_, &Vrn::onRestore, this, &r);
  answers_ = {{88, 0}};
  char msg[128];
  testing::internal::CaptureStdout();
  EXPECT_EQ(vrnRecv(obj_, VRN_ACTION_RESTORE, "db", nullptr, nullptr, sizeof msg, msg, 0, 0, 0, 0, nfDate{}, 0,
                    nullptr, nullptr, nullptr, nullptr, 0, 0, 0),
            9);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(joined(calls_), "1 88");
}

TEST_F(Vrn, RestoreEventsBecomeTheirCallbacks) {
  // In order, the events give 1 for the start, 2 for a database begun, 10 for progress, 3 for a
  // good end, 4 and 88 for the end with code 12, and 88 for the message. The version 2 summary
  // brings 87. The restored count is 0, so no pairs of 2 and 3 are added at the end.
  ASSERT_EQ(Make("init 0 1\n"
                 "ev 2 4 1 - 0 0 0 0 0 0 0 -\n"
                 "ev 2 3 1 /m/db7 1 0 0 0 700 0 0 -\n"
                 "ev 2 0 1 - 0 300 0 0 0 0 0 -\n"
                 "ev 2 6 1 /m/db7 0 0 0 700 0 0 0 -\n"
                 "ev 2 6 1 /m/db8 0 0 0 5 0 12 0 bad_db\n"
                 "ev 2 2 1 - 0 0 0 0 0 0 0 note\n"
                 "ev 2 1 2 - 0 0 0 700 0 0 64 -\n"
                 "recv 0 0\n"),
            0);
  rCallBackData r{};
  vrnSetRCallback(obj_, &Vrn::onRestore, this, &r);
  testing::internal::CaptureStdout();
  EXPECT_EQ(vrnRecv(obj_, 1, "db7", nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, nfDate{}, 0, nullptr, nullptr, nullptr,
                    nullptr, 0, 0, 0),
            0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(joined(calls_), "1 2 10 3 4 88 88 87 9");
  EXPECT_EQ(calls_[1].name, "/m/db7");
  EXPECT_EQ(calls_[1].bytes, 700u);
  EXPECT_EQ(calls_[2].bytes, 300u);
  EXPECT_EQ(calls_[4].rc, 12);
  EXPECT_EQ(calls_[5].name, "bad db");
  EXPECT_EQ(calls_[6].name, "note");
  EXPECT_EQ(r.lanFree[0], 64u);
  EXPECT_EQ(r.srcLl, nullptr) << "the name field is the caller's again";
  // Seven events were played and none was aborted; the failed database db8 does not stop the run
  // as long as the callbacks are answered with RC_CONTINUE.
  EXPECT_EQ(Aborts(), "0000000");
}

TEST_F(Vrn, TheRestoreAnswerTo88DecidesAFailedDatabase) {
  ASSERT_EQ(Make("init 0 1\nev 2 6 1 db 0 0 0 5 0 12 0 -\nrecv 0 0\n"), 0);
  rCallBackData r{};
  vrnSetRCallback(obj_, &Vrn::onRestore, this, &r);
  // The event carries no message, yet 88 still follows 4. The abort then makes the plug-in return
  // 101, and no closing 9 is sent.
  answers_ = {{4, 101}, {88, 101}};
  EXPECT_EQ(vrnRecv(obj_, 1, "db", nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, nfDate{}, 0, nullptr, nullptr, nullptr,
                    nullptr, 0, 0, 0),
            101);
  EXPECT_EQ(joined(calls_), "4 88");
  EXPECT_EQ(Aborts(), "1");
}

TEST_F(Vrn, AQueryRelaysItsPatternAndEnds) {
  ASSERT_EQ(Make("init 0 1\n"), 0);
  piDate d{};
  EXPECT_EQ(vrnBeginQuery(obj_, 3, 0, 0, 0, nullptr, nullptr, "db*", d, 0, 0, 0), 0);
  testing::internal::CaptureStdout();
  // 121 is the plug-in's answer for an empty list. It is handed on unchanged, but like other
  // non-zero answers it also prints the message line, here with no text after the colon.
  EXPECT_EQ(vrnGetNextQObj(obj_, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 121);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("The mail-server plug-in reported: "), std::string::npos) << "get-next failed: " << out;
  EXPECT_EQ(vrnEndQuery(obj_, 3), 0);
  const std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], "begin v=2 type=3 pattern=db*");
  EXPECT_EQ(log[3], "end type=3");
}

// ---- The consumer's mail-database step ----

int recordFailure(int code, TxnBlock* b, void* data) {
  // Only the abort check is recorded, with -1 standing for a callback without a block. The answer
  // is the same in either case, so the recorder never steers the step it watches.
  if (code == BA_CB_CHECK_ABORT) static_cast<std::vector<int>*>(data)->push_back(b ? b->objRc : -1);
  return RC_CONTINUE;
}

// A queued mail-database request for the databases names (none: the request's own name).
struct MailRequest {
  fifoObject q;
  txnProducerObject_t* prod = nullptr;
  fileSpec_t* dbNames = nullptr;
  explicit MailRequest(vrnObject_t* vrn, const std::vector<std::string>& names) {
    prod = tlNewProducerTxn(nullptr, recordFailure, 0, nullptr);
    tlSetTxnQ(prod, &q);
    tlInitialzeEx(prod, 1ull << 40, 100, 0);
    dbNames = fmNewFileSpec("/mail", "/", "own");
    if (!names.empty()) {
      // The list is made only when there are names; without it the step falls back to the
      // request's own name "own". The names are copied into the file spec's pool, so they do not
      // depend on the caller's vector.
      dbNames->nameList = new_LinkedList(nullptr, dbNames->poolHandle);
      for (const std::string& n : names)
        dbNames->nameList->llInsertAtBottom(dbNames->nameList, mpStrDup(dbNames->poolHandle, n.c_str()));
    }
    txnFuncSpec_t s;
    tlInitFuncSpecInfo(&s);
    s.producer = prod;
    s.fileSpec = dbNames;
    s.reqKind = backType_MailDatabase;
    s.vrnValue1 = 3;
    tlCreateFuncSpecInfo(&s);
    tlInit(prod, 0, 0);
    // The object is attached before the request is queued, so that the transaction carries it as
    // pluginObj.
    tlSetPluginObjP(prod, vrn);
    tlBackVrn(prod, TXN_ITEM_VRN);
  }
  txnSpec_t* Take() {
    void* e = nullptr;
    return q.fifoQget(&e) == 0 ? static_cast<txnSpec_t*>(e) : nullptr;
  }
  ~MailRequest() {
    // The producer is marked finished first. Transactions that the test did not take are then
    // drained and post-processed while their producer still exists, and the file spec goes last
    // because the request refers to it.
    tlSetProdFinished(prod, 0);
    while (q.fifoQreturnNumEntries() > 0)
      if (txnSpec_t* t = Take()) tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
    tlDeleteProducerTxn(prod);
    fmDeleteFileSpec(dbNames);
  }
};

TEST_F(Vrn, TheConsumerStepSendsEveryDatabaseOfTheRequestTheLastOneFlagged) {
  ASSERT_EQ(Make("init 0 9\nev 1 3 1 /srv/a 1 0 0 0 5 0 0 -\n"), 0);
  MailRequest req(obj_, {"/srv/a", "/srv/b", "/srv/c"});
  txnSpec_t* t = req.Take();
  ASSERT_NE(t, nullptr);
  std::vector<int> failures;
  txnConsumerObject_t* cons = tlNewConsumerTxnImpl(nullptr, recordFailure, &failures, nullptr, nullptr, nullptr,
                                                   nullptr);
  ASSERT_NE(cons, nullptr);
  EXPECT_EQ(tlVrnSendImpl(cons, t), RC_CONTINUE);
  EXPECT_TRUE(failures.empty());
  std::vector<std::string> sends;
  // The plug-in plays its event again on each send, so the log holds "ev" lines between the sends.
  // The filter keeps the sends alone, where last=1 may appear on the final database only.
  for (const std::string& l : Log())
    if (l.rfind("send ", 0) == 0) sends.push_back(l);
  const std::vector<std::string> want = {"send h=9 action=3 name=/srv/a last=0", "send h=9 action=3 name=/srv/b last=0",
                                         "send h=9 action=3 name=/srv/c last=1"};
  EXPECT_EQ(sends, want);
  tlDeleteConsumerTxnImpl(cons);
}

// The failures of a step: the codes reported with 71 and the objects reported failed.
struct StepFailures {
  std::vector<int> codes;
  // A missing or empty part leaves its blank in place, so a name without a middle part reads
  // "/mail  own 33" with two blanks.
  std::vector<std::string> objects;  // "fs hl ll rc"
};

int recordStepFailure(int code, TxnBlock* b, void* data) {
  auto* f = static_cast<StepFailures*>(data);
  if (code == BA_CB_CHECK_ABORT) f->codes.push_back(b ? b->objRc : -1);
  if (code == BA_CB_FAILED && b && b->objName)
    f->objects.push_back(std::string(b->objName->fs ? b->objName->fs : "") + " " +
                         (b->objName->hl ? b->objName->hl : "") + " " + (b->objName->ll ? b->objName->ll : "") +
                         " " + std::to_string(b->objRc));
  return RC_CONTINUE;
}

TEST_F(Vrn, AFailedDatabaseSendIsReportedByNameAndEndsTheStepWithItsCode) {
  ASSERT_EQ(Make("init 0 9\nsend 33\n"), 0);
  struct Row {
    std::vector<std::string> names;
    bool withObject;
    std::vector<std::string> sends, failed;
    int code;
  };
  const std::string unexpected = std::to_string(RC_UNEXPECTED);
  const Row rows[] = {
      {{}, true, {"send h=9 action=3 name=own last=1"}, {"/mail  own 33"}, 33},
      // Every database is still sent, and each that fails is reported.
      {{"/srv/a", "/srv/b"}, true,
       {"send h=9 action=3 name=/srv/a last=0", "send h=9 action=3 name=/srv/b last=1"},
       {"/mail /srv /a 33", "/mail /srv /b 33"}, 33},
      // Without the object nothing is sent and every database is reported.
      {{"/srv/a", "/srv/b"}, false, {}, {"/mail /srv /a " + unexpected, "/mail /srv /b " + unexpected},
       RC_UNEXPECTED},
  };
  for (const Row& row : rows) {
    // One plug-in serves all rows and its log keeps growing, so only the lines written after this
    // point belong to the row.
    const size_t before = Log().size();
    MailRequest req(obj_, row.names);
    txnSpec_t* t = req.Take();
    ASSERT_NE(t, nullptr);
    if (!row.withObject) t->pluginObj = nullptr;
    StepFailures failures;
    txnConsumerObject_t* cons = tlNewConsumerTxnImpl(nullptr, recordStepFailure, &failures, nullptr, nullptr,
                                                     nullptr, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tlVrnSendImpl(cons, t), row.code) << "the send's own code, not the answer of the 71 callback";
    testing::internal::GetCapturedStdout();
    // One code is expected even when two databases fail: the databases are reported one by one,
    // but the step reports its result once.
    EXPECT_EQ(failures.codes, std::vector<int>{row.code});
    EXPECT_EQ(failures.objects, row.failed);
    std::vector<std::string> sends;
    const std::vector<std::string> log = Log();
    for (size_t i = before; i < log.size(); ++i)
      if (log[i].rfind("send ", 0) == 0) sends.push_back(log[i]);
    EXPECT_EQ(sends, row.sends);
    tlDeleteConsumerTxnImpl(cons);
  }
}

// A mail-database restore request over the object: one list entry per name.
struct VrnRestoreRequest {
  VrnRestoreRequest(vrnObject_t* obj, const std::vector<std::string>& names, rsStatusCallback_t cb, void* data)
      : names_(names) {
    restoreObj = new_RestoreObj(nullptr, 0, cb, data);
    req = new_RestoreSpec(-1);
    req->operationObject = obj;
    req->vrnValues[0] = VRN_ACTION_RESTORE;
    req->vrnValues[1] = 11;
    list_ = new_LinkedList(nullptr, 0);
    // Sized before the loop because the list is given the addresses of the elements. Growing the
    // vector later would move them and leave the list pointing at freed memory; the same holds for
    // the strings in names_ that dbName points into.
    entries_.resize(names_.size());
    for (size_t i = 0; i < names_.size(); ++i) {
      entries_[i].dbName = names_[i].c_str();
      // Appears as the third number in the plug-in's "values=" text. In "values=11,0,5,1" the 11
      // is the request's second value and the final 1 marks the last database.
      entries_[i].value = 5;
      list_->llInsertAtBottom(list_, &entries_[i]);
    }
    req->vrnDbList = list_;
  }
  ~VrnRestoreRequest() {
    // The list belongs to this class and the object to the fixture, so both are detached before
    // the spec is deleted.
    req->vrnDbList = nullptr;
    req->operationObject = nullptr;
    delete_LinkedList(list_);
    delete_RestoreSpec(req);
    delete_RestoreObj(restoreObj);
  }
  RestorePrivObject_t* restoreObj = nullptr;
  RestoreSpec_t* req = nullptr;

 private:
  std::vector<std::string> names_;
  std::vector<vrnRestEntry_t> entries_;
  LinkedList_t* list_ = nullptr;
};

TEST_F(Vrn, TheRestoreStepReceivesEveryDatabaseOfTheRequestTheLastOneFlagged) {
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> want;
  } rows[] = {
      {{"db1"}, {"recv v=3 action=4 name=db1 second=(null) t1=(null) t4=(null) year=0 values=11,0,5,1"}},
      {{"db1", "db2", "db3"},
       {"recv v=3 action=4 name=db1 second=(null) t1=(null) t4=(null) year=0 values=11,0,5,0",
        "recv v=3 action=4 name=db2 second=(null) t1=(null) t4=(null) year=0 values=11,0,5,0",
        "recv v=3 action=4 name=db3 second=(null) t1=(null) t4=(null) year=0 values=11,0,5,1"}},
      {{}, {}},
  };
  ASSERT_EQ(Make("init 0 1\nrecv 0 1\n"), 0);
  for (const auto& row : rows) {
    // Removing the log keeps the rows apart. The plug-in opens it again for its next line, so no
    // restart is needed. The row without names makes no receive, leaves no log and still returns
    // 0.
    std::remove(log_.c_str());
    VrnRestoreRequest r(obj_, row.names, &Vrn::onRestore, this);
    EXPECT_EQ(DoVrnRestore(r.restoreObj, r.req), 0) << row.names.size();
    std::vector<std::string> recvs;
    for (const std::string& l : Log())
      if (l.rfind("recv ", 0) == 0) recvs.push_back(l);
    EXPECT_EQ(recvs, row.want) << row.names.size();
  }
}

TEST_F(Vrn, AFailedDatabaseRestoreLeavesItsMessageInTheLogAndIsTheResult) {
  ASSERT_EQ(Make("init 0 1\nrecv 9 0\n"), 0);
  VrnRestoreRequest r(obj_, {"mbx"}, &Vrn::onRestore, this);
  // The same value as the plug-in's own failure code, so the result is 9 whether the answer or the
  // code is taken.
  answers_ = {{88, 9}};
  testing::internal::CaptureStdout();
  EXPECT_EQ(DoVrnRestore(r.restoreObj, r.req), 9);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(joined(calls_), "1 88");
  EXPECT_EQ(calls_[1].name, "scripted failure") << "the routine's message buffer reaches the callback";
  EXPECT_NE(ErrorLog().find("Restore for mbx terminated with msg \n scripted failure"), std::string::npos)
      << ErrorLog();
}

TEST(VrnRestoreStep, WithoutAnOperationObjectItFailsVisibly) {
  RestoreSpec_t* req = new_RestoreSpec(-1);
  RestorePrivObject_t* o = new_RestoreObj(nullptr, 0, nullptr, nullptr);
  // A new spec has no operation object until one is set. The step must answer with an error here,
  // because returning 0 would look like a finished restore.
  EXPECT_EQ(DoVrnRestore(o, req), RC_UNEXPECTED);
  delete_RestoreObj(o);
  delete_RestoreSpec(req);
}

}  // namespace
