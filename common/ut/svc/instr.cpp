// Instrumentation.
#include "common/ut/svc/instr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlcat.h"
#include "common/unx/sys/psthrhook.h"
#include "common/ut/date.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

// Charges wall-clock intervals to per-thread, per-class records and prints them to a report file.
// instrInit has to come first: it opens the file, creates the mutex and sets the enabled classes,
// and until it succeeds the calls that measure or write return early; instrStart then activates a
// class. A begin, end or change call takes the lock, reads the time into the shared member now,
// finds the caller's record and moves its stack. instrStop closes the running intervals, prints
// the records of its class and frees them. The hooks at the end feed thread starts, thread ends,
// sleeps and waits into the same object.
instrObject instrObj;

namespace {

constexpr unsigned kOpenFailedMsg = 9178;
constexpr double kMinTime = 2.220446049250313e-16;
const char kDivider[] =
    "\n------------------------------------------------------------------\n";
const char kBanner1[] =
    "\n\n====================> C O M M E N C E  N E W  R E P O R T <====================\n";
const char kBanner2[] =
    "====================> C O M M E N C E  N E W  R E P O R T <====================\n\n";

// The name holds 22 characters and the terminator; a longer literal in the table does not compile.
struct CategoryRow {
  int number;
  char name[23];
};

CategoryRow gCategories[INSTR_NUM_CATEGORIES] = {
    {0, "Other"},                 {1, "Query Server Dirs"},     {2, "Query Server Files"},
    {3, "Process Dirs"},          {4, "Cache Examine"},         {5, "Solve Tree"},
    {6, "Compute"},               {7, "BeginTxn Verb"},         {8, "Transaction"},
    {9, "File I/O"},              {10, "Compression"},          {11, "Encryption"},
    {12, "CRC"},                  {13, "Delta"},                {14, "Data Verb"},
    {15, "Confirm Verb"},         {16, "EndTxn Verb"},          {17, "Sleep"},
    {18, "Dedup fingerprint"},    {19, "CRX Digest (dedup)"},   {20, "Query Dedup Cache"},
    {21, "Query Server Dedup"},   {22, "VM snapshot"},          {23, "VM Send Data"},
    {24, "VM Get Data"},          {25, "VM Query"},             {26, "VM Query VE"},
    {27, "VM Assign"},            {28, "VM VCM lock"},          {29, "VM Transaction"},
    {30, "VM I/O"},               {31, "VM Control File I/O"},  {32, "Thread Wait"},
    {33, "Waiting on App"},       {34, "API Send Data"},        {35, "API Query"},
    {36, "API Get Data"},         {37, "API End Txn"},          {38, "API Dedup fingerprint"},
    {39, "API CRX Digest (dedup)"}, {40, "API Query Dedup Cache"}, {41, "API Query Server Dedup"},
    {42, "API Misc"},             {43, "DB Query"},             {44, "DB Ins/Update"},
    {45, "DB Delete"},            {46, "DB Treewalk Callback"}, {47, "DB Treewalk"},
};

struct ClassRow {
  uint32_t bit;
  const char* name;
  const char* description;
  int first;
  int last;
};
// The ranges are inclusive and do not overlap, so a category belongs to at most one class.
// Category 0 lies outside all of them.
constexpr ClassRow kClasses[] = {
    {instrDETAIL, "DETAIL", "Client detail", 1, 32},
    {instrAPI, "API", "API", 33, 42},
    {instrDBOPS, "DBOPS", "DB Operations", 43, 47},
};

// Matches one exact bit: 1 finds DETAIL, but the combination 3 finds nothing and gives null.
const ClassRow* classRow(uint32_t bit) {
  for (const ClassRow& c : kClasses)
    if (c.bit == bit) return &c;
  return nullptr;
}

const char* statusText(uint16_t status) {
  switch (status) {
    case INSTR_OK: return "Success";
    case INSTR_STACK_OVERFLOW: return "Stack overflow";
    case INSTR_INVALID_END: return "Invalid category end call";
    default: return "Unknown error";
  }
}

// An all-zero time marks an interval that is not running, so a clock set through setClock must not
// deliver zero as a real time.
bool timeSet(const struct timeval& t) { return t.tv_sec != 0 || t.tv_usec != 0; }

// The microsecond part may be negative and still sums correctly: 2 s 100 us minus 1 s 900 us is
// 1000000 - 800 = 999200.
double diffUsec(const struct timeval& a, const struct timeval& b) {
  return static_cast<double>(a.tv_sec - b.tv_sec) * 1e6 + static_cast<double>(a.tv_usec - b.tv_usec);
}

// The kernel thread id. The ids passed to newThread and endThread must be the same numbers, or
// findRecord will not match their records.
uint32_t callerThread() { return static_cast<uint32_t>(gettid()); }

// Atomic because setClock stores it without taking the object's lock.
std::atomic<void (*)(struct timeval*)> gClock{nullptr};

}  // namespace

const char* instrCategoryName(int category) {
  if (category < 0 || category >= INSTR_NUM_CATEGORIES) return "";
  return gCategories[category].name;
}

instrObject::instrObject()
    : classes(0), active(0), logChanges(0), lock(), lockMade(false), now(), startTime(0),
      threads(nullptr), current(nullptr), report(nullptr), misc(nullptr), miscCapacity(0),
      miscCount(0), status(INSTR_OK), suspended(0), categoryClass(), name() {}

// Frees what is left but prints nothing: a class still active here gets no report section, since
// instrStop is what writes one.
instrObject::~instrObject() {
  while (threads) removeRecord(threads);
  for (uint16_t i = 0; i < miscCount; ++i) zorFree(misc[i], __FILE_NAME__, __LINE__);
  if (misc) zorFree(misc, __FILE_NAME__, __LINE__);
  if (report) fclose(report);
  if (lockMade) psMutexDestroy(&lock);
}

// The report goes into the directory part of path: "/tmp/a.log" in process 42 gives
// "/tmp/zorinstr.report.p42", and a path without a slash gives a name relative to the working
// directory. If the open fails, a message is issued and classes keeps its value, which is 0 on a
// first call, so instrumentation stays off.
void instrObject::instrInit(const char* path, int cls, unsigned char log) {
  TRACE_VA(TR_INSTRUMENT, trSrcFile, __LINE__, "instrInit ENTRY\n");
  std::string dir = path ? path : "";
  size_t slash = dir.rfind('/');
  dir = (slash == std::string::npos) ? std::string() : dir.substr(0, slash + 1);
  snprintf(name, sizeof name, "%s%s.p%d", dir.c_str(), INSTR_REPORT_NAME, static_cast<int>(getpid()));
  TRACE_VA(TR_INSTRUMENT, trSrcFile, __LINE__, "File name: '%s', instrumentaion class: %d\n", name,
           cls);
  // The report may sit in a shared folder: no symbolic links, regular files only.
  int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  // Saved at once, because later calls may overwrite errno before the message is built.
  int err = errno;
  if (fd >= 0) {
    struct stat st;
    // Checks the opened descriptor rather than the name, so the file examined is the one that will
    // be written.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      fd = -1;
      err = EINVAL;
    }
  }
  FILE* f = fd >= 0 ? fdopen(fd, "a") : nullptr;
  if (fd >= 0 && f == nullptr) {
    err = errno;
    close(fd);
  }
  if (f == nullptr) {
    char* text = nullptr;
    nlLogsprintf(&text, kOpenFailedMsg, "Instrumentation", name, strerror(err));
    if (text) {
      msgOut(6, text);
      zorFree(text, __FILE_NAME__, __LINE__);
    }
  } else {
    // Unbuffered, so each write reaches the file at once and survives an abrupt end of the
    // process. It must precede any output on the stream.
    setvbuf(f, nullptr, _IONBF, 0);
    // The mutex is created once and kept when instrInit is called again.
    if (!lockMade && psMutexInit(&lock, nullptr, "instrLock") == 0) lockMade = true;
    if (lockMade) {
      if (report) fclose(report);
      report = f;
      // Set only after both lock and report exist. The other methods rely on this: a nonzero
      // classes implies an open report, which instrStop uses without a null test.
      classes = static_cast<uint16_t>(cls);
      logChanges = log;
    } else {
      fclose(f);
    }
  }
  // instrCategoryName uses the category number as index, so the rows must be in number order
  // whatever order the table lists them in.
  static std::once_flag sorted;
  std::call_once(sorted, [] {
    std::sort(std::begin(gCategories), std::end(gCategories),
              [](const CategoryRow& a, const CategoryRow& b) { return a.number < b.number; });
  });
  // Precomputes the class bit of each category so that measuring needs one lookup. instrOther
  // matches no range and keeps 0.
  for (int c = 0; c < INSTR_NUM_CATEGORIES; ++c) {
    categoryClass[c] = 0;
    for (const ClassRow& r : kClasses)
      if (c >= r.first && c <= r.last) categoryClass[c] = r.bit;
  }
  TRACE_VA(TR_INSTRUMENT, trSrcFile, __LINE__, "instrInit EXIT\n");
}

void instrObject::setClock(void (*clock)(struct timeval* tv)) { gClock.store(clock); }

// Call with the lock held and before findRecord, closeInterval or the Locked methods, which all
// read now instead of the clock. One event thus uses a single time, and no gap opens between
// closing one interval and starting the next.
void instrObject::takeNow() {
  void (*clock)(struct timeval*) = gClock.load();
  if (clock)
    clock(&now);
  else
    gettimeofday(&now, nullptr);
}

// The new record has no class yet and starts with instrOther running at the bottom of its stack,
// so time outside any bracket is counted from now on. Returns null when memory is short, and
// callers then skip the event.
threadList* instrObject::addRecord(uint32_t thread) {
  auto* r = static_cast<threadList*>(zorMalloc(sizeof(threadList), __FILE_NAME__, __LINE__));
  if (r == nullptr) return nullptr;
  memset(r, 0, sizeof *r);
  r->thread = thread;
  r->start = now;
  r->stack[0].category = instrOther;
  r->stack[0].begin = now;
  r->next = threads;
  threads = r;
  current = r;
  return r;
}

void instrObject::removeRecord(threadList* rec) {
  for (threadList** p = &threads; *p; p = &(*p)->next) {
    if (*p != rec) continue;
    *p = rec->next;
    // The cached pointer must not outlive the record, since findRecord dereferences it first.
    if (current == rec) current = nullptr;
    zorFree(rec, __FILE_NAME__, __LINE__);
    return;
  }
}

// A thread has a separate record, with its own stack, for each class it uses. The search prefers
// the cached record, then an exact match, then a record from newThread that has no class yet, and
// creates one last. Taking over the unassigned record keeps the time measured since the thread
// started.
threadList* instrObject::findRecord(uint32_t thread, uint32_t iclass) {
  if (current && current->thread == thread && current->iclass == iclass) return current;
  threadList* unassigned = nullptr;
  for (threadList* r = threads; r; r = r->next) {
    if (r->thread != thread) continue;
    if (r->iclass == iclass) {
      current = r;
      return r;
    }
    if (r->iclass == 0 && unassigned == nullptr) unassigned = r;
  }
  if (unassigned) {
    unassigned->iclass = iclass;
    current = unassigned;
    return unassigned;
  }
  threadList* r = addRecord(thread);
  if (r) r->iclass = iclass;
  return r;
}

// Adds the time since begin to the entry's category and clears begin. Closing an entry twice is
// therefore harmless: the second call finds no running interval and adds nothing.
void instrObject::closeInterval(instrStackEntry* e, threadList* rec) {
  if (!timeSet(e->begin)) return;
  if (e->category >= 0 && e->category < INSTR_NUM_CATEGORIES)
    rec->time[e->category] += diffUsec(now, e->begin);
  e->begin = {};
}

void instrObject::changeLine(int tid, const char* label1, const char* a, const char* label2,
                             const char* b) {
  // Change lines are optional and are written only when instrInit was given a nonzero log
  // argument.
  if (!logChanges || report == nullptr) return;
  struct tm tm;
  psLocalTime(now.tv_sec, &tm);
  nfDate d{};
  dateConvert(&tm, &d);
  char dateText[64] = "";
  char timeText[64] = "";
  dateFmt(&d, dateText, timeText);
  // Cuts the time text at its first blank so that the milliseconds directly follow the seconds;
  // 123456 us prints as .123.
  char* blank = strchr(timeText, ' ');
  if (blank) *blank = '\0';
  fprintf(report, "%s %s.%03lu TID: %d, %s: %s, %s: %s\n", dateText, timeText,
          static_cast<unsigned long>(now.tv_usec / 1000), tid, label1, a, label2, b);
}

// Call with the lock held. instrOther is never accepted, because its class bits are 0; its time
// comes only from the bottom stack entry.
bool instrObject::measuring(categories category) const {
  if (suspended || classes == 0) return false;
  if (category < 0 || category >= INSTR_NUM_CATEGORIES) return false;
  return (categoryClass[category] & active) != 0;
}

// Pauses the current top and pushes category, so that only the top entry has a running interval.
// With Compute begun at 10.0 s, File I/O at 10.4, its end at 10.5 and Compute's end at 11.0,
// Compute gets 0.4 + 0.5 = 0.9 s and File I/O 0.1 s.
void instrObject::beginLocked(threadList* rec, categories category) {
  closeInterval(&rec->stack[rec->depth], rec);
  // Index 47 is the last one, so 47 categories can be open above instrOther and the 48th ends
  // measuring.
  if (rec->depth + 1 > INSTR_STACK_SIZE - 1) {
    // The stack stays at its last valid entry; measuring ends here.
    status = INSTR_STACK_OVERFLOW;
    // From here on measuring rejects every category for all threads; instrStop still prints what
    // was collected, with the status.
    suspended = 1;
    if (report)
      fprintf(report,
              "ERROR: Stack overflow detected, Thread: %d, category being entered: %s\n"
              "Instrumentation engine suspends operation.\n",
              static_cast<int>(rec->thread), instrCategoryName(category));
    return;
  }
  ++rec->depth;
  rec->stack[rec->depth].category = category;
  rec->stack[rec->depth].begin = now;
  ++rec->count[category];
}

void instrObject::endLocked(threadList* rec, categories category) {
  // Only instrOther is left, for example when the category was begun before its class was started.
  // The end is ignored, and instrOther is never popped.
  if (rec->depth == 0) return;
  instrStackEntry* top = &rec->stack[rec->depth];
  if (top->category == category) {
    closeInterval(top, rec);
    --rec->depth;
    // The outer category resumes at the very time the inner one ended.
    rec->stack[rec->depth].begin = now;
  } else {
    // Ends must come in reverse order of begins. On a mismatch the stack is left as it is, since
    // it no longer tells which category is really running.
    status = INSTR_INVALID_END;
    suspended = 1;
    if (report)
      fprintf(report,
              "ERROR: Invalid category detected, Thread: %d, category being ended: %s\n"
              "Current category is: %s\nInstrumentation engine suspends operation.\n",
              static_cast<int>(rec->thread), instrCategoryName(category),
              instrCategoryName(top->category));
  }
}

void instrObject::beginCategory(categories category) {
  if (classes == 0 || !lockMade) return;
  psMutexLock(&lock, 1);
  if (measuring(category)) {
    takeNow();
    threadList* rec = findRecord(callerThread(), categoryClass[category]);
    if (rec) {
      // Logged before the push, while the top of the stack is still the category about to be
      // suspended.
      changeLine(static_cast<int>(rec->thread), "Begin", instrCategoryName(category), "Suspend",
                 instrCategoryName(rec->stack[rec->depth].category));
      beginLocked(rec, category);
    }
  }
  psMutexUnlock(&lock);
}

void instrObject::endCategory(categories category) {
  if (classes == 0 || !lockMade) return;
  psMutexLock(&lock, 1);
  if (measuring(category)) {
    takeNow();
    threadList* rec = findRecord(callerThread(), categoryClass[category]);
    if (rec) {
      endLocked(rec, category);
      // Logged after the pop, so the top is the category that resumes.
      changeLine(static_cast<int>(rec->thread), "End", instrCategoryName(category), "Resume",
                 instrCategoryName(rec->stack[rec->depth].category));
    }
  }
  psMutexUnlock(&lock);
}

// Replaces the top category at the same depth: Other, File I/O changed to Compression becomes
// Other, Compression. The caller then owes one end call, for the new category.
void instrObject::chgCategory(categories category) {
  if (classes == 0 || !lockMade) return;
  psMutexLock(&lock, 1);
  if (measuring(category)) {
    takeNow();
    threadList* rec = findRecord(callerThread(), categoryClass[category]);
    if (rec) {
      changeLine(static_cast<int>(rec->thread), "Replace",
                 instrCategoryName(rec->stack[rec->depth].category), "With",
                 instrCategoryName(category));
      // Passing the top's own category makes the end always match. At depth 0 nothing is popped,
      // and beginLocked just pauses instrOther.
      if (rec->depth > 0) endLocked(rec, static_cast<categories>(rec->stack[rec->depth].category));
      beginLocked(rec, category);
    }
  }
  psMutexUnlock(&lock);
}

void instrObject::instrStart(iClass iclass) {
  TRACE_VA(TR_INSTRUMENT, trSrcFile, __LINE__, "instrStart ENTRY: Class=%#x\n",
           static_cast<unsigned>(iclass));
  if ((classes & iclass) != 0 && lockMade) {
    psMutexLock(&lock, 1);
    takeNow();
    // The banner and start time belong to the first class started; a class started while another
    // is active shares that start time in its report.
    if (active == 0) {
      startTime = now.tv_sec;
      if (report) {
        fputs(kBanner1, report);
        fputs(kBanner2, report);
      }
    }
    active = static_cast<uint16_t>(active | iclass);
    // Called for its side effect: the calling thread gets a record now, so its time before the
    // first category call counts as Other.
    findRecord(callerThread(), static_cast<uint32_t>(iclass));
    TRACE_VA(TR_INSTRUMENT, trSrcFile, __LINE__, "Started instrumentation for classes %d\n",
             active);
    psMutexUnlock(&lock);
  }
  TRACE_VA(TR_INSTRUMENT, trSrcFile, __LINE__, "instrStart EXIT\n");
}

// Handles one class per call, and does nothing for a class that is not enabled or not active. The
// lock is held until the whole section is written, so category calls of other threads wait
// meanwhile.
void instrObject::instrStop(iClass iclass) {
  TRACE_VA(TR_INSTRUMENT, trSrcFile, __LINE__, "instrStop ENTRY: Class=%#x\n",
           static_cast<unsigned>(iclass));
  TRACE_VA(TR_INSTRUMENT, trSrcFile, __LINE__, "instrObj.active=%#x instrObj.classes=%#x\n",
           static_cast<unsigned>(active), static_cast<unsigned>(classes));
  const ClassRow* row = classRow(static_cast<uint32_t>(iclass));
  if (row == nullptr || (classes & iclass) == 0 || !lockMade) {
    TRACE_VA(TR_INSTRUMENT, trSrcFile, __LINE__, "instrStop EXIT\n");
    return;
  }
  psMutexLock(&lock, 1);
  if ((active & iclass) == 0) {
    psMutexUnlock(&lock);
    TRACE_VA(TR_INSTRUMENT, trSrcFile, __LINE__, "instrStop EXIT\n");
    return;
  }
  active = static_cast<uint16_t>(active & ~iclass);
  takeNow();
  // All records are closed at one common time before any output, so writing the report is not
  // measured. Only the top entry can be running; the entries below it were closed when they were
  // covered.
  for (threadList* r = threads; r; r = r->next) {
    if (r->iclass != static_cast<uint32_t>(iclass)) continue;
    closeInterval(&r->stack[r->depth], r);
    r->elapsed = diffUsec(now, r->start);
  }
  FILE* f = report;
  char started[64] = "";
  struct tm tm;
  psLocalTime(startTime, &tm);
  strftime(started, sizeof started, "%a %b %d %H:%M:%S %Y", &tm);
  fputs(kDivider, f);
  fprintf(f, "KVT Client final instrumentation statistics: %s\nInstrumentation class: %s\n", started,
          row->description);
  fprintf(f, "Completion status: %s\n", statusText(status));
  fputs(kDivider, f);
  for (threadList* r = threads; r;) {
    threadList* next = r->next;
    if (r->iclass != static_cast<uint32_t>(iclass)) {
      r = next;
      continue;
    }
    fputs(kDivider, f);
    double sum = 0;
    bool entered = false;
    for (int c = row->first; c <= row->last; ++c) {
      sum += r->time[c];
      // Sleeping and waiting alone do not count as activity: a thread that did nothing else gets
      // the one-line notice instead of a table.
      if (r->count[c] != 0 && c != instrSleep && c != instrThreadWait) entered = true;
    }
    if (!(sum > kMinTime) || !entered) {
      fprintf(f, "No instrumented activity reported for thread %d\n", static_cast<int>(r->thread));
    } else {
      fprintf(f, "\nDetailed Instrumentation statistics for\n\nThread: %d  Elapsed time = %9.3f sec\n",
              static_cast<int>(r->thread), r->elapsed / 1000000.0);
      fputs("\nSection                  Actual(sec)\tAverage(msec)\tFrequency used", f);
      fputs(kDivider, f);
      for (int c = row->first; c <= row->last; ++c) {
        // Skipping unused categories also keeps the average from dividing by zero. 3000000 us over
        // 4 entries prints as 3.000 sec and 750.0 msec.
        if (r->count[c] == 0) continue;
        fprintf(f, "%-23s%9.3f\t%9.1f\t%9u\n", instrCategoryName(c), r->time[c] / 1000000.0,
                r->time[c] / 1000.0 / r->count[c], r->count[c]);
      }
      // Other is never entered by a call, so its count stays 0 and the average falls back to 0.0.
      double otherAvg = r->count[0] ? r->time[0] / 1000.0 / r->count[0] : 0.0;
      fprintf(f, "%-23s%9.3f\t%9.1f\t%9u\n", instrCategoryName(0), r->time[0] / 1000000.0, otherAvg,
              r->count[0]);
    }
    // Frees r, which is why next was read at the top of the loop. A later start of the class
    // begins with fresh records.
    removeRecord(r);
    r = next;
  }
  fputs(kDivider, f);
  TRACE_VA(TR_INSTRUMENT, trSrcFile, __LINE__, "Finished writing the instrumentation report\n");
  // The last active class has stopped: records still without a class are named and freed, then the
  // collected texts are written and the list is reset for another start.
  if (active == 0) {
    while (threads) {
      fprintf(f, "No instrumented class associated with thread %d\n",
              static_cast<int>(threads->thread));
      removeRecord(threads);
    }
    for (uint16_t i = 0; i < miscCount; ++i) {
      fputs(misc[i], f);
      zorFree(misc[i], __FILE_NAME__, __LINE__);
    }
    if (misc) zorFree(misc, __FILE_NAME__, __LINE__);
    misc = nullptr;
    miscCount = miscCapacity = 0;
  }
  psMutexUnlock(&lock);
  TRACE_VA(TR_INSTRUMENT, trSrcFile, __LINE__, "instrStop EXIT\n");
}

// Works as soon as instrInit has enabled a class, even before instrStart. The record stays without
// a class until findRecord assigns it.
void instrObject::newThread(unsigned thread) {
  if (classes == 0 || !lockMade) return;
  psMutexLock(&lock, 1);
  takeNow();
  addRecord(thread);
  psMutexUnlock(&lock);
}

// Closes every record of the thread, one per class, but keeps them in the list, because instrStop
// prints them later.
void instrObject::endThread(unsigned thread) {
  if (classes == 0 || !lockMade) return;
  psMutexLock(&lock, 1);
  takeNow();
  for (threadList* r = threads; r; r = r->next) {
    if (r->thread != thread) continue;
    closeInterval(&r->stack[r->depth], r);
    r->elapsed = diffUsec(now, r->start);
  }
  psMutexUnlock(&lock);
}

void instrObject::writeToReport(const char* text) {
  if (classes == 0 || !lockMade || text == nullptr) return;
  psMutexLock(&lock, 1);
  if (report) fputs(text, report);
  psMutexUnlock(&lock);
}

// Stores a copy, so the caller keeps ownership of text. The text is dropped silently when memory
// is short or the list is full.
void instrObject::addMiscData(const char* text) {
  if (!TEST_INSTRUMENT.on || TEST_INSTRUMENT.value == 0 || text == nullptr || !lockMade) return;
  psMutexLock(&lock, 1);
  if (miscCount == miscCapacity) {
    size_t cap = static_cast<size_t>(miscCapacity) + INSTR_MISC_GROW;
    auto** grown = static_cast<char**>(zorRealloc(misc, cap * sizeof(char*), __FILE_NAME__, __LINE__));
    // The capacity must fit 16 bits. Growing by 100 ends at 65500, since 65600 exceeds 65535.
    if (grown != nullptr && cap <= 0xFFFF) {
      misc = grown;
      miscCapacity = static_cast<uint16_t>(cap);
    } else if (grown != nullptr) {
      // The block may have moved, so the new pointer has to be kept even though the capacity is
      // not raised.
      misc = grown;
    }
  }
  if (miscCount < miscCapacity) {
    size_t n = strlen(text) + 1;
    auto* copy = static_cast<char*>(zorMalloc(n, __FILE_NAME__, __LINE__));
    if (copy) {
      memcpy(copy, text, n);
      misc[miscCount++] = copy;
    }
  }
  psMutexUnlock(&lock);
}

// The platform's thread starts and ends, sleeps and condition waits are measured here.
namespace {
bool timingOn() { return instrObj.isOn(); }
void threadStarted(uint32_t threadId) { instrObj.newThread(threadId); }
void threadEnding(uint32_t threadId) { instrObj.endThread(threadId); }
// Both results lie in the DETAIL range, so sleeps and waits are measured only while that class is
// active. The begin and end hooks must get the same kind of wait, or the end will not match the
// top of the stack.
categories waitCategory(psTimedWait what) { return what == PS_WAIT_SLEEP ? instrSleep : instrThreadWait; }
void waitBegins(psTimedWait what) { instrObj.beginCategory(waitCategory(what)); }
void waitEnds(psTimedWait what) { instrObj.endCategory(waitCategory(what)); }
constexpr psThreadTiming kThreadTiming{timingOn, threadStarted, threadEnding, waitBegins, waitEnds};
// Installs the hooks during static initialisation. The object is defined after instrObj in the
// same source, so instrObj is already constructed when a hook first runs.
struct ThreadTimingInstall {
  ThreadTimingInstall() { psSetThreadTiming(&kThreadTiming); }
} gThreadTimingInstall;
}  // namespace
