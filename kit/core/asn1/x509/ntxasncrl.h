// Certificate revocation lists (RFC 5280 5).  Two forms: NTXASNCertificateList keeps
// the revoked list undecoded (its octets as read) and searches it entry by entry;
// NTXASNCertificateListEx decodes every entry into NTXASNRevokedCertificates.  A DER
// CRL writes the same octets in both forms.  Also the CRL extension values issuing
// distribution point and reason code.
#pragma once

#include <iosfwd>

#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/asn1/x509/ntxasnx509ext.h"

class NTXASNRevokedCertificate : public NTXASNSequence {
 public:
  // Always ordinary; registers quietly in a list (noParentRecheck).
  explicit NTXASNRevokedCertificate(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger userCertificate;
  NTXASNMorayTime revocationDate;
  NTXASNx509Extensions crlEntryExtensions;  // OPTIONAL, not empty
};

class NTXASNRevokedCertificates : public NTXASNSequenceOf<NTXASNRevokedCertificate> {
 public:
  explicit NTXASNRevokedCertificates(NTXASNSecurityType security = NTXASN_ORDINARY);
};

// The undecoded revoked list: an ANY that takes only a universal SEQUENCE element
// (definite or indefinite length) and keeps its contents octets as read.
class NTXASNRevokedList : public NTXASNAny {
 public:
  explicit NTXASNRevokedList(NTXASNSecurityType security = NTXASN_ORDINARY);
  bool check_type(unsigned tag, int cls) const override;
  int decode_value(NTXASNCBuffer& cursor, unsigned length) override;
  int read(NTXASNCBuffer& cursor) override;
};

class NTXASNTBSCertList : public NTXASNSequence {
 public:
  explicit NTXASNTBSCertList(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger version;                                     // OPTIONAL
  NTXASNAlgorithmID signature;
  NTXASNx500Name issuer;
  NTXASNMorayTime thisUpdate;
  NTXASNMorayTime nextUpdate;                                // OPTIONAL
  NTXASNRevokedList revokedCertificates;                     // OPTIONAL
  NTXASNExplicit<NTXASNx509Extensions, 2, 0> crlExtensions;  // OPTIONAL, not empty

  // Whether the list holds an entry for serial (by DER), with indirect for a
  // certificate of certIssuer (following certificate-issuer entry extensions); the
  // entry is then copied into entry.  The search reads one entry at a time into one
  // scratch entry.  A malformed entry throws NTXASNException with the read's code
  // (revocation cannot be decided), as does a failed copy.
  bool findRevokedCertificate(const NTXASNInteger& serial, NTXASNRevokedCertificate& entry, bool indirect,
                              const NTXASNx500Name& certIssuer) const;
  NTXASNClassTest getRTTI() const override;
  static bool isSameClass(const NTXASNObject& object);
};

class NTXASNTBSCertListEx : public NTXASNSequence {
 public:
  explicit NTXASNTBSCertListEx(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger version;                                     // OPTIONAL
  NTXASNAlgorithmID signature;
  NTXASNx500Name issuer;
  NTXASNMorayTime thisUpdate;
  NTXASNMorayTime nextUpdate;                                // OPTIONAL
  NTXASNRevokedCertificates revokedCertificates;             // OPTIONAL, not empty
  NTXASNExplicit<NTXASNx509Extensions, 2, 0> crlExtensions;  // OPTIONAL, not empty
  NTXASNClassTest getRTTI() const override;
  static bool isSameClass(const NTXASNObject& object);
};

class NTXASNCertificateList : public NTXASNSequence {
 public:
  explicit NTXASNCertificateList(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNTBSCertList tbsCertList;
  NTXASNAlgorithmID signatureAlgorithm;
  NTXASNBitString signatureValue;
  // Issuer (RFC 2253), both update times, the entry count and every serial.
  std::ostream& dump(std::ostream& os) const override;
};

class NTXASNCertificateListEx : public NTXASNSequence {
 public:
  explicit NTXASNCertificateListEx(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNTBSCertListEx tbsCertList;
  NTXASNAlgorithmID signatureAlgorithm;
  NTXASNBitString signatureValue;
};

class NTXASNXIssuingDistributionPoint : public NTXASNSequence {
 public:
  explicit NTXASNXIssuingDistributionPoint(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNExplicit<NTXASNDistributionPointName, 2, 0> distributionPoint;  // OPTIONAL
  NTXASNImplicit<NTXASNBoolean, 2, 1> onlyContainsUserCerts;            // DEFAULT FALSE
  NTXASNImplicit<NTXASNBoolean, 2, 2> onlyContainsCACerts;              // DEFAULT FALSE
  NTXASNImplicit<NTXASNReasonFlags, 2, 3> onlySomeReasons;              // OPTIONAL
  NTXASNImplicit<NTXASNBoolean, 2, 4> indirectCRL;                      // DEFAULT FALSE
};

// CRLReason: ENUMERATED.
class NTXASNXCRLReason : public NTXASNInteger {
 public:
  explicit NTXASNXCRLReason(NTXASNSecurityType security = NTXASN_ORDINARY);
  // 0 to 8; another code ASN_INVALID_VALUE with nothing changed.
  virtual int set_value(long code);
  using NTXASNInteger::set_value;
};
