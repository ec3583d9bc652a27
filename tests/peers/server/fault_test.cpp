// The fault table and the query, retrieve and restore forms of the stand-in, against bytes
// laid out by hand from the verb tables.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_util.h"
#include "tests/common/test_files.h"
#include "tests/common/test_wait.h"

namespace {

const char* kFaultConf =
    "server_name = STANDIN2\n"
    "funcbits = 6 10 15 23 26 40\n"
    "node NODE1\n";
const char* kNode1Pw = "NODE1 secret1\n";

const Bytes& kIns = kBackInsF;
const Bytes& kQry = kBackQryHome;
const Bytes kPing = Hex("0004 18 A5");

Bytes Ext(const std::string& s) { return ExtDataOf(Str(s)); }

// ObjRtrv of one id from the backup repository.
Bytes Rtrv(const Bytes& id) {
  Bytes r = Hex("0012 48 A5 0B 01 0000 0008");
  r.insert(r.end(), id.begin(), id.end());
  return r;
}

class Faults : public ::testing::Test {
 protected:
  void Start(const std::string& extra = "") { ASSERT_TRUE(srv_.Start(tmp_.path(), kFaultConf + extra, kNode1Pw)) << srv_.Log(); }
  void SignedOn(Conn* c, uint16_t port = 0) { SignedOnAt(c, port ? port : srv_.port(), srv_); }
  // A server of its own with the fault line, and a session signed on to it.
  static void StartFault(ServerProc* srv, const TempDir& dir, const std::string& fault, Conn* c) {
    ASSERT_TRUE(srv->Start(dir.path(), std::string(kFaultConf) + "fault " + fault + "\n", kNode1Pw)) << srv->Log();
    SignedOnAt(c, srv->port(), *srv);
  }
  std::string Txn(Conn* c, const std::vector<Bytes>& verbs, const Bytes& end = kCommit) {
    return TxnAnswer(c, verbs, end);
  }
  // A file space and one committed file "f" holding `data`; returns its id (8 bytes).
  Bytes Stored(Conn* c, const std::string& data) {
    EXPECT_EQ(Txn(c, {kFsAdd}), kOk);
    EXPECT_EQ(Txn(c, {kIns, Ext(data)}), kOk);
    EXPECT_TRUE(c->Send(kBeginTxn));
    EXPECT_TRUE(c->Send(kQry));
    Bytes v, id;
    EXPECT_TRUE(c->Recv(&v));
    if (v.size() > 37) id.assign(v.begin() + 29, v.begin() + 37);
    EXPECT_TRUE(c->Recv(&v));
    return id;
  }
  // Number of backup versions the query finds on a fresh session.
  size_t Versions(uint16_t port = 0) {
    Conn c;
    SignedOn(&c, port);
    c.Send(kBeginTxn);
    c.Send(kQry);
    Bytes v;
    size_t n = 0;
    while (c.Recv(&v) && v[2] == 0x59) n++;
    return n;
  }
  TempDir tmp_;
  ServerProc srv_;
};

}  // namespace

// Answers to Ping changed by the frame and sequence faults: the exact bytes that arrive.
TEST_F(Faults, AnswerFaultsChangeTheBytesSent) {
  struct Case {
    const char* fault;
    std::string want;  // hex of the bytes read after the first Ping
    size_t extra;      // zero bytes that follow
    bool closes;
    std::string tail = "";  // hex of what follows the zero bytes
  } cases[] = {
      {"bad_magic verb=0x18", "000418a4", 0, false},
      {"short_length 3 verb=0x18", "000318a5", 0, false},
      {"long_length 32769 verb=0x18", "800118a5", 32765, false},
      {"long_length 1048577 verb=0x18", "000008a50000001800100001", 1048565, false},
      {"partial_obj 40000 verb=0x18", "000008a500001b0000009c40", 39988, false, "000418a5"},
      {"wrong_answer verb=0x18", "0012b7a50000000000000000000000000000", 0, false},
      {"ping_other", "0012b7a50000000000000000000000000000", 0, false},
      {"wrong_answer 0x0A verb=0x18", "00040aa5", 0, false},
      {"double_answer verb=0x18", "000418a5000418a5", 0, false},
      {"truncate 2 verb=0x18", "0004", 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fault);
    ServerProc srv;
    TempDir dir;
    Conn c;
    StartFault(&srv, dir, k.fault, &c);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(c.Send(kPing));
    Bytes got;
    ASSERT_TRUE(c.ReadBytes(&got, k.want.size() / 2));
    EXPECT_EQ(ToHex(got), k.want);
    if (k.extra) {
      Bytes pad;
      ASSERT_TRUE(c.ReadBytes(&pad, k.extra));
      EXPECT_EQ(pad, Bytes(k.extra, 0));
    }
    if (!k.tail.empty()) {
      Bytes t;
      ASSERT_TRUE(c.ReadBytes(&t, k.tail.size() / 2));
      EXPECT_EQ(ToHex(t), k.tail);
    }
    if (k.closes) {
      EXPECT_TRUE(c.ClosedByPeer());
      continue;
    }
    // The next Ping is answered normally (the rules fire on every Ping, so use TimeQry).
    ASSERT_TRUE(c.Send(Hex("0004 B6 A5")));
    Bytes v;
    ASSERT_TRUE(c.Recv(&v));
    EXPECT_EQ(v[2], 0xB7);
  }
}

TEST_F(Faults, NthOccurrenceNoAnswerAndClose) {
  Start("fault no_answer verb=0x18 nth=2\nfault close verb=0x18 nth=4\n");
  Conn c;
  SignedOn(&c);
  Bytes v;
  ASSERT_TRUE(c.Send(kPing));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "000418a5");
  ASSERT_TRUE(c.Send(kPing));  // dropped
  ASSERT_TRUE(c.Send(Hex("0004 B6 A5")));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(v[2], 0xB7) << "the second Ping got no answer";
  ASSERT_TRUE(c.Send(kPing));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "000418a5");
  ASSERT_TRUE(c.Send(kPing));
  EXPECT_TRUE(c.ClosedByPeer());
}

// times= counts over the server's sessions: the second session is served whole.
TEST_F(Faults, ARuleOfLimitedTimesFiresInOneSessionOnly) {
  Start("fault close verb=0x18 nth=2 times=1\n");
  for (bool closes : {true, false}) {
    Conn c;
    SignedOn(&c);
    Bytes v;
    ASSERT_TRUE(c.Send(kPing));
    ASSERT_TRUE(c.Recv(&v));
    EXPECT_EQ(ToHex(v), "000418a5");
    ASSERT_TRUE(c.Send(kPing));
    if (closes) {
      EXPECT_TRUE(c.ClosedByPeer());
      continue;
    }
    ASSERT_TRUE(c.Recv(&v)) << "the rule fired once already";
    EXPECT_EQ(ToHex(v), "000418a5");
  }
}

// hold keeps the trigger verb unanswered until the release file is in the data folder.
TEST_F(Faults, AHeldVerbIsAnsweredOnceReleased) {
  Start("fault hold verb=0x18 nth=2\n");
  Conn c;
  SignedOn(&c);
  Bytes v;
  ASSERT_TRUE(c.Send(kPing));
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_TRUE(c.Send(kPing));
  ASSERT_TRUE(testWaitFor([&] { return srv_.Log().find("fault table: holding") != std::string::npos; }))
      << srv_.Log();
  EXPECT_EQ(srv_.Log().find("released"), std::string::npos);
  testWriteFile(tmp_.path() + "/data/hold.release", "");
  ASSERT_TRUE(c.Recv(&v)) << srv_.Log();
  EXPECT_EQ(ToHex(v), "000418a5");
  EXPECT_NE(srv_.Log().find("fault table: the verb is released"), std::string::npos);
}

TEST_F(Faults, OldFaultKeysStillWork) {
  Start("fault close_after_verbs 8\nfault txn_abort 12\n");
  Conn c;
  SignedOn(&c);  // Identify, SignOn, SignOnEnhanced2, two authentication messages
  EXPECT_EQ(Txn(&c, {kFsAdd}), "000613a5020c");
  ASSERT_TRUE(c.Send(kPing));
  EXPECT_TRUE(c.ClosedByPeer());
}

TEST_F(Faults, SignOnResultInEitherReply) {
  struct Case {
    int rc, in;
    uint8_t eresp, resp;
    bool goesOn;
  } cases[] = {
      {2, 3, 2, 2, false}, {3, 3, 3, 3, false}, {11, 2, 0, 11, false}, {16, 1, 16, 0, true},
      {19, 3, 19, 19, true}, {21, 3, 21, 21, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rc);
    ServerProc srv;
    TempDir dir;
    std::string f = "fault signon_rc " + std::to_string(k.rc) + " in=" + std::to_string(k.in) + "\n";
    ASSERT_TRUE(srv.Start(dir.path(), kFaultConf + f, kNode1Pw)) << srv.Log();
    Conn c;
    ASSERT_TRUE(c.Open(srv.port()));
    SignOnResult r;
    bool ok = SignOn(&c, SignOnOpts{}, &r);
    ASSERT_GE(r.eresp.size(), 193u);
    EXPECT_EQ(r.eresp[4], k.eresp);
    ASSERT_GE(r.resp.size(), 18u);
    EXPECT_EQ(r.resp[8], k.resp);
    if (k.goesOn) {
      // 19 and a result in the first reply only: the exchange runs and the session serves.
      if (k.resp == 0 || k.resp == 19) {
        ASSERT_TRUE(ok);
        EXPECT_EQ(r.authCode, 1);
        ASSERT_TRUE(c.Send(kPing));
        Bytes v;
        ASSERT_TRUE(c.Recv(&v));
        EXPECT_EQ(ToHex(v), "000418a5");
      }
    } else {
      EXPECT_TRUE(c.ClosedByPeer());
    }
  }
}

TEST_F(Faults, SignOnERespFields) {
  Start(
      "fault event_vector_len 124\nfault parent_affinity_zero\nfault eresp_v3 3\nfault repl_incomplete\n"
      "fault server_addr_rc 2\n");
  Conn c;
  ASSERT_TRUE(c.Open(srv_.port()));
  SignOnResult r;
  ASSERT_TRUE(SignOn(&c, SignOnOpts{}, &r));
  const Bytes& e = r.eresp;
  ASSERT_GE(e.size(), 193u);
  EXPECT_EQ(FieldOf(e, 5, 193), Bytes(124, 0));
  EXPECT_EQ(Be32(e, 25), 0u) << "parentAffinityID";
  EXPECT_EQ(e[22], 3) << "version";
  EXPECT_EQ(e[31], 3) << "numReplServers";
  EXPECT_EQ(e[192], 2) << "serverAddrRC";
  EXPECT_EQ(FieldOf(e, 32, 193), Str("REPL1"));
  EXPECT_EQ(FieldOf(e, 36, 193), Str("127.0.0.1"));
  EXPECT_EQ(FieldOf(e, 40, 193), Str("1600"));
  EXPECT_EQ(FieldOf(e, 44, 193), Str("1700"));
  EXPECT_EQ(FieldOf(e, 48, 193), Hex("101112131415161718191A1B1C1D1E1F"));
  EXPECT_EQ(FieldOf(e, 72, 193), Str("REPL3"));
  EXPECT_EQ(FieldOf(e, 76, 193), Bytes()) << "the last entry is incomplete";
  EXPECT_EQ(Be32(e, 92), 0u) << "no fourth entry";
}

TEST_F(Faults, MoreReplicationServersThanSlots) {
  Start("fault eresp_v3 9\n");
  Conn c;
  ASSERT_TRUE(c.Open(srv_.port()));
  SignOnResult r;
  ASSERT_TRUE(SignOn(&c, SignOnOpts{}, &r));
  EXPECT_EQ(r.eresp[31], 9);
  EXPECT_EQ(FieldOf(r.eresp, 32 + 7 * 20, 193), Str("REPL8"));
  EXPECT_EQ(FieldOf(r.eresp, 32 + 7 * 20 + 16, 193).size(), 16u);
}

TEST_F(Faults, AbortOnTheNthEndTxn) {
  Start("fault txn_abort 13 nth=2\n");
  Conn c;
  SignedOn(&c);
  EXPECT_EQ(Txn(&c, {kFsAdd}), kOk);
  EXPECT_EQ(Txn(&c, {kIns, Ext("x")}), "000613a5020d");
  EXPECT_EQ(Txn(&c, {kIns, Ext("x")}), kOk);
  EXPECT_EQ(Versions(), 1u);
}

TEST_F(Faults, WideReasonNeedsTheEnhancedEnd) {
  Start("fault txn_abort 257\n");
  Conn c;
  SignedOn(&c);
  Bytes endEnh = EndTxnEnh(1);
  // EndTxnEnhanced: vote 2, reason 0x0101, no deferred vote, version 1.
  EXPECT_EQ(Txn(&c, {kFsAdd}, endEnh), "001c3ca5020101000000000000010000000000000000000000000000");
}

TEST_F(Faults, PlainEndWhereTheEnhancedIsDue) {
  Start("fault endtxn_plain\n");
  Conn c;
  SignedOn(&c);
  Bytes endEnh = EndTxnEnh(1);
  EXPECT_EQ(Txn(&c, {kFsAdd}, endEnh), kOk);
}

TEST_F(Faults, DeferredVotes) {
  Start();
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  // The client asks for a deferred commit (vote 3): vote 4, deferredVote 1.
  Bytes endEnh = EndTxnEnh(3);
  EXPECT_EQ(Txn(&c, {kIns, Ext("x")}, endEnh), "001c3ca5040000010000000000010000000000000000000000000000");
  EXPECT_EQ(Versions(), 1u);
  // Plain EndTxn with vote 5: vote 4, reason 0.
  EXPECT_EQ(Txn(&c, {kIns, Ext("y")}, Hex("0006 13 A5 05 00")), "000613a50400");
  EXPECT_EQ(Versions(), 2u);
}

TEST_F(Faults, DeferredVoteFromTheTable) {
  Start("fault deferred_vote 41 nth=2\nfault deferred_vote 0 nth=1\n");
  Conn c;
  SignedOn(&c);
  Bytes endEnh = EndTxnEnh(1);
  EXPECT_EQ(Txn(&c, {kFsAdd}, endEnh), "001c3ca5040000010000000000010000000000000000000000000000");
  // Second commit: vote 4, deferredVote 2 with reason 41; nothing stored.
  EXPECT_EQ(Txn(&c, {kIns, Ext("x")}, endEnh), "001c3ca5040000020029000000010000000000000000000000000000");
  EXPECT_EQ(Versions(), 0u);
}

TEST_F(Faults, ConfirmAnsweredWithNo) {
  Start("fault confirm_resp 0 nth=2\n");
  Conn c;
  SignedOn(&c);
  Bytes v;
  ASSERT_TRUE(c.Send(Hex("0004 09 A5")));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "00050aa501");
  ASSERT_TRUE(FirstAnswer(&c, Hex("0004 09 A5"), &v));
  EXPECT_EQ(ToHex(v), "00050aa500");
}

TEST_F(Faults, ConnectionDropsLoseTheTransaction) {
  for (const char* f : {"drop_after_bytes 5", "drop_before_endtxn verb=0x13 nth=2", "close verb=0x13 nth=2"}) {
    SCOPED_TRACE(f);
    ServerProc srv;
    TempDir dir;
    Conn c;
    StartFault(&srv, dir, f, &c);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Txn(&c, {kFsAdd}), kOk);
    c.Send(kBeginTxn);
    c.Send(kIns);
    c.Send(Ext("0123456789"));
    c.Send(kCommit);
    EXPECT_TRUE(c.ClosedByPeer());
    EXPECT_EQ(Versions(srv.port()), 0u);
  }
}

// Restore faults on a retrieve of one stored object "data".
TEST_F(Faults, RestoreFaults) {
  struct Case {
    const char* fault;
    std::string data;   // bytes of the data verbs
    int endCode;        // EndObjData code
    bool otherId;       // the object comes under an id not asked for
  } cases[] = {
      {"corrupt_data 1", std::string("d\x9E" "ta"), 0, false},
      {"endobj_code 40", "data", 40, false},
      {"endobj_code 5", "", 5, false},
      {"endobj_code 7", "data", 7, false},
      {"restore_abort 9", "data", 9, false},
      {"unknown_id", "data", 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fault);
    ServerProc srv;
    TempDir dir;
    Conn c;
    StartFault(&srv, dir, k.fault, &c);
    if (HasFatalFailure()) return;
    Bytes id = Stored(&c, "data");
    ASSERT_EQ(id.size(), 8u);
    ASSERT_TRUE(c.Send(kBeginTxn));
    ASSERT_TRUE(c.Send(Rtrv(id)));
    Bytes v, begin;
    std::string data;
    int endCode = -1;
    for (int i = 0; i < 10 && c.Recv(&v) && v[2] != 0x13; i++) {
      if (v[2] == 0x50) begin.assign(v.begin() + 4, v.begin() + 12);
      if (v[2] == 8) data.append(v.begin() + 12, v.end());
      if (v[2] == 0x51) endCode = v[12];
    }
    EXPECT_EQ(v[2], 0x13);
    EXPECT_EQ(data, k.data);
    EXPECT_EQ(endCode, k.endCode);
    Bytes other = id;
    other[0] ^= 0x80;
    EXPECT_EQ(begin, k.otherId ? other : id);
  }
}

// nth= picks the object whose data is cut: the others of the session come whole.
TEST_F(Faults, RestoreAbortOfTheNthObject) {
  Start("fault restore_abort 9 nth=2\n");
  Conn c;
  SignedOn(&c);
  Bytes id = Stored(&c, "data");
  ASSERT_EQ(id.size(), 8u);
  std::vector<std::pair<std::string, int>> got;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(c.Send(kBeginTxn));
    ASSERT_TRUE(c.Send(Rtrv(id)));
    Bytes v;
    std::string data;
    int endCode = -1;
    for (int i = 0; i < 10 && c.Recv(&v) && v[2] != 0x13; i++) {
      if (v[2] == 8) data.append(v.begin() + 12, v.end());
      if (v[2] == 0x51) endCode = v[12];
    }
    ASSERT_EQ(v[2], 0x13) << round;
    got.emplace_back(data, endCode);
  }
  const std::vector<std::pair<std::string, int>> want = {{"data", 0}, {"data", 9}, {"data", 0}};
  EXPECT_EQ(got, want);
}

TEST_F(Faults, RestoreDropsMidStream) {
  Start("fault drop_restore 3\n");
  Conn c;
  SignedOn(&c);
  Bytes id = Stored(&c, "data");
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(Rtrv(id)));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(v[2], 0x50);
  Bytes part;
  ASSERT_TRUE(c.ReadBytes(&part, 15));
  EXPECT_EQ(ToHex(part), "000008a50000010000000010646174") << "a data verb cut after 3 bytes";
  EXPECT_TRUE(c.ClosedByPeer());
}

TEST_F(Faults, ConfirmStormDuringARetrieve) {
  Start("fault confirm_storm 3\n");
  Conn c;
  SignedOn(&c);
  Bytes id = Stored(&c, "data");
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(Rtrv(id)));
  Bytes v;
  int confirms = 0;
  std::string data;
  for (int i = 0; i < 20 && c.Recv(&v) && v[2] != 0x13; i++) {
    if (v[2] == 0x09) {
      confirms++;
      ASSERT_TRUE(c.Send(Hex("0005 0A A5 01")));
    }
    if (v[2] == 8) data.append(v.begin() + 12, v.end());
  }
  EXPECT_EQ(confirms, 3);
  EXPECT_EQ(data, "data");
  EXPECT_EQ(ToHex(v), kOk);
}

// NoQueryRestoreEnh ending with the table's EndNoQueryRestore code: 20 bytes, code at 4.
TEST_F(Faults, NoQueryRestoreEnhancedAndItsEndCode) {
  for (int code : {-1, 37, 2}) {
    SCOPED_TRACE(code);
    ServerProc srv;
    TempDir dir;
    std::string f = code < 0 ? "" : "fault endnqr_code " + std::to_string(code) + "\n";
    ASSERT_TRUE(srv.Start(dir.path(), kFaultConf + f, kNode1Pw)) << srv.Log();
    Conn c;
    SignedOn(&c, srv.port());
    Stored(&c, "nqr");
    // Node and owner empty, file space 1, any type, one qualifier at 0: "/home/u/" and 0x18.
    Bytes q = ExtVerb(0x65200, 91, {});
    q[12] = 1;
    Put32(&q, 17, 1);
    q[21] = 0xFE;
    Put16(&q, 37, 1);
    Bytes qual = Hex("0008 2F686F6D652F752F 0001 18");
    q.insert(q.end(), qual.begin(), qual.end());
    Put32(&q, 8, static_cast<uint32_t>(q.size()));
    ASSERT_TRUE(c.Send(q));
    Bytes v;
    std::vector<uint32_t> seen;
    std::string data;
    for (int i = 0; i < 20 && c.Recv(&v); i++) {
      uint32_t vc = v[2] == 8 ? Be32(v, 4) : v[2];
      seen.push_back(vc);
      if (vc == 0x100) data.append(v.begin() + 12, v.end());
      if (vc == 0x13) {
        ASSERT_TRUE(c.Send(Hex("0006 54 A5 01 00")));
      }
      if (vc == 0x55) break;
    }
    EXPECT_EQ(data, "nqr");
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x12, 0xC5, 0x100, 0x51, 0x13, 0x55}));
    Bytes want = Hex("0014 55 A5 00 000000000000000000000000000000");
    want[4] = static_cast<unsigned char>(code < 0 ? 0 : code);
    EXPECT_EQ(ToHex(v), ToHex(want));
  }
}

// BackQryRespEnhanced2 and BackActiveQryResp against bytes laid out by hand.
TEST_F(Faults, BackupResponsesMatchTheTables) {
  Start();
  Conn c;
  SignedOn(&c);
  Bytes id = Stored(&c, "x");
  ASSERT_EQ(ToHex(id), "0000000000000001");
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(kQry));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(v.size(), 113u);
  Bytes ins(v.begin() + 59, v.begin() + 66);
  Bytes want = Hex(
      "0071 59 A5  00000001  01  0000 0008  0008 0001  00000001  00000001  0000 0000  00000000 00000001"
      "00000000 00000000 00000000 00000000 00000001  10  01  00000000000000  00000000000000  00  0009 000A"
      "00000000000000000000000000000000"
      "2F686F6D652F752F 66 00112233445566778899");
  std::copy(ins.begin(), ins.end(), want.begin() + 59);
  EXPECT_EQ(ToHex(v), ToHex(want));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kOk);

  // BackActiveQry of file space 1, files.
  ASSERT_TRUE(FirstAnswer(&c, Hex("0009 60 A5 00000001 01"), &v));
  Bytes act = Hex(
      "0037 61 A5  0000 0008  0008 0001  00000001  00000001  0000 0000  00000000000000  00  0009 000A"
      "2F686F6D652F752F 66 00112233445566778899");
  std::copy(ins.begin(), ins.end(), act.begin() + 24);
  EXPECT_EQ(ToHex(v), ToHex(act));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kOk);
  // Directories: none.
  ASSERT_TRUE(FirstAnswer(&c, Hex("0009 60 A5 00000001 02"), &v));
  EXPECT_EQ(ToHex(v), kNone);
}

TEST_F(Faults, EnhancedBackupQueryFiltersById) {
  Start();
  Conn c;
  SignedOn(&c);
  Bytes id = Stored(&c, "x");
  auto query = [&](uint32_t versLo) {
    Bytes q = ExtVerb(0x3F00, 80, {{21, Str("/home/u/")}, {25, Hex("18")}});
    Put32(&q, 16, 1);
    q[20] = 0xFE;
    Put32(&q, 53, versLo);
    c.Send(kBeginTxn);
    c.Send(q);
  };
  query(1);
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_EQ(v[2], 0x4D);
  ASSERT_EQ(v.size(), 131u + 19u);
  EXPECT_EQ(Be32(v, 33), 1u) << "versIdLo";
  EXPECT_EQ(Be32(v, 53), 1u) << "restore order";
  EXPECT_EQ(v[58], 1) << "active";
  EXPECT_EQ(FieldOf(v, 9, 131), Str("/home/u/"));
  EXPECT_EQ(FieldOf(v, 74, 131), Hex("00112233445566778899"));
  EXPECT_EQ(Be32(v, 107), 0u);
  EXPECT_EQ(Be32(v, 113), 0u);
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kOk);
  query(2);
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kNone);
}

TEST_F(Faults, RetrieveForms) {
  Start();
  Conn c;
  SignedOn(&c);
  Bytes id = Stored(&c, "body");
  // An object stored without data ends with code 5.
  Bytes insG = Hex(
      "003E 8D A5  00000001  01  0000 0008  0008 0001  00000001  00000001  0000 0000  0009 000A"
      "00000000 00000000  00  01"
      "2F686F6D652F752F  67  00112233445566778899");
  ASSERT_EQ(Txn(&c, {insG}), kOk);
  Bytes idG = Hex("0000000000000002");
  Bytes v;
  ASSERT_TRUE(FirstAnswer(&c, Rtrv(idG), &v));
  EXPECT_EQ(ToHex(v), "000c50a50000000000000002");
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "000d51a5000000000000000205");
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kOk);
  // An unknown id refuses the whole retrieve with reason 2 and sends nothing else.
  Bytes two = Hex("001A 48 A5 0B 01 0000 0010");
  two.insert(two.end(), id.begin(), id.end());
  Bytes unknown = Hex("00000000000000FF");
  two.insert(two.end(), unknown.begin(), unknown.end());
  ASSERT_TRUE(FirstAnswer(&c, two, &v));
  EXPECT_EQ(ToHex(v), kNone);
  // ObjRtrvEnhanced: version 1, backup repository, no mount wait, token 0, list at 20.
  Bytes enh = Hex("0000 08 A5 0002F400 00000030  0001 0B 01 00000000 0000 0008 00000000000000000000000000000000");
  enh.insert(enh.end(), id.begin(), id.end());
  ASSERT_TRUE(c.Send(kBeginTxn));
  ASSERT_TRUE(c.Send(enh));
  std::string data = RetrievedData(&c, &v);
  EXPECT_EQ(data, "body");
  EXPECT_EQ(ToHex(v), kOk);
}

TEST_F(Faults, ObjectDeleteAndRestoreQueries) {
  Start();
  Conn c;
  SignedOn(&c);
  Bytes id = Stored(&c, "x");
  // ObjectDel: version 0, repository 11, the id, 16 reserved bytes.
  Bytes del = Hex("001E 9A A5 00 0B");
  del.insert(del.end(), id.begin(), id.end());
  del.resize(30, 0);
  EXPECT_EQ(Txn(&c, {del}), kOk);
  EXPECT_EQ(Versions(), 0u);
  EXPECT_EQ(Txn(&c, {del}), kNone) << "already gone";
  // RestoreQry: no restartable restore kept.
  Bytes v;
  ASSERT_TRUE(FirstAnswer(&c, Hex("0014 62 A5 0000 0000 0000 0000 0000000000000000"), &v));
  EXPECT_EQ(ToHex(v), kNone);
  // CancelRestore of an unknown restore.
  Bytes cancel = Hex("001A 64 A5 00000001");
  cancel.resize(26, 0);
  // The server closes the cancel's transaction itself.
  ASSERT_TRUE(FirstAnswer(&c, cancel, &v));
  EXPECT_EQ(ToHex(v), kNone);
}

TEST_F(Faults, ArchiveQueryDateBounds) {
  Start();
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  Bytes archIns = Hex(
      "0041 89 A5  00000001  01  0000 0008  0008 0001  00000002  00000001  0000 0000  0009 0007  0010 0002"
      "00000000 00000004  00  01  2F686F6D652F752F  66  6D6F6E74686C79  AABB");
  ASSERT_EQ(Txn(&c, {archIns, Ext("arch")}), kOk);
  struct Case {
    const char *insLo, *insHi, *expLo, *expHi;
    bool found;
  } cases[] = {
      {"00000000000000", "00000000000000", "00000000000000", "00000000000000", true},
      {"07D00101000000", "FFFF0000000000", "00000000000000", "FFFF0000000000", true},
      {"00000000000000", "07D00101000000", "00000000000000", "00000000000000", false},
      {"FFFF0000000000", "00000000000000", "00000000000000", "00000000000000", false},
      // The archive copy group keeps the object 365 days: it expires after 2020 and before 2048.
      {"00000000000000", "00000000000000", "00000000000000", "07E40101000000", false},
      {"00000000000000", "00000000000000", "00000000000000", "08000101000000", true},
      {"00000000000000", "00000000000000", "08000101000000", "00000000000000", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.insLo) + " " + k.insHi + " " + k.expLo + " " + k.expHi);
    Bytes qry = Hex(std::string("0000 46 A5  0000 0000  00000001  FE  0000 0008  0008 0001  00000000  00000000"
                                "0000 0000  00") +
                    k.insLo + k.insHi + k.expLo + k.expHi + "0000 0000  00  2F686F6D652F752F  18");
    Put16(&qry, 0, static_cast<uint16_t>(qry.size()));
    ASSERT_TRUE(c.Send(kBeginTxn));
    ASSERT_TRUE(c.Send(qry));
    Bytes v;
    ASSERT_TRUE(c.Recv(&v));
    EXPECT_EQ(v[2] == 0xC3, k.found) << ToHex(v);
    if (v[2] == 0xC3) {
      ASSERT_TRUE(c.Recv(&v));
    }
    EXPECT_EQ(v[2], 0x13);
  }
}

// The chunk query needs no transaction: DedupChunkQryResp, 28 bytes, SHA echoed, found 0.
TEST_F(Faults, ChunkQueryOutsideATransaction) {
  Start();
  Conn c;
  SignedOn(&c);
  Bytes q = ExtVerb(0x4600, 27, {{23, Bytes(20, 0x5A)}, {15, Str("POOL")}});
  q[12] = 1;
  Put16(&q, 13, 27);
  Put32(&q, 19, 2048);
  ASSERT_TRUE(c.Send(q));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "000008a500004700000000300100" "1c" "00000800" "00000014" "00" "00000000" +
                          ToHex(Bytes(20, 0x5A)));
}

TEST_F(Faults, MoreObjectsThanTheGroupLimitAreRefused) {
  Start("txn_group_limit = 2\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  EXPECT_EQ(Txn(&c, {kIns, Ext("a"), kIns, Ext("b")}), kOk);
  EXPECT_EQ(Txn(&c, {kIns, Ext("a"), kIns, Ext("b"), kIns, Ext("c")}), "000613a50201");
  EXPECT_EQ(Versions(), 2u);
}

// Without funcbits the server announces the default profile {0, 1, 5, 6, 10, 15, 18, 23, 26, 28, 29}.
TEST_F(Faults, DefaultFeatureMap) {
  TempDir dir;
  ServerProc srv;
  ASSERT_TRUE(srv.Start(dir.path(), "node NODE1\n", kNode1Pw)) << srv.Log();
  Conn c;
  ASSERT_TRUE(c.Open(srv.port()));
  ASSERT_TRUE(c.Send(Hex("0004 1D A5")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  ASSERT_GE(v.size(), 45u);
  EXPECT_EQ(ToHex(Bytes(v.begin() + 29, v.begin() + 45)), "c621212c" "000000000000000000000000");
}

// maxTxnByteLimit (bytes without bit 46) closes a sub-transaction once reached.
TEST_F(Faults, NoQueryRestoreByteLimit) {
  Start();
  Conn c;
  SignedOn(&c);
  Stored(&c, "one");
  Bytes insG = kIns;
  insG[0x3E - 10 - 1] = 'g';
  ASSERT_EQ(Txn(&c, {insG, Ext("two")}), kOk);
  Bytes nqr = Hex(
      "0047 53 A5  0000 0000  00000001  FE  0000 0000  00000000000000  00 00 00 01  0001 0000  00 00"
      "00000003 00000000  0000 0000  00  00000000000000  0000 0000"
      "0008 2F686F6D652F752F 0001 18");
  ASSERT_TRUE(c.Send(nqr));
  Bytes v;
  std::vector<uint32_t> seen;
  for (int i = 0; i < 20 && c.Recv(&v); i++) {
    uint32_t vc = v[2] == 8 ? Be32(v, 4) : v[2];
    seen.push_back(vc);
    if (vc == 0x13) {
      ASSERT_TRUE(c.Send(Hex("0006 54 A5 01 00")));
    }
    if (vc == 0x55) break;
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x12, 0xC5, 0x100, 0x51, 0x13, 0x12, 0xC5, 0x100, 0x51, 0x13, 0x55}));
}

// The owner pattern of a no-query restore: "bob" matches nothing stored without an owner.
TEST_F(Faults, NoQueryRestoreOwnerPattern) {
  Start();
  Conn c;
  SignedOn(&c);
  Stored(&c, "one");
  Bytes nqr = Hex(
      "004A 53 A5  0000 0000  00000001  FE  0000 0003  00000000000000  00 00 00 01  0001 0003  00 00"
      "00000000 00000000  0000 0000  00  00000000000000  0000 0000"
      "626F62  0008 2F686F6D652F752F 0001 18");
  ASSERT_TRUE(c.Send(nqr));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kNone);
  ASSERT_TRUE(c.Send(Hex("0006 54 A5 01 00")));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "001455a502000000000000000000000000000000");
}
