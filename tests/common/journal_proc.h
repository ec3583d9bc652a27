// Starting the stand-in journal daemon from a test: it runs with a configuration the test
// wrote, its errors go to a log file, and it is stopped with SIGTERM (then SIGKILL).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace journaltest {

class JournalStandin {
 public:
  JournalStandin() = default;
  ~JournalStandin() { Stop(); }
  JournalStandin(const JournalStandin&) = delete;
  JournalStandin& operator=(const JournalStandin&) = delete;

  // Runs bin --config cfg, errors appended to errFile; false when it reports no pipe.
  bool Start(const char* bin, const std::string& cfg, const std::string& errFile) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(out[1], 1);
      int log = open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (log >= 0) dup2(log, 2);
      close(out[0]);
      execl(bin, bin, "--config", cfg.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[512];
    bool got = false;
    while (f && fgets(line, sizeof line, f)) {
      char path[400];
      if (sscanf(line, "PIPE %399s", path) == 1) {
        pipe_ = path;
        got = true;
        break;
      }
    }
    if (f) fclose(f);
    return got;
  }
  // SIGTERM, and SIGKILL when it has not ended within five seconds; its exit status.
  int Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return status_;
      }
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }
  const std::string& signonPipe() const { return pipe_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string pipe_;
};

}  // namespace journaltest
