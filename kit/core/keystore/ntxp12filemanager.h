// NTXP12FileManager: creates, reads and writes one PKCS#12 file by name, as raw bytes
// or as an NTXASNPFX, under the PKCS#12 store's file conventions (NTXP12File):
// exclusive creation with mode 0600, a shared lock while reading, an exclusive lock
// while writing, a write that replaces the whole file or leaves it as it was, and the
// key-database error codes.  It keeps no descriptor between calls.  Failures are
// NTXException.
#pragma once

#include "kit/core/kry/ntxasnpkcs12.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

class NTXP12FileManager {
 public:
  NTXP12FileManager();
  NTXP12FileManager(const char* fileName, bool readOnly);
  NTXP12FileManager(const NTXString& fileName, bool readOnly);

  void setFileName(const NTXString& fileName);
  NTXString getFileName() const;
  // The file, empty: 0; 574030 when it exists, else the error number (-1 lock refused),
  // "could not create new file: " + path.
  int create() const;
  // The whole file into *data (ntx_malloc'ed; the caller ntx_free's it): the byte
  // count; an empty file gives 0 and leaves *data.  574031 missing, else the error
  // number (-1 lock refused), "could not read file: " + path.
  int read(unsigned char** data) const;
  // The file decoded into pfx with the password: 0 or the decoder's code (0 for an
  // empty file, nothing decoded).  A decoder's NTXASNException becomes an NTXException
  // with its code, "Unable to read keystore file: " + its message.
  int read(NTXASNPFX& pfx, const char* password) const;
  // Replaces the file's content: the byte count.  574009 read-only (before any open);
  // -1 lock refused; 574031 missing (never created here) or the error number.
  int write(NTXBuffer& bytes) const;
  // Encodes under three-key triple DES and writes: the byte count, or the encoder's
  // non-zero code with the file untouched.
  int write(NTXASNPFX& pfx, const char* password) const;

 private:
  NTXString fileName;
  bool readOnly;
};
