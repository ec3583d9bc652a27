// The server file-space table: filled from the stand-in's file-space query, over
// scripted answers for the forms it never sends, and the integrity check by table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/cu/cufs.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/pol/polset.h"
#include "common/ut/testflag.h"
#include "standin_util.h"

namespace cutest {
namespace {

// The year is stored high byte first: 2025 is 0x07E9, giving the bytes 07 and E9. The time fields
// stay zero, so dates from this helper differ only by day.
nfDate day(unsigned year, unsigned mon, unsigned d) {
  nfDate x{};
  x.year[0] = static_cast<unsigned char>(year >> 8);
  x.year[1] = static_cast<unsigned char>(year);
  x.mon = static_cast<unsigned char>(mon);
  x.day = static_cast<unsigned char>(d);
  return x;
}

class FsTableStandin : public CuFixture {
 protected:
  // The drive number travels in the last of the eight information bytes, and 0 means the test sets
  // none. The final two arguments of cuFSAdd, 0x2000 and 0x1000, are what the fill test reads back
  // as capacity and occupancy.
  int add(Session* s, const char* name, uint8_t drive = 0) {
    char n[1025], t[33] = "EXT4";
    snprintf(n, sizeof n, "%s", name);
    Bytes info(8, 0);
    info[7] = drive;
    return cuFSAdd(s, n, t, info.data(), 8, '/', 0, 0x2000, 0x1000);
  }
};

TEST_F(FsTableStandin, FilledFromTheQueryAndSortedByName) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  ASSERT_EQ(add(s.get(), "/home", 3), 0) << srv_.Log();
  ASSERT_EQ(add(s.get(), "/Zeta"), 0);
  ASSERT_EQ(add(s.get(), "/alpha"), 0);

  corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->ctGetTable(s.get()), 0) << srv_.Log();
  ASSERT_EQ(t->ctGetNumEntries(), 3u);

  _CorrSInfo* home = t->ctFindItem(0, "/home");
  ASSERT_NE(home, nullptr);
  // An entry can be found by either key: a file-space ID with a null name, or ID 0 with a name.
  // Both must lead to the same entry.
  EXPECT_EQ(t->ctFindItem(t->ctGetfsID(home), nullptr), home);
  EXPECT_STREQ(t->ctGetFilespaceType(home), "EXT4");
  EXPECT_STREQ(t->ctGetFsAccess(home), "/home");
  EXPECT_EQ(t->ctGetCapacity(home), 0x2000u);
  EXPECT_EQ(t->ctGetOccupancy(home), 0x1000u);
  EXPECT_EQ(t->ctGetBIsFSCaseSensitive(home), 1);
  EXPECT_EQ(t->ctIsFSReadOnly(home), 0);
  EXPECT_EQ(t->ctGetFsCsType(home), 0);
  char letter[3];
  t->ctGetDriveLetter(home, letter);
  // Drive 3 becomes C, counting from A as 1. The explicit length of 3 brings the terminating zero
  // into the comparison, which a plain string comparison would leave out.
  EXPECT_EQ(std::string(letter, 3), std::string("C:\0", 3));
  // Case-sensitive look-up: /HOME is another name.
  EXPECT_EQ(t->ctFindItem(0, "/HOME"), nullptr);

  _CorrSInfo** index = t->ctMakeIndexArray();
  ASSERT_NE(index, nullptr);
  // The order is by byte value, not alphabetical without case: Z is 0x5A and a is 0x61, so /Zeta
  // comes before /alpha.
  EXPECT_STREQ(index[0]->fsName, "/Zeta");
  EXPECT_STREQ(index[1]->fsName, "/alpha");
  EXPECT_STREQ(index[2]->fsName, "/home");
  // The caller frees the array. The entries it points to stay with the table, which is used again
  // below.
  ZORFREE(index);

  // A second fill empties the table first; the session stays usable.
  ASSERT_EQ(t->ctGetTable(s.get()), 0);
  EXPECT_EQ(t->ctGetNumEntries(), 3u);
  EXPECT_EQ(add(s.get(), "/more"), 0);
  ASSERT_EQ(t->ctGetTableEnhanced(s.get()), 0);
  // The enhanced fill also replaces the old contents: three file spaces plus /more give 4, where
  // appending would give 7.
  EXPECT_EQ(t->ctGetNumEntries(), 4u);
  delete_CorrSTable(t);
}

TEST_F(FsTableStandin, NodeWithoutFileSpacesGivesAnEmptyTable) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->ctGetTable(s.get()), 0);
  EXPECT_EQ(t->ctGetNumEntries(), 0u);
  EXPECT_EQ(t->ctGetNextItem(nullptr), nullptr);
  _CorrSInfo** index = t->ctMakeIndexArray();
  // Even with no entries the index is a real block that the caller has to free, so null can be
  // kept for failure.
  EXPECT_NE(index, nullptr);
  ZORFREE(index);
  delete_CorrSTable(t);
}

TEST_F(FsTableStandin, QueryAbortedMidwayLeavesTheTableEmpty) {
  // The 10 in the fault line is the abort reason that ctGetTable returns below. Two file spaces
  // are stored, so the empty table is the result of the abort and not of an empty node.
  auto s = Connect(std::string(kFsBits) + "fault query_abort 10 verb=0xB3\n");
  ASSERT_TRUE(s);
  ASSERT_EQ(add(s.get(), "/a"), 0);
  ASSERT_EQ(add(s.get(), "/b"), 0);
  corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  EXPECT_EQ(t->ctGetTable(s.get()), 10);
  EXPECT_EQ(t->ctGetNumEntries(), 0u);
  delete_CorrSTable(t);
}

TEST_F(FsTableStandin, ReplicaFileSpacesAreReadOnly) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  ASSERT_EQ(add(s.get(), "/home"), 0);
  s.reset();
  // The same data served by a replica.
  auto r = Reconnect(std::string(kFsBits) + "role replica\n");
  ASSERT_TRUE(r);
  corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  ASSERT_EQ(t->ctGetTable(r.get()), 0);
  _CorrSInfo* e = t->ctFindItem(0, "/home");
  ASSERT_NE(e, nullptr);
  // A delay of -1 goes together with the read-only answer of 1; the same query on the ordinary
  // server gives 0 for read-only in the fill test.
  EXPECT_EQ(t->ctGetFailOverWriteDelay(e), -1);
  EXPECT_EQ(t->ctIsFSReadOnly(e), 1);
  delete_CorrSTable(t);
}

// ---- Scripted answers -------------------------------------------------------------

class NasSess : public ScriptSess {
 public:
  const char* platform = nullptr;
  // Only attribute 7 is answered here; the rest keep the scripted session's values.
  const char* sessGetString(int a) override { return a == 7 ? platform : ScriptSess::sessGetString(a); }
};

TEST(FsTableScript, NasRecordsAreCheckedWithoutTheirDelimiter) {
  FsResp colon;
  colon.name = "/vol/vol0";
  colon.type = "NAS";
  colon.delim = ':';
  // The same record is sent twice. Without a platform string it is dropped and the fill still
  // returns 0; with KVTNAS it is kept. The cast gives both list elements one type, since a bare
  // nullptr beside a string literal would not let the compiler deduce the list.
  for (const char* platform : {static_cast<const char*>(nullptr), "KVTNAS"}) {
    NasSess s;
    s.platform = platform;
    s.answers = {colon.build(), kEndOk};
    corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    ASSERT_EQ(t->ctGetTable(&s), 0);
    EXPECT_EQ(t->ctGetNumEntries(), platform ? 1u : 0u) << (platform ? platform : "plain");
    delete_CorrSTable(t);
  }
}

TEST(FsTableScript, UnicodeRecordAndReceiveFailure) {
  ScriptSess s;
  FsResp u;
  u.codePage = 0x7000;
  u.rename = 1;
  s.answers = {u.build(), kEndOk};
  corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  ASSERT_EQ(t->ctGetTable(&s), 0);
  _CorrSInfo* e = t->ctGetNextItem(nullptr);
  ASSERT_NE(e, nullptr);
  // Code page 0x7000 makes the type 1, where the plain records of the fill test give 0.
  EXPECT_EQ(t->ctGetFsCsType(e), 1);
  EXPECT_EQ(t->ctGetMaxPathLength(e), 77u);
  EXPECT_EQ(t->ctGetObjectCount(e), 88u);
  // The answers stop without an end: the receive's code, nothing kept.
  s.answers = {u.build()};
  EXPECT_EQ(t->ctGetTable(&s), -50);
  // The table held one entry from the first fill and received another before the failure. A count
  // of 0 shows that neither survives.
  EXPECT_EQ(t->ctGetNumEntries(), 0u);
  delete_CorrSTable(t);
}

TEST(FsTableEntries, ReplicationCompleteByDataType) {
  corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  fileSpaceInfo_t rec{};
  snprintf(rec.fsName, sizeof rec.fsName, "/r");
  ASSERT_EQ(t->AddCorrItem(&rec, "home", "srv", "NODE1"), 0);
  _CorrSInfo* e = t->ctGetNextItem(nullptr);
  EXPECT_EQ(t->ctIsReplComplete(e, 0), 1);
  // The status is set directly, so the test needs neither replication options nor a local store
  // date. Index 2 is space management: it spoils the answer for type 0 and for its own type, but
  // not for backup.
  e->replStatus[2] = CT_REPL_NOT_CURRENT;
  EXPECT_EQ(t->ctIsReplComplete(e, 0), 0);
  EXPECT_EQ(t->ctIsReplComplete(e, CT_DATA_BACKUP), 1);
  EXPECT_EQ(t->ctIsReplComplete(e, CT_DATA_SPACEMGMT), 0);
  // Nothing stored locally for this file space: status 1.
  uint32_t status = 0;
  nfDate d = day(2025, 1, 1);
  EXPECT_EQ(fsCompareFSQryRespTimes("/r", "home", "NODE1", &d, CT_DATA_BACKUP, &status, "srv"), 0);
  EXPECT_EQ(status, CT_REPL_NOT_STORED);
  // Node name switched between fills.
  EXPECT_EQ(ctTempSetFromNode(t, "OTHER"), 0);
  EXPECT_STREQ(t->nodeName, "OTHER");
  EXPECT_EQ(t->ctRemTable(), 0);
  EXPECT_EQ(t->ctGetNumEntries(), 0u);
  // With ID 0 and no name there is no key to search by, and the result is null.
  EXPECT_EQ(t->ctFindItem(0, nullptr), nullptr);
  delete_CorrSTable(t);
}

// ---- Integrity ----------------------------------------------------------------------

pmPolicyHdr gHdr{};
// Ignores its arguments and returns the address of the one shared header, so a test changes the
// policy date by writing gHdr.actDate before the check.
pmPolicyHdr* polHdr(policyObject_t*, int) { return &gHdr; }

class PolicySess : public ScriptSess {
 public:
  policyObject_t policy{};
  uint8_t mode = 0;
  // The integrity check gets its policy date through this pointer: session, policy object,
  // psqGetPolHdr, then gHdr.
  PolicySess() { policy.psqGetPolHdr = polHdr; }
  policyObject_t* sessGetPolicyObject() override { return &policy; }
  uint8_t sessGetUint8(int a) override { return a == 0x3D ? mode : ScriptSess::sessGetUint8(a); }
};

// The first three dates go into the file-space record and the policy date into gHdr. An all-zero
// date means that the event never happened, and present false leaves the table empty.
struct IntegrityRow {
  const char* what;
  bool present;
  nfDate start, complete, deleted, policy;
  uint8_t mode;
  int want;
};

TEST(FsTableIntegrity, Rows) {
  const nfDate none{};
  // The rows also fix the boundaries and the precedence. A policy date equal to the backup start
  // counts as changed, so that comparison is inclusive. When policy and deletion both follow the
  // start, the policy result wins. Mode 4 gives CT_IS_INTEGRAL even with no file space, where mode
  // 0 gives CT_NO_FS.
  const IntegrityRow rows[] = {
      {"no file space", false, none, none, none, none, 0, CT_NO_FS},
      {"never backed up", true, none, none, none, day(2025, 1, 1), 0, CT_INCR_DATE},
      {"never completed", true, day(2025, 5, 1), none, none, day(2025, 1, 1), 0, CT_INCR_DATE},
      {"policy changed after the start", true, day(2025, 3, 1), day(2025, 3, 2), none, day(2025, 4, 1), 0,
       CT_POL_DATE},
      {"policy changed at the start", true, day(2025, 4, 1), day(2025, 4, 2), none, day(2025, 4, 1), 0, CT_POL_DATE},
      {"deleted after the start", true, day(2025, 5, 1), day(2025, 5, 2), day(2025, 6, 1), day(2025, 4, 1), 0,
       CT_DEL_DATE},
      {"policy and deletion after the start", true, day(2025, 3, 1), day(2025, 3, 2), day(2025, 6, 1),
       day(2025, 4, 1), 0, CT_POL_DATE},
      {"intact", true, day(2025, 5, 1), day(2025, 5, 2), day(2025, 1, 1), day(2025, 4, 1), 0, CT_IS_INTEGRAL},
      {"fail-over session", false, none, none, none, none, 4, CT_IS_INTEGRAL},
  };
  for (const IntegrityRow& r : rows) {
    corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    if (r.present) {
      fileSpaceInfo_t rec{};
      snprintf(rec.fsName, sizeof rec.fsName, "/fs");
      rec.fsID = 9;
      rec.backStartDate = r.start;
      rec.backCompleteDate = r.complete;
      rec.deletionDate = r.deleted;
      ASSERT_EQ(t->AddCorrItem(&rec, nullptr, nullptr, nullptr), 0) << r.what;
    }
    // The header is global and keeps the previous row's date, so it has to be set for each row,
    // including those without a file space.
    gHdr.actDate = r.policy;
    PolicySess s;
    s.mode = r.mode;
    EXPECT_EQ(t->ctCheckFSIntegrity(&s, "/fs"), r.want) << r.what;
    delete_CorrSTable(t);
  }
}

std::vector<std::string> gMemDiags;
void keepMemDiag(const char* text) { gMemDiags.push_back(text); }

// A table made without a node or backup-set names releases only what it holds: no
// memory diagnostic (a release of a null block) reaches the error log.
TEST(FsTableLife, ATableWithoutNamesIsDeletedWithoutAMemoryDiagnostic) {
  gMemDiags.clear();
  zorSetMemDiagObserver(keepMemDiag);
  corrSTable_t* bare = new_CorrSTable(nullptr, nullptr, 0, 0, nullptr, 0);
  corrSTable_t* named = new_CorrSTable("NODE", "SET1", 0, 0, "SET1", 0);
  // The result is only noted here. An ASSERT at this point could return early, leaving the tables
  // undeleted and the observer installed for later tests.
  const bool made = bare != nullptr && named != nullptr;
  delete_CorrSTable(bare);
  delete_CorrSTable(named);
  // Removed after both deletions, so their diagnostics are caught, and before the first assertion
  // that can leave the test.
  zorSetMemDiagObserver(nullptr);
  ASSERT_TRUE(made);
  std::string seen;
  for (const std::string& t : gMemDiags) seen += t;
  EXPECT_TRUE(gMemDiags.empty()) << seen;
}

}  // namespace
}  // namespace cutest
