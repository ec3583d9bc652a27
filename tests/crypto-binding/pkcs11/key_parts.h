// The parts of an OpenSSL key that a token's templates take.
#pragma once

#include <cstddef>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "p11_util.h"

namespace p11test {

// A number of the key (OSSL_PKEY_PARAM_...), big-endian.
inline Bytes bnParam(EVP_PKEY* k, const char* name) {
  BIGNUM* b = nullptr;
  EVP_PKEY_get_bn_param(k, name, &b);
  Bytes value(static_cast<size_t>(BN_num_bytes(b)));
  BN_bn2bin(b, value.data());
  BN_free(b);
  return value;
}

// An EC key's private scalar, as CKA_VALUE.
inline Bytes ecPrivateValue(EVP_PKEY* k) { return bnParam(k, OSSL_PKEY_PARAM_PRIV_KEY); }

// The uncompressed public point of a P-256 key (04 || x || y).
inline Bytes ecPublicPoint(EVP_PKEY* k) {
  Bytes point(65);
  size_t len = 0;
  EVP_PKEY_get_octet_string_param(k, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &len);
  point.resize(len);
  return point;
}

}  // namespace p11test
