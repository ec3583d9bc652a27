// A copy-on-write wide-character buffer: copies share the array until one writes.
#pragma once

#include <wchar.h>

#include "scanner/base/Object.h"

class CharBuffer {
 public:
  // No array; shares the static null counter.
  CharBuffer();
  // An uninitialised array of max(n, 1) characters with a counter of its own.
  explicit CharBuffer(int n);
  CharBuffer(const CharBuffer& other);
  CharBuffer& operator=(const CharBuffer& other);
  ~CharBuffer();

  // A private copy is made first while the array is shared.
  wchar_t* getBuffer();
  int getCapacity() const { return capacity; }
  int getShareCount() const { return refs.getReferenceCount(); }
  // A zeroed array of n characters keeping the first min(n, capacity).
  wchar_t* resizeBuffer(int n);
  wchar_t* ensureBuffer(int n);

 private:
  void freeIfOwned();

  wchar_t* buf;
  int capacity;
  ReferenceCount refs;
};
