// Helpers of the crypto layer's tests: hex text of buffers, views over strings,
// deterministic random bytes, the default trace into a temporary file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit_test_util.h"
#include "kit_trace.h"

// Lower-case hex without separators.
inline std::string hexOf(const NTXBuffer& b) { return NTXUtility::binaryToHexString(b.get()).c_str(); }
inline std::string hexOf(const std::string& s) { return NTXUtility::binaryToHexString(kitCursor(s)).c_str(); }

inline std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline std::string textOf(const NTXBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength()); }

// Deterministic pseudo-random bytes (xorshift), different for each seed.
inline std::string pseudoRandom(size_t n, uint64_t seed) {
  std::string out(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

using TraceCapture = KitTraceCapture;

#include "kit_openssl.h"

// Keys made once per test program by the openssl command: RSA 2048 ("rsa"), EC over
// P-256, P-384 and P-521 ("ec256", "ec384", "ec521") and DSA 1024 with its
// parameters ("dsa", "dsap"), each as NAME.pem, plus NAME.spki (SubjectPublicKeyInfo
// DER) and NAME.p8 (unencrypted PKCS#8 DER).
inline const KitTempDir& kryKeys() {
  static const KitTempDir* dir = [] {
    auto* d = new KitTempDir;
    kitSh(*d,
          "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem && "
          "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec256.pem && "
          "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out ec384.pem && "
          "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-521 -out ec521.pem && "
          "openssl dsaparam -out dsap.pem 1024 && openssl gendsa -out dsa.pem dsap.pem && "
          "for k in rsa ec256 ec384 ec521 dsa; do "
          "openssl pkey -in $k.pem -pubout -outform DER -out $k.spki && "
          "openssl pkcs8 -topk8 -nocrypt -in $k.pem -outform DER -out $k.p8 || exit 1; done");
    return d;
  }();
  return *dir;
}
