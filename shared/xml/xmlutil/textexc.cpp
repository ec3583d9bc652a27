// The library's exception: one formatted text of at most 254 characters.
#include <cstdarg>
#include <cstdio>

#include "shared/xml/xmlutil/xmlutil.h"

cTextException::cTextException(const char* format, ...) {
  szText[0] = '\0';
  if (format) {
    va_list ap;
    va_start(ap, format);
    // 255 bytes: at most 254 characters and the terminating zero.
    if (vsnprintf(szText, 255, format, ap) < 0) szText[0] = '\0';
    va_end(ap);
  }
  szText[255] = '\0';
}

cTextException::~cTextException() = default;

const char* cTextException::what() const noexcept { return szText; }
