// The trusted CA certificates of new key databases: the table and its insertion.
#include "kit/keymgmt/ntxkmtrustca.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmbase64.h"
#include "kit/keymgmt/ntxkmbatch.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/keymgmt/ntxkmlabel.h"

namespace {

// The installer's bundle, not a fixed list: the authorities' long-published roots are
// mostly expired or no longer trusted, and a database must not trust them unasked.
const KMTrustCARow kBuiltIn[] = {
#include "ntxkmtrustca_rows.inc"
    {nullptr, 0, nullptr, nullptr},
};

const KMTrustCARow* g_rows = nullptr;

void traceWith(const char* what, const std::string& label) {
  const std::string line = what + label;
  KMTrace(line.c_str());
}

}  // namespace

void KMCMS_SetTrustCATable(const KMTrustCARow* rows) { g_rows = rows; }

unsigned KMCMS_BuiltInTrustCACount() { return sizeof kBuiltIn / sizeof kBuiltIn[0] - 1; }

int KMCMS_InsertCACertToKeyDb(NTXDataStore* store, const unsigned char* der, unsigned length, const char* label) {
  KM_SCOPE("KMCMS_InsertCACertToKeyDb()");
  if (!store || !der) return NTXKM_ERR_NULL_PARAMETER;
  std::string name = label ? label : "";
  try {
    NTXASNx509Certificate cert;
    setDEREncoding(der, length, cert);
    if (name.empty()) name = NTXASNUtility::getRFC2253String(cert.tbsCertificate.subject, false, NTXASN_STRREP_UTF8).c_str();
    if (!KMCMS_Within(cert.tbsCertificate.validity)) {
      traceWith("expired:", name);
      return NTXKM_OK;
    }
    NTXASNUTF8String utf8;
    KMCMS_ConvertToasn_UTF8String(name.c_str(), utf8);
    NTXCertItem item(cert, utf8);
    item.setTrusted(true);
    if (!store->insertItem(item)) throw NTXException(NTX_SRC, __LINE__, 575004, "CA certificate not stored");
    return KMCMS_CommitStore(*store);
  } catch (const NTXException& e) {
    traceWith("invalid:", name);
    return KMCMS_GetErrorCode(e);
  } catch (const std::bad_alloc&) {
    return NTXKM_ERR_MEMORY_ALLOCATE;
  }
}

int KMCMS_InsertDefaultTrustCACert(NTXDataStore* store) {
  KM_SCOPE("KMCMS_InsertDefaultTrustCACert()");
  if (!store) return NTXKM_ERR_NULL_PARAMETER;
  for (const KMTrustCARow* row = g_rows ? g_rows : kBuiltIn; row->der || row->base64; ++row) {
    int rc;
    if (row->der) {
      rc = KMCMS_InsertCACertToKeyDb(store, row->der, row->length, row->label);
    } else {
      unsigned char* bytes = nullptr;
      uint32_t length = 0;
      rc = KMB64_Decode(&bytes, &length, reinterpret_cast<const unsigned char*>(row->base64),
                        static_cast<uint32_t>(std::strlen(row->base64)));
      if (rc == NTXKM_OK) rc = KMCMS_InsertCACertToKeyDb(store, bytes, length, row->label);
      NTXKM_Free(bytes);
    }
    if (rc != NTXKM_OK && rc != NTXKM_ERR_VALIDATION) return rc;
  }
  return NTXKM_OK;
}
