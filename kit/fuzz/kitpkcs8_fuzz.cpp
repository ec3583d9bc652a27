// Reading a password-protected private key: the input is the DER of an
// EncryptedPrivateKeyInfo, read under the fixed password "fuzz" with the provider
// plug-in.  Iteration counts above 2048 are refused (the limit is lowered to keep
// runs short).  An accepted input yields a PrivateKeyInfo that writes and reads back
// to the same octets.
#include <cstdint>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit_crx_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20000) return 0;
  static const bool limited = [] {
    NTXKRYUtility::setIterationLimit(2048);
    return true;
  }();
  (void)limited;
  const NTXKRYAlgorithmFactory& p = crxFuzzProvider();
  NTXASNEncryptedPrivateKeyInfo in;
  NTXASNCBuffer cursor(data, static_cast<unsigned>(size));
  if (in.read(cursor) != 0) return 0;
  NTXASNPrivateKeyInfo out(NTXASN_SENSITIVE);
  const unsigned char password[] = {'f', 'u', 'z', 'z'};
  try {
    NTXKRYUtility::getPrivateKeyInfo(in, NTXASNCBuffer(password, sizeof password), out, &p);
  } catch (const NTXException&) {
    return 0;
  }
  const NTXBuffer der = NTXASNUtility::getDEREncoding(out);
  NTXASNPrivateKeyInfo again(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(der.get(), again);
  if (NTXASNUtility::getDEREncoding(again).compare(der) != 0) __builtin_trap();
  return 0;
}
