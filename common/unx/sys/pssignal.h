// The process's signal plan: termination signals are blocked in every thread and
// collected by one signal thread (psWaitShutdown); traps and the thread-exit request
// (SIGUSR1) go to psTrapHandler.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <sys/types.h>

// 1 once the signal thread's wait has ended; never goes back to 0.
extern std::atomic<int> bInSignalExit;
// Process id and kernel thread id of the thread that loaded the program.
extern pid_t mainProcess;
extern uint32_t mainThread;

// Signals collected by the signal thread, and signals handled by psTrapHandler.
extern const int sigCatchTable[];
extern const int sigCatchTableCount;
extern const int trapCatchTable[];
extern const int trapCatchTableCount;

// The two signal sets made at set-up.
struct psSignalRec {
  sigset_t trapSet;
  sigset_t termSet;
};

// SIGPIPE ignored, termination set blocked, trap handler installed; the record
// (freed with ZORFREE or psFreeSignals) through rec.  0, or -1.
int psSetupSignals(psSignalRec** rec);
void psFreeSignals(psSignalRec* rec);
// Ignores SIGXFSZ and blocks the termination set in the calling thread.
int psSignalInit();
// Installs handler (or SIG_IGN / SIG_DFL) with an empty mask and no flags; 0 or -1.
int pkInstallSignalHandler(int signal, void (*handler)(int));
// Waits for a termination signal: 0 after one arrived, -1 when the wait fails, 1 when
// psEndShutdownWait ended the wait (the signal thread then returns).
int psWaitShutdown(psSignalRec* rec);
// The thread waiting in psWaitShutdown, 0 when none waits.
uint32_t psShutdownWaiter();
// Ends the wait of the thread in psWaitShutdown, when one waits and it is not the caller,
// and waits (five seconds at most) until that thread is gone: it ends through the thread
// library, its clean-ups run and the sanitizers see it end, instead of being ended by the
// thread-exit request at the shutdown.  True when it ended a wait.
bool psEndShutdownWait();
// True when a termination signal ended the wait of another thread than the caller: that
// thread ends the process, and no second exit may run beside its own.
bool psExitOwnedBySignalThread();
// Sends SIGUSR1 (the thread-exit request) to a thread of this process.
int psThreadKill(uint32_t threadId, uint32_t handle);
// How many threads have ended on the thread-exit request so far.  Each counts itself
// as the last thing it does, so a thread that reads a later count can release what
// those threads used.
unsigned psThreadExitsDone();
// Request 1 sends SIGTERM to mainProcess; anything else is only traced.
int psSignalProcess(int request);
int psSignalShutdownEvent();
void psSignalUnload(int value);
// Handler of the trap set: SIGUSR1 ends the thread, anything else aborts.
void psTrapHandler(int signal);
[[noreturn]] void psAbort();
// "SIGINT", "SIGQUIT", "SIGTERM", or "" for any other signal.
const char* psShutdownSignalName(int signal);
// bInSignalExit.
int getGlobalInSignal();
// A signal thread that first stops running work (whose threads still need real locks)
// asks for this before its wait: the wait then leaves bInSignalExit at 0, and the
// thread sets it with psEnterSignalExit once that work has ended.
void psDeferSignalExit();
void psEnterSignalExit();
