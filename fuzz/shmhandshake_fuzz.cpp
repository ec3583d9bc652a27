// Drives the client side of the shared-memory handshake with arbitrary server words:
// every connection the client makes reads the input (after its first byte) and then
// end of file.  The segment and queue calls are replaced, so nothing of the host's
// is attached: the segment is a buffer of the harness, no queue opens, and the open
// can only fail.  The client offers no segment of its own (variants 1 and 2; the
// input's first byte is the size the fake segment reports, in KiB).  Then the input
// is read as 16-byte buffer descriptors, each checked against that size.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/com/comm.h"
#include "common/com/shmcomm.h"
#include "common/mem/mempool.h"

namespace {

const uint8_t* gData;
size_t gSize;
std::vector<int> gPeers;
unsigned char gSegment[4096];
uint64_t gSegmentSize;
int gAttached;

int fakeConnect(int) {
  int sv[2];
  if (gPeers.size() > 16 || socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
  size_t done = 0;
  while (done < gSize) {
    ssize_t w = send(sv[1], gData + done, gSize - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  shutdown(sv[1], SHUT_WR);
  gPeers.push_back(sv[1]);
  return sv[0];
}
void* fakeAttach(int) {
  ++gAttached;
  return gSegment;
}
int fakeDetach(const void* a) {
  if (a != gSegment) __builtin_trap();
  --gAttached;
  return 0;
}
int fakeStat(int, shmid_ds* ds) {
  memset(ds, 0, sizeof *ds);
  ds->shm_perm.mode = 0600;
  ds->shm_segsz = gSegmentSize;
  return 0;
}
int noQueue(int) { return -1; }
const shmSysOps kOps = {fakeConnect, fakeAttach, fakeDetach, fakeStat, noQueue, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  gSegmentSize = static_cast<uint64_t>(data[0]) * 1024;
  gData = data + 1;
  gSize = size - 1;
  int pool = ZORPCREATE(8);
  shmSetSysOps(&kOps);
  Comm_p* c = commNewCommMethod(pool);
  if (c) {
    c->info.shm.port = 1510;
    int rc = psShmOpen(c);
    if (rc == 0 || gAttached != 0) __builtin_trap();
    if (rc != SHM_RC_FAILED && rc != SHM_RC_NO_ATTACH && rc != SHM_RC_NO_CONNECT) __builtin_trap();
  }
  for (int fd : gPeers) close(fd);
  gPeers.clear();
  shmSetSysOps(nullptr);
  ZORPDESTROY(pool);

  for (size_t off = 0; off + sizeof(shmBufDesc_t) <= gSize; off += sizeof(shmBufDesc_t)) {
    shmBufDesc_t d;
    memcpy(&d, gData + off, sizeof d);
    if (shmDescIsSound(d, gSegmentSize) &&
        (d.capacity == 0 || uint64_t{d.offset} + d.capacity > gSegmentSize || d.length > d.capacity))
      __builtin_trap();
  }
  return 0;
}
