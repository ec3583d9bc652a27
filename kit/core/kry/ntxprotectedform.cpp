// The protected form of secret bytes.
#include "kit/core/kry/ntxprotectedform.h"

#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/kry/ntxkryonecall.h"
#include "kit/core/kry/ntxkryutility.h"

namespace {

using ntxkry::asnCheck;

// The octets overwritten with zeros (the same length).
void wipe(NTXASNOctetString& octets, unsigned length) {
  if (length == 0) return;
  const std::string zeros(length, '\0');
  asnCheck(octets.set_value(reinterpret_cast<const unsigned char*>(zeros.data()), length));
}

}  // namespace

void ntxprotect::seal(const NTXBuffer& clear, const NTXBuffer& key, NTXASNEncryptedPrivateKeyInfo& out) {
  NTXBuffer copy;
  copy.setSensitiveData();
  copy.assign(clear.getLength(), clear.getValue());
  NTXASNPrivateKeyInfo wrapped(NTXASN_SENSITIVE);
  asnCheck(wrapped.version.set_value(1l));
  asnCheck(wrapped.privateKeyAlgorithm.algorithm.set_value(NTXASNOID::VALUE_RSA, 7));
  asnCheck(wrapped.privateKey.set_value(copy.getValue(), copy.getLength()));
  try {
    NTXKRYUtility::getEncryptedPrivateKeyInfo(NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, wrapped, key.get(), out,
                                              &NTXKRYUtility::getDefaultAlgorithmFactory());
  } catch (...) {
    wipe(wrapped.privateKey, copy.getLength());
    throw;
  }
  wipe(wrapped.privateKey, copy.getLength());
}

NTXBuffer ntxprotect::open(const NTXASNEncryptedPrivateKeyInfo& sealed, const NTXBuffer& key) {
  NTXASNPrivateKeyInfo wrapped(NTXASN_SENSITIVE);
  // The wrapped bytes are no RSA key: the inner key is not parsed.
  ntxkry::openPrivateKeyInfo(sealed, key.get(), wrapped, &NTXKRYUtility::getDefaultAlgorithmFactory(), false);
  unsigned char* bytes = nullptr;
  unsigned n = 0;
  asnCheck(wrapped.privateKey.get_value(bytes, n));
  NTXBuffer out;
  out.setSensitiveData();
  out.assign(n, bytes);
  wipe(wrapped.privateKey, n);
  return out;
}

