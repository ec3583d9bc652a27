// NTXVEXAKry.
#include "kit/idup/vexa_pkcs7/src/vexakry.h"

#include <memory>
#include <new>

#include "kit/core/kry/ntxkryutility.h"
#include "kit/idup/vexa_name/src/vexaoid.h"
#include "kit/idup/vexa_pkcs7/src/vexabuilder.h"
#include "kit/idup/vexa_pkcs7/src/vexamsg.h"
#include "kit/idup/vexa_utils/src/vexaglobal.h"

// Generates keys, encrypts, decrypts, digests and signs by wrapping raw octets as kit keys and
// cursors and handing them to NTXKRYUtility with the caller's provider f. The class keeps no
// state, so calls need no order among themselves. Block ciphers first take their IV from the
// algorithm identifier through ivOf; sign picks its digest through the builder's
// quality-of-signing code and then either builds a DigestInfo itself or leaves hashing to the
// provider. Results go into the caller's buffer, or, for digests and RSA decryption, into a new
// buffer that the caller has to delete.
#define SENTRY(text) NTXTraceSentry sentry(NTX_SRC, __LINE__, VEXA_TRACE_COMPONENT, text)

namespace {
// Replaces what out held; without the clear, a reused buffer would carry the old key or IV in
// front of the new one.
void put(const NTXBuffer& b, NTXASNBuffer& out) {
  out.clear();
  out.append(b.getValue(), b.getLength());
}
// Wraps the bare key octets as a secret key of algorithm a. The length is not checked here, so a
// wrong size shows up only in the kit call that uses the key.
NTXKRYKey secret(NTXKRYKey::Algorithm a, const NTXASNBuffer& key) {
  return NTXKRYKey(NTXKRYKey::TYPE_SECRET, a, NTXKRYKey::FORMAT_CLEAR_BUFFER,
                   NTXASNCBuffer(key.get_storage(), key.get_length()));
}
}  // namespace

// The parameters can hold any type, so they are encoded again and then decoded as the forms
// expected here. The iv buffer is written only on success, and its length is not checked against
// the cipher's block size.
bool NTXVEXAKry::ivOf(const NTXASNAlgorithmID& algorithm, NTXASNBuffer& iv, bool rc2Forms) {
  NTXASNBuffer enc(NTXASN_ORDINARY);
  if (!algorithm.parameters.is_present() || algorithm.parameters.write(enc) != 0) return false;
  {
    NTXASNOctetString o(NTXASN_ORDINARY);
    NTXASNCBuffer c(enc.get_storage(), enc.get_length());
    unsigned char* p = nullptr;
    unsigned n = 0;
    // The cursor has to be empty after the read, so trailing octets rule this form out. Parameters
    // 04 08 followed by eight octets give an eight-octet IV, while a SEQUENCE (tag 30) or a NULL
    // (05 00) fails here.
    if (o.read(c) == 0 && c.empty() && o.get_value(p, n) == 0) {
      iv.clear();
      iv.append(p, n);
      return true;
    }
  }
  if (!rc2Forms) return false;
  NTXVEXARC2CBCParameter rc2(NTXASN_ORDINARY);
  // A second cursor is needed because the first attempt may already have moved its own one
  // forward.
  NTXASNCBuffer c(enc.get_storage(), enc.get_length());
  if (rc2.read(c) != 0 || !c.empty()) return false;
  unsigned char* p = nullptr;
  unsigned n = 0;
  // Alternative 0 is the bare OCTET STRING and the other is the SEQUENCE of version and IV,
  // following the order of registration in NTXVEXARC2CBCParameter. The version is decoded but not
  // used, so it has no influence on the key size.
  const NTXASNOctetString& o = rc2.selected() == 0 ? rc2.iv : rc2.params.iv;
  if (o.get_value(p, n) != 0) return false;
  iv.clear();
  iv.append(p, n);
  return true;
}

// The IV comes before the key here and in generateKey_AES, but after it in the two DES forms. Both
// are NTXASNBuffer references, so swapped arguments compile without a warning. The generators
// catch nothing: a kit exception goes through to the caller, and a normal return is 0.
unsigned NTXVEXAKry::generateKey_RC2(int keyBits, NTXASNBuffer& iv, NTXASNBuffer& key, VEXAFactory f) {
  SENTRY("NTXVEXAKry::generateKey_RC2");
  NTXBuffer v;
  NTXKRYKey k = NTXKRYUtility::generateKey_RC2(static_cast<unsigned long>(keyBits), &v, f);
  put(v, iv);
  put(k.getKeyBlob(), key);
  return 0;
}

// RC4 is a stream cipher without an IV, so the key is the only result.
unsigned NTXVEXAKry::generateKey_RC4(int keyBits, NTXASNBuffer& key, VEXAFactory f) {
  SENTRY("NTXVEXAKry::generateKey_RC4");
  NTXKRYKey k = NTXKRYUtility::generateKey_RC4(static_cast<unsigned long>(keyBits), f);
  put(k.getKeyBlob(), key);
  return 0;
}

// The key comes first here, unlike in generateKey_RC2 and generateKey_AES.
unsigned NTXVEXAKry::generateKey_DES(NTXASNBuffer& key, NTXASNBuffer& iv, VEXAFactory f) {
  SENTRY("NTXVEXAKry::generateKey_DES");
  NTXBuffer v;
  NTXKRYKey k = NTXKRYUtility::generateKey_DES(&v, f);
  put(v, iv);
  put(k.getKeyBlob(), key);
  return 0;
}

unsigned NTXVEXAKry::generateKey_DES3KEY(NTXASNBuffer& key, NTXASNBuffer& iv, VEXAFactory f) {
  SENTRY("NTXVEXAKry::generateKey_DES3KEY");
  NTXBuffer v;
  NTXKRYKey k = NTXKRYUtility::generateKey_DES3KEY(&v, f);
  put(v, iv);
  put(k.getKeyBlob(), key);
  return 0;
}

unsigned NTXVEXAKry::generateKey_AES(int keyBits, NTXASNBuffer& iv, NTXASNBuffer& key, VEXAFactory f) {
  SENTRY("NTXVEXAKry::generateKey_AES");
  NTXBuffer v;
  NTXKRYKey k = NTXKRYUtility::generateKey_AES(static_cast<unsigned long>(keyBits), &v, f);
  put(v, iv);
  put(k.getKeyBlob(), key);
  return 0;
}

namespace {
// When the kit call throws, out keeps its earlier contents, because put runs only once the
// encrypted octets exist.
unsigned rsaEncrypt(const NTXKRYKey& publicKey, const NTXASNCBuffer& data, NTXASNBuffer& out, VEXAFactory f) {
  try {
    put(NTXKRYUtility::encryptData_RSAPKCS(publicKey, data, nullptr, f), out);
    return 0;
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    return 47;
  }
}

unsigned rsaDecrypt(const NTXASNCBuffer& data, const NTXKRYKey& privateKey, NTXASNBuffer** out, VEXAFactory f) {
  return vexaGuarded(48, [&]() -> unsigned {
    NTXBuffer b = NTXKRYUtility::decryptData_RSAPKCS(privateKey, data, nullptr, f);
    // The decrypted octets are normally a content key, hence a buffer marked sensitive where the
    // digests use an ordinary one. *out is set last, so after a failure it still holds whatever
    // the caller put there.
    NTXASNBuffer* r = new NTXASNBuffer(NTXASN_SENSITIVE);
    r->append(b.getValue(), b.getLength());
    *out = r;
    return 0;
  });
}

// Gives a cursor at the start of the buffer for each call, so no reading position carries over
// from one use to the next.
NTXASNCBuffer cursorOf(const NTXASNBuffer& b) { return NTXASNCBuffer(b.get_storage(), b.get_length()); }
}  // namespace

unsigned NTXVEXAKry::encryptData_RSAPKCS(const NTXKRYKey& publicKey, const NTXASNCBuffer& data, NTXASNBuffer& out,
                                         VEXAFactory f) {
  SENTRY("NTXVEXAKry::encryptData_RSAPKCS#1");
  return rsaEncrypt(publicKey, data, out, f);
}

unsigned NTXVEXAKry::encryptData_RSAPKCS(const NTXKRYKey& publicKey, const NTXASNBuffer& data, NTXASNBuffer& out,
                                         VEXAFactory f) {
  SENTRY("NTXVEXAKry::encryptData_RSAPKCS#2");
  return rsaEncrypt(publicKey, cursorOf(data), out, f);
}

unsigned NTXVEXAKry::decryptData_RSAPKCS(const NTXASNCBuffer& data, const NTXKRYKey& privateKey, NTXASNBuffer** out,
                                         VEXAFactory f) {
  SENTRY("NTXVEXAKry::decryptData_RSAPKCS#1");
  return rsaDecrypt(data, privateKey, out, f);
}

unsigned NTXVEXAKry::decryptData_RSAPKCS(const NTXASNBuffer& data, const NTXKRYKey& privateKey, NTXASNBuffer** out,
                                         VEXAFactory f) {
  SENTRY("NTXVEXAKry::decryptData_RSAPKCS#2");
  return rsaDecrypt(cursorOf(data), privateKey, out, f);
}

// Defines the encrypt and decrypt pair of one block cipher. The name argument forms both the
// method name and the NTXKRYUtility function called, algo is the kit key algorithm, and rc2 tells
// ivOf whether to accept the RC2 parameter forms. Encryption takes (in, algorithm, key) and
// decryption (key, algorithm, in). Parameters without a usable IV give 47 or 48 before any kit
// call and without a trace entry; out is assigned only on success.
#define VEXA_DEFINE_BLOCK(name, algo, rc2)                                                                      \
  unsigned NTXVEXAKry::encryptData_##name(const NTXASNCBuffer& in, const NTXASNAlgorithmID& algorithm,          \
                                          const NTXASNBuffer& key, NTXBuffer& out, VEXAFactory f) {             \
    SENTRY("NTXVEXAKry::encryptData_" #name);                                                                   \
    try {                                                                                                       \
      NTXASNBuffer iv(NTXASN_ORDINARY);                                                                         \
      if (!ivOf(algorithm, iv, rc2)) return 47;                                                                 \
      out = NTXKRYUtility::encryptData_##name(secret(NTXKRYKey::algo, key),                                     \
                                              NTXASNCBuffer(iv.get_storage(), iv.get_length()), true, in,       \
                                              nullptr, f);                                                      \
      return 0;                                                                                                 \
    } catch (const NTXException& e) {                                                                           \
      traceVEXAException(&e);                                                                                   \
      return 47;                                                                                                \
    }                                                                                                           \
  }                                                                                                             \
  unsigned NTXVEXAKry::decryptData_##name(const NTXASNBuffer& key, const NTXASNAlgorithmID& algorithm,          \
                                          const NTXASNCBuffer& in, NTXBuffer& out, VEXAFactory f) {             \
    SENTRY("NTXVEXAKry::decryptData_" #name);                                                                   \
    try {                                                                                                       \
      NTXASNBuffer iv(NTXASN_ORDINARY);                                                                         \
      if (!ivOf(algorithm, iv, rc2)) return 48;                                                                 \
      out = NTXKRYUtility::decryptData_##name(secret(NTXKRYKey::algo, key),                                     \
                                              NTXASNCBuffer(iv.get_storage(), iv.get_length()), true, in,       \
                                              nullptr, f);                                                      \
      return 0;                                                                                                 \
    } catch (const NTXException& e) {                                                                           \
      traceVEXAException(&e);                                                                                   \
      return 48;                                                                                                \
    }                                                                                                           \
  }
// Only RC2 passes true. For the other ciphers an RC2-style SEQUENCE in the parameters is refused,
// so encryption returns 47 and decryption 48.
VEXA_DEFINE_BLOCK(RC2CBCIV8, ALGORITHM_RC2, true)
VEXA_DEFINE_BLOCK(DESCBCIV8, ALGORITHM_DES, false)
VEXA_DEFINE_BLOCK(DES3KEYEDECBCIV8, ALGORITHM_DES3KEY, false)
VEXA_DEFINE_BLOCK(AESCBC, ALGORITHM_AES, false)
#undef VEXA_DEFINE_BLOCK

unsigned NTXVEXAKry::encryptData_RC4(const NTXASNCBuffer& in, const NTXASNAlgorithmID&, const NTXASNBuffer& key,
                                     NTXBuffer& out, VEXAFactory f) {
  // The algorithm identifier stays unnamed because there is no IV to read from it; it is in the
  // signature because the header declares all symmetric pairs through one macro.
  SENTRY("NTXVEXAKry::encryptData_RC4");
  try {
    out = NTXKRYUtility::encryptData_RC4(secret(NTXKRYKey::ALGORITHM_RC4, key), in, nullptr, f);
    return 0;
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    return 47;
  }
}

unsigned NTXVEXAKry::decryptData_RC4(const NTXASNBuffer& key, const NTXASNAlgorithmID&, const NTXASNCBuffer& in,
                                     NTXBuffer& out, VEXAFactory f) {
  SENTRY("NTXVEXAKry::decryptData_RC4");
  try {
    out = NTXKRYUtility::decryptData_RC4(secret(NTXKRYKey::ALGORITHM_RC4, key), in, nullptr, f);
    return 0;
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    return 48;
  }
}

// Defines one digest method. *out is set only after the digest is complete and stays untouched on
// failure, which lets sign start from a null pointer and hand it to an owner in either case.
#define VEXA_DEFINE_DIGEST(name)                                                                        \
  unsigned NTXVEXAKry::digestData_##name(const NTXASNCBuffer& data, NTXASNBuffer** out, VEXAFactory f) { \
    SENTRY("NTXVEXAKry::digestData_" #name);                                                             \
    return vexaGuarded(46, [&]() -> unsigned {                                                           \
      NTXBuffer d = NTXKRYUtility::digestData_##name(data, f);                                           \
      NTXASNBuffer* r = new NTXASNBuffer(NTXASN_ORDINARY);                                               \
      r->append(d.getValue(), d.getLength());                                                            \
      *out = r;                                                                                          \
      return 0;                                                                                          \
    });                                                                                                  \
  }
VEXA_DEFINE_DIGEST(MD2)
VEXA_DEFINE_DIGEST(MD5)
VEXA_DEFINE_DIGEST(SHA1)
VEXA_DEFINE_DIGEST(SHA224)
VEXA_DEFINE_DIGEST(SHA256)
VEXA_DEFINE_DIGEST(SHA384)
VEXA_DEFINE_DIGEST(SHA512)
#undef VEXA_DEFINE_DIGEST

unsigned NTXVEXAKry::digestByCode(int code, const NTXASNCBuffer& data, NTXASNBuffer** out, VEXAFactory f) {
  // The codes are not in order of strength: MD5 is 1 and MD2 is 2. SHA-224 has a method but no
  // code, so it cannot be reached from here or from sign.
  switch (code) {
    case 1: return digestData_MD5(data, out, f);
    case 2: return digestData_MD2(data, out, f);
    case 3: return digestData_SHA1(data, out, f);
    case 4: return digestData_SHA256(data, out, f);
    case 5: return digestData_SHA384(data, out, f);
    case 6: return digestData_SHA512(data, out, f);
    default: return 28;
  }
}

// The digest algorithm alone decides the signature; the signature algorithm argument is ignored.
// With use_kit_signature false, code 3 (SHA-1) takes the DigestInfo path while code 4 (SHA-256)
// goes to the provider's signing function; with it true, both go to the provider.
unsigned NTXVEXAKry::sign(bool use_kit_signature, const NTXASNAlgorithmID& digestAlgorithm, const NTXASNAlgorithmID&,
                          const NTXKRYKey& privateKey, const NTXASNCBuffer& data, NTXBuffer& signature,
                          VEXAFactory f) {
  SENTRY("NTXVEXAKry::sign");
  const int code = NTXVEXAPKCS7Builder::determineQualityOfSigning(digestAlgorithm);
  if (code < 1 || code > 6) return 8;
  if (!use_kit_signature && code <= 3) {
    // MD5, MD2 or SHA-1 with a key from a key database: the DigestInfo of the digest
    // under the RSA PKCS#1 transform of the private key.
    NTXASNBuffer* digest = nullptr;
    unsigned rc = digestByCode(code, data, &digest, f);
    // Takes ownership before rc is tested, so each return below frees the digest.
    std::unique_ptr<NTXASNBuffer> digestOwner(digest);
    if (rc) return rc;
    NTXASNBuffer info(NTXASN_ORDINARY);
    rc = vexaGuarded(46, [&]() -> unsigned {
      NTXASNDigestInfo di(NTXASN_ORDINARY);
      // Only codes 1 to 3 get this far, so the last alternative can stand for SHA-1 without a
      // test.
      NTXVEXAPKCS7Builder::setAlgorithm(di.digestAlgorithm,
                                        code == 1 ? VEXA_OID_MD5 : code == 2 ? VEXA_OID_MD2 : VEXA_OID_SHA1);
      // PKCS#1 v1.5 encodes these digests with an explicit NULL parameter. Leaving it out changes
      // the signed octets, and a verifier that compares the whole DigestInfo would refuse the
      // signature.
      NTXVEXAPKCS7Builder::setNullParameters(di.digestAlgorithm);
      const int set = di.digest.set_value(digest->get_storage(), digest->get_length());
      // set_value reports by return code, so the code is thrown to leave the lambda as any other
      // kit failure does, before an incomplete DigestInfo can be encoded.
      if (set != 0) throw NTXException(NTX_SRC, __LINE__, set, "");
      vexaEncode(di, info);
      return 0;
    });
    if (rc) return rc;
    // The private key is applied to the encoded DigestInfo, not to the data: for SHA-1 that is 35
    // octets, 15 of header and 20 of digest.
    return vexaGuarded(55, [&]() -> unsigned {
      signature = NTXKRYUtility::encryptData_RSAPKCS(privateKey, cursorOf(info), nullptr, f);
      return 0;
    });
  }
  return vexaGuarded(55, [&]() -> unsigned {
    // The provider hashes the data itself, so no digest is computed beforehand. The range test at
    // the top keeps code within 1 to 6, which is why there is no default; a new code needs a case
    // here, in digestByCode and in that test.
    switch (code) {
      case 1: signature = NTXKRYUtility::signData_MD5WithRSA(privateKey, data, f); break;
      case 2: signature = NTXKRYUtility::signData_MD2WithRSA(privateKey, data, f); break;
      case 3: signature = NTXKRYUtility::signData_SHA1WithRSA(privateKey, data, f); break;
      case 4: signature = NTXKRYUtility::signData_SHA256WithRSA(privateKey, data, f); break;
      case 5: signature = NTXKRYUtility::signData_SHA384WithRSA(privateKey, data, f); break;
      case 6: signature = NTXKRYUtility::signData_SHA512WithRSA(privateKey, data, f); break;
    }
    return 0;
  });
}
