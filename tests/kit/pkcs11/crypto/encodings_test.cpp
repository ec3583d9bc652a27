// The bytes the token algorithm classes hand to the module, as the module sees them:
// the key-pair generation templates and the session secret-key template (type order
// and value bytes of the CK_ATTRIBUTE array), the key identifiers against openssl's
// view of the same keys, the named-curve parameters, the DigestInfo and the ECDSA
// signature value.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/pkcs11/crypto/pkcs11krypublickeygenalgorithm.h"
#include "kit/pkcs11/crypto/pkcs11krysignaturealgorithm.h"
#include "kit/pkcs11/crypto/pkcs11krysymmetricalgorithm.h"
#include "kit/pkcs11/crypto/tokenencoding.h"
#include "kit/pkcs11/src/pkcs11template.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "crypto_test_util.h"
#include "kit_test_util.h"

namespace {

using p11cryptotest::buf;
using p11cryptotest::unhex;
// Compares what the algorithm classes' static functions produce with fixed hex strings or with
// values worked out from openssl's output; no session is opened. Templates go through arrayOf,
// which turns them into rows of type and hex, so that one comparison covers the number, order and
// bytes of the attributes. The key id tests make a fresh key with the openssl program in a
// temporary directory. The signature tests build their DER and PKCS#1 blocks by hand, and on
// failures they compare the error code and text.
std::string hex(const void* p, size_t n) { return p11cryptotest::lowerHex(p, n); }
std::string hex(const NTXBuffer& b) { return p11cryptotest::lowerHex(b); }
std::string sha1(const std::string& d) { return p11cryptotest::lowerHex(p11cryptotest::sha1(d)); }

using Rows = std::vector<std::pair<CK_ATTRIBUTE_TYPE, std::string>>;


// The array the module receives: types in order, each value in hex.
Rows arrayOf(PKCS11Template& t) {
  CK_ATTRIBUTE_PTR a = nullptr;
  t.getAttributeArray(&a);
  Rows rows;
  for (unsigned long i = 0; i < t.size(); ++i) rows.emplace_back(a[i].type, hex(a[i].pValue, a[i].ulValueLen));
  delete[] a;
  return rows;
}

const std::string kTrue = "01", kFalse = "00";
// Takes the number's bytes as they lie in memory, so the expected value follows the width and byte
// order of CK_ULONG on the machine running the test.
std::string ulong(CK_ULONG v) { return hex(&v, sizeof v); }

TEST(P11KeyGenTemplates, RsaPairForTwoThousandBits) {
  PKCS11Template pub, priv;
  PKCS11KRYPublicKeyGenAlgorithm::rsaPublicTemplate(2048, pub);
  PKCS11KRYPublicKeyGenAlgorithm::rsaPrivateTemplate(priv);
  // 2048 is 0x0800, so as an eight-byte little-endian CK_ULONG it reads 00 08 and six zeros. The
  // exponent is a big-endian byte string instead: 01 00 01 is 65537.
  EXPECT_EQ(arrayOf(pub), (Rows{{CKA_TOKEN, kTrue},
                                {CKA_ENCRYPT, kFalse},
                                {CKA_VERIFY, kFalse},
                                {CKA_MODULUS_BITS, "0008000000000000"},
                                {CKA_PUBLIC_EXPONENT, "010001"}}));
  // Sensitive; extractability is left to the token.
  EXPECT_EQ(arrayOf(priv), (Rows{{CKA_TOKEN, kTrue},
                                 {CKA_PRIVATE, kTrue},
                                 {CKA_SENSITIVE, kTrue},
                                 {CKA_DECRYPT, kTrue},
                                 {CKA_SIGN, kTrue}}));
}

TEST(P11KeyGenTemplates, EcPairWithNamedCurve) {
  PKCS11Template pub, priv;
  PKCS11KRYPublicKeyGenAlgorithm::ecPublicTemplate(PKCS11KRYPublicKeyGenAlgorithm::namedCurveParameters(256), pub);
  PKCS11KRYPublicKeyGenAlgorithm::ecPrivateTemplate(priv);
  // Unlike the RSA templates, these name the class and key type themselves. CKA_EC_PARAMS is the
  // curve's DER object identifier: tag 06, length 08, then eight bytes.
  EXPECT_EQ(arrayOf(pub), (Rows{{CKA_CLASS, ulong(CKO_PUBLIC_KEY)},
                                {CKA_TOKEN, kTrue},
                                {CKA_KEY_TYPE, ulong(CKK_EC)},
                                {CKA_VERIFY, kTrue},
                                {CKA_EC_PARAMS, "06082a8648ce3d030107"}}));
  EXPECT_EQ(arrayOf(priv), (Rows{{CKA_CLASS, ulong(CKO_PRIVATE_KEY)},
                                 {CKA_TOKEN, kTrue},
                                 {CKA_PRIVATE, kTrue},
                                 {CKA_KEY_TYPE, ulong(CKK_EC)},
                                 {CKA_SENSITIVE, kTrue},
                                 {CKA_SIGN, kTrue}}));
}

TEST(P11KeyGenTemplates, NamedCurvesBySize) {
  // Sizes are matched exactly and an unlisted one gives an empty buffer, not an error. 512 selects
  // 1.3.132.0.35, which is secp521r1, while 521 itself gives nothing.
  const std::pair<unsigned long, std::string> rows[] = {
      {256, "06082a8648ce3d030107"}, {384, "06052b81040022"}, {512, "06052b81040023"},
      {521, ""},                     {224, ""},               {0, ""},
  };
  for (const auto& r : rows) EXPECT_EQ(hex(PKCS11KRYPublicKeyGenAlgorithm::namedCurveParameters(r.first)), r.second)
                                 << r.first;
}

TEST(P11KeyIds, ModulusWithoutLeadingZerosAsOpensslPrintsIt) {
  KitTempDir dir;
  const std::string key = dir.file("k.pem"), cert = dir.file("c.pem");
  int status = 0;
  // The key is new in each run, so the expected id has to be computed from openssl's output and
  // cannot be a constant.
  kitRun("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + key + "' -out '" + cert +
             "' -subj /CN=ids -days 2 2>/dev/null",
         &status);
  ASSERT_EQ(status, 0);
  std::string line = kitRun("openssl x509 -noout -modulus -in '" + cert + "'");
  ASSERT_EQ(line.rfind("Modulus=", 0), 0u) << line;
  // Skips the eight characters of "Modulus="; the line end has to go too, before the text is read
  // as hex.
  std::string modulusHex = line.substr(8);
  while (!modulusHex.empty() && (modulusHex.back() == '\n' || modulusHex.back() == '\r')) modulusHex.pop_back();
  const std::string modulus = unhex(modulusHex);
  // A 2048-bit modulus has its top bit set, so these are 256 bytes without a leading zero, and the
  // id is the SHA-1 of just those bytes.
  const std::string expected = sha1(modulus);
  // As an INTEGER's content (a zero octet first) and with extra zeros: the same id.
  EXPECT_EQ(hex(PKCS11KRYPublicKeyGenAlgorithm::keyIdFromModulus(buf(std::string(1, '\0') + modulus))), expected);
  EXPECT_EQ(hex(PKCS11KRYPublicKeyGenAlgorithm::keyIdFromModulus(buf(std::string(3, '\0') + modulus))), expected);
  EXPECT_EQ(hex(PKCS11KRYPublicKeyGenAlgorithm::keyIdFromModulus(buf(modulus))), expected);
  // No modulus at all: the digest of nothing.
  EXPECT_EQ(hex(PKCS11KRYPublicKeyGenAlgorithm::keyIdFromModulus(NTXBuffer())), sha1(""));
}

TEST(P11KeyIds, EcPointInEitherFormIsTheCertificatesBitString) {
  KitTempDir dir;
  const std::string key = dir.file("ec.pem"), spki = dir.file("ec.der");
  int status = 0;
  kitRun("openssl ecparam -name prime256v1 -genkey -noout -out '" + key + "' 2>/dev/null && openssl ec -in '" + key +
             "' -pubout -outform DER -out '" + spki + "' 2>/dev/null",
         &status);
  ASSERT_EQ(status, 0);
  const std::string der = kitReadFile(spki);
  // The fixed offsets below rest on this size: 23 bytes of headers and algorithm, then the 68-byte
  // BIT STRING.
  ASSERT_EQ(der.size(), 91u);
  // 68 is 2 bytes of tag and length, 1 byte counting unused bits, and the 65-byte point 04 X Y.
  const std::string bitString = der.substr(der.size() - 68);   // 03 42 00 04 X Y
  ASSERT_EQ(hex(bitString.data(), 4), "03420004");
  const std::string point = bitString.substr(3);
  // The same point as an OCTET STRING: tag 04, length 0x41 = 65.
  const std::string octetString = std::string("\x04\x41", 2) + point;
  // The id covers the whole BIT STRING with its header, so a point that arrives as an OCTET STRING
  // must be rewrapped before it is hashed.
  const std::string expected = sha1(bitString);
  EXPECT_EQ(hex(PKCS11KRYPublicKeyGenAlgorithm::keyIdFromECPoint(buf(octetString))), expected);
  EXPECT_EQ(hex(PKCS11KRYPublicKeyGenAlgorithm::keyIdFromECPoint(buf(bitString))), expected);
  // Neither form (an element followed by more bytes is neither): hashed as read.
  const std::string bare = unhex("04ff") + point.substr(2);
  EXPECT_EQ(hex(PKCS11KRYPublicKeyGenAlgorithm::keyIdFromECPoint(buf(bare))), sha1(bare));
  // 04 02 ab cd is a complete OCTET STRING, but four more bytes follow it, so the buffer as a
  // whole is not one.
  const std::string shortOctets = unhex("0402abcd") + "tail";
  EXPECT_EQ(hex(PKCS11KRYPublicKeyGenAlgorithm::keyIdFromECPoint(buf(shortOctets))), sha1(shortOctets));
}

TEST(P11SymmetricTemplate, SessionKeyObjectBytes) {
  PKCS11Template aes;
  // Kind 5 is AES, as the key type in the expected rows shows.
  PKCS11KRYSymmetricKeyObject::keyTemplate(5, buf("0123456789abcdef"), aes);
  EXPECT_EQ(arrayOf(aes), (Rows{{CKA_CLASS, ulong(CKO_SECRET_KEY)},
                                {CKA_TOKEN, kFalse},
                                {CKA_LABEL, "6e75746578"},
                                {CKA_VALUE, hex(std::string("0123456789abcdef").data(), 16)},
                                {CKA_KEY_TYPE, ulong(CKK_AES)},
                                {CKA_SENSITIVE, kFalse},
                                {CKA_ENCRYPT, kTrue},
                                {CKA_DECRYPT, kTrue},
                                {CKA_EXTRACTABLE, kFalse},
                                {CKA_MODIFIABLE, kTrue}}));
  // DES and triple-DES keys go with odd parity in every byte; the others unchanged.
  const std::string desKey = unhex("000204feff102040");
  struct Row {
    int kind;
    std::string value;
    CK_KEY_TYPE type;
  };
  const Row rows[] = {{0, "010204fefe102040", CKK_DES},
                      {2, "010204fefe102040", CKK_DES3},
                      {3, "000204feff102040", CKK_RC2},
                      {4, "000204feff102040", CKK_RC4}};
  for (const Row& r : rows) {
    PKCS11Template t;
    PKCS11KRYSymmetricKeyObject::keyTemplate(r.kind, buf(desKey), t);
    Rows got = arrayOf(t);
    // Stops the test before the fixed positions below are read. As in the AES rows above, position
    // 3 is CKA_VALUE and 4 is CKA_KEY_TYPE.
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[3].second, r.value) << r.kind;
    EXPECT_EQ(got[4].second, ulong(r.type)) << r.kind;
  }
}

TEST(P11SymmetricTemplate, MechanismsByKindAndPadding) {
  struct Row {
    int kind;
    CK_MECHANISM_TYPE plain, padded;
  };
  // RC4 is a stream cipher and has no padded variant, so both columns are the same. Kinds without
  // a mechanism, including 1 and the out-of-range -1 and 6, give CKM_VENDOR_DEFINED instead of an
  // error.
  const Row rows[] = {{0, CKM_DES_CBC, CKM_DES_CBC_PAD},   {1, CKM_VENDOR_DEFINED, CKM_VENDOR_DEFINED},
                      {2, CKM_DES3_CBC, CKM_DES3_CBC_PAD}, {3, CKM_RC2_CBC, CKM_RC2_CBC_PAD},
                      {4, CKM_RC4, CKM_RC4},               {5, CKM_AES_CBC, CKM_AES_CBC_PAD},
                      {6, CKM_VENDOR_DEFINED, CKM_VENDOR_DEFINED}, {-1, CKM_VENDOR_DEFINED, CKM_VENDOR_DEFINED}};
  for (const Row& r : rows) {
    EXPECT_EQ(PKCS11KRYSymmetricKeyObject::mechanismOf(r.kind, false), r.plain) << r.kind;
    EXPECT_EQ(PKCS11KRYSymmetricKeyObject::mechanismOf(r.kind, true), r.padded) << r.kind;
  }
  EXPECT_EQ(PKCS11KRYSymmetricKeyObject::keyTypeOf(6), static_cast<CK_KEY_TYPE>(CKK_VENDOR_DEFINED));
}

TEST(P11SignatureEncodings, DigestInfoAndEcdsaValue) {
  const std::string d20(20, '\x11'), d16(16, '\x22');
  // The outer length counts the algorithm, the digest's header and the digest: 11 + 2 + 20 = 33 =
  // 0x21 for SHA-1, and 14 + 2 + 16 = 32 = 0x20 for MD5.
  EXPECT_EQ(hex(p11crypto::digestInfo(NTXASNOID::VALUE_SHA1DigestAlgorithm, 6, buf(d20))),
            "3021300906052b0e03021a05000414" + hex(d20.data(), 20));
  EXPECT_EQ(hex(p11crypto::digestInfo(NTXASNOID::VALUE_MD5DigestAlgorithm, 6, buf(d16))),
            "3020300c06082a864886f70d020505000410" + hex(d16.data(), 16));
  // r with its high bit set gets a zero octet; s with leading zeros loses them.
  std::string raw = std::string(1, '\x80') + std::string(31, '\x01') + std::string(2, '\0') + std::string(30, '\x7f');
  // 0x43 = 67 is 2 + 33 for r and 2 + 30 for s. The replace call overwrites all 62 zeros, so what
  // remains is the hex of the 31 bytes after 80.
  EXPECT_EQ(hex(p11crypto::ecdsaDer(buf(raw))),
            "3043022100" "80" + std::string(62, '0').replace(0, 62, hex(std::string(31, '\x01').data(), 31)) +
                "021e" + hex(std::string(30, '\x7f').data(), 30));
  // One byte cannot be split into r and s. The test asks for some error and leaves its code open.
  EXPECT_NE(kitErrorOf([&] { p11crypto::ecdsaDer(buf("x")); }), 0);
}

// The checks of an opened PKCS#1 block, in their order, on blocks of 64 bytes.
TEST(P11SignatureBlock, ChecksInOrderWithTheirTexts) {
  const std::string digest(20, 'h');
  // The lengths are spelled out in these strings because they contain zero bytes, at which a plain
  // literal would end.
  const std::string sha1Id("\x30\x09\x06\x05\x2b\x0e\x03\x02\x1a\x05\x00", 11);
  const std::string sha1Info = std::string("\x30\x21", 2) + sha1Id + "\x04\x14" + digest;
  // The algorithm without its two-byte NULL: the inner length falls from 09 to 07 and the outer
  // from 21 to 1f.
  const std::string noParams = std::string("\x30\x1f\x30\x07\x06\x05\x2b\x0e\x03\x02\x1a\x04\x14", 13) + digest;
  // An INTEGER 0 stands where the NULL belongs. The lengths are adjusted to 0a and 22, so the DER
  // is well formed and only the parameter check can refuse it.
  const std::string intParams =
      std::string("\x30\x22\x30\x0a\x06\x05\x2b\x0e\x03\x02\x1a\x02\x01\x00\x04\x14", 16) + digest;
  const std::string md5Id("\x30\x0c\x06\x08\x2a\x86\x48\x86\xf7\x0d\x02\x05\x05\x00", 14);
  const std::string md5Info = std::string("\x30\x24", 2) + md5Id + "\x04\x14" + digest;
  // 00 type padding 00 info, 64 bytes in all.
  auto block = [](char type, char pad, const std::string& info) {
    // The padding fills what the 3 fixed bytes and the info leave: for the 35 bytes of sha1Info
    // that is 64 - 3 - 35 = 26.
    return std::string("\x00", 1) + type + std::string(64 - 3 - info.size(), pad) + std::string("\x00", 1) + info;
  };
  // Each failing row spoils one thing and keeps the rest valid, so the text shows which check
  // refused it. A block with no separator, or with nothing after it, counts as bad padding and not
  // as bad encoding.
  const struct {
    const char* name;
    // The digest the caller expects: in these rows 1 goes with SHA-1 and 0 with MD5.
    int kind;
    std::string block;
    const char* failure;  // null: the block passes
  } rows[] = {
      {"type 1", 1, block('\x01', '\xff', sha1Info), nullptr},
      {"type 2", 1, block('\x02', '\x5a', sha1Info), nullptr},
      {"no parameters", 1, block('\x01', '\xff', noParams), nullptr},
      {"first byte", 1, "\x01" + block('\x01', '\xff', sha1Info).substr(1), "Invalid padding"},
      {"block type 3", 1, block('\x03', '\xff', sha1Info), "Invalid padding"},
      {"no separator", 1, std::string("\x00\x01", 2) + std::string(62, '\xff'), "Invalid padding"},
      {"separator last", 1, std::string("\x00\x01", 2) + std::string(61, '\xff') + std::string(1, '\0'), "Invalid padding"},
      {"not a DigestInfo", 1, block('\x01', '\xff', std::string("\x04\x01x", 3)), "Invalid encoding"},
      {"parameters not NULL", 1, block('\x01', '\xff', intParams), "Invalid parameter"},
      {"MD5 for SHA-1", 1, block('\x01', '\xff', md5Info), "Invalid OID"},
      {"MD5 for MD5", 0, block('\x01', '\xff', md5Info), nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Tests the row itself: a block of another size could be refused for the wrong reason.
    ASSERT_EQ(r.block.size(), 64u);
    std::string message;
    const int rc = kitErrorOf([&] {
      PKCS11KRYVerificationAlgorithm::checkBlock(r.kind, NTXBuffer(r.block.data(), r.block.size()));
    }, &message);
    if (r.failure == nullptr) {
      EXPECT_EQ(rc, 0) << message;
    } else {
      // The failures share one code, so only the message tells the checks apart.
      EXPECT_EQ(rc, 572015);
      EXPECT_EQ(message, r.failure);
    }
  }
  // The DigestInfo must fill the rest of the block exactly.
  const std::string longer = std::string("\x00\x01", 2) + std::string(64 - 4 - sha1Info.size(), '\xff') +
                             std::string("\x00", 1) + sha1Info + "z";
  ASSERT_EQ(longer.size(), 64u);
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { PKCS11KRYVerificationAlgorithm::checkBlock(1, NTXBuffer(longer.data(), longer.size())); },
                       &message),
            572015);
  EXPECT_EQ(message, "Invalid padding");
}

}  // namespace
