// Certification requests, attributes and private-key information.
#include "kit/core/asn1/pkcs/ntxasnrequest.h"

// Builds the attribute, certification-request and private-key structures by registering their
// members in encoding order. An attribute list is shared by requests and private keys, and its
// optional mark decides what an empty one becomes: nothing at all, or an empty element.
NTXASNAttribute::NTXASNAttribute(NTXASNSecurityType security)
    : NTXASNSequence(security), type(NTXASN_ORDINARY), values(NTXASN_ORDINARY) {
  register_child(&type);
  register_child(&values);
}

NTXASNAttributes::NTXASNAttributes(NTXASNSecurityType security) : NTXASNSetOf<NTXASNAttribute>(security) {}

int NTXASNAttributes::write(NTXASNBuffer& out) const {
  // Both conditions are needed: a list that is not optional must still be written when it has no
  // entries, as a request requires.
  if (is_optional() && d_childCount == 0) return 0;
  return NTXASNSetOf<NTXASNAttribute>::write(out);
}

NTXASNCertificationRequestInfo::NTXASNCertificationRequestInfo(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), subject(NTXASN_ORDINARY), subjectPKInfo(NTXASN_ORDINARY),
      attributes(NTXASN_ORDINARY) {
  register_child(&version);
  register_child(&subject);
  register_child(&subjectPKInfo);
  // Not marked optional, so a request without attributes still carries the element.
  register_child(&attributes);
}

NTXASNCertificationRequest::NTXASNCertificationRequest(NTXASNSecurityType security)
    : NTXASNSequence(security), certificationRequestInfo(NTXASN_ORDINARY), signatureAlgorithm(NTXASN_ORDINARY),
      signature(NTXASN_ORDINARY) {
  register_child(&certificationRequestInfo);
  register_child(&signatureAlgorithm);
  register_child(&signature);
}

NTXASNEncryptedPrivateKeyInfo::NTXASNEncryptedPrivateKeyInfo(NTXASNSecurityType security)
    : NTXASNSequence(security), encryptionAlgorithm(NTXASN_ORDINARY), encryptedData(NTXASN_ORDINARY) {
  register_child(&encryptionAlgorithm);
  register_child(&encryptedData);
}

// The sequence itself stays ordinary even for a sensitive key. Code that needs to know must look
// at the members, as holdsSensitive in ntxasnutility.cpp does.
NTXASNPrivateKeyInfo::NTXASNPrivateKeyInfo(NTXASNSecurityType security)
    : NTXASNSequence(NTXASN_ORDINARY), version(NTXASN_ORDINARY), privateKeyAlgorithm(NTXASN_ORDINARY),
      privateKey(security), attributes(NTXASN_ORDINARY) {
  attributes.set_optional(true);
  register_child(&version);
  register_child(&privateKeyAlgorithm);
  register_child(&privateKey);
  register_child(&attributes);
  // A new key has no attributes and writes none.
  attributes.inner.empty();
  attributes.invalidate_value(NTXASN_INVALIDATE_ALL);
}
