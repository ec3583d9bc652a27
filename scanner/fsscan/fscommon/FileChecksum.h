// Checksums of a file's contents, MD5 signatures of strings and the hash black box (sets
// of known checksums a file must hit).
#pragma once

#include <cstdint>
#include <vector>

// An MD5 digest, 16 bytes in digest order.
struct u_int128 {
  unsigned char b[16];
  bool operator==(const u_int128& o) const;
};
static_assert(sizeof(u_int128) == 16, "u_int128 layout");

enum FsChecksumFlags : unsigned {
  FS_CHECKSUM_CRC32 = 1,  // CRC-32 of the whole file
  FS_CHECKSUM_Q32 = 2,    // CRC-32 of the first 1024 bytes
  FS_CHECKSUM_MD5 = 4,
};

struct FileChecksumInfo {
  bool valid = false;    // set at the start of a computation, cleared when the file cannot be read
  unsigned flags = 0;    // FsChecksumFlags requested
  uint32_t crc32 = 0;
  uint32_t q32 = 0;
  u_int128 md5 = {};
  void showMD5() const {}
};

// 0, or -1 (valid cleared, values kept) when path is not a regular file that opens.  The
// file is opened without following a link and without waiting (a FIFO never blocks).
int computeFileChecksumInfo(FileChecksumInfo& record, const char* path);
// The same within a time budget of budgetMs milliseconds from start (getTickCount): a file
// still being read when it is used up (a file of /proc that reads for ever) ends with
// FS_CHECKSUM_TIMED_OUT, valid cleared.
enum { FS_CHECKSUM_TIMED_OUT = -2 };
int computeFileChecksumInfo(FileChecksumInfo& record, const char* path, uint32_t start, int budgetMs);

// Hex forms: 32 lowercase digits and a terminator; the readers take up to 32 digits of
// either case (bytes not reached, and digits that are not hex, count as zero).
u_int128 char2md5(const char* text);
u_int128 wchar_t2md5(const wchar_t* text);
void md52char(const u_int128& value, char out[33]);
void md52wchar_t(const u_int128& value, wchar_t out[33]);

// MD5 texts (md5_tostr form) of byte sequences; out holds 33 bytes.
void getStringSignature_MD5(char* out, const char* text);
// prefix, name and size ("%d"), each followed by padding zero bytes (at most 1024).
void getFileSignature_MD5(char* out, const char* prefix, const char* name, int size, int padding);
void getHeaderSignature_MD5(char* out, const char* a, const char* b, const char* c);
// Wide forms: the texts as UTF-8.
void getStringSignature_MD5(char* out, const wchar_t* text);
void getFileSignature_MD5(char* out, const wchar_t* prefix, const wchar_t* name, int size, int padding);
void getHeaderSignature_MD5(char* out, const wchar_t* a, const wchar_t* b, const wchar_t* c);

class FileHashBlackBox {
 public:
  void insert_crc32(unsigned value);
  void insert_q32(unsigned value);
  void insert_md5(const u_int128& value);
  // Whether one of the record's requested checksums is known.
  bool find(const FileChecksumInfo& record) const;
  bool empty() const { return count_ == 0; }
  int size() const { return count_; }

 private:
  std::vector<uint32_t> crc32_;
  std::vector<uint32_t> q32_;
  std::vector<u_int128> md5_;
  int count_ = 0;
};
