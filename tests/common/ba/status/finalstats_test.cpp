// The final statistics: the lines on the console (golden text), in the error log and in
// the stand-in server's events; the last-backup report against a golden page, with
// escaped names, its switch, and a link in its place that is replaced, not followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/status/ZccTaskletStatus.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "common/nls/logfile.h"
#include "common/nls/rcglobal.h"
#include "common/ut/envvars.h"
#include "common/ut/svc/instr.h"
#include "common/ut/testflag.h"
#include "tests/common/recording_output.h"
#include "tests/common/standin_node.h"

namespace {

using batest::RecordingOutput;

// Lines of a text; a golden line may end in "*", which matches any rest.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops the line ends and gives no extra line for a final one: "\nA\n" becomes an empty
  // line and "A".
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

void expectLines(const std::string& text, const std::vector<std::string>& golden) {
  std::vector<std::string> got = linesOf(text);
  // The count is checked first so that the loop cannot index past the end of golden. A fatal
  // failure only leaves this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(got.size(), golden.size()) << text;
  for (size_t i = 0; i < got.size(); ++i) {
    const std::string& g = golden[i];
    // "Elapsed: 0*" accepts any line that starts with "Elapsed: 0". Testing for an empty line
    // first is needed because back() on an empty string is undefined.
    if (!g.empty() && g.back() == '*')
      EXPECT_EQ(got[i].substr(0, g.size() - 1), g.substr(0, g.size() - 1)) << "line " << i;
    else
      EXPECT_EQ(got[i], g) << "line " << i;
  }
}

// Runs the statistics against options, an output object and a folder of its own. Much of the state
// involved is global (options, error log, test flags, environment values), so SetUp installs it
// and TearDown takes it out again, also after a failed assertion.
class FinalStats : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
    if (!gRC) gRC = GlobalRC::Instance();
    savedOptions = optionsP;
    optionsP = &opts;
    // This is the one path in the options that leads to the temporary folder, and the report tests
    // look for their page in that folder.
    snprintf(opts.errorLogName, sizeof opts.errorLogName, "%s/zorerror.log", dir.path().c_str());
  }
  void TearDown() override {
    // Must be undone before the fixture goes, since optionsP points at a member of it.
    optionsP = savedOptions;
    TEST_DEDUPSTATISTICS.on = 0;
    // The error log is one global object; closing its stream and clearing the fields lets the next
    // test start without it.
    if (errorLogFile.stream) fclose(errorLogFile.stream);
    errorLogFile.stream = nullptr;
    errorLogFile.loggingOn = 0;
    // ReportSwitch sets this with strdup, so it is released with free and cleared to mean "unset"
    // again.
    if (envZOR_CDP) free(envZOR_CDP);
    envZOR_CDP = nullptr;
  }
  // A finished incremental: three objects inspected, two backed up, one failed, a
  // megabyte sent in 123,456,789 microseconds.
  void run(Sess_o* sess, cliFuncState_t f = 0) {
    // Kept in the fixture because the caller prints the final statistics from it after run() has
    // returned.
    ts = std::make_unique<ZccTaskStatus>(sess, 0);
    ASSERT_EQ(ts->ccInitTaskStatus(f, nullptr, "Incremental"), 0);
    ts->ccSetOutputObject(&out, 1, 0, 0);
    ZccTaskletStatus* t = ts->ccAddTasklet(sess, 1);
    ASSERT_NE(t, nullptr);
    // Delivers each event as a backup would, with the tasklet as the callback's data.
    auto cb = [&](int code, TxnBlock* b) { return ZccTaskletStatus::ccBackStatusCallbackInterface(code, b, t); };
    for (const char* name : {"/a", "/b", "/c"}) {
      fileSpec_t* fs = fmNewFileSpec("/home", "/user", name);
      TxnBlock b{};
      b.type = TXN_ITEM_FILE;
      b.objName = fs;
      b.objAttrib.size = 1000;
      // Every object is first reported as processed, which makes three inspected, and then as
      // failed or committed. Three sizes of 1000 bytes give the 2.92 KB inspected: 3000 / 1024 is
      // 2.929, cut off and not rounded.
      cb(BA_CB_PROCESSED, &b);
      if (name[1] == 'c') {
        b.objRc = 106;
        cb(BA_CB_FAILED, &b);
      } else {
        // Two objects send 400 of 800 bytes each, which gives the 50% of the compression line.
        b.bytesSent = 400;
        b.bytesBefore = 800;
        cb(BA_CB_COMMITTED, &b);
      }
      fmDeleteFileSpec(fs);
    }
    _TimerMsg tm{};
    // The 1.00 MB transferred comes from this message and not from bytesSent. Over 123.456789
    // seconds, 1024 KB make 8.29 KB/sec.
    tm.subType = TIMER_SENT;
    tm.bytes = 1048576;
    tm.elapsedUs = 123456789;
    // The callback takes one pointer type for all events; the code BA_CB_TIMER tells it that a
    // timer message is behind the pointer.
    cb(BA_CB_TIMER, reinterpret_cast<TxnBlock*>(&tm));
    // No callback may follow, as cb still holds this pointer.
    ts->ccDeleteTasklet(t);
  }

  TestTempDir dir{"bafinal"};
  clientOptions opts;
  clientOptions* savedOptions = nullptr;
  RecordingOutput out;
  // Declared last, so it is destroyed first, while the output object it was given still exists.
  std::unique_ptr<ZccTaskStatus> ts;
};

// The statistics of run(), with the two lines whose values depend on the clock.
std::vector<std::string> goldenLines(bool flaggedLine) {
  // The empty first entry is the blank line printed before the statistics.
  std::vector<std::string> g = {
      "",
      "Total number of objects inspected:       3",
      "Total number of objects backed up:       2",
      "Total number of objects updated:         0",
      "Total number of objects rebound:         0",
      "Total number of objects deleted:         0",
      "Total number of objects expired:         0",
      "Total number of objects failed:          1",
      "Total number of objects encrypted:       0",
  };
  // The two sub-file lines come as a pair, this one among the counts and the other after the
  // reduction ratio, and both depend on the status block's flaggedPath.
  if (flaggedLine) g.push_back("Total number of sub-file objects:        0");
  // The ratio is 0.00% because more was sent (1 MB) than inspected (3000 bytes); a negative saving
  // is shown as zero. The aggregate rate rests on real elapsed time, so its value is left open.
  for (const char* l : {"Total number of objects with code 155:   0", "Total number of retries:                 0",
                        "Total number of bytes inspected:         2.92 KB",
                        "Total number of bytes transferred:       1.00 MB",
                        "Data transfer time:                      123.45 sec",
                        "Network data transfer rate:              8.29 KB/sec",
                        "Aggregate data transfer rate:            *", "Objects compressed by:                   50%",
                        "Total data reduction ratio:              0.00%"})
    g.push_back(l);
  if (flaggedLine) g.push_back("Sub-file objects reduced by:             0%");
  // Only the last digit is open, so the run has to finish in under ten seconds.
  g.push_back("Elapsed processing time:                 00:00:0*");
  return g;
}

TEST_F(FinalStats, TheLinesOnTheConsoleWithoutASession) {
  ASSERT_NO_FATAL_FAILURE(run(nullptr));
  testing::internal::CaptureStdout();
  ts->ccFinalStats();
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.completed.load(), 1);
  // Whether the sub-file lines are expected is read from the block itself, so the test holds for
  // either setting.
  ASSERT_NO_FATAL_FAILURE(expectLines(text, goldenLines(ts->statusBlock->flaggedPath != 0)));
}

TEST_F(FinalStats, NothingInspectedPrintsNothingButCompletes) {
  ts = std::make_unique<ZccTaskStatus>(nullptr, 0);
  ASSERT_EQ(ts->ccInitTaskStatus(0, nullptr, "Incremental"), 0);
  ts->ccSetOutputObject(&out, 1, 0, 0);
  testing::internal::CaptureStdout();
  ts->ccFinalStats();
  // Not even the leading blank line may appear, while completion is still signalled once.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(out.completed.load(), 1);
}

// A run that inspected nothing still reports what it did: what it expired of what the
// server held (a deleted tree), what it failed.
struct NothingInspectedRow {
  const char* name;
  int code;
  const char* line;
};

const NothingInspectedRow kNothingInspected[] = {
    {"ExpiredOnly", BA_CB_COMMITTED, "Total number of objects expired:         2"},
    {"FailedOnly", BA_CB_FAILED, "Total number of objects failed:          2"},
};

class NothingInspected : public FinalStats, public ::testing::WithParamInterface<NothingInspectedRow> {};

TEST_P(NothingInspected, StatisticsSayWhatWasDone) {
  const NothingInspectedRow& r = GetParam();
  ts = std::make_unique<ZccTaskStatus>(nullptr, 0);
  ASSERT_EQ(ts->ccInitTaskStatus(0, nullptr, "Incremental"), 0);
  ts->ccSetOutputObject(&out, 1, 0, 0);
  ZccTaskletStatus* t = ts->ccAddTasklet(nullptr, 1);
  ASSERT_NE(t, nullptr);
  // No BA_CB_PROCESSED is sent, so the inspected count stays 0 while two objects are counted as
  // expired or failed.
  for (const char* name : {"/gone1", "/gone2"}) {
    fileSpec_t* fs = fmNewFileSpec("/home", "/user", name);
    TxnBlock b{};
    // An expired object arrives as a committed item of the expire type, while a failure is an
    // ordinary file with a return code in objRc.
    b.type = r.code == BA_CB_COMMITTED ? TXN_ITEM_EXPIRE : TXN_ITEM_FILE;
    b.objName = fs;
    b.objRc = r.code == BA_CB_FAILED ? 106 : 0;
    ZccTaskletStatus::ccBackStatusCallbackInterface(r.code, &b, t);
    fmDeleteFileSpec(fs);
  }
  ts->ccDeleteTasklet(t);
  testing::internal::CaptureStdout();
  ts->ccFinalStats();
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.completed.load(), 1);
  EXPECT_NE(text.find(r.line), std::string::npos) << text;
  // The inspected line is printed with its 0, so the whole block appears as soon as anything was
  // done.
  EXPECT_NE(text.find("Total number of objects inspected:       0"), std::string::npos) << text;
}

// gtest puts the row's name into the test's name, so each must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Rows, NothingInspected, ::testing::ValuesIn(kNothingInspected),
                         [](const auto& i) { return std::string(i.param.name); });

// Under the instrumentation test flag the statistics texts go to the instrumentation report.
TEST_F(FinalStats, InstrumentationReportGetsTheTexts) {
  instrObj.instrInit((dir.path() + "/any").c_str(), instrDETAIL, 0);
  ASSERT_TRUE(instrObj.isOn());
  // The flag is global; the whole struct is saved and put back before the report is checked.
  const TestFlag saved = TEST_INSTRUMENT;
  TEST_INSTRUMENT.on = 1;
  TEST_INSTRUMENT.value = instrDETAIL;
  ASSERT_NO_FATAL_FAILURE(run(nullptr));
  testing::internal::CaptureStdout();
  ts->ccFinalStats();
  testing::internal::GetCapturedStdout();
  TEST_INSTRUMENT = saved;
  // The report is read only after this start and stop and the second instrInit with level 0, so
  // that later tests do not run with instrumentation on.
  instrObj.instrStart(instrDETAIL);
  instrObj.instrStop(instrDETAIL);
  instrObj.instrInit((dir.path() + "/any").c_str(), 0, 0);
  // The report lands in the folder of the path given to instrInit, with the process id at the end
  // of its name; the last part, "any", does not appear in it.
  const std::string report = testReadFile(dir.path() + "/zorinstr.report.p" + std::to_string(getpid()));
  // The last three texts have no counterpart in goldenLines(): they show that the report gets
  // lines the console does not.
  for (const char* want : {"Total number of objects inspected:       3", "Total number of objects failed:          1",
                           "Total number of bytes pre-compress:", "Total number of bytes post-compress:",
                           "Total number of journal objects:"})
    EXPECT_NE(report.find(want), std::string::npos) << want << "\n" << report;
}

TEST_F(FinalStats, TheDeduplicationStatisticsFlagAddsTheErrorLog) {
  const std::string log = dir.path() + "/err.log";
  // Sets up the global log object before its file is opened; loggingOn is then set by hand.
  errorLogFile.InitializeLogFile(0, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
  ASSERT_NE(errorLogFile.utOpenOutputFile(log.c_str()), nullptr);
  errorLogFile.loggingOn = 1;
  TEST_DEDUPSTATISTICS.on = 1;
  ASSERT_NO_FATAL_FAILURE(run(nullptr));
  testing::internal::CaptureStdout();
  ts->ccFinalStats();
  testing::internal::GetCapturedStdout();
  // Without a session the lines go to the console only, the data-reduction lines with
  // them; the flag counts with one.
  const std::string logged = testReadFile(log);
  EXPECT_EQ(logged.find("Total number of objects inspected"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("Total data reduction ratio"), std::string::npos) << logged;
}

// The data-reduction lines keep the error log the flag adds when no session takes the
// events; the other lines go to the console only then.
TEST_F(FinalStats, TheDataReductionLinesKeepTheErrorLogWithoutASession) {
  const std::string log = dir.path() + "/err.log";
  errorLogFile.InitializeLogFile(0, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
  ASSERT_NE(errorLogFile.utOpenOutputFile(log.c_str()), nullptr);
  errorLogFile.loggingOn = 1;
  TEST_DEDUPSTATISTICS.on = 1;
  ASSERT_NO_FATAL_FAILURE(run(nullptr));
  testing::internal::CaptureStdout();
  ts->ccFinalStats();
  const std::string shown = testing::internal::GetCapturedStdout();
  const std::string logged = testReadFile(log);
  // The flag sends this line to the log even without a session, and it still appears on the
  // console. The objects-inspected line stays on the console alone.
  EXPECT_NE(logged.find("Total number of bytes inspected"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("Total number of objects inspected"), std::string::npos) << logged;
  EXPECT_NE(shown.find("Total number of bytes inspected"), std::string::npos) << shown;
}

TEST_F(FinalStats, EventsReachTheStandinAndTheErrorLog) {
  standintest::InstallSessionLayer();
  standintest::StandinNode node("bafinalsrv");
  ASSERT_TRUE(node.Start("events 14952 14954 14959 14961 14964\n", STANDIN_BIN)) << node.Log();
  auto sess = node.SignOn();
  ASSERT_NE(sess, nullptr) << node.Log();
  const std::string log = dir.path() + "/err.log";
  errorLogFile.InitializeLogFile(0, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
  ASSERT_NE(errorLogFile.utOpenOutputFile(log.c_str()), nullptr);
  errorLogFile.loggingOn = 1;
  TEST_DEDUPSTATISTICS.on = 1;
  ASSERT_NO_FATAL_FAILURE(run(sess.get()));
  testing::internal::CaptureStdout();
  ts->ccFinalStats();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("Total number of objects backed up:       2"), std::string::npos) << console;
  const std::string logged = testReadFile(log);
  // With a session the flag adds this line to the error log, unlike in the two tests above.
  EXPECT_NE(logged.find("Total number of objects inspected:       3"), std::string::npos) << logged;
  // The session is closed and released before the node stops, because the node waits for one
  // sign-off; the events are read once it has ended.
  sess->sessClose();
  sess.reset();
  ASSERT_TRUE(node.StopAfterSignOffs(1)) << node.Log();
  std::vector<std::string> events = node.Rows("SELECT num, text FROM events ORDER BY id");
  std::vector<std::string> want = {"14952|Total number of objects inspected:       3",
                                   "14954|Total number of objects backed up:       2",
                                   "14959|Total number of objects failed:          1",
                                   "14961|Total number of bytes transferred:       1.00 MB"};
  std::string all;
  for (const auto& e : events) all += e + "\n";
  // The extra row is the elapsed time, which depends on the clock and is checked by its label
  // alone. The count must hold before events[4] is touched.
  ASSERT_EQ(events.size(), want.size() + 1) << all;
  // Compares only as much of each row as is expected, so anything after the statistic's text is
  // ignored.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(events[i].substr(0, want[i].size()), want[i]) << events[i];
  EXPECT_EQ(events[4].rfind("14964|Elapsed processing time:", 0), 0u) << events[4];
  sessGlobalDestroy();
}

// The page for a block with fixed values; names with markup in them.
class LastBackupReport : public FinalStats {
 protected:
  std::string page() {
    ts = std::make_unique<ZccTaskStatus>(nullptr, 1);
    // The task's name, a folder and a file carry "<", ">" or "&", so escaping is tested in each of
    // these places.
    EXPECT_EQ(ts->ccInitTaskStatus(0, nullptr, "Incremental <1>"), 0);
    ZccStatusBlock* b = ts->statusBlock;
    // The values are written straight into the block, so the page does not depend on callbacks or
    // timing.
    b->doneCount = 12;
    b->transferBytes = 3 * 1048576;
    b->elapsed = 125e6;
    b->ccAddFailure(0, 106, 14005, "/home", "/<script>", "/a&b");
    b->ccAddFailure(0, 104, 14005, "/home", "/d", "/gone");
    ts->ccLastBackupReport();
    return testReadFile(dir.path() + "/zorreport.html");
  }
};

TEST_F(LastBackupReport, MatchesTheGoldenPage) {
  std::string p = page();
  ASSERT_FALSE(p.empty());
  // The first line is a comment holding the time and the number of objects done. It changes with
  // each run, so it is parsed on its own and left out of the golden comparison.
  std::string first = p.substr(0, p.find('\n'));
  int y = 0, mo = 0, d = 0, h = -1, mi = -1, sec = -1, done = -1;
  char end[8] = {};
  // All eight fields must be read; %3s takes the closing "-->" and fits the 8-byte buffer with its
  // terminator.
  ASSERT_EQ(sscanf(first.c_str(), "<!-- %d %d %d %d %d %d %d %3s", &y, &mo, &d, &h, &mi, &sec, &done, end), 8) << first;
  EXPECT_GE(y, 2024);
  EXPECT_TRUE(mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h >= 0 && h < 24 && mi >= 0 && mi < 60 && sec >= 0);
  EXPECT_EQ(done, 12);
  EXPECT_STREQ(end, "-->");
  std::string golden = testReadFile(std::string(ZOR_TEST_SRC_DIR) + "/zorreport.golden");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(p.substr(p.find('\n') + 1), golden);
  // Checked apart from the golden page, so that a golden file renewed from unescaped output would
  // still fail.
  EXPECT_EQ(p.find("<script>"), std::string::npos);
}

TEST_F(LastBackupReport, ALinkInItsPlaceIsReplacedNotFollowed) {
  const std::string victim = dir.path() + "/victim";
  ASSERT_TRUE(testWriteFile(victim, "keep me"));
  ASSERT_EQ(symlink(victim.c_str(), (dir.path() + "/zorreport.html").c_str()), 0);
  page();
  EXPECT_EQ(testReadFile(victim), "keep me");
  struct stat st;
  // lstat looks at the entry itself. stat would follow a remaining link to the victim and report a
  // regular file.
  ASSERT_EQ(lstat((dir.path() + "/zorreport.html").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // No work file is left beside it.
  int files = 0;
  // Counts every entry except the victim; the one left must be the report.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.path().filename() != "victim";
  EXPECT_EQ(files, 1);
}

// A null cdp leaves the environment value unset, while "" sets it to nothing; the rows treat these
// as separate cases.
struct SwitchRow {
  const char* name;
  int option;
  const char* cdp;  // null: unset
  cliFuncState_t f;
  bool written;
};
// Of the environment values only "1" suppresses the page: "0", "" and "yes" do not. Function 5
// writes none even with the option on.
const SwitchRow kSwitch[] = {
    {"OptionOn", 1, nullptr, 0, true},         {"OptionOff", 0, nullptr, 0, false},
    {"CdpOne", 1, "1", 0, false},              {"CdpZero", 1, "0", 0, true},
    {"CdpEmpty", 1, "", 0, true},              {"CdpOther", 1, "yes", 0, true},
    {"SelectiveToo", 1, nullptr, 1, true},     {"RestoreNever", 1, nullptr, 5, false},
};

class ReportSwitch : public FinalStats, public ::testing::WithParamInterface<SwitchRow> {};

TEST_P(ReportSwitch, WrittenByTheOptionUnlessContinuousProtection) {
  const SwitchRow& r = GetParam();
  opts.lastBackupReport = r.option;
  // A heap copy, because TearDown releases it with free.
  if (r.cdp) envZOR_CDP = strdup(r.cdp);
  ASSERT_NO_FATAL_FAILURE(run(nullptr, r.f));
  testing::internal::CaptureStdout();
  ts->ccFinalStats();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(access((dir.path() + "/zorreport.html").c_str(), F_OK) == 0, r.written);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReportSwitch, ::testing::ValuesIn(kSwitch),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The whole text for a table of blocks, one per kind of function: every line that kind
// shows, in its order.  The two lines that depend on the clock are held to their labels.
struct BlockRow {
  // fill puts the counts into the block after it has been set up, so one set of values can serve
  // several kinds of function.
  const char* name;
  cliFuncState_t f;
  void (*fill)(ZccStatusBlock*);
  const char* text;
};

// Chosen so that the results can be worked out by hand: 3 MB in 2.5 million microseconds make 3072
// / 2.5 = 1,228.80 KB/sec, 2 MB out of 4 MB give 50% compression, and 3 MB sent of 5 MB inspected
// give a ratio of 40.00%.
void fillCounts(ZccStatusBlock* b) {
  b->inspectedCount = 10;
  b->doneCount = 7;
  b->attribUpdateCount = 1;
  b->rebindCount = 2;
  b->deletedCount = 3;
  b->expiredCount = 4;
  b->failedCount = 1;
  b->rc155Value = 1;
  b->totalRetries = 2;
  b->processedBytes = 5 * 1048576;
  b->transferBytes = 3 * 1048576;
  b->uncompressedBytes = 4 * 1048576;
  b->compressedBytes = 2 * 1048576;
  b->transferTime = 2.5e6;
  b->lanFreeFlag = 1;
  // The two slots differ on purpose: restore and retrieve show the 2 MB of slot 3, the other kinds
  // with a LAN-free line the 1 MB of slot 2.
  b->lanFree[2] = 1048576;
  b->lanFree[3] = 2 * 1048576;
}

// Adds what switches on the optional lines: encrypted objects with their type, snapshot
// differences and sub-file objects.
void fillMarked(ZccStatusBlock* b) {
  fillCounts(b);
  b->highBitCount = 2;
  b->highBitMode = 1;
  b->snapDiffFlag = 1;
  b->snapDiffCount = 5;
  b->flaggedPath = 1;
  b->flaggedCount = 6;
  b->flaggedReduction = 33;
}

// With dedupMode set, the deduplication lines take the place of the sub-file lines although
// flaggedPath is 1. Going from 8 MB to 2 MB gives the 75.00% reduction, and the compression line
// shows 75% where fillCounts alone gives 50%. The restore row uses the same values and shows none
// of these lines.
void fillDedup(ZccStatusBlock* b) {
  fillCounts(b);
  b->flaggedPath = 1;
  b->dedupMode = 1;
  b->timeCounter = 77;
  b->dedupCounters[0] = 8 * 1048576;
  b->dedupCounters[1] = 2 * 1048576;
  b->dedupCounters[2] = 4 * 1048576;
  b->dedupCounters[3] = 1048576;
}

// Without failures, function 28 prints its success message instead of the warning with the count.
void fillNoFailures(ZccStatusBlock* b) {
  fillCounts(b);
  b->failedCount = 0;
}

// Each raw string starts with a line break, which stands for the blank line before the statistics.
// The aggregate rates and elapsed times in the rows are not compared, since the test replaces
// them. The image row differs from the archive row in its bytes: it shows 2.00 MB as transferred,
// the compressed amount, so its ratio is 1 - 2/5 = 60.00%. Functions 17, 20 and 28 print no byte
// or time lines at all.
const BlockRow kBlocks[] = {
    {"Incremental", 0, fillMarked, R"(
Total number of objects inspected:       10
Total number of objects backed up:       7
Total number of objects updated:         1
Total number of objects rebound:         2
Total number of objects deleted:         3
Total number of objects expired:         4
Total number of objects failed:          1
Total number of objects encrypted:       2
Encryption type in use:                  AES-128
Total number of snapshot differences:    5
Total number of sub-file objects:        6
Total number of objects with code 155:   1
Total number of retries:                 2
Total number of bytes inspected:         5.00 MB
Total number of bytes transferred:       3.00 MB
LAN-free data bytes:                     1.00 MB
Data transfer time:                      2.50 sec
Network data transfer rate:              1,228.80 KB/sec
Aggregate data transfer rate:            7,603,960.39 KB/sec
Objects compressed by:                   50%
Total data reduction ratio:              40.00%
Sub-file objects reduced by:             0%
Elapsed processing time:                 00:00:00
)"},
    {"IncrementalDeduplicated", 0, fillDedup, R"(
Total number of objects inspected:       10
Total number of objects backed up:       7
Total number of objects updated:         1
Total number of objects rebound:         2
Total number of objects deleted:         3
Total number of objects expired:         4
Total number of objects failed:          1
Total number of objects encrypted:       0
Deduplication time counter:              77
Total number of objects with code 155:   1
Total number of retries:                 2
Total number of bytes inspected:         5.00 MB
Bytes before data reduction:             4.00 MB
Bytes before deduplication:              8.00 MB
Bytes after deduplication:               2.00 MB
Total number of bytes transferred:       3.00 MB
LAN-free data bytes:                     1.00 MB
Data transfer time:                      2.50 sec
Network data transfer rate:              1,228.80 KB/sec
Aggregate data transfer rate:            9,170,149.25 KB/sec
Objects compressed by:                   75%
Deduplication reduction:                 75.00%
Total data reduction ratio:              40.00%
Elapsed processing time:                 00:00:00
)"},
    {"Archive", 26, fillCounts, R"(
Total number of objects inspected:       10
Total number of objects assigned:        0
Total number of objects backed up:       7
Total number of objects updated:         1
Total number of objects rebound:         2
Total number of objects deleted:         3
Total number of objects expired:         4
Total number of objects failed:          1
Total number of objects encrypted:       0
Total number of objects with code 155:   1
Total number of retries:                 2
Total number of bytes inspected:         5.00 MB
Total number of bytes transferred:       3.00 MB
LAN-free data bytes:                     1.00 MB
Data transfer time:                      2.50 sec
Network data transfer rate:              1,228.80 KB/sec
Aggregate data transfer rate:            8,878,612.71 KB/sec
Objects compressed by:                   50%
Total data reduction ratio:              40.00%
Elapsed processing time:                 00:00:00
)"},
    {"Image", 14, fillCounts, R"(
Total number of objects inspected:       10
Total number of objects backed up:       7
Total number of objects updated:         1
Total number of objects rebound:         2
Total number of objects deleted:         3
Total number of objects expired:         4
Total number of objects failed:          1
Total number of objects encrypted:       0
Total number of objects with code 155:   1
Total number of retries:                 2
Total number of bytes inspected:         5.00 MB
Total number of bytes transferred:       2.00 MB
LAN-free data bytes:                     1.00 MB
Data transfer time:                      2.50 sec
Network data transfer rate:              1,228.80 KB/sec
Aggregate data transfer rate:            8,000,000.00 KB/sec
Objects compressed by:                   50%
Total data reduction ratio:              60.00%
Elapsed processing time:                 00:00:00
)"},
    {"Delete", 4, fillCounts, R"(
Total number of objects deleted:         3
Total number of objects failed:          1
Total number of bytes transferred:       3.00 MB
Data transfer time:                      2.50 sec
Network data transfer rate:              1,228.80 KB/sec
Aggregate data transfer rate:            9,510,835.91 KB/sec
Objects compressed by:                   50%
Total data reduction ratio:              40.00%
Elapsed processing time:                 00:00:00
)"},
    {"Restore", 5, fillDedup, R"(
Total number of objects restored:        7
Total number of objects failed:          1
Total number of bytes transferred:       3.00 MB
LAN-free data bytes:                     2.00 MB
Data transfer time:                      2.50 sec
Network data transfer rate:              1,228.80 KB/sec
Aggregate data transfer rate:            10,308,724.83 KB/sec
Elapsed processing time:                 00:00:00
)"},
    {"Retrieve", 6, fillCounts, R"(
Total number of objects retrieved:       7
Total number of objects failed:          1
Total number of bytes transferred:       3.00 MB
LAN-free data bytes:                     2.00 MB
Data transfer time:                      2.50 sec
Network data transfer rate:              1,228.80 KB/sec
Aggregate data transfer rate:            8,105,540.89 KB/sec
Elapsed processing time:                 00:00:00
)"},
    {"Rebind", 35, fillCounts, R"(
Total number of objects processed:       7
Total number of objects failed:          1
Total number of objects rebound:         2
Total number of bytes transferred:       3.00 MB
LAN-free data bytes:                     1.00 MB
Data transfer time:                      2.50 sec
Network data transfer rate:              1,228.80 KB/sec
Aggregate data transfer rate:            9,540,372.67 KB/sec
Objects compressed by:                   50%
Total data reduction ratio:              40.00%
Elapsed processing time:                 00:00:00
)"},
    {"Kind17", 17, fillCounts, R"(
Total number of objects backed up:       7
Total number of objects failed:          1
)"},
    {"Kind20", 20, fillCounts, R"(
Total number of objects restored:        7
Total number of objects failed:          1
)"},
    {"Kind28Failed", 28, fillCounts, R"(
QJS2030W The operation completed; 1 objects failed.
)"},
    {"Kind28Clean", 28, fillNoFailures, R"(
QJS2029I The operation completed without failures.
)"},
    {"Kind39", 39, fillCounts, R"(
Total number of objects inspected:       10
Total number of objects backed up:       7
Total number of objects failed:          1
Total number of bytes transferred:       3.00 MB
LAN-free data bytes:                     1.00 MB
Data transfer time:                      2.50 sec
Network data transfer rate:              1,228.80 KB/sec
Aggregate data transfer rate:            8,777,142.85 KB/sec
Objects compressed by:                   50%
Total data reduction ratio:              40.00%
Elapsed processing time:                 00:00:00
)"},
};

class FinalStatsTable : public FinalStats, public ::testing::WithParamInterface<BlockRow> {};

TEST_P(FinalStatsTable, TheWholeText) {
  const BlockRow& r = GetParam();
  ts = std::make_unique<ZccTaskStatus>(nullptr, 0);
  ASSERT_EQ(ts->ccInitTaskStatus(r.f, nullptr, "Any"), 0);
  ts->ccSetOutputObject(&out, 1, 0, 0);
  // Filled after ccInitTaskStatus, and with no tasklet or callback, so what is printed depends on
  // the row's function and values.
  r.fill(ts->statusBlock);
  testing::internal::CaptureStdout();
  ts->ccFinalStats();
  const std::string text = testing::internal::GetCapturedStdout();
  std::vector<std::string> golden = linesOf(r.text);
  // Taken by reference so that the line is changed in place. A line starting with one of the two
  // clock labels becomes the label and "*", which expectLines matches against any value.
  for (std::string& g : golden)
    for (const char* clock : {"Aggregate data transfer rate:", "Elapsed processing time:"})
      if (g.rfind(clock, 0) == 0) g = std::string(clock) + "*";
  ASSERT_NO_FATAL_FAILURE(expectLines(text, golden));
}

INSTANTIATE_TEST_SUITE_P(Rows, FinalStatsTable, ::testing::ValuesIn(kBlocks),
                         [](const auto& i) { return std::string(i.param.name); });
