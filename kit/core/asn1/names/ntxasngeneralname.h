// GeneralName of X.509 (RFC 5280 4.2.1.6) without the x400Address alternative, with
// its structured alternatives OtherName and EDIPartyName and the comparisons used by
// name matching.  Alternatives by index: 0 otherName [0], 1 rfc822Name [1],
// 2 dNSName [2], 3 directoryName [4] EXPLICIT, 4 ediPartyName [5],
// 5 uniformResourceIdentifier [6], 6 iPAddress [7], 7 registeredID [8]; an element
// tagged [3] matches none.  GeneralNames is NTXASNSequenceOf<NTXASNGeneralName>.
#pragma once

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/ntxasntagged.h"

class NTXASNOtherName : public NTXASNSequence {
 public:
  explicit NTXASNOtherName(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNObjectID typeId;
  NTXASNExplicit<NTXASNAny, 2, 0> value;
};

class NTXASNEDIPartyName : public NTXASNSequence {
 public:
  explicit NTXASNEDIPartyName(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNExplicit<NTXASNDirectoryString, 2, 0> nameAssigner;  // OPTIONAL
  NTXASNExplicit<NTXASNDirectoryString, 2, 1> partyName;
};

class NTXASNGeneralName : public NTXASNChoice {
 public:
  explicit NTXASNGeneralName(NTXASNSecurityType security = NTXASN_ORDINARY);

  NTXASNImplicit<NTXASNOtherName, 2, 0> otherName;
  NTXASNImplicit<NTXASNIA5String, 2, 1> rfc822Name;
  NTXASNImplicit<NTXASNIA5String, 2, 2> dNSName;
  NTXASNExplicit<NTXASNx500Name, 2, 4> directoryName;
  NTXASNImplicit<NTXASNEDIPartyName, 2, 5> ediPartyName;
  NTXASNImplicit<NTXASNIA5String, 2, 6> uniformResourceIdentifier;
  NTXASNImplicit<NTXASNOctetString, 2, 7> iPAddress;
  NTXASNImplicit<NTXASNObjectID, 2, 8> registeredID;

  enum Index {
    OTHER_NAME = 0, RFC822_NAME, DNS_NAME, DIRECTORY_NAME, EDI_PARTY_NAME, URI, IP_ADDRESS, REGISTERED_ID
  };

  // 0 when the names match: by form (index difference), then by the form's rule.
  static int compare(const NTXASNGeneralName& a, const NTXASNGeneralName& b);
  // A directoryName against a distinguished name; other forms give index - 3.
  static int compare(const NTXASNGeneralName& g, const NTXASNx500Name& n);
  // Scheme (up to the first ":") ignoring case, the rest exactly.
  static int compareURI(const NTXASNIA5String& a, const NTXASNIA5String& b);
};

typedef NTXASNSequenceOf<NTXASNGeneralName> NTXASNGeneralNames;
