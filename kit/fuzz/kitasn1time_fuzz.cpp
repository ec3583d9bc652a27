// The time-text parsers: UTCTime and GeneralizedTime read through the engine, set
// back from the fields they give, and the plain UTCTime converter.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "kit/core/asn1/ntxasnber.h"
#include "kit/core/asn1/ntxasntime.h"

namespace {

// The text as a primitive element with the given tag.
std::string element(unsigned char tag, const uint8_t* data, size_t size) {
  std::string der;
  der += static_cast<char>(tag);
  der += static_cast<char>(size);
  der.append(reinterpret_cast<const char*>(data), size);
  return der;
}

NTXASNCBuffer cursorOf(const std::string& s) {
  return NTXASNCBuffer(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100) return 0;
  {
    NTXASNUTCTime t;
    const std::string der = element(0x17, data, size);
    NTXASNCBuffer c = cursorOf(der);
    if (t.read(c) == 0) {
      unsigned y, mo, d, h, mi, s;
      int oh, om;
      if (t.get_value(y, mo, d, h, mi, s, oh, om) != 0) __builtin_trap();
      if (y < 1950 || y > 2049) __builtin_trap();
      NTXASNUTCTime again;
      if (again.set_value(y, mo, d, h, mi, s, oh, om) == 0) {
        unsigned y2, mo2, d2, h2, mi2, s2;
        int oh2, om2;
        if (again.get_value(y2, mo2, d2, h2, mi2, s2, oh2, om2) != 0) __builtin_trap();
        if (y2 != y || mo2 != mo || d2 != d || h2 != h || mi2 != mi || s2 != s || oh2 != oh || om2 != om) __builtin_trap();
      }
      t.normalize();
    }
  }
  {
    NTXASNGeneralizedTime g;
    const std::string der = element(0x18, data, size);
    NTXASNCBuffer c = cursorOf(der);
    if (g.read(c) == 0) {
      unsigned y, mo, d, h, mi, s, f;
      int oh, om;
      if (g.get_value(y, mo, d, h, mi, s, f, oh, om) != 0) __builtin_trap();
      if (f > 999) __builtin_trap();
      if (g.normalize() == 0 && g.is_present()) {
        if (g.get_value(y, mo, d, h, mi, s, f, oh, om) != 0 || oh != 0 || om != 0) __builtin_trap();
      }
    }
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  struct tm out;
  ntxasn_UTCStrToLocTime(text.c_str(), &out);
  return 0;
}
