/* The bounded formatter.  Three passes: parse every directive of the format into a record,
 * number and fetch every argument in argument-number order, then emit into the room the
 * caller gave.  Nothing is written before the format has been parsed and every argument
 * fetched; a malformed format writes nothing and gives -1. */
#include "kit/ldap/libraries/libtrvstr/trv_snprintf.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* Formats text into a bounded buffer and returns the length the full text would have, so a caller
   can detect a cut. trv_vsnprintf owns two arrays, the parsed directives and the argument slots,
   and each starts on the stack and moves to the heap when it grows too large. Directives refer to
   their arguments by slot number, and the slots are typed before any is fetched, so numbered
   arguments may be used in any order. Each class of directive has a handler that writes through a
   trv_out, which drops what doesn't fit while the handler still counts it. */
enum {
  F_NUMBERED = 1u << 0,
  F_ALT = 1u << 1,
  F_LEFT = 1u << 2,
  F_ZERO = 1u << 3,
  F_SPACE = 1u << 4,
  F_PLUS = 1u << 5,
  F_GROUP = 1u << 6,
  F_WIDTH_DIGITS = 1u << 7,
  F_WIDTH_ARG = 1u << 8,
  F_WIDTH_ARG_NUM = 1u << 9,
  F_PREC_DIGITS = 1u << 10,
  F_PREC_ARG = 1u << 11,
  F_PREC_ARG_NUM = 1u << 12,
  F_LEN_H = 1u << 13,
  F_LEN_L = 1u << 14,
  F_LEN_LL = 1u << 15,
  F_OCTAL = 1u << 16,
  F_HEX_LOW = 1u << 17,
  F_HEX_UP = 1u << 18,
  F_FLOAT_UP = 1u << 19,
  F_PERCENT = 1u << 20,
};

/* The order matters: the values index trv_fmt_handlers, and range tests rely on C_SHORT to
   C_ULLONG being the integers, C_SHORT to C_LG the numbers, and C_LE onwards the long doubles. */
enum {
  C_CHAR = 0, C_WCHAR, C_STRING, C_WSTRING, C_SHORT, C_USHORT, C_INT, C_UINT, C_LONG, C_ULONG, C_LLONG, C_ULLONG,
  C_POINTER, C_E, C_F, C_G, C_LE, C_LF, C_LG, C_PERCENT,
  /* Outside the handler table on purpose: it marks argument slots only and is never the class of a
     directive. */
  C_WIDTH_ARG = 100 /* a width or precision argument: unsigned int */
};

/* One parsed directive. start is the index of its '%' and end the index just after its conversion
   letter, so the literal text lies between one end and the next start. width and prec hold either
   the number itself or, with the F_WIDTH_ARG and F_PREC_ARG flags, the slot of the argument that
   supplies it. */
typedef struct {
  int start;
  int end;
  int cls;
  unsigned flags;
  int argno;
  int width;
  int prec;
  char conv;
} trv_directive;

typedef struct {
  int cls;
  union {
    int i;
    unsigned u;
    long l;
    unsigned long ul;
    long long ll;
    unsigned long long ull;
    void* p;
    double d;
    long double ld;
    wint_t wc;
    const char* s;
    const wchar_t* ws;
  } v;
} trv_arg;

/* The write position and the bytes still free, not counting the one kept for the closing NUL. */
typedef struct {
  char* at;
  int room;
} trv_out;

static void out_put(trv_out* o, char c) {
  if (o->room > 0) {
    *o->at++ = c;
    --o->room;
  }
}

static void out_fill(trv_out* o, char c, int n) {
  /* Clamping first keeps a huge width from looping over characters that would only be dropped. */
  if (n > o->room) n = o->room;
  for (int i = 0; i < n; ++i) out_put(o, c);
}

static void out_bytes(trv_out* o, const char* s, int n) {
  if (n > o->room) n = o->room;
  for (int i = 0; i < n; ++i) out_put(o, s[i]);
}

static int read_number(const char* f, int* pos) {
  long v = 0;
  while (f[*pos] >= '0' && f[*pos] <= '9') {
    /* Once the value reaches 214748364, further digits are passed over without being added, so the
       result fits an int however long the number is. */
    if (v < INT_MAX / 10) v = v * 10 + (f[*pos] - '0');
    ++*pos;
  }
  return (int)v;
}

static int is_digit(char c) { return c >= '0' && c <= '9'; }

/* One directive from f[pos] (just after the '%'); the position after it, or -1. */
static int trv_snprintf_directive(const char* f, int pos, trv_directive* d) {
  int p = pos;
  if (is_digit(f[p])) {
    /* Read ahead on a copy of the position: digits are an argument number only if '$' follows. In
       "%05d" none does, so p stays on the '0', to be read as a flag and then a width. */
    int q = p;
    int n = read_number(f, &q);
    if (f[q] == '$') {
      if (n < 1) return -1; /* argument numbers start at 1 */
      d->argno = n;
      d->flags |= F_NUMBERED;
      p = q + 1;
    }
  }
  for (;;) {
    char c = f[p];
    if (c == ' ') d->flags |= F_SPACE;
    else if (c == '#') d->flags |= F_ALT;
    else if (c == '\'') d->flags |= F_GROUP;
    else if (c == '+') d->flags |= F_PLUS;
    else if (c == '-') {
      /* '-' wins over '0' in either order: it clears the flag here, and a later '0' is ignored. */
      d->flags |= F_LEFT;
      d->flags &= ~F_ZERO;
    } else if (c == '0') {
      if (d->flags & F_ZERO) break; /* a second '0' starts the width */
      if (!(d->flags & F_LEFT)) d->flags |= F_ZERO;
    } else
      break;
    ++p;
  }
  int numbered = (d->flags & F_NUMBERED) != 0;
  if (is_digit(f[p])) {
    d->width = read_number(f, &p);
    d->flags |= F_WIDTH_DIGITS;
    if (f[p] == '*') return -1;
  } else if (f[p] == '*') {
    ++p;
    if (is_digit(f[p])) {
      /* A numbered '*' is accepted only if the directive itself is numbered, as in "%1$*2$d". */
      if (!numbered) return -1;
      int n = read_number(f, &p);
      if (f[p] != '$' || n < 1) return -1;
      ++p;
      d->width = n;
      d->flags |= F_WIDTH_ARG | F_WIDTH_ARG_NUM;
    } else {
      d->flags |= F_WIDTH_ARG;
    }
  }
  if (f[p] == '.') {
    if (is_digit(f[p + 1])) {
      ++p;
      d->prec = read_number(f, &p);
      d->flags |= F_PREC_DIGITS;
      /* An explicit precision turns zero filling off: "%08.3d" with 5 gives five spaces and then
         005. */
      d->flags &= ~F_ZERO;
      if (f[p] == '*') return -1;
    } else if (f[p + 1] == '*') {
      p += 2;
      if (is_digit(f[p])) {
        if (!numbered) return -1;
        int n = read_number(f, &p);
        if (f[p] != '$' || n < 1) return -1;
        ++p;
        d->prec = n;
        d->flags |= F_PREC_ARG | F_PREC_ARG_NUM;
      } else {
        d->flags |= F_PREC_ARG;
      }
      d->flags &= ~F_ZERO;
    } else {
      ++p; /* a '.' with neither: no precision */
    }
  }
  char l = f[p];
  if (l == 'h' || l == 'l' || l == 'L' || l == 'q') {
    ++p;
    /* "ll", "L" and "q" share one flag, which means long long for integers and long double for
       floating point. */
    if (l == 'h') d->flags |= F_LEN_H;
    else if (l == 'l' && f[p] == 'l') {
      ++p;
      d->flags |= F_LEN_LL;
    } else if (l == 'l')
      d->flags |= F_LEN_L;
    else
      d->flags |= F_LEN_LL;
    /* A further length letter makes the format malformed, so "hh" and "lll" are refused. */
    if (f[p] == 'h' || f[p] == 'l' || f[p] == 'L' || f[p] == 'q') return -1;
  }
  char c = f[p];
  /* A format that ends inside a directive is malformed. */
  if (c == 0) return -1;
  d->conv = c;
  unsigned len = d->flags & (F_LEN_H | F_LEN_L | F_LEN_LL);
  switch (c) {
    case 'c': d->cls = C_CHAR; break;
    case 'C': d->cls = C_WCHAR; break;
    case 's': d->cls = C_STRING; break;
    case 'S': d->cls = C_WSTRING; break;
    case 'd':
    case 'i': d->cls = len == F_LEN_H ? C_SHORT : len == F_LEN_L ? C_LONG : len == F_LEN_LL ? C_LLONG : C_INT; break;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      d->cls = len == F_LEN_H ? C_USHORT : len == F_LEN_L ? C_ULONG : len == F_LEN_LL ? C_ULLONG : C_UINT;
      if (c == 'o') d->flags |= F_OCTAL;
      if (c == 'x') d->flags |= F_HEX_LOW;
      if (c == 'X') d->flags |= F_HEX_UP;
      break;
    case 'p':
      d->cls = C_POINTER;
      d->flags |= F_ALT | F_HEX_LOW;
      /* Set after the precision has been read, so a pointer is zero filled to its width even when
         a precision is given. */
      if (!(d->flags & F_LEFT)) d->flags |= F_ZERO;
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
      /* Only the long long flag goes with these conversions; 'h' or a single 'l' makes the format
         malformed. */
      if (len == F_LEN_H || len == F_LEN_L) return -1;
      if (c == 'e' || c == 'E') d->cls = len == F_LEN_LL ? C_LE : C_E;
      else if (c == 'f') d->cls = len == F_LEN_LL ? C_LF : C_F;
      else d->cls = len == F_LEN_LL ? C_LG : C_G;
      if (c == 'E' || c == 'G') d->flags |= F_FLOAT_UP;
      break;
    case '%':
      d->cls = C_PERCENT;
      d->flags |= F_PERCENT;
      break;
    default: return -1;
  }
  return p + 1;
}

/* items points at local until an eleventh directive is pushed. The struct must not be copied by
   value while it does, because the copy would still point into the first one. */
typedef struct {
  trv_directive local[10];
  trv_directive* items;
  int count;
  int cap;
} trv_dirs;

static int dirs_push(trv_dirs* ds, const trv_directive* d) {
  if (ds->count == ds->cap) {
    int cap = ds->cap + 10;
    trv_directive* n = malloc(sizeof *n * (size_t)cap);
    /* The existing array is left in place on failure, and trv_vsnprintf releases it. */
    if (!n) return -1;
    memcpy(n, ds->items, sizeof *n * (size_t)ds->count);
    if (ds->items != ds->local) free(ds->items);
    ds->items = n;
    ds->cap = cap;
  }
  ds->items[ds->count++] = *d;
  return 0;
}

static int trv_snprintf_parse(const char* f, trv_dirs* ds) {
  for (int i = 0; f[i];) {
    if (f[i] != '%') {
      ++i;
      continue;
    }
    trv_directive d;
    /* Zeroing matters: the directive parser only adds flags and sets the fields it meets, and a
       zero argno means no number has been given yet. */
    memset(&d, 0, sizeof d);
    d.start = i;
    int e = trv_snprintf_directive(f, i + 1, &d);
    if (e < 0) return -1;
    d.end = e;
    if (dirs_push(ds, &d) != 0) return -1;
    i = e;
  }
  return 0;
}

static int fetch_type(int cls) { return cls; }

/* Arguments must be read with the type they were passed as. char and short reach a variadic
   function as int, so they are fetched as int and narrowed in the handlers. */
static void fetch_one(trv_arg* a, va_list* ap) {
  switch (a->cls) {
    case C_CHAR:
    case C_SHORT:
    case C_INT: a->v.i = va_arg(*ap, int); break;
    case C_USHORT:
    case C_UINT:
    case C_WIDTH_ARG: a->v.u = va_arg(*ap, unsigned); break;
    case C_WCHAR: a->v.wc = va_arg(*ap, wint_t); break;
    case C_STRING: a->v.s = va_arg(*ap, const char*); break;
    case C_WSTRING: a->v.ws = va_arg(*ap, const wchar_t*); break;
    case C_LONG: a->v.l = va_arg(*ap, long); break;
    case C_ULONG: a->v.ul = va_arg(*ap, unsigned long); break;
    case C_LLONG: a->v.ll = va_arg(*ap, long long); break;
    case C_ULLONG: a->v.ull = va_arg(*ap, unsigned long long); break;
    case C_POINTER: a->v.p = va_arg(*ap, void*); break;
    case C_E:
    case C_F:
    case C_G: a->v.d = va_arg(*ap, double); break;
    case C_LE:
    case C_LF:
    case C_LG: a->v.ld = va_arg(*ap, long double); break;
    default: break;
  }
}

/* Width, precision and fill of one directive. */
typedef struct {
  char fill;
  int width; /* 0: none */
  int prec;  /* -1: none given */
} trv_field;

static void trv_snprintf_field(const trv_directive* d, const trv_arg* args, trv_field* fl) {
  /* Zero filling applies to numeric classes only; characters and strings are padded with spaces
     even with the '0' flag. */
  fl->fill = (d->flags & F_ZERO) && d->cls >= C_SHORT && d->cls <= C_LG ? '0' : ' ';
  int w = 0;
  if (d->flags & F_WIDTH_DIGITS) w = d->width;
  else if (d->flags & F_WIDTH_ARG) w = (int)args[d->width].v.u;
  /* A width argument below zero counts as no width, and a precision argument below zero as no
     precision. */
  fl->width = w > 0 ? w : 0;
  fl->prec = -1;
  if (d->flags & F_PREC_DIGITS) fl->prec = d->prec;
  else if (d->flags & F_PREC_ARG) {
    int p = (int)args[d->prec].v.u;
    fl->prec = p >= 0 ? p : -1;
  }
}

static int default_prec(int cls) {
  /* The default of 1 is what makes a plain zero visible: digits_of gives no digits for 0, and
     emit_number then adds one leading '0'. With "%.0d" nothing is printed. Pointers fall through
     to 0. */
  if (cls >= C_SHORT && cls <= C_ULLONG) return 1;
  if (cls == C_F || cls == C_LF) return 6;
  return 0;
}

static int trv_fmt_char(const trv_directive* d, const trv_arg* args, trv_out* o) {
  trv_field fl;
  trv_snprintf_field(d, args, &fl);
  /* A percent directive has no argument, so its slot must not be read. */
  char c = d->cls == C_PERCENT ? '%' : (char)(unsigned char)args[d->argno].v.i;
  int pad = fl.width > 1 ? fl.width - 1 : 0;
  if (!(d->flags & F_LEFT)) out_fill(o, ' ', pad);
  out_put(o, c);
  if (d->flags & F_LEFT) out_fill(o, ' ', pad);
  /* Like the other handlers, this returns the full field size, even if part of it found no room. */
  return 1 + pad;
}

/* One wide character in its multibyte form, with the caller's own conversion state (the
 * formatter runs on any number of threads at once); the byte count, or -1. */
static int wide_to_mb(char* mb, wchar_t wc, mbstate_t* st) {
  size_t k = wcrtomb(mb, wc, st);
  return k == (size_t)-1 ? -1 : (int)k;
}

static int trv_fmt_wchar(const trv_directive* d, const trv_arg* args, trv_out* o) {
  trv_field fl;
  trv_snprintf_field(d, args, &fl);
  char mb[MB_LEN_MAX];
  mbstate_t st;
  memset(&st, 0, sizeof st);
  int n = wide_to_mb(mb, (wchar_t)args[d->argno].v.wc, &st);
  /* A character the current locale can't represent fails the whole call. */
  if (n < 0) return -1;
  int pad = fl.width > n ? fl.width - n : 0;
  if (!(d->flags & F_LEFT)) out_fill(o, ' ', pad);
  out_bytes(o, mb, n);
  if (d->flags & F_LEFT) out_fill(o, ' ', pad);
  return n + pad;
}

static int trv_fmt_string(const trv_directive* d, const trv_arg* args, trv_out* o) {
  trv_field fl;
  trv_snprintf_field(d, args, &fl);
  if (d->cls == C_STRING) {
    const char* s = args[d->argno].v.s;
    int n = 0;
    /* With a precision, strnlen reads no further than that many bytes, so the string needs no NUL
       within them. A null pointer prints as an empty string, padding included. */
    if (s) n = fl.prec >= 0 ? (int)strnlen(s, (size_t)fl.prec) : (int)strlen(s);
    int pad = fl.width > n ? fl.width - n : 0;
    if (!(d->flags & F_LEFT)) out_fill(o, ' ', pad);
    out_bytes(o, s, n);
    if (d->flags & F_LEFT) out_fill(o, ' ', pad);
    return n + pad;
  }
  const wchar_t* ws = args[d->argno].v.ws;
  /* First the length in bytes, then the bytes, a character at a time. */
  int n = 0;
  char mb[MB_LEN_MAX];
  mbstate_t st;
  memset(&st, 0, sizeof st);
  for (const wchar_t* w = ws; w && *w; ++w) {
    int k = wide_to_mb(mb, *w, &st);
    if (k < 0) return -1;
    /* The precision counts bytes, and a character that would pass it is left out whole. */
    if (fl.prec >= 0 && n + k > fl.prec) break;
    n += k;
  }
  int pad = fl.width > n ? fl.width - n : 0;
  if (!(d->flags & F_LEFT)) out_fill(o, ' ', pad);
  int done = 0;
  /* The second walk must start from the same conversion state as the first, or its bytes might not
     match the length already measured. */
  memset(&st, 0, sizeof st);
  for (const wchar_t* w = ws; w && *w && done < n; ++w) {
    int k = wide_to_mb(mb, *w, &st);
    if (k > o->room) {
      /* Clearing the room also stops the padding and text that follow from filling the gap. The
         returned length still counts the whole string. */
      o->room = 0; /* the cut falls on a character boundary */
      break;
    }
    out_bytes(o, mb, k);
    done += k;
  }
  if (d->flags & F_LEFT) out_fill(o, ' ', pad);
  return n + pad;
}

/* The digits of v in base, most significant first, without leading zeros; the count. */
static int digits_of(unsigned long long v, int base, const char* set, char* buf) {
  /* Ample: a 64-bit value needs at most 22 digits in octal, the smallest base used here. */
  char tmp[72];
  int n = 0;
  while (v) {
    tmp[n++] = set[v % (unsigned)base];
    v /= (unsigned)base;
  }
  for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  return n;
}

/* A number's field: the prefix, the leading zeros that bring the digits up to the precision,
 * the digits, and the padding to the width. */
static int emit_number(const trv_directive* d, const trv_field* fl, const char* prefix, int plen, const char* digits,
                       int dlen, int prec, trv_out* o) {
  /* Lengths are added as long, because a large precision plus a prefix could pass the range of
     int; the total is capped at the end. */
  long zeros = prec > dlen ? (long)prec - dlen : 0;
  long body = plen + zeros + dlen;
  long pad = fl->width > body ? fl->width - body : 0;
  if (d->flags & F_LEFT) {
    out_bytes(o, prefix, plen);
    out_fill(o, '0', (int)zeros);
    out_bytes(o, digits, dlen);
    out_fill(o, ' ', (int)pad);
  } else if (fl->fill == '0') {
    /* The sign or 0x goes before the zeros. "%+08d" with 42 has a body of 3 and a pad of 5, and
       gives +0000042. */
    out_bytes(o, prefix, plen);
    out_fill(o, '0', (int)(pad + zeros));
    out_bytes(o, digits, dlen);
  } else {
    out_fill(o, ' ', (int)pad);
    out_bytes(o, prefix, plen);
    out_fill(o, '0', (int)zeros);
    out_bytes(o, digits, dlen);
  }
  long total = body + pad;
  return total > INT_MAX ? INT_MAX : (int)total;
}

static int trv_fmt_signed(const trv_directive* d, const trv_arg* args, trv_out* o) {
  trv_field fl;
  trv_snprintf_field(d, args, &fl);
  long long v;
  const trv_arg* a = &args[d->argno];
  /* Narrowing undoes the promotion to int: 65537 with "%hd" prints as 1. */
  if (d->cls == C_SHORT) v = (short)a->v.i;
  else if (d->cls == C_INT) v = a->v.i;
  else if (d->cls == C_LONG) v = a->v.l;
  else v = a->v.ll;
  int prec = fl.prec >= 0 ? fl.prec : default_prec(d->cls);
  /* Negating as unsigned avoids overflow for the smallest long long, whose magnitude has no signed
     form. */
  unsigned long long mag = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
  char buf[72];
  int dlen = digits_of(mag, 10, "0123456789", buf);
  char sign[1];
  int slen = 0;
  if (v < 0) sign[slen++] = '-';
  else if (d->flags & F_PLUS) sign[slen++] = '+';
  else if (d->flags & F_SPACE) sign[slen++] = ' ';
  return emit_number(d, &fl, sign, slen, buf, dlen, prec, o);
}

static int trv_fmt_unsigned(const trv_directive* d, const trv_arg* args, trv_out* o) {
  trv_field fl;
  trv_snprintf_field(d, args, &fl);
  const trv_arg* a = &args[d->argno];
  unsigned long long v;
  if (d->cls == C_USHORT) v = (unsigned short)a->v.u;
  else if (d->cls == C_UINT) v = a->v.u;
  else if (d->cls == C_ULONG) v = a->v.ul;
  else if (d->cls == C_POINTER) v = (unsigned long long)(uintptr_t)a->v.p;
  else v = a->v.ull;
  int base = (d->flags & F_OCTAL) ? 8 : (d->flags & (F_HEX_LOW | F_HEX_UP)) ? 16 : 10;
  const char* set = (d->flags & F_HEX_UP) ? "0123456789ABCDEF" : "0123456789abcdef";
  int prec = fl.prec >= 0 ? fl.prec : default_prec(d->cls);
  /* The '#' form of octal raises the precision to one more than the digit count: 8 has the digits
     10, so the precision becomes 3 and the result is 010. Zero gets a single 0 even with a
     precision of 0. */
  if ((d->flags & F_ALT) && base == 8) {
    int n = 0;
    for (unsigned long long t = v; t; t /= 8) ++n;
    if (prec <= n) prec = n + 1;
  }
  char buf[72];
  int dlen = digits_of(v, base, set, buf);
  char prefix[2];
  int plen = 0;
  /* Zero gets no 0x prefix. */
  if ((d->flags & F_ALT) && base == 16 && v != 0) {
    prefix[0] = '0';
    prefix[1] = (d->flags & F_HEX_UP) ? 'X' : 'x';
    plen = 2;
  }
  return emit_number(d, &fl, prefix, plen, buf, dlen, prec, o);
}

static int trv_fmt_float(const trv_directive* d, const trv_arg* args, trv_out* o) {
  char conv[24];
  int n = 0;
  /* The directive is rebuilt for the C library's snprintf, without its argument number and with
     width and precision passed as '*' arguments. The longest form takes 13 bytes with its NUL. */
  conv[n++] = '%';
  if (d->flags & F_ZERO) conv[n++] = '0';
  if (d->flags & F_ALT) conv[n++] = '#';
  if (d->flags & F_LEFT) conv[n++] = '-';
  if (d->flags & F_SPACE) conv[n++] = ' ';
  if (d->flags & F_PLUS) conv[n++] = '+';
  if (d->flags & F_GROUP) conv[n++] = '\'';
  int has_w = (d->flags & (F_WIDTH_DIGITS | F_WIDTH_ARG)) != 0;
  int has_p = (d->flags & (F_PREC_DIGITS | F_PREC_ARG)) != 0;
  int w = (d->flags & F_WIDTH_DIGITS) ? d->width : has_w ? (int)args[d->width].v.u : 0;
  int p = (d->flags & F_PREC_DIGITS) ? d->prec : has_p ? (int)args[d->prec].v.u : 0;
  if (has_w) conv[n++] = '*';
  if (has_p) {
    conv[n++] = '.';
    conv[n++] = '*';
  }
  int is_long = d->cls >= C_LE;
  if (is_long) conv[n++] = 'L';
  conv[n++] = d->conv;
  conv[n] = 0;
  const trv_arg* a = &args[d->argno];
  char local[100];
  char* buf = local;
  int len = 0;
  for (int pass = 0; pass < 2; ++pass) {
    /* The first try uses the stack buffer. If the text and its NUL don't fit in 100 bytes, the
       second pass allocates exactly the size the first one reported. */
    size_t cap = pass == 0 ? sizeof local : (size_t)len + 1;
    if (pass == 1) {
      buf = malloc(cap);
      if (!buf) return -1;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (has_w && has_p)
      len = is_long ? snprintf(buf, cap, conv, w, p, a->v.ld) : snprintf(buf, cap, conv, w, p, a->v.d);
    else if (has_w)
      len = is_long ? snprintf(buf, cap, conv, w, a->v.ld) : snprintf(buf, cap, conv, w, a->v.d);
    else if (has_p)
      len = is_long ? snprintf(buf, cap, conv, p, a->v.ld) : snprintf(buf, cap, conv, p, a->v.d);
    else
      len = is_long ? snprintf(buf, cap, conv, a->v.ld) : snprintf(buf, cap, conv, a->v.d);
#pragma GCC diagnostic pop
    if (len < 0) {
      if (buf != local) free(buf);
      return -1;
    }
    if ((size_t)len < sizeof local) break;
  }
  out_bytes(o, buf, len);
  if (buf != local) free(buf);
  return len;
}

typedef int (*trv_handler)(const trv_directive*, const trv_arg*, trv_out*);
/* Indexed by the C_ classes from C_CHAR to C_PERCENT, so a new class must be added at the same
   position in both lists. */
static const trv_handler trv_fmt_handlers[20] = {
    trv_fmt_char,     trv_fmt_wchar,    trv_fmt_string,   trv_fmt_string,   trv_fmt_signed,
    trv_fmt_unsigned, trv_fmt_signed,   trv_fmt_unsigned, trv_fmt_signed,   trv_fmt_unsigned,
    trv_fmt_signed,   trv_fmt_unsigned, trv_fmt_unsigned, trv_fmt_float,    trv_fmt_float,
    trv_fmt_float,    trv_fmt_float,    trv_fmt_float,    trv_fmt_float,    trv_fmt_char};

static int trv_snprintf_emit(char* dst, int size, const char* f, const trv_dirs* ds, const trv_arg* args) {
  /* One byte is held back for the NUL. With a size of 0 or less nothing is written to dst, and the
     call only measures. */
  trv_out o = {dst, size > 0 ? size - 1 : 0};
  long total = 0;
  int lit = 0;
  for (int i = 0; i < ds->count; ++i) {
    const trv_directive* d = &ds->items[i];
    /* Copies the literal text between the previous directive and this one. */
    out_bytes(&o, f + lit, d->start - lit);
    total += d->start - lit;
    int n = trv_fmt_handlers[d->cls](d, args, &o);
    if (n < 0) return -1;
    total += n;
    lit = d->end;
  }
  int rest = (int)strlen(f + lit);
  out_bytes(&o, f + lit, rest);
  total += rest;
  /* With a size of 5, "%s" and "abcdefg" store "abcd" and a NUL, and the result is 7. Totals
     beyond int are reported as INT_MAX. */
  if (total > INT_MAX) total = INT_MAX;
  /* The NUL goes where writing stopped: at the total, or at size - 1 when the room ran
   * out, or before a multibyte character the room could not hold whole. */
  if (size > 0) *o.at = 0;
  return (int)total;
}

int trv_vsnprintf(char* dst, int size, const char* fmt, va_list ap) {
  if (!fmt) return -1;
  trv_dirs ds;
  ds.items = ds.local;
  ds.count = 0;
  ds.cap = 10;
  int result = -1;
  trv_arg local_args[10];
  trv_arg* args = local_args;
  if (trv_snprintf_parse(fmt, &ds) != 0) goto done;
  /* Number the arguments. */
  int counter = 0, highest = 0;
  for (int i = 0; i < ds.count; ++i) {
    trv_directive* d = &ds.items[i];
    /* Width, precision and value are numbered in that order, so "%*.*f" uses slots 1, 2 and 3. An
       explicit number moves the counter, and unnumbered arguments continue from there. */
    if (d->flags & F_WIDTH_ARG) {
      if (d->flags & F_WIDTH_ARG_NUM) counter = d->width;
      else d->width = ++counter;
      if (counter > highest) highest = counter;
    }
    if (d->flags & F_PREC_ARG) {
      if (d->flags & F_PREC_ARG_NUM) counter = d->prec;
      else d->prec = ++counter;
      if (counter > highest) highest = counter;
    }
    if (d->cls == C_PERCENT) continue;
    if (d->flags & F_NUMBERED) counter = d->argno;
    else d->argno = ++counter;
    if (counter > highest) highest = counter;
  }
  /* A directive names at most three arguments: past that, some number is surely unused. */
  if (highest > 3 * ds.count) goto done;
  /* Slots count from 1 and slot 0 is unused, so the ten local ones cover arguments 1 to 9. */
  if (highest > 9) {
    args = calloc((size_t)highest + 1, sizeof *args);
    if (!args) goto done;
  } else {
    memset(local_args, 0, sizeof local_args);
  }
  /* -1 marks a slot no directive has claimed. The first directive to name a slot sets the type it
     is fetched with. */
  for (int n = 1; n <= highest; ++n) args[n].cls = -1;
  for (int i = 0; i < ds.count; ++i) {
    const trv_directive* d = &ds.items[i];
    if ((d->flags & F_WIDTH_ARG) && d->width >= 1 && args[d->width].cls < 0) args[d->width].cls = C_WIDTH_ARG;
    if ((d->flags & F_PREC_ARG) && d->prec >= 1 && args[d->prec].cls < 0) args[d->prec].cls = C_WIDTH_ARG;
    if (d->cls != C_PERCENT && d->argno >= 1 && args[d->argno].cls < 0) args[d->argno].cls = fetch_type(d->cls);
  }
  for (int n = 1; n <= highest; ++n)
    if (args[n].cls < 0) goto done; /* an argument number no directive uses */
  {
    va_list copy;
    /* Fetching from a copy leaves the caller's list where it was. It also gives fetch_one a real
       va_list to point to, since a va_list parameter may have decayed to a pointer. */
    va_copy(copy, ap);
    for (int n = 1; n <= highest; ++n) fetch_one(&args[n], &copy);
    va_end(copy);
  }
  result = trv_snprintf_emit(dst, size, fmt, &ds, args);
/* Success and failure both end here, and each array is freed only if it left the stack. */
done:
  if (args != local_args) free(args);
  if (ds.items != ds.local) free(ds.items);
  return result;
}

int trv_snprintf(char* dst, int size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  /* A result of size or more means the text was cut to fit; -1 means it could not be formatted. */
  int n = trv_vsnprintf(dst, size, fmt, ap);
  va_end(ap);
  return n;
}
