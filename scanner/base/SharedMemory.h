// Inter-process objects named by a file path, over System V IPC: a memory segment with a
// lock and a creator-presence count, and a counting semaphore with a maximum.  Sets and
// segments are private to the owner (mode 0600); the key file is created without
// following links.
#pragma once

#include "scanner/base/Object.h"

class SharedMemory : public Object {
 public:
  // Creates (or takes over) the segment for path; lockNow takes the lock at once.
  SharedMemory(const char* path, unsigned long size, bool removeOnDestroy, bool lockNow);
  // Opens an existing segment: 0, or -203 when its creator has gone (still usable).
  SharedMemory(const char* path, bool removeOnDestroy);
  ~SharedMemory() override;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  long getInitResult() const { return initResult; }
  bool isInitialized() const { return initialized; }
  unsigned long getSize() const { return size; }

  long lock();
  long unlock();
  // A range past the end is cut at the end; -193 / -194 when nothing is left.  A cut
  // write records -195 and still succeeds.
  long read(unsigned long offset, unsigned long length, void* buffer);
  long write(unsigned long offset, unsigned long length, void* buffer);
  // The creator's process still runs.
  bool creatorAlive();

 private:
  long create(const char* path, unsigned long size);
  long open(const char* path);
  void release(bool remove);

  bool initialized;
  int semId;
  int shmId;
  void* address;
  unsigned long size;
  bool removeOnDestroy;
  long initResult;
};

class SharedSemaphore : public Object {
 public:
  // Creates the set when 0 < maximum <= 32766 and initial <= maximum.
  SharedSemaphore(char* path, long initial, long maximum);
  // Opens an existing set; the maximum is read from it.
  explicit SharedSemaphore(char* path);
  // The owner removes the set.
  ~SharedSemaphore() override;
  SharedSemaphore(const SharedSemaphore&) = delete;
  SharedSemaphore& operator=(const SharedSemaphore&) = delete;

  bool isInitialized() const { return initialized; }
  long getMaximum() const { return maximum; }
  // A non-zero timeout is not supported (-102).
  long wait(unsigned long timeout);
  // -181 when the count is 0.
  long tryWait();
  // -183 when the count would exceed the maximum.
  long post(long n);
  long post();

 private:
  bool initialized;
  long maximum;
  bool owner;
  int semId;
};

// Creates the key file of an IPC object when it is missing (0600, never through a link);
// false when it can be neither opened nor created.
bool CreateIpcKeyFile(const char* path);
