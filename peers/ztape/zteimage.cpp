// File-backed tape images: one per volume, a sequence of records.
#include "peers/ztape/zteimage.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zte {

namespace {

// CP037 of the printable ASCII characters 0x20 to 0x7E.
const unsigned char kToEbcdic[95] = {
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,  // sp ! " # $ % & ' ( ) * + , - . /
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,  // 0-9 : ; < = > ?
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,  // @ A-O
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0, 0x6D,  // P-Z [ \ ] ^ _
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,  // ` a-o
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1,        // p-z { | } ~
};

}  // namespace

// Without a descriptor the bytes join buf_; with one they go out until all n are written, across
// short and interrupted writes. A false result can leave part of an entry in the file.
bool ImageWriter::Put(const unsigned char* p, size_t n) {
  if (fd_ < 0) {
    buf_.insert(buf_.end(), p, p + n);
    return true;
  }
  while (n) {
    ssize_t w = write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool ImageWriter::Record(const unsigned char* p, size_t n) {
  // Length 0 would read back as a tape mark, and the limit also keeps a length from matching the
  // end word.
  if (n == 0 || n > kMaxRecord) return false;
  unsigned char len[4];
  PutLe32(len, static_cast<uint32_t>(n));
  return Put(len, 4) && Put(p, n) && Put(len, 4);
}

bool ImageWriter::Mark() {
  unsigned char w[4] = {0, 0, 0, 0};
  return Put(w, 4);
}

bool ImageWriter::EndOfData() {
  unsigned char w[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  return Put(w, 4);
}

// Keeps no state: the caller passes *next back as pos. At the end of the data *next equals pos, so
// a loop must stop on the kind, and on a failure *next is not set. dataOffset is set for records
// alone.
int ReadEntry(const unsigned char* img, size_t n, size_t pos, Entry* e, size_t* next, std::string* why) {
  e->offset = pos;
  e->length = 0;
  if (pos >= n) {
    e->kind = Entry::EndOfData;
    *next = pos;
    return 0;
  }
  if (n - pos < 4) {
    *why = "a length word is cut by the end of the image at offset " + std::to_string(pos);
    return 1;
  }
  uint32_t len = GetLe32(img + pos);
  if (len == kMark) {
    e->kind = Entry::Mark;
    *next = pos + 4;
    return 0;
  }
  if (len == kEndOfData) {
    e->kind = Entry::EndOfData;
    *next = pos;
    return 0;
  }
  // Each subtraction relies on the test before it, so the unsigned values cannot wrap. With n 88,
  // pos 0 and length 80, 84 bytes follow the word, 80 fit, and the 4 left hold the trailing
  // length.
  if (len > kMaxRecord || len > n - pos - 4 || n - pos - 4 - len < 4) {
    *why = "a record of " + std::to_string(len) + " bytes at offset " + std::to_string(pos) +
           " does not fit the image or the record limit";
    return 1;
  }
  if (GetLe32(img + pos + 4 + len) != len) {
    *why = "the trailing length of the record at offset " + std::to_string(pos) + " differs from its leading one";
    return 1;
  }
  e->kind = Entry::Record;
  e->dataOffset = pos + 4;
  e->length = len;
  *next = pos + 8 + len;
  return 0;
}

void ToEbcdic(const std::string& ascii, unsigned char* out, size_t n) {
  for (size_t i = 0; i < n; i++) {
    // The result has exactly n bytes: shorter text is filled with blanks, longer text is cut.
    unsigned char c = i < ascii.size() ? static_cast<unsigned char>(ascii[i]) : ' ';
    out[i] = c >= 0x20 && c <= 0x7E ? kToEbcdic[c - 0x20] : 0x6F;  // '?' for the rest
  }
}

std::string FromEbcdic(const unsigned char* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) {
    char c = '?';
    // Searches the table in reverse, from code to character; a code it does not hold stays '?'.
    for (int k = 0; k < 95; k++)
      if (kToEbcdic[k] == p[i]) c = static_cast<char>(0x20 + k);
    s.push_back(c);
  }
  return s;
}

}  // namespace zte
