// The snapshot-difference change log.
#include "common/ba/db/snapdiffdb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/ut/llist.h"
#include "common/nls/logfile.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// The volume's name fills the %s: "vol1" gives "SnapdiffChangeLog__vol1__.kvtDB". Changing this
// text makes existing logs unfindable, and SnapdiffCheckDB would then report that there is no log.
constexpr char kFileFormat[] = "SnapdiffChangeLog__%s__.kvtDB";
constexpr char kListingFile[] = "snapdiff.changelog";

// The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and never
// compare above 0x7F.
bool hasExtended(const char* s) {
  for (; *s; ++s)
    if (static_cast<unsigned char>(*s) > 0x7F) return true;
  return false;
}

// The statistic a stored change counts in.
uint32_t* statFor(snapdiffCtrlRec* c, uint32_t type, uint8_t kind) {
  const bool dir = kind == SNAPDIFF_DIR;
  switch (type) {
    case SNAPDIFF_CREATE: return dir ? &c->dirCreations : &c->fileCreations;
    case SNAPDIFF_MODIFY: return dir ? &c->dirModifications : &c->fileModifications;
    case SNAPDIFF_DELETE: return dir ? &c->dirDeletions : &c->fileDeletions;
    default: return &c->otherChanges;
  }
}

// Signal 0 delivers nothing and only tests whether the process exists. EPERM also means it exists,
// but under another user. Pid 0 is refused first because kill() would take it as the caller's own
// process group and succeed.
bool processRunning(uint32_t pid) {
  if (pid == 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The walk's state for SnapdiffDBQuery: the caller's callback and whether it stopped.
struct QueryWalk {
  snapdiffQueryCallback_t callback;
  void* data;
  int stoppedWith;
};

// Adapts the database walk's callback to snapdiffQueryCallback_t. The non-zero result is kept in
// the walk state as well as returned, so that SnapdiffDBQuery can tell a stop by the callback from
// a failure of the walk itself.
int queryTrampoline(const char* key, void* record, void* arg) {
  auto* w = static_cast<QueryWalk*>(arg);
  const int rc = w->callback(const_cast<char*>(key), record, w->data);
  if (rc != 0) w->stoppedWith = rc;
  return rc;
}

// Gives local time in 19 characters, which fits the listing's %-19s columns. A time that cannot be
// converted is printed as its plain number, so out always holds a terminated string.
void formatTime(char* out, size_t size, int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm;
  if (localtime_r(&tt, &tm) == nullptr || strftime(out, size, "%Y-%m-%d %H:%M:%S", &tm) == 0)
    std::snprintf(out, size, "%lld", static_cast<long long>(t));
}

// Each text is padded to 11 characters to keep the listing's columns aligned; a new one needs the
// same width.
const char* actionName(uint32_t type, uint8_t kind) {
  const bool dir = kind == SNAPDIFF_DIR;
  switch (type) {
    case SNAPDIFF_CREATE: return dir ? "dir create " : "file create";
    case SNAPDIFF_MODIFY: return dir ? "dir modify " : "file modify";
    case SNAPDIFF_DELETE: return dir ? "dir delete " : "file delete";
    default: return "other      ";
  }
}

}  // namespace

// The match is exact and case-sensitive. A null or unknown word becomes SNAPDIFF_OTHER instead of
// an error, so an unfamiliar word does not stop the caller.
uint32_t mapSnapChangeString(const char* word) {
  if (word == nullptr) return SNAPDIFF_OTHER;
  if (std::strcmp(word, "file_creation") == 0) return SNAPDIFF_CREATE;
  if (std::strcmp(word, "inode_modification") == 0) return SNAPDIFF_MODIFY;
  if (std::strcmp(word, "file_deletion") == 0) return SNAPDIFF_DELETE;
  return SNAPDIFF_OTHER;
}

// Of SnapdiffCheckDB's failures, RC_SNAPDIFF_IN_USE and RC_SNAPDIFF_UNREADABLE are left to the
// default: neither shows that the log's content has to be discarded.
int SnapdiffMapRcToMsg(int rc) {
  switch (rc) {
    case RC_SNAPDIFF_RESET:
    case RC_SNAPDIFF_NO_LOG:
    case RC_SNAPDIFF_DOWNLEVEL:
    case RC_SNAPDIFF_RESET_ASKED:
      return RC_SNAPDIFF_RESET_ASKED;
    default:
      return -1;
  }
}

// Trims the directory, creates it, then joins it with the cleaned volume name. For example "/db//"
// and "/vol/a" give "/db/SnapdiffChangeLog___vol_a__.kvtDB". The other functions that find a log
// by its volume all call this, so they agree on the path.
int SnapdiffDBGetDBFileName(char* out, const char* dbDirectory, const char* volume) {
  if (out == nullptr || volume == nullptr || volume[0] == '\0') return 0;
  char dir[1024];
  const std::string d = dbDirectory != nullptr && dbDirectory[0] ? dbDirectory : ".";
  // Too long a directory is refused here, since a truncated copy would name, and create, a
  // different folder.
  if (d.size() >= sizeof dir - 1) return 0;
  StrCopyTrunc(dir, sizeof dir, d.c_str());
  // Trailing slashes are dropped, but n > 1 keeps the root directory "/" from becoming an empty
  // string.
  size_t n = std::strlen(dir);
  while (n > 1 && dir[n - 1] == '/') dir[--n] = '\0';
  if (utBuildPath(dir) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SNAPDIFFDB, "SnapdiffDBGetDBFileName(): cannot create '%s'.\n", dir);
    return 0;
  }
  // The volume's name is the file server's: a "/" in it names no directory here, or
  // that server's name (a "../" in it) would choose where the log and its lock file are
  // written, outside the database folder.
  char vol[1025];
  StrCopyTrunc(vol, sizeof vol, volume);
  // Two volumes such as "a/b" and "a_b" end up with the same file name. The control record keeps
  // the unchanged volume name, and SnapdiffDBInit compares it before reusing a log.
  for (char* p = vol; *p; ++p)
    if (*p == '/') *p = '_';
  char file[1100];
  std::snprintf(file, sizeof file, kFileFormat, vol);
  // snprintf returns the length the full path needs even when it was cut, so the check below also
  // catches truncation. The root directory already ends in "/" and gets no second one.
  const int len = std::snprintf(out, CACHE_NAME_BUF, "%s%s%s", dir, std::strcmp(dir, "/") == 0 ? "" : "/", file);
  // Room for the lock file's ".Lock" as well.
  return len > 0 && static_cast<size_t>(len) + 5 < CACHE_NAME_BUF ? 1 : 0;
}

int SnapdiffDBReadCtrlRec(const char* dbFile, snapdiffCtrlRec* record, dbState_t* state) {
  if (record == nullptr) return -1;
  // Cleared before the read, so a caller that gets an error sees zeros and not stale data.
  std::memset(record, 0, sizeof *record);
  cacheCntrlRec cache;
  const int rc = dbReadCtrlRec(dbFile, &cache, state);
  if (rc != 0) return rc;
  // The change log's record travels inside the cache layer's own control record, in its owner
  // area.
  std::memcpy(record, cache.ownerData, sizeof *record);
  return 0;
}

// The checks run from the least to the most specific: readable file, magic, version, reset
// request, then the open state. Later fields mean something only once magic and version match, so
// the order must stay. The log is only inspected here; any reset is left to the caller.
int SnapdiffCheckDB(const char* volume, const char* dbDirectory) {
  char name[CACHE_NAME_BUF];
  if (!SnapdiffDBGetDBFileName(name, dbDirectory, volume)) return -1;
  snapdiffCtrlRec c;
  dbState_t state = dbClosed;
  const int rc = SnapdiffDBReadCtrlRec(name, &c, &state);
  switch (rc) {
    case 0: break;
    case RC_NOT_FOUND: return RC_SNAPDIFF_NO_LOG;
    case RC_READ_FAILED: return RC_SNAPDIFF_UNREADABLE;
    case RC_DB_INCOMPATIBLE:
    case RC_DB_DOWNLEVEL:
    case RC_DB_BAD_VERSION:
      return RC_SNAPDIFF_DOWNLEVEL;
    default:  // not openable, wrong magic or corrupt
      return RC_SNAPDIFF_RESET;
  }
  if (c.magic != SNAPDIFF_CTRL_MAGIC) return RC_SNAPDIFF_RESET;
  // Both numbers must be equal, so with the current 2.1 a log marked 2.0 or 2.2 is reported as
  // downlevel.
  if (c.versionMajor != SNAPDIFF_VERSION_MAJOR || c.versionMinor != SNAPDIFF_VERSION_MINOR)
    return RC_SNAPDIFF_DOWNLEVEL;
  // Tested before the open state, so a requested reset is reported even if the process that asked
  // for it still runs or ended without closing the log.
  if (c.resetRequested == 1) return RC_SNAPDIFF_RESET_ASKED;
  // An open log whose recorded process is alive belongs to that process. If the process is gone,
  // the next test treats the log as left behind.
  if (c.state == SNAPDIFF_STATE_OPEN && processRunning(c.pid)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SNAPDIFFDB, "change log '%s' is currently being used by process %d.\n", name,
                 static_cast<int>(c.pid));
    return RC_SNAPDIFF_IN_USE;
  }
  // Either mark is enough: the change log's own state or the cache layer's. Entries may be
  // incomplete after an unclean end, so the log cannot serve as a basis for a backup.
  if (c.state == SNAPDIFF_STATE_OPEN || state == dbOpened) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SNAPDIFFDB,
                 "change log '%s' was not closed by a previous process, the change log will be reset and a full "
                 "incremental will be performed\n",
                 name);
    return RC_SNAPDIFF_RESET;
  }
  return 0;
}

// The base class is constructed first, so resultCode already tells whether it succeeded. No file
// is opened until SnapdiffDBInit. Note that the base takes the data size before the key size, the
// reverse of this constructor.
SnapdiffDB::SnapdiffDB(uint16_t keySize, uint16_t dataSize)
    : cacheObject(dataSize, keySize, dbTypeSnapdiff, nullptr, 0),
      initialized_(false),
      ctrlSize_(SNAPDIFF_CTRL_SIZE),
      batch_(SNAPDIFF_DEFAULT_BATCH),
      committed_(nullptr),
      sameBase_(false),
      prevBase_{},
      lastError_(resultCode),
      open_(false),
      dataSize_(dataSize),
      ctl_{} {
  initialized_ = resultCode == 0;
}

// A log still open is closed without a reset, so it is marked closed and stays usable. Committed
// names not yet processed are dropped, and their entries stay in the log.
SnapdiffDB::~SnapdiffDB() {
  if (open_) SnapdiffDBClose(0);
  delete_LinkedList(committed_);
}

// Writes the in-memory ctl_ through the base class. Both the call's return value and resultCode
// must be clean for success.
int SnapdiffDB::storeCtrlRec() {
  if (dbSetCtrlRec(&ctl_, static_cast<uint16_t>(ctrlSize_)) != 0) return -1;
  return resultCode == 0 ? 0 : -1;
}

// A log moves from state 0 (new) to open to closed. Only a new log or a cleanly closed one of the
// same volume is accepted; one still marked open is refused. The log is then marked open under
// this process before any entry is added.
int SnapdiffDB::SnapdiffDBInit(const char* volume, const char* baseSnapshot, const char* diffSnapshot,
                               const char* mountPoint, uint32_t batchSize, const char* dbDirectory, int bNew) {
  // A second call on an open log changes nothing: its arguments, including another volume, are
  // ignored.
  if (open_) return 0;
  char name[CACHE_NAME_BUF];
  if (!SnapdiffDBGetDBFileName(name, dbDirectory, volume)) return -1;
  // A file made by this open starts from an empty record (state 0), not the last one.
  std::memset(dbGetCtrlRec(), 0, SNAPDIFF_CTRL_SIZE);
  if (!dbOpen(name, bNew ? 1 : 0, 1, 0, 0)) {
    lastError_ = resultCode;
    trLogDiagMsg(trSrcFile, __LINE__, TR_SNAPDIFFDB, "SnapdiffDBInit(): cannot open '%s': %d.\n", name, resultCode);
    return mapDBResult(resultCode);
  }
  open_ = true;
  batch_ = batchSize;
  sameBase_ = false;
  prevBase_[0] = '\0';
  std::memcpy(&ctl_, dbGetCtrlRec(), sizeof ctl_);
  // State 0 means the file was just made, so its identity is written here; the names of the
  // snapshots and the mount point follow below for both cases.
  if (ctl_.state == SNAPDIFF_STATE_NEW) {
    ctl_.initialized = 1;
    ctl_.magic = SNAPDIFF_CTRL_MAGIC;
    ctl_.versionMajor = SNAPDIFF_VERSION_MAJOR;
    ctl_.versionMinor = SNAPDIFF_VERSION_MINOR;
    StrCopyTrunc(ctl_.volume, sizeof ctl_.volume, volume);
  } else if (ctl_.magic == SNAPDIFF_CTRL_MAGIC && ctl_.initialized == 1 && ctl_.state == SNAPDIFF_STATE_CLOSED) {
    if (std::strncmp(ctl_.volume, volume, sizeof ctl_.volume) != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_SNAPDIFFDB,
                   "Attempt to open change log database with a different volume than it was created with.\n");
      dbClose();
      open_ = false;
      return -1;
    }
    // The comparison and the copy to prevBase_ must come before ctl_.baseSnapshot is overwritten
    // with the new name further down.
    if (baseSnapshot && std::strncmp(ctl_.baseSnapshot, baseSnapshot, sizeof ctl_.baseSnapshot) == 0)
      sameBase_ = true;
    StrCopyTrunc(prevBase_, sizeof prevBase_, ctl_.baseSnapshot);
  } else {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SNAPDIFFDB, "SnapdiffDBInit(): the change log '%s' is corrupt.\n", name);
    dbClose();
    open_ = false;
    return -1;
  }
  // Stored at once, not at close: if this process dies, SnapdiffCheckDB finds the open state with
  // a pid that no longer runs and asks for a reset.
  ctl_.pid = static_cast<uint32_t>(getpid());
  ctl_.state = SNAPDIFF_STATE_OPEN;
  StrCopyTrunc(ctl_.baseSnapshot, sizeof ctl_.baseSnapshot, baseSnapshot);
  StrCopyTrunc(ctl_.diffSnapshot, sizeof ctl_.diffSnapshot, diffSnapshot);
  StrCopyTrunc(ctl_.mountPoint, sizeof ctl_.mountPoint, mountPoint);
  dateLocal(&ctl_.lastOpen);
  if (storeCtrlRec() != 0) {
    lastError_ = resultCode;
    return mapDBResult(resultCode ? resultCode : -1);
  }
  return 0;
}

// Stores the change first and counts it only after that succeeded, then rewrites the control
// record, so the stored counts follow each addition.
int SnapdiffDB::SnapdiffDBAddEntry(const char* name, uint32_t changeType, uint8_t objectKind, int64_t created,
                                   char delimiter, int64_t value, int64_t modified, int check7Bit) {
  if (!open_ || name == nullptr || name[0] == '\0') return RC_INVALID_PARM;
  std::string key = name;
  // Keys always use "/", whatever the source uses: with the delimiter '\', the name "\dir\a" is
  // stored as "/dir/a". Lookups must use the same form.
  if (delimiter != '\0' && delimiter != '/')
    for (char& c : key)
      if (c == delimiter) c = '/';
  snapdiffChangeRec r = {};
  r.changeType = changeType;
  r.objectKind = objectKind;
  r.created = created;
  r.value = value;
  r.modified = modified;
  if (check7Bit && hasExtended(key.c_str())) r.flags |= SNAPDIFF_FLAG_EXTENDED;
  bool count = true;
  if (changeType == SNAPDIFF_MODIFY && objectKind == SNAPDIFF_DIR) {
    // A directory already recorded as created or deleted keeps that change.
    void* old = dbQueryEntry(key.c_str());
    // Both null and the pointer value -1 mean that there is no record to read.
    if (old != nullptr && old != reinterpret_cast<void*>(-1)) {
      snapdiffChangeRec prev;
      std::memcpy(&prev, old, sizeof prev);
      // For a directory logged as created and now reported as modified, the entry stays
      // SNAPDIFF_CREATE but takes the new times and value. It is not counted again, because the
      // creation was counted when it was first stored.
      if (prev.changeType == SNAPDIFF_CREATE || prev.changeType == SNAPDIFF_DELETE) {
        r.changeType = prev.changeType;
        count = false;
      }
    }
  }
  // The B-tree's data may be longer than the record; the rest stays zero.
  std::vector<unsigned char> data(dataSize_ > sizeof r ? dataSize_ : sizeof r);
  std::memcpy(data.data(), &r, sizeof r);
  if (dbUpdEntry(key.c_str(), data.data()) != 0) {
    lastError_ = resultCode;
    trLogDiagMsg(trSrcFile, __LINE__, TR_SNAPDIFFDB, "SnapdiffDBAddEntry(): '%s' not stored: %d.\n", key.c_str(),
                 resultCode);
    return mapDBResult(resultCode ? resultCode : -1);
  }
  if (count) {
    ++*statFor(&ctl_, r.changeType, r.objectKind);
    if (storeCtrlRec() != 0) return mapDBResult(resultCode ? resultCode : -1);
  }
  return 0;
}

int SnapdiffDB::SnapdiffDBQueryEntry(const char* name, snapdiffChangeRec* record) {
  if (!open_ || name == nullptr || record == nullptr) return RC_INVALID_PARM;
  return cacheQueryRecord(*this, name, record, sizeof *record, &lastError_);
}

// The callback's stop is tested first, since the walk also returns that value and it would
// otherwise be mapped as a database error. Running out of entries (RC_NO_MORE) is the normal end.
int SnapdiffDB::SnapdiffDBQuery(snapdiffQueryCallback_t callback, void* data, const char* startKey) {
  if (!open_ || callback == nullptr) return RC_INVALID_PARM;
  QueryWalk w{callback, data, 0};
  const int rc = dbQuery(queryTrampoline, startKey, &w);
  if (w.stoppedWith != 0) return w.stoppedWith;
  if (rc == 0 || rc == RC_NO_MORE) return 0;
  lastError_ = resultCode ? resultCode : rc;
  return mapDBResult(lastError_);
}

int SnapdiffDB::SnapdiffDBClose(int reset) {
  if (!open_) return 0;
  // Cleared before the work, so a later call or the destructor does not close the database twice,
  // even when a step below fails.
  open_ = false;
  if (reset == 1) {
    dbDelete();
    return resultCode == 0 ? 0 : -1;
  }
  // The closed state has to be written while the database is still open; without it the next
  // SnapdiffCheckDB would report an unclean end.
  ctl_.state = SNAPDIFF_STATE_CLOSED;
  const int rc = storeCtrlRec();
  dbClose();
  return rc;
}

// The request is written immediately, so it survives a crash. SnapdiffDBClose(0) changes only the
// state and keeps it, and the next SnapdiffCheckDB returns RC_SNAPDIFF_RESET_ASKED.
int SnapdiffDB::SnapdiffSetResetBit() {
  if (!open_ || ctl_.state != SNAPDIFF_STATE_OPEN) return -1;
  ctl_.resetRequested = 1;
  return storeCtrlRec();
}

// An open log is deleted through its own close. Otherwise the file is opened with the create flag
// and a zeroed control record, then closed, so that the next SnapdiffDBInit starts from state 0.
int SnapdiffDB::SnapdiffResetDB(const char* dbDirectory, const char* volume) {
  if (open_) return SnapdiffDBClose(1);
  char name[CACHE_NAME_BUF];
  if (!SnapdiffDBGetDBFileName(name, dbDirectory, volume)) return -1;
  std::memset(dbGetCtrlRec(), 0, SNAPDIFF_CTRL_SIZE);
  if (!dbOpen(name, 1, 1, 0, 0)) {
    lastError_ = resultCode;
    return -1;
  }
  dbClose();
  return 0;
}

int SnapdiffDB::SnapdiffAddCommittedObject(const fileSpec_t* fspec) {
  if (fspec == nullptr) return RC_INVALID_PARM;
  std::lock_guard<std::mutex> hold(committedLock_);
  if (committed_ == nullptr) {
    committed_ = new_LinkedList(StandardFreeDestructor, 0);
    if (committed_ == nullptr) return RC_NO_MEMORY;
  }
  const char* hl = fspec->hl ? fspec->hl : "";
  const char* ll = fspec->ll ? fspec->ll : "";
  // The key is hl followed directly by ll, matching the names in the log: "/dir" and "/file" need
  // 4 + 5 + 1 = 10 bytes.
  const size_t n = std::strlen(hl) + std::strlen(ll) + 1;
  char* name = static_cast<char*>(zorMalloc(n, trSrcFile, __LINE__));
  if (name == nullptr) return RC_NO_MEMORY;
  std::snprintf(name, n, "%s%s", hl, ll);
  // Once inserted, the name belongs to the list, whose destructor frees it. Only a failed insert
  // leaves it to be freed here.
  if (committed_->llInsertAtBottom(committed_, name) == nullptr) {
    zorFree(name, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  return 0;
}

// Detaches the whole list under the lock and works on it afterwards, so threads can keep adding
// names to a fresh list during the slow deletions. A name missing from the log or not deletable is
// traced and skipped; the result is still 0.
int SnapdiffDB::SnapdiffProcessCommittedList() {
  LinkedList_t* list;
  {
    std::lock_guard<std::mutex> hold(committedLock_);
    list = committed_;
    committed_ = nullptr;
  }
  if (list == nullptr) return 0;
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n)) {
    const char* name = static_cast<const char*>(list->llGetData(list, n));
    if (!open_ || !dbEntryExists(name)) {
      TRACE_VA(TR_SNAPDIFFDB, trSrcFile, __LINE__, "SnapdiffProcessCommittedList(): '%s' is not in the log.\n", name);
      continue;
    }
    if (dbDelEntry(name) != 0)
      trLogDiagMsg(trSrcFile, __LINE__, TR_SNAPDIFFDB, "SnapdiffProcessCommittedList(): '%s' not deleted: %d.\n",
                   name, resultCode);
  }
  delete_LinkedList(list);
  return 0;
}

int SnapdiffDB::SnapdiffDBStartChangeLog(SnapdiffDBTraceCBData* cb, snapdiffStats_t* stats) {
  if (cb == nullptr || stats == nullptr) return RC_INVALID_PARM;
  std::memset(cb, 0, sizeof *cb);
  std::memset(stats, 0, sizeof *stats);
  // Appended to in the current folder: never through a link, and only to a regular
  // file of this user.  In a folder others can write to, a planted link or file would
  // make the listing go to a file of their choosing (a system file when run as root).
  const int fd = open(kListingFile, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return RC_OPEN_FAILED;
  struct stat st;
  // fdopen comes last, so cb->out stays null when an earlier test fails. On success the stream
  // owns the descriptor, and the fclose in SnapdiffDBStopChangeLog closes both.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (cb->out = fdopen(fd, "a")) == nullptr) {
    close(fd);
    return RC_OPEN_FAILED;
  }
  // Never 0, because printChangeLogRecord divides by it.
  cb->batchSize = batch_ ? batch_ : SNAPDIFF_DEFAULT_BATCH;
  cb->extendedOnly = TEST_SNAPDIFFCHANGELOG.on && TEST_SNAPDIFFCHANGELOG.value >= 2;
  cb->stats = stats;
  char when[32];
  formatTime(when, sizeof when, static_cast<int64_t>(time(nullptr)));
  char db[CACHE_NAME_BUF];
  dbGetDBName(db);
  std::fprintf(cb->out, "Snapdiff Database generated at %s %s\n", when, db);
  std::fprintf(cb->out, "   Filter     : %s\n",
               cb->extendedOnly ? "Files/Directories containing extended characters" : "All Files/Directories");
  std::fprintf(cb->out, "   Volume     : %s\n   Mount point: %s\n", ctl_.volume, ctl_.mountPoint);
  std::fprintf(cb->out, "   Base snapshot: %s\n   Diff snapshot: %s\n   Batch size : %u\n", ctl_.baseSnapshot,
               ctl_.diffSnapshot, cb->batchSize);
  std::fprintf(cb->out, "   * - File/Directory contains non-7 Bit Ascii Characters \n");
  return 0;
}

void SnapdiffDB::printChangeLogRecord(SnapdiffDBTraceCBData* cb, const char* name, const snapdiffChangeRec* r) {
  // lines starts at 0, so the first record gets a header; with a batch size of 256 the next ones
  // come before the 257th and 513th.
  if (cb->lines % cb->batchSize == 0)
    std::fprintf(cb->out, "\n  Action      Created             Modified            Name\n");
  char created[32], modified[32];
  formatTime(created, sizeof created, r->created);
  formatTime(modified, sizeof modified, r->modified);
  std::fprintf(cb->out, "%c %s %-19s %-19s %s\n", (r->flags & SNAPDIFF_FLAG_EXTENDED) ? '*' : ' ',
               actionName(r->changeType, r->objectKind), created, modified, name);
  ++cb->lines;
}

// Static so that it can be passed to SnapdiffDBQuery, with the SnapdiffDBTraceCBData filled by
// SnapdiffDBStartChangeLog as its data. It returns 0 even for filtered records, as any other value
// would end the walk.
int SnapdiffDB::SnapdiffDBChangelogCallback(void* key, void* record, void* data) {
  auto* cb = static_cast<SnapdiffDBTraceCBData*>(data);
  snapdiffChangeRec r;
  // Copied out because the database's buffer need not be aligned for the record's 64-bit fields.
  std::memcpy(&r, record, sizeof r);
  // Filtered before counting, so the totals cover just the listed entries and can be lower than
  // the counts in the control record.
  if (cb->extendedOnly && !(r.flags & SNAPDIFF_FLAG_EXTENDED)) return 0;
  printChangeLogRecord(cb, static_cast<const char*>(key), &r);
  snapdiffStats_t* s = cb->stats;
  const bool dir = r.objectKind == SNAPDIFF_DIR;
  switch (r.changeType) {
    case SNAPDIFF_CREATE: ++(dir ? s->dirCreate : s->fileCreate); break;
    case SNAPDIFF_MODIFY: ++(dir ? s->dirModify : s->fileModify); break;
    case SNAPDIFF_DELETE: ++(dir ? s->dirDelete : s->fileDelete); break;
    default: ++s->other; break;
  }
  return 0;
}

int SnapdiffDB::SnapdiffDBStopChangeLog(SnapdiffDBTraceCBData* cb) {
  if (cb == nullptr || cb->out == nullptr) return RC_INVALID_PARM;
  const snapdiffStats_t* s = cb->stats;
  const uint32_t total =
      s->fileCreate + s->dirCreate + s->fileModify + s->dirModify + s->fileDelete + s->dirDelete + s->other;
  std::fprintf(cb->out, "\n   file create: %u\n   dir create : %u\n   file modify: %u\n   dir modify : %u\n",
               s->fileCreate, s->dirCreate, s->fileModify, s->dirModify);
  std::fprintf(cb->out, "   file delete: %u\n   dir delete : %u\n   other      : %u\n   total      : %u\n\n",
               s->fileDelete, s->dirDelete, s->other, total);
  // Output is buffered, so a full disk may show up only when the stream is flushed by fclose.
  const int rc = std::fclose(cb->out) == 0 ? 0 : RC_WRITE_FAILED;
  // The stream is gone even if fclose failed; a second stop now gets RC_INVALID_PARM instead of
  // using it again.
  cb->out = nullptr;
  return rc;
}
