// The library's own PKCS#7 (RFC 2315) message classes over the kit's ASN.1 engine:
// content infos whose CHOICEs name the alternatives the library carries, SignedData
// without crls, SignerInfo without unauthenticated attributes, the attribute helper
// types of signed data, and the RC2-CBC parameter.  DER out, BER in.
#pragma once

#include "kit/core/asn1/pkcs/ntxasnpkcs7.h"
#include "kit/core/asn1/ntxasntime.h"

class NTXVEXASignerInfo : public NTXASNSequence {
 public:
  explicit NTXVEXASignerInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger version;
  NTXASNIssuerAndSerialNumber issuerAndSerialNumber;
  NTXASNAlgorithmID digestAlgorithm;
  NTXASNImplicit<NTXASNAttributes, 2, 0> authenticatedAttributes;  // OPTIONAL
  NTXASNAlgorithmID digestEncryptionAlgorithm;
  NTXASNOctetString encryptedDigest;
};

class NTXVEXASignerInfos : public NTXASNSetOf<NTXVEXASignerInfo> {
 public:
  explicit NTXVEXASignerInfos(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXVEXARecipientInfos : public NTXASNSetOf<NTXASNRecipientInfo> {
 public:
  explicit NTXVEXARecipientInfos(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXVEXAEnvelopedData : public NTXASNSequence {
 public:
  explicit NTXVEXAEnvelopedData(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger version;
  NTXVEXARecipientInfos recipientInfos;
  NTXASNEncryptedContentInfo encryptedContentInfo;
};

// 0 data, 1 digestedData, 2 encryptedData, 3 envelopedData: no signed layer inside.
class NTXVEXASignedContent : public NTXASNChoice {
 public:
  explicit NTXVEXASignedContent(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNOctetString data;
  NTXASNDigestedData digestedData;
  NTXASNEncryptedData encryptedData;
  NTXVEXAEnvelopedData envelopedData;
};

// The content type starts as id-data, also for a detached signature.
class NTXVEXASignedContentInfo : public NTXASNSequence {
 public:
  explicit NTXVEXASignedContentInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID contentType;
  NTXASNExplicit<NTXVEXASignedContent, 2, 0> content;  // OPTIONAL
};

class NTXVEXASignedData : public NTXASNSequence {
 public:
  explicit NTXVEXASignedData(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger version;
  NTXASNDigestAlgorithmIDs digestAlgorithms;
  NTXVEXASignedContentInfo contentInfo;
  NTXASNImplicit<NTXASNExtendedCertsAndCertificates, 2, 0> certificates;  // OPTIONAL
  NTXVEXASignerInfos signerInfos;
};

// 0 data, 1 encryptedData, 2 digestedData, 3 signedData, 4 envelopedData.
class NTXVEXAContent : public NTXASNChoice {
 public:
  explicit NTXVEXAContent(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNOctetString data;
  NTXASNEncryptedData encryptedData;
  NTXASNDigestedData digestedData;
  NTXVEXASignedData signedData;
  NTXVEXAEnvelopedData envelopedData;
};

class NTXVEXAContentInfo : public NTXASNSequence {
 public:
  explicit NTXVEXAContentInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID contentType;
  NTXASNExplicit<NTXVEXAContent, 2, 0> content;  // OPTIONAL
};

class NTXVEXAContentTypeAttributeValues : public NTXASNSetOf<NTXASNObjectID> {
 public:
  explicit NTXVEXAContentTypeAttributeValues(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXVEXAContentTypeAttribute : public NTXASNSequence {
 public:
  explicit NTXVEXAContentTypeAttribute(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID type;
  NTXVEXAContentTypeAttributeValues values;
};

class NTXVEXAMessageDigestAttribute : public NTXASNSequence {
 public:
  explicit NTXVEXAMessageDigestAttribute(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID type;
  NTXASNSetOf<NTXASNOctetString> values;
};

class NTXVEXASignTimeAttribute : public NTXASNSequence {
 public:
  explicit NTXVEXASignTimeAttribute(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID type;
  NTXASNSetOf<NTXASNUTCTime> values;
};

class NTXVEXARC2CBCParameterInner : public NTXASNSequence {
 public:
  explicit NTXVEXARC2CBCParameterInner(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger rc2ParameterVersion;
  NTXASNOctetString iv;
};

class NTXVEXARC2CBCParameter : public NTXASNChoice {
 public:
  explicit NTXVEXARC2CBCParameter(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNOctetString iv;
  NTXVEXARC2CBCParameterInner params;
};
