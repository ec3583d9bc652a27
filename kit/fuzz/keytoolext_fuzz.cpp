// The extension options of the key-database tool: input byte 0 picks the option, the
// rest is its value.  A value that is accepted gives extensions that encode, decode
// again to the same bytes and show; a refusal is the tool's exception.  The address
// and identifier readers also run on the value directly.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/keytool/ntxcapiext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 2000) return 0;
  static const bool loaded = [] {
    NTXCapiCmdUtilities::loadmsg(nullptr);
    return true;
  }();
  (void)loaded;
  static const char* const tags[] = {"-ca", "-ku", "-eku", "-certpolicy", "-san_ipaddr", "-san_dnsname",
                                     "-san_emailaddr"};
  std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  value = value.c_str();
  NTXBuffer ip;
  ntxcapiSanIP(value.c_str(), ip);
  std::istringstream in(value);
  NTXBuffer arcs;
  readASNOID(arcs, in);
  const char* argv[] = {"ntx8capicmd_64", "-cert", "-create", tags[data[0] % 7], value.c_str()};
  try {
    NTXCapiTokenizer tokens;
    tokens.tokenize(value.empty() ? 4 : 5, argv);
    tokens.getAction();
    NTXASNx509Extensions list;
    NTXCmd::loadExtensions(list, tokens);
    NTXBuffer der = NTXASNUtility::getDEREncoding(list);
    NTXASNx509Extensions back;
    NTXASNUtility::setDEREncoding(der.get(), back);
    NTXBuffer again = NTXASNUtility::getDEREncoding(back);
    if (again.getLength() != der.getLength() || der.compare(again) != 0) std::abort();
    NTXCmd::dumpExtensions(back, nullptr);
  } catch (const NTXCAPICMDException&) {
  } catch (const NTXASNException&) {
    // An identifier the encoder refuses.
  }
  return 0;
}
