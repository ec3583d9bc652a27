// NTXString: what it adds to the standard string.
#include "kit/core/runtime/ntxstring.h"

#include <cstring>
#include <istream>
#include <ostream>

#include "kit/core/runtime/ntxconststring.h"

// Copies characters from other kit strings, C texts, byte arrays or string streams into d_s, and
// adds lower-casing, guarded searches and stream input and output. The ignorecase methods
// lower-case both sides with toLower and hand the copies to the plain find or compare. A null
// pointer reads as empty where a method tests for it; the constructors with a length take their
// pointer as given.
NTXString::NTXString() {}
NTXString::NTXString(const NTXConstString& s) : d_s(s.data(), s.length()) {}
NTXString::NTXString(const NTXString& s, unsigned long pos, unsigned long n) : d_s(s.d_s, pos, n) {}
NTXString::NTXString(const char* s, unsigned long n) : d_s(s, n) {}
// A null text reads as the empty one (here and in the assignment below): handed to the
// standard string, a caller's missing text would crash the process.
NTXString::NTXString(const char* s) : d_s(s ? s : "") {}
NTXString::NTXString(const unsigned char* s, unsigned long n) : d_s(reinterpret_cast<const char*>(s), n) {}
NTXString::NTXString(const unsigned char* s) : d_s(s ? reinterpret_cast<const char*>(s) : "") {}
NTXString::NTXString(unsigned long n, char c) : d_s(n, c) {}

NTXString::NTXString(const std::ostrstream& s) {
  // Copy the buffered text into a private stream and terminate that one, so the
  // caller's stream keeps its text, count and freeze state.
  std::ostrstream& src = const_cast<std::ostrstream&>(s);
  long n = src.pcount();
  std::ostrstream priv;
  // str() freezes the buffer and may return null for a stream that has none yet, so an empty
  // source is not asked for its text.
  if (n > 0) {
    priv.write(src.str(), n);
    src.freeze(false);
  }
  priv << std::ends;
  // The count includes the terminator just written: text "abc" gives a length of 4.
  d_s.assign(priv.str(), priv.pcount());
  // str() froze this buffer too; the stream's destructor does not release a frozen one, so it
  // would leak.
  priv.freeze(false);
}

NTXString::NTXString(std::ostrstream& s) {
  // The terminator stays in the caller's stream, so a second string built from it has 5 characters
  // for "abc", not 4.
  s << std::ends;
  d_s.assign(s.str(), s.pcount());
  s.freeze(false);
}

NTXString::~NTXString() {}

NTXString& NTXString::operator=(const NTXString& s) {
  d_s = s.d_s;
  return *this;
}
NTXString& NTXString::operator=(const NTXConstString& s) {
  d_s.assign(s.data(), s.length());
  return *this;
}
NTXString& NTXString::operator=(const char* s) {
  d_s = s ? s : "";
  return *this;
}
NTXString& NTXString::operator=(char c) {
  d_s.assign(1, c);
  return *this;
}

NTXString NTXString::duplicate() const { return NTXString(c_str(), length()); }

unsigned long NTXString::find(const NTXString& s, unsigned long pos) const {
  if (pos > length()) return npos;
  return d_s.find(s.d_s, pos);
}
unsigned long NTXString::find(const char* s, unsigned long pos, unsigned long n) const {
  if (pos > length()) return npos;
  return d_s.find(s, pos, n);
}
unsigned long NTXString::find(const char* s, unsigned long pos) const {
  if (pos > length()) return npos;
  return d_s.find(s, pos);
}

unsigned long NTXString::find_ignorecase(const NTXString& s, unsigned long pos) const {
  return toLower().find(s.toLower(), pos);
}

int NTXString::compare(unsigned long pos, unsigned long n, const char* s, unsigned long n2) const {
  if (!s) return d_s.compare(pos, n, "", 0);
  // s must be terminated even when n2 is smaller, since its whole length is measured first.
  unsigned long len = std::strlen(s);
  return d_s.compare(pos, n, s, len < n2 ? len : n2);
}

int NTXString::compare_ignorecase(const NTXString& s) const { return toLower().compare(s.toLower()); }

int NTXString::compare_ignorecase(const char* s) const { return compare_ignorecase(NTXString(s)); }

int NTXString::compare_ignorecase(unsigned long pos, unsigned long n, const NTXString& s,
                                  unsigned long pos2, unsigned long n2) const {
  return toLower().compare(pos, n, s.toLower(), pos2, n2);
}

NTXString NTXString::toLower() const {
  std::string r(d_s);
  // Adding 0x20 turns 'A' (0x41) into 'a' (0x61); the length is unchanged, so positions found in
  // the copy hold in the original.
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return NTXString(std::move(r));
}

// An unformatted write: NULs go out too, and a field width set on the stream is not applied.
std::ostream& NTXString::display(std::ostream& os) const { return os.write(d_s.data(), d_s.size()); }

std::istream& NTXString::getstring(std::istream& is) { return is >> d_s; }

std::istream& NTXString::getline(std::istream& is, char delim) { return std::getline(is, d_s, delim); }

std::ostream& operator<<(std::ostream& os, const NTXString& s) { return s.display(os); }
