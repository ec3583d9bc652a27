// NTXSubjectPublicKeyInfo and NTXPrivateKeyInfo: a SubjectPublicKeyInfo and a PKCS#8
// PrivateKeyInfo with their RSA key held decoded beside them, so that the numbers can
// be read and set as big-endian bytes.  The decoded key and the structure agree when
// DER is read (constructors, setDER, operator=) and when it is written (getDER); the
// setters change the decoded key alone.  Non-RSA keys give empty numbers; ASN.1
// failures throw NTXASNException with the engine's code.
#pragma once

#include <memory>

#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/kry/ntxkrykeystructs.h"
#include "kit/core/runtime/ntxbuffer.h"

class NTXSubjectPublicKeyInfo : public NTXASNSubjectPublicKeyInfo {
 public:
  explicit NTXSubjectPublicKeyInfo(const NTXASNSubjectPublicKeyInfo& other);
  NTXSubjectPublicKeyInfo(const NTXSubjectPublicKeyInfo& other);
  explicit NTXSubjectPublicKeyInfo(const NTXBuffer& der);
  explicit NTXSubjectPublicKeyInfo(NTXASNSecurityType security);
  ~NTXSubjectPublicKeyInfo() override;
  NTXSubjectPublicKeyInfo& operator=(const NTXASNSubjectPublicKeyInfo& other);
  NTXSubjectPublicKeyInfo& operator=(const NTXSubjectPublicKeyInfo& other);

  // With strip, leading zero octets are removed.
  NTXBuffer getModulus(bool strip) const;
  // A zero octet goes in front of a value whose high bit is set.
  void setModulus(const NTXBuffer& value);
  NTXBuffer getPublicExponent() const;
  // Leading zero octets are removed.
  void setPublicExponent(const NTXBuffer& value);
  NTXASNAlgorithmID& getAlgorithm(NTXASNAlgorithmID& out) const;
  void setAlgorithm(const NTXASNAlgorithmID& algorithm);
  // NULL parameters and the OID of the arcs.
  void setAlgorithm(const unsigned int* arcs, int count);
  NTXBuffer getDER();
  void setDER(const NTXBuffer& der);

 private:
  void decodeKey();
  bool isRSA() const;
  std::unique_ptr<NTXASNRSAPublicKey> d_key;
};

class NTXPrivateKeyInfo : public NTXASNPrivateKeyInfo {
 public:
  explicit NTXPrivateKeyInfo(const NTXASNPrivateKeyInfo& other);
  NTXPrivateKeyInfo(const NTXPrivateKeyInfo& other);
  explicit NTXPrivateKeyInfo(const NTXBuffer& der);
  explicit NTXPrivateKeyInfo(NTXASNSecurityType security);
  ~NTXPrivateKeyInfo() override;
  NTXPrivateKeyInfo& operator=(const NTXASNPrivateKeyInfo& other);
  NTXPrivateKeyInfo& operator=(const NTXPrivateKeyInfo& other);

  NTXBuffer getModulus(bool strip) const;
  NTXBuffer getPublicExponent() const;
  NTXBuffer getPrivateExponent(bool strip) const;
  NTXBuffer getPrime1(bool strip) const;
  NTXBuffer getPrime2(bool strip) const;
  NTXBuffer getExponent1(bool strip) const;
  NTXBuffer getExponent2(bool strip) const;
  NTXBuffer getCoefficient(bool strip) const;
  void setModulus(const NTXBuffer& value);
  void setPublicExponent(const NTXBuffer& value);
  void setPrivateExponent(const NTXBuffer& value);
  void setPrime1(const NTXBuffer& value);
  void setPrime2(const NTXBuffer& value);
  void setExponent1(const NTXBuffer& value);
  void setExponent2(const NTXBuffer& value);
  void setCoefficient(const NTXBuffer& value);
  NTXASNAlgorithmID& getAlgorithm(NTXASNAlgorithmID& out) const;
  void setAlgorithm(const NTXASNAlgorithmID& algorithm);
  void setAlgorithm(const unsigned int* arcs, int count);
  NTXBuffer getDER();
  void setDER(const NTXBuffer& der);

 private:
  void decodeKey();
  bool isRSA() const;
  NTXBuffer number(const NTXASNInteger& i, bool strip) const;
  std::unique_ptr<NTXASNRSAPrivateKey> d_key;
};
