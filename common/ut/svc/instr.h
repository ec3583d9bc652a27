// Instrumentation: where the threads of a client program spend their time.  Code
// brackets its phases with category calls; each thread keeps a stack of open
// categories, the elapsed time of each interval goes to the category on top, and a
// per-thread table is written into the report file when a class is stopped.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "common/unx/sys/psthreadsync.h"

enum categories : int {
  instrOther = 0,
  instrQueryServerDirs = 1,
  instrQueryServerFiles = 2,
  instrProcessDirs = 3,
  instrCacheExamine = 4,
  instrSolveTree = 5,
  instrCompute = 6,
  instrBeginTxnVerb = 7,
  instrTransaction = 8,
  instrFileIO = 9,
  instrCompression = 10,
  instrEncryption = 11,
  instrCRC = 12,
  instrDelta = 13,
  instrDataVerb = 14,
  instrConfirmVerb = 15,
  instrEndTxnVerb = 16,
  instrSleep = 17,
  instrDedupFingerprint = 18,
  instrDedupDigest = 19,
  instrQueryDedupCache = 20,
  instrQueryServerDedup = 21,
  instrVMSnapshot = 22,
  instrVMSendData = 23,
  instrVMGetData = 24,
  instrVMQuery = 25,
  instrVMQueryVE = 26,
  instrVMAssign = 27,
  instrVMVcmLock = 28,
  instrVMTransaction = 29,
  instrVMIO = 30,
  instrVMControlFileIO = 31,
  instrThreadWait = 32,
  instrWaitingOnApp = 33,
  instrAPISendData = 34,
  instrAPIQuery = 35,
  instrAPIGetData = 36,
  instrAPIEndTxn = 37,
  instrAPIDedupFingerprint = 38,
  instrAPIDedupDigest = 39,
  instrAPIQueryDedupCache = 40,
  instrAPIQueryServerDedup = 41,
  instrAPIMisc = 42,
  instrDBQuery = 43,
  instrDBInsUpdate = 44,
  instrDBDelete = 45,
  instrDBTreewalkCallback = 46,
  instrDBTreewalk = 47,
  INSTR_NUM_CATEGORIES = 48,
};

enum iClass : int { instrDETAIL = 1, instrAPI = 2, instrDBOPS = 4 };

// Completion status shown in the report.
enum : uint16_t { INSTR_OK = 0, INSTR_STACK_OVERFLOW = 1, INSTR_INVALID_END = 2 };

enum : int { INSTR_STACK_SIZE = 48, INSTR_NAME_BUF = 1280, INSTR_MISC_GROW = 100 };

#define INSTR_REPORT_NAME "zorinstr.report"

struct instrStackEntry {
  int32_t category;
  struct timeval begin;  // zero while the interval is suspended
};

struct threadList {
  threadList* next;
  uint32_t thread;
  uint32_t iclass;  // 0 until the thread's first category call
  struct timeval start;
  double elapsed;                        // microseconds
  double time[INSTR_NUM_CATEGORIES];     // microseconds per category
  uint32_t count[INSTR_NUM_CATEGORIES];  // times each category was entered
  uint16_t depth;
  instrStackEntry stack[INSTR_STACK_SIZE];
};

class instrObject {
 public:
  instrObject();
  ~instrObject();
  instrObject(const instrObject&) = delete;
  instrObject& operator=(const instrObject&) = delete;

  // Opens the report beside path (its directory part) and switches the chosen classes on.
  void instrInit(const char* path, int classes, unsigned char logChanges);
  void instrStart(iClass iclass);
  // Writes the report section of iclass.
  void instrStop(iClass iclass);
  void newThread(unsigned thread);
  void endThread(unsigned thread);
  void beginCategory(categories category);
  void endCategory(categories category);
  void chgCategory(categories category);
  void writeToReport(const char* text);
  // Keeps text for the end of the report (only with INSTRUMENT set to a class).
  void addMiscData(const char* text);

  // Category calls cost this one test while instrumentation is off.
  bool isOn() const { return classes != 0; }
  const char* reportName() const { return name; }
  // Test hook: the clock of the measurements and of the start time (null: the system's).
  static void setClock(void (*clock)(struct timeval* tv));
  uint16_t getStatus() const { return status; }

 private:
  void takeNow();
  threadList* findRecord(uint32_t thread, uint32_t iclass);
  threadList* addRecord(uint32_t thread);
  void removeRecord(threadList* rec);
  void closeInterval(instrStackEntry* e, threadList* rec);
  void changeLine(int tid, const char* label1, const char* a, const char* label2, const char* b);
  void beginLocked(threadList* rec, categories category);
  void endLocked(threadList* rec, categories category);
  bool measuring(categories category) const;

  uint16_t classes;        // chosen at initialisation
  uint16_t active;         // started and not yet stopped
  unsigned char logChanges;
  zorMutex_t lock;
  bool lockMade;
  struct timeval now;      // time of the current event
  time_t startTime;        // when the first class was started
  threadList* threads;
  threadList* current;
  FILE* report;
  char** misc;
  uint16_t miscCapacity;
  uint16_t miscCount;
  uint16_t status;
  uint32_t suspended;
  uint32_t categoryClass[INSTR_NUM_CATEGORIES];
  char name[INSTR_NAME_BUF];
};

// The process's instance, exported so that plug-ins measure into the same report.
extern instrObject instrObj;

// Name of a category (at most 22 characters), "" when out of range.
const char* instrCategoryName(int category);
