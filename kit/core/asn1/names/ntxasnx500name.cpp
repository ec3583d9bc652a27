// Relative and distinguished names: parsing and printing in the name syntaxes,
// the RFC 2253 text and X.500 matching.
#include "kit/core/asn1/names/ntxasnx500name.h"

#include "kit/core/asn1/names/ntxasnunittext.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

// Converts distinguished names between text and RDN objects and compares them. Parsing works from
// the outside in: the name cuts its text at RDN separators, each RDN cuts its part at AVA
// separators, and the AVA reads what is left; printing walks the same levels back and joins the
// pieces. Both levels cut with partEnd, so a quoted or escaped separator never splits a part. Each
// level holds its own copy of the syntax characters, which a parse must hand to a new child before
// giving it text.
const unsigned kAsn = NTXTRACE_COMP_ASN;

// Syntax characters are compared as IA5 units, so a char outside 7-bit ASCII has no usable value
// here and becomes 0xFF.
unsigned char toIA5(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return b < 0x80 ? b : 0xFF;
}

// UTF-8 counts as one byte per unit. Scanning it bytewise works because the bytes of a multi-byte
// character are all 0x80 or higher and so never equal an ASCII separator, quote or escape.
unsigned widthOf(NTXASNAVA::Form form) {
  return form == NTXASNAVA::FORM_BMP ? 2 : form == NTXASNAVA::FORM_UNIV ? 4 : 1;
}

// The end of the part of t starting at i, up to the next separator that is neither
// quoted nor escaped (n when there is none).
unsigned partEnd(const NTXASNUnitText& t, unsigned i, unsigned separator, const NTXASNNameSyntax& s) {
  const unsigned n = t.size();
  bool quoted = false;
  for (; i < n; ++i) {
    const unsigned u = t.at(i);
    // The escape is tested before the quotes, so it also works inside a quoted stretch. With the
    // slash syntax, CN=a\/b/O=x ends at index 7: the "/" at 5 is skipped along with its escape. An
    // escape as the very last unit has nothing to skip and falls through to the other tests.
    if (u == s.quoteMark && i + 1 < n) {
      ++i;  // the escaped unit is not interpreted
    } else if (!quoted && u == s.openQuoteMark) {
      // The opening and closing marks may be the same character; the quoted flag then decides
      // which role it plays, so the two tests must stay in one else-if chain.
      quoted = true;
    } else if (quoted && u == s.closeQuoteMark) {
      quoted = false;
    } else if (!quoted && u == separator) {
      break;
    }
  }
  // An unclosed quote hides every later separator, so the part then runs to the end of the text.
  return i;
}

void applyToAVA(NTXASNAVA& a, const NTXASNNameSyntax& s) {
  a.set_rdn_separator_IA5(s.rdnSeparator);
  a.set_ava_separator_IA5(s.avaSeparator);
  a.set_attr_value_separator_IA5(s.attrValueSeparator);
  a.set_quote_mark_IA5(s.quoteMark);
  a.set_open_quote_mark_IA5(s.openQuoteMark);
  a.set_close_quote_mark_IA5(s.closeQuoteMark);
  a.set_oid_subident_separator_IA5(s.oidSeparator);
}

// The values follow the field order of NTXASNNameSyntax: RDN separator, AVA separator,
// attribute/value separator, escape, opening quote, closing quote, OID separator.
const NTXASNNameSyntax kSlash = {'/', ',', '=', '\\', '"', '"', '.'};
const NTXASNNameSyntax k1779 = {';', '+', '=', '\\', '"', '"', '.'};
// All three marks are the backslash here. partEnd tests the escape first, so an RDN used on its
// own has escapes but no quoted stretches until other quote marks are set.
const NTXASNNameSyntax kRdnDefault = {'/', ',', '=', '\\', '\\', '\\', '.'};

// The text setter of an AVA or RDN for form (the visible form reads as IA5).
template <class T>
int setValueIn(T& x, const NTXASNCBuffer& text, NTXASNAVA::Form form) {
  switch (form) {
    case NTXASNAVA::FORM_UTF8: return x.set_value_UTF8(text);
    case NTXASNAVA::FORM_BMP: return x.set_value_BMP(text);
    case NTXASNAVA::FORM_UNIV: return x.set_value_Univ(text);
    default: return x.set_value_IA5(text);
  }
}

// The text getter of an AVA or RDN for form.
template <class T>
int getValueIn(const T& x, NTXASNBuffer& out, NTXASNAVA::Form form) {
  switch (form) {
    case NTXASNAVA::FORM_VISIBLE: return x.get_value_visible(out);
    case NTXASNAVA::FORM_UTF8: return x.get_value_UTF8(out);
    case NTXASNAVA::FORM_BMP: return x.get_value_BMP(out);
    case NTXASNAVA::FORM_UNIV: return x.get_value_Univ(out);
    default: return x.get_value_IA5(out);
  }
}

}  // namespace

// ---------------------------------------------------------------------------- RDN

NTXASNRDN::NTXASNRDN(NTXASNSecurityType security) : NTXASNSetOf<NTXASNAVA>(security), d_syntax(kRdnDefault) {}

NTXASNRDN::~NTXASNRDN() {}

void NTXASNRDN::set_syntax(const NTXASNNameSyntax& syntax) {
  d_syntax = syntax;
  propagate_syntax_options();
}

void NTXASNRDN::propagate_syntax_options() {
  // Reaches the AVAs held at this moment; those added later by parse get their characters there.
  for (unsigned i = 0; i < d_childCount; ++i) applyToAVA(*get_element(i), d_syntax);
}

// Defines each setter twice: the char version maps its argument through toIA5, the _IA5 version
// stores the byte as given. Both return 0 and pass the whole syntax on to the AVAs, not just the
// changed character.
#define NTX_RDN_SETTER(name, field)                                  \
  int NTXASNRDN::name(char c) { return name##_IA5(toIA5(c)); }       \
  int NTXASNRDN::name##_IA5(unsigned char c) {                       \
    d_syntax.field = c;                                              \
    propagate_syntax_options();                                      \
    return 0;                                                        \
  }
NTX_RDN_SETTER(set_rdn_separator, rdnSeparator)
NTX_RDN_SETTER(set_ava_separator, avaSeparator)
NTX_RDN_SETTER(set_attr_value_separator, attrValueSeparator)
NTX_RDN_SETTER(set_quote_mark, quoteMark)
NTX_RDN_SETTER(set_open_quote_mark, openQuoteMark)
NTX_RDN_SETTER(set_close_quote_mark, closeQuoteMark)
NTX_RDN_SETTER(set_oid_subident_separator, oidSeparator)
#undef NTX_RDN_SETTER

int NTXASNRDN::parse(const NTXASNCBuffer& text, NTXASNAVA::Form form) {
  // Earlier AVAs go first, even if the new text then proves unreadable.
  empty();
  const NTXASNUnitText t(text, widthOf(form));
  const unsigned n = t.size();
  unsigned i = 0;
  // With "," as AVA separator, "CN=a,OU=b" gives the parts [0,4) and [5,9). A separator at the
  // very end adds no further AVA, since i is then n; two in a row hand an empty part to the AVA
  // setter.
  while (i < n) {
    const unsigned end = partEnd(t, i, d_syntax.avaSeparator, d_syntax);
    NTXASNAVA* a = add_child();
    if (!a) {
      empty();
      return ASN_NO_MEMORY;
    }
    // Must come before the text setter below, because the AVA splits attribute from value with
    // these characters.
    a->set_attr_value_separator_IA5(d_syntax.attrValueSeparator);
    a->set_quote_mark_IA5(d_syntax.quoteMark);
    a->set_open_quote_mark_IA5(d_syntax.openQuoteMark);
    a->set_close_quote_mark_IA5(d_syntax.closeQuoteMark);
    // A view into the caller's text, with quotes and escapes still in place; partEnd finds
    // boundaries but removes nothing.
    const NTXASNCBuffer part = t.sub(i, end).cursor();
    const int rc = setValueIn(*a, part, form);
    if (rc != 0) {
      empty();
      return rc;
    }
    i = end + 1;
  }
  return 0;
}

int NTXASNRDN::set_value_IA5(const NTXASNCBuffer& text) { return parse(text, NTXASNAVA::FORM_IA5); }
int NTXASNRDN::set_value_UTF8(const NTXASNCBuffer& text) { return parse(text, NTXASNAVA::FORM_UTF8); }
int NTXASNRDN::set_value_BMP(const NTXASNCBuffer& text) { return parse(text, NTXASNAVA::FORM_BMP); }
int NTXASNRDN::set_value_Univ(const NTXASNCBuffer& text) { return parse(text, NTXASNAVA::FORM_UNIV); }

int NTXASNRDN::print(NTXASNBuffer& out, NTXASNAVA::Form form) const {
  if (!is_present()) return ASN_VALUE_NOT_SET;
  const unsigned w = widthOf(form);
  // The output may already hold text, for instance the earlier RDNs of a name, so a failure cuts
  // back to this mark and not to zero.
  const unsigned mark = out.get_length();
  for (unsigned i = 0; i < d_childCount; ++i) {
    if (i) ntxasn_put_unit(out, w, d_syntax.avaSeparator);
    const NTXASNAVA* a = get_element(i);
    const int rc = getValueIn(*a, out, form);
    if (rc != 0) {
      out.truncate(mark);
      return rc;
    }
  }
  return 0;
}

int NTXASNRDN::get_value_IA5(NTXASNBuffer& out) const { return print(out, NTXASNAVA::FORM_IA5); }
int NTXASNRDN::get_value_visible(NTXASNBuffer& out) const { return print(out, NTXASNAVA::FORM_VISIBLE); }
int NTXASNRDN::get_value_UTF8(NTXASNBuffer& out) const { return print(out, NTXASNAVA::FORM_UTF8); }
int NTXASNRDN::get_value_BMP(NTXASNBuffer& out) const { return print(out, NTXASNAVA::FORM_BMP); }
int NTXASNRDN::get_value_Univ(NTXASNBuffer& out) const { return print(out, NTXASNAVA::FORM_UNIV); }

int NTXASNRDN::compare(const NTXASNRDN& a, const NTXASNRDN& b) {
  // Without a value on both sides there are no AVAs to pair, so the general object comparison
  // decides.
  if (!a.is_present() || !b.is_present()) return NTXASNObject::compare(a, b);
  const int na = a.get_child_count(), nb = b.get_child_count();
  if (na != nb) return na < nb ? -1 : 1;
  if (na == 0) return 0;
  // A SET OF has no meaningful order, so both sides are paired through their sorted views:
  // CN=a,OU=b equals OU=b,CN=a. The views must be built before the loop reads d_sortedView; if
  // sorting fails, the general comparison takes over.
  if (a.sort_children() != 0 || b.sort_children() != 0) return NTXASNObject::compare(a, b);
  for (int i = 0; i < na; ++i) {
    const int d = NTXASNAVA::compare(*static_cast<const NTXASNAVA*>(a.d_sortedView[i]),
                                     *static_cast<const NTXASNAVA*>(b.d_sortedView[i]));
    if (d != 0) return d;
  }
  return 0;
}

// --------------------------------------------------------------------------- name

NTXASNx500Name::NTXASNx500Name(NTXASNSecurityType)
    : NTXASNSequenceOf<NTXASNRDN>(NTXASN_ORDINARY), d_syntax(kSlash), d_rdnBigEndian(true),
      d_leadingSeparator(true) {}

NTXASNx500Name::~NTXASNx500Name() {}

void NTXASNx500Name::propagate_syntax_options() {
  // Each RDN stores the syntax and forwards it to its own AVAs, so one call here reaches both
  // levels.
  for (unsigned i = 0; i < d_childCount; ++i) get_element(i)->set_syntax(d_syntax);
}

// Same pattern as the RDN setters, one level higher: the change travels through set_syntax of each
// RDN down to the AVAs.
#define NTX_NAME_SETTER(name, field)                                 \
  int NTXASNx500Name::name(char c) { return name##_IA5(toIA5(c)); }  \
  int NTXASNx500Name::name##_IA5(unsigned char c) {                  \
    d_syntax.field = c;                                              \
    propagate_syntax_options();                                      \
    return 0;                                                        \
  }
NTX_NAME_SETTER(set_rdn_separator, rdnSeparator)
NTX_NAME_SETTER(set_ava_separator, avaSeparator)
NTX_NAME_SETTER(set_attr_value_separator, attrValueSeparator)
NTX_NAME_SETTER(set_quote_mark, quoteMark)
NTX_NAME_SETTER(set_open_quote_mark, openQuoteMark)
NTX_NAME_SETTER(set_close_quote_mark, closeQuoteMark)
NTX_NAME_SETTER(set_oid_subident_separator, oidSeparator)
#undef NTX_NAME_SETTER

int NTXASNx500Name::set_rdn_bigendian(bool on) {
  // Governs parsing as well as printing. It does not reorder RDNs already held, so changing it
  // after a parse changes how the same name is written, not the name itself.
  d_rdnBigEndian = on;
  return 0;
}

// Affects printing alone; parse accepts a text with or without the leading separator whatever this
// says.
int NTXASNx500Name::set_leading_rdn_separator(bool on) {
  d_leadingSeparator = on;
  return 0;
}

void NTXASNx500Name::set_syntax_OSF() {
  d_syntax = kSlash;
  d_rdnBigEndian = true;
  d_leadingSeparator = true;
  propagate_syntax_options();
}

void NTXASNx500Name::set_syntax_1779() {
  d_syntax = k1779;
  d_rdnBigEndian = false;
  d_leadingSeparator = false;
  propagate_syntax_options();
}

int NTXASNx500Name::set_value_C(const char* text, char replacement) {
  NTXASNBuffer ia5;
  const unsigned char r = toIA5(replacement);
  // A null text runs no iteration and is parsed like an empty string, which gives a present name
  // without RDNs.
  for (const char* p = text; p && *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    ia5.append(c < 0x80 ? c : r);
  }
  return set_value_IA5(NTXASNCBuffer(ia5.get_storage(), ia5.get_length()));
}

int NTXASNx500Name::parse(const NTXASNCBuffer& text, NTXASNAVA::Form form) {
  empty();
  const NTXASNUnitText t(text, widthOf(form));
  const unsigned n = t.size();
  // One leading separator is skipped. "/C=US/O=Widgets" therefore starts at 1 and yields the parts
  // [1,5) and [6,15).
  unsigned i = (n > 0 && t.at(0) == d_syntax.rdnSeparator) ? 1 : 0;
  while (i < n) {
    const unsigned end = partEnd(t, i, d_syntax.rdnSeparator, d_syntax);
    // Storage is always most significant first. For text in the other order each new RDN goes in
    // front of the earlier ones: "CN=Server;O=Widgets;C=US" ends up stored as C, O, CN.
    NTXASNRDN* r = d_rdnBigEndian ? add_child() : add_child_before();
    if (!r) {
      empty();
      return ASN_NO_MEMORY;
    }
    // The new RDN starts with its own default characters, so it needs those of the name before it
    // splits its part.
    r->set_ava_separator_IA5(d_syntax.avaSeparator);
    r->set_attr_value_separator_IA5(d_syntax.attrValueSeparator);
    r->set_quote_mark_IA5(d_syntax.quoteMark);
    r->set_open_quote_mark_IA5(d_syntax.openQuoteMark);
    r->set_close_quote_mark_IA5(d_syntax.closeQuoteMark);
    const NTXASNCBuffer part = t.sub(i, end).cursor();
    const int rc = setValueIn(*r, part, form);
    // One unreadable RDN discards the whole name; a shortened name could otherwise pass for a
    // different, valid one.
    if (rc != 0) {
      empty();
      return rc;
    }
    i = end + 1;
  }
  // Needed for a text without any RDN, such as "" or "/": no child is added, yet the name must
  // count as present and empty rather than unset.
  set_value_valid();
  return 0;
}

int NTXASNx500Name::set_value_IA5(const NTXASNCBuffer& text) { return parse(text, NTXASNAVA::FORM_IA5); }
int NTXASNx500Name::set_value_UTF8(const NTXASNCBuffer& text) { return parse(text, NTXASNAVA::FORM_UTF8); }
int NTXASNx500Name::set_value_BMP(const NTXASNCBuffer& text) { return parse(text, NTXASNAVA::FORM_BMP); }
int NTXASNx500Name::set_value_Univ(const NTXASNCBuffer& text) { return parse(text, NTXASNAVA::FORM_UNIV); }

int NTXASNx500Name::print(NTXASNBuffer& out, NTXASNAVA::Form form) const {
  if (!is_present()) return ASN_VALUE_NOT_SET;
  const unsigned w = widthOf(form);
  const unsigned mark = out.get_length();
  // Written even when the leading separator is switched off. Reading it back skips that one
  // separator and gives an empty name again.
  if (d_childCount == 0) return ntxasn_put_unit(out, w, d_syntax.rdnSeparator);
  for (unsigned k = 0; k < d_childCount; ++k) {
    // With least significant first the index runs backwards: for three RDNs the stored positions
    // are written as 2, 1, 0, undoing what parse did with add_child_before.
    const NTXASNRDN* r = get_element(d_rdnBigEndian ? k : d_childCount - 1 - k);
    if (k > 0 || d_leadingSeparator) ntxasn_put_unit(out, w, d_syntax.rdnSeparator);
    const int rc = getValueIn(*r, out, form);
    if (rc != 0) {
      out.truncate(mark);
      return rc;
    }
  }
  return 0;
}

int NTXASNx500Name::get_value_IA5(NTXASNBuffer& out) const { return print(out, NTXASNAVA::FORM_IA5); }
int NTXASNx500Name::get_value_visible(NTXASNBuffer& out) const { return print(out, NTXASNAVA::FORM_VISIBLE); }
int NTXASNx500Name::get_value_UTF8(NTXASNBuffer& out) const { return print(out, NTXASNAVA::FORM_UTF8); }
int NTXASNx500Name::get_value_BMP(NTXASNBuffer& out) const { return print(out, NTXASNAVA::FORM_BMP); }
int NTXASNx500Name::get_value_Univ(NTXASNBuffer& out) const { return print(out, NTXASNAVA::FORM_UNIV); }

NTXString NTXASNx500Name::rfc2253(bool mostSignificantFirst, const NTXASNStrRepType& representation) {
  if (representation != NTXASN_STRREP_VISIBLE && representation != NTXASN_STRREP_UTF8)
    throw NTXException("asnnames", __LINE__, NTX_ERR_INVALID_ARGUMENT, "NTXASNx500Name::getRFC2253String");
  // An empty name is the empty string: "," would read back as a name of two empty RDNs.
  if (is_present() && d_childCount == 0) return NTXString();
  // From here the object's settings change and stay changed, even if printing fails below. The
  // attribute/value separator, the quote marks and the escape are not touched, so they remain
  // whatever the object had.
  set_rdn_bigendian(mostSignificantFirst);
  set_leading_rdn_separator(false);
  set_rdn_separator_IA5(',');
  set_ava_separator_IA5('+');
  NTXASNBuffer text;
  int rc;
  if (representation == NTXASN_STRREP_VISIBLE)
    rc = get_value_visible(text);
  else if (representation == NTXASN_STRREP_UTF8)
    rc = get_value_UTF8(text);
  else
    throw NTXException("asnnames", __LINE__, NTX_ERR_INVALID_ARGUMENT, "NTXASNx500Name::getRFC2253String");
  // An unset name arrives here too, with ASN_VALUE_NOT_SET from print.
  if (rc != 0) throw NTXASNException("asnnames", __LINE__, rc, "NTXASNx500Name::getRFC2253String");
  static const char digits[] = "0123456789abcdef";
  NTXString s;
  for (unsigned i = 0; i < text.get_length(); ++i) {
    const unsigned char b = text.get_storage()[i];
    if (b < 0x80) {
      s += static_cast<char>(b);
    } else {
      // Turns each byte of a multi-byte character into its own escape: UTF-8 C3 A9 becomes \c3\a9
      // when the escape is the backslash.
      s += static_cast<char>(d_syntax.quoteMark);
      s += digits[b >> 4];
      s += digits[b & 0xF];
    }
  }
  return s;
}

NTXString NTXASNx500Name::getRFC2253String(bool mostSignificantFirst,
                                           const NTXASNStrRepType& representation) const {
  NTXTraceSentry sentry("asnnames", __LINE__, kAsn, "NTXASNx500Name::getRFC2253String");
  NTXASNBuffer der;
  // Copying through DER keeps this object const and gives the copy the default slash syntax, so
  // custom quote or escape characters set on this name do not show in the result.
  int rc = write(der);
  NTXASNx500Name copy;
  if (rc == 0) {
    NTXASNCBuffer c(der.get_storage(), der.get_length());
    rc = copy.read(c);
  }
  if (rc != 0) throw NTXASNException("asnnames", __LINE__, rc, "NTXASNx500Name::getRFC2253String");
  return copy.rfc2253(mostSignificantFirst, representation);
}

NTXString NTXASNx500Name::getRFC2253StringNC(bool mostSignificantFirst, const NTXASNStrRepType& representation) {
  NTXTraceSentry sentry("asnnames", __LINE__, kAsn, "NTXASNx500Name::getRFC2253StringNC");
  return rfc2253(mostSignificantFirst, representation);
}

int NTXASNx500Name::get_parent(NTXASNx500Name&) { return 0; }

int NTXASNx500Name::compare(const NTXASNx500Name& a, const NTXASNx500Name& b) {
  if (!a.is_present() || !b.is_present()) return NTXASNObject::compare(a, b);
  const int na = a.get_child_count(), nb = b.get_child_count();
  if (na != nb) return na < nb ? -1 : 1;
  // Unlike the AVAs inside an RDN, the RDNs themselves are ordered, so position i is compared with
  // position i and the first difference decides.
  for (int i = 0; i < na; ++i) {
    const int d = NTXASNRDN::compare(*a.get_element(i), *b.get_element(i));
    if (d != 0) return d;
  }
  return 0;
}

NTXASNClassTest NTXASNx500Name::getRTTI() const { return &NTXASNx500Name::isSameClass; }

bool NTXASNx500Name::isSameClass(const NTXASNObject& object) {
  // The address of this static function serves as the class identity, so an object whose class
  // returns another function from getRTTI does not match.
  return object.getRTTI() == &NTXASNx500Name::isSameClass;
}
