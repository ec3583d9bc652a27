// NTXDIRDataSource.
#include "kit/core/keystore/ntxdirdatasrc.h"

#include <memory>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

// Answers the certificate and revocation list look-ups of a data source by passing each one to a
// directory manager. The manager sits in a Holder whose destructor deletes it, so destroying the
// source frees both. The look-ups follow both pointers without a check, which relies on the public
// constructor refusing a null manager.
struct NTXDIRDataSource::Holder {
  explicit Holder(NTXDIRManager* m) : manager(m) {}
  ~Holder() { delete manager; }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  NTXDIRManager* manager;  // owned
};

namespace {
const char kSource[] = "ntxdirdatasrc";
}

// Declares a local named sentry, so it can stand only once in a scope; __LINE__ gives the line
// where the macro is used.
#define NTXDIRSRC_TRACE(name) NTXTraceSentry sentry(kSource, __LINE__, NTXTRACE_COMP_SSL, name)

NTXDIRDataSource::NTXDIRDataSource(NTXDIRManager* manager) : dirManager(nullptr) {
  NTXDIRSRC_TRACE("NTXDIRDataSource::ctor");
  // The Holder starts empty, so a failed allocation or the throw below deletes no manager;
  // ownership passes only with the assignment after the check.
  std::unique_ptr<Holder> holder(new Holder(nullptr));
  if (!manager) throw NTXException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "dirMgrPtr is NULL");
  holder->manager = manager;
  // Released last, since the unique_ptr would otherwise delete the Holder that the member points
  // to.
  dirManager = holder.release();
}

// The manager is duplicated, not shared: two sources with one manager would both delete it.
NTXDIRDataSource::NTXDIRDataSource(const NTXDIRDataSource& other)
    : NTXDataSource(other), dirManager(new Holder(other.dirManager->manager->duplicate())) {}

NTXDIRDataSource::~NTXDIRDataSource() {
  NTXDIRSRC_TRACE("NTXDIRDataSource::dtor");
  delete dirManager;
}

NTXDataSource* NTXDIRDataSource::duplicate() const {
  NTXDIRSRC_TRACE("duplicate");
  return new NTXDIRDataSource(*this);
}

NTXASNCertificateContainer* NTXDIRDataSource::getCACertificates(const NTXASNx500Name& name) {
  NTXDIRSRC_TRACE("getCACertificates");
  return dirManager->manager->getCACertificates(name);
}

NTXASNCertificateContainer* NTXDIRDataSource::getUserCertificates(const NTXASNx500Name& name) {
  NTXDIRSRC_TRACE("getUserCertificates");
  return dirManager->manager->getUserCertificates(name);
}

NTXASNCRLContainer* NTXDIRDataSource::getCRLs(const NTXASNx500Name& name) {
  NTXDIRSRC_TRACE("getCRLs");
  return dirManager->manager->getCRLs(name);
}

NTXASNCRLContainer* NTXDIRDataSource::getARLs(const NTXASNx500Name& name) {
  NTXDIRSRC_TRACE("getARLs");
  return dirManager->manager->getARLs(name);
}

NTXASNCRLContainer* NTXDIRDataSource::getViaURI(const NTXString& uri) {
  NTXDIRSRC_TRACE("getViaURI");
  return dirManager->manager->getViaURI(uri);
}

NTXString NTXDIRDataSource::getClassName() { return "NTXDIRDataSource"; }
NTXString NTXDIRDataSource::getInstanceName() const { return getClassName(); }
bool NTXDIRDataSource::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataSource::isKindOf(name);
}
