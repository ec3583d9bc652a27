// The command-line editor: raw terminal input with cursor and word movement, insert and
// overtype, deletion and a history of 20 lines, driven by the key table of the terminal
// named by TERM; a plain line read when the editor cannot be used.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

// Key codes.
enum : int {
  ED_CTRL_C = 3, ED_CTRL_D = 4, ED_BEEP = 7, ED_BACKSPACE = 8, ED_TAB_RIGHT = 9, ED_ENTER = 10, ED_CTRL_L = 12,
  ED_ENTER2 = 13, ED_CTRL_R = 18, ED_CTRL_Z = 26, ED_ESC = 27, ED_INSERT = 51, ED_END = 52, ED_CTRL_LEFT = 53,
  ED_CTRL_RIGHT = 54, ED_F1 = 59, ED_F3 = 61, ED_UP = 65, ED_DOWN = 66, ED_RIGHT = 67, ED_LEFT = 68, ED_HOME = 72,
  ED_DELETE = 80, ED_TAB_LEFT = 90, ED_CTRL_DELETE = 147,
};

struct termKey {
  int code;
  unsigned char seq[7];
  uint8_t len;
  const char* name;
};
struct termDesc {
  const char* name;
  const termKey* keys;
  unsigned count;
};

// The table for a TERM value (and the two variables that pick the KDE/GNOME xterm table).
const termDesc* edChooseTable(const char* term, const char* konsoleDcop, const char* colorTerm);

// Decodes one key from bytes (len > 0): its code (an ordinary character is returned as
// itself, with *control 0), and *used the bytes taken.  A prefix of a sequence that is
// not complete gives ED_ESC with *used 1 when incomplete is null, else sets *incomplete.
// An escape sequence that no row begins with gives ED_BEEP with *used len (the rest of
// the pending input is dropped).
int edDecodeKey(const termDesc* table, const unsigned char* bytes, unsigned len, unsigned* used, int* control,
                bool* incomplete);

struct edHistory;
struct editorObj {
  edHistory* current = nullptr;
  int width = 80;
  int count = 0;
  int cursor = 0, end = 0;
  int maxLen = 0;
  edHistory* oldest = nullptr;
  int limit = 20;
  std::string prompt;
  int off = 0;
  int fd = 0;
  int saved = 0;
  struct termios raw {}, savedIn{}, savedOut{};
  const termDesc* table = nullptr;
};

// 0 or 102; with plain set, or when standard input is not a terminal, the editor is off.
int StartEditor(editorObj** editor, int plain);
// One line into buf (size bytes); buf, or null at the end of input (or without editor).
char* Edit(editorObj* editor, char* buf, int size, const char* prompt);
void EndEditor(editorObj* editor);
// The history, newest first (for tests and the show command).
int edHistoryLines(editorObj* editor, std::string* lines, int most);
