// Process-level print helpers.
#include "common/ut/pkprint.h"

#include <cwchar>

#include "common/mem/zormem.h"

int pkPrintf(uint32_t, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = std::vprintf(format, ap);
  va_end(ap);
  std::fflush(stdout);
  return n;
}

int pkSprintf(uint32_t, char* buffer, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = std::vsprintf(buffer, format, ap);
  va_end(ap);
  return n;
}

int pkVsprintf(uint32_t, char* buffer, const char* format, va_list ap) { return std::vsprintf(buffer, format, ap); }

int pkFprintf(uint32_t, FILE* stream, const char* format, ...) {
  if (stream == nullptr) return -1;
  va_list ap;
  va_start(ap, format);
  const int n = std::vfprintf(stream, format, ap);
  va_end(ap);
  return n;
}

int pkFputs(const char* text, FILE* stream) { return std::fputs(text, stream); }

int pkFputs(const wchar_t* text, FILE* stream) { return std::fputws(text, stream); }

char* pkFgets(char* buffer, int size, FILE* stream) { return std::fgets(buffer, size, stream); }

wchar_t* pkFgets(wchar_t* buffer, int size, FILE* stream) { return std::fgetws(buffer, size, stream); }

wchar_t* scanstr(uint32_t mask, const wchar_t* format) {
  if (format == nullptr) return nullptr;
  const size_t len = std::wcslen(format);
  // One insertion per mask bit at most.
  auto* out = static_cast<wchar_t*>(zorMalloc((len + 32 + 1) * sizeof(wchar_t), __FILE_NAME__, __LINE__));
  if (out == nullptr) return nullptr;
  static const wchar_t kConversions[] = L"cdeEfgGinopsuxX%";
  size_t o = 0;
  unsigned bit = 0;
  for (size_t i = 0; i < len; ++i) {
    out[o++] = format[i];
    if (format[i] != L'%') continue;
    size_t j = i + 1;
    while (j < len && std::wcschr(kConversions, format[j]) == nullptr) out[o++] = format[j++];
    if (j == len) break;  // a "%" without conversion character: copied as it is
    const bool wide = bit < 32 && ((mask >> bit) & 1u) != 0;
    ++bit;
    if (wide && (format[j] == L's' || format[j] == L'c')) out[o++] = L'l';
    out[o++] = format[j];
    i = j;
  }
  out[o] = L'\0';
  return out;
}
