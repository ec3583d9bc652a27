// Applying transactions' changes to the inventory: the commits that meet go in one SQLite
// transaction, each in a savepoint.
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "peers/server/svsql.h"
#include "peers/server/svstore.h"
#include "peers/server/codec/svverb.h"

namespace sv {

namespace {

bool FsExists(sqlite3* db, const std::string& node, uint32_t fsId) {
  Stmt s(db, "SELECT 1 FROM filespaces WHERE node=?1 AND fsid=?2");
  s.Text(1, node).Int(2, fsId);
  return s.Step() == SQLITE_ROW;
}

// A sub-file delta and the group type that ties it to its base.
constexpr uint8_t kObjTypeDelta = 9;
constexpr uint8_t kGroupTypeDelta = 1;

// Rows that per-name version pruning leaves alone: group leaders and group members.
const char* kNotGrouped = " AND is_leader = 0 AND id NOT IN (SELECT member FROM groups)";

// A group object (a full or a differential group) has a version line of its own for its
// type: a leader or any other object stored under the group's name leaves it active, and
// so does the other kind of group.  ?9 is the type of the object that comes in.
bool IsGroupObjType(int t) { return t == 20 || t == 21; }
const char* kSameLine = " AND (CASE WHEN objtype IN (20, 21) OR ?9 IN (20, 21) THEN objtype = ?9 ELSE 1 END)";

}  // namespace

int Store::DropVersion(uint64_t id) {
  drops_++;
  auto candidate = [&](Stmt& q) {
    while (q.Step() == SQLITE_ROW) {
      const uint64_t off = static_cast<uint64_t>(q.ColInt(1)), len = static_cast<uint64_t>(q.ColInt(2));
      dropRanges_.push_back({q.ColText(0), off, off + len});
    }
  };
  {
    Stmt o(db_, "SELECT content_file, content_off, content_len FROM objects WHERE id = ?1 AND structured = 0 AND"
                " content_len > 0");
    o.Int(1, static_cast<int64_t>(id));
    candidate(o);
    Stmt e(db_, "SELECT file, off, len FROM elements WHERE owner = ?1 AND kind = 1 AND len > 0");
    e.Int(1, static_cast<int64_t>(id));
    candidate(e);
  }
  Stmt c(db_, "SELECT sha, clen, pool FROM elements WHERE owner = ?1 AND kind = 3");
  c.Int(1, static_cast<int64_t>(id));
  while (c.Step() == SQLITE_ROW) {
    std::vector<unsigned char> sha = c.ColBlob(0);
    int64_t clen = c.ColInt(1);
    std::string pool = c.ColText(2);
    Stmt u(db_, "UPDATE chunks SET refs = refs - 1 WHERE sha = ?1 AND clen = ?2 AND pool = ?3");
    u.Blob(1, sha).Int(2, clen).Text(3, pool);
    if (!u.Done()) return SV_REASON_INVENTORY;
    // The last reference gone: the chunk and its bytes go.
    Stmt l(db_, "SELECT file, off, len FROM chunks WHERE sha = ?1 AND clen = ?2 AND pool = ?3 AND refs <= 0 AND"
                " len > 0");
    l.Blob(1, sha).Int(2, clen).Text(3, pool);
    candidate(l);
    Stmt d(db_, "DELETE FROM chunks WHERE sha = ?1 AND clen = ?2 AND pool = ?3 AND refs <= 0");
    d.Blob(1, sha).Int(2, clen).Text(3, pool);
    if (!d.Done()) return SV_REASON_INVENTORY;
    if (sqlite3_changes(db_) > 0) chunkChanges_.push_back({false, ChunkKey(sha, clen, pool)});
  }
  const char* const kDel[] = {"DELETE FROM elements WHERE owner = ?1",
                              "DELETE FROM groups WHERE member = ?1 OR leader = ?1", "DELETE FROM objects WHERE id = ?1"};
  for (const char* q : kDel) {
    Stmt d(db_, q);
    d.Int(1, static_cast<int64_t>(id));
    if (!d.Done()) return SV_REASON_INVENTORY;
  }
  return 0;
}

int Store::FreeableRanges(std::vector<ContentRange>* out) {
  out->clear();
  if (dropRanges_.empty()) return 0;
  std::sort(dropRanges_.begin(), dropRanges_.end(), [](const ContentRange& x, const ContentRange& y) {
    return x.file != y.file ? x.file < y.file : x.off != y.off ? x.off < y.off : x.end < y.end;
  });
  // Ranges of the content files are disjoint or the same (a backup-set copy names its
  // original's ranges), so of the ranges that stay, the one that starts last below the end
  // of a candidate is the only one that can overlap it.
  Stmt q[] = {
      {db_, "SELECT content_off + content_len FROM objects WHERE content_file = ?1 AND structured = 0 AND"
            " content_len > 0 AND content_off < ?2 ORDER BY content_off DESC LIMIT 1"},
      {db_, "SELECT off + len FROM elements WHERE file = ?1 AND kind = 1 AND len > 0 AND off < ?2"
            " ORDER BY off DESC LIMIT 1"},
      {db_, "SELECT off + len FROM chunks WHERE file = ?1 AND len > 0 AND off < ?2 ORDER BY off DESC LIMIT 1"},
  };
  auto inUse = [&](const ContentRange& r) {
    for (Stmt& s : q) {
      s.Reset();
      s.Text(1, r.file).Int(2, static_cast<int64_t>(r.end));
      int rc = s.Step();
      if (rc == SQLITE_ROW && static_cast<uint64_t>(s.ColInt(0)) > r.off) return SV_REASON_CHUNK_LIMIT;
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return -1;
    }
    return 0;
  };
  for (const ContentRange& r : dropRanges_) {
    if (!out->empty() && out->back().file == r.file && out->back().off == r.off && out->back().end == r.end) continue;
    int used = inUse(r);
    if (used < 0) return SV_REASON_INVENTORY;
    if (used == 0) out->push_back(r);
  }
  dropRanges_.clear();
  return 0;
}

int Store::Prune(const std::string& node, uint32_t fsId, const std::string& hl, const std::string& ll) {
  {
    // Only inactive versions are dropped: a name without any has nothing to prune.
    Stmt i(db_, "SELECT 1 FROM objects WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 AND repo=" SV_SQL_BACKUP
                " AND state=2 LIMIT 1");
    i.Text(1, node).Int(2, fsId).Text(3, hl).Text(4, ll);
    const int rc = i.Step();
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) return SV_REASON_INVENTORY;
  }
  std::string base = "FROM objects WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 AND repo=" SV_SQL_BACKUP;
  base += kNotGrouped;
  // The class of the newest version decides; a class no longer in the policy keeps the
  // default class's version limits.
  Stmt m(db_, ("SELECT mgmtclass " + base + " ORDER BY id DESC LIMIT 1").c_str());
  m.Text(1, node).Int(2, fsId).Text(3, hl).Text(4, ll);
  if (m.Step() != SQLITE_ROW) return 0;
  const ClassPolicy* cls = policy_->Find(static_cast<uint32_t>(m.ColInt(0)));
  if (!cls) cls = policy_->Default();
  uint16_t vere = cls ? cls->vere : 2, verd = cls ? cls->verd : 1;
  Stmt a(db_, ("SELECT COUNT(*) " + base + " AND state=1").c_str());
  a.Text(1, node).Int(2, fsId).Text(3, hl).Text(4, ll);
  if (a.Step() != SQLITE_ROW) return SV_REASON_INVENTORY;
  bool active = a.ColInt(0) > 0;
  int keepInactive = active ? vere - 1 : verd;
  Stmt d(db_, ("SELECT id " + base + " AND state=2 ORDER BY id DESC LIMIT -1 OFFSET ?5").c_str());
  d.Text(1, node).Int(2, fsId).Text(3, hl).Text(4, ll).Int(5, keepInactive);
  std::vector<uint64_t> ids;
  while (d.Step() == SQLITE_ROW) ids.push_back(static_cast<uint64_t>(d.ColInt(0)));
  for (uint64_t id : ids)
    if (int rc = DropVersion(id)) return rc;
  return 0;
}

namespace {

// A 64-bit digest (FNV-1a) of a name's two parts.
uint64_t NameDigest(const std::string& hl, const std::string& ll) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const std::string& s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  };
  mix(hl);
  h = (h ^ 0x100) * 1099511628211ull;  // between the parts: no byte value
  mix(ll);
  return h;
}

// Changes that give no name a version except through a backup insert: a commit of only
// these keeps the names tracked per file space.
bool KeepsTrackedNames(Op::Kind k) {
  return k == Op::BackIns || k == Op::BackDel || k == Op::BackUpd || k == Op::BackRebind || k == Op::FsAdd ||
         k == Op::FsUpd;
}

// A failed insert ends the whole transaction (the commit rolls back on any failure): so
// a statement of several rows keeps no journal of its own to undo just itself.
const char* const kObjInsertCols =
    "INSERT OR ROLLBACK INTO objects(node, fsid, objtype, hl, ll, copygroup, mgmtclass, owner, objinfo, state, repo,"
    " ins_date, exp_date, content_file, content_off, content_len, descr, structured, size_est, ret_init, path,"
    " client_key) VALUES";
constexpr int kObjInsertParams = 21;
// Rows of one multi-row insert.
constexpr size_t kInsertRows = 32;

// The row's values as parameters base+1 .. base+21 of an insert; every bound value must
// outlive the statement's step.
void BindObjRow(Stmt& s, int base, const std::string& node, const ObjRec& o, uint8_t repo, const Date& now,
                const Date& exp, uint8_t retInit) {
  s.TextRef(base + 1, node).Int(base + 2, o.fsId).Int(base + 3, o.objType).TextRef(base + 4, o.hl);
  s.TextRef(base + 5, o.ll).Int(base + 6, o.copyGroup).Int(base + 7, o.mgmtClass).TextRef(base + 8, o.owner);
  s.BlobRef(base + 9, o.objInfo).Int(base + 10, repo).Date7Ref(base + 11, now).Date7Ref(base + 12, exp);
  s.TextRef(base + 13, o.contentFile).Int(base + 14, static_cast<int64_t>(o.contentOff));
  s.Int(base + 15, static_cast<int64_t>(o.contentLen)).TextRef(base + 16, o.descr).Int(base + 17, o.structured ? 1 : 0);
  s.Int(base + 18, static_cast<int64_t>(o.sizeEstimate)).Int(base + 19, retInit).TextRef(base + 20, o.path);
  s.BlobRef(base + 21, o.clientKey);
}

// The VALUES of rows rows, state 1 in each.
std::string ObjInsertSql(size_t rows) {
  std::string sql = kObjInsertCols;
  for (size_t r = 0; r < rows; r++) {
    sql += r ? ",(" : "(";
    for (int p = 1; p <= kObjInsertParams; p++) {
      const int n = static_cast<int>(r) * kObjInsertParams + p;
      sql += "?" + std::to_string(n) + (p == 9 ? ", 1" : "") + (p < kObjInsertParams ? ", " : ")");
    }
  }
  return sql;
}

}  // namespace

int Store::FlushInserts(const std::string& node, const std::vector<Op>& ops, const Date& now,
                        std::vector<uint64_t>* inserted) {
  static const Date kNoDate = {};
  static const std::string kManySql = ObjInsertSql(kInsertRows);
  static const std::string kOneSql = ObjInsertSql(1);
  size_t done = 0;
  while (done < pendingInserts_.size()) {
    const size_t rows = pendingInserts_.size() - done >= kInsertRows ? kInsertRows : 1;
    {
      Stmt s(db_, rows > 1 ? kManySql.c_str() : kOneSql.c_str(), rows > 1 ? &objInsertMany_ : &objInsert_);
      for (size_t r = 0; r < rows; r++)
        BindObjRow(s, static_cast<int>(r) * kObjInsertParams, node, ops[pendingInserts_[done + r]].obj, REPOS_BACKUP,
                   now, kNoDate, 0);
      if (!s.Done()) return SV_REASON_INVENTORY;
    }
    // The rows of one statement take consecutive ids, the last one its last.
    const uint64_t last = static_cast<uint64_t>(sqlite3_last_insert_rowid(db_));
    for (size_t r = 0; r < rows; r++) (*inserted)[pendingInserts_[done + r]] = last - (rows - 1 - r);
    done += rows;
  }
  pendingInserts_.clear();
  return 0;
}

// Inserts the version row and its stream elements; every chunk it names must resolve to a
// committed chunk or to one sent earlier in this transaction (already inserted), else 254.
int Store::InsertObject(const std::string& node, const Op& op, const Date& now, uint64_t* id) {
  const ObjRec& o = op.obj;
  const bool archive = op.kind == Op::ArchIns;
  Date exp = {};
  uint8_t retInit = 0;
  if (archive) {
    // Retention from creation starts now; from an event, once the event arrives.
    const ClassPolicy* cls = policy_->Find(o.mgmtClass);
    retInit = !cls || cls->retInit == 0 ? 1 : 0;
    ObjRec a = o;
    a.insDate = now;
    a.retInit = 0;
    if (int64_t e = ArchiveExpiry(a)) exp = TimeToDate(e);
  }
  {
    static const std::string kOneSql = ObjInsertSql(1);
    Stmt s(db_, kOneSql.c_str(), &objInsert_);
    BindObjRow(s, 0, node, o, archive ? REPOS_ARCHIVE : REPOS_BACKUP, now, exp, retInit);
    if (!s.Done()) return SV_REASON_INVENTORY;
  }
  *id = static_cast<uint64_t>(sqlite3_last_insert_rowid(db_));
  int64_t seq = 0;
  for (const Elem& e : op.elems) {
    if (e.kind == Elem::Chunk) {
      Stmt f(db_, "SELECT 1 FROM chunks WHERE sha = ?1 AND clen = ?2 AND pool = ?3");
      f.Blob(1, e.sha).Int(2, e.clen).Text(3, e.pool);
      if (f.Step() == SQLITE_ROW) {
        Stmt u(db_, "UPDATE chunks SET refs = refs + 1 WHERE sha = ?1 AND clen = ?2 AND pool = ?3");
        u.Blob(1, e.sha).Int(2, e.clen).Text(3, e.pool);
        if (!u.Done()) return SV_REASON_INVENTORY;
        // Bytes sent for a chunk stored already are named by nothing.
        if (e.sent && e.len > 0) dropRanges_.push_back({e.file, e.off, e.off + e.len});
      } else if (e.sent) {
        Stmt n(db_,
               "INSERT INTO chunks(sha, clen, pool, compressed, file, off, len, refs) VALUES(?1, ?2, ?3, ?4, ?5, ?6,"
               " ?7, 1)");
        n.Blob(1, e.sha).Int(2, e.clen).Text(3, e.pool).Int(4, e.a).Text(5, e.file);
        n.Int(6, static_cast<int64_t>(e.off)).Int(7, static_cast<int64_t>(e.len));
        if (!n.Done()) return SV_REASON_INVENTORY;
        chunkChanges_.push_back({true, ChunkKey(e.sha, e.clen, e.pool)});
      } else {
        fprintf(stderr, "storage-standin: a chunk reference resolves to no chunk\n");
        return SV_REASON_BAD_CHUNK;
      }
    }
    Stmt r(db_,
           "INSERT INTO elements(owner, seq, kind, a, file, off, len, sha, clen, pool, md5)"
           " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
           &elemInsert_);
    bool data = e.kind == Elem::Data;
    static const std::string kNoFile;
    r.Int(1, static_cast<int64_t>(*id)).Int(2, seq++).Int(3, e.kind).Int(4, e.a).TextRef(5, data ? e.file : kNoFile);
    r.Int(6, data ? static_cast<int64_t>(e.off) : 0).Int(7, data ? static_cast<int64_t>(e.len) : 0);
    r.BlobRef(8, e.sha).Int(9, e.clen).TextRef(10, e.pool).BlobRef(11, e.md5);
    if (!r.Done()) return SV_REASON_INVENTORY;
  }
  return 0;
}

bool Store::IsBackupObject(const std::string& node, uint64_t id) {
  Stmt q(db_, "SELECT 1 FROM objects WHERE node=?1 AND id=?2 AND repo=" SV_SQL_BACKUP);
  q.Text(1, node).Int(2, static_cast<int64_t>(id));
  return q.Step() == SQLITE_ROW;
}

int Store::GroupInsert(const std::string& node, const std::vector<Op>& ops, size_t i,
                       const std::vector<uint64_t>& inserted, CommitResult* out) {
  const Op& op = ops[i];
  const uint64_t id = inserted[i];
  auto addMember = [&](uint64_t leader, uint64_t member, uint8_t type) {
    Stmt g(db_, "INSERT OR IGNORE INTO groups(leader, member, gtype) VALUES(?1, ?2, ?3)");
    g.Int(1, static_cast<int64_t>(leader)).Int(2, static_cast<int64_t>(member)).Int(3, type);
    return g.Done() ? 0 : SV_REASON_INVENTORY;
  };
  if (op.beginGroup != -1) {
    Stmt u(db_, "UPDATE objects SET is_leader = 1 WHERE id = ?1");
    u.Int(1, static_cast<int64_t>(id));
    if (!u.Done()) return SV_REASON_INVENTORY;
    if (op.beginGroup == -2) out->groupLeader = id;
    // The leader inserted after CLOSE takes every insert made after the matching OPEN.
    for (size_t j = 0; op.beginGroup >= 0 && j < i; j++)
      if (ops[j].memberOfOpen == op.beginGroup && inserted[j])
        if (int rc = addMember(id, inserted[j], op.groupType)) return rc;
  }
  // A delta (object type 9) joins the delta group of the newest whole version of its
  // name, which it is applied to on restore; without one the delta is refused.
  if (op.kind == Op::BackIns && op.obj.objType == kObjTypeDelta) {
    const ObjRec& o = op.obj;
    Stmt b(db_, "SELECT id FROM objects WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 AND repo=" SV_SQL_BACKUP
                " AND objtype=1 AND id < ?5 ORDER BY id DESC LIMIT 1");
    b.Text(1, node).Int(2, o.fsId).Text(3, o.hl).Text(4, o.ll).Int(5, static_cast<int64_t>(id));
    const int brc = b.Step();
    if (brc != SQLITE_ROW && brc != SQLITE_DONE) return SV_REASON_INVENTORY;
    if (brc == SQLITE_DONE) return SV_REASON_NO_DELTA_BASE;
    const uint64_t base = static_cast<uint64_t>(b.ColInt(0));
    if (int rc = addMember(base, id, kGroupTypeDelta)) return rc;
    Stmt u(db_, "UPDATE objects SET is_leader = 1 WHERE id = ?1");
    u.Int(1, static_cast<int64_t>(base));
    if (!u.Done()) return SV_REASON_INVENTORY;
  }
  if (op.memberOf) {
    if (!IsBackupObject(node, op.memberOf)) return SV_REASON_NOT_FOUND;
    if (int rc = addMember(op.memberOf, id, op.memberType)) return rc;
    Stmt u(db_, "UPDATE objects SET is_leader = 1 WHERE id = ?1");
    u.Int(1, static_cast<int64_t>(op.memberOf));
    if (!u.Done()) return SV_REASON_INVENTORY;
  }
  return 0;
}

int Store::GroupAction(const std::string& node, const Op& op) {
  // ASSIGNTO (5) adds the listed ids to the leader's group, REMOVE (6) takes them out.
  if (!IsBackupObject(node, op.leader)) return SV_REASON_NOT_FOUND;
  for (uint64_t m : op.ids) {
    if (m == op.leader || !IsBackupObject(node, m)) return SV_REASON_NOT_FOUND;
    Stmt q(db_, "SELECT 1 FROM groups WHERE leader = ?1 AND member = ?2");
    q.Int(1, static_cast<int64_t>(op.leader)).Int(2, static_cast<int64_t>(m));
    bool member = q.Step() == SQLITE_ROW;
    if (op.action == 5) {
      if (member) return SV_REASON_EXISTS;
      Stmt g(db_, "INSERT INTO groups(leader, member, gtype) VALUES(?1, ?2, ?3)");
      g.Int(1, static_cast<int64_t>(op.leader)).Int(2, static_cast<int64_t>(m)).Int(3, op.groupType);
      if (!g.Done()) return SV_REASON_INVENTORY;
    } else {
      if (!member) return SV_REASON_NOT_FOUND;
      Stmt d(db_, "DELETE FROM groups WHERE leader = ?1 AND member = ?2");
      d.Int(1, static_cast<int64_t>(op.leader)).Int(2, static_cast<int64_t>(m));
      if (!d.Done()) return SV_REASON_INVENTORY;
    }
  }
  if (op.action == 5) {
    Stmt u(db_, "UPDATE objects SET is_leader = 1 WHERE id = ?1");
    u.Int(1, static_cast<int64_t>(op.leader));
    if (!u.Done()) return SV_REASON_INVENTORY;
  }
  return 0;
}

int Store::DropGroup(uint64_t leader, std::set<uint64_t>* seen) {
  if (!seen->insert(leader).second) return 0;
  std::vector<uint64_t> members;
  {
    Stmt q(db_, "SELECT member FROM groups WHERE leader = ?1");
    q.Int(1, static_cast<int64_t>(leader));
    while (q.Step() == SQLITE_ROW) members.push_back(static_cast<uint64_t>(q.ColInt(0)));
  }
  if (int rc = DropVersion(leader)) return rc;
  for (uint64_t m : members) {
    Stmt o(db_, "SELECT 1 FROM groups WHERE member = ?1");
    o.Int(1, static_cast<int64_t>(m));
    if (o.Step() == SQLITE_ROW) continue;  // still in another group
    if (int rc = DropGroup(m, seen)) return rc;
  }
  return 0;
}

int Store::MoveName(const std::string& node, uint32_t fsId, const std::string& hl, const std::string& ll,
                    const std::string& newHl, const std::string& newLl, bool merge, const Date& now) {
  if (hl == newHl && ll == newLl) return 0;
  const char* kCount = "SELECT COUNT(*) FROM objects WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 AND repo=" SV_SQL_BACKUP;
  Stmt t(db_, kCount);
  t.Text(1, node).Int(2, fsId).Text(3, newHl).Text(4, newLl);
  if (t.Step() != SQLITE_ROW) return SV_REASON_INVENTORY;
  const bool targetUsed = t.ColInt(0) > 0;
  if (targetUsed && !merge) return SV_REASON_RENAME_TARGET;
  Stmt u(db_, "UPDATE objects SET hl=?5, ll=?6 WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 AND repo=" SV_SQL_BACKUP);
  u.Text(1, node).Int(2, fsId).Text(3, hl).Text(4, ll).Text(5, newHl).Text(6, newLl);
  if (!u.Done()) return SV_REASON_INVENTORY;
  if (!targetUsed) return 0;
  // Merged: only the newest active version of each version line stays active (a group
  // object's type is a line of its own), then the version limits apply.
  Stmt a(db_,
         "SELECT id, objtype FROM objects WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 AND repo=" SV_SQL_BACKUP
         " AND state=1 ORDER BY ins_date DESC, id DESC");
  a.Text(1, node).Int(2, fsId).Text(3, newHl).Text(4, newLl);
  std::vector<int64_t> older;
  std::set<int> lines;
  while (a.Step() == SQLITE_ROW) {
    const int type = static_cast<int>(a.ColInt(1));
    if (!lines.insert(IsGroupObjType(type) ? type : -1).second) older.push_back(a.ColInt(0));
  }
  for (int64_t id : older) {
    Stmt d(db_, "UPDATE objects SET state=2, exp_date=?2 WHERE id=?1");
    d.Int(1, id).Date7(2, now);
    if (!d.Done()) return SV_REASON_INVENTORY;
  }
  return Prune(node, fsId, newHl, newLl);
}

// BackRename(Enhanced): one name, every name of the directory part that an old name
// pattern matches (each keeps its name part), and for a directory its whole subtree.
int Store::Rename(const std::string& node, const Op& op, const Date& now) {
  const ObjRec& o = op.obj;
  const bool pattern = o.ll.find_first_of("\x18\x19") != std::string::npos;
  std::vector<std::string> names;
  {
    Stmt q(db_, "SELECT DISTINCT ll, objtype FROM objects WHERE node=?1 AND fsid=?2 AND hl=?3 AND repo=" SV_SQL_BACKUP);
    q.Text(1, node).Int(2, o.fsId).Text(3, o.hl);
    while (q.Step() == SQLITE_ROW) {
      std::string ll = q.ColText(0);
      uint8_t type = static_cast<uint8_t>(q.ColInt(1));
      bool typeOk = o.objType == 0xFE || o.objType == 0xFF || type == o.objType;
      if (!typeOk || (pattern ? !WildMatch(o.ll, ll) : ll != o.ll)) continue;
      if (std::find(names.begin(), names.end(), ll) == names.end()) names.push_back(ll);
    }
  }
  if (names.empty()) return SV_REASON_NOT_FOUND;
  char delim = '/';
  {
    Stmt d(db_, "SELECT delim FROM filespaces WHERE node=?1 AND fsid=?2");
    d.Text(1, node).Int(2, o.fsId);
    if (d.Step() == SQLITE_ROW && d.ColInt(0) != 0) delim = static_cast<char>(d.ColInt(0));
  }
  for (const std::string& ll : names) {
    const std::string newLl = pattern ? ll : op.newLl;
    if (int rc = MoveName(node, o.fsId, o.hl, ll, op.newHl, newLl, op.merge, now)) return rc;
    if (o.objType != 2) continue;
    // A directory takes its subtree along: every name below old hl + ll + delimiter.
    const std::string from = o.hl + ll + delim, to = op.newHl + newLl + delim;
    std::vector<std::pair<std::string, std::string>> below;
    Stmt q(db_,
           "SELECT DISTINCT hl, ll FROM objects WHERE node=?1 AND fsid=?2 AND repo=" SV_SQL_BACKUP " AND substr(hl, 1, ?4) = ?3");
    q.Text(1, node).Int(2, o.fsId).Text(3, from).Int(4, static_cast<int64_t>(from.size()));
    while (q.Step() == SQLITE_ROW) below.push_back({q.ColText(0), q.ColText(1)});
    for (const auto& [bhl, bll] : below)
      if (int rc = MoveName(node, o.fsId, bhl, bll, to + bhl.substr(from.size()), bll, op.merge, now)) return rc;
  }
  return 0;
}

// File spaces: FsAdd, FsUpd and FsDel.
int Store::ApplyFsOp(const std::string& node, const Op& op, const Date& now) {
  switch (op.kind) {
    case Op::FsAdd: {
      Stmt e(db_, "SELECT 1 FROM filespaces WHERE node=?1 AND name=?2");
      e.Text(1, node).Text(2, op.fs.name);
      if (e.Step() == SQLITE_ROW) return SV_REASON_EXISTS;
      Stmt m(db_, "SELECT COALESCE(MAX(fsid), 0) + 1 FROM filespaces WHERE node=?1");
      m.Text(1, node);
      if (m.Step() != SQLITE_ROW) return SV_REASON_INVENTORY;
      int64_t id = m.ColInt(0);
      Date never = {};
      Stmt s(db_,
             "INSERT INTO filespaces(node, fsid, name, type, info, delim, codepage, occupancy, capacity, back_start,"
             " back_complete, max_path, obj_count, image_date) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, 0, 0, ?10)");
      s.Text(1, node).Int(2, id).Text(3, op.fs.name).Text(4, op.fs.type).Blob(5, op.fs.info);
      s.Int(6, op.fs.delim).Int(7, op.fs.codePage).Int(8, static_cast<int64_t>(op.fs.occupancy));
      s.Int(9, static_cast<int64_t>(op.fs.capacity)).Date7(10, never);
      return s.Done() ? 0 : SV_REASON_INVENTORY;
    }
    case Op::FsUpd: {
      if (!FsExists(db_, node, op.fs.fsId)) return SV_REASON_NOT_FOUND;
      uint64_t a = op.action;
      Stmt s(db_,
             "UPDATE filespaces SET name = CASE WHEN ?3 THEN ?4 ELSE name END, type = CASE WHEN ?5 THEN ?6 ELSE type END,"
             " info = CASE WHEN ?7 THEN ?8 ELSE info END, back_start = CASE WHEN ?9 THEN ?17 ELSE back_start END,"
             " back_complete = CASE WHEN ?10 THEN ?17 ELSE back_complete END,"
             " capacity = CASE WHEN ?11 THEN ?12 ELSE capacity END, occupancy = CASE WHEN ?13 THEN ?14 ELSE occupancy END,"
             " delim = CASE WHEN ?15 THEN ?16 ELSE delim END, max_path = CASE WHEN ?18 THEN ?19 ELSE max_path END,"
             " obj_count = CASE WHEN ?20 THEN ?21 ELSE obj_count END,"
             " image_date = CASE WHEN ?22 THEN ?17 ELSE image_date END WHERE node = ?1 AND fsid = ?2");
      s.Text(1, node).Int(2, op.fs.fsId).Int(3, (a & 0x01) != 0).Text(4, op.fs.name).Int(5, (a & 0x02) != 0);
      s.Text(6, op.fs.type).Int(7, (a & 0x04) != 0).Blob(8, op.fs.info);
      s.Int(9, (a & 0x08) != 0).Int(10, (a & 0x10) != 0).Int(11, (a & 0x20) != 0);
      s.Int(12, static_cast<int64_t>(op.fs.capacity)).Int(13, (a & 0x40) != 0).Int(14, static_cast<int64_t>(op.fs.occupancy));
      s.Int(15, (a & 0x80) != 0).Int(16, op.fs.delim).Date7(17, now);
      s.Int(18, (a & 0x800) != 0).Int(19, op.fs.maxPathLength).Int(20, (a & 0x1000) != 0).Int(21, op.fs.objectCount);
      s.Int(22, (a & 0x100) != 0);
      return s.Done() ? 0 : SV_REASON_INVENTORY;
    }
    case Op::FsDel: {
      if (!FsExists(db_, node, op.fs.fsId)) return SV_REASON_NOT_FOUND;
      uint8_t r = op.repository;
      if (r != REPOS_BACKUP && HasHeld(node, op.fs.fsId)) return SV_REASON_HELD;  // held archive objects stay, and so does the rest
      const char* sql = r == REPOS_ARCHIVE ? "SELECT id FROM objects WHERE node=?1 AND fsid=?2 AND repo=" SV_SQL_ARCHIVE
                        : r == REPOS_BACKUP ? "SELECT id FROM objects WHERE node=?1 AND fsid=?2 AND repo=" SV_SQL_BACKUP
                                  : "SELECT id FROM objects WHERE node=?1 AND fsid=?2 AND repo IN (" SV_SQL_ARCHIVE ", " SV_SQL_BACKUP ")";
      Stmt q(db_, sql);
      q.Text(1, node).Int(2, op.fs.fsId);
      std::vector<uint64_t> ids;
      while (q.Step() == SQLITE_ROW) ids.push_back(static_cast<uint64_t>(q.ColInt(0)));
      for (uint64_t id : ids)
        if (int rc = DropVersion(id)) return rc;
      Stmt f(db_,
             "DELETE FROM filespaces WHERE node=?1 AND fsid=?2 AND NOT EXISTS"
             " (SELECT 1 FROM objects WHERE node=?1 AND fsid=?2)");
      f.Text(1, node).Int(2, op.fs.fsId);
      return f.Done() ? 0 : SV_REASON_INVENTORY;
    }
    default:
      return SV_REASON_INVENTORY;  // not an operation of this kind
  }
}

// Backup versions by name: BackIns, BackDel, BackUpd and BackRebind.
int Store::ApplyBackupOp(const std::string& node, const std::vector<Op>& ops, size_t i, const Date& now,
                         CommitResult* out, std::vector<uint64_t>* inserted) {
  const Op& op = ops[i];
  switch (op.kind) {
    case Op::BackIns: {
      const ObjRec& o = op.obj;
      if (knownFsId_ != o.fsId || knownFsNode_ != node) {
        if (int rc = FlushInserts(node, ops, now, inserted)) return rc;
        if (!FsExists(db_, node, o.fsId)) return SV_REASON_NOT_FOUND;
        knownFsNode_ = node;
        knownFsId_ = o.fsId;
        runNames_.clear();
        trackedKey_ = node;
        trackedKey_.push_back('\0');
        trackedKey_ += std::to_string(o.fsId);
        auto t = trackedNames_.find(trackedKey_);
        if (t == trackedNames_.end() && !trackingOff_) {
          Stmt any(db_, "SELECT 1 FROM objects WHERE node=?1 AND fsid=?2 LIMIT 1");
          any.Text(1, node).Int(2, o.fsId);
          if (any.Step() == SQLITE_DONE) t = trackedNames_.emplace(trackedKey_, DigestSet()).first;
        }
        tracked_ = t == trackedNames_.end() ? nullptr : &t->second;
      }
      // A name without any version has none to deactivate and none to prune.  A name this
      // run of inserts stored already has; in a tracked file space no other name has.
      const uint64_t digest = NameDigest(o.hl, o.ll);
      bool known;
      if (tracked_) {
        known = !tracked_->insert(digest);
        if (tracked_->size() > kTrackedNamesLimit) {
          // Too many to keep: from here on the inventory is asked, and it holds the run's
          // inserts but this one.
          if (int rc = FlushInserts(node, ops, now, inserted)) return rc;
          trackedNames_.erase(trackedKey_);
          tracked_ = nullptr;
          runNames_.insert(digest);
        }
      } else {
        known = !runNames_.insert(digest);
      }
      if (!known && !tracked_) {
        Stmt named(db_, "SELECT 1 FROM objects WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 LIMIT 1", &nameQuery_);
        named.TextRef(1, node).Int(2, o.fsId).TextRef(3, o.hl).TextRef(4, o.ll);
        const int nrc = named.Step();
        if (nrc != SQLITE_ROW && nrc != SQLITE_DONE) return SV_REASON_INVENTORY;
        known = nrc == SQLITE_ROW;
      }
      if (!known && PlainInsert(op)) {
        pendingInserts_.push_back(i);
        return pendingInserts_.size() >= kInsertRows ? FlushInserts(node, ops, now, inserted) : 0;
      }
      if (int rc = FlushInserts(node, ops, now, inserted)) return rc;
      if (known) {
        Stmt u(db_, (std::string("UPDATE objects SET state=2, exp_date=?5 WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 "
                                 "AND repo=" SV_SQL_BACKUP " AND state=1") + kSameLine).c_str());
        u.Text(1, node).Int(2, o.fsId).Text(3, o.hl).Text(4, o.ll).Date7(5, now).Int(9, o.objType);
        if (!u.Done()) return SV_REASON_INVENTORY;
      }
      uint64_t id = 0;
      if (int rc = InsertObject(node, op, now, &id)) return rc;
      (*inserted)[i] = id;
      if (int rc = GroupInsert(node, ops, i, *inserted, out)) return rc;
      return known ? Prune(node, o.fsId, o.hl, o.ll) : 0;
    }
    case Op::BackDel: {
      const ObjRec& o = op.obj;
      Stmt u(db_,
             "UPDATE objects SET state=2, exp_date=?5 WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 AND repo=" SV_SQL_BACKUP " AND state=1");
      u.Text(1, node).Int(2, o.fsId).Text(3, o.hl).Text(4, o.ll).Date7(5, now);
      if (!u.Done()) return SV_REASON_INVENTORY;
      return Prune(node, o.fsId, o.hl, o.ll);
    }
    case Op::BackUpd: {
      const ObjRec& o = op.obj;
      Stmt u(db_,
             "UPDATE objects SET owner = CASE WHEN ?5 THEN ?6 ELSE owner END,"
             " objinfo = CASE WHEN ?7 THEN ?8 ELSE objinfo END"
             " WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 AND repo=" SV_SQL_BACKUP " AND state=1");
      u.Text(1, node).Int(2, o.fsId).Text(3, o.hl).Text(4, o.ll).Int(5, !o.owner.empty()).Text(6, o.owner);
      u.Int(7, !o.objInfo.empty()).Blob(8, o.objInfo);
      return u.Done() ? 0 : SV_REASON_INVENTORY;
    }
    case Op::BackRebind: {
      const ObjRec& o = op.obj;
      Stmt u(db_, "UPDATE objects SET mgmtclass=?5 WHERE node=?1 AND fsid=?2 AND hl=?3 AND ll=?4 AND repo=" SV_SQL_BACKUP);
      u.Text(1, node).Int(2, o.fsId).Text(3, o.hl).Text(4, o.ll).Int(5, op.newMgmtClass);
      return u.Done() ? 0 : SV_REASON_INVENTORY;
    }
    default:
      return SV_REASON_INVENTORY;  // not an operation of this kind
  }
}

// Archive copies by id: ArchIns, ArchRename, ArchUpd, and ArchDel and ObjDel of one version.
int Store::ApplyArchiveOp(const std::string& node, const Op& op, const Date& now, uint64_t* inserted) {
  switch (op.kind) {
    case Op::ArchIns: {
      const ObjRec& o = op.obj;
      if (!FsExists(db_, node, o.fsId)) return SV_REASON_NOT_FOUND;
      uint64_t id = 0;
      int rc = InsertObject(node, op, now, &id);
      *inserted = id;
      return rc;
    }
    case Op::ArchRename: {
      Stmt u(db_, "UPDATE objects SET hl=?4, ll=?5 WHERE node=?1 AND id=?2 AND fsid=?3 AND repo=" SV_SQL_ARCHIVE);
      u.Text(1, node).Int(2, static_cast<int64_t>(op.obj.id)).Int(3, op.obj.fsId).Text(4, op.newHl).Text(5, op.newLl);
      if (!u.Done()) return SV_REASON_INVENTORY;
      return sqlite3_changes(db_) == 1 ? 0 : 2;
    }
    case Op::ArchUpd: {
      const ObjRec& o = op.obj;
      if (IsHeld(node, o.id)) return SV_REASON_HELD;
      Stmt u(db_,
             "UPDATE objects SET owner = CASE WHEN ?3 THEN ?4 ELSE owner END,"
             " objinfo = CASE WHEN ?5 THEN ?6 ELSE objinfo END, descr = CASE WHEN ?7 THEN ?8 ELSE descr END"
             " WHERE node=?1 AND id=?2 AND repo=" SV_SQL_ARCHIVE);
      u.Text(1, node).Int(2, static_cast<int64_t>(o.id)).Int(3, !o.owner.empty()).Text(4, o.owner);
      u.Int(5, !o.objInfo.empty()).Blob(6, o.objInfo).Int(7, !o.descr.empty()).Text(8, o.descr);
      if (!u.Done()) return SV_REASON_INVENTORY;
      return sqlite3_changes(db_) == 1 ? 0 : 2;
    }
    case Op::ArchDel:
    case Op::ObjDel: {
      // One version by id: ArchDel the archive repository, ObjectDel 10 archive or 11 backup.
      uint8_t repo = op.kind == Op::ArchDel ? static_cast<uint8_t>(REPOS_ARCHIVE) : op.repository;
      if (repo != REPOS_ARCHIVE && repo != REPOS_BACKUP) return SV_REASON_NOT_FOUND;
      Stmt q(db_, "SELECT 1 FROM objects WHERE node=?1 AND id=?2 AND repo=?3");
      q.Text(1, node).Int(2, static_cast<int64_t>(op.obj.id)).Int(3, repo);
      if (q.Step() != SQLITE_ROW) return SV_REASON_NOT_FOUND;
      if (repo == REPOS_ARCHIVE && IsHeld(node, op.obj.id)) return SV_REASON_HELD;  // a held object stays
      std::set<uint64_t> seen;
      return repo == REPOS_BACKUP ? DropGroup(op.obj.id, &seen) : DropVersion(op.obj.id);
    }
    default:
      return SV_REASON_INVENTORY;  // not an operation of this kind
  }
}

// Access rules and restartable restores: AuthDef, AuthDel and CancelRestore.
int Store::ApplyRuleOp(const std::string& node, const Op& op) {
  switch (op.kind) {
    case Op::AuthDef: {
      const RuleRec& r = op.rule;
      Stmt a(db_,
             "INSERT INTO rules(node, repo, grantee, owner, fsid, hl, ll, codepage) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7,"
             " ?8)");
      a.Text(1, node).Int(2, r.repo).Text(3, r.grantee).Text(4, r.owner).Int(5, r.fsId).Text(6, r.hl).Text(7, r.ll);
      a.Int(8, r.codePage);
      return a.Done() ? 0 : SV_REASON_INVENTORY;
    }
    case Op::AuthDel: {
      Stmt d(db_, "DELETE FROM rules WHERE num = ?1 AND node = ?2");
      d.Int(1, op.rule.num).Text(2, node);
      if (!d.Done()) return SV_REASON_INVENTORY;
      return sqlite3_changes(db_) == 1 ? 0 : 2;
    }
    case Op::CancelRestore: {
      Stmt d(db_, "DELETE FROM restarts WHERE session_num = ?1 AND start = ?2 AND node = ?3");
      d.Int(1, op.sessionNum).Date7(2, op.start).Text(3, node);
      if (!d.Done()) return SV_REASON_INVENTORY;
      return sqlite3_changes(db_) == 1 ? 0 : 2;
    }
    default:
      return SV_REASON_INVENTORY;  // not an operation of this kind
  }
}

// The node itself: VerUpd and OpenReg.
int Store::ApplyNodeOp(const std::string& node, const Op& op, const Date& now) {
  switch (op.kind) {
    case Op::VerUpd: {
      Stmt u(db_, "UPDATE nodes SET pk_des=?2, pk_aes=?3, expired=0, pw_set=?4 WHERE name=?1");
      u.Text(1, node).Blob(2, op.pkDes).Blob(3, op.pkAes).Date7(4, now);
      return u.Done() && sqlite3_changes(db_) == 1 ? 0 : SV_REASON_NO_NODE;
    }
    case Op::OpenReg: {
      Stmt e(db_, "SELECT 1 FROM nodes WHERE name=?1");
      e.Text(1, node);
      if (e.Step() == SQLITE_ROW) return SV_REASON_EXISTS;
      Stmt s(db_,
             "INSERT INTO nodes(name, pk_des, pk_aes, locked, expired, contact, pw_set, domain)"
             " VALUES(?1, ?2, ?3, 0, 0, ?4, ?5, 'STANDARD')");
      s.Text(1, node).Blob(2, op.pkDes).Blob(3, op.pkAes).Text(4, op.contact).Date7(5, now);
      return s.Done() ? 0 : SV_REASON_INVENTORY;
    }
    default:
      return SV_REASON_INVENTORY;  // not an operation of this kind
  }
}

int Store::ApplyOp(const std::string& node, const std::vector<Op>& ops, size_t i, const Date& now, CommitResult* out,
                   std::vector<uint64_t>* inserted) {
  const Op& op = ops[i];
  switch (op.kind) {
    case Op::FsAdd:
    case Op::FsUpd:
    case Op::FsDel:
      return ApplyFsOp(node, op, now);
    case Op::BackIns:
    case Op::BackDel:
    case Op::BackUpd:
    case Op::BackRebind:
      return ApplyBackupOp(node, ops, i, now, out, inserted);
    case Op::ArchIns:
    case Op::ArchRename:
    case Op::ArchUpd:
    case Op::ArchDel:
    case Op::ObjDel:
      return ApplyArchiveOp(node, op, now, &(*inserted)[i]);
    case Op::AuthDef:
    case Op::AuthDel:
    case Op::CancelRestore:
      return ApplyRuleOp(node, op);
    case Op::ScanAdd:
    case Op::ScanUpd:
    case Op::PlatRelAdd:
    case Op::PlatRelUpd:
      return ApplyReportOp(node, op);
    case Op::VerUpd:
    case Op::OpenReg:
      return ApplyNodeOp(node, op, now);
    case Op::Group:
      return GroupAction(node, op);
    case Op::BackRename:
      return Rename(node, op, now);
    case Op::Signal:
      return Signal(node, op, now);
    default:
      return ApplyAdmin(op, now);
  }
}

// A report added (a record of the same keys is replaced) or updated in the fields its
// action vector selects; an update of a record not stored: reason 2.
int Store::ApplyReportOp(const std::string& node, const Op& op) {
  const ReportRec& r = op.report;
  switch (op.kind) {
    case Op::ScanAdd: {
      Stmt a(db_, "INSERT OR REPLACE INTO pgscans(node, pg, psg, ptype, user, session, nproc, nsucc, start, end)"
                  " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
      a.Text(1, node).Text(2, r.pg).Text(3, r.psg).Int(4, r.platformType).Text(5, r.user).Text(6, r.sessionId);
      a.Int(7, r.numProcess).Int(8, r.numSuccess).Date7(9, r.start).Date7(10, r.end);
      return a.Done() ? 0 : SV_REASON_INVENTORY;
    }
    case Op::ScanUpd: {
      Stmt u(db_, "UPDATE pgscans SET ptype = ?4, user = ?5,"
                  " session = CASE WHEN ?11 & 1 THEN ?6 ELSE session END,"
                  " nproc = CASE WHEN ?11 & 2 THEN ?7 ELSE nproc END,"
                  " nsucc = CASE WHEN ?11 & 4 THEN ?8 ELSE nsucc END,"
                  " start = CASE WHEN ?11 & 8 THEN ?9 ELSE start END,"
                  " end = CASE WHEN ?11 & 16 THEN ?10 ELSE end END"
                  " WHERE node = ?1 AND pg = ?2 AND psg = ?3");
      u.Text(1, node).Text(2, r.pg).Text(3, r.psg).Int(4, r.platformType).Text(5, r.user).Text(6, r.sessionId);
      u.Int(7, r.numProcess).Int(8, r.numSuccess).Date7(9, r.start).Date7(10, r.end).Int(11, r.action);
      if (!u.Done()) return SV_REASON_INVENTORY;
      return sqlite3_changes(db_) == 1 ? 0 : 2;
    }
    case Op::PlatRelAdd: {
      Stmt a(db_, "INSERT OR REPLACE INTO platrels(node, pg, psg, ptype, pname, details, guid, apps, status, message,"
                  " modified) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
      a.Text(1, node).Text(2, r.pg).Text(3, r.psg).Int(4, r.platformType).Text(5, r.platformName).Text(6, r.details);
      a.Text(7, r.guid).Text(8, r.applications).Int(9, r.status).Text(10, r.message).Date7(11, r.modified);
      return a.Done() ? 0 : SV_REASON_INVENTORY;
    }
    case Op::PlatRelUpd: {
      Stmt u(db_, "UPDATE platrels SET guid = CASE WHEN ?12 & 1 THEN ?7 ELSE guid END,"
                  " apps = CASE WHEN ?12 & 2 THEN ?8 ELSE apps END,"
                  " status = CASE WHEN ?12 & 4 THEN ?9 ELSE status END,"
                  " message = CASE WHEN ?12 & 8 THEN ?10 ELSE message END,"
                  " modified = CASE WHEN ?12 & 16 THEN ?11 ELSE modified END"
                  " WHERE node = ?1 AND pg = ?2 AND psg = ?3 AND ptype = ?4 AND pname = ?5 AND details = ?6");
      u.Text(1, node).Text(2, r.pg).Text(3, r.psg).Int(4, r.platformType).Text(5, r.platformName).Text(6, r.details);
      u.Text(7, r.guid).Text(8, r.applications).Int(9, r.status).Text(10, r.message).Date7(11, r.modified);
      u.Int(12, r.action);
      if (!u.Done()) return SV_REASON_INVENTORY;
      return sqlite3_changes(db_) == 1 ? 0 : 2;
    }
    default: return SV_REASON_INVENTORY;
  }
}

struct Store::CommitReq {
  CommitReq(const std::string& n, const std::vector<Op>& o, CommitResult* r) : node(n), ops(o), out(r) {}
  const std::string& node;
  const std::vector<Op>& ops;
  CommitResult* out;
  int rc = 0;
  bool done = false;
  std::vector<ContentRange> drops;  // content its deletions may free
};

int Store::ApplyCommit(CommitReq* r) {
  const std::string& node = r->node;
  const std::vector<Op>& ops = r->ops;
  CommitResult* out = r->out;
  *out = CommitResult{};
  Date now = NowDate();
  const uint64_t drops = drops_;
  std::vector<uint64_t> inserted(ops.size(), 0);
  knownFsId_ = -1;
  tracked_ = nullptr;
  pendingInserts_.clear();
  trackingOff_ = false;
  for (const Op& op : ops)
    if (!KeepsTrackedNames(op.kind)) {
      trackedNames_.clear();
      trackingOff_ = true;  // and none is tracked until this commit ends
      break;
    }
  for (size_t i = 0; i <= ops.size(); i++) {
    int rc = 0;
    if (i == ops.size() || ops[i].kind != Op::BackIns) {
      knownFsId_ = -1;
      rc = FlushInserts(node, ops, now, &inserted);
    }
    if (rc == 0 && i < ops.size()) rc = ApplyOp(node, ops, i, now, out, &inserted);
    if (rc == 131) fprintf(stderr, "storage-standin: inventory failure: %s\n", sqlite3_errmsg(db_));
    if (rc != 0) return rc;
  }
  out->dropped = drops_ - drops;
  for (uint64_t id : inserted)
    if (id) out->inserted.push_back(id);
  return 0;
}

// True when the transaction ended as it should: each commit is stored or refused with its
// reason.  False when the transaction itself failed: none of it is stored.
bool Store::CommitGroup(const std::vector<CommitReq*>& reqs) {
  if (BeginTx()) return false;
  bool stored = false;
  for (CommitReq* r : reqs) {
    const size_t changes = chunkChanges_.size();
    if (Exec("SAVEPOINT one")) {
      RollbackTx();
      return false;
    }
    r->rc = ApplyCommit(r);
    if (r->rc == 0) {
      if (Exec("RELEASE one")) {
        RollbackTx();
        return false;
      }
      r->drops.swap(dropRanges_);
      dropRanges_.clear();
      stored = true;
      continue;
    }
    *r->out = CommitResult{};
    // A failure can end the whole transaction; else only this commit is undone.
    if (sqlite3_get_autocommit(db_) || Exec("ROLLBACK TO one") || Exec("RELEASE one")) {
      RollbackTx();
      return false;
    }
    chunkChanges_.resize(changes);
    dropRanges_.clear();
  }
  if (!stored) {
    RollbackTx();
    return true;
  }
  // Which content the deletions free is decided inside the transaction; the space goes
  // back only after the commit is durable.
  for (CommitReq* r : reqs) {
    if (r->rc != 0) continue;
    dropRanges_.swap(r->drops);
    if (FreeableRanges(&r->out->freed)) {
      RollbackTx();
      return false;
    }
  }
  if (CommitTx()) {
    RollbackTx();
    return false;
  }
  return true;
}

void Store::WriteGroup(const std::vector<CommitReq*>& reqs) {
  std::lock_guard<std::mutex> g(mu_);
  auto failed = [this](CommitReq* r) {
    // Names tracked inside the lost transaction may have seen rows it removed.
    trackedNames_.clear();
    if (r->rc == 0) r->rc = SV_REASON_INVENTORY;
    *r->out = CommitResult{};
  };
  if (CommitGroup(reqs)) return;
  if (reqs.size() == 1) return failed(reqs[0]);
  // The group as a whole failed: each commit on its own, as if it had come alone.
  trackedNames_.clear();
  for (CommitReq* r : reqs) {
    r->rc = 0;
    r->drops.clear();
    if (!CommitGroup({r})) failed(r);
  }
}

int Store::Commit(const std::string& node, const std::vector<Op>& ops, CommitResult* out) {
  CommitResult local;
  if (!out) out = &local;
  *out = CommitResult{};
  if (ops.empty()) return 0;
  CommitReq me{node, ops, out};
  std::unique_lock<std::mutex> l(groupMu_);
  commitQueue_.push_back(&me);
  groupCv_.wait(l, [&] { return me.done || !groupWriting_; });
  if (me.done) return me.rc;
  // No group is being written: this commit writes the waiting ones, itself among them.
  groupWriting_ = true;
  std::vector<CommitReq*> reqs;
  reqs.swap(commitQueue_);
  l.unlock();
  WriteGroup(reqs);
  l.lock();
  for (CommitReq* r : reqs) r->done = true;
  groupWriting_ = false;
  const int rc = me.rc;
  l.unlock();
  groupCv_.notify_all();
  return rc;
}

}  // namespace sv
