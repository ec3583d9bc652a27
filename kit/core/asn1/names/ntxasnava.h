// NTXASNAVA: AttributeTypeAndValue of X.501 (an OBJECT IDENTIFIER and one element),
// with its text forms: one "type=value" AVA read from IA5, UTF-8, BMP or UCS-4 text
// and written in IA5, visible, UTF-8, BMP or UCS-4 form, with the syntax characters
// of the name syntax in use.  Types print as the keywords C, O, OU, CN, L, ST, T, PC,
// MAIL, DC and STREET, else by the kit's OID name table, else in dotted decimal; a
// value that is not a directory string is written as "#" and its DER in hex.
#pragma once

#include "kit/core/asn1/ntxasncomposite.h"
#include "kit/core/asn1/ntxasnprimitive.h"

class NTXASNAVA : public NTXASNSequence {
 public:
  explicit NTXASNAVA(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNAVA() override;

  NTXASNObjectID type;
  NTXASNAny value;

  // One AVA of text; ASN_X500_NO_AVA_SEP, ASN_X500_NO_VALUE,
  // ASN_X500_OID_SYNTAX_ERROR, ASN_VALUE_OVERFLOW or a string or engine code.
  int set_value_IA5(const NTXASNCBuffer& text);
  int set_value_UTF8(const NTXASNCBuffer& text);
  int set_value_BMP(const NTXASNCBuffer& text);
  int set_value_Univ(const NTXASNCBuffer& text);
  // Appends the AVA as text; on failure out is left as it was.
  int get_value_IA5(NTXASNBuffer& out) const;
  int get_value_visible(NTXASNBuffer& out) const;
  int get_value_UTF8(NTXASNBuffer& out) const;
  int get_value_BMP(NTXASNBuffer& out) const;
  int get_value_Univ(NTXASNBuffer& out) const;
  // Appends the value text of in without quotes and escapes, leading spaces and
  // unescaped trailing spaces; a final lone escape gives ASN_VALUE_OVERFLOW.
  int unquote_IA5(const NTXASNCBuffer& in, NTXASNBuffer& out) const;
  int unquote_UTF8(const NTXASNCBuffer& in, NTXASNBuffer& out) const;
  int unquote_BMP(const NTXASNCBuffer& in, NTXASNBuffer& out) const;
  int unquote_Univ(const NTXASNCBuffer& in, NTXASNBuffer& out) const;

  // Syntax characters in the local character set (a byte from 0x80 up becomes 0xFF),
  // or, with _IA5, as they are.  All return 0.
  int set_rdn_separator(char c);
  int set_ava_separator(char c);
  int set_attr_value_separator(char c);
  int set_quote_mark(char c);
  int set_open_quote_mark(char c);
  int set_close_quote_mark(char c);
  int set_oid_subident_separator(char c);
  int set_rdn_separator_IA5(unsigned char c);
  int set_ava_separator_IA5(unsigned char c);
  int set_attr_value_separator_IA5(unsigned char c);
  int set_quote_mark_IA5(unsigned char c);
  int set_open_quote_mark_IA5(unsigned char c);
  int set_close_quote_mark_IA5(unsigned char c);
  int set_oid_subident_separator_IA5(unsigned char c);

  // Types by OID order, then PrintableString values ignoring case and spaces, other
  // strings by their UCS-4 bytes; values that are no directory strings by DER.
  static int compare(const NTXASNAVA& a, const NTXASNAVA& b);

  enum Form { FORM_IA5, FORM_VISIBLE, FORM_UTF8, FORM_BMP, FORM_UNIV };

 private:
  int parse(const NTXASNCBuffer& text, Form form);
  int print(NTXASNBuffer& out, Form form) const;
  int unquote(const NTXASNCBuffer& in, NTXASNBuffer& out, unsigned width) const;
  int parse_type(const NTXASNCBuffer& ia5, bool& fromTable);

  unsigned char d_rdnSeparator;
  unsigned char d_avaSeparator;
  unsigned char d_attrValueSeparator;
  unsigned char d_quoteMark;       // the escape character
  unsigned char d_openQuoteMark;
  unsigned char d_closeQuoteMark;
  unsigned char d_oidSeparator;
};

// The "#" form of AVA values: hexadecimal text test, parse and print.
// Test: ASN_CANT_CONVERT for empty or odd-length text or a non-hex digit.
int ntxasn_hex_test(const NTXASNCBuffer& text);
// Parse: two digits per byte (either case) appended to out; on failure out is restored.
int ntxasn_hex_parse(const NTXASNCBuffer& text, NTXASNBuffer& out);
// Print: two lower-case digits per byte.
int ntxasn_hex_print(const NTXASNCBuffer& bytes, NTXASNBuffer& out);
