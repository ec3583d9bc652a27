// Helpers of the provider plug-in's tests: byte strings to and from the kit's buffers,
// key objects from DER, and keys, signatures and known answers made by the openssl
// command (and python) in a test's folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit_openssl.h"
#include "kit_test_util.h"

inline std::string crxBytes(const NTXBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

// The DER encoding of an ASN.1 object.
inline std::string crxDer(const NTXASNObject& o) { return crxBytes(NTXASNUtility::getDEREncoding(o)); }

inline NTXASNCBuffer crxView(const std::string& s) {
  return NTXASNCBuffer(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
}

// Lower-case hex without blanks.
inline std::string crxHex(const std::string& b) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}
inline std::string crxHex(const NTXBuffer& b) { return crxHex(crxBytes(b)); }

inline std::string crxUnhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// n bytes of a fixed pseudo-random sequence (seeded by the caller).
inline std::string crxPattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

inline NTXKRYKey crxSecretKey(NTXKRYKey::Algorithm algorithm, const std::string& bytes) {
  return NTXKRYKey(NTXKRYKey::TYPE_SECRET, algorithm, NTXKRYKey::FORMAT_CLEAR_BUFFER, crxView(bytes));
}

// Key objects over the DER openssl writes.
inline NTXKRYKey crxPublicKey(const std::string& spkiDer) {
  NTXASNSubjectPublicKeyInfo info;
  NTXASNUtility::setDEREncoding(crxView(spkiDer), info);
  return NTXKRYUtility::convertPublicKey(info);
}
inline NTXKRYKey crxPrivateKey(const std::string& pkcs8Der) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(crxView(pkcs8Der), info);
  return NTXKRYUtility::convertPrivateKey(info);
}

// A key pair made by openssl in dir: "<name>.key" (PEM), "<name>.pub.der" (SPKI),
// "<name>.p8.der" (PKCS#8).  genpkey: the algorithm options, e.g. "-algorithm RSA
// -pkeyopt rsa_keygen_bits:2048" or "-algorithm EC -pkeyopt ec_paramgen_curve:P-256".
// For EC keys also ownCurveKey: the same private key in a PKCS#8 whose inner
// ECPrivateKey names its curve itself (openssl's PKCS#8 names it in the
// AlgorithmIdentifier only).
struct CrxKeyPair {
  NTXKRYKey publicKey, privateKey;
  std::string spki, pkcs8;
  NTXKRYKey ownCurveKey;
};
inline CrxKeyPair crxOpensslKey(const KitTempDir& dir, const std::string& name, const std::string& genpkey) {
  kitSh(dir, "openssl genpkey " + genpkey + " -out " + name + ".key && openssl pkey -in " + name +
                 ".key -pubout -outform DER -out " + name + ".pub.der && openssl pkcs8 -topk8 -nocrypt -in " + name +
                 ".key -outform DER -out " + name + ".p8.der");
  CrxKeyPair k;
  k.spki = kitFile(dir, name + ".pub.der");
  k.pkcs8 = kitFile(dir, name + ".p8.der");
  k.publicKey = crxPublicKey(k.spki);
  k.privateKey = crxPrivateKey(k.pkcs8);
  if (genpkey.find("-algorithm EC") != std::string::npos) {
    kitSh(dir, "openssl ec -in " + name + ".key -outform DER -out " + name + ".sec1.der 2>/dev/null");
    const std::string sec1 = kitFile(dir, name + ".sec1.der");
    NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
    NTXASNUtility::setDEREncoding(crxView(k.pkcs8), info);
    if (info.privateKey.set_value(reinterpret_cast<const unsigned char*>(sec1.data()),
                                  static_cast<unsigned>(sec1.size())) == 0)
      k.ownCurveKey = crxPrivateKey(crxDer(info));
  }
  return k;
}

// The exception's code of f (0 when none), and its message.
template <class F>
int crxCode(F f, std::string* message = nullptr) {
  return kitErrorOf(f, message);
}
