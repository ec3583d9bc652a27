// The real storage-standin program on a loopback port, driven with raw verbs.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

#include "common/com/wire/sharedvals.h"
#include "peers/server/codec/svverb.h"
#include "server_util.h"

namespace {

// Settings shared by the tests of the Standin fixture; a test's own lines are appended after them.
// The three nodes cover a normal sign-on, a locked node and an expired password, and each has its
// entry in the password list below.
const char* kBase =
    "server_name = STANDIN1\n"
    "funcbits = 6 10 23 26\n"
    "node NODE1\n"
    "node LOCKED1 locked\n"
    "node OLDPW expired\n";
const char* kPasswords = "NODE1 secret1\nLOCKED1 pw1\nOLDPW oldpw123\n";

// Fixture with one temporary folder and one server process per test. Start may be called again
// within a test: it works on the same folder, so what an earlier run committed is still there. The
// folder is declared before the server because members are destroyed in reverse order, which ends
// the server object before its folder goes.
class Standin : public ::testing::Test {
 protected:
  void Start(const std::string& extra = "") {
    // ASSERT leaves just this helper when it fails; the calling test runs on, so its own first
    // check on the connection fails as well.
    ASSERT_TRUE(srv_.Start(tmp_.path(), kBase + extra, kPasswords)) << srv_.Log();
  }
  void SignedOn(Conn* c, SignOnOpts o = {}) { SignedOnAt(c, srv_.port(), srv_, o); }
  // One transaction; returns the server's EndTxn answer in hex.
  std::string Txn(Conn* c, const std::vector<Bytes>& verbs) { return TxnAnswer(c, verbs); }
  TempDir tmp_;
  ServerProc srv_;
};

Bytes ExtData(const std::string& s) { return ExtDataOf(Str(s)); }

const Bytes& kBackQryAll = kBackQryHome;

}  // namespace

// Port 0 picks a free port that the client's TCPPORT takes (1 to 32767), for the server
// and for its agents, on every start.
TEST(StandinPort, AnEphemeralPortIsOneTheClientTakes) {
  // A server that simply kept the system's choice for port 0 could land in the range by luck,
  // hence several starts. Linux by default hands out such ports from 32768 upward, which is beyond
  // the upper bound checked here.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    TempDir tmp;
    ServerProc srv;
    ASSERT_TRUE(srv.Start(tmp.path(), std::string(kBase) + "port = 0\nagent SA1\n", kPasswords)) << srv.Log();
    EXPECT_GE(srv.port(), 1024) << srv.Log();
    EXPECT_LE(srv.port(), 32767) << srv.Log();
    EXPECT_GE(srv.AgentPort("SA1"), 1024) << srv.Log();
    EXPECT_LE(srv.AgentPort("SA1"), 32767) << srv.Log();
    Conn c;
    EXPECT_TRUE(c.Open(srv.port()));
  }
}

TEST_F(Standin, IdentifyRespMatchesTheTable) {
  Start();
  Conn c;
  ASSERT_TRUE(c.Open(srv_.port()));
  ASSERT_TRUE(c.Send(Hex("0004 1D A5")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  // The fixed part has 45 bytes, followed by the server name STANDIN1 with 8 and the platform name
  // STANDIN-LINUX with 13. The sum is 66, the 0x0042 at the head of the verb.
  ASSERT_EQ(v.size(), 45u + 8 + 13);
  EXPECT_EQ(ToHex(Bytes(v.begin(), v.begin() + 6)), "00421ea56615");
  EXPECT_GE(Be16(v, 6), 2024);
  // These are the two name fields {0, 8} and {8, 13}, the level as four 16-bit numbers, and the
  // function bits. Bits count from the high end of the first byte: bit 6 gives 02, bit 10 gives 20
  // in the second byte, bit 23 gives 01 in the third and bit 26 gives 20 in the fourth, which
  // makes 02200120.
  EXPECT_EQ(ToHex(Bytes(v.begin() + 13, v.begin() + 45)),
            "00000008" "0008000d" "0007000100010000" "02200120000000000000000000000000");
  EXPECT_EQ(std::string(v.begin() + 45, v.end()), "STANDIN1STANDIN-LINUX");
}

TEST_F(Standin, TheAnnouncedServerLevelIsConfigured) {
  Start("server_level = 4.2.0.3\n");
  Conn c;
  ASSERT_TRUE(c.Open(srv_.port()));
  ASSERT_TRUE(c.Send(Hex("0004 1D A5")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(v.size(), 45u + 8 + 13);
  EXPECT_EQ(ToHex(Bytes(v.begin() + 21, v.begin() + 29)), "0004000200000003");
}

TEST_F(Standin, SignOnResponsesCarryTheSessionSettings) {
  Start("txn_group_limit = 77\ncomm_timeout = 40\n");
  Conn c;
  ASSERT_TRUE(c.Open(srv_.port()));
  SignOnResult r;
  ASSERT_TRUE(SignOn(&c, {}, &r));
  ASSERT_EQ(r.eresp.size(), 193u + 125);
  EXPECT_EQ(r.eresp[4], 0);
  // The first four bytes are a field {0, 125}, the variable part behind the 193 fixed bytes; the
  // next four are comm_timeout, 40 or 0x28.
  EXPECT_EQ(ToHex(Bytes(r.eresp.begin() + 5, r.eresp.begin() + 13)), "0000007d00000028");
  EXPECT_EQ(r.eresp[22], 2);
  EXPECT_EQ(Be16(r.eresp, 23), 193);
  EXPECT_NE(Be32(r.eresp, 25), 0u) << "parent affinity id";
  ASSERT_EQ(r.resp.size(), 18u + 7);
  // The last two of the 18 fixed bytes are txn_group_limit, 77 or 0x4D. The leading 0x0019 is 25,
  // the fixed part plus seven variable bytes.
  EXPECT_EQ(ToHex(Bytes(r.resp.begin(), r.resp.begin() + 18)), "00191ca50000000700020303010101010"
                                                               "04d");
  EXPECT_EQ(r.authCode, 1);
}

// One sign-on attempt and its outcome. signOnRc is the answer to the sign-on itself; a nonzero
// value ends the exchange there, and authCode is then expected as 0xFF because no authentication
// result arrives. Otherwise authCode is 1 for success, 2 for a wrong password and 3 for an expired
// one.
struct AuthCase {
  const char* name;
  std::string extra;
  SignOnOpts o;
  uint8_t signOnRc, authCode;
};

TEST_F(Standin, SignOnAndAuthenticationOutcomes) {
  auto opts = [](std::string node, std::string pw, uint8_t type, bool aes, bool ex) {
    SignOnOpts o;
    o.node = node;
    o.password = pw;
    o.sessType = type;
    o.aes = aes;
    o.ex = ex;
    return o;
  };
  const AuthCase cases[] = {
      {"DES, Ex form", "", opts("NODE1", "secret1", 4, false, true), 0, 1},
      {"password case does not matter", "", opts("node1", "SECRET1", 4, false, true), 0, 1},
      {"wrong password", "", opts("NODE1", "secret2", 4, false, true), 0, 2},
      {"AES, plain form", "funcbits = 6 23 26 34 49\n", opts("NODE1", "secret1", 4, true, false), 0, 1},
      {"AES asked, server without bit 49 stays DES", "funcbits = 6 23 26 34\n", opts("NODE1", "secret1", 4, false, false), 0, 1},
      {"AES wrong password", "funcbits = 6 23 26 34 49\n", opts("NODE1", "nope", 4, true, false), 0, 2},
      {"no enhanced sign-on", "funcbits = 23\n", [&] { auto o = opts("NODE1", "secret1", 4, false, false); o.enhanced = false; return o; }(), 0, 1},
      {"unknown node", "", opts("NOBODY", "x", 4, false, true), 3, 0xFF},
      {"locked node", "", opts("LOCKED1", "pw1", 4, false, true), 11, 0xFF},
      {"expired password", "", opts("OLDPW", "oldpw123", 4, false, true), 0, 3},
      {"expired password, update-verifier session", "", opts("OLDPW", "oldpw123", 3, false, false), 0, 1},
      {"scheduled session uses the Ex form", "", opts("NODE1", "secret1", 5, false, true), 0, 1},
  };
  for (const AuthCase& c : cases) {
    // Restarts the server for each case, since the function bits that decide the sign-on form are
    // read from the configuration.
    Start(c.extra);
    Conn conn;
    ASSERT_TRUE(conn.Open(srv_.port())) << c.name;
    SignOnResult r;
    ASSERT_TRUE(SignOn(&conn, c.o, &r)) << c.name << "\n" << srv_.Log();
    EXPECT_EQ(r.signOnRc, c.signOnRc) << c.name;
    EXPECT_EQ(r.authCode, c.authCode) << c.name;
    // A refused sign-on or a wrong password ends the connection. An expired password, code 3, is
    // left out of this check: the server closes that session later, when it asks for something it
    // may not do.
    if (c.signOnRc != 0 || c.authCode == 2) {
      EXPECT_TRUE(conn.ClosedByPeer()) << c.name;
    }
  }
}

TEST_F(Standin, NoAuthenticationStillSendsAResult) {
  Start("auth = none\n");
  Conn c;
  ASSERT_TRUE(OpenIdentified(&c, srv_.port()));
  Bytes v;
  Bytes signOn = BasicSignOn();
  // Both sign-on verbs go out before anything is read. The server answers them in order with 0x1F
  // and 0x1C, and with authentication off the result 0x3B follows without a further request from
  // the client.
  ASSERT_TRUE(c.Send(signOn));
  Bytes e2 = SignOnEnh({});
  ASSERT_TRUE(c.Send(e2));
  ASSERT_TRUE(c.Recv(&v) && v[2] == 0x1F);
  ASSERT_TRUE(c.Recv(&v) && v[2] == 0x1C);
  EXPECT_EQ(v[15], 0) << "authentication none";
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(v.size(), 44u);
  EXPECT_EQ(v[2], 0x3B);
  EXPECT_EQ(v[18], 1);
}

// A Ping is answered wherever the server waits for the client's next request: before
// Identify (the first verb of all), before SignOn and once signed on.
TEST_F(Standin, PingIsAnsweredAtEveryIdlePoint) {
  // Without authentication the whole sign-on can be sent by hand, which lets the test put a Ping
  // between its steps.
  Start("auth = none\n");
  Conn c;
  ASSERT_TRUE(c.Open(srv_.port()));
  const Bytes ping = Hex("0004 18 A5");
  Bytes v;
  // Two Pings in a row show that the first one does not count as the opening verb: the server goes
  // on waiting for Identify.
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(c.Send(ping));
    ASSERT_TRUE(c.Recv(&v)) << "Ping " << i << " before Identify";
    EXPECT_EQ(ToHex(v), "000418a5");
  }
  ASSERT_TRUE(c.Send(Hex("0004 1D A5")));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(v[2], 0x1E);
  ASSERT_TRUE(c.Send(ping));
  ASSERT_TRUE(c.Recv(&v)) << "Ping before SignOn";
  EXPECT_EQ(ToHex(v), "000418a5");
  ASSERT_TRUE(c.Send(BasicSignOn()) && c.Send(SignOnEnh({})));
  ASSERT_TRUE(c.Recv(&v) && v[2] == 0x1F);
  ASSERT_TRUE(c.Recv(&v) && v[2] == 0x1C);
  ASSERT_TRUE(c.Recv(&v) && v[2] == 0x3B);
  EXPECT_EQ(v[18], 1) << "signed on";
  ASSERT_TRUE(c.Send(ping));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "000418a5");
  EXPECT_EQ(Txn(&c, {kFsAdd}), kOk) << "the session goes on";
}

TEST_F(Standin, SimpleAuthentication) {
  Start("auth = simple\n");
  for (const char* pw : {"SECRET1", "WRONG"}) {
    Conn c;
    ASSERT_TRUE(OpenIdentified(&c, srv_.port()));
    Bytes v;
    Bytes signOn = BasicSignOn();
    Bytes e2 = SignOnEnh({});
    ASSERT_TRUE(c.Send(signOn) && c.Send(e2));
    ASSERT_TRUE(c.Recv(&v) && c.Recv(&v));
    EXPECT_EQ(v[15], 2) << "authentication simple";
    // The password sits in a slot of fixed size, filled with zeros up to 64 bytes. With the 23
    // fixed bytes (0x17 in the verb) the whole verb comes to 87 bytes, which is stored at offset 8
    // because extended verbs keep their length there.
    Bytes slot(64, 0);
    std::copy(pw, pw + strlen(pw), slot.begin());
    Bytes sa = Hex("0000 08 A5 003D0000 00000000 01 0017 0000 0040 0000 0000");
    sa.insert(sa.end(), slot.begin(), slot.end());
    Put32(&sa, 8, static_cast<uint32_t>(sa.size()));
    ASSERT_TRUE(c.Send(sa));
    ASSERT_TRUE(c.Recv(&v));
    ASSERT_EQ(v[2], 0x3B);
    EXPECT_EQ(v[18], std::string(pw) == "SECRET1" ? 1 : 2) << pw;
  }
}

TEST_F(Standin, EndTxnIsAnsweredInKind) {
  Start();
  Conn c;
  SignedOn(&c);
  EXPECT_EQ(Txn(&c, {}), kOk);
  // The enhanced form is answered with the enhanced form.
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(Hex("001C 3C A5 01 0000 00 0000 0000 0001 00000000 00000000 000000000000")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "001c3ca5" "01" "0000" "00" "0000" "0000" "0001" "00000000" "00000000" "000000000000");
  // A client abort is answered with an abort carrying its reason.
  ASSERT_TRUE(FirstAnswer(&c, Hex("0006 13 A5 02 29"), &v));
  EXPECT_EQ(ToHex(v), "000613a50229");
  // Ping and the server time outside a transaction.
  ASSERT_TRUE(c.Send(Hex("0004 18 A5")));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "000418a5");
  ASSERT_TRUE(c.Send(Hex("0004 B6 A5")));
  ASSERT_TRUE(c.Recv(&v));
  // A short verb of 18 bytes, checked by size and code alone since the time in it changes with
  // every run.
  EXPECT_EQ(v.size(), 18u);
  EXPECT_EQ(v[2], 0xB7);
}

TEST_F(Standin, FileSpaceAddQueryAndDuplicate) {
  Start();
  Conn c;
  SignedOn(&c);
  EXPECT_EQ(Txn(&c, {kFsAdd}), kOk);
  EXPECT_EQ(Txn(&c, {kFsAdd}), "000613a50213") << "an existing name is refused with reason 19";
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(Hex("0011 B3 A5 0000 0000 0000 0005 2F686F6D65")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(v[2], 0xBC);
  ASSERT_EQ(Be16(v, 5), 118);
  EXPECT_EQ(FieldOf(v, 7, 118), Str("/home"));
  EXPECT_EQ(Be32(v, 11), 1u);
  EXPECT_EQ(FieldOf(v, 15, 118), Str("EXT4"));
  EXPECT_EQ(FieldOf(v, 19, 118), Hex("0001020304050607"));
  EXPECT_EQ(v[23], '/');
  // Two 64-bit numbers: the occupancy 0x1000 at 40 and the capacity 0x2000 at 48.
  EXPECT_EQ(ToHex(Bytes(v.begin() + 40, v.begin() + 56)), "00000000000010000000000000002000");
  // Fourteen zero bytes, that is 28 hex digits, cover two dates of seven bytes: the backup start
  // at 26 and the backup completion at 33.
  EXPECT_EQ(ToHex(Bytes(v.begin() + 26, v.begin() + 40)), std::string(28, '0')) << "never backed up";
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kOk);
  // A pattern that matches nothing ends with vote 2, reason 2.
  ASSERT_TRUE(FirstAnswer(&c, Hex("000F B3 A5 0000 0000 0000 0003 2F7573"), &v));
  EXPECT_EQ(ToHex(v), "000613a50202");
}

TEST_F(Standin, PolicyQueryHasTheDefaultClass) {
  Start();
  Conn c;
  SignedOn(&c);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(Hex("0008 A0 A5 0000 0000")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(v[2], 0xA1);
  Bytes d = FieldOf(v, 4, 8);
  // Walk the top-level items: lengths must tile the data exactly.
  size_t pos = 0;
  int classes = 0;
  std::string defaultName;
  // An item is a 16-bit length that includes its own four-byte header, a 16-bit code and then the
  // value. The check for at least 4 matters to the loop itself: a length of zero would never move
  // the position forward.
  while (pos + 4 <= d.size()) {
    uint16_t len = Be16(d, pos), code = Be16(d, pos + 2);
    ASSERT_GE(len, 4);
    ASSERT_LE(pos + len, d.size());
    if (code == 3000) classes++;
    if (code == 2040) defaultName.assign(d.begin() + static_cast<long>(pos + 4), d.begin() + static_cast<long>(pos + len));
    pos += len;
  }
  // The loop also stops when one to three bytes are left over, so this comparison is what proves
  // that the items fill the data to the end.
  EXPECT_EQ(pos, d.size());
  EXPECT_EQ(classes, 1);
  EXPECT_EQ(defaultName, "STANDARD");
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kOk);
}

TEST_F(Standin, BackupQueryAndRestoreReturnTheSameBytes) {
  Start();
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {kBackInsF, ExtData("hello "), ExtData("world")}), kOk);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(kBackQryAll));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(v[2], 0x59);
  EXPECT_EQ(Be32(v, 4), 1u);
  EXPECT_EQ(v[8], 1);
  EXPECT_EQ(FieldOf(v, 9, 94), Str("/home/u/"));
  EXPECT_EQ(FieldOf(v, 13, 94), Str("f"));
  EXPECT_EQ(FieldOf(v, 74, 94), Hex("00112233445566778899"));
  EXPECT_EQ(v[58], 1) << "active";
  // The object id is 64 bits wide and read as two halves. The retrieve verb below carries them in
  // the same order behind its ten fixed bytes, which gives the length 0x12, or 18.
  uint32_t idHi = Be32(v, 29), idLo = Be32(v, 33);
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kOk);

  Bytes rtrv = Hex("0012 48 A5 0B 01 0000 0008 0000000000000000");
  Put32(&rtrv, 10, idHi);
  Put32(&rtrv, 14, idLo);
  ASSERT_TRUE(FirstAnswer(&c, rtrv, &v));
  ASSERT_EQ(v.size(), 12u);
  EXPECT_EQ(v[2], 0x50);
  EXPECT_EQ(Be32(v, 8), idLo);
  std::string data;
  // The object's data may come back in a different number of verbs than it was sent in, so the
  // pieces are joined. The loop ends at the first verb that is not extended, and the fixed limit
  // keeps the test from reading forever.
  for (int i = 0; i < 10; i++) {
    ASSERT_TRUE(c.Recv(&v));
    if (v[2] != 8) break;
    // Byte 2 is 8 for all extended verbs; the real code is the 32-bit number at offset 4.
    ASSERT_EQ(Be32(v, 4), 0x100u);
    data.append(v.begin() + 12, v.end());
  }
  EXPECT_EQ(data, "hello world");
  ASSERT_EQ(v.size(), 13u);
  EXPECT_EQ(v[2], 0x51);
  EXPECT_EQ(v[12], 0) << "object complete";
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kOk);
}

TEST_F(Standin, VersionsArePrunedAtCommit) {
  Start("vere = 2\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  // Three commits of one name leave two inactive versions and an active one. vere = 2 counts the
  // active version too, so one inactive version has to go.
  for (const char* s : {"one", "two", "three"}) ASSERT_EQ(Txn(&c, {kBackInsF, ExtData(s)}), kOk);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(kBackQryAll));
  Bytes v;
  std::vector<uint8_t> states;
  // The loop condition also receives the closing EndTxn and leaves it in v, where the check below
  // finds it. No further read is needed before the next transaction.
  for (int i = 0; i < 10 && c.Recv(&v) && v[2] == 0x59; i++) states.push_back(v[58]);
  EXPECT_EQ(states, (std::vector<uint8_t>{2, 1})) << "one inactive and the active version remain";
  EXPECT_EQ(ToHex(v), kOk);
  // A backup delete makes the active version inactive and keeps verd = 1 version.
  Bytes del = ShortVerb(0x8C, 21, {{9, Str("/home/u/")}, {13, Str("f")}});
  Put32(&del, 4, 1);
  del[8] = 1;
  Put32(&del, 17, 1);
  ASSERT_EQ(Txn(&c, {del}), kOk);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(kBackQryAll));
  states.clear();
  for (int i = 0; i < 10 && c.Recv(&v) && v[2] == 0x59; i++) states.push_back(v[58]);
  EXPECT_EQ(states, (std::vector<uint8_t>{2}));
}

// One malformed exchange. The hex text may hold several verbs, which are sent in one piece;
// signOnFirst tells whether they follow a full sign-on or are the first bytes on a bare
// connection.
struct BadInput {
  const char* name;
  bool signOnFirst;
  std::string hex;
};

TEST_F(Standin, ProtocolErrorsCloseTheSessionOnly) {
  Start();
  const BadInput cases[] = {
      {"bad magic", false, "0004 1D A4"},
      {"verb out of sequence before Identify", false, "0004 12 A5"},
      {"short length below its header", false, "0002 1D A5"},
      {"oversized short verb", true, "FFFF 07 A5"},
      {"field outside the verb", true, "0004 12 A5  000C A0 A5 0000 0064 41424344"},
      {"object verb outside a transaction", true, "003E 8D A5 00000001 01 0000 0008 0008 0001 00000001 00000001 0000 0000 0009 000A 00000000 0000000B 00 01 2F686F6D652F752F 66 00112233445566778899"},
      {"data without an object", true, "0004 12 A5  0000 08 A5 00000100 0000000D 41"},
      {"CRC verb for another verb", true, "0000 08 A5 00030000 00000015 00 00000000 00000013  0004 12 A5"},
      {"CRC mismatch", true, "0000 08 A5 00030000 00000015 00 12345678 00000012  0004 12 A5"},
      {"three CRC verbs in a row", true,
       "0000 08 A5 00030000 00000015 01 00000000 00030000 0000 08 A5 00030000 00000015 01 00000000 00030000"
       "0000 08 A5 00030000 00000015 01 00000000 00000012"},
      {"truncated verb then close", true, "0020 A0 A5 00"},
  };
  for (const BadInput& b : cases) {
    Conn c;
    if (b.signOnFirst) SignedOn(&c);
    else ASSERT_TRUE(c.Open(srv_.port()));
    // The field case claims 0x64, or 100, bytes of data in a verb that carries four. The case of a
    // CRC verb for another verb announces code 0x13 while 0x12 follows, and the mismatch case
    // names the right verb with a wrong checksum.
    ASSERT_TRUE(c.Send(Hex(b.hex))) << b.name;
    // The verb announces 0x20, or 32, bytes and just five are sent, so the server is still waiting
    // and has nothing to refuse. The test hangs up instead; the fresh session after the loop shows
    // that the server got over it.
    if (std::string(b.name) == "truncated verb then close") {
      c.Close();
      continue;
    }
    EXPECT_TRUE(c.ClosedByPeer()) << b.name;
  }
  // The server lives on.
  Conn ok;
  SignedOn(&ok);
  EXPECT_EQ(Txn(&ok, {}), kOk);
}

TEST_F(Standin, CrcModeTwoProtectsEveryVerb) {
  Start("crc_mode = 2\n");
  Conn c;
  SignedOn(&c);
  ASSERT_FALSE(c.lastCrc.empty()) << "AuthResultEx comes behind a CRC verb";
  // BeginTxn behind a correct CRC verb: CRC(00 04 12 A5) = 0x512B8A65, worked out by hand.
  ASSERT_TRUE(c.Send(Hex("0000 08 A5 00030000 00000015 00 512B8A65 00000012")));
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(kCommit));  // unprotected verbs are accepted too
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kOk);
  ASSERT_EQ(c.lastCrc.size(), 21u);
  EXPECT_EQ(c.lastCrc[12], 0);
  // The checksum runs over the complete verb with its four-byte header, not just its body. The CRC
  // verb itself is 21 bytes long, with the checksum at 13 and the code of the verb it protects at
  // 17.
  EXPECT_EQ(Be32(c.lastCrc, 13), sv::Crc32(v.data(), v.size()));
  EXPECT_EQ(Be32(c.lastCrc, 17), 0x13u);
}

TEST_F(Standin, SignOffAndConnectionLossRollBack) {
  Start();
  {
    Conn c;
    SignedOn(&c);
    ASSERT_TRUE(c.Send(kBeginTxn));
    ASSERT_TRUE(c.Send(kFsAdd));
    // Sign-off with a transaction still open. The next block leaves its transaction open too but
    // drops the connection without a word when its scope ends; neither may leave the file space
    // behind.
    ASSERT_TRUE(c.Send(Hex("0004 14 A5")));
    EXPECT_TRUE(c.ClosedByPeer());
  }
  {
    Conn c;
    SignedOn(&c);
    ASSERT_TRUE(c.Send(kBeginTxn));
    ASSERT_TRUE(c.Send(kFsAdd));
  }
  Conn c;
  SignedOn(&c);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(Hex("000C B3 A5 0000 0000 0000 0000")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "000613a50202") << "no file space was committed";
}

// Restores the one object the query finds; returns its data or "none".
static std::string RestoreAll(Conn* c) {
  // Runs the query in one transaction and then retrieves each id it collected in a transaction of
  // its own, in the order of the query. Each object's data is closed with a semicolon, so the
  // result shows both the number of objects and where one ends: two versions read as
  // \"committed;after;\".
  c->Send(kBeginTxn);
  c->Send(kBackQryAll);
  Bytes v;
  std::vector<Bytes> ids;
  // The id has eight bytes at 29. The read that ends the loop takes in the EndTxn, which keeps the
  // connection in step for the retrieves.
  for (int i = 0; i < 20 && c->Recv(&v) && v[2] == 0x59; i++) ids.push_back(Bytes(v.begin() + 29, v.begin() + 37));
  if (ids.empty()) return "none";
  std::string all;
  for (const Bytes& id : ids) {
    Bytes r = Hex("0012 48 A5 0B 01 0000 0008");
    r.insert(r.end(), id.begin(), id.end());
    c->Send(kBeginTxn);
    c->Send(r);
    for (int i = 0; i < 200 && c->Recv(&v); i++) {
      if (v[2] == 8) all.append(v.begin() + 12, v.end());
      if (v[2] == 0x13) break;
    }
    all += ";";
  }
  return all;
}

TEST_F(Standin, KillDuringATransactionLosesOnlyThatTransaction) {
  Start();
  {
    Conn c;
    SignedOn(&c);
    ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
    ASSERT_EQ(Txn(&c, {kBackInsF, ExtData("committed")}), kOk);
    ASSERT_TRUE(c.Send(kBeginTxn));
    ASSERT_TRUE(c.Send(kBackInsF));
    ASSERT_TRUE(c.Send(ExtData("half")));
    ASSERT_TRUE(c.Send(Hex("0004 18 A5")));  // the ping answer shows the data was read
    Bytes v;
    ASSERT_TRUE(c.Recv(&v));
    // SIGKILL can't be caught, so the server gets no chance to roll back or tidy up. What the
    // restart finds is exactly what was on disk.
    srv_.Kill(SIGKILL);
  }
  ASSERT_TRUE(srv_.Restart()) << srv_.Log();
  Conn c;
  SignedOn(&c);
  EXPECT_EQ(RestoreAll(&c), "committed;");
  ASSERT_EQ(Txn(&c, {kBackInsF, ExtData("after")}), kOk) << "the content file goes on after a restart";
  EXPECT_EQ(RestoreAll(&c), "committed;after;");
}

TEST_F(Standin, CrashBetweenSyncAndCommitCommitsNothing) {
  // The fault ends the process at the first commit, so the client sees the connection close and
  // never gets an EndTxn answer.
  Start("fault exit_before_commit 1\n");
  {
    Conn c;
    SignedOn(&c);
    ASSERT_TRUE(c.Send(kBeginTxn));
    ASSERT_TRUE(c.Send(kFsAdd));
    ASSERT_TRUE(c.Send(kCommit));
    EXPECT_TRUE(c.ClosedByPeer());
  }
  // Started on the same folder but without the fault line. The data is what the first process
  // left, and this server can commit again.
  ASSERT_TRUE(srv_.Start(tmp_.path(), kBase, kPasswords));
  Conn c;
  SignedOn(&c);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(Hex("000C B3 A5 0000 0000 0000 0000")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "000613a50202");
}

TEST_F(Standin, FaultTableAbortsTheCommit) {
  Start("fault txn_abort 27\n");
  Conn c;
  SignedOn(&c);
  // The configured reason 27 comes back as 0x1B behind vote 2.
  EXPECT_EQ(Txn(&c, {kFsAdd}), "000613a5021b");
}

TEST_F(Standin, PasswordUpdateOnAnExpiredNode) {
  Start();
  {
    Conn c;
    SignOnOpts o;
    o.node = "OLDPW";
    o.password = "oldpw123";
    // An expired password yields authentication code 1 for this session type; with the default
    // type the result would be 3, as the table of sign-on cases shows.
    o.sessType = 3;
    o.ex = false;
    ASSERT_TRUE(c.Open(srv_.port()));
    SignOnResult r;
    ASSERT_TRUE(SignOn(&c, o, &r));
    ASSERT_EQ(r.authCode, 1);
    Bytes iv(ZOR_DES_ONESHOT_IV, ZOR_DES_ONESHOT_IV + 8);
    // Old and new password travel encrypted under the session key from this sign-on. They are
    // written in capitals because passwords are compared without regard to case, and at eight
    // characters each fills one DES block.
    Bytes oldV = DesCbcWhole(r.sessionKey, iv, Str("OLDPW123"), true);
    Bytes newV = DesCbcWhole(r.sessionKey, iv, Str("NEWPW456"), true);
    EXPECT_EQ(Txn(&c, {ShortVerb(0xDA, 12, {{4, oldV}, {8, newV}})}), kOk);
  }
  SignOnOpts o;
  o.node = "OLDPW";
  o.password = "newpw456";
  Conn c;
  // The proof of the update is a sign-on with the new password on another connection, in lower
  // case and with the default session type, which the expired password could not complete.
  SignedOn(&c, o);
}

TEST_F(Standin, OpenRegistrationCreatesTheNode) {
  Start("open_registration = yes\n");
  {
    Conn c;
    ASSERT_TRUE(c.Open(srv_.port()));
    SignOnOpts o;
    o.node = "NEWNODE";
    SignOnResult r;
    ASSERT_TRUE(SignOn(&c, o, &r));
    // The return code is the same 3 as for an unknown node on a closed server. What tells the
    // client that it may register is byte 9 of the answer, 1 here and 2 in the response checked
    // for a normal configuration.
    EXPECT_EQ(r.signOnRc, 3);
    EXPECT_EQ(r.resp[9], 1) << "open registration";
  }
  {
    Conn c;
    ASSERT_TRUE(c.Open(srv_.port()));
    SignOnOpts o;
    o.node = "NEWNODE";
    // This session type is let in although the node does not exist yet. The registration verb sent
    // on it supplies the password that the last sign-on of the test uses.
    o.sessType = 2;
    SignOnResult r;
    ASSERT_TRUE(SignOn(&c, o, &r));
    ASSERT_EQ(r.signOnRc, 0);
    EXPECT_EQ(Txn(&c, {ShortVerb(0xDD, 12, {{4, Str("PASSW0RD")}, {8, Str("me")}})}), kOk);
  }
  SignOnOpts o;
  o.node = "NEWNODE";
  o.password = "passw0rd";
  Conn c;
  SignedOn(&c, o);
}

TEST_F(Standin, ConcurrentSessionsCommitIndependently) {
  Start();
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start and each thread writes its own element,
  // so no lock is needed. A thread whose sign-on fails returns early and leaves an empty string,
  // which the comparison after the joins reports.
  std::vector<std::string> answers(4);
  for (int i = 0; i < 4; i++) {
    threads.emplace_back([&, i] {
      Conn c;
      SignOnResult r;
      if (!c.Open(srv_.port()) || !SignOn(&c, {}, &r)) return;
      Bytes add = ShortVerb(0xB0, 35, {{4, Str("/fs" + std::to_string(i))}});
      add[16] = '/';
      answers[static_cast<size_t>(i)] = Txn(&c, {add});
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& a : answers) EXPECT_EQ(a, kOk);
  Conn c;
  SignedOn(&c);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(Hex("000D B3 A5 0000 0000 0000 0001 18")));
  Bytes v;
  // A set hides repeated ids, so an id given out twice would show up as a missing number in the
  // comparison with 1 to 4.
  std::set<uint32_t> ids;
  for (int i = 0; i < 10 && c.Recv(&v) && v[2] == 0xBC; i++) ids.insert(Be32(v, 11));
  EXPECT_EQ(ids, (std::set<uint32_t>{1, 2, 3, 4})) << "unique file-space ids";
}

// Several large-buffer data verbs of pseudo-random bytes, restored byte for byte; once with
// the data verbs behind CRC verbs (CRC mode 1), once without.
TEST_F(Standin, LargeObjectRoundTrip) {
  for (const char* mode : {"crc_mode = 0\n", "crc_mode = 1\n"}) {
    TempDir dir;
    ServerProc srv;
    ASSERT_TRUE(srv.Start(dir.path(), std::string(kBase) + "funcbits = 5 6 10 23 26\n" + mode, kPasswords));
    Conn c;
    SignOnOpts o;
    o.large = true;
    ASSERT_TRUE(c.Open(srv.port()));
    SignOnResult r;
    ASSERT_TRUE(SignOn(&c, o, &r));
    ASSERT_EQ(r.authCode, 1);
    ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
    std::string want;
    uint32_t x = 12345;
    for (int i = 0; i < 3 * 1048576 + 777; i++) {
      // A fixed seed makes the bytes the same on each run, and unsigned overflow wraps by
      // definition. The byte is taken from bit 16 upward because the low bits of such a generator
      // repeat after a short period.
      x = x * 1103515245u + 12345u;
      want.push_back(static_cast<char>(x >> 16));
    }
    bool crc = std::string(mode) == "crc_mode = 1\n";
    Bytes ins = kBackInsF;
    Put32(&ins, 37, 4u << 20);  // a size estimate that covers the data
    ASSERT_TRUE(c.Send(kBeginTxn));
    ASSERT_TRUE(c.Send(ins));
    // The payload is 12 bytes short of 1 MiB so that a verb with its header is exactly 1 MiB long.
    // The 3146505 bytes therefore go out as three full verbs and a fourth with 813 bytes.
    for (size_t off = 0; off < want.size(); off += 1048576 - 12) {
      Bytes v = ExtData(want.substr(off, 1048576 - 12));
      if (crc) {
        // The checksum at 13 is filled in per verb, while the code at 17 is already that of the
        // data verb, 0x100. The CRC verb has to be sent immediately before the verb it protects.
        Bytes cv = Hex("0000 08 A5 00030000 00000015 00 00000000 00000100");
        Put32(&cv, 13, sv::Crc32(v.data(), v.size()));
        ASSERT_TRUE(c.Send(cv));
      }
      ASSERT_TRUE(c.Send(v));
    }
    ASSERT_TRUE(c.Send(kCommit));
    Bytes v;
    ASSERT_TRUE(c.Recv(&v));
    ASSERT_EQ(ToHex(v), kOk) << mode;
    std::string got = RestoreAll(&c);
    // The extra byte is the semicolon that RestoreAll puts behind an object.
    ASSERT_EQ(got.size(), want.size() + 1) << mode;
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 3 MiB.
    EXPECT_TRUE(got.compare(0, want.size(), want) == 0) << mode;
  }
}

TEST_F(Standin, ArchiveInsertQueryRetrieveAndDelete) {
  Start();
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  // ArchIns of /home/u/ + f with the description "monthly", copy group 2, class 1.
  Bytes archIns = Hex(
      "0041 89 A5  00000001  01  0000 0008  0008 0001  00000002  00000001  0000 0000  0009 0007  0010 0002"
      "00000000 00000004  00  01  2F686F6D652F752F  66  6D6F6E74686C79  AABB");
  ASSERT_EQ(Txn(&c, {archIns, ExtData("arch")}), kOk) << srv_.Log();
  // ArchQry: file space 1, any type, /home/u/ and any name, description pattern "mon*".
  Bytes qry = Hex(
      "004F 89 A5  0000 0000  00000001  FE  0000 0008  0008 0001  00000000  00000000  0000 0000  00"
      "00000000000000 00000000000000 00000000000000 00000000000000  0009 0004  00"
      "2F686F6D652F752F  18  6D6F6E18");
  // The template above is turned into an archive query here. Its length is then taken from the
  // real size: 67 fixed bytes, 8 for the path, 1 for the name pattern and 4 for the description
  // pattern make 80.
  qry[2] = 0x46;
  Put16(&qry, 0, static_cast<uint16_t>(qry.size()));
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(qry));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(v[2], 0xC3);
  EXPECT_EQ(FieldOf(v, 72, 97), Str("monthly"));
  EXPECT_EQ(FieldOf(v, 77, 97), Hex("AABB"));
  EXPECT_EQ(Be32(v, 17), 2u);
  Bytes id(v.begin() + 29, v.begin() + 37);
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kOk);
  // Retrieve from the archive repository.
  Bytes r = Hex("0012 48 A5 0A 01 0000 0008");
  r.insert(r.end(), id.begin(), id.end());
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(r));
  std::string data = RetrievedData(&c, &v);
  EXPECT_EQ(data, "arch");
  // ArchDel by id, then the query finds nothing; a second delete is refused with reason 2.
  Bytes del = Hex("000C 88 A5");
  del.insert(del.end(), id.begin(), id.end());
  // The object must be read back before this point: after the delete its id is unknown, so a
  // repeated delete and the query both end with reason 2.
  ASSERT_EQ(Txn(&c, {del}), kOk);
  EXPECT_EQ(Txn(&c, {del}), "000613a50202");
  ASSERT_TRUE(FirstAnswer(&c, qry, &v));
  EXPECT_EQ(ToHex(v), "000613a50202");
}

// No-query restore of two objects with a group limit of 1: two sub-transactions, each ended
// by EndTxn and answered by EndTxnResp, then EndNoQueryRestore.
TEST_F(Standin, NoQueryRestoreInSubTransactions) {
  Start("txn_group_limit = 1\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  Bytes insG = kBackInsF;
  // The index is counted from the end of the 62-byte verb: 10 bytes of object info and the
  // one-letter name before them leave 51, which is also 43 fixed bytes plus the 8 of the path.
  insG[0x3E - 10 - 1] = 'g';  // the name part "f" becomes "g"
  ASSERT_EQ(Txn(&c, {kBackInsF, ExtData("data-f")}), kOk);
  ASSERT_EQ(Txn(&c, {insG, ExtData("data-g")}), kOk);
  // NoQueryRestore: file space 1, any type, qualifier {8, "/home/u/", 1, 0x18}.
  Bytes nqr = Hex(
      "0047 53 A5  0000 0000  00000001  FE  0000 0000  00000000000000  00 00 00 01  0001 0000  00 00"
      "00000000 00000000  0000 0000  00  00000000000000  0000 0000"
      "0008 2F686F6D652F752F 0001 18");
  // Sent without a BeginTxn. Here the server drives the transactions, and its stream opens with a
  // BeginTxn of its own, the 18 at the head of the expected list.
  ASSERT_TRUE(c.Send(nqr));
  Bytes v;
  std::vector<std::string> seen;
  std::string data;
  for (int i = 0; i < 40; i++) {
    ASSERT_TRUE(c.Recv(&v)) << srv_.Log();
    // Extended verbs carry their code at offset 4 and short ones at byte 2. The list holds the
    // codes in decimal: 197 is 0xC5, 81 is 0x51, 19 is the EndTxn and 85 is the closing 0x55.
    uint32_t code = v[2] == 8 ? Be32(v, 4) : v[2];
    seen.push_back(code == 0x100 ? "data" : std::to_string(code));
    if (code == 0x100) data.append(v.begin() + 12, v.end());
    if (code == 0xC5) {
      EXPECT_EQ(FieldOf(v, 22, 104), Str("/home/u/"));
      EXPECT_EQ(FieldOf(v, 42, 104), Hex("00112233445566778899"));
    }
    if (code == 0x13) {
      // The server waits for this answer before it opens the next sub-transaction; without it the
      // stream would stop after the first object.
      ASSERT_TRUE(c.Send(Hex("0006 54 A5 01 00")));
    }
    if (code == 0x55) {
      EXPECT_EQ(v[4], 0);
      break;
    }
  }
  EXPECT_EQ(data, "data-fdata-g");
  EXPECT_EQ(seen, (std::vector<std::string>{"18", "197", "data", "81", "19", "18", "197", "data", "81", "19", "85"}));
}

TEST_F(Standin, FileSpaceUpdateAndDelete) {
  Start();
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  // FSUpd of file space 1: backup start and complete stamped (0x18), occupancy (0x40) := 0x77.
  Bytes upd = ShortVerb(0xB1, 39, {});
  Put32(&upd, 4, 1);
  Put16(&upd, 8, 0x58);
  Put32(&upd, 27, 0x77);
  ASSERT_EQ(Txn(&c, {upd}), kOk);
  // FSUpdEnhanced renames it (0x01) and sets capacity (0x20).
  Bytes enh = ExtVerb(0x22700, 96, {{27, Str("/home2")}});
  enh[12] = 1;
  Put16(&enh, 13, 96);
  Put32(&enh, 15, 1);
  // The mask decides which fields are applied. Occupancy is not selected here, and the query below
  // still finds the 0x77 that the first update stored.
  Put32(&enh, 23, 0x21);
  Put32(&enh, 52, 0x99);
  ASSERT_EQ(Txn(&c, {enh}), kOk);
  // The same update verb is used again with file space 9, which was never added.
  Put32(&upd, 4, 9);
  EXPECT_EQ(Txn(&c, {upd}), "000613a50202") << "unknown file space";
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(Hex("000C B3 A5 0000 0000 0000 0000")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(v[2], 0xBC);
  EXPECT_EQ(FieldOf(v, 7, 118), Str("/home2"));
  EXPECT_GE(Be16(v, 26), 2024) << "backup start stamped";
  EXPECT_GE(Be16(v, 33), 2024) << "backup complete stamped";
  EXPECT_EQ(Be32(v, 44), 0x77u);
  EXPECT_EQ(Be32(v, 52), 0x99u);
  ASSERT_TRUE(c.Recv(&v));
  // FSDel of everything removes it.
  ASSERT_EQ(Txn(&c, {Hex("0009 B2 A5 00000001 01")}), kOk);
  ASSERT_TRUE(FirstAnswer(&c, Hex("000C B3 A5 0000 0000 0000 0000"), &v));
  EXPECT_EQ(ToHex(v), "000613a50202");
}

TEST_F(Standin, OptionDedupAndEventVerbs) {
  Start("funcbits = 6 10 23 26 46\ndedup = on\n");
  Conn c;
  SignedOn(&c);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(ShortVerb(0xA2, 16, {})));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "000613a50202") << "no option set";
  // The option query ended its transaction with vote 2, so this verb is sent outside one. Its
  // answer has the code of the request plus 0x100.
  Bytes dq = ExtVerb(0x4400, 15, {});
  dq[12] = 1;
  ASSERT_TRUE(c.Send(dq));
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(v.size(), 85u);
  EXPECT_EQ(Be32(v, 4), 0x4500u);
  EXPECT_EQ(v[15], 1) << "dedup on";
  EXPECT_EQ(Be32(v, 33), 1048576u);
  // EventLog needs no answer; the session goes on.
  Bytes ev = ShortVerb(0xE0, 30, {{10, {}}, {14, Str("client event")}});
  Put16(&ev, 4, 14500);
  ASSERT_TRUE(c.Send(ev));
  // The Ping stands in for the missing answer: had the server replied to the event, that reply
  // would be received here in place of the Ping's.
  ASSERT_TRUE(c.Send(Hex("0004 18 A5")));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "000418a5");
}

TEST_F(Standin, IdleAndSurplusSessionsAreClosed) {
  Start("idle_timeout = 1\nmax_sessions = 1\n");
  Conn first;
  SignedOn(&first);
  Conn second;
  // The connection itself succeeds even beyond the limit, and the server then closes it. The first
  // session must stay silent meanwhile, since the check after it relies on the one-second idle
  // timeout.
  ASSERT_TRUE(second.Open(srv_.port()));
  EXPECT_TRUE(second.ClosedByPeer()) << "beyond max_sessions";
  EXPECT_TRUE(first.ClosedByPeer()) << "silent for longer than idle_timeout";
  // The slot is free again once the idle session is gone (bounded retry: the count drops
  // when the session thread ends).
  bool signedOn = false;
  for (int i = 0; i < 20 && !signedOn; i++) {
    Conn again;
    SignOnResult r;
    signedOn = again.Open(srv_.port()) && SignOn(&again, {}, &r) && r.authCode == 1;
    if (!signedOn) usleep(50000);
  }
  EXPECT_TRUE(signedOn);
}

namespace {

Bytes Info() { return Hex("00112233445566778899"); }

Bytes BackInsEnhanced(const std::string& ll) {
  Bytes v = ShortVerb(0xC6, 79, {{9, Str("/home/u/")}, {13, Str(ll)}, {25, {}}, {29, Info()}, {43, {}}, {48, {}}});
  Put32(&v, 4, 1);
  v[8] = 1;
  Put32(&v, 17, 1);
  Put32(&v, 21, 1);
  return v;
}

// Builds the insert forms that name things in text, such as the file space /home, where the other
// inserts use numbers; the file space must therefore exist. In the archive forms a description
// takes the field at 42 and moves the object info to 46. The size of the fixed part selects the
// variant, and the longer ones have additional fields that stay empty.
Bytes NormVerb(uint8_t code, size_t fixed, const std::string& ll, bool archive) {
  std::vector<std::pair<size_t, Bytes>> vars = {{5, Str("NODE1")}, {9, Str("Linux")}, {13, Str("STANDARD")},
                                                {17, Str("/home")},  {22, Str("/home/u/")}, {26, Str(ll)},
                                                {30, Str("STANDARD")}, {34, Str("STANDARD")}, {38, {}}};
  if (archive) {
    vars.push_back({42, Str("norm archive")});
    vars.push_back({46, Info()});
    if (fixed == 83) vars.push_back({67, {}});
  } else {
    vars.push_back({42, Info()});
    if (fixed == 104) {
      vars.push_back({74, {}});
      vars.push_back({78, {}});
      vars.push_back({82, {}});
    }
  }
  Bytes v = ShortVerb(code, fixed, vars);
  v[21] = 1;
  // Code 0x92 serves two layouts. Byte 4 is 2 for the one with 83 fixed bytes and stays 0 for the
  // one with 70.
  if (code == 0x92 && fixed == 83) v[4] = 2;
  return v;
}

}  // namespace

TEST_F(Standin, EveryInsertFormIsStored) {
  Start();
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {BackInsEnhanced("a"), ExtData("A")}), kOk);
  ASSERT_EQ(Txn(&c, {NormVerb(0x8F, 66, "b", false), ExtData("B")}), kOk);
  ASSERT_EQ(Txn(&c, {NormVerb(0xC5, 104, "c", false), ExtData("C")}), kOk);
  // Both normalized archive forms and a Confirm in the middle of the data.
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(NormVerb(0x92, 70, "d", true)));
  ASSERT_TRUE(c.Send(ExtData("D1")));
  ASSERT_TRUE(c.Send(Hex("0004 09 A5")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "00050aa501") << "ConfirmResp yes";
  ASSERT_TRUE(c.Send(ExtData("D2")));
  // A second insert in the same transaction, with no verb in between to close the first object:
  // the data from here on belongs to \"e\".
  ASSERT_TRUE(c.Send(NormVerb(0x92, 83, "e", true)));
  ASSERT_TRUE(c.Send(ExtData("E")));
  ASSERT_TRUE(c.Send(kCommit));
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(ToHex(v), kOk);
  // RestoreAll asks for backup versions, so the archived objects \"d\" and \"e\" do not appear;
  // the archive query below looks for them.
  EXPECT_EQ(RestoreAll(&c), "A;B;C;");
  // A normalized insert naming an unknown file space aborts the transaction with reason 2.
  EXPECT_EQ(Txn(&c, {ShortVerb(0x8F, 66, {{5, Str("NODE1")}, {17, Str("/nowhere")}, {22, Str("/")}, {26, Str("x")}})}),
            "000613a50202");
  Bytes qry = Hex(
      "0050 46 A5  0000 0000  00000001  FE  0000 0008  0008 0001  00000000  00000000  0000 0000  00"
      "00000000000000 00000000000000 00000000000000 00000000000000  0000 0000  00"
      "2F686F6D652F752F  18");
  Put16(&qry, 0, static_cast<uint16_t>(qry.size()));
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(qry));
  std::vector<std::string> names;
  for (int i = 0; i < 10 && c.Recv(&v) && v[2] == 0xC3; i++) {
    Bytes ll = FieldOf(v, 13, 97);
    names.push_back(std::string(ll.begin(), ll.end()) + ":" + std::to_string(Be32(v, 17)));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"d:2", "e:2"})) << "archive copy group 2";
}

TEST_F(Standin, BackupUpdateAndRebind) {
  Start();
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {kBackInsF, ExtData("x")}), kOk);
  Bytes upd = ShortVerb(0x91, 31, {{9, Str("/home/u/")}, {13, Str("f")}, {23, Str("alice")}, {27, Hex("CAFE")}});
  Put32(&upd, 4, 1);
  upd[8] = 1;
  Put32(&upd, 17, 1);
  Put16(&upd, 21, 3);
  Bytes rebind = ShortVerb(0x90, 25, {{9, Str("/home/u/")}, {13, Str("f")}});
  Put32(&rebind, 4, 1);
  rebind[8] = 1;
  Put32(&rebind, 17, 1);
  Put32(&rebind, 21, 7);
  // Both changes are made in one transaction, and the query must show them together on a single
  // version. The new class number 7 is accepted although the configuration defines no such class.
  ASSERT_EQ(Txn(&c, {upd, rebind}), kOk);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(kBackQryAll));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(v[2], 0x59);
  EXPECT_EQ(FieldOf(v, 25, 94), Str("alice"));
  EXPECT_EQ(FieldOf(v, 74, 94), Hex("CAFE"));
  EXPECT_EQ(Be32(v, 21), 7u) << "rebound class";
  ASSERT_TRUE(c.Recv(&v));
  // The owner is matched as a pattern.
  for (const auto& [owner, found] : std::vector<std::pair<std::string, bool>>{{"bob", false}, {"al\x18", true}, {"\x18", true}}) {
    Bytes q = ShortVerb(0x47, 43, {{4, {}}, {13, Str("/home/u/")}, {17, Str("\x18")}, {29, Str(owner)}});
    Put32(&q, 8, 1);
    q[12] = 0xFE;
    ASSERT_TRUE(c.Send(kBeginTxn));
    ASSERT_TRUE(c.Send(q));
    ASSERT_TRUE(c.Recv(&v));
    EXPECT_EQ(v[2] == 0x59, found) << owner;
    // A match brings an entry and then the EndTxn, a miss the EndTxn alone. After this read v
    // holds the EndTxn in both cases, and the next owner starts with nothing left unread.
    if (found) {
      ASSERT_TRUE(c.Recv(&v));
    }
    EXPECT_EQ(v[2], 0x13);
  }
}

TEST_F(Standin, UserIdAuthenticatesBesideTheNode) {
  // The user id's password is in the password file too.
  ASSERT_TRUE(srv_.Start(tmp_.path(), std::string(kBase) + "user ADMIN1\n", std::string(kPasswords) + "ADMIN1 adminpw\n"));
  for (const char* pw : {"adminpw", "wrong"}) {
    Conn c;
    ASSERT_TRUE(OpenIdentified(&c, srv_.port()));
    Bytes v;
    Bytes signOn = BasicSignOn();
    Bytes e2 = SignOnEnh({{21, Str("ADMIN1")}});
    Put16(&e2, 25, 14);
    ASSERT_TRUE(c.Send(signOn) && c.Send(e2));
    ASSERT_TRUE(c.Recv(&v) && v[2] == 0x1F);
    EXPECT_EQ(Be16(v, 13), 14) << "user-id authorities";
    ASSERT_TRUE(c.Recv(&v) && v[2] == 0x1C);
    // Only the user-id part runs: an empty node message.
    Bytes k = Hex("0102030405060708"), vt = Hex("1112131415161718");
    // The first message is 16 bytes, a session key chosen by the client followed by eight more
    // bytes, encrypted under a key made from the password. The password is turned into capitals
    // first because its case does not count.
    Bytes m1 = k;
    m1.insert(m1.end(), vt.begin(), vt.end());
    Bytes iv(ZOR_DES_ONESHOT_IV, ZOR_DES_ONESHOT_IV + 8);
    std::string up = pw;
    for (char& ch : up) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    Bytes msg = DesCbcWhole(DerivePk(up, false), iv, m1, true);
    ASSERT_TRUE(c.Send(ShortVerb(0x3A, 32, {{4, {}}, {8, msg}})));
    ASSERT_TRUE(c.Recv(&v) && v[2] == 0x3A);
    EXPECT_TRUE(FieldOf(v, 4, 32).empty()) << "no node part";
    Bytes reply = DesCbcWhole(k, iv, FieldOf(v, 8, 32), false);
    // With the right password the decrypted reply has 16 bytes, and its second half goes back to
    // the server encrypted under the session key. For a reply of another size zeros are sent
    // instead, so the exchange still runs to its result and the wrong password can be seen as code
    // 2.
    Bytes y = reply.size() == 16 ? Bytes(reply.begin() + 8, reply.end()) : Bytes(8, 0);
    ASSERT_TRUE(c.Send(ShortVerb(0x3A, 32, {{4, {}}, {8, DesCbcWhole(k, iv, y, true)}})));
    ASSERT_TRUE(c.Recv(&v));
    ASSERT_EQ(v[2], 0x3B);
    EXPECT_EQ(v[18], 2) << "absent node part";
    EXPECT_EQ(v[19], std::string(pw) == "adminpw" ? 1 : 2) << pw;
  }
}

TEST_F(Standin, DedupChunkQueryAnswersFromTheConfiguration) {
  Start("dedup_found = yes\n");
  Conn c;
  SignedOn(&c);
  ASSERT_TRUE(c.Send(kBeginTxn));
  Bytes q = ExtVerb(0x4600, 27, {{23, Bytes(20, 0xAB)}, {15, Str("POOL")}});
  q[12] = 1;
  Put16(&q, 13, 27);
  Put32(&q, 19, 4096);
  ASSERT_TRUE(c.Send(q));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(Be32(v, 4), 0x4700u);
  EXPECT_EQ(Be32(v, 15), 4096u);
  // The start of the variable part is read from the answer itself, at 13, and not assumed. The 20
  // digest bytes must come back unchanged beside the size 4096.
  EXPECT_EQ(FieldOf(v, 19, Be16(v, 13)), Bytes(20, 0xAB));
  EXPECT_EQ(v[23], 1);
  // The chunk query is answered without ending the transaction, so the commit here is still due
  // and must succeed.
  ASSERT_TRUE(c.Send(kCommit));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kOk);
}

TEST_F(Standin, BadConfigurationIsRefused) {
  // Nine replica lines with different addresses and names and a GUID of the full 32 digits, so
  // that their number is the reason for the refusal.
  std::string nine;
  for (int i = 1; i <= 9; i++)
    nine += "replica 127.0.0." + std::to_string(i) + " 1601 R" + std::to_string(i) + " 00112233445566778899AABBCCDDEEFF\n";
  struct {
    const char* name;
    std::string config, passwords;
  } cases[] = {
      {"unknown key", "colour = blue\n", kPasswords},
      {"bad number", "txn_group_limit = lots\n", kPasswords},
      {"bad auth", "auth = maybe\n", kPasswords},
      {"password line without a password", "", "NODE1\n"},
      {"password over 64 characters", "", "NODE1 " + std::string(65, 'x') + "\n"},
      {"schedule action beyond 16", "schedule S1 ACTION=17\n", kPasswords},
      {"schedule start at 25:00", "schedule S1 STARTTIME=25:00\n", kPasswords},
      {"association of an unknown schedule", "associate NOSUCH NODE1\n", kPasswords},
      {"proxy grant for an unknown node", "proxy NOSUCH NODE1\n", kPasswords},
      {"class retention beyond 65535 days", "class GOLD 2 retain=70000\n", kPasswords},
      {"class with an unknown key", "class GOLD 2 colour=1\n", kPasswords},
      {"two classes of one number", "class GOLD 2\nclass SILVER 2\n", kPasswords},
      {"default class not defined", "class GOLD 2\ndefault_class SILVER\n", kPasswords},
      {"replica GUID of 31 digits", "replica 127.0.0.1 1601 R1 00112233445566778899AABBCCDDEEF\n", kPasswords},
      {"replica GUID not hexadecimal", "replica 127.0.0.1 1601 R1 ZZ112233445566778899AABBCCDDEEFF\n", kPasswords},
      {"nine replicas", nine, kPasswords},
      {"event below 14000", "events 13999\n", kPasswords},
      {"server level of three numbers", "server_level 4.2.0\n", kPasswords},
      {"server level of five numbers", "server_level 4.2.0.0.1\n", kPasswords},
      {"server level beyond 65535", "server_level 70000.1.1.0\n", kPasswords},
      {"role other than primary or replica", "role backup\n", kPasswords},
      {"scheduling mode 4", "sched_mode = 4\n", kPasswords},
      {"dedup refusal other than 255 or 257", "dedup_refuse 256\n", kPasswords},
      {"administrator authority not a number", "admin ADM1 authority=high\n",
       std::string(kPasswords) + "ADM1 adminpw1\n"},
      {"agent with an unknown key", "agent SA1 colour=blue\n", kPasswords},
      {"agent shm_port beyond 65535", "agent SA1 shm_port=65536\n", kPasswords},
      {"agent server= not loopback", "agent SA1 server=10.0.0.1:1500\n", kPasswords},
      {"five agents", "agent A1\nagent A2\nagent A3\nagent A4\nagent A5\n", kPasswords},
      {"agent named as the server named after it", "agent AG1\nserver_name = AG1\n", kPasswords},
      {"fault aimed at no agent", "agent SA1\nfault close on=SA9\n", kPasswords},
      {"lanfree of an unknown kind", "class LF 2 lanfree=backup,tape\n", kPasswords},
  };
  for (const auto& c : cases) {
    // A new folder per case, so nothing left by an earlier case can influence the start.
    TempDir dir;
    ServerProc srv;
    EXPECT_FALSE(srv.Start(dir.path(), c.config, c.passwords)) << c.name;
    // A failed start alone could have other causes; the program's own prefix in the log shows that
    // it stopped with a message.
    EXPECT_NE(srv.Log().find("storage-standin:"), std::string::npos) << c.name;
  }
  // A password file that is not a regular file, or that others can read, is refused.
  TempDir dir;
  ServerProc srv;
  EXPECT_FALSE(srv.Start(dir.path(), "password_file = /dev/null\n", "")) << "not a regular file";
  // The start has to succeed first: the restart below differs from it by the mode of the password
  // file alone.
  ASSERT_TRUE(srv.Start(dir.path(), "", kPasswords));
  ASSERT_EQ(chmod((dir.path() + "/passwords").c_str(), 0644), 0);
  EXPECT_FALSE(srv.Restart()) << "readable by others";
}

TEST_F(Standin, ExpiredPasswordAllowsOnlyAnUpdate) {
  Start();
  Conn c;
  SignOnOpts o;
  o.node = "OLDPW";
  o.password = "oldpw123";
  ASSERT_TRUE(c.Open(srv_.port()));
  SignOnResult r;
  ASSERT_TRUE(SignOn(&c, o, &r));
  // Code 3 leaves the session open, but the first transaction with a change in it ends the
  // connection. The password update test signs on with session type 3 instead.
  ASSERT_EQ(r.authCode, 3);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(kFsAdd));
  EXPECT_TRUE(c.ClosedByPeer());
}

// A point-in-time query finds the version that was active then (dates have whole seconds,
// so the second version is stored a little over a second later).
TEST_F(Standin, PointInTimeQueryFindsTheVersionActiveThen) {
  Start();
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {kBackInsF, ExtData("old")}), kOk);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(kBackQryAll));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  // The seven-byte insert date of the first version is later used as the point in time itself, so
  // a version has to count as active from the very second it was stored.
  Bytes firstIns(v.begin() + 59, v.begin() + 66);
  ASSERT_TRUE(c.Recv(&v));
  // Pushes the second version into a later whole second; with equal dates the query could not tell
  // the two apart.
  usleep(1100000);
  ASSERT_EQ(Txn(&c, {kBackInsF, ExtData("new")}), kOk);
  Bytes q = kBackQryAll;
  q[33] = 0xFF;
  std::copy(firstIns.begin(), firstIns.end(), q.begin() + 36);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(q));
  std::vector<uint8_t> states;
  for (int i = 0; i < 5 && c.Recv(&v) && v[2] == 0x59; i++) states.push_back(v[58]);
  EXPECT_EQ(states, (std::vector<uint8_t>{2})) << "only the version that is inactive now";
  EXPECT_EQ(v[2], 0x13);
}

// Random verbs of known codes with random bodies, inside and outside transactions: the
// server answers or closes, and keeps serving new sessions.
TEST_F(Standin, RandomVerbsNeverBringTheServerDown) {
  Start();
  const uint8_t codes[] = {0x07, 0x09, 0x12, 0x13, 0x14, 0x18, 0x3C, 0x46, 0x47, 0x48, 0x53, 0x87, 0x88, 0x89,
                           0x8A, 0x8C, 0x8D, 0x8F, 0x90, 0x91, 0x92, 0xA0, 0xA2, 0xB0, 0xB1, 0xB2, 0xB3, 0xB6,
                           0xC4, 0xC5, 0xC6, 0xDA, 0xDD, 0xE0};
  // The fixed seed gives the same verbs on each run, so a failure can be repeated. The shift drops
  // the low eight bits, the least random ones of this kind of generator.
  uint32_t x = 2024;
  auto rnd = [&x] {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  for (int round = 0; round < 30; round++) {
    Conn c;
    SignedOn(&c);
    c.Send(kBeginTxn);
    for (int i = 0; i < 20; i++) {
      uint8_t code = codes[rnd() % sizeof codes];
      // Lengths run from 4 to 163, so the four header bytes written after the random fill always
      // fit. The header is correct in each verb, which takes the input past the framing and into
      // the code that handles the single verbs.
      size_t len = 4 + rnd() % 160;
      Bytes v(len);
      for (auto& b : v) b = static_cast<unsigned char>(rnd());
      Put16(&v, 0, static_cast<uint16_t>(len));
      v[2] = code;
      v[3] = 0xA5;
      // Mostly small descriptors so that some verbs pass the field checks.
      for (size_t off = 4; off + 4 <= len && off < 40; off += 4)
        if (rnd() % 2) {
          // Offsets and lengths of 0 to 7 often lie inside the verb, whereas purely random 16-bit
          // values would nearly always point beyond it. The loop starts at 4 and so leaves the
          // header alone.
          Put16(&v, off, static_cast<uint16_t>(rnd() % 8));
          Put16(&v, off + 2, static_cast<uint16_t>(rnd() % 8));
        }
      // Sending fails once the server has closed the session over an earlier verb; the round then
      // ends and the next one signs on anew. Answers are not read at all.
      if (!c.Send(v)) break;
    }
    c.Close();
  }
  Conn ok;
  SignedOn(&ok);
  EXPECT_EQ(Txn(&ok, {}), kOk);
}

// One server owns its inventory: a second one started on the same data folder stops with
// the reason, and the first serves on.
TEST_F(Standin, SecondServerOnTheSameDataStops) {
  Start("");
  TempDir other;
  // The link makes both folders share one data folder, while the second server keeps its own
  // configuration and passwords. The refusal can then come from the data being in use and not from
  // its settings.
  ASSERT_EQ(symlink((tmp_.path() + "/data").c_str(), (other.path() + "/data").c_str()), 0);
  ServerProc second;
  EXPECT_FALSE(second.Start(other.path(), "node NODE1\n", "NODE1 secret1\n"));
  EXPECT_NE(second.Log().find("is in use by another server"), std::string::npos) << second.Log();
  Conn c;
  SignedOn(&c);
  EXPECT_EQ(Txn(&c, {}), kOk);
}
