// IssuerAndSerialNumber (RFC 2315): the certificate named by its issuer and serial.
#pragma once

#include "kit/core/asn1/names/ntxasnx500name.h"

class NTXASNIssuerAndSerialNumber : public NTXASNSequence {
 public:
  // Always ordinary, whatever the argument.
  explicit NTXASNIssuerAndSerialNumber(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNx500Name issuer;
  NTXASNInteger serialNumber;
  NTXASNClassTest getRTTI() const override;
  static bool isSameClass(const NTXASNObject& object);
};
