// The ASN.1 character-string types.  NTXASNCharString keeps its value as the bytes
// of one of seven representations, its codeset (the universal tag of that
// representation, always equal to the object's tag), converts between them and reads
// and writes the value in the text forms C (local ASCII), IA5, printable, visible,
// T61, BMP (two bytes per character), Univ (four bytes) and UTF8.  The concrete
// types hold their own representation; NTXASNDirectoryString takes any of the
// DirectoryString forms (and IA5String) with a tag that follows its codeset.
//
// The held bytes are the string's contents octets (the octet string's value).
#pragma once

#include "kit/core/asn1/ntxasnprimitive.h"

class NTXASNCharString : public NTXASNOctetString {
 public:
  explicit NTXASNCharString(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNCharString() override;

  bool is_polymorphic() const override { return true; }
  // set_codeset(tag); a tag whose codeset is not accepted leaves the tag unchanged.
  void set_tag(unsigned tag) override;

  virtual bool check_accepted_codeset(unsigned codeset) const = 0;
  virtual bool check_preferred_codeset(unsigned codeset) const;
  // ASN_CODESET_NOT_PERMITTED unless accepted; the bytes are not converted.
  virtual int set_codeset(unsigned codeset);
  // The IA5 form with bytes 0x80-0xFF replaced (replacement 0: cut there, ASN_CANT_CONVERT).
  virtual int get_value_C(NTXASNBuffer& out, char replacement) const;
  // ASCII text (a byte from 0x80 up: ASN_CANT_CONVERT), then set_value_IA5(text, true).
  virtual int set_value_C(const char* text);
  virtual int get_value_IA5(NTXASNBuffer& out) const;
  virtual int set_value_IA5(const char* text, bool convert);
  // convert false: stored as an IA5String; true: the first representation of the
  // preferred, then the accepted codesets that can hold the text.
  virtual int set_value_IA5(const NTXASNCBuffer& text, bool convert);
  virtual int get_value_printable(NTXASNBuffer& out) const;
  virtual int set_value_printable(const char* text);
  virtual int set_value_printable(const NTXASNCBuffer& text);
  virtual int get_value_visible(NTXASNBuffer& out) const;
  virtual int set_value_visible(const char* text);
  virtual int set_value_visible(const NTXASNCBuffer& text);
  virtual int get_value_T61(NTXASNBuffer& out) const;
  virtual int set_value_T61(const char* text);
  virtual int set_value_T61(const NTXASNCBuffer& text);
  virtual int get_value_BMP(NTXASNBuffer& out) const;
  // Units up to a zero unit, each stored most significant byte first.
  virtual int set_value_BMP(const unsigned short* text);
  virtual int set_value_BMP(const NTXASNCBuffer& text);
  virtual int get_value_Univ(NTXASNBuffer& out) const;
  virtual int set_value_Univ(const unsigned int* text);
  virtual int set_value_Univ(const NTXASNCBuffer& text);
  virtual int get_value_UTF8(NTXASNBuffer& out) const;
  virtual int set_value_UTF8(const char* text);
  virtual int set_value_UTF8(const NTXASNCBuffer& text);
  virtual unsigned get_codeset() const;

  // Replaces the bytes (the codeset is kept) and makes the value present.
  int set_value_uninterpreted(const unsigned char* bytes, unsigned length);
  int set_value_uninterpreted(const NTXASNCBuffer& bytes);

  // In place: the value converted to the named representation, or unchanged with an
  // error (ASN_VALUE_NOT_SET, ASN_CODESET_NOT_PERMITTED, ASN_CANT_CONVERT).
  int convert2IA5();
  int convert2printable();
  int convert2visible();
  int convert2T61();
  int convert2BMP();
  int convert2Univ();
  int convert2UTF8();
  // The value in the named representation appended to out; the object is unchanged.
  int convert2IA5(NTXASNBuffer& out) const;
  int convert2printable(NTXASNBuffer& out) const;
  int convert2visible(NTXASNBuffer& out) const;
  int convert2T61(NTXASNBuffer& out) const;
  int convert2BMP(NTXASNBuffer& out) const;
  int convert2Univ(NTXASNBuffer& out) const;
  int convert2UTF8(NTXASNBuffer& out) const;

 protected:
  // The const conversion to a codeset (12, 19, 20, 22, 26, 28 or 30).
  int convert_to(unsigned target, NTXASNBuffer& out) const;
  // The in-place conversion to a codeset.
  int convert_in_place(unsigned target);
  // Stores text under a codeset (no repertoire test).
  int store_as(unsigned codeset, const NTXASNCBuffer& text);

  unsigned d_codeset;  // universal tag of the held representation (0: none yet)
};

class NTXASNUTF8String : public NTXASNCharString {
 public:
  explicit NTXASNUTF8String(NTXASNSecurityType security = NTXASN_ORDINARY);
  bool check_accepted_codeset(unsigned codeset) const override { return codeset == 12; }
  bool check_preferred_codeset(unsigned codeset) const override { return codeset == 12; }
  bool is_polymorphic() const override { return false; }
  NTXASNClassTest getRTTI() const override;
  static bool isSameClass(const NTXASNObject& object);
};

class NTXASNTeletexString : public NTXASNCharString {
 public:
  explicit NTXASNTeletexString(NTXASNSecurityType security = NTXASN_ORDINARY);
  bool check_accepted_codeset(unsigned codeset) const override { return codeset == 20; }
  bool check_preferred_codeset(unsigned codeset) const override { return codeset == 20; }
  bool is_polymorphic() const override { return false; }
};

class NTXASNIA5String : public NTXASNCharString {
 public:
  explicit NTXASNIA5String(NTXASNSecurityType security = NTXASN_ORDINARY);
  bool check_accepted_codeset(unsigned codeset) const override { return codeset == 22; }
  bool check_preferred_codeset(unsigned codeset) const override { return codeset == 22; }
  bool is_polymorphic() const override { return false; }

  // Latin-1 upper case: 0x61-0x7A, 0xE0-0xF6 and 0xF8-0xFE less 0x20.
  static unsigned char toUpper(unsigned char c);
  // Three-way, ignoring case (IA53WayCompareCaseInsensitive over the bytes).
  static int compareCaseInsensitive(const NTXASNCBuffer& a, const NTXASNCBuffer& b);
  // Over the IA5 forms; NTXASNObject::compare when either has none.
  static int compareCaseInsensitive(const NTXASNIA5String& a, const NTXASNIA5String& b);
};

class NTXASNPrintableString : public NTXASNIA5String {
 public:
  explicit NTXASNPrintableString(NTXASNSecurityType security = NTXASN_ORDINARY);
  bool check_accepted_codeset(unsigned codeset) const override { return codeset == 19; }
  bool check_preferred_codeset(unsigned codeset) const override { return codeset == 19; }
};

class NTXASNVisibleString : public NTXASNIA5String {
 public:
  explicit NTXASNVisibleString(NTXASNSecurityType security = NTXASN_ORDINARY);
  bool check_accepted_codeset(unsigned codeset) const override { return codeset == 26; }
  bool check_preferred_codeset(unsigned codeset) const override { return codeset == 26; }
};

class NTXASNUniversalString : public NTXASNCharString {
 public:
  explicit NTXASNUniversalString(NTXASNSecurityType security = NTXASN_ORDINARY);
  bool check_accepted_codeset(unsigned codeset) const override { return codeset == 28; }
  bool check_preferred_codeset(unsigned codeset) const override { return codeset == 28; }
  bool is_polymorphic() const override { return false; }
  // The BMP rule up to 0xFFFF; larger values unchanged.
  static unsigned int toUpper(unsigned int c);
};

class NTXASNBMPString : public NTXASNCharString {
 public:
  explicit NTXASNBMPString(NTXASNSecurityType security = NTXASN_ORDINARY);
  bool check_accepted_codeset(unsigned codeset) const override { return codeset == 30; }
  bool check_preferred_codeset(unsigned codeset) const override { return codeset == 30; }
  bool is_polymorphic() const override { return false; }
  // Latin-1 and Latin Extended-A upper case (0xFF gives 0x178).
  static unsigned int toUpper(unsigned int c);
};

// DirectoryString (and IA5String): PrintableString, then TeletexString, then
// UTF8String for text; decodes tags 19, 20, 30, 28, 12 and 22 of its own class.
class NTXASNDirectoryString : public NTXASNCharString {
 public:
  explicit NTXASNDirectoryString(NTXASNSecurityType security = NTXASN_ORDINARY);
  bool check_accepted_codeset(unsigned codeset) const override;
  bool check_preferred_codeset(unsigned codeset) const override;
  bool check_type(unsigned tag, int cls) const override;
  // The first in-place conversion that succeeds (printable, T61, UTF8, then Univ).
  int normalize() override;
};

// Case-ignoring three-way comparison of two bytes (toUpper of each; a - b).
inline int IA53WayCompareCaseInsensitive(unsigned char a, unsigned char b) {
  return static_cast<int>(NTXASNIA5String::toUpper(a)) - static_cast<int>(NTXASNIA5String::toUpper(b));
}

// Three-way lexicographical comparison with a comparator giving a difference: the
// first non-zero difference, else the shorter range first (-1 / 1), else 0.
template <typename T, typename Compare>
int NTXASNLexicographicalCompare3Way(const T* a, unsigned na, const T* b, unsigned nb, Compare cmp) {
  const unsigned n = na < nb ? na : nb;
  for (unsigned i = 0; i < n; ++i) {
    const int d = cmp(a[i], b[i]);
    if (d != 0) return d;
  }
  return na < nb ? -1 : (na > nb ? 1 : 0);
}
