// The file conventions of the PKCS#12 store and the PKCS#12 file manager: a reader
// holds a shared lock on the file's first byte while it reads, a writer an exclusive
// one, both taken without waiting, so a conflicting process makes the operation fail
// at once.  A write never changes the file in place: the writer first locks the
// existing file, then writes the new bytes to a temporary file (0600) in the same
// folder, syncs it and renames it over the old name, so a crash, a full disk or a
// writer that loses the lock race leaves the old bytes or the new ones, never a
// truncated file.
#pragma once

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

class NTXP12File {
 public:
  // Outcomes of open: OK, the file is missing, the lock is held by another process,
  // or another open failure (its error number in error()).
  enum Result { OK = 0, MISSING = 1, LOCKED = 2, FAILED = 3 };

  NTXP12File() : d_fd(-1), d_error(0) {}
  ~NTXP12File();
  NTXP12File(const NTXP12File&) = delete;
  NTXP12File& operator=(const NTXP12File&) = delete;

  // Opens the existing file read-only under the shared lock.
  Result openShared(const char* path);
  // Opens the existing file (never created) under the exclusive lock, for replace.
  Result openExclusive(const char* path);
  // The whole file; false (errno in error()) when a read fails.
  bool readAll(NTXBuffer& out);
  // Whether the open file is still the one path names (no writer renamed another over it).
  bool namedBy(const char* path) const;
  // The file's size, -1 when it cannot be told.
  long size() const;
  // Replaces the locked file's content with bytes (see above) and keeps the lock until
  // close.  A failure leaves the old file and throws NTXException 574009 with the
  // message "Unable to write to file:" + path and the failed step.
  void replace(const NTXASNCBuffer& bytes);
  void close();
  int error() const { return d_error; }
  // Removes the temporary files of the file's name (ntx_temporary_template's form)
  // that no writer holds: those a killed writer left.  The number removed.  For a
  // caller holding the file's exclusive lock (replace sweeps so itself).
  static int removeStaleTemporaries(const char* path);
  // Makes the new file path with bytes: written and synced under a temporary name of
  // the kit's form beside it, then given its name only when whole, never over a file
  // that exists.  A failure leaves no file of path's name and throws NTXException
  // 574009 ("Unable to write to file:" + path and the failed step), or 574030 when path
  // exists; *error (when given) gets the failed step's error number.
  static void createWhole(const char* path, const NTXASNCBuffer& bytes, int* error = nullptr);

 private:
  int d_fd;            // the open, locked file; -1 when closed
  int d_error;         // errno of the last failure
  NTXString d_path;    // as given
};
