// Expiry by the policy on the server's clock, and archive retention events and holds.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "peers/server/svsql.h"
#include "peers/server/svstore.h"

namespace sv {

namespace {

constexpr uint16_t kNoLimit = 0xFFFF;  // a retention of 65535 days never ends
constexpr int64_t kDay = 86400;

}  // namespace

int64_t Store::ArchiveExpiry(const ObjRec& o) const {
  // Retention from creation: retain days after the insert.  From an event: not before the
  // event, then the later of event + retain and insert + the minimum retention.  A class
  // that no longer exists keeps the grace-period archive retention.
  const ClassPolicy* cls = policy_->Find(o.mgmtClass);
  const int64_t ins = DateToTime(o.insDate);
  if (!cls) return policy_->graceArchRet == kNoLimit ? 0 : ins + int64_t{policy_->graceArchRet} * kDay;
  if (cls->retain == kNoLimit) return 0;
  if (cls->retInit == 0) return ins + int64_t{cls->retain} * kDay;
  if (!o.retInit) return 0;
  return std::max(DateToTime(o.eventDate) + int64_t{cls->retain} * kDay, ins + int64_t{cls->retMin} * kDay);
}

int Store::Signal(const std::string& node, const Op& op, const Date& now) {
  for (uint64_t id : op.ids) {
    ObjRec o;
    {
      std::string sql = std::string("SELECT ") + kObjCols + " FROM objects WHERE node=?1 AND id=?2 AND repo=" SV_SQL_ARCHIVE;
      Stmt q(db_, sql.c_str());
      q.Text(1, node).Int(2, static_cast<int64_t>(id));
      if (q.Step() != SQLITE_ROW) return SV_REASON_NOT_FOUND;  // unknown, or another node's
      o = ReadObj(q);
    }
    if (op.signal == 1 && !o.retInit) {
      o.retInit = 1;
      o.eventDate = now;
      int64_t exp = ArchiveExpiry(o);
      Stmt u(db_, "UPDATE objects SET ret_init=1, event_date=?2, exp_date=?3 WHERE id=?1");
      u.Int(1, static_cast<int64_t>(id)).Date7(2, now).Date7(3, exp ? TimeToDate(exp) : Date{});
      if (!u.Done()) return SV_REASON_INVENTORY;
    } else if (op.signal == 2 || op.signal == 3) {
      Stmt u(db_, "UPDATE objects SET held=?2 WHERE id=?1");
      u.Int(1, static_cast<int64_t>(id)).Int(2, op.signal == 2 ? 1 : 0);
      if (!u.Done()) return SV_REASON_INVENTORY;
    }
  }
  return 0;
}

bool Store::IsHeld(const std::string& node, uint64_t id) {
  Stmt q(db_, "SELECT held FROM objects WHERE node=?1 AND id=?2 AND repo=" SV_SQL_ARCHIVE);
  q.Text(1, node).Int(2, static_cast<int64_t>(id));
  return q.Step() == SQLITE_ROW && q.ColInt(0) != 0;
}

bool Store::HasHeld(const std::string& node, uint32_t fsId) {
  Stmt q(db_, "SELECT 1 FROM objects WHERE node=?1 AND (?2 = 0 OR fsid=?2) AND repo=" SV_SQL_ARCHIVE " AND held<>0 LIMIT 1");
  q.Text(1, node).Int(2, fsId);
  return q.Step() == SQLITE_ROW;
}

// Backup versions: an inactive version goes RETE days after its deactivation, except the
// newest inactive one of a name without an active version, which stays RETO days.  Group
// members are kept with their group; an expired leader takes its group along.  Archive
// objects go at their expiry unless held.
int Store::Expire(std::vector<ContentRange>* freed) {
  std::lock_guard<std::mutex> g(mu_);
  if (BeginTx()) return SV_REASON_INVENTORY;
  const int64_t now = ServerTime();
  int rc = 0;
  struct Row {
    int64_t id;
    uint32_t mc;
    uint8_t state;
    int64_t deact;
    bool leader;
  };
  std::vector<std::pair<uint64_t, bool>> drop;
  {
    Stmt q(db_,
           "SELECT id, node, fsid, hl, ll, mgmtclass, state, exp_date, is_leader FROM objects WHERE repo=" SV_SQL_BACKUP " AND id NOT"
           " IN (SELECT member FROM groups) ORDER BY node, fsid, hl, ll, id DESC");
    std::string key, prev;
    std::vector<Row> name;
    auto flush = [&]() {
      if (name.empty()) return;
      const ClassPolicy* cls = policy_->Find(name.front().mc);
      uint16_t rete = cls ? cls->rete : policy_->graceBackRet, reto = cls ? cls->reto : policy_->graceBackRet;
      bool active = std::any_of(name.begin(), name.end(), [](const Row& r) { return r.state == 1; });
      std::vector<Row> inactive;
      for (const Row& r : name)
        if (r.state != 1) inactive.push_back(r);
      // Newest deactivation first; the rows come newest id first, which breaks ties.
      std::stable_sort(inactive.begin(), inactive.end(), [](const Row& a, const Row& b) { return a.deact > b.deact; });
      for (size_t i = 0; i < inactive.size(); i++) {
        uint16_t days = !active && i == 0 ? reto : rete;
        if (days != kNoLimit && inactive[i].deact + int64_t{days} * kDay <= now)
          drop.push_back({static_cast<uint64_t>(inactive[i].id), inactive[i].leader});
      }
      name.clear();
    };
    while (q.Step() == SQLITE_ROW) {
      key = q.ColText(1) + '\0' + std::to_string(q.ColInt(2)) + '\0' + q.ColText(3) + '\0' + q.ColText(4);
      if (key != prev) flush();
      prev = key;
      name.push_back({q.ColInt(0), static_cast<uint32_t>(q.ColInt(5)), static_cast<uint8_t>(q.ColInt(6)),
                      DateToTime(q.ColDate(7)), q.ColInt(8) != 0});
    }
    flush();
  }
  {
    std::string sql = std::string("SELECT ") + kObjCols + " FROM objects WHERE repo=" SV_SQL_ARCHIVE " AND held=0";
    Stmt q(db_, sql.c_str());
    while (q.Step() == SQLITE_ROW) {
      ObjRec o = ReadObj(q);
      int64_t exp = ArchiveExpiry(o);
      if (exp && exp <= now) drop.push_back({o.id, false});
    }
  }
  // Backup sets go with their members once their retention ended.
  std::vector<int64_t> sets;
  {
    Stmt q(db_, "SELECT id, generated, retention FROM backupsets");
    while (q.Step() == SQLITE_ROW)
      if (q.ColInt(2) != kNoLimit && DateToTime(q.ColDate(1)) + q.ColInt(2) * kDay <= now) sets.push_back(q.ColInt(0));
  }
  for (int64_t set : sets) {
    Stmt m(db_, "SELECT id FROM objects WHERE repo = " SV_SQL_SET_MEMBER " AND set_id = ?1");
    m.Int(1, set);
    while (m.Step() == SQLITE_ROW) drop.push_back({static_cast<uint64_t>(m.ColInt(0)), false});
    Stmt d(db_, "DELETE FROM backupsets WHERE id = ?1");
    d.Int(1, set);
    if (!d.Done()) rc = 131;
  }
  std::set<uint64_t> seen;
  for (const auto& [id, leader] : drop) {
    if (seen.count(id)) continue;
    rc = leader ? DropGroup(id, &seen) : DropVersion(id);
    seen.insert(id);
    if (rc) break;
  }
  std::vector<ContentRange> unused;
  if (rc == 0) rc = FreeableRanges(&unused);
  if (rc == 0 && CommitTx()) rc = 131;
  if (rc) {
    fprintf(stderr, "storage-standin: expiry failed: %s\n", sqlite3_errmsg(db_));
    RollbackTx();
    return rc;
  }
  if (!drop.empty()) fprintf(stderr, "storage-standin: expiry removed %zu versions\n", drop.size());
  if (freed) *freed = std::move(unused);
  return 0;
}

}  // namespace sv
