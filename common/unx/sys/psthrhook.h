// What the layers above the platform's threads do at a thread's events.  Each layer
// installs its part from a static initializer of the object that keeps the state
// concerned, so every program that has that state has its part; without one, the
// event does nothing more.
#pragma once

#include <cstdint>

// Run by psThreadExit before the thread ends: the thread-specific clean-ups.  Null
// removes it.
void psSetThreadExitCleanUp(void (*cleanUp)());

// Run in a forked child for its one thread with the forking thread's id and its new
// one: every table keyed by thread ids adds its renaming.  0, or -1 when all
// PS_FORK_RENAMES places are taken.
enum : int { PS_FORK_RENAMES = 4 };
int psAddForkRename(void (*rename)(uint32_t oldId, uint32_t newId));

// The calling thread's name for the trap handler, found without locks and null when
// unknown.  Null removes it.
void psSetSignalSafeThreadName(const char* (*name)());

// The measuring of thread starts and ends, sleeps and condition waits.
enum psTimedWait : int { PS_WAIT_SLEEP = 0, PS_WAIT_CONDITION = 1 };
struct psThreadTiming {
  bool (*isOn)();                      // the others are called only while this is true
  void (*started)(uint32_t threadId);  // by the creator, once the new thread's id is known
  void (*ending)(uint32_t threadId);   // by psThreadExit, before the clean-ups
  void (*beginWait)(psTimedWait what);
  void (*endWait)(psTimedWait what);
};
// The timing must outlive its installation; null removes it.
void psSetThreadTiming(const psThreadTiming* timing);

// For the platform's thread code: the installed parts run.
void psRunThreadExitCleanUp();
void psRunForkRenames(uint32_t oldId, uint32_t newId);
// Null when none is installed or it knows no name.
const char* psSignalSafeThreadName();
// The installed timing while it is on, else null.
const psThreadTiming* psTimingOn();
