// Key-database records in batches, and the record-level helpers of flags, default
// records, issuer chains, validation, CRL records and re-encrypted keys.  Records,
// containers and chains looked up here are released on every path.
#include "kit/keymgmt/ntxkmbatch.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnissuerserial.h"
#include "kit/core/asn1/x509/ntxasnmoraytime.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxitemcontainer.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmcert.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmepki.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/keymgmt/ntxkmreq.h"
#include "kit/keymgmt/ntxkmval.h"

namespace {

void check(int rc) {
  if (rc) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
}

long flagsOf(const NTXASNKeyRecord& record) {
  long mask = 0;
  check(record.flags.get_value(mask));
  return mask;
}

// The issuer-and-serial-number value of a certificate's issuer.
void issuerSerialOf(const NTXASNx509Certificate& cert, NTXASNIssuerAndSerialNumber& out) {
  KMCMS_CopyObject(cert.tbsCertificate.issuer, out.issuer);
  KMCMS_CopyObject(cert.tbsCertificate.serialNumber, out.serialNumber);
}

bool selfIssued(const NTXASNx509Certificate& cert) {
  return NTXASNx500Name::compare(cert.tbsCertificate.subject, cert.tbsCertificate.issuer) == 0;
}

// The chain the manager builds for the certificate (anchor first), or null.
std::unique_ptr<NTXASNCertificateContainer> chainOf(NTXVALManager* manager, const NTXASNx509Certificate& cert,
                                                    const NTXASNCertificateContainer* extra) {
  if (!manager) throw NTXVALException(NTX_SRC, __LINE__, 575008, "no validation manager");
  std::unique_ptr<NTXVALManager> owned(manager);
  NTXValidator::ChainResult built = owned->buildCertificateChain(cert, extra);
  std::unique_ptr<NTXASNCertificateContainer> chain(built.value);
  if (built.rc != 0) throw NTXVALException(NTX_SRC, __LINE__, built.rc, "issuer chain");
  return chain;
}

// The record's label as the manager's look-up key.
bool labelPresent(NTXDBManager* m, const NTXASNKeyRecord& record) {
  std::unique_ptr<NTXASNKeyRecord> have(m->getKeyByIndex(DBKEY_UNIQUE_LABEL, record.label));
  return have != nullptr;
}

bool isDuplicate(int code) { return code >= 21 && code <= 28; }

}  // namespace

void KMCMS_CopyObject(const NTXASNObject& from, NTXASNObject& to) {
  const NTXBuffer der = NTXASNUtility::getDEREncoding(from);
  NTXASNUtility::setDEREncoding(der.get(), to);
}

bool KMCMS_Within(const NTXASNValidity& validity) {
  NTXASNMorayTime now;
  KMCMS_SetMorayTimeValue(KMCMS_Now(), now);
  return NTXASNMorayTime::compare(now, validity.notBefore) >= 0 && NTXASNMorayTime::compare(now, validity.notAfter) <= 0;
}

bool KMCMS_Within(const NTXASNValidity& inner, const NTXASNValidity& outer) {
  long ib = 0, ia = 0, ob = 0, oa = 0;
  check(inner.notBefore.get_value(ib));
  check(inner.notAfter.get_value(ia));
  check(outer.notBefore.get_value(ob));
  check(outer.notAfter.get_value(oa));
  return !(ib < ob || oa < ia);
}

bool KMCMS_GetIsTrusted(const NTXASNKeyRecord& record) { return (flagsOf(record) & 1) != 0; }

bool KMCMS_IsEncryptedPrivateKeyInfoPresent(const NTXASNKeyRecord& record) {
  return record.entry.selected() == NTXASNKeyRecordEntry::CERTIFICATE_WITH_PRIVATE_KEY;
}

bool KMCMS_GetIsDefault(const NTXASNKeyRecord& record) {
  return KMCMS_IsEncryptedPrivateKeyInfoPresent(record) && (flagsOf(record) & 2) != 0;
}

int KMCMS_SetIsDefault(NTXASNKeyRecord& record, bool on) {
  long mask = 0;
  if (int rc = record.flags.get_value(mask)) return rc;
  if (on) return record.flags.set_value(mask | 2);
  if (mask & 2) return record.flags.set_value(mask & ~2L);
  return NTXKM_OK;
}

NTXASNKeyRecord* KMCMS_KeyDbGetDefaultKeyRec(NTXDBManager* m) {
  KM_SCOPE("KMCMS_KeyDbGetDefaultKeyRec()");
  if (!m) return nullptr;
  std::unique_ptr<NTXDBIterator> it(m->getKeyIterator());
  while (std::unique_ptr<NTXASNKeyRecord> r{m->getKeyNextRecord(*it)})
    if (KMCMS_GetIsDefault(*r)) return r.release();
  return nullptr;
}

void KMCMS_KeyDbGetDefaultKeyRecLabel(NTXDBManager* m, NTXASNUTF8String& out) {
  std::unique_ptr<NTXASNKeyRecord> r(KMCMS_KeyDbGetDefaultKeyRec(m));
  if (r) out.set_value_UTF8(NTXASNUtility::getAsString(r->label).c_str());
}

void KMCMS_KeyDbTurnOffDefault(NTXDBManager* m) {
  KM_SCOPE("KMCMS_KeyDbTurnOffDefault(NTXDBManager*)");
  if (!m) return;
  std::unique_ptr<NTXDBIterator> it(m->getKeyIterator());
  while (std::unique_ptr<NTXASNKeyRecord> r{m->getKeyNextRecord(*it)}) {
    if (!KMCMS_GetIsDefault(*r)) continue;
    if (KMCMS_SetIsDefault(*r, false) != 0) continue;
    try {
      m->updateKeyByIndex(DBKEY_UNIQUE_RECORD_ID, *r);
    } catch (const NTXException&) {
      // Update results are ignored: the next default record is still cleared.
    }
  }
}

NTXASNKeyPairRecord* KMCMS_GetKeyPairByLabel(NTXDBManager* m, const char* label) {
  if (!label) throw NTXKM_ERR_NULL_PARAMETER;
  if (!m) return nullptr;
  NTXASNLabelString key;
  KMCMS_ConvertToNTXASNLabelString(label, key);
  return m->getKeyPairByIndex(DBKEYPAIR_UNIQUE_LABEL, key);
}

void KMCMS_GetCertificateContainer(const NTXASNKeyRecordContainer& records, NTXASNCertificateContainer& out) {
  for (uint64_t i = 0; i < records.size(); ++i) {
    const auto* r = static_cast<const NTXASNKeyRecord*>(records[i]);
    if (!r) continue;
    auto* copy = new NTXASNx509Certificate;
    KMCMS_CopyObject(r->getCertificate(), *copy);
    out.push_back(copy);
  }
}

NTXASNKeyRecord* KMCMS_GetKeyByCertificate(const NTXASNKeyRecordContainer& records, const NTXASNx509Certificate& cert) {
  const NTXBuffer want = NTXASNUtility::getDEREncoding(cert);
  for (uint64_t i = 0; i < records.size(); ++i) {
    const auto* r = static_cast<const NTXASNKeyRecord*>(records[i]);
    if (!r || NTXASNUtility::getDEREncoding(r->getCertificate()).compare(want) != 0) continue;
    auto* copy = new NTXASNKeyRecord;
    KMCMS_CopyObject(*r, *copy);
    return copy;
  }
  return nullptr;
}

char* KMCMS_GetStringFromNTXASNLabelString(const NTXASNLabelString& label) {
  const NTXString text = NTXASNUtility::getAsString(label);
  char* out = static_cast<char*>(NTXKM_Calloc(text.length() + 1, 1));
  if (!out) throw std::bad_alloc();
  std::memcpy(out, text.c_str(), text.length());
  return out;
}

NTXCertItemContainer* KMCMS_GetIssuerChain(NTXKM_DBEntry* e, const NTXASNx509Certificate& cert) {
  KM_SCOPE("KMCMS_GetIssuerChain(NTXKM_DBEntry)");
  if (!e || !e->dataStore || selfIssued(cert)) return nullptr;
  std::unique_ptr<NTXASNCertificateContainer> chain = chainOf(KMCMS_MakeNTXVALManager(e), cert, nullptr);
  if (!chain || chain->size() < 2) return nullptr;
  std::unique_ptr<NTXCertItemContainer> out(new NTXCertItemContainer(NTXOWNERSHIP_OWNER));
  NTXKM_DBEntry* secondary = e->secondaryHandle != 0 && e->dbType != 4 ? DBList_get(e->secondaryHandle) : nullptr;
  for (uint64_t i = 0; i + 1 < chain->size(); ++i) {
    const auto* c = static_cast<const NTXASNx509Certificate*>((*chain)[i]);
    if (!c) continue;
    NTXASNIssuerAndSerialNumber ias;
    KMCMS_CopyObject(c->tbsCertificate.issuer, ias.issuer);
    KMCMS_CopyObject(c->tbsCertificate.serialNumber, ias.serialNumber);
    std::unique_ptr<NTXCertItem> item(e->dataStore->getItem(NTXDataStore::CERT_INDEX_ISSUER_AND_SERIAL_NUMBER, ias));
    if (!item && secondary && secondary->dataStore)
      item.reset(secondary->dataStore->getItem(NTXDataStore::CERT_INDEX_ISSUER_AND_SERIAL_NUMBER, ias));
    if (!item) {
      std::unique_ptr<NTXKeyCertItem> k(
          e->dataStore->getItem(NTXDataStore::KEYCERT_INDEX_ISSUER_AND_SERIAL_NUMBER, ias));
      if (k) item.reset(new NTXCertItem(k->getCertItem()));
    }
    // A chain member no entry holds leaves no element: the item lists never hold null
    // (push_back refuses it), and callers pass over a missing member either way.
    if (item) out->push_back(item.release());
  }
  return out.release();
}

NTXASNKeyRecordContainer* KMCMS_GetIssuerChain(NTXDBManager* m, const NTXASNKeyRecord& record,
                                               const NTXASNKeyRecordContainer* extra) {
  KM_SCOPE("KMCMS_GetIssuerChain(NTXDBManager)");
  const NTXASNx509Certificate& cert = record.getCertificate();
  if (!m || selfIssued(cert)) return nullptr;
  std::unique_ptr<NTXASNCertificateContainer> extraCerts;
  if (extra && extra->size()) {
    extraCerts.reset(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
    KMCMS_GetCertificateContainer(*extra, *extraCerts);
  }
  std::unique_ptr<NTXASNCertificateContainer> chain = chainOf(KMCMS_MakeNTXVALManager(m), cert, extraCerts.get());
  if (!chain || chain->size() < 2) return nullptr;
  std::unique_ptr<NTXASNKeyRecordContainer> out(new NTXASNKeyRecordContainer(NTXOWNERSHIP_OWNER));
  for (uint64_t i = 0; i + 1 < chain->size(); ++i) {
    const auto* c = static_cast<const NTXASNx509Certificate*>((*chain)[i]);
    if (!c) continue;
    NTXASNIssuerAndSerialNumber ias;
    issuerSerialOf(*c, ias);
    std::unique_ptr<NTXASNKeyRecord> r(m->getKeyByIndex(DBKEY_UNIQUE_ISSUER_AND_SERIAL_NUMBER, ias));
    if (!r && extra) r.reset(KMCMS_GetKeyByCertificate(*extra, *c));
    if (r) out->push_back(r.release());
  }
  return out.release();
}

void KMCMS_BuildCRLRecord(const NTXASNCertificateList& crl, const NTXASNLabelString& label, NTXASNCRLRecord& record) {
  KMCMS_CopyObject(crl, record.crl);
  KMCMS_CopyObject(label, record.label);
  check(record.version.set_value(0L));
}

void KMCMS_ValidateKeyRecord(NTXDBManager* m, const NTXASNKeyRecord& record,
                             const NTXASNKeyRecordContainer& otherRecords) {
  KM_SCOPE("KMCMS_ValidateKeyRecord()");
  std::unique_ptr<NTXASNCertificateContainer> extra;
  if (otherRecords.size()) {
    extra.reset(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
    KMCMS_GetCertificateContainer(otherRecords, *extra);
  }
  KMCMS_ValidateCert(m, record.getCertificate(), extra.get());
}

void KMCMS_ValidateKeyPairRecord() {}

int KMCMS_UpdateKeysWithPasswd(NTXASNKeyRecordContainer& out, const char* newPassword,
                               const NTXASNKeyRecordContainer& in, const char* oldPassword) {
  KM_SCOPE("KMCMS_UpdateKeysWithPasswd()");
  try {
    const NTXBuffer oldPw = NTXKRYUtility::getPasswordAsBuffer(oldPassword ? oldPassword : "");
    const NTXBuffer newPw = NTXKRYUtility::getPasswordAsBuffer(newPassword ? newPassword : "");
    const bool differ = std::strcmp(oldPassword ? oldPassword : "", newPassword ? newPassword : "") != 0;
    for (uint64_t i = 0; i < in.size(); ++i) {
      const auto* r = static_cast<const NTXASNKeyRecord*>(in[i]);
      if (!r) continue;
      std::unique_ptr<NTXASNKeyRecord> copy(new NTXASNKeyRecord(NTXASN_SENSITIVE));
      KMCMS_CopyObject(*r, *copy);
      if (differ && KMCMS_IsEncryptedPrivateKeyInfoPresent(*copy)) {
        NTXASNEncryptedPrivateKeyInfo& epki = copy->entry.certificateWithPrivateKey.inner.encryptedPrivateKeyInfo;
        NTXASNPrivateKeyInfo key(NTXASN_SENSITIVE);
        KMCMS_GetPrivateKeyInfo(epki, oldPw, key);
        NTXASNEncryptedPrivateKeyInfo fresh;
        KMCMS_GetEncryptedPrivateKeyInfo(key, newPw, fresh);
        KMCMS_CopyObject(fresh, epki);
      }
      out.push_back(copy.release());
    }
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_UpdateKeypairsWithPasswd(NTXASNKeyPairRecordContainer& out, const char* newPassword,
                                   const NTXASNKeyPairRecordContainer& in, const char* oldPassword) {
  KM_SCOPE("KMCMS_UpdateKeypairsWithPasswd()");
  try {
    const NTXBuffer oldPw = NTXKRYUtility::getPasswordAsBuffer(oldPassword ? oldPassword : "");
    const NTXBuffer newPw = NTXKRYUtility::getPasswordAsBuffer(newPassword ? newPassword : "");
    const bool differ = std::strcmp(oldPassword ? oldPassword : "", newPassword ? newPassword : "") != 0;
    for (uint64_t i = 0; i < in.size(); ++i) {
      const auto* r = static_cast<const NTXASNKeyPairRecord*>(in[i]);
      if (!r) continue;
      std::unique_ptr<NTXASNKeyPairRecord> copy(new NTXASNKeyPairRecord(NTXASN_SENSITIVE));
      KMCMS_CopyObject(*r, *copy);
      if (differ) {
        NTXASNEncryptedPrivateKeyInfo& epki = copy->getKeyPair().encryptedPrivateKeyInfo;
        NTXASNPrivateKeyInfo key(NTXASN_SENSITIVE);
        KMCMS_GetPrivateKeyInfo(epki, oldPw, key);
        NTXASNEncryptedPrivateKeyInfo fresh;
        KMCMS_GetEncryptedPrivateKeyInfo(key, newPw, fresh);
        KMCMS_CopyObject(fresh, epki);
      }
      out.push_back(copy.release());
    }
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

void KMCMS_InsertKeyRecord(NTXDBManager* m, NTXASNKeyRecord& record, const NTXASNKeyRecordContainer& batch,
                           bool validate) {
  KM_SCOPE("KMCMS_InsertKeyRecord()");
  if (validate) {
    KMCMS_ValidateKeyRecord(m, record, batch);
    std::unique_ptr<NTXASNKeyRecordContainer> chain(KMCMS_GetIssuerChain(m, record, &batch));
    for (uint64_t i = 0; chain && i < chain->size(); ++i) {
      auto* r = static_cast<NTXASNKeyRecord*>((*chain)[i]);
      if (r && !labelPresent(m, *r)) m->insertKey(*r);
    }
  } else {
    for (uint64_t i = 0; i < batch.size(); ++i) {
      auto* r = static_cast<NTXASNKeyRecord*>(const_cast<NTXASNObject*>(batch[i]));
      if (r && !labelPresent(m, *r)) m->insertKey(*r);
    }
  }
  m->insertKey(record);
}

void KMCMS_InsertKeyRecord(NTXDBManager* m, NTXASNKeyRecord& record, bool validate) {
  const NTXASNKeyRecordContainer none(NTXOWNERSHIP_OWNER);
  if (validate) KMCMS_ValidateKeyRecord(m, record, none);
  m->insertKey(record);
}

void KMCMS_InsertKeyPairRecord(NTXDBManager* m, NTXASNKeyPairRecord& record, bool validate) {
  if (validate) KMCMS_ValidateKeyPairRecord();
  m->enableKeyPair();
  m->insertKeyPair(record);
}

int KMCMS_InsertKeyRecords(int handle, const NTXASNKeyRecordContainer& records, unsigned char validate,
                           unsigned char ignoreDuplicates, unsigned char preferNewDefault) {
  KM_SCOPE("KMCMS_InsertKeyRecords()");
  NTXKM_DBEntry* e = DBList_get(handle);
  if (!e || !e->dbManager) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (records.size() == 0) return NTXKM_OK;
  NTXDBManager* m = e->dbManager;
  try {
    std::unique_ptr<NTXASNKeyRecord> earlier(KMCMS_KeyDbGetDefaultKeyRec(m));
    NTXASNKeyRecordContainer batch(NTXOWNERSHIP_OWNER);
    std::unique_ptr<NTXASNKeyRecord> candidate;
    int defaults = 0;
    for (uint64_t i = records.size(); i-- > 0;) {
      const auto* r = static_cast<const NTXASNKeyRecord*>(records[i]);
      if (!r) continue;
      auto* copy = new NTXASNKeyRecord(NTXASN_SENSITIVE);
      KMCMS_CopyObject(*r, *copy);
      batch.push_back(copy);
      if (KMCMS_IsEncryptedPrivateKeyInfoPresent(*r)) {
        if (KMCMS_GetIsDefault(*r)) ++defaults;
        candidate.reset(new NTXASNKeyRecord(NTXASN_SENSITIVE));
        KMCMS_CopyObject(*r, *candidate);
      }
    }
    for (uint64_t i = records.size(); i-- > 0;) {
      const auto* r = static_cast<const NTXASNKeyRecord*>(records[i]);
      if (!r) continue;
      NTXASNKeyRecord work(NTXASN_SENSITIVE);
      KMCMS_CopyObject(*r, work);
      try {
        KMCMS_InsertKeyRecord(m, work, batch, validate != 0);
      } catch (const NTXException& x) {
        const int rc = KMCMS_GetErrorCode(x);
        if (!(isDuplicate(rc) && ignoreDuplicates == 1)) return rc;
      }
    }
    if (defaults > 0 && (defaults > 1 || earlier)) {
      KMCMS_KeyDbTurnOffDefault(m);
      NTXASNKeyRecord* keep = earlier && !preferNewDefault ? earlier.get() : candidate.get();
      if (keep) {
        // The record as stored (with its identifier), flagged default: the candidate need not carry
        // the flag itself, and written back as it came the database would be left without a default.
        std::unique_ptr<NTXASNKeyRecord> stored(m->getKeyByIndex(DBKEY_UNIQUE_LABEL, keep->label));
        if (stored && KMCMS_SetIsDefault(*stored, true) == 0) m->updateKeyByIndex(DBKEY_UNIQUE_RECORD_ID, *stored);
      }
    }
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_InsertKeyPairRecords(int handle, const NTXASNKeyPairRecordContainer& records) {
  KM_SCOPE("KMCMS_InsertKeyPairRecords()");
  NTXKM_DBEntry* e = DBList_get(handle);
  if (!e || !e->dbManager) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    e->dbManager->enableKeyPair();
    for (uint64_t i = 0; i < records.size(); ++i) {
      const auto* r = static_cast<const NTXASNKeyPairRecord*>(records[i]);
      if (!r) continue;
      NTXASNKeyPairRecord copy(NTXASN_SENSITIVE);
      KMCMS_CopyObject(*r, copy);
      e->dbManager->insertKeyPair(copy);
    }
    return NTXKM_OK;
  } catch (const std::bad_alloc&) {
    return NTXKM_ERR_MEMORY_ALLOCATE;
  } catch (int code) {
    return code;
  } catch (...) {
    return NTXKM_ERR_UNKNOWN;
  }
}

int KMCMS_InsertCRLRecords(int handle, const NTXASNCRLRecordContainer& records) {
  KM_SCOPE("KMCMS_InsertCRLRecords()");
  NTXKM_DBEntry* e = DBList_get(handle);
  if (!e || !e->dbManager) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    for (uint64_t i = 0; i < records.size(); ++i) {
      const auto* r = static_cast<const NTXASNCRLRecord*>(records[i]);
      if (!r) continue;
      NTXASNCRLRecord copy;
      KMCMS_CopyObject(*r, copy);
      e->dbManager->insertCRL(copy);
    }
    return NTXKM_OK;
  } catch (const std::bad_alloc&) {
    return NTXKM_ERR_MEMORY_ALLOCATE;
  } catch (int code) {
    return code;
  } catch (...) {
    return NTXKM_ERR_UNKNOWN;
  }
}
