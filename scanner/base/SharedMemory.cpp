#include "scanner/base/SharedMemory.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scanner/base/BaseStatus.h"
#include "scanner/base/ErrorManager.h"

namespace {

const int kMode = 0666;

long fail(long code, const char* function) {
  ErrorManager::setError(code, function, nullptr, 0);
  return code;
}

union SemArg {
  int val;
  struct semid_ds* buf;
  unsigned short* array;
};

int GetVal(int id, int num) { return semctl(id, num, GETVAL); }

bool SetVal(int id, int num, int value) {
  SemArg arg;
  arg.val = value;
  return semctl(id, num, SETVAL, arg) == 0;
}

void RemoveSet(int id) {
  if (id >= 0) semctl(id, 0, IPC_RMID);
}

// One semop, restarted after interruptions.
int SemOp(int id, struct sembuf* ops, size_t n) {
  int rc;
  do {
    rc = semop(id, ops, n);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

bool CreateIpcKeyFile(const char* path) {
  if (!path) return false;
  // Never through a link and only a regular file: a link planted under the name would
  // have the creator make a file wherever the link points.
  int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT)
    fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kMode);
  if (fd < 0) return false;
  struct stat st;
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular;
}

// ---- SharedMemory

SharedMemory::SharedMemory(const char* path, unsigned long sz, bool remove, bool lockNow)
    : initialized(false), semId(-1), shmId(-1), address(nullptr), size(sz), removeOnDestroy(remove),
      initResult(BASE_OK) {
  initResult = create(path, sz);
  initialized = initResult == BASE_OK;
  if (initialized && lockNow) lock();
}

SharedMemory::SharedMemory(const char* path, bool remove)
    : initialized(false), semId(-1), shmId(-1), address(nullptr), size(0), removeOnDestroy(remove),
      initResult(BASE_OK) {
  initResult = open(path);
  initialized = initResult == BASE_OK || initResult == BASE_ERR_SHM_CREATOR_GONE;
}

SharedMemory::~SharedMemory() {
  if (initialized) release(removeOnDestroy);
}

void SharedMemory::release(bool remove) {
  if (address) shmdt(address);
  address = nullptr;
  if (remove) {
    RemoveSet(semId);
    if (shmId >= 0) shmctl(shmId, IPC_RMID, nullptr);
  }
  semId = -1;
  shmId = -1;
}

long SharedMemory::create(const char* path, unsigned long sz) {
  const char* fn = "SharedMemory::SharedMemory()";
  if (!CreateIpcKeyFile(path)) return fail(BASE_ERR_SHM_CREATE, fn);
  key_t semKey = ftok(path, 1);
  if (semKey == (key_t)-1) return fail(BASE_ERR_SHM_KEY, fn);
  // A set whose presence count is not 0 belongs to a creator that is alive or died: it is
  // replaced.  A set that cannot be read or removed ends the attempt.
  for (;;) {
    semId = semget(semKey, 2, IPC_CREAT | kMode);
    if (semId < 0) return fail(BASE_ERR_SHM_CREATE, fn);
    int presence = GetVal(semId, 1);
    if (presence == 0) break;
    if (presence < 0 || semctl(semId, 0, IPC_RMID) != 0) {
      semId = -1;
      return fail(BASE_ERR_SHM_CREATE, fn);
    }
  }
  struct sembuf mark[2] = {{1, 1, 0}, {1, 1, SEM_UNDO}};
  if (SemOp(semId, mark, 2) != 0) {
    release(true);
    return fail(BASE_ERR_SHM_CREATE, fn);
  }
  key_t shmKey = ftok(path, 2);
  if (shmKey == (key_t)-1) {
    release(true);
    return fail(BASE_ERR_SHM_KEY, fn);
  }
  shmId = shmget(shmKey, sz, IPC_CREAT | kMode);
  if (shmId >= 0) {
    void* at = shmat(shmId, nullptr, 0);
    if (at != (void*)-1) address = at;
  }
  if (!address) {
    release(true);
    return fail(BASE_ERR_SHM_CREATE, fn);
  }
  memset(address, 0, sz);
  return BASE_OK;
}

long SharedMemory::open(const char* path) {
  const char* fn = "SharedMemory::SharedMemory()";
  if (!path) return fail(BASE_ERR_SHM_KEY, fn);
  key_t semKey = ftok(path, 1), shmKey = ftok(path, 2);
  if (semKey == (key_t)-1 || shmKey == (key_t)-1) return fail(BASE_ERR_SHM_KEY, fn);
  semId = semget(semKey, 2, 0);
  shmId = shmget(shmKey, 0, 0);
  if (semId >= 0 && shmId >= 0) {
    void* at = shmat(shmId, nullptr, 0);
    if (at != (void*)-1) address = at;
  }
  struct shmid_ds ds;
  if (!address || shmctl(shmId, IPC_STAT, &ds) != 0) {
    release(false);
    return fail(BASE_ERR_SHM_OPEN, fn);
  }
  size = (unsigned long)ds.shm_segsz;
  int presence = GetVal(semId, 1);
  if (presence < 0) {
    release(false);
    return fail(BASE_ERR_SHM_OPEN, fn);
  }
  if (presence == 1) return fail(BASE_ERR_SHM_CREATOR_GONE, fn);
  return BASE_OK;
}

long SharedMemory::lock() {
  if (!initialized) return fail(BASE_ERR_SHM_NOT_INIT, "SharedMemory::Lock()");
  struct sembuf ops[2] = {{0, 0, 0}, {0, 1, SEM_UNDO}};
  if (SemOp(semId, ops, 2) != 0) return fail(BASE_ERR_SHM_LOCK, "SharedMemory::Lock()");
  return BASE_OK;
}

long SharedMemory::unlock() {
  if (!initialized) return fail(BASE_ERR_SHM_NOT_INIT, "SharedMemory::Unlock()");
  struct sembuf op = {0, -1, IPC_NOWAIT | SEM_UNDO};
  if (semop(semId, &op, 1) != 0) return fail(BASE_ERR_SHM_UNLOCK, "SharedMemory::Unlock()");
  return BASE_OK;
}

// A range running past the end is cut at the end, so the last byte too can be read and
// written through a cut range (cutting one byte earlier would drop a byte that fits).
long SharedMemory::read(unsigned long offset, unsigned long length, void* buffer) {
  const char* fn = "SharedMemory::Read()";
  if (!initialized) return fail(BASE_ERR_SHM_NOT_INIT, fn);
  unsigned long long end = (unsigned long long)offset + length;
  if (end > size) end = size;
  if (offset >= size || end <= offset) return fail(BASE_ERR_SHM_READ, fn);
  long rc = lock();
  if (rc != BASE_OK) return rc;
  memcpy(buffer, static_cast<char*>(address) + offset, (size_t)(end - offset));
  return unlock();
}

long SharedMemory::write(unsigned long offset, unsigned long length, void* buffer) {
  const char* fn = "SharedMemory::Write()";
  if (!initialized) return fail(BASE_ERR_SHM_NOT_INIT, fn);
  unsigned long long end = (unsigned long long)offset + length;
  bool cut = end > size;
  if (cut) end = size;
  if (offset >= size || end <= offset) return fail(BASE_ERR_SHM_WRITE, fn);
  if (cut) fail(BASE_ERR_SHM_CUT, fn);
  long rc = lock();
  if (rc != BASE_OK) return rc;
  memcpy(static_cast<char*>(address) + offset, buffer, (size_t)(end - offset));
  return unlock();
}

bool SharedMemory::creatorAlive() { return semId >= 0 && GetVal(semId, 1) == 2; }

// ---- SharedSemaphore

SharedSemaphore::SharedSemaphore(char* path, long initial, long max)
    : initialized(false), maximum(max), owner(false), semId(-1) {
  if (!path || max <= 0 || max > 32766 || initial > max || initial < 0) return;
  if (!CreateIpcKeyFile(path)) return;
  key_t key = ftok(path, 1);
  if (key == (key_t)-1) return;
  semId = semget(key, 3, IPC_CREAT | kMode);
  if (semId < 0) {
    // A set of another size under the key is replaced.
    int other = semget(key, 0, 0);
    if (other < 0 || semctl(other, 0, IPC_RMID) != 0) return;
    semId = semget(key, 3, IPC_CREAT | kMode);
    if (semId < 0) return;
  }
  owner = true;
  if (!SetVal(semId, 0, (int)initial) || !SetVal(semId, 1, 0) || !SetVal(semId, 2, (int)max)) return;
  initialized = true;
}

SharedSemaphore::SharedSemaphore(char* path) : initialized(false), maximum(0), owner(false), semId(-1) {
  if (!path) return;
  key_t key = ftok(path, 1);
  if (key == (key_t)-1) return;
  semId = semget(key, 3, 0);
  if (semId < 0) return;
  int max = GetVal(semId, 2);
  if (max < 0) return;
  maximum = max;
  initialized = true;
}

SharedSemaphore::~SharedSemaphore() {
  if (owner) RemoveSet(semId);
}

long SharedSemaphore::wait(unsigned long timeout) {
  const char* fn = "SharedSemaphore::Wait()";
  if (!initialized) return fail(BASE_ERR_SEM_NOT_INIT, fn);
  if (timeout != 0) return fail(BASE_ERR_NOT_SUPPORTED, fn);
  struct sembuf op = {0, -1, 0};
  if (SemOp(semId, &op, 1) != 0) return fail(BASE_ERR_SEM_WAIT, fn);
  return BASE_OK;
}

long SharedSemaphore::tryWait() {
  const char* fn = "SharedSemaphore::TryWait()";
  if (!initialized) return fail(BASE_ERR_SEM_NOT_INIT, fn);
  struct sembuf op = {0, -1, IPC_NOWAIT};
  if (semop(semId, &op, 1) != 0)
    return fail(errno == EAGAIN ? BASE_ERR_SEM_BUSY : BASE_ERR_SEM_WAIT, fn);
  return BASE_OK;
}

long SharedSemaphore::post(long n) {
  const char* fn = "SharedSemaphore::Post(long)";
  if (!initialized) return fail(BASE_ERR_SEM_NOT_INIT, fn);
  if (n == 0) return BASE_OK;  // an operation of 0 would wait for a count of 0
  // A negative n would take from the count; above 32766 it overflows the short operation value.
  if (n < 0 || n > 32766) return fail(BASE_ERR_SEM_POST, fn);
  struct sembuf take[2] = {{1, 0, 0}, {1, 1, SEM_UNDO}};
  if (SemOp(semId, take, 2) != 0) return fail(BASE_ERR_SEM_POST, fn);
  long rc = BASE_OK;
  int count = GetVal(semId, 0);
  if (count < 0) {
    rc = BASE_ERR_SEM_POST;
  } else if (count + n > maximum) {
    rc = BASE_ERR_SEM_MAX;
  } else {
    struct sembuf add = {0, (short)n, 0};
    if (semop(semId, &add, 1) != 0) rc = BASE_ERR_SEM_POST;
  }
  struct sembuf give = {1, -1, IPC_NOWAIT | SEM_UNDO};
  semop(semId, &give, 1);
  if (rc != BASE_OK) fail(rc, fn);
  return rc;
}

long SharedSemaphore::post() {
  if (!initialized) return fail(BASE_ERR_SEM_NOT_INIT, "SharedSemaphore::Post()");
  long rc = post(1);
  if (rc != BASE_OK) ErrorManager::addFunction("SharedSemaphore::Post()");
  return rc;
}
