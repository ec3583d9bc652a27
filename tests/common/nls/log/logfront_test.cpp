// Logging front end: error, schedule and audit log entries, messages formatted for
// logging, event records byte by byte, and the system-log leg through its seam.
#include <gtest/gtest.h>

#include <syslog.h>
#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlcat.h"
#include "common/nls/fmt/nlsfmt.h"
#include "common/nls/nlmsg.h"
#include "common/ut/codeset.h"
#include "common/ut/date.h"
#include "common/nls/rcglobal.h"
#include "common/nls/logfile.h"
#include "common/ut/testflag.h"
#include "tests/common/nls/msg/nls_fixture.h"
#include "tests/common/nls/msg/saved_formats.h"
#include "tests/common/test_files.h"

namespace {

// Messages go through the real logging calls into files in a temporary folder, and the tests read
// those files back line by line. Event tests instead compare the caller's buffer byte for byte,
// and system-log text is collected in this function's static list by a sink function. The log
// files, the mode switches and the message system are process-wide, so the fixture sets them up
// before each test and undoes them after it. The message system must be running before a message
// number can be formatted: the global object comes first, then nlinit, and teardown goes the other
// way round.
std::vector<std::pair<int, std::string>>& syslogged() {
  static std::vector<std::pair<int, std::string>> v;
  return v;
}
// The sink is a plain function pointer that can carry no state, so the entries go to the static
// list.
void captureSyslog(int priority, const char* text) { syslogged().emplace_back(priority, text); }

std::string today() {
  nfDate now;
  dateLocal(&now);
  char d[DATE_TEXT_SIZE];
  dateFmt(&now, d, nullptr);
  return d;
}

// Line breaks are dropped. A break at the end of the text adds no empty line, while a last line
// without a break still counts.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A dated line: "MM/DD/YYYY hh:mm:ss text".
bool isEntry(const std::string& line, const std::string& text) {
  // The prefix is 10 bytes of date, a blank, 8 of time and a blank, 20 in all. The equal size
  // rules out trailing characters; of the time only the colons are checked, as its digits cannot
  // be predicted.
  return line.size() == 20 + text.size() && line.compare(0, 10, today()) == 0 && line[10] == ' ' &&
         line[13] == ':' && line[16] == ':' && line[19] == ' ' && line.compare(20, std::string::npos, text) == 0;
}

class LogFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/logfront_test.XXXXXX";
    char* p = mkdtemp(tmpl);
    ASSERT_NE(p, nullptr);
    dir = p;
    // The host's own locale settings are replaced, so they cannot influence which messages a test
    // sees.
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    zorLocale[0] = '\0';
    // Both capture lists are static and would otherwise still hold entries of the test before.
    Captured::out().clear();
    syslogged().clear();
    // Set before nlinit, so that text sent to the system log during start-up is captured as well.
    psSyslogSink = captureSyslog;
    newNlsGlobalObject(kCallbacks, 1);
    ASSERT_EQ(nlinit("en_US", 10, ZOR_TEST_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat"), 0);
  }
  void TearDown() override {
    // The audit log has a type derived from DLogFile; the cast gives the braced list the single
    // element type it needs. Streams are closed here and set to null, so the next test starts with
    // closed logs.
    for (DLogFile* l : {&errorLogFile, &schedLogFile, static_cast<DLogFile*>(&auditLogFile)}) {
      if (l->stream) std::fclose(l->stream);
      l->stream = nullptr;
      l->loggingOn = 0;
      l->unicode = 0;
    }
    ScheduleMode = 0;
    TEST_SYNCAUDITLOG.on = 0;
    TEST_CLC_TIMESTAMP.on = 0;
    psSyslogSink = saved;
    nlterm();
    destroyNlsGlobalObject();
    setlocale(LC_ALL, "C");
    // With an error code, remove_all reports a failure here instead of throwing out of the
    // teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Initializes the log's settings, then opens it under the test's folder and returns the path for
  // reading it back. A failed open is recorded, but the test goes on.
  std::string openLog(DLogFile& log, const char* name, unsigned max = 0, int unicode = 0) {
    log.InitializeLogFile(max, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, unicode);
    std::string path = dir + "/" + name;
    EXPECT_NE(log.utOpenOutputFile(path.c_str()), nullptr) << path;
    return path;
  }
  // Formats a catalogue message and copies it, as the text handed back must be released with
  // zorFree. The lookup also makes num the last message looked up, which the schedule log takes
  // into account.
  static std::string fmt(unsigned num, ...) {
    va_list ap;
    va_start(ap, num);
    char* text = nullptr;
    nlvsprintf(&text, num, ap);
    va_end(ap);
    std::string s = text ? text : "<none>";
    if (text) zorFree(text, __FILE_NAME__, __LINE__);
    return s;
  }
  // Turns its arguments into the va_list that nlLogPrintf expects. The result is the number of
  // bytes placed in buf, or 0 when the event could not be delivered in full.
  static uint16_t event(eventLog_t* e, unsigned char* buf, uint16_t avail, ...) {
    va_list ap;
    va_start(ap, avail);
    uint16_t n = nlLogPrintf(e, buf, avail, ap);
    va_end(ap);
    return n;
  }

  SavedFormats formats;
  std::string dir;
  nlsReturnInfo_t info{};
  // Initialized when the fixture is constructed, so it holds the sink from before SetUp replaces
  // it.
  void (*saved)(int, const char*) = psSyslogSink;
};

TEST_F(LogFrontTest, WarningsReachTheErrorLogAndInformationDoesNot) {
  std::string path = openLog(errorLogFile, "zorerror.log");
  char* text = nullptr;
  EXPECT_STREQ(nlLogMessage(&text, 500, "disk", 3), "QJS0500W Warning about disk with 3.\n");
  zorFree(text, __FILE_NAME__, __LINE__);
  text = nullptr;
  EXPECT_EQ(nlLogsprintf(&text, 501, "nothing"), static_cast<int>(std::strlen("QJS0501I Information about nothing.\n")));
  zorFree(text, __FILE_NAME__, __LINE__);
  auto got = lines(testReadFile(path));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(isEntry(got[0], "QJS0500W Warning about disk with 3.")) << got[0];
}

TEST_F(LogFrontTest, LogMsgResultsAndLineBreaks) {
  // Must run before openLog, as it covers the result for a closed log.
  EXPECT_EQ(LogMsg("not open\n"), 0);
  std::string path = openLog(errorLogFile, "zorerror.log");
  // The result counts the 20-byte prefix and the caller's text, here 28. The line break that
  // LogMsg adds is not counted, while the one inside "wide text\n" is.
  EXPECT_EQ(LogMsg("no break"), 20 + 8);
  EXPECT_EQ(LogMsg(L"wide text\n"), 20 + 10);
  SetMsgLoggingMode(0);
  EXPECT_EQ(LogMsg("while off\n"), 0);
  SetMsgLoggingMode(1);
  auto got = lines(testReadFile(path));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(isEntry(got[0], "no break")) << got[0];
  EXPECT_TRUE(isEntry(got[1], "wide text")) << got[1];
  // A null text gives 109, the same result as a call without a message system.
  EXPECT_EQ(LogMsg(static_cast<const char*>(nullptr)), 109);
}

// A thread that switches logging off (to send an event to the server alone) leaves the
// lines other threads write meanwhile in the error and schedule logs.
TEST_F(LogFrontTest, LoggingSwitchedOffInOneThreadLeavesOtherThreadsLogging) {
  std::string errPath = openLog(errorLogFile, "zorerror.log");
  std::string schedPath = openLog(schedLogFile, "zorsched.log");
  // The first promise tells the main thread that logging is off in the quiet thread; the second
  // holds that thread in this state until the other lines are written. Without both, the two
  // phases might not overlap.
  std::promise<void> off, written;
  std::thread quiet([&] {
    SetMsgLoggingMode(0);
    off.set_value();
    written.get_future().wait();
    // Switching off covers both logs for this thread: LogMsg returns 0, and neither file gets the
    // line.
    EXPECT_EQ(LogMsg("of the quiet thread\n"), 0);
    LogSchedMsg("of the quiet thread\n");
    SetMsgLoggingMode(1);
  });
  off.get_future().wait();
  LogMsg("of another thread\n");
  LogSchedMsg("of another thread\n");
  written.set_value();
  quiet.join();
  for (const std::string& path : {errPath, schedPath}) {
    auto got = lines(testReadFile(path));
    ASSERT_EQ(got.size(), 1u) << path;
    EXPECT_TRUE(isEntry(got[0], "of another thread")) << path << ": " << got[0];
  }
}

TEST_F(LogFrontTest, ErrorLogEntriesOfThreadsNeverInterleave) {
  std::string path = openLog(errorLogFile, "zorerror.log");
  const int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Each thread repeats its own letter 60 times, so a line mixed from two threads would not
      // match: thread 2 writes "thread 2 " and 60 times 'c'.
      std::string text = "thread " + std::to_string(t) + " " + std::string(60, static_cast<char>('a' + t)) + "\n";
      for (int i = 0; i < kEach; ++i) LogMsg(text.c_str());
    });
  for (auto& th : threads) th.join();
  auto got = lines(testReadFile(path));
  ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kEach));
  for (const std::string& l : got) {
    // The digit follows the 20-byte prefix and the 7 bytes of "thread ", which puts it at index
    // 27. A shorter line gives -1 and fails the check below.
    int t = l.size() > 27 ? l[27] - '0' : -1;
    ASSERT_TRUE(t >= 0 && t < kThreads) << l;
    EXPECT_TRUE(isEntry(l, "thread " + std::to_string(t) + " " + std::string(60, static_cast<char>('a' + t)))) << l;
  }
}

// Unlike LogMsg, LogSchedMsg does not end the line itself. Text without a line break leaves it
// open, and the next call, narrow or wide, continues it without a second date.
TEST_F(LogFrontTest, ScheduleLogContinuesAnOpenLine) {
  std::string path = openLog(schedLogFile, "zorsched.log");
  LogSchedMsg("first part, ");
  LogSchedMsg(L"second part\n");
  LogSchedMsg("next line\n");
  auto got = lines(testReadFile(path));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(isEntry(got[0], "first part, second part")) << got[0];
  EXPECT_TRUE(isEntry(got[1], "next line")) << got[1];
}

TEST_F(LogFrontTest, ScheduleLogSkipsTextWhileMessage11025IsTheLastLookedUp) {
  std::string path = openLog(schedLogFile, "zorsched.log");
  // Called only for its lookup. Text is skipped while 11025 is the last number looked up, and the
  // lookup of 501 below lifts that.
  fmt(11025, "00:00:14");
  LogSchedMsg("suppressed\n");
  fmt(501, "x");
  LogSchedMsg("written\n");
  auto got = lines(testReadFile(path));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(isEntry(got[0], "written")) << got[0];
}

TEST_F(LogFrontTest, SchedulerModeMessagesGoToTheScheduleLog) {
  std::string sched = openLog(schedLogFile, "zorsched.log");
  std::string err = openLog(errorLogFile, "zorerror.log");
  // In this mode nlprintf writes information and warnings to the schedule log; the warning goes to
  // the error log as well.
  ScheduleMode = 1;
  nlprintf(501, "the schedule");
  nlprintf(500, "both", 1);
  auto s = lines(testReadFile(sched));
  ASSERT_EQ(s.size(), 2u);
  EXPECT_TRUE(isEntry(s[0], "QJS0501I Information about the schedule.")) << s[0];
  EXPECT_TRUE(isEntry(s[1], "QJS0500W Warning about both with 1.")) << s[1];
  auto e = lines(testReadFile(err));
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(isEntry(e[0], "QJS0500W Warning about both with 1.")) << e[0];
}

TEST_F(LogFrontTest, AuditLogEntriesWithAndWithoutTheLock) {
  std::string path = openLog(auditLogFile, "zoraudit.log");
  EXPECT_EQ(LogAuditMsg("audited one\n"), 0);
  // Turns on the locked way of writing, which leaves a ".lck" file beside the log. LogAuditMsg
  // returns 0 on success either way, not a byte count as LogMsg does.
  TEST_SYNCAUDITLOG.on = 1;
  EXPECT_EQ(LogAuditMsg("audited two"), 0);
  EXPECT_TRUE(std::filesystem::exists(path + ".lck"));
  EXPECT_EQ(LogAuditMsg(L"audited three\n"), 0);
  auto got = lines(testReadFile(path));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(isEntry(got[0], "audited one")) << got[0];
  EXPECT_TRUE(isEntry(got[1], "audited two")) << got[1];
  EXPECT_TRUE(isEntry(got[2], "audited three")) << got[2];
}

TEST_F(LogFrontTest, AuditLogFailureIsThrownAsTheErrno) {
  std::string path = openLog(auditLogFile, "zoraudit.log");
  std::fclose(auditLogFile.stream);
  // The swapped stream is open for reading only, so the write fails with an errno, which
  // LogAuditMsg throws as an int. TearDown closes this stream.
  auditLogFile.stream = std::fopen(path.c_str(), "r");  // writes to it fail
  ASSERT_NE(auditLogFile.stream, nullptr);
  bool thrown = false;
  try {
    LogAuditMsg("cannot be written\n");
  } catch (int err) {
    thrown = true;
    EXPECT_NE(err, 0);
  }
  EXPECT_TRUE(thrown);
}

TEST_F(LogFrontTest, UnicodeAuditLogLineIsUtf16AfterTheByteOrderMark) {
  std::string path = openLog(auditLogFile, "zoraudit.log", 0, 1);
  EXPECT_EQ(LogAuditMsg(L"w\u00e9\n"), 0);
  std::string got = testReadFile(path);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.substr(0, 2), std::string("\xFF\xFE", 2));
  // The zero time is a filler that keeps the length and positions right. The line has 23
  // characters, so the file has 2 + 46 = 48 bytes.
  std::string line = today() + " 00:00:00 w\xE9\n";
  ASSERT_EQ(got.size(), 2 + 2 * line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (i >= 11 && i < 19) continue;  // the time
    // Each character is stored low byte first, and its high byte is zero, also for 0xE9.
    EXPECT_EQ(static_cast<unsigned char>(got[2 + 2 * i]), static_cast<unsigned char>(line[i])) << i;
    EXPECT_EQ(got[3 + 2 * i], '\0') << i;
  }
}

TEST_F(LogFrontTest, EventItemsOfAnOrderedTemplateThenTheText) {
  std::string path = openLog(errorLogFile, "zorerror.log");
  eventLog_t e{};
  e.msgNum = 502;
  e.flags = EVT_ENCODE | EVT_ERRORLOG;
  unsigned char buf[200];
  // The fill pattern reveals any write behind the returned length, a terminating zero included.
  std::memset(buf, 0xAA, sizeof buf);
  uint16_t n = event(&e, buf, sizeof buf, "file.txt", 70000);
  std::string text = "QJS0502W Item 70000 of file file.txt.\n";
  // An item is a two-byte length that includes its 4-byte header, a two-byte type and the data,
  // high byte first. For "file.txt" the length is 4 + 8 = 12. Items follow the order of the
  // arguments, although the text names the number first.
  const unsigned char items[] = {0x00, 0x0C, 0x00, 0x05, 'f', 'i', 'l', 'e', '.', 't', 'x', 't',
                                 // 70000 is carried as its low 16 bits: 4464 = 0x1170
                                 0x00, 0x08, 0x00, 0x03, 0x00, 0x00, 0x11, 0x70};
  ASSERT_EQ(n, sizeof items + text.size());
  EXPECT_EQ(std::memcmp(buf, items, sizeof items), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + sizeof items, text.size()), text);
  EXPECT_EQ(buf[n], 0xAA);
  EXPECT_EQ(e.insertCount, 2);
  EXPECT_EQ(e.eventType, 3);
  EXPECT_EQ(e.msgLen, text.size());
  auto got = lines(testReadFile(path));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(isEntry(got[0], text.substr(0, text.size() - 1))) << got[0];
}

TEST_F(LogFrontTest, PlainTemplateReadsEveryInsertAsItsType) {
  eventLog_t e{};
  e.msgNum = 503;
  e.flags = EVT_ENCODE;
  unsigned char buf[300];
  int target = 7;
  char ptext[32];
  // The address differs from run to run, so the expected text is made with the same conversion.
  std::snprintf(ptext, sizeof ptext, "%p", static_cast<void*>(&target));
  uint16_t n = event(&e, buf, sizeof buf, "str", 'Q', 2.5, static_cast<void*>(&target), 65537u, -2);
  std::vector<unsigned char> want = {0x00, 0x07, 0x00, 0x05, 's', 't', 'r',  // %s
                                     0x00, 0x05, 0x00, 0x01, 'Q'};            // %c; %f has no item
  size_t pl = std::strlen(ptext);
  want.push_back(0x00), want.push_back(static_cast<unsigned char>(4 + pl)), want.push_back(0x00), want.push_back(0x05);
  want.insert(want.end(), ptext, ptext + pl);  // %p: the pointer's value, not what it points to
  for (unsigned char b : {0x00, 0x06, 0x00, 0x02, 0x00, 0x01}) want.push_back(b);                    // %u: 65537 & 0xFFFF
  // Only the low 16 bits are carried, without sign extension: -2 becomes 00 00 FF FE.
  for (unsigned char b : {0x00, 0x08, 0x00, 0x03, 0x00, 0x00, 0xFF, 0xFE}) want.push_back(b);        // %d: -2
  char text[128];
  std::snprintf(text, sizeof text, "QJS0503W s=str c=Q f=2.500000 p=%s u=65537 d=-2\n", ptext);
  ASSERT_EQ(n, want.size() + std::strlen(text));
  EXPECT_EQ(std::memcmp(buf, want.data(), want.size()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + want.size(), std::strlen(text)), text);
  // All six inserts count, though %f has no item and only five were encoded.
  EXPECT_EQ(e.insertCount, 6);
}

TEST_F(LogFrontTest, OrderedTemplateWithLongAndDoubleInserts) {
  eventLog_t e{};
  e.msgNum = 504;
  e.flags = EVT_ENCODE;
  unsigned char buf[200];
  // The arguments are double, long and string, while the text shows the long first. 0x123456789 is
  // 4886718345 in the text, but its item keeps just 0x6789; the double has no item and still
  // counts as an insert.
  uint16_t n = event(&e, buf, sizeof buf, 1.5, 0x123456789L, "x");
  const unsigned char items[] = {0x00, 0x08, 0x00, 0x03, 0x00, 0x00, 0x67, 0x89,  // low 16 bits of the long
                                 0x00, 0x05, 0x00, 0x05, 'x'};
  std::string text = "QJS0504E Sizes 4886718345 and 1.5 of x.\n";
  ASSERT_EQ(n, sizeof items + text.size());
  EXPECT_EQ(std::memcmp(buf, items, sizeof items), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + sizeof items, text.size()), text);
  EXPECT_EQ(e.eventType, 4);
  EXPECT_EQ(e.insertCount, 3);
}

// In an ordered template a character insert is an integer insert: a type-3 item of its
// low 16 bits.
TEST_F(LogFrontTest, OrderedTemplateCarriesACharacterAsAnInteger) {
  eventLog_t e{};
  e.msgNum = 508;
  e.flags = EVT_ENCODE;
  unsigned char buf[200];
  uint16_t n = event(&e, buf, sizeof buf, "ab", 'z');
  // The length is 8 and the type 3 for 'z', where the plain template above gives a 5-byte item of
  // type 1.
  const unsigned char items[] = {0x00, 0x06, 0x00, 0x05, 'a', 'b', 0x00, 0x08, 0x00, 0x03, 0x00, 0x00, 0x00, 'z'};
  std::string text = "QJS0508W Char z of ab.\n";
  ASSERT_EQ(n, sizeof items + text.size());
  EXPECT_EQ(std::memcmp(buf, items, sizeof items), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + sizeof items, text.size()), text);
  EXPECT_EQ(e.insertCount, 2);
}

TEST_F(LogFrontTest, EventTypeFollowsTheSeverity) {
  // The argument types must match the template's inserts, since they are read back through a
  // va_list: message 504 needs a double, a long and a string in that order.
  auto typeOf = [](unsigned num, auto... args) {
    eventLog_t e{};
    e.msgNum = static_cast<uint16_t>(num);
    e.flags = EVT_ENCODE;
    unsigned char buf[200];
    EXPECT_GT(event(&e, buf, sizeof buf, args...), 0) << num;
    return static_cast<int>(e.eventType);
  };
  EXPECT_EQ(typeOf(501, "a"), 2);           // I
  EXPECT_EQ(typeOf(500, "a", 1), 3);        // W
  EXPECT_EQ(typeOf(504, 1.0, 2L, "b"), 4);  // E
  EXPECT_EQ(typeOf(505, "a"), 5);           // S
  EXPECT_EQ(typeOf(506, 1), 7);             // T
}

TEST_F(LogFrontTest, BufferOneByteTooSmallForTheTextHoldsOnlyTheItems) {
  eventLog_t e{};
  e.msgNum = 502;
  e.flags = EVT_ENCODE;
  std::string text = "QJS0502W Item 5 of file ab.\n";
  // The item for "ab" takes 4 + 2 bytes and the one for 5 takes 4 + 4. With the 28 bytes of text,
  // 42 bytes are needed; 41 give the result 0.
  const size_t itemBytes = 6 + 8;
  std::vector<unsigned char> buf(itemBytes + text.size() + 8, 0xAA);
  uint16_t avail = static_cast<uint16_t>(itemBytes + text.size() - 1);
  EXPECT_EQ(event(&e, buf.data(), avail, "ab", 5), 0);
  const unsigned char items[] = {0x00, 0x06, 0x00, 0x05, 'a', 'b', 0x00, 0x08, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05};
  EXPECT_EQ(std::memcmp(buf.data(), items, sizeof items), 0);
  // The text is written whole or not at all: the first byte after the items is untouched.
  EXPECT_EQ(buf[itemBytes], 0xAA);
  // Exactly enough room succeeds.
  EXPECT_EQ(event(&e, buf.data(), static_cast<uint16_t>(avail + 1), "ab", 5), avail + 1);
}

TEST_F(LogFrontTest, ItemsNeverPassTheAvailableSpace) {
  eventLog_t e{};
  e.msgNum = 502;
  e.flags = EVT_ENCODE;
  std::vector<unsigned char> buf(64, 0xAA);
  std::string longName(40, 'n');
  // The first item needs 44 bytes and only 20 are available. The second would fit with its 8 but
  // is not written either, so the whole buffer keeps its pattern.
  EXPECT_EQ(event(&e, buf.data(), 20, longName.c_str(), 5), 0);
  for (size_t i = 0; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xAA) << i;
}

TEST_F(LogFrontTest, EventRoutingToOutputsAndCallbacks) {
  eventLog_t e{};
  e.msgNum = 501;
  // Without EVT_ENCODE the buffer gets the text alone, with no items before it.
  e.flags = EVT_NEWLINE | EVT_CALLBACK;
  unsigned char buf[100];
  uint16_t n = event(&e, buf, sizeof buf, "routing");
  std::string text = "QJS0501I Information about routing.\n";
  ASSERT_EQ(n, text.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), text);  // no line break added to the buffer copy
  ASSERT_EQ(Captured::out().size(), 1u);
  EXPECT_EQ(Captured::out()[0].first, 4);
  // EVT_NEWLINE adds its line break to the callback's copy only, which therefore ends in two.
  EXPECT_EQ(Captured::out()[0].second, text + "\n");
  e.msgNum = 9998;  // not in the catalogue
  EXPECT_EQ(event(&e, buf, sizeof buf), 0);
}

// The run's code counts the events shown or logged here; one that only goes to the
// server (its items encoded, no local output) leaves the code alone.
TEST_F(LogFrontTest, OnlyEventsShownOrLoggedHereRaiseTheRunsCode) {
  // The global pointer is swapped for the shared instance and put back at the end. The checks in
  // the loop do not stop the test, so a failed one cannot skip that step.
  GlobalRC* const before = gRC;
  gRC = GlobalRC::Instance();
  gRC->clearAllRC();
  const struct {
    const char* name;
    uint8_t flags;
    int code;
  } rows[] = {
      {"to the server only", EVT_ENCODE, 0},
      {"also to the error log", EVT_ENCODE | EVT_ERRORLOG, 8},
      {"to the output callback", EVT_CALLBACK, 8},
  };
  for (const auto& r : rows) {
    // getMax reports the highest code, so one row's 8 would otherwise show up in the next.
    gRC->clearAllRC();
    eventLog_t e{};
    e.msgNum = 500;  // a warning
    e.flags = r.flags;
    unsigned char buf[200];
    EXPECT_GT(event(&e, buf, sizeof buf, "disk", 3), 0) << r.name;
    EXPECT_EQ(gRC->getMax(), r.code) << r.name;
  }
  gRC->clearAllRC();
  gRC = before;
}

TEST_F(LogFrontTest, InsertItemsByHand) {
  unsigned char buf[32];
  unsigned char* p = buf;
  // The third argument marks wide data, which is stored as one byte per character here: L'z' gives
  // a 5-byte item. Each call moves p past its item.
  nlInsertItem(&p, EVT_ITEM_CHAR, 1, static_cast<uintptr_t>(L'z'));
  // A type 2 item holds two bytes, so 0x12345 is cut to 0x2345.
  nlInsertItem(&p, EVT_ITEM_USHORT, 0, 0x12345);
  nlInsertItem(&p, EVT_ITEM_STRING, 1, reinterpret_cast<uintptr_t>(L"wi"));
  // A type without data of its own gives just the header, with length 4.
  nlInsertItem(&p, 9, 0, 0);
  const unsigned char want[] = {0x00, 0x05, 0x00, 0x01, 'z', 0x00, 0x06, 0x00, 0x02, 0x23, 0x45,
                                0x00, 0x06, 0x00, 0x05, 'w', 'i', 0x00, 0x04, 0x00, 0x09};
  ASSERT_EQ(static_cast<size_t>(p - buf), sizeof want);
  EXPECT_EQ(std::memcmp(buf, want, sizeof want), 0);
}

TEST_F(LogFrontTest, SystemLogGetsOnlyErrorEvents) {
  std::string path = openLog(errorLogFile, "zorerror.log");
  EXPECT_EQ(psLogNlsMsg(500, 7, 1, "sys", 1), 0);
  // With 2 in place of 7 the message is formatted and the call succeeds, but nothing goes to the
  // system log. A zero third argument or a number not in the catalogue gives -1.
  EXPECT_EQ(psLogNlsMsg(500, 2, 1, "other", 2), 0);
  EXPECT_EQ(psLogNlsMsg(500, 7, 0, "off", 3), -1);
  EXPECT_EQ(psLogNlsMsg(9998, 7, 1), -1);
  ASSERT_EQ(syslogged().size(), 1u);
  // The priority is LOG_ERR although the message itself is a warning.
  EXPECT_EQ(syslogged()[0].first, LOG_ERR);
  EXPECT_EQ(syslogged()[0].second, "QJS0500W Warning about sys with 1.\n");
  // The warning also reached the error log, once per formatted call.
  size_t warnings = 0;
  for (const std::string& l : lines(testReadFile(path))) warnings += l.find("QJS0500W") != std::string::npos;
  // The calls with 7 and 2 were formatted and logged; the one with a zero third argument was not.
  EXPECT_EQ(warnings, 2u) << testReadFile(path);
  std::string longText(3000, 'L');
  psLogMsg(7, longText.c_str(), 1);
  ASSERT_EQ(syslogged().size(), 2u);
  // The 3000 characters are cut to 2623 before they reach the sink.
  EXPECT_EQ(syslogged()[1].second.size(), 2623u);
}

TEST_F(LogFrontTest, SymbolicLinkLogGoesToTheSystemLog) {
  std::string target = dir + "/target";
  std::ofstream(target) << "x";
  std::string link = dir + "/zorerror.log";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  errorLogFile.InitializeLogFile(0, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
  // A log path that is a symbolic link is not opened. The two reasons go to the system log, and
  // the second names the link's target.
  EXPECT_EQ(errorLogFile.utOpenOutputFile(link.c_str()), nullptr);
  ASSERT_EQ(syslogged().size(), 2u);
  EXPECT_NE(syslogged()[0].second.find("QJS1192E"), std::string::npos);
  EXPECT_NE(syslogged()[1].second.find("QJS1190E"), std::string::npos);
  EXPECT_NE(syslogged()[1].second.find(target), std::string::npos);
}

TEST_F(LogFrontTest, WithoutMessageSystemEventsSayQuestionMarks) {
  // Same order as in TearDown, so the calls below run with no message system at all.
  nlterm();
  destroyNlsGlobalObject();
  eventLog_t e{};
  e.msgNum = 500;
  e.flags = EVT_ENCODE;
  unsigned char buf[16] = {};
  unsigned char* p = buf;
  // nlEventMessage takes a va_list, which only a variadic function can build from plain arguments.
  auto encode = [](eventLog_t* ev, unsigned char** at, ...) {
    va_list ap;
    va_start(ap, at);
    int r = nlEventMessage(ev, at, ap);
    va_end(ap);
    return r;
  };
  EXPECT_EQ(encode(&e, &p, "x", 1), 0);
  // The buffer starts zeroed, so the string ends right after the six question marks.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "??????");
  EXPECT_EQ(LogMsg("x"), 109);
  // Started again because TearDown ends the message system and destroys the global object once
  // more.
  newNlsGlobalObject(kCallbacks, 1);
  ASSERT_EQ(nlinit("en_US", 10, ZOR_TEST_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat"), 0);
}

}  // namespace
