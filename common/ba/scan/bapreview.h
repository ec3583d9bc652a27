// Preview: the objects a selective backup or an archive of one file name pattern
// would include or exclude, one line each with the rule and the management class that
// decide it, written to a file (tab-separated) and, when asked, to the console in
// columns.  Nothing is sent to the server.
#pragma once

#include <cstdio>

#include "common/ut/base/rc.h"

class Sess_o;
struct backupSpec;
struct S_DirEntNode;
struct policyObject_t;

enum : unsigned char { PREVIEW_FILTER_ALL = 0, PREVIEW_FILTER_INCLUDED = 1, PREVIEW_FILTER_EXCLUDED = 2 };

enum : int {
  PREVIEW_RC_FILE = RC_FIO_IO_ERROR,          // the output file cannot be created
  PREVIEW_RC_PATH_TOO_LONG = RC_PATH_TOO_LONG, // a directory path past PREVIEW_PATH_MAX
  PREVIEW_RC_BAD_TYPE = RC_NOT_AVAILABLE,     // neither a selective backup nor an archive
};
constexpr size_t PREVIEW_PATH_MAX = 1024;

// Opens name for writing (creating the folders of its path when the first open fails)
// and writes the two header lines: 0, or 164 after message 9100.
int previewFileOpen(char* name, FILE** file);
// The heading previewFileOpen writes, into a file the caller opened.
void previewFileWriteHead(FILE* file);
// Closes *file (null is ignored) and clears it.
void previewFileClose(FILE** file);
// The heading of the console listing on standard output.
void PrepareOutput();

// Lists one file name pattern of req (backType 2 or 4), recursively with traverse,
// into out (may be null) and, with previewToConsole, on standard output: 0, 102, 128,
// 4321 (after message 5201), or the directory read's code; a path that does not exist
// gives 0.
int Preview(Sess_o* sess, backupSpec* req, FILE* out);

// Writes the lines of one directory-entry list of req's directory.
void displayList(backupSpec* req, S_DirEntNode* list, policyObject_t* policy, int isDirList, FILE* out);

// 1 when name matches the wildcard pattern ("*" any run, "?" one character); both are
// compared upper-cased when caseSensitive is 0.
int IsMatch(const char* name, const char* pattern, int caseSensitive);
