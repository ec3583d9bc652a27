// Restore support and file utilities: access checks, making restore paths,
// deleting what is in the way, and putting owner, mode and times back.
//
// What a restore may rely on: every call here that changes the file system for an
// object (fioMkDirPath, fioMkDirPathStr, fioMkRestorePath, fioDelete, fioDirDelete,
// fioDeleteIfNeeded, FIOChgAttrib, FIOChgUtime, fioResetAttrib), like the object
// handle's create and replace (fiohandle.h), reaches it from its destination root -
// the object's file space, or prefixLen bytes of a path - one component at a time:
// the root is opened as given, every component below it with O_NOFOLLOW |
// O_DIRECTORY, so a symbolic link there is never followed, and ".." is refused
// (109).  A link standing for a directory below the root gives 126 (not a
// directory).  The last component is never followed either: a link there is
// changed, deleted or replaced as the link itself.  fioChgAttribPath, which has no
// file space, takes the directory part of its path as the root.
//
// A restore resolves its object's name once (a ParentRef, fiopath.h) and hands it to
// the *At calls below: the look at what stands at the name, the write check, the open
// (fiostream.h) and the attribute change all work relative to that parent, so none of
// them follows a link below the root either.  The checks that only read
// (fioCheckFileAccess, fioFileExists, the link tests) follow links: the backup's, and
// the restore list's look for names already there, never an object's open or change.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/ut/base/rc.h"

struct Attrib;
struct ParentRef;
struct fileSpec_t;

// Mode 2 (write) stats the object and fills fields 42/43 of fspec; other modes
// use access(2).  0, 104, 106 or 907 (read-only object, for root).
int fioCheckFileAccess(fileSpec_t* fspec, int mode);
// The restore's write check: mode 2 of fioCheckFileAccess on what stands at ref's name
// itself (a link there is looked at as the link).  104 also when ref could not be
// opened (106 when that was refused access).
int fioCheckWriteAt(const ParentRef& ref, fileSpec_t* fspec);
// The same on fspec's name, resolved beneath its destination root.
int fioCheckRestoreWrite(fileSpec_t* fspec);
// 1 when path exists (*rc 0) or exists unreadable (*rc 106); else 0, *rc 104.
int fioFileExists(const char* path, int* rc);
int fioUnxIsSymlinkToNowhere(const char* path);
int fioIsSymlinkToNowhere(fileSpec_t* fspec);

// mkdir with 0777 less the umask; 0 or the translated errno (108 when it exists).
int fioMakeDirectory(const char* path, int secure);
// Makes every missing directory of fspec's full name below its file space.
// failPath (1025 bytes) or null.
int fioMkDirPath(fileSpec_t* fspec, char* failPath);
// The same on a path; the first prefixLen bytes (the file space) are never made.
int fioMkDirPathStr(const char* fullPath, size_t prefixLen, char* failPath);
// Makes the missing folders above fspec's object: its full name up to the last delimiter,
// the file space taken as given (fioMkDirPathStr).  0 also for a name with no folder
// above it.  The one maker of an object's folders for the opens and fioMkRestorePath.
int fioMkParentPath(fileSpec_t* fspec);
// Makes a path's missing directories; 0 also when the path exists already.
int fioBuildPath(const char* path);
int fioMkRestorePath(fileSpec_t* fspec, Attrib* attrib);

int fioDelete(fileSpec_t* fspec);
int fioDirDelete(fileSpec_t* fspec);
// Removes a symbolic link standing at fspec's name.
int fioDeleteIfNeeded(fileSpec_t* fspec, fileSpec_t* unused1, void* unused2);
// The same at ref's name; *present (when given) says whether anything stands there.
int fioDeleteIfLinkAt(const ParentRef& ref, bool* present = nullptr);

// Owner (root or owner only), mode and times; 0, 106 (EPERM) or 158 (EROFS).
int FIOChgAttrib(fileSpec_t* fspec, Attrib* attrib);
// The same on the object ref names; path only names it in the trace.
int fioChgAttribAt(const ParentRef& ref, const char* path, const Attrib* attrib);
// On a path; links in its directory part are followed, not in its last component.
int fioChgAttribPath(const char* path, const Attrib* attrib);
// Access and modification time: 0, -1, 102 or 109.
int FIOChgUtime(fileSpec_t* fspec, Attrib* attrib, void* unused);
int fioResetAttrib(fileSpec_t* fspec);
int fioResetAttribAt(const ParentRef& ref);
// 1 when the access time was put back.
int fioResetBackupDate(Attrib* saved, fileSpec_t* fspec);

// Buffered files.
struct fioStruct {
  int flags;
  FILE* fp;
};
int fioFopen(const char* path, const char* mode, fioStruct* f);
int fioFclose(fioStruct* f);
int fioFwrite(fioStruct* f, const void* buf, size_t len);
int fioFread(fioStruct* f, void* buf, size_t len);
int fioFseek(fioStruct* f, int64_t offset, int whence);
int fioFputs(fioStruct* f, const char* text);
char* fioFgets(fioStruct* f, int size, char* buf);
int fioFflush(fioStruct* f);

void fioStartKey(char* buffer);  // host name, at most 65 bytes
int fioGetFileAttr();
int fioTapeDevExists(const char* name, int* rc);
