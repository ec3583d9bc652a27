#include "kit/keymgmt/ntxkmreq.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxkeycertreqitem.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmbase64.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmepki.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmsign.h"

namespace {

struct SigRow {
  int choice;
  unsigned arcs[9];
  unsigned count;
  NTXKRYKey::Algorithm key;
};

constexpr SigRow kSig[] = {
    {KM_SIG_MD5_RSA, {1, 2, 840, 113549, 1, 1, 4}, 7, NTXKRYKey::ALGORITHM_RSA},
    {KM_SIG_SHA1_RSA, {1, 2, 840, 113549, 1, 1, 5}, 7, NTXKRYKey::ALGORITHM_RSA},
    {KM_SIG_SHA224_RSA, {1, 2, 840, 113549, 1, 1, 14}, 7, NTXKRYKey::ALGORITHM_RSA},
    {KM_SIG_SHA256_RSA, {1, 2, 840, 113549, 1, 1, 11}, 7, NTXKRYKey::ALGORITHM_RSA},
    {KM_SIG_SHA384_RSA, {1, 2, 840, 113549, 1, 1, 12}, 7, NTXKRYKey::ALGORITHM_RSA},
    {KM_SIG_SHA512_RSA, {1, 2, 840, 113549, 1, 1, 13}, 7, NTXKRYKey::ALGORITHM_RSA},
    {KM_SIG_SHA1_DSA, {1, 2, 840, 10040, 4, 3}, 6, NTXKRYKey::ALGORITHM_DSA},
    {KM_SIG_SHA224_DSA, {2, 16, 840, 1, 101, 3, 4, 3, 1}, 9, NTXKRYKey::ALGORITHM_DSA},
    {KM_SIG_SHA256_DSA, {2, 16, 840, 1, 101, 3, 4, 3, 2}, 9, NTXKRYKey::ALGORITHM_DSA},
    {KM_SIG_ECDSA_SHA1, {1, 2, 840, 10045, 4, 1}, 6, NTXKRYKey::ALGORITHM_EC},
    {KM_SIG_ECDSA_SHA224, {1, 2, 840, 10045, 4, 3, 1}, 7, NTXKRYKey::ALGORITHM_EC},
    {KM_SIG_ECDSA_SHA256, {1, 2, 840, 10045, 4, 3, 2}, 7, NTXKRYKey::ALGORITHM_EC},
    {KM_SIG_ECDSA_SHA384, {1, 2, 840, 10045, 4, 3, 3}, 7, NTXKRYKey::ALGORITHM_EC},
    {KM_SIG_ECDSA_SHA512, {1, 2, 840, 10045, 4, 3, 4}, 7, NTXKRYKey::ALGORITHM_EC},
};

const SigRow* row(int choice) {
  for (const SigRow& r : kSig)
    if (r.choice == choice) return &r;
  return nullptr;
}

void check(int rc) {
  if (rc) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
}

// One object into another of the same type through its DER.
void copyDER(const NTXASNObject& from, NTXASNObject& to) {
  const NTXBuffer der = NTXASNUtility::getDEREncoding(from);
  NTXASNUtility::setDEREncoding(der.get(), to);
}

void traceText(const std::string& text) { KMTrace(text.c_str()); }

// The size a choice's new key gets, or 0 when the size is refused: RSA and DSA keys of
// 1024 bits unless asked, RSA keys of 512 to 4096 bits.
unsigned long keyBits(NTXKRYKey::Algorithm algorithm, int choice, int keySize) {
  const unsigned long size = static_cast<unsigned>(keySize);
  switch (algorithm) {
    case NTXKRYKey::ALGORITHM_RSA:
      if (size == 0) return 1024;
      return size >= 512 && size <= 4096 ? size : 0;
    case NTXKRYKey::ALGORITHM_DSA:
      return size == 0 ? 1024 : size;
    case NTXKRYKey::ALGORITHM_EC:
      if (size == 0) return choice == KM_SIG_ECDSA_SHA384 ? 384 : choice == KM_SIG_ECDSA_SHA512 ? 512 : 256;
      return size == 256 || size == 384 || size == 512 ? size : 0;
    default:
      return 0;
  }
}

// Writes the request to the file in the request armour: 0 or the writer's code.
int writeRequestFile(const char* file, const NTXBuffer& der) {
  unsigned char* text = nullptr;
  uint32_t n = 0;
  int rc = KMB64_Encode(&text, &n, der.getValue(), der.getLength());
  if (rc == NTXKM_OK) rc = KMB64_WriteArmoredFile(file, text, n, NTXKM_ARMOR_CERTIFICATE_REQUEST);
  NTXKM_Free(text);
  return rc;
}

// The request into the caller's block (left null when none can be had).
void handOut(const NTXBuffer& der, unsigned char** request, int* requestLength) {
  if (!request || !requestLength) return;
  auto* block = static_cast<unsigned char*>(ntx_malloc(der.getLength() ? der.getLength() : 1, nullptr));
  if (!block) return;
  std::memcpy(block, der.getValue(), der.getLength());
  *request = block;
  *requestLength = static_cast<int>(der.getLength());
}

NTXBuffer attributesOf(const unsigned char* attributes, int length) {
  if (!attributes || length <= 0) return NTXBuffer();
  return NTXBuffer(attributes, static_cast<unsigned long>(length));
}

// The AlgorithmIdentifier of the choice, or the int 133.
void algorithmOf(int sigAlg, const NTXKRYKey* key, NTXASNAlgorithmID& id) {
  if (setAlgId(sigAlg, key, id) != NTXKM_OK) throw NTXKM_ERR_SIGNATURE_ALGORITHM;
}

// The request of the info signed with the key.
void signRequest(const NTXASNCertificationRequestInfo& info, const NTXASNAlgorithmID& id, const NTXKRYKey& key,
                 const NTXKRYAlgorithmFactory* factory, NTXASNCertificationRequest& request) {
  const NTXBuffer tbs = NTXASNUtility::getDEREncoding(info);
  NTXASNBitString signature;
  NTXKRYUtility::signData(key, id, tbs.get(), signature, factory);
  KMCMS_BuildCertificationRequest(info, id, signature, request);
}

}  // namespace

// SHA-1 with RSA under the crypto library in FIPS mode, else MD5 with RSA: the forms
// the stored requests and certificates of this library carry.
int KMCMS_DefaultSigAlg() { return KMCMS_GetProviderKind() == 1 ? KM_SIG_SHA1_RSA : KM_SIG_MD5_RSA; }

int KMCMS_GenerateKeyPair(int sigAlg, int keySize, const NTXKRYAlgorithmFactory* factory, NTXKRYKeyPair& pair) {
  const SigRow* r = row(sigAlg);
  if (!r) return NTXKM_ERR_PARAMETER;
  const unsigned long bits = keyBits(r->key, sigAlg, keySize);
  if (!bits) return NTXKM_ERR_CRYPTO_UNSUPPORTED_MODULUS_SIZE;
  pair = r->key == NTXKRYKey::ALGORITHM_RSA   ? NTXKRYUtility::generateKeyPair_RSA(bits, factory)
         : r->key == NTXKRYKey::ALGORITHM_DSA ? NTXKRYUtility::generateKeyPair_DSA(bits, factory)
                                              : NTXKRYUtility::generateKeyPair_ECDSA(bits, factory);
  return NTXKM_OK;
}

int setAlgId(int sigAlg, const NTXKRYKey* key, NTXASNAlgorithmID& algorithmId) {
  int choice = sigAlg;
  if (choice == KM_SIG_FROM_KEY) {
    if (!key) {
      traceText("setAlgId(0, NULL, ...)");
      return NTXKM_ERR_SIGNATURE_ALGORITHM;
    }
    switch (key->getAlgorithm()) {
      case NTXKRYKey::ALGORITHM_RSA: choice = KM_SIG_SHA1_RSA; break;
      case NTXKRYKey::ALGORITHM_DSA: choice = KM_SIG_SHA1_DSA; break;
      case NTXKRYKey::ALGORITHM_EC: choice = KM_SIG_ECDSA_SHA256; break;
      default:
        traceText("setAlgId keytype " + std::to_string(static_cast<int>(key->getAlgorithm())) + " - bad");
        return NTXKM_ERR_SIGNATURE_ALGORITHM;
    }
  }
  const SigRow* r = row(choice);
  if (!r) {
    traceText("setAlgId(" + std::to_string(sigAlg) + ") - unknown");
    return NTXKM_ERR_SIGNATURE_ALGORITHM;
  }
  if (int rc = algorithmId.algorithm.set_value(r->arcs, r->count)) return rc;
  // RFC 3279 and 5758: DSA and ECDSA identifiers have no parameters; RSA ones NULL.
  if (r->key == NTXKRYKey::ALGORITHM_RSA) {
    static const unsigned char kNull[] = {0x05, 0x00};
    NTXASNCBuffer in(kNull, sizeof kNull);
    if (int rc = algorithmId.parameters.read(in)) return rc;
  }
  return NTXKM_OK;
}

void KMCMS_ConvertToNTXASNLabelString(const char* text, NTXASNLabelString& label) {
  check(label.visible.set_value_visible(text ? text : ""));
  check(label.select(1));
}

void KMCMS_BuildCertificationRequestInfo(const NTXASNx500Name& subject, const NTXASNSubjectPublicKeyInfo& publicKey,
                                         const NTXBuffer& attributes, NTXASNCertificationRequestInfo& info) {
  check(info.version.set_value(0L));
  copyDER(subject, info.subject);
  copyDER(publicKey, info.subjectPKInfo);
  if (attributes.getLength()) {
    // The caller's attribute set is the request's [0] IMPLICIT attributes field.
    NTXBuffer field = attributes;
    if (field.getValue()[0] == 0x31) field.getMutableReference(0) = 0xA0;
    NTXASNUtility::setDEREncoding(field.get(), info.attributes);
  }
}

void KMCMS_BuildCertificationRequest(const NTXASNCertificationRequestInfo& info,
                                     const NTXASNAlgorithmID& signatureAlgorithm, const NTXASNBitString& signature,
                                     NTXASNCertificationRequest& request) {
  copyDER(info, request.certificationRequestInfo);
  copyDER(signatureAlgorithm, request.signatureAlgorithm);
  copyDER(signature, request.signature);
}

void KMCMS_BuildKeyPairRecord(const NTXASNCertificationRequest& request, const NTXASNEncryptedPrivateKeyInfo& key,
                              const NTXASNLabelString& label, NTXASNKeyPairRecord& record) {
  check(record.entry.select(NTXASNKeyRecordEntry::KEY_PAIR));
  check(record.flags.set_value(0L));
  copyDER(request, record.entry.keyPair.inner.certificationRequest);
  copyDER(key, record.entry.keyPair.inner.encryptedPrivateKeyInfo);
  copyDER(label, record.label);
  check(record.version.set_value(0L));
}

int KMCMS_CreateNewCertReqSigExt(int handle, const char* label, int keySize, const _ntxkm_dnitem* subject, int sigAlg,
                                 const unsigned char* attributes, int attributesLength, const char* requestFile,
                                 unsigned char** request, int* requestLength) {
  KM_SCOPE("KMCMS_CreateNewCertReqSigExt()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!label || !subject || (request && !requestLength)) return NTXKM_ERR_NULL_PARAMETER;
  if (request) {
    *request = nullptr;
    *requestLength = 0;
  }
  NTXKM_DBEntry* e = DBList_get(handle);
  if (!e || !e->dataStore) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    NTXDataStore& store = *e->dataStore;
    if (KMCMS_IsKeyLabelUsed(&store, label)) return NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL;
    const NTXKRYAlgorithmFactory* factory = &store.getAlgorithmFactory();
    NTXKRYKeyPair pair;
    if (int rc = KMCMS_GenerateKeyPair(sigAlg, keySize, factory, pair)) return rc;
    NTXASNSubjectPublicKeyInfo spki;
    NTXKRYUtility::convertPublicKey(pair.getPublicKey(), spki);
    NTXASNx500Name name;
    KMCMS_BuildNameInUTF8(subject, name);
    NTXASNCertificationRequestInfo info;
    KMCMS_BuildCertificationRequestInfo(name, spki, attributesOf(attributes, attributesLength), info);
    NTXASNAlgorithmID id;
    algorithmOf(sigAlg, nullptr, id);
    NTXASNCertificationRequest req;
    signRequest(info, id, pair.getPrivateKey(), factory, req);
    const NTXBuffer der = NTXASNUtility::getDEREncoding(req);
    // The request file first: when it cannot be written, the key pair is not stored.
    if (requestFile) {
      KMDebugLog_Mark("KMCMS_CreateNewCertReqSigExt 200");
      if (int frc = writeRequestFile(requestFile, der)) return frc;
    }
    int rc = NTXKM_OK;
    if (e->dbType == 1) {
      if (!e->dbManager) return NTXKM_ERR_INVALID_DB_HANDLE;
      NTXASNPrivateKeyInfo keyInfo(NTXASN_SENSITIVE);
      NTXKRYUtility::convertPrivateKey(pair.getPrivateKey(), keyInfo);
      NTXASNEncryptedPrivateKeyInfo epki;
      KMCMS_GetEncryptedPrivateKeyInfo(keyInfo, NTXKRYUtility::getPasswordAsBuffer(e->password), epki);
      NTXASNLabelString recordLabel;
      KMCMS_ConvertToNTXASNLabelString(label, recordLabel);
      NTXASNKeyPairRecord record;
      KMCMS_BuildKeyPairRecord(req, epki, recordLabel, record);
      e->dbManager->enableKeyPair();
      e->dbManager->insertKeyPair(record);
    } else {
      NTXKeyCertReqItem item(pair.getPrivateKey(), info, NTXBuffer(label, std::strlen(label)));
      item.setCertificationRequest(req);
      rc = KMCMS_InsertCommitted(store, store.insertItem(item));
    }
    // The caller's copy also when the store refused the item (5).
    if (rc != NTXKM_OK && rc != NTXKM_ERR_DATABASE) return rc;
    if (request) {
      KMDebugLog_Mark("KMCMS_CreateNewCertReqSigExt 300");
      handOut(der, request, requestLength);
    }
    return rc;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_CreateNewCertReq(int handle, const char* label, int keySize, const _ntxkm_dnitem* subject,
                           const char* requestFile, unsigned char** request, int* requestLength) {
  KM_SCOPE("KMCMS_CreateNewCertReq()");
  return KMCMS_CreateNewCertReqSigExt(handle, label, keySize, subject, KMCMS_DefaultSigAlg(), nullptr, 0, requestFile,
                                      request, requestLength);
}

int KMCMS_ReCreateCertReqFromStoreItemSig(NTXKM_DBEntry* entry, NTXStoreItem* item, const NTXBuffer& attributes,
                                          int sigAlg, NTXBuffer& request) {
  KM_SCOPE("KMCMS_ReCreateCertReqFromStoreItemSig()");
  if (!entry || !entry->dataStore || !item) return NTXKM_ERR_NULL_PARAMETER;
  try {
    const NTXKRYAlgorithmFactory* factory = &entry->dataStore->getAlgorithmFactory();
    NTXASNCertificationRequest req;
    const NTXString kind = item->getInstanceName();
    if (kind.compare("NTXKeyCertReqItem") == 0) {
      auto* pending = static_cast<NTXKeyCertReqItem*>(item);
      pending->signCertificationRequest(factory);
      pending->getCertificationRequest(req);
    } else if (kind.compare("NTXKeyCertItem") == 0) {
      auto* personal = static_cast<NTXKeyCertItem*>(item);
      NTXASNx509Certificate cert;
      personal->getCertificate(cert);
      NTXASNCertificationRequestInfo info;
      KMCMS_BuildCertificationRequestInfo(cert.tbsCertificate.subject, cert.tbsCertificate.subjectPublicKeyInfo,
                                          attributes, info);
      NTXASNAlgorithmID id;
      algorithmOf(sigAlg, nullptr, id);
      signRequest(info, id, personal->getKey(), factory, req);
    }
    request = NTXASNUtility::getDEREncoding(req);
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_ReCreateCertReqSig(int handle, const char* label, int sigAlg, const unsigned char* attributes,
                             int attributesLength, const char* requestFile, unsigned char** request,
                             int* requestLength) {
  KM_SCOPE("KMCMS_ReCreateCertReqSig()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!label || (!requestFile && !request) || (request && !requestLength)) return NTXKM_ERR_NULL_PARAMETER;
  if (request) {
    *request = nullptr;
    *requestLength = 0;
  }
  NTXKM_DBEntry* e = DBList_get(handle);
  if (!e || !e->dataStore) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    NTXASNUTF8String text;
    KMCMS_ConvertToasn_UTF8String(label, text);
    std::unique_ptr<NTXStoreItem> item(e->dataStore->getItem(NTXDataStore::KEYCERT_INDEX_LABEL, text));
    if (!item) item.reset(e->dataStore->getItem(NTXDataStore::KEYCERTREQ_INDEX_LABEL, text));
    if (!item) return NTXKM_ERR_REQKEYDB_NULL;
    NTXBuffer der;
    int rc = KMCMS_ReCreateCertReqFromStoreItemSig(e, item.get(), attributesOf(attributes, attributesLength), sigAlg,
                                                   der);
    if (rc != NTXKM_OK) return rc;
    if (requestFile) {
      rc = writeRequestFile(requestFile, der);
      if (rc != NTXKM_OK) return rc;
    }
    handOut(der, request, requestLength);
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_ReCreateCertReq(int handle, const char* label, const char* requestFile, unsigned char** request,
                          int* requestLength) {
  KM_SCOPE("KMCMS_ReCreateCertReq()");
  return KMCMS_ReCreateCertReqSig(handle, label, KMCMS_DefaultSigAlg(), nullptr, 0, requestFile, request,
                                  requestLength);
}

int KMCMS_ReCreateCertReqFromKeyRecordSig(const NTXASNKeyRecord& record, const char* password, int sigAlg,
                                          NTXBuffer& request) {
  KM_SCOPE("KMCMS_ReCreateCertReqFromKeyRecordSig()");
  if (!KMCMS_GetAlgFactory()) return NTXKM_ERR_NOT_INITIALIZED;
  try {
    const NTXASNEncryptedPrivateKeyInfo* epki = record.getEncryptedPrivateKeyInfo();
    if (!epki) return NTXKM_ERR_KEYDB_PRIVATE_KEY_NULL;
    const NTXASNx509Certificate& cert = record.getCertificate();
    NTXASNCertificationRequestInfo info;
    KMCMS_BuildCertificationRequestInfo(cert.tbsCertificate.subject, cert.tbsCertificate.subjectPublicKeyInfo,
                                        NTXBuffer(), info);
    NTXASNPrivateKeyInfo keyInfo(NTXASN_SENSITIVE);
    KMCMS_GetPrivateKeyInfo(*epki, NTXKRYUtility::getPasswordAsBuffer(password), keyInfo);
    const NTXKRYKey key = NTXKRYUtility::convertPrivateKey(keyInfo);
    NTXASNAlgorithmID id;
    if (setAlgId(sigAlg, &key, id) != NTXKM_OK) return NTXKM_ERR_SIGNATURE_ALGORITHM;
    NTXASNCertificationRequest req;
    signRequest(info, id, key, KMCMS_GetAlgFactory(), req);
    request = NTXASNUtility::getDEREncoding(req);
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_ReCreateCertReqFromKeyRecord(const NTXASNKeyRecord& record, const char* password, NTXBuffer& request) {
  return KMCMS_ReCreateCertReqFromKeyRecordSig(record, password, KMCMS_DefaultSigAlg(), request);
}

int KMCMS_ReCreateCertReqFromKeyPairRecord(const NTXASNKeyPairRecord& record, NTXBuffer& request) {
  KM_SCOPE("KMCMS_ReCreateCertReqFromKeyPairRecord()");
  try {
    request = NTXASNUtility::getDEREncoding(record.getKeyPair().certificationRequest);
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

extern "C" {

int NTXKM_CreateNewCertReq(int handle, const char* label, int keySize, _ntxkm_dnitem* subject,
                           const char* requestFile, unsigned char** request, int* requestLength) {
  KM_SCOPE("NTXKM_CreateNewCertReq()");
  return KMCMS_CreateNewCertReq(handle, label, keySize, subject, requestFile, request, requestLength);
}

int NTXKM_CreateNewCertReqSigExt(int handle, const char* label, int keySize, _ntxkm_dnitem* subject, int sigAlg,
                                 const unsigned char* attributes, int attributesLength, const char* requestFile,
                                 unsigned char** request, int* requestLength) {
  KM_SCOPE("NTXKM_CreateNewCertReqSigExt()");
  return KMCMS_CreateNewCertReqSigExt(handle, label, keySize, subject, sigAlg, attributes, attributesLength,
                                      requestFile, request, requestLength);
}

int NTXKM_ReCreateCertReq(int handle, const char* label, const char* requestFile, unsigned char** request,
                          int* requestLength) {
  KM_SCOPE("NTXKM_ReCreateCertReq()");
  return KMCMS_ReCreateCertReq(handle, label, requestFile, request, requestLength);
}

int NTXKM_ReCreateCertReqSig(int handle, const char* label, int sigAlg, const char* requestFile,
                             unsigned char** request, int* requestLength) {
  KM_SCOPE("NTXKM_ReCreateCertReqSig()");
  return KMCMS_ReCreateCertReqSig(handle, label, sigAlg, nullptr, 0, requestFile, request, requestLength);
}

int NTXKM_ReCreateCertReqSigExt(int handle, const char* label, int sigAlg, const unsigned char* attributes,
                                int attributesLength, const char* requestFile, unsigned char** request,
                                int* requestLength) {
  KM_SCOPE("NTXKM_ReCreateCertReqSigExt()");
  return KMCMS_ReCreateCertReqSig(handle, label, sigAlg, attributes, attributesLength, requestFile, request,
                                  requestLength);
}

}  // extern "C"
