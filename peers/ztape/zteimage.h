// File-backed tape images: one image per volume, a sequence of records, each a 4-byte
// little-endian length L, L bytes and L again.  A single word 0 is a tape mark; a single
// word 0xFFFFFFFF ends the recorded data.  The trailing length lets a reader walk back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zte {

constexpr uint32_t kMark = 0;
constexpr uint32_t kEndOfData = 0xFFFFFFFFu;
constexpr uint32_t kMaxRecord = 1048576;  // longest record an image may hold

inline void PutLe32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
inline uint32_t GetLe32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Appends records to an image held in memory or streamed to a file descriptor.
class ImageWriter {
 public:
  explicit ImageWriter(int fd = -1) : fd_(fd) {}
  // Each returns false when the write to the file fails.
  bool Record(const unsigned char* p, size_t n);
  bool Mark();
  bool EndOfData();
  // With no descriptor the image collects here.
  const std::vector<unsigned char>& Bytes() const { return buf_; }

 private:
  bool Put(const unsigned char* p, size_t n);
  int fd_;
  std::vector<unsigned char> buf_;
};

// One entry of an image read from memory.
struct Entry {
  enum Kind { Record, Mark, EndOfData } kind = Record;
  size_t offset = 0;  // of the leading length word
  size_t dataOffset = 0;
  uint32_t length = 0;
};

// Reads the entry at pos of an image of n bytes.  Returns 0 and fills e (next position at
// *next), or 1 with a reason: a length beyond the image or the record limit, a trailing
// length that differs from the leading one, a word cut by the end of the image.  The end
// of the image counts as the end of the recorded data.
int ReadEntry(const unsigned char* img, size_t n, size_t pos, Entry* e, size_t* next, std::string* why);

// 80-byte label blocks in the EBCDIC code set CP037.
void ToEbcdic(const std::string& ascii, unsigned char* out, size_t n);  // blank-padded
std::string FromEbcdic(const unsigned char* p, size_t n);

}  // namespace zte
