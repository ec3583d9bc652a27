// Threads of the platform layer.  Thread ids are kernel thread ids (gettid).
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>

typedef void* (*psThreadStart_t)(void*);

// Thread-creation request; every member is null until set.
struct ThreadCreate {
  uint32_t* threadId;          // receives the new thread's id
  pthread_attr_t* attributes;  // null: detached, stackSize applies
  psThreadStart_t start;
  int* detached;               // cleared when the attributes ask for a joinable thread
  uint32_t* handle;            // receives the handle (0 on this platform)
  void* argument;
  size_t stackSize;            // 0: the system's default
  ThreadCreate()
      : threadId(nullptr), attributes(nullptr), start(nullptr), detached(nullptr),
        handle(nullptr), argument(nullptr), stackSize(0) {}
};

// Creates the thread; 109 for null or a request without start, else the system's result.
// The new thread's id is in *threadId before the call returns.
int psThreadCreate(ThreadCreate* request);
// As psThreadCreate; the start routine's value is discarded.  -1 without memory.
int psAPIthreadCreate(ThreadCreate* request, const char* name);
int psSetThreadStackSize(pthread_attr_t* attributes, size_t size);
void psSetThreadAttribs(pthread_attr_t* attributes);
// Runs the thread's thread-specific-data clean-ups and ends the thread.
[[noreturn]] void psThreadExit(void* value);
// The calling thread's kernel id.
uint32_t psThreadSelf();
int psThreadEqual(uint32_t a, uint32_t b);
int psThreadYield();
int psThread_attr_getdetachstate(const pthread_attr_t* attributes, int* state);
// Leaves *handle as it is; 0.
int psThreadHandleSelf(uint32_t* handle);
// 1 when a null signal can be sent to the thread of this process.
int psIsThreadAlive(uint32_t threadId);
int psIsMainThread();
uint32_t psGetMainThreadId();
int psGetMainPID();
// Sleeps through a select with only a time-out.
void psThreadDelay(unsigned milliseconds);
void psSuspendCPU(unsigned seconds);

// Keyboard: 1 and the character when a key waits on standard input of the
// foreground process group, else 0.  psGetkey waits for one key.
int psKeyhit(char* character);
int psGetkey();
