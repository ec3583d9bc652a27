// Console services of the command-line client: prompts and checked answers.
#include "common/opt/clcutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/enc/crypto.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/unx/psproc.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/misc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

// Asks the user for answers and passwords and reports on the terminal. CheckResp takes the
// accepted letters from a catalogue message, then reads lines through ReadAnswer until one matches
// or the input has ended. Unless script input is switched on, the password reader opens the
// terminal itself, with an interrupt handler that reports through the flag below. clUtConsoleInit
// must run before clUtConsoleTerm, which writes back the modes kept in a shared static structure
// and does nothing unless they were saved.
volatile int intrupt = 0;
int clUtConsoleSuccess = 0;

namespace {
struct termios ttyStateSave;

void clcutilCatch(int) { intrupt = 1; }

// Builds the list shown after a wrong answer: "YN" becomes "Y, N", and a newline appears as the
// text of message 11292, or as "Enter" when there is none. The list is cut at 49 characters.
std::string validList(const char* resp) {
  std::string list;
  for (const char* r = resp; *r; ++r) {
    if (!list.empty()) list += ", ";
    if (*r == '\n') {
      char* t = nullptr;
      nlsprintf(&t, 11292);
      std::string s = t ? t : "Enter";
      if (t) zorFree(t, trSrcFile, __LINE__);
      while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
      list += s;
    } else {
      list += *r;
    }
  }
  if (list.size() > 49) list.resize(49);
  return list;
}
}  // namespace

// buf needs len + 1 bytes. When nothing can be read it becomes an empty string, so a caller needs
// clUtInputEnded to tell the end of input from a bare Enter.
void ReadAnswer(char* buf, unsigned len) {
  char line[81] = {};
  if (!fgets(line, sizeof line - 1, stdin)) line[0] = '\0';
  size_t n = strlen(line);
  // fgets is given 80, so a read that fills the line has 79 characters, the value of sizeof line -
  // 2; a shorter one without a newline is taken as the last line of the input.
  if (n && line[n - 1] == '\n') {
    line[--n] = '\0';
  } else if (n == sizeof line - 2) {
    // The rest of a long line is dropped: left unread it would answer the next prompt,
    // which may be a confirmation the user never saw.
    int c;
    while ((c = getchar()) != EOF && c != '\n') {
    }
  }
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  snprintf(buf, len + 1, "%s", p);
}

int Num2Int(const char* text, int* value) {
  if (!text || !*text) return 1;
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  // *end refuses trailing text such as "12x"; errno, cleared above, catches values outside the
  // range of long. On failure value is left as it was.
  if (*end || errno || v < 0 || v > 0x7fffffff) return 1;
  *value = static_cast<int>(v);
  return 0;
}

int clUtInputEnded() { return feof(stdin) || ferror(stdin) ? 1 : 0; }

int CheckResp(unsigned msgNum, char* freeText) {
  fflush(stdout);
  char resp[32] = {};
  if (nlresponse(msgNum, resp) != 0 || !resp[0]) return 0;
  for (char* r = resp; *r; ++r) *r = static_cast<char>(toupper(static_cast<unsigned char>(*r)));
  const std::string list = validList(resp);
  for (int tries = 0;; ++tries) {
    char answer[82] = {};
    if (clUtInputEnded()) {
      // At the end of input for good (or after a read error) the answer is empty; with
      // no empty response accepted, the prompt gives up instead of looping.
      if (!strchr(resp, '\n')) return 0;
    }
    ReadAnswer(answer, 81);
    // The first response that fits wins. With "YN", "n" gives 2; with "#", "12" gives -12. A "*"
    // takes whatever is left, even an empty line, so responses after it are not reached.
    for (int i = 0; resp[i]; ++i) {
      const char rc = resp[i];
      if (strlen(answer) == 1 && toupper(static_cast<unsigned char>(answer[0])) == rc) return i + 1;
      if (rc == '\n' && !answer[0]) return i + 1;
      if (rc == '*') {
        // freeText needs room for 80 bytes: an answer is at most 79 characters long.
        if (freeText) strcpy(freeText, answer);
        // The byte counts as signed: "A" gives 321, an empty answer 256, and byte 0xE9 gives 233.
        return static_cast<signed char>(answer[0]) + 256;
      }
      if (rc == '#' && isdigit(static_cast<unsigned char>(answer[0]))) {
        int v = 0;
        if (Num2Int(answer, &v) == 0) return -v;
        break;
      }
    }
    nlprintf(11165, list.c_str());
    if (clUtInputEnded() && !strchr(resp, '\n')) return 0;
  }
}

int PromptYN() {
  nlprintf(11166);
  fflush(stdout);
  return CheckResp(11166, nullptr) == 1 ? 1 : 0;
}

void ClearScrn() { psCmdExecute("clear", 1, nullptr, 0); }

int clUtIsStdoutRedirected() { return isatty(STDOUT_FILENO) ? 0 : 1; }
int clUtIsStdinRedirected() { return isatty(STDIN_FILENO) ? 0 : 1; }

int clUtUseFget() {
  const clientOptions* o = optionsP;
  if (o && !o->editor) return 1;
  return clUtIsStdinRedirected();
}

void clUtGetScreenSize(int* rows, int* cols) {
  if (!rows || !cols) return;
  struct stat out, ref;
  if (fstat(STDOUT_FILENO, &out) == 0 && (S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode))) {
    *rows = 23;
    *cols = 9999;
    return;
  }
  const char* refDev = TEST_REDIRECTTODEVNULL.on ? "/dev/null" : "/dev/console";
  // The device as well as the inode: a terminal under /dev/pts can carry the inode
  // number of the console on another file system, and would get 1024 columns.
  if (stat(refDev, &ref) == 0 && fstat(STDOUT_FILENO, &out) == 0 && out.st_ino == ref.st_ino &&
      out.st_dev == ref.st_dev) {
    *rows = 23;
    *cols = 1024;
    return;
  }
  *rows = 23;
  *cols = 79;
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    *rows = ws.ws_row;
    *cols = ws.ws_col;
  }
}

void clcGetScreenSize(int* rows, int* cols) { clUtGetScreenSize(rows, cols); }

// buf needs maxLen + 1 bytes, as the terminator comes on top.
int clUtReadPassword(char* buf, uint16_t maxLen, int upperCase) {
  if (!buf) return -1;
  if (TEST_ENABLE_SCRIPT_INPUT.on) {
    std::string line;
    int c;
    while ((c = getchar()) != EOF && c != '\n')
      if (line.size() < maxLen) line += static_cast<char>(c);
    memcpy(buf, line.c_str(), line.size() + 1);
    if (upperCase)
      for (char* p = buf; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    encWipe(&line[0], line.size());
    return 0;
  }
  fflush(stdout);
  int fd = open("/dev/tty", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Cleared before the handler goes in, so an interrupt from an earlier prompt does not end this
  // entry at once.
  intrupt = 0;
  struct sigaction sa {}, old{};
  sa.sa_handler = clcutilCatch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: the read ends at the interrupt
  sigaction(SIGINT, &sa, &old);
  struct termios saved, noecho;
  if (tcgetattr(fd, &saved) != 0) {
    sigaction(SIGINT, &old, nullptr);
    close(fd);
    return -1;
  }
  noecho = saved;
  noecho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // TCSAFLUSH also drops input typed before echo went off, so it does not become part of the
  // password.
  if (tcsetattr(fd, TCSAFLUSH, &noecho) != 0) {
    sigaction(SIGINT, &old, nullptr);
    close(fd);
    return -1;
  }
  unsigned n = 0;
  while (!intrupt) {
    char c;
    ssize_t r = read(fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || c == '\n') break;
    if (n < maxLen) buf[n++] = c;
  }
  buf[n] = '\0';
  int rc = tcsetattr(fd, TCSAFLUSH, &saved) == 0 ? 0 : -1;
  // The old action is back before the interrupt is raised again below, so that signal gets the
  // process's own handling and does not just set the flag.
  sigaction(SIGINT, &old, nullptr);
  close(fd);
  if (intrupt) {
    // An interrupted entry is no password: the characters typed so far are wiped so that
    // a caller going on after the interrupt does not send a partial password as the real one.
    encWipe(buf, n);
    buf[0] = '\0';
    raise(SIGINT);
  }
  if (upperCase)
    for (char* p = buf; *p; ++p)
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return rc;
}

void doBackSpace(uint8_t count, int erase) {
  for (unsigned i = 0; i < count; ++i) fputs(erase ? "\b \b" : "\b", stdout);
}

uint8_t putString(const char* text) {
  uint8_t n = 0;
  for (const char* p = text; p && *p; ++p, ++n) putchar(*p);
  return n;
}

void clUtConsoleInit() {
  clUtConsoleSuccess = 0;
  int fd = open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  if (tcgetattr(fd, &ttyStateSave) == 0) clUtConsoleSuccess = 1;
  close(fd);
}

void clUtConsoleTerm() {
  if (clUtConsoleSuccess != 1) return;
  int fd = open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  // Only the foreground process group does this: a background process that changes the terminal
  // modes would by default be stopped by SIGTTOU.
  if (tcgetpgrp(fd) == getpgrp()) tcsetattr(fd, TCSANOW, &ttyStateSave);
  close(fd);
}

void clUtCleanUp() {
  install_sig_handler(SIGINT, SIG_IGN);
  install_sig_handler(SIGQUIT, SIG_IGN);
  install_sig_handler(SIGTERM, SIG_IGN);
}

void clUtExit(int code) { exit(code); }
int clUtExitingNotification(int) { return 0; }
int clUtCanPrintInCleanUp() { return 1; }
