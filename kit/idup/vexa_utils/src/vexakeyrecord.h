// VEXAKeyRecord: the library's flattened copy of one certificate with its keys, made
// from a key-database record, a PKCS#11 token item or certificate bytes.  Every
// derived value (texts, DER pieces, keys, times, usage) is kept, so lookups compare
// stored bytes and a database key is decrypted once.
#pragma once

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/runtime/ntxbuffer.h"

class NTXASNKeyRecord;
class NTXASNx509Certificate;
class NTXKeyCertItem;

// The key-usage value of a certificate without restriction.
constexpr long long VEXA_USAGE_UNRESTRICTED = 0xFFFFFFFFll;
// KeyUsage named bits (RFC 5280 4.2.1.3) as mask bits.
constexpr long long VEXA_KU_DIGITAL_SIGNATURE = 0x01;
constexpr long long VEXA_KU_NON_REPUDIATION = 0x02;
constexpr long long VEXA_KU_KEY_ENCIPHERMENT = 0x04;
constexpr long long VEXA_KU_DATA_ENCIPHERMENT = 0x08;

class VEXAKeyRecord {
 public:
  // A key-database record; its key decrypted with the password.  Throws on a wrong
  // password or a record that does not decode.
  VEXAKeyRecord(NTXASNKeyRecord& record, const char* password);
  // A token item; the private key stays on the token.
  explicit VEXAKeyRecord(const NTXKeyCertItem& item);
  // Certificate bytes (DER, or Base64 text of the DER); throws when they do not decode.
  VEXAKeyRecord(bool base64, NTXASNCBuffer bytes);
  ~VEXAKeyRecord();
  VEXAKeyRecord(const VEXAKeyRecord&) = delete;
  VEXAKeyRecord& operator=(const VEXAKeyRecord&) = delete;

  int getCertificate(NTXASNx509Certificate& out) const;
  void getCertificate(NTXASNCBuffer& out) const;
  // notBefore <= now <= notAfter.
  bool isValid() const;

  NTXBuffer label;        // text + NUL; empty for certificate bytes
  NTXBuffer subjectName;  // RFC 1779 text in UTF-8 + NUL
  NTXASNBuffer certificate;
  bool hasPrivateKey;
  bool onToken;
  bool trusted;  // the key database marks the record trusted
  NTXKRYKey privateKey;
  NTXKRYKey publicKey;
  long long keyUsage;
  long long notBefore;
  long long notAfter;
  NTXASNBuffer issuerName;
  NTXASNBuffer serialNumber;
  NTXASNBuffer keyAlgorithm;

 private:
  void fromCertificate(NTXASNx509Certificate& cert);
  void readKeyUsage(const NTXASNx509Certificate& cert);
};
