// Restore verbs byte for byte over a scripted session: the no-query restore forms and
// their patterns, the object-set restore, the restartable-restore query and the reading
// of its answers (good and bad), and the cancel.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/cu/curestor.h"
#include "common/cu/frame/cuverb.h"
#include "tests/common/cu/verb_rows.h"
#include "common/filem/fmname.h"
#include "common/ut/base/byteorder.h"
#include "verbs_util.h"

namespace vt {
namespace {

// Drives the restore calls over a scripted session and compares the sent verbs, or single fields
// of them, with expected bytes. File specs built here feed the no-query restore, whose plain or
// enhanced form depends on the capabilities given to setMap, and Qualifier reads the two name
// patterns back out of either form. The restart query is tested from both ends: its request by
// layout, its answers through hand-built verbs queued in the script before the reader is called.
// Capabilities must be set before the call, since they decide which form is sent and which fields
// are filled.
FsName MakeDelimitedFsName(const char* fs, const char* hl, const char* ll, uint32_t fsID) {
  FsName s(fmNewFileSpec(fs, hl, ll));
  s->fsID = fsID;
  s->dirDelimiter = '/';
  s->dirDelimiterStr[0] = '/';
  s->dirDelimiterStr[1] = '\0';
  s->bIsFSCaseSensitive = 1;
  return s;
}

// The values differ where possible so that a swapped field shows in the layouts. The limit of 100
// goes out unconverted, as 00000064.
RestartOpts_t Opts() {
  RestartOpts_t o{};
  o.objType = 1;
  o.mountWait = 2;
  o.includeTopDir = 1;
  o.aclInfoRequested = 1;
  o.maxTxnByteLimit = 100;
  return o;
}

// The qualifier of a NoQueryRestore (data start 58 + shift): its two patterns.
std::pair<std::string, std::string> Qualifier(const Bytes& v, unsigned shift) {
  // Shift is 0 for the plain form and 9 for the enhanced one, whose header is 8 bytes longer and
  // is followed by one extra byte. The enhanced form also has 24 more bytes before its data, which
  // thus starts at 58 + 9 + 24 = 91.
  const unsigned data = 58 + shift + (shift ? 24 : 0);
  // The field at 30 + shift is the qualifier's offset from the data start. There each pattern
  // stands behind its own two-byte length, the high level first.
  size_t q = data + GetTwo(v.data() + 30 + shift);
  unsigned hl = GetTwo(v.data() + q);
  std::string h(v.begin() + q + 2, v.begin() + q + 2 + hl);
  q += 2 + hl;
  unsigned ll = GetTwo(v.data() + q);
  std::string l(v.begin() + q + 2, v.begin() + q + 2 + ll);
  return {h, l};
}

// The byte 0x18 in a wanted pattern is the encoded match-any that an asterisk turns into on the
// wire.
struct QualifierRow {
  const char *hl, *ll, *wantHl, *wantLl;
};

class RestoreVerbTest : public VerbTest {
 protected:
  // Each row's high and low level restored without a query: the qualifier sent.
  template <size_t N>
  void expectQualifiers(const QualifierRow (&rows)[N]) {
    for (const QualifierRow& r : rows) {
      // A new session for each row, with no capability 40 set, so the last verb sent is this row's
      // and has the plain form that shift 0 expects.
      ScriptSess s(&opts_);
      FsName fspec = MakeDelimitedFsName("/home", r.hl, r.ll, 5);
      RestartOpts_t o = Opts();
      ASSERT_EQ(
          cuNoQryRestore(&s, fspec.get(), nullptr, nullptr, &o, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
      auto q = Qualifier(s.sent.back(), 0);
      EXPECT_EQ(q.first, r.wantHl) << r.hl;
      EXPECT_EQ(q.second, r.wantLl) << r.ll;
    }
  }
};

// Without capability 21 processLAN, timeStamp and the storage agent stay zero although
// the caller gives them.
TEST_F(RestoreVerbTest, NoQueryRestoreLayout) {
  ScriptSess s(&opts_);
  FsName fspec = MakeDelimitedFsName("/home", "/a/b", "/x", 5);
  RestartOpts_t o = Opts();
  uint8_t options[] = {1, 2}, lan = 1;
  nfDate ts{};
  SetTwo(ts.year, 2026);
  ts.mon = 1;
  ts.day = 1;
  ASSERT_EQ(cuNoQryRestore(&s, fspec.get(), nullptr, nullptr, &o, 0, options, 2, nullptr, &lan, &ts, (char*)"SA"), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  // The options field 000b0002 points behind the owner and both patterns: 1 + (2 + 5) + (2 + 1) =
  // 11. With 58 fixed bytes and 2 option bytes the verb is 71 = 0x47 long. A null owner is sent as
  // the one byte 18.
  EXPECT_EQ(ToHex(s.sent[0]), "004753a5" "00000000" "00000005" "01" "00000001" "00000000000000" "00" "00" "01" "02"
                              "0001" "0001" "01" "00" "00000064" "00000000" "000b0002" "00" "00000000000000"
                              "00000000"
                              "18" "0005" "2f612f622f" "0001" "78" "0102");
}

TEST_F(RestoreVerbTest, NoQueryRestoreWithCapability21) {
  ScriptSess s(&opts_);
  s.setMap({21});
  FsName fspec = MakeDelimitedFsName("/home", "/a/b", "/x", 5);
  RestartOpts_t o = Opts();
  uint8_t lan = 1;
  ASSERT_EQ(cuNoQryRestore(&s, fspec.get(), (char*)"node1", (char*)"bob", &o, 1, nullptr, 0, nullptr, &lan, nullptr,
                           (char*)"SA"),
            0);
  const Bytes& v = s.sent.back();
  EXPECT_EQ(v[33], 1) << "restart";
  EXPECT_EQ(v[46], 1) << "processLAN";
  EXPECT_EQ(ToHex(Bytes(v.begin() + 47, v.begin() + 54)), "00000000000000") << "no time stamp: minus infinity";
  EXPECT_EQ(ToHex(Bytes(v.begin() + 4, v.begin() + 8)), "00000005");
  // Texts are packed in the order node, owner, agent: the owner starts at 5 behind "NODE1", the
  // agent at 8 behind "bob".
  EXPECT_EQ(ToHex(Bytes(v.begin() + 13, v.begin() + 17)), "00050003");
  EXPECT_EQ(ToHex(Bytes(v.begin() + 54, v.begin() + 58)), "00080002");
  EXPECT_EQ(GetTwo(v.data() + 30), 10u) << "qualifier after node, owner and agent";
  // The node name is upper-cased and the owner keeps its case.
  EXPECT_EQ(ToHex(Bytes(v.begin() + 58, v.begin() + 68)), "4e4f444531" "626f62" "5341");
}

TEST_F(RestoreVerbTest, NoQueryRestoreEnhLayout) {
  ScriptSess s(&opts_);
  // Capability 40 alone switches to the enhanced form, with a four-byte length in the header. The
  // fields keep their plain order.
  s.setMap({40});
  FsName fspec = MakeDelimitedFsName("/home", "/a/b", "/x", 5);
  RestartOpts_t o = Opts();
  uint8_t options[] = {1, 2};
  ASSERT_EQ(cuNoQryRestore(&s, fspec.get(), nullptr, nullptr, &o, 0, options, 2, nullptr, nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(ToHex(s.sent[0]), "000008a5" "00065200" "00000068" "01" "00000000" "00000005" "01" "00000001"
                              "00000000000000" "00" "00" "01" "02" "0001" "0001" "01" "00" "00000064" "00000000"
                              "000b0002" "00" "00000000000000" "00000000"
                              "000000000000000000000000000000000000000000000000"
                              "18" "0005" "2f612f622f" "0001" "78" "0102");
}

TEST_F(RestoreVerbTest, QualifierPatterns) {
  // The high level gets a closing delimiter unless it has one or ends in a match-any component,
  // and the low level loses its leading one. Empty levels become the root and match-any, so "" and
  // "" ask for everything directly in "/".
  const QualifierRow rows[] = {
      {"/a/b", "/x", "/a/b/", "x"},
      {"/a/b/", "x", "/a/b/", "x"},
      {"/a/*", "/x", "/a/\x18", "x"},
      {"", "", "/", "\x18"},
      {"/a", "/y*", "/a/", "y\x18"},
  };
  expectQualifiers(rows);
}

// WILDCARDSARELITERAL: only an asterisk that stands for a whole last component stays a
// wildcard.
TEST_F(RestoreVerbTest, LiteralWildcardsEncodeSelectively) {
  // Set before expectQualifiers builds its sessions, which read these options. The fixture is new
  // for each test, so the setting does not reach the others.
  opts_.wildcardsAreLiteral = 1;
  const QualifierRow rows[] = {
      {"/a/*", "/y*", "/a/\x18", "y*"},
      {"/a?", "/*", "/a?/", "\x18"},
  };
  expectQualifiers(rows);
}

// The enhanced form's system-state rule: before a "|" lower case, after it upper case.
TEST_F(RestoreVerbTest, SystemStatePatternCase) {
  ScriptSess s(&opts_);
  s.setMap({40});
  FsName fspec = MakeDelimitedFsName("\\SystemState\\NULL\\System State", "\\AbC|dEf", "x", 5);
  // The pattern's case may change only because the file space is marked case-insensitive here. The
  // delimiter is kept both as a character and as a string, and both have to be switched to the
  // backslash.
  fspec->bIsFSCaseSensitive = 0;
  fspec->dirDelimiter = '\\';
  fspec->dirDelimiterStr[0] = '\\';
  RestartOpts_t o = Opts();
  ASSERT_EQ(cuNoQryRestore(&s, fspec.get(), nullptr, nullptr, &o, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            0);
  // The "|" itself stays in the pattern, and the rule covers the high level on both sides of it.
  EXPECT_EQ(Qualifier(s.sent.back(), 9).first, "\\abc|DEF\\");
  // The plain form upper-cases the whole pattern.
  ScriptSess p(&opts_);
  ASSERT_EQ(cuNoQryRestore(&p, fspec.get(), nullptr, nullptr, &o, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(Qualifier(p.sent.back(), 0).first, "\\ABC|DEF\\");
}

TEST_F(RestoreVerbTest, LongNamePatternKeepsItsLength) {
  ScriptSess s(&opts_);
  std::string ll = "/" + std::string(300, 'y');
  FsName fspec = MakeDelimitedFsName("/home", "/a", ll.c_str(), 5);
  RestartOpts_t o = Opts();
  uint8_t options[] = {9, 8, 7};
  ASSERT_EQ(cuNoQryRestore(&s, fspec.get(), nullptr, nullptr, &o, 0, options, 3, nullptr, nullptr, nullptr, nullptr),
            0);
  const Bytes& v = s.sent.back();
  auto q = Qualifier(v, 0);
  EXPECT_EQ(q.second, std::string(300, 'y'));
  // The name is longer than 255, so its length needs both bytes; kept in one, 300 would turn into
  // 44. The sum is the owner byte, "/a/" with its length, and the name with its length, 308 in
  // all.
  EXPECT_EQ(GetTwo(v.data() + 42), 1u + 2 + 3 + 2 + 300) << "options after all 300 bytes";
  EXPECT_EQ(ToHex(Bytes(v.end() - 3, v.end())), "090807");
}

// Option bytes that would pass the verb's limit are refused before anything is written.
TEST_F(RestoreVerbTest, OptionsLongerThanTheVerbAreRefused) {
  ScriptSess s(&opts_);
  FsName fspec = MakeDelimitedFsName("/home", "/a", "/x", 5);
  RestartOpts_t o = Opts();
  // 40000 still fits in sixteen bits, so the refusal comes from the verb's size and not from a
  // wrapped count.
  Bytes options(40000, 0x55);
  EXPECT_EQ(cuNoQryRestore(&s, fspec.get(), nullptr, nullptr, &o, 0, options.data(), 40000, nullptr, nullptr, nullptr,
                           nullptr),
            136);
  EXPECT_TRUE(s.sent.empty());
  // A missing buffer gives the same 136 as oversized options, so the return code alone does not
  // tell the two cases apart.
  s.noBuffer = true;
  EXPECT_EQ(cuNoQryRestore(&s, fspec.get(), nullptr, nullptr, &o, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            136);
}

// A file space without an id sends nothing and gives its verb buffer back.
TEST_F(RestoreVerbTest, NoQueryRestoreWithoutFileSpaceIdSendsNothing) {
  // Runs the plain form and then the enhanced one, as each has to give back its buffer on this
  // early exit. A count of 1 rules out both a lost buffer and one returned twice.
  for (int caps : {0, 40}) {
    ScriptSess s(&opts_);
    if (caps) s.setMap({40});
    FsName fspec = MakeDelimitedFsName("/home", "/a", "/x", 0);
    RestartOpts_t o = Opts();
    EXPECT_EQ(cuNoQryRestore(&s, fspec.get(), nullptr, nullptr, &o, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              109)
        << caps;
    EXPECT_TRUE(s.sent.empty()) << caps;
    EXPECT_EQ(s.returned, 1) << caps;
  }
}

TEST_F(RestoreVerbTest, ObjectNoQueryRestoreLayoutAndLimit) {
  ScriptSess s(&opts_);
  FsName fspec = MakeDelimitedFsName("/home", "/a", "/x", 5);
  ASSERT_EQ(cuObjNoQryRestore(&s, (char*)"s1", nullptr, (char*)"set", 3, nullptr, nullptr, 1, fspec.get(), 1, 1, 10,
                              1048576, 1, 0x01020304),
            0);
  const Bytes& v = s.sent.back();
  // Here the file space goes by its name, and the patterns have offset and length fields of their
  // own instead of length prefixes in the data. The 16 text bytes start at 105, which gives 121 =
  // 0x79.
  EXPECT_EQ(ToHex(Bytes(v.begin(), v.begin() + 13)), "000008a5" "00001600" "00000079" "02");
  EXPECT_EQ(ToHex(Bytes(v.begin() + 13, v.begin() + 47)), "00000002" "00020001" "00030003" "03" "00000000" "00060001"
                                                          "01" "00070005" "000c0003" "000f0001");
  EXPECT_EQ(ToHex(Bytes(v.begin() + 47, v.begin() + 70)),
            "00000000000000" "01" "01" "0000000a" "00100000" "01" "01020304" "00");
  EXPECT_EQ(ToHex(Bytes(v.begin() + 105, v.end())), "5331" "18" "534554" "18" "2f686f6d65" "2f612f" "78");
  ScriptSess k(&opts_);
  k.setMap({46});
  ASSERT_EQ(cuObjNoQryRestore(&k, nullptr, nullptr, nullptr, 3, nullptr, nullptr, 1, fspec.get(), 1, 1, 10, 1048576, 1,
                              0),
            0);
  // The caller passes 1048576 bytes in both calls. Without the capability the field holds that
  // number, 00100000; with it, 1048576 / 1024.
  EXPECT_EQ(GetFour(k.sent.back().data() + 60), 1024u) << "kilobytes with capability 46";
}

TEST_F(RestoreVerbTest, RestoreQryLayout) {
  ScriptSess s(&opts_);
  ASSERT_EQ(cuRestQry(&s, (char*)"n1", nullptr), 0);
  // A null owner is sent as the match-any byte 18, and the node name is upper-cased. 20 fixed
  // bytes and 3 of text make 0x17.
  EXPECT_EQ(ToHex(s.sent.back()), "001762a5" "00000002" "00020001" "0000000000000000" "4e31" "18");
  // A failing send comes back to the caller as it is.
  s.sendRc = -50;
  EXPECT_EQ(cuRestQry(&s, nullptr, (char*)"bob"), -50);
}

// Builds one restart record in either form. The enhanced header moves the early fields by 8, and
// from offset 39 on they move by 10, so the session number at 53 is at 63 there. The limit is
// stored as given: the caller picks bytes for the plain form and kilobytes for the enhanced one.
Bytes RestResp(bool enh, uint32_t limit) {
  const unsigned e = enh ? 8 : 0, f = enh ? 10 : 0, start = enh ? 75 : 65;
  Bytes v = Verb(enh ? VB_RestoreQryEnhResp : VB_RestoreQryResp, start);
  SetFour(v.data() + 8 + e, 5);
  v[12 + e] = 1;
  const unsigned char when[7] = {0x07, 0xEA, 5, 6, 7, 8, 9};
  memcpy(v.data() + 17 + e, when, 7);
  v[31 + e] = 1;
  v[32 + e] = 1;
  v[34 + e] = 2;
  v[39 + f] = 1;
  SetFour(v.data() + 41 + f, limit);
  SetFour(v.data() + 45 + f, 10);
  SetFour(v.data() + 53 + f, 77);
  AddField(&v, 4 + e, start, Text("NODE1"));
  AddField(&v, 13 + e, start, Bytes{0x18});
  AddField(&v, 49 + f, start, Bytes{0x0A, 0x0B});
  // Has to follow the last AddField, because the length it writes is the size of the verb with its
  // texts.
  if (enh) SetVerbHdrExt(v.data(), VB_RestoreQryEnhResp, static_cast<unsigned>(v.size()));
  return v;
}

TEST_F(RestoreVerbTest, RestartAnswerPlainAndEnhanced) {
  for (bool enh : {false, true}) {
    ScriptSess s(&opts_);
    if (enh) s.setMap({46});
    s.script.push_back(RestResp(enh, enh ? 2 : 2048));
    s.script.push_back(Hex("0006 13 A5 01 00"));
    char node[65], owner[65];
    RestartOpts_t o;
    unsigned char* opt = nullptr;
    uint16_t optLen = 0;
    ASSERT_EQ(cuGetRestQryResp(&s, node, sizeof node, owner, sizeof owner, &o, &opt, &optLen), 0) << enh;
    EXPECT_STREQ(node, "NODE1");
    EXPECT_STREQ(owner, "*") << "the encoded any-owner comes back as the match-any pattern";
    // Both forms reach the caller in kilobytes, so only the plain answer is divided.
    EXPECT_EQ(o.maxTxnByteLimit, 2u) << (enh ? "kilobytes kept" : "2048 bytes are 2 KB");
    EXPECT_EQ(o.objType, 1);
    EXPECT_EQ(o.mountWait, 2);
    EXPECT_EQ(o.includeTopDir, 1);
    EXPECT_EQ(o.confirmsRequested, 1);
    EXPECT_EQ(o.requestMigrInfo, 1);
    EXPECT_EQ(o.minFileSize, 10u);
    EXPECT_EQ(o.sessionNum, 77u);
    EXPECT_EQ(o.restStartTime.mon, 5);
    ASSERT_EQ(optLen, 2);
    EXPECT_EQ(opt[0], 0x0A);
    EXPECT_EQ(opt[1], 0x0B);
    // The queued EndTxn with vote 1 ends the list.
    EXPECT_EQ(cuGetRestQryResp(&s, node, sizeof node, owner, sizeof owner, &o, &opt, &optLen), 121);
  }
}

TEST_F(RestoreVerbTest, RestartAnswerBadInput) {
  Bytes good = RestResp(false, 2048);
  Bytes outside = good;
  // The field claims 5 bytes at offset 200 from the data start, while the whole verb has 65 fixed
  // bytes and 8 of data.
  SetVchar(outside.data() + 4, 200, 5);  // node field past the verb
  Bytes shortVerb = Verb(VB_RestoreQryResp, 40);
  // The verb itself is good; its row gives a buffer of 5, which holds "NODE1" but not the
  // terminating zero.
  Bytes longNode = good;
  struct Row {
    const char* name;
    Bytes verb;
    unsigned nodeSize;
    // An abort gives its reason as the return code. A reason of 0 would then look like success, so
    // that row expects 136.
    int want;
  } rows[] = {
      {"end of the list", Hex("0006 13 A5 01 00"), 65, 121},
      {"server abort with its reason", Hex("0006 13 A5 02 05"), 65, 5},
      {"nothing kept", Hex("0006 13 A5 02 02"), 65, 2},
      {"abort without a reason", Hex("0006 13 A5 02 00"), 65, 136},
      {"another verb", Hex("0004 18 A5"), 65, 136},
      {"answer shorter than its fixed part", shortVerb, 65, 136},
      {"node field outside the verb", outside, 65, 136},
      {"node longer than the caller's buffer", longNode, 5, 136},
  };
  for (const Row& r : rows) {
    ScriptSess s(&opts_);
    s.script.push_back(r.verb);
    std::vector<char> node(r.nodeSize);
    char owner[65];
    RestartOpts_t o;
    unsigned char* opt = nullptr;
    uint16_t optLen = 0;
    EXPECT_EQ(cuGetRestQryResp(&s, node.data(), r.nodeSize, owner, sizeof owner, &o, &opt, &optLen), r.want) << r.name;
  }
  ScriptSess s(&opts_);
  char node[65], owner[65];
  RestartOpts_t o;
  unsigned char* opt = nullptr;
  uint16_t optLen = 0;
  // Nothing is queued in this session, so the receive itself fails and its code is passed on.
  EXPECT_EQ(cuGetRestQryResp(&s, node, sizeof node, owner, sizeof owner, &o, &opt, &optLen), -50) << "receive fails";
}

// The restart-record answer, both forms and its EndTxn, cut at every length between the
// header and the end of its fixed part: 136 and no options handed out.
TEST_F(RestoreVerbTest, RestartAnswerCutAtEveryLengthOfTheFixedPart) {
  const CutRow rows[] = {
      {"RestoreQryResp", 0, VB_RestoreQryResp, CU_RESTOREQRYRESP_LEN},
      {"RestoreQryEnhResp", 0, VB_RestoreQryEnhResp, CU_RESTOREQRYENHRESP_LEN},
      {"EndTxn", 0, VB_EndTxn, 6},
  };
  ForEachCut(rows, [&](const CutRow& r, const Bytes& v, unsigned len) {
    ScriptSess s(&opts_);
    s.script.push_back(v);
    char node[65] = "keep", owner[65] = "keep";
    RestartOpts_t o;
    // A recognisable pattern in place of zeros: if a cut verb were partly unpacked, the session
    // number would no longer read 5A5A5A5A.
    memset(&o, 0x5A, sizeof o);
    unsigned char* opt = nullptr;
    uint16_t optLen = 9;
    EXPECT_EQ(cuGetRestQryResp(&s, node, sizeof node, owner, sizeof owner, &o, &opt, &optLen), 136)
        << r.name << " cut to " << len;
    // The pointer must stay null, or a caller could read options out of a verb that was refused.
    EXPECT_EQ(opt, nullptr) << r.name;
    EXPECT_EQ(o.sessionNum, 0x5A5A5A5Au) << r.name << " cut to " << len;
  });
}

TEST_F(RestoreVerbTest, CancelRestore) {
  ScriptSess s(&opts_);
  s.script.push_back(Hex("0006 13 A5 01 00"));
  RestartEntry_t e{};
  e.sessionNum = 0x01020304;
  SetTwo(e.restStartTime.year, 2026);
  e.restStartTime.mon = 7;
  e.restStartTime.day = 8;
  ASSERT_EQ(cuCancelRestore(&s, &e), 0) << "vote 1";
  // Only the begin and the cancel are sent. Unlike the report calls, this one offers no EndTxn and
  // just waits for the server's.
  ASSERT_EQ(s.sent.size(), 2u);
  EXPECT_EQ(ToHex(s.sent[0]), "000412a5");
  // The session number and start time name the restore to cancel; the last 11 of the 26 = 0x1a
  // bytes stay zero.
  EXPECT_EQ(ToHex(s.sent[1]), "001a64a5" "01020304" "07ea0708000000" "0000000000000000000000");
  // Each call takes one answer from the script, so the next one is queued just before its call.
  s.script.push_back(Hex("0006 13 A5 02 05"));
  EXPECT_EQ(cuCancelRestore(&s, &e), 5) << "the server's reason";
  s.script.push_back(Hex("0004 18 A5"));
  EXPECT_EQ(cuCancelRestore(&s, &e), 136) << "another verb";
}

}  // namespace
}  // namespace vt
