// Byte arrays of the scanner base library.
#pragma once

class BaseArray {
 public:
  explicit BaseArray(int n) : length(n) {}
  virtual ~BaseArray() {}
  int length;
};

class ByteArray : public BaseArray {
 public:
  // len must be positive ("len > 0"); the bytes are not initialised.
  explicit ByteArray(int len);
  ByteArray(const char* src, int len);
  ByteArray(const ByteArray& other);
  ByteArray& operator=(const ByteArray& other);
  ~ByteArray() override;

  char& operator[](int i) { return data[i]; }
  const char& operator[](int i) const { return data[i]; }
  char* getData() { return data; }
  const char* getData() const { return data; }

  // Copies min(n, length - dstOffset) bytes to dstOffset; 0 when dstOffset is outside.
  int copy(const char* src, int dstOffset, int n);
  // 0 when srcOffset < 0 or srcOffset + n exceeds the source.
  int copy(const ByteArray& src, int srcOffset, int dstOffset, int n);
  // Sets min(n, length - offset) bytes from offset; 0 when offset is outside.
  int fill(int value, int offset, int n);

 private:
  char* data;
};
