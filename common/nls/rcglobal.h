// The process-wide return code (current, macro maximum, run maximum), raised by
// every catalogue message by its severity.
#pragma once

struct MutexDesc;

class GlobalRC {
 public:
  static GlobalRC* Instance();
  ~GlobalRC();
  GlobalRC(const GlobalRC&) = delete;
  GlobalRC& operator=(const GlobalRC&) = delete;

  // Raises the codes for catalogue message msgNum; 1 when the current code rose.
  int set(int msgNum);
  int get();
  int getMacroMax();
  int getMax();
  int clearRC();       // current := 0
  int clearMacroRC();  // current and macro maximum := 0
  int clearAllRC();    // all three := 0
  void overrideMaxRCs(int value);

  // Code a message maps to (4 skip list, 8 warnings, 12 errors, else 0).
  static int codeFor(int msgNum);

 private:
  GlobalRC();
  bool lock(unsigned line);
  bool unlock(unsigned line);

  int rc = 0;
  int rcMacroMax = 0;
  int rcMax = 0;
  MutexDesc* mutex;
};

extern GlobalRC* gRC;  // set by the core start-up
