// The backup side of zorc's commands: the INCREMENTAL, SELECTIVE and ARCHIVE front
// ends (also BACKUP and BACKUP GROUP) and the small steps every backup front end
// shares: the walk over the operands or the DOMAIN list, the operand check, the report
// of a failed request, the QUIET test, the tear-down of the controller and a trace
// scope for function entry and exit.  Everything here runs on zorc's main thread.
#pragma once

#include <cerrno>
#include <string>

#include "common/ut/base/funcstate.h"

class Sess_o;
class ZccBackupController;
class ZclBStatusOutput;
struct DomainEntryList;
struct corrCTable_t;
struct corrSTable_t;
struct fileSpec_t;

// Walks a command's operands (numOperands > 0: the operand vector of zorcCB) or, with
// no operands, a DOMAIN list, one file space at a time.
struct domainIterator_t {
  unsigned numOperands;          // 0: the list is walked
  unsigned domainIndex;          // current operand (operand mode)
  DomainEntryList* domainEntry;  // current node (list mode)
  char* domainName;              // the current operand text or file-space name
};

// 0, or -1 when it is null or there are neither operands nor a list.
int StartDomainIterator(domainIterator_t* it, unsigned numOperands, DomainEntryList* list);
// 0 when domainName names the next domain, 121 at the end (at once with FILELIST).
int GetNextDomain(domainIterator_t* it);
// Writes the domains, the first included, as trace lines (unconditionally).
void TraceDomainList(unsigned numOperands, DomainEntryList* list);
// 0 when the operand's path can be backed up, -1 when not (the reason printed and, with
// auditLogging > 0, logged).  Checks a copy: fs is not changed.
int IsPathValid(fileSpec_t* fs, int nameIsPattern, int checkMode, int auditLogging);
// 1 when the QUIET option is in effect, else 0 (one answer for backup and restore).
int IsQuietModeSet();
// Prints what a backup request's code means for fs on standard error; always 0.
int HandleRequestErrors(int rc, fileSpec_t* fs);
// Tears a backup command down: waits for the controller unless it was aborted, frees
// the pool (-1 none) and the tables, clears and deletes the two objects zorcCB holds.
// Every argument may be null.
void zrcBackCleanup(ZccBackupController* controller, ZclBStatusOutput* output, int poolHandle,
                    corrCTable_t* clientTable, corrSTable_t* serverTable);

// BACKUP IMAGE: each volume (operands, else DOMAIN.IMAGE) queued as an image request:
// 0, 102, -1 (no image plug-in, no backup copy group, nothing to walk), the set-up's
// code, or the controller's wait code.
int ZrcSelImage(Sess_o* sess);
// BACKUP IMAGE with MODE INCREMENTAL: an incremental by the image date per volume: 0,
// 4 when a request failed, -1 and the set-up codes.
int ZrcIncrByImageDate(Sess_o* sess);
// Queues one volume: 0, 102, 105 (path not valid), or bacRequestHandler's code.
struct backupSpec;
int DoImgBackup(Sess_o* sess, ZccBackupController* controller, char* volume, backupSpec* req);

// Records controller as the running one, made by the calling thread (the front ends
// call it; zrcBackCleanup on another thread then stops the run instead of freeing it).
void backPublish(ZccBackupController* controller);
// On a thread other than the command's: stops the running backup, if there is one, and
// waits for the command to tear it down (the exit calls it before it ends the threads,
// so that the workers end on their own and the controller's counts come to 0).
void backStopRunning();
// The signal's stop: backStopRunning, or, for a command between its banner and its
// controller, the statistics of a run that did nothing.
void backStopOrShowStopped();
// A command's banner was shown (true) or its command ended (false); backPublish ends it.
void backBannerShown(cliFuncState_t func, bool shown);
// On a thread other than the command's: tells the running backup, if there is one, to
// stop, without waiting; true when there was one.
bool backAbortRunning();
// How long the clean-up on another thread waits for the run's threads to end.
constexpr int kStopWaitSeconds = 10;
// How long it then waits for the command to finish its output and free the run.
constexpr int kTearDownWaitSeconds = 30;

// Entry and exit trace lines of one function (ENTER and EXIT classes); errno is kept.
class TREnterExit {
 public:
  TREnterExit(const char* sourceFile, unsigned line, const char* function, int* rcP);
  ~TREnterExit();
  TREnterExit(const TREnterExit&) = delete;
  TREnterExit& operator=(const TREnterExit&) = delete;

 private:
  const char* sourceFile_;  // where the scope was opened
  unsigned line_;
  const char* function_;
  int* rcP_;                // the function's code at exit, or null
};

// The front ends: 0 every operand and object went, 4 something failed but the command
// ran to its end, else the code of the step that stopped it.
int ZrcIncrBack(Sess_o* sess);
int ZrcSelBack(Sess_o* sess);
int ZrcArchive(Sess_o* sess);
// The name a group is bound to a management class by: the full name of its leader's
// file specification, or for a UNC-form one "C:\\" followed by the virtual file space,
// "/" and the group name.
std::string zrcGroupBindName(fileSpec_t* leader, const char* virtualFs, const char* groupName);
// BACKUP ENUMLIST: the dialogue, the two group leaders, one object-enumeration request
// and the parent's close: 0 once the parent is closed, else the failing step's code
// (109 for input that ended or an answer longer than a line).
int ZrcBackupEnumList(Sess_o* sess);
