// The LAN-free relay's verbs against hand-built vectors: what it sends byte for byte, what
// it reads from the server and the storage agent (CRC verbs in front, another verb, fields
// outside the verb or too long for their outputs), and its rewriting and routing fields.
#include <gtest/gtest.h>

#include "common/cu/cuclinfo.h"
#include "common/pol/polset.h"
#include "common/ut/base/rc.h"
#include "common/vs/server/vscu.h"
#include "common/vs/server/vslanfree.h"
#include "vstest_util.h"

namespace lfcodec {

using vstest::FakeComm;
using vstest::hex;
using Bytes = std::vector<unsigned char>;

static_assert(sizeof(lanFreeOptions) == VS_LANFREE_OPTIONS_LEN, "the client's record is the relay's");

Bytes ascii(const char* t) { return Bytes(t, t + strlen(t)); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A verb of code with a fixed part of fixed bytes (header included) and a data area.
Bytes build(unsigned code, unsigned fixed, const Bytes& data = {}) {
  Bytes v(fixed, 0);
  v.insert(v.end(), data.begin(), data.end());
  if (code > 0xFF) SetVerbHdrExt(v.data(), code, static_cast<unsigned>(v.size()));
  else SetVerbHdr(v.data(), code, static_cast<unsigned>(v.size()));
  return v;
}
void vchar(Bytes& v, unsigned at, unsigned off, unsigned len) { SetVchar(v.data() + at, off, len); }
Bytes crcBefore(unsigned following) {
  Bytes c = build(VB_CRC, VB_CRC_LEN);
  SetFour(c.data() + 17, following);
  return c;
}

class LanFreeCodec : public ::testing::Test {
 protected:
  LanFreeCodec() : f_(true, 8), s_(f_.comm, 0) {
    s_.sessInit();
    s_.sessSetOpenState();
  }
  void queue(const Bytes& v) { ASSERT_NE(f_.queueVerb(v), nullptr); }
  const Bytes& lastWrite() { return f_.writes.back(); }
  // Every pool buffer is back in the free queue: nothing lost, nothing given twice.
  void expectPoolWhole() {
    f_.giveBackWritten();
    EXPECT_EQ(f_.freeCount(), 8 + f_.comm->verbBufferCount);
  }
  FakeComm f_;
  ZccVirtualServerSession s_;
  ZccVirtualServerCU cu_;
};

TEST_F(LanFreeCodec, SmallVerbsTheRelaySendsAreByteExact) {
  struct Row {
    const char* name;
    std::function<int(ZccVirtualServerCU&, ZccVirtualServerSession*)> send;
    const char* want;
  };
  const Row rows[] = {
      {"QueryConfig", [](auto& c, auto* s) { return c.vscuSendQueryConfig(s); },
       "00 00 08 A5 00 00 92 00 00 00 00 1D 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"GetClientInfo", [](auto& c, auto* s) { return c.vscuSendGetClientInfo(s); },
       "00 00 08 A5 00 01 00 02 00 00 00 21 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"Ping", [](auto& c, auto* s) { return c.vscuSendPing(s); }, "00 04 18 A5"},
      {"Identify", [](auto& c, auto* s) { return c.vscuSendIdentify(s); }, "00 04 1D A5"},
      {"SignOff", [](auto& c, auto* s) { return c.vscuSendSignOff(s); }, "00 04 14 A5"},
      {"SignOffEnhanced", [](auto& c, auto* s) { return c.vscuSendSignOffEnhanced(s); }, "00 06 10 A5 01 01"},
      {"ProxyNodeEnd", [](auto& c, auto* s) { return c.vscuSendProxyNodeEnd(s); },
       "00 00 08 A5 00 03 13 00 00 00 00 19 01 00 00 00 00 00 00 00 00 00 00 00 00"},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(row.send(cu_, &s_), 0) << row.name;
    EXPECT_EQ(lastWrite(), hex(row.want)) << row.name;
  }
  expectPoolWhole();
}

TEST_F(LanFreeCodec, GetStatsRespCarriesTheFourAgentCountersAsHighAndLowHalves) {
  ASSERT_EQ(cu_.vscuGetStatsResp(&s_, 0x0000000100000002ull, 3, 0xFFFFFFFFull, 0x123456789Aull), 0);
  Bytes want = cat({hex("00 00 08 A5 00 01 00 05 00 00 00 51 01"), hex("00 00 00 01 00 00 00 02"),
                    hex("00 00 00 00 00 00 00 03"), hex("00 00 00 00 FF FF FF FF"), hex("00 00 00 12 34 56 78 9A"),
                    Bytes(36, 0)});
  EXPECT_EQ(lastWrite(), want);
  expectPoolWhole();
}

// The agent's IdentifyResp, its names n and t.
Bytes identifyResp(const std::string& n, const std::string& t) {
  Bytes v = build(VB_IdentifyResp, VS_IDENTIFYRESP_FIXED, cat({Bytes(n.begin(), n.end()), Bytes(t.begin(), t.end())}));
  v[4] = 102;
  v[5] = 21;
  for (int i = 0; i < 7; ++i) v[6 + i] = static_cast<unsigned char>(0x10 + i);
  vchar(v, 13, 0, static_cast<unsigned>(n.size()));
  vchar(v, 17, static_cast<unsigned>(n.size()), static_cast<unsigned>(t.size()));
  SetTwo(v.data() + 21, 7);
  SetTwo(v.data() + 23, 1);
  SetTwo(v.data() + 25, 2);
  SetTwo(v.data() + 27, 3);
  for (int i = 0; i < 16; ++i) v[29 + i] = static_cast<unsigned char>(0xA0 + i);
  return v;
}

TEST_F(LanFreeCodec, SAIdentifyRespIsBuiltFromTheAgentsIdentity) {
  queue(identifyResp("STA1", "AGENT"));
  unsigned char sa[VS_SAIDENTIFYRESP_ROOM] = {};
  unsigned len = 0;
  vsIdentifyInfo_t info;
  ASSERT_EQ(cu_.vscuGetIdentifyResp(&s_, nullptr, &info, sa, &len, "TLSv1.3"), 0);
  EXPECT_EQ(len, 16u);
  EXPECT_STREQ(info.serverName.getAsString(), "STA1");
  EXPECT_EQ(info.charSet, 21);
  Bytes want = cat({hex("00 45 BB A5 66 15 10 11 12 13 14 15 16"), hex("00 00 00 04 00 04 00 05"),
                    hex("00 07 00 01 00 02 00 03"),
                    hex("A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF"), hex("00 00 00 00 00 09 00 07"),
                    ascii("STA1AGENTTLSv1.3")});
  EXPECT_EQ(Bytes(sa, sa + GetTwo(sa)), want);
  ASSERT_EQ(cu_.vscuSendSAIdentifyResponse(&s_, sa), 0);
  EXPECT_EQ(lastWrite(), want);
  expectPoolWhole();
}

// The names are converted by the session's code set, not by the verb's charSet byte.
TEST_F(LanFreeCodec, TheAgentsNamesFollowTheSessionsCodeSet) {
  Bytes v = identifyResp("STA1", "AGENT");
  v[5] = 22;
  s_.sessSetUint8(vsaCodeSet, 21);
  queue(v);
  unsigned char sa[VS_SAIDENTIFYRESP_ROOM] = {};
  unsigned len = 0;
  vsIdentifyInfo_t info;
  ASSERT_EQ(cu_.vscuGetIdentifyResp(&s_, nullptr, &info, sa, &len, ""), 0);
  EXPECT_STREQ(info.serverName.getAsString(), "STA1");
  EXPECT_STREQ(info.serverType.getAsString(), "AGENT");
  EXPECT_EQ(info.charSet, 22);
}

TEST_F(LanFreeCodec, TheAgentsNamesAreHeldToTheirLimits) {
  struct Row {
    std::string name, type;
    int rc;
  };
  const Row rows[] = {{std::string(64, 'N'), "T", 0},
                      {std::string(65, 'N'), "T", RC_PROTOCOL},
                      {"N", std::string(32, 'T'), 0},
                      {"N", std::string(33, 'T'), RC_PROTOCOL}};
  for (const Row& row : rows) {
    queue(identifyResp(row.name, row.type));
    unsigned char sa[VS_SAIDENTIFYRESP_ROOM] = {};
    unsigned len = 0;
    EXPECT_EQ(cu_.vscuGetIdentifyResp(&s_, nullptr, nullptr, sa, &len, nullptr), row.rc) << row.name.size();
  }
  expectPoolWhole();
}

TEST_F(LanFreeCodec, AnotherVerbThanIdentifyRespFailsTheIdentification) {
  queue(build(VB_SignOnResp, VS_SIGNONRESP_FIXED));
  vsIdentifyInfo_t info;
  unsigned char sa[VS_SAIDENTIFYRESP_ROOM] = {};
  EXPECT_EQ(cu_.vscuGetIdentifyResp(&s_, nullptr, &info, sa, nullptr, nullptr), RC_PROTOCOL);
  EXPECT_EQ(sa[2], 0) << "no SAIdentifyResp built";
  expectPoolWhole();
}

TEST_F(LanFreeCodec, QueryConfigRespSkipsAnyCrcVerbsOthersOnlyOne) {
  Bytes resp = build(VB_QueryConfigResp, VS_QUERYCONFIGRESP_FIXED, ascii("127.0.0.11500STA1"));
  vchar(resp, 13, 0, 9);
  vchar(resp, 17, 9, 4);
  vchar(resp, 21, 13, 4);
  resp[25] = 7;
  queue(crcBefore(VB_QueryConfigResp));
  queue(crcBefore(VB_QueryConfigResp));
  queue(resp);
  DString hl, ll, name;
  int ssl = -1;
  ASSERT_EQ(cu_.vscuGetQueryConfigResp(&s_, 21, &hl, &ll, &name, &ssl), 0);
  EXPECT_STREQ(hl.getAsString(), "127.0.0.1");
  EXPECT_STREQ(ll.getAsString(), "1500");
  EXPECT_STREQ(name.getAsString(), "STA1");
  EXPECT_EQ(ssl, 1);
  // Two CRC verbs before an IdentifyResp: the second is taken for the answer.
  queue(crcBefore(VB_IdentifyResp));
  queue(crcBefore(VB_IdentifyResp));
  EXPECT_EQ(cu_.vscuGetIdentifyResp(&s_, nullptr, nullptr, nullptr, nullptr, nullptr), RC_PROTOCOL);
  expectPoolWhole();
}

TEST_F(LanFreeCodec, SignOnIsBuiltFromTheRecordedValues) {
  unsigned char map[16] = {0x80, 1};
  ASSERT_EQ(cu_.vscuSendSignOn(&s_, 21, 0x66, "Linux", 4, 2, "node1", "root", 1, "EN_US", '*', '?', map), 0);
  Bytes want = cat({hex("00 3D 1A A5 66 00 00 00 05 04 02 00 05 00 05 00 0A 00 04 01 00 0E 00 05 2A 3F"),
                    hex("80 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), ascii("LinuxNODE1rootEN_US")});
  EXPECT_EQ(lastWrite(), want) << "idType 2: the match characters as they are; the id upper-cased";
  ASSERT_EQ(cu_.vscuSendSignOn(&s_, 21, 0x67, "", 6, 1, "adm", "", 0, "", '*', '?', map), 0);
  EXPECT_EQ(lastWrite()[4], 0x67);
  EXPECT_EQ(GetTwo(lastWrite().data()), 45u);
  expectPoolWhole();
}

TEST_F(LanFreeCodec, SignOnEnhanced2VersionFollowsTheDestinationsMap) {
  struct Row {
    std::vector<unsigned> bits;
    unsigned version;
  };
  const Row rows[] = {{{49, 53}, 4}, {{49}, 3}, {{}, 2}};
  for (const Row& row : rows) {
    unsigned char map[16] = {};
    for (unsigned b : row.bits) vsFuncMapSet(map, b);
    s_.sessSetFuncMap(vsaServerFuncMap, map);
    vsSignOnEnh2_t e{};
    e.clntVersion = 7;
    e.clntRelease = 1;
    e.clntLevel = 1;
    e.clntOSLevel = "6.1";
    e.applType = 3;
    e.userid = "user1";
    e.reqUseridAuths = 5;
    memcpy(e.ownerMsg, "OW", 2);
    e.ownerMsgLen = 2;
    memcpy(e.platformMsg, "PLT", 3);
    e.platformMsgLen = 3;
    e.applicationVersion = 9;
    ASSERT_EQ(cu_.vscuSendSignOnEnhanced2(&s_, 21, e), 0);
    const Bytes& w = lastWrite();
    ASSERT_EQ(w.size(), 103u + 2 + 3 + 3 + 5);
    EXPECT_EQ(GetTwo(&w[4]), row.version);
    EXPECT_EQ(GetTwo(&w[6]), 103u);
    EXPECT_EQ(Bytes(w.begin() + 103, w.end()), ascii("OWPLT6.1USER1"));
    EXPECT_EQ(Bytes(w.begin() + 53, w.begin() + 57), hex("00 00 00 02"));
    EXPECT_EQ(Bytes(w.begin() + 86, w.begin() + 90), hex("00 02 00 03"));
    EXPECT_EQ(Bytes(w.begin() + 16, w.begin() + 20), hex("00 05 00 03"));
    EXPECT_EQ(Bytes(w.begin() + 21, w.begin() + 25), hex("00 08 00 05"));
    EXPECT_EQ(Bytes(w.begin() + 29, w.begin() + 53), Bytes(24, 0)) << "the fields the relay does not set";
    EXPECT_EQ(GetTwo(&w[95]), 9u);
  }
  expectPoolWhole();
}

TEST_F(LanFreeCodec, AuthResultExMapsBothCodesAndBoundsTheKey) {
  struct Row {
    uint8_t node, user;
    int wantNode, wantUser;
  };
  const Row rows[] = {{1, 1, 0, 0}, {4, 2, 61, RC_AUTH_FAILED}, {3, 9, 52, RC_AUTH_FAILED}};
  for (const Row& row : rows) {
    Bytes v = build(VB_AuthResultEx, VS_AUTHRESULTEX_LEN, hex("01 02 03"));
    v[18] = row.node;
    v[19] = row.user;
    vchar(v, 20, 0, 3);
    queue(v);
    int n = -1, u = -1;
    DFccBuffer key(16);
    ASSERT_EQ(cu_.vscuGetAuthResultEx(&s_, vsReceiveVerb, nullptr, nullptr, &n, &u, &key), 0);
    EXPECT_EQ(n, row.wantNode);
    EXPECT_EQ(u, row.wantUser);
    EXPECT_EQ(key.dataLen, 3u);
  }
  // A key longer than the buffer is refused, not cut.
  Bytes v = build(VB_AuthResultEx, VS_AUTHRESULTEX_LEN, Bytes(40, 7));
  vchar(v, 20, 0, 40);
  queue(v);
  DFccBuffer small(32);
  EXPECT_EQ(cu_.vscuGetAuthResultEx(&s_, vsReceiveVerb, nullptr, nullptr, nullptr, nullptr, &small), RC_PROTOCOL);
  expectPoolWhole();
}

TEST_F(LanFreeCodec, ProxyNodeOpRespRecordsTheTargetOrGivesItsCode) {
  Bytes ok = build(VB_ProxyNodeOpResp, VS_PROXYNODEOPRESP_FIXED, ascii("NODE2"));
  vchar(ok, 16, 0, 5);
  SetTwo(ok.data() + 40, 77);
  int op = -1;
  ASSERT_EQ(cu_.vscuGetProxyNodeOpResp(&s_, ok.data(), 21, &op), 0);
  EXPECT_EQ(op, 0);
  EXPECT_EQ(s_.sessGetBool(vsaProxyMode), 1);
  EXPECT_STREQ(s_.sessGetString(vsaProxyNode)->getAsString(), "NODE2");
  EXPECT_EQ(s_.sessGetUint16(vsaProxyAffinityID), 77);
  Bytes refused = ok;
  SetTwo(refused.data() + 14, 3);
  EXPECT_EQ(cu_.vscuGetProxyNodeOpResp(&s_, refused.data(), 21, &op), 5704);
  EXPECT_EQ(op, 5704);
  Bytes other = build(VB_SignOnResp, VS_SIGNONRESP_FIXED);
  EXPECT_EQ(cu_.vscuGetProxyNodeOpResp(&s_, other.data(), 21, &op), RC_BAD_VERB);
  Bytes cut = build(VB_ProxyNodeOpResp, 30);
  EXPECT_EQ(cu_.vscuGetProxyNodeOpResp(&s_, cut.data(), 21, &op), RC_BAD_VERB) << "shorter than its fixed part";
}

TEST_F(LanFreeCodec, PSQryEnhancedAndProxyNodeBeginAreByteExact) {
  ASSERT_EQ(cu_.vscuSendPSQryEnhanced(&s_, 21, "node1", "sta1"), 0);
  EXPECT_EQ(lastWrite(), cat({hex("00 00 08 A5 00 00 91 00 00 00 00 2E 01 00 00 00 05 00 05 00 04"), Bytes(16, 0),
                              ascii("NODE1STA1")}));
  s_.sessSetString(vsaPlatform, "Linux");
  ASSERT_EQ(cu_.vscuSendProxyNodeBegin(&s_, "node2", 0x0102), 0);
  EXPECT_EQ(lastWrite(), cat({hex("00 00 08 A5 00 03 11 00 00 00 00 29 01 00 00 00 05 00 05 00 05 01 02"),
                              Bytes(8, 0), ascii("NODE2Linux")}));
  // An empty target name is left out.
  ASSERT_EQ(cu_.vscuSendProxyNodeBegin(&s_, "", 0), 0);
  EXPECT_EQ(Bytes(lastWrite().begin() + 13, lastWrite().begin() + 21), hex("00 00 00 00 00 00 00 05"));
  expectPoolWhole();
}

TEST_F(LanFreeCodec, GetClientInfoRespTakesTheWholeRecordOnly) {
  lanFreeOptions rec{};
  rec.lanFreeTcpPort = 1501;
  Bytes recBytes(reinterpret_cast<unsigned char*>(&rec), reinterpret_cast<unsigned char*>(&rec) + sizeof rec);
  Bytes v = build(VB_GetClientInfoResp, VS_GETCLIENTINFORESP_FIXED, cat({ascii("secret1"), recBytes}));
  vchar(v, 13, 0, 7);
  vchar(v, 17, 7, VS_LANFREE_OPTIONS_LEN);
  DString verifier;
  lanFreeOptions out{};
  ASSERT_EQ(cu_.vscuGetGetClientInfoResp(&s_, v.data(), 21, &verifier, &out), 0);
  EXPECT_STREQ(verifier.getAsString(), "secret1");
  EXPECT_EQ(out.lanFreeTcpPort, 1501);
  // A record of another size is not the client's.
  Bytes shorter = build(VB_GetClientInfoResp, VS_GETCLIENTINFORESP_FIXED, Bytes(100, 0));
  vchar(shorter, 17, 0, 100);
  EXPECT_EQ(cu_.vscuGetGetClientInfoResp(&s_, shorter.data(), 21, nullptr, &out), RC_PROTOCOL);
  // A record that claims more than the verb holds.
  Bytes past = v;
  vchar(past, 17, 7, VS_LANFREE_OPTIONS_LEN + 1);
  EXPECT_EQ(cu_.vscuGetGetClientInfoResp(&s_, past.data(), 21, nullptr, &out), RC_PROTOCOL);
}

// A NoQueryRestore with a limit of 5 and an empty data area.
Bytes noQueryRestore(bool enhanced) {
  Bytes v = build(enhanced ? VB_NoQueryRestoreEnh : VB_NoQueryRestore,
                  enhanced ? VS_NOQUERYRESTOREENH_FIXED : VS_NOQUERYRESTORE_FIXED);
  SetFour(v.data() + (enhanced ? 43 : 34), 5);
  return v;
}

TEST_F(LanFreeCodec, ANoQueryRestoreIsRewrittenForItsDestination) {
  for (bool enhanced : {false, true}) {
    SCOPED_TRACE(enhanced ? "NoQueryRestoreEnh" : "NoQueryRestore");
    const unsigned fixed = enhanced ? VS_NOQUERYRESTOREENH_FIXED : VS_NOQUERYRESTORE_FIXED;
    const unsigned limitAt = enhanced ? 43 : 34, nameAt = enhanced ? 63 : 54, lanAt = enhanced ? 55 : 46;
    std::vector<unsigned char> buf(VB_BUFFER_SIZE, 0);
    Bytes v = noQueryRestore(enhanced);
    std::copy(v.begin(), v.end(), buf.begin());
    const uint8_t lan = 2;
    ASSERT_EQ(ZccVirtualServerCU::vscuInsertRestInfoIntoVerb(buf.data(), 21, &lan, "sta1", 0), 0);
    EXPECT_EQ(GetVerbLen(buf.data()), fixed + 4);
    EXPECT_EQ(GetFour(&buf[limitAt]), 5u * 1024) << "without function 46 the limit goes in bytes";
    EXPECT_EQ(buf[lanAt], 2);
    EXPECT_EQ(Bytes(buf.begin() + nameAt, buf.begin() + nameAt + 4), hex("00 00 00 04"));
    EXPECT_EQ(Bytes(buf.begin() + fixed, buf.begin() + fixed + 4), ascii("STA1"));
    // With function 46 and nothing to insert, the verb stays as it is.
    std::copy(v.begin(), v.end(), buf.begin());
    ASSERT_EQ(ZccVirtualServerCU::vscuInsertRestInfoIntoVerb(buf.data(), 21, nullptr, nullptr, 1), 0);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + v.size()), v);
    // An empty agent name is still appended, as an empty text.
    std::copy(v.begin(), v.end(), buf.begin());
    ASSERT_EQ(ZccVirtualServerCU::vscuInsertRestInfoIntoVerb(buf.data(), 21, nullptr, "", 1), 0);
    EXPECT_EQ(GetVerbLen(buf.data()), fixed);
    EXPECT_EQ(Bytes(buf.begin() + nameAt, buf.begin() + nameAt + 4), hex("00 00 00 00"));
  }
  // Another verb, or one shorter than its fixed part, is left alone.
  Bytes other = build(VB_Ping, 4);
  std::vector<unsigned char> buf(VB_BUFFER_SIZE, 0);
  std::copy(other.begin(), other.end(), buf.begin());
  EXPECT_EQ(ZccVirtualServerCU::vscuInsertRestInfoIntoVerb(buf.data(), 21, nullptr, "X", 0), 0);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 4), other);
}

TEST_F(LanFreeCodec, RestoreFieldsAreReadFromEitherFormAndDefaultForOthers) {
  Bytes v = noQueryRestore(false);
  v[33] = 2;
  v[46] = 1;
  v[47] = 0x07;
  uint8_t lan = 0, restart = 0;
  nfDate ts{};
  ZccVirtualServerCU::vscuReadRestInfoFromVerb(v.data(), &lan, &restart, &ts);
  EXPECT_EQ(restart, 2);
  EXPECT_EQ(lan, 1);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&ts)[0], 0x07);
  Bytes other = build(VB_Ping, 4);
  nfDate minus{};
  dateSetMinusInfinite(&minus);
  lan = 0;
  ZccVirtualServerCU::vscuReadRestInfoFromVerb(other.data(), &lan, nullptr, &ts);
  EXPECT_EQ(lan, 1);
  EXPECT_EQ(memcmp(&ts, &minus, sizeof ts), 0);
}

TEST_F(LanFreeCodec, ManagementClassFieldsByVerb) {
  struct Row {
    unsigned code, fixed, mcAt, cgAt;
    int third;
  };
  const Row rows[] = {{VB_MigrIns, 16, 12, 0, 0},
                      {VB_ArchIns, 25, 21, 17, 1},
                      {VB_BackIns, 25, 21, 17, 0},
                      {VB_BackInsEnhanced, 25, 21, 17, 0}};
  for (const Row& row : rows) {
    Bytes v = build(row.code, row.fixed);
    SetFour(v.data() + row.mcAt, 7);
    if (row.cgAt) SetFour(v.data() + row.cgAt, 13);
    uint32_t mc = 0, cg = 0;
    int third = -1;
    ASSERT_EQ(ZccVirtualServerCU::vscuReadMCFromVerb(v.data(), 21, nullptr, &mc, &cg, &third), 0);
    EXPECT_EQ(mc, 7u) << row.code;
    EXPECT_EQ(cg, row.cgAt ? 13u : 0u) << row.code;
    EXPECT_EQ(third, row.third) << row.code;
    // Cut before its class: no class, no read past the verb.
    Bytes cut = build(row.code, row.mcAt + 2);
    ASSERT_EQ(ZccVirtualServerCU::vscuReadMCFromVerb(cut.data(), 21, nullptr, &mc, &cg, &third), 0);
    EXPECT_EQ(mc, 0u);
  }
  Bytes setting = build(VB_VsTxnMcSetting, VS_VSTXNMCSETTING_LEN);
  SetFour(setting.data() + 12, 3);
  SetFour(setting.data() + 16, 2);
  setting[20] = 1;
  uint32_t mc = 0, cg = 0;
  int third = 0;
  ZccVirtualServerCU::vscuReadMCFromVerb(setting.data(), 0, nullptr, &mc, &cg, &third);
  EXPECT_EQ(mc, 2u);
  EXPECT_EQ(cg, 3u);
  EXPECT_EQ(third, 1);
  // An unknown verb names no class and leaves the third output.
  Bytes other = build(VB_Ping, 4);
  third = 9;
  ZccVirtualServerCU::vscuReadMCFromVerb(other.data(), 0, nullptr, &mc, &cg, &third);
  EXPECT_EQ(mc, 0u);
  EXPECT_EQ(third, 9);
}

TEST_F(LanFreeCodec, ResultMapsAndTheAgentWindow) {
  const std::pair<uint8_t, int> auth[] = {{1, 0}, {3, 52}, {4, 61}, {0, 137}, {2, 137}, {255, 137}};
  for (auto [in, out] : auth) EXPECT_EQ(vscuMapAuthResult(in), out) << static_cast<int>(in);
  const std::pair<int, int> window[] = {{64512, 65536}, {65536, 65536}, {0, 0}, {32768, 32768}};
  for (auto [in, out] : window) EXPECT_EQ(setAgentWindowSize(in), out) << in;
  for (unsigned code : {VB_Data, VB_PartialObjData, VB_ExtData, VB_PartialObjDataEnh}) EXPECT_TRUE(vsIsDataVerb(code));
  for (unsigned code : {VB_BackIns, VB_EndTxn, VB_CRC}) EXPECT_FALSE(vsIsDataVerb(code));
}

TEST_F(LanFreeCodec, SignOnAnswersAreReadThroughTheirOwnLength) {
  // SignOnResp: result + 50, the authentication byte.
  Bytes r = build(VB_SignOnResp, VS_SIGNONRESP_FIXED, ascii("Linux"));
  vchar(r, 4, 0, 5);
  r[8] = 0;
  r[15] = 1;
  SetTwo(r.data() + 16, 40);
  queue(r);
  vsSignOnRespInfo_t info;
  ASSERT_EQ(cu_.vscuGetSignOnResp(&s_, vsReceiveVerb, 21, &info), 0);
  EXPECT_EQ(info.result, 50);
  EXPECT_EQ(info.authentication, 1);
  EXPECT_EQ(info.txnGroupLimit, 40);
  // SignOnEResp: its event vector is held to the caller's buffer.
  Bytes e = build(VB_SignOnEResp, 193, Bytes(10, 0xEE));
  e[4] = 19;
  vchar(e, 5, 0, 10);
  SetTwo(e.data() + 23, 193);
  SetFour(e.data() + 9, 600);
  for (unsigned cap : {10u, 9u}) {
    queue(e);
    int result = 0;
    unsigned char ev[16] = {};
    unsigned len = cap;
    uint32_t timeout = 0;
    int rc = cu_.vscuGetSignOnEnhancedResp(&s_, vsReceiveVerb, 21, &result, ev, &len, &timeout, nullptr, nullptr,
                                           nullptr);
    if (cap == 10) {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(result, 69);
      EXPECT_EQ(len, 10u);
      EXPECT_EQ(timeout, 600u);
    } else {
      EXPECT_EQ(rc, RC_PROTOCOL) << "a longer event vector is refused";
    }
  }
  // Each answer shorter than its fixed part is refused.
  for (Bytes cut : {build(VB_SignOnResp, 10), build(VB_SignOnEResp, 20), build(VB_AuthResultEx, 30),
                    build(VB_IdentifyResp, 40), build(VB_QueryConfigResp, 30)}) {
    queue(cut);
    unsigned code = GetVerbCode(cut.data());
    int rc = code == VB_SignOnResp      ? cu_.vscuGetSignOnResp(&s_, vsReceiveVerb, 21, nullptr)
             : code == VB_SignOnEResp   ? cu_.vscuGetSignOnEnhancedResp(&s_, vsReceiveVerb, 21, nullptr, nullptr,
                                                                        nullptr, nullptr, nullptr, nullptr, nullptr)
             : code == VB_AuthResultEx  ? cu_.vscuGetAuthResultEx(&s_, vsReceiveVerb, nullptr, nullptr, nullptr,
                                                                  nullptr, nullptr)
             : code == VB_IdentifyResp  ? cu_.vscuGetIdentifyResp(&s_, nullptr, nullptr, nullptr, nullptr, nullptr)
                                        : cu_.vscuGetQueryConfigResp(&s_, 21, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, RC_PROTOCOL) << code;
  }
  expectPoolWhole();
}

TEST_F(LanFreeCodec, PolicyDataAndPendingScheduleFieldsAreBounded) {
  Bytes p = build(VB_PSQryResp, VS_PSQRYRESP_FIXED, Bytes(100, 0x11));
  vchar(p, 4, 0, 100);
  DFccBuffer out(VS_POLICY_DATA_MAX);
  ASSERT_EQ(cu_.vscuGetPSQryResp(&s_, p.data(), &out), 0);
  EXPECT_EQ(out.dataLen, 100u);
  DFccBuffer small(50);
  EXPECT_EQ(cu_.vscuGetPSQryResp(&s_, p.data(), &small), RC_PROTOCOL);
  Bytes other = build(VB_PSQry, 8);
  EXPECT_EQ(cu_.vscuGetPSQryResp(&s_, other.data(), &out), RC_PROTOCOL);

  Bytes cs = build(VB_CSQryPending, VS_CSQRYPENDING_FIXED, ascii("NODE1host1501"));
  vchar(cs, 4, 0, 5);
  SetFour(cs.data() + 8, 1);
  vchar(cs, 12, 5, 4);
  vchar(cs, 16, 9, 4);
  DString node, hl, ll;
  uint32_t type = 0;
  int present = 0;
  ASSERT_EQ(cu_.vscuGetCSQryPending(&s_, 21, cs.data(), &node, &type, &hl, &ll, &present), 0);
  EXPECT_EQ(present, 1);
  EXPECT_STREQ(hl.getAsString(), "host");
  ASSERT_EQ(cu_.vscuSendCSQryPending(&s_, 21, node, 1, DString("10.0.0.1"), ll), 0);
  EXPECT_EQ(lastWrite(), cat({hex("00 25 20 A5 00 00 00 05 00 00 00 01 00 05 00 08 00 0D 00 04"),
                              ascii("NODE110.0.0.11501")}));
  vchar(cs, 16, 9, 40);  // past the verb
  EXPECT_EQ(cu_.vscuGetCSQryPending(&s_, 21, cs.data(), &node, &type, &hl, &ll, &present), RC_PROTOCOL);
  expectPoolWhole();
}

}  // namespace lfcodec
