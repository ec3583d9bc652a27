/*
 * Writes certificates to files as DER or armoured Base64, turns PKCS#7 signed data into an ordered
 * certificate list, tests a certificate for being self-signed and converts text in place between
 * host and net encoding. An export runs from the handle to the store, then to the certificate of
 * the labelled entry, and ends in one of the two file writers. Those writers have no handler of
 * their own; the export function that calls them turns exceptions into codes. Results that go back
 * through pointers are filled in only once they are complete.
 */
#include "kit/keymgmt/ntxkmp7.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/pkcs/ntxasnpkcs7.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmbase64.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmconv.h"
#include "kit/keymgmt/ntxkmdb.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/keymgmt/ntxkmlabel.h"

namespace {

// Thrown both for content that is not signed data and for certificates that do not link into one
// chain.
constexpr int kNoChain = 575031;

void trace(const char* what, const char* text) {
  const std::string t = std::string(what) + (text ? text : "");
  KMTrace(t.c_str());
}

}  // namespace

int KMCMS_WriteBufferToFile(const char* fileName, const NTXBuffer& buffer) {
  KM_SCOPE("KMCMS_WriteBufferToFile()");
  if (!fileName) return NTXKM_ERR_NULL_PARAMETER;
  FILE* out = std::fopen(fileName, "wb");
  if (!out) return NTXKM_ERR_FILE_OPEN_TO_WRITE;
  bool ok = true;
  // An empty buffer skips the write and leaves an empty file, which counts as success.
  if (buffer.getLength()) ok = std::fwrite(buffer.getValue(), 1, buffer.getLength(), out) == buffer.getLength();
  // Every write and the close are checked: unchecked, a full disk would leave a cut
  // certificate file and report it written.  A file this call could not complete goes.
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    struct stat st;
    // Only a regular file is removed. If the name stands for a device or a pipe, a failed write
    // must not delete that.
    if (::stat(fileName, &st) == 0 && S_ISREG(st.st_mode)) ::unlink(fileName);
    return NTXKM_ERR_FILE_WRITE;
  }
  return NTXKM_OK;
}

int KMCMS_WriteCertToBase64ArmorFile(const char* fileName, const NTXASNx509Certificate& certificate) {
  KM_SCOPE("KMCMS_WriteCertToBase64ArmorFile()");
  const NTXBuffer der = NTXASNUtility::getDEREncoding(certificate);
  unsigned char* text = nullptr;
  uint32_t n = 0;
  int rc = KMB64_Encode(&text, &n, der.getValue(), der.getLength());
  // The file is written only if the encoding worked; otherwise rc still holds the encoder's code
  // and no file is touched.
  if (rc == NTXKM_OK) rc = KMB64_WriteArmoredFile(fileName, text, n, NTXKM_ARMOR_CERTIFICATE);
  // The encoded text is released whether the write succeeded or failed.
  NTXKM_Free(text);
  return rc;
}

int KMCMS_ExportCert(NTXDataStore& store, const char* label, const char* fileName, unsigned char base64) {
  KM_SCOPE("KMCMS_ExportCert(NTXDataStore& store)");
  try {
    NTXASNUTF8String utf8;
    KMCMS_ConvertToasn_UTF8String(label, utf8);
    NTXASNx509Certificate cert;
    // Key entries are searched first, so a label that names both kinds exports the key entry's
    // certificate. Only the certificate is taken from the entry; the key is not written.
    if (std::unique_ptr<NTXKeyCertItem> k{store.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, utf8)}) {
      k->getCertificate(cert);
    } else if (std::unique_ptr<NTXCertItem> c{store.getItem(NTXDataStore::CERT_INDEX_LABEL, utf8)}) {
      c->getCertificate(cert);
    } else {
      return NTXKM_ERR_KEY_GET_BY_LABEL;
    }
    // Any non-zero value of base64 selects the armoured form, and 0 gives the plain DER bytes.
    return base64 ? KMCMS_WriteCertToBase64ArmorFile(fileName, cert)
                  : KMCMS_WriteBufferToFile(fileName, NTXASNUtility::getDEREncoding(cert));
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_ExportCert(int handle, const char* label, const char* fileName, unsigned char base64) {
  KM_SCOPE("KMCMS_ExportCert()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!fileName || !label) return NTXKM_ERR_NULL_PARAMETER;
  // Both strings are traced only after the null checks and before the handle is resolved, so a
  // call with an unknown handle still shows what was asked for.
  trace("label:", label);
  trace("certFileName:", fileName);
  NTXKM_DBEntry* e = DBList_get(handle);
  if (!e || !e->dataStore) return NTXKM_ERR_INVALID_DB_HANDLE;
  return KMCMS_ExportCert(*e->dataStore, label, fileName, base64);
}

int KMCMS_ExtractDERCertFromKeyRec(unsigned char** derOut, uint32_t* lengthOut, const NTXASNKeyRecord& record) {
  if (!derOut || !lengthOut) return NTXKM_ERR_NULL_PARAMETER;
  *derOut = nullptr;
  *lengthOut = 0;
  try {
    const NTXBuffer der = NTXASNUtility::getDEREncoding(record.getCertificate());
    // At least one byte is requested, because an allocator may answer null for size 0, and that
    // would look like a lack of memory. The block passes to the caller, who has to release it.
    auto* block = static_cast<unsigned char*>(ntx_malloc(der.getLength() ? der.getLength() : 1, nullptr));
    if (!block) return NTXKM_ERR_MEMORY_ALLOCATE;
    std::memcpy(block, der.getValue(), der.getLength());
    *derOut = block;
    *lengthOut = der.getLength();
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_ExtractCertListFromPKCS7Data(const unsigned char* data, int dataLength, NTXKM_CertItemList** out) {
  KM_SCOPE("KMCMS_ExtractCertListFromPKCS7Data()");
  if (!out || !data) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  NTXKM_CertItemList* list = nullptr;
  // The decoder reports no bytes (a negative length is none).
  const unsigned length = dataLength > 0 ? static_cast<unsigned>(dataLength) : 0u;
  try {
    // The content type first: anything but signed data is no chain.
    NTXASNContentInfo info;
    // The data is decoded twice: here for the content type alone, and below as the full structure
    // once the type is known to be signed data.
    setDEREncoding(data, length, info);
    if (!info.contentType.is_equal(NTXASNOID::VALUE_PKCS7SignedDataID, 7))
      throw NTXException(NTX_SRC, __LINE__, kNoChain, "pkcs7");
    NTXASNPKCS7 p7;
    setDEREncoding(data, length, p7);
    const NTXASNPKCS7SignedData& signedData = p7.typedContent.inner.signedData;
    if (signedData.version.is_present()) {
      long v = 0;
      // The number itself is not used. Reading it makes the call fail when a version is present
      // but cannot be read as a value.
      if (int rc = signedData.version.get_value(v)) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
    }
    std::deque<std::unique_ptr<NTXASNx509Certificate>> pool, chain;
    const auto& certs = signedData.certificates.inner;
    for (int i = 0; i < certs.get_child_count(); ++i) {
      std::unique_ptr<NTXASNx509Certificate> c(new NTXASNx509Certificate);
      // Each certificate is encoded and decoded again into an object of its own, which can then
      // move between pool and chain independently of p7.
      const NTXBuffer der = NTXASNUtility::getDEREncoding(*certs.get_element(static_cast<unsigned>(i)));
      NTXASNUtility::setDEREncoding(der.get(), *c);
      pool.push_back(std::move(c));
    }
    if (pool.empty()) throw NTXASNException(NTX_SRC, __LINE__, ASN_INVALID_VALUE, "");
    // The first certificate is only a starting point; the chain grows from it in both directions,
    // so the order in the data does not matter.
    chain.push_back(std::move(pool.front()));
    pool.pop_front();
    // Certificates are linked by name, issuers to the front and subjects to the back. For leaf,
    // intermediate, root the chain starts as leaf; the first pass tries root, which does not fit
    // yet, then puts the intermediate in front, and the second pass puts root before that. The
    // result is root, intermediate, leaf.
    while (!pool.empty()) {
      bool moved = false;
      // The walk goes from the last index down, so erasing an element shifts only those already
      // visited.
      for (std::size_t i = pool.size(); i > 0; --i) {
        std::unique_ptr<NTXASNx509Certificate>& x = pool[i - 1];
        if (NTXASNx500Name::compare(x->tbsCertificate.subject, chain.front()->tbsCertificate.issuer) == 0) {
          chain.push_front(std::move(x));
        } else if (NTXASNx500Name::compare(x->tbsCertificate.issuer, chain.back()->tbsCertificate.subject) == 0) {
          chain.push_back(std::move(x));
        } else {
          continue;
        }
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i - 1));
        moved = true;
      }
      // Each pass must place at least one certificate, which guarantees that the loop ends. A pass
      // that places none means the rest do not belong to this chain, and the whole call fails.
      if (!moved) throw NTXException(NTX_SRC, __LINE__, kNoChain, "pkcs7");
    }
    NTXKM_CertItemList** tail = &list;
    for (const auto& c : chain) {
      auto* node = static_cast<NTXKM_CertItemList*>(ntx_calloc(1, sizeof(NTXKM_CertItemList), nullptr));
      if (!node) throw std::bad_alloc();
      *tail = node;
      tail = &node->next;
      // The node is already linked when its item is made, so if the conversion throws, the handler
      // frees the node with the list.
      node->item = KMCMS_GetCertItemFromAsnCert(*c);
    }
    *out = list;
    return NTXKM_OK;
  } catch (...) {
    NTXKM_FreeCertItemList(list);
    return KMCMS_CaughtCode();
  }
}

int KMCMS_IsSelfSignedCert(const unsigned char* cert, int certLength, unsigned char* isSelfSigned) {
  KM_SCOPE("KMCMS_IsSelfSignedCert()");
  // An empty or negative length gets the same code as a null pointer.
  if (!cert || certLength <= 0 || !isSelfSigned) return NTXKM_ERR_NULL_PARAMETER;
  *isSelfSigned = 0;
  // The test for self-signing needs the library's algorithm factory, so the library has to be
  // initialised before this call.
  if (!KMCMS_GetAlgFactory()) return NTXKM_ERR_NOT_INITIALIZED;
  try {
    NTXASNx509Certificate c;
    setDEREncoding(cert, static_cast<unsigned>(certLength), c);
    *isSelfSigned = NTXKRYUtility::isSelfSigned(c, KMCMS_GetAlgFactory()) ? 1 : 0;
    return NTXKM_OK;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

namespace {

void convert(unsigned char* buffer, int length, bool toNet) {
  if (!buffer || length <= 0) return;
  try {
    // The bytes need not end in a zero, so they are first copied with their length. Going through
    // c_str() then cuts the text at its first zero byte: four bytes "AB", 0, "C" give length 2,
    // which differs from 4, and the buffer stays as it is.
    const NTXString in(std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length)).c_str());
    // Only a text without zero bytes converts; anything else stays as it is.
    if (in.length() != static_cast<unsigned long>(length)) return;
    const NTXString out = toNet ? NTXUtility::hostStringToNetString(in) : NTXUtility::netStringToHostString(in);
    // The conversion is done in place, so a result of another length is dropped. This copy is the
    // only write to the buffer, which means that an exception before it leaves the caller's bytes
    // unchanged.
    if (out.length() == static_cast<unsigned long>(length)) std::memcpy(buffer, out.c_str(), out.length());
  } catch (...) {
  }
}

}  // namespace

// Neither direction reports a result: a buffer that could not be converted simply keeps its bytes.
void KMCMS_A2E(unsigned char* buffer, int length) { convert(buffer, length, true); }
void KMCMS_E2A(unsigned char* buffer, int length) { convert(buffer, length, false); }

extern "C" {

int NTXKM_ExportCert(int handle, const char* label, const char* fileName, unsigned char base64) {
  KM_SCOPE("NTXKM_ExportCert()");
  return KMCMS_ExportCert(handle, label, fileName, base64);
}

int NTXKM_ExtractCertListFromPKCS7Data(const unsigned char* data, int dataLength, NTXKM_CertItemList** certList) {
  KM_SCOPE("NTXKM_ExtractCertListFromPKCS7Data()");
  return KMCMS_ExtractCertListFromPKCS7Data(data, dataLength, certList);
}

int NTXKM_IsSelfSignedCert(const unsigned char* cert, int certLength, unsigned char* isSelfSigned) {
  KM_SCOPE("NTXKM_IsSelfSignedCert()");
  return KMCMS_IsSelfSignedCert(cert, certLength, isSelfSigned);
}

void NTXKM_A2E(unsigned char* buffer, int length) {
  KM_SCOPE("NTXKM_A2E()");
  KMCMS_A2E(buffer, length);
}

void NTXKM_E2A(unsigned char* buffer, int length) {
  KM_SCOPE("NTXKM_E2A()");
  KMCMS_E2A(buffer, length);
}

}  // extern "C"
