// Private keys under a password: the schemes written (checked with openssl
// asn1parse and, for the MD5 scheme, read back by openssl pkcs8), openssl's own
// PKCS#12-scheme keys read, wrong and empty passwords.
#include "kit/keymgmt/ntxkmepki.h"
#include "km_test.h"

namespace {

// Holds the folder together with the two encodings of one key. The tests write further files into
// the same folder and run openssl there, so it has to stay in place as long as the strings are
// used.
struct Keys {
  KitTempDir d;
  std::string p8;       // PrivateKeyInfo (RSA 2048)
  std::string p12Epki;  // the same under "open pw", scheme 1.2.840.113549.1.12.1.3, by openssl
};
// The lambda runs on the first call and its result is kept in a static pointer, so the RSA key is
// generated once for the whole process. The object is not deleted, which keeps the returned
// reference valid until the process ends.
const Keys& keys() {
  static Keys* k = [] {
    auto* m = new Keys;
    // Both outputs start from k.pem: k.p8 is the plain PKCS#8 form, and k.epki is that same k.p8
    // encrypted. The decrypted bytes can therefore be compared directly with k.p8.
    kitSh(m->d, "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out k.pem "
                "&& openssl pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out k.p8 "
                "&& openssl pkcs8 -topk8 -inform DER -in k.p8 -v1 PBE-SHA1-3DES -passout pass:'open pw' "
                "-outform DER -out k.epki");
    m->p8 = kitFile(m->d, "k.p8");
    m->p12Epki = kitFile(m->d, "k.epki");
    return m;
  }();
  return *k;
}

std::string bytes(const unsigned char* p, uint32_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The result starts as null and the check of rc is not fatal, so a failed call still returns to
// the caller, which must test the pointer before using it. The caller also frees the item.
NTXKM_EPKIItem* encrypt(const std::string& p8, const char* pw, bool deprecated = false) {
  NTXKM_EPKIItem* e = nullptr;
  const auto* data = reinterpret_cast<const unsigned char*>(p8.data());
  const int rc = deprecated ? NTXKM_GetEPKIItemFromPrivateKeyDeprecated(data, static_cast<int32_t>(p8.size()), pw, &e)
                            : NTXKM_GetEPKIItemFromPrivateKey(data, static_cast<int32_t>(p8.size()), pw, &e);
  EXPECT_EQ(rc, 0);
  return e;
}

std::string decrypt(const NTXKM_EPKIItem* e, const char* pw, int* rc) {
  // Address 1 is a marker that must not survive: on failure the call has to store null there, and
  // the check below would see the marker otherwise.
  NTXKM_PrivKeyInfoItem* p = reinterpret_cast<NTXKM_PrivKeyInfoItem*>(1);
  *rc = NTXKM_GetPrivKeyInfoItemFromEPKIItem(e, pw, &p);
  if (*rc) {
    EXPECT_EQ(p, nullptr);
    // This text cannot be mistaken for a key, because a DER PrivateKeyInfo starts with byte 0x30
    // and not with "<".
    return "<null>";
  }
  // The bytes are copied out first, since the item that owns them is freed before the return.
  std::string s = bytes(p->der, p->derLength);
  EXPECT_EQ(p->keyType, 1);
  EXPECT_EQ(p->keySize, 2048u);
  EXPECT_STREQ(p->algorithmOid, "1.2.840.113549.1.1.1");
  NTXKM_FreePrivKeyInfoItem(p);
  return s;
}

TEST(KmPrivateKeys, StandardSchemeFreshSaltsFiveIterations) {
  kmInit();
  const Keys& k = keys();
  NTXKM_EPKIItem* a = encrypt(k.p8, "key pw");
  NTXKM_EPKIItem* b = encrypt(k.p8, "key pw");
  ASSERT_TRUE(a && b);
  EXPECT_STREQ(a->algorithmOid, "1.2.840.113549.1.12.5.1.3");
  // Key and password are the same in both calls, so equal output would mean that the salt had been
  // reused.
  EXPECT_NE(bytes(a->der, a->derLength), bytes(b->der, b->derLength));
  int rc = -1;
  EXPECT_EQ(decrypt(a, "key pw", &rc), k.p8);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(decrypt(b, "key pw", &rc), k.p8);
  // The parameters: an 8-byte salt and the count 5.
  kitWriteFile(k.d.file("params.der"), bytes(a->algorithmParameters, a->algorithmParametersLength));
  // The parameters are parsed from a file of their own, so the salt and the count are the two
  // values in the dump. The search texts follow the column layout of asn1parse, blanks included.
  const std::string dump = kitSh(k.d, "openssl asn1parse -inform DER -in params.der");
  EXPECT_NE(dump.find("l=   8 prim: OCTET STRING"), std::string::npos) << dump;
  EXPECT_NE(dump.find("INTEGER           :05"), std::string::npos) << dump;
  EXPECT_EQ(decrypt(a, "not it", &rc), "<null>");
  EXPECT_NE(rc, 0);
  NTXKM_FreeEPKIItem(a);
  NTXKM_FreeEPKIItem(b);
}

TEST(KmPrivateKeys, DeprecatedSchemeReadByOpenssl) {
  kmInit();
  const Keys& k = keys();
  NTXKM_EPKIItem* e = encrypt(k.p8, "md5 pw", true);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->algorithmOid, "1.2.840.113549.1.5.3");
  kitWriteFile(k.d.file("md5.epki"), bytes(e->der, e->derLength));
  // Both keys go through openssl pkey before cmp, so they are compared in one encoding. The &&
  // chain makes cmp the last word on the result. The legacy provider is loaded because OpenSSL 3
  // keeps single DES there.
  kitSh(k.d, "openssl pkcs8 -provider legacy -provider default -inform DER -in md5.epki -passin pass:'md5 pw' "
             "-outform DER -out md5.out && openssl pkey -inform DER -in md5.out -outform DER -out a.der "
             "&& openssl pkey -inform DER -in k.p8 -outform DER -out b.der && cmp a.der b.der");
  NTXKM_FreeEPKIItem(e);
}

TEST(KmPrivateKeys, OpensslPkcs12SchemeAndEmptyPassword) {
  kmInit();
  const Keys& k = keys();
  // Just the DER and its length are set. The scheme has to be read from the DER itself, as the
  // algorithm fields stay zero. The bytes belong to the shared string, so this item must not go to
  // NTXKM_FreeEPKIItem.
  NTXKM_EPKIItem item{};
  item.der = reinterpret_cast<unsigned char*>(const_cast<char*>(k.p12Epki.data()));
  item.derLength = static_cast<uint32_t>(k.p12Epki.size());
  int rc = -1;
  EXPECT_EQ(decrypt(&item, "open pw", &rc), k.p8);
  EXPECT_EQ(rc, 0);
  // An empty password is a password like others: it encrypts, and the same empty string decrypts
  // again.
  NTXKM_EPKIItem* e = encrypt(k.p8, "");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(decrypt(e, "", &rc), k.p8);
  NTXKM_FreeEPKIItem(e);
  NTXKM_EPKIItem* out = nullptr;
  EXPECT_EQ(NTXKM_GetEPKIItemFromPrivateKey(nullptr, 5, "x", &out), NTXKM_ERR_NULL_PARAMETER);
  // These four bytes are not a DER sequence, so the input is refused while it is parsed and the
  // output pointer stays null.
  EXPECT_EQ(NTXKM_GetEPKIItemFromPrivateKey(reinterpret_cast<const unsigned char*>("junk"), 4, "x", &out),
            NTXKM_ERR_ASN);
  EXPECT_EQ(out, nullptr);
  NTXKM_PrivKeyInfoItem* p = nullptr;
  EXPECT_EQ(NTXKM_GetPrivKeyInfoItemFromEPKIItem(nullptr, "x", &p), NTXKM_ERR_NULL_PARAMETER);
}

}  // namespace
