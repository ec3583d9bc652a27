/*
 * Thin wrappers that turn null pointers, unterminated fields and failed system calls into fixed,
 * checkable results. imgStrCopy measures its source with imgFieldLen, and getCurTime chains
 * img::psLocalTime into imgFormatCurTime. Nothing is kept between calls.
 */
#include "plugin/image/common/imgutil.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "api/zorapi.h"
#include "plugin/image/common/imgrc.h"

void imgStrCopy(char* dst, size_t size, const char* src) {
  if (dst == nullptr || size == 0) return;
  // Capping at size - 1 leaves room for the NUL: "abcdef" into 4 bytes gives n = 3 and dst[3] =
  // '\0'.
  size_t n = src == nullptr ? 0 : imgFieldLen(src, size - 1);
  if (n > 0) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

size_t imgFieldLen(const char* text, size_t size) {
  if (text == nullptr) return 0;
  const void* nul = std::memchr(text, '\0', size);
  return nul == nullptr ? size : static_cast<size_t>(static_cast<const char*>(nul) - text);
}

bool imgFieldTerminated(const char* text, size_t size) {
  return text != nullptr && std::memchr(text, '\0', size) != nullptr;
}

void imgFormatCurTime(char* text, int year, int month, int day, int hour, int minute, int second) {
  // Clamping to two digits, and the year to four, keeps the text at 19 characters, which with the
  // NUL fills IMG_CURTIME_LEN.
  auto two = [](int v) { return static_cast<unsigned>(v < 0 ? 0 : v % 100); };
  unsigned y = static_cast<unsigned>(year < 0 ? 0 : year % 10000);
  std::snprintf(text, IMG_CURTIME_LEN, "%02u/%02u/%04u %02u:%02u:%02u", two(month), two(day), y, two(hour),
                two(minute), two(second));
}

void img::psLocalTime(time_t secs, struct tm* out) {
  if (localtime_r(&secs, out) == nullptr) std::memset(out, 0, sizeof *out);
}

int img::psReadDir(DIR* dir, struct dirent* entry, struct dirent** result) {
  *result = nullptr;
  if (dir == nullptr || entry == nullptr) return EINVAL;
  // A stream read by one thread at a time: the entry is copied out, as the reentrant
  // form does, and only the record's own bytes (a short name's record ends early).
  errno = 0;
  const struct dirent* d = readdir(dir);
  // Null means the end or a failure; errno, cleared before the call, tells them apart, so the end
  // returns 0.
  if (d == nullptr) return errno;
  std::memcpy(entry, d, offsetof(struct dirent, d_name) + strnlen(d->d_name, sizeof entry->d_name - 1) + 1);
  entry->d_name[sizeof entry->d_name - 1] = '\0';
  *result = entry;
  return 0;
}

void getCurTime(char* text) {
  struct tm tm {};
  img::psLocalTime(time(nullptr), &tm);
  // tm counts years from 1900 and months from 0.
  imgFormatCurTime(text, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int16_t imgCheckApiLevel(unsigned version, unsigned release, unsigned level) {
  // 7, 1, 0 gives 710 and is refused; 7, 1, 1 gives 711 and passes.
  return version * 100 + release * 10 + level < 711 ? IMG_RC_API_LEVEL : 0;
}

int16_t Check_API_Level() {
  kvtApiVersionEx v{};
  v.stVersion = kvtApiVersionExVersion;
  kvtQueryApiVersionEx(&v);
  return imgCheckApiLevel(v.version, v.release, v.level);
}
