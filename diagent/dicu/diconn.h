// What one GUI connection keeps beside its sessions.  A connection is served by one
// thread from its accept to its end (the state machine, the handlers and the engines'
// message loops all run there), so its state lives with that thread.  The idle
// monitor reads each connection's activity record, never the session itself: the
// records are kept under diSessLock, which also orders the deletion of GUI
// sessions with the monitor's scan.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/thrd/mutexguard.h"

class Sess_o;

enum : unsigned { DI_MAX_CONNECTIONS = 60 };

struct diActivity {
  Sess_o* gui = nullptr;                 // under diSessLock
  std::atomic<int64_t> busySince{0};     // seconds of the epoch while GUI I/O waits, else 0
  char userId[65] = "";                  // under diSessLock
};

struct diConnState {
  int apiSignOn = 0;             // the GUI signed on through the API for a NAS file server
  void* nasObject = nullptr;     // the NAS object of the sign-on through the API (nasObject_t)
  int apiExpired = 0;            // that sign-on found the password expired, or began its change
  diActivity* activity = nullptr;
};

// Holds the process-wide mutex of the GUI sessions' deletion and of the monitor's
// scan (diSessGlobalMutex of the session layer) while it lives.
class diSessLock {
 public:
  diSessLock();

 private:
  MutexDescGuard hold_;
};

// The calling thread's connection state.
diConnState& diConn();
// Back to the state of a new connection (the activity record is kept).
void diConnReset();

// Registers the GUI session of the calling thread's connection: its activity record,
// or null when every record is taken.  Released when the GUI session goes.
diActivity* diActivityRegister(Sess_o* gui);
// With diSessLock held: the record of a GUI session, or null.
diActivity* diActivityOfLocked(Sess_o* gui);
// With diSessLock held: releases the record of a GUI session.
void diActivityReleaseLocked(Sess_o* gui);
// The user id a connection signed on with, for the monitor's messages.
void diActivitySetUser(const char* userId);

// Marks the calling thread's GUI I/O while it lasts: the idle clock runs.
class diGuiIo {
 public:
  diGuiIo();
  ~diGuiIo();
  diGuiIo(const diGuiIo&) = delete;
  diGuiIo& operator=(const diGuiIo&) = delete;

 private:
  bool outer_;
};
