// The legacy key-ring file, a format to convert from: a 16-byte header with the
// password's expiry and an 8-byte MD5 check of the password, entry records of seven
// length-prefixed fields (at most 8,000 bytes each), an end marker of 16 zero bytes and
// a trailer, the MD5 of the password and every byte before it.  The MD5 check and the
// pbeWithMD2AndDES-CBC keys are the format's; they protect nothing by today's measure.
//
// And the conversions between key rings and key-database files through key-database
// records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class NTXASNCertificateContainer;
class NTXASNCRLRecord;
class NTXASNCRLRecordContainer;
class NTXASNKeyPairRecord;
class NTXASNKeyPairRecordContainer;
class NTXASNKeyRecord;
class NTXASNKeyRecordContainer;

// One field of an entry: owned bytes and their count (0: absent, no bytes).
struct WebDbBytes {
  unsigned char* bytes;
  uint32_t length;
};
// The fields by their number in a record.
enum WebDbField { WEBDB_LABEL, WEBDB_SUBJECT, WEBDB_SENSITIVE, WEBDB_PUBLIC_KEY, WEBDB_KEY, WEBDB_CERTS, WEBDB_CRL };

// One entry: the seven fields in record order and the flags (bit 0 trusted).
struct WebDbEntry {
  WebDbBytes label;          // NUL-terminated; the length counts the terminator
  WebDbBytes subjectName;    // DER name of the certificate or request
  WebDbBytes sensitiveData;  // opaque, kept as read; wiped on release
  WebDbBytes publicKeyInfo;  // DER SubjectPublicKeyInfo
  WebDbBytes encryptedKey;   // DER EncryptedPrivateKeyInfo; wiped on release
  WebDbBytes certificates;   // DER certificates, back to back
  WebDbBytes crl;            // DER CertificateList
  uint8_t flags;
  // The field of a number (WebDbField).
  WebDbBytes& at(int field);
  const WebDbBytes& at(int field) const;
};

struct WebDbEntryNode {
  WebDbEntry* entry;
  WebDbEntryNode* next;
};

struct WebDbKeyRing {
  WebDbEntryNode* entries;  // file order
  char* password;           // owned copy, or null
  int64_t expiry;           // seconds since 1970; 0 none (the file keeps the low 32 bits)
};

constexpr uint32_t WEBDB_MAX_RECORD = 8000;
// The module's digests by their selector; key rings always use MD5.
enum WebDbDigest { WEBDB_DIGEST_MD2 = 1, WEBDB_DIGEST_MD5 = 2, WEBDB_DIGEST_SHA1 = 3 };
// The digest of the selector over the password's characters (none for null) and the
// bytes: its first 16 bytes at most; empty for another selector or a digest that fails.
std::vector<unsigned char> WebDb_Digest(int selector, const char* password, const unsigned char* bytes,
                                        std::size_t length);

// 0; 66 no ring; 19 unopenable or a wrong password; 74 short header or body (or a body
// over 8,000 bytes); 127 a bad format or trailer; 79.  A failed read leaves the ring empty.
int WebDb_ReadKeyRing(const char* fileName, const char* password, WebDbKeyRing* ring);
// 0; 128 for no entries (the file still written whole); 66; 19 unopenable; 91 a short
// write or an entry over 8,000 bytes; 79.  A new file is made with mode 0600.
int WebDb_WriteKeyRing(const char* fileName, const char* password, const WebDbKeyRing* ring);
void WebDb_FreeEntry(WebDbEntry* entry);
void WebDb_FreeKeyRing(WebDbKeyRing* ring);
// Appends a new empty entry (null when it cannot be made).
WebDbEntry* WebDb_AppendEntry(WebDbKeyRing* ring);

// The DER certificates of a field, back to back, appended to out; 127 (thrown as an
// int) for one that runs past the field, 571002 for no bytes.
void WebDb_ParseCertificates(NTXASNCertificateContainer& out, uint32_t length, const unsigned char* bytes);
// One key record per certificate of a personal-key or certificate entry (trusted from
// the flags, never default); 571002 for another entry, one without label or whose
// certificates do not split.
void WebDb_EntryToKeyRecords(NTXASNKeyRecordContainer& records, const WebDbEntry& entry);
// The request of a request-key entry rebuilt from its name and key and signed anew, with
// the key as stored; 571002 for another entry.
void WebDb_EntryToKeyPairRecord(const WebDbEntry& entry, const char* password, NTXASNKeyPairRecord& record);
// 571002 for an entry that is not a CRL.
void WebDb_EntryToCRLRecord(const WebDbEntry& entry, NTXASNCRLRecord& record);
// The records of the ring's entries of each kind, in file order, appended: the first
// certificate of each personal-key and certificate entry; 0 or the code of the first
// failure (127 for a request or CRL that does not convert, 79).
int WebDb_GetKeyRecords(const WebDbKeyRing& ring, NTXASNKeyRecordContainer& keys);
int WebDb_GetKeyPairRecords(const WebDbKeyRing& ring, const char* password, NTXASNKeyPairRecordContainer& pairs);
int WebDb_GetCRLRecords(const WebDbKeyRing& ring, NTXASNCRLRecordContainer& crls);
// New entries of records (the caller frees them); private keys encrypted again in the
// key ring's own form under the password.  Failures throw; nothing half made is left.
WebDbEntry* WebDb_KeyPairRecordToEntry(const NTXASNKeyPairRecord& record, const char* password);
WebDbEntry* WebDb_KeyRecordToEntry(const NTXASNKeyRecord& record, const char* password);
WebDbEntry* WebDb_CRLRecordToEntry(const NTXASNCRLRecord& record);
// The records of a key ring appended to the three containers (expiry out when given).
int WebDb_ReadRecords(const char* fileName, const char* password, int64_t* expiry, NTXASNKeyRecordContainer& keys,
                      NTXASNKeyPairRecordContainer& pairs, NTXASNCRLRecordContainer& crls);
// The key ring of the records: the key pairs, then the keys, then the CRLs, each
// container from its last record to its first; the ring keeps a copy of the password
// and the expiry.  124 without a password; the first record that does not convert (or
// an allocation that fails) ends it with its code and leaves the ring empty.
int WebDb_BuildKeyRing(const char* password, int64_t expiry, const NTXASNKeyRecordContainer& keys,
                       const NTXASNKeyPairRecordContainer& pairs, const NTXASNCRLRecordContainer& crls,
                       WebDbKeyRing& ring);
int WebDb_WriteRecords(const char* fileName, const char* password, int64_t expiry,
                       const NTXASNKeyRecordContainer& keys, const NTXASNKeyPairRecordContainer& pairs,
                       const NTXASNCRLRecordContainer& crls);
// The form of the password that opens the file (as given, else its first 8, else its
// first 32 characters) left in the buffer; the last attempt's code.
int WebDb_DetectRealPassword(const char* fileName, const char* password, char* buffer, unsigned size);
// The result of reading the file with the empty password.
int WebDb_CheckEmptyPassword(const char* fileName);
// A DER length at p (of at most available bytes): the length and the octets it used.
// Throws 571002 for a null pointer.
uint32_t WebDb_GetDERLength(const unsigned char* p, uint32_t available, uint32_t* used);

int KMCMS_Kyr2Kdb(const char* keyRingFile, const char* keyRingPassword, const char* keyDbFile,
                  const char* keyDbPassword);
int KMCMS_Kdb2Kyr(const char* keyDbFile, const char* keyDbPassword, const char* keyRingFile,
                  const char* keyRingPassword);
int KMCMS_IsPasswordRequiredWebDb(const char* fileName, bool* required);
