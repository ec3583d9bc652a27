// The stores and sources over a CSP manager and a directory manager, on in-memory
// managers: the CSP store's forwarding (index values, the fixed CRL and login
// answers, iterators), the CNG front end, the CSP trust points' signature rule, the
// directory descriptors and the directory source.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake_stores.h"
#include "kit/core/keystore/ntxcspdatastore.h"
#include "kit/core/keystore/ntxcsptrustpoints.h"
#include "kit/core/keystore/ntxdirconnectinfo.h"
#include "kit/core/keystore/ntxdirdatasrc.h"
#include "kit/core/keystore/ntxwinstores.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxtrace.h"
#include "p12_util.h"

namespace {

using DS = NTXDataStore;

// Each row makes one store call and compares the text the manager logged last, which holds the
// item kind and the numeric index. A renumbered index on either side therefore shows up as a
// different text, for example "getItem(Cert,3)" for issuer and serial number.
TEST(CspStore, ForwardsToTheManagerWithTheSameIndexValues) {
  const KdbMaterial& m = kdbMaterial();
  FakeContent c;
  c.certs = {{m.caDer, "ca"}};
  c.pairs = {{m.rsaDer, "pair"}};
  {
    // The inner scope ends the store and the manager before the last check of the live count,
    // while the content they refer to lives on.
    FakeCspManager manager(c);
    NTXCspDataStore store(manager);
    EXPECT_EQ(c.live, 2) << "its own duplicate";
    // The fake manager ignores the key it is given, so one null object serves for every index.
    const NTXASNNull key;
    std::unique_ptr<NTXCertItem> cert(fakeCert(c.certs[0]));
    std::unique_ptr<NTXKeyCertItem> pair(fakePair(c.pairs[0]));
    const NTXKeyCertReqItem req;
    // The rows run in order on one store, and results are deleted at once because the caller owns
    // them. The request lookup casts 3 to its index type and still expects 0 to arrive, so the
    // store must pass a fixed value there, not the caller's.
    const struct {
      const char* name;
      std::function<void()> call;
      const char* reaches;
    } rows[] = {
        {"CertLabel", [&] { delete store.getItem(DS::CERT_INDEX_LABEL, key); }, "getItem(Cert,0)"},
        {"CertIssuerSerial", [&] { delete store.getItem(DS::CERT_INDEX_ISSUER_AND_SERIAL_NUMBER, key); },
         "getItem(Cert,3)"},
        {"KeyCertSignature", [&] { delete store.getItem(DS::KEYCERT_INDEX_SIGNATURE, key); }, "getItem(KeyCert,1)"},
        {"KeyCertIssuerSerial", [&] { delete store.getItem(DS::KEYCERT_INDEX_ISSUER_AND_SERIAL_NUMBER, key); },
         "getItem(KeyCert,3)"},
        {"RequestAlwaysByLabel", [&] { delete store.getItem(static_cast<DS::KeyCertReqUniqueIndex>(3), key); },
         "getItem(KeyCertReq,0)"},
        {"CertsBySubject", [&] { delete store.getItems(DS::CERT_INDEX_SUBJECT_NAME, key); }, "getItems(Cert,1)"},
        {"PairsByKey", [&] { delete store.getItems(DS::KEYCERT_INDEX_SUBJECT_PUBLIC_KEY_INFO, key); },
         "getItems(KeyCert,2)"},
        {"RequestsBySubject", [&] { delete store.getItems(DS::KEYCERTREQ_INDEX_SUBJECT_NAME, key); },
         "getItems(KeyCertReq,1)"},
        {"CountCerts", [&] { EXPECT_EQ(store.getItemCount(DS::CERT_INDEX_SUBJECT_PUBLIC_KEY_INFO, key), 1u); },
         "getItemCount(Cert,2)"},
        {"CountPairs", [&] { EXPECT_EQ(store.getItemCount(DS::KEYCERT_INDEX_ALL, key), 1u); },
         "getItemCount(KeyCert,0)"},
        {"CountRequests", [&] { store.getItemCount(DS::KEYCERTREQ_INDEX_ALL, key); }, "getItemCount(KeyCertReq,0)"},
        {"InsertCert", [&] { EXPECT_EQ(store.insertItem(*cert), 1); }, "insertItem(Cert)"},
        {"InsertPair", [&] { EXPECT_EQ(store.insertItem(*pair), 1); }, "insertItem(KeyCert)"},
        {"InsertRequest", [&] { EXPECT_EQ(store.insertItem(req), 1); }, "insertItem(KeyCertReq)"},
        {"UpdateCert", [&] { EXPECT_EQ(store.updateItem(*cert, *cert), 1); }, "updateItem(Cert)"},
        {"UpdatePair", [&] { EXPECT_EQ(store.updateItem(*pair, *pair), 1); }, "updateItem(KeyCert)"},
        {"UpdateRequest", [&] { EXPECT_EQ(store.updateItem(req, req), 1); }, "updateItem(KeyCertReq)"},
        {"IssuedCertificate", [&] { EXPECT_EQ(store.updateItem(req, *cert), 1); }, "updateItem(KeyCertReq,Cert)"},
        {"DeleteCert", [&] { EXPECT_EQ(store.deleteItem(*cert), 1); }, "deleteItem(Cert)"},
        {"DeletePair", [&] { EXPECT_EQ(store.deleteItem(*pair), 1); }, "deleteItem(KeyCert)"},
        {"DeleteRequest", [&] { EXPECT_EQ(store.deleteItem(req), 1); }, "deleteItem(KeyCertReq)"},
    };
    for (const auto& r : rows) {
      r.call();
      EXPECT_EQ(c.last(), r.reaches) << r.name;
    }
    // CRLs and the login never reach the manager.
    const size_t before = c.calls.size();
    EXPECT_EQ(std::unique_ptr<NTXCrlItem>(store.getItem(DS::CRL_INDEX_LABEL, key)), nullptr);
    std::unique_ptr<NTXCrlItemContainer> crls(store.getItems(DS::CRL_INDEX_ALL, key));
    // An empty list and not null: callers may use the result without a check, unlike the single
    // CRL lookup above, which does answer null.
    ASSERT_NE(crls, nullptr);
    EXPECT_EQ(crls->size(), 0u);
    EXPECT_EQ(store.getItemCount(DS::CRL_INDEX_ALL, key), 0u);
    NTXCrlItem crl;
    EXPECT_EQ(store.insertItem(crl), 0);
    EXPECT_EQ(store.updateItem(crl, crl), 0);
    EXPECT_EQ(store.deleteItem(crl), 0);
    std::unique_ptr<DS::Iterator> crlIt(store.getCrlIterator());
    EXPECT_EQ(std::unique_ptr<NTXCrlItem>(store.getNextCrlItem(*crlIt)), nullptr);
    EXPECT_FALSE(store.isLoginRequired());
    store.login(kdbBuf("1234"));
    store.logout();
    store.setPassword(kdbBuf("a"), kdbBuf("b"));
    EXPECT_EQ(store.getLabel().length(), 0u);
    EXPECT_FALSE(store.isReadOnly());
    EXPECT_FALSE(store.isEmpty());
    // The size of the log, not its last entry, is compared, since a forwarded call with the same
    // text as an earlier one would otherwise go unnoticed.
    EXPECT_EQ(c.calls.size(), before);
    // A CRL iterator holds no manager iterator: the others refuse it before asking.
    EXPECT_EQ(kitErrorOf([&] { delete store.getNextCertItem(*crlIt); }), 571002);
    // The fake logs a getNext call before it does anything else, so an unchanged log shows that
    // the store itself refused the iterator.
    EXPECT_EQ(c.calls.size(), before);

    EXPECT_TRUE(store.isKindOf("NTXCspDataStore") && store.isKindOf("NTXDataStore"));
    EXPECT_EQ(std::string(store.getInstanceName().c_str()), "NTXCspDataStore");
  }
  // The count is shared by all duplicates, so a leaked or doubly deleted manager would leave it
  // above or below zero.
  EXPECT_EQ(c.live, 0) << "the store deleted its manager, the caller its own";
}

// Follows an iterator through its life: the store wraps the one its manager made, advances it for
// each item, rejects iterators of another class and deletes the manager's iterator with its own.
TEST(CspStore, IteratorsWrapTheManagersAndRefuseForeignOnes) {
  const KdbMaterial& m = kdbMaterial();
  FakeContent c;
  c.certs = {{m.caDer, "ca"}, {m.selfDer, "self"}};
  c.pairs = {{m.rsaDer, "pair"}};
  FakeCspManager manager(c);
  NTXCspDataStore store(manager);
  {
    std::unique_ptr<DS::Iterator> it(store.getCertIterator());
    EXPECT_TRUE(it->isKindOf("NTXCspDataStoreIterator"));
    EXPECT_FALSE(it->isKindOf("NTXSlotDataStoreIterator"));
    // The two declarators are initialised from left to right, so a takes the first certificate and
    // b the second.
    std::unique_ptr<NTXCertItem> a(store.getNextCertItem(*it)), b(store.getNextCertItem(*it));
    EXPECT_EQ(p12LabelOf(a.get()), "ca");
    EXPECT_EQ(p12LabelOf(b.get()), "self");
    // The position is now 2 of 2 certificates, and the end is told by null, not by an exception.
    EXPECT_EQ(std::unique_ptr<NTXCertItem>(store.getNextCertItem(*it)), nullptr);
    std::unique_ptr<DS::Iterator> pairs(store.getKeyCertIterator());
    std::unique_ptr<NTXKeyCertItem> p(store.getNextKeyCertItem(*pairs));
    EXPECT_EQ(p12LabelOf(p.get()), "pair");
    std::unique_ptr<DS::Iterator> reqs(store.getKeyCertReqIterator());
    EXPECT_EQ(std::unique_ptr<NTXKeyCertReqItem>(store.getNextKeyCertReqItem(*reqs)), nullptr);
    EXPECT_EQ(c.last(), "getNextKeyCertReqItem");
    EXPECT_EQ(c.live, 5) << "two managers and three manager iterators";
    // A plain base iterator is of no store's kind, so each of the four getNext functions must
    // refuse it with the same code and message.
    NTXDataStore::Iterator foreign;
    for (int kind = 0; kind < 4; ++kind) {
      std::string message, source;
      EXPECT_EQ(kitErrorOf(
                    [&] {
                      if (kind == 0) delete store.getNextCrlItem(foreign);
                      if (kind == 1) delete store.getNextCertItem(foreign);
                      if (kind == 2) delete store.getNextKeyCertItem(foreign);
                      if (kind == 3) delete store.getNextKeyCertReqItem(foreign);
                    },
                    &message),
                571002)
          << kind;
      EXPECT_EQ(message, "The iterator is not compatible with the function");
    }
  }
  EXPECT_EQ(c.live, 2) << "each store iterator deleted the manager's";
  // Manager exceptions pass through unchanged.
  c.throwFrom = 0;
  // With throwFrom at 0 every logged call throws until it is reset, so both of these fail with the
  // fake's default code, 577905.
  EXPECT_EQ(kitErrorOf([&] { delete store.getItems(DS::CERT_INDEX_ALL, NTXASNNull()); }), 577905);
  EXPECT_EQ(kitErrorOf([&] { delete store.getCertIterator(); }), 577905);
  // The failed getCertIterator must leave nothing behind: only the local manager and the store's
  // duplicate are alive.
  EXPECT_EQ(c.live, 2);
}

// A duplicate of a store gets a manager of its own but not the algorithm factory that was set, and
// it must keep working once the original is gone.
TEST(CspStore, CopiesAndTheCngFrontEnd) {
  FakeContent c;
  FakeCspManager manager(c);
  std::unique_ptr<NTXCspDataStore> store(new NTXCspDataStore(manager));
  // The store is handed a separate duplicate, whose address differs from the default factory's;
  // that is what makes the address check on the copy meaningful.
  store->setAlgorithmFactory(NTXKRYUtility::getDefaultAlgorithmFactory().duplicate());
  std::unique_ptr<NTXDataStore> copy(store->duplicate());
  EXPECT_EQ(&copy->getAlgorithmFactory(), &NTXKRYUtility::getDefaultAlgorithmFactory()) << "no provider copied";
  // The local manager, the store's duplicate and the copy's duplicate make three; resetting the
  // store takes one away.
  EXPECT_EQ(c.live, 3);
  store.reset();
  EXPECT_EQ(c.live, 2);
  // Would touch a deleted manager if the copy shared the original's.
  delete copy->getCertIterator();
  EXPECT_EQ(c.last(), "getCertIterator");

  NTXMSCNGDataStore cng(manager);
  EXPECT_TRUE(cng.isKindOf("NTXMSCNGDataStore"));
  EXPECT_FALSE(cng.isKindOf("NTXCspDataStore")) << "the environment tells the two apart by name";
  EXPECT_EQ(std::string(cng.getInstanceName().c_str()), "NTXMSCNGDataStore");
  EXPECT_EQ(std::string(NTXMSCNGDataStore::getClassName().c_str()), "NTXMSCNGDataStore");
  EXPECT_FALSE(cng.isLoginRequired());
  // Duplicating the CNG store yields a plain CSP store, so the CNG identity is lost in the copy.
  // Code that tells the two apart by name has to ask before it duplicates.
  std::unique_ptr<NTXDataStore> plain(cng.duplicate());
  EXPECT_TRUE(plain->isKindOf("NTXCspDataStore"));
  EXPECT_FALSE(plain->isKindOf("NTXMSCNGDataStore"));
  // The local manager plus one duplicate each for copy, cng and plain.
  EXPECT_EQ(c.live, 4);
}

// The manager is asked by subject, and its answer is then filtered by signature. Since the fake
// returns both certificates for any name, only the filter can explain why the issued one is
// missing from the result.
TEST(CspTrustPoints, TheRootOfASubjectOnly) {
  const KdbMaterial& m = kdbMaterial();
  FakeContent c;
  // A certificate the CA issued and the CA itself; the fake answers both for any name.
  c.certs = {{m.rsaDer, "issued"}, {m.caDer, "root"}};
  FakeCspManager manager(c);
  std::unique_ptr<NTXKRYAlgorithmFactory> provider(NTXKRYUtility::getDefaultAlgorithmFactory().duplicate());
  NTXCspTrustPoints points(manager, provider.get());
  provider.reset();  // the source keeps its own duplicate
  EXPECT_EQ(c.live, 2);
  std::unique_ptr<NTXASNx509Certificate> ca = kdbDecode<NTXASNx509Certificate>(m.caDer);
  std::unique_ptr<NTXASNCertificateContainer> roots(points.getCACertificates(ca->tbsCertificate.subject));
  EXPECT_EQ(c.last(), "getItems(Cert,1)");
  // Two certificates came from the manager and one is left, the CA's own.
  ASSERT_EQ(roots->size(), 1u);
  EXPECT_EQ(kdbDer(*(*roots)[0]), m.caDer);

  c.certs.clear();
  std::unique_ptr<NTXASNCertificateContainer> none(points.getCACertificates(ca->tbsCertificate.subject));
  // No match gives an empty list that the caller still owns and deletes.
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->size(), 0u);

  c.certs = {{m.caDer, "root"}};
  // User certificates, CRLs, ARLs and URI lookups must come back empty without a query, even
  // though the manager now holds a root that it would return.
  const size_t before = c.calls.size();
  EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(points.getUserCertificates(ca->tbsCertificate.subject))->size(),
            0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(points.getCRLs(ca->tbsCertificate.subject))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(points.getARLs(ca->tbsCertificate.subject))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(points.getViaURI("ldap://x"))->size(), 0u);
  EXPECT_EQ(c.calls.size(), before);
  EXPECT_TRUE(points.isKindOf("NTXCspTrustPoints") && points.isKindOf("NTXDataSource"));
  EXPECT_EQ(std::string(points.getInstanceName().c_str()), "NTXCspTrustPoints");
  // The source hands out the manager it owns; its calls land in the same shared log, which is how
  // the test sees them.
  delete points.getCspManager().getCertIterator();
  EXPECT_EQ(c.last(), "getCertIterator");

  // A certificate that does not decode, and a manager failure, pass to the caller.
  c.certs = {{m.caDer, "root"}, {"not a certificate", "bad"}};
  // Only a nonzero code is asked for, because the error comes from the decoder. The valid root
  // ahead of the bad entry does not rescue the call: one bad certificate fails the whole lookup.
  EXPECT_NE(kitErrorOf([&] { delete points.getCACertificates(ca->tbsCertificate.subject); }), 0);
  c.certs = {{m.caDer, "root"}};
  c.throwFrom = 0;
  EXPECT_EQ(kitErrorOf([&] { delete points.getCACertificates(ca->tbsCertificate.subject); }), 577905);
  // Ends the failure mode, which would otherwise also hit the lookups that follow.
  c.throwFrom = -1;

  // Without a provider the default one checks; deleting the source leaves it alone.
  {
    // A null provider is accepted here and means the default factory; the copy made from this
    // source must then find the root after its original is deleted.
    std::unique_ptr<NTXCspTrustPoints> byDefault(new NTXCspTrustPoints(manager, nullptr));
    std::unique_ptr<NTXDataSource> copy(byDefault->duplicate());
    byDefault.reset();
    EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(copy->getCACertificates(ca->tbsCertificate.subject))->size(),
              1u);
  }
  // The default factory is passed by address this time. The temporary source lives until the end
  // of the full expression, and the list it returned is independent of it.
  EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(
                NTXCspTrustPoints(manager, &NTXKRYUtility::getDefaultAlgorithmFactory())
                    .getCACertificates(ca->tbsCertificate.subject))
                ->size(),
            1u);
  // Back to the local manager and the one in points; the sources made in between took their
  // duplicates with them.
  EXPECT_EQ(c.live, 2);
}

// Unlike the trust points, this source applies no signature or name filter of its own: it decodes
// what the manager returns and keeps the order.
TEST(CapiSource, CertificatesOfTheManagerInItsOrder) {
  const KdbMaterial& m = kdbMaterial();
  FakeContent c;
  c.certs = {{m.caDer, "ca"}, {m.selfDer, "self"}};
  std::string message;
  // The constructor refuses null at once, so the later methods can rely on having a manager.
  EXPECT_EQ(kitErrorOf([] { NTXCAPIDataSource(nullptr); }, &message), 571002);
  EXPECT_EQ(message, "mgrPtr is NULL");
  // The source takes over the manager passed to it and makes no duplicate, which the live count of
  // 1 at the end depends on.
  std::unique_ptr<NTXCAPIDataSource> source(new NTXCAPIDataSource(new FakeCspManager(c)));
  std::unique_ptr<NTXASNx509Certificate> ca = kdbDecode<NTXASNx509Certificate>(m.caDer);
  const NTXASNx500Name empty;
  std::unique_ptr<NTXASNCertificateContainer> all(source->getCACertificates(empty));
  EXPECT_EQ(c.last(), "getItems(Cert,0)") << "a name without RDNs asks for all";
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ(kdbDer(*(*all)[0]), m.caDer);
  EXPECT_EQ(kdbDer(*(*all)[1]), m.selfDer);
  // A name with RDNs switches the query to index 1, by subject. Both certificates come back
  // although only one has this subject, since the fake ignores the name and the source does not
  // check it again.
  std::unique_ptr<NTXASNCertificateContainer> users(source->getUserCertificates(ca->tbsCertificate.subject));
  EXPECT_EQ(c.last(), "getItems(Cert,1)");
  EXPECT_EQ(users->size(), 2u);
  const size_t before = c.calls.size();
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(source->getCRLs(empty))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(source->getARLs(empty))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(source->getViaURI("x"))->size(), 0u);
  EXPECT_EQ(c.calls.size(), before);
  // A certificate that does not decode fails the call; the source stays usable.
  c.certs.push_back({"not a certificate", "bad"});
  // The two good certificates come first, so the failure happens with a partly filled list; no
  // partial result is returned.
  EXPECT_NE(kitErrorOf([&] { delete source->getCACertificates(empty); }), 0);
  c.certs.pop_back();
  c.certs.clear();
  std::unique_ptr<NTXASNCertificateContainer> none(source->getCACertificates(empty));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->size(), 0u);
  std::unique_ptr<NTXDataSource> copy(source->duplicate());
  source.reset();
  // Resetting the source deleted the manager it owned, which leaves the copy's duplicate.
  EXPECT_EQ(c.live, 1);
  EXPECT_TRUE(copy->isKindOf("NTXCAPIDataSource") && copy->isKindOf("NTXDataSource"));
  c.certs = {{m.caDer, "ca"}};
  EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(copy->getCACertificates(empty))->size(), 1u);
}

// Fixes the text of both exception classes. The CAPI form pads to eight digits after 0x, so 255
// reads 0x000000ff; the CNG form has a space and no padding, so it reads " ff". Negative values
// appear as 32-bit two's complement, -2 as fffffffe.
TEST(WinExceptions, ReturnValuesInTheirMessages) {
  const NTXCAPIException capi("f", 1, 578002, "CertOpenStore", 255);
  EXPECT_EQ(std::string(capi.getMessage().c_str()), "CertOpenStore returned value rc=0x000000ff");
  EXPECT_EQ(std::string(NTXCAPIException("f", 1, 578002, "x", -1).getMessage().c_str()),
            "x returned value rc=0xffffffff");
  const NTXMSCNGException cng("f", 1, 579002, "NCryptOpenKey", 255);
  EXPECT_EQ(std::string(cng.getMessage().c_str()), "NCryptOpenKey returned value rc= ff");
  EXPECT_EQ(std::string(NTXMSCNGException("f", 1, 579002, "y", -2).getMessage().c_str()),
            "y returned value rc= fffffffe");
  // Built without a return value, the exception keeps its message as given and adds no rc part.
  EXPECT_EQ(std::string(NTXMSCNGException("f", 1, 579001, "plain").getMessage().c_str()), "plain");
  EXPECT_TRUE(capi.isKindOf("NTXCAPIException") && capi.isKindOf("NTXException"));
  EXPECT_FALSE(capi.isKindOf("NTXMSCNGException"));
  EXPECT_TRUE(cng.isKindOf("NTXMSCNGException") && cng.isKindOf("NTXException"));
  EXPECT_EQ(capi.getError(), 578002);
  NTXCAPIConnectInfo info;
  EXPECT_EQ(info.getDLLName().length(), 0u);
  info.setDLLName("x.dll");
  std::unique_ptr<NTXCAPIConnectInfo> dup(info.duplicate());
  EXPECT_EQ(std::string(dup->getDLLName().data(), dup->getDLLName().length()), "x.dll");
  EXPECT_TRUE(dup->isKindOf("NTXCAPIConnectInfo"));
  NTXMSCNGConnectInfo cngInfo;
  EXPECT_TRUE(std::unique_ptr<NTXMSCNGConnectInfo>(cngInfo.duplicate())->isKindOf("NTXMSCNGConnectInfo"));
}

// Stands in for an agent whose address alone matters; the tests compare the pointer and never call
// receive.
class TestAgent : public NTXAgent {
 public:
  int receive(const NTXBuffer&) override { return 0; }
};

TEST(DirDescriptor, FieldsCopiesAndKinds) {
  TestAgent agent;
  // The password has a zero byte in the middle and is passed with its length of 7, so any step
  // that treated it as a C string would cut it to "se".
  NTXDIRConnectInfo::LDAP info("ldap.example", 636, "cn=reader", kitCursor(std::string("se\0cret", 7)), "/opt/ldap.so",
                               &agent, NTXDIRConnectInfo::LDAP_V3, NTXDIRConnectInfo::LDAP_ERRORS_ALL);
  EXPECT_EQ(std::string(info.server.data(), info.server.length()), "ldap.example");
  EXPECT_EQ(info.port, 636);
  EXPECT_EQ(kitBytesOf(info.userPassword), std::string("se\0cret", 7));
  EXPECT_TRUE(info.userPassword.isSensitiveData());
  EXPECT_TRUE(info.isKindOf("NTXDIRConnectInfo::LDAP"));
  EXPECT_TRUE(info.isKindOf("NTXDIRConnectInfo::OBJECT"));
  EXPECT_FALSE(info.isKindOf("NTXDIRManager"));
  // The qualified call skips virtual dispatch and gets the base class's own answer, which knows
  // OBJECT but not LDAP.
  EXPECT_TRUE(info.OBJECT::isKindOf("NTXDIRConnectInfo::OBJECT"));
  EXPECT_FALSE(info.OBJECT::isKindOf("NTXDIRConnectInfo::LDAP"));
  EXPECT_EQ(std::string(info.getInstanceName().c_str()), "NTXDIRConnectInfo::LDAP");

  std::unique_ptr<NTXDIRConnectInfo::OBJECT> dup(info.duplicate());
  // Must stop the test on failure, because the static_cast below does no check of its own.
  ASSERT_TRUE(dup->isKindOf("NTXDIRConnectInfo::LDAP"));
  const auto& copy = static_cast<const NTXDIRConnectInfo::LDAP&>(*dup);
  EXPECT_EQ(copy.initAgent, &agent) << "the same agent, not a copy";
  EXPECT_EQ(std::string(copy.driverPath.data(), copy.driverPath.length()), "/opt/ldap.so");
  EXPECT_EQ(copy.ldapVersion, NTXDIRConnectInfo::LDAP_V3);
  EXPECT_EQ(kitBytesOf(copy.userPassword), std::string("se\0cret", 7));
  EXPECT_TRUE(copy.userPassword.isSensitiveData());

  NTXDIRConnectInfo::LDAP& self = info;
  // Source and target are the same object here. An assignment that cleared the old password before
  // copying the new one would lose the bytes checked below.
  info = self;
  EXPECT_EQ(std::string(info.userDN.data(), info.userDN.length()), "cn=reader");
  EXPECT_EQ(kitBytesOf(info.userPassword), std::string("se\0cret", 7));

  // Replaces the password alone: the DN stays, and the earlier duplicate must not see the change.
  info.setUserPassword(kitCursor("other"));
  EXPECT_EQ(kitBytesOf(info.userPassword), "other");
  EXPECT_EQ(std::string(info.userDN.data(), info.userDN.length()), "cn=reader");
  EXPECT_EQ(kitBytesOf(copy.userPassword), std::string("se\0cret", 7)) << "the duplicate keeps its own bytes";

  // Begins with values that differ from those in info, so each field compared afterwards can only
  // be right if the assignment copied it.
  NTXDIRConnectInfo::LDAP other("h", 1, "", kitCursor(""), "", nullptr, NTXDIRConnectInfo::LDAP_V2,
                                NTXDIRConnectInfo::LDAP_ERRORS_NONE);
  other = info;
  EXPECT_EQ(other.port, 636);
  EXPECT_EQ(other.initAgent, &agent);
  EXPECT_EQ(other.ldapErrorLevel, NTXDIRConnectInfo::LDAP_ERRORS_ALL);
  EXPECT_EQ(kitBytesOf(other.userPassword), "other");
}

// The directory source adds nothing to its manager's answers; each lookup must arrive as the
// matching call, with the URI passed along whole.
TEST(DirSource, ForwardsToItsManager) {
  const KdbMaterial& m = kdbMaterial();
  FakeContent c;
  c.certs = {{m.caDer, "ca"}};
  std::string message;
  EXPECT_EQ(kitErrorOf([] { NTXDIRDataSource(nullptr); }, &message), 571002);
  {
    NTXDIRDataSource source(new FakeDirManager(c));
    EXPECT_EQ(c.live, 1) << "the source owns the manager it was given";
    const NTXASNx500Name name;
    std::unique_ptr<NTXASNCertificateContainer> cas(source.getCACertificates(name));
    EXPECT_EQ(c.last(), "getCACertificates");
    ASSERT_EQ(cas->size(), 1u);
    EXPECT_EQ(kdbDer(*(*cas)[0]), m.caDer);
    const struct {
      const char* reaches;
      std::function<void()> call;
    } rows[] = {
        {"getUserCertificates", [&] { delete source.getUserCertificates(name); }},
        {"getCRLs", [&] { delete source.getCRLs(name); }},
        {"getARLs", [&] { delete source.getARLs(name); }},
        {"getViaURI(ldap://h/cn=x)", [&] { delete source.getViaURI("ldap://h/cn=x"); }},
    };
    // Only the log is checked for these, since the fake answers the CRL lookups with empty lists.
    for (const auto& r : rows) {
      r.call();
      EXPECT_EQ(c.last(), r.reaches);
    }
    std::unique_ptr<NTXDataSource> copy(source.duplicate());
    // The duplicate has a second manager, yet both write to the same content, so the switch set
    // next affects the copy as well.
    EXPECT_EQ(c.live, 2);
    c.throwFrom = 0;
    EXPECT_EQ(kitErrorOf([&] { delete copy->getCRLs(name); }), 577905) << "manager errors pass through";
    c.throwFrom = -1;
    EXPECT_TRUE(copy->isKindOf("NTXDIRDataSource"));
  }
  // Leaving the scope destroys the copy and then the source, and each must delete its own manager.
  EXPECT_EQ(c.live, 0);
}

}  // namespace
