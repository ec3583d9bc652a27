// The character-set conversions and the string types.  Input byte 0 picks the
// conversion (bits 0-4) and the Teletex-as-Latin-1 switch (bit 7); byte 1 the string
// type for the setters; the rest is the text.  Outputs stay within their growth
// bounds, well-formed UTF-8 and accepted T.61 come back byte for byte, and a string set from
// text converts in every direction without harm.
#include <cstdint>
#include <cstring>

#include "kit/core/asn1/names/ntxasncharconv.h"
#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/runtime/ntxglobal.h"

namespace {

typedef int (*Conv)(const NTXASNCBuffer&, NTXASNBuffer&);

const Conv kConv[] = {ntxasn_U2UTF8,  ntxasn_BMP2UTF8, ntxasn_IA52UTF8, ntxasn_UTF82U,  ntxasn_UTF82BMP,
                      ntxasn_UTF82IA5, ntxasn_U2BMP,   ntxasn_U2IA5,    ntxasn_BMP2U,   ntxasn_IA52BMP,
                      ntxasn_IA52U,   ntxasn_BMP2IA5,  ntxasn_IA52T61,  ntxasn_T612IA5, ntxasn_P2IA5,
                      ntxasn_IA52P,   ntxasn_V2IA5,    ntxasn_IA52V,    ntxasn_BMP2T61, ntxasn_T612BMP};

bool same(const NTXASNCBuffer& a, const NTXASNBuffer& b) {
  return a.length() == b.get_length() && (a.length() == 0 || std::memcmp(a.data(), b.get_storage(), a.length()) == 0);
}

// Whether every sequence of in has its lead's number of following bytes, each of the form
// 10xxxxxx (the decoder also takes other bytes as following ones, which then cannot come
// back the same).
bool wellFormedUtf8(const NTXASNCBuffer& in) {
  const unsigned char* p = in.data();
  const unsigned n = in.length();
  for (unsigned i = 0; i < n;) {
    const unsigned char c = p[i];
    unsigned follow = c < 0x80 ? 0 : c < 0xC0 ? 9 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : c < 0xFC ? 4 : c < 0xFE ? 5 : 9;
    if (follow == 9 || n - i - 1 < follow) return false;
    for (unsigned k = 1; k <= follow; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += 1 + follow;
  }
  return true;
}

NTXASNCharString* makeString(unsigned which) {
  switch (which % 8) {
    case 0: return new NTXASNUTF8String;
    case 1: return new NTXASNPrintableString;
    case 2: return new NTXASNTeletexString;
    case 3: return new NTXASNIA5String;
    case 4: return new NTXASNVisibleString;
    case 5: return new NTXASNUniversalString;
    case 6: return new NTXASNBMPString;
    default: return new NTXASNDirectoryString;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 10000) return 0;
  const unsigned which = (data[0] & 0x1F) % (sizeof kConv / sizeof *kConv);
  NTXCMSGlobal::setT61asLatin1((data[0] & 0x80) != 0);
  const NTXASNCBuffer in(data + 2, static_cast<unsigned>(size - 2));
  NTXASNBuffer out;
  out.append(static_cast<unsigned char>(0x5A));
  const int rc = kConv[which](in, out);
  // At most six bytes of output per input byte (UTF-8 of four-byte units).
  if (out.get_length() > 1 + 6 * in.length() + 8) __builtin_trap();
  if (out.get_storage()[0] != 0x5A) __builtin_trap();
  if (rc == 0) {
    const NTXASNCBuffer result(out.get_storage() + 1, out.get_length() - 1);
    NTXASNBuffer back;
    if (kConv[which] == ntxasn_UTF82U && wellFormedUtf8(in) && ntxasn_U2UTF8(result, back) == 0 && !same(in, back))
      __builtin_trap();
    if (kConv[which] == ntxasn_T612BMP && (ntxasn_BMP2T61(result, back) != 0 || !same(in, back))) __builtin_trap();
  }

  NTXASNCharString* s = makeString(data[1]);
  const unsigned setter = data[1] >> 3;
  switch (setter % 6) {
    case 0: s->set_value_IA5(in, true); break;
    case 1: s->set_value_UTF8(in); break;
    case 2: s->set_value_BMP(in); break;
    case 3: s->set_value_Univ(in); break;
    case 4: s->set_value_T61(in); break;
    default: s->set_value_IA5(in, false); break;
  }
  NTXASNBuffer text;
  s->get_value_C(text, '?');
  s->get_value_IA5(text);
  s->get_value_printable(text);
  s->get_value_visible(text);
  s->get_value_T61(text);
  s->get_value_BMP(text);
  s->get_value_Univ(text);
  s->get_value_UTF8(text);
  if ((setter / 6) % 2) s->normalize();
  s->convert2UTF8();
  s->convert2BMP();
  NTXASNBuffer der;
  if (s->is_present() && s->write(der) == 0) {
    NTXASNCharString* t = makeString(data[1]);
    NTXASNCBuffer c(der.get_storage(), der.get_length());
    // The same type reads what it wrote (a directory string only its own forms).
    if (t->read(c) == 0 && !c.empty()) __builtin_trap();
    delete t;
  }
  delete s;
  NTXCMSGlobal::setT61asLatin1(false);
  return 0;
}
