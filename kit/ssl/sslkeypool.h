// Private-key operations of an own key over provider objects made once and reused:
// each object holds the key in the crypto library's form, so the key is converted
// (and its blinding set up) once per key rather than once per handshake.  Objects
// are taken from the pool for one operation and always handed back, so concurrent
// handshakes each have their own and a failed operation costs what a good one does.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/runtime/ntxbuffer.h"

class NTXASNCBuffer;
class NTXKRYAlgorithmFactory;
class NTXKRYDecryptionAlgorithm;
class NTXKRYEncryptionAlgorithm;
class NTXKRYSignatureAlgorithm;

class SSLKeyPool {
 public:
  // Digests of the signatures (the TLS hash codes 2 to 6).
  enum Hash : int { SHA1 = 2, SHA224 = 3, SHA256 = 4, SHA384 = 5, SHA512 = 6 };

  // Over the key with the provider (null: the one-call helpers' default choice, and
  // no pooling).  Keys that are references to a token are not pooled either.
  SSLKeyPool(const NTXKRYKey& key, const NTXKRYAlgorithmFactory* provider);
  ~SSLKeyPool();
  SSLKeyPool(const SSLKeyPool&) = delete;
  SSLKeyPool& operator=(const SSLKeyPool&) = delete;

  // What NTXKRYUtility's decryptData_RSAPKCS, encryptData_RSAPKCS and
  // signData_<hash>WithRSA / signData_ECDSAWith<hash> return and throw.
  NTXBuffer decryptPKCS(const NTXASNCBuffer& data);
  NTXBuffer encryptPKCS(const NTXASNCBuffer& data);
  NTXBuffer sign(int hash, const NTXASNCBuffer& data);

  // Objects made so far (each made once, then reused).
  std::size_t made() const;

 private:
  template <class T>
  struct Slot {
    std::vector<std::unique_ptr<T>> idle;
  };
  template <class T, class Make, class Run>
  NTXBuffer run(Slot<T>& slot, Make make, Run op);

  const NTXKRYKey d_key;
  const NTXKRYAlgorithmFactory* d_provider;
  const bool d_pooled;
  mutable std::mutex d_lock;
  std::size_t d_made = 0;
  Slot<NTXKRYDecryptionAlgorithm> d_decrypt;
  Slot<NTXKRYEncryptionAlgorithm> d_encrypt;
  Slot<NTXKRYSignatureAlgorithm> d_sign[5];
};
