// The trace's diagnostic services in a program that links the library and names none of
// the message system's installer: catalogue lines come out formatted and diagnostic
// lines reach the error log, from the trace's own entries and from the ground floor's.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/nls/logfile.h"
#include "common/nls/logfront.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/ut/codeset.h"
#include "common/ut/base/lowdiag.h"
#include "common/ut/trace.h"
#include "common/ut/traceobj.h"
#include "tests/common/nls/msg/saved_formats.h"
#include "tests/common/test_files.h"
#include "trace_util.h"

namespace {

TEST(TraceDiagEntries, TheMessageSystemIsInstalledWhenTheProgramIsLoaded) {
  const TrMsgEntries& m = trMsgEntries();
  EXPECT_NE(m.nlsprintf, nullptr);
  EXPECT_NE(m.nlvsprintf, nullptr);
  EXPECT_NE(m.nlprintf, nullptr);
  EXPECT_EQ(m.LogMsg, static_cast<int (*)(const char*)>(LogMsg));
  EXPECT_NE(m.nlLogvsprintf, nullptr);
  EXPECT_NE(m.zorFree, nullptr);
}

// The trace with the catalogue loaded and the error log open in the test's folder.
class TraceDiagCatalogue : public TraceFileFixture {
 protected:
  void SetUp() override {
    TraceFileFixture::SetUp();
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are removed; otherwise the
    // caller's environment could still choose the message locale.
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    zorLocale[0] = '\0';
    newDefaultNlsGlobalObject();
    ASSERT_EQ(nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat"), 0);
    errorLogFile.InitializeLogFile(0, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
    logPath = dir.file("zorerror.log");
    ASSERT_NE(errorLogFile.utOpenOutputFile(logPath.c_str()), nullptr);
    // Opened last, because openTrace takes whatever the file holds at that moment as the header,
    // and body() returns just what a test writes afterwards.
    openTrace("trace.out");
  }
  void TearDown() override {
    // TearDown runs even when an assertion ended SetUp early, so the stream may still be null
    // here.
    if (errorLogFile.stream) std::fclose(errorLogFile.stream);
    errorLogFile.stream = nullptr;
    errorLogFile.loggingOn = 0;
    nlterm();
    destroyNlsGlobalObject();
    // The locale belongs to the whole process; setting it back keeps later tests from inheriting
    // it.
    setlocale(LC_ALL, "C");
    TraceFileFixture::TearDown();
  }
  std::string log() const { return testReadFile(logPath); }

  SavedFormats formats;
  nlsReturnInfo_t info{};
  std::string logPath;
};

TEST_F(TraceDiagCatalogue, CatalogueLinesAreFormattedIntoTheTrace) {
  struct Case {
    const char* name;
    std::function<void()> write;
    std::string want;
  } cases[] = {
      {"the trace's entry", [] { trNlsPrintf(trSrcFile, 1, 1193, "/a"); },
       "QJS1193E The trace file /a is a symbolic link and cannot be used.\n"},
      {"the ground floor's entry", [] { lowTraceMsg("x.cpp", 2, 1824, "bad"); },
       "QJS1824E The trace file name 'bad' is not valid.\n"},
  };
  // body() returns the whole text since the header, so the expected text grows with the cases: the
  // second comparison wants the 1193 line followed by the 1824 line. An extra or repeated line
  // from either entry would fail it.
  std::string want;
  for (const Case& c : cases) {
    c.write();
    want += c.want;
    EXPECT_EQ(body(), want) << c.name;
  }
}

TEST_F(TraceDiagCatalogue, DiagnosticLinesReachTheErrorLog) {
  struct Case {
    const char* name;
    std::function<void()> write;
    const char* want;
  } cases[] = {
      {"the trace's entry", [] { trLogDiagMsg(trSrcFile, 1, TR_GENERAL, "trace entry %d\n", 1); },
       "DIAGNOSTIC: trace entry 1\n"},
      {"the ground floor's entry", [] { lowLog(LOWDIAG_ERROR, "x.cpp", 2, "ground floor %d\n", 2); },
       "DIAGNOSTIC: ground floor 2\n"},
  };
  for (const Case& c : cases) {
    c.write();
    // The log is read while its stream is still open, so a line has to be flushed by the time the
    // call returns. A search is used because the log may hold other text around the line.
    EXPECT_NE(log().find(c.want), std::string::npos) << c.name << ": " << log();
  }
}

TEST_F(TraceDiagCatalogue, WithoutEntriesOnlyTheTracesOwnHalfIsWritten) {
  // The call returns the table it replaces. That pointer is the way back: the table is shared by
  // the process, so it must be installed again before the test ends.
  const TrMsgEntries* installed = trInstallMsgEntries(nullptr);
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(trMsgEntries().nlvsprintf, nullptr);
  EXPECT_EQ(trNlsPrintf(trSrcFile, 1, 1193, "/a"), 0);
  trLogDiagMsg(trSrcFile, 2, TR_GENERAL, "not logged\n");
  EXPECT_EQ(trInstallMsgEntries(installed), nullptr) << "nothing was installed";
  // Both outputs are checked before the last trNlsPrintf, which writes to the trace again.
  EXPECT_EQ(body(), "");
  EXPECT_EQ(log().find("not logged"), std::string::npos) << log();
  EXPECT_GT(trNlsPrintf(trSrcFile, 3, 1193, "/a"), 0) << "the entries are back";
}

}  // namespace
