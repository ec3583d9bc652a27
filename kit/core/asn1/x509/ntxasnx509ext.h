// Values of the standard certificate extensions (RFC 5280 4.2).  A caller decodes an
// extension's extnValue octets into the type its extnID names:
//   2.5.29.35 NTXASNXAuthorityKeyID          2.5.29.15 NTXASNXKeyUsage
//   2.5.29.16 NTXASNXPrivateKeyUsagePeriod   2.5.29.32 NTXASNCertificatePolicies
//   2.5.29.33 NTXASNPolicyMappings           2.5.29.19 NTXASNXBasicConstraints
//   2.5.29.30 NTXASNXNameConstraints         2.5.29.36 NTXASNXPolicyConstraints
//   2.5.29.31 NTXASNCRLDistributionPoints    1.3.6.1.5.5.7.1.1 NTXASNAuthorityInfoAccess
//   2.5.29.54 NTXASNXinhibitAnyPolicy        2.5.29.17/18 NTXASNGeneralNames
// (subject key identifier: OCTET STRING; extended key usage: SEQUENCE OF OBJECT
// IDENTIFIER; CRL number and delta CRL indicator: INTEGER).
#pragma once

#include "kit/core/asn1/names/ntxasngeneralname.h"
#include "kit/core/asn1/ntxasntime.h"

class NTXASNXAuthorityKeyID : public NTXASNSequence {
 public:
  explicit NTXASNXAuthorityKeyID(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNImplicit<NTXASNOctetString, 2, 0> keyIdentifier;                      // OPTIONAL
  NTXASNImplicit<NTXASNSequenceOf<NTXASNGeneralName>, 2, 1> authorityCertIssuer;  // OPTIONAL
  NTXASNImplicit<NTXASNInteger, 2, 2> authorityCertSerialNumber;              // OPTIONAL
};

// KeyUsage bits as a mask: bit n of the mask is named bit n (0 digitalSignature ...
// 8 decipherOnly).
class NTXASNXKeyUsage : public NTXASNNamedBits {
 public:
  explicit NTXASNXKeyUsage(NTXASNSecurityType security = NTXASN_ORDINARY);
  // Replaces the value by the bits 0-8 of mask.
  virtual int set_value(long mask);
  virtual int get_value(long& mask) const;
  using NTXASNBitString::get_value;
  using NTXASNBitString::set_value;
};

class NTXASNXPrivateKeyUsagePeriod : public NTXASNSequence {
 public:
  explicit NTXASNXPrivateKeyUsagePeriod(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNImplicit<NTXASNGeneralizedTime, 2, 0> notBefore;  // OPTIONAL
  NTXASNImplicit<NTXASNGeneralizedTime, 2, 1> notAfter;   // OPTIONAL
};

// DisplayText: PrintableString, VisibleString, IA5String, BMPString or UTF8String;
// text prefers PrintableString, then VisibleString.
class NTXASNDisplayText : public NTXASNCharString {
 public:
  explicit NTXASNDisplayText(NTXASNSecurityType security = NTXASN_ORDINARY);
  bool check_type(unsigned tag, int cls) const override;
  bool check_accepted_codeset(unsigned codeset) const override;
  bool check_preferred_codeset(unsigned codeset) const override;
};

class NTXASNNoticeReference : public NTXASNSequence {
 public:
  explicit NTXASNNoticeReference(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNDisplayText organization;
  NTXASNSequenceOf<NTXASNInteger> noticeNumbers;
};

class NTXASNUserNotice : public NTXASNSequence {
 public:
  explicit NTXASNUserNotice(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNNoticeReference noticeRef;  // OPTIONAL
  NTXASNDisplayText explicitText;   // OPTIONAL
};

// The qualifier by its form: 0 cPSuri (IA5String), 1 userNotice.
class NTXASNPolicyQualifier : public NTXASNChoice {
 public:
  explicit NTXASNPolicyQualifier(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNIA5String cPSuri;
  NTXASNUserNotice userNotice;
};

class NTXASNPolicyQualifierInfo : public NTXASNSequence {
 public:
  explicit NTXASNPolicyQualifierInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID policyQualifierId;
  NTXASNPolicyQualifier qualifier;
};

class NTXASNPolicyInformation : public NTXASNSequence {
 public:
  explicit NTXASNPolicyInformation(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID policyIdentifier;
  NTXASNSequenceOf<NTXASNPolicyQualifierInfo> policyQualifiers;  // OPTIONAL, not empty
};

class NTXASNPolicyMapping : public NTXASNSequence {
 public:
  explicit NTXASNPolicyMapping(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID issuerDomainPolicy;
  NTXASNObjectID subjectDomainPolicy;
};

class NTXASNXBasicConstraints : public NTXASNSequence {
 public:
  explicit NTXASNXBasicConstraints(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNBoolean cA;                 // DEFAULT FALSE
  NTXASNInteger pathLenConstraint;  // OPTIONAL
};

class NTXASNGeneralSubtree : public NTXASNSequence {
 public:
  explicit NTXASNGeneralSubtree(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNGeneralName base;
  NTXASNImplicit<NTXASNInteger, 2, 0> minimum;  // DEFAULT 0
  NTXASNImplicit<NTXASNInteger, 2, 1> maximum;  // OPTIONAL
};

class NTXASNXNameConstraints : public NTXASNSequence {
 public:
  explicit NTXASNXNameConstraints(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNImplicit<NTXASNSequenceOf<NTXASNGeneralSubtree>, 2, 0> permittedSubtrees;  // OPTIONAL
  NTXASNImplicit<NTXASNSequenceOf<NTXASNGeneralSubtree>, 2, 1> excludedSubtrees;   // OPTIONAL
};

class NTXASNXPolicyConstraints : public NTXASNSequence {
 public:
  explicit NTXASNXPolicyConstraints(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNImplicit<NTXASNInteger, 2, 0> requireExplicitPolicy;  // OPTIONAL
  NTXASNImplicit<NTXASNInteger, 2, 1> inhibitPolicyMapping;   // OPTIONAL
};

// ReasonFlags bits 0-6 as a mask (bits 7 and 8 are kept but never set or reported).
class NTXASNReasonFlags : public NTXASNNamedBits {
 public:
  explicit NTXASNReasonFlags(NTXASNSecurityType security = NTXASN_ORDINARY);
  virtual int set_value(long mask);
  virtual int get_value(long& mask) const;
  using NTXASNBitString::get_value;
  using NTXASNBitString::set_value;
};

// 0 fullName [0], 1 nameRelativeToCRLIssuer [1].
class NTXASNDistributionPointName : public NTXASNChoice {
 public:
  explicit NTXASNDistributionPointName(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNImplicit<NTXASNSequenceOf<NTXASNGeneralName>, 2, 0> fullName;
  NTXASNImplicit<NTXASNRDN, 2, 1> nameRelativeToCRLIssuer;
};

class NTXASNDistributionPoint : public NTXASNSequence {
 public:
  explicit NTXASNDistributionPoint(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNExplicit<NTXASNDistributionPointName, 2, 0> distributionPoint;  // OPTIONAL
  NTXASNImplicit<NTXASNReasonFlags, 2, 1> reasons;                      // OPTIONAL
  NTXASNImplicit<NTXASNSequenceOf<NTXASNGeneralName>, 2, 2> cRLIssuer;  // OPTIONAL
};

class NTXASNAccessDescription : public NTXASNSequence {
 public:
  explicit NTXASNAccessDescription(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID accessMethod;
  NTXASNGeneralName accessLocation;
};

// InhibitAnyPolicy ::= SkipCerts (INTEGER).
class NTXASNXinhibitAnyPolicy : public NTXASNInteger {
 public:
  explicit NTXASNXinhibitAnyPolicy(NTXASNSecurityType security = NTXASN_ORDINARY);
};

typedef NTXASNSequenceOf<NTXASNPolicyInformation> NTXASNCertificatePolicies;
typedef NTXASNSequenceOf<NTXASNPolicyMapping> NTXASNPolicyMappings;
typedef NTXASNSequenceOf<NTXASNDistributionPoint> NTXASNCRLDistributionPoints;
typedef NTXASNSequenceOf<NTXASNAccessDescription> NTXASNAuthorityInfoAccess;
typedef NTXASNSequenceOf<NTXASNObjectID> NTXASNExtKeyUsage;
