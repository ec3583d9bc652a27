// NTXPKCS11DataSource.
#include "kit/core/keystore/ntxpkcs11datasource.h"

#include <memory>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/runtime/ntxutility.h"

struct NTXPKCS11DataSourceHolder {
  NTXSlotManager* slotManager;  // owned
};

namespace {
const char kSource[] = "ntxpkcs11datasource";
const unsigned kSsl = NTXTRACE_COMP_SSL;

// Records why a certificate answer ended early and how many certificates it holds.
void traceFailure(const NTXString& what, size_t returned, int line) {
  const NTXString text = "NTXPKCS11DataSource::getCACertificates: " + what + "; " +
                         NTXUtility::numToString(static_cast<unsigned long>(returned)) + " certificates returned";
  ntxdiag_text(kSsl, NTXTRACE_TYPE_EXCEPTION, kSource, line, text.c_str());
}
}  // namespace

#define NTXP11SRC_TRACE(name) NTXTraceSentry sentry(kSource, __LINE__, kSsl, name)

NTXPKCS11DataSource::NTXPKCS11DataSource(NTXSlotManager* slotManager) : d_holder(nullptr) {
  NTXP11SRC_TRACE("NTXPKCS11DataSource::ctor");
  if (!slotManager) throw NTXException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "mgrPtr is NULL");
  d_holder = new NTXPKCS11DataSourceHolder{slotManager};
}

NTXPKCS11DataSource::NTXPKCS11DataSource(const NTXPKCS11DataSource& other) : NTXDataSource(other), d_holder(nullptr) {
  std::unique_ptr<NTXSlotManager> copy(other.d_holder->slotManager->duplicate());
  d_holder = new NTXPKCS11DataSourceHolder{copy.get()};
  copy.release();
}

NTXPKCS11DataSource::~NTXPKCS11DataSource() {
  NTXP11SRC_TRACE("NTXPKCS11DataSource::dtor");
  delete d_holder->slotManager;
  delete d_holder;
}

NTXDataSource* NTXPKCS11DataSource::duplicate() const {
  NTXP11SRC_TRACE("NTXPKCS11DataSource::duplicate");
  return new NTXPKCS11DataSource(*this);
}

NTXASNCertificateContainer* NTXPKCS11DataSource::getCACertificates(const NTXASNx500Name& name) {
  NTXP11SRC_TRACE("NTXPKCS11DataSource::getCACertificates");
  std::unique_ptr<NTXASNCertificateContainer> out(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  try {
    NTXASNBuffer text;
    if (int rc = name.get_value_UTF8(text)) throw NTXASNException(kSource, __LINE__, rc, "");
    const NTXSlotManager::CertMultiIndex index =
        text.get_length() > 1 ? NTXSlotManager::CERT_INDEX_SUBJECT_NAME : NTXSlotManager::CERT_INDEX_ALL;
    std::unique_ptr<NTXCertItemContainer> items(d_holder->slotManager->getItems(index, name, 0));
    while (NTXCertItem* raw = items->pop_front()) {
      std::unique_ptr<NTXCertItem> item(raw);
      std::unique_ptr<NTXASNx509Certificate> cert(new NTXASNx509Certificate);
      NTXASNUtility::setDEREncoding(item->getCertificateDER().get(), *cert);
      out->push_back(cert.release());
    }
  } catch (const NTXException& e) {
    // What came before the failure is the answer; the failure is not lost in silence.
    traceFailure(e.getInstanceName() + " " + NTXUtility::numToString(e.getError()) + " " + e.getMessage(),
                 out->size(), __LINE__);
  } catch (...) {
    // Any other failure (the module's own, memory) ends the answer the same way.
    traceFailure("exception of another kind", out->size(), __LINE__);
  }
  return out.release();
}

NTXASNCertificateContainer* NTXPKCS11DataSource::getUserCertificates(const NTXASNx500Name& name) {
  NTXP11SRC_TRACE("NTXPKCS11DataSource::getUserCertificates");
  return getCACertificates(name);
}

NTXASNCRLContainer* NTXPKCS11DataSource::getCRLs(const NTXASNx500Name&) {
  NTXP11SRC_TRACE("NTXPKCS11DataSource::getCRLs");
  return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
}

NTXASNCRLContainer* NTXPKCS11DataSource::getARLs(const NTXASNx500Name& name) {
  NTXP11SRC_TRACE("NTXPKCS11DataSource::getARLs");
  return getCRLs(name);
}

NTXASNCRLContainer* NTXPKCS11DataSource::getViaURI(const NTXString&) { return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER); }

NTXString NTXPKCS11DataSource::getClassName() { return "NTXPKCS11DataSource"; }
NTXString NTXPKCS11DataSource::getInstanceName() const { return getClassName(); }
bool NTXPKCS11DataSource::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataSource::isKindOf(name);
}
