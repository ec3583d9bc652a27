// PKCS#10 certification requests (RFC 2986), X.501 / PKCS#9 attributes and PKCS#8
// private-key information (RFC 5208).  An attribute's value set is held unread as
// one ANY (the complete SET encoding).
#pragma once

#include "kit/core/asn1/ntxasntagged.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"

class NTXASNAttribute : public NTXASNSequence {
 public:
  explicit NTXASNAttribute(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID type;
  NTXASNAny values;
};

class NTXASNAttributes : public NTXASNSetOf<NTXASNAttribute> {
 public:
  explicit NTXASNAttributes(NTXASNSecurityType security = NTXASN_ORDINARY);
  // Nothing when OPTIONAL and without attributes; otherwise the engine's write.
  int write(NTXASNBuffer& out) const override;
};

class NTXASNCertificationRequestInfo : public NTXASNSequence {
 public:
  explicit NTXASNCertificationRequestInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger version;
  NTXASNx500Name subject;
  NTXASNSubjectPublicKeyInfo subjectPKInfo;
  NTXASNImplicit<NTXASNAttributes, 2, 0> attributes;  // written also when empty: A0 00
};

class NTXASNCertificationRequest : public NTXASNSequence {
 public:
  explicit NTXASNCertificationRequest(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNCertificationRequestInfo certificationRequestInfo;
  NTXASNAlgorithmID signatureAlgorithm;
  NTXASNBitString signature;
};

class NTXASNEncryptedPrivateKeyInfo : public NTXASNSequence {
 public:
  explicit NTXASNEncryptedPrivateKeyInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNAlgorithmID encryptionAlgorithm;
  NTXASNOctetString encryptedData;
};

class NTXASNPrivateKeyInfo : public NTXASNSequence {
 public:
  // The security type marks privateKey only.
  explicit NTXASNPrivateKeyInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger version;
  NTXASNAlgorithmID privateKeyAlgorithm;
  NTXASNOctetString privateKey;
  NTXASNImplicit<NTXASNAttributes, 2, 0> attributes;  // OPTIONAL, absent when new
};
