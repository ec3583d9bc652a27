// The SPKAC types and the older signed-data structure.
#include "kit/core/asn1/pkcs/ntxasnspkac.h"

// Builds the signed public key and challenge, and a signed-data structure suited to messages that
// only carry certificates. Members are registered in encoding order, and the signer infos reuse
// the template instantiated in ntxasnpkcs7.cpp. Optional marks let the content, certificates and
// CRL be left out.
NTXASNPublicKeyAndChallenge::NTXASNPublicKeyAndChallenge(NTXASNSecurityType security)
    : NTXASNSequence(security), spki(NTXASN_ORDINARY), challenge(NTXASN_ORDINARY) {
  register_child(&spki);
  register_child(&challenge);
}
NTXASNPublicKeyAndChallenge::~NTXASNPublicKeyAndChallenge() {}

NTXASNSignedPublicKeyAndChallenge::NTXASNSignedPublicKeyAndChallenge(NTXASNSecurityType security)
    : NTXASNSequence(security), publicKeyAndChallenge(NTXASN_ORDINARY), signatureAlgorithm(NTXASN_ORDINARY),
      signature(NTXASN_ORDINARY) {
  register_child(&publicKeyAndChallenge);
  register_child(&signatureAlgorithm);
  register_child(&signature);
}
NTXASNSignedPublicKeyAndChallenge::~NTXASNSignedPublicKeyAndChallenge() {}

NTXASNCertList::NTXASNCertList(NTXASNSecurityType security) : NTXASNSequenceOf<NTXASNx509Certificate>(security) {}

NTXASNSignedDataContent::NTXASNSignedDataContent(NTXASNSecurityType security)
    : NTXASNChoice(security), any(NTXASN_ORDINARY), encryptedData(NTXASN_ORDINARY) {
  // Registration order sets the indexes: any is 0 and encryptedData is 1.
  register_child(&any);
  register_child(&encryptedData);
}
NTXASNSignedDataContent::~NTXASNSignedDataContent() {}

NTXASNSignedDataContentInfo::NTXASNSignedDataContentInfo(NTXASNSecurityType security)
    : NTXASNSequence(security), contentType(NTXASN_ORDINARY), content(NTXASN_ORDINARY) {
  // A message that only carries certificates has a content type and no content, so the element may
  // be missing.
  content.set_optional(true);
  register_child(&contentType);
  register_child(&content);
}
NTXASNSignedDataContentInfo::~NTXASNSignedDataContentInfo() {}

NTXASNSignerInfo::NTXASNSignerInfo(NTXASNSecurityType security) : NTXASNSignerInfoOf<0>(security) {}
NTXASNSignerInfo::~NTXASNSignerInfo() {}

NTXASNSignerInfos::NTXASNSignerInfos(NTXASNSecurityType security) : NTXASNSetOf<NTXASNSignerInfo>(security) {}

NTXASNSignedData::NTXASNSignedData(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), digestAlgorithms(NTXASN_ORDINARY),
      contentInfo(NTXASN_ORDINARY), certificates(NTXASN_ORDINARY), crls(NTXASN_ORDINARY),
      signerInfos(NTXASN_ORDINARY) {
  certificates.set_optional(true);
  // Works with the optional mark on the wrapper: a list with no certificates is omitted instead of
  // being written as an empty A0 00.
  certificates.inner.set_empty_permitted(false);
  crls.set_optional(true);
  // Unlike NTXASNSignedDataOf, this constructor presets no inner content type, so code that builds
  // a message sets contentInfo.contentType itself.
  register_child(&version);
  register_child(&digestAlgorithms);
  register_child(&contentInfo);
  register_child(&certificates);
  register_child(&crls);
  register_child(&signerInfos);
}
NTXASNSignedData::~NTXASNSignedData() {}
