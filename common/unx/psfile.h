// Platform file services: descriptors, byte-range locks, removal and creation of
// files and directories, symbolic links, temporary names and directory enumeration.
// Failures come back as client return codes (TransErrno); traces go to FILEOPS.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "common/ut/listsort.h"

struct LinkedList_t;

// Working-buffer sizes of the path arguments (with their terminators).
enum : size_t { PS_PATH_BUF = 1024, PS_LONG_PATH_BUF = 1280 };

// ---- File descriptors ------------------------------------------------------
// Opens path with access | create and mode; share, attributes and error are not
// used.  The descriptor, or -1 (errno set).
int psFileOpen(const char* path, int access, int share, int create, int attributes, mode_t mode,
               int* error);
// Bytes read; on failure 0 with *error the client code for "read" (else *error 0).
unsigned int psFileRead(int handle, void* buffer, unsigned int length, int* error);
// Bytes written; when none, 0 with *error the client code for "write".
unsigned int psFileWrite(int handle, const void* buffer, unsigned int length, int* error);
int psFileClose(int handle);
// Byte-range lock request: command F_SETLK, F_SETLKW or F_GETLK; type F_RDLCK,
// F_WRLCK or F_UNLCK.  The system's result.
int psFileLock(int handle, int command, short type, off_t start, short whence, off_t length);
// 0 when the range could be locked, the holder's process id on a conflict, -1 when
// the query fails.
pid_t psFileLockTest(int handle, short type, off_t start, short whence, off_t length);

// ---- Removal and creation --------------------------------------------------
// 0, or the client code for "unlink".  size is not used.
int psFileRemove(const char* path, int size);
// Removes an empty directory: 0 for a null or empty path, else the system's result.
int psFileRemoveDir(const char* path);
// Removes a directory tree without following symbolic links: 0 when it is gone or
// was never there, else the first failure's client code.
int psFileRemoveDirEx(const char* path);
// Creates one directory (0777 less the umask); an existing directory is success.
int psFileCreateDir(const char* path, void* securityAttributes = nullptr);
// Creates every missing directory before the last "/" of path: 1, or 0 on failure.
int psMakePath(const char* path);

// ---- Existence and links ---------------------------------------------------
// 1 when a non-empty path names an existing object, else 0.
int psFileExists(const char* path);
int psFileExists(const wchar_t* path);
// 0 when path is a symbolic link (its target, at most 1,024 characters, copied to
// target when given: 1,025 bytes); 104 when it is none or cannot be reached.
int psIsFileSymLink(const char* path, char* target);
// 0, or the client code for "unlink".
int psDeleteSymLink(const char* path);
// For a name without "/": result := $PWD (or the current directory, or ".") "/"
// name without leading blanks.  A name with "/" leaves result alone.  0, or 119
// when the path does not fit in resultSize bytes (result is then left alone).
int psBuildCurrentPath(char* result, const char* name, size_t resultSize = PS_PATH_BUF);

// ---- Temporary names -------------------------------------------------------
// A unique name in the temporary directory, reserved by creating the file (private
// to the user, empty); buffer of at least 20 bytes.  0, or -1.
int psFileTempName(char* buffer);
int psFileTempNameEx(char* buffer, const char* directory);
int psGetAccessibleTempName(const char* directory, const char* prefix, char* buffer);

// ---- Enumeration -----------------------------------------------------------
// One element of an enumeration list.
struct psEnumEntry_t {
  char* path;        // full path, a private copy
  uint32_t notDir;   // 1 for an entry that is not a directory, 0 for a directory
};
enum : int { PS_ENUM_FILES = 1, PS_ENUM_DIRS = 2 };

// Entries of directory whose names match pattern (wildcards "*" and "?", case
// ignored) into a new list in *list; flags select files and/or directories;
// recurse 1 descends (through symbolic links, never twice into one directory of
// the current descent).  *list must be null.  The list stays with the caller also
// on failure.
int psFileEnumEntries(const char* directory, const char* pattern, int recurse, LinkedList_t** list,
                      int flags);
int psFileEnumEntriesEx(const char* directory, const char* pattern, int recurse, LinkedList_t** list,
                        int flags);
// The list's element destructor; null is ignored.
void FreeEnumEntry(void* entry);
// 0 when the two texts are equal, 2 otherwise.
dsCompare_t sourceCmp(void* a, void* b);

// ---- Answers of this platform ----------------------------------------------
// Those marked "switch" answer as noted by default and with the real service once
// psSetDeltaPlatform (psdelta.h) switched the sub-file services on.
int psFileCaseDirectory(const char* path);                        // 906
int psFileRemoveEx(const char* path, int flags);                  // 906
int psFileRenameEx(const char* from, const char* to, int flags);  // 906; switch: rename(2)
// Renames from to to: 0, or the client code for "rename".
int psFileRename(const char* from, const char* to);
int psFileGetFileSize(int handle, uint64_t* size);                // 0; switch: fstat
int psFileGetTime(int handle, void* times);                       // 0; switch: psFileTimes_t
int psFileSetTime(int handle, const void* times);                 // 0; switch: futimens
int psFileSeek(int handle, long offset, int whence);              // 0; switch: lseek
int psFileSeek64(int handle, int64_t offset, int whence);         // 0; switch: lseek
int psGetAllocationGranularity();                                 // 0; switch: page size
int psIsHardLink(const char* path);                               // 0
// Counts and size 0; 4321.
int psFileGetDirSize(const char* path, uint64_t* count, uint64_t* size);
// Mapping (switch: read-only mmap of a regular file; the map handle is the
// descriptor; length 0 maps to the end of the file; any offset).
int psCreateFileMap(int handle, uint64_t size);                   // -1
void* psFileMap(int map, uint64_t offset, size_t length);         // null
void* psFileMapEx(int map, uint64_t offset, size_t length, int access);  // null
void* psFileMapView(int map, uint64_t offset, size_t length);     // null
void psFileUnmap(void* view, size_t length);                      // nothing
