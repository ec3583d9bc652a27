// Compression services over zlib: gzip compression of a file, a text output stream to a
// plain or gzip file, and reading the entries of a ZIP archive (stored and deflated).
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <ostream>

#include "scanner/base/Arrays.h"
#include "scanner/base/Streams.h"
#include "scanner/base/String.h"

struct ZipEntry {
  String name;
  uint32_t size;            // uncompressed
  uint32_t compressedSize;
  uint32_t crc;             // kept, never checked
  uint32_t offset;          // of the entry's data once the archive has been read
  int method;               // 0 stored, 8 deflated
};

class ZipFile {
 public:
  // readArchive results.
  enum {
    ZIP_OK = 0,
    ZIP_CANNOT_OPEN = 1,
    ZIP_SHORT_HEADER = 2,
    ZIP_BAD_SIGNATURE = 3,
    ZIP_NAME_TOO_LONG = 4,
    ZIP_SHORT_NAME = 5,
    ZIP_BAD_EXTRA = 6,
    ZIP_BAD_DATA = 7,
    ZIP_DATA_DESCRIPTOR = 8,
  };
  static const int kMaxName = 2048;

  // Gzip-compresses the whole file source into destination, written to a new file
  // beside it and renamed over it once whole: on a failure the source and the
  // destination stay as they were.  With one path for both the source is kept under its
  // name with "_", unless deleteSource is set; otherwise deleteSource deletes the source
  // after the gzip file is in place.
  static bool CompressFile(const char* source, const char* destination, bool deleteSource);

  // Reads the entries (an unreadable archive simply has none).
  explicit ZipFile(const String& path);
  virtual ~ZipFile();
  ZipFile(const ZipFile&) = delete;
  ZipFile& operator=(const ZipFile&) = delete;

  // The first entry of that name, or null.
  const ZipEntry* getEntry(const String& name) const;
  // A new stream over the entry's data (deleted by the caller), or null for a null or
  // empty entry or an unknown method.
  InputStream* getEntryStream(const ZipEntry* entry) const;
  int getEntryCount() const { return entries.length(); }

  // Every count, length and offset is checked against the file.
  static long readArchive(const String& path, PlainArray<ZipEntry*>& entries);
  static void clearEntries(PlainArray<ZipEntry*>& entries);
  // 0 when readArchive succeeds.
  static long isValid(const String& path);

 private:
  String path;
  PlainArray<ZipEntry*> entries;
};

class X__StoredInputStream : public InputStream {
 public:
  X__StoredInputStream(FILE* file, uint32_t size) : file(file), left(size) {}
  ~X__StoredInputStream() override;
  using InputStream::read;
  int read() override;
  int read(char* buffer, int length) override;
  int available() override { return left > 0x7fffffffu ? 0x7fffffff : (int)left; }

 private:
  FILE* file;
  uint32_t left;
};

struct X__InflateState;

class X__DeflatedInputStream : public InputStream {
 public:
  X__DeflatedInputStream(FILE* file, uint32_t compressedSize, uint32_t size);
  ~X__DeflatedInputStream() override;
  using InputStream::read;
  int read() override;
  // The bytes produced, never more than the entry's size; 0 at the end or on bad data.
  int read(char* buffer, int length) override;
  int available() override { return available_ > 0x7fffffffu ? 0x7fffffff : (int)available_; }

 private:
  FILE* file;
  X__InflateState* state;
  uint32_t compressedLeft;
  uint32_t available_;
  int lastResult;
};

struct zipofstream_ptr;

// Writes text to a stream the caller owns (mode 0), a plain file (1) or a gzip file (2).
class zipofstream {
 public:
  zipofstream(const char* path, bool compressed);
  explicit zipofstream(std::ostream* stream);
  virtual ~zipofstream();
  zipofstream(const zipofstream&) = delete;
  zipofstream& operator=(const zipofstream&) = delete;

  zipofstream& operator<<(const char* text);
  zipofstream& operator<<(const unsigned char& byte);
  void flush();
  bool is_open() const;
  void close();

 private:
  zipofstream_ptr* p;
};
