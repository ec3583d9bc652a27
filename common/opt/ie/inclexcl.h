// The include-exclude list: every include-exclude statement the client knows (the
// options files, include-exclude files, the server's option sets, the statements the
// option store adds itself), newest first, and the questions the engines ask it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "common/opt/ie/matchx.h"
#include "common/opt/base/optobj.h"

struct clientOptions;
struct LinkedList_t;

// Statement functions.
enum : uint8_t {
  IE_FN_ALL = 1,
  IE_FN_ARCHIVE = 2,
  IE_FN_BACKUP = 3,
  IE_FN_HSM = 4,
  IE_FN_HSMIMPL = 5,
  IE_FN_DIR = 6,
  IE_FN_FILE = 7,
  IE_FN_FILE_BACKUP = 8,
  IE_FN_FILE_SPACEMGMT = 9,
  IE_FN_FS = 10,
  IE_FN_IMAGE = 11,
  IE_FN_ENCRYPT = 12,
  IE_FN_COMPRESS = 13,
  IE_FN_SUBFILE = 14,
  IE_FN_SYSOBJECT = 15,
  IE_FN_NAS = 16,
  IE_FN_RESTORE = 17,
  IE_FN_SYSSTATE = 18,
  IE_FN_SYSSERVICE = 19,
  IE_FN_SYMLINK = 20,
  IE_FN_SIZE = 21,
  IE_FN_DEDUP = 22,
  IE_FN_VSS = 23,
  IE_FN_VMDISK = 24,
  IE_FN_VM = 25,
  IE_FN_VAPP = 26,
  IE_FN_VALUES = 64,  // IEOBJTYPE and OPTIONS: option-value names only
};

enum : uint16_t {
  IE_MODE_INCLUDE = 1,
  IE_MODE_EXCLUDE = 2,
};

// Source numbers of statements.
enum : uint32_t {
  IE_SRC_SYSFILE = 0,
  IE_SRC_SERVER = 1,
  IE_SRC_OTHER = 2,
  IE_SRC_POSTPROC = 3,
  IE_SRC_FIRST_FILE = 4,  // the first include-exclude file read
};

// Answers of the exclusion questions.
enum : int {
  IE_EXCLUDED = 0,
  IE_NOT_EXCLUDED = 3,
};

// Return codes of the list.
enum : int {
  IE_RC_TOO_BIG = 411,
  IE_RC_NOT_CLOSED = 412,
};

// One statement; allocated with room for its compiled pattern.
struct mxInclExcl {
  mxInclExcl* next;
  char* mgmtClass;       // upper case, owned; "" when none, null with option values
  void* boundClass;      // the policy binding's slot
  uint32_t sourceNumber;
  uint16_t line;
  uint16_t mode;
  uint8_t function;
  uint16_t optSource;
  int32_t hasText;
  uint64_t size;         // INCLUDE.SIZE
  uint8_t dedupKind;     // IEOBJTYPE
  uint8_t vssKind;       // OPTIONS KEEPSQLLOG
  void* optValues;       // option-value record (ieoptval.h), owned
  char* text;            // the pattern as written, owned, when hasText
  uint32_t value;        // table value of a system object, state or service
  int32_t compiledBytes;
  int32_t compiled[1];
};

// One EXCLUDE.DIR or EXCLUDE.FS pattern.
struct mxDirExcl {
  mxDirExcl* next;
  uint16_t optSource;
  uint32_t sourceNumber;
  char* text;            // owned, empty as created
  int32_t compiledBytes;
  int32_t compiled[1];
};

struct ieRawStmt {
  ieRawStmt* next;
  char* text;
};

struct inclExclObj {
  mxInclExcl* fileInExList;
  mxInclExcl* dfsFileInExList;
  mxInclExcl* sizeList;
  mxInclExcl** anchor;       // the list the next statement goes to
  ieRawStmt* rawList;        // statements of the system options file and INCLEXCL lines
  int32_t fileRecorded;
  mxDirExcl* dirExList;
  mxDirExcl* fsExList;
  mxDirExcl* dfsDirExList;
  LinkedList_t* fileNames;   // quoted names of the files read; item i has source i + 4
  // Source number of the statements added now; also the store's from-where state
  // (0 option lines, 1 a server option, 2 and 3 post-processing).
  uint32_t currentSourceNumber;
  char nameBuffer[1024];
  specialchars specialChars;
  int32_t restoreStatements;
  int32_t refs;              // holders: the store, its shadow copies, the file layer
};

// ---- Creation and clean-up ----
inclExclObj* new_InclExclObject();
void cleanUp_InclExclObject(inclExclObj* obj);
int ResetIncludeExcludeList(inclExclObj* obj);
// Drops one holder; the last one frees the object.  Null is ignored.
void delete_InclExclObject(inclExclObj* obj);
// Adds a holder; returns obj.
inclExclObj* inclExclRetain(inclExclObj* obj);

// ---- Reading statements (option-table parse functions) ----
int mxIECallBack(optionObject* options, char* value, char* keyword, int line, const optionEntry* entry, int add,
                 uint16_t source);
int mxInclExclCallBack(optionObject* options, char* value, char* keyword, int line, const optionEntry* entry,
                       int add, uint16_t source);
int ProcIEFile(clientOptions* options, int dfs, const char* fileName);

// ---- Adding and removing ----
int AddIncludeExcludeEntry(clientOptions* options, int add, const wchar_t* pattern, int mode, int function,
                           uint16_t source, int placement, unsigned sourceNumber, int caseRule);
int AddIncludeExcludeEntry(clientOptions* options, int add, const char* pattern, int mode, int function,
                           uint16_t source, int placement, unsigned sourceNumber, int caseRule);
void SetFileAnchorList(inclExclObj* obj, int function, uint32_t featureMask, uint32_t context);
int mxAddExcludeEntry(clientOptions* options, const wchar_t* pattern, int isDir);
int mxAddExcludeEntry(clientOptions* options, const char* pattern, int isDir);
int AddExcludeDir(clientOptions* options, const wchar_t* pattern, unsigned sourceNumber);
int AddExcludeDir(clientOptions* options, const char* pattern, unsigned sourceNumber);
int RemoveExcludeDir(clientOptions* options, const wchar_t* pattern, unsigned& sourceNumber);
int RemoveExcludeDir(clientOptions* options, const char* pattern, unsigned& sourceNumber);
int mxRemoveExcludeEntry(clientOptions* options, const char* pattern, int isDir, unsigned& sourceNumber);
void TypeFreeInExList(inclExclObj* obj, uint16_t sourceMask, int sourceNumber);
int mxVerifyFileInclExclEntry(long mode, long function, const mxInclExcl* entry);

// ---- Questions ----
// Mode of the first statement of the function that answers for name; 0 when none.
// Safe on any number of threads: the special characters live in the call.
uint16_t checkIncludeExclude(const mxInclExcl* list, const char* name, unsigned char function, int caseSensitive,
                             unsigned char kind);
const char* checkIncludeExcludeForVM(const mxInclExcl* list, const char* name, const mxInclExcl** resume,
                                     uint16_t mode, unsigned char function, int caseSensitive, int* found);
// 0 when an EXCLUDE.FS pattern matches fsName, else 3 (also for a null object).
int CheckFsExclude(const inclExclObj* obj, const char* fsName, int caseSensitive);
// 0 when an EXCLUDE.DIR pattern matches the directory, else 3.
int CheckDirExclude(const inclExclObj* obj, const char* dirName, int caseSensitive, uint32_t* sourceNumber);
int CheckSysObjExclude(const mxInclExcl* list, unsigned value);
int CheckSysWriterExclude(const mxInclExcl* list, const char* name);
void GetSystemStateMC(const mxInclExcl* list, char* out);
const char* GetIEFileName(inclExclObj* obj, unsigned sourceNumber, const clientOptions* options = nullptr);
int mxIEFuncMatches(unsigned char operation, unsigned char function);
void mxGetDisplayMode(uint16_t mode, char* out);
void mxGetDisplayFunction(unsigned char function, char* out);
int sysObjDisplayPattern(unsigned value, char* out, int capacity);

// ---- Display ----
enum DisplInclExclOptions_t : int { DISPL_IE_LIST = 1, DISPL_IE_CACHE = 2, DISPL_IE_BOTH = 3 };
// A pattern that does not compile prints the message mapRc gives its code (the caller's
// return-code map, which lies above this layer).
void DispInclExclList(clientOptions* options, const char* pattern, int detail, DisplInclExclOptions_t what,
                      FILE* out, uint16_t (*mapRc)(int));
void DispSFPList(clientOptions* options, FILE* out);
// Walk callbacks over the exclusion cache's names: print one line "%s\n" to the sink's
// file and count it; DumpSFPToScreen does so only for protected system files (none on
// this platform).  0 (go on); 109 for a null name or sink.
struct ieCacheDump {
  FILE* out;
  unsigned long count;
};
int DumpExcludeCacheToScreen(const char* name, void* sink);
int DumpSFPToScreen(const char* name, void* sink);

// The statements as QUERY INCLEXCL lists them, one text each (for reports).
int ieListStatements(const inclExclObj* obj, std::vector<std::string>* out);

// ---- The object the file layer asks (mount-table reading) ----
// Holds a reference to object (null clears); the previous one is released.
void baSetInclExclObj(inclExclObj* object);
// CheckFsExclude against the object set last, under its lock.
int baCheckFsExclude(const char* fsName, int caseSensitive);
