// Keys inserted, deleted, imported and exported through real key-database and
// PKCS#12 files, checked against openssl; the issuer chain of an entry.
#include <cstring>

#include "kit/keymgmt/ntxkmepki.h"
#include "kit/keymgmt/ntxkmkeys.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmrecv.h"
#include "km_test.h"

namespace {

// A root, an intermediate under it and a leaf with its key under the intermediate;
// an untrusted second root; a PKCS#12 file of the leaf made by openssl.
struct Pki {
  KitTempDir d;
  std::string root, inter, leaf, leafP8, otherRoot, p12;
};
const Pki& pki() {
  static Pki* p = [] {
    auto* m = new Pki;
    kitMakeCa(m->d);
    kitSh(m->d,
          "openssl req -new -newkey rsa:2048 -nodes -keyout i.key -subj '/O=Kit Tests/CN=Inter CA' -out i.csr "
          "&& printf 'basicConstraints=critical,CA:TRUE\\nkeyUsage=critical,keyCertSign,cRLSign\\n' > ca.ext "
          "&& openssl x509 -req -in i.csr -CA ca.pem -CAkey ca.key -set_serial 21 -days 300 -extfile ca.ext "
          "-out i.pem && openssl x509 -in i.pem -outform DER -out i.der "
          "&& openssl ecparam -name prime256v1 -genkey -noout -out l.key "
          "&& openssl req -new -key l.key -subj '/CN=Leaf Entry' -out l.csr "
          "&& openssl x509 -req -in l.csr -CA i.pem -CAkey i.key -set_serial 22 -days 30 -out l.pem "
          "&& openssl x509 -in l.pem -outform DER -out l.der "
          "&& openssl pkcs8 -topk8 -nocrypt -in l.key -outform DER -out l.p8 "
          "&& openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout o.key "
          "-subj '/CN=Other Root' -days 30 -addext basicConstraints=critical,CA:TRUE -outform DER -out o.der "
          "&& cat i.pem ca.pem > chain.pem "
          "&& openssl pkcs12 -export -legacy -in l.pem -inkey l.key -certfile chain.pem -name 'leaf' "
          "-passout pass:P12-pass -out l.p12");
    m->root = kitFile(m->d, "ca.der");
    m->inter = kitFile(m->d, "i.der");
    m->leaf = kitFile(m->d, "l.der");
    m->leafP8 = kitFile(m->d, "l.p8");
    m->otherRoot = kitFile(m->d, "o.der");
    m->p12 = kitFile(m->d, "l.p12");
    return m;
  }();
  return *p;
}

const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
int32_t n(const std::string& s) { return static_cast<int32_t>(s.size()); }

// The chain of the intermediate and the root as PKCS#7 DER in "c.der" of dir, and as an
// S/MIME-style message (a header, a blank line, its Base64) in dir's file rel.
void writeChainMime(const KitTempDir& dir, const std::string& rel) {
  kitSh(dir, "openssl crl2pkcs7 -nocrl -certfile '" + pki().d.file("chain.pem") +
                 "' -outform DER -out c.der && (printf 'Content-Type: application/pkcs7-mime\\n\\n'; base64 c.der) "
                 "> '" + rel + "'");
}

// The EncryptedPrivateKeyInfo of a PKCS#8 key under the password.
std::string epkiOf(const std::string& p8, const char* password) {
  NTXKM_EPKIItem* item = nullptr;
  EXPECT_EQ(NTXKM_GetEPKIItemFromPrivateKey(u(p8), n(p8), password, &item), NTXKM_OK);
  if (!item) return "";
  std::string der(reinterpret_cast<const char*>(item->der), item->derLength);
  NTXKM_FreeEPKIItem(item);
  return der;
}

std::vector<std::string> labelsOf(int h) {
  std::vector<std::string> out;
  NTXKM_LabelList* l = nullptr;
  EXPECT_EQ(NTXKM_GetKeyDbLabelList(h, &l), NTXKM_OK);
  for (NTXKM_LabelList* p = l; p; p = p->next) out.push_back(p->label);
  NTXKM_FreeLabelList(l);
  return out;
}

NTXKM_LabelList* listOf(std::vector<NTXKM_LabelList>& nodes, const std::vector<const char*>& labels) {
  nodes.assign(labels.size(), NTXKM_LabelList{});
  for (std::size_t i = 0; i < labels.size(); ++i) {
    nodes[i].label = const_cast<char*>(labels[i]);
    nodes[i].next = i + 1 < labels.size() ? &nodes[i + 1] : nullptr;
  }
  return nodes.empty() ? nullptr : &nodes[0];
}

const char kPw[] = "Keys-Test-Passw0rd";

class KmKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    kmInit();
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(d.file("a.kdb").c_str(), kPw, 0, 1, false, false, &h), NTXKM_OK);
  }
  void TearDown() override { NTXKM_CloseKeyDb(h); }
  void trustRoot() { ASSERT_EQ(NTXKM_StoreCACert(h, u(pki().root), n(pki().root), "root"), NTXKM_OK); }
  KitTempDir d;
  int h = 0;
};

TEST_F(KmKeys, InsertCertificateAndKeyEntries) {
  trustRoot();
  const Pki& p = pki();
  // A certificate entry follows the trusted flag and is never the default.
  ASSERT_EQ(NTXKM_InsertKey(h, "inter", n(p.inter), u(p.inter), 0, nullptr, 1, 1), NTXKM_OK);
  const KmCert plain = kmMakeCert("Not Trusted");
  ASSERT_EQ(NTXKM_InsertKey(h, "plain", n(plain.der), u(plain.der), 0, nullptr, 0, 1), NTXKM_OK);
  unsigned char flag = 9;
  EXPECT_EQ(NTXKM_IsTrusted(h, "inter", &flag), NTXKM_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(NTXKM_IsTrusted(h, "plain", &flag), NTXKM_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(NTXKM_IsPrivateKeyPresent(h, "plain", &flag), NTXKM_OK);
  EXPECT_EQ(flag, 0);
  // A key under another password: the decryption's code and nothing added.
  const std::string wrong = epkiOf(p.leafP8, "some-other-password");
  EXPECT_NE(NTXKM_InsertKey(h, "leaf", n(p.leaf), u(p.leaf), n(wrong), u(wrong), 1, 1), NTXKM_OK);
  EXPECT_EQ(labelsOf(h), (std::vector<std::string>{"root", "inter", "plain"}));
  // A key that is not the certificate's is not checked here: the entry is added.
  const KmCert stranger = kmMakeCert("Stranger");
  const std::string otherKey = epkiOf(stranger.keyP8, kPw);
  EXPECT_EQ(NTXKM_InsertKey(h, "odd", n(p.leaf), u(p.leaf), n(otherKey), u(otherKey), 1, 0), NTXKM_OK);
  EXPECT_EQ(labelsOf(h).size(), 4u);
  ASSERT_EQ(NTXKM_DeleteKey(h, "odd"), NTXKM_OK);
  // Its own key under the database password: a key entry, the default.
  const std::string key = epkiOf(p.leafP8, kPw);
  ASSERT_EQ(NTXKM_InsertKey(h, "leaf", n(p.leaf), u(p.leaf), n(key), u(key), 1, 1), NTXKM_OK);
  EXPECT_EQ(NTXKM_IsPrivateKeyPresent(h, "leaf", &flag), NTXKM_OK);
  EXPECT_EQ(flag, 1);
  _ntxkm_KeyItem* def = nullptr;
  ASSERT_EQ(NTXKM_GetDefaultKeyItem(h, &def), NTXKM_OK);
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(def->label, "leaf");
  NTXKM_FreeKeyItem(def);
  // The record form: a certificate record without key bytes is a certificate entry.
  _ntxkm_KeyItem bare{};
  EXPECT_EQ(NTXKM_InsertKeyItem(h, &bare), NTXKM_ERR_KEYREC_CERTIFICATE_NULL);
  const KmCert self = kmMakeCert("Via Item");
  NTXKM_CertItem cert{};
  cert.der = const_cast<unsigned char*>(u(self.der));
  cert.derLength = static_cast<uint32_t>(self.der.size());
  NTXKM_CertItemList node{&cert, nullptr};
  _ntxkm_KeyItem item{};
  item.label = const_cast<char*>("via item");
  item.hasCertificate = 1;
  item.isTrusted = 1;
  item.certList = &node;
  EXPECT_EQ(NTXKM_InsertKeyItem(h, &item), NTXKM_OK);
  EXPECT_EQ(NTXKM_IsTrusted(h, "via item", &flag), NTXKM_OK);
  EXPECT_EQ(flag, 1);
  // The same certificate again is the store's duplicate; nothing added.
  EXPECT_NE(NTXKM_InsertKey(h, "twice", n(p.leaf), u(p.leaf), 0, nullptr, 0, 0), NTXKM_OK);
  EXPECT_EQ(labelsOf(h).size(), 5u);
  EXPECT_EQ(NTXKM_InsertKey(0, "x", 1, u(p.leaf), 0, nullptr, 0, 0), NTXKM_ERR_INVALID_DB_HANDLE);
  EXPECT_EQ(NTXKM_InsertKey(h + 1000, "x", n(p.leaf), u(p.leaf), 0, nullptr, 0, 0), NTXKM_ERR_INVALID_DB_HANDLE);
}

TEST_F(KmKeys, RequestEntriesInsertedAndDeleted) {
  KitTempDir t;
  kitSh(t, "openssl req -new -newkey rsa:2048 -nodes -keyout r.key -subj '/CN=Pending' -outform DER -out r.der "
           "&& openssl pkcs8 -topk8 -nocrypt -in r.key -outform DER -out r.p8");
  const std::string req = kitFile(t, "r.der");
  const std::string key = epkiOf(kitFile(t, "r.p8"), kPw);
  ASSERT_EQ(NTXKM_InsertReqKey(h, "pending", n(req), u(req), n(key), u(key)), NTXKM_OK);
  NTXKM_ReqKeyItem* r = nullptr;
  ASSERT_EQ(NTXKM_GetReqKeyItemByLabel(h, "pending", &r), NTXKM_OK);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->certReq, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r->certReq->der), r->certReq->derLength), req);
  // The record form carries the key as the database stores it, and goes into a second
  // database as it is; without its key it is refused.
  ASSERT_NE(r->privateKey, nullptr);
  NTXKM_PrivKeyInfoItem* plain = nullptr;
  ASSERT_EQ(NTXKM_GetPrivKeyInfoItemFromEPKIItem(r->privateKey, kPw, &plain), NTXKM_OK);
  EXPECT_EQ(plain->keySize, 2048u);
  NTXKM_FreePrivKeyInfoItem(plain);
  NTXKM_EPKIItem* stored = r->privateKey;
  r->privateKey = nullptr;
  EXPECT_EQ(NTXKM_InsertReqKeyItem(h, r), NTXKM_ERR_NULL_PARAMETER);
  r->privateKey = stored;
  KitTempDir o;
  int h2 = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(o.file("b.kdb").c_str(), kPw, 0, 1, false, false, &h2), NTXKM_OK);
  EXPECT_EQ(NTXKM_InsertReqKeyItem(h2, r), NTXKM_OK);
  NTXKM_FreeReqKeyItem(r);
  NTXKM_CloseKeyDb(h2);
  EXPECT_EQ(NTXKM_DeleteKey(h, "pending"), NTXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_EQ(NTXKM_DeleteRequestKeyPair(h, "pending"), NTXKM_OK);
  EXPECT_EQ(NTXKM_DeleteRequestKeyPair(h, "pending"), NTXKM_ERR_KEY_GET_BY_LABEL);
  NTXKM_LabelList* l = nullptr;
  EXPECT_EQ(NTXKM_GetReqKeyDbLabelList(h, &l), NTXKM_OK);
  EXPECT_EQ(l, nullptr);
}

TEST_F(KmKeys, DeleteByLabel) {
  kmStoreCertEntry(h, "cert", kmMakeCert("Del Cert"));
  kmStoreKeyEntry(h, "key", kmMakeCert("Del Key"));
  EXPECT_EQ(NTXKM_DeleteKey(h, "key"), NTXKM_OK);
  EXPECT_EQ(NTXKM_DeleteKey(h, "cert"), NTXKM_OK);
  EXPECT_EQ(NTXKM_DeleteKey(h, "cert"), NTXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_TRUE(labelsOf(h).empty());
}

TEST_F(KmKeys, ImportFromAnotherDatabase) {
  KitTempDir s;
  const std::string src = s.file("src.kdb");
  int sh = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(src.c_str(), "Source-Passw0rd", 0, 1, false, false, &sh), NTXKM_OK);
  const KmCert a = kmMakeCert("Imp A"), b = kmMakeCert("Imp B"), c = kmMakeCert("Imp C");
  kmStoreCertEntry(sh, "a", a, true);
  kmStoreKeyEntry(sh, "b", b);
  // An entry whose key is another certificate's.
  kmStoreKeyEntry(sh, "bad", KmCert{c.der, a.keyP8, a.keyPem});
  NTXKM_CloseKeyDb(sh);
  std::vector<NTXKM_LabelList> nodes;
  // A label the source lacks stops the copy; the entries copied before it stay.
  EXPECT_EQ(NTXKM_ImportKeys(h, src.c_str(), "Source-Passw0rd", listOf(nodes, {"a", "none", "b"})),
            NTXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_EQ(labelsOf(h), (std::vector<std::string>{"a"}));
  // A label the target holds: 23.
  EXPECT_EQ(NTXKM_ImportKeys(h, src.c_str(), "Source-Passw0rd", listOf(nodes, {"a"})),
            NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  // A renamed copy; the key comes along, still trusted.
  EXPECT_EQ(NTXKM_ImportKeysEx(h, src.c_str(), "Source-Passw0rd", listOf(nodes, {"b"}), "b2"), NTXKM_OK);
  unsigned char flag = 0;
  EXPECT_EQ(NTXKM_IsPrivateKeyPresent(h, "b2", &flag), NTXKM_OK);
  EXPECT_EQ(flag, 1);
  // The mismatched pair is only reported: it is copied all the same.
  EXPECT_EQ(NTXKM_ImportKeys(h, src.c_str(), "Source-Passw0rd", listOf(nodes, {"bad"})), NTXKM_OK);
  EXPECT_EQ(labelsOf(h), (std::vector<std::string>{"a", "b2", "bad"}));
  // A wrong source password is the open's code.
  EXPECT_EQ(NTXKM_ImportKeys(h, src.c_str(), "Wrong-Passw0rd-x", nullptr), NTXKM_ERR_DATABASE_INVALID_PASSWORD);
}

TEST_F(KmKeys, PfxDataRoundTripAndOpensslReadsIt) {
  const KmCert me = kmMakeCert("Pfx Me");
  kmStoreKeyEntry(h, "me", me);
  kmStoreCertEntry(h, "ca", kmMakeCert("Pfx Ca"), true);
  KitTempDir t;
  const struct {
    unsigned char strong;
    const char* keyBag;
  } rows[] = {{1, "pbeWithSHA1And3-KeyTripleDES-CBC"}, {0, "pbeWithSHA1And128BitRC4"}};
  for (const auto& r : rows) {
    unsigned char* pfx = nullptr;
    int32_t length = 0;
    ASSERT_EQ(NTXKM_ExportKeysToPFXData(h, &pfx, &length, "Pfx-pass", nullptr, r.strong), NTXKM_OK);
    ASSERT_GT(length, 0);
    const std::string bytes(reinterpret_cast<char*>(pfx), static_cast<std::size_t>(length));
    kitWriteFile(t.file("out.p12"), bytes);
    const std::string info =
        kitSh(t, "openssl pkcs12 -info -legacy -nodes -in out.p12 -passin pass:Pfx-pass -out keys.pem");
    EXPECT_NE(info.find(std::string("Shrouded Keybag: ") + r.keyBag), std::string::npos) << info;
    kitWriteFile(t.file("want.p8"), me.keyP8);
    kitSh(t, "openssl pkey -in keys.pem -text -noout > got.txt && openssl pkey -inform DER -in want.p8 -text "
             "-noout > want.txt && cmp want.txt got.txt");
    // Back into a new database; a wrong password imports nothing.
    KitTempDir o;
    int h2 = 0;
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(o.file("b.kdb").c_str(), kPw, 0, 1, false, false, &h2), NTXKM_OK);
    EXPECT_EQ(NTXKM_ImportKeysFromPFXData(h2, pfx, length, "wrong", r.strong), NTXKM_ERR_PKCS12_PWD_CORRUPTION);
    EXPECT_TRUE(labelsOf(h2).empty());
    EXPECT_EQ(NTXKM_ImportKeysFromPFXData(h2, u(std::string("junk")), 4, "Pfx-pass", 0), NTXKM_ERR_INVALID_PKCS12_DATA);
    EXPECT_EQ(NTXKM_ImportKeysFromPFXData(h2, pfx, length, "Pfx-pass", r.strong), NTXKM_OK);
    EXPECT_EQ(labelsOf(h2), (std::vector<std::string>{"ca", "me"}));
    NTXKM_CloseKeyDb(h2);
    NTXKM_Free(pfx);
  }
}

TEST_F(KmKeys, ExportToFiles) {
  kmStoreKeyEntry(h, "me", kmMakeCert("Exp Me"));
  KitTempDir t;
  std::vector<NTXKM_LabelList> nodes;
  // Type 1: a PKCS#12 file openssl reads.
  ASSERT_EQ(NTXKM_ExportKeysEx(h, 1, t.file("me.p12").c_str(), "Exp-pass", listOf(nodes, {"me"}), 0), NTXKM_OK);
  const std::string info = kitSh(t, "openssl pkcs12 -info -legacy -nodes -in me.p12 -passin pass:Exp-pass");
  EXPECT_NE(info.find("PRIVATE KEY"), std::string::npos) << info;
  EXPECT_NE(info.find("friendlyName: me"), std::string::npos) << info;
  // Type 0: a key-database file with its request and CRL files, then a second export
  // into it (it exists) gives the duplicate code.
  ASSERT_EQ(NTXKM_ExportKeys(h, 0, t.file("me.kdb").c_str(), "Exp-Passw0rd-kdb", nullptr), NTXKM_OK);
  EXPECT_TRUE(kmExists(t.file("me.rdb")));
  EXPECT_TRUE(kmExists(t.file("me.crl")));
  EXPECT_EQ(NTXKM_ExportKeys(h, 0, t.file("me.kdb").c_str(), "Exp-Passw0rd-kdb", nullptr),
            NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL);
  int h2 = 0;
  ASSERT_EQ(NTXKM_OpenKeyDb(t.file("me.kdb").c_str(), "Exp-Passw0rd-kdb", &h2), NTXKM_OK);
  EXPECT_EQ(labelsOf(h2), (std::vector<std::string>{"me"}));
  NTXKM_CloseKeyDb(h2);
  // A wrong password for an existing target: the open's code.
  EXPECT_NE(NTXKM_ExportKeys(h, 1, t.file("me.p12").c_str(), "wrong", nullptr), NTXKM_OK);
}

// An export into a new file that stops at a label the source lacks: the copy's code,
// and the file made for it keeps the entries copied before.
TEST_F(KmKeys, AnExportStoppedPartWayKeepsItsNewFile) {
  kmStoreKeyEntry(h, "me", kmMakeCert("Part Me"));
  const struct {
    int type;
    const char* name;
    const char* password;
  } rows[] = {{1, "part.p12", "Part-pass"}, {0, "part.kdb", "Part-Passw0rd-kdb"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    KitTempDir t;
    std::vector<NTXKM_LabelList> nodes;
    EXPECT_EQ(NTXKM_ExportKeysEx(h, r.type, t.file(r.name).c_str(), r.password, listOf(nodes, {"me", "nosuch"}), 0),
              NTXKM_ERR_KEY_GET_BY_LABEL);
    int h2 = 0;
    ASSERT_EQ(NTXKM_OpenKeyDb(t.file(r.name).c_str(), r.password, &h2), NTXKM_OK);
    EXPECT_EQ(labelsOf(h2), (std::vector<std::string>{"me"}));
    NTXKM_CloseKeyDb(h2);
  }
}

TEST_F(KmKeys, ImportFilesByKind) {
  const Pki& p = pki();
  KitTempDir t;
  // An S/MIME-style PKCS#7 chain whose root is not trusted yet: 147, nothing stored.
  writeChainMime(t, "chain.p7b");
  kitSh(t, "base64 c.der > bare.p7b");
  // An empty signed-data message as raw DER (no byte of it is a line feed).
  kitWriteFile(t.file("raw.p7c"), std::string("\x30\x0b\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02", 13));
  EXPECT_EQ(NTXKM_ImportKeysFromPFXFile(h, t.file("chain.p7b").c_str(), nullptr), NTXKM_ERR_CERT_ROOT_NOT_TRUSTED);
  EXPECT_TRUE(labelsOf(h).empty());
  // Raw DER and bare Base64 have no header and blank line: 119.
  EXPECT_EQ(NTXKM_ImportKeysFromPFXFile(h, t.file("raw.p7c").c_str(), nullptr), NTXKM_ERR_INVALID_PKCS12_DATA);
  EXPECT_EQ(NTXKM_ImportKeysFromPFXFile(h, t.file("bare.p7b").c_str(), nullptr), NTXKM_ERR_INVALID_PKCS12_DATA);
  // With the root trusted, the intermediate comes in under its RFC 2253 name.
  trustRoot();
  EXPECT_EQ(NTXKM_ImportKeysFromPFXFile(h, t.file("chain.p7b").c_str(), nullptr), NTXKM_OK);
  EXPECT_EQ(labelsOf(h), (std::vector<std::string>{"root", "CN=Inter CA,O=Kit Tests"}));
  // A PEM file: its name is the label; a new root in one is refused.
  kitSh(t, "openssl x509 -in '" + p.d.file("l.pem") + "' -out leaf.pem && openssl x509 -inform DER -in '" +
               p.d.file("o.der") + "' -out other.pem && printf 'no armour' > none.arm");
  EXPECT_EQ(NTXKM_ImportKeysFromPFXFile(h, t.file("leaf.pem").c_str(), nullptr), NTXKM_OK);
  EXPECT_EQ(labelsOf(h).back(), t.file("leaf.pem"));
  EXPECT_EQ(NTXKM_ImportKeysFromPFXFile(h, t.file("other.pem").c_str(), nullptr), NTXKM_ERR_CERT_ROOT_NOT_TRUSTED);
  EXPECT_EQ(NTXKM_ImportKeysFromPFXFile(h, t.file("none.arm").c_str(), nullptr), NTXKM_ERR_BASE64_INVALID_DATA);
  // A PKCS#12 file made by openssl: the leaf with its key and the two CAs.
  EXPECT_EQ(NTXKM_ImportKeysFromPFXFile(h, t.file("missing.p12").c_str(), "P12-pass"), NTXKM_ERR_FILE_OPEN_NOT_EXIST);
  KitTempDir o;
  int h2 = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(o.file("b.kdb").c_str(), kPw, 0, 1, false, false, &h2), NTXKM_OK);
  EXPECT_EQ(NTXKM_ImportKeysFromPFXFileEx(h2, p.d.file("l.p12").c_str(), "P12-pass", 0), NTXKM_OK);
  unsigned char flag = 0;
  EXPECT_EQ(NTXKM_IsPrivateKeyPresent(h2, "leaf", &flag), NTXKM_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(labelsOf(h2).size(), 3u);
  NTXKM_CloseKeyDb(h2);
}

// The kind comes from the file's own name: a folder whose name holds a PKCS#7 or PEM
// marker changes nothing for the files in it.
TEST_F(KmKeys, FolderNamesDoNotChooseTheKind) {
  const Pki& p = pki();
  KitTempDir t;
  kitSh(t, "mkdir in.pem");
  writeChainMime(t, "in.pem/chain.p7b");
  EXPECT_EQ(NTXKM_ImportKeysFromPFXFile(h, t.file("in.pem/chain.p7b").c_str(), nullptr),
            NTXKM_ERR_CERT_ROOT_NOT_TRUSTED);
  for (const char* folder : {"in.p7", "in.p7b", "in.eml", "in.smime", "in.arm", "in.pem"}) {
    SCOPED_TRACE(folder);
    kitSh(t, std::string("mkdir -p ") + folder + " && cp '" + p.d.file("l.p12") + "' " + folder + "/l.p12");
    KitTempDir o;
    int h2 = 0;
    ASSERT_EQ(NTXKM_CreateNewKeyDbEx(o.file("b.kdb").c_str(), kPw, 0, 1, false, false, &h2), NTXKM_OK);
    EXPECT_EQ(NTXKM_ImportKeysFromPFXFile(h2, t.file(std::string(folder) + "/l.p12").c_str(), "P12-pass"), NTXKM_OK);
    EXPECT_EQ(labelsOf(h2).size(), 3u);
    NTXKM_CloseKeyDb(h2);
  }
}

TEST(KmKeysFormat, P7MimeBodyOffset) {
  const struct {
    const char* name;
    std::string bytes;
    unsigned long offset;
  } rows[] = {
      {"lf blank line", "H: v\n\nQUJD", 6},
      {"crlf blank line", "H: v\r\n\r\nQUJD", 8},
      {"three lf take the last two", "H\n\n\nQUJD", 4},
      {"crlf then lone cr has none", "H\r\n\r\n\rQUJD", 10},
      {"crlf then lf", "H\r\n\r\nQ", 5},
      {"no blank line", "QUJD\nREVG\n", 10},
      {"blank line at the end", "H\n\n", 3},
      {"empty", "", 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(KMCMS_P7MimeBodyOffset(u(r.bytes), r.bytes.size()), r.offset) << r.name;
}

TEST_F(KmKeys, EntryWithItsIssuerChain) {
  trustRoot();
  const Pki& p = pki();
  ASSERT_EQ(NTXKM_InsertKey(h, "inter", n(p.inter), u(p.inter), 0, nullptr, 1, 0), NTXKM_OK);
  const std::string key = epkiOf(p.leafP8, kPw);
  ASSERT_EQ(NTXKM_InsertKey(h, "leaf", n(p.leaf), u(p.leaf), n(key), u(key), 0, 0), NTXKM_OK);
  const struct {
    const char* label;
    std::vector<std::string> want;
  } rows[] = {
      {"leaf", {"leaf", "root", "inter"}},
      {"inter", {"inter", "root"}},
      {"root", {"root"}},
  };
  for (const auto& r : rows) {
    NTXKM_KeyItemList* list = nullptr;
    ASSERT_EQ(NTXKM_GetKeyItemListByLabel(h, r.label, &list), NTXKM_OK) << r.label;
    std::vector<std::string> got;
    for (NTXKM_KeyItemList* l = list; l; l = l->next) got.push_back(l->item->label ? l->item->label : "");
    EXPECT_EQ(got, r.want) << r.label;
    if (list) {
      EXPECT_EQ(list->item->hasPrivateKey != 0, std::string(r.label) == "leaf");
    }
    for (NTXKM_KeyItemList* l = list ? list->next : nullptr; l; l = l->next) EXPECT_EQ(l->item->hasPrivateKey, 0);
    NTXKM_FreeKeyItemList(list);
  }
  NTXKM_KeyItemList* list = reinterpret_cast<NTXKM_KeyItemList*>(&h);
  EXPECT_EQ(NTXKM_GetKeyItemListByLabel(h, "none", &list), NTXKM_ERR_KEY_GET_BY_LABEL);
  EXPECT_EQ(list, nullptr);
  // An issued certificate whose issuer the database lacks: the chain builder's failure
  // is the answer, mapped as every kit failure is.
  KitTempDir o;
  int h2 = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(o.file("b.kdb").c_str(), kPw, 0, 1, false, false, &h2), NTXKM_OK);
  NTXCertItem orphan(NTXBuffer(p.leaf.data(), p.leaf.size()), NTXBuffer("orphan", 6));
  ASSERT_TRUE(DBList_get(h2)->dataStore->insertItem(orphan));
  EXPECT_EQ(NTXKM_GetKeyItemListByLabel(h2, "orphan", &list), NTXKM_ERR_INVALID_CERT_CHAIN);
  EXPECT_EQ(list, nullptr);
  NTXKM_CloseKeyDb(h2);
}

}  // namespace
