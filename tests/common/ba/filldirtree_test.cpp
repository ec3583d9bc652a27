// The fetch of the server's known objects before an incremental walk: with the disk
// cache in use the status hears that the cache is filled, whatever the fetch answered.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ba/cache/bacache.h"
#include "common/ba/rec/baspec.h"
#include "common/ba/scan/bascan.h"
#include "common/ba/status/txnblock.h"
#include "common/ba/txn/baobj.h"
#include "common/filem/fmname.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/instr.h"
#include "tests/common/db/dbtest_util.h"
#include "tests/common/test_files.h"

namespace {

std::vector<int> gCodes;
int record(int code, TxnBlock*, void*) {
  gCodes.push_back(code);
  return RC_CONTINUE;
}

TEST(FillDirTree, TheCacheFilledIsSaidOnlyWithTheDiskCache) {
  fileSpec_t* name = fmNewFileSpec("/vol", "/", "*");
  ASSERT_NE(name, nullptr);
  for (int inUse : {0, 1}) {
    SCOPED_TRACE(inUse ? "with the disk cache" : "without it");
    gCodes.clear();
    backupPrivObject_t obj;
    memset(&obj, 0, sizeof obj);
    obj.statusCallback = record;
    backupSpec req = baInitDefaultSpec(name, backType_Incremental);
    req.diskCacheInUse = inUse;
    // No session: the fetch itself fails at once, and its code comes back.
    EXPECT_EQ(FillDirTree(&obj, 1, &req), RC_INVALID_PARM);
    EXPECT_EQ(gCodes, inUse ? std::vector<int>{BA_CB_CACHE_ADD_DONE} : std::vector<int>{});
  }
  fmDeleteFileSpec(name);
}

// Opening the disk cache says so with a status record (code 83) of kind 39 that names
// the request's object: the record is read as a status record, not as an object's.
StatusCallbackInfo gStatus;
int gStatusCalls = 0;
int recordStatus(int code, TxnBlock* b, void*) {
  gCodes.push_back(code);
  if (code == BA_CB_STATUS && b) {
    memcpy(&gStatus, b, sizeof gStatus);
    ++gStatusCalls;
  }
  return RC_CONTINUE;
}

TEST(DiskCacheOpen, ReportsStatusKind39ForTheRequest) {
  dbtest::TempDir dir;
  fileSpec_t* name = fmNewFileSpec(dir.path().c_str(), "", "/*");
  ASSERT_NE(name, nullptr);
  gCodes.clear();
  gStatusCalls = 0;
  backupPrivObject_t obj;
  memset(&obj, 0, sizeof obj);
  obj.statusCallback = recordStatus;
  backupSpec req = baInitDefaultSpec(name, backType_Incremental);
  req.isEntireFilespace = 1;
  req.diskCacheMethod = 1;
  snprintf(req.diskCacheLocation, sizeof req.diskCacheLocation, "%s", dir.path().c_str());
  ASSERT_EQ(BaInitDiskCache(&obj, &req), 0);
  EXPECT_EQ(req.diskCacheInUse, 1);
  ASSERT_EQ(gStatusCalls, 1);
  EXPECT_EQ(gStatus.subCode, 39);
  EXPECT_EQ(gStatus.fileSpec, name);
  EXPECT_EQ(gCodes, std::vector<int>{BA_CB_STATUS});
  baCloseDiskCache(&req);
  fmDeleteFileSpec(name);
}

// A record the walk never met is expired and reported as processed, whatever the
// expiration answered; the expiration's code is the answer.
TEST(ExpireUnmet, ReportedAsProcessedAndAnsweredWithTheExpirationsCode) {
  fileSpec_t* name = fmNewFileSpec("/vol", "/", "/*");
  ASSERT_NE(name, nullptr);
  struct Row {
    const char* why;
    uint32_t classId;
    int want;
  };
  // Without a producer the rebinding of a version of a class without its copy group fails.
  const Row rows[] = {{"class id 0 is never expired", 0, 0}, {"the expiration fails", 5, RC_INVALID_PARM}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    gCodes.clear();
    backupPrivObject_t obj;
    memset(&obj, 0, sizeof obj);
    obj.statusCallback = record;
    backupSpec req = baInitDefaultSpec(name, backType_Incremental);
    baExpireCtx ctx{};
    ctx.obj = &obj;
    ctx.req = &req;
    baCacheRecord rec{};
    rec.attrib.mcNum = r.classId;
    char full[] = "/dir/gone.txt";
    EXPECT_EQ(baExpireCallBack(full, &rec, &ctx), r.want);
    EXPECT_EQ(gCodes, std::vector<int>{BA_CB_PROCESSED});
  }
  fmDeleteFileSpec(name);
}

// The number of times the report's change lines say a category was entered.
int timesEntered(const std::string& report, const std::string& name) {
  const std::string line = "Begin: " + name + ",";
  int times = 0;
  for (size_t at = report.find(line); at != std::string::npos; at = report.find(line, at + 1)) ++times;
  return times;
}

// The fetch of the known directories (mode 2) runs under the category of the server's
// directories, that of the known files (mode 1) under the server's files.  The change
// lines are counted: a fetch that fails at once may take no measurable time, and a
// thread without time has no table of its categories.
TEST(FillDirTree, EachModeRunsUnderItsOwnInstrumentationCategory) {
  dbtest::TempDir dir;
  instrObj.instrInit((dir.path() + "/any").c_str(), instrDETAIL, 1);
  ASSERT_TRUE(instrObj.isOn());
  instrObj.instrStart(instrDETAIL);
  fileSpec_t* name = fmNewFileSpec("/vol", "/", "*");
  ASSERT_NE(name, nullptr);
  backupPrivObject_t obj;
  memset(&obj, 0, sizeof obj);
  backupSpec req = baInitDefaultSpec(name, backType_Incremental);
  EXPECT_EQ(FillDirTree(&obj, 2, &req), RC_INVALID_PARM);
  EXPECT_EQ(FillDirTree(&obj, 1, &req), RC_INVALID_PARM);
  EXPECT_EQ(FillDirTree(&obj, 1, &req), RC_INVALID_PARM);
  instrObj.instrStop(instrDETAIL);
  instrObj.instrInit((dir.path() + "/any").c_str(), 0, 0);
  fmDeleteFileSpec(name);
  const std::string report = testReadFile(dir.path() + "/zorinstr.report.p" + std::to_string(getpid()));
  EXPECT_EQ(timesEntered(report, "Query Server Dirs"), 1) << report;
  EXPECT_EQ(timesEntered(report, "Query Server Files"), 2) << report;
}

}  // namespace
