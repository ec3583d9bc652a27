// The name parsers: a distinguished name read from text in the slash or RFC 1779
// syntax and in IA5, UTF-8, BMP or UCS-4 form, printed again in every form and as
// RFC 2253 text.  Input byte 0 picks the syntax (bit 0) and the form (bits 1-2); the
// rest is the text.  A slash-syntax IA5 name that prints must read back to a name
// that matches it (unless it holds an RDN without AVA or a value that is no directory
// string); every name matches itself.
#include <cstdint>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/runtime/ntxasnexception.h"

namespace {

// Whether the AVA's value is one element of a directory string type.
bool isDirectoryString(const NTXASNAVA& ava) {
  NTXASNBuffer der;
  if (ava.value.write(der) != 0) return false;
  NTXASNCBuffer in(der.get_storage(), der.get_length());
  NTXASNDirectoryString s;
  return s.read(in) == 0 && in.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4000) return 0;
  const bool rfc1779 = data[0] & 1;
  const unsigned form = (data[0] >> 1) & 3;
  const NTXASNCBuffer text(data + 1, static_cast<unsigned>(size - 1));
  NTXASNx500Name n;
  if (rfc1779) n.set_syntax_1779();
  int rc;
  switch (form) {
    case 1: rc = n.set_value_UTF8(text); break;
    case 2: rc = n.set_value_BMP(text); break;
    case 3: rc = n.set_value_Univ(text); break;
    default: rc = n.set_value_IA5(text); break;
  }
  if (rc != 0) {
    if (n.get_child_count() != 0) __builtin_trap();  // a failed parse leaves no RDN
    return 0;
  }
  NTXASNBuffer out;
  const bool printed = n.get_value_IA5(out) == 0;
  NTXASNBuffer other;
  n.get_value_visible(other);
  n.get_value_UTF8(other);
  n.get_value_BMP(other);
  n.get_value_Univ(other);
  for (bool order : {false, true}) {
    for (NTXASNStrRepType rep : {NTXASN_STRREP_VISIBLE, NTXASN_STRREP_UTF8}) {
      try {
        n.getRFC2253String(order, rep);
      } catch (const NTXException&) {
      }
    }
  }
  NTXASNBuffer der;
  if (n.write(der) != 0) return 0;  // e.g. a type of fewer than three arcs
  if (NTXASNx500Name::compare(n, n) != 0) __builtin_trap();
  // An RDN without AVA prints as nothing: the text of a name with one does not say it.
  // A value that is no directory string prints in the "#" form, which reads back as
  // text under a keyword type.
  bool emptyRdn = false, hexValue = false;
  for (int i = 0; i < n.get_child_count(); ++i) {
    const NTXASNRDN* rdn = n.get_element(static_cast<unsigned>(i));
    emptyRdn |= rdn->get_child_count() == 0;
    for (int j = 0; j < rdn->get_child_count(); ++j) hexValue |= !isDirectoryString(*rdn->get_element(static_cast<unsigned>(j)));
  }
  if (!rfc1779 && form == 0 && printed && !emptyRdn && !hexValue) {
    NTXASNBuffer again;
    if (n.get_value_IA5(again) != 0) __builtin_trap();
    // Text does not carry the string type: the name read back matches (an empty
    // value, which prints as nothing, does not read back).
    NTXASNx500Name back;
    if (back.set_value_IA5(again) == 0 && NTXASNx500Name::compare(n, back) != 0) __builtin_trap();
  }
  return 0;
}
