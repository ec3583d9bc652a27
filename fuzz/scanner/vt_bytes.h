// The fuzz input as the stream a value-tree response is read from, handed out in reads
// of at most chunk bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scanner/probe/vt/vt.h"

class BytesStream : public VtIStream {
 public:
  BytesStream(const uint8_t* data, size_t size, size_t chunk = 65536) : data_(data), size_(size), chunk_(chunk) {}
  int read(void* buffer, unsigned size) override {
    size_t n = size_ - pos_;
    if (n > size) n = size;
    if (n > chunk_) n = chunk_;
    memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
  }

 private:
  const uint8_t* data_;
  size_t size_, pos_ = 0, chunk_;
};
