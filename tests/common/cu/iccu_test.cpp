// Client-to-client verbs against byte vectors laid out from the verb tables.
#include "common/cu/iccu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/com/wire/sharedvals.h"
#include "common/cu/frame/cuverb.h"
#include "common/thrd/anchor.h"
#include "common/ut/base/byteorder.h"
#include "fakesess.h"
#include "icverb_bytes.h"
#include "tests/common/test_files.h"
#include "tests/common/trace_capture.h"

namespace {

using icbytes::Buf;
using icbytes::Bytes;
using icbytes::hdr;
using icbytes::In;
using icbytes::ucs;

TEST(C2CPack, VerbsWithoutFields) {
  struct Row {
    const char* name;
    int (*pack)(unsigned char*);
    unsigned code;
  } rows[] = {{"RequestConnection", iccuPackConnectionRequest, 0x10200}, {"Ping", iccuPackPing, 0x10A00},
              {"BeginTxn", iccuPackBeginTxn, 0x10B00},                   {"BeginRestore", iccuPackDiBeginRestore, 0x11700},
              {"Disconnect", iccuPackDisconnect, 0x11B00}};
  for (const Row& r : rows) {
    Buf b;
    ASSERT_EQ(r.pack(b.p.get()), 0) << r.name;
    Bytes want = {0, 0, 8, 0xA5, 0, 0, 0, 0, 0, 0, 0, 16, 0, 1, 0, 16};
    SetFour(want.data() + 4, r.code);
    EXPECT_EQ(b.bytes(), want) << r.name;
    EXPECT_EQ(r.pack(nullptr), 113) << r.name;
  }
}

TEST(C2CPack, Identify) {
  Buf b;
  ASSERT_EQ(iccuPackIdentify(b.p.get(), "NODE1", "ASNODE"), 0);
  Bytes want = hdr(0x10400, 31 + 10 + 12, 31);
  SetTwo(want.data() + 16, 21);
  SetTwo(want.data() + 20, 0);
  SetTwo(want.data() + 22, 10);
  SetTwo(want.data() + 24, 10);
  SetTwo(want.data() + 26, 12);
  for (const Bytes& t : {ucs("NODE1"), ucs("ASNODE")}) want.insert(want.end(), t.begin(), t.end());
  EXPECT_EQ(b.bytes(), want);

  ASSERT_EQ(iccuPackIdentify(b.p.get(), "", ""), 0);
  Bytes empty = hdr(0x10400, 31, 31);
  SetTwo(empty.data() + 16, 21);
  EXPECT_EQ(b.bytes(), empty);
}

TEST(C2CPack, SignOn) {
  Buf b;
  ASSERT_EQ(iccuPackSignOn(b.p.get(), "agent", nullptr, "", nullptr), 0);
  Bytes want = hdr(0x10600, 70 + 10, 70);
  SetTwo(want.data() + 18, 10);
  Bytes id = ucs("agent");
  want.insert(want.end(), id.begin(), id.end());
  EXPECT_EQ(b.bytes(), want);

  ASSERT_EQ(iccuPackSignOn(b.p.get(), "i", "h", "u", "pw"), 0);
  Bytes all = hdr(0x10600, 70 + 2 + 2 + 2 + 4, 70);
  SetTwo(all.data() + 18, 2);
  SetTwo(all.data() + 58, 2);
  SetTwo(all.data() + 60, 2);
  SetTwo(all.data() + 62, 4);
  SetTwo(all.data() + 64, 2);
  SetTwo(all.data() + 66, 6);
  SetTwo(all.data() + 68, 4);
  for (const Bytes& t : {ucs("i"), ucs("h"), ucs("u"), ucs("pw")}) all.insert(all.end(), t.begin(), t.end());
  EXPECT_EQ(b.bytes(), all);
  EXPECT_EQ(iccuPackSignOn(nullptr, "i", nullptr, nullptr, nullptr), 113);
}

TEST(C2CPack, TextLongerThanItsConversionBuffer) {
  Buf b;
  const std::string user(300, 'u');  // 260-byte buffer: 65 characters
  EXPECT_EQ(iccuPackSignOn(b.p.get(), "i", nullptr, user.c_str(), nullptr), 136);
}

TEST(C2CPack, SignOnAuthExAndSmallVerbs) {
  Buf b;
  const unsigned char node[3] = {9, 8, 7};
  ASSERT_EQ(iccuPackSignOnAuthEx(b.p.get(), node, 3, nullptr, 0), 0);
  Bytes want = hdr(0x14000, 27, 24);
  SetTwo(want.data() + 18, 3);
  want.insert(want.end(), node, node + 3);
  EXPECT_EQ(b.bytes(), want);
  EXPECT_EQ(iccuPackSignOnAuthEx(nullptr, node, 3, node, 3), 0);

  ASSERT_EQ(iccuPackEndTxn(b.p.get(), 2, 0x1234), 0);
  Bytes end = hdr(0x10C00, 27, 27);
  end[16] = 2;
  end[17] = 0x12;
  end[18] = 0x34;
  EXPECT_EQ(b.bytes(), end);

  ASSERT_EQ(iccuPackResponse(b.p.get(), 2), 0);
  Bytes resp = hdr(0x12000, 18, 18);
  resp[17] = 2;
  EXPECT_EQ(b.bytes(), resp);

  ASSERT_EQ(iccuPackKillProcess(b.p.get(), 0x0102), 0);
  Bytes kill = hdr(0x10E00, 18, 18);
  kill[16] = 1;
  kill[17] = 2;
  EXPECT_EQ(b.bytes(), kill);
}

TEST(C2CPack, BackupWithoutSnapshotRequest) {
  diBackupReq_t r{};
  r.confirms = 3;
  r.node = "N";
  r.hl = "/h";
  r.ll = "";
  r.backupType = 0x102;  // the low byte travels
  r.tapePrompt = 1;
  r.objectType = 0xAABBCCDD;
  r.parentGroupId = 0x1122334455667788ull;
  r.vmDataFormat = 4;
  r.vmFolder = "F";
  Buf b;
  ASSERT_EQ(iccuPackDiBackup(b.p.get(), &r), 0);
  Bytes want = hdr(0x12500, 218 + 2 + 4 + 2, 218);
  SetTwo(want.data() + 16, 3);
  SetTwo(want.data() + 18, 0);
  SetTwo(want.data() + 20, 2);   // node
  SetTwo(want.data() + 26, 2);
  SetTwo(want.data() + 28, 4);   // hl; fs and ll absent
  want[34] = 2;
  want[55] = 1;
  SetFour(want.data() + 65, 0xAABBCCDD);
  SetFour(want.data() + 115, 0x11223344);
  SetFour(want.data() + 119, 0x55667788);
  want[180] = 4;
  SetTwo(want.data() + 214, 6);
  SetTwo(want.data() + 216, 2);  // vmFolder
  for (const Bytes& t : {ucs("N"), ucs("/h"), ucs("F")}) want.insert(want.end(), t.begin(), t.end());
  EXPECT_EQ(b.bytes(), want);

  vssRequest_t vss{"rq", nullptr, 1, 1, "pv", 1, 1, 0};
  r.vss = &vss;
  ASSERT_EQ(iccuPackDiBackup(b.p.get(), &r), 0);
  const Bytes v = b.bytes();
  EXPECT_EQ(GetTwo(v.data() + 138), 4);   // request
  EXPECT_EQ(GetTwo(v.data() + 142), 0);   // backupXML absent
  EXPECT_EQ(GetTwo(v.data() + 146), 4);   // providerId
  EXPECT_EQ(v[148] + v[149] + v[150] + v[151], 4);
  EXPECT_EQ(iccuPackDiBackup(nullptr, &r), 113);
}

TEST(C2CPack, RestoreEmptyTextsAndWordSwap) {
  diRestoreReq_t r{};
  r.restoreOrder = {{1, 2, 3, 4, 5}};
  r.baseRestoreOrder = {{11, 12, 13, 14, 15}};
  const unsigned char info[2] = {0xAB, 0xCD};
  r.objInfo = {info, 2};
  r.actionType = 7;
  Buf b;
  ASSERT_EQ(iccuPackDiRestore(b.p.get(), &r), 0);
  const Bytes v = b.bytes();
  ASSERT_EQ(v.size(), 346u + 2);
  const unsigned want[5] = {1, 2, 4, 3, 5};
  for (unsigned i = 0; i < 5; i++) {
    EXPECT_EQ(GetFour(v.data() + 56 + 4 * i), want[i]) << i;
    EXPECT_EQ(GetFour(v.data() + 147 + 4 * i), want[i] + 10) << i;
  }
  EXPECT_EQ(GetFour(v.data() + 198), 7u);
  // Every text before objInfo sits at offset 0 with length 0; objInfo holds the data.
  for (unsigned at : {16u, 22u, 26u, 30u, 34u}) EXPECT_EQ(GetFour(v.data() + at), 0u) << at;
  EXPECT_EQ(GetTwo(v.data() + 77), 0);
  EXPECT_EQ(GetTwo(v.data() + 79), 2);
  // and every later one at the running offset 2.
  for (unsigned at : {102u, 128u, 183u, 202u, 206u, 218u, 222u, 227u, 235u, 239u, 284u, 338u})
    EXPECT_EQ(GetFour(v.data() + at), 0x00020000u) << at;
  EXPECT_EQ(GetFour(v.data() + 191), 0u);  // yolInstanceName absent
  EXPECT_EQ(v[346], 0xAB);
}

class SendSess : public FakeSess {
 public:
  Buf buf;
  bool haveBuf = true;
  std::vector<Bytes> sent;
  int flushes = 0;
  unsigned char* sessGetBufferP() override { return haveBuf ? buf.p.get() : nullptr; }
  int sessSendVerb(unsigned char* v) override {
    sent.emplace_back(v, v + GetVerbLen(v));
    return 0;
  }
  int sessFlushVerb() override { return ++flushes, 0; }
};

TEST(C2CSend, EndTxnOverAPlainSession) {
  SendSess s;
  ASSERT_EQ(icEndTxn(&s, 2, 7), 0);
  Bytes end = hdr(0x10C00, 27, 27);
  end[16] = 2;
  end[18] = 7;
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.sent[0], end);
  EXPECT_EQ(s.flushes, 1);
  s.haveBuf = false;
  EXPECT_EQ(icEndTxn(&s, 1, 0), 113);
  EXPECT_EQ(s.sent.size(), 1u);
}

TEST(C2CSend, AnchorObjectMissing) {
  ZccAnchor* saved = GAnchorP;
  void* out = &out;
  GAnchorP = nullptr;
  EXPECT_EQ(icGetAppAnchorObject(&out), 102);
  ZccAnchor empty;
  GAnchorP = &empty;
  EXPECT_EQ(icGetAppAnchorObject(&out), 102);
  GAnchorP = saved;
  EXPECT_EQ(out, &out);
}

// Each packer, unpacker and sender traces its entry and its exit with the result.
TEST(C2CTrace, EntryAndExitWithTheResult) {
  TestTempDir dir("iccu");
  std::string text;
  {
    TraceCapture trace(dir.path() + "/c2c.trc", "C2C");
    Buf v;
    ASSERT_EQ(iccuPackPing(v.v()), 0);
    diIdentifyResp_t id;
    EXPECT_EQ(iccuUnpackIdentifyResp(v.v(), &id), 113);
    EXPECT_EQ(iccuPackDiRestore(nullptr, nullptr), 113);
    SendSess s;
    EXPECT_EQ(icEndTxn(&s, 2, 7), 0);
    ZccAnchor* saved = GAnchorP;
    void* out = nullptr;
    GAnchorP = nullptr;
    EXPECT_EQ(icGetAppAnchorObject(&out), 102);
    GAnchorP = saved;
    text = trace.stop();
  }
  const char* const lines[] = {
      "iccuPackPing: ENTER\n",           "iccuPackPing: EXIT, rc = 0\n",
      "iccuUnpackIdentifyResp: ENTER\n", "iccuUnpackIdentifyResp: EXIT, rc = 113\n",
      "iccuPackDiRestore: ENTER\n",      "iccuPackDiRestore: EXIT, rc = 113\n",
      "icEndTxn: vote 2 reason 7\n",     "iccuPackEndTxn: EXIT, rc = 0\n",
      "icEndTxn: EXIT, rc = 0\n",        "icGetAppAnchorObject: ENTER\n",
      "icGetAppAnchorObject: EXIT, rc = 102\n"};
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after offset " << at << " in\n" << text;
    at = found;
  }
}

TEST(C2CUnpack, ConnectionResp) {
  uint16_t rc = 9;
  char port[16] = "untouched";
  In ok(0x10300, 22);
  ok.text(16, "1501").u16(20, 0);
  ASSERT_EQ(iccuUnpackConnectionResp(ok.v(), &rc, port, sizeof port), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_STREQ(port, "1501");
  In refused(0x10300, 22);
  refused.text(16, "1").u16(20, 5);
  strcpy(port, "untouched");
  ASSERT_EQ(iccuUnpackConnectionResp(refused.v(), &rc, port, sizeof port), 0);
  EXPECT_EQ(rc, 5);
  EXPECT_STREQ(port, "untouched");
  In ping(0x10A00, 16);
  EXPECT_EQ(iccuUnpackConnectionResp(ping.v(), &rc, port, sizeof port), 136);
}

In identifyResp() {
  In v(0x10500, 198);
  v.u8(16, 7).u8(17, 0x07).u8(18, 0xE8).text(24, "SERVER1").text(28, "Linux").u16(32, 8).u16(34, 1);
  v.text(40, "SUN SOLARIS").u32(44, 1024).u8(60, '/').u8(65, 1);
  for (unsigned i = 0; i < 16; i++) v.u8(68 + i, i + 1);
  v.u8(100, '*').u16(102, 21).text(106, "root").text(110, "host1").text(114, "ignored");
  v.u8(118, 1).u16(119, 0).text(121, "").text(125, "").u8(138, 2).text(140, "").text(144, "");
  v.u8(157, 8).u8(158, 3).u8(192, 1).text(193, "REPL");
  return v;
}

TEST(C2CUnpack, IdentifyResp) {
  diIdentifyResp_t r;
  memset(&r, 0xEE, sizeof r);
  ASSERT_EQ(iccuUnpackIdentifyResp(identifyResp().v(), &r), 0);
  EXPECT_EQ(r.verbVersion, 1);
  EXPECT_EQ(r.version, 7);
  EXPECT_EQ(GetTwo(r.serverDateTime.year), 2024);
  EXPECT_STREQ(r.serverName, "SERVER1");
  EXPECT_STREQ(r.serverType, "Linux");
  EXPECT_EQ(r.serverVer, 8);
  EXPECT_STREQ(r.agentPlatformName, "SUN SOLARIS");
  EXPECT_EQ(r.agentPathMax, 1024u);
  EXPECT_EQ(r.agentDirDelimiter, '/');
  EXPECT_EQ(r.caseInsensitive, 1);
  EXPECT_EQ(r.agentFuncMap[15], 16);
  EXPECT_EQ(r.anyMatchChar, '*');
  EXPECT_EQ(r.agentCharSet, 21);
  EXPECT_STREQ(r.owner, "root");
  EXPECT_STREQ(r.machineName, "host1");
  EXPECT_EQ(r.authNodeName[0], '\0');
  EXPECT_EQ(r.authentication, 1);
  EXPECT_EQ(r.proxyState, 2);
  EXPECT_EQ(r.agentBuild, 8);
  EXPECT_EQ(r.agentMod, 3);
  EXPECT_EQ(r.isFailOverMode, 1);
  EXPECT_STREQ(r.replServerName, "REPL");
}

TEST(C2CUnpack, WrongVerbIs113AndStoresNothing) {
  In ping(0x10A00, 16);
  diIdentifyResp_t id;
  memset(&id, 0xEE, sizeof id);
  EXPECT_EQ(iccuUnpackIdentifyResp(ping.v(), &id), 113);
  EXPECT_EQ(id.version, 0xEE);
  diSignOnResp_t so;
  EXPECT_EQ(iccuUnpackSignOnResp(ping.v(), &so), 113);
  diAuthResult_t ar;
  EXPECT_EQ(iccuUnpackAuthResultEx(ping.v(), &ar), 113);
  uint8_t vote = 9;
  uint32_t reason = 9;
  EXPECT_EQ(iccuUnpackEndTxn(ping.v(), &vote, &reason), 113);
  EXPECT_EQ(vote, 9);
  char msg[IC_ERRMSG_SIZE];
  EXPECT_EQ(iccuUnpackEndTxnError(ping.v(), &reason, msg), 113);
  auto br = std::make_unique<diBackupResp_t>();
  EXPECT_EQ(iccuUnpackDiBackupResp(ping.v(), br.get()), 113);
  EXPECT_EQ(iccuUnpackDiBackupResp(nullptr, br.get()), 113);
}

TEST(C2CUnpack, ShortVerbsAndFieldsOutside) {
  In shortId(0x10500, 100);  // a fixed part of 198 bytes was announced by the table
  diIdentifyResp_t id;
  EXPECT_EQ(iccuUnpackIdentifyResp(shortId.v(), &id), 136);
  In bad = identifyResp();
  SetTwo(bad.b.data() + 26, 0x4000);  // serverName longer than the verb
  EXPECT_EQ(iccuUnpackIdentifyResp(bad.v(), &id), 136);
  In longName = identifyResp();
  longName.text(24, std::string(65, 'S'));  // 65 characters and a terminator do not fit 65 bytes
  EXPECT_EQ(iccuUnpackIdentifyResp(longName.v(), &id), 136);
}

// Every unpacker given its verb cut at every length between the header and the end of its
// fixed part (the data offset still at the fixed part): 136, and the output as it was.
TEST(C2CUnpack, VerbsCutAtEveryLengthOfTheFixedPart) {
  enum Reader { kConn, kIdentify, kSignOn, kAuthEx, kAuth, kEnd, kEndError, kBackup, kStats, kBeginRest, kRest };
  struct Row {
    const char* name;
    Reader reader;
    unsigned code;
    unsigned fixed;
  } rows[] = {
      {"RequestConnectionResp", kConn, VB_diRequestConnectionResp, 22},
      {"IdentifyResp", kIdentify, VB_diIdentifyResp, 198},
      {"SignOnResp", kSignOn, VB_diSignOnResp, 32},
      {"SignOnAuthEx", kAuthEx, VB_diSignOnAuthEx, 24},
      {"AuthResultEx", kAuth, VB_diAuthResultEx, 32},
      {"EndTxn", kEnd, VB_diEndTxn, 27},
      {"EndTxnError", kEndError, VB_diEndTxn, 27},
      {"BackupResp", kBackup, VB_diBackupResp, 52},
      {"StatsNew", kStats, VB_diStatsNew, 512},
      {"BeginRestoreResp", kBeginRest, VB_diBeginRestoreResp, 40},
      {"RestoreResp", kRest, VB_diRestoreResp, 63},
  };
  for (const Row& r : rows) {
    for (unsigned len = 12; len < r.fixed; len++) {
      In in(r.code, r.fixed);
      in.b.resize(len);
      SetFour(in.b.data() + 8, len);
      uint16_t rc16 = 7, nodeLen = 8, userLen = 8;
      uint8_t vote = 7;
      uint32_t reason = 7;
      char text[IC_ERRMSG_SIZE] = "keep";
      unsigned char msg[8] = {};
      auto id = std::make_unique<diIdentifyResp_t>();
      auto so = std::make_unique<diSignOnResp_t>();
      auto ar = std::make_unique<diAuthResult_t>();
      auto br = std::make_unique<diBackupResp_t>();
      auto st = std::make_unique<diStatsNew_t>();
      auto bre = std::make_unique<diBeginRestoreResp_t>();
      auto re = std::make_unique<diRestoreResp_t>();
      memset(id.get(), 0xEE, sizeof *id);
      int got = 0;
      switch (r.reader) {
        case kConn: got = iccuUnpackConnectionResp(in.v(), &rc16, text, sizeof text); break;
        case kIdentify: got = iccuUnpackIdentifyResp(in.v(), id.get()); break;
        case kSignOn: got = iccuUnpackSignOnResp(in.v(), so.get()); break;
        case kAuthEx: got = iccuUnPackSignOnAuthEx(in.v(), msg, &nodeLen, msg, &userLen); break;
        case kAuth: got = iccuUnpackAuthResultEx(in.v(), ar.get()); break;
        case kEnd: got = iccuUnpackEndTxn(in.v(), &vote, &reason); break;
        case kEndError: got = iccuUnpackEndTxnError(in.v(), &reason, text); break;
        case kBackup: got = iccuUnpackDiBackupResp(in.v(), br.get()); break;
        case kStats: got = iccuUnpackDiStatsNew(in.v(), st.get()); break;
        case kBeginRest: got = iccuUnpackDiBeginRestoreResp(in.v(), bre.get()); break;
        case kRest: got = iccuUnpackDiRestoreResp(in.v(), re.get()); break;
      }
      EXPECT_EQ(got, 136) << r.name << " cut to " << len;
      EXPECT_EQ(rc16 + vote + reason, 21u) << r.name << " cut to " << len;
      EXPECT_STREQ(text, "keep") << r.name << " cut to " << len;
      EXPECT_EQ(id->version, 0xEE) << r.name << " cut to " << len;
    }
  }
}

TEST(C2CUnpack, SignOnRespAuthAndEndTxn) {
  In so(0x10700, 32);
  so.text(16, "LINUX").u16(20, 0).u8(22, 1).u8(23, 2).u8(24, 3).u8(25, 4).u8(26, 5).u8(27, 6).u16(28, 0x20);
  so.u8(30, 1);
  diSignOnResp_t r;
  ASSERT_EQ(iccuUnpackSignOnResp(so.v(), &r), 0);
  EXPECT_STREQ(r.platform, "LINUX");
  EXPECT_EQ(r.regMethod + r.compression + r.encryption + r.archDel + r.backDel + r.disasterBackDel, 21);
  EXPECT_EQ(r.authorityLevel, 0x20);
  EXPECT_EQ(r.isUnicode, 1u);

  In ar(0x14100, 32);
  ar.u8(16, 0x07).u8(17, 0xE8).u8(23, 0x07).u8(24, 0xE9).u8(30, 0).u8(31, 3);
  diAuthResult_t a;
  ASSERT_EQ(iccuUnpackAuthResultEx(ar.v(), &a), 0);
  EXPECT_EQ(GetTwo(a.lastAccessNode.year), 2024);
  EXPECT_EQ(GetTwo(a.lastAccessUserid.year), 2025);
  EXPECT_EQ(a.resultCodeUserid, 3);

  In end(0x10C00, 27);
  end.u8(16, 2).u16(17, 0x0102).u32(19, 0xDEAD).text(23, "it failed");
  uint8_t vote = 0;
  uint32_t reason = 0, code = 0;
  char msg[IC_ERRMSG_SIZE];
  ASSERT_EQ(iccuUnpackEndTxn(end.v(), &vote, &reason), 0);
  EXPECT_EQ(vote, 2);
  EXPECT_EQ(reason, 0x0102u);
  ASSERT_EQ(iccuUnpackEndTxnError(end.v(), &code, msg), 0);
  EXPECT_EQ(code, 0xDEADu);
  EXPECT_STREQ(msg, "it failed");
}

TEST(C2CUnpack, SignOnAuthExCutToTheBuffer) {
  In v(0x14000, 24);
  v.raw(16, Bytes(10, 0x11)).raw(20, Bytes(3, 0x22));
  unsigned char node[4], user[8];
  uint16_t nodeLen = sizeof node, userLen = sizeof user;
  ASSERT_EQ(iccuUnPackSignOnAuthEx(v.v(), node, &nodeLen, user, &userLen), 0);
  EXPECT_EQ(nodeLen, 4);
  EXPECT_EQ(userLen, 3);
  EXPECT_EQ(node[3], 0x11);
  EXPECT_EQ(user[2], 0x22);
  In ping(0x10A00, 16);
  EXPECT_EQ(iccuUnPackSignOnAuthEx(ping.v(), node, &nodeLen, user, &userLen), 113);
  EXPECT_EQ(iccuUnPackSignOnAuthEx(nullptr, node, &nodeLen, user, &userLen), 113);
}

TEST(C2CUnpack, BackupResp) {
  In v(0x12600, 52);
  v.text(16, "/fs").text(20, "/dir").text(24, "/f").u32(28, 1).u32(32, 2).u8(36, 1).u16(37, 0x0300).u8(39, 4);
  v.text(40, "10:00").text(44, "x").text(48, "y");
  auto r = std::make_unique<diBackupResp_t>();
  ASSERT_EQ(iccuUnpackDiBackupResp(v.v(), r.get()), 0);
  EXPECT_STREQ(r->fs, "/fs");
  EXPECT_STREQ(r->hl, "/dir");
  EXPECT_STREQ(r->ll, "/f");
  EXPECT_EQ(r->fileSize, 0x100000002ull);
  EXPECT_EQ(r->resultCode, 0x0300);
  EXPECT_EQ(r->msgType, 4);
  EXPECT_STREQ(r->reopenTime, "10:00");
}

In statsNew(unsigned version, unsigned entries, unsigned announced) {
  In v(0x13A00, 512);
  v.u16(12, version).u8(16, 3).u32(21, 10).u32(25, 9).u32(68, 0).u32(72, 4096).text(76, "").text(80, "running");
  v.u32(89, announced).u8(133, 1).text(134, "/journaled").u8(138, 1).u32(143, 77).u8(190, 2).u32(195, 5);
  v.u32(216 + 4, 1000).u32(504, 6).u32(508, 2);
  for (unsigned i = 0; i < entries; i++) {
    const unsigned e = 232 + 34 * i;
    v.u32(e, 100 + i).u32(e + 8, 50).text(e + 12, "/fs").text(e + 16, "/p").text(e + 20, "f" + std::to_string(i));
    v.text(e + 24, "ok").u32(e + 28, 40).u8(e + 32, 1).u8(e + 33, 2);
  }
  return v;
}

TEST(C2CUnpack, StatsNew) {
  auto s = std::make_unique<diStatsNew_t>();
  s->objectsEncrypted = 0xEEEE;
  ASSERT_EQ(iccuUnpackDiStatsNew(statsNew(1, 2, 2).v(), s.get()), 0);
  EXPECT_EQ(s->funcType, 3);
  EXPECT_EQ(s->objectsExamined, 10u);
  EXPECT_EQ(s->totalBytes, 4096u);
  EXPECT_STREQ(s->statusMsg, "running");
  EXPECT_EQ(s->numMiniStat, 2u);
  EXPECT_STREQ(s->journaledFs, "/journaled");
  EXPECT_EQ(s->vsAgntBytesSent, 77u);
  EXPECT_EQ(s->tsType, 2);
  EXPECT_EQ(s->totalBytesInspected, 5u);
  EXPECT_EQ(s->preDedupEngineBytes, 1000u);
  EXPECT_EQ(s->miniStatList[1].idNum, 101u);
  EXPECT_EQ(s->miniStatList[1].fileSize, 50u);
  EXPECT_STREQ(s->miniStatList[1].fileName, "f1");
  EXPECT_EQ(s->miniStatList[1].tlType, 2);
  EXPECT_EQ(s->objectsEncrypted, 0xEEEEu) << "verbVersion 1 carries no encryption counters";
  ASSERT_EQ(iccuUnpackDiStatsNew(statsNew(2, 0, 0).v(), s.get()), 0);
  EXPECT_EQ(s->objectsEncrypted, 6u);
  EXPECT_EQ(s->dataEncryptionType, 2u);
}

TEST(C2CUnpack, StatsNewWithMoreThanEightEntriesRefused) {
  auto s = std::make_unique<diStatsNew_t>();
  memset(s.get(), 0, sizeof *s);
  EXPECT_EQ(iccuUnpackDiStatsNew(statsNew(2, 8, 8).v(), s.get()), 0);
  EXPECT_STREQ(s->miniStatList[7].fileName, "f7");
  memset(s.get(), 0, sizeof *s);
  EXPECT_EQ(iccuUnpackDiStatsNew(statsNew(2, 8, 9).v(), s.get()), 136);
  EXPECT_EQ(s->funcType, 0) << "nothing stored";
  EXPECT_EQ(iccuUnpackDiStatsNew(statsNew(2, 8, 0xFFFFFFFF).v(), s.get()), 136);
}

TEST(C2CUnpack, RestoreAnswers) {
  In br(0x11800, 40);
  br.u8(16, 1).u8(19, 1).u8(25, 1).u8(26, 1).text(27, "/dest").u8(31, 1).u8(32, 1).text(35, "vm");
  diBeginRestoreResp_t b{};
  ASSERT_EQ(iccuUnpackDiBeginRestoreResp(br.v(), &b), 0);
  EXPECT_EQ(b.replace, 1);
  EXPECT_EQ(b.skipNTPermissions, 1u);
  EXPECT_EQ(b.skipNTSecForced, 1);
  EXPECT_EQ(b.arDelPermitted, 1u);
  EXPECT_STREQ(b.dfltEvtLogRestDest, "/dest");
  EXPECT_EQ(b.imageDeleteFiles, 1u);

  In rr(0x11A00, 63);
  rr.u32(16, 5).text(20, "/s").text(24, "/l").text(28, "/d").text(32, "/dh").text(36, "/dl").u32(40, 1).u32(44, 2);
  rr.u16(48, 3).u16(50, 4).u8(52, 5).text(53, "t").u16(57, 6).text(59, "g");
  auto r = std::make_unique<diRestoreResp_t>();
  ASSERT_EQ(iccuUnpackDiRestoreResp(rr.v(), r.get()), 0);
  EXPECT_EQ(r->fsID, 5u);
  EXPECT_STREQ(r->destLL, "/dl");
  EXPECT_EQ(r->fileSizeHi, 1u);
  EXPECT_EQ(r->fileSizeLo, 2u);
  EXPECT_EQ(r->resultCode, 4);
  EXPECT_EQ(r->compGroupType, 6);
  EXPECT_STREQ(r->genericString, "g");
  In ping(0x10A00, 16);
  EXPECT_EQ(iccuUnpackDiRestoreResp(ping.v(), r.get()), 113);
  EXPECT_EQ(iccuUnpackDiBeginRestoreResp(ping.v(), &b), 113);
}

}  // namespace
