// An open file descriptor owned by the object (-1 when invalid).
#pragma once

#include "scanner/base/Object.h"

class FileDescriptor : public Object {
 public:
  FileDescriptor() : fd(-1) {}
  explicit FileDescriptor(int fd) : fd(fd) {}
  // A dup of the other's descriptor, or -1.
  FileDescriptor(const FileDescriptor& other);
  FileDescriptor& operator=(const FileDescriptor& other);
  // Closes the descriptor unless it is -1 or that of in(), out() or err().
  ~FileDescriptor() override;

  // Process-wide objects for the descriptors 0, 1 and 2.
  static FileDescriptor& in();
  static FileDescriptor& out();
  static FileDescriptor& err();

  bool valid() const { return fd != -1; }
  void sync() const;
  int getDescriptor() const { return fd; }

 private:
  void closeOwn();

  int fd;
};
