// Token utilities over narrow and wide text.
#include "common/string/tokutil.h"

#include <cstring>
#include <cwctype>

#include "common/string/zorstr.h"

// The extern declaration in the header gives this const array external linkage. It has an entry
// for each unsigned char value, so formatByte can index it with a byte without a range check.
const unsigned char ebcdictoascii[256] = {
    0,   1,   2,   3,   207, 9,   211, 127, 212, 213, 195, 11,  12,  13,  14,  15,
    16,  17,  18,  19,  199, 10,  8,   201, 24,  25,  204, 205, 131, 29,  210, 31,
    129, 130, 28,  132, 134, 10,  23,  27,  137, 145, 146, 149, 162, 5,   6,   7,
    224, 238, 22,  229, 208, 30,  234, 4,   138, 246, 198, 194, 20,  21,  193, 26,
    32,  166, 225, 128, 235, 144, 159, 226, 171, 139, 155, 46,  60,  40,  43,  124,
    38,  169, 170, 156, 219, 165, 153, 227, 168, 158, 33,  36,  42,  41,  59,  94,
    45,  47,  223, 220, 154, 221, 222, 152, 157, 172, 186, 44,  37,  95,  62,  63,
    215, 136, 148, 176, 177, 178, 252, 214, 251, 96,  58,  35,  64,  39,  61,  34,
    248, 97,  98,  99,  100, 101, 102, 103, 104, 105, 150, 164, 243, 175, 174, 197,
    140, 106, 107, 108, 109, 110, 111, 112, 113, 114, 151, 135, 206, 147, 241, 254,
    200, 126, 115, 116, 117, 118, 119, 120, 121, 122, 239, 192, 218, 91,  242, 249,
    181, 182, 253, 183, 184, 185, 230, 187, 188, 189, 141, 217, 191, 93,  216, 196,
    123, 65,  66,  67,  68,  69,  70,  71,  72,  73,  203, 202, 190, 232, 236, 237,
    125, 74,  75,  76,  77,  78,  79,  80,  81,  82,  161, 173, 245, 244, 163, 143,
    92,  231, 83,  84,  85,  86,  87,  88,  89,  90,  160, 133, 142, 233, 228, 209,
    48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  179, 247, 240, 250, 167, 255,
};

namespace {

// Narrow and wide character steps, so that one template serves both widths.
inline bool tokSpace(const char* p) { return *p != '\0' && IsSpace(*p) != 0; }
inline bool tokSpace(const wchar_t* p) { return *p != L'\0' && iswspace(static_cast<wint_t>(*p)) != 0; }
inline const char* tokNext(const char* p) { return CharAdv(p); }
inline const wchar_t* tokNext(const wchar_t* p) { return p + 1; }
// Bytes (narrow) or elements (wide) of the character at p.
inline size_t tokCharLen(const char* p) {
  // The length is the distance CharAdv moves, so a multibyte character gives its full byte count;
  // a null result gives 0.
  const char* n = CharAdv(p);
  return n ? static_cast<size_t>(n - p) : 0;
}
inline size_t tokCharLen(const wchar_t* p) { return *p ? 1 : 0; }
// A quote character that is one whole character.
inline bool tokQuote(const char* p) { return (*p == '"' || *p == '\'') && tokCharLen(p) == 1; }
inline bool tokQuote(const wchar_t* p) { return *p == L'"' || *p == L'\''; }

template <typename C>
const C* tokSkipSpace(const C* p) {
  while (tokSpace(p)) p = tokNext(p);
  return p;
}

// The next whole-character occurrence of quote q at or after p; null when none.
template <typename C>
const C* tokFindQuote(const C* p, C q) {
  // Stepping by whole characters means that a byte inside a multibyte character is not tested as a
  // quote.
  for (; *p; p = tokNext(p))
    if (*p == q && tokQuote(p)) return p;
  return nullptr;
}

// Counts elements, which for narrow text are bytes and not characters; callers compare it with
// limits and use it as a copy size in the same unit.
template <typename C>
size_t tokLength(const C* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// For keyword "QUERY" and minLength 2, "QUE" matches, "Q" is too short and "QUX" is no prefix. The
// comparison goes element by element and is case-sensitive.
template <typename C>
int abbrevT(const C* word, const C* keyword, int minLength) {
  // An empty word is a prefix of everything, so it is refused here, even for a minLength of 0.
  if (!word || !keyword || !*word) return 0;
  size_t wl = tokLength(word), kl = tokLength(keyword);
  if (wl > kl) return 0;
  for (size_t i = 0; i < wl; ++i)
    if (word[i] != keyword[i]) return 0;
  // The full keyword matches even when it is shorter than minLength.
  if (wl == kl) return 1;
  // minLength is in characters while wl is in elements, so a narrow word with multibyte characters
  // has to be counted again.
  size_t chars = 0;
  for (const C* p = word; p && *p; p = tokNext(p)) ++chars;
  // The comparison is signed: against the unsigned count, a negative minLength would turn into a
  // huge value and reject each abbreviation.
  return static_cast<long>(chars) >= minLength ? 1 : 0;
}

// A token longer than the buffer is handed out in pieces: with size 4, "abcdef gh" gives "abc",
// "def" and "gh" in three calls. Callers that need whole tokens must check whether the cursor
// stopped at white space or at the end.
template <typename C>
void getTokenT(C** cursor, C* out, unsigned long size) {
  // A size of 0 has no room for a terminator and would make size - 1 wrap around, so out and the
  // cursor are left untouched.
  if (!cursor || !*cursor || !out || size == 0) return;
  const C* p = tokSkipSpace(*cursor);
  size_t used = 0;
  while (*p && !tokSpace(p)) {
    size_t n = tokCharLen(p);
    // Whole characters only: a byte count would cut a multibyte character, leaving an
    // invalid character at the token's end and the cursor inside the next one.
    if (used + n > size - 1) break;
    // n counts elements, so the byte count for memcpy is scaled by the element size for the wide
    // form.
    std::memcpy(out + used, p, n * sizeof(C));
    used += n;
    p += n;
  }
  out[used] = 0;
  *cursor = const_cast<C*>(p);
}

// Takes one of two paths: a token that starts with a quote loses its quotes, any other runs to
// white space and keeps whatever quotes it holds. maxLength excludes the terminator, so out needs
// one element more.
template <typename C>
int quotedTokenT(C** cursor, C* out, size_t maxLength = static_cast<size_t>(kQuotedTokenMax)) {
  // Set first so that each error return leaves out empty. The cursor then moves past the leading
  // white space, and after an error it stays on the start of the rejected token.
  out[0] = 0;
  const C* p = tokSkipSpace(*cursor);
  *cursor = const_cast<C*>(p);
  // The end of the text also returns 0 with an empty token, just as a quoted empty string does; a
  // caller has to look at the cursor before the call to tell them apart.
  if (!*p) return 0;

  if (tokQuote(p)) {
    const C q = *p;
    const C* start = p + 1;
    const C* close = tokFindQuote(start, q);
    // With no closing quote the length of the remaining text decides the code: past maxLength it
    // is RC_TOKEN_TOO_LONG, otherwise RC_QUOTE_ERROR.
    if (!close) return tokLength(start) > maxLength ? RC_TOKEN_TOO_LONG : RC_QUOTE_ERROR;
    const C* after = close + 1;
    // The closing quote must end the token. A doubled quote is therefore no escape: 'it''s' closes
    // after "it", finds another quote next and fails.
    if (*after && !tokSpace(after)) return RC_QUOTE_ERROR;
    size_t len = static_cast<size_t>(close - start);
    // Checked before the copy, so out is never written past element maxLength.
    if (len > maxLength) return RC_TOKEN_TOO_LONG;
    std::memcpy(out, start, len * sizeof(C));
    out[len] = 0;
    // Past the closing quote and the blank after it.
    *cursor = const_cast<C*>(*after ? tokNext(after) : after);
    return 0;
  }

  const C* start = p;
  // The length is known only at the end of this scan, so nothing is copied until the whole token
  // has been accepted.
  while (*p && !tokSpace(p)) {
    if (tokQuote(p)) {
      // So abc' and name=" both fail, while the quote in don't is ordinary text.
      if (!p[1]) return RC_QUOTE_ERROR;  // a quote ends the text
      // For name="a b" the scan jumps from the opening quote to just past the closing one, so the
      // blank inside does not end the token. Only a quote directly after an equals sign has this
      // effect.
      if (p > start && p[-1] == C('=')) {
        // name="value with blanks": the token keeps its quotes.
        const C* close = tokFindQuote(p + 1, *p);
        if (!close) return RC_QUOTE_ERROR;
        const C* after = close + 1;
        // Only a blank or the end of the text is accepted here; a tab after the closing quote
        // gives RC_QUOTE_ERROR.
        if (*after && *after != C(' ')) return RC_QUOTE_ERROR;
        p = after;
        break;
      }
    }
    p = tokNext(p);
  }
  size_t len = static_cast<size_t>(p - start);
  if (len > maxLength) return RC_TOKEN_TOO_LONG;
  std::memcpy(out, start, len * sizeof(C));
  out[len] = 0;
  *cursor = const_cast<C*>(*p ? tokNext(p) : p);
  return 0;
}

// True when the count bytes hold a character of more than one byte.
bool hasMultibyte(const unsigned char* bytes, int count) {
  std::mbstate_t st{};
  for (int i = 0; i < count;) {
    size_t n = std::mbrlen(reinterpret_cast<const char*>(bytes) + i, static_cast<size_t>(count - i), &st);
    // After a failed or incomplete decode the state can't be relied on, so it is reset and the
    // scan goes on one byte later. A character cut off by count is thus not taken as multibyte.
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      st = std::mbstate_t{};
      n = 1;
    } else if (n == 0) {
      // mbrlen reports a null byte as length 0; count and not a terminator bounds the data, so the
      // scan must step over it or it would never move on.
      n = 1;
    } else if (n > 1) {
      return true;
    }
    i += static_cast<int>(n);
  }
  return false;
}

// Formats the text of one byte (with the blank and line break that precede it in
// the dump form) into cell; returns its length.
int formatByte(char* cell, const unsigned char* bytes, int i, int form) {
  int n = 0;
  // Separators go before a byte and not after it, so the dump has none at its end: five bytes 01
  // to 05 give "01020304 05". At byte 32 the blank comes first, then the line break.
  if (form == CHARFORM_HEXDUMP && i > 0 && i % 4 == 0) {
    cell[n++] = ' ';
    if (i % 32 == 0) cell[n++] = '\n';
  }
  unsigned char b = bytes[i];
  if (form == CHARFORM_HEX || form == CHARFORM_HEXDUMP) {
    static const char digits[] = "0123456789ABCDEF";
    // The high half goes first: 0x4F becomes "4" and then "F".
    cell[n++] = digits[b >> 4];
    cell[n++] = digits[b & 0xF];
  } else {
    // Translation comes before the printable test, so the test sees the character that would be
    // shown and not the EBCDIC code.
    if (form == CHARFORM_EBCDIC) b = ebcdictoascii[b];
    cell[n++] = IsPrint(static_cast<char>(b)) ? static_cast<char>(b) : '.';
  }
  cell[n] = '\0';
  return n;
}

int effectiveForm(const unsigned char* bytes, int count, int form) {
  // Tested before the range check below, which would otherwise turn CHARFORM_AUTO into
  // CHARFORM_ASCII.
  if (form == CHARFORM_AUTO) return hasMultibyte(bytes, count) ? CHARFORM_HEX : CHARFORM_ASCII;
  if (form < CHARFORM_EBCDIC || form > CHARFORM_HEXDUMP) return CHARFORM_ASCII;
  return form;
}

// utilParseToggle searches for a word with a blank on each side, so each word here, the first and
// last included, must keep its blanks and be in upper case.
const char* const yesToggles =
    " YES YE Y YUP TRUE T ON YOUBETCHA OUI SI JA 1 COOL AFFIRMATIVE 10-4 WAY EXCELLENT BODACIOUS SURE ";
const char* const noToggles = " NO N NOPE FALSE F OFF OF NOWAYMAN NON NEIN 0 UNCOOL NEGATIVE BOGUS ";

}  // namespace

int Abbrev(const char* word, const char* keyword, int minLength) {
  return abbrevT(word, keyword, minLength);
}
int Abbrev(const wchar_t* word, const wchar_t* keyword, int minLength) {
  return abbrevT(word, keyword, minLength);
}

void GetToken(char** cursor, char* out, unsigned long size) { getTokenT(cursor, out, size); }
void GetToken(wchar_t** cursor, wchar_t* out, unsigned long size) { getTokenT(cursor, out, size); }

int GetQuotedToken(char** cursor, char* out) { return quotedTokenT(cursor, out); }
int GetQuotedToken(wchar_t** cursor, wchar_t* out) { return quotedTokenT(cursor, out); }
int GetQuotedToken(char** cursor, char* out, size_t maxLength) { return quotedTokenT(cursor, out, maxLength); }

int utilParseToggle(const char* word, int yesValue, int noValue) {
  if (!word) return kToggleNoMatch;
  size_t len = std::strlen(word);
  char framed[32];
  // The two blanks and the terminator take 3 of the 32 bytes, so words up to 29 bytes fit; longer
  // ones are no toggle words anyway.
  if (len > sizeof(framed) - 3) return kToggleNoMatch;
  framed[0] = ' ';
  std::memcpy(framed + 1, word, len);
  framed[len + 1] = ' ';
  framed[len + 2] = '\0';
  StrUpper(framed);
  // The blanks force whole words: "es" becomes " ES ", which is not in the list although "YES"
  // holds those letters. An empty word becomes two blanks, which neither list contains.
  if (std::strstr(yesToggles, framed)) return yesValue;
  if (std::strstr(noToggles, framed)) return noValue;
  return kToggleNoMatch;
}

void PrintStrToBuf(char* out, const unsigned char* bytes, int count, int form) {
  if (!out) return;
  out[0] = '\0';
  if (count < 1 || !bytes) return;
  // Resolved once over all the bytes, so that one multibyte character switches the whole output to
  // hexadecimal instead of a part of it.
  form = effectiveForm(bytes, count, form);
  char* p = out;
  // Each call overwrites the terminator left by the one before, which joins the pieces into one
  // string.
  for (int i = 0; i < count; ++i) p += formatByte(p, bytes, i, form);
  *p = '\0';
}

// Call this before PrintStrCell and pass its result on: formatByte does not resolve CHARFORM_AUTO
// and would show each byte as plain text.
int PrintStrForm(const unsigned char* bytes, int count, int form) { return effectiveForm(bytes, count, form); }

int PrintStrCell(char* cell, const unsigned char* bytes, int i, int form) { return formatByte(cell, bytes, i, form); }
