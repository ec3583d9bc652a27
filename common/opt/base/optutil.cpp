// Small text helpers of the option code.
#include "common/opt/base/optutil.h"

#include <cstring>
#include <string_view>

#include "common/mem/zormem.h"
#include "common/ut/trace.h"

// Copies, duplicates, trims, upper-cases and joins plain C strings. The in-place helpers return
// the pointer they were given, null included, so their calls can be nested. The join is built on
// the bounded copy, so a result too long for the buffer is cut and still terminated.
void optCopyText(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) memmove(out, text, n);
  out[n] = '\0';
}

char* optStrDup(const char* text) {
  if (!text) text = "";
  size_t n = strlen(text) + 1;
  char* p = static_cast<char*>(zorMalloc(n, trSrcFile, __LINE__));
  if (p) memcpy(p, text, n);
  return p;
}

char* optTrim(char* text) {
  if (!text) return text;
  size_t n = strlen(text);
  while (n > 0 && optIsBlank(text[n - 1])) text[--n] = '\0';
  size_t i = 0;
  while (optIsBlank(text[i])) ++i;
  // The count takes in the terminator: for "  ab", n is 4 and i is 2, so 3 bytes move.
  if (i) memmove(text, text + i, n - i + 1);
  return text;
}

char* optUpper7(char* text) {
  for (char* p = text; p && *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return text;
}

void optBuildFullName(const char* dir, const char* name, const char* sep, char* out, size_t size) {
  if (!out || size == 0) return;
  std::string_view d = dir ? dir : "";
  optCopyText(out, size, dir);
  size_t n = strlen(out);
  if (n > 0 && sep && *sep && d.back() != sep[0] && n + 1 < size) {
    out[n++] = sep[0];
    out[n] = '\0';
  }
  if (name) optCopyText(out + n, size - n, name);
}
