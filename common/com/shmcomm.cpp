// The shared-memory method: the handshake over loopback TCP, the transfers through
// the segment's buffers and the queues' descriptors, and the close handshake.
//
// Every descriptor that comes from the other side is checked to name a buffer
// inside the segment before a byte of it is touched, and a queue operation that
// would wait watches the control connection, so a server that goes away ends a
// transfer with -451 instead of leaving it blocked.
#include "common/com/shmcomm.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/mem/zormem.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/ut/fifo.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/traceaddr.h"

namespace {

int connectLoopback(int port);
void* realAttach(int id) { return shmat(id, nullptr, 0); }
int realDetach(const void* addr) { return shmdt(addr); }
int realStat(int id, shmid_ds* ds) { return shmctl(id, IPC_STAT, ds); }
int realQueueGet(int key) { return msgget(key, 0); }
const shmSysOps kRealOps = {connectLoopback, realAttach, realDetach, realStat, realQueueGet, msgrcv};
// The table is process-wide. The handshake and takeDesc go through it, while msgsnd, the segment
// calls of variant 4 and the whole close call the system directly.
shmSysOps gOps = kRealOps;

// System V messages must begin with a long type. The sizes handed to msgsnd and to receive count
// only desc, 16 bytes, and leave mtype out.
struct shmMsg {
  long mtype;
  shmBufDesc_t desc;
};

// Sends the word as it lies in memory, in host byte order, which is enough because both ends share
// one machine. MSG_NOSIGNAL turns a closed peer into a false return instead of a SIGPIPE that
// would end the process.
bool sendWord(int fd, uint32_t v) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&v);
  size_t done = 0;
  while (done < sizeof v) {
    ssize_t w = send(fd, p + done, sizeof v - done, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

bool sendBytes(int fd, const unsigned char* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = send(fd, p + done, n - done, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// Reads one 4-byte word: 1 read, 0 the peer closed before any byte, -1 failure.
int readWord(int fd, uint32_t* v) {
  unsigned char* p = reinterpret_cast<unsigned char*>(v);
  size_t got = 0;
  while (got < sizeof *v) {
    ssize_t r = recv(fd, p + got, sizeof *v - got, 0);
    if (r < 0 && errno == EINTR) continue;
    // An end in the middle of a word, say after 2 of the 4 bytes, is a failure. Only an end before
    // the first byte gives 0, which psShmOpen takes as the answer of an older server to its probe.
    if (r == 0) return got == 0 ? 0 : -1;
    if (r < 0) return -1;
    got += static_cast<size_t>(r);
  }
  return 1;
}

int connectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "psShmOpen: socket() failed, errno = %d\n", errno);
    return -1;
  }
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psShmOpen: connect() to port %d failed, errno = %d\n", port, errno);
    close(fd);
    return -1;
  }
  return fd;
}

// The other side is still there: its control connection has not ended.  The queue
// waits look at it because the server's queues outlive the server: a plain blocking
// wait on them would hold the client for ever once the server has ended.
bool peerAlive(int fd) {
  if (fd < 0) return false;
  // No POLLIN is asked for, so unread bytes on the connection do not end the poll early. The 2 ms
  // timeout also paces the retry loops of postDesc and takeDesc, which would otherwise spin on a
  // full or empty queue.
  pollfd pf{fd, POLLRDHUP, 0};
  int n = poll(&pf, 1, 2);
  // A timeout or an interrupted poll counts as alive; the caller then tries its queue again and
  // comes back here if it still has to wait.
  if (n <= 0) return true;
  return (pf.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

// Remembers a buffer whose descriptor sits in a queue or with the server, so that psShmClose can
// give it back to the free queue. In variant 4 the two openPool calls fill the four slots with two
// buffers each, and later transfers take a descriptor before they post one.
void holdBuffer(SHM_GV* g, unsigned char* buf) {
  for (unsigned char*& slot : g->heldBuffers) {
    if (!slot) {
      slot = buf;
      return;
    }
  }
}

// Matches by address, so the slot order carries no meaning, and a buffer that was not recorded
// changes nothing.
void releaseHeld(SHM_GV* g, unsigned char* buf) {
  for (unsigned char*& slot : g->heldBuffers) {
    if (slot == buf) {
      slot = nullptr;
      return;
    }
  }
}

// Posts without blocking and retries a full queue for as long as the peer lives. Any other failure
// sets errorFlag, which makes later transfers return -451 at once and lets psShmClose skip its
// wait for the server.
int postDesc(Comm_p* c, int queue, const shmBufDesc_t& d) {
  SHM_GV* g = c->shm;
  shmMsg m;
  m.mtype = SHM_MSG_TYPE;
  m.desc = d;
  for (;;) {
    if (msgsnd(queue, &m, sizeof m.desc, IPC_NOWAIT) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN && peerAlive(c->socket)) continue;
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "shm: msgsnd on queue %d failed, errno = %d\n", queue, errno);
    g->errorFlag = 1;
    return SHM_RC_FAILED;
  }
  // Recorded only once the message is in the queue: a buffer whose post failed did not reach the
  // other side.
  holdBuffer(g, g->base + d.offset);
  return 0;
}

int takeDesc(Comm_p* c, int queue, shmBufDesc_t* d) {
  SHM_GV* g = c->shm;
  shmMsg m;
  bool lastLook = false;
  for (;;) {
    // MSG_NOERROR cuts an overlong message to 16 bytes instead of failing and leaving it at the
    // head of the queue. A message that is too short is caught by the size test below.
    ssize_t n = gOps.receive(queue, &m, sizeof m.desc, SHM_MSG_TYPE, IPC_NOWAIT | MSG_NOERROR);
    if (n >= 0) {
      if (static_cast<size_t>(n) < sizeof m.desc || !shmDescIsSound(m.desc, g->segmentSize)) {
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "shm: descriptor outside the segment (offset %u, capacity %u, length %u)\n",
                 m.desc.offset, m.desc.capacity, m.desc.length);
        g->errorFlag = 1;
        return SHM_RC_FAILED;
      }
      *d = m.desc;
      // From here the client owns the buffer again, so the close must not hand it back a second
      // time.
      releaseHeld(g, g->base + d->offset);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == ENOMSG && peerAlive(c->socket)) continue;
    // A server may post its last buffer and then end: look once more after seeing the end.
    if (errno == ENOMSG && !lastLook) {
      // If the second look finds a message, it is returned as usual. If it finds the queue empty
      // again, lastLook is already set and the call ends with -451.
      lastLook = true;
      continue;
    }
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "shm: msgrcv on queue %d failed, errno = %d\n", queue, errno);
    g->errorFlag = 1;
    return SHM_RC_FAILED;
  }
}

// put_full_buffer, get_empty_buffer, get_full_buffer, put_empty_buffer.
int put_full_buffer(Comm_p* c, BUFFERPOOL* p, const shmBufDesc_t& d) { return postDesc(c, p->fullQueue, d); }
int get_empty_buffer(Comm_p* c, BUFFERPOOL* p, shmBufDesc_t* d) { return takeDesc(c, p->emptyQueue, d); }
int get_full_buffer(Comm_p* c, BUFFERPOOL* p, shmBufDesc_t* d) { return takeDesc(c, p->fullQueue, d); }
int put_empty_buffer(Comm_p* c, BUFFERPOOL* p, const shmBufDesc_t& d) { return postDesc(c, p->emptyQueue, d); }

// A pool without queues yet (0 is a valid queue id, which a failed close would remove);
// null when memory runs out.
BUFFERPOOL* newPool() {
  BUFFERPOOL* p = static_cast<BUFFERPOOL*>(zorCalloc(1, sizeof(BUFFERPOOL), trSrcFile, __LINE__));
  if (p) p->fullQueue = p->emptyQueue = -1;
  return p;
}

// Opens a pool's two queues by key; in client-owned mode seeds its empty queue with
// two free buffers.  False on failure.
bool openPool(Comm_p* c, BUFFERPOOL* pool, int fullKey, int emptyKey) {
  SHM_GV* g = c->shm;
  pool->fullQueue = gOps.queueGet(fullKey);
  pool->emptyQueue = pool->fullQueue >= 0 ? gOps.queueGet(emptyKey) : -1;
  if (pool->fullQueue < 0 || pool->emptyQueue < 0) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "shm: message queue keys %#x/%#x cannot be opened, errno = %d\n", fullKey,
             emptyKey, errno);
    return false;
  }
  // In the other variants the client posts no buffers here; the segment named by the server is
  // used and the empty queues are left as they are.
  if (g->protocol != 4) return true;
  for (uint32_t i = 0; i < 2; ++i) {
    void* e = nullptr;
    if (!g->freeQueue || g->freeQueue->fifoQget(&e) != 0 || !e || e == FIFO_DEATH_TOKEN) {
      // The end marker goes back to the head of the queue for the next taker.
      if (e == FIFO_DEATH_TOKEN) g->freeQueue->fifoQpush(e, 1);
      msgctl(pool->fullQueue, IPC_RMID, nullptr);
      msgctl(pool->emptyQueue, IPC_RMID, nullptr);
      return false;
    }
    unsigned char* b = static_cast<unsigned char*>(e);
    // The offset is the distance from the segment's start. A free buffer 2 MiB above base, taken
    // first, is posted as index 0, offset 2097152, capacity 1048576, length 0.
    shmBufDesc_t d{i, static_cast<uint32_t>(b - g->base), SHM_BUFFER_SIZE, 0};
    if (postDesc(c, pool->emptyQueue, d) != 0) return false;
  }
  return true;
}

// Frees memory only; queues, segment and socket are the caller's business. With c->shm null, a
// later transfer returns -451 and a second call here does nothing.
void freeState(Comm_p* c) {
  SHM_GV* g = c->shm;
  if (!g) return;
  if (g->serverPool) zorFree(g->serverPool, trSrcFile, __LINE__);
  if (g->clientPool) zorFree(g->clientPool, trSrcFile, __LINE__);
  zorFree(g, trSrcFile, __LINE__);
  c->shm = nullptr;
}

void closeSocket(Comm_p* c) {
  if (c->socket >= 0) close(c->socket);
  // The -1 makes a repeated close harmless, and peerAlive reports false for it.
  c->socket = -1;
}

// Copies the bytes into client pool buffers and posts each one as it fills; a partly filled buffer
// stays open for the next call or for shm_flush. With no buffer open and 1 MiB capacities, a write
// of 1,048,586 bytes posts one full buffer and leaves 10 bytes waiting in a second.
int shm_send(Comm_p* c, const unsigned char* data, unsigned length) {
  SHM_GV* g = c->shm;
  while (length > 0) {
    if (!g->haveSendBuffer) {
      int rc = get_empty_buffer(c, g->clientPool, &g->sendDesc);
      if (rc != 0) return rc;
      g->sendDesc.length = 0;
      g->writePtr = g->base + g->sendDesc.offset;
      g->haveSendBuffer = 1;
    }
    unsigned char* start = g->base + g->sendDesc.offset;
    uint32_t written = static_cast<uint32_t>(g->writePtr - start);
    // A large write starts on a buffer of its own.
    if (length >= g->bufferSize && written > 0) {
      g->sendDesc.length = written;
      g->haveSendBuffer = 0;
      int rc = put_full_buffer(c, g->clientPool, g->sendDesc);
      if (rc != 0) return rc;
      continue;
    }
    // The room comes from the descriptor, not from bufferSize, because the descriptor taken from
    // the queue states how large this buffer is.
    uint32_t room = g->sendDesc.capacity - written;
    uint32_t take = length < room ? length : room;
    memcpy(g->writePtr, data, take);
    g->writePtr += take;
    data += take;
    length -= take;
    // A full buffer goes out at once, so an open buffer has room left at the top of the loop and
    // each copy moves at least one byte.
    if (written + take == g->sendDesc.capacity) {
      g->sendDesc.length = g->sendDesc.capacity;
      g->haveSendBuffer = 0;
      int rc = put_full_buffer(c, g->clientPool, g->sendDesc);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int sendShared(Comm_p* c, unsigned char* data, unsigned length) {
  SHM_GV* g = c->shm;
  // Only a verb buffer of the segment goes over as it is; other bytes are copied.
  if (data < g->base || length > SHM_BUFFER_SIZE ||
      static_cast<uint64_t>(data - g->base) + SHM_BUFFER_SIZE > g->segmentSize)
    return shm_send(c, data, length);
  shmBufDesc_t empty;
  int rc = get_empty_buffer(c, g->clientPool, &empty);
  if (rc != 0) return rc;
  // The two buffers change places: the empty one taken from the pool becomes free for the client,
  // and the caller's buffer takes its place in the queues. Without this push, each write would
  // cost the free queue one buffer.
  g->freeQueue->fifoQpush(g->base + empty.offset, 1);
  // Data 3 MiB into the segment with length 500 goes over as offset 3145728, capacity 1048576,
  // length 500. Once it is posted the server may be reading the buffer, so the caller must not
  // write to it any more.
  shmBufDesc_t full{0, static_cast<uint32_t>(data - g->base), SHM_BUFFER_SIZE, length};
  return put_full_buffer(c, g->clientPool, full);
}

}  // namespace

// The table is copied, so the caller's need not outlive the call. Only a null receive is filled
// in; the other pointers are used as given and must be set.
void shmSetSysOps(const shmSysOps* ops) {
  gOps = ops ? *ops : kRealOps;
  if (!gOps.receive) gOps.receive = msgrcv;
}

bool shmDescIsSound(const shmBufDesc_t& d, uint64_t segmentSize) {
  // The sum is made in 64 bits: offset 4293918720 plus capacity 1048576 would wrap to 0 in 32 bits
  // and pass. A segment size of 0 refuses every descriptor, since the capacity must be above 0.
  return d.capacity > 0 && static_cast<uint64_t>(d.offset) + d.capacity <= segmentSize && d.length <= d.capacity;
}

// ---- Handshake -------------------------------------------------------------------

int psShmOpen(Comm_p* c) {
  if (!c->mutex) c->mutex = pkCreateMutex();
  if (!c->mutex) return RC_NO_MEMORY;
  SHM_GV* g = static_cast<SHM_GV*>(zorCalloc(1, sizeof(SHM_GV), trSrcFile, __LINE__));
  if (!g) return RC_NO_MEMORY;
  // Set before the first step that can fail, because failOpen frees the state through c->shm.
  c->shm = g;
  g->bufferSize = SHM_BUFFER_SIZE;
  g->sharedModeFlag = c->info.shm.sharedModeFlag;
  const int port = c->info.shm.port;
  // Undoes the open and passes rc through, leaving socket -1 and both shm and mutex null. It does
  // not detach a segment; that has to happen before it is called.
  auto failOpen = [&](int rc) {
    closeSocket(c);
    freeState(c);
    pkDestroyMutex(c->mutex);
    c->mutex = nullptr;
    return rc;
  };

  bool negotiate = true;
  unsigned greetings = 0;
  for (;;) {
    c->socket = gOps.connect(port);
    if (c->socket < 0) return failOpen(SHM_RC_NO_CONNECT);
    uint32_t greeting = 0;
    if (readWord(c->socket, &greeting) != 1) return failOpen(SHM_RC_FAILED);
    if (greeting != 0) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psShmOpen: server greeting %u, reconnecting\n", greeting);
      closeSocket(c);
      // The count covers all connections of this open: ten non-zero greetings lead to
      // reconnections and the eleventh fails.
      if (++greetings > SHM_GREETING_RETRIES) return failOpen(SHM_RC_FAILED);
      continue;
    }
    // On the second pass after an older server's hang-up, no probe is sent. The protocol stays 0
    // and the exchange goes straight on to the buffer size.
    if (!negotiate) break;
    negotiate = false;
    if (!sendBytes(c->socket, SHM_PROBE, sizeof SHM_PROBE)) return failOpen(SHM_RC_FAILED);
    uint32_t offer = 0;
    int r = readWord(c->socket, &offer);
    if (r == 0) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Shared memory negotiate error, bytes Read: %d\n", 0);
      closeSocket(c);
      continue;  // an older server: again, without a variant
    }
    if (r < 0) return failOpen(SHM_RC_FAILED);
    // Clears the variant 4 bit, so an offer of 6 becomes 2 and the open ends in variant 2.
    if (TEST_SHM_SERVER_CTL.on) offer &= 3;
    uint32_t variant;
    // Client-owned buffers exist once their segment is attached (its id may well be 0).
    if (c->segmentAddress != nullptr && (offer & SHM_OFFER_V4)) {
      variant = 4;
    } else if (c->segmentAddress == nullptr && c->clientSharedBuffers && (offer & SHM_OFFER_V4)) {
      int rc = allocateBufferPool(c, 8);
      if (rc != 0) return failOpen(rc);
      variant = 4;
    } else {
      // Reached when the server does not offer variant 4 or the client has no use for it. An offer
      // with bit 2 gives variant 2, and one with neither bit gives variant 1.
      c->clientSharedBuffers = 0;
      if (c->extraBuffers) {
        int rc = allocateBufferPool(c, 8);
        if (rc != 0) return failOpen(rc);
      }
      variant = (offer & SHM_OFFER_V2) ? 2 : 1;
    }
    if (variant == 4) {
      // Together with protocol 4, this flag sends psShmWrite down the path that passes buffers on
      // without copying.
      if (g->sharedModeFlag) *g->sharedModeFlag = 1;
      g->freeQueue = c->freeQueue;
      g->base = static_cast<unsigned char*>(c->segmentAddress);
      g->segmentId = c->segmentId;
      shmid_ds ds;
      // If the size cannot be read it becomes 0, and shmDescIsSound then refuses whatever
      // descriptor arrives.
      g->segmentSize = shmctl(c->segmentId, IPC_STAT, &ds) == 0 ? ds.shm_segsz : 0;
    }
    g->protocol = variant;
    // The order on the wire is fixed: the variant, then the user id for variants 2 and 4, then the
    // segment id for variant 4, which the server answers with a user id of its own.
    if (!sendWord(c->socket, variant)) return failOpen(SHM_RC_FAILED);
    if (variant == 2 || variant == 4) {
      if (!sendWord(c->socket, static_cast<uint32_t>(geteuid()))) return failOpen(SHM_RC_FAILED);
    }
    if (variant == 4) {
      if (!sendWord(c->socket, static_cast<uint32_t>(c->segmentId))) return failOpen(SHM_RC_FAILED);
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Sent shmid %d to server \n", c->segmentId);
      uint32_t uid = 0;
      if (readWord(c->socket, &uid) != 1) return failOpen(SHM_RC_FAILED);
      if (uid != 0) {
        shmid_ds ds;
        // IPC_SET writes the group and mode as well as the owner, so IPC_STAT fills them in first
        // and only the uid is changed. A failure here is traced and the handshake goes on.
        if (shmctl(c->segmentId, IPC_STAT, &ds) != 0 ||
            (ds.shm_perm.uid = static_cast<uid_t>(uid), shmctl(c->segmentId, IPC_SET, &ds) != 0))
          TRACE_VA(TR_COMM, trSrcFile, __LINE__, "shmctl: %s\n", strerror(errno));
      }
    }
    break;
  }

  // Non-zero means failure. The server's status is not acted on yet: the words that follow are
  // read whatever it says, so both sides stay in step until the client sends its own status.
  uint32_t status = 1;
  if (!sendWord(c->socket, g->bufferSize) || readWord(c->socket, &status) != 1) return failOpen(SHM_RC_FAILED);
  uint32_t segment = 0;
  // In variant 4 the segment is the client's, so the server sends no id and the four keys follow
  // the status directly.
  if (g->protocol != 4 && readWord(c->socket, &segment) != 1) return failOpen(SHM_RC_FAILED);
  uint32_t keys[4];
  for (uint32_t& k : keys)
    if (readWord(c->socket, &k) != 1) return failOpen(SHM_RC_FAILED);
  g->srvFullKey = static_cast<int32_t>(keys[0]);
  g->srvEmptyKey = static_cast<int32_t>(keys[1]);
  g->cliFullKey = static_cast<int32_t>(keys[2]);
  g->cliEmptyKey = static_cast<int32_t>(keys[3]);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psShmOpen: keys srvFull %#x srvEmpty %#x cliFull %#x cliEmpty %#x\n", keys[0],
           keys[1], keys[2], keys[3]);

  int rc = SHM_RC_FAILED;
  if (g->protocol != 4) {
    void* base = gOps.attach(static_cast<int>(segment));
    if (base == reinterpret_cast<void*>(-1)) {
      // Only a refused permission gives -452; other attach failures keep -451. The handshake still
      // runs on to send the server status 1.
      if (errno == EACCES) rc = SHM_RC_NO_ATTACH;
      status = 1;
    } else {
      g->base = static_cast<unsigned char*>(base);
      g->segmentId = static_cast<int32_t>(segment);
      // Marks the attachment as this connection's own. In variant 4 it stays 0, so neither a
      // failed open nor the close detaches the client's segment.
      g->attachedHere = 1;
      shmid_ds ds;  // its size bounds the descriptors the server sends
      if (gOps.stat(static_cast<int>(segment), &ds) != 0) {
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "shm: segment %u cannot be read, errno = %d\n", segment, errno);
        status = 1;
      } else {
        g->segmentSize = ds.shm_segsz;
      }
    }
  }
  if (status == 0) {
    g->serverPool = newPool();
    g->clientPool = newPool();
    // In variant 4 this takes four buffers from the free queue, two for each pool.
    if (!g->serverPool || !g->clientPool || !openPool(c, g->serverPool, g->srvFullKey, g->srvEmptyKey) ||
        !openPool(c, g->clientPool, g->cliFullKey, g->cliEmptyKey)) {
      status = 1;
      g->errorFlag = 1;
    }
  }
  // Done here because failOpen frees the state and with it the only record of the base address.
  if (status != 0 && g->attachedHere && g->base) {
    gOps.detach(g->base);
    g->attachedHere = 0;
  }
  // The server is told the outcome in either case, and the open succeeds only if that word could
  // be sent.
  if (!sendWord(c->socket, status) || status != 0) return failOpen(rc);
  return 0;
}

// ---- Transfers -----------------------------------------------------------------------

int psShmWrite(Comm_p* c, const unsigned char* data, unsigned length) {
  SHM_GV* g = c->shm;
  if (!g || g->errorFlag) return SHM_RC_FAILED;
  // The flag is read through its pointer on each write, so a change made by its owner takes effect
  // with the next one.
  if (g->protocol == 4 && g->sharedModeFlag && *g->sharedModeFlag)
    return sendShared(c, const_cast<unsigned char*>(data), length);
  return shm_send(c, data, length);
}

namespace {

// Posts the partly filled buffer with the number of bytes written so far as its length. With no
// open buffer there is nothing to send and the call succeeds.
int shm_flush(Comm_p* c) {
  SHM_GV* g = c->shm;
  if (!g || g->errorFlag) return SHM_RC_FAILED;
  if (!g->haveSendBuffer) return 0;
  uint32_t written = static_cast<uint32_t>(g->writePtr - (g->base + g->sendDesc.offset));
  if (written == 0) return 0;
  g->sendDesc.length = written;
  g->haveSendBuffer = 0;
  return put_full_buffer(c, g->clientPool, g->sendDesc);
}

// Returns 0 only after exactly length bytes have been copied, waiting for further buffers as
// needed. From a descriptor of 300 bytes, a read of 100 leaves 200 for the next call, with readPtr
// keeping the place between calls.
int shm_recv(Comm_p* c, unsigned char* buffer, unsigned length) {
  SHM_GV* g = c->shm;
  if (!g || g->errorFlag) return SHM_RC_FAILED;
  while (length > 0) {
    if (!g->haveRecvBuffer) {
      int rc = get_full_buffer(c, g->serverPool, &g->recvDesc);
      if (rc != 0) return rc;
      g->readPtr = g->base + g->recvDesc.offset;
      g->haveRecvBuffer = 1;
    }
    unsigned char* end = g->base + g->recvDesc.offset + g->recvDesc.length;
    uint32_t left = static_cast<uint32_t>(end - g->readPtr);
    uint32_t take = length < left ? length : left;
    memcpy(buffer, g->readPtr, take);
    g->readPtr += take;
    buffer += take;
    length -= take;
    // Also true for a descriptor of length 0: nothing is copied, the buffer goes straight back and
    // the loop takes the next one.
    if (g->readPtr == end) {
      shmBufDesc_t back = g->recvDesc;
      back.length = 0;
      g->haveRecvBuffer = 0;
      int rc = put_empty_buffer(c, g->serverPool, back);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

// Hands over the server's full buffer itself instead of copying it, so the caller owns it
// afterwards. It takes the next descriptor in the queue and does not look at a buffer that
// shm_recv has read only in part.
int shm_recv_buff(Comm_p* c, unsigned char** buffer) {
  SHM_GV* g = c->shm;
  if (!g || g->errorFlag || g->protocol != 4) return SHM_RC_FAILED;
  shmBufDesc_t d;
  int rc = get_full_buffer(c, g->serverPool, &d);
  if (rc != 0) return rc;
  *buffer = g->base + d.offset;
  void* e = nullptr;
  // A free buffer has to replace the one given away, or the server would run out of empty buffers
  // to fill.
  if (g->freeQueue->fifoQget(&e) != 0 || !e || e == FIFO_DEATH_TOKEN) {
    g->errorFlag = 1;
    return SHM_RC_FAILED;
  }
  unsigned char* repl = static_cast<unsigned char*>(e);
  // The replacement keeps the index of the buffer it stands in for; only the offset changes.
  shmBufDesc_t empty{d.index, static_cast<uint32_t>(repl - g->base), SHM_BUFFER_SIZE, 0};
  return put_empty_buffer(c, g->serverPool, empty);
}

}  // namespace

int psShmFlush(Comm_p* c) { return shm_flush(c); }
int psShmRead(Comm_p* c, unsigned char* buffer, unsigned length) { return shm_recv(c, buffer, length); }
int psShmRecv(Comm_p* c, unsigned char** buffer) { return shm_recv_buff(c, buffer); }

int psShmClose(Comm_p* c) {
  SHM_GV* g = c->shm;
  if (c->socket < 0 || !g) {
    freeState(c);
    return 0;
  }
  if (g->attachedHere && g->base) shmdt(g->base);
  g->attachedHere = 0;
  // In variant 4 the buffers belong to the client, so those still recorded as posted return to its
  // free queue. In the other variants they are part of the segment detached above.
  if (g->protocol == 4 && g->freeQueue) {
    for (int i = 0; i < static_cast<int>(SHM_HELD_SLOTS); ++i) {
      if (!g->heldBuffers[i]) continue;
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Return_empty_buffers, returning BUFFER %x in index %d\n",
               trAddr32(g->heldBuffers[i]), i);
      g->freeQueue->fifoQpush(g->heldBuffers[i], 1);
      g->heldBuffers[i] = nullptr;
    }
  }
  bool handshaken = false;
  // The server speaks first: it sends a word and the client echoes it. After an abort or an error
  // the wait is skipped, and the queues are removed below.
  if (!c->abortFlag && !g->errorFlag) {
    pollfd pf{c->socket, POLLIN, 0};
    int n;
    do {
      // An interrupted wait starts again with the full 5 seconds.
      n = poll(&pf, 1, SHM_CLOSE_WAIT_SECONDS * 1000);
    } while (n < 0 && errno == EINTR);
    uint32_t word = 0;
    // A connection that ends without the word counts as a failed close too: the queues
    // of a server that died would otherwise stay in the system for good.
    if (n == 1 && readWord(c->socket, &word) == 1 && sendWord(c->socket, word)) handshaken = true;
  }
  if (!handshaken) {
    BUFFERPOOL* pools[2] = {g->serverPool, g->clientPool};
    for (BUFFERPOOL* p : pools) {
      if (!p) continue;
      // Pools that were not opened hold -1 and are passed over, while 0 is a valid id and is
      // removed.
      if (p->fullQueue >= 0) msgctl(p->fullQueue, IPC_RMID, nullptr);
      if (p->emptyQueue >= 0) msgctl(p->emptyQueue, IPC_RMID, nullptr);
    }
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "psShmClose: no close word from the server; queues removed\n");
  }
  freeState(c);
  closeSocket(c);
  return 0;
}

// ---- Slots -------------------------------------------------------------------------------

int ShmInit(unsigned short) { return 0; }
int ShmEnd(unsigned short) { return 0; }

int ShmOpen(Comm_p* c) {
  int rc = psShmOpen(c);
  if (rc != 0) TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Error in ShmOpen(): rc: %d\n", rc);
  return rc;
}

int ShmWrite(Comm_p* c, unsigned char* data, unsigned length) {
  if (!c->mutex) return SHM_RC_FAILED;
  MutexDescGuard hold(c->mutex, MutexDescGuard::Kind::nested);
  return psShmWrite(c, data, length);
}

// The buffer arguments are ignored; what goes out is whatever earlier writes left in the open send
// buffer. A null mutex means the connection is not open.
int ShmFlush(Comm_p* c, unsigned char*, unsigned) {
  if (!c->mutex) return SHM_RC_FAILED;
  MutexDescGuard hold(c->mutex, MutexDescGuard::Kind::nested);
  return psShmFlush(c);
}

int ShmRead(Comm_p* c, unsigned char* buffer, unsigned length) {
  // Bytes still waiting in the send buffer must reach the server before the client waits for an
  // answer, or both sides could wait for each other. The mutex is held only during this flush, not
  // during the read.
  int rc = ShmFlush(c, nullptr, 0);
  if (rc != 0) return rc;
  return psShmRead(c, buffer, length);
}

int ShmRecvBuff(Comm_p* c, unsigned char** buffer) {
  unsigned char* b = nullptr;
  int rc = psShmRecv(c, &b);
  // psShmRecv may set its result and still fail when no replacement buffer is found, so the local
  // pointer is passed on only on success.
  if (buffer) *buffer = rc == 0 ? b : nullptr;
  if (rc == 0 && c->currentBufOut) *c->currentBufOut = b;
  return rc;
}

int ShmClose(Comm_p* c) {
  // The mutex goes last, after the connection's state. With it null, ShmWrite, ShmFlush and
  // ShmRead return -451.
  psShmClose(c);
  if (c->mutex) pkDestroyMutex(c->mutex);
  c->mutex = nullptr;
  return 0;
}
