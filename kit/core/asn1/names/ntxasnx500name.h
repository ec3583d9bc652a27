// NTXASNx500Name (RDNSequence) and NTXASNRDN (SET OF AttributeTypeAndValue), with the
// distinguished-name text syntaxes: the slash form (the default, set_syntax_OSF),
// the RFC 1779 form (set_syntax_1779) and the RFC 2253 text of getRFC2253String.
// A name holds its RDNs most significant first (as in DER); the syntax says which
// characters separate RDNs and AVAs, escape and quote, in which order RDNs are
// written and whether the text starts with an RDN separator.  Setters of a name pass
// all seven characters down to every RDN, and an RDN to every AVA.
#pragma once

#include "kit/core/asn1/names/ntxasnava.h"
#include "kit/core/runtime/ntxstring.h"

// Text representations: 0 local code page, 1 VisibleString, 2 IA5, 3 BMP, 4 Universal,
// 5 UTF-8.  getRFC2253String writes 1 and 5.
enum NTXASNStrRepType {
  NTXASN_STRREP_C = 0,
  NTXASN_STRREP_VISIBLE = 1,
  NTXASN_STRREP_IA5 = 2,
  NTXASN_STRREP_BMP = 3,
  NTXASN_STRREP_UNIV = 4,
  NTXASN_STRREP_UTF8 = 5
};

// The seven syntax characters shared by names, RDNs and AVAs.
struct NTXASNNameSyntax {
  unsigned char rdnSeparator, avaSeparator, attrValueSeparator, quoteMark, openQuoteMark, closeQuoteMark,
      oidSeparator;
};

class NTXASNRDN : public NTXASNSetOf<NTXASNAVA> {
 public:
  explicit NTXASNRDN(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNRDN() override;

  // Parses one RDN text (AVAs joined by the AVA separator); on failure the RDN is
  // left empty.
  int set_value_IA5(const NTXASNCBuffer& text);
  int set_value_UTF8(const NTXASNCBuffer& text);
  int set_value_BMP(const NTXASNCBuffer& text);
  int set_value_Univ(const NTXASNCBuffer& text);
  int get_value_IA5(NTXASNBuffer& out) const;
  int get_value_visible(NTXASNBuffer& out) const;
  int get_value_UTF8(NTXASNBuffer& out) const;
  int get_value_BMP(NTXASNBuffer& out) const;
  int get_value_Univ(NTXASNBuffer& out) const;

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
  // Passes the seven characters to every AVA.
  void propagate_syntax_options();

  // Fewer AVAs first; else the AVAs in DER order pairwise (NTXASNAVA::compare).
  static int compare(const NTXASNRDN& a, const NTXASNRDN& b);

  const NTXASNNameSyntax& syntax() const { return d_syntax; }
  void set_syntax(const NTXASNNameSyntax& syntax);

 private:
  int parse(const NTXASNCBuffer& text, NTXASNAVA::Form form);
  int print(NTXASNBuffer& out, NTXASNAVA::Form form) const;
  NTXASNNameSyntax d_syntax;
};

class NTXASNx500Name : public NTXASNSequenceOf<NTXASNRDN> {
 public:
  explicit NTXASNx500Name(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNx500Name() override;

  // Local text with every byte from 0x80 up replaced, parsed as IA5.
  int set_value_C(const char* text, char replacement);
  // Parses a name text; on failure the name is left without RDNs.
  int set_value_IA5(const NTXASNCBuffer& text);
  int set_value_UTF8(const NTXASNCBuffer& text);
  int set_value_BMP(const NTXASNCBuffer& text);
  int set_value_Univ(const NTXASNCBuffer& text);
  // Appends the name as text (no RDN: the RDN separator alone); on failure out is
  // left as it was.
  int get_value_IA5(NTXASNBuffer& out) const;
  int get_value_visible(NTXASNBuffer& out) const;
  int get_value_UTF8(NTXASNBuffer& out) const;
  int get_value_BMP(NTXASNBuffer& out) const;
  int get_value_Univ(NTXASNBuffer& out) const;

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
  int set_rdn_bigendian(bool on);
  int set_leading_rdn_separator(bool on);
  // Passes the seven characters to every RDN (and so to every AVA).
  void propagate_syntax_options();
  // "/C=US/O=Widgets/CN=Server": separators "/" and ",", most significant first,
  // leading separator.
  void set_syntax_OSF();
  // "CN=Server;O=Widgets;C=US": separators ";" and "+", least significant first.
  void set_syntax_1779();

  // The RFC 2253 text of a DER copy (least significant RDN first unless asked),
  // bytes from 0x80 up escaped as two lower-case hex digits.  Throws NTXASNException
  // with the failing code; NTXException NTX_ERR_INVALID_ARGUMENT for another
  // representation.
  NTXString getRFC2253String(bool mostSignificantFirst, const NTXASNStrRepType& representation) const;
  // The same on this object, which keeps the RFC 2253 settings.
  NTXString getRFC2253StringNC(bool mostSignificantFirst, const NTXASNStrRepType& representation);
  // Has no effect: 0.
  int get_parent(NTXASNx500Name& parent);
  using NTXASNObject::get_parent;

  // Unset names by DER; fewer RDNs first; else the RDNs pairwise in order.
  static int compare(const NTXASNx500Name& a, const NTXASNx500Name& b);
  NTXASNClassTest getRTTI() const override;
  static bool isSameClass(const NTXASNObject& object);

 private:
  int parse(const NTXASNCBuffer& text, NTXASNAVA::Form form);
  int print(NTXASNBuffer& out, NTXASNAVA::Form form) const;
  NTXString rfc2253(bool mostSignificantFirst, const NTXASNStrRepType& representation);

  NTXASNNameSyntax d_syntax;
  bool d_rdnBigEndian;      // RDNs written most significant first
  bool d_leadingSeparator;  // the text starts with an RDN separator
};
