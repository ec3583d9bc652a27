// The BER decoder over a received element's content: the formats the library reads
// messages, entries, attributes, values, URL lists and controls with.  Every letter
// either fails or stays inside the element; a set of values read with [V] keeps the
// bytes it was given.  The elements of a SET or SEQUENCE walked one by one (first, then
// next while there is one) each move the reader forward and keep it inside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/ldap/libraries/libldap/ldap-int.h"

namespace {

BerElement Over(const uint8_t* data, size_t size) {
  BerElement b;
  memset(&b, 0, sizeof b);
  b.ber_buf = b.ber_ptr = const_cast<unsigned char*>(data);
  b.ber_end = b.ber_buf + size;
  b.ber_tag = FBER_TAG_NONE;
  b.ber_options = FBER_OPT_FBER;
  return b;
}

void Within(const BerElement& b, const uint8_t* data, size_t size) {
  if (b.ber_ptr < data || b.ber_ptr > data + size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  {
    BerElement b = Over(data, size);
    int code = 0;
    char *m = nullptr, *t = nullptr;
    fber_scanf(&b, "{iaa", &code, &m, &t);
    Within(b, data, size);
    free(m);
    free(t);
    char** urls = nullptr;
    fber_scanf(&b, "{v}", &urls);
    Within(b, data, size);
    ldap_value_free(urls);
    LDAPControl** ctrls = nullptr;
    get_ctrls_from_ber(&b, &ctrls);
    Within(b, data, size);
    ldap_controls_free(ctrls);
  }
  {
    BerElement b = Over(data, size);
    char name[401];
    unsigned long n = sizeof name;
    if (fber_scanf(&b, "{x{{s", name, &n) != -1) {
      if (n >= sizeof name || strlen(name) > n) __builtin_trap();
      berval** vals = nullptr;
      fber_scanf(&b, "[V]", &vals);
      for (int i = 0; vals && vals[i]; ++i) {
        const char* v = vals[i]->bv_val;
        if (vals[i]->bv_len > size || v[vals[i]->bv_len] != 0) __builtin_trap();
        if (vals[i]->bv_len && !memmem(data, size, v, vals[i]->bv_len)) __builtin_trap();
      }
      ldap_value_free_len(vals);
    }
    Within(b, data, size);
  }
  {
    BerElement b = Over(data, size);
    int i = 0, t = 0;
    unsigned long l = 0;
    char* bits = nullptr;
    unsigned long nbits = 0;
    berval bv{0, nullptr};
    berval* o = nullptr;
    fber_scanf(&b, "tl{ie}nx", &t, &l, &i, &i);
    fber_scanf(&b, "[B", &bits, &nbits);
    fber_scanf(&b, "oO", &bv, &o);
    Within(b, data, size);
    free(bits);
    free(bv.bv_val);
    if (o) free(o->bv_val);
    free(o);
  }
  {
    BerElement b = Over(data, size);
    unsigned long len = 0;
    unsigned char* end = nullptr;
    if (fber_first_element(&b, &len, &end) >= 0) {
      if (end < b.ber_ptr || end > b.ber_end) __builtin_trap();
      do {
        const unsigned char* before = b.ber_ptr;
        if (fber_scanf(&b, "x") == -1) break;
        Within(b, data, size);
        if (b.ber_ptr <= before) __builtin_trap();
      } while (fber_next_element(&b, end));
    }
    Within(b, data, size);
  }
  return 0;
}
