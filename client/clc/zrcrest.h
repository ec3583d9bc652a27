// The restore side of zorc: the steps every restore-type command shares (session,
// controller, request options, source and destination operands, FILELIST entries,
// error report, clean-up), RESTORE and RETRIEVE, and the choice and resumption of a
// restartable restore.
#pragma once

#include <cstdio>

#include "common/ba/restore/restobj.h"
#include "common/rs/rsrequest.h"
#include "common/ut/base/funcstate.h"

class Sess_o;
class ZccRestoreController;
class ZccRestoreGlobalData;
class ZclBStatusOutput;
struct RestartEntry_t;
struct RestartList_t;
struct corrSTable_t;
struct fileSpec_t;

// Bytes of a FILELIST line and of the entry taken from it (with the terminator).
constexpr int kRestListLineMax = 1280;
// Bytes of the file-space name buffer ProcessSource fills.
constexpr int kRestFsNameMax = 1024;

// Encodings restFileListOpen reports (isUnicode is 1 for the UTF-16 ones).
enum : int { REST_LIST_NARROW = 0, REST_LIST_UTF16LE = 1, REST_LIST_UTF16BE = 2, REST_LIST_UTF8BOM = 3 };

// Why the chooser asks: 0 to resume a session, 1 to cancel one.
typedef int dsChooseRestartType_t;
enum : dsChooseRestartType_t { CHOOSE_RESTART_RESUME = 0, CHOOSE_RESTART_CANCEL = 1 };

// CheckSession without policy, then FROMNODE/FROMOWNER (when not empty) as the node
// and owner the session addresses, then CheckSession with policy: 0 or its code.
int SessionOpen(Sess_o* sess, const char* fromNode, const char* fromOwner);

// Creates the controller (init with the given values, without ownership of the
// tables) and its console output: 0 with both handed over; -1 when an object cannot
// be made; the controller's init code (nothing handed over).
int RestoreInit(Sess_o* sess, Sess_o* sess2, int count, int* abortFlag, cliFuncState_t state, rpType_t type,
                corrSTable_t* serverTable, int outputMode, int quiet, int scheduledRun,
                ZccRestoreController** controller, ZclBStatusOutput** output);

// REPLACE and TAPEPROMPT of the options into the restore's shared data.
void InitRestGlobalData(ZccRestoreGlobalData* data);

// The command's options into req (after initDefaultSpec, so its source is set);
// fileSpaceName is copied into the request's pool.
void InitRestSpec(RestoreSpec_t* req, const char* fileSpaceName);

// A source operand as a stored-object name of a file space the server knows; null after
// its message (1203, 1092, 1081, 1906, 1084 or 1083).  fileSpaceName receives the file
// space (kRestFsNameMax bytes).  The caller deletes the result.
fileSpec_t* ProcessSource(const char* operand, int operandCount, const char* node, const char* ownNode,
                          char* fileSpaceName, corrSTable_t* serverTable, Sess_o* sess, int parseFlag,
                          int firstOperand, int fileListGiven, func_t func);

// The destination operand parsed for src: a file system named alone must be the root,
// a file name that is the root string is emptied.  Null after message 1082.
fileSpec_t* ParseDestination(fileSpec_t* src, const char* operand);
// The destination's file system can take the restore: false after its message (1071,
// 1134, 1751, 1251 or 1082 with operand).
bool DestinationFsReady(fileSpec_t* dest, const char* operand);

// A destination operand for src; null after its message (1082, 2039, 1071, 1134,
// 1751, 1251 or 1952).  multipleSources is 1 when the sources come from a FILELIST.
fileSpec_t* ProcessDestination(fileSpec_t* src, const char* operand, int parseFlag, int multipleSources);

// Opens a FILELIST file: a UTF-16 file (byte-order mark) reports isUnicode 1 and its
// encoding, a narrow one 0 and REST_LIST_NARROW (a UTF-8 mark is skipped).  Null when it
// cannot be opened or is not a regular file.
FILE* restFileListOpen(const char* name, int* isUnicode, int* encoding);

// The name of the next FILELIST line (neither blank nor a "*" comment) into out
// (kRestListLineMax bytes): the whole line with QUOTESARELITERAL yes, else its first
// token (quotes removed); UTF-16 lines come out as UTF-8.  A line that cannot give a
// name (too long, a NUL byte, an open quote, broken UTF-16) is reported with its line
// number and gives an empty out.  Null at the end of the file.
char* ReadNextFileEntry(FILE* fp, int isUnicode, int encoding, int* lineNo, char* out);

// A source in a system-state file space (one whose name holds "\\SystemState\\NULL\\")
// with a path that holds no "|" and does not begin with "\\" takes "*" before its path,
// so that it matches at any depth below the file space: true when it was prefixed.
bool restSystemStatePrefix(fileSpec_t* src);

// Reports a code waitTillComplete gave back (nothing for 0); always 0.
int HandleRequestErrors(int rc, fileSpec_t* fs, RestoreSpec_t* req);

// With wait, unless the abort flag is set: marks all queued and waits; then deletes the
// controller and the output (either may be null).
// Objects the controller's task counted as failed.
int RestFailedCount(ZccRestoreController* controller);

void ZrcRestCleanup(ZccRestoreController* controller, ZclBStatusOutput* output, int wait = 1);
// For the exit of a signal, on its own thread: shows the statistics of the restore-type
// command another thread runs (its controller made by RestoreInit, not yet cleaned up),
// on the console only, and the notice of a no-query restore the server keeps: true when
// such a command runs.
bool restShowStopped();

// RESTORE (plain, FILE, GROUP; RESTART RESTORE through the restart flag) and RETRIEVE:
// 0, 4 when objects failed, or the code of the refusal or failure.
int ZrcRestore(Sess_o* sess);
int ZrcRetrieve(Sess_o* sess);

// RESTORE IMAGE and DELETE BACKUP OBJTYPE=IMAGE (with or without PICK): 0, 4 when work
// failed, 2 when PICK found no image, -1 for an early stop, 102, 109 when a destination
// was given and several images were picked, or a failing service's code.
int ZrcImageRestore(Sess_o* sess);
int ZrcDeleteImage(Sess_o* sess);
// QUERY IMAGE: the server's images of the operands (else all) through the image
// plug-in: 0, -1, or the image object's code.
int QueryImage();
// QUERY IMAGE with TOC over the images found (the object q open): the table of contents
// of the one of them that carries one, picked by the user (11006) when noOperand is set
// or more than one does.  0, 1 when the user quit (1170), 2 when no image carries one or
// its table is empty (1169), 102, or the query's code (reported).  list loses the images
// without a table.
struct imageObject_t;
struct LinkedList_t;
int ZrcQueryImageToc(imageObject_t* q, LinkedList_t* list, int noOperand);
// The image pick list (forDelete 1 for DELETE): the number of images marked in their
// list elements, 0 when none, kPickLeft when the window was left without a choice, 102.
struct LinkedList_t;
inline constexpr int kPickLeft = -1;
int pkImgPickHandler(LinkedList_t* list, int forDelete);

// Lists the sessions and asks for one: 0 with *chosen set, 101 when the user quits, -1
// when the list has no entry for the number given.
int ChooseRestartSession(RestartList_t* list, RestartEntry_t** chosen, dsChooseRestartType_t type);

// RESTART RESTORE on the command's controller with a request from pool: 0, 121 when
// the server holds nothing to restart, 101, 102, 4 when the resumed restore failed or
// some of its objects did, or the failing step's code.
int HandleRestartRestore(Sess_o* sess, ZccRestoreController* controller, int pool);
// RESTORE BACKUPSET: the backup set's objects from the server, a file or a tape.
int ZrcBackupsetRestore(Sess_o* sess);
// True when the backup set's name is missing, too long or holds wildcards; the refusal is shown.
bool ZrcBackupsetNameRefused();
