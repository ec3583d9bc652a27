// The record serializer of result-set files: unsigned 32 and 64 as 4 and 8 bytes, most
// significant first; a string as an unsigned 32 N then N - 1 bytes of UTF-8 (N = 0 null,
// N = 1 empty).  Lengths are checked against the bytes left in the file before anything
// is allocated.
#pragma once

#include <cstdint>

#include "scanner/fsscan/fscommon/DynamicBuffer.h"
#include "scanner/fsscan/fscommon/SysFiles.h"

class FsSerializator {
 public:
  virtual bool saveString(const wchar_t* text) = 0;
  virtual bool saveInteger32(int32_t value) = 0;
  virtual bool saveUnsigned32(uint32_t value) = 0;
  virtual bool saveUnsigned64(uint64_t value) = 0;
  // A new string (delete[]), or null.
  virtual wchar_t* loadString() = 0;
  virtual int32_t loadInteger32() = 0;
  virtual uint32_t loadUnsigned32() = 0;
  virtual uint64_t loadUnsigned64() = 0;
  // 0, or -1 after a short read or write (then nothing more happens until reset).
  virtual int getLastError() const = 0;
  virtual void reset() = 0;
  virtual ~FsSerializator() = default;
};

class FsSerializator_OnFile : public FsSerializator {
 public:
  // ownsFile: the file is closed and deleted with the serializer.
  FsSerializator_OnFile(AbstractFile* file, bool ownsFile);
  FsSerializator_OnFile(const FsSerializator_OnFile&) = delete;
  FsSerializator_OnFile& operator=(const FsSerializator_OnFile&) = delete;
  ~FsSerializator_OnFile() override;

  bool saveString(const wchar_t* text) override;
  bool saveInteger32(int32_t value) override { return saveUnsigned32(static_cast<uint32_t>(value)); }
  bool saveUnsigned32(uint32_t value) override;
  bool saveUnsigned64(uint64_t value) override;
  wchar_t* loadString() override;
  int32_t loadInteger32() override { return static_cast<int32_t>(loadUnsigned32()); }
  uint32_t loadUnsigned32() override;
  uint64_t loadUnsigned64() override;
  int getLastError() const override { return error_; }
  void reset() override { error_ = file_ ? 0 : -1; }

 private:
  bool put(const void* bytes, unsigned n);
  bool get(void* bytes, unsigned n);
  uint32_t remaining();

  AbstractFile* file_;
  bool ownsFile_;
  int error_;
  DynamicBuffer<unsigned char> utf8_;
  unsigned char small_[128];
};
