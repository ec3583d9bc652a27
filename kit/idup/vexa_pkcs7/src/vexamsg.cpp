// Constructors of the message classes: members registered in encoding order.
#include "kit/idup/vexa_pkcs7/src/vexamsg.h"

namespace {
// The PKCS#7 data content type, 1.2.840.113549.1.7.1. The constructor that uses it passes the
// number of arcs as a literal 7, so the two have to change together.
const unsigned kIdData[] = {1, 2, 840, 113549, 1, 7, 1};
}

// The calls to register_child fix the order of the fields on the wire, so moving one changes the
// format and breaks exchange with other PKCS#7 software. The security type given reaches only the
// sequence itself; the members are ordinary.
NTXVEXASignerInfo::NTXVEXASignerInfo(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), issuerAndSerialNumber(NTXASN_ORDINARY),
      digestAlgorithm(NTXASN_ORDINARY), authenticatedAttributes(NTXASN_ORDINARY),
      digestEncryptionAlgorithm(NTXASN_ORDINARY), encryptedDigest(NTXASN_ORDINARY) {
  // PKCS#7 lets a signer leave the attributes out, so a message without them still has to decode.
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
    : NTXASNEnvelopedDataOf<NTXVEXARecipientInfos>(security) {}

NTXVEXASignedContent::NTXVEXASignedContent(NTXASNSecurityType security)
    : NTXASNSignedContentOf<NTXVEXAEnvelopedData>(security) {}

// Starts out as plain data, so a caller that puts enveloped data inside has to replace
// contentType.
NTXVEXASignedContentInfo::NTXVEXASignedContentInfo(NTXASNSecurityType security)
    : NTXASNContentInfoOf<NTXVEXASignedContent>(security) {
  contentType.set_value(kIdData, 7);
}

NTXVEXASignedData::NTXVEXASignedData(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), digestAlgorithms(NTXASN_ORDINARY),
      contentInfo(NTXASN_ORDINARY), certificates(NTXASN_ORDINARY), signerInfos(NTXASN_ORDINARY) {
  // Signed data may come without certificates; the verifier then has to find the signer's
  // certificate elsewhere.
  certificates.set_optional(true);
  register_child(&version);
  register_child(&digestAlgorithms);
  register_child(&contentInfo);
  register_child(&certificates);
  register_child(&signerInfos);
}

NTXVEXAContent::NTXVEXAContent(NTXASNSecurityType security)
    : NTXASNContentOf<NTXVEXASignedData, NTXVEXAEnvelopedData>(security) {}

// Unlike NTXVEXASignedContentInfo, this sets no content type of its own.
NTXVEXAContentInfo::NTXVEXAContentInfo(NTXASNSecurityType security) : NTXASNContentInfoOf<NTXVEXAContent>(security) {}

NTXVEXAContentTypeAttributeValues::NTXVEXAContentTypeAttributeValues(NTXASNSecurityType security)
    : NTXASNSetOf<NTXASNObjectID>(security) {}

NTXVEXAContentTypeAttribute::NTXVEXAContentTypeAttribute(NTXASNSecurityType security)
    : NTXVEXAAttributeOf<NTXVEXAContentTypeAttributeValues>(security) {}

NTXVEXAMessageDigestAttribute::NTXVEXAMessageDigestAttribute(NTXASNSecurityType security)
    : NTXVEXAAttributeOf<NTXASNSetOf<NTXASNOctetString>>(security) {}

// UTCTime writes the year with two digits, so the century is not part of the value.
NTXVEXASignTimeAttribute::NTXVEXASignTimeAttribute(NTXASNSecurityType security)
    : NTXVEXAAttributeOf<NTXASNSetOf<NTXASNUTCTime>>(security) {}

NTXVEXARC2CBCParameterInner::NTXVEXARC2CBCParameterInner(NTXASNSecurityType security)
    : NTXASNSequence(security), rc2ParameterVersion(NTXASN_ORDINARY), iv(NTXASN_ORDINARY) {
  register_child(&rc2ParameterVersion);
  register_child(&iv);
}

// The order matters beyond encoding: NTXVEXAKry::ivOf takes selected() == 0 to mean the bare IV,
// so swapping these registrations would make it read the wrong member.
NTXVEXARC2CBCParameter::NTXVEXARC2CBCParameter(NTXASNSecurityType security)
    : NTXASNChoice(security), iv(NTXASN_ORDINARY), params(NTXASN_ORDINARY) {
  register_child(&iv);
  register_child(&params);
}
