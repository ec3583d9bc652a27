// Password-protected private keys over the real provider plug-in: the eleven schemes
// round trip, openssl reads the kit's keys and the kit reads openssl's, the schemes
// openssl has no writer for are checked through its PKCS#12 derivation and cipher
// commands, and the refusals (schemes, parameters, iteration counts).
#include <memory>

#include "child_util.h"
#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/kry/ntxasnpkcs12.h"
#include "kit/core/kry/ntxkryexception.h"

namespace {

using U = NTXKRYUtility;
using O = NTXASNOID;

std::string encryptedDer(int scheme, const std::string& p8, const std::string& password) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(crxView(p8), info);
  NTXASNEncryptedPrivateKeyInfo out;
  U::getEncryptedPrivateKeyInfo(scheme, info, crxView(password), out, nullptr);
  return crxDer(out);
}

// The PKCS#8 DER the kit reads back from an EncryptedPrivateKeyInfo DER.
std::string decryptedDer(const std::string& epki, const std::string& password) {
  NTXASNEncryptedPrivateKeyInfo in;
  NTXASNUtility::setDEREncoding(crxView(epki), in);
  NTXASNPrivateKeyInfo out(NTXASN_SENSITIVE);
  U::getPrivateKeyInfo(in, crxView(password), out, nullptr);
  return crxDer(out);
}

struct SchemeRow {
  int type;
  const char* openssl;  // the cipher of openssl enc for the raw check ("" none)
  unsigned keyLength, ivLength;
  bool stream;
};
const SchemeRow kSchemes[] = {
    {O::PBEWithMD2AndDESCBC, "", 0, 0, false},
    {O::PBEWithMD5AndDESCBC, "", 0, 0, false},
    {O::PBEWithSHA1AndDESCBC, "", 0, 0, false},
    {O::PBEWithSHA1And40BitRC2, "rc2-40-cbc", 5, 8, false},
    {O::PBEWithSHA1And128BitRC2, "rc2-cbc", 16, 8, false},
    {O::PBEWithSHA1And40BitRC4, "rc4-40", 5, 0, true},
    {O::PBEWithSHA1And128BitRC4, "rc4", 16, 0, true},
    {O::PBEWithSHA1And3DESCBC_DEPRECATED, "des-ede3-cbc", 24, 8, false},
    {O::PKCS12pbeWithSHA1And128BitRC4, "", 0, 0, true},
    {O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, "", 0, 0, false},
    {O::PKCS12pbeWithSHAAnd40BitRC2CBC, "", 0, 0, false},
};

class Pkcs8 {
 public:
  Pkcs8() : rsa(crxOpensslKey(d.dir(), "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048")) {}
  TableDir d;
  CrxKeyPair rsa;
};

TEST(Pkcs8Layout, RoundTrips) {
  Pkcs8 k;
  for (const SchemeRow& r : kSchemes) {
    const std::string name = O::oid2String(r.type);
    for (const std::string& password : {std::string("secret"), std::string(), std::string("pw\0", 3)}) {
      const std::string a = encryptedDer(r.type, k.rsa.pkcs8, password);
      const std::string b = encryptedDer(r.type, k.rsa.pkcs8, password);
      EXPECT_NE(a, b) << name;
      EXPECT_EQ(decryptedDer(a, password), k.rsa.pkcs8) << name;
      EXPECT_EQ(decryptedDer(b, password), k.rsa.pkcs8) << name;
      NTXASNEncryptedPrivateKeyInfo e;
      NTXASNUtility::setDEREncoding(crxView(a), e);
      // The parameters: SEQUENCE { OCTET STRING of 8, INTEGER 5 }.
      const std::string params = crxDer(e.encryptionAlgorithm.parameters);
      ASSERT_EQ(params.size(), 15u) << name;
      EXPECT_EQ(crxHex(params.substr(0, 4)), "300d0408") << name;
      EXPECT_EQ(crxHex(params.substr(12)), "020105") << name;
      unsigned char* bytes = nullptr;
      unsigned n = 0;
      ASSERT_EQ(e.encryptedData.get_value(bytes, n), 0);
      EXPECT_EQ(n, r.stream ? k.rsa.pkcs8.size() : (k.rsa.pkcs8.size() / 8 + 1) * 8) << name;
    }
    // The password bytes exactly: with a trailing zero byte it is another password.
    const std::string a = encryptedDer(r.type, k.rsa.pkcs8, "pw");
    std::string got;
    const int code = crxCode([&] { got = decryptedDer(a, std::string("pw\0", 3)); });
    EXPECT_TRUE(code != 0 || got != k.rsa.pkcs8) << name;
  }
}

// The kit's keys read by openssl, openssl's read by the kit.
TEST(Pkcs8Layout, WithOpenssl) {
  Pkcs8 k;
  const std::string legacy = " -provider legacy -provider default";
  for (int type : {O::PBEWithMD5AndDESCBC, O::PBEWithSHA1AndDESCBC, O::PKCS12pbeWithSHA1And128BitRC4,
                   O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, O::PKCS12pbeWithSHAAnd40BitRC2CBC}) {
    k.d.write("e.der", encryptedDer(type, k.rsa.pkcs8, "Pass word"));
    k.d.sh("openssl pkcs8 -inform DER -in e.der -passin 'pass:Pass word'" + legacy +
           " | openssl pkcs8 -topk8 -nocrypt -outform DER -out d.der && cmp d.der rsa.p8.der");
  }
  const struct {
    const char* v1;
    int code;  // 0: the kit reads it
  } rows[] = {
      {"PBE-MD5-DES", 0},         {"PBE-SHA1-DES", 0},    {"PBE-SHA1-3DES", 0},
      {"PBE-SHA1-RC4-128", 0},    {"PBE-SHA1-RC2-40", 0}, {"PBE-SHA1-RC4-40", NTXKRY_ERR_INVALID_ALGORITHM},
      {"PBE-SHA1-2DES", NTXKRY_ERR_INVALID_ALGORITHM}, {"PBE-SHA1-RC2-128", NTXKRY_ERR_INVALID_ALGORITHM},
  };
  for (const auto& r : rows) {
    k.d.sh(std::string("openssl pkcs8 -topk8 -in rsa.key -outform DER -out o.der -passout pass:opw -v1 ") + r.v1 +
           legacy);
    std::string got;
    EXPECT_EQ(crxCode([&] { got = decryptedDer(k.d.read("o.der"), "opw"); }), r.code) << r.v1;
    if (!r.code) {
      EXPECT_EQ(got, k.rsa.pkcs8) << r.v1;
    }
  }
  // PBES2: its parameters are read first, and they are not salt and iterations.
  k.d.sh("openssl pkcs8 -topk8 -in rsa.key -outform DER -out v2.der -passout pass:opw");
  NTXASNEncryptedPrivateKeyInfo v2;
  NTXASNUtility::setDEREncoding(crxView(k.d.read("v2.der")), v2);
  NTXASNPrivateKeyInfo out(NTXASN_SENSITIVE);
  try {
    U::getPrivateKeyInfo(v2, crxView("opw"), out, nullptr);
    ADD_FAILURE() << "PBES2 read";
  } catch (const NTXException& e) {
    EXPECT_EQ(std::string(e.getInstanceName().c_str()), "NTXASNException");
  }
}

// The schemes without an openssl writer: openssl's PKCS#12 derivation over the raw
// password and its cipher give the kit's plaintext.
TEST(Pkcs8Layout, RawPasswordSchemes) {
  Pkcs8 k;
  const std::string password = "raw pw";
  for (const SchemeRow& r : kSchemes) {
    if (!*r.openssl) continue;
    NTXASNEncryptedPrivateKeyInfo e;
    NTXASNUtility::setDEREncoding(crxView(encryptedDer(r.type, k.rsa.pkcs8, password)), e);
    NTXASNPKCS12PBEParams params;
    NTXASNUtility::setDEREncoding(crxView(crxDer(e.encryptionAlgorithm.parameters)), params);
    unsigned char* bytes = nullptr;
    unsigned n = 0;
    ASSERT_EQ(params.salt.get_value(bytes, n), 0);
    const std::string salt(reinterpret_cast<char*>(bytes), n);
    ASSERT_EQ(e.encryptedData.get_value(bytes, n), 0);
    k.d.write("c", std::string(reinterpret_cast<char*>(bytes), n));
    const std::string kdf = "openssl kdf -binary -kdfopt digest:SHA1 -kdfopt hexpass:" + crxHex(password) +
                            " -kdfopt hexsalt:" + crxHex(salt) + " -kdfopt iter:5 ";
    const std::string hex = " | od -An -v -tx1 | tr -d ' \\n'";
    const std::string key = k.d.sh(kdf + "-kdfopt id:1 -keylen " + std::to_string(r.keyLength) + " PKCS12KDF" + hex);
    std::string cmd = std::string("openssl enc -d -") + r.openssl + " -provider legacy -provider default -K " + key;
    if (r.ivLength) cmd += " -iv " + k.d.sh(kdf + "-kdfopt id:2 -keylen " + std::to_string(r.ivLength) + " PKCS12KDF" + hex);
    k.d.sh(cmd + " -in c -out p");
    EXPECT_EQ(k.d.read("p"), k.rsa.pkcs8) << O::oid2String(r.type);
  }
  // Row 81 written under the raw password (no widening) reads through the retry.
  const std::string salt = crxPattern(8, 77);
  const std::string kdf = "openssl kdf -binary -kdfopt digest:SHA1 -kdfopt hexpass:" + crxHex(password) +
                          " -kdfopt hexsalt:" + crxHex(salt) + " -kdfopt iter:5 ";
  const std::string hex = " | od -An -v -tx1 | tr -d ' \\n'";
  k.d.sh("openssl enc -e -des-ede3-cbc -K " + k.d.sh(kdf + "-kdfopt id:1 -keylen 24 PKCS12KDF" + hex) + " -iv " +
         k.d.sh(kdf + "-kdfopt id:2 -keylen 8 PKCS12KDF" + hex) + " -in rsa.p8.der -out c81");
  NTXASNEncryptedPrivateKeyInfo e;
  ASSERT_EQ(e.encryptionAlgorithm.algorithm.set_value(O::VALUE_PKCS12pbeWithSHAAnd3KeyTripleDESCBC, 8), 0);
  NTXASNPKCS12PBEParams params;
  ASSERT_EQ(params.salt.set_value(reinterpret_cast<const unsigned char*>(salt.data()), 8), 0);
  ASSERT_EQ(params.iterations.set_value(5l), 0);
  NTXASNBuffer scratch;
  ASSERT_EQ(params.write(scratch), 0);
  ASSERT_EQ(e.encryptionAlgorithm.parameters.read(scratch), 0);
  const std::string c81 = k.d.read("c81");
  ASSERT_EQ(e.encryptedData.set_value(reinterpret_cast<const unsigned char*>(c81.data()),
                                      static_cast<unsigned>(c81.size())), 0);
  std::string got;
  const int code = crxCode([&] { got = decryptedDer(crxDer(e), password); });
  ASSERT_EQ(code, 0) << "retry not reached";
  EXPECT_EQ(got, k.rsa.pkcs8);
}

// A password beyond ASCII is taken byte by byte, each byte one character code from 0
// to 255 (openssl is handed the UTF-8 text of those characters), under the three
// PKCS#12 schemes both ways; triple DES keyed by openssl's own derivation over the
// widened bytes opens too.
TEST(Pkcs8Layout, NonAsciiPasswords) {
  Pkcs8 k;
  const std::string password = "p\xC3\xA4ssw\xC3\xB6rd";
  std::string characters;  // each byte as the character of that code, in UTF-8
  for (unsigned char c : password)
    characters += c < 0x80 ? std::string(1, static_cast<char>(c))
                           : std::string{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  const std::string pass = "'pass:" + characters + "'";
  const std::string legacy = " -provider legacy -provider default";
  const struct {
    int type;
    const char* v1;
  } rows[] = {{O::PKCS12pbeWithSHA1And128BitRC4, "PBE-SHA1-RC4-128"},
              {O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, "PBE-SHA1-3DES"},
              {O::PKCS12pbeWithSHAAnd40BitRC2CBC, "PBE-SHA1-RC2-40"}};
  for (const auto& r : rows) {
    k.d.sh("openssl pkcs8 -topk8 -in rsa.key -outform DER -out o.der -passout " + pass + " -v1 " + r.v1 + legacy);
    std::string got;
    EXPECT_EQ(crxCode([&] { got = decryptedDer(k.d.read("o.der"), password); }), 0) << r.v1;
    EXPECT_EQ(got, k.rsa.pkcs8) << r.v1;
    k.d.write("e.der", encryptedDer(r.type, k.rsa.pkcs8, password));
    k.d.sh("openssl pkcs8 -inform DER -in e.der -passin " + pass + legacy +
           " | openssl pkcs8 -topk8 -nocrypt -outform DER -out d.der && cmp d.der rsa.p8.der");
  }
  // Triple DES under the widened bytes, made with openssl's derivation and cipher.
  std::string widened;
  for (char c : password) widened += std::string(1, '\0') + c;
  widened += std::string(2, '\0');
  const std::string salt = crxPattern(8, 31);
  const std::string kdf = "openssl kdf -binary -kdfopt digest:SHA1 -kdfopt hexpass:" + crxHex(widened) +
                          " -kdfopt hexsalt:" + crxHex(salt) + " -kdfopt iter:5 ";
  const std::string hex = " | od -An -v -tx1 | tr -d ' \\n'";
  k.d.sh("openssl enc -e -des-ede3-cbc -K " + k.d.sh(kdf + "-kdfopt id:1 -keylen 24 PKCS12KDF" + hex) + " -iv " +
         k.d.sh(kdf + "-kdfopt id:2 -keylen 8 PKCS12KDF" + hex) + " -in rsa.p8.der -out c81");
  NTXASNEncryptedPrivateKeyInfo e;
  ASSERT_EQ(e.encryptionAlgorithm.algorithm.set_value(O::VALUE_PKCS12pbeWithSHAAnd3KeyTripleDESCBC, 8), 0);
  NTXASNPKCS12PBEParams params;
  ASSERT_EQ(params.salt.set_value(reinterpret_cast<const unsigned char*>(salt.data()), 8), 0);
  ASSERT_EQ(params.iterations.set_value(5l), 0);
  NTXASNBuffer scratch;
  ASSERT_EQ(params.write(scratch), 0);
  ASSERT_EQ(e.encryptionAlgorithm.parameters.read(scratch), 0);
  const std::string c81 = k.d.read("c81");
  ASSERT_EQ(e.encryptedData.set_value(reinterpret_cast<const unsigned char*>(c81.data()),
                                      static_cast<unsigned>(c81.size())), 0);
  std::string got;
  ASSERT_EQ(crxCode([&] { got = decryptedDer(crxDer(e), password); }), 0);
  EXPECT_EQ(got, k.rsa.pkcs8);
}

// A damaged ciphertext that decrypts to a PrivateKeyInfo whose inner key does not
// parse is refused, not handed back.
TEST(Pkcs8Layout, DamagedInnerKey) {
  Pkcs8 k;
  const std::string ec = crxOpensslKey(k.d.dir(), "ec", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256").pkcs8;
  // The inner key's first tag, and (RSA) the tag of the public exponent.
  const size_t rsaInner = 26, exponentTag = k.rsa.pkcs8.find(std::string("\x02\x03\x01\x00\x01", 5));
  ASSERT_EQ(crxHex(k.rsa.pkcs8.substr(rsaInner, 2)), "3082");
  ASSERT_NE(exponentTag, std::string::npos);
  const size_t ecInner = ec.find(std::string("\x04", 1), 20) + 2;
  ASSERT_EQ(crxHex(ec.substr(ecInner, 1)), "30");
  const struct {
    const char* name;
    int type;
    const std::string* p8;
    size_t at;  // the ciphertext byte flipped (0x01)
    int code;   // 0: any failure
  } rows[] = {
      // A stream cipher flips the same plaintext byte: SEQUENCE becomes SET.
      {"rsa, rc4 row 7", O::PBEWithSHA1And128BitRC4, &k.rsa.pkcs8, rsaInner, ASN_WRONG_TYPE},
      {"rsa, rc4 row 8", O::PKCS12pbeWithSHA1And128BitRC4, &k.rsa.pkcs8, rsaInner, ASN_WRONG_TYPE},
      {"ec, rc4 row 8", O::PKCS12pbeWithSHA1And128BitRC4, &ec, ecInner, ASN_WRONG_TYPE},
      // CBC: the block before the tag is garbled inside the modulus, the tag flipped;
      // the row with the retry refuses it too.
      {"rsa, des row 3", O::PBEWithSHA1AndDESCBC, &k.rsa.pkcs8, exponentTag - 8, ASN_WRONG_TYPE},
      {"rsa, triple des row 11", O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, &k.rsa.pkcs8, exponentTag - 8, 0},
  };
  for (const auto& r : rows) {
    NTXASNEncryptedPrivateKeyInfo e;
    NTXASNUtility::setDEREncoding(crxView(encryptedDer(r.type, *r.p8, "pw")), e);
    unsigned char* bytes = nullptr;
    unsigned n = 0;
    ASSERT_EQ(e.encryptedData.get_value(bytes, n), 0);
    std::string data(reinterpret_cast<char*>(bytes), n);
    ASSERT_LT(r.at, data.size()) << r.name;
    data[r.at] = static_cast<char>(data[r.at] ^ 0x01);
    ASSERT_EQ(e.encryptedData.set_value(reinterpret_cast<const unsigned char*>(data.data()), n), 0);
    const int code = crxCode([&] { decryptedDer(crxDer(e), "pw"); });
    if (r.code)
      EXPECT_EQ(code, r.code) << r.name;
    else
      EXPECT_NE(code, 0) << r.name;
  }
}

// An EncryptedPrivateKeyInfo with the given OID, parameters DER and data.
std::string crafted(const unsigned* arcs, unsigned count, const std::string& params, const std::string& data) {
  NTXASNEncryptedPrivateKeyInfo e;
  EXPECT_EQ(e.encryptionAlgorithm.algorithm.set_value(arcs, count), 0);
  if (!params.empty()) {
    NTXASNCBuffer c = crxView(params);
    EXPECT_EQ(e.encryptionAlgorithm.parameters.read(c), 0);
  }
  EXPECT_EQ(e.encryptedData.set_value(reinterpret_cast<const unsigned char*>(data.data()),
                                      static_cast<unsigned>(data.size())),
            0);
  return crxDer(e);
}

TEST(Pkcs8Layout, Refusals) {
  Pkcs8 k;
  // Writing: scheme numbers without a row.
  std::string message;
  EXPECT_EQ(crxCode([&] { encryptedDer(O::PKCS12pbeWithSHAAnd2KeyTripleDESCBC, k.rsa.pkcs8, "pw"); }, &message),
            NTXKRY_ERR_INVALID_ALGORITHM);
  EXPECT_EQ(message, "alg=PKCS12pbeWithSHAAnd2KeyTripleDESCBC");
  EXPECT_EQ(crxCode([&] { encryptedDer(0, k.rsa.pkcs8, "pw"); }, &message), NTXKRY_ERR_INVALID_ALGORITHM);
  EXPECT_EQ(message, "alg=?");
  EXPECT_EQ(crxCode([&] { encryptedDer(O::PKCS12pbeWithSHA1AndAES128, k.rsa.pkcs8, "pw"); }),
            NTXKRY_ERR_INVALID_ALGORITHM);

  // Reading: iteration counts from the file are bounded before any derivation.
  const std::string salt = "\x04\x08" + crxPattern(8, 3);
  const std::string data(16, 'x');
  const unsigned* des3 = O::VALUE_PKCS12pbeWithSHAAnd3KeyTripleDESCBC;
  const struct {
    const char* name;
    std::string iterations;  // the INTEGER's DER
    int code;
  } counts[] = {
      {"zero", std::string("\x02\x01\x00", 3), ASN_INVALID_VALUE},
      {"negative", std::string("\x02\x01\xff", 3), ASN_INVALID_VALUE},
      {"2^63 - 1", crxUnhex("02087fffffffffffffff"), ASN_INVALID_VALUE},
      {"1,000,001", crxUnhex("02030f4241"), ASN_INVALID_VALUE},
      {"nine octets", crxUnhex("0209010000000000000000"), ASN_VALUE_OVERFLOW},
  };
  for (const auto& c : counts) {
    const std::string params = "\x30" + std::string(1, static_cast<char>(salt.size() + c.iterations.size())) + salt +
                               c.iterations;
    EXPECT_EQ(crxCode([&] { decryptedDer(crafted(des3, 8, params, data), "pw"); }), c.code) << c.name;
  }
  // The limit is a process-wide setting.
  const std::string five = encryptedDer(O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, k.rsa.pkcs8, "pw");
  U::setIterationLimit(4);
  EXPECT_EQ(crxCode([&] { decryptedDer(five, "pw"); }), ASN_INVALID_VALUE);
  U::setIterationLimit(1000000);
  EXPECT_EQ(decryptedDer(five, "pw"), k.rsa.pkcs8);

  // Parameters are read before the OID: absent ones fail as ASN.1 even for an unknown
  // scheme; 1.2.840.113549.1.12.1.2 is refused although the older arc's RC4-40 reads.
  EXPECT_NE(crxCode([&] { decryptedDer(crafted(O::VALUE_RSA, 7, "", data), "pw"); }), NTXKRY_ERR_INVALID_ALGORITHM);
  EXPECT_NE(crxCode([&] { decryptedDer(crafted(O::VALUE_RSA, 7, "", data), "pw"); }), 0);
  const std::string good = "\x30\x0d" + salt + "\x02\x01\x05";
  EXPECT_EQ(crxCode([&] { decryptedDer(crafted(O::VALUE_PKCS12pbeWithSHAAnd40BitRC4, 8, good, data), "pw"); }),
            NTXKRY_ERR_INVALID_ALGORITHM);
  // A wrong password never gives a key.
  for (int type : {O::PBEWithSHA1And128BitRC4, O::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, O::PBEWithMD5AndDESCBC}) {
    const std::string e = encryptedDer(type, k.rsa.pkcs8, "right");
    EXPECT_NE(crxCode([&] { decryptedDer(e, "wrong"); }), 0) << type;
  }
}

}  // namespace
