/*
 * Writes and reads integers and strings as bytes through an AbstractFile, high byte first. Every
 * save ends in put and every load in get; the first short transfer sets error_, and both then
 * refuse to touch the file until reset. A loader answers 0 or null on failure, which are also
 * legal stored values, so a caller needs getLastError to tell them apart.
 */
#include "scanner/fsscan/fscommon/FsSerializator.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "scanner/probe/vt/vt.h"

// A null file starts in the error state, which keeps put and get from reaching the null pointer.
FsSerializator_OnFile::FsSerializator_OnFile(AbstractFile* file, bool ownsFile)
    : file_(file), ownsFile_(ownsFile), error_(file ? 0 : -1) {}

FsSerializator_OnFile::~FsSerializator_OnFile() {
  if (ownsFile_ && file_) {
    file_->close();
    delete file_;
  }
}

bool FsSerializator_OnFile::put(const void* bytes, unsigned n) {
  if (error_) return false;
  if (n && file_->write(const_cast<void*>(bytes), n) != n) error_ = -1;
  return error_ == 0;
}

bool FsSerializator_OnFile::get(void* bytes, unsigned n) {
  if (error_) return false;
  if (n && file_->read(bytes, n) != n) error_ = -1;
  return error_ == 0;
}

// Seeks to the end and back, so the next get continues where the last one stopped.
uint32_t FsSerializator_OnFile::remaining() {
  long at = file_->tell();
  if (at < 0 || !file_->seek(0, FS_SEEK_END)) return 0;
  long end = file_->tell();
  file_->seek(at, FS_SEEK_SET);
  return end > at ? static_cast<uint32_t>(end - at) : 0;
}

bool FsSerializator_OnFile::saveUnsigned32(uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                        static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  return put(b, 4);
}

bool FsSerializator_OnFile::saveUnsigned64(uint64_t v) {
  return saveUnsigned32(static_cast<uint32_t>(v >> 32)) && saveUnsigned32(static_cast<uint32_t>(v));
}

bool FsSerializator_OnFile::saveString(const wchar_t* text) {
  if (error_) return false;
  if (!text) return saveUnsigned32(0);
  stringToUTF8(utf8_, text);
  uint32_t n = static_cast<uint32_t>(strlen(reinterpret_cast<const char*>(utf8_.data())));
  // L"ab" is saved as the length 3 and two bytes, which leaves 0 free for null.
  return saveUnsigned32(n + 1) && put(utf8_.data(), n);
}

uint32_t FsSerializator_OnFile::loadUnsigned32() {
  unsigned char b[4];
  if (!get(b, 4)) return 0;
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}

uint64_t FsSerializator_OnFile::loadUnsigned64() {
  // Two statements fix the order: the high half comes first, as saveUnsigned64 wrote it.
  uint64_t hi = loadUnsigned32();
  uint64_t lo = loadUnsigned32();
  return error_ ? 0 : hi << 32 | lo;
}

wchar_t* FsSerializator_OnFile::loadString() {
  uint32_t n = loadUnsigned32();
  if (error_ || n == 0) return nullptr;
  // A length past the end of the file is refused before anything is allocated.
  if (n - 1 > remaining()) {
    error_ = -1;
    return nullptr;
  }
  std::vector<unsigned char> heap;
  unsigned char* bytes = small_;
  if (n > sizeof small_ - 1) {
    heap.resize(n);
    bytes = heap.data();
  }
  if (!get(bytes, n - 1)) return nullptr;
  bytes[n - 1] = 0;
  // UTF-8 never decodes to more characters than it has bytes, so n also covers the terminator.
  wchar_t* out = new (std::nothrow) wchar_t[n];
  if (!out) {
    error_ = -1;
    return nullptr;
  }
  utf8ToWideChar(out, n, bytes);
  return out;
}
