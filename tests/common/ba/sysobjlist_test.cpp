// The system-object list of a restore: plain objects once, writer entries once per
// writer whatever the case of its name, the state objects skipped, the group look-up,
// the object types, the destination cut and the names of a writer's request, its
// staging root and the search of its components.
#include "common/ba/restore/sysobjlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restvss.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/mem/zormem.h"
#include "common/rs/rsrequest.h"
#include "common/rs/rsstaging.h"
#include "common/ut/llist.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/testflag.h"
#include "tests/common/sink_sess.h"

namespace {

// Both additions pass the same file spec, first under group id 5 and then under 6. The second
// still returns 0, so a duplicate is no failure; that it was dropped shows only in the look-up,
// where 5 finds an entry and 6 gives -1.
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
  // The entry found under id 5 carries the attributes given with it: the 77 set on the local
  // Attrib reads back here.
  EXPECT_EQ(req->attrib->size, 77u);
  ASSERT_NE(req->srcFileSpec, nullptr);
  EXPECT_EQ(req->srcFileSpec->isSystemObject, 1);
  EXPECT_EQ(l.getGroupInfo(6, &req), -1);
  // A list holding just a plain entry accepts a null context here.
  EXPECT_EQ(l.postProcess(nullptr), 0);
  fmDeleteFileSpec(f);

  ZccSystemObjectList skipped;
  ASSERT_EQ(skipped.init(), 0);
  // The flag is a global that outlives this test, so it must be back at 0 before any other test
  // adds an object. The check between the two assignments is an EXPECT, which does not return on
  // failure; an ASSERT there could leave the flag set.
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
  // A state object is recognized with either leading separator, and with or without a further path
  // behind its name. Skipping one still returns 0, so only the emptiness of the list tells the
  // rows apart.
  const Row rows[] = {{"/BACKUP_STATE/x", false}, {"\\VSS_METADATA", false}, {"/data/", true}};
  uint64_t id = 10;
  for (const Row& r : rows) {
    // A fresh list for each row, so that empty() speaks of that row's object alone.
    ZccSystemObjectList one;
    ASSERT_EQ(one.init(), 0);
    EXPECT_EQ(one.addVssObject(nullptr, "Writer", r.hl, "/ll", &a, f, ++id), 0) << r.hl;
    EXPECT_EQ(!one.empty(), r.added) << r.hl;
  }
  EXPECT_EQ(l.addVssObject(nullptr, "Writer", "/data", "/a", &a, f, 20), 0);
  EXPECT_EQ(l.addVssObject(nullptr, "WRITER", "/data", "/b", &a, f, 21), 0);  // the same writer
  RestoreSpec_t* req = nullptr;
  // Id 20 made the entry and its spelling of the name stays. The addition under 21 matched it
  // regardless of case, so no group 21 exists.
  ASSERT_EQ(l.getGroupInfo(20, &req), 0);
  EXPECT_EQ(req->objType, SYSOBJ_WRITER_MARKER);
  EXPECT_STREQ(req->name, "Writer");
  ASSERT_NE(req->componentList, nullptr);
  EXPECT_EQ(l.getGroupInfo(21, &req), -1);
  // The writer is found, but its component list is still empty. The search goes by the leader ids
  // of components, so the entry's own group id 20 does not match.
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
  // The kind has to be set before startVssRequest, which cuts the destination by it. With 4,
  // "/a/b/c/d/e/f" is cut before its fourth separator and leaves "/a/b/c". The writer added as "W"
  // is asked for as "w".
  req->func = 4;
  EXPECT_EQ(l.startVssRequest(nullptr, req, "w"), 0);
  EXPECT_STREQ(req->destFileSpec->hl, "/a/b/c");
  delete_RestoreSpec(req);
  fmDeleteFileSpec(dest);
  fmDeleteFileSpec(f);
}

// A session that names its node and its peer.
class NamedSess : public sinktest::SinkSess {
 public:
  const char* sessGetString(int attr) override {
    // Attributes other than these two read as null.
    return attr == SESS_ATTR_NODENAME ? "NODE7" : attr == SESS_ATTR_PEER_ADDRESS ? "peer.example" : nullptr;
  }
};

TEST(SysObjList, AWriterEntryCarriesTheStagingRootAndItsRequestTheSessionsNames) {
  ZccSystemObjectList l;
  ASSERT_EQ(l.init(), 0);
  fileSpec_t* f = fmNewFileSpec("/", "/w", "/c");
  Attrib a{};
  NamedSess sess;
  RestorePrivObject_t ctx{};
  ctx.sess = &sess;
  ASSERT_EQ(l.addVssObject(&ctx, "W", "/d", "/c", &a, f, 1), 0);
  RestoreSpec_t* entry = nullptr;
  ASSERT_EQ(l.getGroupInfo(1, &entry), 0);
  char* root = nullptr;
  // GetStagingDir hands over a string that the caller releases with ZORFREE; the entry is compared
  // by content, not by pointer.
  ASSERT_EQ(GetStagingDir(&root), 0);
  EXPECT_STREQ(entry->stagingDir, root);
  ZORFREE(root);
  ASSERT_EQ(l.addSystemObject(&ctx, "obj", f, &a, 2), 0);
  ASSERT_EQ(l.getGroupInfo(2, &entry), 0);
  EXPECT_EQ(entry->stagingDir, nullptr) << "a plain entry has none";

  RestoreSpec_t* req = new_RestoreSpec(-1);
  ASSERT_NE(req, nullptr);
  // The node name and the peer address reach the request from the session in the context, so
  // ctx.sess must be set before this call.
  EXPECT_EQ(l.startVssRequest(&ctx, req, "w"), 0);
  EXPECT_STREQ(req->nodeName, "NODE7");
  EXPECT_STREQ(req->peerAddress, "peer.example");
  delete_RestoreSpec(req);
  fmDeleteFileSpec(f);
}

// A component of a writer entry is found by any of its group leaders' ids; the post-
// processing reads the components' flags.
TEST(SysObjList, AWritersComponentIsFoundByItsLeaderId) {
  ZccSystemObjectList l;
  ASSERT_EQ(l.init(), 0);
  fileSpec_t* f = fmNewFileSpec("/", "/w", "/c");
  Attrib a{};
  ASSERT_EQ(l.addVssObject(nullptr, "Writer", "/d", "/c", &a, f, 1), 0);
  RestoreSpec_t* entry = nullptr;
  ASSERT_EQ(l.getGroupInfo(1, &entry), 0);
  vssComponent_t comps[2]{};
  // The id sits in the third slot behind two zeros, so a search that looked at the first slot
  // alone, or stopped at a zero, would miss this component.
  comps[0].leaderIds[2] = 40;
  comps[1].leaderIds[0] = 41;
  comps[1].restoreFlags = 0x100;
  // The list keeps the addresses it is given, which is why the look-ups below can compare with
  // &comps[0] and &comps[1].
  for (vssComponent_t& c : comps) ASSERT_TRUE(entry->componentList->llInsertAtBottom(entry->componentList, &c));
  EXPECT_EQ(l.findVssCompForObject("WRITER", 40), &comps[0]);
  EXPECT_EQ(l.findVssCompForObject("writer", 41), &comps[1]);
  EXPECT_EQ(l.findVssCompForObject("writer", 42), nullptr);
  // Id 40 exists, but under another writer: the name and the id must both match.
  EXPECT_EQ(l.findVssCompForObject("other", 40), nullptr);
  RestorePrivObject_t ctx{};
  EXPECT_EQ(l.postProcess(&ctx), 0);
  fmDeleteFileSpec(f);
}

}  // namespace
