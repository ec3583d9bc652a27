// NTXPasswordEncryptor: one password held in memory only encrypted, as a PKCS#8
// EncryptedPrivateKeyInfo (PKCS#12 three-key triple-DES, 5 iterations) whose cipher
// password is a 32-byte random key of the holder's own.  The clear password exists
// only inside setPassword and getPassword, and those copies are wiped.  Several threads
// may call getPassword on one holder at once.
#pragma once

#include <atomic>

#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxmutex.h"

class NTXPasswordEncryptor {
 public:
  // An empty holder with a fresh key (random data of the default provider).
  NTXPasswordEncryptor();
  explicit NTXPasswordEncryptor(const NTXBuffer& password);
  // The same key, the same password held.
  NTXPasswordEncryptor(const NTXPasswordEncryptor& other);
  NTXPasswordEncryptor& operator=(const NTXPasswordEncryptor& other);
  ~NTXPasswordEncryptor();

  // An empty password changes nothing; the caller's buffer is not changed.
  void setPassword(const NTXBuffer& password);
  // The password, in a sensitive buffer; empty when none is held.
  NTXBuffer getPassword() const;
  // Whether a password is held (getPassword is then not empty), without opening it.
  bool isSet() const { return d_set.load(); }

 private:
  // The stored form's DER, taken under the lock.
  NTXBuffer storedForm() const;
  void replaceStoredForm(const NTXBuffer& der);

  NTXASNEncryptedPrivateKeyInfo d_stored;
  NTXBuffer d_key;  // the cipher's password; lives as long as the holder
  std::atomic<bool> d_set;
  mutable NTXMutex d_lock;
};
