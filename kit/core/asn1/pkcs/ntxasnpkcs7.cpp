// PKCS#7 content types.
#include "kit/core/asn1/pkcs/ntxasnpkcs7.h"

#include "kit/core/asn1/ntxasnoid.h"

// Builds the PKCS#7 structures and decodes a PKCS#7 message by its content type. Constructors
// register members in the order of the encoded fields, so moving a register_child line changes the
// format. NTXASNPKCS7::read first runs the sequence read, during which NTXASNPKCS7Any::read climbs
// back to the message and binds signed data to typedContent. The message read then decodes data or
// encrypted data from the content it holds, and selects the alternative last. This works only
// because contentType is registered, and so read, before content.
NTXASNEncryptedContentInfo::NTXASNEncryptedContentInfo(NTXASNSecurityType security)
    : NTXASNSequence(security), contentType(NTXASN_ORDINARY), contentEncryptionAlgorithm(NTXASN_ORDINARY),
      encryptedContent(NTXASN_ORDINARY) {
  // The ciphertext may be absent, so the sequence must accept an encoding that ends after the
  // algorithm.
  encryptedContent.set_optional(true);
  register_child(&contentType);
  register_child(&contentEncryptionAlgorithm);
  register_child(&encryptedContent);
}

NTXASNEncryptedData::NTXASNEncryptedData(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), encryptedContentInfo(NTXASN_ORDINARY) {
  register_child(&version);
  register_child(&encryptedContentInfo);
}

NTXASNDigestContentInfo::NTXASNDigestContentInfo(NTXASNSecurityType security)
    : NTXASNSequence(security), contentType(NTXASN_ORDINARY), content(NTXASN_ORDINARY) {
  // Unlike in NTXASNContentInfoOf, content is not marked optional here: a digested content info
  // has to carry its octets.
  register_child(&contentType);
  register_child(&content);
}

NTXASNDigestedData::NTXASNDigestedData(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), digestAlgorithm(NTXASN_ORDINARY),
      contentInfo(NTXASN_ORDINARY), digest(NTXASN_ORDINARY) {
  register_child(&version);
  register_child(&digestAlgorithm);
  register_child(&contentInfo);
  register_child(&digest);
}

NTXASNDigestInfo::NTXASNDigestInfo(NTXASNSecurityType security)
    : NTXASNSequence(security), digestAlgorithm(NTXASN_ORDINARY), digest(NTXASN_ORDINARY) {
  register_child(&digestAlgorithm);
  register_child(&digest);
}

NTXASNRecipientInfo::NTXASNRecipientInfo(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), issuerAndSerialNumber(NTXASN_ORDINARY),
      keyEncryptionAlgorithm(NTXASN_ORDINARY), encryptedKey(NTXASN_ORDINARY) {
  register_child(&version);
  register_child(&issuerAndSerialNumber);
  register_child(&keyEncryptionAlgorithm);
  register_child(&encryptedKey);
}

NTXASNRecipientInfos::NTXASNRecipientInfos(NTXASNSecurityType security)
    : NTXASNSetOf<NTXASNRecipientInfo>(security) {}

// Accepts tag 17 (SET, first byte 31) or 16 (SEQUENCE, first byte 30), provided the class is the
// object's own; a context tag such as [0] is refused.
bool NTXASNRecipientInfos::check_type(unsigned tag, int cls) const {
  return cls == d_class && (tag == 17 || tag == 16);
}

// The argument is dropped on purpose: a list read from a 30 byte is still written starting with
// 31.
void NTXASNRecipientInfos::set_tag(unsigned) { NTXASNSetOf<NTXASNRecipientInfo>::set_tag(17); }

NTXASNEnvelopedData::NTXASNEnvelopedData(NTXASNSecurityType security)
    : NTXASNEnvelopedDataOf<NTXASNRecipientInfos>(security) {}

NTXASNDigestAlgorithmIDs::NTXASNDigestAlgorithmIDs(NTXASNSecurityType security)
    : NTXASNSetOf<NTXASNAlgorithmID>(security) {}

NTXASNExtendedCertsAndCertificates::NTXASNExtendedCertsAndCertificates(NTXASNSecurityType security)
    : NTXASNSetOf<NTXASNx509Certificate>(security) {}

NTXASNCertRevocationLists::NTXASNCertRevocationLists(NTXASNSecurityType security)
    : NTXASNSetOf<NTXASNCertificateList>(security) {}

NTXASNSignedContent::NTXASNSignedContent(NTXASNSecurityType security)
    : NTXASNSignedContentOf<NTXASNEnvelopedData>(security) {}

NTXASNSignedContentInfo::NTXASNSignedContentInfo(NTXASNSecurityType security)
    : NTXASNContentInfoOf<NTXASNSignedContent>(security) {}

// The family number is not used in the body. It only makes two distinct types with the same
// fields, so that each can have its own signer list.
template <int family>
NTXASNSignerInfoOf<family>::NTXASNSignerInfoOf(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), issuerAndSerialNumber(NTXASN_ORDINARY),
      digestAlgorithm(NTXASN_ORDINARY), authenticatedAttributes(NTXASN_ORDINARY),
      digestEncryptionAlgorithm(NTXASN_ORDINARY), encryptedDigest(NTXASN_ORDINARY),
      unauthenticatedAttributes(NTXASN_ORDINARY) {
  authenticatedAttributes.set_optional(true);
  unauthenticatedAttributes.set_optional(true);
  register_child(&version);
  register_child(&issuerAndSerialNumber);
  register_child(&digestAlgorithm);
  register_child(&authenticatedAttributes);
  register_child(&digestEncryptionAlgorithm);
  register_child(&encryptedDigest);
  register_child(&unauthenticatedAttributes);
}

// The constructor body is in this .cpp, so other files can link only against the families
// instantiated here; ntxasnspkac.cpp relies on <0>. A new family needs its own line.
template class NTXASNSignerInfoOf<0>;
template class NTXASNSignerInfoOf<1>;

NTXASNPKCSSignerInfo::NTXASNPKCSSignerInfo(NTXASNSecurityType security) : NTXASNSignerInfoOf<0>(security) {}
NTXASNPKCS7SignerInfo::NTXASNPKCS7SignerInfo(NTXASNSecurityType security) : NTXASNSignerInfoOf<1>(security) {}

NTXASNPKCSSignerInfos::NTXASNPKCSSignerInfos(NTXASNSecurityType security)
    : NTXASNSetOf<NTXASNPKCSSignerInfo>(security) {}
NTXASNPKCS7SignerInfos::NTXASNPKCS7SignerInfos(NTXASNSecurityType security)
    : NTXASNSetOf<NTXASNPKCS7SignerInfo>(security) {}

template <class Infos>
NTXASNSignedDataOf<Infos>::NTXASNSignedDataOf(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), digestAlgorithms(NTXASN_ORDINARY),
      contentInfo(NTXASN_ORDINARY), certificates(NTXASN_ORDINARY), crls(NTXASN_ORDINARY),
      signerInfos(NTXASN_ORDINARY) {
  // A message may leave out certificates, CRLs or both; their separate tags, [0] and [1], tell
  // which one is present.
  certificates.set_optional(true);
  crls.set_optional(true);
  register_child(&version);
  register_child(&digestAlgorithms);
  register_child(&contentInfo);
  register_child(&certificates);
  register_child(&crls);
  register_child(&signerInfos);
  // The count is in arcs, not bytes: with 4-byte unsigned, 28 / 4 = 7. The sizeof works only while
  // the constant is visible as an array and not as a pointer.
  contentInfo.contentType.set_value(NTXASNOID::VALUE_PKCS7DataID,
                                    sizeof NTXASNOID::VALUE_PKCS7DataID / sizeof(unsigned));
}

// As with the signer infos, each signer list type used with this template has to be instantiated
// here.
template class NTXASNSignedDataOf<NTXASNPKCSSignerInfos>;
template class NTXASNSignedDataOf<NTXASNPKCS7SignerInfos>;

NTXASNPKCSSignedData::NTXASNPKCSSignedData(NTXASNSecurityType security)
    : NTXASNSignedDataOf<NTXASNPKCSSignerInfos>(security) {}
NTXASNPKCS7SignedData::NTXASNPKCS7SignedData(NTXASNSecurityType security)
    : NTXASNSignedDataOf<NTXASNPKCS7SignerInfos>(security) {}

// The argument is ignored, so asking for a sensitive content still builds an ordinary one;
// NTXASNPKCS7Content passes its argument on.
NTXASNContent::NTXASNContent(NTXASNSecurityType)
    : NTXASNContentOf<NTXASNPKCSSignedData, NTXASNEnvelopedData>(NTXASN_ORDINARY) {}

NTXASNContentInfo::NTXASNContentInfo(NTXASNSecurityType security) : NTXASNContentInfoOf<NTXASNContent>(security) {}

NTXASNPKCS7Content::NTXASNPKCS7Content(NTXASNSecurityType security)
    : NTXASNContentOf<NTXASNPKCS7SignedData, NTXASNEnvelopedData>(security) {}

NTXASNPKCS7Any::NTXASNPKCS7Any(NTXASNSecurityType security) : NTXASNAny(security) {}

namespace {
// Compares exactly seven arcs, the length of the PKCS#7 identifiers 1.2.840.113549.1.7.x. An array
// passed here must have at least that many.
bool isType(const NTXASNObjectID& oid, const unsigned* arcs) { return oid.is_equal(arcs, 7); }
}  // namespace

int NTXASNPKCS7Any::read(NTXASNCBuffer& cursor) {
  // The content sits below its explicit tag, which sits below the message, so the message is found
  // by following parents to the outermost object.
  NTXASNObject* root = this;
  while (root->get_parent()) root = root->get_parent();
  // Null when the outermost object is of another type, for instance when the message is nested in
  // a larger structure; the content is then read as a plain ANY.
  NTXASNPKCS7* owner = dynamic_cast<NTXASNPKCS7*>(root);
  // Binding has to come before NTXASNAny::read, so that the one pass over the input also fills
  // typedContent. Other content types stay unbound and are decoded later by NTXASNPKCS7::read.
  if (owner && isType(owner->contentType, NTXASNOID::VALUE_PKCS7SignedDataID))
    set_syntax(&owner->typedContent.inner.signedData);
  return NTXASNAny::read(cursor);
}

// Were typedContent registered, the sequence would have a third element and every message would be
// read and written with the content twice.
NTXASNPKCS7::NTXASNPKCS7(NTXASNSecurityType security)
    : NTXASNContentInfoOf<NTXASNPKCS7Any>(security), typedContent(NTXASN_ORDINARY) {}

int NTXASNPKCS7::read(NTXASNCBuffer& cursor) {
  int rc = NTXASNSequence::read(cursor);
  if (rc != 0) return rc;
  // The numbers are the registration indexes in NTXASNContentOf. Digested data (2) and enveloped
  // data (4) have alternatives there but end in ASN_NO_SELECTION here, even though the outer
  // sequence was read.
  unsigned alternative;
  if (isType(contentType, NTXASNOID::VALUE_PKCS7SignedDataID))
    alternative = 3;
  else if (isType(contentType, NTXASNOID::VALUE_PKCS7DataID))
    alternative = 0;
  else if (isType(contentType, NTXASNOID::VALUE_PKCS7EncryptedDataID))
    alternative = 1;
  else
    return ASN_NO_SELECTION;
  NTXASNPKCS7Content& typed = typedContent.inner;
  if (alternative != 3) {
    NTXASNBuffer element;
    // Writing the inner object leaves out the [0] wrapper: content A0 04 04 02 68 69 gives the
    // element 04 02 68 69, which typed.data can read directly.
    rc = content.inner.write(element);
    if (rc != 0) return rc;
    NTXASNCBuffer c(element.get_storage(), element.get_length());
    rc = alternative == 0 ? typed.data.read(c) : typed.encryptedData.read(c);
    // Content is optional, so the element can be empty. A read that accepts zero bytes is turned
    // into an error here, so that success means there was content.
    if (rc == 0 && element.get_length() == 0) rc = ASN_NO_MORE_DATA;
    if (rc != 0) return rc;
  } else if (!typed.signedData.is_present()) {
    // The signed data was read through the content bound to it: it holds the octets
    // as read (re-reading its DER would replace the certificates' encodings as read).
    // Absent, it fails as the typed read of an empty buffer does.
    return ASN_NO_MORE_DATA;
  }
  // Reached only when the content was decoded, so the error returns above never select an
  // alternative.
  typed.select(alternative);
  return 0;
}
