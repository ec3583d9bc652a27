// FILELIST files of the restore-type commands: narrow files (a UTF-8 byte-order mark is
// skipped) and UTF-16 files with a byte-order mark.  Every line is read whole, however
// long; only its first kRestListLineMax - 1 bytes are kept, and a line that cannot give
// a name is reported and handed back empty, so one bad line never stops the list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/clc/clcglob.h"
#include "client/clc/zrcrest.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/string/tokutil.h"

namespace {

constexpr size_t kKeep = kRestListLineMax - 1;  // bytes of a name
constexpr unsigned kMsgLineTooLong = 14901;
constexpr unsigned kMsgLineBadChar = 14902;
constexpr unsigned kMsgLineOpenQuote = 14903;

enum LineFault { LINE_OK = 0, LINE_TOO_LONG, LINE_BAD_CHAR };

// One line as read: its bytes (UTF-8 for UTF-16 files) and the first fault met.
struct RawLine {
  std::string text;
  LineFault fault = LINE_OK;
  void add(const char* bytes, size_t n) {
    if (text.size() + n > kKeep) {
      if (fault == LINE_OK) fault = LINE_TOO_LONG;
      return;
    }
    text.append(bytes, n);
  }
  void bad() {
    if (fault == LINE_OK) fault = LINE_BAD_CHAR;
  }
};

// A narrow line; false at the end of the file.
bool readNarrow(FILE* fp, RawLine* line) {
  int ch = getc(fp);
  if (ch == EOF) return false;
  for (; ch != EOF && ch != '\n'; ch = getc(fp)) {
    if (ch == '\0') line->bad();
    const char b = static_cast<char>(ch);
    line->add(&b, 1);
  }
  return true;
}

// The next 16-bit unit in the file's byte order; false at the end (a lone last byte is
// a broken character).
bool readUnit(FILE* fp, bool bigEndian, unsigned* unit, RawLine* line) {
  const int a = getc(fp);
  if (a == EOF) return false;
  const int b = getc(fp);
  if (b == EOF) {
    line->bad();
    return false;
  }
  *unit = bigEndian ? (static_cast<unsigned>(a) << 8 | static_cast<unsigned>(b))
                    : (static_cast<unsigned>(b) << 8 | static_cast<unsigned>(a));
  return true;
}

void addUtf8(RawLine* line, unsigned cp) {
  char b[4];
  size_t n;
  if (cp < 0x80) {
    b[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    b[0] = static_cast<char>(0xC0 | (cp >> 6));
    b[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (cp >> 12));
    b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<char>(0xF0 | (cp >> 18));
    b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  line->add(b, n);
}

// A UTF-16 line converted to UTF-8; false at the end of the file.
bool readWide(FILE* fp, bool bigEndian, RawLine* line) {
  unsigned u = 0;
  if (!readUnit(fp, bigEndian, &u, line)) return line->fault != LINE_OK;
  for (;;) {
    if (u == '\n') return true;
    if (u == 0) {
      line->bad();
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      unsigned low = 0;
      if (!readUnit(fp, bigEndian, &low, line)) {
        line->bad();
        return true;
      }
      if (low < 0xDC00 || low > 0xDFFF) {
        line->bad();
        u = low;  // the unit after a lone high half is read on its own
        continue;
      }
      addUtf8(line, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      line->bad();
    } else {
      addUtf8(line, u);
    }
    if (!readUnit(fp, bigEndian, &u, line)) return true;
  }
}

bool blankOrComment(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
  return i == s.size() || s[i] == '*';
}

const char* listName() { return zorcCB.fileList; }

}  // namespace

FILE* restFileListOpen(const char* name, int* isUnicode, int* encoding) {
  *isUnicode = 0;
  *encoding = REST_LIST_NARROW;
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE* fp = fdopen(fd, "r");
  if (!fp) {
    close(fd);
    return nullptr;
  }
  unsigned char mark[3] = {0, 0, 0};
  const size_t n = fread(mark, 1, sizeof mark, fp);
  long start = 0;
  if (n >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
    *isUnicode = 1;
    *encoding = REST_LIST_UTF16LE;
    start = 2;
  } else if (n >= 2 && mark[0] == 0xFE && mark[1] == 0xFF) {
    *isUnicode = 1;
    *encoding = REST_LIST_UTF16BE;
    start = 2;
  } else if (n == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
    *encoding = REST_LIST_UTF8BOM;
    start = 3;
  }
  if (fseek(fp, start, SEEK_SET) != 0) {
    fclose(fp);
    return nullptr;
  }
  return fp;
}

char* ReadNextFileEntry(FILE* fp, int isUnicode, int encoding, int* lineNo, char* out) {
  clientOptions* o = optGetThreadOptionP();
  const bool literal = o && o->quotesAreLiteral == 1;
  for (;;) {
    RawLine line;
    const bool more = isUnicode ? readWide(fp, encoding == REST_LIST_UTF16BE, &line) : readNarrow(fp, &line);
    if (!more) return nullptr;
    ++*lineNo;
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    if (line.fault == LINE_OK && blankOrComment(line.text)) continue;
    if (line.fault == LINE_TOO_LONG && blankOrComment(line.text)) continue;
    out[0] = '\0';
    if (line.fault == LINE_TOO_LONG) {
      nlfprintf(stderr, kMsgLineTooLong, *lineNo, listName(), static_cast<int>(kKeep));
      return out;
    }
    if (line.fault == LINE_BAD_CHAR) {
      nlfprintf(stderr, kMsgLineBadChar, *lineNo, listName());
      return out;
    }
    if (literal) {
      memcpy(out, line.text.c_str(), line.text.size() + 1);
      return out;
    }
    char token[kQuotedTokenMax + 1];
    char* cursor = line.text.data();
    if (GetQuotedToken(&cursor, token) != 0) {
      nlfprintf(stderr, kMsgLineOpenQuote, *lineNo, listName());
      return out;
    }
    snprintf(out, kRestListLineMax, "%s", token);
    return out;
  }
}
