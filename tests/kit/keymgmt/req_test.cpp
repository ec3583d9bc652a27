// Certificate requests over real key-database and PKCS#12 files, checked by
// openssl req: key sizes and algorithms, signature identifiers and their
// parameters, attributes, the pending entry, labels in use and re-made requests.
#include <string>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmdat.h"
#include "kit/keymgmt/ntxkmdb.h"
#include "kit/keymgmt/ntxkmepki.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmreq.h"
#include "km_test.h"

namespace {

class KmRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    kmInit();
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(d.file("keys.kdb").c_str(), "req pw", 0, 1, false, false, &h), 0);
    subject.commonName = const_cast<char*>("Requester");
    subject.organization = const_cast<char*>("Example, Inc.");
    subject.country = const_cast<char*>("SE");
  }
  void TearDown() override { NTXKM_CloseKeyDb(h); }
  // Creates a request; its DER in out.
  int create(const char* label, int size, int sigAlg, std::string* der = nullptr, const char* file = nullptr,
             const std::string& attributes = "") {
    unsigned char* req = nullptr;
    int n = 0;
    const int rc = NTXKM_CreateNewCertReqSigExt(h, label, size, &subject, sigAlg,
                                                reinterpret_cast<const unsigned char*>(attributes.data()),
                                                static_cast<int>(attributes.size()), file, &req, &n);
    if (der) *der = req ? std::string(reinterpret_cast<char*>(req), n) : "";
    NTXKM_Free(req);
    return rc;
  }
  // openssl's text of a DER request, after it verified the signature.
  std::string text(const std::string& der) {
    kitWriteFile(d.file("r.der"), der);
    return kitSh(d, "openssl req -inform DER -in r.der -verify -noout -text");
  }
  std::string parse(const std::string& der) {
    kitWriteFile(d.file("p.der"), der);
    return kitSh(d, "openssl asn1parse -inform DER -in p.der");
  }
  std::vector<std::string> pending() {
    NTXKM_LabelList* l = nullptr;
    EXPECT_EQ(NTXKM_GetReqKeyDbLabelList(h, &l), 0);
    std::vector<std::string> out;
    for (NTXKM_LabelList* n = l; n; n = n->next) out.push_back(n->label);
    NTXKM_FreeLabelList(l);
    return out;
  }
  KitTempDir d;
  int h = 0;
  _ntxkm_dnitem subject{};
};

TEST_F(KmRequests, DefaultsAreMd5AndA1024BitKey) {
  std::string der;
  ASSERT_EQ(create("rsa default", 0, KM_SIG_SHA256_RSA, &der, d.file("req.pem").c_str()), 0);
  const std::string t = text(der);
  EXPECT_NE(t.find("Public-Key: (1024 bit)"), std::string::npos) << t;
  EXPECT_NE(t.find("sha256WithRSAEncryption"), std::string::npos) << t;
  EXPECT_NE(t.find("O = \"Example, Inc.\""), std::string::npos) << t;
  kitSh(d, "openssl req -in req.pem -verify -noout");
  EXPECT_EQ(kitReadFile(d.file("req.pem")).rfind("-----BEGIN NEW CERTIFICATE REQUEST-----\n", 0), 0u);
  // The entry points without a choice sign with MD5 and RSA (the provider is not the
  // crypto library in FIPS mode).
  unsigned char* req = nullptr;
  int n = 0;
  ASSERT_EQ(NTXKM_CreateNewCertReq(h, "no choice", 0, &subject, nullptr, &req, &n), 0);
  EXPECT_NE(text(std::string(reinterpret_cast<char*>(req), n)).find("md5WithRSAEncryption"), std::string::npos);
  NTXKM_Free(req);
  EXPECT_EQ(pending(), (std::vector<std::string>{"rsa default", "no choice"}));
  // The pending entry as a record, from its key-pair record.
  NTXKM_ReqKeyItem* r = nullptr;
  ASSERT_EQ(NTXKM_GetReqKeyItemByLabel(h, "rsa default", &r), 0);
  EXPECT_STREQ(r->label, "rsa default");
  EXPECT_EQ(r->keySize, 1024);
  EXPECT_STREQ(r->certReq->info->subject->commonName, "Requester");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r->certReq->der), r->certReq->derLength), der);
  // The pending key as the key-pair record stores it, under the database password.
  ASSERT_NE(r->privateKey, nullptr);
  NTXKM_PrivKeyInfoItem* plain = nullptr;
  ASSERT_EQ(NTXKM_GetPrivKeyInfoItemFromEPKIItem(r->privateKey, "req pw", &plain), 0);
  EXPECT_EQ(plain->keySize, 1024u);
  NTXKM_FreePrivKeyInfoItem(plain);
  NTXKM_FreeReqKeyItem(r);
  EXPECT_EQ(NTXKM_GetReqKeyItemByLabel(h, "nobody", &r), NTXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_EQ(r, nullptr);
  // MD5 by number as well.
  ASSERT_EQ(create("md5", 1024, KM_SIG_MD5_RSA, &der), 0);
  EXPECT_NE(parse(der).find(":md5WithRSAEncryption"), std::string::npos);
}

TEST_F(KmRequests, KeySizes) {
  const struct {
    int sigAlg, size, rc;
    const char* shows;
  } cases[] = {
      {KM_SIG_SHA256_RSA, 512, 0, "Public-Key: (512 bit)"}, {KM_SIG_SHA256_RSA, 1023, 0, "Public-Key: (1023 bit)"},
      {KM_SIG_SHA256_RSA, 4097, 41, nullptr}, {KM_SIG_SHA1_RSA, 1024, 0, "Public-Key: (1024 bit)"},
      {KM_SIG_ECDSA_SHA256, 300, 41, nullptr}, {KM_SIG_ECDSA_SHA256, 0, 0, "Public-Key: (256 bit)"},
      {KM_SIG_ECDSA_SHA384, 0, 0, "Public-Key: (384 bit)"}, {KM_SIG_ECDSA_SHA256, 384, 0, "Public-Key: (384 bit)"},
      {0, 0, 65, nullptr}, {7, 0, 65, nullptr}, {19, 0, 65, nullptr},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string der;
    const std::string label = "case " + std::to_string(i++);
    EXPECT_EQ(create(label.c_str(), c.size, c.sigAlg, &der), c.rc) << label;
    if (c.shows) {
      EXPECT_NE(text(der).find(c.shows), std::string::npos) << label;
    }
  }
  // Refused requests store nothing.
  EXPECT_EQ(pending(), (std::vector<std::string>{"case 0", "case 1", "case 3", "case 5", "case 6", "case 7"}));
}

// The request file is written before the key pair is stored: when it cannot be, nothing
// is stored.
TEST_F(KmRequests, AFileThatCannotBeWrittenStoresNothing) {
  std::string der;
  EXPECT_NE(create("no file", 0, KM_SIG_SHA256_RSA, &der, d.file("missing/req.pem").c_str()), 0);
  EXPECT_EQ(pending(), std::vector<std::string>{});
}

// Choice 0 with a key: SHA-1 for RSA (and DSA) keys, SHA-256 for EC keys.
TEST_F(KmRequests, SetAlgIdChoiceZeroFollowsTheKey) {
  // (The provider makes no DSA keys here; a DSA key's row is SHA-1 with DSA.)
  const NTXKRYAlgorithmFactory* f = &DBList_get(h)->dataStore->getAlgorithmFactory();
  const struct {
    int keyOf, size;
    std::string der;
  } rows[] = {
      {KM_SIG_SHA256_RSA, 1024,
       std::string("\x30\x0d\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x05\x05\x00", 15)},
      {KM_SIG_ECDSA_SHA384, 256, std::string("\x30\x0a\x06\x08\x2a\x86\x48\xce\x3d\x04\x03\x02", 12)},
  };
  for (const auto& r : rows) {
    NTXKRYKeyPair pair;
    ASSERT_EQ(KMCMS_GenerateKeyPair(r.keyOf, r.size, f, pair), 0) << r.keyOf;
    NTXASNAlgorithmID id;
    ASSERT_EQ(setAlgId(KM_SIG_FROM_KEY, &pair.getPrivateKey(), id), 0) << r.keyOf;
    const NTXBuffer der = NTXASNUtility::getDEREncoding(id);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(der.getValue()), der.getLength()), r.der) << r.keyOf;
  }
}

// RSA identifiers carry NULL parameters; ECDSA identifiers none (RFC 5758).
TEST_F(KmRequests, SignatureIdentifierParameters) {
  std::string ec, rsa;
  ASSERT_EQ(create("ec", 0, KM_SIG_ECDSA_SHA256, &ec), 0);
  ASSERT_EQ(create("rsa", 1024, KM_SIG_SHA256_RSA, &rsa), 0);
  const std::string ecDump = parse(ec), rsaDump = parse(rsa);
  const auto ecAt = ecDump.rfind(":ecdsa-with-SHA256");
  ASSERT_NE(ecAt, std::string::npos) << ecDump;
  EXPECT_EQ(ecDump.find("NULL", ecAt), std::string::npos) << ecDump;
  const auto rsaAt = rsaDump.rfind(":sha256WithRSAEncryption");
  ASSERT_NE(rsaAt, std::string::npos);
  EXPECT_NE(rsaDump.find("NULL", rsaAt), std::string::npos) << rsaDump;
  // Without attributes the field is the empty [0] set.
  EXPECT_NE(ec.find(std::string("\xA0\x00", 2)), std::string::npos);
}

TEST_F(KmRequests, CallerAttributesAndTheSubjectAsOneOrganization) {
  const unsigned char ext[] = {0xA0, 0x27, 0x30, 0x25, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09,
                               0x0E, 0x31, 0x18, 0x30, 0x16, 0x30, 0x14, 0x06, 0x03, 0x55, 0x1D, 0x11, 0x04, 0x0D,
                               0x30, 0x0B, 0x82, 0x09, 'x',  '.',  'e',  'x',  'a',  'm',  'p',  'l',  'e'};
  subject.organization = const_cast<char*>("a\",O=\"Evil");
  std::string der;
  ASSERT_EQ(create("with san", 0, KM_SIG_ECDSA_SHA256, &der, nullptr,
                   std::string(reinterpret_cast<const char*>(ext), sizeof ext)),
            0);
  const std::string t = text(der);
  EXPECT_NE(t.find("DNS:x.example"), std::string::npos) << t;
  kitWriteFile(d.file("s.der"), der);
  const std::string subjectLine =
      kitSh(d, "openssl req -inform DER -in s.der -noout -subject -nameopt multiline | grep -c organizationName");
  EXPECT_EQ(subjectLine, "1\n");
}

// The attributes come as their SET encoding and go into the request as its [0] field;
// the pending entry's record hands the set back in the same form.
TEST_F(KmRequests, AttributesTravelAsTheirSet) {
  const unsigned char set[] = {0x31, 0x27, 0x30, 0x25, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09,
                               0x0E, 0x31, 0x18, 0x30, 0x16, 0x30, 0x14, 0x06, 0x03, 0x55, 0x1D, 0x11, 0x04, 0x0D,
                               0x30, 0x0B, 0x82, 0x09, 'y',  '.',  'e',  'x',  'a',  'm',  'p',  'l',  'e'};
  std::string der;
  ASSERT_EQ(create("set form", 0, KM_SIG_ECDSA_SHA256, &der, nullptr,
                   std::string(reinterpret_cast<const char*>(set), sizeof set)),
            0);
  const std::string t = text(der);
  EXPECT_NE(t.find("DNS:y.example"), std::string::npos) << t;
  std::string field(reinterpret_cast<const char*>(set), sizeof set);
  field[0] = static_cast<char>(0xA0);
  EXPECT_NE(der.find(field), std::string::npos);
  NTXKM_ReqKeyItem* item = nullptr;
  ASSERT_EQ(NTXKM_GetReqKeyItemByLabel(h, "set form", &item), 0);
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item->certReq, nullptr);
  ASSERT_NE(item->certReq->info, nullptr);
  const NTXKM_CertReqInfoItem* info = item->certReq->info;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info->attributes), info->attributesLength),
            std::string(reinterpret_cast<const char*>(set), sizeof set));
  NTXKM_FreeReqKeyItem(item);
}

TEST_F(KmRequests, LabelsInUseAndArguments) {
  kmStoreCertEntry(h, "a cert", kmMakeCert("Cert"));
  kmStoreKeyEntry(h, "a key", kmMakeCert("Key"));
  ASSERT_EQ(create("a request", 0, KM_SIG_ECDSA_SHA256), 0);
  for (const char* used : {"a cert", "a key", "a request"})
    EXPECT_EQ(create(used, 0, KM_SIG_ECDSA_SHA256), NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL) << used;
  unsigned char* req = nullptr;
  EXPECT_EQ(NTXKM_CreateNewCertReqSigExt(h, "x", 0, &subject, 22, nullptr, 0, nullptr, &req, nullptr),
            NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(NTXKM_CreateNewCertReqSigExt(h, "stored only", 0, &subject, 22, nullptr, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(NTXKM_CreateNewCertReqSigExt(0, "x", 0, &subject, 22, nullptr, 0, nullptr, nullptr, nullptr),
            NTXKM_ERR_INVALID_DB_HANDLE);
  EXPECT_EQ(NTXKM_CreateNewCertReqSigExt(h, "x", 0, nullptr, 22, nullptr, 0, nullptr, nullptr, nullptr),
            NTXKM_ERR_NULL_PARAMETER);
  _ntxkm_dnitem noName{};
  EXPECT_EQ(NTXKM_CreateNewCertReqSigExt(h, "x", 0, &noName, 22, nullptr, 0, nullptr, nullptr, nullptr),
            NTXKM_ERR_DN_CN_NULL);
}

TEST_F(KmRequests, ReCreatedRequests) {
  const KmCert key = kmMakeCert("Held Key");
  kmStoreKeyEntry(h, "held", key);
  kmStoreCertEntry(h, "ca only", kmMakeCert("CA Only"));
  std::string original;
  ASSERT_EQ(create("pending", 0, KM_SIG_ECDSA_SHA256, &original), 0);
  unsigned char* req = nullptr;
  int n = 0;
  ASSERT_EQ(NTXKM_ReCreateCertReqSig(h, "held", KM_SIG_ECDSA_SHA384, d.file("again.pem").c_str(), &req, &n), 0);
  const std::string t = text(std::string(reinterpret_cast<char*>(req), n));
  EXPECT_NE(t.find("CN = Held Key"), std::string::npos) << t;
  EXPECT_NE(t.find("ecdsa-with-SHA384"), std::string::npos) << t;
  NTXKM_Free(req);
  kitSh(d, "openssl req -in again.pem -verify -noout");
  EXPECT_EQ(NTXKM_ReCreateCertReqSig(h, "held", 0, nullptr, &req, &n), NTXKM_ERR_SIGNATURE_ALGORITHM);
  EXPECT_EQ(NTXKM_ReCreateCertReqSig(h, "held", 7, nullptr, &req, &n), NTXKM_ERR_SIGNATURE_ALGORITHM);
  EXPECT_EQ(NTXKM_ReCreateCertReqSig(h, "ca only", 22, nullptr, &req, &n), NTXKM_ERR_REQKEYDB_NULL);
  EXPECT_EQ(NTXKM_ReCreateCertReqSig(h, "held", 22, nullptr, nullptr, nullptr), NTXKM_ERR_NULL_PARAMETER);
  // A pending request is signed again with its own algorithm; the choice is not used.
  ASSERT_EQ(NTXKM_ReCreateCertReqSig(h, "pending", 7, nullptr, &req, &n), 0);
  const std::string again(reinterpret_cast<char*>(req), n);
  NTXKM_Free(req);
  const std::string t2 = text(again);
  EXPECT_NE(t2.find("ecdsa-with-SHA256"), std::string::npos) << t2;
  EXPECT_NE(t2.find("CN = Requester"), std::string::npos) << t2;
  // Nothing was stored.
  EXPECT_EQ(pending(), (std::vector<std::string>{"pending"}));
}

TEST(KmRequestsP12, PendingRequestInAPKCS12File) {
  kmInit();
  KitTempDir d;
  int h = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(d.file("s.p12").c_str(), "p12 pw", 0, 5, false, false, &h), 0);
  _ntxkm_dnitem subject{};
  subject.commonName = const_cast<char*>("P12 Requester");
  unsigned char* req = nullptr;
  int n = 0;
  ASSERT_EQ(NTXKM_CreateNewCertReqSigExt(h, "p12 req", 0, &subject, KM_SIG_ECDSA_SHA256, nullptr, 0, nullptr, &req, &n),
            0);
  kitWriteFile(d.file("r.der"), std::string(reinterpret_cast<char*>(req), n));
  NTXKM_Free(req);
  kitSh(d, "openssl req -inform DER -in r.der -verify -noout");
  NTXKM_LabelList* l = nullptr;
  ASSERT_EQ(NTXKM_GetReqKeyDbLabelList(h, &l), 0);
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(l->label, "p12 req");
  NTXKM_FreeLabelList(l);
  NTXKM_ReqKeyItem* r = nullptr;
  ASSERT_EQ(NTXKM_GetReqKeyItemByLabel(h, "p12 req", &r), 0);
  EXPECT_EQ(r->keySize, 256);
  EXPECT_STREQ(r->certReq->signatureAlgorithmOid, "1.2.840.10045.4.3.2");
  kitWriteFile(d.file("again.der"), std::string(reinterpret_cast<char*>(r->certReq->der), r->certReq->derLength));
  kitSh(d, "openssl req -inform DER -in again.der -verify -noout");
  // A PKCS#12 store hands the pending key out encrypted under its password.
  ASSERT_NE(r->privateKey, nullptr);
  NTXKM_PrivKeyInfoItem* plain = nullptr;
  ASSERT_EQ(NTXKM_GetPrivKeyInfoItemFromEPKIItem(r->privateKey, "p12 pw", &plain), 0);
  EXPECT_STREQ(plain->algorithmOid, "1.2.840.10045.2.1");
  NTXKM_FreePrivKeyInfoItem(plain);
  NTXKM_FreeReqKeyItem(r);
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
}

}  // namespace
