// NTXCountedPtr: the kit's shared-ownership pointer (validity flag, heap count,
// object).  The count changes by atomic add, so copies may live on several threads;
// the last release deletes the object through its virtual destructor.  Copying or
// assigning from a pointer whose count is already 0 or less throws NTXException.
#pragma once

#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"

template <class T>
class NTXCountedPtr {
 public:
  explicit NTXCountedPtr(T* object = nullptr) : valid(true), count(new long(1)), ptr(object) {}
  NTXCountedPtr(const NTXCountedPtr& other) : valid(false), count(nullptr), ptr(nullptr) {
    if (ntx_atomic_swap(other.count, 1) <= 0)
      throw NTXException("ntxcountedptr", __LINE__, 0, "Attempting to copy reference counted pointer with value of zero");
    valid = other.valid;
    count = other.count;
    ptr = other.ptr;
  }
  NTXCountedPtr& operator=(const NTXCountedPtr& other) {
    if (ntx_atomic_swap(other.count, 1) <= 0)
      throw NTXException("ntxcountedptr", __LINE__, 0,
                         "Attempting to assign reference counted pointer with value of zero");
    if (this == &other || ptr == other.ptr) {
      ntx_atomic_swap(other.count, -1);
      return *this;
    }
    release();
    valid = other.valid;
    count = other.count;
    ptr = other.ptr;
    return *this;
  }
  ~NTXCountedPtr() { release(); }

  T* get() const { return ptr; }
  T* operator->() const { return ptr; }
  T& operator*() const { return *ptr; }
  // The current count (for tests and diagnostics).
  long use_count() const { return count ? *count : 0; }

 private:
  void release() {
    if (!valid) return;
    if (ntx_atomic_swap(count, -1) <= 1) {
      delete ptr;
      delete count;
    }
    valid = false;
    count = nullptr;
    ptr = nullptr;
  }

  bool valid;
  long* count;
  T* ptr;
};
