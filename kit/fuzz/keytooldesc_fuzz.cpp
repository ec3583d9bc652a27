// Certificate description files: the input read in template mode; when it reads and
// asks only for key sizes that are quick to make, it is read again in build mode and
// every built certificate decodes again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keytool/testutils/ntxcertreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8000) return 0;
  static const bool ready = NTXKM_Init() == 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  NTXCertificateReaderList parsed(1);
  try {
    std::istringstream in(text);
    parsed.read(in);
  } catch (const NTXException&) {
    return 0;
  }
  if (!ready || parsed.size() > 3) return 0;
  for (const auto& e : parsed) {
    const auto& r = *e.second;
    bool rsa = !r.keyPairAlgorithm || r.keyPairAlgorithm->is_equal(NTXASNOID::VALUE_RSA, 7);
    if (!rsa || r.modulusBits < 512 || r.modulusBits > 1024) return 0;
  }
  NTXCertificateReaderList built(1);
  try {
    std::istringstream in(text);
    built.read(in, nullptr);
  } catch (const NTXException&) {
    return 0;
  }
  for (const auto& e : built) {
    NTXBuffer der = NTXASNUtility::getDEREncoding(*e.second->certificate);
    NTXASNx509Certificate back;
    NTXASNUtility::setDEREncoding(der.get(), back);
    NTXBuffer again = NTXASNUtility::getDEREncoding(back);
    if (der.compare(again) != 0) std::abort();
  }
  return 0;
}
