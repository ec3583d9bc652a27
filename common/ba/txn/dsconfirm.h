// Confirm verbs interleaved into a long transaction on a timer, so that the server
// (and the journal daemon's connection) stay alive and a server that gave up is
// noticed early.  One set per consumer thread; every operation accepts a null set
// and then does nothing (the readers answer 0).
#pragma once

#include <cstdint>

struct Comm_p;
struct dsTimer;
class Sess_o;

struct dsConfirmSet {
  int compression;        // the COMPRESSION option at creation (reported only)
  int extendedVerbs;      // the session uses extended verbs (reported only)
  unsigned commTimeout;   // the server's communication time-out in seconds, 0 unknown
  Comm_p* journal;        // the consumer's journal connection, or null
  dsTimer* timer;
  int timerStarted;
  uint32_t initialTime;   // seconds before the first Confirm
  uint32_t interval;      // seconds between later Confirms
  int poppedOnce;         // from the first pop on, the interval is used
  int confirmsInTxn;
  int totalConfirms;
};

enum : uint32_t {
  DS_CONFIRM_INITIAL = 1,        // seconds before the first Confirm
  DS_CONFIRM_INTERVAL = 45,      // seconds between Confirms
  DS_CONFIRM_TIMEOUT_MAX = 54,   // a shorter server time-out shortens the interval ...
  DS_CONFIRM_TIMEOUT_MARGIN = 10,// ... to the time-out less this margin
};

// A zeroed set, or null when memory is short.
dsConfirmSet* dsCreateConfirmSettings(int compression, unsigned commTimeout, int extendedVerbs, Comm_p* journal);
// Sets the initial time and the interval and creates the timer.
void dsSetupConfirmThresholds(dsConfirmSet* set);
// Starts (or restarts) the timer: the initial time until it popped once, then the interval.
void dsStartTxnConfirmTimer(dsConfirmSet* set);
// 1 when the timer popped (it then restarts).
int dsHasTxnConfirmTimerPopped(dsConfirmSet* set);
void dsIncrNumberOfConfirmsDone(dsConfirmSet* set);
int dsGetNumberOfConfirmsDone(dsConfirmSet* set);
int dsGetTotalConfirmsDone(dsConfirmSet* set);
void dsInitNumberOfConfirmsDone(dsConfirmSet* set);
// Destroys the timer, traces the total and frees the set.
void dsDestroyConfirmSettings(dsConfirmSet* set);

// The check after a data verb: when the timer popped, pings the journal connection,
// counts and sends a Confirm and restarts the timer for the interval.  0 (also when
// nothing was due), 157 when the server said no, 136 for a wrong answer, or the
// session's code.
int dsConfirmCheck(dsConfirmSet* set, Sess_o* sess);
