// The server table's replication state: each data type's last store date on the
// server against the one this client keeps, when the options ask for the check, and
// the mismatch logged when they ask for that.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/ba/db/nrtable.h"
#include "common/cu/cufs.h"
#include "common/fs/corrstable.h"
#include "common/nls/logfile.h"
#include "common/opt/optstore.h"
#include "common/ut/base/byteorder.h"
#include "tests/common/test_files.h"
// Defined ahead of the include below, because a header sees only the macros that exist when it is
// read.
#define ZOR_TEST_NLS_DIR ZOR_NLS_DIR
#include "tests/common/nls/msg/nls_fixture.h"

namespace {

nrOptionValues gNr;

// Copies gNr on each call, so a value changed in gNr reaches the table at its next request for
// options.
int nrOptions(nrOptionValues* out) {
  *out = gNr;
  return 0;
}

// The hour is fixed and the fields not set here stay zero, so two calls with the same day give
// equal dates. The equal-date check at the end of the last test depends on this.
nfDate day(unsigned year, unsigned mon, unsigned d) {
  nfDate x{};
  SetTwo(x.year, static_cast<unsigned short>(year));
  x.mon = static_cast<unsigned char>(mon);
  x.day = static_cast<unsigned char>(d);
  x.hour = 12;
  return x;
}

class ReplState : public ::testing::Test {
 protected:
  void SetUp() override {
    std::snprintf(gNr.path, sizeof gNr.path, "%s", dir.path().c_str());
    gNr.sizeMB = 0;
    nrSetOptionSource(nrOptions);
    // The global options pointer is kept here and put back in TearDown before opts is deleted, so
    // it does not dangle between tests.
    saved = optionsP;
    opts = new clientOptions(ctCLBackup);
    optionsP = opts;
    newNlsGlobalObject(kCallbacks, 1);
    ASSERT_EQ(nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat"), 0);
    table = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    ASSERT_NE(table, nullptr);
  }
  void TearDown() override {
    delete_CorrSTable(table);
    if (errorLogFile.stream) std::fclose(errorLogFile.stream);
    // The stream belongs to a global object that outlives the test. Left set, it would make the
    // next readAll flush a closed file.
    errorLogFile.stream = nullptr;
    errorLogFile.loggingOn = 0;
    nlterm();
    destroyNlsGlobalObject();
    optionsP = saved;
    delete opts;
    NodeReplicationTable::releaseInstance();
    nrSetOptionSource(nullptr);
  }
  // Writes the local side of the comparison. Server HOME and node NODE1 must match what add
  // passes, or the entry would not find its stored date. ASSERT_TRUE needs a void function and
  // leaves only this helper, not the calling test.
  static void store(uint32_t type, const char* fs, const nfDate& d) {
    ASSERT_TRUE(NodeReplicationTable::setLastStoreDate(type, fs, "HOME", "NODE1", &d));
  }
  // Supplies the server's side: the three dates go into the record as if a query had returned
  // them, and AddCorrItem sets replStatus from them. EXPECT is used because ASSERT cannot appear
  // in a function that returns a value.
  _CorrSInfo* add(const char* fs, const nfDate& back, const nfDate& arch, const nfDate& spmg) {
    fileSpaceInfo_t rec{};
    std::snprintf(rec.fsName, sizeof rec.fsName, "%s", fs);
    rec.lastBackOpDate = back;
    rec.lastArchOpDate = arch;
    rec.lastSpMgOpDate = spmg;
    EXPECT_EQ(table->AddCorrItem(&rec, "HOME", "REPLSRV", "NODE1"), 0);
    return table->ctFindItem(0, fs);
  }
  std::string openErrorLog() {
    errorLogFile.InitializeLogFile(0, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
    std::string path = dir.file("zorerror.log");
    EXPECT_NE(errorLogFile.utOpenOutputFile(path.c_str()), nullptr) << path;
    return path;
  }
  static std::string readAll(const std::string& path) {
    // The file is read through a second stream, so text still buffered in the log's own stream
    // must be flushed first or a fresh message could be missed.
    if (errorLogFile.stream) std::fflush(errorLogFile.stream);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TestTempDir dir{"corrsrepl_test"};
  clientOptions* opts = nullptr;
  clientOptions* saved = nullptr;
  corrSTable_t* table = nullptr;
  nlsReturnInfo_t info{};
};

TEST_F(ReplState, EachDataTypeComparedWithTheLocalStoreDateWhenChecking) {
  opts->replFailover = 1;
  store(CT_DATA_BACKUP, "/data", day(2026, 3, 1));
  store(CT_DATA_ARCHIVE, "/data", day(2026, 3, 2));
  // Backup current, archive behind, space management never stored here.
  _CorrSInfo* e = add("/data", day(2026, 3, 1), day(2026, 2, 1), day(2026, 1, 1));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->replStatus[0], CT_REPL_CURRENT);
  EXPECT_EQ(e->replStatus[1], CT_REPL_NOT_CURRENT);
  EXPECT_EQ(e->replStatus[2], CT_REPL_NOT_STORED);
  EXPECT_EQ(table->ctIsReplComplete(e, CT_DATA_BACKUP), 1);
  EXPECT_EQ(table->ctIsReplComplete(e, CT_DATA_ARCHIVE), 0);
  // Type 0 asks about all three types. The archive entry alone makes it fail, since a type that
  // was never stored does not count against completeness.
  EXPECT_EQ(table->ctIsReplComplete(e, 0), 0);
}

TEST_F(ReplState, WithoutTheCheckEveryTypeCountsAsNotStored) {
  opts->replFailover = 0;
  store(CT_DATA_BACKUP, "/data", day(2026, 3, 1));
  // The server's January date is behind the stored March date. A comparison would give
  // CT_REPL_NOT_CURRENT for backup, so the expected status shows that none was made.
  _CorrSInfo* e = add("/data", day(2026, 1, 1), day(2026, 1, 1), day(2026, 1, 1));
  ASSERT_NE(e, nullptr);
  for (uint32_t s : e->replStatus) EXPECT_EQ(s, CT_REPL_NOT_STORED);
  EXPECT_EQ(table->ctIsReplComplete(e, 0), 1);
}

TEST_F(ReplState, MismatchLoggedOnlyWhenAskedFor) {
  const std::string log = openErrorLog();
  store(CT_DATA_BACKUP, "/data", day(2026, 3, 1));
  const nfDate server = day(2026, 2, 1);
  uint32_t status = 0;
  opts->replLogMismatch = 0;
  // The return code is 0 for a match and a mismatch alike; the outcome is in status, which is set
  // whether or not logging is on.
  EXPECT_EQ(fsCompareFSQryRespTimes("/data", "HOME", "NODE1", &server, CT_DATA_BACKUP, &status, "REPLSRV"), 0);
  EXPECT_EQ(status, CT_REPL_NOT_CURRENT);
  EXPECT_EQ(readAll(log).find("2120"), std::string::npos) << readAll(log);

  opts->replLogMismatch = 1;
  EXPECT_EQ(fsCompareFSQryRespTimes("/data", "HOME", "NODE1", &server, CT_DATA_BACKUP, &status, "REPLSRV"), 0);
  EXPECT_EQ(status, CT_REPL_NOT_CURRENT);
  const std::string text = readAll(log);
  EXPECT_NE(text.find("QJS2120W"), std::string::npos) << text;
  EXPECT_NE(text.find("REPLSRV"), std::string::npos) << text;

  // An equal date is no mismatch and logs nothing more.
  const size_t before = text.size();
  const nfDate same = day(2026, 3, 1);
  EXPECT_EQ(fsCompareFSQryRespTimes("/data", "HOME", "NODE1", &same, CT_DATA_BACKUP, &status, "REPLSRV"), 0);
  EXPECT_EQ(status, CT_REPL_CURRENT);
  // The earlier warning is still in the log, so a text search would find it again. Only an
  // unchanged size shows that nothing was added.
  EXPECT_EQ(readAll(log).size(), before);
}

}  // namespace
