// Restartable no-query restores (records, resumption, the end signal, cancelling, the
// file-space hold), paced confirms, the top directory, partial retrieves and extra data
// paths that share one restore.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "server_util.h"
#include "shared/compress/cmlzw.h"

namespace {

// Occurrences of what in text.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
  return n;
}

class Restores : public ServerTest {
 protected:
  // Runs a no-query restore to its end; returns the names of the objects in order (a name
  // ending in "!" ended with a code other than 0).  EndNoQueryRestore's code into *end.
  std::vector<std::string> RunNqr(Conn* c, const Nqr& n, int* end, std::vector<Bytes>* extra = nullptr) {
    std::vector<std::string> names;
    EXPECT_TRUE(c->Send(NqrVerb(n)));
    Bytes v;
    for (int i = 0; i < 500 && c->Recv(&v); i++) {
      uint32_t code = CodeOf(v);
      if (code == 0xC5) {
        Bytes ll = FieldOf(v, 26, 104);
        names.push_back(std::string(ll.begin(), ll.end()));
      }
      if (code == 0x51 && v[12] != 0 && v[12] != 5) names.back() += "!";
      if (code == 0x13) {
        EXPECT_TRUE(c->Send(Hex("0006 54 A5 01 00")));
      }
      if (code == 0x7200 && extra) extra->push_back(v);
      if (code == 0x55) {
        *end = v[4];
        return names;
      }
    }
    *end = -1;
    return names;
  }
  void Populate(Conn* c, const std::vector<std::string>& names) {
    ASSERT_EQ(Txn(c, {kFsAdd}), kOk);
    for (const std::string& n : names) ASSERT_EQ(Txn(c, {Ins("/home/u/", n)}), kOk);
  }
};

}  // namespace

// A restore dropped inside its second batch: the record is listed, holds the file space
// against backups, resumes after the last object the client answered for (b was sent
// whole but its batch end never answered, so it comes again), and the end signal drops it.
TEST_F(Restores, DroppedRestoreIsListedResumedAndEnded) {
  Start("funcbits = 6 10 15 21 23 26\ntxn_group_limit = 1\n");
  Conn c;
  SignedOn(&c);
  Populate(&c, {"a", "b", "c"});
  {
    Conn r;
    SignedOn(&r);
    ASSERT_TRUE(r.Send(NqrVerb(Nqr{})));
    Bytes v;
    do {
      ASSERT_TRUE(r.Recv(&v));
    } while (v[2] != 0x13);  // object a ended
    ASSERT_TRUE(r.Send(Hex("0006 54 A5 01 00")));
    do {
      ASSERT_TRUE(r.Recv(&v));
    } while (v[2] != 0x13);  // object b ended; the server waits for EndTxnResp
    r.Close();               // the session drops
  }
  std::vector<Bytes> rq;
  for (int i = 0; i < 50; i++) {
    rq = Query(&c, {ShortVerb(0x62, 20, {{4, {}}, {8, {}}})});
    if (rq.size() == 2) break;
    usleep(20000);
  }
  ASSERT_EQ(rq.size(), 2u) << "one restart record";
  const Bytes r = rq[0];
  ASSERT_EQ(r[2], 0x63);
  EXPECT_EQ(FieldOf(r, 4, 65), Str("NODE1"));
  EXPECT_EQ(Be32(r, 8), 1u) << "fsID";
  EXPECT_EQ(r[12], 0xFE) << "objType";
  EXPECT_GE(Be16(r, 17), 2024) << "restStartTime";
  EXPECT_EQ(Be16(r, 35), 1) << "qualifierCount";
  size_t q = 65 + Be16(r, 37);
  EXPECT_EQ(ToHex(Sub(r, q, q + 13)), "00082f686f6d652f752f000118") << "the qualifier";
  EXPECT_EQ(FieldOf(r, 49, 65), Hex("01020304")) << "options";
  Bytes sessNum = Sub(r, 53, 57), start = Sub(r, 17, 24);
  EXPECT_EQ(ToHex(rq[1]), kOk);
  // The record is kept in the inventory: it outlives a kill of the server.
  srv_.Kill(SIGKILL);
  ASSERT_TRUE(srv_.Restart());
  SignedOn(&c);
  rq = Query(&c, {ShortVerb(0x62, 20, {{4, {}}, {8, {}}})});
  ASSERT_EQ(rq.size(), 2u) << "the record after a restart";
  EXPECT_EQ(rq[0], r) << "unchanged";

  EXPECT_EQ(Txn(&c, {Ins("/home/u/", "new")}), "000613a50226") << "the file space is held (38)";
  Nqr resume;
  resume.restart = 1;
  int end = 0;
  EXPECT_EQ(RunNqr(&c, resume, &end), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(end, 0);
  Nqr endSignal;
  endSignal.restart = 2;
  EXPECT_TRUE(RunNqr(&c, endSignal, &end).empty());
  EXPECT_EQ(end, 0);
  EXPECT_EQ(ToHex(Query(&c, {ShortVerb(0x62, 20, {{4, {}}, {8, {}}})}).at(0)), "000613a50202") << "dropped";
  EXPECT_EQ(Txn(&c, {Ins("/home/u/", "new")}), kOk);
  EXPECT_TRUE(RunNqr(&c, resume, &end).empty());
  EXPECT_EQ(end, 37) << "nothing to restart";
  (void)sessNum;
  (void)start;
}

// The record moves only on the client's answers: a server killed inside a batch resumes
// after the last object of the batch the client answered (the open batch's objects come
// again); a session that drops resumes after the last object an answered confirm covers,
// never after one that was only sent.
TEST_F(Restores, TheRecordMovesPerBatchAndAtADrop) {
  for (bool kill : {true, false}) {
    SCOPED_TRACE(kill ? "killed" : "dropped");
    Start("funcbits = 6 10 15 21 23 26\ntxn_group_limit = 2\n");
    Conn c;
    SignedOn(&c);
    Populate(&c, {"a", "b", "c", "d", "e"});
    {
      Conn r;
      SignedOn(&r);
      Nqr n;
      n.confirms = 1;
      ASSERT_TRUE(r.Send(NqrVerb(n)));
      Bytes v;
      int headers = 0, confirms = 0, ends = 0;
      // Batches {a, b} and {c, d}: the confirm after d's header is answered (c is done),
      // the end of the second batch is not, with d sent whole.
      for (int i = 0; i < 100 && ends < 2; i++) {
        ASSERT_TRUE(r.Recv(&v));
        const uint32_t code = CodeOf(v);
        if (code == 0xC5) headers++;
        if (code == 0x13 && ++ends < 2) {
          ASSERT_TRUE(r.Send(Hex("0006 54 A5 01 00")));
        }
        if (code == 0x09) {
          confirms++;
          ASSERT_TRUE(r.Send(Hex("0007 56 A5 01 0001")));
        }
      }
      ASSERT_EQ(headers, 4);
      ASSERT_EQ(confirms, 4);
      ASSERT_EQ(ends, 2);
      if (kill) {
        srv_.Kill(SIGKILL);
      } else {
        r.Close();
      }
    }
    if (kill) {
      ASSERT_TRUE(srv_.Restart());
    } else {
      for (int i = 0; i < 500 && srv_.Log().find("restart record of session") == std::string::npos; i++) usleep(20000);
      ASSERT_NE(srv_.Log().find("restart record of session"), std::string::npos);
    }
    SignedOn(&c);
    Nqr resume;
    resume.restart = 1;
    int end = -1;
    const std::vector<std::string> rest = kill ? std::vector<std::string>{"c", "d", "e"}
                                               : std::vector<std::string>{"d", "e"};
    EXPECT_EQ(RunNqr(&c, resume, &end), rest);
    EXPECT_EQ(end, 0);
  }
}

// A resumed restore sends the directories again; a drop while it does keeps the point
// the first run reached, so a second resume still starts after the files written.
TEST_F(Restores, ADropAmongTheResentDirectoriesKeepsThePoint) {
  Start("funcbits = 6 10 15 21 23 26\ntxn_group_limit = 1\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  for (const char* d : {"x1", "x2"}) ASSERT_EQ(Txn(&c, {Ins("/home/u/", d, 2)}), kOk);
  for (const char* f : {"a", "b", "c", "d"}) ASSERT_EQ(Txn(&c, {Ins("/home/u/", f)}), kOk);
  // Sends n, answers the first `answered` batch ends and drops at the next one; the names
  // of the objects sent.
  auto dropAfter = [&](const Nqr& n, int answered) {
    std::vector<std::string> names;
    const size_t kept = Count(srv_.Log(), "restart record of session");
    Conn r;
    SignedOn(&r);
    EXPECT_TRUE(r.Send(NqrVerb(n)));
    Bytes v;
    for (int ends = 0, i = 0; i < 200 && r.Recv(&v); i++) {
      if (CodeOf(v) == 0xC5) {
        const Bytes ll = FieldOf(v, 26, 104);
        names.emplace_back(ll.begin(), ll.end());
      }
      if (CodeOf(v) != 0x13) continue;
      if (++ends > answered) break;
      EXPECT_TRUE(r.Send(Hex("0006 54 A5 01 00")));
    }
    r.Close();
    for (int i = 0; i < 500 && Count(srv_.Log(), "restart record of session") == kept; i++) usleep(20000);
    EXPECT_GT(Count(srv_.Log(), "restart record of session"), kept) << srv_.Log();
    return names;
  };
  // The first run: x1, x2, a and b answered, c sent.
  EXPECT_EQ(dropAfter(Nqr{}, 4), (std::vector<std::string>{"x1", "x2", "a", "b", "c"}));
  Nqr resume;
  resume.restart = 1;
  // The resume: the directories again, x1 answered, x2 sent.
  EXPECT_EQ(dropAfter(resume, 1), (std::vector<std::string>{"x1", "x2"}));
  SignedOn(&c);
  int end = -1;
  EXPECT_EQ(RunNqr(&c, resume, &end), (std::vector<std::string>{"x1", "x2", "c", "d"}));
  EXPECT_EQ(end, 0);
}

// CancelRestore drops a record by session number and start time; with bit 40 the record is
// answered in the enhanced layout, the byte limit in KiB with bit 46.
TEST_F(Restores, CancelAndTheEnhancedAnswer) {
  Start("funcbits = 6 10 15 21 23 26 40 46\ntxn_group_limit = 1\n");
  Conn c;
  SignedOn(&c);
  Populate(&c, {"a", "b"});
  {
    Conn r;
    SignedOn(&r);
    Nqr n;
    Bytes v = NqrVerb(n);
    Put32(&v, 34, 64);  // maxTxnByteLimit 64 KiB
    ASSERT_TRUE(r.Send(v));
    do {
      ASSERT_TRUE(r.Recv(&v));
    } while (v[2] != 0x13);
  }
  std::vector<Bytes> rq;
  for (int i = 0; i < 50 && rq.size() != 2; i++) {
    rq = Query(&c, {ShortVerb(0x62, 20, {{4, {}}, {8, {}}})});
    if (rq.size() != 2) usleep(20000);
  }
  ASSERT_EQ(rq.size(), 2u);
  const Bytes& r = rq[0];
  ASSERT_EQ(CodeOf(r), 0x65100u);
  EXPECT_EQ(FieldOf(r, 12, 75), Str("NODE1"));
  EXPECT_EQ(Be32(r, 16), 1u);
  EXPECT_EQ(Be16(r, 43), 1) << "qualifierCount";
  EXPECT_EQ(Be32(r, 51), 64u) << "maxTxnByteLimit in KiB";
  EXPECT_EQ(FieldOf(r, 59, 75), Hex("01020304"));
  Bytes cancel(26, 0);
  Put16(&cancel, 0, 26);
  cancel[2] = 0x64;
  cancel[3] = 0xA5;
  std::copy(r.begin() + 63, r.begin() + 67, cancel.begin() + 4);
  std::copy(r.begin() + 25, r.begin() + 32, cancel.begin() + 8);
  // The server closes the cancel's transaction itself with EndTxn.
  EXPECT_EQ(ToHex(Query(&c, {cancel}).at(0)), "000613a50100");
  EXPECT_EQ(ToHex(Query(&c, {ShortVerb(0x62, 20, {{4, {}}, {8, {}}})}).at(0)), "000613a50202");
  EXPECT_EQ(ToHex(Query(&c, {cancel}).at(0)), "000613a50202") << "unknown record";
}

// confirmsRequested: a Confirm after the first object's header; nextConfirm paces the next
// one; skip ends that object at once (40), no ends the restore.
TEST_F(Restores, PacedConfirms) {
  Start("funcbits = 6 10 15 21 23 26\n");
  Conn c;
  SignedOn(&c);
  Populate(&c, {"a", "b", "c", "d", "e"});
  Nqr n;
  n.confirms = 1;
  ASSERT_TRUE(c.Send(NqrVerb(n)));
  std::vector<std::string> seen;
  Bytes v;
  int confirms = 0;
  for (int i = 0; i < 100 && c.Recv(&v); i++) {
    uint32_t code = CodeOf(v);
    if (code == 0xC5) seen.push_back(std::string(1, static_cast<char>(FieldOf(v, 26, 104).at(0))));
    if (code == 0x09) {
      confirms++;
      // First: yes, next in 2 objects; second: skip this one; third: no.
      Bytes resp = Hex(confirms == 1 ? "0007 56 A5 01 0002" : confirms == 2 ? "0007 56 A5 03 0001" : "0007 56 A5 02 0000");
      ASSERT_TRUE(c.Send(resp));
      seen.push_back("?");
    }
    if (code == 0x100) seen.push_back("data");
    if (code == 0x51) seen.push_back("end" + std::to_string(v[12]));
    if (code == 0x13) {
      seen.push_back("txn");
      ASSERT_TRUE(c.Send(Hex("0006 54 A5 01 00")));
    }
    if (code == 0x55) {
      seen.push_back("nqr" + std::to_string(v[4]));
      break;
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "?", "end5", "b", "end5", "c", "?", "end40", "d", "?", "end40",
                                            "txn", "nqr0"}));
}

// includeTopDir: the directory the hl pattern names comes first, for either value a
// client sends when it asks for more than files.
TEST_F(Restores, TopDirectoryFirst) {
  Start("funcbits = 6 10 15 21 23 26\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {Ins("/home/", "u", 2), Ins("/home/u/", "x"), Ins("/home/u/", "sub", 2)}), kOk);
  Nqr n;
  int end = 0;
  EXPECT_EQ(RunNqr(&c, n, &end), (std::vector<std::string>{"sub", "x"}));
  n.topDir = 1;
  EXPECT_EQ(RunNqr(&c, n, &end), (std::vector<std::string>{"u", "sub", "x"}));
  n.topDir = 2;
  EXPECT_EQ(RunNqr(&c, n, &end), (std::vector<std::string>{"u", "sub", "x"}));
}

// ObjRtrvPartial: the bytes offset..offset+length of the stored stream, as partial-object
// data; (0, 0) is the whole object in ExtData verbs.
TEST_F(Restores, PartialRetrieve) {
  Start("funcbits = 3 6 10 15 23 26\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {Ins("/home/u/", "p"), ExtDataOf(Str("0123456789")), ExtDataOf(Str("ABCDEF"))}), kOk);
  Bytes q = ShortVerb(0x47, 43, {{4, {}}, {13, Str("/home/u/")}, {17, Str("p")}, {29, {}}});
  Put32(&q, 8, 1);
  q[12] = 0xFE;
  Bytes id = Sub(Query(&c, {q}).at(0), 29, 37);
  struct Case {
    uint32_t off, len;
    std::string want;
  } cases[] = {{0, 0, "0123456789ABCDEF"}, {3, 5, "34567"}, {8, 4, "89AB"}, {12, 0, "CDEF"}, {20, 3, ""}};
  for (const Case& k : cases) {
    Bytes r = Hex("0022 49 A5 0B 01 0000 0018");
    r.insert(r.end(), id.begin(), id.end());
    Bytes range(16, 0);
    Put32(&range, 4, k.off);
    Put32(&range, 12, k.len);
    r.insert(r.end(), range.begin(), range.end());
    std::string got;
    std::vector<Bytes> a = Query(&c, {r});
    const uint32_t dataCode = k.off == 0 && k.len == 0 ? 0x100 : 0x1B00;
    for (const Bytes& v : a) {
      if (CodeOf(v) == 0x1B00 || CodeOf(v) == 0x100) {
        EXPECT_EQ(CodeOf(v), dataCode) << k.off << "+" << k.len;
        got.append(v.begin() + 12, v.end());
      }
    }
    EXPECT_EQ(got, k.want) << k.off << "+" << k.len;
    EXPECT_EQ(ToHex(a.back()), kOk);
  }
  Bytes bad = Hex("0022 49 A5 0B 01 0000 0018");
  bad.resize(34, 0xEE);
  EXPECT_EQ(ToHex(Query(&c, {bad}).at(0)), "000613a50202") << "unknown id";
  Bytes odd = Hex("001A 49 A5 0B 01 0000 0010");
  odd.resize(26, 0);
  Conn d;
  SignedOn(&d);
  ASSERT_TRUE(d.Send(Hex("0004 12 A5")));
  ASSERT_TRUE(d.Send(odd));
  EXPECT_TRUE(d.ClosedByPeer()) << "a list that is not a multiple of 24 bytes";
}

// The client's LZW form of in (12-bit codes).
Bytes Lzw(const Bytes& in) {
  cmCompress_t* c = cmNewCompression();
  c->cmInitCompress(c, 12);
  Bytes out, buf(1 << 16);
  uint32_t act = 0;
  int32_t status = 0;
  c->cmCompressData(c, in.data(), static_cast<uint32_t>(in.size()), buf.data(), static_cast<uint32_t>(buf.size()), &act,
                    &status);
  for (int guard = 0; guard < 100; ++guard) {
    const int rc = c->cmCompressData(c, nullptr, 0, buf.data(), static_cast<uint32_t>(buf.size()), &act, &status);
    if (status == CM_OUTPUT_FULL || rc == 121 || status == CM_FINISHED) out.insert(out.end(), buf.begin(), buf.begin() + act);
    if (rc == 121 || status == CM_FINISHED || rc != 0) break;
  }
  cmDeleteCompression(c);
  return out;
}

// ObjRtrvPartial of a stream the client wrote compressed (type 2) or enciphered (0x80):
// a compressed stream is expanded and its application bytes of the range go out as
// partial-object data (the offset counts the stream type and the framing's 10 bytes); an
// enciphered one ends at once with reason 20, one that cannot be expanded with 131.
TEST_F(Restores, PartialRetrieveOfACompressedStreamSendsTheRangesBytes) {
  Start("funcbits = 3 6 10 15 23 26\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  const Bytes framing = Hex("02 02 FFFFFFFFFFFFFFFF");
  Bytes packed = {0x02};
  Bytes plain = framing;
  const std::string text = "0123456789ABCDEF repeat repeat repeat";
  plain.insert(plain.end(), text.begin(), text.end());
  const Bytes lzw = Lzw(plain);
  packed.insert(packed.end(), lzw.begin(), lzw.end());
  // Marker, version 5, no compression, AES-128 under the application's key, the rest.
  const Bytes sealed = Hex("80 05 00 82 29 00 01020304 00" "00112233445566778899AABBCCDDEEFF");
  const Bytes broken = Hex("02 F1D9 4C FFFFFFFFFFFFFFFFFFFFFFFF");
  struct Case {
    const char* ll;
    Bytes stream;
    uint32_t off, len;
    std::string want;
    uint8_t reason;
  } cases[] = {
      {"c1", packed, 14, 3, "345", 0},
      {"c2", packed, 11, 0, text, 0},
      {"c3", packed, 24, 100, text.substr(13), 0},
      {"c4", packed, 60, 5, "", 5},
      {"e1", sealed, 11, 4, "", 20},
      {"b1", broken, 11, 4, "", 131},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(Txn(&c, {Ins("/home/u/", k.ll), ExtDataOf(k.stream)}), kOk) << k.ll;
    Bytes q = ShortVerb(0x47, 43, {{4, {}}, {13, Str("/home/u/")}, {17, Str(k.ll)}, {29, {}}});
    Put32(&q, 8, 1);
    q[12] = 0xFE;
    Bytes id = Sub(Query(&c, {q}).at(0), 29, 37);
    Bytes r = Hex("0022 49 A5 0B 01 0000 0018");
    r.insert(r.end(), id.begin(), id.end());
    Bytes range(16, 0);
    Put32(&range, 4, k.off);
    Put32(&range, 12, k.len);
    r.insert(r.end(), range.begin(), range.end());
    std::string got;
    std::vector<Bytes> a = Query(&c, {r});
    ASSERT_GE(a.size(), 3u) << k.ll;
    EXPECT_EQ(CodeOf(a.front()), 0x50u) << k.ll;
    for (const Bytes& v : a) {
      EXPECT_NE(CodeOf(v), 0x100u) << k.ll << ": only the range goes out";
      if (CodeOf(v) == 0x1B00) got.append(v.begin() + 12, v.end());
    }
    EXPECT_EQ(got, k.want) << k.ll;
    const Bytes& end = a[a.size() - 2];
    ASSERT_EQ(CodeOf(end), 0x51u) << k.ll;
    EXPECT_EQ(Sub(end, 4, 12), id) << k.ll;
    EXPECT_EQ(end.at(12), k.reason) << k.ll;
    EXPECT_EQ(ToHex(a.back()), kOk) << k.ll;
  }
}

// nqr_extra_paths: after the first object the server offers paths with a position date;
// a second session naming that date takes a disjoint share of the remaining objects.
TEST_F(Restores, ExtraPathsShareTheRestore) {
  Start("funcbits = 6 10 15 16 21 23 26\ntxn_group_limit = 1\nnqr_extra_paths = 2\n");
  Conn c;
  SignedOn(&c);
  Populate(&c, {"a", "b", "c", "d", "e", "f"});
  Conn one, two;
  SignedOn(&one);
  SignedOn(&two);
  ASSERT_TRUE(one.Send(NqrVerb(Nqr{})));
  Bytes v, info;
  std::vector<std::string> first;
  for (int i = 0; i < 50 && info.empty() && one.Recv(&v); i++) {
    if (CodeOf(v) == 0xC5) first.push_back(std::string(1, static_cast<char>(FieldOf(v, 26, 104).at(0))));
    if (CodeOf(v) == 0x7200) info = v;
  }
  ASSERT_EQ(info.size(), 24u) << "RestoreObjectInfo";
  EXPECT_EQ(ToHex(Sub(info, 0, 17)), "000008a5000072000000001801" "0000" "0002");
  Nqr join;
  join.timeStamp = Sub(info, 17, 24);
  int end2 = 0;
  std::vector<std::string> second = RunNqr(&two, join, &end2);
  EXPECT_EQ(end2, 0);
  for (int i = 0; i < 200 && one.Recv(&v); i++) {
    if (CodeOf(v) == 0xC5) first.push_back(std::string(1, static_cast<char>(FieldOf(v, 26, 104).at(0))));
    if (v[2] == 0x13) {
      ASSERT_TRUE(one.Send(Hex("0006 54 A5 01 00")));
    }
    if (v[2] == 0x55) break;
  }
  EXPECT_EQ(v[2], 0x55);
  std::set<std::string> all(first.begin(), first.end());
  for (const std::string& s : second) EXPECT_TRUE(all.insert(s).second) << s << " sent twice";
  EXPECT_EQ(all, (std::set<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_FALSE(second.empty()) << "the second session took a share";
}

// nqr_path_offers: the offer comes after each of the first N ended objects, every one
// naming the same position date; a session that names it after the restore ended gets
// an empty stream, not the restore again.
TEST_F(Restores, SeveralOffersNameOneShareThatStaysEmptyAfterTheEnd) {
  Start("funcbits = 6 10 15 16 21 23 26\ntxn_group_limit = 1\nnqr_extra_paths = 2\nnqr_path_offers = 3\n");
  Conn c;
  SignedOn(&c);
  Populate(&c, {"a", "b", "c", "d", "e", "f"});
  Conn one, late;
  SignedOn(&one);
  SignedOn(&late);
  std::vector<Bytes> offers;
  int end = 0;
  EXPECT_EQ(RunNqr(&one, Nqr{}, &end, &offers), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(end, 0);
  ASSERT_EQ(offers.size(), 3u);
  for (const Bytes& o : offers) EXPECT_EQ(Sub(o, 17, 24), Sub(offers[0], 17, 24)) << "one position date";
  Nqr join;
  join.timeStamp = Sub(offers[0], 17, 24);
  EXPECT_TRUE(RunNqr(&late, join, &end).empty()) << "nothing sent twice";
  EXPECT_EQ(end, 0);
}
