// The client's options files as the remote agent edits them for the GUI: each file is held
// as the list of its physical lines (the options folder's line model), single statements
// are located, replaced, inserted or blanked, and the whole list is written back, so that
// every line the agent does not touch keeps its bytes.
//
// optionUserFileClass is the user options file (zor.opt); optionSystemFileClass the system
// options file (zor.sys) with its server stanzas.  Keywords are resolved through the option
// store's keyword table: a token names a keyword when it abbreviates it (upper-cased first).
// Every operation returns 1 or 0 (pointers: null) and never throws.
//
// Safe forms of this implementation:
//  - no text holding a carriage return or a line feed enters the list (it would be two
//    lines when written);
//  - a file is written whole beside itself (the link resolved, same mode and owner, 0644
//    when new), synced and renamed over the old one, so a failure leaves the old file; a
//    file whose bytes would not change is not written at all;
//  - a read never truncates: getFile takes reading modes only;
//  - a physical line longer than the line model's piece is one statement: its pieces after
//    the first never match a keyword and go with it when it is replaced or removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/opt/optrewrite.h"

struct clientOptions;

constexpr size_t kOptFileNameSize = 1280;

class optionFileClass {
 public:
  explicit optionFileClass(clientOptions* options);
  virtual ~optionFileClass();
  optionFileClass(const optionFileClass&) = delete;
  optionFileClass& operator=(const optionFileClass&) = delete;

  // Opens the class's file (or path) in mode; null when it does not open.
  virtual FILE* openFile(const char* mode, const char* path) = 0;

  // Loads the file's lines (any earlier ones dropped) and keeps it open for reading; 0
  // without a store or mode, for a writing mode, when it does not open or memory runs out.
  int getFile(const char* mode);
  // Writes every line with text to path, or to the file the lines came from; 0 (the file
  // as it was) when it cannot be written.  The lines stay loaded.
  int setFile(const char* path);
  // Keeps the bytes of the file a write without a path replaces, for putBackFile; 0 when
  // it cannot be read.
  int keepFile();
  // Writes the kept bytes back whole over that file; 0 when nothing is kept or the write
  // fails.
  int putBackFile();
  // Drops the lines without writing; 1.
  int unGetFile();
  void freeResources();
  int createFile() { return 0; }
  FILE* getFileP() const { return file; }
  // Copies the recorded name (kOptFileNameSize bytes); 0 when none is recorded.
  int getPathFileName(char* out) const;
  // The first line's text, then each next one (null at the end or at a removed line).
  char* getFirstString();
  char* getNextString();
  // Lines read by getFile.
  int getStringCount() const { return lineCount; }

  // The line of the keyword's statement (NODENAME: the first; any other: the last), or null;
  // *known is 1 when the keyword names an option.
  osListElement_t* locateOption(const char* keyword, int* known);
  char* getOptionString(const char* keyword);
  // Validates the statement with the option store and replaces its line or appends it;
  // "NODENAME ", "ASNODENAME ", "TRACEFILE " and "TRACEFLAGS " remove the line.
  int setOptionString(const char* statement);
  // Rewrites the line whose text pointer lives at lineText, keeping its indentation and
  // trailing comment.
  int replaceOptionString(char** lineText, const char* statement);
  // A new unlinked line (line feed); null when out of memory or the text holds a line end.
  osListElement_t* newElement(const char* text);
  // Unlinks and frees the line (a line not in the list is ignored).
  void removeElement(osListElement_t* line);
  // Unlinks every statement line of the keyword in the whole file; 1, 0 for an unknown one.
  int removeLines(const char* keyword);
  // 1 when the statement is an EXCLUDE.FS statement holding "...".
  int isDfsExclude(const char* statement) const;
  // Blanks every include-exclude line of the file; the first of them (or the last line when
  // none) marks where they stood, *found tells whether any did.
  osListElement_t* removeInclExclStmt(osListElement_t* position, int* found);
  // Inserts a copy of list after line, DFS exclude statements left out; 0 for a null line
  // or a text holding a line end.
  int insertInclExclStmt(osListElement_t* line, osListElement_t* list);
  listElement_t* removeInclExclStmt(listElement_t*, int*) { return nullptr; }
  int insertInclExclStmt(listElement_t*, listElement_t*) { return 1; }

  // The list, for the option code that walks it.
  osListElement_t* firstLine() const { return first; }
  osListElement_t* lastLine() const { return last; }

 protected:
  // The row of the keyword table whose keyword the upper-case token abbreviates, or null.
  const struct optSharedOptionTableEntry_t* resolve(const char* keyword) const;
  // The first token of a line, upper-cased ("" for none).
  static void keywordOf(const char* text, char* token, size_t size);
  // True when the line starts a physical line (its predecessor ended one).
  static bool startsLine(const osListElement_t* prev) { return !prev || prev->terminator != 0; }
  // The last piece of the physical line that e starts.
  static osListElement_t* lineEnd(osListElement_t* e);
  // The pieces after e's first become part of e (removed), e takes the line's terminator.
  void absorbPieces(osListElement_t* e);
  // Links n after the physical line at e (at the end when e is null), keeping the tail.
  void insertAfter(osListElement_t* e, osListElement_t* n);
  // Blanks the statement line e (and its pieces).
  void blankLine(osListElement_t* e);
  // True when the line's keyword abbreviates an include-exclude keyword.
  bool isInclExclLine(const char* text) const;
  // The name a write without a path goes to.
  virtual bool defaultName(char* out);
  // The name a write to path (null or empty: without a path) goes to.
  bool writeName(const char* path, char* out);

  FILE* file;
  osListElement_t* first;
  osListElement_t* last;
  int32_t lineCount;
  char fileName[kOptFileNameSize];
  osListElement_t* cursor;
  clientOptions* options;
  char openedName[kOptFileNameSize];  // where the lines were read from
  bool kept = false;                  // keptText holds what keepFile read
  std::string keptText;
};

class optionUserFileClass : public optionFileClass {
 public:
  // name may be null or empty: the option store chooses the file.
  optionUserFileClass(clientOptions* options, const char* name);
  ~optionUserFileClass() override;
  FILE* openFile(const char* mode, const char* path) override;
  // Appends the statement as the last line, without validation.
  int appendOptionString(const char* statement);

 protected:
  bool defaultName(char* out) override;

 private:
  char givenName[kOptFileNameSize];
};

class optionSystemFileClass : public optionFileClass {
 public:
  explicit optionSystemFileClass(clientOptions* options);
  ~optionSystemFileClass() override;
  FILE* openFile(const char* mode, const char* path) override;

  // The SERVERNAME line of the server's stanza, or of the first stanza; null when none.
  osListElement_t* locateServer(const char* server);
  osListElement_t* locateFirstServer();
  // The last line of the stanza stating the keyword.
  osListElement_t* locateOption(const char* server, const char* keyword, int* known);
  char* getOptionString(const char* server, const char* keyword);
  // Validates and replaces, or inserts after the stanza's SERVERNAME line (opening the
  // stanza at the end of the file when it is missing).
  int setOptionString(const char* server, const char* statement);
  // Inserts without validation.
  int appendOptionString(const char* server, const char* statement);
  // Appends a line at the end of the file.
  int appendString(const char* text);
  // Blanks the include-exclude lines of the stanza (of the file when it is missing).
  osListElement_t* removeInclExclStmt(const char* server, int* found);
  // Blanks every line of the option in the stanza.
  int removeOptionStmt(const char* server, int id);
  // Removes the SERVERNAME and TCPSERVERADDRESS lines of the setup wizard's stanza.
  int removeTemporaryServer();

 protected:
  bool defaultName(char* out) override;

 private:
  // The stanza's SERVERNAME line and the line after the stanza's last (null at the end).
  osListElement_t* stanzaEnd(osListElement_t* serverLine) const;
  bool isServerLine(const char* text) const;
  int insertIntoStanza(const char* server, const char* statement);
};

// Copies of a list of either element kind as either kind (the first argument of the
// two-argument forms only chooses the result's kind); a text that cannot be copied is left
// out, removed lines too.
osListElement_t* listElementListDuplicate(osListElement_t* kind, osListElement_t* list);
listElement_t* listElementListDuplicate(listElement_t* kind, osListElement_t* list);
listElement_t* listElementListDuplicate(listElement_t* kind, listElement_t* list);
osListElement_t* listElementListDuplicate(osListElement_t* kind, listElement_t* list);
listElement_t* listElementListDuplicate(listElement_t* list);

// Writes the lines with text to name as a new file beside it, synced and renamed over it:
// a link is followed to its file, whose mode (and, for the superuser, owner) the new file
// takes (0644 when there was none).  A file that holds exactly these bytes already is not
// written (its inode and times stay).  1 on success; 0 leaves name as it was.
int optWriteLinesWhole(const char* name, osListElement_t* head);
