// The deduplication object on its own: chunking across buffers and flushes, the output
// order, the transaction chunk table, the look-up order (table, cache, server) against a
// session that answers chunk queries from a set, and the buffer pool.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/com/sess.h"
#include "common/cu/curesp.h"
#include "common/cu/frame/cuverb.h"
#include "common/dedup/dedup.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "tests/common/test_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Answers every chunk query from the set of digests it knows, in the order asked; counts
// the queries and records every verb sent and each answer taken ("S" and "R").
class ChunkSess : public Sess_o {
 public:
  std::set<Bytes> known;
  bool knowsAll = false;
  int queries = 0;
  int recvRc = 0;
  int sendFailAt = 0;    // the query of this number (from 1) fails with -51
  int recvFailAt = 0;    // the answer of this number (from 1) and every later one fail with recvRc
  int badAnswerAt = 0;   // the answer of this number (from 1) is a verb the reader refuses
  Bytes answerOverride;  // sent instead of the answer when not empty
  std::vector<Bytes> sent;
  std::string events;
  int answered = 0;
  size_t maxInFlight = 0;
  size_t owed() const { return answers_.size(); }  // answers nobody has read yet

  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  uint8_t sessGetUint8(int a) override { return a == 10 ? 21 : 0; }
  bool sessGetBool(int) override { return false; }
  bool sessTestFuncMap(int) override { return true; }
  unsigned char* sessGetBufferP() override { return buf_; }
  int sessSendVerb(unsigned char* v) override {
    sent.emplace_back(v, v + GetVerbLen(v));
    if (GetVerbCode(v) != VB_DedupChunkQry) return 0;
    queries++;
    if (queries == sendFailAt) return -51;
    events += "S";
    Bytes sha(v + QR_DEDUPCHUNKQRY_LEN, v + QR_DEDUPCHUNKQRY_LEN + 20);
    const bool found = knowsAll || known.count(sha) != 0;
    Bytes a(QR_DEDUPCHUNKQRYRESP_LEN, 0);
    a[12] = 1;
    SetTwo(a.data() + 13, QR_DEDUPCHUNKQRYRESP_LEN);
    SetFour(a.data() + 15, GetFour(v + 19));
    SetVchar(a.data() + 19, 0, 20);
    a[23] = found ? 1 : 0;
    a.insert(a.end(), sha.begin(), sha.end());
    SetVerbHdrExt(a.data(), VB_DedupChunkQryResp, static_cast<unsigned>(a.size()));
    answers_.push_back(a);
    maxInFlight = std::max(maxInFlight, answers_.size());
    return 0;
  }
  int sessRecvVerb(unsigned char** verb) override {
    ++answered;
    if (recvRc && (recvFailAt == 0 || answered >= recvFailAt)) return recvRc;
    // Nothing asked: a real connection would wait here for ever.
    if (answers_.empty()) return -99;
    events += "R";
    answer_ = answers_.front();
    answers_.erase(answers_.begin());
    if (!answerOverride.empty()) answer_ = answerOverride;
    if (answered == badAnswerAt) {  // found, with the digest outside the verb
      answer_[23] = 1;
      SetVchar(answer_.data() + 19, 0, 200);
    }
    *verb = answer_.data();
    return 0;
  }

 private:
  unsigned char buf_[65536] = {};
  std::vector<Bytes> answers_;
  Bytes answer_;
};

// A deduplication object on a fake session with chosen parameters: a mask that never
// matches gives forced boundaries only, every maxChunk bytes.
class TestDedup : public Dedup {
 public:
  TestDedup(Sess_o* s, uint32_t maxChunk, uint64_t mask = ~0ull, uint32_t minChunk = 100) {
    m_dedupSessP = s;
    rabinMask = rabinMaskT2 = rabinMaskT3 = mask;
    minChunkSize = minChunkSizeT2 = minChunkSizeT3 = minChunk;
    maxChunkSize = maxChunkSizeT2 = maxChunkSizeT3 = maxChunk;
    tier2FileSizeMB = tier3FileSizeMB = 999999999;
    RabinInit(rabinMask, minChunkSize, maxChunkSize);
    resetFinder();
    EXPECT_EQ(createBufferPool(), 0);
    EXPECT_EQ(setRabinMask(0), 0);
  }
  ~TestDedup() override { m_dedupSessP = nullptr; }  // the test's session
  DataChunk* remainder() const { return m_dataRemainderP; }
};

// The output list, as type letters: C chunk (with its size), B buffer (with its handle), F flush.
class Output {
 public:
  Output() : list_(new_LinkedList(nullptr, 0)) {}
  ~Output() {
    clear();
    delete_LinkedList(list_);
  }
  LinkedList_t* list() { return list_; }
  std::vector<QueueObj*> objs() {
    std::vector<QueueObj*> v;
    for (llNode_t* n = list_->llGetNextItem(list_, nullptr); n; n = list_->llGetNextItem(list_, n))
      v.push_back(static_cast<QueueObj*>(list_->llGetData(list_, n)));
    return v;
  }
  std::string text() {
    std::string s;
    for (QueueObj* o : objs()) {
      if (!s.empty()) s += " ";
      if (o->type == QOBJ_DATA_CHUNK) s += "C" + std::to_string(static_cast<DataChunk*>(o)->totalSize());
      if (o->type == QOBJ_DATA_BUFFER) s += "B" + std::to_string(static_cast<DataBuffer*>(o)->handle);
      if (o->type == QOBJ_FLUSH) s += "F";
    }
    return s;
  }
  std::vector<DataChunk*> chunks() {
    std::vector<DataChunk*> v;
    for (QueueObj* o : objs())
      if (o->type == QOBJ_DATA_CHUNK) v.push_back(static_cast<DataChunk*>(o));
    return v;
  }
  // Deletes chunks and flushes; buffers belong to the pool.
  void clear() {
    for (QueueObj* o : objs())
      if (o->type != QOBJ_DATA_BUFFER) delete o;
    while (llNode_t* n = list_->llGetNextItem(list_, nullptr)) list_->llDeleteItem(list_, n);
  }

 private:
  LinkedList_t* list_;
};

Bytes Pattern(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>((i * 131 + seed * 7 + (i >> 5)) ^ (i >> 9));
  return b;
}

Bytes Sha1(const unsigned char* p, size_t n) {
  Bytes d(20);
  unsigned len = 0;
  EVP_Digest(p, n, d.data(), &len, EVP_sha1(), nullptr);
  return d;
}

DataBuffer* Fill(Dedup* d, const Bytes& data, uint32_t size, const char* pool = "POOL") {
  DataBuffer* b = nullptr;
  EXPECT_EQ(d->getDataBuffer(&b, size), 0);
  if (!data.empty()) memcpy(b->dataP, data.data(), data.size());
  b->bytesInBuff = static_cast<uint32_t>(data.size());
  b->setStgPoolName(pool);
  return b;
}

class DedupObj : public ::testing::Test {
 protected:
  void TearDown() override {
    if (DedupDBP) {
      delete DedupDBP;
      DedupDBP = nullptr;
    }
  }
  ChunkSess sess_;
};

TEST_F(DedupObj, BufferWithoutBoundaryWaitsForTheChunkThatEndsInTheNext) {
  TestDedup d(&sess_, 1000);
  Output out;
  const Bytes data = Pattern(1200, 1);
  DataBuffer* b1 = Fill(&d, Bytes(data.begin(), data.begin() + 600), 1000);
  ASSERT_EQ(d.createChunks(b1, out.list()), 0);
  EXPECT_EQ(out.text(), "");  // the remainder holds all of it
  ASSERT_NE(d.remainder(), nullptr);
  DataBuffer* b2 = Fill(&d, Bytes(data.begin() + 600, data.end()), 1000);
  ASSERT_EQ(d.createChunks(b2, out.list()), 0);
  // The forced boundary at 1,000 bytes ends the chunk in the second buffer; the first
  // buffer follows its last chunk; the second stays with the new remainder.
  EXPECT_EQ(out.text(), "C1000 B" + std::to_string(b1->handle));
  DataChunk* c = out.chunks()[0];
  EXPECT_EQ(c->part1.length, 600u);
  EXPECT_EQ(c->part2.length, 400u);
  EXPECT_EQ(c->part2.bufP, b2);
  EXPECT_EQ(Bytes(c->digest, c->digest + 20), Sha1(data.data(), 1000));
  char pool[] = "POOL";
  ASSERT_EQ(d.flush(pool, out.list()), 0);
  EXPECT_EQ(out.text(), "C1000 B" + std::to_string(b1->handle) + " C200 B" + std::to_string(b2->handle) + " F");
  EXPECT_EQ(Bytes(out.chunks()[1]->digest, out.chunks()[1]->digest + 20), Sha1(data.data() + 1000, 200));
  EXPECT_EQ(d.returnDataBuffer(b1), 0);
  EXPECT_EQ(d.returnDataBuffer(b2), 0);
}

// Each chunk goes out as it is found: a remainder completed in the next buffer is out
// with its first buffer behind it even when a later chunk of that buffer fails.
TEST_F(DedupObj, ChunksBeforeAFailureAreOutWithTheBufferTheyLetGo) {
  TestDedup d(&sess_, 1000);
  Output out;
  const Bytes data = Pattern(3000, 3);
  DataBuffer* b1 = Fill(&d, Bytes(data.begin(), data.begin() + 1500), 1500);
  ASSERT_EQ(d.createChunks(b1, out.list()), 0);
  EXPECT_EQ(out.text(), "C1000");
  sess_.sendFailAt = 3;
  DataBuffer* b2 = Fill(&d, Bytes(data.begin() + 1500, data.end()), 1500);
  EXPECT_EQ(d.createChunks(b2, out.list()), -51);
  EXPECT_EQ(out.text(), "C1000 C1000 B" + std::to_string(b1->handle));
  EXPECT_EQ(d.returnDataBuffer(b1), 0);
  EXPECT_EQ(d.returnDataBuffer(b2), 0);
}

TEST_F(DedupObj, FlushPostsTheRemainderItsBufferAndItself) {
  TestDedup d(&sess_, 1000);
  struct Case {
    const char* name;
    size_t bytes;
    std::string expect;
  } cases[] = {
      {"ten bytes left: chunk, buffer, flush", 10, "C10 B1 F"},
      {"an empty buffer is posted back at once", 0, "B1 F"},
  };
  for (const auto& c : cases) {
    Output out;
    DataBuffer* b = Fill(&d, Pattern(c.bytes, 2), 1000);
    ASSERT_EQ(d.createChunks(b, out.list()), 0) << c.name;
    char pool[] = "POOL";
    ASSERT_EQ(d.flush(pool, out.list()), 0) << c.name;
    EXPECT_EQ(out.text(), c.expect) << c.name;
    EXPECT_EQ(d.returnDataBuffer(b), 0) << c.name;
  }
  Output out;
  char pool[] = "POOL";
  ASSERT_EQ(d.flush(pool, out.list()), 0);
  EXPECT_EQ(out.text(), "F");
}

TEST_F(DedupObj, AChunkNeedingAThirdBufferIs6302) {
  TestDedup d(&sess_, 1000);
  Output out;
  const Bytes data = Pattern(300, 3);
  ASSERT_EQ(d.createChunks(Fill(&d, data, 1000), out.list()), 0);
  ASSERT_EQ(d.createChunks(Fill(&d, data, 1000), out.list()), 0);
  EXPECT_EQ(d.createChunks(Fill(&d, data, 1000), out.list()), DEDUP_RC_INTERNAL);
  EXPECT_EQ(out.text(), "");
}

TEST_F(DedupObj, RepeatInTheTransactionIsAskedOnceAndFoundInTheTable) {
  TestDedup d(&sess_, 1000);
  Output out;
  Bytes block = Pattern(1000, 4);
  Bytes data = block;
  data.insert(data.end(), block.begin(), block.end());
  DataBuffer* b1 = Fill(&d, Bytes(data.begin(), data.begin() + 1000), 1000);
  DataBuffer* b2 = Fill(&d, Bytes(data.begin() + 1000, data.end()), 1000);
  ASSERT_EQ(d.createChunks(b1, out.list()), 0);
  ASSERT_EQ(d.createChunks(b2, out.list()), 0);
  ASSERT_EQ(out.chunks().size(), 2u);
  EXPECT_EQ(out.chunks()[0]->found, DEDUP_FOUND_NO);
  EXPECT_EQ(out.chunks()[1]->found, DEDUP_FOUND_TXN);
  EXPECT_EQ(sess_.queries, 1);
  EXPECT_EQ(d.txnChunkTable().size(), 1u);
  EXPECT_EQ(d.totalChunks(), 2u);
  EXPECT_EQ(d.totalNewChunks(), 1u);
  d.clearTxnChunkList();
  EXPECT_TRUE(d.txnChunkTable().empty());
}

TEST_F(DedupObj, LookupOrderTableCacheServer) {
  TestDedup d(&sess_, 1000);
  TestTempDir dir("dedupobj");
  DedupDBP = new DedupDB();
  ASSERT_EQ(DedupDBP->Initialize(dir.path().c_str(), "S", "N", 10), 0);
  const Bytes inCache = Pattern(1000, 5), onServer = Pattern(1000, 6), fresh = Pattern(1000, 7);
  ASSERT_EQ(DedupDBP->SetEntry("POOL", Sha1(inCache.data(), 1000).data(), 1000), 0);
  sess_.known.insert(Sha1(onServer.data(), 1000));
  Output out;
  for (const Bytes* b : {&inCache, &onServer, &fresh}) {
    DataBuffer* buf = Fill(&d, *b, 1000);
    ASSERT_EQ(d.createChunks(buf, out.list()), 0);
  }
  auto c = out.chunks();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0]->found, DEDUP_FOUND_CACHE);
  EXPECT_EQ(c[1]->found, DEDUP_FOUND_SERVER);
  EXPECT_EQ(c[2]->found, DEDUP_FOUND_NO);
  EXPECT_EQ(sess_.queries, 2);  // the cached chunk is not asked of the server
  // The two chunks the cache did not know are in the table once each, ready for the cache.
  EXPECT_EQ(d.txnChunkTable().size(), 2u);
  DedupDBP->updateDedupDB(d.txnChunkTable());
  EXPECT_NE(DedupDBP->QueryEntry("POOL", Sha1(onServer.data(), 1000).data(), 1000), 0);
  EXPECT_NE(DedupDBP->QueryEntry("POOL", Sha1(fresh.data(), 1000).data(), 1000), 0);
  EXPECT_EQ(DedupDBP->QueryEntry("OTHER", Sha1(fresh.data(), 1000).data(), 1000), 0);
  for (QueueObj* o : out.objs())
    if (o->type == QOBJ_DATA_BUFFER) {
      EXPECT_EQ(d.returnDataBuffer(static_cast<DataBuffer*>(o)), 0);
    }
}

TEST_F(DedupObj, WithoutCacheAServerChunkEntersTheTable) {
  TestDedup d(&sess_, 1000);
  sess_.knowsAll = true;
  Output out;
  ASSERT_EQ(d.createChunks(Fill(&d, Pattern(1000, 8), 1000), out.list()), 0);
  ASSERT_EQ(out.chunks().size(), 1u);
  EXPECT_EQ(out.chunks()[0]->found, DEDUP_FOUND_SERVER);
  DedupDBEntryRecord_s e;
  DedupDB::InitEntry("POOL", out.chunks()[0]->digest, 1000, &e);
  EXPECT_EQ(d.FindEntry(&e), 0);
}

TEST_F(DedupObj, ServerAnswerFailuresEndTheBufferWithTheirCode) {
  struct Case {
    const char* name;
    int recvRc;
    Bytes answer;
    int expect;
  } cases[] = {
      {"receive fails", -50, {}, -50},
      // The chunk query reader refuses a digest field outside the verb.
      {"digest outside the answer", 0, [] {
         Bytes v(QR_DEDUPCHUNKQRYRESP_LEN, 0);
         SetTwo(v.data() + 13, QR_DEDUPCHUNKQRYRESP_LEN);
         SetVchar(v.data() + 19, 0, 200);
         v[23] = 1;
         SetVerbHdrExt(v.data(), VB_DedupChunkQryResp, static_cast<unsigned>(v.size()));
         return v;
       }(), 136},
  };
  for (const auto& c : cases) {
    ChunkSess s;
    s.recvRc = c.recvRc;
    s.answerOverride = c.answer;
    TestDedup d(&s, 1000);
    Output out;
    DataBuffer* b = Fill(&d, Pattern(1000, 9), 1000);
    EXPECT_EQ(d.createChunks(b, out.list()), c.expect) << c.name;
    EXPECT_EQ(out.text(), "") << c.name;
    EXPECT_EQ(d.returnDataBuffer(b), 0) << c.name;
  }
}

// The chunks of one buffer: each asked of the server at most once, one query and then its
// answer, in the order of the chunks.
TEST_F(DedupObj, QueriesOfABufferAreAskedOneAtATimeInOrder) {
  const int n = 69;
  // Every seventh block repeats one three blocks back; every third one is on the server.
  auto seedOf = [](int j) { return static_cast<unsigned>(j % 7 == 6 ? j - 3 : j); };
  Bytes data;
  for (int j = 0; j < n; j++) {
    const Bytes b = Pattern(1000, 100 + seedOf(j));
    data.insert(data.end(), b.begin(), b.end());
  }
  ChunkSess expected;  // the verbs of the one-at-a-time exchange
  std::vector<uint8_t> want;
  std::set<unsigned> asked;
  for (int j = 0; j < n; j++) {
    const Bytes sha = Sha1(data.data() + 1000 * j, 1000);
    if (seedOf(j) % 3 == 0) sess_.known.insert(sha);
    if (!asked.insert(seedOf(j)).second) {
      want.push_back(DEDUP_FOUND_TXN);
      continue;
    }
    ASSERT_EQ(cuDedupChunkQry(&expected, sha.data(), 20, 1000, "POOL"), 0);
    want.push_back(seedOf(j) % 3 == 0 ? DEDUP_FOUND_SERVER : DEDUP_FOUND_NO);
  }
  TestDedup d(&sess_, 1000);
  Output out;
  DataBuffer* b = Fill(&d, data, static_cast<uint32_t>(data.size()));
  ASSERT_EQ(d.createChunks(b, out.list()), 0);
  EXPECT_EQ(sess_.sent, expected.sent);
  EXPECT_EQ(sess_.queries, static_cast<int>(asked.size()));
  EXPECT_EQ(sess_.maxInFlight, 1u);
  std::string oneByOne;
  for (size_t q = 0; q < asked.size(); ++q) oneByOne += "SR";
  EXPECT_EQ(sess_.events, oneByOne);
  auto c = out.chunks();
  ASSERT_EQ(c.size(), static_cast<size_t>(n));
  for (int j = 0; j < n; j++) {
    EXPECT_EQ(c[j]->found, want[j]) << "chunk " << j;
    EXPECT_EQ(Bytes(c[j]->digest, c[j]->digest + 20), Sha1(data.data() + 1000 * j, 1000)) << "chunk " << j;
  }
  EXPECT_EQ(out.text().substr(out.text().size() - 3), " B1");
  EXPECT_EQ(d.totalChunks(), static_cast<uint64_t>(n));
  EXPECT_EQ(d.totalNewChunks(), static_cast<uint64_t>(std::count(want.begin(), want.end(), DEDUP_FOUND_NO)));
  EXPECT_EQ(d.txnChunkTable().size(), asked.size());
  EXPECT_EQ(d.returnDataBuffer(b), 0);
}

// A connection that fails ends the buffer with the failure's code at once: the chunks
// answered before it are out, the failing one is not, no answer is left owed, and the
// buffer itself stays with the consumer.
TEST_F(DedupObj, AConnectionFailingMidBufferEndsItWithItsCode) {
  struct Case {
    const char* name;
    int sendFailAt, recvFailAt, recvRc, badAnswerAt, expect;
  } cases[] = {
      {"the fifth query cannot be sent", 5, 0, 0, 0, -51},
      {"the third answer does not come", 0, 3, -50, 0, -50},
      {"the connection closes at the 34th answer", 0, 34, 79, 0, 79},
      {"the 64th query cannot be sent", 64, 0, 0, 0, -51},
      {"the third answer is refused", 0, 0, 0, 3, 136},
      {"the 32nd answer is refused", 0, 0, 0, 32, 136},
  };
  const int n = 96;
  Bytes data;
  for (int j = 0; j < n; j++) {
    const Bytes b = Pattern(1000, 500 + j);
    data.insert(data.end(), b.begin(), b.end());
  }
  for (const auto& c : cases) {
    ChunkSess s;
    s.sendFailAt = c.sendFailAt;
    s.recvFailAt = c.recvFailAt;
    s.recvRc = c.recvRc;
    s.badAnswerAt = c.badAnswerAt;
    TestDedup d(&s, 1000);
    Output out;
    DataBuffer* b = Fill(&d, data, static_cast<uint32_t>(data.size()));
    EXPECT_EQ(d.createChunks(b, out.list()), c.expect) << c.name;
    const int failedAt = c.sendFailAt ? c.sendFailAt : c.recvFailAt ? c.recvFailAt : c.badAnswerAt;
    EXPECT_EQ(out.chunks().size(), static_cast<size_t>(failedAt - 1)) << c.name;
    EXPECT_LE(s.answered, s.queries) << c.name;
    if (c.recvFailAt == 0) {
      EXPECT_EQ(s.owed(), 0u) << c.name;
    }
    EXPECT_EQ(out.text().find('B'), std::string::npos) << c.name;
    EXPECT_EQ(d.returnDataBuffer(b), 0) << c.name;
  }
}

TEST(DedupTable, SameLastFourBytesAreToldApartByDigestLengthAndPool) {
  ChunkSess s;
  TestDedup d(&s, 1000);
  unsigned char a[20] = {1}, b[20] = {2};
  memset(a + 16, 0xAB, 4);
  memset(b + 16, 0xAB, 4);
  DedupDBEntryRecord_s ea, eb, eaLen, eaPool, probe;
  DedupDB::InitEntry("POOL", a, 100, &ea);
  DedupDB::InitEntry("POOL", b, 100, &eb);
  DedupDB::InitEntry("POOL", a, 101, &eaLen);
  DedupDB::InitEntry("POOL2", a, 100, &eaPool);
  EXPECT_EQ(d.FindEntry(&ea), 2);
  ASSERT_EQ(d.InsertEntryIntoTxnChunkTable(&ea), 0);
  EXPECT_EQ(d.FindEntry(&eb), 2);
  ASSERT_EQ(d.InsertEntryIntoTxnChunkTable(&eb), 0);
  EXPECT_EQ(d.txnChunkTable().size(), 2u);
  EXPECT_EQ(d.txnChunkTable().count(d.txnChunkTable().begin()->first), 2u);
  EXPECT_EQ(d.FindEntry(&ea), 0);
  EXPECT_EQ(d.FindEntry(&eb), 0);
  EXPECT_EQ(d.FindEntry(&eaLen), 2);
  EXPECT_EQ(d.FindEntry(&eaPool), 2);
  DedupDB::InitEntry("POOL", b, 100, &probe);
  EXPECT_EQ(d.FindEntry(&probe), 0);  // a new add time, the same chunk
  EXPECT_EQ(d.InsertEntryIntoTxnChunkTable(nullptr), 109);
}

TEST(DedupTable, CompareOrder) {
  unsigned char lo[20] = {1}, hi[20] = {2};
  DedupDBEntryRecord_s a, b;
  struct Case {
    const char* name;
    const unsigned char* da;
    uint32_t la;
    const char* pa;
    const unsigned char* db;
    uint32_t lb;
    const char* pb;
    dsCompare_t expect;
  } cases[] = {
      {"equal", lo, 5, "P", lo, 5, "P", DS_CMP_EQUAL},
      {"digest first", hi, 1, "A", lo, 9, "Z", DS_CMP_GREATER},
      {"then length", lo, 4, "Z", lo, 5, "A", DS_CMP_LESS},
      {"then pool", lo, 5, "B", lo, 5, "A", DS_CMP_GREATER},
  };
  for (const auto& c : cases) {
    DedupDB::InitEntry(c.pa, c.da, c.la, &a);
    DedupDB::InitEntry(c.pb, c.db, c.lb, &b);
    EXPECT_EQ(ddSearchOnEntry(&a, &b), c.expect) << c.name;
  }
}

TEST(DedupPool, ForeignOrUnknownBuffersAreRefused) {
  ChunkSess s;
  TestDedup d(&s, 1000);
  DataBuffer* b = nullptr;
  ASSERT_EQ(d.getDataBuffer(&b, 1000), 0);
  EXPECT_EQ(d.getNumFreeBuffers(), 9);
  DataBuffer stranger(11);
  EXPECT_EQ(d.returnDataBuffer(&stranger), DEDUP_RC_INTERNAL);
  DataBuffer sameHandle(b->handle);
  EXPECT_EQ(d.returnDataBuffer(&sameHandle), DEDUP_RC_INTERNAL);
  EXPECT_EQ(d.getNumFreeBuffers(), 9);
  EXPECT_EQ(d.returnDataBuffer(b), 0);
  EXPECT_EQ(d.returnDataBuffer(b), DEDUP_RC_INTERNAL);  // not busy any more
  EXPECT_EQ(d.getNumFreeBuffers(), 10);
}

TEST(DedupPool, TakerWaitsUntilABufferComesBack) {
  ChunkSess s;
  TestDedup d(&s, 1000);
  std::vector<DataBuffer*> all(DEDUP_NUM_BUFFERS);
  for (auto& b : all) ASSERT_EQ(d.getDataBuffer(&b, 1000), 0);
  std::atomic<bool> got{false};
  DataBuffer* eleventh = nullptr;
  std::thread taker([&] {
    EXPECT_EQ(d.getDataBuffer(&eleventh, 1000), 0);
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got.load());
  ASSERT_EQ(d.returnDataBuffer(all[3]), 0);
  taker.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(eleventh, all[3]);
}

TEST(DedupObjects, TextsAndDigestOverTwoParts) {
  EXPECT_STREQ(QueueObjTypeName(QOBJ_DATA_CHUNK), "DATA_CHUNK");
  EXPECT_STREQ(QueueObjTypeName(QOBJ_SHUTDOWN), "SHUTDOWN");
  EXPECT_STREQ(QueueObjTypeName(7), "UNKNOWN");
  Bytes a = Pattern(70, 1), b = Pattern(30, 2);
  DataBuffer b1(1), b2(2);
  DataChunk c(a.data(), 70, &b1);
  ASSERT_EQ(c.addData(b.data(), 30, &b2), 0);
  EXPECT_EQ(c.addData(b.data(), 30, &b2), DEDUP_RC_INTERNAL);
  ASSERT_EQ(c.setDigest(), 0);
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  EXPECT_EQ(Bytes(c.digest, c.digest + 20), Sha1(all.data(), all.size()));
  char hex[41];
  c.GetDigestStr(hex);
  char want[41];
  for (int i = 0; i < 20; i++) snprintf(want + 2 * i, 3, "%02X", c.digest[i]);
  EXPECT_STREQ(hex, want);
  c.found = DEDUP_FOUND_CACHE;
  char text[DEDUP_TOSTRING_MAX] = {};
  c.toString(text);
  const std::string t = text;
  EXPECT_NE(t.find("  Type           = DATA_CHUNK\n"), std::string::npos);
  EXPECT_NE(t.find("  size1          = 70\n"), std::string::npos);
  EXPECT_NE(t.find("  handle2        = 2\n"), std::string::npos);
  EXPECT_NE(t.find("  totalSize      = 100\n"), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - 24), "  found          = CACHE");
  // A text that would reach the limit is not appended.
  char full[DEDUP_TOSTRING_MAX];
  memset(full, 'x', sizeof full - 10);
  full[sizeof full - 10] = '\0';
  c.toString(full);
  EXPECT_EQ(strlen(full), sizeof full - 10);
  b1.setStgPoolName("A-POOL-NAME-LONGER-THAN-THIRTY-ONE-CHARACTERS");
  EXPECT_EQ(strlen(b1.stgPoolName), 31u);
  b1.setStgPoolName(nullptr);
  EXPECT_STREQ(b1.stgPoolName, "");
  FlushObj f(nullptr);
  EXPECT_STREQ(f.stgPoolName, "");
}

TEST(DedupMTAlone, NeverStartedShutsDownQuietly) {
  DedupMT d;
  d.shutdownDedupThread();
  EXPECT_EQ(d.getFirstOutQueueObj(), nullptr);
  EXPECT_EQ(d.getOutQueueNumObj(), 0);
  EXPECT_EQ(d.postInQueueObj(nullptr), 109);
}

}  // namespace
