// The key-database store over a manager: one table of cases run over the in-memory
// manager and over the key database file plug-in loaded by the registry.
#include <functional>

#include "child_util.h"
#include "fake_manager.h"
#include "kit/core/keystore/ntxdbdatastore.h"

namespace {

using CI = NTXDBConnectInfo;
typedef std::function<std::unique_ptr<NTXDBManager>(bool readOnly, const std::string& password)> MakeManager;

template <class List>
std::vector<std::string> labelsOf(List* list) {
  std::unique_ptr<List> own(list);
  std::vector<std::string> out;
  for (uint64_t i = 0; i < own->size(); ++i) out.push_back(kdbLabelOf((*own)[i]));
  return out;
}

void storeCases(MakeManager make) {
  const KdbMaterial& m = kdbMaterial();
  auto manager = make(false, "pw");
  NTXDBDataStore store(*manager, kdbBuf("pw"));
  const NTXASNNull all;
  EXPECT_TRUE(store.isEmpty());
  EXPECT_FALSE(store.isReadOnly());
  EXPECT_FALSE(store.isLoginRequired());
  store.login(kdbBuf("x"));
  store.logout();
  EXPECT_EQ(store.getdbManager(), store.getdbManager());
  EXPECT_TRUE(store.isKindOf("NTXDBDataStore") && store.isKindOf("NTXDataStore"));

  // Certificates and key-and-certificate items share the key table.
  NTXCertItem ca(kdbBuf(m.caDer), kdbBuf("ca"));
  ca.setTrusted(true);
  EXPECT_EQ(store.insertItem(ca), 1);
  EXPECT_FALSE(store.isEmpty());
  const NTXKRYKey key0 = kdbPrivateKey(m.leafKeyP8[0]);
  NTXKeyCertItem pair(key0, kdbBuf(m.leafDer[0]), kdbBuf("pair"));
  pair.setDefault(true);
  EXPECT_EQ(store.insertItem(pair), 1);
  EXPECT_EQ(std::unique_ptr<NTXCertItem>(store.getItem(NTXDataStore::CERT_INDEX_LABEL, *kdbUtf8("pair"))), nullptr);
  std::unique_ptr<NTXKeyCertItem> got(store.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, *kdbUtf8("pair")));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->getKey().getKeyBlob().compare(key0.getKeyBlob()), 0) << "the private key decrypts";
  EXPECT_TRUE(got->isDefault());
  std::unique_ptr<NTXCertItem> gotCa(store.getItem(NTXDataStore::CERT_INDEX_LABEL, *kdbUtf8("ca")));
  ASSERT_NE(gotCa, nullptr);
  EXPECT_TRUE(gotCa->isTrusted());
  EXPECT_EQ(store.getItemCount(NTXDataStore::CERT_INDEX_ALL, all), 2u);
  EXPECT_EQ(store.getItemCount(NTXDataStore::KEYCERT_INDEX_ALL, all), 2u);
  EXPECT_EQ(labelsOf(store.getItems(NTXDataStore::CERT_INDEX_ALL, all)), std::vector<std::string>{"ca"});
  EXPECT_EQ(labelsOf(store.getItems(NTXDataStore::KEYCERT_INDEX_ALL, all)), std::vector<std::string>{"pair"});
  {
    std::unique_ptr<NTXDataStore::Iterator> it(store.getCertIterator());
    std::unique_ptr<NTXCertItem> first(store.getNextCertItem(*it));
    EXPECT_EQ(kdbLabelOf(first.get()), "ca");
    EXPECT_EQ(std::unique_ptr<NTXCertItem>(store.getNextCertItem(*it)), nullptr);
    std::unique_ptr<NTXDataStore::Iterator> kit(store.getKeyCertIterator());
    std::unique_ptr<NTXKeyCertItem> k(store.getNextKeyCertItem(*kit));
    EXPECT_EQ(kdbLabelOf(k.get()), "pair");
    EXPECT_EQ(std::unique_ptr<NTXKeyCertItem>(store.getNextKeyCertItem(*kit)), nullptr);
    NTXDataStore::Iterator foreign;
    std::string message;
    EXPECT_EQ(kitErrorOf([&] { store.getNextCrlItem(foreign); }, &message), NTX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(message, "The iterator is not compatible with the function");
  }
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { store.getItem(NTXDataStore::CERT_INDEX_LABEL, all); }, &message),
            NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "asnObj type does not match index type - NTXASNUTF8String");

  // A certificate item deletes a certificate-only record alone.
  NTXCertItem sameCertificate(kdbBuf(m.leafDer[0]), kdbBuf("x"));
  EXPECT_EQ(store.deleteItem(sameCertificate), 0);
  EXPECT_NE(std::unique_ptr<NTXKeyCertItem>(store.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, *kdbUtf8("pair"))),
            nullptr);

  // An update that fails leaves the old item; one that succeeds replaces it.
  NTXCertItem l1(kdbBuf(m.leafDer[1]), kdbBuf("l1"));
  EXPECT_EQ(store.insertItem(l1), 1);
  NTXCertItem clash(kdbBuf(m.leafDer[2]), kdbBuf("ca"));
  EXPECT_EQ(kitErrorOf([&] { store.updateItem(l1, clash); }), NTXDB_ERR_DUP_UNIQUE_KEY_LABEL);
  EXPECT_NE(std::unique_ptr<NTXCertItem>(store.getItem(NTXDataStore::CERT_INDEX_LABEL, *kdbUtf8("l1"))), nullptr);
  NTXCertItem renamed(kdbBuf(m.leafDer[1]), kdbBuf("l1b"));
  EXPECT_EQ(store.updateItem(l1, renamed), 1);
  EXPECT_EQ(std::unique_ptr<NTXCertItem>(store.getItem(NTXDataStore::CERT_INDEX_LABEL, *kdbUtf8("l1"))), nullptr);
  EXPECT_NE(std::unique_ptr<NTXCertItem>(store.getItem(NTXDataStore::CERT_INDEX_LABEL, *kdbUtf8("l1b"))), nullptr);
  // Items are matched by their certificate: the old item still finds the new record.
  EXPECT_EQ(store.updateItem(l1, renamed), 1);
  EXPECT_EQ(store.deleteItem(renamed), 1);

  // Requests: by subject, then answered by a certificate.
  NTXKeyCertReqItem reqA(kdbPublicKey(m.leafDer[2]), kdbPrivateKey(m.leafKeyP8[2]),
                         kdbDecode<NTXASNx509Certificate>(m.leafDer[2])->tbsCertificate.subject, *kdbUtf8("req-a"));
  NTXKeyCertReqItem reqB(kdbPublicKey(m.leafDer[3]), kdbPrivateKey(m.leafKeyP8[3]),
                         kdbDecode<NTXASNx509Certificate>(m.leafDer[3])->tbsCertificate.subject, *kdbUtf8("req-b"));
  EXPECT_EQ(store.insertItem(reqA), 1);
  EXPECT_EQ(store.insertItem(reqB), 1);
  const auto subjectA = kdbDecode<NTXASNx509Certificate>(m.leafDer[2]);
  EXPECT_EQ(labelsOf(store.getItems(NTXDataStore::KEYCERTREQ_INDEX_SUBJECT_NAME, subjectA->tbsCertificate.subject)),
            std::vector<std::string>{"req-a"});
  EXPECT_EQ(store.getItemCount(NTXDataStore::KEYCERTREQ_INDEX_SUBJECT_NAME, subjectA->tbsCertificate.subject), 1u);
  EXPECT_EQ(store.getItemCount(NTXDataStore::KEYCERTREQ_INDEX_ALL, all), 2u);
  std::unique_ptr<NTXKeyCertReqItem> storedA(store.getItem(NTXDataStore::KEYCERTREQ_INDEX_LABEL, *kdbUtf8("req-a")));
  ASSERT_NE(storedA, nullptr);
  NTXASNCertificationRequest request;
  storedA->getCertificationRequest(request);
  EXPECT_TRUE(NTXKRYUtility::isCertReqSigned(request, nullptr)) << "stored signed";
  NTXCertItem issued(kdbBuf(m.leafDer[2]), kdbBuf("issued"));
  EXPECT_EQ(store.updateItem(*storedA, issued), 1);
  EXPECT_EQ(std::unique_ptr<NTXKeyCertReqItem>(store.getItem(NTXDataStore::KEYCERTREQ_INDEX_LABEL, *kdbUtf8("req-a"))),
            nullptr);
  std::unique_ptr<NTXKeyCertItem> answered(store.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, *kdbUtf8("issued")));
  ASSERT_NE(answered, nullptr);
  EXPECT_EQ(answered->getKey().getKeyBlob().compare(kdbPrivateKey(m.leafKeyP8[2]).getKeyBlob()), 0);
  // A certificate for a request the store does not hold: the key is written all the
  // same, and the answer is the request's removal, which found nothing.
  NTXKeyCertReqItem unstored(kdbPublicKey(m.leafDer[4]), kdbPrivateKey(m.leafKeyP8[4]),
                             kdbDecode<NTXASNx509Certificate>(m.leafDer[4])->tbsCertificate.subject, *kdbUtf8("req-x"));
  EXPECT_EQ(store.updateItem(unstored, NTXCertItem(kdbBuf(m.leafDer[4]), kdbBuf("orphan"))), 0);
  EXPECT_NE(std::unique_ptr<NTXKeyCertItem>(store.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, *kdbUtf8("orphan"))),
            nullptr);
  EXPECT_EQ(store.deleteItem(*std::unique_ptr<NTXKeyCertItem>(
                store.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, *kdbUtf8("orphan")))),
            1);

  // CRLs.
  const auto crl = kdbDecode<NTXASNCertificateList>(m.crlDer[0]);
  NTXCrlItem crlItem(*crl, kdbBuf("crl"));
  EXPECT_EQ(store.insertItem(crlItem), 1);
  EXPECT_EQ(labelsOf(store.getItems(NTXDataStore::CRL_INDEX_ISSUER_NAME, crl->tbsCertList.issuer)),
            std::vector<std::string>{"crl"});
  EXPECT_EQ(kdbLabelOf(std::unique_ptr<NTXCrlItem>(store.getItem(NTXDataStore::CRL_INDEX_SIGNATURE, crl->signatureValue)).get()),
            "crl");

  // A password change re-encrypts every private key: a store with the new password
  // reads them all, one with the old none.
  store.setPassword(kdbBuf("pw"), kdbBuf("pw2"));
  NTXDBDataStore renewed(*store.getdbManager(), kdbBuf("pw2"));
  EXPECT_EQ(labelsOf(renewed.getItems(NTXDataStore::KEYCERT_INDEX_ALL, all)),
            (std::vector<std::string>{"pair", "issued"}));
  EXPECT_EQ(labelsOf(renewed.getItems(NTXDataStore::KEYCERTREQ_INDEX_ALL, all)), std::vector<std::string>{"req-b"});
  NTXDBDataStore stale(*store.getdbManager(), kdbBuf("pw"));
  EXPECT_NE(kitErrorOf([&] { delete stale.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, *kdbUtf8("pair")); }), 0);
  EXPECT_EQ(store.deleteItem(crlItem), 1);

  // The provider: the default until one is given; a copy starts without one.
  EXPECT_EQ(&store.getAlgorithmFactory(), &NTXKRYUtility::getDefaultAlgorithmFactory());
  NTXKRYAlgorithmFactory* mine = NTXKRYUtility::getDefaultAlgorithmFactory().duplicate();
  store.setAlgorithmFactory(mine);
  store.setAlgorithmFactory(mine);
  EXPECT_EQ(&store.getAlgorithmFactory(), mine);
  std::unique_ptr<NTXDataStore> copy(store.duplicate());
  EXPECT_EQ(&copy->getAlgorithmFactory(), &NTXKRYUtility::getDefaultAlgorithmFactory());
  store.setAlgorithmFactory(nullptr);
  EXPECT_EQ(&store.getAlgorithmFactory(), &NTXKRYUtility::getDefaultAlgorithmFactory());

  // Read-only connection: the store is never read-only itself, the manager refuses
  // the changes.
  auto ro = make(true, "pw2");
  NTXDBDataStore reader(*ro, kdbBuf("pw2"));
  EXPECT_FALSE(reader.isReadOnly());
  EXPECT_EQ(kitErrorOf([&] { reader.insertItem(ca); }), NTX_ERR_NOT_SUPPORTED);
  EXPECT_EQ(labelsOf(reader.getItems(NTXDataStore::CERT_INDEX_ALL, all)), std::vector<std::string>{"ca"});
}

TEST(KdbStoreLayout, OverTheMemoryManager) {
  auto tables = std::make_shared<FakeDBManager::Tables>();
  storeCases([tables](bool readOnly, const std::string&) {
    return std::unique_ptr<NTXDBManager>(
        new FakeDBManager(tables, readOnly ? CI::READ_ONLY : CI::READ_WRITE));
  });
}

TEST(KdbStoreLayout, OverThePlugin) {
  const std::string base = layoutDir() + "/db";
  bool created = false;
  storeCases([&](bool readOnly, const std::string& password) {
    const CI::ConnectType type = created ? CI::OPEN : CI::CREATE;
    created = true;
    return kdbConnect(base, password, type, readOnly ? CI::READ_ONLY : CI::READ_WRITE);
  });
  // The files hold the new password.
  EXPECT_EQ(kdbConnectCode(base, "pw2", CI::OPEN), 0);
}

}  // namespace
