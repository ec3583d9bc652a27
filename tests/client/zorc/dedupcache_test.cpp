// The local deduplication cache across zorc backups: a committed transaction's chunks
// are known to the next backup without asking the server, an aborted one's are not, and
// a cache that names chunks the server no longer holds is emptied and the transaction
// sent again.  The stand-in's verb log tells what the client asked and sent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "roundtree.h"
#include "tests/common/test_files.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

constexpr unsigned kChunkQuery = 0x4600, kChunkRef = 0x600, kData = 7, kExtData = 0x100;

// What the client sent about chunks, from the verb log's lines at and after `from`.
struct ChunkTraffic {
  int queries = 0;   // chunk queries
  int refsOnly = 0;  // chunk references without the chunk's bytes
  int withData = 0;  // chunk references followed by the chunk's bytes
};

ChunkTraffic Traffic(const std::string& log, size_t from) {
  ChunkTraffic t;
  std::ifstream in(log);
  std::string line;
  std::map<unsigned, bool> refOpen;  // by session: the last verb in was a chunk reference
  for (size_t n = 0; std::getline(in, line); ++n) {
    if (n < from) continue;
    std::istringstream f(line);
    unsigned session = 0, len = 0;
    std::string who, dir, code;
    if (!(f >> session >> who >> dir >> code >> len) || dir != "in") continue;
    const unsigned c = static_cast<unsigned>(std::stoul(code, nullptr, 16));
    bool& open = refOpen[session];
    if (c == kChunkQuery) t.queries++;
    if (open) {
      if (c == kData || c == kExtData)
        t.withData++;
      else
        t.refsOnly++;
      open = false;
    }
    if (c == kChunkRef) open = true;
  }
  for (const auto& s : refOpen) t.refsOnly += s.second ? 1 : 0;
  return t;
}

size_t Lines(const std::string& path) {
  std::ifstream in(path);
  size_t n = 0;
  for (std::string l; std::getline(in, l);) n++;
  return n;
}

class DedupCache : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    src_ = tmp_.file("tree");
    ASSERT_EQ(mkdir(src_.c_str(), 0755), 0);
    // Files larger than the smallest deduplicated object, no two alike.
    for (int i = 0; i < 4; i++)
      ASSERT_TRUE(testWriteFile(src_ + "/f" + std::to_string(i), testRandomBytes(300000 + 7000 * i, 20 + i)));
  }
  // (Re)starts the server on data folder srvDir with the extra configuration.
  void StartServer(const std::string& srvDir, const std::string& extra = "") {
    srv_.reset();
    verbLog_ = tmp_.file(srvDir + ".verbs");
    srv_ = std::make_unique<Server>(tmp_.file(srvDir), "dedup = on\nadd_funcbits 33 34 40 46 49\nverb_log " +
                                                           verbLog_ + "\n" + extra);
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_->Options(srv_->port(), "   DEDUPLICATION YES\n   ENABLEDEDUPCACHE YES\n   DEDUPCACHEPATH " + cacheDir() +
                                     "\n");
  }
  std::string cacheDir() { return tmp_.file("cache"); }
  Result Zorc(std::vector<std::string> args) {
    args.push_back("-password=secret1");
    return inst_->Run(args, "", {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"});
  }
  // An incremental backup of the tree: its result and what it sent about chunks.
  Result Backup(ChunkTraffic* t) {
    const size_t from = Lines(verbLog_);
    Result r = Zorc({"incremental", src_ + "/", "-subdir=yes"});
    *t = Traffic(verbLog_, from);
    return r;
  }
  // The first backup of the tree on server "srv": every chunk is new, asked of the server
  // and sent with its bytes.
  void FirstBackup(ChunkTraffic* t) {
    ASSERT_NO_FATAL_FAILURE(StartServer("srv"));
    Result r = Backup(t);
    ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
    EXPECT_GT(t->withData, 0);
    EXPECT_EQ(t->queries, t->withData);
    EXPECT_EQ(t->refsOnly, 0) << "random files repeat nothing";
  }
  // A changed tree that repeats earlier content: a copy of f1 under a new name.  The
  // folder keeps its time (a folder whose time alone changed is not backed up again, and
  // the restores compare it with the folder's stored version).
  void AddCopy() {
    struct stat before;
    ASSERT_EQ(stat(src_.c_str(), &before), 0);
    ASSERT_TRUE(testWriteFile(src_ + "/copy-of-f1", testReadFile(src_ + "/f1")));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, src_.c_str(), times, 0), 0);
  }
  void RestoresAreExact() {
    RoundtreeRestoreBothRoads([this](const std::vector<std::string>& a) { return Zorc(a); }, src_,
                              tmp_.file("restored"), false);
  }

  TestTempDir tmp_{"zorcdedupcache"};
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
  std::string src_, verbLog_;
};

TEST_F(DedupCache, ASecondBackupNamesCachedChunksWithoutAskingTheServer) {
  ChunkTraffic first;
  ASSERT_NO_FATAL_FAILURE(FirstBackup(&first));
  ASSERT_NO_FATAL_FAILURE(AddCopy());
  ChunkTraffic second;
  Result r = Backup(&second);
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  EXPECT_EQ(second.queries, 0) << "every chunk of the copy is in the cache";
  EXPECT_EQ(second.withData, 0);
  EXPECT_GT(second.refsOnly, 0);
  RestoresAreExact();
}

TEST_F(DedupCache, WithoutTheCacheFileTheServerKnowsTheChunks) {
  ChunkTraffic first;
  ASSERT_NO_FATAL_FAILURE(FirstBackup(&first));
  std::filesystem::remove_all(cacheDir());
  ASSERT_NO_FATAL_FAILURE(AddCopy());
  ChunkTraffic second;
  Result r = Backup(&second);
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  EXPECT_GT(second.refsOnly, 0);
  EXPECT_EQ(second.queries, second.refsOnly) << "each chunk was asked of the server";
  EXPECT_EQ(second.withData, 0);
  RestoresAreExact();
}

TEST_F(DedupCache, AnAbortedTransactionLeavesNoChunkKnown) {
  ASSERT_NO_FATAL_FAILURE(StartServer("srv", "fault txn_abort 4 after_bytes=1000\n"));
  ChunkTraffic aborted;
  Result r = Backup(&aborted);
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  ASSERT_GT(aborted.withData, 0) << r.out << r.err << srv_->log();
  // The same server without the fault: every chunk is new to it and goes with its bytes.
  ASSERT_NO_FATAL_FAILURE(StartServer("srv"));
  ChunkTraffic next;
  r = Backup(&next);
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  EXPECT_EQ(next.refsOnly, 0) << srv_->log();
  EXPECT_GT(next.withData, 0);
  EXPECT_EQ(next.queries, next.withData) << "each chunk was asked of the server";
  RestoresAreExact();
}

TEST_F(DedupCache, ACacheNamingChunksTheServerLostIsEmptiedAndTheTransactionSentAgain) {
  ChunkTraffic first;
  ASSERT_NO_FATAL_FAILURE(FirstBackup(&first));
  // A server of the same name that holds nothing: the cached references resolve to no
  // chunk (254); the cache is emptied and the transaction sent again, asking the server.
  ASSERT_NO_FATAL_FAILURE(StartServer("srv2"));
  ChunkTraffic second;
  Result r = Backup(&second);
  // The first try's object is shown not stored with 254, no failure and no restore
  // message; the retry stores every one of them and the run ends clean.
  EXPECT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  EXPECT_NE(r.out.find("QJS7900I"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Msg(11159, 254)), std::string::npos) << r.out;
  const std::string restoreText = Msg(11122);
  EXPECT_EQ(r.out.find(restoreText.substr(0, restoreText.find('\n'))), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Total number of objects failed:          0\n"), std::string::npos) << r.out;
  EXPECT_GT(second.refsOnly, 0) << "the first try named the cached chunks";
  EXPECT_EQ(second.withData, first.withData) << "the retry sent every chunk with its bytes";
  EXPECT_NE(srv_->log().find("resolves to no chunk"), std::string::npos) << srv_->log();
  RestoresAreExact();
}

}  // namespace
}  // namespace zorctest
