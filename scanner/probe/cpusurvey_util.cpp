/*
 * Gives the probe its debug logging, text scanning, command reading, a child process with a time
 * limit and hex and raw dump files. The text functions build on each other: match trims both texts
 * and then draws tokens from them in step, and compareVersions compares the packed numbers that
 * versionNumber makes. The stream form of get_token holds its state in statics, so all its callers
 * share one buffer.
 */
#include "scanner/probe/cpusurvey_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/shellcmd/shellcmd.h"

int debug_on = 0;
int debug_dump_smbios = 0;

void logprefix(const char* file, int line) { fprintf(stderr, "%s(%d) - ", file, line); }

void logprintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
}

namespace Toolbox {

const char* strcasestr(const char* text, const char* pattern) {
  if (!text || !pattern || !*pattern) return nullptr;
  for (const char* t = text; *t; ++t) {
    const char* a = t;
    const char* b = pattern;
    while (*a && *b && tolower(static_cast<unsigned char>(*a)) == tolower(static_cast<unsigned char>(*b))) {
      ++a;
      ++b;
    }
    if (!*b) return t;
  }
  return nullptr;
}

bool str2ulong(const char* text, unsigned long& value, int base) {
  if (!text) return false;
  char* end = nullptr;
  unsigned long v = strtoul(text, &end, base);
  if (end == text) return false;
  value = v;
  return true;
}

bool str2long(const char* text, long& value, int base) {
  if (!text) return false;
  char* end = nullptr;
  long v = strtol(text, &end, base);
  if (end == text) return false;
  value = v;
  return true;
}

namespace {

// Packs up to three parts into one number: "4.1.2" becomes 40000 + 100 + 2 = 40102. Missing parts
// count as 0, so "4.1" equals "4.1.0", and a text that does not start with a digit gives 0. The
// order holds while the second and third parts stay below 100.
long long versionNumber(const char* s) {
  if (!isdigit(static_cast<unsigned char>(s[0]))) return 0;
  long long parts[3] = {0, 0, 0};
  const char* p = s;
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    parts[i] = strtol(p, &end, 0);
    if (*end != '.' || !isdigit(static_cast<unsigned char>(end[1]))) break;
    p = end + 1;
  }
  return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

}  // namespace

int compareVersions(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return -1;
  long long x = versionNumber(a), y = versionNumber(b);
  if (x == 0 || y == 0) return -1;
  return x > y ? 1 : x < y ? -1 : 0;
}

std::string trim(const char* text) {
  if (!text) return "";
  const char* b = text;
  while (*b && isspace(static_cast<unsigned char>(*b))) ++b;
  const char* e = b + strlen(b);
  while (e > b && isspace(static_cast<unsigned char>(e[-1]))) --e;
  return std::string(b, static_cast<size_t>(e - b));
}

std::string get_token(const char* text, int& pos) {
  if (!text || pos < 0) return "";
  int len = static_cast<int>(strlen(text));
  if (pos >= len) return "";
  int i = pos;
  while (i < len && isspace(static_cast<unsigned char>(text[i]))) ++i;
  int start = i;
  while (i < len && !isspace(static_cast<unsigned char>(text[i]))) ++i;
  pos = i;
  return std::string(text + start, static_cast<size_t>(i - start));
}

const char* get_token(FILE* stream) {
  static char token[100];
  static int length = 0;
  if (!stream) return nullptr;
  for (;;) {
    int c = fgetc(stream);
    if (c == EOF) {
      length = 0;
      return nullptr;
    }
    if (isspace(c)) {
      if (length == 0) continue;
      token[length] = '\0';
      length = 0;
      return token;
    }
    token[length++] = static_cast<char>(c);
    // Index 99 was just filled, which leaves no room for the terminating zero. The next call reads
    // the rest of such a token as a new one.
    if (length == 100) {
      length = 0;
      return nullptr;
    }
  }
}

// Compares token pairs until the pattern runs out or a pair differs. Subject "a b c" against "a
// %x" captures x = "b", matched = "a b" and rest = " c", and returns false because "c" is left
// over. The map is not cleared first, so a name already in it gets the new token appended.
bool match(const char* subject, const char* pattern, std::map<std::string, std::string>& captures) {
  if (!subject || !pattern) return false;
  std::string s = trim(subject), p = trim(pattern);
  int sp = 0, pp = 0, matched = 0;
  bool result = false;
  for (;;) {
    std::string st = get_token(s.c_str(), sp);
    std::string pt = get_token(p.c_str(), pp);
    if (pt.empty()) {
      result = st.empty();
      break;
    }
    if (st.empty()) break;
    if (pt[0] == '%') {
      std::string name = pt.substr(1);
      auto it = captures.find(name);
      if (it == captures.end())
        captures[name] = st;
      else
        it->second += " " + st;
    } else if (pt != st) {
      break;
    }
    matched = sp;
  }
  captures["matched"] = s.substr(0, static_cast<size_t>(matched));
  captures["rest"] = s.substr(static_cast<size_t>(matched));
  return result;
}

bool getCmdValue(const char* command, std::string& out) {
  FILE* f = shellOpen(command);
  if (!f) return false;
  char line[254];
  // fgets keeps the line end in the text. The command is closed before the result is tested, so
  // both outcomes release it.
  bool got = fgets(line, sizeof line, f) != nullptr;
  shellClose(f);
  if (!got) return false;
  out = line;
  return true;
}

}  // namespace Toolbox

void updateIntAttr(int& attribute, int value, bool force) {
  if (attribute < 0 || force) attribute = value;
}

// The child is expected to end itself inside function; if that returns, the child leaves with
// status 255. The parent polls instead of blocking in waitpid, which lets it enforce the limit.
int execForked(void (*function)(), int seconds, pid_t* childPid) {
  CPUSURVEY_DEBUG("execForked() STARTED\n");
  int result = -1;
  pid_t child = fork();
  if (child < 0) {
    CPUSURVEY_DEBUG("execForked() ERROR! Failed to fork a child.\n");
    CPUSURVEY_DEBUG("execForked() FINISHED result=%d\n", result);
    return -1;
  }
  if (child == 0) {
    function();
    CPUSURVEY_DEBUG("execForked() ERROR! we shouldn't be here\n");
    // _exit skips exit handlers and stdio flushing, so buffered output copied from the parent by
    // fork is not written a second time.
    _exit(255);
  }
  CPUSURVEY_DEBUG("execForked() Created child pid=%d\n", static_cast<int>(child));
  if (childPid) *childPid = child;
  CPUSURVEY_DEBUG("execForked() Waiting for the child to end for %d s...\n", seconds);

  // One poll a second, at least one and at most one per second given.
  const int polls = seconds > 1 ? seconds : 1;
  bool ended = false;
  for (int i = 0; i < polls && !ended; ++i) {
    // The sleep comes before the first check, so even a child that ends at once costs about a
    // second.
    sleep(1);
    int status = 0;
    if (waitpid(child, &status, WNOHANG) != child) continue;  // still running, or a failed wait
    // A zero low byte means a normal exit with the code in the next byte: status 0x0300 gives 3. A
    // signal's number sits in the low seven bits instead, and result then stays -1.
    if ((status & 0xff) == 0) {
      result = (status >> 8) & 0xff;
      CPUSURVEY_DEBUG("execForked() Child exited, exit code = %d\n", result);
      ended = true;
    } else if ((status & 0xff00) == 0) {
      CPUSURVEY_DEBUG("execForked() Child terminated by signal = %d\n", status & 0x7f);
      ended = true;
    }
  }
  if (!ended) {
    CPUSURVEY_DEBUG("execForked() ERROR! Timeout waiting for the child, kill'im...\n");
    int k = kill(child, 9);
    CPUSURVEY_DEBUG("execForked() kill(%d, 9) result=%d\n", static_cast<int>(child), k);
    int status = -1;
    waitpid(child, &status, WNOHANG);
    CPUSURVEY_DEBUG("execForked() child destroyed, wait result=%d\n", status);
  }
  CPUSURVEY_DEBUG("execForked() FINISHED result=%d\n", result);
  return result;
}

namespace {

// A file of the working directory for writing: created if missing, never through a
// symbolic link, never anything but a regular file, emptied only once it is known to be
// one.  Null when that does not hold.  The probe runs as root (it reads physical memory):
// a link planted under one of the fixed names would otherwise make it empty and overwrite
// whatever file the link names.
FILE* openDumpFile(const char* name) {
  // O_NONBLOCK keeps the open from waiting on a named pipe that has no reader. O_TRUNC is left out
  // because emptying must wait for the checks below.
  int fd = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "w");
  if (!f) close(fd);
  return f;
}

}  // namespace

void dump_smbios(int index, const unsigned char* data, unsigned long base, unsigned length) {
  char name[64];
  snprintf(name, sizeof name, "smbios_%d.txt", index);
  if (FILE* f = openDumpFile(name)) {
    for (unsigned off = 0; off < length; off += 16) {
      // A short last row is padded with blanks to keep the character column aligned: 20 bytes give
      // a row of 16 and a row of 4 with 12 blank pairs.
      unsigned n = length - off < 16 ? length - off : 16;
      fprintf(f, "%08lX ", base + off);
      for (unsigned i = 0; i < 16; ++i) {
        if (i < n)
          fprintf(f, "%02x", data[off + i]);
        else
          fputs("  ", f);
      }
      fputc(' ', f);
      for (unsigned i = 0; i < n; ++i) {
        unsigned char c = data[off + i];
        fputc(c >= 0x20 && c <= 0x7e ? c : '?', f);
      }
      fputc('\n', f);
    }
    fclose(f);
  }
  snprintf(name, sizeof name, "smbios_%d.raw", index);
  if (FILE* f = openDumpFile(name)) {
    if (length) fwrite(data, 1, length, f);
    fclose(f);
  }
}
