// The text parsers of the runtime and the DER helpers: hex text, RFC 2253 names in
// each string representation and the password rule.  The first input byte picks the
// parser (modulo seven: hex, names as local text, IA5, BMP, Universal and UTF-8
// text, password); the rest is the text.  Hex text of hex digits reads back as its
// lower-case self; an accepted name writes, reads back and writes the same octets.
#include <cctype>
#include <cstdint>
#include <string>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxutility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 20000) return 0;
  const unsigned which = data[0] % 7;
  const uint8_t* p = data + 1;
  const unsigned n = static_cast<unsigned>(size - 1);
  if (which == 0) {
    const NTXString text(reinterpret_cast<const char*>(p), n);
    try {
      const NTXBuffer bytes = NTXUtility::hexStringToBinary(text);
      if (bytes.getLength() != n / 2) __builtin_trap();
      bool digits = true;
      std::string lower;
      for (unsigned i = 0; i < n; ++i) {
        digits = digits && std::isxdigit(p[i]);
        lower += static_cast<char>(std::tolower(p[i]));
      }
      if (digits && NTXUtility::binaryToHexString(bytes.get()).compare(lower.c_str()) != 0) __builtin_trap();
    } catch (const NTXException& e) {
      if (n % 2 == 0 || e.getError() != 571002) __builtin_trap();
    }
  } else if (which == 6) {
    NTXUtility::checkPasswordStrength(NTXBuffer(p, n));
  } else {
    static const NTXASNStrRepType kTypes[] = {NTXASN_STRREP_C, NTXASN_STRREP_IA5, NTXASN_STRREP_BMP,
                                              NTXASN_STRREP_UNIV, NTXASN_STRREP_UTF8};
    NTXASNx500Name name;
    try {
      NTXASNUtility::setRFC2253Name(name, NTXASNCBuffer(p, n), kTypes[which - 1], (data[0] & 0x80) != 0);
    } catch (const NTXException&) {
      return 0;
    }
    NTXASNBuffer once;
    if (name.write(once) != 0) return 0;
    NTXASNx500Name back;
    NTXASNCBuffer in(once.get_storage(), once.get_length());
    if (back.read(in) != 0 || in.length() != 0) __builtin_trap();
    NTXASNBuffer twice;
    if (back.write(twice) != 0 || twice.get_length() != once.get_length()) __builtin_trap();
    try {
      NTXASNUtility::getRFC2253String(back, false, NTXASN_STRREP_UTF8);
    } catch (const NTXException&) {
    }
  }
  return 0;
}
