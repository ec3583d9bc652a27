// The scanner's wide-character string (4-byte characters) and the buffer under it.
// Conversions to and from multibyte text use the process's current locale.
#pragma once

#include <wchar.h>

#include "scanner/base/Object.h"

class ByteArray;
class Long;

// A zeroed wide-character array of a given capacity (at least 1); not an Object.
class SafeCharBuffer {
 public:
  SafeCharBuffer();
  explicit SafeCharBuffer(int n);
  SafeCharBuffer(const SafeCharBuffer& other);
  SafeCharBuffer& operator=(const SafeCharBuffer& other);
  ~SafeCharBuffer();

  wchar_t* getBuffer() const { return buf; }
  int getCapacity() const { return capacity; }
  // A new zeroed array of n characters keeping the first min(n, capacity) of the old.
  wchar_t* resizeBuffer(int n);
  // Resizes only when the capacity is below n.
  wchar_t* ensureBuffer(int n);

 private:
  wchar_t* buf;
  int capacity;
};

class String : public Object {
 public:
  String();
  String(const char* text);
  String(const wchar_t* text);
  String(const wchar_t* text, int n);
  String(const String& other);
  ~String() override;

  Object* clone() const override;
  bool equals(const Object* other) const override;
  long hashCode() const override;
  String toString() const override;
  virtual bool equalsIgnoreCase(const String& other) const;

  int length() const { return len; }
  // The character, or 0 outside 0..length-1.
  wchar_t charAt(int i) const { return i >= 0 && i < len ? text.getBuffer()[i] : 0; }
  // The text itself, zero-terminated; valid until the string changes.
  const wchar_t* getBuffer() const { return text.getBuffer(); }
  // Wide characters the buffer holds (a multiple of 16, at least length + 1).
  int capacity() const { return text.getCapacity(); }

  String& setCharAt(int i, wchar_t c);
  // Removes begin..end inclusive; ignored unless 0 <= begin <= end < length.
  String& deleteSubstring(int begin, int end);
  String& deleteSubstring(int begin);
  String& deleteCharAt(int i);
  // Inserts before index (index == length appends); other indexes are ignored.
  String& insertSubstring(int index, const wchar_t* insert);
  String& insertSubstring(int index, const String& insert);

  int compareTo(const wchar_t* other) const;
  int compareTo(const String& other, int ignoreCase) const;
  // Only offset 0 is meaningful; an empty prefix never matches.
  bool startsWith(const wchar_t* prefix, int offset) const;
  bool startsWith(const String& prefix, int offset) const;
  // An empty suffix matches.
  bool endsWith(const wchar_t* suffix) const;
  bool endsWith(const String& suffix) const;
  int indexOf(wchar_t c, int from) const;
  int indexOf(const String& other, int from) const;
  int lastIndexOf(wchar_t c, int from) const;
  int lastIndexOf(const String& other, int from) const;
  // Characters begin..end inclusive (end clamped); empty when out of range.
  String substring(int begin, int end) const;
  String substring(int begin) const;

  String& assign(const char* other);
  String& assign(const wchar_t* other);
  String& assign(const String& other);
  String& operator=(const String& other);

  // In place; a zero character is ignored.  The common case stays inline.
  String& concat(wchar_t c) {
    if (c != 0 && len + 1 < text.getCapacity()) {
      wchar_t* b = text.getBuffer();
      b[len++] = c;
      b[len] = 0;
      return *this;
    }
    return concatFallback(c);
  }
  String& concat(const char* other);
  String& concat(const wchar_t* other);
  String& concat(const String& other);
  // In place, as concat: no new string is made.
  String& operator+(const String& other);
  String& operator+(wchar_t c);
  String& operator+(int number);

  String& replace(wchar_t from, wchar_t to);
  String& toLowerCase();
  String& toUpperCase();
  // Characters of code 32 and below.
  String& trimLeading();
  String& trimTrailing();
  String& trim();

  // Copies srcBegin..srcEnd-1 to dst + dstBegin; bounds are the caller's.
  void getChars(int srcBegin, int srcEnd, wchar_t* dst, int dstBegin) const;
  // The multibyte form with its terminating zero byte (the locale decides).
  ByteArray getBytes(const wchar_t* encoding) const;
  // The multibyte copy, converted anew on every call; valid until the next call or the
  // string's destruction.
  operator const char*() const;

  static String valueOf(unsigned long value, int radix);
  static String valueOf(long value);
  static String valueOf(Long value);
  static String valueOf(char c);
  static int lengthOf(const wchar_t* s);
  static int lengthOf(const char* s);
  static int lengthOf(const String& s);

 private:
  void createBuffer(int n);
  // Makes room for k more characters.
  void grow(int k);
  void appendChars(const wchar_t* s, int n);
  String& concatFallback(wchar_t c);

  SafeCharBuffer text;
  int len;
  mutable char* mbcopy;
};
