#include "common/ba/group/bafilelist.h"

#include <cstring>
#include <vector>

#include "common/opt/ie/matchx.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/ut/trace.h"
#include "common/string/tokutil.h"
#include "common/ut/svc/oper.h"
#include "common/ut/base/rc.h"

namespace {

bool blankOrComment(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
  return p == end || *p == '*';
}

bool hasWildcard(const char* s) {
  specialchars set{};
  mxSetSpecialChars(MX_SET_STANDARD, &set);
  for (; *s; ++s) {
    const int c = static_cast<unsigned char>(*s);
    if (c == set.matchOne || c == set.matchAny || c == set.classOpen) return true;
  }
  return false;
}

}  // namespace

std::string baFileListFromUtf16(const unsigned char* data, size_t size, bool bigEndian) {
  std::string out;
  out.reserve(size);
  auto unit = [&](size_t at) -> unsigned {
    return bigEndian ? (data[at] << 8u) | data[at + 1] : data[at] | (data[at + 1] << 8u);
  };
  auto put = [&out](unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  size_t at = 0;
  for (; at + 1 < size; at += 2) {
    const unsigned u = unit(at);
    if (u >= 0xD800 && u <= 0xDBFF && at + 3 < size) {
      const unsigned low = unit(at + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        at += 2;
        continue;
      }
    }
    // A lone surrogate does not decode: the line is refused like one holding a NUL.
    if (u >= 0xD800 && u <= 0xDFFF) out += '\0';
    else put(u);
  }
  if (at < size) out += '\0';
  return out;
}

FILE* baOpenFileList(const char* path) {
  if (!path) return nullptr;
  FILE* f = fopen(path, "r");
  if (!f) return nullptr;
  unsigned char mark[3] = {};
  const size_t got = fread(mark, 1, sizeof mark, f);
  const bool le = got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE;
  const bool be = got >= 2 && mark[0] == 0xFE && mark[1] == 0xFF;
  if (!le && !be) {
    const bool utf8 = got == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF;
    if (fseek(f, utf8 ? 3 : 0, SEEK_SET) != 0) {
      fclose(f);
      return nullptr;
    }
    return f;
  }
  // The decoded copy goes to an unnamed temporary file, read like a narrow list.
  std::string wide;
  if (got > 2) wide.push_back(static_cast<char>(mark[2]));
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) wide.append(buf, n);
  const bool readFailed = ferror(f) != 0;
  fclose(f);
  if (readFailed) return nullptr;
  const std::string text =
      baFileListFromUtf16(reinterpret_cast<const unsigned char*>(wide.data()), wide.size(), be);
  FILE* copy = tmpfile();
  if (!copy) return nullptr;
  if (fwrite(text.data(), 1, text.size(), copy) != text.size() || fseek(copy, 0, SEEK_SET) != 0) {
    fclose(copy);
    return nullptr;
  }
  return copy;
}

int baReadFileListLine(FILE* list, char* line, int* lineCount, bool keepCr) {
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
      if (n < sizeof buf) buf[n++] = static_cast<char>(c);
      else tooLong = true;
    }
    if (!any && c == EOF) return RC_NO_MORE;
    if (lineCount) ++*lineCount;
    // A list written with CR-LF line ends would otherwise have every name queried with a
    // trailing CR, and match nothing.
    // With keepCr only the line feed ends a line, as in the option files' reader: a
    // carriage return goes only at the end of the file or where it alone would not fit.
    if (!tooLong && n > 0 && buf[n - 1] == '\r' && (!keepCr || c == EOF || n > kMax)) --n;
    line[0] = '\0';
    if (tooLong || n > kMax) return RC_PATH_TOO_LONG;
    // A name cut at a NUL byte would be another name than the list holds.
    if (nul) return BA_RC_ENTRY_REFUSED;
    memcpy(line, buf, n);
    line[n] = '\0';
    if (!blankOrComment(line, line + n)) return 0;
    if (c == EOF) return RC_NO_MORE;
  }
}

int baFileListEntry(const char* line, int quotesAreLiteral, int wildcardsAreLiteral, char* entry) {
  if (!line || !entry) return RC_INVALID_PARM;
  entry[0] = '\0';
  const size_t len = strlen(line);
  if (len > static_cast<size_t>(BA_FILELIST_LINE_MAX)) return RC_PATH_TOO_LONG;
  if (quotesAreLiteral) {
    memcpy(entry, line, len + 1);
  } else {
    // A token may take the whole line: the list's limit, not the shorter one of other
    // callers of the token reader.
    std::vector<char> copy(line, line + len + 1), token(BA_FILELIST_LINE_MAX + 1);
    char* cursor = copy.data();
    const int rc = GetQuotedToken(&cursor, token.data(), BA_FILELIST_LINE_MAX);
    if (rc == RC_TOKEN_TOO_LONG) return RC_PATH_TOO_LONG;
    if (rc != 0) return rc;
    memcpy(entry, token.data(), strlen(token.data()) + 1);
  }
  if (entry[0] == '\0') return BA_RC_ENTRY_REFUSED;
  // A refused entry stays in entry: its refusal names it.
  if (!wildcardsAreLiteral && hasWildcard(entry)) return BA_RC_ENTRY_REFUSED;
  return 0;
}

fileSpec_t* baFileListSpec(const char* entry, int* rc, int parseLite) {
  fileSpec_t* f = parseBackOperand(entry, rc, parseLite);
  if (f) f->literalNames = 1;
  return f;
}

namespace {

void logLeftEntry(const char* name) {
  char* text = nullptr;
  nlMessage(&text, 2105, name);
  if (!text) return;
  LogMsg(text);
  try {
    LogAuditMsg(text);
  } catch (int err) {
    TRACE_VA(TR_AUDIT, trSrcFile, __LINE__, "dumpFileListContent: audit log refused, errno %d\n", err);
  }
  ZORFREE(text);
}

}  // namespace

void dumpFileListContent(FILE* list, int, int, char* currentEntry) {
  const clientOptions* o = optGetThreadOptionP();
  if (!list || !o || !o->enhancedAuditLogging) return;
  if (currentEntry && *currentEntry) logLeftEntry(currentEntry);
  std::vector<char> line(BA_FILELIST_LINE_MAX + 2, '\0');
  int lines = 0;
  for (;;) {
    const int rc = baReadFileListLine(list, line.data(), &lines);
    if (rc == RC_NO_MORE) break;
    if (rc == 0) logLeftEntry(line.data());
  }
}
