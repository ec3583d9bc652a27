// Diagnostic trace services: catalogue messages into the trace, diagnostic messages
// into trace and error log, and the trace status report.  The message system and the
// error log sit above the trace: their entries are installed from there
// (trInstallMsgEntries).
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/traceobj.h"

namespace {

// Until entries are installed, all null: the trace writes its own half only.
constexpr TrMsgEntries kNoEntries{};
// Never holds null: it starts at kNoEntries and trInstallMsgEntries swaps a null argument for it,
// so callers test single entries, not the table pointer.
std::atomic<const TrMsgEntries*> gEntries{&kNoEntries};

}  // namespace

// The acquire pairs with the release in trInstallMsgEntries: a thread that sees a new table also
// sees its contents.
const TrMsgEntries& trMsgEntries() { return *gEntries.load(std::memory_order_acquire); }

const TrMsgEntries* trInstallMsgEntries(const TrMsgEntries* entries) {
  const TrMsgEntries* old = gEntries.exchange(entries ? entries : &kNoEntries, std::memory_order_acq_rel);
  return old == &kNoEntries ? nullptr : old;
}

namespace {

constexpr unsigned kDiagMsg = 361;        // heading of a diagnostic entry in the error log
constexpr unsigned kFirstPlainMsg = 10000;  // messages from here on are logged here

void freeText(char* text) {
  if (text && trMsgEntries().zorFree) trMsgEntries().zorFree(text, trSrcFile, __LINE__);
}

size_t sourcePosition(char* buf, size_t size, const char* sourceFile, unsigned line) {
  if (!TR_PREFIX) return 0;
  int n = snprintf(buf, size, "%-20s(%4u): ", sourceFile ? sourceFile : "", line);
  if (n < 0) return 0;
  // snprintf returns the length it wanted, not what fitted; the cap keeps the position on the
  // terminator, so size minus position stays at least 1.
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

// Bit 2 alone does not count: a classFlag of 2 is wanted only while TR_ERROR is on, whereas 1 or 3
// is enough by itself.
bool classWanted(unsigned char classFlag) { return TR_ERROR || (classFlag & ~2u) != 0; }

// Error-log entry: message 361 followed by the text.  False when it cannot be written.
void logDiag(const char* text) {
  if (!trMsgEntries().LogMsg || !trMsgEntries().nlsprintf) return;  // no error log in this program
  char* head = nullptr;
  trMsgEntries().nlsprintf(&head, kDiagMsg);
  size_t hl = head ? strlen(head) : 0;
  size_t size = hl + strlen(text) + 1;
  char* entry = static_cast<char*>(malloc(size));
  if (entry) {
    snprintf(entry, size, "%s%s", head ? head : "", text);
    trMsgEntries().LogMsg(entry);
    free(entry);
  }
  freeText(head);
}

// Returns the length of the traced text, 0 when nothing went to the trace, or RC_NO_MEMORY. The
// error log gets the line whatever the class; classFlag filters only the trace.
int diag(const char* sourceFile, unsigned line, unsigned char classFlag, const char* text) {
  bool skipLog = TEST_DISABLE_DIAG_LOGMSGS.on != 0;
  if (skipLog && !trCanOutPut()) return 0;
  char* buf = static_cast<char*>(malloc(TR_LINE_SIZE));
  if (!buf) return RC_NO_MEMORY;
  size_t pos = sourcePosition(buf, TR_LINE_SIZE, sourceFile, line);
  trCopy(buf + pos, TR_LINE_SIZE - pos, text);
  // Counted from pos, so the source position is not part of the result.
  int n = static_cast<int>(strlen(buf + pos));
  if (!skipLog) logDiag(buf);
  int rc = 0;
  if (trCanOutPut() && classWanted(classFlag)) {
    trOutTSTrMessage(buf);
    rc = n;
  }
  free(buf);
  return rc;
}

// Appends to a bounded text.
void append(char* out, size_t size, size_t* len, const char* s) {
  // Also covers a size of 0, for which the subtraction below would wrap around.
  if (!out || *len + 1 >= size) return;
  // With size 10 and 7 characters present, at most 2 more are copied and the terminator lands on
  // index 9.
  size_t n = strnlen(s, size - 1 - *len);
  memcpy(out + *len, s, n);
  *len += n;
  out[*len] = '\0';
}

}  // namespace

int trLogDiagMsg(const char* sourceFile, unsigned line, unsigned char classFlag, const char* format,
                 ...) {
  // Tracing often happens on error paths, so the caller's errno is kept across the formatting and
  // output calls.
  int saved = errno;
  // The same test as in diag, made early to spare the formatting when neither log nor trace would
  // take the text.
  if (TEST_DISABLE_DIAG_LOGMSGS.on && !trCanOutPut()) return 0;
  char text[TR_LINE_SIZE];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  int rc = diag(sourceFile, line, classFlag, text);
  errno = saved;
  return rc;
}

int trLogDiagMsg(const char* sourceFile, unsigned line, unsigned char classFlag,
                 const wchar_t* format, ...) {
  int saved = errno;
  if (TEST_DISABLE_DIAG_LOGMSGS.on && !trCanOutPut()) return 0;
  wchar_t wtext[TR_LINE_SIZE];
  va_list ap;
  va_start(ap, format);
  vswprintf(wtext, TR_LINE_SIZE, format, ap);
  va_end(ap);
  // vswprintf fails instead of cutting when the text does not fit; this bounds the conversion
  // below in that case too.
  wtext[TR_LINE_SIZE - 1] = L'\0';
  char text[TR_LINE_SIZE];
  mbstate_t st{};
  const wchar_t* src = wtext;
  // One byte is held back because wcsrtombs writes no terminator when it stops at the limit.
  size_t n = wcsrtombs(text, &src, sizeof text - 1, &st);
  // A character the locale cannot represent fails the whole conversion; the message then goes out
  // with empty text.
  if (n == static_cast<size_t>(-1)) n = 0;
  text[n] = '\0';
  int rc = diag(sourceFile, line, classFlag, text);
  errno = saved;
  return rc;
}

int trNlsPrintf(const char* sourceFile, unsigned line, unsigned message, ...) {
  va_list ap;
  va_start(ap, message);
  int rc = trNlsVPrintf(sourceFile, line, message, ap);
  va_end(ap);
  return rc;
}

int trNlsVPrintf(const char* sourceFile, unsigned line, unsigned message, va_list ap) {
  // Tested before raiseRC, so a message that cannot be traced does not raise the return code
  // either.
  if (!traceObj || !traceObj->traceFile || !trCanOutPut() || !trMsgEntries().nlvsprintf) return 0;
  int saved = errno;
  if (trMsgEntries().raiseRC) trMsgEntries().raiseRC(message);
  char* text = nullptr;
  trMsgEntries().nlvsprintf(&text, message, ap);
  int rc = 0;
  if (text) {  // no such message: nothing to write
    char buf[TR_LINE_SIZE];
    size_t pos = sourcePosition(buf, sizeof buf, sourceFile, line);
    trCopy(buf + pos, sizeof buf - pos, text);
    freeText(text);
    rc = trOutTSTrMessage(buf);
  }
  errno = saved;
  return rc;
}

int trNlsLogPrintf(const char* sourceFile, unsigned line, unsigned char classFlag, unsigned message,
                   ...) {
  va_list ap;
  va_start(ap, message);
  int rc = trNlsLogVPrintf(sourceFile, line, classFlag, message, ap);
  va_end(ap);
  return rc;
}

// Messages from 10000 on are formatted, prefixed and logged here; lower ones go to nlLogvsprintf,
// and only those are copied to errFile. The two cases exclude each other, so ap is consumed once.
int trNlsLogVPrintf(const char* sourceFile, unsigned line, unsigned char classFlag, unsigned message,
                    va_list ap) {
  int saved = errno;
  int rc = 0;
  char* text = nullptr;
  if (message >= kFirstPlainMsg) {
    if (trMsgEntries().raiseRC) trMsgEntries().raiseRC(message);
    if (trMsgEntries().nlvsprintf) trMsgEntries().nlvsprintf(&text, message, ap);
  }
  if (message >= kFirstPlainMsg && text) {
    char buf[TR_LINE_SIZE];
    size_t pos = sourcePosition(buf, sizeof buf, sourceFile, line);
    trCopy(buf + pos, sizeof buf - pos, text ? text : "");
    int logRc = trMsgEntries().LogMsg ? trMsgEntries().LogMsg(buf) : 0;
    if (trCanOutPut()) {
      if (classWanted(classFlag)) trOutTSTrMessage(buf);
      // An error-log result of 621 is returned as -621; otherwise the length includes the prefix,
      // even if the class kept the line out of the trace.
      rc = logRc == 621 ? -logRc : static_cast<int>(strlen(buf));
    }
  } else if (message < kFirstPlainMsg && trMsgEntries().nlLogvsprintf) {
    rc = trMsgEntries().nlLogvsprintf(&text, message, ap);
    if (text) {
      if (classWanted(classFlag)) trPrintf(sourceFile, line, "%s", text);
      if (traceObj && traceObj->errFile) {
        fputs(text, traceObj->errFile);
        fflush(traceObj->errFile);
      }
    }
  }
  freeText(text);
  errno = saved;
  return rc;
}

// Unlike trNlsLogPrintf, this treats all message numbers alike, raises no return code and logs the
// text without a source position.
int trNlsLogOnlyPrintf(const char* sourceFile, unsigned line, unsigned char classFlag, unsigned message, ...) {
  int saved = errno;
  int rc = 0;
  char* text = nullptr;
  va_list ap;
  va_start(ap, message);
  if (trMsgEntries().nlvsprintf) rc = trMsgEntries().nlvsprintf(&text, message, ap);
  va_end(ap);
  if (text) {
    if (trMsgEntries().LogMsg) trMsgEntries().LogMsg(text);
    if (classWanted(classFlag)) trPrintf(sourceFile, line, "%s", text);
    if (traceObj && traceObj->errFile) {
      fputs(text, traceObj->errFile);
      fflush(traceObj->errFile);
    }
  }
  freeText(text);
  errno = saved;
  return rc;
}

// The stream stays the caller's and must remain open while set; null ends the copying.
void trRouteErrToFile(FILE* stream) {
  if (traceObj) traceObj->errFile = stream;
}

int trStatus(char mode, char* out, size_t outSize) {
  TraceObject* t = traceObj;
  if (!t) return 0;
  if (!out && !trCanOutPut()) return 0;
  size_t len = 0;
  if (out && outSize) {
    // The report is added after text already in out, so out must hold a terminated string on
    // entry, if only an empty one.
    len = strnlen(out, outSize - 1);
    out[len] = '\0';
  }
  auto put = [&](const char* s) {
    if (out)
      append(out, outSize, &len, s);
    else
      fputs(s, stdout);
  };
  auto msg = [&](unsigned num) {
    if (out) {
      if (!trMsgEntries().nlsprintf) return;
      char* text = nullptr;
      trMsgEntries().nlsprintf(&text, num);
      if (text) append(out, outSize, &len, text);
      freeText(text);
    } else if (trMsgEntries().nlprintf) {
      // Pushes out the buffered report lines first, so that the message cannot overtake them.
      fflush(stdout);
      trMsgEntries().nlprintf(num);
    }
  };
  char line[TR_REQUESTED_SIZE + 32];
  snprintf(line, sizeof line, "  TRACEFILE:    %s\n", t->requestedName);
  put(line);
  snprintf(line, sizeof line, "  TRACEMAX :    %u\n", t->traceMax);
  put(line);
  snprintf(line, sizeof line, "  TRACESEGSIZE: %u\n", t->segSize);
  put(line);
  // Reflects started, not active: trStopTracing leaves this at Enabled.
  snprintf(line, sizeof line, "  TRACE STATUS: %s\n\n", t->started ? "Enabled" : "Disabled");
  put(line);
  if (mode == 'e' || mode == 'f') {
    msg(mode == 'e' ? 11230 : 11231);
    unsigned char want = mode == 'e' ? 1 : 0;
    for (const TrClass* c = ClassTable; c->name; ++c) {
      // Both sides are reduced to true or false, since a flag may hold nonzero values other than
      // 1.
      if ((*c->flag != 0) != (want != 0)) continue;
      snprintf(line, sizeof line, "  %s\n", c->name);
      put(line);
    }
  } else if (mode == 'g') {
    msg(11232);
    int col = 0;
    for (const TrClass* c = ClassTable; c->name; ++c) {
      snprintf(line, sizeof line, "  %-23s%s", c->name, *c->flag ? "ON " : "OFF");
      put(line);
      // col alternates between 0 and 1, giving two classes per line; with an odd number of
      // classes, the newline after the loop ends the last line.
      put(col == 0 ? "     " : "\n");
      col ^= 1;
    }
    put("\n");
  }
  if (!out) fflush(stdout);
  return 0;
}

// A non-null out must have room for TR_STATUS_BUF_SIZE bytes; null sends the report to standard
// output.
int trStatus(char mode, char* out) { return trStatus(mode, out, out ? static_cast<size_t>(TR_STATUS_BUF_SIZE) : size_t{0}); }
