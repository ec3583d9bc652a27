// The properties reader: a state machine over the file's bytes, storing each property in
// a property list or, cut at the last "." of its key, in the log manager.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "scanner/logging/kivo/src/CCgI18Msg.h"
#include "scanner/logging/kivo/src/CCgLogManager.h"
#include "scanner/logging/kivo/src/CCgMessages.h"
#include "scanner/logging/kivo/src/CCgToolkit.h"
#include "scanner/logging/kivo/src/CxReport.h"
#include "scanner/logging/kivo/src/CxStringBuff.h"
#include "scanner/logging/kivo/src/util/CxFile.h"
#include "scanner/logging/kivo/src/util/CxPropList.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

// The order carries meaning: ccgDoReadProps reads on while the state lies between kLineStart and
// kHex4, so a new reading state belongs inside that range and the two final states stay after it.
enum State {
  kLineStart = 1,
  kLeadingBlanks,
  kComment,
  kKey,
  kKeyEscape,
  kBlanksAfterKey,
  kAfterSeparator,
  kValue,
  kValueEscape,
  kContinued,
  kHex1,
  kHex2,
  kHex3,
  kHex4,
  kEnd,
  kError,
};

bool Blank(int c) { return c == '\t' || c == '\v' || c == '\f' || c == ' '; }
bool LineEnd(int c) { return c == '\n' || c == '\r'; }
bool Comment(int c) { return c == '!' || c == '#'; }
bool Separator(int c) { return c == '=' || c == ':'; }

int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Both buffers belong to the reader and are discarded with it, on the error paths too; the list is
// borrowed.
struct Reader {
  CxPropList* list;
  CxStringBuff key{};
  CxStringBuff value{};
  int32_t codePoint = 0;

  ~Reader() {
    CxStringBuffDiscard(&key);
    CxStringBuffDiscard(&value);
  }

  const char* KeyText() const { return key.text ? key.text : ""; }
  const char* ValueText() const { return value.text ? value.text : ""; }

  // Without a list, "a.b.level" with "5" sets the property "level" of the configuration "a.b". A
  // key without a dot, or whose last dot is its first character (".level") or its last ("a."), is
  // refused, which ends the read. With a list the whole key is kept and needs no dot.
  bool Store() {
    if (list) return CxPropListPutStr(list, KeyText(), ValueText());
    const char* k = KeyText();
    const char* dot = strrchr(k, '.');
    if (!dot || dot == k || !dot[1]) return false;
    std::string cfg(k, (size_t)(dot - k));
    return ccgLogMgrAddCfgFromFile(cfg.c_str(), dot + 1, ValueText());
  }

  // A character that cannot be added ends the read, so a property with a piece missing is not
  // stored.
  State Append(CxStringBuff* b, char c, State next) { return CxStringBuffAppendChar(b, c) ? next : kError; }

  State BadEscape() {
    CCgI18Msg* m = ccgIntlAllocI18Msg(CCG_CATALOGUE, CCG_CATALOGUE_SET, kCcgMsgBadEscape.key, kCcgMsgBadEscape.text);
    ccgIntlAddI18MsgParmString(m, KeyText());
    char* text = ccgIntlBindI18Msg(m);
    ccgI18PrintUTF8AsLocal(stderr, text ? text : kCcgMsgBadEscape.text);
    fputs("\n", stderr);
    TosMemoryFree(text);
    ccgIntlFreeI18Msg(m);
    return kError;
  }

  State Hex(int c, int32_t weight, State next) {
    int d = HexDigit(c);
    if (d < 0) return kError;
    codePoint += d * weight;
    if (next != kValue) return next;
    return CxStringBuffAppendUTF32Char(&value, (uint32_t)codePoint) ? kValue : kError;
  }

  State Step(State s, int c) {
    switch (s) {
      case kLineStart:
        CxStringBuffRestart(&key);
        CxStringBuffRestart(&value);
        if (Blank(c)) return kLeadingBlanks;
        if (Comment(c)) return kComment;
        if (LineEnd(c)) return kLineStart;
        return Append(&key, (char)c, kKey);
      case kLeadingBlanks:
        if (Blank(c)) return kLeadingBlanks;
        if (Comment(c)) return kComment;
        if (LineEnd(c)) return kLineStart;
        if (Separator(c)) return kError;
        return Append(&key, (char)c, kKey);
      case kComment:
        return LineEnd(c) ? kLineStart : kComment;
      case kKey:
        if (c == '\\') return kKeyEscape;
        if (Blank(c)) return kBlanksAfterKey;
        if (Separator(c)) return kAfterSeparator;
        if (LineEnd(c)) return kError;
        return Append(&key, (char)c, kKey);
      case kKeyEscape:
        // The backslash itself is dropped: "a\=b" gives the key "a=b". Other characters cannot be
        // escaped in a key.
        if (c == '\\' || Blank(c) || Separator(c)) return Append(&key, (char)c, kKey);
        return kError;
      case kBlanksAfterKey:
        if (Blank(c)) return kBlanksAfterKey;
        // The separator is optional after blanks: "key value" and "key = value" store the same
        // pair.
        if (Separator(c)) return kAfterSeparator;
        if (c == '\\') return kValueEscape;
        if (LineEnd(c)) return kError;
        return Append(&value, (char)c, kValue);
      case kAfterSeparator:
        if (Blank(c)) return kAfterSeparator;
        // "key=" directly before a line end is valid and stores an empty value.
        if (LineEnd(c)) return Store() ? kLineStart : kError;
        if (c == '\\') return kValueEscape;
        return Append(&value, (char)c, kValue);
      case kValue:
        if (c == '\\') return kValueEscape;
        // Blanks before the line end have already been appended by then, so they remain part of
        // the value.
        if (LineEnd(c)) return Store() ? kLineStart : kError;
        return Append(&value, (char)c, kValue);
      case kValueEscape:
        if (Blank(c) || c == '"' || c == '\'' || c == '\\') return Append(&value, (char)c, kValue);
        if (LineEnd(c)) return kContinued;
        if (c == 'U' || c == 'u') {
          // Hex only adds to the sum, so a second escape in the same value must start again from
          // zero.
          codePoint = 0;
          return kHex1;
        }
        return BadEscape();
      // Leading blanks of a continuation line are dropped: "a=1,\" followed by "   2" gives "1,2".
      // A continuation line of blanks alone ends the value and stores it.
      case kContinued:
        if (c == '\\') return kValueEscape;
        if (Blank(c)) return kContinued;
        if (LineEnd(c)) return Store() ? kLineStart : kError;
        return Append(&value, (char)c, kValue);
      case kHex1: return Hex(c, 4096, kHex2);
      case kHex2: return Hex(c, 256, kHex3);
      case kHex3: return Hex(c, 16, kHex4);
      case kHex4: return Hex(c, 1, kValue);
      default: return kError;
    }
  }
};

}  // namespace

// With a null list the properties go to the shared log manager, so the caller must hold the API
// lock. A false result undoes nothing: properties stored before the bad line stay.
bool ccgDoReadProps(const char* path, CxPropList* list) {
  int fd = -1;
  CxStatus s = CxFileOpen(&fd, path, O_RDONLY);
  if (!CxStatusIsOK(s)) {
    CCgReportPlatformErr(s.kind, s.code);
    return false;
  }
  Reader r;
  r.list = list;
  State state = kLineStart;
  int previous = 0;
  char buffer[4096];
  int32_t have = 0, at = 0;
  while (state >= kLineStart && state <= kHex4) {
    if (at == have) {
      s = CxFileRead(&fd, buffer, sizeof buffer, &have);
      at = 0;
      if (!CxStatusIsOK(s)) {
        CCgReportPlatformErr(s.kind, s.code);
        state = kError;
        break;
      }
      if (have == 0) {  // the end: a last line without a line end is still stored
        // Comments and blank lines leave the key empty, so a file made of these alone ends well
        // without a store.
        state = r.key.length > 0 && !r.Store() ? kError : kEnd;
        break;
      }
    }
    int c = (unsigned char)buffer[at++];
    // A run of line ends counts as one. This makes "\r\n" a single end; otherwise, after a
    // backslash, the "\r" would start the continuation and the "\n" would finish it at once. The
    // previous byte is kept outside the buffer, so a pair split between two reads is still seen.
    bool repeated = LineEnd(previous) && LineEnd(c);
    previous = c;
    if (!repeated) state = r.Step(state, c);
  }
  // A failing close is reported but does not change the result, since the properties are already
  // stored.
  s = CxFileClose(&fd);
  if (!CxStatusIsOK(s)) CCgReportPlatformErr(s.kind, s.code);
  return state == kEnd;
}

// The null test matters: passed on, a null list would send the properties to the log manager
// instead.
bool CxPropListRead(const char* path, CxPropList* list) { return list && ccgDoReadProps(path, list); }

bool CCgLogMgrReadProps(const char* path) {
  CCgApiLock lock;
  return lock.held() && ccgDoReadProps(path, nullptr);
}
