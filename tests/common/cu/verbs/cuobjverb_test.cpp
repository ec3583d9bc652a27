// Retrieve, delete, deduplicated-chunk, option-query and registration verbs byte for
// byte over a scripted session, with their refusals and the answers they read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/cu/cuobjverb.h"
#include "common/cu/cuoptqry.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/byteorder.h"
#include "verbs_util.h"

namespace vt {
namespace {

// Works like the object-set tests: sent verbs are compared as hex, and answers come from the
// session's script in order.
class ObjVerbTest : public VerbTest {};

TEST_F(ObjVerbTest, ObjRtrvWithThreeIds) {
  ScriptSess s(&opts_);
  uint64_t ids[] = {0x0000000100000002ull, 0xAABBCCDD11223344ull, 7};
  ASSERT_EQ(cuObjRtrv(&s, ids, 3, REPOS_BACKUP, 2), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  // The four-byte 0x18 before the ids is their size in bytes, three times eight, not their count.
  // The total 0x22 is 34: ten bytes of header and fixed part plus 24 of ids, each in network
  // order.
  EXPECT_EQ(ToHex(s.sent[0]), "002248a5" "0b02" "00000018"
                              "0000000100000002" "aabbccdd11223344" "0000000000000007");
}

TEST_F(ObjVerbTest, ObjRtrvEnhancedWithThreeIds) {
  ScriptSess s(&opts_);
  uint64_t ids[] = {0x0000000100000002ull, 0xAABBCCDD11223344ull, 7};
  ASSERT_EQ(cuObjRtrvEnhanced(&s, ids, 3, REPOS_ARCHIVE, 1, 0x01020304), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  // The enhanced form uses the long header and adds the four-byte argument 01020304 and 16 zero
  // bytes before the ids. Its length 0x40 is 40 bytes of fixed part plus 24.
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "0002f400" "00000040" "0001" "0a01" "01020304" "00000018"
                              "00000000000000000000000000000000"
                              "0000000100000002" "aabbccdd11223344" "0000000000000007");
}

TEST_F(ObjVerbTest, RetrieveRefusals) {
  ScriptSess s(&opts_);
  uint64_t id = 1;
  s.noBuffer = true;
  EXPECT_EQ(cuObjRtrv(&s, &id, 1, REPOS_BACKUP, 1), 136);
  EXPECT_EQ(cuObjRtrvEnhanced(&s, &id, 1, REPOS_BACKUP, 1, 0), 136);
  s.noBuffer = false;
  // Only one id lies behind the pointer, so a count over the limit has to be refused before any id
  // is read.
  EXPECT_EQ(cuObjRtrv(&s, &id, CU_MAX_RTRV_IDS + 1, REPOS_BACKUP, 1), 109);
  s.sendRc = -50;
  EXPECT_EQ(cuObjRtrv(&s, &id, 1, REPOS_BACKUP, 1), -50);
}

TEST_F(ObjVerbTest, ObjectDelLayoutAndFeatureBit) {
  ScriptSess s(&opts_);
  // Without function 15 the call returns 58 and sends nothing, so the check must come before the
  // verb is built.
  EXPECT_EQ(cuObjectDel(&s, REPOS_BACKUP, 5), 58);
  EXPECT_TRUE(s.sent.empty());
  s.setMap({15});
  ASSERT_EQ(cuObjectDel(&s, REPOS_ARCHIVE, 0x1122334455667788ull), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  // The object id is written as two halves of four bytes, high half first, followed by 16 zero
  // bytes.
  EXPECT_EQ(ToHex(s.sent[0]), "001e9aa5" "000a" "11223344" "55667788" "00000000000000000000000000000000");
  s.noBuffer = true;
  EXPECT_EQ(cuObjectDel(&s, REPOS_BACKUP, 5), 136);
}

TEST_F(ObjVerbTest, DistDedupChunkWithTwentyByteDigest) {
  ScriptSess s(&opts_);
  uint8_t digest[20];
  for (int i = 0; i < 20; i++) digest[i] = static_cast<uint8_t>(0xA0 + i);
  // Function 46 is not on yet, so nothing may be sent. The same -72 is returned below when there
  // is no verb buffer, where the retrieve and delete calls give 136.
  EXPECT_EQ(cuDistDedupChunk(&s, digest, 20, 4096, 0, 1, 0), -72);
  EXPECT_TRUE(s.sent.empty());
  s.setMap({46});
  ASSERT_EQ(cuDistDedupChunk(&s, digest, 20, 0x100012345ull, 1, 1, 3), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  // 0x1e is 30, the place where the digest starts, and with its 20 bytes the verb is 50 or 0x32
  // long. Of the size 0x100012345 the four-byte field holds the low part, 00012345. The 0x14 after
  // it is the digest length.
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00000600" "00000032" "01" "001e" "00012345" "00000014" "01" "00000000"
                              "01" "03"
                              "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3");
  s.noBuffer = true;
  EXPECT_EQ(cuDistDedupChunk(&s, digest, 20, 1, 0, 0, 0), -72);
}

TEST_F(ObjVerbTest, ObjectTypeNames) {
  struct Row {
    uint8_t type;
    const char* name;
  } rows[] = {{1, "FILE"},          {2, "DIRECTORY"},        {4, "VIRT VOLUME"},    {5, "NQR FILES+DIRS"},
              {15, "IMAGE VOL EXTENTS"}, {17, "IMAGE OBF EXTENTS"}, {23, "LOCAL DATA CONT"}, {0xFC, "IMAGE MULTIPART"},
              {0xFE, "WILDCARD"},    {0xFF, "QRY FILES+DIRS"}, {0, "UNKNOWN"},      {3, "UNKNOWN"},
              {19, "UNKNOWN"},       {24, "UNKNOWN"},         {0xFD, "UNKNOWN"}};
  for (const Row& r : rows) {
    char out[CU_OBJTYPE_NAME_SIZE] = {};
    cuObjTypeName(out, r.type);
    EXPECT_STREQ(out, r.name) << int(r.type);
  }
  EXPECT_EQ(cuNeedObjNameCharConvert(nullptr), 0);
  EXPECT_STREQ(cuReposName(13), "DISASTERBACKUP");
  EXPECT_STREQ(cuReposName(2), "???");
}

// ---- Option query ------------------------------------------------------------------

Bytes optQryResp(const Bytes& items) {
  // The option items form a single field described at byte 4, with the data starting at 20.
  Bytes v = Verb(0xA3, 20);
  AddField(&v, 4, 20, items);
  return v;
}

TEST_F(ObjVerbTest, OptQryOpensATransactionAndSendsSixteenBytes) {
  ScriptSess s(&opts_);
  ASSERT_EQ(cuOptQry(&s), 0);
  ASSERT_EQ(s.sent.size(), 2u);
  EXPECT_EQ(ToHex(s.sent[0]), "000412a5");
  EXPECT_EQ(ToHex(s.sent[1]), "0010a2a5000000000000000000000000");
  EXPECT_EQ(s.flushes, 0) << "the answer's read flushes the verb";
  s.noBuffer = true;
  EXPECT_EQ(cuOptQry(&s), -72);
}

TEST_F(ObjVerbTest, OptQryRespThenEnds) {
  ScriptSess s(&opts_);
  s.script = {optQryResp(Hex("0008 0001 01 414243")), optQryResp({}), EndTxn(1, 0)};
  char* data = nullptr;
  uint16_t len = 9;
  // 140 means that an answer was delivered and more may follow. The caller goes on reading until
  // the code changes.
  ASSERT_EQ(cuGetOptQryResp(&s, &data, &len), 140);
  ASSERT_EQ(len, 8);
  EXPECT_EQ(ToHex(Bytes(data, data + len)), "0008000101414243");
  ASSERT_EQ(cuGetOptQryResp(&s, &data, &len), 140);
  // An answer with no items still gives 140 with length 0, so a caller must take the end from the
  // return code and not from the length.
  EXPECT_EQ(len, 0);
  // The EndTxn turns into 0 and clears the data pointer, so no stale items remain after the last
  // call.
  EXPECT_EQ(cuGetOptQryResp(&s, &data, &len), 0);
  EXPECT_EQ(data, nullptr);
}

// A single answer that ends the option query, with the code it leads to. An empty verb stands for
// no answer at all.
struct OptEndRow {
  const char* name;
  Bytes verb;
  int rc;
};

class OptQryEnd : public ObjVerbTest, public ::testing::WithParamInterface<OptEndRow> {};

TEST_P(OptQryEnd, Result) {
  ScriptSess s(&opts_);
  // For an empty verb the script stays empty, so the receive itself fails with -50.
  if (!GetParam().verb.empty()) s.script = {GetParam().verb};
  char* data = reinterpret_cast<char*>(1);
  uint16_t len = 1;
  EXPECT_EQ(cuGetOptQryResp(&s, &data, &len), GetParam().rc);
  // The length started at 1, so the reader has to reset it on every one of these paths.
  EXPECT_EQ(len, 0);
}

Bytes badField() {
  Bytes v = optQryResp(Hex("0005000100"));
  // Bytes 6 and 7 are the length half of the descriptor at 4. The verb has 25 bytes, so a field of
  // 200 runs past its end.
  SetTwo(v.data() + 6, 200);  // longer than the verb
  return v;
}

// An abort hands on its reason, here 2 or 17, and reason 0 becomes 136 so that it is not taken for
// success. The short rows are cut before the end of the fixed part: 4 of 6 bytes for EndTxn and 12
// of 20 for the response.
INSTANTIATE_TEST_SUITE_P(
    Rows, OptQryEnd,
    ::testing::Values(OptEndRow{"AbortNoOptionSet", EndTxn(2, 2), 2}, OptEndRow{"AbortOtherReason", EndTxn(2, 17), 17},
                      OptEndRow{"AbortWithoutReason", EndTxn(2, 0), 136},
                      OptEndRow{"ShortEndTxn", Verb(0x13, 4), 136}, OptEndRow{"OtherVerb", Verb(0x1E, 45), 136},
                      OptEndRow{"ShortResp", Verb(0xA3, 12), 136}, OptEndRow{"FieldOutsideVerb", badField(), 136},
                      OptEndRow{"ReceiveFails", {}, -50}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- Open registration -----------------------------------------------------------------

TEST_F(ObjVerbTest, OpenRegUpperCasesWithoutBit51) {
  ScriptSess s(&opts_);
  // One scripted EndTxn is enough, since the registration is the only verb whose answer is read.
  // The client sends three: BeginTxn, the registration and its own EndTxn.
  s.script = {EndTxn(1, 0)};
  char verifier[] = "MixedCase1";
  char contact[] = "Ann";
  EXPECT_EQ(cuOpenReg(&s, verifier, contact), 0);
  ASSERT_EQ(s.sent.size(), 3u);
  EXPECT_EQ(ToHex(s.sent[2]), "000613a50100");
  EXPECT_EQ(ToHex(s.sent[0]), "000412a5");
  // Verifier 0/10 and contact 10/3 follow the header. Only the verifier is upper-cased; the
  // contact "Ann" keeps its case.
  EXPECT_EQ(ToHex(s.sent[1]), "0019dda5" "0000000a" "000a0003" + ToHex(Text("MIXEDCASE1")) + ToHex(Text("Ann")));
}

TEST_F(ObjVerbTest, OpenRegKeepsCaseWithBit51AndSendsNoContact) {
  ScriptSess s(&opts_);
  // With function 51 on, the verifier is sent as typed, so the same input gives a different
  // credential than in the test above.
  s.setMap({51});
  s.script = {EndTxn(1, 0)};
  char verifier[] = "MixedCase1";
  EXPECT_EQ(cuOpenReg(&s, verifier, nullptr), 0);
  ASSERT_GE(s.sent.size(), 2u);
  // A null contact gives a descriptor of 0/0 and no data, and the verb shrinks from 25 to 22
  // bytes.
  EXPECT_EQ(ToHex(s.sent[1]), "0016dda5" "0000000a" "00000000" + ToHex(Text("MixedCase1")));
}

TEST_F(ObjVerbTest, OpenRegAbortGivesTheReason) {
  ScriptSess s(&opts_);
  char v1[] = "pw1";
  s.script = {EndTxn(2, 9)};
  EXPECT_EQ(cuOpenReg(&s, v1, nullptr), 9);
  // An abort without a reason is still no registration.
  char v2[] = "pw2";
  s.script = {EndTxn(2, 0)};
  EXPECT_EQ(cuOpenReg(&s, v2, nullptr), 136);
}

TEST_F(ObjVerbTest, OpenRegFieldBounds) {
  ScriptSess s(&opts_);
  std::string v65(65, 'a'), v64(64, 'a'), c256(256, 'c');
  char empty[] = "";
  // An empty verifier, one of 65 bytes and a contact of 256 bytes all give 113. The lengths are
  // checked before the BeginTxn, so no transaction is left open on a refusal.
  EXPECT_EQ(cuOpenReg(&s, empty, nullptr), 113);
  EXPECT_EQ(cuOpenReg(&s, v65.data(), nullptr), 113);
  EXPECT_EQ(cuOpenReg(&s, v64.data(), c256.data()), 113);
  EXPECT_TRUE(s.sent.empty());  // no transaction opened
}

// ---- Drain loops ---------------------------------------------------------------------

TEST_F(ObjVerbTest, FlushServerStreamAnswersConfirmsUntilEndTxn) {
  ScriptSess s(&opts_);
  // Type 0x09 is answered each time with a five-byte 0x0A verb, 0x0E is dropped without an answer,
  // and the EndTxn ends the loop. The last verb belongs to whatever is read next and must stay in
  // the script.
  s.script = {Verb(0x09, 4), Verb(0x0E, 40), Verb(0x09, 4), EndTxn(1, 0), Verb(0x1E, 45)};
  EXPECT_EQ(cuFlushServerStream(&s), 0);
  ASSERT_EQ(s.sent.size(), 2u);
  EXPECT_EQ(ToHex(s.sent[0]), "00050aa502");
  EXPECT_EQ(ToHex(s.sent[1]), "00050aa502");
  EXPECT_EQ(s.script.size(), 1u);  // nothing read past the EndTxn
}

TEST_F(ObjVerbTest, FlushServerStreamReceiveFailure) {
  ScriptSess s(&opts_);
  EXPECT_EQ(cuFlushServerStream(&s), -50);
}

TEST_F(ObjVerbTest, FlushServerAnswersUntilTheRestoreEnds) {
  // Either of the two types ends the loop, so the same script is run once with each.
  for (unsigned end : {0x55u, 0x1700u}) {
    ScriptSess s(&opts_);
    // Needed for the 0x57 verb in the script to be answered: the media mount is refused only while
    // the session is marked as waiting for one.
    s.sessSetBool(SESS_ATTR_MOUNT_WAIT, true);
    // Unlike in cuFlushServerStream, an EndTxn does not end this loop. It is answered with an
    // abort and reading goes on through the next 0x07 verb until the end type arrives.
    s.script = {Verb(0x07, 100), Verb(0x09, 4), Verb(0x57, 10), EndTxn(1, 0), Verb(0x07, 20), Verb(end, 12),
                Verb(0x1E, 45)};
    EXPECT_EQ(cuFlushServer(&s), 0) << end;
    ASSERT_EQ(s.sent.size(), 3u);
    EXPECT_EQ(ToHex(s.sent[0]), "000756a5020000");  // ConfirmRespNum no, next count 0
    EXPECT_EQ(ToHex(s.sent[1]), "000558a502");      // MediaMountResp refusing the mount
    EXPECT_EQ(ToHex(s.sent[2]), "000654a50201");    // EndTxnResp abort, confirm requested
    EXPECT_EQ(s.script.size(), 1u);
  }
}

TEST_F(ObjVerbTest, FlushServerLeavesMediaMountUnansweredWithoutAWait) {
  ScriptSess s(&opts_);
  // The 0x57 verb is still read and dropped, so the loop reaches the 0x55 behind it and returns 0.
  s.script = {Verb(0x57, 10), Verb(0x55, 12)};
  EXPECT_EQ(cuFlushServer(&s), 0);
  EXPECT_TRUE(s.sent.empty());
}

TEST_F(ObjVerbTest, FlushServerStopsAtAFailedAnswer) {
  ScriptSess s(&opts_);
  s.sendRc = -50;
  s.script = {Verb(0x09, 4), Verb(0x55, 12)};
  EXPECT_EQ(cuFlushServer(&s), -50);
  // The 0x55 is still in the script, so the loop stopped at the failed send and read nothing more.
  EXPECT_EQ(s.script.size(), 1u);
}

}  // namespace
}  // namespace vt
