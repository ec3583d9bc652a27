// Growable character arrays behind DString: DCharBuffer (narrow) and
// DWCharBuffer (wide). Each takes text of either width and converts it.
// The arrays come from the general-purpose heap.
#pragma once

#include <cwchar>

class DBuffer {
 public:
  DBuffer() = default;
  DBuffer(const DBuffer&) = delete;
  virtual ~DBuffer() = default;

  // 1 for the narrow buffer, 0 for the wide one.
  virtual int isChar() const = 0;
  // Reallocate to calcNewCapacity(minCapacity) characters unless the capacity
  // already reaches minCapacity; keepContents copies the old characters.
  virtual void grow(int minCapacity, int keepContents) = 0;
  // Store text (converted to this width). exact == 0 or length == -1: the whole
  // text (at least length characters of room); exact: exactly length characters.
  virtual DBuffer& assign(const char* text, int length, int exact) = 0;
  virtual DBuffer& assign(const wchar_t* text, int length, int exact) = 0;

  // Assign the other buffer's text (converting when the widths differ).
  DBuffer& operator=(const DBuffer& src);

  // Smallest of 16, 32, 64, ... not below n.
  static int calcNewCapacity(int n);

  // Characters allocated, terminator's place included; 0 when none.
  int getCapacity() const { return capacity; }

 protected:
  int capacity = 0;      // in characters of this buffer's width
  void* data = nullptr;  // the array, null when capacity is 0
};

class DCharBuffer : public DBuffer {
 public:
  DCharBuffer() = default;
  ~DCharBuffer() override;
  DCharBuffer& operator=(const DCharBuffer& src) { DBuffer::operator=(src); return *this; }
  using DBuffer::operator=;

  int isChar() const override { return 1; }
  void grow(int minCapacity, int keepContents) override;
  DBuffer& assign(const char* text, int length, int exact) override;
  DBuffer& assign(const wchar_t* text, int length, int exact) override;

  char* getData() const { return static_cast<char*>(data); }
};

class DWCharBuffer : public DBuffer {
 public:
  DWCharBuffer() = default;
  ~DWCharBuffer() override;
  DWCharBuffer& operator=(const DWCharBuffer& src) { DBuffer::operator=(src); return *this; }
  using DBuffer::operator=;

  int isChar() const override { return 0; }
  void grow(int minCapacity, int keepContents) override;
  DBuffer& assign(const wchar_t* text, int length, int exact) override;
  DBuffer& assign(const char* text, int length, int exact) override;

  wchar_t* getData() const { return static_cast<wchar_t*>(data); }
};
