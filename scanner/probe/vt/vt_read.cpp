// The dump reader: line stream, header and node parser.
#include <cassert>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "scanner/probe/vt/vt.h"

namespace {

constexpr unsigned kHeaderSize = 256;
constexpr unsigned kLineSize = 102400;

// Parse statuses.
constexpr int kBadStart = -1;
constexpr int kNoOpenNode = -4;
constexpr int kBadValueLine = -5;
constexpr int kBadType = -6;
constexpr int kBadEncoded = -9;

const char* vtSkipDigits(const char* p) {
  while (*p >= '0' && *p <= '9') ++p;
  return p;
}

const char* vtSkipSpaces(const char* p) {
  while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Ends the text at its first line feed or carriage return, or before the first byte
// sequence that is no character of the current locale.
void vtCutLine(char* s) {
  mbstate_t st{};
  size_t left = strlen(s);
  char* p = s;
  while (*p) {
    if (*p == '\n' || *p == '\r') break;
    size_t n = mbrtowc(nullptr, p, left, &st);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) break;
    p += n;
    left -= n;
  }
  *p = '\0';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "count,hex": the decoded bytes (with a terminating zero) and their count; count 0 or
// less gives no buffer and 0.  False when the comma or digits are missing.
bool vtDecodeHex(const char* text, unsigned char** bytes, int* count) {
  *bytes = nullptr;
  *count = 0;
  const char* comma = strchr(text, ',');
  if (!comma) return false;
  int n = atoi(text);
  if (n <= 0) return true;
  const char* hex = comma + 1;
  // The line is shorter than any count that would not fit it.
  size_t digits = 0;
  while (digits / 2 < static_cast<size_t>(n) && hexDigit(hex[digits]) >= 0) ++digits;
  if (digits < 2 * static_cast<size_t>(n)) return false;
  unsigned char* b = static_cast<unsigned char*>(malloc(static_cast<size_t>(n) + 1));
  if (!b) return false;
  for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(hexDigit(hex[2 * i]) << 4 | hexDigit(hex[2 * i + 1]));
  b[n] = 0;
  *bytes = b;
  *count = n;
  return true;
}

// A value line "name:T=text" for the current node; 0 or a parse status.
int parseValue(char* line, VtNode* node) {
  char* colon = strchr(line, ':');
  char* eq = strchr(line, '=');
  if (!colon || !eq || eq != colon + 2) return kBadValueLine;
  char type = colon[1];
  *colon = '\0';
  vtCutLine(line);
  char* text = eq + 1;
  VtVariant* v = nullptr;
  switch (type) {
    case 'i':
      vtCutLine(text);
      v = VtVariant::makeInt(line, atoi(text));
      break;
    case 's':
      vtCutLine(text);
      v = VtVariant::makeString(line, text);
      break;
    case 'f':
      vtCutLine(text);
      v = VtVariant::makeDouble(line, atof(text));
      break;
    case 'd':
    case 'u': {
      unsigned char* bytes;
      int n;
      if (!vtDecodeHex(text, &bytes, &n)) return kBadEncoded;
      if (type == 'd') {
        v = new VtVariant;
        v->name = vtStrDup(line);
        v->type = VT_BYTES;
        v->value.d = bytes;
        v->length = n;
      } else {
        wchar_t* w = static_cast<wchar_t*>(malloc((static_cast<size_t>(n) + 1) * sizeof(wchar_t)));
        if (w) {
          w[0] = 0;
          if (bytes) utf8ToWideChar(w, static_cast<unsigned>(n) + 1, bytes);
        }
        free(bytes);
        v = new VtVariant;
        v->name = vtStrDup(line);
        v->type = VT_WSTRING;
        v->value.u = w;
      }
      break;
    }
    default:
      return kBadType;
  }
  if (!v->name) {
    delete v;
    return kBadValueLine;
  }
  node->addValue(v);
  return 0;
}

}  // namespace

VtILineStream::VtILineStream(VtIStream* s) : in(s), buffer(static_cast<char*>(malloc(kBufferSize + 1))) {
  if (buffer) buffer[0] = 0;
}

VtILineStream::~VtILineStream() { free(buffer); }

char* VtILineStream::get_next_line() {
  if (!buffer) return nullptr;
  unsigned i = pos + scanned_ < count ? pos + scanned_ : count;
  for (; i < count; ++i) {
    if (buffer[i] == '\r') {
      buffer[i] = 0;
    } else if (buffer[i] == '\n') {
      buffer[i] = 0;
      char* line = buffer + pos;
      pos = i + 1;
      scanned_ = 0;
      return line;
    }
  }
  scanned_ = count - pos;
  return nullptr;
}

char* VtILineStream::getline(char* dst, unsigned size) {
  if (!buffer || !dst || size == 0) return nullptr;
  char* line = get_next_line();
  if (!line) {
    memmove(buffer, buffer + pos, count - pos);
    count -= pos;
    pos = 0;
    buffer[count] = 0;
    while (!line && !eof) {
      int n = in ? in->read(buffer + count, kBufferSize - count) : 0;
      if (n <= 0) {
        eof = true;
      } else {
        count += static_cast<unsigned>(n);
        buffer[count] = 0;
      }
      line = get_next_line();
    }
    if (!line) {
      if (count == 0) return nullptr;
      buffer[count] = 0;
      line = buffer;
      pos = count = 0;
      scanned_ = 0;
    }
  }
  size_t len = strlen(line);
  if (len > size - 1) len = size - 1;
  memcpy(dst, line, len);
  dst[len] = '\0';
  return dst;
}

int vtParseNodeDump(VtILineStream* lines, VtNode* root) {
  assert(root != 0);
  VtNode* stack[kVtMaxOpenNodes];
  int depth = 0;
  VtNode* current = root;
  int status = 0;
  char* line = static_cast<char*>(malloc(kLineSize));
  if (!line) return kBadStart;
  while (status == 0 && lines->getline(line, kLineSize)) {
    char* p = line;
    while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '(') {
      if (depth == kVtMaxOpenNodes) {
        status = kVtTooDeep;
        break;
      }
      vtCutLine(p + 1);
      stack[depth++] = current;
      current = new VtNode(p + 1);
    } else if (c == ')') {
      if (depth == 0) {
        status = kNoOpenNode;
        break;
      }
      VtNode* parent = stack[--depth];
      parent->addChild(current);
      current = parent;
    } else if (c == ';' || c == '\0') {
      continue;
    } else if (isalnum(c)) {
      status = parseValue(p, current);
    } else {
      status = kBadStart;
    }
  }
  free(line);
  // Nodes still open are dropped.
  while (depth > 0) {
    delete current;
    current = stack[--depth];
  }
  return status;
}

VtNode* vtParseNodeDump(VtILineStream* lines) {
  VtNode* root = new VtNode("");
  if (vtParseNodeDump(lines, root) != 0) {
    delete root;
    return nullptr;
  }
  return root;
}

VtExecInfo* vtParseProgramOutput(VtIStream* in) {
  VtExecInfo* info = new VtExecInfo;
  if (!in) return info;
  VtILineStream lines(in);
  char header[kHeaderSize];
  const char* line = nullptr;
  while ((line = lines.getline(header, sizeof header)) != nullptr && line[0] == ';') {
  }
  if (!line) return info;
  int major = atoi(line);
  const char* p = vtSkipDigits(line);
  int minor = -1;
  if (p[0] == '.' && p[1] >= '0' && p[1] <= '9') {
    minor = atoi(p + 1);
    p = vtSkipSpaces(vtSkipDigits(p + 1));
  }
  int result = -1;
  if (*p >= '0' && *p <= '9') {
    result = atoi(p);
    p = vtSkipSpaces(vtSkipDigits(p));
  }
  if (p == line || result < 0 || major <= 0 || minor < 0) return info;
  info->result = result;
  info->major = major;
  info->minor = minor;
  info->message = vtStrDup(p);
  info->root = vtParseNodeDump(&lines);
  return info;
}
