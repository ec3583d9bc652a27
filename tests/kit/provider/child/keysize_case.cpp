// Key sizes of openssl's keys from every form, and the signature checks of
// certificates and requests over the real provider plug-in, including to-be-signed
// parts built by hand with an explicit v1 version, explicit FALSE critical flags or a
// length that is not DER.
#include <memory>

#include "child_util.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkrykeystructs.h"

namespace {

using U = NTXKRYUtility;
using K = NTXKRYKey;

// Re-encodes an object, so that a part of a decoded structure, such as the algorithm parameters,
// can be handed to decode() under its own type.
std::string der(const NTXASNObject& o) { return crxBytes(NTXASNUtility::getDEREncoding(o)); }

// Fills an object the caller has already built, which lets types with a constructor argument, such
// as NTXASNPrivateKeyInfo(NTXASN_SENSITIVE), go through the same helper.
template <class T>
void decode(const std::string& der, T& into) {
  NTXASNUtility::setDEREncoding(crxView(der), into);
}

TEST(KeySizeLayout, AllForms) {
  TableDir d;
  const struct {
    const char* name;
    const char* genpkey;
    // The size getKeySizeInBits is expected to report, which is not always the nominal one: a
    // 1023-bit modulus counts as 1024 and P-521 as 512.
    unsigned long bits;
  } rows[] = {
      {"rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", 2048},
      {"rsa1023", "-algorithm RSA -pkeyopt rsa_keygen_bits:1023", 1024},
      {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", 256},
      {"p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", 384},
      {"p521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521", 512},
      {"dsa", "-paramfile dsap.pem", 1024},
  };
  // Must run before the loop, because the dsa row generates its key from dsap.pem.
  d.sh("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt dsa_paramgen_q_bits:160 "
       "-out dsap.pem");
  for (const auto& r : rows) {
    // One key pair is measured four ways: both key objects, the decoded SubjectPublicKeyInfo and
    // the decoded PKCS#8 structure must agree.
    const CrxKeyPair k = crxOpensslKey(d.dir(), r.name, r.genpkey);
    NTXASNSubjectPublicKeyInfo spki;
    decode(k.spki, spki);
    NTXASNPrivateKeyInfo pki(NTXASN_SENSITIVE);
    decode(k.pkcs8, pki);
    EXPECT_EQ(U::getKeySizeInBits(k.publicKey), r.bits) << r.name;
    EXPECT_EQ(U::getKeySizeInBits(k.privateKey), r.bits) << r.name;
    EXPECT_EQ(U::getKeySizeInBits(spki), r.bits) << r.name;
    EXPECT_EQ(U::getKeySizeInBits(pki), r.bits) << r.name;
    // The rows whose names start with 'p' are the EC ones; their algorithm parameters hold a named
    // curve, from which getKeyBits_EC must give the same size.
    if (std::string(r.name)[0] == 'p') {
      NTXASNECParameters params;
      decode(der(spki.algorithm.parameters), params);
      EXPECT_EQ(U::getKeyBits_EC(params.namedCurve), r.bits) << r.name;
    }
  }
  // A secret key's size is its length in bits, 24 * 8 = 192, so DES parity bits are counted, and
  // an RSA algorithm label on a secret key changes nothing.
  EXPECT_EQ(U::getKeySizeInBits(crxSecretKey(K::ALGORITHM_DES3KEY, std::string(24, 'k'))), 192u);
  EXPECT_EQ(U::getKeySizeInBits(crxSecretKey(K::ALGORITHM_RSA, std::string(24, 'k'))), 192u);
  for (K::Format f : {K::FORMAT_CAPI, K::FORMAT_MSCNG, K::FORMAT_NONE})
    EXPECT_EQ(crxCode([&] { U::getKeySizeInBits(K(K::TYPE_PRIVATE, K::ALGORITHM_RSA, f, crxView("x"))); }),
              NTXKRY_ERR_INVALID_KEY);
}

// A DER element: tag, definite length, contents.
std::string tlv(unsigned char tag, const std::string& contents) {
  std::string s(1, static_cast<char>(tag));
  const size_t n = contents.size();
  // Uses the shortest length form, as DER demands: 127 is 7F, 200 is 81 C8, 300 is 82 01 2C.
  // Contents must stay below 65536 bytes, since two length bytes are the most written here.
  if (n < 0x80) {
    s += static_cast<char>(n);
  } else if (n < 0x100) {
    s += "\x81";
    s += static_cast<char>(n);
  } else {
    s += "\x82";
    s += static_cast<char>(n >> 8);
    s += static_cast<char>(n & 0xFF);
  }
  return s + contents;
}

// A to-be-signed part by hand: version (explicit or left out), an extension list
// whose critical flags are written FALSE when asked.
std::string tbsOf(const std::string& spki, const std::string& sigAlg, bool explicitVersion, bool withExtensions,
                  bool explicitFalse) {
  const std::string name = tlv(0x30, tlv(0x31, tlv(0x30, crxUnhex("0603550403") + tlv(0x0C, "Kit signer"))));
  const std::string validity = tlv(0x30, tlv(0x17, "250101000000Z") + tlv(0x17, "350101000000Z"));
  std::string body;
  // Version 0 (v1) is the field's default, so DER leaves it out; writing it gives a readable but
  // non-canonical encoding.
  if (explicitVersion) body += tlv(0xA0, crxUnhex("020100"));
  // Assigns instead of appending: extensions need v3 (value 2), and this replaces an explicit v1
  // so that two version fields can never appear.
  if (withExtensions) body = tlv(0xA0, crxUnhex("020102"));
  // The order is fixed by X.509: serial number (7 here), signature algorithm, issuer, validity,
  // subject, public key.
  body += crxUnhex("020107") + sigAlg + name + validity + name + spki;
  if (withExtensions) {
    // 01 01 00 is BOOLEAN FALSE, the default of the critical flag, which DER omits.
    const std::string flag = explicitFalse ? crxUnhex("010100") : "";
    const std::string bc = tlv(0x30, crxUnhex("0603551d13") + flag + tlv(0x04, crxUnhex("3000")));
    // The key identifier is itself an OCTET STRING inside the extension's OCTET STRING value,
    // hence the nested 0x04.
    const std::string ski = tlv(0x30, crxUnhex("0603551d0e") + flag + tlv(0x04, tlv(0x04, std::string(20, '\x11'))));
    body += tlv(0xA3, tlv(0x30, bc + ski));
  }
  return tlv(0x30, body);
}

TEST(KeySizeLayout, SignatureChecks) {
  TableDir d;
  const CrxKeyPair rsa = crxOpensslKey(d.dir(), "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
  const CrxKeyPair ec = crxOpensslKey(d.dir(), "ec", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256");
  d.sh("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt dsa_paramgen_q_bits:160 "
       "-out dsap.pem");
  // The returned pair is not needed; the openssl commands below read dsa.key from the directory.
  crxOpensslKey(d.dir(), "dsa", "-paramfile dsap.pem");
  // Self-signed certificates and requests of each key (DSA with SHA-1, the plug-in's
  // one DSA verification).
  for (const std::string& k : {std::string("rsa"), std::string("ec"), std::string("dsa")}) {
    const std::string md = k == "dsa" ? " -sha1" : " -sha256";
    d.sh("openssl req -new -x509 -key " + k + ".key" + md + " -subj /CN=" + k + " -days 30 -outform DER -out " + k +
         ".crt && openssl req -new -key " + k + ".key" + md + " -subj /CN=" + k + " -outform DER -out " + k + ".csr");
    NTXASNx509Certificate cert;
    decode(d.read(k + ".crt"), cert);
    EXPECT_TRUE(U::isSelfSigned(cert, nullptr)) << k;
    NTXASNCertificationRequest req;
    decode(d.read(k + ".csr"), req);
    EXPECT_TRUE(U::isCertReqSigned(req, nullptr)) << k;
  }
  // Issued by another key; the wrong issuer gives false.
  d.sh("openssl req -new -key ec.key -subj /CN=leaf -out leaf.csr && openssl x509 -req -in leaf.csr -CA rsa.crt "
       "-CAform DER -CAkey rsa.key -days 30 -outform DER -out leaf.crt");
  NTXASNx509Certificate leaf, rsaCa, ecCa;
  decode(d.read("leaf.crt"), leaf);
  decode(d.read("rsa.crt"), rsaCa);
  decode(d.read("ec.crt"), ecCa);
  EXPECT_TRUE(U::isSignedBy(leaf, rsaCa, nullptr));
  // ec.crt holds the leaf's own public key, so this check and the self-signed one both fail on the
  // key that the leaf certifies, not on an unrelated one.
  EXPECT_FALSE(U::isSignedBy(leaf, ecCa, nullptr));
  EXPECT_FALSE(U::isSelfSigned(leaf, nullptr));

  // Hand-built to-be-signed parts signed by openssl.
  const std::string sha256Rsa = tlv(0x30, crxUnhex("06092a864886f70d01010b0500"));
  const struct {
    const char* name;
    bool explicitVersion, extensions, explicitFalse, longLength;
  } rows[] = {
      {"explicit v1", true, false, false, false},
      {"explicit FALSE critical flags", false, true, true, false},
      {"plain DER", false, true, false, false},
      {"long-form length", false, false, false, true},
  };
  for (const auto& r : rows) {
    std::string tbs = tbsOf(rsa.spki, sha256Rsa, r.explicitVersion, r.extensions, r.explicitFalse);
    if (r.longLength) {  // 30 82 xx xx written as 30 83 00 xx xx: not DER
      // Drops 30 82 and keeps the two length bytes, so 30 82 01 C0 becomes 30 83 00 01 C0. This
      // relies on a body of at least 256 bytes, which the 2048-bit RSA key ensures. The explicit
      // count of 3 keeps the zero byte in the string.
      tbs = std::string("\x30\x83\x00", 3) + tbs.substr(2);
    }
    d.write("tbs", tbs);
    const std::string sig = d.sh("openssl dgst -sha256 -sign rsa.key tbs");
    // The signature covers exactly the tbs bytes written above. The zero byte before it is the BIT
    // STRING's count of unused bits.
    const std::string certDer = tlv(0x30, tbs + sha256Rsa + tlv(0x03, std::string(1, '\0') + sig));
    NTXASNx509Certificate c;
    decode(certDer, c);
    EXPECT_TRUE(U::isSelfSigned(c, nullptr)) << r.name;
    // The issuer name here is "Kit signer" while rsa.crt's subject is "rsa": the result rests on
    // the key, not on matching names.
    EXPECT_TRUE(U::isSignedBy(c, rsaCa, nullptr)) << r.name;
    EXPECT_FALSE(U::isSignedBy(c, ecCa, nullptr)) << r.name;
    // Built in memory: no octets as received, so only the rebuilt encodings count.
    c.tbsCertificate.encodingAsRead.clear();
    // Explicit defaults must still verify from a rebuilt encoding, but the padded length cannot be
    // reproduced, so that row verifies only while the received octets are there.
    EXPECT_EQ(U::isSelfSigned(c, nullptr), !r.longLength) << r.name;
  }
}

// signData output verifies with openssl; the key's type is checked first.
TEST(KeySizeLayout, SignByIdentifier) {
  TableDir d;
  const CrxKeyPair rsa = crxOpensslKey(d.dir(), "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
  const CrxKeyPair ec = crxOpensslKey(d.dir(), "ec", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384");
  const std::string data = crxPattern(77, 1);
  d.write("m", data);
  const struct {
    const CrxKeyPair* key;
    const char* file;
    const unsigned* arcs;
    // The number of arcs in the identifier; it must match the array, which is passed as a bare
    // pointer.
    unsigned count;
    const char* md;
  } rows[] = {
      {&rsa, "rsa", NTXASNOID::VALUE_SHA384WithRSASignature, 7, "sha384"},
      {&rsa, "rsa", NTXASNOID::VALUE_SHA1WithRSASignature_OIW, 6, "sha1"},
      {&ec, "ec", NTXASNOID::VALUE_EC_ecdsa_with_SHA512, 7, "sha512"},
  };
  for (const auto& r : rows) {
    NTXASNAlgorithmID id;
    ASSERT_EQ(id.algorithm.set_value(r.arcs, r.count), 0);
    NTXASNPrivateKeyInfo pki(NTXASN_SENSITIVE);
    decode(r.key->pkcs8, pki);
    NTXASNBitString sig;
    U::signData(pki, id, crxView(data), sig, nullptr);
    // openssl expects the bare signature bytes, so the bit string is unwrapped first.
    d.write("sig", crxBytes(U::convertBitString(sig)));
    EXPECT_NE(d.sh(std::string("openssl dgst -") + r.md + " -verify " + r.file + ".pub.der -keyform DER -signature sig m")
                  .find("Verified OK"),
              std::string::npos)
        << r.md;
    NTXASNSubjectPublicKeyInfo spki;
    decode(r.key->spki, spki);
    EXPECT_TRUE(U::verifyData(spki, id, crxView(data), sig, nullptr)) << r.md;
    // One extra byte of data must give false, not an exception.
    EXPECT_FALSE(U::verifyData(spki, id, crxView(data + "!"), sig, nullptr)) << r.md;
  }
  // Plain ecdsa verifies any digest but does not sign.
  NTXASNAlgorithmID plain;
  ASSERT_EQ(plain.algorithm.set_value(NTXASNOID::VALUE_EC_ecdsa, 6), 0);
  // openssl makes this signature because signData refuses the plain identifier, as checked below.
  // SHA-224 is a digest that the identifier does not name.
  const std::string theirs = d.sh("openssl dgst -sha224 -sign ec.key m");
  NTXASNBitString sig;
  U::convertBitString(crxView(theirs), sig);
  EXPECT_TRUE(U::verifyData(ec.publicKey, plain, crxView(data), sig, nullptr));
  EXPECT_EQ(crxCode([&] { U::signData(ec.privateKey, plain, crxView(data), sig, nullptr); }),
            NTXKRY_ERR_INVALID_ALGORITHM);
}

}  // namespace
