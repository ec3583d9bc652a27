// Own key records: for every private key an environment may present, its key, its
// certificate, the chain as the body of a Certificate message, the validity window
// of certificate and chain, the chain's subject names and the certificate
// information; the vector that owns the records; the temporary RSA key of export
// key exchange.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/core/asn1/x509/ntxasnmoraytime.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/kry/ntxpasswordencryptor.h"
#include "kit/ssl/ntxssl.h"

class NTXVALManager;
class NTXKRYAlgorithmFactory;
class SSLKeyPool;

// A singly linked list of heap copies of NUL-terminated strings.
struct StringList {
  char* text;
  StringList* next;
};
// Appends a copy at the end; the head (a new head when list was null).
StringList* appendStringList(StringList* list, const char* text);
void freeStringList(StringList* list);
// 0 when a string of first is byte-equal to a string of second, else -1.
int stringListsIntersect(const StringList* first, const StringList* second);
// The text's characters in reverse order and a zero byte into destination (at least
// one byte longer than the text).
void reverseString(char* destination, const char* text);

class NTXKeyRecord {
 public:
  // The item's key and certificate; the label with its zero byte.
  NTXKeyRecord(const NTXKeyCertItem& item, const char* label);
  ~NTXKeyRecord();
  NTXKeyRecord(const NTXKeyRecord&) = delete;
  NTXKeyRecord& operator=(const NTXKeyRecord&) = delete;

  // Validity, subject, key size and chain; the outcome in initStatus (0 or the
  // status of the failure), never raised, except an exception that is no kit's.
  void init_dataStore(NTXVALManager* manager, const NTXKRYAlgorithmFactory* factory);
  // The same with the RSA modulus size as the key size.
  void init_capi(NTXVALManager* manager, const NTXKRYAlgorithmFactory* factory);
  void buildCertChain(const NTXASNx509Certificate& certificate);
  // Own certificate now within its window, and the chain's window when there is one.
  bool getIsMyCertValid() const;
  bool getIsPasswordValid(const char* password) const;
  NTXBuffer RSAMD5_SignWithPrivate(const NTXASNCBuffer& data) const;
  NTXBuffer RSAPKCS1_EncryptWithPrivate(const NTXASNCBuffer& data) const;
  // With the temporary export key when one is given, else the own key.
  NTXBuffer RSAPKCS1_DecryptWithPrivate(const NTXASNCBuffer& data, const NTXKRYKey* key) const;
  // An RSA or ECDSA signature with the own key over the digest hash (SSLKeyPool::Hash).
  NTXBuffer signWithPrivate(int hash, const NTXASNCBuffer& data) const;
  NTXKRYKey GetPrivateKey() const { return privateKey; }

  int initStatus = 0;
  NTXVALManager* validationManager = nullptr;
  const NTXKRYAlgorithmFactory* algorithmFactory = nullptr;
  NTXVariantTime notBefore{0L}, notAfter{0L}, chainNotBefore{0L}, chainNotAfter{0L};
  NTXBuffer label;
  NTXBuffer subjectName;
  uint64_t keySizeBits = 0;
  NTXBuffer certificateList;
  NTXASNx509Certificate certificate;
  NTXKRYKey privateKey;
  StringList* chainSubjectNames = nullptr;
  CertDataElement* certData = nullptr;
  int32_t certDataCount = 0;
  NTXPasswordEncryptor protectedPassword;

 private:
  void init(NTXVALManager* manager, const NTXKRYAlgorithmFactory* factory, bool modulusSize);
  // The own key's operations on provider objects made once for all connections (set
  // by init): the results and exceptions of the one-call helpers.
  std::unique_ptr<SSLKeyPool> d_keyPool;
};

// A growable array of record pointers that owns its records.
class NTXKeyVector {
 public:
  NTXKeyVector(int32_t capacity, int32_t growthStep);
  ~NTXKeyVector();
  NTXKeyVector(const NTXKeyVector&) = delete;
  NTXKeyVector& operator=(const NTXKeyVector&) = delete;
  // The slot; an index at or past the end grows the array until it fits.
  NTXKeyRecord*& operator[](int32_t index);
  NTXKeyRecord*& expand(int32_t index);
  int32_t capacity() const { return d_capacity; }

 private:
  int32_t d_capacity;
  int32_t d_growthStep;
  NTXKeyRecord** d_slots;
};

// The temporary RSA key of export key exchange: its public key as a ServerRSAParams
// body (2-byte modulus length, modulus, 2-byte exponent length, exponent).
class NTXRSATempKeyPair {
 public:
  NTXRSATempKeyPair(const NTXKRYAlgorithmFactory* factory, unsigned long modulusBits);
  NTXBuffer publicParams;
  NTXKRYKey privateKey;
  NTXKRYKey publicKey;
};
