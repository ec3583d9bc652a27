#include "kit/keymgmt/ntxkmcert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnspkac.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnmoraytime.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/keystore/ntxitemcontainer.h"
#include "kit/keymgmt/ntxkmval.h"
#include "kit/core/keystore/ntxdatastore.h"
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
#include "kit/keymgmt/ntxkmdb.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/keymgmt/ntxkmbatch.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmp7.h"
#include "kit/keymgmt/ntxkmreq.h"
#include "kit/keymgmt/ntxkmsign.h"

namespace {

constexpr int64_t kDay = 86400;
// 9999-12-31T23:59:59Z, the last instant an X.509 time can hold.
constexpr int64_t kLastInstant = 253402300799LL;

void check(int rc) {
  if (rc) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
}

void copyDER(const NTXASNObject& from, NTXASNObject& to) {
  const NTXBuffer der = NTXASNUtility::getDEREncoding(from);
  NTXASNUtility::setDEREncoding(der.get(), to);
}

}  // namespace

void KMCMS_SetSerialNumber(const unsigned char* bytes, unsigned length, NTXASNInteger& serial) {
  // X.690 8.3.2: a minimal two's-complement INTEGER; the bytes are a positive number.
  unsigned first = 0;
  while (first < length && bytes[first] == 0) ++first;
  std::vector<unsigned char> value;
  if (first == length || (bytes[first] & 0x80)) value.push_back(0);  // zero, or stays positive
  value.insert(value.end(), bytes + first, bytes + length);
  check(serial.set_value(value.data(), static_cast<unsigned>(value.size())));
}

void KMCMS_MakeRandomSerialNumber(NTXASNInteger& serial) {
  for (;;) {
    NTXBuffer random = KMCMS_GenerateRandomData(8, nullptr);
    unsigned char bytes[8];
    std::memcpy(bytes, random.getValue(), 8);
    bytes[0] &= 0x7F;
    bool zero = true;
    for (unsigned char b : bytes) zero = zero && b == 0;
    if (zero) continue;
    KMCMS_SetSerialNumber(bytes, 8, serial);
    return;
  }
}

void KMCMS_SetMorayTimeValue(int64_t seconds, NTXASNMorayTime& time) {
  struct tm parts;
  if (!ntx_gmtime(static_cast<long>(seconds), &parts)) throw NTXKM_ERR_EXPIRE_DAYS_TOO_LARGE;
  check(time.set_value(&parts));
}

void KMCMS_MakeCertificateValidity(int validityDays, NTXASNValidity& validity) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const uint64_t days = validityDays == 0 ? 365u : static_cast<uint32_t>(validityDays);
  // Taken as 32 bits the product wraps past 49,710 days and the certificate would end
  // within days of being made; counted in 64 bits, a date past 9999 is refused.
  const int64_t notAfter = now + static_cast<int64_t>(days) * kDay;
  if (days > static_cast<uint64_t>(kLastInstant / kDay) || notAfter > kLastInstant)
    throw NTXKM_ERR_EXPIRE_DAYS_TOO_LARGE;
  KMCMS_SetMorayTimeValue(now - kDay, validity.notBefore);
  KMCMS_SetMorayTimeValue(notAfter, validity.notAfter);
}

void KMCMS_BuildTBSCertificate(int version, const NTXASNInteger& serialNumber, const NTXASNAlgorithmID& signature,
                               const NTXASNx500Name& issuer, const NTXASNValidity& validity,
                               const NTXASNx500Name& subject, const NTXASNSubjectPublicKeyInfo& publicKey,
                               const NTXBuffer& extensions, NTXASNTBSCertificate& tbs) {
  check(tbs.version.set_value(static_cast<NTXASNx509VersionType>(version)));
  copyDER(serialNumber, tbs.serialNumber);
  copyDER(signature, tbs.signature);
  copyDER(issuer, tbs.issuer);
  copyDER(validity, tbs.validity);
  copyDER(subject, tbs.subject);
  copyDER(publicKey, tbs.subjectPublicKeyInfo);
  if (extensions.getLength()) {
    NTXASNUtility::setDEREncoding(extensions.get(), tbs.extensions.inner);
    if (tbs.extensions.inner.get_child_count() == 0) throw NTXASNException(NTX_SRC, __LINE__, 0, "no extension");
  } else {
    tbs.extensions.empty();
  }
}

void KMCMS_BuildCertificate(const NTXASNTBSCertificate& tbs, const NTXASNAlgorithmID& signatureAlgorithm,
                            const NTXASNBitString& signature, NTXASNx509Certificate& certificate) {
  copyDER(tbs, certificate.tbsCertificate);
  copyDER(signatureAlgorithm, certificate.signatureAlgorithm);
  copyDER(signature, certificate.signatureValue);
}

void KMCMS_MakeCertificate(int version, const NTXASNInteger& serialNumber, const NTXASNx500Name& issuer,
                           const NTXASNx500Name& subject, int validityDays, const NTXBuffer&,
                           const NTXBuffer& extensions, const NTXKRYKey& signingKey,
                           const NTXASNSubjectPublicKeyInfo& publicKey, const NTXASNAlgorithmID& signatureAlgorithm,
                           const NTXKRYAlgorithmFactory* factory, NTXASNx509Certificate& certificate) {
  if (version < 0 || version > 2) throw NTXKM_ERR_VALIDATION_KEY_WRONG_VERSION;
  NTXASNValidity validity;
  KMCMS_MakeCertificateValidity(validityDays, validity);
  NTXASNTBSCertificate tbs;
  KMCMS_BuildTBSCertificate(version, serialNumber, signatureAlgorithm, issuer, validity, subject, publicKey,
                            extensions, tbs);
  const NTXBuffer der = NTXASNUtility::getDEREncoding(tbs);
  NTXASNBitString signature;
  NTXKRYUtility::signData(signingKey, signatureAlgorithm, der.get(), signature, factory);
  KMCMS_BuildCertificate(tbs, signatureAlgorithm, signature, certificate);
}

int KMCMS_MakeSelfSignedCertSigExt(const NTXKRYAlgorithmFactory* factory, int version, int keySize,
                                   const NTXASNx500Name& name, int validityDays, int sigAlg,
                                   const unsigned char* extensions, int extensionsLength, NTXBuffer& certificate,
                                   NTXKRYKey& privateKey) {
  KM_SCOPE("KMCMS_MakeSelfSignedCertSigExt()");
  NTXKRYKeyPair pair;
  if (int rc = KMCMS_GenerateKeyPair(sigAlg, keySize, factory, pair)) return rc;
  NTXASNSubjectPublicKeyInfo spki;
  NTXKRYUtility::convertPublicKey(pair.getPublicKey(), spki);
  NTXASNAlgorithmID id;
  if (setAlgId(sigAlg, nullptr, id) != NTXKM_OK) throw NTXKM_ERR_SIGNATURE_ALGORITHM;
  NTXASNInteger serial;
  KMCMS_MakeRandomSerialNumber(serial);
  const NTXBuffer ext = extensions && extensionsLength > 0
                            ? NTXBuffer(extensions, static_cast<unsigned long>(extensionsLength))
                            : NTXBuffer();
  NTXASNx509Certificate cert;
  KMCMS_MakeCertificate(version, serial, name, name, validityDays, NTXBuffer(), ext, pair.getPrivateKey(), spki, id,
                        factory, cert);
  certificate = NTXASNUtility::getDEREncoding(cert);
  privateKey = pair.getPrivateKey();
  return NTXKM_OK;
}

int KMCMS_CreateSelfSignedCertSigExt(int handle, const char* label, unsigned char isDefault, int version, int keySize,
                                     const _ntxkm_dnitem* subject, int validityDays, int sigAlg,
                                     const unsigned char* extensions, int extensionsLength,
                                     const char* certificateFile, unsigned char asBase64) {
  KM_SCOPE("KMCMS_CreateSelfSignedCertSigExt()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!label || !subject || validityDays == 0) return NTXKM_ERR_NULL_PARAMETER;
  NTXKM_DBEntry* e = DBList_get(handle);
  if (!e || !e->dataStore) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!KMCMS_GetAlgFactory()) return NTXKM_ERR_NOT_INITIALIZED;
  try {
    NTXDataStore& store = *e->dataStore;
    if (KMCMS_IsKeyLabelUsed(&store, label)) return NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL;
    NTXASNx500Name name;
    KMCMS_BuildNameInUTF8(subject, name);
    NTXBuffer der;
    NTXKRYKey key;
    const int rc = KMCMS_MakeSelfSignedCertSigExt(&store.getAlgorithmFactory(), version, keySize, name, validityDays,
                                                  sigAlg, extensions, extensionsLength, der, key);
    if (rc != NTXKM_OK) return rc;
    NTXASNx509Certificate cert;
    NTXASNUtility::setDEREncoding(der.get(), cert);
    NTXASNUTF8String utf8;
    KMCMS_ConvertToasn_UTF8String(label, utf8);
    NTXKeyItem keyItem(key, utf8);
    NTXCertItem certItem(cert, utf8);
    NTXKeyCertItem item(keyItem, certItem);
    item.setTrusted(true);
    if (isDefault) {
      KMCMS_KeyDbTurnOffDefault(&store);
      item.setDefault(true);
    }
    if (!NTXKRYUtility::isSelfSigned(cert, KMCMS_GetAlgFactory())) throw NTXKM_ERR_VALIDATION_KEY_SIGNATURE;
    if (int rc = KMCMS_InsertCommitted(store, store.insertItem(item))) throw rc;
    if (!certificateFile) return NTXKM_OK;
    const bool existed = NTXKM_IsFilePresent(certificateFile);
    if (asBase64) {
      unsigned char* text = nullptr;
      uint32_t n = 0;
      int wrc = KMB64_Encode(&text, &n, der.getValue(), der.getLength());
      if (wrc == NTXKM_OK) wrc = KMB64_WriteArmoredFile(certificateFile, text, n, NTXKM_ARMOR_CERTIFICATE);
      NTXKM_Free(text);
      if (wrc != NTXKM_OK && !existed) ::unlink(certificateFile);
      return wrc;
    }
    FILE* out = std::fopen(certificateFile, "wb");
    if (!out) return NTXKM_ERR_FILE_OPEN_TO_WRITE;
    // Every write and the close are checked: a short write would leave a cut file
    // reported as written.
    const bool ok = std::fwrite(der.getValue(), 1, der.getLength(), out) == der.getLength();
    const bool closed = std::fclose(out) == 0;
    if (!ok || !closed) {
      struct stat st;
      if (!existed && ::stat(certificateFile, &st) == 0 && S_ISREG(st.st_mode)) ::unlink(certificateFile);
      return NTXKM_ERR_FILE_WRITE;
    }
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_CreateSelfSignedCert(int handle, const char* label, unsigned char isDefault, int version, int keySize,
                               const _ntxkm_dnitem* subject, int validityDays, const char* certificateFile,
                               unsigned char asBase64) {
  KM_SCOPE("KMCMS_CreateSelfSignedCert()");
  return KMCMS_CreateSelfSignedCertSigExt(handle, label, isDefault, version, keySize, subject, validityDays,
                                          KMCMS_DefaultSigAlg(), nullptr, 0, certificateFile, asBase64);
}

void KMCMS_BuildKeyRecord(const NTXASNx509Certificate& certificate, const NTXASNLabelString& label,
                          NTXASNKeyRecord& record, bool trusted, bool isDefault) {
  check(record.entry.select(NTXASNKeyRecordEntry::CERTIFICATE));
  copyDER(certificate, record.entry.certificate.inner);
  copyDER(label, record.label);
  check(record.flags.set_value(static_cast<long>((trusted ? 1 : 0) + (isDefault ? 2 : 0))));
  check(record.version.set_value(0L));
}

void KMCMS_BuildKeyRecord(const NTXASNx509Certificate& certificate, const NTXASNEncryptedPrivateKeyInfo& key,
                          const NTXASNLabelString& label, NTXASNKeyRecord& record, bool trusted, bool isDefault) {
  check(record.entry.select(NTXASNKeyRecordEntry::CERTIFICATE_WITH_PRIVATE_KEY));
  copyDER(certificate, record.entry.certificateWithPrivateKey.inner.certificate);
  copyDER(key, record.entry.certificateWithPrivateKey.inner.encryptedPrivateKeyInfo);
  copyDER(label, record.label);
  check(record.flags.set_value(static_cast<long>((trusted ? 1 : 0) + (isDefault ? 2 : 0))));
  check(record.version.set_value(0L));
}

extern "C" {

int NTXKM_CreateSelfSignedCert(int handle, const char* label, unsigned char isDefault, int version, int keySize,
                               _ntxkm_dnitem* subject, int validityDays, const char* certificateFile,
                               unsigned char asBase64) {
  KM_SCOPE("NTXKM_CreateSelfSignedCert()");
  return KMCMS_CreateSelfSignedCert(handle, label, isDefault, version, keySize, subject, validityDays,
                                    certificateFile, asBase64);
}

int NTXKM_CreateSelfSignedCertSigExt(int handle, const char* label, unsigned char isDefault, int version, int keySize,
                                     _ntxkm_dnitem* subject, int validityDays, int sigAlg,
                                     const unsigned char* extensions, int extensionsLength,
                                     const char* certificateFile, unsigned char asBase64) {
  KM_SCOPE("NTXKM_CreateSelfSignedCertSigExt()");
  return KMCMS_CreateSelfSignedCertSigExt(handle, label, isDefault, version, keySize, subject, validityDays, sigAlg,
                                          extensions, extensionsLength, certificateFile, asBase64);
}

}  // extern "C"

// ---- Issuing ----

namespace {

// A CA key signs what its requester chose: under MD5 or SHA-1, whose collisions can be
// made, a requester could have a second, different certificate carry the same signature.
// Those choices, and the key's own default, sign with SHA-256 of the same key kind.
int issuingSigAlg(int sigAlg, const NTXKRYKey& caKey) {
  switch (sigAlg) {
    case KM_SIG_MD5_RSA:
    case KM_SIG_SHA1_RSA: return KM_SIG_SHA256_RSA;
    case KM_SIG_SHA1_DSA: return KM_SIG_SHA256_DSA;
    case KM_SIG_ECDSA_SHA1: return KM_SIG_ECDSA_SHA256;
    case KM_SIG_FROM_KEY:
      switch (caKey.getAlgorithm()) {
        case NTXKRYKey::ALGORITHM_RSA: return KM_SIG_SHA256_RSA;
        case NTXKRYKey::ALGORITHM_DSA: return KM_SIG_SHA256_DSA;
        case NTXKRYKey::ALGORITHM_EC: return KM_SIG_ECDSA_SHA256;
        default: return sigAlg;
      }
    default: return sigAlg;
  }
}

// The serial string of the issue operations: "0x" and up to 64 hex pairs (each pair by
// an unsigned base-16 conversion of its leading digits), else its first 64 characters.
void serialFromString(const char* text, NTXASNInteger& serial) {
  constexpr std::size_t kMaxPairs = 64;
  // The form is told by the whole string's length; at most 64 pairs are read.
  const std::size_t n = text ? std::strlen(text) : 0;
  const std::size_t end = n < 2 + 2 * kMaxPairs ? n : 2 + 2 * kMaxPairs;
  std::vector<unsigned char> bytes;
  bool hex = n > 2 && n % 2 == 0 && text[0] == '0' && text[1] == 'x';
  for (std::size_t i = 2; hex && i + 1 < end; i += 2) {
    const char pair[3] = {text[i], text[i + 1], 0};
    const unsigned long v = std::strtoul(pair, nullptr, 16);
    if (v == 0 && std::strcmp(pair, "00") != 0)
      hex = false;
    else
      bytes.push_back(static_cast<unsigned char>(v));
  }
  if (!hex) bytes.assign(text, text + (n < kMaxPairs ? n : kMaxPairs));
  KMCMS_SetSerialNumber(bytes.data(), static_cast<unsigned>(bytes.size()), serial);
}

// The CA entry of the label, else the database's default key entry (key-database
// files; its store's first key entry when the look-up fails) or the store's first key
// entry.
std::unique_ptr<NTXKeyCertItem> caEntry(NTXKM_DBEntry& e, const char* caLabel) {
  NTXDataStore& store = *e.dataStore;
  if (caLabel) {
    NTXASNUTF8String utf8;
    KMCMS_ConvertToasn_UTF8String(caLabel, utf8);
    return std::unique_ptr<NTXKeyCertItem>(store.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, utf8));
  }
  if (e.dbType == 1 && !e.dbManager) throw NTXKM_ERR_INVALID_DB_HANDLE;
  // A kit exception falls back to the store's first entry; any other is no entry.
  try {
    if (e.dbType != 1) return std::unique_ptr<NTXKeyCertItem>(KKMCMS_GetFirstKeyCertItem(&store));
    NTXASNUTF8String label;
    KMCMS_KeyDbGetDefaultKeyRecLabel(e.dbManager, label);
    return std::unique_ptr<NTXKeyCertItem>(store.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, label));
  } catch (const NTXException&) {
  } catch (...) {
    return nullptr;
  }
  return std::unique_ptr<NTXKeyCertItem>(KKMCMS_GetFirstKeyCertItem(&store));
}

int handOutCertificate(const NTXASNx509Certificate& made, const char* file, unsigned char asBase64,
                       unsigned char** certificate, int* certificateLength) {
  const NTXBuffer der = NTXASNUtility::getDEREncoding(made);
  int rc = NTXKM_OK;
  if (file) rc = asBase64 ? KMCMS_WriteCertToBase64ArmorFile(file, made) : KMCMS_WriteBufferToFile(file, der);
  if (certificate) {
    auto* block = static_cast<unsigned char*>(ntx_malloc(der.getLength() ? der.getLength() : 1, nullptr));
    if (!block) return NTXKM_ERR_MEMORY_ALLOCATE;
    std::memcpy(block, der.getValue(), der.getLength());
    *certificate = block;
    *certificateLength = static_cast<int>(der.getLength());
  }
  return rc;
}

}  // namespace

int KMCMS_IssueCertSigExt(int handle, const unsigned char* certRequest, int certRequestLength, const char* caLabel,
                          int version, const char* serialNumber, int validityDays, int sigAlg,
                          const unsigned char* extensions, int extensionsLength, unsigned char copyRequestExtensions,
                          const char* certificateFile, unsigned char asBase64, unsigned char** certificate,
                          int* certificateLength) {
  KM_SCOPE("KMCMS_IssueCertSigExt()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!certRequest || certRequestLength <= 0 || (!certificateFile && !certificate) ||
      (certificate && !certificateLength))
    return NTXKM_ERR_NULL_PARAMETER;
  if (version < 0 || version > 2) return NTXKM_ERR_VALIDATION_KEY_WRONG_VERSION;
  if (certificate) {
    *certificate = nullptr;
    *certificateLength = 0;
  }
  NTXKM_DBEntry* e = DBList_get(handle);
  if (!e || !e->dataStore) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    NTXASNInteger serial;
    if (serialNumber && *serialNumber)
      serialFromString(serialNumber, serial);
    else
      KMCMS_MakeRandomSerialNumber(serial);
    NTXASNx500Name subject;
    NTXASNSubjectPublicKeyInfo spki;
    NTXASNx509Extensions taken;
    bool haveTaken = false;
    NTXASNCertificationRequest request;
    try {
      setDEREncoding(certRequest, static_cast<unsigned>(certRequestLength), request);
      if (!NTXKRYUtility::isCertReqSigned(request, nullptr)) return NTXKM_ERR_VALIDATION_KEY_SIGNATURE;
      copyDER(request.certificationRequestInfo.subject, subject);
      copyDER(request.certificationRequestInfo.subjectPKInfo, spki);
      if (copyRequestExtensions) {
        NTXASNUtility::extensionsFromAttributes(request.certificationRequestInfo.attributes.inner, taken);
        haveTaken = true;
      }
    } catch (const NTXException& x) {
      if (x.getError() != ASN_WRONG_TYPE) throw;
      // The bytes are a certificate: it is issued again with its own serial and version.
      NTXASNx509Certificate old;
      setDEREncoding(certRequest, static_cast<unsigned>(certRequestLength), old);
      copyDER(old.tbsCertificate.subject, subject);
      copyDER(old.tbsCertificate.subjectPublicKeyInfo, spki);
      copyDER(old.tbsCertificate.serialNumber, serial);
      NTXASNx509VersionType v = NTXASN_X509_V1;
      check(old.tbsCertificate.version.get_value(v));
      version = static_cast<int>(v);
      if (copyRequestExtensions && old.tbsCertificate.extensions.is_present()) copyDER(old.tbsCertificate.extensions.inner, taken);
      haveTaken = copyRequestExtensions != 0;
    }
    NTXBuffer ext;
    if (copyRequestExtensions) {
      NTXASNx509Extensions mine;
      NTXASNUtility::setDEREncoding(NTXASNCBuffer(extensions, static_cast<unsigned>(extensionsLength > 0 ? extensionsLength : 0)), mine);
      if (haveTaken) NTXASNUtility::mergeExtensions(mine, taken);
      ext = NTXASNUtility::getDEREncoding(taken);
      if (taken.get_child_count() == 0) throw NTXASNException(NTX_SRC, __LINE__, 0, "no extension");
    } else if (extensions && extensionsLength > 0) {
      ext = NTXBuffer(extensions, static_cast<unsigned long>(extensionsLength));
    }
    std::unique_ptr<NTXKeyCertItem> ca = caEntry(*e, caLabel);
    if (!ca) return NTXKM_ERR_KEYREC_PRIVATE_KEY_NULL;
    NTXASNx509Certificate caCert;
    ca->getCertificate(caCert);
    KMCMS_ValidateCert(e, caCert);
    const NTXKRYKey caKey = ca->getKey();
    NTXASNAlgorithmID id;
    if (setAlgId(issuingSigAlg(sigAlg, caKey), &caKey, id) != NTXKM_OK) return NTXKM_ERR_SIGNATURE_ALGORITHM;
    NTXASNx509Certificate made;
    KMCMS_MakeCertificate(version, serial, caCert.tbsCertificate.subject, subject, validityDays, NTXBuffer(), ext,
                          caKey, spki, id, &e->dataStore->getAlgorithmFactory(), made);
    return handOutCertificate(made, certificateFile, asBase64, certificate,
                              certificateLength);
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_IssueCert(int handle, const unsigned char* certRequest, int certRequestLength, const char* caLabel,
                    int version, const char* serialNumber, int validityDays, const char* certificateFile,
                    unsigned char asBase64, unsigned char** certificate, int* certificateLength) {
  KM_SCOPE("KMCMS_IssueCert()");
  return KMCMS_IssueCertSigExt(handle, certRequest, certRequestLength, caLabel, version, serialNumber, validityDays,
                               KMCMS_DefaultSigAlg(), nullptr, 0, 0, certificateFile, asBase64, certificate,
                               certificateLength);
}

extern "C" {

int NTXKM_IssueCert(int handle, const unsigned char* certRequest, int certRequestLength, const char* caLabel,
                    int version, const char* serialNumber, int validityDays, const char* certificateFile,
                    unsigned char asBase64, unsigned char** certificate, int* certificateLength) {
  KM_SCOPE("NTXKM_IssueCert()");
  return KMCMS_IssueCert(handle, certRequest, certRequestLength, caLabel, version, serialNumber, validityDays,
                         certificateFile, asBase64, certificate, certificateLength);
}

int NTXKM_IssueCertSig(int handle, const unsigned char* certRequest, int certRequestLength, const char* caLabel,
                       int version, const char* serialNumber, int validityDays, int sigAlg,
                       const char* certificateFile, unsigned char asBase64, unsigned char** certificate,
                       int* certificateLength) {
  KM_SCOPE("NTXKM_IssueCertSig()");
  return KMCMS_IssueCertSigExt(handle, certRequest, certRequestLength, caLabel, version, serialNumber, validityDays,
                               sigAlg, nullptr, 0, 0, certificateFile, asBase64, certificate, certificateLength);
}

int NTXKM_IssueCertSigExt(int handle, const unsigned char* certRequest, int certRequestLength, const char* caLabel,
                          int version, const char* serialNumber, int validityDays, int sigAlg,
                          const unsigned char* extensions, int extensionsLength, unsigned char copyRequestExtensions,
                          const char* certificateFile, unsigned char asBase64, unsigned char** certificate,
                          int* certificateLength) {
  KM_SCOPE("NTXKM_IssueCertSigExt()");
  return KMCMS_IssueCertSigExt(handle, certRequest, certRequestLength, caLabel, version, serialNumber, validityDays,
                               sigAlg, extensions, extensionsLength, copyRequestExtensions, certificateFile,
                               asBase64, certificate, certificateLength);
}

}  // extern "C"

// ---- Issuing from subject information, and SPKAC ----

int KMCMS_IssueCertWithSubjectInfoSig(int handle, const _ntxkm_dnitem* subject, const unsigned char* publicKeyInfo,
                                      int publicKeyInfoLength, const char* caLabel, int version,
                                      const unsigned char* serialNumber, int serialNumberLength, int validityDays,
                                      int sigAlg, const char* certificateFile, unsigned char asBase64,
                                      unsigned char** certificate, int* certificateLength) {
  KM_SCOPE("KMCMS_IssueCertWithSubjectInfoSig()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!subject || !publicKeyInfo || publicKeyInfoLength <= 0 || (!certificateFile && !certificate) ||
      (certificate && !certificateLength))
    return NTXKM_ERR_NULL_PARAMETER;
  if (version < 0 || version > 2) return NTXKM_ERR_VALIDATION_KEY_WRONG_VERSION;
  if (certificate) {
    *certificate = nullptr;
    *certificateLength = 0;
  }
  NTXKM_DBEntry* e = DBList_get(handle);
  if (!e || !e->dataStore) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    std::unique_ptr<NTXKeyCertItem> ca = caEntry(*e, caLabel);
    if (!ca) return NTXKM_ERR_KEYREC_PRIVATE_KEY_NULL;
    NTXASNx509Certificate caCert;
    ca->getCertificate(caCert);
    KMCMS_ValidateCert(e, caCert);
    NTXASNx500Name name;
    KMCMS_BuildName(subject, name);
    NTXASNSubjectPublicKeyInfo spki;
    setDEREncoding(publicKeyInfo, static_cast<unsigned>(publicKeyInfoLength), spki);
    NTXASNInteger serial;
    if (serialNumber && serialNumberLength > 0)
      KMCMS_SetSerialNumber(serialNumber, static_cast<unsigned>(serialNumberLength), serial);
    else
      KMCMS_MakeRandomSerialNumber(serial);
    const NTXKRYKey caKey = ca->getKey();
    NTXASNAlgorithmID id;
    if (setAlgId(issuingSigAlg(sigAlg, caKey), &caKey, id) != NTXKM_OK) return NTXKM_ERR_SIGNATURE_ALGORITHM;
    NTXASNx509Certificate made;
    KMCMS_MakeCertificate(version, serial, caCert.tbsCertificate.subject, name, validityDays, NTXBuffer(), NTXBuffer(),
                          caKey, spki, id, &e->dataStore->getAlgorithmFactory(), made);
    return handOutCertificate(made, certificateFile, asBase64, certificate,
                              certificateLength);
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_DecodeSignedPublicKeyAndChallenge(const unsigned char* spkac, int spkacLength, unsigned char** publicKeyInfo,
                                            int* publicKeyInfoLength, char** challenge, unsigned char** signature,
                                            int* signatureLength) {
  KM_SCOPE("KMCMS_DecodeSignedPublicKeyAndChallenge()");
  if (!spkac || spkacLength <= 0) return NTXKM_ERR_NULL_PARAMETER;
  const bool wantKey = publicKeyInfo && publicKeyInfoLength;
  const bool wantSignature = signature && signatureLength;
  if (wantKey) {
    *publicKeyInfo = nullptr;
    *publicKeyInfoLength = 0;
  }
  if (challenge) *challenge = nullptr;
  if (wantSignature) {
    *signature = nullptr;
    *signatureLength = 0;
  }
  auto copy = [](const unsigned char* p, unsigned n) {
    auto* b = static_cast<unsigned char*>(ntx_malloc(n ? n : 1, nullptr));
    if (!b) throw std::bad_alloc();
    std::memcpy(b, p, n);
    return b;
  };
  try {
    NTXASNSignedPublicKeyAndChallenge s;
    setDEREncoding(spkac, static_cast<unsigned>(spkacLength), s);
    if (wantKey) {
      const NTXBuffer der = NTXASNUtility::getDEREncoding(s.publicKeyAndChallenge.spki);
      *publicKeyInfo = copy(der.getValue(), der.getLength());
      *publicKeyInfoLength = static_cast<int>(der.getLength());
    }
    if (wantSignature) {
      unsigned char* bits = nullptr;
      unsigned count = 0;
      check(s.signature.get_value(bits, count));
      *signature = copy(bits, count / 8);
      *signatureLength = static_cast<int>(count / 8);
    }
    if (challenge) {
      NTXASNBuffer text(NTXASN_ORDINARY);
      check(s.publicKeyAndChallenge.challenge.get_value_IA5(text));
      const std::string value(reinterpret_cast<const char*>(text.get_storage()), text.get_length());
      *challenge = ntx_strdup(value.c_str(), nullptr);
      if (!*challenge) throw std::bad_alloc();
    }
    return NTXKM_OK;
  } catch (...) {
    if (wantKey) {
      ntx_free(*publicKeyInfo, nullptr);
      *publicKeyInfo = nullptr;
      *publicKeyInfoLength = 0;
    }
    if (challenge) {
      ntx_free(*challenge, nullptr);
      *challenge = nullptr;
    }
    if (wantSignature) {
      ntx_free(*signature, nullptr);
      *signature = nullptr;
      *signatureLength = 0;
    }
    return KMCMS_CaughtCode();
  }
}

extern "C" {

int NTXKM_IssueCertWithSubjectInfo(int handle, _ntxkm_dnitem* subject, const unsigned char* publicKeyInfo,
                                   int publicKeyInfoLength, const char* caLabel, int version,
                                   const unsigned char* serialNumber, int serialNumberLength, int validityDays,
                                   const char* certificateFile, unsigned char asBase64, unsigned char** certificate,
                                   int* certificateLength) {
  KM_SCOPE("NTXKM_IssueCertWithSubjectInfo()");
  return KMCMS_IssueCertWithSubjectInfoSig(handle, subject, publicKeyInfo, publicKeyInfoLength, caLabel, version,
                                           serialNumber, serialNumberLength, validityDays, KMCMS_DefaultSigAlg(),
                                           certificateFile, asBase64, certificate, certificateLength);
}

int NTXKM_IssueCertWithSubjectInfoSig(int handle, _ntxkm_dnitem* subject, const unsigned char* publicKeyInfo,
                                      int publicKeyInfoLength, const char* caLabel, int version,
                                      const unsigned char* serialNumber, int serialNumberLength, int validityDays,
                                      int sigAlg, const char* certificateFile, unsigned char asBase64,
                                      unsigned char** certificate, int* certificateLength) {
  KM_SCOPE("NTXKM_IssueCertWithSubjectInfoSig()");
  return KMCMS_IssueCertWithSubjectInfoSig(handle, subject, publicKeyInfo, publicKeyInfoLength, caLabel, version,
                                           serialNumber, serialNumberLength, validityDays, sigAlg, certificateFile,
                                           asBase64, certificate, certificateLength);
}

int NTXKM_DecodeSignedPublicKeyAndChallenge(const unsigned char* spkac, int spkacLength, unsigned char** publicKeyInfo,
                                            int* publicKeyInfoLength, char** challenge, unsigned char** signature,
                                            int* signatureLength) {
  KM_SCOPE("NTXKM_DecodeSignedPublicKeyAndChallenge()");
  return KMCMS_DecodeSignedPublicKeyAndChallenge(spkac, spkacLength, publicKeyInfo, publicKeyInfoLength, challenge,
                                                 signature, signatureLength);
}

}  // extern "C"
