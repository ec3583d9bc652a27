// Signature-algorithm texts: the input is the text.  A text that parses into a valid
// list is installed, read back through the text form and parses to the same names;
// an invalid one throws 13 and leaves the installed list alone.
#include <cstdint>
#include <string>

#include "kit/ssl/sslsigalg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  NTXSigAlgList list;
  list.setSigAlgString({"NTX_TLS_SIGALG_RSA_WITH_SHA256"});
  NTXSigAlgList::NameList names;
  NTXSigAlgList::parse(text, names);
  for (const std::string& n : names)
    if (n.empty() || n.find_first_of(", ") != std::string::npos) __builtin_trap();
  const bool valid = NTXSigAlgList::isValid(names);
  try {
    list.setSigAlgString(names);
    if (!valid) __builtin_trap();
  } catch (int v) {
    if (v != 13 || valid) __builtin_trap();
    if (list.getAPIBuffer() != std::string("NTX_TLS_SIGALG_RSA_WITH_SHA256") + '\0') __builtin_trap();
    return 0;
  }
  const std::string api = list.getAPIBuffer();
  if (api.empty() || api.back() != '\0') __builtin_trap();
  NTXSigAlgList::NameList again;
  NTXSigAlgList::parse(api.substr(0, api.size() - 1), again);
  if (again != names) __builtin_trap();
  NTXSigAlgList::PairList pairs;
  list.getSigAlgListValues(pairs);
  if (pairs.size() != names.size()) __builtin_trap();
  return 0;
}
