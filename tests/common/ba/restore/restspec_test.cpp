// The restore request: its pool, defaults, setters, copies and the switches that object
// types imply; the request-list object.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/ba/restore/reqlist.h"
#include "common/filem/fmname.h"
#include "common/mem/mempool.h"
#include "common/rs/rsrequest.h"
#include "tests/common/test_files.h"
#include "restore_testutil.h"

namespace {


TEST(RestoreSpec, OwnPoolIsFreedGivenPoolIsLeftAlone) {
  mpPoolInit();
  // The pool count is compared with this starting value and not with zero, so pools that already
  // exist in the process do not upset the checks.
  const int before = PoolCount;
  // A handle of -1 makes the request create a pool and own it, which raises the count by one.
  RestoreSpec_t* own = new_RestoreSpec(-1);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(*own->ownsPool, 1);
  EXPECT_EQ(PoolCount, before + 1);
  ASSERT_NE(own->initDefaultSpec, nullptr);
  EXPECT_EQ(own->setVMName(own, "vm1"), 0);
  delete_RestoreSpec(own);
  EXPECT_EQ(PoolCount, before) << "the request's own pool goes with it";

  // This pool alone accounts for the before + 1 expected after the delete below. The request
  // borrows it, so the test has to destroy it itself.
  const int pool = ZORPCREATE(4);
  RestoreSpec_t* inPool = new_RestoreSpec(pool);
  ASSERT_NE(inPool, nullptr);
  EXPECT_EQ(*inPool->ownsPool, 0);
  EXPECT_EQ(inPool->poolHandle, pool);
  delete_RestoreSpec(inPool);
  EXPECT_EQ(PoolCount, before + 1) << "the caller's pool stays";
  // The count alone would not show that the pool still works, so an allocation from it is tried as
  // well.
  EXPECT_NE(mpAlloc(pool, 16), nullptr);
  ZORPDESTROY(pool);
}

TEST(RestoreSpec, DefaultsCopyTheSpecificationsIntoThePool) {
  mpPoolInit();
  RestoreSpec_t* s = new_RestoreSpec(-1);
  ASSERT_NE(s, nullptr);
  fileSpec_t* src = fmNewFileSpec("/home", "/u/", "a.txt");
  ASSERT_EQ(initDefaultSpec(s, nullptr, src, nullptr, func_Restore, 1), 0);
  // The caller's specification is freed before the checks, so they can only pass on a copy. A
  // request that had kept the pointer would read freed memory here.
  fmDeleteFileSpec(src);
  ASSERT_NE(s->srcFileSpec, nullptr);
  EXPECT_STREQ(s->srcFileSpec->ll, "a.txt");
  EXPECT_EQ(s->destFileSpec, nullptr) << "no destination named";
  EXPECT_EQ(s->tree, 1);
  EXPECT_EQ(s->confirm, 1);
  EXPECT_EQ(s->restartPosDate.year[0], 0);
  EXPECT_EQ(s->restartPosDate.year[1], 0) << "minus infinity";
  delete_RestoreSpec(s);

  // Outside the pool: the copy has a pool of its own, freed with the request.
  s = new_RestoreSpec(-1);
  src = fmNewFileSpec("/home", "/u/", "b");
  // One specification serves as both source and destination. It is freed once, right after the
  // call, and the destination must still be readable.
  ASSERT_EQ(initDefaultSpec(s, nullptr, src, src, func_Retrieve, 0), 0);
  fmDeleteFileSpec(src);
  EXPECT_STREQ(s->destFileSpec->ll, "b");
  EXPECT_EQ(s->func, func_Retrieve);
  delete_RestoreSpec(s);
}

TEST(RestoreSpec, NameSettersAndMountedVolumes) {
  mpPoolInit();
  // The smart pointer frees the request even when a failed ASSERT leaves the test early.
  std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
  ASSERT_EQ(setVMName(s.get(), "vm-a"), 0);
  EXPECT_STREQ(s->vmName, "vm-a");
  EXPECT_EQ(setVMName(s.get(), ""), 0);
  EXPECT_EQ(s->vmName, nullptr) << "an empty text clears the name";
  EXPECT_EQ(setObjectSetName(s.get(), nullptr), 0);
  EXPECT_EQ(s->objectSetName, nullptr);
  const unsigned char info[3] = {1, 2, 3};
  ASSERT_EQ(setVMObjinfo(s.get(), 3, info), 0);
  EXPECT_EQ(memcmp(s->vmObjInfo, info, 3), 0);
  // Length zero clears the field although the data pointer is still valid, so the length decides
  // and not the pointer.
  ASSERT_EQ(setVMObjinfo(s.get(), 0, info), 0);
  EXPECT_EQ(s->vmObjInfo, nullptr);
  ASSERT_EQ(appendToListMountedVol(s.get(), "a"), 0);
  ASSERT_EQ(appendToListMountedVol(s.get(), "b"), 0);
  // Each name is followed by its own semicolon, the last one too: "a;" after the first call,
  // "a;b;" after the second.
  EXPECT_STREQ(s->mountedVols, "a;b;");
}

TEST(RestoreSpec, CopyKeepsEachSidesPoolAndOwnership) {
  mpPoolInit();
  const int pool = ZORPCREATE(4);
  // The first pass copies from a request with its own pool into one in the shared pool, the second
  // pass the other way round.
  for (bool srcOwns : {true, false}) {
    RestoreSpec_t* src = new_RestoreSpec(srcOwns ? -1 : pool);
    RestoreSpec_t* dest = new_RestoreSpec(srcOwns ? pool : -1);
    ASSERT_TRUE(src && dest);
    fileSpec_t* f = fmNewFileSpec("/fs", "/d/", "f");
    ASSERT_EQ(initDefaultSpec(src, nullptr, f, nullptr, func_Restore, 0), 0);
    fmDeleteFileSpec(f);
    ASSERT_EQ(appendToListMountedVol(src, "v"), 0);
    src->subdir = 1;
    // The handle is noted before the copy, because the destination must come out with its own pool
    // and not the source's.
    const int destPool = dest->poolHandle;
    copySpec(dest, src);
    EXPECT_EQ(dest->poolHandle, destPool) << srcOwns;
    EXPECT_EQ(*dest->ownsPool, srcOwns ? 0 : 1) << srcOwns;
    EXPECT_EQ(*src->ownsPool, srcOwns ? 1 : 0) << srcOwns;
    EXPECT_EQ(dest->subdir, 1);
    EXPECT_STREQ(dest->srcFileSpec->ll, "f");
    EXPECT_NE(dest->srcFileSpec, src->srcFileSpec) << "a request with its own pool is duplicated";
    EXPECT_STREQ(dest->mountedVols, "v;");
    EXPECT_NE(dest->mountedVols, src->mountedVols);
    // Both can be freed: nothing is freed twice (the sanitizer build checks).
    delete_RestoreSpec(src);
    // The source is already gone at this point, so the destination must not depend on anything the
    // source's pool held.
    delete_RestoreSpec(dest);
  }
  // Both passes place one request in this pool, so it can go only after the loop.
  ZORPDESTROY(pool);
}

// One object type with the values expected afterwards in allFiles, wildcard, filesOnly and subdir,
// in that order.
struct SysObjRow {
  const char* name;
  unsigned type;
  int all, wild, files, sub;
};

TEST(RestoreSpec, SystemObjectTypesSetTheirSwitches) {
  mpPoolInit();
  const SysObjRow rows[] = {
      {"registry-like 32", 32, 1, 0, 1, 0},
      {"0x40000", 0x40000, 1, 0, 1, 0},
      {"256 whole tree", 256, 1, 1, 0, 1},
      {"8192", 8192, 1, 1, 0, 1},
      {"2048 wildcard files", 2048, 0, 1, 1, 0},
      {"0x8000", 0x8000, 0, 0, 1, 1},
      {"0x200000", 0x200000, 0, 0, 1, 1},
      {"other unchanged", 7, 9, 9, 9, 9},
  };
  for (const SysObjRow& r : rows) {
    std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
    // Nine is neither of the values a switch is set to, so it shows whether the call wrote the
    // field. Type 2048 must turn the four nines into 0, 1, 1, 0, while type 7 must leave all of
    // them at 9.
    s->allFiles = s->wildcard = s->filesOnly = s->subdir = 9;
    // These two start at 1 so that their reset is visible. It is expected for every row, even for
    // type 7, which leaves the other four switches alone.
    s->tree = s->volInfo = 1;
    ASSERT_EQ(rmInitSysObjSpec(s.get(), r.type, 1), 0) << r.name;
    EXPECT_EQ(s->objType, r.type);
    EXPECT_EQ(s->tree, 0) << r.name;
    EXPECT_EQ(s->volInfo, 0) << r.name;
    EXPECT_NE(s->attrib, nullptr) << r.name;
    EXPECT_EQ(s->allFiles, r.all) << r.name;
    EXPECT_EQ(s->wildcard, r.wild) << r.name;
    EXPECT_EQ(s->filesOnly, r.files) << r.name;
    EXPECT_EQ(s->subdir, r.sub) << r.name;
  }
}

TEST(RestoreSpec, ObjectTypesOfFilesAndDirectories) {
  mpPoolInit();
  std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
  fileSpec_t* f = fmNewFileSpec("/fs", "/d", "x");
  f->dirDelimiter = '/';
  ASSERT_EQ(rmSetFilespecs(s.get(), f, nullptr), 0);
  fmDeleteFileSpec(f);
  // All five start at 1, so the sum of zero after the file type proves that each was cleared.
  s->allFiles = s->wildcard = s->subdir = s->tree = s->volInfo = 1;
  ASSERT_EQ(rmSetSpecByObjType(s.get(), RS_OBJ_FILE), 0);
  EXPECT_EQ(s->allFiles + s->wildcard + s->subdir + s->tree + s->volInfo, 0);
  EXPECT_EQ(s->knownObject, 1);
  // The same request goes on from one type to the next, so the order matters: the tree type must
  // raise what the file type cleared, and the directory type must then drop tree and volInfo again
  // but keep subdir.
  ASSERT_EQ(rmSetSpecByObjType(s.get(), RS_OBJ_TREE), 0);
  EXPECT_EQ(s->allFiles + s->wildcard + s->subdir, 3);
  EXPECT_EQ(s->tree + s->volInfo, 2);
  EXPECT_STREQ(s->srcFileSpec->ll, "/*");
  ASSERT_EQ(rmSetSpecByObjType(s.get(), RS_OBJ_DIR), 0);
  EXPECT_EQ(s->tree + s->volInfo, 0);
  EXPECT_EQ(s->subdir, 1);
}

TEST(RestoreSpec, TargetPathIsCutToItsExistingPart) {
  TestTempDir dir("restspec");
  // Only "have" is created, so each row's path exists up to that directory at most.
  ASSERT_EQ(mkdir((dir.path() + "/have").c_str(), 0700), 0);
  const std::string fs = dir.path();
  struct Row {
    const char* name;
    std::string hl;
    int whole;
    // The expected length covers the file system name plus the five characters of "/have". With a
    // 20-character temporary path, all three rows give 25.
    size_t len;
  } rows[] = {
      {"whole path exists", "/have", 1, fs.size() + 5},
      {"last directory missing", "/have/new", 0, fs.size() + 5},
      {"two levels missing", "/have/new/deeper", 0, fs.size() + 5},
  };
  for (const Row& r : rows) {
    // The file "/f" is not created either, yet the first row expects 1: the answer concerns the
    // directories, not the file itself.
    fileSpec_t* d = fmNewFileSpec(fs.c_str(), r.hl.c_str(), "/f");
    d->dirDelimiter = '/';
    unsigned len = 0;
    EXPECT_EQ(DoesTargetPathExist(nullptr, d, &len), r.whole) << r.name;
    EXPECT_EQ(len, r.len) << r.name;
    fmDeleteFileSpec(d);
  }
}

TEST(RequestList, KindsWithAndWithoutAList) {
  RequestListObj_t* o = new_RequestListObj();
  ASSERT_NE(o, nullptr);
  // These addresses point to no real request. The list object may store, return and compare them,
  // but reading through them or freeing them would crash the test.
  RestoreSpec_t* a = reinterpret_cast<RestoreSpec_t*>(0x10);
  RestoreSpec_t* b = reinterpret_cast<RestoreSpec_t*>(0x20);
  EXPECT_EQ(o->addRequestItem(o, a, REQLIST_FILES), 0);
  EXPECT_EQ(o->addRequestItem(o, b, REQLIST_FILES), 0);
  EXPECT_EQ(o->addRequestItem(o, a, REQLIST_DIRSERVICE), 0);
  EXPECT_EQ(o->addRequestItem(o, a, REQLIST_MAILDB), 131) << "mail databases collect no list";
  EXPECT_EQ(o->addRequestItem(o, a, REQLIST_NAS), 131);
  // Items are counted per kind: the entry added under REQLIST_DIRSERVICE does not raise this to 3.
  EXPECT_EQ(o->getNumRequestItems(o, REQLIST_FILES), 2u);
  EXPECT_EQ(o->getNumRequestItems(o, REQLIST_MAILDB), 0u);
  // Positions start at zero, so b, added second, is at 1, and 2 is already past the end and gives
  // null.
  EXPECT_EQ(o->getRequestItem(o, 1, REQLIST_FILES), b);
  EXPECT_EQ(o->getRequestItem(o, 2, REQLIST_FILES), nullptr);
  LinkedList_t* l = nullptr;
  EXPECT_EQ(getRequestList(o, REQLIST_VM, &l), 131);
  // A kind that has a list answers 0 even though nothing was added to it, unlike the VM kind,
  // which is refused with 131.
  EXPECT_EQ(getRequestList(o, REQLIST_IMAGES, &l), 0);
  delete_RequestListObj(o);
}

TEST(RequestList, FunctionsMapToTheirKinds) {
  // Each pair is a function number and the list kind expected for it. Several functions can share
  // a kind, as 21, 22 and 23 share 9, and neighbours can differ: 18 gives 0 while 19 gives 8.
  const struct {
    int func;
    REQUEST_LIST_TYPE kind;
  } rows[] = {{0, 0}, {1, 0}, {8, 0}, {3, 1}, {6, 1}, {15, 1}, {4, 2}, {5, 3}, {7, 4}, {9, 5}, {10, 5},
              {14, 6}, {16, 7}, {19, 8}, {20, 8}, {21, 9}, {22, 9}, {23, 9}, {18, 0}};
  for (const auto& r : rows) EXPECT_EQ(GetRequestListType(r.func), r.kind) << "function " << r.func;
}

}  // namespace
