// PKCS#7 v1.5 content types (RFC 2315).  NTXASNContentInfo reads its content as a
// CHOICE of data, encrypted, digested, signed and enveloped data, trying each in
// turn; NTXASNPKCS7 reads a message's content as an ANY and then decodes signed,
// data and encrypted-data contents into typedContent.  Shared leaf types and lists
// follow.  recipientInfos is read with the SET or the SEQUENCE tag and written as the
// SET OF that RFC 2315 defines.
#pragma once

#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/asn1/x509/ntxasnissuerserial.h"

class NTXASNEncryptedContentInfo : public NTXASNSequence {
 public:
  explicit NTXASNEncryptedContentInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID contentType;
  NTXASNAlgorithmID contentEncryptionAlgorithm;
  NTXASNImplicit<NTXASNOctetString, 2, 0> encryptedContent;  // OPTIONAL
};

class NTXASNEncryptedData : public NTXASNSequence {
 public:
  explicit NTXASNEncryptedData(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger version;
  NTXASNEncryptedContentInfo encryptedContentInfo;
};

class NTXASNDigestContentInfo : public NTXASNSequence {
 public:
  explicit NTXASNDigestContentInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID contentType;
  NTXASNExplicit<NTXASNOctetString, 2, 0> content;
};

class NTXASNDigestedData : public NTXASNSequence {
 public:
  explicit NTXASNDigestedData(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger version;
  NTXASNAlgorithmID digestAlgorithm;
  NTXASNDigestContentInfo contentInfo;
  NTXASNOctetString digest;
};

class NTXASNDigestInfo : public NTXASNSequence {
 public:
  explicit NTXASNDigestInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNAlgorithmID digestAlgorithm;
  NTXASNOctetString digest;
};

class NTXASNRecipientInfo : public NTXASNSequence {
 public:
  explicit NTXASNRecipientInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger version;
  NTXASNIssuerAndSerialNumber issuerAndSerialNumber;
  NTXASNAlgorithmID keyEncryptionAlgorithm;
  NTXASNOctetString encryptedKey;
};

// SET OF RecipientInfo; a SEQUENCE-tagged list reads too and is written as a SET.
// Messages from elsewhere carry the SET of RFC 2315, and a list written as a
// SEQUENCE would not be read by them.
class NTXASNRecipientInfos : public NTXASNSetOf<NTXASNRecipientInfo> {
 public:
  explicit NTXASNRecipientInfos(NTXASNSecurityType security = NTXASN_ORDINARY);
  bool check_type(unsigned tag, int cls) const override;
  // Keeps the SET tag whatever was read.
  void set_tag(unsigned tag) override;
};

// EnvelopedData over a list of recipients.
template <class Recipients>
class NTXASNEnvelopedDataOf : public NTXASNSequence {
 public:
  explicit NTXASNEnvelopedDataOf(NTXASNSecurityType security = NTXASN_ORDINARY)
      : NTXASNSequence(security), version(NTXASN_ORDINARY), recipientInfos(NTXASN_ORDINARY),
        encryptedContentInfo(NTXASN_ORDINARY) {
    register_child(&version);
    register_child(&recipientInfos);
    register_child(&encryptedContentInfo);
  }
  NTXASNInteger version;
  Recipients recipientInfos;
  NTXASNEncryptedContentInfo encryptedContentInfo;
};

class NTXASNEnvelopedData : public NTXASNEnvelopedDataOf<NTXASNRecipientInfos> {
 public:
  explicit NTXASNEnvelopedData(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXASNDigestAlgorithmIDs : public NTXASNSetOf<NTXASNAlgorithmID> {
 public:
  explicit NTXASNDigestAlgorithmIDs(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXASNExtendedCertsAndCertificates : public NTXASNSetOf<NTXASNx509Certificate> {
 public:
  explicit NTXASNExtendedCertsAndCertificates(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXASNCertRevocationLists : public NTXASNSetOf<NTXASNCertificateList> {
 public:
  explicit NTXASNCertRevocationLists(NTXASNSecurityType security = NTXASN_ORDINARY);
};

// A content type and its OPTIONAL [0] EXPLICIT content.
template <class Content>
class NTXASNContentInfoOf : public NTXASNSequence {
 public:
  explicit NTXASNContentInfoOf(NTXASNSecurityType security = NTXASN_ORDINARY)
      : NTXASNSequence(security), contentType(NTXASN_ORDINARY), content(NTXASN_ORDINARY) {
    content.set_optional(true);
    register_child(&contentType);
    register_child(&content);
  }
  NTXASNObjectID contentType;
  NTXASNExplicit<Content, 2, 0> content;  // OPTIONAL
};

// Inside a SignedData: 0 data, 1 digestedData, 2 encryptedData, 3 envelopedData.
template <class Enveloped>
class NTXASNSignedContentOf : public NTXASNChoice {
 public:
  explicit NTXASNSignedContentOf(NTXASNSecurityType security = NTXASN_ORDINARY)
      : NTXASNChoice(security), data(NTXASN_ORDINARY), digestedData(NTXASN_ORDINARY),
        encryptedData(NTXASN_ORDINARY), envelopedData(NTXASN_ORDINARY) {
    register_child(&data);
    register_child(&digestedData);
    register_child(&encryptedData);
    register_child(&envelopedData);
  }
  NTXASNOctetString data;
  NTXASNDigestedData digestedData;
  NTXASNEncryptedData encryptedData;
  Enveloped envelopedData;
};

class NTXASNSignedContent : public NTXASNSignedContentOf<NTXASNEnvelopedData> {
 public:
  explicit NTXASNSignedContent(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXASNSignedContentInfo : public NTXASNContentInfoOf<NTXASNSignedContent> {
 public:
  explicit NTXASNSignedContentInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
};

// SignerInfo, for both families.
template <int family>
class NTXASNSignerInfoOf : public NTXASNSequence {
 public:
  explicit NTXASNSignerInfoOf(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger version;
  NTXASNIssuerAndSerialNumber issuerAndSerialNumber;
  NTXASNAlgorithmID digestAlgorithm;
  NTXASNImplicit<NTXASNAttributes, 2, 0> authenticatedAttributes;    // OPTIONAL
  NTXASNAlgorithmID digestEncryptionAlgorithm;
  NTXASNOctetString encryptedDigest;
  NTXASNImplicit<NTXASNAttributes, 2, 1> unauthenticatedAttributes;  // OPTIONAL
};

class NTXASNPKCSSignerInfo : public NTXASNSignerInfoOf<0> {
 public:
  explicit NTXASNPKCSSignerInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXASNPKCS7SignerInfo : public NTXASNSignerInfoOf<1> {
 public:
  explicit NTXASNPKCS7SignerInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXASNPKCSSignerInfos : public NTXASNSetOf<NTXASNPKCSSignerInfo> {
 public:
  explicit NTXASNPKCSSignerInfos(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXASNPKCS7SignerInfos : public NTXASNSetOf<NTXASNPKCS7SignerInfo> {
 public:
  explicit NTXASNPKCS7SignerInfos(NTXASNSecurityType security = NTXASN_ORDINARY);
};

// SignedData; the inner content type starts as data (1.2.840.113549.1.7.1).
template <class Infos>
class NTXASNSignedDataOf : public NTXASNSequence {
 public:
  explicit NTXASNSignedDataOf(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNInteger version;
  NTXASNDigestAlgorithmIDs digestAlgorithms;
  NTXASNSignedContentInfo contentInfo;
  NTXASNImplicit<NTXASNExtendedCertsAndCertificates, 2, 0> certificates;  // OPTIONAL
  NTXASNImplicit<NTXASNCertRevocationLists, 2, 1> crls;                   // OPTIONAL
  Infos signerInfos;
};

class NTXASNPKCSSignedData : public NTXASNSignedDataOf<NTXASNPKCSSignerInfos> {
 public:
  explicit NTXASNPKCSSignedData(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXASNPKCS7SignedData : public NTXASNSignedDataOf<NTXASNPKCS7SignerInfos> {
 public:
  explicit NTXASNPKCS7SignedData(NTXASNSecurityType security = NTXASN_ORDINARY);
};

// 0 data, 1 encryptedData, 2 digestedData, 3 signedData, 4 envelopedData.
template <class Signed, class Enveloped>
class NTXASNContentOf : public NTXASNChoice {
 public:
  explicit NTXASNContentOf(NTXASNSecurityType security = NTXASN_ORDINARY)
      : NTXASNChoice(security), data(NTXASN_ORDINARY), encryptedData(NTXASN_ORDINARY),
        digestedData(NTXASN_ORDINARY), signedData(NTXASN_ORDINARY), envelopedData(NTXASN_ORDINARY) {
    register_child(&data);
    register_child(&encryptedData);
    register_child(&digestedData);
    register_child(&signedData);
    register_child(&envelopedData);
  }
  NTXASNOctetString data;
  NTXASNEncryptedData encryptedData;
  NTXASNDigestedData digestedData;
  Signed signedData;
  Enveloped envelopedData;
};

class NTXASNContent : public NTXASNContentOf<NTXASNPKCSSignedData, NTXASNEnvelopedData> {
 public:
  // Always ordinary.
  explicit NTXASNContent(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXASNContentInfo : public NTXASNContentInfoOf<NTXASNContent> {
 public:
  explicit NTXASNContentInfo(NTXASNSecurityType security = NTXASN_ORDINARY);
};

// The same alternatives with signedData an NTXASNPKCS7SignedData.
class NTXASNPKCS7Content : public NTXASNContentOf<NTXASNPKCS7SignedData, NTXASNEnvelopedData> {
 public:
  explicit NTXASNPKCS7Content(NTXASNSecurityType security = NTXASN_ORDINARY);
};

// The content of a PKCS#7 message: bound, for a signed-data message, to the signed
// data of its message's typedContent before it reads.
class NTXASNPKCS7Any : public NTXASNAny {
 public:
  explicit NTXASNPKCS7Any(NTXASNSecurityType security = NTXASN_ORDINARY);
  int read(NTXASNCBuffer& cursor) override;
};

class NTXASNPKCS7 : public NTXASNContentInfoOf<NTXASNPKCS7Any> {
 public:
  explicit NTXASNPKCS7(NTXASNSecurityType security = NTXASN_ORDINARY);
  // Not registered: the decoded content (signed data, data or encrypted data).
  NTXASNExplicit<NTXASNPKCS7Content, 2, 0> typedContent;

  // Reads the message, then its content into typedContent; another content type
  // than signed data, data or encrypted data gives ASN_NO_SELECTION.
  int read(NTXASNCBuffer& cursor) override;
};
