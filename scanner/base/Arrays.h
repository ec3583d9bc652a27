// Growable arrays of the scanner base library.  Status results: 0 success, -101 index
// or length out of range, -100 allocation failure.
#pragma once

#include <stdlib.h>
#include <string.h>

#include "scanner/base/BaseStatus.h"

// An array of one-word elements in a malloc block whose capacity is 0 or a power of 2.
template <typename T>
class PlainArray {
 public:
  PlainArray() : items(nullptr), len(0), cap(0) {}
  explicit PlainArray(int n) : items(nullptr), len(0), cap(0) { setLength(n); }
  PlainArray(const PlainArray&) = delete;
  PlainArray& operator=(const PlainArray&) = delete;
  ~PlainArray() { free(items); }

  int length() const { return len; }
  int capacity() const { return cap; }

  // Reallocates when n exceeds the capacity or falls below half of it; new slots are 0.
  long setLength(int n) {
    if (n < 0) return BASE_ERR_RANGE;
    if (n == 0) {
      free(items);
      items = nullptr;
      cap = 0;
      len = 0;
      return BASE_OK;
    }
    if (n > cap || n < cap / 2) {
      long long want = 1;
      while (want < n) want *= 2;
      if (want * (long long)sizeof(T) > 0x7fffffffLL) return BASE_ERR_ALLOC;
      T* grown = static_cast<T*>(realloc(items, (size_t)want * sizeof(T)));
      if (!grown) return BASE_ERR_ALLOC;
      items = grown;
      int keep = len < (int)want ? len : (int)want;
      memset(static_cast<void*>(items + keep), 0, ((size_t)want - keep) * sizeof(T));
      cap = (int)want;
    }
    len = n;
    return BASE_OK;
  }

  // Appends value; index (when given) receives its slot.
  long add(const T& value, int* index) {
    long rc = setLength(len + 1);
    if (rc != BASE_OK) return rc;
    items[len - 1] = value;
    if (index) *index = len - 1;
    return BASE_OK;
  }

  // Unchecked: the caller keeps i below length().
  T& operator[](int i) { return items[i]; }
  const T& operator[](int i) const { return items[i]; }

  long removeAt(int i) {
    if (i < 0 || i >= len) return BASE_ERR_RANGE;
    memmove(static_cast<void*>(items + i), items + i + 1, (size_t)(len - i - 1) * sizeof(T));
    memset(static_cast<void*>(items + len - 1), 0, sizeof(T));
    return setLength(len - 1);
  }

 private:
  T* items;
  int len;
  int cap;
};

// One slot of an ObjectArray: a heap copy of an element, or null.
template <typename T>
struct OAItem {
  T* item;
};

// An array that owns one heap copy of each element.
template <typename T>
class ObjectArray {
 public:
  ObjectArray() {}
  explicit ObjectArray(int n) : slots(n) {}
  ObjectArray(const ObjectArray&) = delete;
  ObjectArray& operator=(const ObjectArray&) = delete;
  ~ObjectArray() { clear(); }

  int length() const { return slots.length(); }

  // Appends a copy of value (the index argument is not filled).
  long add(const T& value, int* /*index*/) {
    long rc = slots.setLength(slots.length() + 1);
    if (rc != BASE_OK) return rc;
    OAItem<T>& slot = slots[slots.length() - 1];
    delete slot.item;
    slot.item = new T(value);
    return BASE_OK;
  }
  long add(const T& value) { return add(value, nullptr); }

  // The element's slot (unchecked); null for a slot never filled.
  T* operator[](int i) { return slots[i].item; }
  // A copy of the element (unchecked).
  T operator[](int i) const { return *slots[i].item; }

  long removeAt(int i) {
    if (i < 0 || i >= slots.length()) return BASE_ERR_RANGE;
    delete slots[i].item;
    slots[i].item = nullptr;
    return slots.removeAt(i);
  }

  // Deletes every element and empties the array.
  void clear() {
    for (int i = 0; i < slots.length(); ++i) {
      delete slots[i].item;
      slots[i].item = nullptr;
    }
    slots.setLength(0);
  }

 private:
  PlainArray<OAItem<T>> slots;
};
