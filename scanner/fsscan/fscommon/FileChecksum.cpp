/*
 * Reads a file once for the requested checksums, hashes strings to MD5 texts, converts digests to
 * and from hex, and looks a record's checksums up among known ones. The record's flags steer both
 * the computation and the lookup. The signature functions first join their parts into one byte
 * string, wide texts by way of UTF-8, and then hash it in one step.
 */
#include "scanner/fsscan/fscommon/FileChecksum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <limits>
#include <string>

#include "scanner/base/WideChar.h"
#include "scanner/fsscan/fscommon/Digests.h"
#include "scanner/fsscan/fscommon/DynamicBuffer.h"
#include "scanner/fsscan/fscommon/SysHelpers.h"

bool u_int128::operator==(const u_int128& o) const { return memcmp(b, o.b, sizeof b) == 0; }

int computeFileChecksumInfo(FileChecksumInfo& record, const char* path) {
  return computeFileChecksumInfo(record, path, getTickCount(), std::numeric_limits<int>::max());
}

// Without flags the record is valid and the path is not opened. After a failed open or a timeout
// the checksum fields keep their earlier values, so look at the result or at valid before using
// them.
int computeFileChecksumInfo(FileChecksumInfo& record, const char* path, uint32_t start, int budgetMs) {
  record.valid = true;
  if (!record.flags) return 0;
  int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC) : -1;
  struct stat st;
  // The type is taken from the open descriptor, so the file tested is the file read even if the
  // path is replaced meanwhile.
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    record.valid = false;
    return -1;
  }
  uint32_t crc, q32;
  md5_context md5;
  crc32_init(&crc);
  crc32_init(&q32);
  md5_init(&md5);
  // CRC32 and MD5 need the whole file; for Q32 alone one read of at most 1024 bytes is enough, and
  // the loop ends after it.
  const bool whole = record.flags & (FS_CHECKSUM_CRC32 | FS_CHECKSUM_MD5);
  unsigned char buf[4096];
  const size_t block = whole ? sizeof buf : 1024;
  bool first = true;
  // The budget is looked at every 256 blocks (1 MiB).
  unsigned blocks = 0;
  for (;;) {
    if ((++blocks & 255u) == 0 && static_cast<long long>(getTickCount() - start) >= budgetMs) {
      close(fd);
      record.valid = false;
      return FS_CHECKSUM_TIMED_OUT;
    }
    ssize_t n = read(fd, buf, block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (record.flags & FS_CHECKSUM_MD5) md5_update(&md5, buf, static_cast<unsigned>(n));
    if (record.flags & FS_CHECKSUM_CRC32) crc32_update(&crc, buf, static_cast<unsigned>(n));
    if (first && (record.flags & FS_CHECKSUM_Q32)) crc32_update(&q32, buf, static_cast<unsigned>(n < 1024 ? n : 1024));
    first = false;
    if (!whole) break;
  }
  close(fd);
  // All three are finished whatever was requested, so an unrequested field gets the checksum of no
  // input; find() tests the flags before it compares.
  crc32_final(&crc, &record.crc32);
  crc32_final(&q32, &record.q32);
  md5_final(&md5, record.md5.b);
  return 0;
}

namespace {

int hexValue(wint_t c) {
  if (c >= L'0' && c <= L'9') return static_cast<int>(c - L'0');
  if (c >= L'A' && c <= L'F') return static_cast<int>(c - L'A' + 10);
  if (c >= L'a' && c <= L'f') return static_cast<int>(c - L'a' + 10);
  return 0;
}

template <class Char>
u_int128 readHex(const Char* text) {
  u_int128 v = {};
  if (!text) return v;
  for (int i = 0; i < 32 && text[i]; ++i) {
    int d = hexValue(static_cast<wint_t>(text[i]));
    // An even index fills the high half of a byte and an odd one the low half: "a5f" gives 0xa5,
    // 0xf0 and then zeros.
    v.b[i / 2] = static_cast<unsigned char>(v.b[i / 2] | (i % 2 ? d : d << 4));
  }
  return v;
}

void md5Of(char* out, const std::string& bytes) {
  md5_context c;
  md5_init(&c);
  md5_update(&c, bytes.data(), static_cast<unsigned>(bytes.size()));
  unsigned char d[16];
  md5_final(&c, d);
  md5_tostr(out, d);
}

std::string utf8(const wchar_t* text) {
  if (!text) return std::string();
  DynamicBuffer<unsigned char> b;
  stringToUTF8(b, text);
  return b.data() ? std::string(reinterpret_cast<const char*>(b.data())) : std::string();
}

std::string fileSignatureBytes(const char* prefix, const std::string& name, int size, int padding) {
  if (padding > 1024) padding = 1024;
  const std::string pad(padding > 0 ? static_cast<size_t>(padding) : 0, '\0');
  std::string bytes;
  // A null prefix drops its padding as well, while an empty one still adds it. Prefix "ab", name
  // "c", size 5 and padding 2 give 10 bytes: ab, two zeros, c, two zeros, the digit 5, two zeros.
  if (prefix) bytes += std::string(prefix) + pad;
  char num[16];
  snprintf(num, sizeof num, "%d", size);
  bytes += name + pad + num + pad;
  return bytes;
}

}  // namespace

u_int128 char2md5(const char* text) { return readHex(text); }

u_int128 wchar_t2md5(const wchar_t* text) {
  if (!text) return u_int128{};
  std::wstring up;
  // The base library's upper-casing (ASCII only), as every wide form of the scanner uses.
  for (int i = 0; i < 32 && text[i]; ++i) up += corekit::towupper(text[i]);
  return readHex(up.c_str());
}

void md52char(const u_int128& value, char out[33]) { md5_tostr(out, value.b); }

void md52wchar_t(const u_int128& value, wchar_t out[33]) {
  char narrow[33];
  md5_tostr(narrow, value.b);
  for (int i = 0; i < 33; ++i) out[i] = static_cast<wchar_t>(narrow[i]);
}

void getStringSignature_MD5(char* out, const char* text) { md5Of(out, text ? text : ""); }

void getFileSignature_MD5(char* out, const char* prefix, const char* name, int size, int padding) {
  md5Of(out, fileSignatureBytes(prefix, name ? name : "", size, padding));
}

void getHeaderSignature_MD5(char* out, const char* a, const char* b, const char* c) {
  // No separator goes between the parts, so "ab" with "c" and "a" with "bc" give the same
  // signature.
  md5Of(out, std::string(a ? a : "") + (b ? b : "") + (c ? c : ""));
}

void getStringSignature_MD5(char* out, const wchar_t* text) { md5Of(out, utf8(text)); }

void getFileSignature_MD5(char* out, const wchar_t* prefix, const wchar_t* name, int size, int padding) {
  std::string p = utf8(prefix);
  // utf8() turns null into an empty string, so a null prefix is passed on as null to keep its
  // padding out.
  md5Of(out, fileSignatureBytes(prefix ? p.c_str() : nullptr, utf8(name), size, padding));
}

void getHeaderSignature_MD5(char* out, const wchar_t* a, const wchar_t* b, const wchar_t* c) {
  md5Of(out, utf8(a) + utf8(b) + utf8(c));
}

void FileHashBlackBox::insert_crc32(unsigned value) {
  crc32_.push_back(value);
  ++count_;
}

void FileHashBlackBox::insert_q32(unsigned value) {
  q32_.push_back(value);
  ++count_;
}

void FileHashBlackBox::insert_md5(const u_int128& value) {
  md5_.push_back(value);
  ++count_;
}

// One hit among the requested kinds is enough, and an empty box matches nothing.
bool FileHashBlackBox::find(const FileChecksumInfo& record) const {
  if ((record.flags & FS_CHECKSUM_CRC32))
    for (uint32_t v : crc32_)
      if (v == record.crc32) return true;
  if ((record.flags & FS_CHECKSUM_Q32))
    for (uint32_t v : q32_)
      if (v == record.q32) return true;
  if ((record.flags & FS_CHECKSUM_MD5))
    for (const u_int128& v : md5_)
      if (v == record.md5) return true;
  return false;
}
