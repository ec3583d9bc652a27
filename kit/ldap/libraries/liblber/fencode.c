/* The BER encoder: format letters write items into an element.  Every SEQUENCE and SET
 * gets a 4-byte long-form length (0x84) that is written back in place when it closes, so
 * encoded bytes never move. */
#include <stdlib.h>
#include <string.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

/* Asks for more room when n bytes would fill the buffer exactly, so at least one byte stays free
   behind them. Growing may change the buffer, so callers go through ber_ptr again afterwards
   instead of keeping pointers into it. */
static int ensure(BerElement* ber, size_t n) {
  if ((size_t)(ber->ber_end - ber->ber_ptr) <= n) return fber_grow(ber, n + 1);
  return 0;
}

static int put_byte(BerElement* ber, unsigned char b) {
  if (ensure(ber, 1) != 0) return -1;
  *ber->ber_ptr++ = b;
  return 0;
}

/* Lengths below 128 take one byte; larger ones use the same four-byte long form as sequences. 300
   is written as 84 00 00 01 2C. */
static int put_length(BerElement* ber, uint64_t len) {
  if (len < 128) return put_byte(ber, (unsigned char)len);
  if (ensure(ber, 5) != 0) return -1;
  uint32_t v = (uint32_t)len;
  *ber->ber_ptr++ = 0x84;
  *ber->ber_ptr++ = (unsigned char)(v >> 24);
  *ber->ber_ptr++ = (unsigned char)(v >> 16);
  *ber->ber_ptr++ = (unsigned char)(v >> 8);
  *ber->ber_ptr++ = (unsigned char)v;
  return 0;
}

/* A tag set by the letter t replaces the item's usual one; only its low byte is used, since tags
   here are a single byte. */
static unsigned char tag_byte(BerElement* ber, unsigned char def) {
  return ber->ber_tag == FBER_TAG_NONE ? def : (unsigned char)(ber->ber_tag & 0xFF);
}

static int put_int(BerElement* ber, unsigned char tag, int value) {
  if (put_byte(ber, tag) != 0) return -1;
  /* One content byte is enough only up to 127: a lone 80 would read back as -128. So 128 becomes
     04 00 00 00 80, and -1 becomes 04 FF FF FF FF. */
  if (value >= 0 && value <= 127) {
    if (put_byte(ber, 1) != 0 || put_byte(ber, (unsigned char)value) != 0) return -1;
    return 0;
  }
  uint32_t v = (uint32_t)value;
  if (ensure(ber, 5) != 0) return -1;
  *ber->ber_ptr++ = 4;
  *ber->ber_ptr++ = (unsigned char)(v >> 24);
  *ber->ber_ptr++ = (unsigned char)(v >> 16);
  *ber->ber_ptr++ = (unsigned char)(v >> 8);
  *ber->ber_ptr++ = (unsigned char)v;
  return 0;
}

static int put_raw_string(BerElement* ber, unsigned char tag, const char* bytes, unsigned long n) {
  if (put_byte(ber, tag) != 0 || put_length(ber, n) != 0) return -1;
  if (n) {
    if (ensure(ber, n) != 0) return -1;
    memcpy(ber->ber_ptr, bytes, n);
    ber->ber_ptr += n;
  }
  return 0;
}

/* An OCTET STRING, its bytes translated when the element asks for it. */
static int put_string(BerElement* ber, int translate, unsigned char tag, const char* bytes, unsigned long n) {
  int utf8 = ber->ber_utf8 && *ber->ber_utf8;
  /* Empty strings skip the translation too, so bytes may be null when n is 0. */
  if (!translate || utf8 || n == 0) return put_raw_string(ber, tag, bytes, n);
  char* buf = (char*)bytes;
  unsigned long len = n;
  int version = ber->ber_version ? *ber->ber_version : 2;
  /* The translators get the caller's bytes through buf and must replace it with a new allocation:
     the free below releases buf, which must not be the caller's string. */
  int rc = version > 2 ? ldap_xlate_local_to_utf8(&buf, &len, 0) : xlate_copy_v2(&buf, &len, 0);
  if (rc != 0) return -1;
  rc = put_raw_string(ber, tag, buf, len);
  free(buf);
  return rc;
}

static int open_seq(BerElement* ber, unsigned char tag) {
  uint32_t* stack = ber->ber_seqstack;
  if (stack[0] >= FBER_MAX_SEQ) return -1;
  /* Room for the whole header at once: the tag, 0x84 and four length bytes. */
  if (ensure(ber, 6) != 0) return -1;
  *ber->ber_ptr++ = tag;
  *ber->ber_ptr++ = 0x84;
  /* The place of the length is kept as an offset, not a pointer, so it stays right if the buffer
     moves while the sequence is open. */
  stack[1 + stack[0]] = (uint32_t)(ber->ber_ptr - ber->ber_buf);
  ++stack[0];
  memset(ber->ber_ptr, 0, 4);
  ber->ber_ptr += 4;
  return 0;
}

static int close_seq(BerElement* ber) {
  uint32_t* stack = ber->ber_seqstack;
  /* A closing bracket without an open sequence is an error. */
  if (stack[0] == 0) return -1;
  uint32_t at = stack[stack[0]];
  --stack[0];
  /* The content starts four bytes behind the stored offset. With at = 2 and 11 bytes written so
     far, the length is 11 - 2 - 4 = 5. */
  uint32_t len = (uint32_t)(ber->ber_ptr - ber->ber_buf) - at - 4;
  unsigned char* p = ber->ber_buf + at;
  p[0] = (unsigned char)(len >> 24);
  p[1] = (unsigned char)(len >> 16);
  p[2] = (unsigned char)(len >> 8);
  p[3] = (unsigned char)len;
  return 0;
}

/* Sequences may stay open between calls, because the stack lives in the element: one call can
   write "{" and a later one its "}". On failure, what was already written stays in the buffer and
   ber_len is not updated. */
int fber_vprintf(BerElement* ber, int translate, const char* fmt, va_list ap) {
  if (!ber || !fmt) return -1;
  if (!(ber->ber_options & FBER_OPT_FBER)) {
    LDAP_TRACE(LDAP_TRC_ERROR, "BerElement %p is not an FBER!!!\n", (void*)ber);
    ber->ber_len = (uint64_t)(ber->ber_ptr - ber->ber_buf);
    return 0;
  }
  for (const char* f = fmt; *f; ++f) {
    int rc = 0;
    switch (*f) {
      /* The continue passes by the reset at the loop's end, so the tag lasts for exactly the next
         letter. The argument is read as 64 bits, so callers must cast smaller constants to
         uint64_t. */
      case 't': ber->ber_tag = va_arg(ap, uint64_t); continue;
      case 'b': {
        int v = va_arg(ap, int);
        rc = put_byte(ber, tag_byte(ber, 0x01)) || put_byte(ber, 1) || put_byte(ber, v ? 0xFF : 0x00) ? -1 : 0;
        break;
      }
      case 'i': rc = put_int(ber, tag_byte(ber, 0x02), va_arg(ap, int)); break;
      case 'e': rc = put_int(ber, tag_byte(ber, 0x0A), va_arg(ap, int)); break;
      case 'n': rc = put_byte(ber, tag_byte(ber, 0x05)) || put_byte(ber, 0) ? -1 : 0; break;
      case 's': {
        const char* s = va_arg(ap, const char*);
        rc = put_string(ber, translate, tag_byte(ber, 0x04), s ? s : "", s ? strlen(s) : 0);
        break;
      }
      case 'o': {
        const char* s = va_arg(ap, const char*);
        int n = va_arg(ap, int);
        rc = n < 0 ? -1 : put_string(ber, translate, tag_byte(ber, 0x04), s, (unsigned long)n);
        break;
      }
      case 'B': {
        const unsigned char* s = va_arg(ap, const unsigned char*);
        int bits = va_arg(ap, int);
        if (bits < 0) {
          rc = -1;
          break;
        }
        /* Bits are rounded up to whole bytes: 12 bits give n = 2 and an unused count of 16 - 12 =
           4. The announced length is n + 1 because that count byte is part of the content. */
        unsigned long n = ((unsigned long)bits + 7) / 8;
        rc = put_byte(ber, tag_byte(ber, 0x03)) || put_length(ber, n + 1) ||
                     put_byte(ber, (unsigned char)(8 * n - (unsigned long)bits))
                 ? -1
                 : 0;
        if (rc == 0 && n) {
          if (ensure(ber, n) != 0) {
            rc = -1;
            break;
          }
          memcpy(ber->ber_ptr, s, n);
          ber->ber_ptr += n;
        }
        break;
      }
      case 'v': {
        char** v = va_arg(ap, char**);
        /* Fetched once, so a tag set by t applies to every string of the array. No enclosing SET
           is written; the caller adds the brackets, and a null array writes nothing. */
        unsigned char tag = tag_byte(ber, 0x04);
        for (int i = 0; v && v[i] && rc == 0; ++i) rc = put_string(ber, translate, tag, v[i], strlen(v[i]));
        break;
      }
      case 'V': {
        struct berval** v = va_arg(ap, struct berval**);
        unsigned char tag = tag_byte(ber, 0x04);
        for (int i = 0; v && v[i] && rc == 0; ++i) rc = put_string(ber, translate, tag, v[i]->bv_val, v[i]->bv_len);
        break;
      }
      case '{': rc = open_seq(ber, tag_byte(ber, 0x30)); break;
      case '[': rc = open_seq(ber, tag_byte(ber, 0x31)); break;
      case '}':
      case ']': rc = close_seq(ber); break;
      default:
        LDAP_TRACE(LDAP_TRC_ERROR, "unknown fmt %c\n", *f);
        rc = -1;
        break;
    }
    ber->ber_tag = FBER_TAG_NONE;
    if (rc != 0) return -1;
  }
  ber->ber_len = (uint64_t)(ber->ber_ptr - ber->ber_buf);
  return 0;
}

int fber_printf(BerElement* ber, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = fber_vprintf(ber, 1, fmt, ap);
  va_end(ap);
  return rc;
}

/* For values that must go out byte for byte: strings are not translated, whatever the element's
   settings. */
int fber_printf_raw(BerElement* ber, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = fber_vprintf(ber, 0, fmt, ap);
  va_end(ap);
  return rc;
}
