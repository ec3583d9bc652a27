// Helpers of NTXKRYUtility's operations.  The one-call rule after the provider is
// settled: the made algorithm (none: NTXKRYException 572006 with the text) is run and
// deleted on every way out.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/runtime/ntxerrors.h"

class NTXASNObjectID;
class NTXASNInteger;
class NTXBuffer;
class NTXASNCBuffer;
class NTXASNEncryptedPrivateKeyInfo;
class NTXASNPrivateKeyInfo;
class NTXKRYAlgorithmFactory;

namespace ntxkry {

// The trace message "INVALID_ALGORITHM " with the OID's known name (else its dotted
// text), under component 0x100.
void traceInvalidAlgorithm(const NTXASNObjectID& oid, const char* file, unsigned long line);

// A non-zero result of the ASN.1 engine as NTXASNException with that code, no text.
inline void asnCheck(int rc) {
  if (rc != 0) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
}

// An iteration count read from outside as a signed 64-bit number; more than eight
// contents octets throws NTXASNException ASN_VALUE_OVERFLOW.
int64_t iterationsOf(const NTXASNInteger& n);

// The PKCS#12 form of p[0, n): each byte as 00 byte, then 00 00; sensitive.
NTXBuffer widenedPassword(const unsigned char* p, unsigned n);

// NTXKRYUtility::getPrivateKeyInfo; without checkKey the inner key is not parsed (the
// protected form of secret bytes wraps bytes that are no key).
void openPrivateKeyInfo(const NTXASNEncryptedPrivateKeyInfo& encrypted, const NTXASNCBuffer& password,
                        NTXASNPrivateKeyInfo& result, const NTXKRYAlgorithmFactory* provider, bool checkKey);

// NTXKRYUtility::getEncryptedPrivateKeyInfo with the given iteration count (at least 1,
// else NTXASNException ASN_INVALID_VALUE).
void sealPrivateKeyInfo(int scheme, const NTXASNPrivateKeyInfo& keyInfo, const NTXASNCBuffer& password,
                        unsigned long iterations, NTXASNEncryptedPrivateKeyInfo& result,
                        const NTXKRYAlgorithmFactory* provider);

template <class Made, class Run>
auto oneCall(Made* made, Run run, const char* text = "") {
  std::unique_ptr<Made> algorithm(made);
  if (!algorithm) throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, text);
  return run(*algorithm);
}

}  // namespace ntxkry
