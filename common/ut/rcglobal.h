// The process-wide return code (current, macro maximum, run maximum), raised by
// every catalogue message by its severity; and the environment helpers.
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
  void unlock(unsigned line);

  int rc = 0;
  int rcMacroMax = 0;
  int rcMax = 0;
  MutexDesc* mutex;
};

extern GlobalRC* gRC;  // set by the core start-up

// Rows of environment variables read once at start-up; ends with an empty name.
struct envVarListEntry {
  char varName[41];
  char** varValue;
};

extern char* envZOR_LOG;
extern char* envZOR_DIR;
extern char* envZOR_CONFIG;
extern char* envLANG;
extern char* envZORI_LOG;
extern char* envZORI_DIR;
extern char* envZORI_CONFIG;
extern char* envODBC_CONFIG;
extern char* envODBC_DIR;
extern char* envODBC_LOG;
extern char* envSAGUI;
extern char* envZOR_CDP;
extern envVarListEntry envVarList[];

// Reads (frees) every variable of the table, the process's table when null.
void euGetEnvironment(envVarListEntry* table);
void euFreeEnvironment(envVarListEntry* table);
// 1 and the value when set and shorter than size; else 0 and an empty buffer.
int psGetEnvVariable(const char* name, char* buffer, unsigned size);
// 1 when the variable was set (an empty value gives "NAME=").
int psPutEnvVariable(const char* name, const char* value);
