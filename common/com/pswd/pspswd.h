// The password file "KVT.PWD": a 71-byte notice header and records of enciphered
// passwords found by kind, server and node.  psPasswordFile is the only code that
// opens, reads and rewrites it.  A rewrite builds the whole file beside the old one
// and renames it over it under the lock file "kvtpswd.lck".
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/com/pswd/pswdf.h"

struct clientOptions;
struct LinkedList_t;

enum : unsigned {
  PWF_HEADER_LEN = 71,
  PWF_RECHDR_LEN = 23,
  PWF_FIELD_MAX = 64,
};
enum : unsigned char {
  PWF_MARKER = 0xEF,
  PWF_VERSION_OLD = 1,
  PWF_VERSION = 3,
  PWF_SAVED_ORIG = 0x01,  // leading byte of the saved copy of a replaced key record
  PWF_SAVED_CONV = 0x02,  // leading byte of its copy in the current format
};

// The 23-byte record header (big-endian lengths).
struct passwordRecord {
  unsigned char type;
  unsigned char marker;
  unsigned char version;
  uint32_t userIdLen;
  uint32_t serverLen;
  uint32_t nodeLen;
  uint32_t checkLen;
  uint32_t passwordLen;
};
void pwfPackHeader(const passwordRecord& rec, unsigned char out[PWF_RECHDR_LEN]);
void pwfUnpackHeader(const unsigned char in[PWF_RECHDR_LEN], passwordRecord* rec);

// Outcome of reading one record.
enum pwfReadResult : int {
  PWF_REC_OK = 0,
  PWF_REC_END = 1,      // no byte left where a record would begin
  PWF_REC_DAMAGED = 2,  // a bad marker, a field over 64 bytes or a short record
};

// One record as read (each field zero-terminated in its 65-byte buffer).
struct pwfRecordData {
  passwordRecord hdr;
  char userId[PWF_FIELD_MAX + 1];
  char serverName[PWF_FIELD_MAX + 1];
  char nodeName[PWF_FIELD_MAX + 1];
  unsigned char encryptCheck[PWF_FIELD_MAX + 1];
  unsigned char password[PWF_FIELD_MAX + 1];
};
// Reads the next record; the buffers are zeroed first.
pwfReadResult pwfReadRecord(FILE* f, pwfRecordData* rec);

class psPasswordFile : public PasswordFile {
 public:
  explicit psPasswordFile(const clientOptions* options);
  explicit psPasswordFile(const char* fileName);
  int readPassword(char type, char* out, char* nodeName, const char* serverName, unsigned char* key,
                   bool convert) override;
  int writePassword(char type, const char* password, const char* nodeName, const char* serverName,
                    unsigned char* key) override;
  int readEncrkeyList(char* nodeName, const char* serverName, unsigned char* key, LinkedList_t** list,
                      bool convert) override;
  ~psPasswordFile() override;
  int deletePassword(char type, const char* nodeName, const char* serverName) override;
  bool isAuthorized() override { return authorized; }
  void setAuthorized(bool value) override { authorized = value; }
  void getLockFileName(char* out) override;
  const char* getFileName() override { return fileName; }
  int setPasswordFile(const clientOptions* options) override;

  // Opens the file for reading ("rb") or creates it ("wx"), refusing links, files with
  // several links and files changed between the check and the open; null on failure.
  static FILE* psOpenPswdFile(const char* name, const char* mode);
  // Bytes read of one record, 0 at the end or at a damaged record.
  int readRecord(FILE* f, passwordRecord* rec, char* userId, char* nodeName, char* serverName,
                 unsigned char* encryptCheck, unsigned char* password);
  // Writes the 71-byte header; false when the write failed.
  static bool writeHeader(FILE* f);

 private:
  bool isWriteable();
  void setName(const char* name);

  char* fileName = nullptr;
  bool authorized = false;
};
