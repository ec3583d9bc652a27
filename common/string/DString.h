// DString: the client's string value. A handle on a DSharedBuffer; copies
// share the buffer and a string that changes gets a private buffer first.
// Positions and lengths count characters of the narrow (locale) text; -1 is
// "not found".
#pragma once

#include <cwchar>

#include "common/string/DSharedBuffer.h"

struct DStringPrivUtils {
  // The character n characters after text (the terminator after the last
  // one); null when the text has fewer than n characters or n is negative.
  static const char* IncrementN(const char* text, int n);
  static char* IncrementN(char* text, int n);
};

class DString {
 public:
  DString();
  explicit DString(int minCapacity);
  DString(const DString& other);  // shares the buffer
  DString(const char* text);      // NOLINT: implicit by design
  DString(const wchar_t* text);   // NOLINT: stored converted
  // count characters from character start; count -1 or beyond the end: the rest.
  DString(const char* text, int start, int count);
  explicit DString(DSharedBuffer* buffer);  // takes over its reference
  virtual ~DString();

  // Copies the text into this string's own buffer (does not share).
  DString& operator=(const DString& other);
  DString& operator=(const char* text);
  // Empty text in a new buffer.
  void clear();
  // Room for n narrow characters (bytes), keeping the text.
  void ensureCapacity(int n);

  int length() const;
  int isEmpty() const;
  const char* getAsString() const;
  char charAt(int i) const;
  // 1 when the whole text fit into size bytes; else cut and terminated, 0.
  int copyTo(char* dst, int size) const;
  int copyTo(wchar_t* dst, int size) const;

  int compareTo(const DString& other) const;
  int compareNoCase(const DString& other) const;
  bool operator<(const DString& other) const { return compareTo(other) < 0; }
  int regionMatches(int offset, const DString& other, int otherOffset, int length) const;
  int regionMatches(int ignoreCase, int offset, const DString& other, int otherOffset,
                    int length) const;
  int startsWith(const DString& prefix, int offset = 0) const;
  int endsWith(const DString& suffix) const;
  int indexOf(const DString& needle, int from = 0) const;
  int indexOfNoCase(const DString& needle, int from = 0) const;
  int lastIndexOf(const DString& needle, int end) const;
  int indexOfOneOf(const DString& set, int from = 0) const;
  DString substring(int start, int count = -1) const;
  DString left(int n) const;
  DString right(int n) const;

  DString& concat(const DString& other);
  DString& concat(const char* text);
  int setCharAt(int i, char c);
  DString& replace(const DString& from, const DString& to);
  DString& remove(const DString& what);
  DString& trimLeft();
  DString& trimRight();
  DString& trim();
  DString& toUpper();
  DString& toLower();

  // printf-style into a 1,024-byte buffer (at most 1,023 characters).
  static DString format(const DString* fmt, ...);
  static DString format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
  static DString valueOf(char c);
  static DString valueOf(wchar_t c);
  static DString valueOf(int v);
  static DString valueOf(unsigned int v);
  static DString valueOf(long v);
  static DString valueOf(unsigned long v);
  static DString valueOf(float v);
  static DString valueOf(double v);

  // The buffer (for tests and views).
  const DSharedBuffer* buffer() const { return buf; }

 private:
  friend class DChar;
  friend class DWChar;
  friend class DCharConst;
  friend class DWCharConst;

  int matchAt(const char* p, const DString& needle, int ignoreCase) const;
  int byteOffset(int charIndex) const;

  DSharedBuffer* buf;  // one reference held
};

// Writable narrow view: the string stays locked for narrow writing while it lives.
class DChar {
 public:
  explicit DChar(DString& s);
  ~DChar();
  DChar(const DChar&) = delete;
  DChar& operator=(const DChar&) = delete;
  operator char*();

 private:
  DString& str;
};

// Writable wide view: its end converts the wide text back into the narrow text.
class DWChar {
 public:
  explicit DWChar(DString& s);
  ~DWChar();
  DWChar(const DWChar&) = delete;
  DWChar& operator=(const DWChar&) = delete;
  operator wchar_t*();

 private:
  DString& str;
};

// Read-only narrow view; shares the string's buffer so the text stays alive.
class DCharConst {
 public:
  explicit DCharConst(const DString& s) : keep(s) {}
  operator const char*() const;

 private:
  DString keep;
};

// Read-only wide view (the wide text is rebuilt when stale).
class DWCharConst {
 public:
  explicit DWCharConst(const DString& s) : keep(s) {}
  operator const wchar_t*() const;

 private:
  DString keep;
};
