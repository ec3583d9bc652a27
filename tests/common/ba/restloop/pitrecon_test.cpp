// Point-in-time reconciliation against the stand-in: a folder holding the newest state
// is brought back to an earlier moment; an object deleted since comes back, one made
// since goes (only with the deletion passes), and directories go deepest first.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "common/ba/restore/restgroup.h"
#include "common/filem/fmname.h"
#include "restloop_util.h"

namespace {

nfDate pitDate(time_t t) {
  struct tm g;
  gmtime_r(&t, &g);
  nfDate d{};
  SetTwo(d.year, static_cast<uint16_t>(g.tm_year + 1900));
  d.mon = static_cast<unsigned char>(g.tm_mon + 1);
  d.day = static_cast<unsigned char>(g.tm_mday);
  d.hour = static_cast<unsigned char>(g.tm_hour);
  d.min = static_cast<unsigned char>(g.tm_min);
  d.sec = static_cast<unsigned char>(g.tm_sec);
  return d;
}

bool pitExists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

class PitRecon : public restlooptest::StandinTree {
 protected:
  // a and b now; two days later c and the folder d/e/f are made and b deleted.  The
  // folder out() holds the newest state: a, c and d/e/f.
  void history() {
    ASSERT_NO_FATAL_FAILURE(start());
    mkdir("/t");
    file("/t/a", "aaa");
    file("/t/b", "bbb");
    store("/t");
    store("/t/a");
    store("/t/b");
    ASSERT_NO_FATAL_FAILURE(restartWith("clock_offset_days 2"));
    file("/t/c", "ccc");
    mkdir("/t/d");
    mkdir("/t/d/e");
    mkdir("/t/d/e/f");
    store("/t/c");
    store("/t/d");
    store("/t/d/e");
    store("/t/d/e/f");
    beginTxn();
    fileSpec_t* b = fmNewFileSpec("/fs", "/t", "/b");
    fmSetfsID(b, fsId_);
    ASSERT_EQ(cuBackDel(main_.get(), b, 1, 1), 0);
    fmDeleteFileSpec(b);
    endTxn();
    ASSERT_EQ(::mkdir(out("/t").c_str(), 0755), 0);
    ASSERT_TRUE(testWriteFile(out("/t/a"), "aaa"));
    ASSERT_TRUE(testWriteFile(out("/t/c"), "ccc"));
    for (const char* d : {"/t/d", "/t/d/e", "/t/d/e/f"}) ASSERT_EQ(::mkdir(out(d).c_str(), 0755), 0);
  }
  int reconcile(int deleteFlag) {
    std::unique_ptr<RestorePrivObject_t, restlooptest::ObjFree> o(
        new_RestoreObj(main_.get(), 0, restlooptest::recordNotice, &notices_));
    ZccRestoreGlobalData g;
    rmSetRestGlobalData(o.get(), &g);
    rmSetActiveState(o.get(), 255);
    rmSetObjectType(o.get(), 255);
    fileSpec_t* src = fmNewFileSpec("/fs", "", "");
    fmSetfsID(src, fsId_);
    fileSpec_t* dest = fmNewFileSpec(out_.path().c_str(), "", "");
    const time_t now = time(nullptr);
    const int rc = rpDoPitRecon(o.get(), "NODE1", src, dest, fsId_, pitDate(now + 3 * 86400), pitDate(now + 86400),
                                deleteFlag, 0);
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dest);
    return rc;
  }
  restlooptest::Notices notices_;
};

TEST_F(PitRecon, TheFolderIsBroughtBackToTheEarlierMoment) {
  ASSERT_NO_FATAL_FAILURE(history());
  EXPECT_EQ(reconcile(1), 0) << node_.Log();
  EXPECT_TRUE(pitExists(out("/t/a")));
  EXPECT_EQ(testReadFile(out("/t/b")), "bbb") << "the object deleted since comes back";
  EXPECT_FALSE(pitExists(out("/t/c"))) << "the file made since goes";
  EXPECT_FALSE(pitExists(out("/t/d"))) << "the folders made since go, deepest first";
}

TEST_F(PitRecon, WithoutTheDeletionPassesNothingLocalGoes) {
  ASSERT_NO_FATAL_FAILURE(history());
  EXPECT_EQ(reconcile(0), 0) << node_.Log();
  EXPECT_EQ(testReadFile(out("/t/b")), "bbb");
  EXPECT_TRUE(pitExists(out("/t/c")));
  EXPECT_TRUE(pitExists(out("/t/d/e/f")));
}

// The two specifications of an object to restore carry the answer's code-set value,
// path and name; the file-space id of the answer goes to the source only.
TEST(PitReconAnswer, BothCopiesTakeTheAnswersCodeSetAndNames) {
  fileSpec_t* src = fmNewFileSpec("/fs", "", "");
  fmSetfsID(src, 7);
  fmSetFsCsType(src, 0);
  fileSpec_t* dest = fmNewFileSpec("/restored", "", "");
  fmSetfsID(dest, 9);
  fmSetFsCsType(dest, 0);
  for (uint8_t cs : {uint8_t{1}, uint8_t{0}}) {
    fileSpec_t *s = nullptr, *d = nullptr;
    ASSERT_EQ(rpPitAnswerCopies(src, dest, "/t/d", "/b", 42, cs, &s, &d), 0);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(s->fsCsType, cs);
    EXPECT_EQ(d->fsCsType, cs);
    EXPECT_STREQ(s->fs, "/fs");
    EXPECT_STREQ(d->fs, "/restored");
    for (fileSpec_t* f : {s, d}) {
      EXPECT_STREQ(f->hl, "/t/d");
      EXPECT_STREQ(f->ll, "/b");
    }
    EXPECT_EQ(s->fsID, 42u);
    EXPECT_EQ(d->fsID, 9u) << "the destination keeps its own file space";
    fmDeleteFileSpec(s);
    fmDeleteFileSpec(d);
  }
  EXPECT_STREQ(src->hl ? src->hl : "", "") << "the caller's specifications stay as they were";
  EXPECT_EQ(src->fsID, 7u);
  fmDeleteFileSpec(src);
  fmDeleteFileSpec(dest);
}

}  // namespace
