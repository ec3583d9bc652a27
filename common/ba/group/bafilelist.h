// The entries of a file list: one object a line, the whole line or its first token
// (quoted or not), checked for length and wildcards before it becomes a backup operand.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "common/ut/base/rc.h"

struct fileSpec_t;

constexpr int BA_FILELIST_LINE_MAX = 1536;  // characters of a line (and an entry)
enum : int { BA_RC_ENTRY_REFUSED = RC_NOT_FOUND };  // a file list's entry that cannot be taken

// Opens a file list for baReadFileListLine.  A list that begins with a UTF-16
// byte-order mark is read as UTF-8 (a unit that does not decode, and a NUL character,
// become a NUL byte, so that its line is refused); a UTF-8 mark is skipped.  Null when
// the file cannot be opened or the decoded copy cannot be made.
FILE* baOpenFileList(const char* path);
// UTF-16 text (without its mark) as UTF-8, each broken unit a NUL byte; a trailing odd
// byte is broken as well.
std::string baFileListFromUtf16(const unsigned char* data, size_t size, bool bigEndian);

// Reads the next line that is neither blank nor a comment ("*" after white space) into
// line (BA_FILELIST_LINE_MAX + 1 bytes, without its line end); *lineCount counts every
// line read.  0; 121 at the end; 128 for a longer line and 104 for one holding a NUL
// byte (the line is skipped whole, the next call reads the one after it).  A carriage
// return before the line feed is dropped; with keepCr it stays part of the line, except
// on a last line without a line feed and where the line would not fit with it.
int baReadFileListLine(FILE* list, char* line, int* lineCount, bool keepCr = false);
// What is left of a list that ended early, with ENHANCEDAUDITLOGGING set: message
// 2105 for currentEntry (when given and not empty) and for every line still to be read,
// each to the error log and the audit log.  Without the option nothing is read or
// written.  Lines arrive as UTF-8 here, whatever isWide and encoding say.
void dumpFileListContent(FILE* list, int isWide, int encoding, char* currentEntry);

// The entry of one line into entry (BA_FILELIST_LINE_MAX + 1 bytes): the whole line when
// quotesAreLiteral, else its first token.  0; 128 when it is too long; 177 for a quote
// not closed or not followed by white space; 104 when it is empty or holds wildcard
// characters and wildcardsAreLiteral is 0 (the entry is left in entry).
int baFileListEntry(const char* line, int quotesAreLiteral, int wildcardsAreLiteral, char* entry);

// The entry as a file name marked as named by a file list: null with *rc the
// backup operand parser's code (124, file system not examined, still gives the object).
fileSpec_t* baFileListSpec(const char* entry, int* rc, int parseLite);
