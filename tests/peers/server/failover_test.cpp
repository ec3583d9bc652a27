// Fail-over: the replication-server list a primary gives its replicated nodes, and a
// replica that serves queries and restores of the primary's inventory but takes no change.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "server_util.h"

namespace {

const char* kTwoNodesPw = "NODE1 secret1\nNODE2 secret2\n";

class Failover : public ServerTest {};

}  // namespace

// SignOnEResp version 3 with one entry {name, address, TCP port, SSL port, GUID} for a
// node configured for replication; version 2 for the others.
TEST_F(Failover, ReplicatedNodesLearnTheReplica) {
  Start("funcbits = 6 10 23 26\nnode NODE1 replicate\nnode NODE2\n"
        "replica 127.0.0.1 1601 repl1 00112233445566778899AABBCCDDEEFF\n",
        kTwoNodesPw);
  Conn c;
  ASSERT_TRUE(c.Open(srv_.port()));
  SignOnResult r;
  ASSERT_TRUE(SignOn(&c, SignOnOpts{}, &r));
  const Bytes& e = r.eresp;
  EXPECT_EQ(e[22], 3) << "version 3";
  EXPECT_EQ(e[31], 1) << "numReplServers";
  const size_t data = 193;
  EXPECT_EQ(FieldOf(e, 32, data), Str("REPL1"));
  EXPECT_EQ(FieldOf(e, 36, data), Str("127.0.0.1"));
  EXPECT_EQ(FieldOf(e, 40, data), Str("1601"));
  EXPECT_EQ(FieldOf(e, 44, data), Str("0"));
  EXPECT_EQ(FieldOf(e, 48, data), Hex("00112233445566778899AABBCCDDEEFF"));
  EXPECT_EQ(e[192], 0) << "serverAddrRC";
  Conn d;
  ASSERT_TRUE(d.Open(srv_.port()));
  SignOnOpts o;
  o.node = "NODE2";
  o.password = "secret2";
  ASSERT_TRUE(SignOn(&d, o, &r));
  EXPECT_EQ(r.eresp[22], 2) << "not replicated: no list";
}

// The primary is killed; a replica on a copy of its inventory answers a fail-over session:
// queries and restores work, file spaces report failOverWriteDelay -1, every change is
// refused with reason 2, and event 14061 is asked for and stored.
TEST_F(Failover, ReplicaServesAFailOverSession) {
  Start("funcbits = 6 10 15 23 26 53\nnode NODE1 replicate\n", kTwoNodesPw);
  {
    Conn c;
    SignedOn(&c);
    ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
    ASSERT_EQ(Txn(&c, {Ins("f"), ExtDataOf(Str("replicated data"))}), kOk);
  }
  srv_.Kill(SIGKILL);
  TempDir rdir;
  std::string cmd = "cp -a '" + DataDir() + "' '" + rdir.path() + "/data'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  ServerProc replica;
  ASSERT_TRUE(replica.Start(rdir.path(),
                            "server_name = REPL1\nrole replica\nfuncbits = 6 10 15 23 26 53\nnode NODE1\nadmin ADM1\n",
                            std::string(kTwoNodesPw) + "ADM1 adminpw1\n"))
      << replica.Log();
  Conn c;
  ASSERT_TRUE(c.Open(replica.port()));
  SignOnOpts o;
  o.enhVersion = 4;
  o.replMode = 2;
  SignOnResult r;
  ASSERT_TRUE(SignOn(&c, o, &r)) << replica.Log();
  ASSERT_EQ(r.authCode, 1);
  // Event 14061 is asked for: bit 61 of the event vector.
  Bytes ev = FieldOf(r.eresp, 5, 193);
  ASSERT_EQ(ev.size(), 125u);
  EXPECT_EQ(ev[7] & 0x04, 0x04);

  std::vector<Bytes> fs = Query(&c, {Hex("000C B3 A5 0000 0000 0000 0000")});
  ASSERT_EQ(fs.size(), 2u);
  EXPECT_EQ(Be32(fs[0], 114), 0xFFFFFFFFu) << "failOverWriteDelay -1: read only";
  Bytes q = ShortVerb(0x47, 43, {{4, {}}, {13, Str("/home/u/")}, {17, Str("\x18")}, {29, {}}});
  Put32(&q, 8, 1);
  q[12] = 0xFE;
  std::vector<Bytes> objs = Query(&c, {q});
  ASSERT_EQ(objs.size(), 2u);
  Bytes rt = Hex("0012 48 A5 0B 01 0000 0008");
  rt.insert(rt.end(), objs[0].begin() + 29, objs[0].begin() + 37);
  std::string data;
  for (const Bytes& v : Query(&c, {rt}))
    if (CodeOf(v) == 0x100) data.append(v.begin() + 12, v.end());
  EXPECT_EQ(data, "replicated data");

  EXPECT_EQ(Txn(&c, {Ins("g"), ExtDataOf(Str("new"))}), "000613a50202") << "no change on a replica";
  EXPECT_EQ(Txn(&c, {Hex("0009 B2 A5 00000001 01")}), "000613a50202");
  EXPECT_EQ(Query(&c, {q}).size(), 2u) << "nothing changed";

  Bytes log = ShortVerb(0xE0, 30, {{10, {}}, {14, Str("failed over to REPL1")}});
  Put16(&log, 4, 14061);
  ASSERT_TRUE(c.Send(log));
  ASSERT_TRUE(c.Send(Hex("0004 18 A5")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_NE(replica.Log().find("fail-over session"), std::string::npos);
  Bytes actlog = AdminRun(replica.port(), "ADM1", "adminpw1", "QUERY ACTLOG");
  std::string text(actlog.begin(), actlog.end());
  EXPECT_NE(text.find("QJE14061 failed over to REPL1"), std::string::npos) << "the event is stored";
  Bytes reg = AdminRun(replica.port(), "ADM1", "adminpw1", "REGISTER NODE X1 pw1");
  ASSERT_GE(reg.size(), 7u);
  EXPECT_EQ(ToHex(Sub(reg, reg.size() - 7, reg.size())), "ff000c00000000") << "no administrative change";
}
