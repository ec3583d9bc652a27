// The file handlers: "ccg_filehandler" for a file one process writes, and
// "ccg_multiproc_filehandler" for a file several processes append to under a System V
// semaphore.  Both roll the file over into numbered older files by size.
#pragma once

#include <stdint.h>

#include "scanner/logging/kivo/src/CCgTypes.h"
#include "scanner/logging/kivo/src/pur/pur.h"

struct CCgFileHandlerVars {
  int file;              // descriptor, -1 when none is open
  uint8_t open;
  uint64_t currentSize;
  int32_t sizeLimit;
  int32_t fileCount;
  char* path;
  char* directory;
  char* baseName;
  char* extension;
  int32_t index;
  uc_ch_t* codeSet;      // null: UTF-8
  int32_t filePermission;
  int32_t dirPermission;
  uint8_t appending;
  uint8_t semOpened;
  int32_t semKey;
  int sem;
  uint8_t logInternalErrs;
};

// Default modes of the log files and of the folders made for them.
enum { CCG_FH_FILE_MODE = 0744, CCG_FH_DIR_MODE = 0771 };
enum { CCG_FH_DEFAULT_SEM_KEY = 31821 };

void* CCgFileHandlerFAllocVars();
void CCgFileHandlerFFreeVars(void* vars);
void CCgFileHandlerFCfgChange(CCgObject* handler, const char* property);
void CCgFileHandlerFOpen(CCgObject* handler);
void CCgFileHandlerFProcess(CCgObject* handler, CCgEvent* event);
void CCgFileHandlerFClose(CCgObject* handler);
void CCgMultiProcFileHandlerFOpen(CCgObject* handler);
void CCgMultiProcFileHandlerFProcess(CCgObject* handler, CCgEvent* event);
void CCgMultiProcFileHandlerFClose(CCgObject* handler);

// Splits a file name into directory, base name, trailing index and extension.
void ccgFHGetFileNameParts(const char* name, CCgFileHandlerVars* vars);
// directory + "/" + base + index (unless 0) + "." + extension, into result (256 bytes);
// false when it does not fit.
bool ccgSetFileNameParts(char* result, const char* directory, const char* base, int32_t index,
                         const char* extension);
// The position of the digit ending the base name (before the last "."), or -1.
int32_t ccgFHTrailingBaseDigit(const char* name);
// "\" turned into "/" into a 256-byte buffer; false when the name does not fit.
bool ccgGetNativePath(const char* name, char* buffer);
void ccgFileHandlerCfgPerms(CCgObject* handler, const char* value);
void ccgFileHandlerCfgDirPerms(CCgObject* handler, const char* value);
void ccgFileHandlerDoRollover(CCgFileHandlerVars* vars);
void ccgMultiProcFileHandlerDoRollover(CCgFileHandlerVars* vars);
// Copies the active file into file 1 and empties it; false (nothing emptied) on failure.
bool ccgMultiProcFileHandlerRollActiveLog(CCgFileHandlerVars* vars);
bool ccgMultiProcFileHandlerInitSem(CCgFileHandlerVars* vars);
bool ccgMultiProcFileHandlerLockSem(CCgFileHandlerVars* vars);
bool ccgMultiProcFileHandlerUnlockSem(CCgFileHandlerVars* vars);
