// Helpers of the communication tests: objects in pools, option stores read from a
// zor.opt of a temporary folder, loopback sockets and child processes.
#pragma once

#include <string>
#include <vector>

#include "common/com/comm.h"
#include "common/com/sessattr.h"
#include "common/opt/optstore.h"

namespace comtest {

// A temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

// A communication object in a pool of its own; the pool goes with it.
class CommObj {
 public:
  CommObj();
  ~CommObj();
  CommObj(const CommObj&) = delete;
  CommObj& operator=(const CommObj&) = delete;
  Comm_p* get() const { return comm_; }
  Comm_p* operator->() const { return comm_; }
  int pool() const { return pool_; }

 private:
  int pool_ = -1;
  Comm_p* comm_ = nullptr;
};

// A store that read dir/zor.opt and dir/zor.sys (with ZOR_DIR pointing at dir); the
// reading's code in *rc.  The caller deletes the store.
clientOptions* storeFromOptFile(const std::string& dir, int* rc);

// A free TCP port below 32768 of the loopback address (bound once and released).
int freePort(int family = 0);
// A listening socket on 127.0.0.1 (or ::1); its port in *port.  -1 on failure.
int listenOn(int family, int* port);
// Accepts one connection (waits at most seconds); -1 on failure.
int acceptWithin(int listener, int seconds);
// Reads exactly n bytes (within seconds); false on end or time-out.
bool readExactly(int fd, unsigned char* out, size_t n, int seconds = 20);
bool writeAll(int fd, const unsigned char* data, size_t n);
// Bytes that are already waiting on the socket (without waiting).
size_t pendingBytes(int fd);

// How often what occurs in text.
size_t count(const std::string& text, const std::string& what);

// n bytes of a pattern that differs for each seed.
std::vector<unsigned char> pattern(size_t n, unsigned seed);

// Runs a program with arguments; its pid, or -1.  waitChild: its exit status (-1 on
// a signal or time-out, after killing it).
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
          const std::string& stdoutFile = "");
int waitChild(int pid, int seconds = 60);
// Runs a program with pipes on its standard input and output (stderr to errFile when
// given); its pid, or -1.
int spawnPiped(const std::vector<std::string>& argv, int* toChild, int* fromChild, const std::string& errFile = "");
// Ends a child at once and reaps it.
void killChild(int pid);

// A session that exposes the state table's step and the stored CRC mode.
class TestSess : public SessionObject {
 public:
  explicit TestSess(clientOptions* o, int server = 1) : SessionObject(o, server) {}
  int step(int event) { return transition(event); }
  unsigned crcMode() const { return static_cast<unsigned>(num_[64]); }
};

}  // namespace comtest
