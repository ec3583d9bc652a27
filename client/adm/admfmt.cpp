// Administrative output formatting: wrapping, the table layouts and the item formatters.
#include "client/adm/admfmt.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/cu/anscmcvt.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/ut/numfmt.h"

namespace adm {

namespace {

// RC_NOFIT has the value of RC_SOME_FAILED, so a caller cannot tell the two apart. RC_END_TABLE is
// the normal end of a loop over FormatTableLine: it comes back when ITEM_END stands where a row's
// header is expected, and also when the anchor has no table.
enum : int {
  RC_NOMEM = 5,
  RC_NOFIT = RC_SOME_FAILED,  // a row that does not fit its columns
  RC_END_TABLE = -2,
};
// The deepest nesting of aggregates taken; a deeper one fails the row as one that does
// not fit: a response with aggregates nested without bound would exhaust the stack.
constexpr int kMaxAggregateDepth = 8;
constexpr unsigned kMaxDecimalText = 63;

// One wrapped line of the text at p (rem bytes) into out, at most width bytes (a
// multibyte character never split), by the rules of FormatText; p and rem advance.
// raw: the text is cut at the width without looking at blanks, "~" or a continuation
// character (delimited values and numbers that continue), only "\~" is still a tilde.
std::string wrapLine(const char*& p, unsigned& rem, int width, char cont, bool raw) {
  // Widths count bytes, not screen columns. Whichever way the line ends, a call with rem above 0
  // takes at least one byte of the text; WrapText loops until rem is 0 and depends on that.
  std::string out;
  if (width < 1) width = 1;
  int lastBlank = -1;
  const char* blankSrc = nullptr;
  unsigned blankRem = 0;
  const char* lastSrc = nullptr;
  unsigned lastRem = 0;
  size_t lastLen = 0;
  const int maxLen = static_cast<int>(MB_CUR_MAX);
  while (rem > 0) {
    int cl = mblen(p, static_cast<size_t>(std::min<unsigned>(static_cast<unsigned>(maxLen), rem)));
    // mblen gives 0 for a zero byte and -1 for an invalid or cut-off sequence. Both count as one
    // byte, so broken text still moves on.
    if (cl < 1) cl = 1;
    if (!raw && *p == '~') {
      out += '\n';
      ++p;
      --rem;
      return out;
    }
    const bool esc = *p == '\\' && rem >= 3 && p[1] == '~';
    const size_t add = esc ? 1 : static_cast<size_t>(cl);
    const int n = static_cast<int>(out.size());
    if (n + static_cast<int>(add) > width) {
      if (n == 0) {
        // A character wider than the whole line: it goes out whole, so the text moves on.
        out.append(p, static_cast<size_t>(cl));
        p += cl;
        rem -= static_cast<unsigned>(cl);
        return out;
      }
      // Raw text leaves before any of the blank and continuation handling below, so nothing is
      // added or dropped at the cut.
      if (raw) return out;
      // The line is exactly full and a blank follows: the line break stands in for the blank,
      // which would otherwise indent the next line.
      if (n == width && *p == ' ') {
        ++p;
        --rem;
        return out;
      }
      // A blank is used for the break only from the middle of the line on, so lines do not get too
      // short. With width 10, "hello world" has its blank at 5, which is at least 10 / 2: the line
      // is "hello" and the text goes on at "world".
      if (lastBlank >= 0 && lastBlank >= width / 2) {
        out.resize(static_cast<size_t>(lastBlank));
        p = blankSrc + 1;
        rem = blankRem - 1;
        return out;
      }
      // No usable blank. With width 10, "ab cdefghijkl" has its blank at 2, so the full line "ab
      // cdefghi" gives up its "i" and becomes "ab cdefgh" plus the continuation character; the
      // next line starts at "i".
      if (n == width) {
        // The continuation character replaces the last character, which is put back;
        // a line that would then hold nothing new keeps its characters instead.
        if (static_cast<size_t>(n) > lastLen) {
          out.resize(static_cast<size_t>(n) - lastLen);
          out += cont;
          p = lastSrc;
          rem = lastRem;
        }
        return out;
      }
      // Reached when a multibyte character does not fit though the line is not full: with width
      // 10, 9 bytes taken and a 2-byte character next, the continuation character takes the tenth
      // byte and nothing has to be put back.
      out += cont;
      return out;
    }
    // The state before the latest character, so that the continuation case can undo it. For an
    // escaped tilde this is the backslash while lastLen is 1, so the pair is put back as a whole.
    lastSrc = p;
    lastRem = rem;
    lastLen = add;
    if (esc) {
      out += '~';
      p += 2;
      rem -= 2;
    } else {
      if (*p == ' ') {
        // The blank is kept twice, as an index into the line and as a place in the source, because
        // the two drift apart after an escaped tilde: two source bytes, one byte in the line.
        lastBlank = n;
        blankSrc = p;
        blankRem = rem;
      }
      out.append(p, static_cast<size_t>(cl));
      p += cl;
      rem -= static_cast<unsigned>(cl);
    }
  }
  return out;
}

// Pads to width bytes: 1 is left, 2 is right, any other value is centred with the odd blank on the
// right ("ab" in 7 gets 2 before and 3 after). Text that is already as wide or wider comes back
// uncut, so callers that need a fixed width must wrap first.
std::string aligned(const std::string& text, int width, uint8_t alignment) {
  const int len = static_cast<int>(text.size());
  if (len >= width) return text;
  const int pad = width - len;
  if (alignment == 1 || text.empty()) return text + std::string(static_cast<size_t>(pad), ' ');
  if (alignment == 2) return std::string(static_cast<size_t>(pad), ' ') + text;
  const int before = pad / 2;
  return std::string(static_cast<size_t>(before), ' ') + text + std::string(static_cast<size_t>(pad - before), ' ');
}

// n bytes of the stream as text in the client's code set.
int readText(FMTANCHOR* a, unsigned n, uint8_t codeSet, Sess_o* s, std::string* out) {
  // The string is sized first and filled in place, so the conversion works on the same n bytes. On
  // a failed read its contents are not to be used.
  out->assign(n, '\0');
  if (n == 0) return 0;
  int rc = GetResponseBytes(a, out->data(), n, s);
  if (rc != 0) return rc;
  Cvt2ClientCS(codeSet, out->data(), n);
  // A zero byte would end the texts that are handed on as C strings.
  for (char& c : *out)
    if (c == '\0') c = ' ';
  return 0;
}

// Reads and drops n bytes. An item that is not shown must still be consumed to its full length, or
// the next header would be read out of its data.
int skipBytes(FMTANCHOR* a, unsigned n, Sess_o* s) {
  unsigned char buf[256];
  while (n > 0) {
    unsigned k = n < sizeof buf ? n : static_cast<unsigned>(sizeof buf);
    int rc = GetResponseBytes(a, buf, k, s);
    if (rc != 0) return rc;
    n -= k;
  }
  return 0;
}

// Reads a full header for every type, ITEM_END and ITEM_AGG_END included, so the stream stands at
// the item's data afterwards. On an error h may be only partly set.
int readItemHdr(FMTANCHOR* a, admItemHdr* h, Sess_o* s) {
  unsigned char b[admwire::kItemHead];
  int rc = GetResponseBytes(a, b, 1, s);
  if (rc != 0) return rc;
  h->type = b[0];
  h->scale = 0;
  h->length = 0;
  // The end of the table is its type byte; a row never starts with a shorter header.
  rc = GetResponseBytes(a, b + 1, admwire::kItemHead - 1, s);
  if (rc != 0) return rc;
  h->scale = b[admwire::kItemScaleAt];
  h->length = GetTwo(b + admwire::kItemLenAt);
  return 0;
}

// Takes just the first byte of the locale's decimal point and falls back to "." when the locale
// gives none.
char localeDecimalPoint() {
  const lconv* lc = localeconv();
  return lc && lc->decimal_point && lc->decimal_point[0] ? lc->decimal_point[0] : '.';
}

// The decimal value of the server's text rounded to scale places, as a text with the
// client's separators; false when the text holds no number.
bool decimalText(std::string text, uint8_t scale, std::string* out) {
  const char dp = localeDecimalPoint();
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  if (text.empty()) return false;
  char* end = nullptr;
  double v = strtod(text.c_str(), &end);
  if (end == text.c_str()) return false;
  // strtod follows the client's locale. Where that uses a comma, "12.5" stops at the point; the
  // point is replaced by the comma and the text is parsed again. The replaced character stays in
  // text, which the fallback below hands out.
  if (*end != '\0') {
    text[static_cast<size_t>(end - text.c_str())] = dp;
    v = strtod(text.c_str(), &end);
  }
  // The value is scaled to whole units and rounded half away from zero: 0.25 at scale 1 becomes
  // 2.5, then 3.0, so 3 units go to i64toca along with the scale. The sign is taken off here and
  // put back in front at the end, since the units are unsigned.
  double m = v;
  for (unsigned i = 0; i < scale && std::isfinite(m); ++i) m *= 10.0;
  const bool negative = m < 0;
  m = negative ? m - 0.5 : m + 0.5;
  if (negative) m = -m;
  // A value beyond what the integer form holds is shown as the server wrote it.
  if (!std::isfinite(m) || m >= 1.8e19 || scale > 18) {
    *out = text;
    return true;
  }
  char digits[400];
  snprintf(digits, sizeof digits, "%f", m);
  // "%f" writes the locale's decimal point, so the fraction is cut at that character as well as at
  // a plain point; strtoull then sees digits alone.
  if (char* cut = strchr(digits, dp)) *cut = '\0';
  if (char* cut = strchr(digits, '.')) *cut = '\0';
  uint64_t units = strtoull(digits, nullptr, 10);
  char buf[64];
  const char* t = i64toca(units, buf, static_cast<int>(sizeof buf), scale);
  if (!t) return false;
  *out = std::string(negative ? "-" : "") + t;
  return true;
}

}  // namespace

// ---- The stream ----

int GetResponseBytes(FMTANCHOR* anchor, void* destination, unsigned n, Sess_o* session) {
  // Fills destination across as many fetches as it takes, so an item or header may be split
  // anywhere between two verbs. On an error the first part of destination may already be written
  // and those bytes are gone from the stream. With n 0 nothing is fetched.
  auto* d = static_cast<unsigned char*>(destination);
  int empty = 0;
  while (n > 0) {
    if (anchor->left == 0) {
      if (!anchor->fetch) return RC_UNEXPECTED;
      const unsigned char* data = nullptr;
      uint16_t len = 0;
      int rc = anchor->fetch(anchor->fetchCtx, session, &data, &len);
      if (rc != 0) return rc;
      // The fetched bytes are not copied: pos points into the fetcher's own memory, which has to
      // stay valid until the next fetch.
      anchor->pos = data;
      anchor->left = len;
      // A peer that sends only empty verbs is not waited for without end.
      if (len == 0 && ++empty > 1000) return RC_PROTOCOL;
      continue;
    }
    unsigned k = n < anchor->left ? n : anchor->left;
    memcpy(d, anchor->pos, k);
    d += k;
    anchor->pos += k;
    anchor->left = static_cast<uint16_t>(anchor->left - k);
    n -= k;
  }
  return 0;
}

// A fetch callback over bytes in memory. It hands out at most chunk bytes a time (0 counts as 1),
// so a small chunk splits headers and items over several fetches.
int admMemFetch(void* ctx, Sess_o*, const unsigned char** data, uint16_t* length) {
  auto* m = static_cast<admMemStream*>(ctx);
  // The end of the bytes is a broken connection.
  if (!m || m->at >= m->size) return -51;
  size_t n = m->size - m->at;
  const size_t chunk = m->chunk ? m->chunk : 1;
  if (n > chunk) n = chunk;
  *data = m->data + m->at;
  *length = static_cast<uint16_t>(n);
  m->at += n;
  return 0;
}

// Bytes left over from an earlier source are dropped by clearing pos and left. The anchor keeps
// only a pointer, so the stream object must live as long as the anchor reads from it.
void admUseMemStream(FMTANCHOR* anchor, admMemStream* stream) {
  anchor->fetch = admMemFetch;
  anchor->fetchCtx = stream;
  anchor->pos = nullptr;
  anchor->left = 0;
}

// ---- Wrapping ----

int FormatText(FMTANCHOR* anchor, std::string* out, int width, char** text, unsigned* remaining, uint8_t codeSet,
               Sess_o* session) {
  // Gives one line per call. The first call, with *text null, reads all *remaining bytes into a
  // buffer that the anchor owns; later calls go on from the advanced *text. When nothing remains
  // the buffer is freed and *text is null again, so the caller must not free it.
  out->clear();
  if (width < 1) return -1;
  if (!*text) {
    if (*remaining == 0) return 0;
    char* buf = static_cast<char*>(malloc(*remaining + 1));
    if (!buf) return RC_NOMEM;
    int rc = GetResponseBytes(anchor, buf, *remaining, session);
    if (rc != 0) {
      free(buf);
      return rc;
    }
    Cvt2ClientCS(codeSet, buf, *remaining);
    for (unsigned i = 0; i < *remaining; ++i)
      if (buf[i] == '\0') buf[i] = ' ';
    buf[*remaining] = '\0';
    // Starting a new text frees the anchor's previous one, so a *text kept from an unfinished text
    // on the same anchor must not be used after this.
    free(anchor->text);
    anchor->text = buf;
    *text = buf;
  }
  const char* p = *text;
  unsigned rem = *remaining;
  *out = wrapLine(p, rem, width, anchor->contChar, false);
  *remaining = rem;
  if (rem == 0) {
    free(anchor->text);
    anchor->text = nullptr;
    *text = nullptr;
  } else {
    *text = const_cast<char*>(p);
  }
  return 0;
}

// Like FormatText for text already in memory: the caller keeps ownership, and its pointer and
// count are advanced past the line taken.
int FormatMemText(FMTANCHOR* anchor, std::string* out, int width, const char** text, unsigned* remaining) {
  out->clear();
  if (width < 1) return -1;
  *out = wrapLine(*text, *remaining, width, anchor->contChar, false);
  return 0;
}

int WrapText(const std::string& text, int width, std::string* out) {
  if (width < 1) return -1;
  const char* p = text.c_str();
  auto rem = static_cast<unsigned>(text.size());
  // text and *out must be different strings, since p points into text while *out is emptied and
  // grown.
  out->clear();
  while (rem > 0) {
    std::string line = wrapLine(p, rem, width, '-', false);
    *out += line;
    // A line ended by "~" already has its newline, so a second one is not added.
    if (line.empty() || line.back() != '\n') *out += '\n';
  }
  return 0;
}

// Works in place: the buffer must hold the larger of width and the text's length, plus the final
// zero byte.
void AlignText(char* text, int width, uint8_t alignment) {
  std::string t = aligned(text, width, alignment);
  memcpy(text, t.data(), t.size());
  text[t.size()] = '\0';
}

// ---- Items ----

namespace {

// One item formatted: the first line for the cell and what carries over.
struct Cell {
  // What goes into the cell on the row's first line; rest is the text still to be shown and is
  // empty when the value fitted.
  std::string first;
  std::string rest;
  bool raw = false;  // the rest continues cut at the width, not wrapped
};

// For values that should not break at blanks or get a continuation character, such as numbers. The
// "-" passed on has no effect, because a raw cut returns before it would be used.
void splitRaw(const std::string& text, int width, Cell* c) {
  const char* p = text.c_str();
  auto rem = static_cast<unsigned>(text.size());
  c->first = wrapLine(p, rem, width, '-', true);
  c->rest.assign(p, rem);
  c->raw = true;
}

void splitWrapped(const std::string& text, int width, char cont, bool raw, Cell* c) {
  const char* p = text.c_str();
  auto rem = static_cast<unsigned>(text.size());
  c->first = wrapLine(p, rem, width, cont, raw);
  c->rest.assign(p, rem);
  c->raw = raw;
}

// Declared ahead because FormatAggregate and formatItem call each other.
int formatItem(FMTANCHOR* a, const admItemHdr& h, int width, Sess_o* s, bool raw, int depth, Cell* c);

// The formatters of the single item types; each reads the item's data after its header.
int FormatAggregate(FMTANCHOR* a, const admItemHdr&, int width, Sess_o* s, bool raw, int depth, Cell* c) {
  // The depth is checked before anything is read. The top item has depth 0 and each nested
  // aggregate adds one, so an aggregate at depth 8 is refused.
  if (depth >= kMaxAggregateDepth) return RC_NOFIT;
  std::string text;
  size_t room = 500;
  bool first = true;
  for (;;) {
    admItemHdr sub;
    int rc = readItemHdr(a, &sub, s);
    if (rc != 0) return rc;
    if (sub.type == ITEM_AGG_END) {
      rc = skipBytes(a, sub.length, s);
      if (rc != 0) return rc;
      break;
    }
    // The end of the row inside an aggregate: read on as sub-items, the rest of the table
    // would be taken into this cell.
    if (sub.type == ITEM_END) return RC_NOFIT;
    // room is a limit on the joined text, not an allocation. With 450 bytes so far and a sub-item
    // of 100, 552 is over 500, so room becomes 1000; after the blank is added, the sub-item may
    // take 1000 - 451 - 1 = 548 bytes.
    if (text.size() + sub.length + 2 > room) room += 500;
    // Every sub-item after the first, an empty one too, follows one blank.
    if (!first) text += ' ';
    first = false;
    const int left = static_cast<int>(room) - static_cast<int>(text.size()) - 1;
    if (left < 1) return RC_NOFIT;
    Cell part;
    rc = formatItem(a, sub, left, s, true, depth + 1, &part);
    if (rc != 0) return rc;
    // Sub-items are formatted raw, so a rest means that the text did not fit into the room left. A
    // cell has a single carry, with no place for a sub-item's own, so the row fails.
    if (!part.rest.empty()) return RC_NOFIT;
    text += part.first;
  }
  if (static_cast<int>(text.size()) <= width) c->first = text;
  else splitWrapped(text, width, a->contChar, raw, c);
  return 0;
}

int FormatString(FMTANCHOR* a, const admItemHdr& h, int width, Sess_o* s, bool raw, int, Cell* c) {
  // An item can be formatted without a table, through FormatColumn; the code set is then 0.
  const uint8_t cs = a->table ? a->table->codeSet : 0;
  std::string t;
  int rc = readText(a, h.length, cs, s, &t);
  if (rc != 0) return rc;
  splitWrapped(t, width, a->contChar, raw, c);
  return 0;
}

// The 32-bit value of an integer or unsigned item, signed when asked.
int format32(FMTANCHOR* a, const admItemHdr& h, int width, Sess_o* s, bool isSigned, Cell* c) {
  unsigned char b[4];
  // An item of another length is consumed but not interpreted; the call still succeeds and the
  // cell stays empty, as formatItem left it.
  if (h.length != 4) return skipBytes(a, h.length, s);
  int rc = GetResponseBytes(a, b, 4, s);
  if (rc != 0) return rc;
  const uint32_t u = GetFour(b);
  char buf[24];
  std::string t;
  if (isSigned && static_cast<int32_t>(u) < 0) {
    // The magnitude is taken in unsigned arithmetic, so the smallest value works too: 0x80000000
    // gives 2147483648, where negating it as a signed integer would overflow.
    const uint32_t mag = 0u - u;
    const char* d = numFormatUint32ToString(mag, buf, 20, 0);
    t = std::string("-") + (d ? d : "");
  } else {
    const char* d = numFormatUint32ToString(u, buf, 20, 0);
    t = d ? d : "";
  }
  splitRaw(t, width, c);
  return 0;
}

int FormatUnsigned(FMTANCHOR* a, const admItemHdr& h, int width, Sess_o* s, bool, int, Cell* c) {
  return format32(a, h, width, s, false, c);
}

int FormatInteger(FMTANCHOR* a, const admItemHdr& h, int width, Sess_o* s, bool, int, Cell* c) {
  return format32(a, h, width, s, true, c);
}

int FormatFloat(FMTANCHOR* a, const admItemHdr& h, int width, Sess_o* s, bool, int, Cell* c) {
  const uint8_t cs = a->table ? a->table->codeSet : 0;
  std::string t;
  int rc;
  // Only the first 63 bytes are parsed. Of an 80-byte item the other 17 are skipped, which keeps
  // the stream at the next header.
  if (h.length > kMaxDecimalText) {
    rc = readText(a, kMaxDecimalText, cs, s, &t);
    if (rc == 0) rc = skipBytes(a, h.length - kMaxDecimalText, s);
  } else {
    rc = readText(a, h.length, cs, s, &t);
  }
  if (rc != 0) return rc;
  std::string v;
  // Text that holds no number gives an empty cell, not an error.
  if (!decimalText(t, h.scale, &v)) v.clear();
  splitRaw(v, width, c);
  return 0;
}

// The nfDate of a date, time or date-time item with its two texts: 0 and true, or the
// read's code (false when the item was skipped: its length is not a date's).
int readDate(FMTANCHOR* a, const admItemHdr& h, Sess_o* s, std::string* date, std::string* time, bool* have) {
  *have = false;
  if (h.length != sizeof(nfDate)) return skipBytes(a, h.length, s);
  nfDate d{};
  // The item's bytes are laid directly over nfDate, which is why the length must equal the
  // structure's size exactly.
  int rc = GetResponseBytes(a, &d, sizeof d, s);
  if (rc != 0) return rc;
  char dt[64] = "", tm[64] = "";
  dateFmt(&d, dt, tm);
  *date = dt;
  *time = tm;
  *have = true;
  return 0;
}

int FormatDate(FMTANCHOR* a, const admItemHdr& h, int width, Sess_o* s, bool, int, Cell* c) {
  std::string date, time;
  bool have = false;
  int rc = readDate(a, h, s, &date, &time, &have);
  if (rc == 0 && have) splitRaw(date, width, c);
  return rc;
}

int FormatTime(FMTANCHOR* a, const admItemHdr& h, int width, Sess_o* s, bool, int, Cell* c) {
  std::string date, time;
  bool have = false;
  int rc = readDate(a, h, s, &date, &time, &have);
  if (rc == 0 && have) splitRaw(time, width, c);
  return rc;
}

int FormatDateTime(FMTANCHOR* a, const admItemHdr& h, int width, Sess_o* s, bool raw, int, Cell* c) {
  std::string date, time;
  bool have = false;
  int rc = readDate(a, h, s, &date, &time, &have);
  // Joined by a blank and wrapped, so a narrow column can break between the two. With a date of 10
  // bytes, a time of 8 and width 12, the blank at 10 is past the middle: the date fills the first
  // line and the time is carried.
  if (rc == 0 && have) splitWrapped(date + " " + time, width, a->contChar, raw, c);
  return rc;
}

// Leaves the cell empty; the column still takes up its width or its separators in the row.
int FormatSkip(FMTANCHOR*, const admItemHdr&, int, Sess_o*, bool, int, Cell*) { return 0; }

int formatItem(FMTANCHOR* a, const admItemHdr& h, int width, Sess_o* s, bool raw, int depth, Cell* c) {
  // Clearing first is what lets a formatter succeed without touching the cell and still give an
  // empty one, even when the Cell is reused.
  c->first.clear();
  c->rest.clear();
  c->raw = false;
  switch (h.type) {
    case ITEM_AGGREGATE: return FormatAggregate(a, h, width, s, raw, depth, c);
    case ITEM_STRING: return FormatString(a, h, width, s, raw, depth, c);
    case ITEM_UNSIGNED: return FormatUnsigned(a, h, width, s, raw, depth, c);
    case ITEM_INTEGER: return FormatInteger(a, h, width, s, raw, depth, c);
    case ITEM_DECIMAL: return FormatFloat(a, h, width, s, raw, depth, c);
    case ITEM_DATE: return FormatDate(a, h, width, s, raw, depth, c);
    case ITEM_TIME: return FormatTime(a, h, width, s, raw, depth, c);
    case ITEM_DATETIME: return FormatDateTime(a, h, width, s, raw, depth, c);
    case ITEM_SKIP: return FormatSkip(a, h, width, s, raw, depth, c);
    default: return 0;
  }
}

// The next piece of a column's carried text.
std::string nextPiece(admColumn& col, int width, char cont, bool raw) {
  // wrapLine only moves p and rem; the difference in rem says how many bytes were used, and these
  // are erased from the front. When nothing is left carried turns false, which ends the column's
  // continuation lines.
  const char* p = col.value.c_str();
  auto rem = static_cast<unsigned>(col.value.size());
  std::string piece = wrapLine(p, rem, width, cont, raw);
  col.value.erase(0, col.value.size() - rem);
  col.carried = !col.value.empty();
  return piece;
}

// Reads back the mark that keepCell sets. It holds only for a cell's carry: while headings are
// being written, the same two fields hold the position in the heading.
bool rawCarry(const admColumn& col) { return col.cursor == nullptr && col.remaining == 1; }

void keepCell(admColumn& col, const Cell& c) {
  col.value = c.rest;
  col.carried = !c.rest.empty();
  // remaining 1 with no cursor marks a carried value that continues cut at the width.
  col.cursor = nullptr;
  col.remaining = c.raw ? 1 : 0;
}

int tableText(FMTANCHOR* a, uint8_t cs, Sess_o* s, unsigned n, std::string* out) { return readText(a, n, cs, s, out); }

}  // namespace

int FormatColumn(FMTANCHOR* anchor, const admItemHdr& item, std::string* out, int width, int column,
                 Sess_o* session) {
  Cell c;
  int rc = formatItem(anchor, item, width, session, false, 0, &c);
  if (rc != 0) return rc;
  *out = c.first;
  // The carry is kept only when a table is open and column is one of its columns; otherwise the
  // rest of a long value is dropped.
  if (anchor->table && column >= 0 && column < anchor->table->columns) keepCell(anchor->columns[column], c);
  return 0;
}

// ---- Tables ----

int BeginTabularOutput(FMTANCHOR* anchor, int width, uint8_t codeSet, Sess_o* session, int* lineLength) {
  // The calls go in this order: this one, FormatTableTitle until it gives 1, FormatTableHeadings
  // until it gives 1, FormatTableLine until RC_END_TABLE, then EndTabularOutput. A table still
  // open on the anchor is closed first, so the anchor's table and columns must be null or valid on
  // entry.
  EndTabularOutput(anchor);
  auto* t = new (std::nothrow) admTable;
  if (!t) return RC_NOMEM;
  anchor->table = t;
  t->codeSet = codeSet;
  t->width = width;
  // One buffer serves the table's head and the columns' heads, so kColumnHead must not be smaller
  // than kTableHead.
  unsigned char h[admwire::kColumnHead];
  int rc = GetResponseBytes(anchor, h, admwire::kTableHead, session);
  if (rc != 0) {
    EndTabularOutput(anchor);
    return rc;
  }
  t->columns = GetTwo(h);
  t->titleLen = GetTwo(h + 2);
  rc = tableText(anchor, codeSet, session, static_cast<unsigned>(t->titleLen), &t->title);
  if (rc != 0) {
    EndTabularOutput(anchor);
    return rc;
  }
  t->titleRemaining = t->titleLen;
  // The cursor points into t->title, which must not change while title lines are still to come.
  t->titleCursor = t->title.c_str();
  anchor->columns = new (std::nothrow) admColumn[t->columns > 0 ? t->columns : 1];
  if (!anchor->columns) {
    EndTabularOutput(anchor);
    return RC_NOMEM;
  }
  long sum = 0;
  for (int i = 0; i < t->columns; ++i) {
    admColumn& c = anchor->columns[i];
    rc = GetResponseBytes(anchor, h, admwire::kColumnHead, session);
    if (rc == 0) rc = tableText(anchor, codeSet, session, GetTwo(h + admwire::kColumnHeadingLenAt), &c.heading);
    if (rc != 0) {
      EndTabularOutput(anchor);
      return rc;
    }
    c.width = GetTwo(h);
    c.align = h[admwire::kColumnAlignAt];
    c.headLen = static_cast<int>(c.heading.size());
    // A column is widened to the longest word of its heading, so that headings break between
    // words: "Node Name" with a width of 3 gets 4. The loop runs one step past the end to count
    // the last word.
    int word = 0;
    for (size_t k = 0; k <= c.heading.size(); ++k) {
      if (k == c.heading.size() || c.heading[k] == ' ') {
        if (word > c.width) c.width = word;
        word = 0;
      } else {
        ++word;
      }
    }
    if (c.width < 1) c.width = 1;
    sum += c.width;
  }
  // The widest gap from 5 down to 1 that fits between the columns. Three columns with a sum of 74
  // in a width of 80 get 3, as 74 + 2 * 3 = 80; with a sum of 79 no gap fits and it stays 0.
  int gap = 0;
  for (int g = 5; g >= 1; --g)
    if (sum + static_cast<long>(t->columns - 1) * g <= width) {
      gap = g;
      break;
    }
  // displayMode 2 forces the list and 1 forces columns, even with no gap between them; any other
  // mode turns to the list when the columns do not fit.
  t->list = anchor->displayMode == 2 || (gap == 0 && anchor->displayMode != 1);
  if (t->list) {
    t->gap = 0;
    t->pending = false;
    t->listColumn = 0;
    for (int i = 0; i < t->columns; ++i)
      if (anchor->columns[i].headLen > t->labelWidth) t->labelWidth = anchor->columns[i].headLen;
  } else {
    t->gap = gap;
    // pending has two meanings in turn: first that headings are still due, later that a row has
    // text carried over. The headings therefore have to be finished before the first aligned row
    // is asked for, and not be asked for again after it.
    t->pending = true;
    for (int i = 0; i < t->columns; ++i) {
      admColumn& c = anchor->columns[i];
      c.remaining = c.headLen;
      c.cursor = c.heading.c_str();
    }
  }
  *lineLength = static_cast<int>(sum + static_cast<long>(t->columns) * t->gap + 1);
  return 0;
}

int FormatTableTitle(FMTANCHOR* anchor, std::string* out, Sess_o*) {
  admTable* t = anchor->table;
  out->clear();
  // 1 means that no title line is left, or that no table is open.
  if (!t || t->titleRemaining <= 0) return 1;
  const char* p = t->titleCursor;
  auto rem = static_cast<unsigned>(t->titleRemaining);
  std::string line = wrapLine(p, rem, t->width, anchor->contChar, false);
  t->titleCursor = p;
  t->titleRemaining = static_cast<int>(rem);
  if (line.empty() || line.back() != '\n') line += '\n';
  *out = line;
  return 0;
}

int FormatTableHeadings(FMTANCHOR* anchor, std::string* out, Sess_o*) {
  admTable* t = anchor->table;
  out->clear();
  // Nothing for a list, where each value carries its heading as a label, and nothing once the line
  // of dashes has been given.
  if (!t || t->list || !t->pending) return 1;
  std::string line;
  bool any = false;
  // When every heading is used up, this call writes the dashes and clears pending. With headings
  // of one line the calls give the headings, the dashes, then 1.
  for (int i = 0; i < t->columns; ++i)
    if (anchor->columns[i].remaining > 0) any = true;
  for (int i = 0; i < t->columns; ++i) {
    admColumn& c = anchor->columns[i];
    const bool last = i == t->columns - 1;
    if (!any) {
      line += std::string(static_cast<size_t>(c.width), '-');
      if (!last) line += std::string(static_cast<size_t>(t->gap), ' ');
      continue;
    }
    std::string piece;
    if (c.remaining > 0) {
      const char* p = c.cursor;
      auto rem = static_cast<unsigned>(c.remaining);
      piece = aligned(wrapLine(p, rem, c.width, anchor->contChar, false), c.width, c.align);
      c.cursor = p;
      c.remaining = static_cast<int>(rem);
    }
    if (!last) piece = aligned(piece, c.width + t->gap, 1);
    line += piece;
  }
  if (!any) t->pending = false;
  line += '\n';
  *out = line;
  return 0;
}

namespace {

int alignedRow(FMTANCHOR* a, Sess_o* s, std::string* line) {
  admTable* t = a->table;
  if (!t->pending) {
    admItemHdr h;
    int rc = readItemHdr(a, &h, s);
    if (rc != 0) return rc;
    // ITEM_END is looked for only at the start of a row; this header is then used for the first
    // column, so the loop reads a new one from the second on.
    if (h.type == ITEM_END) return RC_END_TABLE;
    for (int i = 0; i < t->columns; ++i) {
      admColumn& c = a->columns[i];
      if (i > 0) {
        rc = readItemHdr(a, &h, s);
        if (rc != 0) return rc;
      }
      Cell cell;
      rc = formatItem(a, h, c.width, s, false, 0, &cell);
      if (rc != 0) return rc;
      keepCell(c, cell);
      std::string piece = aligned(cell.first, c.width, c.align);
      if (i < t->columns - 1) piece += std::string(static_cast<size_t>(t->gap), ' ');
      *line += piece;
      if (c.carried) t->pending = true;
    }
    if (t->columns == 0) {
      // A row of no columns: its items are passed over up to the end of the table.
      for (;;) {
        rc = skipBytes(a, h.length, s);
        if (rc != 0) return rc;
        rc = readItemHdr(a, &h, s);
        if (rc != 0) return rc;
        if (h.type == ITEM_END) return RC_END_TABLE;
      }
    }
  } else {
    // Continuation line: nothing is read from the stream. Each carried column gives its next
    // piece, indented by one blank (a column of 20 shows 19 bytes), and finished columns are
    // filled with blanks. pending is set again if a column still has text.
    t->pending = false;
    for (int i = 0; i < t->columns; ++i) {
      admColumn& c = a->columns[i];
      std::string piece;
      if (c.carried) {
        const int w = c.width - 1 > 0 ? c.width - 1 : 1;
        piece = " " + aligned(nextPiece(c, w, a->contChar, rawCarry(c)), w, c.align);
        if (c.carried) t->pending = true;
      }
      piece = aligned(piece, c.width, 1);
      if (i < t->columns - 1) piece += std::string(static_cast<size_t>(t->gap), ' ');
      *line += piece;
    }
  }
  *line += '\n';
  return 0;
}

int listRow(FMTANCHOR* a, Sess_o* s, std::string* line) {
  admTable* t = a->table;
  // -1 means that a row has just ended and its blank line is due. This comes before the next
  // header is read, so the last row is followed by a blank line too.
  if (t->listColumn == -1) {
    t->listColumn = 0;
    *line = "\n";
    return 0;
  }
  if (t->columns == 0) {
    admItemHdr h;
    for (;;) {
      int rc = readItemHdr(a, &h, s);
      if (rc != 0) return rc;
      if (h.type == ITEM_END) return RC_END_TABLE;
      rc = skipBytes(a, h.length, s);
      if (rc != 0) return rc;
    }
  }
  admColumn& c = a->columns[t->listColumn];
  if (!t->pending) {
    admItemHdr h;
    int rc = readItemHdr(a, &h, s);
    if (rc != 0) return rc;
    if (h.type == ITEM_END) return RC_END_TABLE;
    // Labels are right-aligned so that the values line up: with labelWidth 10, "Name: " is padded
    // to 12 and the value starts there. Continuation lines are indented by 13, one further than
    // the value.
    const int label = t->labelWidth + 2;
    int avail = t->width - label;
    if (avail < 1) avail = t->width;
    Cell cell;
    rc = formatItem(a, h, avail, s, false, 0, &cell);
    if (rc != 0) return rc;
    keepCell(c, cell);
    *line = aligned(c.heading + ": ", label, 2) + cell.first;
  } else {
    const int indent = t->labelWidth + 3;
    int avail = t->width - indent;
    if (avail < 1) avail = t->width;
    *line = std::string(static_cast<size_t>(indent), ' ') + nextPiece(c, avail, a->contChar, rawCarry(c));
  }
  t->pending = c.carried;
  // One call shows one line of one column; the column advances only when its value has nothing
  // left to carry.
  if (!t->pending && ++t->listColumn >= t->columns) t->listColumn = -1;
  *line += '\n';
  return 0;
}

int delimitedRow(FMTANCHOR* a, Sess_o* s, char sep, std::string* line) {
  admTable* t = a->table;
  const int width = t->width;
  // The space left for a cell on this line. In a width of 80 with a reserve of 4, 10 bytes used
  // leave 66; from 76 on a cell gets the full 80 again, so a line can grow past the width.
  auto room = [&](int used, int reserve) { return used < width - reserve ? width - used - reserve : width; };
  admItemHdr h;
  bool haveHdr = false;
  // Goes on with a cell that was broken off. A 200-byte first value in a width of 80 comes as a
  // quote and 76 bytes, then 77 bytes, then 47 and the closing quote, followed by the next cells.
  // Only the end of the row has a newline, so the caller must join the pieces unchanged.
  if (t->pending) {
    admColumn& c = a->columns[t->listColumn];
    *line += nextPiece(c, room(0, 3), a->contChar, true);
    if (c.carried) return 0;
    *line += '"';
    t->pending = false;
    if (++t->listColumn >= t->columns) {
      t->listColumn = 0;
      *line += '\n';
      return 0;
    }
  } else {
    int rc = readItemHdr(a, &h, s);
    if (rc != 0) return rc;
    if (h.type == ITEM_END) return RC_END_TABLE;
    haveHdr = true;
    t->listColumn = 0;
    if (t->columns == 0) {
      for (;;) {
        rc = skipBytes(a, h.length, s);
        if (rc != 0) return rc;
        rc = readItemHdr(a, &h, s);
        if (rc != 0) return rc;
        if (h.type == ITEM_END) return RC_END_TABLE;
      }
    }
  }
  for (; t->listColumn < t->columns; ++t->listColumn) {
    admColumn& c = a->columns[t->listColumn];
    // The first cell of a row uses the header already read in the check for the end; reading
    // another here would lose an item.
    if (!haveHdr) {
      int rc = readItemHdr(a, &h, s);
      if (rc != 0) return rc;
    }
    haveHdr = false;
    // Between every two cells, an empty one too.
    if (t->listColumn > 0) *line += sep;
    Cell cell;
    int rc = formatItem(a, h, room(static_cast<int>(line->size()), 4), s, true, 0, &cell);
    if (rc != 0) return rc;
    keepCell(c, cell);
    if (c.carried) {
      *line += '"' + cell.first;
      t->pending = true;
      return 0;
    }
    // A cell shown whole is quoted only when it contains the separator.
    if (cell.first.find(sep) != std::string::npos) *line += '"' + cell.first + '"';
    else *line += cell.first;
  }
  t->listColumn = 0;
  *line += '\n';
  return 0;
}

}  // namespace

int FormatTableLine(FMTANCHOR* anchor, std::string* out, Sess_o* session, char separator) {
  out->clear();
  if (!anchor->table) return RC_END_TABLE;
  std::string line;
  int rc;
  admTable* t = anchor->table;
  // The first delimited call discards the waiting headings and starts at column 0. The layouts
  // share pending and listColumn, so a table has to be read to its end in one layout.
  if (separator != ' ' && !t->delimited) {
    t->delimited = true;
    t->pending = false;
    t->listColumn = 0;
  }
  if (separator != ' ') rc = delimitedRow(anchor, session, separator, &line);
  else if (anchor->table->list) rc = listRow(anchor, session, &line);
  else rc = alignedRow(anchor, session, &line);
  // *out is set only on success; after an error or at the end of the table it is empty, and a
  // partly built line is dropped.
  if (rc != 0) return rc;
  *out = line;
  return 0;
}

void EndTabularOutput(FMTANCHOR* anchor) {
  // Safe to call twice, as both pointers are nulled. The title and heading cursors point into what
  // is deleted here; the buffer of FormatText is separate and is not touched.
  delete[] anchor->columns;
  anchor->columns = nullptr;
  delete anchor->table;
  anchor->table = nullptr;
}

}  // namespace adm
