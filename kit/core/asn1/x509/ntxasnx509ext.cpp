// Certificate extension values.
#include "kit/core/asn1/x509/ntxasnx509ext.h"

#include "kit/core/asn1/ntxasnbitsmask.h"

// Each constructor below sets up one record in the same way: it hands the security type to the
// base class alone, builds the members as NTXASN_ORDINARY, marks those that may be absent, then
// registers them. The registration order is the field order of the standard, and since order is
// part of a SEQUENCE's encoding, moving a register_child call changes the format. Here the tags
// [0], [1] and [2] tell which of the three fields is present.
NTXASNXAuthorityKeyID::NTXASNXAuthorityKeyID(NTXASNSecurityType security)
    : NTXASNSequence(security), keyIdentifier(NTXASN_ORDINARY), authorityCertIssuer(NTXASN_ORDINARY),
      authorityCertSerialNumber(NTXASN_ORDINARY) {
  keyIdentifier.set_optional(true);
  authorityCertIssuer.set_optional(true);
  authorityCertSerialNumber.set_optional(true);
  register_child(&keyIdentifier);
  register_child(&authorityCertIssuer);
  register_child(&authorityCertSerialNumber);
}

NTXASNXKeyUsage::NTXASNXKeyUsage(NTXASNSecurityType security) : NTXASNNamedBits(security) {}
// The 8 is the highest bit number carried, not a count, so nine bits take part. Example:
// digitalSignature (bit 0) with keyCertSign (bit 5) is 1 + 32 = 33, and decipherOnly alone is 256.
int NTXASNXKeyUsage::set_value(long mask) { return ntxasnSetBitsMask(*this, mask, 8); }
int NTXASNXKeyUsage::get_value(long& mask) const { return ntxasnGetBitsMask(*this, mask, 8); }

// Both times share one type, so a period with a single time is understood only by its tag, [0] for
// notBefore and [1] for notAfter.
NTXASNXPrivateKeyUsagePeriod::NTXASNXPrivateKeyUsagePeriod(NTXASNSecurityType security)
    : NTXASNSequence(security), notBefore(NTXASN_ORDINARY), notAfter(NTXASN_ORDINARY) {
  notBefore.set_optional(true);
  notAfter.set_optional(true);
  register_child(&notBefore);
  register_child(&notAfter);
}

NTXASNDisplayText::NTXASNDisplayText(NTXASNSecurityType security) : NTXASNCharString(security) {}

// The numbers are the universal tags of PrintableString 19, VisibleString 26, IA5String 22,
// BMPString 30 and UTF8String 12. The class has to equal d_class as well, so the same number in
// another class is refused.
bool NTXASNDisplayText::check_type(unsigned tag, int cls) const {
  return cls == d_class && (tag == 19 || tag == 26 || tag == 22 || tag == 30 || tag == 12);
}

// Codesets are numbered like the string tags, so this list has to stay equal to the one in
// check_type.
bool NTXASNDisplayText::check_accepted_codeset(unsigned codeset) const {
  return codeset == 19 || codeset == 26 || codeset == 30 || codeset == 12 || codeset == 22;
}

// A subset of the accepted codesets; both get the same answer, so this test does not rank one
// above the other.
bool NTXASNDisplayText::check_preferred_codeset(unsigned codeset) const { return codeset == 19 || codeset == 26; }

NTXASNNoticeReference::NTXASNNoticeReference(NTXASNSecurityType security)
    : NTXASNSequence(security), organization(NTXASN_ORDINARY), noticeNumbers(NTXASN_ORDINARY) {
  register_child(&organization);
  register_child(&noticeNumbers);
}

// With both parts optional, a notice without any content is still a valid SEQUENCE.
NTXASNUserNotice::NTXASNUserNotice(NTXASNSecurityType security)
    : NTXASNSequence(security), noticeRef(NTXASN_ORDINARY), explicitText(NTXASN_ORDINARY) {
  noticeRef.set_optional(true);
  explicitText.set_optional(true);
  register_child(&noticeRef);
  register_child(&explicitText);
}

// Registration order gives the choice its numbers, 0 for cPSuri and 1 for userNotice. The
// alternatives carry no context tags and are told apart by their own: IA5String is 22, SEQUENCE is
// 16.
NTXASNPolicyQualifier::NTXASNPolicyQualifier(NTXASNSecurityType security)
    : NTXASNChoice(security), cPSuri(NTXASN_ORDINARY), userNotice(NTXASN_ORDINARY) {
  register_child(&cPSuri);
  register_child(&userNotice);
}

// The qualifier is decoded by its form, not by policyQualifierId; nothing in this class compares
// the two.
NTXASNPolicyQualifierInfo::NTXASNPolicyQualifierInfo(NTXASNSecurityType security)
    : NTXASNSequence(security), policyQualifierId(NTXASN_ORDINARY), qualifier(NTXASN_ORDINARY) {
  register_child(&policyQualifierId);
  register_child(&qualifier);
}

NTXASNPolicyInformation::NTXASNPolicyInformation(NTXASNSecurityType security)
    : NTXASNSequence(security), policyIdentifier(NTXASN_ORDINARY), policyQualifiers(NTXASN_ORDINARY) {
  policyQualifiers.set_optional(true);
  register_child(&policyIdentifier);
  register_child(&policyQualifiers);
}

NTXASNPolicyMapping::NTXASNPolicyMapping(NTXASNSecurityType security)
    : NTXASNSequence(security), issuerDomainPolicy(NTXASN_ORDINARY), subjectDomainPolicy(NTXASN_ORDINARY) {
  register_child(&issuerDomainPolicy);
  register_child(&subjectDomainPolicy);
}

NTXASNXBasicConstraints::NTXASNXBasicConstraints(NTXASNSecurityType security)
    : NTXASNSequence(security), cA(NTXASN_ORDINARY), pathLenConstraint(NTXASN_ORDINARY) {
  // An absent cA means FALSE, and DER leaves a default value out. A CA with path length 0 is 30 06
  // 01 01 FF 02 01 00; with both fields absent the value is just 30 00.
  cA.set_default_value(false);
  pathLenConstraint.set_optional(true);
  register_child(&cA);
  register_child(&pathLenConstraint);
}

NTXASNGeneralSubtree::NTXASNGeneralSubtree(NTXASNSecurityType security)
    : NTXASNSequence(security), base(NTXASN_ORDINARY), minimum(NTXASN_ORDINARY), maximum(NTXASN_ORDINARY) {
  // The default belongs to the INTEGER inside the [0] tag, hence inner, while optional is set on
  // the tagged member itself.
  minimum.inner.set_default_value(0L);
  maximum.set_optional(true);
  // base has to come first: a GeneralName may itself be tagged [0], as minimum is, and only the
  // position separates them.
  register_child(&base);
  register_child(&minimum);
  register_child(&maximum);
}

// Both lists have the same type, so the tag alone, [0] permitted or [1] excluded, decides whether
// the names are allowed or forbidden.
NTXASNXNameConstraints::NTXASNXNameConstraints(NTXASNSecurityType security)
    : NTXASNSequence(security), permittedSubtrees(NTXASN_ORDINARY), excludedSubtrees(NTXASN_ORDINARY) {
  permittedSubtrees.set_optional(true);
  excludedSubtrees.set_optional(true);
  register_child(&permittedSubtrees);
  register_child(&excludedSubtrees);
}

// The implicit tag replaces the INTEGER tag: requireExplicitPolicy 0 alone is 30 03 80 01 00, and
// inhibitPolicyMapping would start with 81.
NTXASNXPolicyConstraints::NTXASNXPolicyConstraints(NTXASNSecurityType security)
    : NTXASNSequence(security), requireExplicitPolicy(NTXASN_ORDINARY), inhibitPolicyMapping(NTXASN_ORDINARY) {
  requireExplicitPolicy.set_optional(true);
  inhibitPolicyMapping.set_optional(true);
  register_child(&requireExplicitPolicy);
  register_child(&inhibitPolicyMapping);
}

NTXASNReasonFlags::NTXASNReasonFlags(NTXASNSecurityType security) : NTXASNNamedBits(security) {}
// Bits 0 to 6 take part, so masks run from 0 to 127. Example: keyCompromise (bit 1) with
// certificateHold (bit 6) is 2 + 64 = 66.
int NTXASNReasonFlags::set_value(long mask) { return ntxasnSetBitsMask(*this, mask, 6); }
int NTXASNReasonFlags::get_value(long& mask) const { return ntxasnGetBitsMask(*this, mask, 6); }

NTXASNDistributionPointName::NTXASNDistributionPointName(NTXASNSecurityType security)
    : NTXASNChoice(security), fullName(NTXASN_ORDINARY), nameRelativeToCRLIssuer(NTXASN_ORDINARY) {
  register_child(&fullName);
  register_child(&nameRelativeToCRLIssuer);
}

NTXASNDistributionPoint::NTXASNDistributionPoint(NTXASNSecurityType security)
    : NTXASNSequence(security), distributionPoint(NTXASN_ORDINARY), reasons(NTXASN_ORDINARY),
      cRLIssuer(NTXASN_ORDINARY) {
  // This member is tagged EXPLICIT, unlike the two after it, because a CHOICE cannot take an
  // implicit tag: its own tag would be lost. A fullName is therefore an A0 element inside another
  // A0.
  distributionPoint.set_optional(true);
  reasons.set_optional(true);
  cRLIssuer.set_optional(true);
  register_child(&distributionPoint);
  register_child(&reasons);
  register_child(&cRLIssuer);
}

NTXASNAccessDescription::NTXASNAccessDescription(NTXASNSecurityType security)
    : NTXASNSequence(security), accessMethod(NTXASN_ORDINARY), accessLocation(NTXASN_ORDINARY) {
  register_child(&accessMethod);
  register_child(&accessLocation);
}

NTXASNXinhibitAnyPolicy::NTXASNXinhibitAnyPolicy(NTXASNSecurityType security) : NTXASNInteger(security) {}
