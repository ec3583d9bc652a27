// NTXKRYUtility: static helpers that run a whole crypto operation in one call.  An
// operation takes its provider last; null means the default provider.  Built so far:
// the default provider, password buffers, key conversion between the X.509 and
// PKCS#8 structures and key objects, base64 through a provider, and the triple-DES
// key checks.
#pragma once

#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkrykey.h"

class NTXASNSubjectPublicKeyInfo;
class NTXASNPrivateKeyInfo;

class NTXKRYUtility {
 public:
  NTXKRYUtility() {}
  ~NTXKRYUtility() {}

  // The process-wide default provider (NTXKRYCompositeAlgorithmFactory::getDefaultImpl);
  // valid for the life of the process.
  static const NTXKRYAlgorithmFactory& getDefaultAlgorithmFactory();

  // The base64 text of the bytes / the bytes of base64 text, by the provider's
  // encoder or decoder; a provider without one throws NTXKRYException 572006.
  static NTXBuffer encodeData_BASE64(const NTXASNCBuffer& data, const NTXKRYAlgorithmFactory* provider);
  static NTXBuffer decodeData_BASE64(const NTXASNCBuffer& data, const NTXKRYAlgorithmFactory* provider);

  // The bytes of the NUL-terminated password (null: none) in a sensitive buffer.
  static NTXBuffer getPasswordAsBuffer(const char* password);
  // The PKCS#12 password form: each byte as 00 byte, then 00 00; sensitive.
  static NTXBuffer getVirtualPassword(const char* password);
  static NTXBuffer getVirtualPassword(const NTXBuffer& password);

  // A public key object over the DER of the SubjectPublicKeyInfo; an algorithm other
  // than RSA, DSA (both identifiers) or EC throws NTXKRYException 571002.
  static NTXKRYKey convertPublicKey(const NTXASNSubjectPublicKeyInfo& keyInfo);
  // Decodes a public key object's blob into keyInfo; another type or format throws
  // 571002 and leaves keyInfo untouched.
  static void convertPublicKey(const NTXKRYKey& key, NTXASNSubjectPublicKeyInfo& keyInfo);
  // A private key object over the DER of the PrivateKeyInfo (in a sensitive buffer);
  // RSA, DSA, EC (and the EC private-key identifier) only.
  static NTXKRYKey convertPrivateKey(const NTXASNPrivateKeyInfo& keyInfo);
  static void convertPrivateKey(const NTXKRYKey& key, NTXASNPrivateKeyInfo& keyInfo);

  // A three-key triple-DES key (secret, DES3KEY, clear buffer, 24 bytes) whose three
  // parity-corrected parts are pairwise distinct and none a weak, semi-weak or
  // possibly weak DES key.
  static bool TDEAValidate(const NTXKRYKey& key);
  // Every byte with its low bit set for odd parity.
  static NTXBuffer DesParityCorrect(const NTXBuffer& bytes);

  // The 64 DES keys whose halves after permuted choice 1 repeat one 4-bit pattern
  // each (4 weak, 12 semi-weak, 48 possibly weak), 8 bytes each with odd parity.
  static const unsigned char kWeakDesKeys[64][8];
};
