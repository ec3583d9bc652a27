// Option errors and language codes: the record of the first failing option of a
// reading, and the table that turns language names into catalogue codes.
#pragma once

#include <cstdint>

// What the failing line of an option error got wrong: its value (the default), an
// option the table does not know, or a known option outside the places it may stand.
enum : int32_t {
  OPT_CAUSE_VALUE = 0,
  OPT_CAUSE_UNKNOWN = 1,
  OPT_CAUSE_MISPLACED = 2,
};

// The first failing option of a reading: what the option-error reporter prints.
struct optError {
  char keyword[2561];   // as read, upper case
  char value[3585];     // the rest of the line or option string
  char fileName[1281];  // empty for option strings
  int32_t line;
  int32_t rc;
  int32_t cause;        // OPT_CAUSE_*
  optError* (*create)();
  void (*destroy)(optError*);
  void (*reset)(optError*);
  void (*log)(optError*);
};

// A reset record; null when out of memory.
optError* new_optError();
// Null is ignored.
void delete_optError(optError* error);
// Clears every byte and fills the four operations.
void optErrorReset(optError* error);
// Does nothing.
void optErrorLog(optError* error);
// Fills keyword, value, file name and line (null texts leave fields empty); the
// cause goes back to OPT_CAUSE_VALUE.
void optErrorFill(optError* error, const char* keyword, const char* value, const char* fileName, int line);

// The token the follow-up line of an option error names: the option itself when the
// option is unknown or misplaced or has no value, else the refused value.
const char* optErrorToken(const optError* error);

struct optLangEntry {
  int32_t index;
  char code[27];
  char name[81];
};
// 15 entries; the last (index 14) ends the table and is the default.
extern const optLangEntry optLangTable[15];

// Lower-cases token in place and gives the code of the first entry (before the
// default) whose name or code equals it; out (26 bytes) is cleared first.  No match:
// "enu" with useDefault 1 (0), else 400.  109 for a null argument.
int optLangToken2Abbrev(char* token, char* out, int useDefault);
// A code of exactly three characters is kept; another is replaced by the platform's
// default code when fix is not 0.  109 for null, else 0.
int optLangAbbrev2Radio(char* code, int fix);
