// Password-protected private keys: PKCS#8 EncryptedPrivateKeyInfo under the PKCS#5
// v1.5 and PKCS#12 password-based schemes, written and read back.
#include <atomic>
#include <memory>
#include <string>

#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/kry/ntxasnpkcs12.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkrydefaultpassword.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkrykeycheck.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kit/core/kry/ntxkryonecall.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

const unsigned char ntxkry::kDefaultPassword[kDefaultPasswordLength] = {0x6b, 0x33, 0xa9, 0x1e, 0x70,
                                                                        0xd4, 0x58, 0x02, 0xc7, 0x9f};

namespace {

const unsigned kKry = NTXTRACE_COMP_KRY;
const unsigned long kIterations = 5;
const unsigned kSaltLength = 8;

std::atomic<uint64_t> s_iterationLimit{1000000};

using ntxkry::asnCheck;
using ntxkry::iterationsOf;

enum Derivation { PBE_MD2, PBE_MD5, PBE_SHA1, PFX_RC2, PFX_RC4, PFX_DES3 };
enum Cipher { DES, RC2, RC4, DES3 };

struct Scheme {
  int type;
  const unsigned* arcs;
  unsigned count;
  Derivation derivation;
  unsigned long bits;
  bool pkcs12Form;  // the password widened as PKCS#12 wants it
  Cipher cipher;
};

#define NTXKRY_SCHEME(name, derivation, bits, form, cipher) \
  {NTXASNOID::name, NTXASNOID::VALUE_##name, sizeof NTXASNOID::VALUE_##name / sizeof(unsigned), derivation, bits, form, cipher}
// In the order the reader tries them.
const Scheme kSchemes[] = {
    NTXKRY_SCHEME(PBEWithMD2AndDESCBC, PBE_MD2, 0, false, DES),
    NTXKRY_SCHEME(PBEWithMD5AndDESCBC, PBE_MD5, 0, false, DES),
    NTXKRY_SCHEME(PBEWithSHA1AndDESCBC, PBE_SHA1, 0, false, DES),
    NTXKRY_SCHEME(PBEWithSHA1And40BitRC2, PFX_RC2, 40, false, RC2),
    NTXKRY_SCHEME(PBEWithSHA1And128BitRC2, PFX_RC2, 128, false, RC2),
    NTXKRY_SCHEME(PBEWithSHA1And40BitRC4, PFX_RC4, 40, false, RC4),
    NTXKRY_SCHEME(PBEWithSHA1And128BitRC4, PFX_RC4, 128, false, RC4),
    NTXKRY_SCHEME(PKCS12pbeWithSHA1And128BitRC4, PFX_RC4, 128, true, RC4),
    NTXKRY_SCHEME(PBEWithSHA1And3DESCBC_DEPRECATED, PFX_DES3, 0, false, DES3),
    NTXKRY_SCHEME(PKCS12pbeWithSHAAnd40BitRC2CBC, PFX_RC2, 40, true, RC2),
    NTXKRY_SCHEME(PKCS12pbeWithSHAAnd3KeyTripleDESCBC, PFX_DES3, 0, true, DES3),
};
#undef NTXKRY_SCHEME

// How the password goes into a scheme's derivation.
enum class Form {
  Scheme,  // the PKCS#12 form where the scheme wants it, else the bytes
  Raw,     // the bytes
};

// The caller's bytes, or the default password for none, in the form asked for.
NTXBuffer passwordFor(const Scheme& s, const NTXASNCBuffer& password, Form form) {
  NTXBuffer raw;
  raw.setSensitiveData();
  if (password.length())
    raw.assign(password.length(), password.data());
  else
    raw.assign(ntxkry::kDefaultPasswordLength, ntxkry::kDefaultPassword);
  if (!s.pkcs12Form || form == Form::Raw) return raw;
  return NTXKRYUtility::getVirtualPassword(raw);
}

// The inner key of a decrypted PrivateKeyInfo must parse whole as its algorithm's
// structure: PBES1 has no integrity check, so a damaged ciphertext can decrypt to a
// PrivateKeyInfo that reads but holds no key.  Algorithms without a structure here
// pass unchecked.
// The named curve of an EC key: the algorithm's parameters, else the key's own; false
// when both name different curves.  A key that names none gives an empty OID.
bool curveOf(const NTXASNPrivateKeyInfo& info, const NTXASNECPrivateKey& key, NTXASNObjectID& curve) {
  NTXASNObjectID outer;
  bool haveOuter = false;
  if (info.privateKeyAlgorithm.parameters.is_present()) {
    NTXASNBuffer der;
    if (info.privateKeyAlgorithm.parameters.write(der) == 0) {
      NTXASNCBuffer cursor(der.get_storage(), der.get_length());
      haveOuter = outer.read(cursor) == 0 && outer.is_present();
    }
  }
  const bool haveInner = key.parameters.is_present() && key.parameters.inner.selected() == NTXASNECParameters::NAMED_CURVE;
  if (haveOuter && haveInner && NTXASNObject::compare(outer, key.parameters.inner.namedCurve) != 0) return false;
  NTXASNBuffer der;
  const NTXASNObject* from = haveOuter ? static_cast<const NTXASNObject*>(&outer)
                                       : haveInner ? &key.parameters.inner.namedCurve : nullptr;
  if (!from || from->write(der) != 0) return true;
  NTXASNCBuffer cursor(der.get_storage(), der.get_length());
  curve.read(cursor);
  return true;
}

}  // namespace

void ntxkry::checkPrivateKeyInfo(const NTXASNPrivateKeyInfo& info) {
  const NTXASNObjectID& oid = info.privateKeyAlgorithm.algorithm;
  std::unique_ptr<NTXASNObject> key;
  if (oid.is_equal(NTXASNOID::VALUE_RSA, 7))
    key.reset(new NTXASNRSAPrivateKey(NTXASN_SENSITIVE));
  else if (oid.is_equal(NTXASNOID::VALUE_DSA, 6) || oid.is_equal(NTXASNOID::VALUE_DSA_NEW, 6))
    key.reset(new NTXASNInteger(NTXASN_SENSITIVE));
  else if (oid.is_equal(NTXASNOID::VALUE_EC_ecPublicKey, 6) || oid.is_equal(NTXASNOID::VALUE_EC_ecPrivateKey, 9))
    key.reset(new NTXASNECPrivateKey(NTXASN_SENSITIVE));
  else
    return;
  unsigned char* bytes = nullptr;
  unsigned length = 0;
  asnCheck(info.privateKey.get_value(bytes, length));
  NTXASNCBuffer cursor(bytes, length);
  asnCheck(key->read(cursor));
  if (cursor.length() != 0) throw NTXASNException(NTX_SRC, __LINE__, ASN_UNCONSUMED_DATA, "");
  // The values as a key too: a structure that reads whole may still be no key.
  bool sound = true;
  if (auto* rsa = dynamic_cast<NTXASNRSAPrivateKey*>(key.get())) sound = ntxkry::rsaValuesConsistent(*rsa);
  if (auto* ec = dynamic_cast<NTXASNECPrivateKey*>(key.get())) {
    NTXASNObjectID curve;
    if (!curveOf(info, *ec, curve) || !ntxkry::ecPointOnCurve(*ec, curve)) sound = false;
  }
  if (!sound) throw NTXASNException(NTX_SRC, __LINE__, ASN_INVALID_VALUE, "the private key's values are no key");
}

namespace {

// The plaintext read into result, its inner key checked when asked.
void readKey(NTXBuffer& plain, NTXASNPrivateKeyInfo& result, bool checkKey) {
  plain.setSensitiveData();
  NTXASNUtility::setDEREncoding(plain.get(), result);
  if (checkKey) ntxkry::checkPrivateKeyInfo(result);
}

NTXKRYKey derive(const Scheme& s, const NTXBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations,
                 NTXBuffer* iv, const NTXKRYAlgorithmFactory* p) {
  const NTXASNCBuffer& pw = password.get();
  switch (s.derivation) {
    case PBE_MD2: return NTXKRYUtility::generateKey_PBEDESWithMD2(pw, salt, iterations, iv, p);
    case PBE_MD5: return NTXKRYUtility::generateKey_PBEDESWithMD5(pw, salt, iterations, iv, p);
    case PBE_SHA1: return NTXKRYUtility::generateKey_PBEDESWithSHA1(pw, salt, iterations, iv, p);
    case PFX_RC2: return NTXKRYUtility::generateKey_PFXRC2WithSHA1(s.bits, pw, salt, iterations, iv, p);
    case PFX_RC4: return NTXKRYUtility::generateKey_PFXRC4WithSHA1(s.bits, pw, salt, iterations, p);
    case PFX_DES3: return NTXKRYUtility::generateKey_PFXDES3KEYWithSHA1(pw, salt, iterations, iv, p);
  }
  return NTXKRYKey();
}

NTXBuffer encrypt(const Scheme& s, const NTXKRYKey& key, const NTXBuffer& iv, const NTXASNCBuffer& data,
                  const NTXKRYAlgorithmFactory* p) {
  switch (s.cipher) {
    case DES: return NTXKRYUtility::encryptData_DESCBCIV8(key, iv.get(), true, data, nullptr, p);
    case RC2: return NTXKRYUtility::encryptData_RC2CBCIV8(key, iv.get(), true, data, nullptr, p);
    case RC4: return NTXKRYUtility::encryptData_RC4(key, data, nullptr, p);
    case DES3: return NTXKRYUtility::encryptData_DES3KEYEDECBCIV8(key, iv.get(), true, data, nullptr, p);
  }
  return NTXBuffer();
}

NTXBuffer decrypt(const Scheme& s, const NTXKRYKey& key, const NTXBuffer& iv, const NTXASNCBuffer& data,
                  const NTXKRYAlgorithmFactory* p) {
  switch (s.cipher) {
    case DES: return NTXKRYUtility::decryptData_DESCBCIV8(key, iv.get(), true, data, nullptr, p);
    case RC2: return NTXKRYUtility::decryptData_RC2CBCIV8(key, iv.get(), true, data, nullptr, p);
    case RC4: return NTXKRYUtility::decryptData_RC4(key, data, nullptr, p);
    case DES3: return NTXKRYUtility::decryptData_DES3KEYEDECBCIV8(key, iv.get(), true, data, nullptr, p);
  }
  return NTXBuffer();
}

}  // namespace

// The iteration count as a signed 64-bit number; more than eight contents octets is
// the engine's overflow.
int64_t ntxkry::iterationsOf(const NTXASNInteger& n) {
  unsigned char* bytes = nullptr;
  unsigned length = 0;
  asnCheck(n.get_value(bytes, length));
  if (length > 8) throw NTXASNException(NTX_SRC, __LINE__, ASN_VALUE_OVERFLOW, "");
  uint64_t v = (bytes[0] & 0x80) ? ~uint64_t(0) : 0;
  for (unsigned i = 0; i < length; ++i) v = (v << 8) | bytes[i];
  return static_cast<int64_t>(v);
}

uint64_t NTXKRYUtility::getIterationLimit() { return s_iterationLimit.load(); }
void NTXKRYUtility::setIterationLimit(uint64_t limit) { s_iterationLimit.store(limit); }

void NTXKRYUtility::getEncryptedPrivateKeyInfo(int scheme, const NTXASNPrivateKeyInfo& keyInfo,
                                               const NTXASNCBuffer& password, NTXASNEncryptedPrivateKeyInfo& result,
                                               const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getEncryptedPrivateKeyInfo");
  ntxkry::sealPrivateKeyInfo(scheme, keyInfo, password, kIterations, result, provider);
}

void ntxkry::sealPrivateKeyInfo(int scheme, const NTXASNPrivateKeyInfo& keyInfo, const NTXASNCBuffer& password,
                                unsigned long iterations, NTXASNEncryptedPrivateKeyInfo& result,
                                const NTXKRYAlgorithmFactory* provider) {
  if (iterations < 1) throw NTXASNException(NTX_SRC, __LINE__, ASN_INVALID_VALUE, "");
  const NTXBuffer salt = NTXKRYUtility::generateRandomData(kSaltLength, nullptr, provider);
  NTXASNPKCS12PBEParams params(NTXASN_ORDINARY);
  NTXBuffer plain = NTXASNUtility::getDEREncoding(keyInfo);
  plain.setSensitiveData();
  const Scheme* s = nullptr;
  for (const Scheme& row : kSchemes)
    if (row.type == scheme) s = &row;
  if (!s) {
    const char* name = NTXASNOID::oid2String(scheme);
    throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_INVALID_ALGORITHM, NTXString((std::string("alg=") + (name ? name : "?")).c_str()));
  }
  NTXBuffer iv;
  const NTXKRYKey key = derive(*s, passwordFor(*s, password, Form::Scheme), salt.get(), iterations, &iv, provider);
  const NTXBuffer sealed = encrypt(*s, key, iv, plain.get(), provider);
  asnCheck(result.encryptionAlgorithm.algorithm.set_value(s->arcs, s->count));
  asnCheck(params.salt.set_value(salt.getValue(), salt.getLength()));
  asnCheck(params.iterations.set_value(static_cast<long>(iterations)));
  NTXASNBuffer scratch(NTXASN_ORDINARY);
  asnCheck(params.write(scratch));
  asnCheck(result.encryptionAlgorithm.parameters.read(scratch));
  asnCheck(result.encryptedData.set_value(sealed.getValue(), sealed.getLength()));
}

void NTXKRYUtility::getPrivateKeyInfo(const NTXASNEncryptedPrivateKeyInfo& encrypted, const NTXASNCBuffer& password,
                                      NTXASNPrivateKeyInfo& result, const NTXKRYAlgorithmFactory* provider) {
  ntxkry::openPrivateKeyInfo(encrypted, password, result, provider, true);
}

void ntxkry::openPrivateKeyInfo(const NTXASNEncryptedPrivateKeyInfo& encrypted, const NTXASNCBuffer& password,
                                NTXASNPrivateKeyInfo& result, const NTXKRYAlgorithmFactory* provider, bool checkKey) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kKry, "getPrivateKeyInfo");
  NTXASNBuffer scratch(NTXASN_ORDINARY);
  asnCheck(encrypted.encryptionAlgorithm.parameters.write(scratch));
  NTXASNPKCS12PBEParams params(NTXASN_ORDINARY);
  NTXASNUtility::setDEREncoding(scratch, params);
  unsigned char* saltBytes = nullptr;
  unsigned saltLength = 0;
  asnCheck(params.salt.get_value(saltBytes, saltLength));
  const NTXASNCBuffer salt(saltBytes, saltLength);
  const int64_t iterations = iterationsOf(params.iterations);
  unsigned char* sealedBytes = nullptr;
  unsigned sealedLength = 0;
  asnCheck(encrypted.encryptedData.get_value(sealedBytes, sealedLength));
  const NTXASNCBuffer sealed(sealedBytes, sealedLength);
  // Bounded before anything is derived with it: the derivation runs count rounds, so an
  // unbounded count from a file (a negative one taken as unsigned among them) would let
  // outside input hang the reader.
  if (iterations < 1 || static_cast<uint64_t>(iterations) > NTXKRYUtility::getIterationLimit())
    throw NTXASNException(NTX_SRC, __LINE__, ASN_INVALID_VALUE, "");
  const unsigned long count = static_cast<unsigned long>(iterations);

  const Scheme* s = nullptr;
  for (const Scheme& row : kSchemes)
    if (encrypted.encryptionAlgorithm.algorithm.is_equal(row.arcs, row.count)) {
      s = &row;
      break;
    }
  if (!s) {
    ntxkry::traceInvalidAlgorithm(encrypted.encryptionAlgorithm.algorithm, NTX_SRC, __LINE__);
    throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_INVALID_ALGORITHM, "");
  }
  NTXBuffer iv;
  NTXBuffer plain;
  if (s->pkcs12Form && s->cipher == DES3) {
    // Keys once written under the raw password: a failed decryption is retried with the
    // raw bytes, unguarded.  A wrong key passes the padding check now and then, so the
    // first attempt counts only when its result also decodes (else a key written under
    // the raw password would not open with the right one).
    const NTXBuffer pkcs12 = passwordFor(*s, password, Form::Scheme);
    try {
      NTXBuffer formIv;
      const NTXKRYKey key = derive(*s, pkcs12, salt, count, &formIv, provider);
      plain = decrypt(*s, key, formIv, sealed, provider);
      readKey(plain, result, checkKey);
      return;
    } catch (...) {
      plain.clear();
    }
    NTXBuffer rawIv;
    const NTXKRYKey key = derive(*s, passwordFor(*s, password, Form::Raw), salt, count, &rawIv, provider);
    plain = decrypt(*s, key, rawIv, sealed, provider);
  } else {
    const NTXKRYKey key = derive(*s, passwordFor(*s, password, Form::Scheme), salt, count, &iv, provider);
    plain = decrypt(*s, key, iv, sealed, provider);
  }
  readKey(plain, result, checkKey);
}
