// Instrumentation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Defined ahead of the include below, so that the fixture header can see it.
#define ZOR_TEST_NLS_DIR ZOR_NLS_DIR
#include "common/nls/msg/nls_fixture.h"
#include "common/unx/sys/psthread.h"
#include "common/unx/sys/psthreadsync.h"
#include "common/ut/svc/instr.h"
#include "common/ut/testflag.h"
#include "trace_util.h"

namespace {

// A whole second, so the fraction of a fake time comes from the offset alone: 0.25 s after it
// prints as .250.
constexpr time_t kT0 = 1000000000;
std::atomic<long long> gFakeUsec{0};       // microseconds after kT0
std::atomic<long long> gAutoStepUsec{0};   // added on every reading

// Each reading returns the offset as it was before the step is added. With a step of 1000 the
// readings are 0, 1 ms, 2 ms and so on, and the atomic add gives threads reading at once different
// times. An offset of 1500000 becomes kT0 + 1 s and 500000 microseconds.
void fakeClock(struct timeval* tv) {
  long long us = gFakeUsec.fetch_add(gAutoStepUsec.load()) ;
  tv->tv_sec = kT0 + static_cast<time_t>(us / 1000000);
  tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
}

// Sets the time counted from kT0, not from the last call: at(1) followed by at(3) is a step of two
// seconds.
void at(double seconds) { gFakeUsec = static_cast<long long>(seconds * 1e6); }

const std::string kDivider = "\n" + std::string(66, '-') + "\n";
const std::string kBanner =
    "\n\n====================> C O M M E N C E  N E W  R E P O R T <====================\n"
    "====================> C O M M E N C E  N E W  R E P O R T <====================\n\n";

// Builds one table line, with the name padded to 23 columns: "File I/O" has 8 characters and gets
// 15 blanks. A name may not be longer than 23, as the unsigned subtraction would wrap. The figures
// are passed already padded, so the tests check column widths too.
std::string row(const std::string& name, const char* actual, const char* avg, const char* freq) {
  std::string r = name + std::string(23 - name.size(), ' ');
  return r + actual + "\t" + avg + "\t" + freq + "\n";
}

// Formats kT0 in local time, so the expected text fits whatever time zone the tests run in.
std::string startedText() {
  struct tm tm;
  time_t t = kT0;
  localtime_r(&t, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &tm);
  return buf;
}

std::string header(const char* cls, const char* status) {
  return kDivider + "KVT Client final instrumentation statistics: " + startedText() +
         "\nInstrumentation class: " + cls + "\nCompletion status: " + status + "\n" + kDivider;
}

// The kernel's thread id, which is what the report prints; std::thread::id would not match it.
std::string tid() { return std::to_string(static_cast<int>(gettid())); }

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Whether the report holds a change line "<date> <time>.<ms> <rest>".
bool hasChangeLine(const std::string& report, const std::string& ms, const std::string& rest) {
  for (const std::string& l : lines(report)) {
    size_t sp = l.find(' ');
    // A change line starts with its date, so a line that begins with a blank or has none can't be
    // one.
    if (sp == 0 || sp == std::string::npos) continue;
    size_t sp2 = l.find(' ', sp + 1);
    if (sp2 == std::string::npos) continue;
    std::string time = l.substr(sp + 1, sp2 - sp - 1);
    // Only the milliseconds are compared, since the date and hour depend on the time zone: a time
    // ending in ".250" matches ms "250". The rest of the line must match in full.
    if (time.size() > 4 && time.substr(time.size() - 4) == "." + ms && l.substr(sp2 + 1) == rest)
      return true;
  }
  return false;
}

// Gives each test the fake clock, set back to zero with no automatic step, and a temporary
// directory for its report.
class InstrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFakeUsec = 0;
    gAutoStepUsec = 0;
    instrObject::setClock(fakeClock);
  }
  // The clock is set for the class, not for one object, so it would stay in force after this test
  // if it were not taken out here.
  void TearDown() override { instrObject::setClock(nullptr); }
  // Only the directory of the path matters, as the report gets its own name there. A failed ASSERT
  // in this helper leaves the helper only, and the calling test runs on.
  void init(instrObject& o, int classes, unsigned char log = 0) {
    o.instrInit((dir.path() + "/any.name").c_str(), classes, log);
    ASSERT_TRUE(o.isOn());
  }
  // Reads all that the file holds so far. The name contains the process id and not the object, so
  // reports written by successive stops are found in the same text.
  std::string report() const {
    return testReadFile(dir.file("zorinstr.report.p" + std::to_string(getpid())));
  }
  TraceTempDir dir;
};

TEST_F(InstrTest, ReportNameBesideThePath) {
  instrObject o;
  init(o, instrDETAIL);
  EXPECT_EQ(dir.file("zorinstr.report.p" + std::to_string(getpid())), o.reportName());
  struct stat st;
  EXPECT_EQ(0, stat(o.reportName(), &st));
}

// A new report gets 0666 less the umask, as a file opened for appending does.
TEST_F(InstrTest, ANewReportTakesTheUmask) {
  // 0666 less 002 gives 0664. The umask belongs to the whole process, so it is put back before the
  // first ASSERT, which could otherwise return with it still changed.
  const mode_t old = umask(002);
  instrObject o;
  o.instrInit((dir.path() + "/any.name").c_str(), instrDETAIL, 0);
  umask(old);
  ASSERT_TRUE(o.isOn());
  struct stat st;
  ASSERT_EQ(0, stat(o.reportName(), &st));
  EXPECT_EQ(0664u, st.st_mode & 07777);
}

TEST_F(InstrTest, NestedCategoriesExactReport) {
  instrObject o;
  init(o, instrDETAIL);
  at(0);
  o.instrStart(instrDETAIL);
  at(1);
  o.beginCategory(instrFileIO);
  at(3);
  o.beginCategory(instrCompression);
  at(4);
  o.endCategory(instrCompression);
  at(7);
  o.endCategory(instrFileIO);
  at(10);
  o.instrStop(instrDETAIL);
  // A nested category suspends the one around it. File I/O runs from 1 to 3 and from 4 to 7, which
  // makes 5 s; Compression runs from 3 to 4, 1 s; Other gets what is left, 0 to 1 and 7 to 10, 4
  // s. Together they make the elapsed 10 s.
  std::string expect = kBanner + header("Client detail", "Success") + kDivider +
                       "\nDetailed Instrumentation statistics for\n\nThread: " + tid() +
                       "  Elapsed time =    10.000 sec\n" +
                       "\nSection                  Actual(sec)\tAverage(msec)\tFrequency used" +
                       kDivider + row("File I/O", "    5.000", "   5000.0", "        1") +
                       row("Compression", "    1.000", "   1000.0", "        1") +
                       row("Other", "    4.000", "      0.0", "        0") + kDivider;
  EXPECT_EQ(expect, report());
  EXPECT_EQ(INSTR_OK, o.getStatus());
}

TEST_F(InstrTest, RepeatedCategoryAveragesAndChange) {
  instrObject o;
  init(o, instrDETAIL);
  at(0);
  o.instrStart(instrDETAIL);
  o.beginCategory(instrCRC);
  at(1);
  // A change replaces the current category instead of nesting in it, so a single end closes the
  // whole chain.
  o.chgCategory(instrDelta);  // CRC 1 s, Delta from here
  at(1.5);
  o.chgCategory(instrCRC);    // Delta 0.5 s
  at(4);
  o.endCategory(instrCRC);    // CRC 2.5 s more
  at(5);
  o.instrStop(instrDETAIL);
  std::string r = report();
  // CRC has 1 s and 2.5 s in two uses: 3.5 s in all, 1750 ms on average. The last second, after
  // the end, goes to Other.
  EXPECT_NE(std::string::npos, r.find(row("CRC", "    3.500", "   1750.0", "        2"))) << r;
  EXPECT_NE(std::string::npos, r.find(row("Delta", "    0.500", "    500.0", "        1"))) << r;
  EXPECT_NE(std::string::npos, r.find(row("Other", "    1.000", "      0.0", "        0"))) << r;
}

TEST_F(InstrTest, InvalidEndSuspends) {
  instrObject o;
  init(o, instrDETAIL);
  o.instrStart(instrDETAIL);
  o.beginCategory(instrFileIO);
  // File I/O is the current category, so ending Compression doesn't match. The first error stops
  // the measuring, but the stop below must still write a report that names it.
  o.endCategory(instrCompression);
  EXPECT_EQ(INSTR_INVALID_END, o.getStatus());
  o.beginCategory(instrCRC);  // ignored from now on
  at(2);
  o.instrStop(instrDETAIL);
  std::string r = report();
  EXPECT_NE(std::string::npos,
            r.find("ERROR: Invalid category detected, Thread: " + tid() +
                   ", category being ended: Compression\nCurrent category is: File I/O\n"
                   "Instrumentation engine suspends operation.\n"));
  EXPECT_NE(std::string::npos, r.find("Completion status: Invalid category end call\n"));
  EXPECT_EQ(std::string::npos, r.find("CRC"));
}

TEST_F(InstrTest, FortyEighthNestedBeginOverflows) {
  instrObject o;
  init(o, instrDETAIL);
  o.instrStart(instrDETAIL);
  // None of these is ended, so all 47 stay nested, even though they are the same category.
  for (int i = 0; i < 47; ++i) o.beginCategory(instrCompute);
  EXPECT_EQ(INSTR_OK, o.getStatus());
  at(1);
  o.beginCategory(instrCRC);
  EXPECT_EQ(INSTR_STACK_OVERFLOW, o.getStatus());
  at(2);
  o.instrStop(instrDETAIL);
  std::string r = report();
  EXPECT_NE(std::string::npos,
            r.find("ERROR: Stack overflow detected, Thread: " + tid() +
                   ", category being entered: CRC\nInstrumentation engine suspends operation.\n"));
  EXPECT_NE(std::string::npos, r.find("Completion status: Stack overflow\n"));
  // Only the second before the overflow is counted, although the clock reaches 2 before the stop.
  // One second over 47 uses is 21.3 ms on average.
  EXPECT_NE(std::string::npos, r.find(row("Compute", "    1.000", "     21.3", "       47"))) << r;
}

// All four seconds go to Sleep and Thread Wait, which don't count as activity, so one line stands
// in place of the table.
TEST_F(InstrTest, SleepOnlyThreadHasNoActivity) {
  instrObject o;
  init(o, instrDETAIL);
  o.instrStart(instrDETAIL);
  o.beginCategory(instrSleep);
  at(3);
  o.chgCategory(instrThreadWait);
  at(4);
  o.endCategory(instrThreadWait);
  o.instrStop(instrDETAIL);
  std::string expect = kBanner + header("Client detail", "Success") + kDivider +
                       "No instrumented activity reported for thread " + tid() + "\n" + kDivider;
  EXPECT_EQ(expect, report());
}

TEST_F(InstrTest, StoppingApiLeavesDetailRecords) {
  instrObject o;
  // The classes are bits: both are chosen here, but each is started and stopped by its own call.
  init(o, instrDETAIL | instrAPI);
  o.instrStart(instrDETAIL);
  o.instrStart(instrAPI);
  o.beginCategory(instrFileIO);
  o.beginCategory(instrAPISendData);
  at(2);
  o.endCategory(instrAPISendData);
  o.endCategory(instrFileIO);
  o.instrStop(instrAPI);
  std::string first = report();
  EXPECT_NE(std::string::npos, first.find("Instrumentation class: API\n"));
  EXPECT_NE(std::string::npos, first.find(row("API Send Data", "    2.000", "   2000.0", "        1")));
  // Stopping one class must report only its own categories; the detail figures have to survive for
  // their own stop.
  EXPECT_EQ(std::string::npos, first.find("File I/O"));
  o.beginCategory(instrAPIQuery);  // API is no longer active
  at(3);
  o.instrStop(instrDETAIL);
  std::string all = report();
  EXPECT_NE(std::string::npos, all.find("Instrumentation class: Client detail\n"));
  // Categories of different classes don't suspend each other. API Send Data is nested in File I/O
  // and takes 2 s, yet File I/O is still charged the same 2 s.
  EXPECT_NE(std::string::npos, all.find(row("File I/O", "    2.000", "   2000.0", "        1")));
  EXPECT_EQ(std::string::npos, all.find("API Query"));
}

TEST_F(InstrTest, ClassNotChosenDoesNothing) {
  instrObject o;
  init(o, instrDBOPS);
  o.instrStart(instrDETAIL);
  o.beginCategory(instrFileIO);
  o.instrStop(instrDETAIL);
  // Starting a class that was not chosen at init leaves nothing to report. The text is quite
  // empty, so the banner is not written by init either.
  EXPECT_EQ("", report());
  o.instrStart(instrDBOPS);
  o.beginCategory(instrDBQuery);
  at(1);
  o.endCategory(instrDBQuery);
  o.instrStop(instrDBOPS);
  EXPECT_NE(std::string::npos, report().find(row("DB Query", "    1.000", "   1000.0", "        1")));
}

TEST_F(InstrTest, ChangeLines) {
  instrObject o;
  // The last argument turns on a line for each change of category, written beside the final
  // statistics.
  init(o, instrDETAIL, 1);
  o.instrStart(instrDETAIL);
  o.beginCategory(instrFileIO);
  at(0.25);
  o.chgCategory(instrCRC);
  o.endCategory(instrCRC);
  o.instrStop(instrDETAIL);
  std::string r = report();
  std::string t = tid();
  EXPECT_TRUE(hasChangeLine(r, "000", "TID: " + t + ", Begin: File I/O, Suspend: Other")) << r;
  // The change and the end both happen at 0.25 s, so both lines carry .250. A change is logged as
  // one Replace line, not as an end and a begin.
  EXPECT_TRUE(hasChangeLine(r, "250", "TID: " + t + ", Replace: File I/O, With: CRC")) << r;
  EXPECT_TRUE(hasChangeLine(r, "250", "TID: " + t + ", End: CRC, Resume: Other")) << r;
}

TEST_F(InstrTest, ForeignThreadRecordsAndMiscData) {
  instrObject o;
  init(o, instrDETAIL);
  // The flag is global to the process, so it is saved and put back for the tests that follow. It
  // is needed only while the data is added, not when the report is written.
  TestFlag saved = TEST_INSTRUMENT;
  TEST_INSTRUMENT.on = 1;
  TEST_INSTRUMENT.value = instrDETAIL;
  o.addMiscData("extra line one\n");
  o.addMiscData("extra line two\n");
  TEST_INSTRUMENT = saved;
  o.instrStart(instrDETAIL);
  // No such thread runs here: the record goes by the number passed in, and with nothing measured
  // for it the report says so in one line.
  o.newThread(4242);
  o.endThread(4242);
  o.writeToReport("free text\n");
  o.instrStop(instrDETAIL);
  std::string r = report();
  EXPECT_NE(std::string::npos, r.find("free text\n"));
  size_t none = r.find("No instrumented class associated with thread 4242\n");
  ASSERT_NE(std::string::npos, none);
  size_t misc = r.find("extra line one\nextra line two\n");
  ASSERT_NE(std::string::npos, misc);
  EXPECT_LT(none, misc);
  // The added data comes last, in the order it was added, after the thread records; nothing may
  // follow it.
  EXPECT_EQ(misc + strlen("extra line one\nextra line two\n"), r.size());
}

TEST_F(InstrTest, MiscDataNeedsTheTestFlag) {
  instrObject o;
  init(o, instrDETAIL);
  TestFlag saved = TEST_INSTRUMENT;
  TEST_INSTRUMENT.on = 0;
  o.addMiscData("dropped\n");
  TEST_INSTRUMENT = saved;
  o.instrStart(instrDETAIL);
  o.instrStop(instrDETAIL);
  EXPECT_EQ(std::string::npos, report().find("dropped"));
}

// What the test and its thread share. The flag is read and written only with the mutex held.
struct Signaller {
  zorMutex_t mutex;
  zorCond_t cond;
  int flag = 0;
};

// The flag is set under the mutex before the signal, so the waiter either sees it set or is
// already waiting when the signal comes.
void* signalOnce(void* arg) {
  auto* s = static_cast<Signaller*>(arg);
  psMutexLock(&s->mutex, 1);
  s->flag = 1;
  psSignalCondition(&s->cond);
  psMutexUnlock(&s->mutex);
  return nullptr;
}

// The platform's threads report to the process's instrumentation: a thread it starts
// gets a record, and its sleeps and condition waits are timed.
TEST_F(InstrTest, ThePlatformsThreadsSleepsAndWaitsAreMeasured) {
  // Every reading moves the clock on by a millisecond, so time passes without any call to at().
  gAutoStepUsec = 1000;
  // This has to be the process-wide object, as the platform's sleep, wait and thread calls report
  // to it and know nothing of a local one.
  instrObj.instrInit((dir.path() + "/any.name").c_str(), instrDETAIL, 1);
  ASSERT_TRUE(instrObj.isOn());
  instrObj.instrStart(instrDETAIL);
  psThreadDelay(0);
  Signaller s;
  ASSERT_EQ(0, psMutexInit(&s.mutex, nullptr, "signaller"));
  ASSERT_EQ(0, psCreateCondition(&s.cond));
  uint32_t started = 0;
  ThreadCreate req;
  req.threadId = &started;
  req.start = signalOnce;
  req.argument = &s;
  // Taken before the thread is created, so the thread can't set the flag until the wait below lets
  // go of the mutex. At least one wait is therefore certain, and with it the Thread Wait lines.
  // The loop covers a wake-up without the flag.
  psMutexLock(&s.mutex, 1);
  ASSERT_EQ(0, psThreadCreate(&req));
  while (s.flag == 0) ASSERT_EQ(0, psWaitCondition(&s.cond, &s.mutex));
  psMutexUnlock(&s.mutex);
  instrObj.instrStop(instrDETAIL);
  // Init with no classes turns the global object off, so later tests in this process are not
  // measured by it.
  instrObj.instrInit((dir.path() + "/any.name").c_str(), 0, 0);  // off again
  psDestroyCondition(&s.cond);
  psMutexDestroy(&s.mutex);
  const std::string r = report();
  const std::string me = "TID: " + tid() + ", ";
  for (const char* line : {"Begin: Sleep, Suspend: Other", "End: Sleep, Resume: Other",
                           "Begin: Thread Wait, Suspend: Other", "End: Thread Wait, Resume: Other"})
    EXPECT_NE(std::string::npos, r.find(me + line + "\n")) << line << "\n" << r;
  ASSERT_NE(0u, started);
  // The new thread used no category, so its record shows only as this line, under the id that the
  // create call stored.
  EXPECT_NE(std::string::npos,
            r.find("No instrumented class associated with thread " + std::to_string(started) + "\n"))
      << r;
}

TEST_F(InstrTest, UninitialisedDoesNothing) {
  // Without init each call must return quietly, and the status stays INSTR_OK.
  instrObject o;
  EXPECT_FALSE(o.isOn());
  o.instrStart(instrDETAIL);
  o.beginCategory(instrFileIO);
  o.endCategory(instrFileIO);
  o.chgCategory(instrCRC);
  o.newThread(1);
  o.endThread(1);
  o.writeToReport("x");
  o.addMiscData("y");
  o.instrStop(instrDETAIL);
  EXPECT_EQ(INSTR_OK, o.getStatus());
}

TEST_F(InstrTest, ThreadsKeepTheirOwnRecords) {
  gAutoStepUsec = 100;  // every reading of the clock moves it on
  instrObject o;
  init(o, instrDETAIL);
  constexpr int kThreads = 5, kRounds = 200;
  o.instrStart(instrDETAIL);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&o] {
      for (int i = 0; i < kRounds; ++i) {
        o.beginCategory(instrFileIO);
        o.beginCategory(instrCompression);
        o.endCategory(instrCompression);
        o.endCategory(instrFileIO);
      }
      // Each thread closes its own record before it exits, and the main thread stops the class
      // only after all have been joined.
      o.endThread(static_cast<unsigned>(gettid()));
    });
  for (auto& th : threads) th.join();
  o.instrStop(instrDETAIL);
  EXPECT_EQ(INSTR_OK, o.getStatus());
  std::string r = report();
  size_t sections = 0;
  for (size_t p = r.find("Detailed Instrumentation statistics"); p != std::string::npos;
       p = r.find("Detailed Instrumentation statistics", p + 1))
    ++sections;
  // Five threads give five tables. The main thread started the class but used no category, so it
  // adds none.
  EXPECT_EQ(static_cast<size_t>(kThreads), sections);
  // Counts the rows of one category whose frequency is 200. The frequency is the last column, a
  // tab and nine places, so the final ten characters are compared. A begin lost or charged to
  // another thread would change the number.
  auto count = [&](const std::string& name) {
    int n = 0;
    for (const std::string& l : lines(r))
      if (l.rfind(name + " ", 0) == 0 && l.size() > 10 && l.substr(l.size() - 10) == "\t      200")
        ++n;
    return n;
  };
  EXPECT_EQ(kThreads, count("File I/O")) << r;
  EXPECT_EQ(kThreads, count("Compression")) << r;
}

// Built on the message fixture, not on InstrTest, so the fake clock is not set here.
class InstrNlsTest : public NlsTest {};

TEST_F(InstrNlsTest, ReportThatCannotBeOpened) {
  ASSERT_EQ(0, start("en_US.UTF-8", ZOR_NLS_DIR));
  instrObject o;
  o.instrInit("/nonexistent-dir-for-instr/x", instrDETAIL, 0);
  EXPECT_FALSE(o.isOn());
  std::vector<std::string> sev6 = Captured::of(6);
  ASSERT_EQ(1u, sev6.size());
  EXPECT_NE(std::string::npos, sev6[0].find("QJS9178E"));
  EXPECT_NE(std::string::npos, sev6[0].find("Instrumentation"));
  EXPECT_NE(std::string::npos, sev6[0].find("/nonexistent-dir-for-instr/zorinstr.report.p"));
  EXPECT_NE(std::string::npos, sev6[0].find("No such file or directory"));
  // After the failed open the object is off, and these calls must simply return.
  o.instrStart(instrDETAIL);
  o.beginCategory(instrFileIO);
  o.instrStop(instrDETAIL);
}

TEST_F(InstrNlsTest, SymbolicLinkReportIsRefused) {
  ASSERT_EQ(0, start("en_US.UTF-8", ZOR_NLS_DIR));
  TraceTempDir d;
  std::string target = d.file("target");
  std::string link = d.file("zorinstr.report.p" + std::to_string(getpid()));
  // The link takes the very name the report will get, and its target does not exist. Opening
  // through the link would create the target, so its absence below shows that the link was not
  // followed.
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  instrObject o;
  o.instrInit(d.file("x").c_str(), instrDETAIL, 0);
  EXPECT_FALSE(o.isOn());
  EXPECT_FALSE(traceFileExists(target));
  EXPECT_EQ(1u, Captured::of(6).size());
}

}  // namespace
