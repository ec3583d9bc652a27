// Console services on a real pseudo-terminal: passwords without echo, an interrupt that
// restores the terminal first, the window size; prompts against catalogue responses.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "common/nls/nlcat.h"
#include "common/opt/clcutil.h"
#include "common/opt/optstore.h"
#include "tests/common/opt/console_pty.h"

namespace {

// Output of the child until it ends (or 10 s pass).
std::string drain(int fd) {
  std::string out;
  char buf[512];
  for (int waited = 0; waited < 100;) {
    struct pollfd p {fd, POLLIN, 0};
    int r = poll(&p, 1, 100);
    if (r == 0) {
      ++waited;
      continue;
    }
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Waits until the child switched echo off on its terminal.
bool waitEchoOff(int master) {
  for (int i = 0; i < 500; ++i) {
    struct termios t;
    if (tcgetattr(master, &t) == 0 && !(t.c_lflag & ECHO)) return true;
    usleep(10000);
  }
  return false;
}

std::string hex(const char* s) {
  std::string h;
  char b[3];
  for (const char* p = s; *p; ++p) {
    snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(*p));
    h += b;
  }
  return h;
}

// Runs body in a child on a new pseudo-terminal; feed types into it once echo is off.
PtyRun onPty(const std::function<void()>& body, const std::string& feed, unsigned short rows = 0,
             unsigned short cols = 0) {
  int master = -1;
  struct winsize ws {rows, cols, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, rows ? &ws : nullptr);
  if (pid == 0) {
    body();
    fflush(stdout);
    _exit(0);
  }
  PtyRun r;
  if (pid < 0) return r;
  if (!feed.empty()) {
    if (waitEchoOff(master)) {
      if (write(master, feed.data(), feed.size()) != static_cast<ssize_t>(feed.size())) r.output = "<write failed>";
    } else {
      r.output = "<echo never off>";
    }
  }
  r.output += drain(master);
  waitpid(pid, &r.status, 0);
  close(master);
  return r;
}

void readAndReport(uint16_t max) {
  char buf[128];
  int rc = clUtReadPassword(buf, max, 0);
  struct termios t;
  tcgetattr(0, &t);
  printf("RC:%d GOT:%s ECHO:%d\n", rc, hex(buf).c_str(), (t.c_lflag & ECHO) ? 1 : 0);
}

TEST(Console, PasswordIsReadWithoutEcho) {
  PtyRun r = onPty([] { readAndReport(64); }, "s3cr3t-pw\n");
  EXPECT_EQ(r.output.find("s3cr3t-pw"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("RC:0 GOT:" + hex("s3cr3t-pw") + " ECHO:1"), std::string::npos) << r.output;
}

TEST(Console, LongPasswordLineKeepsTheFirst64) {
  const std::string line(70, 'p');
  PtyRun r = onPty([] { readAndReport(64); }, line + "\n");
  EXPECT_NE(r.output.find("GOT:" + hex(std::string(64, 'p').c_str()) + " "), std::string::npos) << r.output;
}

void onInterrupt(int) {
  struct termios t;
  tcgetattr(0, &t);
  char line[32];
  int n = snprintf(line, sizeof line, "INT-ECHO:%d\n", (t.c_lflag & ECHO) ? 1 : 0);
  (void)!write(1, line, static_cast<size_t>(n));
  _exit(7);
}

TEST(Console, InterruptRestoresTheTerminalFirst) {
  PtyRun r = onPty(
      [] {
        signal(SIGINT, onInterrupt);
        readAndReport(64);
      },
      "abc\x03");
  EXPECT_NE(r.output.find("INT-ECHO:1"), std::string::npos) << r.output;
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 7);
  EXPECT_EQ(r.output.find("abc"), std::string::npos);
}

TEST(Console, WindowSize) {
  PtyRun r = onPty(
      [] {
        int rows = 0, cols = 0;
        clUtGetScreenSize(&rows, &cols);
        printf("SIZE:%dx%d\n", rows, cols);
      },
      "", 40, 120);
  EXPECT_NE(r.output.find("SIZE:40x120"), std::string::npos) << r.output;
  // Standard output to a pipe: 23 by 9999.
  int p[2];
  ASSERT_EQ(0, pipe(p));
  int saved = dup(1);
  dup2(p[1], 1);
  int rows = 0, cols = 0;
  clUtGetScreenSize(&rows, &cols);
  dup2(saved, 1);
  close(saved);
  close(p[0]);
  close(p[1]);
  EXPECT_EQ(rows, 23);
  EXPECT_EQ(cols, 9999);
  EXPECT_EQ(clUtIsStdoutRedirected(), isatty(1) ? 0 : 1);
}

// Runs fn with standard input from text and standard output captured.
std::string withInput(const std::string& text, const std::function<int()>& fn, int* result) {
  char in[] = "/tmp/zorconsinXXXXXX", out[] = "/tmp/zorconsoutXXXXXX";
  int fi = mkstemp(in), fo = mkstemp(out);
  (void)!write(fi, text.data(), text.size());
  lseek(fi, 0, SEEK_SET);
  fflush(stdout);
  int si = dup(0), so = dup(1);
  dup2(fi, 0);
  dup2(fo, 1);
  clearerr(stdin);
  *result = fn();
  fflush(stdout);
  dup2(si, 0);
  dup2(so, 1);
  close(si);
  close(so);
  clearerr(stdin);
  std::string s;
  lseek(fo, 0, SEEK_SET);
  char b[512];
  ssize_t n;
  while ((n = read(fo, b, sizeof b)) > 0) s.append(b, static_cast<size_t>(n));
  close(fi);
  close(fo);
  unlink(in);
  unlink(out);
  return s;
}

class Prompts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getNlsGlobalObjectHandle()) newDefaultNlsGlobalObject();
    ASSERT_EQ(0, nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, nullptr, "zorclientV3.cat"));
  }
};

TEST_F(Prompts, YesNoAnswers) {
  struct Row {
    const char* name;
    const char* input;
    int want;
    bool complained;
  } const rows[] = {
      {"lower_y", "y\n", 1, false}, {"upper_n", "N\n", 2, false}, {"word_yes_then_y", "yes\ny\n", 1, true},
      {"end_of_input_once_refused_then_none", "", 0, true},
  };
  for (const Row& r : rows) {
    int got = -99;
    std::string out = withInput(r.input, [] { return CheckResp(11166, nullptr); }, &got);
    EXPECT_EQ(got, r.want) << r.name;
    EXPECT_EQ(out.find("Y, N") != std::string::npos, r.complained) << r.name << ": " << out;
  }
  int yn = -1;
  withInput("y\n", [] { return PromptYN(); }, &yn);
  EXPECT_EQ(yn, 1);
}

TEST_F(Prompts, FreeTextAnswer) {
  int got = 0;
  char text[100] = {};
  withInput("  2.1 topic\n", [&] { return CheckResp(11162, text); }, &got);
  EXPECT_EQ(got, '2' + 256);
  EXPECT_STREQ(text, "2.1 topic");
  withInput("f\n", [&] { return CheckResp(11162, text); }, &got);
  EXPECT_EQ(got, 2);
}

TEST(Answers, Num2Int) {
  int v = -1;
  EXPECT_EQ(0, Num2Int("12", &v));
  EXPECT_EQ(v, 12);
  EXPECT_EQ(1, Num2Int("12x", &v));
  EXPECT_EQ(1, Num2Int("", &v));
  EXPECT_EQ(1, Num2Int("-3", &v));
}

// The line-reading choice for each EDITOR setting, printed by the child.
void reportUseFget() {
  clientOptions* saved = optionsP;
  clientOptions o(ctCLBackup);
  optionsP = &o;
  o.editor = 1;
  printf("ON:%d ", clUtUseFget());
  o.editor = 0;
  printf("OFF:%d\n", clUtUseFget());
  optionsP = saved;
}

TEST(Console, LinesAreReadPlainlyWhenTheEditorIsOffOrInputIsNoTerminal) {
  PtyRun r = onPty(reportUseFget, "");
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.output;
  EXPECT_NE(r.output.find("ON:0 OFF:1"), std::string::npos) << "on a terminal: " << r.output;
  const std::string plain = capturedWithInput("", reportUseFget);
  EXPECT_NE(plain.find("ON:1 OFF:1"), std::string::npos) << "from a file: " << plain;
}

}  // namespace
