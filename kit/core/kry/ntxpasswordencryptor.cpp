// NTXPasswordEncryptor.
#include "kit/core/kry/ntxpasswordencryptor.h"

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/kry/ntxprotectedform.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

const unsigned kCommon = NTXTRACE_COMP_COMMON;
const unsigned long kKeyLength = 32;

}  // namespace

NTXPasswordEncryptor::NTXPasswordEncryptor() : d_stored(NTXASN_ORDINARY), d_set(false) {
  d_key = NTXKRYUtility::generateRandomData(kKeyLength, nullptr, &NTXKRYUtility::getDefaultAlgorithmFactory());
}

NTXPasswordEncryptor::NTXPasswordEncryptor(const NTXBuffer& password) : NTXPasswordEncryptor() {
  setPassword(password);
}

NTXPasswordEncryptor::NTXPasswordEncryptor(const NTXPasswordEncryptor& other)
    : d_stored(NTXASN_ORDINARY), d_key(other.d_key), d_set(other.d_set.load()) {
  if (d_set) NTXASNUtility::setDEREncoding(other.storedForm().get(), d_stored);
}

NTXPasswordEncryptor& NTXPasswordEncryptor::operator=(const NTXPasswordEncryptor& other) {
  if (this == &other) return *this;
  const bool set = other.d_set.load();
  // The copy under the source's lock, then the replacement under this one's.
  const NTXBuffer der = set ? other.storedForm() : NTXBuffer();
  d_key = other.d_key;
  if (set) replaceStoredForm(der);
  d_set = set;
  return *this;
}

NTXPasswordEncryptor::~NTXPasswordEncryptor() {}

NTXBuffer NTXPasswordEncryptor::storedForm() const {
  NTXMutexLocker hold(&d_lock);
  return NTXASNUtility::getDEREncoding(d_stored);
}

void NTXPasswordEncryptor::replaceStoredForm(const NTXBuffer& der) {
  NTXMutexLocker hold(&d_lock);
  NTXASNUtility::setDEREncoding(der.get(), d_stored);
}

void NTXPasswordEncryptor::setPassword(const NTXBuffer& password) {
  NTXTraceSentry sentry("ntxpasswordencryptor", __LINE__, kCommon, "NTXPasswordEncryptor::setPassword()");
  if (password.getLength() == 0) return;
  d_set = true;
  NTXASNEncryptedPrivateKeyInfo sealed(NTXASN_ORDINARY);
  ntxprotect::seal(password, d_key, sealed);
  replaceStoredForm(NTXASNUtility::getDEREncoding(sealed));
}

NTXBuffer NTXPasswordEncryptor::getPassword() const {
  NTXTraceSentry sentry("ntxpasswordencryptor", __LINE__, kCommon, "NTXPasswordEncryptor::getPassword()");
  if (!d_set) return NTXBuffer();
  NTXASNEncryptedPrivateKeyInfo local(NTXASN_ORDINARY);
  NTXASNUtility::setDEREncoding(storedForm().get(), local);
  return ntxprotect::open(local, d_key);
}
