// The trust points of a store's certificate items: copies of the self-signed ones.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxitemcontainer.h"
#include "kit/core/kry/ntxkryutility.h"

// Appends to out a DER copy of each item's certificate that is self-signed, checked with
// provider, in the items' order.
inline void ntxAppendSelfSignedCopies(NTXCertItemContainer& items, NTXKRYAlgorithmFactory* provider,
                                      NTXASNCertificateContainer& out) {
  for (uint64_t i = 0; i < items.size(); ++i) {
    NTXASNx509Certificate cert;
    items[i]->getCertificate(cert);
    if (!NTXKRYUtility::isSelfSigned(cert, provider)) continue;
    std::unique_ptr<NTXASNx509Certificate> copy(new NTXASNx509Certificate);
    NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(cert).get(), *copy);
    out.push_back(copy.release());
  }
}
