// NTXException: base of every exception the kit throws (source file and line, kit
// error code, message, time of construction).  NTXEvent: an event over a counting
// semaphore.
#pragma once

#include <iosfwd>

#include "kit/core/runtime/ntxstring.h"

class NTXTrace;

class NTXException {
 public:
  NTXException(const NTXString& file, int line, int error, const NTXString& message);
  // The message becomes message + ": error " + the decimal form of extra.
  NTXException(const NTXString& file, int line, int error, const NTXString& message, int extra);
  NTXException(const NTXException& other);  // keeps the other's time
  NTXException& operator=(const NTXException& other);
  virtual ~NTXException();

  // True when name is this class's name or that of one of its bases (case-sensitive).
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;
  // The five-line report (EXCEPTION, WHAT, WHERE, WHEN and, with a message, WHY).
  virtual std::ostream& dump(std::ostream& os) const;
  // One exception record (type 2) when the trace is on for the component and type.
  virtual void trace(const unsigned& component, NTXTrace& trace) const;

  static NTXString getClassName();

  void setMessage(const NTXString& message);
  void setMessage(const NTXString& text, int extra);
  const NTXString& getFile() const;
  const NTXString& getMessage() const;
  int getLine() const;
  int getError() const;
  long getTime() const;

 private:
  struct Record;
  Record* d_rec;
};

// A process-private counting semaphore.  Failures throw a plain int: 571001 when the
// semaphore cannot be allocated, else the failing call's result.
class NTXEvent {
 public:
  NTXEvent();
  ~NTXEvent();
  NTXEvent(const NTXEvent&) = delete;
  NTXEvent& operator=(const NTXEvent&) = delete;

  // Count + 1; wakes one waiter.
  void set();
  // Waits until the count is above zero and decrements it; a signal does not end
  // the wait.
  void wait();

 private:
  void* d_sem;  // sem_t from ntx_malloc
};
