#include "kit/keymgmt/ntxkmdn.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "kit/core/asn1/names/ntxasnava.h"
#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxbuffer.h"

#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/keymgmt/ntxkmrfc1485.h"

namespace {

struct TagText {
  int tag;
  const char* text;
};
constexpr TagText kTags[] = {{KM_DN_CN, "CN"}, {KM_DN_C, "C"},   {KM_DN_L, "L"},       {KM_DN_ST, "ST"}, {KM_DN_O, "O"},
                             {KM_DN_OU, "OU"}, {KM_DN_PC, "PC"}, {KM_DN_MAIL, "MAIL"}, {KM_DN_DC, "DC"}};

// The sum of the field lengths that stops a composition.
constexpr std::size_t kFieldLimit = 924;

void append(const char* value, int tag, char* text, const char* separator) {
  if (!text) throw NTXKM_ERR_NULL_PARAMETER;
  if (KMCMS_IsEmptyString(value)) return;
  char* tagText = KMCMS_GetDNNameFieldTag(tag);
  if (!tagText) throw NTXKM_ERR_DN_TAG_NULL;
  char* quoted = nullptr;
  try {
    MakeRFC1485String(value, static_cast<int>(std::strlen(value)), &quoted);
  } catch (...) {
    ntx_free(tagText, nullptr);
    throw;
  }
  const std::size_t used = std::strlen(text);
  const std::size_t add = std::strlen(separator) + std::strlen(tagText) + std::strlen(quoted);
  const bool fits = used + add < KM_DN_TEXT_SIZE;
  if (fits) {
    std::strcat(text, separator);
    std::strcat(text, tagText);
    std::strcat(text, quoted);
  }
  ntx_free(tagText, nullptr);
  ntx_free(quoted, nullptr);
  // Never past the buffer: separators, tags and quotes count too.
  if (!fits) throw NTXKM_ERR_NUMBER_SIZE;
}

}  // namespace

bool KMCMS_IsEmptyString(const char* text) {
  if (!text) return true;
  for (; *text; ++text)
    if (*text != ' ') return false;
  return true;
}

char* KMCMS_GetDNNameFieldTag(int tag) {
  KM_SCOPE("KMCMS_GetDNNameFieldTag()");
  for (const TagText& t : kTags)
    if (t.tag == tag) return ntx_strdup(t.text, nullptr);
  return nullptr;
}

void KMCMS_AppendRFC2253String(const char* value, int tag, char* text, bool separator) {
  KM_SCOPE("KMCMS_AppendRFC2253String()");
  append(value, tag, text, separator ? "," : "");
}

void KMCMS_AppendRFC1485String(const char* value, int tag, char* text, bool separator) {
  KM_SCOPE("KMCMS_AppendRFC1485String()");
  append(value, tag, text, separator ? ", " : "");
}

void KMCMS_GetOUArray(std::vector<std::string>& values, const char* text) {
  KM_SCOPE("KMCMS_GetOUArray()");
  if (!text) return;
  std::string current;
  bool escaped = false;
  for (const char* p = text; *p; ++p) {
    if (escaped) {
      if (*p != ',' && *p != '\\') current += '\\';
      current += *p;
      escaped = false;
    } else if (*p == '\\') {
      escaped = true;
    } else if (*p == ',') {
      values.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) values.push_back(current);
}

int KMCMS_ConvertDNItemTo2253String(const _ntxkm_dnitem* item, char** out) {
  KM_SCOPE("KMCMS_ConvertDNItemTo2253String()");
  if (!item || !out) return NTXKM_ERR_NULL_PARAMETER;
  *out = nullptr;
  if (KMCMS_IsEmptyString(item->commonName)) return NTXKM_ERR_DN_CN_NULL;
  std::size_t sum = 0;
  for (const char* f : {item->commonName, item->orgUnit, item->organization, item->locality, item->stateOrProvince,
                        item->postalCode, item->country, item->email, item->domainComponent})
    if (!KMCMS_IsEmptyString(f)) sum += std::strlen(f);
  if (sum >= kFieldLimit) return NTXKM_ERR_NUMBER_SIZE;
  char text[KM_DN_TEXT_SIZE];
  std::memset(text, 0, sizeof text);
  try {
    KMCMS_AppendRFC2253String(item->commonName, KM_DN_CN, text, false);
    std::vector<std::string> units;
    KMCMS_GetOUArray(units, item->orgUnit);
    for (const std::string& u : units) KMCMS_AppendRFC2253String(u.c_str(), KM_DN_OU, text, true);
    KMCMS_AppendRFC2253String(item->organization, KM_DN_O, text, true);
    KMCMS_AppendRFC2253String(item->locality, KM_DN_L, text, true);
    KMCMS_AppendRFC2253String(item->stateOrProvince, KM_DN_ST, text, true);
    KMCMS_AppendRFC2253String(item->postalCode, KM_DN_PC, text, true);
    KMCMS_AppendRFC2253String(item->country, KM_DN_C, text, true);
    KMCMS_AppendRFC2253String(item->email, KM_DN_MAIL, text, true);
    std::vector<std::string> components;
    KMCMS_GetOUArray(components, item->domainComponent);
    for (const std::string& c : components) KMCMS_AppendRFC2253String(c.c_str(), KM_DN_DC, text, true);
    char* copy = ntx_strdup(text, nullptr);
    if (!copy) return NTXKM_ERR_MEMORY_ALLOCATE;
    *out = copy;
    return NTXKM_OK;
  } catch (int code) {
    return code == NTXKM_ERR_DN_TAG_NULL || code == NTXKM_ERR_NUMBER_SIZE ? code : NTXKM_ERR_INVALID_DN_INPUT;
  } catch (const NTXException& e) {
    return KMCMS_GetErrorCode(e);
  }
}

// ---- Decomposition ----

namespace {

std::string asText(const NTXASNBuffer& b) {
  if (!b.get_length() || !b.get_storage()) return std::string();
  return std::string(reinterpret_cast<const char*>(b.get_storage()), b.get_length());
}

std::string hex(const unsigned char* p, unsigned n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

char* copyOrThrow(const std::string& s) {
  char* c = ntx_strdup(s.c_str(), nullptr);
  if (!c) throw std::bad_alloc();
  return c;
}

// Character sets by universal tag.
constexpr unsigned kUTF8 = 12, kPrintable = 19, kT61 = 20, kIA5 = 22;

}  // namespace

void KMCMS_GetAsString(NTXString& result, const NTXASNBuffer& bytes) {
  result = NTXString(asText(bytes).c_str());
}

void KMCMS_GetAsString(NTXString& result, const NTXASNCharString& value, bool printableOnly) {
  KM_SCOPE("KMCMS_GetAsString()");
  const unsigned set = value.get_codeset();
  NTXASNBuffer out(NTXASN_ORDINARY);
  int rc = 0;
  if (printableOnly && set != kPrintable) {
    result = NTXString("");
    return;
  }
  switch (set) {
    case kUTF8: rc = value.get_value_UTF8(out); break;
    case kPrintable: rc = value.get_value_printable(out); break;
    case kT61: rc = value.get_value_T61(out); break;
    case kIA5: rc = value.get_value_IA5(out); break;
    default: {
      NTXASNBuffer der(NTXASN_ORDINARY);
      rc = value.write(der);
      if (rc) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
      result = NTXString(hex(der.get_storage(), der.get_length()).c_str());
      return;
    }
  }
  if (rc) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
  result = NTXString(asText(out).c_str());
}

void KMCMS_GetDNString(NTXString& result, const NTXASNx500Name& name, const unsigned* oidArcs, unsigned oidArcCount,
                       bool printableOnly) {
  KM_SCOPE("KMCMS_GetDNString()");
  std::string text;
  int lastRdn = -1;
  const int rdns = name.get_child_count();
  for (int r = 0; r < rdns; ++r) {
    const NTXASNRDN* rdn = name.get_element(static_cast<unsigned>(r));
    if (!rdn) continue;
    const int avas = rdn->get_child_count();
    for (int a = 0; a < avas; ++a) {
      const NTXASNAVA* ava = rdn->get_element(static_cast<unsigned>(a));
      if (!ava || !ava->type.is_equal(oidArcs, oidArcCount)) continue;
      NTXASNBuffer der(NTXASN_ORDINARY);
      if (int rc = ava->value.write(der)) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
      NTXASNDirectoryString value;
      NTXASNCBuffer cursor(der.get_storage(), der.get_length());
      if (int rc = value.read(cursor)) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
      NTXString one;
      KMCMS_GetAsString(one, value, printableOnly);
      if (printableOnly) {
        if (one.length()) {
          result = one;
          return;
        }
        continue;
      }
      if (!text.empty()) text += lastRdn == r ? " + " : ", ";
      text.append(one.c_str(), one.length());
      lastRdn = r;
    }
  }
  result = NTXString(text.c_str());
}

void KMCMS_TakeApartDN(const NTXASNx500Name& name, char** commonName, char** country, char** locality,
                       char** stateOrProvince, char** organization, char** orgUnit, char** postalCode, char** email,
                       char** domainComponent, bool printableOnly) {
  KM_SCOPE("KMCMS_TakeApartDN()");
  const struct {
    const unsigned* arcs;
    unsigned count;
    char** out;
  } parts[] = {
      {NTXASNOID::VALUE_CommonName, 4, commonName},
      {NTXASNOID::VALUE_CountryName, 4, country},
      {NTXASNOID::VALUE_LocalityName, 4, locality},
      {NTXASNOID::VALUE_StateOrProvinceName, 4, stateOrProvince},
      {NTXASNOID::VALUE_PostalCode, 4, postalCode},
      {NTXASNOID::VALUE_EmailAddress, 7, email},
      {NTXASNOID::VALUE_DomainComponent, 7, domainComponent},
      {NTXASNOID::VALUE_OrganizationName, 4, organization},
      {NTXASNOID::VALUE_OrganizationUnitName, 4, orgUnit},
  };
  for (const auto& p : parts) {
    if (!p.out) continue;
    NTXString text;
    KMCMS_GetDNString(text, name, p.arcs, p.count, printableOnly);
    if (text.length()) *p.out = copyOrThrow(std::string(text.c_str(), text.length()));
  }
}

_ntxkm_dnitem* KMCMS_GetDNFromAsnName(const NTXASNx500Name& name) {
  KM_SCOPE("KMCMS_GetDNFromAsnName()");
  _ntxkm_dnitem* item = static_cast<_ntxkm_dnitem*>(ntx_malloc(sizeof(_ntxkm_dnitem), nullptr));
  if (!item) throw std::bad_alloc();
  NTXKM_InitDNItem(&item);
  try {
    const NTXBuffer der = NTXASNUtility::getDEREncoding(name);
    if (der.getLength()) {
      item->der = static_cast<unsigned char*>(ntx_malloc(der.getLength(), nullptr));
      if (!item->der) throw std::bad_alloc();
      std::memcpy(item->der, der.getValue(), der.getLength());
      item->derLength = der.getLength();
    }
    KMCMS_TakeApartDN(name, &item->commonName, &item->country, &item->locality, &item->stateOrProvince,
                      &item->organization, &item->orgUnit, &item->postalCode, &item->email, &item->domainComponent,
                      false);
  } catch (...) {
    NTXKM_FreeDNItem(item);
    throw;
  }
  return item;
}

char* KMCMS_GetOIDString(const NTXASNObjectID& oid) {
  KM_SCOPE("KMCMS_GetOIDString()");
  NTXASNBuffer out(NTXASN_ORDINARY);
  if (int rc = oid.display(out)) throw NTXASNException(NTX_SRC, __LINE__, rc, "");
  NTXString text;
  KMCMS_GetAsString(text, out);
  return copyOrThrow(std::string(text.c_str(), text.length()));
}

char* KMCMS_GetOIDNameString(const NTXASNObjectID& oid) {
  KM_SCOPE("KMCMS_GetOIDNameString()");
  NTXASNBuffer out(NTXASN_ORDINARY);
  if (oid.display_name(out) != 0) return KMCMS_GetOIDString(oid);
  NTXString text;
  KMCMS_GetAsString(text, out);
  return copyOrThrow(std::string(text.c_str(), text.length()));
}

char* KMCMS_ExtractBMPString(const NTXASNCharString& value) {
  KM_SCOPE("KMCMS_ExtractBMPString()");
  NTXASNBuffer out(NTXASN_ORDINARY);
  if (value.get_value_UTF8(out) != 0) return nullptr;
  char* text = static_cast<char*>(ntx_calloc(out.get_length() + 1, 1, nullptr));
  if (!text) throw std::bad_alloc();
  std::memcpy(text, out.get_storage(), out.get_length());
  return text;
}

namespace {

// The contents of one DER element: all bytes after its header, or null.
char* contents(const NTXBuffer& tlv, bool printable) {
  const unsigned n = tlv.getLength();
  const unsigned char* p = tlv.getValue();
  if (n < 3 || !p) return nullptr;
  const unsigned header = p[1] <= 0x80 ? 2 : static_cast<unsigned>(p[1]) - 126;
  if (header >= n) return nullptr;
  char* text = static_cast<char*>(ntx_calloc(n - header + 1, 1, nullptr));
  if (!text) throw std::bad_alloc();
  for (unsigned i = header; i < n; ++i) {
    const unsigned char c = p[i];
    const bool ok = printable ? (std::isalnum(c) || std::strchr(" '()+,-./:=?@", c)) && c : c != 0;
    if (!ok) {
      ntx_free(text, nullptr);
      return nullptr;
    }
    text[i - header] = static_cast<char>(c);
  }
  return text;
}

}  // namespace

char* KMCMS_ExtractPrintableString(const NTXBuffer& tlv) {
  KM_SCOPE("KMCMS_ExtractPrintableString()");
  return contents(tlv, true);
}

char* KMCMS_ExtractValueString(const NTXBuffer& tlv) {
  KM_SCOPE("KMCMS_ExtractValueString()");
  return contents(tlv, false);
}

void KMCMS_AppendString(char** text, const char* add) {
  KM_SCOPE("KMCMS_AppendString()");
  if (!text || !add) return;
  if (!*text) {
    *text = ntx_strdup(add, nullptr);
    return;
  }
  const std::size_t have = std::strlen(*text);
  char* bigger = static_cast<char*>(ntx_realloc(*text, have + std::strlen(add) + 2, nullptr));
  if (!bigger) {
    ntx_free(*text, nullptr);
    *text = nullptr;
    return;
  }
  bigger[have] = '\n';
  std::strcpy(bigger + have + 1, add);
  *text = bigger;
}
