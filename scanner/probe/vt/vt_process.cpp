// Streams, child processes and running value-tree programs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scanner/probe/vt/vt.h"

VtIStream::~VtIStream() = default;
void VtIStream::close() {}
VtOStream::~VtOStream() = default;
void VtOStream::close() {}

VtIStream_Unix::~VtIStream_Unix() { close(); }

int VtIStream_Unix::read(void* buffer, unsigned size) {
  if (fd == -1) return 0;
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

void VtIStream_Unix::close() {
  if (fd != -1) ::close(fd);
  fd = -1;
}

VtOStream_Unix::~VtOStream_Unix() { close(); }

int VtOStream_Unix::write(const void* data, unsigned size) {
  if (fd == -1) return 0;
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

void VtOStream_Unix::close() {
  if (fd != -1) ::close(fd);
  fd = -1;
}

namespace {

void closeFd(int& fd) {
  if (fd != -1) ::close(fd);
  fd = -1;
}

// The child's standard output, read while its error output is read and dropped, so that
// a child that writes much to its error output never blocks on a full pipe.
class VtChildOutput : public VtIStream {
 public:
  VtChildOutput(VtIStream_Unix* out, VtIStream_Unix* err) : out_(out), err_(err) {}
  int read(void* buffer, unsigned size) override {
    for (;;) {
      pollfd fds[2];
      int n = 0;
      if (out_->fd == -1) return 0;
      fds[n++] = {out_->fd, POLLIN, 0};
      if (err_->fd != -1) fds[n++] = {err_->fd, POLLIN, 0};
      if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        char drop[4096];
        if (err_->read(drop, sizeof drop) <= 0) err_->close();
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) return out_->read(buffer, size);
    }
  }

 private:
  VtIStream_Unix* out_;
  VtIStream_Unix* err_;
};

}  // namespace

VtProcess::~VtProcess() {
  delete stdinStream;
  delete stdoutStream;
  delete stderrStream;
  stdinStream = nullptr;
  stdoutStream = nullptr;
  stderrStream = nullptr;
  closeUnusedHandles();
}

void VtProcess::closeUnusedHandles() {
  closeFd(stdinPipe[0]);
  closeFd(stdoutPipe[1]);
  closeFd(stderrPipe[1]);
}

void VtProcess::destroy() {
  if (pid >= 0) {
    kill(pid, 9);
    pid = -1;
    exitCode = -1;
  }
}

int VtProcess::exitValue() { return exitCode; }

int VtProcess::waitFor() {
  if (pid > 0 && exitCode < 0) {
    int status = 0;
    pid_t r;
    do {
      r = waitpid(pid, &status, 0);
    } while (r != pid && r >= 0);
    if (r == pid && (status & 0xff) == 0) exitCode = (status >> 8) & 0xff;
  }
  return exitValue();
}

VtProcess* VtProcess::create(const char* program, const char* args) {
  if (!program) return nullptr;
  VtProcess* p = new VtProcess;
  // Close-on-exec: the child keeps only the three ends it takes as 0, 1 and 2.
  if (pipe2(p->stdinPipe, O_CLOEXEC) != 0 || pipe2(p->stdoutPipe, O_CLOEXEC) != 0 ||
      pipe2(p->stderrPipe, O_CLOEXEC) != 0) {
    for (int* fds : {p->stdinPipe, p->stdoutPipe, p->stderrPipe}) {
      closeFd(fds[0]);
      closeFd(fds[1]);
    }
    delete p;
    return nullptr;
  }
  p->stdinStream = new VtOStream_Unix(p->stdinPipe[1]);
  p->stdoutStream = new VtIStream_Unix(p->stdoutPipe[0]);
  p->stderrStream = new VtIStream_Unix(p->stderrPipe[0]);

  // The argument list is made before the fork: the child only rearranges descriptors
  // and calls execv.  Argument 0 is the program, then at most 62 words of args.
  std::string program0 = program;
  std::vector<std::string> words;
  if (args) {
    const char* s = args;
    while (*s && words.size() < 62) {
      while (*s == ' ') ++s;
      if (!*s) break;
      const char* e = strchr(s, ' ');
      size_t len = e ? static_cast<size_t>(e - s) : strlen(s);
      words.emplace_back(s, len);
      s += len;
    }
  }
  std::vector<char*> argv;
  argv.push_back(program0.data());
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) {
    delete p;
    return nullptr;
  }
  if (pid == 0) {
    // Copies above 2 first, so that no end is overwritten when the parent runs with one
    // of its standard descriptors closed.
    int in = fcntl(p->stdinPipe[0], F_DUPFD_CLOEXEC, 3);
    int out = fcntl(p->stdoutPipe[1], F_DUPFD_CLOEXEC, 3);
    int err = fcntl(p->stderrPipe[1], F_DUPFD_CLOEXEC, 3);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(255);
    execv(program0.c_str(), argv.data());
    // _exit: exit() would flush stdio buffers inherited from the parent a second time.
    _exit(255);
  }
  p->pid = pid;
  p->closeUnusedHandles();
  return p;
}

VtExecInfo* vtExecProgram(const char* program) {
  VtProcess* p = VtProcess::create(program, nullptr);
  if (!p) return nullptr;
  // The child gets the end of its input at once; its error output is drained while its
  // output is read, and the child is reaped at the end.
  p->stdinStream->close();
  VtChildOutput out(p->stdoutStream, p->stderrStream);
  VtExecInfo* info = vtParseProgramOutput(&out);
  p->stdoutStream->close();
  p->stderrStream->close();
  p->waitFor();
  delete p;
  return info;
}

namespace {

// The folder of the running program, with its trailing '/'; "" when unknown.
std::string ownFolder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = '\0';
  char* slash = strrchr(buf, '/');
  if (!slash) return "";
  slash[1] = '\0';
  return buf;
}

}  // namespace

VtExecInfo* vtExecCommand(const char* command) {
  if (!command || !*command) return nullptr;
  // The environment names the installation only where it can be trusted: in a program
  // given privileges by set-user-id its caller would otherwise choose the program run with
  // them.  Without it the program lies beside the running one: a bare name taken from the
  // working directory would let whoever controls that directory have a root-run scanner
  // execute a program planted there.
  std::string path;
  const char* home = secure_getenv("VEP_HOMEDIR");
  if (home && *home) {
    path = std::string(home) + "/" + "bin" + "/" + command;
  } else if (command[0] == '/') {
    path = command;
  } else {
    std::string dir = ownFolder();
    if (dir.empty()) return nullptr;
    path = dir + command;
  }
  return vtExecProgram(path.c_str());
}

int vtExecTest(const char* command) {
  VtExecInfo* info = vtExecCommand(command);
  if (!info || info->result < 0) {
    fprintf(stderr, "*** Fatal: could not execute '%s'\n", command);
    delete info;
    return 1;
  }
  printf("Command '%s' executed successfully\n", command);
  printf("VT version = %d.%d, result = %d, message = %s\n", info->major, info->minor, info->result,
         info->message ? info->message : "");
  vtDumpNode(info->root, 0);
  delete info;
  return 0;
}
