// The session object as the runtime and file layers use it: they keep or pass a
// pointer to it and reach its lock and attributes through these operations.  The
// session layer supplies the implementation.
#pragma once

// Lock requests of Sess_o::sessLock.
enum sessLockType_t : int { TRYLOCK = 0, GETLOCK = 1, HAVELOCK = 2, FREELOCK = 3 };

class Sess_o {
 public:
  virtual ~Sess_o() = default;
  // Operates the session's nestable mutex for the calling thread; 0 on success.
  virtual int sessLock(int lockType) = 0;
  // A text owned by the session, or null (an unknown attribute gives null).
  virtual const char* sessGetString(int attribute) = 0;
};
