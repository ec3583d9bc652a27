// Reference-counted text buffer with copy on write.
#include "common/string/DSharedBuffer.h"

#include "common/string/DStringUtils.h"

namespace {
constexpr const char* kSrc = "DSharedBuffer";
}

DSharedBuffer::DSharedBuffer(int minCapacity) : DSyncBuffer(minCapacity), refcount(1) {
  DSTR_ASSERT(minCapacity > 0, "minCapacity > 0", kSrc);
  // The count starts at 1, so lock() takes its unshared branch and hands back this same object,
  // which the assert confirms.
  DSharedBuffer* b = lock(DSTR_NARROW);
  DSTR_ASSERT(b == this, "0", kSrc);
  narrow.assign("", -1, 0);
  unlock(1);
}

// The count is not copied: the new buffer starts with one reference, owned by whoever created it.
DSharedBuffer::DSharedBuffer(const DSharedBuffer& src) : DSyncBuffer(src), refcount(1) {}

DSharedBuffer::DSharedBuffer(const char* text, int byteLength, int charLength)
    : DSyncBuffer((byteLength > charLength ? byteLength : charLength) + 1), refcount(1) {
  narrow.assign(text ? text : "", byteLength, byteLength != -1);
}

DSharedBuffer::DSharedBuffer(const wchar_t* text, int charLength, int) : refcount(1) {
  // Stored converted: the narrow buffer holds the text between operations.
  narrow.assign(text ? text : L"", charLength, charLength != -1);
}

DSharedBuffer::~DSharedBuffer() {
  DSTR_ASSERT(refcount.load() == 0, "refcount == 0", kSrc);
}

DSharedBuffer* DSharedBuffer::getReference() {
  // A locked buffer is being written, so a second holder would see the edits. The caller gets a
  // copy with its own count of 1, and this count stays as it was.
  if (isLocked()) return new DSharedBuffer(*this);
  refcount.fetch_add(1, std::memory_order_relaxed);
  return this;
}

void DSharedBuffer::releaseReference() {
  // fetch_sub returns the old value: a count of 2 leaves 1, a count of 1 leaves 0 and deletes.
  // acq_rel orders the other holders' earlier accesses before the delete.
  int left = refcount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  DSTR_ASSERT(left >= 0, "refcount >= 0", kSrc);
  if (left == 0) delete this;
}

DSharedBuffer* DSharedBuffer::lock(int width) {
  if (getRefCount() == 1) {
    DSyncBuffer::lock(width);
    return this;
  }
  // Copy first, then let go: the text stays alive while it is copied.
  DSharedBuffer* copy = new DSharedBuffer(*this);
  // This can delete the object when the other holders have let go meanwhile, so nothing below may
  // touch its members.
  releaseReference();
  copy->DSyncBuffer::lock(width);
  return copy;
}

void DSharedBuffer::unlock(int) {
  DSTR_ASSERT(getRefCount() == 1, "refcount == 1", kSrc);
  DSyncBuffer::unlock();
}

int DSharedBuffer::getByteLen() const {
  return static_cast<int>(StrLenInByte(getConstData()));
}

int DSharedBuffer::getCharLen() const {
  return static_cast<int>(StrLenInChar(getConstData()));
}

DSharedBuffer* DSharedBuffer::assign(const char* text, int byteLength, int charLength) {
  if (getRefCount() == 1) {
    {
      SyncGuard g(*this);
      if (current == 0)
        narrow.assign(text, byteLength, byteLength != -1);
      else
        wide.assign(text, byteLength, byteLength != -1);
      // The other width no longer matches the text.
      otherStale = 1;
    }
    return this;
  }
  // Built before the release, so a text that lies in this buffer still exists while it is copied.
  DSharedBuffer* fresh = new DSharedBuffer(text, -1, -1);
  (void)charLength;
  releaseReference();
  return fresh;
}

DSharedBuffer* DSharedBuffer::assign(const wchar_t* text, int charLength, int) {
  if (getRefCount() == 1) {
    {
      SyncGuard g(*this);
      if (current == 0)
        narrow.assign(text, charLength, charLength != -1);
      else
        wide.assign(text, charLength, charLength != -1);
      otherStale = 1;
    }
    return this;
  }
  DSharedBuffer* fresh = new DSharedBuffer(text, -1, 0);
  releaseReference();
  return fresh;
}

void DSharedBuffer::move(int index, int offset, int count) {
  DSTR_ASSERT(isLocked(), "isLocked ()", kSrc);
  int byteLen = static_cast<int>(StrLenInByte(narrow.getData()));
  // The terminator counts: for "abcdef" and index 2 the rest is 6 - 2 + 1 = 5 bytes, which is why
  // index + count - 1 may equal byteLen.
  if (count == -1) count = byteLen - index + 1;
  DSTR_ASSERT(count > 0 && index >= 0 && index + count - 1 <= byteLen,
              "count > 0 && index >= 0 && index + count - 1 <= getByteLen ()", kSrc);
  DSTR_ASSERT(index + offset >= 0, "index + offset >= 0", kSrc);
  if (offset < 0) {
    char* d = narrow.getData();
    for (int i = 0; i < count; ++i) d[index + i + offset] = d[index + i];
  } else if (offset > 0) {
    // Growing may move the storage, so the data pointer is fetched afterwards. The copy runs from
    // the last byte back because the target can overlap bytes still to be read; a move to the left
    // runs forwards for the same reason.
    narrow.grow(index + offset + count + 1, 1);
    char* d = narrow.getData();
    for (int i = count - 1; i >= 0; --i) d[index + i + offset] = d[index + i];
  }
}
