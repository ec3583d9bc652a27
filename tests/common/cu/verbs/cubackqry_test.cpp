// Backup queries, the group verb, stream markers and the end of a data stream byte for
// byte over a scripted session, with their refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/cu/cubackqry.h"
#include "common/filem/fmname.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "verbs_util.h"

namespace vt {
namespace {

FsName MakeFsName(const char* fs, const char* hl, const char* ll, uint32_t fsID, int caseSensitive = 1) {
  FsName s(fmNewFileSpec(fs, hl, ll));
  s->fsID = fsID;
  // The query functions move this delimiter from the front of ll to the end of hl, so "/u" and
  // "/f" travel as "/u/" and "f".
  s->dirDelimiter = '/';
  s->bIsFSCaseSensitive = caseSensitive;
  return s;
}

// The time fields stay zero, and the year is stored high byte first: 2026 becomes 07 ea in the
// verbs compared below.
nfDate Date(uint16_t y, uint8_t mo, uint8_t d) {
  nfDate x{};
  SetTwo(x.year, y);
  x.mon = mo;
  x.day = d;
  return x;
}

class BackQryTest : public VerbTest {};

TEST_F(BackQryTest, EndDataStreamWithSixteenByteDigest) {
  ScriptSess s(&opts_);
  s.setMap({46});
  uint8_t md5[16];
  for (int i = 0; i < 16; i++) md5[i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_EQ(cuSendEndDataStream(&s, md5, 16), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  // The fixed part is 12 + 1 + 2 + 4 = 19 bytes, which is the 0x0013 in front of the digest length
  // 0x10; with the 16 digest bytes the verb is 35, or 0x23, bytes long.
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00000700" "00000023" "01" "0013" "00000010"
                              "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
}

// The missing function and the missing buffer give the same code, -72, so a caller cannot tell
// them apart by the result.
TEST_F(BackQryTest, EndDataStreamRefusals) {
  ScriptSess s(&opts_);
  uint8_t md5[16] = {};
  EXPECT_EQ(cuSendEndDataStream(&s, md5, 16), -72) << "without function 46";
  s.setMap({46});
  s.noBuffer = true;
  EXPECT_EQ(cuSendEndDataStream(&s, md5, 16), -72) << "without a buffer";
  EXPECT_TRUE(s.sent.empty());
}

// A marker state that is switched on with nothing due. word5 is the mode: when it is 0, markers
// still go out but the header byte is not set.
sendMarkerState Markers() {
  sendMarkerState m;
  memset(&m, 0, sizeof m);
  m.enabled = 1;
  m.word5 = 1;
  return m;
}

// Follows one state through a stream. A request flag is cleared once its marker is sent and the
// matching sent flag is set, so calling again sends nothing twice. The verb is the 12-byte header
// and one byte, 1 for metadata or 2 for data.
TEST_F(BackQryTest, MetadataMarkerThenNothingThenDataMarker) {
  ScriptSess s(&opts_);
  sendMarkerState m = Markers();
  m.bSendMetadataMarker = 1;
  uint8_t hdr = 0;
  ASSERT_EQ(cuSendMarker(&s, &hdr, &m), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00000400" "0000000d" "01");
  EXPECT_EQ(hdr, 11);
  EXPECT_EQ(m.bSendMetadataMarker, 0);
  EXPECT_EQ(m.bSentMetadataMarker, 1);
  EXPECT_EQ(m.markerState, 1);
  // Nothing due: no verb; the header byte is armed while no data marker went out.
  hdr = 0;
  // The header byte depends on the state and not on whether this call sent a verb: it becomes 11
  // again here, and stays 0 once dataMarkerSent is set.
  ASSERT_EQ(cuSendMarker(&s, &hdr, &m), 0);
  EXPECT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(hdr, 11);
  m.sendDataMarker = 1;
  hdr = 0;
  ASSERT_EQ(cuSendMarker(&s, &hdr, &m), 0);
  ASSERT_EQ(s.sent.size(), 2u);
  EXPECT_EQ(ToHex(s.sent[1]), "000008a5" "00000400" "0000000d" "02");
  EXPECT_EQ(m.sendDataMarker, 0);
  EXPECT_EQ(m.dataMarkerSent, 1);
  EXPECT_EQ(hdr, 0) << "a data marker leaves the header byte alone";
  hdr = 0;
  ASSERT_EQ(cuSendMarker(&s, &hdr, &m), 0);
  EXPECT_EQ(hdr, 0) << "after the data marker nothing is armed";
  EXPECT_EQ(s.sent.size(), 2u);
}

TEST_F(BackQryTest, MarkersOffOrModeZero) {
  ScriptSess s(&opts_);
  sendMarkerState m = Markers();
  m.enabled = 0;
  m.bSendMetadataMarker = 1;
  uint8_t hdr = 0;
  EXPECT_EQ(cuSendMarker(&s, &hdr, &m), 0);
  EXPECT_TRUE(s.sent.empty());
  // While markers are off the request stays pending instead of being dropped, which is why the
  // next call, with markers on, sends it without the flag being set again.
  EXPECT_EQ(m.bSendMetadataMarker, 1);
  m.enabled = 1;
  m.word5 = 0;
  EXPECT_EQ(cuSendMarker(&s, &hdr, &m), 0);
  EXPECT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(hdr, 0) << "mode 0 keeps the header byte";
  s.sendRc = -50;
  m.sendDataMarker = 1;
  EXPECT_EQ(cuSendMarker(&s, &hdr, &m), -50);
}

// A member list for the group verb together with the numbers its entries point to; ids lives as
// long as the list does.
struct Ids {
  Ids(std::initializer_list<uint64_t> v) : ids(v), list(new_LinkedList(nullptr, 0)) {
    // The loop variable is a reference, so the list is given the address of the element inside ids
    // and not that of a temporary copy.
    for (uint64_t& i : ids) list->llInsertAtBottom(list, &i);
  }
  ~Ids() { delete_LinkedList(list); }
  std::vector<uint64_t> ids;
  LinkedList_t* list;
};

// A leader and two members are passed in, but a close writes zeros for both. What remains is the
// fixed part of 0x2f = 47 bytes, the figure the size limits below build on.
TEST_F(BackQryTest, GroupCloseSendsNoLeaderOrMembers) {
  ScriptSess s(&opts_);
  s.setMap({15, 23});
  uint64_t leader = 0x0102030405060708ull;
  Ids m{1, 2};
  ASSERT_EQ(cuGroupHandler(&s, GROUP_ACTION_CLOSE, GROUP_TYPE_DELTA, &leader, m.list), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00003e00" "0000002f" "0003" "01" "00" "00000000" "00000000" "00000000"
                              "00000000" "000000000000000000000000000000");
}

TEST_F(BackQryTest, GroupAddWithThreeMembers) {
  ScriptSess s(&opts_);
  s.setMap({15, 23});
  uint64_t leader = 0x0000000A0000000Bull;
  Ids m{0x0000000100000002ull, 0xAABBCCDD11223344ull, 7};
  ASSERT_EQ(cuGroupHandler(&s, GROUP_ACTION_ADD, GROUP_TYPE_PEER, &leader, m.list), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  // The leader is split into its high and low four bytes, followed by the member count 3 and the
  // list length 0x18 = 24. The total is 47 + 24 = 71, or 0x47.
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00003e00" "00000047" "0004" "02" "01" "0000000a" "0000000b" "00000003"
                              "00000018" "000000000000000000000000000000"
                              "0000000100000002" "aabbccdd11223344" "0000000000000007");
}

TEST_F(BackQryTest, GroupRefusals) {
  ScriptSess s(&opts_);
  uint64_t leader = 1;
  // No function is set yet and the answer is still 109, so the ranges are checked before the
  // server's functions: actions run from 1 to 6, and type 5 is past the last one.
  EXPECT_EQ(cuGroupHandler(&s, 0, 1, &leader, nullptr), 109);
  EXPECT_EQ(cuGroupHandler(&s, 7, 1, &leader, nullptr), 109);
  EXPECT_EQ(cuGroupHandler(&s, 1, 5, &leader, nullptr), 109);
  EXPECT_EQ(cuGroupHandler(&s, GROUP_ACTION_OPEN, 1, &leader, nullptr), 58) << "without function 15";
  s.setMap({15});
  EXPECT_EQ(cuGroupHandler(&s, GROUP_ACTION_ADD, 1, &leader, nullptr), 58) << "without function 23";
  EXPECT_TRUE(s.sent.empty());
  // An open needs function 15 only, while an add needs function 23 as well; a null member list is
  // accepted here.
  EXPECT_EQ(cuGroupHandler(&s, GROUP_ACTION_OPEN, 1, &leader, nullptr), 0);
  EXPECT_EQ(s.sent.size(), 1u);
}

// A member list the verb cannot carry is refused whole, nothing written or sent.
TEST_F(BackQryTest, GroupListLongerThanTheVerbIsRefused) {
  ScriptSess s(&opts_);
  s.setMap({15, 23});
  uint64_t leader = 1;
  // Sized once at the start, because the list is given addresses of its elements and growing the
  // vector could move them.
  std::vector<uint64_t> ids(8192);
  for (size_t i = 0; i < ids.size(); i++) ids[i] = i + 1;
  LinkedList_t* l = new_LinkedList(nullptr, 0);
  for (size_t i = 0; i < 4090; i++) l->llInsertAtBottom(l, &ids[i]);
  ASSERT_EQ(cuGroupHandler(&s, GROUP_ACTION_ASSIGNTO, 1, &leader, l), 0) << "47 + 8 x 4090 = 32767 fits";
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.sent[0].size(), 32767u);
  // One member more makes 47 + 8 x 4091 = 32,775 bytes, which is past 32,768.
  l->llInsertAtBottom(l, &ids[4090]);
  EXPECT_EQ(cuGroupHandler(&s, GROUP_ACTION_ASSIGNTO, 1, &leader, l), 136) << "beyond the 32,768-byte verb";
  // Large buffers: the 16-bit list length is the bound.
  s.sessSetBool(SESS_ATTR_LARGE_BUFFERS, true);
  EXPECT_EQ(cuGroupHandler(&s, GROUP_ACTION_ASSIGNTO, 1, &leader, l), 0);
  // Brings the list to 8,191 members, or 65,528 bytes, the most whole members a 16-bit length can
  // hold. One more would be 65,536, which no longer fits.
  for (size_t i = 4091; i < 8191; i++) l->llInsertAtBottom(l, &ids[i]);
  ASSERT_EQ(cuGroupHandler(&s, GROUP_ACTION_REMOVE, 1, &leader, l), 0);
  EXPECT_EQ(s.sent.back().size(), 47u + 8u * 8191u);
  EXPECT_EQ(GetFour(s.sent.back().data() + 24), 8191u);
  l->llInsertAtBottom(l, &ids[8191]);
  const size_t before = s.sent.size();
  EXPECT_EQ(cuGroupHandler(&s, GROUP_ACTION_REMOVE, 1, &leader, l), 136) << "8,192 members";
  EXPECT_EQ(s.sent.size(), before);
  delete_LinkedList(l);
}

// Each code is looked up both as an action and as a type. The actions end at 6 and the types at 4,
// so rows 5 and 6 have an action name but the type UNKNOWN, and anything beyond gets UNKNOWN for
// both.
TEST_F(BackQryTest, GroupNames) {
  struct Row {
    uint16_t code;
    const char* action;
    const char* type;
  } rows[] = {{0, "UNKNOWN", "NONE"},      {1, "BEGIN", "DELTA"}, {2, "OPEN", "PEER"},   {3, "CLOSE", "IMAGEDELTA"},
              {4, "ADD", "ATTR"},          {5, "ASSIGNTO", "UNKNOWN"}, {6, "REMOVE", "UNKNOWN"},
              {7, "UNKNOWN", "UNKNOWN"}, {255, "UNKNOWN", "UNKNOWN"}};
  for (const Row& r : rows) {
    char a[CU_GROUP_NAME_SIZE], t[CU_GROUP_NAME_SIZE];
    GroupActionString(r.code, a);
    GroupTypeString(static_cast<uint8_t>(r.code), t);
    EXPECT_STREQ(a, r.action) << r.code;
    EXPECT_STREQ(t, r.type) << r.code;
  }
}

// BackQry: no node, the any-owner match encoded, the delimiter moved to hl, the asterisk
// of ll encoded.
TEST_F(BackQryTest, BackQryLayout) {
  ScriptSess s(&opts_);
  FsName fspec = MakeFsName("/home", "/u", "/f*", 5);
  ASSERT_EQ(cuBackQry(&s, nullptr, fspec.get(), 1, 0, 0, nullptr, 1, 0, nullptr, 0), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  // The names start at byte 43 and are addressed by pairs of offset and length: hl 0 and 3, ll 3
  // and 2, owner 5 and 1. That gives 43 + 6 = 49, or 0x31, bytes. The byte 0x18 is the encoded
  // asterisk, in ll and as the owner that matches anyone.
  EXPECT_EQ(ToHex(s.sent[0]), "003147a5" "00000000" "00000005" "01" "00000003" "00030002" "00000000" "00000000"
                              "00050001" "01" "00" "00" "00000000000000"
                              "2f752f" "6618" "18");
}

TEST_F(BackQryTest, BackQryPointInTimeAndOwner) {
  ScriptSess s(&opts_);
  FsName fspec = MakeFsName("/home", "/u", "/f", 5);
  nfDate pit = Date(2026, 3, 4);
  // The numbers 7 and 9 differ on purpose: the call takes the management class before the copy
  // group, while the verb holds them the other way round.
  ASSERT_EQ(cuBackQry(&s, (char*)"nodeA", fspec.get(), 1, 7, 9, (char*)"bob", 1, 1, &pit, 0), 0);
  const Bytes& v = s.sent.back();
  EXPECT_EQ(v[33], 0xFF) << "a point in time asks for every state";
  EXPECT_EQ(ToHex(Bytes(v.begin() + 36, v.begin() + 43)), "07ea0304000000");
  EXPECT_EQ(GetFour(v.data() + 21), 9u) << "copy group";
  EXPECT_EQ(GetFour(v.data() + 25), 7u) << "management class";
  EXPECT_EQ(v[35], 1) << "ordering";
  // The names follow in the order node, hl, ll, owner. The node name is changed to upper case,
  // while the owner keeps its case.
  EXPECT_EQ(ToHex(Bytes(v.begin() + 43, v.end())), "4e4f444541" "2f752f" "66" "626f62");
  // An all-zero date counts as minus infinity, so the state byte is the one the caller asked for
  // and not 0xFF.
  nfDate minusInf{};
  ASSERT_EQ(cuBackQry(&s, nullptr, fspec.get(), 1, 0, 0, (char*)"bob", 1, 0, &minusInf, 0), 0);
  EXPECT_EQ(s.sent.back()[33], 1) << "minus infinity is no point in time";
  // Acting for another node: the any-owner match whatever the caller gave.
  s.sessSetBool(SESS_ATTR_PROXY, true);
  ASSERT_EQ(cuBackQry(&s, nullptr, fspec.get(), 1, 0, 0, (char*)"bob", 1, 0, nullptr, 0), 0);
  const Bytes& p = s.sent.back();
  EXPECT_EQ(GetTwo(p.data() + 31), 1u);
  EXPECT_EQ(p.back(), 0x18);
}

// The selective flag encodes only an asterisk that stands for a whole last component.
TEST_F(BackQryTest, BackQrySelectiveEncoding) {
  ScriptSess s(&opts_);
  FsName fspec = MakeFsName("/home", "/u", "/f*", 5);
  ASSERT_EQ(cuBackQry(&s, nullptr, fspec.get(), 1, 0, 0, (char*)"me", 0, 0, nullptr, 1), 0);
  const Bytes& v = s.sent.back();
  EXPECT_EQ(ToHex(Bytes(v.begin() + 43, v.end())), "2f752f" "662a" "6d65");
  FsName star = MakeFsName("/home", "/u", "/*", 5);
  ASSERT_EQ(cuBackQry(&s, nullptr, star.get(), 1, 0, 0, (char*)"me", 0, 0, nullptr, 1), 0);
  const Bytes& w = s.sent.back();
  EXPECT_EQ(ToHex(Bytes(w.begin() + 43, w.end())), "2f752f" "18" "6d65");
}

// A virtual file space puts the real file-space name in front of the directory part.
TEST_F(BackQryTest, BackQryVirtualFileSpacePrefix) {
  ScriptSess s(&opts_);
  FsName fspec = MakeFsName("/home", "/u", "/f", 5);
  ASSERT_EQ(fmSetVirtualFSName(fspec.get(), "/home/v"), 0);
  ASSERT_EQ(cuBackQry(&s, nullptr, fspec.get(), 1, 0, 0, (char*)"me", 0, 0, nullptr, 0), 0);
  // The prefix is "/home", the real name, and not the virtual "/home/v", so hl becomes "/home/u/".
  EXPECT_EQ(ToHex(Bytes(s.sent.back().begin() + 43, s.sent.back().end())), "2f686f6d652f752f" "66" "6d65");
  // Under a volume alias the actual volume name is the prefix; a suppressed prefix is none.
  fspec->volAliasInPath = 1;
  fspec->actualVolName = (char*)"/vol";
  ASSERT_EQ(cuBackQry(&s, nullptr, fspec.get(), 1, 0, 0, (char*)"me", 0, 0, nullptr, 0), 0);
  EXPECT_EQ(ToHex(Bytes(s.sent.back().begin() + 43, s.sent.back().end())), "2f766f6c2f752f" "66" "6d65");
  fspec->actualVolName = nullptr;
  // volAliasInPath is still 1 from the case before, so this shows that the suppression also holds
  // under an alias.
  fspec->noVirtualPrefix = 1;
  ASSERT_EQ(cuBackQry(&s, nullptr, fspec.get(), 1, 0, 0, (char*)"me", 0, 0, nullptr, 0), 0);
  EXPECT_EQ(ToHex(Bytes(s.sent.back().begin() + 43, s.sent.back().end())), "2f752f" "66" "6d65");
}

// The volume separator: "|" after an actual-volume-name prefix, then the leading
// characters of hl get the actual volume name back in its own case, after the case rules
// (and whatever prefix stands there: the rule overwrites, it does not compare).
TEST_F(BackQryTest, BackQryVolumeSeparator) {
  const char* kSysState = "\\SystemState\\NULL\\System State";
  struct Row {
    const char* what;
    const char* fs;
    const char* hl;
    const char* ll;
    const char* virtualFs;  // null: none
    // alias sets useVolAlias and secondAlias sets volAliasInPath; either one is enough to make the
    // actual volume name the prefix.
    int alias, secondAlias, separator, caseSensitive;
    const char* actual;  // actual volume name, null: none
    const char* verb;
  } rows[] = {
      {"alias and separator, case blind", "/home", "/u", "/f", "/home/v", 1, 0, 1, 0, "/Vol",
       "003647a5" "00000000" "00000005" "01" "00000008" "00080001" "00000000" "00000000" "00090002" "00" "00" "00"
       "00000000000000" "2f566f6c7c2f552f" "46" "6d65"},  // "/Vol|/U/" "F"
      {"second alias flag and separator, case kept", "/home", "/u", "/f", "/home/v", 0, 1, 1, 1, "/Vol",
       "003647a5" "00000000" "00000005" "01" "00000008" "00080001" "00000000" "00000000" "00090002" "00" "00" "00"
       "00000000000000" "2f566f6c7c2f752f" "66" "6d65"},  // "/Vol|/u/" "f"
      {"separator without alias: file-space prefix, no bar, first characters overwritten", "/home", "/u", "/f",
       "/home/v", 0, 0, 1, 0, "/Vol",
       "003647a5" "00000000" "00000005" "01" "00000008" "00080001" "00000000" "00000000" "00090002" "00" "00" "00"
       "00000000000000" "2f566f6c452f552f" "46" "6d65"},  // "/VolE/U/" "F"
      {"separator without any prefix: never past the end of hl", "/home", "/u", "/f", nullptr, 1, 0, 1, 0, "/Vol",
       "003147a5" "00000000" "00000005" "01" "00000003" "00030001" "00000000" "00000000" "00040002" "00" "00" "00"
       "00000000000000" "2f566f" "46" "6d65"},  // "/Vo" "F"
      {"separator without an actual volume name: nothing restored", "/home", "/u", "/f", "/home/v", 1, 0, 1, 0,
       nullptr,
       "003647a5" "00000000" "00000005" "01" "00000008" "00080001" "00000000" "00000000" "00090002" "00" "00" "00"
       "00000000000000" "2f484f4d452f552f" "46" "6d65"},  // "/HOME/U/" "F"
      {"alias without separator, case blind", "/home", "/u", "/f", "/home/v", 1, 0, 0, 0, "/Vol",
       "003547a5" "00000000" "00000005" "01" "00000007" "00070001" "00000000" "00000000" "00080002" "00" "00" "00"
       "00000000000000" "2f564f4c2f552f" "46" "6d65"},  // "/VOL/U/" "F"
      {"system state with separator: lower case before the bar, then restored", kSysState, "/Sub", "/File", "VFS", 1,
       0, 1, 0, "SysVol",
       "003d47a5" "00000000" "00000005" "01" "0000000c" "000c0004" "00000000" "00000000" "00100002" "00" "00" "00"
       "00000000000000" "537973566f6c7c2f5355422f" "46494c45" "6d65"},  // "SysVol|/SUB/" "FILE"
      {"system state without separator", kSysState, "/Sub", "/File", "VFS", 1, 0, 0, 0, "SysVol",
       "003c47a5" "00000000" "00000005" "01" "0000000b" "000b0004" "00000000" "00000000" "000f0002" "00" "00" "00"
       "00000000000000" "535953564f4c2f5355422f" "46494c45" "6d65"},  // "SYSVOL/SUB/" "FILE"
  };
  // With "/home", "/u" and "/Vol" the first row builds "/Vol|/u/", turns it into "/VOL|/U/" and
  // then writes "/Vol" over the first four characters. Without an alias the same last step turns
  // "/HOME/U/" into "/VolE/U/", and with no prefix "/U/" has room for only three characters,
  // giving "/Vo".
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ScriptSess s(&opts_);
    FsName fspec = MakeFsName(r.fs, r.hl, r.ll, 5, r.caseSensitive);
    if (r.virtualFs) {
      ASSERT_EQ(fmSetVirtualFSName(fspec.get(), r.virtualFs), 0);
    }
    fspec->useVolAlias = r.alias;
    fspec->volAliasInPath = r.secondAlias;
    fspec->volSeparator = r.separator;
    if (r.actual) {
      ASSERT_EQ(fmSetActualVolName(fspec.get(), r.actual), 0);
    }
    ASSERT_EQ(cuBackQry(&s, nullptr, fspec.get(), 1, 0, 0, (char*)"me", 0, 0, nullptr, 0), 0);
    ASSERT_EQ(s.sent.size(), 1u);
    EXPECT_EQ(ToHex(s.sent[0]), r.verb);
    // The enhanced query prepares its names the same way.
    const Bytes plain = s.sent[0];
    // Without function 15 the enhanced call would send the plain query, and the comparison would
    // prove nothing.
    s.setMap({15});
    ASSERT_EQ(cuBackQryEnh(&s, nullptr, fspec.get(), 1, 0, 0, (char*)"me", 0, 0, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(s.sent.size(), 2u);
    // The fixed parts are 80 and 43 bytes long, so what is compared is the names alone.
    EXPECT_EQ(ToHex(Bytes(s.sent[1].begin() + 80, s.sent[1].end())), ToHex(Bytes(plain.begin() + 43, plain.end())));
  }
}

// With WILDCARDSARELITERAL yes a file-list name keeps its asterisk; other names are
// encoded as before.
TEST_F(BackQryTest, BackQryLiteralFileListNames) {
  // Both the option and the name's own literalNames flag are needed to keep the asterisk; the
  // three queries try both together and then each one alone.
  opts_.wildcardsAreLiteral = 1;
  ScriptSess s(&opts_);
  FsName fspec = MakeFsName("/home", "/u", "/f*", 5);
  fspec->literalNames = 1;
  ASSERT_EQ(cuBackQry(&s, nullptr, fspec.get(), 1, 0, 0, (char*)"me", 0, 0, nullptr, 0), 0);
  EXPECT_EQ(ToHex(Bytes(s.sent.back().begin() + 43, s.sent.back().end())), "2f752f" "662a" "6d65");
  fspec->literalNames = 0;
  ASSERT_EQ(cuBackQry(&s, nullptr, fspec.get(), 1, 0, 0, (char*)"me", 0, 0, nullptr, 0), 0);
  EXPECT_EQ(ToHex(Bytes(s.sent.back().begin() + 43, s.sent.back().end())), "2f752f" "6618" "6d65");
  // The session refers to this same option object, so the change takes effect on the next query
  // without a new session.
  opts_.wildcardsAreLiteral = 0;
  fspec->literalNames = 1;
  ASSERT_EQ(cuBackQry(&s, nullptr, fspec.get(), 1, 0, 0, (char*)"me", 0, 0, nullptr, 0), 0);
  EXPECT_EQ(ToHex(Bytes(s.sent.back().begin() + 43, s.sent.back().end())), "2f752f" "6618" "6d65");
}

// Names longer than a verb takes are refused before anything is written.
TEST_F(BackQryTest, BackQryNameTooLong) {
  ScriptSess s(&opts_);
  // hl is 6,002 characters long even before the delimiter of ll is added to it.
  std::string hl = "/" + std::string(6001, 'd');
  FsName fspec = MakeFsName("/home", hl.c_str(), "/f", 5);
  EXPECT_EQ(cuBackQry(&s, nullptr, fspec.get(), 1, 0, 0, nullptr, 0, 0, nullptr, 0), 119);
  EXPECT_EQ(cuBackQryGroups(&s, nullptr, nullptr, 5, 1, 1, 1, fspec.get(), 1, 0, 0, 0), 119);
  EXPECT_TRUE(s.sent.empty());
}

TEST_F(BackQryTest, BackQryUpperCasesForCaseBlindFileSpaces) {
  ScriptSess s(&opts_);
  FsName fspec = MakeFsName("/home", "/u", "/f", 5, 0);
  ASSERT_EQ(cuBackQry(&s, nullptr, fspec.get(), 1, 0, 0, nullptr, 0, 0, nullptr, 0), 0);
  const Bytes& v = s.sent.back();
  // Both hl and ll are changed to upper case. A null owner is sent as the any-owner match 0x18,
  // although the state asked for is 0.
  EXPECT_EQ(ToHex(Bytes(v.begin() + 43, v.end())), "2f552f" "46" "18");
}

TEST_F(BackQryTest, BackQryEnhanced3Layout) {
  ScriptSess s(&opts_);
  s.setMap({15});
  FsName fspec = MakeFsName("/home", "/u", "/f", 5);
  // Object type 12 is what makes the verb carry a group type, the 02 at byte 57; the same byte is
  // 0 for object type 1 below. The leader is split into two four-byte halves, 1 and 2.
  ASSERT_EQ(cuBackQryEnh(&s, nullptr, fspec.get(), 12, 3, 4, (char*)"bob", 2, 1, nullptr, 0x0000000100000002ull,
                         0x0A0B0C0D, 0),
            0);
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00003f00" "00000057" "00000000" "00000005" "0c" "00000003" "00030001"
                              "00000004" "00000003" "00040003" "02" "00000000000000" "00000001" "00000002" "02" "00"
                              "01" "0a0b0c0d" "00" "00" "0000000000000000000000000000"
                              "2f752f" "66" "626f62");
  ASSERT_EQ(cuBackQryEnh(&s, nullptr, fspec.get(), 1, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(s.sent.back()[57], 0) << "groupType only for group members";
  // Without function 15 the plain query goes out.
  ScriptSess old(&opts_);
  // The leader and the two values after it have no place in the plain verb, so on this path they
  // are dropped without an error.
  ASSERT_EQ(cuBackQryEnh(&old, nullptr, fspec.get(), 1, 0, 0, nullptr, 0, 0, nullptr, 5, 6, 1), 0);
  ASSERT_EQ(old.sent.size(), 1u);
  EXPECT_EQ(old.sent[0][2], 0x47);
}

TEST_F(BackQryTest, BackQryGroupsLayout) {
  ScriptSess s(&opts_);
  s.setMap({15, 51});
  FsName fspec = MakeFsName("/home", "/u", "/f", 5);
  ASSERT_EQ(cuBackQryGroups(&s, (char*)"n1", nullptr, 5, 1, 0x0000000100000002ull, 0xFF, fspec.get(), 1, 0, 0, 1), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  // Only the directory part is sent: the names are "N1" and "/u/", and the "f" of ll appears
  // nowhere. The fixed part is 44 bytes, so the total is 44 + 2 + 3 = 49, or 0x31.
  EXPECT_EQ(ToHex(s.sent[0]), "00314ea5" "03" "00000002" "00000005" "00000000" "01" "00000001" "00000002" "ff"
                              "00020003" "01" "00000000" "00" "01" "000000000000"
                              "4e31" "2f752f");
  ScriptSess noBit(&opts_);
  // The group query goes out even with no function set and no file name; only the flag that needs
  // function 51 is cleared, and the owner is then the only name sent.
  ASSERT_EQ(cuBackQryGroups(&noBit, nullptr, (char*)"bob", 5, 1, 1, 1, nullptr, 1, 0, 0, 1), 0);
  const Bytes& v = noBit.sent.back();
  EXPECT_EQ(v[37], 0) << "avoidGroupInfo needs function 51";
  EXPECT_EQ(GetTwo(v.data() + 29), 0u) << "no file name: empty hl";
  EXPECT_EQ(ToHex(Bytes(v.begin() + 44, v.end())), "626f62");
}

TEST_F(BackQryTest, ActiveAndReconciliationQueries) {
  ScriptSess s(&opts_);
  EXPECT_EQ(cuBackActiveQry(&s, 0, 1), 109) << "a zero file-space id is refused";
  EXPECT_TRUE(s.sent.empty());
  ASSERT_EQ(cuBackActiveQry(&s, 5, 1), 0);
  EXPECT_EQ(ToHex(s.sent.back()), "000960a5" "00000005" "01");
  nfDate from = Date(2025, 1, 2), to = Date(2026, 2, 3);
  ASSERT_EQ(cuPitReconQry(&s, (char*)"ab", 5, 1, 2, &from, &to), 0);
  // Both dates stand in the fixed part, from bytes 14 and 21, and the node name follows at byte 44
  // in upper case, giving 44 + 2 = 46, or 0x2e, bytes.
  EXPECT_EQ(ToHex(s.sent.back()), "002e4aa5" "00000002" "00000005" "01" "02" "07e90102000000" "07ea0203000000"
                                  "00000000000000000000000000000000" "4142");
  s.noBuffer = true;
  EXPECT_EQ(cuBackActiveQry(&s, 5, 1), -72);
  EXPECT_EQ(cuPitReconQry(&s, nullptr, 5, 1, 2, &from, &to), -72);
}

// The code of a failed send reaches the caller unchanged, so it can be told apart from the
// refusals 109, 119 and -72 made before sending.
TEST_F(BackQryTest, QuerySendFailureIsReturned) {
  ScriptSess s(&opts_);
  s.sendRc = -50;
  FsName fspec = MakeFsName("/home", "/u", "/f", 5);
  EXPECT_EQ(cuBackQry(&s, nullptr, fspec.get(), 1, 0, 0, nullptr, 0, 0, nullptr, 0), -50);
  EXPECT_EQ(cuBackActiveQry(&s, 5, 1), -50);
}

}  // namespace
}  // namespace vt
