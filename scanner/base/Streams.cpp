/*
 * Gives the abstract streams their default behaviour and implements them over a file descriptor.
 * Array and block reads end up in read(), one byte at a time, unless a subclass replaces the block
 * form; writes follow the same path to write(int). The descriptor streams swap in single system
 * calls for blocks and own their descriptor, closing it on destruction.
 */
#include "scanner/base/Streams.h"

#include <unistd.h>

// ---- InputStream defaults

int InputStream::read(char* buffer, int length) {
  int n = 0;
  while (n < length) {
    int b = read();
    if (b < 0) break;
    buffer[n++] = (char)b;
  }
  return n;
}

int InputStream::read(ByteArray& a) { return read(a, 0, a.length); }

int InputStream::read(ByteArray& a, int offset, int length) {
  // A negative offset or length would write before or past the array.
  if (offset < 0 || length < 0 || (long long)offset + length > a.length) return -1;
  return read(a.getData() + offset, length);
}

int InputStream::readAllLines(ObjectArray<String>& lines) {
  String line;
  for (;;) {
    int b = read();
    if (b < 0) break;
    // A 13 10 pair ends one line at the 13; the 10 then finds an empty line, which is dropped.
    if (b == 10 || b == 13) {
      if (line.length() > 0) lines.add(line, nullptr);
      line.assign(L"");
      continue;
    }
    line.concat((wchar_t)b);
  }
  if (line.length() > 0) lines.add(line, nullptr);
  return lines.length();
}

long InputStream::skip(long n) {
  if (n <= 0) return 0;
  ByteArray scratch((int)n);
  return read(scratch);
}

int InputStream::available() { return 0; }
void InputStream::close() {}
void InputStream::mark(int) {}
void InputStream::reset() {}
int InputStream::markSupported() { return 0; }

// ---- OutputStream defaults

void OutputStream::write(const char* data, int length) {
  // Going through unsigned char keeps byte 0xFF as 255; a plain signed char would pass -1.
  for (int i = 0; i < length; ++i) write((int)(unsigned char)data[i]);
}

void OutputStream::write(ByteArray& a) { write(static_cast<const char*>(a.getData()), a.length); }

void OutputStream::write(ByteArray& a, int offset, int length) {
  if (offset < 0 || length < 0 || (long long)offset + length > a.length) return;
  write(static_cast<const char*>(a.getData() + offset), length);
}

void OutputStream::flush() {}
void OutputStream::close() {}

// ---- descriptor streams

HandleInputStreamUnix::~HandleInputStreamUnix() { close(); }

int HandleInputStreamUnix::read() {
  unsigned char b;
  return ::read(fd, &b, 1) == 1 ? (int)b : -1;
}

int HandleInputStreamUnix::read(char* buffer, int length) {
  if (length < 0) return -1;  // as a size_t it would let the system call write past the buffer
  // May return fewer bytes than asked before the end, as on a pipe, so a caller needing a full
  // block has to loop.
  return (int)::read(fd, buffer, (size_t)length);
}

void HandleInputStreamUnix::close() {
  if (fd != -1) ::close(fd);
  // Keeps the destructor from closing the number again after an explicit close, when it may
  // already belong to another file.
  fd = -1;
}

HandleOutputStreamUnix::~HandleOutputStreamUnix() { close(); }

void HandleOutputStreamUnix::write(int byte) {
  unsigned char b = (unsigned char)byte;
  (void)!::write(fd, &b, 1);
}

void HandleOutputStreamUnix::write(char* data, int length) {
  if (length > 0) (void)!::write(fd, data, (size_t)length);
}

void HandleOutputStreamUnix::close() {
  if (fd != -1) ::close(fd);
  fd = -1;
}
