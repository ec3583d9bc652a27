// The token stores over a real token (SoftHSM2, set up by the parent with
// softhsm2-util and pkcs11-tool) through the PKCS#11 plug-in loaded by the registry:
// the slot data store, the shared login, the slot trust points and certificate source,
// the composite's token attach, and what pkcs11-tool sees of the stores' changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/keystore/ntxpkcs11datasource.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/keystore/ntxslotdatastore.h"
#include "kit/core/keystore/ntxslottrustpoints.h"
#include "kit_layout_child.h"

namespace {

using DS = NTXDataStore;

std::string tokenModule() {
  const char* m = std::getenv("NTXKIT_P11_MODULE");
  return m ? m : "";
}

std::string tokenFile(const std::string& name) { return kitReadFile(layoutDir() + "/" + name); }

NTXBuffer tokenBuf(const std::string& s) { return NTXBuffer(s.data(), s.size()); }

std::string tokenBytes(const NTXBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength()); }

// pkcs11-tool on the token, its output.
std::string tokenTool(const std::string& args) {
  int status = 0;
  const std::string out = kitRun("pkcs11-tool --module '" + tokenModule() + "' --token-label t --login --pin 1234 " +
                                     args + " 2>&1",
                                 &status);
  EXPECT_EQ(status, 0) << args << "\n" << out;
  return out;
}

// The slot whose token is labelled "t".
struct TokenSlot {
  explicit TokenSlot(int sessionType) : manager(NTXPKCS11Manager::connectPKCS11(tokenModule().c_str())) {
    std::vector<unsigned long> ids;
    manager->getSlotIds(ids);
    EXPECT_EQ(manager->getSlotCount(), ids.size());
    for (unsigned long id : ids) {
      std::unique_ptr<NTXSlotManager> s(manager->getSlotManager(id, sessionType));
      if (s->isTokenPresent() && std::string(s->getLabel().c_str()) == "t") {
        slot = std::move(s);
        break;
      }
    }
    EXPECT_NE(slot, nullptr) << "no token labelled t";
  }
  std::unique_ptr<NTXPKCS11Manager> manager;
  std::unique_ptr<NTXSlotManager> slot;
};

std::unique_ptr<NTXASNUTF8String> tokenUtf8(const std::string& text) {
  std::unique_ptr<NTXASNUTF8String> s(new NTXASNUTF8String);
  s->set_value(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
  return s;
}

// The labels of a list (deleted), sorted: the module chooses the order.
template <class List>
std::vector<std::string> tokenLabels(List* list) {
  std::unique_ptr<List> own(list);
  std::vector<std::string> out;
  for (uint64_t i = 0; i < own->size(); ++i) out.push_back((*own)[i]->getLabelAsString().c_str());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(StoreP11Layout, TheSlotStoreListsReadsInsertsAndDeletes) {
  TokenSlot token(1);
  ASSERT_NE(token.slot, nullptr);
  NTXSlotDataStore store(*token.slot);
  const NTXASNNull all;
  EXPECT_EQ(std::string(store.getLabel().c_str()), "t");
  EXPECT_FALSE(store.isReadOnly());
  EXPECT_TRUE(store.isLoginRequired());
  EXPECT_FALSE(store.isEmpty()) << "its certificates are public";
  EXPECT_EQ(tokenLabels(store.getItems(DS::CERT_INDEX_ALL, all)), (std::vector<std::string>{"ca", "pair"}));
  std::string message, instance;
  EXPECT_EQ(kitErrorOf([&] { delete store.getItems(DS::KEYCERT_INDEX_ALL, all); }, &message, &instance), 577007);
  EXPECT_EQ(message, "Login is required to access private keys");

  // A wrong PIN.
  EXPECT_EQ(kitErrorOf([&] { store.login(tokenBuf("0000")); }, &message, &instance), 577014);
  EXPECT_EQ(instance, "NTXPKCS11Exception");
  EXPECT_EQ(message, "C_Login");
  store.login(tokenBuf("1234"));
  EXPECT_FALSE(store.isLoginRequired());

  // The pair: its private key is a reference record of the token's label and CKA_ID.
  std::unique_ptr<NTXKeyCertItemContainer> pairs(store.getItems(DS::KEYCERT_INDEX_ALL, all));
  ASSERT_EQ(pairs->size(), 1u);
  const NTXKeyCertItem& pair = *(*pairs)[0];
  EXPECT_EQ(std::string(pair.getLabelAsString().c_str()), "pair");
  EXPECT_EQ(tokenBytes(pair.getCertificateDER()), tokenFile("rsa.der"));
  const NTXKRYKey key = pair.getKey();
  EXPECT_EQ(key.getFormat(), NTXKRYKey::FORMAT_PKCS11);
  EXPECT_EQ(key.getType(), NTXKRYKey::TYPE_PRIVATE);
  EXPECT_EQ(key.getAlgorithm(), NTXKRYKey::ALGORITHM_RSA);
  const NTXPKCS11ASNKeyRecord record(key.getKeyBlob());
  EXPECT_EQ(std::string(record.getTokenLabel().c_str()), "t");
  EXPECT_EQ(record.getKeySize(), 2048u);
  const std::string listing = tokenTool("--list-objects --type privkey");
  std::string id = kitHex(tokenBytes(record.getObjectId()));
  for (char& ch : id) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  id.erase(std::remove(id.begin(), id.end(), ' '), id.end());
  EXPECT_NE(listing.find("ID:         " + id), std::string::npos) << id << "\n" << listing;

  // The certificate by label, as pkcs11-tool reads it.
  std::unique_ptr<NTXCertItem> ca(store.getItem(DS::CERT_INDEX_LABEL, *tokenUtf8("ca")));
  ASSERT_NE(ca, nullptr);
  tokenTool("--read-object --type cert --label ca --output-file '" + layoutDir() + "/read-ca.der'");
  EXPECT_EQ(tokenBytes(ca->getCertificateDER()), tokenFile("read-ca.der"));
  std::unique_ptr<NTXKeyCertItem> byLabel(store.getItem(DS::KEYCERT_INDEX_LABEL, *tokenUtf8("pair")));
  EXPECT_NE(byLabel, nullptr);

  // A certificate in and out again, as pkcs11-tool sees it.
  const NTXCertItem added(tokenBuf(tokenFile("leaf.der")), tokenBuf("added"));
  EXPECT_EQ(store.insertItem(added), 1);
  EXPECT_NE(tokenTool("--list-objects --type cert").find("label:      added"), std::string::npos);
  EXPECT_EQ(kitErrorOf([&] { store.insertItem(added); }), 577009) << "the label is taken";
  EXPECT_EQ(store.deleteItem(added), 1);
  EXPECT_EQ(tokenTool("--list-objects --type cert").find("label:      added"), std::string::npos);
  EXPECT_EQ(store.deleteItem(added), 0);

  // Iterators of the store, and the CRL answers that never reach the token.
  std::unique_ptr<DS::Iterator> it(store.getCertIterator());
  std::vector<std::string> walked;
  while (NTXCertItem* c = store.getNextCertItem(*it)) {
    walked.push_back(c->getLabelAsString().c_str());
    delete c;
  }
  // The pair's certificate is walked with the pairs, not among the certificates.
  std::sort(walked.begin(), walked.end());
  EXPECT_EQ(walked, (std::vector<std::string>{"ca"}));
  std::unique_ptr<DS::Iterator> pairIt(store.getKeyCertIterator());
  EXPECT_EQ(kitErrorOf([&] { delete store.getNextCertItem(*pairIt); }), 571002);
  EXPECT_EQ(std::unique_ptr<NTXCrlItemContainer>(store.getItems(DS::CRL_INDEX_ALL, all))->size(), 0u);
  store.logout();
  EXPECT_TRUE(store.isLoginRequired());
}

TEST(StoreP11Layout, DuplicatesShareOneLogin) {
  TokenSlot token(0);
  ASSERT_NE(token.slot, nullptr);
  std::unique_ptr<NTXSlotManager> other(token.slot->duplicate());
  std::unique_ptr<NTXSlotDataStore> store(new NTXSlotDataStore(*token.slot));
  std::unique_ptr<NTXDataStore> copy(store->duplicate());
  EXPECT_TRUE(other->isLoginRequired());
  token.slot->login(tokenBuf("1234"));
  EXPECT_FALSE(other->isLoginRequired());
  EXPECT_FALSE(copy->isLoginRequired());
  // Deleting one store leaves the other and the caller's slot manager working.
  store.reset();
  const NTXASNNull all;
  EXPECT_EQ(copy->getItemCount(DS::KEYCERT_INDEX_ALL, all), 1u);
  copy->logout();
  EXPECT_TRUE(token.slot->isLoginRequired());
  // A read-only session refuses changes.
  copy->login(tokenBuf("1234"));
  EXPECT_EQ(kitErrorOf([&] { copy->insertItem(NTXCertItem(tokenBuf(tokenFile("leaf.der")), tokenBuf("x"))); }),
            577007);
}

TEST(StoreP11Layout, TrustPointsAndTheCertificateSource) {
  TokenSlot token(0);
  ASSERT_NE(token.slot, nullptr);
  NTXSlotTrustPoints points(*token.slot, nullptr);
  const NTXASNx500Name empty;
  std::unique_ptr<NTXASNCertificateContainer> anchors(points.getCACertificates(empty));
  ASSERT_EQ(anchors->size(), 1u) << "the CA, not the leaf it signed";
  EXPECT_EQ(tokenBytes(NTXASNUtility::getDEREncoding(*(*anchors)[0])), tokenFile("ca.der"));
  NTXASNx509Certificate leaf;
  NTXASNUtility::setDEREncoding(tokenBuf(tokenFile("rsa.der")).get(), leaf);
  EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(points.getCACertificates(leaf.tbsCertificate.subject))->size(),
            0u);
  EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(points.getCACertificates(leaf.tbsCertificate.issuer))->size(),
            1u);

  NTXPKCS11DataSource source(token.slot->duplicate());
  EXPECT_EQ(std::unique_ptr<NTXASNCertificateContainer>(source.getCACertificates(empty))->size(), 2u);
  std::unique_ptr<NTXASNCertificateContainer> users(source.getUserCertificates(leaf.tbsCertificate.subject));
  ASSERT_EQ(users->size(), 1u);
  EXPECT_EQ(tokenBytes(NTXASNUtility::getDEREncoding(*(*users)[0])), tokenFile("rsa.der"));
  EXPECT_EQ(std::unique_ptr<NTXASNCRLContainer>(source.getCRLs(empty))->size(), 0u);
}

TEST(StoreP11Layout, TheCompositeAttachesTokensThroughTheSlotManager) {
  LayoutTrace trace;
  NTXKRYCompositeAlgorithmFactory c;
  std::string message;
  // A wrong PIN: the login happens and fails; nothing is attached.
  TokenSlot token(0);
  ASSERT_NE(token.slot, nullptr);
  const unsigned long slotId = token.slot->getSlotId();
  EXPECT_EQ(kitErrorOf([&] { c.attachImpl(NTXKRYAttachInfo::PKCS11(tokenModule().c_str(), slotId, tokenBuf("0"))); },
                       &message),
            577014);
  EXPECT_EQ(c.getAttributes().getAttachedCount(), 0u);
  // The right one: the slot manager's token provider is attached.
  const NTXKRYAlgorithmFactory* attached = nullptr;
  EXPECT_EQ(kitErrorOf([&] {
              attached = c.attachImpl(NTXKRYAttachInfo::PKCS11(tokenModule().c_str(), slotId, tokenBuf("1234")));
            }, &message),
            0) << message;
  ASSERT_NE(attached, nullptr);
  EXPECT_TRUE(attached->isKindOf("PKCS11KRYAlgorithmFactory"));
  EXPECT_EQ(c.getAttributes().getAttachedCount(), 1u);
}

}  // namespace
