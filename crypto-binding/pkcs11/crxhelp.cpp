// Small services over the crypto API that the keystore and the operations share, and the
// time and GUID texts.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "crypto-binding/pkcs11/token.h"

namespace tok {

void wipe(void* p, size_t n) {
  if (p == nullptr || n == 0) return;
  explicit_bzero(p, n);   // not optimised away
}

void wipeBytes(Bytes& b) {
  wipe(b.data(), b.size());
  b.clear();
}

void timeText(char out[26]) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t now = time(nullptr);
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  gmtime_r(&now, &tm);
  const char* day = tm.tm_wday >= 0 && tm.tm_wday < 7 ? days[tm.tm_wday] : "---";
  const char* month = tm.tm_mon >= 0 && tm.tm_mon < 12 ? months[tm.tm_mon] : "---";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %04d ", day, month, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec, tm.tm_year + 1900);
  std::memset(out, 0, 26);
  std::memcpy(out, buf, std::min<size_t>(std::strlen(buf), 25));
}

void guidText(const unsigned char g[16], char out[37]) {
  std::snprintf(out, 37, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", g[0], g[1], g[2],
                g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

bool parseGuid(const char* text, unsigned char g[16]) {
  auto hexv = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int k = 0;
  for (int i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      continue;
    }
    const int hi = hexv(text[i]), lo = hexv(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    g[k++] = static_cast<unsigned char>(hi << 4 | lo);
    ++i;
  }
  return k == 16;
}

bool crxDigest(crxContext ctx, const char* name, std::initializer_list<Span> parts, Bytes* out) {
  if (ctx == nullptr) return false;
  const EVP_MD* md = CRX_EVP_get_digestbyname(ctx, name);
  if (md == nullptr) return false;
  EVP_MD_CTX* c = CRX_EVP_MD_CTX_new(ctx);
  if (c == nullptr) return false;
  bool ok = CRX_EVP_DigestInit(ctx, c, md) == 1;
  for (const Span& s : parts)
    if (ok && s.n > 0) ok = CRX_EVP_DigestUpdate(ctx, c, s.p, s.n) == 1;
  unsigned char buf[64];
  unsigned int len = 0;
  if (ok) ok = CRX_EVP_DigestFinal(ctx, c, buf, &len) == 1 && len <= sizeof buf;
  CRX_EVP_MD_CTX_free(ctx, c);
  if (ok) out->assign(buf, buf + len);
  wipe(buf, sizeof buf);
  return ok;
}

bool crxSha256(crxContext ctx, std::initializer_list<Span> parts, unsigned char out[32]) {
  Bytes d;
  if (!crxDigest(ctx, "SHA256", parts, &d) || d.size() != 32) return false;
  std::memcpy(out, d.data(), 32);
  wipeBytes(d);
  return true;
}

bool crxAes256Cbc(crxContext ctx, bool encrypt, const unsigned char key[32], const unsigned char iv[16],
                  const unsigned char* in, size_t len, Bytes* out) {
  if (ctx == nullptr || len > 1u << 30) return false;
  const EVP_CIPHER* cipher = CRX_EVP_get_cipherbyname(ctx, "AES-256-CBC");
  if (cipher == nullptr) return false;
  EVP_CIPHER_CTX* c = CRX_EVP_CIPHER_CTX_new(ctx);
  if (c == nullptr) return false;
  Bytes buf(len + 32);
  int n1 = 0, n2 = 0;
  bool ok = encrypt ? CRX_EVP_EncryptInit(ctx, c, cipher, key, iv) == 1 : CRX_EVP_DecryptInit(ctx, c, cipher, key, iv) == 1;
  if (ok)
    ok = encrypt ? CRX_EVP_EncryptUpdate(ctx, c, buf.data(), &n1, in, static_cast<int>(len)) == 1
                 : CRX_EVP_DecryptUpdate(ctx, c, buf.data(), &n1, in, static_cast<int>(len)) == 1;
  if (ok)
    ok = encrypt ? CRX_EVP_EncryptFinal(ctx, c, buf.data() + n1, &n2) == 1
                 : CRX_EVP_DecryptFinal(ctx, c, buf.data() + n1, &n2) == 1;
  CRX_EVP_CIPHER_CTX_free(ctx, c);
  if (ok) {
    buf.resize(static_cast<size_t>(n1 + n2));
    wipeBytes(*out);
    *out = std::move(buf);
  } else {
    wipeBytes(buf);
  }
  return ok;
}

bool crxRandom(crxContext ctx, unsigned char* out, size_t n) {
  if (ctx == nullptr) return false;
  while (n > 0) {
    const int chunk = n > (1u << 20) ? 1 << 20 : static_cast<int>(n);
    if (CRX_RAND_bytes(ctx, out, chunk) != 1) return false;
    out += chunk;
    n -= static_cast<size_t>(chunk);
  }
  return true;
}

}  // namespace tok
