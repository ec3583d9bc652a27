// The kit's system layer: free functions with the prefix ntx_ over the kit's system
// library (memory, lock resources, version text) and the host's POSIX services
// (loading, time, paths, files, byte order, counters, threads).  Functions returning
// int give 0 on success; char* results are the caller's buffer, or null on failure.
// None of them throws.
#pragma once

#include <cstdio>
#include <ctime>

class NTXBuffer;
class NTXASNCBuffer;

// Records the system library's ten entry points for the wrappers below; returns 0.
int ntxsys_map_function_pointers();

// Memory and lock resources, forwarded to the system library unchanged.
void* ntx_malloc(unsigned long size, void* context);
void* ntx_calloc(unsigned long count, unsigned long size, void* context);
void* ntx_realloc(void* block, unsigned long size, void* context);
void ntx_free(void* block, void* context);
char* ntx_strdup(const char* text, void* context);
int ntx_src_create(void** resource, void* context);
int ntx_src_lock(void* resource, void* context);
int ntx_src_unlock(void* resource, void* context);
int ntx_src_destroy(void* resource, void* context);
const char* ntx_version(void* context);

// Dynamic loading: errno of the failure, or the kit codes 571011 / 571012 / 571013
// when errno is 0.  Libraries are opened with immediate binding and global scope.
// A library that others than its owner and root may change (the file or its folder
// writable by others or by a group other than root's, or owned by another user) is
// refused with EPERM.
int ntx_load_library(const char* path, void** handle);
// As ntx_load_library, with the library's symbols kept out of the global scope: for
// modules that export the names of the libraries they load themselves (a wrapper
// PKCS#11 module in front of the real one), whose exports would otherwise take the
// place of the inner library's own functions.
int ntx_load_library_local(const char* path, void** handle);
// 0 when the file and its folder are owned by root or this process's user and not
// writable by others or a group other than root's; the stat error (ENOENT) for a file
// that cannot be found; EPERM (or EINVAL) otherwise.
int ntx_check_trusted_file(const char* path);
int ntx_get_func_address(void* handle, const char* symbol, void** address);
int ntx_free_library(void* handle);

// Time.
void ntx_getMilliSecTime(unsigned& seconds, unsigned& milliseconds);
void ntx_getMilliSecTime(double& seconds);
void ntx_sleep(unsigned milliseconds);
char* ntx_ctime(long t, char* buffer);             // 26 bytes
char* ntx_asctime(const struct tm* t, char* buffer);  // 26 bytes
struct tm* ntx_localtime(long t, struct tm* out);
struct tm* ntx_gmtime(long t, struct tm* out);

// Paths.  The kit's path limit is 1,024 bytes; ntx_getcwd needs 1,025 bytes and
// ntx_fullpath up to 2,049.
constexpr unsigned long NTX_PATH_MAX = 1024;
char* ntx_getcwd(char* buffer);
int ntx_chdir(const char* path);
char* ntx_fullpath(char* out, const char* path);
char* ntx_installpath(char* out);
char* ntx_tmpdir(char* out);
char* ntx_filename(char* out, const char* path);
char* ntx_dirname(char* out, const char* path);
char* ntx_basename(char* out, const char* path);
char* ntx_extnname(char* out, const char* path);

// Files.  Lock flags: 2 a write lock (else read), 1 do not wait.
constexpr int NTX_LOCK_NOWAIT = 1;
constexpr int NTX_LOCK_WRITE = 2;
int ntx_access(const char* path, int mode);
long ntx_filesize(int fd);
int ntx_lockfile(int fd, long start, long length, int flags);
int ntx_unlockfile(int fd, long start, long length);
int ntx_rename(const char* oldPath, const char* newPath);
int ntx_fileno(FILE* stream);
int ntx_openSharedRead(int& fd, const char* path, int flags, int* lockResult);
int ntx_openExclusive(int& fd, const char* path, int flags, int mode, int* lockResult);
long ntx_read(int fd, NTXBuffer& buffer, unsigned long count);
long ntx_write(int fd, const NTXASNCBuffer& bytes);
int ntx_chsize(int fd, long size);
// Gives the file open as `to` the owner, group and permission bits (without set-id and
// sticky bits) of the file open as `from`: a rewrite of a store made by root or by a
// member of its group stays the owner's.  An owner this process cannot give is kept
// as the group alone.  0, or the errno of the failed fstat or fchmod.
int ntx_copy_owner_and_mode(int from, int to);

// Byte order (network order is big-endian).
void* ntx_htoncpy(void* dest, const void* src, unsigned long count);
void* ntx_ntohcpy(void* dest, const void* src, unsigned long count);
unsigned short ntx_hton(unsigned short value);
unsigned ntx_hton(unsigned value);
void* ntx_hton(void* dest, unsigned short value);
void* ntx_hton(void* dest, unsigned value);
void* ntx_hton16(void* dest, const void* src, unsigned long count);
void* ntx_hton32(void* dest, const void* src, unsigned long count);

// Process, counters, threads, memory fill.
long ntx_atomic_swap(long* target, long delta);  // fetch-and-add: the value before
int ntx_getpid();
unsigned long ntx_gettid();  // the calling thread's id (pthread_self)
int ntx_thread_create(void** handle, void* (*start)(void*), void* arg);
int ntx_thread_waitforexit(void* handle, void** result);
int ntx_thread_destroy(void* handle);
// Fills and returns the block; never dropped by the compiler (wipes secrets).
void* ntx_memset(void* block, int value, unsigned long count, void* context);

// Newly malloc'ed canonical path of the core library file, or null; free() it.
char* ntxcms_loaded_from();
