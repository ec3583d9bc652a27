// The trace of a catalog record and of an object query result, and the result queue of
// a catalog query.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/vs/fmdb/fmdbobj.h"
#include "common/vs/fmdb/fmdbquery.h"
#include "tests/common/test_trace_file.h"

namespace {

// Stores the year as two bytes, high byte first: 2021 is 0x07E5, so year[0] is 0x07 and year[1] is
// 0xE5. The other parts must fit one byte each; nothing is range checked.
nfDate dateOf(int year, int mon, int day, int hour, int min, int sec) {
  nfDate d{};
  d.year[0] = static_cast<unsigned char>(year >> 8);
  d.year[1] = static_cast<unsigned char>(year & 0xff);
  d.mon = static_cast<unsigned char>(mon);
  d.day = static_cast<unsigned char>(day);
  d.hour = static_cast<unsigned char>(hour);
  d.min = static_cast<unsigned char>(min);
  d.sec = static_cast<unsigned char>(sec);
  return d;
}

// One record is reused for all kinds. fmDbInitRecord sets the entry type that selects the layout
// of the trace and clears what the previous kind left in the shared union, so it has to run before
// the fields are filled.
TEST(FmDbTrace, EachRecordKindIsTracedByItsEntryType) {
  TestTraceFile trace("FMDBOBJDB");
  ASSERT_TRUE(trace.ok());
  fmDBRecord rec;
  fmDbInitRecord(&rec, fmDbEntryGlobal);
  // 64-bit numbers are traced as upper half, dot, lower half, so this one reads "1.5" and a small
  // value such as 7 reads "0.7".
  rec.u.objGlobal.numberOfObjs = (uint64_t{1} << 32) | 5;
  rec.u.objGlobal.lastOBJID = 7;
  TRACEDBENTRY("rowGlobal", &rec);

  fmDbInitRecord(&rec, fmDbEntryVersions);
  rec.u.versions.numVersions = 3;
  rec.u.versions.activeObjId = 9;
  rec.u.versions.oldestObjId = 4;
  rec.u.versions.oldestInsertDate = dateOf(2021, 12, 31, 23, 59, 58);
  std::strcpy(rec.u.versions.activeMCName, "STANDARD");
  TRACEDBENTRY("rowVersions", &rec);

  // Owner, class name, group name and expiry date are left empty on purpose: empty texts and an
  // all-zero date are both traced as "(not set)".
  fmDbInitRecord(&rec, fmDbEntryObject);
  rec.u.object.objState = OBJ_STATE_INACTIVE;
  rec.u.object.objType = 2;
  rec.u.object.objId = 12;
  rec.u.object.groupId = (uint64_t{2} << 32) | 3;
  rec.u.object.groupType = 2;
  rec.u.object.groupLeader = 1;
  rec.u.object.insertDate = dateOf(2022, 1, 2, 3, 4, 5);
  rec.u.object.objInfoLength = 10;
  std::strcpy(rec.u.object.domain, "STANDARD");
  TRACEDBENTRY("rowObject", &rec);

  fmDbInitRecord(&rec, fmDbEntryObjId);
  rec.u.objId.fsid = 6;
  std::strcpy(rec.u.objId.hl, "/dir");
  std::strcpy(rec.u.objId.ll, "/file");
  TRACEDBENTRY("rowObjId", &rec);

  // This entry type has no layout of its own in the trace, so the fallback line with its number,
  // 11, is expected.
  fmDbInitRecord(&rec, fmDbEntryFsStart);
  TRACEDBENTRY("rowOther", &rec);

  // Each block is searched for separately, which checks the text within a block but not the order
  // of the blocks.
  const std::string text = trace.text();
  for (const char* want : {
           "rowGlobal(): Global Entry:\n  number of objects  :1.5\n last used object id :0.7\n\n",
           "rowVersions(): Versions Entry:\n   number of versions = 3\n   active object id   = 0.9\n"
           "   active mc name     = STANDARD\n   oldest object id   = 0.4\n"
           "   oldest insert date = 12/31/2021 23:59:58\n\n",
           "rowObject(): Object Entry:\n   object id    = 0.12\n   group id     = 2.3\n   group leader = 1\n"
           "   obj state    = 0x02 (Inactive)\n   obj type     = 0x02\n   group type   = 0x02\n"
           "   owner        = (not set)\n   domain       = STANDARD\n   mc name      = (not set)\n"
           "   cg name      = (not set)\n   Insert Date  = 01/02/2022 03:04:05\n   Expire Date  = (not set)\n"
           "   obj info len = 10\n\n",
           "rowObjId(): Object Id Entry:\n   fsid = 6\n   hl   = /dir\n   ll   = /file\n\n",
           "rowOther(): unknown db entry type 11 .\n",
       })
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n---\n" << text;
}

// The expected text is one string, so the order of the lines, their alignment and the blank line
// at the end are all checked. Fields left at zero show their empty forms: group id "0.0", expiry
// date "(not set)", group type "0x00".
TEST(FmDbTrace, AQueryResultIsTracedAsOneBlock) {
  TestTraceFile trace("FMDBOBJDB");
  ASSERT_TRUE(trace.ok());
  fmbDObjectQueryResults r{};
  // The name members are non-const pointers, hence the casts. They point at string literals, which
  // must not be written through.
  r.fsName = const_cast<char*>("/fs");
  r.hl = const_cast<char*>("/hl");
  r.ll = const_cast<char*>("/ll");
  r.info.objId = (uint64_t{1} << 32) | 2;
  r.info.objState = OBJ_STATE_ACTIVE;
  r.info.objType = 1;
  r.info.insertDate = dateOf(2020, 2, 29, 12, 0, 1);
  std::strcpy(r.info.owner, "root");
  std::strcpy(r.info.mcName, "MC");
  std::strcpy(r.info.cgName, "CG");
  TRACEQUERYRESULT(&r);
  const std::string want =
      "\n   fs           = /fs\n   hl           = /hl\n   ll           = /ll\n   object id    = 1.2\n"
      "   group id     = 0.0\n   group leader = 0\n   obj state    = 0x01 (Active)\n   obj type     = 0x01\n"
      "   group type   = 0x00\n   owner        = root\n   domain       = (not set)\n   mc name      = MC\n"
      "   cg name      = CG\n   Insert Date  = 02/29/2020 12:00:01\n   Expire Date  = (not set)\n"
      "   obj info len = 0\n\n";
  const std::string text = trace.text();
  EXPECT_NE(text.find(want), std::string::npos) << text;
}

TEST(FmDbTrace, NothingIsTracedWhileTheClassIsOff) {
  // A different trace class is switched on here, while the tests above get their output with
  // FMDBOBJDB.
  TestTraceFile trace("FMDBFSDB");
  // Needed because the checks below look for missing text: without a working trace file they would
  // pass without proving anything.
  ASSERT_TRUE(trace.ok());
  fmDBRecord rec;
  fmDbInitRecord(&rec, fmDbEntryGlobal);
  TRACEDBENTRY("rowSilent", &rec);
  fmbDObjectQueryResults r{};
  TRACEQUERYRESULT(&r);
  // The record trace would carry the title "rowSilent" and the query trace the label "object id",
  // so each macro is checked by its own text.
  EXPECT_EQ(trace.text().find("rowSilent"), std::string::npos);
  EXPECT_EQ(trace.text().find("object id"), std::string::npos);
}

// A result takes the query's type, the end 10 and any other code 9; a null handle is refused.
TEST(FmDbQueue, EntriesTakeTheirResultTypeFromTheirCode) {
  fmQueryHandle h;
  // An arbitrary type that must reappear as the result type of the entry queued with code 0.
  h.queryType = 6;
  int result = 1;
  EXPECT_EQ(queueQueryResult(&h, &result, 0), 0);
  EXPECT_EQ(queueQueryResult(&h, nullptr, 102), 0);
  EXPECT_EQ(queueQueryResult(&h, nullptr, FMDB_RC_NO_MORE_RESULTS, 1), 0);
  EXPECT_EQ(queueQueryResult(nullptr, nullptr, 0), -1);
  // Three entries after four calls show that the refused call queued nothing. The assert also
  // stops the test before the indexing below could run past the end.
  ASSERT_EQ(h.queue.size(), 3u);
  EXPECT_EQ(h.queue[0].resultType, 6u);
  // The queue holds the caller's pointer, not a copy of the value, so the result has to outlive
  // its entry.
  EXPECT_EQ(h.queue[0].result, &result);
  EXPECT_EQ(h.queue[1].resultType, fmDbResultQueryError);
  EXPECT_EQ(h.queue[1].rc, 102u);
  EXPECT_EQ(h.queue[2].resultType, fmDbResultNoMore);
}

}  // namespace
