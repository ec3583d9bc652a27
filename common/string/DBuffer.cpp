// Narrow and wide character buffers of DString.
#include "common/string/DBuffer.h"

#include <climits>
#include <cstring>

#include "common/string/DStringUtils.h"
#include "common/string/strConv.h"

// Doubling keeps repeated growth cheap: n = 17 gives 32. Once another doubling would overflow int,
// n itself is returned, so the result is then no longer a power of two.
int DBuffer::calcNewCapacity(int n) {
  int cap = 16;
  while (cap < n) {
    if (cap > INT_MAX / 2) return n;
    cap *= 2;
  }
  return cap;
}

DBuffer& DBuffer::operator=(const DBuffer& src) {
  // Passing capacity - 1 with exact 0 copies the whole text and gives the target at least the
  // source's room: a source of capacity 32 holding "abc" asks for 32 characters. A source without
  // an array passes null and -1, which assign turns into an empty, terminated text.
  if (src.isChar())
    assign(static_cast<const char*>(src.data), src.capacity - 1, 0);
  else
    assign(static_cast<const wchar_t*>(src.data), src.capacity - 1, 0);
  return *this;
}

// ---- DCharBuffer -----------------------------------------------------------

DCharBuffer::~DCharBuffer() { delete[] getData(); }

void DCharBuffer::grow(int minCapacity, int keepContents) {
  if (capacity >= minCapacity) return;
  int cap = calcNewCapacity(minCapacity);
  // Allocated before the old array is deleted, so a throwing new leaves the buffer as it was.
  char* p = new char[static_cast<size_t>(cap)];
  if (keepContents && capacity > 0) memcpy(p, getData(), static_cast<size_t>(capacity));
  delete[] getData();
  data = p;
  capacity = cap;
}

DBuffer& DCharBuffer::assign(const char* text, int length, int exact) {
  if (!text) text = "";
  // Without exact, length is only a minimum: "abc" with 10 reserves 11 characters, rounded up to
  // 16. With exact, "abcdef" and 3 stores "abc".
  if (!exact || length == -1) {
    int len = static_cast<int>(strlen(text));
    if (len > length) length = len;
  }
  grow(length + 1, 0);
  char* d = getData();
  if (exact) {
    StrnCpy(d, text, static_cast<size_t>(length));
    d[length] = '\0';
  } else {
    StrCpy(d, text);
  }
  return *this;
}

DBuffer& DCharBuffer::assign(const wchar_t* text, int length, int exact) {
  if (!text) text = L"";
  if (!exact || length == -1) {
    long len = zorstr::narrowLen(text);
    if (len > length) length = static_cast<int>(len);
  }
  // If length is still negative here, this leaves room for the terminator.
  if (length < 0) length = 0;
  grow(length + 1, 0);
  char* d = getData();
  // Whole characters only and always terminated; a character without a
  // narrow form ends the text there.
  size_t cap = exact ? static_cast<size_t>(length) + 1 : static_cast<size_t>(capacity);
  zorstr::toNarrow(d, cap, text);
  return *this;
}

// ---- DWCharBuffer ----------------------------------------------------------

DWCharBuffer::~DWCharBuffer() { delete[] getData(); }

void DWCharBuffer::grow(int minCapacity, int keepContents) {
  if (capacity >= minCapacity) return;
  int cap = calcNewCapacity(minCapacity);
  wchar_t* p = new wchar_t[static_cast<size_t>(cap)];
  // wmemcpy counts wide characters, as capacity does, so no sizeof factor belongs here.
  if (keepContents && capacity > 0) wmemcpy(p, getData(), static_cast<size_t>(capacity));
  delete[] getData();
  data = p;
  capacity = cap;
}

DBuffer& DWCharBuffer::assign(const wchar_t* text, int length, int exact) {
  if (!text) text = L"";
  if (!exact || length == -1) {
    int len = static_cast<int>(wcslen(text));
    if (len > length) length = len;
  }
  // The old contents need not survive, since the copy below overwrites them from the start.
  grow(length + 1, 0);
  wchar_t* d = getData();
  if (exact) {
    StrnCpy(d, text, static_cast<size_t>(length));
    d[length] = L'\0';
  } else {
    StrCpy(d, text);
  }
  return *this;
}

DBuffer& DWCharBuffer::assign(const char* text, int length, int exact) {
  if (!text) text = "";
  if (!exact || length == -1) {
    int len = static_cast<int>(StrLenInChar(text));
    if (len > length) length = len;
  }
  if (length < 0) length = 0;
  grow(length + 1, 0);
  wchar_t* d = getData();
  // Exact limits the conversion to length characters plus the terminator, even when the array is
  // larger.
  size_t cap = exact ? static_cast<size_t>(length) + 1 : static_cast<size_t>(capacity);
  zorstr::toWide(d, cap, text);
  return *this;
}
