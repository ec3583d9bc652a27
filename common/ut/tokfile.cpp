// The token utilities' file forms, through the portable file and print helpers.
#include "common/ut/tokfile.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "common/string/DStringUtils.h"
#include "common/ut/pkfile.h"
#include "common/ut/pkprint.h"

char* utGetNextLine(char* buffer, unsigned long size, FILE* file, int* lineCount, int, int, int* tooLong) {
  if (tooLong) *tooLong = 0;
  if (!buffer || size < 1 || !file) return nullptr;
  int n = size > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(size);
  for (;;) {
    if (!pkFgets(buffer, n, file)) return nullptr;
    if (lineCount) ++*lineCount;
    size_t len = std::strlen(buffer);
    if (!tooLong && len > 0 && len + 1 == static_cast<size_t>(n) && buffer[len - 1] != '\n') {
      // The buffer is full: a line end right after it ends this line (read as a line of
      // its own, it would be counted and the counter would name the wrong line); anything
      // else is the start of the line's next piece.
      int c = getc(file);
      if (c != '\n' && c != EOF) ungetc(c, file);
    }
    if (tooLong && len > 0 && len + 1 == static_cast<size_t>(n) && buffer[len - 1] != '\n') {
      // The buffer is full: the line fits only when its end (a line feed, a carriage
      // return and a line feed, or the end of the file) comes next.
      int c = getc(file);
      if (c == '\r') {
        c = getc(file);
        if (c != '\n' && c != EOF) c = '\r';
      }
      if (c != '\n' && c != EOF) {
        int d = c;
        while (d != '\n' && d != EOF) d = getc(file);
        buffer[0] = '\0';
        if (tooLong) *tooLong = 1;
        return nullptr;
      }
    }
    if (len > 0 && buffer[len - 1] == '\n')
      buffer[len - 1] = '\0';
    else if (len > 0 && buffer[len - 1] == '\r')
      buffer[len - 1] = '\0';
    const char* p = buffer;
    while (*p != '\0' && IsSpace(*p) != 0) p = CharAdv(p);
    if (*p == '\0' || *p == '*') continue;
    return buffer;
  }
}

FILE* utFileOpen(const char* path, const char* mode, int* rc, const char*) {
  if (!path || !mode) return nullptr;
  FILE* f = pkFopen(path, mode);
  if (f && rc) *rc = 0;
  return f;
}

void PrintStr(FILE* file, const unsigned char* bytes, int count, int form) {
  if (count < 1 || !bytes) return;
  form = PrintStrForm(bytes, count, form);
  char cell[8];
  for (int i = 0; i < count; ++i) {
    PrintStrCell(cell, bytes, i, form);
    if (pkFprintf(0, file, "%s", cell) < 0) return;
  }
}
