// Process-wide values of the remote agent (and of the acceptor daemon, which links the
// same start-up code).
#pragma once

#include "common/ut/base/clitype.h"

enum : int { DI_TOKEN_SIZE = 33 };

// Integer and pid slots of the process anchor.
enum : int {
  DI_ANCHOR_EXIT_CODE = 0,  // the process return code
  DI_ANCHOR_SHUTDOWN = 1,   // 1 when the agent must end
  DI_PID_AGENT = 0,         // the running agent's process id (-1: none)
  DI_PID_SCHEDULER = 1,     // the running scheduler's (0 or -1: none)
  DI_PID_DAEMON = 2,        // the daemon's own
};

// 1 in the minimal-configuration mode (started by a local launcher with a ".tmp"
// file), else 0.  Written before any listener starts, read only afterwards.
extern int isLibrary;
// 32 upper-case hexadecimal digits and a terminator; empty unless the minimal
// configuration made one.
extern char gAgentToken[DI_TOKEN_SIZE];
// The debug-stop flag (a debugger clears it).
extern volatile int goDebug;
