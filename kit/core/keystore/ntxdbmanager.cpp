// NTXDBManager, its binding to the key database file plug-in, NTXDBIterator and
// NTXDBException.
#include "kit/core/keystore/ntxdbmanager.h"

#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
const char kSource[] = "ntxdbmanager";
const unsigned kDb = NTXTRACE_COMP_DB;
}  // namespace

NTXDBException::NTXDBException(const NTXString& file, int line, int error, const NTXString& message)
    : NTXException(file, line, error, message) {}
NTXDBException::NTXDBException(const NTXString& file, int line, int error, const NTXString& message, int extra)
    : NTXException(file, line, error, message, extra) {}
NTXDBException::NTXDBException(const NTXDBException& other) : NTXException(other) {}
NTXDBException::~NTXDBException() {}
NTXString NTXDBException::getClassName() { return "NTXDBException"; }
NTXString NTXDBException::getInstanceName() const { return getClassName(); }
// Also answers for the base class names, so code that tests for NTXException recognises a
// key-database exception.
bool NTXDBException::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXException::isKindOf(name);
}

NTXDBIterator::~NTXDBIterator() {}
NTXString NTXDBIterator::getClassName() { return "NTXDBIterator"; }
NTXString NTXDBIterator::getInstanceName() const { return getClassName(); }
bool NTXDBIterator::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

NTXDBManager::~NTXDBManager() {}
NTXString NTXDBManager::getClassName() { return "NTXDBManager"; }
NTXString NTXDBManager::getInstanceName() const { return getClassName(); }
bool NTXDBManager::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

// The records must already hold their private keys encrypted under newPassword and carry the ids
// of the stored records they replace, since nothing is re-encrypted or looked up here.
void NTXDBManager::setDBPasswordAndRecords(const NTXASNCBuffer& oldPassword, const NTXASNCBuffer& newPassword,
                                           long expirationTime, NTXASNKeyRecordContainer& keyRecords,
                                           NTXASNKeyPairRecordContainer& keyPairRecords) {
  NTXTraceSentry sentry(kSource, __LINE__, kDb, "setDBPasswordAndRecords");
  // Goes first because it checks oldPassword: a wrong one throws before any record has been
  // replaced.
  setDBPassword(oldPassword, newPassword, expirationTime);
  // The record id selects what is replaced, so label and certificate play no part in finding the
  // stored record.
  for (uint64_t i = 0; i < keyRecords.size(); ++i)
    updateKeyByIndex(DBKEY_UNIQUE_RECORD_ID, *static_cast<NTXASNKeyRecord*>(keyRecords[i]));
  for (uint64_t i = 0; i < keyPairRecords.size(); ++i)
    updateKeyPairByIndex(DBKEYPAIR_UNIQUE_RECORD_ID, *static_cast<NTXASNKeyPairRecord*>(keyPairRecords[i]));
}

NTXDBManager* NTXDBManager::connectDB(const NTXDBConnectInfo::FILE& info) {
  NTXTraceSentry sentry(kSource, __LINE__, kDb, "connectDB");
  libraryFunction entry = NTXLibraryManager::loadLibrary("ntx8dbfl", "");
  // Tested before the call below, which would otherwise go through a null function pointer. The
  // message tells this case from a null manager, as both use the same code.
  if (!entry) throw NTXDBException(kSource, __LINE__, NTXDB_ERR_INVALID_IMPL_LIBRARY, "ntx8dbfl");
  // The entry reads its argument as the base descriptor.
  const NTXDBConnectInfo::OBJECT* base = &info;
  // The entry takes a plain void pointer, so the compiler checks no types here. Converting to the
  // base descriptor first gives the address the plug-in expects, even if the base part did not
  // start where the FILE object does. The const_cast is needed only because the entry's parameter
  // is not const.
  void* manager = entry(const_cast<NTXDBConnectInfo::OBJECT*>(base));
  if (!manager) throw NTXDBException(kSource, __LINE__, NTXDB_ERR_INVALID_IMPL_LIBRARY, "connect failed");
  // A static_cast from void does not adjust the address, so the plug-in has to return exactly an
  // NTXDBManager pointer, not one to its derived class.
  return static_cast<NTXDBManager*>(manager);
}
