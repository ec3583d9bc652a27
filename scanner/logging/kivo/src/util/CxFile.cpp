/*
 * Wraps POSIX file calls so that failures come back as a CxStatus carrying errno, and adds path
 * parsing, recursive directory creation and growth of plain C arrays. Open, remove and rename
 * first pass names through CxFileNameLocalize into a 256-byte local buffer, so a longer name is
 * refused with EINVAL before the system sees it. The path functions rely on the length and
 * separator that CxInitFilePath or CxFilePathParent stored. The list functions work on an array,
 * capacity and count that the caller owns and passes together.
 */
#include "scanner/logging/kivo/src/util/CxFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scanner/logging/kivo/src/util/Tos.h"

int CxIsASCIIDigit(int b) { return b >= '0' && b <= '9'; }
int CxIsLocalDigit(int b) { return b >= '0' && b <= '9'; }
int CxIsASCIIAlpha(int b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
size_t CxETOA(char*, size_t length) { return length; }

namespace {
const size_t kNameMax = 256;  // 255 characters and the terminator
}

// The descriptor is set to -1 before the name is checked, so after a failure it never holds a
// stale number. The mode matters only when flags make open create the file, and the umask still
// applies to it.
CxStatus CxFileOpenMode(int* descriptor, const char* name, int flags, int mode) {
  if (!descriptor) return CxStatusErr(EINVAL);
  *descriptor = -1;
  char local[kNameMax];
  if (!name || !*name || !CxFileNameLocalize(name, local, sizeof local)) return CxStatusErr(EINVAL);
  int fd = open(local, flags, mode);
  if (fd < 0) return CxStatusErr(errno);
  *descriptor = fd;
  return CxStatusOK();
}

CxStatus CxFileOpen(int* descriptor, const char* name, int flags) {
  return CxFileOpenMode(descriptor, name, flags, 0600);
}

// Makes one read call, so count may be less than length, and 0 with a success status means end of
// file. A negative length is treated as 0. An interrupted call is reported as EINTR, not repeated.
CxStatus CxFileRead(int* descriptor, void* buffer, int32_t length, int32_t* count) {
  if (!descriptor || !buffer || !count) {
    if (count) *count = -1;
    return CxStatusErr(EINVAL);
  }
  ssize_t n = read(*descriptor, buffer, length < 0 ? 0 : (size_t)length);
  if (n < 0) {
    *count = -1;
    return CxStatusErr(errno);
  }
  *count = (int32_t)n;
  return CxStatusOK();
}

// A short write still returns success, so the caller has to compare count with length to know that
// everything was written.
CxStatus CxFileWrite(int* descriptor, const void* buffer, int32_t length, int32_t* count) {
  if (!descriptor || !buffer || !count) {
    if (count) *count = -1;
    return CxStatusErr(EINVAL);
  }
  ssize_t n = write(*descriptor, buffer, length < 0 ? 0 : (size_t)length);
  if (n < 0) {
    *count = -1;
    return CxStatusErr(errno);
  }
  *count = (int32_t)n;
  return CxStatusOK();
}

CxStatus CxFileSeek(int* descriptor, int64_t offset, int whence) {
  if (!descriptor) return CxStatusErr(EINVAL);
  if (lseek(*descriptor, (off_t)(int32_t)(uint32_t)offset, whence) == (off_t)-1) return CxStatusErr(errno);
  return CxStatusOK();
}

CxStatus CxFileTrunc(int* descriptor) {
  if (!descriptor) return CxStatusErr(EINVAL);
  // ftruncate leaves the file offset where it was; without this rewind the next write of a
  // descriptor not in append mode would start at the old offset and leave a gap of zeros.
  if (lseek(*descriptor, 0, SEEK_SET) == (off_t)-1) return CxStatusErr(errno);
  if (ftruncate(*descriptor, 0) != 0) return CxStatusErr(errno);
  int64_t size = -1;
  CxStatus s = CxFileGetSize(descriptor, &size);
  if (!CxStatusIsOK(s)) return s;
  return size == 0 ? CxStatusOK() : CxStatusErr(EINVAL);
}

CxStatus CxFileGetSize(int* descriptor, int64_t* size) {
  if (!descriptor || !size) return CxStatusErr(EINVAL);
  struct stat st;
  if (fstat(*descriptor, &st) != 0) return CxStatusErr(errno);
  *size = (int64_t)st.st_size;
  return CxStatusOK();
}

CxStatus CxFileFlush(int* descriptor) {
  if (!descriptor) return CxStatusErr(EINVAL);
  if (fsync(*descriptor) != 0) return CxStatusErr(errno);
  return CxStatusOK();
}

CxStatus CxFileClose(int* descriptor) {
  if (!descriptor) return CxStatusErr(EINVAL);
  int rc = close(*descriptor);
  // Saved at once, because a later call could overwrite errno.
  int err = errno;
  *descriptor = -1;
  return rc ? CxStatusErr(err) : CxStatusOK();
}

int CxFileNameLocalize(const char* name, char* buffer, size_t size) {
  if (!name || !buffer || size == 0) return 0;
  size_t n = strlen(name);
  // The terminator counts too: 255 characters fit a 256-byte buffer, 256 do not. Nothing is
  // written to the buffer on refusal.
  if (n + 1 > size) return 0;
  for (size_t i = 0; i <= n; ++i) buffer[i] = name[i] == '\\' ? '/' : name[i];
  return 1;
}

// Unlike CxFileNameLocalize, cuts a long name to fit and still returns 1: "logs\app" with size 6
// gives "logs/".
int CxFileNameGetNative(const char* name, char* buffer, size_t size) {
  if (!name || !buffer || size == 0) return 0;
  strncpy(buffer, name, size - 1);
  buffer[size - 1] = 0;
  for (char* p = buffer; *p; ++p)
    if (*p == '\\') *p = '/';
  return 1;
}

CxStatus CxFileNameGetSize(const char* name, int64_t* size) {
  if (!name || !*name || !size) return CxStatusErr(EINVAL);
  struct stat st;
  if (stat(name, &st) != 0) return CxStatusErr(errno);
  *size = (int64_t)st.st_size;
  return CxStatusOK();
}

CxStatus CxFileNameGetInfo(CxFileInfo* info, const char* name) {
  if (!info || !name || !*name) return CxStatusErr(EINVAL);
  struct stat st;
  if (stat(name, &st) != 0) return CxStatusErr(errno);
  info->size = (int64_t)st.st_size;
  info->changed = (int64_t)st.st_ctime;
  info->modified = (int64_t)st.st_mtime;
  info->accessed = (int64_t)st.st_atime;
  return CxStatusOK();
}

CxStatus CxFileNameRemove(const char* name) {
  char local[kNameMax];
  if (!name || !*name || !CxFileNameLocalize(name, local, sizeof local)) return CxStatusErr(EINVAL);
  if (remove(local) != 0) return CxStatusErr(errno);
  return CxStatusOK();
}

CxStatus CxFileNameRename(const char* from, const char* to) {
  char a[kNameMax], b[kNameMax];
  if (!from || !to || !*from || !*to || !CxFileNameLocalize(from, a, sizeof a) ||
      !CxFileNameLocalize(to, b, sizeof b))
    return CxStatusErr(EINVAL);
  if (rename(a, b) != 0) return CxStatusErr(errno);
  return CxStatusOK();
}

// Starts from the unset state (length and separator -1), so a null or overlong text leaves a path
// that the other path functions refuse. The longest text accepted has 254 characters, because the
// loop reaching 255 counts as not ended. For "a\b/c" the stored text is "a/b/c", with length 5 and
// separator 3.
int CxInitFilePath(CxFilePath* path, const char* text) {
  if (!path) return 0;
  path->text[0] = 0;
  path->length = -1;
  path->separator = -1;
  if (!text) return 0;
  int i = 0;
  for (; i < 255 && text[i]; ++i) {
    char c = text[i] == '\\' ? '/' : text[i];
    path->text[i] = c;
    if (c == '/') path->separator = i;
  }
  path->text[i] = 0;
  if (i == 255) {  // the text did not end within 255 characters
    path->length = -1;
    return 0;
  }
  path->length = i;
  return 1;
}

int CxFilePathIsDir(const CxFilePath* path) {
  if (!path || path->length < 1) return EINVAL;
  struct stat st;
  if (stat(path->text, &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int CxFilePathExists(const CxFilePath* path) {
  if (!path || path->length < 1) return EINVAL;
  struct stat st;
  return stat(path->text, &st) == 0 ? 0 : errno;
}

// Cuts the text at the stored separator, then scans what is left for the new last "/". From
// "a/b/c" with separator 3 the parent is "a/b" with length 3 and separator 1; its own parent is
// "a", which has none.
int CxFilePathParent(const CxFilePath* path, CxFilePath* parent) {
  if (!path || path->length < 0 || !parent || path->separator < 0) return 0;
  int n = path->separator;
  memcpy(parent->text, path->text, (size_t)n);
  parent->text[n] = 0;
  parent->length = n;
  parent->separator = -1;
  for (int i = 0; i < n; ++i)
    if (parent->text[i] == '/') parent->separator = i;
  return 1;
}

int CxFilePathMkdirs(const CxFilePath* path, int mode) {
  int rc = CxFilePathIsDir(path);
  // Only a missing path goes on to be made. An existing directory returns 0 here with its mode
  // untouched, and something that is not a directory returns ENOTDIR.
  if (rc != ENOENT) return rc;
  CxFilePath parent;
  if (CxFilePathParent(path, &parent)) {
    // Parents come first, since mkdir makes just the last component. With "logs" present,
    // "logs/a/b" makes "logs/a" and then "logs/a/b", and both are given mode.
    rc = CxFilePathMkdirs(&parent, mode);
    if (rc != 0) return rc;
  }
  // Made private and given its mode only when this call made it, through a descriptor that
  // is the directory itself: a name that appeared meanwhile (someone's directory, a link)
  // keeps its mode, and counts as made only when it is a directory.
  if (mkdir(path->text, 0700) != 0) {
    int err = errno;
    return err == EEXIST ? CxFilePathIsDir(path) : err;
  }
  int fd = open(path->text, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    fchmod(fd, (mode_t)mode);
    close(fd);
  }
  return 0;
}

// The first allocation takes exactly the needed size; only later growth uses the 16, 32, 64 steps.
// An empty list asked for 5 gets capacity 5, asked next for 6 gets 16, and asked for 32 gets 64,
// because the doubling runs until it is above needed. The count is reset only with a new array.
int CxListEnsureCapacity(void** array, int32_t* capacity, int32_t* count, int32_t needed, size_t elementSize) {
  if (!array || !capacity || !count) return 0;
  if (!*array) {
    // A negative count or a byte size past size_t would allocate too little.
    if (needed < 0 || (elementSize && (size_t)needed > SIZE_MAX / elementSize)) return 0;
    void* fresh = TosMemoryMalloc((size_t)needed * elementSize);
    if (!fresh) return 0;
    *array = fresh;
    *capacity = needed;
    *count = 0;
  }
  if (*capacity >= needed) return 1;
  int64_t next = 16;
  if (needed >= 16) {
    next = 32;
    while (next <= needed) next *= 2;
  }
  // The capacity is a 32-bit count, and the byte size must not wrap: either would leave
  // the array shorter than its capacity says.
  if (next > INT32_MAX || (elementSize && (uint64_t)next > SIZE_MAX / elementSize)) return 0;
  // Kept in a separate pointer so that a failed realloc leaves the old array, its capacity and its
  // contents valid for the caller.
  void* grown = TosMemoryRealloc(*array, (size_t)next * elementSize);
  if (!grown) return 0;
  *array = grown;
  *capacity = (int32_t)next;
  return 1;
}

// Frees the array only; anything its elements point to must be released by the caller beforehand.
// The zeroed triple can go back to CxListEnsureCapacity.
void CxListDiscard(void** array, int32_t* capacity, int32_t* count) {
  if (!array || !capacity || !count) return;
  TosMemoryFree(*array);
  *array = nullptr;
  *capacity = 0;
  *count = 0;
}
