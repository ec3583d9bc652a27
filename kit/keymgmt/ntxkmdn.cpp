#include "kit/keymgmt/ntxkmdn.h"

#include <cstring>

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
