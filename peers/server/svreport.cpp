// Protect-group scan and platform-relationship reports: added and updated inside a
// transaction (applied at its commit), and the platform relationships queried.
#include "peers/server/svsession.h"
#include "peers/server/svsessutil.h"

namespace sv {

namespace {

// A 7-byte date of the verb.
Date DateOf(const Verb& v, size_t off) {
  Date d{};
  const unsigned char* p = v.DateAt(off);
  std::copy(p, p + d.size(), d.begin());
  return d;
}

}  // namespace

// AddPGScan / UpdatePGScan / AddPlatformRelationship / UpdatePlatformRelationship
// (verbVersion@12, dataOffset@14, pgName@16, psgName@20, platformType@24, then the verb's
// own fields): queued for the commit.  A required field that is missing, or a version
// or data offset the verb does not have, ends the transaction with vote 2 reason 2.
bool Session::QueueReport(const Verb& v) {
  if (!HasBit(53)) return Fail("report verb without function 53", v.code);
  Op op;
  ReportRec& r = op.report;
  r.node = node_;
  r.pg = v.Str(16);
  r.psg = v.Str(20);
  r.platformType = v.U16(24);
  bool ok = v.U16(12) == 1 && v.U16(14) == v.layout->fixedLen && !r.pg.empty() && !r.psg.empty() &&
            r.platformType != 0;
  switch (v.code) {
    case V_ADDPGSCAN:
      op.kind = Op::ScanAdd;
      r.user = v.Str(26);
      r.sessionId = v.Str(30);
      r.numProcess = v.U16(34);
      r.numSuccess = v.U16(36);
      r.start = DateOf(v, 38);
      r.end = DateOf(v, 45);
      ok = ok && !r.user.empty() && !r.sessionId.empty();
      break;
    case V_UPDATEPGSCAN:
      op.kind = Op::ScanUpd;
      r.action = v.U16(26);
      r.user = v.Str(28);
      r.sessionId = v.Str(32);
      r.numProcess = v.U16(36);
      r.numSuccess = v.U16(38);
      r.start = DateOf(v, 40);
      r.end = DateOf(v, 47);
      ok = ok && !r.user.empty() && (!(r.action & 1) || !r.sessionId.empty());
      break;
    case V_ADDPLATREL:
      op.kind = Op::PlatRelAdd;
      r.platformName = v.Str(26);
      r.details = v.Str(30);
      r.guid = v.Str(36);
      r.applications = v.Str(40);
      r.status = v.U16(44);
      r.message = v.Str(46);
      r.modified = DateOf(v, 50);
      ok = ok && !r.platformName.empty() && !r.details.empty();
      break;
    default:
      op.kind = Op::PlatRelUpd;
      r.platformName = v.Str(26);
      r.details = v.Str(30);
      r.action = v.U16(36);
      r.guid = v.Str(38);
      r.applications = v.Str(42);
      r.status = v.U16(46);
      r.message = v.Str(48);
      r.modified = DateOf(v, 52);
      ok = ok && !r.platformName.empty() && !r.details.empty() && r.action != 0 &&
           (!(r.action & 1) || !r.guid.empty()) && (!(r.action & 2) || !r.applications.empty()) &&
           (!(r.action & 8) || !r.message.empty());
      break;
  }
  if (!ok) {
    if (txnFail_ == 0) txnFail_ = 2;
    return true;
  }
  ops_.push_back(std::move(op));
  return true;
}

// QryPlatformRelationship (pgName@16, psgName@20, platformType@24, platformName@26,
// platformDetails@30; "*" and "?" as wildcards, an empty name or type 0 matching any):
// QryRespPlatformRelationship (59) per stored relationship of the node, lastResponse 1 on
// the last, then EndTxn (vote 2 reason 2 when none matched).
bool Session::QueryPlatRel(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  if (!HasBit(53)) return Fail("report query without function 53", v.code);
  inTxn_ = false;
  auto pattern = [](std::string s) {
    for (char& c : s) {
      if (c == '*') c = '\x18';
      else if (c == '?') c = '\x19';
    }
    return s;
  };
  const std::string pg = pattern(v.Str(16)), psg = pattern(v.Str(20)), name = pattern(v.Str(26)),
                    details = pattern(v.Str(30));
  const uint16_t type = v.U16(24);
  std::vector<ReportRec> hits;
  for (ReportRec& r : ctx_->store.PlatRels())
    if (r.node == node_ && (pg.empty() || WildMatch(pg, r.pg)) && (psg.empty() || WildMatch(psg, r.psg)) &&
        (type == 0 || type == r.platformType) && (name.empty() || WildMatch(name, r.platformName)) &&
        (details.empty() || WildMatch(details, r.details)))
      hits.push_back(std::move(r));
  for (size_t i = 0; i < hits.size(); ++i) {
    const ReportRec& r = hits[i];
    Builder b(V_QRYRESPPLATREL, 59);
    b.U16(12, 1);
    b.U16(14, 59);
    b.Var(16, r.pg);
    b.Var(20, r.psg);
    b.U16(24, r.platformType);
    b.Var(26, r.platformName);
    b.Var(30, r.details);
    b.U16(34, 0);
    b.Var(36, r.guid);
    b.Var(40, r.applications);
    b.U16(44, r.status);
    b.Var(46, r.message);
    b.Bytes(50, r.modified.data(), r.modified.size());
    b.U16(57, i + 1 == hits.size() ? 1 : 0);
    if (!Send(b.Finish())) return false;
  }
  return hits.empty() ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

}  // namespace sv
