// The command-line editor: raw terminal input with movement, editing and history.
#include "common/opt/cledit.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "common/opt/clcutil.h"
#include "common/ut/base/rc.h"

namespace {

// Edits one input line on the terminal, key by key, with history. StartEditor chooses a key table
// for the terminal type and saves the terminal modes. While the editor is on, each Edit call
// switches to raw mode, reads a key's bytes through readSequence and edDecodeKey, applies the key
// to text and screen through Line, and restores the modes before it returns. Cursor, line end,
// prompt and history are kept in the editorObj, which the calls share until EndEditor frees it.
// When the editor is off, Edit is a plain fgets.
#define K(code, name, ...) {code, {__VA_ARGS__}, static_cast<uint8_t>(sizeof((unsigned char[]){__VA_ARGS__})), name}
#define K0(code, name) {code, {0}, 0, name}
#define E 0x1B

// Rows with equal bytes are decoded as the first of them: byte 9 gives Tab right here and ESC [ C
// gives Right arrow, so the Tab left and Ctrl right rows of this table are not reached.
const termKey kXterm[] = {
    K(3, "Ctrl-C", 3), K(4, "Ctrl-D", 4), K(7, "Beep", 7), K(8, "BackSpace", 8), K(9, "Tab right", 9),
    K(90, "Tab left", 9), K(10, "Enter key", 10), K(12, "Ctrl-L", 12), K(13, "Enter key 2", 13),
    K(18, "Ctrl-R", 18), K(26, "Ctrl-Z", 26), K(27, "Esc", E), K(72, "Home", E, '[', 0), K(52, "End", E, '[', 0),
    K(59, "F1", E, '[', '1', '1', '~'), K(61, "F3", E, '[', '1', '3', '~'), K(51, "Insert", E, '[', '2', '~'),
    K(65, "Up arrow", E, '[', 'A'), K(66, "Down arrow", E, '[', 'B'), K(67, "Right arrow", E, '[', 'C'),
    K(54, "Ctrl right", E, '[', 'C'), K(68, "Left arrow", E, '[', 'D'), K(53, "Ctrl left", E, '[', 'D'),
    K(80, "Delete", 0x7F), K(147, "Ctrl delete", 0x7F)};
const termKey kXtermKde[] = {
    K(3, "Ctrl-C", 3), K(4, "Ctrl-D", 4), K(7, "Beep", 7), K(9, "Tab right", 9), K(90, "Tab left", 9),
    K(10, "Enter key", 10), K(12, "Ctrl-L", 12), K(13, "Enter key 2", 13), K(18, "Ctrl-R", 18),
    K(26, "Ctrl-Z", 26), K(27, "Esc", E), K(59, "F1", E, '[', '1', '1', '~'), K(61, "F3", E, '[', '1', '3', '~'),
    K(51, "Insert", E, '[', '2', '~'), K(80, "Delete", E, '[', '3'), K(147, "Ctrl delete", E, '[', '3'),
    K(65, "Up arrow", E, '[', 'A'), K(66, "Down arrow", E, '[', 'B'), K(67, "Right arrow", E, '[', 'C'),
    K(54, "Ctrl right", E, '[', 'C'), K(68, "Left arrow", E, '[', 'D'), K(53, "Ctrl left", E, '[', 'D'),
    K(52, "End", E, '[', 'F'), K(72, "Home", E, '[', 'H'), K(8, "BackSpace", 0x7F)};
const termKey kOxuterm[] = {
    K(3, "Ctrl-C", 3), K(4, "Ctrl-D", 4), K(7, "Beep", 7), K(8, "BackSpace", 8), K(9, "Tab right", 9),
    K(10, "Enter key", 10), K(12, "Ctrl-L", 12), K(13, "Enter key 2", 13), K(18, "Ctrl-R", 18),
    K(26, "Ctrl-Z", 26), K(27, "Esc", E), K(59, "F1", E, '[', '0', '0', '1', 'q'),
    K(61, "F3", E, '[', '0', '0', '3', 'q'), K(51, "Insert", E, '[', '1', '3', '9', 'q'),
    K(147, "Ctrl delete", E, '[', '1', '4', '2', 'q'), K(52, "End", E, '[', '1', '4', '6', 'q'),
    K(53, "Ctrl left", E, '[', '1', '5', '9', 'q'), K(54, "Ctrl right", E, '[', '1', '6', '8', 'q'),
    K(65, "Up arrow", E, '[', 'A'), K(66, "Down arrow", E, '[', 'B'), K(67, "Right arrow", E, '[', 'C'),
    K(68, "Left arrow", E, '[', 'D'), K(72, "Home", E, '[', 'H'), K(80, "Delete", E, '[', 'P'),
    K(90, "Tab left", E, '[', 'Z')};
const termKey kDtterm[] = {
    K0(72, "Home"), K0(52, "End"), K(3, "Ctrl-C", 3), K(4, "Ctrl-D", 4), K(7, "Beep", 7), K(8, "BackSpace", 8),
    K(9, "Tab right", 9), K(10, "Enter key", 10), K(12, "Ctrl-L", 12), K(13, "Enter key 2", 13),
    K(18, "Ctrl-R", 18), K(26, "Ctrl-Z", 26), K(27, "Esc", E), K(59, "F1", E, '[', '1', '1', '~'),
    K(61, "F3", E, '[', '1', '3', '~'), K(51, "Insert", E, '[', '2', '~'), K(80, "Delete", E, '[', '3', '~'),
    K(147, "Ctrl delete", E, '[', '3', '~'), K(65, "Up arrow", E, '[', 'A'), K(66, "Down arrow", E, '[', 'B'),
    K(67, "Right arrow", E, '[', 'C'), K(54, "Ctrl right", E, '[', 'C'), K(68, "Left arrow", E, '[', 'D'),
    K(53, "Ctrl left", E, '[', 'D'), K(90, "Tab left", E, '[', 'Z')};
const termKey kIrisAnsi[] = {
    K0(72, "Home"), K0(52, "End"), K(3, "Ctrl-C", 3), K(4, "Ctrl-D", 4), K(7, "Beep", 7), K(8, "BackSpace", 8),
    K(9, "Tab right", 9), K(10, "Enter key", 10), K(12, "Ctrl-L", 12), K(13, "Enter key 2", 13),
    K(18, "Ctrl-R", 18), K(26, "Ctrl-Z", 26), K(27, "Esc", E), K(59, "F1", E, '[', '0', '0', '1', 'q'),
    K(61, "F3", E, '[', '0', '0', '3', 'q'), K(51, "Insert", E, '[', '1', '3', '9', 'q'),
    K(147, "Ctrl delete", E, '[', '1', '4', '2', 'q'), K(53, "Ctrl left", E, '[', '1', '5', '9', 'q'),
    K(54, "Ctrl right", E, '[', '1', '6', '8', 'q'), K(65, "Up arrow", E, '[', 'A'),
    K(66, "Down arrow", E, '[', 'B'), K(67, "Right arrow", E, '[', 'C'), K(68, "Left arrow", E, '[', 'D'),
    K(90, "Tab left", E, '[', 'Z'), K(80, "Delete", 0x7F)};
const termKey kAnsiTerm[] = {
    K(3, "Ctrl-C", 3), K(4, "Ctrl-D", 4), K(7, "Beep", 7), K(8, "BackSpace", 8), K(9, "Tab right", 9),
    K(10, "Enter key", 10), K(12, "Ctrl-L", 12), K(13, "Enter key 2", 13), K(18, "Ctrl-R", 18),
    K(26, "Ctrl-Z", 26), K(27, "Esc", E), K(51, "Insert", E, '[', 'L'), K(59, "F1", E, '[', 'M'),
    K(61, "F3", E, '[', 'O'), K(65, "Up arrow", E, '[', 'A'), K(66, "Down arrow", E, '[', 'B'),
    K(67, "Right arrow", E, '[', 'C'), K(54, "Ctrl right", E, '[', 'C'), K(68, "Left arrow", E, '[', 'D'),
    K(53, "Ctrl left", E, '[', 'D'), K(52, "End", E, '[', 'F'), K(72, "Home", E, '[', 'H'),
    K(90, "Tab left", E, '[', 'Z')};
const termKey kVt100[] = {
    K(3, "Ctrl-C", 3), K(4, "Ctrl-D", 4), K(7, "Beep", 7), K(8, "BackSpace", 8), K(9, "Tab right", 9),
    K(10, "Enter key", 10), K(12, "Ctrl-L", 12), K(13, "Enter key 2", 13), K(18, "Ctrl-R", 18),
    K(26, "Ctrl-Z", 26), K(27, "Esc", E), K(59, "F1", E, 'O', 'P'), K(61, "F3", E, 'O', 'R'),
    K(65, "Up arrow", E, '[', 'A'), K(66, "Down arrow", E, '[', 'B'), K(67, "Right arrow", E, '[', 'C'),
    K(68, "Left arrow", E, '[', 'D'), K(72, "Home", E, '[', 'H')};
const termKey kLink220[] = {
    K(3, "Ctrl-C", 3), K(4, "Ctrl-D", 4), K(7, "Beep", 7), K(8, "BackSpace", 8), K(9, "Tab right", 9),
    K(10, "Enter key", 10), K(12, "Ctrl-L", 12), K(13, "Enter key 2", 13), K(18, "Ctrl-R", 18),
    K(26, "Ctrl-Z", 26), K(27, "Esc", E), K(59, "F1", E, 'O', 'P'), K(61, "F3", E, 'O', 'R'),
    K(51, "Insert", E, '[', '1', '~'), K(72, "Home", E, '[', '2', '~'), K(80, "Delete", E, '[', '4', '~'),
    K(147, "Ctrl delete", E, '[', '4', '~'), K(52, "End", E, '[', '5', '~'), K(65, "Up arrow", E, '[', 'A'),
    K(66, "Down arrow", E, '[', 'B'), K(67, "Right arrow", E, '[', 'C'), K(54, "Ctrl right", E, '[', 'C'),
    K(68, "Left arrow", E, '[', 'D'), K(53, "Ctrl left", E, '[', 'D')};

#define T(n, a) {n, a, sizeof a / sizeof a[0]}
// The order matters: edChooseTable takes rows 0 and 1 for the xterm names and finds the others at
// their place in its name list plus 2.
const termDesc kTables[] = {T("xtermDesc", kXterm),       T("xtermKDEDesc", kXtermKde), T("oxutermDesc", kOxuterm),
                            T("dttermDesc", kDtterm),     T("irisAnsiDesc", kIrisAnsi), T("ansiTermDesc", kAnsiTerm),
                            T("vt100Desc", kVt100),       T("link220Desc", kLink220)};
static_assert(sizeof kXterm / sizeof kXterm[0] == 25 && sizeof kVt100 / sizeof kVt100[0] == 18 &&
                  sizeof kAnsiTerm / sizeof kAnsiTerm[0] == 23 && sizeof kLink220 / sizeof kLink220[0] == 24,
              "row counts of the key tables");

}  // namespace

// A doubly linked list from the oldest entry to the newest. It ends in a node without a line, and
// every node before that holds one, so walks over stored lines start at that last node's older
// neighbour.
struct edHistory {
  std::wstring* line;  // null in the newest node
  edHistory* newer;
  edHistory* older;
};

// Under the xterm names, a non-null konsoleDcop, whatever its value, or a colorTerm of
// gnome-terminal selects the KDE table. Unknown names and a null term fall back to plain xterm, so
// the result is not null.
const termDesc* edChooseTable(const char* term, const char* konsoleDcop, const char* colorTerm) {
  const std::string t = term ? term : "";
  if (t == "xterm" || t == "xterm-color")
    return (konsoleDcop || (colorTerm && !strcmp(colorTerm, "gnome-terminal"))) ? &kTables[1] : &kTables[0];
  static const char* const kNames[] = {"oxuterm", "dtterm", "iris-ansi", "ansi-term", "vt100", "link220"};
  for (int i = 0; i < 6; ++i)
    if (t == kNames[i]) return &kTables[i + 2];
  return &kTables[0];
}

// Decodes one key from the len bytes at b, which must hold at least one. control tells a key code
// from a plain byte of the same value; incomplete, which may be null, tells that the bytes so far
// only begin a longer sequence.
int edDecodeKey(const termDesc* table, const unsigned char* b, unsigned len, unsigned* used, int* control,
                bool* incomplete) {
  *used = 1;
  *control = 0;
  if (incomplete) *incomplete = false;
  const unsigned char c = b[0];
  if (c == E && len > 1) {
    unsigned row = 0;
    for (unsigned n = 2; n <= len && n <= 10; ++n) {
      // The search need not go back to earlier rows: a row that matches n bytes also matched n -
      // 1. For ESC [ A on xterm, two bytes stop at Home, and the third moves on to Up arrow, whose
      // length 3 ends the search with code 65.
      while (row < table->count &&
             (table->keys[row].len < n || table->keys[row].seq[0] != E || memcmp(table->keys[row].seq, b, n) != 0))
        ++row;
      if (row >= table->count) {
        *used = len;  // the pending input is dropped
        *control = 1;
        return ED_BEEP;
      }
      if (table->keys[row].len == n) {
        *used = n;
        *control = 1;
        const int code = table->keys[row].code;
        return code == ED_ENTER2 ? ED_ENTER : code;
      }
    }
    // The bytes ran out inside a known sequence, so the caller may read more and decode again from
    // the start.
    if (incomplete) *incomplete = true;
    *control = 1;
    return ED_ESC;
  }
  if (c <= 26 || c == 0x7F || c == E) {
    for (unsigned r = 0; r < table->count; ++r) {
      const termKey& k = table->keys[r];
      // Only the first byte is compared here, so a lone escape byte finds the Esc row because that
      // row comes before the longer escape sequences in every table.
      if ((k.len == 0 && c == 0) || (k.len > 0 && k.seq[0] == c)) {
        *control = 1;
        return k.code == ED_ENTER2 ? ED_ENTER : k.code;
      }
    }
  }
  return c;
}

namespace {

bool waiting(int fd, int ms) {
  struct pollfd p {fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1 && (p.revents & POLLIN);
}

void discardPending(int fd) {
  unsigned char b[64];
  while (waiting(fd, 0) && read(fd, b, sizeof b) > 0) {
  }
}

void bell() { fputc('\a', stdout); }

// Wide text in the locale's multibyte form, at most limit bytes of whole characters; a
// character that does not convert becomes '?'.
std::string narrow(const std::wstring& w, size_t limit = SIZE_MAX) {
  std::string out;
  mbstate_t st{};
  char mb[MB_LEN_MAX];
  for (wchar_t c : w) {
    size_t n = wcrtomb(mb, c, &st);
    if (n == static_cast<size_t>(-1)) {
      st = mbstate_t{};
      mb[0] = '?';
      n = 1;
    }
    if (out.size() + n > limit) break;
    out.append(mb, n);
  }
  return out;
}

void putWide(wchar_t c) {
  char mb[MB_LEN_MAX];
  mbstate_t st{};
  size_t n = wcrtomb(mb, c, &st);
  if (n == static_cast<size_t>(-1)) fputc('?', stdout);
  else fwrite(mb, 1, n, stdout);
}

// The line being edited, padded with blanks so that work keeps exactly size characters. Cursor and
// end are the editor object's; both stay at or below size - 1, so work[cursor] can be read even at
// the line's end, where it is a blank.
class Line {
 public:
  Line(editorObj* e, int size) : ed(e), size(size), work(static_cast<size_t>(size), L' ') {}
  // Redraws the line from its first screen row, reached from the screen cursor at index
  // from; columns an old end of oldEnd left are blanked, and the cursor is put back by
  // writing the line up to it again (a backspace does not climb to an earlier row).
  void redraw(int oldEnd, int from) {
    toFirstRow(from);
    fputs(ed->prompt.c_str(), stdout);
    for (int i = 0; i < ed->end; ++i) putWide(work[static_cast<size_t>(i)]);
    for (int i = ed->end; i < oldEnd; ++i) fputc(' ', stdout);
    // Where the screen cursor now stands or stood furthest right. After a backspace at the end of
    // five characters, four are written and one blank, so it is at 5 and the line is written again
    // up to 4.
    const int last = oldEnd > ed->end ? oldEnd : ed->end;
    if (last == ed->cursor) return;
    toFirstRow(last);
    fputs(ed->prompt.c_str(), stdout);
    for (int i = 0; i < ed->cursor; ++i) putWide(work[static_cast<size_t>(i)]);
  }
  void set(const std::wstring& s, int from) {
    const int old = ed->end;
    std::fill(work.begin(), work.end(), L' ');
    const int n = static_cast<int>(s.size()) < size - 1 ? static_cast<int>(s.size()) : size - 1;
    std::copy(s.begin(), s.begin() + n, work.begin());
    ed->end = ed->cursor = n;
    redraw(old, from);
  }
  std::wstring text() const { return work.substr(0, static_cast<size_t>(ed->end)); }
  void echo(int at) { putWide(work[static_cast<size_t>(at)]); }
  // From inside a word this goes to the start of the word before it, not of its own: in "ab cd"
  // index 4 leads to 0, while the line's end, 5, leads to 3.
  void wordLeft() {
    int& c = ed->cursor;
    if (c > 0 && work[c] != L' ') {
      while (c > 0 && work[c] != L' ') --c;
      if (c == 0) return;
    }
    while (c > 0 && work[c] == L' ') --c;
    while (c > 0 && work[c - 1] != L' ') --c;
  }
  // From a word this goes to the start of the next; from a blank it passes the next word as well.
  // In "ab cd", 0 leads to 3, and 2 leads to the end, 5.
  void wordRight() {
    int& c = ed->cursor;
    if (work[c] == L' ')
      while (c < ed->end && work[c] == L' ') ++c;
    while (c < ed->end && work[c] != L' ') ++c;
    while (c < ed->end && work[c] == L' ') ++c;
  }
  editorObj* ed;
  int size;
  std::wstring work;

 private:
  // Up one row for every full screen width before index at, then to the row's start.
  void toFirstRow(int at) const {
    // With a width of 80 and a 5-column prompt, index 160 is column 165, so the cursor climbs 2
    // rows.
    const int col = promptColumns() + at;
    for (int up = ed->width > 0 ? col / ed->width : 0; up > 0; --up) fputs("\x1b[A", stdout);
    fputc('\r', stdout);
  }
  // Screen columns of the prompt: its characters (one column each), plus one on oxuterm.
  int promptColumns() const {
    size_t n = mbstowcs(nullptr, ed->prompt.c_str(), 0);
    int cols = n == static_cast<size_t>(-1) ? static_cast<int>(ed->prompt.size()) : static_cast<int>(n);
    const char* term = getenv("TERM");
    return cols + (term && !strcmp(term, "oxuterm") ? 1 : 0);
  }
};

// Reads the rest of a multibyte character whose first byte is lead; the byte itself
// when the sequence does not convert.
wchar_t readWide(int fd, unsigned char lead) {
  char mb[MB_LEN_MAX];
  size_t n = 0;
  mb[n++] = static_cast<char>(lead);
  mbstate_t st{};
  for (;;) {
    wchar_t c = 0;
    // Each round converts all bytes from the start with a copy of the initial state; the state
    // left by an incomplete attempt would count the same bytes twice.
    mbstate_t probe = st;
    size_t r = mbrtowc(&c, mb, n, &probe);
    if (r != static_cast<size_t>(-2)) return r == static_cast<size_t>(-1) ? static_cast<wchar_t>(lead) : c;
    // A character cut off in the input must not block the editor, so each further byte has 50 ms
    // to arrive.
    if (n >= sizeof mb || !waiting(fd, 50) || read(fd, mb + n, 1) != 1) return static_cast<wchar_t>(lead);
    ++n;
  }
}

void freeHistory(editorObj* e) {
  for (edHistory* h = e->oldest; h;) {
    edHistory* n = h->newer;
    delete h->line;
    delete h;
    h = n;
  }
  e->oldest = e->current = nullptr;
  e->count = 0;
}

// The empty newest node takes the line and a new empty node follows it. A line equal to the one
// stored just before is not added again.
void addHistory(editorObj* e, const std::wstring& line) {
  edHistory* newest = e->oldest;
  while (newest && newest->newer) newest = newest->newer;
  if (!newest) return;
  if (newest->older && newest->older->line && *newest->older->line == line) return;
  newest->line = new (std::nothrow) std::wstring(line);
  auto* fresh = new (std::nothrow) edHistory{nullptr, nullptr, newest};
  if (!newest->line || !fresh) {
    // No memory for the line: the history starts again from its empty newest node.
    delete fresh;
    freeHistory(e);
    e->oldest = e->current = new (std::nothrow) edHistory{nullptr, nullptr, nullptr};
    return;
  }
  newest->newer = fresh;
  // Beyond the limit the oldest line goes; the new oldest node must lose its link to it, or walks
  // back would reach freed memory.
  if (++e->count > e->limit) {
    edHistory* o = e->oldest;
    e->oldest = o->newer;
    e->oldest->older = nullptr;
    delete o->line;
    delete o;
    --e->count;
  }
}

}  // namespace

// Sets *editor before the checks, so a return of 0 leaves a usable object even when the editor is
// off. The terminal's modes do not change here: the raw ones are only prepared, and Edit sets them
// for each line.
int StartEditor(editorObj** editor, int plain) {
  auto* e = new (std::nothrow) editorObj();
  if (!e) return RC_NO_MEMORY;
  *editor = e;
  e->fd = 0;
  if (plain || !isatty(0) || tcgetattr(0, &e->savedIn) != 0 || tcgetattr(1, &e->savedOut) != 0) {
    e->off = 1;
    return 0;
  }
  // Edit reads the descriptor directly, so stdio must not take bytes ahead into a buffer where
  // Edit would miss them.
  setvbuf(stdin, nullptr, _IONBF, 0);
  e->saved = 1;
  e->raw = e->savedIn;
  // Signal keys reach the editor as keys: Ctrl-C ends the line with QUIT, Ctrl-Z stops
  // the job through the editor.
  e->raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  e->raw.c_cc[VMIN] = 1;
  e->raw.c_cc[VTIME] = 0;
  e->table = edChooseTable(getenv("TERM"), getenv("KONSOLE_DCOP"), getenv("COLORTERM"));
  e->oldest = new (std::nothrow) edHistory{nullptr, nullptr, nullptr};
  if (!e->oldest) {
    e->off = 1;
    return 0;
  }
  e->current = e->oldest;
  return 0;
}

namespace {

// After an escape byte, the rest of its key's sequence as far as it comes (at most 10
// bytes in all); the bytes in b.
unsigned readSequence(editorObj* e, unsigned char* b) {
  unsigned len = 1;
  if (b[0] != E) return len;
  // A pressed Esc key sends the escape byte alone, so the wait for a second byte ends after 800
  // ms. Bytes after the second must already be there.
  if (!waiting(e->fd, 0)) waiting(e->fd, 800);
  while (len < 10 && waiting(e->fd, 0)) {
    if (read(e->fd, b + len, 1) != 1) break;
    ++len;
    unsigned used = 0;
    int ctl = 0;
    bool inc = false;
    int k = edDecodeKey(e->table, b, len, &used, &ctl, &inc);
    // Stops as soon as the bytes are a whole key or fit none, so bytes of the next key stay
    // unread.
    if (!inc || k != ED_ESC) break;
  }
  return len;
}

}  // namespace

// Returns buf, with "QUIT" after Ctrl-C and a single escape byte after Esc or F3. An edited line
// has no newline, but with the editor off it keeps the one fgets stores. size counts the
// terminator.
char* Edit(editorObj* e, char* buf, int size, const char* prompt) {
  if (!e || !buf || size < 1) return nullptr;
  if (e->off) return fgets(buf, size, stdin);
  int rows = 0;
  clUtGetScreenSize(&rows, &e->width);
  e->prompt = prompt ? prompt : "";
  e->maxLen = size;
  e->cursor = e->end = 0;
  Line line(e, size);
  tcsetattr(0, TCSANOW, &e->raw);
  fputs(e->prompt.c_str(), stdout);
  fflush(stdout);
  // Each call begins in overtype mode; the Insert key switches it.
  bool insert = false, done = false, quit = false, escLine = false;
  edHistory* hist = nullptr;  // the entry shown, null for the line being typed
  while (!done) {
    fflush(stdout);
    unsigned char b[16];
    ssize_t r = read(e->fd, b, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // end of input ends the call
    const unsigned len = readSequence(e, b);
    unsigned used = 0;
    int ctl = 0;
    bool inc = false;
    int key = edDecodeKey(e->table, b, len, &used, &ctl, &inc);
    if (key == ED_BEEP && len > 1) discardPending(e->fd);
    if (key == ED_CTRL_Z && ctl) raise(SIGTSTP);
    // The screen still shows the state before the key, so redraw needs the old end and cursor to
    // find the first row and blank what is left over.
    const int old = e->end, from = e->cursor;
    // Key codes overlap with characters: Up arrow is 65 and so is the letter A, which arrives with
    // ctl 0 and goes to the -1 case as text.
    switch (ctl ? key : -1) {
      case ED_CTRL_C: quit = true; done = true; break;
      case ED_CTRL_D:
      case ED_CTRL_DELETE:
        discardPending(e->fd);
        for (int i = e->cursor; i < e->end; ++i) line.work[i] = L' ';
        e->end = e->cursor;
        line.redraw(old, from);
        break;
      case ED_BACKSPACE:
        if (e->cursor > 0) {
          line.work.erase(static_cast<size_t>(e->cursor - 1), 1);
          line.work.push_back(L' ');
          --e->cursor;
          --e->end;
          line.redraw(old, from);
        }
        break;
      case ED_TAB_RIGHT:
        for (int i = 0; i < 5 && e->cursor < e->end; ++i) line.echo(e->cursor++);
        break;
      case ED_ENTER: done = true; break;
      case ED_CTRL_L:
      case ED_CTRL_LEFT: discardPending(e->fd); line.wordLeft(); line.redraw(old, from); break;
      case ED_CTRL_R:
      case ED_CTRL_RIGHT: discardPending(e->fd); line.wordRight(); line.redraw(old, from); break;
      case ED_INSERT: discardPending(e->fd); insert = !insert; break;
      case ED_END: discardPending(e->fd); e->cursor = e->end; line.redraw(old, from); break;
      case ED_F3: escLine = true; done = true; break;
      case ED_UP: {
        edHistory* newest = e->oldest;
        while (newest->newer) newest = newest->newer;
        // The first Up starts at the node before the empty newest one. The typed line is not kept:
        // set replaces it, and Down past the last entry shows an empty line.
        edHistory* next = hist ? hist->older : newest->older;
        if (!next) bell();
        else {
          hist = next;
          line.set(*hist->line, from);
        }
        break;
      }
      case ED_DOWN:
        if (!hist) bell();
        else {
          hist = hist->newer;
          if (hist && !hist->line) hist = nullptr;
          line.set(hist ? *hist->line : std::wstring(), from);
        }
        break;
      case ED_RIGHT:
        if (e->cursor < e->end) line.echo(e->cursor++);
        break;
      case ED_LEFT:
        if (e->cursor > 0) {
          --e->cursor;
          fputc('\b', stdout);
        }
        break;
      case ED_HOME: discardPending(e->fd); e->cursor = 0; line.redraw(old, from); break;
      case ED_DELETE:
        if (e->cursor < e->end) {
          line.work.erase(static_cast<size_t>(e->cursor), 1);
          line.work.push_back(L' ');
          --e->end;
          line.redraw(old, from);
        }
        break;
      case ED_TAB_LEFT:
        e->cursor = e->cursor > 5 ? e->cursor - 5 : 0;
        line.redraw(old, from);
        break;
      case ED_ESC:
        // A sequence that stopped halfway is ignored; only an escape byte on its own ends the
        // line.
        if (!inc) {
          escLine = true;
          done = true;
        }
        break;
      case ED_BEEP:
        if (len > 1) bell();
        break;
      case -1:
        if (key > 31 && key != 0x7F) {
          const wchar_t ch = key >= 0x80 ? readWide(e->fd, static_cast<unsigned char>(key)) : static_cast<wchar_t>(key);
          if (!insert) {
            if (e->cursor < size - 1) {
              line.work[e->cursor++] = ch;
              if (e->cursor > e->end) e->end = e->cursor;
              putWide(ch);
            } else {
              bell();
            }
          } else if (e->end < size - 1) {
            line.work.insert(static_cast<size_t>(e->cursor), 1, ch);
            // Inserting made work one longer; the character cut off is a padding blank, as end was
            // below size - 1.
            line.work.resize(static_cast<size_t>(size));
            ++e->cursor;
            ++e->end;
            line.redraw(old, from);
          } else {
            bell();
          }
        }
        break;
      default: break;
    }
  }
  // The screen cursor goes to the line's end, so the line end written below follows the
  // whole line.
  for (; e->cursor < e->end; ++e->cursor) line.echo(e->cursor);
  const std::wstring wide = line.text();
  if (!quit && !escLine && !wide.empty()) addHistory(e, wide);
  const size_t room = static_cast<size_t>(size - 1);
  // narrow stops at a whole character within the room, so the copy into buf does not cut a
  // multibyte character in two.
  std::string text = quit ? std::string("QUIT") : escLine ? std::string(1, '\x1b') : narrow(wide, room);
  tcsetattr(0, TCSANOW, &e->savedIn);
  fputs("\n\r", stdout);
  fflush(stdout);
  snprintf(buf, static_cast<size_t>(size), "%s", text.c_str());
  return buf;
}

// Restores the modes only if StartEditor saved them; after a plain start there is nothing to put
// back. The object is freed, so the pointer must not be used again.
void EndEditor(editorObj* e) {
  if (!e) return;
  if (e->saved) {
    tcsetattr(1, TCSANOW, &e->savedOut);
    tcsetattr(0, TCSANOW, &e->savedIn);
  }
  freeHistory(e);
  delete e;
}

// Gives the stored lines newest first; lines must have room for most strings. The walk starts
// before the empty newest node, so each h->line it reads is set.
int edHistoryLines(editorObj* e, std::string* lines, int most) {
  int n = 0;
  edHistory* newest = e ? e->oldest : nullptr;
  while (newest && newest->newer) newest = newest->newer;
  for (edHistory* h = newest ? newest->older : nullptr; h && n < most; h = h->older) lines[n++] = narrow(*h->line);
  return n;
}
