// NTXString: the kit's mutable character string, a thin owner of one std::string.
// Characters are bytes (NUL included); positions and counts are unsigned long with
// the standard string's defaults.  Unless noted, each operation is the standard
// string operation of the same name and arguments, exceptions included.
#pragma once

#include <iosfwd>
#include <string>

#include "kit/core/runtime/ntxstrstream.h"

// Wraps one std::string so that text, counted bytes and stream contents can be passed as a single
// type. The constructors and assignments copy characters in; append, assign, insert, erase and
// replace change d_s in place and return the object, so calls can be chained; searches and
// comparisons leave it unchanged. Pointers from c_str and data, and references from the non-const
// operator[] and at, point into d_s and must be fetched again after a change to the string.
class NTXConstString;

// The declared copy constructor and destructor leave the class without an implicit move, so
// std::move on an NTXString still copies its characters.
class NTXString {
 public:
  // All bits set: the value of std::string::npos where size_t is unsigned long, so results and
  // default arguments pass to and from d_s unconverted.
  static constexpr unsigned long npos = ~0UL;

  NTXString();
  NTXString(const NTXConstString& s);
  // Also the copy constructor, through its defaults. A pos beyond the end of s throws
  // std::out_of_range; an n reaching past the end is cut to what s has.
  NTXString(const NTXString& s, unsigned long pos = 0, unsigned long n = npos);
  NTXString(const char* s, unsigned long n);
  NTXString(const char* s);
  NTXString(const unsigned char* s, unsigned long n);
  NTXString(const unsigned char* s);
  // The count comes first: (3, 'x') gives "xxx", while ('x', 3) compiles too and gives 120
  // characters of value 3.
  NTXString(unsigned long n, char c);
  // The stream's text followed by one NUL character (so the length is text + 1); the
  // stream is left as it was.
  NTXString(const std::ostrstream& s);
  // The same, terminating the caller's stream itself and unfreezing its buffer.
  NTXString(std::ostrstream& s);
  ~NTXString();

  NTXString& operator=(const NTXString& s);
  NTXString& operator=(const NTXConstString& s);
  NTXString& operator=(const char* s);
  NTXString& operator=(char c);

  // A new string from these characters with storage of its own.
  NTXString duplicate() const;

  unsigned long size() const { return d_s.size(); }
  unsigned long length() const { return d_s.size(); }
  // Not a length that can be reached: growing beyond the standard string's own limit throws
  // std::length_error.
  unsigned long max_size() const { return npos; }
  unsigned long capacity() const { return d_s.capacity(); }
  void reserve(unsigned long n) { d_s.reserve(n); }
  void resize(unsigned long n, char c) { d_s.resize(n, c); }
  // Growing "abc" to 5 adds two NULs that count in length(), though c_str() still reads as "abc".
  void resize(unsigned long n) { d_s.resize(n, '\0'); }
  void clear() { d_s.erase(0, std::string::npos); }
  bool empty() const { return d_s.empty(); }
  // No range check, unlike at(), which throws std::out_of_range; i may equal length(), which reads
  // the terminating NUL.
  char operator[](unsigned long i) const { return d_s[i]; }
  char& operator[](unsigned long i) { return d_s[i]; }
  char at(unsigned long i) const { return d_s.at(i); }
  char& at(unsigned long i) { return d_s.at(i); }
  const char* c_str() const { return d_s.c_str(); }
  const char* data() const { return d_s.c_str(); }
  // Writes no terminator: to get a C text the caller stores a NUL at the returned count, so buf
  // then needs room for n + 1.
  unsigned long copy(char* buf, unsigned long n, unsigned long pos = 0) const { return d_s.copy(buf, n, pos); }
  void swap(NTXString& s) { d_s.swap(s.d_s); }

  NTXString& operator+=(const NTXString& s) { d_s += s.d_s; return *this; }
  // s must not be null here: the constructor and operator= read null as empty, but the const char*
  // forms that pass straight to d_s do not.
  NTXString& operator+=(const char* s) { d_s += s; return *this; }
  NTXString& operator+=(char c) { d_s += c; return *this; }
  NTXString& append(const NTXString& s) { d_s.append(s.d_s); return *this; }
  NTXString& append(const NTXString& s, unsigned long pos, unsigned long n) { d_s.append(s.d_s, pos, n); return *this; }
  NTXString& append(const char* s, unsigned long n) { d_s.append(s, n); return *this; }
  NTXString& append(const char* s) { d_s.append(s); return *this; }
  NTXString& append(unsigned long n, char c) { d_s.append(n, c); return *this; }
  NTXString& assign(const NTXString& s) { d_s.assign(s.d_s); return *this; }
  NTXString& assign(const NTXString& s, unsigned long pos, unsigned long n) { d_s.assign(s.d_s, pos, n); return *this; }
  NTXString& assign(const char* s, unsigned long n) { d_s.assign(s, n); return *this; }
  NTXString& assign(const char* s) { d_s.assign(s); return *this; }
  NTXString& assign(unsigned long n, char c) { d_s.assign(n, c); return *this; }
  void push_back(char c) { d_s.push_back(c); }
  NTXString& insert(unsigned long pos, const NTXString& s) { d_s.insert(pos, s.d_s); return *this; }
  NTXString& insert(unsigned long pos, const NTXString& s, unsigned long pos2, unsigned long n) { d_s.insert(pos, s.d_s, pos2, n); return *this; }
  NTXString& insert(unsigned long pos, const char* s, unsigned long n) { d_s.insert(pos, s, n); return *this; }
  NTXString& insert(unsigned long pos, const char* s) { d_s.insert(pos, s); return *this; }
  NTXString& insert(unsigned long pos, unsigned long n, char c) { d_s.insert(pos, n, c); return *this; }
  NTXString& erase(unsigned long pos = 0, unsigned long n = npos) { d_s.erase(pos, n); return *this; }
  // n is cut at the end of this string, and the new text may differ in length: replacing (1, 2) of
  // "abcdef" by "X" gives "aXdef".
  NTXString& replace(unsigned long pos, unsigned long n, const NTXString& s) { d_s.replace(pos, n, s.d_s); return *this; }
  NTXString& replace(unsigned long pos, unsigned long n, const NTXString& s, unsigned long pos2, unsigned long n2) { d_s.replace(pos, n, s.d_s, pos2, n2); return *this; }
  NTXString& replace(unsigned long pos, unsigned long n, const char* s, unsigned long n2) { d_s.replace(pos, n, s, n2); return *this; }
  NTXString& replace(unsigned long pos, unsigned long n, const char* s) { d_s.replace(pos, n, s); return *this; }
  NTXString& replace(unsigned long pos, unsigned long n, unsigned long n2, char c) { d_s.replace(pos, n, n2, c); return *this; }

  // The three string forms of find return npos at once for a start beyond the end.
  unsigned long find(const NTXString& s, unsigned long pos = 0) const;
  // n counts characters of s, not of this string: find("abcd", 0, 2) looks for "ab".
  unsigned long find(const char* s, unsigned long pos, unsigned long n) const;
  unsigned long find(const char* s, unsigned long pos = 0) const;
  unsigned long find(char c, unsigned long pos = 0) const { return d_s.find(c, pos); }
  // pos is the last start allowed, not the end of the searched part: in "abcabc", rfind("abc", 2)
  // gives 0 and rfind("abc", 3) gives 3.
  unsigned long rfind(const NTXString& s, unsigned long pos = npos) const { return d_s.rfind(s.d_s, pos); }
  unsigned long rfind(const char* s, unsigned long pos, unsigned long n) const { return d_s.rfind(s, pos, n); }
  unsigned long rfind(const char* s, unsigned long pos = npos) const { return d_s.rfind(s, pos); }
  unsigned long rfind(char c, unsigned long pos = npos) const { return d_s.rfind(c, pos); }
  unsigned long find_first_of(const NTXString& s, unsigned long pos = 0) const { return d_s.find_first_of(s.d_s, pos); }
  unsigned long find_first_of(const char* s, unsigned long pos, unsigned long n) const { return d_s.find_first_of(s, pos, n); }
  unsigned long find_first_of(const char* s, unsigned long pos = 0) const { return d_s.find_first_of(s, pos); }
  unsigned long find_first_of(char c, unsigned long pos = 0) const { return find(c, pos); }
  unsigned long find_last_of(const NTXString& s, unsigned long pos = npos) const { return d_s.find_last_of(s.d_s, pos); }
  unsigned long find_last_of(const char* s, unsigned long pos, unsigned long n) const { return d_s.find_last_of(s, pos, n); }
  unsigned long find_last_of(const char* s, unsigned long pos = npos) const { return d_s.find_last_of(s, pos); }
  unsigned long find_last_of(char c, unsigned long pos = npos) const { return rfind(c, pos); }
  unsigned long find_first_not_of(const NTXString& s, unsigned long pos = 0) const { return d_s.find_first_not_of(s.d_s, pos); }
  unsigned long find_first_not_of(const char* s, unsigned long pos, unsigned long n) const { return d_s.find_first_not_of(s, pos, n); }
  unsigned long find_first_not_of(const char* s, unsigned long pos = 0) const { return d_s.find_first_not_of(s, pos); }
  // The address with a count of 1 makes a set of one character, which needs no terminator and
  // works for NUL too.
  unsigned long find_first_not_of(char c, unsigned long pos = 0) const { return d_s.find_first_not_of(&c, pos, 1); }
  unsigned long find_last_not_of(const NTXString& s, unsigned long pos = npos) const { return d_s.find_last_not_of(s.d_s, pos); }
  unsigned long find_last_not_of(const char* s, unsigned long pos, unsigned long n) const { return d_s.find_last_not_of(s, pos, n); }
  unsigned long find_last_not_of(const char* s, unsigned long pos = npos) const { return d_s.find_last_not_of(s, pos); }
  // For "ab" followed by two blanks, a blank as c gives 1, so the trimmed length is 2; a string of
  // nothing but c gives npos.
  unsigned long find_last_not_of(char c, unsigned long pos = npos) const { return d_s.find_last_not_of(&c, pos, 1); }
  // Both strings in lower case, then the guarded find.
  unsigned long find_ignorecase(const NTXString& s, unsigned long pos = 0) const;

  // The private constructor takes over the temporary's storage, so the characters are copied once.
  // A pos equal to length() gives an empty string; one beyond it throws std::out_of_range.
  NTXString substr(unsigned long pos = 0, unsigned long n = npos) const { return NTXString(d_s.substr(pos, n)); }
  int compare(const NTXString& s) const { return d_s.compare(s.d_s); }
  int compare(unsigned long pos, unsigned long n, const NTXString& s) const { return d_s.compare(pos, n, s.d_s); }
  int compare(unsigned long pos, unsigned long n, const NTXString& s, unsigned long pos2, unsigned long n2) const { return d_s.compare(pos, n, s.d_s, pos2, n2); }
  int compare(const char* s) const { return d_s.compare(s); }
  // Compares with the first min(strlen(s), n2) characters of s; a null s is empty.
  int compare(unsigned long pos, unsigned long n, const char* s, unsigned long n2) const;
  int compare_ignorecase(const NTXString& s) const;
  int compare_ignorecase(const char* s) const;
  int compare_ignorecase(unsigned long pos, unsigned long n, const NTXString& s, unsigned long pos2, unsigned long n2) const;
  // Copy with only 'A'..'Z' mapped to 'a'..'z' (independent of the locale).
  NTXString toLower() const;

  std::ostream& display(std::ostream& os) const;
  std::istream& getstring(std::istream& is);
  std::istream& getline(std::istream& is, char delim = '\n');

  // Lengths count: "abc" built from a stream has 4 characters with its NUL and differs from "abc"
  // built from a C text.
  bool operator==(const NTXString& s) const { return d_s == s.d_s; }
  bool operator!=(const NTXString& s) const { return d_s != s.d_s; }
  bool operator<(const NTXString& s) const { return d_s < s.d_s; }

 private:
  explicit NTXString(std::string&& s) : d_s(std::move(s)) {}
  std::string d_s;
};

inline NTXString operator+(const NTXString& a, const NTXString& b) { NTXString r(a); r += b; return r; }
inline NTXString operator+(const NTXString& a, const char* b) { NTXString r(a); r += b; return r; }
// The left text goes through the constructor, so a null one reads as empty; in the form above, the
// right text goes to += and must not be null.
inline NTXString operator+(const char* a, const NTXString& b) { NTXString r(a); r += b; return r; }
std::ostream& operator<<(std::ostream& os, const NTXString& s);
