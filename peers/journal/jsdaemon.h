// The daemon's side of the journal conversation: the sign-on pipe, one session pipe and
// reader thread per signed-on client, answers on the response pipes the requests name,
// and the test commands of the command file.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/journal/jsjournal.h"
#include "peers/journal/jsverb.h"

namespace js {

struct Config {
  std::string signonPipe = "/tmp/kvtjbbd.pipe.jnlSessionMgr";
  std::string sessionDir;                              // private folder of the session pipes
  std::vector<std::string> watch;                      // journaled file systems (their mount paths)
  std::string commandFile;
  std::string notifyLog;
  uid_t allowedUid = 0;                                // besides root
};

// Reads "key value" lines; false with *why for an unknown key or a bad value.
bool LoadConfig(const std::string& path, Config* c, std::string* why);

// What the command file asks for at the moment of a request.
struct Commands {
  std::vector<std::pair<std::string, uint32_t>> states;  // file system, forced state
  std::vector<std::string> queryFail;
  int heartbeats = 0;
  bool stallQuery = false;
  uint32_t refuseSignon = 0;
  std::string malformed;  // kind of the next answer's breakage
};
Commands ReadCommands(const std::string& path);

// An answer broken as the command file's "malformed KIND" asks; empty for an unknown kind.
std::vector<unsigned char> MalformedAnswer(const std::string& kind);

// Whether path is a FIFO (not a link) owned by root or uid.
bool TrustedFifo(const std::string& path, uid_t uid);

class Daemon {
 public:
  Daemon(const Config& c, Journal* j) : cfg_(c), journal_(j) {}
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  // Makes the sign-on pipe and the session folder; false with *why.
  bool Open(std::string* why);
  // Serves until Stop; returns when stopped.
  void Run();
  void Stop();

 private:
  void signon(const Request& r);
  void session(int fd, std::string path);
  void answer(const Request& r);
  bool send(const std::string& pipe, const std::vector<std::vector<unsigned char>>& verbs, bool hold = false);
  void logNotify(const Request& r);
  bool readVerb(int fd, std::vector<unsigned char>* verb, bool* broken);

  Config cfg_;
  Journal* journal_;
  int signonFd_ = -1;
  int stopFd_ = -1;
  bool madeDir_ = false;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::vector<std::thread> sessions_;  // session readers and held answers
  std::vector<std::string> sessionPipes_;
  int nextSession_ = 0;
};

}  // namespace js
