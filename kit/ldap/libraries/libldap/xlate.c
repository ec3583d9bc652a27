/* Code-page translation between the local code page and UTF-8: the local code page, one
 * cached handle per direction and mode, the buffer-level entry points the codec calls,
 * and the Unicode mode's own UTF-8 routines.  Every conversion holds the translation
 * lock from the handle set-up to its end. */
#include <errno.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "kit/ldap/libraries/libiconv/ldap_iconv.h"
#include "kit/ldap/libraries/libldap/ldap-int.h"

/* Converts buffers between the local code page and UTF-8 and hands the caller a new heap buffer.
   xlate_entry allocates the room, ldap_xlate_dispatch picks the mode and direction under the
   translation lock, ldap_init_iconv opens or reuses the handle, and ldap_iconv_chunked feeds it
   the bytes. In Unicode mode the text passes through fixed-width big-endian units, which the two
   convert functions here turn to and from UTF-8. The locale and code page are set up by the first
   conversion if nothing has done so before; after that, a new set-up makes the handles reopen. */
static char* saved_locale = NULL;
static char* local_codepage = NULL;
/* Set to 1 by each code-page set-up and cleared by ldap_init_iconv, one flag per direction, so
   that a direction reopens its handle at its next conversion. */
static int reset_to_utf8 = 0;
static int reset_to_local = 0;
static ldap_iconv_handle* h_to_utf8 = NULL;
static ldap_iconv_handle* h_to_local = NULL;
static ldap_iconv_handle* h_to_ucs2 = NULL;
static ldap_iconv_handle* h_from_ucs2 = NULL;
/* Guards the setlocale calls that change the locale, and saved_locale. A first conversion takes it
   while it already holds the translation lock, so code that holds this lock must not start a
   conversion. */
static pthread_mutex_t locale_lock = PTHREAD_MUTEX_INITIALIZER;

char* ldap_get_iconv_compliant_codepage(const char* name) { return strdup(name && *name ? name : "ISO8859-1"); }

char* ldap_get_default_locale_path(void) { return strdup("/usr/lib/locale"); }

/* On glibc a set LOCPATH hides the locale archive, so the step that would put the default
 * locale folder in front of LOCPATH changes nothing here; only its copy can fail. */
int ldap_set_locpath(void) {
  char* path = ldap_get_default_locale_path();
  if (!path) return LDAP_LOCAL_ERROR;
  free(path);
  return 0;
}

char* ldap_nl_langinfo(void) {
  /* One zeroed byte more than the size passed on, so a name that fills all 32 bytes still ends in
     a NUL. */
  char* buf = calloc(1, 33);
  if (!buf) return NULL;
  pthread_mutex_lock(&locale_lock);
  ldap_cs_os_name(buf, 32);
  pthread_mutex_unlock(&locale_lock);
  return buf;
}

char* ldap_get_locale(void) {
  const char* l = setlocale(LC_ALL, NULL);
  return l ? strdup(l) : NULL;
}

char* ldap_get_iconv_local_codepage(void) { return local_codepage ? strdup(local_codepage) : NULL; }

int ldap_set_iconv_local_codepage(void* unused) {
  (void)unused;
  int rc = ldap_set_locpath();
  if (rc == 0) {
    /* The environment variable wins over the code page of the current locale. Both sources give a
       heap string, which is freed below once it has been copied or found unneeded. */
    char* name = ldap_getenv_path("LDAP_CODEPAGE");
    if (!name) name = ldap_nl_langinfo();
    if (!name) {
      rc = LDAP_PARAM_ERROR;
    } else if (local_codepage) {
      free(name);  /* the code page of the first set-up is kept */
    } else {
      char* copy = ldap_get_iconv_compliant_codepage(name);
      free(name);
      if (!copy) {
        LDAP_TRACE(LDAP_TRC_CALL,
                   "ldap_set_iconv_local_codepage: Error in                ldap_get_iconv_compliant_codepage - "
                   "returned NULL\n");
        rc = LDAP_NO_MEMORY;
      } else {
        local_codepage = copy;
      }
    }
  }
  /* Raised even when the code page was kept or the set-up failed, so both directions pass through
     ldap_init_iconv's full path next time. */
  reset_to_utf8 = reset_to_local = 1;
  return rc;
}

int ldap_set_locale(const char* locale) {
  int rc = ldap_set_locpath();
  if (rc != 0) return rc;
  int locked = pthread_mutex_lock(&locale_lock);
  if (locked != 0) {
    LDAP_TRACE(LDAP_TRC_ERROR, "Error in pthread_mutex_lock at File %s, Line %d, errno %d\n", __FILE__, __LINE__,
               locked);
    return LDAP_MUTEX_ERROR;
  }
  errno = 0;
  const char* got = setlocale(LC_ALL, locale);
  /* Saved at once, because the trace call below may change errno. */
  int failure = errno;
  if (!got) {
    LDAP_TRACE(LDAP_TRC_ERROR, "ldap_set_locale: setlocale returned error,             errno = %d\n", failure);
    pthread_mutex_unlock(&locale_lock);
    return LDAP_LOCAL_ERROR;
  }
  /* The string setlocale returns may be overwritten by a later call, so a copy is kept. If the
     copy fails, the new locale is in force but saved_locale still holds the former name. */
  char* copy = strdup(got);
  if (copy) {
    free(saved_locale);
    saved_locale = copy;
  }
  /* The lock must be released before the code page is set up: ldap_nl_langinfo takes the same
     non-recursive mutex and would wait on itself. */
  pthread_mutex_unlock(&locale_lock);
  if (!copy) return LDAP_NO_MEMORY;
  return ldap_set_iconv_local_codepage(NULL);
}

static int ldap_init_iconv(ldap_iconv_handle** handle, const char* name, int to_name, int* reset) {
  /* The usual path: an open handle with no reset pending is reused as it is. */
  if (*handle && *reset == 0) return 0;
  if (!saved_locale || !local_codepage) {
    /* An empty locale name makes setlocale take the locale from the environment. These calls also
       raise *reset, which the code below then acts on. */
    if (ldap_set_locale("") != 0 || ldap_set_iconv_local_codepage(NULL) != 0) return LDAP_LOCAL_ERROR;
  }
  if (!*handle) ldap_set_locpath();
  if (*reset == 1) {
    /* The old handle is closed and cleared before the new one is opened, so a failure further down
       leaves no pointer to a closed handle. */
    ldap_iconv_close(*handle);
    *handle = NULL;
  }
  char* p = strdup(local_codepage);
  if (!p) return LDAP_NO_MEMORY;
  *reset = 0;
  int rc = 0;
  char* target = NULL;
  /* The source is the side converted from, also with the backslash switch: with the local
   * code page on both sides a UCS-2-to-local handle would name no UCS-2 side and read its
   * units as UTF-8. */
  const char* source = to_name ? p : name;
  char* backslash = ldap_getenv("LDAP_BACKSLASH");
  if (backslash && (strcmp(backslash, "YES") == 0 || strcmp(backslash, "yes") == 0)) {
    /* The suffix goes on the target side only. For "UTF-8" the room is 5 + 16 = 21 bytes, and
       "UTF-8@path=yes" needs 15 with its NUL. */
    const char* base = to_name ? name : p;
    int n = (int)strlen(base) + 16;
    target = malloc((size_t)n);
    if (target)
      trv_snprintf(target, n, "%s%s", base, "@path=yes");
    else
      rc = LDAP_NO_MEMORY;
  }
  if (rc == 0) {
    const char* t = target ? target : (to_name ? name : p);
    rc = ldap_iconv_open(handle, t, source);
    if (rc != 0) LDAP_TRACE(LDAP_TRC_XLATE, "ldap_iconv_open(%s, %s) failed\n", t, source);
  }
  free(target);
  free(backslash);
  free(p);
  return rc;
}

static int ldap_iconv_chunked(ldap_iconv_handle* h, const char** in, size_t* in_left, char** out, size_t* out_left) {
  /* Without a handle the bytes are copied unchanged. Input beyond the output room is dropped, yet
     all of it is reported as consumed. */
  if (!h) {
    size_t n = *in_left <= *out_left ? *in_left : *out_left;
    memcpy(*out, *in, n);
    *out += n;
    *out_left -= n;
    *in += *in_left;
    *in_left = 0;
    return 0;
  }
  while (*in_left > 0) {
    /* Input goes in pieces of at most 2000 bytes, so 4500 bytes take 2000, 2000 and 500 when each
       piece is fully used. Bytes left at the end of a piece are counted again in *in_left, so a
       character cut by the boundary starts the next piece. */
    size_t piece = *in_left < 2000 ? *in_left : 2000;
    size_t rest = *in_left - piece;
    size_t left = piece;
    ldap_iconv(h, in, &left, out, out_left);
    /* Without this branch a piece that can't be converted would be offered again for ever. */
    if (left == piece) {
      /* no progress (an incomplete character at the end, or no room): dropped */
      *in += left;
      left = 0;
      /* With no room left, the remaining input is given up too, which ends the loop. */
      if (*out_left == 0) {
        *in += rest;
        rest = 0;
      }
    }
    *in_left = rest + left;
  }
  return 0;
}

int convert_UniCodetoUTF8(const unsigned char* data, unsigned long length, int width, unsigned char** out,
                          unsigned long* out_length) {
  *out = NULL;
  *out_length = 0;
  /* The input must consist of whole units; a 5-byte input with a width of 2 is refused before
     anything is allocated. */
  if (width <= 0 || length % (unsigned long)width != 0) return LDAP_ENCODING_ERROR;
  /* at most 7 bytes per unit: one buffer of that size takes the whole result */
  unsigned long cap = (length / (unsigned long)width) * 7 + 1;
  unsigned char* buf = malloc(cap);
  if (!buf) return LDAP_NO_MEMORY;
  unsigned long n = 0;
  for (unsigned long i = 0; i < length; i += (unsigned long)width) {
    uint64_t v = 0;
    /* Units are read most significant byte first, and only their low 32 bits are kept. */
    for (int k = 0; k < width; ++k) v = (v << 8) | data[i + (unsigned long)k];
    v &= 0xFFFFFFFFu;
    if (v < 0x80) {
      buf[n++] = (unsigned char)v;
    } else if (v < 0x800) {
      buf[n++] = (unsigned char)(0xC0 | (v >> 6));
      buf[n++] = (unsigned char)(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
      /* For example, the unit 20 AC gives 0x20AC and comes out as E2 82 AC. Two-byte units never
         get beyond this branch. */
      buf[n++] = (unsigned char)(0xE0 | (v >> 12));
      buf[n++] = (unsigned char)(0x80 | ((v >> 6) & 0x3F));
      buf[n++] = (unsigned char)(0x80 | (v & 0x3F));
    } else if (v < 0x200000) {
      buf[n++] = (unsigned char)(0xF0 | (v >> 18));
      for (int s = 12; s >= 0; s -= 6) buf[n++] = (unsigned char)(0x80 | ((v >> s) & 0x3F));
    } else if (v < 0x4000000) {
      buf[n++] = (unsigned char)(0xF8 | (v >> 24));
      for (int s = 18; s >= 0; s -= 6) buf[n++] = (unsigned char)(0x80 | ((v >> s) & 0x3F));
    } else if (v < 0x80000000u) {
      buf[n++] = (unsigned char)(0xFC | (v >> 30));
      for (int s = 24; s >= 0; s -= 6) buf[n++] = (unsigned char)(0x80 | ((v >> s) & 0x3F));
    } else {
      /* Values with the top bit set take seven bytes: the lead byte carries no value bits, the
         second carries the top two, and the last five carry six each, 32 in all. */
      buf[n++] = 0xFE;
      buf[n++] = (unsigned char)(0x80 | ((v >> 30) & 0x3));
      for (int s = 24; s >= 0; s -= 6) buf[n++] = (unsigned char)(0x80 | ((v >> s) & 0x3F));
    }
  }
  *out = buf;
  *out_length = n;
  return 0;
}

int convert_UTF8toUniCode(const unsigned char* data, unsigned long length, unsigned char** out,
                          unsigned long* out_length, int* width) {
  *width = 0;
  *out = NULL;
  *out_length = 0;
  /* Each character takes at least one input byte, so one slot per byte is enough; the minimum of
     one avoids a zero-size request. */
  uint32_t* vals = malloc(sizeof *vals * (length ? length : 1));
  if (!vals) return LDAP_NO_MEMORY;
  unsigned long count = 0;
  int w = 0;
  for (unsigned long i = 0; i < length;) {
    unsigned char b = data[i];
    int n, least;
    uint32_t v;
    /* The tests run from the highest lead byte down, so each needs only a lower bound. least is
       the number of bytes the decoded value needs in the output, never under 2. */
    if (b >= 0xFE) n = 7, least = 4, v = 0;
    else if (b >= 0xFC) n = 6, least = 4, v = b & 0x01;
    else if (b >= 0xF8) n = 5, least = 4, v = b & 0x03;
    else if (b >= 0xF0) n = 4, least = 3, v = b & 0x07;
    else if (b >= 0xE0) n = 3, least = 2, v = b & 0x0F;
    else if (b >= 0xC0) n = 2, least = 2, v = b & 0x1F;
    else if (b < 0x80) n = 1, least = 2, v = b;
    else {
      free(vals);
      return LDAP_DECODING_ERROR;
    }
    /* A sequence that runs past the end of the input fails the whole conversion, so the reads
       below stay inside data. */
    if (length - i < (unsigned long)n) {
      free(vals);
      return LDAP_DECODING_ERROR;
    }
    if (n == 7) {
      v = data[i + 1] & 0x03;
      for (int k = 2; k < 7; ++k) v = (v << 6) | (data[i + (unsigned long)k] & 0x3F);
    } else {
      for (int k = 1; k < n; ++k) v = (v << 6) | (data[i + (unsigned long)k] & 0x3F);
    }
    vals[count++] = v;
    /* The widest character sets the unit width for the whole output. "A" alone gives 00 41, but
       next to F0 9F 98 80 (0x1F600) it becomes 00 00 41, followed by 01 F6 00. */
    if (least > w) w = least;
    i += (unsigned long)n;
  }
  /* The extra byte keeps the request above zero for empty input, which gives an allocated buffer
     with length 0 and width 0. */
  unsigned char* buf = malloc((size_t)w * count + 1);
  if (!buf) {
    free(vals);
    return LDAP_NO_MEMORY;
  }
  for (unsigned long c = 0; c < count; ++c)
    for (int k = 0; k < w; ++k) buf[c * (unsigned long)w + (unsigned long)k] = (unsigned char)(vals[c] >> (8 * (w - 1 - k)));
  free(vals);
  *out = buf;
  *out_length = (unsigned long)w * count;
  *width = w;
  return 0;
}

static int ldap_xlate_codepage(ldap_iconv_handle* h, const char* in, size_t in_length, char** out, size_t* out_left) {
  /* The intermediate text gets three times the room left for the final result. */
  size_t tsize = *out_left * 3;
  char* t = calloc(1, tsize ? tsize : 1);
  if (!t) return LDAP_NO_MEMORY;
  const char* ip = in;
  size_t il = in_length;
  char* tp = t;
  size_t tl = tsize;
  int rc = ldap_iconv_chunked(h, &ip, &il, &tp, &tl);
  unsigned long u = (unsigned long)(tsize - tl);
  if (ldap_debug_level_on(LDAP_TRC_XLATE)) ldap_debug_hexdump(t, (int)u, "ldap_xlate_codepage(): ( unicode ):");
  unsigned char* r = NULL;
  unsigned long n = 0;
  int rc2 = convert_UniCodetoUTF8((unsigned char*)t, u, 2, &r, &n);
  if (rc2 == 0) {
    /* A result larger than the caller's room is cut to fit, without an error. */
    size_t k = n < *out_left ? n : *out_left;
    memcpy(*out, r, k);
    *out += k;
    *out_left -= k;
  }
  free(t);
  free(r);
  return rc ? rc : rc2;
}

static int utf8_transform_then_translate(ldap_iconv_handle* h, const char* in, size_t in_length, char** out,
                                         size_t* out_left) {
  unsigned char* u = NULL;
  unsigned long m = 0;
  int width = 0;
  int rc = convert_UTF8toUniCode((const unsigned char*)in, in_length, &u, &m, &width);
  if (rc != 0) return rc;
  if (ldap_debug_level_on(LDAP_TRC_XLATE)) ldap_debug_hexdump(u, (int)m, "( Unicode ):");
  /* The width changes from text to text with its widest character, so the cached handle must be
     told before each conversion. */
  ldap_iconv_set_unit_width(h, width);
  const char* ip = (const char*)u;
  size_t il = m;
  ldap_iconv_chunked(h, &ip, &il, out, out_left);
  free(u);
  return 0;
}

static int ldap_xlate_dispatch(const char* in, size_t in_length, char** out, size_t* out_left, const char* name,
                               int direction, int* reset) {
  /* Read on each call, so the mode may change between two conversions. Only the first letter
     counts: "y" or "Y" turns it on. */
  char* uni = ldap_getenv("LDAP_USE_UNICODE");
  int unicode = uni && (uni[0] == 'y' || uni[0] == 'Y');
  free(uni);
  ldap_lock_xlate();
  /* The converters move *out forward. It is put back at the end, and the caller works out the
     result's size from *out_left. */
  char* start = *out;
  int rc;
  if (direction == 0) {
    if (!unicode) {
      rc = ldap_init_iconv(&h_to_utf8, name, 1, reset);
      if (rc == 0) rc = ldap_iconv_chunked(h_to_utf8, &in, &in_length, out, out_left);
    } else {
      rc = ldap_init_iconv(&h_to_ucs2, "UCS-2", 1, reset);
      if (rc == 0) rc = ldap_xlate_codepage(h_to_ucs2, in, in_length, out, out_left);
    }
  } else {
    if (!unicode) {
      rc = ldap_init_iconv(&h_to_local, name, 0, reset);
      if (rc == 0) rc = ldap_iconv_chunked(h_to_local, &in, &in_length, out, out_left);
    } else {
      rc = ldap_init_iconv(&h_from_ucs2, "UCS-2", 0, reset);
      if (rc == 0) rc = utf8_transform_then_translate(h_from_ucs2, in, in_length, out, out_left);
    }
  }
  *out = start;
  ldap_unlock_xlate();
  return rc;
}

static int xlate_entry(char** buffer, unsigned long* length, int free_old, int direction) {
  if (ldap_debug_level_on(LDAP_TRC_XLATE)) {
    char* cp = ldap_get_iconv_local_codepage();
    char* loc = ldap_get_locale();
    ldap_debug_printf(LDAP_TRC_XLATE, "ldap xlate: local code page %s, locale %s\n", cp ? cp : "NULL",
                      loc ? loc : "NULL");
    free(cp);
    free(loc);
    ldap_debug_hexdump(*buffer, (int)*length, direction == 0 ? "local to UTF-8: input" : "UTF-8 to local: input");
  }
  /* Room for three output bytes per input byte. The buffer is zeroed, but a result that fills it
     has no NUL after it, so callers must go by *length. */
  size_t space = (size_t)*length * 3;
  char* work = calloc(1, space ? space : 1);
  if (!work) return LDAP_NO_MEMORY;
  char* out = work;
  size_t left = space;
  int rc = ldap_xlate_dispatch(*buffer, *length, &out, &left, "UTF-8", direction,
                               direction == 0 ? &reset_to_utf8 : &reset_to_local);
  /* On failure *buffer and *length are as they were, and the input still belongs to the caller
     even when free_old is set. */
  if (rc != 0) {
    free(work);
    return rc;
  }
  if (free_old) free(*buffer);
  *buffer = work;
  *length = (unsigned long)(space - left);
  if (ldap_debug_level_on(LDAP_TRC_XLATE)) ldap_debug_hexdump(work, (int)*length, "output");
  return 0;
}

int ldap_xlate_local_to_utf8(char** buffer, unsigned long* length, int free_old) {
  return xlate_entry(buffer, length, free_old, 0);
}

int xlate_utf8_to_local(char** buffer, unsigned long* length, int free_old) {
  return xlate_entry(buffer, length, free_old, 1);
}

int xlate_copy_v2(char** buffer, unsigned long* length, int free_old) {
  (void)free_old;
  /* Failures here are reported as a plain 1, not as an LDAP code. */
  if (!buffer || !*buffer) return 1;
  char* c = malloc(*length + 1);
  if (!c) return 1;
  memcpy(c, *buffer, *length);
  /* The copy gets a NUL that *length doesn't count. The former block stays allocated whatever
     free_old says. */
  c[*length] = 0;
  *buffer = c;
  return 0;
}

int xlate_noop_v2(char** buffer, unsigned long* length, int free_old) {
  (void)buffer;
  (void)length;
  (void)free_old;
  return 0;
}
