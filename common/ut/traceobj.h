// The process's trace object and the helpers its source files share.
#pragma once

#include <sys/types.h>

#include <cstdio>

#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/ut/trace.h"

enum : int {
  TR_NAME_MAX = 1024,        // longest trace file name accepted
  TR_REQUESTED_SIZE = 1280,  // requestedName
  TR_FILENAME_SIZE = 1292,   // fileName (name plus segment suffix)
  TR_LINE_SIZE = 5182,       // formatting buffer of one line
  TR_PREFIX_SIZE = 128,      // line prefix
  TR_TOKEN_MAX = 1279,       // longest name token in a list
};

// Codes of the trace file services.
enum : int { TR_RC_OPEN_FAILED = 426, TR_RC_SYMLINK = 959 };

struct TraceObject {
  FILE* traceFile;     // current target stream; null when none is open
  FILE* errFile;       // copy stream of trNlsLogPrintf; null when unset
  off_t wrapStart;     // where writing restarts after a wrap (end of the header)
  off_t nextWrite;     // position of the next write in a wrapping file
  MutexDesc* lock;    // guards target changes and this record (taken nested)
  unsigned lastThread;   // thread of the last thread banner
  cliType_t clientType;
  char errorProg[128];
  int commTracing;  // 1 while a communication class is on
  int wrapOn;       // wrapping or segmented file
  int firstEnable;  // 1 until the first trEnable after creation or reset
  int stdoutOn;     // output to standard output / error allowed
  char requestedName[TR_REQUESTED_SIZE];
  char fileName[TR_FILENAME_SIZE];
  unsigned traceMax;  // MB; 0 = unlimited
  int sizeSet;
  unsigned segSize;   // MB; 0 = no segments
  unsigned segCount;  // 0 or 1 = one file; all bits = unlimited
  unsigned curSeg;
  unsigned prevSeg;
  unsigned lastSegSize;
  int segSwitch;  // 1 while moving to the next segment
  int active;     // output allowed
  int consoleOn;  // text goes to consoleCb
  trConsoleFn consoleCb;
  void* consoleArg;
  trBannerFn threadBannerCb;
  int started;  // a target was opened since creation or the last reset
};

// Serialises the target: every write into it (wrapping or not) and every change of
// it or of the fields writers read (open, close, sizes, reset, switching output on
// and off), taken nested: the wrap check may switch segments and a failed write may
// reset, both on the writing thread.  A plain-file write thus never meets a close of
// its stream.  Created with the trace object and kept until it is deleted, so that no
// writer can wait on a destroyed mutex; wrapMutexExists says whether a wrapping file
// is in use.  Taken before the object's lock.
extern MutexDesc* wrapMutex;
extern int wrapMutexExists;
// Creates wrapMutex when it does not exist.
void trCreateWrapMutex();

// Holds wrapMutex (when there is one) for its lifetime.  Every write to the target
// holds it, whatever the target: a stream that another thread is closing or switching
// is never written.
class TrTargetLock : public MutexDescGuard {
 public:
  TrTargetLock() : MutexDescGuard(wrapMutex, Kind::nested) {}
};

// Build date text written into the file headers.
extern const char trBuildDate[];

// Wrap check for n bytes about to be written; wrapMutex held.  0, or -1 when the
// target was lost while switching segments.
int trCkWrap(size_t n);
// Records the current position as the next write, in the header too.
void trSetNextWrite(FILE* f);
// 1 when the target is standard output or standard error.
inline bool trIsStdStream(FILE* f) { return f == stdout || f == stderr; }

// Next blank-separated token of s (at most TR_TOKEN_MAX characters, longer ones are
// cut); quotes: double-quoted parts keep their blanks.  Returns the position after
// the token, null at the end of the list; *bad is set for an unterminated quote.
const char* trNextToken(const char* s, char* tok, bool quotes, bool* bad);
// Upper-cases 7-bit letters in place.
void trUpper(char* s);

// Local date and time texts of now, and the milliseconds.
void trDateTime(char* date, size_t dsz, char* time, size_t tsz, unsigned long* ms);

// Copies src into a fixed buffer, cutting it to fit.
void trCopy(char* dst, size_t size, const char* src);

// Entries of the message system and the error log, which sit above the trace and
// install them when the program is loaded (common/ut/svc/trmsg.cpp).  Null before that
// and in a program linked without them; the trace then writes its own half only.
struct TrMsgEntries {
  int (*nlsprintf)(char** out, unsigned msgNum, ...);
  int (*nlvsprintf)(char** out, unsigned msgNum, va_list ap);
  int (*nlprintf)(unsigned msgNum, ...);
  int (*LogMsg)(const char* text);
  int (*nlLogvsprintf)(char** out, unsigned msgNum, va_list ap);
  void (*zorFree)(void* block, const char* file, int line);
  // Raises the process return code for a catalogue message the trace writes.
  void (*raiseRC)(unsigned msgNum);
};
// The entries in use.
const TrMsgEntries& trMsgEntries();
// Installs entries (null removes them; they must outlive their installation) and
// returns the ones it replaces, null for none.
const TrMsgEntries* trInstallMsgEntries(const TrMsgEntries* entries);
