// FileDBBinaryFile: one open database file under the plug-in's locking rules.  Opened
// read-only it holds a shared (read) lock on its first byte, opened read-write or
// created an exclusive (write) lock, both taken without waiting: another process that
// holds the database the other way fails at once (574010), nobody waits.  Reads and
// writes are one system call each at the current position.  Every failure throws
// NTXDBException with the kit's code, a message naming the call and the file, and the
// system error number or byte count.
//
// Changes of a database never overwrite it in place: a new file is made beside it
// (openSibling: 0600, locked from its creation), written, synced and renamed over the
// database, so a crash leaves the old file or the new one.  The lock of the new file
// is taken before the rename and kept by the object that carries on with it, so the
// database is never unlocked while its writer holds it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/runtime/ntxconststring.h"

class FileDBBinaryFile {
 public:
  // A closed file.
  FileDBBinaryFile();
  // openExisting(name, accessMode) at once.
  FileDBBinaryFile(const NTXString& name, int accessMode);
  // Closes an open file (a failure is traced, not thrown).
  ~FileDBBinaryFile();
  FileDBBinaryFile(const FileDBBinaryFile&) = delete;
  FileDBBinaryFile& operator=(const FileDBBinaryFile&) = delete;

  // Creates a file that must not exist (0600, read-write) under the exclusive lock;
  // 574003 when open, 574004 when the create or the lock fails.
  void openNew(const NTXString& name);
  // Access mode 0: read-only under the shared lock; 1: read-write under the exclusive
  // lock.  574003 when open; 574010 when another opener holds the lock; 574006 when
  // the open fails or for another access mode.
  void openExisting(const NTXString& name, int accessMode);
  // An anonymous temporary file (removed when closed); no lock.  574004 "tmpfile".
  void openTmpFile();
  // A new file in the folder of target, named tempName (a file left there by an
  // interrupted change is removed first) or, when tempName is empty, target followed
  // by a unique suffix; 0600 under the exclusive lock, as openNew.
  void openSibling(const NTXString& target, const NTXString& tempName);
  // Releases the lock and closes; 574007 when the close fails (the object stays open).
  void close();

  void read(void* target, uint64_t count);
  void write(const void* source, uint64_t count);
  // Origin 2: from the current position, 3: from the end, anything else from the
  // start.  The new position.
  uint64_t setPosition(int64_t offset, int origin);
  void setSize(uint64_t size);
  uint64_t getSize();
  // Flag 1: fail at once instead of waiting; flag 2: a write lock.
  void lock(uint64_t start, uint64_t length, int flags);
  void unlock(uint64_t start, uint64_t length);
  // The file's content and size on stable storage; 574009 "fsync-".
  void sync();
  // The open file goes under another name (after it was renamed to it).
  void setFileName(const NTXString& name) {
    checkOpen(__LINE__);
    d_fileName = name;
  }
  // Exchanges the open files of two objects.
  void swap(FileDBBinaryFile& other);

  const NTXConstString& getFileName() const {
    checkOpen(__LINE__);
    return d_fileName;
  }
  int getFileDescriptor() const {
    checkOpen(__LINE__);
    return d_descriptor;
  }
  bool isOpen() const { return d_descriptor != -1; }

  static bool exists(const NTXString& name);
  // The absolute form of name (1,024 bytes at most); 574006 "ntx_fullpath-".
  static NTXString fullPathName(const NTXString& name);
  // The file name names when it is reached through symbolic links (so a change
  // replaces that file and the links stay); name itself when it names nothing.
  static NTXString linkTarget(const NTXString& name);
  // 574005 "ntx_unlink-".
  static void remove(const NTXString& name);
  // 574004 "ntx_rename-".
  static void rename(const NTXString& from, const NTXString& to);
  // The folder of the file on stable storage (its entries after a create or rename).
  static void syncFolder(const NTXString& file);

 private:
  // 574002 unless a file is open.
  void checkOpen(int line) const;
  // 574003 when a file is open.
  void checkClosed(int line) const;

  int d_descriptor;       // -1 while closed
  std::FILE* d_tmpStream;  // only for openTmpFile
  NTXConstString d_fileName;
};
