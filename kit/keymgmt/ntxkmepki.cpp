#include "kit/keymgmt/ntxkmepki.h"

#include <cstring>
#include <new>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmdn.h"
#include "kit/keymgmt/ntxkmframe.h"

namespace {

constexpr int kScheme52 = 52;
constexpr int kScheme46 = 46;
constexpr int kScheme45 = 45;

const NTXKRYAlgorithmFactory* provider() {
  const NTXKRYAlgorithmFactory* p = KMCMS_GetAlgFactory();
  if (!p) throw NTXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "no crypto provider");
  return p;
}

void encrypt(int scheme, const NTXASNPrivateKeyInfo& key, const NTXBuffer& password,
             NTXASNEncryptedPrivateKeyInfo& out) {
  NTXKRYUtility::getEncryptedPrivateKeyInfo(scheme, key, password.get(), out, provider());
}

unsigned char* copyBytes(const unsigned char* p, unsigned n) {
  if (!n) return nullptr;
  auto* c = static_cast<unsigned char*>(ntx_malloc(n, nullptr));
  if (!c) throw std::bad_alloc();
  std::memcpy(c, p, n);
  return c;
}

void setDER(const NTXASNObject& o, unsigned char*& bytes, uint32_t& length) {
  const NTXBuffer der = NTXASNUtility::getDEREncoding(o);
  bytes = copyBytes(der.getValue(), der.getLength());
  length = der.getLength();
}

int toItem(int scheme, const unsigned char* privateKeyInfo, int32_t length, const char* password,
           NTXKM_EPKIItem** out) {
  if (!privateKeyInfo || length <= 0 || !password || !out) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  try {
    NTXASNPrivateKeyInfo key(NTXASN_SENSITIVE);
    setDEREncoding(privateKeyInfo, static_cast<unsigned>(length), key);
    const NTXBuffer pw = NTXKRYUtility::getPasswordAsBuffer(password);
    NTXASNEncryptedPrivateKeyInfo epki;
    encrypt(scheme, key, pw, epki);
    *out = KMCMS_GetEPKIItemFromAsnEPKI(epki);
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

}  // namespace

void KMCMS_GetEncryptedPrivateKeyInfo(const NTXASNPrivateKeyInfo& key, const NTXBuffer& password,
                                      NTXASNEncryptedPrivateKeyInfo& out) {
  KM_SCOPE("KMCMS_GetEncryptedPrivateKeyInfo()");
  encrypt(kScheme52, key, password, out);
}

void KMCMS_GetEncryptedPrivateKeyInfoDeprecated(const NTXASNPrivateKeyInfo& key, const NTXBuffer& password,
                                                NTXASNEncryptedPrivateKeyInfo& out) {
  KM_SCOPE("KMCMS_GetEncryptedPrivateKeyInfoDeprecated()");
  encrypt(kScheme46, key, password, out);
}

void KMCMS_GetEncryptedPrivateKeyInfoWithPBE_DESCBC_MD2(const NTXASNPrivateKeyInfo& key, const NTXBuffer& password,
                                                        NTXASNEncryptedPrivateKeyInfo& out) {
  KM_SCOPE("KMCMS_GetEncryptedPrivateKeyInfoWithPBE_DESCBC_MD2()");
  encrypt(kScheme45, key, password, out);
}

void KMCMS_GetPrivateKeyInfo(const NTXASNEncryptedPrivateKeyInfo& encrypted, const NTXBuffer& password,
                             NTXASNPrivateKeyInfo& out) {
  KM_SCOPE("KMCMS_GetPrivateKeyInfo()");
  NTXKRYUtility::getPrivateKeyInfo(encrypted, password.get(), out, provider());
}

NTXKM_EPKIItem* KMCMS_GetEPKIItemFromAsnEPKI(const NTXASNEncryptedPrivateKeyInfo& epki) {
  KM_SCOPE("KMCMS_GetEPKIItemFromAsnEPKI()");
  auto* r = static_cast<NTXKM_EPKIItem*>(ntx_calloc(1, sizeof(NTXKM_EPKIItem), nullptr));
  if (!r) throw std::bad_alloc();
  try {
    setDER(epki, r->der, r->derLength);
    setDER(epki.encryptionAlgorithm, r->algorithm, r->algorithmLength);
    r->algorithmOid = KMCMS_GetOIDString(epki.encryptionAlgorithm.algorithm);
    r->algorithmName = KMCMS_GetOIDNameString(epki.encryptionAlgorithm.algorithm);
    if (epki.encryptionAlgorithm.parameters.is_present())
      setDER(epki.encryptionAlgorithm.parameters, r->algorithmParameters, r->algorithmParametersLength);
  } catch (...) {
    NTXKM_FreeEPKIItem(r);
    throw;
  }
  return r;
}

NTXKM_PrivKeyInfoItem* KMCMS_GetPrivKeyInfoItemFromAsnPrivKeyInfo(const NTXASNPrivateKeyInfo& key) {
  KM_SCOPE("KMCMS_GetPrivKeyInfoItemFromAsnPrivKeyInfo()");
  auto* r = static_cast<NTXKM_PrivKeyInfoItem*>(ntx_calloc(1, sizeof(NTXKM_PrivKeyInfoItem), nullptr));
  if (!r) throw std::bad_alloc();
  try {
    setDER(key, r->der, r->derLength);
    r->keyType = 1;
    long version = 0;
    if (int rc = key.version.get_value(version)) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
    r->version = static_cast<int32_t>(version);
    r->keySize = NTXKRYUtility::getKeySizeInBits(key);
    setDER(key.privateKeyAlgorithm, r->algorithm, r->algorithmLength);
    r->algorithmOid = KMCMS_GetOIDString(key.privateKeyAlgorithm.algorithm);
    r->algorithmName = KMCMS_GetOIDNameString(key.privateKeyAlgorithm.algorithm);
    setDER(key.privateKey, r->privateKey, r->privateKeyLength);
  } catch (...) {
    NTXKM_FreePrivKeyInfoItem(r);
    throw;
  }
  return r;
}

int KMCMS_GetEPKIItemFromPrivateKey(const unsigned char* privateKeyInfo, int32_t length, const char* password,
                                    NTXKM_EPKIItem** out) {
  KM_SCOPE("KMCMS_GetEPKIItemFromPrivateKey()");
  return toItem(kScheme52, privateKeyInfo, length, password, out);
}

int KMCMS_GetEPKIItemFromPrivateKeyDeprecated(const unsigned char* privateKeyInfo, int32_t length,
                                              const char* password, NTXKM_EPKIItem** out) {
  KM_SCOPE("KMCMS_GetEPKIItemFromPrivateKeyDeprecated()");
  return toItem(kScheme46, privateKeyInfo, length, password, out);
}

int KMCMS_GetPrivKeyInfoItemFromEPKIItem(const NTXKM_EPKIItem* epki, const char* password,
                                         NTXKM_PrivKeyInfoItem** out) {
  KM_SCOPE("KMCMS_GetPrivKeyInfoItemFromEPKIItem()");
  if (!epki || !password || !out) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  try {
    NTXASNEncryptedPrivateKeyInfo encrypted;
    setDEREncoding(static_cast<const unsigned char*>(epki->der), epki->derLength, encrypted);
    NTXASNPrivateKeyInfo key(NTXASN_SENSITIVE);
    KMCMS_GetPrivateKeyInfo(encrypted, NTXKRYUtility::getPasswordAsBuffer(password), key);
    *out = KMCMS_GetPrivKeyInfoItemFromAsnPrivKeyInfo(key);
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

extern "C" {

int NTXKM_GetEPKIItemFromPrivateKey(const unsigned char* privateKeyInfo, int32_t length, const char* password,
                                    NTXKM_EPKIItem** out) {
  KM_SCOPE("NTXKM_GetEPKIItemFromPrivateKey()");
  return KMCMS_GetEPKIItemFromPrivateKey(privateKeyInfo, length, password, out);
}

int NTXKM_GetEPKIItemFromPrivateKeyDeprecated(const unsigned char* privateKeyInfo, int32_t length,
                                              const char* password, NTXKM_EPKIItem** out) {
  KM_SCOPE("NTXKM_GetEPKIItemFromPrivateKeyDeprecated()");
  return KMCMS_GetEPKIItemFromPrivateKeyDeprecated(privateKeyInfo, length, password, out);
}

int NTXKM_GetPrivKeyInfoItemFromEPKIItem(const NTXKM_EPKIItem* epki, const char* password,
                                         NTXKM_PrivKeyInfoItem** out) {
  KM_SCOPE("NTXKM_GetPrivKeyInfoItemFromEPKIItem()");
  return KMCMS_GetPrivKeyInfoItemFromEPKIItem(epki, password, out);
}

}  // extern "C"
