/*
 * Checks how control objects are inserted, updated, released and stopped inside the table owned by
 * piImgglobalObjP, and how the open call and the version check answer. The fixture builds a fresh
 * global object before each test and empties the table before deleting it. The tests fill slots
 * through insert, fetch objects by slot with imgFindCtrl and then change their fields directly.
 * The global pointer and the terminating flag outlive a single test, so whatever changes them has
 * to restore them.
 */
#include "plugin/image/common/imgctrl.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "plugin/image/common/imgentry.h"

namespace {

class ImgControlObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    piImgglobalObjP = new piImgGlobalObj;
    ASSERT_TRUE(piImgglobalObjP->valid());
  }
  void TearDown() override {
    // Reset here as well, because a failed ASSERT leaves a test before it reaches its own reset.
    terminating.store(0);
    DFcgArray* t = piImgglobalObjP->AccessctrlObj();
    // Objects are released while the table still exists; slots that give null are passed over.
    for (int i = 0; i < t->Limit(); ++i)
      if (auto* c = static_cast<CtrlObject*>(t->GetItem(i))) imgReleaseCtrl(c, static_cast<uint32_t>(i));
    delete piImgglobalObjP;
    piImgglobalObjP = nullptr;
  }
  // Returns the result of InsertItem, which the tests read as the slot: 0 for the first object, 1
  // for the second.
  int16_t insert(uint32_t apiHandle, int16_t state) {
    CtrlSource s;
    std::memset(&s, 0, sizeof s);
    // Has to follow the memset, which would wipe the initialised handle.
    psInitFileHandle(&s.volHandle);
    s.apiHandle = apiHandle;
    s.state = state;
    s.queryType = 10;
    s.groupLeader = 1;
    return piImgglobalObjP->AccessctrlObj()->InsertItem(&s, sizeof(CtrlObject), AddCtrlObj);
  }
};

TEST_F(ImgControlObjects, InsertionSetsTheFieldsItShould) {
  int16_t h = insert(7, IMG_ST_OPENED);
  ASSERT_EQ(h, 0);
  CtrlObject* c = imgFindCtrl(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->handle, 0);
  EXPECT_EQ(c->apiHandle, 7u);
  // The source was zeroed, so this -1 and the 1s in the done flags come from the insertion, not
  // from a copy.
  EXPECT_EQ(c->localCursor, -1);
  EXPECT_EQ(c->prodDone.load(), 1);
  EXPECT_EQ(c->conDone.load(), 1);
  EXPECT_EQ(c->useConditions, 1);
  EXPECT_NE(c->timer, nullptr);
  EXPECT_NE(c->waitCond, nullptr);
  EXPECT_NE(c->conCond, nullptr);
  EXPECT_NE(c->prodCond, nullptr);
  ASSERT_NE(c->snapStatus, nullptr);
  EXPECT_EQ(c->snapStatus->version, 1);
  EXPECT_EQ(c->groupLeader, 1);
  EXPECT_EQ(c->snapProvider, 0);
  // The search takes the address of the key and gives the slot, so handle 7 is found at 0.
  uint32_t key = 7;
  EXPECT_EQ(piImgglobalObjP->AccessctrlObj()->FindItem(&key, SearchOnHandle), 0);
}

TEST_F(ImgControlObjects, UpdatesCopyOnlyThePublishedFields) {
  ASSERT_EQ(insert(3, IMG_ST_OPENED), 0);
  CtrlObject* c = imgFindCtrl(0);
  c->groupLeader = 1;
  CtrlSource s;
  std::memset(&s, 0, sizeof s);
  psInitFileHandle(&s.volHandle);
  s.apiHandle = 3;
  s.state = IMG_ST_QUERY_BEGUN;
  // For queryType, -1 means no new value, so the 10 set by insert has to survive.
  s.queryType = -1;
  s.localCursor = -1;
  ASSERT_EQ(piUpdateImgCtrlObj(c, &s), 0);
  EXPECT_EQ(c->state, IMG_ST_QUERY_BEGUN);
  EXPECT_EQ(c->queryType, 10);  // -1 keeps it
  EXPECT_EQ(c->localCursor, -1);
  // The source holds 0 here after the memset, so a copied field would show.
  EXPECT_EQ(c->groupLeader, 1);  // not published
  s.queryType = 1;
  s.localCursor = 4;
  ASSERT_EQ(piUpdateImgCtrlObj(c, &s), 0);
  EXPECT_EQ(c->queryType, 1);
  EXPECT_EQ(c->localCursor, 4);
}

TEST_F(ImgControlObjects, CleanUpOfSessionZeroRemovesNothing) {
  ASSERT_EQ(insert(0, IMG_ST_INITIALISED), 0);
  // Success is returned whether or not anything was removed, so only the lookup that follows shows
  // that the object stayed.
  EXPECT_EQ(cleanUp(0, 0), 0);
  EXPECT_NE(imgFindCtrl(0), nullptr);
  EXPECT_EQ(cleanUp(5, 9), 0);  // no such handle
}

TEST_F(ImgControlObjects, DuringTerminationAnObjectWhoseThreadsNeverParkStays) {
  // Takes slot 0, so that handle 9 lands in slot 1.
  ASSERT_EQ(insert(0, IMG_ST_INITIALISED), 0);
  ASSERT_EQ(insert(9, IMG_ST_BACKUP), 1);
  terminating.store(1);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(cleanUp(9, 1), 4103);
  // The refusal comes only after a wait for the threads of at least five seconds, measured on a
  // clock that never steps back.
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
  EXPECT_NE(imgFindCtrl(1), nullptr);
  // Once the thread has parked, the clean-up goes ahead.
  imgFindCtrl(1)->parked.store(1);
  EXPECT_EQ(cleanUp(9, 1), 0);
  EXPECT_EQ(imgFindCtrl(1), nullptr);
  terminating.store(0);
}

TEST_F(ImgControlObjects, SnapshotStatusDecidesWhetherTheThreadsGoOn) {
  ASSERT_EQ(insert(1, IMG_ST_BACKUP), 0);
  CtrlObject* c = imgFindCtrl(0);
  struct Row {
    int status, snapRc;
    bool keep;
    int16_t code;
  };
  // Status 0 and 2 go on with code 0, even with an snapRc of 5. Status 1 and 3 stop, and there
  // snapRc picks the code: 1 gives 4169, 39 gives 4200.
  const Row rows[] = {{0, 0, true, 0}, {2, 5, true, 0}, {1, 1, false, 4169}, {3, 39, false, 4200}};
  for (const Row& r : rows) {
    c->snapStatus->status = r.status;
    c->snapStatus->snapRc = r.snapRc;
    // Both outputs start with values no row expects, so a call that leaves them unwritten fails.
    bool keep = !r.keep;
    int16_t code = -5;
    EXPECT_EQ(imgHandleSnapshotStatus(c, &keep, &code), 0);
    EXPECT_EQ(keep, r.keep) << r.status;
    EXPECT_EQ(code, r.code) << r.status;
  }
  bool keep = true;
  int16_t code = 0;
  EXPECT_EQ(imgHandleSnapshotStatus(nullptr, &keep, &code), 4103);
  EXPECT_FALSE(keep);
  EXPECT_EQ(imgCheckNullPter("f", 1, c, "c"), 0);
  EXPECT_EQ(imgCheckNullPter("f", 1, nullptr, "c"), -1);
  EXPECT_EQ(imgPostToConThread(nullptr), 4169);
  EXPECT_EQ(imgProdThreadWait(nullptr), 4169);
}

// An open before the initialisation goes to the API library (whose answer it returns);
// only a missing global object refuses it at once.
TEST_F(ImgControlObjects, AnOpenBeforeInitialisationAsksTheLibrary) {
  ASSERT_FALSE(piImgglobalObjP->initialized());
  piImgOpenIn_t in{};
  piImgOpenOut_t out{};
  in.structVersion = 1;
  std::snprintf(in.nodeName, sizeof in.nodeName, "%s", "NODE1");
  std::snprintf(in.appType, sizeof in.appType, "%s", PI_IMG_APPTYPE);
  // In a child of its own: the library keeps what it set itself up with.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int16_t rc = piImgOpen(&in, &out);
    // Leaves by _exit so that the child runs none of the exit handlers or buffered output
    // inherited from the parent. The return code is folded into 0, 1 or 2 because an exit status
    // carries only eight bits.
    _exit(rc == 4103 ? 1 : rc == 0 ? 2 : 0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused at once, 2: a session without a server";
  // TearDown dereferences this pointer, so it is put back; the check in between is an EXPECT,
  // which does not leave the test early.
  piImgGlobalObj* kept = piImgglobalObjP;
  piImgglobalObjP = nullptr;
  EXPECT_EQ(piImgOpen(&in, &out), 4103);
  piImgglobalObjP = kept;
}

TEST_F(ImgControlObjects, TheLibraryVersionCheck) {
  // The parts are compared from the left: 7.1.2 is too new and 7.1.1 just fits, while 6.9.9 passes
  // on its first part despite the larger later ones.
  EXPECT_EQ(piImgglobalObjP->CmppiImgLibVer({7, 1, 2}), 4104);
  EXPECT_EQ(piImgglobalObjP->CmppiImgLibVer({7, 1, 1}), 0);
  EXPECT_EQ(piImgglobalObjP->CmppiImgLibVer({6, 9, 9}), 0);
  EXPECT_EQ(piImgglobalObjP->GetpiImgFuncMap(), 1u);
}

}  // namespace
