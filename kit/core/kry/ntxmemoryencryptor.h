// NTXMemoryEncryptor: secret bytes kept encrypted in memory, or handed out of the kit,
// as the DER of a PKCS#8 EncryptedPrivateKeyInfo (PKCS#12 three-key triple-DES, a
// fresh 8-byte salt per call, 5 iterations) under the encryptor's key: 32 random bytes
// drawn when it is made, or a key of the caller's.  Copies share the key.  One
// encryptor may serve several threads while it is not assigned.
#pragma once

#include "kit/core/runtime/ntxbuffer.h"

class NTXMemoryEncryptor {
 public:
  NTXMemoryEncryptor();
  // Shares the caller's key buffer and marks its storage sensitive.
  explicit NTXMemoryEncryptor(const NTXBuffer& key);
  NTXMemoryEncryptor(const NTXMemoryEncryptor& other);
  NTXMemoryEncryptor& operator=(const NTXMemoryEncryptor& other);

  // The protected form; an empty input gives an empty result.
  NTXBuffer encrypt(const NTXBuffer& clear) const;
  // The clear bytes in a sensitive buffer; input that is not a protected form of this
  // key throws (NTXASNException or NTXKRYException).
  NTXBuffer decrypt(const NTXBuffer& protectedForm) const;

 private:
  NTXBuffer d_key;
};
