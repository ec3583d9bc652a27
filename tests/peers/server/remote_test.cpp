// Remote operations: a NAS backup defined, run as a simulated process, polled to its end
// and listed; its table of contents loaded and answering queries by token; restores,
// cancels and the end states of the fault table.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "server_util.h"

namespace {

const char* kRemoteConf = "funcbits = 6 10 15 23 26 29 37\nremote_bytes = 3000\nremote_polls = 3\ntoc_load_polls = 2\n";

// RemoteOpInit (0x20400, 57): verbVersion 2, mover 1 (NDMP), the operation, mountWait,
// pool {}, node, disk list {}.
Bytes Init(uint8_t operation) {
  Bytes v = ExtVerb(0x20400, 57, {{17, {}}, {21, Str("NODE1")}, {25, {}}});
  Put16(&v, 12, 2);
  v[14] = 1;
  v[15] = operation;
  v[16] = 1;
  return v;
}

// The verbs whose data starts on the last fixed byte: fixed 51, data from 50, one zero byte
// after the data.
Bytes Data50(uint32_t code, const Bytes& field) {
  Bytes v(50, 0);
  v[2] = 8;
  v[3] = 0xA5;
  Put32(&v, 4, code);
  Put16(&v, 12, 1);
  Put16(&v, 16, static_cast<uint16_t>(field.size()));
  v.insert(v.end(), field.begin(), field.end());
  v.push_back(0);
  Put32(&v, 8, static_cast<uint32_t>(v.size()));
  return v;
}

Bytes ImageIns() {
  Bytes v = ShortVerb(0x8D, 43, {{9, Str("/home/")}, {13, Str("nas-image")}, {25, {}}, {29, Hex("0B09")}});
  Put32(&v, 4, 1);
  v[8] = 6;
  Put32(&v, 17, 1);
  Put32(&v, 21, 1);
  return v;
}

struct Progress {
  uint32_t id = 0;
  uint64_t moved = 0;
  uint8_t status = 0, abort = 0, percent = 0;
};

class Remote : public ServerTest {
 protected:
  std::string Fixture() {
    std::string path = tmp_.path() + "/toc.txt";
    std::ofstream f(path);
    f << "# type size hl ll\nd 0 /home/ share\nf 100 /home/share/ a.txt\nf 250 /home/share/ b.dat\n";
    return "toc_fixture = " + path + "\n";
  }
  // Defines a NAS backup of the image and returns RemoteOpEndDefResp.
  Bytes Backup(Conn* c) {
    Bytes v;
    EXPECT_TRUE(c->Send(Init(1)));
    EXPECT_TRUE(c->Recv(&v));
    EXPECT_EQ(ToHex(v), "000008a5" "00020500" "00000031" "0002" "0000" "00000000" + std::string(58, '0'))
        << "RemoteOpInitResp: version 2, resultCode 0";
    EXPECT_EQ(Txn(c, {ImageIns(), ExtVerb(0x20C00, 47, {})}), kOk);
    EXPECT_TRUE(c->Send(Data50(0x20600, Str("NODE1"))));
    EXPECT_TRUE(c->Recv(&v));
    return v;
  }
  Progress Poll(Conn* c, const Bytes& token) {
    Progress p;
    Bytes v;
    EXPECT_TRUE(c->Send(Data50(0x20800, token)));
    EXPECT_TRUE(c->Recv(&v));
    EXPECT_EQ(v.size(), 73u);
    p.id = Be32(v, 14);
    p.moved = (uint64_t{Be32(v, 29)} << 32) | Be32(v, 33);
    p.status = v[37];
    p.abort = v[38];
    p.percent = v[39];
    return p;
  }
  std::vector<std::string> Images(Conn* c) {
    Bytes q = ShortVerb(0x47, 43, {{4, {}}, {13, Str("/home/")}, {17, Str("\x18")}, {29, {}}});
    Put32(&q, 8, 1);
    q[12] = 6;
    std::vector<std::string> out;
    for (const Bytes& v : Query(c, {q}))
      if (v[2] == 0x59) out.push_back(ToHex(Sub(v, 29, 37)));
    return out;
  }
};

}  // namespace

TEST_F(Remote, NasBackupPolledToCompletionListedAndItsTocLoaded) {
  Start(std::string(kRemoteConf) + Fixture());
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  Bytes def = Backup(&c);
  ASSERT_EQ(CodeOf(def), 0x20700u);
  EXPECT_EQ(Be16(def, 12), 1);
  EXPECT_EQ(Be32(def, 14), 1u) << "processID";
  Bytes token = FieldOf(def, 25, 105);
  EXPECT_FALSE(token.empty());
  EXPECT_LE(token.size(), 32u);
  EXPECT_EQ(def[29], 1) << "mover";
  EXPECT_EQ(def[30], 1) << "operation";
  EXPECT_EQ(FieldOf(def, 31, 105), Str("/home"));
  EXPECT_EQ(FieldOf(def, 39, 105), Str("nas-image"));
  EXPECT_EQ(Be32(def, 59), 3000u) << "totalBytesInOp";
  EXPECT_EQ(FieldOf(def, 63, 105), Str("NODE1"));
  EXPECT_EQ(def[71], 1) << "running";
  EXPECT_EQ(def.back(), 0) << "one zero byte after the data";
  EXPECT_TRUE(Images(&c).empty()) << "the image waits for the process";

  std::vector<Bytes> list = Query(&c, {ExtVerb(0x20A00, 51, {{14, {}}})});
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(CodeOf(list[0]), 0x20B00u);
  EXPECT_EQ(FieldOf(list[0], 14, 117), token);
  EXPECT_EQ(Be32(list[0], 18), 1u);
  EXPECT_EQ(list[0][79], 1) << "status";
  EXPECT_EQ(Be32(list[0], 71), 3000u) << "totalBytesInOp";
  EXPECT_EQ(ToHex(list[1]), kOk);

  const uint8_t want[3][3] = {{1, 33, 1}, {2, 66, 1}, {3, 100, 2}};
  for (const auto& w : want) {
    Progress p = Poll(&c, token);
    EXPECT_EQ(p.moved, 1000u * w[0]);
    EXPECT_EQ(p.percent, w[1]);
    EXPECT_EQ(p.status, w[2]);
  }
  std::vector<std::string> img = Images(&c);
  ASSERT_EQ(img.size(), 1u) << "committed at completion";
  EXPECT_EQ(ToHex(Query(&c, {ExtVerb(0x20A00, 51, {{14, {}}})}).at(0)), kNone) << "no live process";

  // LoadToc (0x22200, 56, data from 55): action 5 with the image id, then action 2 polls.
  Bytes load(55, 0);
  load[2] = 8;
  load[3] = 0xA5;
  Put32(&load, 4, 0x22200);
  Put16(&load, 12, 2);
  load[14] = 5;
  Put16(&load, 17, 8);
  Bytes id = Hex(img[0]);
  load.insert(load.end(), id.begin(), id.end());
  load.push_back(0);
  Put32(&load, 8, static_cast<uint32_t>(load.size()));
  Bytes v;
  ASSERT_TRUE(c.Send(load));
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(CodeOf(v), 0x22300u);
  uint32_t toc = Be32(v, 14);
  EXPECT_NE(toc, 0u);
  EXPECT_EQ(v[18], 1) << "loading";
  Bytes poll(56, 0);
  poll[2] = 8;
  poll[3] = 0xA5;
  Put32(&poll, 4, 0x22200);
  Put32(&poll, 8, 56);
  Put16(&poll, 12, 2);
  poll[14] = 2;
  Put32(&poll, 19, toc);
  for (uint8_t status : {1, 2}) {
    ASSERT_TRUE(c.Send(poll));
    ASSERT_TRUE(c.Recv(&v));
    EXPECT_EQ(v[18], status);
    EXPECT_EQ(Be16(v, 19), 0) << "no abort";
  }
  // With the token: the file space, the entries, a retrieve, and no groups.
  Bytes fsq = ExtVerb(0x2F100, 41, {{13, {}}, {17, Str("\x18")}});
  fsq[12] = 1;
  Put32(&fsq, 21, toc);
  std::vector<Bytes> fs = Query(&c, {fsq});
  ASSERT_EQ(fs.size(), 2u);
  EXPECT_EQ(FieldOf(fs[0], 7, 118), Str("/home"));
  Bytes bq = ExtVerb(0x3F00, 80, {{12, {}}, {21, Str("/home/share/")}, {25, Str("\x18")}, {37, {}}});
  Put32(&bq, 16, 1);
  bq[20] = 0xFE;
  Put32(&bq, 60, toc);
  std::vector<Bytes> entries = Query(&c, {bq});
  ASSERT_EQ(entries.size(), 3u) << "a.txt and b.dat";
  EXPECT_EQ(FieldOf(entries[0], 13, 131), Str("a.txt"));
  EXPECT_EQ(entries[0][29] & 0x40, 0x40) << "an entry id";
  Bytes info = FieldOf(entries[1], 74, 131);
  ASSERT_GE(info.size(), 22u);
  EXPECT_EQ(info[0], 11) << "attribute header major 11";
  EXPECT_EQ(Be32(info, 12), 250u) << "the entry's size";
  Bytes rtrv = ExtVerb(0x2F400, 40, {{20, Sub(entries[0], 29, 37)}});
  Put16(&rtrv, 12, 1);
  rtrv[14] = 11;
  rtrv[15] = 1;
  Put32(&rtrv, 16, toc);
  std::vector<Bytes> got = Query(&c, {rtrv});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1][12], 5) << "an entry carries no data";
  Bytes groups = ShortVerb(0x4E, 44, {});
  groups[4] = 3;
  Put32(&groups, 32, toc);
  EXPECT_EQ(ToHex(Query(&c, {groups}).at(0)), kNone);
}

struct End {
  const char* name;
  std::string faults;
  uint8_t status, abort;
  bool committed;
};

TEST_F(Remote, EndStatesOfTheFaultTable) {
  const End cases[] = {
      {"failed", "fault remote_status 3\nfault remote_result 12\n", 3, 12, false},
      {"ended with a result code", "fault remote_status 7\nfault remote_result 5\n", 7, 5, false},
      {"waiting", "fault remote_status 5\n", 5, 0, false},
  };
  for (const End& k : cases) {
    Start(std::string(kRemoteConf) + Fixture() + k.faults);
    Conn c;
    SignedOn(&c);
    ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
    Bytes token = FieldOf(Backup(&c), 25, 105);
    Progress p;
    for (int i = 0; i < 4; i++) p = Poll(&c, token);
    EXPECT_EQ(p.status, k.status) << k.name;
    EXPECT_EQ(p.abort, k.abort) << k.name;
    EXPECT_EQ(Images(&c).size(), k.committed ? 1u : 0u) << k.name;
  }
  // A stalled percentage: the process goes on at 40 % until it is cancelled.
  Start(std::string(kRemoteConf) + Fixture() + "fault remote_stall 40\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  Bytes token = FieldOf(Backup(&c), 25, 105);
  for (int i = 0; i < 5; i++) {
    Progress p = Poll(&c, token);
    EXPECT_EQ(p.percent, 40);
    EXPECT_EQ(p.status, 1);
  }
  // The server answers RemoteOpCancel with the EndTxn that ends its transaction.
  std::vector<Bytes> answer = Query(&c, {Data50(0x21200, token)});
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(ToHex(answer[0]), kOk) << "RemoteOpCancel";
  EXPECT_EQ(Poll(&c, token).status, 4) << "cancelled";
  answer = Query(&c, {Data50(0x21200, Str("P0000"))});
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(ToHex(answer[0]), kNone) << "an unknown token";
  EXPECT_TRUE(Images(&c).empty());
}

// A NAS restore: the image objects it reads, the destination, the process to its end.
TEST_F(Remote, NasRestore) {
  Start(std::string(kRemoteConf) + Fixture());
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  Bytes token = FieldOf(Backup(&c), 25, 105);
  for (int i = 0; i < 3; i++) Poll(&c, token);
  Bytes id = Hex(Images(&c).at(0));
  Bytes v;
  ASSERT_TRUE(c.Send(Init(3)));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(Be16(v, 14), 0);
  Bytes img = ExtVerb(0x22400, 72, {{19, Str("/home/")}, {23, Str("nas-image")}});
  Put16(&img, 12, 1);
  Put32(&img, 14, 1);
  img[18] = 6;
  std::copy(id.begin(), id.end(), img.begin() + 27);
  img[35] = 1;
  img.push_back(0);
  Put32(&img, 8, static_cast<uint32_t>(img.size()));
  Bytes rst = ExtVerb(0x20D00, 58, {{14, Str("/restored")}, {18, Str("/r/")}, {22, Str("x")}});
  Put16(&rst, 12, 1);
  ASSERT_EQ(Txn(&c, {img, rst}), kOk);
  ASSERT_TRUE(c.Send(Data50(0x20600, Str("NODE1"))));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(v[30], 3) << "a restore";
  EXPECT_EQ(FieldOf(v, 39, 105), Str("nas-image")) << "the source image";
  EXPECT_EQ(FieldOf(v, 43, 105), Str("/restored"));
  EXPECT_EQ(FieldOf(v, 51, 105), Str("x"));
  Bytes rt = FieldOf(v, 25, 105);
  Progress p;
  for (int i = 0; i < 3; i++) p = Poll(&c, rt);
  EXPECT_EQ(p.status, 2);
  // RemoteOpEndDef without a definition: a failed process with reason 2.
  ASSERT_TRUE(c.Send(Data50(0x20600, Str("NODE1"))));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(v[71], 3);
  EXPECT_EQ(v[72], 2);
}

TEST_F(Remote, BadTocFixtureIsRefused) {
  TempDir dir;
  ServerProc srv;
  std::string path = dir.path() + "/bad.txt";
  std::ofstream(path) << "f notanumber /home/ a\n";
  EXPECT_FALSE(srv.Start(dir.path(), "toc_fixture = " + path + "\n", "NODE1 secret1\n"));
  EXPECT_NE(srv.Log().find("TOC fixture line 1"), std::string::npos);
}
