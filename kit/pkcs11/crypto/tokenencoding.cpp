// The encodings the token algorithm classes hand to the module or read from it: the
// key-pair generation templates and key identifiers, the session secret-key template
// and cipher table, the DigestInfo and the ECDSA signature value.  Nothing here calls
// a module.
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnpkcs7.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/pkcs11/crypto/pkcs11krypublickeygenalgorithm.h"
#include "kit/pkcs11/crypto/pkcs11krysymmetricalgorithm.h"
#include "kit/pkcs11/crypto/tokenencoding.h"
#include "kit/pkcs11/src/pkcs11template.h"

namespace {
// Turns keys, digests, signatures and cipher kinds into the attribute templates and DER values
// that PKCS#11 calls and certificates use. One table indexed by cipher kind supplies both
// mechanism and key type, so the two look-ups cannot drift apart. The template builders only fill
// the object they are given, and key identifiers are SHA-1 digests of a normalized public value.
const char kSource[] = "pkcs11krytoken";
const unsigned char kPublicExponent[] = {0x01, 0x00, 0x01};

// Converts a nonzero ASN.1 return code into an exception. The recorded line is the one in this
// helper, so rc is what tells failures apart.
void asnCheck(int rc) {
  if (rc != 0) throw NTXASNException(kSource, __LINE__, rc, "");
}

// One cipher kind's constants. A row's position is its kind number, so rows must not be reordered
// or removed.
struct CipherRow {
  CK_MECHANISM_TYPE plain;
  CK_MECHANISM_TYPE padded;
  CK_KEY_TYPE keyType;
  NTXKRYKey::Algorithm algorithm;
};
// Index: the cipher kind; kind 1 has no mechanism.
const CipherRow kRows[] = {
    {CKM_DES_CBC, CKM_DES_CBC_PAD, CKK_DES, NTXKRYKey::ALGORITHM_DES},
    {CKM_VENDOR_DEFINED, CKM_VENDOR_DEFINED, CKK_DES2, NTXKRYKey::ALGORITHM_DES2KEY},
    {CKM_DES3_CBC, CKM_DES3_CBC_PAD, CKK_DES3, NTXKRYKey::ALGORITHM_DES3KEY},
    {CKM_RC2_CBC, CKM_RC2_CBC_PAD, CKK_RC2, NTXKRYKey::ALGORITHM_RC2},
    {CKM_RC4, CKM_RC4, CKK_RC4, NTXKRYKey::ALGORITHM_RC4},
    {CKM_AES_CBC, CKM_AES_CBC_PAD, CKK_AES, NTXKRYKey::ALGORITHM_AES},
};
// Computed from the table, so the range checks follow when a row is added; six rows make 0 to 5
// the valid kinds.
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

}  // namespace

namespace p11crypto {

void message(unsigned component, const char* file, unsigned long line, const NTXString& text) {
  // Asks first whether the component is traced, so nothing is written when it is not.
  if (ntxdiag_isTracing(component, NTXTRACE_TYPE_MESSAGE))
    ntxdiag_write(component, file, line, NTXTRACE_TYPE_MESSAGE, text.c_str(), text.length());
}

NTXBuffer digestInfo(const unsigned* arcs, unsigned count, const NTXBuffer& digest) {
  NTXASNDigestInfo info;
  asnCheck(info.digestAlgorithm.algorithm.set_value(arcs, count));
  // The parameters field is filled by reading an encoding, so the NULL is first written to a
  // buffer and then read back from it.
  NTXASNBuffer nullEncoding(NTXASN_ORDINARY);
  NTXASNNull null;
  asnCheck(null.write(nullEncoding));
  asnCheck(info.digestAlgorithm.parameters.read(nullEncoding));
  asnCheck(info.digest.set_value(digest.getValue(), digest.getLength()));
  return NTXASNUtility::getDEREncoding(info);
}

// PKCS#11 returns r and s as bare concatenated numbers, while certificates and signed messages
// carry a SEQUENCE of two INTEGERs.
NTXBuffer ecdsaDer(const NTXBuffer& raw) {
  NTXASNECDSASignature value;
  NTXASNUtility::setASNECDSASignature(value, raw);
  return NTXASNUtility::getDEREncoding(value);
}

}  // namespace p11crypto

// The range test must precede the indexing. For example, (5, true) gives CKM_AES_CBC_PAD, (4,
// true) gives CKM_RC4 as without padding, and (6, true) gives CKM_VENDOR_DEFINED.
CK_MECHANISM_TYPE PKCS11KRYSymmetricKeyObject::mechanismOf(int kind, bool padding) {
  if (kind < 0 || kind >= kRowCount) return CKM_VENDOR_DEFINED;
  return padding ? kRows[kind].padded : kRows[kind].plain;
}

// Kind 1 yields CKK_DES2 here although mechanismOf() has no mechanism for it, so a valid key type
// does not prove that the kind is usable.
CK_KEY_TYPE PKCS11KRYSymmetricKeyObject::keyTypeOf(int kind) {
  if (kind < 0 || kind >= kRowCount) return CKK_VENDOR_DEFINED;
  return kRows[kind].keyType;
}

void PKCS11KRYSymmetricKeyObject::keyTemplate(int kind, const NTXBuffer& keyBytes, PKCS11Template& out) {
  out.setULong(CKA_CLASS, CKO_SECRET_KEY);
  // A session object: it disappears with its session, which is why release() can ignore a failed
  // destroy.
  out.setBool(CKA_TOKEN, 0);
  out.setString(CKA_LABEL, "nutex");
  // DES uses the low bit of each byte as parity, and a token may reject a key with wrong parity.
  // Correcting it turns 0x03 into 0x02 and leaves the effective key unchanged. Other ciphers use
  // every bit, so their bytes must pass untouched.
  out.setBuffer(CKA_VALUE, (kind == 0 || kind == 2) ? NTXKRYUtility::DesParityCorrect(keyBytes) : keyBytes);
  out.setULong(CKA_KEY_TYPE, keyTypeOf(kind));
  out.setBool(CKA_SENSITIVE, 0);
  out.setBool(CKA_ENCRYPT, 1);
  out.setBool(CKA_DECRYPT, 1);
  // Enough by itself to stop the value being read back, even with CKA_SENSITIVE off.
  out.setBool(CKA_EXTRACTABLE, 0);
  out.setBool(CKA_MODIFIABLE, 1);
}

void PKCS11KRYPublicKeyGenAlgorithm::rsaPublicTemplate(unsigned long bits, PKCS11Template& out) {
  out.setBool(CKA_TOKEN, 1);
  out.setBool(CKA_ENCRYPT, 0);
  out.setBool(CKA_VERIFY, 0);
  // The size belongs in the public template only; the private half of the pair follows from it.
  out.setULong(CKA_MODULUS_BITS, bits);
  out.setBytes(CKA_PUBLIC_EXPONENT, kPublicExponent, sizeof kPublicExponent);
}

void PKCS11KRYPublicKeyGenAlgorithm::rsaPrivateTemplate(PKCS11Template& out) {
  out.setBool(CKA_TOKEN, 1);
  out.setBool(CKA_PRIVATE, 1);
  out.setBool(CKA_SENSITIVE, 1);
  out.setBool(CKA_DECRYPT, 1);
  out.setBool(CKA_SIGN, 1);
}

void PKCS11KRYPublicKeyGenAlgorithm::ecPublicTemplate(const NTXBuffer& ecParameters, PKCS11Template& out) {
  out.setULong(CKA_CLASS, CKO_PUBLIC_KEY);
  out.setBool(CKA_TOKEN, 1);
  out.setULong(CKA_KEY_TYPE, CKK_EC);
  out.setBool(CKA_VERIFY, 1);
  // Expects the DER parameters, in the form namedCurveParameters() returns.
  out.setBuffer(CKA_EC_PARAMS, ecParameters);
}

void PKCS11KRYPublicKeyGenAlgorithm::ecPrivateTemplate(PKCS11Template& out) {
  out.setULong(CKA_CLASS, CKO_PRIVATE_KEY);
  out.setBool(CKA_TOKEN, 1);
  out.setBool(CKA_PRIVATE, 1);
  out.setULong(CKA_KEY_TYPE, CKK_EC);
  out.setBool(CKA_SENSITIVE, 1);
  out.setBool(CKA_SIGN, 1);
}

// The accepted sizes are 256, 384 and 512, where 512 selects secp521r1. Any other number, 521
// included, returns an empty buffer and not an exception, so callers must test for that. The 7 and
// 5 are the numbers of arcs in the curve identifiers.
NTXBuffer PKCS11KRYPublicKeyGenAlgorithm::namedCurveParameters(unsigned long bits) {
  NTXASNECParameters p;
  int rc;
  if (bits == 256)
    rc = p.namedCurve.set_value(NTXASNOID::VALUE_EC_NamedCurve_secp256r1, 7);
  else if (bits == 384)
    rc = p.namedCurve.set_value(NTXASNOID::VALUE_EC_NamedCurve_secp384r1, 5);
  else if (bits == 512)
    rc = p.namedCurve.set_value(NTXASNOID::VALUE_EC_NamedCurve_secp521r1, 5);
  else
    return NTXBuffer();
  asnCheck(rc);
  // Marks which alternative of the choice is present, so that the encoding is the curve's object
  // identifier.
  asnCheck(p.select(NTXASNECParameters::NAMED_CURVE));
  return NTXASNUtility::getDEREncoding(p);
}

// Without leading zero octets, as a certificate's identifier is made: a token that
// returns the modulus with a zero octet in front still pairs with its certificate.
NTXBuffer PKCS11KRYPublicKeyGenAlgorithm::keyIdFromModulus(const NTXBuffer& modulus) {
  // The length is tested before the octet is read, so an empty or all-zero modulus stops at its
  // end and leaves nothing to hash. For 00 00 9A, skip becomes 2 and only 9A is hashed.
  unsigned skip = 0;
  while (skip < modulus.getLength() && modulus.getValue()[skip] == 0) ++skip;
  NTXBuffer stripped(modulus.getValue() + skip, modulus.getLength() - skip);
  return NTXKRYUtility::digestData_SHA1(stripped.get(), nullptr);
}

// The whole input must be the one element: a longer input is not that element.
namespace {
bool readsWhole(const NTXBuffer& bytes, NTXASNObject& target) {
  // read() moves the cursor past what it consumed, so any length left over reveals trailing bytes.
  NTXASNCBuffer cursor(bytes.getValue(), bytes.getLength());
  return target.read(cursor) == 0 && cursor.length() == 0;
}
}  // namespace

// Hashes the BIT STRING encoding, so a point gets the same identifier whichever way the token
// wraps it. An uncompressed P-256 point of 65 bytes arriving as 04 41 04... is hashed as 03 42 00
// 04.... Input that is neither type is hashed as it came, with a trace message.
NTXBuffer PKCS11KRYPublicKeyGenAlgorithm::keyIdFromECPoint(const NTXBuffer& point) {
  NTXBuffer bytes = point;
  NTXASNBitString bits;
  if (!readsWhole(point, bits)) {
    NTXASNOctetString octets;
    NTXASNBitString converted;
    if (readsWhole(point, octets)) {
      NTXASNUtility::convertOctetString2BitString(octets, converted);
      bytes = NTXASNUtility::getDEREncoding(converted);
      p11crypto::message(NTXTRACE_COMP_PKCS11, kSource, __LINE__,
                         "CKA_EC_POINT is an ASNOctetString. Converted to ASNBitString.");
    } else {
      p11crypto::message(NTXTRACE_COMP_PKCS11, kSource, __LINE__, "CKA_EC_POINT is not an ASNBitString.");
    }
  }
  return NTXKRYUtility::digestData_SHA1(bytes.get(), nullptr);
}

