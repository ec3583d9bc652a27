#include "scanner/fsscan/fscommon/DynamicBuffer.h"

#include <cwchar>

#include "scanner/probe/vt/vt.h"

unsigned stringToUTF8(DynamicBuffer<unsigned char>& buffer, const wchar_t* text) {
  size_t len = text ? wcslen(text) : 0;
  // A longer text would wrap the unsigned size and overrun the buffer.
  if (len > (0xFFFFFFFFu - 1) / 6) return 0;
  unsigned size = static_cast<unsigned>(6 * len + 1);
  if (!buffer.alloc(size, false)) return 0;
  return stringToUTF8(buffer.data(), size, text ? text : L"");
}
