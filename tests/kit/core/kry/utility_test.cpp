// The crypto helper: password buffers, key conversion against openssl-made keys, the
// triple-DES key rule with its weak-key table and the parity rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kry_test_util.h"

namespace {

using K = NTXKRYKey;
using U = NTXKRYUtility;

// Each password takes two routes to the PKCS#12 form, straight from the C string and through the
// plain buffer, and both must give the same bytes. Every buffer on the way must be marked
// sensitive.
TEST(KryPasswords, BuffersAndThePkcs12Form) {
  const struct {
    const char* name;
    const char* password;
    const char* plain;
    // Expected hex: each password byte becomes two bytes with a leading zero, and a two-byte zero
    // terminator follows. "ab" is 61 62, so it becomes 0061 0062 0000. Null and empty passwords
    // leave the terminator alone.
    const char* pkcs12;
  } rows[] = {
      {"null", nullptr, "", "0000"},
      {"empty", "", "", "0000"},
      {"ab", "ab", "6162", "006100620000"},
      // Every byte is one character code from 0 to 255, widened unchanged: no
      // character-set conversion, UTF-8 text included.
      {"lone high byte widened unchanged", "\xC3", "c3", "00c30000"},
      {"latin-1 byte widened unchanged", "\xE9t\xE9", "e974e9", "00e9007400e90000"},
      {"UTF-8 e-acute widened byte by byte", "\xC3\xA9", "c3a9", "00c300a90000"},
      {"two-byte characters", "p\xC3\xA4ss", "70c3a47373", "0070" "00c3" "00a4" "0073" "0073" "0000"},
      {"three-byte character", "\xE2\x82\xAC", "e282ac", "00e2008200ac0000"},
      {"four-byte character", "\xF0\x9F\x98\x80", "f09f9880", "00f0009f009800800000"},
      {"overlong form widened", "\xC0\xAF", "c0af", "00c000af0000"},
      {"cut sequence widened", "a\xE2\x82", "61e282", "006100e200820000"},
  };
  for (const auto& r : rows) {
    // The plain form has no terminator, and a null pointer gives an empty buffer, just as an empty
    // string does.
    const NTXBuffer plain = U::getPasswordAsBuffer(r.password);
    EXPECT_EQ(hexOf(plain), r.plain) << r.name;
    EXPECT_TRUE(plain.isSensitiveData()) << r.name;
    const NTXBuffer v = U::getVirtualPassword(r.password);
    EXPECT_EQ(hexOf(v), r.pkcs12) << r.name;
    EXPECT_TRUE(v.isSensitiveData()) << r.name;
    const NTXBuffer fromBuffer = U::getVirtualPassword(plain);
    EXPECT_EQ(hexOf(fromBuffer), r.pkcs12) << r.name;
    EXPECT_TRUE(fromBuffer.isSensitiveData()) << r.name;
  }
  // Any bytes, zero bytes included, through the buffer form; the argument stays.
  const NTXBuffer raw(3ul, "a\0b");
  // The buffer form goes by length, not by a terminator, so the zero in the middle is widened like
  // any other byte: 0061 0000 0062 and then 0000.
  EXPECT_EQ(hexOf(U::getVirtualPassword(raw)), "0061000000620000");
  EXPECT_EQ(hexOf(raw), "610062");
  // The sensitive mark goes on the result only; a caller's ordinary buffer is not marked as a side
  // effect.
  EXPECT_FALSE(raw.isSensitiveData());
}

// One key pair on disk. The name is the stem of two files, so "rsa" stands for rsa.spki and
// rsa.p8, and the OID is the one expected in the public key's algorithm field.
struct KeyCase {
  const char* name;
  K::Algorithm algorithm;
  const char* oid;
};

// The three EC keys share one OID because the curve is named in the algorithm's parameters, so the
// key object's algorithm is EC for each of them.
const KeyCase kKeys[] = {{"rsa", K::ALGORITHM_RSA, "1.2.840.113549.1.1.1"},
                         {"ec256", K::ALGORITHM_EC, "1.2.840.10045.2.1"},
                         {"ec384", K::ALGORITHM_EC, "1.2.840.10045.2.1"},
                         {"ec521", K::ALGORITHM_EC, "1.2.840.10045.2.1"},
                         {"dsa", K::ALGORITHM_DSA, "1.2.840.10040.4.1"}};

// Builds the string from pointer and length, so it does not count on a terminator in the buffer.
std::string oidText(const NTXASNObjectID& oid) {
  NTXASNBuffer b;
  oid.display(b);
  return std::string(reinterpret_cast<const char*>(b.get_storage()), b.get_length());
}

// openssl's keys to key objects and back, byte for byte.
TEST(KryKeyConversion, OpensslKeysRoundTrip) {
  for (const KeyCase& c : kKeys) {
    SCOPED_TRACE(c.name);
    const std::string spki = kitFile(kryKeys(), std::string(c.name) + ".spki");
    const std::string p8 = kitFile(kryKeys(), std::string(c.name) + ".p8");
    ASSERT_FALSE(spki.empty());
    NTXASNSubjectPublicKeyInfo info;
    ASSERT_EQ(kitDecodeAll(info, spki), 0);
    EXPECT_EQ(oidText(info.algorithm.algorithm), c.oid);
    const K pub = U::convertPublicKey(info);
    EXPECT_EQ(pub.getType(), K::TYPE_PUBLIC);
    EXPECT_EQ(pub.getAlgorithm(), c.algorithm);
    EXPECT_EQ(pub.getFormat(), K::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER);
    // The key blob must be the file's bytes unchanged, not merely an equivalent encoding. The
    // conversion back below then starts from that blob.
    EXPECT_EQ(textOf(pub.getKeyBlob()), spki);
    NTXASNSubjectPublicKeyInfo back;
    U::convertPublicKey(pub, back);
    EXPECT_EQ(kitEncodeBytes(back), spki);

    // The private half goes through a structure created as sensitive, and the key blob made from
    // it must carry the mark too.
    NTXASNPrivateKeyInfo pki(NTXASN_SENSITIVE);
    ASSERT_EQ(kitDecodeAll(pki, p8), 0);
    const K priv = U::convertPrivateKey(pki);
    EXPECT_EQ(priv.getType(), K::TYPE_PRIVATE);
    EXPECT_EQ(priv.getAlgorithm(), c.algorithm);
    EXPECT_EQ(priv.getFormat(), K::FORMAT_ASNPRIVATEKEYINFO_DER);
    EXPECT_TRUE(priv.getKeyBlob().isSensitiveData());
    EXPECT_EQ(textOf(priv.getKeyBlob()), p8);
    NTXASNPrivateKeyInfo backPrivate(NTXASN_SENSITIVE);
    U::convertPrivateKey(priv, backPrivate);
    EXPECT_EQ(kitEncodeBytes(backPrivate), p8);
  }
}

// An EC key read from another form than DER: the key object holds the DER, and the
// structure read back from it encodes as the one first read.
TEST(KryKeyConversion, EcKeyReadFromOtherFormsHoldsItsDer) {
  const std::string spki = kitFile(kryKeys(), "ec256.spki");
  // These bytes fix the offsets used for slicing below. 30 59 opens the outer sequence with 89
  // content bytes, and 30 13 the algorithm with 19, so the algorithm takes 21 bytes from offset 2.
  // The bit string then starts at 23, where 03 42 is its tag and length and 00 its count of unused
  // bits.
  ASSERT_EQ(hexOf(spki.substr(0, 4)), "30593013");
  ASSERT_EQ(hexOf(spki.substr(23, 3)), "034200");
  const std::string algorithm = spki.substr(2, 21);
  // Each row is the same key in valid BER that is not DER. Outer lengths follow the inner change:
  // a bit string length written as 81 42 takes one byte more, so 0x59 becomes 0x5a. The indefinite
  // algorithm adds two end bytes, which gives 0x5b.
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"long-form outer length", unhex("308159") + spki.substr(2)},
      {"two-byte outer length", unhex("30820059") + spki.substr(2)},
      {"indefinite outer length", unhex("3080") + spki.substr(2) + std::string(2, '\0')},
      {"long-form bit string length", unhex("305a") + algorithm + unhex("038142") + spki.substr(25)},
      {"indefinite algorithm length", unhex("305b3080") + algorithm.substr(2) + std::string(2, '\0') + spki.substr(23)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    NTXASNSubjectPublicKeyInfo info;
    ASSERT_EQ(kitDecodeAll(info, r.bytes), 0);
    const K pub = U::convertPublicKey(info);
    EXPECT_EQ(pub.getAlgorithm(), K::ALGORITHM_EC);
    EXPECT_EQ(pub.getFormat(), K::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER);
    // Whatever form was read, the key blob is the canonical DER of the original file, so keys that
    // differ only in encoding give equal blobs.
    EXPECT_EQ(hexOf(textOf(pub.getKeyBlob())), hexOf(spki));
    NTXASNSubjectPublicKeyInfo back;
    U::convertPublicKey(pub, back);
    EXPECT_EQ(hexOf(kitEncodeBytes(back)), hexOf(kitEncodeBytes(info)));
  }
  // Bytes left after the element are not part of the key.
  const std::string tail = spki + std::string(2, '\0');
  // The structure is read straight from a cursor here so that the two bytes it leaves can be
  // counted. They must not turn up in the key blob.
  NTXASNCBuffer cursor = kitCursor(tail);
  NTXASNSubjectPublicKeyInfo info;
  ASSERT_EQ(info.read(cursor), 0);
  EXPECT_EQ(cursor.length(), 2u);
  EXPECT_EQ(hexOf(textOf(U::convertPublicKey(info).getKeyBlob())), hexOf(spki));
}

// Wraps each OID in the smallest public and private key structures that decode, so the outcome
// depends on the algorithm alone. The ecPrivateKey row shows that the two directions accept
// different sets: it is refused for public keys and taken as EC for private ones.
TEST(KryKeyConversion, AlgorithmTable) {
  const struct {
    const char* name;
    const char* oid;  // contents octets
    int publicAlgorithm;   // -1: refused
    int privateAlgorithm;
  } rows[] = {
      {"RSA", "2a864886f70d010101", K::ALGORITHM_RSA, K::ALGORITHM_RSA},
      {"DSA OIW", "2b0e03020c", K::ALGORITHM_DSA, K::ALGORITHM_DSA},
      {"DSA X9.57", "2a8648ce380401", K::ALGORITHM_DSA, K::ALGORITHM_DSA},
      {"ecPublicKey", "2a8648ce3d0201", K::ALGORITHM_EC, K::ALGORITHM_EC},
      {"ecPrivateKey", "2b060105050700 41", -1, K::ALGORITHM_EC},
      {"DH", "2a864886f70d010301", -1, -1},
      {"RSA prefix", "2a864886f70d0101", -1, -1},
  };
  for (const auto& r : rows) {
    std::string oid = r.oid;
    // One row holds a space for reading; it has to go before the digits are counted, as every
    // length below is half the number of hex digits.
    oid.erase(std::remove(oid.begin(), oid.end(), ' '), oid.end());
    // DER built by hand with one-byte lengths, which works only below 128 bytes. For RSA the 9 OID
    // bytes give 06 09 and an 11-byte element, the algorithm becomes 30 0b with 13 bytes in all,
    // and the key 30 10: 13 plus 3 for the empty bit string 03 01 00.
    const std::string oidDer = "06" + hexOf(std::string(1, char(oid.size() / 2))) + oid;
    const std::string alg = "30" + hexOf(std::string(1, char(oidDer.size() / 2))) + oidDer;
    const std::string spki = unhex("30" + hexOf(std::string(1, char(alg.size() / 2 + 3))) + alg + "030100");
    NTXASNSubjectPublicKeyInfo info;
    ASSERT_EQ(kitDecodeAll(info, spki), 0) << r.name;
    std::string message;
    // Declared outside the lambda so that the converted key is still there for the checks after
    // it.
    K pub;
    const int code = kitErrorOf([&] { pub = U::convertPublicKey(info); }, &message);
    if (r.publicAlgorithm < 0) {
      EXPECT_EQ(code, NTX_ERR_INVALID_ARGUMENT) << r.name;
      EXPECT_EQ(message, "asnKey contains invalid key algorithm") << r.name;
    } else {
      EXPECT_EQ(code, 0) << r.name;
      EXPECT_EQ(pub.getAlgorithm(), r.publicAlgorithm) << r.name;
    }
    // Version 0, the algorithm, then an octet string holding a single zero byte. For RSA that is 3
    // + 13 + 3 = 19 bytes, so the outer header is 30 13.
    const std::string body = "020100" + alg + "040100";
    const std::string p8 = unhex("30" + hexOf(std::string(1, char(body.size() / 2))) + body);
    NTXASNPrivateKeyInfo pki;
    ASSERT_EQ(kitDecodeAll(pki, p8), 0) << r.name;
    // Starts after the public conversion, so only records written from here on are counted. A
    // refused private key must leave exactly one INVALID_ALGORITHM record and an accepted one
    // none.
    TraceCapture trace;
    K priv;
    const int pcode = kitErrorOf([&] { priv = U::convertPrivateKey(pki); }, &message);
    if (r.privateAlgorithm < 0) {
      EXPECT_EQ(pcode, NTX_ERR_INVALID_ARGUMENT) << r.name;
      EXPECT_EQ(message, "asnKey contains invalid key algorithm") << r.name;
      EXPECT_EQ(trace.count(0x100, 1, "INVALID_ALGORITHM "), 1) << r.name;
    } else {
      EXPECT_EQ(pcode, 0) << r.name;
      EXPECT_EQ(priv.getAlgorithm(), r.privateAlgorithm) << r.name;
      EXPECT_EQ(trace.count(0x100, 1, "INVALID_ALGORITHM "), 0) << r.name;
    }
  }
}

TEST(KryKeyConversion, KeyObjectShapeIsChecked) {
  const std::string spki = kitFile(kryKeys(), "ec256.spki");
  // The three objects hold the same good bytes and differ in type or format alone, so a refusal
  // can come only from the object's description, not from its blob.
  const K asPrivate(K::TYPE_PRIVATE, K::ALGORITHM_EC, K::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, kitCursor(spki));
  const K asToken(K::TYPE_PUBLIC, K::ALGORITHM_EC, K::FORMAT_PKCS11, kitCursor(spki));
  const K asClear(K::TYPE_PRIVATE, K::ALGORITHM_EC, K::FORMAT_CLEAR_BUFFER, kitCursor(spki));
  std::string message;
  NTXASNSubjectPublicKeyInfo info;
  EXPECT_EQ(kitErrorOf([&] { U::convertPublicKey(asPrivate, info); }, &message), NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "key contains invalid key type");
  EXPECT_EQ(kitErrorOf([&] { U::convertPublicKey(asToken, info); }, &message), NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "key contains invalid key format");
  // A refused conversion must leave the target structure empty.
  EXPECT_FALSE(info.is_present());
  NTXASNPrivateKeyInfo pki;
  // The type is right for this direction, so it is the format that gets the key refused.
  EXPECT_EQ(kitErrorOf([&] { U::convertPrivateKey(asClear, pki); }, &message), NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(message, "key contains invalid key format");
  // A blob that does not decode: the engine's code.
  const K broken(K::TYPE_PUBLIC, K::ALGORITHM_RSA, K::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, kitCursor("\x30\x05\x01"));
  // The blob announces five content bytes and holds one. Type and format are in order, so the
  // failure comes from decoding; the test asks only for some non-zero code.
  EXPECT_NE(kitErrorOf([&] { U::convertPublicKey(broken, info); }), 0);
}

// Permuted choice 1 of the DES key schedule (FIPS 46-3), for checking the table.
void pc1Halves(const unsigned char* key, uint32_t& c, uint32_t& d) {
  // Entries number the key bits from 1, starting at the top bit of byte 0. The multiples of 8,
  // which are the parity bits, do not occur, so keys that differ only in parity give the same
  // halves.
  static const int kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                               35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                               46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
  uint64_t bits = 0;
  for (int i = 0; i < 56; ++i) {
    // Entry 57 becomes p = 56, which is byte 7 shifted by 7, its top bit. Bits are appended on the
    // right, so the first entry ends up as the highest of the 56.
    const int p = kPc1[i] - 1;
    bits = (bits << 1) | ((key[p / 8] >> (7 - p % 8)) & 1);
  }
  // The first 28 selected bits are C and the last 28 are D.
  c = static_cast<uint32_t>(bits >> 28);
  d = static_cast<uint32_t>(bits & 0xFFFFFFF);
}

// Tells whether a 28-bit half is one four-bit pattern seven times over. The key schedule only
// rotates the halves, so such a half can take at most four values, and that is what makes a key
// weak. 0x5555555 passes; 0x5555556 fails at the second nibble, where 5 is not 6.
bool repeatsFourBits(uint32_t half) {
  const uint32_t nibble = half & 0xF;
  for (int i = 0; i < 7; ++i)
    if (((half >> (4 * i)) & 0xF) != nibble) return false;
  return true;
}

// Tests the table by the property its keys must have instead of against a second copy of it: odd
// parity in every byte and both halves periodic.
TEST(KryTdea, WeakKeyTableIsTheSixtyFourKeys) {
  std::set<std::string> keys;
  std::set<std::pair<uint32_t, uint32_t>> halves;
  for (const auto& k : U::kWeakDesKeys) {
    for (int i = 0; i < 8; ++i) EXPECT_EQ(__builtin_popcount(k[i]) % 2, 1) << "odd parity";
    uint32_t c, d;
    pc1Halves(k, c, d);
    EXPECT_TRUE(repeatsFourBits(c) && repeatsFourBits(d)) << hexOf(std::string(reinterpret_cast<const char*>(k), 8));
    halves.insert({c, d});
    keys.insert(hexOf(std::string(reinterpret_cast<const char*>(k), 8)));
  }
  // The sets drop duplicates, so 64 entries in each mean that as many different keys are present,
  // by their bytes and by the halves that drive the key schedule.
  EXPECT_EQ(keys.size(), 64u);
  EXPECT_EQ(halves.size(), 64u);
  // The four weak keys, then four of the semi-weak ones, spelled out as a check that does not rest
  // on the helpers above.
  for (const char* known : {"0101010101010101", "fefefefefefefefe", "e0e0e0e0f1f1f1f1", "1f1f1f1f0e0e0e0e",
                            "01fe01fe01fe01fe", "fe01fe01fe01fe01", "1fe01fe00ef10ef1", "01e001e001f101f1"})
    EXPECT_EQ(keys.count(known), 1u) << known;
}

K des3(const std::string& hex) {
  return K(K::TYPE_SECRET, K::ALGORITHM_DES3KEY, K::FORMAT_CLEAR_BUFFER, kitCursor(unhex(hex)));
}

TEST(KryTdea, KeyRule) {
  // Three strong parts whose bytes already have odd parity. A row built from them fails only for
  // the one thing it changes.
  const std::string a = "0123456789abcdef", b = "23456789abcdef01", c = "456789abcdef0123";
  // A key is valid when it is a secret three-key object in clear form with 24 bytes and no part is
  // weak. Parts are judged after parity correction: 0f at the end of a part becomes 0e, which
  // completes a weak key, while 00 becomes 01 and leaves a strong part strong.
  const struct {
    const char* name;
    K key;
    bool valid;
  } rows[] = {
      {"three distinct strong parts", des3(a + b + c), true},
      {"parity bits do not matter", des3("0023456789abcdef" + b + c), true},
      {"second part weak", des3(a + "1f1f1f1f0e0e0e0e" + c), false},
      {"first part weak but for parity", des3("1f1f1f1f0e0e0e0f" + b + c), false},
      {"third part semi-weak", des3(a + b + "01fe01fe01fe01fe"), false},
      {"possibly weak part", des3(a + "1f1f01010e0e0101" + c), false},
      // The parts are not compared with each other.
      {"three equal strong parts", des3(a + a + a), true},
      {"first two equal", des3(a + a + c), true},
      {"last two equal", des3(a + b + b), true},
      {"first and last equal", des3(a + b + a), true},
      {"equal once parity is corrected", des3(a + "0023456789abcdef" + c), true},
      {"three equal weak parts", des3("0101010101010101" "0101010101010101" "0101010101010101"), false},
      {"two-key length", K(K::TYPE_SECRET, K::ALGORITHM_DES3KEY, K::FORMAT_CLEAR_BUFFER, kitCursor(unhex(a + b))),
       false},
      {"private key type", K(K::TYPE_PRIVATE, K::ALGORITHM_DES3KEY, K::FORMAT_CLEAR_BUFFER, kitCursor(unhex(a + b + c))),
       false},
      {"two-key algorithm", K(K::TYPE_SECRET, K::ALGORITHM_DES2KEY, K::FORMAT_CLEAR_BUFFER, kitCursor(unhex(a + b + c))),
       false},
      {"token reference", K(K::TYPE_SECRET, K::ALGORITHM_DES3KEY, K::FORMAT_PKCS11, kitCursor(unhex(a + b + c))),
       false},
  };
  for (const auto& r : rows) EXPECT_EQ(U::TDEAValidate(r.key), r.valid) << r.name;
}

TEST(KryTdea, ParityRule) {
  // The lowest bit is set so that the byte has an odd number of ones: 00 becomes 01 and ff, with
  // eight ones, becomes fe. 01 and fe are odd already and stay.
  EXPECT_EQ(hexOf(U::DesParityCorrect(NTXBuffer(4ul, "\x00\x01\xFF\xFE"))), "0101fefe");
  EXPECT_EQ(U::DesParityCorrect(NTXBuffer()).getLength(), 0u);
  for (int v = 0; v < 256; ++v) {
    const unsigned char in = static_cast<unsigned char>(v);
    const unsigned char out = U::DesParityCorrect(NTXBuffer(1ul, &in)).getValue()[0];
    // The upper seven bits carry the key and must come through unchanged for every byte value.
    EXPECT_EQ(out & 0xFE, in & 0xFE);
    EXPECT_EQ(__builtin_popcount(out) % 2, 1) << v;
  }
}

}  // namespace
