/* The string-filter encoder: parses the text form of a search filter and writes the BER
 * Filter straight into the request element. */
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "kit/ldap/libraries/libldap/ldap-int.h"

static int put_filter_list(BerElement* ber, char* text);

static int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int compress_hex(char* value) {
  /* RFC 4515 3: every backslash is followed by two hexadecimal digits; the byte may be
   * zero, so the value's length is returned rather than taken from its NUL.  \00 is not
   * kept as three characters: a server reads the value's bytes as they come, so the kept
   * text would match nothing that holds a zero byte (a wrong result, and a filter that
   * other clients send as a zero byte would mean something else from us). */
  char* out = value;
  for (char* p = value; *p;) {
    if (*p != '\\') {
      *out++ = *p++;
      continue;
    }
    int hi = hexval(p[1]);
    int lo = hi >= 0 ? hexval(p[2]) : -1;
    if (hi < 0 || lo < 0) return -1;
    *out++ = (char)(hi * 16 + lo);
    p += 3;
  }
  *out = 0;
  return (int)(out - value);
}

/* The ')' that closes a group whose opening character stands just before s. */
static char* find_close(char* s) {
  int depth = 1;
  for (char* p = s; *p; ++p) {
    if (*p == '\\') {
      if (!p[1]) return NULL;
      ++p;
      continue;
    }
    if (*p == '(') ++depth;
    if (*p == ')' && --depth == 0) return p;
  }
  return NULL;
}

static int is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

static void trim_value(char** value) {
  char* v = *value;
  while (isspace((unsigned char)*v)) ++v;
  size_t n = strlen(v);
  while (n > 0 && isspace((unsigned char)v[n - 1]) && !(n >= 2 && v[n - 2] == '\\')) v[--n] = 0;
  *value = v;
}

static int put_substring_filter(BerElement* ber, char* type, char* value) {
  if (fber_printf_raw(ber, "t{s{", (uint64_t)0xA4, type) != 0) return -1;
  int first = 1;
  char* piece = value;
  for (;;) {
    char* star = strchr(piece, '*');
    if (star) *star = 0;
    if (*piece) {
      uint64_t tag = first ? 0x80 : star ? 0x81 : 0x82;
      int n = compress_hex(piece);
      if (n < 0 || fber_printf_raw(ber, "to", tag, piece, n) != 0) return -1;
    }
    first = 0;
    if (!star) break;
    piece = star + 1;
  }
  return fber_printf_raw(ber, "}}");
}

/* left is the attribute description up to and with the ':' in front of '=':
 * [type][:dn][:rule]:  That ':' is part of the syntax, not of the rule, so (cn:=x) is a
 * match on the type alone and (cn:dn:=x) sets dnAttributes, as RFC 4515 reads them: taking
 * "dn" as a rule, or refusing (cn:=x), would send a server a rule it does not have where
 * it reads dnAttributes (a wrong result for a standard filter text). */
static int put_extensible_filter(BerElement* ber, char* left, char* value) {
  char* colon = strchr(left, ':');
  if (!colon) return -1;
  *colon = 0;
  char* type = left;
  char* rest = colon + 1;
  if (*rest == ':') return -1;
  int dn = 0;
  if (rest[0] == 'd' && rest[1] == 'n' && rest[2] == ':') {
    dn = 1;
    rest += 3;
    if (*rest == ':') return -1;
  }
  size_t rl = strlen(rest);
  if (rl) rest[rl - 1] = 0; /* the ':' in front of '=' */
  if (fber_printf_raw(ber, "t{", (uint64_t)0xA9) != 0) return -1;
  if (*rest && fber_printf_raw(ber, "ts", (uint64_t)0x81, rest) != 0) return -1;
  if (*type && fber_printf_raw(ber, "ts", (uint64_t)0x82, type) != 0) return -1;
  if (fber_printf_raw(ber, "to", (uint64_t)0x83, value, (int)strlen(value)) != 0) return -1;
  return fber_printf_raw(ber, "tb}", (uint64_t)0x84, dn);
}

static int put_simple_filter(BerElement* ber, char* text) {
  char* eq = strchr(text, '=');
  if (!eq) return -1;
  *eq = 0;
  char* type = text;
  char* value = eq + 1;
  trim_value(&value);
  size_t tl = strlen(type);
  char op = tl ? type[tl - 1] : 0;
  uint64_t tag;
  switch (op) {
    case '<': tag = 0xA6; type[tl - 1] = 0; break;
    case '>': tag = 0xA5; type[tl - 1] = 0; break;
    case '~': tag = 0xA8; type[tl - 1] = 0; break;
    case ':': return put_extensible_filter(ber, type, value);
    default:
      if (strchr(value, '*')) {
        if (strcmp(value, "*") == 0) return fber_printf_raw(ber, "ts", (uint64_t)0x87, type);
        return put_substring_filter(ber, type, value);
      }
      tag = 0xA3;
      break;
  }
  int n = compress_hex(value);
  if (n < 0) return -1;
  return fber_printf_raw(ber, "t{so}", tag, type, value, n);
}

static int put_filter_text(BerElement* ber, char* p) {
  while (*p) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    if (*p == '(') {
      ++p;
      while (is_blank(*p)) ++p;
      if (*p == '&' || *p == '|' || *p == '!') {
        uint64_t tag = *p == '&' ? 0xA0 : *p == '|' ? 0xA1 : 0xA2;
        char* close = find_close(p + 1);
        if (!close) return -1;
        *close = 0;
        if (fber_printf_raw(ber, "t{", tag) != 0 || put_filter_list(ber, p + 1) != 0 || fber_printf_raw(ber, "}") != 0)
          return -1;
        p = close + 1;
      } else {
        char* close = find_close(p);
        if (!close) return -1;
        *close = 0;
        if (put_simple_filter(ber, p) != 0) return -1;
        p = close + 1;
      }
      continue;
    }
    if (*p == ')') return -1;
    /* the rest, without parentheses, is one simple filter */
    while (isspace((unsigned char)*p)) ++p;
    size_t n = strlen(p);
    while (n > 0 && isspace((unsigned char)p[n - 1])) p[--n] = 0;
    return put_simple_filter(ber, p);
  }
  return 0;
}

static int put_filter_list(BerElement* ber, char* text) {
  char* p = text;
  for (;;) {
    while (*p == ' ') ++p;
    if (!*p) return 0;
    char* close = find_close(p + 1);
    if (!close) return -1;
    char save = close[1];
    close[1] = 0;
    char* item = strdup(p);
    close[1] = save;
    if (!item) return -1;
    int rc = put_filter(ber, item, 1);
    free(item);
    if (rc != 0) return -1;
    p = close + 1;
  }
}

int put_filter(BerElement* ber, const char* filter, int nested) {
  if (!filter) return -1;
  char* copy = strdup(filter);
  if (!copy) return -1;
  int utf8 = ber->ber_utf8 && *ber->ber_utf8;
  if (!nested && !utf8 && *copy) {
    char* buf = copy;
    unsigned long len = strlen(copy) + 1;
    if (ldap_xlate_local_to_utf8(&buf, &len, 1) != 0) {
      free(copy);
      return -1;
    }
    copy = buf;
    /* U+203E OVERLINE before the first operator stands for '~' */
    size_t stop = strcspn(copy, "<=>");
    char* out = copy;
    for (size_t i = 0; copy[i];) {
      if (i + 2 < stop && (unsigned char)copy[i] == 0xE2 && (unsigned char)copy[i + 1] == 0x80 &&
          (unsigned char)copy[i + 2] == 0xBE) {
        *out++ = '~';
        i += 3;
      } else {
        *out++ = copy[i++];
      }
    }
    *out = 0;
  }
  int rc = *copy ? put_filter_text(ber, copy) : 0;
  free(copy);
  return rc;
}
