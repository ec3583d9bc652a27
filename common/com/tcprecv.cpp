#include "common/com/tcprecv.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

std::unique_ptr<TcpReceiver> TcpReceiver::Start(Comm_p* c, int fd, RecvFn recv, size_t ringBytes) {
  if (fd < 0 || !recv || ringBytes == 0) return nullptr;
  std::unique_ptr<TcpReceiver> r(new (std::nothrow) TcpReceiver(c, fd, recv, ringBytes));
  if (!r || !r->ring_ || r->dataFd_ < 0 || r->stopFd_ < 0) return nullptr;
  try {
    r->thread_ = std::thread([p = r.get()] { p->Run(); });
  } catch (...) {
    return nullptr;
  }
  return r;
}

TcpReceiver::TcpReceiver(Comm_p* c, int fd, RecvFn recv, size_t ringBytes)
    : comm_(c), sock_(fd), recv_(recv), size_(ringBytes), ring_(new (std::nothrow) unsigned char[ringBytes]) {
  dataFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TcpReceiver::~TcpReceiver() {
  Stop();
  if (dataFd_ >= 0) close(dataFd_);
  if (stopFd_ >= 0) close(stopFd_);
}

void TcpReceiver::Signal(int fd) {
  const uint64_t one = 1;
  // A count already waiting there wakes as well: a failed write loses nothing.
  ssize_t w;
  do {
    w = write(fd, &one, sizeof one);
  } while (w < 0 && errno == EINTR);
}

void TcpReceiver::Stop() {
  {
    std::lock_guard<std::mutex> l(m_);
    stop_ = true;
  }
  room_.notify_all();
  if (thread_.joinable()) {
    Signal(stopFd_);
    thread_.join();
  }
}

bool TcpReceiver::Drained() {
  std::lock_guard<std::mutex> l(m_);
  // Only Stop sets stop_, and it has joined the thread by the time it returns.
  return used_ == 0 && stop_;
}

int TcpReceiver::Take(unsigned char* buffer, unsigned length, int* endErr) {
  size_t n = 0;
  bool wake = false;
  {
    std::lock_guard<std::mutex> l(m_);
    if (used_ == 0) {
      if (ended_) {
        *endErr = endErr_;
        return -1;
      }
      if (stop_) {
        *endErr = 0;
        return -1;
      }
      wanted_ = true;
      uint64_t count;
      // The wake-up of an earlier wait is spent: the next one is for what comes now.
      while (read(dataFd_, &count, sizeof count) > 0) {
      }
      return 0;
    }
    while (n < length && used_ > 0) {
      const size_t k = std::min({static_cast<size_t>(length) - n, used_, size_ - head_});
      memcpy(buffer + n, ring_.get() + head_, k);
      n += k;
      head_ = (head_ + k) % size_;
      used_ -= k;
    }
    // A thread that found the ring full reads on once half of it is free: one wake-up
    // and a large read instead of one for every take.
    wake = roomWanted_ && size_ - used_ >= HalfRing();
    if (wake) roomWanted_ = false;
  }
  if (wake) room_.notify_one();
  return static_cast<int>(n);
}

void TcpReceiver::Run() {
  bool polled = false;
  for (;;) {
    size_t at = 0, room = 0;
    {
      std::unique_lock<std::mutex> l(m_);
      if (used_ == size_) {
        roomWanted_ = true;
        room_.wait(l, [&] { return stop_ || !roomWanted_; });
      }
      if (stop_) return;
      at = (head_ + used_) % size_;
      room = std::min(size_ - used_, size_ - at);
    }
    // What the socket holds is taken at once; the wait comes only when it holds nothing.
    if (polled) {
      pollfd p[2] = {{sock_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      const int r = poll(p, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        std::lock_guard<std::mutex> l(m_);
        ended_ = true;
        endErr_ = errno;
        wanted_ = false;
        Signal(dataFd_);
        return;
      }
      if (p[1].revents) return;
    }
    const ssize_t n = recv_(comm_, ring_.get() + at, room, MSG_DONTWAIT);
    const int e = errno;
    if (n < 0 && (e == EAGAIN || e == EWOULDBLOCK || e == EINTR)) {
      polled = true;
      continue;
    }
    polled = false;
    bool wake = false;
    {
      std::lock_guard<std::mutex> l(m_);
      if (n > 0) {
        used_ += static_cast<size_t>(n);
      } else {
        ended_ = true;
        endErr_ = n == 0 ? 0 : e;
      }
      wake = wanted_ || ended_;
      wanted_ = false;
    }
    if (wake) Signal(dataFd_);
    if (n <= 0) return;
  }
}
