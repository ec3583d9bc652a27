// NTXKRYKey: the provider-neutral key value (key type, key algorithm, blob format and
// the key blob).  The key never reads its blob; providers and the key conversions
// do, by its format.  Copies share the blob's bytes.  NTXKRYKeyPair: a public and a
// private key, as key-pair generation returns them.
#pragma once

#include <iosfwd>

#include "kit/core/runtime/ntxbuffer.h"

class NTXKRYKey final {
 public:
  enum Type : int { TYPE_NONE = 0, TYPE_PUBLIC = 1, TYPE_PRIVATE = 2, TYPE_SECRET = 3 };
  enum Algorithm : int {
    ALGORITHM_NONE = 0,
    ALGORITHM_RSA = 1,
    ALGORITHM_DSA = 2,
    ALGORITHM_DES = 3,
    ALGORITHM_DES2KEY = 4,
    ALGORITHM_DES3KEY = 5,
    ALGORITHM_RC2 = 6,
    ALGORITHM_RC4 = 7,
    ALGORITHM_AES = 8,
    ALGORITHM_EC = 9
  };
  enum Format : int {
    FORMAT_NONE = 0,
    FORMAT_CLEAR_BUFFER = 1,                 // raw secret-key bytes
    FORMAT_ASNSUBJECTPUBLICKEYINFO_DER = 2,  // DER of a SubjectPublicKeyInfo
    FORMAT_ASNPRIVATEKEYINFO_DER = 3,        // DER of a plain PKCS#8 PrivateKeyInfo
    FORMAT_PKCS11 = 4,                       // DER of a token key reference record
    FORMAT_CAPI = 5,                         // DER of a CryptoAPI key reference
    FORMAT_MSCNG = 6                         // DER of a CNG key reference
  };

  // Type, algorithm and format none; empty blob.
  // Any 32-bit value of the three enumerations can be stored and read back.
  NTXKRYKey();
  // The empty key, then the four setters in this order.
  NTXKRYKey(Type type, Algorithm algorithm, Format format, const NTXASNCBuffer& blob);
  NTXKRYKey(const NTXKRYKey& other);  // the blob's bytes are shared
  // A key of type public, private or secret marks its blob sensitive first, so the
  // bytes are wiped when the last holder releases them.  Not virtual: dump is the one
  // virtual operation, and the class is final, so no key is deleted through a base.
  ~NTXKRYKey();
  NTXKRYKey& operator=(const NTXKRYKey& other);

  Type getType() const;
  Algorithm getAlgorithm() const;
  Format getFormat() const;
  const NTXBuffer& getKeyBlob() const;
  // Stored as given, without validation.
  void setType(Type type);
  void setAlgorithm(Algorithm algorithm);
  void setFormat(Format format);
  // Copies the bytes (NTXBuffer::assign: an empty view keeps the old blob, the mark
  // of the old storage stays).
  void setKeyBlob(const NTXASNCBuffer& blob);
  // Shares the buffer's bytes.
  void setKeyBlob(const NTXBuffer& blob);

  // The four labelled lines Algorithm, Format, Type, KeyRecord; key material of
  // private and secret keys is never written.  A PKCS#11 blob that does not decode
  // throws NTXASNException after the "KeyRecord" label.
  virtual std::ostream& dump(std::ostream& os) const;

 private:
  struct Record;
  Record* d_rec;
};

class NTXKRYKeyPair {
 public:
  NTXKRYKeyPair();
  NTXKRYKeyPair(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey);
  NTXKRYKeyPair(const NTXKRYKeyPair& other);
  ~NTXKRYKeyPair();
  NTXKRYKeyPair& operator=(const NTXKRYKeyPair& other);

  const NTXKRYKey& getPublicKey() const;
  const NTXKRYKey& getPrivateKey() const;
  void setPublicKey(const NTXKRYKey& key);
  void setPrivateKey(const NTXKRYKey& key);

 private:
  struct Record;
  Record* d_rec;
};
