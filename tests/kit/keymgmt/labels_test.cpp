// Entries and labels over real key-database files and PKCS#12 files: label lists,
// trust and default flags, renaming and the questions about one entry.
#include <algorithm>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/keymgmt/ntxkmconv.h"
#include "kit/keymgmt/ntxkmepki.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmrecv.h"
#include "km_test.h"

namespace {

struct Certs {
  KmCert ca1 = kmMakeCert("CA One"), ca2 = kmMakeCert("CA Two"), key1 = kmMakeCert("Key One"),
         key2 = kmMakeCert("Key Two"), sameKey = kmMakeCert("Same Key", key1.keyPem);
};
const Certs& certs() {
  static const Certs* c = new Certs;
  return *c;
}

std::vector<std::string> labels(NTXKM_LabelList* l) {
  std::vector<std::string> out;
  for (; l; l = l->next) out.push_back(l->label);
  return out;
}

class KmLabels : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    kmInit();
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(d.file(GetParam()).c_str(), "label pw", 0, 1, false, false, &h), 0);
  }
  void TearDown() override { NTXKM_CloseKeyDb(h); }
  // The key entry added last, the certificate entries before it.
  void fill() {
    kmStoreCertEntry(h, "ca one", certs().ca1, true);
    kmStoreKeyEntry(h, "key one", certs().key1);
    kmStoreCertEntry(h, "ca two", certs().ca2, false);
  }
  KitTempDir d;
  int h = 0;
};

TEST_P(KmLabels, ListsCertificateEntriesBeforeKeyEntries) {
  NTXKM_LabelList* l = reinterpret_cast<NTXKM_LabelList*>(1);
  ASSERT_EQ(NTXKM_GetKeyDbLabelList(h, &l), 0);
  EXPECT_EQ(l, nullptr);
  fill();
  ASSERT_EQ(NTXKM_GetKeyDbLabelList(h, &l), 0);
  EXPECT_EQ(labels(l), (std::vector<std::string>{"ca one", "ca two", "key one"}));
  NTXKM_FreeLabelList(l);
  ASSERT_EQ(NTXKM_GetReqKeyDbLabelList(h, &l), 0);
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(NTXKM_GetKeyDbLabelList(0, &l), NTXKM_ERR_INVALID_DB_HANDLE);
  EXPECT_EQ(NTXKM_GetKeyDbLabelList(h, nullptr), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(NTXKM_GetKeyDbLabelList(h + 1000, &l), NTXKM_ERR_INVALID_DB_HANDLE);
}

TEST_P(KmLabels, TrustAndPrivateKeyQuestions) {
  // The PKCS#12 store keeps flags of its own (its certificates read back trusted).
  if (std::string(GetParam()) == "keys.p12") GTEST_SKIP() << "flags of the key-database file only";
  fill();
  unsigned char answer = 7;
  EXPECT_EQ(NTXKM_IsTrusted(h, "ca one", &answer), 0);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(NTXKM_IsTrusted(h, "ca two", &answer), 0);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(NTXKM_SetTrustStatus(h, "ca two", 1), 0);
  EXPECT_EQ(NTXKM_IsTrusted(h, "ca two", &answer), 0);
  EXPECT_EQ(answer, 1);
  // Any value but 1 clears the flag.
  EXPECT_EQ(NTXKM_SetTrustStatus(h, "ca two", 2), 0);
  EXPECT_EQ(NTXKM_IsTrusted(h, "ca two", &answer), 0);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(NTXKM_SetTrustStatus(h, "key one", 1), 0);
  EXPECT_EQ(NTXKM_IsTrusted(h, "key one", &answer), 0);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(NTXKM_IsPrivateKeyPresent(h, "key one", &answer), 0);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(NTXKM_IsPrivateKeyPresent(h, "ca one", &answer), 0);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(NTXKM_IsPrivateKeyPresent(h, "nobody", &answer), NTXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_EQ(NTXKM_SetTrustStatus(h, "nobody", 1), NTXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_EQ(NTXKM_IsTrusted(h, nullptr, &answer), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(NTXKM_IsTrusted(0, "ca one", &answer), NTXKM_ERR_INVALID_DB_HANDLE);
}

TEST_P(KmLabels, Renaming) {
  fill();
  EXPECT_EQ(NTXKM_SetKeyLabel(h, "ca one", "ca one"), NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  EXPECT_EQ(NTXKM_SetKeyLabel(h, "ca one", "key one"), NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  EXPECT_EQ(NTXKM_SetKeyLabel(h, "nobody", "x"), NTXKM_ERR_KEY_GET_BY_LABEL);
  ASSERT_EQ(NTXKM_SetKeyLabel(h, "ca one", "root"), 0);
  ASSERT_EQ(NTXKM_SetKeyLabel(h, "key one", "personal"), 0);
  unsigned char answer = 0;
  EXPECT_EQ(NTXKM_IsTrusted(h, "root", &answer), 0);
  EXPECT_EQ(answer, 1);  // the flags go with the entry
  EXPECT_EQ(NTXKM_IsPrivateKeyPresent(h, "personal", &answer), 0);
  EXPECT_EQ(answer, 1);
  NTXKM_LabelList* l = nullptr;
  ASSERT_EQ(NTXKM_GetKeyDbLabelList(h, &l), 0);
  std::vector<std::string> got = labels(l);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"ca two", "personal", "root"}));
  NTXKM_FreeLabelList(l);
}

// A certificate stored under a label in use is refused in either store, and the
// label keeps its certificate.
TEST_P(KmLabels, AStoredCertificateTakesNoLabelInUse) {
  fill();
  const KmCert& other = certs().key2;
  EXPECT_EQ(NTXKM_StoreCACert(h, reinterpret_cast<const unsigned char*>(other.der.data()),
                              static_cast<int>(other.der.size()), "ca one"),
            NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  EXPECT_EQ(NTXKM_StoreCACert(h, reinterpret_cast<const unsigned char*>(other.der.data()),
                              static_cast<int>(other.der.size()), "key one"),
            NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  NTXKM_LabelList* l = nullptr;
  ASSERT_EQ(NTXKM_GetKeyDbLabelList(h, &l), 0);
  EXPECT_EQ(labels(l), (std::vector<std::string>{"ca one", "ca two", "key one"}));
  NTXKM_FreeLabelList(l);
}

TEST_P(KmLabels, DefaultKey) {
  // The PKCS#12 store keeps flags of its own (its certificates read back trusted).
  if (std::string(GetParam()) == "keys.p12") GTEST_SKIP() << "flags of the key-database file only";
  fill();
  kmStoreKeyEntry(h, "key two", certs().key2, true);
  // A new default clears the previous one.
  ASSERT_EQ(NTXKM_SetDefaultKeyByLabel(h, "key one"), 0);
  NTXASNUTF8String one, two;
  KMCMS_ConvertToasn_UTF8String("key one", one);
  KMCMS_ConvertToasn_UTF8String("key two", two);
  NTXDataStore* store = DBList_get(h)->dataStore;
  std::unique_ptr<NTXKeyCertItem> k1(store->getItem(NTXDataStore::KEYCERT_INDEX_LABEL, one));
  std::unique_ptr<NTXKeyCertItem> k2(store->getItem(NTXDataStore::KEYCERT_INDEX_LABEL, two));
  ASSERT_TRUE(k1 && k2);
  EXPECT_TRUE(k1->isDefault());
  EXPECT_FALSE(k2->isDefault());
  ASSERT_EQ(NTXKM_SetDefaultKeyByLabel(h, nullptr), 0);
  k1.reset(store->getItem(NTXDataStore::KEYCERT_INDEX_LABEL, one));
  EXPECT_FALSE(k1->isDefault());
  EXPECT_EQ(NTXKM_SetDefaultKeyByLabel(h, "nobody"), NTXKM_ERR_KEY_GET_BY_LABEL);
}

// The flags and labels survive a close and an open.
TEST_P(KmLabels, ChangesReachTheFile) {
  fill();
  ASSERT_EQ(NTXKM_SetKeyLabel(h, "ca two", "renamed"), 0);
  ASSERT_EQ(NTXKM_SetTrustStatus(h, "renamed", 1), 0);
  ASSERT_EQ(NTXKM_CloseKeyDb(h), 0);
  ASSERT_EQ(NTXKM_OpenKeyDb(d.file(GetParam()).c_str(), "label pw", &h), 0);
  unsigned char answer = 0;
  EXPECT_EQ(NTXKM_IsTrusted(h, "renamed", &answer), 0);
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(KMCMS_IsKeyLabelUsed(DBList_get(h)->dataStore, "key one"));
  EXPECT_FALSE(KMCMS_IsKeyLabelUsed(DBList_get(h)->dataStore, "ca two"));
}

TEST_P(KmLabels, EntriesAsRecords) {
  fill();
  _ntxkm_KeyItem* k = nullptr;
  ASSERT_EQ(NTXKM_GetKeyItemByLabel(h, "key one", &k), 0);
  EXPECT_STREQ(k->label, "key one");
  EXPECT_EQ(k->hasPrivateKey, 1);
  EXPECT_EQ(k->hasCertificate, 1);
  // The key comes along encrypted under the database password.
  ASSERT_NE(k->privateKey, nullptr);
  NTXKM_PrivKeyInfoItem* plain = nullptr;
  ASSERT_EQ(NTXKM_GetPrivKeyInfoItemFromEPKIItem(k->privateKey, "label pw", &plain), 0);
  EXPECT_STREQ(plain->algorithmOid, "1.2.840.10045.2.1");
  EXPECT_EQ(plain->keySize, 256u);
  NTXKM_FreePrivKeyInfoItem(plain);
  plain = nullptr;
  EXPECT_NE(NTXKM_GetPrivKeyInfoItemFromEPKIItem(k->privateKey, "not the pw", &plain), 0);
  EXPECT_EQ(plain, nullptr);
  EXPECT_EQ(k->keySize, 256);
  ASSERT_NE(k->certList, nullptr);
  EXPECT_STREQ(k->certList->item->subject->commonName, "Key One");
  NTXKM_FreeKeyItem(k);
  ASSERT_EQ(NTXKM_GetKeyItemByLabel(h, "ca one", &k), 0);
  EXPECT_EQ(k->hasPrivateKey, 0);
  NTXKM_FreeKeyItem(k);
  EXPECT_EQ(NTXKM_GetKeyItemByLabel(h, "nobody", &k), NTXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_EQ(k, nullptr);
  // A certificate entry with the key entry's public key: only the key entry answers.
  kmStoreCertEntry(h, "same key", certs().sameKey);
  NTXASNx509Certificate cert;
  setDEREncoding(reinterpret_cast<const unsigned char*>(certs().key1.der.data()),
                 static_cast<unsigned>(certs().key1.der.size()), cert);
  const NTXBuffer spki = NTXASNUtility::getDEREncoding(cert.tbsCertificate.subjectPublicKeyInfo);
  NTXKM_KeyItemList* list = nullptr;
  ASSERT_EQ(NTXKM_GetKeyItemsByPublicKey(h, static_cast<int32_t>(spki.getLength()), spki.getValue(), &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->item->label, "key one");
  EXPECT_EQ(list->next, nullptr);
  NTXKM_FreeKeyItemList(list);
  setDEREncoding(reinterpret_cast<const unsigned char*>(certs().ca2.der.data()),
                 static_cast<unsigned>(certs().ca2.der.size()), cert);
  const NTXBuffer caKey = NTXASNUtility::getDEREncoding(cert.tbsCertificate.subjectPublicKeyInfo);
  ASSERT_EQ(NTXKM_GetKeyItemsByPublicKey(h, static_cast<int32_t>(caKey.getLength()), caKey.getValue(), &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->item->label, "ca two");
  NTXKM_FreeKeyItemList(list);
  EXPECT_EQ(NTXKM_GetKeyItemsByPublicKey(h, 4, reinterpret_cast<const unsigned char*>("junk"), &list), NTXKM_ERR_ASN);
  EXPECT_EQ(list, nullptr);
  // No bytes are the decoder's to refuse, as any other key that does not decode.
  for (int32_t length : {0, -5}) {
    EXPECT_EQ(NTXKM_GetKeyItemsByPublicKey(h, length, spki.getValue(), &list), NTXKM_ERR_ASN) << length;
    EXPECT_EQ(list, nullptr);
  }
}

TEST_P(KmLabels, DefaultKeyItem) {
  if (std::string(GetParam()) == "keys.p12") GTEST_SKIP() << "flags of the key-database file only";
  fill();
  _ntxkm_KeyItem* k = reinterpret_cast<_ntxkm_KeyItem*>(1);
  ASSERT_EQ(NTXKM_GetDefaultKeyItem(h, &k), 0);
  EXPECT_EQ(k, nullptr);
  ASSERT_EQ(NTXKM_SetDefaultKeyByLabel(h, "key one"), 0);
  ASSERT_EQ(NTXKM_GetDefaultKeyItem(h, &k), 0);
  ASSERT_NE(k, nullptr);
  EXPECT_STREQ(k->label, "key one");
  EXPECT_EQ(k->isDefault, 1);
  NTXKM_FreeKeyItem(k);
}

TEST_P(KmLabels, StoreLevelEntryLookupsAndKeys) {
  NTXKM_DBEntry* e = DBList_get(h);
  NTXDataStore* store = e->dataStore;
  EXPECT_EQ(KKMCMS_GetFirstKeyCertItem(store), nullptr);
  fill();
  _ntxkm_KeyItem* k = nullptr;
  ASSERT_EQ(KMCMS_GetKeyItemByDSLabel(store, e, "key one", &k), 0);
  EXPECT_STREQ(k->label, "key one");
  EXPECT_EQ(k->hasPrivateKey, 1);
  NTXKM_FreeKeyItem(k);
  ASSERT_EQ(KMCMS_GetKeyItemByDSLabel(store, e, "ca two", &k), 0);
  EXPECT_EQ(k->hasPrivateKey, 0);
  NTXKM_FreeKeyItem(k);
  EXPECT_EQ(KMCMS_GetKeyItemByDSLabel(store, e, "nobody", &k), NTXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_EQ(k, nullptr);
  EXPECT_EQ(KMCMS_GetKeyItemByDSLabel(store, e, nullptr, &k), NTXKM_ERR_NULL_PARAMETER);

  std::unique_ptr<NTXKeyCertItem> first(KKMCMS_GetFirstKeyCertItem(store));
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->getLabelAsString().c_str(), "key one");
  NTXKRYKey pub, priv;
  EXPECT_EQ(KMCMS_getPublicKRYKeyFromStoreItem(pub, *first), 0);
  EXPECT_EQ(KMCMS_getPrivateKRYKeyFromStoreItem(priv, *first), 0);
  NTXASNx509Certificate cert;
  first->getCertificate(cert);
  NTXASNSubjectPublicKeyInfo spki;
  NTXKRYUtility::convertPublicKey(pub, spki);
  EXPECT_EQ(NTXASNObject::compare(spki, cert.tbsCertificate.subjectPublicKeyInfo), 0);
  EXPECT_EQ(priv.getKeyBlob().compare(first->getKey().getKeyBlob()), 0);

  // A certificate entry has a public key only: the private one is left as it was.
  NTXASNUTF8String ca;
  KMCMS_ConvertToasn_UTF8String("ca one", ca);
  std::unique_ptr<NTXCertItem> c(store->getItem(NTXDataStore::CERT_INDEX_LABEL, ca));
  ASSERT_NE(c, nullptr);
  NTXKRYKey caPub, untouched = priv;
  EXPECT_EQ(KMCMS_getPublicKRYKeyFromStoreItem(caPub, *c), 0);
  NTXASNx509Certificate caCert;
  c->getCertificate(caCert);
  NTXASNSubjectPublicKeyInfo caSpki;
  NTXKRYUtility::convertPublicKey(caPub, caSpki);
  EXPECT_EQ(NTXASNObject::compare(caSpki, caCert.tbsCertificate.subjectPublicKeyInfo), 0);
  EXPECT_EQ(KMCMS_getPrivateKRYKeyFromStoreItem(untouched, *c), 0);
  EXPECT_EQ(untouched.getKeyBlob().compare(priv.getKeyBlob()), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, KmLabels, ::testing::Values("keys.kdb", "keys.p12"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param).substr(5);
                         });

}  // namespace
