// Feeds arbitrary file lists to the file-list line reader and its entry parsing.  The
// first byte chooses the options: bit 0 quotes are literal, bit 1 wildcards are literal,
// bit 2 the rest is UTF-16 (bit 3 big-endian) and goes through the decoder first.
// Every line read fits its buffer, and an accepted entry is never longer than its line.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ba/group/bafilelist.h"
#include "common/ut/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static const bool traceReady = [] {
    new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc);
    trSetNoStdout();
    return true;
  }();
  (void)traceReady;
  const int quotesLiteral = data[0] & 1, wildLiteral = (data[0] >> 1) & 1;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 4) {
    text = baFileListFromUtf16(data + 1, size - 1, (data[0] & 8) != 0);
    // At most four UTF-8 bytes for each two bytes in.
    if (text.size() > 2 * (size - 1) + 1) __builtin_trap();
  }
  FILE* f = fmemopen(text.data(), text.size() ? text.size() : 1, "r");
  if (!f) return 0;
  char line[BA_FILELIST_LINE_MAX + 1];
  char entry[BA_FILELIST_LINE_MAX + 1];
  int lines = 0;
  for (int i = 0; i < 4096; ++i) {
    const int rc = baReadFileListLine(f, line, &lines);
    if (rc == 121) break;
    if (strlen(line) > static_cast<size_t>(BA_FILELIST_LINE_MAX)) __builtin_trap();
    if (rc != 0) continue;
    if (baFileListEntry(line, quotesLiteral, wildLiteral, entry) == 0 && strlen(entry) > strlen(line))
      __builtin_trap();
  }
  fclose(f);
  return 0;
}
