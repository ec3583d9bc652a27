// EC key blobs from outside into the provider plug-in's ECDSA and ECDH classes.  The
// first byte (modulo two) says what the rest is: a SubjectPublicKeyInfo, made into an
// ECDSA verification object and an ECDH partner whose secret is computed with a fixed
// private key; or a PKCS#8 PrivateKeyInfo, made into an ECDSA signature object and
// the own key of an ECDH computation with a fixed partner.  Every refusal is a kit
// exception; a secret that is computed has the length of the curve's field.
#include <cstdint>
#include <memory>

#include "kit_crx_fuzz.h"

namespace {

template <class F>
void refusable(F f) {
  try {
    f();
  } catch (const NTXException&) {
  }
}

void checkSecret(const NTXKRYKey& secret) {
  NTXASNSubjectPublicKeyInfo info;
  NTXASNUtility::setDEREncoding(secret.getKeyBlob().get(), info);
  unsigned char* bits = nullptr;
  unsigned count = 0;
  if (info.subjectPublicKey.get_value(bits, count) != 0 || count % 8 != 0 || count == 0 || count > 8 * 256)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const NTXKRYAlgorithmFactory& p = crxFuzzProvider();
  const NTXASNCBuffer blob(data + 1, static_cast<unsigned>(size - 1));
  if (data[0] % 2 == 0) {
    NTXKRYKey key;
    try {
      NTXASNSubjectPublicKeyInfo info;
      NTXASNUtility::setDEREncoding(blob, info);
      key = NTXKRYUtility::convertPublicKey(info);
    } catch (const NTXException&) {
      return 0;
    }
    delete p.make_ECDSAWithSHA256_VerificationAlgorithm(key);
    std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> ecdh(p.make_ECDH_PublicKeyComputeAlgorithm(key));
    if (ecdh) {
      static const NTXKRYKey own = crxFuzzPrivateKey(crxFuzzBytes(kCrxFuzzEcPrivate));
      refusable([&] { checkSecret(ecdh->computeKey(own)); });
    }
    return 0;
  }
  NTXKRYKey key;
  try {
    NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
    NTXASNUtility::setDEREncoding(blob, info);
    key = NTXKRYUtility::convertPrivateKey(info);
  } catch (const NTXException&) {
    return 0;
  }
  std::unique_ptr<NTXKRYSignatureAlgorithm> s(p.make_ECDSAWithSHA256_SignatureAlgorithm(key));
  if (s) refusable([&] { s->signData(NTXASNCBuffer(data, static_cast<unsigned>(size))); });
  static const NTXKRYKey partner = crxFuzzPublicKey(crxFuzzBytes(kCrxFuzzEcPartner));
  std::unique_ptr<NTXKRYPublicKeyComputeAlgorithm> ecdh(p.make_ECDH_PublicKeyComputeAlgorithm(partner));
  if (!ecdh) __builtin_trap();
  refusable([&] { checkSecret(ecdh->computeKey(key)); });
  return 0;
}
