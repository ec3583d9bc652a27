// The API records: initialisers and free functions.  Every record is built with every
// field allocated; the leak checker of the sanitizer build sees anything a free
// function leaves behind.
#include <cstring>

#include "kit/keymgmt/ntxkmdat.h"
#include "km_test.h"

namespace {

char* text(const char* s) { return NTXKM_Strdup(s); }

unsigned char* bytes(uint32_t n) {
  auto* p = static_cast<unsigned char*>(NTXKM_Malloc(n));
  std::memset(p, 0xAB, n);
  return p;
}

template <class T>
T* record() {
  return static_cast<T*>(NTXKM_Calloc(1, sizeof(T)));
}

_ntxkm_dnitem* fullDN() {
  auto* d = record<_ntxkm_dnitem>();
  d->commonName = text("cn");
  d->orgUnit = text("a\\,b,c");
  d->organization = text("o");
  d->locality = text("l");
  d->stateOrProvince = text("st");
  d->postalCode = text("1");
  d->country = text("SE");
  d->email = text("e@x");
  d->domainComponent = text("com,example");
  d->reserved1 = text("r1");
  d->reserved2 = text("r2");
  d->der = bytes(9);
  d->derLength = 9;
  return d;
}

NTXKM_CertItem* fullCert() {
  auto* c = record<NTXKM_CertItem>();
  c->der = bytes(30);
  c->derLength = 30;
  c->serialNumber = text("01ff");
  c->issuer = fullDN();
  c->subject = fullDN();
  c->signature = bytes(8);
  c->signatureLength = 8;
  c->signatureAlgorithm = bytes(5);
  c->signatureAlgorithmLength = 5;
  c->signatureAlgorithmOid = text("1.2.840.113549.1.1.11");
  c->signatureAlgorithmName = text("sha256WithRSAEncryption");
  c->publicKeyInfo = bytes(7);
  c->publicKeyInfoLength = 7;
  c->hasExtensions = 1;
  c->extensions = record<NTXKM_CertExtensions>();
  c->extensions->der = bytes(4);
  c->extensions->derLength = 4;
  for (int i = 0; i < 3; ++i) {
    auto* node = record<NTXKM_CertExtItemList>();
    node->item = record<NTXKM_CertExtItem>();
    node->item->der = bytes(3);
    node->item->derLength = 3;
    node->item->value = bytes(2);
    node->item->valueLength = 2;
    node->item->oid = text("2.5.29.19");
    node->item->oidName = text("basicConstraints");
    node->next = c->extensions->list;
    c->extensions->list = node;
    ++c->extensions->count;
  }
  return c;
}

NTXKM_EPKIItem* fullEPKI() {
  auto* e = record<NTXKM_EPKIItem>();
  e->der = bytes(10);
  e->derLength = 10;
  e->algorithm = bytes(4);
  e->algorithmLength = 4;
  e->algorithmParameters = bytes(2);
  e->algorithmParametersLength = 2;
  e->algorithmOid = text("1.2");
  e->algorithmName = text("pbe");
  return e;
}

TEST(KmRecords, FullRecordsAreFreedWhole) {
  // Key items with a certificate list and a private key, in a list.
  NTXKM_KeyItemList* keys = nullptr;
  for (int i = 0; i < 2; ++i) {
    auto* k = record<_ntxkm_KeyItem>();
    k->label = text("label");
    k->privateKey = fullEPKI();
    k->reservedData = bytes(3);
    k->reservedDataLength = 3;
    k->certList = record<NTXKM_CertItemList>();
    k->certList->item = fullCert();
    auto* node = record<NTXKM_KeyItemList>();
    node->item = k;
    node->next = keys;
    keys = node;
  }
  NTXKM_FreeKeyItemList(keys);
  // A request entry with its request and request info.
  auto* r = record<NTXKM_ReqKeyItem>();
  r->label = text("req");
  r->privateKey = fullEPKI();
  r->certReq = record<NTXKM_CertReqItem>();
  r->certReq->der = bytes(12);
  r->certReq->derLength = 12;
  r->certReq->signature = bytes(4);
  r->certReq->signatureLength = 4;
  r->certReq->signatureAlgorithm = bytes(4);
  r->certReq->signatureAlgorithmLength = 4;
  r->certReq->signatureAlgorithmOid = text("1.2");
  r->certReq->signatureAlgorithmName = text("x");
  r->certReq->info = record<NTXKM_CertReqInfoItem>();
  r->certReq->info->der = bytes(6);
  r->certReq->info->derLength = 6;
  r->certReq->info->subject = fullDN();
  r->certReq->info->publicKeyInfo = bytes(5);
  r->certReq->info->publicKeyInfoLength = 5;
  r->certReq->info->attributes = bytes(2);
  r->certReq->info->attributesLength = 2;
  auto* reqs = record<NTXKM_ReqKeyItemList>();
  reqs->item = r;
  NTXKM_FreeReqKeyItemList(reqs);
  auto* p = record<NTXKM_PrivKeyInfoItem>();
  p->der = bytes(8);
  p->derLength = 8;
  p->algorithm = bytes(3);
  p->algorithmLength = 3;
  p->algorithmOid = text("1.2");
  p->algorithmName = text("rsa");
  p->privateKey = bytes(4);
  p->privateKeyLength = 4;
  p->reservedData = bytes(1);
  p->reservedDataLength = 1;
  NTXKM_FreePrivKeyInfoItem(p);
  // A label list with a node without label.
  auto* l2 = record<NTXKM_LabelList>();
  auto* l1 = record<NTXKM_LabelList>();
  l1->label = text("one");
  l1->next = l2;
  NTXKM_FreeLabelList(l1);
}

TEST(KmRecords, NullsAndPartlyFilledRecords) {
  NTXKM_FreeDNItem(nullptr);
  NTXKM_FreeCertReqInfoItem(nullptr);
  NTXKM_FreeCertReqItem(nullptr);
  NTXKM_FreeCertItem(nullptr);
  NTXKM_FreeCertItemList(nullptr);
  NTXKM_FreePrivKeyInfoItem(nullptr);
  NTXKM_FreeEPKIItem(nullptr);
  NTXKM_FreeKeyItem(nullptr);
  NTXKM_FreeKeyItemList(nullptr);
  NTXKM_FreeReqKeyItem(nullptr);
  NTXKM_FreeReqKeyItemList(nullptr);
  NTXKM_FreeLabelList(nullptr);
  // Only the label and the record.
  auto* k = record<_ntxkm_KeyItem>();
  k->label = text("only");
  NTXKM_FreeKeyItem(k);
  // An empty name record.
  auto* d = record<_ntxkm_dnitem>();
  NTXKM_FreeDNItem(d);
}

TEST(KmRecords, Initialisers) {
  NTXKM_InitDNItem(nullptr);
  NTXKM_CertItem* none = nullptr;
  NTXKM_InitCertItem(&none);
  EXPECT_EQ(none, nullptr);
  NTXKM_CertItem* c = fullCert();
  NTXKM_CertItem saved = *c;
  NTXKM_InitCertItem(&c);
  EXPECT_EQ(c->der, nullptr);
  EXPECT_EQ(c->issuer, nullptr);
  EXPECT_EQ(c->extensions, nullptr);
  // The pointers were cleared, not released: they free whole from the copy.
  *c = saved;
  NTXKM_FreeCertItem(c);
  _ntxkm_KeyItem* k = record<_ntxkm_KeyItem>();
  k->keySize = 2048;
  k->isTrusted = 1;
  NTXKM_InitKeyItem(&k);
  EXPECT_EQ(k->keySize, 0);
  EXPECT_EQ(k->isTrusted, 0);
  NTXKM_FreeKeyItem(k);
  NTXKM_ReqKeyItem* r = record<NTXKM_ReqKeyItem>();
  r->keySize = 1;
  NTXKM_InitReqKeyItem(&r);
  EXPECT_EQ(r->keySize, 0);
  NTXKM_FreeReqKeyItem(r);
  NTXKM_EPKIItem* e = record<NTXKM_EPKIItem>();
  e->derLength = 5;
  NTXKM_InitEPKIItem(&e);
  EXPECT_EQ(e->derLength, 0u);
  NTXKM_FreeEPKIItem(e);
  NTXKM_PrivKeyInfoItem* p = record<NTXKM_PrivKeyInfoItem>();
  p->keyType = 1;
  NTXKM_InitPrivKeyInfoItem(&p);
  EXPECT_EQ(p->keyType, 0);
  NTXKM_FreePrivKeyInfoItem(p);
  // The second name of the name record is the same type.
  NTXKM_DNItem* dn = fullDN();
  NTXKM_FreeDNItem(dn);
}

}  // namespace
