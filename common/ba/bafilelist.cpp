/*
 * Reads a list of file names and turns its lines into file specifications. baReadFileListLine
 * hands out the next line that is neither blank nor a comment, baFileListEntry takes the quotes
 * off it and refuses wildcards unless told to take them literally, and baFileListSpec parses the
 * entry and marks its names as literal. They share no state: the caller carries the line and the
 * entry from one to the next. A refused line leaves an empty buffer, and reading can go on with
 * the line after it.
 */
#include "common/ba/bafilelist.h"

#include <cstring>
#include <vector>

#include "common/ba/matchx.h"
#include "common/filem/fmname.h"
#include "common/string/tokutil.h"
#include "common/ut/oper.h"
#include "common/ut/rc.h"

namespace {

bool blankOrComment(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
  return p == end || *p == '*';
}

bool hasWildcard(const char* s) {
  specialchars set{};
  mxSetSpecialChars(MX_SET_STANDARD, &set);
  for (; *s; ++s) {
    // Through unsigned char, a byte above 127 is compared as a positive number.
    const int c = static_cast<unsigned char>(*s);
    if (c == set.matchOne || c == set.matchAny || c == set.classOpen) return true;
  }
  return false;
}

}  // namespace

int baReadFileListLine(FILE* list, char* line, int* lineCount) {
  if (!list || !line) return RC_INVALID_PARM;
  constexpr size_t kMax = BA_FILELIST_LINE_MAX;
  for (;;) {
    // One byte more than a line may hold, so that a carriage return before the line
    // feed can still be told apart from a line that is too long.
    char buf[kMax + 2];
    size_t n = 0;
    bool tooLong = false, nul = false, any = false;
    int c;
    while ((c = getc(list)) != EOF && c != '\n') {
      any = true;
      if (c == '\0') nul = true;
      // What does not fit is still read to the end of the line, so the next call starts on a new
      // line and not in the middle of this one.
      if (n < sizeof buf) buf[n++] = static_cast<char>(c);
      else tooLong = true;
    }
    if (!any && c == EOF) return RC_NO_MORE;
    if (lineCount) ++*lineCount;
    if (!tooLong && n > 0 && buf[n - 1] == '\r') --n;
    line[0] = '\0';
    if (tooLong || n > kMax) return BA_RC_ENTRY_TOO_LONG;
    if (nul) return BA_RC_ENTRY_REFUSED;
    memcpy(line, buf, n);
    line[n] = '\0';
    if (!blankOrComment(line, line + n)) return 0;
    // A blank or comment line that ends the file without a line feed ends the list here.
    if (c == EOF) return RC_NO_MORE;
  }
}

int baFileListEntry(const char* line, int quotesAreLiteral, int wildcardsAreLiteral, char* entry) {
  if (!line || !entry) return RC_INVALID_PARM;
  entry[0] = '\0';
  const size_t len = strlen(line);
  if (len > static_cast<size_t>(BA_FILELIST_LINE_MAX)) return BA_RC_ENTRY_TOO_LONG;
  if (quotesAreLiteral) {
    memcpy(entry, line, len + 1);
  } else {
    // GetQuotedToken is given a writable copy and moves its cursor there, so the caller's line is
    // not touched.
    std::vector<char> copy(line, line + len + 1), token(kQuotedTokenMax + 1);
    char* cursor = copy.data();
    const int rc = GetQuotedToken(&cursor, token.data());
    if (rc == RC_TOKEN_TOO_LONG) return BA_RC_ENTRY_TOO_LONG;
    if (rc != 0) return rc;
    memcpy(entry, token.data(), strlen(token.data()) + 1);
  }
  if (entry[0] == '\0') return BA_RC_ENTRY_REFUSED;
  if (!wildcardsAreLiteral && hasWildcard(entry)) {
    entry[0] = '\0';
    return BA_RC_ENTRY_REFUSED;
  }
  return 0;
}

fileSpec_t* baFileListSpec(const char* entry, int* rc, int parseLite) {
  fileSpec_t* f = parseBackOperand(entry, rc, parseLite);
  if (f) f->literalNames = 1;
  return f;
}
