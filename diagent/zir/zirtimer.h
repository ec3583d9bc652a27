// The managed schedule timer of the acceptor daemon: a state machine that sleeps until
// the next event (or waits for the server's ping), starts the scheduler with a timer
// file, waits for it to end and reads back from that file what comes next.
#pragma once

#include <cstdint>

struct Accept_o;
struct dsTimer;

enum schedTimerState_t : int {
  schedSleepExecute = 1,
  schedSleepRetry = 2,
  schedExecute = 3,
  schedWaitOnApp = 4,
  schedEnd = 5,
  schedWaitForServer = 6,
};

struct ZccSchedulerInformation {
  uint32_t sleepMinutes = 1;  // never 0
  char scheduleName[31] = "";
  char action[14] = "";
  char objects[512] = "";
  char options[512] = "";
  char startDateTime[31] = "";
  int16_t retryMinutes = 10;
};

typedef int (*zirSleepFn)(unsigned char event, dsTimer* timer, void* data);

class ZccSchedulerTimer {
 public:
  ZccSchedulerTimer(char* timerFile, Accept_o* listener, char* clientAddress);
  virtual ~ZccSchedulerTimer();
  ZccSchedulerTimer(const ZccSchedulerTimer&) = delete;
  ZccSchedulerTimer& operator=(const ZccSchedulerTimer&) = delete;

  virtual int ccLaunchScheduler();
  virtual int ccReadScheduleDetails(char* fileName);
  virtual int ccDoState();
  virtual int ccHandleSleepExecuteState(schedTimerState_t* next);
  virtual int ccHandleSleepRetryState(schedTimerState_t* next);
  virtual int ccHandleExecuteState(schedTimerState_t* next);
  virtual int ccHandleWaitOnAppState(schedTimerState_t* next);
  virtual int ccHandleWaitForServerState(schedTimerState_t* next);
  virtual void ccEraseTimerFile(char* fileName);
  virtual int ccCreateTimerFile(char* fileName);
  virtual int ccNightyNight(unsigned minutes);

  ZccSchedulerInformation* ccGetCurrentScheduleInfo() { return &info_; }
  void ccUseImmediateSleeps(int on) { announceAndSleep_ = on; }
  static void ccGetToken(char** cursor, char* token);
  static int ccGetQuotedToken(char** cursor, char* token);
  void ccDisplayCmd();

  // For the tests.
  schedTimerState_t state() const { return state_; }
  void setState(schedTimerState_t s) { state_ = s; }
  int execute() const { return execute_; }
  int prompted() const { return prompted_; }
  int running() const { return running_; }
  void stop() { running_ = 0; }
  const char* timerFile() const { return timerFile_; }
  const char* address() const { return address_; }
  const char* port() const { return port_; }

 protected:
  // Waits while more() holds, a poll at a time; false when the loop was stopped meanwhile.
  template <typename F>
  bool pollWhile(F more);

  int execute_ = 0;
  schedTimerState_t state_ = schedSleepExecute;
  ZccSchedulerInformation info_;
  dsTimer* timer_ = nullptr;
  int running_ = 1;  // the schedule thread's own
  int announceAndSleep_ = 1;
  zirSleepFn sleepCallback_;
  char timerFile_[1024] = "";
  int prompted_ = 0;
  char address_[65] = "";
  char port_[35] = "";
};

// The sleep callback of the schedule timer.
int zirSleepCallbackFunc(unsigned char event, dsTimer* timer, void* data);
// Ends every schedule timer's loop after its current state (the daemon's shutdown).
void zirStopTimers();
