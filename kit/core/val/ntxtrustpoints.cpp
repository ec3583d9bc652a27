/*
 * Picks the trust anchors for a subject out of a key store, reading the store again on each
 * look-up. Certificate items and key items are searched in two passes, and an item counts only if
 * it is both marked trusted and self-signed. Results are independent copies in a container the
 * caller owns, so they outlast the store items they came from.
 */
#include "kit/core/val/ntxtrustpoints.h"

#include <memory>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/kry/ntxkryutility.h"

namespace {
// A DER-made copy of certificate appended to out.
void appendCopy(NTXASNCertificateContainer& out, const NTXASNx509Certificate& certificate) {
  std::unique_ptr<NTXASNx509Certificate> copy(new NTXASNx509Certificate);
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(certificate).get(), *copy);
  // The owning container takes the copy only if push_back succeeds; otherwise the unique_ptr frees
  // it.
  if (out.push_back(copy.get())) copy.release();
}
}  // namespace

NTXTrustPoints::NTXTrustPoints(NTXDataStore& s) : store(s.duplicate()) {}
// The store is duplicated again because each object deletes its own in the destructor; sharing the
// pointer would delete it twice.
NTXTrustPoints::NTXTrustPoints(const NTXTrustPoints& other) : NTXDataSource(other), store(other.store->duplicate()) {}
NTXTrustPoints::~NTXTrustPoints() { delete store; }
NTXDataSource* NTXTrustPoints::duplicate() const { return new NTXTrustPoints(*this); }

NTXASNCertificateContainer* NTXTrustPoints::getCACertificates(const NTXASNx500Name& subject) {
  std::unique_ptr<NTXASNCertificateContainer> result(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  {
    // The scope frees the first pass's items before the key items are fetched.
    std::unique_ptr<NTXCertItemContainer> items(store->getItems(NTXDataStore::CERT_INDEX_SUBJECT_NAME, subject));
    for (unsigned long i = 0; i < items->size(); ++i) {
      const NTXCertItem& item = *(*items)[i];
      if (!item.isTrusted()) continue;
      NTXASNx509Certificate certificate;
      item.getCertificate(certificate);
      // A trusted but not self-signed certificate, such as an intermediate CA's, is left out even
      // though the store marks it trusted.
      if (!NTXKRYUtility::isSelfSigned(certificate, nullptr)) continue;
      appendCopy(*result, certificate);
    }
  }
  // The second pass appends to the same result, so a certificate held in both kinds of item
  // appears twice.
  std::unique_ptr<NTXKeyCertItemContainer> items(store->getItems(NTXDataStore::KEYCERT_INDEX_SUBJECT_NAME, subject));
  for (unsigned long i = 0; i < items->size(); ++i) {
    const NTXKeyCertItem& item = *(*items)[i];
    NTXASNx509Certificate certificate;
    item.getCertificate(certificate);
    if (!item.isTrusted() || !NTXKRYUtility::isSelfSigned(certificate, nullptr)) continue;
    appendCopy(*result, certificate);
  }
  return result.release();
}

// This and the revocation queries return an empty container, not null, and the caller has to free
// it.
NTXASNCertificateContainer* NTXTrustPoints::getUserCertificates(const NTXASNx500Name&) {
  return new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
}
NTXASNCRLContainer* NTXTrustPoints::getARLs(const NTXASNx500Name&) { return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER); }
NTXASNCRLContainer* NTXTrustPoints::getCRLs(const NTXASNx500Name&) { return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER); }
NTXASNCRLContainer* NTXTrustPoints::getViaURI(const NTXString&) { return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER); }
bool NTXTrustPoints::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataSource::isKindOf(name);
}
NTXString NTXTrustPoints::getInstanceName() const { return getClassName(); }
NTXString NTXTrustPoints::getClassName() { return NTXString("NTXTrustPoints"); }
