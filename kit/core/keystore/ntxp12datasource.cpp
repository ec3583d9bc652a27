// NTXP12DataSource.
#include "kit/core/keystore/ntxp12datasource.h"

#include <memory>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
const char kSource[] = "ntxp12datasource";
const unsigned kSsl = NTXTRACE_COMP_SSL;
}  // namespace

#define NTXP12SRC_TRACE(name) NTXTraceSentry sentry(kSource, __LINE__, kSsl, name)

// The source works on its own duplicate, so the caller keeps ownership of the store it passed in.
NTXP12DataSource::NTXP12DataSource(const NTXDataStore& store) : dataStore(nullptr) {
  NTXP12SRC_TRACE("NTXP12DataSource::ctor");
  dataStore = store.duplicate();
}

// Duplicates again instead of sharing the pointer, because each destructor deletes its dataStore
// and a shared one would be deleted twice.
NTXP12DataSource::NTXP12DataSource(const NTXP12DataSource& other)
    : NTXDataSource(other), dataStore(other.dataStore->duplicate()) {}

NTXP12DataSource::~NTXP12DataSource() {
  NTXP12SRC_TRACE("NTXP12DataSource::dtor");
  delete dataStore;
}

NTXDataSource* NTXP12DataSource::duplicate() const {
  NTXP12SRC_TRACE("duplicate");
  return new NTXP12DataSource(*this);
}

// Gets matching items from the store and decodes each one's DER into a new certificate; the caller
// owns the returned container.
NTXASNCertificateContainer* NTXP12DataSource::getCACertificates(const NTXASNx500Name& name) {
  NTXP12SRC_TRACE("getCACertificates");
  std::unique_ptr<NTXASNCertificateContainer> out(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  NTXASNBuffer text;
  if (int rc = name.get_value_UTF8(text)) throw NTXASNException(kSource, __LINE__, rc, "");
  try {
    // The length of the name's text picks the index: 0 or 1 selects every item, 2 or more searches
    // by subject.
    const NTXDataStore::CertMultiIndex index =
        text.get_length() <= 1 ? NTXDataStore::CERT_INDEX_ALL : NTXDataStore::CERT_INDEX_SUBJECT_NAME;
    std::unique_ptr<NTXCertItemContainer> items(dataStore->getItems(index, name));
    // Each popped item is held by a unique_ptr, so it is freed after its pass and also when
    // decoding throws.
    while (NTXCertItem* raw = items->pop_front()) {
      std::unique_ptr<NTXCertItem> item(raw);
      std::unique_ptr<NTXASNx509Certificate> cert(new NTXASNx509Certificate);
      NTXASNUtility::setDEREncoding(item->getCertificateDER().get(), *cert);
      out->push_back(cert.release());
    }
  } catch (const NTXException& e) {
    // Building a new exception drops any derived type, which a bare throw would keep.
    throw NTXException(e.getFile(), e.getLine(), e.getError(), e.getMessage());
  }
  return out.release();
}

// No distinction is made between user and CA certificates: both calls give the same list.
NTXASNCertificateContainer* NTXP12DataSource::getUserCertificates(const NTXASNx500Name& name) {
  NTXP12SRC_TRACE("getUserCertificates");
  return getCACertificates(name);
}

NTXASNCRLContainer* NTXP12DataSource::getCRLs(const NTXASNx500Name&) {
  NTXP12SRC_TRACE("getCRLs");
  return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
}

NTXASNCRLContainer* NTXP12DataSource::getARLs(const NTXASNx500Name& name) {
  NTXP12SRC_TRACE("getARLs");
  return getCRLs(name);
}

NTXASNCRLContainer* NTXP12DataSource::getViaURI(const NTXString&) { return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER); }

NTXString NTXP12DataSource::getClassName() { return "NTXP12DataSource"; }
NTXString NTXP12DataSource::getInstanceName() const { return getClassName(); }
// The base class is asked too, so names it accepts also match.
bool NTXP12DataSource::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataSource::isKindOf(name);
}
