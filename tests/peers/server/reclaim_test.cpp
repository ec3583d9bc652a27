// Which content a commit frees, and when the space goes back: the inventory and the
// content guard driven directly, over one content file of known bytes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/server/svserver.h"
#include "server_util.h"

namespace {

using sv::ContentRange;
using sv::Elem;
using sv::Op;

constexpr uint64_t kFileSize = 64 * 1024;
const char* kFile = "c1.bin";

std::string Show(const std::vector<ContentRange>& v) {
  std::string s;
  for (const ContentRange& r : v) s += r.file + ":" + std::to_string(r.off) + "-" + std::to_string(r.end) + " ";
  return s;
}

class Reclaim : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_EQ(ctx_.store.Open(tmp_.path() + "/data", &err), 0) << err;
    sv::ClassPolicy c;
    c.vere = 1;
    c.verd = 1;
    ctx_.cfg.policy.classes = {c};
    ctx_.store.SetPolicy(&ctx_.cfg.policy);
    ASSERT_EQ(ctx_.store.SeedNode("N1", Bytes(8, 1), Bytes(16, 2), false, false), 0);
    Op fs;
    fs.kind = Op::FsAdd;
    fs.fs.name = "/fs";
    fs.fs.type = "EXT4";
    ASSERT_EQ(ctx_.store.Commit("N1", {fs}), 0);
    ASSERT_TRUE(testWriteFile(Path(), std::string(kFileSize, '\x5A')));
  }
  std::string Path() const { return tmp_.path() + "/data/content/" + kFile; }
  // A backup version of /d/ + ll whose stream is the range off..off+len.
  static Op Plain(const std::string& ll, uint64_t off, uint64_t len) {
    Op op;
    op.kind = Op::BackIns;
    op.obj.fsId = 1;
    op.obj.objType = 1;
    op.obj.hl = "/d/";
    op.obj.ll = ll;
    op.obj.copyGroup = 1;
    op.obj.mgmtClass = 1;
    op.obj.contentFile = kFile;
    op.obj.contentOff = off;
    op.obj.contentLen = len;
    return op;
  }
  // A version kept as elements: a data range, then one chunk (sent into off..off+len, or
  // named only when len is 0), then the end of the stream.
  static Op Chunked(const std::string& ll, uint64_t dataOff, uint64_t dataLen, unsigned char digest, uint64_t off,
                    uint64_t len) {
    Op op = Plain(ll, 0, 0);
    op.obj.contentFile.clear();
    op.obj.structured = true;
    Elem d;
    d.kind = Elem::Data;
    d.file = kFile;
    d.off = dataOff;
    d.len = dataLen;
    Elem c;
    c.kind = Elem::Chunk;
    c.sha.assign(20, digest);
    c.clen = 4096;
    c.pool = "BACKUPPOOL";
    c.sent = len > 0;
    if (c.sent) {
      c.file = kFile;
      c.off = off;
      c.len = len;
    }
    Elem e;
    e.kind = Elem::EndStream;
    op.elems = {d, c, e};
    return op;
  }
  static Op Delete(uint64_t id) {
    Op op;
    op.kind = Op::ObjDel;
    op.repository = 11;
    op.obj.id = id;
    return op;
  }
  // Commits and returns the freed ranges as text ("rc N" when refused).
  std::string Freed(const std::vector<Op>& ops, std::vector<uint64_t>* ids = nullptr) {
    sv::CommitResult res;
    int rc = ctx_.store.Commit("N1", ops, &res);
    if (rc != 0) return "rc " + std::to_string(rc) + " " + Show(res.freed);
    if (ids) *ids = res.inserted;
    return Show(res.freed);
  }
  // The bytes of the content file from..to: "Z" all 0x5A, "0" all zero, else "mixed".
  std::string Content(uint64_t from, uint64_t to) {
    std::string all = testReadFile(Path());
    if (all.size() < to) return "short";
    bool z = true, zero = true;
    for (uint64_t i = from; i < to; i++) {
      z = z && all[i] == '\x5A';
      zero = zero && all[i] == 0;
    }
    return z ? "Z" : zero ? "0" : "mixed";
  }
  TempDir tmp_;
  sv::ServerCtx ctx_;
};

}  // namespace

// Pruning and deleting free exactly the ranges of the versions that went, and nothing a
// version that stays still names: a backup-set copy or another version's chunk.
TEST_F(Reclaim, OnlyRangesNothingNamesAreFreed) {
  std::vector<uint64_t> ids;
  EXPECT_EQ(Freed({Plain("a", 0, 4096), Plain("b", 4096, 4096), Plain("c", 8192, 4096)}), "");
  EXPECT_EQ(Freed({Plain("b", 12288, 4096)}), "c1.bin:4096-8192 ") << "the pruned version of b";

  Op set;
  set.kind = Op::GenSet;
  set.set.node = "N1";
  set.set.name = "S1";
  set.set.fsNames = {"/fs"};
  ASSERT_EQ(Freed({set}), "");
  EXPECT_EQ(Freed({Plain("a", 16384, 4096)}), "") << "the backup set's copy still names a's range";

  // x sends chunk 1 and y names it: deleting x frees x's own data only.
  ASSERT_EQ(Freed({Chunked("x", 20480, 100, 1, 24576, 4096), Chunked("y", 28672, 200, 1, 0, 0)}, &ids), "");
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(Freed({Delete(ids[0])}), "c1.bin:20480-20580 ");
  EXPECT_EQ(Freed({Delete(ids[1])}), "c1.bin:24576-28672 c1.bin:28672-28872 ") << "the last version of the chunk";

  // Bytes sent again for a chunk stored already are named by nothing.
  ASSERT_EQ(Freed({Chunked("z", 32768, 10, 2, 32778, 4096)}), "");
  EXPECT_EQ(Freed({Chunked("w", 36874, 10, 2, 36884, 4096)}), "c1.bin:36884-40980 ");
}

// A refused transaction frees nothing, and what its deletions would have freed does not
// reach the next commit.
TEST_F(Reclaim, RefusedCommitFreesNothing) {
  ASSERT_EQ(Freed({Plain("a", 0, 4096), Plain("b", 4096, 4096)}), "");
  Op bad;
  bad.kind = Op::FsUpd;
  bad.fs.fsId = 9;
  EXPECT_EQ(Freed({Plain("a", 8192, 4096), bad}), "rc 2 ") << "the file space is unknown";
  EXPECT_EQ(Freed({Plain("b", 12288, 4096)}), "c1.bin:4096-8192 ") << "a's old range is still in use";

  Op del;
  del.kind = Op::FsDel;
  del.fs.fsId = 1;
  del.repository = 11;
  EXPECT_EQ(Freed({del}), "c1.bin:0-4096 c1.bin:12288-16384 ") << "every version of the file space";
}

// The space goes back after the commit, not while a restore stream is open, and not
// beyond a session's pinned tail.
TEST_F(Reclaim, SpaceGoesBackAfterTheCommitAndTheStreams) {
  ASSERT_EQ(ctx_.Commit("N1", {Plain("a", 0, 8192), Plain("b", 8192, 8192), Plain("c", 16384, 8192)}), 0);
  ASSERT_EQ(ctx_.Commit("N1", {Plain("a", 24576, 4096)}), 0);
  EXPECT_EQ(Content(0, 8192), "0") << "a's old version";
  EXPECT_EQ(Content(8192, kFileSize), "Z");

  ctx_.guard.BeginRead();
  ASSERT_EQ(ctx_.Commit("N1", {Plain("b", 28672, 4096)}), 0);
  EXPECT_EQ(Content(8192, 16384), "Z") << "a stream is open";
  ctx_.guard.EndRead(&ctx_);
  EXPECT_EQ(Content(8192, 16384), "0") << "the stream ended";

  // A range at or beyond a pinned tail is left alone.
  ctx_.guard.Pin(kFile, 20480);
  ASSERT_EQ(ctx_.Commit("N1", {Plain("c", 32768, 4096)}), 0);
  EXPECT_EQ(Content(16384, 20480), "0");
  EXPECT_EQ(Content(20480, kFileSize), "Z");
  ctx_.guard.Unpin(kFile);
}
