// Abstract byte streams and their implementations over a file descriptor.
#pragma once

#include "scanner/base/Arrays.h"
#include "scanner/base/ByteArray.h"
#include "scanner/base/Object.h"
#include "scanner/base/String.h"

class InputStream : public Object {
 public:
  // The next byte as 0..255, or a negative value at the end or on failure.
  virtual int read() = 0;
  // Calls read() until length bytes are stored or it fails; the count (never negative).
  virtual int read(char* buffer, int length);
  virtual int read(ByteArray& a);
  // -1 when offset + length exceeds the array.
  virtual int read(ByteArray& a, int offset, int length);
  // Lines end at 10 or 13; each byte becomes one character; empty lines are dropped.
  // Returns the array's length afterwards.
  virtual int readAllLines(ObjectArray<String>& lines);
  virtual long skip(long n);
  virtual int available();
  virtual void close();
  virtual void mark(int limit);
  virtual void reset();
  virtual int markSupported();
};

class OutputStream : public Object {
 public:
  virtual void write(int byte) = 0;
  // write(int) for each byte.
  virtual void write(const char* data, int length);
  virtual void write(ByteArray& a);
  // Nothing when offset + length exceeds the array.
  virtual void write(ByteArray& a, int offset, int length);
  virtual void flush();
  virtual void close();
};

class HandleInputStreamUnix : public InputStream {
 public:
  explicit HandleInputStreamUnix(int fd) : fd(fd) {}
  ~HandleInputStreamUnix() override;

  using InputStream::read;
  // One read of one byte: the byte, or -1 unless exactly one byte came.
  int read() override;
  // One read system call: bytes read, 0 at the end, -1 on failure.
  int read(char* buffer, int length) override;
  void close() override;
  int getDescriptor() const { return fd; }

 private:
  int fd;
};

class HandleOutputStreamUnix : public OutputStream {
 public:
  explicit HandleOutputStreamUnix(int fd) : fd(fd) {}
  ~HandleOutputStreamUnix() override;

  using OutputStream::write;
  void write(int byte) override;
  void close() override;
  // The whole block with one system call.
  virtual void write(char* data, int length);
  int getDescriptor() const { return fd; }

 private:
  int fd;
};
