// The verb dumper against hand-built verbs.
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "common/ut/base/byteorder.h"
#include "common/ut/trace.h"
#include "common/ut/traceobj.h"
#include "common/ut/trverb.h"
#include "trace_util.h"

namespace {

class VerbDump : public TraceFixture {
 protected:
  void SetUp() override {
    TraceFixture::SetUp();
    path = dir.file("verbs.out");
    ASSERT_EQ(0, trBegin(path.c_str(), 0));
    TR_TIMESTAMP = TR_PREFIX = 0;
    header = testReadFile(path);
  }
  std::string dump(const std::vector<unsigned char>& v) {
    size_t before = testReadFile(path).size();
    trPrintVerb("test.cpp", 1, v.data());
    return testReadFile(path).substr(before);
  }
  std::string path, header;
};

std::vector<unsigned char> shortVerb(unsigned char code, std::vector<unsigned char> body) {
  std::vector<unsigned char> v(4);
  v.insert(v.end(), body.begin(), body.end());
  SetTwo(v.data(), static_cast<unsigned short>(v.size()));
  v[2] = code;
  v[3] = 0xA5;
  return v;
}

std::vector<unsigned char> extVerb(unsigned code, std::vector<unsigned char> body) {
  std::vector<unsigned char> v(12);
  v.insert(v.end(), body.begin(), body.end());
  SetTwo(v.data(), 12);
  v[2] = 8;
  v[3] = 0xA5;
  SetFour(v.data() + 4, code);
  SetFour(v.data() + 8, static_cast<unsigned>(v.size()));
  return v;
}

TEST_F(VerbDump, ShortFormFieldsStartAtByteFour) {
  auto v = shortVerb(0x88, {0, 0, 0, 7, 0, 0, 1, 2});
  EXPECT_EQ(dump(v),
            "\nContents of verb (0x88) ArchDel, length: 12:\n"
            "versIdHi            : 7\n"
            "versIdLo            : 258\n");
}

TEST_F(VerbDump, ExtendedFormFieldsStartAtByteTwelve) {
  // ClientTraceCmdResp-like layout through the shutdown verb: verbVersion only.
  std::vector<unsigned char> body(34, 0);
  body[1] = 1;
  auto v = extVerb(0x60600, body);
  EXPECT_EQ(dump(v),
            "\nContents of verb (0x60600) ClientTraceShutdown, length: 46:\n"
            "verbVersion         : 1\n");
}

// Verbs of the restore and administrative roads dump their fixed fields.
TEST_F(VerbDump, RestoreAndAdminVerbsShowTheirFields) {
  struct Case {
    const char* name;
    std::vector<unsigned char> verb;
    const char* want;
  } cases[] = {
      {"BeginObjData", shortVerb(0x50, {0, 0, 0, 1, 0, 0, 0, 2}),
       "\nContents of verb (0x50) BeginObjData, length: 12:\n"
       "versIdHi            : 1\n"
       "versIdLo            : 2\n"},
      {"EndObjData", shortVerb(0x51, {0, 0, 0, 1, 0, 0, 0, 2, 3}),
       "\nContents of verb (0x51) EndObjData, length: 13:\n"
       "versIdHi            : 1\n"
       "versIdLo            : 2\n"
       "abortReasonCode     : 0x3\n"},
      {"ObjRtrvPartial", shortVerb(0x49, {11, 2, 0, 0, 0, 0}),
       "\nContents of verb (0x49) ObjRtrvPartial, length: 10:\n"
       "repository          : 0xb\n"
       "mountWait           : 0x2\n"
       "versIdList          : \n\n"},
      {"SignOffEnhanced", shortVerb(0x10, {1, 1}),
       "\nContents of verb (0x10) SignOffEnhanced, length: 6:\n"
       "version             : 0x1\n"
       "signOffType         : 0x1\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(c.verb), c.want) << c.name;

  // RestoreObjectInfo: version, the LAN-free and LAN path counts and the restart date.
  std::vector<unsigned char> info = {1, 0, 2, 0, 3, 0x07, 0xE3, 5, 6, 7, 8, 9};
  std::string out = dump(extVerb(0x7200, info));
  EXPECT_NE(out.find("Contents of verb (0x7200) RestoreObjectInfo, length: 24:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("numLanFreePaths     : 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("numLanPaths         : 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("restartDate         : "), std::string::npos) << out;

  // BeginObjDataEnhanced: its key stays hidden.
  std::vector<unsigned char> be(29, 0);
  be[0] = 1;
  be[4] = 7;
  be[8] = 9;
  be[12] = 4;  // key length 4 at the data area
  be.insert(be.end(), {'k', 'e', 'y', 's'});
  out = dump(extVerb(0x50100, be));
  EXPECT_NE(out.find("versIdHi            : 7\n"), std::string::npos) << out;
  EXPECT_NE(out.find("versIdLo            : 9\n"), std::string::npos) << out;
  EXPECT_NE(out.find("clientEncrKey       : <hidden>\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("keys"), std::string::npos) << out;
}

// The storage-agent verbs of the LAN-free relay dump their fixed fields.
TEST_F(VerbDump, StorageAgentVerbsShowTheirFields) {
  std::vector<unsigned char> q(17, 0);
  q[0] = 1;
  std::string out = dump(extVerb(0x9200, q));
  EXPECT_EQ(out,
            "\nContents of verb (0x9200) QueryConfig, length: 29:\n"
            "version             : 0x1\n");

  // hlAddress "h", llAddress "1500", ssName "sa" in the data area at 41; ssl 1.
  std::vector<unsigned char> r(29, 0);
  r[0] = 1;
  r[1] = 0, r[2] = 0, r[3] = 0, r[4] = 1;   // hlAddress: offset 0, length 1
  r[5] = 0, r[6] = 1, r[7] = 0, r[8] = 4;   // llAddress: offset 1, length 4
  r[9] = 0, r[10] = 5, r[11] = 0, r[12] = 2;  // ssName: offset 5, length 2
  r[13] = 1;
  const char data[] = "h1500sa";
  r.insert(r.end(), data, data + 7);
  out = dump(extVerb(0x9300, r));
  EXPECT_EQ(out,
            "\nContents of verb (0x9300) QueryConfigResp, length: 48:\n"
            "version             : 0x1\n"
            "hlAddress           : h\n"
            "llAddress           : 1500\n"
            "ssName              : sa\n"
            "ssl                 : 0x1\n");

  std::vector<unsigned char> g(21, 0);
  out = dump(extVerb(0x10002, g));
  EXPECT_EQ(out,
            "\nContents of verb (0x10002) GetClientInfo, length: 33:\n"
            "version             : 00\n");

  // node "N1" and ssName "SA" in the data area at 37.
  std::vector<unsigned char> p(25, 0);
  p[0] = 1;
  p[1] = 0, p[2] = 0, p[3] = 0, p[4] = 2;
  p[5] = 0, p[6] = 2, p[7] = 0, p[8] = 2;
  p.insert(p.end(), {'N', '1', 'S', 'A'});
  out = dump(extVerb(0x9100, p));
  EXPECT_EQ(out,
            "\nContents of verb (0x9100) PSQryEnhanced, length: 41:\n"
            "version             : 0x1\n"
            "node                : N1\n"
            "ssName              : SA\n");
}

// An administrative command may carry passwords: its text is never dumped.
TEST_F(VerbDump, AdminCommandTextIsHidden) {
  std::vector<unsigned char> body = {0, 0, 0, 20, 1, 0};
  const char cmd[] = "upd node x password1";
  body.insert(body.end(), cmd, cmd + 20);
  std::string out = dump(shortVerb(0xF0, body));
  EXPECT_NE(out.find("Contents of verb (0xf0) AdmCmd, length: 30:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("command             : <hidden>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("commitFlag          : 0x1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("confirmFlag         : 00\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("password1"), std::string::npos) << out;
}

TEST_F(VerbDump, SimpleAuthHidesNodeAndUser) {
  // version, dataOffset 23, node and user nfVchars pointing at "n" and "u".
  std::vector<unsigned char> body = {1, 0, 23, 0, 0, 0, 1, 0, 1, 0, 1, 'n', 'u'};
  auto v = extVerb(0x3D0000, body);
  std::string out = dump(v);
  EXPECT_NE(out.find("authMsgNode         : <hidden>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("authMsgUserid       : <hidden>\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("n\n"), std::string::npos) << out;
}

TEST_F(VerbDump, TextAndDateFieldsOfTheTraceSignOn) {
  std::vector<unsigned char> body(38 + 12, 0);
  body[1] = 1;     // verbVersion
  body[2] = 21;    // charSet
  SetTwo(&body[3], 2026);  // requesterDateTime
  body[5] = 1;
  body[6] = 2;
  SetTwo(&body[10], 0);    // requesterType at variable offset 0
  SetTwo(&body[12], 12);
  SetTwo(&body[14], 7);
  std::memcpy(&body[38], "SUN SOLARIS", 12);
  auto v = extVerb(0x60400, body);
  ASSERT_EQ(v.size(), 62u);
  std::string out = dump(v);
  EXPECT_NE(out.find("charSet             : 0x15\n"), std::string::npos) << out;
  EXPECT_NE(out.find("requesterType       : SUN SOLARIS\n"), std::string::npos) << out;
  EXPECT_NE(out.find("requesterVer        : 7\n"), std::string::npos) << out;
  EXPECT_NE(out.find("funcMap             : \n"), std::string::npos) << out;
}

TEST_F(VerbDump, FieldsOutsideTheVerbAreNotRead) {
  // traceSettings points far past the end of a 54-byte verb.
  std::vector<unsigned char> body(42, 0);
  body[1] = 1;
  SetTwo(&body[2], 0x7000);
  SetTwo(&body[4], 0x100);
  auto v = extVerb(0x60000, body);
  std::string out = dump(v);
  EXPECT_NE(out.find("traceSettings       : <out of range>\n"), std::string::npos) << out;
  // A verb shorter than its fixed part.
  auto cut = shortVerb(0x88, {0, 0, 0, 7});
  EXPECT_NE(dump(cut).find("versIdLo            : <beyond the verb>\n"), std::string::npos);
}

TEST_F(VerbDump, ClientToClientSecretsAreHiddenAndIcTextsReadAtTheFixedSize) {
  // icQryCfg: fileName "f" at the variable area that begins at the fixed size 81.
  std::vector<unsigned char> body(69, 0);
  SetTwo(&body[0], 1);
  SetTwo(&body[8 + 2], 2);       // fileName: offset 0, length 2
  SetTwo(&body[24], 2);          // passwd: offset 2
  SetTwo(&body[24 + 2], 2);
  body.push_back(0);
  body.push_back('f');
  body.push_back(0x55);
  body.push_back(0x66);
  auto v = extVerb(0x1B700, body);
  std::string out = dump(v);
  EXPECT_NE(out.find("icQryCfg"), std::string::npos) << out;
  EXPECT_NE(out.find("fileName            : f"), std::string::npos) << out;
  EXPECT_NE(out.find("passwd              : <hidden>\n"), std::string::npos) << out;
  // diQueryVMInfo: dataOffset, then its three flags.
  auto q = extVerb(0x1DE10, {0, 1, 0, 19, 1, 0, 0});
  out = dump(q);
  EXPECT_NE(out.find("dmVerify            : 0x1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("isHyperV            : "), std::string::npos) << out;
}

TEST_F(VerbDump, UnicodeTextGoesThroughTheLocalConversion) {
  // icQryCfg's fileName "a", U+4E2D, "b" in the plain C code set: the character without a
  // local form is shown as "?", the rest of the text stays.
  std::string saved = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C");
  std::vector<unsigned char> body(69, 0);
  SetTwo(&body[0], 1);
  SetTwo(&body[8 + 2], 6);  // fileName: offset 0, length 6
  body.insert(body.end(), {0x00, 'a', 0x4E, 0x2D, 0x00, 'b'});
  std::string out = dump(extVerb(0x1B700, body));
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_NE(out.find("fileName            : a?b\n"), std::string::npos) << out;
}

TEST_F(VerbDump, FileSpaceQueryNamesItsNodeAndFileSpace) {
  std::vector<unsigned char> body(8, 0);
  SetTwo(&body[0], 0);  // node: offset 0, length 2
  SetTwo(&body[2], 2);
  SetTwo(&body[4], 2);  // fsName: offset 2, length 5
  SetTwo(&body[6], 5);
  for (char c : std::string("N1/home")) body.push_back(static_cast<unsigned char>(c));
  auto v = shortVerb(0xB3, body);
  EXPECT_EQ(dump(v),
            "\nContents of verb (0xb3) FSQry, length: 19:\n"
            "node                : N1\n"
            "fsName              : /home\n");
}

// Each field of the enhanced answer is read at its own offset; the names lie behind the
// data offset the verb gives.
TEST_F(VerbDump, FileSpaceAnswerFieldsAtTheirOffsets) {
  std::vector<unsigned char> v(118, 0);
  SetTwo(&v[0], 126);
  v[2] = 0xBC;
  v[3] = 0xA5;
  v[4] = 1;                 // version
  SetTwo(&v[5], 118);       // dataOffset
  SetTwo(&v[7], 0);         // fsName "/home"
  SetTwo(&v[9], 5);
  SetFour(&v[11], 42);      // fsID
  SetTwo(&v[15], 5);        // fsType "UFS"
  SetTwo(&v[17], 3);
  v[23] = '/';              // dirDelimiter
  SetTwo(&v[24], 0x7000);   // codePage
  SetFour(&v[52], 9000);    // capacityLo
  v[63] = 2;                // fsRenameState
  SetFour(&v[75], 1234);    // objectCount
  SetFour(&v[114], 7);      // failOverWriteDelay
  for (char c : std::string("/homeUFS")) v.push_back(static_cast<unsigned char>(c));
  std::string out = dump(v);
  const char* lines[] = {
      "Contents of verb (0xbc) FSQryRespEnhanced2, length: 126:\n",
      "version             : 0x1\n",
      "dataOffset          : 118\n",
      "fsName              : /home\n",
      "fsID                : 42\n",
      "fsType              : UFS\n",
      "dirDelimiter        : 0x2f\n",
      "codePage            : 28672\n",
      "capacityLo          : 9000\n",
      "fsRenameState       : 0x2\n",
      "objectCount         : 1234\n",
      "failOverWriteDelay  : 7\n",
  };
  for (const char* l : lines) EXPECT_NE(out.find(l), std::string::npos) << l << out;
}

// The client encryption key of a backup insert is never printed, whatever its bytes.
TEST_F(VerbDump, InsertHidesTheClientEncryptionKey) {
  std::vector<unsigned char> v(104, 0);
  SetTwo(&v[0], 104 + 6);
  v[2] = 0xC5;
  v[3] = 0xA5;
  v[4] = 3;               // version
  SetTwo(&v[82], 0);      // clientEncrKey: offset 0, length 6
  SetTwo(&v[84], 6);
  SetFour(&v[87], 77);    // metaDataSize, the last field
  for (char c : std::string("SeKrEt")) v.push_back(static_cast<unsigned char>(c));
  std::string out = dump(v);
  EXPECT_NE(out.find("BackInsNormEnhanced"), std::string::npos) << out;
  EXPECT_NE(out.find("clientEncrKey       : <hidden>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("metaDataSize        : 77\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("53 65 4B"), std::string::npos) << out;
  EXPECT_EQ(out.find("53654B"), std::string::npos) << out;
  EXPECT_EQ(out.find("SeKrEt"), std::string::npos) << out;
}

// A field table never reaches into the variable area its row names: the fixed fields
// after the header fit before it.
TEST(VerbTable, FixedFieldsEndBeforeTheVariableArea) {
  auto width = [](const verbFieldDesc& f) -> unsigned {
    switch (f.type) {
      case VF_UINT8: return 1;
      case VF_UINT16: return 2;
      case VF_UINT64: return 8;
      case VF_DATE: return 7;
      case VF_BYTES16: return 16;
      case VF_BYTES: return f.size;
      case VF_UINT32: case VF_UINT32B: case VF_TEXT: case VF_BINARY: case VF_UNICODE: case VF_LIST: return 4;
      default: return 0;
    }
  };
  unsigned checked = 0;
  for (unsigned i = 0; i < verbTableSize; ++i) {
    const verbTableEntry& e = verbTable[i];
    if (!e.fields || e.varOffset == 0) continue;
    unsigned end = e.code < 0x100 ? 4 : 12;
    for (const verbFieldDesc* f = e.fields; f->type != VF_END; ++f) end += width(*f);
    EXPECT_LE(end, e.varOffset) << e.name;
    ++checked;
  }
  EXPECT_GE(checked, 40u);
}

// The server's answer to a transaction end shows its vote and reason.
TEST_F(VerbDump, TransactionEndShowsVoteAndReason) {
  EXPECT_EQ(dump(shortVerb(0x13, {2, 41})),
            "\nContents of verb (0x13) EndTxn, length: 6:\n"
            "vote                : 0x2\n"
            "abortReasonCode     : 0x29\n");
  std::vector<unsigned char> body(24, 0);
  body[0] = 2;             // vote
  SetTwo(&body[1], 2303);  // abortReasonCode
  SetFour(&body[14], 9);   // grpLeaderLo
  std::string out = dump(shortVerb(0x3C, body));
  EXPECT_NE(out.find("abortReasonCode     : 2303\n"), std::string::npos) << out;
  EXPECT_NE(out.find("grpLeaderLo         : 9\n"), std::string::npos) << out;
  EXPECT_EQ(dump(shortVerb(0x18, {})), "\nContents of verb (0x18) Ping, length: 4:\n");
}

// A backup answer's names, ids and attribute block come out at the offsets of its layout.
TEST_F(VerbDump, BackupAnswerNamesIdsAndAttributeBlock) {
  std::vector<unsigned char> v(66, 0);
  SetTwo(&v[0], 66 + 6);
  v[2] = 0x0E;
  v[3] = 0xA5;
  SetFour(&v[4], 3);        // fsID
  v[8] = 1;                 // objType
  SetTwo(&v[9], 0);         // hl "/d"
  SetTwo(&v[11], 2);
  SetTwo(&v[13], 2);        // ll "/f"
  SetTwo(&v[15], 2);
  SetFour(&v[33], 77);      // versIdLo
  v[46] = 1;                // objState
  SetTwo(&v[62], 4);        // objInfo: two bytes
  SetTwo(&v[64], 2);
  for (unsigned char c : std::vector<unsigned char>{'/', 'd', '/', 'f', 0xAB, 0xCD}) v.push_back(c);
  std::string out = dump(v);
  const char* lines[] = {"BackQryResp, length: 72:\n", "fsID                : 3\n", "hl                  : /d\n",
                         "ll                  : /f\n", "versIdLo            : 77\n", "objState            : 0x1\n",
                         "objInfo             : \n"};
  for (const char* l : lines) EXPECT_NE(out.find(l), std::string::npos) << l << out;
  EXPECT_NE(out.find("AB"), std::string::npos) << out;
}

// The agent's host password and its sign-on messages are never shown; the user is.
TEST_F(VerbDump, AgentSignOnHidesThePasswordAndTheMessages) {
  std::vector<unsigned char> body(58, 0);
  SetTwo(&body[0], 1);    // verbVersion
  SetTwo(&body[2], 70);   // dataOffset
  SetTwo(&body[50], 0);   // vmcUser "usr"
  SetTwo(&body[52], 3);
  SetTwo(&body[54], 3);   // vmcPassword "Pw9"
  SetTwo(&body[56], 3);
  for (char c : std::string("usrPw9")) body.push_back(static_cast<unsigned char>(c));
  std::string out = dump(extVerb(0x10600, body));
  EXPECT_NE(out.find("vmcUser             : usr\n"), std::string::npos) << out;
  EXPECT_NE(out.find("vmcPassword         : <hidden>\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Pw9"), std::string::npos) << out;
  std::vector<unsigned char> auth(12, 0);
  SetTwo(&auth[0], 1);
  SetTwo(&auth[2], 24);
  SetTwo(&auth[6], 2);    // authMsgNode: 2 bytes
  auth.push_back(0x5A);
  auth.push_back(0x5B);
  out = dump(extVerb(0x14000, auth));
  EXPECT_NE(out.find("authMsgNode         : <hidden>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("authMsgUserid       : <hidden>\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("5A"), std::string::npos) << out;
}

// Verbs of three families dumped whole: an agent option, an agent node answer and
// an administrator sign-on whose token is never shown.
TEST_F(VerbDump, AgentOptionNodeAnswerAndAdminSignOnDumpedWhole) {
  std::vector<unsigned char> opt(28, 0);
  SetTwo(&opt[0], 1);     // verbVersion
  SetTwo(&opt[2], 1);     // optionType
  SetTwo(&opt[6], 2);     // key "k"
  SetTwo(&opt[8], 2);     // value "v1"
  SetTwo(&opt[10], 4);
  for (unsigned char c : std::vector<unsigned char>{0, 'k', 0, 'v', 0, '1'}) opt.push_back(c);
  EXPECT_EQ(dump(extVerb(0x1D000, opt)),
            "\nContents of verb (0x1d000) diSendOption, length: 46:\n"
            "verbVersion         : 1\n"
            "optionType          : 1\n"
            "key                 : k\n"
            "value               : v1\n");

  std::vector<unsigned char> node(40, 0);
  SetTwo(&node[0], 1);    // verbVersion
  SetTwo(&node[4], 4);    // nodeName "N1"
  node[6] = 2;            // nodeType
  SetTwo(&node[7], 4);    // platform "L"
  SetTwo(&node[9], 2);
  SetTwo(&node[11], 6);   // policyDomain: empty
  SetFour(&node[15], 12); // daysSinceLastAccess
  SetFour(&node[19], 90); // daysSincePasswordSet
  node[23] = 1;           // locked
  for (unsigned char c : std::vector<unsigned char>{0, 'N', 0, '1', 0, 'L'}) node.push_back(c);
  EXPECT_EQ(dump(extVerb(0x14C00, node)),
            "\nContents of verb (0x14c00) diQryNodesResp, length: 58:\n"
            "verbVersion         : 1\n"
            "nodeName            : N1\n"
            "nodeType            : 0x2\n"
            "platform            : L\n"
            "policyDomain        : \n"
            "daysSinceLastAccess : 12\n"
            "daysSincePasswordSet: 90\n"
            "locked              : 0x1\n");

  std::vector<unsigned char> admin(16, 0);
  SetTwo(&admin[2], 3);   // adminName "ADM"
  SetTwo(&admin[4], 3);   // adminToken: two bytes
  SetTwo(&admin[6], 2);
  for (unsigned char c : std::vector<unsigned char>{'A', 'D', 'M', 0x7E, 0x7F}) admin.push_back(c);
  std::string out = dump(shortVerb(0x27, admin));
  EXPECT_EQ(out,
            "\nContents of verb (0x27) SignOnAsAdmin, length: 25:\n"
            "adminName           : ADM\n"
            "adminToken          : <hidden>\n");
}

// The password change and the login answer carry passwords; the sign-on carries
// messages enciphered with the password: none of them is shown.
TEST_F(VerbDump, PasswordsAndEncipheredSignOnMessagesAreHidden) {
  std::vector<unsigned char> upd(26, 0);
  SetTwo(&upd[0], 1);
  SetTwo(&upd[4], 3);     // oldVerifier "Ab1"
  SetTwo(&upd[6], 3);     // newVerifier "Cd2"
  SetTwo(&upd[8], 3);
  for (char c : std::string("Ab1Cd2")) upd.push_back(static_cast<unsigned char>(c));
  std::string out = dump(extVerb(0x13400, upd));
  EXPECT_NE(out.find("oldVerifier         : <hidden>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("newVerifier         : <hidden>\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Ab1"), std::string::npos) << out;
  EXPECT_EQ(out.find("Cd2"), std::string::npos) << out;

  std::vector<unsigned char> login(56, 0);
  SetTwo(&login[12], 4);  // verifier: two characters
  SetTwo(&login[18], 4);  // newVerifier
  SetTwo(&login[20], 0);  // contactInfo "me" (shares the first bytes)
  SetTwo(&login[22], 4);
  for (unsigned char c : std::vector<unsigned char>{0, 'm', 0, 'e'}) login.push_back(c);
  out = dump(extVerb(0x18C00, login));
  EXPECT_NE(out.find("verifier            : <hidden>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("newVerifier         : <hidden>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("contactInfo         : me\n"), std::string::npos) << out;

  std::vector<unsigned char> so(99, 0);
  SetTwo(&so[0], 3);      // version
  SetTwo(&so[2], 103);    // dataOffset
  SetTwo(&so[49], 0);     // ownerMsg: two bytes
  SetTwo(&so[51], 2);
  SetTwo(&so[82], 0);     // platformMsg: the same bytes
  SetTwo(&so[84], 2);
  SetTwo(&so[86], 2);     // clntProducts "BA"
  SetTwo(&so[88], 2);
  for (unsigned char c : std::vector<unsigned char>{0x3C, 0x3D, 'B', 'A'}) so.push_back(c);
  out = dump(shortVerb(0x2A, so));
  EXPECT_NE(out.find("ownerMsg            : <hidden>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("platformMsg         : <hidden>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("clntProducts        : BA\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("3C"), std::string::npos) << out;
}

// Authentication messages, a handed-over session key and a key password: each field
// points at two marker bytes that must not reach the trace.
TEST_F(VerbDump, KeysAndAuthenticationMessagesAreHidden) {
  struct Case {
    unsigned code;
    unsigned fixed;  // fixed part, header included
    unsigned field;  // offset of the field descriptor
    const char* line;
  } cases[] = {
      {0x16, 8, 4, "authMsg             : <hidden>\n"},
      {0x3A, 32, 8, "authMsgUserid       : <hidden>\n"},
      {0x10800, 34, 14, "authMsg             : <hidden>\n"},
      {0x3B, 44, 20, "remoteClientSessKey : <hidden>\n"},
      {0x15400, 37, 17, "keyVerifier         : <hidden>\n"},
  };
  for (const Case& c : cases) {
    unsigned head = c.code < 0x100 ? 4 : 12;
    std::vector<unsigned char> body(c.fixed - head, 0);
    SetTwo(&body[c.field - head + 2], 2);
    body.push_back(0x6B);
    body.push_back(0x6C);
    std::string out = c.code < 0x100 ? dump(shortVerb(static_cast<unsigned char>(c.code), body))
                                     : dump(extVerb(c.code, body));
    EXPECT_NE(out.find(c.line), std::string::npos) << std::hex << c.code << out;
    EXPECT_EQ(out.find("6B"), std::string::npos) << std::hex << c.code << out;
  }
}

// An object signal lists its identifiers as a binary field after the fixed length 38.
TEST_F(VerbDump, ObjectSignalShowsItsTypeAndIdentifierList) {
  std::vector<unsigned char> body(26, 0);
  body[1] = 2;            // signalType: hold
  SetTwo(&body[4], 8);    // versIdList: one identifier
  for (unsigned char c : std::vector<unsigned char>{0, 0, 0, 1, 0, 0, 0, 0x2F}) body.push_back(c);
  std::string out = dump(extVerb(0x50000, body));
  EXPECT_NE(out.find("ObjectSignal, length: 46:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("signalType          : 0x2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("versIdList          : \n"), std::string::npos) << out;
  EXPECT_NE(out.find("2F"), std::string::npos) << out;
}

TEST_F(VerbDump, UnknownVerbIsOneLine) {
  auto v = shortVerb(0x01, {});
  EXPECT_EQ(dump(v), "Unknown verb: 0x1\n");
}

TEST(VerbTable, NamesAndDuplicateCodes) {
  EXPECT_EQ(verbTableSize, 561u);
  EXPECT_STREQ(trVerbType(0x19000), "diQueryDTNFormatResp");
  EXPECT_STREQ(trVerbType(0x19100), "diShutdownAgent");
  EXPECT_STREQ(trVerbType(0x1A), "SignOn");
  EXPECT_STREQ(trVerbType(0x3D0000), "SignOnSimpleAuth");
  EXPECT_STREQ(trVerbType(0xFFFFFF), "Unknown");
}

}  // namespace
