// Test flags and the diagnostic trace services.
#include "common/ut/testflag.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "common/ut/trace.h"
#include "common/ut/traceobj.h"
#include "trace_util.h"

using TestFlags = TraceFixture;

// The table ends at a row with a null name, which stops the walk. Names and records go into sets,
// so a duplicate would make a set smaller than the row count.
TEST(TestFlagTable, Has510UniqueRowsInOrder) {
  std::set<std::string> names;
  std::set<TestFlag*> recs;
  int rows = 0;
  for (TestClass* c = TestClassTable; c->name; ++c, ++rows) {
    names.insert(c->name);
    recs.insert(c->flag);
  }
  EXPECT_EQ(510, rows);
  EXPECT_EQ(510u, names.size());
  EXPECT_EQ(510u, recs.size());
  EXPECT_STREQ("ACCEPTDURATIONTIME", TestClassTable[0].name);
  EXPECT_STREQ("FX5177", TestClassTable[509].name);
  // The flags are global and this test has no fixture, so it clears TCASTOP itself before any
  // other test can see it.
  EXPECT_EQ(0, trProcTestFlags("TCASTOP"));
  EXPECT_EQ(1, TEST_TCASTOP.on);
  trClearTestFlags();
  EXPECT_EQ(&TEST_DISABLE_DIAG_LOGMSGS, TestClassTable[80].flag);
  EXPECT_STREQ("DISABLEDIAGLOGMSGS", TestClassTable[80].name);
  // These two rows are not in alphabetical order, so sorting the table would move them and break
  // the fixed indexes checked here.
  EXPECT_STREQ("AGENTTIMEOUT", TestClassTable[12].name);
  EXPECT_STREQ("AGENTSTARTTIMEOUT", TestClassTable[13].name);
}

TEST_F(TestFlags, NameNumberAndQuotedText) {
  // The three forms of a token are a bare name, a name with a number and a name with quoted text.
  // Names match in any case, and blanks inside the quotes do not end the token.
  ASSERT_EQ(0, trProcTestFlags("nodata MAXPRODUCERS:30 SSLTLSCIPHER:\"AES 256 GCM\""));
  EXPECT_EQ(1, TEST_NODATA.on);
  EXPECT_EQ(0, TEST_NODATA.value);
  EXPECT_EQ(nullptr, TEST_NODATA.text);
  EXPECT_EQ(1, TEST_MAXPRODUCERS.on);
  EXPECT_EQ(30, TEST_MAXPRODUCERS.value);
  EXPECT_EQ(1, TEST_SSLTLSCIPHER.on);
  EXPECT_EQ(0, TEST_SSLTLSCIPHER.value);
  ASSERT_NE(nullptr, TEST_SSLTLSCIPHER.text);
  EXPECT_STREQ("AES 256 GCM", TEST_SSLTLSCIPHER.text);
}

TEST_F(TestFlags, InstrumentClasses) {
  // The value is a bit mask: the two classes together give 5.
  ASSERT_EQ(0, trProcTestFlags("INSTRUMENT:detail/DBOPS"));
  EXPECT_EQ(1, TEST_INSTRUMENT.on);
  EXPECT_EQ(5, TEST_INSTRUMENT.value);
  // The second call replaces the mask. Adding to it would give 5 | 2 = 7, not 2.
  ASSERT_EQ(0, trProcTestFlags("instrument:Api"));
  EXPECT_EQ(2, TEST_INSTRUMENT.value);
  EXPECT_EQ(-1, trProcTestFlags("INSTRUMENT:DETAIL/BOGUS"));
}

TEST_F(TestFlags, AllWithANumber) {
  ASSERT_EQ(0, trProcTestFlags("ALL:2"));
  for (TestClass* c = TestClassTable; c->name; ++c) {
    EXPECT_EQ(1, c->flag->on) << c->name;
    EXPECT_EQ(2, c->flag->value) << c->name;
  }
}

TEST_F(TestFlags, BadTokensStopTheListAndKeepEarlierFlags) {
  // NODATA comes before the bad token in each list and FULLINCR after it, so the two flags show
  // where processing stopped.
  struct {
    const char* what;
    const char* list;
  } cases[] = {
      {"number followed by a letter", "NODATA TIMEOUT:30x FULLINCR"},
      {"unknown name", "NODATA NOSUCHFLAG FULLINCR"},
      {"unterminated quote", "NODATA SSLCERTDNS:\"abc FULLINCR"},
      {"quote inside the text", "NODATA SSLCERTDNS:\"a\"b\" FULLINCR"},
      {"empty number", "NODATA TIMEOUT: FULLINCR"},
      {"negative number", "NODATA TIMEOUT:-4 FULLINCR"},
      {"number too large", "NODATA TIMEOUT:99999999999 FULLINCR"},
  };
  for (auto& c : cases) {
    // Without this, NODATA left on by the previous case would hide a failure in this one.
    trClearTestFlags();
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, trProcTestFlags(c.list)) << c.what;
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << c.what;
    EXPECT_EQ(1, TEST_NODATA.on) << c.what;
    EXPECT_EQ(0, TEST_FULLINCR.on) << c.what;
  }
}

TEST_F(TestFlags, DisableConsistentRcSetsItsCompanions) {
  // Set by hand, so that the check for 0 below proves that the token switches it off.
  TEST_SHOWALLCONSISTENTRC.on = 1;
  ASSERT_EQ(0, trProcTestFlags("DISABLECONSISTENTRC"));
  EXPECT_EQ(1, TEST_IGNOREPRESCHEDULECMD.on);
  EXPECT_EQ(1, TEST_IGNOREPOSTSCHEDULECMD.on);
  EXPECT_EQ(0, TEST_SHOWALLCONSISTENTRC.on);
}

TEST_F(TestFlags, OtherTableIsLeftAlone) {
  TestFlag a{}, b{};
  // A caller's table also ends with a null name. It reuses a name that has companions in the
  // built-in table, to show that the companions do not follow from the name alone.
  TestClass table[] = {{"ONE", &a}, {"DISABLECONSISTENTRC", &b}, {nullptr, nullptr}};
  ASSERT_EQ(0, trProcTestFlags("one:7 disableconsistentrc", table));
  EXPECT_EQ(7, a.value);
  EXPECT_EQ(1, b.on);
  EXPECT_EQ(0, TEST_IGNOREPRESCHEDULECMD.on);
  // NODATA exists in the built-in table, but the lookup does not fall back to it.
  EXPECT_EQ(-1, trProcTestFlags("NODATA", table));
}

TEST_F(TestFlags, EmptyListAndErrno) {
  // Neither a list of blanks, which succeeds as empty, nor a failing list may change errno.
  errno = EROFS;
  EXPECT_EQ(0, trProcTestFlags("   "));
  EXPECT_EQ(-1, trProcTestFlags("BOGUS"));
  EXPECT_EQ(EROFS, errno);
}

TEST_F(TestFlags, CreationClearsEveryFlag) {
  ASSERT_EQ(0, trProcTestFlags("NODATA:3 SSLCERTDNS:\"x\""));
  // The checks stand between deletion and creation, so they show that the flags are already
  // cleared once the object is deleted.
  delete_TraceObject();
  EXPECT_EQ(0, TEST_NODATA.on);
  EXPECT_EQ(0, TEST_NODATA.value);
  EXPECT_EQ(nullptr, TEST_SSLCERTDNS.text);
  ASSERT_EQ(0, new_TraceObject(ctCLBackup, 0, trTIDProc));
}

TEST_F(TestFlags, ReplacingATextFreesTheOldOne) {
  // The same flag is set three times in one list: text, other text, then a number, which drops the
  // text. The checks see only the final state; a lost string would show up under a leak checker.
  ASSERT_EQ(0, trProcTestFlags("SSLCERTDNS:\"one\" SSLCERTDNS:\"two\" SSLCERTDNS:5"));
  EXPECT_EQ(nullptr, TEST_SSLCERTDNS.text);
  EXPECT_EQ(5, TEST_SSLCERTDNS.value);
}

TEST_F(TestFlags, QueryPrintsEveryName) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, trQueryTestFlags());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, out.find("Test Class Table:\nACCEPTDURATIONTIME, ADLDAPNTDSPATH, "));
  // Finding the last two names exactly their own length before the end proves that nothing follows
  // them and that they occur only there.
  EXPECT_EQ(out.size() - strlen("VSSRESTOREFAILOVER, FX5177\n"), out.find("VSSRESTOREFAILOVER, FX5177\n"));
}

class TraceDiag : public TraceFileFixture {
 protected:
  void open() { openTrace("diag.trc"); }
};

TEST_F(TraceDiag, PrintEnabledTestFlags) {
  open();
  ASSERT_EQ(0, trProcTestFlags("NODATA TIMEOUT:30 SSLCERTDNS:\"a b\" INSTRUMENT:DBOPS/DETAIL"));
  trPrintEnabledTestFlags();
  // The output does not follow the order of the list: INSTRUMENT was given last but is printed
  // first, and its classes come out as DETAIL DBOPS. Quotes are dropped from the text.
  EXPECT_EQ("Current testflags enabled: \nINSTRUMENT:DETAIL DBOPS \nNODATA\nSSLCERTDNS:a b\nTIMEOUT:30\n",
            body());
}

TEST_F(TraceDiag, LogDiagMsgTracesUnderErrorOrAClassBit) {
  open();
  // With the error class off, the class flag decides. Bit 2 alone is not enough, while 6 = 4 + 2
  // traces because of bit 4.
  struct {
    const char* what;
    unsigned char error, classFlag;
    bool traced;
  } cases[] = {
      {"error class on", 1, 0, true},
      {"class flag set", 0, 1, true},
      {"only bit 2", 0, 2, false},
      {"bits 2 and 4", 0, 6, true},
      {"nothing", 0, 0, false},
  };
  for (auto& c : cases) {
    TR_ERROR = c.error;
    // The file grows from case to case, so each case compares only what was added after this
    // point. "diag 1\n" has 7 characters, which is also the return code.
    std::string before = body();
    errno = ENOTDIR;
    int rc = trLogDiagMsg(trSrcFile, 9, c.classFlag, "diag %d\n", 1);
    EXPECT_EQ(ENOTDIR, errno) << c.what;
    EXPECT_EQ(c.traced ? 7 : 0, rc) << c.what;
    EXPECT_EQ(c.traced ? "diag 1\n" : "", body().substr(before.size())) << c.what;
  }
}

TEST_F(TraceDiag, LogDiagMsgWithSourcePositionAndWideFormat) {
  open();
  TR_PREFIX = 1;
  TR_ERROR = 1;
  // The result counts the 8 characters of "wide ok\n" and leaves out the source position before
  // them.
  EXPECT_EQ(8, trLogDiagMsg(trSrcFile, 33, 0, L"wide %ls\n", L"ok"));
  EXPECT_EQ("testflag_test.cpp   (  33): wide ok\n", body());
}

TEST_F(TraceDiag, DisabledDiagMessagesWithTracingOffWriteNothing) {
  open();
  trStopTracing();
  // The error class and the class flag would both ask for output here, so the empty body comes
  // from the stopped trace and the disabling flag.
  TR_ERROR = 1;
  ASSERT_EQ(0, trProcTestFlags("DISABLEDIAGLOGMSGS"));
  EXPECT_EQ(0, trLogDiagMsg(trSrcFile, 1, 1, "nothing\n"));
  EXPECT_EQ("", body());
}

TEST_F(TraceDiag, StatusReportIntoABuffer) {
  open();
  ASSERT_EQ(0, trEnable("ERROR FILEOPS", 0));
  char out[TR_STATUS_BUF_SIZE] = "";
  ASSERT_EQ(0, trStatus('e', out));
  std::string s = out;
  // A position of 0 fixes the order and spacing of the whole heading, not just its presence.
  EXPECT_EQ(0u, s.find("  TRACEFILE:    " + path + "\n  TRACEMAX :    0\n  TRACESEGSIZE: 0\n"
                       "  TRACE STATUS: Enabled\n\n"));
  EXPECT_NE(std::string::npos, s.find("  ERROR\n"));
  EXPECT_NE(std::string::npos, s.find("  FILEOPS\n"));
  EXPECT_EQ(std::string::npos, s.find("  PREFIX\n"));
  EXPECT_EQ(std::string::npos, s.find("  DIROPS\n"));

  // Emptied before the next report, so that the checks read only that report.
  out[0] = '\0';
  ASSERT_EQ(0, trStatus('g', out));
  s = out;
  // Report 'g' shows classes that are off as well, two to a line. ERROR and ACTIVEDIR are the
  // first two names of the class table.
  std::string pair = "  ERROR                  ON        ACTIVEDIR              OFF\n";
  EXPECT_NE(std::string::npos, s.find(pair)) << s.substr(0, 400);
  EXPECT_EQ('\n', s.back());

  out[0] = '\0';
  // An unknown report letter is no error, but no class is listed.
  ASSERT_EQ(0, trStatus('x', out));
  EXPECT_EQ(std::string::npos, std::string(out).find("ERROR"));
}

TEST_F(TraceDiag, StatusReportIsBounded) {
  open();
  char out[64];
  memset(out, 0, sizeof out);
  char guard[16];
  memset(guard, 'G', sizeof guard);
  // The limit includes the terminator: 40 bytes hold 39 characters. The buffer is larger and
  // zeroed, so writing beyond the limit would give a longer string.
  ASSERT_EQ(0, trStatus('g', out, 40));
  EXPECT_EQ(39u, strlen(out));
  for (char g : guard) EXPECT_EQ('G', g);
}

TEST_F(TraceDiag, CatalogueMessageWithoutCatalogueWritesNothing) {
  open();
  TR_ERROR = 1;
  errno = ENOLCK;
  EXPECT_EQ(0, trNlsPrintf(trSrcFile, 1, 11230));
  EXPECT_EQ(0, trNlsLogPrintf(trSrcFile, 1, 0, 11231));
  EXPECT_EQ(ENOLCK, errno);
  EXPECT_EQ("", body());
}
