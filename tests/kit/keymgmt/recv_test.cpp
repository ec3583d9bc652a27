// CA certificates stored, certificates received for pending requests and renewed,
// with certificates signed by openssl for requests the library made.
#include <set>

#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmrecv.h"
#include "kit/keymgmt/ntxkmreq.h"
#include "km_test.h"

namespace {

class KmReceive : public ::testing::Test {
 protected:
  void SetUp() override {
    kmInit();
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(d.file("keys.kdb").c_str(), "recv pw", 0, 1, false, false, &h), 0);
    kitMakeCa(d);
    kitSh(d, "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout x.key "
             "-subj '/CN=Stranger CA' -days 30 -out x.pem");
    subject.commonName = const_cast<char*>("Receiver");
  }
  void TearDown() override { NTXKM_CloseKeyDb(h); }
  int store(const std::string& file, const char* label) {
    const std::string der = kitFile(d, file);
    return NTXKM_StoreCACert(h, reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()), label);
  }
  // A request made by the library, signed by openssl with the CA of ca (days valid).
  std::string issued(const char* label, const std::string& ca, int days, int serial) {
    if (!requested.count(label)) {
      ASSERT_EQ_RETURN(NTXKM_CreateNewCertReqSigExt(h, label, 0, &subject, KM_SIG_ECDSA_SHA256, nullptr, 0,
                                                    d.file(std::string(label) + ".csr").c_str(), nullptr, nullptr));
      requested.insert(label);
    }
    kitSh(d, "openssl x509 -req -in '" + std::string(label) + ".csr' -CA " + ca + ".pem -CAkey " + ca +
                 ".key -set_serial " + std::to_string(serial) + " -days " + std::to_string(days) +
                 " -outform DER -out issued.der");
    return kitFile(d, "issued.der");
  }
  void ASSERT_EQ_RETURN(int rc) { ASSERT_EQ(rc, 0); }
  int receive(const std::string& der, unsigned char setDefault = 0) {
    return NTXKM_ReceiveCert(h, reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()),
                             setDefault);
  }
  std::vector<std::string> list(bool requests) {
    NTXKM_LabelList* l = nullptr;
    EXPECT_EQ(requests ? NTXKM_GetReqKeyDbLabelList(h, &l) : NTXKM_GetKeyDbLabelList(h, &l), 0);
    std::vector<std::string> out;
    for (NTXKM_LabelList* n = l; n; n = n->next) out.push_back(n->label);
    NTXKM_FreeLabelList(l);
    return out;
  }
  KitTempDir d;
  int h = 0;
  _ntxkm_dnitem subject{};
  std::set<std::string> requested;
};

TEST_F(KmReceive, StoreCACertificates) {
  ASSERT_EQ(store("ca.der", "test ca"), 0);
  unsigned char trusted = 0;
  EXPECT_EQ(NTXKM_IsTrusted(h, "test ca", &trusted), 0);
  EXPECT_EQ(trusted, 1);
  EXPECT_EQ(store("ca.der", "test ca"), NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  // A certificate whose issuer the database does not trust is refused.
  const std::string leaf = issued("leaf req", "x", 10, 5);
  EXPECT_NE(NTXKM_StoreCACert(h, reinterpret_cast<const unsigned char*>(leaf.data()), static_cast<int>(leaf.size()),
                              "leaf"),
            0);
  EXPECT_EQ(list(false), (std::vector<std::string>{"test ca"}));
  EXPECT_EQ(NTXKM_StoreCACert(h, nullptr, 5, "x"), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(NTXKM_StoreCACert(h, reinterpret_cast<const unsigned char*>("junk"), 4, "x"), NTXKM_ERR_ASN);
}

TEST_F(KmReceive, ATakenLabelIsFoundOnlyAtTheInsert) {
  ASSERT_EQ(store("ca.der", "test ca"), 0);
  // Bytes that do not decode and a certificate that does not validate fail as such,
  // whatever their label.
  EXPECT_EQ(NTXKM_StoreCACert(h, reinterpret_cast<const unsigned char*>("junk"), 4, "test ca"), NTXKM_ERR_ASN);
  const std::string leaf = issued("leaf req", "x", 10, 5);
  const int fresh = NTXKM_StoreCACert(h, reinterpret_cast<const unsigned char*>(leaf.data()),
                                      static_cast<int>(leaf.size()), "leaf");
  ASSERT_NE(fresh, 0);
  EXPECT_NE(fresh, NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  EXPECT_EQ(NTXKM_StoreCACert(h, reinterpret_cast<const unsigned char*>(leaf.data()), static_cast<int>(leaf.size()),
                              "test ca"),
            fresh);
  EXPECT_EQ(list(false), (std::vector<std::string>{"test ca"}));
}

TEST_F(KmReceive, ReceiveRenewAndDefault) {
  ASSERT_EQ(store("ca.der", "test ca"), 0);
  const std::string first = issued("server", "ca", 10, 100);
  // No pending request has the key of a stranger's certificate.
  const std::string other = kitFile(d, "ca.der");
  EXPECT_EQ(receive(other), NTXKM_ERR_REQKEY_FOR_CERT_NULL);
  ASSERT_EQ(receive(first, 1), 0);
  EXPECT_TRUE(list(true).empty());
  unsigned char present = 0;
  EXPECT_EQ(NTXKM_IsPrivateKeyPresent(h, "server", &present), 0);
  EXPECT_EQ(present, 1);
  _ntxkm_KeyItem* k = nullptr;
  ASSERT_EQ(NTXKM_GetDefaultKeyItem(h, &k), 0);
  ASSERT_NE(k, nullptr);
  EXPECT_STREQ(k->label, "server");
  EXPECT_STREQ(k->certList->item->serialNumber, "64");
  NTXKM_FreeKeyItem(k);
  // A later certificate of the same key renews the entry.
  kitSh(d, "sleep 1");
  const std::string later = issued("server", "ca", 20, 101);
  unsigned char renewal = 9;
  ASSERT_EQ(NTXKM_CheckCertAsRenewal(h, reinterpret_cast<const unsigned char*>(later.data()),
                                     static_cast<int>(later.size()), &renewal),
            0);
  EXPECT_EQ(renewal, 1);
  const std::string shorter = issued("server", "ca", 5, 102);
  ASSERT_EQ(NTXKM_CheckCertAsRenewal(h, reinterpret_cast<const unsigned char*>(shorter.data()),
                                     static_cast<int>(shorter.size()), &renewal),
            0);
  EXPECT_EQ(renewal, 0);
  ASSERT_EQ(NTXKM_RenewCert(h, reinterpret_cast<const unsigned char*>(later.data()), static_cast<int>(later.size())),
            0);
  ASSERT_EQ(NTXKM_GetKeyItemByLabel(h, "server", &k), 0);
  EXPECT_STREQ(k->certList->item->serialNumber, "65");
  EXPECT_EQ(k->isDefault, 1);
  EXPECT_EQ(k->hasPrivateKey, 1);
  NTXKM_FreeKeyItem(k);
  // A renewal is not validated: a certificate of the entry's key by an issuer the
  // database does not trust replaces the certificate all the same.
  const std::string stranger = issued("server", "x", 30, 103);
  EXPECT_EQ(NTXKM_RenewCert(h, reinterpret_cast<const unsigned char*>(stranger.data()),
                            static_cast<int>(stranger.size())),
            0);
  ASSERT_EQ(NTXKM_GetKeyItemByLabel(h, "server", &k), 0);
  EXPECT_STREQ(k->certList->item->serialNumber, "67");
  NTXKM_FreeKeyItem(k);
}

TEST_F(KmReceive, UntrustedIssuerLeavesTheRequest) {
  const std::string cert = issued("pending", "x", 10, 9);
  EXPECT_NE(receive(cert), 0);
  EXPECT_EQ(list(true), (std::vector<std::string>{"pending"}));
  EXPECT_TRUE(list(false).empty());
}

}  // namespace
