// The reference-counted string value.
#include "common/string/DString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/string/DStringUtils.h"
#include "common/string/strConv.h"

namespace {
constexpr int kFormatBuffer = 1024;

// The text changes; the narrow buffer becomes current and locked.
struct NarrowEdit {
  // A reference to the string's own pointer: lock() may return a different buffer when the old one
  // is shared, and the string must hold the new one from then on.
  DSharedBuffer*& buf;
  explicit NarrowEdit(DSharedBuffer*& b) : buf(b) { buf = buf->lock(DSTR_NARROW); }
  ~NarrowEdit() { buf->unlock(1); }
  // Call this again after a grow() instead of keeping the pointer, because growing may move the
  // storage.
  char* data() { return buf->getCharData(); }
};
}  // namespace

const char* DStringPrivUtils::IncrementN(const char* text, int n) {
  if (!text || n < 0) return nullptr;
  const char* p = text;
  for (int i = 0; i < n; ++i) {
    // Reaching the terminator with steps still to go means the text is too short: for "ab", n = 2
    // gives the terminator and n = 3 gives null.
    if (*p == '\0') return nullptr;
    p = CharAdv(p);
  }
  return p;
}

char* DStringPrivUtils::IncrementN(char* text, int n) {
  return const_cast<char*>(IncrementN(static_cast<const char*>(text), n));
}

// ---- Construction ----------------------------------------------------------

DString::DString() : buf(new DSharedBuffer(1)) {}
// A capacity of 0 or less is raised to 1, since DSharedBuffer asserts a value above 0.
DString::DString(int minCapacity) : buf(new DSharedBuffer(minCapacity > 0 ? minCapacity : 1)) {}
// When the other string is locked by a view or an edit, getReference() returns a copy, so this
// string does not see the writing in progress.
DString::DString(const DString& other) : buf(other.buf->getReference()) {}
DString::DString(const char* text) : buf(new DSharedBuffer(text ? text : "", -1, -1)) {}
DString::DString(const wchar_t* text) : buf(new DSharedBuffer(text ? text : L"", -1, 0)) {}
DString::DString(DSharedBuffer* buffer) : buf(buffer ? buffer : new DSharedBuffer(1)) {}
DString::~DString() { buf->releaseReference(); }

DString::DString(const char* text, int start, int count) : buf(nullptr) {
  // A negative start counts as 0, and a start beyond the end gives an empty string.
  const char* p = DStringPrivUtils::IncrementN(text, start < 0 ? 0 : start);
  if (!p) {
    buf = new DSharedBuffer(1);
    return;
  }
  // A null e stands for "take the rest". With "hello", start 1 and count 3 give the 3 bytes "ell",
  // while start 3 and count 9 run past the end and give "lo".
  const char* e = count < 0 ? nullptr : DStringPrivUtils::IncrementN(p, count);
  if (!e) {
    buf = new DSharedBuffer(p, -1, -1);
    return;
  }
  buf = new DSharedBuffer(p, static_cast<int>(e - p), count);
}

DString& DString::operator=(const DString& other) {
  // The same buffer with a count of 1 can only be self-assignment. With a higher count the work
  // goes on, so that this string ends up with a buffer of its own.
  if (other.buf == buf && buf->getRefCount() == 1) return *this;
  // Hold the other text while this buffer is replaced or written.
  DString keep(other);
  const char* t = keep.getAsString();
  buf = buf->assign(t, keep.buf->getByteLen(), keep.buf->getCharLen());
  return *this;
}

DString& DString::operator=(const char* text) {
  if (!text) text = "";
  const char* own = buf->getConstData();
  // The test spans the whole capacity, not just the current text. Writing straight from such a
  // pointer would overwrite the source while it is being read.
  if (text >= own && text < own + buf->narrowBuffer().getCapacity()) {
    DString keep(text);  // the text lives in this buffer
    buf = buf->assign(keep.getAsString(), -1, -1);
    return *this;
  }
  buf = buf->assign(text, -1, -1);
  return *this;
}

void DString::clear() {
  DSharedBuffer* fresh = new DSharedBuffer(1);
  // Other strings that share the old buffer keep their text, since just this string's reference is
  // dropped.
  buf->releaseReference();
  buf = fresh;
}

void DString::ensureCapacity(int n) {
  NarrowEdit e(buf);
  buf->narrowBuffer().grow(n, 1);
}

// ---- Reading ---------------------------------------------------------------

int DString::length() const { return buf->getCharLen(); }
int DString::isEmpty() const { return buf->getByteLen() == 0; }
const char* DString::getAsString() const { return buf->getConstData(); }

char DString::charAt(int i) const {
  const char* p = DStringPrivUtils::IncrementN(getAsString(), i);
  return p ? *p : '\0';
}

int DString::copyTo(char* dst, int size) const {
  if (!dst || size <= 0) return 0;
  const char* t = getAsString();
  int len = buf->getByteLen();
  // One byte is needed for the terminator: a text of 5 bytes fits into size 6, while size 5 keeps
  // its first 4 bytes and returns 0.
  if (len < size) {
    memcpy(dst, t, static_cast<size_t>(len) + 1);
    return 1;
  }
  memcpy(dst, t, static_cast<size_t>(size));
  dst[size - 1] = '\0';
  return 0;
}

int DString::copyTo(wchar_t* dst, int size) const {
  if (!dst || size <= 0) return 0;
  long chars = zorstr::wideLen(getAsString());
  zorstr::toWide(dst, static_cast<size_t>(size), getAsString());
  // The size counts wide characters here. A negative length means the text does not convert, and
  // that also returns 0.
  return (chars >= 0 && chars < size) ? 1 : 0;
}

int DString::compareTo(const DString& other) const {
  if (buf == other.buf) return 0;
  return StrCmp(getAsString(), other.getAsString());
}

int DString::compareNoCase(const DString& other) const {
  if (buf == other.buf) return 0;
  return StriCmp(getAsString(), other.getAsString());
}

int DString::regionMatches(int offset, const DString& other, int otherOffset, int len) const {
  return regionMatches(0, offset, other, otherOffset, len);
}

int DString::regionMatches(int ignoreCase, int offset, const DString& other, int otherOffset,
                           int len) const {
  const char* a = DStringPrivUtils::IncrementN(getAsString(), offset);
  const char* b = DStringPrivUtils::IncrementN(other.getAsString(), otherOffset);
  if (!a || !b || len < 0) return 0;
  // A length of 0 has to be tested separately because StrniCmp takes 0 as "no limit" and would
  // compare both texts to their ends.
  if (ignoreCase) return StrniCmp(a, b, static_cast<size_t>(len)) == 0 || len == 0;
  return StrnCmp(a, b, static_cast<size_t>(len)) == 0;
}

int DString::matchAt(const char* p, const DString& needle, int ignoreCase) const {
  const char* n = needle.getAsString();
  // The limit is the needle's length in characters, as StrniCmp compares converted text. It must
  // not be 0, which would mean no limit; indexOfNoCase turns empty needles away before it gets
  // here.
  if (ignoreCase) return StrniCmp(p, n, static_cast<size_t>(needle.length())) == 0;
  return strncmp(p, n, strlen(n)) == 0;
}

int DString::startsWith(const DString& prefix, int offset) const {
  const char* p = DStringPrivUtils::IncrementN(getAsString(), offset);
  if (!p) return 0;
  // An empty prefix matches at an offset inside the text or at its end.
  return matchAt(p, prefix, 0);
}

int DString::endsWith(const DString& suffix) const {
  // For "report.txt" and ".txt" the comparison starts at character 10 - 4 = 6. A suffix longer
  // than the text makes n negative, IncrementN returns null and the answer is 0.
  int n = length() - suffix.length();
  const char* p = DStringPrivUtils::IncrementN(getAsString(), n);
  if (!p) return 0;
  return StrCmp(p, suffix.getAsString()) == 0;
}

int DString::indexOf(const DString& needle, int from) const {
  // An empty needle counts as not found, although matchAt would accept it at the first position.
  if (needle.isEmpty()) return -1;
  const char* p = DStringPrivUtils::IncrementN(getAsString(), from < 0 ? 0 : from);
  for (int pos = from < 0 ? 0 : from; p && *p; p = CharAdv(p), ++pos)
    if (matchAt(p, needle, 0)) return pos;
  return -1;
}

int DString::indexOfNoCase(const DString& needle, int from) const {
  if (needle.isEmpty()) return -1;
  const char* p = DStringPrivUtils::IncrementN(getAsString(), from < 0 ? 0 : from);
  for (int pos = from < 0 ? 0 : from; p && *p; p = CharAdv(p), ++pos)
    if (matchAt(p, needle, 1)) return pos;
  return -1;
}

int DString::lastIndexOf(const DString& needle, int end) const {
  // The last start at which a match still ends at or before end. For "abcabc", needle "bc" and end
  // 5 that is 3, so the hit at 1 is returned; with end 6 it is 4 and the hit there wins.
  int last = end - needle.length();
  if (last < 0 || needle.isEmpty()) return -1;
  int found = -1;
  const char* p = getAsString();
  for (int pos = 0; pos <= last && p && *p; p = CharAdv(p), ++pos)
    if (matchAt(p, needle, 0)) found = pos;
  return found;
}

int DString::indexOfOneOf(const DString& set, int from) const {
  const char* p = DStringPrivUtils::IncrementN(getAsString(), from);
  if (!p) return -1;
  return from + static_cast<int>(StrcSpn(p, set.getAsString()));
}

DString DString::substring(int start, int count) const {
  return DString(getAsString(), start, count);
}

DString DString::left(int n) const {
  // A string shorter than n is returned sharing this buffer, without copying the text.
  if (length() < n) return DString(*this);
  return DString(getAsString(), 0, n < 0 ? 0 : n);
}

DString DString::right(int n) const {
  int len = length();
  // Clamping keeps the start within the text: "abcdef" with n = 2 starts at 4, and n = 9 gives the
  // whole text.
  if (n > len) n = len;
  if (n < 0) n = 0;
  return DString(getAsString(), len - n, n);
}

// ---- Changing --------------------------------------------------------------

int DString::byteOffset(int charIndex) const {
  const char* t = buf->getConstData();
  const char* p = DStringPrivUtils::IncrementN(t, charIndex);
  return p ? static_cast<int>(p - t) : -1;
}

DString& DString::concat(const DString& other) {
  if (other.isEmpty()) return *this;
  // In s.concat(s) this raises the count to 2, so the lock below moves the string to a private
  // copy and t still points at the unchanged old text.
  DString keep(other);  // the text stays intact when it is this string's own
  const char* t = keep.getAsString();
  int add = keep.buf->getByteLen();
  NarrowEdit e(buf);
  int len = static_cast<int>(strlen(e.data()));
  // "ab" plus "cde" needs 2 + 3 + 1 = 6 bytes. The copy takes add + 1 bytes, so the new terminator
  // comes along with the text.
  buf->narrowBuffer().grow(len + add + 1, 1);
  memcpy(e.data() + len, t, static_cast<size_t>(add) + 1);
  return *this;
}

DString& DString::concat(const char* text) {
  if (!text || !*text) return *this;
  const char* own = buf->getConstData();
  if (text >= own && text < own + buf->narrowBuffer().getCapacity())
    return concat(DString(text));  // the text lives in this buffer
  int add = static_cast<int>(strlen(text));
  NarrowEdit e(buf);
  int len = static_cast<int>(strlen(e.data()));
  buf->narrowBuffer().grow(len + add + 1, 1);
  memcpy(e.data() + len, text, static_cast<size_t>(add) + 1);
  return *this;
}

int DString::setCharAt(int i, char c) {
  if (i < 0 || i >= length()) return 0;
  // Kept as an offset rather than a pointer, since the lock may switch the string to another
  // buffer.
  int off = byteOffset(i);
  NarrowEdit e(buf);
  e.data()[off] = c;
  return 1;
}

DString& DString::replace(const DString& fromArg, const DString& toArg) {
  // Either argument may be this very string. The copies hold the old text through the edit,
  // because the lock finds the buffer shared and works on another one.
  DString from(fromArg), to(toArg);
  int i = indexOf(from, 0);
  if (i == -1) return *this;
  int fromBytes = from.buf->getByteLen();
  int toBytes = to.buf->getByteLen();
  int toChars = to.length();
  NarrowEdit e(buf);
  while (i != -1) {
    int off = byteOffset(i);
    // The tail, terminator included, is shifted before the new text goes in. Replacing "b" with
    // "xyz" in "abc" moves "c" from byte 2 to 4, then fills bytes 1 to 3 and gives "axyzc".
    if (toBytes != fromBytes) buf->move(off + fromBytes, toBytes - fromBytes, -1);
    memcpy(e.data() + off, to.getAsString(), static_cast<size_t>(toBytes));
    // Searching on behind the inserted text keeps a replacement that contains the searched text
    // from being replaced again without end.
    i = indexOf(from, i + toChars);
  }
  return *this;
}

DString& DString::remove(const DString& whatArg) {
  DString what(whatArg);
  int i = indexOf(what, 0);
  if (i == -1) return *this;
  int bytes = what.buf->getByteLen();
  NarrowEdit e(buf);
  while (i != -1) {
    buf->move(byteOffset(i) + bytes, -bytes, -1);
    // The search resumes where the cut was made, so a match formed by joining text from before
    // that point stays: removing "ab" from "aabb" leaves "ab".
    i = indexOf(what, i);
  }
  return *this;
}

DString& DString::trimLeft() {
  const char* t = getAsString();
  const char* p = t;
  while (*p && IsSpace(*p)) ++p;
  if (p == t) return *this;
  if (!*p) {
    buf = buf->assign("", -1, -1);
    return *this;
  }
  // Both pointers belong to the buffer before the lock, so the distance is worked out first. For "
  // ab" it is 2, and move() shifts "ab" and its terminator to the front.
  int k = static_cast<int>(p - t);
  NarrowEdit e(buf);
  buf->move(k, -k, -1);
  return *this;
}

DString& DString::trimRight() {
  const char* t = getAsString();
  if (!*t) return *this;
  // Because of this starting value a text of blanks keeps its first character when trimRight() is
  // called alone.
  const char* keepEnd = CharAdv(t);  // end of the first character
  for (const char* p = t; p && *p; p = CharAdv(p))
    if (!IsSpace(*p)) keepEnd = CharAdv(p);
  int cut = static_cast<int>(keepEnd - t);
  // Nothing to cut: returning here spares a shared string the private copy that the lock would
  // make.
  if (t[cut] == '\0') return *this;
  NarrowEdit e(buf);
  e.data()[cut] = '\0';
  return *this;
}

DString& DString::trim() {
  // Must run first: it empties a text of blanks, which trimRight() would cut down to one
  // character.
  trimLeft();
  return trimRight();
}

// Folded through the wide form: no length limit, and a folded text that needs
// more bytes has room because the unlock converts into a growing buffer.
// A text with bytes that are no characters is folded in place instead, so
// that nothing after such a byte is lost.
DString& DString::toUpper() {
  if (isEmpty()) return *this;
  if (zorstr::wideLen(getAsString()) < 0) {
    NarrowEdit e(buf);
    StrUpper(e.data());
    return *this;
  }
  // A shared buffer is replaced by a private copy here, so the other strings keep their case.
  buf = buf->lock(DSTR_WIDE);
  StrUpper(buf->getWCharData());
  buf->unlock(1);
  return *this;
}

DString& DString::toLower() {
  if (isEmpty()) return *this;
  if (zorstr::wideLen(getAsString()) < 0) {
    NarrowEdit e(buf);
    StrLower(e.data());
    return *this;
  }
  buf = buf->lock(DSTR_WIDE);
  StrLower(buf->getWCharData());
  buf->unlock(1);
  return *this;
}

// ---- Making strings --------------------------------------------------------

namespace {
DString vformat(const char* fmt, va_list ap) {
  char out[kFormatBuffer];
  if (!fmt) return DString();
  // vsnprintf cuts longer output and still writes the terminator, so out can be read as a string.
  vsnprintf(out, sizeof out, fmt, ap);
  return DString(out);
}
}  // namespace

DString DString::format(const DString* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  DString s = vformat(fmt ? fmt->getAsString() : nullptr, ap);
  va_end(ap);
  return s;
}

DString DString::format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  DString s = vformat(fmt, ap);
  va_end(ap);
  return s;
}

DString DString::valueOf(char c) {
  char t[2] = {c, '\0'};
  return DString(t);
}

DString DString::valueOf(wchar_t c) {
  wchar_t t[2] = {c, L'\0'};
  return DString(t);
}

DString DString::valueOf(int v) { return format("%d", v); }
DString DString::valueOf(unsigned int v) { return format("%u", v); }
DString DString::valueOf(long v) { return format("%ld", v); }
DString DString::valueOf(unsigned long v) { return format("%lu", v); }
// %g keeps six significant digits, so 1234567 becomes "1.23457e+06".
DString DString::valueOf(float v) { return format("%g", static_cast<double>(v)); }
DString DString::valueOf(double v) { return format("%g", v); }

// ---- Views -----------------------------------------------------------------

DChar::DChar(DString& s) : str(s) { str.buf = str.buf->lock(DSTR_NARROW); }
// Until this runs the string counts as locked, and copying it makes a separate buffer instead of
// sharing.
DChar::~DChar() { str.buf->unlock(1); }
DChar::operator char*() { return str.buf->getCharData(); }

DWChar::DWChar(DString& s) : str(s) { str.buf = str.buf->lock(DSTR_WIDE); }
DWChar::~DWChar() { str.buf->unlock(1); }
DWChar::operator wchar_t*() { return str.buf->getWCharData(); }

// The reference in keep holds the buffer: a later write to the original string finds it shared and
// goes to a copy, so this pointer keeps its text while the view lives.
DCharConst::operator const char*() const { return keep.buf->getConstData(); }
DWCharConst::operator const wchar_t*() const { return keep.buf->getConstWData(); }
