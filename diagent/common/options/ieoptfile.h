// Include-exclude rules the GUI adds or removes: the statement is written into the current
// server's stanza of the system options file (or removed from the file that holds it) and
// the option store's include-exclude list is kept in step with the file.
//
// Safe forms of this implementation: a stanza starts at a word that abbreviates SERVERNAME
// (two letters at least) followed by the server's name; a file is rewritten whole beside
// itself and renamed over (a failure leaves it as it was); a pattern holding a line end, NUL
// or quote is refused (400); the options files' process lock is held for the whole change.
// An include-exclude file in UTF-16 is edited as its text in the local code set and written
// back in its own encoding; one that does not hold the statement is left as it is (140).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "common/ut/base/rc.h"

struct clientOptions;
struct osListElement_t;
struct policyObject_t;

enum : int {
  IE_RC_NOT_FOUND = 970,         // the directory exclusion to remove was not found
  IE_RC_FILE_READ = RC_READ_FAILED,          // an options or include-exclude file cannot be opened or read
  IE_RC_SYSFILE_WRITE = RC_WRITE_FAILED,     // the system options file cannot be rewritten
  IE_RC_REOPEN = RC_OPEN_FAILED,             // a file cannot be rewritten during a removal
  IE_RC_UNICODE_NOT_FOUND = RC_CONTINUE,     // a pattern to remove was not found in a Unicode file
};

int iePrepareStatement(clientOptions* options, policyObject_t* policy, char* text, char* alternative,
                       unsigned char type, unsigned char kind);
int ieWriteToOptFile(clientOptions* options, char* keyword, wchar_t* pattern, char* includeExcludeFile,
                     int& fileListed);
int ieWriteToOptFile(clientOptions* options, char* keyword, char* pattern, char* includeExcludeFile,
                     int& fileListed);
int ieRemoveExcludeDirFromFile(clientOptions* options, char* keyword, wchar_t* pattern, unsigned sourceIndex);
int ieRemoveExcludeDirFromFile(clientOptions* options, char* keyword, char* pattern, unsigned sourceIndex);
// The removal step on an open file: the statement's lines leave the list read from it.
// lines (when given) receives what remains, for the caller to write.
int searchAndRemoveFromFile(FILE* file, clientOptions* options, int inSystemFile, char* keyword, char* pattern,
                            int& found, osListElement_t** lines = nullptr);
int searchAndRemoveFromUnicodeFile(FILE* file, clientOptions* options, int inSystemFile, char* keyword,
                                   wchar_t* pattern, int& found);
int ieGetPattern(policyObject_t* policy, wchar_t* name, unsigned char function, unsigned short flags,
                 unsigned char state, unsigned char objectKind, char* patternOut, unsigned& mcOut);
int ieGetPattern(policyObject_t* policy, char* name, unsigned char function, unsigned short flags,
                 unsigned char state, unsigned char objectKind, char* patternOut, unsigned& mcOut);
// The comparison of two include-exclude file names (sourceCmp) is the file layer's
// (common/unx/psfile.h).
// True when the line starts the stanza of server (server null: any stanza).
bool ieIsStanzaStart(const char* line, const char* server);
