// The legacy key-ring file and the conversions between key rings and key-database
// files.  Every read goes through a bounded cursor over bytes really read; writers of
// key-ring files are serialised by the key-ring mutex.  A new key-ring file is created
// owner-only (it holds encrypted private keys).
#include "kit/keymgmt/ntxkmwebdb.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmbatch.h"
#include "kit/keymgmt/ntxkmcert.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmepki.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmmutex.h"
#include "kit/keymgmt/ntxkmreq.h"
#include "kit/keymgmt/ntxkmsign.h"

namespace {

const char kSource[] = "ntxkmwebdb";
osMutexSem g_ringMutex = 0;
osMutexSem g_digestSelectorMutex = 0;

// Creates the mutex on first use. The test and the creation both run under the library's count
// mutex, so two threads arriving together cannot each make one.
void makeMutex(osMutexSem& m) {
  NTXKM_RequestCntMutex();
  if (m == 0) m = NTXKM_CreateMutexSem();
  NTXKM_ReleaseCntMutex();
}

[[noreturn]] void invalid(const char* what) {
  throw NTXException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, what);
}

// The digest of a selector (WEBDB_DIGEST_MD2, _MD5, _SHA1); 39 for any other value.
int makeDigest(int selector, NTXKM_AlgorithmHandle* handle) {
  switch (selector) {
    case WEBDB_DIGEST_MD2:
      return KMCMS_Make_MD2_DigestAlgorithm(handle);
    case WEBDB_DIGEST_MD5:
      return KMCMS_Make_MD5_DigestAlgorithm(handle);
    case WEBDB_DIGEST_SHA1:
      return KMCMS_Make_SHA1_DigestAlgorithm(handle);
    default:
      return NTXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM;
  }
}

// One digest of a selector over the password and the bytes of one file.
class RunningDigest {
 public:
  // KMCMS_InitAlgorithm runs first because the destructor frees the handle whether or not a digest
  // was made. A failed step only clears d_ok; feed then does nothing and finish returns an empty
  // vector, so callers test the size instead of an error code. A null password and an empty one
  // give the same digest.
  RunningDigest(int selector, const char* password) {
    makeMutex(g_digestSelectorMutex);
    KMCMS_InitAlgorithm(&d_handle);
    d_ok = makeDigest(selector, &d_handle) == 0 && KMCMS_DigestDataInit(&d_handle) == 0;
    if (password) feed(reinterpret_cast<const unsigned char*>(password), std::strlen(password));
  }
  ~RunningDigest() { KMCMS_FreeAlgorithm(&d_handle); }
  RunningDigest(const RunningDigest&) = delete;
  RunningDigest& operator=(const RunningDigest&) = delete;
  void feed(const unsigned char* p, std::size_t n) {
    if (!d_ok || n == 0) return;
    NTXKM_ByteBuffer b{n, const_cast<unsigned char*>(p)};
    d_ok = KMCMS_DigestDataUpdate(&d_handle, &b) == 0;
  }
  // The digest, its first 16 bytes at most, or nothing when it failed.
  std::vector<unsigned char> finish() {
    std::vector<unsigned char> out;
    NTXKM_ByteBuffer b;
    KMCMS_InitBuffer(&b);
    // A longer digest is cut to its first 16 bytes, the size of the file's trailer: SHA-1 gives 20
    // bytes and loses the last 4.
    if (d_ok && KMCMS_DigestDataFinal(&d_handle, &b) == 0 && b.data)
      out.assign(b.data, b.data + (b.length > 16 ? 16 : b.length));
    KMCMS_FreeBuffer(&b);
    return out;
  }

 private:
  NTXKM_AlgorithmHandle d_handle;
  bool d_ok = false;
};


// Keeps only the low 16 bits, high byte first: 300 becomes 01 2C, and get16 reads it back as 1 *
// 256 + 44. Larger values must be refused by the caller.
void put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}
uint32_t get16(const unsigned char* p) { return (uint32_t{p[0]} << 8) | p[1]; }

// An open file with its running digest.
struct RingFile {
  // -1 means not open. The destructor closes anything else, so code that closes fd itself must put
  // -1 back, as WebDb_WriteKeyRing does.
  int fd = -1;
  ~RingFile() {
    if (fd >= 0) ::close(fd);
  }
  // Reads up to n bytes: the count read.
  std::size_t read(unsigned char* p, std::size_t n) {
    // One read may return fewer bytes than asked, so it is repeated. A count below n means that
    // the file ended or a read failed; the caller cannot tell which.
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::read(fd, p + got, n - got);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  }
  bool write(const unsigned char* p, std::size_t n) {
    std::size_t put = 0;
    while (put < n) {
      const ssize_t w = ::write(fd, p + put, n - put);
      if (w <= 0) return false;
      put += static_cast<std::size_t>(w);
    }
    return true;
  }
};

// Builds the 16-byte file header: four fixed bytes, the expiry in big-endian order, then the first
// 8 bytes of an MD5 digest over the password and bytes 0 to 7. With it a reader can refuse a wrong
// password or a changed expiry before reading any record. An expiry of 0x12345678 is stored as 12
// 34 56 78.
void header(unsigned char h[16], const char* password, int64_t expiry) {
  h[0] = 0x37;
  h[1] = 0x48;
  h[2] = 1;
  h[3] = 1;
  const uint32_t e = static_cast<uint32_t>(expiry);
  h[4] = static_cast<unsigned char>(e >> 24);
  h[5] = static_cast<unsigned char>(e >> 16);
  h[6] = static_cast<unsigned char>(e >> 8);
  h[7] = static_cast<unsigned char>(e);
  const std::vector<unsigned char> check = WebDb_Digest(WEBDB_DIGEST_MD5, password, h, 8);
  std::memset(h + 8, 0, 8);
  // No digest (no crypto provider): the check stays zero and the read or write fails.
  if (!check.empty()) std::memcpy(h + 8, check.data(), check.size() < 8 ? check.size() : 8);
}

void clear(WebDbKeyRing* ring) {
  WebDb_FreeKeyRing(ring);
  ring->entries = nullptr;
  ring->password = nullptr;
  ring->expiry = 0;
}

std::string labelOf(const WebDbEntry& e) {
  const uint32_t n = e.at(WEBDB_LABEL).length;
  if (n == 0) return "";
  const char* p = reinterpret_cast<const char*>(e.at(WEBDB_LABEL).bytes);
  // strnlen stops at the terminator or at the field's length, so a label stored without a
  // terminator is not read past its end.
  return std::string(p, strnlen(p, n));
}

// Entries carry no kind; the filled fields decide it. Certificates make a certificate entry with
// or without a key, a key without certificates makes a request, and a CRL is tested on its own.
bool isPersonalOrCert(const WebDbEntry& e) { return e.at(WEBDB_CERTS).length != 0; }
bool isRequest(const WebDbEntry& e) { return e.at(WEBDB_KEY).length != 0 && e.at(WEBDB_CERTS).length == 0; }
bool isCrl(const WebDbEntry& e) { return e.at(WEBDB_CRL).length != 0; }

// An empty buffer leaves the field absent. The field must be empty before the call, as a block
// already there would be lost.
void setField(WebDbEntry& e, int f, const NTXBuffer& bytes) {
  if (bytes.getLength() == 0) return;
  e.at(f).bytes = static_cast<unsigned char*>(NTXKM_Malloc(bytes.getLength()));
  if (!e.at(f).bytes) throw std::bad_alloc();
  std::memcpy(e.at(f).bytes, bytes.getValue(0), bytes.getLength());
  e.at(f).length = bytes.getLength();
}

// The entry takes over the text, and WebDb_FreeEntry frees it. The stored length counts the
// terminator: "key1" gives 5.
void setLabel(WebDbEntry& e, const NTXASNLabelString& label) {
  char* text = KMCMS_GetStringFromNTXASNLabelString(label);
  e.at(WEBDB_LABEL).bytes = reinterpret_cast<unsigned char*>(text);
  e.at(WEBDB_LABEL).length = static_cast<uint32_t>(std::strlen(text) + 1);
}

// The private key again under the key ring's own scheme.
NTXBuffer ringKey(const NTXASNEncryptedPrivateKeyInfo& epki, const char* password) {
  // The same password opens the key and seals it again, so epki must already be under the key-ring
  // password. KMCMS_Kdb2Kyr sees to that with KMCMS_UpdateKeysWithPasswd before it writes.
  const NTXBuffer pw = NTXKRYUtility::getPasswordAsBuffer(password);
  NTXASNPrivateKeyInfo key(NTXASN_SENSITIVE);
  KMCMS_GetPrivateKeyInfo(epki, pw, key);
  NTXASNEncryptedPrivateKeyInfo out;
  KMCMS_GetEncryptedPrivateKeyInfoWithPBE_DESCBC_MD2(key, pw, out);
  return NTXASNUtility::getDEREncoding(out);
}

}  // namespace

// An empty result means that the digest failed. The password goes in before the bytes, as it does
// in the file's trailer.
std::vector<unsigned char> WebDb_Digest(int selector, const char* password, const unsigned char* bytes,
                                        std::size_t length) {
  RunningDigest d(selector, password);
  d.feed(bytes, length);
  return d.finish();
}

// Returns the content length and puts the number of length octets in used. A used of 0 means that
// the octets themselves are cut off, which a returned 0 alone would not show. 81 C8 gives 200 with
// used 2, and 82 01 2C gives 1 * 256 + 44 = 300 with used 3.
uint32_t WebDb_GetDERLength(const unsigned char* p, uint32_t available, uint32_t* used) {
  if (!p || !used) invalid("no length octets");
  *used = 0;
  if (available == 0) return 0;
  const unsigned char first = p[0];
  if (first < 0x80) {
    *used = 1;
    return first;
  }
  if (first == 0x80) {
    *used = 1;
    return 0;
  }
  if (first == 0x81) {
    if (available < 2) return 0;
    *used = 2;
    return p[1];
  }
  if (first == 0x82) {
    if (available < 3) return 0;
    *used = 3;
    return get16(p + 1);
  }
  *used = 1;
  return first;
}

namespace {
// The index is at once the field number given to at() and the field's place in a file record,
// because reading and writing loop over at(0) to at(6). Reordering this table changes the file
// format. at() does not check the range.
WebDbBytes WebDbEntry::* const kFields[] = {&WebDbEntry::label,         &WebDbEntry::subjectName,
                                            &WebDbEntry::sensitiveData, &WebDbEntry::publicKeyInfo,
                                            &WebDbEntry::encryptedKey,  &WebDbEntry::certificates,
                                            &WebDbEntry::crl};
}  // namespace

WebDbBytes& WebDbEntry::at(int field) { return this->*kFields[field]; }
const WebDbBytes& WebDbEntry::at(int field) const { return this->*kFields[field]; }

// Both blocks are made before either is linked, so a null return leaves the ring unchanged. The
// new entry is zeroed, meaning that no field is present, and it goes to the end, which keeps the
// file's order.
WebDbEntry* WebDb_AppendEntry(WebDbKeyRing* ring) {
  auto* e = static_cast<WebDbEntry*>(NTXKM_Calloc(1, sizeof(WebDbEntry)));
  auto* node = static_cast<WebDbEntryNode*>(NTXKM_Calloc(1, sizeof(WebDbEntryNode)));
  if (!e || !node) {
    NTXKM_Free(e);
    NTXKM_Free(node);
    return nullptr;
  }
  node->entry = e;
  WebDbEntryNode** end = &ring->entries;
  while (*end) end = &(*end)->next;
  *end = node;
  return e;
}

// Works on a partly filled entry too, as absent fields are null. The sensitive and key fields are
// overwritten before they are freed, so their lengths must still be right here.
void WebDb_FreeEntry(WebDbEntry* e) {
  if (!e) return;
  for (int f = 0; f < 7; ++f) {
    if (!e->at(f).bytes) continue;
    if (f == WEBDB_SENSITIVE || f == WEBDB_KEY) ntx_memset(e->at(f).bytes, 0, e->at(f).length, nullptr);
    NTXKM_Free(e->at(f).bytes);
  }
  NTXKM_Free(e);
}

// Empties the ring but does not free the WebDbKeyRing itself, which callers here keep on the
// stack. The pointers are nulled, so a second call, such as one after a failed read that has
// already cleared the ring, does nothing.
void WebDb_FreeKeyRing(WebDbKeyRing* ring) {
  if (!ring) return;
  for (WebDbEntryNode* n = ring->entries; n;) {
    WebDbEntryNode* next = n->next;
    WebDb_FreeEntry(n->entry);
    NTXKM_Free(n);
    n = next;
  }
  ring->entries = nullptr;
  if (ring->password) {
    ntx_memset(ring->password, 0, std::strlen(ring->password), nullptr);
    NTXKM_Free(ring->password);
    ring->password = nullptr;
  }
}

// Reads the header, the records, a zero record and the trailer, feeding all but the trailer into
// one digest in file order. Old contents of the ring are overwritten, not freed, so it must come
// in empty. On success the caller frees it with WebDb_FreeKeyRing; on failure it is already empty.
int WebDb_ReadKeyRing(const char* fileName, const char* password, WebDbKeyRing* ring) {
  if (!ring) return NTXKM_ERR_NULL_PARAMETER;
  ring->entries = nullptr;
  ring->password = nullptr;
  ring->expiry = 0;
  if (password && !(ring->password = NTXKM_Strdup(password))) return NTXKM_ERR_MEMORY_ALLOCATE;
  makeMutex(g_ringMutex);
  RunningDigest digest(WEBDB_DIGEST_MD5, password);
  RingFile f;
  f.fd = fileName ? ::open(fileName, O_RDONLY | O_CLOEXEC) : -1;
  if (f.fd < 0) {
    clear(ring);
    // The same code as for a failed password check, so it does not by itself prove a wrong
    // password.
    return NTXKM_ERR_DATABASE_PASSWORD_CORRUPTION;
  }
  int rc = NTXKM_OK;
  unsigned char h[16];
  std::vector<unsigned char> body(WEBDB_MAX_RECORD);
  const std::size_t got = f.read(h, 16);
  digest.feed(h, got);
  if (got < 16) {
    rc = NTXKM_ERR_IO;
  } else if (h[0] != 0x37 || h[1] != 0x48 || h[2] != 1 || h[3] != 1) {
    rc = NTXKM_ERR_WEBDB_DATA_BAD_FORMAT;
  } else {
    unsigned char want[16];
    std::memcpy(want, h, 16);
    // Recomputes the header from the password and the stored expiry. Only the check bytes are
    // compared, as the first four were tested above.
    header(want, password, static_cast<int32_t>((uint32_t{h[4]} << 24) | (uint32_t{h[5]} << 16) |
                                                (uint32_t{h[6]} << 8) | h[7]));
    if (std::memcmp(want + 8, h + 8, 8) != 0) rc = NTXKM_ERR_DATABASE_PASSWORD_CORRUPTION;
  }
  if (rc == NTXKM_OK) {
    ring->expiry = static_cast<int32_t>((uint32_t{h[4]} << 24) | (uint32_t{h[5]} << 16) | (uint32_t{h[6]} << 8) | h[7]);
    bool ended = false;
    while (rc == NTXKM_OK) {
      unsigned char r[16];
      const std::size_t n = f.read(r, 16);
      digest.feed(r, n);
      if (n == 0) break;
      static const unsigned char zero[16] = {0};
      // Sixteen zero bytes end the records. They have already gone into the digest, as they do in
      // the writer, or the trailer would not match.
      if (n == 16 && std::memcmp(r, zero, 16) == 0) {
        ended = true;
        break;
      }
      if (n < 16) {
        rc = NTXKM_ERR_WEBDB_DATA_BAD_FORMAT;
        break;
      }
      WebDbEntry* e = WebDb_AppendEntry(ring);
      if (!e) {
        rc = NTXKM_ERR_MEMORY_ALLOCATE;
        break;
      }
      // The record head starts with seven 16-bit lengths, so total is at most 7 * 65535 = 458745
      // and cannot overflow. The read is capped at the buffer's size; a record claiming more
      // leaves bodyGot below total and fails.
      uint32_t total = 0;
      for (int i = 0; i < 7; ++i) total += get16(r + 2 * i);
      const std::size_t want = total > WEBDB_MAX_RECORD ? WEBDB_MAX_RECORD : total;
      const std::size_t bodyGot = f.read(body.data(), want);
      digest.feed(body.data(), bodyGot);
      if (bodyGot < total) {
        rc = NTXKM_ERR_IO;
        break;
      }
      uint32_t at = 0;
      // Cuts the body into fields in index order. With lengths 5, 0, 0, 0, 300, 0, 0 the label
      // takes bytes 0 to 4 and the encrypted key bytes 5 to 304; a zero length leaves its field
      // null.
      for (int i = 0; i < 7 && rc == NTXKM_OK; ++i) {
        const uint32_t len = get16(r + 2 * i);
        if (len == 0) continue;
        e->at(i).bytes = static_cast<unsigned char*>(NTXKM_Malloc(len));
        if (!e->at(i).bytes) {
          rc = NTXKM_ERR_MEMORY_ALLOCATE;
          break;
        }
        std::memcpy(e->at(i).bytes, body.data() + at, len);
        e->at(i).length = len;
        at += len;
      }
      e->flags = r[14];
    }
    if (rc == NTXKM_OK && !ended) rc = NTXKM_ERR_WEBDB_DATA_BAD_FORMAT;
    if (rc == NTXKM_OK) {
      // The trailer is not part of its own digest. An empty result from a failed digest is refused
      // as well, so a ring is not accepted unchecked.
      const std::vector<unsigned char> want = digest.finish();
      unsigned char trailer[16];
      const std::size_t n = f.read(trailer, 16);
      if (want.size() != 16 || n < 16 || std::memcmp(trailer, want.data(), 16) != 0)
        rc = NTXKM_ERR_WEBDB_DATA_BAD_FORMAT;
    }
  }
  ntx_memset(body.data(), 0, body.size(), nullptr);
  if (rc != NTXKM_OK) clear(ring);
  return rc;
}

// Writes the layout that WebDb_ReadKeyRing expects. Opening truncates the file, so the ring must
// be complete before the call; WebDb_WriteRecords builds it first.
int WebDb_WriteKeyRing(const char* fileName, const char* password, const WebDbKeyRing* ring) {
  if (!ring) return NTXKM_ERR_NULL_PARAMETER;
  makeMutex(g_ringMutex);
  RunningDigest digest(WEBDB_DIGEST_MD5, password);
  RingFile f;
  f.fd = fileName ? ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
  if (f.fd < 0) return NTXKM_ERR_DATABASE_PASSWORD_CORRUPTION;
  NTXKM_RequestMutex(g_ringMutex);
  int rc = NTXKM_OK;
  unsigned char h[16];
  header(h, password, ring->expiry);
  digest.feed(h, 16);
  if (!f.write(h, 16)) rc = NTXKM_ERR_FILE_WRITE;
  // An empty ring still gets its zero record and trailer below, so the file is complete, but the
  // caller is told by this code.
  if (rc == NTXKM_OK && !ring->entries) rc = NTXKM_ERR_WEBDB_NOTHING_TO_WRITE;
  std::vector<unsigned char> staged;
  for (const WebDbEntryNode* n = ring->entries; n && rc == NTXKM_OK; n = n->next) {
    const WebDbEntry& e = *n->entry;
    staged.assign(16, 0);
    uint32_t total = 16;
    for (int i = 0; i < 7; ++i) {
      // put16 would store 70000 as 4464, so a field over 65535 bytes is refused. The loop runs on,
      // but the record is dropped before any of it is written.
      if (e.at(i).length > 0xFFFF) rc = NTXKM_ERR_FILE_WRITE;
      put16(staged.data() + 2 * i, e.at(i).length);
      total += e.at(i).length;
    }
    staged[14] = e.flags ? 1 : 0;
    // total counts the 16-byte record head here but not in the reader, so a record accepted here
    // fits the reader's buffer.
    if (rc != NTXKM_OK || total > WEBDB_MAX_RECORD) {
      rc = NTXKM_ERR_FILE_WRITE;
      break;
    }
    for (int i = 0; i < 7; ++i)
      if (e.at(i).length) staged.insert(staged.end(), e.at(i).bytes, e.at(i).bytes + e.at(i).length);
    digest.feed(staged.data(), staged.size());
    if (!f.write(staged.data(), staged.size())) rc = NTXKM_ERR_FILE_WRITE;
  }
  if (!staged.empty()) ntx_memset(staged.data(), 0, staged.size(), nullptr);
  if (rc == NTXKM_OK || rc == NTXKM_ERR_WEBDB_NOTHING_TO_WRITE) {
    static const unsigned char zero[16] = {0};
    digest.feed(zero, 16);
    if (!f.write(zero, 16)) rc = NTXKM_ERR_FILE_WRITE;
  }
  NTXKM_ReleaseMutex(g_ringMutex);
  const std::vector<unsigned char> trailer = digest.finish();
  const bool trailerOk = trailer.size() == 16 && f.write(trailer.data(), 16);
  if (rc == NTXKM_OK && !trailerOk) rc = NTXKM_ERR_FILE_WRITE;
  // Closed by hand because close can report a write error that the destructor would lose. The -1
  // then keeps the destructor from closing the same number again.
  if (::close(f.fd) != 0 && rc == NTXKM_OK) rc = NTXKM_ERR_FILE_WRITE;
  f.fd = -1;
  return rc;
}

// The certificates of field 5 (DER elements back to back).
void WebDb_ParseCertificates(NTXASNCertificateContainer& out, uint32_t length, const unsigned char* bytes) {
  if (!bytes || length == 0) invalid("no certificates");
  // All elements are measured before the first is decoded, so a field with an overrunning tail
  // adds nothing to out. An overrun throws a plain int, unlike the NTXException for an empty
  // field.
  std::vector<std::pair<uint32_t, uint32_t>> elements;
  for (uint32_t at = 0; at < length;) {
    if (length - at < 2) throw NTXKM_ERR_WEBDB_DATA_BAD_FORMAT;
    uint32_t used = 0;
    const uint32_t n = WebDb_GetDERLength(bytes + at + 1, length - at - 1, &used);
    if (used == 0 || n > length - at - 1 - used) throw NTXKM_ERR_WEBDB_DATA_BAD_FORMAT;
    // The extra 1 is the tag byte: 30 82 01 2C has used 3 and n 300, so the element takes 304
    // bytes.
    elements.emplace_back(at, 1 + used + n);
    at += 1 + used + n;
  }
  for (const auto& [at, size] : elements) {
    std::unique_ptr<NTXASNx509Certificate> c(new NTXASNx509Certificate);
    setDEREncoding(bytes + at, size, *c);
    out.push_back(c.release());
  }
}

// Makes one record per certificate, all with the entry's label and flag and, when present, the
// same encrypted key. The plain int of an overrun becomes an NTXException here.
void WebDb_EntryToKeyRecords(NTXASNKeyRecordContainer& records, const WebDbEntry& e) {
  if (!isPersonalOrCert(e)) invalid("not a certificate entry");
  const std::string label = labelOf(e);
  if (label.empty()) invalid("entry without label");
  NTXASNCertificateContainer certs(NTXOWNERSHIP_OWNER);
  try {
    WebDb_ParseCertificates(certs, e.at(WEBDB_CERTS).length, e.at(WEBDB_CERTS).bytes);
  } catch (int) {
    invalid("certificates overrun their field");
  }
  if (certs.size() == 0) invalid("no certificate");
  NTXASNLabelString l;
  KMCMS_ConvertToNTXASNLabelString(label.c_str(), l);
  std::unique_ptr<NTXASNEncryptedPrivateKeyInfo> epki;
  if (e.at(WEBDB_KEY).length) {
    epki.reset(new NTXASNEncryptedPrivateKeyInfo);
    setDEREncoding(e.at(WEBDB_KEY).bytes, e.at(WEBDB_KEY).length, *epki);
  }
  for (uint64_t i = 0; i < certs.size(); ++i) {
    const auto& c = *static_cast<const NTXASNx509Certificate*>(certs[i]);
    std::unique_ptr<NTXASNKeyRecord> r(new NTXASNKeyRecord(NTXASN_SENSITIVE));
    if (epki)
      KMCMS_BuildKeyRecord(c, *epki, l, *r, (e.flags & 1) != 0, false);
    else
      KMCMS_BuildKeyRecord(c, l, *r, (e.flags & 1) != 0, false);
    records.push_back(r.release());
  }
}

// Stops at the first bad entry. Records appended before it stay in keys, so the container is
// complete only with NTXKM_OK.
int WebDb_GetKeyRecords(const WebDbKeyRing& ring, NTXASNKeyRecordContainer& keys) {
  try {
    for (const WebDbEntryNode* n = ring.entries; n; n = n->next) {
      if (!isPersonalOrCert(*n->entry)) continue;
      // Only the first certificate of an entry becomes its record.
      NTXASNKeyRecordContainer made(NTXOWNERSHIP_OWNER);
      WebDb_EntryToKeyRecords(made, *n->entry);
      std::unique_ptr<NTXASNKeyRecord> first(new NTXASNKeyRecord(NTXASN_SENSITIVE));
      // made deletes its records at the end of each pass, so the first is copied into one that
      // keys can take over. It exists, because an entry without certificates throws.
      KMCMS_CopyObject(*made[0], *first);
      keys.push_back(first.release());
    }
  } catch (...) {
    return KMCMS_CaughtCode();
  }
  return NTXKM_OK;
}

// A key ring holds a request as name, public key and encrypted key, without the signed request.
// The private key is therefore opened with the password, null counting as empty, and a new request
// is built and signed. The record gets the stored encrypted key, not the opened one.
void WebDb_EntryToKeyPairRecord(const WebDbEntry& e, const char* password, NTXASNKeyPairRecord& record) {
  if (!isRequest(e)) invalid("not a request entry");
  NTXASNEncryptedPrivateKeyInfo epki;
  setDEREncoding(e.at(WEBDB_KEY).bytes, e.at(WEBDB_KEY).length, epki);
  NTXASNPrivateKeyInfo key(NTXASN_SENSITIVE);
  KMCMS_GetPrivateKeyInfo(epki, NTXKRYUtility::getPasswordAsBuffer(password ? password : ""), key);
  NTXASNx500Name subject;
  NTXASNSubjectPublicKeyInfo spki;
  if (!e.at(WEBDB_SUBJECT).length || !e.at(WEBDB_PUBLIC_KEY).length) invalid("request without name or key");
  setDEREncoding(e.at(WEBDB_SUBJECT).bytes, e.at(WEBDB_SUBJECT).length, subject);
  setDEREncoding(e.at(WEBDB_PUBLIC_KEY).bytes, e.at(WEBDB_PUBLIC_KEY).length, spki);
  NTXASNCertificationRequestInfo info;
  KMCMS_BuildCertificationRequestInfo(subject, spki, NTXBuffer(), info);
  // md5WithRSAEncryption, NULL parameters: the request form of key-ring keys.
  NTXASNAlgorithmID id;
  if (setAlgId(KM_SIG_MD5_RSA, nullptr, id) != NTXKM_OK) throw NTXKM_ERR_WEBDB_DATA_BAD_FORMAT;
  NTXASNBitString signature;
  KMCMS_SignData(key, NTXASNUtility::getDEREncoding(info), id, signature);
  NTXASNCertificationRequest req;
  KMCMS_BuildCertificationRequest(info, id, signature, req);
  NTXASNLabelString l;
  KMCMS_ConvertToNTXASNLabelString(labelOf(e).c_str(), l);
  KMCMS_BuildKeyPairRecord(req, epki, l, record);
}

// An NTXException of any code is logged and reported as a bad format. The int caught last is the
// code thrown when the algorithm identifier cannot be set.
int WebDb_GetKeyPairRecords(const WebDbKeyRing& ring, const char* password, NTXASNKeyPairRecordContainer& pairs) {
  for (const WebDbEntryNode* n = ring.entries; n; n = n->next) {
    if (!isRequest(*n->entry)) continue;
    try {
      std::unique_ptr<NTXASNKeyPairRecord> r(new NTXASNKeyPairRecord(NTXASN_SENSITIVE));
      WebDb_EntryToKeyPairRecord(*n->entry, password, *r);
      pairs.push_back(r.release());
    } catch (const NTXException& x) {
      KMCMS_DumpException(x);
      return NTXKM_ERR_WEBDB_DATA_BAD_FORMAT;
    } catch (const std::bad_alloc&) {
      return NTXKM_ERR_MEMORY_ALLOCATE;
    } catch (int code) {
      return code;
    }
  }
  return NTXKM_OK;
}

void WebDb_EntryToCRLRecord(const WebDbEntry& e, NTXASNCRLRecord& record) {
  if (!isCrl(e)) invalid("not a CRL entry");
  NTXASNCertificateList crl;
  setDEREncoding(e.at(WEBDB_CRL).bytes, e.at(WEBDB_CRL).length, crl);
  NTXASNLabelString l;
  KMCMS_ConvertToNTXASNLabelString(labelOf(e).c_str(), l);
  KMCMS_BuildCRLRecord(crl, l, record);
}

int WebDb_GetCRLRecords(const WebDbKeyRing& ring, NTXASNCRLRecordContainer& crls) {
  for (const WebDbEntryNode* n = ring.entries; n; n = n->next) {
    // Certificate and request entries exclude each other, but a CRL is taken from any entry that
    // has one, so one entry can feed two containers.
    if (!isCrl(*n->entry)) continue;
    try {
      std::unique_ptr<NTXASNCRLRecord> r(new NTXASNCRLRecord);
      WebDb_EntryToCRLRecord(*n->entry, *r);
      crls.push_back(r.release());
    } catch (const NTXException& x) {
      KMCMS_DumpException(x);
      return NTXKM_ERR_WEBDB_DATA_BAD_FORMAT;
    } catch (const std::bad_alloc&) {
      return NTXKM_ERR_MEMORY_ALLOCATE;
    }
  }
  return NTXKM_OK;
}

int WebDb_ReadRecords(const char* fileName, const char* password, int64_t* expiry, NTXASNKeyRecordContainer& keys,
                      NTXASNKeyPairRecordContainer& pairs, NTXASNCRLRecordContainer& crls) {
  WebDbKeyRing ring{};
  int rc = WebDb_ReadKeyRing(fileName, password, &ring);
  // Nothing to free here: a failed WebDb_ReadKeyRing has already emptied the ring.
  if (rc != NTXKM_OK) return rc;
  if (expiry) *expiry = ring.expiry;
  rc = WebDb_GetKeyRecords(ring, keys);
  if (rc == NTXKM_OK) rc = WebDb_GetKeyPairRecords(ring, password, pairs);
  if (rc == NTXKM_OK) rc = WebDb_GetCRLRecords(ring, crls);
  WebDb_FreeKeyRing(&ring);
  return rc;
}

namespace {

// A new empty entry, not yet in any ring.
WebDbEntry* newEntry() {
  auto* e = static_cast<WebDbEntry*>(NTXKM_Calloc(1, sizeof(WebDbEntry)));
  if (!e) throw std::bad_alloc();
  return e;
}

// Appends the entry at the ring's end (freed when no node can be made).
void appendEntry(WebDbKeyRing& ring, WebDbEntry* e) {
  auto* node = static_cast<WebDbEntryNode*>(NTXKM_Calloc(1, sizeof(WebDbEntryNode)));
  if (!node) {
    // The entry is taken over even on failure, so WebDb_BuildKeyRing can pass a new one straight
    // in without a leak.
    WebDb_FreeEntry(e);
    throw std::bad_alloc();
  }
  node->entry = e;
  WebDbEntryNode** end = &ring.entries;
  while (*end) end = &(*end)->next;
  *end = node;
}

}  // namespace

// The request's signature is not kept; WebDb_EntryToKeyPairRecord signs a new request on the way
// back. The caller owns the entry returned.
WebDbEntry* WebDb_KeyPairRecordToEntry(const NTXASNKeyPairRecord& r, const char* password) {
  WebDbEntry* e = newEntry();
  try {
    setLabel(*e, r.label);
    const NTXASNKeyPair& kp = r.getKeyPair();
    setField(*e, WEBDB_KEY, ringKey(kp.encryptedPrivateKeyInfo, password));
    const NTXASNCertificationRequestInfo& info = kp.certificationRequest.certificationRequestInfo;
    setField(*e, WEBDB_SUBJECT, NTXASNUtility::getDEREncoding(info.subject));
    setField(*e, WEBDB_PUBLIC_KEY, NTXASNUtility::getDEREncoding(info.subjectPKInfo));
    e->flags = 0;
  } catch (...) {
    WebDb_FreeEntry(e);
    throw;
  }
  return e;
}

// The key field is filled only when the record has a key. Without one the entry still reads back
// as a certificate entry, because the certificate field decides that.
WebDbEntry* WebDb_KeyRecordToEntry(const NTXASNKeyRecord& r, const char* password) {
  WebDbEntry* e = newEntry();
  try {
    setLabel(*e, r.label);
    const NTXASNx509Certificate& c = r.getCertificate();
    setField(*e, WEBDB_SUBJECT, NTXASNUtility::getDEREncoding(c.tbsCertificate.subject));
    setField(*e, WEBDB_PUBLIC_KEY, NTXASNUtility::getDEREncoding(c.tbsCertificate.subjectPublicKeyInfo));
    setField(*e, WEBDB_CERTS, NTXASNUtility::getDEREncoding(c));
    if (KMCMS_IsEncryptedPrivateKeyInfoPresent(r))
      setField(*e, WEBDB_KEY, ringKey(*r.getEncryptedPrivateKeyInfo(), password));
    e->flags = KMCMS_GetIsTrusted(r) ? 1 : 0;
  } catch (...) {
    WebDb_FreeEntry(e);
    throw;
  }
  return e;
}

WebDbEntry* WebDb_CRLRecordToEntry(const NTXASNCRLRecord& r) {
  WebDbEntry* e = newEntry();
  try {
    setLabel(*e, r.label);
    setField(*e, WEBDB_CRL, NTXASNUtility::getDEREncoding(r.crl));
  } catch (...) {
    WebDb_FreeEntry(e);
    throw;
  }
  return e;
}

// Walks each container backwards: requests first, then certificates, then CRLs. KMCMS_Kdb2Kyr puts
// the default key last, so it becomes the first certificate entry, and KMCMS_Kyr2Kdb looks at the
// first certificate record for its default. Changing the direction breaks that pairing.
int WebDb_BuildKeyRing(const char* password, int64_t expiry, const NTXASNKeyRecordContainer& keys,
                       const NTXASNKeyPairRecordContainer& pairs, const NTXASNCRLRecordContainer& crls,
                       WebDbKeyRing& ring) {
  ring.entries = nullptr;
  ring.password = nullptr;
  ring.expiry = 0;
  if (!password) return NTXKM_ERR_KDB2KYR;
  ring.password = NTXKM_Strdup(password);
  if (!ring.password) return NTXKM_ERR_MEMORY_ALLOCATE;
  ring.expiry = expiry;
  try {
    // The test comes before the decrement takes effect, so an unsigned size of 0 ends at once and
    // a size of 3 visits 2, 1, 0.
    for (uint64_t i = pairs.size(); i-- > 0;)
      if (const auto* r = static_cast<const NTXASNKeyPairRecord*>(pairs[i]))
        appendEntry(ring, WebDb_KeyPairRecordToEntry(*r, password));
    for (uint64_t i = keys.size(); i-- > 0;)
      if (const auto* r = static_cast<const NTXASNKeyRecord*>(keys[i]))
        appendEntry(ring, WebDb_KeyRecordToEntry(*r, password));
    for (uint64_t i = crls.size(); i-- > 0;)
      if (const auto* r = static_cast<const NTXASNCRLRecord*>(crls[i])) appendEntry(ring, WebDb_CRLRecordToEntry(*r));
    return NTXKM_OK;
  } catch (...) {
    // Nothing half built is handed back.
    const int rc = KMCMS_CaughtCode();
    clear(&ring);
    return rc;
  }
}


int WebDb_WriteRecords(const char* fileName, const char* password, int64_t expiry,
                       const NTXASNKeyRecordContainer& keys, const NTXASNKeyPairRecordContainer& pairs,
                       const NTXASNCRLRecordContainer& crls) {
  WebDbKeyRing ring{};
  int rc = WebDb_BuildKeyRing(password, expiry, keys, pairs, crls, ring);
  // Reached only with a complete ring, so a failed conversion never touches the file.
  if (rc == NTXKM_OK) rc = WebDb_WriteKeyRing(fileName, password, &ring);
  WebDb_FreeKeyRing(&ring);
  return rc;
}

int WebDb_DetectRealPassword(const char* fileName, const char* password, char* buffer, unsigned size) {
  if (!buffer || size == 0) return NTXKM_ERR_NULL_PARAMETER;
  // Zeroing the whole buffer supplies the terminator, as at most size - 1 characters are copied
  // in. The buffer then holds the text being tried, and after NTXKM_OK the one that opened the
  // file.
  ntx_memset(buffer, 0, size, nullptr);
  const std::size_t len = password ? std::strlen(password) : 0;
  if (password) std::memcpy(buffer, password, len > size - 1 ? size - 1 : len);
  WebDbKeyRing ring{};
  int rc = WebDb_ReadKeyRing(fileName, buffer, &ring);
  WebDb_FreeKeyRing(&ring);
  for (const std::size_t cut : {std::size_t{8}, std::size_t{32}}) {
    if (rc == NTXKM_OK || len <= cut || size - 1 <= cut) break;
    // Shortens the text in place: with a cut of 8, "abcdefghijkl" is tried as "abcdefgh".
    ntx_memset(buffer + cut, 0, size - cut, nullptr);
    rc = WebDb_ReadKeyRing(fileName, buffer, &ring);
    WebDb_FreeKeyRing(&ring);
  }
  return rc;
}

int WebDb_CheckEmptyPassword(const char* fileName) {
  WebDbKeyRing ring{};
  const int rc = WebDb_ReadKeyRing(fileName, "", &ring);
  WebDb_FreeKeyRing(&ring);
  return rc;
}

// required becomes false only when the whole file, trailer included, reads under the empty
// password; any other outcome of the trial counts as required and still returns NTXKM_OK. Presence
// is tested first, because the trial read reports an unopened file like a failed password.
int KMCMS_IsPasswordRequiredWebDb(const char* fileName, bool* required) {
  KM_SCOPE("KMCMS_IsPasswordRequiredWebDb()");
  if (!fileName || !required) return NTXKM_ERR_NULL_PARAMETER;
  if (!NTXKM_IsFilePresent(fileName)) return NTXKM_ERR_KEYDB_NOT_EXIST;
  *required = WebDb_CheckEmptyPassword(fileName) != NTXKM_OK;
  return NTXKM_OK;
}

namespace {

// A password expiry already reached is moved 60 days past the conversion; 0 (none)
// stays 0.
int64_t carriedExpiry(int64_t expiry) {
  constexpr int64_t kGrace = 5184000;
  const int64_t now = KMCMS_Now();
  // An expiry equal to now counts as reached. With now at 2000, 1500 becomes 2000 + 5184000 =
  // 5186000, while 2001 stays.
  return expiry != 0 && now >= expiry ? now + kGrace : expiry;
}

}  // namespace

// Records are read under the ring password, then keys and requests are converted into second
// containers under the database password before they are inserted. CRLs carry no key and go in as
// read.
int KMCMS_Kyr2Kdb(const char* keyRingFile, const char* keyRingPassword, const char* keyDbFile,
                  const char* keyDbPassword) {
  KM_SCOPE("KMCMS_Kyr2Kdb()");
  if (!keyRingFile || !keyRingPassword || !keyDbFile || !keyDbPassword) return NTXKM_ERR_NULL_PARAMETER;
  try {
    NTXASNKeyRecordContainer keys(NTXOWNERSHIP_OWNER), newKeys(NTXOWNERSHIP_OWNER);
    NTXASNKeyPairRecordContainer pairs(NTXOWNERSHIP_OWNER), newPairs(NTXOWNERSHIP_OWNER);
    NTXASNCRLRecordContainer crls(NTXOWNERSHIP_OWNER);
    int64_t expiry = 0;
    int rc = WebDb_ReadRecords(keyRingFile, keyRingPassword, &expiry, keys, pairs, crls);
    expiry = carriedExpiry(expiry);
    if (rc == NTXKM_OK) rc = KMCMS_UpdateKeysWithPasswd(newKeys, keyDbPassword, keys, keyRingPassword);
    int handle = 0;
    if (rc == NTXKM_OK) rc = KMCMS_CreateNewKeyDb(keyDbFile, keyDbPassword, static_cast<long>(expiry), 1, false, false, &handle);
    if (rc == NTXKM_OK) rc = KMCMS_InsertKeyRecords(handle, newKeys, 0, 1, 1);
    // The first record comes from the ring's first certificate entry, where WebDb_BuildKeyRing
    // puts the default key of a converted database. It is made the default only if it has a
    // private key.
    if (handle && newKeys.size() > 0) {
      const auto* first = static_cast<const NTXASNKeyRecord*>(newKeys[0]);
      if (first && KMCMS_IsEncryptedPrivateKeyInfoPresent(*first)) {
        const NTXString label = NTXASNUtility::getAsString(first->label);
        KMCMS_SetDefaultKeyByLabel(handle, label.c_str());
      }
    }
    if (rc == NTXKM_OK && pairs.size() > 0) {
      rc = KMCMS_UpdateKeypairsWithPasswd(newPairs, keyDbPassword, pairs, keyRingPassword);
      if (rc == NTXKM_OK) rc = KMCMS_InsertKeyPairRecords(handle, newPairs);
    }
    if (rc == NTXKM_OK && crls.size() > 0) rc = KMCMS_InsertCRLRecords(handle, crls);
    if (handle) NTXKM_CloseKeyDb(handle);
    return rc;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}

int KMCMS_Kdb2Kyr(const char* keyDbFile, const char* keyDbPassword, const char* keyRingFile,
                  const char* keyRingPassword) {
  KM_SCOPE("KMCMS_Kdb2Kyr()");
  if (!keyRingFile || !keyRingPassword) return NTXKM_ERR_NULL_PARAMETER;
  try {
    std::unique_ptr<NTXDBManager> m(KMCMS_ConnectKeyDbMode(keyDbFile, keyDbPassword, NTXDBConnectInfo::READ_ONLY));
    if (!m) return NTXKM_ERR_NOT_INITIALIZED;
    const int64_t expiry = carriedExpiry(m->getDBPasswordExpirationTime());
    std::unique_ptr<NTXASNKeyRecord> def(KMCMS_KeyDbGetDefaultKeyRec(m.get()));
    const NTXBuffer defDer = def ? NTXASNUtility::getDEREncoding(*def) : NTXBuffer();
    NTXASNKeyRecordContainer keys(NTXOWNERSHIP_OWNER), newKeys(NTXOWNERSHIP_OWNER);
    NTXASNKeyPairRecordContainer pairs(NTXOWNERSHIP_OWNER), newPairs(NTXOWNERSHIP_OWNER);
    NTXASNCRLRecordContainer crls(NTXOWNERSHIP_OWNER);
    {
      std::unique_ptr<NTXDBIterator> it(m->getKeyIterator());
      while (std::unique_ptr<NTXASNKeyRecord> r{m->getKeyNextRecord(*it)}) {
        // The default key is recognised by its DER encoding, left out of the walk and appended
        // after it. It thus appears once and last, and the backward walk of WebDb_BuildKeyRing
        // writes it first among the certificates.
        if (def && NTXASNUtility::getDEREncoding(*r).compare(defDer) == 0) continue;
        keys.push_back(r.release());
      }
      if (def) keys.push_back(def.release());
    }
    int rc = KMCMS_UpdateKeysWithPasswd(newKeys, keyRingPassword, keys, keyDbPassword);
    if (rc == NTXKM_OK) {
      // A kit exception while walking the requests is logged and ends only the walk; those read so
      // far are still converted. The CRLs below are treated alike.
      try {
        std::unique_ptr<NTXDBIterator> it(m->getKeyPairIterator());
        while (std::unique_ptr<NTXASNKeyPairRecord> r{m->getKeyPairNextRecord(*it)}) pairs.push_back(r.release());
      } catch (const NTXException& x) {
        KMCMS_DumpException(x);
      }
      rc = KMCMS_UpdateKeypairsWithPasswd(newPairs, keyRingPassword, pairs, keyDbPassword);
    }
    if (rc == NTXKM_OK) {
      try {
        std::unique_ptr<NTXDBIterator> it(m->getCRLIterator());
        while (std::unique_ptr<NTXASNCRLRecord> r{m->getCRLNextRecord(*it)}) crls.push_back(r.release());
      } catch (const NTXException& x) {
        KMCMS_DumpException(x);
      }
    }
    // The database is released before the key-ring file is written; the containers own their
    // records, so nothing below needs it.
    m.reset();
    if (rc == NTXKM_OK) rc = WebDb_WriteRecords(keyRingFile, keyRingPassword, expiry, newKeys, newPairs, crls);
    return rc;
  } catch (...) {
    return KMCMS_CaughtCode();
  }
}
