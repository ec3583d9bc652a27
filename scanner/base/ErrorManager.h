// Per-thread error stacks: the failing function first, then the functions the failure
// passed through.  ErrorManager is the static front end to the calling thread's stack.
#pragma once

#include "scanner/base/BaseStatus.h"

struct ErrorStack {
  static const int kSlots = 512;

  ErrorStack();

  // Starts the ring again with one entry.
  void setErrorCode(long code, const char* function, const char* file, long line);
  // -152 when the oldest entry had to be dropped.
  long addFunction(const char* function);
  const char* getFirstFunction();
  // Null (and the cursor back on the first entry) after the last entry.
  const char* getNextFunction();
  int getStackSize() const;
  // One function per line, oldest first; a null buffer only measures.  *length receives
  // the size written + 1.
  long getStackDump(char* buffer, long* length);

  int first;
  int last;
  int cursor;
  const char* functions[kSlots];  // constant texts, never copied or freed
  const char* file;
  int line;
  long errorCode;
};

class ErrorManager {
 public:
  static long initialize();
  static long registerThread();
  static long newThread();
  static long unregisterThread();
  static long cleanup();

  static long setError(long code, const char* function, const char* file, int line);
  static long addFunction(const char* function);
  static long getError(long* code);
  static long getFile(const char** file);
  static long getLine(int* line);
  static long getStackDump(char* buffer, long* length);
  // The thread's own stack; -154 when it has none.
  static long getStack(ErrorStack** stack);
  // A byte copy of the thread's stack.
  static long getStack(ErrorStack& copy);

  static unsigned m_Key;
  static bool m_Initialized;

 private:
  static long lookup(ErrorStack** stack);
};
