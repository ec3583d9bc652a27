// NTXConstString: the kit's immutable string.  Copies share one record whose use
// count changes atomically, so constant strings may be copied, read and destroyed on
// different threads; the text is a private NTXString that nothing else can reach.
#pragma once

#include <iosfwd>

#include "kit/core/runtime/ntxstring.h"

class NTXConstString {
 public:
  static constexpr unsigned long npos = NTXString::npos;

  NTXConstString();
  // Shares other's record when the range covers all of it; else a new record.
  NTXConstString(const NTXConstString& other, unsigned long pos = 0, unsigned long n = npos);
  // Always a new record holding an unshared copy of the part.
  NTXConstString(const NTXString& s, unsigned long pos = 0, unsigned long n = npos);
  NTXConstString(const char* p, unsigned long n);
  NTXConstString(const unsigned char* p, unsigned long n);
  NTXConstString(const char* p);
  NTXConstString(const unsigned char* p);
  NTXConstString(unsigned long n, char c);
  ~NTXConstString();
  NTXConstString& operator=(const NTXConstString& other);

  unsigned long length() const { return d_rec->text.length(); }
  unsigned long max_size() const { return d_rec->text.max_size(); }
  const char* data() const { return d_rec->text.data(); }
  std::ostream& display(std::ostream& os) const { return d_rec->text.display(os); }
  char at(unsigned long i) const { return d_rec->text.at(i); }
  NTXString substr(unsigned long pos = 0, unsigned long n = npos) const { return d_rec->text.substr(pos, n); }
  // Copies min(n, length - pos) characters from pos and a terminating zero byte;
  // a null buffer throws NTXException 571002.
  char* asCString(char* buffer, unsigned long n = npos, unsigned long pos = 0) const;

  int compare(const NTXConstString& s) const { return d_rec->text.compare(s.d_rec->text); }
  int compare(const NTXString& s) const { return d_rec->text.compare(s); }
  int compare(unsigned long pos, unsigned long n, const NTXConstString& s) const { return d_rec->text.compare(pos, n, s.d_rec->text); }
  int compare(unsigned long pos, unsigned long n, const NTXString& s) const { return d_rec->text.compare(pos, n, s); }
  int compare(unsigned long pos, unsigned long n, const NTXConstString& s, unsigned long pos2, unsigned long n2) const { return d_rec->text.compare(pos, n, s.d_rec->text, pos2, n2); }
  int compare(unsigned long pos, unsigned long n, const NTXString& s, unsigned long pos2, unsigned long n2) const { return d_rec->text.compare(pos, n, s, pos2, n2); }
  int compare(const char* s) const { return d_rec->text.compare(s); }
  int compare(unsigned long pos, unsigned long n, const char* s, unsigned long n2) const { return d_rec->text.compare(pos, n, s, n2); }
  int compare_ignorecase(unsigned long pos, unsigned long n, const NTXConstString& s, unsigned long pos2, unsigned long n2) const { return d_rec->text.compare_ignorecase(pos, n, NTXString(s), pos2, n2); }
  int compare_ignorecase(const NTXConstString& s) const { return d_rec->text.compare_ignorecase(NTXString(s)); }
  int compare_ignorecase(const char* s) const { return compare_ignorecase(NTXConstString(s)); }

#define NTXCONSTSTRING_FIND_FAMILY(name, defpos)                                                                   \
  unsigned long name(const NTXConstString& s, unsigned long pos = defpos) const { return d_rec->text.name(s.d_rec->text, pos); } \
  unsigned long name(const NTXString& s, unsigned long pos = defpos) const { return d_rec->text.name(s, pos); }                \
  unsigned long name(const char* s, unsigned long pos, unsigned long n) const { return d_rec->text.name(s, pos, n); }          \
  unsigned long name(const char* s, unsigned long pos = defpos) const { return d_rec->text.name(s, pos); }                     \
  unsigned long name(char c, unsigned long pos = defpos) const { return d_rec->text.name(c, pos); }
  NTXCONSTSTRING_FIND_FAMILY(find, 0)
  NTXCONSTSTRING_FIND_FAMILY(rfind, npos)
  NTXCONSTSTRING_FIND_FAMILY(find_first_of, 0)
  NTXCONSTSTRING_FIND_FAMILY(find_last_of, npos)
  NTXCONSTSTRING_FIND_FAMILY(find_first_not_of, 0)
  NTXCONSTSTRING_FIND_FAMILY(find_last_not_of, npos)
#undef NTXCONSTSTRING_FIND_FAMILY

  // True when both refer to one shared record (for tests of the sharing rule).
  bool sharesWith(const NTXConstString& other) const { return d_rec == other.d_rec; }

 private:
  struct Record {
    NTXString text;   // never changed after the record is made
    long useCount;    // holders of the record
  };
  static Record* make(const NTXString& text);
  void release();
  Record* d_rec;
};
