// AttributeTypeAndValue: the attribute-name table, parsing, printing and matching.
#include "kit/core/asn1/names/ntxasnava.h"

#include <cstring>

#include "kit/core/asn1/names/ntxasncharconv.h"
#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/names/ntxasnunittext.h"

namespace {

// Turns one "type=value" text into an identifier and a DER element, turns the pair back into text,
// and orders two pairs. The calls for each character set only pick a form; parse and print do the
// work in units of 1, 2 or 4 bytes, so the syntax rules exist once. parse cuts at the first
// separator, looks the left side up as keyword or dotted decimal and unquotes the right side;
// print adds the escapes that unquote takes away. The syntax characters are state of the object,
// so they must be set before the text calls that rely on them.
struct AttributeName {
  const char* keyword;
  unsigned arcs[7];
  unsigned count;
};

// Searched in this order; the first row whose keyword or identifier matches wins.
const AttributeName kNames[] = {
    {"C", {2, 5, 4, 6}, 4},
    {"O", {2, 5, 4, 10}, 4},
    {"OU", {2, 5, 4, 11}, 4},
    {"CN", {2, 5, 4, 3}, 4},
    {"L", {2, 5, 4, 7}, 4},
    {"ST", {2, 5, 4, 8}, 4},
    {"T", {2, 5, 4, 12}, 4},
    {"PC", {2, 5, 4, 17}, 4},
    {"MAIL", {1, 2, 840, 113549, 1, 9, 1}, 7},
    {"DC", {0, 9, 2342, 19200300, 100, 1, 25}, 7},
    {"STREET", {2, 5, 4, 9}, 4},
};

// The cast comes first because char may be signed: a byte such as 0xE9 would otherwise compare as
// negative and pass the test.
unsigned char toIA5(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return b < 0x80 ? b : 0xFF;
}

// UTF-8 counts as one byte per unit. That works for ASCII syntax characters, since all bytes of a
// multi-byte UTF-8 sequence are 0x80 or above and cannot be mistaken for one.
unsigned widthOf(NTXASNAVA::Form form) {
  return form == NTXASNAVA::FORM_BMP ? 2 : form == NTXASNAVA::FORM_UNIV ? 4 : 1;
}

// The text narrowed to IA5 (one byte per unit); false when a unit does not fit.
// 0, or the code of the conversion that failed.
int narrow(const NTXASNUnitText& t, NTXASNBuffer& out) {
  // One-byte text is copied unchecked, so UTF-8 bytes from 0x80 up pass here; the type and hex
  // parsers that receive the result have to refuse them.
  if (t.w == 1) return out.append(t.cursor());
  const NTXASNCBuffer c = t.cursor();
  return t.w == 2 ? ntxasn_BMP2IA5(c, out) : ntxasn_U2IA5(c, out);
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// DER of an object (its whole element); 0 or the write's code.
int der(const NTXASNObject& o, NTXASNBuffer& out) { return o.write(out); }

// The AVA's value as a directory string; false when it is not one.
bool asDirectoryString(const NTXASNAny& value, NTXASNDirectoryString& s, int& rc) {
  // Two kinds of false come out of here: rc is non-zero when the value could not be encoded, and 0
  // when it was encoded but is not exactly one directory string. print reports the first as an
  // error and writes the second in hex.
  NTXASNBuffer enc;
  rc = der(value, enc);
  if (rc != 0) return false;
  NTXASNCBuffer c(enc.get_storage(), enc.get_length());
  return s.read(c) == 0 && c.empty() && s.is_present();
}

// Only the plain space is trimmed or escaped; a tab or a no-break space stays part of the value.
bool isSpace(unsigned u) { return u == ' '; }

}  // namespace

// parse asks this before decoding, so that text after a "#" which is not hex is kept as an
// ordinary string and not refused.
int ntxasn_hex_test(const NTXASNCBuffer& text) {
  if (text.length() == 0 || text.length() % 2 != 0) return ASN_CANT_CONVERT;
  for (unsigned i = 0; i < text.length(); ++i)
    if (hexValue(text[i]) < 0) return ASN_CANT_CONVERT;
  return 0;
}

// Works in pairs, "3a" giving 3 * 16 + 10 = 0x3A. The even length checked first keeps text[i + 1]
// in range.
int ntxasn_hex_parse(const NTXASNCBuffer& text, NTXASNBuffer& out) {
  if (text.length() == 0 || text.length() % 2 != 0) return ASN_CANT_CONVERT;
  const unsigned mark = out.get_length();
  unsigned char chunk[50];
  unsigned k = 0;
  for (unsigned i = 0; i < text.length(); i += 2) {
    const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) {
      // Full chunks may already be in out when a bad digit turns up, so going back to the mark is
      // what removes them.
      out.truncate(mark);
      return ASN_CANT_CONVERT;
    }
    chunk[k++] = static_cast<unsigned char>(hi * 16 + lo);
    if (k == sizeof chunk) {
      out.append(chunk, k);
      k = 0;
    }
  }
  if (k) out.append(chunk, k);
  return 0;
}

int ntxasn_hex_print(const NTXASNCBuffer& bytes, NTXASNBuffer& out) {
  static const char digits[] = "0123456789abcdef";
  // The size must stay even: digits go in by twos and the buffer is tested only after each pair,
  // so k meets 100 exactly after 50 bytes. With an odd size the test would be stepped over and the
  // array overrun.
  char chunk[100];
  unsigned k = 0;
  for (unsigned i = 0; i < bytes.length(); ++i) {
    chunk[k++] = digits[bytes[i] >> 4];
    chunk[k++] = digits[bytes[i] & 0xF];
    if (k == sizeof chunk) {
      out.append(chunk, k);
      k = 0;
    }
  }
  if (k) out.append(chunk, k);
  return 0;
}

// The defaults give text such as CN=a\,b, with the backslash as escape and the double quote both
// opening and closing.
NTXASNAVA::NTXASNAVA(NTXASNSecurityType security)
    : NTXASNSequence(security), type(NTXASN_ORDINARY), value(NTXASN_ORDINARY), d_rdnSeparator('/'),
      d_avaSeparator(','), d_attrValueSeparator('='), d_quoteMark('\\'), d_openQuoteMark('"'),
      d_closeQuoteMark('"'), d_oidSeparator('.') {
  // The type is registered before the value, the order the two have in the SEQUENCE.
  register_child(&type);
  register_child(&value);
}

NTXASNAVA::~NTXASNAVA() {}

int NTXASNAVA::set_rdn_separator(char c) { return set_rdn_separator_IA5(toIA5(c)); }
int NTXASNAVA::set_ava_separator(char c) { return set_ava_separator_IA5(toIA5(c)); }
int NTXASNAVA::set_attr_value_separator(char c) { return set_attr_value_separator_IA5(toIA5(c)); }
int NTXASNAVA::set_quote_mark(char c) { return set_quote_mark_IA5(toIA5(c)); }
int NTXASNAVA::set_open_quote_mark(char c) { return set_open_quote_mark_IA5(toIA5(c)); }
int NTXASNAVA::set_close_quote_mark(char c) { return set_close_quote_mark_IA5(toIA5(c)); }
int NTXASNAVA::set_oid_subident_separator(char c) { return set_oid_subident_separator_IA5(toIA5(c)); }
// The RDN and AVA separators matter only to print, which escapes them inside values. parse does
// not stop at them, so a longer name has to be split into single AVAs before it gets here.
int NTXASNAVA::set_rdn_separator_IA5(unsigned char c) { d_rdnSeparator = c; return 0; }
int NTXASNAVA::set_ava_separator_IA5(unsigned char c) { d_avaSeparator = c; return 0; }
int NTXASNAVA::set_attr_value_separator_IA5(unsigned char c) { d_attrValueSeparator = c; return 0; }
int NTXASNAVA::set_quote_mark_IA5(unsigned char c) { d_quoteMark = c; return 0; }
int NTXASNAVA::set_open_quote_mark_IA5(unsigned char c) { d_openQuoteMark = c; return 0; }
int NTXASNAVA::set_close_quote_mark_IA5(unsigned char c) { d_closeQuoteMark = c; return 0; }
int NTXASNAVA::set_oid_subident_separator_IA5(unsigned char c) { d_oidSeparator = c; return 0; }

// One pass drops leading spaces, resolves escapes and quotes and appends the rest; trailing spaces
// are cut afterwards, once it is known which of them were protected.
int NTXASNAVA::unquote(const NTXASNCBuffer& in, NTXASNBuffer& out, unsigned width) const {
  const NTXASNUnitText t(in, width);
  const unsigned n = t.size();
  const unsigned entry = out.get_length();
  unsigned i = 0;
  while (i < n && isSpace(t.at(i))) ++i;
  bool quoted = false;
  // End of the output that trimming may not touch. It moves forward after an escaped unit and
  // after a closing quote. With one-byte units, "a" in quotes followed by two spaces leaves kept
  // at 1 and a length of 3, and both spaces go.
  unsigned kept = entry;
  for (; i < n; ++i) {
    const unsigned u = t.at(i);
    // The escape is tested before the quotes, so it also works inside a quoted part, and an
    // escaped quote is text.
    if (u == d_quoteMark) {
      if (i + 1 == n) {
        out.truncate(entry);
        return ASN_VALUE_OVERFLOW;
      }
      ntxasn_put_unit(out, width, t.at(++i));
      kept = out.get_length();
    } else if (quoted && u == d_closeQuoteMark) {
      quoted = false;
      kept = out.get_length();
    } else if (!quoted && u == d_openQuoteMark) {
      // Opening and closing marks may be the same character: the quoted flag decides which of the
      // two it is.
      quoted = true;
    } else {
      ntxasn_put_unit(out, width, u);
    }
  }
  // Unescaped spaces at the end go, but never what was escaped or quoted.
  unsigned len = out.get_length();
  // Comparing with kept + width, not subtracting first, keeps the unsigned length from passing
  // below the protected part.
  while (len >= kept + width) {
    const NTXASNUnitText last(out.get_storage() + len - width, width, width);
    if (!isSpace(last.at(0))) break;
    len -= width;
  }
  out.truncate(len);
  return 0;
}

int NTXASNAVA::unquote_IA5(const NTXASNCBuffer& in, NTXASNBuffer& out) const { return unquote(in, out, 1); }
int NTXASNAVA::unquote_UTF8(const NTXASNCBuffer& in, NTXASNBuffer& out) const { return unquote(in, out, 1); }
int NTXASNAVA::unquote_BMP(const NTXASNCBuffer& in, NTXASNBuffer& out) const { return unquote(in, out, 2); }
int NTXASNAVA::unquote_Univ(const NTXASNCBuffer& in, NTXASNBuffer& out) const { return unquote(in, out, 4); }

// fromTable tells parse whether the type was given by keyword, because the "#" form of a value is
// accepted only after a dotted type.
int NTXASNAVA::parse_type(const NTXASNCBuffer& ia5, bool& fromTable) {
  fromTable = false;
  if (ia5.length() == 0) return ASN_X500_OID_SYNTAX_ERROR;
  unsigned skip = 0;
  while (skip < ia5.length() && ia5[skip] == ' ') ++skip;
  const unsigned len = ia5.length() - skip;
  for (const AttributeName& row : kNames) {
    // The match is exact, case included. "cn" finds no row, goes on to the dotted form and fails
    // there at its first letter.
    if (std::strlen(row.keyword) == len && std::memcmp(ia5.data() + skip, row.keyword, len) == 0) {
      fromTable = true;
      return type.set_value(row.arcs, row.count);
    }
  }
  // Dotted decimal; an arc that does not fit 32 bits is a syntax error: wrapped, it would
  // silently become another identifier, possibly matching another attribute.
  type.empty();
  unsigned long number = 0;
  for (unsigned i = 0; i <= ia5.length(); ++i) {
    const unsigned char c = i < ia5.length() ? ia5[i] : d_oidSeparator;
    if (c >= '0' && c <= '9') {
      number = number * 10 + (c - '0');
      if (number > 0xFFFFFFFFUL) {
        type.empty();
        return ASN_X500_OID_SYNTAX_ERROR;
      }
    } else if (c == d_oidSeparator) {
      type.append_subident(static_cast<unsigned>(number));
      number = 0;
    } else {
      type.empty();
      return ASN_X500_OID_SYNTAX_ERROR;
    }
  }
  return 0;
}

// The type is settled first, since the reading of the value depends on how the type was written.
int NTXASNAVA::parse(const NTXASNCBuffer& text, Form form) {
  const unsigned w = widthOf(form);
  const NTXASNUnitText t(text, w);
  const unsigned n = t.size();
  unsigned sep = 0;
  while (sep < n && t.at(sep) != d_attrValueSeparator) ++sep;
  // "CN" alone ends here and "CN=" at the next test. Only the first separator counts, so "CN=a=b"
  // has the value "a=b".
  if (sep == n) return ASN_X500_NO_AVA_SEP;
  if (sep + 1 == n) return ASN_X500_NO_VALUE;
  NTXASNBuffer typeText;
  if (const int narrowed = narrow(t.sub(0, sep), typeText); narrowed != 0) return narrowed;
  bool fromTable = false;
  int rc = parse_type(typeText, fromTable);
  if (rc != 0) return rc;

  // Holds the value in clear, so it takes the security level of the object.
  NTXASNBuffer unquoted(get_secure());
  rc = unquote(t.sub(sep + 1, n).cursor(), unquoted, w);
  if (rc != 0) return rc;
  const NTXASNUnitText u(unquoted, w);

  // The "#" form only when the marker itself starts the value: an escaped or quoted
  // marker stands for the character (so a printed "\#..." reads back as text).
  const NTXASNUnitText raw = t.sub(sep + 1, n);
  unsigned first = 0;
  while (first < raw.size() && isSpace(raw.at(first))) ++first;
  // Looks at the text before unquoting, the only place where a plain "#" can still be told from an
  // escaped or quoted one.
  const bool marker = first < raw.size() && raw.at(first) == '#';
  if (!fromTable && marker && u.size() > 1 && u.at(0) == '#') {
    NTXASNBuffer hex;
    if (narrow(u.sub(1, u.size()), hex) == 0 && ntxasn_hex_test(hex) == 0) {
      NTXASNBuffer bytes;
      rc = ntxasn_hex_parse(hex, bytes);
      if (rc != 0) return rc;
      NTXASNCBuffer c(bytes.get_storage(), bytes.get_length());
      // One element and nothing after it: trailing bytes would be dropped silently.
      if (value.read(c) == 0 && c.empty()) return 0;
    }
  }

  NTXASNDirectoryString s;
  switch (form) {
    case FORM_UTF8: rc = s.set_value_UTF8(unquoted); break;
    case FORM_BMP: rc = s.set_value_BMP(unquoted); break;
    case FORM_UNIV: rc = s.set_value_Univ(unquoted); break;
    default: rc = s.set_value_IA5(unquoted, true); break;
  }
  if (rc != 0) return rc;
  // value accepts any element, so the string is encoded and read back in, which carries over its
  // tag along with its content.
  NTXASNBuffer enc;
  rc = s.write(enc);
  if (rc != 0) return rc;
  NTXASNCBuffer c(enc.get_storage(), enc.get_length());
  return value.read(c);
}

int NTXASNAVA::set_value_IA5(const NTXASNCBuffer& text) { return parse(text, FORM_IA5); }
int NTXASNAVA::set_value_UTF8(const NTXASNCBuffer& text) { return parse(text, FORM_UTF8); }
int NTXASNAVA::set_value_BMP(const NTXASNCBuffer& text) { return parse(text, FORM_BMP); }
int NTXASNAVA::set_value_Univ(const NTXASNCBuffer& text) { return parse(text, FORM_UNIV); }

// Everything is appended to out directly; the mark taken here lets a later failure remove the type
// and separator already written.
int NTXASNAVA::print(NTXASNBuffer& out, Form form) const {
  const unsigned w = widthOf(form);
  const unsigned mark = out.get_length();
  const unsigned* arcs = nullptr;
  unsigned count = 0;
  NTXASNBuffer name;
  if (type.get_value(arcs, count) != 0) return ASN_VALUE_NOT_SET;
  const AttributeName* row = nullptr;
  for (const AttributeName& r : kNames)
    if (type.is_equal(r.arcs, r.count)) {
      row = &r;
      break;
    }
  if (row) {
    name.append(row->keyword);
  } else if (type.display_name_printable(name) != 0) {
    // Clears whatever the failed lookup may have left before the dotted form is built.
    name.clear();
    for (unsigned i = 0; i < count; ++i) {
      if (i) name.append('.');
      name.append_int(static_cast<long>(arcs[i]));
    }
  }
  ntxasn_put_widened(out, w, name.get_storage(), name.get_length());
  ntxasn_put_unit(out, w, d_attrValueSeparator);

  NTXASNDirectoryString s;
  int rc = 0;
  if (!asDirectoryString(value, s, rc)) {
    if (rc != 0) {
      out.truncate(mark);
      return rc;
    }
    NTXASNBuffer enc, hex;
    value.write(enc);
    hex.append(static_cast<unsigned char>('#'));
    ntxasn_hex_print(enc, hex);
    ntxasn_put_widened(out, w, hex.get_storage(), hex.get_length());
    return 0;
  }
  NTXASNBuffer text(get_secure());
  switch (form) {
    case FORM_IA5: rc = s.get_value_IA5(text); break;
    case FORM_VISIBLE: rc = s.get_value_visible(text); break;
    case FORM_UTF8: rc = s.get_value_UTF8(text); break;
    case FORM_BMP: rc = s.get_value_BMP(text); break;
    case FORM_UNIV: rc = s.get_value_Univ(text); break;
  }
  if (rc != 0) {
    out.truncate(mark);
    return rc;
  }
  const NTXASNUnitText t(text, w);
  const unsigned n = t.size();
  // An empty value ends after the separator, and t.at(0) below needs at least one unit.
  if (n == 0) return 0;
  unsigned lead = 0, start = 0;
  // A leading "#" is escaped so that parse does not take the text for hex. No leading spaces can
  // exist in this case, so lead stays 0.
  if (t.at(0) == '#') {
    ntxasn_put_unit(out, w, d_quoteMark);
    ntxasn_put_unit(out, w, '#');
    start = 1;
  } else {
    while (lead < n && isSpace(t.at(lead))) ++lead;
    start = lead;
  }
  unsigned end = n;
  while (end > start && isSpace(t.at(end - 1))) --end;
  for (unsigned i = 0; i < lead; ++i) {
    ntxasn_put_unit(out, w, d_quoteMark);
    ntxasn_put_unit(out, w, ' ');
  }
  for (unsigned i = start; i < end; ++i) {
    const unsigned u = t.at(i);
    // unquote drops one escape before any character, so escaping more than parse strictly needs
    // still reads back the same.
    if (u == d_openQuoteMark || u == d_closeQuoteMark || u == d_quoteMark || u == d_avaSeparator ||
        u == d_rdnSeparator || u == d_attrValueSeparator || u == '<' || u == '>' || u == ';')
      ntxasn_put_unit(out, w, d_quoteMark);
    ntxasn_put_unit(out, w, u);
  }
  for (unsigned i = end; i < n; ++i) {
    ntxasn_put_unit(out, w, d_quoteMark);
    ntxasn_put_unit(out, w, ' ');
  }
  return 0;
}

int NTXASNAVA::get_value_IA5(NTXASNBuffer& out) const { return print(out, FORM_IA5); }
int NTXASNAVA::get_value_visible(NTXASNBuffer& out) const { return print(out, FORM_VISIBLE); }
int NTXASNAVA::get_value_UTF8(NTXASNBuffer& out) const { return print(out, FORM_UTF8); }
int NTXASNAVA::get_value_BMP(NTXASNBuffer& out) const { return print(out, FORM_BMP); }
int NTXASNAVA::get_value_Univ(NTXASNBuffer& out) const { return print(out, FORM_UNIV); }

namespace {

// PrintableString texts compared ignoring case and runs of spaces.
int comparePrintable(const NTXASNCBuffer& a, const NTXASNCBuffer& b) {
  // Leading spaces go first, so that the main loop meets spaces only between words or at the end.
  unsigned i = 0, j = 0;
  const unsigned na = a.length(), nb = b.length();
  while (i < na && a[i] == ' ') ++i;
  while (j < nb && b[j] == ' ') ++j;
  while (i < na && j < nb) {
    // A run of spaces equals any other run, so "New  York" matches "new york". A space facing a
    // letter is an ordinary difference: "New York" sorts before "NewYork".
    if (a[i] == ' ' && b[j] == ' ') {
      while (i < na && a[i] == ' ') ++i;
      while (j < nb && b[j] == ' ') ++j;
      continue;
    }
    const int d = static_cast<int>(NTXASNIA5String::toUpper(a[i])) - static_cast<int>(NTXASNIA5String::toUpper(b[j]));
    if (d != 0) return d;
    ++i;
    ++j;
  }
  while (i < na && a[i] == ' ') ++i;
  while (j < nb && b[j] == ' ') ++j;
  // Trailing spaces are already skipped, so anything left is real text and the longer value sorts
  // later.
  if (i < na) return 1;
  if (j < nb) return -1;
  return 0;
}

}  // namespace

int NTXASNAVA::compare(const NTXASNAVA& a, const NTXASNAVA& b) {
  int d = NTXASNObjectID::compare(a.type, b.type);
  if (d != 0) return d;
  NTXASNDirectoryString sa, sb;
  int rc;
  // rc is not looked at: whichever way either value fails to be a directory string, both objects
  // are compared whole.
  if (!asDirectoryString(a.value, sa, rc) || !asDirectoryString(b.value, sb, rc))
    return NTXASNObject::compare(a, b);
  NTXASNBuffer ta, tb;
  // 19 is the tag number of PrintableString. Both values must have it for case to be ignored;
  // "Abc" as PrintableString and "abc" as UTF8String go to the comparison below and differ.
  if (sa.get_codeset() == 19 && sb.get_codeset() == 19) {
    if (sa.get_value_printable(ta) != 0 || sb.get_value_printable(tb) != 0) return NTXASNObject::compare(a, b);
    return comparePrintable(ta, tb);
  }
  if (sa.get_value_Univ(ta) != 0 || sb.get_value_Univ(tb) != 0) return NTXASNObject::compare(a, b);
  // With the most significant byte first, memcmp over the common length gives code point order.
  const unsigned n = ta.get_length() < tb.get_length() ? ta.get_length() : tb.get_length();
  if (n) {
    d = std::memcmp(ta.get_storage(), tb.get_storage(), n);
    if (d != 0) return d < 0 ? -1 : 1;
  }
  // Equal so far means one text is a prefix of the other, and the shorter sorts first.
  return ta.get_length() < tb.get_length() ? -1 : ta.get_length() > tb.get_length() ? 1 : 0;
}
