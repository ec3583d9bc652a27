// Errno to client return code, through a table keyed by the errno symbols.
#include "common/unx/errnotrans.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Translates errno values into client return codes and remembers the last translation of each
// thread. TransErrno calls psTransErrno, which handles the special cases of read and write before
// searching the table, then remaps codes that are still unknown and records the pair.
// psLastSysError returns the recorded errno only to a caller that presents the matching return
// code. OSStringError stands apart and keeps a private copy of the system's message text.
struct ErrnoRow {
  int err;
  int rc;
};

// Codes of a meaning of their own here.
constexpr int kRemoteObject = RC_NO_FS_NAME;             // EREMOTE: the object is remote
constexpr int kNoSystemFunction = RC_SNAPROOT_NOT_DEVICE;  // ENOSYS: the system lacks the function

// Every errno the client tells apart; all others are unknown (RC_UNEXPECTED).
const ErrnoRow kErrnoTable[] = {
    {0, 0},
    {EPERM, RC_ACCESS_DENIED},
    {ENOENT, RC_NOT_FOUND},
    {EIO, RC_FIO_IO_ERROR},
    {E2BIG, RC_NO_MEMORY},
    {EAGAIN, RC_FIO_WOULD_BLOCK},
    {ENOMEM, RC_NO_MEMORY},
    {EACCES, RC_ACCESS_DENIED},
    {EEXIST, RC_EXISTS},
    {ENODEV, RC_NOT_FOUND},
    {ENOTDIR, RC_ACCESS_DENIED},
    {EISDIR, RC_ACCESS_DENIED},
    {ENFILE, RC_FIO_IO_ERROR},
    {EMFILE, RC_FIO_IO_ERROR},
    {ETXTBSY, RC_FIO_TEXT_BUSY},
    {EFBIG, RC_FIO_FILE_TOO_BIG},
    {ENOSPC, RC_DISK_FULL},
    {EROFS, RC_FIO_READONLY_FS},
    {EDEADLK, RC_ACCESS_DENIED},
    {EDQUOT, RC_DISK_FULL2},
    {EDEADLOCK, RC_ACCESS_DENIED},  // the same value as EDEADLK on this host
    {EREMOTE, kRemoteObject},
    {ENAMETOOLONG, RC_NAME_TOO_LONG},
    {ENOSYS, kNoSystemFunction},
    {ELOOP, RC_FIO_LOOP},
    {ENOTEMPTY, RC_FIO_IO_ERROR},
    {ETIMEDOUT, RC_ACCESS_DENIED},
    {EHOSTDOWN, RC_FIO_IO_ERROR},
    {EHOSTUNREACH, RC_FIO_IO_ERROR},
    {ESTALE, 171},
};

// The first matching row wins, so the EDEADLOCK row, equal in value to EDEADLK, changes nothing.
int lookup(int err) {
  for (const ErrnoRow& row : kErrnoTable)
    if (row.err == err) return row.rc;
  return RC_UNEXPECTED;
}

// The match is exact: a longer operation text such as "GetFSInfo:stat" takes the plain table
// route.
bool isReadOrWrite(const char* op) {
  return op != nullptr && (strcmp(op, "read") == 0 || strcmp(op, "write") == 0);
}

void traceResult(const char* op, int err, int rc) {
  TRACE_VA(TR_FILEOPS | TR_ERROR, trSrcFile, __LINE__,
           "TransErrno: Received error from %s, errno = %d, rc = %d\n", op ? op : "", err, rc);
}

}  // namespace

int psTransErrno(int err, const char* operation) {
  // These cases must precede the table: EBADF, for example, has no row there and would be logged
  // as unknown, and ENOENT would be traced.
  if (isReadOrWrite(operation)) {
    int special = -1;
    if (err == ESPIPE)
      special = 815;
    else if (err == ECONNABORTED || err == ESRCH)
      special = 816;
    else if (err == EBADF || err == ENOENT)
      return RC_NOT_FOUND;  // an ordinary end of a stream: not traced
    if (special != -1) {
      traceResult(operation, err, special);
      return special;
    }
  }
  int rc = lookup(err);
  if (rc == RC_UNEXPECTED)
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR,
                 "TransErrno: unknown error from %s, errno = %d (%s)\n", operation ? operation : "",
                 err, strerror(err));
  traceResult(operation, err, rc);
  return rc;
}

namespace {

// Declared ahead because TransErrno calls it before its definition.
int transErrnoRemapped(int err, const char* operation);

// The last translation of this thread: the system's error and the code it became.
thread_local int tLastErr = 0;
thread_local int tLastRc = 0;
// Holds 1024 characters and the terminator; a longer subject is cut.
thread_local char tLastSubject[1025] = "";

// Replaces all three values together. A null subject empties the text, so the name from an earlier
// error cannot be attached to this one.
int remember(int err, int rc, const char* subject = nullptr) {
  tLastErr = err;
  tLastRc = rc;
  snprintf(tLastSubject, sizeof tLastSubject, "%s", subject ? subject : "");
  return rc;
}

}  // namespace

bool psLastSysError(int rc, int* err) {
  // An errno of 0 means nothing has been recorded, which is also the state of a new thread.
  if (tLastErr == 0 || tLastRc != rc || !err) return false;
  *err = tLastErr;
  return true;
}

int psNoteSysError(int err, int rc, const char* subject) { return remember(err, rc, subject); }

// The pointer refers to this thread's own buffer, and the next recorded error overwrites it; copy
// the text to keep it.
const char* psLastSysErrorSubject() { return tLastSubject; }

int TransErrno(int err, const char* operation) { return remember(err, transErrnoRemapped(err, operation)); }

namespace {

int transErrnoRemapped(int err, const char* operation) {
  int rc = psTransErrno(err, operation);
  // Codes with a definite meaning pass unchanged; only the unknown and the general system failure
  // go on to be remapped.
  if (rc != RC_UNEXPECTED && rc != ERRNO_RC_SYSTEM) return rc;
  // With the test flag off, only EOVERFLOW changes, to 434.
  if (!TEST_CONTINUEWITHUNKNOWNRC.on) {
    if (err == EOVERFLOW) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
               "TransErrno(): Remapped specific error code = %d from RC %d to RC %d\n", err, rc, 434);
      rc = 434;
    }
    return rc;
  }
  // The flag's value affects just the trace text: with the flag on, every code that gets here
  // becomes RC_ACCESS_DENIED.
  if (err == TEST_CONTINUEWITHUNKNOWNRC.value)
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
             "TransErrno(): Remapped specific error code = %d from RC %d to RC %d\n", err, rc, 106);
  else
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
             "TransErrno(): Remapped RC %d to RC %d (unknown error code = %d)\n", rc, 106, err);
  return RC_ACCESS_DENIED;
}

}  // namespace

OSStringError::~OSStringError() {
  if (text_ != nullptr) ZORFREE(text_);
}

// A pointer from an earlier call on the same object becomes invalid here, as it does when the
// object is destroyed.
const char* OSStringError::psGetErrorTranslation(int err) {
  if (text_ != nullptr) {
    ZORFREE(text_);
    text_ = nullptr;
  }
  char buf[256];
  // This form may return a constant string and leave buf untouched, so the copy is made from msg.
  const char* msg = strerror_r(err, buf, sizeof buf);  // the GNU form
  size_t n = strlen(msg);
  text_ = static_cast<char*>(ZORMALLOC(n + 1));
  if (text_ != nullptr) memcpy(text_, msg, n + 1);
  return text_;
}
