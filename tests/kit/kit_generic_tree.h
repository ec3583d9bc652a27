// A generic ASN.1 tree built from engine classes only: a CHOICE of every primitive,
// SEQUENCE OF and SET OF itself, and ANY for whatever else comes.  Used by the
// fuzz target, the end-to-end program and the benchmarks.
#pragma once

#include <initializer_list>

#include "kit/core/asn1/ntxasncomposite.h"
#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/asn1/ntxasntime.h"

struct KitNode : NTXASNChoice {
  NTXASNBoolean b;
  NTXASNInteger i;
  NTXASNEnumerated e;
  NTXASNBitString bs;
  NTXASNOctetString os;
  NTXASNNull n;
  NTXASNObjectID oid;
  NTXASNUTCTime utc;
  NTXASNGeneralizedTime gt;
  NTXASNSequenceOf<KitNode> seq;
  NTXASNSetOf<KitNode> set;
  NTXASNAny any;

  explicit KitNode(NTXASNSecurityType s = NTXASN_ORDINARY)
      : NTXASNChoice(s), b(s), i(s), e(s), bs(s), os(s), n(s), oid(s), utc(s), gt(s), seq(s), set(s), any(s) {
    for (NTXASNObject* m : std::initializer_list<NTXASNObject*>{&b, &i, &e, &bs, &os, &n, &oid, &utc, &gt, &seq,
                                                                &set, &any})
      register_child(m);
  }
};
