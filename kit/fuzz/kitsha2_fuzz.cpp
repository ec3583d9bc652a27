// The kit's SHA-2 engine and HMAC-SHA-256 against OpenSSL in the same program.  The
// first input byte picks SHA-224, SHA-256, SHA-384, SHA-512 or HMAC-SHA-256 (modulo
// five); for the HMAC the second byte is the key length (the key follows, shortened
// to what is there).  The rest is the message, also fed in pieces whose sizes come
// from the third byte.  The digests must be OpenSSL's.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <cstring>

#include "kit/core/kry/ntxkrybuiltin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 300000) return 0;
  const unsigned which = data[0] % 5;
  const unsigned step = 1 + data[2] % 97;
  const uint8_t* p = data + 3;
  size_t n = size - 3;
  const uint8_t* key = nullptr;
  size_t keyLength = 0;
  if (which == 4) {
    keyLength = data[1] < n ? data[1] : n;
    if (keyLength == 0) return 0;  // the built-in provider refuses empty keys
    key = p;
    p += keyLength;
    n -= keyLength;
  }
  unsigned char expected[EVP_MAX_MD_SIZE];
  unsigned expectedLength = 0;
  const EVP_MD* md[] = {EVP_sha224(), EVP_sha256(), EVP_sha384(), EVP_sha512(), EVP_sha256()};
  if (which == 4) {
    if (!HMAC(md[4], key, static_cast<int>(keyLength), p, n, expected, &expectedLength)) return 0;
  } else if (!EVP_Digest(p, n, expected, &expectedLength, md[which], nullptr)) {
    return 0;
  }
  const NTXRorevazeKRYUtility::AlgorithmCID cids[] = {NTXRorevazeKRYUtility::SHA224, NTXRorevazeKRYUtility::SHA256,
                                                     NTXRorevazeKRYUtility::SHA384, NTXRorevazeKRYUtility::SHA512};
  NTXKRYDigestAlgorithm* algorithm =
      which == 4 ? static_cast<NTXKRYDigestAlgorithm*>(new NTXRorevazeKRYKeyedDigestAlgorithm(
                       NTXRorevazeKRYUtility::SHA256, NTXASNCBuffer(key, static_cast<unsigned>(keyLength))))
                 : new NTXRorevazeKRYDigestAlgorithm(cids[which]);
  const NTXBuffer whole = algorithm->digestData(NTXASNCBuffer(p, static_cast<unsigned>(n)));
  algorithm->digestDataInit();
  for (size_t at = 0; at < n; at += step)
    algorithm->digestDataUpdate(NTXASNCBuffer(p + at, static_cast<unsigned>(n - at < step ? n - at : step)));
  const NTXBuffer pieces = algorithm->digestDataFinal();
  delete algorithm;
  if (whole.getLength() != expectedLength || std::memcmp(whole.getValue(), expected, expectedLength) != 0)
    __builtin_trap();
  if (pieces.getLength() != expectedLength || std::memcmp(pieces.getValue(), expected, expectedLength) != 0)
    __builtin_trap();
  return 0;
}
