// Malformed verbs of the later verb families: each closes its own session only, while the
// same verb inside its limits gets its ordinary answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_util.h"

namespace {

std::string Rep(const std::string& hexByte, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += hexByte;
  return s;
}

const std::string kBeginHex = "0004 12 A5";
const std::string kCommitHex = "0006 13 A5 01 00";

struct BadVerb {
  const char* name;
  std::vector<std::string> verbs;  // sent after sign-on
  const char* answer;              // the first answer in hex; null: the session is closed
};

class BadVerbs : public ServerTest {};

}  // namespace

TEST_F(BadVerbs, EachClosesItsSessionOnly) {
  Start("funcbits = 3 6 10 15 23 26 30 37 46\ntxn_group_limit = 4\n");
  // ObjectSignal (0x50000, 38): version 0, hold, id list {0, 8n}, ids from 38.
  const std::string signal4 = "0000 08 A5 00050000 00000046 00 02 0000 0020" + Rep("00", 20) + Rep("EE", 32);
  const std::string signal5 = "0000 08 A5 00050000 0000004E 00 02 0000 0028" + Rep("00", 20) + Rep("EE", 40);
  // ObjRtrvPartial (0x49, 10): backup, mount wait, list of 24-byte entries.
  const std::string partial4 = "006A 49 A5 0B 01 0000 0060" + Rep("EE", 96);
  const std::string partial5 = "0082 49 A5 0B 01 0000 0078" + Rep("EE", 120);
  const BadVerb cases[] = {
      {"hold of as many ids as txnGroupLimit", {kBeginHex, signal4, kCommitHex}, "000613a50202"},
      {"hold of more ids than txnGroupLimit", {kBeginHex, signal5}, nullptr},
      {"partial retrieve of as many objects as txnGroupLimit", {kBeginHex, partial4}, "000613a50202"},
      {"partial retrieve of more objects than txnGroupLimit", {kBeginHex, partial5}, nullptr},
      // LoadToc (0x22200, 56, data from 55): action 5, an id list of 12 bytes, a zero byte.
      {"TOC load with an id list of 12 bytes",
       {"0000 08 A5 00022200 00000044 0002 05 0000 000C 00000000 00" + Rep("00", 31) + Rep("EE", 12) + "00"},
       nullptr},
      // RemoteOpProgress (0x20800, 51, data from 50): a process token of 33 bytes (at most 32).
      {"progress query with a 33-byte token",
       {"0000 08 A5 00020800 00000054 0001 0000 0021" + Rep("00", 32) + Rep("41", 33) + "00"}, nullptr},
      {"group verb one byte short of its fixed part",
       {kBeginHex, "0000 08 A5 00003E00 0000002E" + Rep("00", 34)}, nullptr},
      {"group query of 42 bytes", {kBeginHex, "002A 4E A5" + Rep("00", 38)}, nullptr},
      // CSQryPending (0x20, 20): node, address type 1, hl "127.0.0.1", ll of 33 bytes (at most 32).
      {"pending-schedule query with a 33-byte port",
       {"0043 20 A5 0000 0005 00000001 0005 0009 000E 0021 4E4F444531 3132372E302E302E31" + Rep("35", 33)},
       nullptr},
      // CSStartOp (0x22, 19): a schedule name of 65 bytes (at most 64), node behind it.
      {"schedule start with a 65-byte schedule name",
       {"0059 22 A5 0041 0005 0000 0041" + Rep("00", 7) + Rep("53", 65) + "4E4F444531"}, nullptr},
      // RestoreQry (0x62, 20): a node name of 65 bytes.
      {"restart-record query with a 65-byte node name",
       {kBeginHex, "0055 62 A5 0000 0041 0041 0000" + Rep("00", 8) + Rep("4E", 65)}, nullptr},
      // ProxyNodeBegin (0x31100, 31): a target node name of 65 bytes.
      {"proxy begin with a 65-byte target name",
       {"0000 08 A5 00031100 00000060 01 0000 0041 0041 0000" + Rep("00", 10) + Rep("54", 65)}, nullptr},
      // AdmCmd (0xF0, 10): a command text of 20 bytes announced, 5 there.
      {"administrative command running past the verb", {"000F F0 A5 0000 0014 01 00 5155455259"}, nullptr},
  };
  for (const BadVerb& b : cases) {
    Conn c;
    SignedOn(&c);
    for (const std::string& v : b.verbs) ASSERT_TRUE(c.Send(Hex(v))) << b.name;
    if (b.answer) {
      Bytes v;
      ASSERT_TRUE(c.Recv(&v)) << b.name;
      EXPECT_EQ(ToHex(v), b.answer) << b.name;
      ASSERT_TRUE(c.Send(Hex("0004 18 A5"))) << b.name;
      ASSERT_TRUE(c.Recv(&v)) << b.name << ": the session goes on";
      EXPECT_EQ(ToHex(v), "000418a5") << b.name;
    } else {
      EXPECT_TRUE(c.ClosedByPeer()) << b.name;
    }
  }
  EXPECT_NE(srv_.Log().find("wrong length"), std::string::npos) << "refusals are logged";
  Conn ok;
  SignedOn(&ok);
  EXPECT_EQ(Txn(&ok, {}), "000613a50100") << "the server lives on";
}
