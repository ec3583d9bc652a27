// One directory version from the stand-in: the newest version within the call's own
// date bound, its names, and the answers when nothing is found.
#include "common/rs/rsquery.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <thread>

#include "common/ba/group/bagroup.h"
#include "common/cu/cubackins.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/ut/base/byteorder.h"
#include "tests/common/cu/attrblock.h"
#include "tests/common/group_member.h"
#include "tests/common/rs/hl_standin.h"
#include "tests/common/standin_node.h"

namespace {

class SessionEnv : public ::testing::Environment {
 public:
  void SetUp() override { standintest::InstallSessionLayer(); }
  void TearDown() override { sessGlobalDestroy(); }
};
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new SessionEnv);

// Builds a date at noon in 2026. The memset matters because hexDate writes out the whole struct
// and the tests compare it with memcmp, so a byte left unset, padding included, could make equal
// dates differ.
nfDate day(int mon, int d) {
  nfDate x;
  memset(&x, 0, sizeof x);
  SetTwo(x.year, 2026);
  x.mon = static_cast<unsigned char>(mon);
  x.day = static_cast<unsigned char>(d);
  x.hour = 12;
  return x;
}

// Turns the raw bytes of the struct into a SQLite blob literal; the hour 12, for example, comes
// out as the two characters 0C.
std::string hexDate(const nfDate& d) {
  const auto* b = reinterpret_cast<const unsigned char*>(&d);
  std::string s = "X'";
  char h[3];
  for (size_t i = 0; i < sizeof d; ++i) {
    snprintf(h, sizeof h, "%02X", b[i]);
    s += h;
  }
  return s + "'";
}

class HlQryOneObj : public hltest::StandinFs {
 protected:
  HlQryOneObj() : StandinFs("hlquery", "/fsq") {}
  // The size is a version's mark: it tells a test which of several versions a query chose.
  void storeVersion(uint32_t size) { storeDir("", "/d", size); }
  // Gives the stored versions the dates, oldest id first, with the server stopped.
  void dateVersions(const std::vector<nfDate>& dates) {
    // The session is closed while its server still runs, and the server is stopped before the file
    // is opened, so that it does not have the inventory in use during the edit.
    sess_->sessClose();
    node_.stop();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((node_.path() + "/data/inventory.db").c_str(), &db), SQLITE_OK);
    int i = 0;
    for (const nfDate& d : dates) {
      // The subquery ranks the directories by id, so three dates go to offsets 0, 1 and 2 and the
      // first date lands on the lowest id. Objects of another type are neither counted nor
      // changed.
      const std::string sql = "UPDATE objects SET ins_date = " + hexDate(d) +
                              " WHERE id = (SELECT id FROM objects WHERE objtype = 2 ORDER BY id LIMIT 1 OFFSET " +
                              std::to_string(i++) + ")";
      EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    sqlite3_close(db);
    ASSERT_TRUE(node_.Restart());
    // The old session belonged to the stopped server, so a new one takes its place, and TearDown
    // closes that one.
    sess_ = node_.SignOn();
    ASSERT_TRUE(sess_);
  }
  // A null bound leaves the process's bound as the caller set it, which is how a test queries
  // under a bound set elsewhere. A bound passed in is cleared again after the call, so it cannot
  // reach the next query.
  int query(fileSpec_t* f, const nfDate* bound, Attrib* a, ServerAttrib* s, int backType = 2) {
    char owner[] = "";
    if (bound) hlSettoDate(bound);
    const int rc = hlQryOneObj(sess_.get(), HL_QRY_BACKUP, f, 255, nullptr, owner, 1, a, s, nullptr, nullptr, backType);
    if (bound) hlResettoDate(bound);
    return rc;
  }
};

TEST_F(HlQryOneObj, NewestVersionWithinTheBound) {
  storeVersion(100);
  storeVersion(200);
  storeVersion(300);
  // Sizes 100, 200 and 300 now carry 1, 5 and 9 March. A bound of 6 March rules out the 9th and
  // leaves the 5th as the newest, size 200. A bound of 1 March still admits the version of that
  // same date, so the bound is inclusive.
  dateVersions({day(3, 1), day(3, 5), day(3, 9)});
  struct Row {
    const char* name;
    bool bounded;
    bool viaThread;  // the bound set before the call instead of by the helper
    nfDate bound;
    uint32_t size;
    nfDate ins;
  } rows[] = {
      {"NoBoundNewest", false, false, {}, 300, day(3, 9)},
      {"BoundSixthMarch", true, false, day(3, 6), 200, day(3, 5)},
      {"BoundOnAVersionsDate", true, false, day(3, 1), 100, day(3, 1)},
      {"ThreadBoundSixthMarch", false, true, day(3, 6), 200, day(3, 5)},
  };
  for (const Row& r : rows) {
    // The spec starts with names that were not stored and gets the real ones through the setters,
    // so the query has to use its current names.
    fileSpec_t* f = fmNewFileSpec("/fsq", "/x", "/y");
    fmSetfsID(f, 1);
    fmSetPathName(f, "");
    fmSetFileName(f, "/d");
    Attrib a;
    ServerAttrib s;
    // Filler bytes, so that a size read back below must have been written by the call.
    memset(&a, 0xAB, sizeof a);
    if (r.viaThread) hlSettoDate(&r.bound);
    EXPECT_EQ(query(f, r.bounded ? &r.bound : nullptr, &a, &s), 0) << r.name;
    // Needed for the row that set the bound itself; left in place, it would carry over to later
    // queries.
    hlResettoDate(nullptr);
    EXPECT_EQ(a.size, r.size) << r.name;
    EXPECT_EQ(0, memcmp(&s.insDate, &r.ins, sizeof r.ins)) << r.name;
    EXPECT_EQ(s.groupList, nullptr);
    EXPECT_STREQ(f->hl, "") << r.name;  // the chosen version's names
    EXPECT_STREQ(f->ll, "/d") << r.name;
    fmDeleteFileSpec(f);
  }
}

TEST(HlToDate, SetKeepsThePointerResetClearsIt) {
  const nfDate d{}, other{};
  // The getter must give back this very address: the bound is held by pointer, so the date has to
  // stay alive until the reset.
  hlSettoDate(&d);
  EXPECT_EQ(hlGettoDate(), &d);
  hlResettoDate(&other);  // the argument is not looked at
  EXPECT_EQ(hlGettoDate(), nullptr);
}

// The bound is the process's: a query on another thread keeps to the bound RESTORE set.
TEST_F(HlQryOneObj, TheBoundHoldsOnEveryThread) {
  storeVersion(100);
  storeVersion(200);
  storeVersion(300);
  dateVersions({day(3, 1), day(3, 5), day(3, 9)});
  const nfDate bound = day(3, 6);
  hlSettoDate(&bound);
  fileSpec_t* f = fmNewFileSpec("/fsq", "", "/d");
  fmSetfsID(f, 1);
  Attrib a;
  ServerAttrib s;
  memset(&a, 0, sizeof a);
  // Starts at a value the check rejects, so a result that is never stored fails the test.
  int rc = -1;
  // With a null bound the helper neither sets nor clears anything, so the worker sees only what
  // this thread set. The join comes before the reset because the bound must stand for the whole
  // query.
  std::thread t([&] { rc = query(f, nullptr, &a, &s); });
  t.join();
  hlResettoDate(&bound);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(a.size, 200u);
  const nfDate fifth = day(3, 5);
  EXPECT_EQ(0, memcmp(&s.insDate, &fifth, sizeof fifth));
  fmDeleteFileSpec(f);
}

TEST_F(HlQryOneObj, NothingFound) {
  storeVersion(100);
  dateVersions({day(3, 9)});
  const nfDate before = day(2, 1);
  // The return code alone does not tell whether a version was found. An unknown directory gives
  // HL_RC_NOT_FOUND, but one whose single version, of 9 March, lies after the bound of 1 February
  // gives 0 with an all-zero insert date.
  struct Row {
    const char* name;
    const char* ll;
    const nfDate* bound;
    int backType;
    int rc;
  } rows[] = {
      {"NoSuchDirectoryIsTheServersNoMatch", "/nothere", nullptr, 2, HL_RC_NOT_FOUND},
      {"EveryVersionAfterTheBound", "/d", &before, 2, 0},
      {"GroupMemberWithoutATable", "/d", nullptr, HL_BACKTYPE_GROUP_MEMBER, HL_RC_NOT_FOUND},
      {"SameGroupLeader", "/d", nullptr, HL_BACKTYPE_GROUP_LEADER, 0},
  };
  for (const Row& r : rows) {
    fileSpec_t* f = fmNewFileSpec("/fsq", "", r.ll);
    fmSetfsID(f, 1);
    Attrib a;
    ServerAttrib s;
    memset(&a, 0, sizeof a);
    memset(&s, 0xAB, sizeof s);
    const int rc = query(f, r.bound, &a, &s, r.backType);
    EXPECT_EQ(rc, r.rc) << r.name;
    // The zero date is checked only for type 2, where it tells an empty answer from a found
    // version; the group rows are judged by their return code.
    if (r.backType == 2) {
      nfDate zero;
      memset(&zero, 0, sizeof zero);
      EXPECT_EQ(0, memcmp(&s.insDate, &zero, sizeof zero)) << r.name;
    }
    fmDeleteFileSpec(f);
  }
}

TEST_F(HlQryOneObj, ArchiveQueryOfAnUnknownTypeIsEmpty) {
  fileSpec_t* f = fmNewFileSpec("/fsq", "", "/d");
  Attrib a;
  ServerAttrib s;
  char owner[] = "";
  // Only the last argument differs between these two calls: with 2 the empty result is answered
  // with 0, with 32 it is HL_RC_NOT_FOUND.
  EXPECT_EQ(hlQryOneObj(sess_.get(), 12, f, 1, nullptr, owner, 1, &a, &s, nullptr, nullptr, 2), 0);
  EXPECT_EQ(hlQryOneObj(sess_.get(), 12, f, 1, nullptr, owner, 1, &a, &s, nullptr, nullptr, 32), HL_RC_NOT_FOUND);
  // A null session is refused with 109 instead of being used.
  EXPECT_EQ(hlQryOneObj(nullptr, 11, f, 1, nullptr, owner, 1, &a, &s, nullptr, nullptr, 2), 109);
  fmDeleteFileSpec(f);
}

// A directory version that belongs to a group: found as a member when the group table
// holds the file space's group, not found for another group; the leader check likewise.
TEST(HlQryGroupMember, MemberOfTheFileSpacesGroup) {
  // This test needs start options that the fixture does not pass, so it repeats the catalogue
  // load, sign-on and file space by hand and closes the session itself at the end.
  standintest::LoadCatalogueOnce();
  standintest::StandinNode node("hlgroup");
  ASSERT_TRUE(node.Start("funcbits = 6 10 15 18 23 26 29 46\n", STANDIN_BIN));
  std::unique_ptr<SessionObject> sess = node.SignOn();
  ASSERT_TRUE(sess) << node.Log();
  char fs[] = "/fsq", type[] = "EXT4";
  uint8_t info[8] = {};
  ASSERT_EQ(cuFSAdd(sess.get(), fs, type, info, 8, '/', 0, 1 << 30, 1 << 20), 0);
  fileSpec_t* leaderSpec = fmNewFileSpec("/fsq", "", "/g");
  fmSetfsID(leaderSpec, 1);
  Attrib la;
  memset(&la, 0, sizeof la);
  la.mcNum = la.cgNum = 1;
  uint64_t leader = 0;
  // The id that comes back in leader ties the rest together: the member is inserted under it, the
  // table entry carries it and the leader check compares with it.
  ASSERT_EQ(beginGroup(sess.get(), leaderSpec, &la, 0, &leader, nullptr, GROUP_OBJ_FULL, nullptr), 0) << node.Log();
  fmDeleteFileSpec(leaderSpec);
  fileSpec_t* f = fmNewFileSpec("/fsq", "", "/d");
  fmSetfsID(f, 1);
  attrblock::Hdr h;
  h.type = 0x0242;
  attrblock::Bytes block = attrblock::newBlock(h);
  ASSERT_EQ(grouptestutil::InsertGroupMember(sess.get(), f, leader, 2, block.data(), static_cast<uint32_t>(block.size())),
            0);
  struct Row {
    const char* name;
    uint64_t tableId;
    int rc;
  } rows[] = {{"InTheGroup", leader, HL_RC_GROUP_MEMBER_FOUND}, {"AnotherGroup", leader + 100, HL_RC_NOT_FOUND}};
  // With the leader's id in the table the answer is HL_RC_GROUP_MEMBER_FOUND, not 0; with leader +
  // 100 the version is not found although the directory exists.
  for (const Row& r : rows) {
    groupTable_t table;
    groupTableEntry_t* e = table.gtNewEntry("/fsq", r.tableId, r.tableId);
    ASSERT_EQ(table.gtAddToTable(e), 0);
    Attrib a;
    ServerAttrib s;
    char owner[] = "";
    fileSpec_t* q = fmNewFileSpec("/fsq", "", "/d");
    fmSetfsID(q, 1);
    EXPECT_EQ(hlQryOneObj(sess.get(), HL_QRY_BACKUP, q, 1, nullptr, owner, 1, &a, &s, nullptr, &table,
                          HL_BACKTYPE_GROUP_MEMBER),
              r.rc)
        << r.name;
    fmDeleteFileSpec(q);
  }
  // The leader check compares the version's group with the request's leader.
  for (uint64_t want : {leader, leader + 100}) {
    Attrib a;
    ServerAttrib s;
    char owner[] = "";
    fileSpec_t* q = fmNewFileSpec("/fsq", "", "/d");
    fmSetfsID(q, 1);
    // No table is passed here: the wanted leader travels in the spec, and a match is answered with
    // 0 rather than the member code.
    q->groupId[0] = want;
    EXPECT_EQ(hlQryOneObj(sess.get(), HL_QRY_BACKUP, q, 1, nullptr, owner, 1, &a, &s, nullptr, nullptr,
                          HL_BACKTYPE_GROUP_LEADER),
              want == leader ? 0 : HL_RC_NOT_FOUND);
    fmDeleteFileSpec(q);
  }
  fmDeleteFileSpec(f);
  sess->sessClose();
}

}  // namespace

namespace {

TEST_F(HlQryOneObj, BackupObjectAndGroupObjectHelpers) {
  storeVersion(100);
  storeVersion(200);
  storeVersion(300);
  dateVersions({day(3, 1), day(3, 5), day(3, 9)});
  const nfDate bound = day(3, 6);
  char owner[] = "";
  struct Row {
    const char* name;
    const char* ll;
    const nfDate* bound;
    bool group;
    int rc;
    uint32_t size;  // 0: nothing kept
  } rows[] = {
      {"BackObjNewest", "/d", nullptr, false, 0, 300},
      {"BackObjBoundSkipsTheLaterVersion", "/d", &bound, false, 0, 200},
      {"BackObjNothingThere", "/nothere", nullptr, false, HL_RC_NOT_FOUND, 0},
      {"GroupObjNoMemberOfTheGroup", "/d", nullptr, true, HL_RC_NOT_FOUND, 0},
  };
  for (const Row& r : rows) {
    fileSpec_t* f = fmNewFileSpec("/fsq", "", r.ll);
    fmSetfsID(f, 1);
    Attrib a;
    ServerAttrib s;
    // Zeroed rather than filled, because the rows that find nothing expect a size of 0.
    memset(&a, 0, sizeof a);
    if (r.bound) hlSettoDate(r.bound);
    // No version was stored into group 77, so the group helper finds nothing although the
    // directory exists.
    const int rc = r.group ? hlQryOneGroupObj(sess_.get(), f, nullptr, owner, 77, &a, &s)
                           : hlQryOneBackObj(sess_.get(), f, 255, nullptr, owner, 1, &a, &s);
    hlResettoDate(r.bound);
    EXPECT_EQ(rc, r.rc) << r.name;
    EXPECT_EQ(a.size, r.size) << r.name;
    const nfDate none{};
    // Date and size must agree: a row of size 0 expects an all-zero insert date, the others a real
    // one.
    EXPECT_EQ(memcmp(&s.insDate, &none, sizeof none) != 0, r.size != 0) << r.name;
    fmDeleteFileSpec(f);
  }
}

}  // namespace
