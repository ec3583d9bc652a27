// The character-string types: codesets, conversions and the text forms.
#include "kit/core/asn1/names/ntxasncharstring.h"

#include <cstring>

#include "kit/core/asn1/names/ntxasncharconv.h"

namespace {

enum : unsigned { UTF8 = 12, PRINTABLE = 19, T61 = 20, IA5 = 22, VISIBLE = 26, UNIV = 28, BMP = 30 };

typedef int (*Conv)(const NTXASNCBuffer&, NTXASNBuffer&);

int copy(const NTXASNCBuffer& in, NTXASNBuffer& out) { return out.append(in); }
int cantConvert(const NTXASNCBuffer&, NTXASNBuffer&) { return ASN_CANT_CONVERT; }

// first, then second over its result (second null: first alone).
int chain(Conv first, Conv second, const NTXASNCBuffer& in, NTXASNBuffer& out) {
  if (!second) return first(in, out);
  NTXASNBuffer tmp;
  int rc = first(in, tmp);
  if (rc != 0) return rc;
  return second(tmp, out);
}

struct Route {
  Conv first, second;
};

int column(unsigned codeset) {
  switch (codeset) {
    case UTF8: return 0;
    case PRINTABLE: return 1;
    case T61: return 2;
    case IA5: return 3;
    case VISIBLE: return 4;
    case UNIV: return 5;
    case BMP: return 6;
    default: return -1;
  }
}

// The conversion routes: target row, source column (12, 19, 20, 22, 26, 28, 30).
const Route kRoutes[7][7] = {
    // to UTF8
    {{copy, nullptr}, {copy, nullptr}, {ntxasn_T612BMP, ntxasn_BMP2UTF8}, {ntxasn_IA52UTF8, nullptr},
     {copy, nullptr}, {ntxasn_U2UTF8, nullptr}, {ntxasn_BMP2UTF8, nullptr}},
    // to printable
    {{ntxasn_IA52P, nullptr}, {copy, nullptr}, {ntxasn_IA52P, nullptr}, {ntxasn_IA52P, nullptr},
     {cantConvert, nullptr}, {ntxasn_U2IA5, ntxasn_IA52P}, {ntxasn_BMP2IA5, ntxasn_IA52P}},
    // to T61
    {{ntxasn_UTF82BMP, ntxasn_BMP2T61}, {copy, nullptr}, {copy, nullptr}, {ntxasn_IA52BMP, ntxasn_BMP2T61},
     {ntxasn_IA52BMP, ntxasn_BMP2T61}, {ntxasn_U2BMP, ntxasn_BMP2T61}, {ntxasn_BMP2T61, nullptr}},
    // to IA5
    {{ntxasn_UTF82IA5, nullptr}, {copy, nullptr}, {ntxasn_T612IA5, nullptr}, {copy, nullptr},
     {copy, nullptr}, {ntxasn_U2IA5, nullptr}, {ntxasn_BMP2IA5, nullptr}},
    // to visible
    {{ntxasn_IA52V, nullptr}, {copy, nullptr}, {ntxasn_T612IA5, ntxasn_IA52V}, {ntxasn_IA52V, nullptr},
     {copy, nullptr}, {ntxasn_U2IA5, ntxasn_IA52V}, {ntxasn_BMP2IA5, ntxasn_IA52V}},
    // to Univ
    {{ntxasn_UTF82U, nullptr}, {ntxasn_IA52U, nullptr}, {ntxasn_T612BMP, ntxasn_BMP2U}, {ntxasn_IA52U, nullptr},
     {ntxasn_IA52U, nullptr}, {copy, nullptr}, {ntxasn_BMP2U, nullptr}},
    // to BMP
    {{ntxasn_UTF82BMP, nullptr}, {ntxasn_IA52BMP, nullptr}, {ntxasn_T612BMP, nullptr}, {ntxasn_IA52BMP, nullptr},
     {ntxasn_IA52BMP, nullptr}, {ntxasn_U2BMP, nullptr}, {copy, nullptr}},
};

// Rows of kRoutes by target codeset (the row order above: 12, 19, 20, 22, 26, 28, 30).
int row(unsigned target) { return column(target); }

bool allBytes(const NTXASNCBuffer& b, bool (*test)(unsigned char)) {
  for (unsigned i = 0; i < b.length(); ++i)
    if (!test(b[i])) return false;
  return true;
}

bool visible(unsigned char c) { return ntxasn_is_visible(c); }

NTXASNCBuffer cursorOf(const char* text) {
  return NTXASNCBuffer(reinterpret_cast<const unsigned char*>(text), text ? static_cast<unsigned>(std::strlen(text)) : 0);
}

}  // namespace

NTXASNCharString::NTXASNCharString(NTXASNSecurityType security) : NTXASNOctetString(security), d_codeset(0) {
  d_tag = 0;
  d_class = 0;
}

NTXASNCharString::~NTXASNCharString() {}

void NTXASNCharString::set_tag(unsigned tag) { set_codeset(tag); }

bool NTXASNCharString::check_preferred_codeset(unsigned codeset) const { return check_accepted_codeset(codeset); }

int NTXASNCharString::set_codeset(unsigned codeset) {
  if (!check_accepted_codeset(codeset)) return ASN_CODESET_NOT_PERMITTED;
  invalidate_encoding();
  d_codeset = codeset;
  NTXASNObject::set_tag(codeset);
  return 0;
}

unsigned NTXASNCharString::get_codeset() const { return d_codeset; }

int NTXASNCharString::set_value_uninterpreted(const unsigned char* bytes, unsigned length) {
  return set_value_uninterpreted(NTXASNCBuffer(bytes, bytes ? length : 0));
}

int NTXASNCharString::set_value_uninterpreted(const NTXASNCBuffer& bytes) {
  // The bytes may be this object's own, which clearing would wipe: copy them first.
  NTXASNBuffer copy(get_secure());
  if (const int rc = copy.append(bytes); rc != 0) return rc;
  invalidate_value(NTXASN_INVALIDATE_ALL);
  if (const int rc = store(copy.get_storage(), copy.get_length()); rc != 0) return rc;
  set_value_valid();
  return 0;
}

int NTXASNCharString::store_as(unsigned codeset, const NTXASNCBuffer& text) {
  if (!check_accepted_codeset(codeset)) return ASN_CODESET_NOT_PERMITTED;
  int rc = set_value_uninterpreted(text);
  if (rc != 0) return rc;
  return set_codeset(codeset);
}

int NTXASNCharString::convert_to(unsigned target, NTXASNBuffer& out) const {
  if (!is_present()) {
    const NTXASNCharString* d =
        is_defaultable() ? dynamic_cast<const NTXASNCharString*>(get_default_value()) : nullptr;
    return d ? d->convert_to(target, out) : ASN_VALUE_NOT_SET;
  }
  const int r = row(target), c = column(d_codeset);
  if (r < 0 || c < 0) return ASN_CANT_CONVERT;
  const NTXASNCBuffer value(text(), text_length());
  return chain(kRoutes[r][c].first, kRoutes[r][c].second, value, out);
}

int NTXASNCharString::convert_in_place(unsigned target) {
  if (!is_present() && !is_defaultable()) return ASN_VALUE_NOT_SET;
  if (!check_accepted_codeset(target)) return ASN_CODESET_NOT_PERMITTED;
  const unsigned from = d_codeset;
  const NTXASNCBuffer value(text(), is_present() ? text_length() : 0);
  bool relabel = false;
  switch (target) {
    case IA5:
      relabel = from == PRINTABLE || from == IA5 || from == VISIBLE;
      break;
    case PRINTABLE:
      if (from == PRINTABLE) {
        relabel = true;
      } else if (from == UTF8 || from == T61 || from == IA5 || from == VISIBLE) {
        if (!allBytes(value, ntxasn_is_printable)) return ASN_CANT_CONVERT;
        relabel = true;
      }
      break;
    case VISIBLE:
      if (from == VISIBLE || from == PRINTABLE) {
        relabel = true;
      } else if (from == UTF8 || from == IA5) {
        if (!allBytes(value, visible)) return ASN_CANT_CONVERT;
        relabel = true;
      }
      break;
    case T61:
      relabel = from == PRINTABLE || from == T61;
      break;
    case UTF8:
      relabel = from == UTF8 || from == PRINTABLE || from == VISIBLE;
      break;
    case BMP:
    case UNIV:
      if (from == target) return 0;
      break;
  }
  if (relabel && is_present()) return set_codeset(target);
  NTXASNBuffer converted(get_secure());
  if (convert_to(target, converted) != 0) return ASN_CANT_CONVERT;
  int rc = set_value_uninterpreted(converted.get_storage(), converted.get_length());
  if (rc != 0) return rc;
  return set_codeset(target);
}

int NTXASNCharString::convert2IA5() { return convert_in_place(IA5); }
int NTXASNCharString::convert2printable() { return convert_in_place(PRINTABLE); }
int NTXASNCharString::convert2visible() { return convert_in_place(VISIBLE); }
int NTXASNCharString::convert2T61() { return convert_in_place(T61); }
int NTXASNCharString::convert2BMP() { return convert_in_place(BMP); }
int NTXASNCharString::convert2Univ() { return convert_in_place(UNIV); }
int NTXASNCharString::convert2UTF8() { return convert_in_place(UTF8); }
int NTXASNCharString::convert2IA5(NTXASNBuffer& out) const { return convert_to(IA5, out); }
int NTXASNCharString::convert2printable(NTXASNBuffer& out) const { return convert_to(PRINTABLE, out); }
int NTXASNCharString::convert2visible(NTXASNBuffer& out) const { return convert_to(VISIBLE, out); }
int NTXASNCharString::convert2T61(NTXASNBuffer& out) const { return convert_to(T61, out); }
int NTXASNCharString::convert2BMP(NTXASNBuffer& out) const { return convert_to(BMP, out); }
int NTXASNCharString::convert2Univ(NTXASNBuffer& out) const { return convert_to(UNIV, out); }
int NTXASNCharString::convert2UTF8(NTXASNBuffer& out) const { return convert_to(UTF8, out); }

int NTXASNCharString::get_value_C(NTXASNBuffer& out, char replacement) const {
  const unsigned mark = out.get_length();
  int rc = convert2IA5(out);
  if (rc != 0) return rc;
  unsigned char* p = out.get_storage();
  for (unsigned i = mark; i < out.get_length(); ++i) {
    if (p[i] < 0x80) continue;
    if (replacement == 0) {
      out.truncate(i);
      return ASN_CANT_CONVERT;
    }
    p[i] = static_cast<unsigned char>(replacement);
  }
  return 0;
}

int NTXASNCharString::set_value_C(const char* text) {
  const NTXASNCBuffer in = cursorOf(text);
  for (unsigned i = 0; i < in.length(); ++i)
    if (in[i] >= 0x80) return ASN_CANT_CONVERT;
  return set_value_IA5(in, true);
}

int NTXASNCharString::get_value_IA5(NTXASNBuffer& out) const { return convert2IA5(out); }

int NTXASNCharString::set_value_IA5(const char* text, bool convert) { return set_value_IA5(cursorOf(text), convert); }

int NTXASNCharString::set_value_IA5(const NTXASNCBuffer& text, bool convert) {
  if (!convert) return store_as(IA5, text);
  for (int pass = 0; pass < 2; ++pass) {
    auto wanted = [this, pass](unsigned cs) {
      return pass == 0 ? check_preferred_codeset(cs) : check_accepted_codeset(cs);
    };
    if (wanted(PRINTABLE) && allBytes(text, ntxasn_is_printable)) return set_value_printable(text);
    if (wanted(T61)) {
      NTXASNBuffer t(get_secure());
      if (ntxasn_IA52T61(text, t) == 0) return set_value_T61(t);
    }
    if (wanted(VISIBLE) && allBytes(text, visible)) return set_value_visible(text);
    if (wanted(IA5)) return store_as(IA5, text);
    if (wanted(BMP)) {
      NTXASNBuffer t(get_secure());
      if (const int rc = ntxasn_IA52BMP(text, t); rc != 0) return rc;
      return set_value_BMP(t);
    }
    if (wanted(UTF8)) {
      NTXASNBuffer t(get_secure());
      if (const int rc = ntxasn_IA52UTF8(text, t); rc != 0) return rc;
      return set_value_UTF8(t);
    }
    if (wanted(UNIV)) {
      NTXASNBuffer t(get_secure());
      if (const int rc = ntxasn_IA52U(text, t); rc != 0) return rc;
      return set_value_Univ(t);
    }
  }
  return ASN_CODESET_NOT_PERMITTED;
}

int NTXASNCharString::get_value_printable(NTXASNBuffer& out) const { return convert2printable(out); }
int NTXASNCharString::set_value_printable(const char* text) { return set_value_printable(cursorOf(text)); }
int NTXASNCharString::set_value_printable(const NTXASNCBuffer& text) { return store_as(PRINTABLE, text); }
int NTXASNCharString::get_value_visible(NTXASNBuffer& out) const { return convert2visible(out); }
int NTXASNCharString::set_value_visible(const char* text) { return set_value_visible(cursorOf(text)); }
int NTXASNCharString::set_value_visible(const NTXASNCBuffer& text) { return store_as(VISIBLE, text); }
int NTXASNCharString::get_value_T61(NTXASNBuffer& out) const { return convert2T61(out); }
int NTXASNCharString::set_value_T61(const char* text) { return set_value_T61(cursorOf(text)); }
int NTXASNCharString::set_value_T61(const NTXASNCBuffer& text) { return store_as(T61, text); }
int NTXASNCharString::get_value_BMP(NTXASNBuffer& out) const { return convert2BMP(out); }

int NTXASNCharString::set_value_BMP(const unsigned short* text) {
  if (!check_accepted_codeset(BMP)) return ASN_CODESET_NOT_PERMITTED;
  NTXASNBuffer b(get_secure());
  for (const unsigned short* p = text; p && *p; ++p) {
    int rc = b.append(static_cast<unsigned char>(*p >> 8));
    if (rc == 0) rc = b.append(static_cast<unsigned char>(*p));
    if (rc != 0) return rc;
  }
  return store_as(BMP, b);
}

int NTXASNCharString::set_value_BMP(const NTXASNCBuffer& text) { return store_as(BMP, text); }
int NTXASNCharString::get_value_Univ(NTXASNBuffer& out) const { return convert2Univ(out); }

int NTXASNCharString::set_value_Univ(const unsigned int* text) {
  if (!check_accepted_codeset(UNIV)) return ASN_CODESET_NOT_PERMITTED;
  NTXASNBuffer b(get_secure());
  for (const unsigned int* p = text; p && *p; ++p)
    for (int k = 3; k >= 0; --k)
      if (const int rc = b.append(static_cast<unsigned char>(*p >> (8 * k))); rc != 0) return rc;
  return store_as(UNIV, b);
}

int NTXASNCharString::set_value_Univ(const NTXASNCBuffer& text) { return store_as(UNIV, text); }
int NTXASNCharString::get_value_UTF8(NTXASNBuffer& out) const { return convert2UTF8(out); }
int NTXASNCharString::set_value_UTF8(const char* text) { return set_value_UTF8(cursorOf(text)); }
int NTXASNCharString::set_value_UTF8(const NTXASNCBuffer& text) { return store_as(UTF8, text); }

NTXASNUTF8String::NTXASNUTF8String(NTXASNSecurityType security) : NTXASNCharString(security) {
  set_codeset(UTF8);
}

NTXASNClassTest NTXASNUTF8String::getRTTI() const { return &NTXASNUTF8String::isSameClass; }

bool NTXASNUTF8String::isSameClass(const NTXASNObject& object) {
  return object.getRTTI() == &NTXASNUTF8String::isSameClass;
}

NTXASNTeletexString::NTXASNTeletexString(NTXASNSecurityType security) : NTXASNCharString(security) {
  set_codeset(T61);
}

NTXASNIA5String::NTXASNIA5String(NTXASNSecurityType security) : NTXASNCharString(security) { set_codeset(IA5); }

unsigned char NTXASNIA5String::toUpper(unsigned char c) {
  if ((c >= 0x61 && c <= 0x7A) || (c >= 0xE0 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFE))
    return static_cast<unsigned char>(c - 0x20);
  return c;
}

int NTXASNIA5String::compareCaseInsensitive(const NTXASNCBuffer& a, const NTXASNCBuffer& b) {
  return NTXASNLexicographicalCompare3Way(a.data(), a.length(), b.data(), b.length(),
                                          IA53WayCompareCaseInsensitive);
}

int NTXASNIA5String::compareCaseInsensitive(const NTXASNIA5String& a, const NTXASNIA5String& b) {
  NTXASNBuffer ta, tb;
  if (a.get_value_IA5(ta) != 0 || b.get_value_IA5(tb) != 0) return NTXASNObject::compare(a, b);
  return compareCaseInsensitive(static_cast<const NTXASNCBuffer&>(ta), static_cast<const NTXASNCBuffer&>(tb));
}

NTXASNPrintableString::NTXASNPrintableString(NTXASNSecurityType security) : NTXASNIA5String(security) {
  set_codeset(PRINTABLE);
}

NTXASNVisibleString::NTXASNVisibleString(NTXASNSecurityType security) : NTXASNIA5String(security) {
  set_codeset(VISIBLE);
}

NTXASNUniversalString::NTXASNUniversalString(NTXASNSecurityType security) : NTXASNCharString(security) {
  set_codeset(UNIV);
}

unsigned int NTXASNUniversalString::toUpper(unsigned int c) { return c <= 0xFFFF ? NTXASNBMPString::toUpper(c) : c; }

NTXASNBMPString::NTXASNBMPString(NTXASNSecurityType security) : NTXASNCharString(security) { set_codeset(BMP); }

unsigned int NTXASNBMPString::toUpper(unsigned int c) {
  if (c == 0xFF) return 0x178;
  if (c < 0x100) return NTXASNIA5String::toUpper(static_cast<unsigned char>(c));
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~1u;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
  return c;
}

NTXASNDirectoryString::NTXASNDirectoryString(NTXASNSecurityType security) : NTXASNCharString(security) {}

bool NTXASNDirectoryString::check_accepted_codeset(unsigned codeset) const {
  return codeset == PRINTABLE || codeset == VISIBLE || codeset == T61 || codeset == UNIV || codeset == BMP ||
         codeset == IA5 || codeset == UTF8;
}

bool NTXASNDirectoryString::check_preferred_codeset(unsigned codeset) const {
  return codeset == PRINTABLE || codeset == T61 || codeset == UNIV || codeset == UTF8;
}

bool NTXASNDirectoryString::check_type(unsigned tag, int cls) const {
  if (cls != d_class) return false;
  return tag == PRINTABLE || tag == T61 || tag == BMP || tag == UNIV || tag == UTF8 || tag == IA5;
}

int NTXASNDirectoryString::normalize() {
  if (!is_present() && !is_defaultable()) return ASN_VALUE_NOT_SET;
  static const unsigned kOrder[] = {PRINTABLE, T61, VISIBLE, IA5, UTF8, BMP};
  for (unsigned cs : kOrder)
    if (check_preferred_codeset(cs) && convert_in_place(cs) == 0) return 0;
  if (check_preferred_codeset(UNIV)) return convert2Univ();
  static const unsigned kAny[] = {PRINTABLE, T61, VISIBLE, IA5, UTF8, BMP};
  for (unsigned cs : kAny)
    if (convert_in_place(cs) == 0) return 0;
  return convert2Univ();
}
