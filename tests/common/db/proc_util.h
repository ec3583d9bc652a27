// A child program with its standard input and output on pipes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace dbtest {

class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = fdopen(out[0], "r");
  }
  ~Child() {
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_) std::fclose(fromChild_);
    if (pid_ > 0) wait();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // One line of the child's output without its newline ("" at end of file).
  std::string readLine() {
    char buf[512];
    if (fromChild_ == nullptr || std::fgets(buf, sizeof buf, fromChild_) == nullptr) return "";
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void writeLine(const std::string& s) {
    const std::string l = s + "\n";
    if (write(toChild_, l.data(), l.size()) < 0) {
    }
  }
  void kill9() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  // Exit status, or -1 when killed; waits once.
  int wait() {
    if (pid_ <= 0) return status_;
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  FILE* fromChild_ = nullptr;
  int status_ = -1;
};

// Runs a child to its end and returns its first output line.
inline std::string runChild(const std::vector<std::string>& argv) {
  Child c(argv);
  std::string line = c.readLine();
  c.wait();
  return line;
}

}  // namespace dbtest
