// Log files: the wrapping header, wrapping at the size limit, conversions between
// the two forms, pruning by retention days, the audit lock file and the work files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/nls/nlcat.h"
#include "common/nls/fmt/nlsfmt.h"
#include "common/ut/codeset.h"
#include "common/ut/date.h"
#include "common/nls/logfile.h"
#include "common/ut/trace.h"
#include "tests/common/nls/msg/saved_formats.h"
#include "tests/common/test_files.h"
#include "trace_util.h"

namespace {

std::string header(unsigned long offset, unsigned max) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "LOGHEADERREC %-12lu%-10u Korvault 7.1.1.0              %s\n", offset, max,
                utLogBuildStamp());
  return buf;
}

// Overwrites s from at with text, growing it when needed.
void overlay(std::string& s, size_t at, const std::string& text) {
  if (s.size() < at + text.size()) s.resize(at + text.size(), '\0');
  s.replace(at, text.size(), text);
}

// The entry date of days ago in the display format.
std::string dateAgo(int days) {
  nfDate now, then;
  dateLocal(&now);
  dateIncr(&now, -days, &then);
  char d[DATE_TEXT_SIZE];
  dateFmt(&then, d, nullptr);
  return d;
}

// A 40-byte dated entry.
std::string entry(int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s 10:00:00 entry %02d ..........\n", dateAgo(0).c_str(), n);
  return buf;
}

std::vector<std::string> workFiles(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d))
    if (std::strncmp(e->d_name, "zorprune", 8) == 0) out.push_back(e->d_name);
  closedir(d);
  return out;
}

int failingReplace(const char*, const char*) { return EIO; }

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    zorLocale[0] = '\0';
    newDefaultNlsGlobalObject();
    ASSERT_EQ(nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat"), 0);
    ASSERT_FALSE(dir.path().empty());
  }
  void TearDown() override {
    close(log);
    close(errorLogFile);
    utLogReplaceFile = saved;
    nlterm();
    destroyNlsGlobalObject();
    setlocale(LC_ALL, "C");
  }
  static void close(DLogFile& l) {
    if (l.stream) std::fclose(l.stream);
    l.stream = nullptr;
    l.loggingOn = 0;
  }
  // Opens the log name with the settings given; true when it opened.
  bool open(unsigned max, unsigned retention = LOG_NEVER_PRUNE, char mode = 'D', const char* name = "zorerror.log") {
    close(log);
    log.InitializeLogFile(max, "zorerlog.pru", retention, mode, 0, 0);
    path = dir.file(name);
    return log.utOpenOutputFile(path.c_str()) != nullptr;
  }
  // An entry as LogMsg writes it, without the date it would add.
  void put(const std::string& text) {
    log.utCheckWrap(static_cast<unsigned>(text.size()));
    std::fputs(text.c_str(), log.stream);
    std::fflush(log.stream);
    log.utSetNextWrite();
  }
  std::string content() const { return testReadFile(path); }
  void wrapped(int last);
  std::string end() const { return std::string(utEndMarker()) + "\n"; }
  std::string cont() const { return std::string(utContinuedMarker()) + "\n"; }

  SavedFormats formats;
  TraceTempDir dir;
  DLogFile log;
  std::string path;
  nlsReturnInfo_t info{};
  int (*saved)(const char*, const char*) = utLogReplaceFile;
};

TEST_F(LogTest, MarkersComeFromTheCatalogue) {
  EXPECT_STREQ(utEndMarker(), "---------- END OF DATA ----------");
  EXPECT_STREQ(utContinuedMarker(), "---------- CONTINUED ----------");
}

TEST_F(LogTest, NewWrappingLogInMissingDirectoryGetsHeaderAndEndMarker) {
  ASSERT_TRUE(open(1000, LOG_NEVER_PRUNE, 'D', "a/b/zorerror.log"));
  std::string h = header(0, 1000);
  unsigned long o = h.size() + 1;
  EXPECT_EQ(content(), header(o, 1000) + "\n" + end());
  EXPECT_EQ(log.wrapping, 1);
  EXPECT_EQ(log.nextWrite, o);
  EXPECT_EQ(log.loggingOn, 1);
  EXPECT_TRUE(workFiles(dir.file("a/b")).empty());
}

// Every conversion of a pruned log to a wrapping one opens the saved-entries file, an
// empty log's too.
TEST_F(LogTest, AnEmptyPrunedLogBecomingWrappingMakesTheSavedFile) {
  path = dir.file("zorerror.log");
  testWriteFile(path, "");
  ASSERT_TRUE(open(500));
  EXPECT_TRUE(traceFileExists(dir.file("zorerlog.pru")));
  EXPECT_EQ(testReadFile(dir.file("zorerlog.pru")), "");
}

TEST_F(LogTest, NewPrunedLogIsEmpty) {
  ASSERT_TRUE(open(0, 30));
  EXPECT_EQ(content(), "");
  EXPECT_EQ(log.wrapping, 0);
}

TEST_F(LogTest, WrapsAtTheLimitAndContinuesAfterTheHeaderLine) {
  const unsigned kMax = 400;
  ASSERT_TRUE(open(kMax));
  size_t first = header(0, kMax).size();  // the header's first line
  std::string model = header(0, kMax) + "\n";
  size_t o = model.size();
  // Entries 0..5 fit; entry 6 does not and wraps.
  for (int i = 0; i < 6; ++i) {
    put(entry(i));
    overlay(model, o, entry(i));
    o += entry(i).size();
    ASSERT_EQ(content().size(), o + end().size()) << "entry " << i;
  }
  put(entry(6));
  overlay(model, o, cont());
  size_t fillAt = o + cont().size();
  std::string fill(kMax - fillAt - 1, ' ');
  fill.back() = '*';
  overlay(model, fillAt, fill + "\n");
  overlay(model, first, entry(6));
  size_t next = first + entry(6).size();
  overlay(model, next, end());
  overlay(model, 0, header(next, kMax));
  std::string got = content();
  EXPECT_EQ(got.size(), kMax);
  EXPECT_EQ(got, model);
  EXPECT_EQ(log.nextWrite, next);

  // Reopening keeps the offset and positions the stream there.
  ASSERT_TRUE(open(kMax));
  EXPECT_EQ(content(), model);
  EXPECT_EQ(std::ftell(log.stream), static_cast<long>(next));

  // Raising the maximum rewrites only the header's maximum.
  ASSERT_TRUE(open(5000));
  std::string raised = model;
  overlay(raised, LOG_HEADER_MAX_AT, "5000      ");
  EXPECT_EQ(content(), raised);

  // A maximum of 0 turns it into a plain log in time order.
  ASSERT_TRUE(open(0));
  EXPECT_EQ(content(), entry(2) + entry(3) + entry(4) + entry(5) + entry(6));
  EXPECT_EQ(log.wrapping, 0);
  EXPECT_TRUE(workFiles(dir.path()).empty());
}

// The continued marker is known by its inner characters: a marker line whose first and
// last characters were changed still ends the older pass of a conversion.
TEST_F(LogTest, ConversionKnowsTheContinuedMarkerByItsInnerCharacters) {
  const unsigned kMax = 400;
  ASSERT_TRUE(open(kMax));
  for (int i = 0; i <= 6; ++i) put(entry(i));
  close(log);
  std::string text = content();
  const std::string marker = utContinuedMarker();
  ASSERT_GT(marker.size(), 2u);
  size_t at = text.find(marker);
  ASSERT_NE(at, std::string::npos);
  text[at] = '#';
  text[at + marker.size() - 1] = '#';
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
  }
  ASSERT_TRUE(open(0));
  EXPECT_EQ(content(), entry(2) + entry(3) + entry(4) + entry(5) + entry(6));
}

// A log of maximum 400 that wrapped at entry 6 and then took entries 7 .. last.
void LogTest::wrapped(int last) {
  ASSERT_TRUE(open(400));
  for (int i = 0; i <= last; ++i) put(entry(i));
  close(log);
}

TEST_F(LogTest, ShrinkingAWrappedLogCases) {
  size_t hl = header(0, 400).size();  // 92: the first header line
  struct Case {
    const char* name;
    int last;        // entries written before the shrink
    unsigned max;    // new maximum
    int from, to;    // entries kept, oldest first
  } cases[] = {
      // Offset 132, drop 132 bytes: from offset 264 in the older pass, then the newest pass.
      {"older pass partly kept", 6, 300, 5, 6},
      // Offset 292 > 200: only the newest pass, less its first 92 + 31 bytes.
      {"newest pass alone too long", 10, 200, 10, 10},
      // Older pass of 108 bytes < 132 dropped: all of it and 24 bytes of the newest pass.
      {"older pass shorter than the drop", 10, 300, 7, 10},
  };
  for (const Case& c : cases) {
    wrapped(c.last);
    ASSERT_TRUE(open(c.max)) << c.name;
    std::string kept;
    for (int i = c.from; i <= c.to; ++i) kept += entry(i);
    unsigned long o = hl + 1 + kept.size();
    EXPECT_EQ(content(), header(o, c.max) + "\n" + kept + end()) << c.name;
    EXPECT_LE(content().size(), c.max) << c.name;
    EXPECT_EQ(log.nextWrite, o) << c.name;
    std::remove(path.c_str());
  }
  EXPECT_TRUE(workFiles(dir.path()).empty());
}

TEST_F(LogTest, LoweringTheMaximumToTheFileLengthOnlyRewritesTheHeader) {
  ASSERT_TRUE(open(2000));
  for (int i = 0; i < 3; ++i) put(entry(i));
  close(log);
  std::string before = content();
  ASSERT_TRUE(open(static_cast<unsigned>(before.size())));
  std::string want = before;
  char field[16];
  std::snprintf(field, sizeof field, "%-10zu", before.size());
  overlay(want, LOG_HEADER_MAX_AT, field);
  EXPECT_EQ(content(), want);
  EXPECT_EQ(std::ftell(log.stream), static_cast<long>(log.nextWrite));
}

TEST_F(LogTest, WideNameOpensTheSameLog) {
  log.InitializeLogFile(1000, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
  path = dir.file("wide.log");
  std::wstring wide(path.begin(), path.end());
  ASSERT_NE(log.utOpenOutputFile(wide.c_str()), nullptr);
  EXPECT_EQ(content(), header(header(0, 1000).size() + 1, 1000) + "\n" + end());
}

TEST_F(LogTest, LoweringTheMaximumKeepsTheNewestEntries) {
  ASSERT_TRUE(open(2000));
  for (int i = 0; i < 20; ++i) put(entry(i));
  size_t before = content().size();
  ASSERT_GT(before, 600u);
  ASSERT_TRUE(open(600));
  std::string got = content();
  EXPECT_LE(got.size(), 600u + header(0, 600).size());
  EXPECT_EQ(got.compare(0, header(0, 600).size() - 1, header(log.nextWrite, 600), 0, header(0, 600).size() - 1), 0);
  EXPECT_NE(got.find(entry(19)), std::string::npos);
  EXPECT_EQ(got.find("entry 00"), std::string::npos);
  EXPECT_EQ(got.compare(log.nextWrite, end().size(), end()), 0);
  EXPECT_TRUE(workFiles(dir.path()).empty());
}

TEST_F(LogTest, PrunedLogBecomesWrappingAndSavesItsEntries) {
  path = dir.file("zorerror.log");
  std::string old = entry(1) + entry(2);
  testWriteFile(path, old);
  ASSERT_TRUE(open(500));
  EXPECT_EQ(testReadFile(dir.file("zorerlog.pru")), old);
  std::string h = header(0, 500);
  EXPECT_EQ(content(), header(h.size() + 1, 500) + "\n" + end());
}

TEST_F(LogTest, PruningDropsEntriesOlderThanTheRetentionDays) {
  path = dir.file("zorerror.log");
  std::string oldPart = dateAgo(30) + " 10:00:00 thirty days ago\n" + "  continuation line\n" + dateAgo(20) +
                        " 10:00:00 twenty days ago\n" + "short\n";
  std::string keptPart = dateAgo(1) + " 10:00:00 yesterday\n" + "  kept continuation\n" + dateAgo(25) +
                         " 10:00:00 older but after a young one\n" + dateAgo(0) + " 10:00:00 today\n";
  testWriteFile(path, oldPart + keptPart);
  ASSERT_TRUE(open(0, 10, 'S'));
  EXPECT_EQ(content(), keptPart);
  EXPECT_EQ(testReadFile(dir.file("zorerlog.pru")), oldPart);
  EXPECT_EQ(log.pruneFailed, 0);
  // The log tells how many lines went.
  EXPECT_EQ(log.lastPruned, 4u);
  EXPECT_TRUE(workFiles(dir.path()).empty());
}

TEST_F(LogTest, PruningCases) {
  struct Case {
    const char* name;
    unsigned retention;
    char mode;
    bool changed;
    bool savedFile;  // the prune opened the saved-entries file (empty: nothing pruned)
  } cases[] = {
      {"never prune", LOG_NEVER_PRUNE, 'S', false, false},
      {"nothing old enough", 100, 'S', false, true},
      {"discard mode saves nothing", 10, 'D', true, false},
  };
  for (const Case& c : cases) {
    path = dir.file("zorerror.log");
    std::remove(dir.file("zorerlog.pru").c_str());
    std::string text = dateAgo(30) + " 10:00:00 old\n" + dateAgo(0) + " 10:00:00 new\n";
    testWriteFile(path, text);
    ASSERT_TRUE(open(0, c.retention, c.mode)) << c.name;
    EXPECT_EQ(content(), c.changed ? dateAgo(0) + " 10:00:00 new\n" : text) << c.name;
    EXPECT_EQ(log.lastPruned, c.changed ? 1u : 0u) << c.name;
    EXPECT_EQ(traceFileExists(dir.file("zorerlog.pru")), c.savedFile) << c.name;
    if (c.savedFile) {
      EXPECT_EQ(testReadFile(dir.file("zorerlog.pru")), "") << c.name;
    }
  }
}

// A converted log that cannot be put in place leaves the old file as it was, and the
// log opens on it.
TEST_F(LogTest, FailedCopyBackKeepsTheLogAndOpensIt) {
  ASSERT_TRUE(open(400));
  for (int i = 0; i < 8; ++i) put(entry(i));
  close(log);
  std::string wrapped = content();
  utLogReplaceFile = failingReplace;
  EXPECT_TRUE(open(0));  // conversion to a plain log
  EXPECT_EQ(content(), wrapped);
  close(log);
  EXPECT_TRUE(open(200));  // a shrunk one
  for (int i = 3; i < 8; ++i) EXPECT_NE(content().find(entry(i)), std::string::npos) << i;
  EXPECT_TRUE(workFiles(dir.path()).empty());
}

// The newest pass of a wrapped log is copied line by line as it stands, empty lines too.
TEST_F(LogTest, ConversionKeepsTheEmptyLinesOfTheNewestPass) {
  ASSERT_TRUE(open(2000));
  put(entry(1));
  put("\n");
  put(entry(2));
  close(log);
  ASSERT_TRUE(open(0));
  const std::string got = content();
  EXPECT_NE(got.find(entry(1) + "\n" + entry(2)), std::string::npos) << got;
}

// An audit lock file that cannot be made leaves the entry under the mutex alone.
TEST_F(LogTest, AuditLockWithoutItsFileHoldsTheMutex) {
  std::string name = dir.file("missing/zoraudit.log");
  std::snprintf(auditLogFile.fileName, sizeof auditLogFile.fileName, "%s", name.c_str());
  ASSERT_NE(auditLogFile.mutex, nullptr);
  ASSERT_EQ(auditLogFile.lock(), 0);
  EXPECT_FALSE(traceFileExists(name + ".lck"));
  auditLogFile.unlock();
  // The mutex was given back: the next lock gets it again.
  ASSERT_EQ(auditLogFile.lock(), 0);
  auditLogFile.unlock();
}

TEST_F(LogTest, FailedPruneCopyBackLeavesTheLogAsItWas) {
  path = dir.file("zorerror.log");
  std::string text = dateAgo(30) + " 10:00:00 old\n" + dateAgo(0) + " 10:00:00 new\n";
  testWriteFile(path, text);
  utLogReplaceFile = failingReplace;
  ASSERT_TRUE(open(0, 10));
  EXPECT_EQ(log.pruneFailed, 1);
  EXPECT_EQ(content(), text);
  EXPECT_TRUE(workFiles(dir.path()).empty());
}

TEST_F(LogTest, WorkFileNeverFollowsAPlantedLink) {
  path = dir.file("zorerror.log");
  std::string victim = dir.file("victim");
  testWriteFile(victim, "untouched\n");
  std::string planted = dir.file("zorprune" + std::to_string(getpid()) + ".log");
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  testWriteFile(path, dateAgo(30) + " 10:00:00 old\n" + dateAgo(0) + " 10:00:00 new\n");
  ASSERT_TRUE(open(0, 10));
  EXPECT_EQ(content(), dateAgo(0) + " 10:00:00 new\n");
  EXPECT_EQ(testReadFile(victim), "untouched\n");
  unlink(planted.c_str());
  EXPECT_TRUE(workFiles(dir.path()).empty());
}

TEST_F(LogTest, SymbolicLinkAsLogIsRefusedAndRemoved) {
  std::string target = dir.file("target");
  testWriteFile(target, "keep\n");
  path = dir.file("zorerror.log");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  log.InitializeLogFile(0, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
  EXPECT_EQ(log.utOpenOutputFile(path.c_str()), nullptr);
  EXPECT_EQ(log.lastError, EBADF);
  struct stat st;
  EXPECT_NE(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(testReadFile(target), "keep\n");
}

TEST_F(LogTest, BadNamesAndUnreachableDirectories) {
  log.InitializeLogFile(0, nullptr, LOG_NEVER_PRUNE, 'D', 0, 0);
  EXPECT_EQ(log.utOpenOutputFile(""), nullptr);
  std::string longName(LOG_NAME_MAX + 1, 'x');
  EXPECT_EQ(log.utOpenOutputFile(longName.c_str()), nullptr);
  std::string blocked = dir.file("plainfile");
  testWriteFile(blocked, "x");
  std::string under = blocked + "/sub/zorerror.log";
  EXPECT_EQ(log.utOpenOutputFile(under.c_str()), nullptr);
  EXPECT_EQ(log.lastError, EACCES);
}

TEST_F(LogTest, BuildPathCreatesTheChain) {
  std::string p = dir.file("x/y/z");
  EXPECT_EQ(utBuildPath(p.data()), 0);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(utBuildPath(p.data()), 0);  // existing is fine
  char empty[1] = {0};
  EXPECT_EQ(utBuildPath(empty), -1);
}

TEST_F(LogTest, AuditLockFileExcludesOtherProcesses) {
  std::string name = dir.file("zoraudit.log");
  std::snprintf(auditLogFile.fileName, sizeof auditLogFile.fileName, "%s", name.c_str());
  ASSERT_NE(auditLogFile.mutex, nullptr);
  ASSERT_EQ(auditLogFile.lock(), 0);
  std::string lck = name + ".lck";
  EXPECT_TRUE(traceFileExists(lck));
  auto othersBlocked = [&]() {
    pid_t pid = fork();
    if (pid == 0) {
      int fd = ::open(lck.c_str(), O_RDWR);
      struct flock fl{};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      int rc = fd >= 0 ? fcntl(fd, F_SETLK, &fl) : 0;
      _exit(rc == -1 ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
  };
  EXPECT_TRUE(othersBlocked());
  ASSERT_EQ(auditLogFile.unlock(), 0);
  EXPECT_FALSE(othersBlocked());
}

TEST_F(LogTest, LogMsgWritesDatedEntriesThatWrap) {
  errorLogFile.InitializeLogFile(300, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
  path = dir.file("zorerror.log");
  ASSERT_NE(errorLogFile.utOpenOutputFile(path.c_str()), nullptr);
  std::string text = "a message of some length to fill the log\n";
  // Two entries fit after the header; the third wraps.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(LogMsg(text.c_str()), static_cast<int>(20 + text.size())) << i;
  EXPECT_EQ(content().size(), 300u);
  EXPECT_NE(content().find(cont()), std::string::npos);
  for (int i = 3; i < 10; ++i) EXPECT_EQ(LogMsg(text.c_str()), static_cast<int>(20 + text.size())) << i;
  std::string got = content();
  EXPECT_EQ(got.size(), 300u);
  unsigned long o = std::strtoul(got.c_str() + LOG_HEADER_OFFSET_AT, nullptr, 10);
  EXPECT_EQ(got.compare(o, end().size(), end()), 0);
  EXPECT_EQ(got.compare(o - text.size(), text.size(), text), 0);
}

TEST_F(LogTest, LogMsgOnAClosedLogWritesNothing) {
  EXPECT_EQ(LogMsg("nothing\n"), 0);
  EXPECT_EQ(LogMsg(static_cast<const char*>(nullptr)), 109);
}

TEST_F(LogTest, DiagnosticMessagesReachTheErrorLog) {
  errorLogFile.InitializeLogFile(0, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
  path = dir.file("zorerror.log");
  ASSERT_NE(errorLogFile.utOpenOutputFile(path.c_str()), nullptr);
  trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "diagnostic number %d\n", 42);
  std::string got = content();
  EXPECT_NE(got.find("DIAGNOSTIC: "), std::string::npos) << got;
  EXPECT_NE(got.find("diagnostic number 42\n"), std::string::npos) << got;
  EXPECT_EQ(got.compare(0, 10, dateAgo(0)), 0) << got;
}

std::string fmtMsg(unsigned num, ...) {
  va_list ap;
  va_start(ap, num);
  char* text = nullptr;
  nlvsprintf(&text, num, ap);
  va_end(ap);
  std::string out = text ? text : "<none>";
  if (text) zorFree(text, __FILE_NAME__, __LINE__);
  return out;
}

// The inserts of the shared messages, in the types their callers pass.
TEST_F(LogTest, SharedMessagesTakeTheirCallersInserts) {
  struct Case {
    const char* name;
    std::string got, want;
  } cases[] = {
      {"361", fmtMsg(361), "DIAGNOSTIC: "},
      {"1190", fmtMsg(1190, "/l", "/t"), "QJS1190E The symbolic link /l pointing to /t was removed; it may not be used as an output file.\n"},
      {"1191", fmtMsg(1191, "/l", nullptr), "QJS1191E The symbolic link /l could not be removed; it may not be used as an output file.\n"},
      {"1193", fmtMsg(1193, "/l", nullptr), "QJS1193E The trace file /l is a symbolic link and cannot be used.\n"},
      {"1824", fmtMsg(1824, "bad", nullptr), "QJS1824E The trace file name 'bad' is not valid.\n"},
      {"11230", fmtMsg(11230), "Trace classes that are on:\n"},
      {"21151", fmtMsg(21151, 3, 4096, "f.cpp", 12), "Memory pool 3 created with an increment of 4096 bytes by f.cpp(12).\n"},
      {"21154", fmtMsg(21154, 3, "f.cpp", 12), "Memory pool 3 destroyed by f.cpp(12).\n"},
      {"21157", fmtMsg(21157, 3, 5000000000L), "QJS1157E Memory pool 3 could not supply 5000000000 bytes.\n"},
      {"21158", fmtMsg(21158, 5000000000L, 3), "5000000000 bytes allocated from memory pool 3.\n"},
      {"21159", fmtMsg(21159, "txt", 3), "QJS1159E The text 'txt' could not be copied into memory pool 3.\n"},
      {"21162", fmtMsg(21162, 2, 8192L, 100L), "  chunk 2: size 8192, free 100\n"},
      {"21163", fmtMsg(21163, 1L, 2L, 3L, 4L), "  total 1 bytes, payload 2, free 3, used 4\n"},
      {"21652", fmtMsg(21652, 7, 5, 1), "  7 empty buckets; buckets with more than 5 entries: 1\n"},
      {"1398", fmtMsg(1398, "/x", 13, "Permission denied"), "QJS1398E Unable to open the log file /x: errno = 13, Permission denied\n"},
      {"1530", fmtMsg(1530, 25000UL), "QJS1530I 25000 lines copied.\n"},
      {"2046", fmtMsg(2046, "No space", 28, "/a.log"), "QJS2046E Audit logging stopped: No space (errno 28) while writing to /a.log.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

}  // namespace
