// Inventory of the stand-in storage server: SQLite tables plus append-only content files.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "peers/server/codec/svrec.h"
#include "peers/server/codec/svreason.h"
#include "peers/server/svdigestset.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sv {

// Op::beginGroup of an insert that is a leader of its own, without members (the
// transaction's leader record after CLOSE ended an ADD).
constexpr int kLeaderAlone = -3;

// The server's clock as an nfDate in local time: the real time plus the clock offset.
Date NowDate();
// The clock offset in seconds (configuration and SET SERVERDATE move it forward).
void SetClockOffset(int64_t seconds);
int64_t ClockOffset();
// Seconds since the epoch of the server's clock.
int64_t ServerTime();
// nfDate (local time) <-> seconds since the epoch; an all-zero date gives 0.
int64_t DateToTime(const Date& d);
Date TimeToDate(int64_t t);

// One change of a transaction, applied at commit.
struct Op {
  enum Kind {
    FsAdd, FsUpd, FsDel, BackIns, BackDel, BackUpd, BackRebind, VerUpd, OpenReg, ArchIns, ArchDel, ArchUpd, ObjDel,
    Group, BackRename, ArchRename, Signal, CancelRestore, AuthDef, AuthDel,
    // Reports: protect-group scans and platform relationships, added or updated.
    ScanAdd, ScanUpd, PlatRelAdd, PlatRelUpd,
    // Changes administrative commands make.
    RegNode, UpdNode, LockNode, RemoveNode, RegAdmin, GrantProxy, DefSchedule, DefAssoc, GenSet
  } kind = FsAdd;
  FsRec fs;            // FsAdd / FsUpd (fields selected by action)
  uint64_t action = 0; // FsUpd: action vector; BackUpd: action vector; Group: the action
  uint8_t repository = 0;
  ObjRec obj;          // BackIns / BackDel / BackUpd / BackRebind (name fields)
  uint32_t newMgmtClass = 0;
  std::vector<unsigned char> pkDes, pkAes;  // VerUpd / OpenReg
  std::string contact;
  // Inserts: the stream as elements (when structured), the data bytes received.
  std::vector<Elem> elems;
  uint64_t dataBytes = 0;
  // Inserts that become members of a group: the leader (0 none), its group type, and a
  // group that the leader itself opens (OPEN ... CLOSE, leaderSlot is the open group).
  uint64_t memberOf = 0;
  uint8_t memberType = 0;
  int memberOfOpen = -1;   // index of the open group (OPEN) the insert joins
  int beginGroup = -1;     // this insert is the leader of a group begun in this txn
                           // (-2 BEGIN, kLeaderAlone a leader without members)
  // Group: type, leader, listed ids.
  uint8_t groupType = 0;
  uint64_t leader = 0;
  std::vector<uint64_t> ids;
  // Renames: new names, merge; ArchRename: id and new names.
  std::string newHl, newLl;
  bool merge = false;
  // Signal: type (1 event, 2 hold, 3 release).
  uint8_t signal = 0;
  // AuthDef / AuthDel: the rule.
  RuleRec rule;
  // Reports.
  ReportRec report;
  // Administrative changes: names, the new password's keys, the schedule or backup set.
  std::string name, name2, domain;
  bool setPassword = false, flag = false;
  uint16_t authority = 3;
  std::vector<std::string> names;
  ScheduleRec sched;
  BackupSetRec set;
  // CancelRestore: the restart record.
  uint32_t sessionNum = 0;
  Date start = {};
};

// Bytes off..end-1 of a content file.
struct ContentRange {
  std::string file;
  uint64_t off = 0, end = 0;
};

// The outcome of a commit beyond its reason: ids handed out.
struct CommitResult {
  uint64_t groupLeader = 0;  // the leader inserted with a BEGIN of this transaction
  uint64_t dropped = 0;      // versions deleted
  std::vector<uint64_t> inserted;  // ids of the inserts, in order
  // Content the committed inventory no longer names: the ranges of the deleted versions
  // and chunks, and chunk bytes that arrived for a chunk stored already.
  std::vector<ContentRange> freed;
};

class Store;

// Retention values of one management class, as the policy holds them.
struct ClassPolicy {
  std::string name;
  uint32_t number = 1;
  uint16_t vere = 2, verd = 1, rete = 30, reto = 60;
  uint16_t retain = 365;
  uint8_t retInit = 0;  // 0 retention from creation, 1 from a retention event
  uint16_t retMin = 0;  // minimum retention days of event-based retention
  // LAN-free destinations: the backup and archive copy groups, space management.
  bool lanfreeBackup = false, lanfreeArchive = false, lanfreeSpacemg = false;
  // Each copy group's frequency (days), copy serialization (1 static, 2 shared static,
  // 3 shared dynamic, 4 dynamic), copy mode (1 modified, 2 absolute) and destination pool.
  struct CopyGroup {
    uint16_t frequency = 0;
    uint8_t serialization = 2;
    uint8_t mode;
    std::string destination;
  };
  CopyGroup backupCg{0, 2, 1, "BACKUPPOOL"};
  CopyGroup archiveCg{0, 2, 2, "ARCHIVEPOOL"};
};

struct Policy {
  std::vector<ClassPolicy> classes;
  std::string defaultClass = "STANDARD";
  uint16_t graceBackRet = 30, graceArchRet = 365;
  const ClassPolicy* Find(uint32_t number) const {
    for (const ClassPolicy& c : classes)
      if (c.number == number) return &c;
    return nullptr;
  }
  const ClassPolicy* FindName(const std::string& upperName) const;
  // Never null.
  const ClassPolicy* Default() const;
  // Copy-group numbers: backup 2n-1, archive 2n of class n.
  static uint32_t BackupCg(uint32_t cls) { return 2 * cls - 1; }
  static uint32_t ArchiveCg(uint32_t cls) { return 2 * cls; }
  static std::string BackupPool() { return "BACKUPPOOL"; }
  static std::string ArchivePool() { return "ARCHIVEPOOL"; }
  // The destination pool of class mgmtClass's backup or archive copy group (the default
  // class's when the number is unknown).
  std::string DestinationOf(uint32_t mgmtClass, bool archive) const {
    const ClassPolicy* c = Find(mgmtClass);
    if (!c) c = Default();
    return archive ? c->archiveCg.destination : c->backupCg.destination;
  }
};

class Store {
 public:
  Store() = default;
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens (creating when needed) the inventory under dir.  Returns 0 or non-zero with err.
  int Open(const std::string& dir, std::string* err);
  const std::string& Dir() const { return dir_; }
  void SetPolicy(const Policy* p) { policy_ = p ? p : &kNoPolicy; }
  const Policy& GetPolicy() const { return *policy_; }

  // Adds a node with its password-derived keys unless it exists already.
  int SeedNode(const std::string& name, const std::vector<unsigned char>& pkDes,
               const std::vector<unsigned char>& pkAes, bool locked, bool expired);
  bool GetNode(const std::string& name, NodeRec* out);
  std::vector<NodeRec> Nodes();
  void SetLastAccess(const std::string& name, const Date& d);
  void SetPlatform(const std::string& name, const std::string& platform);

  std::vector<FsRec> QueryFs(const std::string& node, const std::string& pattern);
  bool GetFs(const std::string& node, uint32_t fsId, FsRec* out);
  // The id of the node's file space of that name; 0 when it has none.
  uint32_t FsIdOf(const std::string& node, const std::string& name);
  // Backup versions of a node matching the query; objType 0xFE/0xFF match files and dirs,
  // 251 group leaders (11, 20, 21).
  std::vector<ObjRec> QueryBackup(const std::string& node, uint32_t fsId, uint8_t objType,
                                  const std::string& hlPat, const std::string& llPat, uint8_t state,
                                  uint32_t copyGroup, uint32_t mgmtClass);
  // Archive objects of a node matching the query (description pattern empty = any).
  std::vector<ObjRec> QueryArchive(const std::string& node, uint32_t fsId, uint8_t objType,
                                   const std::string& hlPat, const std::string& llPat, const std::string& descrPat,
                                   uint32_t copyGroup, uint32_t mgmtClass);
  bool GetObject(const std::string& node, uint64_t id, ObjRec* out);
  // The object's stream elements in order (empty for an unstructured stream).
  std::vector<Elem> Elements(uint64_t id);
  // A committed chunk with that key.
  bool GetChunk(const std::vector<unsigned char>& sha, uint32_t clen, const std::string& pool, ChunkRec* out);
  // True when a committed chunk of that digest, length and pool is stored (the chunk query:
  // answered from a set of the committed chunks' keys, kept beside the table).
  bool HasChunk(const std::vector<unsigned char>& sha, uint32_t clen, const std::string& pool);
  // Members of a group, and the groups an object belongs to ({type, leader}).
  std::vector<std::pair<uint8_t, uint64_t>> GroupsOfLeader(uint64_t leader);  // {type, member}
  std::vector<std::pair<uint8_t, uint64_t>> GroupsOf(uint64_t id);
  void LogEvent(const std::string& node, uint32_t session, uint16_t num, uint8_t severity, const std::string& text);
  std::vector<EventRec> Events();

  // The protect-group scans and platform relationships reported, by node and names.
  std::vector<ReportRec> Scans();
  std::vector<ReportRec> PlatRels();

  // Access rules a node granted, in rule-number order.
  std::vector<RuleRec> Rules(const std::string& node);
  // Any object by id, whatever its node.
  bool GetObjectAny(uint64_t id, ObjRec* out);

  // Administrators, proxy grants, schedules and their results, backup sets.
  bool GetAdmin(const std::string& name, AdminRec* out);
  int SeedAdmin(const std::string& name, const std::vector<unsigned char>& pkDes, const std::vector<unsigned char>& pkAes,
                uint16_t authority);
  bool ProxyGranted(const std::string& target, const std::string& agent);
  std::vector<std::pair<std::string, std::string>> ProxyGrants();  // {target, agent}
  std::vector<ScheduleRec> Schedules();
  std::vector<std::string> Associations(const std::string& schedule);
  bool HasResult(const std::string& schedule, const std::string& node, const Date& token);
  int AddResult(const std::string& schedule, const std::string& node, const Date& token, uint16_t successful,
                uint32_t rc);
  std::vector<BackupSetRec> BackupSets(const std::string& node);
  std::vector<ObjRec> SetMembers(int64_t setId);

  // Tables of contents of image objects.
  int AddToc(uint64_t image, const std::vector<TocEntry>& entries);
  std::vector<TocEntry> Toc(uint64_t image);

  // Restart records of dropped no-query restores.
  int AddRestart(const RestartRec& r);
  std::vector<RestartRec> Restarts(const std::string& node);
  int DropRestart(uint32_t sessionNum, const Date& start);
  bool HasRestart(const std::string& node, uint32_t fsId);

  // Applies a transaction's changes to the inventory and returns once they are durable: 0,
  // or the abort reason (an SV_REASON_ code).  Commits that arrive while others are written
  // wait and go in together, as one SQLite transaction with one sync, each in a savepoint
  // of its own (a refused one is undone alone).
  int Commit(const std::string& node, const std::vector<Op>& ops, CommitResult* out = nullptr);

  // Removes what the policy lets expire at the server's clock.  Returns 0 or 131; the
  // content the removed versions used goes to freed.
  int Expire(std::vector<ContentRange>* freed = nullptr);

  // The log of committed changes goes back into the inventory file (a checkpoint) once it
  // holds kCheckpointFrames pages: not inside a commit, but when the session that
  // committed has sent its answer.  Past kCheckpointFramesHard pages a commit does it at
  // once, whoever committed.
  static constexpr int kCheckpointFrames = 1000;
  static constexpr int kCheckpointFramesHard = 8000;
  bool CheckpointDue() const { return walFrames_.load(std::memory_order_relaxed) >= kCheckpointFrames; }
  void Checkpoint();

  // Counts rows for tests and diagnostics.
  long Count(const char* table);

  // Every range of the content files that a stored version or chunk uses, per file.
  std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> UsedRanges();

 private:
  friend class StoreTxn;
  // Applies ops[i]; inserted[j] holds the id given to the insert ops[j] of this commit.
  int ApplyOp(const std::string& node, const std::vector<Op>& ops, size_t i, const Date& now, CommitResult* out,
              std::vector<uint64_t>* inserted);
  // ApplyOp by kind of operation; each answers SV_REASON_INVENTORY for a kind not its own.
  int ApplyFsOp(const std::string& node, const Op& op, const Date& now);
  int ApplyBackupOp(const std::string& node, const std::vector<Op>& ops, size_t i, const Date& now, CommitResult* out,
                    std::vector<uint64_t>* inserted);
  int ApplyArchiveOp(const std::string& node, const Op& op, const Date& now, uint64_t* inserted);
  int ApplyRuleOp(const std::string& node, const Op& op);
  int ApplyReportOp(const std::string& node, const Op& op);
  int ApplyNodeOp(const std::string& node, const Op& op, const Date& now);
  // Group membership of a new version: the group it leads and the group it joins.
  int GroupInsert(const std::string& node, const std::vector<Op>& ops, size_t i, const std::vector<uint64_t>& inserted,
                  CommitResult* out);
  int GroupAction(const std::string& node, const Op& op);
  // Deletes a group leader with its group and every member version that belongs to no
  // other group (members that lead groups of their own go the same way).
  int DropGroup(uint64_t leader, std::set<uint64_t>* seen);
  bool IsBackupObject(const std::string& node, uint64_t id);
  // Moves every version of one backup name to another; with merge the two version lists
  // join (the newest insert stays active), else an existing target refuses with 32.
  int MoveName(const std::string& node, uint32_t fsId, const std::string& hl, const std::string& ll,
               const std::string& newHl, const std::string& newLl, bool merge, const Date& now);
  int Rename(const std::string& node, const Op& op, const Date& now);
  int ApplyAdmin(const Op& op, const Date& now);
  int CopyVersion(uint64_t id, int64_t setId);
  // Retention events, holds and releases of archive objects.
  int Signal(const std::string& node, const Op& op, const Date& now);
  bool IsHeld(const std::string& node, uint64_t id);
  // True when a held archive object of the node is in the file space (any when fsId is 0).
  bool HasHeld(const std::string& node, uint32_t fsId);
  // When an archive object expires (seconds of the clock), 0 for not yet known or never.
  int64_t ArchiveExpiry(const ObjRec& o) const;
  int InsertObject(const std::string& node, const Op& op, const Date& now, uint64_t* id);
  // Backup inserts of new names without elements or groups (a sub-file delta joins its
  // base's group) wait in pendingInserts_ and go
  // in as one statement of several rows; FlushInserts stores them and hands out their ids.
  // Anything else a commit does comes after the inserts before it are stored.
  static bool PlainInsert(const Op& op) {
    return op.kind == Op::BackIns && op.elems.empty() && op.beginGroup == -1 && op.memberOf == 0 &&
           op.memberOfOpen == -1 && op.obj.objType != 9;
  }
  int FlushInserts(const std::string& node, const std::vector<Op>& ops, const Date& now,
                   std::vector<uint64_t>* inserted);
  int Prune(const std::string& node, uint32_t fsId, const std::string& hl, const std::string& ll);
  // Deletes one version with its elements, its chunk references and its group rows; the
  // ranges it (and a chunk it was the last to name) used become candidates to free.
  int DropVersion(uint64_t id);
  // The candidates of the open transaction that nothing names any more, into out.
  int FreeableRanges(std::vector<ContentRange>* out);
  int Exec(const char* sql);
  // AddRestart's statement, under the caller's lock.
  int putRestart(const RestartRec& r);
  // Transactions of the inventory; the chunk keys a transaction adds or drops reach the
  // set of committed chunks when it commits.
  int BeginTx();
  int CommitTx();
  void RollbackTx();
  // Group commits: CommitReq is one waiting commit; WriteGroup stores a group (under mu_),
  // CommitGroup runs it as one SQLite transaction, ApplyCommit applies one commit's changes
  // inside it (0, or its reason).
  struct CommitReq;
  void WriteGroup(const std::vector<CommitReq*>& reqs);
  bool CommitGroup(const std::vector<CommitReq*>& reqs);
  int ApplyCommit(CommitReq* r);
  static std::string ChunkKey(const std::vector<unsigned char>& sha, int64_t clen, const std::string& pool);

  std::mutex mu_;
  // Commits waiting for the group being written, and whether one is.
  std::mutex groupMu_;
  std::condition_variable groupCv_;
  std::vector<CommitReq*> commitQueue_;
  bool groupWriting_ = false;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* chunkQuery_ = nullptr;  // prepared once: restores look up every chunk
  std::unordered_set<std::string> chunkKeys_;                // committed chunks
  std::vector<std::pair<bool, std::string>> chunkChanges_;  // of the open transaction: added (true) or dropped
  std::vector<ContentRange> dropRanges_;  // of the open transaction: content its deletions may free
  // Of the commit being applied: the file space its last backup insert found, while only
  // backup inserts followed (none of them removes a file space).
  std::string knownFsNode_;
  int64_t knownFsId_ = -1;
  // Digests of names (hl, ll) that may have versions, per file space ("node NUL fsid"), for
  // the file spaces a run of inserts found empty: a name whose digest is not there has
  // none, so its insert asks the inventory nothing.  A digest shared by two names only
  // sends an insert the longer way.  Dropped whole by a commit with any change that can
  // give a name a version other than a backup insert, and per file space past
  // kTrackedNamesLimit names.
  static constexpr size_t kTrackedNamesLimit = 250000;
  std::unordered_map<std::string, DigestSet> trackedNames_;
  DigestSet* tracked_ = nullptr;  // of the known file space, or null
  std::string trackedKey_;
  bool trackingOff_ = false;  // the commit being applied has other changes
  // Of a known file space not tracked: the digests of the names this run inserted.
  DigestSet runNames_;
  // Statements every insert of a commit runs, prepared once (under mu_).
  sqlite3_stmt* nameQuery_ = nullptr;
  sqlite3_stmt* objInsert_ = nullptr;
  sqlite3_stmt* elemInsert_ = nullptr;
  sqlite3_stmt* objInsertMany_ = nullptr;  // kInsertRows rows
  std::vector<size_t> pendingInserts_;     // ops waiting for FlushInserts
  std::string dir_;
  static const Policy kNoPolicy;  // until SetPolicy: the built-in class only
  const Policy* policy_ = &kNoPolicy;
  uint64_t drops_ = 0;  // versions deleted since the store was opened
  // False while the restarts table has held no record since the store was opened: every
  // insert asks whether its file space is held by a restartable restore.
  std::atomic<bool> restartsSeen_{false};
  // Pages in the write-ahead log after the last commit.
  std::atomic<int> walFrames_{0};
  static int WalHook(void* store, sqlite3* db, const char* name, int frames);
};

// Waits up to a few tens of microseconds for bytes on the socket before the caller's
// blocking read: on a busy connection the next bytes are that close, and a reader that
// went to sleep must be woken by the sender's write.  Only for a socket whose sender is
// known to be sending: others are read with a blocking read at once.
void PollBeforeSleep(int sock);

// Append-only content file of one session.  Data is appended as it arrives (small appends
// gather in memory and go to the file together); Sync writes what is gathered and makes it
// durable before the inventory names it; Rewind drops what an aborted transaction wrote.
class ContentFile {
 public:
  ContentFile() = default;
  ~ContentFile();
  ContentFile(const ContentFile&) = delete;
  ContentFile& operator=(const ContentFile&) = delete;
  // tag starts the file's name ("c" for the server's sessions, the agent's own for an agent).
  int Open(const std::string& dir, std::string* err, const std::string& tag = "c");
  const std::string& Name() const { return name_; }
  uint64_t Size() const { return size_; }
  int Append(const unsigned char* p, size_t n);
  // Moves n bytes from the socket sock to the end of the file: 0; 1 when the socket
  // failed; kWriteFailed when the file could not take them (the rest of the n bytes is
  // read and dropped, so the stream stays whole).
  int SpliceFrom(int sock, size_t n);
  static constexpr int kWriteFailed = 2;
  // Writes the gathered appends to the file: 0, or 1 when the file could not take them
  // (they are dropped; the transaction that sent them fails).
  int Flush();
  int Sync();
  int Rewind(uint64_t size);

 private:
  // Reads and drops what a failed write left in the pipe and on the socket.
  int DropAfterFailedWrite(int sock, size_t inPipe, size_t onSocket);
  // Starts the writeback of the bytes written since the last start, once enough came.
  void StartWriteback();

  int fd_ = -1;
  int pipe_[2] = {-1, -1};
  std::string name_;
  uint64_t size_ = 0;     // bytes appended, gathered ones included
  uint64_t started_ = 0;  // bytes whose writeback has been started
  // Appends not yet written; they belong at size_ - gathered_.size().
  std::vector<unsigned char> gathered_;
};

// Reads n bytes of stored content at off from the named content file in dir.
int ReadContent(const std::string& dir, const std::string& file, uint64_t off, unsigned char* out, size_t n);

// ReadContent that keeps the last content file open, for a stream of reads that mostly
// stay in one file; Close lets the file go (the owner closes it at the end of each batch).
class ContentReader {
 public:
  ContentReader() = default;
  ~ContentReader() { Close(); }
  ContentReader(const ContentReader&) = delete;
  ContentReader& operator=(const ContentReader&) = delete;
  int Read(const std::string& dir, const std::string& file, uint64_t off, unsigned char* out, size_t n);
  // Makes the named file the open one: 0, or 1 when it cannot be opened.
  int Select(const std::string& dir, const std::string& file);
  // True when the open file holds the n bytes at off.
  bool Holds(uint64_t off, size_t n);
  int Fd() const { return fd_; }
  // Reads n bytes at off of the open file: 0, or 1.
  int ReadOpen(uint64_t off, unsigned char* out, size_t n);
  void Close();
  unsigned Opens() const { return opens_; }

 private:
  int fd_ = -1;
  std::string dir_, file_;
  uint64_t size_ = 0;  // the open file's size when last asked
  unsigned opens_ = 0;
};

// True when a content-file name is one the server made (no path, no dot file).
bool ValidContentName(const std::string& file);

}  // namespace sv
