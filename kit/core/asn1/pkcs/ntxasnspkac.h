// The signed public key and challenge (SPKAC), and an older, self-contained PKCS#7
// signed-data structure for messages that carry only certificates.  Departures from
// RFC 2315 in the latter: crls holds one CRL under [1] (a message with a SET OF CRLs
// does not read), certificates is a SEQUENCE OF plain certificates under [0] in
// insertion order, and the content is read as an ANY.
#pragma once

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/pkcs/ntxasnpkcs7.h"

class NTXASNPublicKeyAndChallenge : public NTXASNSequence {
 public:
  explicit NTXASNPublicKeyAndChallenge(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNPublicKeyAndChallenge() override;
  NTXASNSubjectPublicKeyInfo spki;
  NTXASNIA5String challenge;
};

class NTXASNSignedPublicKeyAndChallenge : public NTXASNSequence {
 public:
  explicit NTXASNSignedPublicKeyAndChallenge(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNSignedPublicKeyAndChallenge() override;
  NTXASNPublicKeyAndChallenge publicKeyAndChallenge;
  NTXASNAlgorithmID signatureAlgorithm;
  NTXASNBitString signature;
};

class NTXASNCertList : public NTXASNSequenceOf<NTXASNx509Certificate> {
 public:
  explicit NTXASNCertList(NTXASNSecurityType security = NTXASN_ORDINARY);
};

// CHOICE of ANY (what reading always selects) and encrypted data.
class NTXASNSignedDataContent : public NTXASNChoice {
 public:
  explicit NTXASNSignedDataContent(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNSignedDataContent() override;
  NTXASNAny any;
  NTXASNEncryptedData encryptedData;
};

class NTXASNSignedDataContentInfo : public NTXASNSequence {
 public:
  explicit NTXASNSignedDataContentInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNSignedDataContentInfo() override;
  NTXASNObjectID contentType;
  NTXASNExplicit<NTXASNSignedDataContent, 2, 0> content;  // OPTIONAL
};

// The PKCS#7 version 1.5 SignerInfo, with the members of the PKCS#7 reader's.
class NTXASNSignerInfo : public NTXASNSignerInfoOf<0> {
 public:
  explicit NTXASNSignerInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNSignerInfo() override;
};

class NTXASNSignerInfos : public NTXASNSetOf<NTXASNSignerInfo> {
 public:
  explicit NTXASNSignerInfos(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXASNSignedData : public NTXASNSequence {
 public:
  explicit NTXASNSignedData(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNSignedData() override;
  NTXASNInteger version;
  NTXASNDigestAlgorithmIDs digestAlgorithms;
  NTXASNSignedDataContentInfo contentInfo;
  NTXASNImplicit<NTXASNCertList, 2, 0> certificates;        // OPTIONAL, left out when empty
  NTXASNImplicit<NTXASNCertificateList, 2, 1> crls;         // OPTIONAL, one CRL
  NTXASNSignerInfos signerInfos;
};
