// A growable buffer that never shrinks, and wide text to UTF-8 into one.
#pragma once

#include <cstring>
#include <new>

template <class T>
class DynamicBuffer {
 public:
  DynamicBuffer() = default;
  DynamicBuffer(const DynamicBuffer&) = delete;
  DynamicBuffer& operator=(const DynamicBuffer&) = delete;
  ~DynamicBuffer() { delete[] data_; }

  // Room for size bytes, zero-filled when grown; keep copies the old contents.  False when
  // memory runs out (the old storage stays).
  bool alloc(unsigned size, bool keep) {
    if (capacity_ >= size) return true;
    unsigned count = (size + sizeof(T) - 1) / sizeof(T);
    T* grown = new (std::nothrow) T[count]();
    if (!grown) return false;
    if (keep && data_) memcpy(grown, data_, capacity_);
    delete[] data_;
    data_ = grown;
    capacity_ = count * sizeof(T);
    return true;
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  // Capacity in bytes.
  unsigned capacity() const { return capacity_; }

 private:
  T* data_ = nullptr;
  unsigned capacity_ = 0;
};

// UTF-8 of text into buffer (6 x length + 1 bytes, old contents dropped); the number of
// characters converted.
unsigned stringToUTF8(DynamicBuffer<unsigned char>& buffer, const wchar_t* text);
