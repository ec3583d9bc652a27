// A password-protected key that decrypts to values that are no key (a damaged
// ciphertext: PBES1 has no integrity check) is refused, not handed back.
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmdat.h"
#include "kit/keymgmt/ntxkmepki.h"
#include "km_test.h"

namespace {

const std::string kPkcs8Pw = "Pkcs8-pass";
NTXASNCBuffer pkcs8Password() {
  return NTXASNCBuffer(reinterpret_cast<const unsigned char*>(kPkcs8Pw.data()), static_cast<unsigned>(kPkcs8Pw.size()));
}

// The key as a PKCS#8 EncryptedPrivateKeyInfo under the password.
void seal(const std::string& p8, NTXASNEncryptedPrivateKeyInfo& sealed) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(
      NTXASNCBuffer(reinterpret_cast<const unsigned char*>(p8.data()), static_cast<unsigned>(p8.size())), info);
  NTXKRYUtility::getEncryptedPrivateKeyInfo(NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, info, pkcs8Password(),
                                            sealed, KMCMS_GetAlgFactory());
}

// Sealed, then opened again: whether the key came back.
bool comesBack(const std::string& p8) {
  NTXASNEncryptedPrivateKeyInfo sealed;
  EXPECT_NO_THROW(seal(p8, sealed));
  NTXASNPrivateKeyInfo back(NTXASN_SENSITIVE);
  try {
    NTXKRYUtility::getPrivateKeyInfo(sealed, pkcs8Password(), back, KMCMS_GetAlgFactory());
    return true;
  } catch (const NTXException&) {
    return false;
  }
}

TEST(KmPkcs8, KeysThatAreNoKeysAreRefusedWhenTheyDecrypt) {
  kmInit();
  KitTempDir d;
  kitSh(d,
        "openssl ecparam -name prime256v1 -genkey -noout -out ec.pem "
        "&& openssl pkcs8 -topk8 -nocrypt -in ec.pem -outform DER -out ec.p8 "
        "&& openssl genrsa -out rsa.pem 1024 && openssl pkcs8 -topk8 -nocrypt -in rsa.pem -outform DER -out rsa.p8");
  const std::string ec = kitFile(d, "ec.p8"), rsa = kitFile(d, "rsa.p8");
  EXPECT_TRUE(comesBack(ec));
  EXPECT_TRUE(comesBack(rsa));
  // The EC key's public point ends the structure: its last byte changed puts it off
  // the curve.
  std::string offCurve = ec;
  offCurve.back() = static_cast<char>(offCurve.back() ^ 0x01);
  EXPECT_FALSE(comesBack(offCurve));
  // A byte in the middle of the RSA modulus (it starts after the version): the primes
  // no longer make it.
  std::string badModulus = rsa;
  badModulus[60] = static_cast<char>(badModulus[60] ^ 0x10);
  EXPECT_FALSE(comesBack(badModulus));
}

// The contents of the DER element at der[at]: its offset and length (short and long
// form lengths only, as openssl writes them).
struct Element {
  size_t contents, length;
};
Element elementAt(const std::string& der, size_t at) {
  size_t i = at + 1;
  size_t length = static_cast<unsigned char>(der.at(i++));
  if (length & 0x80) {
    const size_t octets = length & 0x7f;
    length = 0;
    for (size_t k = 0; k < octets; ++k) length = length << 8 | static_cast<unsigned char>(der.at(i++));
  }
  return {i, length};
}

// The nine INTEGERs of the RSAPrivateKey inside a PKCS#8 PrivateKeyInfo, in order.
std::vector<Element> rsaIntegers(const std::string& p8) {
  const Element info = elementAt(p8, 0);
  const Element version = elementAt(p8, info.contents);
  const Element algorithm = elementAt(p8, version.contents + version.length);
  const Element octets = elementAt(p8, algorithm.contents + algorithm.length);
  const Element key = elementAt(p8, octets.contents);
  std::vector<Element> out;
  for (size_t at = key.contents; at < key.contents + key.length;) {
    out.push_back(elementAt(p8, at));
    at = out.back().contents + out.back().length;
  }
  return out;
}

// One bit of one value of an RSA key flipped: the key reads whole but is no key, and
// openssl's own check refuses it too.
TEST(KmPkcs8, RsaKeysWithOneBitChangedAreRefused) {
  kmInit();
  KitTempDir d;
  kitSh(d, "openssl genrsa -out rsa.pem 1024 && openssl pkcs8 -topk8 -nocrypt -in rsa.pem -outform DER -out rsa.p8");
  const std::string rsa = kitFile(d, "rsa.p8");
  ASSERT_TRUE(comesBack(rsa));
  const std::vector<Element> ints = rsaIntegers(rsa);
  ASSERT_EQ(ints.size(), 9u);
  enum Where { LOW, MIDDLE, HIGH };
  const struct {
    const char* name;
    unsigned index;  // 1 n, 2 e, 3 d, 4 p, 5 q, 6 dP, 7 dQ, 8 qInv
    Where where;
    unsigned bit;
  } rows[] = {
      {"n, lowest bit", 1, LOW, 0},      {"n, a middle bit", 1, MIDDLE, 4},  {"e, lowest bit", 2, LOW, 0},
      {"e, second bit", 2, LOW, 1},      {"e, top byte", 2, HIGH, 0},        {"d, lowest bit", 3, LOW, 0},
      {"d, a middle bit", 3, MIDDLE, 6}, {"d, top byte", 3, HIGH, 2},        {"p, lowest bit", 4, LOW, 0},
      {"p, a middle bit", 4, MIDDLE, 3}, {"q, lowest bit", 5, LOW, 0},       {"q, a middle bit", 5, MIDDLE, 7},
      {"dP, lowest bit", 6, LOW, 0},     {"dP, a middle bit", 6, MIDDLE, 1}, {"dP, top byte", 6, HIGH, 1},
      {"dQ, lowest bit", 7, LOW, 0},     {"dQ, a middle bit", 7, MIDDLE, 5}, {"dQ, top byte", 7, HIGH, 1},
      {"qInv, lowest bit", 8, LOW, 0},   {"qInv, a middle bit", 8, MIDDLE, 2}, {"qInv, top byte", 8, HIGH, 1},
  };
  for (const auto& r : rows) {
    const Element& e = ints.at(r.index);
    // The top byte is the first one that is not a sign-keeping zero.
    const size_t top = e.contents + (rsa[e.contents] == 0 ? 1 : 0);
    const size_t at = r.where == LOW ? e.contents + e.length - 1 : r.where == MIDDLE ? e.contents + e.length / 2 : top;
    std::string bad = rsa;
    bad[at] = static_cast<char>(bad[at] ^ (1 << r.bit));
    EXPECT_FALSE(comesBack(bad)) << r.name;
    kitWriteFile(d.file("bad.p8"), bad);
    const int rc = std::system(("openssl pkey -check -inform DER -in " + d.file("bad.p8") + " -noout >/dev/null 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) != 0) << r.name << ": openssl takes it";
  }
}

// Whether the library's PKCS#8 wrap takes the key (it seals the bytes as given).
bool wraps(const std::string& p8) {
  NTXKM_EPKIItem* item = nullptr;
  const int rc = NTXKM_GetEPKIItemFromPrivateKey(reinterpret_cast<const unsigned char*>(p8.data()),
                                                 static_cast<int32_t>(p8.size()), kPkcs8Pw.c_str(), &item);
  if (item) NTXKM_FreeEPKIItem(item);
  EXPECT_EQ(rc == 0, item != nullptr);
  return rc == 0;
}

// A DER element of the tag around the contents.
std::string der(unsigned char tag, const std::string& contents) {
  std::string out(1, static_cast<char>(tag));
  const size_t n = contents.size();
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else {
    std::string len;
    for (size_t v = n; v; v >>= 8) len.insert(len.begin(), static_cast<char>(v & 0xff));
    out += static_cast<char>(0x80 | len.size());
    out += len;
  }
  return out + contents;
}

// An RSA key that keeps only n, e and d (the primes and their values zero): taken when
// d belongs to n and e, refused when it is opened when it does not, as openssl's own
// check refuses it; the wrap seals either as given.
TEST(KmPkcs8, RsaKeysWithoutPrimesAreCheckedByTheirExponents) {
  kmInit();
  KitTempDir d;
  kitSh(d, "openssl genrsa -out rsa.pem 2048 && openssl pkcs8 -topk8 -nocrypt -in rsa.pem -outform DER -out rsa.p8");
  const std::string rsa = kitFile(d, "rsa.p8");
  const std::vector<Element> ints = rsaIntegers(rsa);
  ASSERT_EQ(ints.size(), 9u);
  auto integer = [&](unsigned index) { return rsa.substr(ints[index].contents, ints[index].length); };
  const std::string zero = der(0x02, std::string(1, '\0'));
  // PrivateKeyInfo { 0, rsaEncryption NULL, OCTET STRING RSAPrivateKey }.
  auto keyOf = [&](const std::string& dValue) {
    std::string body = zero + der(0x02, integer(1)) + der(0x02, integer(2)) + der(0x02, dValue);
    for (int i = 0; i < 5; ++i) body += zero;
    const std::string algorithm = der(0x30, kitBytes("06 09 2A 86 48 86 F7 0D 01 01 01 05 00"));
    return der(0x30, zero + algorithm + der(0x04, der(0x30, body)));
  };
  const std::string good = keyOf(integer(3));
  EXPECT_TRUE(wraps(good));
  EXPECT_TRUE(comesBack(good));
  const struct {
    const char* name;
    size_t offset;  // from the end of d
    unsigned bit;
  } rows[] = {{"d, lowest bit", 1, 0}, {"d, a middle bit", 100, 3}, {"d, a high bit", 250, 6}};
  for (const auto& r : rows) {
    std::string dValue = integer(3);
    dValue[dValue.size() - r.offset] = static_cast<char>(dValue[dValue.size() - r.offset] ^ (1 << r.bit));
    const std::string bad = keyOf(dValue);
    EXPECT_TRUE(wraps(bad)) << r.name;
    EXPECT_FALSE(comesBack(bad)) << r.name;
    kitWriteFile(d.file("bad.p8"), bad);
    const int rc = std::system(("openssl pkey -check -inform DER -in " + d.file("bad.p8") + " -noout >/dev/null 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) != 0) << r.name << ": openssl takes it";
  }
  // d of 0 and d of 1 are no exponents of this key.
  EXPECT_FALSE(comesBack(keyOf(std::string(1, '\0'))));
  EXPECT_FALSE(comesBack(keyOf(std::string(1, '\1'))));
}

// The wrap seals a damaged key as given; the open refuses it.
TEST(KmPkcs8, TheWrapSealsAKeyAsGiven) {
  kmInit();
  KitTempDir d;
  kitSh(d, "openssl genrsa -out rsa.pem 1024 && openssl pkcs8 -topk8 -nocrypt -in rsa.pem -outform DER -out rsa.p8");
  const std::string rsa = kitFile(d, "rsa.p8");
  EXPECT_TRUE(wraps(rsa));
  std::string badModulus = rsa;
  badModulus[60] = static_cast<char>(badModulus[60] ^ 0x10);
  EXPECT_TRUE(wraps(badModulus));
  EXPECT_FALSE(comesBack(badModulus));
}

}  // namespace
