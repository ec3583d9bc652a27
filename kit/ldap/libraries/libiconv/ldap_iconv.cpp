// The front end: a handle converts between UTF-8 (or 16-bit big-endian Unicode, named
// "UCS-2") and one other code set through the code-set services.  A target name with the
// suffix "@path=yes" names the same code set.  Conversions are resumable: a character cut
// at the end of a piece stays in the input for the next piece.
#include "kit/ldap/libraries/libiconv/ldap_iconv.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "scanner/logging/kivo/src/pur/pur.h"

struct ldap_iconv_handle {
  char* source;
  char* target;
  uc_ch_t* cs;  // may be null: the services' default converter
  int to_utf8;  // target is UTF-8
  int ucs2;     // the other side is "UCS-2"
  int width;    // unit width of the UCS-2 side
};

namespace {

std::string Plain(const char* name) {
  std::string s(name ? name : "");
  size_t at = s.find("@path=yes");
  if (at != std::string::npos) s.erase(at);
  return s;
}

bool IsUtf8(const std::string& s) { return strcasecmp(s.c_str(), "UTF-8") == 0; }
bool IsUcs2(const std::string& s) { return strcasecmp(s.c_str(), "UCS-2") == 0; }

}  // namespace

extern "C" int ldap_iconv_open(ldap_iconv_handle** handle, const char* target, const char* source) {
  if (*handle) return 0;
  if (strcmp(target, source) == 0) return 0;
  ldap_iconv_handle* h = static_cast<ldap_iconv_handle*>(calloc(1, sizeof *h));
  if (!h) return 82;
  h->source = strdup(source);
  h->target = strdup(target);
  if (!h->source || !h->target) {
    free(h->source);
    free(h->target);
    free(h);
    return 82;
  }
  std::string t = Plain(target), s = Plain(source);
  h->width = 2;
  if (IsUcs2(t) || IsUcs2(s)) {
    h->ucs2 = 1;
    h->to_utf8 = IsUcs2(t);
    h->cs = pur_cs_new((IsUcs2(t) ? s : t).c_str());
  } else {
    h->to_utf8 = IsUtf8(t);
    h->cs = pur_cs_new((h->to_utf8 ? s : t).c_str());
  }
  *handle = h;
  return 0;
}

extern "C" void ldap_iconv_set_unit_width(ldap_iconv_handle* h, int width) {
  if (h) h->width = width >= 2 && width <= 4 ? width : 2;
}

extern "C" int ldap_iconv(ldap_iconv_handle* h, const char** in, size_t* in_left, char** out, size_t* out_left) {
  if (!h->ucs2) {
    if (h->to_utf8)
      pur_to_utf8_r(h->cs, in, in_left, out, out_left);
    else
      pur_from_utf8_r(h->cs, in, in_left, out, out_left);
    return 0;
  }
  if (h->to_utf8) {
    // local -> big-endian 16-bit units
    size_t units = *out_left / 2;
    pur_wchar_t* buf = static_cast<pur_wchar_t*>(malloc((units ? units : 1) * sizeof(pur_wchar_t)));
    if (!buf) return 0;
    pur_wchar_t* w = buf;
    size_t left = units;
    pur_to_ucs2_r(h->cs, in, in_left, &w, &left);
    size_t made = (size_t)(w - buf);
    for (size_t i = 0; i < made; ++i) {
      (*out)[2 * i] = (char)(buf[i] >> 8);
      (*out)[2 * i + 1] = (char)(buf[i] & 0xFF);
    }
    *out += 2 * made;
    *out_left -= 2 * made;
    free(buf);
    return 0;
  }
  // big-endian units of h->width bytes -> local; values beyond 16 bits become '?'
  size_t n = *in_left / (size_t)h->width;
  pur_wchar_t* buf = static_cast<pur_wchar_t*>(malloc((n ? n : 1) * sizeof(pur_wchar_t)));
  if (!buf) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*in);
  for (size_t i = 0; i < n; ++i) {
    unsigned long v = 0;
    for (int k = 0; k < h->width; ++k) v = (v << 8) | p[i * (size_t)h->width + (size_t)k];
    buf[i] = v > 0xFFFF ? (pur_wchar_t)'?' : (pur_wchar_t)v;
  }
  const pur_wchar_t* r = buf;
  size_t rl = n;
  pur_from_ucs2_r(h->cs, &r, &rl, out, out_left);
  pur_from_ucs2_r(h->cs, nullptr, nullptr, out, out_left);
  size_t used = (n - rl) * (size_t)h->width;
  *in += used;
  *in_left -= used;
  free(buf);
  return 0;
}

extern "C" void ldap_iconv_close(ldap_iconv_handle* h) {
  if (!h) return;
  free(h->source);
  free(h->target);
  pur_cs_free(h->cs);
  free(h);
}

extern "C" int ldap_cs_os_name(char* buffer, size_t size) { return pur_os_cs_name(buffer, size); }

extern "C" int ldap_cs_table_name(const char* name, char* buffer, size_t size) {
  return get_table_name(name, buffer, size);
}
