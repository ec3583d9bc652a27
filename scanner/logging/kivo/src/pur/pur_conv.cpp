// Conversions between a code set and UTF-8 or UCS-2.  One decoder and one encoder per
// conversion class work in place on the table image; every read of the image is checked
// against its size, so a damaged table gives substitutions, never a read outside it.
#include <stdlib.h>
#include <string.h>

#include "scanner/logging/kivo/src/pur/pur_internal.h"
#include "scanner/logging/kivo/src/pur/pur_tables.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

using pur::Read16;
using pur::Read32;
using pur::Read8;

// Also what GbToUcs returns for no mapping. It lies above 0x10FFFF, so it can't be mistaken for a
// character; DecodeGb turns that case into a substitution before a Decoded is built, which leaves
// the shift-byte meaning alone in Decoded.cp.
const uint32_t kNothing = 0xFFFFFFFFu;  // a shift byte: consumed, produces nothing
const uint32_t kQuestion = 0x3F;

// Offsets of the table image.
const size_t kFromIndex = 224;  // 256 x 16 bits, by the high byte of a UCS value
// Follows the from-UCS index directly: 224 + 2 * 256 = 736, and the byte kinds start at 736 + 512
// = 1248. What an entry means depends on the class: the character itself for single bytes, a page
// number for double-byte sets, the first trie node for multi-byte sets.
const size_t kToIndex = 736;    // 256 x 16 bits, by byte
const size_t kByteKind = 1248;  // 256 x 8 bits

// These values are not the class numbers stored in the handle; FamilyOf translates them. A new
// family needs a case there, in DecodeCs, in EncodeCs and in PUR_DISPATCH.
enum Family { ASCII_SBCS, ASCII_DBCS, ASCII_MBCS, EBCDIC_DBCS, UTF8, EBCDIC_SBCS, GB18030, OS };

// Class numbers without a case of their own, such as 5, 7 or 9, end up as OS, whose bytes pass
// through without a table.
Family FamilyOf(const uc_ch_t* h) {
  switch (h->cls) {
    case 1: return ASCII_SBCS;
    case 2: return ASCII_DBCS;
    case 3: return ASCII_MBCS;
    case 4: return EBCDIC_DBCS;
    case 6: return UTF8;
    case 8: return EBCDIC_SBCS;
    case 10: return GB18030;
    default: return OS;
  }
}

// The result of looking at one character without changing the handle. The new shift state travels
// in here, and the emit step stores it only once the output has been written, so a character
// refused for lack of room can be decoded again from the same state.
struct Decoded {
  int status;     // PUR_DONE, or PUR_INCOMPLETE when the character is cut off
  size_t used;    // bytes (or units) consumed
  uint32_t cp;    // the code point, or kNothing
  bool sub;       // a substitution was made
  uint8_t state;  // the shift state after it
};

Decoded Sub(size_t used, uint8_t state) { return Decoded{PUR_DONE, used, kQuestion, true, state}; }
Decoded Char(size_t used, uint32_t cp, uint8_t state) { return Decoded{PUR_DONE, used, cp, false, state}; }
// Consumes nothing: the cut-off bytes stay in the caller's input and must be presented again,
// followed by the rest of the character.
Decoded Cut(uint8_t state) { return Decoded{PUR_INCOMPLETE, 0, 0, false, state}; }

// The image starts with the 32-bit byte offset of the page area. An unreadable one counts as 0,
// and later reads are still checked against the size.
uint32_t PageArea(const uc_ch_t* h) {
  uint32_t page = 0;
  Read32(h, 0, &page);
  return page;
}

// Entry i of the to-UCS and from-UCS indexes; 0xFFFF when unreadable.
uint16_t ToIndex(const uc_ch_t* h, unsigned i) {
  uint16_t v = 0xFFFF;
  Read16(h, kToIndex + 2 * i, &v);
  return v;
}
uint16_t FromIndex(const uc_ch_t* h, unsigned i) {
  uint16_t v = 0xFFFF;
  Read16(h, kFromIndex + 2 * i, &v);
  return v;
}
// An unreadable kind becomes 0, which both the double-byte and the multi-byte decoder treat as an
// invalid lead byte.
uint8_t ByteKind(const uc_ch_t* h, unsigned b) {
  uint8_t v = 0;
  Read8(h, kByteKind + b, &v);
  return v;
}
// A 16-bit word of the page area at a byte offset; 0xFFFF when unreadable.
uint16_t PageWord(const uc_ch_t* h, uint64_t offset) {
  uint16_t v = 0xFFFF;
  // The sum is made in 64 bits because a 32-bit page area offset plus the page offset could wrap,
  // and it is compared with tableSize before being narrowed to size_t.
  uint64_t at = (uint64_t)PageArea(h) + offset;
  if (at < h->tableSize) Read16(h, (size_t)at, &v);
  return v;
}
// Failure is reported apart from the value, since all 256 byte values can be real data and none is
// free to mean unreadable, as 0xFFFF does in PageWord.
bool PageByte(const uc_ch_t* h, uint64_t offset, uint8_t* out) {
  uint64_t at = (uint64_t)PageArea(h) + offset;
  return at < h->tableSize && Read8(h, (size_t)at, out);
}

// ---- UTF-8 and UCS-2

// Table classes: C0-DF take one continuation, E0-FF two; continuations are not examined.
Decoded DecodeUtf8Simple(const uint8_t* p, size_t n) {
  uint8_t b = p[0];
  if (b < 0x80) return Char(1, b, 0);
  // A continuation byte with no lead is replaced alone, so decoding picks up again at the very
  // next byte.
  if (b < 0xC0) return Sub(1, 0);
  if (b < 0xE0) {
    if (n < 2) return Cut(0);
    return Char(2, ((uint32_t)(b & 0x1F) << 6) | (p[1] & 0x3F), 0);
  }
  if (n < 3) return Cut(0);
  // For example E2 82 AC gives (2 << 12) | (2 << 6) | 0x2C = 0x20AC.
  return Char(3, ((uint32_t)(b & 0x0F) << 12) | ((uint32_t)(p[1] & 0x3F) << 6) | (p[2] & 0x3F), 0);
}

// UTF-8, GB18030 and UTF-8 to UCS-2: C0-DF two bytes, E0-EF three, F0-F7 four.
Decoded DecodeUtf8Full(const uint8_t* p, size_t n) {
  uint8_t b = p[0];
  if (b < 0x80) return Char(1, b, 0);
  if (b < 0xC0 || b >= 0xF8) return Sub(1, 0);
  size_t len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (n < len) return Cut(0);
  // The lead byte keeps 5, 4 or 3 payload bits, and each continuation adds 6 more. F0 9F 98 80
  // starts from 0 and grows through 0x1F and 0x7D8 to 0x1F600.
  uint32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (p[i] & 0x3F);
  return Char(len, cp, 0);
}

// Needs room for four bytes in out and returns how many it used. U+20AC gives E2 82 AC, and
// U+1F600 gives F0 9F 98 80.
size_t EncodeUtf8(uint32_t cp, uint8_t* out) {
  if (cp < 0x80) {
    out[0] = (uint8_t)cp;
    return 1;
  }
  if (cp < 0x800) {
    out[0] = (uint8_t)(0xC0 | (cp >> 6));
    out[1] = (uint8_t)(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = (uint8_t)(0xE0 | (cp >> 12));
    out[1] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
    out[2] = (uint8_t)(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = (uint8_t)(0xF0 | ((cp >> 18) & 0x07));
  out[1] = (uint8_t)(0x80 | ((cp >> 12) & 0x3F));
  out[2] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
  out[3] = (uint8_t)(0x80 | (cp & 0x3F));
  return 4;
}

// UCS-2 input: classes that know supplementary characters combine surrogate pairs.
Decoded DecodeUcs2(Family f, const pur_wchar_t* p, size_t n) {
  uint32_t u = p[0];
  // The other families have no codes above 0xFFFF, so a surrogate is handed on as an ordinary unit
  // and looked up in the table like the rest.
  if (f != UTF8 && f != GB18030) return Char(1, u, 0);
  if (u >= 0xDC00 && u <= 0xDFFF) return Sub(1, 0);
  if (u >= 0xD800 && u <= 0xDBFF) {
    // A high surrogate at the end of the input is not an error: its partner may come with the next
    // call, so it is left unconsumed.
    if (n < 2) return Cut(0);
    uint32_t lo = p[1];
    // A high surrogate followed by something else takes that second unit with it: two units are
    // consumed and one substitution results.
    if (lo < 0xDC00 || lo > 0xDFFF) return Sub(2, 0);
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return Char(2, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00), 0);
  }
  return Char(1, u, 0);
}

// ---- GB18030

struct GbSection {
  uint32_t base;  // byte offset of the section
  uint32_t fromRec, fromDir, fromVal, toRec, toDir, toVal;
  bool ok;
};

// Finds the GB18030 section through the 16-bit offset at byte 38 of the image and loads its six
// start positions, three for each direction: records, directory and values. They count 16-bit
// words, not bytes, and are used through D. Reading stops at the first failure and leaves ok
// false, which both users check before anything else.
GbSection Section(const uc_ch_t* h) {
  GbSection s{};
  uint16_t at = 0;
  s.ok = Read16(h, 38, &at);
  s.base = at;
  s.ok = s.ok && Read32(h, s.base + 0, &s.fromRec) && Read32(h, s.base + 4, &s.fromDir) &&
         Read32(h, s.base + 8, &s.fromVal) && Read32(h, s.base + 16, &s.toRec) &&
         Read32(h, s.base + 20, &s.toDir) && Read32(h, s.base + 24, &s.toVal);
  return s;
}

// Word i of the section's data, which begins 32 bytes after its base; with base 2000, word 5 is at
// byte 2042. The index is 64 bits wide so that sums of table values don't wrap before the size
// check.
bool D(const uc_ch_t* h, const GbSection& s, uint64_t i, uint16_t* out) {
  uint64_t at = (uint64_t)s.base + 32 + 2 * i;
  return at + 2 <= h->tableSize && Read16(h, (size_t)at, out);
}

// A run of consecutive input values, first to last inclusive. Kind 1 takes the result from the
// value table, starting at word base; kind 2 computes it as base plus the distance from first;
// kind 0, used only when encoding, gives a single byte computed the same way.
struct GbRecord {
  uint16_t first, last, kind, base;
};

bool Record(const uc_ch_t* h, const GbSection& s, uint32_t recStart, uint64_t r, GbRecord* out) {
  uint64_t i = (uint64_t)recStart + 4 * r;
  return D(h, s, i, &out->first) && D(h, s, i + 1, &out->last) && D(h, s, i + 2, &out->kind) &&
         D(h, s, i + 3, &out->base);
}

// An upper bound on the records visited for one character, so that a damaged table can't keep a
// lookup running through a huge image.
const int kMaxRecordScan = 65536;

// The UCS value of a linear GB18030 value below 65535, or kNothing.
uint32_t GbToUcs(const uc_ch_t* h, uint32_t linear) {
  GbSection s = Section(h);
  uint16_t first = 0;
  // The directory holds one entry for each block of 512 linear values: the number of the record
  // where the search starts. Linear value 1300 uses entry 2.
  if (!s.ok || !D(h, s, (uint64_t)s.toDir + linear / 512, &first)) return kNothing;
  uint32_t found = kNothing;
  GbRecord rec;
  for (int i = 0; i < kMaxRecordScan && Record(h, s, s.toRec, (uint64_t)first + i, &rec); ++i) {
    // The scan relies on records ordered by first: once a record starts beyond the value, later
    // ones can't contain it. It doesn't stop at a match, so where records overlap the last one
    // that yields a result decides.
    if (linear < rec.first) break;
    if (linear <= rec.last) {
      if (rec.kind == 1) {
        uint16_t v;
        found = D(h, s, (uint64_t)s.toVal + rec.base + linear - rec.first, &v) ? v : kNothing;
      } else if (rec.kind == 2) {
        found = (uint32_t)rec.base + linear - rec.first;
      }
    }
  }
  // A value table marks an unmapped code with 0xFFFF; it is folded into kNothing so that the
  // caller has one case to test.
  return found == 0xFFFF ? kNothing : found;
}

Decoded DecodeGb(const uc_ch_t* h, const uint8_t* p, size_t n) {
  uint8_t b1 = p[0];
  if (b1 < 0x80) return Char(1, b1, 0);
  if (b1 == 0x80 || b1 == 0xFF) return Sub(1, 0);
  if (n < 2) return Cut(0);
  uint8_t b2 = p[1];
  // A second byte from 0x30 to 0x3F selects the four-byte form; two-byte codes have their second
  // byte from 0x40 up.
  if (b2 >= 0x30 && b2 <= 0x3F) {
    if (n < 4) return Cut(0);
    // The four bytes are read as digits of weight 12600, 1260, 10 and 1, and the constant moves
    // the result behind the two-byte codes. 81 30 81 30 gives ((1 * 10 + 48) * 126 + 129) * 10 +
    // 48 - 50351 = 24067, while the highest two-byte code, FE FE, gives 24066.
    long linear = (((((long)(b1 & 0x7F) * 10 + b2) * 126 + p[2]) * 10) + p[3]) - 50351;
    if (linear >= 0 && linear < 65535) {
      uint32_t cp = GbToUcs(h, (uint32_t)linear);
      return cp == kNothing ? Sub(4, 0) : Char(4, cp, 0);
    }
    // Supplementary characters are computed without the table: 213067 becomes 0x10000 and 1261642
    // becomes 0x10FFFF. Linear values between the table's range and this one have no character.
    if (linear >= 213067 && linear <= 1261642) return Char(4, (uint32_t)(linear - 147531), 0);
    return Sub(4, 0);
  }
  // Two-byte codes number from 1: 81 40 gives 0 * 191 + 1 = 1, and 82 40 gives 192. Both forms
  // share one linear range, so GbToUcs serves them alike.
  long linear = (long)(b1 - 0x81) * 191 + ((long)b2 - 0x3F);
  if (linear < 0 || linear >= 65535) return Sub(2, 0);
  uint32_t cp = GbToUcs(h, (uint32_t)linear);
  return cp == kNothing ? Sub(2, 0) : Char(2, cp, 0);
}

// The GB18030 bytes of cp; 0 when there is no mapping.
size_t EncodeGb(const uc_ch_t* h, uint32_t cp, uint8_t* out) {
  if (cp < 0x80) {
    out[0] = (uint8_t)cp;
    return 1;
  }
  uint32_t c;
  if (cp < 0x10000) {
    GbSection s = Section(h);
    uint16_t r0 = 0;
    if (!s.ok || !D(h, s, (uint64_t)s.fromDir + cp / 512, &r0)) return 0;
    uint64_t r = r0;
    GbRecord rec, next;
    if (!Record(h, s, s.fromRec, r, &rec)) return 0;
    // The directory entry for the block of 512 code points may name an earlier record, so this
    // moves on to the last record starting at or before cp. The test against rec.first ends the
    // walk where the starts stop ascending, as they would when it runs out of the record area into
    // other data.
    for (int i = 0; i < kMaxRecordScan && Record(h, s, s.fromRec, r + 1, &next) && next.first <= cp &&
                    next.first >= rec.first;
         ++i) {
      ++r;
      rec = next;
    }
    // Records may leave gaps; a code point between two of them has no mapping.
    if (cp < rec.first || cp > rec.last) return 0;
    uint32_t code = 0;
    if (rec.kind == 1) {
      uint16_t v;
      if (!D(h, s, (uint64_t)s.fromVal + rec.base + cp - rec.first, &v) || v == 0xFFFF) return 0;
      code = v;
    } else if (rec.kind == 2) {
      code = (uint32_t)rec.base + cp - rec.first;
    } else if (rec.kind != 0) {
      return 0;
    }
    // Kind 0 leaves code at 0, which no two-byte or four-byte code uses, as their linear values
    // start at 1.
    if (code == 0) {
      out[0] = (uint8_t)(rec.base + cp - rec.first);
      return 1;
    }
    if (code < 24067) {
      // The inverse of the two-byte formula in DecodeGb: code 192 gives c = 191, hence 0x81 + 1
      // and 0x40 + 0, the bytes 82 40.
      c = code - 1;
      out[0] = (uint8_t)(c / 191 + 0x81);
      out[1] = (uint8_t)(c % 191 + 0x40);
      return 2;
    }
    c = code - 24067;
  } else if (cp <= 0x10FFFF) {
    // This c is the linear value less 24067, the start of the four-byte codes, so the offset is
    // 147531 - 24067 = 123464, matching DecodeGb.
    c = cp + 123464;
  } else {
    return 0;
  }
  // Digits are split off from the last byte to the first, with radixes 10, 126 and 10. U+10000
  // gives c = 189000, whose digits 15, 0, 0, 0 make 90 30 81 30.
  out[3] = (uint8_t)(c % 10 + 0x30);
  c /= 10;
  out[2] = (uint8_t)(c % 126 + 0x81);
  c /= 126;
  out[1] = (uint8_t)(c % 10 + 0x30);
  out[0] = (uint8_t)(c / 10 + 0x81);
  return 4;
}

// ---- decoding a character of the code set

Decoded DecodeCs(const uc_ch_t* h, Family f, const uint8_t* p, size_t n, uint8_t state) {
  uint8_t b = p[0];
  switch (f) {
    case ASCII_SBCS: {
      if (b < 0x80) return Char(1, b, state);
      uint16_t u = ToIndex(h, b);
      return u == 0xFFFF ? Sub(1, state) : Char(1, u, state);
    }
    case EBCDIC_SBCS: {
      // Invariant bytes come from the built-in table before the image is consulted, so a table
      // can't redefine them. EncodeCs applies the same precedence in the other direction.
      if (pur::invar_eb_to_ucs[b]) return Char(1, pur::def_eb_to_ucs[b], state);
      uint16_t u = ToIndex(h, b);
      return u == 0xFFFF ? Sub(1, state) : Char(1, u, state);
    }
    case ASCII_DBCS: {
      if (b < 0x80) return Char(1, b, state);
      uint8_t kind = ByteKind(h, b);
      if (kind == 1) {
        // Page numbers count 4-byte units and cells are 16 bits wide. All one-byte characters
        // share the page in index entry 0: with page 3, byte 0xA1 is read 12 + 322 = 334 bytes
        // into the page area.
        uint16_t u = PageWord(h, 4ULL * ToIndex(h, 0) + 2ULL * b);
        return u == 0xFFFF ? Sub(1, state) : Char(1, u, state);
      }
      if (kind == 2) {
        if (n < 2) return Cut(state);
        // A lead byte has a page of its own, indexed by the second byte. If the cell is unmapped,
        // both bytes are consumed for one substitution.
        uint16_t u = PageWord(h, 4ULL * ToIndex(h, b) + 2ULL * p[1]);
        return u == 0xFFFF ? Sub(2, state) : Char(2, u, state);
      }
      return Sub(1, state);
    }
    case ASCII_MBCS: {
      if (b < 0x80) return Char(1, b, state);
      uint8_t len = ByteKind(h, b);
      // The kind of a multi-byte set's byte is the length of the character it starts; 0 and 255
      // mean it can't start one.
      if (len == 0 || len == 255) return Sub(1, state);
      if (len == 1) {
        uint16_t u = ToIndex(h, b);
        return u == 0xFFFF ? Sub(1, state) : Char(1, u, state);
      }
      if (n < len) return Cut(state);
      // A trie: each further byte selects an entry of the current node.
      uint32_t node = ToIndex(h, b);
      uint32_t value = 0xFFFF;
      for (size_t i = 1; i < len; ++i) {
        // A node holds its entry count, the lowest byte it accepts, and then one 16-bit entry for
        // each byte from there on. Node 10 has its count at offset 40, its lowest byte at 42 and
        // its entries from 44; if the lowest is 0xA1, byte 0xA3 selects the entry at 48.
        uint16_t count = PageWord(h, 4ULL * node), first = PageWord(h, 4ULL * node + 2);
        if (count == 0xFFFF || p[i] < first || (unsigned)(p[i] - first) >= count) {
          value = 0xFFFF;
          break;
        }
        uint16_t entry = PageWord(h, 4ULL * node + 4 + 2ULL * (p[i] - first));
        // The entry for the last byte is the character itself; an earlier one is the number of the
        // next node.
        if (i + 1 == len)
          value = entry;
        else
          node = entry;
      }
      return value == 0xFFFF ? Sub(len, state) : Char(len, value, state);
    }
    case EBCDIC_DBCS: {
      if (state == 0) {
        // Shift-out opens double-byte mode. It consumes a byte but carries kNothing, so the emit
        // step stores the new state and writes no character.
        if (b == 0x0E) return Decoded{PUR_DONE, 1, kNothing, false, 1};
        if (pur::invar_eb_to_ucs[b]) return Char(1, pur::def_eb_to_ucs[b], 0);
        uint16_t u = PageWord(h, 4ULL * ToIndex(h, 0) + 2ULL * b);
        return u == 0xFFFF ? Sub(1, 0) : Char(1, u, 0);
      }
      // In double-byte mode bytes from 0x40 to 0xFE start a pair. The others stand alone: 0x0F
      // closes the mode, and the rest are decoded from the built-in table with the mode still
      // open.
      if (b >= 0x40 && b != 0xFF) {
        if (n < 2) return Cut(1);
        uint16_t u = PageWord(h, 4ULL * ToIndex(h, b) + 2ULL * p[1]);
        return u == 0xFFFF ? Sub(2, 1) : Char(2, u, 1);
      }
      if (b == 0x0F) return Decoded{PUR_DONE, 1, kNothing, false, 0};
      return Char(1, pur::def_eb_to_ucs[b], 1);
    }
    case UTF8:
      return DecodeUtf8Full(p, n);
    case GB18030:
      return DecodeGb(h, p, n);
    case OS:
    default:
      return Char(1, b, state);
  }
}

// ---- encoding a character into the code set

struct Encoded {
  // The longest result is a multi-byte prefix of 14 bytes plus a two-byte code, which fills the 16
  // bytes exactly.
  uint8_t bytes[16];
  size_t len;
  bool sub;
  uint8_t state;
};

// A one-byte page value of a single-byte class, with the substitution-byte rule.
bool SingleByte(const uc_ch_t* h, uint32_t cp, uint8_t* out) {
  if (cp > 0xFFFF) return false;
  uint16_t page = FromIndex(h, cp >> 8);
  uint8_t byte, subByte = 0;
  uint16_t legit = 0xFFFF;
  if (page == 0xFFFF || !PageByte(h, 4ULL * page + (cp & 0xFF), &byte)) return false;
  Read8(h, 60, &subByte);
  Read16(h, 58, &legit);
  // An unmapped cell holds the table's substitution byte, yet one real character, stored at offset
  // 58, may own that byte. If the byte is FF and the stored value 0x9F, U+009F encodes to FF while
  // U+00A0 with the same cell counts as unmapped. The 0xFFFF test keeps an absent stored value
  // from making U+FFFF look mapped.
  if (byte == subByte && (cp != legit || cp == 0xFFFF)) return false;
  *out = byte;
  return true;
}

// A double-byte page code (below 256: one byte); 0xFFFF when none.
uint16_t PageCode(const uc_ch_t* h, uint32_t cp) {
  if (cp > 0xFFFF) return 0xFFFF;
  uint16_t page = FromIndex(h, cp >> 8);
  if (page == 0xFFFF) return 0xFFFF;
  // Each page has 256 cells of 16 bits, indexed by the low byte of the code point; the high byte
  // has already chosen the page. An unreadable cell reads as 0xFFFF, the same as an unmapped one.
  return PageWord(h, 4ULL * page + 2ULL * (cp & 0xFF));
}

// Writes a one- or two-byte code of an EBCDIC mixed code set with its shift bytes.
void MixedCode(uint16_t code, Encoded& e) {
  // Shift bytes are written only on a change of mode. From state 0, code 0x4481 gives 0E 44 81 and
  // leaves state 1; code 0xC1 then gives 0F C1 and returns to state 0.
  if (code < 256) {
    if (e.state == 1) e.bytes[e.len++] = 0x0F;
    e.bytes[e.len++] = (uint8_t)code;
    e.state = 0;
    return;
  }
  if (e.state == 0) e.bytes[e.len++] = 0x0E;
  e.bytes[e.len++] = (uint8_t)(code >> 8);
  e.bytes[e.len++] = (uint8_t)code;
  e.state = 1;
}

Encoded EncodeCs(const uc_ch_t* h, Family f, uint32_t cp, uint8_t state) {
  Encoded e{};
  e.state = state;
  // Starts the result afresh: it overwrites the first byte and sets the length to 1, so it can
  // also replace a partly built sequence, as the failed prefix read below does.
  auto one = [&](uint8_t b) {
    e.bytes[0] = b;
    e.len = 1;
  };
  switch (f) {
    case ASCII_SBCS: {
      uint8_t b;
      if (cp < 0x80)
        one((uint8_t)cp);
      else if (SingleByte(h, cp, &b))
        one(b);
      else {
        one(0x3F);
        e.sub = true;
      }
      break;
    }
    case EBCDIC_SBCS: {
      uint8_t b;
      if (cp < 256 && pur::invar_ucs_to_eb[cp])
        one(pur::def_ucs_to_eb[cp]);
      else if (SingleByte(h, cp, &b))
        one(b);
      else {
        // 0x6F is the EBCDIC question mark, the counterpart of 0x3F in the ASCII classes. It is
        // written in place of the table's own substitution byte.
        one(0x6F);
        e.sub = true;
      }
      break;
    }
    case ASCII_DBCS: {
      if (cp < 0x80) {
        one((uint8_t)cp);
        break;
      }
      uint16_t code = PageCode(h, cp);
      if (code == 0xFFFF) {
        one(0x3F);
        e.sub = true;
      } else if (code < 256) {
        one((uint8_t)code);
      } else {
        e.bytes[0] = (uint8_t)(code >> 8);
        e.bytes[1] = (uint8_t)code;
        e.len = 2;
      }
      break;
    }
    case ASCII_MBCS: {
      if (cp < 0x80) {
        one((uint8_t)cp);
        break;
      }
      uint16_t prefix = 0xFFFF, code = 0xFFFF, plen = 0xFFFF;
      uint16_t page = cp <= 0xFFFF ? FromIndex(h, cp >> 8) : 0xFFFF;
      if (page != 0xFFFF) {
        // Cells here are 4 bytes: a prefix number, then the final code. For low byte 0x41 of page
        // 3 the prefix is at 12 + 260 = 272 and the code at 274.
        prefix = PageWord(h, 4ULL * page + 4ULL * (cp & 0xFF));
        code = PageWord(h, 4ULL * page + 4ULL * (cp & 0xFF) + 2);
      }
      if (code < 256) {  // a one-byte code needs no prefix
        one((uint8_t)code);
      } else if (prefix == 0xFFFF) {
        one(0x3F);
        e.sub = true;
      } else if ((plen = PageWord(h, 16ULL * prefix + 14)) > 14) {
        one(0x3F);
        e.sub = true;
      } else {
        bool ok = true;
        for (uint16_t i = 0; i < plen && ok; ++i) ok = PageByte(h, 16ULL * prefix + i, &e.bytes[i]);
        if (!ok) {
          one(0x3F);
          e.sub = true;
          break;
        }
        e.bytes[plen] = (uint8_t)(code >> 8);
        e.bytes[plen + 1] = (uint8_t)code;
        e.len = plen + 2u;
      }
      break;
    }
    case EBCDIC_DBCS: {
      if (cp < 256 && pur::invar_ucs_to_eb[cp]) {
        if (state == 1) {
          e.bytes[e.len++] = 0x0F;
          e.bytes[e.len++] = pur::def_ucs_to_eb[cp];
          // U+000E itself is recorded as opening double-byte mode, so the next single-byte
          // character gets a 0F before it. The other invariant characters leave the single-byte
          // state.
          e.state = cp == 0x0E ? 1 : 0;
        } else {
          one(pur::def_ucs_to_eb[cp]);
          e.state = cp == 0x0E ? 1 : 0;
        }
        break;
      }
      uint16_t code = PageCode(h, cp);
      if (code == 0xFFFF) {
        // The question mark goes through MixedCode like any one-byte code, so inside a double-byte
        // run it is preceded by the closing shift byte.
        code = 0x6F;
        e.sub = true;
      }
      MixedCode(code, e);
      break;
    }
    case UTF8:
      e.len = EncodeUtf8(cp, e.bytes);
      break;
    case GB18030:
      e.len = EncodeGb(h, cp, e.bytes);
      if (e.len == 0) {
        one(0x3F);
        e.sub = true;
      }
      break;
    case OS:
    default:
      if (cp > 255) {
        one(0x3F);
        e.sub = true;
      } else {
        one((uint8_t)cp);
      }
      break;
  }
  return e;
}

// Called after the output is written, so a character tried again after PUR_OUTPUT_FULL counts
// once. The counter is 16 bits wide and goes from 65535 back to 0.
void Count(uc_ch_t* h, bool sub) {
  if (sub) h->subs = (uint16_t)(h->subs + 1);
}

// The resumable loop shared by the four directions.
template <typename In, typename Out, typename DecodeFn, typename EmitFn>
int Convert(const In** in, size_t* inLeft, Out** out, size_t* outLeft, DecodeFn decode, EmitFn emit) {
  while (*inLeft > 0) {
    // Room is tested before decoding, so a full output is reported even if the next byte is a
    // shift byte that would write nothing, or starts a cut-off character.
    if (*outLeft == 0) return PUR_OUTPUT_FULL;
    Decoded d = decode(*in, *inLeft);
    if (d.status == PUR_INCOMPLETE) return PUR_INCOMPLETE;
    // The input advances only after emit has accepted the character. An emit function must
    // therefore test the room before it changes the output or the handle; otherwise the repeated
    // call would apply the change twice.
    if (!emit(d, *out, *outLeft)) return PUR_OUTPUT_FULL;
    *in += d.used;
    *inLeft -= d.used;
  }
  return PUR_DONE;
}

int CopyBytes(const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  // Copies what fits without looking at character boundaries, so a multi-byte character may be
  // split between two calls. No substitutions are counted.
  size_t n = *inLeft < *outLeft ? *inLeft : *outLeft;
  memcpy(*out, *in, n);
  *in += n;
  *out += n;
  *inLeft -= n;
  *outLeft -= n;
  return *inLeft ? PUR_OUTPUT_FULL : PUR_DONE;
}

// Writes the closing shift-in of an EBCDIC mixed code set.
int Flush(uc_ch_t* h, char** out, size_t* outLeft) {
  if (FamilyOf(h) == EBCDIC_DBCS && h->fromState == 1) {
    // Without room the state stays 1, so the caller can repeat the flush with a larger buffer and
    // still get the closing byte.
    if (!out || !*out || !outLeft || *outLeft == 0) return PUR_OUTPUT_FULL;
    *(*out)++ = 0x0F;
    --*outLeft;
  }
  h->fromState = 0;
  return PUR_DONE;
}

// Writes a decoded character in h's code set, carrying its shift state (the two
// directions into the code set).
auto EmitInCodeSet(uc_ch_t* h, Family f) {
  // The state is read from the handle for each character, not captured once, since each character
  // may change it for the next.
  return [h, f](const Decoded& d, char*& o, size_t& room) {
    Encoded e = EncodeCs(h, f, d.cp, h->fromState);
    if (e.len > room) return false;
    memcpy(o, e.bytes, e.len);
    o += e.len;
    room -= e.len;
    h->fromState = e.state;
    Count(h, d.sub || e.sub);
    return true;
  };
}

// The four directions of one class: the handle is resolved, f is its family.
int ToUtf8(uc_ch_t* h, Family f, const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  // A null input is the caller's way to reset: it returns decoding to the initial shift state. In
  // the opposite direction the same call goes to Flush, which may also write a byte.
  if (!in || !*in) {
    h->toState = 0;
    return PUR_DONE;
  }
  if (!inLeft || !out || !outLeft) return PUR_DONE;
  if (f == OS) return CopyBytes(in, inLeft, out, outLeft);
  // Works on an unsigned copy of the input pointer, stored back after Convert whatever the status,
  // so that the pointer and the remaining count stay in step.
  const uint8_t* bin = reinterpret_cast<const uint8_t*>(*in);
  int rc = Convert(
      &bin, inLeft, out, outLeft,
      [&](const uint8_t* p, size_t n) { return DecodeCs(h, f, p, n, h->toState); },
      [&](const Decoded& d, char*& o, size_t& room) {
        if (d.cp != kNothing) {
          uint8_t buf[4];
          size_t k = EncodeUtf8(d.cp, buf);
          if (k > room) return false;
          memcpy(o, buf, k);
          o += k;
          room -= k;
        }
        h->toState = d.state;
        Count(h, d.sub);
        return true;
      });
  *in = reinterpret_cast<const char*>(bin);
  return rc;
}

int FromUtf8(uc_ch_t* h, Family f, const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  if (!in || !*in) return Flush(h, out, outLeft);
  if (!inLeft || !out || !outLeft) return PUR_DONE;
  if (f == OS) return CopyBytes(in, inLeft, out, outLeft);
  // Only these two families can encode characters above 0xFFFF, so only they need the decoder that
  // accepts four-byte sequences.
  bool full = f == UTF8 || f == GB18030;
  const uint8_t* bin = reinterpret_cast<const uint8_t*>(*in);
  int rc = Convert(
      &bin, inLeft, out, outLeft,
      [&](const uint8_t* p, size_t n) { return full ? DecodeUtf8Full(p, n) : DecodeUtf8Simple(p, n); },
      EmitInCodeSet(h, f));
  *in = reinterpret_cast<const char*>(bin);
  return rc;
}

int ToUcs2(uc_ch_t* h, Family f, const char** in, size_t* inLeft, pur_wchar_t** out, size_t* outLeft) {
  if (!in || !*in) {
    h->toState = 0;
    return PUR_DONE;
  }
  if (!inLeft || !out || !outLeft) return PUR_DONE;
  const uint8_t* bin = reinterpret_cast<const uint8_t*>(*in);
  int rc = Convert(
      &bin, inLeft, out, outLeft,
      [&](const uint8_t* p, size_t n) { return DecodeCs(h, f, p, n, h->toState); },
      [&](const Decoded& d, pur_wchar_t*& o, size_t& room) {
        bool sub = d.sub;
        if (d.cp != kNothing) {
          uint32_t cp = d.cp;
          // A four-byte UTF-8 form can decode to as much as 0x1FFFFF (F7 BF BF BF), which no
          // surrogate pair can express; it becomes a question mark and is counted.
          if (cp > 0x10FFFF) {
            cp = kQuestion;
            sub = true;
          }
          if (cp >= 0x10000) {
            // A pair is written whole or not at all: with one unit left the character is refused
            // and stays in the input. U+1F600 becomes D83D DE00.
            if (room < 2) return false;
            *o++ = (pur_wchar_t)(0xD800 + ((cp - 0x10000) >> 10));
            *o++ = (pur_wchar_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
            room -= 2;
          } else {
            *o++ = (pur_wchar_t)cp;
            --room;
          }
        }
        h->toState = d.state;
        Count(h, sub);
        return true;
      });
  *in = reinterpret_cast<const char*>(bin);
  return rc;
}

int FromUcs2(uc_ch_t* h, Family f, const pur_wchar_t** in, size_t* inLeft, char** out, size_t* outLeft) {
  if (!in || !*in) return Flush(h, out, outLeft);
  if (!inLeft || !out || !outLeft) return PUR_DONE;
  return Convert(
      in, inLeft, out, outLeft, [&](const pur_wchar_t* p, size_t n) { return DecodeUcs2(f, p, n); },
      EmitInCodeSet(h, f));
}


}  // namespace

// ---- the engines of each conversion class

#define PUR_ENGINES(NAME, FAMILY)                                                                          \
  int NAME##_to_utf8_r(uc_ch_t* h, const char** in, size_t* inLeft, char** out, size_t* outLeft) {         \
    return ToUtf8(pur::Resolve(h), FAMILY, in, inLeft, out, outLeft);                                      \
  }                                                                                                        \
  int NAME##_from_utf8_r(uc_ch_t* h, const char** in, size_t* inLeft, char** out, size_t* outLeft) {       \
    return FromUtf8(pur::Resolve(h), FAMILY, in, inLeft, out, outLeft);                                    \
  }                                                                                                        \
  int NAME##_to_ucs2_r(uc_ch_t* h, const char** in, size_t* inLeft, pur_wchar_t** out, size_t* outLeft) {  \
    return ToUcs2(pur::Resolve(h), FAMILY, in, inLeft, out, outLeft);                                      \
  }                                                                                                        \
  int NAME##_from_ucs2_r(uc_ch_t* h, const pur_wchar_t** in, size_t* inLeft, char** out, size_t* outLeft) { \
    return FromUcs2(pur::Resolve(h), FAMILY, in, inLeft, out, outLeft);                                    \
  }

// Each use defines the four resumable functions of one class. UTF8 isn't listed because its two
// UTF-8 directions share one function, which is also why PUR_DISPATCH breaks out for it and lets
// the caller return that engine.
PUR_ENGINES(ascii_sbcs, ASCII_SBCS)
PUR_ENGINES(ascii_dbcs, ASCII_DBCS)
PUR_ENGINES(ascii_mbcs, ASCII_MBCS)
PUR_ENGINES(ebcdic_dbcs, EBCDIC_DBCS)
PUR_ENGINES(ebcdic_sbcs, EBCDIC_SBCS)
PUR_ENGINES(ascii_gb18030, GB18030)
PUR_ENGINES(os, OS)

// UTF-8 to and from UTF-8 is one engine: decoded in full and encoded again, both ways.
int utf8_to_utf8_r(uc_ch_t* h, const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  h = pur::Resolve(h);
  if (!in || !*in) {
    // Since this engine serves both directions, a reset clears both states.
    h->toState = h->fromState = 0;
    return PUR_DONE;
  }
  return ToUtf8(h, UTF8, in, inLeft, out, outLeft);
}
int utf8_to_ucs2_r(uc_ch_t* h, const char** in, size_t* inLeft, pur_wchar_t** out, size_t* outLeft) {
  return ToUcs2(pur::Resolve(h), UTF8, in, inLeft, out, outLeft);
}
int utf8_from_ucs2_r(uc_ch_t* h, const pur_wchar_t** in, size_t* inLeft, char** out, size_t* outLeft) {
  return FromUcs2(pur::Resolve(h), UTF8, in, inLeft, out, outLeft);
}

// ---- the public forms pick the engine by the handle's class

#define PUR_DISPATCH(DIR, ...)                                \
  switch (FamilyOf(h)) {                                      \
    case ASCII_SBCS: return ascii_sbcs_##DIR(__VA_ARGS__);    \
    case ASCII_DBCS: return ascii_dbcs_##DIR(__VA_ARGS__);    \
    case ASCII_MBCS: return ascii_mbcs_##DIR(__VA_ARGS__);    \
    case EBCDIC_DBCS: return ebcdic_dbcs_##DIR(__VA_ARGS__);  \
    case EBCDIC_SBCS: return ebcdic_sbcs_##DIR(__VA_ARGS__);  \
    case GB18030: return ascii_gb18030_##DIR(__VA_ARGS__);    \
    case UTF8: break;                                         \
    case OS: return os_##DIR(__VA_ARGS__);                    \
  }

int pur_to_utf8_r(uc_ch_t* h, const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  // Resolving comes first because the dispatch reads the class from the handle. The engine
  // resolves once more, so this code counts on Resolve accepting a handle it has already resolved.
  h = pur::Resolve(h);
  PUR_DISPATCH(to_utf8_r, h, in, inLeft, out, outLeft)
  return utf8_to_utf8_r(h, in, inLeft, out, outLeft);
}

int pur_from_utf8_r(uc_ch_t* h, const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  h = pur::Resolve(h);
  PUR_DISPATCH(from_utf8_r, h, in, inLeft, out, outLeft)
  return utf8_to_utf8_r(h, in, inLeft, out, outLeft);
}

int pur_to_ucs2_r(uc_ch_t* h, const char** in, size_t* inLeft, pur_wchar_t** out, size_t* outLeft) {
  h = pur::Resolve(h);
  PUR_DISPATCH(to_ucs2_r, h, in, inLeft, out, outLeft)
  return utf8_to_ucs2_r(h, in, inLeft, out, outLeft);
}

int pur_from_ucs2_r(uc_ch_t* h, const pur_wchar_t** in, size_t* inLeft, char** out, size_t* outLeft) {
  h = pur::Resolve(h);
  PUR_DISPATCH(from_ucs2_r, h, in, inLeft, out, outLeft)
  return utf8_from_ucs2_r(h, in, inLeft, out, outLeft);
}

// ---- string forms

namespace {
size_t Units(const char* s) { return strlen(s); }
// Counts units up to the zero unit, so a surrogate pair counts as two.
size_t Units(const pur_wchar_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The shape shared by the public resumable functions, which lets WholeBuffer drive any of the
// four.
template <class In, class Out>
using StepFn = int (*)(uc_ch_t*, const In**, size_t*, Out**, size_t*);

// One whole buffer through step. A negative srcLen means a terminated source and a
// terminated result, counted in the length returned. Conversions out of the code set
// (toward) start and end in the initial shift state; conversions into it flush theirs.
template <class In, class Out>
long WholeBuffer(uc_ch_t* h, bool toward, StepFn<In, Out> step, const In* src, long srcLen, Out* dst,
                 size_t dstSize) {
  if (dstSize == 0 || !dst) return 0;
  h = pur::Resolve(h);
  (toward ? h->toState : h->fromState) = 0;
  static const In kEmpty[1] = {0};
  if (!src) src = kEmpty;
  bool term = srcLen < 0;
  // The terminator isn't part of the source length; it is added to the result separately, in the
  // byte or unit held back from room.
  size_t n = term ? Units(src) : (size_t)srcLen;
  size_t room = term ? dstSize - 1 : dstSize;
  const In* in = src;
  Out* out = dst;
  // The status isn't passed on: if the output fills up or the source ends inside a character, the
  // result is what was written up to there.
  step(h, &in, &n, &out, &room);
  if (!toward) {
    // A null input asks step to flush, which closes an open double-byte run with 0F if there is
    // room. It has to come before the terminator is stored.
    const In* none = nullptr;
    step(h, &none, nullptr, &out, &room);
  }
  long written = (long)(out - dst);
  if (term) {
    *out = 0;
    // The terminator counts: "AB" converted to UTF-8 from an ASCII set with srcLen -1 returns 3,
    // but with srcLen 2 it returns 2 and no terminator is stored.
    ++written;
    if (toward) h->toState = 0;
  }
  return written;
}
}  // namespace

long pur_to_utf8(uc_ch_t* h, const char* src, long srcLen, char* dst, size_t dstSize) {
  return WholeBuffer<char, char>(h, true, pur_to_utf8_r, src, srcLen, dst, dstSize);
}

long pur_from_utf8(uc_ch_t* h, const char* src, long srcLen, char* dst, size_t dstSize) {
  return WholeBuffer<char, char>(h, false, pur_from_utf8_r, src, srcLen, dst, dstSize);
}

long pur_to_ucs2(uc_ch_t* h, const char* src, long srcLen, pur_wchar_t* dst, size_t dstSize) {
  return WholeBuffer<char, pur_wchar_t>(h, true, pur_to_ucs2_r, src, srcLen, dst, dstSize);
}

long pur_from_ucs2(uc_ch_t* h, const pur_wchar_t* src, long srcLen, char* dst, size_t dstSize) {
  return WholeBuffer<pur_wchar_t, char>(h, false, pur_from_ucs2_r, src, srcLen, dst, dstSize);
}

// ---- allocating forms

namespace {
using WholeFn = long (*)(uc_ch_t*, const char*, long, char*, size_t);

// A new buffer of factor bytes a source byte, and one for the terminator.
char* Allocated(uc_ch_t* h, WholeFn convert, size_t factor, const char* src, long length, long* written) {
  size_t n = length < 0 ? (src ? strlen(src) : 0) : (size_t)length;
  char* buf = static_cast<char*>(TosMemoryCalloc(factor * n + 1, 1));
  if (!buf) return nullptr;
  // With an explicit length convert adds no terminator and may use the extra byte as well, so
  // callers should go by written.
  long w = convert(h, src, length, buf, factor * n + 1);
  if (written) *written = w;
  return buf;
}
}  // namespace

char* pur_tou_alloc(uc_ch_t* h, const char* src, long length, long* written) {
  // Three bytes for each source byte are enough: one byte yields at most a character below
  // 0x10000, which takes up to three in UTF-8, and four-byte characters come from longer
  // sequences.
  return Allocated(h, pur_to_utf8, 3, src, length, written);
}

char* pur_fromu_alloc(uc_ch_t* h, const char* src, long length, long* written) {
  return Allocated(h, pur_from_utf8, 2, src, length, written);
}

namespace {
// The caller's buffer when it gives one, else a new one stored through the argument.
char* Target(char** buffer, size_t size) {
  // A buffer supplied by the caller must hold at least size bytes; its real size isn't known here,
  // and the conversion is given size as its limit.
  if (buffer && *buffer) return *buffer;
  char* fresh = static_cast<char*>(TosMemoryCalloc(size, 1));
  // A new buffer belongs to the caller, who releases it with pur_free. If buffer itself is null,
  // the returned pointer is the only reference to it.
  if (fresh && buffer) *buffer = fresh;
  return fresh;
}

// A terminated text through convert, into the caller's buffer or a new one of factor
// bytes a source byte.
char* Terminated(uc_ch_t* h, WholeFn convert, size_t factor, const char* text, char** buffer) {
  if (!text) text = "";
  // Also the size a caller's own buffer must have: for "abc", 10 bytes towards UTF-8 and 7 from
  // it.
  size_t size = factor * strlen(text) + 1;
  char* out = Target(buffer, size);
  if (!out) return nullptr;
  convert(h, text, -1, out, size);
  return out;
}
}  // namespace

char* pur_s2u(uc_ch_t* h, const char* text, char** buffer) { return Terminated(h, pur_to_utf8, 3, text, buffer); }

char* pur_u2s(uc_ch_t* h, const char* utf8, char** buffer) { return Terminated(h, pur_from_utf8, 2, utf8, buffer); }

// Converts through UCS-2, so the two handles may be of any classes. Substitutions count where they
// happen: undecodable input on from, characters the target lacks on to. A question mark put in by
// the first step is an ordinary character to the second.
char* pur_strconv(uc_ch_t* from, uc_ch_t* to, const char* text, char** buffer) {
  if (!text) text = "";
  size_t n = strlen(text);
  // One unit for each source byte is enough, since a surrogate pair comes from a four-byte
  // character; the extra one holds the terminator.
  pur_wchar_t* units = static_cast<pur_wchar_t*>(TosMemoryCalloc(n + 1, sizeof(pur_wchar_t)));
  if (!units) return nullptr;
  // Allows four bytes a unit, the length of a long GB18030 code. A buffer passed in by the caller
  // must have this size, 4 * n + 1.
  size_t size = 4 * n + 1;
  char* out = Target(buffer, size);
  if (!out) {
    TosMemoryFree(units);
    return nullptr;
  }
  pur_to_ucs2(from, text, -1, units, n + 1);
  pur_from_ucs2(to, units, -1, out, size);
  TosMemoryFree(units);
  return out;
}

// Reading clears the counter, so each call reports the substitutions made since the previous one,
// in both directions together.
unsigned pur_check_subs(uc_ch_t* h) {
  h = pur::Resolve(h);
  unsigned n = h->subs;
  h->subs = 0;
  return n;
}

void pur_free(void* pointer) { TosMemoryFree(pointer); }
