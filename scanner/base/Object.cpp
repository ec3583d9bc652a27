#include "scanner/base/Object.h"

#include <stdio.h>
#include <stdlib.h>

#include <cstdint>

#include "scanner/base/Assert.h"
#include "scanner/base/Library.h"
#include "scanner/base/String.h"

namespace corekit {

void assertFailed(const char* text, const char* file, int line) {
  fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", text, file, line);
  fflush(stderr);
  abort();
}

}  // namespace corekit

Object::Object() : thisObject(this) { InitLibrary(); }

Object::Object(const Object&) : thisObject(this) { InitLibrary(); }

Object::~Object() {
  CK_ASSERT(thisObject == this, "thisObject == this");
  thisObject = nullptr;
}

Object* Object::clone() const { return nullptr; }

bool Object::equals(const Object* other) const { return other == this; }

long Object::hashCode() const { return (long)(uintptr_t)this; }

String Object::toString() const {
  static const char kHex[] = "0123456789ABCDEF";
  uint32_t h = (uint32_t)(unsigned long)hashCode();
  wchar_t text[11] = {L'C', L'@'};
  for (int i = 0; i < 8; ++i) text[2 + i] = (wchar_t)kHex[(h >> (28 - 4 * i)) & 0xF];
  text[10] = 0;
  return String(text);
}

// ---- ReferenceCount: counters change atomically, so copies may live on several threads.

int ReferenceCount::nullReferenceCount = 1;

ReferenceCount::ReferenceCount() : refcnt(&nullReferenceCount) {
  __atomic_add_fetch(refcnt, 1, __ATOMIC_ACQ_REL);
}

ReferenceCount::ReferenceCount(const ReferenceCount& other) : refcnt(other.refcnt) {
  if (refcnt) __atomic_add_fetch(refcnt, 1, __ATOMIC_ACQ_REL);
}

ReferenceCount& ReferenceCount::operator=(const ReferenceCount& other) {
  if (this == &other || refcnt == other.refcnt) return *this;
  if (refcnt) releaseReference();
  refcnt = other.refcnt;
  if (refcnt) __atomic_add_fetch(refcnt, 1, __ATOMIC_ACQ_REL);
  return *this;
}

// A counter already released by its owner is not released again: the assertion would
// stop the process at an ordinary release-then-destroy.
ReferenceCount::~ReferenceCount() {
  if (refcnt) releaseReference();
}

void ReferenceCount::releaseReference() {
  CK_ASSERT(refcnt != nullptr, "refcnt != 0");
  if (__atomic_sub_fetch(refcnt, 1, __ATOMIC_ACQ_REL) == 0 && refcnt != &nullReferenceCount)
    delete refcnt;
  refcnt = nullptr;
  CK_ASSERT(__atomic_load_n(&nullReferenceCount, __ATOMIC_ACQUIRE) > 0,
            "nullReferenceCount > 0");
}

void ReferenceCount::makeNewReference() {
  if (refcnt) releaseReference();
  refcnt = new int(1);
}

int ReferenceCount::getReferenceCount() const {
  return refcnt ? __atomic_load_n(refcnt, __ATOMIC_ACQUIRE) : 0;
}
