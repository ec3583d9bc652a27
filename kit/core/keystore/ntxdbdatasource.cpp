// NTXDBDataSource and NTXDBTrustPoints.
#include "kit/core/keystore/ntxdbdatasource.h"

#include <memory>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdbtrustpoints.h"
#include "kit/core/kry/ntxkryutility.h"

namespace {

template <class T>
T* copyOf(const NTXASNObject& o) {
  std::unique_ptr<T> c(new T(NTXASN_ORDINARY));
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(o).get(), *c);
  return c.release();
}

long flagsOf(const NTXASNKeyRecord& r, const char* source, int line) {
  long mask = 0;
  const int rc = r.flags.get_value(mask);
  if (rc != 0) throw NTXASNException(source, line, rc, "");
  return mask;
}

// The trusted key records of a subject: their certificates, filtered by keep.
template <class Keep>
NTXASNCertificateContainer* trustedOf(NTXDBManager& m, const NTXASNx500Name& subject, const char* source,
                                      Keep keep) {
  std::unique_ptr<NTXASNCertificateContainer> out(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  if (!m.isKeyEnabled()) return out.release();
  std::unique_ptr<NTXASNKeyRecordContainer> records(m.getKeyByIndex(DBKEY_MULTI_SUBJECT_NAME, subject));
  for (uint64_t i = 0; records && i < records->size(); ++i) {
    const NTXASNKeyRecord& r = *static_cast<const NTXASNKeyRecord*>((*records)[i]);
    if ((flagsOf(r, source, __LINE__) & 1) == 0) continue;
    const NTXASNx509Certificate& cert = r.getCertificate();
    if (!keep(cert)) continue;
    out->push_back(copyOf<NTXASNx509Certificate>(cert));
  }
  return out.release();
}

NTXASNCRLContainer* emptyCRLs() { return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER); }

}  // namespace

// ---- NTXDBDataSource

NTXDBDataSource::NTXDBDataSource(const NTXDBManager& manager) : dbManager(manager.duplicate()) {}
NTXDBDataSource::NTXDBDataSource(const NTXDBDataSource& other)
    : NTXDataSource(other), dbManager(other.dbManager->duplicate()) {}
NTXDBDataSource::~NTXDBDataSource() { delete dbManager; }
NTXDataSource* NTXDBDataSource::duplicate() const { return new NTXDBDataSource(*this); }
NTXDBManager& NTXDBDataSource::getDBManager() { return *dbManager; }

NTXString NTXDBDataSource::getClassName() { return "NTXDBDataSource"; }
NTXString NTXDBDataSource::getInstanceName() const { return getClassName(); }
bool NTXDBDataSource::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataSource::isKindOf(name);
}

NTXASNCertificateContainer* NTXDBDataSource::getCACertificates(const NTXASNx500Name& name) {
  return trustedOf(*dbManager, name, "ntxdbdatasource", [](const NTXASNx509Certificate&) { return true; });
}

NTXASNCertificateContainer* NTXDBDataSource::getUserCertificates(const NTXASNx500Name& name) {
  return getCACertificates(name);
}

NTXASNCRLContainer* NTXDBDataSource::getCRLs(const NTXASNx500Name& name) {
  std::unique_ptr<NTXASNCRLContainer> out(emptyCRLs());
  if (!dbManager->isCRLEnabled()) return out.release();
  std::unique_ptr<NTXASNCRLRecordContainer> records(dbManager->getCRLByIndex(DBCRL_MULTI_ISSUER_NAME, name));
  for (uint64_t i = 0; records && i < records->size(); ++i)
    out->push_back(copyOf<NTXASNCertificateList>(static_cast<const NTXASNCRLRecord*>((*records)[i])->crl));
  return out.release();
}

NTXASNCRLContainer* NTXDBDataSource::getARLs(const NTXASNx500Name& name) { return getCRLs(name); }

NTXASNCRLContainer* NTXDBDataSource::getViaURI(const NTXString&) { return emptyCRLs(); }

// ---- NTXDBTrustPoints

NTXDBTrustPoints::NTXDBTrustPoints(const NTXDBManager& manager) : dbManager(manager.duplicate()) {}
NTXDBTrustPoints::NTXDBTrustPoints(const NTXDBTrustPoints& other)
    : NTXDataSource(other), dbManager(other.dbManager->duplicate()) {}
NTXDBTrustPoints::~NTXDBTrustPoints() { delete dbManager; }
NTXDataSource* NTXDBTrustPoints::duplicate() const { return new NTXDBTrustPoints(*this); }

NTXString NTXDBTrustPoints::getClassName() { return "NTXDBTrustPoints"; }
NTXString NTXDBTrustPoints::getInstanceName() const { return getClassName(); }
bool NTXDBTrustPoints::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataSource::isKindOf(name);
}

NTXASNCertificateContainer* NTXDBTrustPoints::getCACertificates(const NTXASNx500Name& subject) {
  return trustedOf(*dbManager, subject, "ntxdbtrustpoints",
                   [](const NTXASNx509Certificate& cert) { return NTXKRYUtility::isSelfSigned(cert, nullptr); });
}

NTXASNCertificateContainer* NTXDBTrustPoints::getUserCertificates(const NTXASNx500Name&) {
  return new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
}
NTXASNCRLContainer* NTXDBTrustPoints::getCRLs(const NTXASNx500Name&) { return emptyCRLs(); }
NTXASNCRLContainer* NTXDBTrustPoints::getARLs(const NTXASNx500Name&) { return emptyCRLs(); }
NTXASNCRLContainer* NTXDBTrustPoints::getViaURI(const NTXString&) { return emptyCRLs(); }
