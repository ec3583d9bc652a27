// NTXP12FileManager.
#include "kit/core/keystore/ntxp12filemanager.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/keystore/ntxp12file.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

// Every operation opens the named file afresh, does its whole job and ends, so the object carries
// nothing from call to call but the name and the read-only flag. The usual order is create, which
// makes an empty file, then write, which insists on an existing one, then read. The two NTXASNPFX
// overloads sit on top of the raw ones: reading takes the raw bytes and decodes them, writing
// encodes first and passes the bytes down. Locking and replacement are left to NTXP12File, whose
// outcomes are turned into exceptions here.
const char kSource[] = "ntxp12filemanager";
const unsigned kDb = NTXTRACE_COMP_DB;
// The same numbers as kDbWriteFailed, kDbExists and kDbMissing in ntxp12internal.h, and
// NTXP12File::replace throws 574009 itself, so a change here has to be made there too.
constexpr int kWriteFailed = 574009;
constexpr int kExists = 574030;
constexpr int kMissing = 574031;

}  // namespace

// Declares a local named sentry, so it can stand once in a scope; __LINE__ is the line of the use.
#define NTXP12FM_TRACE(name) NTXTraceSentry sentry(kSource, __LINE__, kDb, name)

NTXP12FileManager::NTXP12FileManager() : readOnly(false) { NTXP12FM_TRACE("NTXP12FileManager::ctor"); }

NTXP12FileManager::NTXP12FileManager(const char* name, bool ro) : fileName(name), readOnly(ro) {
  NTXP12FM_TRACE("NTXP12FileManager::ctor");
}

NTXP12FileManager::NTXP12FileManager(const NTXString& name, bool ro) : fileName(name), readOnly(ro) {
  NTXP12FM_TRACE("NTXP12FileManager::ctor");
}

// Takes effect at the next call, since no open file or lock is tied to the old name; readOnly
// stays as constructed.
void NTXP12FileManager::setFileName(const NTXString& name) {
  NTXP12FM_TRACE("NTXP12FileManager::setFileName");
  fileName = name;
}

NTXString NTXP12FileManager::getFileName() const { return fileName; }

int NTXP12FileManager::create() const {
  NTXP12FM_TRACE("NTXP12FileManager::create");
  int fd = -1;
  int lockResult = 0;
  // O_CREAT with O_EXCL makes the existence test and the creation one step: of two processes
  // creating the same name, one gets the file and the other EEXIST, reported as 574030. Other
  // error numbers pass through unchanged.
  const int rc = ntx_openExclusive(fd, fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600, &lockResult);
  if (rc != 0)
    throw NTXException(kSource, __LINE__, rc == EEXIST ? kExists : rc, "could not create new file: " + fileName);
  close(fd);
  return 0;
}

int NTXP12FileManager::read(unsigned char** data) const {
  NTXP12FM_TRACE("NTXP12FileManager::read");
  NTXP12File file;
  switch (file.openShared(fileName.c_str())) {
    case NTXP12File::OK:
      break;
    case NTXP12File::MISSING:
      throw NTXException(kSource, __LINE__, kMissing, "could not read file: " + fileName);
    case NTXP12File::LOCKED:
      // A refused lock is reported as -1, apart from the error numbers of the default case.
      throw NTXException(kSource, __LINE__, -1, "could not read file: " + fileName);
    default:
      throw NTXException(kSource, __LINE__, file.error(), "could not read file: " + fileName);
  }
  NTXBuffer bytes;
  // Marked before readAll fills it, so the mark is in place when the key material arrives.
  bytes.setSensitiveData();
  if (!file.readAll(bytes)) throw NTXException(kSource, __LINE__, file.error(), "could not read file: " + fileName);
  // Returns before the allocation, so *data keeps what the caller put there; a caller that frees
  // it afterwards must have set it to null first, as the overload below does.
  if (bytes.getLength() == 0) return 0;
  unsigned char* out = static_cast<unsigned char*>(ntx_malloc(bytes.getLength(), nullptr));
  if (!out) throw NTXException(kSource, __LINE__, NTX_ERR_BAD_ALLOC, "could not read file: " + fileName);
  memcpy(out, bytes.getValue(), bytes.getLength());
  *data = out;
  return static_cast<int>(bytes.getLength());
}

int NTXP12FileManager::read(NTXASNPFX& pfx, const char* password) const {
  NTXP12FM_TRACE("NTXP12FileManager::read(NTXASNPFX)");
  unsigned char* data = nullptr;
  const int n = read(&data);
  if (n <= 0) {
    if (data) ntx_free(data, nullptr);
    return n;
  }
  // Wipes and frees the raw copy on every way out, whether decode returns or throws. The wipe must
  // come before the free, while the memory still belongs to this code.
  struct Release {
    unsigned char* p;
    unsigned n;
    ~Release() {
      ntx_memset(p, 0, n, nullptr);
      ntx_free(p, nullptr);
    }
  } release{data, static_cast<unsigned>(n)};
  try {
    return pfx.decode(password, NTXASNCBuffer(data, static_cast<unsigned>(n)));
  } catch (const NTXASNException& e) {
    // The decoder's code is kept and its exception type changed; exceptions of the raw read are
    // thrown outside this try and pass as they are.
    throw NTXException(kSource, __LINE__, e.getError(), "Unable to read keystore file: " + e.getMessage());
  }
}

int NTXP12FileManager::write(NTXBuffer& bytes) const {
  NTXP12FM_TRACE("NTXP12FileManager::write");
  if (readOnly)
    throw NTXException(kSource, __LINE__, kWriteFailed, "Unable to write (readOnly open) on file:" + fileName);
  NTXP12File file;
  switch (file.openExclusive(fileName.c_str())) {
    case NTXP12File::OK:
      break;
    case NTXP12File::LOCKED:
      throw NTXException(kSource, __LINE__, -1, "Unable to obtain lock for file: " + fileName);
    case NTXP12File::MISSING:
      throw NTXException(kSource, __LINE__, kMissing, "Unable to write to file:" + fileName);
    default:
      throw NTXException(kSource, __LINE__, file.error(), "Unable to write to file:" + fileName);
  }
  // Written beside the file and renamed over it, not truncated in place: a write failing after
  // a truncation would leave the key store empty and its keys lost.
  file.replace(bytes.get());
  return static_cast<int>(bytes.getLength());
}

int NTXP12FileManager::write(NTXASNPFX& pfx, const char* password) const {
  NTXP12FM_TRACE("NTXP12FileManager::write(NTXASNPFX)");
  NTXBuffer bytes;
  bytes.setSensitiveData();
  // A non-zero code returns before write opens anything. A read-only manager also encodes first
  // and is refused only in write.
  if (int rc = pfx.encode(password, bytes, NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC)) return rc;
  return write(bytes);
}
