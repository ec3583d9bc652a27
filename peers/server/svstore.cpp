#include "peers/server/svstore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/com/byteorder.h"
#include "peers/server/svcrypto.h"
#include "peers/server/svverb.h"

namespace sv {

namespace {

const char* kSchema =
    "CREATE TABLE IF NOT EXISTS nodes(name TEXT PRIMARY KEY, pk_des BLOB, pk_aes BLOB, locked INT NOT NULL,"
    " expired INT NOT NULL, last_access BLOB, contact TEXT);"
    "CREATE TABLE IF NOT EXISTS filespaces(node TEXT NOT NULL, fsid INT NOT NULL, name TEXT NOT NULL, type TEXT,"
    " info BLOB, delim INT, codepage INT, occupancy INT, capacity INT, back_start BLOB, back_complete BLOB,"
    " max_path INT, obj_count INT, PRIMARY KEY(node, fsid), UNIQUE(node, name));"
    "CREATE TABLE IF NOT EXISTS objects(id INTEGER PRIMARY KEY AUTOINCREMENT, node TEXT NOT NULL, fsid INT NOT NULL,"
    " objtype INT, hl TEXT, ll TEXT, copygroup INT, mgmtclass INT, owner TEXT, objinfo BLOB, state INT, repo INT,"
    " ins_date BLOB, exp_date BLOB, content_file TEXT, content_off INT, content_len INT, descr TEXT);"
    "CREATE INDEX IF NOT EXISTS objects_name ON objects(node, fsid, hl, ll);"
    "CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY AUTOINCREMENT, node TEXT, num INT, severity INT,"
    " text TEXT, at BLOB);";

// A prepared statement with bound parameters; finalized on scope exit.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK; }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool Ok() const { return ok_; }
  Stmt& Text(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Blob(int i, const void* p, size_t n) {
    sqlite3_bind_blob(s_, i, n ? p : "", static_cast<int>(n), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Int(int i, int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  int Step() { return ok_ ? sqlite3_step(s_) : SQLITE_ERROR; }
  bool Done() { return Step() == SQLITE_DONE; }
  int64_t ColInt(int i) { return sqlite3_column_int64(s_, i); }
  std::string ColText(int i) {
    const unsigned char* t = sqlite3_column_text(s_, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s_, i)))
             : std::string();
  }
  std::vector<unsigned char> ColBlob(int i) {
    const unsigned char* b = static_cast<const unsigned char*>(sqlite3_column_blob(s_, i));
    int n = sqlite3_column_bytes(s_, i);
    return b ? std::vector<unsigned char>(b, b + n) : std::vector<unsigned char>();
  }
  Date ColDate(int i) {
    Date d = {};
    std::vector<unsigned char> b = ColBlob(i);
    if (b.size() == d.size()) std::memcpy(d.data(), b.data(), d.size());
    return d;
  }

 private:
  sqlite3_stmt* s_ = nullptr;
  bool ok_ = false;
};

const char* kObjCols =
    "id, node, fsid, objtype, hl, ll, copygroup, mgmtclass, owner, objinfo, state, repo, ins_date, exp_date,"
    " content_file, content_off, content_len, descr";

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
  o.contentOff = static_cast<uint64_t>(s.ColInt(15));
  o.contentLen = static_cast<uint64_t>(s.ColInt(16));
  o.descr = s.ColText(17);
  return o;
}

bool FsyncDir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool MakeDir(const std::string& d) { return mkdir(d.c_str(), 0700) == 0 || errno == EEXIST; }

// The filters backup and archive queries share: object type (0xFE any file or directory,
// 0xFF the same), copy group and management class (0 any), and the two name patterns.
bool ObjFilterMatch(const ObjRec& o, uint8_t objType, uint32_t copyGroup, uint32_t mgmtClass,
                    const std::string& hlPat, const std::string& llPat) {
  bool typeOk = objType == 0xFE || objType == 0xFF ? (o.objType == 1 || o.objType == 2 || objType == 0xFE)
                                                   : o.objType == objType;
  if (!typeOk) return false;
  if (copyGroup && o.copyGroup != copyGroup) return false;
  if (mgmtClass && o.mgmtClass != mgmtClass) return false;
  if (!hlPat.empty() && !WildMatch(hlPat, o.hl)) return false;
  if (!llPat.empty() && !WildMatch(llPat, o.ll)) return false;
  return true;
}

}  // namespace

Date NowDate() {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  Date d;
  SetTwo(d.data(), static_cast<unsigned short>(tm.tm_year + 1900));
  d[2] = static_cast<unsigned char>(tm.tm_mon + 1);
  d[3] = static_cast<unsigned char>(tm.tm_mday);
  d[4] = static_cast<unsigned char>(tm.tm_hour);
  d[5] = static_cast<unsigned char>(tm.tm_min);
  d[6] = static_cast<unsigned char>(tm.tm_sec);
  return d;
}

Store::~Store() {
  if (db_) sqlite3_close(db_);
}

int Store::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 1; }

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
  sqlite3_busy_timeout(db_, 5000);
  if (Exec("PRAGMA journal_mode=WAL;") || Exec("PRAGMA synchronous=FULL;") || Exec(kSchema)) {
    *err = std::string("cannot set up the inventory: ") + sqlite3_errmsg(db_);
    return 1;
  }
  return 0;
}

int Store::SeedNode(const std::string& name, const std::vector<unsigned char>& pkDes,
                    const std::vector<unsigned char>& pkAes, bool locked, bool expired) {
  std::lock_guard<std::mutex> g(mu_);
  Stmt s(db_,
         "INSERT INTO nodes(name, pk_des, pk_aes, locked, expired) VALUES(?1, ?2, ?3, ?4, ?5)"
         " ON CONFLICT(name) DO UPDATE SET locked = ?4");
  s.Text(1, name).Blob(2, pkDes.data(), pkDes.size()).Blob(3, pkAes.data(), pkAes.size()).Int(4, locked).Int(5, expired);
  return s.Done() ? 0 : 1;
}

bool Store::GetNode(const std::string& name, NodeRec* out) {
  std::lock_guard<std::mutex> g(mu_);
  Stmt s(db_, "SELECT name, pk_des, pk_aes, locked, expired, last_access FROM nodes WHERE name = ?1");
  s.Text(1, name);
  if (s.Step() != SQLITE_ROW) return false;
  out->name = s.ColText(0);
  std::vector<unsigned char> d = s.ColBlob(1), a = s.ColBlob(2);
  out->hasDes = d.size() == 8;
  out->hasAes = a.size() == 16;
  if (out->hasDes) std::memcpy(out->pkDes, d.data(), 8);
  if (out->hasAes) std::memcpy(out->pkAes, a.data(), 16);
  out->locked = s.ColInt(3) != 0;
  out->expired = s.ColInt(4) != 0;
  out->lastAccess = s.ColDate(5);
  return true;
}

void Store::SetLastAccess(const std::string& name, const Date& d) {
  std::lock_guard<std::mutex> g(mu_);
  Stmt s(db_, "UPDATE nodes SET last_access = ?2 WHERE name = ?1");
  s.Text(1, name).Blob(2, d.data(), d.size()).Done();
}

std::vector<FsRec> Store::QueryFs(const std::string& node, const std::string& pattern) {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<FsRec> out;
  Stmt s(db_,
         "SELECT fsid, name, type, info, delim, codepage, occupancy, capacity, back_start, back_complete, max_path,"
         " obj_count FROM filespaces WHERE node = ?1 ORDER BY fsid");
  s.Text(1, node);
  while (s.Step() == SQLITE_ROW) {
    FsRec f;
    f.node = node;
    f.fsId = static_cast<uint32_t>(s.ColInt(0));
    f.name = s.ColText(1);
    if (!pattern.empty() && !WildMatch(pattern, f.name)) continue;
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
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<ObjRec> Store::QueryBackup(const std::string& node, uint32_t fsId, uint8_t objType,
                                       const std::string& hlPat, const std::string& llPat, uint8_t state,
                                       uint32_t copyGroup, uint32_t mgmtClass) {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<ObjRec> out;
  std::string sql = std::string("SELECT ") + kObjCols + " FROM objects WHERE node = ?1 AND fsid = ?2 AND repo = 11 ORDER BY id";
  Stmt s(db_, sql.c_str());
  s.Text(1, node).Int(2, fsId);
  while (s.Step() == SQLITE_ROW) {
    ObjRec o = ReadObj(s);
    if (!ObjFilterMatch(o, objType, copyGroup, mgmtClass, hlPat, llPat)) continue;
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
  std::string sql = std::string("SELECT ") + kObjCols + " FROM objects WHERE node = ?1 AND fsid = ?2 AND repo = 10 ORDER BY id";
  Stmt s(db_, sql.c_str());
  s.Text(1, node).Int(2, fsId);
  while (s.Step() == SQLITE_ROW) {
    ObjRec o = ReadObj(s);
    if (!ObjFilterMatch(o, objType, copyGroup, mgmtClass, hlPat, llPat)) continue;
    if (!descrPat.empty() && !WildMatch(descrPat, o.descr)) continue;
    out.push_back(std::move(o));
  }
  return out;
}

bool Store::GetObject(const std::string& node, uint64_t id, ObjRec* out) {
  std::lock_guard<std::mutex> g(mu_);
  std::string sql = std::string("SELECT ") + kObjCols + " FROM objects WHERE id = ?1 AND node = ?2";
  Stmt s(db_, sql.c_str());
  s.Int(1, static_cast<int64_t>(id)).Text(2, node);
  if (s.Step() != SQLITE_ROW) return false;
  *out = ReadObj(s);
  return true;
}

void Store::LogEvent(const std::string& node, uint16_t num, uint8_t severity, const std::string& text) {
  std::lock_guard<std::mutex> g(mu_);
  Date now = NowDate();
  Stmt s(db_, "INSERT INTO events(node, num, severity, text, at) VALUES(?1, ?2, ?3, ?4, ?5)");
  s.Text(1, node).Int(2, num).Int(3, severity).Text(4, text).Blob(5, now.data(), now.size()).Done();
}

long Store::Count(const char* table) {
  std::lock_guard<std::mutex> g(mu_);
  // Only fixed table names reach here.
  static const char* const kTables[] = {"nodes", "filespaces", "objects", "events"};
  for (const char* t : kTables) {
    if (std::strcmp(t, table) != 0) continue;
    std::string sql = std::string("SELECT COUNT(*) FROM ") + t;
    Stmt s(db_, sql.c_str());
    return s.Step() == SQLITE_ROW ? static_cast<long>(s.ColInt(0)) : -1;
  }
  return -1;
}

int Store::Prune(const std::string& node, uint32_t fsId, uint8_t objType, const std::string& hl,
                 const std::string& ll, uint16_t vere, uint16_t verd) {
  Stmt a(db_, "SELECT COUNT(*) FROM objects WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 AND repo=11 AND state=1");
  a.Text(1, node).Int(2, fsId).Text(3, hl).Text(4, ll);
  if (a.Step() != SQLITE_ROW) return 131;
  bool active = a.ColInt(0) > 0;
  int keepInactive = active ? vere - 1 : verd;
  Stmt d(db_,
         "DELETE FROM objects WHERE id IN (SELECT id FROM objects WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4"
         " AND repo=11 AND state=2 ORDER BY id DESC LIMIT -1 OFFSET ?5)");
  d.Text(1, node).Int(2, fsId).Text(3, hl).Text(4, ll).Int(5, keepInactive);
  (void)objType;
  return d.Done() ? 0 : 131;
}

int Store::ApplyOp(const std::string& node, const Op& op, uint16_t vere, uint16_t verd, const std::string& nowS) {
  Date now;
  std::memcpy(now.data(), nowS.data(), now.size());
  auto fsExists = [&](uint32_t fsId) {
    Stmt s(db_, "SELECT 1 FROM filespaces WHERE node=?1 AND fsid=?2");
    s.Text(1, node).Int(2, fsId);
    return s.Step() == SQLITE_ROW;
  };
  switch (op.kind) {
    case Op::FsAdd: {
      Stmt e(db_, "SELECT 1 FROM filespaces WHERE node=?1 AND name=?2");
      e.Text(1, node).Text(2, op.fs.name);
      if (e.Step() == SQLITE_ROW) return 19;
      Stmt m(db_, "SELECT COALESCE(MAX(fsid), 0) + 1 FROM filespaces WHERE node=?1");
      m.Text(1, node);
      if (m.Step() != SQLITE_ROW) return 131;
      int64_t id = m.ColInt(0);
      Date never = {};
      Stmt s(db_,
             "INSERT INTO filespaces(node, fsid, name, type, info, delim, codepage, occupancy, capacity, back_start,"
             " back_complete, max_path, obj_count) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, 0, 0)");
      s.Text(1, node).Int(2, id).Text(3, op.fs.name).Text(4, op.fs.type).Blob(5, op.fs.info.data(), op.fs.info.size());
      s.Int(6, op.fs.delim).Int(7, op.fs.codePage).Int(8, static_cast<int64_t>(op.fs.occupancy));
      s.Int(9, static_cast<int64_t>(op.fs.capacity)).Blob(10, never.data(), never.size());
      return s.Done() ? 0 : 131;
    }
    case Op::FsUpd: {
      if (!fsExists(op.fs.fsId)) return 2;
      uint64_t a = op.action;
      Stmt s(db_,
             "UPDATE filespaces SET name = CASE WHEN ?3 THEN ?4 ELSE name END, type = CASE WHEN ?5 THEN ?6 ELSE type END,"
             " info = CASE WHEN ?7 THEN ?8 ELSE info END, back_start = CASE WHEN ?9 THEN ?17 ELSE back_start END,"
             " back_complete = CASE WHEN ?10 THEN ?17 ELSE back_complete END,"
             " capacity = CASE WHEN ?11 THEN ?12 ELSE capacity END, occupancy = CASE WHEN ?13 THEN ?14 ELSE occupancy END,"
             " delim = CASE WHEN ?15 THEN ?16 ELSE delim END, max_path = CASE WHEN ?18 THEN ?19 ELSE max_path END,"
             " obj_count = CASE WHEN ?20 THEN ?21 ELSE obj_count END WHERE node = ?1 AND fsid = ?2");
      s.Text(1, node).Int(2, op.fs.fsId).Int(3, (a & 0x01) != 0).Text(4, op.fs.name).Int(5, (a & 0x02) != 0);
      s.Text(6, op.fs.type).Int(7, (a & 0x04) != 0).Blob(8, op.fs.info.data(), op.fs.info.size());
      s.Int(9, (a & 0x08) != 0).Int(10, (a & 0x10) != 0).Int(11, (a & 0x20) != 0);
      s.Int(12, static_cast<int64_t>(op.fs.capacity)).Int(13, (a & 0x40) != 0).Int(14, static_cast<int64_t>(op.fs.occupancy));
      s.Int(15, (a & 0x80) != 0).Int(16, op.fs.delim).Blob(17, now.data(), now.size());
      s.Int(18, (a & 0x800) != 0).Int(19, op.fs.maxPathLength).Int(20, (a & 0x1000) != 0).Int(21, op.fs.objectCount);
      return s.Done() ? 0 : 131;
    }
    case Op::FsDel: {
      if (!fsExists(op.fs.fsId)) return 2;
      uint8_t r = op.repository;
      const char* sql = r == 10 ? "DELETE FROM objects WHERE node=?1 AND fsid=?2 AND repo=10"
                        : r == 11 ? "DELETE FROM objects WHERE node=?1 AND fsid=?2 AND repo=11"
                                  : "DELETE FROM objects WHERE node=?1 AND fsid=?2";
      Stmt d(db_, sql);
      d.Text(1, node).Int(2, op.fs.fsId);
      if (!d.Done()) return 131;
      Stmt f(db_,
             "DELETE FROM filespaces WHERE node=?1 AND fsid=?2 AND NOT EXISTS"
             " (SELECT 1 FROM objects WHERE node=?1 AND fsid=?2)");
      f.Text(1, node).Int(2, op.fs.fsId);
      return f.Done() ? 0 : 131;
    }
    case Op::BackIns: {
      const ObjRec& o = op.obj;
      if (!fsExists(o.fsId)) return 2;
      Stmt u(db_,
             "UPDATE objects SET state=2, exp_date=?5 WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 AND repo=11 AND state=1");
      u.Text(1, node).Int(2, o.fsId).Text(3, o.hl).Text(4, o.ll).Blob(5, now.data(), now.size());
      if (!u.Done()) return 131;
      Date never = {};
      Stmt s(db_,
             "INSERT INTO objects(node, fsid, objtype, hl, ll, copygroup, mgmtclass, owner, objinfo, state, repo,"
             " ins_date, exp_date, content_file, content_off, content_len)"
             " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, 11, ?10, ?11, ?12, ?13, ?14)");
      s.Text(1, node).Int(2, o.fsId).Int(3, o.objType).Text(4, o.hl).Text(5, o.ll).Int(6, o.copyGroup);
      s.Int(7, o.mgmtClass).Text(8, o.owner).Blob(9, o.objInfo.data(), o.objInfo.size());
      s.Blob(10, now.data(), now.size()).Blob(11, never.data(), never.size()).Text(12, o.contentFile);
      s.Int(13, static_cast<int64_t>(o.contentOff)).Int(14, static_cast<int64_t>(o.contentLen));
      if (!s.Done()) return 131;
      return Prune(node, o.fsId, o.objType, o.hl, o.ll, vere, verd);
    }
    case Op::BackDel: {
      const ObjRec& o = op.obj;
      Stmt u(db_,
             "UPDATE objects SET state=2, exp_date=?5 WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 AND repo=11 AND state=1");
      u.Text(1, node).Int(2, o.fsId).Text(3, o.hl).Text(4, o.ll).Blob(5, now.data(), now.size());
      if (!u.Done()) return 131;
      return Prune(node, o.fsId, o.objType, o.hl, o.ll, vere, verd);
    }
    case Op::BackUpd: {
      const ObjRec& o = op.obj;
      Stmt u(db_,
             "UPDATE objects SET owner = CASE WHEN ?5 THEN ?6 ELSE owner END,"
             " objinfo = CASE WHEN ?7 THEN ?8 ELSE objinfo END"
             " WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 AND repo=11 AND state=1");
      u.Text(1, node).Int(2, o.fsId).Text(3, o.hl).Text(4, o.ll).Int(5, !o.owner.empty()).Text(6, o.owner);
      u.Int(7, !o.objInfo.empty()).Blob(8, o.objInfo.data(), o.objInfo.size());
      return u.Done() ? 0 : 131;
    }
    case Op::BackRebind: {
      const ObjRec& o = op.obj;
      Stmt u(db_, "UPDATE objects SET mgmtclass=?5 WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 AND repo=11");
      u.Text(1, node).Int(2, o.fsId).Text(3, o.hl).Text(4, o.ll).Int(5, op.newMgmtClass);
      return u.Done() ? 0 : 131;
    }
    case Op::ArchIns: {
      const ObjRec& o = op.obj;
      if (!fsExists(o.fsId)) return 2;
      Date never = {};
      Stmt s(db_,
             "INSERT INTO objects(node, fsid, objtype, hl, ll, copygroup, mgmtclass, owner, objinfo, state, repo,"
             " ins_date, exp_date, content_file, content_off, content_len, descr)"
             " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, 10, ?10, ?11, ?12, ?13, ?14, ?15)");
      s.Text(1, node).Int(2, o.fsId).Int(3, o.objType).Text(4, o.hl).Text(5, o.ll).Int(6, o.copyGroup);
      s.Int(7, o.mgmtClass).Text(8, o.owner).Blob(9, o.objInfo.data(), o.objInfo.size());
      s.Blob(10, now.data(), now.size()).Blob(11, never.data(), never.size()).Text(12, o.contentFile);
      s.Int(13, static_cast<int64_t>(o.contentOff)).Int(14, static_cast<int64_t>(o.contentLen)).Text(15, o.descr);
      return s.Done() ? 0 : 131;
    }
    case Op::ArchDel: {
      Stmt d(db_, "DELETE FROM objects WHERE node=?1 AND id=?2 AND repo=10");
      d.Text(1, node).Int(2, static_cast<int64_t>(op.obj.id));
      if (!d.Done()) return 131;
      return sqlite3_changes(db_) == 1 ? 0 : 2;
    }
    case Op::ObjDel: {
      // One version by id: repository 10 archive, 11 backup.
      if (op.repository != 10 && op.repository != 11) return 2;
      Stmt d(db_, "DELETE FROM objects WHERE node=?1 AND id=?2 AND repo=?3");
      d.Text(1, node).Int(2, static_cast<int64_t>(op.obj.id)).Int(3, op.repository);
      if (!d.Done()) return 131;
      return sqlite3_changes(db_) == 1 ? 0 : 2;
    }
    case Op::ArchUpd: {
      const ObjRec& o = op.obj;
      Stmt u(db_,
             "UPDATE objects SET owner = CASE WHEN ?3 THEN ?4 ELSE owner END,"
             " objinfo = CASE WHEN ?5 THEN ?6 ELSE objinfo END, descr = CASE WHEN ?7 THEN ?8 ELSE descr END"
             " WHERE node=?1 AND id=?2 AND repo=10");
      u.Text(1, node).Int(2, static_cast<int64_t>(o.id)).Int(3, !o.owner.empty()).Text(4, o.owner);
      u.Int(5, !o.objInfo.empty()).Blob(6, o.objInfo.data(), o.objInfo.size()).Int(7, !o.descr.empty()).Text(8, o.descr);
      if (!u.Done()) return 131;
      return sqlite3_changes(db_) == 1 ? 0 : 2;
    }
    case Op::VerUpd: {
      Stmt u(db_, "UPDATE nodes SET pk_des=?2, pk_aes=?3, expired=0 WHERE name=?1");
      u.Text(1, node).Blob(2, op.pkDes.data(), op.pkDes.size()).Blob(3, op.pkAes.data(), op.pkAes.size());
      return u.Done() && sqlite3_changes(db_) == 1 ? 0 : 104;
    }
    case Op::OpenReg: {
      Stmt e(db_, "SELECT 1 FROM nodes WHERE name=?1");
      e.Text(1, node);
      if (e.Step() == SQLITE_ROW) return 19;
      Stmt s(db_, "INSERT INTO nodes(name, pk_des, pk_aes, locked, expired, contact) VALUES(?1, ?2, ?3, 0, 0, ?4)");
      s.Text(1, node).Blob(2, op.pkDes.data(), op.pkDes.size()).Blob(3, op.pkAes.data(), op.pkAes.size());
      s.Text(4, op.contact);
      return s.Done() ? 0 : 131;
    }
  }
  return 131;
}

int Store::Commit(const std::string& node, const std::vector<Op>& ops, uint16_t vere, uint16_t verd) {
  if (ops.empty()) return 0;
  std::lock_guard<std::mutex> g(mu_);
  if (Exec("BEGIN IMMEDIATE")) return 131;
  Date now = NowDate();
  std::string nowS(reinterpret_cast<const char*>(now.data()), now.size());
  for (const Op& op : ops) {
    int rc = ApplyOp(node, op, vere, verd, nowS);
    if (rc == 131) fprintf(stderr, "storage-standin: inventory failure: %s\n", sqlite3_errmsg(db_));
    if (rc != 0) {
      Exec("ROLLBACK");
      return rc;
    }
  }
  if (Exec("COMMIT")) {
    Exec("ROLLBACK");
    return 131;
  }
  return 0;
}

ContentFile::~ContentFile() {
  if (fd_ >= 0) close(fd_);
  if (pipe_[0] >= 0) close(pipe_[0]);
  if (pipe_[1] >= 0) close(pipe_[1]);
}

int ContentFile::Open(const std::string& dir, std::string* err) {
  static std::atomic<unsigned> counter{0};
  unsigned char rnd[8];
  RandomBytes(rnd, sizeof rnd);
  char name[80];
  snprintf(name, sizeof name, "c%d-%u-%02x%02x%02x%02x%02x%02x%02x%02x.bin", static_cast<int>(getpid()),
           counter.fetch_add(1), rnd[0], rnd[1], rnd[2], rnd[3], rnd[4], rnd[5], rnd[6], rnd[7]);
  std::string path = dir + "/content/" + name;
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

int ContentFile::Append(const unsigned char* p, size_t n) {
  while (n) {
    ssize_t w = pwrite(fd_, p, n, static_cast<off_t>(size_));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 1;
    p += w;
    n -= static_cast<size_t>(w);
    size_ += static_cast<uint64_t>(w);
  }
  StartWriteback();
  return 0;
}

int ContentFile::SpliceFrom(int sock, size_t n) {
  if (pipe_[0] < 0) {
    if (pipe2(pipe_, O_CLOEXEC) != 0) return 1;
    fcntl(pipe_[1], F_SETPIPE_SZ, 1 << 20);
  }
  while (n) {
    ssize_t in = splice(sock, nullptr, pipe_[1], nullptr, n, SPLICE_F_MOVE | SPLICE_F_MORE);
    if (in < 0 && errno == EINTR) continue;
    if (in <= 0) return 1;
    n -= static_cast<size_t>(in);
    while (in > 0) {
      loff_t off = static_cast<loff_t>(size_);
      ssize_t out = splice(pipe_[0], nullptr, fd_, &off, static_cast<size_t>(in), SPLICE_F_MOVE);
      if (out < 0 && errno == EINTR) continue;
      if (out <= 0) return 1;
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
  if (size_ - started_ < kWindow) return;
  sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(size_ - started_), SYNC_FILE_RANGE_WRITE);
  started_ = size_;
}

int ContentFile::Sync() { return fdatasync(fd_) == 0 ? 0 : 1; }

int ContentFile::Rewind(uint64_t size) {
  if (size >= size_) return 0;
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return 1;
  size_ = size;
  if (started_ > size_) started_ = size_;
  return 0;
}

int ReadContent(const std::string& dir, const std::string& file, uint64_t off, unsigned char* out, size_t n) {
  if (file.empty() || file.find('/') != std::string::npos || file[0] == '.') return 1;
  std::string path = dir + "/content/" + file;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 1;
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, out + got, n - got, static_cast<off_t>(off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  return got == n ? 0 : 1;
}

}  // namespace sv
