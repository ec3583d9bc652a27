// A thread that reads a plain TCP connection ahead of its reader into a ring, so that
// the peer goes on sending while the reader works on what it took: a receive window
// holds little more than one verb, and a reader that writes each verb out before it
// reads the next would otherwise hold the peer for every one.  The reader takes from
// the ring and waits on WaitFd() while it is empty; how the stream ended (the peer
// closed it, an error) comes to the reader after the bytes before it.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

struct Comm_p;

class TcpReceiver {
 public:
  using RecvFn = ssize_t (*)(Comm_p*, void*, size_t, int);
  static constexpr size_t kRingBytes = 1u << 20;

  // Starts reading socket fd of c through recv; null when the thread, its ring or its
  // wake-ups cannot be made (the connection is then read as before).
  static std::unique_ptr<TcpReceiver> Start(Comm_p* c, int fd, RecvFn recv, size_t ringBytes = kRingBytes);
  ~TcpReceiver();
  TcpReceiver(const TcpReceiver&) = delete;
  TcpReceiver& operator=(const TcpReceiver&) = delete;

  // Up to length bytes of the ring: their count; 0 while it is empty and the thread
  // reads on (wait on WaitFd(), then take again); -1 once it is empty and the stream
  // ended, with *endErr the receive's error number, 0 when the peer closed.
  int Take(unsigned char* buffer, unsigned length, int* endErr);
  // Readable after a Take that found nothing once bytes or the stream's end are there;
  // Take clears it.
  int WaitFd() const { return dataFd_; }
  // Ends the reading; what the ring holds is still taken.  Joins the thread.
  void Stop();
  // True once stopped with nothing left to take.
  bool Drained();

 private:
  TcpReceiver(Comm_p* c, int fd, RecvFn recv, size_t ringBytes);
  void Run();
  static void Signal(int fd);
  size_t HalfRing() const { return size_ - size_ / 2; }

  Comm_p* const comm_;
  const int sock_;
  const RecvFn recv_;
  const size_t size_;
  std::unique_ptr<unsigned char[]> ring_;
  int dataFd_ = -1;  // the reader's wake-up
  int stopFd_ = -1;  // the thread's
  std::mutex m_;
  std::condition_variable room_;
  size_t head_ = 0, used_ = 0;
  bool wanted_ = false;   // the reader found the ring empty and waits
  bool roomWanted_ = false;  // the thread found the ring full and waits for half of it
  bool stop_ = false;
  bool ended_ = false;    // the stream ended: no more bytes come
  int endErr_ = 0;
  std::thread thread_;
};
