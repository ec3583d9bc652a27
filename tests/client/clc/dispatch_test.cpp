// Running commands: DoFunc's handlers and log lines, the scheduler's callback, the
// MACRO command, the placeholders, the list printers and the password hand-over.
#include "clc_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/clc/zrcfunc.h"
#include "common/com/sessfeat.h"
#include "common/com/sessfuncs.h"
#include "client/clc/zrcprev.h"
#include "client/clc/zrcqfs.h"
#include "client/clc/zrcrest.h"
#include "common/ut/date.h"
#include "client/clc/zrctop.h"
#include "common/ba/restore/restartlist.h"
#include "common/ut/base/byteorder.h"
#include "common/nls/logfront.h"
#include "common/fs/fsbackupset.h"
#include "common/rs/rsstaging.h"
#include "common/sch/schobj.h"
#include "common/ut/llist.h"
#include "common/nls/logfile.h"
#include "common/ut/numfmt.h"
#include "common/ut/piimage.h"
#include "tests/common/test_files.h"

namespace clctest {
namespace {

// Sends command lines through the parser and DoFunc, or through the scheduler's callback, and
// checks the return code, the output and the global state left behind. The fixture's Run parses a
// typed line and dispatches it if the parser accepts it. The handlers work on global objects such
// as zorcCB, optionsP and the log files, so tests set these directly, and TearDown closes macro
// files and the schedule log before the shell's reset. The list printers and the password helpers
// are called on their own with hand-built data. Expected columns are made with the same date and
// number formatters the client provides.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The schedule is a file-wide object because GetCurrentSchedule is a plain function pointer that
// cannot carry a test's local data; the function below ignores its argument and returns this one.
ScheduledCmd gSchedule;
ScheduledCmd* currentSchedule(SchedObj_t*) { return &gSchedule; }

// Gives a test its own directory for macro and log files, and the means to run one line as if
// typed at the prompt.
class Dispatch : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    dir_ = tmp_.path();
  }
  void TearDown() override {
    // Runs before Shell::TearDown, which sets macroDepth to 0: after that the number of open macro
    // files would be lost. All slots are then nulled so that no closed stream stays reachable.
    for (int i = zorcCB.macroDepth - 1; i >= 0; --i)
      if (zorcCB.macroStack[i]) fclose(zorcCB.macroStack[i]);
    for (FILE*& f : zorcCB.macroStack) f = nullptr;
    // The schedule log is global too. The stream is nulled and logging switched off so that a
    // later command does not write to a closed file.
    if (schedLogFile.stream) fclose(schedLogFile.stream);
    schedLogFile.stream = nullptr;
    schedLogFile.loggingOn = 0;
    Shell::TearDown();
  }
  // Parses line (typed) and runs it.
  int Run(const std::string& line, std::string* out) {
    std::string parsed;
    // The line comes from the prompt even while a macro file is open.
    const int depth = zorcCB.macroDepth;
    FILE* input = zorcCB.input;
    zorcCB.macroDepth = 0;
    zorcCB.input = stdin;
    int parsedRc = ParseTyped(line, &parsed);
    // Depth and input go back before DoFunc runs, since the MACRO handler works on them. In the
    // nesting test the tenth line is parsed at depth 0 but dispatched at depth 9, which gives 10.
    zorcCB.macroDepth = depth;
    zorcCB.input = input;
    if (parsedRc != 0) {
      *out = parsed;
      // Stands for a line the parser refused, kept apart from the -1 that handlers return; the
      // output then holds the parser's text alone.
      return -1000;
    }
    int rc = 0;
    *out = parsed + captured([&] { rc = DoFunc(&zorcCB); });
    return rc;
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::string p = dir_ + "/" + name;
    // The temporary stream is destroyed at the end of this statement, so the file is complete and
    // closed when the path is returned.
    std::ofstream(p) << text;
    return p;
  }
  TestTempDir tmp_{"clcdispatch"};
  std::string dir_;
};

TEST_F(Dispatch, PlatformRefusalsAndFixedAnswers) {
  std::string out;
  EXPECT_EQ(Run("query diskinfo", &out), -1);
  EXPECT_EQ(out, Msg(1184, "QUERY DISKINFO"));
  EXPECT_EQ(Run("show tsapassword", &out), -1);
  // An operand alone makes the difference: the same command without one has just returned -1.
  EXPECT_EQ(Run("show tsapassword x", &out), 0);
  EXPECT_EQ(Run("withdraw orxudb", &out), 0);
  TEST_ENABLESNAPSHOTCOMMANDS.on = 1;
  EXPECT_EQ(Run("delete snapshot", &out), 0);
  EXPECT_EQ(Run("create snapshot", &out), 0);
  EXPECT_EQ(Run("release snapshot", &out), 0);
  EXPECT_EQ(Run("quit", &out), 0);
  zorcCB.loopFlag = 1;
  EXPECT_EQ(Run("loop", &out), 0);
}

// A proxy session may not list another node's system objects: every system-object
// kind and ASR is refused before the platform is asked.
TEST_F(Dispatch, AProxySessionIsRefusedTheSystemObjectQueries) {
  // A signed-on session that answers the ping and needs neither policy nor options.
  struct ProxySess : FakeSess {
    uint8_t sessGetUint8(int a) override {
      return a == SESS_ATTR_SESS_MODE ? SESS_MODE_VIRTUAL_SERVER : a == SESS_ATTR_SESS_TYPE ? SESS_TYPE_ADMIN_FIRST : 0;
    }
  } proxySess;
  // The session layer is replaced by a table whose one filled entry answers 0. The lambda captures
  // nothing, so it converts to a plain function pointer.
  static const sessLayerFuncs_t layer = {nullptr, nullptr, nullptr, [](Sess_o*) { return 0; }, nullptr};
  const sessLayerFuncs_t saved = sessGetLayerFuncs();
  sessInstallLayerFuncs(&layer);
  zorcCB.sess = &proxySess;
  // This name hides the fixture's member for the rest of the test, which is why the last line
  // needs this-> to reach the real one.
  FakeSess& sess_ = proxySess;
  sess_.proxy = true;
  for (const char* line : {"query systemobject", "query clusterdb", "query registry", "query sysfiles", "query asr"}) {
    SCOPED_TRACE(line);
    std::string out;
    EXPECT_EQ(Run(line, &out), 929);
    EXPECT_EQ(out, Msg(1538) + "\n");
  }
  sess_.proxy = false;
  std::string out;
  // With the proxy flag off, the same query gets past the refusal and returns the platform's
  // answer, 4321 with message 1184 instead of 929 with 1538.
  EXPECT_EQ(Run("query clusterdb", &out), 4321);
  EXPECT_EQ(out, Msg(1184, "QUERY CLUSTERDB"));
  sessInstallLayerFuncs(&saved);
  // proxySess is a local object, so the control block must stop pointing at it before the test
  // returns.
  zorcCB.sess = &this->sess_;
}

TEST_F(Dispatch, ListAndOptTableRunThroughTheDispatch) {
  std::string out;
  EXPECT_EQ(Run("list set", &out), 0);
  EXPECT_EQ(out, "Sub-command Table for Command 'SET':\nAccess, Event, Password\n\nNo options are valid for command: 'SET'\n\n");
  // No option name matches the pattern, and the command still succeeds with no output at all.
  EXPECT_EQ(Run("show opttable zzz*", &out), 0);
  EXPECT_EQ(out, "");
}

TEST_F(Dispatch, PreviewAnswersZeroWhateverItsRoutineSays) {
  std::string out;
  // The routine fails here (the fake session signs on nowhere) and reports it.
  EXPECT_EQ(Run("preview backup /a", &out), 0);
  // Some output must be there: the return code 0 hides the failure, so the routine's own report is
  // the sign that it failed.
  EXPECT_NE(out, "");
  EXPECT_EQ(out.find(Msg(1028, "ZrcPreview", "", "")), std::string::npos) << "the routine itself ran: " << out;
}

TEST_F(Dispatch, ObjtypeVmSendsDeleteAndExpireToTheirVmRoutines) {
  std::string out;
  EXPECT_EQ(Run("delete backup -objtype=vm", &out), -1);
  EXPECT_EQ(out, Msg(2318, "DELETE BACKUP"));
  EXPECT_EQ(Run("expire -objtype=vm", &out), -1);
  EXPECT_EQ(out, Msg(2318, "EXPIRE"));
  // With an operand the command gets further: the refusal changes from message 2318, which names
  // the command, to 2316.
  EXPECT_EQ(Run("expire vm* -objtype=vm", &out), -1);
  EXPECT_EQ(out, Msg(2316));
}

TEST_F(Dispatch, TheEscapeKeyAsksWhetherToLeaveTheLoop) {
  // The command code is set by hand instead of through Run, because ParseTyped puts loopFlag back
  // to 0 and the test needs it at 1 when DoFunc starts.
  zorcCB.loopFlag = 1;
  zorcCB.cmd = CMD_ESCAPE;
  int rc = -1;
  std::string out = capturedWithInput("n\n", [&] { rc = DoFunc(&zorcCB); });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, Msg(11325) + Msg(11326));
  EXPECT_EQ(zorcCB.loopFlag, 1);
  out = capturedWithInput("y\n", [&] { rc = DoFunc(&zorcCB); });
  EXPECT_EQ(zorcCB.loopFlag, 0);
}

TEST_F(Dispatch, TheFailOverServerRefusesBackupByName) {
  // The fake session reports this as its session mode. It belongs to the fixture object, which is
  // new for each test, so nothing has to be put back.
  sess_.mode = 4;
  std::string out;
  EXPECT_EQ(Run("backup image /a", &out), -1);
  // The refusal names the main command alone: BACKUP, not BACKUP IMAGE.
  EXPECT_EQ(out, Msg(2113, "BACKUP"));
}

TEST_F(Dispatch, MacroFilesNestTenDeep) {
  std::string out;
  EXPECT_EQ(Run("macro", &out), -1);
  EXPECT_EQ(out, Msg(1079) + Msg(1900, 12));
  std::string missing = dir_ + "/nothing.mac";
  EXPECT_EQ(Run("macro " + missing, &out), -1);
  EXPECT_EQ(out, Msg(1146, missing.c_str()) + Msg(1900, 12));
  // The content is never run here. Run reads its lines from the prompt, so each macro file stays
  // open and the depth grows by one with every call, from 1 to 10.
  std::string m = WriteFile("m.mac", "list\n");
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Run("macro " + m, &out), 0) << i << out;
    EXPECT_EQ(zorcCB.macroDepth, i + 1);
  }
  // The eleventh file is refused and the depth stays at 10, so a failed open does not use up a
  // level.
  EXPECT_EQ(Run("macro " + m, &out), -1);
  EXPECT_EQ(out, Msg(1145) + Msg(1900, 12));
  EXPECT_EQ(zorcCB.macroDepth, 10);
  // With this flag on, the same refusal comes without the message 1900 that followed it before.
  TEST_DISABLECONSISTENTRC.on = 1;
  EXPECT_EQ(Run("macro " + m, &out), -1);
  EXPECT_EQ(out, Msg(1145));
}

TEST_F(Dispatch, AScheduledMacroStopsAtItsFirstFailingLine) {
  // The second line returns -1, so the third is never reached: the table for QUERY appears in the
  // output and the one for SET does not.
  std::string m = WriteFile("sched.mac", "list q\nshow tsapassword\nlist set\n");
  std::string text = "macro " + m;
  ScheduleMode = 1;
  int rc = 0;
  std::string out = captured([&] { rc = schCallBack(text.data(), nullptr); });
  ScheduleMode = 0;
  EXPECT_EQ(rc, -1);
  EXPECT_NE(out.find("Sub-command Table for Command 'QUERY':"), std::string::npos) << out;
  EXPECT_EQ(out.find("'SET'"), std::string::npos) << out;
  // Nothing of the stopped macro is left for the next schedule.
  EXPECT_EQ(zorcCB.macroDepth, 0);
  // The input must be back at stdin, or the next scheduled command would start with a macro's file
  // as its source.
  EXPECT_EQ(zorcCB.input, stdin);
  // The next scheduled command runs its own text.
  std::string next = "list set";
  ScheduleMode = 1;
  out = captured([&] { rc = schCallBack(next.data(), nullptr); });
  ScheduleMode = 0;
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("'SET'"), std::string::npos) << out;
}

TEST_F(Dispatch, AScheduledMacroGoesOnWhileItsLinesEndWithZeroOrFour) {
  // The middle line fails in the parser, not in a handler. It is reported with message 1141 and
  // skipped, unlike the handler's -1 in the test above, which ends the macro.
  std::string m = WriteFile("ok.mac", "list q\nbogus words\nlist set\n");
  std::string text = "macro " + m;
  ScheduleMode = 1;
  int rc = -1;
  std::string out = captured([&] { rc = schCallBack(text.data(), nullptr); });
  ScheduleMode = 0;
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find(Msg(1141, "bogus")), std::string::npos) << out;  // the bad line is skipped
  EXPECT_NE(out.find("'SET'"), std::string::npos) << out;
  EXPECT_EQ(zorcCB.macroDepth, 0);
}

TEST_F(Dispatch, ScheduledBackupsWriteTheirScheduleLogLines) {
  schedLogFile.InitializeLogFile(0, "zorsched.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
  std::string log = dir_ + "/zorsched.log";
  ASSERT_NE(schedLogFile.utOpenOutputFile(log.c_str()), nullptr);
  memset(&gSchedule, 0, sizeof gSchedule);
  snprintf(gSchedule.scheduleName, sizeof gSchedule.scheduleName, "NIGHTLY");
  // The length is kept beside the text and has to match it: NIGHTLY has 7 characters.
  gSchedule.scheduleNameLen = 7;
  SetTwo(gSchedule.startDateToken.year, 2024);
  gSchedule.startDateToken.mon = 5;
  gSchedule.startDateToken.day = 6;
  gSchedule.startDateToken.hour = 1;
  SchedObj_t sched{};
  sched.GetCurrentSchedule = currentSchedule;
  zorcCB.sched = &sched;
  char date[DATE_TEXT_SIZE], time[DATE_TEXT_SIZE];
  // The expected date and time come from the client's own formatter, so the test does not depend
  // on the date format in force.
  dateFmt(&gSchedule.startDateToken, date, time);
  const std::string when = std::string(date) + " " + time;
  const std::string begins = Msg(11432, "NIGHTLY", when.c_str());
  const std::string ends = Msg(11433, "NIGHTLY", when.c_str());
  std::string out;
  ASSERT_EQ(ParseScheduled("incremental /a", &out), 0);
  // ParseScheduled sets the mode back to 0 when it returns, so it is switched on again for the
  // dispatch.
  ScheduleMode = 1;
  captured([&] { DoFunc(&zorcCB); });
  ScheduleMode = 0;
  // The log is still open while the test reads the file by its path; without the flush the lines
  // could still be in the stream's buffer.
  fflush(schedLogFile.stream);
  std::string text = readAll(log);
  // The last character of the expected text is left out of the search, so the way the log ends its
  // lines does not matter.
  size_t b = text.find(begins.substr(0, begins.size() - 1)), e = text.find(ends.substr(0, ends.size() - 1));
  EXPECT_NE(b, std::string::npos) << text;
  EXPECT_NE(e, std::string::npos) << text;
  EXPECT_LT(b, e);
  // A query writes none.
  clcFreeOperands(&zorcCB);
  ASSERT_EQ(ParseScheduled("query tracestatus", &out), 0);
  // The length so far marks where the query's own output would begin, since the backup's lines
  // already contain the schedule's name.
  size_t before = readAll(log).size();
  ScheduleMode = 1;
  captured([&] { DoFunc(&zorcCB); });
  ScheduleMode = 0;
  fflush(schedLogFile.stream);
  std::string after = readAll(log).substr(before);
  EXPECT_EQ(after.find("NIGHTLY"), std::string::npos) << after;
}

// A line the audit log refuses is traced; the command runs as it would without the log.
TEST_F(Dispatch, AnAuditLogThatRefusesTheLineLeavesTheCommandAsItWas) {
  std::string out;
  // The return code without an audit log is the yardstick: the test does not ask for success, just
  // for the same result with the refusing log.
  const int plain = Run("incremental /a", &out);
  clcFreeOperands(&zorcCB);
  ASSERT_TRUE(OpenRefusingAuditLog(dir_ + "/zoraudit.log"));
  optionsP->auditLogging = 1;
  int audited = -1;
  EXPECT_NO_THROW(audited = Run("incremental /a", &out));
  EXPECT_EQ(audited, plain) << out;
  // Logging is switched off before the log is closed, so no command can write to it in between.
  optionsP->auditLogging = 0;
  CloseAuditLog();
}

// ---- List printers ----

struct FakeRestartList : RestartList_t {
  std::vector<RestartEntry_t> entries;
};
unsigned short restartCount(RestartList_t* l) {
  // The cast is valid because the test installs this function in a FakeRestartList and in no other
  // kind of list.
  return static_cast<unsigned short>(static_cast<FakeRestartList*>(l)->entries.size());
}
RestartEntry_t* restartAt(RestartList_t* l, unsigned i) {
  auto* f = static_cast<FakeRestartList*>(l);
  // Positions count from 0, and one past the end gives null rather than an entry: with two
  // entries, 0 and 1 are valid and 2 is not.
  return i < f->entries.size() ? &f->entries[i] : nullptr;
}

TEST_F(Dispatch, RestartableRestoresAreListedEntryByEntry) {
  FakeRestartList list;
  list.GetNumEntries = restartCount;
  list.GetItemAt = restartAt;
  RestartEntry_t a{}, b{};
  SetTwo(a.restStartTime.year, 2023);
  a.restStartTime.mon = 2;
  a.restStartTime.day = 3;
  snprintf(a.ownerName, sizeof a.ownerName, "root");
  snprintf(a.source, sizeof a.source, "/home/*");
  snprintf(a.destination, sizeof a.destination, "/restore/");
  b = a;
  // The second entry differs in its empty destination alone, which is printed as message 11566
  // instead of 11565 with a path.
  b.destination[0] = '\0';
  list.entries = {a, b};
  // The printers are called without a dispatch, so the command and sub-command have to be put into
  // the control block by hand.
  zorcCB.cmd = CMD_QUERY;
  zorcCB.subCmd = SUB_RESTORE;
  std::string out = captured([&] { ZrcPrintRestQryResp(&list); });
  char date[DATE_TEXT_SIZE], time[DATE_TEXT_SIZE];
  dateFmt(&a.restStartTime, date, time);
  std::string want = Msg(11560) + Msg(11561, 1) + Msg(11562, date, time) + Msg(11563, "root") +
                     Msg(11564, "/home/*") + Msg(11565, "/restore/") + "\n" + Msg(11561, 2) +
                     Msg(11562, date, time) + Msg(11563, "root") + Msg(11564, "/home/*") + Msg(11566) + "\n";
  EXPECT_EQ(out, want);
}

TEST_F(Dispatch, ImagesTablesOfContentsAndBackupSetsAreListedInTheirColumns) {
  auto* images = new_LinkedList(nullptr, 0);
  imgListData element{};
  piImgGetQueryRespOut& img = element.resp;
  snprintf(img.fsName, sizeof img.fsName, "/data");
  snprintf(img.mgmtClass, sizeof img.mgmtClass, "STANDARD");
  snprintf(img.fsTypeName, sizeof img.fsTypeName, "EXT4");
  // State 1 is expected as the letter A in the printed row.
  img.state = 1;
  img.volumeSizeLo = 2048;
  img.backupDate = {2022, 1, 2, 3, 4, 5};
  images->llInsertAtBottom(images, &element);
  zorcCB.cmd = CMD_QUERY;
  zorcCB.subCmd = SUB_IMAGE;
  std::string out = captured([&] { ZrcPrintImageList(nullptr, images); });
  char vol[32], date[DATE_TIME_TEXT_SIZE], line[512];
  numFormatUint64ToMegKB(2048, vol, 14);
  dateDsdateToString(&img.backupDate, date);
  snprintf(line, sizeof line, "%2d %10s %11s  %-5s %s %-10s  %c  %s%s", 1, vol, "-", "EXT4", date, "STANDARD", 'A',
           "/data", " ");
  EXPECT_EQ(out, Msg(1167) + line + "\n");
  delete_LinkedList(images);

  auto* toc = new_LinkedList(nullptr, 0);
  piImgTocEntry_t e{};
  e.size = 1234567;
  e.date = {2021, 6, 7, 8, 9, 10};
  snprintf(e.mgmtClass, sizeof e.mgmtClass, "STANDARD");
  snprintf(e.name, sizeof e.name, "/data/file");
  toc->llInsertAtBottom(toc, &e);
  // Starts at IMAGE to show that the printer itself switches the sub-command to BACKUP. That is
  // why the file header, messages 11017 and 11018, is expected and not the image header 1167.
  zorcCB.subCmd = SUB_IMAGE;
  out = captured([&] { ZrcPrintImageToc(toc); });
  char size[31];
  numFormatUint64ToString(e.size, size, sizeof size);
  dateDsdateToString(&e.date, date);
  snprintf(line, sizeof line, "%17s  %20s   %-10s  %c  %s", size, date, "STANDARD", 'A', "/data/file");
  EXPECT_EQ(out, Msg(11017) + Msg(11018) + line + "\n");  // the file header
  EXPECT_EQ(zorcCB.subCmd, SUB_BACKUP);
  delete_LinkedList(toc);

  auto* sets = new_LinkedList(nullptr, 0);
  backupSetDesc_t s1{}, s2{};
  snprintf(s1.name, sizeof s1.name, "WEEKLY.1");
  SetTwo(s1.insDate.year, 2020);
  s1.insDate.mon = 9;
  s1.insDate.day = 9;
  s1.retention = 30;
  snprintf(s1.description, sizeof s1.description, "weekly set");
  s2 = s1;
  // The same set with a retention of 10000 is printed as NOLIMIT, while 30 is printed as a number.
  s2.retention = 10000;
  sets->llInsertAtBottom(sets, &s1);
  sets->llInsertAtBottom(sets, &s2);
  zorcCB.cmd = CMD_QUERY;
  zorcCB.subCmd = SUB_BACKUPSET;
  out = captured([&] { ZrcPrintObjectSetList(sets); });
  char d[DATE_TEXT_SIZE], t[DATE_TEXT_SIZE], days[36], l1[512], l2[512];
  dateFmt(&s1.insDate, d, t);
  numFormatUint32ToString(30, days, 35, 0);
  snprintf(l1, sizeof l1, "%2d %-30s %5s %5s %-10s %s", 1, "WEEKLY.1", d, t, days, "weekly set");
  snprintf(l2, sizeof l2, "%2d %-30s %5s %5s %-10s %s", 2, "WEEKLY.1", d, t, "NOLIMIT", "weekly set");
  EXPECT_EQ(out, Msg(1176) + l1 + "\n" + l2 + "\n");
  delete_LinkedList(sets);
}

// ---- Password hand-over ----

struct PwdCase {
  const char* name;
  std::vector<std::string> args;
  int blanked;           // 1 when a password argument was blanked
  std::string afterKeep; // that argument after the blanking
};

TEST_F(Dispatch, PasswordArgumentsAreBlankedForTheNextImage) {
  // A password argument needs at least the three letters pas in either case, and an equals sign.
  // The value is overwritten with as many blanks as it had characters: secret1 leaves seven. A
  // longer word such as passwordaccess does not count.
  const std::vector<PwdCase> rows = {
      {"full keyword", {"zorc", "q", "-password=secret1"}, 1, "-password=       "},
      {"three letters", {"zorc", "-PAS=ab c", "q"}, 1, "-PAS=    "},
      {"an empty value", {"zorc", "-pass=", "q"}, 1, "-pass="},
      {"two letters are no password", {"zorc", "-pa=x"}, 0, ""},
      {"another keyword", {"zorc", "-passwordaccess=generate"}, 0, ""},
      {"no equals sign", {"zorc", "-password"}, 0, ""},
      {"a single argument", {"zorc"}, 0, ""},
  };
  for (const PwdCase& r : rows) {
    // The blanking is done in place, so the arguments point into this copy while the row keeps the
    // original text for comparison.
    std::vector<std::string> store = r.args;
    std::vector<char*> argv;
    for (std::string& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    char** av = argv.data();
    char* saved = nullptr;
    EXPECT_EQ(KeepPwdWithinEnv(static_cast<int>(store.size()), &av, &saved), r.blanked) << r.name;
    if (!r.blanked) continue;
    int at = -1;
    // The blanked argument is found by what changed. An empty value changes nothing, so its
    // position is set by hand on the next line.
    for (size_t i = 0; i < r.args.size(); ++i)
      if (r.args[i] != store[i]) at = static_cast<int>(i);
    if (r.afterKeep == "-pass=") at = 1;
    ASSERT_GE(at, 0) << r.name;
    EXPECT_EQ(std::string(av[at]), r.afterKeep) << r.name;
    ASSERT_NE(saved, nullptr);
    // What is handed over is the whole argument, keyword included, not just the value.
    EXPECT_EQ(std::string(saved), r.args[static_cast<size_t>(at)]) << r.name;
    // The new image gets the text back into the blanked argument only.
    EXPECT_EQ(RestorePwd(static_cast<int>(store.size()), &av, saved), 1) << r.name;
    EXPECT_EQ(std::string(av[at]), r.args[static_cast<size_t>(at)]) << r.name;
    // A second restore finds no blanked argument any more and returns 0. An empty value looks the
    // same before and after, so it is accepted again.
    EXPECT_EQ(RestorePwd(static_cast<int>(store.size()), &av, saved), r.afterKeep == "-pass=" ? 1 : 0) << r.name;
    // The saved text belongs to the caller, who has to release it with zorFree.
    zorFree(saved, __FILE__, __LINE__);
  }
  // A hand-over that does not fit the blanked argument is ignored.
  std::string a0 = "zorc", a1 = "-password=      ";
  // Six blanks leave room for six characters. The first hand-over has twelve, the second has six
  // but another keyword, and both leave the argument as it is, so the third, sixsix, still finds
  // it blank and fits exactly.
  char* av2[] = {a0.data(), a1.data(), nullptr};
  char** pav = av2;
  EXPECT_EQ(RestorePwd(2, &pav, "-password=toolongvalue"), 0);
  EXPECT_EQ(RestorePwd(2, &pav, "-nodename=abcdef"), 0);
  EXPECT_EQ(RestorePwd(2, &pav, "-password=sixsix"), 1);
  EXPECT_STREQ(av2[1], "-password=sixsix");
}

}  // namespace
}  // namespace clctest
