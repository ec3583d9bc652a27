// The managed schedule timer.
#include "diagent/zir/zirtimer.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/com/acceptor.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/thrd/anchor.h"
#include "common/unx/pssmall.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"
#include "diagent/agent/diinit.h"
#include "diagent/agent/dilisten.h"
#include "diagent/unx/psdiinit.h"
#include "diagent/unx/psdistart.h"
#include "diagent/zir/zir.h"

namespace {

// Runs the daemon's schedule cycle as a state machine: it writes a timer file, starts the
// scheduler with it, waits for that run to end and reads the answer from the same file. Depending
// on the answer it sleeps until the schedule is due or waits for a prompt, then starts over.
// ccDoState drives the loop and the state handlers choose what comes next; a failed launch or an
// unusable answer leads through a retry sleep. One stop flag, shared by the loop, the polls and
// the sleep callback, lets the thread end at shutdown.
const char kHeader[] = "This is a temporary KVT file used by the Zir managed scheduler.";
// Set by the thread that shuts the daemon down and read by the schedule thread, hence atomic.
// Nothing here clears it again, so a stop is final for the process.
std::atomic<int> gStopAll{0};

// Copies at most size - 1 characters and always terminates: a field of 8 takes 7 characters of a
// longer text. The text must not be null, so callers pass an empty one instead.
void copyCut(char* field, size_t size, const char* text) {
  if (size == 0) return;
  const size_t n = strnlen(text, size - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// A line of at most 1023 characters; false at the end of the file.
bool readLine(FILE* f, char* line) { return std::fgets(line, 1024, f) != nullptr; }

// A last line that ends without a newline stays whole.
void dropNewline(char* line) {
  size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
}

void storeSchedulerPid(pid_t pid) {
  if (GAnchorP) GAnchorP->storePid(DI_PID_SCHEDULER, pid);
}

// The format must take the file name, the error number and the error text, in that order. The
// error number comes in as an argument because calls made before the report may change errno.
void logFailure(const char* fmt, const char* name, int err) {
  char text[1400];
  std::snprintf(text, sizeof text, fmt, name, err, std::strerror(err));
  LogMsg(text);
}

}  // namespace

// Called back by zorSleep with the phase it is in. Only the wait phase can answer with a cancel;
// the other phases show something or pause, and let the sleep go on.
int zirSleepCallbackFunc(unsigned char event, dsTimer* timer, void*) {
  switch (event) {
    case SLEEP_PHASE_START:
      if (psIsTimerDisplayed()) {
        zirPrintf(11073);
        std::fflush(stdout);
      }
      return RC_CONTINUE;
    case SLEEP_PHASE_WAIT:
      // The daemon has no console: only its own shutdown stops the wait.
      return gStopAll ? SLEEP_CANCEL : RC_CONTINUE;
    case SLEEP_PHASE_AFTER_WAIT:
      // The time left, overwritten by the next count.
      if (psIsTimerDisplayed()) {
        uint32_t h = 0, m = 0, sec = 0;
        dsFormatTime(timer ? dsTimeRemaining(timer) : 0, &h, &m, &sec);
        char* t = nullptr;
        nlsprintf(&t, 11074, h, m, sec);
        const uint8_t n = putString(t ? t : "");
        if (t) zorFree(t, trSrcFile, __LINE__);
        doBackSpace(n, 0);
        std::fflush(stdout);
      }
      return RC_CONTINUE;
    case SLEEP_PHASE_CANCELLED:
      zirPrintf(11347);
      return RC_CONTINUE;
    case SLEEP_PHASE_TEST:
      // A second; a test's shortened minute shortens it as well.
      if (zirSecondsPerMinute() == 60) psSuspendCPU(1);
      else psThreadDelay(50);
      return RC_CONTINUE;
    default:
      return RC_CONTINUE;
  }
}

// Only raises the flag; the schedule thread sees it at its next check. With a 60-second minute a
// poll lasts 60 * 1000 / 6 = 10000 ms, so the caller has to allow at least that long before it
// gives up on the thread.
void zirStopTimers() { gStopAll = 1; }

// A configured client address wins over the one the listener reports, while the port comes from
// the listener in either case. Both end up in the timer file, so they must be settled before the
// first launch.
ZccSchedulerTimer::ZccSchedulerTimer(char* timerFile, Accept_o* listener, char* clientAddress)
    : sleepCallback_(zirSleepCallbackFunc) {
  copyCut(timerFile_, sizeof timerFile_, timerFile ? timerFile : "");
  if (clientAddress && *clientAddress) {
    copyCut(address_, sizeof address_, clientAddress);
  } else if (listener && listener->acceptor) {
    char text[96] = "";
    listener->acceptor->acceptorGetValue(listener->acceptor, 1, text);
    copyCut(address_, sizeof address_, text);
  }
  if (listener && listener->acceptor) {
    char text[96] = "";
    listener->acceptor->acceptorGetValue(listener->acceptor, TCP_PORT_STRING, text);
    copyCut(port_, sizeof port_, text);
  }
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ZccSchedulerTimer:, ip address = %s\n", address_);
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ZccSchedulerTimer:, port number = %s\n", port_);
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ZccSchedulerTimer object created\n");
}

// A stop during a retry sleep leaves the loop with the timer still allocated, so it is released
// here. The file may already be gone by now, which the erase tolerates.
ZccSchedulerTimer::~ZccSchedulerTimer() {
  ccEraseTimerFile(timerFile_);
  if (timer_) dsDestroyTimer(timer_);
}

// Tests the condition before the first delay, so a wait that is already over costs no time. False
// means the wait was broken off by a stop; callers may ignore that, since ccDoState checks the
// stop flag before it enters another state.
template <typename F>
bool ZccSchedulerTimer::pollWhile(F more) {
  while (more()) {
    if (gStopAll || !running_) return false;
    psThreadDelay(zirPollMs());
  }
  return true;
}

// A handler's failure does not end the loop: its code is kept only until the next handler returns,
// and the last one becomes the thread's result.
int ZccSchedulerTimer::ccDoState() {
  int rc = 0;
  while (running_ && !gStopAll) {
    // Starts as the current state, so a handler that returns without choosing one is entered
    // again.
    schedTimerState_t next = state_;
    switch (state_) {
      case schedSleepExecute: rc = ccHandleSleepExecuteState(&next); break;
      case schedSleepRetry: rc = ccHandleSleepRetryState(&next); break;
      case schedExecute: rc = ccHandleExecuteState(&next); break;
      case schedWaitOnApp: rc = ccHandleWaitOnAppState(&next); break;
      case schedWaitForServer: rc = ccHandleWaitForServerState(&next); break;
      default: running_ = 0; break;
    }
    state_ = next;
  }
  return rc;
}

int ZccSchedulerTimer::ccHandleSleepExecuteState(schedTimerState_t* next) {
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccHandleSleepExecuteState: Entering\n");
  if (!timer_) {
    zirPrintf(11237);
    timer_ = dsCreateTimer();
    if (!timer_) {
      TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccHandleSleepExecuteState:Out of memory creating timer object\n");
      return RC_NO_MEMORY;
    }
    // Cannot wrap, as ccReadScheduleDetails limits the minutes it stores: the largest value,
    // 71582788, times 60 is 4294967280, just within 32 bits. A shortened minute scales the sleep,
    // so 5 minutes of 10 seconds take 50 seconds.
    const unsigned seconds = info_.sleepMinutes * zirSecondsPerMinute();
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccHandleSleepExecuteState: Sleeping for %ld\n",
             static_cast<long>(info_.sleepMinutes) * 60);
    dsStartTimer(timer_, seconds);
    // The timer is already running while this sleeps, so both cover the same period and the poll
    // below waits only for what is left. A result of 0 ends the state loop.
    if (announceAndSleep_ == 1) running_ = ccNightyNight(info_.sleepMinutes);
  }
  pollWhile([this] { return !dsHasTimerPopped(timer_); });
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccHandleSleepExecuteState: Destroying\n");
  dsDestroyTimer(timer_);
  timer_ = nullptr;
  *next = schedExecute;
  return 0;
}

// Waits one poll per call and returns to the same state until the timer pops. The timer is
// therefore kept between calls, and its presence shows that the sleep was already announced.
int ZccSchedulerTimer::ccHandleSleepRetryState(schedTimerState_t* next) {
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccHandleSleepRetryState: Entering\n");
  if (!timer_) {
    timer_ = dsCreateTimer();
    if (!timer_) {
      *next = schedSleepRetry;
      return RC_NO_MEMORY;
    }
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccHandleSleepRetryState: sleepTime = %d\n", info_.retryMinutes * 60);
    dsStartTimer(timer_, static_cast<uint32_t>(info_.retryMinutes) * zirSecondsPerMinute());
    if (announceAndSleep_ == 1) running_ = ccNightyNight(static_cast<unsigned>(info_.retryMinutes));
  }
  if (dsHasTimerPopped(timer_)) {
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccHandleSleepRetryState: Destroying\n");
    dsDestroyTimer(timer_);
    timer_ = nullptr;
    // After a retry the next timer file goes out without the EXECUTE word, so the scheduler is not
    // told to run a schedule read before the failure.
    execute_ = 0;
    *next = schedExecute;
  } else {
    // Checked again at the next poll.
    psThreadDelay(zirPollMs());
    *next = schedSleepRetry;
  }
  return 0;
}

int ZccSchedulerTimer::ccHandleExecuteState(schedTimerState_t* next) {
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccHandleExecuteState, sleepTime = %d\n", info_.retryMinutes * 60);
  if (running_ != 1) return 0;
  // The order matters: the old answer is removed first so it cannot be read as the new one, and
  // the file must be complete before the scheduler is started with its name.
  ccEraseTimerFile(timerFile_);
  int rc = ccCreateTimerFile(timerFile_);
  if (rc == 0) {
    // Done before the launch, so that no pid of an earlier run is in the slot when the new one
    // starts.
    storeSchedulerPid(0);
    rc = ccLaunchScheduler();
  }
  if (rc == 0) {
    *next = schedWaitOnApp;
  } else {
    *next = schedSleepRetry;
    zirPrintf(1977);
  }
  return rc;
}

int ZccSchedulerTimer::ccHandleWaitOnAppState(schedTimerState_t* next) {
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccHandleWaitOnAppState: Entering\n");
  // The file is the scheduler's answer, so reading waits until the process is no longer reported
  // alive.
  pollWhile([] { return psIsZirSchedulerAlive() == 1; });
  storeSchedulerPid(0);
  const int rc = ccReadScheduleDetails(timerFile_);
  if (rc == 0) {
    *next = prompted_ ? schedWaitForServer : schedSleepExecute;
  } else {
    *next = schedSleepRetry;
    zirPrintf(1977);
  }
  // Erased whether or not it could be read; what was read now lives in the members.
  ccEraseTimerFile(timerFile_);
  return rc;
}

int ZccSchedulerTimer::ccHandleWaitForServerState(schedTimerState_t* next) {
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccHandleWaitForServerState: Entering\n");
  zirPrintf(11338);
  // From here the thread is held until the status is cleared, which executeSchedulerImmediately
  // does. That function then delays for one poll, the time this loop may need to notice.
  setZirWaitingStatus(1);
  pollWhile([] { return getZirWaitingStatus() == 1; });
  *next = schedExecute;
  // The prompt replaces whatever was planned, so the next file carries no EXECUTE word.
  execute_ = 0;
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccHandleWaitForServerState: Exiting\n");
  return 0;
}

int ZccSchedulerTimer::ccLaunchScheduler() {
  zirPrintf(11238);
  const int rc = psZirStartScheduler(timerFile_);
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccLaunchScheduler: rc = %d\n", rc);
  return rc;
}

// Announces the sleep in hours and minutes, then sleeps. For 135 minutes, 135 / 60 gives 2 hours
// and 135 % 60 leaves 15, so 11269 and 11271 are printed; exactly 60 prints 11268 and 11272. The
// result of the sleep becomes running_ in the callers.
int ZccSchedulerTimer::ccNightyNight(unsigned minutes) {
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccNightyNight: Entering\n");
  if (minutes >= 60) {
    const unsigned hours = minutes / 60, rest = minutes % 60;
    if (hours == 1) zirPrintf(11268);
    else zirPrintf(11269, hours);
    if (rest == 0) zirPrintf(11272);
    else if (rest == 1) zirPrintf(11270);
    else zirPrintf(11271, rest);
  } else if (minutes == 1) {
    zirPrintf(11244);
  } else {
    zirPrintf(11245, minutes);
  }
  if (psSupportsPowerMgmt()) psSetTimeToWakeUp();
  return zorSleep(minutes * zirSecondsPerMinute(), sleepCallback_, nullptr);
}

// A failure is only traced, because callers also use this when the file may not exist, as the
// destructor does after a finished read.
void ZccSchedulerTimer::ccEraseTimerFile(char* fileName) {
  if (!fileName || !*fileName) return;
  if (std::remove(fileName) != 0) {
    // Saved at once, before the trace call can change it.
    const int e = errno;
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccEraseTimerFile: pkRemove failed, errno=<%d>, error:<%s>\n", e,
             std::strerror(e));
  }
}

// Writes two lines: the header, then an optional EXECUTE, PROMPTED, the port and the address. The
// second line never starts with VALID, so ccReadScheduleDetails rejects a file the scheduler left
// untouched.
int ZccSchedulerTimer::ccCreateTimerFile(char* fileName) {
  if (!fileName || !*fileName) return -1;
  FILE* f = std::fopen(fileName, "w");
  if (!f) {
    const int e = errno;
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccCreateTimerFile: pkFopen failed, errno=%d\n", e);
    logFailure("ccCreateTimerFile: Unable to create timer file '%s', errno=%d, error:%s\n", fileName, e);
    return -1;
  }
  int rc = 0;
  const char* executeWord = execute_ ? "EXECUTE " : "";
  int written = std::fprintf(f, "%s\n", kHeader);
  written += std::fprintf(f, "%sPROMPTED %s %s", executeWord, port_, address_);
  if (written <= 0 || std::ferror(f)) {
    logFailure("ccCreateTimerFile:  Unable to write timer file '%s', errno=%d, error:%s\n", fileName, errno);
    rc = -1;
  }
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccCreateTimerFile: contents: %s\n", kHeader);
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccCreateTimerFile: contents: %s %s %s %s\n", executeWord, "PROMPTED",
           port_, address_);
  // Buffered text may reach the disk only at the close, so a failed close counts as a failed
  // write.
  if (std::fclose(f) == 0) {
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccCreateTimerFile: Timer file has been closed\n");
  } else {
    rc = -1;
  }
  return rc;
}

// Expects a header line, a line starting with VALID, the sleep line and then up to five detail
// lines. Returns 0, or -1 when one of the first three is missing or VALID is not there; the caller
// then goes to the retry sleep.
int ZccSchedulerTimer::ccReadScheduleDetails(char* fileName) {
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccReadScheduleDetails: Entering\n");
  FILE* f = fileName ? std::fopen(fileName, "r") : nullptr;
  if (!f) {
    const int e = errno;
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccReadScheduleDetails: pkFopen failed, errno=%d\n", e);
    logFailure("ccReadScheduleDetails:  Unable to open timer file '%s', errno=%d, error:%s\n", fileName ? fileName : "",
               e);
    return -1;
  }
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccReadScheduleDetails: Reading file %s\n", fileName);
  // The token buffer is as large as the line, since ccGetToken copies without a limit and one word
  // may fill the whole line.
  char line[1024], token[1024];
  // The sleep line's diagnostic has its own spacing.
  auto fail = [&](const char* trace, bool diagnostic, bool sleepLine = false) {
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "%s\n", trace);
    if (diagnostic && sleepLine)
      logFailure("ccReadScheduleDetails: Unable to read timer file '%s', errno=%d, error:%s\n", fileName, errno);
    else if (diagnostic)
      logFailure("ccReadScheduleDetails:  Unable to read timer file '%s', errno=%d, error:%s\n", fileName, errno);
    // Closes the file for the error exits, so each return after the open has to use this or close
    // it itself.
    std::fclose(f);
    return -1;
  };
  if (!readLine(f, line)) return fail("ccReadScheduleDetails: fgets failed on header", true);
  if (!readLine(f, line)) return fail("ccReadScheduleDetails: fgets failed on VALID", true);
  char* c = line;
  ccGetToken(&c, token);
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccReadScheduleDetails: token is %s\n", token);
  // No errno diagnostic here: the read itself worked, only the content is wrong.
  if (std::strcmp(token, "VALID") != 0) return fail("ccReadScheduleDetails: Timer file is not valid!", false);
  if (!readLine(f, line)) return fail("ccReadScheduleDetails: fgets failed on sleepMins", true, true);
  c = line;
  ccGetToken(&c, token);
  if (std::strcmp(token, "PROMPTED") == 0) {
    prompted_ = 1;
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccReadScheduleDetails: Schedule mode is PROMPTED\n");
  } else {
    prompted_ = 0;
    // A word without leading digits converts to 0 and is then stored as 1 minute, so the daemon
    // never sleeps for no time and relaunches at once.
    unsigned long v = std::strtoul(token, nullptr, 10);
    // Held to what 32 bits of seconds hold: minutes x 60 would wrap, and the daemon would
    // sleep a wrong, shorter time.
    info_.sleepMinutes = v == 0 ? 1 : static_cast<uint32_t>(v > 0xFFFFFFFFul / 60 ? 0xFFFFFFFFul / 60 : v);
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccReadScheduleDetails: SleepMins = %ld\n",
             static_cast<long>(info_.sleepMinutes));
  }
  ccGetToken(&c, token);
  // A missing second word gives an empty token and so clears the flag. When set, it survives the
  // planned sleep and puts EXECUTE into the next timer file.
  execute_ = std::strcmp(token, "EXECUTE") == 0;
  if (execute_) TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "ccReadScheduleDetails: Got SCHED_EXECUTE token\n");
  struct Field {
    char* text;
    size_t size;
    const char* trace;
  } fields[] = {
      {info_.scheduleName, sizeof info_.scheduleName, "Schedule Name : %s\n"},
      {info_.action, sizeof info_.action, "Schedule Action : %s\n"},
      {info_.objects, sizeof info_.objects, "Schedule Objects : %s\n"},
      {info_.options, sizeof info_.options, "Schedule Options : %s\n"},
      {info_.startDateTime, sizeof info_.startDateTime, "Schedule StartDateTime : %s\n"},
  };
  for (Field& fl : fields) {
    // The details serve only the display, so a file that ends early is still accepted; fields not
    // reached keep their earlier content.
    if (!readLine(f, line)) break;
    dropNewline(line);
    copyCut(fl.text, fl.size, line);
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, fl.trace, fl.text);
  }
  std::fclose(f);
  ccDisplayCmd();
  return 0;
}

// Leaves the cursor on the whitespace after the word, ready for the next call. From "30 EXECUTE"
// two calls give "30" and "EXECUTE", and a third gives an empty token. The token buffer must hold
// the rest of the line.
void ZccSchedulerTimer::ccGetToken(char** cursor, char* token) {
  char* p = *cursor;
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  char* t = token;
  while (*p && !std::isspace(static_cast<unsigned char>(*p))) *t++ = *p++;
  *t = '\0';
  *cursor = p;
}

// Like ccGetToken, but a word opened by a quote runs to the same quote and may contain spaces.
// Returns 0 when the closing quote is missing or a quote appears inside an unquoted word: ab"cd
// gives the token ab and leaves the cursor on cd.
int ZccSchedulerTimer::ccGetQuotedToken(char** cursor, char* token) {
  char* p = *cursor;
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  char* t = token;
  int ok = 1;
  if (*p == '"' || *p == '\'') {
    const char quote = *p++;
    while (*p && *p != quote) *t++ = *p++;
    if (*p == quote) ++p;
    else ok = 0;
  } else {
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) {
      if (*p == '"' || *p == '\'') {
        ++p;
        ok = 0;
        break;
      }
      *t++ = *p++;
    }
  }
  *t = '\0';
  *cursor = p;
  return ok;
}

void ZccSchedulerTimer::ccDisplayCmd() {
  // An empty name means that no schedule was given, so one message replaces the whole block.
  if (!info_.scheduleName[0]) {
    zirPrintf(11246);
    return;
  }
  zirPrintf(11247);
  zirPrintf(11248);
  zirPrintf(11249, info_.scheduleName);
  zirPrintf(11250, info_.action);
  zirPrintf(11251, info_.objects);
  zirPrintf(11252, info_.options);
  char copy[sizeof info_.startDateTime];
  std::memcpy(copy, info_.startDateTime, sizeof copy);
  // Each part is as large as the whole field, so either token fits even if the text has no space;
  // the time is then empty.
  char date[sizeof copy], time[sizeof copy];
  char* c = copy;
  ccGetToken(&c, date);
  ccGetToken(&c, time);
  zirPrintf(11253, date, time);
  zirPrintf(11248);
}
