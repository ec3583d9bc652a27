// The line editor on a pseudo-terminal for TERM xterm, vt100 and linux: keys, insert and
// overtype, history; and the key decoder over the tables.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/opt/cledit.h"

namespace {

// Declared ahead of the arrow keys because they are built from it at start-up, in the order of
// declaration.
const std::string ESC = "\x1b";
const std::string kLeft = ESC + "[D", kRight = ESC + "[C", kUp = ESC + "[A", kDown = ESC + "[B";

// Reads the master until marker appears (or 5 s pass); all read so far.
bool readUntil(int fd, const std::string& marker, std::string* seen) {
  // The marker is searched in all of seen, so one that came with an earlier read is found at once.
  // A round that reads data counts too, which makes 500 rounds of at most 10 ms an upper bound.
  char buf[512];
  for (int i = 0; i < 500; ++i) {
    if (seen->find(marker) != std::string::npos) return true;
    struct pollfd p {fd, POLLIN, 0};
    if (poll(&p, 1, 10) == 1) {
      ssize_t n = read(fd, buf, sizeof buf);
      // On Linux a read from the master fails once the child has closed its side, so a child that
      // exits early ends the wait here.
      if (n <= 0) return false;
      seen->append(buf, static_cast<size_t>(n));
    }
  }
  return seen->find(marker) != std::string::npos;
}

// Waits up to about 2.5 s (500 times 5 ms) until the editor has left canonical mode, which the
// master can see. Keys written earlier would meet the terminal driver's own line editing, where 03
// raises SIGINT and 7F erases, and would not reach the editor.
bool waitRaw(int master) {
  for (int i = 0; i < 500; ++i) {
    struct termios t;
    if (tcgetattr(master, &t) == 0 && !(t.c_lflag & ICANON)) return true;
    usleep(5000);
  }
  return false;
}

// Runs the editor in a child on a pty for each chunk of keys; the lines it returned and
// the child's history report.
std::vector<std::string> editLines(const std::vector<std::string>& chunks, const char* term,
                                   const char* konsole = nullptr, std::string* history = nullptr, int size = 64,
                                   const char* locale = nullptr, unsigned short cols = 200,
                                   std::string* output = nullptr) {
  int master = -1;
  struct winsize ws {24, cols, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    if (term) setenv("TERM", term, 1);
    else unsetenv("TERM");
    if (konsole) setenv("KONSOLE_DCOP", konsole, 1);
    else unsetenv("KONSOLE_DCOP");
    unsetenv("COLORTERM");
    if (locale && !setlocale(LC_CTYPE, locale)) _exit(4);
    editorObj* e = nullptr;
    // The parent does not look at the exit codes 3 and 4; a child that leaves here is noticed by
    // its missing DONE marker.
    if (StartEditor(&e, 0) != 0 || e->off) _exit(3);
    for (size_t i = 0; i < chunks.size(); ++i) {
      // The number keeps this marker distinct from earlier ones still in seen. It is flushed by
      // hand because a stdout inherited from the test process may be fully buffered.
      printf("<READY %zu>\n", i);
      fflush(stdout);
      char buf[128];
      if (!Edit(e, buf, size, "> ")) break;
      printf("<LINE:%s>\n", buf);
      fflush(stdout);
    }
    std::string h[30];
    int n = edHistoryLines(e, h, 30);
    printf("<HIST %d", n);
    for (int i = 0; i < n; ++i) printf("|%s", h[i].c_str());
    printf(">\n<DONE>");
    fflush(stdout);
    EndEditor(e);
    _exit(0);
  }
  std::vector<std::string> lines;
  std::string seen;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (!readUntil(master, "<READY " + std::to_string(i) + ">", &seen) || !waitRaw(master)) break;
    // "|" separates keys that must arrive apart: keys that discard pending input.
    std::string c = chunks[i];
    bool ok = true;
    // Splits the chunk at the bars: "abc|X\n" sends abc, waits 100 ms, then sends X with the
    // newline. A short write ends the sending.
    for (size_t at = 0; at <= c.size() && ok;) {
      size_t bar = c.find('|', at);
      std::string keys = c.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
      ok = write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
      if (bar == std::string::npos) break;
      usleep(100000);
      at = bar + 1;
    }
    if (!ok) break;
  }
  if (!readUntil(master, "<DONE>", &seen)) {
    kill(pid, SIGKILL);
    ADD_FAILURE() << "the editor did not finish; its output: " << seen;
  }
  for (size_t at = seen.find("<LINE:"); at != std::string::npos; at = seen.find("<LINE:", at + 1)) {
    // The terminal turns the child's newline into CR LF, hence the three bytes searched for. If
    // they are missing, the rest of the output becomes the line.
    size_t end = seen.find(">\r\n", at);
    lines.push_back(seen.substr(at + 6, end - at - 6));
  }
  if (output) *output = seen;
  if (history) {
    size_t h = seen.find("<HIST ");
    *history = h == std::string::npos ? "" : seen.substr(h + 6, seen.find('>', h) - h - 6);
  }
  // Reaped before the master is closed: the child may still be in EndEditor after printing DONE,
  // and closing the master would hang up its terminal.
  waitpid(pid, nullptr, 0);
  close(master);
  return lines;
}

// The rows a terminal of cols columns shows for out: printable bytes, CR, LF, BS, BEL and
// ESC [ A; a character written in the last column wraps before the next one is written.
std::vector<std::string> screenOf(const std::string& out, int cols) {
  std::vector<std::string> rows(1);
  size_t r = 0;
  int c = 0;
  // Set once a character lands in the last column; the cursor stays there until the next one goes
  // to column 0 of the row below. With 10 columns the h of "> Xbcdefgh" sets it, and the i after
  // it opens the next row.
  bool wrap = false;
  for (size_t i = 0; i < out.size(); ++i) {
    const char ch = out[i];
    if (out.compare(i, 3, ESC + "[A") == 0) {
      if (r > 0) --r;
      wrap = false;
      i += 2;
    } else if (ch == '\r') {
      c = 0;
      wrap = false;
    } else if (ch == '\n') {
      ++r;
      wrap = false;
    } else if (ch == '\b') {
      if (c > 0 && !wrap) --c;
      wrap = false;
    } else if (static_cast<unsigned char>(ch) >= 32) {
      if (wrap) {
        ++r;
        c = 0;
        wrap = false;
      }
      if (r >= rows.size()) rows.resize(r + 1);
      if (rows[r].size() <= static_cast<size_t>(c)) rows[r].resize(static_cast<size_t>(c) + 1, ' ');
      rows[r][static_cast<size_t>(c)] = ch;
      if (c == cols - 1) wrap = true;
      else ++c;
    }
    if (r >= rows.size()) rows.resize(r + 1);
  }
  return rows;
}

// A line longer than the screen is wide: Home climbs back to its first row, the key
// after it lands there, and Enter leaves the cursor below the whole line.
TEST(Editor, WrappedLineRedrawsFromItsFirstRow) {
  std::string out;
  // Prompt and line take 2 + 15 = 17 columns, a row of 10 and one of 7. Typing overtypes at first,
  // so X replaces the a.
  auto lines = editLines({"abcdefghijklmno" + ESC + "[H|X\n"}, "vt100", nullptr, nullptr, 64, nullptr, 10, &out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Xbcdefghijklmno");
  const size_t from = out.find("<READY 0>\r\n");
  ASSERT_NE(from, std::string::npos) << out;
  // 11 is the length of the marker with its CR LF, so the replay begins with the prompt at column
  // 0.
  const std::vector<std::string> rows = screenOf(out.substr(from + 11), 10);
  ASSERT_GE(rows.size(), 3u) << out;
  EXPECT_EQ(rows[0], "> Xbcdefgh");
  EXPECT_EQ(rows[1], "ijklmno");
  // The child's own report wraps after 10 columns too; that it starts at the left edge of the
  // third row shows where Enter left the cursor.
  EXPECT_EQ(rows[2], "<LINE:Xbcd");
}

TEST(Editor, XtermKeysWithoutTermAndForLinux) {
  for (const char* term : {static_cast<const char*>(nullptr), "xterm", "linux"}) {
    // Two lefts put the cursor on c; 7F removes it and leaves the cursor on d, then 08 removes b.
    auto lines = editLines({"abcd" + kLeft + kLeft + "\x7f" + "\x08" + "\n"}, term);
    ASSERT_EQ(lines.size(), 1u) << (term ? term : "unset");
    EXPECT_EQ(lines[0], "ad") << "7F deletes under the cursor, 08 before it; TERM " << (term ? term : "unset");
  }
}

TEST(Editor, KdeXtermTakes7FAsBackSpace) {
  auto lines = editLines({"abc\x7f\n"}, "xterm", "1");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ab");
}

TEST(Editor, Vt100HomeThenOvertypeAndInsert) {
  auto lines = editLines({"hello" + ESC + "[H|J\n"}, "vt100");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Jello");
  // Three lefts put the cursor on the first l. Overtyping there would give helo; after the Insert
  // key the e goes in before it.
  lines = editLines({"hllo" + kLeft + kLeft + kLeft + ESC + "[2~|e\r"}, "xterm");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "hello") << "Insert switches to insert mode; CR ends the line";
}

TEST(Editor, WordMovement) {
  auto lines = editLines({"one two three" + std::string("\x0c") + "|X\n"}, "xterm");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "one two Xhree") << "Ctrl-L lands on the start of the word to the left";
  // Ctrl-R moves from column 0 to the start of the next word, column 4, where X overtypes the t.
  lines = editLines({"one two" + ESC + "[H|" + std::string("\x12") + "|X\n"}, "vt100");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "one Xwo");
}

TEST(Editor, HistoryKeepsRepeatsOnceAndWalksBack) {
  std::string hist;
  // The second "one" repeats the newest entry and is not stored. Up twice from "two" fetches
  // "one", which is stored again because the newest entry is then "two". In the last chunk the
  // Downs pass the newest entry, so z starts from an empty line. The report lists the newest
  // first.
  auto lines = editLines({"one\n", "one\n", "two\n", kUp + kUp + "\n", kUp + kDown + kDown + "z\n"}, "xterm", nullptr,
                         &hist);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "one");
  EXPECT_EQ(lines[4], "z") << "Down past the newest shows an empty line";
  EXPECT_EQ(hist, "4|z|one|two|one") << "two then one were typed again as new lines";
}

TEST(Editor, HistoryHoldsTwentyLines) {
  std::vector<std::string> chunks;
  for (int i = 0; i < 21; ++i) chunks.push_back("line" + std::to_string(i) + "\n");
  std::string hist;
  auto lines = editLines(chunks, "xterm", nullptr, &hist);
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(hist.substr(0, 3), "20|");
  EXPECT_EQ(hist.find("|line0|"), std::string::npos);
  EXPECT_EQ(hist.substr(hist.size() - 6), "|line1");
}

TEST(Editor, CtrlCQuitsAndFullLineRingsTheBell) {
  // No newline is needed: Ctrl-C ends the edit by itself, and Edit returns the text QUIT instead
  // of null.
  auto lines = editLines({"whatever\x03"}, "xterm");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "QUIT");
  // Size 6 leaves room for five characters and the terminator: f and g are refused, and Enter
  // still ends the line.
  lines = editLines({"abcdefg\n"}, "xterm", nullptr, nullptr, 6);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "abcde") << "a line of size-1 characters takes no more";
}

TEST(Editor, UnknownEscapeSequenceIsDropped) {
  // xyz goes out in the same write as the unknown sequence and is dropped with it. The newline
  // waits for the pause, since it could be dropped as well and the line would not end.
  auto lines = editLines({"ab" + ESC + "[Qxyz|\n", "c\n"}, "xterm");
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 2), "ab");
  EXPECT_EQ(lines[0].find("xyz"), std::string::npos) << lines[0];
}

TEST(Editor, MultibyteCharactersAreEditedWhole) {
  const char* utf8 = "de_DE.UTF-8";
  // The test process only probes the locale and goes back to C at once; the child sets it for
  // itself after the fork.
  if (!setlocale(LC_CTYPE, utf8)) GTEST_SKIP() << utf8 << " is not installed";
  setlocale(LC_CTYPE, "C");
  std::string hist;
  // The literal is split before b because b would be read as one more hex digit of the escape.
  auto lines = editLines({"a\xc3\xa4" "b" + kLeft + "\x08\n", "\xc3\xa4\xc3\xb6" + kLeft + "\x7f" "x\n", kUp + "\n"},
                         "xterm", nullptr, &hist, 64, utf8);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ab") << "BackSpace takes the whole two-byte character";
  EXPECT_EQ(lines[1], "\xc3\xa4x") << "Delete takes the character under the cursor";
  EXPECT_EQ(lines[2], "\xc3\xa4x") << "the history gives the line back whole";
  // Three characters fit the work line, but only one of them fits three bytes whole.
  lines = editLines({"\xc3\xa4\xc3\xb6\xc3\xbc\n"}, "xterm", nullptr, nullptr, 4, utf8);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "\xc3\xa4");
}

struct DecodeRow {
  const char* name;
  const char* term;
  // Carries its own length, so a row can hold a NUL byte.
  std::string bytes;
  int code;
  unsigned used;
};

class Decode : public ::testing::TestWithParam<DecodeRow> {};

// Calls the decoder directly, with no terminal. The count of used bytes matters as much as the
// code: the unfinished ESC [ 1 gives ED_ESC with one byte used, so [1 is left over, while the
// unknown ESC [ 2 ~ is used up whole for a single beep.
TEST_P(Decode, Key) {
  const DecodeRow& r = GetParam();
  const termDesc* t = edChooseTable(r.term, nullptr, nullptr);
  unsigned used = 0;
  int ctl = 0;
  int code = edDecodeKey(t, reinterpret_cast<const unsigned char*>(r.bytes.data()),
                         static_cast<unsigned>(r.bytes.size()), &used, &ctl, nullptr);
  EXPECT_EQ(code, r.code);
  EXPECT_EQ(used, r.used);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, Decode,
    ::testing::Values(DecodeRow{"xterm_up", "xterm", "\x1b[A", ED_UP, 3},
                      DecodeRow{"xterm_right_wins_over_ctrl_right", "xterm", "\x1b[C", ED_RIGHT, 3},
                      DecodeRow{"xterm_f1", "xterm", "\x1b[11~", ED_F1, 5},
                      DecodeRow{"xterm_tab", "xterm", "\t", ED_TAB_RIGHT, 1},
                      DecodeRow{"xterm_cr_is_enter", "xterm", "\r", ED_ENTER, 1},
                      DecodeRow{"xterm_plain", "xterm", "q", 'q', 1},
                      DecodeRow{"vt100_f3", "vt100", "\x1bOR", ED_F3, 3},
                      DecodeRow{"vt100_unknown", "vt100", "\x1b[2~", ED_BEEP, 4},
                      DecodeRow{"oxuterm_end", "oxuterm", "\x1b[146q", ED_END, 6},
                      DecodeRow{"ansi_term_tab_left", "ansi-term", "\x1b[Z", ED_TAB_LEFT, 3},
                      DecodeRow{"link220_delete", "link220", "\x1b[4~", ED_DELETE, 4},
                      DecodeRow{"dtterm_nul_is_home", "dtterm", std::string(1, '\0'), ED_HOME, 1},
                      DecodeRow{"lone_esc", "xterm", "\x1b", ED_ESC, 1},
                      DecodeRow{"incomplete_sequence", "xterm", "\x1b[1", ED_ESC, 1}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace

// An editor that is off only reads a plain line: the caller prints any prompt.
TEST(Editor, OffReadsAPlainLineWithoutThePrompt) {
  editorObj* e = nullptr;
  ASSERT_EQ(StartEditor(&e, 1), 0);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->off, 1);
  char in[] = "/tmp/zoreditinXXXXXX", out[] = "/tmp/zoreditoutXXXXXX";
  const int fi = mkstemp(in), fo = mkstemp(out);
  ASSERT_GE(fi, 0);
  ASSERT_GE(fo, 0);
  ASSERT_EQ(write(fi, "dir /x\n", 7), 7);
  lseek(fi, 0, SEEK_SET);
  // Output gtest has buffered must reach the real stdout before descriptor 1 is redirected, or it
  // would land in the file and count as a prompt. The flush after Edit does the reverse for
  // anything Edit printed.
  fflush(stdout);
  const int si = dup(0), so = dup(1);
  dup2(fi, 0);
  dup2(fo, 1);
  clearerr(stdin);
  char buf[64] = {};
  char* got = Edit(e, buf, sizeof buf, "zorc> ");
  fflush(stdout);
  dup2(si, 0);
  dup2(so, 1);
  close(si);
  close(so);
  clearerr(stdin);
  char shown[64] = {};
  lseek(fo, 0, SEEK_SET);
  const ssize_t n = read(fo, shown, sizeof shown - 1);
  close(fi);
  close(fo);
  unlink(in);
  unlink(out);
  EndEditor(e);
  EXPECT_EQ(got, buf);
  // Unlike a line from the active editor, this one keeps its newline.
  EXPECT_STREQ(buf, "dir /x\n");
  EXPECT_EQ(n, 0) << shown;
}
