// Starting the stand-in storage server program from a test: its standard output comes
// back on a pipe until it reports "PORT n", its standard error goes to a log file.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace standintest {

// Spawns bin with the configuration cfg and the data folder data, its errors into errFile
// (appended to or truncated); waits for the port line. *pid is set as posix_spawn sets it,
// *port is left alone when the program reports none.
inline void SpawnStandin(const char* bin, const std::string& cfg, const std::string& data, const std::string& errFile,
                         bool append, pid_t* pid, int* port) {
  int out[2];
  if (pipe(out) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0600);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  const char* argv[] = {bin, "--config", cfg.c_str(), "--data", data.c_str(), nullptr};
  posix_spawn(pid, bin, &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  char line[128];
  while (f && fgets(line, sizeof line, f))
    if (sscanf(line, "PORT %d", port) == 1) break;
  if (f) fclose(f);
}

// Forks and runs bin with dir/server.conf, the data under dir/data and an ephemeral port,
// its errors appended to dir/server.log; false when it reports no port within about ten
// seconds. *pid is the child's (or negative when the fork failed).
// Agents' ports come in *agents, their shared-memory ports (when they have one) in *shmPorts.
inline bool LaunchStandin(const char* bin, const std::string& dir, pid_t* pid, uint16_t* port,
                          std::vector<std::pair<std::string, uint16_t>>* agents = nullptr,
                          std::vector<std::pair<std::string, uint16_t>>* shmPorts = nullptr) {
  int out[2];
  if (pipe(out) != 0) return false;
  *pid = fork();
  if (*pid < 0) return false;
  if (*pid == 0) {
    dup2(out[1], 1);
    int log = open((dir + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) dup2(log, 2);
    close(out[0]);
    execl(bin, bin, "--config", (dir + "/server.conf").c_str(), "--data", (dir + "/data").c_str(), "--port", "0",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // Agents' lines ("AGENT NAME PORT n [SHMPORT m]") come before the server's "PORT n".
  std::string line;
  unsigned p = 0;
  bool got = false;
  auto done = [&] {
    size_t pos = 0, nl;
    if (agents) agents->clear();
    if (shmPorts) shmPorts->clear();
    while ((nl = line.find('\n', pos)) != std::string::npos) {
      std::string l = line.substr(pos, nl - pos);
      pos = nl + 1;
      char name[80];
      unsigned ap = 0, sp = 0;
      int fields = sscanf(l.c_str(), "AGENT %79s PORT %u SHMPORT %u", name, &ap, &sp);
      if (agents && fields >= 2) agents->push_back({name, static_cast<uint16_t>(ap)});
      if (shmPorts && fields == 3) shmPorts->push_back({name, static_cast<uint16_t>(sp)});
      if (sscanf(l.c_str(), "PORT %u", &p) == 1) got = true;
    }
    return got;
  };
  for (int i = 0; i < 100 && !done(); i++) {
    pollfd pf{out[0], POLLIN, 0};
    if (poll(&pf, 1, 100) <= 0) continue;
    char buf[64];
    ssize_t r = read(out[0], buf, sizeof buf);
    if (r <= 0) break;
    line.append(buf, static_cast<size_t>(r));
  }
  close(out[0]);
  if (!done()) return false;
  *port = static_cast<uint16_t>(p);
  return true;
}

// The program bin started with the configuration text cfg written to dir/standin.cfg, its
// data under dir/data and its errors in dir/standin.err; stopped when this goes.
class StandinServer {
 public:
  StandinServer(const char* bin, const std::string& dir, const std::string& cfg) : dir_(dir) {
    std::ofstream(dir + "/standin.cfg") << cfg;
    SpawnStandin(bin, dir + "/standin.cfg", dir + "/data", dir + "/standin.err", false, &pid_, &port_);
  }
  ~StandinServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  StandinServer(const StandinServer&) = delete;
  StandinServer& operator=(const StandinServer&) = delete;
  int port() const { return port_; }
  // The server's errors so far.
  std::string log() const {
    std::ifstream in(dir_ + "/standin.err");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 protected:
  std::string dir_;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace standintest
