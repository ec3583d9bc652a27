// The system-object requests a consumer collected: each one's restore list is built
// from its alternate source, the first failure stops them all and is the controller's
// code, and only when every list was built does the restore loop run, on the last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ba/restore/restcons.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restroad.h"
#include "common/filem/fmname.h"
#include "common/rs/rsrequest.h"

namespace {

// The stub functions below take no context argument, so they leave what they saw in these globals.
// SetUp resets them, or one test's calls would count in the next.
std::vector<std::string> gSources;
std::vector<RestoreSpec_t*> gLooped;
// Zero-based number of the recordPre call that fails; -1 matches no call, so every list is built.
int gFailAt = -1;

int noSetup(RestorePrivObject_t*, RestoreSpec_t*) { return 0; }
// The source is recorded before the count is read, so size minus one is this call's own number.
// With gFailAt 1 the second call finds size 2 and returns 157, and its source is still in
// gSources.
int recordPre(RestorePrivObject_t*, RestoreSpec_t* r) {
  gSources.push_back(r->srcFileSpec && r->srcFileSpec->ll ? r->srcFileSpec->ll : "");
  return static_cast<int>(gSources.size()) - 1 == gFailAt ? 157 : 0;
}
int recordLoop(RestorePrivObject_t*, RestoreSpec_t* r) {
  gLooped.push_back(r);
  return 0;
}
int noNqr(RestorePrivObject_t*, RestoreSpec_t*) { return 131; }
int noNqrEnd(RestorePrivObject_t*, RestoreSpec_t*, int, int) { return 131; }
const rpRoadFuncs_t kRoads = {noSetup, recordPre, recordLoop, noNqr, noNqrEnd, nullptr};

// Owns the request and both specifications; a null altName leaves the request without an alternate
// source.
struct SysObjRequest {
  RestoreSpec_t* s = new_RestoreSpec(-1);
  fileSpec_t* src;
  fileSpec_t* alt;
  SysObjRequest(const char* name, const char* altName)
      : src(fmNewFileSpec("/fs", "/d", name)), alt(altName ? fmNewFileSpec("/fs", "/alt", altName) : nullptr) {
    s->srcFileSpec = src;
    s->altSrcFileSpec = alt;
  }
  ~SysObjRequest() {
    // Both pointers are cleared first, so delete_RestoreSpec sees neither specification and each
    // is freed here through the struct's own pointer.
    s->srcFileSpec = nullptr;
    s->altSrcFileSpec = nullptr;
    delete_RestoreSpec(s);
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(alt);
  }
};

class SysObjRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    gSources.clear();
    gLooped.clear();
    gFailAt = -1;
    rpInstallRoadFuncs(&kRoads);
    ASSERT_EQ(list.init(), 0);
  }
  void TearDown() override { rpInstallRoadFuncs(nullptr); }
  ZccRestoreReqList list;
  ZccRestoreController ctl;
};

TEST_F(SysObjRequests, EachListIsBuiltFromTheAlternateSourceAndTheLastIsRestored) {
  // The middle request has no alternate, so its own "/two" is expected between the two alternates.
  SysObjRequest a("/one", "/altone"), b("/two", nullptr), c("/three", "/altthree");
  for (SysObjRequest* s : {&a, &b, &c}) ASSERT_EQ(list.addRequestItem(s->s, REQLIST_SYSOBJECTS), 0);
  EXPECT_EQ(ProcessSysObjRequest(&ctl, &list, REQLIST_SYSOBJECTS, nullptr, c.s), 0);
  EXPECT_EQ(gSources, (std::vector<std::string>{"/altone", "/two", "/altthree"}));
  ASSERT_EQ(gLooped.size(), 1u);
  EXPECT_EQ(gLooped[0], c.s);
  // The requests keep their own sources.
  EXPECT_EQ(a.s->srcFileSpec, a.src);
  EXPECT_EQ(c.s->srcFileSpec, c.src);
  EXPECT_EQ(ctl.getRetCode(), 0);
}

TEST_F(SysObjRequests, TheFirstFailureStopsTheRestAndIsTheControllersCode) {
  SysObjRequest a("/one", "/altone"), b("/two", "/alttwo"), c("/three", nullptr);
  for (SysObjRequest* s : {&a, &b, &c}) ASSERT_EQ(list.addRequestItem(s->s, REQLIST_SYSOBJECTS), 0);
  // Call 1 is b's: a's list returns 0, b's returns 157, and c's source is never recorded.
  gFailAt = 1;
  EXPECT_EQ(ProcessSysObjRequest(&ctl, &list, REQLIST_SYSOBJECTS, nullptr, c.s), 157);
  EXPECT_EQ(gSources, (std::vector<std::string>{"/altone", "/alttwo"}));
  EXPECT_TRUE(gLooped.empty());
  EXPECT_EQ(ctl.getRetCode(), 157);
  // The request whose build failed must also have its own source back, not the alternate.
  EXPECT_EQ(b.s->srcFileSpec, b.src);
}

TEST_F(SysObjRequests, NothingCollectedRunsNothing) {
  EXPECT_EQ(ProcessSysObjRequest(&ctl, &list, REQLIST_SYSOBJECTS, nullptr, nullptr), 0);
  EXPECT_TRUE(gSources.empty());
  EXPECT_TRUE(gLooped.empty());
}

}  // namespace
