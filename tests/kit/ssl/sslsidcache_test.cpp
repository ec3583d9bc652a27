// The session caches: find, insert, delete and expiry, the two rings checked after
// every step of a random model run, and the stores under eight threads.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit/ssl/sslsidcache.h"
#include "kit_trace.h"

namespace {

int64_t s_cacheNow = 1000;
int64_t cacheNow() { return s_cacheNow; }

struct CacheClock {
  CacheClock() {
    s_cacheNow = 1000;
    ssl_setSessionClock(cacheNow);
  }
  ~CacheClock() { ssl_setSessionClock(nullptr); }
};

// A server record of the family with the id "id<k>" and master secret "ms<k>".
NtxSSLSession serverRecord(int k, int major = 3) {
  NtxSSLSession s(true, NTXBuffer("peer-peer-peer-1", 16));
  s.data()->versionMajor = major;
  std::string id = "id" + std::to_string(k);
  s.data()->sessionId.assign(id.size(), id.c_str());
  std::string ms = "ms" + std::to_string(k);
  s.data()->masterSecret.assign(ms.size(), ms.c_str());
  s.computeHash();
  return s;
}

std::string masterOf(const NtxSSLSession& s) {
  return std::string(reinterpret_cast<const char*>(s.data()->masterSecret.getValue()),
                     s.data()->masterSecret.getLength());
}

TEST(SidCache, FindInsertDeleteByFamily) {
  CacheClock clock;
  NTXSIDCacheManager m(4, 100, 8, 86400);
  NtxSSLSession a = serverRecord(1);
  m.Insert(a);
  EXPECT_EQ(a.data()->expiryTime, 1000 + 86400);
  NtxSSLSession probe = serverRecord(1);
  probe.data()->masterSecret.clear();
  ASSERT_TRUE(m.Find(probe));
  EXPECT_EQ(masterOf(probe), "ms1");
  // The other family's store does not hold it.
  NtxSSLSession v2probe = serverRecord(1, 2);
  EXPECT_FALSE(m.Find(v2probe));
  NtxSSLSession v2 = serverRecord(2, 2);
  m.Insert(v2);
  EXPECT_EQ(v2.data()->expiryTime, 1000 + 100);
  NtxSSLSession none = serverRecord(2, 0);
  m.Insert(none);
  EXPECT_FALSE(m.Find(none));
  // No id: not cached.
  NtxSSLSession noid(true, NTXBuffer());
  noid.data()->versionMajor = 3;
  m.Insert(noid);
  EXPECT_EQ(noid.data()->expiryTime, 0);
  m.Delete(a);
  NtxSSLSession again = serverRecord(1);
  EXPECT_FALSE(m.Find(again));
}

// The record's and the cache's operations trace their entry and exit.
TEST(SidCache, RecordAndNodeOperationsTraceTheirEntry) {
  CacheClock clock;
  NTXSIDCacheManager m(4, 100, 8, 86400);
  KitTraceCapture trace;
  NtxSSLSession a = serverRecord(1);
  m.Insert(a);
  NtxSSLSession probe = serverRecord(1);
  ASSERT_TRUE(m.Find(probe));
  NtxSSLSession copy(a);
  copy = probe;
  EXPECT_TRUE(copy.isKindOf(NTXString("NtxSSLSession")));
  m.Delete(a);
  const std::vector<TraceRecord> records = trace.stop();
  for (const char* name : {"NtxSSLSession::computeHash", "NtxSSLSession::isEqual", "NtxSSLSession::isValid",
                           "NtxSSLSession::getHash", "NtxSSLSession::getInstanceName", "NtxSSLSession::isKindOf",
                           "NtxSSLSession::copy", "NtxSSLSession::operator=", "NtxSSLSession::releaseData",
                           "NTXSessionCache::link", "NTXSessionCache::touchNode", "NTXSessionCache::removeNode"}) {
    EXPECT_GE(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_ENTRY, name), 1) << name;
    EXPECT_GE(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXIT, name), 1) << name;
  }
}

TEST(SidCache, ExpiredRecordIsRemoved) {
  CacheClock clock;
  NTXSIDCacheManager m(4, 100, 8, 50);
  NtxSSLSession a = serverRecord(1);
  m.Insert(a);
  s_cacheNow = 1049;
  NtxSSLSession p = serverRecord(1);
  EXPECT_TRUE(m.Find(p));
  s_cacheNow = 1050;
  EXPECT_FALSE(m.Find(p));
  s_cacheNow = 0;  // even with the clock back, the removed record stays gone
  EXPECT_FALSE(m.Find(p));
}

TEST(SidCache, ClientRecordsByPeer) {
  CacheClock clock;
  NTXSIDCacheManager m(4, 100, 8, 50);
  NtxSSLSession c(false, NTXBuffer("server-A-port-12", 16));
  c.data()->versionMajor = 3;
  c.data()->sessionId.assign(3, "sid");
  m.Insert(c);
  NtxSSLSession next(false, NTXBuffer("server-A-port-12", 16));
  next.data()->versionMajor = 3;
  ASSERT_TRUE(m.Find(next));
  EXPECT_EQ(next.data()->sessionId.compare(3, reinterpret_cast<const unsigned char*>("sid")), 0);
}

// Ring and bucket invariants of one store.
void checkStore(const NTXSessionCache& c, const char* step) {
  std::set<const SessionCacheNode*> seen;
  for (const SessionCacheNode* head : {c.probationHead(), c.protectedHead()}) {
    if (!head) continue;
    const SessionCacheNode* n = head;
    do {
      ASSERT_EQ(n->next->prev, n) << step;
      ASSERT_EQ(n->inProtected, head->inProtected) << step;
      ASSERT_TRUE(seen.insert(n).second) << step;
      n = n->next;
    } while (n != head);
  }
  ASSERT_EQ(seen.size(), c.nodes().size()) << step;
  std::size_t chained = 0;
  for (std::size_t b = 0; b < c.buckets().size(); ++b) {
    const SessionCacheNode* first = c.buckets()[b];
    if (!first) continue;
    const SessionCacheNode* n = first;
    do {
      ASSERT_TRUE(n->inUse) << step;
      ASSERT_TRUE(n->linked) << step;
      ASSERT_EQ(n->bnext->bprev, n) << step;
      ASSERT_EQ(static_cast<uint32_t>(n->hash) & (c.buckets().size() - 1), b) << step;
      ++chained;
      n = n->bnext;
    } while (n != first);
  }
  std::size_t used = 0;
  for (const SessionCacheNode& n : c.nodes()) {
    ASSERT_EQ(n.inUse, n.record != nullptr) << step;
    ASSERT_EQ(n.inUse, n.linked) << step;
    if (n.inUse) {
      ++used;
      ASSERT_GE(n.hits, 1) << step;
      ASSERT_EQ(n.hash, n.record->getHash()) << step;
    } else {
      ASSERT_EQ(n.hits, 0) << step;
    }
  }
  ASSERT_EQ(used, chained) << step;
}

TEST(SidCache, TwoRingModel) {
  CacheClock clock;
  for (std::size_t size : {1u, 2u, 3u, 4u, 7u}) {
    NTXSessionCache c(size, 2);
    std::mt19937 rng(static_cast<unsigned>(size) * 7919u);
    std::set<int> model;  // keys the store may hold (a superset of what it holds)
    for (int step = 0; step < 3000; ++step) {
      const int key = static_cast<int>(rng() % 12);
      NtxSSLSession r = serverRecord(key);
      r.data()->expiryTime = 1u << 30;
      const int op = static_cast<int>(rng() % 3);
      std::string what = "size " + std::to_string(size) + " step " + std::to_string(step);
      if (op == 0) {
        c.insert(r);
        model.insert(key);
        // A record just filed is found, with its own data.
        NtxSSLSession* f = c.find(r);
        ASSERT_NE(f, nullptr) << what;
        ASSERT_EQ(masterOf(*f), "ms" + std::to_string(key)) << what;
      } else if (op == 1) {
        NtxSSLSession* f = c.find(r);
        if (f) {
          ASSERT_TRUE(model.count(key)) << what;
          ASSERT_EQ(masterOf(*f), "ms" + std::to_string(key)) << what;
        }
      } else {
        c.remove(r);
        model.erase(key);
        ASSERT_EQ(c.find(r), nullptr) << what;
      }
      checkStore(c, what.c_str());
      if (HasFatalFailure()) return;
    }
  }
}

// With threshold 2, the second lookup of a record promotes it; an in-use oldest
// protected node goes back to the newest place of probation, whose oldest record is
// destroyed.
TEST(SidCache, PromotionAndDemotion) {
  CacheClock clock;
  NTXSessionCache c(4, 2);  // probation 2, protected 2
  NtxSSLSession r1 = serverRecord(1), r2 = serverRecord(2), r3 = serverRecord(3), r4 = serverRecord(4);
  for (NtxSSLSession* r : {&r1, &r2, &r3, &r4}) r->data()->expiryTime = 5000;
  c.insert(r1);
  EXPECT_EQ(c.probationHead()->hits, 0);  // the head is the free node
  ASSERT_NE(c.find(r1), nullptr);
  EXPECT_EQ(c.promotions(), 0);
  ASSERT_NE(c.find(r1), nullptr);  // third hit > 2
  EXPECT_EQ(c.promotions(), 1);
  c.insert(r2);
  c.find(r2);
  c.find(r2);  // promoted: the protected ring now holds r1 and r2
  EXPECT_EQ(c.promotions(), 2);
  c.insert(r3);
  c.insert(r4);  // probation: r3 (oldest), r4
  c.find(r4);
  c.find(r4);  // promoting r4 demotes r1 (oldest protected) into probation, destroying r3
  EXPECT_EQ(c.promotions(), 3);
  EXPECT_NE(c.find(r1), nullptr);
  EXPECT_EQ(c.find(r3), nullptr);
  EXPECT_NE(c.find(r2), nullptr);
  EXPECT_NE(c.find(r4), nullptr);
  checkStore(c, "end");
}

TEST(SidCache, EightThreads) {
  NTXSIDCacheManager m(256, 100, 512, 86400);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&m, t] {
      for (int i = 0; i < 2000; ++i) {
        const int key = (i * 7 + t) % 700;
        NtxSSLSession r = serverRecord(key, i % 5 == 0 ? 2 : 3);
        if (i % 3 == 0) {
          m.Insert(r);
        } else if (i % 11 == 0) {
          m.Delete(r);
        } else {
          NtxSSLSession p = serverRecord(key, r.data()->versionMajor);
          if (m.Find(p) && masterOf(p) != "ms" + std::to_string(key)) std::abort();
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  NtxSSLSession last = serverRecord(5);
  m.Insert(last);
  NtxSSLSession probe = serverRecord(5);
  EXPECT_TRUE(m.Find(probe));
}

}  // namespace
