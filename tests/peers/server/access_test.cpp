// Access rules (defined, listed, deleted, enforced on queries, retrieves and no-query
// restores of another node), proxy sessions and the node queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_util.h"

namespace {

const char* kAccessConf = "funcbits = 6 10 15 19 23 26\nnode NODEB\nnode AGENT1\nproxy NODE1 AGENT1\n";
const char* kAccessPw = "NODE1 secret1\nNODEB secretb\nAGENT1 agentpw\n";

Bytes BackQry(const std::string& node, const std::string& hl) {
  Bytes q = ShortVerb(0x47, 43, {{4, Str(node)}, {13, Str(hl)}, {17, Str("\x18")}, {29, {}}});
  Put32(&q, 8, 1);
  q[12] = 0xFE;
  return q;
}

SignOnOpts As(const std::string& node, const std::string& pw) {
  SignOnOpts o;
  o.node = node;
  o.password = pw;
  return o;
}

class Access : public ServerTest {};

}  // namespace

// A rule of NODE1 lets NODEB see the backup objects under /home/u/ and nothing else; what
// no rule covers answers exactly as what does not exist.
TEST_F(Access, RulesLetAnotherNodeQueryAndRestore) {
  Start(kAccessConf, kAccessPw);
  Conn a, b;
  SignedOn(&a);
  SignedOn(&b, As("NODEB", "secretb"));
  ASSERT_EQ(Txn(&a, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&a, {Ins("/home/u/", "f"), ExtDataOf(Str("shared")), Ins("/home/v/", "g"), ExtDataOf(Str("private"))}),
            kOk);
  EXPECT_EQ(ToHex(Query(&b, {BackQry("NODE1", "/home/u/")}).at(0)), kNone) << "no rule yet";
  EXPECT_EQ(ToHex(Query(&b, {ShortVerb(0xB3, 12, {{4, Str("NODE1")}, {8, Str("\x18")}})}).at(0)), kNone);
  // AuthDefEnhanced (0xC8, 44): repository 11, version 1, code page 0, node NODEB, no owner,
  // fsId 1, hl /home/u/, ll any.
  Bytes def = ShortVerb(0xC8, 44, {{8, Str("NODEB")}, {12, {}}, {20, Str("/home/u/")}, {24, Str("\x18")}});
  def[4] = 11;
  def[5] = 1;
  Put32(&def, 16, 1);
  ASSERT_EQ(Txn(&a, {def}), kOk);
  std::vector<Bytes> rules = Query(&a, {Hex("0004 04 A5")});
  ASSERT_EQ(rules.size(), 2u);
  ASSERT_EQ(rules[0][2], 0xC7);
  EXPECT_EQ(rules[0][4], 1) << "version";
  uint32_t num = Be32(rules[0], 5);
  EXPECT_EQ(rules[0][9], 11);
  EXPECT_EQ(FieldOf(rules[0], 10, 48), Str("NODEB"));
  EXPECT_EQ(Be32(rules[0], 20), 1u);
  EXPECT_EQ(FieldOf(rules[0], 24, 48), Str("/home/u/"));
  EXPECT_EQ(FieldOf(rules[0], 28, 48), Str("\x18")) << "wildcards kept encoded";

  std::vector<Bytes> got = Query(&b, {BackQry("NODE1", "/home/\x18")});
  ASSERT_EQ(got.size(), 2u) << "only f is covered";
  EXPECT_EQ(FieldOf(got[0], 13, 94), Str("f"));
  Bytes id = Sub(got[0], 29, 37);
  EXPECT_EQ(ToHex(Query(&b, {BackQry("NODE1", "/home/v/")}).at(0)), kNone);
  Bytes arch = ShortVerb(0x46, 67, {{4, Str("NODE1")}, {13, Str("\x18")}, {17, Str("\x18")}, {29, {}}, {62, {}}});
  Put32(&arch, 8, 1);
  arch[12] = 0xFE;
  EXPECT_EQ(ToHex(Query(&b, {arch}).at(0)), kNone) << "the rule is for backups";
  EXPECT_EQ(Query(&b, {ShortVerb(0xB3, 12, {{4, Str("NODE1")}, {8, Str("\x18")}})}).size(), 2u) << "the file space";
  // Retrieve of the covered id works; the other node's uncovered id answers as unknown.
  Bytes r = Hex("0012 48 A5 0B 01 0000 0008");
  r.insert(r.end(), id.begin(), id.end());
  std::string data;
  for (const Bytes& v : Query(&b, {r}))
    if (CodeOf(v) == 0x100) data.append(v.begin() + 12, v.end());
  EXPECT_EQ(data, "shared");
  std::vector<Bytes> own = Query(&a, {BackQry("", "/home/v/")});
  Bytes hidden = Hex("0012 48 A5 0B 01 0000 0008");
  hidden.insert(hidden.end(), own[0].begin() + 29, own[0].begin() + 37);
  EXPECT_EQ(ToHex(Query(&b, {hidden}).at(0)), kNone);
  // A no-query restore naming NODE1 brings the covered objects only.
  Bytes nqr = Hex(
      "004B 53 A5  0000 0005  00000001  FE  0005 0000  00000000000000  00 00 00 01  0001 0005  00 00"
      "00000000 00000000  0000 0000  00  00000000000000  0000 0000"
      "4E4F444531  0007 2F686F6D652F18 0001 18");
  ASSERT_TRUE(b.Send(nqr));
  std::vector<std::string> names;
  Bytes v;
  for (int i = 0; i < 50 && b.Recv(&v); i++) {
    if (CodeOf(v) == 0xC5) {
      Bytes ll = FieldOf(v, 26, 104);
      names.push_back(std::string(ll.begin(), ll.end()));
    }
    if (v[2] == 0x13) {
      ASSERT_TRUE(b.Send(Hex("0006 54 A5 01 00")));
    }
    if (v[2] == 0x55) break;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"f"}));
  // AuthDel removes the access.
  Bytes del = Hex("0008 03 A5 00000000");
  Put32(&del, 4, num);
  ASSERT_EQ(Txn(&a, {del}), kOk);
  EXPECT_EQ(ToHex(Query(&b, {BackQry("NODE1", "/home/u/")}).at(0)), kNone);
  EXPECT_EQ(ToHex(Query(&a, {Hex("0004 04 A5")}).at(0)), kNone);
  EXPECT_EQ(Txn(&a, {del}), kNone) << "an unknown rule";
}

// The plain forms: AuthDef and AuthQryResp without bit 19.
TEST_F(Access, PlainRuleVerbs) {
  Start("funcbits = 6 10 15 23 26\nnode NODEB\n", kAccessPw);
  Conn a;
  SignedOn(&a);
  ASSERT_EQ(Txn(&a, {kFsAdd}), kOk);
  Bytes def = ShortVerb(0xC1, 25, {{5, Str("\x18")}, {9, {}}, {17, Str("/home/")}, {21, Str("\x18")}});
  def[4] = 10;
  Put32(&def, 13, 1);
  ASSERT_EQ(Txn(&a, {def}), kOk);
  Bytes badFs = def;
  Put32(&badFs, 13, 7);
  EXPECT_EQ(Txn(&a, {badFs}), kNone) << "not this node's file space";
  std::vector<Bytes> rules = Query(&a, {Hex("0004 04 A5")});
  ASSERT_EQ(rules.size(), 2u);
  ASSERT_EQ(rules[0][2], 0xC2);
  EXPECT_EQ(rules[0][8], 10);
  EXPECT_EQ(FieldOf(rules[0], 9, 29), Str("\x18"));
  EXPECT_EQ(Be32(rules[0], 17), 1u);
  EXPECT_EQ(FieldOf(rules[0], 21, 29), Str("/home/"));
}

// A proxy session: with a grant the session acts as the target node; without one opRc 1.
TEST_F(Access, ProxySessionActsForTheTarget) {
  Start(kAccessConf, kAccessPw);
  Conn agent;
  SignedOn(&agent, As("AGENT1", "agentpw"));
  auto begin = [](const std::string& target) {
    Bytes v = ExtVerb(0x31100, 31, {{13, Str(target)}, {17, Str("Linux")}});
    v[12] = 1;
    Put16(&v, 21, 1);
    return v;
  };
  Bytes v;
  ASSERT_TRUE(agent.Send(begin("NODEB")));
  ASSERT_TRUE(agent.Recv(&v));
  ASSERT_EQ(CodeOf(v), 0x31200u);
  EXPECT_EQ(Be16(v, 14), 1) << "no grant: the client reports 5702";
  ASSERT_TRUE(agent.Send(begin("NODE1")));
  ASSERT_TRUE(agent.Recv(&v));
  ASSERT_EQ(v.size(), 50u + 5 + 7 + 125);
  EXPECT_EQ(Be16(v, 14), 0);
  EXPECT_EQ(FieldOf(v, 16, 50), Str("NODE1"));
  EXPECT_EQ(Be16(v, 29), 256) << "txnGroupLimit";
  EXPECT_EQ(Be16(v, 36 + 2), 125) << "event vector";
  ASSERT_EQ(Txn(&agent, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&agent, {Ins("/home/u/", "byproxy")}), kOk);
  ASSERT_TRUE(agent.Send(ExtVerb(0x31300, 25, {})));
  ASSERT_TRUE(agent.Recv(&v));
  EXPECT_EQ(Be16(v, 14), 0);
  EXPECT_EQ(ToHex(Query(&agent, {BackQry("", "/home/u/")}).at(0)), kNone) << "back to the agent's own data";
  Conn owner;
  SignedOn(&owner);
  std::vector<Bytes> a = Query(&owner, {BackQry("", "/home/u/")});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(FieldOf(a[0], 13, 94), Str("byproxy")) << "stored as the target node";

  // The grant queries.
  Bytes pq = ExtVerb(0x31400, 26, {});
  pq[12] = 1;
  pq[13] = 0;  // AUTH: the grants in which this node is the agent
  std::vector<Bytes> g = Query(&agent, {pq});
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(FieldOf(g[0], 15, 48), Str("NODE1"));
  EXPECT_EQ(FieldOf(g[0], 19, 48), Str("AGENT1"));
  Bytes an = ExtVerb(0x20000, 48, {});
  Put16(&an, 12, 1);
  std::vector<Bytes> nodes = Query(&agent, {an});
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(FieldOf(nodes[0], 14, 67), Str("NODE1"));
  EXPECT_EQ(FieldOf(nodes[0], 18, 67), Str("Linux"));
  EXPECT_EQ(FieldOf(nodes[0], 22, 67), Str("STANDARD"));
  // QryRemoteFS: the data starts on the last fixed byte and one zero byte follows it.
  Bytes rfs = ExtVerb(0x20200, 50, {{14, Str("NODE1")}});
  Put16(&rfs, 12, 1);
  rfs.push_back(0);
  Put32(&rfs, 8, static_cast<uint32_t>(rfs.size()));
  std::vector<Bytes> fs = Query(&agent, {rfs});
  ASSERT_EQ(fs.size(), 2u);
  ASSERT_EQ(CodeOf(fs[0]), 0x20300u);
  EXPECT_EQ(FieldOf(fs[0], 14, 70), Str("/home"));
  EXPECT_EQ(FieldOf(fs[0], 18, 70), Str("EXT4"));
  EXPECT_EQ(Be32(fs[0], 26), 0x2000u) << "capacity";
  EXPECT_EQ(Be32(fs[0], 34), 0x1000u) << "occupancy";
  // QryNodes: the nodes related to this one that match the pattern.
  Bytes qn = ExtVerb(0x22500, 52, {{14, Str("\x18")}});
  Put16(&qn, 12, 1);
  std::vector<Bytes> list = Query(&agent, {qn});
  std::vector<std::string> names;
  for (const Bytes& r : list)
    if (CodeOf(r) == 0x22600) {
      Bytes n = FieldOf(r, 14, 68);
      names.push_back(std::string(n.begin(), n.end()));
    }
  EXPECT_EQ(names, (std::vector<std::string>{"AGENT1", "NODE1"})) << "not NODEB, which it has no relation to";
}
