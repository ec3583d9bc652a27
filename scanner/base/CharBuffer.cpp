#include "scanner/base/CharBuffer.h"

#include <string.h>

#include <new>

#include "scanner/base/Assert.h"

namespace {
wchar_t* allocate(int n) {
  wchar_t* p = new (std::nothrow) wchar_t[n];
  CK_ASSERT(p != nullptr, "buf != 0");
  return p;
}
}  // namespace

CharBuffer::CharBuffer() : buf(nullptr), capacity(0) {}

CharBuffer::CharBuffer(int n) : buf(nullptr), capacity(n > 0 ? n : 1) {
  refs.makeNewReference();
  buf = allocate(capacity);
}

CharBuffer::CharBuffer(const CharBuffer& other)
    : buf(other.buf), capacity(other.capacity), refs(other.refs) {}

void CharBuffer::freeIfOwned() {
  if (refs.getReferenceCount() == 1) delete[] buf;
  buf = nullptr;
}

CharBuffer& CharBuffer::operator=(const CharBuffer& other) {
  if (this == &other || buf == other.buf) return *this;
  freeIfOwned();
  buf = other.buf;
  capacity = other.capacity;
  refs = other.refs;
  return *this;
}

CharBuffer::~CharBuffer() { freeIfOwned(); }

wchar_t* CharBuffer::getBuffer() {
  if (buf && refs.getReferenceCount() > 1) {
    wchar_t* own = allocate(capacity);
    memcpy(own, buf, sizeof(wchar_t) * capacity);
    buf = own;
    refs.makeNewReference();
  }
  return buf;
}

wchar_t* CharBuffer::resizeBuffer(int n) {
  // A negative size would zero and copy past the new array: it is taken as 0.
  if (n < 0) n = 0;
  // The same size still unshares the array first: the caller writes through it.
  if (n == capacity && buf) return getBuffer();
  wchar_t* fresh = allocate(n);
  memset(fresh, 0, sizeof(wchar_t) * n);
  if (buf) memcpy(fresh, buf, sizeof(wchar_t) * (n < capacity ? n : capacity));
  freeIfOwned();
  buf = fresh;
  capacity = n;
  refs.makeNewReference();
  return buf;
}

wchar_t* CharBuffer::ensureBuffer(int n) {
  if (capacity < n) return resizeBuffer(n);
  return getBuffer();
}
