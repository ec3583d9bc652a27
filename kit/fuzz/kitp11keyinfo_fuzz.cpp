// The token plug-in's key structures with their RSA key held decoded beside them: the
// first input byte picks a SubjectPublicKeyInfo (even) or a PKCS#8 PrivateKeyInfo (odd),
// the rest is its DER.  A structure that reads gives its numbers (a stripped one is the
// full one without its leading zeros), writes, and what it writes reads into a new
// structure that gives the same values and writes the same bytes again; anything else
// ends with a kit exception.
#include <algorithm>
#include <cstdint>
#include <string>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/pkcs11/src/ntxkeyinfo.h"

namespace {

std::string bytes(const NTXBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

// A number's value: its octets without leading zeros (a writer may drop those).
std::string value(const NTXBuffer& b) {
  std::string s = bytes(b);
  s.erase(0, std::min(s.find_first_not_of('\0'), s.size()));
  return s + '|';
}

std::string numbers(const NTXSubjectPublicKeyInfo& k) {
  const std::string stripped = bytes(k.getModulus(true));
  if (value(k.getModulus(false)) != value(k.getModulus(true))) __builtin_trap();
  return stripped + '|' + value(k.getPublicExponent());
}

std::string numbers(const NTXPrivateKeyInfo& k) {
  std::string s;
  for (const NTXBuffer& b : {k.getModulus(false), k.getPublicExponent(), k.getPrivateExponent(true), k.getPrime1(true),
                             k.getPrime2(false), k.getExponent1(true), k.getExponent2(true), k.getCoefficient(false)})
    s += value(b);
  return s;
}

template <class Key>
void roundTrip(const NTXBuffer& der) {
  Key first(der);
  const std::string before = numbers(first);
  const NTXBuffer once = first.getDER();
  Key second(once);
  if (numbers(second) != before) __builtin_trap();
  if (bytes(second.getDER()) != bytes(once)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 100000) return 0;
  const NTXBuffer der(data + 1, static_cast<unsigned long>(size - 1));
  try {
    if (data[0] & 1) roundTrip<NTXPrivateKeyInfo>(der);
    else roundTrip<NTXSubjectPublicKeyInfo>(der);
  } catch (const NTXException&) {
    // not a structure of the kind, or a key inside it that does not read
  }
  return 0;
}
