#include "scanner/base/FileDescriptor.h"

#include <unistd.h>

FileDescriptor::FileDescriptor(const FileDescriptor& other)
    : Object(other), fd(other.fd != -1 ? dup(other.fd) : -1) {}

FileDescriptor& FileDescriptor::operator=(const FileDescriptor& other) {
  if (this == &other) return *this;
  closeOwn();
  fd = other.fd != -1 ? dup(other.fd) : -1;
  return *this;
}

// The descriptors of in(), out() and err() stay open.
void FileDescriptor::closeOwn() {
  if (fd > 2) close(fd);
  fd = -1;
}

FileDescriptor::~FileDescriptor() { closeOwn(); }

FileDescriptor& FileDescriptor::in() {
  static FileDescriptor d(0);
  return d;
}

FileDescriptor& FileDescriptor::out() {
  static FileDescriptor d(1);
  return d;
}

FileDescriptor& FileDescriptor::err() {
  static FileDescriptor d(2);
  return d;
}

void FileDescriptor::sync() const {
  if (fd != -1) fsync(fd);
}
