// Helpers of the backup-stream tests: file-name objects for paths, and whole
// streams read from or written to objects.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "attr_fixture.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiostream.h"
#include "common/ut/base/rc.h"

namespace streamtest {

typedef std::vector<unsigned char> Bytes;

// Owns a file-name object for base + rel (rel starts with '/').
struct FSpec {
  fileSpec_t* s = nullptr;
  // Splits rel at its last slash: "/a/b/f" gives "/a/b" and "/f", while "/f" gives an empty middle
  // part and "/f". Without any slash, substr throws std::out_of_range.
  FSpec(const std::string& base, const std::string& rel) {
    size_t cut = rel.rfind('/');
    std::string hl = cut == 0 ? "/" : rel.substr(0, cut);
    std::string ll = rel.substr(cut);
    s = fmNewFileSpec(base.c_str(), cut == 0 ? "" : hl.c_str(), ll.c_str());
  }
  ~FSpec() {
    if (s) fmDeleteFileSpec(s);
  }
  // Two copies would delete the same object twice.
  FSpec(const FSpec&) = delete;
  FSpec& operator=(const FSpec&) = delete;
  // Lets an FSpec stand where a fileSpec_t* is wanted. The pointer is good only while the FSpec
  // lives.
  operator fileSpec_t*() const { return s; }
};

inline Attrib attribOf(fileSpec_t* fspec, int follow = 0) {
  Attrib a;
  // A failed read is recorded as a test failure but the record is still returned, so it must not
  // hold random bytes.
  memset(&a, 0, sizeof a);
  EXPECT_EQ(0, fioGetAttrib(fspec, &a, follow));
  return a;
}

// The whole backup stream of an object, read through buffers of bufLen bytes.
inline int readStream(fileSpec_t* fspec, Attrib* a, Bytes* out, uint32_t bufLen = 65536,
                      sendMarkerState* sm = nullptr) {
  fioStream_t* h = nullptr;
  int rc = fioOpen(fspec, a, FIO_OPEN_READ, nullptr, &h);
  if (rc != 0) return rc;
  // Used when the caller brings no marker state of its own.
  sendMarkerState none;
  memset(&none, 0, sizeof none);
  Bytes buf(bufLen);
  for (;;) {
    uint32_t placed = 0;
    rc = fioRead(h, buf.data(), bufLen, &placed, sm ? sm : &none);
    // Stored before rc is looked at, because the call that reports the end may also have placed
    // bytes.
    out->insert(out->end(), buf.begin(), buf.begin() + placed);
    if (rc != 0) break;
  }
  int crc = fioClose(h);
  // RC_NO_MORE is the normal end of the stream. The handle is closed in every case, and a read
  // error takes precedence over one from closing.
  if (rc == RC_NO_MORE) rc = 0;
  return rc != 0 ? rc : crc;
}

// Writes a stream in pieces of at most piece bytes; the first failure.
inline int writeStream(fileSpec_t* fspec, Attrib* a, uint16_t type, const Bytes& data, size_t piece) {
  fioStream_t* h = nullptr;
  int rc = fioOpen(fspec, a, type, nullptr, &h);
  if (rc != 0) return rc;
  for (size_t off = 0; off < data.size() && rc == 0;) {
    uint32_t n = static_cast<uint32_t>(std::min(piece, data.size() - off));
    uint32_t used = 0;
    rc = fioWrite(h, data.data() + off, n, &used);
    // A write that succeeds without taking the whole piece counts as a failure too, and -2 marks
    // it.
    if (rc == 0 && used != n) rc = -2;
    off += n;
  }
  int crc = fioClose(h);
  return rc != 0 ? rc : crc;
}

inline std::string slurp(const std::string& path) {
  std::string s;
  // O_NOFOLLOW makes a symbolic link fail to open, so it yields "<missing>" like a file that is
  // not there, whereas an empty file yields an empty string.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return "<missing>";
  char b[65536];
  ssize_t n;
  while ((n = read(fd, b, sizeof b)) > 0) s.append(b, static_cast<size_t>(n));
  close(fd);
  return s;
}

inline void be32(Bytes& b, uint32_t v) {
  // Highest byte first: 59 becomes 0, 0, 0, 59.
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// A block header is nine bytes, the type and a 64-bit length sent as two words, high word first.
// Type 51 with length 59 gives 51, seven zeros, 59.
inline void hdr(Bytes& b, uint8_t type, uint64_t len) {
  b.push_back(type);
  be32(b, static_cast<uint32_t>(len >> 32));
  be32(b, static_cast<uint32_t>(len));
}
// Adds the bare characters, with no length and no closing NUL.
inline void append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

}  // namespace streamtest
