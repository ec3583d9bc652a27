#include "kit/keymgmt/ldapdatasrc.h"

#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
// The source traces under the kit's component 0x40, not the library's.
constexpr unsigned kComponent = 0x40;
}  // namespace

#define LDS_SCOPE(text) NTXTraceSentry ldsSentry_(NTX_SRC, __LINE__, kComponent, text)

LDAPDataSource::LDAPDataSource(NTXDIRManager* dirManager) : d_holder(new Holder{dirManager}) {
  LDS_SCOPE("LDAPDataSource::LDAPDataSource()");
  if (!dirManager) {
    delete d_holder;
    throw NTXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "dirMgrPtr is NULL");
  }
}

LDAPDataSource::LDAPDataSource(const LDAPDataSource& other)
    : NTXDataSource(), d_holder(new Holder{other.d_holder->manager->duplicate()}) {}

LDAPDataSource::~LDAPDataSource() {
  LDS_SCOPE("LDAPDataSource::~LDAPDataSource()");
  delete d_holder->manager;
  delete d_holder;
}

NTXDataSource* LDAPDataSource::duplicate() const {
  LDS_SCOPE("LDAPDataSource::duplicate()");
  return new LDAPDataSource(*this);
}

NTXASNCertificateContainer* LDAPDataSource::getCACertificates(const NTXASNx500Name& name) {
  LDS_SCOPE("LDAPDataSource::getCACertificates()");
  return d_holder->manager->getCACertificates(name);
}

NTXASNCertificateContainer* LDAPDataSource::getUserCertificates(const NTXASNx500Name& name) {
  LDS_SCOPE("LDAPDataSource::getUserCertificates()");
  return d_holder->manager->getUserCertificates(name);
}

NTXASNCRLContainer* LDAPDataSource::getARLs(const NTXASNx500Name& name) {
  LDS_SCOPE("LDAPDataSource::getARLs()");
  return d_holder->manager->getARLs(name);
}

NTXASNCRLContainer* LDAPDataSource::getCRLs(const NTXASNx500Name& name) {
  LDS_SCOPE("LDAPDataSource::getCRLs()");
  return d_holder->manager->getCRLs(name);
}

NTXASNCRLContainer* LDAPDataSource::getViaURI(const NTXString& uri) {
  LDS_SCOPE("LDAPDataSource::getViaURI()");
  return d_holder->manager->getViaURI(uri);
}

bool LDAPDataSource::isKindOf(const NTXString& name) const {
  LDS_SCOPE("LDAPDataSource::isKindOf()");
  return name.compare("LDAPDataSource") == 0 || NTXDataSource::isKindOf(name);
}

NTXString LDAPDataSource::getInstanceName() const {
  LDS_SCOPE("LDAPDataSource::getInstanceName()");
  return getClassName();
}

NTXString LDAPDataSource::getClassName() { return NTXString("LDAPDataSource"); }
