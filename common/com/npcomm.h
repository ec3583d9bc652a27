// Named pipes: one direction of a FIFO between two local processes, with the
// function shapes of the communication methods but called directly.  The reader
// creates the FIFO (mode 0777 under the process umask) and reads; the writer opens
// the existing FIFO and writes.  A path that holds anything but a FIFO is refused.
#pragma once

#include <cstddef>

#include "common/com/comm.h"

enum : int {
  NP_RC_FAILED = -190,
  NP_RC_NO_READER = -192,
  NP_RC_TIMEOUT = 222,
  NP_NAME_MAX = 256,
  NP_BUF_SIZE = 8192,
  NP_PEEK_SECONDS = 120,
  NP_OPEN_WAIT_SECONDS = 120,
};

int NpInit();
int NpEnd();
// Creates the object's mutex and send area and the FIFO named in the method
// information (an existing FIFO is reused); 0, 102 or -190.
int NpInitInbound(Comm_p* comm, int flags);
// Opens the created FIFO for reading; waits until a writer opens the other end.
int NpAcceptInbound(Comm_p* comm);
// Closes the descriptor and removes the FIFO.
int NpTermInbound(Comm_p* comm);
// Opens an existing FIFO for writing, waiting up to NP_OPEN_WAIT_SECONDS for a reader.
int NpOpen(Comm_p* comm);
// As NpOpen, waiting at most waitMs for the FIFO to be made and for its reader.
int NpOpenWait(Comm_p* comm, int waitMs);
// Opens the FIFO for reading without waiting for a writer.
int NpOpenReader(Comm_p* comm);
// Waits until count bytes (4 when count is 0) can be read: 0, 222 or -190.
int NpPeek(Comm_p* comm, unsigned char* buffer, unsigned count);
// Reads exactly count bytes; -190 when the writer has gone.
int NpRead(Comm_p* comm, unsigned char* buffer, unsigned count);
// Writes all count bytes under the object's mutex; -192 when the reader has gone.
int NpWrite(Comm_p* comm, const unsigned char* buffer, unsigned count);
int NpWriteAsync(Comm_p* comm, const unsigned char* buffer, unsigned count);
// -190 on a closed object, else 0 (writes go straight to the pipe).
int NpFlush(Comm_p* comm);
int NpClose(Comm_p* comm);
// The error number of the object's last failing call.
int NpGetLastError(Comm_p* comm);

// A communication object for one pipe, in a pool of its own.
class NpPipeObject {
 public:
  NpPipeObject();
  ~NpPipeObject();
  NpPipeObject(const NpPipeObject&) = delete;
  NpPipeObject& operator=(const NpPipeObject&) = delete;
  // Sets the pipe's path (at most 256 characters); false when it does not fit.
  bool setName(const char* path);
  Comm_p* get() const { return comm_; }
  const char* name() const;

 private:
  int pool_ = -1;
  Comm_p* comm_ = nullptr;
};
