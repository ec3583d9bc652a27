#include "scanner/hardware/HwUtil.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/hostroot/hostroot.h"
#include "platform/sysinfo/sysinfo.h"
#include "shared/guid/guidmd5.h"

// ---- MD5 through the shared digest, its state kept in the caller's context

namespace {

// The context as the shared digest holds it, and back (the bit count becomes a byte
// count and returns as bits, low word first).
GuidMd5 Shared(const MD5_CTX* ctx) {
  GuidMd5 g;
  memcpy(g.state, ctx->state, sizeof g.state);
  g.bytes = ((static_cast<uint64_t>(ctx->count[1]) << 32) | ctx->count[0]) >> 3;
  memcpy(g.block, ctx->buffer, sizeof g.block);
  return g;
}

void Keep(const GuidMd5& g, MD5_CTX* ctx) {
  memcpy(ctx->state, g.state, sizeof ctx->state);
  uint64_t bits = g.bytes << 3;
  ctx->count[0] = static_cast<uint32_t>(bits);
  ctx->count[1] = static_cast<uint32_t>(bits >> 32);
  memcpy(ctx->buffer, g.block, sizeof ctx->buffer);
}

}  // namespace

void md5file_clear(MD5_CTX* ctx) {
  GuidMd5 g;
  guidMd5Init(&g);
  memset(g.block, 0, sizeof g.block);
  Keep(g, ctx);
}

void md5file_addn(MD5_CTX* ctx, const void* data, unsigned int length) {
  GuidMd5 g = Shared(ctx);
  guidMd5Update(&g, data, length);
  Keep(g, ctx);
}

void md5file_add(MD5_CTX* ctx, int byte) {
  unsigned char b = static_cast<unsigned char>(byte);
  md5file_addn(ctx, &b, 1);
}

void md5file_hash(MD5_CTX* ctx, unsigned char digest[16]) {
  GuidMd5 g = Shared(ctx);
  guidMd5Final(&g, digest);
  memset(ctx, 0, sizeof *ctx);
}

void md5file_sprint_hash(MD5_CTX* ctx, char* text) {
  unsigned char digest[16];
  md5file_hash(ctx, digest);
  for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", digest[i]);
}

char* md5_checksum(const char* text) {
  if (!text || !*text) return nullptr;
  char* out = static_cast<char*>(malloc(36));
  if (!out) return nullptr;
  MD5_CTX ctx;
  md5file_clear(&ctx);
  md5file_addn(&ctx, text, static_cast<unsigned int>(strlen(text)));
  md5file_sprint_hash(&ctx, out);
  return out;
}

// ---- build time stamp, decimal text, boot time

namespace {

constexpr int MonthOf(const char* d) {
  const char* names = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (int m = 0; m < 12; ++m)
    if (names[3 * m] == d[0] && names[3 * m + 1] == d[1] && names[3 * m + 2] == d[2]) return m + 1;
  return 0;
}

struct DateText {
  char text[9];
};

// __DATE__ ("Mmm dd yyyy") as yy/mm/dd.
constexpr DateText Convert(const char* d) {
  int month = MonthOf(d);
  DateText t{};
  t.text[0] = d[9];
  t.text[1] = d[10];
  t.text[2] = '/';
  t.text[3] = static_cast<char>('0' + month / 10);
  t.text[4] = static_cast<char>('0' + month % 10);
  t.text[5] = '/';
  t.text[6] = d[4] == ' ' ? '0' : d[4];
  t.text[7] = d[5];
  t.text[8] = 0;
  return t;
}

constexpr DateText kBuilt = Convert(__DATE__);

}  // namespace

extern "C" {
const char BuildDate[9] = {kBuilt.text[0], kBuilt.text[1], kBuilt.text[2], kBuilt.text[3], kBuilt.text[4],
                           kBuilt.text[5], kBuilt.text[6], kBuilt.text[7], 0};
const char BuildTime[9] = __TIME__;
}

void formatBuildDate(const char* date, const char* time, char* out) {
  snprintf(out, 32, "20%s-%s.000000", date, time);
  if (strlen(out) > 16) {
    out[4] = out[7] = '-';
    out[13] = out[16] = '.';
  }
  out[31] = 0;
}

char* getBuildDate() {
  static char buffer[32];
  static bool made = false;
  if (!made) {
    formatBuildDate(BuildDate, BuildTime, buffer);
    made = true;
  }
  buffer[31] = 0;
  return buffer;
}

char* itoa(int value) {
  static char buffer[16];
  snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(value));
  return buffer;
}

namespace {

// ctime's text of seconds without its newline, or null.
char* bootText(long seconds) {
  time_t t = static_cast<time_t>(seconds);
  char* text = ctime(&t);
  if (!text) return nullptr;
  if (char* nl = strchr(text, '\n')) *nl = 0;
  return text;
}

// The first boot record (type 2 at offset 26, its time at offset 32) of the size bytes of
// a file of 36-byte records, read in one read; null when there is none or the read fails.
char* bootFromRecords(const std::string& file, off_t size) {
  if (size < 0) return nullptr;
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  unsigned char* bytes = static_cast<unsigned char*>(malloc(static_cast<size_t>(size) + 1));
  ssize_t got = bytes ? read(fd, bytes, static_cast<size_t>(size)) : -1;
  close(fd);
  char* text = nullptr;
  if (got == static_cast<ssize_t>(size)) {
    for (off_t at = 0; at + 36 <= size; at += 36) {
      int16_t type;
      memcpy(&type, bytes + at + 26, sizeof type);
      if (type != 2) continue;
      int32_t seconds;
      memcpy(&seconds, bytes + at + 32, sizeof seconds);
      text = bootText(seconds);
      break;
    }
  }
  free(bytes);
  return text;
}

}  // namespace

// The first boot record of "/var/adm/utmp".  A host without that file (this platform has
// no file of 36-byte records) answers from its own utmp in its C library's layout, else
// from the kernel's boot time: platform/sysinfo.
char* GetBootTimeUtmp() {
  const std::string file = hostroot::path("/var/adm/utmp");
  struct stat st;
  if (stat(file.c_str(), &st) == 0) return bootFromRecords(file, st.st_size);
  long seconds = 0;
  if (!hostBootTime(seconds)) return nullptr;
  return bootText(seconds);
}
