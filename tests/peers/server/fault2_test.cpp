// The second fault table: CRC verbs the server sends, authentication, query, policy and
// option answers, resources, time and byte triggers; the feature-map profiles.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "peers/server/codec/svverb.h"
#include "server_util.h"

namespace {

Bytes BigIns(const std::string& ll) {
  return BackIns("/home/u/", ll, 1, 100000);
}

Bytes BackQry() {
  Bytes q = ShortVerb(0x47, 43, {{4, {}}, {13, Str("/home/u/")}, {17, Str("\x18")}, {29, {}}});
  Put32(&q, 8, 1);
  q[12] = 0xFE;
  return q;
}

double Now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

class Faults2 : public ServerTest {
 protected:
  Bytes Map(const std::string& config) {
    Start(config);
    Conn c;
    Bytes v;
    EXPECT_TRUE(c.Open(srv_.port()) && c.Send(Hex("0004 1D A5")) && c.Recv(&v));
    return Sub(v, 29, 45);
  }
};

}  // namespace

TEST_F(Faults2, FeatureMapProfiles) {
  EXPECT_EQ(ToHex(Map("profile v2\n")), "d769236e5497" + std::string(20, '0'));
  EXPECT_EQ(ToHex(Map("profile v2\nadd_funcbits 16 19 21\nremove_funcbits 3\n")), "c769b76e5497" + std::string(20, '0'))
      << "16, 19 and 21 by configuration, 3 taken out";
  EXPECT_EQ(ToHex(Map("profile v1\n")), "c621212c" + std::string(24, '0'));
}

struct CrcCase {
  const char* fault;
  int crcVerbs;
  bool valueOk, codeOk;
  uint8_t version;
};

// The CRC verbs in front of the server's answers (mode 2): a wrong value (the client
// reports 236), another verb named (113), version 1, two in a row, none.
TEST_F(Faults2, CrcVerbsTheServerSends) {
  const CrcCase cases[] = {
      {"crc_wrong", 1, false, true, 0},   {"crc_other_code", 1, true, false, 0}, {"crc_version1", 1, true, true, 1},
      {"crc_nested", 2, true, true, 0},   {"crc_missing", 0, true, true, 0},
  };
  for (const CrcCase& k : cases) {
    Start(std::string("funcbits = 6 10 23 26\ncrc_mode = 2\nfault ") + k.fault + " verb=0x18\n");
    Conn c;
    SignedOn(&c);
    ASSERT_TRUE(c.Send(Hex("0004 18 A5")));
    int crcs = 0;
    Bytes v, crc;
    for (;;) {
      ASSERT_TRUE(c.RecvRaw(&v)) << k.fault;
      if (CodeOf(v) != 0x30000) break;
      crc = v;
      crcs++;
    }
    EXPECT_EQ(ToHex(v), "000418a5") << k.fault;
    EXPECT_EQ(crcs, k.crcVerbs) << k.fault;
    if (crcs) {
      EXPECT_EQ(Be32(crc, 13) == sv::Crc32(v.data(), v.size()), k.valueOk) << k.fault;
      EXPECT_EQ(Be32(crc, 17) == 0x18u, k.codeOk) << k.fault;
      EXPECT_EQ(crc[12], k.version) << k.fault;
    }
  }
}

// Authentication faults: a wrong V in the answer, a chosen result code, a reply longer
// than 64 bytes, a refused password update.
TEST_F(Faults2, AuthenticationFaults) {
  Start("funcbits = 6 10 23 26\nfault auth_wrong_v\n");
  {
    Conn c;
    ASSERT_TRUE(c.Open(srv_.port()));
    SignOnResult r;
    ASSERT_TRUE(SignOn(&c, SignOnOpts{}, &r));
    EXPECT_EQ(r.authCode, 2) << "the helper, like the client, refuses the wrong echo";
  }
  Start("funcbits = 6 10 23 26\nfault auth_code 7 in=1\n");
  {
    Conn c;
    ASSERT_TRUE(c.Open(srv_.port()));
    SignOnResult r;
    ASSERT_TRUE(SignOn(&c, SignOnOpts{}, &r));
    EXPECT_EQ(r.authCode, 7);
  }
  Start("funcbits = 6 10 23 26\nfault auth_long_reply\n");
  {
    Conn c;
    ASSERT_TRUE(OpenIdentified(&c, srv_.port()));
    Bytes v, k = Hex("0102030405060708"), vt = Hex("1112131415161718"), m1 = k;
    m1.insert(m1.end(), vt.begin(), vt.end());
    Bytes iv;
    ASSERT_TRUE(c.Send(BasicSignOn()) && c.Send(SignOnEnh({})));
    ASSERT_TRUE(c.Recv(&v) && c.Recv(&v));
    ASSERT_TRUE(c.Send(ShortVerb(0x3A, 32, {{4, SessionCipher(false, DerivePk("SECRET1", false), m1, true)}, {8, {}}})));
    ASSERT_TRUE(c.Recv(&v));
    EXPECT_GT(FieldOf(v, 4, 32).size(), 64u);
  }
  Start("funcbits = 6 10 23 26\nnode OLDPW expired\nfault verupd_refuse 15\n", "NODE1 secret1\nOLDPW oldpw123\n");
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
    Bytes nv = SessionCipher(false, r.sessionKey, Str("NEWPW456"), true);
    EXPECT_EQ(Txn(&c, {ShortVerb(0xDA, 12, {{4, {}}, {8, nv}})}), "000613a5020f");
  }
}

// Query faults: an abort mid-stream, a 600-byte fsInfo, a 6,001-byte hl, attribute blocks
// of unknown majors.
TEST_F(Faults2, QueryFaults) {
  Start("funcbits = 6 10 15 23 26\nfault query_abort 10 verb=0x47\nfault fsinfo_long\nfault hl_long nth=2\n"
        "fault objinfo_major 12 verb=0x3F00\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {BigIns("a"), BigIns("b")}), kOk);
  std::vector<Bytes> a = Query(&c, {BackQry()});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0][2], 0x59);
  EXPECT_EQ(ToHex(a[1]), "000613a5020a") << "aborted with reason 10 after the first answer";
  Bytes v;
  ASSERT_TRUE(c.Send(Hex("0004 18 A5")) && c.Recv(&v));
  EXPECT_EQ(ToHex(v), "000418a5") << "nothing of the rest follows";
  std::vector<Bytes> fs = Query(&c, {Hex("000C B3 A5 0000 0000 0000 0000")});
  EXPECT_EQ(FieldOf(fs.at(0), 19, 118).size(), 600u);
  Bytes e3 = ExtVerb(0x3F00, 80, {{12, {}}, {21, Str("/home/u/")}, {25, Str("\x18")}, {37, {}}});
  Put32(&e3, 16, 1);
  e3[20] = 0xFE;
  std::vector<Bytes> r = Query(&c, {e3});
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(FieldOf(r[0], 74, 131).at(0), 12) << "objInfo of major 12";
}

TEST_F(Faults2, LongHlComesFirst) {
  Start("funcbits = 6 10 15 23 26\nfault hl_long\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {BigIns("a")}), kOk);
  std::vector<Bytes> a = Query(&c, {BackQry()});
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(FieldOf(a[0], 9, 94).size(), 6001u);
  EXPECT_EQ(FieldOf(a[1], 9, 94), Str("/home/u/"));
}

// Policy answers with faults, and client options with and without bad ids.
TEST_F(Faults2, PolicyAndOptionFaults) {
  auto items = [](const Bytes& ps) {
    std::vector<uint16_t> codes;
    Bytes d = FieldOf(ps, 4, 8);
    for (size_t p = 0; p + 4 <= d.size(); p += Be16(d, p)) {
      codes.push_back(Be16(d, p + 2));
      if (Be16(d, p) < 4) break;
    }
    return codes;
  };
  Start("funcbits = 6 10 23 26\nfault policy_no_default\nfault policy_unknown_item\n");
  {
    Conn c;
    SignedOn(&c);
    std::vector<uint16_t> codes = items(Query(&c, {Hex("0008 A0 A5 0000 0000")}).at(0));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 2040), 0) << "no default class";
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 2999), 1) << "an unknown item";
  }
  Start("funcbits = 6 10 23 26\nfault policy_two_cg\nclient_option 300 1 yes\n");
  {
    Conn c;
    SignedOn(&c);
    Bytes ps = Query(&c, {Hex("0008 A0 A5 0000 0000")}).at(0);
    Bytes d = FieldOf(ps, 4, 8);
    size_t cls = 0;
    for (size_t p = 0; p + 4 <= d.size(); p += Be16(d, p))
      if (Be16(d, p + 2) == 3000) cls = p;
    int backupGroups = 0;
    for (size_t p = cls + 4; p + 4 <= cls + Be16(d, cls); p += Be16(d, p))
      if (Be16(d, p + 2) == 4000) backupGroups++;
    EXPECT_EQ(backupGroups, 2);
    std::vector<Bytes> o = Query(&c, {ShortVerb(0xA2, 16, {})});
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(ToHex(o[0]), "001ca3a50000000800000000000000000000000000080" "12c01796573");
    EXPECT_EQ(ToHex(o[1]), kOk);
  }
  Start("funcbits = 6 10 23 26\nfault optqry_bad_ids\n");
  {
    Conn c;
    SignedOn(&c);
    std::vector<Bytes> o = Query(&c, {ShortVerb(0xA2, 16, {})});
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(ToHex(FieldOf(o[0], 4, 20)), "0008ffff00626164" "00090000017a65726f");
  }
}

// A data folder that runs out of space while object data arrives: the transaction is
// refused with 11, as a full server refuses it, and the session goes on.  The folder is a
// small tmpfs in a mount namespace of the server's own.
TEST_F(Faults2, DataFolderOutOfSpaceRefusesWithEleven) {
  if (system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user and mount namespaces here";
  const std::string launcher = tmp_.path() + "/small-data-folder";
  {
    std::ofstream l(launcher);
    // Arguments: --config FILE --data FOLDER --port N.
    l << "#!/bin/sh\nmkdir -p \"$4\" || exit 1\n"
      << "exec unshare -rm sh -c 'mount -t tmpfs -o size=384k none \"$1\" && shift && exec \"$0\" \"$@\"' "
      << STANDIN_BIN << " \"$4\" \"$@\"\n";
  }
  chmod(launcher.c_str(), 0700);
  srv_.SetLauncher(launcher);
  Start("funcbits = 6 10 23 26\n");
  srv_.SetLauncher("");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  // Large data verbs (written as they come) and many small objects (gathered in memory
  // first): either way the refusal comes with 11.
  struct Case {
    const char* what;
    size_t objects, verbs, bytes;
  };
  for (const Case& k : {Case{"large verbs", 1, 40, 30000}, Case{"small objects", 150, 1, 4000}}) {
    SCOPED_TRACE(k.what);
    auto refusals = [&] {
      const std::string log = srv_.Log();
      size_t n = 0;
      for (size_t at = log.find("lack of space"); at != std::string::npos; at = log.find("lack of space", at + 1)) n++;
      return n;
    };
    const size_t before = refusals();
    std::vector<Bytes> verbs;
    for (size_t o = 0; o < k.objects; ++o) {
      verbs.push_back(BackIns("/home/u/", "f" + std::to_string(o), 1, static_cast<uint32_t>(k.verbs * k.bytes)));
      for (size_t i = 0; i < k.verbs; ++i)
        verbs.push_back(ExtDataOf(Bytes(k.bytes, static_cast<unsigned char>(i + o))));
    }
    EXPECT_EQ(Txn(&c, verbs), "000613a5020b") << srv_.Log();
    EXPECT_GT(refusals(), before) << srv_.Log();
    // The refusal lost nothing of the stream: the session still answers.
    EXPECT_EQ(Txn(&c, {}), kOk) << srv_.Log();
  }
}

// Resources: server full, the announced limits, a delay per verb and a throughput cap.
TEST_F(Faults2, ResourceFaults) {
  Start("funcbits = 6 10 23 26\nmax_num_mp = 0\ntxn_group_limit = 0\n");
  {
    Conn c;
    ASSERT_TRUE(c.Open(srv_.port()));
    SignOnResult r;
    ASSERT_TRUE(SignOn(&c, SignOnOpts{}, &r));
    EXPECT_EQ(Be16(r.eresp, 20), 0) << "maxNumMP";
    EXPECT_EQ(Be16(r.resp, 16), 0) << "txnGroupLimit";
    ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
    EXPECT_EQ(Txn(&c, {BigIns("a")}), "000613a50201") << "no object fits a limit of 0";
  }
  Start("funcbits = 6 10 23 26\nfault server_full 12\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  EXPECT_EQ(Txn(&c, {BigIns("a")}), "000613a5020c") << "server full";

  Start("funcbits = 6 10 23 26\nfault latency_ms 300\n");
  Conn d;
  SignedOn(&d);
  double t0 = Now();
  Bytes v;
  ASSERT_TRUE(d.Send(Hex("0004 18 A5")) && d.Recv(&v));
  EXPECT_GE(Now() - t0, 0.25) << "every answer waits";

  Start("funcbits = 5 6 10 23 26\nfault throughput_cap 100000\n");
  SignOnOpts large;
  large.large = true;
  Conn e;
  SignedOn(&e, large);
  ASSERT_EQ(Txn(&e, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&e, {BigIns("big"), ExtDataOf(Bytes(90000, 7))}), kOk);
  Bytes q = ShortVerb(0x47, 43, {{4, {}}, {13, Str("/home/u/")}, {17, Str("big")}, {29, {}}});
  Put32(&q, 8, 1);
  q[12] = 0xFE;
  Bytes rt = Hex("0012 48 A5 0B 01 0000 0008");
  Bytes id = Sub(Query(&e, {q}).at(0), 29, 37);
  rt.insert(rt.end(), id.begin(), id.end());
  Bytes rt2 = rt;
  t0 = Now();
  Query(&e, {rt});
  Query(&e, {rt2});
  EXPECT_GE(Now() - t0, 0.8) << "about 180 KB at 100 KB/s";
}

// Triggers by time since sign-on and by data bytes moved.
TEST_F(Faults2, TimeAndByteTriggers) {
  Start("funcbits = 6 10 23 26\nfault close verb=0x18 at=2\n");
  Conn c;
  SignedOn(&c);
  Bytes v;
  ASSERT_TRUE(c.Send(Hex("0004 18 A5")) && c.Recv(&v)) << "within the first two seconds";
  usleep(2200000);
  ASSERT_TRUE(c.Send(Hex("0004 18 A5")));
  EXPECT_TRUE(c.ClosedByPeer()) << "after it";

  Start("funcbits = 6 10 23 26\nfault close verb=0x18 after_bytes=10\n");
  Conn d;
  SignedOn(&d);
  ASSERT_EQ(Txn(&d, {kFsAdd}), kOk);
  ASSERT_TRUE(d.Send(Hex("0004 18 A5")) && d.Recv(&v));
  ASSERT_EQ(Txn(&d, {BigIns("a"), ExtDataOf(Bytes(20, 1))}), kOk);
  ASSERT_TRUE(d.Send(Hex("0004 18 A5")));
  EXPECT_TRUE(d.ClosedByPeer());
}
