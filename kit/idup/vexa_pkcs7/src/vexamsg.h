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

class NTXVEXAEnvelopedData : public NTXASNEnvelopedDataOf<NTXVEXARecipientInfos> {
 public:
  explicit NTXVEXAEnvelopedData(NTXASNSecurityType security = NTXASN_ORDINARY);
};

// 0 data, 1 digestedData, 2 encryptedData, 3 envelopedData: no signed layer inside.
class NTXVEXASignedContent : public NTXASNSignedContentOf<NTXVEXAEnvelopedData> {
 public:
  explicit NTXVEXASignedContent(NTXASNSecurityType security = NTXASN_ORDINARY);
};

// The content type starts as id-data, also for a detached signature.
class NTXVEXASignedContentInfo : public NTXASNContentInfoOf<NTXVEXASignedContent> {
 public:
  explicit NTXVEXASignedContentInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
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
class NTXVEXAContent : public NTXASNContentOf<NTXVEXASignedData, NTXVEXAEnvelopedData> {
 public:
  explicit NTXVEXAContent(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXVEXAContentInfo : public NTXASNContentInfoOf<NTXVEXAContent> {
 public:
  explicit NTXVEXAContentInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
};

// An attribute of one value type: its type and its SET OF values.
template <class Values>
class NTXVEXAAttributeOf : public NTXASNSequence {
 public:
  explicit NTXVEXAAttributeOf(NTXASNSecurityType security = NTXASN_ORDINARY)
      : NTXASNSequence(security), type(NTXASN_ORDINARY), values(NTXASN_ORDINARY) {
    register_child(&type);
    register_child(&values);
  }
  NTXASNObjectID type;
  Values values;
};

class NTXVEXAContentTypeAttributeValues : public NTXASNSetOf<NTXASNObjectID> {
 public:
  explicit NTXVEXAContentTypeAttributeValues(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXVEXAContentTypeAttribute : public NTXVEXAAttributeOf<NTXVEXAContentTypeAttributeValues> {
 public:
  explicit NTXVEXAContentTypeAttribute(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXVEXAMessageDigestAttribute : public NTXVEXAAttributeOf<NTXASNSetOf<NTXASNOctetString>> {
 public:
  explicit NTXVEXAMessageDigestAttribute(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXVEXASignTimeAttribute : public NTXVEXAAttributeOf<NTXASNSetOf<NTXASNUTCTime>> {
 public:
  explicit NTXVEXASignTimeAttribute(NTXASNSecurityType security = NTXASN_ORDINARY);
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
