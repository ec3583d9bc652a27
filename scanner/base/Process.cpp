#include "scanner/base/Process.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scanner/base/ArgsTokenizer.h"
#include "scanner/base/File.h"

namespace {

std::string Narrow(const String& s) { return std::string((const char*)s); }

// Makes fd the descriptor target in the child (only async-signal-safe calls).
void Wire(int fd, int target) {
  if (fd == target)
    fcntl(fd, F_SETFD, 0);
  else
    dup2(fd, target);
}

}  // namespace

// ---- Process

Process::Process(const wchar_t* program, const wchar_t* arguments,
                 const ObjectArray<String>* environment, const wchar_t* directory, bool)
    : output(nullptr), input(nullptr), error(nullptr), pid(-1), exitVal(-1) {
  // The parent's ends are close-on-exec, so no later child inherits them.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // Without all three pipes no child is started: dup2 of a missing end fails, so the child
  // would read and write the parent's own standard descriptors while the caller read an
  // empty output from a stream with no descriptor and took it for the child's.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd >= 0) close(fd);
    output = new HandleOutputStreamUnix(-1);
    input = new HandleInputStreamUnix(-1);
    error = new HandleInputStreamUnix(-1);
    return;
  }
  output = new HandleOutputStreamUnix(in[1]);
  input = new HandleInputStreamUnix(out[0]);
  error = new HandleInputStreamUnix(err[0]);

  // Everything the child needs is made before the fork.
  std::string path = Narrow(String(program));
  std::vector<std::string> args{path};
  ArgsTokenizer tokens(arguments);
  for (int i = 0; i < tokens.count(); ++i) args.push_back(Narrow(*tokens.getStringAt(i)));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  std::vector<char*> envp;
  if (environment) {
    for (int i = 0; i < environment->length(); ++i) env.push_back(Narrow((*environment)[i]));
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::string dir = directory ? Narrow(String(directory)) : std::string();

  pid_t child = fork();
  if (child == 0) {
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
    }
    Wire(in[0], 0);
    Wire(out[1], 1);
    Wire(err[1], 2);
    if (environment)
      execve(path.c_str(), argv.data(), envp.data());
    else
      execv(path.c_str(), argv.data());
    _exit(255);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (child > 0) pid = child;
}

Process::~Process() {
  delete output;
  delete input;
  delete error;
}

Process* Process::createProcess(const wchar_t* program, const wchar_t* arguments,
                                const ObjectArray<String>* environment) {
  return createProcess(program, arguments, environment, nullptr, false);
}

Process* Process::createProcess(const wchar_t* program, const wchar_t* arguments,
                                const ObjectArray<String>* environment, const wchar_t* directory,
                                bool flag) {
  Process* p = new Process(program, arguments, environment, directory, flag);
  if (!p->isValid()) {
    delete p;
    return nullptr;
  }
  return p;
}

void Process::destroy() {
  if (pid > 0) kill(pid, SIGKILL);
  pid = -1;
  exitVal = -1;
}

int Process::exitValue() { return exitVal; }

int Process::waitFor() {
  if (pid <= 0 || exitVal != -1) return exitVal;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) {
      if (WIFEXITED(status)) exitVal = WEXITSTATUS(status);
      // Reaped: a later call returns the stored value, and destroy() cannot send SIGKILL
      // to an unrelated process that has since been given the same id.
      pid = -1;
      break;
    }
    // A signal that interrupts the wait is not the child's end: stopping there would
    // report -1 for a child still running and leave it unreaped.
    if (r < 0 && errno != EINTR) break;
  }
  return exitVal;
}

OutputStream* Process::getOutputStream() { return output; }
InputStream* Process::getInputStream() { return input; }
InputStream* Process::getErrorStream() { return error; }

void Process::setCurrentProcessPriority(int change) {
  if (change > 0)
    (void)!nice(-20);
  else if (change < 0)
    (void)!nice(20);
}

String Process::getCurrentProcessFullPath(const String* programPath) {
  if (!programPath) return String();
  File f(*programPath, (const wchar_t*)nullptr);
  int followed = 0;
  while (f.isSymbolicLink() && followed < 32) {
    char target[256];
    ssize_t n = readlink(f.getPath(), target, 255);
    if (n < 0) break;
    target[n] = 0;
    String next(target);
    // A relative target is taken against the link's own folder.
    if (next.charAt(0) != L'/') {
      String dir = f.getParent();
      if (dir.length() > 0) {
        dir.concat(next);
        next = dir;
      }
    }
    f = File(next, (const wchar_t*)nullptr);
    ++followed;
  }
  if (followed >= 32) return String();
  String absolute = f.getAbsolutePath();
  if (!File(absolute, (const wchar_t*)nullptr).exists()) return String();
  return absolute;
}

String Process::getCurrentProcessFullPath(const String& programPath) {
  return getCurrentProcessFullPath(&programPath);
}

// ---- Runtime

Runtime* Runtime::getRuntime() {
  static Runtime* instance = new Runtime();
  return instance;
}

void Runtime::exit(int status) { ::exit(status); }

namespace {
void BlockToArray(const char* block, ObjectArray<String>& out) {
  if (!block) return;
  while (*block) {
    out.add(String(block), nullptr);
    block += strlen(block) + 1;
  }
}

// The program is the text before the first space, the arguments the text after it (both
// trimmed); false for an empty program.
bool SplitCommand(const String& command, String& program, String& arguments) {
  int space = command.indexOf(L' ', 0);
  program = space < 0 ? command : command.substring(0, space - 1);
  arguments = space < 0 ? String() : command.substring(space + 1);
  program.trim();
  arguments.trim();
  return program.length() > 0;
}

String Join(const ObjectArray<String>& arguments) {
  String text;
  for (int i = 0; i < arguments.length(); ++i) {
    text.concat(arguments[i]);
    text.concat(L' ');
  }
  return text.trim();
}
}  // namespace

Process* Runtime::exec(const String& command, const char* environment) {
  ObjectArray<String> env;
  BlockToArray(environment, env);
  return exec(command, env);
}

Process* Runtime::exec(const String& command, const char* environment, const String& directory,
                       bool flag) {
  ObjectArray<String> env;
  BlockToArray(environment, env);
  return exec(command, env, directory, flag);
}

Process* Runtime::exec(const String& command, const ObjectArray<String>& environment) {
  return exec(command, environment, String(), false);
}

Process* Runtime::exec(const String& command, const ObjectArray<String>& environment,
                       const String& directory, bool flag) {
  String program, arguments;
  if (!SplitCommand(command, program, arguments)) return nullptr;
  return Process::createProcess(program.getBuffer(), arguments.getBuffer(), &environment,
                                directory.length() ? directory.getBuffer() : nullptr, flag);
}

Process* Runtime::exec(const ObjectArray<String>& arguments, const char* environment) {
  return exec(Join(arguments), environment);
}

Process* Runtime::exec(const ObjectArray<String>& arguments, const ObjectArray<String>& environment) {
  return exec(Join(arguments), environment);
}

// ---- ZPopen

// The first element of PATH under which the program can be opened for reading.
String ZPopen::findProgram(const String& program) {
  const char* path = getenv("PATH");
  // An empty name would find the first folder of PATH itself.
  if (program.indexOf(L'/', 0) >= 0 || !path || program.length() == 0) return program;
  const std::string dirs = path;
  const std::string name = Narrow(program);
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    start = end + 1;
    int fd = open(candidate.c_str(), O_RDONLY);
    if (fd >= 0) {
      close(fd);
      return String(candidate.c_str());
    }
  }
  return program;
}

ZPopen::ZPopen(const String& program, const String& arguments) : out{nullptr, 0, 0, 0} {
  command = findProgram(program);
  if (arguments.length() > 0) {
    command.concat(L' ');
    command.concat(arguments);
  }
}

ZPopen::~ZPopen() { free(out.data); }

long ZPopen::run(int* exitCode) { return collect(Runtime::getRuntime()->exec(command, (const char*)nullptr), out, exitCode); }

long ZPopen::collect(Process* p, ZPopenOutBuf& out, int* exitCode) {
  if (!p) return -104;
  OutputStream* childIn = p->getOutputStream();
  HandleInputStreamUnix* childOut = static_cast<HandleInputStreamUnix*>(p->getInputStream());
  HandleInputStreamUnix* childErr = static_cast<HandleInputStreamUnix*>(p->getErrorStream());
  if (!childOut || childOut->getDescriptor() < 0) {
    delete p;
    return -104;
  }
  // The child reads end-of-file, and its standard error is read and dropped beside its
  // output: a child waiting on its input, or one whose errors fill the pipe, would
  // otherwise block for ever, and with it the run, which has no time-out.
  childIn->close();

  free(out.data);
  out.capacity = 4096;
  out.length = 0;
  out.readPos = 0;
  out.data = static_cast<char*>(malloc((size_t)out.capacity + 1));
  bool failed = out.data == nullptr;

  struct pollfd fds[2] = {{childOut->getDescriptor(), POLLIN, 0}, {childErr->getDescriptor(), POLLIN, 0}};
  int open = fds[1].fd >= 0 ? 2 : 1;
  char chunk[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      // Standard error is read and discarded: a child that fills that pipe unread would
      // block for ever, and so would this call.
      if (i == 1 || failed) continue;
      for (ssize_t k = 0; k < n; ++k) {
        if (chunk[k] == '\r') continue;
        if (out.length == out.capacity) {
          char* grown = static_cast<char*>(realloc(out.data, (size_t)out.capacity + 1024 + 1));
          if (!grown) {
            failed = true;
            break;
          }
          out.data = grown;
          out.capacity += 1024;
        }
        out.data[out.length++] = chunk[k];
      }
    }
  }
  if (out.data) out.data[out.length] = 0;
  int status = p->waitFor();
  if (exitCode) *exitCode = status;
  delete p;
  return 0;
}

bool ZPopen::getline(String& line) {
  if (!out.data || out.readPos >= out.length) return false;
  char* start = out.data + out.readPos;
  char* nl = static_cast<char*>(memchr(start, '\n', (size_t)(out.length - out.readPos)));
  if (nl) {
    *nl = 0;
    out.readPos = (int)(nl - out.data) + 1;
  } else {
    out.readPos = out.length;
  }
  line.assign(start);
  return true;
}

// ---- UserInfo

// The login name (getlogin) is not asked: it names the session's login user, not the user
// the process runs as, so an ordinary user's process in a session that root logged in to
// (then su) would pass the administrator check of the configuration update.
bool UserInfo::isUserAdministrator() { return getuid() == 0; }
