// NTXSlotTrustPoints.
#include "kit/core/keystore/ntxslottrustpoints.h"

#include <memory>

#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/keystore/ntxselfsignedcopies.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
// Offers a token's self-signed certificates as CA certificates for validation. The constructors
// duplicate a slot manager and a provider, and getCACertificates uses both: the manager finds
// candidates by subject, the provider checks their signatures, and the matches leave as copies in
// a new list. The other certificate and CRL queries return empty lists without using either.
const char kSource[] = "ntxslottrustpoints";
const unsigned kP11 = NTXTRACE_COMP_PKCS11;
}  // namespace

#define NTXSLOTTP_TRACE(name) NTXTraceSentry sentry(kSource, __LINE__, kP11, name)

NTXSlotTrustPoints::NTXSlotTrustPoints(const NTXSlotManager& slotManager, const NTXKRYAlgorithmFactory* provider)
    : d_slotManager(nullptr), d_provider(nullptr) {
  NTXSLOTTP_TRACE("NTXSlotTrustPoints::NTXSlotTrustPoints()");
  // Guards the first duplicate while the second is made: if that throws, the destructor does not
  // run, and only the unique_ptr can free the manager.
  std::unique_ptr<NTXSlotManager> slot(slotManager.duplicate());
  // Duplicated in both cases, so the destructor can delete it without asking where it came from,
  // and the caller's provider need not outlive this object.
  d_provider = (provider ? *provider : NTXKRYUtility::getDefaultAlgorithmFactory()).duplicate();
  d_slotManager = slot.release();
}

NTXSlotTrustPoints::NTXSlotTrustPoints(const NTXSlotTrustPoints& other)
    : NTXDataSource(other), d_slotManager(nullptr), d_provider(nullptr) {
  NTXSLOTTP_TRACE("NTXSlotTrustPoints::NTXSlotTrustPoints(NTXSlotTrustPoints&)");
  std::unique_ptr<NTXSlotManager> slot(other.d_slotManager->duplicate());
  d_provider = other.d_provider->duplicate();
  d_slotManager = slot.release();
}

NTXSlotTrustPoints::~NTXSlotTrustPoints() {
  NTXSLOTTP_TRACE("NTXSlotTrustPoints::~NTXSlotTrustPoints()");
  delete d_slotManager;
  delete d_provider;
}

NTXDataSource* NTXSlotTrustPoints::duplicate() const {
  NTXSLOTTP_TRACE("NTXSlotTrustPoints::duplicate()");
  return new NTXSlotTrustPoints(*this);
}

NTXASNCertificateContainer* NTXSlotTrustPoints::getCACertificates(const NTXASNx500Name& name) {
  NTXSLOTTP_TRACE("NTXSlotTrustPoints::getCACertificates()");
  std::unique_ptr<NTXASNCertificateContainer> result(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  NTXASNBuffer der;
  // An empty name encodes as a bare SEQUENCE header, 30 00, which is 2 bytes; a name with just the
  // common name A takes 14. If write fails, empty is false and the search goes by subject.
  const bool empty = name.write(der) == 0 && der.get_length() == 2;
  const NTXSlotManager::CertMultiIndex index =
      empty ? NTXSlotManager::CERT_INDEX_ALL : NTXSlotManager::CERT_INDEX_SUBJECT_NAME;
  std::unique_ptr<NTXCertItemContainer> items(d_slotManager->getItems(index, name, 0));
  // The copies do not depend on items, which is freed on return. If a certificate makes this
  // throw, both lists are freed and the caller gets no partial result.
  ntxAppendSelfSignedCopies(*items, d_provider, *result);
  return result.release();
}

NTXASNCertificateContainer* NTXSlotTrustPoints::getUserCertificates(const NTXASNx500Name&) {
  NTXSLOTTP_TRACE("NTXSlotTrustPoints::getUserCertificates()");
  return new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
}

NTXASNCRLContainer* NTXSlotTrustPoints::getARLs(const NTXASNx500Name&) {
  NTXSLOTTP_TRACE("NTXSlotTrustPoints::getARLs()");
  return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
}

NTXASNCRLContainer* NTXSlotTrustPoints::getCRLs(const NTXASNx500Name&) {
  NTXSLOTTP_TRACE("NTXSlotTrustPoints::getCRLs()");
  return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
}

NTXASNCRLContainer* NTXSlotTrustPoints::getViaURI(const NTXString&) { return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER); }

// The reference is valid only as long as this object. A login made through it also holds for later
// getCACertificates calls.
NTXSlotManager& NTXSlotTrustPoints::getSlotManager() { return *d_slotManager; }

NTXString NTXSlotTrustPoints::getClassName() { return "NTXSlotTrustPoints"; }
NTXString NTXSlotTrustPoints::getInstanceName() const { return getClassName(); }
bool NTXSlotTrustPoints::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataSource::isKindOf(name);
}
