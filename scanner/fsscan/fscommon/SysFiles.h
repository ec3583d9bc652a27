// Working files of the scanner library: a memory-mapped file that grows in 32 KiB steps
// and a buffered-stream file, both behind AbstractFile.
#pragma once

#include <cstdio>

class AbstractFile {
 public:
  virtual ~AbstractFile() = default;
  // A new empty file (an existing one is replaced); false when open or on error.
  virtual bool create() = 0;
  // The existing file; false when open or on error.
  virtual bool open() = 0;
  virtual bool close() = 0;
  // Bytes copied into buffer; fewer than count at the end (eof() then tells).
  virtual unsigned read(void* buffer, unsigned count) = 0;
  // Bytes written: count, or 0 when the file could not grow.
  virtual unsigned write(void* buffer, unsigned count) = 0;
  // origin FS_SEEK_SET, FS_SEEK_CUR or FS_SEEK_END; false for a target outside the data.
  virtual bool seek(long offset, int origin) = 0;
  virtual long tell() = 0;
  virtual bool eof() = 0;
  // The file's size on the file system.
  virtual bool size(unsigned* out) = 0;
};

enum { FS_SEEK_SET = 1, FS_SEEK_CUR = 2, FS_SEEK_END = 3 };

class AbstractMmFile : public AbstractFile {};

// A file mapped whole, shared, read-write.  Files are opened without following a link and
// used only when they are regular and the caller's own.  The mapping grows by the write
// rounded down to 32 KiB plus 32 KiB, and beyond 1 MiB by at least the mapped size; close
// flushes it and cuts the file back to the data.
class LinuxMmFile : public AbstractMmFile {
 public:
  explicit LinuxMmFile(const char* path);
  LinuxMmFile(const LinuxMmFile&) = delete;
  LinuxMmFile& operator=(const LinuxMmFile&) = delete;
  ~LinuxMmFile() override;

  bool create() override;
  bool open() override;
  bool close() override;
  unsigned read(void* buffer, unsigned count) override;
  unsigned write(void* buffer, unsigned count) override;
  bool seek(long offset, int origin) override;
  long tell() override { return static_cast<long>(position_); }
  bool eof() override { return endOfData_ != 0; }
  bool size(unsigned* out) override;

  // Bytes of the file currently mapped.
  unsigned mappedSize() const { return mappedSize_; }
  unsigned contentLength() const { return contentLength_; }

 private:
  bool mapFile();
  bool unMapFile();
  bool grow(unsigned count);
  bool takeDescriptor(int fd);

  int fd_ = -1;
  unsigned contentLength_ = 0;  // bytes of data
  unsigned mappedSize_ = 0;     // bytes of the file mapped
  unsigned position_ = 0;
  unsigned char* map_ = nullptr;
  unsigned char endOfData_ = 0;  // the last read was cut short
  char* path_ = nullptr;         // owned
};

// The same interface over a standard buffered stream.
class StdFile : public AbstractFile {
 public:
  explicit StdFile(const char* path);
  StdFile(const StdFile&) = delete;
  StdFile& operator=(const StdFile&) = delete;
  ~StdFile() override;

  bool create() override;
  bool open() override;
  bool close() override;
  unsigned read(void* buffer, unsigned count) override;
  unsigned write(void* buffer, unsigned count) override;
  bool seek(long offset, int origin) override;
  long tell() override;
  bool eof() override;
  bool size(unsigned* out) override;

 private:
  bool openAs(const char* mode);
  FILE* file_ = nullptr;
  char* path_ = nullptr;  // owned
};
