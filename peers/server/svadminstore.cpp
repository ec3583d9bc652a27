// The inventory of administration: administrators, proxy grants, schedules with their
// associations and results, backup sets, and the changes administrative commands commit.
#include <sqlite3.h>

#include <cstring>
#include <set>
#include <sstream>

#include "peers/server/svsql.h"
#include "peers/server/svstore.h"

namespace sv {

namespace {

// The separator goes in only once s holds text, so {"/home", "/data"} becomes "/home\n/data" with
// no trailing newline. SplitNames reverses this, which requires names free of newlines.
std::string JoinNames(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& n : v) {
    if (!s.empty()) s += '\n';
    s += n;
  }
  return s;
}

// Skipping blank lines means an empty fs_list gives an empty vector, not a vector with one empty
// name.
std::vector<std::string> SplitNames(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace

// Returns false when no row has this name, and then leaves out untouched. The name must match
// exactly as stored.
bool Store::GetAdmin(const std::string& name, AdminRec* out) {
  std::lock_guard<std::mutex> g(mu_);
  Stmt s(db_, "SELECT name, pk_des, pk_aes, authority FROM admins WHERE name = ?1");
  s.Text(1, name);
  if (s.Step() != SQLITE_ROW) return false;
  out->name = s.ColText(0);
  std::vector<unsigned char> d = s.ColBlob(1), a = s.ColBlob(2);
  // A key counts as present only at its exact length, 8 bytes for DES and 16 for AES. With a flag
  // false, the matching array keeps whatever the caller had in it, so test the flag before using
  // the key.
  out->hasDes = d.size() == 8;
  out->hasAes = a.size() == 16;
  if (out->hasDes) std::memcpy(out->pkDes, d.data(), 8);
  if (out->hasAes) std::memcpy(out->pkAes, a.data(), 16);
  out->authority = static_cast<uint16_t>(s.ColInt(3));
  return true;
}

// For a name already present, only the authority is rewritten and the stored keys stay, so seeding
// again does not reset a password changed since. Failure is reported as a plain 1 here, not as an
// SV_REASON code.
int Store::SeedAdmin(const std::string& name, const std::vector<unsigned char>& pkDes,
                     const std::vector<unsigned char>& pkAes, uint16_t authority) {
  std::lock_guard<std::mutex> g(mu_);
  Stmt s(db_,
         "INSERT INTO admins(name, pk_des, pk_aes, authority) VALUES(?1, ?2, ?3, ?4)"
         " ON CONFLICT(name) DO UPDATE SET authority = ?4");
  s.Text(1, name).Blob(2, pkDes).Blob(3, pkAes).Int(4, authority);
  return s.Done() ? 0 : 1;
}

// The grant has a direction: agent may act for target, and swapping the arguments asks a different
// question. The existence of the row is the whole answer.
bool Store::ProxyGranted(const std::string& target, const std::string& agent) {
  std::lock_guard<std::mutex> g(mu_);
  Stmt s(db_, "SELECT 1 FROM proxies WHERE target = ?1 AND agent = ?2");
  s.Text(1, target).Text(2, agent);
  return s.Step() == SQLITE_ROW;
}

std::vector<std::pair<std::string, std::string>> Store::ProxyGrants() {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<std::pair<std::string, std::string>> out;
  Stmt s(db_, "SELECT target, agent FROM proxies ORDER BY target, agent");
  while (s.Step() == SQLITE_ROW) out.push_back({s.ColText(0), s.ColText(1)});
  return out;
}

std::vector<ScheduleRec> Store::Schedules() {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<ScheduleRec> out;
  Stmt s(db_,
         "SELECT name, action, options, objects, descr, priority, start, duration, durunits, period, perunits,"
         " dayofweek, expire, style, months, days, weeks, weekdays, client_action FROM schedules ORDER BY name");
  // Column numbers count from 0 in the order of the SELECT list above, whereas bound parameters
  // count from 1. A column added in the middle of the list shifts every read after it, so change
  // both together.
  while (s.Step() == SQLITE_ROW) {
    ScheduleRec r;
    r.name = s.ColText(0);
    r.action = static_cast<uint8_t>(s.ColInt(1));
    r.options = s.ColText(2);
    r.objects = s.ColText(3);
    r.descr = s.ColText(4);
    r.priority = static_cast<uint16_t>(s.ColInt(5));
    r.start = s.ColDate(6);
    r.duration = static_cast<uint32_t>(s.ColInt(7));
    r.durUnits = static_cast<uint32_t>(s.ColInt(8));
    r.period = static_cast<uint32_t>(s.ColInt(9));
    r.perUnits = static_cast<uint32_t>(s.ColInt(10));
    r.dayOfWeek = static_cast<uint32_t>(s.ColInt(11));
    r.expire = s.ColDate(12);
    r.style = static_cast<uint16_t>(s.ColInt(13));
    r.months = s.ColBlob(14);
    r.days = s.ColBlob(15);
    r.weeks = s.ColBlob(16);
    r.weekdays = s.ColBlob(17);
    r.clientAction = s.ColInt(18) != 0;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::string> Store::Associations(const std::string& schedule) {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<std::string> out;
  Stmt s(db_, "SELECT node FROM assoc WHERE schedule = ?1 ORDER BY node");
  s.Text(1, schedule);
  while (s.Step() == SQLITE_ROW) out.push_back(s.ColText(0));
  return out;
}

// The token takes part in the match, so a result stored for one token says nothing about another
// run of the same schedule on the same node.
bool Store::HasResult(const std::string& schedule, const std::string& node, const Date& token) {
  std::lock_guard<std::mutex> g(mu_);
  Stmt s(db_, "SELECT 1 FROM results WHERE schedule = ?1 AND node = ?2 AND token = ?3");
  s.Text(1, schedule).Text(2, node).Date7(3, token);
  return s.Step() == SQLITE_ROW;
}

// OR REPLACE lets the new row displace one it collides with on a unique key, so a repeated report
// is not refused as a duplicate.
int Store::AddResult(const std::string& schedule, const std::string& node, const Date& token, uint16_t successful,
                     uint32_t rc) {
  std::lock_guard<std::mutex> g(mu_);
  Stmt s(db_,
         "INSERT OR REPLACE INTO results(schedule, node, token, successful, rc) VALUES(?1, ?2, ?3, ?4, ?5)");
  s.Text(1, schedule).Text(2, node).Date7(3, token).Int(4, successful).Int(5, rc);
  return s.Done() ? 0 : SV_REASON_INVENTORY;
}

// An empty node name lists the sets of all nodes, because the second half of the WHERE clause is
// then true for every row.
std::vector<BackupSetRec> Store::BackupSets(const std::string& node) {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<BackupSetRec> out;
  Stmt s(db_,
         "SELECT id, name, node, descr, generated, retention, fs_list, toc FROM backupsets WHERE node = ?1 OR ?1 = ''"
         " ORDER BY id");
  s.Text(1, node);
  while (s.Step() == SQLITE_ROW) {
    BackupSetRec b;
    b.id = s.ColInt(0);
    b.name = s.ColText(1);
    b.node = s.ColText(2);
    b.descr = s.ColText(3);
    b.generated = s.ColDate(4);
    b.retention = static_cast<uint32_t>(s.ColInt(5));
    b.fsNames = SplitNames(s.ColText(6));
    b.toc = s.ColInt(7) != 0;
    out.push_back(std::move(b));
  }
  return out;
}

std::vector<ObjRec> Store::SetMembers(int64_t setId) {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<ObjRec> out;
  // ReadObj takes its fields by position, so it depends on the column order in kObjCols.
  // SV_SQL_SET_MEMBER is pasted between string literals and must itself be one.
  std::string sql = std::string("SELECT ") + kObjCols + " FROM objects WHERE repo = " SV_SQL_SET_MEMBER " AND set_id = ?1 ORDER BY id";
  Stmt s(db_, sql.c_str());
  s.Int(1, setId);
  while (s.Step() == SQLITE_ROW) out.push_back(ReadObj(s));
  return out;
}

// A copy of a version for a backup set: the row under repository 7 and its elements, each
// chunk counted once more.
int Store::CopyVersion(uint64_t id, int64_t setId) {
  // The SELECT supplies the new row directly, replacing a few columns: repo becomes 7, set_id the
  // given set, and is_leader, ret_init and held become 0. A hold on the source therefore does not
  // pass to its copy. The id must name an existing row; GenSet passes ids it has just read from
  // objects.
  Stmt c(db_,
         "INSERT INTO objects(node, fsid, objtype, hl, ll, copygroup, mgmtclass, owner, objinfo, state, repo, ins_date,"
         " exp_date, content_file, content_off, content_len, descr, structured, size_est, is_leader, ret_init, held,"
         " event_date, set_id, path, client_key) SELECT node, fsid, objtype, hl, ll, copygroup, mgmtclass, owner,"
         " objinfo, state, 7, ins_date, exp_date, content_file, content_off, content_len, descr, structured, size_est,"
         " 0, 0, 0, event_date, ?2, path, client_key FROM objects WHERE id = ?1");
  c.Int(1, static_cast<int64_t>(id)).Int(2, setId);
  if (!c.Done()) return SV_REASON_INVENTORY;
  // Read this before the elements insert below, which would move the connection's last row id on.
  int64_t copy = sqlite3_last_insert_rowid(db_);
  // Only the owner changes. File, offset, length and pool are carried over, so the copy points at
  // the same stored bytes and no content is moved.
  Stmt e(db_,
         "INSERT INTO elements(owner, seq, kind, a, file, off, len, sha, clen, pool, md5) SELECT ?2, seq, kind, a,"
         " file, off, len, sha, clen, pool, md5 FROM elements WHERE owner = ?1");
  e.Int(1, static_cast<int64_t>(id)).Int(2, copy);
  if (!e.Done()) return SV_REASON_INVENTORY;
  // This has to follow the elements insert, since it counts the rows the copy now owns. A chunk
  // that the version uses twice gains 2 references, and a chunk it does not use gains 0. Only
  // elements of kind 3 are counted.
  Stmt u(db_,
         "UPDATE chunks SET refs = refs + (SELECT COUNT(*) FROM elements e WHERE e.owner = ?1 AND e.kind = 3 AND"
         " e.sha = chunks.sha AND e.clen = chunks.clen AND e.pool = chunks.pool)");
  u.Int(1, copy);
  return u.Done() ? 0 : SV_REASON_INVENTORY;
}

// Returns 0 or an SV_REASON code. It takes no lock itself, and the methods above that lock mu_
// must not be called from here with it held, as std::mutex is not recursive. It opens no
// transaction either, so after a nonzero return the caller has to undo statements already run:
// DefAssoc with nodes A and X has inserted A by the time X proves unknown.
int Store::ApplyAdmin(const Op& op, const Date& now) {
  // The statement must have a single parameter, ?1, which receives the key.
  auto exists = [&](const char* sql, const std::string& key) {
    Stmt q(db_, sql);
    q.Text(1, key);
    return q.Step() == SQLITE_ROW;
  };
  // This is worked out for every kind of operation, but it means something only where op.name is a
  // node. DefAssoc, for one, carries a schedule name there.
  const bool nodeKnown = exists("SELECT 1 FROM nodes WHERE name = ?1", op.name);
  switch (op.kind) {
    case Op::RegNode: {
      // Nodes and administrators share one set of names, so a new node may not take an
      // administrator's name. RegAdmin makes the same check from the other side.
      if (nodeKnown || exists("SELECT 1 FROM admins WHERE name = ?1", op.name)) return SV_REASON_EXISTS;
      Stmt s(db_,
             "INSERT INTO nodes(name, pk_des, pk_aes, locked, expired, contact, pw_set, domain)"
             " VALUES(?1, ?2, ?3, 0, 0, ?4, ?5, ?6)");
      s.Text(1, op.name).Blob(2, op.pkDes).Blob(3, op.pkAes).Text(4, op.contact).Date7(5, now);
      s.Text(6, op.domain.empty() ? "STANDARD" : op.domain);
      return s.Done() ? 0 : SV_REASON_INVENTORY;
    }
    case Op::UpdNode: {
      if (!nodeKnown) return SV_REASON_NOT_FOUND;
      // Each group of columns has a flag parameter, and a zero flag keeps the old values. Setting
      // a password replaces both keys, stamps pw_set and clears expired together. An empty contact
      // or domain means no change: with setPassword false, contact "ops" and an empty domain, only
      // the contact is altered.
      Stmt s(db_,
             "UPDATE nodes SET pk_des = CASE WHEN ?2 THEN ?3 ELSE pk_des END, pk_aes = CASE WHEN ?2 THEN ?4 ELSE pk_aes END,"
             " pw_set = CASE WHEN ?2 THEN ?5 ELSE pw_set END, expired = CASE WHEN ?2 THEN 0 ELSE expired END,"
             " contact = CASE WHEN ?6 THEN ?7 ELSE contact END, domain = CASE WHEN ?8 THEN ?9 ELSE domain END"
             " WHERE name = ?1");
      s.Text(1, op.name).Int(2, op.setPassword).Blob(3, op.pkDes).Blob(4, op.pkAes).Date7(5, now);
      s.Int(6, !op.contact.empty()).Text(7, op.contact).Int(8, !op.domain.empty()).Text(9, op.domain);
      return s.Done() ? 0 : SV_REASON_INVENTORY;
    }
    case Op::LockNode: {
      if (!nodeKnown) return SV_REASON_NOT_FOUND;
      Stmt s(db_, "UPDATE nodes SET locked = ?2 WHERE name = ?1");
      s.Text(1, op.name).Int(2, op.flag ? 1 : 0);
      return s.Done() ? 0 : SV_REASON_INVENTORY;
    }
    case Op::RemoveNode: {
      if (!nodeKnown) return SV_REASON_NOT_FOUND;
      if (HasHeld(op.name, 0)) return SV_REASON_HELD;  // held objects are never deleted
      // The ids are collected and the query closed by its inner block before DropVersion starts
      // changing the table being read. The query does not filter on repo, so the node's backup set
      // copies are included.
      std::vector<uint64_t> ids;
      {
        Stmt q(db_, "SELECT id FROM objects WHERE node = ?1");
        q.Text(1, op.name);
        while (q.Step() == SQLITE_ROW) ids.push_back(static_cast<uint64_t>(q.ColInt(0)));
      }
      for (uint64_t id : ids)
        if (int rc = DropVersion(id)) return rc;
      // Each statement uses only ?1, which lets one loop bind them all. Proxy grants go whichever
      // side the node was on, and the node's own row goes last.
      const char* const kDel[] = {"DELETE FROM filespaces WHERE node = ?1", "DELETE FROM rules WHERE node = ?1",
                                  "DELETE FROM proxies WHERE target = ?1 OR agent = ?1",
                                  "DELETE FROM assoc WHERE node = ?1", "DELETE FROM restarts WHERE node = ?1",
                                  "DELETE FROM backupsets WHERE node = ?1", "DELETE FROM nodes WHERE name = ?1"};
      for (const char* q : kDel) {
        Stmt d(db_, q);
        d.Text(1, op.name);
        if (!d.Done()) return SV_REASON_INVENTORY;
      }
      return 0;
    }
    case Op::RegAdmin: {
      if (nodeKnown || exists("SELECT 1 FROM admins WHERE name = ?1", op.name)) return SV_REASON_EXISTS;
      // A plain insert, reached only when the name is free; unlike SeedAdmin, this never alters an
      // existing administrator.
      Stmt s(db_, "INSERT INTO admins(name, pk_des, pk_aes, authority) VALUES(?1, ?2, ?3, ?4)");
      s.Text(1, op.name).Blob(2, op.pkDes).Blob(3, op.pkAes).Int(4, op.authority);
      return s.Done() ? 0 : SV_REASON_INVENTORY;
    }
    case Op::GrantProxy: {
      // op.name is the target and op.name2 the agent, and both must be registered nodes. Granting
      // the same pair again still succeeds, through OR IGNORE.
      if (!nodeKnown || !exists("SELECT 1 FROM nodes WHERE name = ?1", op.name2)) return SV_REASON_NOT_FOUND;
      Stmt s(db_, "INSERT OR IGNORE INTO proxies(target, agent) VALUES(?1, ?2)");
      s.Text(1, op.name).Text(2, op.name2);
      return s.Done() ? 0 : SV_REASON_INVENTORY;
    }
    case Op::DefSchedule: {
      // The schedule's name comes from op.sched, not from op.name.
      const ScheduleRec& r = op.sched;
      if (exists("SELECT 1 FROM schedules WHERE name = ?1", r.name)) return SV_REASON_EXISTS;
      Stmt s(db_,
             "INSERT INTO schedules(name, action, options, objects, descr, priority, start, duration, durunits, period,"
             " perunits, dayofweek, expire, style, months, days, weeks, weekdays, client_action)"
             " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)");
      // Parameter numbers follow the column list, one higher than the indexes used in Schedules:
      // start is bound as ?7 and read back as column 6.
      s.Text(1, r.name).Int(2, r.action).Text(3, r.options).Text(4, r.objects).Text(5, r.descr).Int(6, r.priority);
      s.Date7(7, r.start).Int(8, r.duration).Int(9, r.durUnits).Int(10, r.period).Int(11, r.perUnits);
      s.Int(12, r.dayOfWeek).Date7(13, r.expire).Int(14, r.style).Blob(15, r.months).Blob(16, r.days);
      s.Blob(17, r.weeks).Blob(18, r.weekdays).Int(19, r.clientAction);
      if (!s.Done()) return SV_REASON_INVENTORY;
      for (const std::string& n : op.names) {
        Stmt a(db_, "INSERT OR IGNORE INTO assoc(schedule, node) VALUES(?1, ?2)");
        a.Text(1, r.name).Text(2, n);
        if (!a.Done()) return SV_REASON_INVENTORY;
      }
      return 0;
    }
    case Op::DefAssoc: {
      if (!exists("SELECT 1 FROM schedules WHERE name = ?1", op.name)) return SV_REASON_NOT_FOUND;
      for (const std::string& n : op.names) {
        if (!exists("SELECT 1 FROM nodes WHERE name = ?1", n)) return SV_REASON_NOT_FOUND;
        Stmt a(db_, "INSERT OR IGNORE INTO assoc(schedule, node) VALUES(?1, ?2)");
        a.Text(1, op.name).Text(2, n);
        if (!a.Done()) return SV_REASON_INVENTORY;
      }
      return 0;
    }
    case Op::GenSet: {
      const BackupSetRec& b = op.set;
      if (!exists("SELECT 1 FROM nodes WHERE name = ?1", b.node)) return SV_REASON_NOT_FOUND;
      // A set name has to be unique only within its node, so two nodes may each have a set called
      // "weekly".
      Stmt e(db_, "SELECT 1 FROM backupsets WHERE node = ?1 AND name = ?2");
      e.Text(1, b.node).Text(2, b.name);
      if (e.Step() == SQLITE_ROW) return SV_REASON_EXISTS;
      // All filespace names are resolved before the first insert, so an unknown one refuses the
      // command with nothing written.
      std::vector<uint32_t> fsIds;
      for (const std::string& fs : b.fsNames) {
        Stmt f(db_, "SELECT fsid FROM filespaces WHERE node = ?1 AND name = ?2");
        f.Text(1, b.node).Text(2, fs);
        if (f.Step() != SQLITE_ROW) return SV_REASON_NOT_FOUND;
        fsIds.push_back(static_cast<uint32_t>(f.ColInt(0)));
      }
      Stmt s(db_,
             "INSERT INTO backupsets(name, node, descr, generated, retention, fs_list, toc) VALUES(?1, ?2, ?3, ?4, ?5,"
             " ?6, ?7)");
      // The generation time is the now passed in, not b.generated, and b.id is ignored because the
      // database assigns the id.
      s.Text(1, b.name).Text(2, b.node).Text(3, b.descr).Date7(4, now).Int(5, b.retention).Text(6, JoinNames(b.fsNames));
      s.Int(7, b.toc);
      if (!s.Done()) return SV_REASON_INVENTORY;
      // Save the id now, because each CopyVersion call inserts rows and changes the last row id.
      int64_t setId = sqlite3_last_insert_rowid(db_);
      for (uint32_t fsId : fsIds) {
        // The ids are read to the end before any copying, since CopyVersion inserts into the same
        // table and SQLite leaves undefined whether a running query sees such rows. A filespace
        // with no matching versions adds no members, and the set is still created.
        std::vector<uint64_t> ids;
        Stmt q(db_, "SELECT id FROM objects WHERE node = ?1 AND fsid = ?2 AND repo = " SV_SQL_BACKUP " AND state = 1 ORDER BY id");
        q.Text(1, b.node).Int(2, fsId);
        while (q.Step() == SQLITE_ROW) ids.push_back(static_cast<uint64_t>(q.ColInt(0)));
        for (uint64_t id : ids)
          if (int rc = CopyVersion(id, setId)) return rc;
      }
      return 0;
    }
    default:
      return SV_REASON_INVENTORY;
  }
}

}  // namespace sv
