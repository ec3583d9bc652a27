// Object-set and volume verbs byte for byte over a scripted session: the queries as
// built, the entries read back, the answers every reader gives to the other verbs of
// the stream, and what a malformed entry or an oversized name does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/cu/cufs.h"
#include "common/cu/cuobjset.h"
#include "common/cu/frame/cuverb.h"
#include "tests/common/cu/verb_rows.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/ut/base/byteorder.h"
#include "verbs_util.h"

namespace vt {
namespace {

// The tests share one pattern: ScriptSess records what the client code sends in s.sent and hands
// out the verbs pushed on s.script in order. A read with nothing left in the script gives -50, so
// each answer must be pushed before the call that is to read it.
class ObjSetTest : public VerbTest {};

// Builds a date with its time part left at zero. The year goes through SetTwo in network order, so
// D(2024, 1, 2) is sent as 07e8 01 02 000000, seven bytes in all.
nfDate D(int y, int m, int d) {
  nfDate x{};
  SetTwo(x.year, static_cast<unsigned short>(y));
  x.mon = static_cast<unsigned char>(m);
  x.day = static_cast<unsigned char>(d);
  return x;
}

// ObjectInsNorm (0x1000, data from 149) as the contents query answers it.
Bytes ObjectInsNorm(uint8_t objType, const Bytes& objInfo, uint16_t codePage = 0) {
  // AddField fills a four-byte descriptor at the given position, two bytes of offset and two of
  // length, and puts the text in the data area. Offsets count from the end of the fixed part, here
  // 149, so the first field added has offset 0.
  Bytes v = Verb(0x1000, 149);
  v[12] = 2;
  AddField(&v, 26, 149, Text("/home"));
  v[34] = '/';
  v[35] = objType;
  // On the wire the delimiter ends the directory part and the last part has none. The reader moves
  // it back, so "/home/u/" and "f" come out as "/home/u" and "/f".
  AddField(&v, 36, 149, Text("/home/u/"));
  AddField(&v, 40, 149, Text("f"));
  AddField(&v, 56, 149, objInfo);
  v[68] = 0x07;  // insertDate 2025-03-04
  v[69] = 0xE9;
  v[70] = 3;
  v[71] = 4;
  // The object id travels as two four-byte halves, high half first: 1 and 2 are read back as
  // 0x100000002.
  SetFour(v.data() + 83, 1);
  SetFour(v.data() + 87, 2);
  SetTwo(v.data() + 118, codePage);
  v[133] = 1;
  return v;
}

Bytes GetVolumeInfo(uint8_t order) {
  // The order sits at byte 13 and the number at byte 14. The order also picks the code that most
  // entry readers return for this verb, which is why it is a parameter while the number stays 7.
  Bytes v = Verb(0x10000, 35);
  v[12] = 1;
  v[13] = order;
  v[14] = 7;
  return v;
}

// A type that fits one byte uses the short header: two bytes of length, the type, then A5. Here
// 0x003b is 59: 48 bytes of header and fixed part plus 11 bytes of names.
TEST_F(ObjSetTest, ObjectDescQryLayout) {
  ScriptSess s(&opts_);
  nfDate lo = D(2024, 1, 2), hi = D(2025, 3, 4);
  ASSERT_EQ(cuObjectDescQry(&s, 1, "node1", nullptr, &lo, &hi, "week*"), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  // The descriptors read as offset and length: node 0/5, description 5/5, owner 10/1. The trailing
  // * of the pattern is sent as 0x18, and a null owner becomes a lone 0x18, which is why the owner
  // has length 1.
  EXPECT_EQ(ToHex(s.sent[0]), "003bb8a5" "01" "00000005" "00050005" "000a0001"
                              "07e80102000000" "07e90304000000" "01" "00" + std::string(30, '0') +
                              "4e4f444531" "7765656b18" "18")
      << "node upper-cased as it is, the pattern and the any-owner encoded";
}

// Types above one byte use the long header of 12 bytes: a zero length, 08, A5, then four bytes of
// type and four of total length.
TEST_F(ObjSetTest, ObjectSetQueryLayout) {
  ScriptSess s(&opts_);
  nfDate a = D(2024, 1, 1), b = D(2024, 2, 2), c = D(2024, 3, 3), d = D(2024, 4, 4);
  ASSERT_EQ(cuObjectSetQuery(&s, "node1", "me", "set*", 1, "weekly", &a, &b, &c, &d, 5, 0x101), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  const Bytes& v = s.sent[0];
  // The fixed part is 90 bytes, followed by NODE1, me, the four-byte set name and weekly. That
  // makes 107, the 0x6b in the header's length word.
  ASSERT_EQ(v.size(), 90u + 5 + 2 + 4 + 6);
  // Descriptors in order: node 0/5, owner 5/2, set name 7/4, the set type 01, description 11/6.
  // Each offset is the sum of the lengths before it, so a change to one name's encoding shifts all
  // that follow.
  EXPECT_EQ(ToHex(Bytes(v.begin(), v.begin() + 30)),
            "000008a5" "00001400" "0000006b" "02" "00000005" "00050002" "00070004" "01" "000b0006");
  // Four dates of seven bytes fill bytes 30 to 57, leaving the data type at 58 and the
  // table-of-contents flag at 59. The argument 0x101 is wider than its one-byte field, so it shows
  // which part of it is sent.
  EXPECT_EQ(ToHex(Bytes(v.begin() + 30, v.begin() + 60)),
            "07e80101000000" "07e80202000000" "07e80303000000" "07e80404000000" "05" "01")
      << "the dates, the data type and the low byte of tocReqd";
  // The last 30 bytes of the fixed part must go out as zeros, whatever the buffer held before.
  EXPECT_EQ(ToHex(Bytes(v.begin() + 60, v.begin() + 90)), std::string(60, '0'));
  // Node and set name are upper-cased, while owner and description keep their case.
  EXPECT_EQ(std::string(v.begin() + 90, v.end()), "NODE1meSET\x18weekly") << "the set name encoded";
}

TEST_F(ObjSetTest, ObjectSetContentsQueryLayout) {
  ScriptSess s(&opts_);
  fileSpec_t fs{};
  char fsn[] = "/home", hl[] = "/home/u", ll[] = "/f*";
  fs.fs = fsn;
  fs.hl = hl;
  fs.ll = ll;
  fs.dirDelimiter = '/';
  fs.bIsFSCaseSensitive = 1;
  // The node and owner appear twice, once for the set and once for the objects in it. Both owners
  // are null here, so each is sent as 0x18.
  ASSERT_EQ(cuObjectSetContentsQuery(&s, "node1", nullptr, "set1", 1, "node1", nullptr, 0xFF, &fs), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  const Bytes& v = s.sent[0];
  // The file specification comes last: file space 16/5, directory 21/8, last part 29/2. The
  // directory is 8 long, not 7, because it has taken over the delimiter from "/f*", whose
  // remainder is "f" and 0x18.
  EXPECT_EQ(ToHex(Bytes(v.begin(), v.begin() + 47)),
            "000008a5" "00001500" "0000006e" "01"
            "00000005" "00050001" "00060004" "01" "000a0005" "000f0001" "ff"
            "00100005" "00150008" "001d0002");
  EXPECT_EQ(std::string(v.begin() + 79, v.end()), "NODE1\x18SET1NODE1\x18/home/home/u/f\x18")
      << "the delimiter moved to the directory part; names kept in case";
  // A file space that is not case-sensitive is upper-cased.
  fs.bIsFSCaseSensitive = 0;
  ASSERT_EQ(cuObjectSetContentsQuery(&s, "node1", nullptr, "set1", 1, "node1", nullptr, 0xFF, &fs), 0);
  // The 79 bytes of fixed part and the 16 bytes of NODE1, 0x18, SET1, NODE1, 0x18 are skipped, so
  // only the three file names are compared.
  EXPECT_EQ(std::string(s.sent[1].begin() + 79 + 16, s.sent[1].end()), "/HOME/HOME/U/F\x18");
}

// Each of these two queries sends a BeginTxn, the bare four-byte verb of type 0x12, ahead of
// itself. Every call therefore adds two entries to s.sent, and the queries are found at the odd
// indexes.
TEST_F(ObjSetTest, FsQueriesOpenATransactionFirst) {
  ScriptSess s(&opts_);
  uint8_t vol = 3;
  ASSERT_EQ(cuFSObjSetQry(&s, "node1", "/home", "set1", &vol, 0, 0), 0);
  ASSERT_EQ(cuObjectSetforFSQuery(&s, "node1", "/ho*", 0), 0);
  ASSERT_EQ(s.sent.size(), 4u);
  EXPECT_EQ(ToHex(s.sent[0]), "000412a5");
  // Byte 16, right after the three descriptors, holds the volume type, and the next one is zero.
  // The length 0x003f is 63: 49 bytes of fixed part and 14 of names.
  EXPECT_EQ(ToHex(s.sent[1]), "003fbaa5" "00000005" "00050005" "000a0004" "0300" + std::string(62, '0') +
                                  "4e4f444531" "2f686f6d65" "53455431");
  EXPECT_EQ(ToHex(s.sent[2]), "000412a5");
  // This query needs the long header, since its type is 0x2f000. Its fixed part is 38 bytes, and
  // "/ho*" goes out as "/ho" and 0x18, giving 47 or 0x2f in total.
  EXPECT_EQ(ToHex(s.sent[3]), "000008a5" "0002f000" "0000002f" "0001" "00000005" "00050004" + std::string(32, '0') +
                                  "4e4f444531" "2f686f18");
  // A case-sensitive set name keeps its case.
  ASSERT_EQ(cuFSObjSetQry(&s, "node1", "/home", "Set1", nullptr, 1, 0), 0);
  // This is the third call, so its query is s.sent[5]. The set name is the last field in the data
  // area and can be taken from the end of the verb.
  EXPECT_EQ(std::string(s.sent[5].end() - 4, s.sent[5].end()), "Set1");
  EXPECT_EQ(s.sent[5][16], 0) << "no volume type";
}

TEST_F(ObjSetTest, GetVolumeInfoRespLayout) {
  ScriptSess s(&opts_);
  const uint8_t fspec[] = {0xAA, 0xBB};
  ASSERT_EQ(cuSendGetVolumeInfoResp(&s, 1, "VOL001", fspec, sizeof fspec), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  // The name's descriptor comes first but reads 2/6, because the two bytes of record format are
  // placed ahead of it in the data area at 0/2. A reader must go by the offsets, not by the order
  // of the descriptors.
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00010001" "0000002e" "02" "01" "00020006" "00000002" + std::string(32, '0') +
                                  "aabb" "564f4c303031")
      << "the record format first, then the name";
}

TEST_F(ObjSetTest, VolumeRequestReadOrRefused) {
  ScriptSess s(&opts_);
  // Both outputs start at 9, a value the scripted verb does not carry, so a write on a refused
  // answer would show.
  uint8_t order = 9, number = 9;
  s.script.push_back(GetVolumeInfo(3));
  ASSERT_EQ(cuGetVolumeInfoRequest(&s, &order, &number), 0);
  EXPECT_EQ(order, 3);
  EXPECT_EQ(number, 7);
  order = number = 9;
  // For this reader even a normal end of the transaction is a refusal: it accepts nothing but the
  // volume verb.
  s.script.push_back(EndTxn(1, 0));
  EXPECT_EQ(cuGetVolumeInfoRequest(&s, &order, &number), 136);
  EXPECT_EQ(order, 9) << "untouched";
  EXPECT_EQ(number, 9);
  Bytes cut = GetVolumeInfo(1);
  cut.resize(14);
  // The length word of the long header is lowered to match the 14 bytes that are left. The verb is
  // then consistent in itself, and what is wrong with it is only that it ends before the 35 bytes
  // of its fixed part.
  SetFour(cut.data() + 8, 14);
  s.script.push_back(cut);
  EXPECT_EQ(cuGetVolumeInfoRequest(&s, &order, &number), 136) << "shorter than its fixed part";
  // The script is empty by now, so the receive fails and its code is passed on unchanged instead
  // of being turned into 136.
  EXPECT_EQ(cuGetVolumeInfoRequest(&s, &order, &number), -50) << "the receive's code";
}

// What every reader answers to the verbs besides its entry.
struct StreamCase {
  const char* name;
  Bytes verb;
  // The codes are listed in the order in which the test calls the readers: description, set, table
  // of contents, file space. They differ only for volume orders 2 and 3, where the
  // table-of-contents reader still gives 4200.
  int descRc, setRc, tocRc, fsRc;
};

class ObjSetStream : public ObjSetTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(ObjSetStream, Answer) {
  const StreamCase& c = GetParam();
  ScriptSess s(&opts_);
  // Each reader takes one verb from the script, so four copies serve the four calls below.
  for (int i = 0; i < 4; i++) s.script.push_back(c.verb);
  char descr[64], owner[65];
  EXPECT_EQ(cuGetObjectDescQryResp(&s, descr, sizeof descr, owner, sizeof owner, nullptr, nullptr, nullptr), c.descRc);
  // A non-null start value proves that the reader itself clears the list pointer even when no
  // entry arrives. A caller that frees the list after any result depends on this.
  char* list = reinterpret_cast<char*>(1);
  // Outputs may be null with size 0 when the caller does not want them, so the call also checks
  // that the stream codes do not depend on them.
  EXPECT_EQ(cuGetObjectSetQryResp(&s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, &list,
                                  nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                  nullptr, nullptr, nullptr, 0, nullptr),
            c.setRc);
  EXPECT_EQ(list, nullptr);
  char fs[64], hl[64], ll[64];
  Attrib a;
  ServerAttrib sa;
  EXPECT_EQ(cuGetObjectSetTOCResp(&s, fs, sizeof fs, hl, sizeof hl, ll, sizeof ll, &a, &sa, 0), c.tocRc);
  EXPECT_EQ(cuGetFSObjSetQryResp(&s, fs, sizeof fs, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr),
            c.fsRc);
}

// A normal end gives 121, the end of the entries. An abort gives its own reason, such as 2, 7 or
// 42, but an abort with reason 0 must not look like success and becomes 136. The last row is an
// EndTxn of five bytes, one too short to hold a reason, which also gives 136.
INSTANTIATE_TEST_SUITE_P(
    Rows, ObjSetStream,
    ::testing::Values(StreamCase{"normal_end", EndTxn(1, 0), 121, 121, 121, 121},
                      StreamCase{"nothing_matched", EndTxn(2, 2), 2, 2, 2, 2},
                      StreamCase{"reason_42_silently", EndTxn(2, 42), 42, 42, 42, 42},
                      StreamCase{"other_reason", EndTxn(2, 7), 7, 7, 7, 7},
                      StreamCase{"abort_without_reason", EndTxn(2, 0), 136, 136, 136, 136},
                      StreamCase{"confirm", Hex("0004 09 A5"), 4219, 4219, 4219, 4219},
                      StreamCase{"volume_order_1", GetVolumeInfo(1), 4200, 4200, 4200, 4200},
                      StreamCase{"volume_order_2", GetVolumeInfo(2), 4202, 4202, 4200, 4202},
                      StreamCase{"volume_order_3", GetVolumeInfo(3), 4201, 4201, 4200, 4201},
                      StreamCase{"foreign_verb", Hex("0004 18 A5"), 136, 136, 136, 136},
                      StreamCase{"short_endtxn", Hex("0005 13 A5 02"), 136, 136, 136, 136}),
    [](const ::testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

// Each reader given each of its answers cut at every length between the header and the end
// of its fixed part: 136, and no list handed out.
TEST_F(ObjSetTest, AnswersCutAtEveryLengthOfTheFixedPart) {
  // Names the reader that a row is fed to. One reader can appear in several rows, because it
  // accepts more than one form of entry.
  enum Reader { kDesc, kSet, kToc, kFs };
  // Each row gives the verb type and the length of its fixed part, which bounds the cuts. For
  // EndTxn that is 6: four bytes of header, the vote and the reason.
  const CutRow rows[] = {
      {"ObjectDescQryResp", kDesc, VB_ObjectDescQryResp, OS_OBJECTDESCQRYRESP_LEN},
      {"ObjectSetInsNorm", kSet, VB_ObjectSetInsNorm, OS_OBJECTSETINSNORM_LEN},
      {"ObjectInsNorm", kToc, VB_ObjectInsNorm, OS_OBJECTINSNORM_LEN},
      {"ObjectSetTOC", kToc, VB_ObjectSetTOC, OS_OBJECTSETTOC_LEN},
      {"FSQryRespEnhanced", kFs, VB_FSQryRespEnhanced, CU_FSQRYRESPENH_LEN},
      {"FSQryRespEnhanced2", kFs, VB_FSQryRespEnhanced2, CU_FSQRYRESPENH2_LEN},
      {"GetVolumeInfo", kFs, VB_GetVolumeInfo, OS_GETVOLUMEINFO_LEN},
      {"EndTxn", kDesc, VB_EndTxn, 6},
  };
  ForEachCut(rows, [&](const CutRow& r, const Bytes& v, unsigned len) {
    // A new session for each cut keeps one answer from influencing the next.
    ScriptSess s(&opts_);
    s.script.push_back(v);
    // The buffers hold a known text, so a name copied before the length check would be seen in the
    // comparisons after the switch.
    char descr[64] = "keep", owner[65] = "keep", fs[64] = "keep", hl[64] = "keep", ll[64] = "keep";
    char* list = nullptr;
    Attrib a;
    ServerAttrib sa;
    int rc = 0;
    switch (r.reader) {
      case kDesc:
        rc = cuGetObjectDescQryResp(&s, descr, sizeof descr, owner, sizeof owner, nullptr, nullptr, nullptr);
        break;
      case kSet:
        rc = cuGetObjectSetQryResp(&s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, &list,
                                   nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0,
                                   nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        break;
      case kToc: rc = cuGetObjectSetTOCResp(&s, fs, sizeof fs, hl, sizeof hl, ll, sizeof ll, &a, &sa, 0); break;
      case kFs:
        rc = cuGetFSObjSetQryResp(&s, fs, sizeof fs, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr);
        break;
    }
    EXPECT_EQ(rc, 136) << r.name << " cut to " << len;
    EXPECT_EQ(list, nullptr) << r.name;
    EXPECT_STREQ(fs, "keep") << r.name << " cut to " << len;
    EXPECT_STREQ(descr, "keep") << r.name << " cut to " << len;
  });
}

TEST_F(ObjSetTest, ObjectDescQryRespDecoded) {
  ScriptSess s(&opts_);
  Bytes v = Verb(185, 38);
  // The layout after this byte is: description descriptor at 5, owner descriptor at 9, the
  // seven-byte date from 13 to 19, then version and type at 20 and 21.
  v[4] = 1;
  AddField(&v, 5, 38, Text("weekly"));
  AddField(&v, 9, 38, Text("me"));
  v[13] = 0x07;
  v[14] = 0xE8;
  v[15] = 5;
  v[20] = 3;
  v[21] = 1;
  s.script.push_back(v);
  char descr[16], owner[8];
  nfDate ins{};
  uint8_t ver = 0, type = 0;
  ASSERT_EQ(cuGetObjectDescQryResp(&s, descr, sizeof descr, owner, sizeof owner, &ins, &ver, &type), 0);
  EXPECT_STREQ(descr, "weekly");
  EXPECT_STREQ(owner, "me");
  EXPECT_EQ(GetTwo(ins.year), 2024);
  EXPECT_EQ(ins.mon, 5);
  EXPECT_EQ(ver, 3);
  EXPECT_EQ(type, 1);
  s.script.push_back(v);
  // "weekly" has six characters and needs a seventh byte for the terminator, so a size of 6 is
  // exactly one too small. The answer is refused, not truncated.
  EXPECT_EQ(cuGetObjectDescQryResp(&s, descr, 6, owner, sizeof owner, &ins, &ver, &type), 136)
      << "a description longer than its buffer";
}

Bytes SetInsNorm() {
  // Descriptors sit at 13, 17, 21 and 25 for node, platform, domain and set name, and at 31 and 35
  // for the file space list and the description. The command at 39 and the language at 43 get no
  // field here, so a test can add them to the finished verb.
  Bytes v = Verb(0x1100, 122);
  v[12] = 2;
  AddField(&v, 13, 122, Text("NODE1"));
  AddField(&v, 17, 122, Text("Linux"));
  AddField(&v, 21, 122, Text("STANDARD"));
  AddField(&v, 25, 122, Text("SET1"));
  v[29] = 1;
  v[30] = 1;
  AddField(&v, 31, 122, Text("/home,/data"));
  AddField(&v, 35, 122, Text("weekly"));
  SetFour(v.data() + 47, 30);
  v[51] = 0x07;
  v[52] = 0xE9;
  // The set id is split into halves at 58 and 62, giving 0x100000002. The base id is read the same
  // way, with its low half 9 at byte 88.
  SetFour(v.data() + 58, 1);
  SetFour(v.data() + 62, 2);
  AddField(&v, 78, 122, Text("STANDIN"));
  v[82] = 1;
  v[83] = 4;
  SetFour(v.data() + 88, 9);
  AddField(&v, 92, 122, Text("NODE1"));
  v[96] = 6;
  return v;
}

TEST_F(ObjSetTest, ObjectSetInsNormDecodedWithItsFileSpaceList) {
  ScriptSess s(&opts_);
  s.script.push_back(SetInsNorm());
  char node[65], plat[17], dom[31], name[31], descr[64], cmd[64], lang[8], server[65], nodes[256];
  uint8_t type = 0, toc = 0, proto = 0, dt = 0, bdt = 0;
  // The list has no caller buffer: the reader allocates it and the caller must release it with
  // ZORFREE after a successful call.
  char* list = nullptr;
  uint32_t ret = 0;
  nfDate gen{};
  uint64_t id = 0, base = 0;
  ASSERT_EQ(cuGetObjectSetQryResp(&s, node, sizeof node, plat, sizeof plat, dom, sizeof dom, name, sizeof name, &type,
                                  &toc, &list, descr, sizeof descr, cmd, sizeof cmd, lang, sizeof lang, &ret, &gen, &id,
                                  server, sizeof server, &proto, &dt, &base, nodes, sizeof nodes, &bdt),
            0);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list, "/home,/data");
  ZORFREE(list);
  EXPECT_STREQ(node, "NODE1");
  EXPECT_STREQ(plat, "Linux");
  EXPECT_STREQ(dom, "STANDARD");
  EXPECT_STREQ(name, "SET1");
  EXPECT_STREQ(descr, "weekly");
  // A field that was not added comes out as an empty string, not as an error.
  EXPECT_STREQ(cmd, "");
  EXPECT_STREQ(server, "STANDIN");
  EXPECT_STREQ(nodes, "NODE1");
  EXPECT_EQ(type, 1);
  EXPECT_EQ(toc, 1);
  EXPECT_EQ(ret, 30u);
  EXPECT_EQ(GetTwo(gen.year), 2025);
  EXPECT_EQ(id, 0x100000002ull);
  EXPECT_EQ(base, 9u);
  EXPECT_EQ(proto, 1);
  EXPECT_EQ(dt, 4);
  EXPECT_EQ(bdt, 6);
}

// The command and language texts, and the whole generation date, the answer above leaves
// empty or partly set.
TEST_F(ObjSetTest, ObjectSetInsNormCommandLanguageAndDate) {
  ScriptSess s(&opts_);
  Bytes v = SetInsNorm();
  AddField(&v, 39, 122, Text("run.sh"));
  AddField(&v, 43, 122, Text("EN_US"));
  // Every part of the date has its own value, so two swapped bytes would fail the comparison,
  // which the partly set date of the other test could not show.
  const unsigned char when[7] = {0x07, 0xE9, 2, 3, 4, 5, 6};
  memcpy(v.data() + 51, when, 7);
  s.script.push_back(v);
  char cmd[64], lang[8];
  nfDate gen{};
  char* list = nullptr;
  // The list is asked for although this test does not check it. It is allocated all the same and
  // has to be freed below.
  ASSERT_EQ(cuGetObjectSetQryResp(&s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, &list,
                                  nullptr, 0, cmd, sizeof cmd, lang, sizeof lang, nullptr, &gen, nullptr, nullptr, 0,
                                  nullptr, nullptr, nullptr, nullptr, 0, nullptr),
            0);
  ZORFREE(list);
  EXPECT_STREQ(cmd, "run.sh");
  EXPECT_STREQ(lang, "EN_US");
  EXPECT_EQ(memcmp(&gen, when, 7), 0);
}

TEST_F(ObjSetTest, FileSpaceListOutsideTheVerbEndsBeforeAnythingIsAllocated) {
  ScriptSess s(&opts_);
  Bytes v = SetInsNorm();
  // Bytes 33 and 34 hold the length of the list field. Set to the size of the whole verb and
  // counted from a start inside the data area, it must reach past the end.
  SetTwo(v.data() + 33, static_cast<unsigned short>(v.size()));  // the list runs past the end
  s.script.push_back(v);
  char* list = nullptr;
  char node[65];
  EXPECT_EQ(cuGetObjectSetQryResp(&s, node, sizeof node, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, &list,
                                  nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                  nullptr, nullptr, nullptr, 0, nullptr),
            136);
  EXPECT_EQ(list, nullptr);
  // A later field too long for its buffer frees the list it had made.
  s.script.push_back(SetInsNorm());
  // "STANDIN" needs eight bytes, so it cannot fit in four. The server name is handled after the
  // list, so the failure comes when the list already exists. The reader then has to free it and
  // reset the pointer, since a caller that gets 136 has nothing to release.
  char server[4];
  EXPECT_EQ(cuGetObjectSetQryResp(&s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, &list,
                                  nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, server, sizeof server,
                                  nullptr, nullptr, nullptr, nullptr, 0, nullptr),
            136);
  EXPECT_EQ(list, nullptr);
}

TEST_F(ObjSetTest, ObjectInsNormDecodedIntoTheAttributes) {
  ScriptSess s(&opts_);
  s.script.push_back(ObjectInsNorm(1, AttrBlock(4096)));
  char fs[64], hl[64], ll[64];
  Attrib a;
  ServerAttrib sa;
  ASSERT_EQ(cuGetObjectSetTOCResp(&s, fs, sizeof fs, hl, sizeof hl, ll, sizeof ll, &a, &sa, 0), 0);
  EXPECT_STREQ(fs, "/home");
  EXPECT_STREQ(hl, "/home/u");
  EXPECT_STREQ(ll, "/f");
  EXPECT_EQ(sa.objType, 1);
  // The two halves at bytes 83 and 87 are joined with the first one as the high half.
  EXPECT_EQ(sa.objId, 0x100000002ull);
  EXPECT_EQ(sa.objState, 1);
  EXPECT_EQ(GetTwo(sa.insDate.year), 2025);
  EXPECT_EQ(a.size, 4096u);
  // The insert date of the verb is delivered twice, in the server attributes and in the object's
  // own attributes, although the attribute block is a separate field.
  EXPECT_EQ(GetTwo(a.insDate.year), 2025);
  EXPECT_EQ(a.insDate.day, 4);
  EXPECT_EQ(a.insDateBits, 3);
}

TEST_F(ObjSetTest, ObjectInsNormOfTypeTwentyGivesNamesOnly) {
  ScriptSess s(&opts_);
  s.script.push_back(ObjectInsNorm(20, AttrBlock(4096)));
  char fs[64], hl[64], ll[64];
  Attrib a, zeroA;
  ServerAttrib sa, zeroS;
  // Filling both structures with 0x5A first makes any byte the reader leaves alone visible. The
  // memcmp covers padding too, so the reader has to clear the whole structures and not just set
  // their members to zero.
  memset(&a, 0x5A, sizeof a);
  memset(&sa, 0x5A, sizeof sa);
  memset(&zeroA, 0, sizeof zeroA);
  memset(&zeroS, 0, sizeof zeroS);
  ASSERT_EQ(cuGetObjectSetTOCResp(&s, fs, sizeof fs, hl, sizeof hl, ll, sizeof ll, &a, &sa, 0), 0);
  EXPECT_STREQ(ll, "/f");
  EXPECT_EQ(memcmp(&a, &zeroA, sizeof a), 0) << "attributes cleared";
  EXPECT_EQ(memcmp(&sa, &zeroS, sizeof sa), 0) << "server attributes cleared";
}

TEST_F(ObjSetTest, ObjectInsNormOfUnknownAttributeFormatGives122) {
  ScriptSess s(&opts_);
  Bytes block = AttrBlock(4096);
  block[0] = 12;  // a header newer than the client knows
  s.script.push_back(ObjectInsNorm(1, block));
  // The second block is only two bytes long, and it ends in the same code as the unknown header.
  s.script.push_back(ObjectInsNorm(1, Hex("0b09")));
  char fs[64], hl[64], ll[64];
  Attrib a;
  ServerAttrib sa;
  for (int i = 0; i < 2; i++) {
    // With 122 the entry is still usable: names and server attributes are delivered, and only the
    // attribute block could not be decoded. The reader must therefore fill these before it looks
    // at the block.
    ASSERT_EQ(cuGetObjectSetTOCResp(&s, fs, sizeof fs, hl, sizeof hl, ll, sizeof ll, &a, &sa, 0), 122) << i;
    EXPECT_STREQ(hl, "/home/u");
    EXPECT_EQ(sa.objId, 0x100000002ull) << "server attributes filled";
  }
}

TEST_F(ObjSetTest, ObjectSetTocGivesTheFileSpaceName) {
  ScriptSess s(&opts_);
  Bytes v = Verb(0x1200, 170);
  v[12] = 1;
  v[13] = 2;
  AddField(&v, 14, 170, Text("NODE1"));
  AddField(&v, 26, 170, Text("/nas"));
  // The verb does carry a directory and a last part, so the unchanged "untouched" in hl shows that
  // the reader passes over them on purpose and not for want of data.
  AddField(&v, 44, 170, Text("/dir/"));
  AddField(&v, 48, 170, Text("file"));
  s.script.push_back(v);
  char fs[64] = {}, hl[64] = "untouched", ll[64] = "untouched";
  Attrib a;
  ServerAttrib sa;
  ASSERT_EQ(cuGetObjectSetTOCResp(&s, fs, sizeof fs, hl, sizeof hl, ll, sizeof ll, &a, &sa, 0), 0);
  EXPECT_STREQ(fs, "/nas");
  EXPECT_STREQ(hl, "untouched");
  s.script.push_back(v);
  // "/nas" takes five bytes with its terminator.
  EXPECT_EQ(cuGetObjectSetTOCResp(&s, fs, 4, hl, sizeof hl, ll, sizeof ll, &a, &sa, 0), 136) << "too long for 4";
}

// FSQryRespEnhanced (181, data from 76) with fsInfo of n bytes.
Bytes FsEnh(size_t infoLen) {
  // Name, id, type and info are at 4, 8, 12 and 16, the delimiter at 20. The start date begins at
  // 23, the date read back as incr at 53, and the rename state is byte 60.
  Bytes v = Verb(181, 76);
  AddField(&v, 4, 76, Text("/home"));
  SetFour(v.data() + 8, 3);
  AddField(&v, 12, 76, Text("EXT4"));
  Bytes info(infoLen);
  // Each byte holds its position counted from 1, so a copy that stops at 24 bytes ends with the
  // value 24.
  for (size_t i = 0; i < infoLen; i++) info[i] = static_cast<unsigned char>(i + 1);
  AddField(&v, 16, 76, info);
  v[20] = '/';
  v[23] = 0x07;
  v[24] = 0xE9;
  v[53] = 0x07;
  v[54] = 0xE8;
  v[60] = 1;
  return v;
}

TEST_F(ObjSetTest, FileSpaceEntryFsInfoAtMost24Bytes) {
  ScriptSess s(&opts_);
  // Turns on function 19 for this session, which the reader requires before it delivers the rename
  // state.
  s.setMap({19});
  char name[32], type[16], delim = 0;
  uint32_t id = 0;
  uint8_t info[32] = {}, rename = 0;
  // len goes both ways: on entry it is the capacity of info, on return the number of bytes copied.
  // It has to be set again before each call.
  uint16_t len = 24, cp = 9;
  nfDate start{}, incr{};
  s.script.push_back(FsEnh(30));
  ASSERT_EQ(cuGetFSObjSetQryResp(&s, name, sizeof name, &id, type, sizeof type, info, &len, &delim, &cp, &start,
                                 nullptr, &incr, &rename),
            0);
  EXPECT_EQ(len, 24);
  EXPECT_EQ(info[23], 24);
  EXPECT_EQ(info[24], 0) << "nothing past 24 bytes";
  EXPECT_STREQ(name, "/home");
  EXPECT_STREQ(type, "EXT4");
  EXPECT_EQ(id, 3u);
  EXPECT_EQ(delim, '/');
  EXPECT_EQ(cp, 0);
  EXPECT_EQ(GetTwo(start.year), 2025);
  EXPECT_EQ(GetTwo(incr.year), 2024);
  EXPECT_EQ(rename, 1);
  // The 30 bytes are limited to 24 first, and 24 still exceeds a capacity of 20. The limit of 24
  // truncates silently, but a buffer too small for the limited length is an error.
  len = 20;
  s.script.push_back(FsEnh(30));
  EXPECT_EQ(cuGetFSObjSetQryResp(&s, name, sizeof name, &id, type, sizeof type, info, &len, &delim, &cp, &start,
                                 nullptr, &incr, &rename),
            136)
      << "a capacity of 20";
  // Without function 19 the rename state is not delivered.
  ScriptSess t(&opts_);
  t.script.push_back(FsEnh(4));
  rename = 9;
  len = 24;
  ASSERT_EQ(cuGetFSObjSetQryResp(&t, name, sizeof name, &id, type, sizeof type, info, &len, &delim, &cp, &start,
                                 nullptr, &incr, &rename),
            0);
  EXPECT_EQ(rename, 9);
  // An info shorter than the limit returns its true length, here 4.
  EXPECT_EQ(len, 4);
}

// FSQryRespEnhanced2 (188): version 4, the data start at 5, the fields three bytes on.
Bytes FsEnh2(const std::string& name, int dataStartDelta) {
  Bytes v = Verb(188, 118);
  v[4] = 4;
  SetTwo(v.data() + 5, 118);
  AddField(&v, 7, 118, Text(name));
  SetFour(v.data() + 11, 5);
  AddField(&v, 15, 118, Text("ZFS"));
  v[23] = '/';
  // The start is changed only after the fields are in place, so descriptors and data stay as built
  // for 118. With a delta of 200 the verb claims its data begin at 318, while "/data" and "ZFS"
  // end it at 126.
  SetTwo(v.data() + 5, static_cast<unsigned short>(118 + dataStartDelta));
  return v;
}

TEST_F(ObjSetTest, SecondEnhancedFormTakesItsDataStart) {
  ScriptSess s(&opts_);
  s.script.push_back(FsEnh2("/data", 0));
  s.script.push_back(FsEnh2("/data", 200));  // a data area beyond the verb
  char name[32], type[8];
  uint32_t id = 0;
  ASSERT_EQ(cuGetFSObjSetQryResp(&s, name, sizeof name, &id, type, sizeof type, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_STREQ(name, "/data");
  EXPECT_STREQ(type, "ZFS");
  EXPECT_EQ(id, 5u);
  // The fixed part of this answer is complete, so the refusal comes from the data start alone.
  EXPECT_EQ(cuGetFSObjSetQryResp(&s, name, sizeof name, &id, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr),
            136);
}

TEST_F(ObjSetTest, NamesThatDoNotFitTheVerbAreRefusedUnsent) {
  ScriptSess s(&opts_);
  // Field lengths and offsets are two-byte values with a maximum of 65535, so 70000 characters
  // cannot be described in any of these verbs.
  const std::string huge(70000, 'a');
  nfDate d{};
  EXPECT_EQ(cuObjectDescQry(&s, 1, "node1", nullptr, &d, &d, huge.c_str()), 136);
  EXPECT_EQ(cuObjectSetQuery(&s, "node1", nullptr, "set", 1, huge.c_str(), &d, &d, &d, &d, 0, 0), 136);
  EXPECT_EQ(cuObjectSetContentsQuery(&s, huge.c_str(), nullptr, "set", 1, "n", nullptr, 1, nullptr), 136);
  EXPECT_EQ(cuSendGetVolumeInfoResp(&s, 1, huge.c_str(), nullptr, 0), 136);
  EXPECT_TRUE(s.sent.empty());
  // The transaction is opened before the query is built. A name that does not fit is found too
  // late to hold back the BeginTxn, unlike in the calls above.
  EXPECT_EQ(cuFSObjSetQry(&s, "node1", huge.c_str(), "set", nullptr, 0, 0), 136);
  ASSERT_EQ(s.sent.size(), 1u) << "only the BeginTxn";
  s.noBuffer = true;
  EXPECT_EQ(cuObjectDescQry(&s, 1, "node1", nullptr, &d, &d, "x"), 136) << "no verb buffer";
  // The session still has no buffer, yet the result is 109 and not 136, so the node is checked
  // before a buffer is requested.
  EXPECT_EQ(cuObjectSetQuery(&s, nullptr, nullptr, "set", 1, "", &d, &d, &d, &d, 0, 0), 109) << "no node";
}

TEST_F(ObjSetTest, SendFailureIsReturned) {
  ScriptSess s(&opts_);
  // Every send now fails. The query functions must pass this code on as it is.
  s.sendRc = -50;
  nfDate d{};
  EXPECT_EQ(cuObjectDescQry(&s, 1, "node1", nullptr, &d, &d, "x"), -50);
  EXPECT_EQ(cuFSObjSetQry(&s, "node1", "/home", "set", nullptr, 0, 0), -50) << "the BeginTxn's failure";
}

}  // namespace
}  // namespace vt
