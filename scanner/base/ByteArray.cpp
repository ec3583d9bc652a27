#include "scanner/base/ByteArray.h"

#include <string.h>

#include "scanner/base/Assert.h"

ByteArray::ByteArray(int len) : BaseArray(len), data(nullptr) {
  CK_ASSERT(len > 0, "len > 0");
  data = new char[len];
}

ByteArray::ByteArray(const char* src, int len) : BaseArray(len), data(nullptr) {
  CK_ASSERT(len > 0, "len > 0");
  data = new char[len];
  memcpy(data, src, (size_t)len);
}

ByteArray::ByteArray(const ByteArray& other) : BaseArray(other.length), data(new char[other.length]) {
  memcpy(data, other.data, (size_t)length);
}

ByteArray& ByteArray::operator=(const ByteArray& other) {
  if (this == &other) return *this;
  char* fresh = new char[other.length];
  memcpy(fresh, other.data, (size_t)other.length);
  delete[] data;
  data = fresh;
  length = other.length;
  return *this;
}

ByteArray::~ByteArray() { delete[] data; }

int ByteArray::copy(const char* src, int dstOffset, int n) {
  // A negative count would reach memmove as a huge size, and a null source be read.
  if (dstOffset < 0 || dstOffset >= length || n <= 0 || !src) return 0;
  int count = n < length - dstOffset ? n : length - dstOffset;
  memmove(data + dstOffset, src, (size_t)count);
  return count;
}

int ByteArray::copy(const ByteArray& src, int srcOffset, int dstOffset, int n) {
  // A negative count would read before the source.
  if (srcOffset < 0 || n < 0 || (long long)srcOffset + n > src.length) return 0;
  return copy(src.data + srcOffset, dstOffset, n);
}

int ByteArray::fill(int value, int offset, int n) {
  // A negative count would reach memset as a huge size.
  if (offset < 0 || offset >= length || n <= 0) return 0;
  int count = n < length - offset ? n : length - offset;
  memset(data + offset, value, (size_t)count);
  return count;
}
