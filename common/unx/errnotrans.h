// Operating-system errors as client return codes.  Errors are named by their
// symbols (EACCES, ESTALE ...), never by the numbers of one system.
#pragma once

#include "common/ut/base/rc.h"

// A system call's failure that no other code names (the agent's options file reads the
// same number as a missing work folder).
enum : int { ERRNO_RC_SYSTEM = RC_NO_WORK_DIR };

// Client code for errno after the failed operation `operation` ("open", "read" ...):
// the table lookup with the special cases of "read" and "write".
int psTransErrno(int err, const char* operation);
// psTransErrno followed by the remapping of unknown codes (EOVERFLOW, and the
// CONTINUEWITHUNKNOWNRC test flag).
int TransErrno(int err, const char* operation);

// The errno this thread's last TransErrno translated into rc: true with *err when the
// last translation gave rc (a later failure with another code does not borrow it).
bool psLastSysError(int rc, int* err);
// Records err as this thread's last system error, translated into rc, with the name
// it concerns when that is not the object's own (subject may be null); returns rc.
int psNoteSysError(int err, int rc, const char* subject = nullptr);
// The name of the last recorded system error when one was given, else "".
const char* psLastSysErrorSubject();

// The system's text of the last translated errno, owned by the object.
class OSStringError {
 public:
  OSStringError() = default;
  ~OSStringError();
  OSStringError(const OSStringError&) = delete;
  OSStringError& operator=(const OSStringError&) = delete;

  // Frees the previous text and returns a private copy of strerror's text for err
  // (null only when out of memory).
  const char* psGetErrorTranslation(int err);

 private:
  char* text_ = nullptr;  // last text, from the checked allocator
};
