// Client information, statistics, the transaction setting, the server-started session,
// the scheduler's prompt, the node query and the deduplication parameters: byte rows
// over a scripted session, refusals of bad answers, and the stand-in's answers.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>

#include "common/com/sessfeat.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/testflag.h"
#include "verbs_util.h"

namespace vt {
namespace {

class ClientInfo : public VerbTest {};

TEST_F(ClientInfo, ClientInfoOnlyThroughAStorageAgent) {
  ScriptSess s(&opts_);
  s.sessSetPassword("secret");
  EXPECT_EQ(sendClientInfo(&s), 136);
  EXPECT_EQ(cuSendClientInfo(&s), 136);
  EXPECT_TRUE(s.sent.empty()) << "the password never goes to the server";
}

TEST_F(ClientInfo, ClientInfoRespWithEmptyPassword) {
  ScriptSess s(&opts_);
  s.sessSetUint8(SESS_ATTR_SESS_MODE, 1);
  snprintf(opts_.serverName, sizeof opts_.serverName, "%s", "SRV1");
  opts_.tcpPort = 1500;
  opts_.passwordAccess = 1;
  ASSERT_EQ(sendClientInfo(&s), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  const Bytes& v = s.sent[0];
  ASSERT_EQ(v.size(), 4757u);
  EXPECT_EQ(ToHex(Bytes(v.begin(), v.begin() + 21)), "000008a5" "00010003" "00001295" "02" "00000000" "00001270");
  lanFreeOptions r;
  memcpy(&r, v.data() + 37, sizeof r);
  EXPECT_STREQ(r.serverName, "SRV1");
  EXPECT_EQ(r.tcpPort, 1500);
  EXPECT_EQ(r.serverNameRef, 0u);
  EXPECT_EQ(r.pswdFileRef, 0u);
  EXPECT_EQ(r.nodeNameRef, 0u);
  EXPECT_EQ(r.clientType, static_cast<int32_t>(cuGetClientType(&s)));
}

TEST_F(ClientInfo, ClientInfoRespCarriesThePassword) {
  ScriptSess s(&opts_);
  s.sessSetUint8(SESS_ATTR_SESS_MODE, 1);
  s.sessSetPassword("pw*1");
  ASSERT_EQ(sendClientInfo(&s), 0);
  const Bytes& v = s.sent.at(0);
  ASSERT_EQ(v.size(), 4761u);
  EXPECT_EQ(ToHex(Bytes(v.begin() + 13, v.begin() + 21)), "00000004" "00041270");
  EXPECT_EQ(std::string(v.begin() + 37, v.begin() + 41), "pw*1");
  s.noBuffer = true;
  EXPECT_EQ(sendClientInfo(&s), 136);
}

TEST_F(ClientInfo, StatisticsAndTransactionSetting) {
  ScriptSess s(&opts_);
  ASSERT_EQ(cuGetStats(&s), 0);
  EXPECT_EQ(ToHex(s.sent.at(0)), "000008a5" "00010004" "00000021" "01" + std::string(40, '0'));
  ASSERT_EQ(cuSendVsTxnMcSetting(&s, 7, 13, 1), 0);
  EXPECT_EQ(ToHex(s.sent.at(1)), "000008a5" "00010006" "00000029" "0000000d" "00000007" "01" + std::string(40, '0'));
  ASSERT_EQ(cuSendVsTxnMcSetting(&s, 7, 13, 0), 0);
  EXPECT_EQ(s.sent.at(2)[20], 0);
  s.noBuffer = true;
  EXPECT_EQ(cuGetStats(&s), 136);
  EXPECT_EQ(cuSendVsTxnMcSetting(&s, 1, 1, 0), -72);
}

TEST_F(ClientInfo, StatisticsAnswer) {
  ScriptSess s(&opts_);
  Bytes r = Verb(0x10005, 81);
  SetFour(r.data() + 13, 1);
  SetFour(r.data() + 17, 5);
  SetFour(r.data() + 25, 9);
  SetFour(r.data() + 33, 10);
  SetFour(r.data() + 37, 2);
  Bytes shortR = Verb(0x10005, 40);
  s.script = {r, shortR, Verb(0x1E, 45)};
  unsigned long a = 1, b = 1, c = 1, d = 1;
  ASSERT_EQ(cuGetStatsRespVerb(&s, &a, &b, &c, &d), 0);
  EXPECT_EQ(a, 4294967301ul);
  EXPECT_EQ(b, 9ul);
  EXPECT_EQ(c, 10ul);
  EXPECT_EQ(d, 2ul << 32);
  EXPECT_EQ(cuGetStatsRespVerb(&s, &a, &b, &c, &d), 136);
  EXPECT_EQ(cuGetStatsRespVerb(&s, &a, &b, &c, &d), 136);
  EXPECT_EQ(a, 4294967301ul) << "nothing stored from a refused answer";
}

TEST_F(ClientInfo, NewClientSession) {
  ScriptSess s(&opts_);
  s.script = {Verb(0xA5, 4), Verb(0x26, 8)};
  EXPECT_EQ(cuGetNewClientSession(&s), 0);
  EXPECT_EQ(cuGetNewClientSession(&s), 136);
  EXPECT_EQ(cuGetNewClientSession(&s), -50);
}

Bytes schedPing(const std::string& node) {
  Bytes v = Verb(0x26, 8);
  AddField(&v, 4, 8, Text(node));
  return v;
}

struct PingRow {
  const char* name;
  Bytes verb;
  bool asNode;
  int rc;
};

class SchedPing : public ClientInfo, public ::testing::WithParamInterface<PingRow> {};

TEST_P(SchedPing, Check) {
  ScriptSess s(&opts_);
  s.sessSetString(SESS_ATTR_NODENAME, "NODE1");
  s.sessSetString(SESS_ATTR_ASNODE, "TARGET");
  s.sessSetBool(SESS_ATTR_ASNODE_WANTED, GetParam().asNode);
  Bytes v = GetParam().verb;
  v.resize(v.size() + 8, 0);
  EXPECT_EQ(cuProcessSchedPing(&s, reinterpret_cast<CSSchedPingVerb*>(v.data())), GetParam().rc);
}

Bytes pingOutside() {
  Bytes v = schedPing("NODE1");
  SetTwo(v.data() + 6, 40);
  return v;
}

INSTANTIATE_TEST_SUITE_P(Rows, SchedPing,
                         ::testing::Values(PingRow{"SameNode", schedPing("NODE1"), false, 0},
                                           PingRow{"OtherCase", schedPing("node1"), false, 307},
                                           PingRow{"OtherNode", schedPing("OTHERNODE"), false, 307},
                                           PingRow{"AsNodeWanted", schedPing("TARGET"), true, 0},
                                           PingRow{"AsNodeWantedNamesNode", schedPing("NODE1"), true, 307},
                                           PingRow{"FieldOutsideTheVerb", pingOutside(), false, 307},
                                           PingRow{"NameTooLong", schedPing(std::string(65, 'N')), false, 307},
                                           PingRow{"NotAPing", Verb(0x1E, 45), false, 307}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(ClientInfo, SchedPingNull) {
  ScriptSess s(&opts_);
  EXPECT_EQ(cuProcessSchedPing(&s, nullptr), 307);
}

TEST_F(ClientInfo, QryNodesLayout) {
  ScriptSess s(&opts_);
  ASSERT_EQ(cuSendQryNodes(&s, nullptr, 1), 0);
  EXPECT_EQ(ToHex(s.sent.at(0)), "000008a5" "00022500" "00000034" "0001" "00000000" "01" + std::string(66, '0'));
  char name[] = "node*";
  ASSERT_EQ(cuSendQryNodes(&s, name, 0), 0);
  const Bytes& v = s.sent.at(1);
  ASSERT_EQ(v.size(), 57u);
  EXPECT_EQ(GetTwo(v.data() + 14), 0);
  EXPECT_EQ(GetTwo(v.data() + 16), 5);
  EXPECT_EQ(std::string(v.begin() + 52, v.end()), "NODE*");
  std::string longName(65, 'a');
  EXPECT_EQ(cuSendQryNodes(&s, longName.data(), 0), 109);
  s.noBuffer = true;
  EXPECT_EQ(cuSendQryNodes(&s, nullptr, 0), -72);
}

Bytes nodesResp(uint16_t version, uint8_t locked, const std::string& name = "NODE1") {
  Bytes v = Verb(0x22600, 68);
  SetTwo(v.data() + 12, version);
  v[18] = 1;
  AddField(&v, 14, 68, Text(name));
  AddField(&v, 19, 68, Text("Linux86"));
  AddField(&v, 23, 68, Text("STANDARD"));
  SetFour(v.data() + 27, 3);
  SetFour(v.data() + 31, 40);
  v[35] = locked;
  return v;
}

struct NodesRow {
  const char* name;
  Bytes verb;
  int rc;
};

class QryNodesAnswer : public ClientInfo, public ::testing::WithParamInterface<NodesRow> {};

TEST_P(QryNodesAnswer, Result) {
  ScriptSess s(&opts_);
  if (!GetParam().verb.empty()) s.script = {GetParam().verb};
  char name[65] = "", platform[17] = "", domain[31] = "";
  unsigned char type = 0;
  unsigned access = 0, pw = 0;
  int locked = 5;
  EXPECT_EQ(cuGetQryNodesResp(&s, name, &type, platform, domain, &access, &pw, &locked), GetParam().rc);
}

Bytes nodesOutside() {
  Bytes v = nodesResp(1, 0);
  SetTwo(v.data() + 25, 300);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, QryNodesAnswer,
    ::testing::Values(NodesRow{"VersionTwo", nodesResp(2, 0), 113}, NodesRow{"EndOfList", EndTxn(1, 0), 121},
                      NodesRow{"NoMatch", EndTxn(2, 2), 2}, NodesRow{"OtherReason", EndTxn(2, 9), 9},
                      NodesRow{"AbortWithoutReason", EndTxn(2, 0), 136}, NodesRow{"OtherVerb", Verb(0x1E, 45), 113},
                      NodesRow{"FieldOutside", nodesOutside(), 136},
                      NodesRow{"NameTooLong", nodesResp(1, 0, std::string(65, 'N')), 136},
                      NodesRow{"ShortAnswer", Verb(0x22600, 30), 136}, NodesRow{"ReceiveFails", {}, -50}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(ClientInfo, QryNodesAnswerDecoded) {
  ScriptSess s(&opts_);
  s.script = {nodesResp(1, 1), nodesResp(1, 2)};
  char name[65] = "", platform[17] = "", domain[31] = "";
  unsigned char type = 0;
  unsigned access = 0, pw = 0;
  int locked = 5;
  ASSERT_EQ(cuGetQryNodesResp(&s, name, &type, platform, domain, &access, &pw, &locked), 0);
  EXPECT_STREQ(name, "NODE1");
  EXPECT_STREQ(platform, "Linux86");
  EXPECT_STREQ(domain, "STANDARD");
  EXPECT_EQ(type, 1);
  EXPECT_EQ(access, 3u);
  EXPECT_EQ(pw, 40u);
  EXPECT_EQ(locked, 1);
  ASSERT_EQ(cuGetQryNodesResp(&s, name, &type, platform, domain, &access, &pw, &locked), 0);
  EXPECT_EQ(locked, 0) << "a locked byte of 2";
}

TEST_F(ClientInfo, DedupParmsQueryVersion) {
  ScriptSess s(&opts_);
  EXPECT_EQ(cuSendDedupParmsQry(&s), -72);
  EXPECT_TRUE(s.sent.empty());
  s.setMap({46});
  ASSERT_EQ(cuSendDedupParmsQry(&s), 0);
  EXPECT_EQ(ToHex(s.sent.at(0)), "000008a5" "00004400" "0000000f" "01" "000f");
  s.setMap({46, 48});
  ASSERT_EQ(cuSendDedupParmsQry(&s), 0);
  EXPECT_EQ(s.sent.at(1)[12], 2);
}

Bytes dedupResp(uint8_t version) {
  Bytes v = Verb(0x4500, 85);
  v[12] = version;
  SetTwo(v.data() + 13, 85);
  v[15] = 1;
  v[16] = 3;
  SetEight(v.data() + 17, 0x0000FFFF00001111ull);
  SetFour(v.data() + 25, 2048);
  SetFour(v.data() + 29, 4096);
  SetFour(v.data() + 33, 65536);
  SetEight(v.data() + 37, 5000000000ull);
  SetFour(v.data() + 45, 100);
  SetEight(v.data() + 49, 0x22);
  SetFour(v.data() + 57, 8192);
  SetFour(v.data() + 61, 131072);
  SetFour(v.data() + 65, 200);
  SetEight(v.data() + 69, 0x33);
  SetFour(v.data() + 77, 16384);
  SetFour(v.data() + 81, 262144);
  return v;
}

TEST_F(ClientInfo, DedupParmsWithoutTiers) {
  ScriptSess s(&opts_);
  s.script = {dedupResp(1)};
  ASSERT_EQ(cuGetDedupParmsQryResp(&s), 0);
  EXPECT_EQ(s.sessGetUint8(SESS_ATTR_DIST_DEDUP), 1);
  EXPECT_EQ(s.sessGetUint8(SESS_ATTR_HASH_ALGORITHMS), 3);
  EXPECT_EQ(s.sessGetUint64(SESS_ATTR_RABIN_MASK), 0x0000FFFF00001111ull);
  EXPECT_EQ(s.sessGetUint32(SESS_ATTR_MIN_FILE_SIZE), 2048u);
  EXPECT_EQ(s.sessGetUint32(SESS_ATTR_MIN_CHUNK_SIZE), 4096u);
  EXPECT_EQ(s.sessGetUint32(SESS_ATTR_MAX_CHUNK_SIZE), 65536u);
  EXPECT_EQ(s.sessGetUint64(SESS_ATTR_MAX_DEDUP_TXN_SIZE), 5000000000ull);
  for (int t : {103, 107}) EXPECT_EQ(s.sessGetUint64(t), 0x0000FFFF00001111ull) << t;
  for (int t : {104, 108}) EXPECT_EQ(s.sessGetUint32(t), 1023998976u) << t;
  for (int t : {105, 109}) EXPECT_EQ(s.sessGetUint32(t), 4096u) << t;
  for (int t : {106, 110}) EXPECT_EQ(s.sessGetUint32(t), 65536u) << t;
}

TEST_F(ClientInfo, DedupParmsWithTiersAndTheTestLimit) {
  ScriptSess s(&opts_);
  s.script = {dedupResp(2), dedupResp(2)};
  ASSERT_EQ(cuGetDedupParmsQryResp(&s), 0);
  EXPECT_EQ(s.sessGetUint32(SESS_ATTR_TIER2_FILE_SIZE_MB), 100u);
  EXPECT_EQ(s.sessGetUint64(SESS_ATTR_RABIN_MASK_T2), 0x22u);
  EXPECT_EQ(s.sessGetUint32(SESS_ATTR_MIN_CHUNK_SIZE_T2), 8192u);
  EXPECT_EQ(s.sessGetUint32(SESS_ATTR_MAX_CHUNK_SIZE_T2), 131072u);
  EXPECT_EQ(s.sessGetUint32(SESS_ATTR_TIER3_FILE_SIZE_MB), 200u);
  EXPECT_EQ(s.sessGetUint64(SESS_ATTR_RABIN_MASK_T3), 0x33u);
  EXPECT_EQ(s.sessGetUint32(SESS_ATTR_MIN_CHUNK_SIZE_T3), 16384u);
  EXPECT_EQ(s.sessGetUint32(SESS_ATTR_MAX_CHUNK_SIZE_T3), 262144u);
  TEST_MAXCLIENTDEDUPOBJSIZE.on = 1;
  TEST_MAXCLIENTDEDUPOBJSIZE.value = 3;
  ASSERT_EQ(cuGetDedupParmsQryResp(&s), 0);
  TEST_MAXCLIENTDEDUPOBJSIZE.on = 0;
  TEST_MAXCLIENTDEDUPOBJSIZE.value = 0;
  EXPECT_EQ(s.sessGetUint64(SESS_ATTR_MAX_DEDUP_TXN_SIZE), 3072000ull);
}

TEST_F(ClientInfo, DedupParmsRefusedAnswerStoresNothing) {
  ScriptSess s(&opts_);
  Bytes shortResp = Verb(0x4500, 40);
  s.script = {shortResp, Verb(0x1E, 45)};
  EXPECT_EQ(cuGetDedupParmsQryResp(&s), 136);
  EXPECT_EQ(cuGetDedupParmsQryResp(&s), 136);
  EXPECT_EQ(s.sessGetUint32(SESS_ATTR_MIN_CHUNK_SIZE), 0u);
  EXPECT_EQ(cuGetDedupParmsQryResp(&s), -50);
}

// Each reader given its answer cut at every length between the header and the end of its
// fixed part: the code a refused answer gets, and nothing stored.
TEST_F(ClientInfo, AnswersCutAtEveryLengthOfTheFixedPart) {
  enum Reader { kStats, kPing, kNodes, kDedup };
  struct Row {
    const char* name;
    Reader reader;
    unsigned code;
    unsigned fixed;
    int rc;
  } rows[] = {
      {"GetStatsResp", kStats, VB_GetStatsResp, 45, 136},
      {"CSSchedPing", kPing, VB_CSSchedPing, CU_SCHEDPING_FIXED, 307},
      {"QryNodesResp", kNodes, VB_QryNodesResp, CU_QRYNODESRESP_FIXED, 136},
      {"QryNodesEndTxn", kNodes, VB_EndTxn, 6, 113},
      {"DedupParmsQryResp", kDedup, VB_DedupParmsQryResp, CU_DEDUPPARMSRESP_LEN, 136},
  };
  for (const Row& r : rows) {
    for (unsigned len = GetVerbHdrLen(Verb(r.code, 12).data()); len < r.fixed; len++) {
      Bytes v(len + 8, 0x01);  // the bytes after the verb would read as a whole answer
      if (r.code > 255 || r.code == 8) SetVerbHdrExt(v.data(), r.code, len);
      else SetVerbHdr(v.data(), r.code, len);
      ScriptSess s(&opts_);
      s.sessSetString(SESS_ATTR_NODENAME, "NODE1");
      int rc = 0;
      unsigned long a = 7, b = 7, c = 7, d = 7;
      char name[65] = "", platform[17] = "", domain[31] = "";
      unsigned char type = 0;
      unsigned access = 0, pw = 0;
      int locked = 5;
      switch (r.reader) {
        case kStats:
          s.script = {Bytes(v.begin(), v.begin() + len)};
          rc = cuGetStatsRespVerb(&s, &a, &b, &c, &d);
          EXPECT_EQ(a + b + c + d, 28u) << r.name << " cut to " << len;
          break;
        case kPing:
          rc = cuProcessSchedPing(&s, reinterpret_cast<CSSchedPingVerb*>(v.data()));
          break;
        case kNodes:
          s.script = {Bytes(v.begin(), v.begin() + len)};
          rc = cuGetQryNodesResp(&s, name, &type, platform, domain, &access, &pw, &locked);
          EXPECT_EQ(locked, 5) << r.name << " cut to " << len;
          break;
        case kDedup:
          s.script = {Bytes(v.begin(), v.begin() + len)};
          rc = cuGetDedupParmsQryResp(&s);
          EXPECT_EQ(s.sessGetUint32(SESS_ATTR_MIN_CHUNK_SIZE), 0u) << r.name << " cut to " << len;
          break;
      }
      EXPECT_EQ(rc, r.rc) << r.name << " cut to " << len;
    }
  }
}

// ---- The stand-in's answers ------------------------------------------------------------

TEST_F(ClientInfo, StandinAnswersTheNodeQueryAndTheDedupParameters) {
  TempDir d;
  Standin sv(d.path(), "add_funcbits = 46\ndedup = on\nproxy NODE1 NODE2\n");
  ASSERT_GT(sv.port(), 0);
  auto s = SignedOn(&opts_, sv);
  ASSERT_TRUE(s) << sv.log();
  ASSERT_TRUE(s->sessTestFuncMap(SESS_FUNC_DEDUP));
  ASSERT_EQ(cuSendDedupParmsQry(s.get()), 0);
  ASSERT_EQ(s->sessFlushVerb(), 0);
  ASSERT_EQ(cuGetDedupParmsQryResp(s.get()), 0);
  EXPECT_EQ(s->sessGetUint8(SESS_ATTR_DIST_DEDUP), 1) << "client-side deduplication on";
  EXPECT_GT(s->sessGetUint32(SESS_ATTR_MAX_CHUNK_SIZE), s->sessGetUint32(SESS_ATTR_MIN_CHUNK_SIZE));

  char pattern[] = "node1";
  ASSERT_EQ(cuSendQryNodes(s.get(), pattern, 1), 0);
  ASSERT_EQ(s->sessFlushVerb(), 0);
  std::vector<std::string> names;
  int rc = 0;
  for (int i = 0; i < 10; i++) {
    char name[65] = "", platform[17] = "", domain[31] = "";
    unsigned char type = 0;
    unsigned access = 0, pw = 0;
    int locked = 0;
    rc = cuGetQryNodesResp(s.get(), name, &type, platform, domain, &access, &pw, &locked);
    if (rc != 0) break;
    names.push_back(name);
  }
  EXPECT_EQ(rc, 121);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "NODE1");
  EXPECT_EQ(Ping(s.get()), 0);
  s->sessClose();
}

TEST_F(ClientInfo, StandinMatchesTheWildcardsOfTheNodeQuery) {
  TempDir d;
  Standin sv(d.path(), "node NODE12\nnode OTHER\nproxy NODE2 NODE1\nproxy NODE12 NODE1\nproxy OTHER NODE1\n");
  ASSERT_GT(sv.port(), 0);
  auto s = SignedOn(&opts_, sv);
  ASSERT_TRUE(s) << sv.log();
  auto query = [&](const char* p) {
    std::vector<std::string> names;
    char pattern[65];
    snprintf(pattern, sizeof pattern, "%s", p);
    EXPECT_EQ(cuSendQryNodes(s.get(), pattern, 1), 0);
    EXPECT_EQ(s->sessFlushVerb(), 0);
    for (int i = 0; i < 10; i++) {
      char name[65] = "", platform[17] = "", domain[31] = "";
      unsigned char type = 0;
      unsigned access = 0, pw = 0;
      int locked = 0;
      int rc = cuGetQryNodesResp(s.get(), name, &type, platform, domain, &access, &pw, &locked);
      if (rc != 0) {
        EXPECT_EQ(rc, 121) << p;
        break;
      }
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(query("node*"), (std::vector<std::string>{"NODE1", "NODE12", "NODE2"}));
  EXPECT_EQ(query("node?"), (std::vector<std::string>{"NODE1", "NODE2"}));
  EXPECT_EQ(query("*"), (std::vector<std::string>{"NODE1", "NODE12", "NODE2", "OTHER"}));
  EXPECT_EQ(query("NODE12"), (std::vector<std::string>{"NODE12"}));
  EXPECT_EQ(Ping(s.get()), 0);
  s->sessClose();
}

}  // namespace
}  // namespace vt
