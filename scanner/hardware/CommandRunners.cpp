#include "scanner/hardware/CommandRunners.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

#include "platform/shellcmd/shellcmd.h"

#if defined(__i386__)
static_assert(sizeof(slm_proc) == 32, "the handle's record is eight words");
#endif

void zp_findInPath(String& command) { command = ZPopen::findProgram(command); }

namespace {

// The host's own ifconfig, netstat and ndd print what the collectors' parsers misread:
// the table answers them, as a run that exited with 0.  Other commands run (the zone and
// pool commands have stand-ins in tests).
bool TableRun(const String& command, const String& arguments, ZPopenOutBuf& buffer, int* exitStatus) {
  std::string word = static_cast<const char*>(command);
  word = word.substr(word.rfind('/') == std::string::npos ? 0 : word.rfind('/') + 1);
  if (word != "ifconfig" && word != "netstat" && word != "ndd") return false;
  std::string out;
  if (!shellTableAnswer(static_cast<const char*>(command), static_cast<const char*>(arguments), out))
    return false;
  char* data = static_cast<char*>(malloc(out.size() + 1));
  if (!data) return false;
  memcpy(data, out.data(), out.size());
  data[out.size()] = 0;
  free(buffer.data);
  buffer.data = data;
  buffer.length = static_cast<int>(out.size());
  buffer.capacity = static_cast<int>(out.size() + 1);
  buffer.readPos = 0;
  if (exitStatus) *exitStatus = 0;
  return true;
}

}  // namespace

long zp_run(const String& command, const String& arguments, ZPopenOutBuf& buffer, int* exitStatus) {
  if (TableRun(command, arguments, buffer, exitStatus)) return 0;
  String line = command;
  zp_findInPath(line);
  if (arguments.length() > 0) {
    line.concat(L" ");
    line.concat(arguments);
  }
  return ZPopen::collect(Runtime::getRuntime()->exec(line, static_cast<const char*>(nullptr)), buffer, exitStatus);
}

char* zp_getLine(ZPopenOutBuf& buffer) {
  if (!buffer.data || buffer.readPos >= buffer.length) return nullptr;
  char* start = buffer.data + buffer.readPos;
  while (buffer.readPos < buffer.length && buffer.data[buffer.readPos] != '\n' && buffer.data[buffer.readPos] != 0)
    ++buffer.readPos;
  buffer.data[buffer.readPos] = 0;
  ++buffer.readPos;
  return start;
}

namespace {

enum { kMaxArguments = 15 };

void CloseUnlessZero(int fd) {
  if (fd != 0) close(fd);
}

}  // namespace

void* slm_popen(const char* program, int timeout, ...) {
  if (!program) return nullptr;
  const char* argv[kMaxArguments + 2];
  int argc = 0;
  argv[argc++] = program;
  va_list ap;
  va_start(ap, timeout);
  bool tooMany = false;
  for (const char* a = va_arg(ap, const char*); a; a = va_arg(ap, const char*)) {
    // The vector holds fifteen arguments: more would be written past it.
    if (argc > kMaxArguments) {
      tooMany = true;
      break;
    }
    argv[argc++] = a;
  }
  va_end(ap);
  if (tooMany) return nullptr;
  argv[argc] = nullptr;

  int in[2], out[2];
  if (pipe(in) != 0) return nullptr;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return nullptr;
  }
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {in[0], in[1], out[0], out[1], devnull})
      if (fd >= 0) close(fd);
    return nullptr;
  }
  if (pid == 0) {
    close(in[1]);
    close(out[0]);
    if (in[0] != 0) {
      dup2(in[0], 0);
      close(in[0]);
    }
    if (out[1] != 1) {
      dup2(out[1], 1);
      close(out[1]);
    }
    // Standard error goes to /dev/null rather than being closed: a closed descriptor 2
    // would be the next file the child opens, and its error output would land in it.
    if (devnull >= 0) dup2(devnull, 2);
    execvp(program, const_cast<char* const*>(argv));
    _exit(255);
  }
  if (devnull >= 0) close(devnull);
  CloseUnlessZero(in[0]);
  CloseUnlessZero(out[1]);
  slm_proc* p = static_cast<slm_proc*>(calloc(1, sizeof(slm_proc)));
  if (!p) {
    close(in[1]);
    close(out[0]);
    return nullptr;
  }
  p->pid = pid;
  p->toChild = in[1];
  p->fromChild = out[0];
  p->startTime = static_cast<long>(time(nullptr));
  p->timeout = timeout;
  return p;
}

int slm_pgets(char* buffer, int size, void* handle) {
  slm_proc* p = static_cast<slm_proc*>(handle);
  if (!p) return 0;
  if (!p->stream) p->stream = fdopen(p->fromChild, "r");
  if (p->stream && buffer && size > 1) {
    struct pollfd fd = {p->fromChild, POLLIN, 0};
    if (poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLHUP))) {
      if (fgets(buffer, size - 1, p->stream)) return 1;
    }
  }
  if (p->exited) return -1;
  int status = 0;
  if (waitpid(p->pid, &status, WNOHANG) == p->pid) {
    p->exited = 1;
    p->status = status;
    usleep(50);
    return 0;
  }
  long now = static_cast<long>(time(nullptr));
  if (p->startTime > 0 && p->timeout > 0 && now > p->startTime + p->timeout) {
    kill(p->pid, SIGKILL);
    waitpid(p->pid, &status, WNOHANG);
    return -1;
  }
  return 0;
}

void slm_pclose(void* handle) {
  slm_proc* p = static_cast<slm_proc*>(handle);
  if (!p) return;
  CloseUnlessZero(p->toChild);
  if (p->stream) {
    fclose(p->stream);
  } else {
    CloseUnlessZero(p->fromChild);
  }
  memset(p, 0, sizeof *p);
  free(p);
}
