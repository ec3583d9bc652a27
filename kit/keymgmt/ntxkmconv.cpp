// Core objects into API records: certificates with their extensions, and the
// certificate entries of a store.  Each converter frees its partly filled record and
// passes the failure on.
#include "kit/keymgmt/ntxkmconv.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/keystore/ntxkeycertreqitem.h"
#include <string>
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmdn.h"
#include "kit/keymgmt/ntxkmepki.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/keymgmt/ntxkmsign.h"

namespace {

// The record comes back zero-filled, so a pointer field that has not been set yet is null. The
// converters rely on this when a step throws halfway and the catch block passes the partly filled
// record to its free function.
template <class T>
T* newRecord() {
  T* r = static_cast<T*>(ntx_calloc(1, sizeof(T), nullptr));
  if (!r) throw std::bad_alloc();
  return r;
}

// A new copy of n bytes (null for none).
unsigned char* copyBytes(const unsigned char* p, unsigned n) {
  // An empty input gives null rather than a zero-length block, so a null here never means
  // exhausted memory; that case throws.
  if (!n) return nullptr;
  auto* c = static_cast<unsigned char*>(ntx_malloc(n, nullptr));
  if (!c) throw std::bad_alloc();
  std::memcpy(c, p, n);
  return c;
}

// The encoding lives in a local buffer that goes away on return, so the record gets its own copy.
// The length is set only after the copy succeeded; if anything throws, both fields keep their
// earlier values.
void setDER(const NTXASNObject& o, unsigned char*& bytes, uint32_t& length) {
  const NTXBuffer der = NTXASNUtility::getDEREncoding(o);
  bytes = copyBytes(der.getValue(), der.getLength());
  length = der.getLength();
}

// Turns a non-zero return code of the ASN.1 layer into an exception, so that a converter needs
// only one catch block to release its record.
void check(int rc) {
  if (rc) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
}

// Ties an extension's OID to its slot in the present and critical arrays of NTXKM_CertExtensions.
struct Known {
  const unsigned* arcs;
  int index;
};
// Only the extensions named here get a present and a critical flag; others appear just in the
// record's list. The lookup compares exactly four arcs, which fits these 2.5.29.n identifiers. An
// OID of another length would need its arc count stored in the entry.
const Known kKnown[] = {
    {NTXASNOID::VALUE_AuthorityKeyIdentifier, NTXKM_EXT_AUTHORITY_KEY_ID},
    {NTXASNOID::VALUE_BasicConstraints, NTXKM_EXT_BASIC_CONSTRAINTS},
    {NTXASNOID::VALUE_CertificatePolicies, NTXKM_EXT_CERTIFICATE_POLICIES},
    {NTXASNOID::VALUE_CRLNumber, NTXKM_EXT_CRL_NUMBER},
    {NTXASNOID::VALUE_IssuerAlternativeName, NTXKM_EXT_ISSUER_ALT_NAME},
    {NTXASNOID::VALUE_KeyUsage, NTXKM_EXT_KEY_USAGE},
    {NTXASNOID::VALUE_PrivateKeyUsagePeriod, NTXKM_EXT_PRIVATE_KEY_USAGE_PERIOD},
    {NTXASNOID::VALUE_SubjectAlternativeName, NTXKM_EXT_SUBJECT_ALT_NAME},
};

// The critical field is optional in X.509 and defaults to false, so an absent field is read as not
// critical instead of being asked for its value.
bool criticalOf(const NTXASNx509Extension& e) {
  bool critical = false;
  if (e.critical.is_present()) check(e.critical.get_value(critical));
  return critical;
}

}  // namespace

NTXKM_CertExtItem* KMCMS_GetCertExtItemFromAsnExtension(const NTXASNx509Extension& e) {
  KM_SCOPE("KMCMS_GetCertExtItemFromAsnExtension()");
  NTXKM_CertExtItem* r = newRecord<NTXKM_CertExtItem>();
  try {
    // The record keeps the extension twice: der is the complete encoded extension with OID and
    // critical flag, while value below holds only the contents of its extnValue octet string.
    setDER(e, r->der, r->derLength);
    unsigned char* v = nullptr;
    unsigned n = 0;
    check(e.extnValue.get_value(v, n));
    r->value = copyBytes(v, n);
    r->valueLength = n;
    r->oid = KMCMS_GetOIDString(e.extnID);
    r->oidName = KMCMS_GetOIDNameString(e.extnID);
    r->critical = criticalOf(e) ? 1 : 0;
  } catch (...) {
    NTXKM_FreeCertExtItem(r);
    throw;
  }
  return r;
}

// Builds a linked list in the order of the certificate. Without extensions the loop does not run
// and the result is null, which is not a failure. The caller owns the nodes and their items.
NTXKM_CertExtItemList* KMCMS_BuildCertExtListFromAsnExtensions(const NTXASNx509Extensions& extensions) {
  KM_SCOPE("KMCMS_BuildCertExtListFromAsnExtensions()");
  const int count = extensions.get_child_count();
  NTXKM_CertExtItemList* head = nullptr;
  NTXKM_CertExtItemList** tail = &head;
  try {
    for (int i = 0; i < count; ++i) {
      NTXKM_CertExtItemList* node = newRecord<NTXKM_CertExtItemList>();
      *tail = node;
      // The node is linked in before its item is converted. If the conversion throws, the catch
      // block still reaches this node from head and can free it.
      tail = &node->next;
      node->item = KMCMS_GetCertExtItemFromAsnExtension(*extensions.get_element(static_cast<unsigned>(i)));
    }
  } catch (...) {
    while (head) {
      // The next pointer has to be read before the node that holds it is freed.
      NTXKM_CertExtItemList* next = head->next;
      NTXKM_FreeCertExtItem(head->item);
      ntx_free(head, nullptr);
      head = next;
    }
    throw;
  }
  return head;
}

// Gives two views of the same extensions: flag arrays for quick questions about the known ones,
// and a list with the contents of each extension, known or not.
NTXKM_CertExtensions* KMCMS_GetCertExtensionsFromAsnExtensions(const NTXASNx509Extensions& extensions) {
  KM_SCOPE("KMCMS_GetCertExtensionsFromAsnExtensions()");
  NTXKM_CertExtensions* r = newRecord<NTXKM_CertExtensions>();
  try {
    setDER(extensions, r->der, r->derLength);
    const int count = extensions.get_child_count();
    // A negative child count is stored as 0 so that it does not turn into a huge unsigned number;
    // the signed loop below does not run for it either.
    r->count = count > 0 ? static_cast<uint32_t>(count) : 0;
    for (int i = 0; i < count; ++i) {
      const NTXASNx509Extension& e = *extensions.get_element(static_cast<unsigned>(i));
      const bool critical = criticalOf(e);
      for (const Known& k : kKnown) {
        // There is no stop at a repeated OID, so the last occurrence decides the critical flag.
        // With key usage first critical and then not, present is 1 and critical 0, while count and
        // the list include both.
        if (!e.extnID.is_equal(k.arcs, 4)) continue;
        r->present[k.index] = 1;
        r->critical[k.index] = critical ? 1 : 0;
      }
    }
    r->list = KMCMS_BuildCertExtListFromAsnExtensions(extensions);
  } catch (...) {
    NTXKM_FreeCertExtensions(r);
    throw;
  }
  return r;
}

namespace {

// Runs one allocating step of the certificate conversion: exhausted memory writes the
// step's mark before it goes on.
template <class Step>
void allocStep(const char* mark, Step step) {
  // Only std::bad_alloc writes the mark; other exceptions pass straight through. The rethrow
  // matters, because the converter's own catch block frees the record.
  try {
    step();
  } catch (const std::bad_alloc&) {
    KMDebugLog_Mark("%s", mark);
    throw;
  }
}

}  // namespace

// Fills the record from the decoded certificate step by step, writing numbered marks to the debug
// log so that the last one shows how far a failed conversion came. The caller owns the result and
// releases it with NTXKM_FreeCertItem.
NTXKM_CertItem* KMCMS_GetCertItemFromAsnCert(const NTXASNx509Certificate& cert) {
  KM_SCOPE("KMCMS_GetCertItemFromAsnCert()");
  // Allocated directly instead of through newRecord, so that a shortage of memory can leave its
  // own mark before the throw.
  NTXKM_CertItem* r = static_cast<NTXKM_CertItem*>(ntx_calloc(1, sizeof(NTXKM_CertItem), nullptr));
  if (!r) {
    KMDebugLog_Mark("KMCMS_GetCertItemFromAsnCert() 9999-1");
    throw std::bad_alloc();
  }
  try {
    const NTXASNTBSCertificate& tbs = cert.tbsCertificate;
    allocStep("KMCMS_GetCertItemFromAsnCert() 9999-2", [&] { setDER(cert, r->der, r->derLength); });
    NTXASNx509VersionType version = NTXASN_X509_V1;
    check(tbs.version.get_value(version));
    // X.509 encodes version 1 as 0, while the record holds the number people use: an encoded 2
    // becomes 3.
    r->version = static_cast<int32_t>(version) + 1;
    KMDebugLog_Mark("KMCMS_GetCertItemFromAsnCert() 0100");
    unsigned char* serial = nullptr;
    unsigned serialLength = 0;
    check(tbs.serialNumber.get_value(serial, serialLength));
    // An empty serial number leaves the field null instead of making an empty string.
    if (serialLength) {
      // Two hex digits per byte plus the terminator: the bytes 01 a0 ff need 2 * 3 + 1 = 7
      // characters and give "01a0ff". Each snprintf writes two digits and a terminator, which the
      // next one overwrites.
      r->serialNumber = static_cast<char*>(ntx_calloc(2ul * serialLength + 1, 1, nullptr));
      if (!r->serialNumber) throw std::bad_alloc();
      for (unsigned i = 0; i < serialLength; ++i) std::snprintf(r->serialNumber + 2 * i, 3, "%02x", serial[i]);
    }
    allocStep("KMCMS_GetCertItemFromAsnCert() 9999-3",
              [&] { setDER(cert.signatureAlgorithm, r->signatureAlgorithm, r->signatureAlgorithmLength); });
    KMDebugLog_Mark("KMCMS_GetCertItemFromAsnCert() 0200");
    r->signatureAlgorithmOid = KMCMS_GetOIDString(cert.signatureAlgorithm.algorithm);
    r->signatureAlgorithmName = KMCMS_GetOIDNameString(cert.signatureAlgorithm.algorithm);
    unsigned char* bits = nullptr;
    unsigned bitCount = 0;
    check(cert.signatureValue.get_value(bits, bitCount));
    // A BIT STRING counts its length in bits, the record in bytes: 2048 bits give 256 bytes. The
    // copy and signatureLength must use the same division.
    allocStep("KMCMS_GetCertItemFromAsnCert() 9999-4", [&] { r->signature = copyBytes(bits, bitCount / 8); });
    r->signatureLength = bitCount / 8;
    KMDebugLog_Mark("KMCMS_GetCertItemFromAsnCert() 0300");
    r->issuer = KMCMS_GetDNFromAsnName(tbs.issuer);
    r->subject = KMCMS_GetDNFromAsnName(tbs.subject);
    long seconds = 0;
    // The variable seconds serves both dates, so notBefore has to be stored before notAfter is
    // read into it.
    check(tbs.validity.notBefore.get_value(seconds));
    r->notBefore = seconds;
    check(tbs.validity.notAfter.get_value(seconds));
    r->notAfter = seconds;
    // For the unique identifiers the record tells only whether they are present; their contents
    // can still be found in der.
    r->hasIssuerUniqueId = tbs.issuerUniqueID.is_present() ? 1 : 0;
    r->hasSubjectUniqueId = tbs.subjectUniqueID.is_present() ? 1 : 0;
    r->hasExtensions = tbs.extensions.is_present() ? 1 : 0;
    KMDebugLog_Mark("KMCMS_GetCertItemFromAsnCert() 0400");
    allocStep("KMCMS_GetCertItemFromAsnCert() 9999-6",
              [&] { setDER(tbs.subjectPublicKeyInfo, r->publicKeyInfo, r->publicKeyInfoLength); });
    r->keySize = static_cast<int32_t>(KMCMS_GetKeySizeInBits(tbs.subjectPublicKeyInfo));
    // Without extensions r->extensions stays null, so readers should look at hasExtensions or the
    // pointer first.
    if (r->hasExtensions) {
      KMDebugLog_Mark("KMCMS_GetCertItemFromAsnCert() 0500");
      r->extensions = KMCMS_GetCertExtensionsFromAsnExtensions(tbs.extensions.inner);
    }
  } catch (...) {
    NTXKM_FreeCertItem(r);
    // Written for a failure of any kind after the record was made, so exhausted memory in a marked
    // step leaves two marks: the step's own and this one.
    KMDebugLog_Mark("KMCMS_GetCertItemFromAsnCert() 9999-7");
    throw;
  }
  // Despite its 9999 prefix, which the failure marks share, this mark stands for a normal end.
  KMDebugLog_Mark("KMCMS_GetCertItemFromAsnCert() 9999-8");
  return r;
}

// Makes a key record with a certificate and no private key. The certificate is decoded before the
// record is allocated, so a failure there leaves nothing to free. KMCMS_GetKeyItemFromKeyCertItem
// starts from this result and overrides some of its fields.
_ntxkm_KeyItem* KMCMS_GetKeyItemFromCertItem(const NTXCertItem& item) {
  KM_SCOPE("KMCMS_GetKeyItemFromCertItem()");
  NTXASNx509Certificate cert;
  item.getCertificate(cert);
  _ntxkm_KeyItem* r = newRecord<_ntxkm_KeyItem>();
  try {
    const NTXString label = item.getLabelAsString();
    r->label = static_cast<char*>(ntx_calloc(label.length() + 1, 1, nullptr));
    if (!r->label) throw std::bad_alloc();
    // Copies the label without its terminator; the zero-filled extra byte of the allocation
    // supplies it.
    std::memcpy(r->label, label.c_str(), label.length());
    r->hasPrivateKey = 0;
    r->hasCertificate = 1;
    r->isTrusted = item.isTrusted() ? 1 : 0;
    r->isDefault = item.isDefault() ? 1 : 0;
    r->keySize = static_cast<int32_t>(KMCMS_GetKeySizeInBits(cert.tbsCertificate.subjectPublicKeyInfo));
    // The list has a single node, whose next stays null. It is attached to the record before its
    // item is converted, so a throw leaves it within reach of NTXKM_FreeKeyItem.
    r->certList = newRecord<NTXKM_CertItemList>();
    r->certList->item = KMCMS_GetCertItemFromAsnCert(cert);
  } catch (...) {
    NTXKM_FreeKeyItem(r);
    throw;
  }
  return r;
}

namespace {

// The key encrypted under the database password, as a record.
NTXKM_EPKIItem* encryptedKeyOf(const NTXKRYKey& key, const char* password) {
  // Holds the private key unencrypted, hence the sensitive marking. Only the encrypted form made
  // from it goes into the record.
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXKRYUtility::convertPrivateKey(key, info);
  NTXASNEncryptedPrivateKeyInfo epki;
  KMCMS_GetEncryptedPrivateKeyInfo(info, NTXKRYUtility::getPasswordAsBuffer(password ? password : ""), epki);
  return KMCMS_GetEPKIItemFromAsnEPKI(epki);
}

}  // namespace

_ntxkm_KeyItem* KMCMS_GetKeyItemFromKeyCertItem(const NTXKeyCertItem& item, const char* password, int dbType) {
  KM_SCOPE("KMCMS_GetKeyItemFromKeyCertItem()");
  _ntxkm_KeyItem* r = KMCMS_GetKeyItemFromCertItem(item.getCertItem());
  const NTXString label = item.getLabelAsString();
  // The new label is allocated while the old one is still in place, so a failure here frees a
  // record that is still whole. The old label is freed only once its replacement is filled.
  char* text = static_cast<char*>(ntx_calloc(label.length() + 1, 1, nullptr));
  if (!text) {
    NTXKM_FreeKeyItem(r);
    throw std::bad_alloc();
  }
  std::memcpy(text, label.c_str(), label.length());
  ntx_free(r->label, nullptr);
  r->label = text;
  // Says that the item has a private key, not that the record carries it: for dbType 2 or 4 this
  // is 1 while privateKey stays null.
  r->hasPrivateKey = 1;
  r->isTrusted = item.isTrusted() ? 1 : 0;
  r->isDefault = item.isDefault() ? 1 : 0;
  // A token's key (2) and a system store's (4) never leave their store.
  if (dbType != 2 && dbType != 4) {
    try {
      r->privateKey = encryptedKeyOf(item.getKey(), password);
    } catch (...) {
      NTXKM_FreeKeyItem(r);
      throw;
    }
  }
  return r;
}

// The runtime class name picks the cast, so each static_cast is reached only for its exact class.
// An item of another kind leaves out unchanged and still gives 0; failures of the calls inside
// arrive as exceptions, not as a return code.
int KMCMS_getPublicKRYKeyFromStoreItem(NTXKRYKey& out, const NTXStoreItem& item) {
  const NTXString kind = item.getInstanceName();
  if (kind.compare("NTXKeyCertReqItem") == 0) {
    out = static_cast<const NTXKeyCertReqItem&>(item).getPublicKeyItem().getKey();
  } else if (kind.compare("NTXCertItem") == 0 || kind.compare("NTXKeyCertItem") == 0) {
    // Both certificate kinds take the key from the certificate's subjectPublicKeyInfo; a request
    // item has a public key item of its own.
    NTXASNx509Certificate cert;
    KMCMS_getX509CertificateFromStoreItem(cert, item);
    out = NTXKRYUtility::convertPublicKey(cert.tbsCertificate.subjectPublicKeyInfo);
  }
  return 0;
}

// A plain NTXCertItem has no branch here, so out keeps what the caller put in and the result is
// still 0. Callers that must know whether a key was found have to check the item kind or out
// itself.
int KMCMS_getPrivateKRYKeyFromStoreItem(NTXKRYKey& out, const NTXStoreItem& item) {
  const NTXString kind = item.getInstanceName();
  if (kind.compare("NTXKeyCertReqItem") == 0) out = static_cast<const NTXKeyCertReqItem&>(item).getPrivateKeyItem().getKey();
  else if (kind.compare("NTXKeyCertItem") == 0) out = static_cast<const NTXKeyCertItem&>(item).getKey();
  return 0;
}

// A request item carries no certificate and leaves out untouched, again with 0.
int KMCMS_getX509CertificateFromStoreItem(NTXASNx509Certificate& out, const NTXStoreItem& item) {
  const NTXString kind = item.getInstanceName();
  if (kind.compare("NTXCertItem") == 0) static_cast<const NTXCertItem&>(item).getCertificate(out);
  else if (kind.compare("NTXKeyCertItem") == 0) static_cast<const NTXKeyCertItem&>(item).getCertificate(out);
  return 0;
}

// Returns the DER encoding of tbsCertificate, the part of a certificate that its signature covers.
// Once the pointers pass the null check, out is null and outLength 0 on every failure. On success
// the caller owns the bytes, which come from NTXKM_Malloc.
int KMCMS_GetUnsignedCertFromCert(const unsigned char* cert, uint32_t length, unsigned char** out,
                                  uint32_t* outLength) {
  KM_SCOPE("KMCMS_GetUnsignedCertFromCert()");
  if (!cert || !out || !outLength) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  *outLength = 0;
  try {
    NTXASNx509Certificate c;
    setDEREncoding(cert, length, c);
    const NTXBuffer tbs = NTXASNUtility::getDEREncoding(c.tbsCertificate);
    // An empty encoding still asks for one byte, so that a null result can only mean a shortage of
    // memory.
    auto* bytes = static_cast<unsigned char*>(NTXKM_Malloc(tbs.getLength() ? tbs.getLength() : 1));
    if (!bytes) return NTXKM_ERR_MEMORY_ALLOCATE;
    std::memcpy(bytes, tbs.getValue(), tbs.getLength());
    *out = bytes;
    *outLength = tbs.getLength();
    return NTXKM_OK;
  } catch (...) {
    // The exported C function calls this one without a catch of its own, so exceptions have to
    // become return codes here.
    return KMCMS_CaughtCode();
  }
}

extern "C" int NTXKM_GetUnsignedCertFromCert(const unsigned char* cert, uint32_t length, unsigned char** out,
                                             uint32_t* outLength) {
  KM_SCOPE("NTXKM_GetUnsignedCertFromCert()");
  return KMCMS_GetUnsignedCertFromCert(cert, length, out, outLength);
}

// ---- Requests ----

namespace {

// Unlike copyBytes, an empty label gives an allocated empty string and not null.
char* labelCopy(const NTXString& label) {
  char* text = static_cast<char*>(ntx_calloc(label.length() + 1, 1, nullptr));
  if (!text) throw std::bad_alloc();
  std::memcpy(text, label.c_str(), label.length());
  return text;
}

}  // namespace

// Converts the part of a PKCS#10 request that gets signed: subject, public key and attributes. It
// is called for the info field of KMCMS_GetCertReqItemFromAsnCertReq.
NTXKM_CertReqInfoItem* KMCMS_GetCertReqInfoItemFromAsnCertReqInfo(const NTXASNCertificationRequestInfo& info) {
  KM_SCOPE("KMCMS_GetCertReqInfoItemFromAsnCertReqInfo()");
  NTXKM_CertReqInfoItem* r = newRecord<NTXKM_CertReqInfoItem>();
  try {
    setDER(info, r->der, r->derLength);
    r->subject = KMCMS_GetDNFromAsnName(info.subject);
    setDER(info.subjectPKInfo, r->publicKeyInfo, r->publicKeyInfoLength);
    r->keySize = static_cast<int32_t>(KMCMS_GetKeySizeInBits(info.subjectPKInfo));
    // PKCS#10 tags the attributes as implicit [0], which takes the place of the SET tag, so
    // changing the first byte is enough: A0 00 becomes 31 00, with length and contents as before.
    // This is a separate copy, so r->der keeps the original tag.
    setDER(info.attributes, r->attributes, r->attributesLength);
    // The record holds the attribute set itself: the field's [0] tag becomes SET's.
    if (r->attributes && r->attributesLength > 0 && r->attributes[0] == 0xA0) r->attributes[0] = 0x31;
  } catch (...) {
    NTXKM_FreeCertReqInfoItem(r);
    throw;
  }
  return r;
}

NTXKM_CertReqItem* KMCMS_GetCertReqItemFromAsnCertReq(const NTXASNCertificationRequest& request) {
  KM_SCOPE("KMCMS_GetCertReqItemFromAsnCertReq()");
  NTXKM_CertReqItem* r = newRecord<NTXKM_CertReqItem>();
  try {
    setDER(request, r->der, r->derLength);
    // The nested record belongs to r from here on and is released along with it.
    r->info = KMCMS_GetCertReqInfoItemFromAsnCertReqInfo(request.certificationRequestInfo);
    setDER(request.signatureAlgorithm, r->signatureAlgorithm, r->signatureAlgorithmLength);
    r->signatureAlgorithmOid = KMCMS_GetOIDString(request.signatureAlgorithm.algorithm);
    r->signatureAlgorithmName = KMCMS_GetOIDNameString(request.signatureAlgorithm.algorithm);
    unsigned char* bits = nullptr;
    unsigned count = 0;
    check(request.signature.get_value(bits, count));
    // Whole bytes from a bit count, as for a certificate's signature.
    r->signature = copyBytes(bits, count / 8);
    r->signatureLength = count / 8;
  } catch (...) {
    NTXKM_FreeCertReqItem(r);
    throw;
  }
  return r;
}

// Describes a pending request together with its key. The private key is encrypted under the given
// password, and only for the dbType values tested below; for others privateKey stays null. The
// rule is narrower than for certificate items: a dbType of 3 gets the key there but not here.
NTXKM_ReqKeyItem* KMCMS_GetReqKeyItemFromKeyCertReqItem(const NTXKeyCertReqItem& item, const char* password,
                                                        int dbType) {
  KM_SCOPE("KMCMS_GetReqKeyItemFromKeyCertReqItem()");
  NTXKM_ReqKeyItem* r = newRecord<NTXKM_ReqKeyItem>();
  try {
    r->label = labelCopy(item.getLabelAsString());
    NTXASNCertificationRequest request;
    item.getCertificationRequest(request);
    r->certReq = KMCMS_GetCertReqItemFromAsnCertReq(request);
    // The info pointer needs no null test, because its converter either returns a record or
    // throws.
    r->keySize = r->certReq->info->keySize;
    // Only a key-database file (1) and a PKCS#12 file (5) hand the pending key out.
    if (dbType == 1 || dbType == 5) r->privateKey = encryptedKeyOf(item.getPrivateKeyItem().getKey(), password);
  } catch (...) {
    NTXKM_FreeReqKeyItem(r);
    throw;
  }
  return r;
}

// Builds the same record as KMCMS_GetReqKeyItemFromKeyCertReqItem, but from a stored key-pair
// record. No password is needed, because the key is passed on in the encrypted form it already
// has.
NTXKM_ReqKeyItem* KMCMS_GetReqKeyItemFromKeyPairRec(const NTXASNKeyPairRecord& record) {
  KM_SCOPE("KMCMS_GetReqKeyItemFromKeyPairRec()");
  NTXKM_ReqKeyItem* r = newRecord<NTXKM_ReqKeyItem>();
  try {
    // The record's leading INTEGER is its record identifier.
    long id = 0;
    check(record.version.get_value(id));
    r->recordId = id;
    NTXASNBuffer text(NTXASN_ORDINARY);
    // The label is a choice of two string types: 0 is the printable one, and any other value is
    // read as the visible one.
    const int chosen = record.label.selected();
    check(chosen == 0 ? record.label.printable.get_value_printable(text) : record.label.visible.get_value_visible(text));
    // The buffer's text comes with a length, so it goes through std::string first to gain the
    // terminator that NTXString's argument needs.
    r->label = labelCopy(NTXString(std::string(reinterpret_cast<const char*>(text.get_storage()), text.get_length()).c_str()));
    r->certReq = KMCMS_GetCertReqItemFromAsnCertReq(record.getKeyPair().certificationRequest);
    r->keySize = r->certReq->info->keySize;
    // The key as the record stores it, not encrypted again.
    r->privateKey = KMCMS_GetEPKIItemFromAsnEPKI(record.getKeyPair().encryptedPrivateKeyInfo);
  } catch (...) {
    NTXKM_FreeReqKeyItem(r);
    throw;
  }
  return r;
}
