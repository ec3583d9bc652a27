// The scanning side of a backup: the drivers a request's kind names, the snapshot-
// difference run, the walk of a file space merged with the server's inventory, the
// comparison that decides every object, and the inventory and expiration helpers.
#pragma once

#include <cstdint>
#include <string>

#include "common/ba/cache/bacache.h"
#include "common/ba/rec/baspec.h"
#include "common/ba/txn/baobj.h"
#include "common/com/ctl/sesscntl.h"
#include "common/fio/scan/fiodir.h"

class DEventCollector;
struct ServerAttrib;

// The drivers of the built-in table the start-up installs.
extern const baScanDrivers_t baBuiltinScanDrivers;

// ---- Drivers ----------------------------------------------------------------------
int baIncremental(backupPrivObject_t* obj, backupSpec* req);
int baPartIncremental(backupPrivObject_t* obj, backupSpec* req, nfDate* since);
int baSelective(backupPrivObject_t* obj, backupSpec* req);
int baFileListIncremental(backupPrivObject_t* obj, backupSpec* req, nfDate* since);
int baFileListSelective(backupPrivObject_t* obj, backupSpec* req);
int BaCheckExcludedDirs(backupPrivObject_t* obj, backupSpec* req);
// Binds the object of a group-leader request: its attributes are read (their code is
// returned) and its actual full name bound; the request's class numbers stay, and
// without them the request takes the binding's.  Other requests carry no class of
// their own to bind: 0.
int BindGroupPolicy(backupSpec* req, Sess_o* sess);
// The journal-based incremental: what the journal daemon recorded for the request's
// file space.  tlEnd's result when the journal's end was reached, 102 without memory,
// else 0 with the pass's result in the request's function specification.
int BaJournaled(backupPrivObject_t* obj, backupSpec* req);

// Single-item drivers: each starts the producer's transaction (tlInit's failure is
// returned) and queues one request item; the answer is the queuing call's.  All but
// baOrxSend and baProcMonitor set processed first; baVrnSend, baOrxSend and
// baProcMonitor hold the producer's session lock and release it on every path.
int baImgSelective(backupPrivObject_t* obj, backupSpec* req);     // type 8, item 33
int baNasSelective(backupPrivObject_t* obj, backupSpec* req);     // type 11, item 34, the plug-in
int BaVMBackFull(backupPrivObject_t* obj, backupSpec* req);       // type 2, item 42, the VM entry
int BaVMScan(backupPrivObject_t* obj, backupSpec* req);           // as BaVMBackFull
int BaVSSImage(backupPrivObject_t* obj, backupSpec* req);         // type 2, the snapshot image item
int baVrnSend(backupPrivObject_t* obj, backupSpec* req);          // type 2 for backType 34, item 40
int baOrxSend(backupPrivObject_t* obj, backupSpec* req);          // type unchanged, item 41
int baProcMonitor(backupPrivObject_t* obj, backupSpec* req);      // type 12, the monitored process
// An object-enumeration request (kind 36): every regular file of every entry's folder
// (and its subfolders for a recursive entry) whose name matches the entry's pattern is
// sent under the request's file space and class, as a member of its record's leader; a
// file that cannot be read is reported failed and the run goes on; a folder that cannot
// be opened gives no names.  tlInit's or tlEnd's failure, 109 without a list, else 0.
int baObjEnumSend(backupPrivObject_t* obj, backupSpec* req);
// Incremental by image date: 102 without a file-space table, the table's load failure,
// 934 when the file space has progressive incrementals; without an image date a full
// image backup of the volume (empty name), else an incremental by date since it.
int baIncrByImageDate(backupPrivObject_t* obj, backupSpec* req);
// ---- Snapshot-difference incremental ----------------------------------------------
// Runs the request's change log (changeLogDb, a SnapdiffDB): each record becomes the
// backup of one object or tree or the expiration of a deleted one.  0 without a log;
// else 0 or the first failing record's (or the log's) code.
int ProcessSnapDiffDB(backupPrivObject_t* obj, backupSpec* req);
// One record of the change log's walk (fullName its key, context the run's): 0 to go on.
int baSnapDiffCallBack(void* fullName, void* record, void* context);
// Carries out one record for the request's current name: 0 or the code that ends the run.
int ProcessSnapEntry(backupPrivObject_t* obj, backupSpec* req, struct snapdiffChangeRec* record);
// Reports a failed snapshot-difference run (nothing for 0): its message, the request's
// error-message id, status 66 with -1 and one failure.
void BaHandleSnapDiffError(backupPrivObject_t* obj, backupSpec* req, int rc);
// One catalogue message with its text inserts (one, or five for 2848).
struct baSnapDiffMsg {
  unsigned msg;
  int nargs;
  const char* args[5];
};
// The snapshot times as the messages show them.
struct baSnapDiffTimes {
  char base[DATE_TIME_TEXT_SIZE];
  char diff[DATE_TIME_TEXT_SIZE];
};
enum { BA_SNAPDIFF_START_MSGS = 6 };
// How a snapshot-difference request runs, in out (BA_SNAPDIFF_START_MSGS entries; the
// inserts point into req and times): with its change log 2328, and for a NAS file-server
// volume 2848, 2843, 2845 when the user named the difference snapshot, 2846 and 2847; as
// a full incremental 2326 or 2329 by the log's check, then for a NAS volume 2848, 18986,
// 2844 when the user named the base snapshot and 2846, else 18986.  Returns the count.
int baSnapDiffStartMsgs(const backupSpec* req, baSnapDiffMsg* out, baSnapDiffTimes* times);
// Shows those messages.
void baShowSnapDiffStart(const backupSpec* req);
// The catalogue message BaHandleSnapDiffError shows for rc.
unsigned baSnapDiffErrorMsg(int rc);
// Records id as the request's error-message identifier unless it has one: 0 or 102.
int baSetErrMsgId(backupSpec* req, const char* id);

// mode 2 the server's directories, 1 its files, with session recovery.
int FillDirTree(backupPrivObject_t* obj, int mode, backupSpec* req);

// Reopens the producer's lost session, reporting through the producer's callback: 0
// when it is open again, 500 when no reconnection is configured, else the failure.
int baReopenProducerSession(backupPrivObject_t* obj);
// Runs query (a call on the producer's session, returning a code) and, while it loses
// the connection (a code below -49), reopens the session and runs it again, at most
// four times: the last result, or the code of a reopen that failed (500, nothing was
// tried, gives the first result back).
template <typename Query>
int baRunReopening(backupPrivObject_t* obj, Query query) {
  const int first = query();
  int rc = first;
  for (int n = 0; rc < -49 && n < 4; ++n) {
    const int r = baReopenProducerSession(obj);
    if (r != 0) return r == RC_NO_REOPEN ? first : r;
    rc = query();
  }
  return rc;
}

// ---- The walk -------------------------------------------------------------------
// The object kind of its own (type bits 3 to 5 value 40), sent as object kind 30.
constexpr uint16_t BA_PLACE_OWN_KIND = 0x0028;
// The session's date, counted from the server's; the local clock without one.
nfDate baSessionDate(Sess_o* sess);
int PrivIncrFileSpace(backupPrivObject_t* obj, backupSpec* req, nfDate* since);
// Disk-cache mode: scans dir entry by entry and compares each entry that survives its
// filter alone against its cache record (no directory for a files-only request, no
// file for a directories-only one); the directories that survive are linked into
// *dirsOut (nodes of dirPool) for the descent.  0 at the directory's end, else the
// scan's or the first comparison's code.
int IncrProcDirectory(backupPrivObject_t* obj, backupSpec* req, policyObject_t* policy, int dirPool, int objPool,
                      fileSpec_t* dir, S_DirEntNode** dirsOut, DEventCollector* ev, cliType_t clientType);
// Whether space management handles the object: its attributes are read, and on this
// platform the answer is always 0.
int isHsmManagedFile(fileSpec_t* fspec);
int PrivSelBack(backupPrivObject_t* obj, backupSpec* req);
int ProcList(backupPrivObject_t* obj, backupSpec* req, int entryType, S_DirEntNode* list, nfDate* since,
             dsBackType_t kind);
int ProcRoot(backupPrivObject_t* obj, backupSpec* req, fileSpec_t* fs, nfDate* since, dsBackType_t kind,
             char* archiveDescription);
// *nothing, when given, tells that the base could not be read and the request's kind
// had nothing to do there (both sides count as consumed).
int ProcBase(backupPrivObject_t* obj, backupSpec* req, nfDate* since, dsTriState_t* tri, bool* nothing = nullptr);
int FilterObjList(backupPrivObject_t* obj, S_DirEntNode** list, char* fileSpace, char* path,
                  int (*filter)(backupPrivObject_t*, Attrib*));
int DirFilter(backupPrivObject_t* obj, Attrib* a);
int FileFilter(backupPrivObject_t* obj, Attrib* a);
int BackupObjToServer(backupPrivObject_t* obj, backupSpec* req, Attrib* a, fileSpec_t* object);
int GetServerDirList(backupPrivObject_t* obj, int memPool, fileSpec_t* dir, S_DirEntNode** out);
int FilesProcessedCheck(backupPrivObject_t* obj);
int fioCheckFileAccessExt(fileSpec_t* fspec);
// Callback 68 for the object: its answer.
int baReportProcessed(backupPrivObject_t* obj, fileSpec_t* object, const Attrib* a);

// ---- Comparison -------------------------------------------------------------------
int CompareIncr(backupPrivObject_t* obj, backupSpec* req, char* localName, Attrib* local, char* serverName,
                Attrib* server, int caseSensitive, int entryType, dsTriState_t* tri, unsigned long serverObjectId);
int ComparePartIncr(backupPrivObject_t* obj, backupSpec* req, char* localName, Attrib* local, char*, Attrib*,
                    int caseSensitive, int entryType, nfDate* byDate, dsTriState_t* tri);
int CompareSel(backupPrivObject_t* obj, backupSpec* req, char* localName, Attrib* local, char*, Attrib*,
               int caseSensitive, int entryType, nfDate*, dsTriState_t* tri);
int IsMatch(backupPrivObject_t* obj, const char* name, int caseSensitive);
// Prints the line of an object that needed no backup.
void ReportUnchangedIncrFile(Attrib* a, fileSpec_t* f);

// The attribute comparison of an incremental: the stored version against the local
// object, both in the form the attribute block carries (times and the allocated size
// keep their low 32 bits), so an object that did not change compares equal whatever
// its times or inode.  ATTRIBS_EQUAL, ATTRIBS_BACKUP or ATTRIBS_UPDATE; an update
// marks local as an attribute-only update.
int32_t baCmpStoredAttribs(const Attrib* server, Attrib* local);

// What becomes of an object on both sides once the attributes were compared.
enum baIncrAction : int { BA_ACT_UNCHANGED, BA_ACT_BACKUP, BA_ACT_ATTRIB_ONLY, BA_ACT_REBIND };
struct baIncrInput {
  int32_t answer;                 // ATTRIBS_* after the adjustments
  int days;                       // since the stored version was made
  uint16_t frequency;             // of the copy group
  bool absolute;                  // copy mode absolute or the request forces it
  bool match;                     // the object matches the request's pattern
  bool classDiffers;              // the local class is not the stored version's
  dsBackType_t kind;
  bool fullIncr = false;          // every matching object whose frequency is reached goes
  const char* name = nullptr;     // the object's name, for the trace
};
baIncrAction baIncrDecide(const baIncrInput& in);
// The comparison's answer after the adjustments of an object on both sides: file
// systems of types 6, 8 and 9 always count as changed; an attribute update is a change
// for a group incremental (backType_GroupIncremental) and when attribute updates are
// turned off; names that match only without regard to case are a change.
int32_t baIncrAdjust(int32_t answer, uint8_t fsType, dsBackType_t kind, bool noAttribUpdate, bool namesDiffer);
// What the journal daemon hears of an unchanged object: JF_ADD_JOURNAL_ENTRY within the
// frequency on a whole-file-space request, else JF_DELETE_JOURNAL_ENTRY.
int baIncrJournalNotice(int days, uint16_t frequency, bool wholeFs);

// ---- Inventory and expiration -----------------------------------------------------
// Reads the replies of the backup query just sent until the list ends.  Before the
// replies whose count (from 0, counted on in *count) leaves `at` after division by
// 100, callback 67 is reported and must answer 140.  take gets each reply's names,
// attributes and server attributes; its nonzero answer stops the read.  The stream is
// flushed whenever the read stops early.  0 at the end of the list (or no match).
typedef int (*baQryTake_t)(void* ctx, const char* hl, const char* ll, Attrib* a, ServerAttrib* sa);
int baReadBackQryReplies(backupPrivObject_t* obj, unsigned* count, unsigned at, baQryTake_t take, void* ctx);
int FillDirTree2(backupPrivObject_t* obj, int listType, backupSpec* req);
int BaRetryFillDirTree(backupPrivObject_t* obj, backupSpec* req, int listType);
int BaInitDiskCache(backupPrivObject_t* obj, backupSpec* req);
// Closes and deletes the request's disk cache, when it has one.
void baCloseDiskCache(backupSpec* req);
// The disk cache's key length: the test's length when set, else the longest path known
// (0 when none); 0 gives 1280, less than 128 gives 128, anything else one more (at most
// 65535).
uint16_t baDiskCacheKeyLength(bool testSet, int testValue, int longestPath);
// The longest path known for the request's file space: the server's (when it keeps one
// and the file space is in the request's table) or that of earlier runs, the longer; 0
// when neither is known.
int baDiskCacheLongestPath(Sess_o* sess, const backupSpec* req);
// For a group request: whether a reply of the inventory fill belongs to the group the
// request's table holds for its file space (the reply's group list names it); a kept
// reply's path hl loses the file space's (or the virtual file space's) name in front.
bool baGroupReplyKept(const backupSpec* req, std::string* hl, const ServerAttrib* sa);
// What the disk cache's walk hands baExpireCallBack: the walk's own data first.
struct baExpireCtx {
  baCacheWalkData walk;
  backupPrivObject_t* obj;
  backupSpec* req;
};
// Expires the object of a disk-cache record the walk never met; context: a baExpireCtx.
int baExpireCallBack(char* fullName, baCacheRecord* rec, void* context);
int baDeleteObjOnServer(backupPrivObject_t* obj, backupSpec* req, Attrib* serverVersion, fileSpec_t* object);
int DeleteDirOnServer(backupPrivObject_t* obj, backupSpec* req, Attrib* serverVersion, fileSpec_t* dir);
