// The library EC key holder, the library's EC private key encoding and the loading of
// EC keys into library keys, shared by ECDSA and ECDH.
#include "kit/core/asn1/pkcs/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/provider/crxkrydigest.h"
#include "kit/provider/crxkryec.h"
#include "kit/provider/crxkrynames.h"
#include "kit/provider/crxkrytrace.h"

namespace {

void asnCheck(int rc) {
  if (rc != 0) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
}

[[noreturn]] void ecFailure(const char* text) {
  throw NTXCRXException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, text);
}

// The element [0] EXPLICIT around the DER of inner.
NTXBuffer explicitZero(const NTXBuffer& inner) {
  NTXBuffer out;
  const unsigned n = inner.getLength();
  unsigned char head[6] = {0xA0};
  unsigned h = 1;
  if (n < 0x80) {
    head[h++] = static_cast<unsigned char>(n);
  } else {
    unsigned char len[4];
    unsigned k = 0;
    for (unsigned v = n; v; v >>= 8) len[k++] = static_cast<unsigned char>(v & 0xFF);
    head[h++] = static_cast<unsigned char>(0x80 | k);
    while (k) head[h++] = len[--k];
  }
  out.append(h, head);
  out += inner;
  return out;
}

}  // namespace

NTX_CRX_EC_KEY::NTX_CRX_EC_KEY(const CRXKRYAPI& api)
    : d_api(api), d_library(api.getLibraryContext()), d_key(CRX_EC_KEY_new(d_library)) {
  if (!d_key) ecFailure("CRX_EC_KEY_new");
}

NTX_CRX_EC_KEY::~NTX_CRX_EC_KEY() {
  if (d_key) CRX_EC_KEY_free(d_library, d_key);
}

NTXASNECPrivateKey_CRX::NTXASNECPrivateKey_CRX() : NTXASNECPrivateKey(NTXASN_SENSITIVE) {
  parameters.inner.set_secure(NTXASN_SENSITIVE);
  publicKey.inner.set_secure(NTXASN_SENSITIVE);
}

void crxkryLoadECPrivateKey(const CRXKRYAPI& api, const NTXKRYKey& key, NTX_CRX_EC_KEY& holder) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXKRYUtility::convertPrivateKey(key, info);
  unsigned char* bytes = nullptr;
  unsigned n = 0;
  asnCheck(info.privateKey.get_value(bytes, n));
  NTXASNECPrivateKey_CRX ec;
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(bytes, n), ec);
  // PKCS#8 writers commonly name the curve in the AlgorithmIdentifier only.
  if (!ec.parameters.is_present() && info.privateKeyAlgorithm.parameters.is_present()) {
    const NTXBuffer curve = NTXASNUtility::getDEREncoding(info.privateKeyAlgorithm.parameters);
    NTXASNUtility::setDEREncoding(explicitZero(curve).get(), ec.parameters);
  }
  NTXBuffer der = NTXASNUtility::getDEREncoding(ec);
  der.setSensitiveData();
  const unsigned char* p = der.getValue();
  if (!CRX_d2i_ECPrivateKey(api.getLibraryContext(), holder.slot(), &p, der.getLength())) {
    api.getErrorString();
    ecFailure("Unable to load key");
  }
}

void crxkryLoadECPublicKey(const CRXKRYAPI& api, const NTXASNSubjectPublicKeyInfo& info, NTX_CRX_EC_KEY& holder) {
  crxContext lib = api.getLibraryContext();
  const NTXBuffer curve = NTXASNUtility::getDEREncoding(info.algorithm.parameters);
  const unsigned char* p = curve.getValue();
  EC_GROUP* group = curve.getLength() ? CRX_d2i_ECPKParameters(lib, nullptr, &p, curve.getLength()) : nullptr;
  if (!group) {
    api.getErrorString();
    ecFailure("Unsupported parameters");
  }
  const int set = CRX_EC_KEY_set_group(lib, holder.get(), group);
  CRX_EC_GROUP_free(lib, group);
  if (set != 1) {
    api.getErrorString();
    ecFailure("Unsupported key group type");
  }
  unsigned char* bits = nullptr;
  unsigned bitCount = 0;
  asnCheck(info.subjectPublicKey.get_value(bits, bitCount));
  const unsigned char* q = bits;
  if (!CRX_o2i_ECPublicKey(lib, holder.slot(), &q, (static_cast<long>(bitCount) + 7) / 8)) {
    api.getErrorString();
    ecFailure("Unable to load key");
  }
}

std::unique_ptr<NTXKRYDigestAlgorithm> crxkryECDigest(const CRXKRYAPI& api, int digest) {
  static const char* const* const kNames[] = {&CRXKRY_SHA1, &CRXKRY_SHA224, &CRXKRY_SHA256, &CRXKRY_SHA384,
                                              &CRXKRY_SHA512};
  if (digest < 0 || digest > 4) ecFailure("Unsupported digest type");
  std::unique_ptr<NTXKRYDigestAlgorithm> d(new CRXKRYDigestAlgorithm(api, *kNames[digest]));
  if (!d) ecFailure("Unable to digest alg");
  return d;
}
