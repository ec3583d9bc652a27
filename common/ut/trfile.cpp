// Trace file and targets: opening, wrapping, segments and closing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/thrd/mutexguard.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/traceobj.h"

MutexDesc* wrapMutex = nullptr;
int wrapMutexExists = 0;

void trCreateWrapMutex() {
  if (!wrapMutex) wrapMutex = pkCreateMutex();
}

#ifndef ZOR_BUILD_DATE
#define ZOR_BUILD_DATE __DATE__ " " __TIME__
#endif
const char trBuildDate[] = ZOR_BUILD_DATE;

namespace {

constexpr double kMB = 1048576.0;
const char kHeadTag[] = "KVT Trace   ";
const char kPlaceholder[] = "123456789012";
constexpr unsigned kAutoSegMB = 1000;  // a TRACEMAX above this is split into segments

bool isSpecialName(const char* s) {
  return strcasecmp(s, "STDOUT") == 0 || strcasecmp(s, "STDERR") == 0 ||
         strcasecmp(s, "CONSOLE") == 0;
}

// A catalogue message on the output, and optionally in the error log.  Without a
// message system the number alone is shown, so the event is not lost.
void showMessage(bool log, unsigned num, const char* a, const char* b) {
  const TrMsgEntries& m = trMsgEntries();
  if (m.nlprintf) {
    m.nlprintf(num, a, b);
  } else {
    printf("Message %u: %s%s%s\n", num, a ? a : "", b ? " " : "", b ? b : "");
    fflush(stdout);
  }
  if (log && m.nlsprintf && m.LogMsg) {
    char* text = nullptr;
    m.nlsprintf(&text, num, a, b);
    if (text) {
      m.LogMsg(text);
      if (m.zorFree) m.zorFree(text, trSrcFile, __LINE__);
    }
  }
}

// A bare name gets the current directory in front; a name holding "/" is kept.
// False when the path does not fit.
bool buildPath(char* out, size_t size, const char* name) {
  if (strchr(name, '/')) {
    if (strlen(name) >= size) return false;
    trCopy(out, size, name);
    return true;
  }
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  size_t need = strlen(cwd) + 1 + strlen(name);
  if (need >= size) return false;
  memcpy(out, cwd, strlen(cwd));
  out[strlen(cwd)] = '/';
  memcpy(out + strlen(cwd) + 1, name, strlen(name) + 1);
  return true;
}

// Opens a trace file without following a symbolic link in its last component and
// refuses a regular file with several links (a hard link planted to another file);
// a wrapping file must be a regular file it can seek in.  truncate empties the file
// only after these checks.
FILE* openTraceFile(const char* path, int flags, const char* mode, bool wrapping, bool truncate) {
  int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && !(S_ISREG(st.st_mode) && st.st_nlink > 1) &&
            !(wrapping && !S_ISREG(st.st_mode));
  if (ok && truncate && ftruncate(fd, 0) != 0) ok = false;
  if (!ok) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  FILE* f = fdopen(fd, mode);
  if (!f) close(fd);
  return f;
}

// Segment arithmetic for a segment size of mb.
void setSegments(TraceObject* t, unsigned mb) {
  unsigned size = mb;
  if (t->traceMax) {
    if (t->traceMax < size) size = t->traceMax;
    t->segCount = (t->traceMax - 1) / size + 1;
    t->lastSegSize = t->traceMax % size;
    if (t->lastSegSize == 0) t->lastSegSize = size;
  } else {
    t->segCount = UINT_MAX;
    t->lastSegSize = size;
  }
  trCreateWrapMutex();
  t->segSize = size;
  t->wrapOn = 1;
  t->sizeSet = 1;
  wrapMutexExists = 1;
}

// Sets requestedName and fileName from the name given to trBegin; -1 when invalid.
int setTargetName(TraceObject* t, const char* name) {
  size_t len = name ? strlen(name) : 0;
  if (len == 0 || len > TR_NAME_MAX) {
    printf("Invalid trace file name\n");
    fflush(stdout);
    return -1;
  }
  char tok[TR_NAME_MAX + 1];
  if (name[0] == '"' || name[0] == '\'') {
    // A quoted name: the text up to the matching quote.
    const char* end = strchr(name + 1, name[0]);
    size_t n = end ? static_cast<size_t>(end - name - 1) : len - 1;
    if (n == 0) {
      printf("Invalid trace file name\n");
      fflush(stdout);
      return -1;
    }
    memcpy(tok, name + 1, n);
    tok[n] = '\0';
  } else {
    trCopy(tok, sizeof tok, name);
  }
  if (isSpecialName(tok)) {
    trCopy(t->fileName, sizeof t->fileName, tok);
    return 0;
  }
  char path[TR_NAME_MAX + 1];
  if (!buildPath(path, sizeof path, tok)) {
    printf("Invalid trace file name\n");
    fflush(stdout);
    return -1;
  }
  if (t->requestedName[0] == '\0') trCopy(t->requestedName, sizeof t->requestedName, path);
  if (t->segCount > 1)
    snprintf(t->fileName, sizeof t->fileName, "%s.%u", t->requestedName, t->curSeg);
  else
    trCopy(t->fileName, sizeof t->fileName, t->requestedName);
  return 0;
}

void writeMaxLine(FILE* f, unsigned max) {
  fprintf(f, "%-10u Korvault 7.1.1.0  Build date: %s\n", max, trBuildDate);
}

// Opens the wrapping file fileName; null when it cannot be opened.
FILE* openWrapping(TraceObject* t) {
  FILE* f = openTraceFile(t->fileName, O_RDWR, "r+", true, false);
  if (f) {
    bool reuse = false;
    if (fseeko(f, 0, SEEK_END) == 0) {
      off_t size = ftello(f);
      char line[257];
      unsigned long next = 0, max = 0;
      rewind(f);
      // The first line must be whole and long enough for the maximum line rewritten at
      // offset 24: a longer rewrite would overwrite the trace text after it.
      char maxLine[160];
      int maxLen = snprintf(maxLine, sizeof maxLine, "%-10u Korvault 7.1.1.0  Build date: %s\n", t->traceMax,
                            trBuildDate);
      if (fgets(line, sizeof line, f) && strchr(line, '\n') && strlen(line) >= 24 + static_cast<size_t>(maxLen) &&
          sscanf(line, "KVT Trace   %lu %lu", &next, &max) == 2 &&
          static_cast<double>(t->traceMax) * kMB >= static_cast<double>(size) &&
          max <= t->traceMax && t->segCount <= 1) {
        t->wrapStart = ftello(f);
        t->nextWrite = size;
        fseeko(f, 24, SEEK_SET);
        writeMaxLine(f, t->traceMax);
        fflush(f);
        fseeko(f, t->nextWrite, SEEK_SET);
        reuse = true;
      }
    }
    if (reuse) return f;
    fclose(f);
  }
  f = openTraceFile(t->fileName, O_RDWR | O_CREAT, "w+", true, true);
  if (!f) return nullptr;
  fputs(kHeadTag, f);
  fputs(kPlaceholder, f);
  writeMaxLine(f, t->traceMax);
  fputs("\n", f);
  fflush(f);
  trSetNextWrite(f);
  t->wrapStart = t->nextWrite;
  return f;
}

}  // namespace

void trSetNextWrite(FILE* f) {
  TraceObject* t = traceObj;
  if (!t || !f) return;
  t->nextWrite = ftello(f);
  fseeko(f, 12, SEEK_SET);
  fprintf(f, "%-12lu", static_cast<unsigned long>(t->nextWrite));
  fseeko(f, t->nextWrite, SEEK_SET);
}

int trCkWrap(size_t n) {
  TraceObject* t = traceObj;
  if (!t || !t->traceFile) return -1;
  unsigned limit = t->segCount <= 1               ? t->traceMax
                   : t->curSeg == t->segCount ? t->lastSegSize
                                              : t->segSize;
  double need = static_cast<double>(t->nextWrite) + static_cast<double>(n) + 17.0;
  if (need / kMB > static_cast<double>(limit)) {
    FILE* f = t->traceFile;
    fseeko(f, t->nextWrite, SEEK_SET);
    unsigned next = t->segCount > 1 ? (t->curSeg % t->segCount) + 1 : 0;
    if (t->segCount <= 1)
      fputs("\nContinued at beginning of file\n\n", f);
    else
      fprintf(f, "\nContinued at beginning of segment %u\n\n", next);
    fflush(f);
    t->nextWrite = t->wrapStart;
    if (t->segCount > 1) {
      t->segSwitch = 1;
      trClose(0);
      t->prevSeg = t->curSeg;
      t->curSeg = next;
      char name[TR_REQUESTED_SIZE];
      trCopy(name, sizeof name, t->requestedName);
      int rc = trBegin(name, 1);
      t->segSwitch = 0;
      if (rc != 0 || !t->traceFile) return -1;
      return 0;  // the new segment is positioned at its next write
    }
  }
  fseeko(t->traceFile, t->nextWrite, SEEK_SET);
  return 0;
}

int trSetTraceFileName(const char* name) {
  TraceObject* t = traceObj;
  size_t len = name ? strlen(name) : 0;
  if (len == 0 || len > TR_NAME_MAX) {
    showMessage(false, 1824, name ? name : "", nullptr);
    return -1;
  }
  if (!t) return -1;
  TrTargetLock target;
  if (t->fileName[0]) return 0;
  MutexDescGuard hold(t->lock, MutexDescGuard::Kind::nested);
  char path[TR_NAME_MAX + 1];
  if (isSpecialName(name)) {
    trCopy(path, sizeof path, name);
  } else {
    if (!buildPath(path, sizeof path, name)) {
      hold.unlock();
      showMessage(false, 1824, name, nullptr);
      return -1;
    }
    // The link test and removal of the platform file layer, done here: that layer sits
    // above the trace.
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      ssize_t n = readlink(path, target, sizeof target - 1);
      target[n > 0 ? n : 0] = '\0';
      if (unlink(path) == 0) {
        showMessage(true, 1193, path, nullptr);
        showMessage(true, 1190, path, target);
      } else {
        showMessage(false, 1193, path, nullptr);
        showMessage(false, 1191, path, nullptr);
      }
      return TR_RC_SYMLINK;
    }
  }
  trCopy(t->fileName, sizeof t->fileName, path);
  return 0;
}

int trBegin(const char* name, int banner) {
  TraceObject* t = traceObj;
  if (!t) return -1;
  if (setTargetName(t, name) != 0) return -1;
  if (t->traceFile) return 0;
  // The target is set up under wrapMutex (taken before lock, as writers do), so that
  // no line is written while a file header is, nor into a half-made target.
  MutexDescGuard wrap(wrapMutex, MutexDescGuard::Kind::nested);
  MutexDescGuard hold(t->lock, MutexDescGuard::Kind::nested);
  const char* fn = t->fileName;
  bool isFile = false;
  if (strcasecmp(fn, "CONSOLE") == 0) {
    if (t->consoleCb) {
      if (t->consoleCb(trConsoleOpen, nullptr, t->consoleArg) != 0) {
        t->consoleOn = 0;
      } else {
        t->consoleOn = 1;
        t->wrapOn = 0;
        t->active = 1;
        t->traceFile = stderr;
        printf("Tracing to stderr\n");
        fflush(stdout);
      }
    }
  } else if (strcasecmp(fn, "STDOUT") == 0) {
    t->wrapOn = 0;
    t->traceFile = stdout;
    trPrintf(trSrcFile, __LINE__, "Tracing to stdout\n");
  } else if (strcasecmp(fn, "STDERR") == 0) {
    t->wrapOn = 0;
    t->traceFile = stderr;
    trPrintf(trSrcFile, __LINE__, "Tracing to stderr\n");
  } else {
    isFile = true;
    FILE* f;
    if (!t->wrapOn) {
      f = openTraceFile(fn, O_WRONLY | O_APPEND | O_CREAT, "a", false, false);
      if (f) {
        fprintf(f, "KVT Trace   Korvault 7.1.1.0 \nBuild Date: %s\nBEGINNING NEW TRACE\n\n",
                trBuildDate);
        fflush(f);
      }
    } else {
      f = openWrapping(t);
    }
    if (!f) {
      if (t->stdoutOn) {
        printf("Unable to open trace output file %s\n", fn);
        fflush(stdout);
      }
      hold.unlock();
      trReset(1);
      return TR_RC_OPEN_FAILED;
    }
    t->traceFile = f;
    if (t->wrapOn) {
      if (t->segSwitch) {
        fprintf(f, "Continued from end of segment %u\n\n", t->prevSeg);
        fflush(f);
        trSetNextWrite(f);
      } else {
        trCkWrap(21);
        fputs("BEGINNING NEW TRACE\n\n", f);
        fflush(f);
        trSetNextWrite(f);
      }
      fputs("\nEND OF DATA\n\n", f);
      fflush(f);
      fseeko(f, t->nextWrite, SEEK_SET);
    }
  }
  bool firstFile = isFile && !t->started;
  t->started = 1;
  if (firstFile && t->sizeSet) {
    t->active = 1;
    TR_TIMESTAMP = 1;
    TR_PREFIX = 1;
  }
  hold.unlock();
  wrap.unlock();
  // The banner goes out after lock is released: writers take wrapMutex before lock.
  if (firstFile) {
    if (banner) {
      char d[32], tm[32];
      trDateTime(d, sizeof d, tm, sizeof tm, nullptr);
      trPrintf(trSrcFile, __LINE__, "Tracing to file: %s\n", t->fileName);
      trPrintf(trSrcFile, __LINE__, "Tracefile maximum length set to %lu MB.\n",
               static_cast<unsigned long>(t->traceMax));
      trPrintf(trSrcFile, __LINE__,
               "----------------------------------------------------------------\n%s %s - Trace "
               "begun.\n",
               d, tm);
    }
    t->active = 1;
  }
  return 0;
}

void trClose(int resetFirst) {
  TraceObject* t = traceObj;
  if (!t) return;
  int wasWrap = t->wrapOn;
  TrTargetLock target;  // no writer uses the stream while it is closed
  if (resetFirst) trReset(0);
  if (!t->segSwitch && t->consoleCb) {
    t->consoleCb(trConsoleClose, nullptr, t->consoleArg);
    t->consoleOn = 0;
  }
  FILE* f = t->traceFile;
  if (f && !trIsStdStream(f)) {
    if (wasWrap && !t->segSwitch) {
      // The mutex itself stays: destroying it while a writer waits on it would crash
      // that writer.
      wrapMutexExists = 0;
      fseeko(f, t->nextWrite, SEEK_SET);
      fputs("\nEND OF DATA - close\n\n", f);
    }
    if (fclose(f) != 0) {
      printf("Unable to close trace output file %s: %s \n", t->fileName, strerror(errno));
      fflush(stdout);
    }
  }
  t->traceFile = nullptr;
  t->fileName[0] = '\0';
}

int trSetMaxTraceSize(unsigned mb) {
  TraceObject* t = traceObj;
  if (!t) return 0;
  TrTargetLock target;
  if (mb == 0) {
    t->wrapOn = 0;
    t->traceMax = 0;
    t->sizeSet = 1;
    return 0;
  }
  trCreateWrapMutex();
  t->traceMax = mb;
  t->wrapOn = 1;
  t->sizeSet = 1;
  if (t->segSize)
    setSegments(t, t->segSize);
  else if (mb > kAutoSegMB)
    setSegments(t, kAutoSegMB);
  wrapMutexExists = 1;
  return 0;
}

int trSetMaxTraceSegSize(unsigned mb) {
  TraceObject* t = traceObj;
  if (!t) return 0;
  TrTargetLock target;
  if (mb == 0) {
    t->segSize = 0;
    t->lastSegSize = 0;
    t->curSeg = 1;
    t->prevSeg = 0;
    t->segSwitch = 0;
    t->segCount = 0;
    t->sizeSet = 1;
    // Left wrapping without a maximum, the wrap limit would be 0 MB and every line would
    // rewind the file over the one before: the trace would be lost.
    if (t->traceMax == 0) t->wrapOn = 0;
    return 0;
  }
  setSegments(t, mb);
  return 0;
}

void trStartTracing() {
  TrTargetLock target;
  if (traceObj && traceObj->fileName[0]) traceObj->active = 1;
}

void trStopTracing() {
  TrTargetLock target;
  if (traceObj) traceObj->active = 0;
}

void trInstallConsoleCallback(trConsoleFn cb, void* arg) {
  if (!traceObj) return;
  TrTargetLock target;
  traceObj->consoleCb = cb;
  traceObj->consoleArg = arg;
}

int trInitializeStatusLog(const char* directory, const char* name, char* result) {
  TraceObject* t = traceObj;
  if (!directory || !name || !t) return RC_INVALID_PARM;
  if (t->started) {
    trEnable("STATUSLOG", 1);
    if (result) trCopy(result, TR_FILENAME_SIZE, t->fileName);
    return 0;
  }
  size_t size = strlen(directory) + strlen(name) + 2;
  char* path = static_cast<char*>(malloc(size));
  if (!path) return RC_NO_MEMORY;
  snprintf(path, size, "%s/%s", directory, name);
  trEnable(t->active ? "STATUSLOG" : "STATUSLOG -PREFIX", 1);
  int rc = trBegin(path, 0);
  if (result) trCopy(result, TR_FILENAME_SIZE, path);
  free(path);
  return rc;
}
