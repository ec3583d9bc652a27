// The kit's system layer: memory, lock resources, loading, time, process and threads.
#include "kit/core/runtime/ntxsyslayer.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxsysslots.h"

int ntxsys_map_function_pointers() { return ntxsys_bind_slots(); }

void* ntx_malloc(unsigned long size, void* context) {
  return ntxsys_slot_table.malloc_fn(size, context);
}
void* ntx_calloc(unsigned long count, unsigned long size, void* context) {
  return ntxsys_slot_table.calloc_fn(count, size, context);
}
void* ntx_realloc(void* block, unsigned long size, void* context) {
  return ntxsys_slot_table.realloc_fn(block, size, context);
}
void ntx_free(void* block, void* context) { ntxsys_slot_table.free_fn(block, context); }
char* ntx_strdup(const char* text, void* context) {
  return ntxsys_slot_table.strdup_fn(text, context);
}
int ntx_src_create(void** resource, void* context) {
  return ntxsys_slot_table.src_create_fn(resource, context);
}
int ntx_src_lock(void* resource, void* context) {
  return ntxsys_slot_table.src_lock_fn(resource, context);
}
int ntx_src_unlock(void* resource, void* context) {
  return ntxsys_slot_table.src_unlock_fn(resource, context);
}
int ntx_src_destroy(void* resource, void* context) {
  return ntxsys_slot_table.src_destroy_fn(resource, context);
}
const char* ntx_version(void* context) { return ntxsys_slot_table.version_fn(context); }

namespace {
int errnoOr(int code) { return errno != 0 ? errno : code; }

// Only its owner (root or this process's user) and root may change it: not writable
// by others, nor by a group other than root's.
bool safeEntry(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
  if (st.st_mode & S_IWOTH) return false;
  if ((st.st_mode & S_IWGRP) && st.st_gid != 0) return false;
  return true;
}
}  // namespace

namespace {
void traceRefusal(const char* file) {
  const std::string text = std::string("refused: others may change the library or its folder: ") + file;
  ntxdiag_message(NTXTRACE_COMP_COMMON, NTX_SRC, __LINE__, text.c_str());
}
}  // namespace

int ntx_check_trusted_file(const char* path) {
  if (!path || !*path) return EINVAL;
  std::string file(path);
  // A file that is not there is not refused: it is missing.
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return errnoOr(ENOENT);
  if (!safeEntry(file.c_str())) return EPERM;
  const size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  return safeEntry(folder.c_str()) ? 0 : EPERM;
}

namespace {

int loadLibrary(const char* path, void** handle, int scope) {
  // Without the handle's place the result could not be stored: the call would crash.
  if (!handle) return EINVAL;
  *handle = nullptr;
  if (path) ntxdiag_message(NTXTRACE_COMP_COMMON, NTX_SRC, __LINE__, path);
  // Code that others than its owner and root may change is refused: the kit runs in
  // set-uid programs and in the root client daemons, where those others would have
  // their code run as root.  A path is checked before it is opened; a bare name, found
  // through the search path, as soon as the loader has found it; a null path is the
  // program itself.
  const bool named = path && strchr(path, '/') != nullptr;
  if (named) {
    const int trusted = ntx_check_trusted_file(path);
    if (trusted == EPERM) traceRefusal(path);
    if (trusted != 0) return trusted;
  }
  errno = 0;
  void* h = dlopen(path, RTLD_NOW | scope);
  if (!h) return errnoOr(NTX_ERR_LOAD_LIBRARY_FAILED);
  if (!named && path) {
    struct link_map* map = nullptr;
    if (dlinfo(h, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || ntx_check_trusted_file(map->l_name) != 0) {
      traceRefusal(map && map->l_name ? map->l_name : path);
      dlclose(h);
      return EPERM;
    }
  }
  *handle = h;
  return 0;
}

}  // namespace

int ntx_load_library(const char* path, void** handle) {
  NTXDiagSentry sentry(NTX_SRC, __LINE__, NTXTRACE_COMP_COMMON, "ntx_load_library");
  return loadLibrary(path, handle, RTLD_GLOBAL);
}

int ntx_load_library_local(const char* path, void** handle) {
  NTXDiagSentry sentry(NTX_SRC, __LINE__, NTXTRACE_COMP_COMMON, "ntx_load_library_local");
  return loadLibrary(path, handle, RTLD_LOCAL);
}

int ntx_get_func_address(void* handle, const char* symbol, void** address) {
  if (address) *address = nullptr;
  // A null symbol or result place would crash the lookup or the store.
  if (!symbol || !address) return EINVAL;
  dlerror();
  errno = 0;
  void* a = dlsym(handle, symbol);
  if (dlerror() != nullptr) return errnoOr(NTX_ERR_GET_FUNC_ADDRESS_FAILED);
  *address = a;
  return 0;
}

int ntx_free_library(void* handle) {
  if (!handle) return EINVAL;  // dlclose of a null handle crashes
  errno = 0;
  if (dlclose(handle) != 0) return errnoOr(NTX_ERR_FREE_LIBRARY_FAILED);
  return 0;
}

void ntx_getMilliSecTime(unsigned& seconds, unsigned& milliseconds) {
  struct timeval tv;
  time_t s;
  do {
    s = time(nullptr);
    gettimeofday(&tv, nullptr);
  } while (time(nullptr) != s);
  seconds = static_cast<unsigned>(s);
  milliseconds = static_cast<unsigned>(tv.tv_usec / 1000);
}

void ntx_getMilliSecTime(double& seconds) {
  unsigned s, ms;
  ntx_getMilliSecTime(s, ms);
  seconds = s + ms / 1000.0;
}

void ntx_sleep(unsigned milliseconds) {
  if (milliseconds == 0) {
    usleep(0);
    return;
  }
  // Each call stays below the one-second limit of the microsecond sleep.
  for (unsigned i = 0; i < milliseconds / 1000; ++i) usleep(999999);
  if (milliseconds % 1000) usleep((milliseconds % 1000) * 1000);
}

char* ntx_ctime(long t, char* buffer) {
  time_t tt = t;
  return buffer ? ctime_r(&tt, buffer) : nullptr;
}

char* ntx_asctime(const struct tm* t, char* buffer) {
  return (t && buffer) ? asctime_r(t, buffer) : nullptr;
}

struct tm* ntx_localtime(long t, struct tm* out) {
  time_t tt = t;
  return out ? localtime_r(&tt, out) : nullptr;
}

struct tm* ntx_gmtime(long t, struct tm* out) {
  time_t tt = t;
  return out ? gmtime_r(&tt, out) : nullptr;
}

long ntx_atomic_swap(long* target, long delta) {
  return __atomic_fetch_add(target, delta, __ATOMIC_ACQ_REL);
}

int ntx_getpid() { return static_cast<int>(getpid()); }

unsigned long ntx_gettid() { return static_cast<unsigned long>(pthread_self()); }

int ntx_thread_create(void** handle, void* (*start)(void*), void* arg) {
  if (!handle) return EINVAL;
  *handle = nullptr;
  pthread_t* t = static_cast<pthread_t*>(malloc(sizeof(pthread_t)));
  if (!t) return ENOMEM;
  int rc = pthread_create(t, nullptr, start, arg);
  if (rc != 0) {
    free(t);
    return rc;
  }
  *handle = t;
  return 0;
}

int ntx_thread_waitforexit(void* handle, void** result) {
  if (!handle) return EINVAL;
  void* r = nullptr;
  int rc = pthread_join(*static_cast<pthread_t*>(handle), &r);
  if (rc == 0 && result) *result = r;
  return rc;
}

int ntx_thread_destroy(void* handle) {
  free(handle);
  return 0;
}

__attribute__((noinline)) void* ntx_memset(void* block, int value, unsigned long count, void* context) {
  (void)context;
  if (!block) return block;
  if (value == 0) {
    explicit_bzero(block, count);
  } else {
    memset(block, value, count);
    __asm__ __volatile__("" : : "r"(block) : "memory");
  }
  return block;
}

char* ntxcms_loaded_from() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&ntxcms_loaded_from), &info) == 0 || !info.dli_fname ||
      !*info.dli_fname)
    return nullptr;
  char name[NTX_PATH_MAX + 1];
  strncpy(name, info.dli_fname, NTX_PATH_MAX);
  name[NTX_PATH_MAX] = '\0';
  char resolved[PATH_MAX];
  if (!realpath(name, resolved) || strlen(resolved) > NTX_PATH_MAX) return nullptr;
  return strdup(resolved);
}
