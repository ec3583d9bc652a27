// Named-pipe communication object: one direction of a pipe pair between two local
// processes.  Pipes live in a folder private to their owner and are refused unless
// they are FIFOs owned by the caller's effective user.
#pragma once

#include <cstddef>

struct MutexDesc;

enum : int { NP_RC_FAILED = -190, NP_NAME_MAX = 256, NP_BUF_SIZE = 8192 };

struct NpComm_t {
  char name[NP_NAME_MAX + 1];
  int fd = -1;
  unsigned char* buf = nullptr;  // pending output
  size_t pending = 0;
  MutexDesc* mutex = nullptr;
  int lastErrno = 0;
  int poolHandle = 0;
};

// Creates (mode 0600) and checks the inbound pipe; an existing FIFO of ours is reused.
int NpInitInbound(NpComm_t* pipe, int flag);
// Waits until a writer has opened the inbound pipe.
int NpAcceptInbound(NpComm_t* pipe);
// Opens an existing pipe of ours for writing (fails at once when nobody reads it).
int NpOpen(NpComm_t* pipe);
// As NpOpen, retrying while the pipe has no reader, for at most waitMs.
int NpOpenWait(NpComm_t* pipe, int waitMs);
// Opens our own pipe for reading without waiting for a writer (requester side).
int NpOpenReader(NpComm_t* pipe);
// Flushes pending output, then reads exactly length bytes.
int NpRead(NpComm_t* pipe, unsigned char* buffer, unsigned length);
// Buffers length bytes (sent at NpFlush, NpRead or NpClose).
int NpWrite(NpComm_t* pipe, const unsigned char* buffer, unsigned length);
int NpFlush(NpComm_t* pipe);
int NpClose(NpComm_t* pipe);
