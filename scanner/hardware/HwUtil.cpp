#include "scanner/hardware/HwUtil.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/sysinfo/sysinfo.h"

// ---- MD5 as RFC 1321 defines it

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Transform(uint32_t state[4], const unsigned char block[64]) {
  static const uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int S[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = block[4 * i] | (block[4 * i + 1] << 8) | (block[4 * i + 2] << 16) | (static_cast<uint32_t>(block[4 * i + 3]) << 24);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    int round = i / 16;
    if (round == 0) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (round == 1) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (round == 2) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + K[i] + x[g], S[round * 4 + i % 4]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void md5file_clear(MD5_CTX* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

void md5file_addn(MD5_CTX* ctx, const void* data, unsigned int length) {
  const unsigned char* in = static_cast<const unsigned char*>(data);
  unsigned int have = (ctx->count[0] >> 3) & 63;
  uint32_t bits = static_cast<uint32_t>(length) << 3;
  ctx->count[0] += bits;
  if (ctx->count[0] < bits) ++ctx->count[1];
  ctx->count[1] += static_cast<uint32_t>(length) >> 29;
  while (length > 0) {
    unsigned int take = 64 - have < length ? 64 - have : length;
    memcpy(ctx->buffer + have, in, take);
    have += take;
    in += take;
    length -= take;
    if (have == 64) {
      Transform(ctx->state, ctx->buffer);
      have = 0;
    }
  }
}

void md5file_add(MD5_CTX* ctx, int byte) {
  unsigned char b = static_cast<unsigned char>(byte);
  md5file_addn(ctx, &b, 1);
}

void md5file_hash(MD5_CTX* ctx, unsigned char digest[16]) {
  unsigned char length[8];
  for (int i = 0; i < 4; ++i) {
    length[i] = static_cast<unsigned char>(ctx->count[0] >> (8 * i));
    length[4 + i] = static_cast<unsigned char>(ctx->count[1] >> (8 * i));
  }
  unsigned int have = (ctx->count[0] >> 3) & 63;
  static const unsigned char pad[64] = {0x80};
  md5file_addn(ctx, pad, have < 56 ? 56 - have : 120 - have);
  md5file_addn(ctx, length, 8);
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<unsigned char>(ctx->state[i / 4] >> (8 * (i % 4)));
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

char* GetBootTimeUtmp() {
  long seconds = 0;
  if (!hostBootTime(seconds)) return nullptr;
  time_t t = static_cast<time_t>(seconds);
  char* text = ctime(&t);
  if (!text) return nullptr;
  if (char* nl = strchr(text, '\n')) *nl = 0;
  return text;
}
