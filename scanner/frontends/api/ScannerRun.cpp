#include "scanner/frontends/api/ScannerRun.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include "scanner/base/Process.h"
#include "scanner/frontends/api/VepLog.h"

extern char** environ;

namespace {

const char kLibraryPath[] = "LD_LIBRARY_PATH=";

int Descriptor(InputStream* s) {
  HandleInputStreamUnix* h = dynamic_cast<HandleInputStreamUnix*>(s);
  return h ? h->getDescriptor() : -1;
}

}  // namespace

// The caller's library path without its empty elements: an empty element means the
// current folder, which the scanner must never search.
std::string NonEmptyElements(const std::string& path) {
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      if (!out.empty()) out += ':';
      out.append(path, start, end - start);
    }
    start = end + 1;
  }
  return out;
}

std::string ScannerEnvironment(const std::string& libDir) {
  std::string block;
  bool replaced = false;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    if (entry.compare(0, sizeof kLibraryPath - 1, kLibraryPath) == 0) {
      // In its place, the library folder first; empty elements would search the working folder.
      replaced = true;
      std::string path = libDir;
      const std::string old = NonEmptyElements(entry.substr(sizeof kLibraryPath - 1));
      if (!old.empty()) path += (path.empty() ? "" : ":") + old;
      if (path.empty()) continue;
      entry = kLibraryPath + path;
    }
    block += entry;
    block += '\0';
  }
  if (!replaced && !libDir.empty()) {
    block += kLibraryPath + libDir;
    block += '\0';
  }
  block.append(3, '\0');
  return block;
}

ScannerEnd RunScanner(VEPlog* log, const char* label, const std::wstring& command, const std::string& environment,
                      int& exitCode) {
  exitCode = -1;
  Runtime* runtime = new Runtime();
  Process* p = runtime->exec(String(command.c_str()), environment.data());
  if (!p) {
    delete runtime;
    return SCANNER_NOT_STARTED;
  }
  // The child reads the end of its input at once.
  p->getOutputStream()->close();
  int fds[2] = {Descriptor(p->getInputStream()), Descriptor(p->getErrorStream())};
  std::string line;
  char buf[4096];
  while (fds[0] >= 0 || fds[1] >= 0) {
    struct pollfd polls[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    int n = poll(polls, 2, -1);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && n > 0; ++i) {
      if (fds[i] < 0 || !(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fds[i], buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        fds[i] = -1;
        continue;
      }
      if (i == 1) continue;  // standard error: dropped
      for (ssize_t k = 0; k < got; ++k) {
        if (buf[k] == '\n') {
          if (log) log->traceMAX(label, "STDOUT data: [%s]", line.c_str());
          line.clear();
        } else if (buf[k] != '\r') {
          line += buf[k];
        }
      }
    }
  }
  // No time limit: the caller waits for the scanner however long it runs.
  exitCode = p->waitFor();
  delete p;
  delete runtime;
  return SCANNER_ENDED;
}
