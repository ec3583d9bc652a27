// Retention on the server's clock: archive retention by creation and by event, holds,
// backup RETE/RETO, the grace period, point-in-time reconciliation, and reclaiming the
// content space of what expired.  The clock moves by restarting with clock_offset_days.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "server_util.h"

namespace {

constexpr size_t kMibPayload = 1048576 - 12;  // the data of one large ExtData verb
const char* kRetentionBits = "funcbits = 5 6 10 15 23 26 30\n";

// ArchIns of /home/u/ + ll in class cls (archive copy group 2 cls).
Bytes ArchIns(const std::string& ll, uint32_t cls, uint32_t size = 0) {
  Bytes v = ShortVerb(0x89, 47, {{9, Str("/home/u/")}, {13, Str(ll)}, {25, {}}, {29, Str("d")}, {33, Hex("0B09")}});
  Put32(&v, 4, 1);
  v[8] = 1;
  Put32(&v, 17, 2 * cls);
  Put32(&v, 21, cls);
  Put32(&v, 41, size);
  return v;
}

Bytes BackIns(const std::string& ll, uint32_t cls = 1, uint32_t size = 0) {
  Bytes v = ShortVerb(0x8D, 43, {{9, Str("/home/u/")}, {13, Str(ll)}, {25, {}}, {29, Hex("0B09")}});
  Put32(&v, 4, 1);
  v[8] = 1;
  Put32(&v, 17, 2 * cls - 1);
  Put32(&v, 21, cls);
  Put32(&v, 37, size);
  return v;
}

Bytes BackDel(const std::string& ll) {
  Bytes v = ShortVerb(0x8C, 21, {{9, Str("/home/u/")}, {13, Str(ll)}});
  Put32(&v, 4, 1);
  v[8] = 1;
  Put32(&v, 17, 1);
  return v;
}

// ObjectSignal (0x50000, 38): version 0, the signal type, the id list {0, 8n} from 38.
Bytes Signal(uint8_t type, const std::vector<Bytes>& ids) {
  Bytes v = Hex("0000 08 A5 00050000 00000000 00 00 0000 0000");
  v[13] = type;
  v.resize(38, 0);
  Put16(&v, 16, static_cast<uint16_t>(8 * ids.size()));
  for (const Bytes& id : ids) v.insert(v.end(), id.begin(), id.end());
  Put32(&v, 8, static_cast<uint32_t>(v.size()));
  return v;
}

Bytes ObjDel(uint8_t repo, const Bytes& id) {
  Bytes v = Hex("001E 9A A5 00");
  v.push_back(repo);
  v.insert(v.end(), id.begin(), id.end());
  v.resize(30, 0);
  return v;
}

struct Arch {
  Bytes id;
  Bytes ins, exp;
  uint8_t retInit = 0, held = 0;
};

class Retention : public ServerTest {
 protected:
  std::map<std::string, Arch> Archives(Conn* c) {
    Bytes q = ShortVerb(0x46, 67, {{4, {}}, {13, Str("\x18")}, {17, Str("\x18")}, {29, {}}, {62, {}}});
    Put32(&q, 8, 1);
    q[12] = 0xFE;
    std::map<std::string, Arch> out;
    for (const Bytes& v : Query(c, {q})) {
      if (v[2] != 0xC3) continue;
      Bytes ll = FieldOf(v, 13, 97);
      Arch a;
      a.id = Sub(v, 29, 37);
      a.ins = Sub(v, 58, 65);
      a.exp = Sub(v, 65, 72);
      a.retInit = v[81];
      a.held = v[82];
      out[std::string(ll.begin(), ll.end())] = a;
    }
    return out;
  }
  // "ll:state" of the backup versions, in id order, with ids and dates.
  std::vector<std::string> Backups(Conn* c, std::vector<Bytes>* ins = nullptr, std::vector<Bytes>* ids = nullptr) {
    Bytes q = ShortVerb(0x47, 43, {{4, {}}, {13, Str("/home/u/")}, {17, Str("\x18")}, {29, {}}});
    Put32(&q, 8, 1);
    q[12] = 0xFE;
    std::vector<std::string> out;
    for (const Bytes& v : Query(c, {q})) {
      if (v[2] != 0x59) continue;
      Bytes ll = FieldOf(v, 13, 94);
      out.push_back(std::string(ll.begin(), ll.end()) + ":" + std::to_string(v[58]));
      if (ins) ins->push_back(Sub(v, 59, 66));
      if (ids) ids->push_back(Sub(v, 29, 37));
    }
    return out;
  }
  // A session signed on with large buffers.
  void SignedOnLarge(Conn* c) {
    SignOnOpts o;
    o.large = true;
    SignedOn(c, o);
  }
  // Stores 2 MiB of 0x5A under /home/u/ + ll in two large ExtData verbs; the EndTxn answer.
  std::string StoreTwoMib(Conn* c, const std::string& ll) {
    const Bytes mib(kMibPayload, 0x5A);
    return Txn(c, {BackIns(ll, 1, 4 << 20), ExtDataOf(mib), ExtDataOf(mib)});
  }
  // Restarts with config, sends a new empty version of ll (deleting the older one) on a
  // new session and expects the server to exit instead of answering.
  void CrashWhileReplacing(const std::string& config, const std::string& ll) {
    Reconfigure(config);
    Conn d;
    SignedOnLarge(&d);
    ASSERT_TRUE(d.Send(Hex("0004 12 A5")));
    ASSERT_TRUE(d.Send(BackIns(ll, 1, 10)));
    ASSERT_TRUE(d.Send(Hex("0006 13 A5 01 00")));
    EXPECT_TRUE(d.ClosedByPeer()) << "the server exits before it answers";
  }
  int DayOf(const Bytes& d) {  // days since 2000-01-01 of an nfDate, roughly: enough to compare
    return (Be16(d, 0) - 2000) * 372 + (d[2] - 1) * 31 + d[3];
  }
};

const char* kClasses =
    "class STANDARD 1\n"
    "class EVENTS 3 retinit=event retain=10 retmin=20\n"
    "class SHORT 4 retain=5\n";

}  // namespace

// Archive retention from creation and from a retention event, holds and releases.
TEST_F(Retention, ArchiveRetentionEventsAndHolds) {
  const std::string conf = std::string(kRetentionBits) + kClasses + "node NODE2\n";
  const std::string pw = "NODE1 secret1\nNODE2 secret2\n";
  Start(conf, pw);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {ArchIns("a", 4), ArchIns("e", 3), ArchIns("h", 4)}), kOk);
  std::map<std::string, Arch> a = Archives(&c);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a["a"].retInit, 1) << "retention runs from creation";
  EXPECT_EQ(DayOf(a["a"].exp) - DayOf(a["a"].ins), 5) << "expires retain days after the insert";
  EXPECT_EQ(a["e"].retInit, 2) << "waits for its event";
  EXPECT_EQ(ToHex(a["e"].exp), "00000000000000");
  ASSERT_EQ(Txn(&c, {Signal(2, {a["h"].id})}), kOk);
  EXPECT_EQ(Archives(&c)["a"].held, 1) << "not held";
  EXPECT_EQ(Archives(&c)["h"].held, 2);
  Bytes del = Hex("000C 88 A5");
  del.insert(del.end(), a["h"].id.begin(), a["h"].id.end());
  EXPECT_EQ(Txn(&c, {del}), "000613a5022d") << "a held object is not deleted (45)";
  EXPECT_EQ(Txn(&c, {ObjDel(10, a["h"].id)}), "000613a5022d");
  Bytes unknown = a["h"].id;
  unknown[7] ^= 0x40;
  EXPECT_EQ(Txn(&c, {Signal(1, {unknown})}), "000613a50202");
  {
    // Another node's object is not ours to signal.
    Conn two;
    SignOnOpts o;
    o.node = "NODE2";
    o.password = "secret2";
    SignedOn(&two, o);
    EXPECT_EQ(Txn(&two, {Signal(2, {a["a"].id})}), "000613a50202");
  }

  Reconfigure(conf + "clock_offset_days = 6\n");
  Conn d;
  SignedOn(&d);
  a = Archives(&d);
  EXPECT_EQ(a.count("a"), 0u) << "expired after 5 days";
  EXPECT_EQ(a.count("h"), 1u) << "held";
  ASSERT_EQ(a.count("e"), 1u) << "no event yet";
  ASSERT_EQ(Txn(&d, {Signal(1, {a["e"].id})}), kOk);
  a = Archives(&d);
  EXPECT_EQ(a["e"].retInit, 1);
  EXPECT_EQ(DayOf(a["e"].exp) - DayOf(a["e"].ins), 20) << "max(event + 10, insert + 20)";
  ASSERT_EQ(Txn(&d, {Signal(3, {a["h"].id})}), kOk) << "release";

  Reconfigure(conf + "clock_offset_days = 19\n");
  Conn e;
  SignedOn(&e);
  a = Archives(&e);
  EXPECT_EQ(a.count("e"), 1u) << "before day 20";
  EXPECT_EQ(a.count("h"), 0u) << "released and past its 5 days";
  Reconfigure(conf + "clock_offset_days = 21\n");
  Conn f;
  SignedOn(&f);
  EXPECT_TRUE(Archives(&f).empty());
}

// Backup versions: RETE for extra inactive versions, RETO for the last one of a deleted
// file; a class that no longer exists keeps the grace-period retention.
TEST_F(Retention, BackupRetentionAndGracePeriod) {
  const std::string conf = std::string(kRetentionBits) + "class STANDARD 1 vere=5 verd=5 rete=3 reto=7\ngrace_retention 1 1\n";
  Start(conf);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {BackIns("f")}), kOk);
  ASSERT_EQ(Txn(&c, {BackIns("f")}), kOk);  // the first f is inactive now
  ASSERT_EQ(Txn(&c, {BackIns("g")}), kOk);
  ASSERT_EQ(Txn(&c, {BackIns("g")}), kOk);
  ASSERT_EQ(Txn(&c, {BackDel("g")}), kOk);  // g deleted: two inactive versions
  ASSERT_EQ(Txn(&c, {BackIns("x")}), kOk);
  ASSERT_EQ(Txn(&c, {BackIns("x")}), kOk);
  Bytes rebind = ShortVerb(0x90, 25, {{9, Str("/home/u/")}, {13, Str("x")}});
  Put32(&rebind, 4, 1);
  rebind[8] = 1;
  Put32(&rebind, 17, 1);
  Put32(&rebind, 21, 7);  // a class that does not exist
  ASSERT_EQ(Txn(&c, {rebind}), kOk);
  EXPECT_EQ(Backups(&c).size(), 6u);

  Reconfigure(conf + "clock_offset_days = 2\n");
  Conn d;
  SignedOn(&d);
  EXPECT_EQ(Backups(&d), (std::vector<std::string>{"f:2", "f:1", "g:2", "g:2", "x:1"}))
      << "the inactive x of the gone class kept only the 1-day grace retention";
  Reconfigure(conf + "clock_offset_days = 4\n");
  Conn e;
  SignedOn(&e);
  EXPECT_EQ(Backups(&e), (std::vector<std::string>{"f:1", "g:2", "x:1"})) << "RETE 3; the last g stays RETO 7";
  Reconfigure(conf + "clock_offset_days = 8\n");
  Conn f;
  SignedOn(&f);
  EXPECT_EQ(Backups(&f), (std::vector<std::string>{"f:1", "x:1"}));
}

// PITReconQry: the names to delete and the versions to restore between two points in time.
TEST_F(Retention, PointInTimeReconciliation) {
  for (const char* bits : {"funcbits = 6 10 23 26\n", "funcbits = 6 10 15 23 26\n"}) {
    const bool enh = std::string(bits).find(" 15 ") != std::string::npos;
    Start(bits);
    Conn c;
    SignedOn(&c);
    ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
    ASSERT_EQ(Txn(&c, {BackIns("f"), BackIns("g"), BackIns("k")}), kOk);
    std::vector<Bytes> ins0;
    Backups(&c, &ins0);
    Reconfigure(std::string(bits) + "clock_offset_days = 1\n");
    Conn d;
    SignedOn(&d);
    ASSERT_EQ(Txn(&d, {BackIns("f"), BackDel("g"), BackIns("h")}), kOk);
    std::vector<Bytes> ins, ids;
    std::vector<std::string> names = Backups(&d, &ins, &ids);
    ASSERT_EQ(names, (std::vector<std::string>{"f:2", "g:2", "k:1", "f:1", "h:1"}));
    // PITReconQry (0x4A, 44): node {}, fsID 1, objType 1, action, from, to.
    auto recon = [&](uint8_t action) {
      Bytes q = ShortVerb(0x4A, 44, {{4, {}}});
      Put32(&q, 8, 1);
      q[12] = 1;
      q[13] = action;
      std::copy(ins0[0].begin(), ins0[0].end(), q.begin() + 14);
      std::copy(ins[3].begin(), ins[3].end(), q.begin() + 21);
      return Query(&d, {q});
    };
    std::vector<Bytes> del = recon(1);
    ASSERT_EQ(del.size(), 2u) << bits;
    EXPECT_EQ(del[0][2], enh ? 0x4C : 0x4B);
    EXPECT_EQ(del[0].size(), (enh ? 99u : 61u) + 9) << "hl and ll, no objInfo";
    EXPECT_EQ(del[0][4], 1);
    EXPECT_EQ(FieldOf(del[0], 9, enh ? 99 : 61), Str("g"));
    EXPECT_EQ(Sub(del[0], 13, 21), ids[1]) << "the version that was active at the from date";
    EXPECT_EQ(ToHex(del[1]), kOk);
    std::vector<Bytes> res = recon(2);
    ASSERT_EQ(res.size(), 3u) << "f changed, h is new; k is the same";
    EXPECT_EQ(FieldOf(res[0], 9, enh ? 99 : 61), Str("f"));
    EXPECT_EQ(Sub(res[0], 13, 21), ids[3]);
    EXPECT_EQ(FieldOf(res[0], 41, enh ? 99 : 61), Hex("0B09")) << "objInfo";
    EXPECT_EQ(Sub(res[0], 33, 41), ids[3]) << "restore order (0, 0, 0, id)";
    if (enh) {
      EXPECT_EQ(res[0][45], 1) << "objType";
    }
    EXPECT_EQ(FieldOf(res[1], 9, enh ? 99 : 61), Str("h"));
  }
}

// Space of pruned versions and unused chunks goes back once the change committed; a crash
// between the two leaks space that the next reclaim (at start-up) finds; an open restore
// stream keeps what it reads.
TEST_F(Retention, ContentSpaceIsReclaimed) {
  const std::string conf = std::string(kRetentionBits) + "vere = 1\n";
  Start(conf);
  Conn c;
  SignedOnLarge(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(StoreTwoMib(&c, "big"), kOk);
  long full = ContentBlocks();
  EXPECT_GE(full, 2 * 2040) << "two MiB stored";
  ASSERT_EQ(Txn(&c, {BackIns("big", 1, 10), ExtDataOf(Str("small"))}), kOk);  // prunes the big version
  long after = ContentBlocks();
  EXPECT_LT(after, full - 4000) << "the pruned version's 2 MiB went back";

  ASSERT_EQ(StoreTwoMib(&c, "big2"), kOk);
  CrashWhileReplacing(conf + "fault exit_before_reclaim 1\n", "big2");  // between the commit and the reclaim
  long leaked = ContentBlocks();
  EXPECT_GE(leaked, after + 4000);
  Reconfigure(conf);
  Conn e;
  SignedOnLarge(&e);
  EXPECT_LT(ContentBlocks(), leaked - 4000) << "found by the reclaim at start-up";
  std::vector<std::string> names = Backups(&e);
  EXPECT_EQ(names, (std::vector<std::string>{"big:1", "big2:1"})) << "the committed change is there";

  // A no-query restore of two objects in two sub-transactions; while it waits between them
  // another session deletes the second object.  The stream still sends its bytes; the space
  // goes back when the stream has ended.
  Reconfigure(conf + "txn_group_limit = 1\n");
  Conn r, w;
  SignedOnLarge(&r);
  SignedOnLarge(&w);
  ASSERT_EQ(StoreTwoMib(&w, "big2"), kOk);
  std::vector<Bytes> ids;
  Backups(&w, nullptr, &ids);
  ASSERT_EQ(ids.size(), 2u);
  Bytes nqr = Hex(
      "0047 53 A5  0000 0000  00000001  FE  0000 0000  00000000000000  00 00 00 01  0001 0000  00 00"
      "00000000 00000000  0000 0000  00  00000000000000  0000 0000"
      "0008 2F686F6D652F752F 0001 18");
  ASSERT_TRUE(r.Send(nqr));
  Bytes v;
  do {
    ASSERT_TRUE(r.Recv(&v));
  } while (v[2] != 0x13);
  long before = ContentBlocks();
  ASSERT_EQ(Txn(&w, {ObjDel(11, ids[1])}), kOk);
  EXPECT_GE(ContentBlocks(), before - 16) << "kept while the stream is open";
  ASSERT_TRUE(r.Send(Hex("0006 54 A5 01 00")));
  uint64_t bytes = 0;
  for (;;) {
    ASSERT_TRUE(r.Recv(&v));
    if (CodeOf(v) == 0x100) {
      for (size_t i = 12; i < v.size(); i++) ASSERT_EQ(v[i], 0x5A);
      bytes += v.size() - 12;
    }
    if (v[2] == 0x13) {
      ASSERT_TRUE(r.Send(Hex("0006 54 A5 01 00")));
    }
    if (v[2] == 0x55) break;
  }
  EXPECT_EQ(bytes, 2 * kMibPayload);
  bool freed = false;
  for (int i = 0; i < 50 && !freed; i++) {
    freed = ContentBlocks() < before - 4000;
    if (!freed) usleep(20000);
  }
  EXPECT_TRUE(freed) << "reclaimed when the stream ended";
}

// Bad ObjectSignal verbs close the session.
TEST_F(Retention, MalformedSignalsCloseTheSession) {
  Start(kRetentionBits);
  Bytes odd = Signal(2, {Bytes(8, 1)});
  Put16(&odd, 16, 7);
  Bytes type = Signal(4, {Bytes(8, 1)});
  for (const Bytes& bad : {odd, type}) {
    Conn c;
    SignedOn(&c);
    ASSERT_TRUE(c.Send(Hex("0004 12 A5")));
    ASSERT_TRUE(c.Send(bad));
    EXPECT_TRUE(c.ClosedByPeer()) << ToHex(bad);
  }
}

// A held archive object is never deleted: a file-space delete that would take it is
// refused with 45 and deletes nothing, and REMOVE NODE of its node is refused naming the
// hold.  Released, both go through.
TEST_F(Retention, HeldObjectsStopFileSpaceDeleteAndNodeRemoval) {
  Start(std::string(kRetentionBits) + kClasses + "admin ADM1\n", "NODE1 secret1\nADM1 adminpw1\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {ArchIns("h", 4), ArchIns("f", 4), BackIns("b")}), kOk);
  const Bytes held = Archives(&c)["h"].id;
  ASSERT_EQ(Txn(&c, {Signal(2, {held})}), kOk);
  auto fsDel = [](uint8_t repo) {
    Bytes v = Hex("0009 B2 A5 00000001 00");
    v[8] = repo;
    return v;
  };
  for (uint8_t repo : std::initializer_list<uint8_t>{10, 1}) {
    EXPECT_EQ(Txn(&c, {fsDel(repo)}), "000613a5022d") << "repository " << int(repo);
    EXPECT_EQ(Archives(&c).size(), 2u) << "nothing deleted, the object without a hold neither";
    EXPECT_EQ(Backups(&c).size(), 1u);
  }
  EXPECT_EQ(Txn(&c, {fsDel(11)}), kOk) << "the backup repository holds nothing held";
  EXPECT_TRUE(Backups(&c).empty());

  auto endOf = [](const Bytes& s) { return s.size() < 7 ? std::string("none") : ToHex(Sub(s, s.size() - 7, s.size())); };
  // At once, and kept until COMMIT.
  for (const Bytes& refused : {AdminRun(srv_.port(), "ADM1", "adminpw1", "REMOVE NODE NODE1"),
                               AdminRun(srv_.port(), "ADM1", "adminpw1", {{"REMOVE NODE NODE1", 0}, {"COMMIT", 1}})}) {
    EXPECT_EQ(endOf(refused), "ff000c00000000") << "failed";
    EXPECT_NE(std::string(refused.begin(), refused.end()).find("held archive objects"), std::string::npos);
  }
  {
    Conn d;
    SignedOn(&d);
    EXPECT_EQ(Archives(&d).size(), 2u) << "the node and its objects stay";
  }

  ASSERT_EQ(Txn(&c, {Signal(3, {held})}), kOk);
  EXPECT_EQ(Txn(&c, {fsDel(10)}), kOk);
  EXPECT_TRUE(Archives(&c).empty());
  EXPECT_EQ(endOf(AdminRun(srv_.port(), "ADM1", "adminpw1", "REMOVE NODE NODE1")), "ff000000000001");
}

// REMOVE NODE gives the space of the node's versions back at once.
TEST_F(Retention, RemovedNodeGivesItsSpaceBack) {
  Start(std::string(kRetentionBits) + "admin ADM1\n", "NODE1 secret1\nADM1 adminpw1\n");
  Conn c;
  SignedOnLarge(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(StoreTwoMib(&c, "big"), kOk);
  c.Close();
  long full = ContentBlocks();
  ASSERT_GE(full, 2 * 2040);
  Bytes done = AdminRun(srv_.port(), "ADM1", "adminpw1", "REMOVE NODE NODE1");
  ASSERT_GE(done.size(), 7u);
  EXPECT_EQ(ToHex(Sub(done, done.size() - 7, done.size())), "ff000000000001");
  EXPECT_LT(ContentBlocks(), full - 4000);
}

// A crash before the commit of a change that would delete a version leaves that version
// whole: nothing is given back before the commit is durable.
TEST_F(Retention, CrashBeforeTheCommitKeepsWhatItWouldDelete) {
  const std::string conf = std::string(kRetentionBits) + "vere = 1\n";
  Start(conf);
  Conn c;
  SignedOnLarge(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(StoreTwoMib(&c, "big"), kOk);
  long full = ContentBlocks();
  CrashWhileReplacing(conf + "fault exit_before_commit 1\n", "big");
  Reconfigure(conf);
  Conn e;
  SignedOnLarge(&e);
  EXPECT_GE(ContentBlocks(), full - 16);
  std::vector<Bytes> ids;
  ASSERT_EQ(Backups(&e, nullptr, &ids), (std::vector<std::string>{"big:1"}));
  Bytes r = Hex("0012 48 A5 0B 01 0000 0008");
  r.insert(r.end(), ids[0].begin(), ids[0].end());
  uint64_t bytes = 0, wrong = 0;
  for (const Bytes& v : Query(&e, {r})) {
    if (CodeOf(v) != 0x100) continue;
    for (size_t i = 12; i < v.size(); i++) wrong += v[i] != 0x5A;
    bytes += v.size() - 12;
  }
  EXPECT_EQ(bytes, 2 * kMibPayload);
  EXPECT_EQ(wrong, 0u);
}
