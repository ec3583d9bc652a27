// Keys inserted, deleted, imported and exported: entries handed over as DER, entries
// copied between stores (key-database files, PKCS#12 data and files), certificate
// chains read from PKCS#7 and PEM files.  Stores opened here are closed on every
// path; a copy that fails part way keeps the entries copied before.
#include "kit/keymgmt/ntxkmkeys.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnissuerserial.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/keystore/ntxitemcontainer.h"
#include "kit/core/keystore/ntxkeycertreqitem.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmbase64.h"
#include "kit/keymgmt/ntxkmbatch.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmepki.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmp7.h"
#include "kit/keymgmt/ntxkmrecv.h"
#include "kit/keymgmt/ntxkmval.h"

namespace {

// Joins the two parts into one trace line; a null text adds nothing. The text reaches the trace
// unmasked, so hand it labels and file names, as the callers here do, but not passwords.
void traceWith(const char* what, const char* text) {
  const std::string line = std::string(what) + (text ? text : "");
  KMTrace(line.c_str());
}

// The entry of an open database with a store, or null.
NTXKM_DBEntry* entryOf(int handle) {
  NTXKM_DBEntry* e = DBList_get(handle);
  return e && e->dataStore ? e : nullptr;
}

// Any non-zero value selects triple DES, zero selects 128-bit RC4. Import and export both choose
// through this function, so one flag value means the same type in either direction.
NTXASNOID::Type pfxType(unsigned char strongEncryption) {
  return strongEncryption ? NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC : NTXASNOID::PKCS12pbeWithSHA1And128BitRC4;
}

// The password must not be null, since strlen reads it; both callers check that first. The buffer
// holds the characters without the terminating zero and is marked sensitive before it leaves this
// function.
NTXBuffer sensitivePassword(const char* password) {
  NTXBuffer b(password, std::strlen(password));
  b.setSensitiveData();
  return b;
}

// A PFX the store cannot open: 120 for a wrong password or a failed MAC, 119 for
// bytes that are no PFX, else the common mapping.
int pfxCode() {
  try {
    throw;
  } catch (const NTXException& e) {
    KMCMS_DumpException(e);
    // The password case is tested before the table is asked, so it keeps its own code and cannot
    // fall under the general answer for unreadable data.
    if (e.getError() == ASN_PKCS12_BAD_PASSWORD) return NTXKM_ERR_PKCS12_PWD_CORRUPTION;
    const int rc = KMCMS_MapKitError(e.getError());
    // Only the two unspecific results, unknown and ASN, become "no PFX data". A more telling code
    // from the table, such as one for failed memory, passes through unchanged.
    return rc == NTXKM_ERR_UNKNOWN || rc == NTXKM_ERR_ASN ? NTXKM_ERR_INVALID_PKCS12_DATA : rc;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

// The private key of an EncryptedPrivateKeyInfo under the password.
NTXKRYKey decryptKey(const unsigned char* epki, int32_t epkiLength, const char* password) {
  NTXASNEncryptedPrivateKeyInfo encrypted;
  setDEREncoding(epki, static_cast<unsigned>(epkiLength), encrypted);
  // The decrypted key lies in this object in the clear, which is why it is created with the
  // sensitive flag before anything is written to it.
  NTXASNPrivateKeyInfo keyInfo(NTXASN_SENSITIVE);
  KMCMS_GetPrivateKeyInfo(encrypted, NTXKRYUtility::getPasswordAsBuffer(password ? password : ""), keyInfo);
  return NTXKRYUtility::convertPrivateKey(keyInfo);
}

// Whether the private key belongs to the certificate's public key.
bool keyMatches(const NTXASNx509Certificate& cert, const NTXKRYKey& privateKey, const NTXKRYAlgorithmFactory* factory) {
  const NTXKRYKeyPair pair(NTXKRYUtility::convertPublicKey(cert.tbsCertificate.subjectPublicKeyInfo), privateKey);
  return NTXKRYUtility::checkKeyPair(pair, factory);
}

// The store's certificate entry with the same certificate, or null.
std::unique_ptr<NTXCertItem> storedCopy(NTXDataStore& store, const NTXASNx509Certificate& cert) {
  NTXASNIssuerAndSerialNumber ias;
  KMCMS_CopyObject(cert.tbsCertificate.issuer, ias.issuer);
  KMCMS_CopyObject(cert.tbsCertificate.serialNumber, ias.serialNumber);
  std::unique_ptr<NTXCertItem> item(store.getItem(NTXDataStore::CERT_INDEX_ISSUER_AND_SERIAL_NUMBER, ias));
  // Equal issuer and serial number do not prove equal certificates, so the whole encodings are
  // compared. An entry that differs in a single byte is dropped and counts as not found; otherwise
  // its trusted flag would be credited to another certificate.
  if (item && item->getCertificateDER().compare(NTXASNUtility::getDEREncoding(cert)) != 0) item.reset();
  return item;
}

// Goes by the two names alone and looks at no signature. A certificate whose subject equals its
// issuer therefore takes the strict path in storeChainCert even when another key signed it.
bool selfIssued(const NTXASNx509Certificate& cert) {
  return NTXASNx500Name::compare(cert.tbsCertificate.subject, cert.tbsCertificate.issuer) == 0;
}

// A certificate read from a chain file, stored as a CA certificate (its code); 147 for
// a self-issued one that is not already a trusted entry, 0 for one that is: a file from
// outside would otherwise make the database trust any root it carries.
int storeChainCert(int handle, NTXKM_DBEntry* e, const unsigned char* der, int length, const char* label) {
  NTXASNx509Certificate c;
  setDEREncoding(der, static_cast<unsigned>(length), c);
  if (selfIssued(c)) {
    std::unique_ptr<NTXCertItem> have = storedCopy(*e->dataStore, c);
    // Nothing is written for a root that is already trusted, and success lets the caller go on
    // with the rest of its chain. A stored copy without the trusted flag is not enough and falls
    // through to the refusal.
    if (have && have->isTrusted()) return NTXKM_OK;
    traceWith("untrusted root in chain: ", label);
    return NTXKM_ERR_CERT_ROOT_NOT_TRUSTED;
  }
  return KMCMS_StoreCACertX(handle, der, length, label);
}

}  // namespace

int KMCMS_InsertKey(int handle, const char* label, int32_t certLength, const unsigned char* cert,
                    int32_t epkiLength, const unsigned char* epki, unsigned char trusted, unsigned char setDefault) {
  // The macro declares two local objects with fixed names, so it can stand only once in a block.
  // It comes first so that the early returns below also happen inside the traced scope.
  KM_SCOPE("KMCMS_InsertKey()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (certLength <= 0 || !cert || !label) return NTXKM_ERR_NULL_PARAMETER;
  // A length of 0 is legal and means there is no key, whatever the pointer holds. A positive
  // length needs a pointer, and a negative one is refused before the cast to unsigned could turn
  // it into a huge size.
  if (epkiLength < 0 || (epkiLength > 0 && !epki)) return NTXKM_ERR_NULL_PARAMETER;
  traceWith("keyLabel:", label);
  NTXKM_DBEntry* e = entryOf(handle);
  if (!e) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    NTXDataStore& store = *e->dataStore;
    // A pending request keeps its label for the certificate it is waiting for (a
    // certificate's or a key's label the store's own index refuses).
    NTXASNUTF8String taken;
    KMCMS_ConvertToasn_UTF8String(label, taken);
    // getItem hands over ownership, hence the unique_ptr; a null result means the label is free of
    // requests. This comes before the certificate is parsed, so a taken label is reported even
    // when the certificate is bad too.
    if (std::unique_ptr<NTXKeyCertReqItem> r{store.getItem(NTXDataStore::KEYCERTREQ_INDEX_LABEL, taken)})
      return NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL;
    NTXASNx509Certificate c;
    setDEREncoding(cert, static_cast<unsigned>(certLength), c);
    // No result is looked at here, so only an exception thrown by the validation stops the insert.
    // It must stay ahead of both insertItem calls, for the certificate and for the key entry.
    KMCMS_ValidateCert(e, c);
    NTXASNUTF8String utf8;
    KMCMS_ConvertToasn_UTF8String(label, utf8);
    NTXCertItem certItem(c, utf8);
    certItem.setTrusted(trusted != 0);
    // The certificate-only path ends here, and setDefault has no effect on it. insertItem runs
    // first, as an argument, and KMCMS_InsertCommitted turns its outcome into the return code.
    if (epkiLength == 0) return KMCMS_InsertCommitted(store, store.insertItem(certItem));
    // The key is under the database's own password (a token's too).
    const NTXKRYKey key = decryptKey(epki, epkiLength, e->password);
    NTXKeyItem keyItem(key, utf8);
    NTXKeyCertItem personal(keyItem, certItem);
    // The flags are set on the combined entry because that is the object stored; certItem only
    // served to build it.
    personal.setTrusted(trusted != 0);
    personal.setDefault(setDefault != 0);
    // Clears the old default before the new one goes in, so the store does not hold two default
    // entries. Everything that can fail on the caller's data, parsing and decrypting, has already
    // happened by now, so a bad key leaves the old default alone.
    if (setDefault) KMCMS_KeyDbTurnOffDefault(&store);
    return KMCMS_InsertCommitted(store, store.insertItem(personal));
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

// Stores a private key together with the request made for it. Unlike KMCMS_InsertKey, where the
// key may be left out, both blocks are required, and a length of 0 for either one is refused.
int KMCMS_InsertReqKey(int handle, const char* label, int32_t reqLength, const unsigned char* req,
                       int32_t epkiLength, const unsigned char* epki) {
  KM_SCOPE("KMCMS_InsertReqKey()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (reqLength <= 0 || epkiLength <= 0 || !req || !epki || !label) return NTXKM_ERR_NULL_PARAMETER;
  NTXKM_DBEntry* e = entryOf(handle);
  if (!e) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    const NTXKRYKey key = decryptKey(epki, epkiLength, e->password);
    NTXASNCertificationRequest request;
    setDEREncoding(req, static_cast<unsigned>(reqLength), request);
    // The item is built from the inner request info only; the complete request is attached by the
    // next call. Both are needed before the insert if the stored entry is to keep the request as
    // it was handed in.
    NTXKeyCertReqItem item(key, request.certificationRequestInfo, NTXBuffer(label, std::strlen(label)));
    item.setCertificationRequest(request);
    return KMCMS_InsertCommitted(*e->dataStore, e->dataStore->insertItem(item));
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

// Searches key entries first and certificates only when no key entry has the label, so one call
// removes at most one entry. Pending requests are not searched: a label that only a request uses
// gives NTXKM_ERR_KEY_GET_BY_LABEL.
int KMCMS_DeleteKey(int handle, const char* label) {
  KM_SCOPE("KMCMS_DeleteKey()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!label) return NTXKM_ERR_NULL_PARAMETER;
  NTXKM_DBEntry* e = entryOf(handle);
  if (!e) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    NTXDataStore& store = *e->dataStore;
    NTXASNUTF8String key;
    KMCMS_ConvertToasn_UTF8String(label, key);
    if (std::unique_ptr<NTXKeyCertItem> k{store.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, key)})
      return store.deleteItem(*k) ? NTXKM_OK : NTXKM_ERR_DATABASE;
    if (std::unique_ptr<NTXCertItem> c{store.getItem(NTXDataStore::CERT_INDEX_LABEL, key)})
      return store.deleteItem(*c) ? NTXKM_OK : NTXKM_ERR_DATABASE;
    return NTXKM_ERR_KEY_GET_BY_LABEL;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

// The counterpart of KMCMS_DeleteKey for pending requests. It searches the request index alone, so
// a key or certificate entry with that label is not touched.
int KMCMS_DeleteRequestKeyPair(int handle, const char* label) {
  KM_SCOPE("KMCMS_DeleteRequestKeyPair()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!label) return NTXKM_ERR_NULL_PARAMETER;
  NTXKM_DBEntry* e = entryOf(handle);
  if (!e) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    NTXASNUTF8String key;
    KMCMS_ConvertToasn_UTF8String(label, key);
    std::unique_ptr<NTXKeyCertReqItem> r(e->dataStore->getItem(NTXDataStore::KEYCERTREQ_INDEX_LABEL, key));
    if (!r) return NTXKM_ERR_KEY_GET_BY_LABEL;
    return e->dataStore->deleteItem(*r) ? NTXKM_OK : NTXKM_ERR_DATABASE;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

// Walks the label list and copies one entry per label, a key entry if there is one, else a
// certificate. A null list stands for all labels of the source, while a list whose first label is
// null copies nothing and succeeds. Both stores stay the caller's.
int KMCMS_ImportKeysDS(NTXDataStore* target, NTXDataStore* source, const NTXKM_LabelList* labels,
                       const char* newLabel, const NTXKRYAlgorithmFactory* factory) {
  KM_SCOPE("KMCMS_ImportKeysDS()");
  if (!target || !source) return NTXKM_ERR_NULL_PARAMETER;
  // Holds only a list fetched here. It is kept apart from labels so that the release at the end
  // cannot reach a list owned by the caller.
  NTXKM_LabelList* made = nullptr;
  if (!labels) {
    if (int rc = KMCMS_GetLabelListDataStore(source, &made)) return rc;
    labels = made;
  }
  int rc = NTXKM_OK;
  // Asks about the source, not the target, and once for the whole run. An export into a PKCS#12
  // store from a key database therefore keeps the trusted flags of its certificates.
  const bool isP12 = dynamic_cast<NTXP12DataStore*>(source) != nullptr;
  // A target keeps one default: an entry that was the source's default comes in as
  // default only into a target without one.
  auto targetHasDefault = [target]() {
    // The index that lists everything takes no search value, so an ASN.1 NULL is passed in its
    // place.
    const NTXASNNull all;
    std::unique_ptr<NTXKeyCertItemContainer> keys(target->getItems(NTXDataStore::KEYCERT_INDEX_ALL, all));
    for (unsigned long i = 0; keys && i < keys->size(); ++i)
      if ((*keys)[i] && (*keys)[i]->isDefault()) return true;
    return false;
  };
  // Entry by entry: those copied before a failure stay in the target.
  unsigned copied = 0;
  try {
    // Ends at the first entry without a label as well as at the end of the list, and at the first
    // failure. With labels A, B, C and B found nowhere, A is copied, B sets the code and C is not
    // tried.
    for (const NTXKM_LabelList* l = labels; l && l->label && rc == NTXKM_OK; l = l->next) {
      KMTrace(l->label);
      NTXASNUTF8String key;
      KMCMS_ConvertToasn_UTF8String(l->label, key);
      // A key entry brings its certificate along, so when this branch is taken the certificate
      // index is not searched for the same label.
      if (std::unique_ptr<NTXKeyCertItem> k{source->getItem(NTXDataStore::KEYCERT_INDEX_LABEL, key)}) {
        NTXASNx509Certificate cert;
        k->getCertificate(cert);
        // A key that is not its certificate's is only reported; the entry is copied.
        if (!keyMatches(cert, k->getKey(), factory)) traceWith("checkKeyPair failed ", l->label);
        if (newLabel) k->setLabel(NTXBuffer(newLabel, std::strlen(newLabel)));
        // The target is scanned only for an entry that is a default itself, and afresh each time,
        // so a default copied earlier in this run counts. If the source held two defaults, the
        // first would keep the flag in an empty target and the second would lose it.
        if (k->isDefault() && targetHasDefault()) k->setDefault(false);
        if (!target->insertItem(*k)) rc = NTXKM_ERR_DATABASE;
        // The comparison adds 1 for success and 0 for a refused insert. After a refusal the loop
        // condition ends the run at the continue.
        copied += rc == NTXKM_OK;
        continue;
      }
      std::unique_ptr<NTXCertItem> c(source->getItem(NTXDataStore::CERT_INDEX_LABEL, key));
      if (!c) {
        rc = NTXKM_ERR_KEY_GET_BY_LABEL;
        break;
      }
      if (newLabel) c->setLabel(NTXBuffer(newLabel, std::strlen(newLabel)));
      // A PKCS#12 file marks every certificate trusted; a root it carries becomes
      // trusted only by the user's explicit choice, never by an import.
      if (isP12) c->setTrusted(false);
      if (!target->insertItem(*c)) rc = NTXKM_ERR_DATABASE;
      copied += rc == NTXKM_OK;
    }
  } catch (...) {
    // The code is kept instead of returned, because the commit and the release of the list below
    // must still happen.
    rc = KMCMS_CaughtCode();
  }
  // A PKCS#12 target keeps what was copied, as after every other change.
  if (copied) {
    const int committed = KMCMS_CommitStore(*target);
    if (rc == NTXKM_OK) rc = committed;
  }
  NTXKM_FreeLabelList(made);
  return rc;
}

// Opens the source file as a second database in this process, copies through KMCMS_ImportKeysDS
// and closes it again. The source is opened read-only, so an import leaves that file as it was.
int KMCMS_ImportKeys(int handle, const char* srcFileName, const char* srcPassword, const NTXKM_LabelList* labels,
                     const char* newLabel) {
  KM_SCOPE("KMCMS_ImportKeys()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!srcFileName || !srcPassword) return NTXKM_ERR_NULL_PARAMETER;
  NTXKM_DBEntry* e = entryOf(handle);
  if (!e) return NTXKM_ERR_INVALID_DB_HANDLE;
  int src = 0;
  if (int rc = KMCMS_OpenKeyDb(srcFileName, srcPassword, true, "ro", &src)) return rc;
  NTXKM_DBEntry* s = entryOf(src);
  // This value stands when the opened handle turns out to have no store; the close below then
  // still runs.
  int rc = NTXKM_ERR_INVALID_DB_HANDLE;
  if (s) {
    try {
      // The factory belongs to the source store and is passed by address, so the source has to
      // stay open until the copy has returned.
      rc = KMCMS_ImportKeysDS(e->dataStore, s->dataStore, labels, newLabel, &s->dataStore->getAlgorithmFactory());
    } catch (...) {
      rc = KMCMS_CaughtCode();
    }
  }
  KMCMS_CloseKeyDb(src);
  return rc;
}

// Opens the bytes as a temporary store and copies everything in it under the labels it carries.
// Null data is accepted only with length 0, and it is then left to the opening of the store to
// judge the empty input.
int KMCMS_ImportKeysFromPFXData(int handle, const unsigned char* data, int32_t dataLength, const char* password,
                                unsigned char strongEncryption) {
  KM_SCOPE("KMCMS_ImportKeysFromPFXData()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!password || (!data && dataLength != 0) || dataLength < 0) return NTXKM_ERR_NULL_PARAMETER;
  NTXKM_DBEntry* e = entryOf(handle);
  if (!e) return NTXKM_ERR_INVALID_DB_HANDLE;
  // Declared outside the first try block so that the store lives on into the second. There are two
  // blocks because they map errors differently: a failure to open speaks of the PFX, a failure
  // while copying may concern the database and must not be reported as bad PFX data.
  std::unique_ptr<NTXP12DataStore> pfx;
  try {
    NTXASNBuffer bytes;
    bytes.set(data, static_cast<unsigned>(dataLength));
    pfx.reset(new NTXP12DataStore(sensitivePassword(password), pfxType(strongEncryption), bytes, true));
  } catch (...) {
    return pfxCode();
  }
  try {
    return KMCMS_ImportKeysDS(e->dataStore, pfx.get(), nullptr, nullptr, &e->dataStore->getAlgorithmFactory());
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

// Accepts CRLF and bare LF line ends. For "A: b", CRLF, CRLF, "MII" the match is at 4 and the
// result is 8.
unsigned long KMCMS_P7MimeBodyOffset(const unsigned char* d, unsigned long size) {
  for (unsigned long i = 0; i < size; ++i) {
    // The look at the following byte skips runs of blank lines: with three CRLF in a row the first
    // match is passed over because another CR follows, and the one two bytes later is taken. The
    // length tests come first, so no byte past size is read.
    if (i + 4 <= size && std::memcmp(d + i, "\r\n\r\n", 4) == 0 && (i + 4 == size || d[i + 4] != '\r')) return i + 4;
    // The same rule for LF: in "a", LF, LF, LF, "b" the pair at 1 is passed over and the pair at 2
    // gives 4, the position of "b".
    if (i + 2 <= size && d[i] == '\n' && d[i + 1] == '\n' && (i + 2 == size || d[i + 2] != '\n')) return i + 2;
  }
  return size;
}

int KMCMS_ReadWholeFile(NTXBuffer& buffer, const char* fileName) {
  KM_SCOPE("KMCMS_ReadWholeFile()");
  struct stat st;
  // The tests run from left to right, so a null name reaches neither stat nor the read. All three
  // failures end in the same exception, and callers need a try block around this.
  if (!fileName || ::stat(fileName, &st) != 0 || NTXUtility::readBinaryFile(NTXString(fileName), buffer) != 0)
    throw NTXException(NTX_SRC, __LINE__, NTXKM_ERR_FILE_OPEN_NOT_EXIST, NTXString(fileName ? fileName : ""));
  return static_cast<int>(buffer.getLength());
}

long KMCMS_ReadP7MimeFile(NTXASNBuffer& buffer, const char* fileName) {
  KM_SCOPE("KMCMS_ReadP7MimeFile()");
  NTXBuffer whole;
  KMCMS_ReadWholeFile(whole, fileName);
  // Emptied before the first return, so a result of 0 comes with an empty buffer and not with the
  // caller's earlier content.
  buffer.set(nullptr, 0);
  const unsigned long size = whole.getLength();
  const unsigned char* d = size ? whole.getValue(0) : nullptr;
  const unsigned long body = KMCMS_P7MimeBodyOffset(d, size);
  // Covers an empty file, a file without a blank line and one that ends right after it. Base64
  // text with no header and blank line before it therefore counts as having no body.
  if (body >= size) return 0;
  const NTXBuffer decoded =
      NTXKRYUtility::decodeData_BASE64(NTXASNCBuffer(d + body, static_cast<unsigned>(size - body)), KMCMS_GetAlgFactory());
  if (decoded.getLength() == 0) return 0;
  buffer.set(decoded.getValue(0), decoded.getLength());
  return static_cast<long>(decoded.getLength());
}

// Stores the certificates of the data one by one in list order until the first failure. Those
// stored before it are not taken back.
int KMCMS_ImportKeysFromP7Data(int handle, const unsigned char* data, int32_t dataLength) {
  KM_SCOPE("KMCMS_ImportKeysFromP7Data()");
  NTXKM_DBEntry* e = entryOf(handle);
  if (!e) return NTXKM_ERR_INVALID_DB_HANDLE;
  NTXKM_CertItemList* list = nullptr;
  if (int rc = KMCMS_ExtractCertListFromPKCS7Data(data, dataLength, &list)) return rc;
  int rc = NTXKM_OK;
  try {
    for (NTXKM_CertItemList* l = list; l && rc == NTXKM_OK; l = l->next) {
      // An element without DER bytes is passed over and does not stop the import.
      if (!l->item || !l->item->der) continue;
      NTXASNx509Certificate c;
      setDEREncoding(l->item->der, l->item->derLength, c);
      // The data brings no labels, so each certificate is stored under its subject name written as
      // an RFC 2253 string.
      const NTXString label = NTXASNUtility::getRFC2253String(c.tbsCertificate.subject, false, NTXASN_STRREP_UTF8);
      rc = storeChainCert(handle, e, l->item->der, static_cast<int>(l->item->derLength), label.c_str());
    }
  } catch (...) {
    rc = KMCMS_CaughtCode();
  }
  // Every path after the extraction comes through here, since the catch above only records its
  // code; a return from inside the loop would leak the list.
  NTXKM_FreeCertItemList(list);
  return rc;
}

int KMCMS_ImportKeysFromPFXFile(int handle, const char* fileName, const char* password,
                                unsigned char strongEncryption) {
  KM_SCOPE("KMCMS_ImportKeysFromPFXFile()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!fileName) return NTXKM_ERR_NULL_PARAMETER;
  traceWith("", fileName);
  // The file's own name decides its kind; the folders it lies in do not.
  std::vector<char> own(std::strlen(fileName) + 1);
  const std::string name(ntx_filename(own.data(), fileName));
  // The search is for a piece of text anywhere in the name, with case respected. For
  // "/a/x.p7/keys.pfx" only "keys.pfx" is looked at, which makes it PKCS#12; "old.p7.bak" counts
  // as PKCS#7 and "KEYS.P7B" does not.
  const bool p7 = name.find(".p7") != std::string::npos || name.find(".eml") != std::string::npos ||
                  name.find(".smime") != std::string::npos;
  // PKCS#7 goes first, so "chain.pem.p7b" is not read as PEM.
  const bool pem = !p7 && (name.find(".arm") != std::string::npos || name.find(".pem") != std::string::npos);
  // Only PKCS#12 needs a password; for the other two kinds it may be null and is not used.
  if (!p7 && !pem && !password) return NTXKM_ERR_NULL_PARAMETER;
  NTXKM_DBEntry* e = entryOf(handle);
  if (!e) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    if (p7) {
      NTXASNBuffer body;
      const long count = KMCMS_ReadP7MimeFile(body, fileName);
      // A PKCS#7 file without a usable body is answered with the same code as unreadable PKCS#12
      // data.
      if (count == 0) return NTXKM_ERR_INVALID_PKCS12_DATA;
      return KMCMS_ImportKeysFromP7Data(handle, body.base(), static_cast<int32_t>(count));
    }
    if (pem) {
      unsigned char* der = nullptr;
      uint32_t length = 0;
      int rc = NTXKM_Base64DecodeFileToBuf(fileName, &der, &length);
      if (rc != NTXKM_OK) return rc;
      // The decoded block is a raw allocation, so this inner try catches before the outer one can
      // and lets NTXKM_Free run on failure as well.
      try {
        // The certificate is labelled with the file name as the caller passed it, folders
        // included. A file that decodes to nothing is refused before any parsing.
        rc = length ? storeChainCert(handle, e, der, static_cast<int>(length), fileName) : NTXKM_ERR_BASE64_INVALID_DATA;
      } catch (...) {
        rc = KMCMS_CaughtCode();
      }
      NTXKM_Free(der);
      return rc;
    }
    if (!NTXKM_IsFilePresent(fileName)) return NTXKM_ERR_FILE_OPEN_NOT_EXIST;
    NTXBuffer bytes;
    const int length = KMCMS_ReadWholeFile(bytes, fileName);
    // An empty file is passed on as null with length 0, the one form in which null data is
    // allowed, so getValue is not called on an empty buffer.
    return KMCMS_ImportKeysFromPFXData(handle, length ? bytes.getValue(0) : nullptr, length, password,
                                       strongEncryption);
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

// Builds the PFX in memory: the chosen entries are copied into a new PKCS#12 store, which is then
// written out and moved into a block for the caller.
int KMCMS_ExportKeysToPFXData(int handle, unsigned char** dataOut, int32_t* lengthOut, const char* password,
                              const NTXKM_LabelList* labels, unsigned char strongEncryption) {
  KM_SCOPE("KMCMS_ExportKeysToPFXData()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!dataOut || !lengthOut || !password) return NTXKM_ERR_NULL_PARAMETER;
  *dataOut = nullptr;
  *lengthOut = 0;
  NTXKM_DBEntry* e = entryOf(handle);
  if (!e) return NTXKM_ERR_INVALID_DB_HANDLE;
  try {
    const NTXASNOID::Type type = pfxType(strongEncryption);
    NTXP12DataStore pfx(sensitivePassword(password), type);
    // The code is kept and the writing goes on. After a partial failure the caller gets both the
    // error and a PFX of the entries copied before it, so the block must be freed whenever the
    // pointer is set, not only on success.
    const int rc = KMCMS_ImportKeysDS(&pfx, e->dataStore, labels, nullptr, &pfx.getAlgorithmFactory());
    NTXBuffer out;
    pfx.write(out, type);
    // At least one byte is requested, so a null result can only mean that memory ran out and not
    // that the output was empty.
    auto* block = static_cast<unsigned char*>(NTXKM_Malloc(out.getLength() ? out.getLength() : 1));
    if (!block) return NTXKM_ERR_MEMORY_ALLOCATE;
    if (out.getLength()) std::memcpy(block, out.getValue(0), out.getLength());
    *dataOut = block;
    *lengthOut = static_cast<int32_t>(out.getLength());
    return rc;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

// An existing target is opened and added to, and a missing one is created. The target type and the
// FIPS flag matter only for creation; an existing file is opened without regard to them.
int KMCMS_ExportKeys(int handle, int targetType, const char* targetFileName, const char* targetPassword,
                     const NTXKM_LabelList* labels, unsigned char fipsMode) {
  KM_SCOPE("KMCMS_ExportKeys()");
  if (handle == 0) return NTXKM_ERR_INVALID_DB_HANDLE;
  if (!targetFileName || !targetPassword) return NTXKM_ERR_NULL_PARAMETER;
  NTXKM_DBEntry* e = entryOf(handle);
  if (!e) return NTXKM_ERR_INVALID_DB_HANDLE;
  int target = 0;
  int rc = NTXKM_IsFilePresent(targetFileName)
               ? KMCMS_OpenKeyDb(targetFileName, targetPassword, true, "rw", &target)
               : KMCMS_CreateNewKeyDb(targetFileName, targetPassword, 0, targetType == 1 ? 5 : 0, false,
                                      fipsMode != 0, &target);
  if (rc != NTXKM_OK) return rc;
  NTXKM_DBEntry* t = entryOf(target);
  // Set again because rc holds success from the open, which would be the wrong answer if the
  // target had no store.
  rc = NTXKM_ERR_INVALID_DB_HANDLE;
  if (t) {
    try {
      rc = KMCMS_ImportKeysDS(t->dataStore, e->dataStore, labels, nullptr, &t->dataStore->getAlgorithmFactory());
    } catch (...) {
      rc = KMCMS_CaughtCode();
    }
  }
  // What was copied before a failure stays in the target.
  KMCMS_CloseKeyDb(target);
  return rc;
}

extern "C" {

int NTXKM_InsertKey(int handle, const char* label, int32_t certLength, const unsigned char* cert,
                    int32_t epkiLength, const unsigned char* epki, unsigned char trusted, unsigned char setDefault) {
  KM_SCOPE("NTXKM_InsertKey()");
  return KMCMS_InsertKey(handle, label, certLength, cert, epkiLength, epki, trusted, setDefault);
}

// Unpacks the item for NTXKM_InsertKey. Only the first certificate of its list is used, and the
// hasCertificate flag must be set as well as the bytes being there.
int NTXKM_InsertKeyItem(int handle, const _ntxkm_KeyItem* item) {
  KM_SCOPE("NTXKM_InsertKeyItem()");
  if (!item) return NTXKM_ERR_NULL_PARAMETER;
  const NTXKM_CertItem* cert = item->certList ? item->certList->item : nullptr;
  if (!item->hasCertificate || !cert || !cert->der || cert->derLength == 0) return NTXKM_ERR_KEYREC_CERTIFICATE_NULL;
  // Without the flag, or without key bytes, the length passed below is 0 and the item is stored as
  // a plain certificate entry.
  const NTXKM_EPKIItem* key = item->hasPrivateKey ? item->privateKey : nullptr;
  return NTXKM_InsertKey(handle, item->label, static_cast<int32_t>(cert->derLength), cert->der,
                         key && key->der ? static_cast<int32_t>(key->derLength) : 0, key ? key->der : nullptr,
                         static_cast<unsigned char>(item->isTrusted != 0), static_cast<unsigned char>(item->isDefault != 0));
}

int NTXKM_InsertReqKey(int handle, const char* label, int32_t reqLength, const unsigned char* req,
                       int32_t epkiLength, const unsigned char* epki) {
  KM_SCOPE("NTXKM_InsertReqKey()");
  return KMCMS_InsertReqKey(handle, label, reqLength, req, epkiLength, epki);
}

// Checks only the pointers it has to follow. A null label or a zero length is left to
// KMCMS_InsertReqKey, which refuses both.
int NTXKM_InsertReqKeyItem(int handle, const NTXKM_ReqKeyItem* item) {
  KM_SCOPE("NTXKM_InsertReqKeyItem()");
  if (!item || !item->certReq || !item->certReq->der || !item->privateKey || !item->privateKey->der)
    return NTXKM_ERR_NULL_PARAMETER;
  return NTXKM_InsertReqKey(handle, item->label, static_cast<int32_t>(item->certReq->derLength), item->certReq->der,
                            static_cast<int32_t>(item->privateKey->derLength), item->privateKey->der);
}

int NTXKM_DeleteKey(int handle, const char* label) {
  KM_SCOPE("NTXKM_DeleteKey()");
  return KMCMS_DeleteKey(handle, label);
}

int NTXKM_DeleteRequestKeyPair(int handle, const char* label) {
  KM_SCOPE("NTXKM_DeleteRequestKeyPair()");
  return KMCMS_DeleteRequestKeyPair(handle, label);
}

int NTXKM_ImportKeysEx(int handle, const char* srcFileName, const char* srcPassword, const NTXKM_LabelList* labels,
                       const char* newLabel) {
  KM_SCOPE("NTXKM_ImportKeysEx()");
  return KMCMS_ImportKeys(handle, srcFileName, srcPassword, labels, newLabel);
}

// Passes null as the new label, so each entry keeps the label it has in the source.
int NTXKM_ImportKeys(int handle, const char* srcFileName, const char* srcPassword, const NTXKM_LabelList* labels) {
  KM_SCOPE("NTXKM_ImportKeys()");
  return NTXKM_ImportKeysEx(handle, srcFileName, srcPassword, labels, nullptr);
}

int NTXKM_ImportKeysFromPFXData(int handle, const unsigned char* data, int32_t dataLength, const char* password,
                                unsigned char strongEncryption) {
  KM_SCOPE("NTXKM_ImportKeysFromPFXData()");
  return KMCMS_ImportKeysFromPFXData(handle, data, dataLength, password, strongEncryption);
}

int NTXKM_ImportKeysFromPFXFileEx(int handle, const char* fileName, const char* password,
                                  unsigned char strongEncryption) {
  KM_SCOPE("NTXKM_ImportKeysFromPFXFileEx()");
  return KMCMS_ImportKeysFromPFXFile(handle, fileName, password, strongEncryption);
}

// Passes 0 for the encryption choice, which pfxType turns into the RC4 type; the variant with Ex
// lets the caller choose.
int NTXKM_ImportKeysFromPFXFile(int handle, const char* fileName, const char* password) {
  KM_SCOPE("NTXKM_ImportKeysFromPFXFile()");
  return KMCMS_ImportKeysFromPFXFile(handle, fileName, password, 0);
}

int NTXKM_ExportKeysToPFXData(int handle, unsigned char** dataOut, int32_t* lengthOut, const char* password,
                              const NTXKM_LabelList* labels, unsigned char strongEncryption) {
  KM_SCOPE("NTXKM_ExportKeysToPFXData()");
  return KMCMS_ExportKeysToPFXData(handle, dataOut, lengthOut, password, labels, strongEncryption);
}

int NTXKM_ExportKeysEx(int handle, int targetType, const char* targetFileName, const char* targetPassword,
                       const NTXKM_LabelList* labels, unsigned char fipsMode) {
  KM_SCOPE("NTXKM_ExportKeysEx()");
  return KMCMS_ExportKeys(handle, targetType, targetFileName, targetPassword, labels, fipsMode);
}

// The same export with the FIPS flag off, which makes a difference only when the target file has
// to be created.
int NTXKM_ExportKeys(int handle, int targetType, const char* targetFileName, const char* targetPassword,
                     const NTXKM_LabelList* labels) {
  KM_SCOPE("NTXKM_ExportKeys()");
  return KMCMS_ExportKeys(handle, targetType, targetFileName, targetPassword, labels, 0);
}

}  // extern "C"
