// One text in both widths, the other width rebuilt on demand.
#include "common/string/DSyncBuffer.h"

namespace {
constexpr const char* kSrc = "DSyncBuffer";
}

DSyncBuffer::DSyncBuffer(int minCapacity) : current(0), lockCount(0), otherStale(1) {
  psMutexInit(&syncMutex, nullptr, kSrc);
  if (minCapacity >= 1) {
    narrow.grow(minCapacity, 0);
    narrow.getData()[0] = '\0';  // an empty text, never uninitialized bytes
  }
}

DSyncBuffer::DSyncBuffer(const DSyncBuffer& src) : current(0), lockCount(0), otherStale(1) {
  psMutexInit(&syncMutex, nullptr, kSrc);
  SyncGuard g(src);
  if (src.narrow.getCapacity() > 0) narrow = src.narrow;
  if (src.wide.getCapacity() > 0) wide = src.wide;
  // A source written through its wide form holds the text there.
  if (src.current == 1) {
    narrow = src.wide;
  }
}

DSyncBuffer::~DSyncBuffer() { psMutexDestroy(&syncMutex); }

const char* DSyncBuffer::getConstData() const {
  synchronize(DSTR_NARROW);
  const char* p = narrow.getData();
  return p ? p : "";
}

const wchar_t* DSyncBuffer::getConstWData() const {
  synchronize(DSTR_WIDE);
  const wchar_t* p = wide.getData();
  return p ? p : L"";
}

char* DSyncBuffer::getData() {
  DSTR_ASSERT(isLocked() && current == 0, "isLocked () && current == 0", kSrc);
  return narrow.getData();
}

void DSyncBuffer::lock(int width) {
  if (lockCount++ == 0) {
    synchronize(width);
    current = width;
  } else {
    DSTR_ASSERT(current == width, "current == type", kSrc);
  }
}

void DSyncBuffer::unlock() {
  if (--lockCount == 0) {
    SyncGuard g(*this);
    otherStale = 1;
    synchronizeLocked(DSTR_NARROW);
    current = 0;
  }
}

void DSyncBuffer::synchronize(int width) const {
  SyncGuard g(*this);
  synchronizeLocked(width);
}

void DSyncBuffer::synchronizeLocked(int width) const {
  if (width == current) return;
  if (!isLocked() && !otherStale) return;
  if (width == DSTR_NARROW)
    narrow = wide;
  else
    wide = narrow;
  otherStale = 0;
}
