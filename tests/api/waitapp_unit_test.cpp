// The report and remote-operation calls leave the calling thread's instrumentation in
// "Waiting on App" on every way out, also when they refuse their records at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "api/zorapi.h"
#include "common/ut/svc/instr.h"
#include "tests/common/test_files.h"

namespace {

struct Row {
  const char* call;
  categories before;
  const char* beforeName;
  std::function<int16_t()> run;
};

TEST(WaitingOnApp, EveryReportAndRemoteCallSwitchesTheCategoryOnItsWayOut) {
  TestTempDir dir("waitapp");
  ASSERT_FALSE(dir.path().empty());
  instrObj.instrInit((dir.path() + "/any.name").c_str(), instrAPI, 1);
  ASSERT_TRUE(instrObj.isOn());
  instrObj.instrStart(instrAPI);
  const Row rows[] = {
      {"kvtAddPGScan", instrAPIQuery, "API Query", [] { return kvtAddPGScan(nullptr, nullptr); }},
      {"zorUpdPlatRel", instrAPIMisc, "API Misc", [] { return zorUpdPlatRel(nullptr, nullptr); }},
      {"kvtRemoteInit", instrAPISendData, "API Send Data", [] { return kvtRemoteInit(0, nullptr, nullptr); }},
      {"kvtLoadToc", instrAPIGetData, "API Get Data", [] { return kvtLoadToc(0, nullptr, nullptr); }},
  };
  for (const Row& r : rows) {
    instrObj.beginCategory(r.before);
    EXPECT_NE(r.run(), 0) << r.call;
    instrObj.endCategory(instrWaitingOnApp);
  }
  instrObj.instrStop(instrAPI);
  const std::string report = testReadFile(dir.file("zorinstr.report.p" + std::to_string(getpid())));
  for (const Row& r : rows)
    EXPECT_NE(report.find(std::string("Replace: ") + r.beforeName + ", With: Waiting on App"), std::string::npos)
        << r.call << "\n" << report;
}

}  // namespace
