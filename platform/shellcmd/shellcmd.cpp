#include "platform/shellcmd/shellcmd.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

std::set<FILE*>& realStreams() {
  static std::set<FILE*> s;
  return s;
}

std::map<std::string, std::string>& answers() {
  static std::map<std::string, std::string> a;
  return a;
}

// A stream that yields text and then ends.
FILE* textStream(const std::string& text) {
  int fd = memfd_create("shell-answer", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  FILE* f = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "r") : nullptr;
  if (!f) close(fd);
  return f;
}

// The table's answer for the kernel's instruction set (-k) or word size (-b).
std::string isainfo(const std::string& args) {
  struct utsname u;
  if (uname(&u) != 0) return "";
  std::string m = u.machine;
  bool x86_64 = m == "x86_64" || m == "amd64";
  bool x86_32 = m.size() == 4 && m[0] == 'i' && m.compare(2, 2, "86") == 0;
  if (args == "-k") return (x86_64 ? "amd64" : x86_32 ? "i386" : m) + "\n";
  if (args == "-b") {
    if (x86_64 || m == "aarch64" || m == "ppc64le" || m == "s390x" || m == "riscv64") return "64\n";
    return "32\n";
  }
  return "";
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

FILE* shellOpen(const char* command) {
  if (!command) {
    errno = EINVAL;
    return nullptr;
  }
  std::string cmd = trimmed(command);
  if (cmd.compare(0, 7, "LANG=C;") == 0) cmd = trimmed(cmd.substr(7));
  // Drop a redirection of the error output: the table writes none.
  size_t redir = cmd.find(" 2>/dev/null");
  if (redir != std::string::npos) cmd = trimmed(cmd.substr(0, redir) + cmd.substr(redir + 12));
  size_t blank = cmd.find(' ');
  std::string word = cmd.substr(0, blank);
  std::string args = blank == std::string::npos ? "" : trimmed(cmd.substr(blank + 1));
  static const char* const kTable[] = {"isainfo", "zonename", "poolbind", "pooladm", "pbind"};
  bool inTable = false;
  for (const char* w : kTable) inTable = inTable || word == w;
  if (!inTable) {
    FILE* f = popen(command, "r");
    if (f) realStreams().insert(f);
    return f;
  }
  auto a = answers().find(word);
  if (a != answers().end()) return textStream(a->second);
  if (word == "isainfo") return textStream(isainfo(args));
  if (word == "zonename") return textStream("global\n");
  return textStream("");
}

int shellClose(FILE* stream) {
  if (!stream) return -1;
  auto it = realStreams().find(stream);
  if (it != realStreams().end()) {
    realStreams().erase(it);
    return pclose(stream);
  }
  fclose(stream);
  return 0;
}

void shellSetAnswer(const char* word, const char* output) {
  if (!word) return;
  if (output)
    answers()[word] = output;
  else
    answers().erase(word);
}
