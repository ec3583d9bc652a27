// The chunk store: deduplicated objects stored as stream elements, chunks kept once and
// counted by the versions that use them, the chunk query, the commit-time checks and the
// replay on restore.  Verbs are laid out by hand from the verb tables.
#include <dirent.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server_util.h"

namespace {

const char* kDedupConf = "funcbits = 6 10 15 23 26 43 46\ndedup = on\n";

// EndTxnEnhanced answers: committed, and aborted with a 16-bit reason.
const std::string kOkEnh = "001c3ca5" "01" "0000" "00" "0000" "0000" "0001" "00000000" "00000000" "000000000000";
std::string AbortEnh(uint16_t reason) {
  char r[5];
  snprintf(r, sizeof r, "%04x", reason);
  return std::string("001c3ca5" "02") + r + "00" "0000" "0000" "0001" "00000000" "00000000" "000000000000";
}

// BackInsEnhanced (0xC6, 79) of /home/u/ + ll in file space 1, copy group 1, class 1, a
// 10-byte attribute block, the given size estimate.
Bytes BackInsEnh(const std::string& ll, uint32_t sizeEstimate) {
  Bytes v = ShortVerb(0xC6, 79, {{9, Str("/home/u/")}, {13, Str(ll)}, {25, {}}, {29, Hex("00112233445566778899")}});
  Put32(&v, 4, 1);
  v[8] = 1;
  Put32(&v, 17, 1);
  Put32(&v, 21, 1);
  Put32(&v, 37, sizeEstimate);
  return v;
}

// DistDedupChunk (0x600): version 1, dataOffset 30, chunkLength, SHA {0, 20} at 19,
// compressed at 23, compressedLength 0, sendData at 28, found at 29, the digest at 30.
Bytes ChunkRef(const Bytes& sha, uint32_t len, uint8_t compressed, uint8_t sendData, uint8_t found) {
  Bytes v = Hex("0000 08 A5 00000600 00000032  01 001E 00000000 0000 0014 00 00000000 00 00");
  Put32(&v, 15, len);
  v[23] = compressed;
  v[28] = sendData;
  v[29] = found;
  v.insert(v.end(), sha.begin(), sha.end());
  return v;
}

// EndDataStream (0x700): version 1, dataOffset 19, MD5 {0, 16}, the digest at 19.
Bytes EndStream(const Bytes& md5) {
  Bytes v = Hex("0000 08 A5 00000700 00000023  01 0013 0000 0010");
  v.insert(v.end(), md5.begin(), md5.end());
  return v;
}

const Bytes kMarkerData = Hex("0000 08 A5 00000400 0000000D 02");

// DedupChunkQry (0x4600): version 1, dataOffset 27, pool {20, n} at 15, chunkLength at
// 19, SHA {0, 20} at 23; the data holds the digest, then the pool name.
Bytes ChunkQry(const Bytes& sha, uint32_t len, const std::string& pool) {
  Bytes v = Hex("0000 08 A5 00004600 00000000  01 001B 0014 0000 00000000 0000 0014");
  Put16(&v, 17, static_cast<uint16_t>(pool.size()));
  Put32(&v, 19, len);
  v.insert(v.end(), sha.begin(), sha.end());
  v.insert(v.end(), pool.begin(), pool.end());
  Put32(&v, 8, static_cast<uint32_t>(v.size()));
  return v;
}

class Dedup : public ServerTest {
 protected:
  void SetUp() override {
    a_ = Pattern(3000, 1);
    b_ = Pattern(5000, 2);
    meta_ = Str("METADATA");
  }
  // Answer of the chunk query: found byte.
  int Found(Conn* c, const Bytes& data, const std::string& pool = "BACKUPPOOL") {
    if (!c->Send(ChunkQry(Sha1(data), static_cast<uint32_t>(data.size()), pool))) return -1;
    Bytes v;
    if (!c->Recv(&v) || CodeOf(v) != 0x4700) return -1;
    return v[23];
  }
  // The verbs of a deduplicated object: metadata, the data marker, chunks A and B with
  // their bytes, A again by reference, the end of the stream.
  std::vector<Bytes> NewObject(const std::string& ll) {
    return {BackInsEnh(ll, 20000), ExtDataOf(meta_),
            kMarkerData,
            ChunkRef(Sha1(a_), 3000, 0, 1, 0), ExtDataOf(Sub(a_, 0, 1000)), ExtDataOf(Sub(a_, 1000, 3000)),
            ChunkRef(Sha1(b_), 5000, 0, 1, 0), ExtDataOf(b_),
            ChunkRef(Sha1(a_), 3000, 0, 0, 1),
            EndStream(Md5(Stream()))};
  }
  Bytes Stream() {
    Bytes s = a_;
    s.insert(s.end(), b_.begin(), b_.end());
    s.insert(s.end(), a_.begin(), a_.end());
    return s;
  }
  // Ids of the backup versions of /home/u/ + ll, oldest first.
  std::vector<Bytes> Ids(Conn* c, const std::string& ll) {
    Bytes q = ShortVerb(0x47, 43, {{4, {}}, {13, Str("/home/u/")}, {17, Str(ll)}, {29, {}}});
    Put32(&q, 8, 1);
    q[12] = 0xFE;
    std::vector<Bytes> ids;
    for (const Bytes& v : Query(c, {q}))
      if (v[2] == 0x59) ids.push_back(Sub(v, 29, 37));
    return ids;
  }
  // ObjectDel of one backup version.
  static Bytes Delete(const Bytes& id) {
    Bytes v = Hex("001E 9A A5 00 0B");
    v.insert(v.end(), id.begin(), id.end());
    v.resize(30, 0);
    return v;
  }
  // The verbs of a classic retrieve of one id, up to EndTxn.
  std::vector<Bytes> Retrieve(Conn* c, const Bytes& id) {
    Bytes r = Hex("0012 48 A5 0B 01 0000 0008");
    r.insert(r.end(), id.begin(), id.end());
    return Query(c, {r});
  }
  Bytes a_, b_, meta_;
};

}  // namespace

// The whole path: chunks sent new and by reference, found once committed, a second
// version all by reference, restored by replaying the elements with the same bytes and MD5.
TEST_F(Dedup, BackUpByChunksQueryAndRestore) {
  Start(kDedupConf);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), "000613a50100");
  EXPECT_EQ(Found(&c, a_), 0);
  ASSERT_EQ(TxnEnh(&c, NewObject("f")), kOkEnh) << srv_.Log();
  EXPECT_EQ(Found(&c, a_), 1);
  EXPECT_EQ(Found(&c, b_), 1);
  EXPECT_EQ(Found(&c, a_, "ARCHIVEPOOL"), 0) << "chunks are kept per pool";
  {
    Bytes q = ChunkQry(Sha1(a_), 2999, "BACKUPPOOL");
    ASSERT_TRUE(c.Send(q));
    Bytes v;
    ASSERT_TRUE(c.Recv(&v));
    EXPECT_EQ(v[23], 0) << "a chunk is keyed by its length too";
  }
  // The second version sends only references (found SERVER) and no chunk bytes.
  ASSERT_EQ(TxnEnh(&c, {BackInsEnh("f", 20000), ExtDataOf(meta_), kMarkerData, ChunkRef(Sha1(a_), 3000, 0, 0, 3),
                        ChunkRef(Sha1(b_), 5000, 0, 0, 3), ChunkRef(Sha1(a_), 3000, 0, 0, 3),
                        EndStream(Md5(Stream()))}),
            kOkEnh);
  std::vector<Bytes> ids = Ids(&c, "f");
  ASSERT_EQ(ids.size(), 2u);
  for (const Bytes& id : ids) {
    std::vector<Bytes> got = Retrieve(&c, id);
    // BeginObjData, metadata, marker, then per chunk DistDedupChunk (stored flag, data
    // follows, found 0) with its bytes, EndDataStream, EndObjData 0, EndTxn.
    std::vector<uint32_t> codes;
    Bytes data, md5;
    std::vector<Bytes> refs;
    for (const Bytes& v : got) {
      codes.push_back(CodeOf(v));
      if (CodeOf(v) == 0x100 && !refs.empty()) data.insert(data.end(), v.begin() + 12, v.end());
      if (CodeOf(v) == 0x100 && refs.empty()) {
        EXPECT_EQ(Sub(v, 12, v.size()), meta_);
      }
      if (CodeOf(v) == 0x600) refs.push_back(v);
      if (CodeOf(v) == 0x700) md5 = Sub(v, 19, v.size());
    }
    EXPECT_EQ(codes, (std::vector<uint32_t>{0x50, 0x100, 0x400, 0x600, 0x100, 0x600, 0x100, 0x600, 0x100, 0x700,
                                            0x51, 0x13}));
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(ToHex(Sub(refs[0], 0, 30)), "000008a50000060000000032" "01" "001e" "00000bb8" "0000" "0014" "00"
                                          "00000000" "01" "00");
    EXPECT_EQ(Sub(refs[1], 30, 50), Sha1(b_));
    EXPECT_EQ(data, Stream());
    EXPECT_EQ(md5, Md5(Stream()));
    EXPECT_EQ(got[got.size() - 2][12], 0) << "EndObjData normal";
  }
  // Both versions share the two chunks.
  ServerProc& s = srv_;
  s.Kill(SIGKILL);
  ASSERT_TRUE(s.Restart());
  Conn d;
  SignedOn(&d);
  EXPECT_EQ(Found(&d, a_), 1) << "chunks survive a restart";
}

// A chunk is found only once the transaction that sent it committed; an aborted one leaves
// nothing behind.
TEST_F(Dedup, ChunksAreVisibleOnlyAfterCommit) {
  Start(kDedupConf);
  Conn c, other;
  SignedOn(&c);
  SignedOn(&other);
  ASSERT_EQ(Txn(&c, {kFsAdd}), "000613a50100");
  ASSERT_TRUE(c.Send(Hex("0004 12 A5")));
  for (const Bytes& v : NewObject("f")) ASSERT_TRUE(c.Send(v));
  ASSERT_TRUE(c.Send(Hex("0004 18 A5")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));  // the data has been read
  EXPECT_EQ(Found(&other, a_), 0) << "not committed yet";
  ASSERT_TRUE(c.Send(EndTxnEnh(2)));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(v[4], 2);
  EXPECT_EQ(Found(&other, a_), 0) << "aborted";
  ASSERT_EQ(TxnEnh(&c, NewObject("f")), kOkEnh);
  EXPECT_EQ(Found(&other, a_), 1);
}

// A transaction that the client aborts, or a session that ends, while digest checks are
// still under way leaves nothing behind; the next transaction's chunks are checked anew.
TEST_F(Dedup, PendingChunkChecksEndWithTheirTransaction) {
  Start(kDedupConf);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), "000613a50100");
  Bytes wrong = a_;
  wrong[7] ^= 1;
  Bytes big = Pattern(4 << 20, 5);
  std::vector<Bytes> verbs = {BackInsEnh("f", 8 << 20), ChunkRef(Sha1(big), 4 << 20, 0, 1, 0)};
  for (size_t off = 0; off < big.size(); off += 30000)
    verbs.push_back(ExtDataOf(Sub(big, off, std::min(big.size(), off + 30000))));
  verbs.push_back(ChunkRef(Sha1(a_), 3000, 0, 1, 0));
  verbs.push_back(ExtDataOf(wrong));
  ASSERT_TRUE(c.Send(Hex("0004 12 A5")));
  for (const Bytes& v : verbs) ASSERT_TRUE(c.Send(v));
  ASSERT_TRUE(c.Send(EndTxnEnh(2)));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(v[4], 2);
  ASSERT_EQ(TxnEnh(&c, NewObject("f")), kOkEnh);
  EXPECT_EQ(Found(&c, a_), 1);
  EXPECT_EQ(Found(&c, big), 0);
  {
    Conn d;
    SignedOn(&d);
    ASSERT_TRUE(d.Send(Hex("0004 12 A5")));
    for (const Bytes& w : verbs) ASSERT_TRUE(d.Send(w));
  }  // the connection ends inside the transaction
  Conn e;
  SignedOn(&e);
  EXPECT_EQ(Found(&e, big), 0);
  EXPECT_EQ(
      TxnEnh(&e, {BackInsEnh("g", 8 << 20), ChunkRef(Sha1(big), 4 << 20, 0, 1, 0), ExtDataOf(Sub(big, 0, 30000))}),
      AbortEnh(254));
}

struct BadChunk {
  const char* name;
  std::vector<Bytes> verbs;  // after the insert and its metadata
  uint16_t reason;
};

// Every way a chunk can fail its check aborts the transaction with 254 and commits nothing.
TEST_F(Dedup, BadChunksAbortWith254) {
  Start(kDedupConf);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), "000613a50100");
  Bytes wrong = a_;
  wrong[100] ^= 1;
  const BadChunk cases[] = {
      {"bytes that do not hash to the digest", {ChunkRef(Sha1(a_), 3000, 0, 1, 0), ExtDataOf(wrong)}, 254},
      {"fewer bytes than announced", {ChunkRef(Sha1(a_), 3000, 0, 1, 0), ExtDataOf(Sub(a_, 0, 2999))}, 254},
      {"a reference to an unknown chunk", {ChunkRef(Sha1(b_), 5000, 0, 0, 3)}, 254},
      {"a reference before the chunk is sent",
       {ChunkRef(Sha1(a_), 3000, 0, 0, 1), ChunkRef(Sha1(a_), 3000, 0, 1, 0), ExtDataOf(a_)}, 254},
      {"a chunk announced with data but sent without", {ChunkRef(Sha1(a_), 3000, 0, 1, 0)}, 254},
      {"bytes in two data verbs that do not hash",
       {ChunkRef(Sha1(a_), 3000, 0, 1, 0), ExtDataOf(Sub(wrong, 0, 1000)), ExtDataOf(Sub(wrong, 1000, 3000))}, 254},
      {"a bad chunk between two good ones",
       {ChunkRef(Sha1(b_), 5000, 0, 1, 0), ExtDataOf(b_), ChunkRef(Sha1(a_), 3000, 0, 1, 0), ExtDataOf(wrong),
        ChunkRef(Sha1(b_), 5000, 0, 0, 1)},
       254},
      // The digest is checked beside the reading; a failure after the chunk does not hide it.
      {"a bad chunk, then more data than the size estimate",
       {ChunkRef(Sha1(a_), 3000, 0, 1, 0), ExtDataOf(wrong), ExtDataOf(Pattern(30000, 4))}, 254},
      {"an object over its size estimate, then an object with a bad chunk",
       {ExtDataOf(Pattern(20000, 4)), ExtDataOf(Pattern(20000, 5)), BackInsEnh("g", 20000), ChunkRef(Sha1(a_), 3000, 0, 1, 0), ExtDataOf(wrong)},
       13},
  };
  for (const BadChunk& k : cases) {
    std::vector<Bytes> verbs = {BackInsEnh("f", 20000), ExtDataOf(meta_)};
    verbs.insert(verbs.end(), k.verbs.begin(), k.verbs.end());
    EXPECT_EQ(TxnEnh(&c, verbs), AbortEnh(k.reason)) << k.name;
    EXPECT_EQ(Found(&c, a_), 0) << k.name;
    EXPECT_TRUE(Ids(&c, "f").empty()) << k.name;
  }
}

// A compressed chunk is kept under the client's digest without a check and replayed with
// its compressed flag.
TEST_F(Dedup, CompressedChunksKeepTheirFlag) {
  Start(kDedupConf);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), "000613a50100");
  Bytes packed = Pattern(700, 9);  // stands for the LZW form of chunk A
  ASSERT_EQ(TxnEnh(&c, {BackInsEnh("z", 20000), ChunkRef(Sha1(a_), 3000, 1, 1, 0), ExtDataOf(packed),
                        EndStream(Md5(a_))}),
            kOkEnh);
  EXPECT_EQ(Found(&c, a_), 1);
  std::vector<Bytes> got = Retrieve(&c, Ids(&c, "z").at(0));
  ASSERT_GE(got.size(), 3u);
  ASSERT_EQ(CodeOf(got[1]), 0x600u);
  EXPECT_EQ(got[1][23], 1) << "compressed";
  EXPECT_EQ(Be32(got[1], 15), 3000u) << "the uncompressed length";
  EXPECT_EQ(Sub(got[2], 12, got[2].size()), packed);
}

// A chunk lives as long as a version uses it.
TEST_F(Dedup, ChunksAreCountedByTheirVersions) {
  Start(kDedupConf);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), "000613a50100");
  ASSERT_EQ(TxnEnh(&c, NewObject("f")), kOkEnh);
  ASSERT_EQ(TxnEnh(&c, {BackInsEnh("g", 20000), ChunkRef(Sha1(a_), 3000, 0, 0, 3), EndStream(Md5(a_))}), kOkEnh);
  ASSERT_EQ(TxnEnh(&c, {Delete(Ids(&c, "f").at(0))}), kOkEnh);
  EXPECT_EQ(Found(&c, a_), 1) << "g still uses A";
  EXPECT_EQ(Found(&c, b_), 0) << "only f used B";
  ASSERT_TRUE(srv_.Restart());
  SignedOn(&c);
  EXPECT_EQ(Found(&c, a_), 1) << "after a restart";
  EXPECT_EQ(Found(&c, b_), 0) << "after a restart";
  ASSERT_EQ(TxnEnh(&c, {Delete(Ids(&c, "g").at(0))}), kOkEnh);
  EXPECT_EQ(Found(&c, a_), 0);
}

struct Limit {
  const char* name;
  std::string config;
  uint16_t reason;
};

// Limits of a transaction: maxDedupTxnSize (fatal 1) and refusal by configuration.
TEST_F(Dedup, TransactionLimitsAndRefusals) {
  const Limit cases[] = {
      {"chunk bytes beyond maxDedupTxnSize", "max_dedup_txn_size = 7000\n", 1},
      {"within maxDedupTxnSize", "max_dedup_txn_size = 8000\n", 0},
      {"dedup refused for the transaction", "dedup_refuse = 255\n", 255},
      {"dedup refused for the process", "dedup_refuse = 257\n", 257},
  };
  for (const Limit& k : cases) {
    Start(std::string(kDedupConf) + k.config);
    Conn c;
    SignedOn(&c);
    ASSERT_EQ(Txn(&c, {kFsAdd}), "000613a50100");
    EXPECT_EQ(TxnEnh(&c, NewObject("f")), k.reason ? AbortEnh(k.reason) : kOkEnh) << k.name;
  }
}

// The fault points of the chunk query: a found answer for a chunk that is not there (the
// reference then fails at commit), and a wrong chunk length in the answer.
TEST_F(Dedup, ChunkQueryFaults) {
  Start(std::string(kDedupConf) + "dedup_found = yes\nfault chunk_length_wrong 1 nth=2\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), "000613a50100");
  EXPECT_EQ(Found(&c, a_), 1) << "found for a chunk never stored";
  EXPECT_EQ(TxnEnh(&c, {BackInsEnh("f", 20000), ChunkRef(Sha1(a_), 3000, 0, 0, 3)}), AbortEnh(254));
  ASSERT_TRUE(c.Send(ChunkQry(Sha1(a_), 3000, "BACKUPPOOL")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(Be32(v, 15), 3001u) << "the second answer carries a wrong length";
}

// A wrong MD5 in the replayed EndDataStream (the client reports 6300).
TEST_F(Dedup, WrongMd5OnRestore) {
  Start(std::string(kDedupConf) + "fault wrong_md5\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), "000613a50100");
  ASSERT_EQ(TxnEnh(&c, NewObject("f")), kOkEnh);
  int ends = 0;
  for (const Bytes& v : Retrieve(&c, Ids(&c, "f").at(0))) {
    if (CodeOf(v) != 0x700) continue;
    ends++;
    EXPECT_NE(Sub(v, 19, v.size()), Md5(Stream()));
    EXPECT_EQ(Sub(v, 20, v.size()), Sub(Md5(Stream()), 1, 16));
  }
  EXPECT_EQ(ends, 1);
}

struct Estimate {
  const char* name;
  uint32_t estimate;
  size_t bytes;
  bool refused;
};

// Object data beyond sizeEstimate plus the slack (60 % by default, which takes what the
// compressor can make of incompressible data) aborts with 13; an estimate of 0 is not
// checked.
struct SlackRow {
  const char* name;
  const char* config;
  std::vector<Estimate> cases;
};

TEST_F(Dedup, SizeEstimateIsEnforced) {
  const SlackRow rows[] = {
      {"default",
       "",
       {{"exactly the estimate", 1000, 1000, false},
        {"grown by half under compression", 1000, 1500, false},
        {"within the slack and the stream's allowance", 1000, 1664, false},
        {"one byte beyond them", 1000, 1665, true},
        {"a one-byte object enciphered: header and two cipher blocks", 1, 43, false},
        {"no estimate", 0, 5000, false}}},
      {"configured",
       "size_slack_percent = 10\n",
       {{"within the slack", 1000, 1164, false}, {"one byte beyond the slack", 1000, 1165, true}}},
  };
  for (const SlackRow& row : rows) {
    Start(std::string(kDedupConf) + row.config);
    Conn c;
    SignedOn(&c);
    ASSERT_EQ(Txn(&c, {kFsAdd}), "000613a50100") << row.name;
    for (const Estimate& k : row.cases) {
      EXPECT_EQ(Txn(&c, {BackInsEnh("s", k.estimate), ExtDataOf(Pattern(k.bytes, 3))}),
                k.refused ? "000613a5020d" : "000613a50100")
          << row.name << ": " << k.name;
    }
  }
}

// Deleting a version gives back the bytes only it used: a chunk that another version names
// keeps its bytes, and bytes sent again for a chunk stored already go at once.
TEST_F(Dedup, DeletionsFreeOnlyTheBytesNothingNames) {
  Start(kDedupConf);
  Conn c;
  SignedOn(&c);
  // Where each pattern appears in the content files, by count.
  auto count = [&](const Bytes& bytes) {
    const std::string pat(bytes.begin(), bytes.end());
    size_t n = 0;
    std::string dir = DataDir() + "/content";
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string all = testReadFile(dir + "/" + e->d_name);
        for (auto it = all.begin();;) {
          it = std::search(it, all.end(), pat.begin(), pat.end());
          if (it == all.end()) break;
          n++;
          it += static_cast<long>(pat.size());
        }
      }
      closedir(d);
    }
    return n;
  };
  ASSERT_EQ(Txn(&c, {kFsAdd}), "000613a50100");
  ASSERT_EQ(TxnEnh(&c, NewObject("f")), kOkEnh);
  ASSERT_EQ(count(a_), 1u);
  ASSERT_EQ(TxnEnh(&c, {BackInsEnh("g", 20000), ChunkRef(Sha1(a_), 3000, 0, 1, 0), ExtDataOf(a_), EndStream(Md5(a_))}),
            kOkEnh);
  EXPECT_EQ(count(a_), 1u) << "A's bytes sent again are given back";
  EXPECT_EQ(count(b_), 1u);

  ASSERT_EQ(TxnEnh(&c, {Delete(Ids(&c, "f").at(0))}), kOkEnh);
  EXPECT_EQ(count(b_), 0u) << "only f used B";
  EXPECT_EQ(count(meta_), 0u) << "f's own data";
  EXPECT_EQ(count(a_), 1u) << "g still uses A";
  Bytes data;
  for (const Bytes& v : Retrieve(&c, Ids(&c, "g").at(0)))
    if (CodeOf(v) == 0x100) data.insert(data.end(), v.begin() + 12, v.end());
  EXPECT_EQ(data, a_) << "g restores whole";
}
