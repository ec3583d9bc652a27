// Message formatting: the insert engine over plain and ordered-insert templates,
// the growing message buffers and the public message calls.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/nls/nlcat.h"
#include "common/nls/nltemplate.h"
#include "common/ut/codeset.h"
#include "common/ut/pkprint.h"
#include "common/nls/rcglobal.h"
#include "common/ut/trace.h"

// Turns a message number and its arguments into finished text. vmessage takes the message mutex,
// gets the entry from GetMsg, copies its identifier and lets nlOrderInsert fill the template,
// whose first byte tells a printf-like text (0x01) from an ordered one (NUL). Conversions are
// checked before an argument is read, since the argument list is read by their types. The insert
// scratch and the cached template are shared, so the mutex is held until the result has been
// copied to a block the caller frees. The printing calls then route that text to the logs, a
// stream or a callback; the schedule log is used while ScheduleMode is 1.
int ScheduleMode = 0;

namespace {

constexpr size_t kWorkSize = 5181;   // form-1 result
constexpr size_t kPieceWork = 2623;  // one narrow insert of the wide engine
constexpr int kMaxInserts = nlMaxInserts;

// ---- template reading ------------------------------------------------------

using Cursor = nlTmplCursor;
using Descriptor = nlInsertDesc;

// n inserts have n + 1 literal pieces around them: insert i stands between piece i and piece i +
// 1. position[k] names the insert that the argument number k fills.
struct Template : nlOrderedHead {
  const char* piece[kMaxInserts + 1];
};

}  // namespace

// Checks that convSpec is one printf conversion that fits its type byte, so a damaged
// catalogue entry can never make the formatter read an argument as another type.
bool nlSpecFits(const nlInsertDesc& d) {
  // The conversion is read in printf order: flags, width, precision, length, conversion character.
  // "%-5.*f" with count 1 and type 3 passes: width 5, one star, conversion f.
  const char* s = d.convSpec;
  if (!s || *s++ != '%') return false;
  int stars = 0;
  // A written width or precision is at most the size of the result, so that a
  // damaged one cannot make the formatter pad for billions of characters.  A '*'
  // stands for the whole number: no digits follow it.
  auto number = [&s, &stars]() {
    if (*s == '*') {
      ++stars, ++s;
      return !(*s >= '0' && *s <= '9');
    }
    // v stops growing once it is above kWorkSize, so a long run of digits cannot overflow it. 5181
    // is accepted; 5182 and 99999999 are refused.
    size_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
      if (v <= kWorkSize) v = v * 10 + static_cast<size_t>(*s - '0');
    return v <= kWorkSize;
  };
  while (*s && std::strchr("-+ #0", *s)) ++s;
  if (!number()) return false;
  if (*s == '.') {
    ++s;
    if (!number()) return false;
  }
  const char* len = s;
  while (*s && std::strchr("hlLqjzt", *s)) ++s;
  size_t lenChars = s - len;
  char conv = *s;
  // Nothing may follow the conversion character, and the stars must equal count, because
  // formatInsert takes exactly count ints ahead of the value.
  if (!conv || s[1] != '\0' || stars != d.count) return false;
  bool lengthL = lenChars == 1 && *len == 'l';
  // The type decides what formatInsert takes from the argument list: 0 a string pointer, 1 an int,
  // 2 a pointer or a long, 3 a double. Each case lets through the conversions that read just that.
  switch (d.type) {
    case 0: return conv == 's' && (lenChars == 0 || lengthL);
    // h and hh are for the integer conversions only: C leaves them undefined on c.
    case 1: return std::strchr("diuxXoc", conv) &&
                   (lenChars == 0 || (conv == 'c' && lengthL) ||
                    (conv != 'c' && ((lenChars == 1 && *len == 'h') || (lenChars == 2 && len[0] == 'h' && len[1] == 'h'))));
    case 2: return (conv == 'p' && lenChars == 0) ||
                   (std::strchr("diuxXo", conv) && (lengthL || (lenChars == 2 && len[0] == 'l' && len[1] == 'l') ||
                                                     (lenChars == 1 && std::strchr("jzt", *len))));
    // L is refused because the argument is taken as a double, not a long double.
    case 3: return std::strchr("eEfFgG", conv) && (lenChars == 0 || lengthL);
    default: return false;
  }
}

// A plain template's conversions are checked one by one as an ordered template's are:
// each must be one conversion of one of the insert types, and there are at most as
// many as an ordered template may have.
bool nlPlainFits(const char* fmt) {
  int inserts = 0;
  for (const char* s = fmt; *s; ++s) {
    if (*s != '%') continue;
    // "%%" is a literal percent sign and takes no argument; both characters are stepped over.
    if (s[1] == '%') {
      ++s;
      continue;
    }
    // The conversion runs to its conversion character.
    const char* end = s + 1;
    while (*end && std::strchr("-+ #0123456789.*hlLqjzt", *end)) ++end;
    // The text ends in the middle of a conversion.
    if (!*end) return false;
    char conv[32];
    const size_t n = static_cast<size_t>(end - s) + 1;
    // Together with its percent sign a conversion may have 31 characters.
    if (n >= sizeof conv) return false;
    std::memcpy(conv, s, n);
    conv[n] = '\0';
    unsigned char stars = 0;
    for (size_t i = 0; i < n; ++i) stars = static_cast<unsigned char>(stars + (conv[i] == '*'));
    bool fits = false;
    // The text carries no type bytes, so a conversion is accepted when it fits one of the four
    // types. In "%d of %5.2f", "%d" passes as type 1 and "%5.2f" as type 3.
    for (unsigned char type = 0; type <= 3 && !fits; ++type) fits = nlSpecFits(nlInsertDesc{stars, type, conv});
    if (!fits || ++inserts > kMaxInserts) return false;
    s = end;
  }
  return true;
}

namespace {

// The cursor moves on through the template, so the head must be read before the pieces. On false,
// t may be partly filled and must not be used.
bool parseTemplate(const char* tmpl, size_t len, Template& t) {
  Cursor c{tmpl, len};
  if (!nlReadOrderedHead(c, t)) return false;
  for (int i = 0; i < t.n; ++i)
    if (!nlSpecFits(t.desc[i])) return false;
  for (int i = 0; i <= t.n; ++i)
    if (!c.text(&t.piece[i])) return false;
  return true;
}

// Appends a literal piece of a template (an empty one appends nothing), through
// psOEMToAnsi in a copy of at most kPieceWork bytes.
template <class Buffer>
void appendPiece(Buffer& buf, const char* piece) {
  if (!*piece) return;
  char work[kPieceWork];
  // The conversion works in place, and the piece belongs to a cached template that later calls use
  // again, so it is done on a copy.
  std::snprintf(work, sizeof work, "%s", piece);
  psOEMToAnsi(work);
  buf.addToBuffer(work, 0);
}

bool isWideSpec(const char* convSpec) { return std::strstr(convSpec, "ls") != nullptr; }

// Formats one insert value with its convSpec into out; takes the arguments by type.
int formatInsert(char* out, size_t room, const Descriptor& d, va_list& ap) {
  int ints[2] = {0, 0};
  // As in printf, the star arguments stand before the value. A checked conversion has at most two,
  // one for the width and one for the precision. ap is a reference, so the caller's list advances
  // too.
  for (int i = 0; i < d.count; ++i) ints[i] = va_arg(ap, int);
  int n = 0;
// The number of variadic arguments must match the stars. "%*.*f" with 8, 2 and 3.14159 gives
// "3.14" behind four blanks.
#define ZOR_FMT(value)                                                        \
  do {                                                                        \
    if (d.count == 0) n = std::snprintf(out, room, d.convSpec, value);            \
    else if (d.count == 1) n = std::snprintf(out, room, d.convSpec, ints[0], value); \
    else n = std::snprintf(out, room, d.convSpec, ints[0], ints[1], value);       \
  } while (0)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  switch (d.type) {
    case 0:
      if (isWideSpec(d.convSpec)) {
        const wchar_t* w = va_arg(ap, const wchar_t*);
        if (!w) w = L"";
        size_t wl = std::wcslen(w);
        wchar_t* dup = static_cast<wchar_t*>(zorMalloc((wl + 1) * sizeof(wchar_t), trSrcFile, __LINE__));
        // The argument has been taken already, so those that follow stay in step; the caller
        // terminates the insert as an empty text.
        if (!dup) return 0;
        std::wmemcpy(dup, w, wl + 1);
        // One character the locale cannot convert would make snprintf fail and lose the whole
        // insert. The replacement is written to the duplicate, not to the caller's string.
        scrubChars(dup);
        ZOR_FMT(dup);
        zorFree(dup, trSrcFile, __LINE__);
      } else {
        const char* s = va_arg(ap, const char*);
        ZOR_FMT(s ? s : "");
      }
      break;
    case 1: {
      // char and short arguments arrive promoted to int, so this also serves the c, h and hh
      // conversions.
      int v = va_arg(ap, int);
      ZOR_FMT(v);
      break;
    }
    case 2:
      if (std::strchr(d.convSpec, 'p')) {
        void* v = va_arg(ap, void*);
        ZOR_FMT(v);
      } else {
        long v = va_arg(ap, long);
        ZOR_FMT(v);
      }
      break;
    case 3: {
      double v = va_arg(ap, double);
      ZOR_FMT(v);
      break;
    }
  }
#pragma GCC diagnostic pop
#undef ZOR_FMT
  // snprintf returns the length it wanted; the result is the length really stored. With a room of
  // 10 and 25 characters wanted, it is 9. Callers write a terminator at that index, so room must
  // be at least 1.
  if (n < 0) return 0;
  return static_cast<size_t>(n) < room ? n : static_cast<int>(room) - 1;
}

// Wide and narrow forms of the insert scratch: inserts one after another, each
// terminated, all of one message inside the message object's 5,184 bytes.
template <typename Ch>
struct Scratch {
  Ch* base;
  size_t cap;  // characters
  size_t used = 0;
  Ch* next() { return base + used; }
  // The test keeps the unsigned subtraction from wrapping round.
  size_t room() const { return cap > used ? cap - used : 0; }
};

// Plain template: formatted like printf into a work area of the form-1 size, then added.
// A template with a conversion the check refuses adds nothing, as a damaged ordered
// template does.
template <typename Buffer>
size_t addPlainTemplate(Buffer& buf, const char* fmt, va_list ap) {
  if (!nlPlainFits(fmt)) return buf.getMsgLen();
  char* work = static_cast<char*>(zorMalloc(kWorkSize, trSrcFile, __LINE__));
  if (!work) return buf.getMsgLen();
  va_list cp;
  // Works on a copy of the list, so the caller's ap is not advanced.
  va_copy(cp, ap);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // A longer result is cut to 5,180 characters.
  std::vsnprintf(work, kWorkSize, fmt, cp);
#pragma GCC diagnostic pop
  va_end(cp);
  buf.addToBuffer(work, 0);
  zorFree(work, trSrcFile, __LINE__);
  return buf.getMsgLen();
}

}  // namespace

// ---- growing buffers -------------------------------------------------------

nlsBuffer::nlsBuffer() {
  // When the allocation fails data stays null, and checkBuffer then refuses each append.
  data = zorCalloc(1, INIT_SIZE_KB * 1024, trSrcFile, __LINE__);
  sizeKB = data ? INIT_SIZE_KB : 0;
}

nlsBuffer::~nlsBuffer() {
  if (data) zorFree(data, trSrcFile, __LINE__);
}

// Grows to the next multiple of 4,096 bytes above needed: 5,000 bytes give 8,192, recorded as 8
// KB. When growing fails the collected text is freed as well, while msgLen keeps its value, so a
// caller must test getBuffer() and not the length alone.
bool nlsBuffer::checkBuffer(size_t needed) {
  if (!data) return false;
  if (sizeKB * 1024 >= needed) return true;
  size_t bytes = needed / 4096 * 4096 + 4096;
  void* grown = zorRealloc(data, bytes, trSrcFile, __LINE__);
  if (!grown) {
    zorFree(data, trSrcFile, __LINE__);
    data = nullptr;
    sizeKB = 0;
    return false;
  }
  data = grown;
  sizeKB = needed / 4096 * 4 + 4;
  return true;
}

// A len of 0 means that src is terminated and is to be measured. Returns the total length so far,
// or 0 when the buffer cannot be had.
size_t nlsCharBuffer::addToBuffer(const char* src, size_t len) {
  if (!src) return msgLen;
  if (len == 0) len = std::strlen(src);
  if (!checkBuffer(msgLen + len + 1)) return 0;
  char* d = static_cast<char*>(data);
  std::memcpy(d + msgLen, src, len);
  msgLen += len;
  d[msgLen] = '\0';
  return msgLen;
}

size_t nlsCharBuffer::addToBuffer(const wchar_t* src, size_t len) {
  if (!src) return msgLen;
  if (len == 0) len = std::wcslen(src);
  // Reserves four bytes for each wide character and for the terminator; wcsnrtombs is held to that
  // room.
  if (!checkBuffer(msgLen + 4 * len + 4)) return 0;
  char* d = static_cast<char*>(data) + msgLen;
  size_t room = 4 * len + 4;
  std::mbstate_t st{};
  const wchar_t* s = src;
  size_t n = ::wcsnrtombs(d, &s, len, room - 1, &st);
  // A character that cannot be converted drops the whole of src; what was in the buffer before
  // stays.
  if (n == static_cast<size_t>(-1)) n = 0;
  d[n] = '\0';
  msgLen += n;
  return msgLen;
}

// len counts characters but msgLen counts bytes: three characters added to an empty buffer make
// msgLen 12 where wchar_t has four bytes.
size_t nlsWcharBuffer::addToBuffer(const wchar_t* src, size_t len) {
  if (!src) return msgLen;
  if (len == 0) len = std::wcslen(src);
  if (!checkBuffer(msgLen + 4 * len + 4)) return 0;
  wchar_t* d = static_cast<wchar_t*>(data);
  size_t chars = msgLen / sizeof(wchar_t);
  std::wmemcpy(d + chars, src, len);
  d[chars + len] = L'\0';
  msgLen += len * sizeof(wchar_t);
  return msgLen;
}

size_t nlsWcharBuffer::addToBuffer(const char* src, size_t len) {
  if (!src) return msgLen;
  if (len == 0) len = std::strlen(src);
  if (!checkBuffer(msgLen + 4 * len + 4)) return 0;
  wchar_t* d = static_cast<wchar_t*>(data) + msgLen / sizeof(wchar_t);
  std::mbstate_t st{};
  const char* s = src;
  // A multibyte text has no more characters than bytes, so len serves both as the input limit and
  // as the output limit.
  size_t n = ::mbsnrtowcs(d, &s, len, len, &st);
  if (n == static_cast<size_t>(-1)) n = 0;
  d[n] = L'\0';
  msgLen += n * sizeof(wchar_t);
  return msgLen;
}

// ---- insert engine ---------------------------------------------------------

size_t nlOrderInsert(nlsCharBuffer& buf, const char* tmpl, size_t len, va_list ap) {
  if (len == 0) return buf.getMsgLen();
  nlsObject_t* nls = getNlsGlobalObjectHandle();
  if (static_cast<unsigned char>(tmpl[0]) == 0x01) return addPlainTemplate(buf, tmpl + 1, ap);
  Template t;
  // A template with another first byte, or one that does not parse, adds nothing, and no argument
  // has been read by then.
  if (tmpl[0] != '\0' || !nls || !parseTemplate(tmpl, len, t)) return buf.getMsgLen();
  Scratch<char> scratch{nls->insScratch, sizeof nls->insScratch};
  const char* text[kMaxInserts] = {};
  va_list cp;
  va_copy(cp, ap);
  // Arguments are read in the order they were passed but stored by their place in the text. With
  // positions 1 and 0 the first argument is formatted with descriptor 1 and comes out second.
  for (int k = 0; k < t.n; ++k) {
    int p = t.position[k];
    char* at = scratch.next();
    if (scratch.room() == 0) {
      // Out of scratch: the argument is still taken so the rest stay in step.
      char sink[2];
      formatInsert(sink, sizeof sink, t.desc[p], cp);
      text[p] = "";
      continue;
    }
    int n = formatInsert(at, scratch.room(), t.desc[p], cp);
    at[n] = '\0';
    // The terminator is counted too. An insert cut to the remaining room uses it up, and the
    // inserts after it come out empty.
    scratch.used += n + 1;
    text[p] = at;
  }
  va_end(cp);
  // The text is put together after the argument list has been read, since the inserts may be
  // needed in another order than they arrive.
  appendPiece(buf, t.piece[0]);
  for (int i = 0; i < t.n; ++i) {
    buf.addToBuffer(text[i], 0);
    appendPiece(buf, t.piece[i + 1]);
  }
  return buf.getMsgLen();
}

size_t nlOrderInsert(nlsWcharBuffer& buf, const char* tmpl, size_t len, va_list ap) {
  if (len == 0) return buf.getMsgLen();
  nlsObject_t* nls = getNlsGlobalObjectHandle();
  if (static_cast<unsigned char>(tmpl[0]) == 0x01) return addPlainTemplate(buf, tmpl + 1, ap);
  Template t;
  if (tmpl[0] != '\0' || !nls || !parseTemplate(tmpl, len, t)) return buf.getMsgLen();
  // The same 5,184 bytes seen as wide characters: 1,296 of them with a four-byte wchar_t.
  Scratch<wchar_t> scratch{reinterpret_cast<wchar_t*>(nls->insScratch),
                           sizeof nls->insScratch / sizeof(wchar_t)};
  const wchar_t* text[kMaxInserts] = {};
  va_list cp;
  va_copy(cp, ap);
  for (int k = 0; k < t.n; ++k) {
    int p = t.position[k];
    const Descriptor& d = t.desc[p];
    size_t specLen = std::strlen(d.convSpec);
    // Wide strings and characters are laid out by ParseFmt without a detour through the multibyte
    // form; the other inserts are formatted narrow and then widened.
    bool wideValue = specLen >= 2 && d.convSpec[specLen - 2] == 'l' &&
                     (d.convSpec[specLen - 1] == 's' || d.convSpec[specLen - 1] == 'c');
    wchar_t* at = scratch.next();
    size_t room = scratch.room();
    if (wideValue) {
      int ints[2] = {0, 0};
      for (int i = 0; i < d.count; ++i) ints[i] = va_arg(cp, int);
      wchar_t one[2] = {0, 0};
      const wchar_t* value;
      if (d.convSpec[specLen - 1] == 'c') {
        one[0] = static_cast<wchar_t>(va_arg(cp, wint_t));
        value = one;
      } else {
        value = va_arg(cp, const wchar_t*);
        if (!value) value = L"";
      }
      // Width and precision, written in the conversion or taken from "*" arguments in
      // the order the conversion names them.
      int width = 0, precision = 0, next = 0;
      const char* w = d.convSpec + 1;
      while (*w == '-' || *w == '+' || *w == ' ' || *w == '#' || *w == '0') ++w;
      // For "%-*.*ls" with 10 and 3 the width is 10 and the precision 3. For "%.*ls" the width is
      // 0 and the single star argument is the precision.
      if (*w == '*') {
        width = ints[next++];
        ++w;
      } else {
        width = std::atoi(w);
        while (*w >= '0' && *w <= '9') ++w;
      }
      if (*w == '.') {
        ++w;
        precision = *w == '*' ? ints[next < 2 ? next : 1] : std::atoi(w);
      }
      if (width < 0) width = 0;
      size_t vlen = std::wcslen(value);
      // ParseFmt first writes width blanks and a terminator, then the value, so the larger of both
      // lengths is needed. The precision is left out, which can ask for more than is used but not
      // for less.
      size_t need = (static_cast<size_t>(width) > vlen ? width : vlen) + 1;
      if (need > room) {
        // An insert that does not fit becomes empty and takes no scratch, so a shorter one after
        // it can still find room.
        text[p] = L"";
        continue;
      }
      wchar_t* dup = static_cast<wchar_t*>(zorMalloc((vlen + 1) * sizeof(wchar_t), trSrcFile, __LINE__));
      if (!dup) {
        text[p] = L"";
        continue;
      }
      std::wmemcpy(dup, value, vlen + 1);
      scrubChars(dup);
      wchar_t wspec[16];
      std::mbstowcs(wspec, d.convSpec, 15);
      // mbstowcs writes no terminator when it fills its limit.
      wspec[15] = 0;
      ParseFmt(wspec, at, width, precision, dup);
      zorFree(dup, trSrcFile, __LINE__);
    } else {
      char work[kPieceWork];
      int n = formatInsert(work, sizeof work, d, cp);
      work[n] = '\0';
      // Called without a target, it measures the text; bytes that are invalid in the current
      // locale make the insert empty.
      size_t wn = std::mbstowcs(nullptr, work, 0);
      if (wn == static_cast<size_t>(-1) || wn + 1 > room) {
        text[p] = L"";
        continue;
      }
      std::mbstowcs(at, work, wn + 1);
    }
    text[p] = at;
    scratch.used += std::wcslen(at) + 1;
  }
  va_end(cp);
  appendPiece(buf, t.piece[0]);
  for (int i = 0; i < t.n; ++i) {
    buf.addToBuffer(text[i], 0);
    appendPiece(buf, t.piece[i + 1]);
  }
  return buf.getMsgLen();
}

// out needs the larger of width and value length, plus one. With width 5, "abc" becomes "  abc",
// or "abc  " when a minus sign directly follows the percent sign. With width 2 and precision 4,
// "abcdef" becomes "abcd". A precision of 0 sets no limit.
void ParseFmt(const wchar_t* convSpec, wchar_t* out, int width, int precision, const wchar_t* value) {
  if (width < 0) width = 0;
  for (int i = 0; i < width; ++i) out[i] = L' ';
  out[width] = L'\0';
  size_t specLen = std::wcslen(convSpec);
  size_t len = specLen && convSpec[specLen - 1] == L'c' ? 1 : std::wcslen(value);
  if (precision > 0 && static_cast<size_t>(precision) < len) len = precision;
  size_t start = 0;
  bool left = specLen > 1 && convSpec[1] == L'-';
  if (!left && width > 0 && static_cast<size_t>(width) >= len) start = width - len;
  std::wmemcpy(out + start, value, len);
  // With a value shorter than width, the terminator written behind the blanks still ends the text.
  if (static_cast<size_t>(width) < len) out[start + len] = L'\0';
}

// Replaces the characters the current locale cannot express with an underscore. The conversion
// state starts fresh for each character, so a failure does not affect the next one.
void scrubChars(wchar_t* text) {
  if (!text) return;
  char mb[MB_LEN_MAX];
  for (; *text; ++text) {
    std::mbstate_t st{};
    if (std::wcrtomb(mb, *text, &st) == static_cast<size_t>(-1)) *text = L'_';
  }
}

// ---- message calls ---------------------------------------------------------

namespace {

// Must agree with keepIdent in ReadMsg, which decides whether the stored text starts with an
// identifier.
bool identKept(int sev) { return sev >= 3 && sev <= 7; }

// Returns the length in bytes, for the wide form too. 0 with a null *out covers a missing mutex,
// an unknown message, an empty text and lack of memory.
template <typename Buf, typename Ch>
int vmessage(Ch** out, unsigned msgNum, int* sev, va_list ap, size_t spareBytes) {
  *out = nullptr;
  if (sev) *sev = 0;
  if (!nlHaveMutex() || nlLock() != 0) return 0;
  nlsMsg* m = GetMsg(msgNum);
  if (!m) {
    nlUnlock();
    return 0;
  }
  Buf buf;
  const char* tmpl = m->text;
  size_t len = m->textLen;
  if (identKept(m->sev)) {
    // Three prefix characters, four digits, the letter and a blank make 9. The form byte follows
    // them, so tmpl must be moved there before nlOrderInsert looks at it.
    size_t ident = len < 9 ? len : 9;
    char head[10];
    std::memcpy(head, m->text, ident);
    head[ident] = '\0';
    buf.addToBuffer(head, 0);
    tmpl += ident;
    len -= ident;
  }
  nlOrderInsert(buf, tmpl, len, ap);
  size_t bytes = buf.getMsgLen();
  int result = 0;
  // Both tests are needed: after a failed growth the length can be above 0 although the buffer is
  // gone.
  if (bytes > 0 && buf.getBuffer()) {
    Ch* copy = static_cast<Ch*>(zorMalloc(bytes + spareBytes, trSrcFile, __LINE__));
    if (copy) {
      std::memcpy(copy, buf.getBuffer(), bytes);
      // The index counts characters: 12 bytes of four-byte characters put the terminator at index
      // 3, inside the spare bytes.
      copy[bytes / sizeof(Ch)] = 0;
      *out = copy;
      result = static_cast<int>(bytes);
    }
  }
  // Read before the unlock, because another thread's lookup may free m afterwards.
  if (sev) *sev = m->sev;
  nlUnlock();
  return result;
}

}  // namespace

int nlVmessage(char** out, unsigned msgNum, int* sev, va_list ap) {
  return vmessage<nlsCharBuffer>(out, msgNum, sev, ap, 10);
}

int nlVmessage(wchar_t** out, unsigned msgNum, int* sev, va_list ap) {
  return vmessage<nlsWcharBuffer>(out, msgNum, sev, ap, 40);
}

// The return value is *out itself, so it is null when there is no text and must be freed once, not
// twice.
char* nlMessage(char** out, unsigned msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  nlVmessage(out, msgNum, nullptr, ap);
  va_end(ap);
  return *out;
}

wchar_t* nlMessage(wchar_t** out, unsigned msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  nlVmessage(out, msgNum, nullptr, ap);
  va_end(ap);
  return *out;
}

int nlvsprintf(char** out, unsigned msgNum, va_list ap) { return nlVmessage(out, msgNum, nullptr, ap); }
// Returns bytes, not wide characters.
int nlvswprintf(wchar_t** out, unsigned msgNum, va_list ap) {
  return nlVmessage(out, msgNum, nullptr, ap);
}

int nlsprintf(char** out, unsigned msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  int n = nlvsprintf(out, msgNum, ap);
  va_end(ap);
  return n;
}

int nlswprintf(wchar_t** out, unsigned msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  int n = nlvswprintf(out, msgNum, ap);
  va_end(ap);
  return n;
}

namespace {

// Schedule and error log legs shared by nlvfprintf and nlfprintf.
void logLegs(const char* text, int sev) {
  if (ScheduleMode == 1) LogSchedMsg(text);
  // Codes 5 to 8 are the letters W, E, S and L.
  if (sev >= 5) LogMsg(text);
}

bool isApi() {
  nlsObject_t* nls = getNlsGlobalObjectHandle();
  return nls && nls->clientType == ctCLAPI;
}

}  // namespace

// The mutex has been released again before the logs and the callback get the text. The return code
// is set only when there is a text, whereas the stream form sets it beforehand.
int nlvfprintf(unsigned msgNum, va_list ap) {
  char* text = nullptr;
  int sev = 0;
  nlVmessage(&text, msgNum, &sev, ap);
  if (!text) return 0;
  if (gRC) gRC->set(static_cast<int>(msgNum));
  logLegs(text, sev);
  // For an API client the text goes to the logs but not to the output callback.
  if (!isApi()) msgOut(sev, text);
  zorFree(text, trSrcFile, __LINE__);
  return 0;
}

int nlprintf(unsigned msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  nlvfprintf(msgNum, ap);
  va_end(ap);
  return 0;
}

int nlfprintf(FILE* stream, unsigned msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  nlvfprintf(stream, msgNum, ap);
  va_end(ap);
  return 0;
}

int nlvfprintf(FILE* stream, unsigned msgNum, va_list ap) {
  if (gRC) gRC->set(static_cast<int>(msgNum));
  char* text = nullptr;
  int sev = 0;
  nlVmessage(&text, msgNum, &sev, ap);
  if (!text) return 0;
  logLegs(text, sev);
  // What went to standard output before comes out first, also when both streams go
  // to one file.
  if (stream == stderr) fflush(stdout);
  // An API client's text is kept off standard output and standard error; another stream still
  // receives it.
  if (!(isApi() && (stream == stdout || stream == stderr))) pkFputs(text, stream);
  zorFree(text, trSrcFile, __LINE__);
  return 0;
}

// Gives 0 to 8 for a known message, 255 for an unknown one, and 6, the code of an error, when the
// mutex is missing or cannot be taken.
int nlGetMsgSev(unsigned msgNum) {
  TRACE_VA(TR_NLS, trSrcFile, __LINE__, "Getting severity for message %d\n", msgNum);
  if (!nlHaveMutex()) return 6;
  if (nlLock() != 0) {
    TRACE_VA(TR_NLS, trSrcFile, __LINE__, "Unable to acquire NLS mutex\n");
    return 6;
  }
  nlsMsg* m = GetMsg(msgNum);
  // Copied while the mutex is held; after the unlock m is compared with null but no longer read.
  int sev = m ? m->sev : 255;
  if (nlUnlock() != 0) {
    TRACE_VA(TR_NLS, trSrcFile, __LINE__, "Unable to release NLS mutex\n");
    nlprintf(9999, trSrcFile, __LINE__, "Unable to release NLS mutex");
    return 255;
  }
  if (m) TRACE_VA(TR_NLS, trSrcFile, __LINE__, "Severity is %d\n", sev);
  return sev;
}

// out must hold NLS_RESP_SIZE bytes. It is empty for a message without a tag and stays untouched
// when the result is -1.
int nlresponse(unsigned msgNum, char* out) {
  if (!nlHaveMutex() || nlLock() != 0) return -1;
  nlsMsg* m = GetMsg(msgNum);
  if (m) std::strcpy(out, m->resp);
  nlUnlock();
  return m ? 0 : -1;
}

namespace {

// An ordered-insert template of at most len bytes: piece 0, then "*" and the next piece
// for each insert, through psOEMToAnsi.
int orderedStars(char* out, size_t room, const char* tmpl, size_t len) {
  Template t;
  out[0] = '\0';
  if (tmpl[0] != '\0' || !parseTemplate(tmpl, len, t)) return 0;
  // o adds up the lengths wanted, so it can pass room, and the loop tests it before forming out +
  // o. With a room of 10, "abc" and then "*defghijk" make o 12 and leave "abc*defgh".
  size_t o = std::snprintf(out, room, "%s", t.piece[0]);
  for (int i = 0; i < t.n && o < room; ++i)
    o += std::snprintf(out + o, room - o, "*%s", t.piece[i + 1]);
  psOEMToAnsi(out);
  return static_cast<int>(std::strlen(out));
}

}  // namespace

// Copies the text with a star in place of each conversion, reading no arguments: "%d of %5.2f"
// becomes "* of *". Returns the length written.
int nlAPIOrderInsert(char* out, const char* tmpl, size_t room) {
  // The text is cut to room, a "%%" kept whole.
  if (room == 0) return 0;
  out[0] = '\0';
  // The ordered form by its own structure, which ends within the message scratch's
  // size as every stored message does.
  if (static_cast<unsigned char>(tmpl[0]) != 0x01) return orderedStars(out, room, tmpl, NLS_SCRATCH_SIZE);
  const size_t last = room - 1;
  size_t o = 0;
  for (const char* s = tmpl + 1; *s && o < last; ++s) {
    if (*s != '%') {
      out[o++] = *s;
      continue;
    }
    if (s[1] == '%') {
      if (last - o < 2) break;
      out[o++] = '%';
      out[o++] = '%';
      ++s;
      continue;
    }
    // The conversion ends at the nearest conversion character; when there is none the rest of the
    // text is dropped.
    const char* end = std::strpbrk(s + 1, "cdeEfgGiopsuxX");
    if (!end) break;
    out[o++] = '*';
    s = end;
  }
  out[o] = '\0';
  return static_cast<int>(o);
}

namespace {

int apiOrderInsert(char* out, size_t room, const char* tmpl, size_t len) {
  if (len == 0) {
    out[0] = '\0';
    return 0;
  }
  if (static_cast<unsigned char>(tmpl[0]) == 0x01) return nlAPIOrderInsert(out, tmpl, room);
  // Here the stored length limits the parse, while nlAPIOrderInsert, which is given no length,
  // uses the scratch size.
  return orderedStars(out, room, tmpl, len);
}

}  // namespace

// out has no size parameter and may receive a text as long as the message scratch, so it needs up
// to 5,184 bytes. It is an empty string when the message cannot be had.
void nlapimsg(unsigned msgNum, char* out, int english) {
  out[0] = '\0';
  nlsObject_t* nls = getNlsGlobalObjectHandle();
  if (!nls || !nlHaveMutex() || nlLock() != 0) return;
  // Set under the same hold of the mutex as the lookup, so no other thread's GetMsg can use the
  // flag up.
  if (english == 1) nlSetEnglishOnly();
  nlsMsg* m = GetMsg(msgNum);
  if (m) {
    size_t ident = identKept(m->sev) ? (m->textLen < 9 ? m->textLen : 9) : 0;
    // The scratch is filled after GetMsg has returned, because reports made during a lookup are
    // written to the same scratch.
    std::memcpy(nls->msgScratch, m->text, ident);
    apiOrderInsert(nls->msgScratch + ident, sizeof nls->msgScratch - ident, m->text + ident,
                   m->textLen - ident);
    std::strcpy(out, nls->msgScratch);
  }
  nlUnlock();
}
