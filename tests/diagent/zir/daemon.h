// zorcad run from an install folder beside zoragent: started with the folder's
// environment, its output and trace read back, its TCP port found in its output, and
// every process of the folder ended with it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/agent_proc.h"

namespace agenttest {

// Every process whose command line names folder.
inline void killAllIn(const std::string& folder) {
  DIR* d = opendir("/proc");
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0 || pid == getpid()) continue;
    std::string cmd = testReadFile(std::string("/proc/") + e->d_name + "/cmdline");
    if (cmd.find(folder) != std::string::npos) kill(pid, SIGKILL);
  }
  closedir(d);
}

class Daemon {
 public:
  Daemon(AgentInstall* inst, const std::vector<std::string>& env = {}) : inst_(inst) {
    // The console log and the trace are the install folder's: an earlier daemon's lines
    // (its port among them) are not this one's.
    logFrom_ = testReadFile(inst->dir() + "/zorwebcl.log").size();
    traceFrom_ = testReadFile(inst->dir() + "/zorcad.trace").size();
    std::filesystem::copy_file(ZORCAD_BIN, inst->dir() + "/zorcad",
                               std::filesystem::copy_options::overwrite_existing);
    out_ = inst->dir() + "/zorcad.out";
    std::vector<std::string> e = inst->Environment(env);
    std::string opt = "-optfile=" + inst->dir() + "/zor.opt";
    pid_ = fork();
    if (pid_ == 0) {
      int fo = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fo, 1);
      dup2(fo, 2);
      if (chdir(inst->dir().c_str()) != 0) _exit(126);
      std::string prog = inst->dir() + "/zorcad";
      std::vector<char*> argv = {prog.data(), opt.data(), nullptr};
      std::vector<char*> envp;
      for (std::string& s : e) envp.push_back(s.data());
      envp.push_back(nullptr);
      execve(prog.c_str(), argv.data(), envp.data());
      _exit(127);
    }
  }
  ~Daemon() {
    stop();
    killAllIn(inst_->dir());
  }
  // Waits until the output holds text (at most 120 s).
  bool waitFor(const std::string& text, int count = 1) {
    for (int i = 0; i < 1200; ++i) {
      if (occurrences(text) >= count) return true;
      int status;
      if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        pid_ = -1;
      }
      if (ended_) return occurrences(text) >= count;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  int occurrences(const std::string& text) const {
    const std::string o = output();
    int n = 0;
    for (size_t at = o.find(text); at != std::string::npos; at = o.find(text, at + 1)) ++n;
    return n;
  }
  // What the daemon wrote: its standard output and error, its console log (shared with
  // the agent) and its trace.
  std::string output() const {
    std::string t = sinceStart(testReadFile(inst_->dir() + "/zorcad.trace"), traceFrom_);
    return testReadFile(out_) + "\n--- console log:\n" + consoleLog() + (t.empty() ? "" : "\n--- trace:\n" + t);
  }
  std::string consoleLog() const { return sinceStart(testReadFile(inst_->dir() + "/zorwebcl.log"), logFrom_); }
  std::string terminal() const { return testReadFile(out_); }
  int tcpPort() const {
    std::smatch m;
    const std::string o = output();
    static const std::regex re("Listening for TCP/IP connections on port ([0-9]+)");
    return std::regex_search(o, m, re) ? std::stoi(m[1]) : -1;
  }
  // Ends the daemon with SIGTERM: its own exit code, or -signal.
  int stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 600 && waitpid(pid_, &status, WNOHANG) != pid_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (kill(pid_, 0) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        code_ = -2000;
      } else {
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      }
      pid_ = -1;
    }
    return code_;
  }

 private:
  // What a file holds past the size it had when this daemon started (all of it when it
  // was made anew since).
  static std::string sinceStart(const std::string& text, size_t from) {
    return text.size() >= from ? text.substr(from) : text;
  }
  AgentInstall* inst_;
  std::string out_;
  size_t logFrom_ = 0, traceFrom_ = 0;
  pid_t pid_ = -1;
  bool ended_ = false;
  int code_ = -1;
};

}  // namespace agenttest
