// Deduplicated backup against the stand-in server with its chunk store: a driver in the
// backup engine's place sends one file per transaction through DedupMT on the
// deduplication session (insert, a chunk verb per chunk with the data of new ones, end
// of stream, EndTxnEnhanced) and then copies the transaction's chunk table into the cache.
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/opt/cllogin.h"  // first: <limits.h> has a macro of one of its names
#include "tests/common/standin_proc.h"
#include "tests/common/standin_signon.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/com/commglobal.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sessauth.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/cu/cubackins.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cufs.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/dedup/dedup.h"
#include "common/filem/fmname.h"
#include "common/nls/nlcat.h"
#include "common/opt/optstore.h"
#include "tests/common/test_files.h"
#include "bench/bench_tree.h"
#include "bench/dedup_run.h"
#include "common/ba/status/txnblock.h"
#include "common/ba/txn/txnsend.h"
#include "common/dedup/chunksqueeze.h"
#include "common/com/wire/verbcodes.h"
#include "common/fio/attrib.h"
#include "common/fio/fiostream.h"
#include "common/pol/polset.h"
#include "tests/common/sink_sess.h"

namespace {

using Bytes = std::vector<unsigned char>;

const char* const kPool = "BACKUPPOOL";

// What the driver saw of one chunk.
struct SentChunk {
  uint64_t offset;
  uint32_t length;
  uint8_t found;
  Bytes digest;
};

struct RunResult {
  int rc = 0;            // first failure of the driver, 0 when the transaction ended
  uint8_t vote = 0;
  uint16_t reason = 0;
  std::vector<SentChunk> chunks;
  bool sawShutdown = false;  // the output ended with the thread's SHUTDOWN object
};

Bytes Random(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(g());
  return b;
}

Bytes Md5(const Bytes& b) {
  Bytes d(16);
  unsigned len = 0;
  EVP_Digest(b.data(), b.size(), d.data(), &len, EVP_md5(), nullptr);
  return d;
}

// Sends the bytes of a chunk as data verbs of at most 32 KiB.
int SendChunkData(Sess_o* s, const DataChunk* c) {
  for (const DataSegment* seg : {&c->part1, &c->part2}) {
    for (uint32_t done = 0; done < seg->length;) {
      const uint32_t n = std::min<uint32_t>(32768 - 12, seg->length - done);
      unsigned char* v = s->sessGetBufferP();
      if (v == nullptr) return -72;
      memcpy(v + 12, seg->dataP + done, n);
      SetVerbHdrExt(v, VB_ExtData, 12 + n);
      int rc = s->sessSendVerb(v);
      if (rc != 0) return rc;
      done += n;
    }
  }
  return 0;
}

class DedupStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
    ASSERT_EQ(sessGlobalInit(), 0);
    scInstallSignOnHooks();
    sessInstallSessionControl();
    sessInstallSessionObject();
    standintest::StandinOptions(&opts_);
    snprintf(opts_.password, sizeof opts_.password, "secret1");
    opts_.deduplication = 1;
  }
  void TearDown() override {
    dedup_.reset();
    if (parent_) {
      parent_->sessClose();
      parent_.reset();
    }
    closeCache();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    sessGlobalDestroy();
  }

  void startServer(const std::string& extra = "") {
    const std::string d = dir_.path();
    std::ofstream(d + "/passwords") << "NODE1 secret1\n";
    chmod((d + "/passwords").c_str(), 0600);
    std::ofstream(d + "/standin.cfg") << "server_name = STANDIN\nport = 0\npassword_file = " << d
                                      << "/passwords\nnode NODE1\nauth = none\nprofile v2\nadd_funcbits 48\n"
                                      << "dedup = on\n"
                                      << extra;
    standintest::SpawnStandin(STANDIN_BIN, d + "/standin.cfg", d + "/data", d + "/standin.err", true, &pid_, &port_);
    ASSERT_GT(port_, 0) << log();
    opts_.tcpPort = port_;
  }
  std::string log() const { return testReadFile(dir_.path() + "/standin.err"); }

  // The transaction consumer's session, signed on with the policy, and a file space.
  void signOn(bool affinity = true) {
    parent_ = std::make_unique<SessionObject>(&opts_, 1);
    ASSERT_TRUE(parent_->constructed());
    parent_->sessSetBool(SESS_ATTR_TXN_CONSUMER, true);
    ASSERT_EQ(CheckSession(parent_.get(), SESS_LOAD_POLICY), 0) << log();
    ASSERT_TRUE(parent_->sessTestFuncMap(SESS_FUNC_DEDUP) && parent_->sessTestFuncMap(SESS_FUNC_DEDUP_EXT) && parent_->sessTestFuncMap(SESS_FUNC_DEDUP_PARMS2));
    // Grouping (15) and the normalized verbs (29): the insert goes out as BackInsNormEnhanced.
    ASSERT_TRUE(parent_->sessTestFuncMap(SESS_FUNC_GROUPING) && parent_->sessTestFuncMap(SESS_FUNC_EVENT_POLICY));
    ASSERT_EQ(parent_->sessGetUint32(SESS_ATTR_PARENT_AFFINITY) != 0, affinity);
    ASSERT_NE(parent_->sessGetUint64(SESS_ATTR_RABIN_MASK), 0u);
    char fs[] = "/d", type[] = "EXT4";
    uint8_t info[8] = {};
    ASSERT_EQ(cuFSAdd(parent_.get(), fs, type, info, 8, '/', 0, 1 << 30, 1 << 20), 0) << log();
  }
  void openDedup() {
    dedup_ = std::make_unique<DedupMT>();
    ASSERT_EQ(dedup_->init(parent_.get()), 0) << log();
  }
  void openCache(uint64_t maxMB = 100) {
    closeCache();
    DedupDBP = new DedupDB();
    ASSERT_EQ(DedupDBP->Initialize((dir_.path() + "/cache").c_str(), "STANDIN", "NODE1", maxMB), 0);
  }
  void closeCache() {
    if (DedupDBP) {
      DedupDBP->Close();
      delete DedupDBP;
      DedupDBP = nullptr;
    }
  }

  // One file in one transaction, as the backup engine drives DedupMT.
  RunResult sendFile(const std::string& name, const Bytes& data, uint8_t vote = TXN_COMMIT,
                     bool storeAnyway = false) {
    RunResult r;
    Sess_o* s = parent_.get();
    fileSpec_t* fspec = fmNewFileSpec("/d", "/dir", ("/" + name).c_str());
    fspec->fsID = 1;
    fspec->dirDelimiter = '/';
    char owner[] = "";
    r.rc = cuBeginTxn(s);
    if (r.rc == 0)
      r.rc = cuBackInsEnh(s, fspec, 1, 1, 1, owner, nullptr, 0, data.size() + data.size() / 8, 0, nullptr, nullptr, 0,
                          nullptr, 0);
    fmDeleteFileSpec(fspec);
    if (r.rc != 0) return r;
    DedupMT& d = *dedup_;
    d.setRabinMask(data.size());
    size_t next = 0;
    uint64_t offset = 0;
    bool flushed = false, ended = false;
    while (!ended) {
      // Read while buffers are free and no output waits; after the flush, output only.
      if (!flushed) {
        if (next < data.size() && d.getOutQueueNumObj() == 0 && d.getNumFreeBuffers() > 0) {
          DataBuffer* b = nullptr;
          if ((r.rc = d.getDataBuffer(&b, d.maxChunkSize)) != 0) return r;
          const size_t n = std::min<size_t>(d.maxChunkSize, data.size() - next);
          memcpy(b->dataP, data.data() + next, n);
          b->bytesInBuff = static_cast<uint32_t>(n);
          b->setStgPoolName(kPool);
          next += n;
          if ((r.rc = d.postInQueueObj(b)) != 0) return r;
          continue;
        }
        if (next >= data.size()) {
          char pool[] = "BACKUPPOOL";
          if ((r.rc = d.flush(pool)) != 0) return r;
          flushed = true;
        }
      }
      if ((r.rc = d.rc()) != 0) return r;
      QueueObj* o = nullptr;
      if ((r.rc = d.getNextOutQueueObj(&o)) != 0) return r;
      switch (o->type) {
        case QOBJ_DATA_CHUNK: {
          auto* c = static_cast<DataChunk*>(o);
          r.chunks.push_back({offset, c->totalSize(), c->found, Bytes(c->digest, c->digest + 20)});
          offset += c->totalSize();
          const bool withData = c->found == DEDUP_FOUND_NO;
          r.rc = cuDistDedupChunk(s, c->digest, 20, c->totalSize(), 0, withData, c->found);
          if (r.rc == 0 && withData) r.rc = SendChunkData(s, c);
          delete c;
          if (r.rc != 0) return r;
          break;
        }
        case QOBJ_DATA_BUFFER:
          if ((r.rc = d.returnDataBuffer(static_cast<DataBuffer*>(o))) != 0) return r;
          break;
        case QOBJ_FLUSH:
          delete o;
          ended = true;
          break;
        default:
          r.sawShutdown = o->type == QOBJ_SHUTDOWN && d.getOutQueueNumObj() == 0;
          delete o;
          r.rc = d.rc() ? d.rc() : DEDUP_RC_INTERNAL;
          return r;
      }
    }
    Bytes md5 = Md5(data);
    if ((r.rc = cuSendEndDataStream(s, md5.data(), 16)) != 0) return r;
    uint8_t deferred = 0;
    uint16_t deferredReason = 0;
    uint64_t leader = 0;
    r.vote = vote;
    r.rc = cuEndTxnEnhanced(s, &r.vote, &r.reason, &deferred, &deferredReason, &leader);
    if (((r.rc == 0 && r.vote == TXN_COMMIT) || storeAnyway) && DedupDBP) DedupDBP->updateDedupDB(d.txnChunkTable());
    d.clearTxnChunkList();
    return r;
  }

  TestTempDir dir_{"dedupsv"};
  clientOptions opts_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::unique_ptr<SessionObject> parent_;
  std::unique_ptr<DedupMT> dedup_;
};

std::vector<uint8_t> Founds(const RunResult& r) {
  std::vector<uint8_t> f;
  for (const auto& c : r.chunks) f.push_back(c.found);
  return f;
}

TEST_F(DedupStandin, SecondRunFindsEveryChunkInTheCacheAfterReopen) {
  startServer();
  signOn();
  openCache();
  openDedup();
  const Bytes data = Random(3 << 20, 1);
  RunResult first = sendFile("f1", data);
  ASSERT_EQ(first.rc, 0) << log();
  ASSERT_EQ(first.vote, TXN_COMMIT) << first.reason << log();
  ASSERT_GT(first.chunks.size(), 10u);
  uint64_t total = 0;
  for (const auto& c : first.chunks) {
    EXPECT_EQ(c.found, DEDUP_FOUND_NO);
    EXPECT_LE(c.length, dedup_->maxChunkSize);
    total += c.length;
  }
  EXPECT_EQ(total, data.size());
  EXPECT_EQ(dedup_->totalNewChunks(), first.chunks.size());

  // Every digest is the SHA-1 of its byte range, by the openssl program.
  const std::string file = dir_.path() + "/data.bin";
  ASSERT_TRUE(testWriteFile(file, std::string(data.begin(), data.end())));
  for (const auto& c : first.chunks) {
    const std::string cmd = "tail -c +" + std::to_string(c.offset + 1) + " " + file + " | head -c " +
                            std::to_string(c.length) + " | openssl dgst -sha1 -r";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[128] = {};
    ASSERT_NE(fgets(out, sizeof out, p), nullptr);
    pclose(p);
    char hex[41];
    for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", c.digest[i]);
    EXPECT_EQ(std::string(out, 40), std::string(hex, 40)) << "chunk at " << c.offset;
  }

  // The cache is closed and opened again; the second object finds every chunk in it.
  openCache();
  RunResult second = sendFile("f2", data);
  ASSERT_EQ(second.rc, 0) << log();
  ASSERT_EQ(second.vote, TXN_COMMIT) << second.reason << log();
  EXPECT_EQ(Founds(second), std::vector<uint8_t>(first.chunks.size(), DEDUP_FOUND_CACHE));
}

TEST_F(DedupStandin, WithoutTheCacheTheServerKnowsEveryChunk) {
  startServer();
  signOn();
  openDedup();
  const Bytes data = Random(2 << 20, 2);
  RunResult first = sendFile("f1", data);
  ASSERT_EQ(first.rc, 0) << log();
  ASSERT_EQ(first.vote, TXN_COMMIT) << first.reason << log();
  RunResult second = sendFile("f2", data);
  ASSERT_EQ(second.rc, 0) << log();
  ASSERT_EQ(second.vote, TXN_COMMIT) << second.reason << log();
  EXPECT_EQ(Founds(second), std::vector<uint8_t>(first.chunks.size(), DEDUP_FOUND_SERVER));
}

TEST_F(DedupStandin, RepeatsInOneTransactionAreFoundInItsTable) {
  startServer();
  signOn();
  openDedup();
  // The same 600 KiB twice: after the first boundary of the second copy the cuts repeat.
  Bytes half = Random(600 << 10, 3);
  Bytes data = half;
  data.insert(data.end(), half.begin(), half.end());
  RunResult r = sendFile("f1", data);
  ASSERT_EQ(r.rc, 0) << log();
  ASSERT_EQ(r.vote, TXN_COMMIT) << r.reason << log();
  size_t txn = 0;
  for (const auto& c : r.chunks) txn += c.found == DEDUP_FOUND_TXN;
  EXPECT_GT(txn, r.chunks.size() / 3);
}

TEST_F(DedupStandin, OneByteInsertedAtTheFrontChangesOnlyTheLeadingChunks) {
  startServer();
  signOn();
  openCache();
  openDedup();
  const Bytes data = Random(3 << 20, 4);
  RunResult first = sendFile("f1", data);
  ASSERT_EQ(first.rc, 0) << log();
  ASSERT_EQ(first.vote, TXN_COMMIT) << log();
  Bytes shifted = {0x42};
  shifted.insert(shifted.end(), data.begin(), data.end());
  RunResult second = sendFile("f2", shifted);
  ASSERT_EQ(second.rc, 0) << log();
  ASSERT_EQ(second.vote, TXN_COMMIT) << log();
  ASSERT_EQ(second.chunks.size(), first.chunks.size());
  EXPECT_EQ(second.chunks[0].found, DEDUP_FOUND_NO);
  EXPECT_EQ(second.chunks[0].length, first.chunks[0].length + 1);
  for (size_t i = 1; i < second.chunks.size(); i++) {
    EXPECT_EQ(second.chunks[i].found, DEDUP_FOUND_CACHE) << "chunk " << i;
    EXPECT_EQ(second.chunks[i].digest, first.chunks[i].digest) << "chunk " << i;
  }
}

TEST_F(DedupStandin, ReferenceToAChunkTheServerDoesNotHoldAborts) {
  startServer();
  signOn();
  openCache();
  openDedup();
  // The client votes to abort, and its table still goes into the cache: the cache now
  // claims chunks the server never committed.
  const Bytes data = Random(1 << 20, 5);
  RunResult dropped = sendFile("f1", data, TXN_ABORT, true);
  ASSERT_EQ(dropped.rc, 0) << log();
  ASSERT_NE(dropped.vote, TXN_COMMIT);
  RunResult r = sendFile("f2", data);
  ASSERT_EQ(r.rc, 0) << log();
  EXPECT_EQ(Founds(r), std::vector<uint8_t>(dropped.chunks.size(), DEDUP_FOUND_CACHE));
  EXPECT_EQ(r.vote, TXN_ABORT);
  EXPECT_EQ(r.reason, 254) << log();
}

TEST_F(DedupStandin, CacheAtItsMaximumIsResetAndTheServerAnswers) {
  startServer();
  signOn();
  openCache(1);
  // Entries of other chunks bring the file to its 1 MB limit.
  unsigned char d[20] = {};
  for (uint32_t i = 0; DedupDBP->dbGetDBSize() < (1u << 20); i++) {
    memcpy(d, &i, sizeof i);
    ASSERT_EQ(DedupDBP->SetEntry(kPool, d, 4096), 0);
  }
  openDedup();
  const Bytes data = Random(2 << 20, 7);
  RunResult first = sendFile("f1", data);
  ASSERT_EQ(first.rc, 0) << log();
  ASSERT_EQ(first.vote, TXN_COMMIT) << log();
  ASSERT_GE(DedupDBP->dbGetDBSize(), 1u << 20);
  EXPECT_EQ(DedupDBP->CheckDbSize(), 0);  // reset, message 7902
  EXPECT_EQ(DedupDBP->GetLock(), 1);
  DedupDBAttributes_s attrs;
  ASSERT_EQ(DedupDBP->GetAttributes(&attrs), 0);
  EXPECT_EQ(attrs.EntryCount, 0u);
  RunResult second = sendFile("f2", data);
  ASSERT_EQ(second.rc, 0) << log();
  EXPECT_EQ(Founds(second), std::vector<uint8_t>(first.chunks.size(), DEDUP_FOUND_SERVER));
}

TEST_F(DedupStandin, SecondProcessHoldingTheCacheLeavesThisOneWithout) {
  startServer();
  signOn();
  const std::string cache = dir_.path() + "/cache";
  mkdir(cache.c_str(), 0700);
  const std::string cmd = std::string(ZOR_DEDUP_HELPER) + " hold " + cache + " STANDIN NODE1";
  FILE* holder = popen(cmd.c_str(), "w");
  ASSERT_NE(holder, nullptr);
  for (int i = 0; i < 500 && access((cache + "/held").c_str(), F_OK) != 0; i++) usleep(10000);
  ASSERT_EQ(access((cache + "/held").c_str(), F_OK), 0);
  DedupDBP = new DedupDB();
  EXPECT_EQ(DedupDBP->Initialize(cache.c_str(), "STANDIN", "NODE1", 100), -1);  // message 7903
  EXPECT_EQ(DedupDBP->GetLock(), 0);
  openDedup();
  const Bytes data = Random(1 << 20, 8);
  RunResult first = sendFile("f1", data);
  ASSERT_EQ(first.rc, 0) << log();
  ASSERT_EQ(first.vote, TXN_COMMIT) << log();
  RunResult second = sendFile("f2", data);
  ASSERT_EQ(second.rc, 0) << log();
  EXPECT_EQ(Founds(second), std::vector<uint8_t>(first.chunks.size(), DEDUP_FOUND_SERVER));
  EXPECT_EQ(pclose(holder), 0);
}

TEST_F(DedupStandin, ChunkQueryFailureEndsTheThreadAndRefusesMoreInput) {
  startServer("fault close verb=0x4600 nth=3\n");
  signOn();
  openDedup();
  RunResult r = sendFile("f1", Random(2 << 20, 9));
  EXPECT_NE(r.rc, 0);
  EXPECT_EQ(dedup_->rc(), r.rc);
  DataBuffer* b = nullptr;
  ASSERT_EQ(dedup_->getDataBuffer(&b, dedup_->maxChunkSize), 0);
  EXPECT_EQ(dedup_->postInQueueObj(b), r.rc);
  EXPECT_EQ(dedup_->returnDataBuffer(b), 0);
  // The driver stops at m_rc or at the SHUTDOWN object, whichever it meets first; the
  // output ends with that object either way.
  for (int n = 0; !r.sawShutdown && n < 100; n++) {
    QueueObj* o = nullptr;
    ASSERT_EQ(dedup_->getNextOutQueueObj(&o), 0);
    ASSERT_NE(o, nullptr);
    if (o->type == QOBJ_DATA_BUFFER) {
      EXPECT_EQ(dedup_->returnDataBuffer(static_cast<DataBuffer*>(o)), 0);
      continue;
    }
    r.sawShutdown = o->type == QOBJ_SHUTDOWN && dedup_->getOutQueueNumObj() == 0;
    const bool end = o->type == QOBJ_SHUTDOWN;
    delete o;
    if (end) break;
  }
  EXPECT_TRUE(r.sawShutdown);
}

// The backup engine's send of a file whose chunks are all in the cache (the benchmarks'
// file, tiny): one reference verb per chunk and the stream's end, into a session that
// takes every verb; only the last chunk, which holds the file layer's short trailer
// after the file's bytes, goes with its data.
TEST_F(DedupStandin, ACachedFileIsSentAsReferencesOnly) {
  startServer();
  signOn();
  openCache();
  openDedup();
  const std::string file = dir_.path() + "/half.bin";
  const uint64_t size = 1u << 20;
  ASSERT_TRUE(benchtree::MakeHalfRepeatedFile(file, size, 4));
  const long long chunks = deduprun::FillCache(*dedup_, file, size, kPool);
  ASSERT_GT(chunks, 8);
  uint64_t cached = 0;
  ASSERT_EQ(deduprun::RunDedup(*dedup_, file, size, kPool, &cached), chunks);
  EXPECT_EQ(cached, static_cast<uint64_t>(chunks));

  sinktest::SinkSess sink(true, &opts_);
  // The stream goes as one: its first chunk holds the stream's own header bytes.
  sink.lacking = {SESS_FUNC_STREAM_PROTOCOL};
  fileSpec_t* f = fmNewFileSpec("/", dir_.path().c_str(), "/half.bin");
  ASSERT_NE(f, nullptr);
  S_bcg cg{};
  cg.destination = const_cast<char*>(kPool);
  S_mclass mc{};
  mc.backupCG = &cg;
  TxnBlock item{};
  item.type = 1;
  ASSERT_EQ(fioGetAttrib(f, &item.objAttrib, 0), 0);
  item.objAttrib.mgmtClass = &mc;
  Attrib open = item.objAttrib;
  fioStream_t* h = nullptr;
  ASSERT_EQ(fioOpen(f, &open, 1, nullptr, &h), 0);
  uint64_t sent = 0, read = 0;
  const int rc = DedupFileSend(&sink, h, size, nullptr, nullptr, &sent, 0, 32 * 1024, nullptr, &item, nullptr, 0,
                               dedup_.get(), 0, 0, &read);
  fioClose(h);
  dedup_->clearTxnChunkList();
  fmDeleteFileSpec(f);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(sink.verbs[VB_DistDedupChunk], static_cast<uint64_t>(chunks));
  EXPECT_EQ(sink.verbs[VB_EndDataStream], 1u);
  // Every byte read went into the chunks; the object's read count is the bytes of the
  // chunks sent, before compression.
  EXPECT_GT(item.dedupCounters[0], size);
  EXPECT_LT(item.dedupCounters[0], size + 64);
  EXPECT_EQ(read, item.dedupCounters[2]);
  EXPECT_EQ(item.deduplicated, 1) << "the object counts as deduplicated";
  EXPECT_GT(item.dedupCounters[1], 0u);
  EXPECT_LE(item.dedupCounters[1], dedup_->maxChunkSize);
  // The data header and the last chunk's bytes went in the other verbs.
  uint64_t other = 0;
  for (const auto& [code, bytes] : sink.bytes)
    if (code != VB_DistDedupChunk && code != VB_EndDataStream) other += bytes;
  EXPECT_GE(other, item.dedupCounters[1]);
  EXPECT_LT(other, item.dedupCounters[1] + 4096);
}

// Under the stream protocol the data's version byte and block header stay out of the
// chunks: a file whose chunks are all cached goes as references only, behind the data
// marker and one verb with the data header and those header bytes.
TEST_F(DedupStandin, UnderTheStreamProtocolACachedFileGoesAsReferencesOnly) {
  startServer();
  signOn();
  openCache();
  openDedup();
  const std::string file = dir_.path() + "/half.bin";
  const uint64_t size = 1u << 20;
  ASSERT_TRUE(benchtree::MakeHalfRepeatedFile(file, size, 4));
  const long long chunks = deduprun::FillCache(*dedup_, file, size, kPool);
  ASSERT_GT(chunks, 8);
  sinktest::SinkSess sink(true, &opts_);
  fileSpec_t* f = fmNewFileSpec("/", dir_.path().c_str(), "/half.bin");
  ASSERT_NE(f, nullptr);
  S_bcg cg{};
  cg.destination = const_cast<char*>(kPool);
  S_mclass mc{};
  mc.backupCG = &cg;
  TxnBlock item{};
  item.type = 1;
  ASSERT_EQ(fioGetAttrib(f, &item.objAttrib, 0), 0);
  item.objAttrib.mgmtClass = &mc;
  Attrib open = item.objAttrib;
  fioStream_t* h = nullptr;
  ASSERT_EQ(fioOpen(f, &open, 1, nullptr, &h), 0);
  uint64_t sent = 0, read = 0;
  const int rc = DedupFileSend(&sink, h, size, nullptr, nullptr, &sent, 0, 32 * 1024, nullptr, &item, nullptr, 0,
                               dedup_.get(), 0, 0, &read);
  fioClose(h);
  dedup_->clearTxnChunkList();
  fmDeleteFileSpec(f);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(read, 0u) << "the read count is the bytes of the chunks sent";
  EXPECT_EQ(sink.verbs[VB_DistDedupChunk], static_cast<uint64_t>(chunks));
  EXPECT_EQ(item.dedupCounters[0], size);
  EXPECT_EQ(item.dedupCounters[1], 0u) << "no chunk's bytes are sent";
  EXPECT_EQ(sink.verbs[VB_StreamMarker], 1u) << "the data marker";
  EXPECT_EQ(sink.verbs[VB_EndDataStream], 1u);
  // The one data verb: the 12-byte verb header, the 11-byte data header, the version byte
  // and the 9-byte block header.
  EXPECT_EQ(sink.verbs[VB_ExtData] + sink.verbs[VB_Data], 1u);
  EXPECT_EQ(sink.bytes[VB_ExtData] + sink.bytes[VB_Data], 12u + 11u + 1u + 9u);
}

// A session that keeps every verb it takes, back to back.
class RecordingSink : public sinktest::SinkSess {
 public:
  using SinkSess::SinkSess;
  int sessSendVerb(unsigned char* verb) override {
    stream.insert(stream.end(), verb, verb + GetVerbLen(verb));
    return SinkSess::sessSendVerb(verb);
  }
  Bytes stream;
};

// A session whose verbs fail from the n-th on (counting from 1).
class FailingSink : public sinktest::SinkSess {
 public:
  FailingSink(clientOptions* o, unsigned failFrom) : SinkSess(true, o), failFrom_(failFrom) {}
  int sessSendVerb(unsigned char* verb) override {
    if (++taken_ >= failFrom_) return RC_SESSION_GONE;
    return SinkSess::sessSendVerb(verb);
  }

 private:
  unsigned failFrom_;
  unsigned taken_ = 0;
};

// Words, which compress, or random bytes, which grow.
Bytes TextOrNoise(size_t n, unsigned seed, bool text) {
  if (!text) return Random(n, seed);
  static const char* const words[] = {"chunk ", "object ", "stream ", "verb ", "pool ", "node\n", "space "};
  std::mt19937 g(seed);
  Bytes b;
  b.reserve(n);
  while (b.size() < n)
    for (const char* w = words[g() % 7]; *w && b.size() < n; ++w) b.push_back(static_cast<unsigned char>(*w));
  return b;
}

// What one road sent of the objects in order, with each object's counters.
struct RoadResult {
  Bytes stream;
  std::vector<std::vector<uint64_t>> counters;  // rc, sent, read, the four dedup counters
};

// Objects of one chunk and of many, compressible and not, one repeated, and a first
// chunk of 1,024 bytes or less: the verbs that go out, in order and byte for byte, are
// the same whether the chunks are compressed on the workers (several at once, the test
// of each object among them) or each on the sending thread when its turn comes.
TEST_F(DedupStandin, ManyObjectsSendTheSameVerbsOnTheWorkersAsOnTheSendingThread) {
  startServer();
  signOn();
  openDedup();
  struct Object {
    const char* name;
    size_t size;
    bool text;
    unsigned seed;
  };
  const Object objects[] = {
      {"one-text", 6000, true, 1},        {"one-noise", 9000, false, 2},     {"many-text", 700000, true, 3},
      {"many-noise", 500000, false, 4},   {"small-text", 2100, true, 5},     {"many-text-b", 1500000, true, 6},
      {"one-text-again", 6000, true, 1},  {"mid-noise", 90000, false, 7},    {"mid-text", 150000, true, 8},
  };
  std::vector<std::string> paths;
  for (const Object& o : objects) {
    paths.push_back(dir_.path() + "/" + o.name);
    const Bytes b = TextOrNoise(o.size, o.seed, o.text);
    std::ofstream(paths.back(), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  S_bcg cg{};
  cg.destination = const_cast<char*>(kPool);
  S_mclass mc{};
  mc.backupCG = &cg;
  const auto road = [&](unsigned workers) {
    SqueezeSetWorkers(workers);
    RoadResult r;
    RecordingSink sink(true, &opts_);
    dedup_->clearTxnChunkList();
    for (size_t i = 0; i < paths.size(); ++i) {
      const std::string ll = "/" + std::string(objects[i].name);
      fileSpec_t* f = fmNewFileSpec("/", dir_.path().c_str(), ll.c_str());
      TxnBlock item{};
      item.type = 1;
      EXPECT_EQ(fioGetAttrib(f, &item.objAttrib, 0), 0);
      item.objAttrib.mgmtClass = &mc;
      Attrib open = item.objAttrib;
      fioStream_t* h = nullptr;
      EXPECT_EQ(fioOpen(f, &open, 1, nullptr, &h), 0);
      uint64_t sent = 0, read = 0;
      const int rc = h ? DedupFileSend(&sink, h, objects[i].size, nullptr, nullptr, &sent, 0, 32 * 1024, nullptr,
                                       &item, nullptr, 0, dedup_.get(), 1, 0, &read)
                       : -1;
      if (h) fioClose(h);
      fmDeleteFileSpec(f);
      r.counters.push_back({static_cast<uint64_t>(rc), sent, read, item.dedupCounters[0], item.dedupCounters[1],
                            item.dedupCounters[2], item.dedupCounters[3]});
    }
    dedup_->clearTxnChunkList();
    r.stream = sink.stream;
    return r;
  };
  const unsigned before = SqueezeWorkers();
  const RoadResult alone = road(0);
  const RoadResult workers = road(4);
  SqueezeSetWorkers(before);

  ASSERT_EQ(alone.counters.size(), std::size(objects));
  for (size_t i = 0; i < alone.counters.size(); ++i) {
    EXPECT_EQ(alone.counters[i][0], 0u) << objects[i].name;
    EXPECT_EQ(alone.counters[i], workers.counters[i]) << objects[i].name;
  }
  EXPECT_EQ(alone.stream.size(), workers.stream.size());
  EXPECT_TRUE(alone.stream == workers.stream);
  // The stream holds chunks sent compressed, chunks sent plain and references only.
  int compressed = 0, plain = 0, references = 0;
  for (size_t at = 0; at + 12 <= alone.stream.size();) {
    const unsigned len = GetVerbLen(alone.stream.data() + at);
    ASSERT_GE(len, 4u);
    if (GetVerbCode(alone.stream.data() + at) == VB_DistDedupChunk && len >= 30) {
      const unsigned char* v = alone.stream.data() + at;
      if (v[28] == 0) ++references;
      else if (v[23] == 1) ++compressed;
      else ++plain;
    }
    at += len;
  }
  EXPECT_GT(compressed, 0);
  EXPECT_GT(plain, 0);
  EXPECT_GT(references, 0);
  // A text object's bytes went smaller, a random one's went as they were read.
  EXPECT_LT(alone.counters[2][1], alone.counters[2][2]);
  EXPECT_EQ(alone.counters[3][1], alone.counters[3][2]);
}

// A session that fails in the middle of an object whose chunks are being compressed on
// the workers: the send ends with the session's code, and every job has ended before
// its chunk and the buffers it reads are gone.
TEST_F(DedupStandin, ASessionThatFailsMidObjectEndsTheSendWithItsCode) {
  startServer();
  signOn();
  openDedup();
  const std::string path = dir_.path() + "/text";
  const Bytes b = TextOrNoise(3000000, 9, true);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  S_bcg cg{};
  cg.destination = const_cast<char*>(kPool);
  S_mclass mc{};
  mc.backupCG = &cg;
  const unsigned before = SqueezeWorkers();
  SqueezeSetWorkers(4);
  for (const unsigned failFrom : {1u, 2u, 3u, 5u, 9u, 17u}) {
    dedup_->clearTxnChunkList();
    FailingSink sink(&opts_, failFrom);
    fileSpec_t* f = fmNewFileSpec("/", dir_.path().c_str(), "/text");
    TxnBlock item{};
    item.type = 1;
    ASSERT_EQ(fioGetAttrib(f, &item.objAttrib, 0), 0);
    item.objAttrib.mgmtClass = &mc;
    Attrib open = item.objAttrib;
    fioStream_t* h = nullptr;
    ASSERT_EQ(fioOpen(f, &open, 1, nullptr, &h), 0);
    uint64_t sent = 0, read = 0;
    const int rc = DedupFileSend(&sink, h, b.size(), nullptr, nullptr, &sent, 0, 32 * 1024, nullptr, &item, nullptr,
                                 0, dedup_.get(), 1, 0, &read);
    fioClose(h);
    fmDeleteFileSpec(f);
    EXPECT_EQ(rc, RC_SESSION_GONE) << "failing from verb " << failFrom;
    EXPECT_EQ(item.dedupCounters[0], 0u) << "counters are only added at a successful end";
    EXPECT_EQ(item.deduplicated, 0);
    EXPECT_EQ(dedup_->rc(), 0);
  }
  dedup_->clearTxnChunkList();
  SqueezeSetWorkers(before);
}

// The deduplication session is opened beside the parent and keeps the API anchor it is
// opened for.
TEST_F(DedupStandin, TheDedupSessionKeepsTheApiAnchor) {
  startServer("");
  signOn();
  int anchor = 0;
  Dedup d;
  ASSERT_EQ(d.init(parent_.get(), &anchor), 0) << log();
  auto* s = dynamic_cast<SessionObject*>(d.dedupSession());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->sessGetApiAnchor(), &anchor);
  EXPECT_EQ(parent_->sessGetApiAnchor(), nullptr);
}

TEST_F(DedupStandin, ParentWithoutAffinityIdGives6302) {
  startServer("fault parent_affinity_zero\n");
  signOn(false);
  EXPECT_EQ(parent_->sessGetUint32(SESS_ATTR_PARENT_AFFINITY), 0u);
  dedup_ = std::make_unique<DedupMT>();
  EXPECT_EQ(dedup_->init(parent_.get()), DEDUP_RC_INTERNAL);
}

}  // namespace
