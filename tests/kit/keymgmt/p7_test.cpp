// PKCS#7 certificate lists made by openssl in any order come back root first;
// certificate export in both forms; the self-signed question.
#include <sstream>

#include "kit/keymgmt/ntxkmp7.h"
#include "km_test.h"

namespace {

struct P7 {
  KitTempDir d;
};
const P7& p7() {
  static P7* p = [] {
    auto* m = new P7;
    kitSh(m->d,
          "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout r.key -subj '/CN=P7 Root' "
          "-days 30 -addext basicConstraints=critical,CA:TRUE -out root.pem "
          "&& openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout i.key -subj '/CN=P7 Inter' "
          "-out i.csr && printf 'basicConstraints=critical,CA:TRUE\\n' > ca.ext "
          "&& openssl x509 -req -in i.csr -CA root.pem -CAkey r.key -set_serial 2 -days 30 -extfile ca.ext -out inter.pem "
          "&& openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout l.key -subj '/CN=P7 Leaf' "
          "-out l.csr && openssl x509 -req -in l.csr -CA inter.pem -CAkey i.key -set_serial 3 -days 30 -out leaf.pem "
          "&& openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout u.key "
          "-subj '/CN=Unrelated' -days 30 -out other.pem "
          "&& openssl x509 -in root.pem -outform DER -out root.der && openssl x509 -in leaf.pem -outform DER -out leaf.der");
    return m;
  }();
  return *p;
}

std::vector<std::string> chainOf(const std::string& der, int* rc) {
  NTXKM_CertItemList* l = reinterpret_cast<NTXKM_CertItemList*>(1);
  *rc = NTXKM_ExtractCertListFromPKCS7Data(reinterpret_cast<const unsigned char*>(der.data()),
                                           static_cast<int>(der.size()), &l);
  std::vector<std::string> names;
  for (NTXKM_CertItemList* n = l; n; n = n->next) names.push_back(n->item->subject->commonName);
  NTXKM_FreeCertItemList(l);
  return names;
}

TEST(KmPkcs7, ChainsInAnyOrderComeBackRootFirst) {
  kmInit();
  const P7& p = p7();
  const std::vector<std::string> want = {"P7 Root", "P7 Inter", "P7 Leaf"};
  for (const char* order : {"leaf root inter", "root inter leaf", "inter leaf root", "leaf inter root"}) {
    std::string files;
    std::istringstream in(order);
    for (std::string f; in >> f;) files += " -certfile " + f + ".pem";
    kitSh(p.d, "openssl crl2pkcs7 -nocrl" + files + " -outform DER -out chain.p7");
    int rc = -1;
    EXPECT_EQ(chainOf(kitFile(p.d, "chain.p7"), &rc), want) << order;
    EXPECT_EQ(rc, 0) << order;
  }
  kitSh(p.d, "openssl crl2pkcs7 -nocrl -certfile leaf.pem -outform DER -out one.p7");
  int rc = -1;
  EXPECT_EQ(chainOf(kitFile(p.d, "one.p7"), &rc), (std::vector<std::string>{"P7 Leaf"}));
  EXPECT_EQ(rc, 0);
}

TEST(KmPkcs7, RefusedLists) {
  kmInit();
  const P7& p = p7();
  kitSh(p.d, "openssl crl2pkcs7 -nocrl -certfile leaf.pem -certfile other.pem -outform DER -out gap.p7 "
             "&& openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -subj '/CN=Recipient' -days 2 -out rsa.pem "
             "&& echo hello > msg && openssl smime -encrypt -aes128 -in msg -outform DER -out env.p7 rsa.pem "
             "&& openssl crl2pkcs7 -nocrl -outform DER -out none.p7");
  const struct {
    const char* file;
    int rc;
  } cases[] = {{"gap.p7", NTXKM_ERR_INVALID_CERT_CHAIN}, {"env.p7", NTXKM_ERR_INVALID_CERT_CHAIN},
               {"none.p7", NTXKM_ERR_ASN}, {"root.der", NTXKM_ERR_ASN}};
  for (const auto& c : cases) {
    int rc = -1;
    EXPECT_TRUE(chainOf(kitFile(p.d, c.file), &rc).empty()) << c.file;
    EXPECT_EQ(rc, c.rc) << c.file;
  }
  NTXKM_CertItemList* l = nullptr;
  EXPECT_EQ(NTXKM_ExtractCertListFromPKCS7Data(nullptr, 4, &l), NTXKM_ERR_NULL_PARAMETER);
  // No bytes go to the decoder, which refuses them as any data that does not decode.
  const unsigned char byte = 0x30;
  for (int length : {0, -3}) {
    EXPECT_EQ(NTXKM_ExtractCertListFromPKCS7Data(&byte, length, &l), NTXKM_ERR_ASN) << length;
    EXPECT_EQ(l, nullptr);
  }
}

TEST(KmPkcs7, ExportAndSelfSigned) {
  kmInit();
  const P7& p = p7();
  KitTempDir d;
  int h = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(d.file("k.kdb").c_str(), "pw", 0, 1, false, false, &h), 0);
  const std::string root = kitFile(p.d, "root.der");
  kmStoreCertEntry(h, "root", KmCert{root, "", ""}, true);
  ASSERT_EQ(NTXKM_ExportCert(h, "root", d.file("r.der").c_str(), 0), 0);
  EXPECT_EQ(kitReadFile(d.file("r.der")), root);
  ASSERT_EQ(NTXKM_ExportCert(h, "root", d.file("r.pem").c_str(), 1), 0);
  kitSh(d, "openssl x509 -in r.pem -outform DER -out again.der && cmp again.der r.der");
  EXPECT_EQ(kitReadFile(d.file("r.pem")).rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
  EXPECT_EQ(NTXKM_ExportCert(h, "root", d.file("no/dir/r.der").c_str(), 0), NTXKM_ERR_FILE_OPEN_TO_WRITE);
  EXPECT_EQ(NTXKM_ExportCert(h, "root", d.file("no/dir/r.pem").c_str(), 1), NTXKM_ERR_FILE_OPEN_TO_WRITE);
  EXPECT_EQ(NTXKM_ExportCert(h, "nobody", d.file("x").c_str(), 0), NTXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_EQ(NTXKM_ExportCert(0, "root", d.file("x").c_str(), 0), NTXKM_ERR_INVALID_DB_HANDLE);
  unsigned char self = 9;
  EXPECT_EQ(NTXKM_IsSelfSignedCert(reinterpret_cast<const unsigned char*>(root.data()), static_cast<int>(root.size()),
                                   &self),
            0);
  EXPECT_EQ(self, 1);
  const std::string leaf = kitFile(p.d, "leaf.der");
  EXPECT_EQ(NTXKM_IsSelfSignedCert(reinterpret_cast<const unsigned char*>(leaf.data()), static_cast<int>(leaf.size()),
                                   &self),
            0);
  EXPECT_EQ(self, 0);
  unsigned char text[] = "Any text 123";
  NTXKM_A2E(text, 12);
  NTXKM_E2A(text, 12);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "Any text 123");
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
}

}  // namespace
