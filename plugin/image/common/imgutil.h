// Small utilities the plug-ins keep for themselves: bounded text copies, big-endian
// numbers, the local time text and the API level check.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

// Copies at most size - 1 bytes of src and terminates dst; an unterminated source is
// cut at size - 1.  Null src gives an empty dst.
void imgStrCopy(char* dst, size_t size, const char* src);
// Length of text within a field of size bytes; size when unterminated.
size_t imgFieldLen(const char* text, size_t size);
// True when the field holds a terminating NUL within its size.
bool imgFieldTerminated(const char* text, size_t size);

inline void imgPutBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void imgPutBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void imgPutBE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}
inline uint16_t imgGetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t imgGetBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline uint64_t imgGetBE64(const uint8_t* p) {
  return (static_cast<uint64_t>(imgGetBE32(p)) << 32) | imgGetBE32(p + 4);
}

// The thread-safe local time and directory reading.  In a namespace of their own: the
// client's functions of the same names take the same arguments, and a program may hold both.
namespace img {
// The broken-down local time of secs (cleared when it cannot be had).
void psLocalTime(time_t secs, struct tm* out);
// The next entry of dir copied into entry, *result pointing to it (null at the end);
// 0, or the error of the read.
int psReadDir(DIR* dir, struct dirent* entry, struct dirent** result);
}  // namespace img

// Bytes of getCurTime's text with its NUL.
enum : size_t { IMG_CURTIME_LEN = 20 };
// The local time as "MM/DD/YYYY hh:mm:ss".
void getCurTime(char* text);
// The same for a given broken-down local time.
void imgFormatCurTime(char* text, int year, int month, int day, int hour, int minute, int second);

// 4107 when the API library's level (version*100 + release*10 + level) is below 711.
int16_t Check_API_Level();
// The level check on given numbers.
int16_t imgCheckApiLevel(unsigned version, unsigned release, unsigned level);
