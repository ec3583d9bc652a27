// The shared-memory communication method (3): a short handshake over a loopback TCP
// connection names one System V segment and four message queues; verb bytes then
// travel through 1 MiB buffers in the segment and only 16-byte buffer descriptors
// pass through the queues.  The TCP connection carries the close handshake too.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "common/com/comm.h"

enum : int {
  SHM_RC_NO_CONNECT = -450,
  SHM_RC_FAILED = -451,
  SHM_RC_NO_ATTACH = -452,
};

enum : uint32_t {
  SHM_BUFFER_SIZE = 1048576,
  SHM_MSG_TYPE = 1,
  SHM_HELD_SLOTS = 4,
  SHM_CLOSE_WAIT_SECONDS = 5,
  SHM_GREETING_RETRIES = 10,   // reconnections after a non-zero greeting
};

// The probe the client sends on its first connection.
constexpr unsigned char SHM_PROBE[3] = {0x74, 0xCA, 0xFE};
// Bits of the server's answer to the probe.
enum : uint32_t { SHM_OFFER_V2 = 2, SHM_OFFER_V4 = 4 };

// Body of every queue message (host byte order).
struct shmBufDesc_t {
  uint32_t index;
  uint32_t offset;    // from the start of the segment
  uint32_t capacity;  // 1,048,576
  uint32_t length;    // data bytes
};
static_assert(sizeof(shmBufDesc_t) == 16, "a buffer descriptor is 16 bytes");

struct BUFFERPOOL {
  int32_t fullQueue;
  int32_t emptyQueue;
};

// Per-connection state.
struct SHM_GV {
  int32_t errorFlag;
  unsigned char* writePtr;
  unsigned char* readPtr;
  int32_t haveSendBuffer;
  int32_t haveRecvBuffer;
  unsigned char* base;
  shmBufDesc_t sendDesc;
  shmBufDesc_t recvDesc;
  int32_t srvFullKey, srvEmptyKey, cliFullKey, cliEmptyKey;
  BUFFERPOOL* serverPool;
  BUFFERPOOL* clientPool;
  uint32_t bufferSize;
  uint32_t protocol;        // 1, 2 or 4; 0 without negotiation
  int32_t* sharedModeFlag;
  fifoObject* freeQueue;
  unsigned char* heldBuffers[SHM_HELD_SLOTS];
  int32_t segmentId;        // the segment in use
  uint64_t segmentSize;     // its size, for the descriptor checks
  int32_t attachedHere;     // the segment was attached by this open (variants 1, 2)
};

int ShmInit(unsigned short method);
int ShmOpen(Comm_p* comm);
int ShmRead(Comm_p* comm, unsigned char* buffer, unsigned length);
int ShmRecvBuff(Comm_p* comm, unsigned char** buffer);
int ShmWrite(Comm_p* comm, unsigned char* buffer, unsigned length);
int ShmFlush(Comm_p* comm, unsigned char* buffer, unsigned length);
int ShmClose(Comm_p* comm);
int ShmEnd(unsigned short method);

// The handshake and transfer layer.
int psShmOpen(Comm_p* comm);
int psShmWrite(Comm_p* comm, const unsigned char* data, unsigned length);
int psShmFlush(Comm_p* comm);
int psShmRead(Comm_p* comm, unsigned char* buffer, unsigned length);
int psShmRecv(Comm_p* comm, unsigned char** buffer);
int psShmClose(Comm_p* comm);

// The system calls the client's handshake makes, replaceable so that the handshake
// can be driven from a buffer (the fuzz target); null restores the real ones.
struct shmid_ds;
struct shmSysOps {
  int (*connect)(int port);            // a connection to the server's port, or -1
  void* (*attach)(int id);             // as shmat; (void*)-1 on failure
  int (*detach)(const void* address);  // as shmdt
  int (*stat)(int id, shmid_ds* ds);   // as shmctl IPC_STAT
  int (*queueGet)(int key);            // as msgget without IPC_CREAT
  // as msgrcv; null: the real one (tests play a message that arrives as the server ends)
  ssize_t (*receive)(int queue, void* msg, size_t size, long type, int flags);
};
void shmSetSysOps(const shmSysOps* ops);

// A descriptor from the server names a buffer inside the segment: its offset and
// capacity (and its length within the capacity) lie in the segment's size.
bool shmDescIsSound(const shmBufDesc_t& d, uint64_t segmentSize);
