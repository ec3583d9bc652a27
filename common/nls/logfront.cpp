// Logging front end: entries of the error, schedule and audit logs, messages
// formatted for logging, event records and the system log.
#include "common/nls/logfront.h"

#include <syslog.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/nls/nltemplate.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/nls/logfile.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// LogMsg returns this when the stream refuses a line; otherwise it returns the number of bytes
// printed, or 0 when nothing was due to be written.
constexpr int kRcWriteFailed = 621;
constexpr unsigned kMsgAuditFailed = 2046;
constexpr unsigned kMsgNoSchedLog = 11025;
// Longest text handed to the system log sink, in bytes without the terminator; psLogMsg cuts
// anything longer.
constexpr size_t kSyslogMax = 2623;
constexpr size_t kSchedWide = 2624;
// Bytes before an item's data: a two-byte total length at offset 0 and a two-byte type at offset
// 2.
constexpr size_t kItemHead = 4;
// The length field has 16 bits and counts the head too, so the data can take at most 65535 - 4 =
// 65531 bytes. Longer strings are cut to that.
constexpr size_t kItemDataMax = 0xFFFF - kItemHead;

// The text goes through "%s" so that a percent sign inside a message is not taken for a
// conversion.
void defaultSyslog(int priority, const char* text) { ::syslog(priority, "%s", text); }

int lineStartFallback = 1;  // schedule-log line start while there is no message object

// Returns a reference because LogSchedMsg both reads the flag and stores the new state through it.
int& schedLineStart() {
  nlsObject_t* nls = getNlsGlobalObjectHandle();
  return nls ? nls->schedLineStart : lineStartFallback;
}

// Empty text gives false, and the length test also keeps the index from going below zero.
bool endsInNewline(const char* text) {
  size_t n = std::strlen(text);
  return n > 0 && text[n - 1] == '\n';
}

// Locks nls_mutex when it exists; unlocks on destruction.
struct NlsGuard {
  // Stays false when there is no mutex or locking fails. The guarded code then runs unlocked, and
  // the destructor leaves the mutex alone.
  bool held = false;
  NlsGuard() { held = nlHaveMutex() && nlLock() == 0; }
  ~NlsGuard() {
    if (held) nlUnlock();
  }
};

// Narrow copy of a wide text (zorFree it); null when it cannot be had.
char* toNarrow(const wchar_t* text, size_t limit = 0) {
  size_t wl = std::wcslen(text);
  // Without a limit the buffer takes the worst case of MB_LEN_MAX bytes per character. With one,
  // the text is cut to limit - 1 bytes, and wcsrtombs stops before a character that would not fit
  // whole.
  size_t room = limit ? limit : wl * MB_LEN_MAX + 1;
  char* out = static_cast<char*>(zorMalloc(room, trSrcFile, __LINE__));
  if (!out) return nullptr;
  std::mbstate_t st{};
  const wchar_t* src = text;
  size_t n = std::wcsrtombs(out, &src, room - 1, &st);
  // One character the locale cannot express turns the whole text into an empty string, not null.
  // Null therefore means that the allocation failed.
  if (n == static_cast<size_t>(-1)) n = 0;
  out[n] = '\0';
  return out;
}

// Fetches the clock once, so the stamp printed in the entry and the log's time of last message are
// the same moment. The time is stored before the write is tried.
void nowTexts(DLogFile& log, char* date, char* time) {
  nfDate now;
  dateLocal(&now);
  log.SetTimeOfLastMsg(now);
  dateFmt(&now, date, time);
}

// Severities without an event type of their own, 2 and 3 among them, give 0.
int eventTypeOf(int sev) {
  switch (sev) {
    case 1: return 7;
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    case 7: return 5;
    default: return 0;
  }
}

bool identKept(int sev) { return sev >= 3 && sev <= 7; }

// The text an event is made of: the message's text without the identifier the log
// keeps apart (its first nine bytes, for the severities that keep one).
const char* eventTemplate(const nlsMsg* m, size_t* len) {
  // The result points into the message's own text and is no copy. Both callers therefore hold the
  // nls mutex until they have finished reading it.
  const char* tmpl = m->text;
  *len = m->textLen;
  if (identKept(m->sev)) {
    // A text shorter than nine bytes is skipped whole, which keeps the unsigned length from
    // wrapping: 40 bytes leave 31, and 5 bytes leave 0. Callers test the length before looking at
    // the first byte.
    const size_t ident = *len < 9 ? *len : 9;
    tmpl += ident;
    *len -= ident;
  }
  return tmpl;
}

// ---- template reading (the catalogue's two template forms) -----------------

using Descriptor = nlInsertDesc;
using Ordered = nlOrderedHead;

bool parseOrdered(const char* tmpl, size_t len, Ordered& t) {
  nlTmplCursor c{tmpl, len};
  return nlReadOrderedHead(c, t);
}

// Writes items while they fit in room; counts every item's bytes in used.
struct ItemWriter {
  unsigned char** buf;
  size_t room;
  // Grows for items that were left out as well, so afterwards a value above room tells the caller
  // how much space the record needs.
  size_t used = 0;
  void add(int type, int wide, uintptr_t value) {
    size_t n = nlInsertItemSize(type, wide, value);
    // Once one item is left out, no later one is written, because used already exceeds room. With
    // room 20 and used 14, a five-byte string needs 9 and is skipped; used becomes 23, and a
    // following integer is skipped too. The record has no gaps.
    if (used + n <= room) nlInsertItem(buf, type, wide, value);
    used += n;
  }
};

// Arguments can only be read in the order they were passed, so position[k] gives the descriptor of
// the k-th one, whatever place its insert has in the text. ap is a reference so that each read
// moves the caller's list on.
void encodeOrdered(const Ordered& t, va_list& ap, ItemWriter& w) {
  for (int k = 0; k < t.n; ++k) {
    const Descriptor& d = t.desc[t.position[k]];
    // The int arguments that precede the value are consumed but not recorded. Without this, the
    // next va_arg would take one of them for the value.
    for (int i = 0; i < d.count; ++i) (void)va_arg(ap, int);
    size_t sl = std::strlen(d.convSpec);
    char conv = sl ? d.convSpec[sl - 1] : '\0';
    // An 'l' just before the conversion character marks a wide string: a spec ending in "ls" reads
    // a wchar_t pointer, one ending in "s" a char pointer.
    bool longMod = sl >= 2 && d.convSpec[sl - 2] == 'l';
    switch (d.type) {
      case 0:
        if (longMod) w.add(EVT_ITEM_STRING, 1, reinterpret_cast<uintptr_t>(va_arg(ap, const wchar_t*)));
        else w.add(EVT_ITEM_STRING, 0, reinterpret_cast<uintptr_t>(va_arg(ap, const char*)));
        break;
      case 1:  // a character too: its low 16 bits
        w.add(EVT_ITEM_INT, 0, static_cast<uintptr_t>(static_cast<unsigned>(va_arg(ap, int))));
        break;
      case 2:
        // Pointer and long are fetched by their own types, but the integer item keeps only the low
        // 16 bits of either.
        if (conv == 'p') w.add(EVT_ITEM_INT, 0, reinterpret_cast<uintptr_t>(va_arg(ap, void*)));
        else w.add(EVT_ITEM_INT, 0, static_cast<uintptr_t>(va_arg(ap, long)));
        break;
      case 3:
        (void)va_arg(ap, double);  // taken to stay in step; no item type carries it
        break;
    }
  }
}

// Plain template: every conversion counts as an insert and its argument is read
// as its type, so the arguments after it stay in step.
int encodePlain(const char* fmt, va_list& ap, ItemWriter& w) {
  // Counts conversions, not items. Floating-point and %n conversions are counted yet add no item,
  // so "%d of %s in %f" returns 3 and writes two items.
  int count = 0;
  for (const char* s = fmt; *s; ++s) {
    if (*s != '%') continue;
    // "%%" prints a percent sign and takes no argument, so both characters are skipped uncounted.
    if (s[1] == '%') {
      ++s;
      continue;
    }
    ++s;
    while (*s && std::strchr("-+ #0'", *s)) ++s;
    // A '*' width takes an int argument of its own. It is read to stay in step but neither counted
    // nor recorded.
    if (*s == '*') (void)va_arg(ap, int), ++s;
    while (*s >= '0' && *s <= '9') ++s;
    if (*s == '.') {
      ++s;
      if (*s == '*') (void)va_arg(ap, int), ++s;
      while (*s >= '0' && *s <= '9') ++s;
    }
    // 'h' needs no note of its own: short and char arguments are promoted to int when passed
    // through an ellipsis.
    int longs = 0;
    bool wideLen = false, bigLen = false;
    while (*s && std::strchr("hlLqjzt", *s)) {
      if (*s == 'l') ++longs;
      if (*s == 'L' || *s == 'q') bigLen = true;
      if (std::strchr("jzt", *s)) wideLen = true;
      ++s;
    }
    // Anything longer than int is fetched as long, which relies on long being as wide as long
    // long, intmax_t, size_t and ptrdiff_t.
    bool wide64 = longs > 0 || wideLen || bigLen;
    char conv = *s;
    // The text ended inside a conversion, as in "100%"; the fragment is not counted and no
    // argument is read for it.
    if (!conv) break;
    ++count;
    switch (conv) {
      case 'd':
      case 'i':
      case 'o':
      case 'x':
      case 'X': {
        long v = wide64 ? va_arg(ap, long) : va_arg(ap, int);
        TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "   found int '%d'\n", static_cast<int>(v));
        // The item stores the low 16 bits in a four-byte field, so 70000 is recorded as 70000 -
        // 65536 = 4464.
        w.add(EVT_ITEM_INT, 0, static_cast<uintptr_t>(v));
        break;
      }
      case 'u': {
        unsigned long v = wide64 ? va_arg(ap, unsigned long) : va_arg(ap, unsigned);
        TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "   found unsigned '%u'\n", static_cast<unsigned>(v));
        // Unsigned values get the two-byte item, while the signed, octal and hex conversions above
        // use the four-byte one.
        w.add(EVT_ITEM_USHORT, 0, static_cast<uintptr_t>(v));
        break;
      }
      case 'p': {
        // The pointer's value, never what it points to: reading text through a %p insert
        // would run past any pointed-to object that is not a terminated string.
        void* v = va_arg(ap, void*);
        TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "   found pointer '%p'\n", v);
        char text[32];
        std::snprintf(text, sizeof text, "%p", v);
        // The text buffer ends with this block; add copies the characters into the record before
        // it returns, so no pointer to the buffer remains.
        w.add(EVT_ITEM_STRING, 0, reinterpret_cast<uintptr_t>(text));
        break;
      }
      case 's':
        if (longs > 0) w.add(EVT_ITEM_STRING, 1, reinterpret_cast<uintptr_t>(va_arg(ap, const wchar_t*)));
        else w.add(EVT_ITEM_STRING, 0, reinterpret_cast<uintptr_t>(va_arg(ap, const char*)));
        break;
      case 'c':
        if (longs > 0) w.add(EVT_ITEM_CHAR, 1, static_cast<uintptr_t>(va_arg(ap, wint_t)));
        else w.add(EVT_ITEM_CHAR, 0, static_cast<uintptr_t>(static_cast<unsigned char>(va_arg(ap, int))));
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // long double and double are passed differently, so reading the wrong one would put the
        // arguments that follow out of step.
        if (bigLen) (void)va_arg(ap, long double);
        else (void)va_arg(ap, double);
        break;
      case 'n':
        (void)va_arg(ap, void*);  // never written through
        break;
      default:
        return count;  // not a conversion: the rest cannot be read in step
    }
  }
  return count;
}

// Writes all n marks or none, and moves the caller's pointer past them only when they were
// written.
void putQuestionMarks(unsigned char** buf, size_t room, size_t n) {
  if (room < n) return;
  std::memset(*buf, '?', n);
  *buf += n;
}

}  // namespace

// The sink can be replaced, and a null pointer switches system log output off, since psLogMsg
// tests for it.
void (*psSyslogSink)(int priority, const char* text) = defaultSyslog;

namespace {
// Set while this thread's lines go to neither the error log nor the schedule log.  The
// switch is the calling thread's: its callers quiet their own messages for a while, and a
// process-wide switch would drop the lines of every other thread meanwhile.
thread_local bool tLoggingOff = false;
}  // namespace

// ---- error log -------------------------------------------------------------

int LogMsg(const char* text) {
  // Without the message object or its mutex the entry is refused, not written unlocked. The lock
  // is held from the wrap check to the offset update, so another thread's LogMsg entry cannot come
  // between them.
  if (!getNlsGlobalObjectHandle() || !text || !nlHaveMutex()) return RC_INVALID_PARM;
  if (nlLock() != 0) return RC_INVALID_PARM;
  DLogFile& log = errorLogFile;
  int rc = 0;
  if (log.loggingOn && log.stream && !tLoggingOff) {
    char date[DATE_TEXT_SIZE], time[DATE_TEXT_SIZE];
    nowTexts(log, date, time);
    // Has to run before the write, because it wraps the log when the entry does not fit and
    // positions the stream. The 2 stands for the two separating spaces.
    log.utCheckWrap(static_cast<unsigned>(std::strlen(date) + std::strlen(time) + std::strlen(text) + 2));
    int n = std::fprintf(log.stream, "%s %s %s", date, time, text);
    if (n >= 0 && !endsInNewline(text) && std::fputc('\n', log.stream) == EOF) n = -1;
    if (n < 0) {
      log.lastError = errno;
      rc = kRcWriteFailed;
    } else {
      rc = n;
    }
    std::fflush(log.stream);
    // Runs after a failed write too, so that the header offset and the end marker follow the
    // stream.
    log.utSetNextWrite();
  }
  nlUnlock();
  return rc;
}

int LogMsg(const wchar_t* text) {
  if (!text) return RC_INVALID_PARM;
  char* narrow = toNarrow(text);
  if (!narrow) return RC_NO_MEMORY;
  int rc = LogMsg(narrow);
  zorFree(narrow, trSrcFile, __LINE__);
  return rc;
}

// Affects the error and schedule logs for the calling thread; LogAuditMsg does not look at the
// switch.
void SetMsgLoggingMode(int on) { tLoggingOff = !on; }

// ---- schedule log ----------------------------------------------------------

int LogSchedMsg(const char* text) {
  DLogFile& log = schedLogFile;
  if (!text || !log.loggingOn || !log.stream || tLoggingOff) return 0;
  // Unlike LogMsg, this goes on without the lock when there is no mutex or it cannot be taken.
  NlsGuard guard;
  nlsObject_t* nls = getNlsGlobalObjectHandle();
  // The choice rests on the message number currently cached in the message object, not on the text
  // passed in.
  if (nls && nls->curCache && nls->curCache->number == kMsgNoSchedLog) return 0;
  // Tested again because the first test ran before the lock was taken, and the stream may have
  // been closed while this thread waited.
  if (!log.stream) return 0;
  char date[DATE_TEXT_SIZE], time[DATE_TEXT_SIZE];
  nowTexts(log, date, time);
  log.utCheckWrap(static_cast<unsigned>(std::strlen(date) + std::strlen(time) + std::strlen(text) + 2));
  int& lineStart = schedLineStart();
  // A line may arrive in pieces, and only its first piece gets the stamp: "Sending " followed by
  // "file1\n" gives one stamped line. The flag below is set again once a piece ends in a newline.
  int n = lineStart ? std::fprintf(log.stream, "%s %s %s", date, time, text) : std::fprintf(log.stream, "%s", text);
  if (n < 0) log.lastError = errno;
  lineStart = endsInNewline(text) ? 1 : 0;
  std::fflush(log.stream);
  log.utSetNextWrite();
  // Write failures do not reach the caller; they are kept in lastError.
  return 0;
}

int LogSchedMsg(const wchar_t* text) {
  if (!text) return 0;
  char* narrow = toNarrow(text, kSchedWide);
  if (!narrow) return 0;
  LogSchedMsg(narrow);
  zorFree(narrow, trSrcFile, __LINE__);
  return 0;
}

// ---- audit log -------------------------------------------------------------

int LogAuditMsg(const char* text) {
  DAuditLogFile& log = auditLogFile;
  if (!text || !log.loggingOn || !log.stream) return 0;
  bool locked = false;
  // The mutex and the lock file are used only while this test flag is on. Failures in this
  // function are thrown as an errno value, so callers must be ready to catch an int.
  if (TEST_SYNCAUDITLOG.on) {
    if (log.lock() != 0) throw errno ? errno : EIO;
    locked = true;
  }
  char date[DATE_TEXT_SIZE], time[DATE_TEXT_SIZE];
  nowTexts(log, date, time);
  size_t tl = std::strlen(text);
  log.utCheckWrap(static_cast<unsigned>(std::strlen(date) + std::strlen(time) + tl + 2));
  // The format below adds its own newline, so one trailing newline is dropped and the entry ends
  // in exactly one either way.
  if (tl > 0 && text[tl - 1] == '\n') --tl;
  // Beyond the text, 34 bytes cover two spaces, the newline and the terminator, which leaves 30
  // for date and time together. snprintf cuts the line if they need more.
  size_t room = tl + 34;
  char* line = static_cast<char*>(zorMalloc(room, trSrcFile, __LINE__));
  bool failed;
  if (line) {
    int n = std::snprintf(line, room, "%s %s %.*s\n", date, time, static_cast<int>(tl), text);
    // The whole line goes out in a single fwrite. Its length is measured with strlen because
    // snprintf returns the uncut length.
    failed = n < 0 || std::fwrite(line, 1, std::strlen(line), log.stream) != std::strlen(line);
    zorFree(line, trSrcFile, __LINE__);
  } else {
    // With no memory for the line buffer the entry is printed directly, so that it is still
    // recorded.
    failed = std::fprintf(log.stream, "%s %s %.*s\n", date, time, static_cast<int>(tl), text) < 0;
  }
  if (failed) {
    // Saved before unlock can change errno, and replaced by EIO when errno is 0, so the thrown
    // value is nonzero.
    int err = errno ? errno : EIO;
    log.lastError = err;
    // No guard object releases this lock, so it must be given back by hand before the throw.
    if (locked) log.unlock();
    throw err;
  }
  std::fflush(log.stream);
  log.utSetNextWrite();
  // By now the entry has been written; the exception reports only that the lock could not be
  // released.
  if (locked && log.unlock() != 0) throw errno ? errno : EIO;
  return 0;
}

int LogAuditMsg(const wchar_t* text) {
  DAuditLogFile& log = auditLogFile;
  if (!text) return 0;
  // A log that is not Unicode goes through the narrow overload, including its locking and its
  // exceptions. The rest of this function reports write failures differently and throws nothing
  // itself.
  if (!log.unicode) {
    char* narrow = toNarrow(text);
    if (!narrow) return 0;
    int rc = LogAuditMsg(narrow);
    zorFree(narrow, trSrcFile, __LINE__);
    return rc;
  }
  if (!log.loggingOn || !log.stream) return 0;
  char date[DATE_TEXT_SIZE], time[DATE_TEXT_SIZE];
  nowTexts(log, date, time);
  size_t tl = std::wcslen(text);
  log.utCheckWrap(static_cast<unsigned>(std::strlen(date) + std::strlen(time) + tl + 5));
  if (tl > 0 && text[tl - 1] == L'\n') --tl;
  // The line in UTF-16LE, the file's form (it begins with FF FE).
  size_t chars = std::strlen(date) + 1 + std::strlen(time) + 1 + tl + 1;
  // Four bytes per character is the worst case, a surrogate pair; characters below 0x10000 use
  // two.
  unsigned char* line = static_cast<unsigned char*>(zorMalloc(chars * 4, trSrcFile, __LINE__));
  if (!line) return 1;
  size_t o = 0;
  auto put = [&](uint32_t c) {
    // Characters above the 16-bit range become a surrogate pair. For 0x1F600 the remainder is
    // 0xF600, giving D83D and DE00, stored low byte first as 3D D8 00 DE.
    if (c >= 0x10000) {
      c -= 0x10000;
      uint16_t hi = static_cast<uint16_t>(0xD800 + (c >> 10)), lo = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
      line[o++] = static_cast<unsigned char>(hi), line[o++] = static_cast<unsigned char>(hi >> 8);
      line[o++] = static_cast<unsigned char>(lo), line[o++] = static_cast<unsigned char>(lo >> 8);
    } else {
      line[o++] = static_cast<unsigned char>(c), line[o++] = static_cast<unsigned char>(c >> 8);
    }
  };
  for (const char* s = date; *s; ++s) put(static_cast<unsigned char>(*s));
  put(' ');
  for (const char* s = time; *s; ++s) put(static_cast<unsigned char>(*s));
  put(' ');
  for (size_t i = 0; i < tl; ++i) put(static_cast<uint32_t>(text[i]));
  put('\n');
  bool failed = std::fwrite(line, 1, o, log.stream) != o;
  zorFree(line, trSrcFile, __LINE__);
  if (failed) {
    int err = errno ? errno : EIO;
    log.lastError = err;
    // After one failed write the audit log is switched off, and later entries return at once. The
    // reason goes to the error log as message 2046, and the caller still gets 0.
    log.loggingOn = 0;
    char* msg = nullptr;
    nlsprintf(&msg, kMsgAuditFailed, std::strerror(err), err, log.fileName);
    if (msg) {
      LogMsg(msg);
      zorFree(msg, trSrcFile, __LINE__);
    }
    return 0;
  }
  std::fflush(log.stream);
  log.utSetNextWrite();
  return 0;
}

// ---- messages for logging --------------------------------------------------

namespace {

// The message's text; a severe one (severity 5 and up) also goes to the error log.
template <typename Ch>
int logVsprintf(Ch** out, unsigned msgNum, va_list ap) {
  // The code is set before the text is built, so it counts even when no text can be produced.
  if (gRC) gRC->set(static_cast<int>(msgNum));
  int sev = 0;
  int n = nlVmessage(out, msgNum, &sev, ap);
  if (!*out) return 0;
  // This is only a quick test for an open log; LogMsg checks the stream, the logging state and the
  // thread's switch again under the lock.
  if (sev >= 5 && errorLogFile.stream) LogMsg(*out);
  return n;
}

}  // namespace

int nlLogvsprintf(char** out, unsigned msgNum, va_list ap) { return logVsprintf(out, msgNum, ap); }

int nlLogsprintf(char** out, unsigned msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  int n = nlLogvsprintf(out, msgNum, ap);
  va_end(ap);
  return n;
}

int nlLogvsprintf(wchar_t** out, unsigned msgNum, va_list ap) { return logVsprintf(out, msgNum, ap); }

int nlLogsprintf(wchar_t** out, unsigned msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  int n = nlLogvsprintf(out, msgNum, ap);
  va_end(ap);
  return n;
}

// Returns the pointer also stored in out, so that the call can be used directly as an expression;
// the text's length is dropped.
char* nlLogMessage(char** out, unsigned msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  nlLogvsprintf(out, msgNum, ap);
  va_end(ap);
  return *out;
}

wchar_t* nlLogMessage(wchar_t** out, unsigned msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  nlLogvsprintf(out, msgNum, ap);
  va_end(ap);
  return *out;
}

// ---- event records ---------------------------------------------------------

size_t nlInsertItemSize(int type, int wide, uintptr_t value) {
  // nlInsertItem takes its length from here, so what it writes per type and what is counted here
  // must change together.
  switch (type) {
    case EVT_ITEM_CHAR: return kItemHead + 1;
    case EVT_ITEM_USHORT: return kItemHead + 2;
    case EVT_ITEM_INT: return kItemHead + 4;
    case EVT_ITEM_STRING: {
      size_t n = 0;
      if (wide) {
        const wchar_t* w = reinterpret_cast<const wchar_t*>(value);
        if (w) {
          std::mbstate_t st{};
          const wchar_t* src = w;
          // With a null destination wcsrtombs only measures. Text that cannot be converted counts
          // as empty, leaving an item of just its four-byte head.
          n = std::wcsrtombs(nullptr, &src, 0, &st);
          if (n == static_cast<size_t>(-1)) n = 0;
        }
      } else {
        const char* s = reinterpret_cast<const char*>(value);
        // A null string is allowed and gives an item without data.
        n = s ? std::strlen(s) : 0;
      }
      return kItemHead + (n > kItemDataMax ? kItemDataMax : n);
    }
    default: return kItemHead;
  }
}

void nlInsertItem(unsigned char** buf, int type, int wide, uintptr_t value) {
  // There is no bounds check here: the caller must have nlInsertItemSize bytes free at *buf, as
  // ItemWriter makes sure.
  unsigned char* p = *buf;
  size_t len = nlInsertItemSize(type, wide, value);
  switch (type) {
    case EVT_ITEM_CHAR: {
      unsigned char c = static_cast<unsigned char>(value);
      if (wide) {
        char mb[MB_LEN_MAX];
        std::mbstate_t st{};
        size_t n = std::wcrtomb(mb, static_cast<wchar_t>(value), &st);
        // The item holds one byte, so a wide character whose multibyte form is longer is recorded
        // as '?'. In a UTF-8 locale that means everything outside ASCII.
        c = n == 1 ? static_cast<unsigned char>(mb[0]) : '?';
      }
      p[kItemHead] = c;
      break;
    }
    case EVT_ITEM_USHORT:
      SetTwo(p + kItemHead, static_cast<unsigned short>(value & 0xFFFF));
      break;
    case EVT_ITEM_INT:
      // The record carries only the low 16 bits of the value.
      SetFour(p + kItemHead, static_cast<unsigned int>(value & 0xFFFF));
      break;
    case EVT_ITEM_STRING: {
      size_t n = len - kItemHead;
      if (n == 0) break;
      if (wide) {
        char* narrow = toNarrow(reinterpret_cast<const wchar_t*>(value));
        if (narrow) {
          // The converted text can be longer than n when the size was cut to the 16-bit limit,
          // hence the smaller of the two.
          std::memcpy(p + kItemHead, narrow, std::min(n, std::strlen(narrow)));
          zorFree(narrow, trSrcFile, __LINE__);
        } else {
          // The length was fixed before this copy was tried, so the data area is filled with marks
          // to keep the item at its announced size.
          std::memset(p + kItemHead, '?', n);
        }
      } else {
        std::memcpy(p + kItemHead, reinterpret_cast<const char*>(value), n);
      }
      break;
    }
    default:
      TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "nlInsertItem: unsupported type %d\n", type);
      break;
  }
  // The stored length includes the head: "abc" gives 4 + 3 = 7, and a reader adds it to reach the
  // next item.
  SetTwo(p, static_cast<unsigned short>(len));
  SetTwo(p + 2, static_cast<unsigned short>(type));
  *buf = p + len;
}

int nlEventMessage(eventLog_t* event, unsigned char** buf, va_list ap, size_t room, size_t* needed) {
  if (needed) *needed = 0;
  if (!getNlsGlobalObjectHandle() || !nlHaveMutex()) {
    // Six marks stand for a message system that cannot be used, five for an unknown message
    // number. In both cases the result is 0 and needed stays 0.
    putQuestionMarks(buf, room, 6);
    return 0;
  }
  if (nlLock() != 0) {
    putQuestionMarks(buf, room, 6);
    return 0;
  }
  // The message and its template are read in place, so the lock is kept until the last insert has
  // been encoded.
  nlsMsg* m = GetMsg(event->msgNum);
  if (!m) {
    nlUnlock();
    putQuestionMarks(buf, room, 5);
    return 0;
  }
  event->eventType = static_cast<uint8_t>(eventTypeOf(m->sev));
  event->insertCount = 0;
  size_t len = 0;
  const char* tmpl = eventTemplate(m, &len);
  ItemWriter w{buf, room};
  va_list cp;
  va_copy(cp, ap);
  // The first byte tells the two forms apart: 0x01 is a plain format, 0 an ordered one. Anything
  // else leaves the record without inserts, and the call still succeeds.
  if (len > 0 && static_cast<unsigned char>(tmpl[0]) == 0x01) {
    TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "fastpath\n");
    // The plain form is the text after its marker byte, up to len or a NUL.
    char* fmt = static_cast<char*>(zorMalloc(len, trSrcFile, __LINE__));
    if (fmt) {
      std::memcpy(fmt, tmpl + 1, len - 1);
      // The copy drops the marker byte, which frees the place for this terminator within len
      // bytes. encodePlain reads up to a NUL, while the template itself is bounded by its length.
      fmt[len - 1] = '\0';
      event->insertCount = static_cast<uint8_t>(encodePlain(fmt, cp, w));
      zorFree(fmt, trSrcFile, __LINE__);
    }
  } else {
    Ordered t;
    if (len > 0 && tmpl[0] == '\0' && parseOrdered(tmpl, len, t)) {
      event->insertCount = static_cast<uint8_t>(t.n);
      encodeOrdered(t, cp, w);
    }
  }
  va_end(cp);
  nlUnlock();
  // Can be larger than room, in which case the record is incomplete; nlLogPrintf compares the two.
  if (needed) *needed = w.used;
  return 1;
}

namespace {

// The argument kinds of a plain template, as encodePlain reads them.
int plainKinds(const char* s, const char* end, uint8_t* kinds, int max) {
  int n = 0;
  auto put = [&](uint8_t k) {
    // Counting goes on past max, so a result above max tells the caller that the array was too
    // small.
    if (n < max) kinds[n] = k;
    ++n;
  };
  for (; s < end && *s; ++s) {
    if (*s != '%') continue;
    if (s + 1 < end && s[1] == '%') {
      ++s;
      continue;
    }
    ++s;
    while (s < end && *s && std::strchr("-+ #0'", *s)) ++s;
    // A '*' is listed as an argument of its own here, although encodePlain does not count it:
    // "%*d" gives two integer kinds but one insert.
    if (s < end && *s == '*') put(NL_ARG_INT), ++s;
    while (s < end && *s >= '0' && *s <= '9') ++s;
    if (s < end && *s == '.') {
      ++s;
      if (s < end && *s == '*') put(NL_ARG_INT), ++s;
      while (s < end && *s >= '0' && *s <= '9') ++s;
    }
    bool sized = false;
    while (s < end && *s && std::strchr("hlLqjzt", *s)) {
      // 'h' leaves the argument an int after promotion; the other modifiers change its type, so
      // the kind becomes NL_ARG_OTHER.
      if (*s != 'h') sized = true;
      ++s;
    }
    if (s >= end || !*s) break;
    switch (*s) {
      case 's': put(sized ? NL_ARG_OTHER : NL_ARG_TEXT); break;
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c':
        put(sized ? NL_ARG_OTHER : NL_ARG_INT);
        break;
      case 'p': case 'n': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        put(NL_ARG_OTHER);
        break;
      default:
        return n;  // encodePlain stops here too
    }
  }
  return n;
}

}  // namespace

int nlMsgArgKinds(unsigned msgNum, uint8_t* kinds, int max) {
  // Locking comes last in the chain, so an early return leaves nothing to release. -1 means that
  // the message could not be looked up, while 0 is a message without arguments.
  if (!getNlsGlobalObjectHandle() || !nlHaveMutex() || nlLock() != 0) return -1;
  nlsMsg* m = GetMsg(msgNum);
  if (!m) {
    nlUnlock();
    return -1;
  }
  size_t len = 0;
  const char* tmpl = eventTemplate(m, &len);
  int n = 0;
  if (len > 0 && static_cast<unsigned char>(tmpl[0]) == 0x01) {
    n = plainKinds(tmpl + 1, tmpl + len, kinds, max);
  } else {
    Ordered t;
    if (len > 0 && tmpl[0] == '\0' && parseOrdered(tmpl, len, t)) {
      for (int k = 0; k < t.n; ++k) {
        // Walks the descriptors in the same order as encodeOrdered, with the extra int arguments
        // ahead of each value, so the kinds match the argument list as passed.
        const Descriptor& d = t.desc[t.position[k]];
        for (int i = 0; i < d.count; ++i) {
          if (n < max) kinds[n] = NL_ARG_INT;
          ++n;
        }
        size_t sl = std::strlen(d.convSpec);
        bool longMod = sl >= 2 && d.convSpec[sl - 2] == 'l';
        uint8_t kind = NL_ARG_OTHER;
        if (d.type == 0 && !longMod) kind = NL_ARG_TEXT;
        else if (d.type == 1 && !longMod) kind = NL_ARG_INT;
        if (n < max) kinds[n] = kind;
        ++n;
      }
    }
  }
  nlUnlock();
  return n;
}

uint16_t nlLogPrintf(eventLog_t* event, unsigned char* buf, uint16_t avail, va_list ap) {
  if (!event || !buf) return 0;
  TRACE_VA(TR_EVENT, trSrcFile, __LINE__, "nlLogPrintf: msg number = %d\n", event->msgNum);
  size_t items = 0;
  if (event->flags & EVT_ENCODE) {
    va_list cp;
    // The arguments are read twice, once for the items and once for the text, and each pass needs
    // its own copy of the list.
    va_copy(cp, ap);
    unsigned char* p = buf;
    int encoded = nlEventMessage(event, &p, cp, avail, &items);
    va_end(cp);
    // The question marks may already be in buf, but a result of 0 tells the caller there is no
    // record.
    if (!encoded) return 0;
    if (items > avail) {
      TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "nlLogPrintf(): msgSize(%d) greater than avail(%d); returning.\n",
               static_cast<int>(items), static_cast<int>(avail));
      return 0;
    }
  }
  char* text = nullptr;
  int sev = 0;
  va_list fp;
  va_copy(fp, ap);
  int n = nlVmessage(&text, event->msgNum, &sev, fp);
  va_end(fp);
  // The run's code counts what the user is shown or can read in a log: an event that
  // only goes to the server leaves it alone, or a run that stored everything would end
  // with the code of a message nobody saw.
  const bool local = (event->flags & (EVT_STDOUT | EVT_ERRORLOG | EVT_CALLBACK)) != 0 ||
                     (!(event->flags & EVT_NOSCHED) && ScheduleMode == 1 && schedLogFile.loggingOn && !tLoggingOff);
  if (gRC && local) gRC->set(static_cast<int>(event->msgNum));
  if (!text) {
    TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "nlLogPrintf(): No memory to generate %d message; returning.\n",
             event->msgNum);
    return 0;
  }
  size_t textLen = static_cast<size_t>(n);
  event->msgLen = static_cast<uint16_t>(textLen > 0xFFFF ? 0xFFFF : textLen);
  // The record is the items followed by the text, and both must fit: 30 bytes of items and 80 of
  // text are refused when avail is 100. Nothing is then shown or logged, though the run's code may
  // already be set.
  if (items + textLen > avail) {
    TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "nlLogPrintf(): msgSize(%d) greater than avail(%d); returning.\n",
             static_cast<int>(items + textLen), static_cast<int>(avail));
    zorFree(text, trSrcFile, __LINE__);
    return 0;
  }
  // Copied before the newline is added, so the newline appears in the local output but not in the
  // record or its length.
  std::memcpy(buf + items, text, textLen);
  if (event->flags & EVT_NEWLINE) {
    text[textLen] = '\n';  // the message buffer has room after its text
    text[textLen + 1] = '\0';
  }
  if (event->flags & EVT_STDOUT) {
    if (TEST_CLC_TIMESTAMP.on) {
      nfDate now;
      dateLocal(&now);
      char date[DATE_TEXT_SIZE], time[DATE_TEXT_SIZE];
      dateFmt(&now, date, time);
      std::printf("%s %s ", date, time);
    }
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
  if (event->flags & EVT_ERRORLOG) LogMsg(text);
  if (!(event->flags & EVT_NOSCHED) && ScheduleMode == 1 && schedLogFile.loggingOn && !tLoggingOff) LogSchedMsg(text);
  if (event->flags & EVT_CALLBACK) msgOut(sev, text);
  zorFree(text, trSrcFile, __LINE__);
  // The sum was checked against the 16-bit avail above, so the cast loses nothing.
  return static_cast<uint16_t>(items + textLen);
}

// ---- system log ------------------------------------------------------------

void psLogMsg(int eventType, const char* text, int enabled) {
  // Only event type 7 reaches the system log; other types are dropped without notice.
  if (!enabled || !text || eventType != 7 || !psSyslogSink) return;
  char buf[kSyslogMax + 1];
  std::snprintf(buf, sizeof buf, "%s", text);
  psSyslogSink(LOG_ERR, buf);
}

int psLogNlsMsg(unsigned msgNum, int eventType, int enabled, ...) {
  // Set even when system logging is disabled and the call returns -1.
  if (gRC) gRC->set(static_cast<int>(msgNum));
  if (!enabled) return -1;
  char* text = nullptr;
  va_list ap;
  va_start(ap, enabled);
  // Goes through the logging formatter, so a message of severity 5 or more also lands in the error
  // log.
  nlLogvsprintf(&text, msgNum, ap);
  va_end(ap);
  if (!text || !*text) {
    if (text) zorFree(text, trSrcFile, __LINE__);
    return -1;
  }
  // Passing 1 is right because enabled was tested above. The result is 0 even when psLogMsg drops
  // the text because of its event type.
  psLogMsg(eventType, text, 1);
  zorFree(text, trSrcFile, __LINE__);
  return 0;
}

int psLogFinalStats(const void*, const void*) { return 0; }
