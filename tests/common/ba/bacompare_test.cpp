// The incremental decision for an object on both sides, and the attribute comparison
// in the form the attribute block keeps (times and sizes with their low 32 bits).
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/ut/base/rc.h"

#include "common/ba/journal/jnlcomm.h"
#include "common/ba/group/bagroup.h"
#include "common/ba/scan/bascan.h"
#include "common/ba/txn/baobj.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txncons.h"
#include "common/ba/txn/txnprod.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/fio/attrcmp.h"
#include "common/fio/attrib.h"
#include "common/filem/fmname.h"
#include "common/cu/polrec.h"
#include "common/ut/date.h"
#include "common/ut/numfmt.h"
#include "common/cu/cufs.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsstats.h"
#include "common/cu/servattr.h"
#include "tests/common/sink_sess.h"
#include "tests/common/standin_signon.h"
#include "tests/common/test_trace_file.h"
#include "queued_items.h"

namespace {

// The tables fill these fields by position, and three adjacent bools compile in whatever order
// they stand, so a new field belongs at the same place here, in the rows and in the list that
// builds baIncrInput.
struct DecideRow {
  const char* name;
  int32_t answer;
  // Days are weighed against the frequency with an inclusive bound: 3 of 7 is not yet reached, 7
  // of 7 is, and a frequency of 0 holds nothing back.
  int days;
  uint16_t frequency;
  bool absolute, match, classDiffers;
  dsBackType_t kind;
  baIncrAction want;
};

class Decide : public ::testing::TestWithParam<DecideRow> {};

TEST_P(Decide, Action) {
  const DecideRow& r = GetParam();
  // The members are set by position. fullIncr is not in the list and keeps its default, so these
  // rows cover the decision without forced full incrementals.
  baIncrInput in{r.answer, r.days, r.frequency, r.absolute, r.match, r.classDiffers, r.kind};
  EXPECT_EQ(baIncrDecide(in), r.want);
}

// The rows fix which test wins. Frequency comes before the comparison's answer: a changed object
// at 3 of 7 days stays unchanged. A skipped object can still be rebound, as at 1 of 7 days with a
// new class. A failed match outranks both a change and a new class, and a group kind suppresses
// the rebind.
const DecideRow kDecideRows[] = {
    {"ChangedIsBackedUp", ATTRIBS_BACKUP, 5, 0, false, true, false, 0, BA_ACT_BACKUP},
    {"OwnerOnlyIsAttributesOnly", ATTRIBS_UPDATE, 5, 0, false, true, false, 0, BA_ACT_ATTRIB_ONLY},
    {"UnchangedIsLeftAlone", ATTRIBS_EQUAL, 5, 0, false, true, false, 0, BA_ACT_UNCHANGED},
    {"UnchangedWithANewClassIsRebound", ATTRIBS_EQUAL, 5, 0, false, true, true, 0, BA_ACT_REBIND},
    {"GroupMembersAreNotRebound", ATTRIBS_EQUAL, 5, 0, false, true, true, backType_GroupIncremental, BA_ACT_UNCHANGED},
    {"ChangedThreeDaysIntoAWeekIsSkipped", ATTRIBS_BACKUP, 3, 7, false, true, false, 0, BA_ACT_UNCHANGED},
    {"AbsoluteStillWaitsForTheFrequency", ATTRIBS_EQUAL, 3, 7, true, true, false, 0, BA_ACT_UNCHANGED},
    {"AbsoluteAfterTheFrequencyBacksUp", ATTRIBS_EQUAL, 7, 7, true, true, false, 0, BA_ACT_BACKUP},
    {"ChangedButNotMatchingIsLeftAlone", ATTRIBS_BACKUP, 5, 0, false, false, false, 0, BA_ACT_UNCHANGED},
    {"NotMatchingIsNotRebound", ATTRIBS_EQUAL, 5, 0, false, false, true, 0, BA_ACT_UNCHANGED},
    {"SkippedByFrequencyWithANewClassIsRebound", ATTRIBS_BACKUP, 1, 7, false, true, true, 0, BA_ACT_REBIND},
};
// The row's name becomes part of the test's name, so it has to be unique within its table and made
// of letters, digits and underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Rows, Decide, ::testing::ValuesIn(kDecideRows),
                         [](const ::testing::TestParamInfo<DecideRow>& i) { return std::string(i.param.name); });

// With full incrementals forced every matching object whose frequency is reached goes.
TEST(Decide, FullIncrBacksUpUnchangedObjectsOnceTheFrequencyIsReached) {
  // An equal answer with absolute off would give BA_ACT_UNCHANGED here; the flag set on the next
  // line is what turns it into a backup.
  baIncrInput in{ATTRIBS_EQUAL, 7, 7, false, true, false, 0};
  in.fullIncr = true;
  EXPECT_EQ(baIncrDecide(in), BA_ACT_BACKUP);
  // The same input is reused and one member moves at a time: 3 days of 7 shows that the forced
  // full still waits for the frequency.
  in.days = 3;
  EXPECT_EQ(baIncrDecide(in), BA_ACT_UNCHANGED);
  // Days go back to 7 first, so that the missing match alone accounts for the unchanged result.
  in.days = 7;
  in.match = false;
  EXPECT_EQ(baIncrDecide(in), BA_ACT_UNCHANGED);
}

// One call of baIncrAdjust: the comparison's answer, the four circumstances that may override it,
// and the answer expected afterwards.
struct AdjustRow {
  const char* name;
  int32_t answer;
  uint8_t fsType;
  dsBackType_t kind;
  bool noAttribUpdate, namesDiffer;
  int32_t want;
};
class Adjust : public ::testing::TestWithParam<AdjustRow> {};

TEST_P(Adjust, Answer) {
  const AdjustRow& r = GetParam();
  // The adjustment sits between the comparison and baIncrDecide: it takes one ATTRIBS_ answer and
  // returns another, which is the form the decision reads.
  EXPECT_EQ(baIncrAdjust(r.answer, r.fsType, r.kind, r.noAttribUpdate, r.namesDiffer), r.want);
}

// Where a row's answer is altered, it becomes ATTRIBS_BACKUP. Types 6, 8 and 9 force that while 7
// between them does not, so a plain range check from 6 to 9 would break a row. Turning attribute
// updates off affects an update answer but leaves an equal one alone.
const AdjustRow kAdjustRows[] = {
    {"EqualStaysEqual", ATTRIBS_EQUAL, 1, 0, false, false, ATTRIBS_EQUAL},
    {"UpdateStaysUpdate", ATTRIBS_UPDATE, 1, 0, false, false, ATTRIBS_UPDATE},
    {"FsType6IsChanged", ATTRIBS_EQUAL, 6, 0, false, false, ATTRIBS_BACKUP},
    {"FsType8IsChanged", ATTRIBS_UPDATE, 8, 0, false, false, ATTRIBS_BACKUP},
    {"FsType9IsChanged", ATTRIBS_EQUAL, 9, 0, false, false, ATTRIBS_BACKUP},
    {"FsType7IsCompared", ATTRIBS_EQUAL, 7, 0, false, false, ATTRIBS_EQUAL},
    {"GroupUpdateIsChanged", ATTRIBS_UPDATE, 1, backType_GroupIncremental, false, false, ATTRIBS_BACKUP},
    {"UpdatesOffMakeUpdateChanged", ATTRIBS_UPDATE, 1, 0, true, false, ATTRIBS_BACKUP},
    {"UpdatesOffLeaveEqualEqual", ATTRIBS_EQUAL, 1, 0, true, false, ATTRIBS_EQUAL},
    {"CaseOnlyMatchIsChanged", ATTRIBS_EQUAL, 1, 0, false, true, ATTRIBS_BACKUP},
};
INSTANTIATE_TEST_SUITE_P(Rows, Adjust, ::testing::ValuesIn(kAdjustRows),
                         [](const ::testing::TestParamInfo<AdjustRow>& i) { return std::string(i.param.name); });

// An unchanged object's journal entry is kept (added) only within the frequency of a
// whole file space; otherwise it is deleted.
TEST(JournalNotice, AddWithinTheFrequencyOfAWholeFileSpaceElseDelete) {
  // Day 3 of 7 in a whole file space is the one case here that keeps the entry.
  EXPECT_EQ(baIncrJournalNotice(3, 7, true), JF_ADD_JOURNAL_ENTRY);
  EXPECT_EQ(baIncrJournalNotice(3, 7, false), JF_DELETE_JOURNAL_ENTRY);
  // Day 7 of 7 counts as reached, the same inclusive bound that baIncrDecide uses.
  EXPECT_EQ(baIncrJournalNotice(7, 7, true), JF_DELETE_JOURNAL_ENTRY);
  // With a frequency of 0 there is no day that lies within it, so the entry goes even on day 0.
  EXPECT_EQ(baIncrJournalNotice(0, 0, true), JF_DELETE_JOURNAL_ENTRY);
}

// The key gets one byte more than the path: 600 gives 601. Short lengths are raised to 128, 0
// means the default of 1280, and 70000 is held at 0xFFFF because the result is 16 bits wide. A set
// flag wins over the longest path even when its value is 0: 0 with a longest path of 900 gives
// 1280, not 901.
TEST(DiskCacheKey, LengthFromTheTestFlagOrTheLongestPath) {
  const struct {
    bool set;
    int value, longest;
    uint16_t want;
  } rows[] = {
      {false, 0, 0, 1280}, {false, 0, 100, 128}, {false, 0, 600, 601}, {true, 300, 900, 301},
      {true, 0, 900, 1280}, {true, 50, 0, 128},  {true, 70000, 0, 0xFFFF},
  };
  for (const auto& r : rows)
    EXPECT_EQ(baDiskCacheKeyLength(r.set, r.value, r.longest), r.want) << r.set << " " << r.value << " " << r.longest;
}

// The longest path the key must hold: the server's for the file space (when the server
// keeps it) or the one the statistics of earlier runs saw, whichever is longer.
TEST(DiskCacheKey, TheLongestPathOfTheServerOrOfEarlierRuns) {
  // The server's length counts when both the session and the table are there. With either one
  // missing, 300 from the server is ignored and the 200 of earlier runs is the answer.
  const struct {
    bool session, table;
    uint32_t server;
    uint64_t earlier;
    int want;
  } rows[] = {
      {true, true, 300, 200, 300}, {true, true, 100, 500, 500}, {true, false, 300, 200, 200},
      {false, true, 300, 200, 200}, {true, true, 0, 0, 0},
  };
  // Each row builds its own table, statistics and request, so no length from one row can reach the
  // next.
  for (const auto& r : rows) {
    fileSpaceInfo_t info{};
    snprintf(info.fsName, sizeof info.fsName, "%s", "/fs");
    // The table's item and the request's file spec carry the same name and the same id 7, so that
    // they describe one file space.
    info.fsID = 7;
    info.maxPathLength = r.server;
    corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->AddCorrItem(&info, "", "", "NODE1"), 0);
    fsStatsObject stats("/fs", 0);
    stats.maxPath = r.earlier;
    backupSpec req{};
    req.fileSpec = fmNewFileSpec("/fs", "/", "*");
    req.fileSpec->fsID = 7;
    // Leaving the table out of the request stands for a run that has no server file-space table,
    // although the table itself exists in each row.
    req.serverFsTable = r.table ? t : nullptr;
    req.fsStats = &stats;
    sinktest::SinkSess sess;
    // A null session is a valid argument and leaves the statistics as the sole source.
    EXPECT_EQ(baDiskCacheLongestPath(r.session ? &sess : nullptr, &req), r.want)
        << r.session << " " << r.table << " " << r.server << " " << r.earlier;
    // The request holds plain pointers, so the file spec and the table are released by hand once
    // the last call that reads them is done.
    fmDeleteFileSpec(req.fileSpec);
    delete_CorrSTable(t);
  }
}

// A reply to the inventory fill of a group request is kept only when it belongs to the
// group the request's table holds for the file space; its path loses the file space's name.
TEST(GroupInventory, ARepliesIsKeptOnlyForTheFileSpacesGroup) {
  groupTable_t table;
  ASSERT_EQ(table.valid, 1);
  // 55 is the group id that a reply has to list to be kept.
  groupTableEntry_t* e = table.gtNewEntry("fs", 0, 55);
  ASSERT_NE(e, nullptr);
  // The entry is handed to the table here and the test does not free it afterwards.
  ASSERT_EQ(table.gtAddToTable(e), 0);
  groupTable_t empty;
  fileSpec_t* name = fmNewFileSpec("/fs", "/", "*");
  backupSpec req = baInitDefaultSpec(name, backType_GroupIncremental);
  // The wanted group stands second on purpose. With a groupCount of 1 just the entry for 44 may be
  // read, so the reply is refused; with 2 the entry for 55 is reached.
  groupEntry_t groups[2] = {{2, 44}, {2, 55}};
  const struct {
    groupTable_t* table;
    uint16_t groupCount;
    const char* hl;
    bool kept;
    // Checked for kept replies; for a refused one the path's final state is left open.
    const char* keptHl;
  } rows[] = {
      {&table, 2, "/fs/d", true, "/d"},  {&table, 1, "/fs/d", false, ""}, {&empty, 2, "/fs/d", false, ""},
      {nullptr, 2, "/fs/d", false, ""}, {&table, 2, "/d", true, "/d"},
  };
  for (const auto& r : rows) {
    // The table is looked up through the request, so a null slot has to be handled as well as a
    // table without entries; both refuse the reply.
    req.groupTables[0] = r.table;
    ServerAttrib sa{};
    sa.groupList = groups;
    sa.groupCount = r.groupCount;
    // The path is edited in place through the pointer, so each row works on a fresh string.
    // "/fs/d" becomes "/d", while "/d", which does not start with the file space's name, stays as
    // it is.
    std::string hl = r.hl;
    EXPECT_EQ(baGroupReplyKept(&req, &hl, &sa), r.kept) << r.hl << " " << r.groupCount;
    if (r.kept) {
      EXPECT_EQ(hl, r.keptHl);
    }
  }
  fmDeleteFileSpec(name);
}

// A server version of management class id 0 is never expired, whatever class reference
// it carries; another goes to the producer (none here, which refuses it).
TEST(ExpireOnServer, AVersionOfClassIdZeroIsNeverExpired) {
  S_bcg cg{};
  S_mclass mc{};
  mc.backupCG = &cg;
  Attrib server{};
  server.mgmtClass = &mc;
  // Zeroed, so there is no producer behind this object. That is what lets the two return codes
  // below tell whether the call got as far as handing the version over.
  backupPrivObject_t obj{};
  fileSpec_t* f = fmNewFileSpec("/fs", "/d", "/a");
  backupSpec req = baInitDefaultSpec(f, backType_Incremental);
  server.mcNum = 0;
  // Success without a producer shows that the call returned before it needed one, although the
  // class reference is set.
  EXPECT_EQ(baDeleteObjOnServer(&obj, &req, &server, f), 0);
  // The stored class id and the class's own number are given the same value, so the version is
  // bound to a class that agrees with it.
  server.mcNum = 3;
  mc.number = 3;
  // The refusal comes from the absent producer and so proves that this version got past the class
  // check.
  EXPECT_EQ(baDeleteObjOnServer(&obj, &req, &server, f), RC_INVALID_PARM);
  fmDeleteFileSpec(f);
}

// A local record and the stored version of the same object as the attribute block
// brings it back (times and the allocated size cut to 32 bits, zero-extended).
Attrib cmpLocal(int64_t mtime, uint32_t inode, uint64_t allocKB) {
  // Zeroed first, so every member not set below, such as uid and attrOnly, compares as 0 on both
  // sides.
  Attrib a{};
  a.type = ATTR_KIND_FILE | ATTR_PLACE_ORDINARY | ATTR_TYPE_NORMAL;
  a.size = 10;
  a.dep.depVersion = 8;
  a.dep.mode = 0100644;
  a.dep.inode = inode;
  // All three times share one value. A call with mtime + 1 therefore moves the change and access
  // times too; a test that wants the modification time alone must alter it afterwards.
  a.dep.mtime = mtime;
  a.dep.ctime = mtime;
  a.dep.atime = mtime;
  a.dep.allocKB = allocKB;
  return a;
}
Attrib cmpStored(const Attrib& local) {
  // Starting from a full copy keeps the cut fields as the sole difference. The class pointer is
  // copied too, so both records then refer to the same S_mclass.
  Attrib s = local;
  // The cast goes through an unsigned type, which drops the high half without carrying a sign:
  // 4500000000 becomes 205032704 and -34560000 becomes 4260407296.
  s.dep.mtime = static_cast<uint32_t>(local.dep.mtime);
  s.dep.ctime = static_cast<uint32_t>(local.dep.ctime);
  s.dep.atime = static_cast<uint32_t>(local.dep.atime);
  // An allocation of (1 << 32) + 8 comes back as 8, so a full-width comparison would see a change
  // that did not happen.
  s.dep.allocKB = static_cast<uint32_t>(local.dep.allocKB);
  return s;
}

// The values fed to cmpLocal; the stored side is derived from them, so a row needs no expected
// result of its own.
struct NetRow {
  const char* name;
  int64_t mtime;
  uint32_t inode;
  uint64_t allocKB;
};
class StoredForm : public ::testing::TestWithParam<NetRow> {};

TEST_P(StoredForm, AnUnchangedObjectStaysUnchanged) {
  const NetRow& r = GetParam();
  // Not const, unlike the stored record, because the comparison can write to the local one, as
  // attrOnly shows in the owner test.
  Attrib local = cmpLocal(r.mtime, r.inode, r.allocKB);
  const Attrib stored = cmpStored(local);
  EXPECT_EQ(baCmpStoredAttribs(&stored, &local), ATTRIBS_EQUAL);
  // A second later is a change all the same.
  Attrib later = cmpLocal(r.mtime + 1, r.inode, r.allocKB);
  // One second also shifts the low 32 bits, so the cut form still tells the two apart.
  EXPECT_EQ(baCmpStoredAttribs(&stored, &later), ATTRIBS_BACKUP);
}

// The times cross one boundary after another: 2300000000 no longer fits a signed 32-bit value but
// survives the cut, 4500000000 loses its high half, and 400 days before 1970 is negative. The high
// inode has its top bit set and would go wrong if it were sign-extended on one side.
const NetRow kNetRows[] = {
    {"Ordinary", 1700000000, 12, 4},
    {"After2038", 2300000000LL, 12, 4},
    {"After2106", 4500000000LL, 12, 4},
    {"Before1970", -86400 * 400, 12, 4},
    {"HighInode", 1700000000, 0xFFFFFFF0u, 4},
    {"AllocationAbove4TiB", 1700000000, 12, (1ULL << 32) + 8},
};
INSTANTIATE_TEST_SUITE_P(Rows, StoredForm, ::testing::ValuesIn(kNetRows),
                         [](const ::testing::TestParamInfo<NetRow>& i) { return std::string(i.param.name); });

TEST(StoredForm, AnOwnerChangeIsAnAttributeUpdate) {
  Attrib local = cmpLocal(1700000000, 12, 4);
  const Attrib stored = cmpStored(local);
  // Changed after the stored copy was made, so the owner differs on the local side alone.
  local.dep.uid = 77;
  EXPECT_EQ(baCmpStoredAttribs(&stored, &local), ATTRIBS_UPDATE);
  // The comparison reports through the local record as well as its return value: it marks there
  // that the attributes alone have to go.
  EXPECT_EQ(local.attrOnly, 1u);
}

// An incremental by date leaves an object not changed since the bound, and its trace
// names the bound, the object and its date.
TEST(PartIncr, AnObjectNotLaterThanTheBoundIsSkippedAndTraced) {
  // The trace file has to be open before the first comparison, since the test later searches it
  // for the line written there.
  TestTraceFile trace("GENERAL");
  ASSERT_TRUE(trace.ok());
  S_bcg cg{};
  S_mclass mc{};
  mc.backupCG = &cg;
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 15;
  t.tm_hour = 8;
  t.tm_min = 30;
  // mktime reads the fields as local time, and -1 lets it work out daylight saving itself; a fixed
  // 0 or 1 could shift the hour in some zones.
  t.tm_isdst = -1;
  Attrib local = cmpLocal(static_cast<int64_t>(std::mktime(&t)), 12, 4);
  local.mgmtClass = &mc;
  // The same moment as the tm above in the other date form. The year is kept in two bytes, high
  // byte first: 0x07EA is 2026.
  const nfDate changed{{0x07, 0xEA}, 1, 15, 8, 30, 0};
  backupPrivObject_t obj{};
  backupSpec req{};
  req.fileSpec = fmNewFileSpec("/fs", "/d", "/a");
  ASSERT_NE(req.fileSpec, nullptr);
  req.isEntireFilespace = 1;
  char name[] = "/fs/d/a";
  const struct {
    nfDate bound;
  } rows[] = {{{{0x07, 0xEA}, 6, 1, 12, 0, 0}}, {changed}};
  for (const auto& r : rows) {
    // Copied because the bound is passed by a pointer that is not const.
    nfDate bound = r.bound;
    dsTriState_t tri{};
    EXPECT_EQ(ComparePartIncr(&obj, &req, name, &local, nullptr, nullptr, 1, 0, &bound, &tri), 0);
    EXPECT_EQ(tri, DS_TRI_LOCAL);
    char bd[DATE_TEXT_SIZE], bt[DATE_TEXT_SIZE], od[DATE_TEXT_SIZE], ot[DATE_TEXT_SIZE];
    dateFmtShown(&bound, bd, bt);
    dateFmtShown(&changed, od, ot);
    // The expected line is built with the same formatter that the dates go through, so it holds
    // whatever date format is in force. The trace accumulates over both passes, but the bounds
    // differ, so the first pass's line cannot satisfy the second.
    const std::string want = std::string("Compare last incr ") + bd + " " + bt + " vs. date of /fs/d/a " + od + " " +
                             ot + " = skip\n";
    EXPECT_NE(trace.text().find(want), std::string::npos) << want << "\n" << trace.text();
  }
  fmDeleteFileSpec(req.fileSpec);
}


// The unchanged line shows the size in its field, not the formatter's whole buffer.
TEST(ReportUnchanged, SizeStartsAtItsFirstDigit) {
  // The message texts must be loaded before anything is reported. A fatal failure inside the
  // helper would merely return from the helper; the wrapper makes it end this test as well.
  ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
  Attrib a = cmpLocal(1000, 12, 4);
  a.size = 1234567;
  a.type = static_cast<uint16_t>(ATTR_KIND_FILE | ATTR_PLACE_ORDINARY | ATTR_TYPE_NORMAL);
  fileSpec_t* f = fmNewFileSpec("/fs", "/d", "/a");
  ASSERT_NE(f, nullptr);
  char buf[64];
  // The text is read from the returned pointer, not from the start of buf, since the number need
  // not begin there.
  const char* digits = i64toca(1234567, buf, sizeof buf, 0);
  ASSERT_NE(digits, nullptr);
  const std::string number(digits);
  testing::internal::CaptureStdout();
  ReportUnchangedIncrFile(&a, f);
  const std::string out = testing::internal::GetCapturedStdout();
  // The number is right-aligned in 15 columns: a text of 9 characters gets 6 blanks in front. The
  // size test matters because the subtraction is unsigned and would wrap to a huge count for a
  // longer text.
  const std::string field = std::string(number.size() < 15 ? 15 - number.size() : 0, ' ') + number + " /fs/d/a";
  EXPECT_NE(out.find("--> " + field), std::string::npos) << out;
  fmDeleteFileSpec(f);
}

// The flag chooses which comparison is called and the text names the one that must have written
// the trace line.
struct NoLocalRow {
  const char* name;
  bool selective;
  const char* trace;
};

const NoLocalRow kNoLocal[] = {
    {"ByDate", false, "ComparePartIncr(): /fs/d/a has no local attributes: left alone"},
    {"Selective", true, "CompareSel(): /fs/d/a has no local attributes: left alone"},
};

class NoLocalAttributes : public ::testing::TestWithParam<NoLocalRow> {};

TEST_P(NoLocalAttributes, LeftAloneAndTraced) {
  const NoLocalRow& r = GetParam();
  TestTraceFile trace("GENERAL");
  ASSERT_TRUE(trace.ok());
  backupPrivObject_t obj{};
  backupSpec req{};
  req.fileSpec = fmNewFileSpec("/fs", "/d", "/a");
  ASSERT_NE(req.fileSpec, nullptr);
  req.isEntireFilespace = 1;
  char name[] = "/fs/d/a";
  dsTriState_t tri{};
  nfDate bound{};
  // Both calls take the same arguments except for the bound, which CompareSel gets as null. The
  // local attributes are null in both, so neither may read them before checking.
  const int rc = r.selective ? CompareSel(&obj, &req, name, nullptr, nullptr, nullptr, 1, 0, nullptr, &tri)
                             : ComparePartIncr(&obj, &req, name, nullptr, nullptr, nullptr, 1, 0, &bound, &tri);
  EXPECT_EQ(rc, 0);
  // The object still counts as seen on the local side, although nothing was done with it.
  EXPECT_EQ(tri, DS_TRI_LOCAL);
  EXPECT_NE(trace.text().find(r.trace), std::string::npos) << trace.text();
  fmDeleteFileSpec(req.fileSpec);
}

INSTANTIATE_TEST_SUITE_P(Rows, NoLocalAttributes, ::testing::ValuesIn(kNoLocal),
                         [](const auto& i) { return std::string(i.param.name); });

// A local object left alone because it does not match is reported as unchanged when asked.
TEST(LocalOnly, NotMatchingIsReportedUnchangedWhenAsked) {
  ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
  // Both settings are run, so the test fails for a line that is missing as well as for one that
  // should not be there.
  for (int report : {0, 1}) {
    backupPrivObject_t obj{};
    // A pattern that "/a" does not match. The request is also left as covering less than the whole
    // file space, since isEntireFilespace stays 0.
    char pattern[] = "nothing-like-it";
    obj.namePattern = pattern;
    backupSpec req{};
    req.fileSpec = fmNewFileSpec("/fs", "/d", "/a");
    ASSERT_NE(req.fileSpec, nullptr);
    req.reportUnchanged = report;
    Attrib local = cmpLocal(1000, 10, 4);
    local.type = static_cast<uint16_t>(ATTR_KIND_FILE | ATTR_PLACE_ORDINARY | ATTR_TYPE_NORMAL);
    char name[] = "/a";
    dsTriState_t tri{};
    testing::internal::CaptureStdout();
    // A null server name and record make this the case of an object that exists locally and not on
    // the server.
    EXPECT_EQ(CompareIncr(&obj, &req, name, &local, nullptr, nullptr, 1, 2, &tri, 0), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(tri, DS_TRI_LOCAL);
    EXPECT_EQ(out.find("[Unchanged]") != std::string::npos, report == 1) << out;
    // The pattern is a local array and not heap memory, so the pointer is taken back out before
    // obj goes away.
    obj.namePattern = nullptr;
    fmDeleteFileSpec(req.fileSpec);
  }
}

// A server version stored by another platform's client with an invalid file-system type
// is traced, and shown with message 1749 on the file-space types that need it.
struct OtherPlatformRow {
  const char* name;
  uint8_t os, fsType, client;
  uint32_t fsBasicType;
  bool traced, shown;
};

// The last four rows each change one value of the first: the file-space type, the file-system
// type, the client kind or the platform. The first of these four loses the message and keeps the
// trace; the others lose both.
const OtherPlatformRow kOtherPlatform[] = {
    {"ShownOnType2", 18, 255, 0, 2, true, true},
    {"ShownOnType55", 18, 255, 1, 55, true, true},
    {"TracedOnlyOnOtherTypes", 18, 255, 0, 7, true, false},
    {"ValidFileSystemType", 18, 3, 0, 2, false, false},
    {"ClientKind2", 18, 255, 2, 2, false, false},
    {"ThisPlatform", 12, 255, 0, 2, false, false},
};

class OtherPlatform : public ::testing::TestWithParam<OtherPlatformRow> {};

TEST_P(OtherPlatform, TracedAndShown) {
  const OtherPlatformRow& r = GetParam();
  ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
  TestTraceFile trace("GENERAL");
  ASSERT_TRUE(trace.ok());
  backupPrivObject_t obj{};
  // The version exists on the server alone and would be due to expire. The pattern that does not
  // match keeps it from going to a producer, of which there is none here.
  char pattern[] = "nothing-like-it";
  obj.namePattern = pattern;
  backupSpec req{};
  req.fileSpec = fmNewFileSpec("/fs", "/d", "/a");
  ASSERT_NE(req.fileSpec, nullptr);
  req.fileSpec->fsBasicType = r.fsBasicType;
  Attrib server{};
  server.os = r.os;
  server.fsType = r.fsType;
  server.client = r.client;
  char name[] = "/gone";
  dsTriState_t tri{};
  testing::internal::CaptureStdout();
  EXPECT_EQ(CompareIncr(&obj, &req, nullptr, nullptr, name, &server, 1, 2, &tri, 0), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(tri, DS_TRI_SERVER);
  EXPECT_EQ(trace.text().find("from another platform") != std::string::npos, r.traced) << trace.text();
  // The path in the message is put together from the file space, the directory of the request and
  // the server's name: "/fs", "/d" and "/gone".
  EXPECT_EQ(out.find("/fs/d/gone was stored by a client of another platform") != std::string::npos, r.shown) << out;
  obj.namePattern = nullptr;
  fmDeleteFileSpec(req.fileSpec);
}

INSTANTIATE_TEST_SUITE_P(Rows, OtherPlatform, ::testing::ValuesIn(kOtherPlatform),
                         [](const auto& i) { return std::string(i.param.name); });


// The pairing of a local object with the server's active version, by its three sides:
// what is handed to the producer (kind and name), which side was seen, and whether the
// object is reported unchanged.
enum class LocalIs { Gone, Same, Changed, OwnerChanged, Unreadable, NotSendable, Unbound };

// Names and attributes are separate inputs: a local name can be present while its attributes are
// gone, which is how an object that vanished after it was listed is expressed.
struct PairRow {
  const char* name;
  const char* localName;   // null: the server's name sorts first, or no local name
  const char* serverName;  // null: no server version
  LocalIs local;
  uint32_t serverClass;    // the server version's class id (the local one's is 3)
  bool matching;           // the operand's pattern matches (else less than the whole file space)
  dsBackType_t kind;
  int entryType;
  int caseSensitive;
  bool diskCache;
  dsTriState_t wantSide;
  // The order counts: an owner change together with a new class has to give the attribute update
  // first and the rebind second.
  std::vector<batest::Producer::Item> wantItems;
  bool wantUnchanged;
};

// With names on both sides the one that sorts first is handled, and the side tells which: "/a"
// against "/b" is local, "/b" against "/a" is server. A disk cache changes the latter to local.
// With caseSensitive 0, "/A" and "/a" pair up, but the differing spelling makes even an equal
// object go. "Left" rows expect neither an item nor a report.
const PairRow kPairs[] = {
    // Only local.
    {"NewIsSent", "/a", nullptr, LocalIs::Same, 3, true, backType_Incremental, BA_ENTRY_FILE, 1, false,
     DS_TRI_LOCAL, {{TXN_ITEM_FILE, "/a"}}, false},
    {"NewBeforeTheServersNameIsSent", "/a", "/b", LocalIs::Same, 3, true, backType_Incremental, BA_ENTRY_FILE, 1,
     false, DS_TRI_LOCAL, {{TXN_ITEM_FILE, "/a"}}, false},
    {"NewNotMatchingIsLeft", "/a", nullptr, LocalIs::Same, 3, false, backType_Incremental, BA_ENTRY_FILE, 1, false,
     DS_TRI_LOCAL, {}, true},
    {"NewVanishedIsLeft", "/a", nullptr, LocalIs::Gone, 3, true, backType_Incremental, BA_ENTRY_FILE, 1, false,
     DS_TRI_LOCAL, {}, false},
    {"NewUnreadableIsNotSent", "/a", nullptr, LocalIs::Unreadable, 3, true, backType_Incremental, BA_ENTRY_FILE, 1,
     false, DS_TRI_LOCAL, {}, false},
    {"NewOfNoSendableKindIsUnchanged", "/a", nullptr, LocalIs::NotSendable, 3, true, backType_Incremental,
     BA_ENTRY_FILE, 1, false, DS_TRI_LOCAL, {}, true},
    {"WithADiskCacheTheLocalNameIsSent", "/b", "/a", LocalIs::Same, 3, true, backType_Incremental, BA_ENTRY_FILE, 1,
     true, DS_TRI_LOCAL, {{TXN_ITEM_FILE, "/b"}}, false},
    {"NewOfAGroupIsSent", "/a", nullptr, LocalIs::Same, 3, true, backType_GroupIncremental, BA_ENTRY_FILE, 1, false,
     DS_TRI_LOCAL, {{TXN_ITEM_FILE, "/a"}}, false},
    // Only on the server.
    {"GoneIsExpired", nullptr, "/a", LocalIs::Gone, 3, true, backType_Incremental, BA_ENTRY_FILE, 1, false,
     DS_TRI_SERVER, {{TXN_ITEM_EXPIRE, "/a"}}, false},
    {"GoneBeforeTheLocalNameIsExpired", "/b", "/a", LocalIs::Same, 3, true, backType_Incremental, BA_ENTRY_FILE, 1,
     false, DS_TRI_SERVER, {{TXN_ITEM_EXPIRE, "/a"}}, false},
    {"GoneNotMatchingIsLeft", nullptr, "/a", LocalIs::Gone, 3, false, backType_Incremental, BA_ENTRY_FILE, 1, false,
     DS_TRI_SERVER, {}, false},
    {"GoneOfClassZeroIsLeft", nullptr, "/a", LocalIs::Gone, 0, true, backType_Incremental, BA_ENTRY_FILE, 1, false,
     DS_TRI_SERVER, {}, false},
    {"GoneDirectoryWithoutATreeIsExpired", nullptr, "/a", LocalIs::Gone, 3, true, backType_Incremental, BA_ENTRY_DIR,
     1, false, DS_TRI_SERVER, {{TXN_ITEM_EXPIRE, "/a"}}, false},
    {"GoneDirectoryNotMatchingIsLeft", nullptr, "/a", LocalIs::Gone, 3, false, backType_Incremental, BA_ENTRY_DIR, 1,
     false, DS_TRI_SERVER, {}, false},
    {"GoneOfAGroupIsExpired", nullptr, "/a", LocalIs::Gone, 3, true, backType_GroupIncremental, BA_ENTRY_FILE, 1,
     false, DS_TRI_SERVER, {{TXN_ITEM_EXPIRE, "/a"}}, false},
    // Both sides.
    {"UnchangedIsReported", "/a", "/a", LocalIs::Same, 3, true, backType_Incremental, BA_ENTRY_FILE, 1, false,
     DS_TRI_BOTH, {}, true},
    {"ChangedIsSent", "/a", "/a", LocalIs::Changed, 3, true, backType_Incremental, BA_ENTRY_FILE, 1, false,
     DS_TRI_BOTH, {{TXN_ITEM_FILE, "/a"}}, false},
    {"ChangedNotMatchingIsUnchanged", "/a", "/a", LocalIs::Changed, 3, false, backType_Incremental, BA_ENTRY_FILE, 1,
     false, DS_TRI_BOTH, {}, true},
    {"OwnerChangeIsAnAttributeUpdate", "/a", "/a", LocalIs::OwnerChanged, 3, true, backType_Incremental,
     BA_ENTRY_FILE, 1, false, DS_TRI_BOTH, {{TXN_ITEM_ATTRIB_ONLY, "/a"}}, false},
    {"OwnerChangeAndANewClass", "/a", "/a", LocalIs::OwnerChanged, 4, true, backType_Incremental, BA_ENTRY_FILE, 1,
     false, DS_TRI_BOTH, {{TXN_ITEM_ATTRIB_ONLY, "/a"}, {TXN_ITEM_REBIND, "/a"}}, false},
    {"OwnerChangeOfAGroupIsSent", "/a", "/a", LocalIs::OwnerChanged, 3, true, backType_GroupIncremental,
     BA_ENTRY_FILE, 1, false, DS_TRI_BOTH, {{TXN_ITEM_FILE, "/a"}}, false},
    {"NewClassIsRebound", "/a", "/a", LocalIs::Same, 4, true, backType_Incremental, BA_ENTRY_FILE, 1, false,
     DS_TRI_BOTH, {{TXN_ITEM_REBIND, "/a"}}, false},
    {"NewClassOfAGroupIsUnchanged", "/a", "/a", LocalIs::Same, 4, true, backType_GroupIncremental, BA_ENTRY_FILE, 1,
     false, DS_TRI_BOTH, {}, true},
    {"CaseBlindNamesThatDifferAreSent", "/A", "/a", LocalIs::Same, 3, true, backType_Incremental, BA_ENTRY_FILE, 0,
     false, DS_TRI_BOTH, {{TXN_ITEM_FILE, "/A"}}, false},
    {"VanishedIsLeft", "/a", "/a", LocalIs::Gone, 3, true, backType_Incremental, BA_ENTRY_FILE, 1, false, DS_TRI_BOTH,
     {}, false},
    {"UnreadableIsNotSent", "/a", "/a", LocalIs::Unreadable, 3, true, backType_Incremental, BA_ENTRY_FILE, 1, false,
     DS_TRI_BOTH, {}, false},
    {"UnboundOfClassZeroIsUnchanged", "/a", "/a", LocalIs::Unbound, 0, true, backType_Incremental, BA_ENTRY_FILE, 1,
     false, DS_TRI_BOTH, {}, true},
    {"UnboundWithoutAPolicyIsLeft", "/a", "/a", LocalIs::Unbound, 3, true, backType_Incremental, BA_ENTRY_FILE, 1,
     false, DS_TRI_BOTH, {}, false},
};

class Pairing : public ::testing::TestWithParam<PairRow> {};

TEST_P(Pairing, Decision) {
  const PairRow& r = GetParam();
  ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
  // A producer of its own for each row, so the items read at the end come from this row's single
  // call.
  batest::Producer p;
  ASSERT_TRUE(p.ok);
  backupPrivObject_t obj{};
  obj.producerTxn = p.prod;
  char pattern[] = "nothing-like-it";
  // Without a pattern the object matches; a row that must not match gets one and also drops the
  // whole-file-space flag below.
  if (!r.matching) obj.namePattern = pattern;
  backupSpec req{};
  req.fileSpec = fmNewFileSpec("/fs", "/d", "/x");
  ASSERT_NE(req.fileSpec, nullptr);
  req.backType = r.kind;
  req.isEntireFilespace = r.matching ? 1 : 0;
  // Switched on for every row, so a missing report reflects the decision and not the option.
  req.reportUnchanged = 1;
  req.diskCacheInUse = r.diskCache ? 1 : 0;
  S_bcg cg{};
  cg.number = 1;
  cg.copyMode = 1;
  S_mclass mc{};
  mc.backupCG = &cg;
  mc.number = 3;
  Attrib local = cmpLocal(1700000000, 12, 4);
  local.mgmtClass = &mc;
  local.mcNum = 3;
  // Derived before the switch below, so changes made there to the local record's times, owner or
  // type stay off the server's version.
  Attrib server = cmpStored(local);
  // The local class is 3, so 4 here stands for a changed binding and 0 for a version without a
  // class id.
  server.mcNum = r.serverClass;
  dateLocal(&server.insDate);
  switch (r.local) {
    case LocalIs::Changed: local.dep.mtime += 1; break;
    case LocalIs::OwnerChanged: local.dep.uid = 77; break;
    case LocalIs::Unreadable: local.type |= 0x2000; break;
    case LocalIs::NotSendable: local.type = ATTR_KIND_FILE | ATTR_PLACE_MOUNTPT; break;
    case LocalIs::Unbound:
      local.mgmtClass = nullptr;
      // cmpStored copied the class pointer, so it has to be cleared on this side as well for the
      // pair to be without a class.
      server.mgmtClass = nullptr;
      break;
    // Same needs no change, and Gone is expressed in the call below by passing null attributes.
    default: break;
  }
  // Strings give the call writable text, as it takes plain char pointers. The empty string is a
  // placeholder: a missing name is passed as null.
  std::string localName = r.localName ? r.localName : "", serverName = r.serverName ? r.serverName : "";
  dsTriState_t side{};
  testing::internal::CaptureStdout();
  const int rc = CompareIncr(&obj, &req, r.localName ? localName.data() : nullptr,
                             r.local == LocalIs::Gone ? nullptr : &local, r.serverName ? serverName.data() : nullptr,
                             r.serverName ? &server : nullptr, r.caseSensitive, r.entryType, &side, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(side, r.wantSide);
  const std::vector<batest::Producer::Item> items = p.items();
  // Stops here on a different count, because the loop indexes both lists with the same i.
  ASSERT_EQ(items.size(), r.wantItems.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].kind, r.wantItems[i].kind) << "item " << i;
    EXPECT_EQ(items[i].ll, r.wantItems[i].ll) << "item " << i;
  }
  EXPECT_EQ(out.find("[Unchanged]") != std::string::npos, r.wantUnchanged) << out;
  obj.namePattern = nullptr;
  fmDeleteFileSpec(req.fileSpec);
}

INSTANTIATE_TEST_SUITE_P(Rows, Pairing, ::testing::ValuesIn(kPairs),
                         [](const auto& i) { return std::string(i.param.name); });

// A local object of a request the journal marked as an attribute change goes as an
// attribute update at once; one that vanished is left alone.
TEST(LocalOnly, AnAttributeChangeGoesAsAnAttributeUpdate) {
  // The two runs differ in whether local attributes are passed; the name is given in both.
  for (const bool vanished : {false, true}) {
    SCOPED_TRACE(vanished ? "vanished" : "there");
    batest::Producer p;
    ASSERT_TRUE(p.ok);
    backupPrivObject_t obj{};
    obj.producerTxn = p.prod;
    backupSpec req{};
    req.fileSpec = fmNewFileSpec("/fs", "/d", "/x");
    ASSERT_NE(req.fileSpec, nullptr);
    // This flag alone makes the difference: a new object without it is sent as TXN_ITEM_FILE, as
    // the first pairing row shows.
    req.fileSpec->attribChangeOnly = 1;
    req.backType = backType_Incremental;
    req.isEntireFilespace = 1;
    S_bcg cg{};
    cg.number = 1;
    cg.copyMode = 1;
    S_mclass mc{};
    mc.backupCG = &cg;
    mc.number = 3;
    Attrib local = cmpLocal(1700000000, 12, 4);
    local.mgmtClass = &mc;
    local.mcNum = 3;
    local.status = 1u << 24;  // included
    char name[] = "/a";
    dsTriState_t side{};
    EXPECT_EQ(CompareIncr(&obj, &req, name, vanished ? nullptr : &local, nullptr, nullptr, 1, BA_ENTRY_FILE, &side, 0),
              0);
    EXPECT_EQ(side, DS_TRI_LOCAL);
    std::vector<batest::Producer::Item> want;
    // For the vanished object the list stays empty, so the comparison below also proves that
    // nothing was queued.
    if (!vanished) want.push_back({TXN_ITEM_ATTRIB_ONLY, "/a"});
    EXPECT_EQ(p.items(), want);
    fmDeleteFileSpec(req.fileSpec);
  }
}

// A group request: the object's path is led by its file space, its server id joins the
// leader's group and the assignment is reported.
struct Assigned {
  // A copy of what the callback saw, so the checks after the call do not depend on the block still
  // being there.
  int code;
  std::string hl;
};

// Notes assignments and lets other callbacks pass. The code kept is the block's own type, not the
// callback's argument, so the later check confirms that the two agree. RC_CONTINUE is returned in
// every case, so the callback does not stop the work.
int recordAssign(int code, TxnBlock* b, void* data) {
  if (code == BA_CB_ASSIGN && b && b->objName)
    static_cast<std::vector<Assigned>*>(data)->push_back({b->type, b->objName->hl ? b->objName->hl : ""});
  return RC_CONTINUE;
}

TEST(GroupRequest, ObjectJoinsTheLeadersGroup) {
  std::vector<Assigned> seen;
  txnProducerObject_t* prod = tlNewProducerTxn(nullptr, nullptr, 0, nullptr);
  ASSERT_NE(prod, nullptr);
  // The producer keeps a pointer to this queue, so it has to be deleted before the queue goes out
  // of scope, as happens at the end.
  fifoObject q;
  tlSetTxnQ(prod, &q);
  tlInitialzeEx(prod, 1ull << 40, 100, 0);
  ASSERT_EQ(tlInit(prod, 0, 0), 0);
  backupPrivObject_t obj{};
  obj.producerTxn = prod;
  obj.statusCallback = recordAssign;
  obj.callbackData = &seen;
  // The object does not match this pattern, and that does not keep it from being assigned to the
  // group.
  char pattern[] = "nothing-like-it";
  obj.namePattern = pattern;
  backupSpec req{};
  req.fileSpec = fmNewFileSpec("/fs", "/d", "/a");
  ASSERT_NE(req.fileSpec, nullptr);
  // The leader's group id, which must turn up again in the finished transaction as objIdGroupId.
  req.fileSpec->groupId[0] = 77;
  req.backType = backType_GroupIncremental;
  Attrib local = cmpLocal(1000, 12, 4);
  char name[] = "/a";
  dsTriState_t tri{};
  // The last argument is the object's server id. Other tests pass 0 there; 4242 here is what has
  // to appear in the transaction's id list.
  EXPECT_EQ(CompareIncr(&obj, &req, name, &local, nullptr, nullptr, 1, 2, &tri, 4242), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].code, BA_CB_ASSIGN);
  EXPECT_EQ(seen[0].hl, "/fs/d");
  // The assignment sits in the producer's open transaction until the flush moves it to the queue,
  // so this has to come before the queue is read.
  ASSERT_EQ(tlFlush(prod), 0);
  void* e = nullptr;
  ASSERT_EQ(q.fifoQget(&e), 0);
  auto* t = static_cast<txnSpec_t*>(e);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->objIdGroupId, 77u);
  ASSERT_NE(t->objIdList, nullptr);
  ASSERT_NE(t->objIdList->head, nullptr);
  // The list's nodes hold untyped pointers, here to a 64-bit object id.
  EXPECT_EQ(*static_cast<uint64_t*>(t->objIdList->head->data), 4242u);
  // The transaction taken off the queue is given up here, so all checks on it have to come
  // earlier.
  tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
  obj.namePattern = nullptr;
  // The producer goes while its queue still exists; obj keeps the old pointer and must not be used
  // for another comparison after this.
  tlDeleteProducerTxn(prod);
  fmDeleteFileSpec(req.fileSpec);
}

}  // namespace
