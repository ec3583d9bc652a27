/* The BER decoder: format letters read items of an element into the caller's places.
 * Every read goes through one header reader that checks each length against the bytes
 * the element really holds; no letter reads past the element's end. */
#include <stdlib.h>
#include <string.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

/* Reads a header at *pos: single-byte tags only (X.690 8.1.2.4 multi-byte tags are
 * refused), a short length, or 1 to 8 long-form bytes that lie inside the element. */
static int read_header(const BerElement* ber, unsigned char** pos, uint64_t* tag, unsigned long* len) {
  /* The header is walked on a copy of the pointer and *pos is stored only at the end, so a refused
     header leaves the caller's position where it was. */
  unsigned char* p = *pos;
  /* The order matters: p must be known to lie at or before ber_end before the difference is taken.
     Two bytes, tag and first length byte, are the least a header can have. */
  if (!p || !ber->ber_end || p > ber->ber_end || ber->ber_end - p < 2) return -1;
  unsigned char t = p[0];
  if ((t & 0x1F) == 0x1F) return -1;
  unsigned char b = p[1];
  p += 2;
  uint64_t n = b;
  /* With the high bit set, the low seven bits count the length bytes that follow. The bytes 82 01
     00 give k = 2 and n = (1 << 8) | 0 = 256. */
  if (b & 0x80) {
    int k = b & 0x7F;
    if (k > 8 || ber->ber_end - p < k) return -1;
    n = 0;
    for (int i = 0; i < k; ++i) n = (n << 8) | *p++;
  }
  *tag = t;
  *len = (unsigned long)n;
  *pos = p;
  return 0;
}

/* Compares the bytes left with len instead of forming p + len, which a huge announced length could
   push past the address range. Content that ends exactly at ber_end fits. */
static int content_fits(const BerElement* ber, const unsigned char* p, unsigned long len) {
  return p <= ber->ber_end && (unsigned long)(ber->ber_end - p) >= len;
}

/* Reads the header through a local pointer, so ber_ptr stays put and the same element can be read
   afterwards. len may be null; -1 means no readable header. */
long fber_peek_tag(BerElement* ber, unsigned long* len) {
  unsigned char* p = ber->ber_ptr;
  uint64_t tag;
  unsigned long n;
  if (read_header(ber, &p, &tag, &n) != 0) return -1;
  if (len) *len = n;
  return (long)tag;
}

/* Hands ber_ptr itself to read_header, so it lands on the first content byte, or stays where it
   was on failure. The announced length is not compared with the bytes left; callers that use the
   content do that. */
long fber_skip_tag(BerElement* ber, unsigned long* len) {
  uint64_t tag;
  unsigned long n;
  if (read_header(ber, &ber->ber_ptr, &tag, &n) != 0) return -1;
  if (len) *len = n;
  return (long)tag;
}

/* Moves past n bytes, at most to the end: a length beyond it leaves nothing to read. */
static void advance(BerElement* ber, unsigned long n) {
  if (content_fits(ber, ber->ber_ptr, n))
    ber->ber_ptr += n;
  else
    ber->ber_ptr = ber->ber_end;
}

/* Steps over header and content without looking inside, so nested elements go with it. Only an
   unreadable header fails; content that is cut short moves the position to the end. */
int fber_skip_element(BerElement* ber) {
  unsigned long n;
  if (fber_skip_tag(ber, &n) == -1) return -1;
  advance(ber, n);
  return 0;
}

/* An INTEGER's content: 0 to 8 bytes, two's complement, sign-extended. */
static long read_integer(BerElement* ber, int64_t* out) {
  unsigned char* p = ber->ber_ptr;
  uint64_t tag;
  unsigned long n;
  if (read_header(ber, &p, &tag, &n) != 0 || n > 8 || !content_fits(ber, p, n)) return -1;
  int64_t v = 0;
  /* The start value supplies the sign: the single byte FE starts at -1 and ends as -2, while 00 80
     starts at 0 and ends as 128. Empty content gives 0. */
  if (n > 0) v = (p[0] & 0x80) ? -1 : 0;
  /* The shift is done on the unsigned type because shifting a negative signed value left is not
     defined in C. */
  for (unsigned long i = 0; i < n; ++i) v = (int64_t)(((uint64_t)v << 8) | p[i]);
  ber->ber_ptr = p + n;
  *out = v;
  return (long)tag;
}

/* The tag is returned, not checked, so a caller that insists on a certain type must compare it. */
long fber_get_int(BerElement* ber, int64_t* out) { return read_integer(ber, out); }

/* Keeps the low 32 bits of the value read. On failure *out is not written, so a default the caller
   put there survives. */
long fber_get_int32(BerElement* ber, int32_t* out) {
  int64_t v = 0;
  long tag = read_integer(ber, &v);
  if (tag != -1) *out = (int32_t)(uint32_t)(uint64_t)v;
  return tag;
}

/* One element's content as a new zero-terminated copy. */
static long read_content(BerElement* ber, char** out, unsigned long* out_len) {
  unsigned char* p = ber->ber_ptr;
  uint64_t tag;
  unsigned long n;
  if (read_header(ber, &p, &tag, &n) != 0 || !content_fits(ber, p, n)) return -1;
  /* n was checked against the bytes held, so n + 1 cannot wrap. Empty content still yields a
     one-byte allocation holding the terminator, never a null result. */
  char* c = malloc(n + 1);
  if (!c) return -1;
  if (n) memcpy(c, p, n);
  c[n] = 0;
  /* The position moves only once the copy exists; a failed allocation leaves the element unread. */
  ber->ber_ptr = p + n;
  *out = c;
  *out_len = n;
  return (long)tag;
}

/* UTF-8 to the local code page when the element asks for it; the copy is replaced. */
static int translate_in(BerElement* ber, char** text, unsigned long* len) {
  int utf8 = ber->ber_utf8 && *ber->ber_utf8;
  if (utf8 || *len == 0) return 0;
  /* Without a version pointer the session counts as version 2 and takes the branch below. */
  int version = ber->ber_version ? *ber->ber_version : 2;
  if (version <= 2) return xlate_noop_v2(text, len, 0);
  char* buf = *text;
  /* The terminator is counted in, so that it is converted along with the text: "abc" goes in as 4
     bytes. Afterwards a trailing zero is taken off the length again, giving 3. */
  unsigned long n = *len + 1;
  if (xlate_utf8_to_local(&buf, &n, 1) != 0) return -1;
  *text = buf;
  *len = n > 0 && buf[n - 1] == 0 ? n - 1 : n;
  return 0;
}

/* On success the caller owns *out and frees it. If the translation fails the copy is freed here,
   but the element has already been consumed. */
static long read_string_alloc(BerElement* ber, char** out) {
  char* c = NULL;
  unsigned long n = 0;
  long tag = read_content(ber, &c, &n);
  if (tag == -1) return -1;
  if (translate_in(ber, &c, &n) != 0) {
    free(c);
    return -1;
  }
  *out = c;
  return tag;
}

static long read_berval_alloc(BerElement* ber, struct berval** out) {
  struct berval* bv = calloc(1, sizeof *bv);
  if (!bv) return -1;
  char* c = NULL;
  unsigned long n = 0;
  long tag = read_content(ber, &c, &n);
  /* Two failures meet here: with tag -1 there is no copy to free, while after a failed translation
     the copy is still ours. The berval goes in both cases. */
  if (tag == -1 || translate_in(ber, &c, &n) != 0) {
    if (tag != -1) free(c);
    free(bv);
    return -1;
  }
  bv->bv_val = c;
  bv->bv_len = n;
  *out = bv;
  return tag;
}

/* Enters a SET or SEQUENCE and tells three results apart: -2 when its own header is unreadable, -1
   when there is no readable first element, otherwise that element's tag. *end is clipped to the
   data held, so loops bounded by it stay inside. */
long fber_first_element(BerElement* ber, unsigned long* len, unsigned char** end) {
  unsigned long n;
  if (fber_skip_tag(ber, &n) == -1) return -2; /* the SET's own header */
  *len = n;
  *end = content_fits(ber, ber->ber_ptr, n) ? ber->ber_ptr + n : ber->ber_end;
  if (n == 0) return -1;
  return fber_peek_tag(ber, NULL);
}

/* The loop condition that goes with fber_first_element: end is the value that call stored, and the
   body must consume an element each round. */
int fber_next_element(BerElement* ber, unsigned char* end) {
  return ber->ber_ptr < end && fber_peek_tag(ber, NULL) != -1;
}

/* v and V: a SET OF or SEQUENCE OF into a new null-terminated array. */
static long read_set_of(BerElement* ber, int bervals, void*** out) {
  *out = NULL;
  unsigned long len;
  unsigned char* end;
  long first = fber_first_element(ber, &len, &end);
  if (first == -2) return -1;
  if (first == -1) return 0; /* empty: the result stays null */
  size_t cap = 2, count = 0;
  void** arr = calloc(cap, sizeof *arr);
  if (!arr) return -1;
  long rc = 0;
  while (ber->ber_ptr < end && fber_peek_tag(ber, NULL) != -1) {
    /* One slot is always kept for the closing null. With cap 2 and one item stored, 1 + 1 >= 2
       makes the array grow to 4 before the second item. */
    if (count + 1 >= cap) {
      size_t ncap = cap < 1024 ? cap * 2 : cap + 1024;
      void** grown = realloc(arr, ncap * sizeof *arr);
      if (!grown) {
        /* A failed realloc leaves the old block valid, so the items and the array are still ours
           to release. *out is still null here. */
        for (size_t i = 0; i < count; ++i) {
          if (bervals) {
            free(((struct berval*)arr[i])->bv_val);
          }
          free(arr[i]);
        }
        free(arr);
        return -1;
      }
      memset(grown + cap, 0, (ncap - cap) * sizeof *arr);
      arr = grown;
      cap = ncap;
    }
    long t = bervals ? read_berval_alloc(ber, (struct berval**)&arr[count])
                     : read_string_alloc(ber, (char**)&arr[count]);
    /* An item that cannot be read ends the loop, but the earlier items are still handed over in
       *out. The caller has to free them even though the result is -1. */
    if (t == -1) {
      arr[count] = NULL;
      rc = -1;
      break;
    }
    rc = t;
    ++count;
  }
  arr[count] = NULL;
  *out = arr;
  return rc;
}

long fber_scanf(BerElement* ber, const char* fmt, ...) {
  if (!ber || !fmt) return -1;
  fber_trace_scan(fmt, ber);
  va_list ap;
  va_start(ap, fmt);
  long rc = 0;
  /* The first failing letter ends the scan. Results of earlier letters stay in the caller's
     places, and arguments of later letters are not touched. */
  for (const char* f = fmt; *f && rc != -1; ++f) {
    switch (*f) {
      case '{':
      case '[':
        /* read_set_of consumes the set's header itself, so a bracket directly before v or V must
           not. In "{v}" the bracket reads nothing; in "{i" it skips the header. */
        if (f[1] != 'v' && f[1] != 'V') rc = fber_skip_tag(ber, NULL);
        break;
      /* Closing brackets are for the format's symmetry: nothing is read, and the position is not
         checked against the end of the sequence. */
      case '}':
      case ']': break;
      case 'a': {
        char** out = va_arg(ap, char**);
        *out = NULL;
        rc = read_string_alloc(ber, out);
        break;
      }
      case 's': {
        char* buf = va_arg(ap, char*);
        /* In and out: the buffer's capacity on entry, the string's length without its zero byte on
           return. */
        unsigned long* size = va_arg(ap, unsigned long*);
        unsigned char* p = ber->ber_ptr;
        uint64_t tag;
        unsigned long n;
        /* The size is tested on a local pointer, so a string too large for the buffer is refused
           before it is consumed or copied. */
        if (read_header(ber, &p, &tag, &n) != 0 || n + 1 > *size) {
          rc = -1;
          break;
        }
        char* c = NULL;
        rc = read_content(ber, &c, &n);
        if (rc == -1) break;
        /* Tested again because the translation can change the length. */
        if (translate_in(ber, &c, &n) != 0 || n + 1 > *size) {
          free(c);
          rc = -1;
          break;
        }
        memcpy(buf, c, n);
        buf[n] = 0;
        *size = n;
        free(c);
        break;
      }
      case 'O': {
        struct berval** out = va_arg(ap, struct berval**);
        *out = NULL;
        rc = read_berval_alloc(ber, out);
        break;
      }
      /* Unlike O, this fills the caller's own berval and copies the bytes untranslated, which
         suits binary values. The caller frees bv_val. */
      case 'o': {
        struct berval* out = va_arg(ap, struct berval*);
        out->bv_val = NULL;
        out->bv_len = 0;
        char* c = NULL;
        unsigned long n = 0;
        rc = read_content(ber, &c, &n);
        if (rc != -1) {
          out->bv_val = c;
          out->bv_len = n;
        }
        break;
      }
      case 'b':
      case 'i':
      case 'e': {
        int* out = va_arg(ap, int*);
        int32_t v = 0;
        rc = fber_get_int32(ber, &v);
        if (rc != -1) *out = v;
        break;
      }
      case 'n': {
        unsigned long n;
        rc = fber_skip_tag(ber, &n);
        if (rc != -1 && n != 0) rc = -1;
        break;
      }
      case 'B': {
        char** bits = va_arg(ap, char**);
        unsigned long* nbits = va_arg(ap, unsigned long*);
        *bits = NULL;
        char* c = NULL;
        unsigned long n = 0;
        rc = read_content(ber, &c, &n);
        if (rc == -1) break;
        /* A BIT STRING's content starts with a byte that counts the unused bits at its end, so
           empty content is malformed. */
        if (n == 0) {
          free(c);
          rc = -1;
          break;
        }
        unsigned unused = (unsigned char)c[0];
        char* data = malloc(n);
        if (!data) {
          free(c);
          rc = -1;
          break;
        }
        /* For the content 04 F0, n is 2: one data byte is copied and the bit count is 8 * 1 - 4 =
           4. An unused count larger than the data gives 0 bits. */
        memcpy(data, c + 1, n - 1);
        free(c);
        *bits = data;
        *nbits = 8 * (n - 1) >= unused ? 8 * (n - 1) - unused : 0;
        break;
      }
      /* t only looks at the tag, leaving the element to be read by the next letter; T consumes the
         header and stands at the content. */
      case 't': {
        int* out = va_arg(ap, int*);
        rc = fber_peek_tag(ber, NULL);
        if (rc != -1) *out = (int)rc;
        break;
      }
      case 'T': {
        int* out = va_arg(ap, int*);
        rc = fber_skip_tag(ber, NULL);
        if (rc != -1) *out = (int)rc;
        break;
      }
      case 'l': {
        unsigned long* out = va_arg(ap, unsigned long*);
        rc = fber_peek_tag(ber, out);
        break;
      }
      case 'x': {
        unsigned long n;
        rc = fber_skip_tag(ber, &n);
        if (rc != -1) advance(ber, n);
        break;
      }
      case 'v': {
        char*** out = va_arg(ap, char***);
        rc = read_set_of(ber, 0, (void***)out);
        break;
      }
      case 'V': {
        struct berval*** out = va_arg(ap, struct berval***);
        rc = read_set_of(ber, 1, (void***)out);
        break;
      }
      /* The type of an unknown letter's argument is not known either, so the argument list cannot
         be followed further. */
      default:
        LDAP_TRACE(LDAP_TRC_ERROR, "unknown fmt %c\n", *f);
        rc = -1;
        break;
    }
  }
  va_end(ap);
  return rc;
}
