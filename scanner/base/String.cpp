/*
 * Implements a growable wide-character string on top of SafeCharBuffer, which owns the zeroed
 * array. The text holds no zero before index len and has one at len; comparisons and the multibyte
 * conversion stop there, so edits keep both in step. Additions call grow() before copying, which
 * can replace the array and leave earlier getBuffer() pointers stale. Edits work in place and
 * return the string for chaining, while substring and valueOf build new strings. The multibyte
 * copy belongs to one string and is refilled on request.
 */
#include "scanner/base/String.h"

#include <stdlib.h>
#include <string.h>

#include <climits>
#include <cstdint>
#include <new>

#include "scanner/base/Assert.h"
#include "scanner/base/ByteArray.h"
#include "scanner/base/Character.h"
#include "scanner/base/Long.h"
#include "scanner/base/WideChar.h"

// ---- SafeCharBuffer

namespace {
wchar_t* newZeroed(int n, const char* what) {
  // The nothrow form returns null on failure, so the assertion below gets to see it; the trailing
  // () zeroes the array.
  wchar_t* p = new (std::nothrow) wchar_t[n]();
  CK_ASSERT_IN(p != nullptr, what, "safecharbuffer");
  return p;
}
}  // namespace

SafeCharBuffer::SafeCharBuffer() : buf(newZeroed(1, "buf != 0")), capacity(1) {}

SafeCharBuffer::SafeCharBuffer(int n)
    : buf(newZeroed(n > 0 ? n : 1, "buf != 0")), capacity(n > 0 ? n : 1) {}

SafeCharBuffer::SafeCharBuffer(const SafeCharBuffer& other)
    : buf(newZeroed(other.capacity, "buf != NULL")), capacity(other.capacity) {
  // Copies the full capacity, since the buffer does not know where the text in it ends.
  memcpy(buf, other.buf, sizeof(wchar_t) * capacity);
}

SafeCharBuffer& SafeCharBuffer::operator=(const SafeCharBuffer& other) {
  // Without this, self-assignment would free the array it is about to copy from.
  if (this == &other) return *this;
  delete[] buf;
  buf = newZeroed(other.capacity, "buf != NULL");
  capacity = other.capacity;
  memcpy(buf, other.buf, sizeof(wchar_t) * capacity);
  return *this;
}

SafeCharBuffer::~SafeCharBuffer() { delete[] buf; }

// Sets the capacity to exactly n, so it can also shrink: going from 32 to 16 drops the last 16
// characters, and a terminator among them is lost. Unless n equals the capacity, pointers to the
// old array become invalid.
wchar_t* SafeCharBuffer::resizeBuffer(int n) {
  if (n < 1) n = 1;  // no array of fewer than one character: the copy below would overrun it
  if (n == capacity) return buf;
  wchar_t* newbuf = newZeroed(n, "newbuf != 0");
  memcpy(newbuf, buf, sizeof(wchar_t) * (n < capacity ? n : capacity));
  delete[] buf;
  buf = newbuf;
  capacity = n;
  return buf;
}

wchar_t* SafeCharBuffer::ensureBuffer(int n) {
  if (capacity < n) return resizeBuffer(n);
  return buf;
}

// ---- String: construction

namespace {
// Adding 15 and clearing the low four bits gives the next multiple of 16: 16 stays 16, 17 becomes
// 32.
int roundUp16(int n) { return (n + 15) & ~15; }
}  // namespace

// For constructors: it overwrites mbcopy without freeing it, which would leak the copy of a string
// already in use. n counts the terminator.
void String::createBuffer(int n) {
  len = 0;
  mbcopy = nullptr;
  text.resizeBuffer(roundUp16(n > 1 ? n : 1));
  text.getBuffer()[0] = 0;
}

String::String() { createBuffer(16); }

String::String(const char* s) {
  if (!s) {
    createBuffer(16);
    return;
  }
  // The byte count is an upper bound for the characters, as a character takes at least one byte. A
  // two-byte character in UTF-8 gives n = 3 but a length of 1, which is why len is counted after
  // the conversion.
  size_t n = strlen(s) + 1;
  // A length past the int range would wrap the buffer size: a short buffer, overrun.
  CK_ASSERT(n < (size_t)INT_MAX / 2, "length < INT_MAX");
  createBuffer((int)n);
  wchar_t* b = text.getBuffer();
  mbstowcs(b, s, n);  // a failed conversion keeps what it converted before the failure
  b[text.getCapacity() - 1] = 0;
  while (b[len]) ++len;
}

String::String(const wchar_t* s) {
  int n = s ? (int)corekit::wcslen(s) : 0;
  createBuffer(n + 1);
  appendChars(s, n);
}

String::String(const wchar_t* s, int n) {
  if (!s || n <= 0) {
    createBuffer(16);
    return;
  }
  // s has to be zero-terminated even when n is smaller, because its full length is measured here.
  // Asking for 10 characters of "abc" gives 3, so no zero ends up inside the text.
  int have = (int)corekit::wcslen(s);
  if (n > have) n = have;
  createBuffer(n + 1);
  appendChars(s, n);
}

// The copy starts without a multibyte buffer; sharing the pointer would make both destructors free
// it.
String::String(const String& other) : Object(other), text(other.text), len(other.len),
    mbcopy(nullptr) {}

String::~String() { delete[] mbcopy; }

// ---- growth

// Room for k more characters: the buffer becomes required + 16 rounded down to a
// multiple of 16.
void String::grow(int k) {
  long long required = (long long)len + k;
  // A length past the int range would wrap the buffer size: a short buffer, overrun.
  CK_ASSERT(required < INT_MAX / 4, "length < INT_MAX");
  int cap = text.getCapacity();
  // The extra 1 is the terminator. A required length of 15 fits a capacity of 16; a length of 16
  // does not, and (16 + 16) & ~15 makes it 32.
  if (cap >= required + 1) return;
  text.resizeBuffer((int)((required + 16) & ~15LL));
}

// s must not point into this string's own array: grow() may free that array before the copy reads
// it. Callers that can receive the string itself make a copy first.
void String::appendChars(const wchar_t* s, int n) {
  if (!s || n <= 0) return;
  grow(n);
  wchar_t* b = text.getBuffer();
  memcpy(b + len, s, sizeof(wchar_t) * n);
  len += n;
  b[len] = 0;
}

// ---- Object operations

Object* String::clone() const { return new String(*this); }

bool String::equals(const Object* other) const {
  // The cast yields null for a null pointer or for an object of another class, and both compare as
  // unequal.
  const String* s = dynamic_cast<const String*>(other);
  return s && compareTo(*s, 0) == 0;
}

long String::hashCode() const {
  uint32_t h = 0x12345678u;
  const wchar_t* b = text.getBuffer();
  // Each step shifts older characters up by 8 bits, so after four more steps a character has left
  // the 32 bits. The result depends on the last four characters once there are that many: "abcd"
  // and "xabcd" both give 0x61626364.
  for (int i = 0; i < len; ++i) h = (h << 8) ^ (uint32_t)b[i];
  return (long)(int32_t)h;
}

String String::toString() const { return String(*this); }

bool String::equalsIgnoreCase(const String& other) const { return compareTo(other, 1) == 0; }

// ---- editing

String& String::setCharAt(int i, wchar_t c) {
  // A zero is refused because it would end the text early while len still counted the rest.
  if (c != 0 && i >= 0 && i < len) text.getBuffer()[i] = c;
  return *this;
}

String& String::deleteSubstring(int begin, int end) {
  if (begin < 0 || begin > end || end >= len) return *this;
  wchar_t* b = text.getBuffer();
  int n = end - begin + 1;
  // Removing 1..2 from "abcde" moves the two characters from index 3 down to index 1, giving
  // "ade". The ranges can overlap, hence memmove.
  memmove(b + begin, b + end + 1, sizeof(wchar_t) * (len - end - 1));
  len -= n;
  b[len] = 0;
  return *this;
}

// On an empty string the end becomes -1, which the range check ignores.
String& String::deleteSubstring(int begin) { return deleteSubstring(begin, len - 1); }
String& String::deleteCharAt(int i) { return deleteSubstring(i, i); }

String& String::insertSubstring(int index, const wchar_t* insert) {
  int n = (int)corekit::wcslen(insert);
  if (index == len) {
    appendChars(insert, n);
    return *this;
  }
  if (index < 0 || index > len || n == 0) return *this;
  grow(n);
  wchar_t* b = text.getBuffer();
  // The tail moves up before the new text is written, or it would be overwritten. Inserting "XY"
  // at 1 in "abc" moves "bc" to index 3. The pointer b has to be fetched after grow().
  memmove(b + index + n, b + index, sizeof(wchar_t) * (len - index));
  memcpy(b + index, insert, sizeof(wchar_t) * n);
  len += n;
  b[len] = 0;
  return *this;
}

String& String::insertSubstring(int index, const String& insert) {
  // Inserting a string into itself needs a copy, since growing and moving the text would change
  // the source midway.
  if (&insert == this) {
    String copy(insert);
    return insertSubstring(index, copy.getBuffer());
  }
  return insertSubstring(index, insert.getBuffer());
}

// ---- comparison and search

int String::compareTo(const wchar_t* other) const {
  if (!other) return -1;
  return corekit::wcscmp(text.getBuffer(), other);
}

int String::compareTo(const String& other, int ignoreCase) const {
  return ignoreCase ? corekit::wcsicmp(text.getBuffer(), other.getBuffer())
                    : corekit::wcscmp(text.getBuffer(), other.getBuffer());
}

bool String::startsWith(const wchar_t* prefix, int offset) const {
  int n = (int)corekit::wcslen(prefix);
  // A prefix longer than the text makes len - n negative, so an offset of 0 or more fails here and
  // memcmp stays inside the text.
  if (n == 0 || offset < 0 || offset > len - n) return false;
  return memcmp(text.getBuffer() + offset, prefix, sizeof(wchar_t) * n) == 0;
}

bool String::startsWith(const String& prefix, int offset) const {
  return startsWith(prefix.getBuffer(), offset);
}

bool String::endsWith(const wchar_t* suffix) const {
  int n = (int)corekit::wcslen(suffix);
  if (n > len) return false;
  return n == 0 || memcmp(text.getBuffer() + len - n, suffix, sizeof(wchar_t) * n) == 0;
}

bool String::endsWith(const String& suffix) const { return endsWith(suffix.getBuffer()); }

int String::indexOf(wchar_t c, int from) const {
  if (from < 0) from = 0;
  if (c == 0 || from >= len) return -1;
  const wchar_t* b = text.getBuffer();
  for (int i = from; i < len; ++i)
    if (b[i] == c) return i;
  return -1;
}

int String::indexOf(const String& other, int from) const {
  if (from < 0) from = 0;
  int n = other.len;
  if (n == 0 || from >= len) return -1;
  const wchar_t* b = text.getBuffer();
  const wchar_t* o = other.getBuffer();
  for (int i = from; i + n <= len; ++i)
    if (memcmp(b + i, o, sizeof(wchar_t) * n) == 0) return i;
  return -1;
}

int String::lastIndexOf(wchar_t c, int from) const {
  // A negative start means the last character; in the overload below it means the last position
  // where the other string still fits.
  if (from < 0) from = len - 1;
  if (c == 0 || from >= len || len == 0) return -1;
  const wchar_t* b = text.getBuffer();
  for (int i = from; i >= 0; --i)
    if (b[i] == c) return i;
  return -1;
}

int String::lastIndexOf(const String& other, int from) const {
  int n = other.len;
  if (from < 0) from = len - n;
  // A start at which the other string would run past the end gives -1 instead of being moved back:
  // "ab" in "abab" from 3 is not found, though it occurs at 2.
  if (n == 0 || from < 0 || (long long)from + n > len) return -1;
  const wchar_t* b = text.getBuffer();
  const wchar_t* o = other.getBuffer();
  for (int i = from; i >= 0; --i)
    if (memcmp(b + i, o, sizeof(wchar_t) * n) == 0) return i;
  return -1;
}

String String::substring(int begin, int end) const {
  if (begin < 0 || begin >= len || end < begin) return String();
  if (end >= len) end = len - 1;
  // Both ends are included, so 1..3 of "abcde" has 3 - 1 + 1 = 3 characters, "bcd".
  return String(text.getBuffer() + begin, end - begin + 1);
}

String String::substring(int begin) const { return substring(begin, len - 1); }

// ---- assignment and concatenation

String& String::assign(const char* other) {
  String converted(other);
  text = converted.text;
  len = converted.len;
  return *this;
}

String& String::assign(const wchar_t* other) {
  // Copying first lets other point into this string's own text. The old multibyte copy may stay
  // behind, because the conversion operator refills it on each call.
  String copy(other);
  text = copy.text;
  len = copy.len;
  return *this;
}

String& String::assign(const String& other) {
  if (this != &other) {
    text = other.text;
    len = other.len;
  }
  return *this;
}

String& String::operator=(const String& other) { return assign(other); }

String& String::concatFallback(wchar_t c) {
  // The inline concat sends zeros here as well as full buffers, so the test is needed again.
  if (c == 0) return *this;
  grow(1);
  wchar_t* b = text.getBuffer();
  b[len++] = c;
  b[len] = 0;
  return *this;
}

String& String::concat(const char* other) {
  if (!other || !*other) return *this;
  String converted(other);
  appendChars(converted.getBuffer(), converted.len);
  return *this;
}

String& String::concat(const wchar_t* other) {
  appendChars(other, (int)corekit::wcslen(other));
  return *this;
}

String& String::concat(const String& other) {
  // Appending from its own array would read freed memory once grow() had replaced it.
  if (&other == this) {
    String copy(other);
    appendChars(copy.getBuffer(), copy.len);
  } else {
    appendChars(other.getBuffer(), other.len);
  }
  return *this;
}

String& String::operator+(const String& other) { return concat(other); }
String& String::operator+(wchar_t c) { return concat(c); }
// The cast selects the decimal overload; a plain int would be ambiguous between the long and char
// versions.
String& String::operator+(int number) { return concat(valueOf((long)number)); }

// ---- character changes

String& String::replace(wchar_t from, wchar_t to) {
  // Writing zeros would cut the text short without changing len.
  if (to == 0) return *this;
  wchar_t* b = text.getBuffer();
  for (int i = 0; i < len; ++i)
    if (b[i] == from) b[i] = to;
  return *this;
}

String& String::toLowerCase() {
  wchar_t* b = text.getBuffer();
  for (int i = 0; i < len; ++i) b[i] = corekit::towlower(b[i]);
  return *this;
}

String& String::toUpperCase() {
  wchar_t* b = text.getBuffer();
  for (int i = 0; i < len; ++i) b[i] = corekit::towupper(b[i]);
  return *this;
}

namespace {
// wchar_t is signed on some platforms; without the lower bound, negative codes would count as
// blanks.
bool trimmable(wchar_t c) { return c >= 0 && c <= 32; }
}  // namespace

String& String::trimLeading() {
  int i = 0;
  const wchar_t* b = text.getBuffer();
  while (i < len && trimmable(b[i])) ++i;
  if (i > 0) deleteSubstring(0, i - 1);
  return *this;
}

String& String::trimTrailing() {
  wchar_t* b = text.getBuffer();
  while (len > 0 && trimmable(b[len - 1])) b[--len] = 0;
  return *this;
}

String& String::trim() {
  // Trimming the end first leaves fewer characters to move when the front is removed, and empties
  // an all-blank string at once.
  trimTrailing();
  return trimLeading();
}

// ---- conversions

void String::getChars(int srcBegin, int srcEnd, wchar_t* dst, int dstBegin) const {
  const wchar_t* b = text.getBuffer();
  for (int i = srcBegin; i < srcEnd; ++i) dst[dstBegin++] = b[i];
}

ByteArray String::getBytes(const wchar_t* /*encoding*/) const {
  const char* mb = *this;
  int n = (int)strlen(mb) + 1;
  return ByteArray(mb, n);
}

String::operator const char*() const {
  const wchar_t* b = text.getBuffer();
  size_t size = wcstombs(nullptr, b, 0);
  // The counting call fails when a character has no form in the locale. The size is then estimated
  // at four bytes a character, and the conversion below keeps what comes before that character.
  if (size == (size_t)-1) size = 4 * (size_t)len + 4;
  size += 2;
  // A size past the int range would wrap the copy's size: a short copy, overrun.
  CK_ASSERT(size < (size_t)INT_MAX, "size < INT_MAX");
  // The allocated size is not stored, so the old text's length serves as a lower bound for it. A
  // 10-byte text leaves room for a 4-byte one (size 6), but converting "abc" twice allocates
  // twice, as 3 < 5. Earlier pointers then become invalid.
  if (!mbcopy || strlen(mbcopy) < size) {
    delete[] mbcopy;
    mbcopy = new char[size];
  }
  memset(mbcopy, 0, size);
  wcstombs(mbcopy, b, size - 1);  // the last byte always stays zero
  return mbcopy;
}

// ---- static helpers

String String::valueOf(unsigned long value, int radix) {
  String r;
  // Radix 0 would divide by zero and radix 1 never end the loop.
  if (radix < Character::MIN_RADIX || radix > Character::MAX_RADIX) return r;
  // Radix 2 gives the longest result, one digit per bit.
  wchar_t digits[8 * sizeof(unsigned long) + 1];
  int n = 0;
  // Digits come out lowest first and are appended in reverse: 254 in radix 16 yields 14, then 15.
  // Testing at the end gives zero its one digit.
  do {
    digits[n++] = Character::forDigit((int)(value % (unsigned long)radix), radix);
    value /= (unsigned long)radix;
  } while (value != 0);
  while (n > 0) r.concat(digits[--n]);
  return r;
}

String String::valueOf(long value) {
  String r;
  unsigned long magnitude = (unsigned long)value;
  if (value < 0) {
    r.concat(L'-');
    // Negating as unsigned also works for the smallest long, whose magnitude does not fit in a
    // long.
    magnitude = 0UL - magnitude;
  }
  r.concat(valueOf(magnitude, 10));
  return r;
}

String String::valueOf(Long value) {
  String r(L"0x");
  // Going through uint32_t stops a negative high half from being sign-extended to 16 digits where
  // long has 64 bits.
  r.concat(valueOf((unsigned long)(uint32_t)value.high(), 16));
  String low = valueOf((unsigned long)value.low(), 16);
  // The low half is padded to eight digits so that its place value holds: high 1 and low 5 give
  // 0x100000005L.
  for (int i = low.length(); i < 8; ++i) r.concat(L'0');
  r.concat(low);
  r.concat(L'L');
  return r;
}

String String::valueOf(char c) {
  wchar_t w = 0;
  mbstate_t state{};
  // One byte is converted with a fresh state, so a byte that merely begins a longer sequence gives
  // an empty string, as does a zero byte.
  size_t n = mbrtowc(&w, &c, 1, &state);
  if (n == 0 || n == (size_t)-1 || n == (size_t)-2) return String();
  wchar_t one[2] = {w, 0};
  return String(one);
}

int String::lengthOf(const wchar_t* s) { return (int)corekit::wcslen(s); }
int String::lengthOf(const char* s) { return s ? (int)strlen(s) : 0; }  // strlen of null would crash
int String::lengthOf(const String& s) { return s.length(); }
