#include "kit/keymgmt/ntxkmsign.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "kit/core/asn1/names/ntxasnava.h"
#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmdb.h"
#include "kit/keymgmt/ntxkmdn.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmmutex.h"

namespace {

void invalid() { throw NTXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "not a digest handle"); }

template <class Make>
int makeDigest(NTXKM_AlgorithmHandle* handle, Make make) {
  NTXKRYCompositeAlgorithmFactory* factory = KMCMS_GetAlgFactory();
  if (!factory) return NTXKM_ERR_NOT_INITIALIZED;
  const osMutexSem m = KMCMS_GetDigestMutex();
  try {
    KMMutexHold hold(m);
    if (!handle) invalid();
    NTXKRYDigestAlgorithm* a = make(*factory);
    if (!a) return NTXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM;
    handle->kind = KM_ALGORITHM_DIGEST;
    handle->algorithm = a;
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

NTXKRYDigestAlgorithm& digestOf(NTXKM_AlgorithmHandle* handle) {
  if (!handle || handle->kind != KM_ALGORITHM_DIGEST || !handle->algorithm) invalid();
  return *handle->algorithm;
}

// Whether every character of the text is one of PrintableString's.
bool printableOnly(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const unsigned char c = *p;
    if (c >= 0x80) return false;
    if (!(std::isalnum(c) || std::strchr(" '()+,-./:=?", c))) return false;
  }
  return true;
}

// RFC 5280 4.1.2.4 (X.520): countryName is a PrintableString of two characters, whatever
// form the other values take: a country of two such characters is written as one; any
// other stays as the parser made it.
void countryAsPrintable(NTXASNx500Name& name) {
  for (int r = 0; r < name.get_child_count(); ++r) {
    NTXASNRDN* rdn = name.get_element(static_cast<unsigned>(r));
    for (int a = 0; rdn && a < rdn->get_child_count(); ++a) {
      NTXASNAVA* ava = rdn->get_element(static_cast<unsigned>(a));
      if (!ava || !ava->type.is_equal(NTXASNOID::VALUE_CountryName, 4)) continue;
      NTXASNBuffer der, text, printable;
      NTXASNDirectoryString value;
      if (ava->value.write(der) != 0) continue;
      NTXASNCBuffer in(der.get_storage(), der.get_length());
      if (value.read(in) != 0 || value.get_value_UTF8(text) != 0) continue;
      const std::string country(reinterpret_cast<const char*>(text.get_storage()), text.get_length());
      if (country.size() != 2 || country.find('\0') != std::string::npos || !printableOnly(country.c_str())) continue;
      NTXASNPrintableString out;
      if (out.set_value_printable(NTXASNCBuffer(text.get_storage(), text.get_length())) != 0 || out.write(printable) != 0)
        throw NTXKM_ERR_INVALID_DN_INPUT;
      NTXASNCBuffer back(printable.get_storage(), printable.get_length());
      if (ava->value.read(back) != 0) throw NTXKM_ERR_INVALID_DN_INPUT;
    }
  }
}

void buildName(const _ntxkm_dnitem* dn, NTXASNx500Name& name, bool utf8) {
  char* text = nullptr;
  const int rc = KMCMS_ConvertDNItemTo2253String(dn, &text);
  if (rc != NTXKM_OK) throw rc;
  struct Free {
    char* p;
    ~Free() { ntx_free(p, nullptr); }
  } release{text};
  if (int r = name.set_rdn_bigendian(false)) throw NTXASNException(NTX_SRC, __LINE__, r, "");
  try {
    if (!utf8 || printableOnly(text)) {
      NTXASNUtility::setRFC2253CName(name, NTXString(text), false);
    } else {
      NTXASNUtility::setRFC2253Name(
          name, NTXASNCBuffer(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(std::strlen(text))),
          NTXASN_STRREP_UTF8, false);
      countryAsPrintable(name);
    }
  } catch (const NTXException& e) {
    KMCMS_DumpException(e);
    throw NTXKM_ERR_ASN;
  }
}

}  // namespace

void KMCMS_SignData(const NTXASNPrivateKeyInfo& privateKey, const NTXBuffer& data,
                    const NTXASNAlgorithmID& signatureAlgorithm, NTXASNBitString& signature) {
  KM_SCOPE("KMCMS_SignData()");
  NTXKRYUtility::signData(privateKey, signatureAlgorithm, data.get(), signature, KMCMS_GetAlgFactory());
}

void KMCMS_InitAlgorithm(NTXKM_AlgorithmHandle* handle) {
  if (handle) std::memset(handle, 0, sizeof *handle);
}

void KMCMS_FreeAlgorithm(NTXKM_AlgorithmHandle* handle) {
  if (!handle) return;
  delete handle->algorithm;
  std::memset(handle, 0, sizeof *handle);
}

void KMCMS_InitBuffer(NTXKM_ByteBuffer* buffer) {
  if (buffer) std::memset(buffer, 0, sizeof *buffer);
}

void KMCMS_FreeBuffer(NTXKM_ByteBuffer* buffer) {
  if (!buffer) return;
  if (buffer->data && buffer->length) ntx_memset(buffer->data, 0, buffer->length, nullptr);
  ntx_free(buffer->data, nullptr);
  std::memset(buffer, 0, sizeof *buffer);
}

void KMCMS_ConvertBuffer(NTXBuffer& out, const NTXKM_ByteBuffer* in) {
  out.clear();
  if (!in || !in->length || !in->data) return;
  out.assign(static_cast<unsigned long>(in->length), in->data);
}

void KMCMS_ConvertBuffer(const NTXBuffer& in, NTXKM_ByteBuffer* out) {
  if (!out) return;
  if (!in.getLength() || !in.getValue()) {
    out->length = 0;
    out->data = nullptr;
    return;
  }
  auto* bytes = static_cast<unsigned char*>(NTXKM_Calloc(in.getLength(), 1));
  if (!bytes) {
    out->length = 0;
    out->data = nullptr;
    throw NTXKM_ERR_MEMORY_ALLOCATE;
  }
  std::memcpy(bytes, in.getValue(), in.getLength());
  out->data = bytes;
  out->length = in.getLength();
}

int KMCMS_Make_MD2_DigestAlgorithm(NTXKM_AlgorithmHandle* handle) {
  KM_SCOPE("KMCMS_Make_MD2_DigestAlgorithm()");
  return makeDigest(handle, [](NTXKRYCompositeAlgorithmFactory& f) { return f.make_MD2_DigestAlgorithm(); });
}

int KMCMS_Make_MD5_DigestAlgorithm(NTXKM_AlgorithmHandle* handle) {
  KM_SCOPE("KMCMS_Make_MD5_DigestAlgorithm()");
  return makeDigest(handle, [](NTXKRYCompositeAlgorithmFactory& f) { return f.make_MD5_DigestAlgorithm(); });
}

int KMCMS_Make_SHA1_DigestAlgorithm(NTXKM_AlgorithmHandle* handle) {
  KM_SCOPE("KMCMS_Make_SHA1_DigestAlgorithm()");
  return makeDigest(handle, [](NTXKRYCompositeAlgorithmFactory& f) { return f.make_SHA1_DigestAlgorithm(); });
}

int KMCMS_DigestDataInit(NTXKM_AlgorithmHandle* handle) {
  KM_SCOPE("KMCMS_DigestDataInit()");
  try {
    digestOf(handle).digestDataInit();
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_DigestDataUpdate(NTXKM_AlgorithmHandle* handle, const NTXKM_ByteBuffer* data) {
  KM_SCOPE("KMCMS_DigestDataUpdate()");
  try {
    NTXKRYDigestAlgorithm& d = digestOf(handle);
    NTXBuffer bytes;
    KMCMS_ConvertBuffer(bytes, data);
    d.digestDataUpdate(bytes.get());
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_DigestDataFinal(NTXKM_AlgorithmHandle* handle, NTXKM_ByteBuffer* digest) {
  KM_SCOPE("KMCMS_DigestDataFinal()");
  try {
    NTXKRYDigestAlgorithm& d = digestOf(handle);
    if (!digest) invalid();
    KMCMS_ConvertBuffer(d.digestDataFinal(), digest);
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

uint32_t KMCMS_GetKeySizeInBits(const NTXASNSubjectPublicKeyInfo& key) {
  return static_cast<uint32_t>(NTXKRYUtility::getKeySizeInBits(key));
}

uint32_t KMCMS_GetKeySizeInBits(const NTXASNKeyRecord& record) {
  return KMCMS_GetKeySizeInBits(record.getCertificate().tbsCertificate.subjectPublicKeyInfo);
}

uint32_t KMCMS_GetKeySizeInBits(const NTXKRYKey& key) {
  return static_cast<uint32_t>(NTXKRYUtility::getKeySizeInBits(key));
}

bool IsSupportedKeySize(int keySize) { return keySize > 0; }

NTXStoreItem* KMCMS_GetStoreItemByLabel(NTXDataStore* store, const char* label,
                                        std::unique_ptr<NTXStoreItem>& holder, NTXCertItem** cert,
                                        NTXKeyCertItem** key) {
  NTXASNUTF8String text;
  KMCMS_ConvertToasn_UTF8String(label, text);
  NTXKeyCertItem* k = store->getItem(NTXDataStore::KEYCERT_INDEX_LABEL, text);
  holder.reset(k);
  if (key) *key = k;
  if (k) {
    if (cert) *cert = nullptr;
    return k;
  }
  NTXCertItem* c = store->getItem(NTXDataStore::CERT_INDEX_LABEL, text);
  holder.reset(c);
  if (cert) *cert = c;
  return c;
}

int KMCMS_GetItemTrustByLabel(NTXDataStore* store, const char* label, unsigned char* trusted) {
  std::unique_ptr<NTXStoreItem> holder;
  NTXStoreItem* item = KMCMS_GetStoreItemByLabel(store, label, holder, nullptr, nullptr);
  if (!item) return NTXKM_ERR_KEY_GET_BY_LABEL;
  if (trusted) *trusted = item->isTrusted() ? 1 : 0;
  return NTXKM_OK;
}

int KMCMS_GetKeySize(int handle, const char* label, int* keySize) {
  KM_SCOPE("KMCMS_GetKeySize()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!keySize || !label) return NTXKM_ERR_NULL_PARAMETER;
  *keySize = 0;
  NTXKM_DBEntry* e = DBList_get(handle);
  if (!e || !e->dataStore) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    NTXASNUTF8String text;
    KMCMS_ConvertToasn_UTF8String(label, text);
    NTXASNx509Certificate cert;
    if (std::unique_ptr<NTXCertItem> c{e->dataStore->getItem(NTXDataStore::CERT_INDEX_LABEL, text)}) {
      c->getCertificate(cert);
    } else if (std::unique_ptr<NTXKeyCertItem> k{e->dataStore->getItem(NTXDataStore::KEYCERT_INDEX_LABEL, text)}) {
      k->getCertificate(cert);
    } else {
      return NTXKM_ERR_KEY_GET_BY_LABEL;
    }
    *keySize = static_cast<int>(KMCMS_GetKeySizeInBits(cert.tbsCertificate.subjectPublicKeyInfo));
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

void KMCMS_BuildName(const _ntxkm_dnitem* dn, NTXASNx500Name& name) {
  KM_SCOPE("KMCMS_BuildName()");
  buildName(dn, name, false);
}

void KMCMS_BuildNameInUTF8(const _ntxkm_dnitem* dn, NTXASNx500Name& name) {
  KM_SCOPE("KMCMS_BuildNameInUTF8()");
  buildName(dn, name, true);
}

extern "C" int NTXKM_GetKeySize(int handle, const char* label, int* keySize) {
  KM_SCOPE("NTXKM_GetKeySize()");
  return KMCMS_GetKeySize(handle, label, keySize);
}
