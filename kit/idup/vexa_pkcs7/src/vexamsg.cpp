// Constructors of the message classes: members registered in encoding order.
#include "kit/idup/vexa_pkcs7/src/vexamsg.h"

namespace {
const unsigned kIdData[] = {1, 2, 840, 113549, 1, 7, 1};
}

NTXVEXASignerInfo::NTXVEXASignerInfo(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), issuerAndSerialNumber(NTXASN_ORDINARY),
      digestAlgorithm(NTXASN_ORDINARY), authenticatedAttributes(NTXASN_ORDINARY),
      digestEncryptionAlgorithm(NTXASN_ORDINARY), encryptedDigest(NTXASN_ORDINARY) {
  authenticatedAttributes.set_optional(true);
  register_child(&version);
  register_child(&issuerAndSerialNumber);
  register_child(&digestAlgorithm);
  register_child(&authenticatedAttributes);
  register_child(&digestEncryptionAlgorithm);
  register_child(&encryptedDigest);
}

NTXVEXASignerInfos::NTXVEXASignerInfos(NTXASNSecurityType security) : NTXASNSetOf<NTXVEXASignerInfo>(security) {}
NTXVEXARecipientInfos::NTXVEXARecipientInfos(NTXASNSecurityType security)
    : NTXASNSetOf<NTXASNRecipientInfo>(security) {}

NTXVEXAEnvelopedData::NTXVEXAEnvelopedData(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), recipientInfos(NTXASN_ORDINARY),
      encryptedContentInfo(NTXASN_ORDINARY) {
  register_child(&version);
  register_child(&recipientInfos);
  register_child(&encryptedContentInfo);
}

NTXVEXASignedContent::NTXVEXASignedContent(NTXASNSecurityType security)
    : NTXASNChoice(security), data(NTXASN_ORDINARY), digestedData(NTXASN_ORDINARY), encryptedData(NTXASN_ORDINARY),
      envelopedData(NTXASN_ORDINARY) {
  register_child(&data);
  register_child(&digestedData);
  register_child(&encryptedData);
  register_child(&envelopedData);
}

NTXVEXASignedContentInfo::NTXVEXASignedContentInfo(NTXASNSecurityType security)
    : NTXASNSequence(security), contentType(NTXASN_ORDINARY), content(NTXASN_ORDINARY) {
  contentType.set_value(kIdData, 7);
  content.set_optional(true);
  register_child(&contentType);
  register_child(&content);
}

NTXVEXASignedData::NTXVEXASignedData(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), digestAlgorithms(NTXASN_ORDINARY),
      contentInfo(NTXASN_ORDINARY), certificates(NTXASN_ORDINARY), signerInfos(NTXASN_ORDINARY) {
  certificates.set_optional(true);
  register_child(&version);
  register_child(&digestAlgorithms);
  register_child(&contentInfo);
  register_child(&certificates);
  register_child(&signerInfos);
}

NTXVEXAContent::NTXVEXAContent(NTXASNSecurityType security)
    : NTXASNChoice(security), data(NTXASN_ORDINARY), encryptedData(NTXASN_ORDINARY), digestedData(NTXASN_ORDINARY),
      signedData(NTXASN_ORDINARY), envelopedData(NTXASN_ORDINARY) {
  register_child(&data);
  register_child(&encryptedData);
  register_child(&digestedData);
  register_child(&signedData);
  register_child(&envelopedData);
}

NTXVEXAContentInfo::NTXVEXAContentInfo(NTXASNSecurityType security)
    : NTXASNSequence(security), contentType(NTXASN_ORDINARY), content(NTXASN_ORDINARY) {
  content.set_optional(true);
  register_child(&contentType);
  register_child(&content);
}

NTXVEXAContentTypeAttributeValues::NTXVEXAContentTypeAttributeValues(NTXASNSecurityType security)
    : NTXASNSetOf<NTXASNObjectID>(security) {}

NTXVEXAContentTypeAttribute::NTXVEXAContentTypeAttribute(NTXASNSecurityType security)
    : NTXASNSequence(security), type(NTXASN_ORDINARY), values(NTXASN_ORDINARY) {
  register_child(&type);
  register_child(&values);
}

NTXVEXAMessageDigestAttribute::NTXVEXAMessageDigestAttribute(NTXASNSecurityType security)
    : NTXASNSequence(security), type(NTXASN_ORDINARY), values(NTXASN_ORDINARY) {
  register_child(&type);
  register_child(&values);
}

NTXVEXASignTimeAttribute::NTXVEXASignTimeAttribute(NTXASNSecurityType security)
    : NTXASNSequence(security), type(NTXASN_ORDINARY), values(NTXASN_ORDINARY) {
  register_child(&type);
  register_child(&values);
}

NTXVEXARC2CBCParameterInner::NTXVEXARC2CBCParameterInner(NTXASNSecurityType security)
    : NTXASNSequence(security), rc2ParameterVersion(NTXASN_ORDINARY), iv(NTXASN_ORDINARY) {
  register_child(&rc2ParameterVersion);
  register_child(&iv);
}

NTXVEXARC2CBCParameter::NTXVEXARC2CBCParameter(NTXASNSecurityType security)
    : NTXASNChoice(security), iv(NTXASN_ORDINARY), params(NTXASN_ORDINARY) {
  register_child(&iv);
  register_child(&params);
}
