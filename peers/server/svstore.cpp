// Inventory of the stand-in storage server: SQLite tables and content files.
#include "peers/server/svstore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/ut/base/byteorder.h"
#include "peers/server/codec/svcrypto.h"
#include "peers/server/svsql.h"
#include "peers/server/codec/svverb.h"

namespace sv {

namespace {

const char* kSchema =
    "CREATE TABLE IF NOT EXISTS nodes(name TEXT PRIMARY KEY, pk_des BLOB, pk_aes BLOB, locked INT NOT NULL,"
    " expired INT NOT NULL, last_access BLOB, contact TEXT, pw_set BLOB, domain TEXT, platform TEXT);"
    "CREATE TABLE IF NOT EXISTS filespaces(node TEXT NOT NULL, fsid INT NOT NULL, name TEXT NOT NULL, type TEXT,"
    " info BLOB, delim INT, codepage INT, occupancy INT, capacity INT, back_start BLOB, back_complete BLOB,"
    " max_path INT, obj_count INT, image_date BLOB, PRIMARY KEY(node, fsid), UNIQUE(node, name));"
    "CREATE TABLE IF NOT EXISTS objects(id INTEGER PRIMARY KEY AUTOINCREMENT, node TEXT NOT NULL, fsid INT NOT NULL,"
    " objtype INT, hl TEXT, ll TEXT, copygroup INT, mgmtclass INT, owner TEXT, objinfo BLOB, state INT, repo INT,"
    " ins_date BLOB, exp_date BLOB, content_file TEXT, content_off INT, content_len INT, descr TEXT,"
    " structured INT NOT NULL DEFAULT 0, size_est INT NOT NULL DEFAULT 0, is_leader INT NOT NULL DEFAULT 0,"
    " ret_init INT NOT NULL DEFAULT 0,"
    " held INT NOT NULL DEFAULT 0, event_date BLOB, set_id INT NOT NULL DEFAULT 0, path TEXT NOT NULL DEFAULT '',"
    " client_key BLOB);"
    "CREATE INDEX IF NOT EXISTS objects_name ON objects(node, fsid, hl, ll);"
    // Stream elements of structured objects, in order.
    "CREATE TABLE IF NOT EXISTS elements(owner INT NOT NULL, seq INT NOT NULL, kind INT NOT NULL, a INT NOT NULL,"
    " file TEXT, off INT, len INT, sha BLOB, clen INT, pool TEXT, md5 BLOB, PRIMARY KEY(owner, seq));"
    // The chunk store: each chunk once, counted by the elements that name it.
    "CREATE TABLE IF NOT EXISTS chunks(sha BLOB NOT NULL, clen INT NOT NULL, pool TEXT NOT NULL,"
    " compressed INT NOT NULL, file TEXT, off INT, len INT, refs INT NOT NULL, PRIMARY KEY(sha, clen, pool));"
    "CREATE TABLE IF NOT EXISTS groups(leader INT NOT NULL, member INT NOT NULL, gtype INT NOT NULL,"
    " PRIMARY KEY(leader, member));"
    "CREATE INDEX IF NOT EXISTS groups_member ON groups(member);"
    // The content ranges by file and offset: a deletion looks up whether a range it frees
    // is still named.
    "CREATE INDEX IF NOT EXISTS objects_range ON objects(content_file, content_off)"
    " WHERE structured = 0 AND content_len > 0;"
    "CREATE INDEX IF NOT EXISTS elements_range ON elements(file, off) WHERE kind = 1 AND len > 0;"
    "CREATE INDEX IF NOT EXISTS chunks_range ON chunks(file, off) WHERE len > 0;"
    "CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY AUTOINCREMENT, node TEXT, num INT, severity INT,"
    " text TEXT, at BLOB, session INT NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS admins(name TEXT PRIMARY KEY, pk_des BLOB, pk_aes BLOB, authority INT);"
    "CREATE TABLE IF NOT EXISTS proxies(target TEXT NOT NULL, agent TEXT NOT NULL, PRIMARY KEY(target, agent));"
    "CREATE TABLE IF NOT EXISTS schedules(name TEXT PRIMARY KEY, action INT, options TEXT, objects TEXT, descr TEXT,"
    " priority INT, start BLOB, duration INT, durunits INT, period INT, perunits INT, dayofweek INT, expire BLOB,"
    " style INT, months BLOB, days BLOB, weeks BLOB, weekdays BLOB, client_action INT);"
    "CREATE TABLE IF NOT EXISTS assoc(schedule TEXT NOT NULL, node TEXT NOT NULL, PRIMARY KEY(schedule, node));"
    "CREATE TABLE IF NOT EXISTS results(schedule TEXT NOT NULL, node TEXT NOT NULL, token BLOB NOT NULL,"
    " successful INT, rc INT, PRIMARY KEY(schedule, node, token));"
    "CREATE TABLE IF NOT EXISTS backupsets(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, node TEXT NOT"
    " NULL, descr TEXT, generated BLOB, retention INT, fs_list TEXT, toc INT, UNIQUE(node, name));"
    "CREATE TABLE IF NOT EXISTS toc(image INT NOT NULL, seq INT NOT NULL, objtype INT, hl TEXT, ll TEXT, size INT,"
    " PRIMARY KEY(image, seq));"
    "CREATE TABLE IF NOT EXISTS rules(num INTEGER PRIMARY KEY AUTOINCREMENT, node TEXT NOT NULL, repo INT,"
    " grantee TEXT, owner TEXT, fsid INT, hl TEXT, ll TEXT, codepage INT);"
    "CREATE TABLE IF NOT EXISTS pgscans(node TEXT NOT NULL, pg TEXT NOT NULL, psg TEXT NOT NULL, ptype INT,"
    " user TEXT, session TEXT, nproc INT, nsucc INT, start BLOB, end BLOB, PRIMARY KEY(node, pg, psg));"
    "CREATE TABLE IF NOT EXISTS platrels(node TEXT NOT NULL, pg TEXT NOT NULL, psg TEXT NOT NULL, ptype INT NOT NULL,"
    " pname TEXT NOT NULL, details TEXT NOT NULL, guid TEXT, apps TEXT, status INT, message TEXT, modified BLOB,"
    " PRIMARY KEY(node, pg, psg, ptype, pname, details));"
    "CREATE TABLE IF NOT EXISTS restarts(session_num INT NOT NULL, start BLOB NOT NULL, node TEXT, owner TEXT,"
    " fsid INT, objtype INT, hl TEXT, ll TEXT, pit BLOB, migr INT, confirms INT, acl INT, mount INT, topdir INT,"
    " byte_limit INT, min_size INT, options BLOB, last_dir INT, last_hl TEXT, last_ll TEXT,"
    " PRIMARY KEY(session_num, start));";

// Makes the directory's entries durable. An fsync of a file does not cover the name that leads to
// it, so a file just created could be gone after a power loss without this.
bool FsyncDir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// A path that exists already counts as made, which lets Open run again on the same data folder.
// Only the last part of the path is created, so its parent has to be there.
bool MakeDir(const std::string& d) { return mkdir(d.c_str(), 0700) == 0 || errno == EEXIST; }

// The filters backup and archive queries share: object type (0xFE any file or directory,
// 0xFF the same, 251 any group leader; a file's sub-file delta, type 9, is a version of
// the file), copy group and management class (0 any), and the two name patterns.
bool ObjFilterMatch(const ObjRec& o, uint8_t objType, uint32_t copyGroup, uint32_t mgmtClass,
                    const std::string& hlPat, const std::string& llPat) {
  // The type rules by example: a request for 1 passes rows of type 1 and 9, 0xFF passes 1, 2 and
  // 9, 0xFE passes whatever type the row has, and 251 passes 11, 20 and 21. A type without a
  // branch of its own has to be equal.
  bool typeOk;
  if (objType == 0xFE || objType == 0xFF) typeOk = o.objType == 1 || o.objType == 2 || o.objType == 9 || objType == 0xFE;
  else if (objType == 1) typeOk = o.objType == 1 || o.objType == 9;
  else if (objType == 251) typeOk = o.objType == 11 || o.objType == 20 || o.objType == 21;
  else if (objType == 253) typeOk = o.objType == 13 || o.objType == 14;  // NAS images, full or differential
  else typeOk = o.objType == objType;
  if (!typeOk) return false;
  // Zero and the empty pattern mean no restriction. The pattern matches come last, after the cheap
  // number checks have dropped what they can.
  if (copyGroup && o.copyGroup != copyGroup) return false;
  if (mgmtClass && o.mgmtClass != mgmtClass) return false;
  if (!hlPat.empty() && !WildMatch(hlPat, o.hl)) return false;
  if (!llPat.empty() && !WildMatch(llPat, o.ll)) return false;
  return true;
}

// The literal start of a name pattern, before its first wildcard.
std::string PatternPrefix(const std::string& pat) {
  // The bytes 0x18 and 0x19 are the wildcards in a stored pattern. The pattern "/home/\x18" gives
  // "/home/", one that starts with a wildcard gives the empty string, and one without wildcards
  // comes back whole, which is how Add recognizes an exact name.
  const size_t w = pat.find_first_of("\x18\x19");
  return w == std::string::npos ? pat : pat.substr(0, w);
}

// Narrows a query of objects to the rows whose names can match the two patterns, through
// the index on (node, fsid, hl, ll): a pattern without wildcards is an equality, one with
// a literal start a range of that start.  The rows are still matched against the patterns.
class NameRange {
 public:
  // Sql goes behind a WHERE clause that already uses ?1 and ?2, and Bind has to run on the
  // statement made from that text, since the numbers in the text and the order of values_ belong
  // together.
  NameRange(const std::string& hlPat, const std::string& llPat) {
    Add("hl", hlPat);
    // ll narrows only below an exact hl (the index's next column).
    if (!hlPat.empty() && hlPat.find_first_of("\x18\x19") == std::string::npos) Add("ll", llPat);
  }
  const std::string& Sql() const { return sql_; }
  void Bind(Stmt& s) const {
    for (size_t i = 0; i < values_.size(); i++) s.Text(kFirst + static_cast<int>(i), values_[i]);
  }

 private:
  void Add(const char* col, const std::string& pat) {
    if (pat.empty()) return;
    const std::string pre = PatternPrefix(pat);
    // Equal lengths mean that no wildcard was cut off. The whole pattern is then the name itself,
    // and an equality also lets the index go on to its next column.
    if (pre.size() == pat.size()) {
      Term(col, " = ", pre);
      return;
    }
    // A pattern that starts with a wildcard has no literal start to search by, so it adds no term
    // and the rows are left to WildMatch.
    if (pre.empty()) return;
    Term(col, " >= ", pre);
    // Every name that starts with pre sorts below pre with its last byte below 0xFF raised.
    std::string hi = pre;
    while (!hi.empty() && static_cast<unsigned char>(hi.back()) == 0xFF) hi.pop_back();
    // Nothing is left when the prefix was made of 0xFF bytes alone. No upper bound exists then,
    // and the lower one stands by itself.
    if (hi.empty()) return;
    // The prefix "/ab" gives the range >= "/ab" and < "/ac", and "a\xFF" gives < "b". The cast to
    // unsigned matters, as a plain char may be negative from 0x80 on. The range relies on SQLite
    // comparing text byte by byte, its default for columns declared without a collation.
    hi.back() = static_cast<char>(static_cast<unsigned char>(hi.back()) + 1);
    Term(col, " < ", hi);
  }
  void Term(const char* col, const char* op, const std::string& v) {
    values_.push_back(v);
    // The value was pushed before the number is worked out, so the first term gets 3 + 1 - 1 = ?3
    // and the second ?4, the same numbers Bind counts up from kFirst. Names reach SQLite as bound
    // values and are not pasted into the text.
    sql_ += std::string(" AND ") + col + op + "?" + std::to_string(kFirst + values_.size() - 1);
  }
  static constexpr int kFirst = 3;
  std::string sql_;
  std::vector<std::string> values_;
};

// Seconds added to the system clock by ServerTime. It is atomic because it is read and set without
// the store's lock.
std::atomic<int64_t> gClockOffset{0};

}  // namespace

struct StmtSlot {
  // Idle statements of one SQL text, used as a stack. It holds more than one when several holders
  // had the same text in use at the same time.
  std::vector<sqlite3_stmt*> free;
};

namespace {

// The statements kept, by database and SQL text.  A statement handed out is not in the
// cache until it is given back, so two holders never share one.  A text's slot stays
// where it is (a node of the map) until its database is closed, so a holder gives its
// statement back to the slot without looking the text up again.
struct TextHash {
  using is_transparent = void;
  // Together with is_transparent and equal_to<> this lets find take a string_view, so a lookup of
  // a text already known builds no std::string.
  size_t operator()(std::string_view t) const { return std::hash<std::string_view>()(t); }
};
// kept is the sum of the sizes of all free lists, and both change under mu. Statements in a
// holder's hands are not counted. The lock is apart from the store's own, so a Stmt can be made or
// given back whether or not the store is locked.
struct StmtCache {
  std::mutex mu;
  std::unordered_map<sqlite3*, std::unordered_map<std::string, StmtSlot, TextHash, std::equal_to<>>> free;
  size_t kept = 0;
};
StmtCache& TheStmtCache() {
  // The cache is allocated once and not destroyed at exit, so a Store that is itself a static
  // object can still call StmtDropAll while the process ends.
  static StmtCache* c = new StmtCache;
  return *c;
}
// Past this many kept statements the ones given back are finalized.
constexpr size_t kStmtCacheLimit = 512;

}  // namespace

// The lock covers only the lookup; preparing happens outside it, so a slow parse does not hold up
// other threads. Two threads that miss on the same text each prepare their own statement, and both
// end up in the same slot when given back.
sqlite3_stmt* StmtTake(sqlite3* db, const char* sql, StmtSlot** slot) {
  StmtCache& c = TheStmtCache();
  *slot = nullptr;
  {
    std::lock_guard<std::mutex> g(c.mu);
    auto& texts = c.free[db];
    const std::string_view text(sql);
    auto e = texts.find(text);
    // A new text gets a slot only while the cache has room. Without one *slot stays null, and
    // StmtGive finalizes the statement instead of keeping it.
    if (e == texts.end() && c.kept < kStmtCacheLimit) e = texts.emplace(std::string(text), StmtSlot{}).first;
    if (e != texts.end()) {
      *slot = &e->second;
      if (!e->second.free.empty()) {
        sqlite3_stmt* st = e->second.free.back();
        e->second.free.pop_back();
        c.kept--;
        return st;
      }
    }
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    // sqlite3_finalize does nothing on null, so it can follow a failed prepare without a check.
    sqlite3_finalize(st);
    return nullptr;
  }
  return st;
}

// Reset and clearing come before the statement goes back, since a statement left in mid-query
// would hold its read transaction open and the next holder would find the old values bound. A null
// statement, from a failed prepare, is ignored.
void StmtGive(StmtSlot* slot, sqlite3_stmt* st) {
  if (!st) return;
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (slot) {
    StmtCache& c = TheStmtCache();
    std::lock_guard<std::mutex> g(c.mu);
    // The limit is checked again here because other threads may have filled the cache since the
    // slot was handed out. A statement that finds no room falls through to the finalize below.
    if (c.kept < kStmtCacheLimit) {
      slot->free.push_back(st);
      c.kept++;
      return;
    }
  }
  sqlite3_finalize(st);
}

// Only idle statements are reached. One still in a holder's hands keeps its connection from
// closing and would later be given back to a slot that is gone, so all holders have to be finished
// first. The entry itself must go too: a later connection may get the same address and would be
// handed statements of the closed one.
void StmtDropAll(sqlite3* db) {
  StmtCache& c = TheStmtCache();
  std::lock_guard<std::mutex> g(c.mu);
  auto d = c.free.find(db);
  if (d == c.free.end()) return;
  for (auto& [sql, slot] : d->second) {
    for (sqlite3_stmt* st : slot.free) sqlite3_finalize(st);
    c.kept -= slot.free.size();
  }
  c.free.erase(d);
}

const char* const kObjCols =
    "id, node, fsid, objtype, hl, ll, copygroup, mgmtclass, owner, objinfo, state, repo, ins_date, exp_date,"
    " content_file, content_off, content_len, descr, structured, size_est, is_leader, ret_init, held, event_date,"
    " set_id, path, client_key";

// Columns are read by position, so this and kObjCols change together: a column put in the middle
// of one shifts all that follow in the other. The new one goes last in both, as client_key at 26
// does now. The statement has to stand on a row.
ObjRec ReadObj(Stmt& s) {
  ObjRec o;
  o.id = static_cast<uint64_t>(s.ColInt(0));
  o.node = s.ColText(1);
  o.fsId = static_cast<uint32_t>(s.ColInt(2));
  o.objType = static_cast<uint8_t>(s.ColInt(3));
  o.hl = s.ColText(4);
  o.ll = s.ColText(5);
  o.copyGroup = static_cast<uint32_t>(s.ColInt(6));
  o.mgmtClass = static_cast<uint32_t>(s.ColInt(7));
  o.owner = s.ColText(8);
  o.objInfo = s.ColBlob(9);
  o.state = static_cast<uint8_t>(s.ColInt(10));
  o.repo = static_cast<uint8_t>(s.ColInt(11));
  o.insDate = s.ColDate(12);
  o.expDate = s.ColDate(13);
  o.contentFile = s.ColText(14);
  // SQLite integers are signed 64-bit. Offsets, lengths and ids are cast on the way in and back
  // here, which returns the same bits even for values above INT64_MAX.
  o.contentOff = static_cast<uint64_t>(s.ColInt(15));
  o.contentLen = static_cast<uint64_t>(s.ColInt(16));
  o.descr = s.ColText(17);
  o.structured = s.ColInt(18) != 0;
  o.sizeEstimate = static_cast<uint64_t>(s.ColInt(19));
  o.isLeader = s.ColInt(20) != 0;
  o.retInit = static_cast<uint8_t>(s.ColInt(21));
  o.held = static_cast<uint8_t>(s.ColInt(22));
  o.eventDate = s.ColDate(23);
  o.setId = s.ColInt(24);
  o.path = s.ColText(25);
  o.clientKey = s.ColBlob(26);
  return o;
}

void SetClockOffset(int64_t seconds) { gClockOffset.store(seconds); }
int64_t ClockOffset() { return gClockOffset.load(); }
int64_t ServerTime() { return static_cast<int64_t>(time(nullptr)) + gClockOffset.load(); }

// Packs local time into seven bytes: the year in two through SetTwo, then month, day, hour, minute
// and second. 5 March 2024, 14:07:09 becomes 2024, 3, 5, 14, 7, 9. struct tm counts years from
// 1900 and months from 0, hence the two additions. The zone is not stored, so a date reads back as
// the same instant only under the same zone setting.
Date TimeToDate(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm;
  localtime_r(&tt, &tm);
  Date d;
  SetTwo(d.data(), static_cast<unsigned short>(tm.tm_year + 1900));
  d[2] = static_cast<unsigned char>(tm.tm_mon + 1);
  d[3] = static_cast<unsigned char>(tm.tm_mday);
  d[4] = static_cast<unsigned char>(tm.tm_hour);
  d[5] = static_cast<unsigned char>(tm.tm_min);
  d[6] = static_cast<unsigned char>(tm.tm_sec);
  return d;
}

int64_t DateToTime(const Date& d) {
  unsigned year = GetTwo(d.data());
  // Two years are markers and not dates: 0, which an unset or malformed date column reads as,
  // gives the earliest time, and 0xFFFF gives the latest, so that comparisons against a real time
  // need no special case.
  if (year == 0) return 0;
  if (year == 0xFFFF) return INT64_MAX;
  struct tm tm {};
  tm.tm_year = static_cast<int>(year) - 1900;
  tm.tm_mon = d[2] - 1;
  tm.tm_mday = d[3];
  tm.tm_hour = d[4];
  tm.tm_min = d[5];
  tm.tm_sec = d[6];
  // With -1 mktime finds out by itself whether summer time applied on that day. The zero left by
  // the initializer would claim standard time and put summer dates an hour off.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

Date NowDate() { return TimeToDate(ServerTime()); }

const Policy Store::kNoPolicy;

// Names are compared byte by byte, so the caller passes upper case. "DEFAULT" stands for whatever
// class the policy names as its default. The pointer returned leads into classes and lasts only as
// long as that vector is unchanged; null means no such class.
const ClassPolicy* Policy::FindName(const std::string& upperName) const {
  std::string n = upperName == "DEFAULT" ? defaultClass : upperName;
  for (const ClassPolicy& c : classes)
    if (c.name == n) return &c;
  return nullptr;
}

const ClassPolicy* Policy::Default() const {
  // A policy that was never filled in (no configuration read) has the built-in class.
  static const ClassPolicy kBuiltIn = [] {
    ClassPolicy c;
    c.name = "STANDARD";
    return c;
  }();
  // Falls back in steps and so does not return null: the class named as default, else the first
  // one listed, else the built-in one.
  const ClassPolicy* c = FindName(defaultClass);
  return c ? c : (classes.empty() ? &kBuiltIn : &classes[0]);
}

// Names from the inventory are appended to the content folder's path. Without a slash and without
// a leading dot a name cannot be "." or "..", nor lead to another folder.
bool ValidContentName(const std::string& file) {
  return !file.empty() && file.find('/') == std::string::npos && file[0] != '.';
}

Store::~Store() {
  // These statements are kept by the store itself and are not in the shared cache, so StmtDropAll
  // does not reach them. Both kinds have to be finalized before sqlite3_close, which refuses to
  // close a connection that still has statements. Those never prepared are null and are skipped by
  // sqlite3_finalize.
  for (sqlite3_stmt* k : {chunkQuery_, nameQuery_, objInsert_, elemInsert_, objInsertMany_}) sqlite3_finalize(k);
  if (db_) {
    StmtDropAll(db_);
    sqlite3_close(db_);
  }
}

// Turns SQLite's result into 0 for success and 1 for failure, so callers can chain calls with ||.
// The text may hold several statements; the first that fails ends the run.
int Store::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 1; }

// The order of the steps matters: locking mode before WAL, the lock before the schema, the schema
// before the columns added to older tables, and those before the first query. On failure *err is
// set, and a handle that was opened stays in db_ for the destructor to close.
int Store::Open(const std::string& dir, std::string* err) {
  dir_ = dir;
  if (!MakeDir(dir) || !MakeDir(dir + "/content")) {
    *err = "cannot create the data folder " + dir + ": " + std::strerror(errno);
    return 1;
  }
  std::string db = dir + "/inventory.db";
  if (sqlite3_open_v2(db.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    *err = "cannot open the inventory " + db + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    return 1;
  }
  // One server owns the inventory: the lock is taken at once and held (a second server on
  // the same data folder stops here), and no query pays for file locks.
  if (Exec("PRAGMA locking_mode=EXCLUSIVE;")) {
    *err = std::string("cannot set up the inventory: ") + sqlite3_errmsg(db_);
    return 1;
  }
  // BEGIN IMMEDIATE asks for the write lock even though nothing is written, and the exclusive
  // locking mode then keeps it after the COMMIT. The busy timeout is set only further down, so a
  // second server learns at once that the inventory is in use and does not wait five seconds for
  // it.
  if (Exec("PRAGMA journal_mode=WAL;") || Exec("BEGIN IMMEDIATE; COMMIT;")) {
    *err = sqlite3_errcode(db_) == SQLITE_BUSY ? "the inventory " + db + " is in use by another server"
                                                : std::string("cannot set up the inventory: ") + sqlite3_errmsg(db_);
    return 1;
  }
  sqlite3_busy_timeout(db_, 5000);
  // Checkpoints are started by Checkpoint (and by the hook past the hard limit) instead of
  // by every commit that passes the default limit.
  sqlite3_wal_hook(db_, &Store::WalHook, this);
  if (Exec("PRAGMA synchronous=FULL;") || Exec(kSchema)) {
    *err = std::string("cannot set up the inventory: ") + sqlite3_errmsg(db_);
    return 1;
  }
  // An inventory of an earlier server keeps its events without the session number.
  sqlite3_stmt* probe = nullptr;
  // Preparing a query that names the column is the test for it: the prepare fails when the column
  // is missing, and nothing has to be run.
  const bool hasSession = sqlite3_prepare_v2(db_, "SELECT session FROM events", -1, &probe, nullptr) == SQLITE_OK;
  sqlite3_finalize(probe);
  if (!hasSession && Exec("ALTER TABLE events ADD COLUMN session INT NOT NULL DEFAULT 0")) {
    *err = std::string("cannot set up the inventory: ") + sqlite3_errmsg(db_);
    return 1;
  }
  // ... and its objects without the path that stored them.
  sqlite3_stmt* probe2 = nullptr;
  const bool hasPath = sqlite3_prepare_v2(db_, "SELECT path FROM objects", -1, &probe2, nullptr) == SQLITE_OK;
  sqlite3_finalize(probe2);
  if (!hasPath && Exec("ALTER TABLE objects ADD COLUMN path TEXT NOT NULL DEFAULT ''")) {
    *err = std::string("cannot set up the inventory: ") + sqlite3_errmsg(db_);
    return 1;
  }
  {
    Stmt r(db_, "SELECT 1 FROM restarts LIMIT 1");
    // Anything but a clean "no rows" sets the flag, an error included. A flag set without need
    // costs HasRestart a query, while one wrongly clear would hide a restart record.
    restartsSeen_ = r.Step() != SQLITE_DONE;
  }
  // Loads the keys of all stored chunks into memory, so HasChunk can answer without a query. From
  // here on CommitTx keeps the set in step with the table.
  Stmt k(db_, "SELECT sha, clen, pool FROM chunks");
  while (k.Step() == SQLITE_ROW) chunkKeys_.insert(ChunkKey(k.ColBlob(0), k.ColInt(1), k.ColText(2)));
  return 0;
}

// Adds the node or, when it is there already, changes only its flags: the stored keys, the
// password date and the domain stay as they are. locked takes the new value either way, while
// expired can only be switched on here; passing false leaves a node that is expired as it was.
int Store::SeedNode(const std::string& name, const std::vector<unsigned char>& pkDes,
                    const std::vector<unsigned char>& pkAes, bool locked, bool expired) {
  std::lock_guard<std::mutex> g(mu_);
  Date now = NowDate();
  Stmt s(db_,
         "INSERT INTO nodes(name, pk_des, pk_aes, locked, expired, pw_set, domain) VALUES(?1, ?2, ?3, ?4, ?5, ?6,"
         " 'STANDARD') ON CONFLICT(name) DO UPDATE SET locked = ?4,"
         " expired = CASE WHEN ?5 THEN 1 ELSE expired END");
  s.Text(1, name).Blob(2, pkDes).Blob(3, pkAes).Int(4, locked).Int(5, expired).Date7(6, now);
  return s.Done() ? 0 : 1;
}

static NodeRec ReadNode(Stmt& s) {
  NodeRec out;
  out.name = s.ColText(0);
  std::vector<unsigned char> d = s.ColBlob(1), a = s.ColBlob(2);
  // The keys are fixed arrays of 8 and 16 bytes, so a blob of another length, an absent one
  // included, counts as no key and is not copied.
  out.hasDes = d.size() == 8;
  out.hasAes = a.size() == 16;
  if (out.hasDes) std::memcpy(out.pkDes, d.data(), 8);
  if (out.hasAes) std::memcpy(out.pkAes, a.data(), 16);
  out.locked = s.ColInt(3) != 0;
  out.expired = s.ColInt(4) != 0;
  out.lastAccess = s.ColDate(5);
  out.contact = s.ColText(6);
  out.pwSet = s.ColDate(7);
  std::string dom = s.ColText(8);
  // An empty or null domain leaves the value NodeRec starts with.
  if (!dom.empty()) out.domain = dom;
  out.platform = s.ColText(9);
  return out;
}

static const char* kNodeCols = "name, pk_des, pk_aes, locked, expired, last_access, contact, pw_set, domain, platform";

// As in the other methods here, the guard is declared before the statement. Destructors run in
// reverse, so the statement is reset and given back while the lock is still held. The columns come
// from kNodeCols, whose order ReadNode depends on.
bool Store::GetNode(const std::string& name, NodeRec* out) {
  std::lock_guard<std::mutex> g(mu_);
  std::string sql = std::string("SELECT ") + kNodeCols + " FROM nodes WHERE name = ?1";
  Stmt s(db_, sql.c_str());
  s.Text(1, name);
  if (s.Step() != SQLITE_ROW) return false;
  *out = ReadNode(s);
  return true;
}

std::vector<NodeRec> Store::Nodes() {
  std::lock_guard<std::mutex> g(mu_);
  std::string sql = std::string("SELECT ") + kNodeCols + " FROM nodes ORDER BY name";
  Stmt s(db_, sql.c_str());
  std::vector<NodeRec> out;
  while (s.Step() == SQLITE_ROW) out.push_back(ReadNode(s));
  return out;
}

void Store::SetLastAccess(const std::string& name, const Date& d) {
  std::lock_guard<std::mutex> g(mu_);
  Stmt s(db_, "UPDATE nodes SET last_access = ?2 WHERE name = ?1");
  s.Text(1, name).Date7(2, d).Done();
}

void Store::SetPlatform(const std::string& name, const std::string& platform) {
  std::lock_guard<std::mutex> g(mu_);
  Stmt s(db_, "UPDATE nodes SET platform = ?2 WHERE name = ?1");
  s.Text(1, name).Text(2, platform).Done();
}

// The node is not among the columns of kFsCols, since the queries already select by it, so the
// caller passes it in. The numbers follow the order of that list.
static FsRec ReadFs(Stmt& s, const std::string& node) {
  FsRec f;
  f.node = node;
  f.fsId = static_cast<uint32_t>(s.ColInt(0));
  f.name = s.ColText(1);
  f.type = s.ColText(2);
  f.info = s.ColBlob(3);
  f.delim = static_cast<uint8_t>(s.ColInt(4));
  f.codePage = static_cast<uint16_t>(s.ColInt(5));
  f.occupancy = static_cast<uint64_t>(s.ColInt(6));
  f.capacity = static_cast<uint64_t>(s.ColInt(7));
  f.backStart = s.ColDate(8);
  f.backComplete = s.ColDate(9);
  f.maxPathLength = static_cast<uint32_t>(s.ColInt(10));
  f.objectCount = static_cast<uint32_t>(s.ColInt(11));
  f.incrImage = s.ColDate(12);
  return f;
}

static const char* kFsCols =
    "fsid, name, type, info, delim, codepage, occupancy, capacity, back_start, back_complete, max_path, obj_count,"
    " image_date";

std::vector<FsRec> Store::QueryFs(const std::string& node, const std::string& pattern) {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<FsRec> out;
  std::string sql = std::string("SELECT ") + kFsCols + " FROM filespaces WHERE node = ?1 ORDER BY fsid";
  Stmt s(db_, sql.c_str());
  s.Text(1, node);
  while (s.Step() == SQLITE_ROW) {
    FsRec f = ReadFs(s, node);
    // An empty pattern returns all filespaces of the node. Matching is done here because SQLite
    // does not know the pattern's wildcards.
    if (!pattern.empty() && !WildMatch(pattern, f.name)) continue;
    out.push_back(std::move(f));
  }
  return out;
}

bool Store::GetFs(const std::string& node, uint32_t fsId, FsRec* out) {
  std::lock_guard<std::mutex> g(mu_);
  std::string sql = std::string("SELECT ") + kFsCols + " FROM filespaces WHERE node = ?1 AND fsid = ?2";
  Stmt s(db_, sql.c_str());
  s.Text(1, node).Int(2, fsId);
  if (s.Step() != SQLITE_ROW) return false;
  *out = ReadFs(s, node);
  return true;
}

uint32_t Store::FsIdOf(const std::string& node, const std::string& name) {
  std::lock_guard<std::mutex> g(mu_);
  Stmt s(db_, "SELECT fsid FROM filespaces WHERE node = ?1 AND name = ?2");
  s.Text(1, node).Text(2, name);
  // 0 stands for no such filespace, and a failed query gives the same answer.
  return s.Step() == SQLITE_ROW ? static_cast<uint32_t>(s.ColInt(0)) : 0;
}

// The work is split in two: SQL picks node, filespace, repository and name range through the
// index, then ObjFilterMatch decides on the full row. The range may let through names that do not
// match, but it must not leave out one that does. Results come in order of id, so older rows
// first.
std::vector<ObjRec> Store::QueryBackup(const std::string& node, uint32_t fsId, uint8_t objType,
                                       const std::string& hlPat, const std::string& llPat, uint8_t state,
                                       uint32_t copyGroup, uint32_t mgmtClass) {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<ObjRec> out;
  const NameRange names(hlPat, llPat);
  std::string sql = std::string("SELECT ") + kObjCols + " FROM objects WHERE node = ?1 AND fsid = ?2 AND repo = " SV_SQL_BACKUP +
                    names.Sql() + " ORDER BY id";
  Stmt s(db_, sql.c_str());
  s.Text(1, node).Int(2, fsId);
  names.Bind(s);
  while (s.Step() == SQLITE_ROW) {
    ObjRec o = ReadObj(s);
    if (!ObjFilterMatch(o, objType, copyGroup, mgmtClass, hlPat, llPat)) continue;
    // Only 1 and 2 select by state; any other value returns objects in whatever state they are.
    if ((state == 1 || state == 2) && o.state != state) continue;
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<ObjRec> Store::QueryArchive(const std::string& node, uint32_t fsId, uint8_t objType,
                                        const std::string& hlPat, const std::string& llPat,
                                        const std::string& descrPat, uint32_t copyGroup, uint32_t mgmtClass) {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<ObjRec> out;
  const NameRange names(hlPat, llPat);
  std::string sql = std::string("SELECT ") + kObjCols + " FROM objects WHERE node = ?1 AND fsid = ?2 AND repo = " SV_SQL_ARCHIVE +
                    names.Sql() + " ORDER BY id";
  Stmt s(db_, sql.c_str());
  s.Text(1, node).Int(2, fsId);
  names.Bind(s);
  while (s.Step() == SQLITE_ROW) {
    ObjRec o = ReadObj(s);
    if (!ObjFilterMatch(o, objType, copyGroup, mgmtClass, hlPat, llPat)) continue;
    // The description is matched here only, as no index covers it and NameRange knows just the two
    // name columns.
    if (!descrPat.empty() && !WildMatch(descrPat, o.descr)) continue;
    out.push_back(std::move(o));
  }
  return out;
}

// The node is part of the condition, so an id that belongs to another node is not found.
// GetObjectAny is the lookup without that check.
bool Store::GetObject(const std::string& node, uint64_t id, ObjRec* out) {
  std::lock_guard<std::mutex> g(mu_);
  std::string sql = std::string("SELECT ") + kObjCols + " FROM objects WHERE id = ?1 AND node = ?2";
  Stmt s(db_, sql.c_str());
  s.Int(1, static_cast<int64_t>(id)).Text(2, node);
  if (s.Step() != SQLITE_ROW) return false;
  *out = ReadObj(s);
  return true;
}

// seq gives the order in which the elements make up the object's stream, so the sort is part of
// the result's meaning. An object without elements gives an empty list, and so does an unknown id.
std::vector<Elem> Store::Elements(uint64_t id) {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<Elem> out;
  Stmt s(db_, "SELECT kind, a, file, off, len, sha, clen, pool, md5 FROM elements WHERE owner = ?1 ORDER BY seq");
  s.Int(1, static_cast<int64_t>(id));
  while (s.Step() == SQLITE_ROW) {
    Elem e;
    e.kind = static_cast<uint8_t>(s.ColInt(0));
    e.a = static_cast<uint8_t>(s.ColInt(1));
    e.file = s.ColText(2);
    e.off = static_cast<uint64_t>(s.ColInt(3));
    e.len = static_cast<uint64_t>(s.ColInt(4));
    e.sha = s.ColBlob(5);
    e.clen = static_cast<uint32_t>(s.ColInt(6));
    e.pool = s.ColText(7);
    e.md5 = s.ColBlob(8);
    out.push_back(std::move(e));
  }
  return out;
}

// Joins the three parts of the chunks table's primary key into one string: the digest, the length
// as eight bytes with the lowest first, then the pool. A length of 300 becomes 2C 01 and six zero
// bytes. The fixed width keeps the length and the pool from running into each other for digests of
// equal size.
std::string Store::ChunkKey(const std::vector<unsigned char>& sha, int64_t clen, const std::string& pool) {
  std::string k(sha.begin(), sha.end());
  const uint64_t n = static_cast<uint64_t>(clen);
  for (int i = 0; i < 8; i++) k.push_back(static_cast<char>(n >> (8 * i)));
  k += pool;
  return k;
}

// Answers from the set of committed chunks. One added by a transaction still open is not in it
// until CommitTx, so a chunk that is rolled back later is not reported as present.
bool Store::HasChunk(const std::vector<unsigned char>& sha, uint32_t clen, const std::string& pool) {
  std::lock_guard<std::mutex> g(mu_);
  return chunkKeys_.count(ChunkKey(sha, clen, pool)) != 0;
}

// SQLite calls this after a commit in WAL mode, on the committing thread, with the number of
// frames now in the log. The count is only noted, and the copying is left to Checkpoint unless the
// log has reached the hard limit.
int Store::WalHook(void* store, sqlite3* db, const char* name, int frames) {
  Store* st = static_cast<Store*>(store);
  st->walFrames_.store(frames, std::memory_order_relaxed);
  if (frames >= kCheckpointFramesHard &&
      sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK)
    st->walFrames_.store(0, std::memory_order_relaxed);
  // A result other than SQLITE_OK would be reported as a failure of the statement that committed,
  // though its changes are already in, so a failed checkpoint is not passed on.
  return SQLITE_OK;
}

void Store::Checkpoint() {
  std::lock_guard<std::mutex> g(mu_);
  if (walFrames_.load(std::memory_order_relaxed) < kCheckpointFrames) return;
  // A passive checkpoint copies what it can without waiting for readers. When the call fails the
  // count stays, so the next call tries again.
  if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK)
    walFrames_.store(0, std::memory_order_relaxed);
}

// BeginTx, CommitTx and RollbackTx take no lock themselves: the caller holds mu_ from the first to
// the last, as AddToc does. Locking here again would deadlock, std::mutex not being recursive.
// Both lists are emptied first, so leftovers of an earlier transaction cannot leak into this one.
int Store::BeginTx() {
  chunkChanges_.clear();
  dropRanges_.clear();
  return Exec("BEGIN IMMEDIATE");
}

int Store::CommitTx() {
  // The set in memory changes only after the database has accepted the commit. On failure it still
  // describes the last committed state.
  if (Exec("COMMIT")) return 1;
  // Changes are replayed in the order they were made; first says whether the key was added or
  // removed. A chunk dropped and then stored again within one transaction therefore ends up
  // present.
  for (auto& c : chunkChanges_) {
    if (c.first) chunkKeys_.insert(std::move(c.second));
    else chunkKeys_.erase(c.second);
  }
  chunkChanges_.clear();
  return 0;
}

void Store::RollbackTx() {
  Exec("ROLLBACK");
  chunkChanges_.clear();
  dropRanges_.clear();
}

bool Store::GetChunk(const std::vector<unsigned char>& sha, uint32_t clen, const std::string& pool, ChunkRec* out) {
  std::lock_guard<std::mutex> g(mu_);
  // The statement is prepared on the first call and kept in chunkQuery_ until the store is
  // destroyed. Sharing one is possible because the lock is held from the reset to the last column
  // read.
  if (!chunkQuery_ &&
      sqlite3_prepare_v2(db_, "SELECT compressed, file, off, len, refs FROM chunks WHERE sha = ?1 AND clen = ?2 AND pool = ?3",
                         -1, &chunkQuery_, nullptr) != SQLITE_OK)
    return false;
  sqlite3_stmt* s = chunkQuery_;
  sqlite3_reset(s);
  // An empty vector may have a null data pointer, which SQLite would bind as NULL, and a
  // comparison with NULL matches nothing. The "" makes it a blob of length zero.
  sqlite3_bind_blob(s, 1, sha.empty() ? "" : static_cast<const void*>(sha.data()), static_cast<int>(sha.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_int64(s, 2, clen);
  sqlite3_bind_text(s, 3, pool.data(), static_cast<int>(pool.size()), SQLITE_TRANSIENT);
  bool found = sqlite3_step(s) == SQLITE_ROW;
  if (found) {
    out->sha = sha;
    out->clen = clen;
    out->pool = pool;
    out->compressed = static_cast<uint8_t>(sqlite3_column_int(s, 0));
    const unsigned char* t = sqlite3_column_text(s, 1);
    out->file = t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s, 1)))
                  : std::string();
    out->off = static_cast<uint64_t>(sqlite3_column_int64(s, 2));
    out->len = static_cast<uint64_t>(sqlite3_column_int64(s, 3));
    out->refs = sqlite3_column_int64(s, 4);
  }
  // Done on the miss as well as on the hit. A statement left on its row would keep a read
  // transaction open and hold back checkpoints.
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return found;
}

// (gtype, other id) rows of a groups query with one id parameter.
static std::vector<std::pair<uint8_t, uint64_t>> GroupRows(sqlite3* db, const char* sql, uint64_t id) {
  std::vector<std::pair<uint8_t, uint64_t>> out;
  Stmt s(db, sql);
  s.Int(1, static_cast<int64_t>(id));
  while (s.Step() == SQLITE_ROW)
    out.push_back({static_cast<uint8_t>(s.ColInt(0)), static_cast<uint64_t>(s.ColInt(1))});
  return out;
}

// Each pair is the group type and a member's id, in order of member. GroupsOf asks the other way
// round and returns the leaders of one member.
std::vector<std::pair<uint8_t, uint64_t>> Store::GroupsOfLeader(uint64_t leader) {
  std::lock_guard<std::mutex> g(mu_);
  return GroupRows(db_, "SELECT gtype, member FROM groups WHERE leader = ?1 ORDER BY member", leader);
}

std::vector<std::pair<uint8_t, uint64_t>> Store::GroupsOf(uint64_t id) {
  std::lock_guard<std::mutex> g(mu_);
  return GroupRows(db_, "SELECT gtype, leader FROM groups WHERE member = ?1 ORDER BY leader", id);
}

void Store::LogEvent(const std::string& node, uint32_t session, uint16_t num, uint8_t severity,
                     const std::string& text) {
  std::lock_guard<std::mutex> g(mu_);
  Date now = NowDate();
  Stmt s(db_, "INSERT INTO events(node, num, severity, text, at, session) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  // Done is called for its effect and its result is dropped: an event that cannot be written does
  // not fail the operation that reports it.
  s.Text(1, node).Int(2, num).Int(3, severity).Text(4, text).Date7(5, now).Int(6, session).Done();
}

std::vector<RuleRec> Store::Rules(const std::string& node) {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<RuleRec> out;
  Stmt s(db_, "SELECT num, node, repo, grantee, owner, fsid, hl, ll, codepage FROM rules WHERE node = ?1 ORDER BY num");
  s.Text(1, node);
  while (s.Step() == SQLITE_ROW) {
    RuleRec r;
    r.num = static_cast<uint32_t>(s.ColInt(0));
    r.node = s.ColText(1);
    r.repo = static_cast<uint8_t>(s.ColInt(2));
    r.grantee = s.ColText(3);
    r.owner = s.ColText(4);
    r.fsId = static_cast<uint32_t>(s.ColInt(5));
    r.hl = s.ColText(6);
    r.ll = s.ColText(7);
    r.codePage = static_cast<uint16_t>(s.ColInt(8));
    out.push_back(std::move(r));
  }
  return out;
}

bool Store::GetObjectAny(uint64_t id, ObjRec* out) {
  std::lock_guard<std::mutex> g(mu_);
  std::string sql = std::string("SELECT ") + kObjCols + " FROM objects WHERE id = ?1";
  Stmt s(db_, sql.c_str());
  s.Int(1, static_cast<int64_t>(id));
  if (s.Step() != SQLITE_ROW) return false;
  *out = ReadObj(s);
  return true;
}

int Store::AddRestart(const RestartRec& r) {
  std::lock_guard<std::mutex> g(mu_);
  // The record moves with every object a no-query restore sends whole.  It must outlive a
  // killed server, not a lost machine: in WAL mode a commit without the sync is already
  // safe from a process kill, and the next synced commit makes it durable.  A sync per
  // object held a restore of small files to the disk's pace.
  if (Exec("PRAGMA synchronous=NORMAL;")) return 131;
  // The result is held back until synchronous is FULL again, because the setting belongs to the
  // connection and would weaken the commits that follow. If it cannot be restored the call fails,
  // even when the record was written.
  const int rc = putRestart(r);
  if (Exec("PRAGMA synchronous=FULL;") && rc == 0) return 131;
  return rc;
}

// Runs under the caller's lock. The flag is raised before the insert, so HasRestart starts to
// query even if the insert fails. The key is the session number with the start date: a second
// record with the same pair replaces the first, which is how a restore's position moves forward.
int Store::putRestart(const RestartRec& r) {
  restartsSeen_ = true;
  Stmt s(db_,
         "INSERT OR REPLACE INTO restarts(session_num, start, node, owner, fsid, objtype, hl, ll, pit, migr, confirms,"
         " acl, mount, topdir, byte_limit, min_size, options, last_dir, last_hl, last_ll) VALUES(?1, ?2, ?3, ?4, ?5,"
         " ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)");
  s.Int(1, r.sessionNum).Date7(2, r.start).Text(3, r.node).Text(4, r.owner).Int(5, r.fsId).Int(6, r.objType);
  s.Text(7, r.hl).Text(8, r.ll).Date7(9, r.pit).Int(10, r.requestMigr).Int(11, r.confirms).Int(12, r.acl);
  s.Int(13, r.mountWait).Int(14, r.includeTopDir).Int(15, static_cast<int64_t>(r.byteLimit)).Int(16, r.minFileSize);
  s.Blob(17, r.options).Int(18, r.lastDir).Text(19, r.lastHl).Text(20, r.lastLl);
  return s.Done() ? 0 : 131;
}

std::vector<RestartRec> Store::Restarts(const std::string& node) {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<RestartRec> out;
  Stmt s(db_,
         "SELECT session_num, start, node, owner, fsid, objtype, hl, ll, pit, migr, confirms, acl, mount, topdir,"
         " byte_limit, min_size, options, last_dir, last_hl, last_ll FROM restarts WHERE node = ?1"
         " ORDER BY start, session_num");
  s.Text(1, node);
  while (s.Step() == SQLITE_ROW) {
    RestartRec r;
    r.sessionNum = static_cast<uint32_t>(s.ColInt(0));
    r.start = s.ColDate(1);
    r.node = s.ColText(2);
    r.owner = s.ColText(3);
    r.fsId = static_cast<uint32_t>(s.ColInt(4));
    r.objType = static_cast<uint8_t>(s.ColInt(5));
    r.hl = s.ColText(6);
    r.ll = s.ColText(7);
    r.pit = s.ColDate(8);
    r.requestMigr = static_cast<uint8_t>(s.ColInt(9));
    r.confirms = static_cast<uint8_t>(s.ColInt(10));
    r.acl = static_cast<uint8_t>(s.ColInt(11));
    r.mountWait = static_cast<uint8_t>(s.ColInt(12));
    r.includeTopDir = static_cast<uint8_t>(s.ColInt(13));
    r.byteLimit = static_cast<uint64_t>(s.ColInt(14));
    r.minFileSize = static_cast<uint32_t>(s.ColInt(15));
    r.options = s.ColBlob(16);
    r.lastDir = static_cast<uint8_t>(s.ColInt(17));
    r.lastHl = s.ColText(18);
    r.lastLl = s.ColText(19);
    out.push_back(std::move(r));
  }
  return out;
}

int Store::DropRestart(uint32_t sessionNum, const Date& start) {
  std::lock_guard<std::mutex> g(mu_);
  Stmt s(db_, "DELETE FROM restarts WHERE session_num = ?1 AND start = ?2");
  s.Int(1, sessionNum).Date7(2, start);
  if (!s.Done()) return 131;
  // A delete that matches nothing is no error to SQLite, so the count of changed rows tells the
  // cases apart: 0 for dropped, 2 for no such record, and 131 above for a failed statement.
  return sqlite3_changes(db_) == 1 ? 0 : 2;
}

bool Store::HasRestart(const std::string& node, uint32_t fsId) {
  // Skips the lock and the query as long as no restart record has been seen since Open. Dropping
  // the last record does not clear the flag, so from then on the table is asked.
  if (!restartsSeen_) return false;
  std::lock_guard<std::mutex> g(mu_);
  Stmt s(db_, "SELECT 1 FROM restarts WHERE node = ?1 AND fsid = ?2");
  s.Text(1, node).Int(2, fsId);
  return s.Step() == SQLITE_ROW;
}

// The entries are written in one transaction: a failure rolls back those already inserted, and
// there is one sync in place of one per entry. A repeated seq replaces the earlier row. Rows of
// the same image whose seq is not in the list stay.
int Store::AddToc(uint64_t image, const std::vector<TocEntry>& entries) {
  std::lock_guard<std::mutex> g(mu_);
  if (BeginTx()) return 131;
  for (const TocEntry& e : entries) {
    // Made anew in each round, yet normally prepared just once: the destructor gives the statement
    // back to the cache and the next round takes it out again, reset and without bindings.
    Stmt s(db_, "INSERT OR REPLACE INTO toc(image, seq, objtype, hl, ll, size) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    s.Int(1, static_cast<int64_t>(image)).Int(2, e.seq).Int(3, e.objType).Text(4, e.hl).Text(5, e.ll);
    s.Int(6, static_cast<int64_t>(e.size));
    if (!s.Done()) {
      RollbackTx();
      return 131;
    }
  }
  return CommitTx() ? 131 : 0;
}

std::vector<TocEntry> Store::Toc(uint64_t image) {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<TocEntry> out;
  Stmt s(db_, "SELECT seq, objtype, hl, ll, size FROM toc WHERE image = ?1 ORDER BY seq");
  s.Int(1, static_cast<int64_t>(image));
  while (s.Step() == SQLITE_ROW) {
    TocEntry e;
    e.image = image;
    e.seq = static_cast<uint32_t>(s.ColInt(0));
    e.objType = static_cast<uint8_t>(s.ColInt(1));
    e.hl = s.ColText(2);
    e.ll = s.ColText(3);
    e.size = static_cast<uint64_t>(s.ColInt(4));
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<ReportRec> Store::Scans() {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<ReportRec> out;
  Stmt s(db_, "SELECT node, pg, psg, ptype, user, session, nproc, nsucc, start, end FROM pgscans ORDER BY node, pg, psg");
  while (s.Step() == SQLITE_ROW) {
    ReportRec r;
    r.node = s.ColText(0);
    r.pg = s.ColText(1);
    r.psg = s.ColText(2);
    r.platformType = static_cast<uint16_t>(s.ColInt(3));
    r.user = s.ColText(4);
    r.sessionId = s.ColText(5);
    r.numProcess = static_cast<uint16_t>(s.ColInt(6));
    r.numSuccess = static_cast<uint16_t>(s.ColInt(7));
    r.start = s.ColDate(8);
    r.end = s.ColDate(9);
    out.push_back(std::move(r));
  }
  return out;
}

// The order is that of the table's primary key, so the rows of one node, and within it of one pg
// and psg, follow each other.
std::vector<ReportRec> Store::PlatRels() {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<ReportRec> out;
  Stmt s(db_, "SELECT node, pg, psg, ptype, pname, details, guid, apps, status, message, modified FROM platrels"
              " ORDER BY node, pg, psg, ptype, pname, details");
  while (s.Step() == SQLITE_ROW) {
    ReportRec r;
    r.node = s.ColText(0);
    r.pg = s.ColText(1);
    r.psg = s.ColText(2);
    r.platformType = static_cast<uint16_t>(s.ColInt(3));
    r.platformName = s.ColText(4);
    r.details = s.ColText(5);
    r.guid = s.ColText(6);
    r.applications = s.ColText(7);
    r.status = static_cast<uint16_t>(s.ColInt(8));
    r.message = s.ColText(9);
    r.modified = s.ColDate(10);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<EventRec> Store::Events() {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<EventRec> out;
  // Ids grow with each insert, so this is the order in which the events were logged. The date
  // would not do, as it has whole seconds and moves with the clock offset.
  Stmt s(db_, "SELECT node, num, severity, text, at, session FROM events ORDER BY id");
  while (s.Step() == SQLITE_ROW) {
    EventRec e;
    e.node = s.ColText(0);
    e.num = static_cast<uint16_t>(s.ColInt(1));
    e.severity = static_cast<uint8_t>(s.ColInt(2));
    e.text = s.ColText(3);
    e.at = s.ColDate(4);
    e.session = static_cast<uint32_t>(s.ColInt(5));
    out.push_back(std::move(e));
  }
  return out;
}

long Store::Count(const char* table) {
  std::lock_guard<std::mutex> g(mu_);
  // Only fixed table names reach here.
  static const char* const kTables[] = {"nodes", "filespaces", "objects", "events", "elements",
                                        "chunks", "groups", "restarts", "rules"};
  // A table name cannot be a bound parameter, so it has to be part of the text. The name appended
  // is the one from the list and not the argument. An unknown name gives -1, as a failed query
  // does.
  for (const char* t : kTables) {
    if (std::strcmp(t, table) != 0) continue;
    std::string sql = std::string("SELECT COUNT(*) FROM ") + t;
    Stmt s(db_, sql.c_str());
    return s.Step() == SQLITE_ROW ? static_cast<long>(s.ColInt(0)) : -1;
  }
  return -1;
}

// Collects which bytes of each content file the inventory still names, as half-open ranges: offset
// 100 with length 50 becomes {100, 150}. The ranges are sorted by start but not merged, so equal
// or overlapping ones can follow each other and the caller has to allow for that.
std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> Store::UsedRanges() {
  std::lock_guard<std::mutex> g(mu_);
  std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> out;
  // The three places that can name content: plain objects, elements of kind 1, and chunks.
  // Structured objects are left out of the first because their data is listed by their elements.
  // The conditions repeat those of the partial indexes in the schema; a new place that names
  // content has to be added here too.
  const char* const kSql[] = {
      "SELECT content_file, content_off, content_len FROM objects WHERE structured = 0 AND content_len > 0",
      "SELECT file, off, len FROM elements WHERE kind = 1 AND len > 0",
      "SELECT file, off, len FROM chunks WHERE len > 0",
  };
  for (const char* q : kSql) {
    Stmt s(db_, q);
    while (s.Step() == SQLITE_ROW) {
      uint64_t off = static_cast<uint64_t>(s.ColInt(1)), len = static_cast<uint64_t>(s.ColInt(2));
      out[s.ColText(0)].push_back({off, off + len});
    }
  }
  for (auto& [f, v] : out) std::sort(v.begin(), v.end());
  return out;
}

// Closes without writing out what is still gathered in memory, so bytes that are to be kept need a
// Sync first.
ContentFile::~ContentFile() {
  if (fd_ >= 0) close(fd_);
  if (pipe_[0] >= 0) close(pipe_[0]);
  if (pipe_[1] >= 0) close(pipe_[1]);
}

int ContentFile::Open(const std::string& dir, std::string* err, const std::string& tag) {
  static std::atomic<unsigned> counter{0};
  unsigned char rnd[8];
  RandomBytes(rnd, sizeof rnd);
  char name[160];
  // At most 72 bytes of the tag are used, so the name comes to about 115 characters and fits the
  // buffer. Process id and counter keep names apart within a run, the random part across runs. The
  // tag has to leave a name that ValidContentName accepts, or the file cannot be opened for
  // reading later.
  snprintf(name, sizeof name, "%s%d-%u-%02x%02x%02x%02x%02x%02x%02x%02x.bin", tag.substr(0, 72).c_str(), static_cast<int>(getpid()),
           counter.fetch_add(1), rnd[0], rnd[1], rnd[2], rnd[3], rnd[4], rnd[5], rnd[6], rnd[7]);
  std::string path = dir + "/content/" + name;
  // O_EXCL makes the call fail if the name exists already, so data of another object is not
  // written over. O_APPEND is absent on purpose of the calls below: they write at explicit
  // offsets, and splice refuses a target opened for appending.
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    *err = "cannot create " + path + ": " + std::strerror(errno);
    return 1;
  }
  if (!FsyncDir(dir + "/content")) {
    *err = "cannot sync the content folder";
    return 1;
  }
  name_ = name;
  size_ = 0;
  started_ = 0;
  return 0;
}

namespace {
// Appends smaller than kGatherBelow gather in memory until kGatherLimit bytes are there;
// larger ones go to the file at once.
constexpr size_t kGatherBelow = 16u << 10;
// The limit is four times the size below which appends are gathered, so a run of small objects
// costs one write per 64 KB.
constexpr size_t kGatherLimit = 64u << 10;

// pwrite may take fewer bytes than asked, so the rest is sent again from where it stopped: of
// 10000 bytes at offset 500 with 4096 taken, the next call writes 5904 at 4596. A result of 0
// counts as failure, or the loop might not end.
int WriteAll(int fd, const unsigned char* p, size_t n, uint64_t at) {
  while (n) {
    ssize_t w = pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 1;
    p += w;
    n -= static_cast<size_t>(w);
    at += static_cast<uint64_t>(w);
  }
  return 0;
}
}  // namespace

int ContentFile::Flush() {
  if (gathered_.empty()) return 0;
  // size_ counts the gathered bytes as well, so the place where they belong is size_ less their
  // number. With size_ at 100000 and 3000 gathered, they go to 97000.
  const uint64_t at = size_ - gathered_.size();
  const int rc = WriteAll(fd_, gathered_.data(), gathered_.size(), at);
  if (rc != 0) size_ = at;  // the file holds only what it took; the transaction fails
  gathered_.clear();
  if (rc == 0) StartWriteback();
  return rc;
}

// The new bytes land at the value size_ had before the call, whether they are still in memory or
// already in the file. After a failure the transaction cannot go on, since a failed Flush also
// loses bytes that earlier calls accepted.
int ContentFile::Append(const unsigned char* p, size_t n) {
  if (n == 0) return 0;
  // Small data is gathered only if it fits whole. With 61440 bytes gathered, 5120 more would make
  // 66560, over 65536, so the gathered bytes are flushed and the new ones written directly behind
  // them.
  if (n < kGatherBelow && gathered_.size() + n <= kGatherLimit) {
    if (gathered_.capacity() < kGatherLimit) gathered_.reserve(kGatherLimit);
    gathered_.insert(gathered_.end(), p, p + n);
    size_ += n;
    return gathered_.size() == kGatherLimit ? Flush() : 0;
  }
  // The gathered bytes belong before the new ones and have to leave memory first; otherwise size_
  // would not be the end of what the file holds.
  if (Flush() != 0) return 1;
  if (WriteAll(fd_, p, n, size_) != 0) return 1;
  size_ += n;
  StartWriteback();
  return 0;
}

// Reads away the rest of the data after the file refused it, first what is in the pipe, then what
// the client still sends. The connection then stands at the next message and the failure can be
// answered. kWriteFailed means that this worked; 1 means the stream itself broke off and the
// connection's position is lost.
int ContentFile::DropAfterFailedWrite(int sock, size_t inPipe, size_t onSocket) {
  unsigned char buf[16 * 1024];
  for (int fd : {pipe_[0], sock}) {
    size_t left = fd == sock ? onSocket : inPipe;
    while (left) {
      ssize_t r = read(fd, buf, std::min(left, sizeof buf));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return 1;
      left -= static_cast<size_t>(r);
    }
  }
  return kWriteFailed;
}

// Waits up to 50 microseconds for data by asking again and again, which avoids the cost of putting
// the thread to sleep when the next bytes are about to arrive. MSG_PEEK leaves the byte in the
// socket. A closed connection or another error also ends the wait, and the read that follows
// reports it.
void PollBeforeSleep(int sock) {
  constexpr auto kLimit = std::chrono::microseconds(50);
  const auto start = std::chrono::steady_clock::now();
  unsigned char c;
  while (recv(sock, &c, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN &&
         std::chrono::steady_clock::now() - start < kLimit) {
  }
}

// Moves n bytes from the socket into the file through a pipe, without copying them into the
// program's memory; splice needs a pipe at one end. Each round fills the pipe and empties it
// completely, so it is empty again when the next round or the next call starts. n counts what is
// still on the socket, in what is in the pipe.
int ContentFile::SpliceFrom(int sock, size_t n) {
  if (Flush() != 0) return DropAfterFailedWrite(sock, 0, n);
  if (pipe_[0] < 0) {
    if (pipe2(pipe_, O_CLOEXEC) != 0) return 1;
    // A larger pipe moves more per round. The result is not checked, since with the default size
    // the loop just takes more rounds.
    fcntl(pipe_[1], F_SETPIPE_SZ, 1 << 20);
  }
  for (bool sending = false; n;) {
    // The client is known to be sending once a splice found its bytes.
    if (sending) PollBeforeSleep(sock);
    ssize_t in = splice(sock, nullptr, pipe_[1], nullptr, n, SPLICE_F_MOVE | SPLICE_F_MORE);
    if (in < 0 && errno == EINTR) continue;
    // 0 means that the client closed the connection before all n bytes came. This returns 1 and
    // not kWriteFailed, as there is nobody left to answer.
    if (in <= 0) return 1;
    n -= static_cast<size_t>(in);
    sending = true;
    while (in > 0) {
      // The offset is passed explicitly because the other writes use pwrite, which does not move
      // the file's position. size_ grows by what each splice took, so a partial one continues at
      // the right place.
      loff_t off = static_cast<loff_t>(size_);
      ssize_t out = splice(pipe_[0], nullptr, fd_, &off, static_cast<size_t>(in), SPLICE_F_MOVE);
      if (out < 0 && errno == EINTR) continue;
      if (out <= 0) return DropAfterFailedWrite(sock, static_cast<size_t>(in), n);
      in -= out;
      size_ += static_cast<uint64_t>(out);
    }
    StartWriteback();
  }
  return 0;
}

void ContentFile::StartWriteback() {
  // Writeback of what has arrived starts early, so that the flush of the commit finds
  // little left to write; the commit still waits for all of it (fdatasync).
  constexpr uint64_t kWindow = 8u << 20;
  // started_ marks how far writeback has been requested. The callers come here with nothing
  // gathered, so size_ is the true length of the file and the range holds only bytes already
  // written.
  if (size_ - started_ < kWindow) return;
  sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(size_ - started_), SYNC_FILE_RANGE_WRITE);
  started_ = size_;
}

// The gathered bytes have to be in the file before fdatasync, which knows nothing of them.
// fdatasync also writes the new file size, as the data could not be read back without it. The
// inventory should name the bytes only after this has returned 0.
int ContentFile::Sync() { return Flush() == 0 && fdatasync(fd_) == 0 ? 0 : 1; }

// Cuts the file back to an earlier size. With 65536 bytes in the file and 1000 gathered,
// Rewind(66000) only shortens the gathered part to 464, while Rewind(60000) drops it and truncates
// the file. A size at or past the end changes nothing.
int ContentFile::Rewind(uint64_t size) {
  if (size >= size_) return 0;
  const uint64_t inFile = size_ - gathered_.size();
  if (size >= inFile) {
    gathered_.resize(static_cast<size_t>(size - inFile));
    size_ = size;
    return 0;
  }
  gathered_.clear();
  // Set before the truncation, so that if ftruncate fails size_ still matches what the file holds.
  size_ = inFile;
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return 1;
  size_ = size;
  // StartWriteback subtracts started_ from size_ without a sign. Left past the end, started_ would
  // make the difference wrap to a huge number.
  if (started_ > size_) started_ = size_;
  return 0;
}

static int OpenContent(const std::string& dir, const std::string& file) {
  if (!ValidContentName(file)) return -1;
  std::string path = dir + "/content/" + file;
  // O_NOFOLLOW refuses a name that turns out to be a symbolic link, so the data read comes from
  // the content folder itself.
  return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

// All or nothing for the caller: a file that ends before n bytes gives 1, though the first part of
// out may have been filled by then. pread takes the offset with the call and leaves the file's
// position alone.
static int ReadAt(int fd, uint64_t off, unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, out + got, n - got, static_cast<off_t>(off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got == n ? 0 : 1;
}

int ReadContent(const std::string& dir, const std::string& file, uint64_t off, unsigned char* out, size_t n) {
  int fd = OpenContent(dir, file);
  if (fd < 0) return 1;
  const int rc = ReadAt(fd, off, out, n);
  close(fd);
  return rc;
}

// Keeps the last file open, since neighbouring objects often share one. The old file is closed
// before the new one is opened, so after a failure nothing is selected and ReadOpen fails rather
// than reading from the previous file.
int ContentReader::Select(const std::string& dir, const std::string& file) {
  if (fd_ >= 0 && file == file_ && dir == dir_) return 0;
  Close();
  fd_ = OpenContent(dir, file);
  if (fd_ < 0) return 1;
  opens_++;
  dir_ = dir;
  file_ = file;
  // Forgets the size of the previous file, so the next Holds has to ask for the new one's.
  size_ = 0;
  return 0;
}

// Tells whether the selected file reaches far enough for the range. The size is remembered, and
// fstat is called again only when a range goes past it, as the file may have grown in the
// meantime. With 4096 remembered, a range of 1000 at 3000 needs no call, one at 3500 does.
bool ContentReader::Holds(uint64_t off, size_t n) {
  if (fd_ < 0) return false;
  if (off + n <= size_) return true;
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size_ = static_cast<uint64_t>(st.st_size);
  return off + n <= size_;
}

int ContentReader::Read(const std::string& dir, const std::string& file, uint64_t off, unsigned char* out, size_t n) {
  if (Select(dir, file) != 0) return 1;
  return ReadAt(fd_, off, out, n);
}

// Reads from the file that the last Select or Read left open, and fails if there is none.
int ContentReader::ReadOpen(uint64_t off, unsigned char* out, size_t n) { return fd_ < 0 ? 1 : ReadAt(fd_, off, out, n); }

// Can be called repeatedly. fd_ at -1 is what marks the reader as empty, so dir_ may keep its old
// value.
void ContentReader::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  file_.clear();
}

}  // namespace sv
