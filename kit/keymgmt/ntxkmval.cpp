/*
 * Builds the kit's validation managers over an open database or a bare key-database manager, and
 * checks single certificates and caller-supplied chains with them. The two builders collect trust,
 * certificate and CRL sources in a Sources object and pass its sets to managerOf, which puts an
 * X.509 and a PKIX validator into one manager. The KMCMS_ValidateCert overloads report failure by
 * throwing, while KMCMS_ValidateCertChain turns exceptions into return codes and is what the
 * exported C function calls. The builders return null while there is no algorithm factory, so the
 * library's provider must be set up first.
 */
#include "kit/keymgmt/ntxkmval.h"

#include <memory>
#include <vector>

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxdbdatasource.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxdbtrustpoints.h"
#include "kit/core/keystore/ntxp12datasource.h"
#include "kit/core/keystore/ntxpkcs11datasource.h"
#include "kit/core/keystore/ntxslotmanager.h"
#include "kit/core/keystore/ntxslottrustpoints.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/val/ntxtrustpoints.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/core/val/ntxvalmethod.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmframe.h"

namespace {

// The sources made for one manager, released when it exists.
struct Sources {
  std::vector<std::unique_ptr<NTXDataSource>> owned;
  NTXDataSourceSet trust, certs, crls;
  // Takes ownership of s, while the set holds a plain pointer. Add a source once only: the same
  // pointer added to two sets would be deleted twice, so addDatabase makes one NTXDBDataSource for
  // certs and another for crls.
  void add(NTXDataSourceSet& set, NTXDataSource* s) {
    owned.emplace_back(s);
    set.insert(s);
  }
};

// Null sources give both methods null sets. pkixFirst only swaps the order in which the two
// validators are made and inserted; both are present either way.
NTXVALManager* managerOf(const Sources* s, bool pkixFirst) {
  const NTXKRYAlgorithmFactory* factory = KMCMS_GetAlgFactory();
  const NTXDataSourceSet* trust = s ? &s->trust : nullptr;
  const NTXDataSourceSet* certs = s ? &s->certs : nullptr;
  // An empty CRL set is passed as null, as happens for kinds 5 and 2 without a secondary database;
  // trust and certs are passed even when empty.
  const NTXDataSourceSet* crls = s && !s->crls.empty() ? &s->crls : nullptr;
  const NTXVALMethod::X509 x509(trust, certs, crls, factory);
  const NTXVALMethod::PKIX pkix(trust, certs, crls, factory);
  std::unique_ptr<NTXValidatorContainer> list(new NTXValidatorContainer(1));
  std::unique_ptr<NTXValidator> first(NTXValidator::create(pkixFirst ? static_cast<const NTXVALMethod::X509&>(pkix) : x509));
  std::unique_ptr<NTXValidator> second(NTXValidator::create(pkixFirst ? x509 : static_cast<const NTXVALMethod::X509&>(pkix)));
  list->set.insert(first.release());
  list->set.insert(second.release());
  NTXVALManager* m = new NTXVALManager(list.get(), NTXVALManager::OWNER);
  // Released only after the constructor has returned: if that throws, list still deletes the
  // container.
  list.release();
  return m;
}

// The token's factory with the provider of the library's selection and the software
// provider after it, for checking the token's own certificates.
std::unique_ptr<NTXKRYAlgorithmFactory> tokenFactory(NTXKM_DBEntry* entry) {
  std::unique_ptr<NTXKRYAlgorithmFactory> f(KMCMS_GetCompAlgFactory(entry));
  auto* c = dynamic_cast<NTXKRYCompositeAlgorithmFactory*>(f.get());
  // Providers can be attached only to a composite factory; null here makes the caller give up on
  // the token.
  if (!c) return nullptr;
  switch (KMCMS_GetProviderKind()) {
    case 1:
      c->attachImpl(NTXKRYAttachInfo::CRX(true, true, false, 0, 0, false));
      break;
    case 2:
      c->attachImpl(NTXKRYAttachInfo::CRX(false, false, false, 0, 0, false));
      break;
    case 3:
      c->attachImpl(NTXKRYAttachInfo::BSAFE(false));
      break;
    default:
      c->attachImpl(NTXKRYAttachInfo::SOFTWARE(false, 0, 0, false));
      break;
  }
  c->attachImpl(NTXKRYAttachInfo::SOFTWARE(false, 0, 0, false));
  return f;
}

// Adds nothing when e has no manager. The data store is used without a test, so it must be checked
// before the call, as both callers do.
void addDatabase(Sources& s, NTXKM_DBEntry& e) {
  if (e.dbManager) {
    s.add(s.certs, new NTXDBDataSource(*e.dbManager));
    s.add(s.trust, new NTXTrustPoints(*e.dataStore));
    s.add(s.crls, new NTXDBDataSource(*e.dbManager));
  }
}

}  // namespace

// The kind decides the sources: 1 gives certificates, trust and CRLs, 5 and 2 give certificates
// and trust only. An entry lacking the store, manager or slot that its kind needs gives null.
NTXVALManager* KMCMS_MakeNTXVALManager(NTXKM_DBEntry* entry) {
  KM_SCOPE("KMCMS_MakeNTXVALManager(NTXKM_DBEntry* entry)");
  if (!KMCMS_GetAlgFactory()) return nullptr;
  if (!entry) return managerOf(nullptr, false);
  Sources s;
  switch (entry->dbType) {
    case 1:
      // The file kinds read their sources from the store (a token needs none).
      if (!entry->dbManager || !entry->dataStore) return nullptr;
      addDatabase(s, *entry);
      break;
    case 5:
      if (!entry->dataStore) return nullptr;
      s.add(s.certs, new NTXP12DataSource(*entry->dataStore));
      s.add(s.trust, new NTXTrustPoints(*entry->dataStore));
      break;
    case 2: {
      if (!entry->slotManager) return nullptr;
      s.add(s.certs, new NTXPKCS11DataSource(entry->slotManager->duplicate()));
      const std::unique_ptr<NTXKRYAlgorithmFactory> f = tokenFactory(entry);
      if (!f) return nullptr;
      s.add(s.trust, new NTXSlotTrustPoints(*entry->slotManager, f.get()));
      break;
    }
    default:
      return nullptr;
  }
  if (entry->secondaryHandle) {
    // A secondary that is gone adds nothing.
    NTXKM_DBEntry* secondary = DBList_get(entry->secondaryHandle);
    if (secondary && secondary->dataStore) addDatabase(s, *secondary);
  }
  return managerOf(&s, false);
}

NTXVALManager* KMCMS_MakeNTXVALManager(NTXDBManager* dbManager) {
  KM_SCOPE("KMCMS_MakeNTXVALManager(NTXDBManager* dbManager)");
  if (!KMCMS_GetAlgFactory()) return nullptr;
  if (!dbManager) return managerOf(nullptr, true);
  Sources s;
  s.add(s.trust, new NTXDBTrustPoints(*dbManager));
  s.add(s.certs, new NTXDBDataSource(*dbManager));
  s.add(s.crls, new NTXDBDataSource(*dbManager));
  return managerOf(&s, true);
}

void KMCMS_ValidateCert(NTXKM_DBEntry* entry, const NTXASNx509Certificate& cert) {
  KM_SCOPE("KMCMS_ValidateCert(NTXKM_DBEntry* entry)");
  const NTXString subject = NTXASNUtility::getRFC2253String(cert.tbsCertificate.subject, false, NTXASN_STRREP_UTF8);
  // Only the two names are compared, not a signature. A match passes a null entry on, so the
  // manager is built without sources.
  const bool selfIssued = NTXASNx500Name::compare(cert.tbsCertificate.subject, cert.tbsCertificate.issuer) == 0;
  std::unique_ptr<NTXVALManager> m(KMCMS_MakeNTXVALManager(selfIssued ? nullptr : entry));
  if (!m) throw NTXVALException(NTX_SRC, __LINE__, 575006, "no validation for this database");
  if (int rc = m->validateCertificate(cert, nullptr)) throw NTXVALException(NTX_SRC, __LINE__, rc, subject);
}

void KMCMS_ValidateCert(NTXDBManager* dbManager, const NTXASNx509Certificate& cert,
                        const NTXASNCertificateContainer* chain) {
  KM_SCOPE("KMCMS_ValidateCert(NTXDBManager* dbManager)");
  const bool selfIssued = NTXASNx500Name::compare(cert.tbsCertificate.subject, cert.tbsCertificate.issuer) == 0;
  std::unique_ptr<NTXVALManager> m(KMCMS_MakeNTXVALManager(selfIssued ? nullptr : dbManager));
  if (!m) throw NTXVALException(NTX_SRC, __LINE__, 575006, "");
  if (int rc = m->validateCertificate(cert, chain)) throw NTXVALException(NTX_SRC, __LINE__, rc, "");
}

int KMCMS_ValidateCertChain(int handle, const unsigned char* certList, int length, unsigned char* valid) {
  KM_SCOPE("KMCMS_ValidateCertChain()");
  // Cleared before any check, so an error return never leaves it set; it becomes 1 only as the
  // last step before success.
  if (valid) *valid = 0;
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!certList || length <= 0 || !valid) return NTXKM_ERR_NULL_PARAMETER;
  NTXKM_DBEntry* e = DBList_get(handle);
  if (!e || !e->dataStore) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!KMCMS_GetAlgFactory()) return NTXKM_ERR_NOT_INITIALIZED;
  try {
    std::unique_ptr<NTXVALManager> m(KMCMS_MakeNTXVALManager(e));
    if (!m) return NTXKM_ERR_INVALID_DATABASE_TYPE;
    // Every entry must lie inside the caller's bytes.
    const unsigned total = static_cast<unsigned>(length);
    // Reads the 3-byte length at the offset and checks it against the bytes left. The offset never
    // exceeds total, so the subtractions cannot wrap. With length 10, a first size of 7 just fits
    // (10 - 0 - 3 = 7), and 8 throws.
    auto entryAt = [&](unsigned at, unsigned& size) {
      if (total - at < 3) throw NTXKM_ERR_PARAMETER;
      size = (certList[at] << 16) | (certList[at + 1] << 8) | certList[at + 2];
      if (size > total - at - 3) throw NTXKM_ERR_PARAMETER;
    };
    unsigned targetSize = 0;
    entryAt(0, targetSize);
    NTXASNCertificateContainer extra(NTXOWNERSHIP_OWNER);
    // Starts behind the target's own entry, which is decoded further down. The offset ends exactly
    // on total, because entryAt has bounded each size.
    for (unsigned at = 3 + targetSize; at < total;) {
      unsigned size = 0;
      entryAt(at, size);
      std::unique_ptr<NTXASNx509Certificate> c(new NTXASNx509Certificate);
      setDEREncoding(certList + at + 3, size, *c);
      extra.push_back(c.release());
      at += 3 + size;
    }
    NTXASNx509Certificate target;
    setDEREncoding(certList + 3, targetSize, target);
    if (int rc = m->validateCertificate(target, &extra)) throw NTXVALException(NTX_SRC, __LINE__, rc, "");
    // Passing validation is not enough for a self-signed target. It must also be stored, as a
    // plain certificate or, failing that, as one with a key, looked up by issuer and serial
    // number.
    if (NTXKRYUtility::isSelfSigned(target, KMCMS_GetAlgFactory())) {
      NTXASNIssuerAndSerialNumber key;
      NTXASNUtility::getIssuerAndSerialNumber(target.tbsCertificate.issuer, target.tbsCertificate.serialNumber, key);
      std::unique_ptr<NTXCertItem> c(e->dataStore->getItem(NTXDataStore::CERT_INDEX_ISSUER_AND_SERIAL_NUMBER, key));
      std::unique_ptr<NTXKeyCertItem> k;
      if (!c) k.reset(e->dataStore->getItem(NTXDataStore::KEYCERT_INDEX_ISSUER_AND_SERIAL_NUMBER, key));
      if (!c && !k) return NTXKM_ERR_VALIDATION_KEY_ROOT_KEY_NOT_TRUSTED;
    }
    *valid = 1;
    return NTXKM_OK;
  } catch (...) {
    // The plain codes thrown by entryAt and the validation exceptions both become the return code
    // here.
    return KMCMS_CaughtCode();
  }
}

extern "C" int NTXKM_ValidateCertChain(int handle, const unsigned char* certList, int length, unsigned char* valid) {
  KM_SCOPE("NTXKM_ValidateCertChain()");
  return KMCMS_ValidateCertChain(handle, certList, length, valid);
}
