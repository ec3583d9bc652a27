// Trust points kept between look-ups: answers kept while the key database file stays
// the same, asked again after a change made through the store, duplicates sharing the
// answers, and sources without a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/val/ntxtrustpointcache.h"
#include "kit/core/val/ntxtrustpoints.h"
#include "kit_kdb.h"
#include "val_util.h"

namespace {
// Looks up by the subject of the named certificate and counts the answers. The temporary
// certificate lives until the full expression ends, so its subject stays valid during the call.
size_t countOf(NTXDataSource& s, const char* subjectOf) {
  std::unique_ptr<NTXASNCertificateContainer> got(
      s.getCACertificates(ValPki::get().cert(subjectOf)->tbsCertificate.subject));
  return got->size();
}

// Builds a new item on each call, so the old and new arguments of an update are separate objects
// that differ in the trusted flag alone.
NTXCertItem certItem(const char* name, bool trusted) {
  NTXCertItem item(kdbBuf(ValPki::get().file(std::string(name) + ".der")), kdbBuf(name));
  item.setTrusted(trusted);
  return item;
}

// Members are destroyed in reverse order: the cache goes before the store it was built over, the
// store before its manager, and the directory with the database files last.
class TrustCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ValPki::get().ok());
    base = dir.file("trust");
    manager = kdbConnect(base, "pw", NTXDBConnectInfo::CREATE);
    store.reset(new NTXDBDataStore(*manager, kdbBuf("pw")));
    ASSERT_NE(store->insertItem(certItem("root", true)), 0);
    // The connection gets the base name without an extension, while the cache gets the name of the
    // file itself, here "trust.kdb". The root is already stored by then, so the insert above does
    // not count as a change for the cache.
    cache.reset(new NTXTrustPointCache(new NTXTrustPoints(*store), base + ".kdb"));
  }
  KitTempDir dir;
  std::string base;
  std::unique_ptr<NTXDBManager> manager;
  std::unique_ptr<NTXDBDataStore> store;
  std::unique_ptr<NTXTrustPointCache> cache;
};

TEST_F(TrustCache, AnswersKeptUntilTheStoreIsWritten) {
  EXPECT_EQ(countOf(*cache, "root"), 1u);
  EXPECT_EQ(countOf(*cache, "root"), 1u);
  EXPECT_EQ(countOf(*cache, "other"), 0u);
  EXPECT_EQ(countOf(*cache, "other"), 0u);
  // Four look-ups cost two queries. The empty answer for "other" is kept just like the one for
  // "root".
  EXPECT_EQ(cache->sourceQueries(), 2u);
  // Same answer as the uncached trust points, as independent copies.
  std::unique_ptr<NTXASNCertificateContainer> a(cache->getCACertificates(ValPki::get().cert("root")->tbsCertificate.subject));
  std::unique_ptr<NTXASNCertificateContainer> b(cache->getCACertificates(ValPki::get().cert("root")->tbsCertificate.subject));
  ASSERT_EQ(a->size(), 1u);
  // Different pointers show that each caller gets its own certificate object, so deleting one
  // container leaves the other intact.
  EXPECT_NE((*a)[0], (*b)[0]);
  EXPECT_EQ(kitBytesOf(NTXASNUtility::getDEREncoding(*(*a)[0])), ValPki::get().file("root.der"));

  // A trust point added through the store is seen by the next look-up.
  ASSERT_NE(store->insertItem(certItem("other", true)), 0);
  // This look-up is the third query: the earlier empty answer must not survive the insert.
  EXPECT_EQ(countOf(*cache, "other"), 1u);
  // Trust taken away is seen too.
  ASSERT_NE(store->updateItem(certItem("root", true), certItem("root", false)), 0);
  EXPECT_EQ(countOf(*cache, "root"), 0u);
  EXPECT_EQ(countOf(*cache, "root"), 0u);
  // Two queries before the insert, one for "other" after it and one for "root" after the update
  // make four. The second look-up of "root" is answered from what was kept.
  EXPECT_EQ(cache->sourceQueries(), 4u);
}

TEST_F(TrustCache, DuplicatesShareTheAnswersAndOutliveTheOriginal) {
  std::unique_ptr<NTXDataSource> copy(cache->duplicate());
  EXPECT_EQ(countOf(*cache, "root"), 1u);
  EXPECT_EQ(countOf(*copy, "root"), 1u);
  // The original asked first, so the copy finds that answer ready and the count stays at 1.
  EXPECT_EQ(cache->sourceQueries(), 1u);
  // "other" has not been looked up in this test, so the copy has to reach the source itself, after
  // the object that was first given the source is gone.
  cache.reset();
  ASSERT_NE(store->insertItem(certItem("other", true)), 0);
  EXPECT_EQ(countOf(*copy, "other"), 1u);
  EXPECT_TRUE(copy->isKindOf("NTXTrustPointCache") && copy->isKindOf("NTXDataSource"));
  EXPECT_EQ(copy->getInstanceName(), "NTXTrustPointCache");
  const NTXASNx500Name& root = ValPki::get().cert("root")->tbsCertificate.subject;
  EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(copy->getUserCertificates(root))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(copy->getCRLs(root))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(copy->getARLs(root))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(copy->getViaURI("x"))->size(), 0u);
}

// The named file does not exist, so there is no state to compare an answer with. Two equal
// look-ups therefore cost two queries, and the answers are still right.
TEST_F(TrustCache, WithoutTheFileEveryLookUpAsksTheSource) {
  NTXTrustPointCache missing(new NTXTrustPoints(*store), dir.file("absent.kdb"));
  EXPECT_EQ(countOf(missing, "root"), 1u);
  EXPECT_EQ(countOf(missing, "root"), 1u);
  EXPECT_EQ(missing.sourceQueries(), 2u);
}

TEST_F(TrustCache, NoFileNameKeepsAnswersUntilInvalidated) {
  NTXTrustPointCache kept(new NTXTrustPoints(*store), "");
  EXPECT_EQ(countOf(kept, "root"), 1u);
  ASSERT_NE(store->updateItem(certItem("root", true), certItem("root", false)), 0);
  // The store no longer trusts the root, yet the kept answer still counts 1 and no query is made.
  // Only after invalidate() does the change show, at the cost of a second query.
  EXPECT_EQ(countOf(kept, "root"), 1u);
  EXPECT_EQ(kept.sourceQueries(), 1u);
  kept.invalidate();
  EXPECT_EQ(countOf(kept, "root"), 0u);
  EXPECT_EQ(kept.sourceQueries(), 2u);
}

// As a validator's trust-point source: a revoked trust is refused at the next validation.
TEST_F(TrustCache, ValidationSeesATrustChange) {
  ValPki& pki = ValPki::get();
  ValSources s;
  // The validator works on duplicates of its sources, so a change in the store can reach it only
  // through what the cache's duplicates share.
  s.add(cache->duplicate(), s.trust);
  s.add(pki.source(ValPki::intermediates()), s.certs);
  std::unique_ptr<NTXValidator> v = valMake(true, s);
  EXPECT_EQ(v->validateCertificate(*pki.cert("good"), nullptr), 0);
  EXPECT_EQ(v->validateCertificate(*pki.cert("good"), nullptr), 0);
  ASSERT_NE(store->updateItem(certItem("root", true), certItem("root", false)), 0);
  // Any refusal will do here, since the loss of the anchor can be reported by more than one code.
  // The validator is the same object throughout and is not rebuilt between the changes.
  EXPECT_NE(v->validateCertificate(*pki.cert("good"), nullptr), 0);
  ASSERT_NE(store->updateItem(certItem("root", false), certItem("root", true)), 0);
  EXPECT_EQ(v->validateCertificate(*pki.cert("good"), nullptr), 0);
}
// Validators of several threads over duplicates of one cache while the trust is
// taken away and given back: every answer is one of the two, and the last state wins.
TEST_F(TrustCache, ThreadsShareTheAnswersWhileTheStoreChanges) {
  ValPki& pki = ValPki::get();
  std::unique_ptr<NTXASNx509Certificate> good = pki.cert("good");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, done{0};
  std::vector<std::thread> threads;
  // A certificate object caches its encoding on first use: one per thread.
  std::vector<std::unique_ptr<NTXASNx509Certificate>> mine;
  // All certificates are decoded before the first thread starts, so the vector no longer changes
  // while the threads index it.
  for (int t = 0; t < 4; ++t) mine.push_back(pki.cert("good"));
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Sources and validator belong to the thread. What the threads share is the state behind the
      // cache's duplicates and the store that is being written meanwhile.
      ValSources s;
      s.add(cache->duplicate(), s.trust);
      s.add(pki.source(ValPki::intermediates()), s.certs);
      std::unique_ptr<NTXValidator> v = valMake(true, s);
      while (!stop.load()) {
        const int rc = v->validateCertificate(*mine[t], nullptr);
        // A validation may fall on either side of an update, so success and the two codes for a
        // missing anchor are all correct. Anything else counts as bad.
        if (rc != 0 && rc != NTXVAL_ERR_ROOT_NOT_TRUSTED && rc != NTXVAL_ERR_NO_CHAIN_BUILT) ++bad;
        ++done;
      }
    });
  // Each round takes the trust away and gives it back, so the loop ends with the root trusted,
  // which the last check relies on.
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(store->updateItem(certItem("root", true), certItem("root", false)), 0);
    ASSERT_NE(store->updateItem(certItem("root", false), certItem("root", true)), 0);
  }
  while (done.load() < 8) std::this_thread::yield();
  // The wait before this asks for eight validations in total, not per thread, so that the test
  // cannot finish before the validators have done any work.
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  // With the threads joined and the store at rest, a validator made now must see the final state,
  // in which the root is trusted.
  ValSources s;
  s.add(cache->duplicate(), s.trust);
  s.add(pki.source(ValPki::intermediates()), s.certs);
  EXPECT_EQ(valMake(true, s)->validateCertificate(*good, nullptr), 0);
}
}  // namespace
