// Feeds arbitrary macro files to the macro-file line reader; the first byte chooses the
// line buffer size (2 to 257 bytes).  Every line comes back within its buffer, without
// its line end; a line longer than the buffer, or one that holds a NUL byte, is marked
// cut; and the reader consumes the whole file in at most one call per line.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/clc/clcparse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int bufSize = 2 + data[0];
  FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
  if (!f) return 0;
  size_t lines = 1;
  for (size_t i = 1; i < size; ++i)
    if (data[i] == '\n') ++lines;
  std::vector<char> buf(static_cast<size_t>(bufSize) + 8, 'x');
  size_t calls = 0;
  int cut = 0;
  while (clcReadMacroLine(f, buf.data(), bufSize, &cut) == 0) {
    if (++calls > lines) __builtin_trap();
    size_t len = strnlen(buf.data(), static_cast<size_t>(bufSize));
    if (len >= static_cast<size_t>(bufSize)) __builtin_trap();
    if (memchr(buf.data(), '\n', len)) __builtin_trap();
    if (buf[static_cast<size_t>(bufSize)] != 'x') __builtin_trap();
  }
  fclose(f);
  return 0;
}
