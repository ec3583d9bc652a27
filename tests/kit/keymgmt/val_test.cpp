// Validation of openssl-made chains against the trusted certificates of real key
// databases (and of a secondary database), the certificate list format and its limits.
#include "kit/keymgmt/ntxkmval.h"
#include "core/keystore/fake_stores.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/val/ntxvalmanager.h"
#include "km_test.h"

namespace {

// Validates certificate lists end to end: openssl makes the certificates once, entry() packs them
// into the list format, and the fixture passes the list to the library with a fresh key database.
// Trust comes from certificates stored in that database or in its linked secondary, never from the
// list itself. Most cases first show a refusal, then store or link a root and show the same list
// accepted. The last test builds a validation manager directly from hand-made table entries.
struct Chain {
  KitTempDir d;
  std::string ca, leaf, otherLeaf, root;
};
// The certificates are made on the first call and shared by the later ones. The object is never
// deleted, so the reference stays good until the process ends.
const Chain& chain() {
  static Chain* c = [] {
    auto* m = new Chain;
    kitMakeCa(m->d);
    // One request is signed twice, by the CA with serial 7 and by Other Root with serial 8. The
    // two leaves share subject and key and differ in their issuer.
    kitSh(m->d, "openssl ecparam -name prime256v1 -genkey -noout -out l.key && openssl req -new -key l.key "
                "-subj '/CN=Leaf' -out l.csr && openssl x509 -req -in l.csr -CA ca.pem -CAkey ca.key -set_serial 7 "
                "-days 30 -outform DER -out leaf.der "
                "&& openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout o.key "
                "-subj '/CN=Other Root' -days 30 -addext basicConstraints=critical,CA:TRUE -out o.pem "
                "&& openssl x509 -in o.pem -outform DER -out root.der "
                "&& openssl x509 -req -in l.csr -CA o.pem -CAkey o.key -set_serial 8 -days 30 -outform DER "
                "-out other.der");
    m->ca = kitFile(m->d, "ca.der");
    m->leaf = kitFile(m->d, "leaf.der");
    m->otherLeaf = kitFile(m->d, "other.der");
    m->root = kitFile(m->d, "root.der");
    return m;
  }();
  return *c;
}

// Puts a three-byte length, high byte first, before the certificate: 700 bytes are 0x0002BC, so
// the prefix is 00 02 BC.
std::string entry(const std::string& der) {
  std::string e(3, '\0');
  e[0] = static_cast<char>(der.size() >> 16);
  e[1] = static_cast<char>(der.size() >> 8);
  e[2] = static_cast<char>(der.size());
  return e + der;
}

class KmValidate : public ::testing::Test {
 protected:
  void SetUp() override {
    kmInit();
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(d.file("a.kdb").c_str(), "pw", 0, 1, false, false, &h), 0);
  }
  void TearDown() override { NTXKM_CloseKeyDb(h); }
  // The size is passed on explicitly because the list holds zero bytes. The result pointer goes
  // through untouched, so a test can hand in null.
  int validate(int handle, const std::string& list, unsigned char* valid) {
    return NTXKM_ValidateCertChain(handle, reinterpret_cast<const unsigned char*>(list.data()),
                                   static_cast<int>(list.size()), valid);
  }
  KitTempDir d;
  int h = 0;
};

TEST_F(KmValidate, LeafOfATrustedCa) {
  const Chain& c = chain();
  // The value 9 is neither answer, so reading 0 afterwards shows that a failing call writes the
  // result too.
  unsigned char valid = 9;
  EXPECT_NE(validate(h, entry(c.leaf), &valid), 0);
  EXPECT_EQ(valid, 0);
  kmStoreCertEntry(h, "ca", KmCert{c.ca, "", ""}, true);
  EXPECT_EQ(validate(h, entry(c.leaf), &valid), 0);
  EXPECT_EQ(valid, 1);
  // Extra certificates after the target are offered for the chain.
  EXPECT_EQ(validate(h, entry(c.leaf) + entry(c.root), &valid), 0);
  // The added root did not issue this leaf; it is not needed, and it must do no harm.
  EXPECT_EQ(valid, 1);
  // A leaf of another root does not validate.
  EXPECT_NE(validate(h, entry(c.otherLeaf), &valid), 0);
  // The result falls back from 1 to 0, so nothing is left over from the earlier success.
  EXPECT_EQ(valid, 0);
}

TEST_F(KmValidate, SelfSignedTargetMustBeStored) {
  const Chain& c = chain();
  unsigned char valid = 9;
  // Standing in the list does not make a root its own anchor, although its signature verifies with
  // its own key.
  const int rc = validate(h, entry(c.root), &valid);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(valid, 0);
  kmStoreCertEntry(h, "root", KmCert{c.root, "", ""}, true);
  EXPECT_EQ(validate(h, entry(c.root), &valid), 0);
  EXPECT_EQ(valid, 1);
}

TEST_F(KmValidate, SecondaryDatabaseTrustedCertificates) {
  const Chain& c = chain();
  int h2 = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(d.file("b.kdb").c_str(), "pw", 0, 1, false, false, &h2), 0);
  kmStoreCertEntry(h2, "ca", KmCert{c.ca, "", ""}, true);
  unsigned char valid = 0;
  // The second database is open and holds the CA, but it counts only once it is linked.
  EXPECT_NE(validate(h, entry(c.leaf), &valid), 0);
  ASSERT_EQ(NTXKM_SetSecondaryKeyDb(h, h2), 0);
  EXPECT_EQ(validate(h, entry(c.leaf), &valid), 0);
  EXPECT_EQ(valid, 1);
  // Closed secondary: its certificates are gone again.
  EXPECT_EQ(NTXKM_CloseKeyDb(h2), 0);
  // Closing the secondary also breaks the link, and the first database stays usable without it.
  EXPECT_NE(validate(h, entry(c.leaf), &valid), 0);
  EXPECT_EQ(valid, 0);
}

TEST_F(KmValidate, ListFormatAndArguments) {
  const Chain& c = chain();
  kmStoreCertEntry(h, "ca", KmCert{c.ca, "", ""}, true);
  unsigned char valid = 9;
  // The handle is judged before the list: with a bad handle and an empty list, the handle's error
  // is returned.
  EXPECT_EQ(validate(0, "", &valid), NTXKM_ERR_INVALID_DB_HANDLE);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(NTXKM_ValidateCertChain(h, nullptr, 10, &valid), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(validate(h, entry(c.leaf), nullptr), NTXKM_ERR_NULL_PARAMETER);
  EXPECT_EQ(validate(h + 999, entry(c.leaf), &valid), NTXKM_ERR_INVALID_DB_HANDLE);
  // Entries running past the bytes given: refused, nothing read beyond them.
  const std::string whole = entry(c.leaf);
  const struct {
    const char* why;
    std::string list;
  } cut[] = {
      {"target cut", whole.substr(0, whole.size() - 1)},
      {"length only", whole.substr(0, 2)},
      {"second entry cut", whole + entry(c.ca).substr(0, 10)},
      {"second length short", whole + std::string("\x00\x01", 2)},
  };
  // The cuts fall inside the first certificate, inside its length, inside the second certificate
  // (three length bytes and seven of the body) and inside the second length. A good first entry
  // does not save a broken second one.
  for (const auto& k : cut) {
    valid = 9;
    EXPECT_EQ(validate(h, k.list, &valid), NTXKM_ERR_PARAMETER) << k.why;
    EXPECT_EQ(valid, 0) << k.why;
  }
  // The list is well formed here, with a prefix of 00 00 11 for 17 bytes, so the error comes from
  // decoding the certificate and not from the list.
  EXPECT_EQ(validate(h, entry("not a certificate"), &valid), NTXKM_ERR_ASN);
}


// A token takes its sources from its slot manager alone: an entry without a store
// still gets a manager; the file kinds without a store get none.
TEST(KmValidateManager, TokenNeedsNoStore) {
  kmInit();
  // In a child: the token's provider attach is replaced by one that attaches nothing.
  EXPECT_EQ(kmInChild([] {
              // The attachers are replaced for the whole process, which is why this runs in a
              // child: later tests keep the real ones.
              static const NTXKRYStoreAttachers none{[](const NTXKRYAttachInfo::PKCS11&) -> NTXKRYAlgorithmFactory* {
                                                       return nullptr;
                                                     },
                                                     nullptr, nullptr};
              ntxkry_installStoreAttachers(&none);
              FakeContent content;
              FakeSlotManager slot(content);
              NTXKM_DBEntry token{};
              token.dbType = 2;
              token.slotManager = &slot;
              std::unique_ptr<NTXVALManager> m(KMCMS_MakeNTXVALManager(&token));
              if (!m) return 1;
              // The manager must be destroyed before the count is read, while the slot itself is
              // still alive. The child answers 1 for no manager and 2 for duplicates left over.
              m.reset();
              return content.live == 1 ? 0 : 2;  // the sources' duplicates are gone
            }),
            0);
  NTXKM_DBEntry file{};
  for (int type : {1, 5}) {
    file.dbType = type;
    EXPECT_EQ(KMCMS_MakeNTXVALManager(&file), nullptr) << type;
  }
}

}  // namespace
