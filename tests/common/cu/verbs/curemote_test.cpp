// Remote-operation verbs byte for byte over a scripted session: the verbs whose data
// starts inside the fixed part, tokens, identifier lists, the version rules of the
// answers and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/cu/curemote.h"
#include "common/cu/frame/cuverb.h"
#include "tests/common/cu/verb_rows.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "verbs_util.h"

namespace vt {
namespace {

// Adds nothing to VerbTest; it gives these tests their own suite name and is the base of the
// parameterised RemoteInitResp.
class RemoteTest : public VerbTest {};

// A verb of the code, fixedLen bytes, verbVersion set.
Bytes Answer(unsigned code, size_t fixedLen, uint16_t version = 1) {
  // These verbs have a 12-byte header: four bytes that mark the long form, the code in four and
  // the total length in four. The version is therefore the two bytes at 12, and the verb's own
  // fields start at 14.
  Bytes v = Verb(code, fixedLen);
  SetTwo(v.data() + 12, version);
  return v;
}

// A null name and an empty one give the same 51 bytes. The name starts at byte 50, the last byte
// of the fixed part, and a zero follows it. "ab" therefore makes 50 + 2 + 1 = 53 bytes (0x35), and
// an offset of 0 in the field means byte 50. The name goes out in upper case.
TEST_F(RemoteTest, NodeNameVerbsWithDataOnTheLastFixedByte) {
  ScriptSess s(&opts_);
  ASSERT_EQ(cuSendQryRemoteFS(&s, ""), 0);
  ASSERT_EQ(cuSendRemoteOpEndDef(&s, nullptr), 0);
  ASSERT_EQ(cuSendQryRemoteFS(&s, "ab"), 0);
  ASSERT_EQ(cuSendRemoteOpEndDef(&s, "ab"), 0);
  ASSERT_EQ(s.sent.size(), 4u);
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00020200" "00000033" "0001" "00000000" + std::string(66, '0'));
  EXPECT_EQ(ToHex(s.sent[1]), "000008a5" "00020600" "00000033" "0001" "00000000" + std::string(66, '0'));
  EXPECT_EQ(ToHex(s.sent[2]), "000008a5" "00020200" "00000035" "0001" "00000002" + std::string(64, '0') + "414200");
  EXPECT_EQ(ToHex(s.sent[3]), "000008a5" "00020600" "00000035" "0001" "00000002" + std::string(64, '0') + "414200");
}

// The fixed part is 57 bytes, and three offset and length pairs stand from byte 17. The data
// follows in the order of the pairs: "POOL" is {0, 4}, "NODE1" {4, 5} and the disks {9, 3}, which
// makes 57 + 12 = 69 bytes (0x45).
TEST_F(RemoteTest, RemoteOpInitVersionAndEmptyFields) {
  ScriptSess s(&opts_);
  const uint8_t none[1] = {0};
  ASSERT_EQ(cuSendRemoteOpInit(&s, 1, 2, 3, nullptr, "", 0, none), 0);
  // The version is chosen from the session's functions at each send: the call before this line
  // gave version 2, the next gives 1.
  s.setMap({22});
  const uint8_t disks[] = {0xD1, 0xD2, 0xD3};
  ASSERT_EQ(cuSendRemoteOpInit(&s, 1, 2, 3, "pool", "node1", 3, disks), 0);
  ASSERT_EQ(s.sent.size(), 2u);
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00020400" "00000039" "0002" "010203" "00000000" "00000000" "00000000" +
                                  std::string(56, '0'))
      << "no names and an empty disk list: three {0, 0}, 57 bytes";
  EXPECT_EQ(ToHex(s.sent[1]), "000008a5" "00020400" "00000045" "0001" "010203" "00000004" "00040005" "00090003" +
                                  std::string(56, '0') + "504f4f4c" "4e4f444531" "d1d2d3")
      << "version 1 with function 22; names upper-cased, the disk list as it is";
  // The length of the list goes into two bytes, so 65,535 is the most it can say. 70,000 and a
  // negative count are both refused before anything is sent, which the unchanged count of sent
  // verbs shows.
  EXPECT_EQ(cuSendRemoteOpInit(&s, 1, 2, 3, nullptr, nullptr, 70000, disks), 136) << "a list the field cannot hold";
  EXPECT_EQ(cuSendRemoteOpInit(&s, 1, 2, 3, nullptr, nullptr, -1, disks), 136);
  EXPECT_EQ(s.sent.size(), 2u);
}

// The backup reference has no fields and is always 47 bytes. The restore reference has a 58-byte
// fixed part and three names: {0, 4}, {4, 3} and {7, 1} add 8 bytes, 66 in all (0x42). The node
// name verbs change case, but these names belong to the destination's file system and must keep
// theirs.
TEST_F(RemoteTest, ReferenceVerbs) {
  ScriptSess s(&opts_);
  ASSERT_EQ(cuSendRemoteRefNDMPBck(&s), 0);
  ASSERT_EQ(cuSendRemoteRefNDMPRst(&s, "/Dst", "/d/", "f"), 0);
  const uint8_t ext[] = {1, 2};
  ASSERT_EQ(cuSendRemoteDataRef(&s, 2, ext), 0);
  // A count of 5 without data is sent as length 0, so the null pointer is not read and the verb is
  // just its 50 fixed bytes.
  ASSERT_EQ(cuSendRemoteDataRef(&s, 5, nullptr), 0);
  ASSERT_EQ(s.sent.size(), 4u);
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00020c00" "0000002f" "0001" + std::string(66, '0'));
  EXPECT_EQ(ToHex(s.sent[1]), "000008a5" "00020d00" "00000042" "0001" "00000004" "00040003" "00070001" +
                                  std::string(64, '0') + "2f447374" "2f642f" "66")
      << "names unchanged in case";
  EXPECT_EQ(ToHex(s.sent[2]), "000008a5" "00021000" "00000034" "0001" "00000002" + std::string(64, '0') + "0102");
  EXPECT_EQ(ToHex(s.sent[3]), "000008a5" "00021000" "00000032" "0001" "00000000" + std::string(64, '0'));
}

// The caller's length byte isn't sent as data: it becomes the field's length, and only the bytes
// after it are copied. Three letters from byte 50 and a closing zero make 54 bytes (0x36).
TEST_F(RemoteTest, TokenVerbs) {
  ScriptSess s(&opts_);
  const uint8_t empty[] = {0};
  const uint8_t tok[] = {3, 'P', 'Q', 'R'};
  ASSERT_EQ(cuSendRemoteOpProgress(&s, empty), 0);
  ASSERT_EQ(cuSendRemoteOpProgress(&s, tok), 0);
  ASSERT_EQ(s.sent.size(), 2u);
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00020800" "00000033" "0001" "00000000" + std::string(66, '0'))
      << "a token of length 0";
  EXPECT_EQ(ToHex(s.sent[1]), "000008a5" "00020800" "00000036" "0001" "00000003" + std::string(64, '0') + "50515200");
  s.script.push_back(EndTxn(1, 0));
  s.script.push_back(EndTxn(2, 7));
  // A cancel sends two verbs, the start of a transaction and the cancel itself, then reads one
  // EndTxn. Vote 1 gives 0 and vote 2 gives the reason, here 7. Two cancels after two progress
  // requests therefore leave six verbs sent.
  EXPECT_EQ(cuRemoteOpCancel(&s, tok), 0);
  EXPECT_EQ(cuRemoteOpCancel(&s, tok), 7);
  ASSERT_EQ(s.sent.size(), 6u);
  EXPECT_EQ(ToHex(s.sent[2]), "000412a5") << "the cancel's own transaction";
  EXPECT_EQ(ToHex(s.sent[3]), "000008a5" "00021200" "00000036" "0001" "00000003" + std::string(64, '0') + "50515200");
  // Only EndTxn can answer a cancel; a well-formed progress answer in its place is refused.
  s.script.push_back(Answer(0x20900, 73));
  EXPECT_EQ(cuRemoteOpCancel(&s, tok), 136) << "another verb than EndTxn";
}

// The ids start at byte 55, the last byte of the 56-byte fixed part, and a zero closes them. Three
// ids take 24 bytes, so the zero stands at 79 and the verb is 80 bytes long (0x50).
TEST_F(RemoteTest, LoadTocIdentifierLists) {
  ScriptSess s(&opts_);
  // The last argument is sent in a single byte: of 0x101 only the low 0x01 goes out.
  ASSERT_EQ(cuSendLoadToc(&s, 2, nullptr, 0x11223344, 0x101), 0);
  LinkedList_t* list = new_LinkedList(nullptr, 0);
  ASSERT_NE(list, nullptr);
  // An empty list is accepted and gives the same layout as no list: length 0 and 56 bytes.
  ASSERT_EQ(cuSendLoadToc(&s, 2, list, 0, 0), 0);
  uint64_t ids[] = {0x0000000100000002ull, 0xAABBCCDD11223344ull, 7};
  // The loop variable is a reference, so each address inserted is that of an array element and
  // stays valid until the verb has been built. A copy would be gone after its turn of the loop.
  for (uint64_t& id : ids) list->llInsertAtBottom(list, &id);
  ASSERT_EQ(cuSendLoadToc(&s, 5, list, 0, 0), 0);
  ASSERT_EQ(s.sent.size(), 3u);
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00022200" "00000038" "0002" "02" "00000000" "11223344" "01" +
                                  std::string(64, '0'));
  EXPECT_EQ(ToHex(s.sent[1]), "000008a5" "00022200" "00000038" "0002" "02" "00000000" "00000000" "00" +
                                  std::string(64, '0'));
  EXPECT_EQ(ToHex(s.sent[2]), "000008a5" "00022200" "00000050" "0002" "05" "00000018" "00000000" "00" +
                                  std::string(62, '0') + "0000000100000002" "aabbccdd11223344" "0000000000000007" "00")
      << "three ids, high half first; 80 bytes with a zero at 79";
  delete_LinkedList(list);
}

// The list's length in bytes has to fit two bytes. 8,191 ids take 65,528, which fits; one more
// makes 65,536, which does not.
TEST_F(RemoteTest, LoadTocListLongerThanTheVerbIsRefused) {
  ScriptSess s(&opts_);
  LinkedList_t* list = new_LinkedList(nullptr, 0);
  static uint64_t id = 5;
  // The same id is inserted each time: only the number of items matters here, and repeated ids are
  // not refused.
  for (unsigned i = 0; i < RO_MAX_TOC_IDS; i++) list->llInsertAtBottom(list, &id);
  ASSERT_EQ(cuSendLoadToc(&s, 5, list, 0, 0), 0) << "8,191 ids fit the 16-bit list length";
  ASSERT_EQ(s.sent.size(), 1u);
  // The whole verb is 65,584 bytes, more than two bytes could count. Its total length stands in
  // the four-byte field of the header, so only the list's own length sets the limit.
  EXPECT_EQ(s.sent[0].size(), 56u + 8 * RO_MAX_TOC_IDS);
  list->llInsertAtBottom(list, &id);
  EXPECT_EQ(cuSendLoadToc(&s, 5, list, 0, 0), 136);
  EXPECT_EQ(s.sent.size(), 1u) << "nothing sent";
  // A list whose items hold no identifier is refused too.
  LinkedList_t* holes = new_LinkedList(nullptr, 0);
  // This list has one item, but the item is null. That differs from an empty list, which is sent.
  holes->llInsertAtBottom(holes, nullptr);
  EXPECT_EQ(cuSendLoadToc(&s, 5, holes, 0, 0), 136);
  delete_LinkedList(holes);
  delete_LinkedList(list);
}

// The delimiter that begins the second name is moved to the end of the first: "/img" and "/f1" go
// out as "/img/" and "f1", with the pairs {0, 5} and {5, 2}. The seven letters start at byte 72
// and the zero after them stands at 79, so the verb is 80 bytes long.
TEST_F(RemoteTest, ImageObjRtrvMovesTheDelimiter) {
  ScriptSess s(&opts_);
  ASSERT_EQ(cuSendImageObjRtrv(&s, 7, 6, "/img", "/f1", 1, 2, 1, 0x99), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00022400" "00000050" "0001" "00000007" "06" "00000005" "00050002"
                              "00000001" "00000002" "01" "00000099" + std::string(64, '0') + "2f696d672f" "6631" "00");
  // With no second name there is no delimiter to move. The builder gives 935 before it sends
  // anything.
  EXPECT_EQ(cuSendImageObjRtrv(&s, 7, 6, "/img", nullptr, 1, 2, 1, 0), 935);
  EXPECT_EQ(s.sent.size(), 1u) << "nothing sent without a name part";
}

TEST_F(RemoteTest, NoBufferGivesMinus72) {
  ScriptSess s(&opts_);
  // The session now has no buffer to give. The arguments below would pass the builders' own
  // checks, so the -72 can only come from the missing buffer and not from a refusal such as 136 or
  // 935.
  s.noBuffer = true;
  const uint8_t tok[] = {0};
  EXPECT_EQ(cuSendQryAuthNodes(&s, 1), -72);
  EXPECT_EQ(cuSendRemoteOpProgress(&s, tok), -72);
  EXPECT_EQ(cuSendLoadToc(&s, 5, nullptr, 0, 0), -72);
  EXPECT_EQ(cuSendImageObjRtrv(&s, 1, 1, "/a", "/b", 0, 0, 0, 0), -72);
}

// A node answer with fixed values, so that a test changes only the locked byte or the version. The
// fixed part is 67 bytes: three names at 14, 18 and 22, two four-byte numbers at 26 and 30, and
// the locked byte at 34.
Bytes AuthNode(uint8_t locked, uint16_t version = 1) {
  Bytes v = Answer(0x20100, 67, version);
  AddField(&v, 14, 67, Text("NODE2"));
  AddField(&v, 18, 67, Text("Linux"));
  AddField(&v, 22, 67, Text("STANDARD"));
  SetFour(v.data() + 26, 4);
  SetFour(v.data() + 30, 9);
  v[34] = locked;
  return v;
}

TEST_F(RemoteTest, QryAuthNodesAnswers) {
  ScriptSess s(&opts_);
  ASSERT_EQ(cuSendQryAuthNodes(&s, 3), 0);
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00020000" "00000030" "0001" "03" + std::string(66, '0'));
  // Each call takes the next verb from the script, so the order here is the order of the checks
  // below. An EndTxn with vote 1 becomes 121, the end of the list; one with vote 2 gives its
  // reason, 2 or 9. The last entry is a verb of another kind.
  s.script = {AuthNode(1), AuthNode(2), AuthNode(1, 2), EndTxn(2, 2), EndTxn(1, 0), EndTxn(2, 9), Hex("0004 18 A5")};
  char node[65], plat[17], dom[31];
  uint32_t access = 0, pw = 0;
  int locked = -1;
  ASSERT_EQ(cuGetQryAuthNodesResp(&s, node, sizeof node, plat, sizeof plat, dom, sizeof dom, &access, &pw, &locked), 0);
  EXPECT_STREQ(node, "NODE2");
  EXPECT_STREQ(plat, "Linux");
  EXPECT_STREQ(dom, "STANDARD");
  EXPECT_EQ(access, 4u);
  EXPECT_EQ(pw, 9u);
  EXPECT_EQ(locked, 1);
  ASSERT_EQ(cuGetQryAuthNodesResp(&s, node, sizeof node, plat, sizeof plat, dom, sizeof dom, &access, &pw, &locked), 0);
  // Only a byte of 1 counts as locked. locked still held 1 from the answer before, so the reader
  // must have written this 0.
  EXPECT_EQ(locked, 0) << "a locked byte of 2";
  EXPECT_EQ(cuGetQryAuthNodesResp(&s, node, sizeof node, plat, sizeof plat, dom, sizeof dom, &access, &pw, &locked),
            113)
      << "version 2";
  EXPECT_EQ(cuGetQryAuthNodesResp(&s, node, sizeof node, plat, sizeof plat, dom, sizeof dom, &access, &pw, &locked), 2);
  EXPECT_EQ(cuGetQryAuthNodesResp(&s, node, sizeof node, plat, sizeof plat, dom, sizeof dom, &access, &pw, &locked),
            121);
  EXPECT_EQ(cuGetQryAuthNodesResp(&s, node, sizeof node, plat, sizeof plat, dom, sizeof dom, &access, &pw, &locked), 9);
  EXPECT_EQ(cuGetQryAuthNodesResp(&s, node, sizeof node, plat, sizeof plat, dom, sizeof dom, &access, &pw, &locked),
            113)
      << "a foreign verb";
  s.script = {AuthNode(1)};
  // "NODE2" needs six bytes with its terminating zero, so a buffer of five is refused and the name
  // is not cut short.
  EXPECT_EQ(cuGetQryAuthNodesResp(&s, node, 5, plat, sizeof plat, dom, sizeof dom, &access, &pw, &locked), 136)
      << "a node name longer than its buffer";
}

TEST_F(RemoteTest, QryRemoteFsAnswer) {
  ScriptSess s(&opts_);
  Bytes v = Answer(0x20300, 70);
  AddField(&v, 14, 70, Text("/home"));
  AddField(&v, 18, 70, Text("EXT4"));
  // Both sizes come as a high and a low half. 1 and 2 make 0x100000002, and 0 and 5 make 5; a
  // reader that took the halves the wrong way round would fail on either.
  SetFour(v.data() + 22, 1);
  SetFour(v.data() + 26, 2);
  SetFour(v.data() + 30, 0);
  SetFour(v.data() + 34, 5);
  s.script = {v, EndTxn(2, 2), EndTxn(2, 12)};
  char fs[32], type[16];
  uint64_t cap = 0, occ = 0;
  ASSERT_EQ(cuGetQryRemoteFSResp(&s, fs, sizeof fs, type, sizeof type, &cap, &occ), 0);
  EXPECT_STREQ(fs, "/home");
  EXPECT_STREQ(type, "EXT4");
  EXPECT_EQ(cap, 0x100000002ull);
  EXPECT_EQ(occ, 5u);
  EXPECT_EQ(cuGetQryRemoteFSResp(&s, fs, sizeof fs, type, sizeof type, &cap, &occ), 2);
  EXPECT_EQ(cuGetQryRemoteFSResp(&s, fs, sizeof fs, type, sizeof type, &cap, &occ), 12);
}

// One row of the version rule: the functions the session has, the version the answer carries, and
// the code the reader must give.
struct InitCase {
  const char* name;
  bool fn22, fn23;
  uint16_t version;
  int rc;
};

// Takes its fixture from RemoteTest and its rows from WithParamInterface, so each row runs as a
// test of its own under its name.
class RemoteInitResp : public RemoteTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(RemoteInitResp, VersionRule) {
  ScriptSess s(&opts_);
  // Function 23 is looked at first because its rows set fn22 as well. In the other order they
  // would run with function 22 alone and expect the wrong rule.
  if (GetParam().fn23) s.setMap({22, 23});
  else if (GetParam().fn22) s.setMap({22});
  Bytes v = Answer(0x20500, 49, GetParam().version);
  SetTwo(v.data() + 14, 0x1234);
  s.script.push_back(v);
  uint16_t result = 0;
  EXPECT_EQ(cuGetRemoteOpInitResp(&s, &result, nullptr, 0, nullptr), GetParam().rc);
  // An accepted answer gives the value at byte 14. A refused one leaves the caller's result at the
  // 0 it had before the call.
  EXPECT_EQ(result, GetParam().rc == 0 ? 0x1234 : 0);
}

// With function 23 version 1 is too old and 2 is accepted. With function 22 alone version 1 is
// enough and 0 is refused with 113. With neither, even version 0 is accepted.
INSTANTIATE_TEST_SUITE_P(Rows, RemoteInitResp,
                         ::testing::Values(InitCase{"v1_with_function_23", true, true, 1, 113},
                                           InitCase{"v2_with_function_23", true, true, 2, 0},
                                           InitCase{"v1_with_function_22_only", true, false, 1, 0},
                                           InitCase{"v0_with_function_22_only", true, false, 0, 113},
                                           InitCase{"v0_without_either", false, false, 0, 0}),
                         [](const ::testing::TestParamInfo<InitCase>& i) { return std::string(i.param.name); });

// A progress answer of 73 bytes in which only the delay varies. The process id is at 14, the date
// from 18, the elapsed time at 25, the bytes moved as two halves at 29 and 33, then status, abort
// reason and percentage in one byte each, and the delay at 40.
Bytes Progress(uint16_t delay) {
  Bytes v = Answer(0x20900, 73);
  SetFour(v.data() + 14, 42);
  // The year is two bytes, high first: 0x07E9 is 2025.
  v[18] = 0x07;
  v[19] = 0xE9;
  SetFour(v.data() + 25, 60);
  SetFour(v.data() + 29, 1);
  SetFour(v.data() + 33, 2);
  v[37] = 1;
  v[38] = 0;
  v[39] = 50;
  SetTwo(v.data() + 40, delay);
  return v;
}

TEST_F(RemoteTest, ProgressDelayOnlyWithFunction29) {
  ScriptSess s(&opts_);
  // The same answer twice, so the different delays below come from the session's functions and not
  // from the data.
  s.script = {Progress(10), Progress(10)};
  uint32_t id = 0, elapsed = 0;
  nfDate end{};
  uint64_t moved = 0;
  uint8_t status = 0, abort = 9, pct = 0;
  uint16_t delay = 0;
  ASSERT_EQ(cuGetRemoteOpProgressResp(&s, &id, &end, &elapsed, &moved, &status, &abort, &pct, &delay), 0);
  // The answer says 10, but without function 29 the reader doesn't use that field and gives 3
  // instead.
  EXPECT_EQ(delay, 3) << "without function 29";
  EXPECT_EQ(id, 42u);
  EXPECT_EQ(GetTwo(end.year), 2025);
  EXPECT_EQ(elapsed, 60u);
  EXPECT_EQ(moved, 0x100000002ull);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(abort, 0);
  EXPECT_EQ(pct, 50);
  s.setMap({29});
  ASSERT_EQ(cuGetRemoteOpProgressResp(&s, &id, &end, &elapsed, &moved, &status, &abort, &pct, &delay), 0);
  EXPECT_EQ(delay, 10);
  Bytes old = Progress(1);
  // Version 2 is refused with 113, a different code from the 136 for an answer that is too short.
  SetTwo(old.data() + 12, 2);
  Bytes cut = Progress(1);
  cut.resize(60);
  // The length in the header is set to 60 too, so the verb agrees with itself and is refused only
  // for being shorter than its 73 fixed bytes.
  SetFour(cut.data() + 8, 60);
  s.script = {old, cut};
  EXPECT_EQ(cuGetRemoteOpProgressResp(&s, &id, &end, &elapsed, &moved, &status, &abort, &pct, &delay), 113);
  EXPECT_EQ(cuGetRemoteOpProgressResp(&s, &id, &end, &elapsed, &moved, &status, &abort, &pct, &delay), 136)
      << "shorter than its fixed part";
}

// RemoteOpEndDefResp (0x20700, data from 105) with a token of n bytes.
Bytes EndDefResp(size_t tokenLen) {
  Bytes v = Answer(0x20700, 105);
  SetFour(v.data() + 14, 7);
  // The token is a run of the letter T without a length byte of its own: its length is in the
  // field, and the reader puts it in front of the bytes it hands back.
  AddField(&v, 25, 105, Bytes(tokenLen, 'T'));
  v[29] = 1;
  v[30] = 2;
  AddField(&v, 31, 105, Text("/home"));
  AddField(&v, 35, 105, Text("/home/"));
  AddField(&v, 39, 105, Text("img"));
  SetFour(v.data() + 59, 3000);
  AddField(&v, 63, 105, Text("NODE1"));
  v[71] = 1;
  v.push_back(0);
  // The closing zero was added by hand, so the total length in the header has to be written again
  // to count it.
  SetFour(v.data() + 8, static_cast<uint32_t>(v.size()));
  return v;
}

// The three answers try one buffer of ten bytes with a token that fits, with a capacity of 0, and
// with a token that is too long.
TEST_F(RemoteTest, EndDefRespTokens) {
  ScriptSess s(&opts_);
  s.script = {EndDefResp(5), EndDefResp(5), EndDefResp(20)};
  uint32_t id = 0;
  nfDate start{};
  uint8_t token[10];
  uint8_t mover = 0, op = 0, status = 0, abort = 0, ignore = 0;
  char sfs[16], shl[16], sll[16], dfs[16], dhl[16], dll[16], node[65], admin[65];
  uint64_t total = 0;
  // Filled with 0xEE so that the zeros after the token are known to be written by the reader. The
  // length byte and five letters take 6 of the 10 bytes, and the other 4 must be cleared.
  memset(token, 0xEE, sizeof token);
  ASSERT_EQ(cuGetRemoteOpEndDefResp(&s, &id, &start, token, sizeof token, &mover, &op, sfs, sizeof sfs, shl,
                                    sizeof shl, sll, sizeof sll, dfs, sizeof dfs, dhl, sizeof dhl, dll, sizeof dll,
                                    &total, node, sizeof node, admin, sizeof admin, &status, &abort, &ignore),
            0);
  EXPECT_EQ(ToHex(Bytes(token, token + 10)), "0554545454540000" "0000") << "cleared over its capacity";
  EXPECT_EQ(id, 7u);
  EXPECT_STREQ(sfs, "/home");
  EXPECT_STREQ(sll, "img");
  EXPECT_STREQ(dfs, "");
  EXPECT_STREQ(node, "NODE1");
  EXPECT_EQ(total, 3000u);
  EXPECT_EQ(status, 1);
  memset(token, 0xEE, sizeof token);
  ASSERT_EQ(cuGetRemoteOpEndDefResp(&s, &id, &start, token, 0, &mover, &op, sfs, sizeof sfs, shl, sizeof shl, sll,
                                    sizeof sll, dfs, sizeof dfs, dhl, sizeof dhl, dll, sizeof dll, &total, node,
                                    sizeof node, admin, sizeof admin, &status, &abort, &ignore),
            0);
  EXPECT_EQ(token[0], 0xEE) << "a capacity of 0 leaves the buffer alone";
  // The token would need 21 bytes with its length byte. It is refused whole, since a shortened
  // token would name no process.
  EXPECT_EQ(cuGetRemoteOpEndDefResp(&s, &id, &start, token, sizeof token, &mover, &op, sfs, sizeof sfs, shl,
                                    sizeof shl, sll, sizeof sll, dfs, sizeof dfs, dhl, sizeof dhl, dll, sizeof dll,
                                    &total, node, sizeof node, admin, sizeof admin, &status, &abort, &ignore),
            136)
      << "a 20-byte token for a capacity of 10";
}

// The pattern follows a fixed part of 51 bytes with no closing zero, so "no*" makes 54 (0x36). Its
// letters go out in upper case and the * as the single byte 0x18.
TEST_F(RemoteTest, RemoteOpQryRespAndItsEnd) {
  ScriptSess s(&opts_);
  ASSERT_EQ(cuSendRemoteOpQry(&s, "no*", 1), 0);
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00020a00" "00000036" "0001" "00000003" "01" + std::string(64, '0') +
                                  "4e4f18")
      << "the pattern encoded";
  Bytes v = Answer(0x20B00, 117);
  AddField(&v, 14, 117, Text("PTOK"));
  SetFour(v.data() + 18, 5);
  v[29] = 1;
  v[30] = 1;
  AddField(&v, 31, 117, Text("/home"));
  SetFour(v.data() + 55, 11);
  SetFour(v.data() + 63, 1000);
  SetFour(v.data() + 71, 3000);
  AddField(&v, 75, 117, Text("NODE1"));
  v[79] = 1;
  v[80] = 33;
  // Copied before it is damaged, so the script holds one good answer and one that differs only in
  // the length of a single field.
  Bytes broken = v;
  // The field at 31 is an offset at 31 and a length at 33. A length of 200 reaches beyond the end
  // of the verb.
  SetTwo(broken.data() + 33, 200);  // sourceFsName past the end
  s.script = {v, broken, EndTxn(2, 2)};
  uint32_t id = 0, elapsed = 0;
  nfDate start{};
  uint8_t token[33], mover = 0, op = 0, status = 0, pct = 0, ignore = 0;
  char sfs[16], node[65];
  uint64_t moved = 0, total = 0;
  ASSERT_EQ(cuGetRemoteOpQryResp(&s, &id, &start, token, sizeof token, &mover, &op, sfs, sizeof sfs, nullptr, 0,
                                 nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, &elapsed, &moved, &total, node,
                                 sizeof node, &status, &pct, nullptr, 0, &ignore),
            0);
  EXPECT_EQ(token[0], 4);
  EXPECT_EQ(std::string(token + 1, token + 5), "PTOK");
  EXPECT_EQ(id, 5u);
  EXPECT_STREQ(sfs, "/home");
  EXPECT_EQ(elapsed, 11u);
  EXPECT_EQ(moved, 1000u);
  EXPECT_EQ(total, 3000u);
  EXPECT_STREQ(node, "NODE1");
  EXPECT_EQ(pct, 33);
  // The source file space is passed as null here, yet its field is still checked: the reader tests
  // a field's bounds before it asks whether the caller wants the value.
  EXPECT_EQ(cuGetRemoteOpQryResp(&s, &id, &start, token, sizeof token, &mover, &op, nullptr, 0, nullptr, 0, nullptr,
                                 0, nullptr, 0, nullptr, 0, nullptr, 0, &elapsed, &moved, &total, node, sizeof node,
                                 &status, &pct, nullptr, 0, &ignore),
            136)
      << "a field outside the verb, even one the caller does not want";
  EXPECT_EQ(cuGetRemoteOpQryResp(&s, &id, &start, token, sizeof token, &mover, &op, nullptr, 0, nullptr, 0, nullptr,
                                 0, nullptr, 0, nullptr, 0, nullptr, 0, &elapsed, &moved, &total, node, sizeof node,
                                 &status, &pct, nullptr, 0, &ignore),
            2)
      << "no operation running";
}

// Every field of both operation answers set to its own value and read back whole.
TEST_F(RemoteTest, OperationAnswersEveryField) {
  // The two answers share the places from 29 to 54, two single bytes and six names, but differ
  // around them. In the listing the token is at 14 and the id at 18; in the definition's answer
  // the id is at 14 and the token at 25. Every field gets its own value, so one read from its
  // neighbour's place shows up.
  ScriptSess s(&opts_);
  // The date travels as seven bytes, the year first in two of them: 0x07E6 is 2022. The checks
  // compare it as raw memory, so nfDate must keep the bytes in this order.
  const unsigned char when[7] = {0x07, 0xE6, 3, 4, 5, 6, 7};
  Bytes q = Answer(0x20B00, 117);
  AddField(&q, 14, 117, Text("TOK"));
  SetFour(q.data() + 18, 0x01020304);
  memcpy(q.data() + 22, when, 7);
  q[29] = 3;
  q[30] = 4;
  AddField(&q, 31, 117, Text("/sfs"));
  AddField(&q, 35, 117, Text("/shl/"));
  AddField(&q, 39, 117, Text("sll"));
  AddField(&q, 43, 117, Text("/dfs"));
  AddField(&q, 47, 117, Text("/dhl/"));
  AddField(&q, 51, 117, Text("dll"));
  SetFour(q.data() + 55, 77);
  // Moved is 1 and 2, total is 3 and 4, each high half first: 0x100000002 and 0x300000004. Four
  // different numbers show any half that is swapped or taken from the other value.
  SetFour(q.data() + 59, 1);
  SetFour(q.data() + 63, 2);
  SetFour(q.data() + 67, 3);
  SetFour(q.data() + 71, 4);
  AddField(&q, 75, 117, Text("NODEQ"));
  q[79] = 5;
  q[80] = 66;
  AddField(&q, 81, 117, Text("ADMINQ"));
  q[85] = 9;
  Bytes e = Answer(0x20700, 105);
  SetFour(e.data() + 14, 0x0A0B0C0D);
  memcpy(e.data() + 18, when, 7);
  AddField(&e, 25, 105, Text("ETOK"));
  e[29] = 6;
  e[30] = 7;
  AddField(&e, 31, 105, Text("/esfs"));
  AddField(&e, 35, 105, Text("/eshl/"));
  AddField(&e, 39, 105, Text("esll"));
  AddField(&e, 43, 105, Text("/edfs"));
  AddField(&e, 47, 105, Text("/edhl/"));
  AddField(&e, 51, 105, Text("edll"));
  // Here the total is at 55 and 59, where the listing has the elapsed time and the high half of
  // the bytes moved, and the node follows at 63.
  SetFour(e.data() + 55, 5);
  SetFour(e.data() + 59, 6);
  AddField(&e, 63, 105, Text("NODEE"));
  AddField(&e, 67, 105, Text("ADMINE"));
  e[71] = 8;
  e[72] = 9;
  e[73] = 10;
  s.script = {q, e};
  uint32_t id = 0, elapsed = 0;
  nfDate start{};
  uint8_t token[12], mover = 0, op = 0, status = 0, pct = 0, abort = 0, ignore = 0;
  char sfs[16], shl[16], sll[16], dfs[16], dhl[16], dll[16], node[65], admin[65];
  uint64_t moved = 0, total = 0;
  ASSERT_EQ(cuGetRemoteOpQryResp(&s, &id, &start, token, sizeof token, &mover, &op, sfs, sizeof sfs, shl, sizeof shl,
                                 sll, sizeof sll, dfs, sizeof dfs, dhl, sizeof dhl, dll, sizeof dll, &elapsed, &moved,
                                 &total, node, sizeof node, &status, &pct, admin, sizeof admin, &ignore),
            0);
  // The buffer is cleared to its end in this reader too: a length byte, three letters and eight
  // zeros.
  EXPECT_EQ(ToHex(Bytes(token, token + sizeof token)), "03544f4b" "00000000" "00000000");
  EXPECT_EQ(id, 0x01020304u);
  EXPECT_EQ(memcmp(&start, when, 7), 0);
  EXPECT_EQ(mover, 3);
  EXPECT_EQ(op, 4);
  EXPECT_STREQ(sfs, "/sfs");
  EXPECT_STREQ(shl, "/shl/");
  EXPECT_STREQ(sll, "sll");
  EXPECT_STREQ(dfs, "/dfs");
  EXPECT_STREQ(dhl, "/dhl/");
  EXPECT_STREQ(dll, "dll");
  EXPECT_EQ(elapsed, 77u);
  EXPECT_EQ(moved, 0x100000002u);
  EXPECT_EQ(total, 0x300000004u);
  EXPECT_STREQ(node, "NODEQ");
  EXPECT_EQ(status, 5);
  EXPECT_EQ(pct, 66);
  EXPECT_STREQ(admin, "ADMINQ");
  EXPECT_EQ(ignore, 9);
  // Both answers carry the same date. Without this reset the second comparison would pass on what
  // the first call left behind.
  start = nfDate{};
  ASSERT_EQ(cuGetRemoteOpEndDefResp(&s, &id, &start, token, sizeof token, &mover, &op, sfs, sizeof sfs, shl,
                                    sizeof shl, sll, sizeof sll, dfs, sizeof dfs, dhl, sizeof dhl, dll, sizeof dll,
                                    &total, node, sizeof node, admin, sizeof admin, &status, &abort, &ignore),
            0);
  EXPECT_EQ(ToHex(Bytes(token, token + sizeof token)), "0445544f4b" "000000" "00000000");
  EXPECT_EQ(id, 0x0A0B0C0Du);
  EXPECT_EQ(memcmp(&start, when, 7), 0);
  EXPECT_EQ(mover, 6);
  EXPECT_EQ(op, 7);
  EXPECT_STREQ(sfs, "/esfs");
  EXPECT_STREQ(shl, "/eshl/");
  EXPECT_STREQ(sll, "esll");
  EXPECT_STREQ(dfs, "/edfs");
  EXPECT_STREQ(dhl, "/edhl/");
  EXPECT_STREQ(dll, "edll");
  EXPECT_EQ(total, 0x500000006u);
  EXPECT_STREQ(node, "NODEE");
  EXPECT_STREQ(admin, "ADMINE");
  EXPECT_EQ(status, 8);
  EXPECT_EQ(abort, 9);
  EXPECT_EQ(ignore, 10);
}

// Each reader given its answer cut at every length between the header and the end of its
// fixed part: 136, and the caller's outputs as they were.
TEST_F(RemoteTest, AnswersCutAtEveryLengthOfTheFixedPart) {
  // Says which reader a row is for; the switch below turns it into the call.
  enum Reader { kAuthNodes, kRemoteFs, kInit, kEndDef, kProgress, kOpQry, kLoadToc };
  // Each row gives a name for messages, the reader, the verb's code and the length of its fixed
  // part. The listing's reader has two rows, because an EndTxn can arrive in place of an answer
  // and its 6 bytes have to be checked as well.
  const CutRow rows[] = {
      {"QryAuthNodesResp", kAuthNodes, VB_QryAuthNodesResp, RO_QRYAUTHNODESRESP_LEN},
      {"QryRemoteFSResp", kRemoteFs, VB_QryRemoteFSResp, RO_QRYREMOTEFSRESP_LEN},
      {"RemoteOpInitResp", kInit, VB_RemoteOpInitResp, RO_REMOTEOPINITRESP_LEN},
      {"RemoteOpEndDefResp", kEndDef, VB_RemoteOpEndDefResp, RO_REMOTEOPENDDEFRESP_LEN},
      {"RemoteOpProgressResp", kProgress, VB_RemoteOpProgressResp, RO_REMOTEOPPROGRESSRESP_LEN},
      {"RemoteOpQryResp", kOpQry, VB_RemoteOpQryResp, RO_REMOTEOPQRYRESP_LEN},
      {"RemoteOpQryEndTxn", kOpQry, VB_EndTxn, 6},
      {"LoadTocResp", kLoadToc, VB_LoadTocResp, RO_LOADTOCRESP_LEN},
  };
  // Every cut gets a new session with just the one verb in its script, so nothing carries over
  // from the cut before.
  ForEachCut(rows, [&](const CutRow& r, const Bytes& v, unsigned len) {
    ScriptSess s(&opts_);
    s.script = {v};
    // The four numbers start at 7 and the text at "keep". If the reader refuses the verb before it
    // writes anything, the sum is still 28 and the text unchanged.
    uint32_t u32 = 7;
    uint16_t u16 = 7;
    uint8_t u8 = 7;
    uint64_t u64 = 7;
    char text[64] = "keep";
    // Starts at 0, so a row whose reader had no case in the switch would fail the check for 136.
    int rc = 0;
    switch (r.reader) {
      case kAuthNodes:
        // Each call passes real outputs for a few fields and null for the rest, so the refusal is
        // also tried for a caller that wants only part of the answer.
        rc = cuGetQryAuthNodesResp(&s, text, sizeof text, nullptr, 0, nullptr, 0, &u32, nullptr, nullptr);
        break;
      case kRemoteFs: rc = cuGetQryRemoteFSResp(&s, text, sizeof text, nullptr, 0, &u64, nullptr); break;
      case kInit: rc = cuGetRemoteOpInitResp(&s, &u16, nullptr, 0, nullptr); break;
      case kEndDef:
        rc = cuGetRemoteOpEndDefResp(&s, &u32, nullptr, nullptr, 0, &u8, nullptr, text, sizeof text, nullptr, 0,
                                     nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, &u64, nullptr, 0, nullptr, 0,
                                     nullptr, nullptr, nullptr);
        break;
      case kProgress:
        rc = cuGetRemoteOpProgressResp(&s, &u32, nullptr, nullptr, &u64, &u8, nullptr, nullptr, &u16);
        break;
      case kOpQry:
        rc = cuGetRemoteOpQryResp(&s, &u32, nullptr, nullptr, 0, &u8, nullptr, text, sizeof text, nullptr, 0,
                                  nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &u64, nullptr, nullptr, 0,
                                  nullptr, nullptr, nullptr, 0, nullptr);
        break;
      case kLoadToc: rc = cuGetLoadTocResp(&s, &u32, &u8, &u16, nullptr, nullptr); break;
    }
    EXPECT_EQ(rc, 136) << r.name << " cut to " << len;
    EXPECT_EQ(u32 + u16 + u8 + u64, 28u) << r.name << " cut to " << len;
    EXPECT_STREQ(text, "keep") << r.name << " cut to " << len;
  });
}

// The reader takes only version 1, although the request that asks for this answer is sent as
// version 2.
TEST_F(RemoteTest, LoadTocResp) {
  ScriptSess s(&opts_);
  Bytes v = Answer(0x22300, 56);
  SetFour(v.data() + 14, 77);
  v[18] = 1;
  // A two-byte value at an odd place, with two different bytes, so reading it in the wrong order
  // would give 0x0201.
  SetTwo(v.data() + 19, 0x0102);
  v[21] = 40;
  SetTwo(v.data() + 22, 5);
  Bytes wrong = v;
  SetTwo(wrong.data() + 12, 2);
  s.script = {v, wrong};
  uint32_t token = 0;
  uint8_t status = 0, pct = 0;
  uint16_t abort = 0, delay = 0;
  ASSERT_EQ(cuGetLoadTocResp(&s, &token, &status, &abort, &pct, &delay), 0);
  EXPECT_EQ(token, 77u);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(abort, 0x0102);
  EXPECT_EQ(pct, 40);
  EXPECT_EQ(delay, 5);
  EXPECT_EQ(cuGetLoadTocResp(&s, &token, &status, &abort, &pct, &delay), 113);
  // The script is used up after two answers, so the session's receive fails, and the reader hands
  // its -50 on unchanged.
  EXPECT_EQ(cuGetLoadTocResp(&s, &token, &status, &abort, &pct, &delay), -50) << "the receive's code";
}

}  // namespace
}  // namespace vt
