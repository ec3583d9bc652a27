// The process start of the remote agent: the agent's own platform steps (the debug
// stop, the start report into the daemon's pipe, whether it should go), and the
// acceptor daemon's side: starting the agent and the scheduler and reaping them.
#pragma once

#include <sys/types.h>

// The debug stop of argument 2 ("1"); then 0 when the minimal-configuration mode is on
// or the effective user is root, else -1.
int psdiAgentInit(int argc, char** argv);
// Writes the version line and the port line into the pipe fd; 0, or -1 when the
// descriptor cannot be opened as a stream or a line cannot be written.
int psdiSignalDaemon(int fd, int port);
// Records the process that started the agent (its parent at start-up).
void psdiRecordParent();
// 1 when the agent should end: the shutdown request is set, or the process that
// started it is gone (the parent differs from the one recorded at start).
int psKillAgent();

// Makes sure an agent runs: 0 with its port in *port, or -1.  One agent at a time:
// callers on several threads at once start one agent and all get its port.
int psdiStartDIAgent(int* port);
// Starts a new agent and reads its report (called under the start lock): 0 or -1.
int ForkAgent(int* port);
// The SIGCHLD handler: reaps ended children and records them; no more.
void DeadChild(int signal);
// Starts the scheduler (zorc schedule argument): 0, or -1 (one runs already, the fork
// failed).
int psZirStartScheduler(const char* argument);
// 1 while the scheduler child runs.
int psIsZirSchedulerAlive();
// Standard output and error to /dev/null: 0 or -1.
int psSetNullOutput();
// Writes the ends of children DeadChild reaped into the trace (from a thread).
void psdiTraceReaped();

// The directory-service wrapper: nothing to do on this platform.
class ADDLLWrapper {
 public:
  ADDLLWrapper() {}
  virtual ~ADDLLWrapper() {}
  int SessionStart(int, char*, int) { return 0; }
  int SessionEnd() { return 0; }
  int GetKVTServerlist() { return 0; }
  int GetKVTNodeInfolist(char*) { return 0; }
  int GetTcpInfo(char*, char*, char*) { return 0; }
  int GetNamedPipeInfo(char*, char*) { return 0; }
  template <typename... A>
  int HasOpenRegistration(A...) {
    return 0;
  }
};
