// The producer's backup object: one request is prepared and handed to the scanning
// driver its kind names (through the table the scanning side installs), and the
// request's file-space rename, statistics and failures are settled here.
#pragma once

#include <cstdint>

#include "common/ba/cache/bacache.h"
#include "common/ba/rec/baspec.h"
#include "common/ba/status/txnblock.h"
#include "common/com/ctl/sesscntl.h"
#include "common/fio/scan/fiodir.h"
#include "common/ut/base/rc.h"

class Sess_o;
struct ZccIEOptValFs;
class ZccPISnapshot;
struct Comm_p;
struct fifoObject;
struct idObject_t;
struct PrivDirTree;
struct txnProducerObject_t;

// One per producer thread.
struct backupPrivObject_t {
  Sess_o* sess;
  baStatusCallback_t statusCallback;
  void* callbackData;
  txnProducerObject_t* producerTxn;
  PrivDirTree* dirTree;
  char* namePattern;              // the request's name pattern (owned)
  Comm_p* journalComm;
  Comm_p* journalReplyComm;
  int32_t remoteSessionOpen;
  void* remoteLink;
  uint8_t remoteHandle;
  uint16_t filesProcessed;        // objects examined since the last keep-alive
  int32_t caseSensitive;          // of the current file space
};

// Side of the name-ordered merge a comparison consumed.
typedef int32_t dsTriState_t;
enum : dsTriState_t { DS_TRI_SERVER = 0, DS_TRI_BOTH = 1, DS_TRI_LOCAL = 2 };

// Entry types of the merge.
enum : int { BA_ENTRY_DIR = 1, BA_ENTRY_FILE = 2 };

// Front-end words of a request's file name: the name was given on the command line; it
// names a file list (the list's path); archive symbolic links as the files they point to.
constexpr int BA_FRONTEND_CMDLINE = 0;
constexpr int BA_FRONTEND_FILELIST = 3;
constexpr int BA_FRONTEND_ARCH_FOLLOW = 4;

// Longest path the incremental walk descends into.
constexpr size_t BA_WALK_PATH_MAX = 1024;
// Objects between two keep-alive pings.
constexpr uint16_t BA_KEEPALIVE_EVERY = 500;

// ---- The object and the request -----------------------------------------------
struct clientOptions;
// The session's options, else the thread's.
const clientOptions* baOptions(Sess_o* sess);
backupPrivObject_t* baNewBackupObjImpl(Sess_o* sess, baStatusCallback_t cb, void* cbData, Comm_p* jnl,
                                       Comm_p* jnlInbound);
void baDeleteBackupObjImpl(backupPrivObject_t* obj);
void baSetTxnQImpl(backupPrivObject_t* obj, fifoObject* txnQ);
void baSetIdObjectImpl(backupPrivObject_t* obj, idObject_t* id);
void baSetSnapObjPImpl(backupPrivObject_t* obj, ZccPISnapshot* snap);
void baFreeSpecBuffersImpl(backupSpec* req);
int baRequestHandlerImpl(backupPrivObject_t* obj, backupSpec* req);
int baPrepareRequest(backupPrivObject_t* obj, backupSpec* req);
// The journal decision of a prepared request (candidate: the handler's rules allow the
// journal).  Asks the daemon; for a whole file space tells it how the backup runs and
// asks again; leaves journaled, journalState and journalNotify as decided and prints
// 7559 when an ABSOLUTE request uses the journal.  A daemon that fails never fails the
// request: it goes to the error log and the backup runs without the journal.
void baDecideJournal(backupPrivObject_t* obj, backupSpec* req, bool candidate);
// The option values of the INCLUDE.FS rule that matches the file space's volume, or
// null when none does.
ZccIEOptValFs* baHandleFileSpaceInclExcl(clientOptions* opts, fileSpec_t* fspec);
// The statistics object's flag of a whole file space's incremental.
constexpr uint32_t BA_FS_STATS_FULL_INCR = 1;
// Writes the request's file-system statistics (when it carries any) to their file: a
// longer path than the stored one, and after a clean whole incremental also the object
// count and the largest directory, go to the server's file space first (function 38).
// 0, or the statistics file's code.
int DumpFSStats(backupPrivObject_t* obj, backupSpec* req);
// Settles a pending rename of the request's file space before the walk: asks through
// status 86 when the client prompts, then updates the file space on the server.  0,
// 101 when the user declined, or the code of a step.
int baHandleFsRename(Sess_o* sess, backupSpec* req, baStatusCallback_t cb, void* cbData);
int baProcessRequest(backupPrivObject_t* obj, backupSpec* req);

struct dsVmEntry_t;
// What became of one member VM's request of a vApp request.
enum class baVAppMemberQueued { queued, refused, noSpec };
// Queues one member VM of the vApp request req as a VM request of its own (an
// incremental-forever full or incremental one, as req is): queued when the controller
// took it, noSpec when its file specification could not be made (the members' loop
// stops there), refused otherwise.
baVAppMemberQueued baQueueVAppMember(ZccBackupController* ctl, Sess_o* sess, const backupSpec* req,
                                     dsVmEntry_t* vm);

// Fills the request's name limits from the server's functions: 0 or 102.
int SetNameLimits(Sess_o* sess, backupSpec* req);
// Reports code with callback 66 for the object and counts one failure.
void baReportFailed(backupPrivObject_t* obj, fileSpec_t* object, const Attrib* a, int code, bool count = true,
                    char* text = nullptr);

// ---- The scanning drivers ---------------------------------------------------------
// The drivers a request's kind names; the scanning side installs its table at start-up.
// Until then every driver answers RC_UNEXPECTED and the reporting entries do nothing.
struct baScanDrivers_t {
  int (*incremental)(backupPrivObject_t* obj, backupSpec* req);
  int (*partIncremental)(backupPrivObject_t* obj, backupSpec* req, nfDate* since);
  int (*selective)(backupPrivObject_t* obj, backupSpec* req);
  int (*fileListIncremental)(backupPrivObject_t* obj, backupSpec* req, nfDate* since);
  int (*fileListSelective)(backupPrivObject_t* obj, backupSpec* req);
  int (*journaled)(backupPrivObject_t* obj, backupSpec* req);
  int (*imgSelective)(backupPrivObject_t* obj, backupSpec* req);
  int (*nasSelective)(backupPrivObject_t* obj, backupSpec* req);
  int (*vmBackFull)(backupPrivObject_t* obj, backupSpec* req);
  int (*vmScan)(backupPrivObject_t* obj, backupSpec* req);
  int (*vssImage)(backupPrivObject_t* obj, backupSpec* req);
  int (*vrnSend)(backupPrivObject_t* obj, backupSpec* req);
  int (*orxSend)(backupPrivObject_t* obj, backupSpec* req);
  int (*procMonitor)(backupPrivObject_t* obj, backupSpec* req);
  int (*incrByImageDate)(backupPrivObject_t* obj, backupSpec* req);
  int (*snapDiff)(backupPrivObject_t* obj, backupSpec* req);
  void (*snapDiffError)(backupPrivObject_t* obj, backupSpec* req, int rc);
  void (*showSnapDiffStart)(const backupSpec* req);
  int (*objEnumSend)(backupPrivObject_t* obj, backupSpec* req);
};
// Installs the drivers (null puts the stand-ins back); the table must outlive its use.
void baInstallScanDrivers(const baScanDrivers_t* drivers);
// The drivers installed now.
const baScanDrivers_t& baScanDrivers();
