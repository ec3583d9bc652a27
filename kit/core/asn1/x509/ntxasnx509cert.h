// The X.509 certificate (RFC 5280 4.1): the certificate, its to-be-signed part, the
// version, algorithm identifiers, validity, subject public key information, one
// extension and the extension list, and the certificate pair.  Members are public
// and named after the fields of the standard; a tagged member's value is its inner.
#pragma once

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/ntxasntagged.h"
#include "kit/core/asn1/x509/ntxasnmoraytime.h"

// The version number the INTEGER holds: 0 version 1, 1 version 2, 2 version 3.
enum NTXASNx509VersionType { NTXASN_X509_V1 = 0, NTXASN_X509_V2 = 1, NTXASN_X509_V3 = 2 };

// [0] EXPLICIT INTEGER DEFAULT 0 (version 1 is left out of the encoding).
class NTXASNVersion : public NTXASNExplicit<NTXASNInteger, 2, 0> {
 public:
  explicit NTXASNVersion(NTXASNSecurityType security = NTXASN_ORDINARY);
  // 0, 1 or 2; anything else ASN_INVALID_VALUE with nothing changed.
  virtual int set_value(NTXASNx509VersionType v);
  // The number (0 when absent); ASN_INVALID_VALUE for one outside 0-2.
  virtual int get_value(NTXASNx509VersionType& v) const;
};

class NTXASNAlgorithmID : public NTXASNSequence {
 public:
  explicit NTXASNAlgorithmID(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID algorithm;
  NTXASNAny parameters;  // OPTIONAL
};

class NTXASNValidity : public NTXASNSequence {
 public:
  explicit NTXASNValidity(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNMorayTime notBefore;
  NTXASNMorayTime notAfter;
};

class NTXASNSubjectPublicKeyInfo : public NTXASNSequence {
 public:
  explicit NTXASNSubjectPublicKeyInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNAlgorithmID algorithm;
  NTXASNBitString subjectPublicKey;
  NTXASNClassTest getRTTI() const override;
  static bool isSameClass(const NTXASNObject& object);
};

class NTXASNx509Extension : public NTXASNSequence {
 public:
  explicit NTXASNx509Extension(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID extnID;
  NTXASNBoolean critical;       // DEFAULT FALSE, also OPTIONAL
  NTXASNOctetString extnValue;  // the DER of the extension's value
};

class NTXASNx509Extensions : public NTXASNSequenceOf<NTXASNx509Extension> {
 public:
  explicit NTXASNx509Extensions(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNClassTest getRTTI() const override;
  static bool isSameClass(const NTXASNObject& object);
};

class NTXASNTBSCertificate : public NTXASNSequence {
 public:
  explicit NTXASNTBSCertificate(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNVersion version;
  NTXASNInteger serialNumber;
  NTXASNAlgorithmID signature;
  NTXASNx500Name issuer;
  NTXASNValidity validity;
  NTXASNx500Name subject;
  NTXASNSubjectPublicKeyInfo subjectPublicKeyInfo;
  NTXASNImplicit<NTXASNBitString, 2, 1> issuerUniqueID;   // OPTIONAL
  NTXASNImplicit<NTXASNBitString, 2, 2> subjectUniqueID;  // OPTIONAL
  NTXASNExplicit<NTXASNx509Extensions, 2, 3> extensions;  // OPTIONAL, not empty

  // Not a member of the encoding: the octets (identifier, length, contents) of the
  // element the last successful read consumed; empty otherwise.
  NTXASNBuffer encodingAsRead;

  // Reads the element and keeps its octets in encodingAsRead.
  int read(NTXASNCBuffer& in) override;
  int write(NTXASNBuffer& out) const override;
  NTXASNClassTest getRTTI() const override;
  static bool isSameClass(const NTXASNObject& object);
};

class NTXASNx509Certificate : public NTXASNSequence {
 public:
  explicit NTXASNx509Certificate(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNTBSCertificate tbsCertificate;
  NTXASNAlgorithmID signatureAlgorithm;
  NTXASNBitString signatureValue;
};

// A certificate pair: forward and reverse, each OPTIONAL and written as a plain
// Certificate without a context tag, so a pair holding only reverse reads back with
// the certificate in forward.
class NTXASNCertificatePair : public NTXASNSequence {
 public:
  explicit NTXASNCertificatePair(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNx509Certificate forward;
  NTXASNx509Certificate reverse;
};
