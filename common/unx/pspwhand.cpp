// The password hand-over between two images of a program.
#include "common/unx/pspwhand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/wipe.h"
#include "common/ut/trace.h"

namespace {

// The longest argument the hand-over carries.
constexpr size_t kMaxArg = 4096;

void wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = '\0';
  s.clear();
}

std::string varName(const char* prefix) {
  char name[64];
  snprintf(name, sizeof name, "%s%ld", prefix, static_cast<long>(getpid()));
  return name;
}

// The text the previous image left in the pipe the variable names; empty when there is
// none (a variable that names no pipe, or one without data, is ignored).  The variable
// goes either way.  Only a pipe above the standard descriptors, read without waiting: a
// stale or planted variable naming standard input or a terminal would have the program
// wait on it, and a peer that keeps writing would have it read without end.
std::string takeHandOver(const std::string& name) {
  const char* value = getenv(name.c_str());
  if (!value) return "";
  std::string text;
  char* end = nullptr;
  errno = 0;
  long fd = strtol(value, &end, 10);
  struct stat st {};
  if (errno == 0 && end != value && *end == '\0' && fd > 2 && fd < INT_MAX &&
      fstat(static_cast<int>(fd), &st) == 0 && S_ISFIFO(st.st_mode)) {
    int d = static_cast<int>(fd);
    // The previous image wrote everything before it ran this one: never wait for more.
    int flags = fcntl(d, F_GETFL);
    if (flags >= 0) fcntl(d, F_SETFL, flags | O_NONBLOCK);
    char buf[512];
    ssize_t n;
    while (text.size() <= kMaxArg && (n = read(d, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    encWipe(buf, sizeof buf);
    close(d);
  }
  unsetenv(name.c_str());
  return text;
}

}  // namespace

int psKeepPwdArg(int argc, char** argv, psPwdArgMatch match, char** saved) {
  if (argc < 2 || !argv || !match) return 0;
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    size_t at = 0;
    if (!arg || !match(arg, &at)) continue;
    if (saved) {
      *saved = StrDup(arg);
      if (!*saved) return 0;
    }
    for (char* p = arg + at; *p; ++p) *p = ' ';
    return 1;
  }
  return 0;
}

int psRestorePwdArg(int argc, char** argv, const char* handover, psPwdArgMatch match) {
  if (!argv || !handover || !match) return 0;
  size_t len = strlen(handover), at = 0;
  if (!match(handover, &at)) return 0;
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    size_t argAt = 0;
    if (!arg || !match(arg, &argAt) || strlen(arg) != len || argAt != at || strncmp(arg, handover, at) != 0) continue;
    // Only the blanked argument of this run takes the text back.
    bool blank = true;
    for (size_t k = at; k < len; ++k)
      if (arg[k] != ' ') blank = false;
    if (!blank) continue;
    memcpy(arg, handover, len);
    return 1;
  }
  return 0;
}

void psPwdHandOver(int argc, char*** argvp, const char* prefix, psPwdArgMatch match) {
  char** argv = *argvp;
  const std::string name = varName(prefix);
  std::string handover = takeHandOver(name);
  if (!handover.empty()) {
    // The program reads the argument from a copy of the vector: the process's own
    // argument area, which the system shows, keeps its blanks.
    static std::vector<char*> own;
    static std::string kept;
    own.assign(argv, argv + argc);
    own.push_back(nullptr);
    for (int i = 1; i < argc; ++i) {
      if (!argv[i] || strlen(argv[i]) != handover.size()) continue;
      kept = argv[i];
      char* one[2] = {nullptr, kept.data()};
      if (psRestorePwdArg(2, one, handover.c_str(), match) == 1) {
        own[static_cast<size_t>(i)] = kept.data();
        *argvp = own.data();
        break;
      }
      wipe(kept);
    }
    wipe(handover);
    return;
  }
  char* saved = nullptr;
  if (psKeepPwdArg(argc, argv, match, &saved) != 1) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) == 0) {
    // Only the read end reaches the new image.
    int readEnd = fcntl(fds[0], F_DUPFD, 3);
    close(fds[0]);
    size_t len = strlen(saved);
    bool sent = readEnd >= 0 && write(fds[1], saved, len) == static_cast<ssize_t>(len);
    close(fds[1]);
    if (sent) {
      char value[16];
      snprintf(value, sizeof value, "%d", readEnd);
      setenv(name.c_str(), value, 1);
      // The running image itself: a first argument looked up through PATH could start
      // another program, which would be handed the password.
      execv("/proc/self/exe", argv);
      int err = errno;
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "execvp failed with rc_exec=%d: '%s'\n", -1, strerror(err));
      unsetenv(name.c_str());
    }
    if (readEnd >= 0) close(readEnd);
  }
  // This image goes on: the argument gets its text back (left blank, the command would
  // sign on without the password the user gave).
  psRestorePwdArg(argc, argv, saved, match);
  encWipe(saved, strlen(saved));
  zorFree(saved, trSrcFile, __LINE__);
}
