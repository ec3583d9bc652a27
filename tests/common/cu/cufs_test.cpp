// File-space verbs: request bytes against hand-built vectors, the query readers over a
// table of answers (good forms, aborts, malformed fields), and the whole life of a file
// space against the stand-in server.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "tests/common/cu/verb_rows.h"
#include "common/ut/base/byteorder.h"
#include "standin_util.h"
#include "common/com/sessfeat.h"

namespace cutest {
namespace {

// File-space info of 8 bytes, all zero but the last, which carries the drive.
Bytes info8(uint8_t drive = 0) {
  Bytes b(8, 0);
  b[7] = drive;
  return b;
}

// ---- Request bytes --------------------------------------------------------------

TEST(FsVerbs, AddWithoutTypeSendsTheNameFirstAndAnEmptyTypeDescriptor) {
  ScriptSess s;
  // Scripts the server's reply to the EndTxn that closes the transaction around the add.
  s.answers.push_back(kEndOk);
  Bytes info = info8();
  char name[] = "/home";
  ASSERT_EQ(cuFSAdd(&s, name, nullptr, info.data(), 8, '/', 0, 0x2000, 0x1000), 0);
  // BeginTxn, the add and EndTxn: a change opens and closes its own transaction, so the verb under
  // test is at index 1.
  ASSERT_EQ(s.sent.size(), 3u);
  EXPECT_EQ(ToHex(s.sent[0]), "000412A5");
  // Length 0x30 = 48 is 35 fixed bytes plus 5 of name and 8 of info. A descriptor is a 2-byte
  // offset into the data area and a 2-byte length: 0005 0008 puts the info right after the name.
  // Occupancy (0x1000) goes before capacity (0x2000), the reverse of the argument order, each as a
  // high and a low 32-bit word.
  EXPECT_EQ(ToHex(s.sent[1]), "0030B0A5"
                              "00000005" "00000000" "00050008" "2F" "0000"
                              "00000000" "00001000" "00000000" "00002000"
                              "2F686F6D65" "0000000000000000");
  EXPECT_EQ(ToHex(s.sent[2]), "000613A50100");
}

TEST(FsVerbs, DelSendsIdAndRepository) {
  ScriptSess s;
  s.answers.push_back(kEndOk);
  ASSERT_EQ(cuFSDel(&s, 7, REPOS_BACKUP), 0);
  ASSERT_EQ(s.sent.size(), 3u);
  // Length 9 is the 4-byte header, the 4-byte id and one repository byte.
  EXPECT_EQ(ToHex(s.sent[1]), "0009B2A5000000070B");
  EXPECT_STREQ(cuReposName(REPOS_DISASTERBACKUP), "DISASTERBACKUP");
  EXPECT_STREQ(cuReposName(5), "???");
}

TEST(FsVerbs, QueryEncodesTheAsteriskAndUpperCasesTheNode) {
  ScriptSess s;
  char node[] = "node1", all[] = "*";
  // No answer is scripted, because the query calls only send; the answers are read separately with
  // cuGetFSQryResp.
  ASSERT_EQ(cuFSQry(&s, node, all, 0), 0);
  ASSERT_EQ(s.sent.size(), 2u);
  // A lone asterisk goes out as 0x18, not as its ASCII code 0x2A. The name descriptor 0005 0001
  // points just past the five bytes of NODE1.
  EXPECT_EQ(ToHex(s.sent[1]), "0012B3A5" "00000005" "00050001" "4E4F444531" "18");
  ASSERT_EQ(cuFSQryEnhanced(&s, nullptr, all, 0, 0x01020304), 0);
  // A null node leaves an empty descriptor, so the pattern sits at offset 0 of the data area.
  // Length 0x2A = 42 covers the 12-byte extended header, 29 more fixed bytes and the one pattern
  // byte.
  EXPECT_EQ(ToHex(s.sent[3]), "000008A5" "0002F100" "0000002A" "01" "00000000" "00000001" "01020304"
                              "00000000000000000000000000000000" "18");
}

TEST(FsVerbs, EmptyNameWhereOneIsNeededGives935AndSendsNothing) {
  ScriptSess s;
  char none[] = "";
  EXPECT_EQ(CUFSUpd(&s, 3, FS_UPD_RENAMESTATE, none, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0), 935);
  EXPECT_EQ(CUFSUpd(&s, 3, FS_UPD_NAME, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0), 935);
  EXPECT_EQ(cuFSAdd(&s, none, nullptr, nullptr, 0, '/', 0, 0, 0), 935);
  // Without this feature the enhanced call would fall back to the plain update, and its own name
  // check would not be reached.
  s.features = {SESS_FUNC_FS_UPD_ENH};
  EXPECT_EQ(cuFSUpdEnhanced(&s, 3, FS_UPD_NAME, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1),
            935);
  // The names are checked before BeginTxn, so a refused call leaves no transaction open on the
  // session.
  EXPECT_TRUE(s.sent.empty());
}

TEST(FsVerbs, UpdateFormsByteForByte) {
  ScriptSess s;
  s.answers = {kEndOk, kEndOk};
  // A capacity above 32 bits gives both halves a value, so swapped or dropped words would show in
  // the bytes.
  uint64_t cap = 0x500000006ull, occ = 7;
  char delim = '/';
  ASSERT_EQ(CUFSUpd(&s, 9, FS_UPD_CAPACITY | FS_UPD_OCCUPANCY | FS_UPD_DELIMITER, nullptr, nullptr, nullptr, 0, &cap,
                    &occ, &delim, 0),
            0);
  // The flags 00E0 are the three requested bits together. The null name, type and info leave zero
  // descriptors, and occupancy again precedes capacity.
  EXPECT_EQ(ToHex(s.sent[1]), "0027B1A5" "00000009" "00E0" "00000000" "00000000" "00000000" "2F"
                              "00000000" "00000007" "00000005" "00000006");
  uint32_t maxPath = 0x101, count = 0x202;
  ASSERT_EQ(cuFSUpdEx(&s, 9, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, &maxPath, &count), 0);
  // Index 4 is the middle verb of the second transaction. Both counters go out although the flags
  // are 0: the flags tell the server what to apply and do not decide which fields are filled in.
  EXPECT_EQ(ToHex(s.sent[4]), "003F87A5" "00000009" "0000" + std::string(74, '0') + "00000101" "00000202" +
                                  std::string(16, '0'));
}

TEST(FsVerbs, EnhancedUpdateFallsBackToFsUpdWithTheLow16Bits) {
  ScriptSess s;
  s.answers.push_back(kEndOk);
  // The features are left unset, which forces the fallback. The final 0 asks to join the caller's
  // transaction, yet the plain form still opens its own.
  ASSERT_EQ(cuFSUpdEnhanced(&s, 4, 0x20010, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            0);
  ASSERT_EQ(s.sent.size(), 3u);  // in a transaction of its own all the same
  EXPECT_EQ(s.sent[1][2], VB_FSUpd);
  // The flags follow the 4-byte header and 4-byte id, at bytes 8 and 9. Of 0x20010 only 0x0010
  // fits there; the higher bit is dropped without an error.
  EXPECT_EQ(ToHex(Bytes(s.sent[1].begin() + 8, s.sent[1].begin() + 10)), "0010");
}

TEST(FsVerbs, EnhancedUpdateJoinsTheCallersTransactionAndSendsEntityFieldsWithBit55) {
  ScriptSess s;
  s.features = {SESS_FUNC_FS_UPD_ENH, SESS_FUNC_FS_ENTITY};
  char type[] = "EXT4", ename[] = "vm1", parent[] = "dc";
  uint32_t bitmap = 0xA1B2C3D4;
  uint64_t protect = 0x1122334455667788ull;
  // The year is two bytes, high byte first: 0x07E9 is 2025. The remaining fields take one byte
  // each.
  nfDate stamp = {{0x07, 0xE9}, 12, 24, 10, 30, 5};
  ASSERT_EQ(cuFSUpdEnhanced(&s, 5, FS_UPD_TYPE | FS_UPD_ENTITY | FS_UPD_PROTECTSIZE, nullptr, type, nullptr, 0,
                            nullptr, nullptr, nullptr, 0, nullptr, nullptr, &stamp, ename, nullptr, parent, &bitmap,
                            &protect, 0),
            0);
  ASSERT_EQ(s.sent.size(), 1u);  // no BeginTxn, no EndTxn
  const Bytes& v = s.sent[0];
  // The 96 fixed bytes are followed by EXT4, vm1 and dc, which makes 105, the 0x69 in the header's
  // length field.
  ASSERT_EQ(v.size(), 96u + 4 + 3 + 2);
  // After the 12-byte header come the version (2), the offset of the data area (0x0060 = 96), the
  // id and flags widened to 64 bits.
  EXPECT_EQ(ToHex(Bytes(v.begin(), v.begin() + 27)), "000008A5" "00022700" "00000069" "02" "0060" "00000005"
                                                      "0000000000300002");
  // Name, type and info descriptors: only the type was given, 4 bytes at offset 0.
  EXPECT_EQ(ToHex(Bytes(v.begin() + 27, v.begin() + 39)), "00000000" "00000004" "00000000");
  EXPECT_EQ(ToHex(Bytes(v.begin() + 56, v.begin() + 63)), "07E90C180A1E05");
  // Entity descriptors count from the same data area: vm1 at offset 4 after the type, a null one
  // in between, and dc at offset 7. The bitmap and the protect size follow.
  EXPECT_EQ(ToHex(Bytes(v.begin() + 72, v.begin() + 96)), "00040003" "00000000" "00070002" "A1B2C3D4"
                                                         "1122334455667788");
  EXPECT_EQ(ToHex(Bytes(v.begin() + 96, v.end())), "45585434" "766D31" "6463");
  // Without bit 55 the same call sends version 1 and no entity or protect fields.
  s.features = {SESS_FUNC_FS_UPD_ENH};
  ASSERT_EQ(cuFSUpdEnhanced(&s, 5, FS_UPD_TYPE | FS_UPD_ENTITY | FS_UPD_PROTECTSIZE, nullptr, type, nullptr, 0,
                            nullptr, nullptr, nullptr, 0, nullptr, nullptr, &stamp, ename, nullptr, parent, &bitmap,
                            &protect, 0),
            0);
  const Bytes& w = s.sent[1];
  // Only the 4 type bytes follow the fixed part now. The length of the fixed part stays 96 in both
  // versions, with the entity area zeroed.
  EXPECT_EQ(w.size(), 100u);
  EXPECT_EQ(w[12], 1);
  EXPECT_EQ(ToHex(Bytes(w.begin() + 72, w.begin() + 96)), std::string(48, '0'));
}

TEST(FsVerbs, ServerAbortReasonIsTheResult) {
  ScriptSess s;
  s.answers.push_back(Hex("0006 13 A5 02 13"));
  char name[] = "/home";
  // Vote 02 is an abort and the byte after it the reason: 0x13 = 19 comes back unchanged.
  EXPECT_EQ(cuFSAdd(&s, name, nullptr, nullptr, 0, '/', 0, 0, 0), 19);
  // An abort without a reason is not a success.
  s.answers.push_back(Hex("0006 13 A5 02 00"));
  // Returning the reason as it is would give 0 and read as success, so a zero reason becomes 136.
  EXPECT_EQ(cuFSAdd(&s, name, nullptr, nullptr, 0, '/', 0, 0, 0), 136);
}

// ---- The query readers ---------------------------------------------------------------

struct ReadRow {
  // Also the suffix of the generated test name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  Bytes answer;
  int rc;
};

class QueryAnswers : public ::testing::TestWithParam<ReadRow> {};

// Every refused answer leaves the caller's record as it was.
TEST_P(QueryAnswers, ResultAndRecordKept) {
  const ReadRow& r = GetParam();
  ScriptSess s;
  s.answers.push_back(r.answer);
  uint8_t infoBuf[512];
  fileSpaceInfo_t rec;
  memset(&rec, 0, sizeof rec);
  // A marker: a reader that copies fields before it has checked the whole answer would overwrite
  // it.
  strcpy(rec.fsName, "before");
  rec.fsInfo = infoBuf;
  // The sizes 1025 and 33 include the terminating null, so a name of 1024 bytes fits and one of
  // 1025 does not; likewise a type of 33 bytes is refused.
  EXPECT_EQ(cuGetFSQryResp(&s, &rec, 1025, 33), r.rc);
  if (r.rc != 0) {
    EXPECT_STREQ(rec.fsName, "before");
    EXPECT_EQ(rec.fsInfo, infoBuf);
  }
}

// A second enhanced form whose length stops inside the fixed part.
Bytes cut() {
  // The length field 0x0030 matches the 48 bytes held, so the verb is consistent as a message and
  // only the check of the fixed part's length can refuse it.
  Bytes b = Hex("0030 BC A5");
  b.resize(48);
  return b;
}

// Builds a default answer, which is the second enhanced form, and lets the row change just the
// field it is about.
FsResp with(std::function<void(FsResp&)> f) {
  FsResp r;
  f(r);
  return r;
}

// The EndTxn rows separate a normal end (121) from an abort, which gives its reason. The size rows
// sit on both sides of a limit, such as info of 512 and 513 bytes. The delta rows keep the fields
// but shift the declared length or data offset, so that these point outside the bytes they should
// cover.
INSTANTIATE_TEST_SUITE_P(
    Rows, QueryAnswers,
    ::testing::Values(
        ReadRow{"End", Hex("0006 13 A5 01 00"), 121}, ReadRow{"NotFound", Hex("0006 13 A5 02 02"), 2},
        ReadRow{"Aborted10", Hex("0006 13 A5 02 0A"), 10}, ReadRow{"AbortedWithoutReason", Hex("0006 13 A5 02 00"), 136},
        ReadRow{"ShortEndTxn", Hex("0005 13 A5 02"), 136},
        ReadRow{"OtherVerb", Hex("0004 09 A5"), 136}, ReadRow{"Plain", FsResp{VB_FSQryResp}.build(), 0},
        ReadRow{"Enhanced", FsResp{VB_FSQryRespEnhanced}.build(), 0}, ReadRow{"Enhanced2", FsResp{}.build(), 0},
        ReadRow{"Info512", with([](FsResp& r) { r.info.assign(512, 1); }).build(), 0},
        ReadRow{"Info513", with([](FsResp& r) { r.info.assign(513, 1); }).build(), 136},
        ReadRow{"Info600", with([](FsResp& r) { r.info.assign(600, 1); }).build(), 136},
        ReadRow{"Name1024", with([](FsResp& r) { r.name.assign(1024, 'a'); }).build(), 0},
        ReadRow{"Name1025", with([](FsResp& r) { r.name.assign(1025, 'a'); }).build(), 136},
        ReadRow{"Type33", with([](FsResp& r) { r.type.assign(33, 'T'); }).build(), 136},
        ReadRow{"FieldsBeyondTheVerb", with([](FsResp& r) { r.lengthDelta = -3; }).build(), 136},
        ReadRow{"FixedPartCut", cut(), 136},
        ReadRow{"DataAreaOutsideTheVerb", with([](FsResp& r) { r.dataOffsetDelta = 200; }).build(), 136},
        ReadRow{"DataAreaInTheHeader", with([](FsResp& r) { r.dataOffsetDelta = -118; }).build(), 136}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(FsQueryReader, PlainFormHasMinusInfinityDatesAndZeroCountersAndUtf8Names) {
  ScriptSess s;
  FsResp r{VB_FSQryResp};
  r.codePage = CU_CODEPAGE_UTF8;
  r.name = "/d\xC3\xA9j\xC3\xA0";
  s.answers.push_back(r.build());
  uint8_t infoBuf[512];
  fileSpaceInfo_t rec;
  // Filled with 0xEE rather than zero, so that a field the reader sets to zero can be told from
  // one it never touches.
  memset(&rec, 0xEE, sizeof rec);
  rec.fsInfo = infoBuf;
  ASSERT_EQ(cuGetFSQryResp(&s, &rec, 1025, 33), 0);
  // The name holds two-byte characters and must arrive byte for byte, since the answer is marked
  // as UTF-8.
  EXPECT_STREQ(rec.fsName, r.name.c_str());
  EXPECT_STREQ(rec.fsType, "EXT4");
  EXPECT_EQ(rec.fsID, 3u);
  EXPECT_EQ(rec.codePage, CU_CODEPAGE_UTF8);
  EXPECT_EQ(rec.dirDelimiter, '/');
  EXPECT_EQ(rec.fsInfoLen, 8);
  // The high and low words differ (1 and 2 here, 3 and 4 for capacity), so a mixed-up word order
  // cannot pass.
  EXPECT_EQ(rec.occupancy, 0x100000002ull);
  EXPECT_EQ(rec.capacity, 0x300000004ull);
  EXPECT_EQ(rec.backStartDate.mon, 3);
  const nfDate zero = {};
  // Seven zero bytes stand for minus infinity. The plain form carries no such date, so the reader
  // has to write it itself instead of leaving 0xEE.
  EXPECT_EQ(memcmp(&rec.incrImageDate, &zero, 7), 0);
  EXPECT_EQ(memcmp(&rec.deletionDate, &zero, 7), 0);
  EXPECT_EQ(rec.maxPathLength, 0u);
  EXPECT_EQ(rec.objectCount, 0u);
  EXPECT_EQ(rec.fsRenameState, 0xEE);      // left as it was
  EXPECT_EQ(rec.failOverWriteDelay, 0xEEEEEEEEu);
  EXPECT_EQ(rec.added, 0xEE);              // the client's own field
}

TEST(FsQueryReader, RenameStateOnlyWithBit19AndTheSecondFormsDates) {
  ScriptSess s;
  FsResp r;
  r.failOver = 0xFFFFFFFF;
  // The same answer is read twice, so the feature set in between is the only difference between
  // the two results.
  s.answers = {r.build(), r.build()};
  fileSpaceInfo_t rec;
  // Zeroing also leaves fsInfo null, which tells the reader to give the info length and copy
  // nothing.
  memset(&rec, 0, sizeof rec);
  ASSERT_EQ(cuGetFSQryResp(&s, &rec, 1025, 33), 0);
  // The answer carries a rename state of 1, but without the feature the reader ignores it.
  EXPECT_EQ(rec.fsRenameState, 0);
  EXPECT_EQ(rec.maxPathLength, 77u);
  EXPECT_EQ(rec.objectCount, 88u);
  EXPECT_EQ(GetTwo(rec.lastReplStartDate.year), 0x0700);
  EXPECT_EQ(rec.failOverWriteDelay, 0xFFFFFFFFu);
  EXPECT_EQ(rec.fsInfoLen, 8);  // no buffer: the length only
  s.features = {SESS_FUNC_FS_RENAME_STATE};
  ASSERT_EQ(cuGetFSQryResp(&s, &rec, 1025, 33), 0);
  EXPECT_EQ(rec.fsRenameState, 1);
}

TEST(FsQueryReader, NullRecordOnlyReads) {
  ScriptSess s;
  s.answers = {FsResp{}.build(), kEndOk};
  EXPECT_EQ(cuGetFSQryResp(&s, nullptr, 1025, 33), 0);
  // Getting 121 here shows that the first call consumed its answer although it had no record to
  // fill.
  EXPECT_EQ(cuGetFSQryResp(&s, nullptr, 1025, 33), 121);
}

TEST(FsQueryReader, ApiReaderFillsOnlyWhatIsAsked) {
  ScriptSess s;
  FsResp r{VB_FSQryResp};
  r.codePage = CU_CODEPAGE_UTF8;
  s.answers = {r.build(), Hex("0006 13 A5 02 02"), FsResp{}.build()};
  char name[64] = {}, type[8] = {};
  uint32_t id = 0;
  // Neither 0 nor 1, so the check below proves that the reader wrote it.
  int unicode = -1;
  nfDate incr, del;
  memset(&incr, 0xEE, sizeof incr);
  memset(&del, 0xEE, sizeof del);
  uint8_t rename = 0xEE;
  // Each output is optional and a null pointer skips it. The sizes after the name and type buffers
  // are their full capacity.
  ASSERT_EQ(apicuGetFSQryResp(&s, name, sizeof name, &id, type, sizeof type, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, &incr, &rename, &unicode, &del, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_STREQ(name, "/home");
  EXPECT_STREQ(type, "EXT4");
  EXPECT_EQ(id, 3u);
  // Set to 1 because the answer's code page is UTF-8.
  EXPECT_EQ(unicode, 1);
  const nfDate zero = {};
  EXPECT_EQ(memcmp(&incr, &zero, 7), 0);
  EXPECT_EQ(memcmp(&del, &zero, 7), 0);
  // The session lacks the rename-state feature, so even a caller who asks for the field gets it
  // back untouched.
  EXPECT_EQ(rename, 0xEE);
  // An abort with reason 2 is handed back as 2; a name too long for the caller is 136.
  EXPECT_EQ(apicuGetFSQryResp(&s, name, sizeof name, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
            2);
  // The name /home needs 6 bytes with its null. It is refused as a whole, not shortened, and the
  // old content stays.
  char tiny[4] = "abc";
  EXPECT_EQ(apicuGetFSQryResp(&s, tiny, sizeof tiny, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
            136);
  EXPECT_STREQ(tiny, "abc");
}

// Both readers given each answer cut at every length between the header and the end of
// its fixed part: 136, and the caller's record and name as they were.
TEST(FsQueryReader, AnswersCutAtEveryLengthOfTheFixedPart) {
  // Each row pairs a verb with the length of its fixed part, the upper bound for the cuts. EndTxn
  // is included because it too can arrive where an answer is expected.
  const CutRow rows[] = {
      {"FSQryResp", 0, VB_FSQryResp, CU_FSQRYRESP_LEN},
      {"FSQryRespEnhanced", 0, VB_FSQryRespEnhanced, CU_FSQRYRESPENH_LEN},
      {"FSQryRespEnhanced2", 0, VB_FSQryRespEnhanced2, CU_FSQRYRESPENH2_LEN},
      {"EndTxn", 0, VB_EndTxn, CU_ENDTXN_LEN},
  };
  ForEachCut(rows, [&](const CutRow& r, const Bytes& v, unsigned len) {
    // Both readers see every cut, each on a new session, so nothing read by one can influence the
    // other.
    for (int api = 0; api < 2; api++) {
      ScriptSess s;
      s.answers.push_back(v);
      uint8_t infoBuf[512];
      fileSpaceInfo_t rec;
      memset(&rec, 0, sizeof rec);
      strcpy(rec.fsName, "before");
      rec.fsInfo = infoBuf;
      char name[64] = "before";
      uint32_t id = 7;
      const int rc = api ? apicuGetFSQryResp(&s, name, sizeof name, &id, nullptr, 0, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr)
                         : cuGetFSQryResp(&s, &rec, 1025, 33);
      // The row, the cut length and the reader are added to the message, as one test body runs all
      // combinations.
      EXPECT_EQ(rc, 136) << r.name << " cut to " << len << (api ? " (API)" : "");
      EXPECT_STREQ(rec.fsName, "before") << r.name;
      EXPECT_STREQ(name, "before") << r.name;
      EXPECT_EQ(id, 7u) << r.name;
    }
  });
}

// ---- Against the stand-in -------------------------------------------------------------

class FsStandin : public CuFixture {
 protected:
  // Queries one name (or "*") and reads every answer: the records and the final code.
  int queryAll(Session* s, const char* pattern, std::vector<fileSpaceInfo_t>* out, bool enhanced = false) {
    // The query calls take a writable char pointer, hence the copy. The pattern may have at most
    // 1024 characters.
    char pat[1025];
    strcpy(pat, pattern);
    char node[] = "NODE1";
    int rc = enhanced ? cuFSQryEnhanced(s, node, pat, 0, 0) : cuFSQry(s, node, pat, 0);
    if (rc != 0) return rc;
    // Ends only on a nonzero code, so a complete list returns 121, never 0. Records read before an
    // abort stay in the caller's vector.
    for (;;) {
      fileSpaceInfo_t rec;
      memset(&rec, 0, sizeof rec);
      // The four buffers are used in turn: a fifth record would share the first one's buffer and
      // overwrite its info. Tests that look at info bytes must stay within four records.
      rec.fsInfo = infos_[out->size() % 4];
      rc = cuGetFSQryResp(s, &rec, 1025, 33);
      if (rc != 0) return rc;
      out->push_back(rec);
    }
  }
  // Capacity comes before occupancy, in the order cuFSAdd takes them.
  int add(Session* s, const char* name, const char* type = "EXT4", uint64_t cap = 0x2000, uint64_t occ = 0x1000) {
    char n[1025], t[33];
    strcpy(n, name);
    strcpy(t, type);
    Bytes info = info8();
    return cuFSAdd(s, n, t, info.data(), 8, '/', 0, cap, occ);
  }
  // Kept in the fixture because the returned records still point here after queryAll has ended.
  // Each buffer has the 512 bytes the reader may fill.
  uint8_t infos_[4][512] = {};
};

TEST_F(FsStandin, AddQueryUpdateDelete) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  ASSERT_EQ(add(s.get(), "/home"), 0) << srv_.Log();
  ASSERT_EQ(add(s.get(), "/data", "XFS", 5000, 4000), 0);
  EXPECT_EQ(add(s.get(), "/home"), 19);  // there already

  std::vector<fileSpaceInfo_t> all;
  ASSERT_EQ(queryAll(s.get(), "*", &all), 121);
  ASSERT_EQ(all.size(), 2u);
  // The order of the answers is not relied on, so the record is found by name.
  const fileSpaceInfo_t* home = strcmp(all[0].fsName, "/home") == 0 ? &all[0] : &all[1];
  EXPECT_STREQ(home->fsType, "EXT4");
  EXPECT_EQ(home->dirDelimiter, '/');
  EXPECT_EQ(home->capacity, 0x2000u);
  EXPECT_EQ(home->occupancy, 0x1000u);
  EXPECT_EQ(home->fsInfoLen, 8);
  EXPECT_EQ(home->failOverWriteDelay, 0u);
  const uint32_t id = home->fsID;

  // The three update forms, each in a transaction of its own.
  uint64_t cap = 0x7000000001ull, occ = 0x6000000002ull;
  // Both values exceed 32 bits, so the high words must survive the trip to the server and back.
  ASSERT_EQ(CUFSUpd(s.get(), id, FS_UPD_CAPACITY | FS_UPD_OCCUPANCY, nullptr, nullptr, nullptr, 0, &cap, &occ,
                    nullptr, 0),
            0);
  char xfs[] = "XFS";
  uint32_t maxPath = 4096, count = 12;
  ASSERT_EQ(cuFSUpdEx(s.get(), id, FS_UPD_TYPE | 0x800 | 0x1000, nullptr, xfs, nullptr, 0, nullptr, nullptr,
                      nullptr, 0, &maxPath, &count),
            0);
  char renamed[] = "/home2";
  // The final 1 gives this update a transaction of its own; the next one passes 0 and needs the
  // cuBeginTxn before it.
  ASSERT_EQ(cuFSUpdEnhanced(s.get(), id, FS_UPD_NAME, renamed, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1),
            0);
  // The enhanced update inside the caller's transaction commits with it.
  ASSERT_EQ(cuBeginTxn(s.get()), 0);
  char colon = ':';
  ASSERT_EQ(cuFSUpdEnhanced(s.get(), id, FS_UPD_DELIMITER, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &colon, 0,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            0);
  uint8_t vote = TXN_COMMIT;
  uint16_t reason = 0;
  // The vote is passed by address, so it is checked after the call as well as the return code.
  ASSERT_EQ(cuEndTxn(s.get(), &vote, &reason), 0);
  EXPECT_EQ(vote, TXN_COMMIT);

  std::vector<fileSpaceInfo_t> one;
  // A single query by the new name shows that all the updates reached the same file space: the id
  // is unchanged and each changed field is back.
  ASSERT_EQ(queryAll(s.get(), "/home2", &one, true), 121);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].fsID, id);
  EXPECT_STREQ(one[0].fsType, "XFS");
  EXPECT_EQ(one[0].capacity, cap);
  EXPECT_EQ(one[0].occupancy, occ);
  EXPECT_EQ(one[0].maxPathLength, 4096u);
  EXPECT_EQ(one[0].objectCount, 12u);
  EXPECT_EQ(one[0].dirDelimiter, ':');

  ASSERT_EQ(cuFSDel(s.get(), id, REPOS_ALL), 0);
  std::vector<fileSpaceInfo_t> none;
  // A name that matches nothing ends in an abort with reason 2, not in the 121 of a finished list.
  EXPECT_EQ(queryAll(s.get(), "/home2", &none), 2);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(cuFSDel(s.get(), id, REPOS_ALL), 2);  // gone: the server's reason
  EXPECT_EQ(CUFSUpd(s.get(), id, FS_UPD_CAPACITY, nullptr, nullptr, nullptr, 0, &cap, nullptr, nullptr, 0), 2);
}

TEST_F(FsStandin, OversizedFsInfoIsRefusedAndTheStreamGoesOn) {
  auto s = Connect(std::string(kFsBits) + "fault fsinfo_long\n");
  ASSERT_TRUE(s);
  ASSERT_EQ(add(s.get(), "/home"), 0);
  char node[] = "NODE1", all[] = "*";
  // The answers are read one by one here because queryAll would stop at the 136 and leave the rest
  // of the stream unread.
  ASSERT_EQ(cuFSQry(s.get(), node, all, 0), 0);
  fileSpaceInfo_t rec;
  memset(&rec, 0, sizeof rec);
  rec.fsInfo = infos_[0];
  EXPECT_EQ(cuGetFSQryResp(s.get(), &rec, 1025, 33), 136);
  EXPECT_EQ(rec.fsName[0], '\0');
  // The refused answer was consumed whole, so the next read finds the end of the query and the
  // session stays usable.
  EXPECT_EQ(cuGetFSQryResp(s.get(), &rec, 1025, 33), 121);
  EXPECT_EQ(s->sessGetState(), sSignedOn);
}

TEST_F(FsStandin, QueryAbortedAfterTheFirstAnswer) {
  // The fault is tied to verb 0xB3, the plain query, so the two adds before it go through.
  auto s = Connect(std::string(kFsBits) + "fault query_abort 10 verb=0xB3\n");
  ASSERT_TRUE(s);
  ASSERT_EQ(add(s.get(), "/a"), 0);
  ASSERT_EQ(add(s.get(), "/b"), 0);
  std::vector<fileSpaceInfo_t> got;
  EXPECT_EQ(queryAll(s.get(), "*", &got), 10);
  // The record that came before the abort is kept, while the code tells the caller that the list
  // is incomplete.
  EXPECT_EQ(got.size(), 1u);
}

TEST_F(FsStandin, ReplicaAnswersAFailOverWriteDelay) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  ASSERT_EQ(add(s.get(), "/home"), 0);
  // The first session is closed before the server is started again in its new role.
  s.reset();
  // The same data served by a replica.
  auto r = Reconnect(std::string(kFsBits) + "role replica\n");
  ASSERT_TRUE(r);
  std::vector<fileSpaceInfo_t> got;
  ASSERT_EQ(queryAll(r.get(), "/home", &got), 121);
  ASSERT_EQ(got.size(), 1u);
  // The same field is 0 when the server is not a replica, as AddQueryUpdateDelete checks.
  EXPECT_EQ(got[0].failOverWriteDelay, 0xFFFFFFFFu);
  EXPECT_EQ(add(r.get(), "/other"), 2);  // a replica refuses changes
}

}  // namespace
}  // namespace cutest
