// Character-set conversions of the string types.
#include "kit/core/asn1/names/ntxasncharconv.h"

#include "kit/core/asn1/names/ntxasnunittext.h"
#include "kit/core/runtime/ntxglobal.h"

namespace {

// Unit i of w bytes, most significant first; missing trailing bytes read as zero.
unsigned unitAt(const NTXASNCBuffer& in, unsigned i, unsigned w) {
  unsigned v = 0;
  for (unsigned k = 0; k < w; ++k) v = (v << 8) | in[i * w + k];
  return v;
}

unsigned unitCount(const NTXASNCBuffer& in, unsigned w) { return (in.length() + w - 1) / w; }

void put2(NTXASNBuffer& out, unsigned v) {
  const unsigned char b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  out.append(b, 2);
}

void putUtf8(NTXASNBuffer& out, unsigned c) {
  unsigned char b[6];
  int n;
  if (c < 0x80) {
    out.append(static_cast<unsigned char>(c));
    return;
  }
  if (c < 0x800) {
    b[0] = static_cast<unsigned char>(0xC0 + (c >> 6));
    n = 2;
  } else if (c < 0x10000) {
    b[0] = static_cast<unsigned char>(0xE0 + (c >> 12));
    n = 3;
  } else if (c < 0x200000) {
    b[0] = static_cast<unsigned char>(0xF0 + (c >> 18));
    n = 4;
  } else if (c < 0x4000000) {
    b[0] = static_cast<unsigned char>(0xF8 + (c >> 24));
    n = 5;
  } else if (c <= 0x7FFFFFFF) {
    b[0] = static_cast<unsigned char>(0xFC + (c >> 30));
    n = 6;
  } else {
    return;  // no UTF-8 form: skipped
  }
  for (int k = 1; k < n; ++k) b[k] = static_cast<unsigned char>(0x80 + ((c >> (6 * (n - 1 - k))) & 0x3F));
  out.append(b, static_cast<unsigned>(n));
}

int toUtf8(const NTXASNCBuffer& in, NTXASNBuffer& out, unsigned w) {
  const unsigned n = unitCount(in, w);
  for (unsigned i = 0; i < n; ++i) putUtf8(out, unitAt(in, i, w));
  return 0;
}

// Reads one UTF-8 character at p[i] (n bytes in all); false for a bad lead byte or an
// overlong form.  Each following byte adds its value less 0x80, whatever its pattern; a
// sequence cut off by the end of the input reads its missing bytes as zero.
bool readUtf8(const NTXASNCBuffer& in, unsigned& i, unsigned& c) {
  static const unsigned kMin[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  const unsigned char b = in[i];
  unsigned len, v;
  if (b < 0x80) {
    c = b;
    ++i;
    return true;
  }
  if (b < 0xC0 || b >= 0xFE) return false;
  if (b >= 0xFC) {
    len = 6;
    v = b - 0xFC;
  } else if (b >= 0xF8) {
    len = 5;
    v = b - 0xF8;
  } else if (b >= 0xF0) {
    len = 4;
    v = b - 0xF0;
  } else if (b >= 0xE0) {
    len = 3;
    v = b - 0xE0;
  } else {
    len = 2;
    v = b - 0xC0;
  }
  for (unsigned k = 1; k < len; ++k) {
    const unsigned t = i + k < in.length() ? in[i + k] : 0;
    v = v * 64 + (t - 0x80);
  }
  // A whole overlong form is refused: it would let outside input hide a syntax character
  // (a "/" written C0 AF) from every comparison made on the bytes.
  const bool cut = in.length() - i < len;
  if (!cut && v < kMin[len]) return false;
  c = v;
  i = cut ? in.length() : i + len;
  return true;
}

// UTF-8 to units of w bytes no larger than max.
int fromUtf8(const NTXASNCBuffer& in, NTXASNBuffer& out, unsigned w, unsigned max) {
  unsigned i = 0;
  while (i < in.length()) {
    unsigned c;
    if (!readUtf8(in, i, c) || c > max) return ASN_CANT_CONVERT;
    ntxasn_put_unit(out, w, c);
  }
  return 0;
}

// Units of win bytes to units of wout bytes (wout < win: each must fit; restored).
int resize(const NTXASNCBuffer& in, NTXASNBuffer& out, unsigned win, unsigned wout) {
  const unsigned mark = out.get_length();
  const unsigned n = unitCount(in, win);
  const unsigned max = wout == 4 ? 0xFFFFFFFFu : wout == 2 ? 0xFFFFu : 0xFFu;
  for (unsigned i = 0; i < n; ++i) {
    const unsigned c = unitAt(in, i, win);
    if (c > max) {
      out.truncate(mark);
      return ASN_CANT_CONVERT;
    }
    ntxasn_put_unit(out, wout, c);
  }
  return 0;
}

// T.61 bytes 0xA4-0xFF: the code point, 0 for a byte without meaning.
const unsigned short kT61High[92] = {
    0x0024, 0x00A5, 0x0023, 0x00A7, 0x00A4, 0,      0,      0x00AB,  // A4-AB
    0,      0,      0,      0,                                        // AC-AF
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00D7, 0x00B5, 0x00B6, 0x00B7,  // B0-B7
    0x00F7, 0,      0,      0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8-BF
    0,      0xE006, 0xE007, 0xE008, 0xE009, 0xE00A, 0xE00B, 0xE00C,  // C0-C7
    0xE00D, 0,      0xE00E, 0xE011, 0xE013, 0xE00F, 0xE012, 0xE010,  // C8-CF
    0,      0,      0,      0,      0,      0,      0,      0,       // D0-D7
    0,      0,      0,      0,      0,      0,      0,      0,       // D8-DF
    0x2126, 0x00C6, 0x00D0, 0x00AA, 0x0126, 0,      0x0132, 0x013F,  // E0-E7
    0x0141, 0x00D8, 0x0152, 0x00BA, 0x00DE, 0x0166, 0x014A, 0x0149,  // E8-EF
    0x0138, 0x00E6, 0x0111, 0x00F0, 0x0127, 0x0131, 0x0133, 0x0140,  // F0-F7
    0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x0167, 0x014B, 0,       // F8-FF
};

struct Composed {
  unsigned short cp;
  unsigned char diacritic, letter;
};

// Precomposed letters U+00C0-U+017F with their diacritic byte and base letter.
const Composed kComposed[] = {
#include "kit/core/asn1/names/ntxasnt61pairs.inc"
};

// Spacing forms: a diacritic byte followed by a space.
const Composed kSpacing[] = {
    {0x00B4, 0xC2, ' '}, {0x203E, 0xC5, ' '}, {0x02D8, 0xC6, ' '}, {0x02D9, 0xC7, ' '}, {0x00A8, 0xC8, ' '},
    {0x02DA, 0xCA, ' '}, {0x00B8, 0xCB, ' '}, {0x02DD, 0xCD, ' '}, {0x02DB, 0xCE, ' '}, {0x02C7, 0xCF, ' '},
};

// The bytes below 0xA4 that have no T.61 meaning.
bool t61Forbidden(unsigned c) {
  return c == 0x23 || c == 0x24 || c == 0x5C || c == 0x5E || c == 0x60 || c == 0x7B || c == 0x7D || c == 0x7E;
}

// The code point of a diacritic pair, 0 when it does not combine.
unsigned t61Pair(unsigned char d, unsigned char b) {
  const Composed* table = b == ' ' ? kSpacing : kComposed;
  const unsigned n = b == ' ' ? sizeof kSpacing / sizeof *kSpacing : sizeof kComposed / sizeof *kComposed;
  for (unsigned i = 0; i < n; ++i)
    if (table[i].diacritic == d && table[i].letter == b) return table[i].cp;
  return 0;
}

// T.61 bytes for a code point: 1 or 2 bytes in b, 0 when it has none.
int t61Bytes(unsigned c, unsigned char b[2]) {
  if (c < 0xA4) {
    if (c == 0x23) {
      b[0] = 0xA6;
      return 1;
    }
    if (c == 0x24) {
      b[0] = 0xA4;
      return 1;
    }
    if (t61Forbidden(c)) return 0;
    b[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c > 0xFFFF) return 0;
  for (unsigned i = 0; i < sizeof kT61High / sizeof *kT61High; ++i) {
    if (kT61High[i] == c) {
      b[0] = static_cast<unsigned char>(0xA4 + i);
      return 1;
    }
  }
  for (const Composed& p : kComposed) {
    if (p.cp == c) {
      b[0] = p.diacritic;
      b[1] = p.letter;
      return 2;
    }
  }
  for (const Composed& p : kSpacing) {
    if (p.cp == c) {
      b[0] = p.diacritic;
      b[1] = ' ';
      return 2;
    }
  }
  return 0;
}

}  // namespace

bool ntxasn_is_printable(unsigned char c) {
  return c == 0x20 || (c >= 0x27 && c <= 0x29) || (c >= 0x2B && c <= 0x3A) || c == 0x3D || c == 0x3F ||
         (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A);
}

int ntxasn_U2UTF8(const NTXASNCBuffer& in, NTXASNBuffer& out) { return toUtf8(in, out, 4); }
int ntxasn_BMP2UTF8(const NTXASNCBuffer& in, NTXASNBuffer& out) { return toUtf8(in, out, 2); }
int ntxasn_IA52UTF8(const NTXASNCBuffer& in, NTXASNBuffer& out) { return toUtf8(in, out, 1); }

int ntxasn_UTF82U(const NTXASNCBuffer& in, NTXASNBuffer& out) { return fromUtf8(in, out, 4, 0xFFFFFFFFu); }
int ntxasn_UTF82BMP(const NTXASNCBuffer& in, NTXASNBuffer& out) { return fromUtf8(in, out, 2, 0xFFFF); }
int ntxasn_UTF82IA5(const NTXASNCBuffer& in, NTXASNBuffer& out) { return fromUtf8(in, out, 1, 0xFF); }

int ntxasn_U2BMP(const NTXASNCBuffer& in, NTXASNBuffer& out) { return resize(in, out, 4, 2); }
int ntxasn_U2IA5(const NTXASNCBuffer& in, NTXASNBuffer& out) { return resize(in, out, 4, 1); }
int ntxasn_BMP2IA5(const NTXASNCBuffer& in, NTXASNBuffer& out) { return resize(in, out, 2, 1); }
int ntxasn_BMP2U(const NTXASNCBuffer& in, NTXASNBuffer& out) { return resize(in, out, 2, 4); }
int ntxasn_IA52BMP(const NTXASNCBuffer& in, NTXASNBuffer& out) { return resize(in, out, 1, 2); }
int ntxasn_IA52U(const NTXASNCBuffer& in, NTXASNBuffer& out) { return resize(in, out, 1, 4); }

int ntxasn_IA52T61(const NTXASNCBuffer& in, NTXASNBuffer& out) {
  NTXASNBuffer bmp(in.length() * 2, NTXASN_ORDINARY);
  ntxasn_IA52BMP(in, bmp);
  return ntxasn_BMP2T61(bmp, out);
}

int ntxasn_T612IA5(const NTXASNCBuffer& in, NTXASNBuffer& out) {
  NTXASNBuffer bmp;
  int rc = ntxasn_T612BMP(in, bmp);
  if (rc != 0) return rc;
  return ntxasn_BMP2IA5(bmp, out);
}

int ntxasn_P2IA5(const NTXASNCBuffer& in, NTXASNBuffer& out) { return out.append(in); }
int ntxasn_V2IA5(const NTXASNCBuffer& in, NTXASNBuffer& out) { return out.append(in); }

int ntxasn_IA52P(const NTXASNCBuffer& in, NTXASNBuffer& out) {
  for (unsigned i = 0; i < in.length(); ++i)
    if (!ntxasn_is_printable(in[i])) return ASN_CANT_CONVERT;
  return out.append(in);
}

int ntxasn_IA52V(const NTXASNCBuffer& in, NTXASNBuffer& out) {
  for (unsigned i = 0; i < in.length(); ++i)
    if (!ntxasn_is_visible(in[i])) return ASN_CANT_CONVERT;
  return out.append(in);
}

int ntxasn_BMP2T61(const NTXASNCBuffer& in, NTXASNBuffer& out) {
  if (in.length() % 2 != 0) return ASN_CANT_CONVERT;
  const bool latin1 = NTXCMSGlobal::treatT61asLatin1();
  const unsigned n = in.length() / 2;
  if (latin1) {
    for (unsigned i = 0; i < n; ++i) {
      const unsigned c = unitAt(in, i, 2);
      out.append(static_cast<unsigned char>(c));
      if (c > 0xFF) return ASN_CANT_CONVERT;
    }
    return 0;
  }
  const unsigned mark = out.get_length();
  for (unsigned i = 0; i < n; ++i) {
    const unsigned c = unitAt(in, i, 2);
    unsigned char b[2];
    int k = 0;
    if (c >= 0xE006 && c <= 0xE013) {
      for (unsigned j = 0; j < sizeof kT61High / sizeof *kT61High && !k; ++j)
        if (kT61High[j] == c) {
          b[0] = static_cast<unsigned char>(0xA4 + j);
          k = 1;
        }
    } else if (c <= 0x17F || c == 0x2126 || (c >= 0x2C7 && c <= 0x2DD) || c == 0x203E) {
      k = t61Bytes(c, b);
    }
    if (k == 0) {
      out.truncate(mark);
      return ASN_CANT_CONVERT;
    }
    out.append(b, static_cast<unsigned>(k));
  }
  return 0;
}

int ntxasn_T612BMP(const NTXASNCBuffer& in, NTXASNBuffer& out) {
  const bool latin1 = NTXCMSGlobal::treatT61asLatin1();
  const unsigned n = in.length();
  if (latin1) {
    for (unsigned i = 0; i < n; ++i) put2(out, in[i]);
    return 0;
  }
  const unsigned mark = out.get_length();
  unsigned i = 0;
  while (i < n) {
    const unsigned char b = in[i];
    if (b < 0xA4) {
      if (t61Forbidden(b)) {
        out.truncate(mark);
        return ASN_CANT_CONVERT;
      }
      put2(out, b);
      ++i;
      continue;
    }
    if (b >= 0xC1 && b <= 0xCF && i + 1 < n) {
      const unsigned cp = t61Pair(b, in[i + 1]);
      if (cp != 0) {
        put2(out, cp);
        i += 2;
        continue;
      }
    }
    const unsigned cp = kT61High[b - 0xA4];
    if (cp == 0) {
      out.truncate(mark);
      return ASN_CANT_CONVERT;
    }
    put2(out, cp);
    ++i;
  }
  return 0;
}
