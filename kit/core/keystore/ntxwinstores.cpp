// The Windows store front ends: connect operations, exceptions, the CryptoAPI
// certificate source and the CNG store.
#include "kit/core/keystore/ntxwinstores.h"

#include <cstdio>
#include <memory>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

// Loads a plug-in library, hands its entry function a connect-info object and casts the pointer it
// returns to a manager, once for CryptoAPI and once for CNG. The exceptions can add a formatted
// return code to their message, and kind checks compare class-name strings. The certificate source
// reaches its CSP manager through a small heap holder, asks it for certificate items and decodes
// each one into an owning container, while its revocation-list calls give back empty containers.
// Copying a source duplicates the manager as well, because each source deletes its own.
const char kCapiManager[] = "ntxcapimanager";
const char kCapiSource[] = "ntxcapidatasource";
const char kCngManager[] = "ntxmscngmanager";
constexpr unsigned kCng = 0x2000;  // the CNG trace component

}  // namespace

// ---- CryptoAPI

NTXString NTXCAPIConnectInfo::getClassName() { return "NTXCAPIConnectInfo"; }
NTXString NTXCAPIConnectInfo::getInstanceName() const { return getClassName(); }
// Matches the exact class name; there is no base class to pass the question to.
bool NTXCAPIConnectInfo::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

NTXCAPIManager::~NTXCAPIManager() {}
NTXString NTXCAPIManager::getClassName() { return "NTXCAPIManager"; }
NTXString NTXCAPIManager::getInstanceName() const { return getClassName(); }
bool NTXCAPIManager::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

NTXCAPIManager* NTXCAPIManager::connectCAPI() {
  NTXTraceSentry sentry(kCapiManager, __LINE__, NTXTRACE_COMP_CAPI, "connectCAPI");
  NTXCAPIConnectInfo info;
  // The info object lives on this stack frame, so the pointer given to the entry is good for the
  // length of that call and no longer.
  libraryFunction entry = NTXLibraryManager::loadLibrary("ntx8msca", "");
  if (!entry) throw NTXCAPIException(kCapiManager, __LINE__, NTXCAPI_ERR_CONNECT_FAILED, "ntx8msca");
  void* manager = entry(&info);
  if (!manager) throw NTXCAPIException(kCapiManager, __LINE__, NTXCAPI_ERR_CONNECT_FAILED, "connect failed");
  // A cast from void* adjusts nothing, so the plug-in must have converted its object to
  // NTXCAPIManager* before returning it as void*; a pointer to some other base would be misread
  // here.
  return static_cast<NTXCAPIManager*>(manager);
}

NTXCAPIException::NTXCAPIException(const NTXString& file, int line, int code, const NTXString& message)
    : NTXException(file, line, code, message) {}

NTXCAPIException::NTXCAPIException(const NTXString& file, int line, int code, const NTXString& message, int rc)
    : NTXException(file, line, code, message, rc) {
  // The fixed part is 21 characters and the digits are 8, so with the NUL 30 of the 48 bytes are
  // used. An rc of 5 gives "rc=0x00000005" and -1 gives "rc=0xffffffff".
  char text[48];
  std::snprintf(text, sizeof text, " returned value rc=0x%.8x", static_cast<unsigned>(rc));
  setMessage(message + text);
}

NTXCAPIException::NTXCAPIException(const NTXCAPIException& other) : NTXException(other) {}
NTXCAPIException::~NTXCAPIException() {}
NTXString NTXCAPIException::getClassName() { return "NTXCAPIException"; }
NTXString NTXCAPIException::getInstanceName() const { return getClassName(); }
bool NTXCAPIException::isKindOf(const NTXString& name) const {
  // Falls back to the base class, so a handler asking for the base kind also recognises this
  // exception.
  return name.compare(getClassName()) == 0 || NTXException::isKindOf(name);
}

// Has no destructor, so deleting a Holder does not delete the manager; the data source's
// destructor has to do both.
struct NTXCAPIDataSource::Holder {
  NTXCspManager* manager;  // owned
};

// A macro rather than a function, so that __LINE__ is the line of the caller and the sentry lives
// until the caller's scope ends.
#define NTXCAPISRC_TRACE(name) NTXTraceSentry sentry(kCapiSource, __LINE__, NTXTRACE_COMP_SSL, name)

NTXCAPIDataSource::NTXCAPIDataSource(NTXCspManager* manager) : d_holder(nullptr) {
  NTXCAPISRC_TRACE("NTXCAPIDataSource::ctor");
  // The holder is allocated before the manager is taken over. If this allocation throws, the
  // manager still belongs to the caller.
  std::unique_ptr<Holder> h(new Holder{nullptr});
  if (!manager) throw NTXException(kCapiSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "mgrPtr is NULL");
  h->manager = manager;
  d_holder = h.release();
}

NTXCAPIDataSource::NTXCAPIDataSource(const NTXCAPIDataSource& other) : NTXDataSource(other), d_holder(nullptr) {
  // The destructor does not run when a constructor throws, so the duplicate stays guarded until
  // the new holder has it.
  std::unique_ptr<NTXCspManager> copy(other.d_holder->manager->duplicate());
  d_holder = new Holder{copy.get()};
  copy.release();
}

NTXCAPIDataSource::~NTXCAPIDataSource() {
  NTXCAPISRC_TRACE("NTXCAPIDataSource::dtor");
  // The manager goes first, since it is reached through the holder.
  delete d_holder->manager;
  delete d_holder;
}

NTXDataSource* NTXCAPIDataSource::duplicate() const {
  NTXCAPISRC_TRACE("NTXCAPIDataSource::duplicate");
  return new NTXCAPIDataSource(*this);
}

NTXASNCertificateContainer* NTXCAPIDataSource::getCACertificates(const NTXASNx500Name& name) {
  NTXCAPISRC_TRACE("NTXCAPIDataSource::getCACertificates");
  std::unique_ptr<NTXASNCertificateContainer> out(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  NTXASNBuffer text;
  if (int rc = name.get_value_UTF8(text)) throw NTXASNException(kCapiSource, __LINE__, rc, "");
  // A name whose text is 0 or 1 bytes long counts as empty and selects all certificates; from 2
  // bytes on, the lookup is by subject.
  const NTXDataStore::CertMultiIndex index =
      text.get_length() > 1 ? NTXDataStore::CERT_INDEX_SUBJECT_NAME : NTXDataStore::CERT_INDEX_ALL;
  std::unique_ptr<NTXCertItemContainer> items(d_holder->manager->getItems(index, name));
  // Each item popped belongs to this loop, which frees it after its certificate is decoded. A
  // decoding failure throws and drops the certificates gathered so far, so callers get a full list
  // or none.
  while (NTXCertItem* raw = items->pop_front()) {
    std::unique_ptr<NTXCertItem> item(raw);
    std::unique_ptr<NTXASNx509Certificate> cert(new NTXASNx509Certificate);
    NTXASNUtility::setDEREncoding(item->getCertificateDER().get(), *cert);
    out->push_back(cert.release());
  }
  return out.release();
}

NTXASNCertificateContainer* NTXCAPIDataSource::getUserCertificates(const NTXASNx500Name& name) {
  NTXCAPISRC_TRACE("NTXCAPIDataSource::getUserCertificates");
  // The manager's items are not sorted into CA and user certificates here, so both calls give the
  // same answer for a name.
  return getCACertificates(name);
}

NTXASNCRLContainer* NTXCAPIDataSource::getCRLs(const NTXASNx500Name&) {
  NTXCAPISRC_TRACE("NTXCAPIDataSource::getCRLs");
  // The caller receives a new container to delete, not null, even though there is nothing to list.
  return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
}

NTXASNCRLContainer* NTXCAPIDataSource::getARLs(const NTXASNx500Name& name) {
  NTXCAPISRC_TRACE("NTXCAPIDataSource::getARLs");
  return getCRLs(name);
}

NTXASNCRLContainer* NTXCAPIDataSource::getViaURI(const NTXString&) { return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER); }

NTXString NTXCAPIDataSource::getClassName() { return "NTXCAPIDataSource"; }
NTXString NTXCAPIDataSource::getInstanceName() const { return getClassName(); }
bool NTXCAPIDataSource::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataSource::isKindOf(name);
}

// ---- CNG

NTXString NTXMSCNGConnectInfo::getClassName() { return "NTXMSCNGConnectInfo"; }
NTXString NTXMSCNGConnectInfo::getInstanceName() const { return getClassName(); }
bool NTXMSCNGConnectInfo::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

NTXMSCNGManager::~NTXMSCNGManager() {}
NTXString NTXMSCNGManager::getClassName() { return "NTXMSCNGManager"; }
NTXString NTXMSCNGManager::getInstanceName() const { return getClassName(); }
bool NTXMSCNGManager::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

NTXMSCNGManager* NTXMSCNGManager::connectMSCNG() {
  NTXTraceSentry sentry(kCngManager, __LINE__, kCng, "connectMSCNG");
  NTXMSCNGConnectInfo info;
  libraryFunction entry = NTXLibraryManager::loadLibrary("ntx8mscng", "");
  if (!entry) throw NTXMSCNGException(kCngManager, __LINE__, NTXMSCNG_ERR_CONNECT_FAILED, "ntx8mscng");
  void* manager = entry(&info);
  if (!manager) throw NTXMSCNGException(kCngManager, __LINE__, NTXMSCNG_ERR_CONNECT_FAILED, "connect failed");
  // The same rule as in connectCAPI holds: the entry must return its object as NTXMSCNGManager*
  // before the conversion to void*.
  return static_cast<NTXMSCNGManager*>(manager);
}

NTXMSCNGException::NTXMSCNGException(const NTXString& file, int line, int code, const NTXString& message)
    : NTXException(file, line, code, message) {}

NTXMSCNGException::NTXMSCNGException(const NTXString& file, int line, int code, const NTXString& message, int rc)
    : NTXException(file, line, code, message, rc) {
  char text[48];
  // Unlike the CryptoAPI text, this has a space after the equals sign and no padding: an rc of 5
  // gives "rc= 5".
  std::snprintf(text, sizeof text, " returned value rc= %x", static_cast<unsigned>(rc));
  setMessage(message + text);
}

NTXMSCNGException::NTXMSCNGException(const NTXMSCNGException& other) : NTXException(other) {}
NTXMSCNGException::~NTXMSCNGException() {}
NTXString NTXMSCNGException::getClassName() { return "NTXMSCNGException"; }
NTXString NTXMSCNGException::getInstanceName() const { return getClassName(); }
bool NTXMSCNGException::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXException::isKindOf(name);
}

NTXMSCNGDataStore::NTXMSCNGDataStore(const NTXCspManager& manager) : NTXCspDataStore(manager) {}
NTXMSCNGDataStore::~NTXMSCNGDataStore() {}
NTXString NTXMSCNGDataStore::getClassName() { return "NTXMSCNGDataStore"; }
NTXString NTXMSCNGDataStore::getInstanceName() const { return getClassName(); }
// Does not ask the base class, so a check for the name of NTXCspDataStore fails on this store even
// though it derives from it.
bool NTXMSCNGDataStore::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }
