// What the checks read of a certificate's extensions, parsed once per certificate.
#pragma once

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/validator/src/pathvalidator.h"

namespace pathval {

struct Extension {
  bool present = false;
  bool critical = false;
  NTXASNCBuffer value;  // the extnValue octets, in the certificate
};

struct Extensions {
  // 0, or the first fault of the list: 575020 a repeated extension, 575019 an unknown
  // critical one.
  int fault = 0;
  Extension basicConstraints, keyUsage, extKeyUsage, subjectAltName, nameConstraints, certificatePolicies,
      policyMappings, policyConstraints, inhibitAnyPolicy, authorityKeyId, subjectKeyId, crlDistributionPoints;
  unsigned count = 0;
};

Extensions parseExtensions(const NTXASNx509Certificate& c);

// Name constraints of every CA over the certificates below it: 0 or the code, with
// the position of the certificate that failed.
int checkNameConstraints(const Chain& chain, bool pkix, unsigned& failed);

// The valid-policy tree over the chain with the default inputs: 0 or 575058 (or the
// code of a policy extension that does not decode), with the failing position.
int checkPolicyTree(const Chain& chain, unsigned& failed);

}  // namespace pathval
