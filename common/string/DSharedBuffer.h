// Reference-counted DSyncBuffer with copy on write: the strings that share it
// hold one reference each, and a writer of a shared buffer gets its own copy.
// The count is atomic and readers rebuilding the wide form are serialized, so
// strings sharing one buffer may be read and copied on several threads; each
// DString object itself belongs to one thread at a time.
#pragma once

#include <atomic>

#include "common/string/DSyncBuffer.h"

class DSharedBuffer : public DSyncBuffer {
 public:
  // Empty text, reference count 1. minCapacity must be above 0.
  explicit DSharedBuffer(int minCapacity);
  // Copy of the text with reference count 1.
  DSharedBuffer(const DSharedBuffer& src);
  // The text (-1 for both lengths: the whole text; else exactly byteLength bytes).
  DSharedBuffer(const char* text, int byteLength, int charLength);
  // The wide text (-1: the whole text), stored converted.
  DSharedBuffer(const wchar_t* text, int charLength, int unused);
  // The reference count must be 0.
  ~DSharedBuffer() override;

  // Another reference: this buffer, or a new copy when it is locked.
  DSharedBuffer* getReference();
  // Drop one reference; the last one deletes the buffer.
  void releaseReference();
  // The buffer to write from now on, locked for width: this one when it is
  // not shared, else a private copy (one reference of this one is released).
  DSharedBuffer* lock(int width);
  // End one lock; the buffer must not be shared.
  void unlock(int changed);

  int getByteLen() const;
  int getCharLen() const;
  int getRefCount() const { return refcount.load(std::memory_order_acquire); }

  // Store a text; returns the buffer to use from now on (a new one when this
  // one is shared).
  DSharedBuffer* assign(const char* text, int byteLength, int charLength);
  DSharedBuffer* assign(const wchar_t* text, int charLength, int unused);

  // Move count bytes of the narrow text at index by offset bytes (count -1:
  // the rest, terminator included). Needs a lock.
  void move(int index, int offset, int count);

 private:
  // Atomic: copies of one string released in two threads would otherwise free the
  // buffer twice or never.
  std::atomic<int> refcount;
};
