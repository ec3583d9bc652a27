// IssuerAndSerialNumber.
#include "kit/core/asn1/x509/ntxasnissuerserial.h"

// Builds the issuer and serial pair as a SEQUENCE, its children registered in encoding order with
// the issuer first, and identifies the class by the address of isSameClass.
NTXASNIssuerAndSerialNumber::NTXASNIssuerAndSerialNumber(NTXASNSecurityType)
    : NTXASNSequence(NTXASN_ORDINARY), issuer(NTXASN_ORDINARY), serialNumber(NTXASN_ORDINARY) {
  register_child(&issuer);
  register_child(&serialNumber);
}

NTXASNClassTest NTXASNIssuerAndSerialNumber::getRTTI() const { return &NTXASNIssuerAndSerialNumber::isSameClass; }

bool NTXASNIssuerAndSerialNumber::isSameClass(const NTXASNObject& object) {
  return object.getRTTI() == &NTXASNIssuerAndSerialNumber::isSameClass;
}
