// General names.
#include "kit/core/asn1/names/ntxasngeneralname.h"

#include <cstring>

NTXASNOtherName::NTXASNOtherName(NTXASNSecurityType security)
    : NTXASNSequence(security), typeId(NTXASN_ORDINARY), value(NTXASN_ORDINARY) {
  register_child(&typeId);
  register_child(&value);
}

NTXASNEDIPartyName::NTXASNEDIPartyName(NTXASNSecurityType security)
    : NTXASNSequence(security), nameAssigner(NTXASN_ORDINARY), partyName(NTXASN_ORDINARY) {
  nameAssigner.set_optional(true);
  nameAssigner.inner.set_optional(true);
  register_child(&nameAssigner);
  register_child(&partyName);
}

NTXASNGeneralName::NTXASNGeneralName(NTXASNSecurityType security)
    : NTXASNChoice(security), otherName(NTXASN_ORDINARY), rfc822Name(NTXASN_ORDINARY), dNSName(NTXASN_ORDINARY),
      directoryName(NTXASN_ORDINARY), ediPartyName(NTXASN_ORDINARY), uniformResourceIdentifier(NTXASN_ORDINARY),
      iPAddress(NTXASN_ORDINARY), registeredID(NTXASN_ORDINARY) {
  register_child(&otherName);
  register_child(&rfc822Name);
  register_child(&dNSName);
  register_child(&directoryName);
  register_child(&ediPartyName);
  register_child(&uniformResourceIdentifier);
  register_child(&iPAddress);
  register_child(&registeredID);
}

int NTXASNGeneralName::compare(const NTXASNGeneralName& a, const NTXASNGeneralName& b) {
  const int d = a.selected() - b.selected();
  if (d != 0) return d;
  switch (a.selected()) {
    case OTHER_NAME: return NTXASNObject::compare(a.otherName.inner, b.otherName.inner);
    case RFC822_NAME: return NTXASNIA5String::compareCaseInsensitive(a.rfc822Name.inner, b.rfc822Name.inner);
    case DNS_NAME: return NTXASNIA5String::compareCaseInsensitive(a.dNSName.inner, b.dNSName.inner);
    case DIRECTORY_NAME: return NTXASNx500Name::compare(a.directoryName.inner, b.directoryName.inner);
    case EDI_PARTY_NAME: return NTXASNObject::compare(a.ediPartyName.inner, b.ediPartyName.inner);
    case URI: return compareURI(a.uniformResourceIdentifier.inner, b.uniformResourceIdentifier.inner);
    case IP_ADDRESS: return NTXASNObject::compare(a.iPAddress.inner, b.iPAddress.inner);
    case REGISTERED_ID: return NTXASNObjectID::compare(a.registeredID.inner, b.registeredID.inner);
    default: return NTXASNObject::compare(a, b);
  }
}

int NTXASNGeneralName::compare(const NTXASNGeneralName& g, const NTXASNx500Name& n) {
  if (g.selected() == DIRECTORY_NAME) return NTXASNx500Name::compare(g.directoryName.inner, n);
  return g.selected() - DIRECTORY_NAME;
}

int NTXASNGeneralName::compareURI(const NTXASNIA5String& a, const NTXASNIA5String& b) {
  NTXASNBuffer ta, tb;
  if (a.get_value_IA5(ta) != 0 || b.get_value_IA5(tb) != 0) return NTXASNObject::compare(a, b);
  const unsigned char* pa = ta.get_storage();
  const unsigned char* pb = tb.get_storage();
  const unsigned na = ta.get_length(), nb = tb.get_length();
  const unsigned n = na < nb ? na : nb;
  unsigned i = 0;
  for (; i < n; ++i) {
    if (pa[i] == ':' || pb[i] == ':') break;
    const int d = static_cast<int>(NTXASNIA5String::toUpper(pa[i])) - static_cast<int>(NTXASNIA5String::toUpper(pb[i]));
    if (d != 0) return d;
  }
  const unsigned ra = na - i, rb = nb - i;
  const unsigned m = ra < rb ? ra : rb;
  if (m) {
    const int c = std::memcmp(pa + i, pb + i, m);
    if (c != 0) return c;
  }
  return ra < rb ? -1 : ra > rb ? 1 : 0;
}
