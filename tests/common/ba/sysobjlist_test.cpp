// The system-object list of a restore: plain objects once, writer entries once per
// writer whatever the case of its name, the state objects skipped, the group look-up,
// the object types and the destination cut of a writer's request.
#include "common/ba/restore/sysobjlist.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/rs/rsrequest.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/testflag.h"

namespace {

TEST(SysObjList, PlainObjectsAreKeptOnce) {
  ZccSystemObjectList l;
  ASSERT_EQ(l.init(), 0);
  fileSpec_t* f = fmNewFileSpec("/", "/sys", "/obj");
  Attrib a{};
  a.size = 77;
  EXPECT_EQ(l.addSystemObject(nullptr, "obj", f, &a, 5), 0);
  EXPECT_EQ(l.addSystemObject(nullptr, "again", f, &a, 6), 0);  // a duplicate: not added
  RestoreSpec_t* req = nullptr;
  ASSERT_EQ(l.getGroupInfo(5, &req), 0);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->objType, 0u);
  ASSERT_NE(req->attrib, nullptr);
  EXPECT_EQ(req->attrib->size, 77u);
  ASSERT_NE(req->srcFileSpec, nullptr);
  EXPECT_EQ(req->srcFileSpec->isSystemObject, 1);
  EXPECT_EQ(l.getGroupInfo(6, &req), -1);
  EXPECT_EQ(l.postProcess(nullptr), 0);
  fmDeleteFileSpec(f);

  ZccSystemObjectList skipped;
  ASSERT_EQ(skipped.init(), 0);
  TEST_SYSTEMOBJECT.on = 1;
  fileSpec_t* g = fmNewFileSpec("/", "/sys", "/obj");
  EXPECT_EQ(skipped.addSystemObject(nullptr, "obj", g, &a, 5), 0);
  TEST_SYSTEMOBJECT.on = 0;
  EXPECT_TRUE(skipped.empty());
  fmDeleteFileSpec(g);
}

TEST(SysObjList, WriterEntriesAndTheStateObjects) {
  ZccSystemObjectList l;
  ASSERT_EQ(l.init(), 0);
  fileSpec_t* f = fmNewFileSpec("/", "/w", "/c");
  Attrib a{};
  SetTwo(a.insDate.year, 1990);
  a.insDate.mon = 3;
  a.insDate.day = 4;
  a.insDate.hour = 5;
  a.insDate.min = 6;
  a.insDate.sec = 7;
  struct Row {
    const char* hl;
    bool added;
  };
  const Row rows[] = {{"/BACKUP_STATE/x", false}, {"\\VSS_METADATA", false}, {"/data/", true}};
  uint64_t id = 10;
  for (const Row& r : rows) {
    ZccSystemObjectList one;
    ASSERT_EQ(one.init(), 0);
    EXPECT_EQ(one.addVssObject(nullptr, "Writer", r.hl, "/ll", &a, f, ++id), 0) << r.hl;
    EXPECT_EQ(!one.empty(), r.added) << r.hl;
  }
  EXPECT_EQ(l.addVssObject(nullptr, "Writer", "/data", "/a", &a, f, 20), 0);
  EXPECT_EQ(l.addVssObject(nullptr, "WRITER", "/data", "/b", &a, f, 21), 0);  // the same writer
  RestoreSpec_t* req = nullptr;
  ASSERT_EQ(l.getGroupInfo(20, &req), 0);
  EXPECT_EQ(req->objType, SYSOBJ_WRITER_MARKER);
  EXPECT_STREQ(req->name, "Writer");
  ASSERT_NE(req->componentList, nullptr);
  EXPECT_EQ(l.getGroupInfo(21, &req), -1);
  EXPECT_EQ(l.findVssCompForObject("writer", 20), nullptr);
  EXPECT_EQ(l.getObjectType(1), 12);
  EXPECT_EQ(l.getObjectType(0), 11);
  fmDeleteFileSpec(f);
}

TEST(SysObjList, AWritersRequestOfKindFourEndsAtItsFourthFolder) {
  ZccSystemObjectList l;
  ASSERT_EQ(l.init(), 0);
  fileSpec_t* f = fmNewFileSpec("/", "/w", "/c");
  Attrib a{};
  ASSERT_EQ(l.addVssObject(nullptr, "W", "/d", "/c", &a, f, 1), 0);
  RestoreSpec_t* req = new_RestoreSpec(-1);
  ASSERT_NE(req, nullptr);
  fileSpec_t* dest = fmNewFileSpec("/", "/a/b/c/d/e/f", "/x");
  ASSERT_EQ(rmSetFilespecs(req, f, dest), 0);
  req->func = 4;
  EXPECT_EQ(l.startVssRequest(nullptr, req, "w"), 0);
  EXPECT_STREQ(req->destFileSpec->hl, "/a/b/c");
  delete_RestoreSpec(req);
  fmDeleteFileSpec(dest);
  fmDeleteFileSpec(f);
}

}  // namespace
