// The pick window: a full-screen, scrollable list of candidate objects in which the
// user marks the ones to act on with a small answer language, and the file-space table
// that QUERY FILESPACE prints and DELETE FILESPACE picks from.
#pragma once

#include <cstddef>

#include <cstdint>
#include <vector>

struct Attrib;
struct RestEntry_t;
struct corrSTable_t;
struct LinkedList_t;

// One window line.  Arrays are zero-initialised by their builder and freed with
// DeletePickArray.
struct pickTextEntry_t {
  int selected;   // 1 marked
  int locked;     // 1: a bare number does not toggle it
  char* text;     // the line (zorMalloc'd)
  char* text2;    // a second text printed under the line, or null
};

// The title and the column header of a window.
struct pickHeaders_t {
  char title[129];
  char column[129];
};

// Scroll modes: which commands and footer the window offers.
typedef int scrollFunc_t;
enum : scrollFunc_t {
  SCROLL_PICK = 0,         // the ordinary pick
  SCROLL_FS_DELETE = 1,    // the file-space table to delete from
  SCROLL_FS_QUERY = 2,     // the file-space table to look at
  SCROLL_EXTRA = 3,        // E leaves with 2
  SCROLL_ALT_OK = 4,       // O leaves with 2
  SCROLL_DIGITS = 5,       // a digit toggles from it to the end
};

// Results of ProcessPick.
enum : int { PICK_CANCEL = 0, PICK_OK = 1, PICK_ALT = 2 };

// Shows the window until the user leaves it: 1 OK, 0 cancel (also for a screen too
// small, or the end of the input), 2 the alternative confirmation of modes 3 and 4.
int ProcessPick(pickTextEntry_t* entries, int count, const pickHeaders_t* headers, scrollFunc_t mode,
                int singleSelect);
// Message 1098 with the process return code raised for it.
void pkReportNoMemory();
// Draws the window on standard output; the number of list lines drawn.
int DisplayList(pickTextEntry_t* entries, int count, int top, int rows, int columns, int hOffset,
                const pickHeaders_t* headers, scrollFunc_t mode, unsigned msgNum);
// Applies one selection answer: 0, or 10896 when a number was beyond the list.
int ProcessAnswer(pickTextEntry_t* entries, int count, const char* answer, int singleSelect);
// how 0 clears, 1 sets, 2 toggles the mark of entry number (1-based); others ignored.
void pkHighlightEntry(pickTextEntry_t* entries, int count, int number, int how);
int SelectCount(const pickTextEntry_t* entries, int count);
// The part of text from its character first that fills at most width columns (a
// character of more than one byte takes two); a single blank when text is shorter than
// first.  out holds at least 2 * width + 2 bytes.
void FitStringToScreenSize(char* out, const char* text, int first, int width);
void DeletePickArray(pickTextEntry_t* entries, int count);

// The file-space table: mode 1 lists and deletes the file spaces the user picks, mode 2
// lists those matching pattern (null for all).  0 after the lines were handled, 124
// for a null or empty table, -1 out of memory.
int PrintFilespaceTable(corrSTable_t* table, const char* pattern, int mode);
// The window lines of the table (entries and their number in *count); headers filled.
// 0, or 102 out of memory (nothing left allocated).
int scrollInitEntries(corrSTable_t* table, const char* pattern, int mode, pickHeaders_t* headers,
                      pickTextEntry_t** entries, int* count, struct _CorrSInfo*** index);

// The group leaders of leaders (groupMember_t entries) in a window where exactly one can
// be marked, sorted by path, name and backup date (newest first), each shown under
// fileSpaceName.  The marked leader's object id, with its low-level name copied to
// nameOut (256 bytes); 0 when the user cancelled or marked none.
uint64_t pkPickTopGroup(LinkedList_t* leaders, const char* fileSpaceName, char* nameOut);

// The system-object versions of list (ZrcSysObjVersion, as MakeSysObjList lists them) in
// the window, one line each; after OK each version's selected flag holds its mark.  The
// number of entries shown, 0 for none or out of memory.
int pkSysObjPickHandler(LinkedList_t* list);

// The size column of an API object's line: "API " and the size in 17 columns, or
// "API UNKNOWN " for a size of all ones.  out holds at least 32 bytes.
void ScaleFileSizeForPick(uint64_t size, char* out);
// One pick line by kind: 1, 2, 9 to 11 without the active/inactive column; 3 with the
// second size text; 6 and 7 with "DIFF" for image type 21, else "FULL"; any other kind
// date, time, size, A/I and the name.  The date and time are those of dateText (digits)
// when given, else the version's.  fs is left out where path already begins with it.
void pkFormatEntry(int kind, int active, const Attrib* attrib, const char* secondSize, const char* fs,
                   const char* path, const char* file, char* out, size_t outSize, int imageType,
                   const char* dateText);

// The lines of the restore-list pick: the restore object's entries not yet done, in name
// order (newest version first), each formatted by kind; the entries shown in *shown in
// the order of the lines.  0 (*count 0 for an empty list) or 102 (nothing allocated).
int pkInitEntries(void* restoreObj, int kind, pickHeaders_t* headers, pickTextEntry_t** entries, int* count,
                  std::vector<RestEntry_t*>* shown);

// The restore engine's pick list (installed with rpSetPickHandler): the entries of the
// restore object's list in name order, one line each by the request's pick kind, in the
// window; the entries left unmarked are marked done.  0 (also for an empty list), 101
// when the user cancels, 102 out of memory.  text plays no part.
int pkPickHandler(void* restoreObj, const char* text, int kind);
