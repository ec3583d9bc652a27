// Cipher lists in the three text forms: the first byte picks the form (names, one
// character per SSLv2 kind, two hex digits per suite) and the version list, the rest
// is the text.  A list that parses is set, printed back and parses to the same codes;
// a refused text raises only the SSL exception and changes nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/sslerror.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const int form = data[0] % 3;
  const CipherSuite::Version v = CipherSuite::Version((data[0] / 3) % CipherSuite::kVersions);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  CipherSuite cs;
  const std::vector<uint32_t> before = cs.getCodes(v);
  CipherSuite::NameList names;
  try {
    names = form == 0 ? CipherSuite::parse(text)
                      : form == 1 ? CipherSuite::parse_oldAPI_V2(text) : CipherSuite::parse_oldAPI_V3(text);
  } catch (const NTXSSLException& e) {
    if (e.getError() != -40 && e.getError() != -41) __builtin_trap();
    return 0;
  }
  try {
    cs.setList(v, names);
  } catch (const NTXSSLException&) {
    if (cs.getCodes(v) != before) __builtin_trap();
    return 0;
  }
  const std::vector<uint32_t> codes = cs.getCodes(v);
  if (codes.size() != names.size()) __builtin_trap();
  const std::string printed = cs.getCipherNames(v);
  CipherSuite again;
  again.setList(v, CipherSuite::parse(printed.empty() ? std::string("NONE") : printed));
  if (again.getCodes(v) != codes) __builtin_trap();
  // The old form holds every suite that has an old code, in order.
  const std::string old = cs.getOldCipherString(v);
  CipherSuite::NameList oldNames =
    v == CipherSuite::SSLV20 ? CipherSuite::parse_oldAPI_V2(old) : CipherSuite::parse_oldAPI_V3(old);
  std::vector<uint32_t> withCode;
  for (uint32_t c : codes)
    if (ssl_findSuiteByCode(c, v == CipherSuite::SSLV20)->oldCode) withCode.push_back(c);
  if (oldNames.size() != withCode.size()) __builtin_trap();
  for (size_t i = 0; i < withCode.size(); ++i)
    if (ssl_findSuiteByName(oldNames[i])->code != withCode[i]) __builtin_trap();
  return 0;
}
