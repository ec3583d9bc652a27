// The revocation sources: the CRL cache in front of a counting directory (expiry by
// nextUpdate and entry life, cached failures of their own class, CRLs and ARLs apart,
// a full cache, duplicates sharing it), and trust points over a real key database.
#include <gtest/gtest.h>


#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/val/ntxcrlcachemgr.h"
#include "kit/core/val/ntxtrustpoints.h"
#include "kit_kdb.h"
#include "val_util.h"

namespace {
// A directory that answers from a memory source, counts the queries and can fail.
class CountingDirectory : public NTXDataSource {
 public:
  struct State {
    int crlQueries = 0, arlQueries = 0, other = 0;
    int fail = 0;  // nonzero: the queries throw NTXKRYException with this code
    std::unique_ptr<NTXMemoryDataSource> inner;
  };
  explicit CountingDirectory(State* s) : d_state(s) {}
  NTXDataSource* duplicate() const override { return new CountingDirectory(d_state); }
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& n) override {
    ++d_state->other;
    return d_state->inner->getCACertificates(n);
  }
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& n) override {
    ++d_state->other;
    return d_state->inner->getUserCertificates(n);
  }
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& n) override {
    ++d_state->arlQueries;
    if (d_state->fail) throw NTXKRYException("dir", 1, d_state->fail, "directory down");
    return d_state->inner->getCRLs(n);
  }
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& n) override {
    ++d_state->crlQueries;
    if (d_state->fail) throw NTXKRYException("dir", 1, d_state->fail, "directory down");
    return d_state->inner->getCRLs(n);
  }
  NTXASNCRLContainer* getViaURI(const NTXString& uri) override {
    ++d_state->other;
    return d_state->inner->getViaURI(uri);
  }

 private:
  State* d_state;
};

class CrlCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ValPki::get().ok());
    state.inner.reset(ValPki::get().source({"int"}, {"int", "root"}));
    long next = 0;
    ASSERT_EQ(ValPki::get().crl("int")->tbsCertList.nextUpdate.get_value(next), 0);
    intNextUpdate = next;
  }
  const NTXASNx500Name& issuer(const char* ca) {
    names.push_back(ValPki::get().cert(ca));
    return names.back()->tbsCertificate.subject;
  }
  CountingDirectory::State state;
  long intNextUpdate = 0;
  std::vector<std::unique_ptr<NTXASNx509Certificate>> names;
};

TEST_F(CrlCache, EntriesLiveUntilTheEarliestNextUpdateOrTheirLife) {
  const NTXASNx500Name& intName = issuer("int");
  ValClock clock(intNextUpdate - 3600);
  struct Row {
    unsigned long life;
    long stillCached;  // seconds after the first query when a query is still answered from the cache
    long refetched;    // seconds after which the source is asked again
  } rows[] = {
      {0, 3599, 3601},      // default life 12 h: nextUpdate (one hour ahead) ends it
      {600, 599, 601},      // a life shorter than nextUpdate
      {86400, 3599, 3601},  // a day: still the nextUpdate
  };
  for (const Row& r : rows) {
    state.crlQueries = 0;
    clock.set(intNextUpdate - 3600);
    CountingDirectory dir(&state);
    NTXCRLCacheManager cache(dir, r.life, 0);
    std::unique_ptr<NTXASNCRLContainer>(cache.getCRLs(intName));
    clock.advance(r.stillCached);
    std::unique_ptr<NTXASNCRLContainer> again(cache.getCRLs(intName));
    EXPECT_EQ(state.crlQueries, 1) << r.life;
    ASSERT_EQ(again->size(), 1u);
    clock.set(intNextUpdate - 3600 + r.refetched);
    std::unique_ptr<NTXASNCRLContainer>(cache.getCRLs(intName));
    EXPECT_EQ(state.crlQueries, 2) << r.life;
  }
}

// The failure reaches the caller as a plain NTXException with the source's file, line,
// code and message (its own class is not kept), the first time and from the cache.
TEST_F(CrlCache, FailuresAreCachedForFiveMinutesAsKitExceptions) {
  const NTXASNx500Name& intName = issuer("int");
  ValClock clock(1800000000L);
  CountingDirectory dir(&state);
  NTXCRLCacheManager cache(dir, 0, 0);
  state.fail = 572013;
  for (int i = 0; i < 3; ++i) {
    std::string message, instance;
    EXPECT_EQ(kitErrorOf([&] { cache.getCRLs(intName); }, &message, &instance), 572013);
    EXPECT_EQ(message, "directory down");
    EXPECT_EQ(instance, "NTXException");
    bool ownClass = false;
    try {
      cache.getCRLs(intName);
    } catch (const NTXKRYException&) {
      ownClass = true;
    } catch (const NTXException&) {
    }
    EXPECT_FALSE(ownClass);
    clock.advance(100);
  }
  EXPECT_EQ(state.crlQueries, 1);
  state.fail = 0;
  clock.advance(1);  // 301 seconds after the failure
  std::unique_ptr<NTXASNCRLContainer> got(cache.getCRLs(intName));
  EXPECT_EQ(got->size(), 1u);
  EXPECT_EQ(state.crlQueries, 2);
}

TEST_F(CrlCache, ACrlPastItsNextUpdateIsAskedForAgainAtOnce) {
  state.inner.reset(ValPki::get().source({}, {"int", "int_expired"}));
  const NTXASNx500Name& intName = issuer("int");
  CountingDirectory dir(&state);
  NTXCRLCacheManager cache(dir, 0, 0);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(cache.getCRLs(intName))->size(), 2u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(cache.getCRLs(intName))->size(), 2u);
  EXPECT_EQ(state.crlQueries, 2);
}

TEST_F(CrlCache, CrlsAndArlsAreCachedApart) {
  const NTXASNx500Name& rootName = issuer("root");
  CountingDirectory dir(&state);
  NTXCRLCacheManager cache(dir, 0, 0);
  std::unique_ptr<NTXASNCRLContainer>(cache.getCRLs(rootName));
  std::unique_ptr<NTXASNCRLContainer>(cache.getARLs(rootName));
  std::unique_ptr<NTXASNCRLContainer>(cache.getARLs(rootName));
  std::unique_ptr<NTXASNCRLContainer>(cache.getCRLs(rootName));
  EXPECT_EQ(state.crlQueries, 1);
  EXPECT_EQ(state.arlQueries, 1);
  EXPECT_EQ(cache.entryCount(), 2u);
}

TEST_F(CrlCache, AFullCacheCachesNothingNewUntilAnEntryExpires) {
  const NTXASNx500Name& intName = issuer("int");
  const NTXASNx500Name& rootName = issuer("root");
  ValClock clock(intNextUpdate - 100);
  CountingDirectory dir(&state);
  NTXCRLCacheManager cache(dir, 50, 1);
  std::unique_ptr<NTXASNCRLContainer>(cache.getCRLs(intName));
  std::unique_ptr<NTXASNCRLContainer> first(cache.getCRLs(rootName));
  std::unique_ptr<NTXASNCRLContainer> second(cache.getCRLs(rootName));
  EXPECT_EQ(first->size(), 1u);
  EXPECT_EQ(state.crlQueries, 3);  // the root's answers were not cached
  clock.advance(51);
  std::unique_ptr<NTXASNCRLContainer>(cache.getCRLs(rootName));
  std::unique_ptr<NTXASNCRLContainer>(cache.getCRLs(rootName));
  EXPECT_EQ(state.crlQueries, 4);
}

TEST_F(CrlCache, CopiesAreIndependentAndDuplicatesShareTheCache) {
  const NTXASNx500Name& intName = issuer("int");
  CountingDirectory dir(&state);
  std::unique_ptr<NTXDataSource> copy;
  {
    NTXCRLCacheManager cache(dir, 0, 0);
    std::unique_ptr<NTXASNCRLContainer>(cache.getCRLs(intName));
    copy.reset(cache.duplicate());
    EXPECT_TRUE(cache.isKindOf("NTXCRLCacheManager") && cache.isKindOf("NTXDataSource"));
    EXPECT_EQ(cache.getInstanceName(), "NTXCRLCacheManager");
  }
  std::unique_ptr<NTXASNCRLContainer> a(copy->getCRLs(intName));
  std::unique_ptr<NTXASNCRLContainer> b(copy->getCRLs(intName));
  EXPECT_EQ(state.crlQueries, 1);
  ASSERT_EQ(a->size(), 1u);
  EXPECT_NE((*a)[0], (*b)[0]);
  a.reset();
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(copy->getCRLs(intName))->size(), 1u);
  // The certificate queries pass through.
  EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(copy->getCACertificates(intName))->size(), 1u);
  EXPECT_EQ(state.other, 1);
}

TEST_F(CrlCache, EntryBasics) {
  std::string message;
  EXPECT_EQ(kitErrorOf([] { NTXDNCRLEntry e(0, static_cast<NTXASNCRLContainer*>(nullptr)); }, &message),
            NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "crlContPtr is NULL");
  NTXDNCRLEntry failure(0, NTXKRYException("f", 2, 572001, "x"));
  EXPECT_EQ(kitErrorOf([&] { failure.getCRLList(); }, &message), NTX_ERR_INVALID_DATA);
  EXPECT_EQ(message, "No CRL list available");
  std::unique_ptr<NTXException> copy(failure.getException());
  EXPECT_EQ(copy->getInstanceName(), "NTXException");
  EXPECT_EQ(copy->getError(), 572001);
  NTXDNCRLEntry crls(0, new NTXASNCRLContainer(NTXOWNERSHIP_OWNER));
  EXPECT_EQ(kitErrorOf([&] { crls.getException(); }, &message), NTX_ERR_INVALID_DATA);
  EXPECT_EQ(message, "No exception available");
}

// Trust points over a key database made through the store: a trusted root, an
// untrusted root and a trusted intermediate; only the first is an anchor.
TEST(TrustPoints, OnlyTrustedSelfSignedCertificatesOfTheSubject) {
  ValPki& pki = ValPki::get();
  ASSERT_TRUE(pki.ok());
  KitTempDir dir;
  const std::string base = dir.file("trust");
  std::unique_ptr<NTXDBManager> manager = kdbConnect(base, "pw", NTXDBConnectInfo::CREATE);
  NTXDBDataStore store(*manager, kdbBuf("pw"));
  struct Item {
    const char* cert;
    bool trusted;
  } items[] = {{"root", true}, {"stray", false}, {"int", true}, {"other", true}};
  for (const Item& i : items) {
    NTXCertItem item(kdbBuf(pki.file(std::string(i.cert) + ".der")), kdbBuf(i.cert));
    item.setTrusted(i.trusted);
    ASSERT_NE(store.insertItem(item), 0) << i.cert;
  }
  NTXTrustPoints trust(store);
  struct Row {
    const char* subjectOf;
    size_t count;
  } rows[] = {{"root", 1}, {"stray", 0}, {"int", 0}, {"good", 0}, {"other", 1}};
  for (const Row& r : rows) {
    std::unique_ptr<NTXASNCertificateContainer> got(trust.getCACertificates(pki.cert(r.subjectOf)->tbsCertificate.subject));
    ASSERT_EQ(got->size(), r.count) << r.subjectOf;
    if (r.count) {
      EXPECT_EQ(kitBytesOf(NTXASNUtility::getDEREncoding(*(*got)[0])), pki.file(std::string(r.subjectOf) + ".der"));
    }
  }
  // An empty name is a subject like any other: no anchor carries it.
  EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(trust.getCACertificates(NTXASNx500Name()))->size(), 0u);
  std::unique_ptr<NTXASNx509Certificate> root = pki.cert("root");
  EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(trust.getUserCertificates(root->tbsCertificate.subject))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(trust.getCRLs(root->tbsCertificate.subject))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(trust.getARLs(root->tbsCertificate.subject))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(trust.getViaURI("x"))->size(), 0u);
  EXPECT_TRUE(trust.isKindOf("NTXTrustPoints") && trust.isKindOf("NTXDataSource"));
  EXPECT_FALSE(trust.isKindOf("ntxtrustpoints"));
  EXPECT_EQ(trust.getInstanceName(), "NTXTrustPoints");

  // The trust points as the anchors of a validation; the duplicate has its own store.
  ValSources s;
  s.add(trust.duplicate(), s.trust);
  s.add(pki.source(ValPki::intermediates()), s.certs);
  std::unique_ptr<NTXValidator> v = valMake(true, s);
  EXPECT_EQ(v->validateCertificate(*pki.cert("good"), nullptr), 0);
  EXPECT_EQ(v->validateCertificate(*pki.cert("int"), nullptr), 0);
  std::unique_ptr<NTXASNCertificateContainer> extra(pki.certs({"stray"}));
  EXPECT_EQ(v->validateCertificate(*pki.cert("strayleaf"), extra.get()), NTXVAL_ERR_ROOT_NOT_TRUSTED);
}
}  // namespace
