// NTXP12DataStore: construction, the file, commits, the password change and the
// store-level operations.
#include "kit/core/keystore/ntxp12datastore.h"

#include <unistd.h>

#include <memory>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxp12file.h"
#include "kit/core/keystore/ntxp12internal.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxutility.h"

using namespace ntxp12;

namespace {

// The password in the PKCS#12 form the PFX codec takes: each byte as 00 b, then 00 00;
// an empty password stays empty.
NTXBuffer p12Form(const NTXBuffer& raw) {
  if (raw.getLength() == 0) {
    NTXBuffer empty;
    empty.setSensitiveData();
    return empty;
  }
  return NTXKRYUtility::getVirtualPassword(raw);
}

void traceAndRethrow(const NTXException& e) {
  if (NTXTrace* t = NTXTrace::s_defaultTracePtr) e.trace(NTXTRACE_COMP_COMMON, *t);
}

}  // namespace

NTXBuffer NTXP12DataStore::clearPassword() const { return password.getPassword(); }

// ---- construction

NTXP12DataStore::NTXP12DataStore(NTXASNOID::Type type, const NTXDBConnectInfo::OBJECT& connect)
    : pfx(new NTXASNPFX), encryptionType(type), password(connect.logicalDBPassword),
      fileName(connect.logicalDBName.data(), connect.logicalDBName.length()), readOnly(connect.accessMode == NTXDBConnectInfo::READ_ONLY) {
  NTXP12_TRACE("NTXP12DataStore::NTXP12DataStore(connect)");
  try {
    setAlgorithmFactory(connect.kryAlgorithmFactory->duplicate());
    if (connect.connectType == NTXDBConnectInfo::CREATE || connect.connectType == NTXDBConnectInfo::CREATE_FIPS) {
      create();
    } else if (int rc = read()) {
      throw NTXException(kSource, __LINE__, rc, "Unable to decode PKCS12 data from file");
    }
  } catch (const NTXException& e) {
    traceAndRethrow(e);
    delete pfx;
    throw;
  } catch (...) {
    delete pfx;
    throw;
  }
}

NTXP12DataStore::NTXP12DataStore(const NTXBuffer& pw, NTXASNOID::Type type, const NTXASNBuffer& pfxData,
                                 bool ro)
    : pfx(new NTXASNPFX), encryptionType(type), password(pw), readOnly(ro) {
  NTXP12_TRACE("NTXP12DataStore::NTXP12DataStore(buffer)");
  try {
    std::unique_ptr<NTXASNPFX> fresh(new NTXASNPFX);
    NTXASNCBuffer cursor(pfxData.get_storage(), pfxData.get_length());
    if (int rc = fresh->decode(p12Form(pw), cursor, type))
      throw NTXException(kSource, __LINE__, rc, "Unable to decode PKCS12 data in buffer");
    delete pfx;
    pfx = fresh.release();
  } catch (const NTXException& e) {
    traceAndRethrow(e);
    delete pfx;
    throw;
  } catch (...) {
    delete pfx;
    throw;
  }
}

NTXP12DataStore::NTXP12DataStore(const NTXBuffer& pw, NTXASNOID::Type type)
    : pfx(new NTXASNPFX), encryptionType(type), password(pw), readOnly(false) {
  NTXP12_TRACE("NTXP12DataStore::NTXP12DataStore(export)");
}

NTXP12DataStore::NTXP12DataStore(const NTXBuffer& pw, NTXASNOID::Type type, const char* name)
    : pfx(new NTXASNPFX), encryptionType(type), password(pw), fileName(name), readOnly(false) {
  NTXP12_TRACE("NTXP12DataStore::NTXP12DataStore(file)");
  try {
    if (int rc = read()) throw NTXException(kSource, __LINE__, rc, "Unable to decode PKCS12 data from file");
  } catch (const NTXException& e) {
    traceAndRethrow(e);
    delete pfx;
    throw;
  } catch (...) {
    delete pfx;
    throw;
  }
}

NTXP12DataStore::NTXP12DataStore(const NTXP12DataStore& other)
    : NTXDataStore(other), pfx(other.pfx->duplicate()), encryptionType(other.encryptionType),
      password(other.password), fileName(other.fileName), readOnly(other.readOnly) {
  NTXP12_TRACE("NTXP12DataStore::NTXP12DataStore(copy)");
  fileBytes.setSensitiveData();
  fileBytes.assign(other.fileBytes.getLength(), other.fileBytes.getValue());
  // The copy matches the file as far as the other does, and keeps its keys' count.
  if (other.pfx->changeStamp() == other.savedStamp) savedStamp = pfx->changeStamp();
  // A copy has a provider of its own only when the other store has one.
  const NTXKRYAlgorithmFactory& theirs = other.getAlgorithmFactory();
  if (&theirs != &NTXKRYUtility::getDefaultAlgorithmFactory()) setAlgorithmFactory(theirs.duplicate());
}

NTXP12DataStore::~NTXP12DataStore() {
  NTXP12_TRACE("NTXP12DataStore::~NTXP12DataStore");
  // An unchanged store is not rewritten (an obvious fault otherwise: a command that was
  // refused or failed would still rewrite the file at its close, where the file must
  // stay as it was).
  if (!readOnly && pfx->changeStamp() != savedStamp) {
    try {
      commitCurrentVersion();
    } catch (const NTXException& e) {
      if (NTXTrace* t = NTXTrace::s_defaultTracePtr) e.trace(NTXTRACE_COMP_COMMON, *t);
    } catch (...) {
      traceError(__LINE__, "Unable to commit keystore.");
    }
  }
  delete pfx;
}

// ---- the file

int NTXP12DataStore::create() const {
  NTXP12_TRACE("NTXP12DataStore::create");
  // A new store is an empty file: nothing is encoded.
  const NTXBuffer bytes;
  int error = 0;
  try {
    NTXP12File::createWhole(fileName.c_str(), bytes.get(), &error);
  } catch (const NTXException& e) {
    if (e.getError() == kDbExists)
      throw NTXException(kSource, __LINE__, kDbExists, "could not create new file (file exists): " + fileName);
    throw NTXException(kSource, __LINE__, error != 0 ? error : -1, "could not create new file: " + fileName);
  }
  fileBytes.clear();
  savedStamp = pfx->changeStamp();
  return 0;
}

int NTXP12DataStore::read() {
  NTXP12_TRACE("NTXP12DataStore::read");
  NTXP12File file;
  switch (file.openShared(fileName.c_str())) {
    case NTXP12File::OK:
      // A read removes nothing: the next write sweeps what killed writers left.
      break;
    case NTXP12File::MISSING:
      return kDbMissing;
    default: {
      const NTXString text = "Couldn't open [" + fileName + "] for reading: " + NTXUtility::numToString(file.error());
      traceError(__LINE__, text.c_str());
      return kDbNotOpened;
    }
  }
  NTXBuffer bytes;
  bytes.setSensitiveData();
  if (!file.readAll(bytes)) return kDbReadFailed;
  file.close();
  if (bytes.getLength() == 0) {
    // An empty file is an empty store; memory holds what the file does: nothing.
    if (!isEmptyPfx()) {
      delete pfx;
      pfx = new NTXASNPFX;
    }
    fileBytes.clear();
    savedStamp = pfx->changeStamp();
    return 0;
  }
  std::unique_ptr<NTXASNPFX> fresh(new NTXASNPFX);
  if (fresh->decode(p12Form(clearPassword()), bytes.get(), encryptionType) != 0) return kDbReadFailed;
  delete pfx;
  pfx = fresh.release();
  fileBytes.setSensitiveData();
  fileBytes.assign(bytes.getLength(), bytes.getValue());
  savedStamp = pfx->changeStamp();
  return 0;
}

int NTXP12DataStore::write() const {
  NTXP12_TRACE("NTXP12DataStore::write");
  NTXBuffer bytes;
  bytes.setSensitiveData();
  // A store of no bags encodes as zero bytes: an empty file.
  const int rc = pfx->encode(p12Form(clearPassword()), bytes, encryptionType);
  if (rc != 0)
    throw NTXException(kSource, __LINE__, rc, "Unabled to write to file:" + fileName);
  if (readOnly)
    throw NTXException(kSource, __LINE__, kDbWriteFailed, "Unable to write (readOnly open) on file:" + fileName);
  NTXP12File file;
  switch (file.openExclusive(fileName.c_str())) {
    case NTXP12File::OK:
      break;
    case NTXP12File::LOCKED:
      throw NTXException(kSource, __LINE__, -1, "Unable to obtain lock for file: " + fileName);
    case NTXP12File::MISSING:
      throw NTXException(kSource, __LINE__, kDbMissing, "Unable to write to file:" + fileName);
    default:
      throw NTXException(kSource, __LINE__, file.error(), "Unable to write to file:" + fileName);
  }
  // Another process may have replaced or changed the file since this store read it:
  // writing over it would drop that change.
  NTXBuffer current;
  current.setSensitiveData();
  if (!file.namedBy(fileName.c_str()) || !file.readAll(current) || current.compare(fileBytes) != 0)
    throw NTXException(kSource, __LINE__, kDbBusy, "The file changed since it was read: " + fileName);
  file.replace(bytes.get());
  fileBytes.setSensitiveData();
  fileBytes.assign(bytes.getLength(), bytes.getValue());
  savedStamp = pfx->changeStamp();
  return static_cast<int>(bytes.getLength());
}

int NTXP12DataStore::revertToFile() {
  NTXP12_TRACE("NTXP12DataStore::revertToFile");
  if (fileName.length() == 0) return 0;
  return read();
}

void NTXP12DataStore::commitCurrentVersion() {
  NTXP12_TRACE("NTXP12DataStore::commitCurrentVersion");
  if (readOnly) throw NTXException(kSource, __LINE__, kDbWriteFailed, "read only");
  if (fileName.length() == 0) return;
  write();
}

// ---- store-level operations

void NTXP12DataStore::write(NTXBuffer& out, NTXASNOID::Type type) const {
  NTXP12_TRACE("NTXP12DataStore::write(NTXBuffer)");
  pfx->encode(p12Form(clearPassword()), out, type);
}

bool NTXP12DataStore::isEmptyPfx() const {
  const Bags bags(*pfx);
  return bags.certs.size() == 0 && bags.keys.size() == 0 && bags.shrouded.size() == 0;
}

bool NTXP12DataStore::isEmpty() {
  NTXP12_TRACE("NTXP12DataStore::isEmpty");
  return isEmptyPfx();
}

bool NTXP12DataStore::isReadOnly() {
  NTXP12_TRACE("NTXP12DataStore::isReadOnly");
  if (readOnly) return true;
  if (fileName.length() == 0) return false;
  return ntx_access(fileName.c_str(), W_OK) != 0;
}

NTXDataStore* NTXP12DataStore::duplicate() const {
  NTXP12_TRACE("NTXP12DataStore::duplicate");
  NTXP12DataStore* copy = new NTXP12DataStore(*this);
  copy->readOnly = true;
  return copy;
}

NTXString NTXP12DataStore::getLabel() {
  NTXP12_TRACE("NTXP12DataStore::getLabel");
  return NTXString("");
}

bool NTXP12DataStore::isLoginRequired() {
  NTXP12_TRACE("NTXP12DataStore::isLoginRequired");
  return false;
}

void NTXP12DataStore::login(const NTXBuffer&) { NTXP12_TRACE("NTXP12DataStore::login"); }
void NTXP12DataStore::logout() { NTXP12_TRACE("NTXP12DataStore::logout"); }

void NTXP12DataStore::setPassword(const NTXBuffer& oldPassword, const NTXBuffer& newPassword) {
  NTXP12_TRACE("NTXP12DataStore::setPassword");
  readOnlyCheck(__LINE__);
  // A wrong old password throws: returning normally would tell the caller the
  // password had changed.
  if (clearPassword().compare(oldPassword) != 0) {
    traceError(__LINE__, "Incorrect password specified, password change operation failed.");
    throw NTXASNException(kSource, __LINE__, ASN_PKCS12_BAD_PASSWORD,
                          "Incorrect password specified, password change operation failed.");
  }
  // The holder never becomes empty again: an empty new password would leave keys
  // enciphered under a password the store no longer knows.
  if (newPassword.getLength() == 0)
    throw NTXException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "The new password is empty");
  // Every shrouded key under the new password first; the store changes only once all
  // of them are.
  std::unique_ptr<NTXASNPFX> fresh(reenciphered(oldPassword, newPassword));
  // A failed write leaves the store as the file is: old password, old keys (else the
  // change reported as failed would be written by a later commit).
  const NTXBuffer previous = clearPassword();  // sensitive: wiped when it goes
  password.setPassword(newPassword);
  try {
    commitReplacing(fresh.release());
  } catch (...) {
    password.setPassword(previous);
    throw;
  }
  ntxdiag_message(kDb, kSource, __LINE__, "Password updated");
}

NTXASNPFX* NTXP12DataStore::reenciphered(const NTXBuffer& from, const NTXBuffer& to) const {
  const Bags bags(*pfx);
  std::unique_ptr<NTXASNPFX> fresh(new NTXASNPFX);
  for (uint64_t i = 0; i < bags.certs.size(); ++i)
    fresh->addCert(bags.cert(i).certificate, bags.cert(i).friendlyName, bags.cert(i).localKeyId);
  for (uint64_t k = 0; k < bags.keys.size(); ++k)
    fresh->addPrivateKey(bags.key(k).privateKeyInfo, bags.key(k).friendlyName, bags.key(k).localKeyId);
  for (uint64_t k = 0; k < bags.shrouded.size(); ++k) {
    const NTXASNP12EncryptedPrivateKeyInfoBlob& bag = bags.shroudedKey(k);
    NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
    NTXKRYUtility::getPrivateKeyInfo(bag.encryptedPrivateKeyInfo, from.get(), info, nullptr);
    NTXASNEncryptedPrivateKeyInfo shrouded;
    NTXKRYUtility::getEncryptedPrivateKeyInfo(NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, info, to.get(),
                                              shrouded, nullptr);
    fresh->addEncryptedPrivateKey(shrouded, bag.friendlyName, bag.localKeyId);
  }
  return fresh.release();
}

NTXString NTXP12DataStore::getClassName() { return "NTXP12DataStore"; }
NTXString NTXP12DataStore::getInstanceName() const { return getClassName(); }
bool NTXP12DataStore::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }
