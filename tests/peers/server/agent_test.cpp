// The storage agent inside the stand-in, driven as the LAN-free relay drives it: the short
// session (Identify, QueryConfig, SignOff), the server session with the policy query that
// names the agent, the agent session that signs on, acts for a node and stores a LAN-free
// transaction, which the server finds and both ends restore; the agent's counters against
// the driver's, AGENT DOWN and UP, the enhanced sign-off, the verbs an agent refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server_util.h"

namespace {

const std::string kOk = "000613a50100";
const char* kConf =
    "funcbits = 6 10 15 21 23 26 46\n"
    "node NODE2\nproxy NODE2 NODE1\nadmin ADM1\n"
    "class STANDARD 1\nclass LF 2 lanfree=backup\n"
    "agent SA1 funcbits=0,1,5,6,10,15,18,21,23,26,46 type=AGENT-TEST level=7.1.2.3 strict=yes\n";
const char* kPw = "NODE1 secret1\nNODE2 secret2\nADM1 adminpw1\n";

// BackIns of /home/u/ + ll in file space 1 with the class (its backup copy group 2n-1).
Bytes InsOf(const std::string& ll, uint32_t cls, uint32_t size) {
  Bytes v = BackIns("/home/u/", ll, 1, size);
  Put32(&v, 17, 2 * cls - 1);
  Put32(&v, 21, cls);
  return v;
}

Bytes ProxyBegin(const std::string& target) {
  Bytes v = ExtVerb(0x31100, 31, {{13, Str(target)}, {17, {}}});
  v[12] = 1;
  return v;
}

// The cells of the first table in an administrative record stream.
std::vector<std::string> Cells(const Bytes& s) {
  std::vector<std::string> out;
  if (s.size() < 5 || s[0] != 2) return out;
  size_t p = 1;
  uint16_t cols = Be16(s, p), tl = Be16(s, p + 2);
  p += 4 + tl;
  for (uint16_t i = 0; i < cols; i++) p += 5 + Be16(s, p + 3);
  while (p + 6 <= s.size() && s[p] != 0xFF) {
    uint16_t n = Be16(s, p + 4);
    out.emplace_back(s.begin() + static_cast<long>(p + 6), s.begin() + static_cast<long>(p + 6 + n));
    p += 6 + n;
  }
  return out;
}

class Agent : public ServerTest {
 protected:
  Bytes Admin(const std::string& text) { return AdminRun(srv_.port(), "ADM1", "adminpw1", text); }
  uint16_t AgentPort() { return srv_.AgentPort("SA1"); }
};

TEST_F(Agent, TheRelaysSessionsStoreAndRestoreThroughTheAgent) {
  Start(std::string(kConf) + "verb_log = " + tmp_.path() + "/verbs.log\n", kPw);
  ASSERT_NE(AgentPort(), 0) << "AGENT SA1 PORT n before PORT n";
  uint64_t sent = 0, sentBytes = 0, recv = 0, recvBytes = 0, dataIn = 0;
  auto tally = [&](Conn& c) {
    sent += c.verbsSent;
    sentBytes += c.bytesSent;
    recv += c.verbsRecv;
    recvBytes += c.bytesRecv;
  };

  // The short session: the agent's identity and where its server is.
  {
    Conn a;
    ASSERT_TRUE(a.Open(AgentPort()));
    Bytes id;
    ASSERT_TRUE(a.Send(Hex("0004 1D A5")) && a.Recv(&id));
    ASSERT_EQ(id[2], 0x1E);
    EXPECT_EQ(FieldOf(id, 13, 45), Str("SA1"));
    EXPECT_EQ(FieldOf(id, 17, 45), Str("AGENT-TEST"));
    EXPECT_EQ(ToHex(Sub(id, 21, 29)), "0007000100020003") << "level 7.1.2.3";
    EXPECT_EQ(ToHex(Sub(id, 29, 45)), "c6212520000200000000000000000000") << "the agent's own map";
    Bytes q = ExtVerb(0x9200, 29, {});
    q[12] = 1;
    Bytes r;
    ASSERT_TRUE(a.Send(q) && a.Recv(&r));
    ASSERT_EQ(CodeOf(r), 0x9300u);
    EXPECT_EQ(r.size(), 41u + 9 + std::to_string(srv_.port()).size() + 3);
    EXPECT_EQ(FieldOf(r, 13, 41), Str("127.0.0.1"));
    EXPECT_EQ(FieldOf(r, 17, 41), Str(std::to_string(srv_.port())));
    EXPECT_EQ(FieldOf(r, 21, 41), Str("SA1"));
    EXPECT_EQ(r[25], 0) << "ssl";
    ASSERT_TRUE(a.Send(Hex("0004 14 A5")));
    EXPECT_TRUE(a.ClosedByPeer());
    tally(a);
  }

  // The server session: the policy query that names the agent sees the LAN-free class.
  Conn s;
  SignedOn(&s);
  Bytes pe = ExtVerb(0x9100, 37, {{13, Str("NODE1")}, {17, Str("SA1")}});
  pe[12] = 1;
  auto lanfreeItems = [](const std::vector<Bytes>& answer) {
    std::string all;
    for (const Bytes& b : answer) all += ToHex(b);
    size_t n = 0;
    for (size_t at = all.find("0005101801"); at != std::string::npos; at = all.find("0005101801", at + 1)) n++;
    return n;
  };
  EXPECT_EQ(lanfreeItems(Query(&s, {pe})), 1u) << "item 4120 of LF's backup copy group";
  EXPECT_EQ(lanfreeItems(Query(&s, {ShortVerb(0xA0, 8, {{4, Str("NODE1")}})})), 0u) << "the classic query answers 0";
  Bytes other = ExtVerb(0x9100, 37, {{13, Str("NODE1")}, {17, Str("NOAGENT")}});
  EXPECT_EQ(lanfreeItems(Query(&s, {other})), 0u);
  Bytes pr;
  ASSERT_TRUE(s.Send(ProxyBegin("NODE2")) && s.Recv(&pr));
  EXPECT_EQ(Be16(pr, 14), 0) << "the server session acts for NODE2";
  ASSERT_EQ(Txn(&s, {FsAddHome()}), kOk);
  EXPECT_EQ(Txn(&s, {Hex("0008 30 A5 00000000")}), "000613a50283") << "space management: 131";

  // The agent session: sign-on, proxy, the LAN-free transaction.
  Conn g;
  ASSERT_TRUE(g.Open(AgentPort()));
  SignOnResult r;
  ASSERT_TRUE(SignOn(&g, SignOnOpts{}, &r)) << srv_.Log();
  ASSERT_EQ(r.signOnRc, 0);
  ASSERT_EQ(r.authCode, 1);
  ASSERT_TRUE(g.Send(ProxyBegin("NODE2")) && g.Recv(&pr));
  EXPECT_EQ(Be16(pr, 14), 0);
  Bytes data = Str(std::string(70000, 'q'));
  std::vector<Bytes> verbs = {InsOf("lf", 2, 70000)};
  for (size_t off = 0; off < data.size(); off += 32756) {
    Bytes part(data.begin() + static_cast<long>(off), data.begin() + static_cast<long>(std::min(data.size(), off + 32756)));
    dataIn += part.size();
    verbs.push_back(ExtDataOf(part));
  }
  EXPECT_EQ(Txn(&g, verbs), kOk);
  EXPECT_EQ(Txn(&g, {InsOf("lan", 1, 0)}), "000613a50202") << "strict: a class without a LAN-free destination";

  // The server finds what the agent stored; both ends restore it.
  Bytes bq = ShortVerb(0x47, 43, {{4, {}}, {13, Str("/home/u/")}, {17, Str("lf")}, {29, {}}});
  Put32(&bq, 8, 1);
  bq[12] = 1;
  bq[33] = 1;
  std::vector<Bytes> found = Query(&s, {bq});
  ASSERT_EQ(found.size(), 2u) << srv_.Log();
  const uint64_t id = uint64_t{Be32(found[0], 29)} << 32 | Be32(found[0], 33);
  Bytes ids(8);
  Put32(&ids, 0, static_cast<uint32_t>(id >> 32));
  Put32(&ids, 4, static_cast<uint32_t>(id));
  Bytes rt = ShortVerb(0x48, 10, {{6, ids}});
  rt[4] = 11;
  Bytes got;
  for (const Bytes& a : Query(&s, {rt}))
    if (CodeOf(a) == 0x100) got.insert(got.end(), a.begin() + 12, a.end());
  EXPECT_TRUE(got == data) << "ObjRtrv on the server";
  auto nqr = [&](const std::string& agent) {
    Bytes q = Hex("0008 2F686F6D652F752F 0002 6C66");  // the qualifier: /home/u/ and lf
    Bytes v = ShortVerb(0x53, 58, {{4, Str("NODE2")}, {13, {}}, {42, {}}, {54, Str(agent)}});
    Put32(&v, 8, 1);
    v[12] = 1;
    Put16(&v, 28, 1);
    Put16(&v, 30, static_cast<uint16_t>(v.size() - 58));
    v.insert(v.end(), q.begin(), q.end());
    Put16(&v, 0, static_cast<uint16_t>(v.size()));
    return v;
  };
  ASSERT_TRUE(g.Send(nqr("SA1")));
  Bytes restored, v;
  int end = -1;
  for (int i = 0; i < 100 && g.Recv(&v); i++) {
    if (CodeOf(v) == 0x100) restored.insert(restored.end(), v.begin() + 12, v.end());
    if (CodeOf(v) == 0x13) {
      ASSERT_TRUE(g.Send(Hex("0006 54 A5 01 00")));
    }
    if (CodeOf(v) == 0x55) {
      end = v[4];
      break;
    }
  }
  EXPECT_EQ(end, 0);
  EXPECT_TRUE(restored == data) << "NQR on the agent";
  ASSERT_TRUE(g.Send(nqr("SA9")) && g.Recv(&v));
  EXPECT_EQ(ToHex(v), "001455a502" + std::string(30, '0')) << "another agent's restore: EndNoQueryRestore 2";
  EXPECT_NE(srv_.Log().find("no-query restore for agent \"SA1\""), std::string::npos);

  // QUERY AGENT counts as the driver counted; QUERY CONTENTS names the path.
  tally(g);
  std::vector<std::string> row = Cells(Admin("QUERY AGENT SA1"));
  ASSERT_EQ(row.size(), 12u);
  EXPECT_EQ(row[0], "SA1");
  EXPECT_EQ(row[1], "2") << "sessions";
  EXPECT_EQ(row[2], std::to_string(sent)) << "verbs in";
  EXPECT_EQ(row[3], std::to_string(recv)) << "verbs out";
  EXPECT_EQ(row[4], std::to_string(sentBytes));
  EXPECT_EQ(row[5], std::to_string(recvBytes));
  EXPECT_EQ(row[6], std::to_string(dataIn));
  EXPECT_EQ(row[7], std::to_string(restored.size()));
  EXPECT_EQ(row[8], "1") << "stored";
  EXPECT_EQ(row[9], "1") << "restored";
  EXPECT_EQ(row[10], "4") << "last session type";
  std::vector<std::string> contents = Cells(Admin("QUERY CONTENTS NODE2"));
  ASSERT_EQ(contents.size(), 6u);
  EXPECT_EQ(contents[3], "lf");
  EXPECT_EQ(contents[5], "SA1");

  // AGENT DOWN ends the session and turns new ones away; AGENT UP lets a sign-on in.
  Admin("AGENT DOWN SA1");
  EXPECT_TRUE(g.ClosedByPeer());
  Conn late;
  ASSERT_TRUE(late.Open(AgentPort()));
  EXPECT_TRUE(late.ClosedByPeer());
  Admin("AGENT UP SA1");
  Conn again;
  ASSERT_TRUE(again.Open(AgentPort()));
  ASSERT_TRUE(SignOn(&again, SignOnOpts{}, &r));
  EXPECT_EQ(r.authCode, 1);
  // SignOffEnhanced ends both, answered with itself.
  for (Conn* c : {&again, &s}) {
    ASSERT_TRUE(c->Send(Hex("0006 10 A5 01 01")));
    Bytes a;
    ASSERT_TRUE(c->Recv(&a));
    EXPECT_EQ(ToHex(a), "000610a50101");
    EXPECT_TRUE(c->ClosedByPeer());
  }
  std::ifstream log(tmp_.path() + "/verbs.log");
  std::stringstream lines;
  lines << log.rdbuf();
  EXPECT_NE(lines.str().find(" SA1 in 0x9200 29\n"), std::string::npos);
  EXPECT_NE(lines.str().find(" server out 0x10 6\n"), std::string::npos);
}

// Verbs an agent refuses, and fault rules aimed at one personality.
TEST_F(Agent, RefusalsAndFaultsOfOnePersonality) {
  Start(std::string(kConf) + "fault signon_rc 2 on=SA1\n", kPw);
  Conn g;
  ASSERT_TRUE(g.Open(AgentPort()));
  SignOnResult r;
  ASSERT_TRUE(SignOn(&g, SignOnOpts{}, &r));
  EXPECT_EQ(r.signOnRc, 2) << "the agent's sign-on fails";
  Conn s;
  SignedOn(&s);  // the server's does not
  Reconfigure(kConf);
  Conn a;
  ASSERT_TRUE(a.Open(AgentPort()));
  ASSERT_TRUE(SignOn(&a, SignOnOpts{}, &r));
  ASSERT_TRUE(a.Send(Hex("0004 B6 A5")));
  EXPECT_TRUE(a.ClosedByPeer()) << "a time query is not an agent verb";
  EXPECT_NE(srv_.Log().find("not an agent verb"), std::string::npos);
  Conn b;
  ASSERT_TRUE(b.Open(AgentPort()));
  Bytes v;
  ASSERT_TRUE(b.Send(Hex("0004 1D A5")) && b.Recv(&v));
  ASSERT_TRUE(b.Send(Hex("000C 08 A5 00009200 0000000C")));
  EXPECT_TRUE(b.ClosedByPeer()) << "a QueryConfig shorter than its fixed part";
}

}  // namespace
