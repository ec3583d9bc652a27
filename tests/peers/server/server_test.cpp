// The real storage-standin program on a loopback port, driven with raw verbs.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

#include "common/com/sharedvals.h"
#include "peers/server/svverb.h"
#include "server_util.h"

namespace {

const char* kBase =
    "server_name = STANDIN1\n"
    "funcbits = 6 10 23 26\n"
    "node NODE1\n"
    "node LOCKED1 locked\n"
    "node OLDPW expired\n";
const char* kPasswords = "NODE1 secret1\nLOCKED1 pw1\nOLDPW oldpw123\n";

const Bytes kBeginTxn = Hex("0004 12 A5");
const Bytes kCommit = Hex("0006 13 A5 01 00");
const std::string kCommitted = "000613a50100";

class Standin : public ::testing::Test {
 protected:
  void Start(const std::string& extra = "") {
    ASSERT_TRUE(srv_.Start(tmp_.path(), kBase + extra, kPasswords)) << srv_.Log();
  }
  void SignedOn(Conn* c, SignOnOpts o = {}) {
    ASSERT_TRUE(c->Open(srv_.port()));
    SignOnResult r;
    ASSERT_TRUE(SignOn(c, o, &r)) << srv_.Log();
    ASSERT_EQ(r.signOnRc, 0);
    ASSERT_EQ(r.authCode, 1) << srv_.Log();
  }
  // One transaction; returns the server's EndTxn answer in hex.
  std::string Txn(Conn* c, const std::vector<Bytes>& verbs) {
    EXPECT_TRUE(c->Send(kBeginTxn));
    for (const Bytes& v : verbs) EXPECT_TRUE(c->Send(v));
    EXPECT_TRUE(c->Send(kCommit));
    Bytes a;
    if (!c->Recv(&a)) return "no answer";
    return ToHex(a);
  }
  TempDir tmp_;
  ServerProc srv_;
};

// FSAdd of "/home", type "EXT4", 8 bytes of fsInfo, delimiter "/", occupancy 0x1000, capacity 0x2000.
const Bytes kFsAddHome = Hex(
    "0034 B0 A5  0000 0005  0005 0004  0009 0008  2F  0000  00000000 00001000  00000000 00002000"
    "2F686F6D65  45585434  0001020304050607");

// BackIns of /home/u/ + f, file, copy group 1, class 1, no owner, 10 attribute bytes, size 11.
const Bytes kBackInsF = Hex(
    "003E 8D A5  00000001  01  0000 0008  0008 0001  00000001  00000001  0000 0000  0009 000A"
    "00000000 0000000B  00  01"
    "2F686F6D652F752F  66  00112233445566778899");

Bytes ExtData(const std::string& s) {
  Bytes v = Hex("0000 08 A5 00000100 00000000");
  v.insert(v.end(), s.begin(), s.end());
  Put32(&v, 8, static_cast<uint32_t>(v.size()));
  return v;
}

// BackQry of file space 1, any type, /home/u/ and any name, active and inactive.
const Bytes kBackQryAll = Hex(
    "0034 47 A5  0000 0000  00000001  FE  0000 0008  0008 0001  00000000  00000000  0000 0000  00  00  00"
    "00000000000000  2F686F6D652F752F  18");

}  // namespace

TEST_F(Standin, IdentifyRespMatchesTheTable) {
  Start();
  Conn c;
  ASSERT_TRUE(c.Open(srv_.port()));
  ASSERT_TRUE(c.Send(Hex("0004 1D A5")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(v.size(), 45u + 8 + 13);
  EXPECT_EQ(ToHex(Bytes(v.begin(), v.begin() + 6)), "00421ea56615");
  EXPECT_GE(Be16(v, 6), 2024);
  EXPECT_EQ(ToHex(Bytes(v.begin() + 13, v.begin() + 45)),
            "00000008" "0008000d" "0007000100010000" "02200120000000000000000000000000");
  EXPECT_EQ(std::string(v.begin() + 45, v.end()), "STANDIN1STANDIN-LINUX");
}

TEST_F(Standin, SignOnResponsesCarryTheSessionSettings) {
  Start("txn_group_limit = 77\ncomm_timeout = 40\n");
  Conn c;
  ASSERT_TRUE(c.Open(srv_.port()));
  SignOnResult r;
  ASSERT_TRUE(SignOn(&c, {}, &r));
  ASSERT_EQ(r.eresp.size(), 193u + 125);
  EXPECT_EQ(r.eresp[4], 0);
  EXPECT_EQ(ToHex(Bytes(r.eresp.begin() + 5, r.eresp.begin() + 13)), "0000007d00000028");
  EXPECT_EQ(r.eresp[22], 2);
  EXPECT_EQ(Be16(r.eresp, 23), 193);
  EXPECT_NE(Be32(r.eresp, 25), 0u) << "parent affinity id";
  ASSERT_EQ(r.resp.size(), 18u + 7);
  EXPECT_EQ(ToHex(Bytes(r.resp.begin(), r.resp.begin() + 18)), "00191ca50000000700020303010101010"
                                                               "04d");
  EXPECT_EQ(r.authCode, 1);
}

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
    Start(c.extra);
    Conn conn;
    ASSERT_TRUE(conn.Open(srv_.port())) << c.name;
    SignOnResult r;
    ASSERT_TRUE(SignOn(&conn, c.o, &r)) << c.name << "\n" << srv_.Log();
    EXPECT_EQ(r.signOnRc, c.signOnRc) << c.name;
    EXPECT_EQ(r.authCode, c.authCode) << c.name;
    if (c.signOnRc != 0 || c.authCode == 2) {
      EXPECT_TRUE(conn.ClosedByPeer()) << c.name;
    }
  }
}

TEST_F(Standin, NoAuthenticationStillSendsAResult) {
  Start("auth = none\n");
  Conn c;
  ASSERT_TRUE(c.Open(srv_.port()));
  ASSERT_TRUE(c.Send(Hex("0004 1D A5")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  Bytes signOn = ShortVerb(0x1A, 42, {{5, Str("Linux")}, {11, Str("NODE1")}});
  signOn[4] = 102;
  signOn[9] = 4;
  signOn[10] = 2;
  ASSERT_TRUE(c.Send(signOn));
  Bytes e2 = ShortVerb(0x2A, 103, {});
  Put16(&e2, 4, 1);
  Put16(&e2, 6, 103);
  ASSERT_TRUE(c.Send(e2));
  ASSERT_TRUE(c.Recv(&v) && v[2] == 0x1F);
  ASSERT_TRUE(c.Recv(&v) && v[2] == 0x1C);
  EXPECT_EQ(v[15], 0) << "authentication none";
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(v.size(), 44u);
  EXPECT_EQ(v[2], 0x3B);
  EXPECT_EQ(v[18], 1);
}

TEST_F(Standin, SimpleAuthentication) {
  Start("auth = simple\n");
  for (const char* pw : {"SECRET1", "WRONG"}) {
    Conn c;
    ASSERT_TRUE(c.Open(srv_.port()));
    ASSERT_TRUE(c.Send(Hex("0004 1D A5")));
    Bytes v;
    ASSERT_TRUE(c.Recv(&v));
    Bytes signOn = ShortVerb(0x1A, 42, {{5, Str("Linux")}, {11, Str("NODE1")}});
    signOn[4] = 102;
    signOn[9] = 4;
    signOn[10] = 2;
    Bytes e2 = ShortVerb(0x2A, 103, {});
    Put16(&e2, 4, 1);
    Put16(&e2, 6, 103);
    ASSERT_TRUE(c.Send(signOn) && c.Send(e2));
    ASSERT_TRUE(c.Recv(&v) && c.Recv(&v));
    EXPECT_EQ(v[15], 2) << "authentication simple";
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
  EXPECT_EQ(Txn(&c, {}), kCommitted);
  // The enhanced form is answered with the enhanced form.
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(Hex("001C 3C A5 01 0000 00 0000 0000 0001 00000000 00000000 000000000000")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "001c3ca5" "01" "0000" "00" "0000" "0000" "0001" "00000000" "00000000" "000000000000");
  // A client abort is answered with an abort carrying its reason.
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(Hex("0006 13 A5 02 29")));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "000613a50229");
  // Ping and the server time outside a transaction.
  ASSERT_TRUE(c.Send(Hex("0004 18 A5")));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "000418a5");
  ASSERT_TRUE(c.Send(Hex("0004 B6 A5")));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(v.size(), 18u);
  EXPECT_EQ(v[2], 0xB7);
}

TEST_F(Standin, FileSpaceAddQueryAndDuplicate) {
  Start();
  Conn c;
  SignedOn(&c);
  EXPECT_EQ(Txn(&c, {kFsAddHome}), kCommitted);
  EXPECT_EQ(Txn(&c, {kFsAddHome}), "000613a50213") << "an existing name is refused with reason 19";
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
  EXPECT_EQ(ToHex(Bytes(v.begin() + 40, v.begin() + 56)), "00000000000010000000000000002000");
  EXPECT_EQ(ToHex(Bytes(v.begin() + 26, v.begin() + 40)), std::string(28, '0')) << "never backed up";
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kCommitted);
  // A pattern that matches nothing ends with vote 2, reason 2.
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(Hex("000F B3 A5 0000 0000 0000 0003 2F7573")));
  ASSERT_TRUE(c.Recv(&v));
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
  while (pos + 4 <= d.size()) {
    uint16_t len = Be16(d, pos), code = Be16(d, pos + 2);
    ASSERT_GE(len, 4);
    ASSERT_LE(pos + len, d.size());
    if (code == 3000) classes++;
    if (code == 2040) defaultName.assign(d.begin() + static_cast<long>(pos + 4), d.begin() + static_cast<long>(pos + len));
    pos += len;
  }
  EXPECT_EQ(pos, d.size());
  EXPECT_EQ(classes, 1);
  EXPECT_EQ(defaultName, "STANDARD");
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kCommitted);
}

TEST_F(Standin, BackupQueryAndRestoreReturnTheSameBytes) {
  Start();
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAddHome}), kCommitted);
  ASSERT_EQ(Txn(&c, {kBackInsF, ExtData("hello "), ExtData("world")}), kCommitted);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(kBackQryAll));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(v[2], 0x0E);
  EXPECT_EQ(Be32(v, 4), 1u);
  EXPECT_EQ(v[8], 1);
  EXPECT_EQ(FieldOf(v, 9, 66), Str("/home/u/"));
  EXPECT_EQ(FieldOf(v, 13, 66), Str("f"));
  EXPECT_EQ(FieldOf(v, 62, 66), Hex("00112233445566778899"));
  EXPECT_EQ(v[46], 1) << "active";
  uint32_t idHi = Be32(v, 29), idLo = Be32(v, 33);
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kCommitted);

  Bytes rtrv = Hex("0012 48 A5 0B 01 0000 0008 0000000000000000");
  Put32(&rtrv, 10, idHi);
  Put32(&rtrv, 14, idLo);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(rtrv));
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(v.size(), 12u);
  EXPECT_EQ(v[2], 0x50);
  EXPECT_EQ(Be32(v, 8), idLo);
  std::string data;
  for (int i = 0; i < 10; i++) {
    ASSERT_TRUE(c.Recv(&v));
    if (v[2] != 8) break;
    ASSERT_EQ(Be32(v, 4), 0x100u);
    data.append(v.begin() + 12, v.end());
  }
  EXPECT_EQ(data, "hello world");
  ASSERT_EQ(v.size(), 13u);
  EXPECT_EQ(v[2], 0x51);
  EXPECT_EQ(v[12], 0) << "object complete";
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kCommitted);
}

TEST_F(Standin, VersionsArePrunedAtCommit) {
  Start("vere = 2\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAddHome}), kCommitted);
  for (const char* s : {"one", "two", "three"}) ASSERT_EQ(Txn(&c, {kBackInsF, ExtData(s)}), kCommitted);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(kBackQryAll));
  Bytes v;
  std::vector<uint8_t> states;
  for (int i = 0; i < 10 && c.Recv(&v) && v[2] == 0x0E; i++) states.push_back(v[46]);
  EXPECT_EQ(states, (std::vector<uint8_t>{2, 1})) << "one inactive and the active version remain";
  EXPECT_EQ(ToHex(v), kCommitted);
  // A backup delete makes the active version inactive and keeps verd = 1 version.
  Bytes del = ShortVerb(0x8C, 21, {{9, Str("/home/u/")}, {13, Str("f")}});
  Put32(&del, 4, 1);
  del[8] = 1;
  Put32(&del, 17, 1);
  ASSERT_EQ(Txn(&c, {del}), kCommitted);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(kBackQryAll));
  states.clear();
  for (int i = 0; i < 10 && c.Recv(&v) && v[2] == 0x0E; i++) states.push_back(v[46]);
  EXPECT_EQ(states, (std::vector<uint8_t>{2}));
}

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
    ASSERT_TRUE(c.Send(Hex(b.hex))) << b.name;
    if (std::string(b.name) == "truncated verb then close") {
      c.Close();
      continue;
    }
    EXPECT_TRUE(c.ClosedByPeer()) << b.name;
  }
  // The server lives on.
  Conn ok;
  SignedOn(&ok);
  EXPECT_EQ(Txn(&ok, {}), kCommitted);
}

TEST_F(Standin, CrcModeTwoProtectsEveryVerb) {
  Start("crc_mode = 2\n");
  Conn c;
  SignedOn(&c);
  ASSERT_FALSE(c.lastCrc.empty()) << "AuthResultEx comes behind a CRC verb";
  // BeginTxn behind a correct CRC verb (CRC of 00 04 12 A5 computed by hand below).
  Bytes begin = kBeginTxn;
  uint32_t crc = sv::Crc32(begin.data(), begin.size());
  Bytes crcVerb = Hex("0000 08 A5 00030000 00000015 00 00000000 00000012");
  Put32(&crcVerb, 13, crc);
  ASSERT_TRUE(c.Send(crcVerb));
  ASSERT_TRUE(c.Send(begin));
  ASSERT_TRUE(c.Send(kCommit));  // unprotected verbs are accepted too
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kCommitted);
  ASSERT_EQ(c.lastCrc.size(), 21u);
  EXPECT_EQ(c.lastCrc[12], 0);
  EXPECT_EQ(Be32(c.lastCrc, 13), sv::Crc32(v.data(), v.size()));
  EXPECT_EQ(Be32(c.lastCrc, 17), 0x13u);
}

TEST_F(Standin, SignOffAndConnectionLossRollBack) {
  Start();
  {
    Conn c;
    SignedOn(&c);
    ASSERT_TRUE(c.Send(kBeginTxn));
    ASSERT_TRUE(c.Send(kFsAddHome));
    ASSERT_TRUE(c.Send(Hex("0004 14 A5")));
    EXPECT_TRUE(c.ClosedByPeer());
  }
  {
    Conn c;
    SignedOn(&c);
    ASSERT_TRUE(c.Send(kBeginTxn));
    ASSERT_TRUE(c.Send(kFsAddHome));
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
  c->Send(kBeginTxn);
  c->Send(kBackQryAll);
  Bytes v;
  std::vector<Bytes> ids;
  for (int i = 0; i < 20 && c->Recv(&v) && v[2] == 0x0E; i++) ids.push_back(Bytes(v.begin() + 29, v.begin() + 37));
  if (ids.empty()) return "none";
  std::string all;
  for (const Bytes& id : ids) {
    Bytes r = Hex("0012 48 A5 0B 01 0000 0008");
    r.insert(r.end(), id.begin(), id.end());
    c->Send(kBeginTxn);
    c->Send(r);
    for (int i = 0; i < 20 && c->Recv(&v); i++) {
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
    ASSERT_EQ(Txn(&c, {kFsAddHome}), kCommitted);
    ASSERT_EQ(Txn(&c, {kBackInsF, ExtData("committed")}), kCommitted);
    ASSERT_TRUE(c.Send(kBeginTxn));
    ASSERT_TRUE(c.Send(kBackInsF));
    ASSERT_TRUE(c.Send(ExtData("half")));
    ASSERT_TRUE(c.Send(Hex("0004 18 A5")));  // the ping answer shows the data was read
    Bytes v;
    ASSERT_TRUE(c.Recv(&v));
    srv_.Kill(SIGKILL);
  }
  ASSERT_TRUE(srv_.Restart()) << srv_.Log();
  Conn c;
  SignedOn(&c);
  EXPECT_EQ(RestoreAll(&c), "committed;");
  ASSERT_EQ(Txn(&c, {kBackInsF, ExtData("after")}), kCommitted) << "the content file goes on after a restart";
  EXPECT_EQ(RestoreAll(&c), "committed;after;");
}

TEST_F(Standin, CrashBetweenSyncAndCommitCommitsNothing) {
  Start("fault exit_before_commit 1\n");
  {
    Conn c;
    SignedOn(&c);
    ASSERT_TRUE(c.Send(kBeginTxn));
    ASSERT_TRUE(c.Send(kFsAddHome));
    ASSERT_TRUE(c.Send(kCommit));
    EXPECT_TRUE(c.ClosedByPeer());
  }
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
  EXPECT_EQ(Txn(&c, {kFsAddHome}), "000613a5021b");
}

TEST_F(Standin, PasswordUpdateOnAnExpiredNode) {
  Start();
  {
    Conn c;
    SignOnOpts o;
    o.node = "OLDPW";
    o.password = "oldpw123";
    o.sessType = 3;
    o.ex = false;
    ASSERT_TRUE(c.Open(srv_.port()));
    SignOnResult r;
    ASSERT_TRUE(SignOn(&c, o, &r));
    ASSERT_EQ(r.authCode, 1);
    Bytes iv(ZOR_DES_ONESHOT_IV, ZOR_DES_ONESHOT_IV + 8);
    Bytes oldV = DesCbcWhole(r.sessionKey, iv, Str("OLDPW123"), true);
    Bytes newV = DesCbcWhole(r.sessionKey, iv, Str("NEWPW456"), true);
    EXPECT_EQ(Txn(&c, {ShortVerb(0xDA, 12, {{4, oldV}, {8, newV}})}), kCommitted);
  }
  SignOnOpts o;
  o.node = "OLDPW";
  o.password = "newpw456";
  Conn c;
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
    EXPECT_EQ(r.signOnRc, 3);
    EXPECT_EQ(r.resp[9], 1) << "open registration";
  }
  {
    Conn c;
    ASSERT_TRUE(c.Open(srv_.port()));
    SignOnOpts o;
    o.node = "NEWNODE";
    o.sessType = 2;
    SignOnResult r;
    ASSERT_TRUE(SignOn(&c, o, &r));
    ASSERT_EQ(r.signOnRc, 0);
    EXPECT_EQ(Txn(&c, {ShortVerb(0xDD, 12, {{4, Str("PASSW0RD")}, {8, Str("me")}})}), kCommitted);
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
  for (const std::string& a : answers) EXPECT_EQ(a, kCommitted);
  Conn c;
  SignedOn(&c);
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(Hex("000D B3 A5 0000 0000 0000 0001 18")));
  Bytes v;
  std::set<uint32_t> ids;
  for (int i = 0; i < 10 && c.Recv(&v) && v[2] == 0xBC; i++) ids.insert(Be32(v, 11));
  EXPECT_EQ(ids, (std::set<uint32_t>{1, 2, 3, 4})) << "unique file-space ids";
}
