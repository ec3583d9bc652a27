// System V shared memory segments.
#include "common/unx/shm/psshm.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "common/ut/base/lowdiag.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// A segment detached here can come back at the same address for the next one made.  The
// kernel orders the detach before that attach, but the thread checker sees neither call
// and would take the old owner's accesses and the new owner's for a race on one buffer:
// every detach releases, and every attach acquires, this one token.
#if defined(__SANITIZE_THREAD__)
char gSegmentReuse;
void segmentDetached() { __tsan_release(&gSegmentReuse); }
void segmentAttached() { __tsan_acquire(&gSegmentReuse); }
#else
void segmentDetached() {}
void segmentAttached() {}
#endif

const char* shmErrName(int err, char* buf, size_t size) {
  switch (err) {
    case ENOENT: return "ENOENT";
    case ENOMEM: return "ENOMEM";
    case EACCES: return "EACCES";
    case EEXIST: return "EEXIST";
    case EINVAL: return "EINVAL";
    case EIDRM: return "EIDRM";
    default: snprintf(buf, size, "%d", err); return buf;
  }
}
}  // namespace

void* pkShmMalloc(size_t size, int* segmentId) {
  if (segmentId == nullptr) return nullptr;
  const int flags = IPC_CREAT | 0600;
  int id = shmget(IPC_PRIVATE, size, flags);
  if (id == -1) {
    int err = errno;
    char num[16];
    lowLog(LOWDIAG_COMM, __FILE_NAME__, __LINE__,
           "Error allocating Shared Memory block: errno(%s), reason(%s), shmflg(%o)\n",
           shmErrName(err, num, sizeof(num)), strerror(err), static_cast<unsigned>(flags));
    *segmentId = 0;
    return nullptr;
  }
  struct shmid_ds ds;
  if (shmctl(id, IPC_STAT, &ds) == 0) {
    ds.shm_perm.uid = getuid();
    shmctl(id, IPC_SET, &ds);
  }
  void* address = shmat(id, nullptr, 0);
  // "%x" of the address: its low 32 bits, as an unsigned value.
  LOWTRACE(LOWDIAG_COMM, __FILE_NAME__, __LINE__, "Value of shrMemP (sys-client): %x\n",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(address)));
  if (address == reinterpret_cast<void*>(-1)) {
    lowLog(LOWDIAG_COMM, __FILE_NAME__, __LINE__, "Unable to attach shared memory block, errno = %d.\n",
           errno);
    shmctl(id, IPC_RMID, nullptr);
    *segmentId = 0;
    return nullptr;
  }
  segmentAttached();
  *segmentId = id;
  return address;
}

void pkReleaseShrMem(int segmentId, void* address) {
  if (segmentId == -1) return;
  if (address != nullptr) {
    segmentDetached();
    shmdt(address);
  }
  shmctl(segmentId, IPC_RMID, nullptr);
}

void pkDeleteSemaphores() {}
