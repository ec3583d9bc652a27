// The global control block of zorc: the command being run (code, sub-command,
// operands, the line as entered), the values of its per-command options, the sessions
// and tables the commands share, and the working state of the command loop.  Its
// option object stores the per-command options through the option engine, driven by
// the command option table clcTable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/opt/base/optobj.h"
#include "common/ut/date.h"

class Sess_o;
struct corrSTable_t;
struct clientOptions;
struct editorObj;
struct SchedObj_t;

enum : int {
  CLC_MACRO_DEPTH = 10,     // macro files open at once
  CLC_LINE_MAX = 2558,      // characters of a line from the prompt or a macro file
  CLC_TOKEN_MAX = 1279,     // characters of a token or an argument
  CLC_TRACE_LINE_MAX = 2556,
  CLC_OPERANDS_MAX = 20,    // operands on the process command line
  CLC_OPERANDS_NOLIMIT = 512,
};

// Values of the trace selector (ALL, BASIC, OFF, ON).
enum : uint8_t { TRSEL_ON = 101, TRSEL_OFF = 102, TRSEL_ALL = 103, TRSEL_BASIC = 104 };
// LOCATION.
enum : int { LOC_SERVER = 1, LOC_FILE = 2, LOC_TAPE = 3 };
// MODE.
enum : int { MODE_INCREMENTAL = 1, MODE_SELECTIVE = 2, MODE_FULL = 3, MODE_DIFFERENTIAL = 4, MODE_IFFULL = 5,
             MODE_IFINCREMENTAL = 6 };
// CLASS and OBJTYPE.
enum : int { CLASS_CLIENT = 0, CLASS_NAS = 1 };
enum : int { OBJTYPE_FILE = 0, OBJTYPE_IMAGE = 1, OBJTYPE_VM = 2 };
// DELTYPE.
enum : int { DELTYPE_ACTIVE = 0, DELTYPE_INACTIVE = 1, DELTYPE_ALL = 2 };

constexpr const char* kInfoFileName = "zorinfo.txt";
constexpr const char* kPreviewFileName = "zorprev.txt";
constexpr const char* kConsoleName = "<console>";

// The fields of the control block; zero-filled at construction, the option object's
// defaults applied over them.
struct ZorcCBValues {
  ZorcCBValues() { memset(static_cast<void*>(this), 0, sizeof *this); }

  char** opsToFree;             // the operand vector as FinalizeOpList hands it over
  int opsToFreeCount;
  corrSTable_t* stable;         // the node's file spaces on the server
  int loopFlag;                 // 1 while the interactive loop runs
  int promptOff;                // the user asked for no more scroll prompts
  int verbose;                  // 1: echo each macro line
  int cmdRunning;               // 1 while DoFunc runs a handler
  int startupDone;              // 1 after the first successful parse
  Sess_o* sess;                 // the main session
  Sess_o* sess2;                // the in-process session of a local backup set
  int cmd;                      // command code, 0 none
  int cmdIndex;                 // command-table row, -1 none
  int subCmd;                   // sub-command code, SUB_NONE when none was given
  void* backupObj[2];           // left by a backup or preview command for the final clean-up
  editorObj* editor;            // the interactive loop's line editor
  int canPrintCleanup;
  uint16_t preservePath;        // PRESERVEPATH
  char** operands;              // the operands
  char** operandsTyped;         // the same operands as entered
  char description[256];
  int opCount;
  int opAlloc;                  // slots of operands
  int opAllocTyped;             // slots of operandsTyped
  int removeOperandLimit;
  FILE* macroStack[CLC_MACRO_DEPTH];
  FILE* input;                  // standard input or the newest macro file
  int macroDepth;
  char* cmdLine;                // the current command line (owned)
  nfDate fromDate, toDate, pitDate;
  char fromNode[65];
  char fromOwner[65];
  int mode;
  int tocGiven;
  uint8_t tocValue;
  int tocSet;
  int incremental;
  int objClass;
  int adLocation;
  int nodeType;                 // TYPE of QUERY NODE: 0 any, 1 NAS, 2 client, 3 server
  int accessType;               // TYPE of SET ACCESS: 1 VM, 2 VAPP
  int passwordKind;             // SET PASSWORD: 0 the node's own; 1, 3, 4, 5 another server's or
                                // host's logon (the parser never sets it)
  int inactive, dirsOnly, filesOnly, latest, pick;
  int singleSel;                // single selection of the pick lists
  int restartFlag;              // set by RESTART RESTORE
  int detail, display;
  uint8_t traceSel;
  int descGiven, fileListGiven, snapRootGiven, fromDateGiven, toDateGiven, pitDateGiven;
  int ifNewer, deleteFiles, incrByDate, volInformation, noPrompt, noJournal;
  int adLocationGiven;
  int absolute, querySummary, queryDetail;
  char infoFile[1025];          // output of QUERY SYSTEMINFO
  SchedObj_t* sched;            // while SCHEDULE runs
  int (*sleepCallback)(uint8_t kind, void* timer, void* datum);
  void* sleepDatum;
  int schedLog;                 // 1 while the command writes schedule-log lines
  int stdoutRedirected, screenRows, screenCols;
  int restart, location;
  char backupSetName[1280];
  int v2Archive, monitor;
  char fileList[2304];
  int adminPromptDone;
  int dynamicImage, dynamicImageGiven;
  int imageToFile, verifyImage, showMembers, groupNameGiven;
  char groupName[2304];
  int vfsNameGiven;
  char snapRoot[1025];          // SNAPSHOTROOT or VIRTUALFSNAME
  int groupOperation, groupState, eventType;
  uint8_t filter;
  char previewFile[1025];
  int traverse;
  uint8_t backupDestination;
  int backupType;
  int preview, snapDiff, diffSnapshot, useExistingBase, snapDiffHttps;
  char diffSnapshotName[256], baseSnapshotName[256];
  int createNewBase, objType, delType;
  int asNodeOnSched;            // ASNODENAME was given on a scheduled command
  int fromNodeGiven, fromTimeGiven, toTimeGiven, pitTimeGiven;
  char writerName[256], componentName[256], rmsList[256];
  int instantRestore;
  char snapshotId[65];
  int vmBackupUpdateGuid, vmMountAge;
  int sysQueryKind, sysQueryCode;  // system-state query selectors
  // Working state of the loop beyond the per-command fields.
  int subdirGiven;              // SUBDIR came from the command line
  int fromCmdLine;              // the line in hand came from the process arguments
  clientOptions* shadowOpts;    // the option store as the loop puts it back
  int macroRan;                 // a macro ran in this sequence of passes
  int vmVerifyPass;             // VERIFYVMB: the next pass runs the injected restore
  int vmVerifySavedLoop;
  int lastWasBackupVm;
};

struct ZorcGlobalCB_t : ZorcCBValues, optionObject {
  // Builds the option index over table (up to lastId) and the shared keyword table and
  // applies every row default; mode command line, client type backup.
  ZorcGlobalCB_t(const optionEntry* table, int lastId, const optSharedOptionTableEntry_t* shared);
  ~ZorcGlobalCB_t() override = default;
  ZorcGlobalCB_t(const ZorcGlobalCB_t&) = delete;
  ZorcGlobalCB_t& operator=(const ZorcGlobalCB_t&) = delete;

  // Validates and stores one per-command option given with source (the command line 1).
  int ValidateCmdOption(const char* value, char* keyword, uint16_t source);
};

// dir, a "/" when dir is not empty, and name into out (size bytes; cut to fit).
void clcDirFile(char* out, size_t size, const char* dir, const char* name);

// The command option table (78 rows and the terminator, id 999).
extern const optionEntry clcTable[];
extern const unsigned clcTableRows;

extern ZorcGlobalCB_t zorcCB;

// 0 the start-up's full initialisation, 1 the reset before each further command.
void InitZorcCB(ZorcGlobalCB_t* cb, int betweenCommands);

// Callbacks of the rows that need more than a plain store.
int tocCallback(optionObject* object, char* value, char* token, int integer, const optionEntry* row, int store,
                uint16_t source);
int optTypeCallback(optionObject* object, char* value, char* token, int integer, const optionEntry* row,
                    int store, uint16_t source);
int traceCallback(optionObject* object, char* value, char* token, int integer, const optionEntry* row, int store,
                  uint16_t source);
int filenameCallback(optionObject* object, char* value, char* token, int integer, const optionEntry* row,
                     int store, uint16_t source);
int optSnapshotIDCallback(optionObject* object, char* value, char* token, int integer, const optionEntry* row,
                          int store, uint16_t source);
