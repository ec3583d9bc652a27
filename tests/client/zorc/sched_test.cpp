// zorc schedule as a process against the stand-in: schedules due now run, their start
// and result reach the server, and the timer file left for the acceptor daemon ends the
// process without waiting; QUERY SCHEDULE lists the node's schedules.  No test waits
// out a window: schedules are due now or left to the daemon's timer file, the stand-in
// sends retry waits of 0 minutes, and a wait that does begin is ended by SIGINT.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <regex>

#include "tests/common/standin_rows.h"
#include "tests/peers/server/server_util.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

constexpr const char* kSchedBits = "funcbits = 6 10 15 23 26\n";
constexpr const char* kHeader = "This is a temporary KVT file used by the Zir managed scheduler.";

// The lines of a sign-on of NODE1 (dates masked).
std::string SchedSignOnLines() {
  return Msg(11084, "NODE1") + Msg(11109) + Msg(11110, "STANDIN", "STANDIN-LINUX") + Msg(11111, 7, 1, 1, 0) +
         Msg(11112, "01/01/01", "00:00:00") + Msg(11113, "01/01/01", "00:00:00");
}

// Dates, and the window start of the next event ("HH:MM:SS on DATE").
std::string Mask(const std::string& text) {
  static const std::regex window(R"([0-9]{2}:[0-9]{2}:[0-9]{2} on [0-9]{2}/[0-9]{2}/[0-9]{1,4})");
  return MaskDates(std::regex_replace(text, window, "<WINDOW>"));
}

// One query of the scheduler up to its answer.
std::string Query() { return Msg(13381, 7, 1, 1, 0, "") + Msg(11235) + SchedSignOnLines(); }

std::string NextEvent(const char* name, const char* action, const std::string& objects, const char* options = "") {
  return Msg(11247) + Msg(11248) + Msg(11249, name) + Msg(11250, action) + Msg(11251, objects.c_str()) +
         Msg(11252, options) + Msg(11253, "01:02:03", "01/02/03") + Msg(11248);
}

bool testFileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string Reported(const char* name) { return Msg(11267, name) + Msg(11333, name); }

class Sched : public ::testing::Test {
 protected:
  void SetUp() override { LoadCatalogue(); }
  // A stand-in with the schedules of config and an install folder naming it; the
  // scheduler is the acceptor daemon's (MANAGEDSERVICES SCHEDULE) unless stanza says.
  void Start(const std::string& config, const std::string& stanza = "") {
    inst_.reset();
    srv_.reset();
    srv_ = std::make_unique<Server>(tmp_.file("srv"), std::string(kSchedBits) + config);
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    const bool says = stanza.find("MANAGEDSERVICES") != std::string::npos;
    inst_->Options(srv_->port(), (says ? "" : "   MANAGEDSERVICES SCHEDULE\n") + stanza);
    EXPECT_GT(srv_->port(), 0) << srv_->log();
  }
  std::string TimerFile(const std::string& line2) {
    std::string p = tmp_.file("timer");
    testWriteFile(p, std::string(kHeader) + "\n" + line2);
    return p;
  }
  TestTempDir tmp_{"zorcsched"};
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

TEST_F(Sched, ACommandScheduleDueNowRunsAndIsReported) {
  const std::string mark = tmp_.file("ran");
  const std::string cmd = "echo rc=$KVT_RC_BEFORE_CMD > " + mark;
  Start("schedule RUNNOW ACTION=6 OBJECTS=\"" + cmd + "\" PERUNITS=8\nassociate RUNNOW NODE1\n");
  const std::string timer = TimerFile("X\n");
  Result got = inst_->Run({"schedule", timer, "-password=secret1"});
  // The start was accepted (the command ran) and the result recorded: the second query
  // finds nothing due, and the daemon is told to wake up after the query period.
  EXPECT_EQ(testReadFile(mark), "rc=0\n");
  EXPECT_EQ(Mask(got.out), Mask(Banner() + Msg(13377) + Query() + NextEvent("RUNNOW", "Command", cmd) + Msg(11238) +
                                Msg(11282, cmd.c_str()) + Msg(11283, 0) + Msg(1908) + Msg(11266, "RUNNOW") +
                                Reported("RUNNOW") + Query() + Msg(11246) + Msg(11276)));
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(testReadFile(timer), std::string(kHeader) + "\nVALID\n720\n\n\n\n\n00:00:00 00/00/0  \n");
  // The schedule log has the daemon's line and the scheduler's messages.
  const std::string log = testReadFile(inst_->dir() + "/zorsched.log");
  EXPECT_NE(log.find("The Scheduler is under the control of the KVT Scheduler Daemon\n"), std::string::npos) << log;
  EXPECT_NE(log.find(Msg(11266, "RUNNOW")), std::string::npos) << log;
  EXPECT_NE(log.find(Msg(11333, "RUNNOW")), std::string::npos) << log;
}

// The stored objects of a stopped server below root, one "name|type|size" line each.
std::string SchedStoredBelow(const std::string& dataDir, const std::string& root) {
  std::string out;
  for (const std::string& r :
       standintest::InventoryRows(dataDir, "SELECT hl || ll || '|' || objtype || '|' || content_len FROM objects WHERE "
                                           "node = 'NODE1' AND state = 1 AND repo = 11 ORDER BY hl, ll")) {
    // Names are kept below the file system's mount point: the tree by its last two parts.
    const std::string tail = root.substr(root.rfind('/', root.rfind('/') - 1));
    const size_t at = r.find(tail);
    if (at != std::string::npos) out += r.substr(at + tail.size()) + "\n";
  }
  return out;
}

TEST_F(Sched, AScheduledIncrementalStoresWhatATypedOneDoes) {
  const std::string root = tmp_.file("tree");
  std::filesystem::create_directories(root + "/d1/sub");
  testWriteFile(root + "/a.txt", "alpha\n");
  testWriteFile(root + "/empty", "");
  testWriteFile(root + "/d1/f1", "one\n");
  testWriteFile(root + "/d1/sub/deep", std::string(70000, 'x'));
  // The typed command on a server of its own first.
  Start("");
  Result typed = inst_->Run({"incremental", root + "/", "-subdir=yes", "-password=secret1"});
  ASSERT_EQ(typed.code, 0) << typed.out << typed.err;
  srv_->stop();
  const std::string want = SchedStoredBelow(tmp_.file("srv") + "/data", root);
  ASSERT_NE(want.find("/d1/sub/deep|"), std::string::npos) << want;
  std::filesystem::remove_all(tmp_.file("srv"));
  std::filesystem::remove_all(tmp_.file("inst"));

  Start("schedule NIGHTLY ACTION=0 OPTIONS=-subdir=yes OBJECTS=\"" + root + "/\" PERUNITS=8\n"
        "associate NIGHTLY NODE1\n");
  Result got = inst_->Run({"schedule", TimerFile("X\n"), "-password=secret1"});
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  EXPECT_NE(got.out.find(Msg(11266, "NIGHTLY")), std::string::npos) << got.out;
  // The schedule log: the command's begin and end around the backup's final statistics.
  const std::string log = testReadFile(inst_->dir() + "/zorsched.log");
  // A message of the log by its text around the date it carries.
  const auto logged = [&](unsigned num, size_t from) {
    const std::string m = Msg(num, "NIGHTLY", "@");
    const size_t head = log.find(m.substr(0, m.find('@')), from);
    return head == std::string::npos ? head : log.find(m.substr(m.find('@') + 1), head);
  };
  const size_t begins = logged(11432, 0);
  const size_t stats = log.find(Msg(14954, "4").substr(0, 30), begins == std::string::npos ? 0 : begins);
  const size_t ends = logged(11433, 0);
  ASSERT_NE(begins, std::string::npos) << log;
  ASSERT_NE(stats, std::string::npos) << log;
  ASSERT_NE(ends, std::string::npos) << log;
  EXPECT_LT(begins, stats) << log;
  EXPECT_LT(stats, ends) << log;
  // The same count of objects backed up as the typed command showed.
  const auto count = [](const std::string& text, size_t at) {
    std::string digits;
    for (size_t i = text.find(':', at) + 1; i < text.size() && text[i] != '\n'; ++i)
      if (isdigit(static_cast<unsigned char>(text[i]))) digits += text[i];
    return digits;
  };
  const size_t typedStats = typed.out.find(Msg(14954, "4").substr(0, 30));
  ASSERT_NE(typedStats, std::string::npos) << typed.out;
  EXPECT_EQ(count(log, stats), count(typed.out, typedStats));
  EXPECT_NE(count(log, stats), "0");
  srv_->stop();
  EXPECT_EQ(SchedStoredBelow(tmp_.file("srv") + "/data", root), want);
  // The window's result as the server recorded it.
  EXPECT_EQ(standintest::InventoryRows(tmp_.file("srv") + "/data",
                                       "SELECT schedule || '|' || node || '|' || successful || '|' || rc FROM results"),
            std::vector<std::string>{"NIGHTLY|NODE1|1|0"});
}

TEST_F(Sched, AQueryPeriodOfZeroAsksOnceMoreAtOnceThenWaitsAMinute) {
  Start("sched_refresh = 0\n");
  const std::string timer = TimerFile("X\n");
  Result got = inst_->Run({"schedule", timer, "-password=secret1"});
  EXPECT_EQ(Mask(got.out), Mask(Banner() + Msg(13377) + Query() + Msg(11246) + Query() + Msg(11246) + Msg(11276)));
  EXPECT_EQ(testReadFile(timer), std::string(kHeader) + "\nVALID\n1\n\n\n\n\n00:00:00 00/00/0  \n");
}

TEST_F(Sched, APromptedScheduleUnderTheDaemonIsLeftToIt) {
  Start("sched_mode 2\nschedule LATER ACTION=6 OBJECTS=true PERUNITS=8 STARTDATE=2099-01-01\n"
        "associate LATER NODE1\n",
        "   SCHEDMODE PROMPTED\n");
  const std::string timer = TimerFile("PROMPTED 1501 127.0.0.1\n");
  Result got = inst_->Run({"schedule", timer, "-password=secret1"});
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  EXPECT_EQ(testReadFile(timer), std::string(kHeader) + "\nVALID\nPROMPTED  EXECUTE\nLATER\nCommand\ntrue\n\n" +
                                     "00:00:00 01/01/2099\n");
}

TEST_F(Sched, ACommandEndingEightIsReportedAsFailed) {
  Start("schedule FAILS ACTION=6 OBJECTS=\"exit 8\" PERUNITS=8\nassociate FAILS NODE1\n");
  Result got = inst_->Run({"schedule", TimerFile("X\n"), "-password=secret1"});
  EXPECT_EQ(Mask(got.out), Mask(Banner() + Msg(13377) + Query() + NextEvent("FAILS", "Command", "exit 8") +
                                Msg(11238) + Msg(11282, "exit 8") + Msg(11283, 8) + Msg(1909) + Msg(1512, "FAILS", 8) +
                                Reported("FAILS") + Query() + Msg(11246) + Msg(11276)));
  EXPECT_EQ(got.code, 12);
}

TEST_F(Sched, AMacroScheduleRunsThroughTheCommandLoop) {
  const std::string mac = tmp_.file("list.mac");
  testWriteFile(mac, "query schedule\n");
  Start("schedule MAC ACTION=5 OBJECTS=" + mac + " PERUNITS=8\nassociate MAC NODE1\n");
  Result got = inst_->Run({"schedule", TimerFile("X\n"), "-password=secret1"});
  const std::string listing = Msg(11254, "MAC") + Msg(11255, "") + Msg(11598, "Classic") + Msg(11256, "Macro") +
                              Msg(11257, "") + Msg(11258, mac.c_str()) + Msg(11259, 5) + Msg(11261, 0) +
                              Msg(11262, "1 Hour ") + Msg(11263, "One Time") + Msg(11264, "Sunday") +
                              Msg(11597, "") + Msg(11596, "") + Msg(11595, "") + Msg(11265, "Never");
  EXPECT_EQ(Mask(got.out), Mask(Banner() + Msg(13377) + Query() + NextEvent("MAC", "Macro", mac) + Msg(11238) +
                                "query schedule\n" + listing + Msg(11266, "MAC") + Reported("MAC") + Query() +
                                Msg(11246) + Msg(11276)));
  EXPECT_EQ(got.code, 0);
}

TEST_F(Sched, AFailedActionIsRetriedAfterTheWaitWithTheRetryLine) {
  const std::string mac = tmp_.file("missing.mac");
  Start("sched_max_retries 1\nsched_retry_wait 0\nschedule AGAIN ACTION=5 OBJECTS=" + mac +
        " PERUNITS=8\nassociate AGAIN NODE1\n");
  Result got = inst_->Run({"schedule", TimerFile("X\n"), "-password=secret1"});
  // One retry: the wait, then the line that says the event is tried again, then the
  // second run; nothing more once the retries are used up.
  const std::string retry = Msg(11240) + Msg(11245, 0) + Msg(11241, "AGAIN");
  const size_t at = got.out.find(retry);
  EXPECT_NE(at, std::string::npos) << got.out;
  EXPECT_EQ(got.out.find(Msg(11241, "AGAIN"), at + retry.size()), std::string::npos) << got.out;
  EXPECT_EQ(got.out.find(Msg(11240), at + retry.size()), std::string::npos) << got.out;
  EXPECT_NE(got.out.find(Msg(11267, "AGAIN")), std::string::npos) << got.out;
  EXPECT_EQ(got.code, 12) << got.out << got.err;
}

TEST_F(Sched, TheScheduleLogPrunedAfterTheEventSaysWhetherEntriesWentAway) {
  // The log is pruned when it opens, so the entry past the retention is one the event's
  // own command puts at the log's start (pruning stops at the first young entry).
  const struct {
    const char* name;
    const char* schedule;
    bool oldEntry;
    unsigned says;
  } rows[] = {
      {"an entry past the retention", "PRUNEOLD", true, 2037},
      {"nothing old enough", "PRUNENONE", false, 1484},
  };
  for (const auto& r : rows) {
    const std::string log = tmp_.file("inst") + "/zorsched.log";
    std::filesystem::remove(log);
    const std::string cmd = r.oldEntry ? "{ echo 01/02/2020 10:00:00 an old entry; cat " + log + "; } > " + log +
                                             ".new; mv " + log + ".new " + log
                                       : std::string("true");
    Start(std::string("schedule ") + r.schedule + " ACTION=6 OBJECTS=\"" + cmd + "\" PERUNITS=8\nassociate " +
              r.schedule + " NODE1\n",
          "   SCHEDLOGRETENTION 10\n");
    Result got = inst_->Run({"schedule", TimerFile("X\n"), "-password=secret1"});
    EXPECT_EQ(got.code, 0) << r.name << "\n" << got.out << got.err;
    const size_t at = got.out.find(Msg(1483));
    ASSERT_NE(at, std::string::npos) << r.name << "\n" << got.out;
    EXPECT_EQ(got.out.find(Msg(1483) + Msg(r.says)), at) << r.name << "\n" << got.out;
    // No entry of that date is left (the command's own line names it inside).
    const std::string left = "\n" + testReadFile(log);
    EXPECT_EQ(left.find("\n01/02/2020 "), std::string::npos) << r.name << "\n" << left;
  }
}

TEST_F(Sched, EachScheduledEventHasItsOwnInstrumentationInterval) {
  Start("schedule FIRST ACTION=6 OBJECTS=true PERUNITS=8\nassociate FIRST NODE1\n"
        "schedule SECOND ACTION=6 OBJECTS=true PERUNITS=8\nassociate SECOND NODE1\n");
  Result got = inst_->Run({"schedule", TimerFile("X\n"), "-password=secret1", "-testflags=instrument:detail"});
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  EXPECT_NE(got.out.find(Msg(11333, "FIRST")), std::string::npos) << got.out;
  EXPECT_NE(got.out.find(Msg(11333, "SECOND")), std::string::npos) << got.out;
  // The report is named after the process.
  std::string report;
  for (const auto& e : std::filesystem::directory_iterator(inst_->dir()))
    if (e.path().filename().string().rfind("zorinstr.report", 0) == 0) report += testReadFile(e.path().string());
  size_t intervals = 0;
  for (size_t at = report.find("final instrumentation statistics"); at != std::string::npos;
       at = report.find("final instrumentation statistics", at + 1))
    ++intervals;
  EXPECT_EQ(intervals, 2u) << report;
}

TEST_F(Sched, OptionsNotStartingWithADashFailTheScheduleWithoutRunningIt) {
  const std::string mark = tmp_.file("ran");
  Start("schedule BADOPT ACTION=6 OPTIONS=subdir OBJECTS=\"touch " + mark + "\" PERUNITS=8\n"
        "associate BADOPT NODE1\n");
  Result got = inst_->Run({"schedule", TimerFile("X\n"), "-password=secret1"});
  EXPECT_FALSE(testFileExists(mark));
  EXPECT_EQ(Mask(got.out), Mask(Banner() + Msg(13377) + Query() +
                                NextEvent("BADOPT", "Command", "touch " + mark, "subdir") + Msg(11238) +
                                Msg(1038, "subdir") + Msg(1820) + Msg(1512, "BADOPT", 12) + Reported("BADOPT") +
                                Query() + Msg(11246) + Msg(11276)));
  EXPECT_EQ(got.code, 12);
}

TEST_F(Sched, AFailingPreScheduleCommandKeepsTheActionFromRunning) {
  const std::string mark = tmp_.file("ran");
  Start("schedule PRE ACTION=6 OBJECTS=\"touch " + mark + "\" PERUNITS=8\nassociate PRE NODE1\n",
        "   PRESCHEDULECMD \"exit 3\"\n");
  Result got = inst_->Run({"schedule", TimerFile("X\n"), "-password=secret1"});
  EXPECT_FALSE(testFileExists(mark));
  EXPECT_EQ(Mask(got.out), Mask(Banner() + Msg(13377) + Query() + NextEvent("PRE", "Command", "touch " + mark) +
                                Msg(11238) + Msg(11282, "exit 3") + Msg(11283, 3) + Msg(1902) +
                                Msg(1512, "PRE", 12) + Reported("PRE") + Query() + Msg(11246) + Msg(11276)));
}

TEST_F(Sched, TheSchedulesOwnPreAndPostCommandsKeepTheirBlanks) {
  const std::string pre = tmp_.file("pre"), post = tmp_.file("post"), mark = tmp_.file("ran");
  const std::string opts = "-preschedulecmd='echo a  b > " + pre + "' -postschedulecmd='echo c > " + post + "'";
  Start("schedule PP ACTION=6 OPTIONS=\"" + opts + "\" OBJECTS=\"touch " + mark + "\" PERUNITS=8\n"
        "associate PP NODE1\n");
  Result got = inst_->Run({"schedule", TimerFile("X\n"), "-password=secret1"});
  EXPECT_EQ(testReadFile(pre), "a b\n");
  EXPECT_EQ(testReadFile(post), "c\n");
  EXPECT_TRUE(testFileExists(mark));
  EXPECT_EQ(got.code, 0) << got.out << srv_->log();
}

TEST_F(Sched, ADisabledCommandIsRefusedUnlessItIsAnException) {
  const std::string mark = tmp_.file("ran");
  const std::string cmd = "touch " + mark;
  Start("schedule OFF ACTION=6 OBJECTS=\"" + cmd + "\" PERUNITS=8\nassociate OFF NODE1\n",
        "   SCHEDCMDDISABLED YES\n");
  Result got = inst_->Run({"schedule", TimerFile("X\n"), "-password=secret1"});
  EXPECT_FALSE(testFileExists(mark));
  EXPECT_EQ(Mask(got.out), Mask(Banner() + Msg(13377) + Query() + NextEvent("OFF", "Command", cmd) + Msg(11238) +
                                Msg(11266, "OFF") + Reported("OFF") + Query() + Msg(11246) + Msg(11276)));
  EXPECT_EQ(got.code, 0);
  Start("schedule ON ACTION=6 OBJECTS=\"" + cmd + "\" PERUNITS=8\nassociate ON NODE1\n",
        "   SCHEDCMDDISABLED YES\n   SCHEDCMDEXCEPTION \"" + cmd + "\"\n");
  got = inst_->Run({"schedule", TimerFile("X\n"), "-password=secret1"});
  EXPECT_TRUE(testFileExists(mark)) << got.out << got.err;
}

TEST_F(Sched, ALaterWindowIsLeftToTheDaemonWithExecute) {
  Start("schedule LATER ACTION=6 OBJECTS=true PERUNITS=8 STARTTIME=23:59:59\nassociate LATER NODE1\n"
        "schedule FAR ACTION=6 OBJECTS=true PERUNITS=8 STARTDATE=2099-01-01\nassociate FAR NODE1\n");
  const std::string timer = TimerFile("X\n");
  Result got = inst_->Run({"schedule", timer, "-password=secret1"});
  std::string text = testReadFile(timer);
  // Today's 23:59:59 window opens within the query period of 12 hours (a wait below 720
  // minutes, to run), or it is further (the wait is the period, not to run yet), or it has
  // passed and the far one is pending: either way the file names one schedule.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, std::regex(std::string(kHeader) +
                                                   "\nVALID\n([0-9]+)( EXECUTE)?\n(LATER|FAR)\nCommand\ntrue\n\n"
                                                   "([0-9:]+) ([0-9/]+)\n")))
      << text;
  const unsigned long wait = std::stoul(m[1]);
  if (m[3] == "LATER" && wait < 720) {
    EXPECT_EQ(m[2], " EXECUTE") << text;
    EXPECT_EQ(m[4], "23:59:59");
  } else if (m[3] == "LATER" && wait == 720) {
    // Run at noon: the window is the period away to the minute, and the wait in whole
    // minutes no longer tells on which side of it the client was.
    EXPECT_EQ(m[4], "23:59:59");
  } else {
    EXPECT_EQ(m[2], "");
  }
  EXPECT_EQ(got.code, 0);
}

TEST_F(Sched, TheDaemonsExecuteWordRunsTheScheduleAtOnce) {
  const std::string mark = tmp_.file("ran");
  Start("schedule SOON ACTION=6 OBJECTS=\"touch " + mark + "\" PERUNITS=8 STARTDATE=2099-01-01\n"
        "associate SOON NODE1\n");
  Result got = inst_->Run({"schedule", TimerFile("EXECUTE\n"), "-password=secret1"});
  // The window is not open yet: the server refuses the start and nothing runs.
  EXPECT_FALSE(testFileExists(mark));
  EXPECT_NE(got.out.find(Msg(1814, "SOON") + Msg(1815)), std::string::npos) << got.out;
}

TEST_F(Sched, AnUnreadableTimerFileEndsTheCommandWithTwelve) {
  Start("");
  Result got = inst_->Run({"schedule", tmp_.file("missing"), "-password=secret1"});
  EXPECT_EQ(Mask(got.out), Mask(Banner()));
  EXPECT_EQ(got.code, 12);
}

TEST_F(Sched, QueryScheduleListsClassicAndEnhancedSchedules) {
  Start("schedule DAILY ACTION=1 OPTIONS=-subdir=yes OBJECTS=/home DESCRIPTION=\"nightly run\" DURATION=2 "
        "DURUNITS=1 PERIOD=1 PERUNITS=2 STARTDATE=2099-01-01 STARTTIME=10:00 EXPIRATION=2099-05-06\n"
        "schedule ENH ACTION=0 SCHEDSTYLE=1 MONTH=4008 DAYOFMONTH=0000000180000000 WEEKOFMONTH=84 WEEKDAYS=4000 "
        "STARTDATE=2099-01-01\nassociate DAILY NODE1\nassociate ENH NODE1\n");
  Result got = inst_->Run({"query", "schedule", "-password=secret1"});
  // The next start is a whole number of hours away now and then: no minutes then.
  static const std::regex next(R"(Next Execution: [0-9]+ Hours?( and [0-9]+ Minutes?)?)");
  const std::string masked = std::regex_replace(Mask(got.out), next, "Next Execution: <LATER>");
  const std::string later = "   Next Execution: <LATER>\n";
  const std::string want =
      Banner() + SchedSignOnLines() + Msg(11254, "DAILY") + Msg(11255, "nightly run") + Msg(11598, "Classic") +
      Msg(11256, "Selective") + Msg(11257, "-subdir=yes") + Msg(11258, "/home") + Msg(11259, 5) + later +
      Msg(11262, "2 Hours ") + Msg(11263, "1 Day ") + Msg(11264, "Sunday") + Msg(11597, "") + Msg(11596, "") +
      Msg(11595, "") + Msg(11265, "05/06/2099 23:59") + Msg(11254, "ENH") + Msg(11255, "") +
      Msg(11598, "Enhanced") + Msg(11256, "Incremental") + Msg(11257, "") + Msg(11258, "") + Msg(11259, 5) + later +
      Msg(11262, "1 Hour ") + Msg(11263, "") + Msg(11264, "Weekday") + Msg(11597, "January, December") +
      Msg(11596, "-1, 1") + Msg(11595, "Any, Last") + Msg(11265, "Never");
  EXPECT_EQ(masked, Mask(want));
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.code, 0);
}

// With the options' defaults the scheduler is the client's own: a schedule due now runs
// at once, and the scheduler then waits for the next one until it is stopped.
TEST_F(Sched, DefaultOptionsRunADueScheduleWithoutTheDaemon) {
  const std::string mark = tmp_.file("ran");
  Start("schedule NOW ACTION=6 OBJECTS=\"touch " + mark + "\" PERUNITS=8\nassociate NOW NODE1\n");
  inst_->Options(srv_->port(), "");
  Terminal t(*inst_, {"schedule", "-password=secret1"});
  ASSERT_TRUE(t.Expect(Msg(11333, "NOW").substr(0, Msg(11333, "NOW").find('\n')))) << t.output();
  EXPECT_TRUE(testFileExists(mark));
  // The next query finds nothing due: the scheduler waits for the next period.
  ASSERT_TRUE(t.Expect(Msg(11235).substr(0, Msg(11235).find('\n')))) << t.output();
  ASSERT_TRUE(t.Expect(Msg(11246).substr(0, 30))) << t.output();
  // Stopped while it waits, it ends by its own exit with the stopped run's warning.
  kill(t.pid(), SIGINT);
  EXPECT_EQ(t.Finish(), 8) << t.output();
  EXPECT_EQ(t.output().find(Msg(299).substr(0, 40)), std::string::npos) << t.output();
  EXPECT_EQ(t.output().find(Msg(13377).substr(0, 40)), std::string::npos) << t.output();
}

TEST_F(Sched, QueryScheduleWithoutSchedules) {
  Start("");
  Result got = inst_->Run({"query", "schedule", "-password=secret1"});
  EXPECT_EQ(Mask(got.out), Mask(Banner() + SchedSignOnLines() + Msg(11273)));
  EXPECT_EQ(got.code, 0);
}

// Asking for the next schedule reads no policy set: a server whose policy answer the
// client refuses still answers it.
TEST_F(Sched, TheScheduleQueryNeedsNoPolicySet) {
  Start("fault policy_no_default\n");
  Result got = inst_->Run({"schedule", TimerFile("X\n"), "-password=secret1"});
  EXPECT_EQ(Mask(got.out), Mask(Banner() + Msg(13377) + Query() + Msg(11246) + Msg(11276))) << got.err;
}

// Nor does reaching the server before a command action runs.
TEST_F(Sched, ACommandActionNeedsNoPolicySet) {
  Start("fault policy_no_default\nschedule RUNNOW ACTION=6 OBJECTS=true PERUNITS=8\nassociate RUNNOW NODE1\n");
  Result got = inst_->Run({"schedule", TimerFile("X\n"), "-password=secret1"});
  EXPECT_EQ(Mask(got.out), Mask(Banner() + Msg(13377) + Query() + NextEvent("RUNNOW", "Command", "true") +
                                Msg(11238) + Msg(11282, "true") + Msg(11283, 0) + Msg(1908) + Msg(11266, "RUNNOW") +
                                Reported("RUNNOW") + Query() + Msg(11246) + Msg(11276)))
      << got.err;
  EXPECT_EQ(got.code, 0);
}

// A node's first session has no last access: the line says so; the next session shows
// the first one's date. No session shows a date of zeros.
TEST_F(Sched, TheFirstSessionShowsThatThereIsNoLastAccess) {
  Start("");
  const Result first = inst_->Run({"query", "schedule", "-password=secret1"});
  const Result second = inst_->Run({"query", "schedule", "-password=secret1"});
  const struct {
    const char* name;
    const Result& got;
    std::regex line;
  } rows[] = {{"first session", first, std::regex("QJS1113I Last access: \\(none\\) \n")},
              {"second session", second,
               std::regex("QJS1113I Last access: [0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n")}};
  for (const auto& r : rows) {
    EXPECT_EQ(r.got.code, 0) << r.name << "\n" << r.got.out << r.got.err;
    EXPECT_TRUE(std::regex_search(r.got.out, r.line)) << r.name << "\n" << r.got.out;
    EXPECT_EQ(r.got.out.find("00/00/0"), std::string::npos) << r.name << "\n" << r.got.out;
  }
}

// The server's retry wait is taken from its answer even when it refuses the mode.
TEST_F(Sched, ARefusedModeRetriesUntilSigint) {
  Start("sched_mode 3\nsched_retry_wait 7\n", "   MANAGEDSERVICES WEBCLIENT\n");
  Terminal t(*inst_, {"schedule", "-password=secret1"});
  const auto line = [](std::string m) { return m.substr(0, m.find('\n')); };
  ASSERT_TRUE(t.Expect(line(Msg(1819)))) << t.output();
  ASSERT_TRUE(t.Expect(line(Msg(11236)))) << t.output();
  ASSERT_TRUE(t.Expect(line(Msg(11245, 7)))) << t.output();
  kill(t.pid(), SIGINT);
  EXPECT_EQ(t.Finish(), 12);
  EXPECT_NE(t.output().find("QJS2820I"), std::string::npos) << t.output();
}

// A retry wait of 0 minutes from the server: the retry follows at once.
TEST_F(Sched, ARetryWaitOfZeroAsksAgainAtOnce) {
  Start("sched_mode 3\nsched_retry_wait 0\n", "   MANAGEDSERVICES WEBCLIENT\n");
  Terminal t(*inst_, {"schedule", "-password=secret1"});
  const auto line = [](std::string m) { return m.substr(0, m.find('\n')); };
  ASSERT_TRUE(t.Expect(line(Msg(11236)))) << t.output();
  ASSERT_TRUE(t.Expect(line(Msg(11245, 0)))) << t.output();
  ASSERT_TRUE(t.Expect(line(Msg(1819)))) << t.output();
  kill(t.pid(), SIGINT);
  t.Finish();
}

TEST_F(Sched, ACommandWithItsOwnUserRunsAsThatUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change users";
  const passwd* pw = getpwnam("nobody");
  if (!pw) GTEST_SKIP() << "no user nobody";
  const uid_t nobody = pw->pw_uid;
  const std::string out = tmp_.file("open");
  chmod(std::filesystem::path(out).parent_path().c_str(), 0711);  // the user may pass through
  mkdir(out.c_str(), 0777);
  chmod(out.c_str(), 0777);
  const std::string cmd = "id -u > " + out + "/uid; id -G >> " + out + "/uid";
  Start("schedule ASUSER ACTION=6 OPTIONS=-schedcmduser=nobody OBJECTS=\"" + cmd + "\" PERUNITS=8\n"
        "associate ASUSER NODE1\nschedule NOUSER ACTION=6 OPTIONS=-schedcmduser=zornosuchuser OBJECTS=true "
        "PERUNITS=8\nassociate NOUSER NODE1\n");
  Result got = inst_->Run({"schedule", TimerFile("X\n"), "-password=secret1"});
  const std::string ids = testReadFile(out + "/uid");
  EXPECT_EQ(ids.substr(0, ids.find('\n')), std::to_string(nobody)) << got.out << got.err;
  EXPECT_EQ(ids.find("\n0\n"), std::string::npos) << "no group of root is kept: " << ids;
  // The unknown user is refused with the schedule's options and a failed report.
  EXPECT_NE(got.out.find(Msg(1107, "-schedcmduser=zornosuchuser")), std::string::npos) << got.out;
}

TEST_F(Sched, TheUserSwitchHelperRunsNothingWhenItCannotChangeUser) {
  const std::string mark = tmp_.file("ran");
  const std::string cmd = "touch " + mark;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
  } cases[] = {{"unknown user id", {"log", cmd, "4000000001"}, 3},
               {"not a number", {"log", cmd, "12x"}, 2},
               {"no command", {"log", "", "0"}, 2},
               {"too few operands", {"log", cmd}, 2}};
  for (const Case& c : cases) {
    pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv = {const_cast<char*>("zorswitch")};
      for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      execv(ZORSWITCH_BIN, argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), c.code) << c.name;
    EXPECT_FALSE(testFileExists(mark)) << c.name;
  }
}

TEST_F(Sched, APromptedSchedulerRunsWhatIsDueThenListensForTheServer) {
  const std::string mark = tmp_.file("ran");
  Start("sched_mode 2\nschedule PROMPT ACTION=6 OBJECTS=\"touch " + mark + "\" PERUNITS=8\n"
        "associate PROMPT NODE1\n",
        "   SCHEDMODE PROMPTED\n   MANAGEDSERVICES WEBCLIENT\n   TCPCLIENTADDRESS 127.0.0.1\n"
        "   TCPCLIENTPORT " + std::to_string(FreePort()) + "\n");
  Terminal t(*inst_, {"schedule", "-password=secret1"});
  const auto line = [](std::string m) { return m.substr(0, m.find('\n')); };
  ASSERT_TRUE(t.Expect("QJS0991I")) << t.output();
  ASSERT_TRUE(t.Expect(line(Msg(11333, "PROMPT")))) << t.output() << srv_->log();
  EXPECT_TRUE(testFileExists(mark));
  ASSERT_TRUE(t.Expect(line(Msg(11246)))) << t.output();
  ASSERT_TRUE(t.Expect(line(Msg(11338)))) << t.output();
  kill(t.pid(), SIGINT);
  t.Finish();
  // The client's listening address was registered with the server.
  EXPECT_EQ(srv_->log().find("not registered"), std::string::npos) << srv_->log();
}

TEST_F(Sched, TheServerPromptsTheClientWhenAWindowOpens) {
  const std::string mark = tmp_.file("ran");
  // A window that opens tomorrow at noon: the client finds it closed and waits for the
  // server, whose clock is then set to the window's start; the server connects back.
  time_t at = time(nullptr) + 24 * 60 * 60;
  char ymd[16];
  strftime(ymd, sizeof ymd, "%Y-%m-%d", localtime(&at));
  Start(std::string("sched_mode 2\nsched_poll_ms = 100\nschedule SOON ACTION=6 OBJECTS=\"touch ") + mark +
            "\" PERUNITS=8 STARTDATE=" + ymd + " STARTTIME=12:00:00\nassociate SOON NODE1\n",
        "   SCHEDMODE PROMPTED\n   MANAGEDSERVICES WEBCLIENT\n   TCPCLIENTADDRESS 127.0.0.1\n"
        "   TCPCLIENTPORT " + std::to_string(FreePort()) + "\n");
  Terminal t(*inst_, {"schedule", "-password=secret1"});
  const auto line = [](std::string m) { return m.substr(0, m.find('\n')); };
  ASSERT_TRUE(t.Expect(line(Msg(11338)))) << t.output();
  EXPECT_FALSE(testFileExists(mark)) << "nothing ran before the window";
  const Bytes set = AdminRun(static_cast<uint16_t>(srv_->port()), "ADM1", "admpw1",
                             std::string("SET SERVERDATE ") + ymd + " 12:00:00");
  ASSERT_NE(std::string(set.begin(), set.end()).find("The server date is set."), std::string::npos)
      << srv_->log();
  ASSERT_TRUE(t.Expect(line(Msg(11333, "SOON")))) << t.output() << srv_->log();
  EXPECT_TRUE(testFileExists(mark));
  kill(t.pid(), SIGINT);
  t.Finish();
}

}  // namespace
}  // namespace zorctest
