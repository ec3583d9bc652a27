// Trace output: the line prefixes, routing text to the target, and the print family.
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/thrd/anchor.h"
#include "common/string/tokutil.h"
#include "common/thrd/thrmgr.h"
#include "common/ut/date.h"
#include "common/ut/trace.h"
#include "common/ut/traceobj.h"


namespace {

// Goes out behind the text of a wrapping file when writeWrapped is called with marker set. It is
// written after trSetNextWrite has run, so the position taken there is the end of the text and not
// the end of this marker.
const char kEndMarker[] = "\nEND OF DATA\n\n";
// One place goes to the terminator, so trPrint passes on at most 5199 characters and cuts the rest
// without notice.
constexpr int kPrintSize = 5200;  // trPrint's buffer

// The type is used as an index into the table, so the order of the tags is part of the meaning: 6
// gives the ctDICAD tag and 12 the last one. A negative or larger number gets the fallback text.
const char* clientTag(int type) {
  static const char* const tags[] = {
      "[ctCLBackup  ]", "[ctCLAdmin   ]", "[ctGUIBackup ]", "[ctODBCDriver]", "[ctCLAPI     ]",
      "[ctCLSpaceMGT]", "[ctDICAD     ]", "[ctDIWebClien]", "[ctJBBDaemon ]", "[ctUtlAppl   ]",
      "[ctCLUtlAppl ]", "[ctGUIUtlAppl]", "[ctDIJavaGUI ]",
  };
  if (type >= 0 && type < static_cast<int>(sizeof tags / sizeof tags[0])) return tags[type];
  return "[ctUnkown    ]";
}

// Has the signature of a thread cleanup handler, so that writeWrapped gives the mutex back even
// when its thread is cancelled in the middle of a write.
void unlockWrap(void*) { pkReleaseMutexNested(wrapMutex); }

// Writes text into a wrapping file: wrap check, write, offset update, end marker.
// Returns the write result (negative on failure).
int writeWrapped(TraceObject* t, const char* a, const char* b, bool marker) {
  // Stays 0 when there is no file or trCkWrap refuses the write. Callers treat only negative
  // values as failures, so such a skipped text does not disable tracing.
  int rc = 0;
  pkAcquireMutexNested(wrapMutex);
  pthread_cleanup_push(unlockWrap, nullptr);
  FILE* f = t->traceFile;
  if (f) {
    fflush(f);
    size_t n = strlen(a) + strlen(b);
    // The file pointer is read again after the check, because the one fetched before it may no
    // longer be the current target.
    if (trCkWrap(n) == 0 && (f = t->traceFile) != nullptr) {
      rc = fprintf(f, "%s%s", a, b);
      if (rc >= 0 && fflush(f) != 0) rc = -1;
      if (rc >= 0) {
        trSetNextWrite(f);
        if (marker) {
          fputs(kEndMarker, f);
          if (fflush(f) != 0) rc = -1;
        }
      }
    }
  }
  // Runs unlockWrap on the normal path too. Push and pop must stay paired in one block, so nothing
  // between them may return.
  pthread_cleanup_pop(1);
  return rc;
}

// Local copy of the formatted part of a line, cut to the buffer.
int clip(int n, size_t room) {
  // Turns an snprintf result into the number of characters really in the buffer. With room 20, a
  // result of 25 becomes 19, 12 stays 12, and an error becomes 0.
  if (n < 0) return 0;
  if (static_cast<size_t>(n) >= room) return room ? static_cast<int>(room - 1) : 0;
  return n;
}

// Wide text to the narrow code set; characters without a narrow form become "?".
void narrowCopy(char* dst, size_t size, const wchar_t* src) {
  mbstate_t st{};
  size_t n = 0;
  char mb[MB_LEN_MAX];
  for (; *src; ++src) {
    size_t k = wcrtomb(mb, *src, &st);
    // After a failed conversion the shift state is unspecified, so it is reset before the next
    // character.
    if (k == static_cast<size_t>(-1)) {
      mb[0] = '?';
      k = 1;
      st = mbstate_t{};
    }
    // Stops before a character that would not fit whole together with the terminator, so a
    // multibyte character is never split. The size must be at least 1, as the terminator is
    // written in any case.
    if (n + k >= size) break;
    memcpy(dst + n, mb, k);
    n += k;
  }
  dst[n] = '\0';
}

// Unlike vsnprintf, vswprintf returns a negative value when the text does not fit. The length of
// what is in the buffer is returned then, which is why the buffer is made an empty string first
// and terminated at its last place afterwards.
int formatWide(wchar_t* wbuf, size_t wsize, const wchar_t* format, va_list ap) {
  wbuf[0] = L'\0';
  int n = vswprintf(wbuf, wsize, format, ap);
  wbuf[wsize - 1] = L'\0';
  return n < 0 ? static_cast<int>(wcslen(wbuf)) : n;
}

// Switches tracing off after a failed write and says so on stdout. withErr is only tested for
// null, to choose the message with the error number; its text is not printed. The file name is
// copied before trReset, so the message does not depend on what the reset leaves in the trace
// object.
void failedWrite(const char* withErr, int err) {
  char name[TR_FILENAME_SIZE];
  trCopy(name, sizeof name, traceObj ? traceObj->fileName : "");
  trReset(1);
  if (withErr)
    printf("Unable to write to trace file %s error is (%d) %s. Tracing disabled.\n", name, err,
           strerror(err));
  else
    printf("Unable to write to trace file %s. Tracing disabled.\n", name);
  fflush(stdout);
}

size_t sourcePosition(char* buf, size_t size, const char* sourceFile, unsigned line) {
  if (!TR_PREFIX) return 0;
  return static_cast<size_t>(
      clip(snprintf(buf, size, "%-20s(%4u): ", sourceFile ? sourceFile : "", line), size));
}

}  // namespace

void trDateTime(char* date, size_t dsz, char* tm, size_t tsz, unsigned long* ms) {
  nfDate now;
  long usec = 0;
  GetTimeOfDay(&now, &usec);
  char d[DATE_TEXT_SIZE] = "", t[DATE_TEXT_SIZE] = "";
  dateFmt(&now, d, t);
  if (date) trCopy(date, dsz, d);
  if (tm) trCopy(tm, tsz, t);
  // Whole milliseconds within the second: 123456 microseconds give 123.
  if (ms) *ms = static_cast<unsigned long>(usec / 1000) % 1000;
}

// A cheap test made before any formatting. The lock is released on return, so the answer can be
// out of date by the time of the output; the output functions therefore look at the target again
// under their own lock.
int trCanOutPut() {
  TraceObject* t = traceObj;
  if (!t) return 0;
  TrTargetLock target;
  if (!t->traceFile || !t->active) return 0;
  return (t->stdoutOn || t->consoleOn || !trIsStdStream(t->traceFile)) ? 1 : 0;
}

// The banner is filled only when the calling thread differs from the last one that traced,
// otherwise it is left empty; the thread id is always written. banner needs TR_PREFIX_SIZE bytes
// and threadId 32.
void trTIDProc(char* banner, char* threadId) {
  unsigned tid = static_cast<unsigned>(syscall(SYS_gettid));
  banner[0] = '\0';
  // Unlocked by design: two threads starting at once may both write a banner.
  if (traceObj && __atomic_exchange_n(&traceObj->lastThread, tid, __ATOMIC_RELAXED) != tid) {
    const char* name = "New";
    int number = 0;
    if (GAnchorP != nullptr) {
      auto* mgr = static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR));
      const char* known = mgr != nullptr ? thrdSignalSafeThreadName() : nullptr;
      if (known != nullptr) {
        name = known;
        if (mgr->thrd_getTable_id) number = mgr->thrd_getTable_id(mgr);
      }
    }
    int type = traceObj->clientType;
    // The numbers are indexes of clientTag's table. Each text is seven characters wide, which
    // keeps the thread number in the same column.
    const char* tag = type == 6 ? "ZIR    " : (type == 7 || type == 12) ? "Agent  " : "       ";
    snprintf(banner, TR_PREFIX_SIZE, "\n%32s thread %s%2d================>\n", name, tag, number);
  }
  snprintf(threadId, 32, "[%u] ", tid);
}

// Builds the prefix from the enabled parts, writes a thread banner if there is one, then sends
// prefix and text to the current target. The console callback gets the text without the prefix.
int trOutTSTrMessage(const char* text) {
  TraceObject* t = traceObj;
  if (!t) return 0;
  TrTargetLock target;
  if (!t->traceFile) return 0;
  char prefix[TR_PREFIX_SIZE];
  size_t pl = 0;
  prefix[0] = '\0';
  auto add = [&](const char* s) {
    // Copies only what still fits before the terminator, so a long piece is cut and pl never
    // passes the last place.
    size_t n = strnlen(s, sizeof prefix - 1 - pl);
    memcpy(prefix + pl, s, n);
    pl += n;
    prefix[pl] = '\0';
  };
  char piece[80];
  if (TR_TIMESTAMP) {
    char d[24], tm[24];
    unsigned long ms;
    trDateTime(d, sizeof d, tm, sizeof tm, &ms);
    ms %= 1000;
    snprintf(piece, sizeof piece, "%s %s.%03lu ", d, tm, ms);
    add(piece);
  }
  if (TR_PID) {
    snprintf(piece, sizeof piece, "[%.6u] ", static_cast<unsigned>(getpid()));
    add(piece);
  }
  if (TR_TID && t->threadBannerCb) {
    char banner[TR_PREFIX_SIZE];
    char tid[32];
    banner[0] = tid[0] = '\0';
    t->threadBannerCb(banner, tid);
    if (banner[0]) {
      FILE* f = t->traceFile;
      if (t->consoleOn) {
        if (t->consoleCb) t->consoleCb(trConsoleWrite, banner, t->consoleArg);
      } else if (f && trIsStdStream(f)) {
        if (t->stdoutOn) fputs(banner, f);
      } else if (f && t->wrapOn) {
        // No end marker here, since the line that follows the banner writes its own.
        writeWrapped(t, banner, "", false);
      } else if (f) {
        fputs(banner, f);
      }
      if ((f = t->traceFile) != nullptr && !t->wrapOn) fflush(f);
    }
    add(tid);
  }
  if (TR_CLIENTTYPE) add(clientTag(t->clientType));
  if (TR_TIMESTAMP || TR_PID || TR_TID) add(": ");

  // Fetched again because writing the banner can change the target.
  FILE* f = t->traceFile;
  if (!f) return 0;
  int rc;
  if (t->consoleOn) {
    return t->consoleCb ? t->consoleCb(trConsoleWrite, text, t->consoleArg) : 0;
  } else if (trIsStdStream(f)) {
    if (!t->stdoutOn) return 0;
    rc = fprintf(f, "%s%s", prefix, text);
  } else if (t->wrapOn) {
    rc = writeWrapped(t, prefix, text, true);
  } else {
    rc = fprintf(f, "%s%s", prefix, text);
    if (rc >= 0 && fflush(f) != 0) rc = -1;
  }
  if (rc < 0) {
    failedWrite(nullptr, 0);
    return rc;
  }
  if ((f = t->traceFile) != nullptr) fflush(f);
  return rc;
}

// Sends text as it is, without prefix or banner. A file gives back the count written, a standard
// stream the text length, and the console 0.
int trOutTrMessage(const char* text) {
  TraceObject* t = traceObj;
  if (!t) return 0;
  TrTargetLock target;
  if (!t->traceFile) return 0;
  if (t->consoleOn) {
    if (t->consoleCb) t->consoleCb(trConsoleWrite, text, t->consoleArg);
    return 0;
  }
  FILE* f = t->traceFile;
  if (trIsStdStream(f)) {
    if (!t->stdoutOn) return 0;
    int rc = fputs(text, f);
    fflush(f);
    return rc < 0 ? rc : static_cast<int>(strlen(text));
  }
  int rc;
  int err = 0;
  if (t->wrapOn) {
    rc = writeWrapped(t, text, "", true);
  } else {
    errno = 0;
    rc = fprintf(f, "%s", text);
    if (rc >= 0 && fflush(f) != 0) rc = -1;
    // Kept at once, because the calls in failedWrite could overwrite errno before it is reported.
    err = errno;
  }
  if (rc < 0) {
    failedWrite("", err);
    return rc;
  }
  return rc;
}

// Returns the length of the message after cutting, without the source position and regardless of
// whether the write worked. errno is put back so that a trace call does not disturb the error
// handling around it.
int trVPrintf(const char* sourceFile, unsigned line, const char* format, va_list ap) {
  if (!trCanOutPut()) return 0;
  int saved = errno;
  char buf[TR_LINE_SIZE];
  size_t pos = sourcePosition(buf, sizeof buf, sourceFile, line);
  int n = clip(vsnprintf(buf + pos, sizeof buf - pos, format, ap), sizeof buf - pos);
  trOutTSTrMessage(buf);
  errno = saved;
  return n;
}

int trVPrintf(const char* sourceFile, unsigned line, const wchar_t* format, va_list ap) {
  if (!trCanOutPut()) return 0;
  int saved = errno;
  wchar_t wbuf[TR_LINE_SIZE];
  // The message is formatted in wide characters first and only then converted behind the narrow
  // source position. The result therefore counts wide characters, not bytes written.
  int n = formatWide(wbuf, TR_LINE_SIZE, format, ap);
  char buf[TR_LINE_SIZE];
  size_t pos = sourcePosition(buf, sizeof buf, sourceFile, line);
  narrowCopy(buf + pos, sizeof buf - pos, wbuf);
  trOutTSTrMessage(buf);
  errno = saved;
  return n;
}

int trPrintf(const char* sourceFile, unsigned line, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = trVPrintf(sourceFile, line, format, ap);
  va_end(ap);
  return n;
}

int trPrintf(const char* sourceFile, unsigned line, const wchar_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = trVPrintf(sourceFile, line, format, ap);
  va_end(ap);
  return n;
}

void trTraceVA(const char* sourceFile, unsigned line, const char* format, ...) {
  int saved = errno;
  va_list ap;
  va_start(ap, format);
  trVPrintf(sourceFile, line, format, ap);
  va_end(ap);
  errno = saved;
}

void trTraceVA(const char* sourceFile, unsigned line, const wchar_t* format, ...) {
  int saved = errno;
  va_list ap;
  va_start(ap, format);
  trVPrintf(sourceFile, line, format, ap);
  va_end(ap);
  errno = saved;
}

// Returns the result of trOutTrMessage, in contrast to trPrintf, which returns the message length.
int trPrint(const char* format, ...) {
  if (!trCanOutPut()) return 0;
  int saved = errno;
  char buf[kPrintSize];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  int rc = trOutTrMessage(buf);
  errno = saved;
  return rc;
}

int trPrint(const wchar_t* format, ...) {
  if (!trCanOutPut()) return 0;
  int saved = errno;
  wchar_t wbuf[kPrintSize];
  va_list ap;
  va_start(ap, format);
  formatWide(wbuf, kPrintSize, format, ap);
  va_end(ap);
  char buf[kPrintSize];
  narrowCopy(buf, sizeof buf, wbuf);
  int rc = trOutTrMessage(buf);
  errno = saved;
  return rc;
}

namespace {

// Formats bytes in a character form: 0 EBCDIC text, 1 text, 2 hexadecimal, 3 hexadecimal
// with a blank before every fourth byte and 32 bytes a line, 4 text unless multibyte;
// any other form as 1.
void formatStr(char* out, size_t size, const unsigned char* b, int len, int form) {
  static const char hex[] = "0123456789ABCDEF";
  if (form == CHARFORM_AUTO) {
    form = CHARFORM_ASCII;
    // Only a multibyte locale can switch to hexadecimal, and there a single byte of 0x80 or above
    // is enough to do it for the whole buffer.
    if (MB_CUR_MAX > 1)
      for (int i = 0; i < len; ++i)
        if (b[i] & 0x80) form = CHARFORM_HEX;
  } else if (form != CHARFORM_EBCDIC && form != CHARFORM_HEX && form != CHARFORM_HEXDUMP) {
    form = CHARFORM_ASCII;
  }
  size_t n = 0;
  auto put = [&](char c) {
    // Characters beyond the buffer are dropped and one place is kept for the terminator.
    if (n + 1 < size) out[n++] = c;
  };
  for (int i = 0; i < len; ++i) {
    if (form == CHARFORM_EBCDIC || form == CHARFORM_ASCII) {
      unsigned char c = form == CHARFORM_EBCDIC ? ebcdictoascii[b[i]] : b[i];
      put(isprint(c) ? static_cast<char>(c) : '.');
      continue;
    }
    // Five bytes 01 to 05 come out as "01020304 05". At byte 32 the blank is followed by the line
    // break.
    if (form == CHARFORM_HEXDUMP && i > 0 && i % 4 == 0) {
      put(' ');
      if (i % 32 == 0) put('\n');
    }
    put(hex[b[i] >> 4]);
    put(hex[b[i] & 15]);
  }
  if (size) out[n] = '\0';
}

// A pointer as "%08p" shows it: hexadecimal with "0x", at least 8 characters.
const char* ptrText(char* buf, size_t size, const void* p) {
  char raw[32];
  snprintf(raw, sizeof raw, "%p", p);
  size_t len = strlen(raw);
  if (len >= 8)
    trCopy(buf, size, raw);
  else
    snprintf(buf, size, "%*s%s", static_cast<int>(8 - len), "", raw);
  return buf;
}

}  // namespace

void trPrintStr(const unsigned char* bytes, int length, int form) {
  TraceObject* t = traceObj;
  if (length <= 0 || !bytes || !trCanOutPut()) return;
  int saved = errno;
  size_t size = 2u * static_cast<size_t>(length) + 1;
  // Adds one blank for every fourth byte and one break for every 32. For 33 bytes: 67 + 8 + 1 =
  // 76, the exact need including the terminator.
  if (form == CHARFORM_HEXDUMP && length > 4) size += (length - 1) / 4 + (length - 1) / 32;
  char* buf = static_cast<char*>(malloc(size));
  if (!buf) {
    errno = saved;
    return;  // out of memory: the output is skipped
  }
  // A wrapping file makes room for the printed size before the text is formatted, and
  // takes the text after.
  bool checked = false;
  {
    TrTargetLock target;
    FILE* f = t->traceFile;
    if (f && !t->consoleOn && !trIsStdStream(f) && t->wrapOn) {
      fflush(f);
      checked = trCkWrap(size) == 0;
      if (!checked) {
        free(buf);
        errno = saved;
        return;
      }
    }
  }
  // Formatting runs without the target lock, so the target is examined afresh below.
  formatStr(buf, size, bytes, length, form);
  TrTargetLock target;
  if (!t->traceFile) {
    // the target went away while the text was formatted
  } else if (t->consoleOn) {
    if (t->consoleCb) t->consoleCb(trConsoleWrite, buf, t->consoleArg);
  } else if (trIsStdStream(t->traceFile)) {
    if (t->stdoutOn) {
      fputs(buf, t->traceFile);
      fflush(t->traceFile);
    }
  } else if (t->wrapOn && checked) {
    FILE* f = t->traceFile;
    if (fputs(buf, f) >= 0 && fflush(f) == 0) trSetNextWrite(f);
  } else if (t->wrapOn) {
    writeWrapped(t, buf, "", false);  // the target became a wrapping file meanwhile
  } else {
    fputs(buf, t->traceFile);
    fflush(t->traceFile);
  }
  free(buf);
  errno = saved;
}

// Prints each byte with its own trPrint call, so output of other threads may come in between.
// perLine is at most 255, which is what line and text are sized for; 0 means 16.
void trPrintFormattedDump(const void* bytes, unsigned length, unsigned char perLine) {
  if (!trCanOutPut() || !bytes) return;
  if (perLine == 0) perLine = 16;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  char a[32], b[32];
  trPrint("\nDumping Memory Range %s - %s (%d Bytes)\n\n", ptrText(a, sizeof a, bytes),
          ptrText(b, sizeof b, p + length), static_cast<int>(length));
  trPrint("\n\n%s: ", a);
  unsigned char line[256];
  unsigned onLine = 0;
  auto chars = [&](unsigned count) {
    trPrint("    ");
    char text[257];
    // isgraph excludes the blank, so a space shows as a dot too.
    for (unsigned k = 0; k < count; ++k) text[k] = isgraph(line[k]) ? static_cast<char>(line[k]) : '.';
    text[count] = '\0';
    trPrint("%s", text);
  };
  for (unsigned i = 0; i < length; ++i) {
    trPrint("%02X ", p[i]);
    line[onLine++] = p[i];
    if (onLine == perLine) {
      chars(onLine);
      onLine = 0;
      // A new address starts only when more bytes follow. It shows the low 32 bits of the address.
      if (i + 1 < length)
        trPrint("\n%08X: ", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p + i + 1)));
    }
  }
  if (onLine) {
    // Fills a short last line with three blanks for each absent byte, so its characters line up.
    // With 20 bytes at 16 a line, 12 places are filled.
    for (unsigned k = onLine; k < perLine; ++k) trPrint("   ");
    chars(onLine);
  }
  trPrint("\n\n");
}
