// Signature verification of the provider plug-in against OpenSSL's on fixed keys.  The
// first byte picks the path (modulo four): RSA-SHA1 (with the strict block check),
// RSA-SHA256, DSA-SHA1, ECDSA P-256 with SHA-256; the next two bytes are the message
// length (big-endian, cut to what is there), then the message, then the signature.
// The plug-in must accept exactly the signatures OpenSSL accepts: no forged or
// malformed signature verifies, and no exception escapes as anything but a refusal.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>

#include "kit_crx_fuzz.h"

namespace {

struct Path {
  const char* keyHex;
  const EVP_MD* (*md)();
};

bool opensslVerifies(const Path& path, const std::string& key, const uint8_t* msg, size_t n, const uint8_t* sig,
                     size_t sn) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(key.data());
  EVP_PKEY* k = d2i_PUBKEY(nullptr, &p, static_cast<long>(key.size()));
  if (!k) __builtin_trap();
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  const bool ok = EVP_DigestVerifyInit(c, nullptr, path.md(), nullptr, k) == 1 &&
                  EVP_DigestVerify(c, sig, sn, msg, n) == 1;
  EVP_MD_CTX_free(c);
  EVP_PKEY_free(k);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 20000) return 0;
  static const Path kPaths[] = {{kCrxFuzzRsaPublic, EVP_sha1},
                                {kCrxFuzzRsaPublic, EVP_sha256},
                                {kCrxFuzzDsaPublic, EVP_sha1},
                                {kCrxFuzzEcPublic, EVP_sha256}};
  const unsigned which = data[0] % 4;
  size_t n = (static_cast<size_t>(data[1]) << 8) | data[2];
  if (n > size - 3) n = size - 3;
  const uint8_t* msg = data + 3;
  const uint8_t* sig = msg + n;
  const size_t sn = size - 3 - n;
  const std::string key = crxFuzzBytes(kPaths[which].keyHex);
  const NTXKRYAlgorithmFactory& p = crxFuzzProvider();
  const NTXKRYKey pub = crxFuzzPublicKey(key);
  std::unique_ptr<NTXKRYVerificationAlgorithm> v(
      which == 0   ? p.make_SHA1WithRSA_VerificationAlgorithm(pub)
      : which == 1 ? p.make_SHA256WithRSA_VerificationAlgorithm(pub)
      : which == 2 ? p.make_SHA1WithDSA_VerificationAlgorithm(pub)
                   : p.make_ECDSAWithSHA256_VerificationAlgorithm(pub));
  if (!v) __builtin_trap();
  bool verified = false;
  try {
    verified = v->verifyData(NTXASNCBuffer(msg, static_cast<unsigned>(n)), NTXASNCBuffer(sig, static_cast<unsigned>(sn)));
  } catch (const NTXException&) {
    verified = false;
  }
  if (verified != opensslVerifies(kPaths[which], key, msg, n, sig, sn)) __builtin_trap();
  return 0;
}
