// CRXKRYPublicKeyGenAlgorithm: RSA and EC key pairs.
#include <climits>
#include <cstring>
#include <memory>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/provider/crxkryec.h"
#include "kit/provider/crxkrykeygen.h"
#include "kit/provider/crxkrytrace.h"

namespace {

// Generates key pairs: an RSA request goes whole to the attachment, while an EC pair is built
// here. For EC, the size or the saved parameters give the DER of a curve; generateEC decodes it
// for the library, generates a key on it, exports that key as DER and repackages it as a private
// and a public key carrying the same curve bytes. Failed ASN return codes become exceptions
// through asnCheck, and failed library steps through ecFailure, so the main path reads straight
// down.
void asnCheck(int rc) {
  if (rc != 0) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
}

// NTX_SRC and __LINE__ expand here, so the exception records this helper's position and not the
// caller's; the text is what tells one failing step from another.
[[noreturn]] void ecFailure(const char* text) {
  throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, text);
}

// The DER of the named curve of an EC size; another size leaves the curve without a
// value, and its encoding throws.
NTXBuffer namedCurve(long size) {
  // The last argument of set_value is the number of components in the identifier: 7 for
  // 1.2.840.10045.3.1.7, 5 for 1.3.132.0.34. Size 512 selects secp521r1.
  NTXASNObjectID oid;
  if (size == 256)
    asnCheck(oid.set_value(NTXASNOID::VALUE_EC_NamedCurve_secp256r1, 7));
  else if (size == 384)
    asnCheck(oid.set_value(NTXASNOID::VALUE_EC_NamedCurve_secp384r1, 5));
  else if (size == 512)
    asnCheck(oid.set_value(NTXASNOID::VALUE_EC_NamedCurve_secp521r1, 5));
  return NTXASNUtility::getDEREncoding(oid);
}

}  // namespace

CRXKRYPublicKeyGenAlgorithm::CRXKRYPublicKeyGenAlgorithm(const CRXKRYAPI& api, NTXKRYKey::Algorithm algorithm,
                                                         long size)
    : d_api(api), d_algorithm(algorithm), d_size(size), d_library(api.getLibraryContext()) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYPublicKeyGenAlgorithm::ctor");
  // The probe is built and dropped at once, so an exception from its constructor reaches the
  // caller here and not at the first generateKeyPair.
  if (d_algorithm == NTXKRYKey::ALGORITHM_EC) NTX_CRX_EC_KEY probe(d_api);
}

// The parameters count only when size is 0: with any other size generateEC takes the curve from
// namedCurve and does not look at them.
CRXKRYPublicKeyGenAlgorithm::CRXKRYPublicKeyGenAlgorithm(const CRXKRYAPI& api, NTXKRYKey::Algorithm algorithm,
                                                         long size, const NTXASNECParameters& parameters)
    : d_api(api), d_algorithm(algorithm), d_size(size), d_library(api.getLibraryContext()) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYPublicKeyGenAlgorithm::ctor");
  // A copy through the DER encoding.
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(parameters).get(), d_parameters);
  if (d_algorithm == NTXKRYKey::ALGORITHM_EC) NTX_CRX_EC_KEY probe(d_api);
}

CRXKRYPublicKeyGenAlgorithm::~CRXKRYPublicKeyGenAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYPublicKeyGenAlgorithm::dtor");
}

bool CRXKRYPublicKeyGenAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYPublicKeyGenAlgorithm::isKindOf(name);
}
NTXString CRXKRYPublicKeyGenAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYPublicKeyGenAlgorithm::getClassName() { return "CRXKRYPublicKeyGenAlgorithm"; }

// Nothing is cached: each call that succeeds generates a new pair.
NTXKRYKeyPair CRXKRYPublicKeyGenAlgorithm::generateKeyPair() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYPublicKeyGenAlgorithm::generateKeyPair");
  if (d_algorithm == NTXKRYKey::ALGORITHM_RSA) {
    // The library takes an int: a larger size would wrap to another modulus size.
    if (d_size <= 0 || d_size > INT_MAX)
      throw NTXException(NTX_SRC, __LINE__, NTXKRY_ERR_PUBLICKEYGEN_FAILED, "CRX_RSA_generate_key");
    return d_api.generateRSAKey(static_cast<int>(d_size));
  }
  if (d_algorithm == NTXKRYKey::ALGORITHM_EC) return generateEC();
  throw NTXCRXException(NTX_SRC, __LINE__, NTX_ERR_NOT_SUPPORTED, "Algorithm is not supported");
}

NTXKRYKeyPair CRXKRYPublicKeyGenAlgorithm::generateEC() {
  NTX_CRX_EC_KEY holder(d_api);
  // Size 0 without parameters gives no bytes, which the library refuses below.
  const NTXBuffer params = d_size != 0                    ? namedCurve(d_size)
                           : d_parameters.selected() < 0 ? NTXBuffer()
                                                         : NTXASNUtility::getDEREncoding(d_parameters);
  // Decoding advances the pointer it is given, so it gets this copy; params itself is encoded into
  // both keys further down.
  const unsigned char* p = params.getValue();
  EC_GROUP* group = params.getLength() ? CRX_d2i_ECPKParameters(d_library, nullptr, &p, params.getLength()) : nullptr;
  if (!group) {
    d_api.getErrorString();
    ecFailure("Unsupported parameters");
  }
  const int set = CRX_EC_KEY_set_group(d_library, holder.get(), group);
  // EC_KEY_set_group keeps its own copy of the group, so ours is freed at once, before the result
  // is tested, and the failure path does not leak it.
  CRX_EC_GROUP_free(d_library, group);
  if (set != 1) ecFailure("Unsupported key group type");
  if (CRX_EC_KEY_generate_key(d_library, holder.get()) != 1) ecFailure("Unable to CRX_EC_KEY_generate_key");

  // With a null output the call only reports the encoded length, which sizes the buffer for the
  // second call.
  const int length = CRX_i2d_ECPrivateKey(d_library, holder.get(), nullptr);
  if (length <= 0) ecFailure("Unable to CRX_i2d_ECPrivateKey");
  std::unique_ptr<unsigned char[]> der(new unsigned char[static_cast<unsigned long>(length)]);
  // Declared after der, so it is destroyed first and clears the private key bytes while the buffer
  // is still allocated, also when a later step throws.
  struct Wipe {
    unsigned char* p;
    unsigned long n;
    ~Wipe() { ntx_memset(p, 0, n, nullptr); }
  } wipe{der.get(), static_cast<unsigned long>(length)};
  // The encoder moves this pointer past what it wrote; der keeps the start.
  unsigned char* out = der.get();
  if (CRX_i2d_ECPrivateKey(d_library, holder.get(), &out) != length) ecFailure("Unable to CRX_i2d_ECPrivateKey");

  // The export is parsed because both halves are needed: the whole structure goes into the private
  // key, and its public point into the public key below.
  NTXASNECPrivateKey_CRX ec;
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(der.get(), static_cast<unsigned>(length)), ec);
  NTXBuffer encoded = NTXASNUtility::getDEREncoding(ec);
  encoded.setSensitiveData();

  NTXASNPrivateKeyInfo privateInfo(NTXASN_SENSITIVE);
  asnCheck(privateInfo.version.set_value(0L));
  asnCheck(privateInfo.privateKeyAlgorithm.algorithm.set_value(NTXASNOID::VALUE_EC_ecPublicKey, 6));
  // These are the bytes the group was decoded from, and the public half gets them too, so the two
  // keys cannot disagree about the curve.
  NTXASNUtility::setDEREncoding(params.get(), privateInfo.privateKeyAlgorithm.parameters);
  asnCheck(privateInfo.privateKey.set_value(encoded.getValue(), encoded.getLength()));
  const NTXKRYKey privateKey = NTXKRYUtility::convertPrivateKey(privateInfo);

  NTXASNSubjectPublicKeyInfo publicInfo;
  asnCheck(publicInfo.algorithm.algorithm.set_value(NTXASNOID::VALUE_EC_ecPublicKey, 6));
  NTXASNUtility::setDEREncoding(params.get(), publicInfo.algorithm.parameters);
  unsigned char* point = nullptr;
  unsigned bits = 0;
  // The point is a bit string, so its length is passed on in bits, not bytes.
  asnCheck(ec.publicKey.inner.get_value(point, bits));
  asnCheck(publicInfo.subjectPublicKey.set_value(point, bits));
  const NTXKRYKey publicKey = NTXKRYUtility::convertPublicKey(publicInfo);
  return NTXKRYKeyPair(publicKey, privateKey);
}
