// NTXMemoryEncryptor.
#include "kit/core/kry/ntxmemoryencryptor.h"

#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/kry/ntxprotectedform.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
const unsigned kCommon = NTXTRACE_COMP_COMMON;
}

NTXMemoryEncryptor::NTXMemoryEncryptor()
    : d_key(NTXKRYUtility::generateRandomData(32, nullptr, &NTXKRYUtility::getDefaultAlgorithmFactory())) {
  d_key.setSensitiveData();
}

NTXMemoryEncryptor::NTXMemoryEncryptor(const NTXBuffer& key) : d_key(key) { d_key.setSensitiveData(); }

NTXMemoryEncryptor::NTXMemoryEncryptor(const NTXMemoryEncryptor& other) : d_key(other.d_key) {}

NTXMemoryEncryptor& NTXMemoryEncryptor::operator=(const NTXMemoryEncryptor& other) {
  if (this != &other) d_key = other.d_key;
  return *this;
}

NTXBuffer NTXMemoryEncryptor::encrypt(const NTXBuffer& clear) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXMemoryEncryptor::setPassword()");
  if (clear.getLength() == 0) return NTXBuffer();
  NTXASNEncryptedPrivateKeyInfo sealed(NTXASN_ORDINARY);
  ntxprotect::seal(clear, d_key, sealed);
  return NTXASNUtility::getDEREncoding(sealed);
}

NTXBuffer NTXMemoryEncryptor::decrypt(const NTXBuffer& protectedForm) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXMemoryEncryptor::getPassword()");
  NTXASNEncryptedPrivateKeyInfo sealed(NTXASN_ORDINARY);
  NTXASNUtility::setDEREncoding(protectedForm.get(), sealed);
  return ntxprotect::open(sealed, d_key);
}
