// A file stored whole and then as a sub-file delta (object type 9): the stand-in ties
// the delta to the whole version before it, answers the pair, and the classic restore
// applies the delta to that base.  A delta with no whole version before it is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/dc/dcobject.h"
#include "common/dc/dcreslst.h"
#include "common/ut/llist.h"
#include "common/ba/restore/restobj.h"
#include "common/unx/psdelta.h"
#include "common/ut/testflag.h"
#include "restloop_util.h"

namespace restlooptest {
namespace {

dcOptionValues& DeltaOptions() {
  static dcOptionValues v = {};
  return v;
}
int DeltaOptionSource(dcOptionValues* out) {
  *out = DeltaOptions();
  return 0;
}

std::string Lines(size_t n, const char* word) {
  std::string s;
  for (size_t i = 0; s.size() < n; i++) s += std::string(word) + " " + std::to_string(i * 7919 % 100003) + "\n";
  s.resize(n);
  return s;
}

class DeltaRestore : public StandinTree {
 protected:
  void SetUp() override {
    psSetDeltaPlatform(1);
    dcInitGlobalDeltaCompObj();
    dcOptionValues& v = DeltaOptions();
    v.subfileBackup = 1;
    snprintf(v.cachePath, sizeof v.cachePath, "%s/cache", work_.path().c_str());
    v.cacheSize = 10485760;
    dcSetOptionSource(DeltaOptionSource);
    dcSetInclExclCheck([](const char*, void*) { return 0; });
    start();
    mkdir("/d");
  }
  void TearDown() override {
    StandinTree::TearDown();
    if (list_) delete_dcListObj(list_);
    dcSetOptionSource(nullptr);
    dcSetInclExclCheck(nullptr);
    psSetDeltaPlatform(0);
  }
  // The delta that makes now of before, as the backup computes it.
  std::string Delta(const std::string& before, const std::string& now) {
    const std::string b = work_.path() + "/before", n = work_.path() + "/now", d = work_.path() + "/delta";
    EXPECT_TRUE(testWriteFile(b, before));
    EXPECT_TRUE(testWriteFile(n, now));
    std::remove(d.c_str());
    int rc = 0;
    dcObject* dc = new_dcObject(nullptr, 9, &rc);
    EXPECT_NE(dc, nullptr) << rc;
    const int made = dc ? dc->dcHPCPDiff(dc, b.c_str(), n.c_str(), d.c_str()) : rc;
    if (dc) destroy_dcObject(dc);
    EXPECT_EQ(made, 0);
    std::string stream;
    fileSpec_t* f = fmNewFileSpec(work_.path().c_str(), "", "/delta");
    Attrib a;
    memset(&a, 0, sizeof a);
    EXPECT_EQ(fioGetAttrib(f, &a, 0), 0);
    fmDeleteFileSpec(f);
    EXPECT_EQ(restorestore::BackupStream(work_.path(), "/delta", &a, &stream), 0);
    EXPECT_FALSE(stream.empty());
    return stream;
  }
  // The attributes of the source file rel as they are now.
  Attrib AttribOf(const std::string& rel) {
    const size_t cut = rel.rfind('/');
    fileSpec_t* f = fmNewFileSpec(src_.path().c_str(), rel.substr(0, cut).c_str(), rel.substr(cut).c_str());
    Attrib a;
    memset(&a, 0, sizeof a);
    EXPECT_EQ(fioGetAttrib(f, &a, 0), 0);
    fmDeleteFileSpec(f);
    return a;
  }
  // Restores use a sub-file list, as the restore controller gives them.
  void UseSubfileList() {
    list_ = new_dcListObj();
    ASSERT_NE(list_, nullptr);
    beforeBuild_ = [this](RestorePrivObject_t* o) { rmSetDcListObj(o, list_); };
  }

  TestTempDir work_{"restdelta"};
  dcListObj_t* list_ = nullptr;
};

TEST_F(DeltaRestore, TheDeltaIsAppliedToTheWholeVersionBeforeIt) {
  const std::string first = Lines(30000, "base");
  file("/d/doc", first);
  store("/d/doc");
  std::string second = first;
  second.replace(15000, 9, "a change!");
  second += "and a new last line\n";
  const std::string delta = Delta(first, second);
  file("/d/doc", second);
  storeObject("/d", "/doc", AttribOf("/d/doc"), delta, 9);
  UseSubfileList();
  Notices n;
  Request q;
  q.hl = "/d";
  q.ll = "/doc";
  ASSERT_EQ(restore(q, &n), 0);
  EXPECT_EQ(n.count(RESTCB_FAILED), 0);
  EXPECT_EQ(lastList_.size(), 2u) << "the delta and its base";
  const std::string got = testReadFile(out("/r/d/doc"));
  EXPECT_TRUE(got == second) << got.size() << " bytes restored, " << second.size() << " expected";
}

// An entry whose maker asks for no rebuild (second caller argument 1) is moved to its
// place as its delta component came, without the base applied.
TEST_F(DeltaRestore, AnEntryMarkedForNoRebuildIsMovedAsItCame) {
  const std::string first = Lines(30000, "base");
  file("/d/doc", first);
  store("/d/doc");
  std::string second = first;
  second.replace(15000, 9, "a change!");
  const std::string delta = Delta(first, second);
  file("/d/doc", second);
  storeObject("/d", "/doc", AttribOf("/d/doc"), delta, 9);
  UseSubfileList();
  int marked = 0;
  beforeRun_ = [this, &marked](RestorePrivObject_t*) {
    LinkedList_t* items = list_->items;
    for (llNode_t* n = items->llGetNextItem(items, nullptr); n; n = items->llGetNextItem(items, n)) {
      static_cast<dcListItem_t*>(items->llGetData(items, n))->callerArg2 = 1;
      ++marked;
    }
  };
  Notices n;
  Request q;
  q.hl = "/d";
  q.ll = "/doc";
  ASSERT_EQ(restore(q, &n), 0);
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(n.count(RESTCB_FAILED), 0);
  const std::string got = testReadFile(out("/r/d/doc"));
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(got[0]), 0xC5) << "the delta file itself";
  EXPECT_NE(got, second);
  // The unused base went with the private directory.
  struct stat st;
  EXPECT_NE(stat(out("/~kvttemp").c_str(), &st), 0);
  EXPECT_NE(stat((src_.path() + "/~kvttemp").c_str(), &st), 0);
}

// With the test flag DISABLEVIVAVIINTEGRATION on, a marked entry is rebuilt as any other.
TEST_F(DeltaRestore, AMarkedEntryIsRebuiltWithTheIntegrationSwitchedOff) {
  const std::string first = Lines(30000, "base");
  file("/d/doc", first);
  store("/d/doc");
  std::string second = first;
  second.replace(15000, 9, "a change!");
  const std::string delta = Delta(first, second);
  file("/d/doc", second);
  storeObject("/d", "/doc", AttribOf("/d/doc"), delta, 9);
  UseSubfileList();
  beforeRun_ = [this](RestorePrivObject_t*) {
    LinkedList_t* items = list_->items;
    for (llNode_t* n = items->llGetNextItem(items, nullptr); n; n = items->llGetNextItem(items, n))
      static_cast<dcListItem_t*>(items->llGetData(items, n))->callerArg2 = 1;
  };
  Notices n;
  Request q;
  q.hl = "/d";
  q.ll = "/doc";
  TEST_DISABLEVIVAVIINTEGRATION.on = 1;
  const int rc = restore(q, &n);
  TEST_DISABLEVIVAVIINTEGRATION.on = 0;
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(n.count(RESTCB_FAILED), 0);
  EXPECT_TRUE(testReadFile(out("/r/d/doc")) == second) << "the base applied";
}

// Two deltas against one base: the versions beyond the limit (two) go, the base stays
// while a delta needs it.
TEST_F(DeltaRestore, TheBaseOfTheActiveDeltaIsKept) {
  const std::string first = Lines(30000, "base");
  file("/d/doc", first);
  store("/d/doc");
  for (const char* change : {"change one", "change two"}) {
    std::string now = first;
    now.replace(20000, strlen(change), change);
    file("/d/doc", now);
    storeObject("/d", "/doc", AttribOf("/d/doc"), Delta(first, now), 9);
  }
  UseSubfileList();
  Notices n;
  Request q;
  q.hl = "/d";
  q.ll = "/doc";
  ASSERT_EQ(restore(q, &n), 0);
  EXPECT_EQ(n.count(RESTCB_FAILED), 0);
  std::string want = first;
  want.replace(20000, 10, "change two");
  EXPECT_TRUE(testReadFile(out("/r/d/doc")) == want);
}

TEST_F(DeltaRestore, ADeltaWithoutAWholeVersionIsRefused) {
  file("/d/doc", Lines(5000, "alone"));
  beginTxn();
  ASSERT_EQ(restorestore::StoreObject(main_.get(), fsId_, "/d", "/doc", AttribOf("/d/doc"), "delta bytes", 9), 0);
  EXPECT_EQ(restorestore::CommitTxn(main_.get()), 44);
}

}  // namespace
}  // namespace restlooptest
