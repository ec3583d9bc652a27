// Chain validators, LDAP connection records and certificate lists: validation outside
// the database operations.
#include <cstring>
#include <memory>
#include <new>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/pkcs/ntxasnspkac.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxdirconnectinfo.h"
#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/keymgmt/ldapdatasrc.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmconv.h"
#include "kit/keymgmt/ntxkmdb.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/keymgmt/qemval.h"

struct NTXKM_LDAPConnInfo {
  int32_t status;          // 0, or the kit code of the failed connection test
  LDAPDataSource* source;  // owned; null when no directory manager was made
};

int NTXKM_CreateLDAPConnectionInfoEx(const char* server, int port, const char* user, const char* password,
                                     const char* driverPath, int ldapVersion, NTXKM_LDAPConnInfo** info,
                                     int* connectFailed);

extern "C" {

int NTXKM_CreateCertChainValidator(int handle, int methodFlags, QEMVALManager** validator) {
  KM_SCOPE("NTXKM_CreateCertChainValidator()");
  if (!validator) return NTXKM_ERR_NULL_PARAMETER;
  if (!(methodFlags & 1) && !(methodFlags & 2)) return NTXKM_ERR_NULL_PARAMETER;
  *validator = nullptr;
  NTXKM_DBEntry* e = DBList_get(handle);
  if (!e || !e->dataStore) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    *validator = new QEMVALManager(*e->dataStore, methodFlags & 3);
    return NTXKM_OK;
  } catch (const NTXException& e) {
    KMCMS_DumpException(e);
    return KMCMS_GetErrorCode(e);
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int NTXKM_CreateLDAPConnInfo(const char* server, int port, const char* user, const char* password, int ldapVersion,
                             NTXKM_LDAPConnInfo** info, int* connectFailed) {
  KM_SCOPE("NTXKM_CreateLDAPConnInfo()");
  return NTXKM_CreateLDAPConnectionInfoEx(server, port, user, password, nullptr, ldapVersion, info, connectFailed);
}

int NTXKM_InsertLDAPConnInfo(QEMVALManager* validator, NTXKM_LDAPConnInfo* info) {
  KM_SCOPE("NTXKM_InsertLDAPConnInfo()");
  if (!validator || !info || !info->source) return NTXKM_ERR_NULL_PARAMETER;
  try {
    validator->insertLDAPInfo(info->source);
    return NTXKM_OK;
  } catch (const NTXException& e) {
    KMCMS_DumpException(e);
    return KMCMS_GetErrorCode(e);
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

void NTXKM_FreeCertChainValidator(QEMVALManager** validator) {
  KM_SCOPE("NTXKM_FreeCertChainValidator()");
  if (!validator || !*validator) return;
  delete *validator;
  *validator = nullptr;
}

void NTXKM_FreeLDAPConnInfo(NTXKM_LDAPConnInfo** info) {
  KM_SCOPE("NTXKM_FreeLDAPConnInfo()");
  if (!info || !*info) return;
  delete (*info)->source;
  delete *info;
  *info = nullptr;
}

int NTXKM_ExtractCertItem(const unsigned char* der, int length, NTXKM_CertItem** item) {
  KM_SCOPE("NTXKM_ExtractCertItem()");
  if (!der || !item) return NTXKM_ERR_NULL_PARAMETER;
  if (length <= 0) return NTXKM_ERR_PARAMETER;
  try {
    NTXASNx509Certificate c;
    setDEREncoding(der, static_cast<unsigned>(length), c);
    NTXKM_CertItem* made = KMCMS_GetCertItemFromAsnCert(c);
    if (!made) return NTXKM_ERR_MEMORY_ALLOCATE;
    *item = made;
    return NTXKM_OK;
  } catch (const NTXException& e) {
    KMCMS_DumpException(e);
    return KMCMS_GetErrorCode(e);
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int NTXKM_AppendCertItem(NTXKM_CertItemList** list, NTXKM_CertItem* item) {
  KM_SCOPE("NTXKM_AppendCertItem()");
  if (!list || !item) return NTXKM_ERR_NULL_PARAMETER;
  auto* node = static_cast<NTXKM_CertItemList*>(NTXKM_Malloc(sizeof(NTXKM_CertItemList)));
  if (!node) return NTXKM_ERR_MEMORY_ALLOCATE;
  node->item = item;
  node->next = nullptr;
  NTXKM_CertItemList** end = list;
  while (*end) end = &(*end)->next;
  *end = node;
  return NTXKM_OK;
}

int NTXKM_ValidateCertChainList(QEMVALManager* validator, NTXKM_CertItemList* list, unsigned char* valid) {
  KM_SCOPE("NTXKM_ValidateCertChainList()");
  if (!list || !validator || !valid) return NTXKM_ERR_NULL_PARAMETER;
  *valid = 0;
  try {
    NTXASNCertificateContainer offered(NTXOWNERSHIP_OWNER);
    NTXASNx509Certificate target;
    for (NTXKM_CertItemList* n = list; n; n = n->next) {
      if (!n->item || !n->item->der || n->item->derLength == 0) return NTXKM_ERR_NULL_PARAMETER;
      if (!n->next) {
        setDEREncoding(n->item->der, n->item->derLength, target);
      } else {
        std::unique_ptr<NTXASNx509Certificate> c(new NTXASNx509Certificate);
        setDEREncoding(n->item->der, n->item->derLength, *c);
        offered.push_front(c.release());
      }
    }
    std::unique_ptr<NTXVALManager> m(validator->manager().duplicate());
    const int rc = m->validateCertificate(target, &offered);
    if (rc != 0) throw NTXVALException(NTX_SRC, __LINE__, rc, "certificate list");
    *valid = 1;
    return NTXKM_OK;
  } catch (const NTXException& e) {
    KMCMS_DumpException(e);
    return KMCMS_GetErrorCode(e);
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int NTXKM_BuildPKCS7Data(NTXKM_CertItemList* list, unsigned char** data, int* length) {
  KM_SCOPE("NTXKM_BuildPKCS7Data()");
  if (!list || !data || !length) return NTXKM_ERR_NULL_PARAMETER;
  *data = nullptr;
  try {
    // Version 1, the certificates in list order, no digest algorithm and no signer.
    NTXASNSignedData signedData;
    if (int rc = signedData.version.set_value(1l)) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
    for (NTXKM_CertItemList* n = list; n; n = n->next) {
      if (!n->item || !n->item->der || n->item->derLength == 0) return NTXKM_ERR_NULL_PARAMETER;
      NTXASNx509Certificate* c = signedData.certificates.inner.add_child();
      if (!c) throw std::bad_alloc();
      setDEREncoding(n->item->der, n->item->derLength, *c);
    }
    if (int rc = signedData.contentInfo.contentType.set_value(NTXASNOID::VALUE_PKCS7SignedDataID, 7))
      throw NTXASNException(NTX_SRC, __LINE__, rc, "");
    NTXASNBuffer encoded, out;
    if (int rc = signedData.write(encoded)) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
    // Carried as the content of an outer content information of the signed-data type.
    NTXASNSignedDataContentInfo wrapped;
    if (int rc = wrapped.contentType.set_value(NTXASNOID::VALUE_PKCS7SignedDataID, 7))
      throw NTXASNException(NTX_SRC, __LINE__, rc, "");
    if (int rc = wrapped.content.inner.select(0)) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
    if (int rc = wrapped.content.inner.any.read(encoded)) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
    if (int rc = wrapped.write(out)) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
    auto* block = static_cast<unsigned char*>(NTXKM_Malloc(out.length()));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, out.data(), out.length());
    *data = block;
    *length = static_cast<int>(out.length());
    return NTXKM_OK;
  } catch (const NTXException& e) {
    KMCMS_DumpException(e);
    return KMCMS_GetErrorCode(e);
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

}  // extern "C"

int NTXKM_CreateLDAPConnectionInfoEx(const char* server, int port, const char* user, const char* password,
                                     const char* driverPath, int ldapVersion, NTXKM_LDAPConnInfo** info,
                                     int* connectFailed) {
  KM_SCOPE("NTXKM_CreateLDAPConnectionInfoEx()");
  if (!server || !info || !connectFailed) return NTXKM_ERR_NULL_PARAMETER;
  *info = nullptr;
  *connectFailed = 0;
  try {
    std::unique_ptr<NTXKM_LDAPConnInfo> record(new NTXKM_LDAPConnInfo{0, nullptr});
    try {
      const NTXBuffer pw = NTXKRYUtility::getPasswordAsBuffer(password ? password : "");
      const NTXDIRConnectInfo::LDAP connect(
          NTXConstString(server), port, NTXConstString(user ? user : ""), pw.get(),
          NTXConstString(driverPath ? driverPath : ""), nullptr,
          ldapVersion == 20 ? NTXDIRConnectInfo::LDAP_V2 : NTXDIRConnectInfo::LDAP_V3, NTXDIRConnectInfo::LDAP_ERRORS_ALL);
      NTXDIRManager* m = NTXDIRManager::connectDIR(connect);
      record->source = new LDAPDataSource(m);
      if (!m->validateConnection()) record->status = NTXDIR_ERR_DIR_OPEN_FAILED;
    } catch (const NTXException& e) {
      KMCMS_DumpException(e);
      record->status = e.getError();
    }
    if (record->status != 0) {
      *connectFailed = 1;
      if (record->status != NTXDIR_ERR_DIR_OPEN_FAILED) {
        const int rc = KMCMS_MapKitError(record->status);
        delete record->source;
        return rc;
      }
    }
    *info = record.release();
    return NTXKM_OK;
  } catch (const NTXException& e) {
    KMCMS_DumpException(e);
    return KMCMS_GetErrorCode(e);
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}
