/*
 * Runs the list that pairs base and delta objects during a restore, in the order the engine would.
 * An entry is added from a delta's attributes; an arriving object is matched to it by id,
 * calculatePath redirects its file into a private directory, and updListItemStatus records the
 * arrival. Once both parts are there, reconstructDeltaBase rebuilds the file and
 * renameToFinalLocation moves it to the user's path. cleanUp reports entries left unfinished and
 * removes the private directory, and destroyMemPool empties the list. The tests check files on
 * disk, the fields of the entries, reported codes and trace text; the last one covers the
 * directory's name alone.
 */
#include "common/dc/dcreslst.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/ba/status/rcsubfile.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/ut/llist.h"
#include "dctest_util.h"
#include "tests/common/trace_capture.h"

using namespace dctest;

namespace {

using Bytes = std::string;

// Collects what cleanUp reports. The callback is static to fit a plain function pointer, so the
// instance travels through the context's arg.
struct Reported {
  std::vector<std::pair<std::string, int>> files;
  static void callback(void* arg, const char* path, int code) {
    static_cast<Reported*>(arg)->files.emplace_back(path, code);
  }
};

class RestoreList : public SubfileTest {
 protected:
  void SetUp() override {
    SubfileTest::SetUp();
    obj = newObject();
    ASSERT_NE(obj, nullptr);
    list = new_dcListObj();
    ASSERT_NE(list, nullptr);
    list->reconDirKind = 1;
    // A real directory stands in for the root of the file space; the private directory and the
    // final paths are both made below it.
    fs = dir.file("fs");
    ASSERT_EQ(mkdir(fs.c_str(), 0755), 0);
    ctx.statusCallback = Reported::callback;
    ctx.arg = &reported;
  }
  void TearDown() override {
    // The list goes first, then the object. Some tests have already called destroyMemPool by now,
    // so deletion also has to work on an emptied list.
    delete_dcListObj(list);
    destroy_dcObject(obj);
    SubfileTest::TearDown();
  }
  // A delta of changed against base, as the server would hold it.
  Bytes makeDelta(const Bytes& base, const Bytes& changed) {
    // These work files lie beside the file space, not in it, so they cannot disturb the checks on
    // what a restore leaves behind.
    const std::string b = dir.file("mk.base"), n = dir.file("mk.new"), d = dir.file("mk.delta");
    testWriteFile(b, base);
    testWriteFile(n, changed);
    unlink(d.c_str());
    EXPECT_EQ(obj->dcHPCPDiff(obj, b.c_str(), n.c_str(), d.c_str()), 0);
    return testReadFile(d);
  }
  // The group id names the base a delta belongs to, and this is how an arriving base finds its
  // entry. The order fills just word 4 of the restore order; the other words stay 0.
  ServerAttrib delta(uint64_t deltaId, uint64_t baseId, uint32_t order = 0) {
    ServerAttrib sa = {};
    sa.objId = deltaId;
    sa.objType = 9;
    sa.groupObjId = baseId;
    sa.baseRestoreOrder.part[4] = order;
    return sa;
  }
  // The engine's handling of one arriving object; the entry it went to.
  dcListItem_t* arrive(uint64_t id, const std::string& fileName, const Bytes& data) {
    pairType_t pt = pairNone;
    // The id alone tells whether a base or a delta has come; pt carries that answer into the next
    // calls. Null means that no entry waits for this id.
    dcListItem_t* e = list->findListItem(list, id, &pt);
    if (e == nullptr) return nullptr;
    fileSpec_t* fileSpec = fmNewFileSpec(fs.c_str(), "/data", ("/" + fileName).c_str());
    // Has to come before the write: it changes fileSpec from the user's path to that of the
    // component in the private directory. Otherwise the raw base or delta would land at the final
    // path.
    EXPECT_EQ(list->calculatePath(list, e, fileSpec, pt), 0);
    EXPECT_TRUE(testWriteFile(fmGetFullName(fileSpec), data));
    fmDeleteFileSpec(fileSpec);
    EXPECT_EQ(list->updListItemStatus(list, e, pt, 1, 0), 0);
    // True only at the second arrival, whichever part that is. The move is tried only after a good
    // rebuild.
    if (e->bothReceived) {
      lastRebuild = list->reconstructDeltaBase(list, e);
      if (lastRebuild == 0) lastRename = list->renameToFinalLocation(list, e);
    }
    return e;
  }
  std::string finalPath(const std::string& name) const { return fs + "/data/" + name; }

  dcObject* obj = nullptr;
  dcListObj_t* list = nullptr;
  std::string fs;
  rcDcStatusContext ctx = {};
  Reported reported;
  // -1 means not tried yet. The values stay until overwritten, so after a failed rebuild
  // lastRename still tells of an earlier entry.
  int lastRebuild = -1, lastRename = -1;
};

}  // namespace

TEST_F(RestoreList, BaseAndDeltaInEitherOrder) {
  const Bytes base = randomBytes(30000, 1);
  const Bytes v2 = base.substr(0, 10000) + "changed" + base.substr(10000);
  const Bytes d = makeDelta(base, v2);
  for (bool baseFirst : {true, false}) {
    const std::string name = baseFirst ? "a.txt" : "b.txt";
    const uint64_t deltaId = baseFirst ? 501 : 601, baseId = baseFirst ? 500 : 600;
    const ServerAttrib sa = delta(deltaId, baseId);
    ASSERT_EQ(list->addListItem(list, &sa, nullptr, 0, 0), 0);
    if (baseFirst) {
      ASSERT_NE(arrive(baseId, name, base), nullptr);
      // With only the base there, nothing may be rebuilt yet.
      EXPECT_EQ(lastRebuild, -1);
      ASSERT_NE(arrive(deltaId, name, d), nullptr);
    } else {
      ASSERT_NE(arrive(deltaId, name, d), nullptr);
      ASSERT_NE(arrive(baseId, name, base), nullptr);
    }
    EXPECT_EQ(lastRebuild, 0) << name;
    EXPECT_EQ(lastRename, 0) << name;
    // Compared inside EXPECT_TRUE so that a failure does not print 30000 random bytes.
    EXPECT_TRUE(testReadFile(finalPath(name)) == v2) << name;
    // Without this reset the second pass could succeed on the results of the first.
    lastRebuild = lastRename = -1;
  }
  // One private directory, 0700 and the user's, that holds nothing once done.
  ASSERT_EQ(list->reconDirSet, 1);
  // reconDir is relative to the file space and begins with a slash, so the root goes in front.
  const std::string priv = fs + list->reconDir;
  struct stat st;
  ASSERT_EQ(lstat(priv.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(std::string(list->reconDir).substr(0, 10), "/~kvttemp/");
  EXPECT_EQ(std::string(list->reconDir).back(), 'C');
  EXPECT_EQ(list->cleanUp(&ctx, list), 0);
  EXPECT_TRUE(reported.files.empty());
  EXPECT_NE(lstat(priv.c_str(), &st), 0);
  // The parent directory goes too, once nothing is left in it.
  EXPECT_NE(lstat((fs + "/~kvttemp").c_str(), &st), 0);
  EXPECT_EQ(list->destroyMemPool(list), 0);
}

TEST_F(RestoreList, TwoDeltasShareABase) {
  const Bytes base = randomBytes(20000, 2);
  const Bytes v1 = base + "one", v2 = "two" + base;
  const ServerAttrib s1 = delta(101, 50), s2 = delta(102, 50);
  ASSERT_EQ(list->addListItem(list, &s1, nullptr, 0, 0), 0);
  ASSERT_EQ(list->addListItem(list, &s2, nullptr, 0, 0), 0);
  // The base arrives once for each entry; the first goes to the first waiting entry.
  dcListItem_t* first = arrive(50, "one.txt", base);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->deltaId, 101u);
  // Completes the first entry, so that the next base 50 passes it over and goes to the second.
  // Were both bases sent first, each entry would simply hold its own copy.
  ASSERT_EQ(arrive(101, "one.txt", makeDelta(base, v1)), first);
  dcListItem_t* second = arrive(50, "two.txt", base);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->deltaId, 102u);
  ASSERT_EQ(arrive(102, "two.txt", makeDelta(base, v2)), second);
  EXPECT_TRUE(testReadFile(finalPath("one.txt")) == v1);
  EXPECT_TRUE(testReadFile(finalPath("two.txt")) == v2);
  // Starts at another value, so that the pairNone below has to come from the call.
  pairType_t pt = pairBase;
  EXPECT_EQ(list->findListItem(list, 50, &pt), nullptr);  // nobody waits any more
  EXPECT_EQ(pt, pairNone);
  EXPECT_EQ(list->cleanUp(&ctx, list), 0);
  EXPECT_TRUE(reported.files.empty());
}

TEST_F(RestoreList, RestartPicksUpComponentsOfTheEarlierRun) {
  const Bytes base = randomBytes(10000, 3);
  const Bytes v2 = base.substr(100);
  // The earlier run received the base into its private directory.
  const std::string earlier = "/~kvttemp/0000000100000001N";
  ASSERT_EQ(mkdir((fs + "/~kvttemp").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((fs + earlier).c_str(), 0700), 0);
  // Component names are the high and low half of the object id and a letter: base 77 is "0.77B".
  // The restarted run has to find the file under exactly this name.
  ASSERT_TRUE(testWriteFile(fs + earlier + "/0.77B", base));
  list->reconDirKind = 2;
  list->restart = 1;
  // A list fresh from new_dcListObj accepts a directory at once, unlike one emptied by
  // destroyMemPool.
  ASSERT_EQ(list->setListObjReconDir(list, earlier.c_str()), 0);
  dcListSearch_t s = {77};
  EXPECT_EQ(list->findListItemByBase(list, &s), nullptr);
  // Makes an entry from the base id alone, without a delta's attributes. The search by base fails
  // before this call and finds the entry after it.
  dcListItem_t* e = list->addListItemNqr(list, 77);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(list->findListItemByBase(list, &s), e);
  // Only the delta arrives now; the entry is its own (delta id 0), so the engine
  // places it directly.
  fileSpec_t* fileSpec = fmNewFileSpec(fs.c_str(), "/data", "/r.txt");
  ASSERT_EQ(list->calculatePath(list, e, fileSpec, pairDelta), 0);
  // calculatePath was asked for the delta's path, yet it also noticed the base left on disk. That
  // is why the delta's arrival alone sets bothReceived.
  EXPECT_EQ(e->baseReceived, 1);
  ASSERT_TRUE(testWriteFile(fmGetFullName(fileSpec), makeDelta(base, v2)));
  fmDeleteFileSpec(fileSpec);
  ASSERT_EQ(list->updListItemStatus(list, e, pairDelta, 1, 0), 0);
  ASSERT_EQ(e->bothReceived, 1);
  EXPECT_EQ(list->reconstructDeltaBase(list, e), 0);
  EXPECT_EQ(list->renameToFinalLocation(list, e), 0);
  EXPECT_TRUE(testReadFile(finalPath("r.txt")) == v2);
}

TEST_F(RestoreList, UnfinishedFilesAreReportedAtCleanUp) {
  const Bytes base = randomBytes(5000, 4);
  // Three ways to stay unfinished: one part missing, both there but not rebuildable, and marked as
  // skipped. Only the first is reported by cleanUp.
  const ServerAttrib onlyDelta = delta(201, 200), broken = delta(301, 300), skipped = delta(401, 400);
  ASSERT_EQ(list->addListItem(list, &onlyDelta, nullptr, 0, 0), 0);
  ASSERT_EQ(list->addListItem(list, &broken, nullptr, 0, 0), 0);
  ASSERT_EQ(list->addListItem(list, &skipped, nullptr, 0, 0), 0);
  dcListItem_t* e1 = arrive(201, "only.txt", makeDelta(base, base + "x"));
  ASSERT_NE(e1, nullptr);
  // Copied while the entry still holds the path; the check that the file is gone comes after
  // cleanUp.
  const std::string deltaFile = e1->deltaPath;
  // A delta that does not rebuild: both received, the rebuild fails and is not
  // reported again.
  arrive(300, "broken.txt", base);
  // A complete Copy of 15 bytes from offset 65535, far beyond the 5000 bytes of the base. The list
  // answers with its own DC_RC_RESTORE_FAILED instead of passing on the code for a bad Copy.
  dcListItem_t* e2 = arrive(301, "broken.txt", Bytes("\xc5\x01\x8f\xff\xff", 5));
  ASSERT_NE(e2, nullptr);
  EXPECT_EQ(lastRebuild, DC_RC_RESTORE_FAILED);
  EXPECT_EQ(e2->deltaPath, nullptr);  // its components are gone
  dcListItem_t* e3 = arrive(401, "skipped.txt", makeDelta(base, base));
  ASSERT_NE(e3, nullptr);
  // The base 400 has not come, so this entry would otherwise be reported like the first.
  e3->skipped = 1;
  EXPECT_EQ(list->cleanUp(&ctx, list), 0);
  ASSERT_EQ(reported.files.size(), 1u);
  EXPECT_EQ(reported.files[0].first, finalPath("only.txt"));
  EXPECT_EQ(reported.files[0].second, 646);
  EXPECT_EQ(fileSize(deltaFile), -1);  // the single component is removed
  EXPECT_EQ(fileSize(finalPath("broken.txt")), -1);
  EXPECT_EQ(list->cleanUp(nullptr, list), 102);
}

TEST_F(RestoreList, FailedMoveLeavesTheFinalPathAlone) {
  const Bytes base = randomBytes(8000, 5);
  const ServerAttrib sa = delta(701, 700);
  ASSERT_EQ(list->addListItem(list, &sa, nullptr, 0, 0), 0);
  // The final path is a directory of the user's holding a file: the move must fail
  // and leave it as it is.
  ASSERT_EQ(mkdir((fs + "/data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(finalPath("target").c_str(), 0755), 0);
  ASSERT_TRUE(testWriteFile(finalPath("target") + "/keep", "user data"));
  // Succeeds although "target" is a directory, because the component is written under the private
  // directory.
  arrive(700, "target", base);
  dcListItem_t* e = arrive(701, "target", makeDelta(base, base + "more"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(lastRebuild, 0);
  // The rebuild worked and just the move failed, so the two results differ, and the entry stays
  // unfinished.
  EXPECT_EQ(lastRename, DC_RC_RESTORE_FAILED);
  EXPECT_EQ(e->finished, 0);
  EXPECT_EQ(testReadFile(finalPath("target") + "/keep"), "user data");
  EXPECT_EQ(e->deltaPath, nullptr);  // the rebuilt component is removed
  // An encrypted file is refused the same way.
  const ServerAttrib enc = delta(801, 800);
  ASSERT_EQ(list->addListItem(list, &enc, nullptr, 0, 0), 0);
  ASSERT_TRUE(testWriteFile(finalPath("enc.txt"), "existing"));
  pairType_t pt;
  dcListItem_t* ee = list->findListItem(list, 800, &pt);
  ASSERT_NE(ee, nullptr);
  ee->encrypted = 1;
  // No object arrives for this entry, so calculatePath does not set a final path; the test
  // supplies one.
  std::string encPath = finalPath("enc.txt");
  ee->finalPath = encPath.data();
  EXPECT_EQ(list->renameToFinalLocation(list, ee), DC_RC_RESTORE_FAILED);
  EXPECT_EQ(testReadFile(finalPath("enc.txt")), "existing");
}

TEST_F(RestoreList, TracesGiveEachStepsOwnText) {
  const Bytes base = randomBytes(5000, 6);
  std::string text;
  // Lives outside the inner block because the expected lines and the removal at the end still need
  // it.
  std::string stuck = dir.file("stuck");
  {
    TraceCapture trace(dir.file("delta.trc"), "DELTA");
    const ServerAttrib broken = delta(1301, 1300), leftover = delta(1401, 1400);
    ASSERT_EQ(list->addListItem(list, &broken, nullptr, 0, 0), 0);
    ASSERT_EQ(list->addListItem(list, &leftover, nullptr, 0, 0), 0);
    arrive(1300, "broken.txt", base);
    // The same unusable Copy as in UnfinishedFilesAreReportedAtCleanUp, here for the texts of a
    // failed rebuild.
    ASSERT_NE(arrive(1301, "broken.txt", Bytes("\xc5\x01\x8f\xff\xff", 5)), nullptr);
    EXPECT_EQ(lastRebuild, DC_RC_RESTORE_FAILED);
    // An entry whose delta component cannot be removed (a folder that is not empty).
    pairType_t pt;
    dcListItem_t* e = list->findListItem(list, 1401, &pt);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(mkdir(stuck.c_str(), 0700), 0);
    ASSERT_TRUE(testWriteFile(stuck + "/inside", "x"));
    // Borrows the string's buffer. It is taken back out below, before cleanUp and destroyMemPool
    // deal with the entry.
    e->deltaPath = stuck.data();
    EXPECT_EQ(list->reconstructDeltaBase(list, e), DC_RC_RESTORE_INCOMPLETE);
    // The path stays set because its removal failed; after a successful removal it becomes null,
    // as the broken delta shows in the earlier test.
    EXPECT_EQ(e->deltaPath, stuck.data());
    e->deltaPath = nullptr;
    // Both paths are null now, and the trace has to show them as empty quotes.
    EXPECT_EQ(list->reconstructStubDeltaBase(list, e), DC_RC_RESTORE_INCOMPLETE);
    EXPECT_EQ(list->synchEntry(list, 1401, 1), 1);
    EXPECT_EQ(list->cleanUp(&ctx, list), 0);
    EXPECT_EQ(list->setListObjReconDir(list, "/elsewhere"), 0);
    EXPECT_EQ(list->destroyMemPool(list), 0);
    text = trace.stop();
  }
  // The trace names the lock's holder by the kernel's thread id.
  const std::string me = std::to_string(syscall(SYS_gettid));
  // The list's mutex is named by its address.
  const std::string m = std::to_string(static_cast<int>(reinterpret_cast<uintptr_t>(list->mutex) & 0x7fffffffu));
  // Fragments to be found anywhere in the trace; their order is not checked. Lines ending in "rc =
  // " or a colon leave the rest open. The locks[2] line expects setListObjReconDir to take the
  // mutex a second time while this thread already holds it.
  const std::vector<std::string> lines = {
      "addListItem: mutexId[" + m + "] holder[" + me + "] locks[1]\n",
      "CreateReconDirPath: mutexId[" + m + "] holder[" + me + "] locks[1]\n",
      "setListObjReconDir: mutexId[" + m + "] holder[" + me + "] locks[2]\n",
      "setFinalPath: mutexId[" + m + "] holder[" + me + "] locks[1]\n",
      "CheckFsList: mutexId[" + m + "] holder[" + me + "] locks[1]\n",
      "SetBasePath: mutexId[" + m + "] holder[" + me + "] locks[1]\n",
      "SetDeltaPath: mutexId[" + m + "] holder[" + me + "] locks[1]\n",
      "cleanUp: mutexId[" + m + "] holder[" + me + "] locks[1]\n",
      "destroyMemPool: mutexId[" + m + "] holder[" + me + "] locks[1]\n",
      "reconstructDeltaBase: Failed to reconstruct delta encoded file: rc = ",
      "reconstructDeltaBase: Failed to restore reconstructed delta encoded file: rc = 646\n",
      "reconstructDeltaBase: Failed Delta Path: '" + stuck + "'\n",
      "reconstructDeltaBase: Couldn't remove delta file: " + stuck + "\n",
      "deleteListItem: File '" + finalPath("broken.txt") +
          "' was not restored\n",
      "deleteListItem: Both base and delta components were received, but were not reconstructed properly.\n",
      "cleanUp: Removing subfile restore directory: ",
      "reconstructStubDeltaBase: Reconstructing DELTA/BASE pair\n"
      "reconstructStubDeltaBase: Delta   Path: ''\n"
      "reconstructStubDeltaBase: Base    Path: ''\n",
  };
  for (const std::string& l : lines) EXPECT_NE(text.find(l), std::string::npos) << l;
  // A leftover "%s" would mean that a message was written without its arguments.
  EXPECT_EQ(text.find("%s"), std::string::npos);
  EXPECT_EQ(std::system(("rm -rf '" + stuck + "'").c_str()), 0);
}

TEST_F(RestoreList, PlantedLinkIsNotAPrivateDirectory) {
  const std::string elsewhere = dir.file("elsewhere");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  // The link sits where the private directory's parent would be made. Following it would put the
  // components into a directory of somebody else's choosing.
  ASSERT_EQ(symlink(elsewhere.c_str(), (fs + "/~kvttemp").c_str()), 0);
  const ServerAttrib sa = delta(901, 900);
  ASSERT_EQ(list->addListItem(list, &sa, nullptr, 0, 0), 0);
  pairType_t pt;
  dcListItem_t* e = list->findListItem(list, 900, &pt);
  fileSpec_t* fileSpec = fmNewFileSpec(fs.c_str(), "/data", "/x.txt");
  // The failure has to come here, before any component is written, and must leave reconDirSet at
  // 0.
  EXPECT_NE(list->calculatePath(list, e, fileSpec, pt), 0);
  fmDeleteFileSpec(fileSpec);
  EXPECT_EQ(list->reconDirSet, 0);
  // ls -A also lists hidden names, so the shell test succeeds only for a truly empty directory.
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + elsewhere + "')\"").c_str()), 0);  // nothing made there
}

TEST_F(RestoreList, NamesOrderAndSearches) {
  // The high half of this base id is 1 and the low half 0x80000000. The name prints each half as a
  // signed number, so the low one appears as -2147483648.
  ServerAttrib sa = delta(11, (1ull << 32) | 0x80000000u, 3);
  ASSERT_EQ(list->addListItem(list, &sa, nullptr, 0, 0), 0);
  pairType_t pt;
  dcListItem_t* e = list->findListItem(list, sa.groupObjId, &pt);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(pt, pairBase);
  fileSpec_t* fileSpec = fmNewFileSpec(fs.c_str(), "/data", "/n.txt");
  ASSERT_EQ(list->calculatePath(list, e, fileSpec, pt), 0);
  fmDeleteFileSpec(fileSpec);
  const std::string b = e->basePath;
  EXPECT_EQ(b.substr(b.size() - 15), "/1.-2147483648B");
  // Sorting by base restore order, compared as unsigned words from the first.
  for (uint32_t order : {0xF0000000u, 1u, 2u}) {
    ServerAttrib x = delta(100 + order % 97, 5000 + order % 97, order);
    ASSERT_EQ(list->addListItem(list, &x, nullptr, 0, 0), 0);
  }
  // Calls the linked list's sort with the list's own comparison, so the order is tested apart from
  // sortList.
  list->items->llSortList(list->items, list->sortCompare, nullptr);
  std::vector<uint32_t> got;
  for (llNode_t* n = list->items->llGetNextItem(list->items, nullptr); n; n = list->items->llGetNextItem(list->items, n))
    got.push_back(static_cast<dcListItem_t*>(list->items->llGetData(list->items, n))->baseRestoreOrder.part[4]);
  EXPECT_EQ(got, (std::vector<uint32_t>{1u, 2u, 3u, 0xF0000000u}));
  EXPECT_EQ(list->synchEntry(list, 11, 1), 1);
  EXPECT_EQ(list->findListItem(list, 11, &pt), nullptr);  // synched entries are left alone
  // The result tells whether an entry with this delta id was found: 1 for 11, 0 here.
  EXPECT_EQ(list->synchEntry(list, 999, 1), 0);
  EXPECT_EQ(list->destroyMemPool(list), 0);
  EXPECT_EQ(list->setListObjReconDir(list, "/x"), 102);  // no pool until an entry makes one
  // Adding an entry brings the pool back, so the same call that gave 102 now succeeds.
  dcListItem_t* fresh = list->addListItemNqr(list, 1);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(list->setListObjReconDir(list, "/x"), 0);
}

TEST_F(RestoreList, SortingMarksTheListUntilItIsEmptied) {
  list->sortList(list);
  EXPECT_EQ(list->sorted, 1) << "an empty list counts as sorted";
  // Each number serves as delta id and as restore order, so the ids read back below show the order
  // directly.
  for (uint32_t order : {7u, 5u, 6u}) {
    ServerAttrib x = delta(order, 100 + order, order);
    ASSERT_EQ(list->addListItem(list, &x, nullptr, 0, 0), 0);
  }
  // Has to sort for real although the first call already marked the list as sorted; the entries
  // were added in between.
  list->sortList(list);
  std::vector<uint64_t> got;
  for (llNode_t* n = list->items->llGetNextItem(list->items, nullptr); n; n = list->items->llGetNextItem(list->items, n))
    got.push_back(static_cast<dcListItem_t*>(list->items->llGetData(list->items, n))->deltaId);
  EXPECT_EQ(got, (std::vector<uint64_t>{5, 6, 7}));
  EXPECT_EQ(list->sorted, 1);
  EXPECT_EQ(list->destroyMemPool(list), 0);
  // Emptying the list takes the mark away, so new entries do not start out in a list that counts
  // as sorted.
  EXPECT_EQ(list->sorted, 0);
}

TEST(RestoreSubPath, NameOfThePrivateDirectory) {
  // The hash of "SUBFILE", computed from the definition.
  uint32_t h = 1;
  // Each step multiplies by the character and takes the remainder: S gives 83, U 83 * 85 = 7055, B
  // 465630. The product wraps at 32 bits before the remainder is taken, so a wider type could give
  // another name.
  for (char c : std::string("SUBFILE")) h = (h * static_cast<uint32_t>(c)) % 93512249u;
  char want[16];
  std::snprintf(want, sizeof want, "%8.8x", h);
  // A null source falls back to the fixed word hashed above.
  for (const char* source : {static_cast<const char*>(nullptr), ""}) {
    char out[64];
    // Taken before the call, so the time in the name can be equal or later, but not earlier.
    const time_t before = time(nullptr);
    ASSERT_EQ(rcBuildDcSubPath(out, source, "N"), 0);
    const std::string s = out;
    // Ten characters of prefix, eight hex digits of hash, eight of time and the one-letter suffix.
    ASSERT_EQ(s.size(), 10u + 16u + 1u);
    EXPECT_EQ(s.substr(0, 10), "/~kvttemp/");
    EXPECT_EQ(s.substr(10, 8), want);
    const unsigned long t = std::stoul(s.substr(18, 8), nullptr, 16);
    EXPECT_GE(t, static_cast<unsigned long>(before));
    EXPECT_EQ(s.back(), 'N');
  }
  // Characters above 0x7F count as negative values.
  char a[64], b[64];
  rcBuildDcSubPath(a, "\xe4name", "");
  uint32_t g = 1;
  // The cast to int32_t keeps the sign: 0xe4 counts as -28, or 4294967268 unsigned, and the first
  // step gives 86916063. Taken as 228 it would give 228 and another directory name.
  for (char c : std::string("\xe4name")) g = (g * static_cast<uint32_t>(static_cast<int32_t>(c))) % 93512249u;
  std::snprintf(b, sizeof b, "%8.8x", g);
  EXPECT_EQ(std::string(a).substr(10, 8), b);
  EXPECT_EQ(rcBuildDcSubPath(nullptr, "x", ""), 102);
}
