// NTXCspTrustPoints.
#include "kit/core/keystore/ntxcsptrustpoints.h"

#include <memory>

#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/keystore/ntxselfsignedcopies.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
// Serves a CSP certificate store as a source of trust points, with non-empty answers only for CA
// certificates. A look-up asks the manager for the certificates of the subject, then passes them
// with the provider to ntxAppendSelfSignedCopies, which fills the list handed to the caller.
// Manager and provider are the object's own duplicates, made at construction and deleted with it.
const char kSource[] = "ntxcsptrustpoints";
const unsigned kCapi = NTXTRACE_COMP_CAPI;
}  // namespace

// Declares a local named sentry, so a scope can use it only once; __LINE__ gives the line of use.
#define NTXCSPTP_TRACE(name) NTXTraceSentry sentry(kSource, __LINE__, kCapi, name)

NTXCspTrustPoints::NTXCspTrustPoints(const NTXCspManager& manager, const NTXKRYAlgorithmFactory* provider)
    : d_manager(nullptr), d_provider(nullptr) {
  NTXCSPTP_TRACE("NTXCspTrustPoints::NTXCspTrustPoints()");
  std::unique_ptr<NTXCspManager> m(manager.duplicate());
  // m guards the manager's duplicate here: if this line throws, the destructor does not run for
  // the half-built object, and only m can free it.
  d_provider = (provider ? *provider : NTXKRYUtility::getDefaultAlgorithmFactory()).duplicate();
  d_manager = m.release();
}

NTXCspTrustPoints::NTXCspTrustPoints(const NTXCspTrustPoints& other)
    : NTXDataSource(other), d_manager(nullptr), d_provider(nullptr) {
  NTXCSPTP_TRACE("NTXCspTrustPoints::NTXCspTrustPoints(NTXCspTrustPoints&)");
  std::unique_ptr<NTXCspManager> m(other.d_manager->duplicate());
  d_provider = other.d_provider->duplicate();
  d_manager = m.release();
}

NTXCspTrustPoints::~NTXCspTrustPoints() {
  NTXCSPTP_TRACE("NTXCspTrustPoints::~NTXCspTrustPoints()");
  delete d_manager;
  delete d_provider;
}

NTXDataSource* NTXCspTrustPoints::duplicate() const {
  NTXCSPTP_TRACE("NTXCspTrustPoints::duplicate()");
  return new NTXCspTrustPoints(*this);
}

NTXASNCertificateContainer* NTXCspTrustPoints::getCACertificates(const NTXASNx500Name& name) {
  NTXCSPTP_TRACE("NTXCspTrustPoints::getCACertificates()");
  std::unique_ptr<NTXASNCertificateContainer> result(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  std::unique_ptr<NTXCertItemContainer> items(d_manager->getItems(NTXDataStore::CERT_INDEX_SUBJECT_NAME, name));
  // Both lists stay guarded until this returns, so a failure in decoding or in the signature test
  // frees them on its way to the caller.
  ntxAppendSelfSignedCopies(*items, d_provider, *result);
  return result.release();
}

NTXASNCertificateContainer* NTXCspTrustPoints::getUserCertificates(const NTXASNx500Name&) {
  NTXCSPTP_TRACE("NTXCspTrustPoints::getUserCertificates()");
  return new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
}

NTXASNCRLContainer* NTXCspTrustPoints::getCRLs(const NTXASNx500Name&) {
  NTXCSPTP_TRACE("NTXCspTrustPoints::getCRLs()");
  return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
}

NTXASNCRLContainer* NTXCspTrustPoints::getARLs(const NTXASNx500Name&) {
  NTXCSPTP_TRACE("NTXCspTrustPoints::getARLs()");
  return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
}

NTXASNCRLContainer* NTXCspTrustPoints::getViaURI(const NTXString&) { return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER); }

// Lends the owned duplicate; the reference is dead once this object is deleted.
NTXCspManager& NTXCspTrustPoints::getCspManager() { return *d_manager; }

NTXString NTXCspTrustPoints::getClassName() { return "NTXCspTrustPoints"; }
NTXString NTXCspTrustPoints::getInstanceName() const { return getClassName(); }
bool NTXCspTrustPoints::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataSource::isKindOf(name);
}
